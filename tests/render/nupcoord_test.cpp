/*
 * Checks the routines that scale, turn, clip and outline pages in the cells of a sheet by calling
 * them on a hand-built device record. SetUp lays the record in a raw byte buffer, binds its parts
 * and gives one cell fixed scales and offsets; the tests then change the layout or devmode fields
 * they need. Numeric results are compared directly, while printer output goes through Capture into
 * a string that Out returns and empties. Binding has to come first, because later steps write
 * through the pointers it sets.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "render/common/layout.h"

namespace {

// A device-record image with a hand-made layout of one cell, and an output
// that records every byte.
class NupCoord : public ::testing::Test {
 protected:
  void SetUp() override {
    // Four spare bytes leave room to move the start up to a 4-byte boundary. An address with
    // remainder 1 is moved by 3, and an aligned one by 4 % 4 = 0, so the offset is at most 3.
    pdev_.assign(PDEV_SIZE + 4, 0);
    base_ = pdev_.data() + (4 - reinterpret_cast<uintptr_t>(pdev_.data()) % 4) % 4;
    dm_ = ENVDEVMODE{};
    dm_.dm.dmPrintQuality = 600;
    dm_.dm.dmYResolution = 600;
    dm_.dm.dmOrientation = 1;
    dm_.priv.wEmulation = EMU_PCL5;
    dm_.priv.dwFeatures = ENVF_DRIVER_SCALES_NUP;
    PDL_BindPdev(&rec_, base_, &NupCoord::Capture);
    l_ = reinterpret_cast<LAYOUT*>(base_ + PDEV_OFF_LAYOUT);
    LAYOUT_BindState(&rec_, l_);
    *rec_.ppDevmode = &dm_;
    *rec_.ppCmdBuf = cmdbuf_;
    InitLayout(l_, 4);
    l_->pageInfo.lOrientation = 1;
    // Set after InitLayout so that these are the values the tests see. The expected results imply
    // a divisor of 1000: widths shrink to 1/2 and heights to 1/4.
    l_->subPage.xScale = 500;
    l_->subPage.yScale = 250;
    l_->xTranslate = 100;
    l_->yTranslate = 200;
    PDL_ResetState(&rec_);
    current_ = this;
  }
  static BOOL Capture(PDLSTATE* rec, const void* bytes, LONG length) {
    // Bytes the writers put straight into the output buffer come first.
    current_->out_.append(reinterpret_cast<char*>(rec->pOutBuf), *rec->pOutCount);
    *rec->pOutCount = 0;
    // Tested ahead of the sign check, so a flush succeeds whatever its code is. Other negative
    // lengths fail, and zero succeeds without adding anything.
    if (length == DEVWRITE_FLUSH) return TRUE;
    if (length <= 0) return length == 0;
    current_->out_.append(static_cast<const char*>(bytes), length);
    return TRUE;
  }
  std::string Out() {
    // Bytes still in the output buffer are the latest, so they go behind the captured ones. Both
    // stores are then emptied, and a call returns just what was written since the call before.
    std::string s = out_ + std::string(reinterpret_cast<char*>(rec_.pOutBuf), *rec_.pOutCount);
    out_.clear();
    *rec_.pOutCount = 0;
    return s;
  }

  // Capture is static and finds the running test through this pointer, which SetUp sets for each
  // new fixture object.
  static NupCoord* current_;
  std::vector<BYTE> pdev_;
  BYTE* base_ = nullptr;
  BYTE cmdbuf_[PDL_CMDBUF_SIZE];
  ENVDEVMODE dm_;
  PDLSTATE rec_{};
  LAYOUT* l_ = nullptr;
  std::string out_;
};
NupCoord* NupCoord::current_ = nullptr;

TEST_F(NupCoord, HooksAreInstalled) {
  EXPECT_EQ(rec_.pfnScaleNupWd, &ScaleNupWd);
  EXPECT_EQ(rec_.pfnScaleNupPosX, &ScaleNupPosX);
  EXPECT_EQ(LAYOUT_Of(&rec_), l_);
}

struct PosCase {
  LONG value, rotation, x, y;
};

TEST_F(NupCoord, PositionsMapIntoTheCell) {
  // Rotation decides the sign of the scaled value, and the translation is added afterwards,
  // unturned: at rotation 1, x is -(1000 * 500 / 1000) + 100 = -400 while y stays 250 + 200 = 450.
  const PosCase cases[] = {
      {1000, 0, 500 + 100, 250 + 200},
      {1000, 1, -500 + 100, 250 + 200},
      {1000, 2, -500 + 100, -250 + 200},
      {1000, 3, 500 + 100, -250 + 200},
      {-1000, 0, -500 + 100, -250 + 200},
      {1000, 9, 600, 450},  // an unknown rotation index counts as 0
  };
  for (const PosCase& c : cases) {
    SCOPED_TRACE(c.rotation);
    EXPECT_EQ(ScaleNupPosX(&rec_, c.value, c.rotation), c.x);
    EXPECT_EQ(ScaleNupPosY(&rec_, c.value, c.rotation), c.y);
  }
  // Fractions are dropped: 499.5 gives 499, and 999 * 250 / 1000 = 249.75 gives 249. The
  // translation plays no part in a width or height.
  EXPECT_EQ(ScaleNupWd(&rec_, 999), 499);
  EXPECT_EQ(ScaleNupHt(&rec_, 999), 249);
  // A span keeps its scaled end points: 3 + 3 at 1/2 is 1..3.
  EXPECT_EQ(CalScaledWd(&rec_, 3, 3), 2);
  // From 3 to 8 at 1/4 the ends become 0 and 2, so the result is 2, where scaling 5 alone would
  // give 1.
  EXPECT_EQ(CalScaledHt(&rec_, 3, 5), 2);
  // Huge values saturate rather than wrap.
  l_->subPage.xScale = 1000000;
  EXPECT_EQ(ScaleNupWd(&rec_, 0x7FFFFFFF), 0x7FFFFFFF);
}

TEST_F(NupCoord, NothingChangesWithNupOrScalingOff) {
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    if (step == 0) l_->nSubPages = -1;
    if (step == 1) dm_.priv.dwFeatures = 0;
    if (step == 2) l_->lDivisor = 0;  // a broken divisor never divides
    EXPECT_EQ(ScaleNupWd(&rec_, 1234), 1234);
    EXPECT_EQ(ScaleNupHt(&rec_, 1234), 1234);
    // The translation and the sign change of the rotation drop out together with the scale.
    EXPECT_EQ(ScaleNupPosX(&rec_, 77, 1), 77);
    EXPECT_EQ(ScaleNupPosY(&rec_, 77, 2), 77);
    EXPECT_EQ(CalScaledWd(&rec_, 5, 9), 9);
    EXPECT_EQ(CalScaledHt(&rec_, 5, 9), 9);
  }
}

struct DirCase {
  LONG orientation;
  POINTL in, out;
};

TEST_F(NupCoord, TextDirectionOnRotatedCells) {
  l_->bRotated = 1;
  // Orientation 1 gives (0, 1) for the input here. Under orientation 2 a vector on an axis turns
  // to (-y, x), so (4, 0) becomes (0, 4). A slanted one keeps its magnitudes and takes only the
  // signs of that turn: (2, -3) would turn to (3, 2), and the result is (2, 3).
  const DirCase cases[] = {
      {1, {5, 7}, {0, 1}},   {2, {0, 3}, {-3, 0}}, {2, {4, 0}, {0, 4}},   {2, {2, -3}, {2, 3}},
      {2, {-2, 3}, {-2, -3}}, {2, {2, 3}, {-2, 3}}, {2, {-2, -3}, {2, -3}}, {2, {0, 0}, {0, 0}},
  };
  for (const DirCase& c : cases) {
    POINTL d = c.in;
    SetNupTextDirection(&rec_, c.orientation, &d);
    EXPECT_EQ(d.x, c.out.x) << c.in.x << "," << c.in.y;
    EXPECT_EQ(d.y, c.out.y) << c.in.x << "," << c.in.y;
  }
  l_->bRotated = 0;
  POINTL d = {2, 3};
  SetNupTextDirection(&rec_, 2, &d);
  EXPECT_EQ(d.x, 2);
  EXPECT_EQ(d.y, 3);
}

TEST_F(NupCoord, PrintDirectionOnlyOnRotatedCells) {
  // TRUE asks for the HP-GL/2 command and FALSE for the PCL one; an upright cell gets neither.
  SetNupPrintDirection(&rec_, 90, TRUE);
  SetNupPrintDirection(&rec_, 90, FALSE);
  EXPECT_EQ(Out(), "");
  l_->bRotated = 1;
  SetNupPrintDirection(&rec_, 90, FALSE);
  EXPECT_NE(Out().find("\x1b&a90P"), std::string::npos);
  SetNupPrintDirection(&rec_, 90, TRUE);
  EXPECT_NE(Out().find("RO90"), std::string::npos);
}

TEST_F(NupCoord, ClipAdjustment) {
  RECTL out = {9, 9, 9, 9};
  // Both scales below the divisor: the page shrinks, no adjustment.
  EXPECT_FALSE(AdjustClippingForNUP(&rec_, &out, nullptr));
  EXPECT_EQ(out.left, 9);

  // One scale above the divisor is enough for an adjustment. The limit is the printable size
  // divided by the scale: 800 * 1000 / 2000 = 400 across and 600 * 1000 / 1000 = 600 down.
  l_->subPage.xScale = 2000;
  l_->subPage.yScale = 1000;
  l_->subPage.cxPrint = 800;
  l_->subPage.cyPrint = 600;
  ASSERT_TRUE(AdjustClippingForNUP(&rec_, &out, nullptr));
  EXPECT_EQ(out.right, 400);
  EXPECT_EQ(out.bottom, 600);
  // The input is cut to the limit without being scaled itself: -50 rises to 0 and 1000 falls to
  // 400, while 100 and 300 already fit.
  const RECTL in = {-50, 100, 1000, 300};
  ASSERT_TRUE(AdjustClippingForNUP(&rec_, &out, &in));
  EXPECT_EQ(out.left, 0);
  EXPECT_EQ(out.top, 100);
  EXPECT_EQ(out.right, 400);
  EXPECT_EQ(out.bottom, 300);
  // A turned page exchanges width and length.
  dm_.dm.dmOrientation = 2;
  ASSERT_TRUE(AdjustClippingForNUP(&rec_, &out, nullptr));
  EXPECT_EQ(out.right, 300);
  EXPECT_EQ(out.bottom, 800);
  // Outside the limit: all zero.
  const RECTL away = {5000, 5000, 6000, 6000};
  ASSERT_TRUE(AdjustClippingForNUP(&rec_, &out, &away));
  EXPECT_EQ(out.left, 0);
  EXPECT_EQ(out.right, 0);
  l_->nSubPages = -1;
  EXPECT_FALSE(AdjustClippingForNUP(&rec_, &out, nullptr));
}

TEST_F(NupCoord, PosterGuardsAndBandLoop) {
  l_->nSubPages = 1;
  l_->cxCell = 4900;
  l_->cyCell = 0;  // no height: one tile down, nothing divided
  l_->subPage.xScale = 0;
  CalcPosterSettings(&rec_, l_, &l_->poster, 200, 100);
  EXPECT_EQ(l_->poster.nAcross, 1);
  EXPECT_EQ(l_->poster.nDown, 1);
  l_->subPage.xScale = l_->subPage.yScale = 1000;
  l_->cyCell = 6400;
  // The margin equals half of what 1.5 cells leave free on two: (9800 - 7350) / 2 = 1225.
  CalcPosterSettings(&rec_, l_, &l_->poster, 150, 100);
  EXPECT_EQ(l_->poster.nAcross, 2);
  EXPECT_EQ(l_->poster.xMargin, 1225);
  EXPECT_EQ(l_->subPage.xPrintOrg, 1225);
  // Inside a band loop only the margins move the origin.
  l_->poster.nColumn = 2;
  // With the origin cleared and the cell width spoiled, the results can hold only if the tile
  // count is kept and the stored margin is applied again.
  l_->subPage.xPrintOrg = 0;
  l_->cxCell = 1;
  CalcPosterSettings(&rec_, l_, &l_->poster, 150, 100);
  EXPECT_EQ(l_->poster.nAcross, 2);
  EXPECT_EQ(l_->subPage.xPrintOrg, 1225);
  // A poster band in progress holds the sub-page where it is.
  l_->bSubPageOpen = 0;
  NewSubPage(&rec_, 1, nullptr);
  EXPECT_EQ(l_->bSubPageOpen, 0);
}

TEST_F(NupCoord, OutlineIsDrawnOncePerCell) {
  dm_.priv.bNup = 0x84;
  l_->aSel[SEL_BORDER] = 1;
  l_->cxCell = 2401;
  l_->cyCell = 3136;
  l_->xReduceOff = 24;
  l_->yReduceOff = 32;
  l_->xCellOrg = 24;
  l_->yCellOrg = 32;
  l_->subPage.xPageOrg = 25;
  l_->subPage.yPageOrg = 48;
  dm_.priv.dwFeatures = 0;  // positions go out as given

  // The drawn bit is clear at the start; the first call sets it, and that keeps the second call
  // silent.
  BYTE flags = 0x13;
  OutlineSubPage(&rec_, &flags);
  const std::string s = Out();
  EXPECT_EQ(flags & DOCSTATE_OUTLINE_DRAWN, DOCSTATE_OUTLINE_DRAWN);
  EXPECT_EQ(s.rfind("\x1b*v1N\x1b*v1O\x1b%0B", 0), 0u) << s;
  const size_t er = s.find("ER2423,3134");
  const size_t rr1 = s.find("RR12,3134");
  const size_t rr2 = s.find("RR2423,12");
  ASSERT_NE(er, std::string::npos) << s;
  ASSERT_NE(rr1, std::string::npos) << s;
  ASSERT_NE(rr2, std::string::npos) << s;
  // The frame is drawn first, then the upright bar 12 wide, then the level bar 12 high.
  EXPECT_LT(er, rr1);
  EXPECT_LT(rr1, rr2);
  EXPECT_NE(s.find(";ER"), std::string::npos) << "the plot before a command is terminated";
  EXPECT_EQ(s.substr(s.size() - 4), "\x1b%0A");

  OutlineSubPage(&rec_, &flags);
  EXPECT_EQ(Out(), "");

  // No border, no started page or nothing to outline: nothing written.
  for (int step = 0; step < 2; ++step) {
    // Assigning the flags again clears the drawn bit, so each step is stopped by its own condition
    // alone.
    flags = step == 0 ? 0x03 : 0x13;
    if (step == 1) l_->aSel[SEL_BORDER] = 0;
    OutlineSubPage(&rec_, &flags);
    EXPECT_EQ(Out(), "") << step;
  }
}

TEST_F(NupCoord, IntersectRectangles) {
  RECTL out;
  const RECTL a = {0, 0, 10, 10}, b = {5, 5, 20, 20}, c = {10, 10, 30, 30}, d = {11, 0, 12, 1};
  ISectRect(&out, &a, &b);
  EXPECT_EQ(out.left, 5);
  EXPECT_EQ(out.right, 10);
  ISectRect(&out, &a, &c);  // touching corners still meet
  EXPECT_EQ(out.left, 10);
  EXPECT_EQ(out.bottom, 10);
  ISectRect(&out, &a, &d);
  // The OR is zero only if all four sides are. Rectangle d starts at 11, one past the right side
  // of a, so nothing is shared.
  EXPECT_EQ(out.left | out.top | out.right | out.bottom, 0);
}

}  // namespace
