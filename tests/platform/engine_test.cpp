// Engine services: glyph sets of a code page, font and transform objects.
#include "plat/engine.h"

#include <gtest/gtest.h>

#include <set>

#include "plat/strings.h"

namespace {

// Exercises three separate groups of engine calls: glyph sets, transforms and font object
// accessors. The glyph set tests ask for a range of character codes, walk the runs that come back
// and convert each handle again with MultiByteToWideChar to prove its place; each set obtained is
// released with EngFreeGlyphSet. Transform and font objects are filled in on the stack, so no
// fixture or set-up order is involved. Refused calls are judged by their return value and, for
// glyph sets, by the last error too.
TEST(GlyphSet, AnsiCodesInAscendingRuns) {
  FD_GLYPHSET* set = EngComputeGlyphSet(0, 0, 256);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->cjThis, 16 + 8 * set->cRuns + 4 * set->cGlyphsSupported);
  std::set<HGLYPH> handles;
  ULONG glyphs = 0;
  for (ULONG r = 0; r < set->cRuns; ++r) {
    const WCRUN& run = set->awcrun[r];
    ASSERT_GT(run.cGlyphs, 0);
    if (r > 0) {
      const WCRUN& prev = set->awcrun[r - 1];
      EXPECT_GT(run.wcLow, prev.wcLow + prev.cGlyphs) << "runs are separate and ascending";
    }
    const BYTE* end = reinterpret_cast<const BYTE*>(set) + set->cjThis;
    ASSERT_LE(reinterpret_cast<const BYTE*>(run.phg + run.cGlyphs), end);
    for (USHORT i = 0; i < run.cGlyphs; ++i) {
      const HGLYPH hg = run.phg[i];
      ASSERT_LT(hg, 256u);
      EXPECT_TRUE(handles.insert(hg).second) << "handle " << hg << " twice";
      char c = static_cast<char>(hg);
      WCHAR wc = 0;
      ASSERT_EQ(MultiByteToWideChar(0, 0, &c, 1, &wc, 1), 1);
      EXPECT_EQ(wc, run.wcLow + i) << "handle " << hg;
    }
    glyphs += run.cGlyphs;
  }
  EXPECT_EQ(glyphs, set->cGlyphsSupported);
  EXPECT_EQ(set->awcrun[0].wcLow, 0);
  EngFreeGlyphSet(set);
}

TEST(GlyphSet, PartOfTheCodePageIsOneRun) {
  // The arguments are code page, first code and count, so this asks for 0x20 to 0x7E. Handles are
  // the character codes themselves: index 0x21 in the run is 0x20 + 0x21 = 0x41.
  FD_GLYPHSET* set = EngComputeGlyphSet(1252, 0x20, 0x5F);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->cRuns, 1u);
  EXPECT_EQ(set->awcrun[0].wcLow, 0x20);
  EXPECT_EQ(set->awcrun[0].cGlyphs, 0x5F);
  EXPECT_EQ(set->awcrun[0].phg[0x21], 0x41u);
  EngFreeGlyphSet(set);
  EngFreeGlyphSet(nullptr);
}

TEST(GlyphSet, BadRangesAreRefused) {
  // Each pair is first code and count, and the range must end within 256 codes: 200 + 57 = 257 is
  // one too many.
  const int cases[][2] = {{0, 0}, {0, -1}, {-1, 10}, {200, 57}, {256, 1}, {0, 257}};
  for (auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(EngComputeGlyphSet(0, c[0], c[1]), nullptr) << c[0] << " " << c[1];
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(Xform, IntegerAndFixedPointResults) {
  // The translation of 5, 5 must have no effect: 1000 * 0.1 gives 100, not 105.
  XFORMOBJ xo{0.1f, 0, 0, -0.1f, 5, 5};
  POINTL in[2] = {{1000, 0}, {15, 25}}, out[2];
  ASSERT_TRUE(XFORMOBJ_bApplyXform(&xo, XF_LTOL, 2, in, out));
  EXPECT_EQ(out[0].x, 100);
  EXPECT_EQ(out[0].y, 0);
  EXPECT_EQ(out[1].x, 2) << "1.5 rounds away from zero";
  EXPECT_EQ(out[1].y, -3) << "-2.5 rounds away from zero; no translation";
  // XF_LTOFX results carry four fraction bits, so 1.5 becomes 1.5 * 16 = 24 without rounding.
  ASSERT_TRUE(XFORMOBJ_bApplyXform(&xo, XF_LTOFX, 2, in, out));
  EXPECT_EQ(out[0].x, 1600);
  EXPECT_EQ(out[1].x, 24);
  EXPECT_EQ(out[1].y, -40);
  // The inverse first drops the fraction bits: -160 / 16 = -10, and -10 / -0.1 = 100.
  POINTL fx = {1600, -160}, back;
  ASSERT_TRUE(XFORMOBJ_bApplyXform(&xo, XF_INV_FXTOL, 1, &fx, &back));
  EXPECT_EQ(back.x, 1000);
  EXPECT_EQ(back.y, 100);
  POINTL same[1] = {{10, 20}};
  ASSERT_TRUE(XFORMOBJ_bApplyXform(&xo, XF_INV_LTOL, 1, same, same)) << "in place";
  EXPECT_EQ(same[0].x, 100);
  EXPECT_EQ(same[0].y, -200);
}

TEST(Xform, Refusals) {
  XFORMOBJ xo{1, 0, 0, 1, 0, 0};
  // The determinant is 1 * 1 - 1 * 1 = 0, so only the inverse modes must fail.
  XFORMOBJ flat{1, 1, 1, 1, 0, 0};
  XFORMOBJ big{1e6f, 0, 0, 1e6f, 0, 0};
  POINTL p{1, 1}, out;
  EXPECT_FALSE(XFORMOBJ_bApplyXform(&xo, 4, 1, &p, &out));
  EXPECT_FALSE(XFORMOBJ_bApplyXform(nullptr, XF_LTOL, 1, &p, &out));
  EXPECT_FALSE(XFORMOBJ_bApplyXform(&xo, XF_LTOL, 1, nullptr, &out));
  EXPECT_FALSE(XFORMOBJ_bApplyXform(&flat, XF_INV_LTOL, 1, &p, &out)) << "not invertible";
  POINTL far{100000, 0};
  EXPECT_FALSE(XFORMOBJ_bApplyXform(&big, XF_LTOFX, 1, &far, &out)) << "outside 32 bits";
  EXPECT_TRUE(XFORMOBJ_bApplyXform(&xo, XF_LTOL, 0, nullptr, nullptr));
}

TEST(Xform, KindsAndCopies) {
  // Any off-diagonal term makes the kind general, even in this plain quarter turn.
  XFORMOBJ ident{1, 0, 0, 1, 0, 0}, offset{1, 0, 0, 1, 3, 0}, scale{2, 0, 0, -2, 0, 0}, general{0, 1, -1, 0, 0, 0};
  XFORMOBJ copy{};
  EXPECT_EQ(XFORMOBJ_iGetXform(&ident, nullptr), ULONG(GX_IDENTITY));
  EXPECT_EQ(XFORMOBJ_iGetXform(&offset, nullptr), ULONG(GX_OFFSET));
  EXPECT_EQ(XFORMOBJ_iGetXform(&scale, &copy), ULONG(GX_SCALE));
  EXPECT_EQ(copy.eM22, -2);
  EXPECT_EQ(XFORMOBJ_iGetXform(&general, nullptr), ULONG(GX_GENERAL));
  EXPECT_EQ(XFORMOBJ_iGetXform(nullptr, nullptr), ULONG(-1));
}

TEST(FontObject, AccessorsAnswerTheHostFields) {
  XFORMOBJ xo{1, 0, 0, 1, 0, 0};
  IFIMETRICS ifi{};
  BYTE tt[4] = {0, 1, 0, 0};
  FONTOBJ fo{};
  fo.pxoHost = &xo;
  fo.pifiHost = &ifi;
  EXPECT_EQ(FONTOBJ_pxoGetXform(&fo), &xo);
  EXPECT_EQ(FONTOBJ_pifi(&fo), &ifi);
  // Starts at 99 so that the zero below proves the call writes the size even when it returns null.
  ULONG size = 99;
  EXPECT_EQ(FONTOBJ_pvTrueTypeFontFile(&fo, &size), nullptr);
  EXPECT_EQ(size, 0u);
  fo.pvTrueTypeHost = tt;
  fo.cjTrueTypeHost = 4;
  EXPECT_EQ(FONTOBJ_pvTrueTypeFontFile(&fo, &size), tt);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(FONTOBJ_pxoGetXform(nullptr), nullptr);
  EXPECT_EQ(FONTOBJ_pifi(nullptr), nullptr);
  EXPECT_EQ(FONTOBJ_pvTrueTypeFontFile(nullptr, &size), nullptr);
}

}  // namespace
