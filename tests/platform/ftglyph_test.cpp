// TrueType reading and glyph rendering of the engine: metrics record,
// character map and glyph bitmaps of a TrueType font object.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plat/text.h"

namespace {

// The glyph indices, advances and boxes expected below were taken from this face, so another font
// at this path would fail them.
const char* kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* kMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";

// A file that cannot be opened gives an empty vector rather than an error, so callers have to look
// at the size.
std::vector<BYTE> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// dp counts bytes from the start of the record, so the pointer is cast to BYTE before the
// addition. The text is read up to its terminating zero.
std::u16string NameAt(const IFIMETRICS* ifi, PTRDIFF dp) {
  return std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) + dp));
}

class TrueTypeFont : public ::testing::Test {
 protected:
  // The size check catches the empty vector that ReadFile returns for a missing font. A fatal
  // failure here keeps the test body from running on no data.
  void SetUp() override {
    image = ReadFile(kSans);
    ASSERT_GT(image.size(), 100000u) << kSans;
  }
  // Also runs for tests that never call Realise, where fo is still all zeros, and after tests that
  // have released fo themselves. The release therefore has to accept an object with nothing
  // attached.
  void TearDown() override { EngReleaseFontObject(&fo); }
  // A font object of the image scaled by s (em = 2048 * s pixels) through
  // the matrix (m11, m12, m21, m22) of notional to device space.
  void Realise(float m11, float m12, float m21, float m22, ULONG sim = 0) {
    // fo borrows both xo and the image by pointer. A test can thus change the transform in place
    // through xo, and image must not be resized while fo is in use. Resetting fo drops whatever
    // rendering has attached to it, so a used object must go through EngReleaseFontObject before
    // the next Realise.
    xo = XFORMOBJ{m11, m12, m21, m22, 0, 0};
    fo = FONTOBJ{};
    fo.iUniq = 1;
    fo.flFontType = FO_TYPE_TRUETYPE | sim;
    fo.pxoHost = &xo;
    fo.pvTrueTypeHost = image.data();
    fo.cjTrueTypeHost = static_cast<ULONG>(image.size());
  }
  // hg starts as HGLYPH_INVALID so that a failed lookup cannot be mistaken for glyph 0, which is
  // the answer for a character the font lacks.
  HGLYPH Glyph(char16_t ch) {
    HGLYPH hg = HGLYPH_INVALID;
    EXPECT_TRUE(EngTrueTypeGlyphIndices(image.data(), static_cast<ULONG>(image.size()), 0, &ch, 1, &hg));
    return hg;
  }
  // Returns null when the call leaves out untouched or clears it, so callers check the pointer
  // before use. The tests do not free the record; they release fo as a whole.
  GLYPHDATA* Bits(HGLYPH hg) {
    void* out = nullptr;
    EXPECT_EQ(FONTOBJ_cGetGlyphs(&fo, FO_GLYPHBITS, 1, &hg, &out), 1u);
    return static_cast<GLYPHDATA*>(out);
  }
  std::vector<BYTE> image;
  XFORMOBJ xo{};
  FONTOBJ fo{};
};

TEST_F(TrueTypeFont, MetricsRecordFromTheFontTables) {
  IFIMETRICS* ifi = EngCreateTrueTypeMetrics(image.data(), static_cast<ULONG>(image.size()), 0);
  ASSERT_NE(ifi, nullptr);
  // The names are stored as byte offsets into the record itself, and the family name is expected
  // at byte 184.
  EXPECT_EQ(ifi->dpwszFamilyName, 184);
  EXPECT_EQ(NameAt(ifi, ifi->dpwszFamilyName), u"Liberation Sans");
  EXPECT_EQ(NameAt(ifi, ifi->dpwszStyleName), u"Regular");
  EXPECT_EQ(NameAt(ifi, ifi->dpwszFaceName), u"Liberation Sans");
  EXPECT_LE(static_cast<ULONG>(ifi->dpwszUniqueName), ifi->cjThis);
  // The widths and heights that follow are in font units, 2048 to the em, not in pixels.
  EXPECT_EQ(ifi->fwdUnitsPerEm, 2048);
  EXPECT_EQ(ifi->fwdAveCharWidth, 1187);
  EXPECT_EQ(ifi->fwdMaxCharInc, 2740);
  EXPECT_EQ(ifi->fwdWinAscender, 1854);
  EXPECT_EQ(ifi->fwdWinDescender, 434);
  EXPECT_EQ(ifi->fwdCapHeight, 1409);
  EXPECT_EQ(ifi->fwdXHeight, 1082);
  EXPECT_EQ(ifi->usWinWeight, 400);
  EXPECT_EQ(ifi->fsSelection, FM_SEL_REGULAR);
  EXPECT_EQ(ifi->jWinCharSet, 0);
  // The low bits hold the pitch and the high four bits the family: 0x22 is variable pitch (2) with
  // swiss (0x20), and 0x31 below is fixed pitch (1) with modern (0x30).
  EXPECT_EQ(ifi->jWinPitchAndFamily, 0x22) << "variable pitch, swiss";
  EXPECT_EQ(ifi->lItalicAngle, 0);
  EXPECT_EQ(ifi->rclFontBox.left, -1114);
  // The y axis points up in font units, so top is larger than bottom, the reverse of the device
  // rectangles in the bitmap tests.
  EXPECT_EQ(ifi->rclFontBox.top, 2007);
  EXPECT_EQ(ifi->rclFontBox.right, 2666);
  EXPECT_EQ(ifi->rclFontBox.bottom, -621);
  EXPECT_EQ(ifi->panose.bFamilyType, 2);
  EXPECT_EQ(ifi->panose.bSerifStyle, 11);
  EXPECT_EQ(ifi->panose.bXHeight, 4);
  EngFreeTrueTypeMetrics(ifi);

  std::vector<BYTE> mono = ReadFile(kMono);
  ifi = EngCreateTrueTypeMetrics(mono.data(), static_cast<ULONG>(mono.size()), 0);
  ASSERT_NE(ifi, nullptr);
  EXPECT_EQ(ifi->jWinPitchAndFamily, 0x31) << "fixed pitch, modern";
  EXPECT_TRUE(ifi->flInfo & FM_INFO_CONSTANT_WIDTH);
  EngFreeTrueTypeMetrics(ifi);
}

TEST_F(TrueTypeFont, CharacterMap) {
  // Five characters: l, A, a space, the euro sign and a private-use one. The backslash of the
  // second escape ends the first, which would otherwise take in further hex digits.
  const char16_t text[] = u"lA \x20AC\xE000";
  HGLYPH hg[5] = {};
  // The call succeeds although one character is not in the font; a missing character shows only as
  // index 0 in its own slot.
  ASSERT_TRUE(EngTrueTypeGlyphIndices(image.data(), static_cast<ULONG>(image.size()), 0, text, 5, hg));
  EXPECT_EQ(hg[0], 79u);
  EXPECT_EQ(hg[1], 36u);
  EXPECT_EQ(hg[2], 3u);
  EXPECT_NE(hg[3], 0u) << "the euro sign is in the font";
  EXPECT_EQ(hg[4], 0u) << "a private-use character is not";
  EXPECT_EQ(EngTrueTypeFaceCount(image.data(), static_cast<ULONG>(image.size())), 1u);
}

// 'l' of Liberation Sans is the rectangle x 138..318, y 0..1484 with an
// advance of 455. At 1/16 pixel per unit pixel centres inside it are the
// columns 9..19 and the rows 0..92 above the baseline.
TEST_F(TrueTypeFont, UprightGlyphBitmap) {
  // m22 is negative because device y grows downwards while font y grows upwards.
  Realise(0.0625f, 0, 0, -0.0625f);
  GLYPHDATA* gd = Bits(Glyph(u'l'));
  ASSERT_NE(gd, nullptr);
  ASSERT_NE(gd->pgb, nullptr);
  EXPECT_EQ(gd->hg, 79u);
  // 455 / 16 is 28.4375 pixels, and 28.4 fixed point multiplies by 16 again. At this scale the
  // advance in 28.4 is therefore the same number as in font units.
  EXPECT_EQ(gd->fxD, 455) << "28.4 advance of 28.4375 pixels";
  EXPECT_EQ(gd->ptqD.x.HighPart, 455);
  EXPECT_EQ(gd->ptqD.y.HighPart, 0);
  const GLYPHBITS* gb = gd->pgb;
  // The left edge 138 / 16 = 8.625 leaves out the centre at 8.5 and takes the one at 9.5. The
  // right edge 318 / 16 = 19.875 takes 19.5, which makes 11 columns. The top 1484 / 16 = 92.75
  // takes 92.5, which makes 93 rows, the highest at device y -93.
  EXPECT_EQ(gb->ptlOrigin.x, 9);
  EXPECT_EQ(gb->ptlOrigin.y, -93);
  EXPECT_EQ(gb->sizlBitmap.cx, 11);
  EXPECT_EQ(gb->sizlBitmap.cy, 93);
  // Eleven pixels take two bytes a row, the leftmost pixel in the highest bit: eight set bits,
  // then three set bits and five of padding (0xE0).
  for (LONG row = 0; row < gb->sizlBitmap.cy; ++row) {
    ASSERT_EQ(gb->aj[row * 2], 0xFF) << row;
    ASSERT_EQ(gb->aj[row * 2 + 1], 0xE0) << row;
  }
  // The ink extents are in 28.4, hence the factor 16. fxAB is the edge just after the last column,
  // 19, and fxInkTop counts upwards from the baseline while rclInk.top is a device coordinate.
  EXPECT_EQ(gd->fxA, 9 * 16);
  EXPECT_EQ(gd->fxAB, 20 * 16);
  EXPECT_EQ(gd->fxInkTop, 93 * 16);
  EXPECT_EQ(gd->fxInkBottom, 0);
  EXPECT_EQ(gd->rclInk.top, -93);
  EXPECT_EQ(gd->rclInk.bottom, 0);
}

TEST_F(TrueTypeFont, RotatedGlyphBitmap) {
  // Baseline up the page: notional x goes to device -y, notional y to -x.
  Realise(0, -0.0625f, -0.0625f, 0);
  GLYPHDATA* gd = Bits(Glyph(u'l'));
  ASSERT_NE(gd, nullptr);
  // fxD is the length along the baseline and stays positive at any angle; the direction is in
  // ptqD.
  EXPECT_EQ(gd->fxD, 455);
  EXPECT_EQ(gd->ptqD.x.HighPart, 0);
  EXPECT_EQ(gd->ptqD.y.HighPart, -455);
  const GLYPHBITS* gb = gd->pgb;
  EXPECT_EQ(gb->sizlBitmap.cx, 93);
  EXPECT_EQ(gb->sizlBitmap.cy, 11);
  // The columns 9..19 of the upright glyph become the rows -20..-10, and its rows 0..92 become the
  // columns -93..-1, so the origin is the corner (-93, -20).
  EXPECT_EQ(gb->ptlOrigin.x, -93);
  EXPECT_EQ(gb->ptlOrigin.y, -20);
}

TEST_F(TrueTypeFont, SpaceHasNoInkButAnAdvance) {
  Realise(0.0625f, 0, 0, -0.0625f);
  GLYPHDATA* gd = Bits(Glyph(u' '));
  ASSERT_NE(gd, nullptr);
  EXPECT_EQ(gd->fxD, 569);
  // An empty glyph still has a pgb, with a bitmap of size 0 by 0, so callers may read the size
  // without a null check.
  EXPECT_EQ(gd->pgb->sizlBitmap.cx, 0);
  EXPECT_EQ(gd->pgb->sizlBitmap.cy, 0);
  // The handle-only mode answers the metrics without a bitmap.
  HGLYPH hg = 3;
  void* out = nullptr;
  ASSERT_EQ(FONTOBJ_cGetGlyphs(&fo, FO_HGLYPHS, 1, &hg, &out), 1u);
  EXPECT_EQ(static_cast<GLYPHDATA*>(out)->pgb, nullptr);
  EXPECT_EQ(static_cast<GLYPHDATA*>(out)->fxD, 569);
}

TEST_F(TrueTypeFont, SimulatedBoldWidensInkAndAdvance) {
  Realise(0.0625f, 0, 0, -0.0625f);
  // Both plain values are copied out before fo is released, so nothing is read from the old
  // records afterwards. Glyph 79 is the 'l'.
  const LONG plain = Bits(79)->pgb->sizlBitmap.cx;
  const FIX plainAdvance = Bits(79)->fxD;
  EngReleaseFontObject(&fo);
  Realise(0.0625f, 0, 0, -0.0625f, FO_SIM_BOLD);
  GLYPHDATA* gd = Bits(79);
  EXPECT_GT(gd->pgb->sizlBitmap.cx, plain);
  EXPECT_GT(gd->fxD, plainAdvance);
}

// CPU time of the calling thread, so that waiting and the load of other processes do not disturb
// the comparison of two intervals.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// A glyph of 999 points at 600 dpi, simulated bold, asked for again and
// again (its advance, its bits, in every band): rendered once, so the
// further answers cost a fraction of the first.
TEST_F(TrueTypeFont, LargeGlyphIsRenderedOnce) {
  // 999 points at 600 dpi are 999 * 600 / 72 = 8325 pixels per em, or about 4.07 pixels per font
  // unit.
  const float s = 999.0f * 600 / 72 / 2048;
  Realise(s, 0, 0, -s, FO_SIM_BOLD);
  const HGLYPH hg = Glyph(u'W');
  const double t0 = ThreadSeconds();
  GLYPHDATA* first = Bits(hg);
  ASSERT_NE(first, nullptr);
  const double once = ThreadSeconds() - t0;
  const SIZEL size = first->pgb->sizlBitmap;
  ASSERT_GT(size.cx, 5000);
  // A copy of the bits, to compare with later answers. Rows are padded to whole bytes, hence (cx +
  // 7) / 8 bytes for each.
  const std::vector<BYTE> bits(first->pgb->aj, first->pgb->aj + size.cy * ((size.cx + 7) / 8));
  const double t1 = ThreadSeconds();
  // Ten rounds of a metrics request and a bitmap request. Rendering anew for the bitmaps alone
  // would cost about ten times the first call, so the limit of four leaves room for comparing the
  // bits but not for that.
  for (int i = 0; i < 10; ++i) {
    HGLYPH h = hg;
    void* out = nullptr;
    ASSERT_EQ(FONTOBJ_cGetGlyphs(&fo, FO_HGLYPHS, 1, &h, &out), 1u);
    GLYPHDATA* again = Bits(hg);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->pgb->sizlBitmap.cx, size.cx);
    ASSERT_TRUE(std::equal(bits.begin(), bits.end(), again->pgb->aj));
  }
  EXPECT_LT(ThreadSeconds() - t1, 4 * once) << "one render: " << once << " s";
  // Another transform of the same font object is rendered afresh.
  xo.eM11 = s / 2;
  xo.eM22 = -s / 2;
  GLYPHDATA* half = Bits(hg);
  ASSERT_NE(half, nullptr);
  // Half the scale gives about half the width; the limit of three quarters leaves room for the
  // simulated bold and for rounding.
  EXPECT_LT(half->pgb->sizlBitmap.cx, size.cx * 3 / 4);
}

TEST_F(TrueTypeFont, Failures) {
  Realise(0.0625f, 0, 0, -0.0625f);
  HGLYPH hg = 79;
  // Starts as a non-null value so that the check after the call proves that a refusal clears it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(FONTOBJ_cGetGlyphs(&fo, FO_PATHOBJ, 1, &hg, &out), 0u);
  EXPECT_EQ(out, nullptr);
  // hg is a single handle, so a call that honoured the count of 2 would read past it.
  EXPECT_EQ(FONTOBJ_cGetGlyphs(&fo, FO_GLYPHBITS, 2, &hg, &out), 0u);
  // TrueType counts its glyphs in 16 bits, so no font can have this index.
  hg = 100000;
  EXPECT_EQ(FONTOBJ_cGetGlyphs(&fo, FO_GLYPHBITS, 1, &hg, &out), 0u) << "glyph out of range";
  hg = 79;
  fo.pxoHost = nullptr;
  EXPECT_EQ(FONTOBJ_cGetGlyphs(&fo, FO_GLYPHBITS, 1, &hg, &out), 0u) << "no transform";
  // Put back before the font type is changed, so that the next refusal cannot come from the
  // missing transform.
  fo.pxoHost = &xo;
  fo.flFontType = FO_TYPE_DEVICE;
  EXPECT_EQ(FONTOBJ_cGetGlyphs(&fo, FO_GLYPHBITS, 1, &hg, &out), 0u) << "not a TrueType font";
  fo.flFontType = FO_TYPE_TRUETYPE;
  xo.eM11 = 1e9f;
  EXPECT_EQ(FONTOBJ_cGetGlyphs(&fo, FO_GLYPHBITS, 1, &hg, &out), 0u) << "far too large";

  // Truncated images are refused, never read past their end.
  for (size_t cut : {size_t(0), size_t(11), size_t(300), image.size() / 2}) {
    std::vector<BYTE> part(image.begin(), image.begin() + static_cast<long>(cut));
    // Asks for an allocation no larger than the data, so that a memory checker can notice a read
    // past the cut. The cuts at 0 and 11 bytes fall short even of the 12-byte font header.
    part.shrink_to_fit();
    const ULONG size = static_cast<ULONG>(part.size());
    EXPECT_EQ(EngCreateTrueTypeMetrics(part.data(), size, 0), nullptr) << cut;
    EXPECT_EQ(EngTrueTypeFaceCount(part.data(), size), 0u) << cut;
    fo.pvTrueTypeHost = part.data();
    fo.cjTrueTypeHost = size;
    EXPECT_EQ(FONTOBJ_cGetGlyphs(&fo, FO_GLYPHBITS, 1, &hg, &out), 0u) << cut;
  }
  EngReleaseFontObject(&fo);
  EXPECT_EQ(EngCreateTrueTypeMetrics(image.data(), static_cast<ULONG>(image.size()), 1), nullptr) << "no face 1";
}

}  // namespace
