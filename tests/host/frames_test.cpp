// Where pages land on the sheet: the printable frame of each paper and
// orientation, N-up cells and their back sides, paper selection and the
// zoom the job options may ask for, read from whole jobs of the host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "host_bench.h"
#include "jobreader.h"

namespace fs = std::filesystem;

namespace {

using namespace hostbench;

// The sample description's papers, 1/720 inch, portrait.
struct Paper {
  const char* name;
  int width, length;
};
const Paper kLetter = {"Letter", 6120, 7920};
const Paper kA4 = {"A4", 5953, 8419};
const Paper kA5 = {"A5", 4195, 5953};

// One side of a sheet as its page header and sub-page headers select it.
struct Side {
  int orientation = -1;         // the orientation code of the last page-size or orientation command
  int frameW = 0, frameH = 0;   // "<ESC>*c#x#y0T", decipoints
  std::vector<std::pair<int, int>> offsets;  // "<ESC>&l#U<ESC>&l#Z" of each cell
  std::string duplex;           // "<ESC>&l#S", when the side sends one
};

// Splits a job into its sides (form feeds) and reads the commands above.
std::vector<Side> Sides(const std::string& job) {
  std::vector<Side> sides(1);
  static const std::regex cmd(
      "\x1b&l(?:\\d+a)?(\\d+)o\\d+d\\d+E|\x1b\\*c(\\d+)x(\\d+)y0T|\x1b&l(-?\\d+)U\x1b&l(-?\\d+)Z|\x1b&l(\\d)S|\f");
  int orientation = -1;
  for (auto it = std::sregex_iterator(job.begin(), job.end(), cmd); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    Side& s = sides.back();
    if (m[1].matched) orientation = std::stoi(m[1]);
    if (m[2].matched) s.frameW = std::stoi(m[2]), s.frameH = std::stoi(m[3]), s.orientation = orientation;
    if (m[4].matched) s.offsets.push_back({std::stoi(m[4]), std::stoi(m[5])});
    if (m[6].matched) s.duplex = m[6];
    if (m.str() == "\f") sides.emplace_back();
  }
  if (sides.back().frameW == 0) sides.pop_back();
  return sides;
}

bool Landscape(int code) { return code == 1 || code == 3; }

class FramesTest : public ::testing::Test {
 protected:
  static std::string root_;

  static int Run(const std::string& args) { return RunHost(root_, args); }

  static void SetUpTestSuite() {
    root_ = (fs::temp_directory_path() / ("orri-frames-" + std::to_string(getpid()))).string();
    fs::remove_all(root_);
    fs::create_directories(root_);
    ASSERT_EQ(0, Run("install 'Tessamar M600' " + Quote(kModels + "/TM600.PDD")));
  }
  static void TearDownTestSuite() {
    if (!::testing::Test::HasFailure()) fs::remove_all(root_);
  }

  // Prints `pages` one-word pages with the options; the exit status, the
  // job in job_.
  int Print(int pages, const std::string& options) {
    std::string doc = root_ + "/doc.odoc", out = root_ + "/job.prn";
    std::ofstream d(doc, std::ios::binary);
    for (int i = 0; i < pages; ++i) d << "page\npass \"p" << i + 1 << "\"\n";
    d.close();
    fs::remove(out);
    int rc = Run("print 'Tessamar M600' " + Quote(doc) + " --out " + Quote(out) + " " + options);
    job_ = fs::exists(out) ? ReadFile(out) : std::string();
    return rc;
  }

  std::string job_;
};
std::string FramesTest::root_;

// The frame of every side lies on the paper in the sheet's orientation, and
// each N-up cell's registration moves the page by less than the frame.
TEST_F(FramesTest, FramesLieOnThePaper) {
  struct Case {
    Paper paper;
    int orientation;  // the job option: 0 portrait, 1 landscape
    int nup;
  };
  std::vector<Case> cases;
  for (const Paper& p : {kLetter, kA4, kA5})
    for (int o : {0, 1})
      for (int n : {1, 2, 4}) cases.push_back({p, o, n});
  for (const Case& c : cases) {
    const std::string what = std::string(c.paper.name) + " orientation=" + std::to_string(c.orientation) +
                             " nup=" + std::to_string(c.nup);
    ASSERT_EQ(0, Print(4, "paper=" + std::string(c.paper.name) + " orientation=" + std::to_string(c.orientation) +
                              " nup=" + std::to_string(c.nup)))
        << what;
    const std::vector<Side> sides = Sides(job_);
    ASSERT_FALSE(sides.empty()) << what;
    for (const Side& s : sides) {
      const bool land = Landscape(s.orientation);
      const int w = land ? c.paper.length : c.paper.width, h = land ? c.paper.width : c.paper.length;
      EXPECT_LE(s.frameW, w) << what << ": frame " << s.frameW << " x " << s.frameH << " on " << w << " x " << h;
      EXPECT_LE(s.frameH, h) << what << ": frame " << s.frameW << " x " << s.frameH << " on " << w << " x " << h;
      // Offsets are given in the sheet's portrait frame.
      const int across = land ? s.frameH : s.frameW, down = land ? s.frameW : s.frameH;
      for (auto [u, z] : s.offsets) {
        EXPECT_LT(std::abs(u), across) << what << ": cell offset " << u << ", " << z;
        EXPECT_LT(std::abs(z), down) << what << ": cell offset " << u << ", " << z;
      }
    }
  }
}

// The landscape A4 frame is the description's landscape printable area
// ("12 14 583.3 827.9" in the portrait frame): 8139 across, 5713 down.
TEST_F(FramesTest, LandscapeA4TakesTheLandscapeArea) {
  ASSERT_EQ(0, Print(1, "paper=A4 orientation=1"));
  const std::vector<Side> sides = Sides(job_);
  ASSERT_EQ(sides.size(), 1u);
  EXPECT_TRUE(Landscape(sides[0].orientation));
  EXPECT_EQ(sides[0].frameW, 8139);
  EXPECT_EQ(sides[0].frameH, 5713);
  // 2-up of landscape pages: a portrait sheet of two cells, the second
  // half the sheet's printable length from the first (both registrations
  // carry the sheet's placement).
  ASSERT_EQ(0, Print(2, "paper=A4 orientation=1 nup=2"));
  const std::vector<Side> nup = Sides(job_);
  ASSERT_EQ(nup.size(), 1u);
  ASSERT_EQ(nup[0].offsets.size(), 2u);
  EXPECT_EQ(nup[0].offsets[1].first - nup[0].offsets[0].first, 0);
  EXPECT_EQ(std::abs(nup[0].offsets[1].second - nup[0].offsets[0].second),
            (Landscape(nup[0].orientation) ? nup[0].frameW : nup[0].frameH) / 2);
}

// dmDuplex 2 (DMDUP_VERTICAL) is long-edge binding, PCL's "<ESC>&l1S", and
// 3 (DMDUP_HORIZONTAL) short-edge binding, "<ESC>&l2S"; a booklet's sheets
// turn about the fold, their short edge. Back-side cells stay on the sheet.
TEST_F(FramesTest, DuplexBindingAndBackSideCells) {
  struct Case {
    std::string options;
    std::string binding;
  } cases[] = {
      {"duplex=2", "1"},          {"duplex=3", "2"},
      {"duplex=2 nup=2", "1"},    {"duplex=3 nup=2", "2"},
      {"duplex=2 nup=4 paper=A4", "1"}, {"duplex=3 nup=4 paper=A4", "2"},
      {"booklet=1", "2"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(0, Print(8, c.options)) << c.options;
    const std::vector<Side> sides = Sides(job_);
    ASSERT_GE(sides.size(), 2u) << c.options;
    EXPECT_EQ(sides[0].duplex, c.binding) << c.options;
    for (const Side& s : sides) {
      const bool land = Landscape(s.orientation);
      const int across = land ? s.frameH : s.frameW, down = land ? s.frameW : s.frameH;
      for (auto [u, z] : s.offsets) {
        EXPECT_LT(std::abs(u), across) << c.options << ": cell offset " << u << ", " << z;
        EXPECT_LT(std::abs(z), down) << c.options << ": cell offset " << u << ", " << z;
      }
    }
  }
}

// The custom paper has no paper-size code: its job sends no paper-size
// command ("<ESC>&l0A" selects no paper), only the orientation.
TEST_F(FramesTest, CustomPaperSendsNoPaperSize) {
  ASSERT_EQ(0, Print(2, "paper=Custom"));
  EXPECT_EQ(job_.find("\x1b&l0a"), std::string::npos);
  EXPECT_NE(job_.find("\x1b&l0o"), std::string::npos);
  ASSERT_EQ(0, Print(2, "paper=Letter"));
  EXPECT_NE(job_.find("\x1b&l2a0o"), std::string::npos);
}

// A zoom outside the 16-bit percentage (a negative one among them) is
// refused when the job options are set: no job, where it used to be stored
// as 65486 % and print a black page.
TEST_F(FramesTest, ZoomOutsideThePercentageIsRefused) {
  for (const char* zoom : {"zoom=-50", "zoom=65536"}) {
    EXPECT_NE(0, Print(1, zoom)) << zoom;
    EXPECT_EQ(job_, "") << zoom;
  }
  EXPECT_EQ(0, Print(1, "zoom=50"));
  EXPECT_NE(job_, "");
}

// ---- Read back the way a printer reads it ----------------------------------

using jobreader::Job;
using jobreader::Page;
using jobreader::Point;
using jobreader::Rect;
using jobreader::ToString;

using jobreader::Cells;
using jobreader::PrintedFrame;
using jobreader::View;


class ReadFramesTest : public FramesTest {
 protected:
  // Prints pages, each a black bar near its top left corner, and reads the
  // job back.
  Job PrintBars(int pages, const std::string& options) {
    std::string doc = root_ + "/bars.odoc", out = root_ + "/bars.prn";
    std::ofstream d(doc, std::ios::binary);
    for (int i = 0; i < pages; ++i) d << "page\nrect 300 800 1200 300 solid 000000\n";
    d.close();
    fs::remove(out);
    Job job;
    if (Run("print 'Tessamar M600' " + Quote(doc) + " --out " + Quote(out) + " " + options) != 0) {
      job.ok = false;
      job.error = "orrihost print failed";
      return job;
    }
    return jobreader::ReadJob(ReadFile(out));
  }
};

// Landscape sheets of A4 and A5 (whose descriptions give A4 a landscape
// area of its own) and of Letter: the frame lies on the paper, 1-, 2- and
// 4-up.
TEST_F(ReadFramesTest, LandscapeFramesLieInsideThePaper) {
  for (const char* paper : {"A4", "A5", "Letter"})
    for (int nup : {1, 2, 4}) {
      const std::string options = std::string("paper=") + paper + " orientation=1 nup=" + std::to_string(nup);
      const Job job = PrintBars(nup, options);
      ASSERT_JOB_OK(job) << options;
      ASSERT_EQ(job.pages.size(), 1u) << options << "\n" << jobreader::Describe(job);
      const Page& p = job.pages[0];
      ASSERT_TRUE(p.frameSet) << options;
      const Rect frame = p.FrameOnSheet(-1);
      EXPECT_TRUE(p.PaperRect().Contains(frame, 1))
          << options << ": frame " << ToString(frame) << " on the paper " << ToString(p.PaperRect());
      EXPECT_TRUE(p.PaperRect().Contains(p.ContentOnSheet(-1), 1)) << options;
    }
}

// The distances of a sheet rectangle from the paper's left and top edges as
// the side is viewed in its orientation (0 to 3).
Point FromViewEdges(const Page& p, const Rect& r) {
  const double W = p.paperWidth, H = p.paperLength;
  switch (p.orientation & 3) {
    case 1: return Point{H - r.bottom, r.left};
    case 2: return Point{W - r.right, H - r.bottom};
    case 3: return Point{r.top, W - r.right};
    default: return Point{r.left, r.top};
  }
}

// Device pixel (0, 0) prints at the corner of the description's printable
// area: the frame's top left corner lies that far from the paper's edges
// (the sample description's areas start 12 points in, 14 points for the
// top of A4 in portrait, which is the left of A4 in landscape).
TEST_F(ReadFramesTest, DeviceOriginLiesAtThePrintableAreasCorner) {
  struct Case {
    const char* paper;
    int orientation;
    double left, top;  // decipoints
  } cases[] = {
      {"Letter", 0, 120, 120}, {"Letter", 1, 120, 120}, {"A4", 0, 120, 120},
      {"A4", 1, 140, 120},     {"A5", 0, 120, 120},     {"A5", 1, 120, 120},
      {"Legal", 0, 120, 120},  {"Executive", 1, 120, 120},
  };
  for (const Case& c : cases) {
    const std::string options = std::string("paper=") + c.paper + " orientation=" + std::to_string(c.orientation);
    const Job job = PrintBars(1, options);
    ASSERT_JOB_OK(job) << options;
    ASSERT_EQ(job.pages.size(), 1u) << options;
    const Page& p = job.pages[0];
    ASSERT_TRUE(p.frameSet) << options;
    const Point at = FromViewEdges(p, p.FrameOnSheet(0));
    const double dots = p.unit / 720.0;
    EXPECT_NEAR(at.x, c.left * dots, 1) << options << ": frame " << ToString(p.FrameOnSheet(0)) << " on "
                                        << ToString(p.PaperRect()) << ", orientation " << p.orientation;
    EXPECT_NEAR(at.y, c.top * dots, 1) << options << ": frame " << ToString(p.FrameOnSheet(0)) << " on "
                                       << ToString(p.PaperRect()) << ", orientation " << p.orientation;
  }
}

// N-up duplex jobs on Letter and A4, portrait and landscape pages, and a
// booklet: both sides of the sheet have their frame on the paper, each page
// in a cell of its own, and the binding the job asked for (dmDuplex 2 long
// edge, PCL 1; 3 and booklets short edge, PCL 2).
TEST_F(ReadFramesTest, NupDuplexBackSidesHoldTheirPagesInTheirCells) {
  struct Case {
    std::string options;
    int nup, binding;
  };
  std::vector<Case> cases;
  for (const char* paper : {"Letter", "A4"})
    for (int orientation : {0, 1})
      for (int nup : {2, 4})
        for (int duplex : {2, 3})
          cases.push_back({std::string("paper=") + paper + " orientation=" + std::to_string(orientation) +
                               " nup=" + std::to_string(nup) + " duplex=" + std::to_string(duplex),
                           nup, duplex == 2 ? 1 : 2});
  cases.push_back({"booklet=1", 2, 2});
  cases.push_back({"booklet=1 paper=A4", 2, 2});
  for (const Case& c : cases) {
    const Job job = PrintBars(2 * c.nup, c.options);
    ASSERT_JOB_OK(job) << c.options;
    ASSERT_EQ(job.pages.size(), 2u) << c.options << "\n" << jobreader::Describe(job);
    EXPECT_EQ(job.Sheets(), 1) << c.options;
    EXPECT_EQ(job.pages[1].side, 1) << c.options;
    for (const Page& p : job.pages) {
      const std::string where = c.options + (p.side ? " back" : " front");
      EXPECT_EQ(p.duplex, c.binding) << where;
      EXPECT_TRUE(p.PaperRect().Contains(p.FrameOnSheet(-1), 1)) << where;
      const std::vector<Rect> cells = Cells(p, c.nup);
      ASSERT_EQ(p.subPages.size(), static_cast<size_t>(c.nup)) << where;
      std::vector<int> used;
      for (int s = 0; s < c.nup; ++s) {
        const Rect content = View(p, p.ContentOnSheet(s));
        int cell = -1;
        for (int k = 0; k < c.nup; ++k)
          if (cells[static_cast<size_t>(k)].Contains(content, 2)) cell = k;
        EXPECT_GE(cell, 0) << where << " sub-page " << s + 1 << ": content " << ToString(content)
                           << " lies in no cell of the frame " << ToString(PrintedFrame(p, c.nup));
        EXPECT_EQ(std::count(used.begin(), used.end(), cell), 0) << where << " sub-page " << s + 1;
        used.push_back(cell);
      }
    }
  }
}

}  // namespace
