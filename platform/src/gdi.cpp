// Printer device contexts and TrueType family enumeration.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "plat/gdi.h"
#include "plat/machine.h"
#include "plat/spooler.h"
#include "plat/strings.h"

namespace {

// Font files larger than this are not read.
constexpr long kMaxFontFile = 64L * 1024 * 1024;

struct DeviceContext {
  std::u16string printer;
};

std::mutex& DcLock() {
  static std::mutex m;
  return m;
}
// Device contexts by handle value. Values are never reused, so a deleted
// context is refused for ever after.
std::map<uint32_t, DeviceContext>& Dcs() {
  static std::map<uint32_t, DeviceContext> dcs;
  return dcs;
}
uint32_t g_nextDc = 0xDC000001u;

inline uint16_t Be16(const BYTE* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t Be32(const BYTE* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
// TRUE when [offset, offset + length) lies inside size bytes.
inline bool Inside(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

bool FamilyOfFont(const BYTE* image, DWORD size, uint32_t fontOffset, WCHAR name[32]) {
  if (!Inside(fontOffset, 12, size)) return false;
  const BYTE* font = image + fontOffset;
  uint32_t version = Be32(font);
  if (version != 0x00010000u && version != 0x74727565u /* 'true' */) return false;
  uint16_t numTables = Be16(font + 4);
  if (!Inside(uint64_t(fontOffset) + 12, uint64_t(numTables) * 16, size)) return false;
  const BYTE* nameTable = nullptr;
  uint32_t nameLength = 0;
  for (uint16_t i = 0; i < numTables; ++i) {
    const BYTE* rec = font + 12 + i * 16;
    if (Be32(rec) != 0x6E616D65u /* 'name' */) continue;
    uint32_t off = Be32(rec + 8), len = Be32(rec + 12);
    if (!Inside(off, len, size) || len < 6) return false;
    nameTable = image + off;
    nameLength = len;
    break;
  }
  if (!nameTable) return false;
  uint16_t count = Be16(nameTable + 2);
  uint16_t stringOffset = Be16(nameTable + 4);
  if (!Inside(6, uint64_t(count) * 12, nameLength) || stringOffset > nameLength) return false;
  const BYTE* chosen = nullptr;
  uint16_t chosenLength = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const BYTE* rec = nameTable + 6 + i * 12;
    uint16_t platform = Be16(rec), encoding = Be16(rec + 2), language = Be16(rec + 4);
    uint16_t id = Be16(rec + 6), len = Be16(rec + 8), off = Be16(rec + 10);
    if (platform != 3 || (encoding != 1 && encoding != 10) || id != 1) continue;
    if (!Inside(uint64_t(stringOffset) + off, len, nameLength) || len < 2) continue;
    if (!chosen || language == 0x409) {
      chosen = nameTable + stringOffset + off;
      chosenLength = len;
      if (language == 0x409) break;
    }
  }
  if (!chosen) return false;
  int chars = std::min<int>(chosenLength / 2, 31);
  int n = 0;
  for (; n < chars; ++n) {
    WCHAR c = Be16(chosen + 2 * n);
    if (c == 0) break;
    name[n] = c;
  }
  if (n == 0) return false;
  for (int i = n; i < 32; ++i) name[i] = 0;
  return true;
}

bool HasFontExtension(const std::string& file) {
  if (file.size() < 4) return false;
  std::string ext = file.substr(file.size() - 4);
  for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext == ".ttf" || ext == ".ttc";
}

bool ReadWholeFile(const std::string& path, std::vector<BYTE>& bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && size <= kMaxFontFile && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(size_t(size));
    ok = size == 0 || std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  std::fclose(f);
  return ok;
}

bool LessNoCase(const std::u16string& a, const std::u16string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    WCHAR x = plat::FoldCase(a[i]), y = plat::FoldCase(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// The installed TrueType families, sorted without regard to case, each once.
std::vector<std::u16string> InstalledFamilies() {
  std::vector<std::u16string> names;
  std::string dir;
  if (plat::MapPath(u"C:\\WINDOWS\\Fonts", dir) != 0) return names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  std::vector<std::string> files;
  while (dirent* e = readdir(d)) {
    std::string file = e->d_name;
    if (HasFontExtension(file)) files.push_back(file);
  }
  closedir(d);
  // Files in name order, so that the spelling of a family found in two
  // files is always the same one.
  std::sort(files.begin(), files.end());
  std::vector<BYTE> image;
  for (const std::string& file : files) {
    if (!ReadWholeFile(dir + "/" + file, image)) continue;
    WCHAR name[32];
    if (PlatTrueTypeFamilyName(image.data(), DWORD(image.size()), name))
      names.emplace_back(name);
  }
  std::stable_sort(names.begin(), names.end(), LessNoCase);
  names.erase(std::unique(names.begin(), names.end(),
                          [](const std::u16string& a, const std::u16string& b) {
                            return plat::EqualNoCase(a, b);
                          }),
              names.end());
  return names;
}

}  // namespace

PLATAPI BOOL PlatTrueTypeFamilyName(const BYTE* image, DWORD size, WCHAR name[32]) {
  if (!image || !name || size < 12) return FALSE;
  uint32_t fontOffset = 0;
  if (Be32(image) == 0x74746366u /* 'ttcf' */) {
    if (size < 16 || Be32(image + 8) == 0) return FALSE;
    fontOffset = Be32(image + 12);
  }
  return FamilyOfFont(image, size, fontOffset, name) ? TRUE : FALSE;
}

PLATAPI HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void*) {
  if (!driver || lstrcmpiW(driver, u"WINSPOOL") != 0 || !device || !*device) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE printer = nullptr;
  if (!OpenPrinterW(device, &printer, nullptr)) return nullptr;
  ClosePrinter(printer);
  std::lock_guard<std::mutex> g(DcLock());
  uint32_t value = g_nextDc;
  g_nextDc += 4;
  Dcs()[value] = DeviceContext{device};
  return reinterpret_cast<HDC>(static_cast<uintptr_t>(value));
}

PLATAPI BOOL DeleteDC(HDC dc) {
  std::lock_guard<std::mutex> g(DcLock());
  if (Dcs().erase(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dc))) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

PLATAPI int EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW proc, LPARAM lParam) {
  {
    std::lock_guard<std::mutex> g(DcLock());
    if (Dcs().count(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dc))) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
  }
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int result = 1;
  for (const std::u16string& name : InstalledFamilies()) {
    if (family && !plat::EqualNoCase(name, family)) continue;
    LOGFONTW lf = {};
    lf.lfWeight = 400;
    lf.lfCharSet = 0;
    lf.lfOutPrecision = 3;  // stroke
    lf.lfClipPrecision = 2;
    lf.lfQuality = 1;
    for (size_t i = 0; i < name.size() && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = name[i];
    result = proc(&lf, nullptr, TRUETYPE_FONTTYPE, lParam);
    if (result == 0) break;
  }
  return result;
}
