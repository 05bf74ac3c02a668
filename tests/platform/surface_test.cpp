// Engine services for surfaces: memory bitmaps in every format, erasing,
// raster operations and stretching, device surfaces drawn through the
// driver, palettes, brushes, translations and clip enumeration.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plat/engine.h"

namespace {

// Owns one engine bitmap for a scope. When creation is refused both h and so stay null, so a test
// that may get a refusal checks so first. The destructor deletes the surface, so neither member
// may be used after the Bitmap ends, and a copy would delete the same handle twice.
struct Bitmap {
  HBITMAP h = nullptr;
  SURFOBJ* so = nullptr;
  Bitmap(LONG cx, LONG cy, ULONG format, FLONG flags = BMF_TOPDOWN) {
    h = EngCreateBitmap(SIZEL{cx, cy}, 0, format, flags, nullptr);
    so = h ? EngLockSurface(h) : nullptr;
  }
  ~Bitmap() {
    if (h) EngDeleteSurface(h);
  }
  // Reads a pixel back through a 1x1 copy into a 32-bit bitmap.
  ULONG At(LONG x, LONG y) const {
    // The copy passes neither clip nor translation, so the value arrives as the raw pixel bits of
    // the source format, widened to 32 bits. Reading goes through EngCopyBits and not through
    // memory, which spares the tests the packing of 1, 4 and 24 bit pixels and the row direction.
    Bitmap one(1, 1, BMF_32BPP);
    RECTL r{0, 0, 1, 1};
    POINTL p{x, y};
    EXPECT_TRUE(EngCopyBits(one.so, so, nullptr, nullptr, &r, &p));
    ULONG v;
    std::memcpy(&v, one.so->pvScan0, 4);
    return v;
  }
};

// minDelta is the row length in bytes for a bitmap 13 pixels wide, and mask is the largest pixel
// value the format can hold.
struct FormatCase {
  ULONG format;
  LONG minDelta;
  ULONG mask;
};

class Formats : public ::testing::TestWithParam<FormatCase> {};

// A width of 13 makes the rounding of rows to 4 bytes visible: 1 bpp needs 2 bytes and gets 4, 4
// bpp needs 7 and gets 8, 24 bpp needs 39 and gets 40, while 32 bpp needs exactly 52. Both row
// directions run through the same pixel checks.
TEST_P(Formats, RowsAndPixels) {
  const FormatCase& c = GetParam();
  for (FLONG flags : {FLONG(BMF_TOPDOWN), FLONG(0)}) {
    Bitmap b(13, 3, c.format, flags);
    ASSERT_NE(b.so, nullptr);
    EXPECT_EQ(b.so->iType, STYPE_BITMAP);
    EXPECT_EQ(b.so->iBitmapFormat, c.format);
    // A bottom-up bitmap has a negative lDelta, so that pvScan0 + y * lDelta finds row y in both
    // directions. cjBits stays positive: 3 rows of 16 bytes give 48 either way.
    const LONG delta = (flags & BMF_TOPDOWN) ? c.minDelta : -c.minDelta;
    EXPECT_EQ(b.so->lDelta, delta);
    EXPECT_EQ(b.so->cjBits, static_cast<ULONG>(c.minDelta * 3));
    // Bottom-up: the first row of the picture is the last in memory.
    const BYTE* bits = static_cast<const BYTE*>(b.so->pvBits);
    EXPECT_EQ(static_cast<const BYTE*>(b.so->pvScan0), (flags & BMF_TOPDOWN) ? bits : bits + 2 * c.minDelta);
    // Pixel (5,1) has neighbours on four sides. In 1 bpp pixels 4, 5 and 6 share a byte and in 4
    // bpp pixels 4 and 5 do, so an erase that wrote whole bytes would show up next door. The zero
    // checks also depend on a new bitmap starting out cleared.
    RECTL r{5, 1, 6, 2};
    // The colour has more bits than the smaller formats hold; it has to be cut to the format, so
    // At gives 1 for 1 bpp and 0xFFFFFF for 24 bpp.
    ASSERT_TRUE(EngEraseSurface(b.so, &r, 0xFFFFFFFF));
    EXPECT_EQ(b.At(5, 1), c.mask);
    EXPECT_EQ(b.At(4, 1), 0u);
    EXPECT_EQ(b.At(6, 1), 0u);
    EXPECT_EQ(b.At(5, 0), 0u);
    EXPECT_EQ(b.At(5, 2), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(All, Formats,
                         ::testing::Values(FormatCase{BMF_1BPP, 4, 1}, FormatCase{BMF_4BPP, 8, 0xF},
                                           FormatCase{BMF_8BPP, 16, 0xFF}, FormatCase{BMF_16BPP, 28, 0xFFFF},
                                           FormatCase{BMF_24BPP, 40, 0xFFFFFF}, FormatCase{BMF_32BPP, 52, 0xFFFFFFFF}));

// Each refused creation returns a null handle, and the calls on foreign objects fail without a
// crash.
TEST(Surface, BadBitmapsAreRefused) {
  EXPECT_EQ(EngCreateBitmap(SIZEL{0, 4}, 0, BMF_8BPP, 0, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{4, 4}, 0, 9, 0, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{4, 4}, 3, BMF_8BPP, 0, nullptr), nullptr);  // row shorter than the pixels
  // 60000 * 60000 * 4 is 14,400,000,000 bytes, more than the 32-bit cjBits can express; a size
  // computed in 32 bits would wrap to a smaller number and pass.
  EXPECT_EQ(EngCreateBitmap(SIZEL{60000, 60000}, 0, BMF_32BPP, 0, nullptr), nullptr);
  EXPECT_FALSE(EngDeleteSurface(nullptr));
  // A zeroed record on the stack was not made by the engine. Erasing it must fail, and its address
  // used as a handle must not lock.
  SURFOBJ fake{};
  EXPECT_FALSE(EngEraseSurface(&fake, nullptr, 0));
  EXPECT_EQ(EngLockSurface(reinterpret_cast<HSURF>(&fake)), nullptr);
}

// With caller memory the engine draws straight into the given buffer. The row length of 8 is
// passed explicitly, so two rows fill the 16 bytes and mem[15] is the last pixel of the second
// row.
TEST(Surface, CallerMemoryIsUsedAndKept) {
  std::vector<BYTE> mem(8 * 2, 0);
  HBITMAP h = EngCreateBitmap(SIZEL{8, 2}, 8, BMF_8BPP, BMF_TOPDOWN, mem.data());
  ASSERT_NE(h, nullptr);
  SURFOBJ* so = EngLockSurface(h);
  EXPECT_TRUE(EngEraseSurface(so, nullptr, 7));
  EXPECT_EQ(mem[15], 7);
  EXPECT_TRUE(EngDeleteSurface(h));
  // Read after the surface is gone: deletion must leave the buffer alone, because the vector still
  // owns and later frees it.
  EXPECT_EQ(mem[0], 7);
}

// One raster operation on single 8-bit pixels. The low and high byte of rop4 are equal in every
// case, so foreground and background operation agree and no mask is needed.
struct RopCase {
  ULONG rop4;
  BYTE src, dst;
  ULONG brush;
  BYTE want;
};

class Rops : public ::testing::TestWithParam<RopCase> {};

// The result is worked out bit by bit from brush, source and destination. With source 0x5A and
// destination 0x0F, 0x8888 ANDs them to 0x0A and 0x6666 XORs them to 0x55; 0x5A5A XORs brush 0x33
// with 0x0F to 0x3C.
TEST_P(Rops, OnePixel) {
  const RopCase& c = GetParam();
  Bitmap s(1, 1, BMF_8BPP), d(1, 1, BMF_8BPP);
  EngEraseSurface(s.so, nullptr, c.src);
  EngEraseSurface(d.so, nullptr, c.dst);
  // The first member is the solid colour. The operations that ignore the brush get 0 here, and
  // their results must not depend on it.
  BRUSHOBJ brush{c.brush, nullptr, 0};
  RECTL r{0, 0, 1, 1};
  POINTL p{0, 0};
  ASSERT_TRUE(EngBitBlt(d.so, s.so, nullptr, nullptr, nullptr, &r, &p, nullptr, &brush, nullptr, c.rop4));
  EXPECT_EQ(d.At(0, 0), c.want);
}

INSTANTIATE_TEST_SUITE_P(Common, Rops,
                         ::testing::Values(RopCase{0xCCCC, 0x5A, 0x0F, 0, 0x5A},      // SRCCOPY
                                           RopCase{0x3333, 0x5A, 0x0F, 0, 0xA5},      // NOTSRCCOPY
                                           RopCase{0x8888, 0x5A, 0x0F, 0, 0x0A},      // SRCAND
                                           RopCase{0xEEEE, 0x5A, 0x0F, 0, 0x5F},      // SRCPAINT
                                           RopCase{0x6666, 0x5A, 0x0F, 0, 0x55},      // SRCINVERT
                                           RopCase{0x5555, 0x5A, 0x0F, 0, 0xF0},      // DSTINVERT
                                           RopCase{0x0000, 0x5A, 0x0F, 0, 0x00},      // BLACKNESS
                                           RopCase{0xFFFF, 0x5A, 0x0F, 0, 0xFF},      // WHITENESS
                                           RopCase{0xF0F0, 0x5A, 0x0F, 0x33, 0x33},   // PATCOPY
                                           RopCase{0x5A5A, 0x5A, 0x0F, 0x33, 0x3C}));  // PATINVERT

// Pixels 1 to 5 would receive pixels 0 to 4, but the clip lets only pixels 2 and 3 through. Pixel
// 2 takes the old value 2 and becomes 20, pixel 3 takes the old value 3 and becomes 30. Reading
// after writing would hand the 20 on to pixel 3 and give 200.
TEST(Surface, BlitClipsTranslatesAndKeepsOverlaps) {
  Bitmap b(6, 1, BMF_8BPP);
  BYTE* row = static_cast<BYTE*>(b.so->pvScan0);
  for (int i = 0; i < 6; ++i) row[i] = static_cast<BYTE>(i + 1);
  // Copy onto itself shifted right by one: the source is read before it changes.
  RECTL r{1, 0, 6, 1};
  POINTL p{0, 0};
  ULONG table[256];
  for (ULONG i = 0; i < 256; ++i) table[i] = i * 10;
  XLATEOBJ xlo{0, XO_TABLE, 0, 0, 256, table};
  // Right and bottom edges are exclusive, so this rectangle covers x = 2 and x = 3.
  RECTL clip1{2, 0, 4, 1};
  CLIPOBJ clip{0, {0, 0, 6, 1}, DC_COMPLEX, FC_RECT, TC_RECTANGLES, 0, &clip1, 1, 0};
  ASSERT_TRUE(EngBitBlt(b.so, b.so, nullptr, &clip, &xlo, &r, &p, nullptr, nullptr, nullptr, 0xCCCC));
  const BYTE want[6] = {1, 2, 20, 30, 5, 6};
  EXPECT_EQ(std::memcmp(row, want, 6), 0);
  // Pattern brushes and masks are not drawn by the platform.
  BRUSHOBJ pattern{0xFFFFFFFF, nullptr, 0};
  // A colour of 0xFFFFFFFF marks a brush that is not solid. The engine has to report failure here
  // and not paint that number as a colour.
  EXPECT_FALSE(EngBitBlt(b.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &pattern, nullptr, 0xF0F0));
  EXPECT_FALSE(EngBitBlt(b.so, b.so, b.so, nullptr, nullptr, &r, &p, nullptr, nullptr, nullptr, 0xCCAA));
  // SRCCOPY needs a source, and none is given.
  EXPECT_FALSE(EngBitBlt(b.so, nullptr, nullptr, nullptr, nullptr, &r, &p, nullptr, nullptr, nullptr, 0xCCCC));
}

// Doubling the width gives each source pixel two target columns: x 0 and 1 take 10, x 2 and 3 take
// 20, and the single source row serves both target rows.
TEST(Surface, StretchIsNearestNeighbourAndMirrors) {
  Bitmap s(2, 1, BMF_8BPP), d(4, 2, BMF_8BPP);
  BYTE* src = static_cast<BYTE*>(s.so->pvScan0);
  src[0] = 10;
  src[1] = 20;
  RECTL dr{0, 0, 4, 2}, sr{0, 0, 2, 1};
  ASSERT_TRUE(EngStretchBlt(d.so, s.so, nullptr, nullptr, nullptr, nullptr, nullptr, &dr, &sr, nullptr, 3));
  EXPECT_EQ(d.At(0, 0), 10u);
  EXPECT_EQ(d.At(1, 1), 10u);
  EXPECT_EQ(d.At(2, 0), 20u);
  EXPECT_EQ(d.At(3, 1), 20u);
  // Left greater than right asks for a mirrored picture: the same four columns are covered, but
  // the 20 now lands on the left.
  RECTL mirrored{4, 0, 0, 2};
  ASSERT_TRUE(EngStretchBlt(d.so, s.so, nullptr, nullptr, nullptr, nullptr, nullptr, &mirrored, &sr, nullptr, 3));
  EXPECT_EQ(d.At(0, 0), 20u);
  EXPECT_EQ(d.At(3, 0), 10u);
}

// A driver whose DrvCopyBits records what reaches it and may blit back.
SURFOBJ* g_target = nullptr;
// These globals carry results out of the driver callback, which is a plain function without a
// context argument. They outlive a test, so SetUp or the test itself has to reset what it relies
// on.
ULONG g_firstPixel = 0;
int g_calls = 0;
BOOL g_reenter = FALSE;
// Starts as TRUE so that FALSE can only come from the nested call in CopyBits.
BOOL g_inner = TRUE;
BOOL CopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ*, XLATEOBJ*, RECTL* rect, POINTL* pt) {
  ++g_calls;
  g_target = dst;
  ULONG v = 0;
  // Three bytes are one pixel of the 24-bit device format; v is cleared first so that its top byte
  // is zero in the comparison.
  std::memcpy(&v, static_cast<BYTE*>(src->pvScan0) + pt->y * src->lDelta, 3);
  g_firstPixel = v;
  if (g_reenter) g_inner = EngBitBlt(dst, src, nullptr, nullptr, nullptr, rect, pt, nullptr, nullptr, nullptr, 0xCCCC);
  return TRUE;
}
// The answer RealizeBrush gives. It allocates its block before answering, so a refusal happens
// with memory already attached to the brush.
BOOL g_realized = FALSE;
// Stores the hatch number in the first byte of the realization, which lets a test see that the
// value given to EngCreateBrush came through to the driver.
BOOL RealizeBrush(BRUSHOBJ* brush, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG hatch) {
  BYTE* block = static_cast<BYTE*>(BRUSHOBJ_pvAllocRbrush(brush, 16));
  if (!block) return FALSE;
  block[0] = static_cast<BYTE>(hatch);
  return g_realized;
}

// Builds a device surface with a driver behind it. The order matters: the host device is made from
// the function table and completed with the driver's pdev, then the surface is created and
// associated with it, and only then locked for use.
class DeviceSurface : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table and ded are locals that end with SetUp, while the tests go on using the host
    // device afterwards.
    DRVFN fns[] = {{INDEX_DrvCopyBits, reinterpret_cast<PFN>(&CopyBits)},
                   {INDEX_DrvRealizeBrush, reinterpret_cast<PFN>(&RealizeBrush)}};
    DRVENABLEDATA ded{0x20000, 2, fns};
    hdev_ = EngCreateHostDevice(&ded);
    ASSERT_NE(hdev_, nullptr);
    // Only the address counts: it stands in for the driver's own data and is expected back in
    // dhpdev. Being static, it stays valid for the whole test.
    static int pdev;
    ASSERT_TRUE(EngCompleteHostDevice(hdev_, &pdev));
    hsurf_ = EngCreateDeviceSurface(nullptr, SIZEL{100, 50}, BMF_24BPP);
    ASSERT_NE(hsurf_, nullptr);
    // The hook flags decide which driver functions the engine may call for this surface, in
    // addition to the function being in the table.
    ASSERT_TRUE(EngAssociateSurface(hsurf_, hdev_, HOOK_BITBLT | HOOK_COPYBITS));
    dev_ = EngLockSurface(hsurf_);
    EXPECT_EQ(dev_->dhpdev, &pdev);
    g_calls = 0;
    g_reenter = FALSE;
  }
  void TearDown() override {
    // The surface goes first, while the host device it is associated with still exists.
    EngDeleteSurface(hsurf_);
    EngDeleteHostDevice(hdev_);
  }
  HDEV hdev_ = nullptr;
  HSURF hsurf_ = nullptr;
  SURFOBJ* dev_ = nullptr;
};

TEST_F(DeviceSurface, RecordsHooksAndBanding) {
  EXPECT_EQ(dev_->iType, STYPE_DEVICE);
  EXPECT_EQ(EngSurfaceHooks(hsurf_), HOOK_BITBLT | HOOK_COPYBITS);
  EXPECT_FALSE(EngIsBandingSurface(hsurf_));
  EXPECT_TRUE(EngMarkBandingSurface(hsurf_));
  EXPECT_TRUE(EngIsBandingSurface(hsurf_));
  EXPECT_FALSE(EngEraseSurface(dev_, nullptr, 0));  // no bits to erase
  EXPECT_EQ(EngHostDeviceFunction(hdev_, INDEX_DrvCopyBits), reinterpret_cast<PFN>(&CopyBits));
  // A function the driver did not put in its table is reported as null.
  EXPECT_EQ(EngHostDeviceFunction(hdev_, INDEX_DrvTextOut), nullptr);
}

// Follows blits of several kinds down to the driver. The call counter grows by one for each, so a
// composed or stretched picture has to arrive as a single copy.
TEST_F(DeviceSurface, BlitsReachTheDriversCopyBits) {
  Bitmap src(4, 4, BMF_24BPP);
  EngEraseSurface(src.so, nullptr, 0x123456);
  RECTL r{10, 10, 14, 14};
  POINTL p{0, 0};
  ASSERT_TRUE(EngBitBlt(dev_, src.so, nullptr, nullptr, nullptr, &r, &p, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_target, dev_);
  EXPECT_EQ(g_firstPixel, 0x123456u);
  // Another operation is drawn into a white bitmap first: NOTSRCCOPY of white... of the source.
  ASSERT_TRUE(EngBitBlt(dev_, src.so, nullptr, nullptr, nullptr, &r, &p, nullptr, nullptr, nullptr, 0x8888));
  EXPECT_EQ(g_calls, 2);
  // 0x123456 AND 0xFFFFFF leaves 0x123456; a black intermediate bitmap would give 0.
  EXPECT_EQ(g_firstPixel, 0x123456u);  // source AND white
  RECTL big{0, 0, 8, 8}, sr{0, 0, 4, 4};
  ASSERT_TRUE(EngStretchBlt(dev_, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &big, &sr, nullptr, 3));
  EXPECT_EQ(g_calls, 3);
  // A call back into the same surface from inside the driver fails.
  g_reenter = TRUE;
  g_inner = TRUE;
  // The outer blit still succeeds, since CopyBits returns TRUE whatever the nested call gave. The
  // count of 4 and not 5 shows that the nested call was turned away before it reached the driver
  // again.
  ASSERT_TRUE(EngBitBlt(dev_, src.so, nullptr, nullptr, nullptr, &r, &p, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_FALSE(g_inner);
  EXPECT_EQ(g_calls, 4);
}

TEST_F(DeviceSurface, WithoutTheCopyHookNothingIsDrawn) {
  // A second association replaces the flags of the first. CopyBits is still in the function table,
  // but without HOOK_COPYBITS it must not be called and the blit fails.
  ASSERT_TRUE(EngAssociateSurface(hsurf_, hdev_, HOOK_BITBLT));
  Bitmap src(2, 2, BMF_24BPP);
  RECTL r{0, 0, 2, 2};
  POINTL p{0, 0};
  EXPECT_FALSE(EngBitBlt(dev_, src.so, nullptr, nullptr, nullptr, &r, &p, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_EQ(g_calls, 0);
}

// The realization is made on the first successful request and kept with the brush; the equal
// pointer on the next request shows that it was not made anew.
TEST_F(DeviceSurface, BrushesAreRealizedByTheDriverOnce) {
  Bitmap pattern(8, 8, BMF_1BPP);
  BRUSHOBJ* brush = EngCreateBrush(0xFFFFFFFF, dev_, pattern.so, nullptr, nullptr, 5);
  ASSERT_NE(brush, nullptr);
  // A driver refusal gives null and must not be remembered, because the next request has to ask
  // again and succeed.
  g_realized = FALSE;
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(brush), nullptr);
  g_realized = TRUE;
  BYTE* rb = static_cast<BYTE*>(BRUSHOBJ_pvGetRbrush(brush));
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb[0], 5);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(brush), rb);
  EXPECT_TRUE(EngDeleteBrush(brush));
  // Brushes the platform did not make get no realization.
  BRUSHOBJ plain{0xFFFFFFFF, nullptr, 0};
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(&plain), nullptr);
  EXPECT_EQ(BRUSHOBJ_pvAllocRbrush(&plain, 16), nullptr);
  EXPECT_FALSE(EngDeleteBrush(&plain));
  // A solid brush has no realization. g_realized is still TRUE, so the null does not come from a
  // driver refusal.
  BRUSHOBJ* solid = EngCreateBrush(0x00FF00, dev_, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(solid), nullptr);
  EngDeleteBrush(solid);
}

TEST(Objects, Translations) {
  ULONG table[3] = {7, 8, 9};
  XLATEOBJ t{0, XO_TABLE, 0, 0, 3, table};
  XLATEOBJ trivial{0, XO_TRIVIAL, 0, 0, 0, nullptr};
  EXPECT_EQ(XLATEOBJ_iXlate(&t, 1), 8u);
  EXPECT_EQ(XLATEOBJ_iXlate(&t, 3), 0u);  // beyond the table
  // A trivial translation and a missing one both pass the value through unchanged.
  EXPECT_EQ(XLATEOBJ_iXlate(&trivial, 1234), 1234u);
  EXPECT_EQ(XLATEOBJ_iXlate(nullptr, 55), 55u);
}

// Enumeration keeps its position in the clip object: cEnumStart rewinds it and each bEnum hands
// out the next batch.
TEST(Objects, ClipEnumeration) {
  const RECTL rects[3] = {{0, 0, 1, 1}, {2, 2, 3, 3}, {4, 4, 5, 5}};
  CLIPOBJ clip{0, {0, 0, 5, 5}, DC_COMPLEX, FC_COMPLEX, TC_RECTANGLES, 0, rects, 3, 0};
  EXPECT_EQ(CLIPOBJ_cEnumStart(&clip, TRUE, CT_RECTANGLES, CD_ANY, 0), 3u);
  // The limit of 2 is below the 3 rectangles, so the count is refused with 0xFFFFFFFF. The
  // enumeration still begins at the first rectangle afterwards.
  EXPECT_EQ(CLIPOBJ_cEnumStart(&clip, TRUE, CT_RECTANGLES, CD_ANY, 2), 0xFFFFFFFFu);
  // A count followed by its rectangles: 4 + 2 * 16 = 36 bytes, so three rectangles arrive as two
  // and one.
  struct {
    ULONG c;
    RECTL r[2];
  } buf;
  EXPECT_TRUE(CLIPOBJ_bEnum(&clip, sizeof buf, reinterpret_cast<ULONG*>(&buf)));
  EXPECT_EQ(buf.c, 2u);
  EXPECT_EQ(buf.r[1].left, 2);
  // FALSE means that nothing follows, not that nothing came: this last batch still holds one
  // rectangle, so callers use the buffer before they stop.
  EXPECT_FALSE(CLIPOBJ_bEnum(&clip, sizeof buf, reinterpret_cast<ULONG*>(&buf)));
  EXPECT_EQ(buf.c, 1u);
  EXPECT_EQ(buf.r[0].left, 4);
  // There is room for the count but for no rectangle; the 99 must be replaced by 0.
  ULONG tiny = 99;
  EXPECT_FALSE(CLIPOBJ_bEnum(&clip, sizeof tiny, &tiny));
  EXPECT_EQ(tiny, 0u);
  // A DC_RECT clip has no rectangle list; its bounds are enumerated as the single rectangle.
  CLIPOBJ rect{0, {1, 2, 3, 4}, DC_RECT, FC_RECT, TC_RECTANGLES, 0, nullptr, 0, 0};
  EXPECT_EQ(CLIPOBJ_cEnumStart(&rect, TRUE, CT_RECTANGLES, CD_ANY, 0), 1u);
  EXPECT_FALSE(CLIPOBJ_bEnum(&rect, sizeof buf, reinterpret_cast<ULONG*>(&buf)));
  EXPECT_EQ(buf.c, 1u);
  EXPECT_EQ(buf.r[0].bottom, 4);
  EXPECT_EQ(CLIPOBJ_cEnumStart(nullptr, TRUE, CT_RECTANGLES, CD_ANY, 0), 0u);
}

TEST(Objects, Palettes) {
  ULONG colours[2] = {0x000000, 0xFFFFFF};
  HPALETTE indexed = EngCreatePalette(PAL_INDEXED, 2, colours, 0, 0, 0);
  HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  EXPECT_NE(indexed, nullptr);
  EXPECT_NE(rgb, nullptr);
  EXPECT_EQ(EngCreatePalette(3, 0, nullptr, 0, 0, 0), nullptr);
  EXPECT_TRUE(EngDeletePalette(indexed));
  // The handle was just deleted, so a second deletion has to be recognised and refused.
  EXPECT_FALSE(EngDeletePalette(indexed));
  EXPECT_TRUE(EngDeletePalette(rgb));
}

}  // namespace
