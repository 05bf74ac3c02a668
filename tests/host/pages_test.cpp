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
#include <ostream>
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
constexpr int kBlock = 48, kBlocksX = 6, kBlocksY = 4;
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

using jobreader::Cells;
using jobreader::PrintedFrame;
using jobreader::View;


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

// The picture frame, where HP-GL/2 and the driver's cells are laid out,
// lies on the paper.
TEST_P(NupLayout, FrameLiesInsideThePaper) {
  const Layout& l = GetParam();
  const Job& job = Jobs(l).nup;
  ASSERT_JOB_OK(job);
  ASSERT_FALSE(job.pages.empty()) << jobreader::Describe(job);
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
  std::vector<Rect> cells = Cells(p, l.nup);
  ASSERT_EQ(static_cast<size_t>(l.nup), p.subPages.size()) << Where(p) << ": one sub-page per page";
  std::vector<int> used;
  for (int s = 0; s < static_cast<int>(p.subPages.size()); ++s) {
    Rect content = View(p, p.ContentOnSheet(s));
    int cell = CellOf(cells, content, 2);
    EXPECT_GE(cell, 0) << Where(p, s) << ": content " << ToString(content) << " lies in no cell of the frame "
                       << ToString(PrintedFrame(p, l.nup));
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
        // The driver keeps each glyph within 2 dots of the engine's
        // position and corrects the cursor beyond that.
        EXPECT_NEAR(a.advance, step, 2.0) << Where(p, line.subPage) << ": '" << char(b.code) << "' after '"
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
      // The bar's long side, whichever way the cell turns it.
      double scale = std::max(b.Width(), b.Height()) / std::max(refBar.Width(), refBar.Height());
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

// ---- Where device pixel 0 prints ---------------------------------------------

// A sheet rectangle as the side is viewed in its orientation, measured from
// the paper's top left corner (not the logical page's).
Rect FromPaperEdges(const Page& p, const Rect& r) {
  const double W = p.paperWidth, H = p.paperLength;
  switch (p.orientation & 3) {
    case 1: return Rect{H - r.bottom, r.left, H - r.top, r.right};
    case 2: return Rect{W - r.right, H - r.bottom, W - r.left, H - r.top};
    case 3: return Rect{r.top, W - r.right, r.bottom, W - r.left};
    default: return r;
  }
}

// The corner of the description's printable area as the sheet is viewed,
// dots: 12 points from the left and top edges, but 14 from the left of the
// M600's A4 in landscape (its landscape area of its own). The top lies a
// whole line of the top margin down, which is 12 points on these papers.
Point PrintableCorner(const std::string& printer, const Page& p) {
  const double dots = p.unit / 720.0;
  const bool land = (p.orientation & 1) != 0;
  const double left = printer == kM600 && p.paperName == "A4" && land ? 140 : 120;
  return Point{left * dots, 120 * dots};
}

struct Placement {
  const char* printer;
  const char* paper;
  bool landscape;
  const char* options;  // nup=N, or a zoom or poster
  int nup;              // cells per side; 0 for zoomed and poster pages
};

void PrintTo(const Placement& c, std::ostream* os) {
  *os << c.printer << ", " << c.paper << (c.landscape ? " landscape, " : " portrait, ") << c.options;
}

class DevicePixelZero : public ::testing::TestWithParam<Placement> {};

// Each page marks its pixel 0 and its last pixel (the printable page's
// corners, measured on a 1-up page). On N-up sheets, both sides of duplex
// ones among them, the cells tile the printable area from its corner and
// each page's printable area lies centred in its own cell; on a page of its
// own, a zoomed page and the first tile of a poster, pixel 0 lies at the
// printable area's corner.
TEST_P(DevicePixelZero, LiesAtThePrintableAreasCorner) {
  const Placement& c = GetParam();
  const std::string base = std::string("paper=") + c.paper + " orientation=" + (c.landscape ? "1" : "0");
  const Job single = Print(c.printer, "page\nrect 0 0 10 10 solid 000000\n", base);
  ASSERT_JOB_OK(single);
  ASSERT_EQ(1u, single.pages.size());
  const double W = std::round(single.pages[0].frame.Width()), H = std::round(single.pages[0].frame.Height());
  const bool duplex = std::string(c.options).find("duplex") != std::string::npos;
  const int pages = (c.nup > 0 ? c.nup : 1) * (duplex ? 2 : 1);
  std::string doc;
  for (int i = 0; i < pages; ++i)
    doc += "page\nrect 0 0 120 120 solid 000000\nrect " + std::to_string(int(W) - 120) + " " +
           std::to_string(int(H) - 120) + " 120 120 solid 000000\n";
  const Job job = Print(c.printer, doc, base + " " + c.options);
  ASSERT_JOB_OK(job);
  ASSERT_FALSE(job.pages.empty());
  if (c.nup == 0) {
    // A duplex job's back side too.
    for (size_t k = 0; k < (duplex ? 2u : 1u) && k < job.pages.size(); ++k) {
      const Page& p = job.pages[k];
      const Point corner = PrintableCorner(c.printer, p);
      const Rect at = FromPaperEdges(p, p.ContentOnSheet(0));
      EXPECT_NEAR(at.left, corner.x, 1.5) << Where(p, 0) << ": pixel 0 at " << ToString(at) << " on "
                                          << ToString(p.PaperRect()) << ", orientation " << p.orientation;
      EXPECT_NEAR(at.top, corner.y, 1.5) << Where(p, 0) << ": pixel 0 at " << ToString(at);
    }
    return;
  }
  ASSERT_EQ(duplex ? 2u : 1u, job.pages.size()) << jobreader::Describe(job);
  for (const Page& p : job.pages) {
    ASSERT_EQ(static_cast<size_t>(c.nup), p.subPages.size()) << Where(p) << "\n" << jobreader::Describe(job);
    const Point corner = PrintableCorner(c.printer, p);
    // The grid: the frame's size from the printable area's corner.
    const Rect area{corner.x, corner.y, corner.x + p.frame.Width(), corner.y + p.frame.Height()};
    const int across = c.nup == 4 ? 2 : (c.nup == 2 && area.Width() >= area.Height() ? 2 : 1);
    const int down = c.nup / across;
    std::vector<int> used;
    for (int s = 0; s < c.nup; ++s) {
      const Rect page = FromPaperEdges(p, p.ContentOnSheet(s));
      ASSERT_FALSE(page.Empty()) << Where(p, s);
      const double cw = area.Width() / across, ch = area.Height() / down;
      const int col = static_cast<int>(std::floor((page.left + page.right) / 2 - area.left) / cw);
      const int row = static_cast<int>(std::floor((page.top + page.bottom) / 2 - area.top) / ch);
      EXPECT_TRUE(col >= 0 && col < across && row >= 0 && row < down)
          << Where(p, s) << ": page " << ToString(page) << " outside the printable area " << ToString(area);
      const Rect cell{area.left + col * cw, area.top + row * ch, area.left + (col + 1) * cw,
                      area.top + (row + 1) * ch};
      EXPECT_TRUE(cell.Contains(page, 2)) << Where(p, s) << ": page " << ToString(page) << " outside its cell "
                                          << ToString(cell);
      // Centred within 1/60 inch: the scaled page's pixel 0 lies 6 to 8
      // dots (600 dpi) right of and below the centred place on every sheet.
      const double slack = p.unit / 60.0;
      EXPECT_NEAR(page.left - cell.left, cell.right - page.right, 2 * slack)
          << Where(p, s) << ": page " << ToString(page) << " not centred across its cell " << ToString(cell);
      EXPECT_NEAR(page.top - cell.top, cell.bottom - page.bottom, 2 * slack)
          << Where(p, s) << ": page " << ToString(page) << " not centred down its cell " << ToString(cell);
      EXPECT_EQ(std::count(used.begin(), used.end(), row * across + col), 0) << Where(p, s) << ": a cell of two pages";
      used.push_back(row * across + col);
    }
  }
}

std::vector<Placement> AllPlacements() {
  std::vector<Placement> v;
  for (const char* printer : {kM600, kC500})
    for (const char* paper : {"Letter", "A4"})
      for (bool landscape : {false, true}) {
        v.push_back(Placement{printer, paper, landscape, "nup=1", 0});
        v.push_back(Placement{printer, paper, landscape, "duplex=2", 0});
        v.push_back(Placement{printer, paper, landscape, "duplex=3", 0});
        v.push_back(Placement{printer, paper, landscape, "nup=2", 2});
        v.push_back(Placement{printer, paper, landscape, "nup=4", 4});
        v.push_back(Placement{printer, paper, landscape, "nup=2 duplex=2", 2});
        v.push_back(Placement{printer, paper, landscape, "nup=4 duplex=3", 4});
        v.push_back(Placement{printer, paper, landscape, "zoom=50", 0});
        v.push_back(Placement{printer, paper, landscape, "poster=1 zoom=200", 0});
      }
  return v;
}

std::string PlacementName(const ::testing::TestParamInfo<Placement>& info) {
  const Placement& c = info.param;
  std::string o = c.options;
  o.erase(std::remove(o.begin(), o.end(), '='), o.end());
  std::replace(o.begin(), o.end(), ' ', '_');
  return std::string(c.printer == kM600 ? "M600" : "C500") + "_" + c.paper + (c.landscape ? "_Landscape_" : "_Portrait_") + o;
}
INSTANTIATE_TEST_SUITE_P(Sheets, DevicePixelZero, ::testing::ValuesIn(AllPlacements()), PlacementName);

// ---- Pictures scaled on the way -------------------------------------------------

struct Scaling {
  const char* printer;
  bool colour;
  const char* name;
  double sx, sy;  // target size against the picture's
};

void PrintTo(const Scaling& s, std::ostream* os) {
  *os << s.printer << ", " << (s.colour ? "colour" : "gray") << " picture " << s.name;
}

std::string ScalingName(const ::testing::TestParamInfo<Scaling>& info) {
  const Scaling& s = info.param;
  return std::string(s.printer == kM600 ? "M600" : "C500") + (s.colour ? "_Colour_" : "_Gray_") + s.name;
}

class PictureScaling : public ::testing::TestWithParam<Scaling> {};

// A picture at (600, 600) of a Letter page, scaled by (sx, sy): the side
// and the sheet rectangle the document asks for.
struct PrintedPicture {
  Job job;
  Rect target;
};
PrintedPicture PrintPicture(const char* printer, bool colour, double sx, double sy) {
  Picture pic = BlockPicture(colour);
  const long x = 600, y = 600;
  const long w = std::lround(pic.width * sx), h = std::lround(pic.height * sy);
  std::string doc = "name \"Picture\"\npage\nimage " + std::string(colour ? "colour.png" : "gray.png") + " " +
                    std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h) + "\n";
  PrintedPicture r;
  r.job = Print(printer, doc, "paper=Letter");
  if (r.job.ok && r.job.pages.size() == 1) {
    const Page& p = r.job.pages[0];
    // The document's device pixels are PCL positions of the page.
    Point a = p.ToSheet(Point{double(x), y + p.topMargin}, 0), b = p.ToSheet(Point{double(x + w), y + h + p.topMargin}, 0);
    r.target = Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  }
  return r;
}

// Mean gray of the middle half of each block of the picture as printed.
std::vector<double> BlockGrays(const PrintedPicture& pp) {
  std::vector<double> v;
  const Page& p = pp.job.pages[0];
  const double bw = pp.target.Width() / kBlocksX, bh = pp.target.Height() / kBlocksY;
  for (int by = 0; by < kBlocksY; ++by)
    for (int bx = 0; bx < kBlocksX; ++bx)
      v.push_back(jobreader::MeanGrayOnSheet(p, Rect{pp.target.left + (bx + 0.25) * bw, pp.target.top + (by + 0.25) * bh,
                                                     pp.target.left + (bx + 0.75) * bw, pp.target.top + (by + 0.75) * bh}));
  return v;
}

// The picture lands where the document puts it, whole, and each of its
// blocks prints with the gray it has at its own size (the mean over the
// block, so halftoning counts as the gray it stands for), which is near the
// picture's own.
TEST_P(PictureScaling, KeepsAllOfItsPixels) {
  const Scaling& sc = GetParam();
  PrintedPicture ref = PrintPicture(sc.printer, sc.colour, 1, 1);
  ASSERT_JOB_OK(ref.job);
  ASSERT_EQ(1u, ref.job.pages.size()) << jobreader::Describe(ref.job);
  PrintedPicture pp = PrintPicture(sc.printer, sc.colour, sc.sx, sc.sy);
  ASSERT_JOB_OK(pp.job);
  ASSERT_EQ(1u, pp.job.pages.size()) << jobreader::Describe(pp.job);
  const Page& p = pp.job.pages[0];
  ASSERT_FALSE(p.rasters.empty()) << Where(p) << ": no raster image";
  for (const auto& r : p.rasters)
    EXPECT_EQ(0, r.rowsDropped) << Where(p) << ": raster at " << ToString(r.sheet) << " sent " << r.rowsSent
                                << " rows for a declared height of " << r.declaredHeight;
  Rect covered{1, 1, 0, 0};
  for (const auto& r : p.rasters) covered = covered.Union(r.sheet);
  EXPECT_TRUE(covered.Contains(pp.target, 2) && pp.target.Contains(covered, 2))
      << Where(p) << ": expected the picture at " << ToString(pp.target) << ", the rasters cover " << ToString(covered);
  Picture pic = BlockPicture(sc.colour);
  std::vector<double> want = BlockGrays(ref), found = BlockGrays(pp);
  for (int i = 0; i < kBlocksX * kBlocksY; ++i) {
    int bx = i % kBlocksX, by = i / kBlocksX;
    double own = Luma(pic.At(bx * kBlock + kBlock / 2, by * kBlock + kBlock / 2));
    EXPECT_NEAR(own, want[static_cast<size_t>(i)], 0.25)
        << "at its own size, block " << bx + 1 << "," << by + 1 << ": expected about the picture's gray " << own
        << ", found " << want[static_cast<size_t>(i)];
    EXPECT_NEAR(want[static_cast<size_t>(i)], found[static_cast<size_t>(i)], 0.08)
        << Where(p) << ": block " << bx + 1 << "," << by + 1 << ": expected the gray " << want[static_cast<size_t>(i)]
        << " it prints with at its own size, found " << found[static_cast<size_t>(i)];
  }
}

std::vector<Scaling> AllScalings() {
  std::vector<Scaling> v;
  for (const char* printer : {kM600, kC500})
    for (bool colour : {false, true}) {
      v.push_back(Scaling{printer, colour, "Up", 2, 2});
      v.push_back(Scaling{printer, colour, "Down", 0.5, 0.5});
      v.push_back(Scaling{printer, colour, "WideAndLow", 2, 0.5});
      v.push_back(Scaling{printer, colour, "NarrowAndTall", 0.5, 2});
    }
  return v;
}
INSTANTIATE_TEST_SUITE_P(Pictures, PictureScaling, ::testing::ValuesIn(AllScalings()), ScalingName);

// ---- Watermarks ----------------------------------------------------------------

// The gray a side's fills print with inside a sheet rectangle: the fill
// shapes that cover its centre, the last one drawn.
double FillGrayAt(const Page& p, Point at) {
  double g = NAN;
  for (const auto& s : p.shapes)
    if (s.kind == jobreader::Shape::Fill && s.Bounds().Contains(at)) g = jobreader::FillGray(s);
  return g;
}

class WatermarkPages : public ::testing::TestWithParam<const char*> {};

// Each page fills its gray rectangle with the gray it asks for, whether a
// watermark was drawn at the end of the page before or not.
TEST_P(WatermarkPages, APageAfterAWatermarkFillsWithItsOwnGray) {
  const char* printer = GetParam();
  std::string doc = "name \"Gray\"\n";
  for (int i = 0; i < 3; ++i) doc += "page\nrect 300 800 1200 300 solid 808080\n";
  Job plain = Print(printer, doc, "paper=Letter");
  Job marked = Print(printer, doc, "paper=Letter watermark=1");
  ASSERT_JOB_OK(plain);
  ASSERT_JOB_OK(marked);
  ASSERT_EQ(3u, plain.pages.size()) << jobreader::Describe(plain);
  ASSERT_EQ(3u, marked.pages.size()) << jobreader::Describe(marked);
  auto centre = [](const Page& p) { return p.ToSheet(Point{900, 950 + p.topMargin}, 0); };
  double want = FillGrayAt(plain.pages[0], centre(plain.pages[0]));
  ASSERT_FALSE(std::isnan(want)) << "the rectangle's gray on the first page without watermark";
  EXPECT_NEAR(0.5, want, 0.15) << "the gray 808080";
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(want, FillGrayAt(plain.pages[i], centre(plain.pages[i])), 0.02) << "without watermark, " << Where(plain.pages[i]);
    EXPECT_FALSE(marked.pages[i].text.empty() && marked.pages[i].shapes.size() < 2 && marked.pages[i].rasters.empty())
        << Where(marked.pages[i]) << ": no watermark drawn";
  }
  for (size_t i = 0; i < 3; ++i) {
    double found = FillGrayAt(marked.pages[i], centre(marked.pages[i]));
    EXPECT_NEAR(want, found, 0.02) << "with a watermark, " << Where(marked.pages[i]) << ": expected the gray " << want
                                   << ", found " << found;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, WatermarkPages, ::testing::Values(kM600, kC500),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param == kM600 ? "M600" : "C500");
                         });

// ---- Soft fonts at the size asked --------------------------------------------

struct FontCase {
  const char* name;
  const char* printer;
  const char* options;
};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.printer << " " << c.options; }

class SoftFontSize : public ::testing::TestWithParam<FontCase> {};

// One line in a downloaded TrueType font, 24 points: as long as at 600 dpi
// on the Tessamar M600 (in inches), in a font of 24 points.
double LineInches(const Job& job, double* points) {
  *points = NAN;
  if (job.pages.size() != 1) return NAN;
  std::vector<Line> lines = Lines(job.pages[0]);
  if (lines.size() != 1 || job.pages[0].text.empty()) return NAN;
  const jobreader::TextRun& run = job.pages[0].text[0];
  if (run.fontFormat == 0 || run.fontFormat == 20)
    *points = run.fontHeightDots * 72.0 / run.fontXResolution;
  else
    *points = run.font.height;
  return lines[0].Length() / job.pages[0].unit;
}

TEST_P(SoftFontSize, PrintsAtThePointSizeAsked) {
  const FontCase& c = GetParam();
  const std::string doc = "name \"Font\"\npage\ntext 300 400 24 LiberationSans-Regular.ttf Hellocells\n";
  double refPoints;
  Job ref = Print(kM600, doc, "paper=Letter resolution=600dpi");
  ASSERT_JOB_OK(ref);
  double want = LineInches(ref, &refPoints);
  ASSERT_FALSE(std::isnan(want)) << jobreader::Describe(ref);
  EXPECT_NEAR(24, refPoints, 0.5) << "the reference font";
  Job job = Print(c.printer, doc, std::string("paper=Letter ") + c.options);
  ASSERT_JOB_OK(job);
  ASSERT_EQ(1u, job.pages.size());
  double points;
  double found = LineInches(job, &points);
  EXPECT_NEAR(24, points, 0.5) << c.options << ": the font's size in points";
  EXPECT_NEAR(want, found, want * 0.02) << c.options << ": expected the line " << want << " inches long, found " << found;
}

// A space between words is as wide as the font's space: Liberation Sans's
// is 569 of 2048 units to the em, 0.0926 inch at 24 points.
TEST_P(SoftFontSize, SpacesHaveTheWidthOfTheFontsSpace) {
  const FontCase& c = GetParam();
  const std::string doc = "name \"Font\"\npage\ntext 300 400 24 LiberationSans-Regular.ttf Hello cells\n"
                          "text 300 600 24 LiberationSans-Regular.ttf Hellocells\n";
  Job job = Print(c.printer, doc, std::string("paper=Letter ") + c.options);
  ASSERT_JOB_OK(job);
  ASSERT_EQ(1u, job.pages.size());
  std::vector<Line> lines = Lines(job.pages[0]);
  ASSERT_EQ(2u, lines.size()) << jobreader::Describe(job);
  double space = (lines[0].Length() - lines[1].Length()) / job.pages[0].unit;
  EXPECT_NEAR(569.0 / 2048 * 24 / 72, space, 0.005) << c.options << ": expected the space 0.0926 inch wide, found "
                                                   << space;
}

const FontCase kFontCases[] = {
    {"M600_300dpi", kM600, "resolution=300dpi"},
    {"M600_600dpi", kM600, "resolution=600dpi"},
    {"M600_1200dpi", kM600, "resolution=1200dpi"},
    {"M600_Outline", kM600, "download=Outline"},
    {"C500_Bitmap", kC500, ""},
    {"C500_Outline", kC500, "download=Outline"},
};
INSTANTIATE_TEST_SUITE_P(Fonts, SoftFontSize, ::testing::ValuesIn(kFontCases),
                         [](const ::testing::TestParamInfo<FontCase>& i) { return std::string(i.param.name); });

// ---- Which page lands on which side ---------------------------------------------

// Page k of these documents draws k black squares in a row, so a cell tells
// which page it shows by their count.
std::string NumberedDocument(int pages) {
  std::string d = "name \"Numbered\"\n";
  for (int k = 1; k <= pages; ++k) {
    d += "page\n";
    for (int i = 0; i < k; ++i) d += "rect " + std::to_string(300 + 200 * i) + " 300 100 100 solid 000000\n";
  }
  return d;
}

// The pages a side shows, cell by cell in reading order ("-" for an empty
// cell), after "#type" when the side has a page type.
std::string SideContents(const Page& p, int nup) {
  std::vector<Rect> cells = Cells(p, nup);
  std::vector<std::string> shown(cells.size(), "-");
  for (int s = 0; s < static_cast<int>(p.subPages.size()); ++s) {
    int squares = 0;
    Rect all{1, 1, 0, 0};
    for (const auto& sh : p.shapes)
      if (sh.subPage == s && sh.kind == jobreader::Shape::Fill && jobreader::FillGray(sh) == 0) {
        Rect b = View(p, sh.Bounds());
        if (b.Width() < 400 && b.Height() < 400) ++squares, all = all.Union(b);
      }
    if (!squares) continue;
    int cell = CellOf(cells, all, 2);
    if (cell < 0) return "?(page " + std::to_string(squares) + " at " + ToString(all) + " in no cell)";
    shown[static_cast<size_t>(cell)] = std::to_string(squares);
  }
  std::string s;
  for (const std::string& t : p.pageTypes) s += "#" + t.substr(t.find('=') + 1);
  s += ":";
  for (size_t i = 0; i < shown.size(); ++i) s += (i ? "," : "") + shown[i];
  return s;
}

bool Blank(const std::string& contents) {
  return contents.find_first_not_of("-,", contents.find(':') + 1) == std::string::npos;
}

// All sides in job order: sheet number, "f" front or "b" back, "@tray" when
// the tray changes, contents. A blank back side is left out: the sheet
// prints the same without it.
std::string Sides(const Job& job, int nup) {
  std::string s;
  int tray = -1;
  for (const Page& p : job.pages) {
    std::string c = SideContents(p, nup);
    if (p.side == 1 && Blank(c)) continue;
    if (!s.empty()) s += " ";
    s += std::to_string(p.sheet + 1) + (p.side ? "b" : "f");
    if (p.tray >= 0 && p.tray != tray) s += "@" + std::to_string(p.tray);
    if (p.tray >= 0) tray = p.tray;
    s += c;
  }
  return s;
}

// The sheets of Sides() sorted, for impositions whose sheet order depends
// on the output stack: "f...|b..." per sheet.
std::string SheetSet(const Job& job, int nup) {
  std::vector<std::string> sheets;
  for (int n = 0; n < job.Sheets(); ++n) {
    std::string sheet;
    for (const Page* p : job.Sheet(n)) {
      std::string c = SideContents(*p, nup);
      if (!(p->side == 1 && Blank(c))) sheet += (p->side ? "|b" : "f") + c;
    }
    sheets.push_back(sheet);
  }
  std::sort(sheets.begin(), sheets.end());
  std::string s;
  for (const std::string& t : sheets) s += (s.empty() ? "" : " ") + t;
  return s;
}

struct Order {
  const char* name;
  const char* printer;
  int pages;
  const char* options;
  int nup;         // cells per side
  bool anyOrder;   // compare the set of sheets
  const char* sides;
  const char* setup = "";  // printer data set before, cleared after
};

void PrintTo(const Order& o, std::ostream* os) { *os << o.printer << " " << o.options; }

class SideOrder : public ::testing::TestWithParam<Order> {};

// Booklets, reversed stacks, duplicate and speed-print sheets, covers and
// inserted sheets put each page on its side and in its cell.
TEST_P(SideOrder, PagesLandOnTheirSides) {
  const Order& o = GetParam();
  if (*o.setup) {
    ASSERT_EQ(0, RunHost(g_root, std::string("setdata ") + Quote(o.printer) + " " + o.setup));
  }
  Job job = Print(o.printer, NumberedDocument(o.pages), std::string("paper=Letter ") + o.options);
  if (*o.setup) {
    std::string key = std::string(o.setup).substr(0, std::string(o.setup).find(' '));
    ASSERT_EQ(0, RunHost(g_root, std::string("setdata ") + Quote(o.printer) + " " + key + " ''"));
  }
  ASSERT_JOB_OK(job);
  std::string found = o.anyOrder ? SheetSet(job, o.nup) : Sides(job, o.nup);
  EXPECT_EQ(o.sides, found) << o.options << "\n" << jobreader::Describe(job);
}

const Order kOrders[] = {
    // Booklets: the sheets of a folded booklet, pages around the fold.
    {"Booklet", kM600, 8, "booklet=1", 2, true, "f:6,3|b:4,5 f:8,1|b:2,7"},
    {"BookletOfFivePages", kM600, 5, "booklet=1", 2, true, "f:-,1|b:2,- f:-,3|b:4,5"},
    {"BookletEachSheet", kM600, 8, "booklet=4", 2, true, "f:4,1|b:2,3 f:8,5|b:6,7"},
    {"BookletColour", kC500, 8, "booklet=1", 2, true, "f:6,3|b:4,5 f:8,1|b:2,7"},
    // A cover is a sheet of its own beside the booklet's.
    {"BookletFrontCover", kM600, 8, "booklet=1 frontcover=ManualFeed", 2, true, "f#04:-,- f:6,3|b:4,5 f:8,1|b:2,7"},
    {"BookletBackCover", kM600, 8, "booklet=1 backcover=Lower", 2, true, "f#02:-,- f:6,3|b:4,5 f:8,1|b:2,7"},
    // A printed back cover (setting 102: printed on one side, on both) is the
    // booklet's outer sheet, printed on the cover's paper.
    {"BookletPrintedBackCover", kM600, 8, "booklet=1 backcover=Lower 102=1", 2, false,
     "1f@1:6,3 1b:4,5 2f@4#12:8,1 2b#12:2,7"},
    {"BookletDuplexBackCover", kM600, 8, "booklet=1 backcover=Lower 102=2", 2, false,
     "1f@1:6,3 1b:4,5 2f@4#22:8,1 2b#22:2,7"},
    {"BookletPrintedBackCoverOneSheet", kM600, 3, "booklet=1 backcover=Lower 102=1", 2, false, "1f@4#12:-,1 1b#12:2,3"},
    // Duplicate: every page twice on its sheet; speed print: the halves of
    // the stack cut apart and laid on each other read in order.
    {"Duplicate", kM600, 3, "booklet=2", 2, false, "1f@1:1,1 2f:2,2 3f:3,3"},
    {"SpeedPrint", kM600, 8, "booklet=3", 2, false, "1f@1:1,5 2f:2,6 3f:3,7 4f:4,8"},
    {"SpeedPrintOfFivePages", kC500, 5, "booklet=3", 2, false, "1f@1:1,4 2f:2,5 3f:3,-"},
    // The rear bin stacks face up: the last sheet first.
    {"Reverse", kM600, 3, "bin=Rear", 1, false, "1f@1:3 2f:2 3f:1"},
    {"ReverseDuplex", kM600, 4, "bin=Rear duplex=2", 1, false, "1f@1:3 1b:4 2f:1 2b:2"},
    {"ReverseDuplexOddPages", kM600, 5, "bin=Rear duplex=2", 1, false, "1f@1:5 2f:3 2b:4 3f:1 3b:2"},
    {"ReverseTwoUp", kM600, 4, "bin=Rear nup=2", 2, false, "1f@1:3,4 2f:1,2"},
    {"DuplexTwoUp", kM600, 8, "nup=2 duplex=2", 2, false, "1f@1:1,2 1b:3,4 2f:5,6 2b:7,8"},
    {"DuplexTwoUpColour", kC500, 5, "nup=2 duplex=3", 2, false, "1f@1:1,2 1b:3,4 2f:5,-"},
    // Covers and inserted sheets: blank sheets from their trays with their
    // page types; the pages go back to the job's tray.
    {"FrontCover", kM600, 3, "frontcover=ManualFeed", 1, false, "1f@2#01:- 2f@1:1 3f:2 4f:3"},
    {"FrontCoverDuplex", kM600, 3, "frontcover=ManualFeed duplex=2", 1, false, "1f@2#01:- 2f@1:1 2b:2 3f:3"},
    {"BackCover", kM600, 3, "backcover=Lower", 1, false, "1f@1:1 2f:2 3f:3 4f@4#02:-"},
    {"BackCoverDuplex", kM600, 3, "backcover=Lower duplex=2", 1, false, "1f@1:1 1b:2 2f:3 3f@4#02:-"},
    {"BackCoverColour", kC500, 2, "backcover=Tray1", 1, false, "1f@1:1 2f:2 3f@8#02:-"},
    {"InsertedSheet", kM600, 3, "sheetinsertion=1", 1, false, "1f@1:1 2f@4#03:- 3f@1:2 4f:3", "InsertPages 2:0:1"},
    // In a booklet the inserted blank sheet is a sheet of its own, the
    // pages are imposed as without it (the rear bin: last sheet first).
    {"BookletInsertedSheet", kM600, 3, "booklet=1 duplex=2 sheetinsertion=1", 2, false, "1f@4#03:-,- 2f@1:-,1 2b:2,3",
     "InsertPages 2:0:1"},
    {"BookletInsertedSheetBackCover", kM600, 8, "booklet=1 sheetinsertion=1 backcover=Lower 102=1", 2, false,
     "1f@4#03:-,- 2f@1:6,3 2b:4,5 3f@4#12:8,1 3b#12:2,7", "InsertPages 3:0:1"},
    {"InsertedSheetDuplex", kM600, 3, "sheetinsertion=1 duplex=2", 1, false, "1f@1:1 2f@4#03:- 3f@1:2 3b:3",
     "InsertPages 2:0:1"},
};

INSTANTIATE_TEST_SUITE_P(Jobs, SideOrder, ::testing::ValuesIn(kOrders),
                         [](const ::testing::TestParamInfo<Order>& i) { return std::string(i.param.name); });

}  // namespace
