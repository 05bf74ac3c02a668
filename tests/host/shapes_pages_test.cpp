// The sample shapes document printed on both sample models, read back: each
// line, curve, polygon and ellipse lies where the document puts it, fills
// follow their rule, and clip regions keep the shapes inside them; drawn by
// the driver's path calls, and by the engine where the surface hooks none
// (output capability 3).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "host_bench.h"
#include "jobreader.h"

namespace fs = std::filesystem;

namespace {

using namespace hostbench;
using jobreader::Job;
using jobreader::Page;
using jobreader::Point;
using jobreader::Rect;
using jobreader::Shape;

class ShapePagesTest : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {
 protected:
  static std::string root_;

  static void SetUpTestSuite() {
    root_ = (fs::temp_directory_path() / ("orri-shapes-" + std::to_string(getpid()))).string();
    fs::remove_all(root_);
    fs::create_directories(root_);
    ASSERT_EQ(0, RunHost(root_, "install 'Tessamar M600' " + Quote(kModels + "/TM600.PDD")));
    ASSERT_EQ(0, RunHost(root_, "install 'Tessamar C500' " + Quote(kModels + "/TC500.PDD")));
  }
  static void TearDownTestSuite() {
    if (!::testing::UnitTest::GetInstance()->Failed()) fs::remove_all(root_);
  }

  static Job PrintSample(const std::string& printer, const std::string& options) {
    const std::string out = root_ + "/shapes.prn";
    fs::remove(out);
    Job job;
    if (RunHost(root_, "print " + Quote(printer) + " " + Quote(std::string(ORRI_SOURCE_DIR) + "/samples/shapes.odoc") +
                           " --out " + Quote(out) + " " + options) != 0) {
      job.ok = false;
      job.error = "the sample does not print; see " + root_ + "/host.log";
      return job;
    }
    return jobreader::ReadJob(ReadFile(out));
  }
};
std::string ShapePagesTest::root_;

// The document's coordinates are pixels of the printable page: on the
// logical page, below its top margin.
Rect OnPage(const Page& p, double l, double t, double r, double b) {
  return Rect{l, t + p.topMargin, r, b + p.topMargin};
}

// What the side shows inside a box: the union of the bounds of the shapes
// that lie wholly in it.
Rect DrawnWithin(const Page& p, const Rect& box) {
  Rect u;
  bool any = false;
  for (const Shape& s : p.shapes) {
    const Rect b = s.PageBounds();
    if (!box.Contains(b)) continue;
    u = any ? Rect{std::min(u.left, b.left), std::min(u.top, b.top), std::max(u.right, b.right),
                   std::max(u.bottom, b.bottom)}
            : b;
    any = true;
  }
  return u;
}

bool Near(const Rect& a, const Rect& b, double slack) {
  return std::fabs(a.left - b.left) <= slack && std::fabs(a.top - b.top) <= slack &&
         std::fabs(a.right - b.right) <= slack && std::fabs(a.bottom - b.bottom) <= slack;
}

// Whether a point of the logical page is inside a filled shape (by its
// polygons and fill rule).
bool Filled(const Page& p, Point at) {
  for (const Shape& s : p.shapes) {
    if (s.kind != Shape::Fill || jobreader::IsWhiteFill(s)) continue;
    int crossings = 0, winding = 0;
    for (const std::vector<Point>& poly : s.pagePolygons)
      for (size_t i = 0; i < poly.size(); ++i) {
        const Point a = poly[i], b = poly[(i + 1) % poly.size()];
        if ((a.y <= at.y) == (b.y <= at.y)) continue;
        if (a.x + (at.y - a.y) * (b.x - a.x) / (b.y - a.y) > at.x) ++crossings, winding += b.y > a.y ? 1 : -1;
      }
    if (s.fillRule == 1 ? winding != 0 : (crossings & 1)) return true;
  }
  return false;
}

TEST_P(ShapePagesTest, ShapesLieWhereTheDocumentPutsThem) {
  const auto [printer, options] = GetParam();
  const Job job = PrintSample(printer, options);
  ASSERT_JOB_OK(job);
  ASSERT_EQ(2u, job.pages.size()) << jobreader::Describe(job);
  const Page& p = job.pages[0];
  SCOPED_TRACE(p.Describe());
  // Box of the shape (document coordinates), the pen's reach beyond it.
  struct Expect {
    const char* what;
    double l, t, r, b, reach;
  } kShapes[] = {
      {"the thinnest line", 300, 400, 2200, 400, 2},
      {"the dashed polyline (its last gap at the end)", 300, 550, 2200, 750, 30},
      {"the round-ended polyline", 300, 900, 1300, 1100, 18},
      {"the square-ended polyline", 1500, 900, 2200, 1100, 12},
      {"the even-odd polygon", 200, 1900, 700, 2400, 4},
      {"the winding polygon", 800, 1900, 1300, 2400, 4},
      {"the hatched ellipse", 1500, 1900, 2200, 2400, 1},
  };
  for (const Expect& e : kShapes) {
    const Rect want = OnPage(p, e.l, e.t, e.r, e.b);
    const Rect box = {want.left - e.reach - 4, want.top - e.reach - 4, want.right + e.reach + 4,
                      want.bottom + e.reach + 4};
    const Rect got = DrawnWithin(p, box);
    EXPECT_TRUE(Near(got, want, e.reach + 2)) << e.what << ": expected " << ToString(want) << ", drawn "
                                              << ToString(got);
  }
  // The pentagrams' centres: empty by even-odd, filled by winding; both
  // filled near a point.
  EXPECT_FALSE(Filled(p, Point{450, 2180 + p.topMargin})) << "the even-odd polygon's centre";
  EXPECT_TRUE(Filled(p, Point{1050, 2180 + p.topMargin})) << "the winding polygon's centre";
  EXPECT_TRUE(Filled(p, Point{450, 1960 + p.topMargin})) << "the even-odd polygon's top point";
  EXPECT_TRUE(Filled(p, Point{1850, 2150 + p.topMargin})) << "the ellipse's centre";
  EXPECT_FALSE(Filled(p, Point{1520, 1920 + p.topMargin})) << "outside the ellipse, inside its box";
  // The landscape page: the frame, the circle and the star.
  const Page& q = job.pages[1];
  EXPECT_EQ(1, q.orientation % 2) << q.Describe();
  EXPECT_TRUE(Near(DrawnWithin(q, OnPage(q, 280, 380, 2920, 1920)), OnPage(q, 300, 400, 2900, 1900), 8))
      << "the frame: " << ToString(DrawnWithin(q, OnPage(q, 280, 380, 2920, 1920)));
  EXPECT_TRUE(Filled(q, Point{1000, 1100 + q.topMargin})) << "the circle's centre";
}

// Clip regions: every pixel filled lies inside the region (the driver's
// fills cut by the printer's clip window, or the engine's rectangles).
TEST_P(ShapePagesTest, ClippedShapesStayInTheirRegion) {
  const auto [printer, options] = GetParam();
  const Job job = PrintSample(printer, options);
  ASSERT_JOB_OK(job);
  const Page& p = job.pages[0];
  const Rect left = OnPage(p, 300, 2800, 700, 3300), right = OnPage(p, 800, 2800, 1200, 3300);
  const Rect area = OnPage(p, 250, 2750, 2250, 3350);
  int inside = 0;
  for (const Shape& s : p.shapes) {
    if (!area.Contains(s.PageBounds())) continue;
    for (const std::vector<Point>& poly : s.pagePolygons) {
      Rect b{poly[0].x, poly[0].y, poly[0].x, poly[0].y};
      for (const Point& q : poly)
        b = Rect{std::min(b.left, q.x), std::min(b.top, q.y), std::max(b.right, q.x), std::max(b.bottom, q.y)};
      ++inside;
      if (b.right <= right.right + 1 && b.left < 1300) {
        EXPECT_TRUE(left.Contains(b, 1) || right.Contains(b, 1)) << "ellipse fill outside the clip: " << ToString(b);
      } else {
        // The rectangle clipped by the triangle (1400,2800) (2200,3050) (1400,3300).
        const double y = (b.top + b.bottom) / 2 - p.topMargin;
        const double edge = 1400 + 800 * (1 - std::fabs(y - 3050) / 250);
        EXPECT_LE(b.right, edge + 6) << "rectangle fill outside the triangle: " << ToString(b);
        // Gray 808080 through the monochrome device's gray transfer: a
        // middle gray (the colour model fills with a pen colour).
        const double gray = jobreader::FillGray(s);
        if (std::string(printer) == "Tessamar M600") {
          EXPECT_TRUE(gray > 0.3 && gray < 0.7) << "the rectangle's gray " << gray;
        }
      }
    }
  }
  EXPECT_GT(inside, 4);
}

// Every sample document (together they use every instruction of the
// document format) prints on both models, 1, 2 and 4 pages a sheet, and
// reads back as a job with something on every side.
TEST_F(ShapePagesTest, EverySampleDocumentPrints) {
  for (const char* printer : {"Tessamar M600", "Tessamar C500"})
    for (const char* sample : {"letter", "text", "shapes"})
      for (const char* nup : {"nup=1", "nup=2", "nup=4"}) {
        SCOPED_TRACE(std::string(printer) + ", " + sample + ", " + nup);
        const std::string out = root_ + "/sample.prn";
        fs::remove(out);
        ASSERT_EQ(0, RunHost(root_, "print " + Quote(printer) + " " +
                                        Quote(std::string(ORRI_SOURCE_DIR) + "/samples/" + sample + ".odoc") +
                                        " --out " + Quote(out) + " " + nup));
        const Job job = jobreader::ReadJob(ReadFile(out));
        ASSERT_JOB_OK(job);
        ASSERT_FALSE(job.pages.empty());
        for (const Page& page : job.pages) EXPECT_TRUE(page.marked) << page.Describe();
      }
}

INSTANTIATE_TEST_SUITE_P(BothModels, ShapePagesTest,
                         ::testing::Combine(::testing::Values("Tessamar M600", "Tessamar C500"),
                                            ::testing::Values("", "52=3")));

}  // namespace
