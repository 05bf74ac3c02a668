#include "config/regdefaults.h"

#include "config/devinfo.h"
#include "config/drvlib.h"
#include "config/drvmem.h"
#include "config/oembridge.h"
#include "plat/spooler.h"
#include "plat/strings.h"

const WCHAR kUMPDValueName[] = u"SPLUserModePrinterDriver";
const WCHAR kUMPDStubName[] = u"Orristub.DLL";

namespace {

bool IsBareFileName(LPCWSTR name) {
  for (LPCWSTR p = name; *p; ++p)
    if (*p == u'\\' || *p == u'/' || *p == u':') return false;
  return true;
}

}  // namespace

BOOL ENV_SetPrinterDefaults(HANDLE printer, ENVDEVMODE* dm, BOOL* stored) {
  return ENV_SetRegDefaults(printer, dm, stored);
}

BOOL ENV_SetRegDefaults(HANDLE printer, ENVDEVMODE* dm, BOOL* stored) {
  // A refused store of the devmode or custom data does not stop the
  // registration, so that a user without rights can still accept a dialog;
  // the store's own result goes to the callers that report it.
  const BOOL devmodeStored = StoreDefaultDevmode(dm, printer);
  if (stored) *stored = devmodeStored;
  OEMWriteCustData(dm);
  return Reg_CreateUMPDKey(printer, dm, TRUE);
}

BOOL StoreDefaultDevmode(ENVDEVMODE* dm, HANDLE printer) {
  if (!dm || !printer) return FALSE;
  auto* info = static_cast<PRINTER_INFO_2W*>(DRVLIB_GetPrinter(printer, 2));
  if (!info) return FALSE;
  info->pDevMode = &dm->dm;
  BOOL ok = SetPrinterW(printer, 2, reinterpret_cast<BYTE*>(info), 0);
  DrvFree(info);
  return ok;
}

BOOL Reg_CreateUMPDKey(HANDLE printer, ENVDEVMODE* dm, BOOL force) {
  WORD code = DRVLIB_GetWindowsVersion();
  if (code == WINVER_WIN2K || code == WINVER_WINXP) {
    DWORD version = 0;
    if (auto* driver = static_cast<DRIVER_INFO_2W*>(DRVLIB_GetPrinterDriver(printer, 2))) {
      version = driver->cVersion;
      DrvFree(driver);
    }
    if (version > 2) {
      BOOL ok = StoreUMPDNameAtKey(printer, dm, nullptr, kUMPDStubName, force);
      // A PostScript device is served by the plug-in's library instead.
      if (ok && dm && (dm->priv.wEmulation & EMU_PS)) ok = StoreUMPDNameAtKey(printer, dm, nullptr, nullptr, force);
      return ok;
    }
  }
  return StoreUMPDNameAtKey(printer, dm, nullptr, nullptr, force);
}

BOOL StoreUMPDNameAtKey(HANDLE printer, ENVDEVMODE* dm, LPCWSTR name, LPCWSTR text, BOOL force) {
  if (!name || !*name) name = kUMPDValueName;
  WCHAR plugIn[PLUGIN_NAME_CHARS + 1] = {};
  if (!text || !*text) {
    // The spooler loads what is named here: only a file name of the driver's
    // directory is registered, never a path from the description.
    if (GetPlugInName(dm, plugIn) <= 0 || !plugIn[0] || !IsBareFileName(plugIn)) return FALSE;
    text = plugIn;
  }
  int len = lstrlenW(text);
  DWORD bytes = DWORD(len + 1) * sizeof(WCHAR);
  if (!force) {
    DWORD type = 0, size = 0;
    if (auto* stored = static_cast<WCHAR*>(DRVLIB_GetPrinterData(printer, name, &type, &size))) {
      bool same = type == REG_SZ && size == bytes && stored[len] == 0 && lstrcmpiW(stored, text) == 0;
      DrvFree(stored);
      if (same) return TRUE;
    }
  }
  DWORD rc = DRVLIB_SetPrinterData(printer, name, REG_SZ, text, bytes);
  return rc == ERROR_SUCCESS || rc == ERROR_ACCESS_DENIED;
}
