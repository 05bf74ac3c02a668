// Stretchers and source formats: the stretcher chosen per format and
// device, run-length sources (runs, literals, moves across rows, lines ended
// early or overfull, truncated streams), N-up placement and glyph scaling.
#include <gtest/gtest.h>

#include "raster_device.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "config/drvmem.h"
#include "plat/memory.h"
#include "render/bitblt.h"
#include "render/common/colorcc.h"
#include "render/common/halftone.h"
#include "render/common/xfer.h"
#include "render/rasterout.h"
#include "render/stretch.h"

namespace {

using namespace rastertest;


// Raster output in these tests begins with this state: 204 is 0xCC, the plain copy operation (the
// tests pass it as 0xCCCC), followed by opaque source and opaque pattern.
const std::string kPrologue = E + "*l204O" + E + "*v1N" + E + "*v1O";

// A run-length source: the encoded bytes in a block of exactly their size.
struct RleSource {
  // so.pvBits points into this vector and si.psoSrc at the member so. A copied RleSource would
  // still point into the first object, so it is used in place.
  std::vector<BYTE> data;
  SURFOBJ so{};
  STRETCHINFO si{};
  RleSource(LONG cx, LONG cy, std::vector<BYTE> bytes) : data(std::move(bytes)) {
    so.iType = STYPE_BITMAP;
    so.sizlBitmap = {cx, cy};
    // The exact byte count marks where the data stops, which the cases with cut-off streams depend
    // on.
    so.cjBits = static_cast<ULONG>(data.size());
    so.pvBits = data.data();
    so.iBitmapFormat = BMF_FORMAT_8RLE;
    si.psoSrc = &so;
    si.cySrc = static_cast<ULONG>(cy);
  }
  // Every row, top to bottom.
  std::vector<std::vector<BYTE>> Rows() {
    // Rows are asked for from the top although the stream holds the bottom row first, so y = 0
    // wants the last coded row. Each buffer starts as zeros, the value expected for pixels the
    // stream skips.
    std::vector<std::vector<BYTE>> rows;
    RLEACCESS* r = StartRLEAccess(&si);
    // EXPECT and a plain return, because gtest's ASSERT macros need a function that returns void.
    EXPECT_NE(r, nullptr);
    if (!r) return rows;
    for (LONG y = 0; y < so.sizlBitmap.cy; y++) {
      std::vector<BYTE> row(so.sizlBitmap.cx, 0);
      GetRLEScanLine8(&si, r, row.data(), static_cast<ULONG>(row.size()), static_cast<ULONG>(y));
      rows.push_back(row);
    }
    EndRLEAccess(r);
    return rows;
  }
};

using Rows = std::vector<std::vector<BYTE>>;

TEST(RunLength8, StreamsDecodeRowByRow) {
  // A pair (n, v) with n > 0 is a run. After a zero, 0 ends the line, 1 ends the bitmap, 2 is a
  // move by the next two bytes, and 3 or more is a literal padded to an even length. In the first
  // case the literal 11 22 33 is followed by a pad byte, then 01 44 fills the fourth pixel; in the
  // top row the move 01 00 skips one pixel, which stays 0, before three of 0x55.
  struct Case {
    const char* name;
    LONG cx, cy;
    std::vector<BYTE> data;
    // The rows here run opposite to the data. In the move case, 02 01 goes two pixels right and
    // one row up from the bottom row, so the run of 0x99 lands in columns 2 and 3 of the middle
    // row.
    Rows rows;  // top to bottom
  } cases[] = {
      {"runs, odd literal with pad, move, end of bitmap", 4, 3,
       {0x04, 0xAA, 0x00, 0x00,                                      // bottom row
        0x00, 0x03, 0x11, 0x22, 0x33, 0x00, 0x01, 0x44, 0x00, 0x00,  // middle row
        0x00, 0x02, 0x01, 0x00, 0x03, 0x55, 0x00, 0x01},             // top row
       {{0x00, 0x55, 0x55, 0x55}, {0x11, 0x22, 0x33, 0x44}, {0xAA, 0xAA, 0xAA, 0xAA}}},
      {"a short line ends at its end-of-line code", 4, 2,
       {0x02, 0x77, 0x00, 0x00, 0x02, 0x88, 0x00, 0x00, 0x04, 0x99, 0x00, 0x01},
       {{0x88, 0x88, 0, 0}, {0x77, 0x77, 0, 0}}},
      {"codes past a full row up to its end-of-line are dropped", 2, 2,
       {0x02, 0x10, 0x03, 0x20, 0x00, 0x00, 0x02, 0x30, 0x00, 0x01},
       {{0x30, 0x30}, {0x10, 0x10}}},
      {"a move carries into the next row", 4, 3,
       {0x00, 0x02, 0x02, 0x01, 0x02, 0x99, 0x00, 0x00, 0x00, 0x01},
       {{0, 0, 0, 0}, {0, 0, 0x99, 0x99}, {0, 0, 0, 0}}},
      {"runs and literals longer than the row are cut", 2, 2,
       {0x05, 0x10, 0x00, 0x00, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04},
       {{0x01, 0x02}, {0x10, 0x10}}},
      {"a literal cut by the end of the data", 4, 3,
       {0x04, 0xAA, 0x00, 0x00, 0x00, 0x03, 0x11},
       {{0, 0, 0, 0}, {0x11, 0, 0, 0}, {0xAA, 0xAA, 0xAA, 0xAA}}},
      {"a move cut by the end of the data", 4, 2, {0x02, 0x33, 0x00, 0x02, 0x01}, {{0, 0, 0, 0}, {0x33, 0x33, 0, 0}}},
      {"a lone count byte", 3, 2, {0x03}, {{0, 0, 0}, {0, 0, 0}}},
  };
  for (Case& c : cases) {
    RleSource s(c.cx, c.cy, c.data);
    EXPECT_EQ(s.Rows(), c.rows) << c.name;
  }
}

TEST(RunLength8, EveryRowIsFoundWhateverTheRequestHeight) {
  // A request for the top row only reads the top row, not the first row of
  // the data (the bottom one).
  RleSource s(2, 3, {0x02, 0x01, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x02, 0x03, 0x00, 0x01});
  // The request is one row high while the bitmap has three. The row count must come from the
  // bitmap: counted from the request, row 0 would be the first coded row, with value 1 instead of
  // 3.
  s.si.cySrc = 1;
  RLEACCESS* r = StartRLEAccess(&s.si);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->cRows, 3u);
  BYTE row[2] = {};
  // The return value is the number of pixels delivered: 2 for a row that exists, and 0 for row 3,
  // just past the last one.
  EXPECT_EQ(GetRLEScanLine8(&s.si, r, row, 2, 0), 2u);
  EXPECT_EQ(row[0], 0x03);
  // Rows outside the bitmap are not read.
  EXPECT_EQ(GetRLEScanLine8(&s.si, r, row, 2, 3), 0u);
  EndRLEAccess(r);
}

TEST(RunLength8, MonochromeAndColourStretchersReadRunLengthSources) {
  // 8 x 1: four black, four white pixels.
  std::vector<BYTE> data = {0x04, 0x00, 0x04, 0x01, 0x00, 0x01};
  Xlate x({0x000000, 0xFFFFFF});
  RECTL target{0, 0, 8, 1};
  POINTL origin{0, 0};
  SURFOBJ dev{};
  {
    Device d(EMU_PCL5, CCCLASS_IMAGE8);
    RleSource s(8, 1, data);
    EXPECT_TRUE(PDLBitBlt(&dev, &s.so, nullptr, nullptr, &x.xo, &target, &origin, nullptr, nullptr, nullptr, 0xCCCC,
                          d.pdev));
    // A set bit prints black, so four black and four white pixels give 1111 0000, or 0xF0.
    EXPECT_EQ(d.Out(), kPrologue + E + "*p0x0Y" + E + "*r8s1T" + E + "*r1A" + E + "*b0m1W\xF0" + E + "*rC");
  }
  {
    Device d(EMU_COLOR | EMU_PCL5, CCCLASS_IMAGE8);
    // The printer's palette is made to look as if these two colours had been sent already, so the
    // expected output has no palette commands.
    d.pdev->palette.wValid = 0x4;
    d.pdev->palette.cSent256 = 2;
    d.pdev->palette.adwColors256[1] = 0xFFFFFF;
    RleSource s(8, 1, data);
    EXPECT_TRUE(PDLBitBlt(&dev, &s.so, nullptr, nullptr, &x.xo, &target, &origin, nullptr, nullptr, nullptr, 0xCCCC,
                          d.pdev));
    // 0 0 0 0 1 1 1 1 as PackBits: two runs of four.
    EXPECT_EQ(d.Out(), kPrologue + E + "*p0x0Y" + E + "*r8s1T" + E + "*r1A" + E + "*b2m4W" +
                           std::string("\xFD\x00\xFD\x01", 4) + E + "*rC");
  }
}

TEST(RunLength8, CopyAndStretchRefuseRunLengthSources) {
  Device d(EMU_PCL5, CCCLASS_IMAGE8);
  RleSource s(8, 1, {0x08, 0x00, 0x00, 0x01});
  RECTL target{0, 0, 8, 1};
  RECTL source{0, 0, 8, 1};
  POINTL origin{0, 0};
  SURFOBJ dev{};
  EXPECT_FALSE(PDLCopyBits(&dev, &s.so, nullptr, nullptr, &target, &origin, d.pdev));
  EXPECT_FALSE(PDLStretchBlt(&dev, &s.so, nullptr, nullptr, nullptr, nullptr, nullptr, &target, &source, nullptr, 0,
                             d.pdev));
  // Not even the prologue may be sent: the refusal has to come before any output. PDLBitBlt in the
  // test above does take this format.
  EXPECT_EQ(d.Out(), "");
}

// ---- Choice of stretcher ---------------------------------------------------------

TEST(Stretchers, ChosenByFormatPaletteAndGeometry) {
  // The stretcher depends on the device as well as on the format. Red and white at one bit need
  // halftoning on the monochrome device (DitherStretch1) but are copied as they are on the colour
  // one (BitSet1). When nothing fits, found is FALSE and the cache holds NullStretcher.
  struct Case {
    WORD emu;
    ULONG format;
    std::vector<ULONG> colours;
    ULONG cxSrc, cxDst;
    PFN_STRETCHER expected;
    BOOL found;
  } cases[] = {
      {EMU_PCL5, BMF_1BPP, {0, 0xFFFFFF}, 8, 8, BitSet1, TRUE},
      {EMU_PCL5, BMF_1BPP, {0, 0xFFFFFF}, 8, 16, BitStretch1, TRUE},
      {EMU_PCL5, BMF_1BPP, {0x0000FF, 0xFFFFFF}, 8, 8, DitherStretch1, TRUE},
      {EMU_PCL5, BMF_4BPP, {}, 8, 8, MonoStretch4, TRUE},
      {EMU_PCL5, BMF_16BPP, {}, 8, 8, MonoStretch16, TRUE},
      {EMU_PCL5, BMF_FORMAT_8RLE, {}, 8, 8, MonoStretchRLE8, TRUE},
      {EMU_PCL5, BMF_FORMAT_4RLE, {}, 8, 8, NullStretcher, FALSE},
      {EMU_COLOR | EMU_PCL5, BMF_1BPP, {0x0000FF, 0xFFFFFF}, 8, 8, BitSet1, TRUE},
      {EMU_COLOR | EMU_PCL5, BMF_16BPP, {}, 8, 8, NullStretcher, FALSE},
      {EMU_COLOR | EMU_PCL5, BMF_FORMAT_8RLE, {}, 8, 8, ColorStretch8, TRUE},
      {EMU_COLOR | EMU_PCL5, BMF_32BPP, {}, 8, 4, ColorStretch32, TRUE},
  };
  for (Case& c : cases) {
    Device d(c.emu, 0);
    SURFOBJ so{};
    so.iBitmapFormat = c.format;
    Xlate x(c.colours);
    STRETCHINFO si{};
    si.psoSrc = &so;
    // An empty colour list means no translation object at all, not an empty one.
    si.pxlo = c.colours.empty() ? nullptr : &x.xo;
    si.cxSrc = c.cxSrc;
    si.cxDst = c.cxDst;
    si.cySrc = si.cyDst = 1;
    // The scale is set before the choice is made, because geometry takes part in it: 8 to 8 gives
    // BitSet1, 8 to 16 gives BitStretch1.
    si.lScaleX = SetScaleX(&si, c.cxSrc, c.cxDst);
    EXPECT_EQ(GetStretcher(d.pdev, &si), c.found) << c.format;
    // GetStretcher returns only whether it found one; the function itself is left in the raster
    // cache.
    EXPECT_EQ(PDEV_RasterCache(d.pdev)->pfnStretcher, c.expected) << std::hex << c.emu << " " << c.format;
  }
}

TEST(Stretchers, NonBlackWhiteOneBitSourceIsHalftonedByRuns) {
  // Palette (blue, white) on the monochrome device: blue is dark (below
  // 129), so clear bits print black.
  Device d(EMU_PCL5, CCCLASS_IMAGE1);
  // In 0x0F the first four pixels are index 0 (blue) and the last four index 1 (white). Blue
  // prints black, and black is a set bit in the output, so the row comes out inverted as 0xF0.
  Bitmap b(BMF_1BPP, 8, {{0x0F}}, true);
  Xlate x({0xFF0000, 0xFFFFFF});
  SURFOBJ dev{};
  RECTL target{0, 0, 8, 1};
  POINTL origin{0, 0};
  EXPECT_TRUE(PDLCopyBits(&dev, &b.so, nullptr, &x.xo, &target, &origin, d.pdev));
  std::string out = d.Out();
  EXPECT_NE(out.find(E + "*b0m1W\xF0"), std::string::npos);
}

TEST(Stretchers, SourcesThatCannotBeReadSafelyAreRefused) {
  // Eight 24-bit pixels need 24 bytes a row. A delta of 4 is too small for that; with a delta of
  // 24, two rows need 48 bytes and 30 are too few; the last case has enough bytes but no columns.
  struct Case {
    const char* name;
    LONG cx, cy;
    LONG delta;
    ULONG cjBits;
  } cases[] = {
      {"rows shorter than their pixels", 8, 2, 4, 16},
      {"bits shorter than the rows", 8, 2, 24, 30},
      {"empty bitmap", 0, 2, 24, 48},
  };
  for (const Case& c : cases) {
    Device d(EMU_PCL5, CCCLASS_IMAGE24);
    // Larger than the biggest case needs (48 bytes), so a source accepted by mistake fails the
    // expectation instead of reading outside the buffer.
    std::vector<BYTE> bits(64, 0);
    SURFOBJ so{};
    so.sizlBitmap = {c.cx, c.cy};
    so.lDelta = c.delta;
    so.cjBits = c.cjBits;
    so.pvBits = bits.data();
    so.iBitmapFormat = BMF_24BPP;
    so.fjBitmap = BMF_TOPDOWN;
    SURFOBJ dev{};
    RECTL target{0, 0, 8, 2};
    POINTL origin{0, 0};
    EXPECT_FALSE(PDLCopyBits(&dev, &so, nullptr, nullptr, &target, &origin, d.pdev)) << c.name;
  }
}

// ---- Source formats ----------------------------------------------------------------

// The picture black, white, white, black over white, black, black, white in
// every format, both row orders.
struct FormatCase {
  // row0 is the upper row and row1 the lower one, whichever order the bitmap is stored in. An
  // empty colours list marks a format whose pixels hold their colour directly.
  ULONG format;
  std::vector<BYTE> row0, row1;
  std::vector<ULONG> colours;
};
// Later tests take the 24-bit entry by position as kFormats[3], so new entries belong at the end.
// In the 16-bit entry white is 0x7FFF, stored low byte first as FF 7F.
const FormatCase kFormats[] = {
    {BMF_4BPP, {0x01, 0x10}, {0x10, 0x01}, {0x000000, 0xFFFFFF}},
    {BMF_8BPP, {0, 1, 1, 0}, {1, 0, 0, 1}, {0x000000, 0xFFFFFF}},
    {BMF_16BPP, {0, 0, 0xFF, 0x7F, 0xFF, 0x7F, 0, 0}, {0xFF, 0x7F, 0, 0, 0, 0, 0xFF, 0x7F}, {}},
    {BMF_24BPP, {0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0},
     {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}, {}},
    {BMF_32BPP, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0},
     {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}, {}},
};

BYTE ClassOf(ULONG format) {
  switch (format) {
    case BMF_4BPP:
      return CCCLASS_IMAGE4;
    case BMF_8BPP:
      return CCCLASS_IMAGE8;
    // 16-, 24- and 32-bit pictures share the 24-bit image class.
    default:
      return CCCLASS_IMAGE24;
  }
}

std::string CopyPicture(Device& d, const FormatCase& c, bool topDown) {
  Bitmap b(c.format, 4, {c.row0, c.row1}, topDown);
  Xlate x(c.colours);
  SURFOBJ dev{};
  RECTL target{0, 0, 4, 2};
  POINTL origin{0, 0};
  // Pictures without a palette are passed with a null translation.
  EXPECT_TRUE(PDLCopyBits(&dev, &b.so, nullptr, c.colours.empty() ? nullptr : &x.xo, &target, &origin, d.pdev));
  return d.Out();
}

TEST(StretchFormats, MonochromeFormatsGiveTheSameHalftonedRows) {
  for (const FormatCase& c : kFormats) {
    for (bool topDown : {true, false}) {
      Device d(EMU_PCL5, ClassOf(c.format));
      // Black is a set bit: black, white, white, black is 1001, or 0x90, and the lower row is
      // 0110, or 0x60. The compression method is named with the first row only, as the second one
      // keeps it.
      EXPECT_EQ(CopyPicture(d, c, topDown),
                kPrologue + E + "*p0x0Y" + E + "*r4s2T" + E + "*r1A" + E + "*b0m1W\x90" + E + "*b1W\x60" + E + "*rC")
          << c.format << (topDown ? " top-down" : " bottom-up");
    }
  }
}

TEST(StretchFormats, ColourFormatsSendIndexesOrRGB) {
  // PackBits rows: 0xFE is -2 and repeats a byte 3 times, 0xFB is -5 and repeats it 6 times. One
  // black, two white and one black pixel, 12 bytes of colour, thus shrink to 6.
  const std::string rgbRows = E + "*b2m6W" + std::string("\xFE\x00\xFB\xFF\xFE\x00", 6) + E + "*b6W" +
                              std::string("\xFE\xFF\xFB\x00\xFE\xFF", 6);
  // Index rows are expected raw (method 0); PackBits would make 00 01 01 00 at least one byte
  // longer. There is no 16-bit case, since the colour device has no stretcher for that format.
  struct Case {
    ULONG format;
    std::string rows;
  } cases[] = {
      {BMF_4BPP, E + "*b0m2W" + std::string("\x01\x10", 2) + E + "*b2W" + std::string("\x10\x01", 2)},
      {BMF_8BPP, E + "*b0m4W" + std::string("\x00\x01\x01\x00", 4) + E + "*b4W" + std::string("\x01\x00\x00\x01", 4)},
      {BMF_24BPP, rgbRows},
      {BMF_32BPP, rgbRows},
  };
  for (const Case& k : cases) {
    const FormatCase* c = nullptr;
    for (const FormatCase& f : kFormats)
      if (f.format == k.format) c = &f;
    // Guards the dereference below in case a format is listed here but not in kFormats.
    ASSERT_NE(c, nullptr);
    for (bool topDown : {true, false}) {
      Device d(EMU_COLOR | EMU_PCL5, ClassOf(k.format));
      // The palette is already in the printer.
      d.pdev->palette.wValid = 0x6;
      d.pdev->palette.cSent16 = d.pdev->palette.cSent256 = 2;
      d.pdev->palette.adwColors16[1] = d.pdev->palette.adwColors256[1] = 0xFFFFFF;
      EXPECT_EQ(CopyPicture(d, *c, topDown), kPrologue + E + "*p0x0Y" + E + "*r4s2T" + E + "*r1A" + k.rows + E + "*rC")
          << k.format << (topDown ? " top-down" : " bottom-up");
    }
  }
}

TEST(StretchFormats, PrinterHalftonedGrayRowsAreEightBit) {
  Device d(EMU_PCL6, CCCLASS_IMAGE24);
  d.dm.priv.dwFeatures |= ENVF_PRINTER_HALFTONE;
  // The feature flag is set after the device was built, so the function table is set up again
  // before the copy.
  ASSERT_TRUE(DIBFUNC_InitTable(d.pdev));
  // One byte per pixel with black as 0x00 and white as 0xFF, the opposite sense of the one-bit
  // rows, where a set bit is black.
  EXPECT_EQ(CopyPicture(d, kFormats[3], true), kPrologue + E + "*p0x0Y" + E + "*r4s2T" + E + "*r1A" + E + "*b0m4W" +
                                                   std::string("\x00\xFF\xFF\x00", 4) + E + "*b4W" +
                                                   std::string("\xFF\x00\x00\xFF", 4) + E + "*rC");
}

TEST(StretchFormats, ColourCacheKeepsBuffersForTheSameGeometryOnly) {
  Device d(EMU_COLOR | EMU_PCL5, CCCLASS_IMAGE24);
  CopyPicture(d, kFormats[3], true);
  const ULONG* map = PDEV_RasterCache(d.pdev)->pColumnMap;
  // A null map would equal a null map later on, and the comparison below would then prove nothing.
  ASSERT_NE(map, nullptr);
  // The same geometry again: the column map is kept and the rows are sent
  // as the first time (the seed row starts from zero again).
  std::string again = CopyPicture(d, kFormats[3], true);
  EXPECT_EQ(PDEV_RasterCache(d.pdev)->pColumnMap, map);
  EXPECT_NE(again.find(E + "*b2m6W" + std::string("\xFE\x00\xFB\xFF\xFE\x00", 6)), std::string::npos);
}

TEST(StretchFormats, ColourCacheIsNotReusedAcrossScales) {
  // Two reductions clipped to 4 pixels with the same source extent (6) but
  // scales 1500 and 1740: columns 0, 1, 3, 4 and then 0, 1, 3, 5.
  Device d(EMU_COLOR | EMU_PCL5, CCCLASS_IMAGE24);
  std::vector<BYTE> row(87 * 3);
  // Byte i holds i + 1, so column k begins with 3k + 1 and the output shows which column was
  // taken: column 4 starts with 0x0D, column 5 with 0x10.
  for (size_t i = 0; i < row.size(); i++) row[i] = static_cast<BYTE>(i + 1);
  Bitmap b(BMF_24BPP, 87, {row}, true);
  // Four pixels at 1500 cover 4 * 1500 / 1000 = 6 source columns, and at 1740 also 6 (6.96 cut).
  // Both extents agree, so only the scale tells the two requests apart.
  RECTL clipRect{0, 0, 4, 1};
  CLIPOBJ clip{};
  clip.iDComplexity = DC_RECT;
  clip.rclBounds = clipRect;
  SURFOBJ dev{};
  struct Pass {
    RECTL source, target;
    std::string bytes;
  } passes[] = {
      {{0, 0, 12, 1}, {0, 0, 8, 1}, std::string("\x01\x02\x03\x04\x05\x06\x0A\x0B\x0C\x0D\x0E\x0F", 12)},
      {{0, 0, 87, 1}, {0, 0, 50, 1}, std::string("\x01\x02\x03\x04\x05\x06\x0A\x0B\x0C\x10\x11\x12", 12)},
  };
  // Both passes run on one device, in this order. If the second reused the column map of the
  // first, its last pixel would be 0D 0E 0F instead of 10 11 12.
  for (Pass& p : passes) {
    EXPECT_TRUE(PDLStretchBlt(&dev, &b.so, nullptr, &clip, nullptr, nullptr, nullptr, &p.target, &p.source, nullptr,
                              0, d.pdev));
    EXPECT_NE(d.Out().find(E + "*r4s1T" + E + "*r1A" + E + "*b0m12W" + p.bytes), std::string::npos)
        << p.source.right;
  }
}

// ---- Rows against the pixel-by-pixel rule ------------------------------------------

// Source index of destination index i: the larger extent over the smaller,
// in thousandths (scale), turned for a mirrored request and kept inside the
// source.
LONG SourceIndex(ULONG i, ULONG dst, LONG scale, USHORT shrink, bool mirrored, LONG size) {
  // Needs i < dst, as the subtraction is unsigned. Mirrored, index 0 of 8 becomes 7.
  const long long k = mirrored ? dst - 1 - i : i;
  // Reducing 12 to 8 has scale 1500, so index 3 takes 4500 / 1000 = 4; enlarging 4 to 8 has scale
  // 2000, so index 3 takes 3000 / 2000 = 1. Fractions are cut, not rounded.
  const long long v = shrink ? k * scale / 1000 : k * 1000 / scale;
  return static_cast<LONG>(std::min<long long>(v, size - 1));
}

// A random picture of the format and its request to cxDst x cyDst.
struct Request {
  // The order of these members matters: bitmap and xlate are built from rows and colours, and
  // members are initialised in the order they are declared. si then points into this object, so a
  // Request must stay where it was made.
  std::vector<std::vector<BYTE>> rows;
  std::vector<ULONG> colours;
  Bitmap bitmap;
  Xlate xlate;
  STRETCHINFO si{};
  Request(std::mt19937& random, ULONG format, LONG cx, LONG cy, ULONG cxDst, ULONG cyDst, bool topDown,
          bool mirrored, ULONG palette)
      : rows(MakeRows(random, format, cx, cy)),
        colours(MakeColours(random, palette)),
        bitmap(format, cx, rows, topDown),
        xlate(colours) {
    si.psoSrc = &bitmap.so;
    // Mirroring is a flag of the request only; the bitmap's own flags are left as they are.
    si.fjBitmap = static_cast<USHORT>(bitmap.so.fjBitmap | (mirrored ? STRETCH_MIRRORED : 0));
    si.pxlo = palette ? &xlate.xo : nullptr;
    si.cxSrc = static_cast<ULONG>(cx);
    si.cySrc = static_cast<ULONG>(cy);
    si.cxDst = cxDst;
    si.cyDst = cyDst;
    // SetScaleX returns the scale and also notes in si whether the width shrinks; Pixel needs both
    // to follow the same rule.
    si.lScaleX = SetScaleX(&si, si.cxSrc, cxDst);
    si.lScaleY = SetScaleY(&si, si.cySrc, cyDst);
  }
  static std::vector<std::vector<BYTE>> MakeRows(std::mt19937& random, ULONG format, LONG cx, LONG cy) {
    std::vector<std::vector<BYTE>> r(static_cast<size_t>(cy));
    for (auto& row : r) {
      // Rounded up to whole bytes: 5 pixels of 4 bits are 20 bits, so 3 bytes.
      row.resize((static_cast<size_t>(cx) * BMF2Depth[format] + 7) / 8);
      // Bits that belong to no colour get random values too, such as the fourth byte of a 32-bit
      // pixel or the top bit of a 16-bit one, so a stretcher that let them in would fail.
      for (BYTE& b : row) b = static_cast<BYTE>(random());
    }
    return r;
  }
  static std::vector<ULONG> MakeColours(std::mt19937& random, ULONG n) {
    std::vector<ULONG> c(n);
    for (ULONG& v : c) v = random() & 0xFFFFFF;
    return c;
  }
  // The source pixel of destination pixel (i, j).
  const BYTE* Pixel(ULONG i, ULONG j, ULONG* nibble) const {
    // Rows are never turned, since mirroring applies to columns only.
    const LONG r = SourceIndex(i, si.cyDst, si.lScaleY, si.fShrinkY, false, static_cast<LONG>(rows.size()));
    const LONG x = SourceIndex(j, si.cxDst, si.lScaleX, si.fShrinkX, (si.fjBitmap & STRETCH_MIRRORED) != 0,
                               bitmap.so.sizlBitmap.cx);
    // Only odd columns of 4-bit pictures start inside a byte: column 3 is at bit 12, so byte 1 and
    // nibble 1, the low half.
    const ULONG bits = static_cast<ULONG>(x) * BMF2Depth[bitmap.so.iBitmapFormat];
    *nibble = (bits % 8) ? 1 : 0;
    return rows[static_cast<size_t>(r)].data() + bits / 8;
  }
};

// The row writer gets no pointer of the test's own, so captured rows travel through this global,
// which has to be cleared before each stretch.
std::vector<std::vector<BYTE>> g_grayRows;
LONG CaptureGray(PDLSTATE*, const DITHER*, LONG count, LONG, LONG, LONG, BYTE*, const BYTE* gray) {
  // Copies the row, so it stays valid whatever the stretcher does with its buffer afterwards.
  g_grayRows.emplace_back(gray, gray + count);
  return 1;
}

// The gray of the monochrome stretchers' rows is the transfer tables' sum
// of the source pixel the column and row maps pick: random pictures of
// every format, enlarged, reduced, unscaled and turned, in both row orders.
TEST(StretchRows, MonochromeGrayIsThePickedPixelsGray) {
  // A fixed seed, so a failing round can be run again.
  std::mt19937 random(5);
  for (int round = 0; round < 400; ++round) {
    Device d(EMU_PCL5, CCCLASS_IMAGE24);
    // Takes the place of the halftoning step, so the test sees the gray values before they become
    // dots.
    d.dither.WriteGrayRow = &CaptureGray;
    auto gray3 = [&](ULONG r, ULONG g, ULONG b) {
      // The three table values are added as integers and capped at 255; a sum beyond that would
      // wrap around in a BYTE.
      return static_cast<BYTE>(std::min(255, d.red[r] + d.green[g] + d.blue[b]));
    };
    // The 24-bit format is listed twice: position 4 runs it with a translation, position 3 without
    // one.
    const ULONG formats[] = {BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_24BPP, BMF_32BPP};
    const ULONG format = formats[round % 6];
    const bool bgr = round % 6 == 4;  // a translation that is not trivial: blue, green, red
    const LONG cx = 1 + static_cast<LONG>(random() % 40);
    // Every fifth round is unscaled. As 5 and 6 share no factor, each of the six positions gets
    // unscaled rounds as well as scaled ones.
    const ULONG cxDst = round % 5 == 0 ? static_cast<ULONG>(cx) : 1 + random() % 90;
    // With 200 colours, random 8-bit indexes from 200 to 255 fall outside the palette, a case
    // checked below. The 16 colours cover any 4-bit index.
    const ULONG palette = format == BMF_4BPP ? 16 : (format == BMF_8BPP ? 200 : 0);
    Request q(random, format, cx, 1 + random() % 5, cxDst, 1 + random() % 7, random() % 2, random() % 4 == 0,
              palette);
    // All zero, so the flag for a trivial translation is not set; being non-null is not what makes
    // the difference here.
    XLATEOBJ swapped{};
    if (bgr) q.si.pxlo = &swapped;
    g_grayRows.clear();
    PFN_STRETCHER stretch = format == BMF_4BPP    ? MonoStretch4
                            : format == BMF_8BPP  ? MonoStretch8
                            : format == BMF_16BPP ? MonoStretch16
                            : format == BMF_24BPP ? MonoStretch24
                                                  : MonoStretch32;
    ASSERT_EQ(stretch(d.pdev, &q.si, palette ? q.colours.data() : nullptr), static_cast<LONG>(q.si.cyDst)) << round;
    // Stops the test before g_grayRows is indexed with rows that were not captured.
    ASSERT_EQ(g_grayRows.size(), q.si.cyDst);
    for (ULONG i = 0; i < q.si.cyDst; ++i) {
      for (ULONG j = 0; j < q.si.cxDst; ++j) {
        ULONG nibble = 0;
        const BYTE* p = q.Pixel(i, j, &nibble);
        BYTE want = 0;
        switch (format) {
          case BMF_4BPP:
          case BMF_8BPP: {
            // The first pixel of a byte is in its high half.
            const ULONG index = format == BMF_8BPP ? *p : (nibble ? *p & 0x0F : *p >> 4);
            const ULONG c = index < palette ? q.colours[index] : 0xFFFFFF;
            // An index outside the palette must come out as white.
            want = index < palette ? gray3(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF) : 255;
            break;
          }
          case BMF_16BPP: {
            const unsigned v = p[0] | p[1] << 8;
            // Five bits per channel are moved to the top of a byte, with the low three bits left
            // 0. 0x7FFF therefore gives 0xF8 for each channel, not 0xFF.
            want = gray3((v & 0x7C00) >> 7, (v & 0x3E0) >> 2, (v & 0x1F) << 3);
            break;
          }
          case BMF_24BPP:
            want = bgr ? gray3(p[2], p[1], p[0]) : gray3(p[0], p[1], p[2]);
            break;
          default:
            // 32-bit pixels are read blue first here without any translation, unlike the 24-bit
            // ones above.
            want = gray3(p[2], p[1], p[0]);
            break;
        }
        ASSERT_EQ(g_grayRows[i][j], want) << "round " << round << ", row " << i << ", pixel " << j;
      }
    }
  }
}

// The rows of the raster commands in out, decoded against the seed row
// (unencoded, PackBits and delta row), each of rowBytes bytes.
std::vector<std::vector<BYTE>> DecodeRows(const std::string& out, size_t rowBytes) {
  std::vector<std::vector<BYTE>> rows;
  // The first row is decoded against a seed of zeros.
  std::vector<BYTE> seed(rowBytes, 0);
  // Kept across rows, since a row command names its method only when it changes.
  int method = 0;
  // The search goes on behind the data of the row before, so data bytes that happen to look like a
  // command are not taken for one.
  for (size_t at = out.find(E + "*b"); at != std::string::npos; at = out.find(E + "*b", at)) {
    at += 3;
    // Reads number and letter pairs joined in one command. In 2m6W the first pair sets method 2
    // and goes on; the second gives 6 bytes of data and ends the row.
    for (;;) {
      size_t used = 0;
      const int n = std::stoi(out.substr(at), &used);
      const char letter = out[at + used];
      at += used + 1;
      if (letter == 'm') {
        method = n;
        continue;
      }
      const std::string data = out.substr(at, static_cast<size_t>(n));
      at += static_cast<size_t>(n);
      std::vector<BYTE> row(rowBytes, 0);
      if (method == 0) {
        // Data shorter than the row leaves the rest zero; longer data is cut.
        std::copy(data.begin(), data.begin() + std::min(data.size(), rowBytes), row.begin());
      } else if (method == 2) {
        size_t o = 0;
        for (size_t i = 0; i < data.size();) {
          // Read as signed: 0 to 127 means that many plus one literal bytes, -1 to -127 means 1 -
          // c copies of the next byte, and -128 does nothing.
          const int c = static_cast<signed char>(data[i++]);
          if (c >= 0) {
            // at() throws when a row decodes to more than rowBytes, so the test fails instead of
            // writing past the row.
            for (int k = 0; k <= c; ++k) row.at(o++) = static_cast<BYTE>(data[i++]);
          } else if (c != -128) {
            for (int k = 0; k < 1 - c; ++k) row.at(o++) = static_cast<BYTE>(data[i]);
            ++i;
          }
        }
      } else {
        // A delta row holds only the changes to the row before, so one with no data repeats it
        // exactly.
        row = seed;
        size_t pos = 0;
        for (size_t i = 0; i < data.size();) {
          const BYTE cmd = static_cast<BYTE>(data[i++]);
          // The top three bits are the count less one, the low five the offset: 0x41 replaces 3
          // bytes after skipping 1.
          size_t count = (cmd >> 5) + 1, offset = cmd & 31;
          if (offset == 31) {
            BYTE b;
            // An offset of 31 is continued by further bytes up to and including the first one
            // below 255: 31, then 255 and 4, is 290.
            do offset += b = static_cast<BYTE>(data[i++]);
            while (b == 255);
          }
          // Offsets count from the byte after the last one replaced, so pos is not reset between
          // commands.
          pos += offset;
          for (size_t k = 0; k < count; ++k) row.at(pos++) = static_cast<BYTE>(data[i++]);
        }
      }
      rows.push_back(row);
      // Any method's row becomes the seed, as a delta row may follow a raw or PackBits one.
      seed = row;
      break;
    }
  }
  return rows;
}

// The colour stretchers' rows are the picked source pixels: indexes of 8-bit
// pictures, red, green, blue of 24- and 32-bit ones (stored blue first under
// a translation that is not trivial); unscaled requests (whole rows copied)
// among enlarged, reduced and turned ones.
TEST(StretchRows, ColourRowsAreThePickedPixels) {
  std::mt19937 random(9);
  for (int round = 0; round < 300; ++round) {
    Device d(EMU_COLOR | EMU_PCL5, CCCLASS_IMAGE24);
    const ULONG formats[] = {BMF_8BPP, BMF_24BPP, BMF_24BPP, BMF_32BPP, BMF_32BPP};
    const ULONG format = formats[round % 5];
    const bool bgr = round % 5 == 2 || round % 5 == 4;  // a translation that is not trivial
    const LONG cx = 1 + static_cast<LONG>(random() % 24);
    // Two rounds in three are unscaled, to exercise the copying of whole rows; only scaled rounds
    // can be mirrored.
    const bool unscaled = round % 3 != 0;
    const ULONG cxDst = unscaled ? static_cast<ULONG>(cx) : 1 + random() % 24;
    Request q(random, format, cx, 1 + random() % 4, cxDst, 1 + random() % 5, random() % 2,
              !unscaled && random() % 3 == 0, 0);
    XLATEOBJ swapped{};
    if (bgr) q.si.pxlo = &swapped;
    PFN_STRETCHER stretch =
        format == BMF_8BPP ? ColorStretch8 : (format == BMF_24BPP ? ColorStretch24 : ColorStretch32);
    d.Out();
    ASSERT_EQ(stretch(d.pdev, &q.si, nullptr), static_cast<LONG>(q.si.cyDst)) << round;
    // 32-bit pixels lose their fourth byte on the way and are sent as three, like 24-bit ones.
    const size_t pixelBytes = format == BMF_8BPP ? 1 : 3;
    const auto rows = DecodeRows(d.Out(), q.si.cxDst * pixelBytes);
    // Checked before rows[i] is used below.
    ASSERT_EQ(rows.size(), q.si.cyDst) << round;
    for (ULONG i = 0; i < q.si.cyDst; ++i) {
      for (ULONG j = 0; j < q.si.cxDst; ++j) {
        ULONG nibble = 0;
        const BYTE* p = q.Pixel(i, j, &nibble);
        std::vector<BYTE> want;
        if (format == BMF_8BPP)
          want = {p[0]};
        else if (bgr)
          want = {p[2], p[1], p[0]};
        else
          want = {p[0], p[1], p[2]};
        const std::vector<BYTE> got(rows[i].begin() + j * pixelBytes, rows[i].begin() + (j + 1) * pixelBytes);
        ASSERT_EQ(got, want) << "round " << round << ", row " << i << ", pixel " << j;
      }
    }
  }
}

// ---- N-up ------------------------------------------------------------------------

void HalfSizeCells(Device& d, LONG rotated) {
  d.dm.priv.dwFeatures |= ENVF_DRIVER_SCALES_NUP;
  d.pdev->layout.nSubPages = 2;
  d.pdev->layout.lDivisor = 1000;
  // 500 over the divisor 1000 halves coordinates before the cell's offset is added: (20, 40)
  // becomes (100 + 10, 200 + 20) = (110, 220).
  d.pdev->layout.subPage.xScale = 500;
  d.pdev->layout.subPage.yScale = 500;
  d.pdev->layout.xTranslate = 100;
  d.pdev->layout.yTranslate = 200;
  d.pdev->layout.bRotated = rotated;
  // Set for both cases, but without bRotated no print direction command is expected.
  d.pdev->layout.lAngle = 90;
}

TEST(StretchNup, ImageIsPlacedAndScaledIntoTheCell) {
  // 8 x 2 at (20, 40) in a half-size cell: 4 x 1 pixels at (110, 220);
  // the N-up scale is (8 - 1) -> 4, so columns 0, 1, 3, 5.
  struct Case {
    LONG rotated;
    std::string start, end;
  } cases[] = {{0, E + "*p110x220Y", ""}, {1, E + "*p220x90Y" + E + "&a90P", E + "&a0P"}};
  // In a cell the raster block ends by going back to HP-GL/2 and PCL.
  const std::string blockEnd = E + "*rC" + E + "%0B" + E + "%0A";
  for (const Case& c : cases) {
    Device d(EMU_PCL5, CCCLASS_IMAGE8);
    HalfSizeCells(d, c.rotated);
    // Both rows are alike, so the result does not depend on which of them is kept when the height
    // is halved.
    Bitmap b(BMF_8BPP, 8, {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}}, true);
    // The colours tell the scales apart. Columns 0, 1, 3, 5 are black, white, white, black, or
    // 0x90; a plain 8 to 4 scale would take 0, 2, 4, 6 and give 0x80.
    Xlate x({0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0xFFFFFF, 0xFFFFFF});
    SURFOBJ dev{};
    RECTL target{20, 40, 28, 42};
    POINTL origin{0, 0};
    EXPECT_TRUE(PDLCopyBits(&dev, &b.so, nullptr, &x.xo, &target, &origin, d.pdev));
    EXPECT_EQ(d.Out(), kPrologue + c.start + E + "*r4s1T" + E + "*r1A" + E + "*b0m1W\x90" + blockEnd + c.end)
        << c.rotated;
  }
}

TEST(StretchNup, GlyphInHalfSizeCellTakesEverySecondPixel) {
  Device d(EMU_PCL5, 0);
  HalfSizeCells(d, 0);
  // 10 x 10: row r has pixel c set when (r + c) is even (a checkerboard).
  std::vector<BYTE> glyph(2 * 10, 0);
  // Ten pixels take two bytes a row, with the leftmost pixel in the highest bit.
  for (int r = 0; r < 10; r++)
    for (int c = 0; c < 10; c++)
      if ((r + c) % 2 == 0) glyph[r * 2 + c / 8] |= static_cast<BYTE>(0x80 >> (c % 8));
  LONG w = 10, h = 10;
  // w and h go in as the glyph's size and come back as the scaled one.
  BYTE* out = ScaleBitmap(d.pdev, glyph.data(), &w, &h);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 5);
  // Every second row and column of a checkerboard: all set.
  for (int r = 0; r < 5; r++) EXPECT_EQ(out[r], 0xF8) << r;
  // The scaled glyph is a block of its own that the caller has to free.
  DrvFree(out);
}

}  // namespace
