// Stretchers and source formats: the stretcher chosen per format and
// device, run-length sources (runs, literals, moves across rows, lines ended
// early or overfull, truncated streams), N-up placement and glyph scaling.
#include <gtest/gtest.h>

#include "raster_device.h"

#include <cstring>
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


const std::string kPrologue = E + "*l204O" + E + "*v1N" + E + "*v1O";

// A run-length source: the encoded bytes in a block of exactly their size.
struct RleSource {
  std::vector<BYTE> data;
  SURFOBJ so{};
  STRETCHINFO si{};
  RleSource(LONG cx, LONG cy, std::vector<BYTE> bytes) : data(std::move(bytes)) {
    so.iType = STYPE_BITMAP;
    so.sizlBitmap = {cx, cy};
    so.cjBits = static_cast<ULONG>(data.size());
    so.pvBits = data.data();
    so.iBitmapFormat = BMF_FORMAT_8RLE;
    si.psoSrc = &so;
    si.cySrc = static_cast<ULONG>(cy);
  }
  // Every row, top to bottom.
  std::vector<std::vector<BYTE>> Rows() {
    std::vector<std::vector<BYTE>> rows;
    RLEACCESS* r = StartRLEAccess(&si);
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
  struct Case {
    const char* name;
    LONG cx, cy;
    std::vector<BYTE> data;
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
  s.si.cySrc = 1;
  RLEACCESS* r = StartRLEAccess(&s.si);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->cRows, 3u);
  BYTE row[2] = {};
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
    EXPECT_EQ(d.Out(), kPrologue + E + "*p0x0Y" + E + "*r8s1T" + E + "*r1A" + E + "*b0m1W\xF0" + E + "*rC");
  }
  {
    Device d(EMU_COLOR | EMU_PCL5, CCCLASS_IMAGE8);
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
  EXPECT_EQ(d.Out(), "");
}

// ---- Choice of stretcher ---------------------------------------------------------

TEST(Stretchers, ChosenByFormatPaletteAndGeometry) {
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
    si.pxlo = c.colours.empty() ? nullptr : &x.xo;
    si.cxSrc = c.cxSrc;
    si.cxDst = c.cxDst;
    si.cySrc = si.cyDst = 1;
    si.lScaleX = SetScaleX(&si, c.cxSrc, c.cxDst);
    EXPECT_EQ(GetStretcher(d.pdev, &si), c.found) << c.format;
    EXPECT_EQ(PDEV_RasterCache(d.pdev)->pfnStretcher, c.expected) << std::hex << c.emu << " " << c.format;
  }
}

TEST(Stretchers, NonBlackWhiteOneBitSourceIsHalftonedByRuns) {
  // Palette (blue, white) on the monochrome device: blue is dark (below
  // 129), so clear bits print black.
  Device d(EMU_PCL5, CCCLASS_IMAGE1);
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
  ULONG format;
  std::vector<BYTE> row0, row1;
  std::vector<ULONG> colours;
};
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
  EXPECT_TRUE(PDLCopyBits(&dev, &b.so, nullptr, c.colours.empty() ? nullptr : &x.xo, &target, &origin, d.pdev));
  return d.Out();
}

TEST(StretchFormats, MonochromeFormatsGiveTheSameHalftonedRows) {
  for (const FormatCase& c : kFormats) {
    for (bool topDown : {true, false}) {
      Device d(EMU_PCL5, ClassOf(c.format));
      EXPECT_EQ(CopyPicture(d, c, topDown),
                kPrologue + E + "*p0x0Y" + E + "*r4s2T" + E + "*r1A" + E + "*b0m1W\x90" + E + "*b1W\x60" + E + "*rC")
          << c.format << (topDown ? " top-down" : " bottom-up");
    }
  }
}

TEST(StretchFormats, ColourFormatsSendIndexesOrRGB) {
  const std::string rgbRows = E + "*b2m6W" + std::string("\xFE\x00\xFB\xFF\xFE\x00", 6) + E + "*b6W" +
                              std::string("\xFE\xFF\xFB\x00\xFE\xFF", 6);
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
  ASSERT_TRUE(DIBFUNC_InitTable(d.pdev));
  EXPECT_EQ(CopyPicture(d, kFormats[3], true), kPrologue + E + "*p0x0Y" + E + "*r4s2T" + E + "*r1A" + E + "*b0m4W" +
                                                   std::string("\x00\xFF\xFF\x00", 4) + E + "*b4W" +
                                                   std::string("\xFF\x00\x00\xFF", 4) + E + "*rC");
}

TEST(StretchFormats, ColourCacheKeepsBuffersForTheSameGeometryOnly) {
  Device d(EMU_COLOR | EMU_PCL5, CCCLASS_IMAGE24);
  CopyPicture(d, kFormats[3], true);
  const ULONG* map = PDEV_RasterCache(d.pdev)->pColumnMap;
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
  for (size_t i = 0; i < row.size(); i++) row[i] = static_cast<BYTE>(i + 1);
  Bitmap b(BMF_24BPP, 87, {row}, true);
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
  for (Pass& p : passes) {
    EXPECT_TRUE(PDLStretchBlt(&dev, &b.so, nullptr, &clip, nullptr, nullptr, nullptr, &p.target, &p.source, nullptr,
                              0, d.pdev));
    EXPECT_NE(d.Out().find(E + "*r4s1T" + E + "*r1A" + E + "*b0m12W" + p.bytes), std::string::npos)
        << p.source.right;
  }
}

// ---- N-up ------------------------------------------------------------------------

void HalfSizeCells(Device& d, LONG rotated) {
  d.dm.priv.dwFeatures |= ENVF_DRIVER_SCALES_NUP;
  d.pdev->layout.nSubPages = 2;
  d.pdev->layout.lDivisor = 1000;
  d.pdev->layout.subPage.xScale = 500;
  d.pdev->layout.subPage.yScale = 500;
  d.pdev->layout.xTranslate = 100;
  d.pdev->layout.yTranslate = 200;
  d.pdev->layout.bRotated = rotated;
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
    Bitmap b(BMF_8BPP, 8, {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}}, true);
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
  for (int r = 0; r < 10; r++)
    for (int c = 0; c < 10; c++)
      if ((r + c) % 2 == 0) glyph[r * 2 + c / 8] |= static_cast<BYTE>(0x80 >> (c % 8));
  LONG w = 10, h = 10;
  BYTE* out = ScaleBitmap(d.pdev, glyph.data(), &w, &h);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 5);
  // Every second row and column of a checkerboard: all set.
  for (int r = 0; r < 5; r++) EXPECT_EQ(out[r], 0xF8) << r;
  DrvFree(out);
}

}  // namespace
