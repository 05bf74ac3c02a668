// Paths of the host: building figures and enumerating them in the engine's
// batches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/engine.h"

namespace {

// Makes a point in 28.4 fixed point, sixteen units to the pixel: Fx(10, 0) is {160, 0}.
POINTFIX Fx(LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; }

// The points are copied out of the PATHDATA, so a batch stays usable after the enumeration moves
// on or the path is deleted.
struct Batch {
  FLONG flags;
  std::vector<POINTFIX> points;
};

// Collects the batches from the start of the path. PATHOBJ_bEnum returns TRUE while more batches
// follow, so the last one arrives together with FALSE and has to be stored before the loop tests
// the result. An empty path gives a count of 0 and adds no batch.
std::vector<Batch> Enumerate(PATHOBJ* path) {
  std::vector<Batch> out;
  PATHOBJ_vEnumStart(path);
  BOOL more;
  do {
    PATHDATA pd{};
    more = PATHOBJ_bEnum(path, &pd);
    if (pd.count) out.push_back(Batch{pd.flags, std::vector<POINTFIX>(pd.pptfx, pd.pptfx + pd.count)});
  } while (more);
  return out;
}

// Gives each test a new, empty path. TearDown also runs when SetUp fails, and then passes nullptr
// to EngDeletePath.
class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = EngCreatePath();
    ASSERT_NE(path_, nullptr);
  }
  void TearDown() override { EngDeletePath(path_); }
  PATHOBJ* path_ = nullptr;
};

TEST_F(PathTest, RunsOfOneKindMakeOneBatchEach) {
  const POINTFIX lines1[] = {Fx(10, 0), Fx(10, 10)};
  const POINTFIX lines2[] = {Fx(0, 10)};
  const POINTFIX curve[] = {Fx(1, 1), Fx(2, 2), Fx(3, 3), Fx(4, 4), Fx(5, 5), Fx(6, 6)};
  ASSERT_TRUE(PlatPathMoveTo(path_, Fx(0, 0)));
  ASSERT_TRUE(PlatPathLineTo(path_, 2, lines1));
  ASSERT_TRUE(PlatPathLineTo(path_, 1, lines2));  // joins the run before it
  ASSERT_TRUE(PlatPathBezierTo(path_, 6, curve));
  ASSERT_TRUE(PlatPathCloseFigure(path_));
  ASSERT_TRUE(PlatPathMoveTo(path_, Fx(20, 20)));
  ASSERT_TRUE(PlatPathBezierTo(path_, 3, curve));
  // Three lines and two curves in the first figure, one curve in the second; a curve takes three
  // points, so six points count as two.
  EXPECT_EQ(path_->cCurves, 3u + 2u + 1u);
  EXPECT_EQ(path_->fl & PO_BEZIERS, PO_BEZIERS);

  const std::vector<Batch> b = Enumerate(path_);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].flags, PD_BEGINSUBPATH | PD_RESETSTYLE);
  ASSERT_EQ(b[0].points.size(), 4u);  // the start point, then the lines
  EXPECT_EQ(b[0].points[0].x, 0);
  EXPECT_EQ(b[0].points[3].y, 160);
  // This batch goes on with the figure begun in b[0], so it has no PD_BEGINSUBPATH. Its first
  // curve starts from the last line point, which is not repeated: six points, not seven.
  EXPECT_EQ(b[1].flags, PD_BEZIERS | PD_ENDSUBPATH | PD_CLOSEFIGURE);
  EXPECT_EQ(b[1].points.size(), 6u);
  EXPECT_EQ(b[2].flags, PD_BEGINSUBPATH | PD_RESETSTYLE | PD_BEZIERS | PD_ENDSUBPATH);
  // The second figure opens with a curve, so the point of the move leads the batch: 1 + 3 points,
  // the first at x = 20 * 16 = 320.
  ASSERT_EQ(b[2].points.size(), 4u);
  EXPECT_EQ(b[2].points[0].x, 320);

  // The enumeration can be walked again.
  EXPECT_EQ(Enumerate(path_).size(), 3u);
}

TEST_F(PathTest, OnePointFigureAndEmptyPath) {
  // Starts with a nonzero count, so the zero expected below has to be written by the call.
  PATHDATA pd{1, 1, nullptr};
  PATHOBJ_vEnumStart(path_);
  EXPECT_FALSE(PATHOBJ_bEnum(path_, &pd));
  EXPECT_EQ(pd.count, 0u);
  RECTFX r{1, 1, 1, 1};
  PATHOBJ_vGetBounds(path_, &r);
  // The OR is 0 only if all four edges are 0; they start as 1, so the call must have cleared them.
  EXPECT_EQ(r.xLeft | r.yTop | r.xRight | r.yBottom, 0);

  ASSERT_TRUE(PlatPathMoveTo(path_, Fx(7, 8)));
  const std::vector<Batch> b = Enumerate(path_);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].flags, PD_BEGINSUBPATH | PD_RESETSTYLE | PD_ENDSUBPATH);
  EXPECT_EQ(b[0].points.size(), 1u);
}

TEST_F(PathTest, BoundsCoverControlPoints) {
  const POINTFIX curve[] = {Fx(-5, 40), Fx(30, -2), Fx(10, 10)};
  // The start point is given in raw sixteenths and lies inside the box. The edges come from the
  // control points, not from the curve itself: x from -5 * 16 = -80 to 30 * 16 = 480, y from -2 *
  // 16 = -32 to 40 * 16 = 640.
  ASSERT_TRUE(PlatPathMoveTo(path_, POINTFIX{3, 5}));
  ASSERT_TRUE(PlatPathBezierTo(path_, 3, curve));
  RECTFX r{};
  PATHOBJ_vGetBounds(path_, &r);
  EXPECT_EQ(r.xLeft, -80);
  EXPECT_EQ(r.yTop, -32);
  EXPECT_EQ(r.xRight, 480);
  EXPECT_EQ(r.yBottom, 640);
}

TEST_F(PathTest, BadBuildingCallsFailAndChangeNothing) {
  const POINTFIX pts[] = {Fx(1, 1), Fx(2, 2), Fx(3, 3), Fx(4, 4)};
  // The flags moved and closed set up the path before the call under test; bezier picks the call.
  struct Case {
    const char* what;
    bool moved, closed;
    bool bezier;
    ULONG count;
    const POINTFIX* points;
  } cases[] = {
      {"no figure yet", false, false, false, 1, pts},
      {"figure closed", true, true, false, 1, pts},
      {"null points", true, false, false, 1, nullptr},
      {"no points", true, false, false, 0, pts},
      {"not whole curves", true, false, true, 4, pts},
      {"curve without figure", false, false, true, 3, pts},
  };
  for (const Case& c : cases) {
    PATHOBJ* p = EngCreatePath();
    ASSERT_NE(p, nullptr);
    if (c.moved) {
      ASSERT_TRUE(PlatPathMoveTo(p, Fx(0, 0)));
    }
    if (c.closed) {
      ASSERT_TRUE(PlatPathCloseFigure(p));
    }
    SetLastError(0);
    const BOOL ok = c.bezier ? PlatPathBezierTo(p, c.count, c.points) : PlatPathLineTo(p, c.count, c.points);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.what;
    EXPECT_EQ(p->cCurves, 0u) << c.what;
    // A path that was moved still holds its start point, which enumerates as one batch; without a
    // move there is none.
    EXPECT_EQ(Enumerate(p).size(), c.moved ? 1u : 0u) << c.what;
    EngDeletePath(p);
  }
  EXPECT_FALSE(PlatPathCloseFigure(path_));
  EXPECT_FALSE(PlatPathMoveTo(nullptr, Fx(0, 0)));
  EXPECT_FALSE(PATHOBJ_bEnum(path_, nullptr));
  PATHOBJ_vEnumStart(nullptr);
  EngDeletePath(nullptr);
}

}  // namespace
