// PNG reading for the host's documents.
#include "image.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

DWORD BigEndian32(const BYTE* p) { return DWORD(p[0]) << 24 | DWORD(p[1]) << 16 | DWORD(p[2]) << 8 | p[3]; }

// Chunks that leave the pixels as they are: text, time and pixel size.
bool KeepsPixels(const BYTE* type) {
  for (const char* t : {"tEXt", "zTXt", "iTXt", "tIME", "pHYs"})
    if (std::memcmp(type, t, 4) == 0) return true;
  return false;
}

BYTE Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
  return BYTE(pa <= pb && pa <= pc ? a : (pb <= pc ? b : c));
}

// Undoes the filter of one row of n bytes of 3-byte pixels: in (the
// filtered bytes) may lie at or after out in the same buffer; prev is the
// row above as decoded, null for the first row. False for an unknown filter.
bool Unfilter(BYTE filter, const BYTE* in, BYTE* out, const BYTE* prev, size_t n) {
  constexpr size_t bpp = 3;
  switch (filter) {
    case 0:
      std::memmove(out, in, n);
      return true;
    case 1:
      for (size_t k = 0; k < n; ++k) out[k] = BYTE(in[k] + (k >= bpp ? out[k - bpp] : 0));
      return true;
    case 2:
      for (size_t k = 0; k < n; ++k) out[k] = BYTE(in[k] + (prev ? prev[k] : 0));
      return true;
    case 3:
      for (size_t k = 0; k < n; ++k)
        out[k] = BYTE(in[k] + (((k >= bpp ? out[k - bpp] : 0) + (prev ? prev[k] : 0)) >> 1));
      return true;
    case 4:
      for (size_t k = 0; k < n; ++k)
        out[k] = BYTE(in[k] + Paeth(k >= bpp ? out[k - bpp] : 0, prev ? prev[k] : 0,
                                    k >= bpp && prev ? prev[k - bpp] : 0));
      return true;
    default:
      return false;
  }
}

}  // namespace

// All is done in the picture's own block. The image data is read toward
// the block's end and inflated in one call toward its start; the filtered
// rows are then unfiltered and moved to their 4-byte padded places from the
// first row on. Each step writes only where nothing unread lies: the rows
// are placed far enough back that every row's bytes lie at or after where
// they are written, and the block is longer than the rows need by an eighth
// of the file and 64 KiB, so that the inflated rows reach unread image data
// only where the data's last part is larger than what it inflates to by more
// than that (no common encoder writes such data); the data then fails its
// check sum or its decoding, and the file goes to libpng.
bool ReadPlainRgbPng(const std::string& hostPath, Picture& picture) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(hostPath.c_str(), "rb"), &std::fclose);
  if (!f || std::fseek(f.get(), 0, SEEK_END) != 0) return false;
  const long fileSize = std::ftell(f.get());
  if (fileSize < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) return false;
  auto read = [&](void* to, size_t n) { return std::fread(to, 1, n, f.get()) == n; };

  static const BYTE kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  BYTE head[8 + 8 + 13 + 4];  // the signature and the header chunk
  if (!read(head, sizeof head) || std::memcmp(head, kSignature, 8) != 0) return false;
  const BYTE* header = head + 16;
  if (BigEndian32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0 ||
      libdeflate_crc32(0, head + 12, 17) != BigEndian32(header + 13))
    return false;
  const DWORD width = BigEndian32(header), height = BigEndian32(header + 4);
  // 8 bits, RGB, deflate, adaptive filters, not interlaced.
  if (header[8] != 8 || header[9] != 2 || header[10] != 0 || header[11] != 0 || header[12] != 0) return false;
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;

  const size_t rowBytes = size_t(width) * 3;
  const size_t stride = (rowBytes + 3) & ~size_t(3);
  const size_t filteredRow = rowBytes + 1;  // the filter byte and the row
  const size_t filteredSize = filteredRow * height;
  // Row i is read from shift + i * filteredRow and written to i * stride.
  const size_t shift = stride > filteredRow ? (height - 1) * (stride - filteredRow) : 0;
  // Every byte after the header could be image data: it is read into the
  // last `rest` bytes of the block.
  const size_t rest = size_t(fileSize) - sizeof head;
  const size_t block = std::max(stride * height, shift + std::max(filteredSize, rest) + rest / 8 + 65536);
  std::vector<BYTE> bits(block);
  BYTE* const data = bits.data() + block - rest;
  size_t dataSize = 0;
  bool dataEnded = false;
  for (size_t left = rest;;) {
    BYTE chunk[8];
    if (left < 12 || !read(chunk, 8)) return false;
    const DWORD length = BigEndian32(chunk);
    if (length > left - 12) return false;
    left -= size_t(length) + 12;
    const BYTE* type = chunk + 4;
    DWORD crc = libdeflate_crc32(0, type, 4);
    const bool image = std::memcmp(type, "IDAT", 4) == 0;
    const bool end = std::memcmp(type, "IEND", 4) == 0;
    if (image ? dataEnded : !end && !KeepsPixels(type)) return false;
    std::vector<BYTE> other;
    BYTE* body = data + dataSize;
    if (!image) {
      other.resize(length);
      body = other.data();
      dataEnded = dataSize != 0;
    }
    BYTE sum[4];
    if (!read(body, length) || !read(sum, 4)) return false;
    if (length) crc = libdeflate_crc32(crc, body, length);  // (a null body would restart it)
    if (crc != BigEndian32(sum)) return false;
    if (image) dataSize += length;
    if (end) break;
  }
  if (dataSize == 0) return false;

  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  if (!inflater) return false;
  const libdeflate_result inflated =
      libdeflate_zlib_decompress(inflater, data, dataSize, bits.data() + shift, filteredSize, nullptr);
  libdeflate_free_decompressor(inflater);
  if (inflated != LIBDEFLATE_SUCCESS) return false;
  for (size_t i = 0; i < height; ++i) {
    const BYTE* in = bits.data() + shift + i * filteredRow;
    BYTE* out = bits.data() + i * stride;
    if (!Unfilter(in[0], in + 1, out, i ? out - stride : nullptr, rowBytes)) return false;
    std::memset(out + rowBytes, 0xFF, stride - rowBytes);  // the padding, as libpng leaves it
  }
  bits.resize(stride * height);
  picture.width = LONG(width);
  picture.height = LONG(height);
  picture.stride = LONG(stride);
  picture.bits = std::move(bits);
  return true;
}

bool ReadPng(const std::string& hostPath, Picture& picture, std::string& error) {
  if (ReadPlainRgbPng(hostPath, picture)) return true;
  return ReadPngWithLibpng(hostPath, picture, error);
}

bool ReadPngWithLibpng(const std::string& hostPath, Picture& picture, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, hostPath.c_str())) {
    error = hostPath + ": " + image.message;
    return false;
  }
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    error = hostPath + ": the picture is empty or too large";
    return false;
  }
  image.format = PNG_FORMAT_RGB;  // alpha composed over the background below
  picture.width = LONG(image.width);
  picture.height = LONG(image.height);
  picture.stride = (picture.width * 3 + 3) & ~3;
  picture.bits.assign(size_t(picture.stride) * size_t(picture.height), 0xFF);
  png_color white = {255, 255, 255};
  if (!png_image_finish_read(&image, &white, picture.bits.data(), picture.stride, nullptr)) {
    error = hostPath + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}
