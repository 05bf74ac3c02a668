// The object-stream watermark: the records each page's watermark becomes
// (its header with the colour, the turned glyph bitmaps, their positions),
// taken by an object sink set in the job, and recorded in the sort data
// file of a reordered job, which the replay hands to the sink page by page.
// The glyph bitmaps drawn at their positions must make the text, centred
// on the page, along the watermark's angle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "job_host.h"
#include "jobstream/sortfile.h"
#include "jobstream/watermark.h"
#include "plat/files.h"
#include "plat/profile.h"

namespace {

// An object sink: the job stream uses its caller value at 0x1C and its
// write callback at 0x2C.
struct TestSink {
  BYTE head[0x1C];
  DWORD caller;
  BYTE middle[0x2C - 0x20];
  BOOL (*write)(DWORD caller, const void* data, DWORD length, DWORD* count);
};
static_assert(offsetof(TestSink, caller) == 0x1C && offsetof(TestSink, write) == 0x2C);

std::string g_taken;
int g_refuseAfter = -1;  // calls the sink takes before it refuses; -1 never
BOOL Take(DWORD caller, const void* data, DWORD length, DWORD* count) {
  EXPECT_EQ(caller, 0x5EEDu);
  if (g_refuseAfter == 0) return FALSE;
  if (g_refuseAfter > 0) --g_refuseAfter;
  g_taken.append(static_cast<const char*>(data), length);
  *count = length;
  return TRUE;
}

struct Record {
  WORD code;
  std::string data;
};
// The object records of a byte stream, from its first watermark header on
// (printer bytes before it are skipped); FALSE when a record is cut.
bool Records(const std::string& bytes, std::vector<Record>* out) {
  out->clear();
  size_t at = 0;
  for (;;) {
    // The next header record: code 122 with length 88.
    const std::string mark("\x7A\x00\x58\x00\x00\x00", 6);
    const size_t found = bytes.find(mark, at);
    if (found == std::string::npos) return true;
    at = found;
    while (at + 6 <= bytes.size()) {
      WORD code;
      DWORD length;
      std::memcpy(&code, &bytes[at], 2);
      std::memcpy(&length, &bytes[at + 2], 4);
      if (code != ADSREC_WMHEADER && code != ADSREC_WMGLYPH && code != ADSREC_WMPLACES) break;
      if (at + 6 + length > bytes.size()) return false;
      out->push_back({code, bytes.substr(at + 6, length)});
      at += 6 + length;
      if (code == ADSREC_WMPLACES) break;
    }
  }
}

// One page's watermark as its records describe it.
struct Drawn {
  ADSWMHEADER header{};
  std::vector<ADSWMGLYPH> glyphs;
  std::vector<std::vector<BYTE>> bits;
  ADSWMPLACES places{};
  std::vector<ADSWMPLACE> at;
  std::string text;
  // Ink pixels on the page.
  double sumX = 0, sumY = 0, n = 0;
  LONG left = 1 << 30, top = 1 << 30, right = -(1 << 30), bottom = -(1 << 30);
};

// Splits the records into pages' watermarks and paints each one.
std::vector<Drawn> Pages(const std::vector<Record>& records) {
  std::vector<Drawn> pages;
  for (const Record& r : records) {
    if (r.code == ADSREC_WMHEADER) {
      pages.emplace_back();
      EXPECT_EQ(r.data.size(), sizeof(ADSWMHEADER));
      std::memcpy(&pages.back().header, r.data.data(), sizeof(ADSWMHEADER));
      continue;
    }
    if (pages.empty()) continue;
    Drawn& d = pages.back();
    if (r.code == ADSREC_WMGLYPH) {
      ADSWMGLYPH g;
      EXPECT_GE(r.data.size(), sizeof g);
      std::memcpy(&g, r.data.data(), sizeof g);
      EXPECT_EQ(g.cbData, (g.cx + 7) / 8 * g.cy);
      EXPECT_EQ(r.data.size(), sizeof g + g.cbData);
      d.glyphs.push_back(g);
      d.bits.emplace_back(r.data.begin() + sizeof g, r.data.end());
      d.text += static_cast<char>(g.wChar);
    } else {
      std::memcpy(&d.places, r.data.data(), sizeof d.places);
      EXPECT_EQ(r.data.size(), sizeof d.places + d.places.count * sizeof(ADSWMPLACE));
      d.at.resize(d.places.count);
      if (d.places.count) std::memcpy(d.at.data(), r.data.data() + sizeof d.places, d.at.size() * sizeof(ADSWMPLACE));
    }
  }
  for (Drawn& d : pages) {
    EXPECT_EQ(d.glyphs.size(), d.at.size());
    for (size_t i = 0; i < d.glyphs.size() && i < d.at.size(); ++i) {
      const ADSWMGLYPH& g = d.glyphs[i];
      EXPECT_EQ(g.wPlace, i);
      EXPECT_EQ(d.at[i].index, static_cast<LONG>(i));
      const DWORD row = (g.cx + 7) / 8;
      for (DWORD y = 0; y < g.cy; ++y)
        for (DWORD x = 0; x < g.cx; ++x)
          if (d.bits[i][y * row + x / 8] & (0x80 >> (x % 8))) {
            const LONG px = d.at[i].x + static_cast<LONG>(x), py = d.at[i].y + static_cast<LONG>(y);
            d.sumX += px;
            d.sumY += py;
            d.n += 1;
            d.left = std::min(d.left, px);
            d.right = std::max(d.right, px);
            d.top = std::min(d.top, py);
            d.bottom = std::max(d.bottom, py);
          }
    }
  }
  return pages;
}

class ObjectStreamWatermark : public jobtest::JobHost {
 protected:
  void SetUp() override {
    JobHost::SetUp();
    std::ifstream f("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", std::ios::binary);
    std::ostringstream bytes;
    bytes << f.rdbuf();
    ASSERT_FALSE(bytes.str().empty());
    WriteHostFile("drives/c/WINDOWS/Fonts/LiberationSans-Regular.ttf", bytes.str());
    dm_.priv.wEmulation = EMU_GDI | EMU_ADS;
    g_taken.clear();
    g_refuseAfter = -1;
    sink_ = TestSink{};
    sink_.caller = 0x5EED;
    sink_.write = Take;
  }
  void Profile(const std::string& value) {
    WriteHostFile("drives/c/WINDOWS/TM600.INI", "[Watermarks]\r\nfirst=" + value + "\r\n");
    dm_.priv.wWatermark = 1;
  }
  // A job of empty pages with the sink attached to it (or not).
  BOOL Job(int pages, bool sink = true) {
    StartDoc();
    if (sink) job_->objectSink = &sink_;
    for (int i = 0; i < pages; ++i) {
      Put<LONG>(UMPD_PDEV_PAGESSENT, i);
      DrvSplStartPage(job_);
      SendImage();
      SendDevmode();
      Put<LONG>(UMPD_PDEV_PAGESSENT, i + 1);
      SendImage();
      SendDevmode();
      DrvSplEndPage(job_);
    }
    return EndDoc();
  }

  TestSink sink_{};
};

// The page centre of the job host's image: 4900 x 6400 dots.
constexpr double kCx = 2450, kCy = 3200;

TEST_F(ObjectStreamWatermark, EveryPageGetsItsRecordsCentredAlongTheAngle) {
  struct Case {
    LONG angle;
    // Direction of the text: from the first glyph to the last.
    double dx, dy;
  } cases[] = {{0, 1, 0}, {450, 0.707, -0.707}, {900, 0, -1}, {1800, -1, 0}, {3150, 0.707, 0.707}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    ASSERT_TRUE(DocOpenAgain());
    g_taken.clear();
    Profile("0,0,0,240,50,0," + std::to_string(c.angle) + ",400,0,72,Liberation Sans,DR AFT");
    ASSERT_TRUE(Job(2));
    std::vector<Record> records;
    ASSERT_TRUE(Records(g_taken, &records));
    const std::vector<Drawn> pages = Pages(records);
    ASSERT_EQ(pages.size(), 2u);
    for (const Drawn& d : pages) {
      EXPECT_EQ(d.header.dwFlags, 0x8800u);
      // Hue 240, full saturation: blue.
      EXPECT_EQ(d.header.dwColor, 0xFF0000u);
      // The blank is passed over: five bitmaps, in the text's order.
      EXPECT_EQ(d.text, "DRAFT");
      ASSERT_EQ(d.at.size(), 5u);
      // 72 points at 600 dots per inch: capitals some 430 dots high.
      const double span = std::hypot(d.at[4].x - d.at[0].x, d.at[4].y - d.at[0].y);
      EXPECT_GT(span, 1300);
      EXPECT_LT(span, 2300);
      EXPECT_NEAR((d.at[4].x - d.at[0].x) / span, c.dx, 0.05);
      EXPECT_NEAR((d.at[4].y - d.at[0].y) / span, c.dy, 0.05);
      // The ink's middle is the page's centre.
      ASSERT_GT(d.n, 0);
      EXPECT_NEAR((d.left + d.right) / 2.0, kCx, 40);
      EXPECT_NEAR((d.top + d.bottom) / 2.0, kCy, 40);
    }
  }
}

TEST_F(ObjectStreamWatermark, WithoutSinkOrDevicesEntryNothingIsDrawn) {
  Profile("0,0,0,0,50,0,0,400,0,72,Liberation Sans,DRAFT");
  // No sink: the records are not taken, the job still prints.
  EXPECT_TRUE(Job(1, false));
  EXPECT_TRUE(g_taken.empty());
  // No entry for the printer in the "devices" section: no device context.
  ASSERT_TRUE(WriteProfileStringW(u"devices", printerName_.c_str(), nullptr));
  ASSERT_TRUE(DocOpenAgain());
  EXPECT_TRUE(Job(1));
  EXPECT_TRUE(g_taken.empty());
  // A sink that refuses part of a watermark does not stop the job.
  ASSERT_TRUE(WriteProfileStringW(u"devices", printerName_.c_str(), u"winspool,LPT1:"));
  ASSERT_TRUE(DocOpenAgain());
  g_refuseAfter = 2;
  EXPECT_TRUE(Job(1));
  std::vector<Record> records;
  ASSERT_TRUE(Records(g_taken, &records));
  EXPECT_EQ(records.size(), 2u);
}

TEST_F(ObjectStreamWatermark, FirstPageOnly) {
  Profile("0,0,0,0,50,0,0,400,0,72,Liberation Sans,DRAFT");
  dm_.priv.bWmFirstPageOnly = 1;
  ASSERT_TRUE(Job(3));
  std::vector<Record> records;
  ASSERT_TRUE(Records(g_taken, &records));
  EXPECT_EQ(Pages(records).size(), 1u);
}

// A reordered object-stream job: each page's records lie in its page's
// span of the sort data file and are replayed with the page.
TEST_F(ObjectStreamWatermark, RecordedJobKeepsEachPagesRecordsWithItsPage) {
  WritePrivateProfileStringW(u"DebugFlags", u"KEEPSORT", u"1", u"Tessamar.INI");
  Profile("0,0,0,0,50,0,0,400,0,72,Liberation Sans,DRAFT");
  Put<LONG>(PDEV_OFF_LAYOUT + offsetof(LAYOUT, aSel) + 4 * SEL_REORDER, REORDER_REVERSE_STACK);
  StartDoc();
  job_->objectSink = &sink_;
  std::u16string dataName, tagName;
  for (int i = 0; i < 2; ++i) {
    Put<LONG>(UMPD_PDEV_PAGESSENT, i);
    DrvSplStartPage(job_);
    dataName = job_->pUMData->pSortInfo->szDataFile;
    tagName = job_->pUMData->pSortInfo->szTagFile;
    SendImage();
    SendDevmode();
    Put<LONG>(UMPD_PDEV_PAGESSENT, i + 1);
    SendImage();
    SendDevmode();
    DrvSplEndPage(job_);
  }
  // Nothing reaches the sink while the job is recorded.
  EXPECT_TRUE(g_taken.empty());
  EXPECT_TRUE(EndDoc());
  auto read = [](const std::u16string& name) {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    std::string s;
    char buf[4096];
    DWORD got = 0;
    while (h != INVALID_HANDLE_VALUE && ReadFile(h, buf, sizeof buf, &got, nullptr) && got) s.append(buf, got);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return s;
  };
  const std::string data = read(dataName), tagBytes = read(tagName);
  std::vector<SORTTAG> tags(tagBytes.size() / sizeof(SORTTAG));
  std::memcpy(tags.data(), tagBytes.data(), tags.size() * sizeof(SORTTAG));
  // Each page's records lie inside its sub-page's span (between its
  // sub-page tag and the page footer tag), never under watermark tags.
  std::vector<std::pair<DWORD, DWORD>> subPages;
  for (size_t i = 0; i < tags.size(); ++i) {
    EXPECT_NE(tags[i].dwType, SORTTAG_WMHEADER);
    if (tags[i].dwType != SORTTAG_SUBPAGE) continue;
    for (size_t j = i + 1; j < tags.size(); ++j)
      if (tags[j].dwType == SORTTAG_PAGEFOOTER) {
        subPages.push_back({tags[i].dwOffset, tags[j].dwOffset});
        break;
      }
  }
  ASSERT_EQ(subPages.size(), 2u);
  for (const auto& [from, to] : subPages) {
    std::vector<Record> records;
    ASSERT_TRUE(Records(data.substr(from, to - from), &records));
    const std::vector<Drawn> pages = Pages(records);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].text, "DRAFT");
  }
  // The replay hands the whole recording to the sink: both pages'
  // watermarks.
  std::vector<Record> records;
  ASSERT_TRUE(Records(g_taken, &records));
  EXPECT_EQ(Pages(records).size(), 2u);
  DeleteFileW(dataName.c_str());
  DeleteFileW(tagName.c_str());
}

}  // namespace
