// Bit-block transfers: the sorting of raster operations (raster, fills
// through the pattern-copy slot, nothing, or back to the engine), the
// source extents, upside-down stretches and refused requests.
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

namespace {

using namespace rastertest;


// With the brush of a bit-block transfer its colour becomes the foreground:
// on the monochrome device without gray patterns, solid black.
const std::string kPrologue = E + "*l204O" + E + "*v1N" + E + "*v1O" + E + "*v0T";

// The pattern-copy slot records its calls.
struct PatCall {
  ULONG rop4;
  ULONG solid;
  BRUSHOBJ* brush;
};
std::vector<PatCall> g_patCalls;
BOOL RecordPatCopy(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ* brush,
                   POINTL*, ULONG rop4, PDEV*) {
  g_patCalls.push_back({rop4, brush ? brush->iSolidColor : 0xDEAD, brush});
  return TRUE;
}

// A device with the drawing table's pattern-copy slot and a memory-bitmap
// target, so that what the engine draws can be seen.
struct Blt {
  Device d{EMU_PCL5, CCCLASS_IMAGE8};
  OUTFUNC slots{};
  HBITMAP hTarget;
  SURFOBJ* target;
  Bitmap src{BMF_8BPP, 8, {{0, 0, 0, 0, 1, 1, 1, 1}}, true};
  Xlate x{{0x000000, 0xFFFFFF}};
  RECTL rect{0, 0, 8, 1};
  POINTL origin{0, 0};
  BRUSHOBJ brush{0x123456, nullptr, 0};
  Blt() {
    slots.pfnPatCopy = RecordPatCopy;
    d.pdev->pOutFunc = &slots;
    hTarget = EngCreateBitmap({8, 1}, 0, BMF_8BPP, BMF_TOPDOWN, nullptr);
    target = EngLockSurface(reinterpret_cast<HSURF>(hTarget));
    std::memset(target->pvBits, 0x0F, 8);
    g_patCalls.clear();
  }
  ~Blt() {
    EngUnlockSurface(target);
    EngDeleteSurface(reinterpret_cast<HSURF>(hTarget));
  }
  BOOL Run(ULONG rop4, SURFOBJ* source) {
    return PDLBitBlt(target, source, nullptr, nullptr, &x.xo, &rect, &origin, nullptr, &brush, nullptr, rop4, d.pdev);
  }
  bool TargetUntouched() {
    const BYTE* b = static_cast<const BYTE*>(target->pvBits);
    for (int i = 0; i < 8; i++)
      if (b[i] != 0x0F) return false;
    return true;
  }
};

const std::string kRaster8x1 = kPrologue + E + "*p0x0Y" + E + "*r8s1T" + E + "*r1A" + E + "*b0m1W\xF0" + E + "*rC";

TEST(BitBltRops, SortedIntoTheirTreatments) {
  enum Kind { RASTER, SOLID_BLACK, SOLID_WHITE, BRUSH, NOTHING, ENGINE };
  struct Case {
    ULONG rop4;
    Kind kind;
  } cases[] = {
      {0xCCCC, RASTER},      {0x8888, RASTER},      {0x6666, RASTER},      {0xB8B8, RASTER},
      {0x0000, SOLID_BLACK}, {0x00AA, SOLID_BLACK}, {0xFFFF, SOLID_WHITE}, {0xFFAA, SOLID_WHITE},
      {0xF0F0, BRUSH},       {0x5A5A, BRUSH},       {0xAAF0, BRUSH},       {0xAAA0, BRUSH},
      {0xAAAA, NOTHING},     {0xCCAA, ENGINE},      {0x66AA, ENGINE},      {0x5555, ENGINE},
      {0x1234, ENGINE},
  };
  for (const Case& c : cases) {
    Blt b;
    EXPECT_TRUE(b.Run(c.rop4, &b.src.so)) << std::hex << c.rop4;
    std::string out = b.d.Out();
    switch (c.kind) {
      case RASTER:
        EXPECT_NE(out.find(E + "*b0m1W\xF0"), std::string::npos) << std::hex << c.rop4;
        EXPECT_TRUE(g_patCalls.empty());
        break;
      case SOLID_BLACK:
      case SOLID_WHITE:
        ASSERT_EQ(g_patCalls.size(), 1u) << std::hex << c.rop4;
        EXPECT_EQ(g_patCalls[0].solid, c.kind == SOLID_WHITE ? 0xFFFFFFu : 0u);
        EXPECT_NE(g_patCalls[0].brush, &b.brush);
        EXPECT_EQ(g_patCalls[0].rop4, c.rop4);
        EXPECT_EQ(out, "");
        break;
      case BRUSH:
        ASSERT_EQ(g_patCalls.size(), 1u) << std::hex << c.rop4;
        EXPECT_EQ(g_patCalls[0].brush, &b.brush);
        // 0xAAA0 is taken as 0xA0A0.
        EXPECT_EQ(g_patCalls[0].rop4, c.rop4 == 0xAAA0 ? 0xA0A0u : c.rop4);
        EXPECT_EQ(out, "");
        break;
      case NOTHING:
        EXPECT_TRUE(g_patCalls.empty());
        EXPECT_EQ(out, "");
        EXPECT_TRUE(b.TargetUntouched());
        break;
      case ENGINE:
        EXPECT_TRUE(g_patCalls.empty());
        EXPECT_EQ(out, "") << std::hex << c.rop4;
        break;
    }
  }
}

TEST(BitBltRops, MaskedFillsWithTwoHalvesGoToTheEngine) {
  // With a mask, 0x00AA is black only where the mask is 0: a fill of the
  // whole rectangle would be wrong, so the engine gets the call. Without a
  // mask, and for fills whose halves agree, the rectangle is filled.
  struct Case {
    ULONG rop4;
    bool withMask;
    bool filled;
  } cases[] = {{0x00AA, true, false}, {0xAAF0, true, false}, {0xF0AA, true, false}, {0x5AAA, true, false},
               {0xFFAA, true, false}, {0x00AA, false, true},  {0xF0F0, true, true},   {0x0000, true, true}};
  for (const Case& c : cases) {
    Blt b;
    Bitmap mask(BMF_1BPP, 8, {{0xF0}}, true);
    PDLBitBlt(b.target, &b.src.so, c.withMask ? &mask.so : nullptr, nullptr, &b.x.xo, &b.rect, &b.origin, &b.origin,
              &b.brush, nullptr, c.rop4, b.d.pdev);
    EXPECT_EQ(!g_patCalls.empty(), c.filled) << std::hex << c.rop4 << " " << c.withMask;
    EXPECT_EQ(b.d.Out(), "");
  }
}

TEST(BitBltRops, EngineDrawsWhatIsHandedBack) {
  Blt b;
  EXPECT_TRUE(b.Run(0x5555, &b.src.so));  // invert the destination
  EXPECT_FALSE(b.TargetUntouched());
  EXPECT_EQ(b.d.Out(), "");
}

TEST(BitBltRops, RasterOperationsOfTheSourceOnDeviceSurfacesGoToTheEngine) {
  // A device-managed source has no bits to read: 0xCCCC and the three
  // source-pattern operations go to the engine instead of the raster path.
  for (ULONG rop : {0xCCCCu, 0xB8B8u, 0xE2E2u}) {
    Blt b;
    SURFOBJ device{};
    device.iType = STYPE_DEVICE;
    device.sizlBitmap = {8, 1};
    b.Run(rop, &device);
    EXPECT_EQ(b.d.Out(), "") << std::hex << rop;
  }
}

TEST(BitBltRops, MissingSurfacesAreInvalidParameters) {
  for (ULONG rop : {0xCCCCu, 0xB8B8u, 0x1234u}) {
    Blt b;
    SetLastError(0);
    EXPECT_FALSE(b.Run(rop, nullptr)) << std::hex << rop;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST(BitBltRops, SourceCopyWritesLogicalOperationAndRaster) {
  Blt b;
  EXPECT_TRUE(b.Run(0xCCCC, &b.src.so));
  EXPECT_EQ(b.d.Out(), kRaster8x1);
  // The logical operation and transparency are cached for the next copy.
  EXPECT_TRUE(b.Run(0xCCCC, &b.src.so));
  EXPECT_EQ(b.d.Out().substr(0, 7), E + "*p0x0Y");
}

TEST(BitBltExtents, PixelForPixelCopyCoversOnlyTheSource) {
  // A target wider and taller than the rest of the source: the raster is
  // the source's 6 x 1 pixels from column 2, not a smear of its last pixel.
  Blt b;
  b.rect = {0, 0, 20, 5};
  b.origin = {2, 0};
  EXPECT_TRUE(b.Run(0xCCCC, &b.src.so));
  EXPECT_EQ(b.d.Out(), kPrologue + E + "*p0x0Y" + E + "*r6s1T" + E + "*r1A" + E + "*b0m1W\xC0" + E + "*rC");
}

TEST(BitBltExtents, EmptyOrOutsideRequestsDrawNothing) {
  struct Case {
    RECTL rect;
    POINTL origin;
    BOOL result;
  } cases[] = {
      {{0, 0, 0, 1}, {0, 0}, TRUE},    // zero width
      {{0, 0, 8, 0}, {0, 0}, TRUE},    // zero height
      {{0, 0, 8, 1}, {8, 0}, FALSE},   // source point past the bitmap
      {{0, 0, 8, 1}, {-1, 0}, FALSE},  // source point before it
  };
  for (const Case& c : cases) {
    Blt b;
    b.rect = c.rect;
    b.origin = c.origin;
    SURFOBJ dev{};
    EXPECT_EQ(PDLCopyBits(&dev, &b.src.so, nullptr, &b.x.xo, &b.rect, &b.origin, b.d.pdev), c.result);
    EXPECT_EQ(b.d.Out().find(E + "*r"), std::string::npos);
  }
}

TEST(BitBltExtents, SourceCopyClippedAwaySucceedsWithNothingWritten) {
  Blt b;
  CLIPOBJ clip{};
  clip.iDComplexity = DC_RECT;
  clip.rclBounds = {100, 100, 200, 200};
  EXPECT_TRUE(PDLBitBlt(b.target, &b.src.so, nullptr, &clip, &b.x.xo, &b.rect, &b.origin, nullptr, nullptr, nullptr,
                        0xCCCC, b.d.pdev));
  EXPECT_EQ(b.d.Out().find(E + "*r"), std::string::npos);
}

TEST(StretchBltFlip, BottomAboveTopTurnsThePictureUpsideDown) {
  // Two rows: black then white; with bottom < top the white row comes first.
  struct Case {
    RECTL target;
    std::string position;
    bool flipped;
  } cases[] = {
      {{4, 6, 12, 8}, "*p4x6Y", false},
      {{4, 8, 12, 6}, "*p4x6Y", true},
  };
  for (const Case& c : cases) {
    Blt b;
    Bitmap src(BMF_8BPP, 8, {{0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}}, false);
    RECTL target = c.target;
    RECTL source{0, 0, 8, 2};
    SURFOBJ dev{};
    EXPECT_TRUE(PDLStretchBlt(&dev, &src.so, nullptr, nullptr, &b.x.xo, nullptr, nullptr, &target, &source, nullptr,
                              0, b.d.pdev));
    std::string rows = c.flipped ? E + "*b3m0W" + E + "*b0m1W\xFF" : E + "*b0m1W\xFF" + E + "*b3m2W\x0F\x00";
    std::string out = b.d.Out();
    EXPECT_NE(out.find(E + c.position + E + "*r8s2T"), std::string::npos);
    EXPECT_NE(out.find(E + "*r1A" + rows.substr(0, 7)), std::string::npos) << c.flipped;
  }
}

TEST(StretchBltFlip, RightLeftOfLeftTurnsThePictureLeftToRight) {
  // Black x 4, white x 4 turned: white x 4, black x 4 from the right edge;
  // a clip that cuts the left 2 target columns cuts the picture's right end.
  struct Case {
    WORD emu;
    bool clipped;
    std::string expected;
  } cases[] = {
      {EMU_PCL5, false, E + "*p4x6Y" + E + "*r8s1T" + E + "*r1A" + E + "*b0m1W\x0F"},
      {EMU_PCL5, true, E + "*p6x6Y" + E + "*r6s1T" + E + "*r1A" + E + "*b0m1W\x3C"},
      // The colour device scales on the printer: the source row is sent turned.
      {EMU_COLOR | EMU_PCL5, false,
       E + "*p4x6Y" + E + "*r8s1T" + E + "*t9.6h2.4V" + E + "*r3A" + E + "*b2m4W" +
           std::string("\xFD\x01\xFD\x00", 4)},
  };
  for (const Case& c : cases) {
    Blt b;
    Device d(c.emu, CCCLASS_IMAGE8);
    d.pdev->palette.wValid = 0x4;
    d.pdev->palette.cSent256 = 2;
    d.pdev->palette.adwColors256[1] = 0xFFFFFF;
    Bitmap src(BMF_8BPP, 8, {{0, 0, 0, 0, 1, 1, 1, 1}}, true);
    RECTL target{12, 6, 4, 7};
    RECTL source{0, 0, 8, 1};
    CLIPOBJ clip{};
    clip.iDComplexity = DC_RECT;
    clip.rclBounds = {6, 0, 100, 100};
    SURFOBJ dev{};
    // The colour case stretches 8 x 1 to 8 x 2 so that the printer scales.
    if (c.emu & EMU_COLOR) target.bottom = 8;
    EXPECT_TRUE(PDLStretchBlt(&dev, &src.so, nullptr, c.clipped ? &clip : nullptr, &b.x.xo, nullptr, nullptr, &target,
                              &source, nullptr, 0, d.pdev));
    std::string out = d.Out();
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.emu << " " << c.clipped << "\n" << out;
  }
}

TEST(StretchBltFlip, MaskGoesToTheEngine) {
  Blt b;
  Bitmap mask(BMF_1BPP, 8, {{0xFF}}, true);
  RECTL source{0, 0, 8, 1};
  PDLStretchBlt(b.target, &b.src.so, &mask.so, nullptr, &b.x.xo, nullptr, nullptr, &b.rect, &source, nullptr, 0,
                b.d.pdev);
  EXPECT_EQ(b.d.Out().find(E + "*r"), std::string::npos);
}

}  // namespace
