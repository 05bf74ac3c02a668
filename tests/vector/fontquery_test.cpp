// The engine's font queries: glyph set, font tree, glyph data, device
// metrics, advance widths, extended text metrics and point sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/envdevmode.h"
#include "machine_fixture.h"
#include "plat/loader.h"
#include "render/common/layout.h"
#include "vector/fonts.h"

namespace {

const std::string kLibDir = std::string(ORRI_FIXTURE_DIR) + "/../lib";

// A scaling transform for a font of `points` at `dpi` with an em of `em`
// units; notional y runs up, device y down.
XFORMOBJ Scale(double points, double dpi, double em = 1000, double xStretch = 1) {
  // Pixels per font unit: 12 points at 600 dpi make an em of 100 pixels, so s is 0.1 with 1000
  // units. The stretch touches x alone, which makes the font narrower or wider at the same height.
  const float s = static_cast<float>(points * dpi / 72 / em);
  return XFORMOBJ{static_cast<float>(s * xStretch), 0, 0, -s, 0, 0};
}

// A Swiss, variable-pitch image with a 10-unit font box above the baseline
// (so that the external leading shows) and widths 100 + code.
std::vector<BYTE> SwissPfm() {
  // The image is 713 bytes of tables followed by "Foo" and its terminator, 717 in all. The blocks
  // refer to each other by offset: 713 is stored at 105, and 661, the base of the last group of
  // writes, at 633. Moving a block means changing the stored offset as well.
  std::vector<BYTE> b(717, 0);
  // Stores 16 bits low byte first at any offset, odd ones included; -140 becomes 74 FF.
  auto w16 = [&](size_t at, int v) { b[at] = BYTE(v), b[at + 1] = BYTE(v >> 8); };
  w16(0, 0x100);
  w16(74, 10);   // ascent
  w16(83, 400);
  b[90] = 0x21;
  w16(93, 400);  // maximum width
  b[96] = 255, b[98] = 32;
  w16(105, 713);
  // The 257 entries fill bytes 117 to 630, right up to the next field at 631. Code 'A' gets 165
  // and code 255 gets 355; the mask makes the extra last entry 100 again.
  for (int c = 0; c < 257; ++c) w16(117 + 2 * c, 100 + (c & 0xFF));
  w16(631, 30);
  w16(633, 661);
  w16(661 + 12, 1000);  // master units
  w16(661 + 34, 40);    // underline width
  w16(661 + 38, -140);  // lower underline offset: position -100
  w16(661 + 44, 300);   // strikeout offset
  std::memcpy(b.data() + 713, "Foo", 4);
  return b;
}

// Gives each test a hand-built device block: a zeroed byte buffer whose fields are written at the
// fontpdev offsets, with pointers to the devmode, the loaded graphics module and the table of 45
// resident fonts. Face 5 is replaced by the synthetic Swiss font so that its widths and leading
// are known numbers. Tests build a FONTOBJ with Font, pass it to the query functions with the
// block, and read results from the output structures or back out of the block.
class FontQueryTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    std::filesystem::path to = HostPath("drives/c/DRIVERS/liborrigfx.so");
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(kLibDir + "/liborrigfx.so", to, std::filesystem::copy_options::overwrite_existing);
    module_ = LoadLibraryW(u"C:\\DRIVERS\\liborrigfx.so");
    ASSERT_NE(module_, nullptr);
    std::memset(&dm_, 0, sizeof dm_);
    dm_.dm.dmPrintQuality = 600;
    dm_.dm.dmYResolution = 600;
    pdev_.assign(12000, 0);
    // The block is filled before the first GetFont call, which receives it. It holds the address
    // of dm_, so later changes to dm_ are visible through it.
    Put(fontpdev::kDevmode, &dm_);
    Put(fontpdev::kModule, module_);
    Put(fontpdev::kResidentFonts, DWORD(45));
    // The array decays to a pointer when passed by value, so the block stores the table's address,
    // and the swap of entry 4 below needs no second Put.
    Put(fontpdev::kFontArray, fonts_);
    for (DWORD id = 1; id <= 45; ++id) {
      fonts_[id - 1] = GetFont(pdev_.data(), id);
      ASSERT_NE(fonts_[id - 1], nullptr) << id;
    }
    swiss_ = SwissPfm();
    // Faces count from 1 and the table from 0, so entry 4 is face 5. The resident font is released
    // before its slot is overwritten.
    PCLFreeNtm(fonts_[4]);
    fonts_[4] = PCLBuildNtmFromPfm(pdev_.data(), swiss_.data(), DWORD(swiss_.size()), 5);
    ASSERT_NE(fonts_[4], nullptr);
  }
  void TearDown() override {
    // Fonts and glyph set are released before the module is unloaded.
    for (NTM*& n : fonts_) PCLFreeNtm(n), n = nullptr;
    FreePCLGlyphSet();
    if (module_) FreeLibrary(module_);
    MachineTest::TearDown();
  }
  template <class T>
  void Put(DWORD offset, T value) {
    // Copies sizeof value bytes without a range check, so the type passed must have the field's
    // width; hence the DWORD cast on the font count.
    std::memcpy(pdev_.data() + offset, &value, sizeof value);
  }
  LONG Get(DWORD offset) {
    LONG v;
    std::memcpy(&v, pdev_.data() + offset, sizeof v);
    return v;
  }
  FONTOBJ Font(ULONG face, XFORMOBJ* xo) {
    // The object keeps the caller's transform pointer, so the XFORMOBJ must outlive it. Faces
    // outside 1 to 45, used by the refusal tests, get a null pifiHost instead of an index outside
    // the table.
    FONTOBJ fo{};
    fo.iFace = face;
    fo.flFontType = FO_TYPE_DEVICE;
    fo.pxoHost = xo;
    fo.pifiHost = face >= 1 && face <= 45 ? fonts_[face - 1]->pIfi : nullptr;
    return fo;
  }
  BYTE* pdev() { return pdev_.data(); }

  HMODULE module_ = nullptr;
  ENVDEVMODE dm_;
  std::vector<BYTE> pdev_;
  std::vector<BYTE> swiss_;
  NTM* fonts_[45] = {};
};

TEST(Hypotenuse, SmallestIntegerNotBelowTheLength) {
  // The result rounds up: (1, 1) is 1.41 and gives 2, (2, 3) is 3.61 and gives 4. For 46341 each
  // square already exceeds INT32_MAX, and the length, 65536.07, becomes 65537. The magnitude of
  // INT32_MIN is one more than a LONG can hold, so the result stops at 0x7FFFFFFF.
  struct Case {
    LONG x, y, length;
  } cases[] = {
      {3, 4, 5}, {1, 1, 2}, {0, -7, 7}, {-7, 0, 7}, {0, 0, 0}, {-3, -4, 5}, {5, 12, 13}, {2, 3, 4},
      {46341, 46341, 65537},            // squares beyond 32 bits
      {2000000000, 1, 2000000001},      // one past the larger side
      {INT32_MIN, 0, 0x7FFFFFFF},       // not representable: the largest length
      {INT32_MIN, INT32_MIN, 0x7FFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(iHipot(c.x, c.y), c.length) << c.x << "," << c.y;
}

TEST(QuarterPoints, RemaindersRoundToTheNearestQuarter) {
  // Sizes are in hundredths of a point, so a quarter is 25. The pairs straddle each midpoint:
  // remainder 12 falls to 0 and 13 rises to 25, 37 and 38 part around 25 and 50, and so on. 1299
  // carries into the next whole point, while a negative size comes back unchanged.
  const std::pair<LONG, LONG> cases[] = {{1212, 1200}, {1213, 1225}, {1237, 1225}, {1238, 1250}, {1262, 1250},
                                         {1263, 1275}, {1287, 1275}, {1288, 1300}, {1200, 1200}, {1299, 1300},
                                         {12, 0},      {-13, -13}};
  for (auto [in, out] : cases) EXPECT_EQ(RndToQtrPt(in), out) << in;
}

TEST_F(FontQueryTest, GlyphSetCoversTheAnsiCodes) {
  ASSERT_TRUE(ComputePCLGlyphSet());
  FD_GLYPHSET* set = gpGlyphSet;
  ASSERT_NE(set, nullptr);
  // A second call must succeed and leave the same set in the global.
  EXPECT_TRUE(ComputePCLGlyphSet());
  EXPECT_EQ(gpGlyphSet, set) << "built once";
  auto handleOf = [&](WCHAR wc) -> LONG {
    for (ULONG r = 0; r < set->cRuns; ++r) {
      const WCRUN& run = set->awcrun[r];
      // A run covers cGlyphs consecutive characters from wcLow, and phg is indexed from the run's
      // start. Characters in no run give -1.
      if (wc >= run.wcLow && wc < run.wcLow + run.cGlyphs) return LONG(run.phg[wc - run.wcLow]);
    }
    return -1;
  };
  EXPECT_EQ(handleOf(u'A'), 'A');
  // Handles are Windows-1252 codes rather than Unicode values, so U+20AC maps to 0x80.
  EXPECT_EQ(handleOf(u'\u20AC'), 0x80) << "euro sign";
  EXPECT_EQ(handleOf(u'\u2122'), 0x99) << "trade mark sign";
  EXPECT_EQ(handleOf(u'\u00FF'), 0xFF);
  EXPECT_EQ(handleOf(u'\u0100'), -1);
  // Starts nonzero so that the zero checked below must have been written by the query.
  ULONG_PTR id = 5;
  EXPECT_EQ(PDLQueryFontTree(pdev(), 0, 9, QFT_GLYPHSET, &id, pdev()), set);
  EXPECT_EQ(id, 0u);
  // Kerning pairs yield null too, but as a known mode, unlike the rejected ones below.
  EXPECT_EQ(PDLQueryFontTree(pdev(), 0, 9, QFT_KERNPAIRS, &id, pdev()), nullptr);
  struct Bad {
    ULONG face, mode;
  } bad[] = {{9, 1}, {9, 4}, {0, QFT_GLYPHSET}, {46, QFT_GLYPHSET}};
  // Faces 0 and 46 lie just outside the table. Clearing the last error each time proves that the
  // code comes from this call.
  for (const Bad& b : bad) {
    SetLastError(0);
    EXPECT_EQ(PDLQueryFontTree(pdev(), 0, b.face, b.mode, &id, pdev()), nullptr) << b.face << " " << b.mode;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  FreePCLGlyphSet();
  // The global is reset as well, so the local set pointer must not be used from here on.
  EXPECT_EQ(gpGlyphSet, nullptr);
}

TEST_F(FontQueryTest, TwelvePointCourierAdvancesInWholePixels) {
  XFORMOBJ xo = Scale(12, 600);
  FONTOBJ fo = Font(9, &xo);
  std::vector<HGLYPH> glyphs(256);
  for (HGLYPH g = 0; g < 256; ++g) glyphs[g] = g;
  std::vector<USHORT> widths(256, 0);
  ASSERT_TRUE(PDLQueryAdvanceWidths(pdev(), &fo, QAW_GETWIDTHS, glyphs.data(), widths.data(), 256, pdev()));
  // The em is 100 pixels and a Courier advance is 0.6 em, so 60 pixels, times 16 for the four
  // fraction bits, is 960.
  for (HGLYPH g = 0; g < 256; ++g) EXPECT_EQ(widths[g], 960) << g;  // 60 pixels in 28.4
}

TEST_F(FontQueryTest, AdvanceWidthsOfAProportionalFont) {
  XFORMOBJ xo = Scale(10, 300);  // em 41.67 pixels
  FONTOBJ fo = Font(5, &xo);
  const HGLYPH glyphs[] = {0, 'A', 255};
  USHORT widths[3];
  ASSERT_TRUE(PDLQueryAdvanceWidths(pdev(), &fo, QAW_GETEASYWIDTHS, glyphs, widths, 3, pdev()));
  // width x 41.67 / 1000 pixels, rounded: 100 -> 4.17 -> 4, 165 -> 6.88 -> 7, 355 -> 14.79 -> 15.
  EXPECT_EQ(widths[0], 4 * 16);
  // Rounding to a whole pixel comes before the conversion to 28.4: 6.875 pixels converted directly
  // would give 110, not 112.
  EXPECT_EQ(widths[1], 7 * 16);
  EXPECT_EQ(widths[2], 15 * 16);
}

TEST_F(FontQueryTest, AdvanceWidthRefusals) {
  XFORMOBJ xo = Scale(12, 600);
  FONTOBJ fo = Font(9, &xo);
  FONTOBJ noXform = Font(9, nullptr);
  FONTOBJ badFace = Font(46, &xo);
  // The second glyph matters just in the last call, which passes a count of 2.
  HGLYPH glyphs[] = {'A', 256};
  USHORT widths[2] = {7, 7};
  SetLastError(0);
  EXPECT_FALSE(PDLQueryAdvanceWidths(pdev(), &fo, 2, glyphs, widths, 1, pdev()));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A count of zero succeeds with nothing to do.
  EXPECT_TRUE(PDLQueryAdvanceWidths(pdev(), &fo, QAW_GETWIDTHS, glyphs, widths, 0, pdev()));
  EXPECT_FALSE(PDLQueryAdvanceWidths(pdev(), &noXform, QAW_GETWIDTHS, glyphs, widths, 1, pdev()));
  SetLastError(0);
  EXPECT_FALSE(PDLQueryAdvanceWidths(pdev(), &badFace, QAW_GETWIDTHS, glyphs, widths, 1, pdev()));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_FALSE(PDLQueryAdvanceWidths(pdev(), &fo, QAW_GETWIDTHS, glyphs, widths, 2, pdev()))
      << "glyph 256 lies past the width table";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(FontQueryTest, GlyphDataFollowsTheTransform) {
  XFORMOBJ xo = Scale(12, 600);
  FONTOBJ fo = Font(9, &xo);
  GLYPHDATA gd;
  // The fill pattern makes a field that the query leaves unwritten fail its check.
  std::memset(&gd, 0xCC, sizeof gd);
  ASSERT_EQ(PDLQueryFontData(pdev(), &fo, QFD_GLYPHANDBITMAP, 'A', &gd, nullptr, 0, pdev()), 0);
  EXPECT_EQ(gd.hg, HGLYPH('A'));
  EXPECT_EQ(gd.fxD, 960);
  EXPECT_EQ(gd.fxA, 0);
  EXPECT_EQ(gd.fxAB, 960);
  // ptqD holds the advance as a 64-bit vector: the high part is the 28.4 value and the low part a
  // further fraction, zero for whole pixels.
  EXPECT_EQ(gd.ptqD.x.HighPart, 960);
  EXPECT_EQ(gd.ptqD.x.LowPart, 0u);
  EXPECT_EQ(gd.ptqD.y.HighPart, 0);
  // Entry 8 is face 9. At 0.1 pixel per unit the box edges are divided by ten, rounded to whole
  // pixels and then multiplied by 16.
  const IFIMETRICS* ifi = fonts_[8]->pIfi;
  EXPECT_EQ(gd.fxInkTop, LONG(std::lround(ifi->rclFontBox.top / 10.0)) * 16);
  EXPECT_EQ(gd.fxInkBottom, -LONG(std::lround(-ifi->rclFontBox.bottom / 10.0)) * 16);
  EXPECT_EQ(gd.fxInkTop & 15, 0);

  // Turned a quarter: the advance runs along the device y axis.
  XFORMOBJ turned{0, -0.1f, -0.1f, 0, 0, 0};
  FONTOBJ fo2 = Font(9, &turned);
  ASSERT_EQ(PDLQueryFontData(pdev(), &fo2, QFD_GLYPHANDBITMAP, 'A', &gd, nullptr, 0, pdev()), 0);
  EXPECT_EQ(gd.fxD, 960);
  EXPECT_EQ(gd.ptqD.x.HighPart, 0);
  EXPECT_EQ(gd.ptqD.y.HighPart, -960);
}

TEST_F(FontQueryTest, GlyphDataRefusals) {
  XFORMOBJ xo = Scale(12, 600);
  FONTOBJ fo = Font(9, &xo);
  FONTOBJ noXform = Font(9, nullptr);
  FONTOBJ badFace = Font(0, &xo);
  GLYPHDATA gd;
  // Without an output structure the call still succeeds and returns 0.
  EXPECT_EQ(PDLQueryFontData(pdev(), &fo, QFD_GLYPHANDBITMAP, 'A', nullptr, nullptr, 0, pdev()), 0);
  SetLastError(0);
  EXPECT_EQ(PDLQueryFontData(pdev(), &fo, QFD_GLYPHANDBITMAP, 256, &gd, nullptr, 0, pdev()), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(PDLQueryFontData(pdev(), &fo, QFD_GLYPHANDBITMAP, 0xFFFFFFFF, &gd, nullptr, 0, pdev()), -1);
  EXPECT_EQ(PDLQueryFontData(pdev(), &noXform, QFD_GLYPHANDBITMAP, 'A', &gd, nullptr, 0, pdev()), -1);
  SetLastError(0);
  EXPECT_EQ(PDLQueryFontData(pdev(), &badFace, QFD_GLYPHANDBITMAP, 'A', &gd, nullptr, 0, pdev()), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(PDLQueryFontData(pdev(), &fo, 2, 'A', &gd, nullptr, 0, pdev()), -1);
}

TEST_F(FontQueryTest, MaximumExtentsOfCourier) {
  XFORMOBJ xo = Scale(12, 600);
  FONTOBJ fo = Font(9, &xo);
  EXPECT_EQ(PDLQueryFontData(pdev(), &fo, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0, pdev()), 124);
  FONTOBJ noXform = Font(9, nullptr);
  EXPECT_EQ(PDLQueryFontData(pdev(), &noXform, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0, pdev()), 124)
      << "the size alone needs no transform";
  // One byte short of the required 124. The pattern shows that a refused call writes nothing to
  // the buffer.
  std::vector<BYTE> small(123, 0xAB);
  SetLastError(0);
  EXPECT_EQ(PDLQueryFontData(pdev(), &fo, QFD_MAXEXTENTS, 0, nullptr, small.data(), 123, pdev()), -1);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  for (BYTE b : small) ASSERT_EQ(b, 0xAB);

  FD_DEVICEMETRICS dm;
  GLYPHDATA gd;
  ASSERT_EQ(PDLQueryFontData(pdev(), &fo, QFD_MAXEXTENTS, 0, &gd, &dm, sizeof dm, pdev()), 124);
  EXPECT_EQ(dm.flRealizedType, 0u);
  EXPECT_FLOAT_EQ(dm.pteBase.x, 1);
  EXPECT_FLOAT_EQ(dm.pteBase.y, 0);
  EXPECT_FLOAT_EQ(dm.pteSide.x, 0);
  EXPECT_FLOAT_EQ(dm.pteSide.y, 1) << "notional down is device down";
  EXPECT_EQ(dm.cxMax, 60u);
  EXPECT_EQ(dm.lD, 60) << "fixed pitch";
  EXPECT_EQ(dm.lNonLinearExtLeading, 0) << "fixed pitch";
  const IFIMETRICS* ifi = fonts_[8]->pIfi;
  // Ascender and descender are in 28.4, hence the factor 16; the underline and strikeout values
  // below are whole pixels. The descender is a positive distance, with the sign opposite to
  // fxInkBottom in the glyph data.
  EXPECT_EQ(dm.fxMaxAscender, LONG(std::lround(ifi->rclFontBox.top / 10.0)) * 16);
  EXPECT_EQ(dm.fxMaxDescender, LONG(std::lround(-ifi->rclFontBox.bottom / 10.0)) * 16);
  EXPECT_EQ(dm.ptlUnderline1.y, LONG(std::lround(ifi->fwdUnderscorePosition / 10.0)));
  EXPECT_EQ(dm.ptlULThickness.y, -LONG(std::lround(ifi->fwdUnderscoreSize / 10.0)));
  // Strikeout borrows the underline's thickness.
  EXPECT_EQ(dm.ptlSOThickness.y, dm.ptlULThickness.y);
}

TEST_F(FontQueryTest, SwissExternalLeadingGrowsWithThePointSize) {
  // (leading points x 600 / 72 - 10 x em pixels / 1000) x 16, truncated.
  const std::pair<double, LONG> cases[] = {{12, 250}, {13, 382}, {14, 514}};
  // The leading points are 2, 3 and 4 for these sizes. At 12 points, 2 x 600 / 72 is 16.67 pixels,
  // less 1 pixel for the 10-unit font box on a 100-pixel em, leaving 15.67; times 16 that is
  // 250.67, cut to 250.
  for (auto [points, leading] : cases) {
    XFORMOBJ xo = Scale(points, 600);
    FONTOBJ fo = Font(5, &xo);
    FD_DEVICEMETRICS dm;
    GLYPHDATA gd;
    ASSERT_EQ(PDLQueryFontData(pdev(), &fo, QFD_MAXEXTENTS, 0, &gd, &dm, sizeof dm, pdev()), 124);
    EXPECT_EQ(dm.lNonLinearExtLeading, leading) << points;
    EXPECT_EQ(dm.lD, 0);
    // The same dm is passed again, so the zero must have been written over the earlier leading.
    ASSERT_EQ(PDLQueryFontData(pdev(), &fo, QFD_MAXEXTENTS, 0, nullptr, &dm, sizeof dm, pdev()), 124);
    EXPECT_EQ(dm.lNonLinearExtLeading, 0) << "no leading without glyph data";
  }
}

TEST_F(FontQueryTest, ExtendedTextMetricsAndEscapes) {
  // Each pair is an escape number and the expected answer, 1 for supported. The number is passed
  // as a 4-byte input; a 2-byte or null input counts as unsupported.
  const ULONG asks[][2] = {{QUERYESCSUPPORT, 1}, {GETEXTENDEDTEXTMETRICS, 1}, {7, 0}, {257, 0}};
  for (auto& a : asks)
    EXPECT_EQ(PDLFontManagement(nullptr, nullptr, QUERYESCSUPPORT, 4, &a[0], 0, nullptr, nullptr), a[1]) << a[0];
  EXPECT_EQ(PDLFontManagement(nullptr, nullptr, QUERYESCSUPPORT, 2, &asks[0][0], 0, nullptr, nullptr), 0u);
  EXPECT_EQ(PDLFontManagement(nullptr, nullptr, QUERYESCSUPPORT, 4, nullptr, 0, nullptr, nullptr), 0u);

  // No transform is needed here, since the metrics are copied from the font's own record.
  FONTOBJ fo = Font(9, nullptr);
  EXTTEXTMETRIC etm;
  ASSERT_EQ(PDLFontManagement(nullptr, &fo, GETEXTENDEDTEXTMETRICS, 0, nullptr, sizeof etm, &etm, pdev()), 1u);
  EXPECT_EQ(std::memcmp(&etm, fonts_[8]->pEtm, 52), 0);
  // The record is 52 bytes, so 51 is the largest size that must still be refused.
  std::vector<BYTE> small(51, 0xAB);
  SetLastError(0);
  EXPECT_EQ(PDLFontManagement(nullptr, &fo, GETEXTENDEDTEXTMETRICS, 0, nullptr, 51, small.data(), pdev()), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  for (BYTE b : small) ASSERT_EQ(b, 0xAB);
  EXPECT_EQ(PDLFontManagement(nullptr, &fo, GETEXTENDEDTEXTMETRICS, 0, nullptr, sizeof etm, &etm, nullptr), 0u);
  FONTOBJ bad = Font(46, nullptr);
  SetLastError(0);
  EXPECT_EQ(PDLFontManagement(nullptr, &bad, GETEXTENDEDTEXTMETRICS, 0, nullptr, sizeof etm, &etm, pdev()), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(PDLFontManagement(nullptr, &fo, 3, 0, nullptr, sizeof etm, &etm, pdev()), 0u);
}

TEST_F(FontQueryTest, PointSizeFromTheTransform) {
  // The return value is the height rounded to a quarter point, while the height output keeps the
  // exact hundredths: 12.12 points returns 1200 but reports 1212. The width is worked out
  // separately, so a stretch of 0.5 gives 600 and sets the scaled flag.
  struct Case {
    double points, stretch;
    LONG result, height, width, scaled;
  } cases[] = {
      {12, 1, 1200, 1200, 1200, 0},
      {12, 0.5, 1200, 1200, 600, 1},
      {12.12, 1, 1200, 1212, 1212, 0},  // 101 pixels
  };
  for (const Case& c : cases) {
    XFORMOBJ xo = Scale(c.points, 600, 1000, c.stretch);
    FONTOBJ fo = Font(9, &xo);
    LONG height = 0;
    EXPECT_EQ(GetPointSize(pdev(), &fo, &height), c.result) << c.points;
    EXPECT_EQ(height, c.height);
    // GetPointSize leaves the width and the flag in the device block, so they are read after the
    // call.
    EXPECT_EQ(Get(fontpdev::kPointWidth), c.width);
    EXPECT_EQ(Get(fontpdev::kScaledFont), c.scaled);
  }
  LONG height;
  FONTOBJ noXform = Font(9, nullptr);
  EXPECT_EQ(GetPointSize(pdev(), &noXform, &height), -1);
  XFORMOBJ xo = Scale(12, 600);
  FONTOBJ noIfi = Font(9, &xo);
  // Font fills in the metrics pointer for a valid face, so it is cleared by hand to reach this
  // refusal.
  noIfi.pifiHost = nullptr;
  EXPECT_EQ(GetPointSize(pdev(), &noIfi, &height), -1);
  EXPECT_EQ(GetPointSize(pdev(), nullptr, &height), -1);
  FONTOBJ fo = Font(9, &xo);
  EXPECT_EQ(GetPointSize(pdev(), &fo, nullptr), -1);
}

// The engine realises fonts for the whole page; in a scaled page (an N-up
// cell, a zoom) the size the printer is given shrinks or grows with it,
// while the unscaled height stays the engine's.
TEST_F(FontQueryTest, PointSizeInAScaledPage) {
  struct Case {
    LONG subPages, divisor, scale;
    bool driverScales;
    LONG result, width;
  } cases[] = {
      {2, 1000, 647, true, 776, 776},     // two up: 7.76 pt, kept to 1/100 point
      {4, 1000, 500, true, 600, 600},     // four up
      {0, 100, 150, true, 1800, 1800},    // zoom 150
      {0, 100, 50, true, 600, 600},       // zoom 50
      {2, 1000, 647, false, 1200, 1200},  // the engine scales the cells itself
      {-1, 1000, 647, true, 1200, 1200},  // N-up off
  };
  for (const Case& c : cases) {
    // The layout is written in place inside the device block, which survives from one case to the
    // next, so every field a case depends on is set each time round.
    LAYOUT* layout = reinterpret_cast<LAYOUT*>(pdev() + fontpdev::kLayout);
    layout->nSubPages = c.subPages;
    layout->lDivisor = c.divisor;
    layout->subPage.xScale = layout->subPage.yScale = c.scale;
    // Reaches the query through the devmode address stored in the block.
    dm_.priv.dwFeatures = c.driverScales ? DWORD{ENVF_DRIVER_SCALES_NUP} : DWORD{0};
    XFORMOBJ xo = Scale(12, 600);
    FONTOBJ fo = Font(9, &xo);
    LONG height = 0;
    EXPECT_EQ(GetPointSize(pdev(), &fo, &height), c.result) << c.subPages << " " << c.scale;
    // The height output is the unscaled one; the page scale shows in the return value and the
    // stored width.
    EXPECT_EQ(height, 1200);
    EXPECT_EQ(Get(fontpdev::kPointWidth), c.width) << c.subPages << " " << c.scale;
  }
}

}  // namespace
