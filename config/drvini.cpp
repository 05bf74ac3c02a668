/*
 * Reads and writes driver settings in profile files, either the fixed family profile or one whose
 * name is derived from the printer's driver data file. The per-printer functions build a
 * ProfileName, which opens the printer, asks the spooler for the data file and turns its base name
 * into an .INI name. That lookup is repeated on each call and nothing is cached. When it fails,
 * reads fall back to the caller's default and writes return FALSE.
 */
#include "config/drvini.h"

#include "config/drvmem.h"
#include "plat/profile.h"
#include "plat/spooler.h"
#include "plat/strings.h"

const WCHAR kFamilyProfile[] = u"Tessamar.INI";

namespace {

constexpr int kProfileNameChars = MAX_PATH;

// The profile name, or null; freed when the holder goes.
struct ProfileName {
  // The holder owns the block from DRVINI_GetProfileName, so each return path of the callers frees
  // it.
  explicit ProfileName(LPCWSTR printerName) : name(DRVINI_GetProfileName(printerName)) {}
  ~ProfileName() { DrvFree(name); }
  LPWSTR name;
};

}  // namespace

UINT GetPCLProfileInt(LPCWSTR section, LPCWSTR key, INT def) {
  return GetPrivateProfileIntW(section, key, def, kFamilyProfile);
}

BOOL GetPrinterDriverDataFile(HANDLE printer, LPWSTR buf, DWORD cch) {
  if (!buf || cch == 0) return FALSE;
  DWORD needed = 0;
  // The first call passes no buffer and is expected to fail; only the size it leaves in needed
  // matters.
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  if (needed == 0) return FALSE;
  auto* info = static_cast<DRIVER_INFO_2W*>(DrvAlloc(needed));
  if (!info) return FALSE;
  // The length must be below cch, not equal to it, to leave room for the terminator. pDataFile
  // belongs to the queried information, so it is copied out before info is freed.
  BOOL ok = GetPrinterDriverW(printer, nullptr, 2, reinterpret_cast<BYTE*>(info), needed, &needed) &&
            info->pDataFile && DWORD(lstrlenW(info->pDataFile)) < cch;
  if (ok) lstrcpyW(buf, info->pDataFile);
  DrvFree(info);
  return ok;
}

LPWSTR DRVINI_GetProfileName(LPCWSTR printerName) {
  if (!printerName || !*printerName) return nullptr;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName, &printer, nullptr)) return nullptr;
  WCHAR path[MAX_PATH + 1];
  BOOL ok = GetPrinterDriverDataFile(printer, path);
  ClosePrinter(printer);
  if (!ok) return nullptr;

  int end = lstrlenW(path);
  // Searching from the right and stopping at a separator keeps a dot in a directory name from
  // being taken for the extension: C:\a.b\MODEL yields MODEL, not a.
  for (int i = end - 1; i >= 0; --i) {
    if (path[i] == u'.') {
      end = i;
      break;
    }
    if (path[i] == u'\\' || path[i] == u'/') break;  // no extension: the whole name
  }
  int start = 0;
  for (int i = 0; i < end; ++i)
    if (path[i] == u'\\' || path[i] == u'/') start = i + 1;
  auto* name = static_cast<LPWSTR>(DrvAlloc(kProfileNameChars * sizeof(WCHAR)));
  if (!name) return nullptr;
  int len = end - start;
  // Cuts the base name to 255 characters, so that with the four of .INI and the terminator it
  // fills the 260-character block exactly.
  if (len + 4 >= kProfileNameChars) len = kProfileNameChars - 5;
  for (int i = 0; i < len; ++i) name[i] = path[start + i];
  lstrcpyW(name + len, u".INI");
  return name;
}

INT DRVINI_GetDevProfileInt(LPCWSTR printerName, LPCWSTR section, LPCWSTR key, INT def) {
  ProfileName profile(printerName);
  if (!profile.name) return def;
  return static_cast<INT>(GetPrivateProfileIntW(section, key, def, profile.name));
}

DWORD DRVINI_GetDevProfileString(LPCWSTR printerName, LPCWSTR section, LPCWSTR key, LPCWSTR def,
                                 LPWSTR buf, INT size) {
  ProfileName profile(printerName);
  if (!profile.name) {
    if (!def || !buf || size <= 0) return 0;
    // Without a profile the default is cut to size - 1 characters, and the length returned is that
    // of the cut text.
    lstrcpynW(buf, def, size);
    return static_cast<DWORD>(lstrlenW(buf));
  }
  if (!buf || size <= 0) return 0;
  return GetPrivateProfileStringW(section, key, def, buf, static_cast<DWORD>(size), profile.name);
}

BOOL DRVINI_PutDevProfileString(LPCWSTR printerName, LPCWSTR section, LPCWSTR key, LPCWSTR text) {
  ProfileName profile(printerName);
  if (!profile.name) return FALSE;
  return WritePrivateProfileStringW(section, key, text, profile.name);
}

BOOL DRVINI_PutDevProfileInt(LPCWSTR printerName, LPCWSTR section, LPCWSTR key, INT value) {
  // The longest value, -2147483648, takes 11 characters and a terminator, so 16 are enough.
  WCHAR text[16];
  wsprintfW(text, u"%d", value);
  return DRVINI_PutDevProfileString(printerName, section, key, text);
}
