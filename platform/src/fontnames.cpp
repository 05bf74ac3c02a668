// TrueType names and styles of the installed font files.
#include "fontnames.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>

#include "plat/machine.h"

namespace plat {
namespace {

// Lists the installed .ttf and .ttc files and reads names, weight and slant straight from their
// big-endian bytes. InstalledFontFiles supplies the paths, ReadFontFile loads one into memory, and
// TrueTypeFontOffsets tells where each font in that image starts. Those offsets go to TrueTypeName
// and TrueTypeStyle, which both find their tables through FindTable. Positions taken from the
// image are checked against its size before they are followed, and nothing is kept between calls.
inline uint16_t Be16(const BYTE* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t Be32(const BYTE* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
// The first test keeps size - offset from wrapping, and no sum is formed that could overflow. With
// size 100 and offset 90, length 10 passes and 11 fails.
inline bool Inside(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

// The table tagged tag of the font at fontOffset: its start and length.
bool FindTable(const BYTE* image, DWORD size, uint32_t fontOffset, uint32_t tag, uint32_t* off,
               uint32_t* len) {
  // Offsets listed by a collection arrive here unchecked, so the 12-byte header is tested first.
  if (!Inside(fontOffset, 12, size)) return false;
  const BYTE* font = image + fontOffset;
  const uint32_t version = Be32(font);
  if (version != 0x00010000u && version != 0x74727565u /* 'true' */ && version != 0x4F54544Fu /* 'OTTO' */)
    return false;
  const uint16_t numTables = Be16(font + 4);
  if (!Inside(uint64_t(fontOffset) + 12, uint64_t(numTables) * 16, size)) return false;
  for (uint16_t i = 0; i < numTables; ++i) {
    const BYTE* rec = font + 12 + i * 16;
    // The first record with the tag decides. *off and *len are set even when their range is
    // refused, so callers must test the result before using them.
    if (Be32(rec) != tag) continue;
    *off = Be32(rec + 8);
    *len = Be32(rec + 12);
    return Inside(*off, *len, size);
  }
  return false;
}

bool HasFontExtension(const std::string& file) {
  if (file.size() < 4) return false;
  std::string ext = file.substr(file.size() - 4);
  for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext == ".ttf" || ext == ".ttc";
}

}  // namespace

std::vector<uint32_t> TrueTypeFontOffsets(const BYTE* image, DWORD size) {
  std::vector<uint32_t> offsets;
  if (!image || size < 12) return offsets;
  // An image without the collection tag is taken as one font at 0 whatever its version; FindTable
  // refuses unknown versions later.
  if (Be32(image) != 0x74746366u /* 'ttcf' */) {
    offsets.push_back(0);
    return offsets;
  }
  const uint32_t count = Be32(image + 8);
  // Bounding count by the image size also keeps a huge value from growing the list.
  if (!Inside(12, uint64_t(count) * 4, size)) return offsets;
  for (uint32_t i = 0; i < count; ++i) offsets.push_back(Be32(image + 12 + 4 * i));
  return offsets;
}

std::u16string TrueTypeName(const BYTE* image, DWORD size, uint32_t fontOffset, uint16_t nameId) {
  std::u16string result;
  uint32_t off = 0, len = 0;
  if (!image || !FindTable(image, size, fontOffset, 0x6E616D65u /* 'name' */, &off, &len) || len < 6)
    return result;
  const BYTE* table = image + off;
  const uint16_t count = Be16(table + 2);
  const uint16_t strings = Be16(table + 4);
  if (!Inside(6, uint64_t(count) * 12, len) || strings > len) return result;
  const BYTE* chosen = nullptr;
  uint16_t chosenLength = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const BYTE* rec = table + 6 + i * 12;
    const uint16_t platform = Be16(rec), encoding = Be16(rec + 2), language = Be16(rec + 4);
    const uint16_t id = Be16(rec + 6), n = Be16(rec + 8), at = Be16(rec + 10);
    // These three Windows encodings all store 16-bit big-endian text, which the copy loop below
    // relies on.
    if (platform != 3 || (encoding != 1 && encoding != 10 && encoding != 0) || id != nameId) continue;
    if (!Inside(uint64_t(strings) + at, n, len) || n < 2) continue;
    // The first usable record is the fallback; a later US English one replaces it and ends the
    // scan.
    if (!chosen || language == 0x409) {
      chosen = table + strings + at;
      chosenLength = n;
      if (language == 0x409) break;
    }
  }
  if (!chosen) return result;
  // An odd last byte is dropped: 5 bytes give two characters.
  for (uint16_t i = 0; i + 1 < chosenLength; i += 2) {
    const char16_t c = Be16(chosen + i);
    if (c == 0) break;
    result += c;
  }
  return result;
}

void TrueTypeStyle(const BYTE* image, DWORD size, uint32_t fontOffset, LONG* weight, bool* italic) {
  *weight = 400;
  *italic = false;
  uint32_t off = 0, len = 0;
  // 64 bytes reach just past the 16-bit field at offset 62.
  if (FindTable(image, size, fontOffset, 0x4F532F32u /* 'OS/2' */, &off, &len) && len >= 64) {
    const uint16_t w = Be16(image + off + 4);
    if (w >= 1 && w <= 1000) *weight = w;
    if (Be16(image + off + 62) & 0x1) *italic = true;
  }
  // This table can only add italic, not clear what "OS/2" set.
  if (FindTable(image, size, fontOffset, 0x68656164u /* 'head' */, &off, &len) && len >= 54) {
    if (Be16(image + off + 44) & 0x2) *italic = true;
  }
}

void InstalledFontFiles(std::vector<std::string>& hostPaths, std::vector<std::string>& fileNames) {
  hostPaths.clear();
  fileNames.clear();
  std::string dir;
  if (MapPath(u"C:\\WINDOWS\\Fonts", dir) != 0) return;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string file = e->d_name;
    if (HasFontExtension(file)) fileNames.push_back(file);
  }
  closedir(d);
  // readdir has no fixed order. Sorting before hostPaths is built keeps both lists matching index
  // by index.
  std::sort(fileNames.begin(), fileNames.end());
  for (const std::string& f : fileNames) hostPaths.push_back(dir + "/" + f);
}

bool ReadFontFile(const std::string& path, std::vector<BYTE>& bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && size <= kMaxFontFileBytes && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(size_t(size));
    // An empty file succeeds with empty bytes; a short read fails but leaves bytes resized.
    ok = size == 0 || std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  std::fclose(f);
  return ok;
}

}  // namespace plat
