// Watermarks on N-up sheets, read back with the job reader: each cell's
// watermark is where the page's own watermark is, carried into the cell as
// the page's contents are (scaled, moved, turned for landscape pages on a
// portrait grid), in a font scaled as the cell is, and its HP-GL/2 window
// is the cell's. Both the outline watermark (an HP-GL/2 label) and the
// bitmap one (characters placed one by one) on both PCL sample models.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_bench.h"
#include "jobreader.h"

namespace fs = std::filesystem;

namespace {

using namespace hostbench;

struct Model {
  const char* name;
  const char* printer;
  const char* pdd;
  const char* profile;  // the model's watermark profile
};
const Model kSampleModels[] = {
    {"TM600", "Tessamar M600", "TM600.PDD", "TM600.INI"},
    {"TC500", "Tessamar C500", "TC500.PDD", "TC500.INI"},
};

class WatermarkNup : public ::testing::Test {
 protected:
  static std::string root_;
  static int Run(const std::string& args) { return RunHost(root_, args); }

  static void SetUpTestSuite() {
    root_ = (fs::temp_directory_path() / ("orri-wmnup-" + std::to_string(getpid()))).string();
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const Model& m : kSampleModels) {
      ASSERT_EQ(0, Run(std::string("install ") + Quote(m.printer) + " " + Quote(hostbench::kModels + "/" + m.pdd)));
      // Black, 72 points, turned 45 degrees: the outline face and the
      // bitmap (vertical) form of it.
      std::ofstream(root_ + "/drives/c/WINDOWS/" + m.profile, std::ios::binary)
          << "[Watermarks]\r\n"
             "outline=0,0,0,0,-50,-50,450,400,0,72,Liberation Sans,DRAFT\r\n"
             "bitmap=0,0,0,0,-50,-50,450,400,0,72,@Liberation Sans,DRAFT\r\n";
    }
  }
  static void TearDownTestSuite() {
    if (!::testing::Test::HasFailure()) fs::remove_all(root_);
  }

  int Print(const Model& m, const std::string& document, const std::string& options, std::string* bytes) {
    const std::string doc = root_ + "/doc.odoc", out = root_ + "/job.prn";
    std::ofstream(doc, std::ios::binary) << document;
    fs::remove(out);
    const int rc = Run("print " + Quote(m.printer) + " " + Quote(doc) + " --out " + Quote(out) + " " + options);
    *bytes = fs::exists(out) ? ReadFile(out) : std::string();
    return rc;
  }
};
std::string WatermarkNup::root_;

// Two marks on every page, small black squares near opposite corners: they
// tell where a page lands in its cell.
const char kDocument[] =
    "name \"W\"\n"
    "page\nrect 300 400 40 40 solid 000000\nrect 3000 4000 40 40 solid 000000\n"
    "page\nrect 300 400 40 40 solid 000000\nrect 3000 4000 40 40 solid 000000\n";

using jobreader::Point;

// A similarity (scale, turn, move) of the plane, from two points and their
// images.
struct Similarity {
  double a = 1, b = 0, tx = 0, ty = 0;  // (x, y) -> (a x - b y + tx, b x + a y + ty)
  static Similarity From(Point p, Point q, Point p2, Point q2) {
    const double dx = q.x - p.x, dy = q.y - p.y, ex = q2.x - p2.x, ey = q2.y - p2.y;
    const double d = dx * dx + dy * dy;
    Similarity s;
    s.a = (ex * dx + ey * dy) / d;
    s.b = (ey * dx - ex * dy) / d;
    s.tx = p2.x - (s.a * p.x - s.b * p.y);
    s.ty = p2.y - (s.b * p.x + s.a * p.y);
    return s;
  }
  Point operator()(Point p) const { return Point{a * p.x - b * p.y + tx, b * p.x + a * p.y + ty}; }
  double Scale() const { return std::hypot(a, b); }
};

// What one page shows: its two marks and its watermark (the label's
// anchor, or the first bitmap character's place), per sub-page.
struct Cell {
  int side = 0, subPage = 0;
  Point m, n;
  bool hasM = false, hasN = false;
  std::vector<Point> mark;  // the watermark's glyph places
  double labelHeight = 0;   // outline: the label's character height, dots
};

std::vector<Cell> Cells(const jobreader::Job& job) {
  std::vector<Cell> cells;
  for (size_t s = 0; s < job.pages.size(); ++s) {
    const jobreader::Page& p = job.pages[s];
    for (size_t k = 0; k < p.subPages.size(); ++k) {
      Cell c;
      c.side = static_cast<int>(s);
      c.subPage = static_cast<int>(k);
      for (const jobreader::TextRun& run : p.text) {
        if (run.subPage != c.subPage || !(run.hpgl || (run.font.softFont && run.font.id == 32766))) continue;
        for (const jobreader::Glyph& g : run.glyphs) c.mark.push_back(g.at.sheet);
        if (run.hpgl) c.labelHeight = run.hpglHeight;
      }
      // The squares in the order the page draws them.
      for (const jobreader::Shape& shape : p.shapes) {
        if (shape.subPage != c.subPage) continue;
        const jobreader::Rect r = shape.Bounds();
        const Point centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        if (!c.hasM)
          c.m = centre, c.hasM = true;
        else if (!c.hasN)
          c.n = centre, c.hasN = true;
      }
      if (c.hasM && c.hasN) cells.push_back(c);
    }
  }
  return cells;
}

// The HP-GL/2 window and the label's anchor of every outline watermark, as
// the job writes them ("IWx0,y0,x1,y1PUPAx,y"): the reader does not apply
// HP-GL/2 windows.
struct Window {
  long x0, y0, x1, y1, x, y;
};
std::vector<Window> Windows(const std::string& bytes) {
  std::vector<Window> w;
  for (size_t at = bytes.find("IW"); at != std::string::npos; at = bytes.find("IW", at + 2)) {
    Window v{};
    if (std::sscanf(bytes.c_str() + at, "IW%ld,%ld,%ld,%ldPUPA%ld,%ld", &v.x0, &v.y0, &v.x1, &v.y1, &v.x, &v.y) == 6)
      w.push_back(v);
  }
  return w;
}

TEST_F(WatermarkNup, EachCellsWatermarkIsThePagesCarriedIntoTheCell) {
  struct Case {
    const char* options;
    size_t cellsPerSide;
  } layouts[] = {
      {"nup=2 border=0", 2},
      {"nup=2 border=0 orientation=1", 2},
      {"nup=4 border=0", 4},
      {"nup=4 border=0 orientation=1", 4},
  };
  for (const Model& m : kSampleModels) {
    for (const char* kind : {"watermark=1", "watermark=2"}) {
      const bool outline = std::string(kind) == "watermark=1";
      for (const Case& c : layouts) {
        SCOPED_TRACE(std::string(m.name) + " " + kind + " " + c.options);
        // The same pages alone on their sheets.
        std::string oneBytes, nupBytes;
        const std::string orientation = std::string(c.options).find("orientation=1") != std::string::npos
                                            ? " orientation=1"
                                            : "";
        ASSERT_EQ(0, Print(m, kDocument, std::string(kind) + orientation, &oneBytes));
        ASSERT_EQ(0, Print(m, kDocument, std::string(kind) + " " + c.options, &nupBytes));
        const jobreader::Job one = jobreader::ReadJob(oneBytes), nup = jobreader::ReadJob(nupBytes);
        ASSERT_JOB_OK(one);
        ASSERT_JOB_OK(nup);
        const std::vector<Cell> alone = Cells(one), cells = Cells(nup);
        ASSERT_EQ(alone.size(), 2u) << jobreader::Describe(one);
        ASSERT_EQ(cells.size(), 2u) << jobreader::Describe(nup);
        EXPECT_EQ(cells[0].side, cells[1].side) << "both pages on one side";
        for (size_t i = 0; i < cells.size(); ++i) {
          SCOPED_TRACE("page " + std::to_string(i + 1));
          const Cell &a = alone[i], &b = cells[i];
          ASSERT_FALSE(a.mark.empty());
          ASSERT_EQ(b.mark.size(), a.mark.size());
          // How the page is carried into its cell, from its two marks.
          const Similarity t = Similarity::From(a.m, a.n, b.m, b.n);
          EXPECT_LT(t.Scale(), 0.8);
          // The watermark goes with it: every character's place (their
          // advances scaled with the font, whose size is whole points, so
          // a few dots may add up along the text).
          const double slack = 4 + 0.02 * std::hypot(a.mark.back().x - a.mark[0].x, a.mark.back().y - a.mark[0].y);
          for (size_t g = 0; g < a.mark.size(); ++g) {
            const Point want = t(a.mark[g]);
            EXPECT_NEAR(b.mark[g].x, want.x, slack) << "glyph " << g;
            EXPECT_NEAR(b.mark[g].y, want.y, slack) << "glyph " << g;
          }
          // The outline font's height is scaled as the cell is (to whole
          // points).
          if (outline) {
            EXPECT_NEAR(b.labelHeight, a.labelHeight * t.Scale(), 600.0 / 72);
          }
        }
        if (outline) {
          // The window of every cell's label is centred on the label: the
          // watermark has no offsets.
          const std::vector<Window> w = Windows(nupBytes);
          ASSERT_EQ(w.size(), 2u);
          for (const Window& v : w) {
            EXPECT_NEAR((v.x0 + v.x1) / 2.0, v.x, 2);
            EXPECT_NEAR((v.y0 + v.y1) / 2.0, v.y, 2);
            EXPECT_GT(std::labs(v.x1 - v.x0), 0);
            EXPECT_GT(std::labs(v.y1 - v.y0), 0);
          }
        }
      }
    }
  }
}

}  // namespace
