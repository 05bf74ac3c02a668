/*
 * Checks devmodes and builds the one a job runs with from the printer's stored defaults and the
 * application's input. ENV_CreateInputDMExt calls ENV_CreateInputDM, which fetches a copy of the
 * defaults through ENV_GetRegDefaults and overlays the public fields the input sets and holds.
 * Paper, tray and resolution must also be offered by the configuration. In private mode a matching
 * driver devmode then replaces the private part too. Pointers and handles inside copied bytes
 * belong to another owner, so they are cleared after a copy and set anew. The result belongs to
 * the caller, with a long printer name in a block of its own.
 */
#include "render/common/dmvalid.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "config/drvlib.h"
#include "config/drvmem.h"
#include "plat/memory.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "render/common/rcfg.h"

namespace gfx {

// Devmodes arrive as raw bytes from the printer store and from applications, so the structure must
// match this layout exactly. A member that moved would make the code read its neighbour's bytes.
static_assert(ENV_DM_NUP == 0x40);
static_assert(offsetof(DEVMODEW, dmSpecVersion) == 64);
static_assert(offsetof(DEVMODEW, dmDriverVersion) == 66);
static_assert(offsetof(DEVMODEW, dmSize) == 68);
static_assert(offsetof(DEVMODEW, dmDriverExtra) == 70);
static_assert(offsetof(DEVMODEW, dmFields) == 72);
static_assert(offsetof(DEVMODEW, dmOrientation) == 76);
static_assert(offsetof(DEVMODEW, dmCollate) == 100);
static_assert(offsetof(DEVMODEW, dmFormName) == 102);
static_assert(offsetof(DEVMODEW, dmNup) == 180);
static_assert(offsetof(DEVMODEW, dmICMMethod) == 188);
static_assert(offsetof(DEVMODEW, dmDitherType) == 200);
static_assert(sizeof(DEVMODEW) == ENV_PUBLIC_SIZE);

namespace {

// An application devmode must at least hold its flags word.
constexpr DWORD kMinInputSize = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);
// One past the last byte of the model name; ENV_ValidModelName demands this many bytes before it
// reads the name.
constexpr DWORD kModelEnd = ENV_OFFSET(szModel) + sizeof(ENVPRIVATE::szModel);

// Whether the public field at [offset, offset + bytes) lies inside dmSize.
bool Holds(const DEVMODEW* dm, size_t offset, size_t bytes) { return offset + bytes <= dm->dmSize; }
// Tests a field against the size the input claims, since older applications pass shorter
// structures. dmCollate, for instance, is 2 bytes at offset 100 and needs a dmSize of at least
// 102.
#define HOLDS(dm, field) Holds(dm, offsetof(DEVMODEW, field), sizeof(DEVMODEW::field))

// Case-insensitive comparison of a name with a field of at most `max`
// characters that need not be terminated.
bool EqualsIgnoringCase(LPCWSTR name, const WCHAR* field, int max) {
  // The extra zero element ends the copy even when the name fills the whole field.
  std::vector<WCHAR> copy(static_cast<size_t>(max) + 1, 0);
  for (int i = 0; i < max && field[i]; ++i) copy[i] = field[i];
  return lstrcmpiW(name, copy.data()) == 0;
}

// The long name goes first, because the pointer to it lies inside the block freed next.
void FreeDevmode(ENVDEVMODE* dm) {
  if (!dm) return;
  gfx::ENV_FreeLongPrinterName(dm);
  DrvFree(dm);
}

// The model name of a devmode as a terminated string.
void ModelOf(const ENVDEVMODE* dm, char (&out)[sizeof(ENVPRIVATE::szModel) + 1]) {
  // The buffer is one byte longer than the field, so a model name that fills the field still ends
  // in a zero.
  std::memset(out, 0, sizeof out);
  std::memcpy(out, dm->priv.szModel, sizeof dm->priv.szModel);
}

// The list position of a paper id, tray id or resolution pair; -1 when the
// configuration does not offer it.
int FindPaper(ENVDEVMODE* dm, SHORT id) {
  // The first call passes no arrays and gets the count; the second fills a list of that size.
  const int count = GetPaperList(dm, nullptr, nullptr, nullptr, nullptr, 0);
  if (count <= 0) return -1;
  std::vector<WORD> ids(count);
  GetPaperList(dm, ids.data(), nullptr, nullptr, nullptr, static_cast<DWORD>(count));
  for (int i = 0; i < count; ++i)
    if (ids[i] == static_cast<WORD>(id)) return i;
  return -1;
}

// Same two calls and WORD comparison as FindPaper. The comparison matters for ids above 32767:
// 40000 is -25536 in a SHORT and would not match the listed WORD without the cast.
int FindTray(ENVDEVMODE* dm, SHORT id) {
  const int count = GetBinList(dm, nullptr, nullptr, nullptr, 0);
  if (count <= 0) return -1;
  std::vector<WORD> ids(count);
  GetBinList(dm, ids.data(), nullptr, nullptr, static_cast<DWORD>(count));
  for (int i = 0; i < count; ++i)
    if (ids[i] == static_cast<WORD>(id)) return i;
  return -1;
}

bool OffersResolution(ENVDEVMODE* dm, SHORT x, SHORT y) {
  // Negative qualities are device-independent codes such as DMRES_HIGH, not dots per inch, and
  // would turn into huge numbers in the DWORD comparison below.
  if (x <= 0 || y <= 0) return false;
  const int count = GetResList(dm, nullptr, nullptr, 0, nullptr, 0);
  if (count <= 0) return false;
  std::vector<CFGRESOLUTION> pairs(count);
  GetResList(dm, pairs.data(), nullptr, 0, nullptr, static_cast<DWORD>(count));
  // Both numbers must match in the same entry: 600 x 1200 is not offered by a list holding 600 x
  // 600 and 1200 x 1200.
  for (const CFGRESOLUTION& r : pairs)
    if (r.dwXdpi == static_cast<DWORD>(x) && r.dwYdpi == static_cast<DWORD>(y)) return true;
  return false;
}

// A DWORD field taken only when both values are non-zero.
void TakeIfBothSet(DWORD& to, DWORD from) {
  // A zero default stays zero whatever the application asks, and a zero from the application
  // leaves the default alone.
  if (to != 0 && from != 0) to = from;
}

}  // namespace

// ---- Checks ---------------------------------------------------------------

BOOL ENV_ValidSize(const DEVMODEW* dm, DWORD size) {
  // The sizes must agree exactly; a larger block is refused as well. The caller supplies size, so
  // this compares claims and does not measure memory.
  return dm && dm->dmSize == ENV_PUBLIC_SIZE && size == ENV_PUBLIC_SIZE + dm->dmDriverExtra;
}

BOOL ENV_ValidVersion(const DEVMODEW* dm) {
  return dm && dm->dmSpecVersion == ENV_SPEC_VERSION && dm->dmDriverVersion == ENV_DRIVER_VERSION;
}

BOOL ENV_ValidModelName(const DEVMODEW* dm, const char* model) {
  if (!dm || !model || dm->dmSize != ENV_PUBLIC_SIZE || ::ENV_DevmodeSize(dm) < kModelEnd)
    return FALSE;
  char own[sizeof(ENVPRIVATE::szModel) + 1];
  ModelOf(reinterpret_cast<const ENVDEVMODE*>(dm), own);
  // lstrcmpiA compares by locale rules rather than byte by byte, so equal length is demanded
  // separately.
  if (std::strlen(own) != std::strlen(model)) return FALSE;
  return lstrcmpiA(own, model) == 0;
}

BOOL ENV_ValidDevmode(const DEVMODEW* dm, const char* model, DWORD size) {
  if (!dm) return FALSE;
  // The order matters: && stops at the first failure, so the model name is not read from a devmode
  // whose sizes disagree.
  return ENV_ValidSize(dm, size) && ENV_ValidVersion(dm) && ENV_ValidModelName(dm, model);
}

BOOL ENV_ValidDeviceName(const ENVDEVMODE* dm, LPCWSTR name) {
  if (!dm || !name) return FALSE;
  // dmDeviceName has room for 31 characters and a terminator, so a longer printer name is compared
  // with the attached copy instead of the cut one.
  if (dm->priv.pLongPrinterName) {
    if (lstrcmpiW(name, dm->priv.pLongPrinterName) == 0) return TRUE;
  } else if (EqualsIgnoringCase(name, dm->dm.dmDeviceName, CCHDEVICENAME)) {
    return TRUE;
  }
  // Otherwise the name may be the model's own, character for character.
  char model[sizeof(ENVPRIVATE::szModel) + 1];
  ModelOf(dm, model);
  const size_t len = std::strlen(model);
  if (static_cast<size_t>(lstrlenW(name)) != len) return FALSE;
  // Each model byte is widened as unsigned: 0xE9 must compare as 0x00E9, while a signed char would
  // give 0xFFE9.
  for (size_t i = 0; i < len; ++i)
    if (name[i] != static_cast<WCHAR>(static_cast<unsigned char>(model[i]))) return FALSE;
  return TRUE;
}

DWORD ENV_DevmodeSize() { return ENV_DEVMODE_SIZE; }

// ---- Run-time fields and the long printer name --------------------------------

BOOL ENV_AttachLongPrinterName(ENVDEVMODE* dm, LPCWSTR name) {
  if (!dm) return FALSE;
  // The old pointer is dropped, not freed, because after a copy it may belong to another devmode.
  // A caller that owns the old name frees it first, as ENV_CreateInputDMExt does.
  dm->priv.pLongPrinterName = nullptr;
  if (!name) return TRUE;
  const int len = lstrlenW(name);
  // Up to 31 characters fit dmDeviceName with their terminator and need no copy, which is still
  // success. A name of 32 gets a block of 33 characters.
  if (len < CCHDEVICENAME) return TRUE;
  auto* copy = static_cast<WCHAR*>(DrvAlloc((static_cast<SIZE_T>(len) + 1) * sizeof(WCHAR)));
  if (!copy) return FALSE;
  std::memcpy(copy, name, (static_cast<size_t>(len) + 1) * sizeof(WCHAR));
  dm->priv.pLongPrinterName = copy;
  return TRUE;
}

// The leading :: in the call picks the global function of the same name, not this one.
BOOL ENV_FreeLongPrinterName(ENVDEVMODE* dm) {
  if (!dm) return FALSE;
  ::ENV_FreeLongPrinterName(dm);
  return TRUE;
}

void ClearReferences(ENVDEVMODE* dm) { ENV_ClearRuntimeFields(dm); }

// ---- Printer defaults -----------------------------------------------------------

BOOL ENV_RefreshPrinterDefaults(ENVDEVMODE* dm, HANDLE printer, LPCWSTR printerName,
                                LPCWSTR dataFile) {
  if (!dm) return FALSE;
  // Clearing comes before the assignments below, which would otherwise be wiped again.
  ClearReferences(dm);
  // Customer data follows the fixed part in the same allocation, so this pointer must not be freed
  // and goes stale if the block moves.
  dm->priv.pCustData =
      ::ENV_DevmodeSize(&dm->dm) > ENV_DEVMODE_SIZE ? reinterpret_cast<BYTE*>(dm) + ENV_DEVMODE_SIZE
                                                     : nullptr;
  dm->priv.hPrinter = printer;
  if (!ENV_AttachLongPrinterName(dm, printerName)) return FALSE;
  gfx::RetrieveDeviceInfo(dm, dataFile);
  return TRUE;
}

ENVDEVMODE* ENV_GetRegDefaults(HANDLE printer, LPCWSTR dataFile) {
  auto* info = static_cast<PRINTER_INFO_2W*>(DRVLIB_GetPrinter(printer, 2));
  if (!info) return nullptr;
  ENVDEVMODE* copy = nullptr;
  const DEVMODEW* stored = info->pDevMode;
  // The stored devmode must be a driver devmode with the usual public part
  // and lie wholly inside the information block; its size is checked
  // before anything of its private part is read (a store written by
  // another driver, or damaged, may hold fewer bytes than it claims).
  const SIZE_T blockBytes = GlobalSize(GlobalHandle(info));
  const BYTE* begin = reinterpret_cast<const BYTE*>(info);
  const BYTE* at = reinterpret_cast<const BYTE*>(stored);
  // Each test makes the next one possible: the public part must lie in the block before dmSize is
  // read from it, and the full size must fit before the driver check looks further.
  bool usable = stored && at >= begin && at + ENV_PUBLIC_SIZE <= begin + blockBytes &&
                stored->dmSize == ENV_PUBLIC_SIZE && at + ::ENV_DevmodeSize(stored) <= begin + blockBytes &&
                ENV_IsDriverDevmode(stored);
  if (usable) {
    const DWORD bytes = ::ENV_DevmodeSize(stored);
    // The full claimed size is allocated, so customer data behind the fixed part is copied along.
    copy = static_cast<ENVDEVMODE*>(DrvAlloc(bytes));
    if (copy) {
      std::memcpy(copy, stored, bytes);
      if (!ENV_RefreshPrinterDefaults(copy, printer, info->pPrinterName, dataFile)) {
        FreeDevmode(copy);
        copy = nullptr;
      }
    }
  }
  // Freed after the refresh, since both the stored devmode and pPrinterName are read through this
  // block.
  DrvFree(info);
  return copy;
}

ENVDEVMODE* ENV_GetPrinterDefaults(HANDLE printer, LPCWSTR dataFile, LPCWSTR) {
  return ENV_GetRegDefaults(printer, dataFile);
}

// ---- Merge ----------------------------------------------------------------------

ENVDEVMODE* ENV_CreateInputDM(const DEVMODEW* in, HANDLE printer, LPCWSTR name, LPCWSTR dataFile) {
  // dmFields ends at byte 76, so a shorter input has no flags to go by.
  if (!in || in->dmSize < kMinInputSize) return nullptr;
  ENVDEVMODE* out = ENV_GetRegDefaults(printer, dataFile);
  if (!out) return nullptr;
  if (!ENV_ValidDeviceName(out, name)) {
    FreeDevmode(out);
    return nullptr;
  }
  DEVMODEW& d = out->dm;
  const DWORD fields = in->dmFields;
  // The flags are taken over whole, even where a value is refused below; a set bit does not tell
  // that the application's value was used.
  d.dmFields = fields;

  if ((fields & DM_ORIENTATION) && HOLDS(in, dmOrientation)) d.dmOrientation = in->dmOrientation;
  if ((fields & DM_COPIES) && HOLDS(in, dmCopies)) d.dmCopies = in->dmCopies;
  if ((fields & DM_SCALE) && HOLDS(in, dmScale)) d.dmScale = in->dmScale;

  if ((fields & DM_PAPERSIZE) && HOLDS(in, dmPaperSize)) {
    const int index = FindPaper(out, in->dmPaperSize);
    // A paper the configuration lacks leaves the printer's in place. The feed is looked up by list
    // position and changes together with the paper.
    if (index >= 0) {
      d.dmPaperSize = in->dmPaperSize;
      out->priv.wFeed = static_cast<WORD>(GetFeed(out, index));
    }
  }
  if ((fields & DM_DEFAULTSOURCE) && HOLDS(in, dmDefaultSource) &&
      FindTray(out, in->dmDefaultSource) >= 0)
    d.dmDefaultSource = in->dmDefaultSource;
  // Either flag is enough, but the two numbers are taken as a pair or not at all. dmPrintQuality
  // lies before dmYResolution, so one HOLDS covers both.
  if ((fields & (DM_PRINTQUALITY | DM_YRESOLUTION)) && HOLDS(in, dmYResolution) &&
      in->dmPrintQuality > 0 && OffersResolution(out, in->dmPrintQuality, in->dmYResolution)) {
    d.dmPrintQuality = in->dmPrintQuality;
    d.dmYResolution = in->dmYResolution;
  }
  // A default of 0 is kept, whatever the application asks. Otherwise a requested 0 becomes 1,
  // which is DMDUP_SIMPLEX.
  if ((fields & DM_DUPLEX) && HOLDS(in, dmDuplex) && d.dmDuplex != 0)
    d.dmDuplex = in->dmDuplex != 0 ? in->dmDuplex : 1;
  // Dimensions belong to a paper id, so they are copied when the id in the result equals the
  // application's; those of a refused paper stay out. No flag is consulted. dmPaperLength lies
  // before dmPaperWidth and is covered by the same HOLDS.
  if (HOLDS(in, dmPaperWidth) && d.dmPaperSize == in->dmPaperSize) {
    d.dmPaperLength = in->dmPaperLength;
    d.dmPaperWidth = in->dmPaperWidth;
  }
  if ((fields & DM_COLOR) && HOLDS(in, dmColor)) d.dmColor = in->dmColor;
  if ((fields & DM_TTOPTION) && HOLDS(in, dmTTOption)) d.dmTTOption = in->dmTTOption;
  if ((fields & DM_FORMNAME) && HOLDS(in, dmFormName)) {
    // Clearing first and copying at most CCHFORMNAME - 1 characters keeps the name terminated,
    // with no rest of the old one behind it.
    std::memset(d.dmFormName, 0, sizeof d.dmFormName);
    for (int i = 0; i < CCHFORMNAME - 1 && in->dmFormName[i]; ++i) d.dmFormName[i] = in->dmFormName[i];
  }
  if (in->dmSpecVersion == ENV_SPEC_VERSION) {
    if ((fields & DM_COLLATE) && HOLDS(in, dmCollate)) d.dmCollate = in->dmCollate;
    if ((fields & DM_ICMMETHOD) && HOLDS(in, dmICMMethod)) TakeIfBothSet(d.dmICMMethod, in->dmICMMethod);
    if ((fields & DM_ICMINTENT) && HOLDS(in, dmICMIntent)) TakeIfBothSet(d.dmICMIntent, in->dmICMIntent);
    if ((fields & DM_MEDIATYPE) && HOLDS(in, dmMediaType)) TakeIfBothSet(d.dmMediaType, in->dmMediaType);
    if ((fields & DM_DITHERTYPE) && HOLDS(in, dmDitherType))
      TakeIfBothSet(d.dmDitherType, in->dmDitherType);
  }
  if ((fields & ENV_DM_NUP) && HOLDS(in, dmNup)) TakeIfBothSet(d.dmNup, in->dmNup);
  return out;
}

ENVDEVMODE* ENV_CreateInputDMExt(const DEVMODEW* in, HANDLE printer, LPCWSTR name, int mode,
                                 LPCWSTR dataFile) {
  // An unknown mode is refused before anything is allocated.
  if (mode != ENV_MERGE_PUBLIC && mode != ENV_MERGE_PRIVATE) return nullptr;
  ENVDEVMODE* out = ENV_CreateInputDM(in, printer, name, dataFile);
  if (!out || mode == ENV_MERGE_PUBLIC) return out;

  char model[sizeof(ENVPRIVATE::szModel) + 1];
  ModelOf(out, model);
  const DWORD size = ::ENV_DevmodeSize(&out->dm);
  // A mismatch is not an error: the caller gets the public merge. Passing the size of out forces
  // the input's private part to be as long as the printer's, which keeps the copy below inside the
  // block.
  if (!ENV_ValidDevmode(in, model, size) || !ENV_IsDriverDevmode(in)) return out;

  // The application's private part replaces the printer's, without its
  // run-time fields. The store of the configuration is the one of the
  // system this printer runs on, so the printer's version code stays.
  const WORD winVersion = out->priv.wWinVersion;
  ::ENV_FreeLongPrinterName(out);
  std::memcpy(reinterpret_cast<BYTE*>(out) + ENV_PUBLIC_SIZE,
              reinterpret_cast<const BYTE*>(in) + ENV_PUBLIC_SIZE, in->dmDriverExtra);
  // The copied pointers are the application's, so they are cleared without being freed.
  ClearReferences(out);
  out->priv.wWinVersion = winVersion;
  if (!ENV_AttachLongPrinterName(out, name)) {
    // DrvFree alone is enough here, because the failed attach left the long name null.
    DrvFree(out);
    return nullptr;
  }
  out->priv.hPrinter = printer;
  return out;
}

}  // namespace gfx
