// Run-length bitmaps: creation, decoding by the drawing services (runs,
// literals, moves, line and bitmap ends, truncated streams, nibble order),
// and their way to a device surface's driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "plat/engine.h"

namespace {

typedef std::vector<std::vector<int>> Rows;  // top row first

// A run-length bitmap over a copy of the stream (exactly its size, so a read
// past the end is seen by the sanitizers).
struct RleBitmap {
  // BMF_USERMEM makes the surface use this memory directly, so the vector must live as long as the
  // bitmap and must not be resized. It is declared first and is therefore destroyed last, after
  // the destructor has deleted the surface.
  std::vector<BYTE> stream;
  HBITMAP h = nullptr;
  SURFOBJ* so = nullptr;
  // If creation fails, h and so stay null, and the tests check so before using it.
  RleBitmap(ULONG format, LONG cx, LONG cy, const std::vector<BYTE>& bytes) : stream(bytes) {
    h = EngCreateBitmap(SIZEL{cx, cy}, static_cast<LONG>(stream.size()), format, BMF_USERMEM, stream.data());
    so = h ? EngLockSurface(h) : nullptr;
  }
  ~RleBitmap() {
    if (h) EngDeleteSurface(h);
  }
};

// The pixel values of an 8-bit top-down bitmap.
Rows Pixels(const SURFOBJ* so) {
  Rows rows(static_cast<size_t>(so->sizlBitmap.cy));
  for (LONG y = 0; y < so->sizlBitmap.cy; ++y) {
    // Rows are lDelta bytes apart, which may be more than the width because of padding; cx bytes
    // of each are taken.
    const BYTE* r = static_cast<const BYTE*>(so->pvScan0) + y * so->lDelta;
    rows[static_cast<size_t>(y)].assign(r, r + so->sizlBitmap.cx);
  }
  return rows;
}

// Decodes through EngCopyBits into an 8-bit bitmap of the same size
// prefilled with 0xEE, and returns its pixels.
Rows Decode(const SURFOBJ* src) {
  HBITMAP h = EngCreateBitmap(src->sizlBitmap, 0, BMF_8BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* dst = EngLockSurface(h);
  // The pixels that a stream skips are expected to be 0, so with this fill the test can tell
  // pixels written as 0 from pixels left alone.
  EXPECT_TRUE(EngEraseSurface(dst, nullptr, 0xEE));
  RECTL r{0, 0, src->sizlBitmap.cx, src->sizlBitmap.cy};
  POINTL p{0, 0};
  EXPECT_TRUE(EngCopyBits(dst, const_cast<SURFOBJ*>(src), nullptr, nullptr, &r, &p));
  Rows rows = Pixels(dst);
  EngDeleteSurface(h);
  return rows;
}

struct DecodeCase {
  const char* what;
  ULONG format;
  LONG cx, cy;
  std::vector<BYTE> stream;
  Rows expected;
};

// In the first case 3, 5 paints three pixels of 5 and 1, 6 one of 6; 0, 0 ends the bottom row; 2,
// 7 paints two pixels of the row above, and 0, 1 ends the bitmap. A zero first byte thus announces
// a command, where 2 means a move and 3 or more a literal of that many pixels. The expected rows
// are listed top first, the reverse of the stream.
TEST(RunLength, Decodes) {
  const DecodeCase cases[] = {
      {"runs, bottom row first", BMF_8RLE, 4, 2, {3, 5, 1, 6, 0, 0, 2, 7, 0, 1}, {{7, 7, 0, 0}, {5, 5, 5, 6}}},
      {"odd literal padded, even literal not",
       BMF_8RLE,
       4,
       2,
       {0, 3, 1, 2, 3, 0, 0, 0, 0, 4, 9, 8, 7, 6, 0, 1},
       {{9, 8, 7, 6}, {1, 2, 3, 0}}},
      {"move across rows keeps the column", BMF_8RLE, 4, 3, {1, 5, 0, 2, 1, 1, 1, 6, 0, 1},
       {{0, 0, 0, 0}, {0, 0, 6, 0}, {5, 0, 0, 0}}},
      {"move past the row's end goes on in the next row", BMF_8RLE, 4, 2, {3, 1, 0, 2, 3, 0, 1, 2, 0, 1},
       {{0, 0, 2, 0}, {1, 1, 1, 0}}},
      {"end of line short of the width", BMF_8RLE, 4, 2, {1, 3, 0, 0, 4, 2, 0, 0, 0, 1},
       {{2, 2, 2, 2}, {3, 0, 0, 0}}},
      {"end of bitmap ends the picture", BMF_8RLE, 4, 2, {4, 1, 0, 1, 4, 2}, {{0, 0, 0, 0}, {1, 1, 1, 1}}},
      {"run longer than the row is cut", BMF_8RLE, 4, 2, {6, 9, 0, 0, 1, 1}, {{1, 0, 0, 0}, {9, 9, 9, 9}}},
      {"literal longer than the row is cut and skipped", BMF_8RLE, 2, 2, {0, 3, 1, 2, 3, 0, 0, 0, 1, 4},
       {{4, 0}, {1, 2}}},
      {"rows past the top are dropped", BMF_8RLE, 4, 1, {1, 1, 0, 0, 1, 2, 0, 0, 1, 3}, {{1, 0, 0, 0}}},
      {"move far past the top", BMF_8RLE, 2, 2, {0, 2, 0, 255, 2, 7}, {{0, 0}, {0, 0}}},
      {"stream ends inside a literal", BMF_8RLE, 4, 1, {0, 4, 1, 2}, {{1, 2, 0, 0}}},
      {"stream ends inside a move", BMF_8RLE, 4, 1, {2, 5, 0, 2, 1}, {{5, 5, 0, 0}}},
      {"stream ends after half a pair", BMF_8RLE, 4, 2, {2, 5, 3}, {{0, 0, 0, 0}, {5, 5, 0, 0}}},
      {"4-bit run alternates its nibbles, high first", BMF_4RLE, 5, 2, {5, 0x12, 0, 0, 3, 0xAB, 0, 1},
       {{0xA, 0xB, 0xA, 0, 0}, {1, 2, 1, 2, 1}}},
      {"4-bit literals, padded to an even byte count",
       BMF_4RLE,
       5,
       2,
       {0, 3, 0x34, 0x50, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0x00, 0, 1},
       {{1, 2, 3, 4, 5}, {3, 4, 5, 0, 0}}},
      {"4-bit literal cut by the stream's end", BMF_4RLE, 6, 1, {0, 6, 0x12}, {{1, 2, 0, 0, 0, 0}}},
      {"4-bit move", BMF_4RLE, 3, 2, {1, 0x70, 0, 2, 1, 1, 1, 0x90}, {{0, 0, 9}, {7, 0, 0}}},
  };
  // Two of the moves traced: after 1, 5 the position is column 1 of the bottom row, and the move
  // 1, 1 leads to column 2 one row up, where the 6 lands. In a row of 4, column 3 moved by 3 gives
  // 6, which is column 2 of the next row. Literals are padded to an even number of bytes: five
  // 4-bit pixels take three bytes and one of padding, while three take two bytes and no padding.
  for (const DecodeCase& c : cases) {
    RleBitmap rle(c.format, c.cx, c.cy, c.stream);
    ASSERT_NE(rle.so, nullptr) << c.what;
    EXPECT_EQ(Decode(rle.so), c.expected) << c.what;
  }
}

TEST(RunLength, CreatedBitmaps) {
  std::vector<BYTE> stream = {2, 3, 0, 1};
  // For a run-length format the second argument is the size of the stream in bytes, which comes
  // back in cjBits; pvBits is the caller's own memory.
  HBITMAP h = EngCreateBitmap(SIZEL{2, 1}, 4, BMF_8RLE, BMF_USERMEM, stream.data());
  ASSERT_NE(h, nullptr);
  SURFOBJ* so = EngLockSurface(h);
  EXPECT_EQ(so->iBitmapFormat, ULONG{BMF_8RLE});
  EXPECT_EQ(so->iType, STYPE_BITMAP);
  EXPECT_EQ(so->cjBits, 4u);
  EXPECT_EQ(so->pvBits, stream.data());
  EXPECT_EQ(Decode(so), (Rows{{3, 3}}));
  EngDeleteSurface(h);
  // Without memory of the caller a zeroed stream is allocated: only line
  // ends, the picture stays 0.
  h = EngCreateBitmap(SIZEL{3, 2}, 16, BMF_4RLE, 0, nullptr);
  ASSERT_NE(h, nullptr);
  so = EngLockSurface(h);
  EXPECT_EQ(Decode(so), (Rows{{0, 0, 0}, {0, 0, 0}}));
  EngDeleteSurface(h);
  // A run-length bitmap needs its stream size and a picture size.
  struct Bad {
    SIZEL size;
    LONG bytes;
  } bad[] = {{{2, 2}, 0}, {{2, 2}, -4}, {{0, 2}, 4}, {{2, -1}, 4}};
  // The stream pointer is good in all four cases, so the refusal comes from the sizes alone: a
  // byte count of zero or less, a zero width or a negative height.
  for (const Bad& b : bad) {
    SetLastError(0);
    EXPECT_EQ(EngCreateBitmap(b.size, b.bytes, BMF_8RLE, BMF_USERMEM, stream.data()), nullptr) << b.bytes;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(RunLength, HostRecords) {
  // A run-length record of the host: no stream at all decodes to 0; a
  // negative height is refused.
  SURFOBJ so{};
  so.iType = STYPE_BITMAP;
  so.iBitmapFormat = BMF_8RLE;
  so.sizlBitmap = {2, 1};
  // The size claims 64 bytes while pvBits is null, so the decoder has to look at the pointer
  // before it trusts the count.
  so.cjBits = 64;
  EXPECT_EQ(Decode(&so), (Rows{{0, 0}}));
  HBITMAP h = EngCreateBitmap(SIZEL{2, 1}, 0, BMF_8BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* dst = EngLockSurface(h);
  RECTL r{0, 0, 2, 1};
  POINTL p{0, 0};
  so.sizlBitmap = {2, -1};
  SetLastError(0);
  EXPECT_FALSE(EngCopyBits(dst, &so, nullptr, nullptr, &r, &p));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  RECTL s{0, 0, 2, 1};
  // The stretch refuses the negative height as well, not just the plain copy.
  EXPECT_FALSE(EngStretchBlt(dst, &so, nullptr, nullptr, nullptr, nullptr, nullptr, &r, &s, nullptr, 3));
  EngDeleteSurface(h);
}

TEST(RunLength, StretchAndRopToMemory) {
  RleBitmap rle(BMF_8RLE, 2, 2, {1, 1, 1, 2, 0, 0, 1, 3, 1, 4, 0, 1});  // top row 3 4, bottom 1 2
  HBITMAP h = EngCreateBitmap(SIZEL{4, 4}, 0, BMF_8BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* dst = EngLockSurface(h);
  // Doubling 2 by 2 to 4 by 4 turns each source pixel into a 2 by 2 block.
  RECTL d{0, 0, 4, 4}, s{0, 0, 2, 2};
  ASSERT_TRUE(EngStretchBlt(dst, rle.so, nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, 3));
  EXPECT_EQ(Pixels(dst), (Rows{{3, 3, 4, 4}, {3, 3, 4, 4}, {1, 1, 2, 2}, {1, 1, 2, 2}}));
  // A raster operation combining source and destination (SRCINVERT).
  ASSERT_TRUE(EngEraseSurface(dst, nullptr, 0xF0));
  RECTL one{1, 1, 3, 3};
  POINTL p{0, 0};
  // The rectangle covers the four middle pixels. XOR with the 0xF0 already there makes 3 into 0xF3
  // and 1 into 0xF1; the border must keep 0xF0.
  ASSERT_TRUE(EngBitBlt(dst, rle.so, nullptr, nullptr, nullptr, &one, &p, nullptr, nullptr, nullptr, 0x6666));
  EXPECT_EQ(Pixels(dst), (Rows{{0xF0, 0xF0, 0xF0, 0xF0}, {0xF0, 0xF3, 0xF4, 0xF0}, {0xF0, 0xF1, 0xF2, 0xF0},
                               {0xF0, 0xF0, 0xF0, 0xF0}}));
  EngDeleteSurface(h);
}

// A device whose DrvCopyBits records what it is given.
struct Seen {
  // A driver function gets no pointer to the test, so what it sees is kept in a global. The
  // fixture resets it before each test.
  int calls = 0;
  ULONG format = 0;
  SIZEL size{};
  Rows pixels;
  XLATEOBJ* xlate = nullptr;
  RECTL rect{};
} g_seen;

// Stands in for the driver's copy. The pixels are copied at once, since the source may be a
// temporary picture that is gone after the call. Pixels reads one byte per pixel, so for other
// formats the rows stay empty.
BOOL CopyBits(SURFOBJ*, SURFOBJ* src, CLIPOBJ*, XLATEOBJ* xlate, RECTL* rect, POINTL*) {
  ++g_seen.calls;
  g_seen.format = src->iBitmapFormat;
  g_seen.size = src->sizlBitmap;
  g_seen.xlate = xlate;
  g_seen.rect = *rect;
  if (src->iBitmapFormat == BMF_8BPP) g_seen.pixels = Pixels(src);
  return TRUE;
}

// Sets up a 24-bit device surface whose driver offers DrvCopyBits and nothing else, although bit
// blits and stretches are hooked too. Whatever is drawn must therefore reach the driver as a copy.
// The function table is a member, so it outlasts SetUp.
class RunLengthDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = Seen{};
    fns_[0] = DRVFN{INDEX_DrvCopyBits, reinterpret_cast<PFN>(&CopyBits)};
    DRVENABLEDATA ded{DDI_DRIVER_VERSION_NT4, 1, fns_};
    hdev_ = EngCreateHostDevice(&ded);
    ASSERT_NE(hdev_, nullptr);
    hsurf_ = EngCreateDeviceSurface(nullptr, SIZEL{100, 50}, BMF_24BPP);
    ASSERT_TRUE(EngAssociateSurface(hsurf_, hdev_, HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_COPYBITS));
    dev_ = EngLockSurface(hsurf_);
  }
  void TearDown() override {
    // The surface goes first, while the device it is associated with still exists.
    EngDeleteSurface(hsurf_);
    EngDeleteHostDevice(hdev_);
  }
  DRVFN fns_[1];
  HDEV hdev_ = nullptr;
  HSURF hsurf_ = nullptr;
  SURFOBJ* dev_ = nullptr;
};

TEST_F(RunLengthDevice, CopyHandsTheDecodedPictureToTheDriver) {
  RleBitmap rle(BMF_8RLE, 2, 2, {1, 1, 1, 2, 0, 0, 1, 3, 1, 4, 0, 1});
  // The table would turn 3 into 30. The driver is expected to receive 3 itself along with the
  // untouched xlate, which shows that the colours were not translated on the way.
  ULONG table[5] = {0, 10, 20, 30, 40};
  XLATEOBJ xo{0, XO_TABLE, 0, 0, 5, table};
  RECTL r{10, 5, 12, 7};
  POINTL p{0, 0};
  ASSERT_TRUE(EngCopyBits(dev_, rle.so, nullptr, &xo, &r, &p));
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.format, ULONG{BMF_8BPP});
  EXPECT_EQ(g_seen.xlate, &xo);  // indices kept, the driver translates
  EXPECT_EQ(g_seen.pixels, (Rows{{3, 4}, {1, 2}}));
}

TEST_F(RunLengthDevice, StretchKeepsIndicesAndTurns) {
  RleBitmap rle(BMF_8RLE, 2, 2, {1, 1, 1, 2, 0, 0, 1, 3, 1, 4, 0, 1});
  ULONG table[5] = {0, 10, 20, 30, 40};
  XLATEOBJ xo{0, XO_TABLE, 0, 0, 5, table};
  // The source is 3 4 over 1 2. Stretched to a width of 4 it gives 3 3 4 4 on top, and with left
  // and right exchanged 4 4 3 3. The last case keeps the size and swaps the rows.
  struct Case {
    RECTL dst;
    Rows expected;
  } cases[] = {
      {{0, 0, 4, 2}, {{3, 3, 4, 4}, {1, 1, 2, 2}}},
      {{4, 0, 0, 2}, {{4, 4, 3, 3}, {2, 2, 1, 1}}},  // right < left turns the picture
      {{0, 2, 2, 0}, {{1, 2}, {3, 4}}},              // bottom < top turns it upside down
  };
  for (const Case& c : cases) {
    // Reset for each case, so the call count of 1 holds for that stretch alone.
    g_seen = Seen{};
    RECTL d = c.dst, s{0, 0, 2, 2};
    ASSERT_TRUE(EngStretchBlt(dev_, rle.so, nullptr, nullptr, &xo, nullptr, nullptr, &d, &s, nullptr, 3));
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.format, ULONG{BMF_8BPP});
    EXPECT_EQ(g_seen.xlate, &xo);
    EXPECT_EQ(g_seen.pixels, c.expected);
    // The turn is already done in the pixels, so the driver gets an ordered rectangle: {4, 0, 0,
    // 2} arrives with left 0 and bottom 2.
    EXPECT_EQ(g_seen.rect.left, std::min(c.dst.left, c.dst.right));
    EXPECT_EQ(g_seen.rect.bottom, std::max(c.dst.top, c.dst.bottom));
  }
}

}  // namespace
