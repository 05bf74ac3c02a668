// Text as the printed sides show it: the sample documents and small text
// documents are printed through the host on both sample models, read back
// the way a printer reads them, and the checks are about the glyphs (where
// they stand, how far they advance, how large they are), not about bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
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
using jobreader::ToString;

const char* const kM600 = "Tessamar M600";
const char* const kC500 = "Tessamar C500";

std::string g_root;

class Machine : public ::testing::Environment {
 public:
  void SetUp() override {
    g_root = (fs::temp_directory_path() / ("orri-textpages-" + std::to_string(getpid()))).string();
    fs::remove_all(g_root);
    fs::create_directories(g_root);
    ASSERT_EQ(0, RunHost(g_root, "install " + Quote(kM600) + " " + Quote(kModels + "/TM600.PDD")));
    ASSERT_EQ(0, RunHost(g_root, "install " + Quote(kC500) + " " + Quote(kModels + "/TC500.PDD")));
    // Watermark 1 of each model's profile: an angled bitmap watermark (a
    // face name with "@" goes out as glyph bitmaps made on the machine).
    for (const char* ini : {"TM600.INI", "TC500.INI"})
      std::ofstream(g_root + "/drives/c/WINDOWS/" + ini)
          << "[Watermarks]\nfirst=0,0,0,0,0,0,450,700,0,72,@Liberation Sans,DRAFT\n";
  }
  void TearDown() override {
    if (!::testing::UnitTest::GetInstance()->Failed()) fs::remove_all(g_root);
  }
};
const auto* const g_machine = ::testing::AddGlobalTestEnvironment(new Machine);

const std::string kSamples = std::string(ORRI_SOURCE_DIR) + "/samples";

// A sample document with its pictures found in the samples directory.
std::string Sample(const std::string& name) {
  std::istringstream in(ReadFile(kSamples + "/" + name));
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("image ", 0) == 0) line = "image " + kSamples + "/" + line.substr(6);
    if (line.rfind("rect ", 0) == 0 && line.find("pattern ") != std::string::npos)
      line.replace(line.find("pattern ") + 8, 0, kSamples + "/");
    out += line + "\n";
  }
  return out;
}

// Prints a document with job options; the job's bytes (empty on failure).
std::string PrintBytes(const std::string& printer, const std::string& document, const std::string& options) {
  static int serial = 0;
  std::string doc = g_root + "/doc" + std::to_string(++serial) + ".odoc", out = g_root + "/job.prn";
  std::ofstream(doc, std::ios::binary) << document;
  fs::remove(out);
  int rc = RunHost(g_root, "print " + Quote(printer) + " " + Quote(doc) + " --out " + Quote(out) + " " + options);
  return rc == 0 && fs::exists(out) ? ReadFile(out) : std::string();
}

Job Print(const std::string& printer, const std::string& document, const std::string& options) {
  const std::string bytes = PrintBytes(printer, document, options);
  if (bytes.empty()) {
    Job job;
    job.ok = false;
    job.error = "orrihost print failed, see " + g_root + "/host.log";
    return job;
  }
  return jobreader::ReadJob(bytes);
}

std::string Where(const Page& p) {
  return "side " + std::to_string(p.number + 1) + " (sheet " + std::to_string(p.sheet + 1) + ")";
}

// One line of text: glyphs of one sub-page in job order along one baseline.
struct Line {
  int subPage = 0;
  bool hpgl = false;
  std::vector<Glyph> glyphs;
  std::string Text() const {
    std::string s;
    for (const Glyph& g : glyphs) s += static_cast<char>(g.code);
    return s;
  }
  // Distance along the baseline from the first glyph to the last.
  double Span() const {
    const Glyph& a = glyphs.front();
    const Glyph& b = glyphs.back();
    return (b.at.sheet.x - a.at.sheet.x) * a.direction.x + (b.at.sheet.y - a.at.sheet.y) * a.direction.y;
  }
};

// Consecutive glyphs of a sub-page, running the same way, whose distance
// from the first glyph's baseline stays below 2 dots.
std::vector<Line> Lines(const Page& p) {
  std::vector<Line> lines;
  for (const auto& run : p.text)
    for (const Glyph& g : run.glyphs) {
      bool join = false;
      if (!lines.empty() && lines.back().subPage == run.subPage) {
        const Glyph& f = lines.back().glyphs.front();
        const double perp =
            -(g.at.sheet.x - f.at.sheet.x) * f.direction.y + (g.at.sheet.y - f.at.sheet.y) * f.direction.x;
        const bool sameWay = std::fabs(g.direction.x - f.direction.x) < 0.01 &&
                             std::fabs(g.direction.y - f.direction.y) < 0.01;
        join = sameWay && std::fabs(perp) < 2;
      }
      if (!join) lines.push_back(Line{run.subPage, run.hpgl, {}});
      lines.back().glyphs.push_back(g);
    }
  return lines;
}

// The sample letter's line of the application's own PCL (passthrough
// bytes): the driver leaves it as it is, so it is not scaled with the page.
const char* const kPassthroughLine = "Page 2: the picture at its own size.";

// Lines of at least `min` glyphs of all sides, in job order, drawn by the
// driver and with every advance known to the reader (resident proportional
// fonts have none without the printer's metrics).
std::vector<Line> LongLines(const Job& job, size_t min = 8) {
  std::vector<Line> out;
  for (const Page& p : job.pages)
    for (Line& l : Lines(p)) {
      const bool known = std::all_of(l.glyphs.begin(), l.glyphs.end() - 1,
                                     [](const Glyph& g) { return g.known && !std::isnan(g.advance); });
      if (l.glyphs.size() >= min && known && l.Text() != kPassthroughLine) out.push_back(std::move(l));
    }
  return out;
}

// Every glyph of a line starts where the one before it ends: the printer's
// advance and the driver's placement agree within the one dot the driver
// may correct by.
void ExpectGlyphsFollowEachOther(const Job& job, const std::string& what) {
  for (const Page& p : job.pages)
    for (const Line& line : Lines(p))
      for (size_t i = 1; i < line.glyphs.size(); ++i) {
        const Glyph& a = line.glyphs[i - 1];
        const Glyph& b = line.glyphs[i];
        // Label characters each have their own pen position.
        if (line.hpgl || !a.known || std::isnan(a.advance)) continue;
        const double step =
            (b.at.sheet.x - a.at.sheet.x) * a.direction.x + (b.at.sheet.y - a.at.sheet.y) * a.direction.y;
        EXPECT_NEAR(a.advance, step, 3.5) << what << ", " << Where(p) << ", \"" << line.Text() << "\": '"
                                          << char(b.code) << "' after '" << char(a.code) << "' at "
                                          << ToString(b.at.sheet) << ": the glyph before advanced " << a.advance
                                          << " dots, the next one is " << step << " on";
      }
}

// ---- Text in scaled pages --------------------------------------------------

struct Scaled {
  const char* printer;
  const char* document;
  const char* options;
  const char* download;
  double scale;  // of the page against the 1-up page; -1: whatever the cell gives; 0: not measured
};

void PrintTo(const Scaled& s, std::ostream* os) {
  *os << s.printer << ", " << s.document << ", " << s.options << ", " << s.download;
}

class ScaledText : public ::testing::TestWithParam<Scaled> {};

// The distance between the starts of two lines of a page, along the page.
double Distance(const Line& a, const Line& b) {
  const Point p = a.glyphs.front().at.sheet, q = b.glyphs.front().at.sheet;
  return std::hypot(q.x - p.x, q.y - p.y);
}

// The line of the same text, or null.
const Line* Find(const std::vector<Line>& lines, const std::string& text) {
  for (const Line& l : lines)
    if (l.Text() == text) return &l;
  return nullptr;
}

// Under N-up, zoom, poster and booklet the text is as much smaller or larger
// as the page: its glyphs advance without correcting moves, and each line's
// length keeps its proportion to the distances between the lines (the page's
// scale; for a zoom also its known factor).
TEST_P(ScaledText, GlyphsAdvanceAndScaleWithThePage) {
  const Scaled& s = GetParam();
  const std::string document = Sample(s.document);
  const std::string download = std::string("download=") + s.download;
  const Job one = Print(s.printer, document, download);
  const Job scaled = Print(s.printer, document, std::string(s.options) + " " + download);
  ASSERT_JOB_OK(one);
  ASSERT_JOB_OK(scaled);
  ExpectGlyphsFollowEachOther(one, "1-up");
  ExpectGlyphsFollowEachOther(scaled, s.options);
  const std::vector<Line> ref = LongLines(one), got = LongLines(scaled);
  ASSERT_GE(ref.size(), 2u) << jobreader::Describe(one);
  if (s.scale == 0) return;  // a poster cuts the lines over its tiles
  // The page's scale from the distance of its first two lines.
  const Line* a = Find(got, ref[0].Text());
  const Line* b = Find(got, ref[1].Text());
  ASSERT_TRUE(a && b) << "the first two lines of the 1-up page\n" << jobreader::Describe(scaled);
  ASSERT_EQ(ref[0].subPage, ref[1].subPage);
  const double scale = Distance(*a, *b) / Distance(ref[0], ref[1]);
  if (s.scale > 0) {
    EXPECT_NEAR(s.scale, scale, 0.02) << "the page's scale";
  }
  EXPECT_LT(scale, 0.99 * (s.scale > 1 ? 2 : 1)) << "a scaled page";
  for (const Line& r : ref) {
    SCOPED_TRACE("\"" + r.Text() + "\"");
    const Line* g = Find(got, r.Text());
    ASSERT_NE(g, nullptr) << "the line on the scaled page";
    const double want = r.Span() * scale;
    // A line at 1-up runs at the printer's own advances (the driver places
    // only its first glyph), a few per cent off the engine's layout.
    EXPECT_NEAR(want, g->Span(), want * 0.06 + 2) << "line length at the page's scale " << scale;
  }
}

std::vector<Scaled> ScaledCases() {
  std::vector<Scaled> v;
  for (const char* printer : {kM600, kC500})
    for (const char* download : {"Bitmap", "Outline"})
      for (const char* document : {"text.odoc", "letter.odoc"}) {
        v.push_back(Scaled{printer, document, "nup=2", download, -1});
        v.push_back(Scaled{printer, document, "nup=4", download, -1});
        v.push_back(Scaled{printer, document, "zoom=50", download, 0.5});
        v.push_back(Scaled{printer, document, "zoom=150", download, 1.5});
        v.push_back(Scaled{printer, document, "poster=1 zoom=200", download, 0});
        v.push_back(Scaled{printer, document, "booklet=1", download, -1});
      }
  return v;
}

std::string ScaledName(const ::testing::TestParamInfo<Scaled>& info) {
  const Scaled& s = info.param;
  std::string n = std::string(s.printer == kM600 ? "M600" : "C500") + "_" +
                  (std::string(s.document) == "text.odoc" ? "Text" : "Letter") + "_" + s.download + "_";
  for (char c : std::string(s.options))
    if (std::isalnum(static_cast<unsigned char>(c))) n += c;
  return n;
}

INSTANTIATE_TEST_SUITE_P(Samples, ScaledText, ::testing::ValuesIn(ScaledCases()), ScaledName);

// ---- A long text document four up -----------------------------------------

// 200 pages of text in a downloaded TrueType font and a resident font.
std::string LongDocument() {
  std::string d = "name \"Long text\"\n";
  for (int page = 1; page <= 200; ++page) {
    d += "page\n";
    for (int line = 0; line < 6; ++line)
      d += "text 300 " + std::to_string(300 + 80 * line) + " 11 LiberationSerif-Regular.ttf Page " +
           std::to_string(page) + ", line " + std::to_string(line + 1) +
           ": the quick brown fox jumps over the lazy dog.\n";
    d += "text 300 900 10 9 Courier text on page " + std::to_string(page) + " of the long document\n";
  }
  return d;
}

struct LongCase {
  const char* printer;
  const char* download;
};

class LongText : public ::testing::TestWithParam<LongCase> {};

// Four pages a sheet send the same glyphs and fonts once: the job is no
// larger than 1.2 times the 1-up job (cells and their frames, no glyph
// corrections beyond the scaled page's rounding).
TEST_P(LongText, FourUpJobIsNoLargerThanItsOneUpJob) {
  const LongCase& c = GetParam();
  const std::string doc = LongDocument(), download = std::string("download=") + c.download;
  const std::string one = PrintBytes(c.printer, doc, download);
  const std::string four = PrintBytes(c.printer, doc, "nup=4 " + download);
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(four.empty());
  EXPECT_LE(static_cast<double>(four.size()), 1.2 * static_cast<double>(one.size()))
      << "1-up " << one.size() << " bytes, 4-up " << four.size() << " bytes";
  const Job job = jobreader::ReadJob(four);
  ASSERT_JOB_OK(job);
  EXPECT_EQ(50u, job.pages.size()) << "200 pages on 50 sheet sides";
  ExpectGlyphsFollowEachOther(job, "nup=4");
}

INSTANTIATE_TEST_SUITE_P(Models, LongText,
                         ::testing::Values(LongCase{kM600, "Bitmap"}, LongCase{kM600, "Outline"},
                                           LongCase{kC500, "Bitmap"}, LongCase{kC500, "Outline"}),
                         [](const ::testing::TestParamInfo<LongCase>& info) {
                           return std::string(info.param.printer == kM600 ? "M600_" : "C500_") + info.param.download;
                         });

// ---- Bitmap soft fonts -------------------------------------------------------

class BitmapFonts : public ::testing::TestWithParam<const char*> {};

// Every bitmap soft font (text and watermark) states its resolution, the
// job's, so that its glyphs print at their size: a bitmap line is as long as
// the same line downloaded as outlines.
TEST_P(BitmapFonts, StateTheResolutionAndPrintAtTheOutlineSize) {
  const std::string doc = "name \"Sizes\"\npage\n"
                          "text 300 700 24 LiberationSans-Regular.ttf Liberation Sans, downloaded\n"
                          "text 300 900 18 LiberationSerif-Regular.ttf Liberation Serif at 18 points\n";
  const Job bitmap = Print(GetParam(), doc, "download=Bitmap watermark=1");
  const Job outline = Print(GetParam(), doc, "download=Outline");
  ASSERT_JOB_OK(bitmap);
  ASSERT_JOB_OK(outline);
  ASSERT_FALSE(bitmap.pages.empty());
  const int unit = bitmap.pages[0].unit;
  int bitmapFonts = 0;
  bool watermark = false;
  for (const jobreader::SoftFont& f : bitmap.fonts) {
    if (f.headerFormat != 0 && f.headerFormat != 20) continue;
    ++bitmapFonts;
    watermark |= f.id == 32766;
    EXPECT_EQ(20, f.headerFormat) << "font " << f.id << ": a format 0 font is taken as 300 dpi";
    EXPECT_EQ(unit, f.xResolution) << "font " << f.id;
    EXPECT_EQ(unit, f.yResolution) << "font " << f.id;
  }
  EXPECT_GE(bitmapFonts, 3);
  EXPECT_TRUE(watermark) << "the watermark's bitmap font";
  const std::vector<Line> b = LongLines(bitmap), o = LongLines(outline);
  ASSERT_EQ(2u, o.size()) << jobreader::Describe(outline);
  for (const Line& line : o) {
    SCOPED_TRACE(line.Text());
    const Line* same = Find(b, line.Text());
    ASSERT_NE(same, nullptr);
    EXPECT_NEAR(line.Span(), same->Span(), line.Span() * 0.015 + 2);
  }
}

// The spaces of a bitmap font advance by the font's own space, as the
// outline font does, whichever way the text runs.
TEST_P(BitmapFonts, SpacesAdvanceByTheFontsSpace) {
  struct Case {
    const char* angle;
    double dx;  // along the page, dots from the first H to the last
  } cases[] = {{"0", 1}, {"180", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("angle ") + c.angle);
    const std::string doc = std::string("name \"Spaces\"\npage\ntext 2400 1500 48 LiberationSans-Regular.ttf angle=") +
                            c.angle + " \"H H H H\"\n";
    const Job bitmap = Print(GetParam(), doc, "download=Bitmap");
    const Job outline = Print(GetParam(), doc, "download=Outline");
    ASSERT_JOB_OK(bitmap);
    ASSERT_JOB_OK(outline);
    auto span = [](const Job& job) {
      std::vector<Glyph> hs;
      for (const Page& p : job.pages)
        for (const auto& run : p.text)
          for (const Glyph& g : run.glyphs)
            if (g.code == 'H') hs.push_back(g);
      if (hs.size() != 4) return std::nan("");
      return hs.back().at.sheet.x - hs.front().at.sheet.x;
    };
    const double want = span(outline), got = span(bitmap);
    ASSERT_FALSE(std::isnan(want)) << jobreader::Describe(outline);
    ASSERT_FALSE(std::isnan(got)) << jobreader::Describe(bitmap);
    // 48 points at 600 dpi: an H (1479 of 2048) and a space (569) are 400
    // dots; three of them from the first H to the last.
    EXPECT_NEAR(c.dx * 1200, want, 12);
    EXPECT_NEAR(want, got, 4) << "the bitmap line against the outline line";
  }
}

INSTANTIATE_TEST_SUITE_P(Models, BitmapFonts, ::testing::Values(kM600, kC500),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param == kM600 ? "M600" : "C500");
                         });

// ---- One grid at an uneven resolution ------------------------------------------

// At 1200 x 600 dpi the job is declared at 600 dpi both ways, and every
// object of the page (pictures, rectangles, resident and downloaded text)
// lands on that grid: the job is the one of the 600-dpi device.
TEST(UnevenResolution, PrintsOnTheGridTheJobDeclares) {
  const std::string doc = Sample("letter.odoc");
  const std::string square = PrintBytes(kC500, doc, "download=Bitmap");
  const std::string uneven = PrintBytes(kC500, doc, "download=Bitmap resolution=1200x600dpi");
  ASSERT_FALSE(square.empty());
  ASSERT_FALSE(uneven.empty());
  const Job job = jobreader::ReadJob(uneven);
  ASSERT_JOB_OK(job);
  EXPECT_EQ("600", job.PjlSet("RESOLUTION"));
  for (const Page& p : job.pages) EXPECT_EQ(600, p.unit) << Where(p);
  for (const jobreader::SoftFont& f : job.fonts) {
    if (f.headerFormat == 20) {
      EXPECT_EQ(f.xResolution, f.yResolution) << "font " << f.id;
    }
  }
  EXPECT_TRUE(square == uneven) << "the 1200 x 600 dpi job differs from the 600 dpi job";
}

// ---- Passthrough --------------------------------------------------------------

// The sample letter's text goes through the driver's text call on both
// pages, and its one passthrough line finds the PCL defaults (page 1's
// hatched fill leaves HP-GL/2 and another logical operation behind).
TEST(Passthrough, SampleLetterPrintsBothKindsOfText) {
  for (const char* printer : {kM600, kC500}) {
    SCOPED_TRACE(printer);
    const Job job = Print(printer, Sample("letter.odoc"), "");
    ASSERT_JOB_OK(job);
    ASSERT_EQ(2u, job.pages.size()) << jobreader::Describe(job);
    auto text = [](const Page& p) {
      std::string all;
      for (const auto& run : p.text) all += run.Text() + "\n";
      return all;
    };
    EXPECT_NE(text(job.pages[0]).find("Orri printer driver - sample letter, page 1"), std::string::npos)
        << text(job.pages[0]);
    EXPECT_NE(text(job.pages[0]).find("A picture stretched to four times its size"), std::string::npos);
    EXPECT_NE(text(job.pages[1]).find("this line is the driver's."), std::string::npos) << text(job.pages[1]);
    bool passthrough = false;
    for (const auto& run : job.pages[1].text) {
      if (run.Text().find("Page 2:") == std::string::npos) continue;
      passthrough = true;
      EXPECT_FALSE(run.hpgl) << "passthrough text read as HP-GL/2";
      EXPECT_EQ(252, run.state.rop);
      EXPECT_TRUE(run.state.sourceTransparent);
      EXPECT_TRUE(run.state.patternTransparent);
      EXPECT_EQ(0, run.state.patternKind) << "solid";
      EXPECT_EQ(0u, run.state.foregroundRgb) << "black";
    }
    EXPECT_TRUE(passthrough) << text(job.pages[1]);
  }
}

// ---- The engine's own glyph bitmaps ------------------------------------------------

// Text the driver does not draw reaches it as one bitmap of the glyphs (ink
// 1, drawn white by the engine's palette): the brush goes where the ink is.
TEST(EngineText, GlyphBitmapPaintsTheInk) {
  const Job job = Print(kM600, "name \"Raster\"\npage\ntext 300 500 48 LiberationSans-Regular.ttf raster HI\n", "");
  ASSERT_JOB_OK(job);
  ASSERT_EQ(1u, job.pages.size());
  ASSERT_EQ(1u, job.pages[0].rasters.size()) << jobreader::Describe(job);
  const jobreader::Raster& r = job.pages[0].rasters[0];
  EXPECT_EQ(226, r.state.rop) << "the brush where the source is 1 (white), the page elsewhere";
  // The ink (white in the source) is the smaller part of the glyphs' box.
  EXPECT_GT(r.MeanGray(0, 0, r.width, r.height), 0.0);
  EXPECT_LT(r.MeanGray(0, 0, r.width, r.height), 0.5);
}

// ---- Mapping by metrics ---------------------------------------------------------

// With mapping by metrics the machine's Liberation fonts print in the
// resident faces they are made to match: Arial and Times New Roman.
TEST(ForceRom, LiberationFontsPrintInArialAndTimesNewRoman) {
  for (const char* printer : {kM600, kC500}) {
    SCOPED_TRACE(printer);
    const Job job = Print(printer, Sample("text.odoc"), "fontmapping=ForceROM");
    ASSERT_JOB_OK(job);
    std::map<std::string, int> typeface;
    for (const Page& p : job.pages)
      for (const auto& run : p.text) typeface[run.Text()] = run.font.softFont ? -1 : run.font.typeface;
    auto face = [&](const std::string& start) {
      for (const auto& [text, t] : typeface)
        if (text.rfind(start, 0) == 0) return t;
      return 0;
    };
    EXPECT_EQ(16602, face("Liberation Sans, downloaded"));
    EXPECT_EQ(16602, face("Simulated bold"));
    EXPECT_EQ(16901, face("Liberation Serif in red"));
  }
}

}  // namespace
