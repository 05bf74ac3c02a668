// Run-length pictures on the printer: a 4- or 8-bit run-length source given
// to DrvCopyBits or DrvStretchBlt, or a 4-bit one given to DrvBitBlt, goes
// back to the engine, which decodes it and draws it through DrvCopyBits; an
// 8-bit one given to DrvBitBlt is read by the driver itself. Either way the
// printer gets the same raster bytes as for the plain bitmap of the same
// picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gfx_fixture.h"

namespace {

// The picture, top row first: 6 x 3 pixels of the colours below.
const std::vector<std::vector<BYTE>> kRows = {
    {1, 1, 1, 2, 3, 0},
    {0, 0, 2, 2, 2, 2},
    {3, 1, 2, 1, 0, 0},
};
// Bottom row first: a literal and a short line, a move and a run, a run
// and a padded literal, then the end of the bitmap.
const std::vector<BYTE> kRle8 = {0, 4, 3, 1, 2, 1, 0, 0,       //
                                 0, 2, 2, 0, 4, 2, 0, 0,       //
                                 3, 1, 0, 3, 2, 3, 0, 0, 0, 0, //
                                 0, 1};
const std::vector<BYTE> kRle4 = {0, 4, 0x31, 0x21, 0, 0,       //
                                 0, 2, 2, 0, 4, 0x22, 0, 0,    //
                                 3, 0x11, 0, 3, 0x23, 0x00, 0, 0, //
                                 0, 1};

struct Surface {
  std::vector<BYTE> stream;
  HBITMAP h = nullptr;
  SURFOBJ* so = nullptr;
  ~Surface() {
    if (h) EngDeleteSurface(h);
  }
};

// The picture as a plain bottom-up bitmap of the format.
// (scale 2: each pixel doubled in both directions).
void MakePlain(Surface* s, ULONG format, LONG scale = 1) {
  s->h = EngCreateBitmap(SIZEL{6 * scale, 3 * scale}, 0, format, 0, nullptr);
  s->so = EngLockSurface(s->h);
  for (LONG y = 0; y < 3 * scale; ++y) {
    BYTE* row = static_cast<BYTE*>(s->so->pvScan0) + y * s->so->lDelta;
    for (LONG x = 0; x < 6 * scale; ++x) {
      const BYTE v = kRows[static_cast<size_t>(y / scale)][static_cast<size_t>(x / scale)];
      if (format == BMF_8BPP)
        row[x] = v;
      else
        row[x / 2] |= static_cast<BYTE>((x & 1) ? v : v << 4);
    }
  }
}

void MakeRunLength(Surface* s, ULONG format) {
  s->stream = format == BMF_8RLE ? kRle8 : kRle4;
  s->h = EngCreateBitmap(SIZEL{6, 3}, static_cast<LONG>(s->stream.size()), format, BMF_USERMEM, s->stream.data());
  s->so = EngLockSurface(s->h);
}

class RunLengthPictures : public GfxTest {
 protected:
  void Start(WORD emulation) {
    ASSERT_NE(Enable([emulation](ENVDEVMODE& dm) { dm.priv.wEmulation = emulation; }), nullptr);
    ASSERT_TRUE(DrvStartDoc(surface_, nullptr, 1));
    ASSERT_TRUE(DrvStartPage(surface_));
    Flush();
  }
  void Flush() {
    ASSERT_TRUE(DevWrite(pdev_, nullptr, DEVWRITE_FLUSH));
    seen_ = JobOutput().size();
  }
  // The printer bytes of one drawing call.
  std::string Bytes(const std::function<BOOL()>& draw) {
    EXPECT_TRUE(draw());
    EXPECT_TRUE(DevWrite(pdev_, nullptr, DEVWRITE_FLUSH));
    const std::string all = JobOutput();
    std::string out = all.substr(std::min(seen_, all.size()));
    seen_ = all.size();
    return out;
  }
  size_t seen_ = 0;
};

enum Call { kCopyBits, kStretchSame, kStretchDouble, kStretchUpsideDown, kBitBltCopy };

struct PictureCase {
  const char* what;
  WORD emulation;
  ULONG rle, plain;
  Call call;
  // The driver leaves the enlargement of a plain bitmap to the printer; the
  // engine enlarges the decoded picture itself, so the printer gets the
  // enlarged plain picture.
  bool printerScales = false;
  bool clipped = false;  // to a rectangle that cuts the picture's left and bottom
};

TEST_F(RunLengthPictures, PrintLikeThePlainBitmap) {
  const PictureCase cases[] = {
      {"8-bit copy, monochrome", EMU_PCL5E, BMF_8RLE, BMF_8BPP, kCopyBits},
      {"4-bit copy, monochrome", EMU_PCL5E, BMF_4RLE, BMF_4BPP, kCopyBits},
      {"8-bit stretch 1:1, monochrome", EMU_PCL5E, BMF_8RLE, BMF_8BPP, kStretchSame},
      {"4-bit stretch 1:1, monochrome", EMU_PCL5E, BMF_4RLE, BMF_4BPP, kStretchSame},
      {"8-bit stretch x2, monochrome", EMU_PCL5E, BMF_8RLE, BMF_8BPP, kStretchDouble},
      {"4-bit stretch upside down, monochrome", EMU_PCL5E, BMF_4RLE, BMF_4BPP, kStretchUpsideDown},
      {"4-bit bit-block copy, monochrome", EMU_PCL5E, BMF_4RLE, BMF_4BPP, kBitBltCopy},
      {"8-bit bit-block copy, monochrome", EMU_PCL5E, BMF_8RLE, BMF_8BPP, kBitBltCopy},
      {"8-bit bit-block copy, colour", EMU_COLOR | EMU_PCL5, BMF_8RLE, BMF_8BPP, kBitBltCopy},
      {"4-bit bit-block copy, colour", EMU_COLOR | EMU_PCL5, BMF_4RLE, BMF_4BPP, kBitBltCopy},
      {"8-bit copy, colour", EMU_COLOR | EMU_PCL5, BMF_8RLE, BMF_8BPP, kCopyBits},
      {"8-bit copy clipped, monochrome", EMU_PCL5E, BMF_8RLE, BMF_8BPP, kCopyBits, false, true},
      {"4-bit stretch clipped, colour", EMU_COLOR | EMU_PCL5, BMF_4RLE, BMF_4BPP, kStretchSame, false, true},
      {"4-bit stretch x2, colour", EMU_COLOR | EMU_PCL5, BMF_4RLE, BMF_4BPP, kStretchDouble, true},
  };
  ULONG colours[4] = {0xFFFFFF, 0x000000, 0x808080, 0x0000FF};
  XLATEOBJ xo{0, XO_TABLE, 0, 0, 4, colours};
  CLIPOBJ rect{};
  rect.iDComplexity = DC_RECT;
  rect.rclBounds = RECTL{102, 0, 1000, 202};
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.emulation);
    Surface rle, plain;
    MakeRunLength(&rle, c.rle);
    MakePlain(&plain, c.plain, c.printerScales ? 2 : 1);
    ASSERT_NE(rle.so, nullptr);
    ASSERT_NE(plain.so, nullptr);
    CLIPOBJ* clip = c.clipped ? &rect : nullptr;
    auto draw = [&](SURFOBJ* src) {
      if (src == plain.so && c.printerScales) {
        RECTL big{100, 200, 112, 206};
        POINTL origin{0, 0};
        return DrvCopyBits(surface_, src, clip, &xo, &big, &origin);
      }
      RECTL target{100, 200, 106, 203};
      RECTL source{0, 0, 6, 3};
      POINTL origin{0, 0};
      switch (c.call) {
        case kCopyBits:
          return DrvCopyBits(surface_, src, clip, &xo, &target, &origin);
        case kStretchSame:
          return DrvStretchBlt(surface_, src, nullptr, clip, &xo, nullptr, nullptr, &target, &source, nullptr, 3);
        case kStretchDouble: {
          RECTL big{100, 200, 112, 206};
          return DrvStretchBlt(surface_, src, nullptr, clip, &xo, nullptr, nullptr, &big, &source, nullptr, 3);
        }
        case kStretchUpsideDown: {
          RECTL turned{100, 203, 106, 200};
          return DrvStretchBlt(surface_, src, nullptr, clip, &xo, nullptr, nullptr, &turned, &source, nullptr,
                               3);
        }
        case kBitBltCopy:
          return DrvBitBlt(surface_, src, nullptr, clip, &xo, &target, &origin, nullptr, nullptr, nullptr,
                           0xCCCC);
      }
      return FALSE;
    };
    // The first call sets the page's state (logical operation, palette);
    // the two compared calls find it set.
    Bytes([&] { return draw(plain.so); });
    const std::string fromPlain = Bytes([&] { return draw(plain.so); });
    const std::string fromRle = Bytes([&] { return draw(rle.so); });
    EXPECT_NE(fromPlain.find("\x1b*b"), std::string::npos) << "no raster row";
    EXPECT_EQ(fromRle, fromPlain);
    DrvSendPage(surface_);
    DrvEndDoc(surface_, 0);
    Disable();
  }
}

TEST_F(RunLengthPictures, BadRunLengthSourcesFail) {
  Start(EMU_PCL5E);
  // A mask is not drawn by the engine: the stretch fails instead of
  // reporting a dropped picture as drawn.
  Surface rle, mask;
  MakeRunLength(&rle, BMF_8RLE);
  mask.h = EngCreateBitmap(SIZEL{6, 3}, 0, BMF_1BPP, 0, nullptr);
  mask.so = EngLockSurface(mask.h);
  RECTL target{0, 0, 6, 3}, source{0, 0, 6, 3};
  POINTL origin{0, 0};
  SetLastError(0);
  EXPECT_FALSE(
      DrvStretchBlt(surface_, rle.so, mask.so, nullptr, nullptr, nullptr, nullptr, &target, &source, nullptr, 3));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  // A run-length record without a valid height.
  SURFOBJ bad = *rle.so;
  bad.sizlBitmap.cy = -3;
  SetLastError(0);
  EXPECT_FALSE(DrvCopyBits(surface_, &bad, nullptr, nullptr, &target, &origin));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A truncated stream prints what it holds: the bottom row's literal only.
  SURFOBJ cut = *rle.so;
  cut.cjBits = 6;
  EXPECT_NE(Bytes([&] { return DrvCopyBits(surface_, &cut, nullptr, nullptr, &target, &origin); }).find("\x1b*b"),
            std::string::npos);
}

}  // namespace
