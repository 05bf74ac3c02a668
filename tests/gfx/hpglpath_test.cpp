// HP-GL/2 path output: brush rectangles, path fills and strokes, clip
// windows and line attributes, on the sample printer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx_fixture.h"
#include "vector/hpglpath.h"
#include "render/outfunc.h"

namespace {

// Base-64 digits of one HP-GL/2 number (the last digit terminates).
std::string B64(LONG n) {
  // The sign travels in the lowest bit, so 10 becomes 20 and -10 becomes 21. The magnitude has to
  // be doubled first to free that bit.
  DWORD v = n >= 0 ? static_cast<DWORD>(n) * 2 : static_cast<DWORD>(-n) * 2 + 1;
  std::string s;
  // Digits go out lowest first. Leading digits take characters 63 to 126 and the last one 191 to
  // 254, so the ranges never meet and numbers can follow each other without separators. For 100, v
  // is 200: the first digit is 200 % 64 = 8, character 71, and the last is 3, character 194.
  while (v >= 64) {
    s += static_cast<char>(v % 64 + 63);
    v /= 64;
  }
  s += static_cast<char>(v + 191);
  return s;
}
std::string B64(LONG x, LONG y) { return B64(x) + B64(y); }

// Path coordinates are 28.4 fixed point, so a whole pixel is 16 units: pixel 10 is stored as 160.
POINTFIX Fx(LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; }

// Owns one engine path from construction to the end of the scope. The builders return the object
// so that figures can be chained. Pass it by reference, because a copy would hold the same pointer
// and delete the path a second time.
struct Path {
  PATHOBJ* po = EngCreatePath();
  ~Path() { EngDeletePath(po); }
  Path& Move(LONG x, LONG y) {
    EXPECT_TRUE(PlatPathMoveTo(po, Fx(x, y)));
    return *this;
  }
  Path& Lines(std::vector<POINTFIX> pts) {
    EXPECT_TRUE(PlatPathLineTo(po, static_cast<ULONG>(pts.size()), pts.data()));
    return *this;
  }
  // Points are taken in threes, two control points and an end point; each curve starts where the
  // previous segment ended.
  Path& Curves(std::vector<POINTFIX> pts) {
    EXPECT_TRUE(PlatPathBezierTo(po, static_cast<ULONG>(pts.size()), pts.data()));
    return *this;
  }
  Path& Close() {
    EXPECT_TRUE(PlatPathCloseFigure(po));
    return *this;
  }
};

// Keeps a clip object together with the rectangles it points to. The clip object borrows the
// vector's storage, so the Clip must outlive the drawing call and its rectangles must not be
// resized or copied elsewhere in between.
struct Clip {
  std::vector<RECTL> rects;
  CLIPOBJ co{};
  Clip(BYTE complexity, RECTL bounds, std::vector<RECTL> r = {}) : rects(std::move(r)) {
    co.iDComplexity = complexity;
    co.rclBounds = bounds;
    // An empty list is passed as a null pointer with a count of 0, which is how the tests describe
    // a complex region that covers nothing.
    co.prclHost = rects.empty() ? nullptr : rects.data();
    co.cRectsHost = static_cast<ULONG>(rects.size());
  }
};

class HpglPath : public GfxTest {
 protected:
  void SetUp() override { GfxTest::SetUp(); }
  // Ends the page before the document, and both before the base fixture takes over. A test whose
  // device was never enabled has nothing to end.
  void TearDown() override {
    if (pdev_) {
      DrvSendPage(surface_);
      DrvEndDoc(surface_, 0);
    }
    GfxTest::TearDown();
  }
  // Takes a device from enabling to an open page; the change edits the device mode before the
  // device is created from it. The closing flush moves the bytes of job and page setup out of the
  // buffer, ahead of what a test measures.
  template <class Change>
  void Open(Change change) {
    ASSERT_NE(Enable(change), nullptr);
    ASSERT_TRUE(DrvStartDoc(surface_, nullptr, 1));
    ASSERT_TRUE(DrvStartPage(surface_));
    Flush();
  }
  void Open() {
    Open([](ENVDEVMODE&) {});
  }
  void OpenColour() {
    Open([](ENVDEVMODE& dm) { dm.priv.wEmulation = EMU_PCL5E | EMU_COLOR; });
  }
  void Flush() { ASSERT_TRUE(DevWrite(pdev_, "", DEVWRITE_FLUSH)); }
  // The printer bytes that one action writes.
  template <class Action>
  std::string Bytes(Action action) {
    // Bytes still buffered from earlier calls have to leave before the mark is taken, or they
    // would be counted as output of this action.
    Flush();
    const size_t before = JobOutput().size();
    action();
    // Without this second flush the action's own bytes could still sit in the buffer and the
    // result would come back too short.
    Flush();
    return JobOutput().substr(before);
  }
  // Brings the printer into HP-GL/2 with the state a solid black fill leaves,
  // so that the cases below see only their own commands.
  void Prime() {
    BRUSHOBJ black{0, nullptr, 0};
    RECTL r{0, 0, 1, 1};
    // 0xF0F0 is the pattern copy operation in both halves, so the brush alone decides the pixels
    // and no source surface is needed.
    DrvBitBlt(surface_, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &black, nullptr, 0xF0F0);
    // A cosmetic line one unit wide, with the zero values for cap and join, is what most later
    // cases stroke with. Setting it here means that they write no attribute commands of their own.
    LINEATTRS solid{};
    solid.elWidth.l = 1;
    SetHPGLLineAttrs(pdev_, &solid, nullptr);
    Flush();
  }
  BOOL PatCopy(CLIPOBJ* clip, RECTL r, BRUSHOBJ* brush) {
    return DrvBitBlt(surface_, nullptr, nullptr, clip, nullptr, &r, nullptr, nullptr, brush, nullptr, 0xF0F0);
  }
};

// Tests copy this constant into a local brush, because the drawing calls take a pointer to a brush
// that is not const.
const BRUSHOBJ kBlack{0, nullptr, 0};
constexpr ULONG kCopyPen = 0x0D0D;  // R2_COPYPEN in both halves

// A gray fill on a monochrome device downloads its gray pattern once a page:
// between pages the job stream draws (the watermark) with a pattern of its
// own, so the first gray fill of a page sends its pattern again.
TEST_F(HpglPath, EveryPageSendsItsGrayPatternAgain) {
  Open([](ENVDEVMODE& dm) { dm.priv.ccAll.bLightness = 100; });
  BRUSHOBJ gray{0x808080, nullptr, 0};
  // The lower-case g ends a parameter but not the escape sequence, so this matches just the start
  // of the longer command that defines pattern number 2.
  const std::string download = "\x1b*c2g";
  for (int page = 0; page < 2; ++page) {
    SCOPED_TRACE(page);
    // Page 0 was already started by Open, so only the second pass ends a page and starts another.
    if (page) {
      ASSERT_TRUE(DrvSendPage(surface_));
      ASSERT_TRUE(DrvStartPage(surface_));
    }
    EXPECT_NE(Bytes([&] { PatCopy(nullptr, {10, 10, 50, 50}, &gray); }).find(download), std::string::npos);
    // The second fill on the same page has another rectangle but the same gray, so it must find
    // the pattern already in the printer and send none.
    EXPECT_EQ(Bytes([&] { PatCopy(nullptr, {60, 10, 90, 50}, &gray); }).find(download), std::string::npos);
  }
}

TEST_F(HpglPath, FirstRectangleSetsUpFillAndLanguage) {
  Open();
  BRUSHOBJ black = kBlack;
  // The first fill has to set everything up: both transparency modes in PCL, the switch to
  // HP-GL/2, the raster operation (240 is 0xF0, pattern copy), pen 1, solid fill and no screening.
  // The rectangle follows as a move to its corner and a relative size: 110 - 10 = 100 wide and 70
  // - 20 = 50 high.
  EXPECT_EQ(Bytes([&] { EXPECT_TRUE(PatCopy(nullptr, RECTL{10, 20, 110, 70}, &black)); }),
            "\x1b*v1N\x1b*v1O\x1b%0BMC1,240SP1FTSV" "PE<=" + B64(10, 20) + ";RR100,50");
  EXPECT_NE(pdev_->bDocState & DOCSTATE_CONTENT, 0);
}

TEST_F(HpglPath, RectangleUnderSimpleClips) {
  Open();
  Prime();
  BRUSHOBJ black = kBlack;
  const std::string rect = "PE<=" + B64(10, 20) + ";RR100,50";
  // IW takes left, bottom, right, top, so this clip appears as IW50,60,60,50 although the
  // structure lists its top before its right.
  Clip small(DC_RECT, RECTL{50, 50, 60, 60});
  Clip wide(DC_RECT, RECTL{0, 0, 200, 200});
  Clip exact(DC_RECT, RECTL{10, 20, 110, 70});
  // The bounds of a trivial clip are not looked at. Taken literally, this empty rectangle would
  // cut everything away, yet the case expects no window.
  Clip trivial(DC_TRIVIAL, RECTL{0, 0, 0, 0});
  struct Case {
    const char* what;
    CLIPOBJ* clip;
    std::string bytes;
  } cases[] = {
      {"no clip, no window", nullptr, rect},
      {"clip cuts the rectangle", &small.co, "IW50,60,60,50" + rect},
      {"containing clip ends the window", &wide.co, "IW;" + rect},
      {"containing clip, no window left", &wide.co, rect},
      {"cutting clip again", &small.co, "IW50,60,60,50" + rect},
      {"equal bounds count as containing", &exact.co, "IW;" + rect},
      {"cutting clip again", &small.co, "IW50,60,60,50" + rect},
      {"trivial clip ends the window", &trivial.co, "IW;" + rect},
  };
  // The cases depend on their order, since each starts with the window the previous one left.
  // "IW;" is expected just where a window is still set, so the same containing clip writes it the
  // first time and nothing the second time.
  for (const Case& c : cases) {
    EXPECT_EQ(Bytes([&] { EXPECT_TRUE(PatCopy(c.clip, RECTL{10, 20, 110, 70}, &black)); }), c.bytes) << c.what;
    // The cutting clip's window is the one expected text that starts with "IW5"; "IW;" does not
    // match. The state bit must therefore be set exactly after the cutting clips.
    EXPECT_EQ((pdev_->dwStateBits & PDLSB_INPUTWINDOW) != 0, c.bytes.rfind("IW5", 0) == 0) << c.what;
  }
}

TEST_F(HpglPath, RectangleUnderComplexClipIsAPolygonFilledPerRectangle) {
  Open();
  Prime();
  BRUSHOBJ black = kBlack;
  // Only the first of these overlaps the rectangle (10,20)-(110,70). The other two still get a
  // window and a fill, which shows that clip rectangles are not tested against the shape.
  Clip three(DC_COMPLEX, RECTL{0, 0, 300, 300}, {{0, 0, 60, 50}, {90, 90, 130, 140}, {0, 200, 10, 210}});
  // Under a complex clip the rectangle is stored in the polygon buffer: from (10,20) down 50,
  // right 100 and up 50, with PM2 closing the last side. The buffer survives a fill, so each clip
  // rectangle costs just a window and FP1.
  EXPECT_EQ(Bytes([&] { EXPECT_TRUE(PatCopy(&three.co, RECTL{10, 20, 110, 70}, &black)); }),
            "PE<=" + B64(10, 20) + ";PMPE" + B64(0, 50) + B64(100, 0) + B64(0, -50) + ";PM2" +
                "IW0,50,60,0FP1IW90,140,130,90FP1IW0,210,10,200FP1");
  // An empty complex region draws nothing after the polygon.
  Clip none(DC_COMPLEX, RECTL{0, 0, 0, 0});
  EXPECT_EQ(Bytes([&] { EXPECT_TRUE(PatCopy(&none.co, RECTL{10, 20, 110, 70}, &black)); }),
            "PE<=" + B64(10, 20) + ";PMPE" + B64(0, 50) + B64(100, 0) + B64(0, -50) + ";PM2");
}

TEST_F(HpglPath, NupGivesDegenerateRectanglesOnePixel) {
  Open();
  Prime();
  // The sub-page count is changed on the live device and put back at the end, because teardown
  // still sends the page through the same device.
  const LONG saved = pdev_->layout.nSubPages;
  struct Case {
    // With -1 a zero extent is left alone; with 0 a zero width or height is raised to 1. The line
    // (5,5)-(5,9) therefore gives RR0,4 in the first case and RR1,4 in the second, while an extent
    // that is not zero, such as the 3 in RR3,1, is kept.
    LONG subPages;
    POINTL tl, br;
    // Nonzero selects the polygon form instead of RR. The correction of empty extents applies
    // there too: the width of 0 appears as a step of 1 to the right and the height stays 4.
    LONG complex;
    std::string bytes;
  } cases[] = {
      {-1, {5, 5}, {5, 9}, 0, "RR0,4"},
      {0, {5, 5}, {5, 9}, 0, "RR1,4"},
      {0, {5, 5}, {5, 5}, 0, "RR1,1"},
      {0, {5, 5}, {8, 5}, 0, "RR3,1"},
      {0, {5, 5}, {5, 9}, 1, "PMPE" + B64(0, 4) + B64(1, 0) + B64(0, -4) + ";PM2"},
  };
  for (const Case& c : cases) {
    pdev_->layout.nSubPages = c.subPages;
    // The shape is drawn from the current pen position, so the expected bytes contain no move to
    // the corner.
    EXPECT_EQ(Bytes([&] { HPGLDrawRect(pdev_, &c.tl, &c.br, c.complex); }), c.bytes) << c.subPages;
  }
  pdev_->layout.nSubPages = saved;
}

// Two closed triangles.
void TwoFigures(Path& p) {
  // Closing adds the third side, so each figure needs two line points beyond its start.
  p.Move(10, 10).Lines({Fx(50, 10), Fx(50, 40)}).Close();
  p.Move(100, 100).Lines({Fx(120, 100), Fx(120, 130)}).Close();
}
// Each start point is absolute with the pen up, and the points after it are relative. The first
// triangle goes 40 right, 30 down and then (-40,-30) back to its start. PM1 closes it and keeps
// the polygon open for the second triangle; PM2 closes that one and ends the definition. The two
// flags after the second PE come in the other order, and the comparison is exact, so that order
// matters here.
const std::string kTwoFigures = "PE<=" + B64(10, 10) + ";PMPE" + B64(40, 0) + B64(0, 30) + B64(-40, -30) + ";" +
                                "PM1PE=<" + B64(100, 100) + B64(20, 0) + B64(0, 30) + B64(-20, -30) + ";PM2";

TEST_F(HpglPath, FillWritesThePolygonOnceAndFillsPerClipRectangle) {
  Open();
  Prime();
  BRUSHOBJ black = kBlack;
  Clip three(DC_COMPLEX, RECTL{0, 0, 300, 300}, {{0, 0, 60, 50}, {90, 90, 130, 140}, {0, 200, 10, 210}});
  struct Case {
    // The fill mode changes just the fill command: FP fills by the even-odd rule and FP1 by the
    // winding rule. The polygon data are the same for both.
    FLONG options;
    const char* fill;
  } cases[] = {{FP_ALTERNATEMODE, "FP"}, {FP_WINDINGMODE, "FP1"}};
  for (const Case& c : cases) {
    Path p;
    TwoFigures(p);
    const std::string f = c.fill;
    EXPECT_EQ(Bytes([&] { EXPECT_TRUE(DrvFillPath(surface_, p.po, &three.co, &black, nullptr, kCopyPen, c.options)); }),
              kTwoFigures + "IW0,50,60,0" + f + "IW90,140,130,90" + f + "IW0,210,10,200" + f)
        << c.fill;
    // Without a clip: the last rectangle's window goes, one fill.
    EXPECT_EQ(Bytes([&] { EXPECT_TRUE(DrvFillPath(surface_, p.po, nullptr, &black, nullptr, kCopyPen, c.options)); }),
              "IW;" + kTwoFigures + f);
  }
}

TEST_F(HpglPath, FillWindowFollowsThePathBounds) {
  Open();
  Prime();
  BRUSHOBJ black = kBlack;
  Path p;
  TwoFigures(p);  // bounds (10,10)-(121,131)
  // The bottom edge is 130 and the path needs 131, so the clip is one row short and a window must
  // be set. The next clip equals the path bounds exactly and counts as containing them.
  Clip cut(DC_RECT, RECTL{0, 0, 121, 130});
  Clip fits(DC_RECT, RECTL{10, 10, 121, 131});
  EXPECT_EQ(Bytes([&] { DrvFillPath(surface_, p.po, &cut.co, &black, nullptr, kCopyPen, 0); }),
            "IW0,130,121,0" + kTwoFigures + "FP");
  EXPECT_EQ(Bytes([&] { DrvFillPath(surface_, p.po, &fits.co, &black, nullptr, kCopyPen, 0); }),
            "IW;" + kTwoFigures + "FP");
  RECTL b{};
  // Right and bottom are exclusive: the largest coordinates in the path are 120 and 130, and the
  // box ends at 121 and 131.
  GetPathBoundingBox(p.po, &b);
  EXPECT_EQ(b.left, 10);
  EXPECT_EQ(b.top, 10);
  EXPECT_EQ(b.right, 121);
  EXPECT_EQ(b.bottom, 131);
  // 28.4 bounds shift arithmetically: -1/16 of a pixel is pixel -1.
  Path neg;
  // Division by 16 would round towards zero and give 0 and -1. The shift rounds down: -1 becomes
  // -1 and -17 becomes -2, and the exclusive edges lie one further, at 0 and -1.
  EXPECT_TRUE(PlatPathMoveTo(neg.po, POINTFIX{-1, -17}));
  GetPathBoundingBox(neg.po, &b);
  EXPECT_EQ(b.left, -1);
  EXPECT_EQ(b.top, -2);
  EXPECT_EQ(b.right, 0);
  EXPECT_EQ(b.bottom, -1);
}

TEST_F(HpglPath, StrokeForms) {
  Open();
  Prime();
  BRUSHOBJ black = kBlack;
  LINEATTRS la{};
  la.elWidth.l = 1;
  // Lines are written as relative steps inside PE, curves as BZ with absolute coordinates. A curve
  // straight after a move needs PD first, because the move left the pen up; after a line the pen
  // is already down and PD is missing. In the curve-then-line case the curve ends at (20,20), the
  // line to (25,20) is the step (5,0), and closing is (-25,-20) back to the origin.
  struct Case {
    const char* what;
    // A plain function pointer accepts both the lambdas without captures and TwoFigures.
    void (*build)(Path&);
    std::string bytes;
  } cases[] = {
      {"open polyline", [](Path& p) { p.Move(10, 10).Lines({Fx(20, 10), Fx(20, 30)}); },
       "PE<=" + B64(10, 10) + B64(10, 0) + B64(0, 20) + ";"},
      {"closed polyline", [](Path& p) { p.Move(10, 10).Lines({Fx(20, 10), Fx(20, 30)}).Close(); },
       "PE<=" + B64(10, 10) + B64(10, 0) + B64(0, 20) + B64(-10, -20) + ";"},
      {"two figures", TwoFigures,
       "PE<=" + B64(10, 10) + B64(40, 0) + B64(0, 30) + B64(-40, -30) + ";" + "PE<=" + B64(100, 100) + B64(20, 0) +
           B64(0, 30) + B64(-20, -30) + ";"},
      {"closed curve", [](Path& p) { p.Move(0, 0).Curves({Fx(10, 0), Fx(20, 10), Fx(20, 20)}).Close(); },
       "PE<=" + B64(0, 0) + ";PDBZ10,0,20,10,20,20PE" + B64(-20, -20) + ";"},
      {"two curves in one batch",
       [](Path& p) { p.Move(0, 0).Curves({Fx(1, 0), Fx(2, 1), Fx(2, 2), Fx(3, 3), Fx(4, 3), Fx(5, 4)}); },
       "PE<=" + B64(0, 0) + ";PDBZ1,0,2,1,2,2BZ3,3,4,3,5,4"},
      {"line then curve", [](Path& p) { p.Move(0, 0).Lines({Fx(10, 0)}).Curves({Fx(20, 0), Fx(30, 10), Fx(30, 20)}); },
       "PE<=" + B64(0, 0) + B64(10, 0) + ";BZ20,0,30,10,30,20"},
      {"curve then line",
       [](Path& p) { p.Move(0, 0).Curves({Fx(10, 0), Fx(20, 10), Fx(20, 20)}).Lines({Fx(25, 20)}).Close(); },
       "PE<=" + B64(0, 0) + ";PDBZ10,0,20,10,20,20PE" + B64(5, 0) + B64(-25, -20) + ";"},
      {"lone point", [](Path& p) { p.Move(7, 7); }, "PE<=" + B64(7, 7) + ";"},
  };
  for (const Case& c : cases) {
    Path p;
    c.build(p);
    // No transform is passed: the width is cosmetic and already in device units. The line
    // attributes equal those set by Prime, so the bytes contain the path alone.
    EXPECT_EQ(Bytes([&] { EXPECT_TRUE(DrvStrokePath(surface_, p.po, nullptr, nullptr, &black, nullptr, &la, kCopyPen)); }),
              c.bytes)
        << c.what;
  }
}

TEST_F(HpglPath, PolygonFormOfCurves) {
  Open();
  Prime();
  BRUSHOBJ black = kBlack;
  Path p;
  p.Move(0, 0).Curves({Fx(10, 0), Fx(20, 10), Fx(20, 20)}).Close();
  p.Move(50, 50).Curves({Fx(60, 50), Fx(70, 60), Fx(70, 70)}).Close();
  // In a polygon a curve also needs PD after the move, and its coordinates stay absolute while the
  // closing line is relative: (20,20) back to (0,0) and (70,70) back to (50,50) both give
  // (-20,-20). The second figure's start is finished with a semicolon here, unlike in a figure
  // made of lines, because PDBZ follows it instead of more encoded points.
  EXPECT_EQ(Bytes([&] { DrvFillPath(surface_, p.po, nullptr, &black, nullptr, kCopyPen, 0); }),
            "PE<=" + B64(0, 0) + ";PMPDBZ10,0,20,10,20,20PE" + B64(-20, -20) + ";" + "PM1PE<=" + B64(50, 50) +
                ";PDBZ60,50,70,60,70,70PE" + B64(-20, -20) + ";PM2FP");
}

TEST_F(HpglPath, StrokeIsRepeatedPerClipRectangle) {
  Open();
  Prime();
  BRUSHOBJ black = kBlack;
  LINEATTRS la{};
  la.elWidth.l = 1;
  Path p;
  p.Move(10, 10).Lines({Fx(20, 10)});
  const std::string line = "PE<=" + B64(10, 10) + B64(10, 0) + ";";
  // The rectangles meet at x = 15 and the line runs from 10 to 20, so each window shows one half
  // of it.
  Clip two(DC_COMPLEX, RECTL{0, 0, 100, 100}, {{0, 0, 15, 20}, {15, 0, 30, 20}});
  // A stroke does not go through the polygon buffer, so the printer has nothing to replay and the
  // whole line is sent again after each window.
  EXPECT_EQ(Bytes([&] { DrvStrokePath(surface_, p.po, &two.co, nullptr, &black, nullptr, &la, kCopyPen); }),
            "IW0,20,15,0" + line + "IW15,20,30,0" + line);
}

TEST_F(HpglPath, CapsJoinsAndMiterLimit) {
  Open();
  Prime();
  // Each row expects just what differs from the row before it, starting from the round cap and
  // join left by Prime. LA1 is the cap, LA2 the join and LA3 the miter limit. The limit is cut to
  // a whole number and is at least 1: 7.9 gives 7, and 0.25 would give 0 and becomes 1.
  struct Case {
    FLONG fl;
    ULONG cap, join;
    FLOATL miter;
    std::string bytes;
  } cases[] = {
      {0, ENDCAP_SQUARE, JOIN_BEVEL, 10, "LA1,2LA2,5"},
      {0, ENDCAP_BUTT, JOIN_MITER, 10, "LA1,1LA2,1"},  // cosmetic: no limit
      {0, ENDCAP_ROUND, JOIN_ROUND, 10, "LA1,4LA2,4"},
      {0, ENDCAP_ROUND, JOIN_ROUND, 10, ""},  // unchanged
      {LA_GEOMETRIC, ENDCAP_ROUND, JOIN_MITER, 7.9f, "LA2,1LA3,7"},
      {LA_GEOMETRIC, ENDCAP_ROUND, JOIN_MITER, 0.25f, "LA3,1"},
  };
  XFORMOBJ identity{1, 0, 0, 1, 0, 0};
  for (const Case& c : cases) {
    LINEATTRS la{};
    la.fl = c.fl;
    la.iEndCap = c.cap;
    la.iJoin = c.join;
    la.eMiterLimit = c.miter;
    // The width is a union: geometric lines read the float member, cosmetic lines the integer.
    // Both come to one device unit under the identity transform, so no row writes a pen width.
    if (c.fl & LA_GEOMETRIC)
      la.elWidth.e = 1.0f;
    else
      la.elWidth.l = 1;
    EXPECT_EQ(Bytes([&] { SetHPGLLineAttrs(pdev_, &la, &identity); }), c.bytes) << c.cap << "," << c.join;
  }
}

TEST_F(HpglPath, GeometricWidthUnderTransforms) {
  Open();
  Prime();
  // Widths go out in millimetres, cut to three decimals: 7 units at 600 dpi are 7 * 25.4 / 600 =
  // 0.2963, written as .296. The width is scaled by the second column alone. For the shear that
  // column is (1,1) with length 1.41, so 7 becomes about 9.87 and is cut to 9; the 5 in the first
  // column plays no part. The offset row changes no width and so writes nothing.
  struct Case {
    const char* what;
    XFORMOBJ xo;
    LONG device;  // expected device width for 7.0
    const char* bytes;
  } cases[] = {
      {"identity", {1, 0, 0, 1, 0, 0}, 7, "PW.296"},
      {"offset", {1, 0, 0, 1, 5, 5}, 7, ""},
      {"scale takes eM22", {5, 0, 0, 3, 0, 0}, 21, "PW.889"},
      // 60 degrees at scale 2: second column (-1, 1.732) -> iHipot(100, 173) = 200.
      {"rotation", {1.0f, 1.7320508f, -1.7320508f, 1.0f, 0, 0}, 0, nullptr},
      {"rotation, second column", {1.7320508f, 1.0f, -1.0f, 1.7320508f, 0, 0}, 14, "PW.592"},
      {"shear, first column ignored", {5, 0, 1, 1, 0, 0}, 9, "PW.381"},
  };
  for (const Case& c : cases) {
    XFORMOBJ xo = c.xo;
    // The row without expected bytes is left out of the loop; its matrix is tested on its own
    // below, as the general transform.
    if (!c.bytes) continue;
    EXPECT_EQ(PCLWorldToDevice(&xo, 7.0f), c.device) << c.what;
    LINEATTRS la{};
    la.fl = LA_GEOMETRIC;
    la.iJoin = JOIN_ROUND;
    la.elWidth.e = 7.0f;
    EXPECT_EQ(Bytes([&] { SetHPGLLineAttrs(pdev_, &la, &xo); }), c.bytes) << c.what;
  }
  // Without a transform the result is 0, not the untransformed length.
  EXPECT_EQ(PCLWorldToDevice(nullptr, 7.0f), 0);
  XFORMOBJ general{1.0f, 1.7320508f, -1.7320508f, 1.0f, 0, 0};  // iHipot(173, 100) = 200
  EXPECT_EQ(PCLWorldToDevice(&general, 7.9f), 14);  // the length is truncated first
  // The sign of the length is kept, although the scale comes from a hypotenuse and is positive.
  EXPECT_EQ(PCLWorldToDevice(&general, -7.0f), -14);
}

TEST_F(HpglPath, CosmeticStylesAreCached) {
  Open();
  Prime();
  FLOAT_LONG dash[2], other[2];
  dash[0].l = 1;
  dash[1].l = 3;
  other[0].l = 2;
  other[1].l = 1;
  // Builds a fresh attribute structure for each call, so a call that writes nothing has been
  // matched by its style values and not by the structure's address.
  auto styled = [&](FLOAT_LONG* style) {
    LINEATTRS la{};
    la.elWidth.l = 1;
    la.cstyle = 2;
    la.pstyle = style;
    return Bytes([&] { SetHPGLLineAttrs(pdev_, &la, nullptr); });
  };
  LINEATTRS solid{};
  solid.elWidth.l = 1;
  // The lengths 1 and 3 add up to 4, which makes 25 and 75 percent. The cosmetic pattern length in
  // LT8 is half that sum in whole numbers: 4 gives 2, and the sum of 3 further down gives 1.
  EXPECT_EQ(styled(dash), "UL8,25,75LT8,2,1");
  EXPECT_EQ(pdev_->dwStyledLength, 4u);
  EXPECT_EQ(styled(dash), "");  // the printer has it all
  // Going solid ends the line type but leaves the definition of pattern 8 in the printer, so the
  // next dashed line needs just its LT8.
  EXPECT_EQ(Bytes([&] { SetHPGLLineAttrs(pdev_, &solid, nullptr); }), "LT;");
  EXPECT_EQ(styled(dash), "LT8,2,1");  // the same array: no "UL8" again
  // Halves round up: 100 mod 3 = 1 >= 3 >> 1.
  EXPECT_EQ(styled(other), "UL8,67,34LT8,1,1");
  ASSERT_NE(pdev_->lineStyle.pstyle, nullptr);
  EXPECT_NE(pdev_->lineStyle.pstyle, other);  // a copy the device owns
  EXPECT_EQ(pdev_->lineStyle.cstyle, 2u);
  // A caller changing its array afterwards does not fool the cache.
  other[0].l = 5;
  // The sum is now 6 with a rounding limit of 6 >> 1 = 3. 500 / 6 is 83 with remainder 2 and
  // stays; 100 / 6 is 16 with remainder 4 and becomes 17. The array has the same address as
  // before, so comparing pointers would have missed the change.
  EXPECT_EQ(styled(other), "UL8,83,17LT8,3,1");
}

TEST_F(HpglPath, StylesWithoutLengthDrawSolid) {
  Open();
  Prime();
  FLOAT_LONG dash[2];
  dash[0].l = 1;
  dash[1].l = 3;
  LINEATTRS la{};
  la.elWidth.l = 1;
  la.cstyle = 2;
  la.pstyle = dash;
  // A pattern has to be active first, so that the return to a solid line shows up as "LT;" in the
  // next step.
  EXPECT_EQ(Bytes([&] { SetHPGLLineAttrs(pdev_, &la, nullptr); }), "UL8,25,75LT8,2,1");
  // Geometric lengths that come to 0 device units: no pattern, a solid line.
  FLOAT_LONG tiny[2];
  // Each length is cut to a whole device unit, so 0.25 and 0.5 both become 0 and the sum is 0 as
  // well. There is nothing to divide by for the percentages.
  tiny[0].e = 0.25f;
  tiny[1].e = 0.5f;
  la.fl = LA_GEOMETRIC;
  la.iJoin = JOIN_ROUND;
  la.elWidth.e = 1.0f;
  la.pstyle = tiny;
  XFORMOBJ identity{1, 0, 0, 1, 0, 0};
  EXPECT_EQ(Bytes([&] { SetHPGLLineAttrs(pdev_, &la, &identity); }), "LT;");
  EXPECT_EQ(pdev_->lineStyle.pstyle, nullptr);
  EXPECT_EQ(pdev_->lineStyle.cstyle, 0u);
  // An empty style array is solid as well.
  la.fl = 0;
  la.elWidth.l = 1;
  la.pstyle = dash;
  la.cstyle = 0;
  // The count decides and not the pointer, which still refers to a valid array here. The line is
  // already solid, so nothing is written.
  EXPECT_EQ(Bytes([&] { SetHPGLUserDefLineType(pdev_, &la, nullptr); }), "");
  EXPECT_EQ(pdev_->lineStyle.pstyle, nullptr);
}

TEST_F(HpglPath, GeometricStyleFollowsTheTransform) {
  Open();
  Prime();
  FLOAT_LONG dash[2];
  dash[0].e = 6.0f;
  dash[1].e = 6.0f;
  // Geometric lengths pass through the transform and the whole pattern length is written in
  // millimetres, not half of it as for cosmetic styles.
  LINEATTRS la{};
  la.fl = LA_GEOMETRIC;
  la.iJoin = JOIN_ROUND;
  la.elWidth.e = 1.0f;
  la.cstyle = 2;
  la.pstyle = dash;
  XFORMOBJ one{1, 0, 0, 1, 0, 0}, two{2, 0, 0, 2, 0, 0};
  // 12 device units at 600 dpi are 0.508 mm.
  EXPECT_EQ(Bytes([&] { SetHPGLLineAttrs(pdev_, &la, &one); }), "UL8,50,50LT8,.508,1");
  // The same array at twice the scale is a longer pattern: 24 units, 1.016 mm
  // (the pen, 2 units = 84 micrometres, is the thinnest pen at 600 dpi).
  EXPECT_EQ(Bytes([&] { SetHPGLLineAttrs(pdev_, &la, &two); }), "PW0UL8,50,50LT8,1.016,1");
  EXPECT_EQ(pdev_->dwStyledLength, 24u);
}

TEST_F(HpglPath, StrokeAndFillOnColour) {
  OpenColour();
  Prime();
  // Colours hold red in the lowest byte, so 0x0000FF is written as 255,0,0.
  BRUSHOBJ red{0x0000FF, nullptr, 0}, green{0x00FF00, nullptr, 0};
  LINEATTRS la{};
  la.elWidth.l = 1;
  Path p;
  TwoFigures(p);
  // The outline colour is loaded into pen 2 first and the fill colour into pen 1 last, so the fill
  // pen is the selected one when the polygon is drawn. Fill and outline share one polygon: FP1
  // fills it, then EP traces its edges with pen 2.
  EXPECT_EQ(Bytes([&] {
              EXPECT_TRUE(DrvStrokeAndFillPath(surface_, p.po, nullptr, nullptr, &red, &la, &green, nullptr, kCopyPen,
                                               FP_WINDINGMODE));
            }),
            "PC2,255,0,0SP2PC1,0,255,0SP1" + kTwoFigures + "FP1SP2EP");
  // Two clip rectangles: the fill pen comes back before the second. (The
  // call starts on pen 2, so the fill colour is selected again.)
  Clip two(DC_COMPLEX, RECTL{0, 0, 300, 300}, {{0, 0, 60, 50}, {90, 90, 130, 140}});
  // Pen 2 still holds red, so its colour is not sent again. SP1 stands between the two rectangles
  // but not after the last, which leaves the device on pen 2.
  EXPECT_EQ(Bytes([&] {
              EXPECT_TRUE(DrvStrokeAndFillPath(surface_, p.po, &two.co, nullptr, &red, &la, &green, nullptr, kCopyPen,
                                               0));
            }),
            "PC1,0,255,0SP1" + kTwoFigures + "IW0,50,60,0FPSP2EPSP1IW90,140,130,90FPSP2EP");
}

TEST_F(HpglPath, StrokeAndFillOnMonochrome) {
  Open();
  Prime();
  BRUSHOBJ white{0xFFFFFF, nullptr, 0}, black = kBlack;
  LINEATTRS la{};
  la.elWidth.l = 1;
  Path p;
  TwoFigures(p);
  Clip two(DC_COMPLEX, RECTL{0, 0, 300, 300}, {{0, 0, 60, 50}, {90, 90, 130, 140}});
  // White fill (pen 0), black outline (pen 1); the fill pen is set again
  // before the second rectangle.
  EXPECT_EQ(Bytes([&] {
              EXPECT_TRUE(DrvStrokeAndFillPath(surface_, p.po, &two.co, nullptr, &black, &la, &white, nullptr,
                                               kCopyPen, 0));
            }),
            "SP0" + kTwoFigures + "IW0,50,60,0FPSP1EPSP0IW90,140,130,90FPSP1EP");
}

// An 8 x 8 one-bit pattern bitmap with a diagonal line, translated white /
// black.
struct PatternBrush {
  HBITMAP h = nullptr;
  SURFOBJ* so = nullptr;
  // The translation object points at this array, so it must live as long as the brush; that is why
  // it is a member and not a local of the constructor.
  ULONG colours[2] = {0xFFFFFF, 0x000000};
  XLATEOBJ xo{};
  BRUSHOBJ* bo = nullptr;
  PatternBrush(SURFOBJ* target, ULONG hatch) {
    h = EngCreateBitmap(SIZEL{8, 8}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
    so = EngLockSurface(h);
    // Row r sets the single bit r from the left: 0x80 in row 0 down to 0x01 in row 7. Rows are
    // reached through lDelta because a scan line can be longer than its one byte of pixels.
    for (int r = 0; r < 8; ++r) static_cast<BYTE*>(so->pvScan0)[r * so->lDelta] = static_cast<BYTE>(0x80 >> r);
    xo.flXlate = XO_TABLE;
    xo.cEntries = 2;
    xo.pulXlate = colours;
    bo = EngCreateBrush(BRUSH_NOT_SOLID, target, so, nullptr, &xo, hatch);
  }
  ~PatternBrush() {
    // Taken down in reverse order: the brush that was made from the surface goes first, then the
    // lock, then the bitmap itself.
    EngDeleteBrush(bo);
    EngUnlockSurface(so);
    EngDeleteSurface(h);
  }
};

TEST_F(HpglPath, HatchedAndPatternRectanglesFillWithTheDownloadedPattern) {
  Open();
  Prime();
  const std::string rect = "PE<=" + B64(10, 20) + ";RR100,50";
  struct Case {
    const char* what;
    // The standard hatch styles are 0 to 5, so 3 is a hatch and 6 lies past them, leaving the
    // bitmap to define a plain pattern.
    ULONG hatch;
  } cases[] = {{"hatch", 3}, {"pattern", 6}};
  for (const Case& c : cases) {
    PatternBrush b(surface_, c.hatch);
    ASSERT_NE(b.bo, nullptr);
    // The downloaded pattern data are not compared byte by byte. The test checks the parts that
    // matter and their order: a download, then the fill type, then the rectangle at the very end.
    const std::string out = Bytes([&] { EXPECT_TRUE(PatCopy(nullptr, RECTL{10, 20, 110, 70}, b.bo)); });
    // The realized brush goes to the printer as user pattern, selected as
    // the fill type; then the rectangle.
    EXPECT_NE(out.find("\x1b*c"), std::string::npos) << c.what;
    const size_t ft = out.find("FT22,1");
    ASSERT_NE(ft, std::string::npos) << c.what;
    // Checked before the subtraction below, which is unsigned and would wrap round on a shorter
    // output.
    ASSERT_GE(out.size(), rect.size());
    EXPECT_EQ(out.substr(out.size() - rect.size()), rect) << c.what;
    EXPECT_LT(ft, out.size() - rect.size()) << c.what;
    // The next solid fill returns to the solid fill type.
    BRUSHOBJ black = kBlack;
    const std::string solid = Bytes([&] { EXPECT_TRUE(PatCopy(nullptr, RECTL{10, 20, 110, 70}, &black)); });
    EXPECT_NE(solid.find("FT"), std::string::npos) << c.what;
    EXPECT_EQ(solid.substr(solid.size() - rect.size()), rect) << c.what;
  }
}

TEST_F(HpglPath, GrayStrokeIsScreenedOnMonochrome) {
  Open();
  Prime();
  BRUSHOBJ gray{0x808080, nullptr, 0}, black = kBlack;
  LINEATTRS la{};
  la.elWidth.l = 1;  // 42 micrometres at 600 dpi: screened
  Path p;
  p.Move(10, 10).Lines({Fx(20, 10)}).Close();
  const std::string out = Bytes([&] {
    EXPECT_TRUE(DrvStrokeAndFillPath(surface_, p.po, nullptr, nullptr, &gray, &la, &black, nullptr, kCopyPen, 0));
  });
  // The closed figure is a line out and back, (10,0) and then (-10,0), which gives a polygon
  // without area that still has an edge to stroke.
  const std::string polygon = "PE<=" + B64(10, 10) + ";PMPE" + B64(10, 0) + B64(-10, 0) + ";PM2FP";
  EXPECT_EQ(out.rfind(polygon, 0), 0u) << out;  // the black fill pen is already set
  // The gray outline is a gray pattern on pen 1, screened at the pen width.
  const std::string tail = "SP1FT22,2SV22,2EP";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
  EXPECT_NE(out.find("\x1b*c"), std::string::npos);
  // The screening command is not cached: asking again with the same pen and pattern writes it
  // again.
  EXPECT_EQ(Bytes([&] { HPGLScreenVectors(pdev_); }), "SV22,2");
  // Thinner than 42 micrometres: screening off. (The gray pattern went out
  // in PCL, which made the line type unknown.)
  LINEATTRS thin{};
  EXPECT_EQ(Bytes([&] {
              SetHPGLLineAttrs(pdev_, &thin, nullptr);
              HPGLScreenVectors(pdev_);
            }),
            "PW0LT;SV");
  // Not after a solid fill.
  Bytes([&] { PatCopy(nullptr, RECTL{0, 0, 1, 1}, &black); });
  EXPECT_EQ(Bytes([&] { HPGLScreenVectors(pdev_); }), "");
}

TEST_F(HpglPath, BadArgumentsFailClearly) {
  Open();
  Prime();
  BRUSHOBJ black = kBlack;
  LINEATTRS la{};
  Path p;
  p.Move(0, 0).Lines({Fx(1, 1)});
  // The failing calls share one action, so a single comparison with the empty string proves that
  // arguments are checked before the first byte is written.
  const std::string out = Bytes([&] {
    // Cleared first, so that the code read afterwards must come from the call in between.
    SetLastError(0);
    EXPECT_FALSE(PDLStrokePath(surface_, nullptr, nullptr, nullptr, &black, nullptr, &la, kCopyPen, pdev_));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(PDLStrokePath(surface_, p.po, nullptr, nullptr, &black, nullptr, nullptr, kCopyPen, pdev_));
    EXPECT_FALSE(PDLFillPath(surface_, nullptr, nullptr, &black, nullptr, kCopyPen, 0, pdev_));
    // The outline brush is the missing argument here; path, line attributes and fill brush are all
    // present.
    EXPECT_FALSE(PDLStrokeAndFillPath(surface_, p.po, nullptr, nullptr, nullptr, &la, &black, nullptr, kCopyPen, 0,
                                      pdev_));
    // Fails for lack of a target rectangle; the call after it leaves out the device as well.
    EXPECT_FALSE(PDL_PatCopy(surface_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &black, nullptr,
                             0xF0F0, pdev_));
    EXPECT_FALSE(PDL_PatCopy(surface_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &black, nullptr,
                             0xF0F0, nullptr));
  });
  EXPECT_EQ(out, "");
}

}  // namespace
