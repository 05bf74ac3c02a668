// The host's PNG reading: every kind of file gives the picture (or the
// failure) libpng gives; the host reads the plain 8-bit RGB files itself
// and hands every other kind, and every damaged file, to libpng.
#include "host/image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

void Put32(Bytes& b, unsigned long v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(BYTE(v >> s));
}

void Chunk(Bytes& png, const char* type, const Bytes& body, bool badCrc = false) {
  Put32(png, body.size());
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  png.insert(png.end(), typed.begin(), typed.end());
  Put32(png, crc32(0, typed.data(), uInt(typed.size())) ^ (badCrc ? 1 : 0));
}

// A PNG file: colour type and depth, rows already filtered (each with its
// filter byte), the image data split into `pieces` chunks, extra chunks
// after the header.
struct PngSpec {
  unsigned width = 0, height = 0;
  BYTE depth = 8, colourType = 2, interlace = 0;
  std::vector<std::pair<std::string, Bytes>> extra = {};
  int pieces = 1;
  bool badDataCrc = false;
  size_t cutData = 0;  // bytes dropped from the end of the compressed data
  bool textBetweenData = false;
  int strategy = Z_DEFAULT_STRATEGY;
};

Bytes MakePng(const PngSpec& s, const Bytes& filtered) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  Put32(header, s.width);
  Put32(header, s.height);
  header.insert(header.end(), {s.depth, s.colourType, 0, 0, s.interlace});
  Chunk(png, "IHDR", header);
  for (const auto& [type, body] : s.extra) Chunk(png, type.c_str(), body);
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 15, 8, s.strategy), Z_OK);
  Bytes z(deflateBound(&zs, uLong(filtered.size())));
  zs.next_in = const_cast<BYTE*>(filtered.data());
  zs.avail_in = uInt(filtered.size());
  zs.next_out = z.data();
  zs.avail_out = uInt(z.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  z.resize(zs.total_out - std::min<size_t>(s.cutData, zs.total_out));
  deflateEnd(&zs);
  const size_t piece = z.size() / size_t(s.pieces) + 1;
  for (size_t at = 0; at < z.size(); at += piece) {
    if (at && s.textBetweenData) Chunk(png, "tEXt", Bytes{'k', 0, 'v'});
    Chunk(png, "IDAT", Bytes(z.begin() + at, z.begin() + std::min(z.size(), at + piece)), s.badDataCrc);
  }
  Chunk(png, "IEND", {});
  return png;
}

// Rows of random pixels, each behind a random filter byte (bytesPerRow
// bytes after it).
Bytes RandomRows(std::mt19937& random, unsigned height, size_t bytesPerRow, int filters) {
  Bytes rows;
  for (unsigned y = 0; y < height; ++y) {
    rows.push_back(BYTE(random() % filters));
    for (size_t k = 0; k < bytesPerRow; ++k) rows.push_back(BYTE(random() % 4 == 0 ? random() : random() % 3));
  }
  return rows;
}

std::string WriteFile(const Bytes& png, int n) {
  const std::string path = ::testing::TempDir() + "/image_test_" + std::to_string(n) + ".png";
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  std::fwrite(png.data(), 1, png.size(), f);
  std::fclose(f);
  return path;
}

// ReadPng gives libpng's picture or failure; plain: the host reads the file
// itself (else it leaves it to libpng).
void ExpectSameAsLibpng(const Bytes& png, int n, const std::string& what, bool plain) {
  const std::string path = WriteFile(png, n);
  Picture own;
  EXPECT_EQ(ReadPlainRgbPng(path, own), plain) << what;
  Picture got, want;
  std::string gotError, wantError;
  const bool ok = ReadPng(path, got, gotError);
  ASSERT_EQ(ok, ReadPngWithLibpng(path, want, wantError)) << what << ": " << wantError;
  EXPECT_EQ(gotError, wantError) << what;
  if (!ok) return;
  EXPECT_EQ(got.width, want.width) << what;
  EXPECT_EQ(got.height, want.height) << what;
  EXPECT_EQ(got.stride, want.stride) << what;
  EXPECT_TRUE(got.bits == want.bits) << what;
  if (plain) {
    EXPECT_EQ(own.stride, want.stride) << what;
    EXPECT_TRUE(own.bits == want.bits) << what;
  }
  std::remove(path.c_str());
}

TEST(ReadPng, RgbPicturesOfEveryWidthAndFilterAreLibpngs) {
  std::mt19937 random(3);
  for (int n = 0; n < 120; ++n) {
    PngSpec s{.width = 1 + random() % 40, .height = 1 + random() % 9};
    s.pieces = 1 + n % 3;
    if (n % 4 == 1) s.extra = {{"tEXt", Bytes{'a', 0, 'b'}}, {"pHYs", Bytes(9, 1)}};
    ExpectSameAsLibpng(MakePng(s, RandomRows(random, s.height, s.width * 3, 5)), n,
                       std::to_string(s.width) + " x " + std::to_string(s.height), true);
  }
}

// Image data that is longer near its end than what it inflates to: blank
// rows and then noise of large byte values, with the fixed codes (9 bits for
// each of those bytes).
TEST(ReadPng, DataThatGrowsTowardItsEndIsReadToo) {
  std::mt19937 random(6);
  const PngSpec s{.width = 300, .height = 200, .strategy = Z_FIXED};
  Bytes rows;
  for (unsigned y = 0; y < s.height; ++y) {
    rows.push_back(0);
    for (unsigned k = 0; k < s.width * 3; ++k) rows.push_back(y < s.height / 2 ? 0 : BYTE(144 + random() % 112));
  }
  ExpectSameAsLibpng(MakePng(s, rows), 500, "blank, then noise", true);
}

TEST(ReadPng, OtherKindsAndDamagedFilesAreLibpngs) {
  std::mt19937 random(4);
  struct Case {
    const char* name;
    PngSpec spec;
    size_t bytesPerRow;
    int filters = 5;
  } cases[] = {
      {"gray", {.width = 7, .height = 3, .colourType = 0}, 7},
      {"gray and alpha", {.width = 7, .height = 3, .colourType = 4}, 14},
      {"RGB and alpha", {.width = 7, .height = 3, .colourType = 6}, 28},
      {"16-bit RGB", {.width = 7, .height = 3, .depth = 16}, 42},
      {"gamma", {.width = 7, .height = 3, .extra = {{"gAMA", Bytes{0, 0, 0x75, 0x30}}}}, 21},
      {"transparent colour", {.width = 7, .height = 3, .extra = {{"tRNS", Bytes{0, 1, 0, 2, 0, 0}}}}, 21},
      {"text between the image data", {.width = 7, .height = 3, .pieces = 2, .textBetweenData = true}, 21},
      {"damaged check sum", {.width = 7, .height = 3, .badDataCrc = true}, 21},
      {"short image data", {.width = 7, .height = 3, .cutData = 6}, 21},
      {"unknown filter", {.width = 7, .height = 3}, 21, 9},
  };
  int n = 1000;
  for (const Case& c : cases) {
    const Bytes png = MakePng(c.spec, RandomRows(random, c.spec.height, c.bytesPerRow, c.filters));
    ExpectSameAsLibpng(png, n++, c.name, false);
  }
  ExpectSameAsLibpng(Bytes{'n', 'o', 't'}, n++, "not a PNG", false);
  Picture p;
  std::string a, b;
  EXPECT_FALSE(ReadPng(::testing::TempDir() + "/no such file.png", p, a));
  EXPECT_FALSE(ReadPngWithLibpng(::testing::TempDir() + "/no such file.png", p, b));
  EXPECT_EQ(a, b);
}

}  // namespace
