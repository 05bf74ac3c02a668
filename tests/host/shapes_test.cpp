// The engine's rasterising of the shapes it draws itself: the pixels inside
// polygons as rectangles, by fill rule.
#include <gtest/gtest.h>

#include "host/shapes.h"

namespace {

// The pixels the rectangles cover, each counted once (rectangles must not
// overlap).
long Area(const std::vector<RECTL>& rects) {
  long area = 0;
  for (const RECTL& r : rects) area += (r.right - r.left) * (r.bottom - r.top);
  return area;
}

bool Covers(const std::vector<RECTL>& rects, long x, long y) {
  for (const RECTL& r : rects)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

TEST(ShapeRects, ASquareIsOneRectangle) {
  const std::vector<RECTL> r = PolygonRects({{10, 10, 20, 10, 20, 20, 10, 20}}, false, false);
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(10, r[0].left);
  EXPECT_EQ(10, r[0].top);
  EXPECT_EQ(20, r[0].right);
  EXPECT_EQ(20, r[0].bottom);
}

TEST(ShapeRects, ATriangleHasHalfItsBox) {
  const std::vector<RECTL> r = PolygonRects({{0, 0, 100, 0, 0, 100}}, false, false);
  EXPECT_NEAR(5000, Area(r), 100);
  EXPECT_TRUE(Covers(r, 10, 10));
  EXPECT_FALSE(Covers(r, 90, 90));
}

// A pentagram: even-odd leaves its centre empty, winding fills it.
TEST(ShapeRects, FillRules) {
  const std::vector<double> star = {50, 0, 79, 90, 2, 35, 98, 35, 21, 90};
  EXPECT_FALSE(Covers(PolygonRects({star}, false, false), 50, 50));
  EXPECT_TRUE(Covers(PolygonRects({star}, true, false), 50, 50));
  EXPECT_TRUE(Covers(PolygonRects({star}, false, false), 50, 10));
}

// Areas of a pen taken separately: two overlapping squares of opposite
// turning cover their union, the overlap once.
TEST(ShapeRects, SeparateFiguresUnite) {
  const std::vector<double> a = {0, 0, 20, 0, 20, 20, 0, 20}, b = {30, 10, 10, 10, 10, 30, 30, 30};
  const std::vector<RECTL> r = PolygonRects({a, b}, false, true);
  EXPECT_EQ(400 + 400 - 100, Area(r));
  EXPECT_TRUE(Covers(r, 15, 15));
}

TEST(ShapeRects, NothingForAnEmptyFigure) {
  EXPECT_TRUE(PolygonRects({{}}, false, false).empty());
  EXPECT_TRUE(PolygonRects({{5, 5, 5, 5, 5, 5}}, true, false).empty());
}

}  // namespace
