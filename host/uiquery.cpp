/*
 * Loads the driver's interface library, calls its entry points by name and prints their answers as
 * text, with failures on stderr. UIQuery opens the printer, loads the library and runs its
 * initialisation entry before a query; Caps and Defaults then each look up the one function they
 * need. Both ask first without a buffer to learn a count or byte size, then call again with a
 * buffer made from it. Library holds the loaded module, and its destructor undoes initialisation
 * and load when UIQuery returns.
 */
#include "uiquery.h"

#include <cstdio>
#include <vector>

#include "config/envdevmode.h"
#include "plat/platform.h"

namespace {

// These types must match the library's exports exactly: the addresses come back untyped, so the
// compiler cannot check the casts.
typedef BOOL (*DllInitializeFn)(HMODULE, DWORD, void*);
typedef DWORD (*DevCapsFn)(HANDLE, LPWSTR, WORD, void*, DEVMODEW*);
typedef BOOL (*ConvertFn)(LPWSTR, DEVMODEW*, DEVMODEW*, LONG*, DWORD);

// Capability indexes and list element sizes of the interface contract.
enum : WORD {
  DC_FIELDS = 1, DC_PAPERS = 2, DC_PAPERSIZE = 3, DC_MINEXTENT = 4, DC_MAXEXTENT = 5, DC_BINS = 6,
  DC_DUPLEX = 7, DC_SIZE = 8, DC_EXTRA = 9, DC_VERSION = 10, DC_DRIVER = 11, DC_BINNAMES = 12,
  DC_ENUMRESOLUTIONS = 13, DC_TRUETYPE = 15, DC_PAPERNAMES = 16, DC_ORIENTATION = 17, DC_COPIES = 18,
  DC_COLLATE = 22, DC_PRINTRATE = 26, DC_PRINTRATEUNIT = 27, DC_STAPLE = 30, DC_COLORDEVICE = 32,
  DC_NUP = 33,
};
// Names come in fixed slots of this many characters, so entry i starts at i times the slot length.
constexpr DWORD kPaperNameChars = 64;
constexpr DWORD kBinNameChars = 24;
// Passed as the mode in both calls of Defaults, so the size asked for belongs to the devmode then
// read.
constexpr DWORD kDriverDefault = 4;

// Stops at a zero or after max characters, because a name that fills its slot has no terminator.
std::string Name(const WCHAR* text, DWORD max) {
  std::u16string s;
  for (DWORD i = 0; i < max && text[i]; ++i) s += text[i];
  return plat::Utf16ToUtf8(s);
}

// Owns the module. A copy would detach and free it a second time, so it is handed on by reference.
struct Library {
  HMODULE module = nullptr;
  DllInitializeFn init = nullptr;
  // The detach call (reason 0) must come before FreeLibrary, while the library's code is still
  // loaded.
  ~Library() {
    if (!module) return;
    if (init) init(module, 0, nullptr);
    FreeLibrary(module);
  }
  void* Entry(const char* name) const { return reinterpret_cast<void*>(GetProcAddress(module, name)); }
};

// The name is taken by value because the entry point wants a writable string.
int Caps(const Library& lib, HANDLE printer, std::u16string name) {
  auto caps = reinterpret_cast<DevCapsFn>(lib.Entry("DrvDeviceCapabilities"));
  if (!caps) {
    std::fprintf(stderr, "orrihost: the interface library exports no DrvDeviceCapabilities\n");
    return 1;
  }
  // With a null buffer the answer is a count or a plain value; with a buffer the list is written
  // there.
  auto ask = [&](WORD index, void* out) { return static_cast<LONG>(caps(printer, name.data(), index, out, nullptr)); };
  const LONG papers = ask(DC_PAPERS, nullptr);
  // A negative answer ends the query, while a count of zero goes on and prints an empty list.
  if (papers < 0) {
    std::fprintf(stderr, "orrihost: the printer's capabilities cannot be read (no configuration)\n");
    return 1;
  }
  // At least one element is kept, so the buffers are never empty. Three papers need 3 ids, 6 size
  // values and 192 name characters.
  std::vector<WORD> ids(papers > 0 ? papers : 1);
  std::vector<LONG> sizes(2 * ids.size());
  std::vector<WCHAR> names(kPaperNameChars * ids.size());
  ask(DC_PAPERS, ids.data());
  ask(DC_PAPERSIZE, sizes.data());
  ask(DC_PAPERNAMES, names.data());
  std::printf("papers: %ld\n", static_cast<long>(papers));
  // Paper 2, the third, has its size in sizes[4] and sizes[5] and its name from names[128] on.
  for (LONG i = 0; i < papers; ++i)
    std::printf("  %3u  %-24s %5ld x %5ld (0.1 mm)\n", ids[i], Name(&names[i * kPaperNameChars], kPaperNameChars).c_str(),
                static_cast<long>(sizes[2 * i]), static_cast<long>(sizes[2 * i + 1]));
  const LONG bins = ask(DC_BINS, nullptr);
  std::vector<WORD> binIds(bins > 0 ? bins : 1);
  std::vector<WCHAR> binNames(kBinNameChars * binIds.size());
  ask(DC_BINS, binIds.data());
  ask(DC_BINNAMES, binNames.data());
  std::printf("bins: %ld\n", static_cast<long>(bins));
  for (LONG i = 0; i < bins; ++i)
    std::printf("  %3u  %s\n", binIds[i], Name(&binNames[i * kBinNameChars], kBinNameChars).c_str());
  const LONG res = ask(DC_ENUMRESOLUTIONS, nullptr);
  // Each resolution is a pair of values, horizontal first, hence twice the count.
  std::vector<LONG> pairs(2 * (res > 0 ? res : 1));
  ask(DC_ENUMRESOLUTIONS, pairs.data());
  std::printf("resolutions:");
  for (LONG i = 0; i < res; ++i) std::printf(" %ldx%ld", static_cast<long>(pairs[2 * i]), static_cast<long>(pairs[2 * i + 1]));
  std::printf("\n");
  const LONG nups = ask(DC_NUP, nullptr);
  std::vector<DWORD> nup(nups > 0 ? nups : 1);
  ask(DC_NUP, nup.data());
  std::printf("pages per sheet:");
  for (LONG i = 0; i < nups; ++i) std::printf(" %u", nup[i]);
  std::printf("\n");
  // An extent packs two 16-bit numbers into one answer, the first in the low word: 0x0B9A0834
  // prints as 2100 x 2970.
  const DWORD minExt = static_cast<DWORD>(ask(DC_MINEXTENT, nullptr));
  const DWORD maxExt = static_cast<DWORD>(ask(DC_MAXEXTENT, nullptr));
  std::printf("extent: minimum %u x %u, maximum %u x %u (0.1 mm)\n", minExt & 0xFFFF, minExt >> 16,
              maxExt & 0xFFFF, maxExt >> 16);
  struct Value {
    const char* label;
    WORD index;
  };
  const Value values[] = {
      {"fields", DC_FIELDS},       {"duplex", DC_DUPLEX},     {"collate", DC_COLLATE},
      {"colour", DC_COLORDEVICE},  {"staple", DC_STAPLE},     {"copies", DC_COPIES},
      {"orientation", DC_ORIENTATION}, {"truetype", DC_TRUETYPE}, {"print rate", DC_PRINTRATE},
      {"print rate unit", DC_PRINTRATEUNIT}, {"devmode size", DC_SIZE}, {"driver extra", DC_EXTRA},
      {"spec version", DC_VERSION}, {"driver version", DC_DRIVER},
  };
  for (const Value& v : values) {
    const LONG r = ask(v.index, nullptr);
    if (v.index == DC_FIELDS || v.index == DC_VERSION || v.index == DC_DRIVER)
      std::printf("%s: 0x%lX\n", v.label, static_cast<unsigned long>(r));
    else
      std::printf("%s: %ld\n", v.label, static_cast<long>(r));
  }
  return 0;
}

int Defaults(const Library& lib, std::u16string name) {
  auto convert = reinterpret_cast<ConvertFn>(lib.Entry("DrvConvertDevMode"));
  if (!convert) {
    std::fprintf(stderr, "orrihost: the interface library exports no DrvConvertDevMode\n");
    return 1;
  }
  // Starts at zero so that a call that leaves it alone fails the check below.
  LONG size = 0;
  convert(name.data(), nullptr, nullptr, &size, kDriverDefault);
  // The private part behind the public devmode is read below, so a smaller size must be refused
  // before the buffer is viewed as an ENVDEVMODE.
  if (size < static_cast<LONG>(ENV_DEVMODE_SIZE)) {
    std::fprintf(stderr, "orrihost: the printer has no default devmode\n");
    return 1;
  }
  std::vector<BYTE> buf(size);
  auto* dm = reinterpret_cast<ENVDEVMODE*>(buf.data());
  if (!convert(name.data(), nullptr, &dm->dm, &size, kDriverDefault)) {
    std::fprintf(stderr, "orrihost: the default devmode cannot be read (error %u)\n", GetLastError());
    return 1;
  }
  const DEVMODEW& d = dm->dm;
  std::printf("device name: %s\n", Name(d.dmDeviceName, CCHDEVICENAME).c_str());
  // The precision limits the read to 32 bytes, even when no terminator is found.
  std::printf("model: %.32s\n", dm->priv.szModel);
  std::printf("version 0x%X, driver 0x%X, size %u + %u\n", d.dmSpecVersion, d.dmDriverVersion, d.dmSize,
              d.dmDriverExtra);
  std::printf("fields: 0x%X\n", d.dmFields);
  std::printf("orientation %d, copies %d, scale %d, colour %d, duplex %d, collate %d, truetype %d\n",
              d.dmOrientation, d.dmCopies, d.dmScale, d.dmColor, d.dmDuplex, d.dmCollate, d.dmTTOption);
  std::printf("paper %d (%s), source %d, resolution %dx%d, pages per sheet %u\n", d.dmPaperSize,
              Name(d.dmFormName, CCHFORMNAME).c_str(), d.dmDefaultSource, d.dmPrintQuality, d.dmYResolution,
              d.dmNup);
  const ENVPRIVATE& p = dm->priv;
  std::printf("language 0x%X, paper index %u, tray index %u, resolution index %u, bin index %u\n",
              p.wEmulation, p.wPaper, p.wSource, p.wResolution, p.wOutputBin);
  std::printf("halftone pattern %d, font cache %u, feature flags 0x%X, colour mode %d\n", p.lHalftone,
              p.dwFontCacheSize, p.dwFeatures, p.sColorMode);
  return 0;
}

}  // namespace

// Any command other than "caps" prints the defaults.
int UIQuery(const std::string& command, const std::string& printer, LPCWSTR driverDir) {
  std::u16string name = plat::Utf8ToUtf16(printer);
  HANDLE h = nullptr;
  if (!OpenPrinterW(name.c_str(), &h, nullptr)) {
    std::fprintf(stderr, "orrihost: no printer \"%s\"\n", printer.c_str());
    return 1;
  }
  std::u16string path = std::u16string(driverDir) + u"\\liborriui.so";
  Library lib;
  lib.module = LoadLibraryW(path.c_str());
  // Stays 1 when the library cannot be loaded; that path still reaches ClosePrinter.
  int rc = 1;
  if (!lib.module) {
    std::fprintf(stderr, "orrihost: cannot load %s (error %u); install a printer first\n",
                 plat::Utf16ToUtf8(path).c_str(), GetLastError());
  } else {
    lib.init = reinterpret_cast<DllInitializeFn>(lib.Entry("DllInitialize"));
    // Attach (reason 1) must precede the queries. The entry is optional, and Library's destructor
    // makes the matching detach call if it was found.
    if (lib.init) lib.init(lib.module, 1, nullptr);
    rc = command == "caps" ? Caps(lib, h, name) : Defaults(lib, name);
  }
  ClosePrinter(h);
  return rc;
}
