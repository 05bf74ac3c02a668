// The trapezoid path engine: path records, edge lists, the band sweep, the
// engine's state and hooks, and the HP-GL/2 polygons it writes for brush
// rectangles and path fills on the monochrome sample model.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx_fixture.h"
#include "render/common/layout.h"
#include "render/common/pdlstate.h"
#include "vector/pathengine.h"

// Compares raw bytes, so it also compares any padding a VERTEX might have. It must stay outside
// the unnamed namespace: std::vector's own comparison finds it through argument-dependent lookup,
// which for a global type searches the global namespace.
bool operator==(const VERTEX& a, const VERTEX& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

namespace {

constexpr LONG FX = 4096;  // one pixel in 20.12

// HP-GL/2 base-64 number: the sign in the low bit, six bits per digit from
// the lowest, digits 63..126 and a last digit 191..254.
std::string B64(LONG n) {
  // Doubling the magnitude frees the low bit for the sign. 40 becomes 80, which is digit 16 (79,
  // 'O') and a last digit 1 (192); -20 becomes 41, a single last digit 232.
  unsigned v = n >= 0 ? unsigned(n) * 2 : unsigned(-n) * 2 + 1;
  std::string s;
  while (v >= 64) {
    s += char(v % 64 + 63);
    v /= 64;
  }
  // The loop leaves a value below 64, so the last digit is written even for zero: 0 gives the
  // single byte 191.
  s += char(v + 191);
  return s;
}
std::string Pair(LONG x, LONG y) { return B64(x) + B64(y); }

// One trapezoid's polygon text from its pixel corners P0..P3.
struct Quad {
  POINTL p[4];
};
// Builds the expected text independently of the engine. The first corner of the first quad is
// absolute (the = after PE<); every later pair is a move relative to an earlier corner. Quads
// after the first start from P0 of the quad before them, not from its last corner, because PM1
// closes the subpolygon back to its start.
std::string Polygon(const std::vector<Quad>& quads) {
  std::string s = "FT90";
  for (size_t i = 0; i < quads.size(); ++i) {
    const POINTL* p = quads[i].p;
    if (i == 0)
      s += "PE<=" + Pair(p[0].x, p[0].y) + ";PMPE";
    else
      s += ";PM1PE" + Pair(p[0].x - quads[i - 1].p[0].x, p[0].y - quads[i - 1].p[0].y);
    for (int k = 1; k < 4; ++k) s += Pair(p[k].x - p[k - 1].x, p[k].y - p[k - 1].y);
  }
  return s + ";PM2FPFT91";
}
// Corners run bottom left, top left, top right, bottom right, the order in which
// PATHINFO_Trap2SubPath gives them. Another order would describe the same area but different
// bytes.
Quad RectQuad(LONG l, LONG t, LONG r, LONG b) { return Quad{{{l, b}, {l, t}, {r, t}, {r, b}}}; }

// A context that owns its lists.
struct Ctx {
  // Starts zeroed, so a test can hand it over with no lists at all. Code that frees a list by hand
  // must also clear the pointer, or the destructor frees it a second time.
  PATHINFO pi{};
  ~Ctx() {
    DrvFree(pi.pVerts);
    DrvFree(pi.pTraps);
  }
  // Returns a copy, so the edges stay usable after the list has been freed; Sweep depends on that
  // between its two passes.
  std::vector<VERTEX> Edges() const { return std::vector<VERTEX>(pi.pVerts, pi.pVerts + pi.cVerts); }
};

// A record owned by the test.
struct Record {
  ADSPATH* p = nullptr;
  DWORD size = 0;
  ~Record() { DrvFree(p); }
};

// A 32-bit-point record of closed figures.
std::vector<BYTE> Figures(const std::vector<std::vector<POINTL>>& figures, DWORD fillRule = ADSPATH_WINDING,
                          DWORD flags = ADS_PD_BEGINSUBPATH | ADS_PD_ENDSUBPATH | ADS_PD_CLOSEFIGURE) {
  // Room for the head is reserved first and filled in last, because the total point count is known
  // only after all figures have been written.
  std::vector<BYTE> out(ADSPATH_HEAD);
  DWORD points = 0;
  for (const auto& f : figures) {
    const DWORD n = DWORD(f.size());
    // The length covers the subpath's own head as well as its points, since the next subpath is
    // found by adding it to the start of this one.
    const DWORD head[3] = {n, flags, ADSSUBPATH_HEAD + 8 * n};
    out.insert(out.end(), reinterpret_cast<const BYTE*>(head), reinterpret_cast<const BYTE*>(head) + 12);
    for (const POINTL& p : f) {
      const LONG xy[2] = {p.x, p.y};
      out.insert(out.end(), reinterpret_cast<const BYTE*>(xy), reinterpret_cast<const BYTE*>(xy) + 8);
    }
    points += n;
  }
  const DWORD header[5] = {ADSPATH_POINTS_32, points, DWORD(figures.size()), 0, fillRule};
  std::memcpy(out.data(), header, sizeof header);
  return out;
}
// A view into the vector: it holds as long as the vector lives and is not resized.
const ADSPATH* AsPath(const std::vector<BYTE>& bytes) { return reinterpret_cast<const ADSPATH*>(bytes.data()); }

// Sweeps clip figures and fill figures the way a fill does; the
// trapezoids, or none.
std::vector<TRAP> Sweep(const std::vector<std::vector<POINTL>>& clip, const std::vector<std::vector<POINTL>>& fill,
                        DWORD rule, BOOL* ok = nullptr) {
  Ctx c;
  std::vector<VERTEX> all;
  for (int pass = 0; pass < 2; ++pass) {
    const auto bytes = Figures(pass ? fill : clip);
    EXPECT_TRUE(PATHINFO_BuildVList(&c.pi, AsPath(bytes), DWORD(bytes.size()), pass == 0));
    const auto e = c.Edges();
    all.insert(all.end(), e.begin(), e.end());
    DrvFree(c.pi.pVerts);
    c.pi.pVerts = nullptr;
  }
  // The joined list comes from DrvAlloc because the Ctx destructor releases it with DrvFree.
  c.pi.pVerts = static_cast<VERTEX*>(DrvAlloc(sizeof(VERTEX) * all.size()));
  std::memcpy(c.pi.pVerts, all.data(), sizeof(VERTEX) * all.size());
  c.pi.cVerts = DWORD(all.size());
  const BOOL r = PATHINFO_BuildTraps(&c.pi, rule);
  if (ok) *ok = r;
  // After a failed sweep the trapezoid count is not used, so the result is an empty vector.
  return std::vector<TRAP>(c.pi.pTraps, c.pi.pTraps + (r ? c.pi.cTraps : 0));
}

const std::vector<std::vector<POINTL>> kPage = {{{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}}};

// Whether the pixel centre (x + 0.5, y + 0.5) lies in one of the trapezoids.
bool Covered(const std::vector<TRAP>& traps, LONG x, LONG y) {
  const double cy = (y + 0.5) * FX, cx = (x + 0.5) * FX;
  for (const TRAP& t : traps) {
    if (cy < t.yTop || cy >= t.yBottom || t.yBottom == t.yTop) continue;
    // f runs from 0 at the top to 1 at the bottom and moves both sides linearly. A left side going
    // from x 10 at y 20 to x 5 at y 40 stands at 7.5 at y 30.
    const double f = (cy - t.yTop) / double(t.yBottom - t.yTop);
    const double l = t.xLeftTop + f * (t.xLeftBottom - t.xLeftTop);
    const double r = t.xRightTop + f * (t.xRightBottom - t.xRightTop);
    if (cx >= l && cx < r) return true;
  }
  return false;
}

}  // namespace

// ---- Path records ------------------------------------------------------------------------

TEST(PathRecords, OneRectangle) {
  Record r;
  const RECTL rect{0, 0, 100, 50};
  r.p = GDI2ADS_Rects2Path(&rect, 1, &r.size);
  ASSERT_NE(r.p, nullptr);
  ASSERT_EQ(r.size, 64u);
  // Five header DWORDs (format, points, subpaths, zero, fill rule 4), three of the subpath (4
  // points, flags, 44 bytes), then the corners from the top left down the left side and around.
  // That direction gives the left side a positive winding in the edge list.
  const DWORD expect[16] = {0x200000, 4, 1, 0, 4, 4, 11, 44, 0, 0, 0, 50, 100, 50, 100, 0};
  EXPECT_EQ(std::memcmp(r.p, expect, 64), 0);
  // Preset to a value neither failing call gives, which proves that the size is written on failure
  // too. The two failures differ: a null array still gives 16, a count of zero gives 0.
  DWORD size = 99;
  EXPECT_EQ(GDI2ADS_Rects2Path(nullptr, 1, &size), nullptr);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(GDI2ADS_Rects2Path(&rect, 1, nullptr), nullptr);
  EXPECT_EQ(GDI2ADS_Rects2Path(&rect, 0, &size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(PathRecords, EnginePathBatches) {
  PATHOBJ* po = EngCreatePath();
  ASSERT_NE(po, nullptr);
  // Path points are 28.4, so 160 is 10 pixels. The point of each move counts in its subpath: 3
  // points take 12 + 24 = 36 bytes and 4 points take 44, which with the 20-byte head makes 100.
  const POINTFIX a[2] = {{160, 0}, {160, 160}};
  const POINTFIX b[3] = {{480, 0}, {480, 160}, {320, 160}};
  ASSERT_TRUE(PlatPathMoveTo(po, {0, 0}));
  ASSERT_TRUE(PlatPathLineTo(po, 2, a));
  ASSERT_TRUE(PlatPathMoveTo(po, {320, 0}));
  ASSERT_TRUE(PlatPathLineTo(po, 3, b));
  Record r;
  r.p = GDI2ADS_Path2Path(po, 0, 0, ADSPATH_WINDING, &r.size);
  ASSERT_NE(r.p, nullptr);
  EXPECT_EQ(r.size, 100u);
  EXPECT_EQ(r.p->dwFormat, DWORD(ADSPATH_POINTS_FX));
  EXPECT_EQ(r.p->cPoints, 7u);
  EXPECT_EQ(r.p->cSubPaths, 2u);
  EXPECT_EQ(r.p->dwFillRule, 2u);
  ADSSUBPATH* s = ADSPATH_FirstSubPath(r.p);
  EXPECT_EQ(s->cbSubPath, 36u);
  EXPECT_TRUE(s->flFlags & ADS_PD_BEGINSUBPATH);
  s = ADSPATH_NextSubPath(s);
  EXPECT_EQ(s->cbSubPath, 44u);
  EXPECT_EQ(s->alPoints[0], 320);  // points copied unchanged (28.4)
  EXPECT_TRUE(ADSPATH_Valid(r.p, r.size));
  // One byte less than the subpaths add up to is enough to make the record invalid.
  EXPECT_FALSE(ADSPATH_Valid(r.p, r.size - 1));
  EngDeletePath(po);

  // A single point makes no record.
  po = EngCreatePath();
  ASSERT_TRUE(PlatPathMoveTo(po, {16, 16}));
  DWORD size = 5;
  EXPECT_EQ(GDI2ADS_Path2Path(po, 0, 0, 2, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EngDeletePath(po);
  EXPECT_EQ(GDI2ADS_Path2Path(nullptr, 0, 0, 2, &size), nullptr);
}

// A null result has two meanings that the record alone cannot tell apart: no clipping at all (null
// or trivial clip) and a clip without area. The fill has to separate them, since it draws
// everything in the first case and nothing in the second, as the Clipping test checks.
TEST(PathRecords, ClipRegions) {
  DWORD size = 7;
  EXPECT_EQ(GDI2ADS_Clip2Path(nullptr, 0, &size), nullptr);
  EXPECT_EQ(size, 0u);
  CLIPOBJ trivial{};
  trivial.iDComplexity = DC_TRIVIAL;
  EXPECT_EQ(GDI2ADS_Clip2Path(&trivial, 0, &size), nullptr);

  CLIPOBJ rect{};
  rect.iDComplexity = DC_RECT;
  rect.rclBounds = {10, 20, 30, 40};
  Record r;
  r.p = GDI2ADS_Clip2Path(&rect, 0, &r.size);
  ASSERT_NE(r.p, nullptr);
  EXPECT_EQ(r.size, 64u);
  EXPECT_EQ(r.p->dwFillRule, 4u);

  const RECTL rects[3] = {{0, 0, 10, 10}, {5, 5, 5, 9}, {20, 0, 30, 10}};  // the middle one is empty
  CLIPOBJ complex{};
  complex.iDComplexity = DC_COMPLEX;
  complex.rclBounds = {0, 0, 30, 10};
  complex.prclHost = rects;
  complex.cRectsHost = 3;
  Record c;
  c.p = GDI2ADS_Clip2Path(&complex, 0, &c.size);
  ASSERT_NE(c.p, nullptr);
  // The empty rectangle leaves no subpath behind, and the two others lie 10 pixels apart and so
  // are not joined: 20 + 2 * 44 = 108 bytes.
  EXPECT_EQ(c.size, 20u + 2 * 44u);
  EXPECT_EQ(c.p->cSubPaths, 2u);

  CLIPOBJ empty{};
  empty.iDComplexity = DC_RECT;
  empty.rclBounds = {10, 10, 10, 40};
  EXPECT_EQ(GDI2ADS_Clip2Path(&empty, 0, &size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(PathRecords, ClipRectanglesThatMeetAreJoined) {
  // Input order does not matter, as the first case shows, but output order is fixed: by left edge,
  // then by top. In the last case (0, 6) therefore comes before (11, 0), although (11, 0) was
  // given earlier and starts higher.
  struct Case {
    const char* what;
    std::vector<RECTL> rects;
    std::vector<std::vector<LONG>> corners;  // left, top, right, bottom of each subpath, in order
  } cases[] = {
      {"a band of three side by side", {{20, 0, 30, 10}, {0, 0, 10, 10}, {10, 0, 20, 10}}, {{0, 0, 30, 10}}},
      {"bands of the same columns, top to bottom",
       {{0, 0, 10, 5}, {10, 0, 20, 5}, {0, 5, 10, 9}, {10, 5, 20, 9}},
       {{0, 0, 20, 9}}},
      {"columns that differ stay apart", {{0, 0, 10, 5}, {0, 5, 12, 9}}, {{0, 0, 10, 5}, {0, 5, 12, 9}}},
      {"a gap stays", {{0, 0, 10, 5}, {11, 0, 20, 5}, {0, 6, 10, 9}}, {{0, 0, 10, 5}, {0, 6, 10, 9}, {11, 0, 20, 5}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bounds stay zero here, so the joined rectangles can come from nothing but the rectangle
    // list.
    CLIPOBJ clip{};
    clip.iDComplexity = DC_COMPLEX;
    clip.prclHost = c.rects.data();
    clip.cRectsHost = ULONG(c.rects.size());
    Record r;
    r.p = GDI2ADS_Clip2Path(&clip, 0, &r.size);
    ASSERT_NE(r.p, nullptr);
    ASSERT_EQ(r.p->cSubPaths, c.corners.size());
    const LONG* pts = reinterpret_cast<const LONG*>(reinterpret_cast<const BYTE*>(r.p) + ADSPATH_HEAD);
    for (const auto& want : c.corners) {
      // Subpath: count, flags, length, then (left, top), (left, bottom), (right, bottom), (right, top).
      EXPECT_EQ((std::vector<LONG>{pts[3], pts[4], pts[7], pts[6]}), want);
      // The constant is in bytes and pts steps in LONGs: a rectangle's 44 bytes are 11 LONGs, 3 of
      // head and 8 of coordinates.
      pts += ADSPATH_RECT_SUBPATH / 4;
    }
  }
}

// ---- Edge lists ------------------------------------------------------------------------------

TEST(EdgeLists, ClipRectangle) {
  Ctx c;
  const auto bytes = Figures({{{0, 0}, {0, 50}, {100, 50}, {100, 0}}}, 4);
  ASSERT_TRUE(PATHINFO_BuildVList(&c.pi, AsPath(bytes), DWORD(bytes.size()), TRUE));
  // Each row is x at top and bottom, y at top and bottom, slope, clip winding, fill winding.
  // Downward sides count +1 and upward ones -1. The bottom side runs left to right and becomes two
  // edges one unit high at its ends, which keep the bottom row in the shape; the top side runs
  // right to left and adds nothing.
  const std::vector<VERTEX> expect = {
      {0, 0, 0, 50 * FX, 0, 1, 0},
      {0, 0, 50 * FX, 50 * FX + 1, 0, -1, 0},
      {100 * FX, 100 * FX, 50 * FX, 50 * FX + 1, 0, 1, 0},
      {100 * FX, 100 * FX, 0, 50 * FX, 0, -1, 0},
  };
  EXPECT_EQ(c.Edges(), expect);
}

TEST(EdgeLists, SlopesAndPointFormats) {
  struct Case {
    POINTL to;
    LONG slope;
  } cases[] = {{{3, 1}, 3 * FX}, {{-3, 1}, -3 * FX + 1}, {{0, 7}, 0}, {{1, 4}, FX / 4}};
  // The slope is the change of x for one line of y in 20.12, so (1, 4) gives 4096 / 4 = 1024.
  // Rounding leaves the negative slope one unit short, at -12287 instead of -12288. Every line
  // goes down, hence the winding of +1.
  for (const Case& k : cases) {
    Ctx c;
    ASSERT_EQ(AddVertex(&c.pi, 0, 0, k.to.x * FX, k.to.y * FX, FALSE), 0);
    EXPECT_EQ(c.pi.pVerts[0].lSlope, k.slope) << k.to.x;
    EXPECT_EQ(c.pi.pVerts[0].lFillWinding, 1);
    DrvFree(c.pi.pVerts);
    c.pi.pVerts = nullptr;
  }
  FXPOINT p;
  // 25 and 40 are 1.5625 and 2.5 pixels in 28.4. Both conversions drop the fraction, giving 1 and
  // 2. The return value is the number of bytes read, by which a caller steps to the next point: 8
  // for 32-bit pairs, 4 for 16-bit pairs.
  const LONG fx[2] = {25, 40};
  EXPECT_EQ(GETPOINT_FXtoFX(reinterpret_cast<const BYTE*>(fx), &p), 8);
  EXPECT_EQ(p.x, 4096);
  EXPECT_EQ(p.y, 8192);
  EXPECT_EQ(GETPOINT_FXto32(reinterpret_cast<const BYTE*>(fx), &p), 8);
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, 2);
  const SHORT sh[2] = {-3, 7};
  EXPECT_EQ(GETPOINT_16toFX(reinterpret_cast<const BYTE*>(sh), &p), 4);
  EXPECT_EQ(p.x, -3 * FX);
  EXPECT_EQ(p.y, 7 * FX);
  // Coordinates too large for 20.12 are held at the limit instead of wrapping.
  const LONG huge[2] = {0x7FFFFFF0, -0x7FFFFFF0};
  GETPOINT_32toFX(reinterpret_cast<const BYTE*>(huge), &p);
  EXPECT_EQ(p.x, FX_PIXEL_LIMIT * FX);
  EXPECT_EQ(p.y, -FX_PIXEL_LIMIT * FX);
}

TEST(EdgeLists, FiguresAndDegenerateInput) {
  // The open square gives 4 edges: two slivers for its left-to-right top, the right side, nothing
  // for the right-to-left bottom, and the closing left side. An open triangle gives 2: the slanted
  // side and the closing one.
  struct Case {
    const char* name;
    std::vector<std::vector<POINTL>> figures;
    DWORD flags;
    size_t edges;
  } cases[] = {
      {"right-to-left line", {{{10, 5}, {0, 5}}}, ADS_PD_BEGINSUBPATH | ADS_PD_ENDSUBPATH, 0},
      {"single point", {{{3, 3}}}, ADS_PD_BEGINSUBPATH | ADS_PD_ENDSUBPATH | ADS_PD_CLOSEFIGURE, 0},
      {"zero-length line", {{{3, 3}, {3, 3}}}, ADS_PD_BEGINSUBPATH | ADS_PD_ENDSUBPATH, 0},
      // Open figures are closed: the vertical side back to the start is
      // added even though the last point shares the start's x.
      {"open square", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, ADS_PD_BEGINSUBPATH | ADS_PD_ENDSUBPATH, 4},
      {"two open triangles", {{{0, 0}, {10, 10}, {0, 10}}, {{20, 0}, {30, 10}, {20, 10}}},
       ADS_PD_BEGINSUBPATH | ADS_PD_ENDSUBPATH, 4},
  };
  for (const Case& k : cases) {
    Ctx c;
    const auto bytes = Figures(k.figures, 2, k.flags);
    ASSERT_TRUE(PATHINFO_BuildVList(&c.pi, AsPath(bytes), DWORD(bytes.size()), FALSE)) << k.name;
    const auto e = c.Edges();
    EXPECT_EQ(e.size(), k.edges) << k.name;
    LONG sum = 0;
    // Winding of a closed figure must cancel out. A sum other than zero would make the fill leak
    // sideways from the missing edge across the line.
    for (const VERTEX& v : e) sum += v.lFillWinding;
    EXPECT_EQ(sum, 0) << k.name << ": every figure is closed";
  }
  // Records that do not hold what their header says, and unknown formats.
  Ctx c;
  auto bytes = Figures({{{0, 0}, {0, 10}, {10, 10}}});
  EXPECT_FALSE(PATHINFO_BuildVList(&c.pi, AsPath(bytes), DWORD(bytes.size()) - 4, FALSE));
  reinterpret_cast<DWORD*>(bytes.data())[0] = 0x800000;
  EXPECT_FALSE(PATHINFO_BuildVList(&c.pi, AsPath(bytes), DWORD(bytes.size()), FALSE));
  // The format is made valid again so that the next refusal can come from the point count alone.
  // DWORD 5 is the first one after the head, the point count of the first subpath.
  reinterpret_cast<DWORD*>(bytes.data())[0] = ADSPATH_POINTS_32;
  reinterpret_cast<DWORD*>(bytes.data())[5] = 1000000;  // a point count beyond the record
  EXPECT_FALSE(PATHINFO_BuildVList(&c.pi, AsPath(bytes), DWORD(bytes.size()), FALSE));
  EXPECT_FALSE(PATHINFO_BuildVList(&c.pi, nullptr, 0, FALSE));
  EXPECT_FALSE(PATHINFO_BuildVList(nullptr, AsPath(bytes), DWORD(bytes.size()), FALSE));
}

TEST(EdgeLists, GrowthStopsAtTheLimit) {
  Ctx c;
  LONG last = 0;
  // Each step adds one slanted edge. The functions that add edges or grow the list return 0 for
  // success and 1 for refusal, the reverse of the BOOL functions around them.
  for (int i = 0; i < 7000; ++i) last = AddVertex(&c.pi, 0, i * FX, FX, (i + 1) * FX, FALSE);
  // Capacity ran out at 4999 edges (grown once more), then at 5999 (refused).
  EXPECT_EQ(c.pi.cVerts, 5999u);
  EXPECT_EQ(last, 1);
  // The flag records that edges were refused. The list keeps its 5999 edges but no longer
  // describes the whole shape, so it must not be swept as if it did.
  EXPECT_TRUE(c.pi.dwFlags & PATHINFO_VLIST_OVERFLOW);
  // Once the limit is reached, neither growing nor adding a horizontal side works, and the count
  // stays as it was.
  EXPECT_EQ(GrowVerticsPath(&c.pi, 1000), 1);
  EXPECT_EQ(AddVertexY(&c.pi, 0, 0, 5, 0, FALSE), 1);
  EXPECT_EQ(c.pi.cVerts, 5999u);
}

// ---- Fixed point, curves and the sweep ---------------------------------------------------------

TEST(TrapSweep, FixedPoint) {
  // Products are computed wide, shifted and then held within +-2147483647, so the most negative
  // LONG never comes out. Here 2^30 * 2^20 >> 12 is 2^38 and is held at the limit. The shift cuts
  // toward zero: -7 >> 1 gives -3.
  struct Case {
    LONG a, b, shift, mul;
  } muls[] = {{1 << 30, 1 << 20, 12, 2147483647}, {-(1 << 30), 1 << 20, 12, -2147483647},
              {3 * FX, 2 * FX, 12, 6 * FX},       {-3 * FX, 2 * FX, 12, -6 * FX},
              {-2147483647 - 1, 1, 0, -2147483647}, {7, -1, 1, -3}};
  for (const Case& k : muls) EXPECT_EQ(psc_fixedmul(k.a, k.b, k.shift), k.mul) << k.a << "*" << k.b;
  // Quotients round halves away from zero (3/2 is 2, -3/2 is -2). Division by zero gives the limit
  // with the sign of the dividend, and a zero dividend counts as negative.
  struct Div {
    LONG a, b, shift, q;
  } divs[] = {{1, 0, 12, 2147483647}, {-1, 0, 12, -2147483647}, {0, 0, 12, -2147483647},
              {1, 2, 12, 2048},       {-3, 2, 0, -2},           {3, 2, 0, 2},
              {1 << 30, 1, 12, 2147483647}};
  for (const Div& k : divs) EXPECT_EQ(psc_fixeddiv(k.a, k.b, k.shift), k.q) << k.a << "/" << k.b;
}

TEST(TrapSweep, CurvesFlatten) {
  Ctx flat;
  // Control points on the chord: one edge.
  DSpline(&flat.pi, 0, 0, 10 * FX, 10 * FX, 20 * FX, 20 * FX, 30 * FX, 30 * FX, FALSE);
  ASSERT_EQ(flat.pi.cVerts, 1u);
  EXPECT_EQ(flat.pi.pVerts[0].yBottom, 30 * FX);
  Ctx bent;
  // With these control points y is 300t(1 - t) pixels, which peaks at 75 for t = 0.5. The curve
  // goes up to that height and returns to 0, so it has to give both downward and upward edges.
  DSpline(&bent.pi, 0, 0, 0, 100 * FX, 100 * FX, 100 * FX, 100 * FX, 0, FALSE);
  ASSERT_GT(bent.pi.cVerts, 4u);
  // The segments join up from the start to the end.
  const auto e = bent.Edges();
  LONG sum = 0;
  for (const VERTEX& v : e) sum += v.lFillWinding;
  EXPECT_EQ(sum, 0);  // as far down as back up
  for (const VERTEX& v : e) EXPECT_LE(v.yBottom, 75 * FX + FX);  // never beyond the curve's peak (75)
}

TEST(TrapSweep, SquareInsideThePageIsOneTrapezoid) {
  // The top side runs left to right and adds a sliver, which cuts the square into the bands 40960
  // to 40961 and 40961 to 163840. Both have their sides at 10 and 50, so a single trapezoid may
  // remain.
  const auto traps = Sweep(kPage, {{{10, 10}, {50, 10}, {50, 40}, {10, 40}}}, ADSPATH_WINDING);
  ASSERT_EQ(traps.size(), 1u);
  const TRAP& t = traps[0];
  EXPECT_EQ(t.xLeftTop, 10 * FX);
  EXPECT_EQ(t.xRightTop, 50 * FX);
  EXPECT_EQ(t.xLeftBottom, 10 * FX);
  EXPECT_EQ(t.xRightBottom, 50 * FX);
  EXPECT_EQ(t.yTop, 10 * FX);  // the one-unit band under the top sliver merged in
  EXPECT_EQ(t.yBottom, 40 * FX);
}

TEST(TrapSweep, BowTieSplitsAtTheCrossing) {
  const auto traps = Sweep(kPage, {{{0, 0}, {100, 100}, {100, 0}, {0, 100}}}, ADSPATH_ALTERNATE);
  ASSERT_FALSE(traps.empty());
  bool split = false;
  // The crossing (50, 50) is found within a pixel (the slopes are rounded).
  for (const TRAP& t : traps) split |= (t.yBottom >> 12) == 50 && (t.yTop >> 12) == 0;
  EXPECT_TRUE(split);
  EXPECT_TRUE(Covered(traps, 5, 50));
  EXPECT_TRUE(Covered(traps, 95, 50));
  EXPECT_FALSE(Covered(traps, 50, 10));
  EXPECT_FALSE(Covered(traps, 50, 90));
}

TEST(TrapSweep, FillRulesAndClip) {
  // The star's five lines go around its middle twice, and the doubled square has winding 2
  // throughout. Winding fills such areas, while alternate leaves them empty because 2 is even.
  const std::vector<std::vector<POINTL>> star = {{{50, 0}, {80, 100}, {0, 35}, {100, 35}, {20, 100}}};
  const std::vector<std::vector<POINTL>> twice = {{{10, 10}, {60, 10}, {60, 60}, {10, 60}},
                                                   {{10, 10}, {60, 10}, {60, 60}, {10, 60}}};
  struct Case {
    const char* name;
    std::vector<std::vector<POINTL>> clip, fill;
    DWORD rule;
    std::vector<POINTL> in, out;
  } cases[] = {
      {"star winding", kPage, star, ADSPATH_WINDING, {{50, 55}, {50, 10}, {10, 37}}, {{50, 98}, {5, 5}}},
      {"star alternate", kPage, star, ADSPATH_ALTERNATE, {{50, 10}, {10, 37}}, {{50, 55}, {50, 98}}},
      {"doubly wound winding", kPage, twice, ADSPATH_WINDING, {{30, 30}}, {{70, 30}}},
      {"doubly wound alternate", kPage, twice, ADSPATH_ALTERNATE, {}, {{30, 30}}},
      {"clipped", {{{20, 0}, {20, 1000}, {40, 1000}, {40, 0}}}, twice, ADSPATH_WINDING, {{25, 30}}, {{15, 30}, {45, 30}}},
      {"two clip rectangles", {{{0, 0}, {0, 20}, {100, 20}, {100, 0}}, {{0, 50}, {0, 70}, {100, 70}, {100, 50}}},
       twice, ADSPATH_WINDING, {{30, 15}, {30, 55}}, {{30, 30}, {30, 65}}},
  };
  for (const Case& k : cases) {
    BOOL ok = FALSE;
    const auto traps = Sweep(k.clip, k.fill, k.rule, &ok);
    // A case without inside points expects no trapezoids at all, and then the sweep must return
    // FALSE. For PATHINFO_BuildTraps an empty result and an error look the same.
    EXPECT_EQ(ok, !k.in.empty()) << k.name;
    for (const POINTL& p : k.in) EXPECT_TRUE(Covered(traps, p.x, p.y)) << k.name << " " << p.x << "," << p.y;
    for (const POINTL& p : k.out) EXPECT_FALSE(Covered(traps, p.x, p.y)) << k.name << " " << p.x << "," << p.y;
  }
}

TEST(TrapSweep, MergingKeepsOnlyMatchingSides) {
  // The last two values of each row are bottom and then top. Rows one and two touch at 20 with
  // equal sides and become 0 to 30. The third touches at 30 but its right side is at 12, so it
  // stays separate and moves up to index 1, as the array is compacted in place.
  TRAP t[3] = {{0, 10, 0, 10, 0, 0, 20, 0}, {0, 10, 0, 10, 0, 0, 30, 20}, {0, 12, 0, 12, 0, 0, 40, 30}};
  EXPECT_EQ(psc_collapsetraps(t, 3), 2u);
  EXPECT_EQ(t[0].yBottom, 30);
  EXPECT_EQ(t[1].yTop, 30);
  EXPECT_EQ(psc_collapsetraps(nullptr, 3), 0u);
}

TEST(TrapSweep, NoEdgesNoTrapezoids) {
  Ctx c;
  EXPECT_FALSE(PATHINFO_BuildTraps(&c.pi, 2));
  EXPECT_FALSE(PATHINFO_BuildTraps(nullptr, 2));
}

// ---- Trapezoid output ------------------------------------------------------------------------

TEST(TrapOutput, Corners) {
  // 20.12 corners become whole pixels, with the bottom left first. The output needs room for all
  // four points; a capacity of 3 is refused instead of being partly filled.
  const TRAP t = {10 * FX, 30 * FX, 5 * FX, 35 * FX, 0, 0, 40 * FX, 20 * FX};
  POINTL p[4];
  ASSERT_TRUE(PATHINFO_Trap2SubPath(&t, p, 4));
  EXPECT_EQ(p[0].x, 5);
  EXPECT_EQ(p[0].y, 40);
  EXPECT_EQ(p[1].x, 10);
  EXPECT_EQ(p[2].x, 30);
  EXPECT_EQ(p[3].x, 35);
  EXPECT_FALSE(PATHINFO_Trap2SubPath(&t, p, 3));
  EXPECT_FALSE(PATHINFO_Trap2SubPath(nullptr, p, 4));
  // Top and bottom both at 0 mark a trapezoid that is left out, whatever its x values are.
  const TRAP zero = {1, 2, 3, 4, 0, 0, 0, 0};
  EXPECT_FALSE(PATHINFO_Trap2SubPath(&zero, p, 4));
}

// ---- The engine on the sample model ----------------------------------------------------------

class PathEngine : public GfxTest {
 protected:
  // The features are set in the device mode before the device is enabled, since the engine's hooks
  // are already in place when Enable returns.
  PDEV* EnableTraps(BYTE nup = 1) {
    return Enable([nup](ENVDEVMODE& dm) {
      dm.priv.dwFeatures |= ENVF_DRIVER_FILLS_TRAPS;
      dm.priv.bNup = nup;
      if (nup > 1) dm.priv.dwFeatures |= ENVF_DRIVER_SCALES_NUP;
    });
  }
  // Inside the fixture this name hides the Ctx struct above.
  PATHINFO* Ctx() { return PATHINFO_FromPdev(pdev_); }
  // Starts a document and a page; the bytes drawn until Drawn() are
  // what Drawn() gives.
  void Begin() {
    // The flush after the page start pushes buffered setup bytes into the job output before the
    // mark is taken; otherwise they would turn up in the first Drawn().
    ASSERT_TRUE(DrvStartDoc(surface_, nullptr, 1));
    ASSERT_TRUE(DrvStartPage(surface_));
    DevWrite(pdev_, "", DEVWRITE_FLUSH);
    mark_ = JobOutput().size();
  }
  // Each call moves the mark, so a caller gets the bytes since the last call and must store them
  // if it needs to check them more than once.
  std::string Drawn() {
    DevWrite(pdev_, "", DEVWRITE_FLUSH);
    std::string all = JobOutput();
    std::string s = all.substr(mark_);
    mark_ = all.size();
    return s;
  }
  // The trapezoid polygon at the end of the bytes of a fill.
  static bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  }
  BOOL Rect(RECTL r, BRUSHOBJ* brush, CLIPOBJ* clip = nullptr, ULONG rop = 0xF0F0) {
    return DrvBitBlt(surface_, nullptr, nullptr, clip, nullptr, &r, nullptr, nullptr, brush, nullptr, rop);
  }
  // Takes whole pixels and multiplies by 16 for the 28.4 path. The name hides the text builder
  // inside the fixture, so expected bytes are written with ::Polygon. The caller deletes the path.
  PATHOBJ* Polygon(const std::vector<POINTL>& pts) {
    PATHOBJ* po = EngCreatePath();
    PlatPathMoveTo(po, {pts[0].x * 16, pts[0].y * 16});
    std::vector<POINTFIX> rest;
    for (size_t i = 1; i < pts.size(); ++i) rest.push_back({pts[i].x * 16, pts[i].y * 16});
    PlatPathLineTo(po, ULONG(rest.size()), rest.data());
    PlatPathCloseFigure(po);
    return po;
  }
  // Copies the trapezoids the engine still holds from the last fill, so it has to be called before
  // the next one.
  std::vector<TRAP> Traps() {
    PATHINFO* pi = Ctx();
    return std::vector<TRAP>(pi->pTraps, pi->pTraps + pi->cTraps);
  }
  size_t mark_ = 0;
};

TEST_F(PathEngine, HooksAndPageRectangle) {
  DRVENGINE rec{};
  EXPECT_FALSE(PATHINFO_InitEng(nullptr));
  ASSERT_TRUE(PATHINFO_InitEng(&rec));
  EXPECT_EQ(rec.pfnDevEnable, &PATHINFO_DevEnable);
  EXPECT_EQ(rec.pfnDocEndJob, nullptr);
  EXPECT_EQ(rec.pfnDocFlushPage, &PATHINFO_DocFlushPage);

  ASSERT_NE(EnableTraps(), nullptr);
  EXPECT_EQ(pdev_->pOutFunc->pfnPatCopy, &PATHINFO_FillRect32);
  EXPECT_EQ(pdev_->pOutFunc->pfnFillPath, &PATHINFO_FillPath32);
  PATHINFO* pi = Ctx();
  ASSERT_NE(pi, nullptr);
  EXPECT_EQ(pi->pfnTrapOutput, &PCL5_OutputTraps);
  EXPECT_EQ(pi->cTrapCapacity, 3000u);
  // 600 x 1200 dpi on a 6120 x 7920 page: 5100 x 13200 pixels.
  pdev_->paperFormat.cxPaper = 6120;
  pdev_->paperFormat.cyPaper = 7920;
  // Paper sizes are in 1/720 inch. With different resolutions the axes scale apart: 6120 * 600 /
  // 720 = 5100 and 7920 * 1200 / 720 = 13200. Using the x resolution for both would give a height
  // of 6600.
  pdev_->pDevmode->dm.dmYResolution = 1200;
  ASSERT_TRUE(PATHINFO_SetDefaultClipping(pdev_));
  const auto* page = static_cast<const ADSPATH*>(pi->pPageState->pvData);
  // 32 bytes skip the 20-byte head and the 12-byte subpath head. The corners follow as top left,
  // bottom left, bottom right, so indexes 4 and 5 hold the page's width and height.
  const LONG* pts = reinterpret_cast<const LONG*>(reinterpret_cast<const BYTE*>(page) + 32);
  EXPECT_EQ(pts[4], 5100);
  EXPECT_EQ(pts[5], 13200);
  EXPECT_EQ(pi->cPageVerts, 4u);
  EXPECT_FALSE(PATHINFO_DevReset(pdev_, nullptr, nullptr, nullptr));
  EXPECT_FALSE(PATHINFO_DocStartJob(nullptr, nullptr));
}

TEST_F(PathEngine, TrapezoidBytes) {
  ASSERT_NE(EnableTraps(), nullptr);
  Begin();
  PATHINFO* pi = Ctx();
  // The device is set to HP-GL/2 already, so no switch of mode comes before the polygon and the
  // bytes can be compared exactly.
  pdev_->bOutputMode = OUTPUTMODE_HPGL;
  pi->pTraps = static_cast<TRAP*>(DrvAlloc(3 * sizeof(TRAP)));
  pi->pTraps[0] = {10 * FX, 30 * FX, 5 * FX, 35 * FX, 0, 0, 40 * FX, 20 * FX};
  pi->cTraps = 1;
  ASSERT_TRUE(PCL5_OutputTraps(pdev_, 2));
  // 5 is sent as 0xC9 and 40 as 'O' 0xC0, the absolute bottom left corner. The moves (5, -20),
  // (20, 0) and (5, 20) then go around the other three corners.
  EXPECT_EQ(Drawn(), "FT90PE<=\xC9O\xC0;PMPE\xC9\xE8\xE7\xBF\xC9\xE7;PM2FPFT91");
  // A skipped trapezoid (top and bottom at 0) and a second one.
  pi->pTraps[1] = {1, 2, 3, 4, 0, 0, 0, 0};
  pi->pTraps[2] = {0, 10 * FX, 0, 10 * FX, 0, 0, 50 * FX, 40 * FX};
  pi->cTraps = 3;
  ASSERT_TRUE(PCL5_OutputTraps(pdev_, 2));
  // The second polygon starts relative to the last one written, not to the skipped one: from (5,
  // 40) to (0, 50) is a move of (-5, 10).
  EXPECT_EQ(Drawn(), ::Polygon({Quad{{{5, 40}, {10, 20}, {30, 20}, {35, 40}}}, RectQuad(0, 40, 10, 50)}));
  // Nothing to draw writes no polygon.
  pi->cTraps = 0;
  ASSERT_TRUE(PCL5_OutputTraps(pdev_, 2));
  EXPECT_EQ(Drawn(), "");
  EXPECT_FALSE(PCL5_OutputTraps(nullptr, 2));
}

TEST_F(PathEngine, BrushRectanglesThroughBitBlt) {
  ASSERT_NE(EnableTraps(), nullptr);
  Begin();
  const std::string rect = ::Polygon({RectQuad(100, 200, 300, 250)});
  BRUSHOBJ solid{0x000000, nullptr, 0};
  ASSERT_TRUE(Rect({100, 200, 300, 250}, &solid));
  std::string s = Drawn();
  // Transparency, HP-GL/2, the pattern-copy operation, then the polygon.
  EXPECT_EQ(s.rfind("\x1B*v1N\x1B*v1O\x1B%0BMC1,240", 0), 0u) << s;
  EXPECT_TRUE(EndsWith(s, rect)) << s;
  // The same fill again is drawn again.
  ASSERT_TRUE(Rect({100, 200, 300, 250}, &solid));
  EXPECT_TRUE(EndsWith(Drawn(), rect));
  // Hatched and pattern brushes: the same polygon after their pattern setup.
  HBITMAP hp = EngCreateBitmap({8, 8}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* pat = EngLockSurface(reinterpret_cast<HSURF>(hp));
  std::memset(pat->pvBits, 0xAA, pat->cjBits);
  ULONG colours[2] = {0x000000, 0xFFFFFF};
  XLATEOBJ xlate{0, XO_TABLE, 0, 0, 2, colours};
  // GDI's hatch styles are numbered 0 to 5, so 3 names a hatch and 6 does not.
  for (ULONG hatch : {3u, 6u}) {
    BRUSHOBJ* brush = EngCreateBrush(BRUSH_NOT_SOLID, surface_, pat, nullptr, &xlate, hatch);
    ASSERT_NE(brush, nullptr);
    ASSERT_TRUE(Rect({100, 200, 300, 250}, brush)) << hatch;
    s = Drawn();
    EXPECT_TRUE(EndsWith(s, rect)) << hatch;
    EngDeleteBrush(brush);
  }
  EngUnlockSurface(pat);
  EngDeleteSurface(reinterpret_cast<HSURF>(hp));
  // A rectangle without area draws nothing and is no failure.
  ASSERT_TRUE(Rect({100, 200, 100, 250}, &solid));
  EXPECT_EQ(Drawn().find("FT90"), std::string::npos);
  // After a write error the fill reports failure.
  pdev_->dwDocFlags |= PDEVDOC_WRITEERROR;
  EXPECT_FALSE(Rect({100, 200, 300, 250}, &solid));
  // Cleared again so that the simulated error does not reach DrvEndDoc.
  pdev_->dwDocFlags &= ~PDEVDOC_WRITEERROR;
  DrvEndDoc(surface_, 0);
}

TEST_F(PathEngine, Clipping) {
  ASSERT_NE(EnableTraps(), nullptr);
  Begin();
  BRUSHOBJ solid{0x000000, nullptr, 0};
  CLIPOBJ trivial{};
  trivial.iDComplexity = DC_TRIVIAL;
  trivial.rclBounds = {0, 0, 5100, 6600};
  ASSERT_TRUE(Rect({100, 200, 300, 250}, &solid, &trivial));
  EXPECT_TRUE(EndsWith(Drawn(), ::Polygon({RectQuad(100, 200, 300, 250)})));

  CLIPOBJ rect{};
  rect.iDComplexity = DC_RECT;
  rect.rclBounds = {150, 0, 250, 6600};
  ASSERT_TRUE(Rect({100, 200, 300, 250}, &solid, &rect));
  EXPECT_TRUE(EndsWith(Drawn(), ::Polygon({RectQuad(150, 200, 250, 250)})));

  const RECTL parts[2] = {{0, 0, 5100, 220}, {0, 240, 5100, 6600}};
  CLIPOBJ complex{};
  complex.iDComplexity = DC_COMPLEX;
  complex.rclBounds = {0, 0, 5100, 6600};
  complex.prclHost = parts;
  complex.cRectsHost = 2;
  ASSERT_TRUE(Rect({100, 200, 300, 250}, &solid, &complex));
  const std::string s = Drawn();
  // The gap from 220 to 240 splits the rectangle into two trapezoids, sent as two subpolygons of
  // one polygon with the upper one first.
  EXPECT_TRUE(EndsWith(s, ::Polygon({RectQuad(100, 200, 300, 220), RectQuad(100, 240, 300, 250)}))) << s;
  // Two fills with the same clip keep its edges.
  const VERTEX* kept = Ctx()->pClipVerts;
  ASSERT_TRUE(Rect({100, 230, 300, 260}, &solid, &complex));
  EXPECT_EQ(Ctx()->pClipVerts, kept);
  EXPECT_TRUE(EndsWith(Drawn(), ::Polygon({RectQuad(100, 240, 300, 260)})));

  // Fully clipped away, and a clip region with nothing in it: nothing drawn.
  CLIPOBJ away{};
  away.iDComplexity = DC_RECT;
  away.rclBounds = {1000, 1000, 1100, 1100};
  // The sweep returns FALSE when nothing is left, but the fill must still report success: having
  // nothing to draw is not a failure.
  ASSERT_TRUE(Rect({100, 200, 300, 250}, &solid, &away));
  EXPECT_EQ(Drawn().find("FT90"), std::string::npos);
  CLIPOBJ empty{};
  empty.iDComplexity = DC_RECT;
  empty.rclBounds = {10, 10, 10, 10};
  ASSERT_TRUE(Rect({100, 200, 300, 250}, &solid, &empty));
  EXPECT_EQ(Drawn().find("FT90"), std::string::npos);
  DrvEndDoc(surface_, 0);
}

TEST_F(PathEngine, PathFills) {
  ASSERT_NE(EnableTraps(), nullptr);
  Begin();
  BRUSHOBJ solid{0x000000, nullptr, 0};
  // A right triangle: the slanted band and the one-unit band of its bottom.
  const std::string triangle =
      ::Polygon({Quad{{{100, 200}, {100, 100}, {100, 100}, {200, 200}}}, RectQuad(100, 200, 200, 200)});
  for (FLONG mode : {FP_ALTERNATEMODE, FP_WINDINGMODE}) {
    PATHOBJ* po = Polygon({{100, 100}, {100, 200}, {200, 200}});
    // 0x0D0D is the copy-pen mix for both foreground and background.
    ASSERT_TRUE(DrvFillPath(surface_, po, nullptr, &solid, nullptr, 0x0D0D, mode));
    const std::string s = Drawn();
    EXPECT_TRUE(EndsWith(s, triangle)) << mode << ": " << s;
    EngDeletePath(po);
  }
  // A self-intersecting star: the centre is filled only with winding.
  for (FLONG mode : {FP_ALTERNATEMODE, FP_WINDINGMODE}) {
    PATHOBJ* po = Polygon({{500, 0}, {800, 1000}, {0, 350}, {1000, 350}, {200, 1000}});
    ASSERT_TRUE(DrvFillPath(surface_, po, nullptr, &solid, nullptr, 0x0D0D, mode));
    EXPECT_NE(Drawn().find("FT90"), std::string::npos);
    const auto traps = Traps();
    EXPECT_TRUE(Covered(traps, 500, 100));
    // The centre has winding 2 and the tip at (500, 100) winding 1, so the centre alone tells the
    // two modes apart.
    EXPECT_EQ(Covered(traps, 500, 550), mode == FP_WINDINGMODE) << mode;
    EngDeletePath(po);
  }
  // A closed curve (a circle of radius 100 around (300, 300) from four
  // Beziers): flattened, its centre and rim filled, the box corners not.
  {
    PATHOBJ* po = EngCreatePath();
    const LONG k = 55;  // control distance, 0.55 of the radius
    auto fx = [](LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; };
    PlatPathMoveTo(po, fx(400, 300));
    const POINTFIX arcs[12] = {fx(400, 300 + k), fx(300 + k, 400), fx(300, 400), fx(300 - k, 400), fx(200, 300 + k),
                               fx(200, 300),     fx(200, 300 - k), fx(300 - k, 200), fx(300, 200), fx(300 + k, 200),
                               fx(400, 300 - k), fx(400, 300)};
    ASSERT_TRUE(PlatPathBezierTo(po, 12, arcs));
    PlatPathCloseFigure(po);
    ASSERT_TRUE(DrvFillPath(surface_, po, nullptr, &solid, nullptr, 0x0D0D, FP_ALTERNATEMODE));
    EXPECT_NE(Drawn().find("FT90"), std::string::npos);
    const auto traps = Traps();
    // A diamond through the four end points would need just two trapezoids, one above and one
    // below its middle, so a larger count shows that the arcs were really subdivided.
    EXPECT_GT(traps.size(), 4u);
    EXPECT_TRUE(Covered(traps, 300, 300));
    EXPECT_TRUE(Covered(traps, 395, 300));
    EXPECT_TRUE(Covered(traps, 300, 205));
    // The centre of pixel (210, 210) is 89.5 * 1.414, about 127 pixels, from the middle and so
    // outside the radius of 100.
    EXPECT_FALSE(Covered(traps, 210, 210));
    EXPECT_FALSE(Covered(traps, 390, 390));
    EngDeletePath(po);
  }
  // A path of one point draws nothing (and not the previous path either).
  PATHOBJ* dot = EngCreatePath();
  PlatPathMoveTo(dot, {160, 160});
  ASSERT_TRUE(DrvFillPath(surface_, dot, nullptr, &solid, nullptr, 0x0D0D, FP_WINDINGMODE));
  EXPECT_EQ(Drawn().find("FT90"), std::string::npos);
  EngDeletePath(dot);
  // Coordinates far off the page are clipped to it, not wrapped around.
  PATHOBJ* huge = Polygon({{-2000000, 100}, {2000000, 100}, {2000000, 200}, {-2000000, 200}});
  ASSERT_TRUE(DrvFillPath(surface_, huge, nullptr, &solid, nullptr, 0x0D0D, FP_WINDINGMODE));
  EXPECT_TRUE(EndsWith(Drawn(), ::Polygon({RectQuad(0, 100, 5100, 200)})));
  EngDeletePath(huge);
  DrvEndDoc(surface_, 0);
}

TEST_F(PathEngine, FillsOfMoreEdgesThanAListHoldsGoToTheHpglPathWriters) {
  ASSERT_NE(EnableTraps(), nullptr);
  Begin();
  BRUSHOBJ solid{0x000000, nullptr, 0};
  // A brush rectangle under a clip of 1500 separate strips (6000 edges):
  // one window and fill per strip, written for the printer to fill.
  std::vector<RECTL> strips;
  // Each strip is one pixel high with a pixel of gap below, so none can be joined. At four edges
  // each they need 6000, one more than the 5999 a list can reach.
  for (LONG i = 0; i < 1500; ++i) strips.push_back({0, 2 * i, 5100, 2 * i + 1});
  CLIPOBJ clip{};
  clip.iDComplexity = DC_COMPLEX;
  clip.rclBounds = {0, 0, 5100, 3000};
  clip.prclHost = strips.data();
  clip.cRectsHost = ULONG(strips.size());
  ASSERT_TRUE(Rect({100, 0, 300, 3000}, &solid, &clip));
  std::string s = Drawn();
  size_t fills = 0;
  // The search text cannot match trapezoid output, where FP is followed by FT91.
  for (size_t at = s.find("FP1"); at != std::string::npos; at = s.find("FP1", at + 1)) ++fills;
  EXPECT_EQ(fills, strips.size());
  EXPECT_EQ(s.find("FT90"), std::string::npos);
  EXPECT_LT(s.find("PMPE"), s.find("FP1")) << "the rectangle, once, before the windows";

  // The same number of rectangles meeting as a 50 x 30 grid: one rectangle
  // for the engine, filled by trapezoids.
  std::vector<RECTL> grid;
  // Unjoined, these 1500 tiles would also need 6000 edges. Joined they are one rectangle from (0,
  // 0) to (500, 300) with four edges, which cuts the brush rectangle at x 500.
  for (LONG row = 0; row < 30; ++row)
    for (LONG col = 0; col < 50; ++col) grid.push_back({10 * col, 10 * row, 10 * col + 10, 10 * row + 10});
  CLIPOBJ tiles{};
  tiles.iDComplexity = DC_COMPLEX;
  tiles.rclBounds = {0, 0, 500, 300};
  tiles.prclHost = grid.data();
  tiles.cRectsHost = ULONG(grid.size());
  ASSERT_TRUE(Rect({100, 200, 900, 250}, &solid, &tiles));
  s = Drawn();
  EXPECT_TRUE(EndsWith(s, ::Polygon({RectQuad(100, 200, 500, 250)}))) << s;

  // A polygon of 6100 points: the path itself as an HP-GL/2 polygon.
  std::vector<POINTL> teeth;
  // Two points share each x, at y 200 and then 300, so every side of the teeth is vertical or
  // slanted and gives one edge. The 6097 sides between these points alone exceed the limit of
  // 5999.
  for (LONG i = 0; i < 6098; ++i) teeth.push_back({100 + i / 2, i % 2 ? 300 : 200});
  teeth.push_back({3200, 400});
  teeth.push_back({100, 400});
  PATHOBJ* po = Polygon(teeth);
  ASSERT_TRUE(DrvFillPath(surface_, po, nullptr, &solid, nullptr, 0x0D0D, FP_WINDINGMODE));
  s = Drawn();
  EXPECT_EQ(s.find("FT90"), std::string::npos);
  // Ending in FP1 rather than FPFT91 shows that the path was left to the printer to fill, with the
  // winding rule the caller asked for.
  EXPECT_TRUE(EndsWith(s, "PM2FP1")) << s.substr(s.size() > 40 ? s.size() - 40 : 0);
  EngDeletePath(po);
  DrvEndDoc(surface_, 0);
}

TEST_F(PathEngine, NupCellPlacement) {
  ASSERT_NE(EnableTraps(4), nullptr);
  Begin();
  // The second cell of a 4-up sheet: half size, moved right by half a page.
  pdev_->layout.bRotated = 0;
  pdev_->layout.subPage.xScale = 50;
  pdev_->layout.subPage.yScale = 50;
  pdev_->layout.lDivisor = 100;
  pdev_->layout.xTranslate = 2550;
  pdev_->layout.yTranslate = 0;
  BRUSHOBJ solid{0x000000, nullptr, 0};
  ASSERT_TRUE(Rect({100, 200, 300, 250}, &solid));
  const std::string s = Drawn();
  // Scale 50 over the divisor 100 halves each coordinate before the move is added: x 100 becomes
  // 50 + 2550 = 2600 and 300 becomes 2700, while y 200 and 250 become 100 and 125.
  EXPECT_TRUE(EndsWith(s, ::Polygon({RectQuad(2600, 100, 2700, 125)}))) << s;
  DrvEndDoc(surface_, 0);
}
