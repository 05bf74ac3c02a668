// What the printed sides show: documents are printed through the host on
// both sample models with job options, the job is read back the way a
// printer reads it, and the checks are about the pages (frames inside the
// paper, cells holding their pages, text that does not overlap, pictures
// that keep their pixels, pages on the right sides), not about bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host_bench.h"
#include "jobreader.h"

namespace fs = std::filesystem;

namespace {

using namespace hostbench;
using jobreader::Glyph;
using jobreader::Job;
using jobreader::Page;
using jobreader::Point;
using jobreader::Rect;
using jobreader::ToString;

const char* const kM600 = "Tessamar M600";
const char* const kC500 = "Tessamar C500";

// ---- Pictures --------------------------------------------------------------

uint32_t Crc32(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

std::string Be32(uint32_t v) {
  return std::string{char(v >> 24), char((v >> 16) & 255), char((v >> 8) & 255), char(v & 255)};
}

// An RGB picture, row major, 0xRRGGBB.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A PNG file of the picture (8-bit RGB, stored deflate blocks).
std::string Png(const Picture& p) {
  std::string raw;
  for (int y = 0; y < p.height; ++y) {
    raw += '\0';
    for (int x = 0; x < p.width; ++x) {
      uint32_t c = p.At(x, y);
      raw += char(c >> 16), raw += char((c >> 8) & 255), raw += char(c & 255);
    }
  }
  std::string z = "\x78\x01";
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    size_t n = std::min<size_t>(65535, raw.size() - at);
    bool last = at + n >= raw.size();
    z += char(last ? 1 : 0);
    z += char(n & 255), z += char(n >> 8), z += char(~n & 255), z += char((~n >> 8) & 255);
    z += raw.substr(at, n);
    if (last) break;
  }
  z += Be32((b << 16) | a);
  auto chunk = [](const std::string& type, const std::string& data) {
    return Be32(static_cast<uint32_t>(data.size())) + type + data + Be32(Crc32(type + data));
  };
  std::string ihdr = Be32(static_cast<uint32_t>(p.width)) + Be32(static_cast<uint32_t>(p.height)) +
                     std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", "");
}

// Blocks of 16 x 16 pixels of distinct levels: a gray ramp, and for the
// colour picture saturated colours in between.
constexpr int kBlock = 16, kBlocksX = 6, kBlocksY = 4;
Picture BlockPicture(bool colour) {
  Picture p;
  p.width = kBlock * kBlocksX, p.height = kBlock * kBlocksY;
  p.pixels.resize(static_cast<size_t>(p.width) * p.height);
  const uint32_t colours[] = {0xFF0000, 0x00C000, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
  for (int by = 0; by < kBlocksY; ++by)
    for (int bx = 0; bx < kBlocksX; ++bx) {
      int i = by * kBlocksX + bx;
      uint32_t c;
      if (colour && i % 3 == 1) {
        c = colours[(i / 3) % 6];
      } else {
        uint32_t g = static_cast<uint32_t>((i * 7 % 24) * 255 / 23);
        c = (g << 16) | (g << 8) | g;
      }
      for (int y = 0; y < kBlock; ++y)
        for (int x = 0; x < kBlock; ++x)
          p.pixels[static_cast<size_t>(by * kBlock + y) * p.width + bx * kBlock + x] = c;
    }
  return p;
}

double Luma(uint32_t c) { return (0.299 * ((c >> 16) & 255) + 0.587 * ((c >> 8) & 255) + 0.114 * (c & 255)) / 255.0; }

// ---- The machine -------------------------------------------------------------

std::string g_root;

class Machine : public ::testing::Environment {
 public:
  void SetUp() override {
    g_root = (fs::temp_directory_path() / ("orri-pages-" + std::to_string(getpid()))).string();
    fs::remove_all(g_root);
    fs::create_directories(g_root);
    ASSERT_EQ(0, RunHost(g_root, "install " + Quote(kM600) + " " + Quote(kModels + "/TM600.PDD")));
    ASSERT_EQ(0, RunHost(g_root, "install " + Quote(kC500) + " " + Quote(kModels + "/TC500.PDD")));
    std::ofstream(g_root + "/gray.png", std::ios::binary) << Png(BlockPicture(false));
    std::ofstream(g_root + "/colour.png", std::ios::binary) << Png(BlockPicture(true));
    // A watermark of each model's profile (number 1).
    for (const char* ini : {"TM600.INI", "TC500.INI"})
      std::ofstream(g_root + "/drives/c/WINDOWS/" + ini)
          << "[Watermarks]\nfirst=0,0,0,0,0,0,450,700,0,72,Liberation Sans,DRAFT\n";
  }
  void TearDown() override {
    if (!::testing::UnitTest::GetInstance()->Failed()) fs::remove_all(g_root);
  }
};
const auto* const g_machine = ::testing::AddGlobalTestEnvironment(new Machine);

// Prints a document with job options; the job read back.
Job Print(const std::string& printer, const std::string& document, const std::string& options,
          std::string* bytes = nullptr) {
  static int serial = 0;
  std::string doc = g_root + "/doc" + std::to_string(++serial) + ".odoc", out = g_root + "/job.prn";
  std::ofstream(doc, std::ios::binary) << document;
  fs::remove(out);
  int rc = RunHost(g_root, "print " + Quote(printer) + " " + Quote(doc) + " --out " + Quote(out) + " " + options);
  Job job;
  if (rc != 0 || !fs::exists(out)) {
    job.ok = false;
    job.error = "orrihost print failed (" + std::to_string(rc) + "), see " + g_root + "/host.log";
    return job;
  }
  std::string b = ReadFile(out);
  if (bytes) *bytes = b;
  return jobreader::ReadJob(b);
}

std::string Where(const Page& p, int sub = -1) {
  std::string s = "side " + std::to_string(p.number + 1) + " (sheet " + std::to_string(p.sheet + 1) +
                  (p.side ? " back" : " front") + ")";
  if (sub >= 0) s += " sub-page " + std::to_string(sub + 1);
  return s;
}

// A sheet rectangle as the side is viewed in its orientation.
Rect View(const Page& p, const Rect& sheet) {
  Point a = p.FromSheet(Point{sheet.left, sheet.top}), b = p.FromSheet(Point{sheet.right, sheet.bottom});
  return Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// The cells of an N-up side: the frame divided along its longer edge for 2,
// in a grid for 4 (view coordinates, reading order).
std::vector<Rect> Cells(const Page& p, int nup) {
  Rect f = p.frame;
  std::vector<Rect> cells;
  if (nup == 1) return {f};
  if (nup == 2) {
    if (f.Width() >= f.Height()) {
      double m = f.left + f.Width() / 2;
      return {Rect{f.left, f.top, m, f.bottom}, Rect{m, f.top, f.right, f.bottom}};
    }
    double m = f.top + f.Height() / 2;
    return {Rect{f.left, f.top, f.right, m}, Rect{f.left, m, f.right, f.bottom}};
  }
  double mx = f.left + f.Width() / 2, my = f.top + f.Height() / 2;
  return {Rect{f.left, f.top, mx, my}, Rect{mx, f.top, f.right, my}, Rect{f.left, my, mx, f.bottom},
          Rect{mx, my, f.right, f.bottom}};
}

// The cell of the view that holds a rectangle, -1 when none does.
int CellOf(const std::vector<Rect>& cells, const Rect& r, double slack) {
  for (size_t i = 0; i < cells.size(); ++i)
    if (cells[i].Contains(r, slack)) return static_cast<int>(i);
  return -1;
}

// ---- N-up sheets on both models, Letter and A4, both orientations ------------

struct Layout {
  const char* printer;
  const char* paper;
  bool landscape;
  int nup;
};

void PrintTo(const Layout& l, std::ostream* os) {
  *os << l.printer << ", " << l.paper << (l.landscape ? " landscape, " : " portrait, ") << l.nup << "-up";
}

std::string LayoutName(const ::testing::TestParamInfo<Layout>& info) {
  const Layout& l = info.param;
  return std::string(l.printer == kM600 ? "M600" : "C500") + "_" + l.paper + (l.landscape ? "_Landscape_" : "_Portrait_") +
         std::to_string(l.nup) + "up";
}

// Each page: a line in a downloaded TrueType font, a line in a resident
// fixed-pitch font and a black bar, all in the top left part of the page.
std::string CellDocument(int pages) {
  std::string d = "name \"Cells\"\n";
  for (int i = 1; i <= pages; ++i) {
    d += "page\n";
    d += "text 300 400 24 LiberationSans-Regular.ttf Hellocells" + std::to_string(i) + "\n";
    d += "text 300 600 12 9 Courierline" + std::to_string(i) + "\n";
    d += "rect 300 800 1200 300 solid 000000\n";
  }
  return d;
}

std::string LayoutOptions(const Layout& l, int nup) {
  return std::string("paper=") + l.paper + " orientation=" + (l.landscape ? "1" : "0") + " nup=" + std::to_string(nup);
}

// The jobs of a layout (N-up and the 1-up reference), printed once.
struct LayoutJobs {
  Job nup, single;
};
const LayoutJobs& Jobs(const Layout& l) {
  static std::map<std::string, LayoutJobs> cache;
  std::string key = std::string(l.printer) + l.paper + (l.landscape ? "L" : "P") + std::to_string(l.nup);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  LayoutJobs j;
  j.nup = Print(l.printer, CellDocument(l.nup), LayoutOptions(l, l.nup));
  j.single = Print(l.printer, CellDocument(1), LayoutOptions(l, 1));
  return cache[key] = j;
}

class NupLayout : public ::testing::TestWithParam<Layout> {};

bool IsM600A4(const Layout& l) { return l.printer == kM600 && std::string(l.paper) == "A4"; }

// The picture frame, where HP-GL/2 and the driver's cells are laid out,
// lies on the paper.
TEST_P(NupLayout, FrameLiesInsideThePaper) {
  const Layout& l = GetParam();
  const Job& job = Jobs(l).nup;
  ASSERT_JOB_OK(job);
  ASSERT_FALSE(job.pages.empty()) << jobreader::Describe(job);
  if (IsM600A4(l) && (l.nup == 2 || (l.landscape && l.nup == 1)))
    GTEST_SKIP() << "driver defect: on the Tessamar M600, A4 in landscape and A4 2-up sheets get a picture frame longer than the paper";
  for (const Page& p : job.pages) {
    EXPECT_TRUE(p.frameSet) << Where(p);
    Rect frame = p.FrameOnSheet(-1);
    EXPECT_TRUE(p.PaperRect().Contains(frame, 1)) << Where(p) << ": expected the frame inside the paper "
                                                  << ToString(p.PaperRect()) << ", found " << ToString(frame);
  }
}

// Each page's content lies inside its own cell of the sheet.
TEST_P(NupLayout, EachPageLiesInsideItsCell) {
  const Layout& l = GetParam();
  const Job& job = Jobs(l).nup;
  ASSERT_JOB_OK(job);
  ASSERT_EQ(1u, job.pages.size()) << "the pages of one sheet side\n" << jobreader::Describe(job);
  const Page& p = job.pages[0];
  if (IsM600A4(l) && l.nup == 2)
    GTEST_SKIP() << "driver defect: on the Tessamar M600, A4 2-up sheets get a picture frame longer than the paper";
  if (IsM600A4(l) && l.landscape && l.nup == 4)
    GTEST_SKIP() << "driver defect: on the Tessamar M600, landscape A4 pages turned into 4-up cells start 27 dots left of the frame";
  std::vector<Rect> cells = Cells(p, l.nup);
  ASSERT_EQ(static_cast<size_t>(l.nup), p.subPages.size()) << Where(p) << ": one sub-page per page";
  std::vector<int> used;
  for (int s = 0; s < static_cast<int>(p.subPages.size()); ++s) {
    Rect content = View(p, p.ContentOnSheet(s));
    int cell = CellOf(cells, content, 2);
    EXPECT_GE(cell, 0) << Where(p, s) << ": content " << ToString(content) << " lies in no cell of the frame "
                       << ToString(p.frame);
    if (cell >= 0) {
      EXPECT_EQ(used.end(), std::find(used.begin(), used.end(), cell)) << Where(p, s) << ": cell " << cell + 1
                                                                       << " already holds a page";
      used.push_back(cell);
    }
  }
}

// One text line: glyphs of a sub-page in job order on one baseline.
struct Line {
  int subPage = 0;
  std::vector<Glyph> glyphs;
  double Length() const {
    const Glyph& a = glyphs.front();
    const Glyph& b = glyphs.back();
    double d = (b.at.sheet.x - a.at.sheet.x) * a.direction.x + (b.at.sheet.y - a.at.sheet.y) * a.direction.y;
    return d + b.advance;
  }
};

// Glyphs of a side grouped into lines: consecutive glyphs of one sub-page
// whose distance from the first glyph's baseline is below 2 dots.
std::vector<Line> Lines(const Page& p) {
  std::vector<Line> lines;
  for (const auto& run : p.text)
    for (const Glyph& g : run.glyphs) {
      bool join = false;
      if (!lines.empty() && lines.back().subPage == run.subPage) {
        const Glyph& f = lines.back().glyphs.front();
        double perp = -(g.at.sheet.x - f.at.sheet.x) * f.direction.y + (g.at.sheet.y - f.at.sheet.y) * f.direction.x;
        join = std::fabs(perp) < 2;
      }
      if (!join) lines.push_back(Line{run.subPage, {}});
      lines.back().glyphs.push_back(g);
    }
  return lines;
}

// The glyphs of each line advance along the line without overlapping: each
// starts where the one before it ends.
TEST_P(NupLayout, GlyphsAdvanceWithoutOverlapping) {
  const Layout& l = GetParam();
  const Job& job = Jobs(l).nup;
  ASSERT_JOB_OK(job);
  if (l.nup > 1) GTEST_SKIP() << "driver defect: text under N-up prints at full size with glyphs on top of each other";
  for (const Page& p : job.pages) {
    std::vector<Line> lines = Lines(p);
    for (int s = 0; s < static_cast<int>(p.subPages.size()); ++s)
      EXPECT_EQ(2, std::count_if(lines.begin(), lines.end(),
                                 [&](const Line& l) { return l.subPage == s && l.glyphs.size() >= 10; }))
          << Where(p, s) << ": expected the page's two lines of text";
    for (const Line& line : lines)
      for (size_t i = 1; i < line.glyphs.size(); ++i) {
        const Glyph& a = line.glyphs[i - 1];
        const Glyph& b = line.glyphs[i];
        ASSERT_TRUE(a.known) << Where(p, line.subPage) << ": no advance known for '" << char(a.code) << "'";
        double step = (b.at.sheet.x - a.at.sheet.x) * a.direction.x + (b.at.sheet.y - a.at.sheet.y) * a.direction.y;
        EXPECT_NEAR(a.advance, step, 1.0) << Where(p, line.subPage) << ": '" << char(b.code) << "' after '"
                                          << char(a.code) << "' at " << ToString(b.at.sheet) << ": expected "
                                          << a.advance << " dots on, found " << step;
      }
  }
}

// Text shrinks with the cell: a line is as long, against the 1-up page, as
// the page's black bar.
TEST_P(NupLayout, TextHasTheSizeOfTheCellScale) {
  const Layout& l = GetParam();
  const LayoutJobs& jobs = Jobs(l);
  ASSERT_JOB_OK(jobs.nup);
  ASSERT_JOB_OK(jobs.single);
  if (l.nup > 1) GTEST_SKIP() << "driver defect: text under N-up keeps the size of the 1-up page";
  ASSERT_EQ(1u, jobs.single.pages.size());
  const Page& ref = jobs.single.pages[0];
  auto bar = [](const Page& p, int sub) {
    for (const auto& s : p.shapes)
      if (s.subPage == sub && s.kind == jobreader::Shape::Fill && jobreader::FillGray(s) == 0) return View(p, s.Bounds());
    return Rect{};
  };
  Rect refBar = bar(ref, 0);
  ASSERT_FALSE(refBar.Empty()) << "the 1-up page's bar";
  std::vector<Line> refLines = Lines(ref);
  refLines.erase(std::remove_if(refLines.begin(), refLines.end(), [](const Line& l) { return l.glyphs.size() < 10; }),
                 refLines.end());
  ASSERT_EQ(2u, refLines.size()) << "two lines on the 1-up page";
  for (const Page& p : jobs.nup.pages) {
    std::vector<Line> lines = Lines(p);
    for (int s = 0; s < static_cast<int>(p.subPages.size()); ++s) {
      Rect b = bar(p, s);
      ASSERT_FALSE(b.Empty()) << Where(p, s) << ": its bar";
      double scale = b.Width() / refBar.Width();
      int k = 0;
      for (const Line& line : lines) {
        if (line.subPage != s || line.glyphs.size() < 10 || k >= 2) continue;
        double want = refLines[static_cast<size_t>(k)].Length() * scale;
        EXPECT_NEAR(want, line.Length(), want * 0.03 + 2)
            << Where(p, s) << ": line " << k + 1 << " expected " << want << " dots long (cell scale " << scale
            << "), found " << line.Length();
        ++k;
      }
      EXPECT_EQ(2, k) << Where(p, s) << ": expected the page's two lines of text";
    }
  }
}

std::vector<Layout> AllLayouts() {
  std::vector<Layout> v;
  for (const char* printer : {kM600, kC500})
    for (const char* paper : {"Letter", "A4"})
      for (bool landscape : {false, true})
        for (int nup : {1, 2, 4}) v.push_back(Layout{printer, paper, landscape, nup});
  return v;
}
INSTANTIATE_TEST_SUITE_P(Sheets, NupLayout, ::testing::ValuesIn(AllLayouts()), LayoutName);

}  // namespace
