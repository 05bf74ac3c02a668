// Raster output: byte-exact raster jobs on a monochrome PCL 5 device (the
// TM600's language) through the halftone and on a colour PCL 5 device;
// extents, printer-side scaling, clipping, palettes and the cache.
#include <gtest/gtest.h>

#include "raster_device.h"

#include <chrono>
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
#include "spljob_spy.h"

namespace {

using namespace rastertest;

LONG Copy(Device& d, Bitmap& b, XLATEOBJ* xlo, RECTL target, CLIPOBJ* clip = nullptr, POINTL src = {0, 0}) {
  SURFOBJ dev{};
  dev.iType = STYPE_DEVICE;
  dev.dhpdev = d.pdev;
  return PDLCopyBits(&dev, &b.so, clip, xlo, &target, &src, d.pdev);
}

const std::string kPrologue = E + "*l204O" + E + "*v1N" + E + "*v1O";

// ---- Monochrome through the halftone -----------------------------------------

TEST(RasterMono, OneBitImageBothRowOrdersIsInvertedForBlackWhitePalette) {
  // 8 x 2, palette (black, white): a clear bit is black, so PCL, which
  // prints set bits, gets every byte inverted.
  for (bool topDown : {true, false}) {
    Device d(EMU_PCL5, CCCLASS_IMAGE1);
    Bitmap b(BMF_1BPP, 8, {{0x0F}, {0xF0}}, topDown);
    Xlate x({0x000000, 0xFFFFFF});
    EXPECT_TRUE(Copy(d, b, &x.xo, {0, 0, 8, 2}));
    EXPECT_EQ(d.Out(), kPrologue + E + "*p0x0Y" + E + "*r8s2T" + E + "*r1A" + E + "*b0m1W\xF0" + E + "*b1W\x0F" +
                           E + "*rC")
        << (topDown ? "top-down" : "bottom-up");
  }
}

TEST(RasterMono, TwoByTwoBlackWhiteSourceByteIsSentInverted) {
  Device d(EMU_PCL5, CCCLASS_IMAGE1);
  Bitmap b(BMF_1BPP, 2, {{0x40}, {0x40}}, true);
  Xlate x({0x000000, 0xFFFFFF});
  EXPECT_TRUE(Copy(d, b, &x.xo, {0, 0, 2, 2}));
  std::string out = d.Out();
  EXPECT_NE(out.find(E + "*b0m1W\xBF"), std::string::npos);
}

TEST(RasterMono, UniformPalettesPrintTheirColour) {
  struct Case {
    ULONG c0, c1;
    BYTE sent;
  } cases[] = {{0x000000, 0x000000, 0xFF}, {0xFFFFFF, 0xFFFFFF, 0x00}, {0xFFFFFF, 0x000000, 0x0F}};
  for (const Case& c : cases) {
    Device d(EMU_PCL5, CCCLASS_IMAGE1);
    Bitmap b(BMF_1BPP, 8, {{0x0F}}, true);
    Xlate x({c.c0, c.c1});
    EXPECT_TRUE(Copy(d, b, &x.xo, {0, 0, 8, 1}));
    std::string out = d.Out();
    // An all-zero row goes as delta row against the zero seed (no data).
    std::string row = c.sent ? E + "*b0m1W" + std::string(1, static_cast<char>(c.sent)) : E + "*b3m0W";
    EXPECT_NE(out.find(row), std::string::npos) << std::hex << c.c0 << "," << c.c1;
  }
}

TEST(RasterMono, EightBitPalettedImageIsHalftoned) {
  // Indexes black, white, light gray, dark gray: MS_None prints gray below
  // 129 black, so bits 1 0 0 1.
  Device d(EMU_PCL5, CCCLASS_IMAGE8);
  Bitmap b(BMF_8BPP, 4, {{0, 1, 2, 3}}, true);
  Xlate x({0x000000, 0xFFFFFF, 0xC0C0C0, 0x404040});
  EXPECT_TRUE(Copy(d, b, &x.xo, {0, 0, 4, 1}));
  EXPECT_EQ(d.Out(), kPrologue + E + "*p0x0Y" + E + "*r4s1T" + E + "*r1A" + E + "*b0m1W\x90" + E + "*rC");
}

TEST(RasterMono, TwentyFourBitImageIsHalftonedInBothByteOrders) {
  // Without a translation the bytes are R, G, B; with a table translation
  // the bytes are B, G, R. Pixels: red (dark), white, yellow (light), blue.
  struct Case {
    bool withXlate;
    std::vector<BYTE> row;
  } cases[] = {
      {false, {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF}},
      {true, {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0, 0}},
  };
  for (const Case& c : cases) {
    Device d(EMU_PCL5, CCCLASS_IMAGE24);
    Bitmap b(BMF_24BPP, 4, {c.row}, true);
    Xlate x({});
    x.xo.flXlate = 0;
    EXPECT_TRUE(Copy(d, b, c.withXlate ? &x.xo : nullptr, {0, 0, 4, 1}));
    EXPECT_EQ(d.Out(), kPrologue + E + "*p0x0Y" + E + "*r4s1T" + E + "*r1A" + E + "*b0m1W\x90" + E + "*rC")
        << c.withXlate;
  }
}

TEST(RasterMono, EnlargedRowIsBuiltOnceAndSentAsEmptyDeltaRows) {
  Device d(EMU_PCL5, CCCLASS_IMAGE8);
  Bitmap b(BMF_8BPP, 8, {{0, 0, 0, 0, 1, 1, 1, 1}}, true);
  Xlate x({0x000000, 0xFFFFFF});
  SURFOBJ dev{};
  RECTL target{0, 0, 8, 10};
  RECTL source{0, 0, 8, 1};
  EXPECT_TRUE(PDLStretchBlt(&dev, &b.so, nullptr, nullptr, &x.xo, nullptr, nullptr, &target, &source, nullptr, 0,
                            d.pdev));
  std::string rows = E + "*b0m1W\xF0" + E + "*b3m0W";
  for (int i = 0; i < 8; i++) rows += E + "*b0W";
  EXPECT_EQ(d.Out(), kPrologue + E + "*p0x0Y" + E + "*r8s10T" + E + "*r1A" + rows + E + "*rC");
}

TEST(RasterMono, NegativeDestinationStartsAtColumnZeroWithItsOwnPhase) {
  Device d(EMU_PCL5, CCCLASS_IMAGE8);
  Bitmap b(BMF_8BPP, 4, {{0, 1, 0, 1}}, true);
  Xlate x({0x000000, 0xFFFFFF});
  EXPECT_TRUE(Copy(d, b, &x.xo, {-3, -2, 1, 2}));
  std::string out = d.Out();
  EXPECT_NE(out.find(E + "*p0x0Y"), std::string::npos);
}

// ---- Colour ----------------------------------------------------------------------

TEST(RasterColor, TwentyFourBitRowsAreRGB) {
  struct Case {
    bool withXlate;
    std::vector<BYTE> row;
  } cases[] = {{false, {0x10, 0x20, 0x30, 0xFF, 0, 0}}, {true, {0x30, 0x20, 0x10, 0, 0, 0xFF}}};
  for (const Case& c : cases) {
    Device d(EMU_COLOR | EMU_PCL5, CCCLASS_IMAGE24);
    Bitmap b(BMF_24BPP, 2, {c.row}, true);
    Xlate x({});
    x.xo.flXlate = 0;
    EXPECT_TRUE(Copy(d, b, c.withXlate ? &x.xo : nullptr, {0, 0, 2, 1}));
    EXPECT_EQ(d.Out(), kPrologue + E + "*p0x0Y" + E + "*r2s1T" + E + "*r1A" + E + "*b0m6W" +
                           std::string("\x10\x20\x30\xFF\x00\x00", 6) + E + "*rC");
  }
}

TEST(RasterColor, EnlargedImageIsScaledByThePrinter) {
  // 2 x 2 to 6 x 6 pixels at 600 dpi: 72 decipoints each way, sent unscaled.
  Device d(EMU_COLOR | EMU_PCL5, CCCLASS_IMAGE8);
  Bitmap b(BMF_8BPP, 2, {{1, 2}, {3, 4}}, true);
  Xlate x({0, 1, 2, 3, 4});
  RECTL target{10, 20, 16, 26};
  RECTL source{0, 0, 2, 2};
  d.pdev->palette.wValid = 0x4;  // the palette is already in the printer
  d.pdev->palette.cSent256 = 5;
  for (ULONG i = 0; i < 5; i++) d.pdev->palette.adwColors256[i] = i;
  SURFOBJ dev{};
  EXPECT_TRUE(PDLStretchBlt(&dev, &b.so, nullptr, nullptr, &x.xo, nullptr, nullptr, &target, &source, nullptr, 0,
                            d.pdev));
  EXPECT_EQ(d.Out(), kPrologue + E + "*p10x20Y" + E + "*r2s2T" + E + "*t7.2h7.2V" + E + "*r3A" + E +
                         "*b0m2W\x01\x02" + E + "*b2W\x03\x04" + E + "*rC");
}

TEST(RasterColor, PrinterScalingKeepsTheAxisThatGetsSmaller) {
  // The area grows, so the printer scales; along the axis that shrinks the
  // driver reduces the source itself (every second pixel or row here), so
  // that the whole picture reaches the printer.
  struct Case {
    const char* what;
    LONG cx, cy;  // source
    LONG clipLeft;  // the clip's left edge (0: no clip)
    std::string expected;
  } cases[] = {
      {"8 x 1 to 4 x 4", 8, 1, 0,
       E + "*p0x0Y" + E + "*r4s1T" + E + "*t4.8h4.8V" + E + "*r3A" + E + "*b0m4W\x01\x03\x05\x07" + E + "*rC"},
      {"1 x 8 to 4 x 4", 1, 8, 0,
       E + "*p0x0Y" + E + "*r1s4T" + E + "*t4.8h4.8V" + E + "*r3A" + E + "*b0m1W\x01" + E + "*b1W\x03" + E +
           "*b1W\x05" + E + "*b1W\x07" + E + "*rC"},
      {"8 x 1 to 4 x 4, the left half clipped away", 8, 1, 2,
       E + "*p2x0Y" + E + "*r2s1T" + E + "*t2.4h4.8V" + E + "*r3A" + E + "*b0m2W\x05\x07" + E + "*rC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Device d(EMU_COLOR | EMU_PCL5, CCCLASS_IMAGE8);
    std::vector<std::vector<BYTE>> rows;
    for (LONG y = 0; y < c.cy; y++) {
      rows.emplace_back();
      for (LONG x = 0; x < c.cx; x++) rows.back().push_back(static_cast<BYTE>(x + y + 1));
    }
    Bitmap b(BMF_8BPP, c.cx, rows, true);
    std::vector<ULONG> colours(9);
    for (ULONG i = 0; i < 9; i++) colours[i] = i;
    Xlate x(colours);
    d.pdev->palette.wValid = 0x4;  // the palette is already in the printer
    d.pdev->palette.cSent256 = 9;
    for (ULONG i = 0; i < 9; i++) d.pdev->palette.adwColors256[i] = i;
    RECTL target{0, 0, 4, 4};
    RECTL source{0, 0, c.cx, c.cy};
    SURFOBJ dev{};
    CLIPOBJ clip{};
    clip.iDComplexity = DC_RECT;
    clip.rclBounds = {c.clipLeft, 0, 4, 4};
    EXPECT_TRUE(PDLStretchBlt(&dev, &b.so, nullptr, c.clipLeft ? &clip : nullptr, &x.xo, nullptr, nullptr, &target,
                              &source, nullptr, 0, d.pdev));
    EXPECT_EQ(d.Out(), kPrologue + c.expected);
  }
}

TEST(RasterColor, PaletteSendsOnlyChangedEntries) {
  Device d(EMU_COLOR | EMU_PCL5, CCCLASS_IMAGE4);
  std::vector<ULONG> colours(16);
  for (ULONG i = 0; i < 16; i++) colours[i] = i * 0x111111;
  DownloadPaletteColors(d.pdev, 4, colours.data(), 16);
  std::string first = d.Out();
  EXPECT_EQ(first.substr(0, 11), E + "*v0a0b0c0I");
  EXPECT_NE(first.find(E + "*v255a255b255c15I"), std::string::npos);
  DownloadPaletteColors(d.pdev, 4, colours.data(), 16);
  EXPECT_EQ(d.Out(), "");
  colours[3] = 0x336699;  // red 0x99, green 0x66, blue 0x33
  DownloadPaletteColors(d.pdev, 4, colours.data(), 16);
  EXPECT_EQ(d.Out(), E + "*v153a102b51c3I");
  // A 24-bit image in between leaves the cache as it is.
  DownloadPaletteColors(d.pdev, 24, nullptr, 0);
  DownloadPaletteColors(d.pdev, 4, colours.data(), 16);
  EXPECT_EQ(d.Out(), "");
  // Entries beyond the count last sent go again.
  DownloadPaletteColors(d.pdev, 4, colours.data(), 2);
  EXPECT_EQ(d.Out(), "");
  DownloadPaletteColors(d.pdev, 4, colours.data(), 3);
  EXPECT_EQ(d.Out(), E + "*v34a34b34c2I");
}

TEST(RasterColor, BrushColourOverwritingEntryZeroMakesThePaletteGoAgain) {
  // The foreground colour is programmed into entry 0 of the palette in use
  // (here the 8-bit images' one), so that palette is sent again in full.
  Device d(EMU_COLOR | EMU_PCL5, CCCLASS_IMAGE8);
  Bitmap b(BMF_8BPP, 2, {{0, 1}}, true);
  Xlate x({0x000000, 0xFFFFFF});
  d.pdev->palette.wValid = 0x4;
  d.pdev->palette.cSent256 = 2;
  d.pdev->palette.adwColors256[1] = 0xFFFFFF;
  SURFOBJ dev{};
  RECTL target{0, 0, 2, 1};
  POINTL origin{0, 0};
  BRUSHOBJ brush{0x332211, nullptr, 0};
  EXPECT_TRUE(PDLBitBlt(&dev, &b.so, nullptr, nullptr, &x.xo, &target, &origin, nullptr, &brush, nullptr, 0xCCCC,
                        d.pdev));
  EXPECT_EQ(d.Out(), kPrologue + E + "*v17a34b51c0i0S" + E + "*v0T" + E + "*v0a0b0c0I" + E + "*v255a255b255c1I" +
                         E + "*p0x0Y" + E + "*r2s1T" + E + "*r1A" + E + "*b0m2W" + std::string("\x00\x01", 2) + E +
                         "*rC");
}

TEST(RasterColor, OneBitSourceWithOneColourIsRefused) {
  Device d(EMU_COLOR | EMU_PCL5, CCCLASS_IMAGE1);
  Bitmap b(BMF_1BPP, 8, {{0x0F}}, true);
  Xlate x({0x000000});
  EXPECT_FALSE(Copy(d, b, &x.xo, {0, 0, 8, 1}));
  EXPECT_EQ(d.Out().find(E + "*r"), std::string::npos);
}

TEST(RasterColor, OneBitSourceGetsItsTwoColoursAsIndexes) {
  // Without a brush the foreground becomes black; the palette's two colours
  // become indexes 0 and 1, and the bits go as they are.
  Device d(EMU_COLOR | EMU_PCL5, CCCLASS_IMAGE1);
  Bitmap b(BMF_1BPP, 8, {{0x0F}}, true);
  Xlate x({0x0000FF, 0xFF0000});
  EXPECT_TRUE(Copy(d, b, &x.xo, {0, 0, 8, 1}));
  EXPECT_EQ(d.Out(), kPrologue + E + "*v0a0b0c0i0S" + E + "*v0T" + E + "*v255a0b0c0I" + E + "*v0a0b255c1I" + E +
                         "*p0x0Y" + E + "*r8s1T" + E + "*r1A" + E + "*b0m1W\x0F" + E + "*rC");
}

TEST(RasterColor, RasterWiderThanThePathTakesIsRefused) {
  Device d(EMU_COLOR | EMU_PCL5, CCCLASS_IMAGE24);
  Bitmap b(BMF_24BPP, 1, {{1, 2, 3}}, true);
  CLIPOBJ clip{};
  clip.iDComplexity = DC_COMPLEX;  // no printer-side scaling
  RECTL r{0, 0, 30000, 1};
  clip.prclHost = &r;
  clip.cRectsHost = 1;
  EXPECT_FALSE(Copy(d, b, nullptr, {0, 0, 30000, 1}, &clip));
  std::string out = d.Out();
  EXPECT_EQ(out.find(E + "*b"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 4), E + "*rC");
}

TEST(RasterColor, SixteenBitSourceDrawsNothingButClosesTheBlock) {
  Device d(EMU_COLOR | EMU_PCL5, CCCLASS_IMAGE24);
  Bitmap b(BMF_16BPP, 2, {{0, 0, 0, 0}}, true);
  EXPECT_FALSE(Copy(d, b, nullptr, {0, 0, 2, 1}));
  std::string out = d.Out();
  EXPECT_EQ(out.substr(out.size() - 4), E + "*rC");
  EXPECT_EQ(out.find(E + "*b"), std::string::npos);
}

// ---- Clipping --------------------------------------------------------------------

struct Clip {
  std::vector<RECTL> rects;
  CLIPOBJ co{};
  Clip(BYTE complexity, std::vector<RECTL> r) : rects(std::move(r)) {
    co.iDComplexity = complexity;
    if (!rects.empty()) co.rclBounds = rects[0];
    co.prclHost = rects.data();
    co.cRectsHost = static_cast<ULONG>(rects.size());
  }
};

TEST(RasterClip, RectangleCutsTheRaster) {
  // 8 x 1 at (0, 0) clipped to columns 2..5: 4 pixels from source column 2.
  Device d(EMU_PCL5, CCCLASS_IMAGE8);
  Bitmap b(BMF_8BPP, 8, {{0, 1, 0, 1, 1, 1, 0, 0}}, true);
  Xlate x({0x000000, 0xFFFFFF});
  Clip c(DC_RECT, {{2, 0, 6, 5}});
  EXPECT_TRUE(Copy(d, b, &x.xo, {0, 0, 8, 1}, &c.co));
  // Source columns 2..5: black, white, white, white -> 1000.
  EXPECT_EQ(d.Out(), kPrologue + E + "*p2x0Y" + E + "*r4s1T" + E + "*r1A" + E + "*b0m1W\x80" + E + "*rC");
}

TEST(RasterClip, ComplexClipSkipsRectanglesOutsideAndDrawsTheRest) {
  Device d(EMU_PCL5, CCCLASS_IMAGE8);
  Bitmap b(BMF_8BPP, 8, {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}, true);
  Xlate x({0x000000, 0xFFFFFF});
  // The first rectangle misses the target; the second covers row 1.
  Clip c(DC_COMPLEX, {{100, 100, 200, 200}, {0, 1, 8, 2}});
  EXPECT_TRUE(Copy(d, b, &x.xo, {0, 0, 8, 2}, &c.co));
  EXPECT_EQ(d.Out(), kPrologue + E + "*p0x1Y" + E + "*r8s1T" + E + "*r1A" + E + "*b0m1W\xFF" + E + "*rC");
}

TEST(RasterClip, ClipOutsideTheTargetDrawsNothing) {
  Device d(EMU_PCL5, CCCLASS_IMAGE8);
  Bitmap b(BMF_8BPP, 8, {{0, 0, 0, 0, 0, 0, 0, 0}}, true);
  Xlate x({0x000000, 0xFFFFFF});
  Clip c(DC_RECT, {{50, 50, 60, 60}});
  EXPECT_TRUE(Copy(d, b, &x.xo, {0, 0, 8, 1}, &c.co));
  EXPECT_EQ(d.Out().find(E + "*r"), std::string::npos);
}

// ---- Scale and table rules -----------------------------------------------------

TEST(RasterScale, ScalesAreNeverBelowOneThousandAndZeroIsNoDivisor) {
  struct Case {
    ULONG src, dst;
    LONG scale;
    USHORT shrink;
  } cases[] = {{100, 300, 3000, 0}, {300, 100, 3000, 1}, {7, 7, 1000, 1}, {0, 5, 5000, 0}, {5, 0, 5000, 1}};
  for (const Case& c : cases) {
    STRETCHINFO si{};
    EXPECT_EQ(SetScaleX(&si, c.src, c.dst), c.scale);
    EXPECT_EQ(si.fShrinkX, c.shrink);
    EXPECT_EQ(SetScaleY(&si, c.src, c.dst), c.scale);
    EXPECT_EQ(si.fShrinkY, c.shrink);
  }
}

TEST(RasterTable, LanguagesChooseTheirStretcherTable) {
  struct Case {
    WORD emu;
    DWORD features;
    STRETCHERENTRY* table;
  } cases[] = {{EMU_PCL5, 0, MonoPDLStretchers},
               {EMU_PCL6, 0, MonoPDLStretchers},
               {EMU_PCL6, ENVF_PRINTER_HALFTONE, GrayPDLStretchers},
               {EMU_COLOR | EMU_PCL5, 0, ColorPDLStretchers},
               {EMU_ADS | EMU_PCL5E, 0, MonoPDLStretchers},
               {EMU_PS, 0, nullptr}};
  for (const Case& c : cases) {
    Device d(EMU_PCL5, 0);
    DIBFUNC_FreeTable(d.pdev);
    d.dm.priv.wEmulation = c.emu;
    d.dm.priv.dwFeatures = c.features;
    EXPECT_EQ(DIBFUNC_InitTable(d.pdev), c.table != nullptr) << std::hex << c.emu;
    const DIBFUNC* t = static_cast<const DIBFUNC*>(d.pdev->pSrcFormats);
    EXPECT_EQ(t ? t->pEntries : nullptr, c.table);
  }
}

TEST(RasterOutput, FailedWriteIsReportedAsFailure) {
  // 200 x 20 colour pixels fill the output buffer, whose send fails.
  Device d(EMU_COLOR | EMU_PCL5, CCCLASS_IMAGE24);
  spy::Reset();
  d.pdev->pJob = DrvSplStartDoc(nullptr, 0);
  ASSERT_NE(d.pdev->pJob, nullptr);
  d.pdev->layout.aSel[SEL_REORDER] = 1;
  std::vector<std::vector<BYTE>> rows(20, std::vector<BYTE>(600));
  for (size_t r = 0; r < rows.size(); r++)
    for (size_t i = 0; i < 600; i++) rows[r][i] = static_cast<BYTE>(r * 31 + i * 7);
  Bitmap b(BMF_24BPP, 200, rows, true);
  spy::Fail("Write");
  EXPECT_FALSE(Copy(d, b, nullptr, {0, 0, 200, 20}));
  EXPECT_TRUE(d.pdev->dwDocFlags & PDEVDOC_WRITEERROR);
  DrvSplClose(d.pdev->pJob);
  spy::Reset();
}

// ---- Performance ---------------------------------------------------------------

TEST(RasterPerformance, LetterPageFromOne24BitImage) {
  // 2550 x 3300 stretched to 5100 x 6600 at 600 dpi on the monochrome
  // device; the bytes go through the job stream once the buffer fills.
  Device d(EMU_PCL5, CCCLASS_IMAGE24);
  const LONG cx = 2550, cy = 3300;
  std::vector<std::vector<BYTE>> rows(cy, std::vector<BYTE>(cx * 3));
  for (LONG r = 0; r < cy; r++)
    for (LONG i = 0; i < cx * 3; i++) rows[r][i] = static_cast<BYTE>((r + i) * 7);
  Bitmap b(BMF_24BPP, cx, rows, true);
  spy::Reset();
  d.pdev->pJob = DrvSplStartDoc(nullptr, 0);
  ASSERT_NE(d.pdev->pJob, nullptr);
  d.pdev->layout.aSel[SEL_REORDER] = 1;  // printer bytes go as job-stream records
  RECTL target{0, 0, 5100, 6600};
  RECTL source{0, 0, cx, cy};
  SURFOBJ dev{};
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(PDLStretchBlt(&dev, &b.so, nullptr, nullptr, nullptr, nullptr, nullptr, &target, &source, nullptr, 0,
                            d.pdev));
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(s, 10.0);
  RecordProperty("seconds", std::to_string(s));
  std::string out;
  for (const std::string& r : spy::Records(4)) out += r;
  out += d.Out();
  EXPECT_EQ(out.find(E + "*p0x0Y" + E + "*r5100s6600T" + E + "*r1A"), kPrologue.size());
  size_t sent = 0;
  for (size_t at = out.find(E + "*b"); at != std::string::npos; at = out.find(E + "*b", at + 3)) sent++;
  EXPECT_EQ(sent, 6600u);
  EXPECT_EQ(out.substr(out.size() - 4), E + "*rC");
  DrvSplClose(d.pdev->pJob);
  spy::Reset();
}

}  // namespace
