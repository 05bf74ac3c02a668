// Binding the model's plug-in library into a function table: finding the
// library from the printer's data file, loading it only from the driver's own
// directories, binding its entries, and sharing and releasing tables.
#include "config/oembridge.h"

#include <cstring>

#include "config/drvini.h"
#include "config/drvlib.h"
#include "config/drvmem.h"
#include "plat/memory.h"
#include "plat/spooler.h"
#include "plat/strings.h"

HMODULE hUIAPI = nullptr;

namespace {

// A colon counts as well, because a name such as "C:X.DLL" has no slash yet still selects a drive.
bool HasPathPart(LPCWSTR name) {
  for (LPCWSTR p = name; *p; ++p)
    if (*p == u'\\' || *p == u'/' || *p == u':') return true;
  return false;
}

// A full path: "X:\..." or a network path "\\server\...".
bool IsFullPath(LPCWSTR path) {
  // The tests run left to right and stop at the first mismatch, so a one-character path is never
  // read past its terminator. "C:X.DLL" is refused: without a separator after the colon it depends
  // on the drive's current directory.
  if (!path || !path[0]) return false;
  bool drive = ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
               path[1] == u':' && (path[2] == u'\\' || path[2] == u'/');
  bool unc = path[0] == u'\\' && path[1] == u'\\';
  return drive || unc;
}

// Loads dir + "\" + name when it fits.
HMODULE LoadFromDir(LPCWSTR dir, int dirLen, LPCWSTR sub, LPCWSTR name) {
  WCHAR path[MAX_PATH + 1];
  int subLen = lstrlenW(sub), nameLen = lstrlenW(name);
  // The sum may reach MAX_PATH because the buffer has one more place for the terminator: 250 + 3 +
  // 7 = 260 characters still fit. A dirLen of 0 means no directory was found, and nothing is
  // loaded.
  if (dirLen <= 0 || dirLen + subLen + nameLen > MAX_PATH) return nullptr;
  // Only the first dirLen characters are taken, so dir may be a longer path; the terminator comes
  // with the name.
  std::memcpy(path, dir, dirLen * sizeof(WCHAR));
  std::memcpy(path + dirLen, sub, subLen * sizeof(WCHAR));
  std::memcpy(path + dirLen + subLen, name, (nameLen + 1) * sizeof(WCHAR));
  return DRVLIB_LoadLibrary(path);
}


// A table pointer that may be kept in a devmode or a variable: only a live
// block of the driver heap, large enough, counts.
bool TableReadable(const FTAB* table) {
  if (!table) return false;
  // GlobalHandle finds the block that starts at this address. GlobalSize may report more than was
  // requested, hence a minimum and not an exact match.
  HGLOBAL h = GlobalHandle(table);
  return h && GlobalSize(h) >= FTAB_SIZE;
}

// Binds one slot, trying the alternate name only when the first is not exported; with neither, the
// slot becomes null. The cast goes by the slot's type alone, so the field's signature must agree
// with the plug-in's export.
template <class T>
void Bind(HMODULE module, T& slot, const char* name, const char* alternate = nullptr) {
  FARPROC p = GetProcAddress(module, name);
  if (!p && alternate) p = GetProcAddress(module, alternate);
  slot = reinterpret_cast<T>(reinterpret_cast<void*>(p));
}

void BindEntries(FTAB* t) {
  HMODULE m = t->hModule;
  Bind(m, t->pAbortDoc, "OEM_AbortDoc");
  Bind(m, t->pBeginSession, "OEM_BeginSession");
  Bind(m, t->pDevCaps, "OEM_DevCaps", "OEMDevCaps");
  Bind(m, t->pDevInstall, "OEM_DevInstall");
  Bind(m, t->pEndDoc, "OEM_EndDoc");
  Bind(m, t->pEndSession, "OEM_EndSession");
  Bind(m, t->pGetCustDataSize, "OEM_GetCustDataSize", "OEMGetCustDataSize");
  Bind(m, t->pGetCustDataSizeEx, "OEM_GetCustDataSizeEx", "OEMGetCustDataSizeEx");
  Bind(m, t->pGetPropertyPages, "OEM_GetPropertyPages");
  Bind(m, t->pDocumentPropertySheets, "DrvDocumentPropertySheets");
  Bind(m, t->pDevicePropertySheets, "DrvDevicePropertySheets");
  Bind(m, t->pDriverDialogOld, "OEMDriverDialog");
  Bind(m, t->pPropSheet, "OEMPropSheet");
  Bind(m, t->pInitCustData, "OEM_InitCustData");
  Bind(m, t->pInitCustDataEx, "OEM_InitCustDataEx");
  // The oldest name only serves a library that has neither newer one.
  if (!t->pInitCustData && !t->pInitCustDataEx) Bind(m, t->pInitCustData, "OEMInitCustData");
  Bind(m, t->pPDLCustJobHeader, "OEM_PDLCustJobHeader");
  Bind(m, t->pPDLCustPageHeader, "OEM_PDLCustPageHeader");
  Bind(m, t->pPJLCustJobFooter, "OEM_PJLCustJobFooter");
  Bind(m, t->pPJLCustJobHeader, "OEM_PJLCustJobHeader");
  Bind(m, t->pOldPCLCustJobHeader, "OEMPCLCustJobHeader");
  Bind(m, t->pOldPCLCustPageHeader, "OEMPCLCustPageHeader");
  Bind(m, t->pOldPJLCustJobFooter, "OEMPJLCustJobFooter");
  Bind(m, t->pOldPJLCustJobHeader, "OEMPJLCustJobHeader");
  Bind(m, t->pReadCustData, "OEM_ReadCustData", "OEMReadCustData");
  Bind(m, t->pStartDoc, "OEM_StartDoc");
  Bind(m, t->pWriteCustData, "OEM_WriteCustData", "OEMWriteCustData");
  Bind(m, t->pUpdateCustData, "OEM_UpdateCustData", "OEMUpdateCustData");
  Bind(m, t->pGetWmarkParams, "OEM_GetWmarkParams");
  Bind(m, t->pGetWmarkParamsEx, "OEM_GetWmarkParamsEx");
  Bind(m, t->pGetIPPInfo, "OEM_GetIPPInfo");
  Bind(m, t->pGetDiskFontList, "OEM_GetDiskFontList");
  Bind(m, t->pBidiGetPrinterData, "OEM_BidiGetPrinterData");
  Bind(m, t->pDriverDialog, "OEM_DriverDialog");
  Bind(m, t->pGetConfig, "OEM_GetConfig");
  t->pReserved = nullptr;
  Bind(m, t->pInitUIData, "OEM_InitUIData");
  // On the three listed systems the entry is not looked up and the slot keeps the zero of the
  // fresh block.
  WORD code = DRVLIB_GetWindowsVersion();
  if (code != WINVER_NT4 && code != WINVER_WIN2K && code != WINVER_WINXP) Bind(m, t->pSetHPVList, "OEM_SetHPVList");
}

// Also serves a table whose library never loaded. The size is zeroed before the block is freed, a
// value that both FTAB_Valid and FreeFunctionTable refuse.
void DestroyTable(FTAB* table) {
  if (table->hModule) FreeLibrary(table->hModule);
  table->hModule = nullptr;
  DrvFree(table->pDeviceName);
  table->pDeviceName = nullptr;
  table->dwSize = 0;
  DrvFree(table);
}

}  // namespace

BOOL OEM_GetDataFile(LPCWSTR device, LPWSTR buf) {
  if (!device || !*device || !buf) return FALSE;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(device, &printer, nullptr)) return FALSE;
  BOOL ok = GetPrinterDriverDataFile(printer, buf, MAX_PATH + 1);
  ClosePrinter(printer);
  return ok;
}

HMODULE OEM_LoadDriverLibrary(LPCWSTR fileName, LPCWSTR dataFile) {
  if (!fileName || !*fileName || HasPathPart(fileName)) return nullptr;
  // These two hold no separator and so pass the test above, but they name directories.
  if (lstrcmpW(fileName, u".") == 0 || lstrcmpW(fileName, u"..") == 0) return nullptr;
  // The directory of the printer's data file.
  if (IsFullPath(dataFile)) {
    // Ends as the index of the last separator, so the directory is taken without it:
    // "C:\DRV\M.PDD" gives 6, which is "C:\DRV", and the "\" passed below puts the separator back.
    int dirLen = 0;
    for (int i = 0; dataFile[i]; ++i)
      if (dataFile[i] == u'\\' || dataFile[i] == u'/') dirLen = i;
    if (HMODULE m = LoadFromDir(dataFile, dirLen, u"\\", fileName)) return m;
  }
  // The printer-driver directory's "2" subdirectory, then the directory.
  WCHAR dir[MAX_PATH + 1] = {};
  DWORD needed = 0;
  // The size is given in bytes and leaves out the last character, which stays zero from the
  // initializer and keeps the directory terminated.
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(dir), sizeof dir - sizeof(WCHAR),
                                  &needed))
    return nullptr;
  int dirLen = lstrlenW(dir);
  // Tried first, so a copy here wins over one of the same name in the parent directory.
  if (HMODULE m = LoadFromDir(dir, dirLen, u"\\2\\", fileName)) return m;
  return LoadFromDir(dir, dirLen, u"\\", fileName);
}

// The result is borrowed: it points into the devmode or into a buffer of the calling thread, and
// must not be freed.
LPCWSTR OEM_DeviceName(ENVDEVMODE* dm) {
  if (!dm) return nullptr;
  if (dm->priv.pLongPrinterName && dm->priv.pLongPrinterName[0]) return dm->priv.pLongPrinterName;
  // dmDeviceName is terminated within its 32 characters by every writer of
  // the driver; a foreign devmode that fills it is read as 31 characters.
  if (dm->dm.dmDeviceName[CCHDEVICENAME - 1] == 0) return dm->dm.dmDeviceName;
  // One buffer per thread, overwritten by the next call that has to cut a name; a caller that
  // keeps the name must copy it, as FillFunctionTableEx does.
  static thread_local WCHAR cut[CCHDEVICENAME];
  lstrcpynW(cut, dm->dm.dmDeviceName, CCHDEVICENAME);
  return cut;
}

WCHAR* AllocAndCopyString(LPCWSTR text) {
  if (!text || !*text) return nullptr;
  int len = lstrlenW(text);
  // Twice the bytes the copy needs: 5 characters take 12 bytes with the terminator, and 24 are
  // allocated.
  auto* copy = static_cast<WCHAR*>(DrvAlloc(SIZE_T(len) * 4 + 4));
  if (copy) std::memcpy(copy, text, (SIZE_T(len) + 1) * sizeof(WCHAR));
  return copy;
}

BOOL GetOEMDLLName(LPCWSTR device, LPWSTR buf) {
  if (!buf) return FALSE;
  // The path is built here first, so buf is untouched when the call fails.
  WCHAR path[MAX_PATH + 1];
  if (!OEM_GetDataFile(device, path)) return FALSE;
  int len = lstrlenW(path);
  if (len < 3) return FALSE;
  // The last three characters are replaced whatever they are, so "M.PDD" becomes "M.DLL"; the
  // length stays the same and cannot outgrow the buffer.
  lstrcpyW(path + len - 3, u"DLL");
  lstrcpyW(buf, path);
  return TRUE;
}

// Reads the table's fields directly, so a pointer that may be stale has to pass TableReadable
// first. The devmode plays no part.
BOOL FTAB_Valid(ENVDEVMODE*, const FTAB* table) {
  return table && table->dwSize == FTAB_SIZE && table->dwVersion == FTAB_VERSION && table->hModule;
}

BOOL FTAB_ThisDevice(LPCWSTR device, const FTAB* table) {
  if (!device || !table || !table->pDeviceName) return FALSE;
  // The comparison is case-sensitive: names that differ only in case count as different printers
  // and lead to a new table.
  return lstrcmpW(device, table->pDeviceName) == 0;
}

FTAB* FillFunctionTable(ENVDEVMODE* dm, LPCWSTR device) { return FillFunctionTableEx(dm, device, nullptr); }

FTAB* FillFunctionTableEx(ENVDEVMODE* dm, LPCWSTR device, FTAB* kept) {
  if (!device || !*device) device = OEM_DeviceName(dm);
  if (!device || !*device) return nullptr;
  // The order matters, since FTAB_Valid dereferences the pointer. A kept pointer that fails either
  // test is ignored, not freed, and a new table is built.
  if (TableReadable(kept) && FTAB_Valid(dm, kept)) {
    if (FTAB_ThisDevice(device, kept) && kept->lRefCount > 0) {
      ++kept->lRefCount;
      return kept;
    }
    // Built for another printer: the holder gives up its reference.
    FreeFunctionTable(kept, FALSE);
  }
  auto* table = static_cast<FTAB*>(DrvAlloc(FTAB_SIZE));
  if (!table) return nullptr;
  table->dwSize = FTAB_SIZE;
  table->dwVersion = FTAB_VERSION;
  table->pDeviceName = AllocAndCopyString(device);
  WCHAR library[MAX_PATH + 1];
  if (table->pDeviceName && GetOEMDLLName(device, library) && IsFullPath(library))
    table->hModule = DRVLIB_LoadLibrary(library);
  // One exit for three failures: no memory for the name, no usable library path, or a library that
  // does not load.
  if (!table->hModule) {
    DestroyTable(table);
    return nullptr;
  }
  BindEntries(table);
  table->lRefCount = 1;
  return table;
}

BOOL FreeFunctionTable(FTAB* table, BOOL force) {
  if (!TableReadable(table) || table->dwSize != FTAB_SIZE) return FALSE;
  // From a count of 2, an unforced call leaves 1 and returns FALSE, and the next one frees the
  // table. A forced call frees it whatever count remains.
  if (table->lRefCount > 0) --table->lRefCount;
  if (!force && table->lRefCount > 0) return FALSE;
  DestroyTable(table);
  return TRUE;
}

BOOL OEMEnable(LPCWSTR device, FTAB** table) {
  if (!table) return FALSE;
  *table = FillFunctionTableEx(nullptr, device, nullptr);
  // Without a devmode there is no name to fall back on, so a null or empty device gives FALSE and
  // a null table. The previous value of the variable is overwritten without being released.
  return *table != nullptr;
}

BOOL OEMDisable(FTAB** table) {
  if (!table || !*table) return FALSE;
  // Forced, so the table goes even if other references are counted; no other holder may use it
  // afterwards.
  FreeFunctionTable(*table, TRUE);
  *table = nullptr;
  return TRUE;
}
