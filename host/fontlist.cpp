/*
 * Prints a table of the resident fonts without a real device behind it. A zeroed byte buffer takes
 * the place of the device record, with the devmode, module, font array and font count written at
 * their offsets. GetFont then loads each font from that record, PDLQueryFont turns it into
 * metrics, and one row is printed. Fonts and module are held until the last row is out.
 */
#include "fontlist.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plat/platform.h"
#include "vector/fonts.h"

namespace {

// The device record's size; only the font fields are filled here.
constexpr size_t kDeviceRecordSize = 11952;

// The type of value decides how many bytes are written, so callers pass exactly the field's type;
// offset plus that size must lie inside rec.
template <class T>
void Put(std::vector<BYTE>& rec, DWORD offset, T value) {
  std::memcpy(rec.data() + offset, &value, sizeof value);
}

// IFIMETRICS gives its names as byte offsets from its own start, hence the BYTE cast; offset 0
// means no name.
std::string Name(const IFIMETRICS* ifi, PTRDIFF offset) {
  if (!offset) return "";
  return plat::Utf16ToUtf8(reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + offset));
}

}  // namespace

bool ListDeviceFonts(LPCWSTR libraryPath, void* devmode) {
  HMODULE module = LoadLibraryW(libraryPath);
  if (!module) return false;
  std::vector<BYTE> rec(kDeviceRecordSize, 0);
  // The record keeps a raw pointer to these elements, so the vector must not be resized. Ids count
  // from 1: font 1 is in slot 0.
  std::vector<NTM*> fonts(kResidentFontCount, nullptr);
  Put(rec, fontpdev::kDevmode, devmode);
  Put(rec, fontpdev::kModule, module);
  Put(rec, fontpdev::kFontArray, fonts.data());
  Put(rec, fontpdev::kResidentFonts, kResidentFontCount);
  bool ok = true;
  std::printf(" id %-28s %-22s weight pitch   em  ascent descent  avg  max\n", "face", "style");
  for (DWORD id = 1; id <= kResidentFontCount; ++id) {
    fonts[id - 1] = GetFont(rec.data(), id);
    ULONG_PTR uniq = 0;
    IFIMETRICS* ifi = fonts[id - 1] ? PDLQueryFont(nullptr, 0, id, &uniq, rec.data()) : nullptr;
    // A font that fails costs its own row and the result; the rest are still listed.
    if (!ifi) {
      std::printf("%3u (no metrics: error %u)\n", unsigned(id), unsigned(GetLastError()));
      ok = false;
      continue;
    }
    std::printf("%3u %-28s %-22s %6u %-5s %5d %7d %7d %4d %4d\n", unsigned(id),
                Name(ifi, ifi->dpwszFaceName).c_str(), Name(ifi, ifi->dpwszStyleName).c_str(),
                unsigned(ifi->usWinWeight), (ifi->jWinPitchAndFamily & 0x3) == 1 ? "fixed" : "var",
                int(ifi->fwdUnitsPerEm), int(ifi->fwdWinAscender), int(ifi->fwdWinDescender),
                int(ifi->fwdAveCharWidth), int(ifi->fwdMaxCharInc));
  }
  for (NTM* ntm : fonts) PCLFreeNtm(ntm);
  FreeLibrary(module);
  return ok;
}
