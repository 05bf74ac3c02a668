// The property sheets, printer events and upgrades. The driver shows no
// dialog of its own: the pages come from the model's plug-in library; the
// driver hands it the devmode as settings context, runs the page-host
// protocol around its pages and writes the results back.
#include <cstring>

#include "config/cfgbinary.h"
#include "config/devinfo.h"
#include "config/drvini.h"
#include "config/drvlib.h"
#include "config/drvmem.h"
#include "config/oembridge.h"
#include "config/prnreg.h"
#include "config/regdefaults.h"
#include "plat/loader.h"
#include "render/common/dmvalid.h"
#include "render/common/rcfg.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "ui/orriui.h"

namespace {

// The printer-name buffers of the two sheet entries and of RegSavePortName.
WCHAR g_docName[UI_NAME_CHARS];
WCHAR g_devName[UI_NAME_CHARS];
WCHAR g_portPrinterName[UI_NAME_CHARS];

const WCHAR kShellProcess[] = u"Explorer.exe";

// On these two systems DocSheet copies the devmode into the caller's output when the sheet opens
// and compares change counts when it closes. On other versions the output is converted at the
// close, and a defaults sheet stores the defaults itself.
bool Win2000OrXP() {
  const WORD code = DRVLIB_GetWindowsVersion();
  return code == WINVER_WIN2K || code == WINVER_WINXP;
}

// Puts the caller's printer name back into the header on every return.
class NameSwap {
 public:
  NameSwap(LPWSTR* slot, LPWSTR mine) : slot_(slot), saved_(*slot) { *slot = mine; }
  ~NameSwap() {
    if (saved_) *slot_ = saved_;
  }
  NameSwap(const NameSwap&) = delete;
  NameSwap& operator=(const NameSwap&) = delete;

 private:
  LPWSTR* slot_;
  LPWSTR saved_;
};

// Fills the header that the page host passes in param. The title is stored as a pointer, so it has
// to outlive this call; both callers pass one of the global name buffers.
void InfoHeader(LPARAM param, LPCWSTR title) {
  auto* header = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(param);
  header->Flags = PSUIHDR_FLAGS;
  header->pTitle = title;
  header->hInst = _hMod;
}

void TellResult(PROPSHEETUI_INFO* info) {
  auto callback = reinterpret_cast<PFNCOMPROPSHEET>(info->pfnComPropSheet);
  if (callback)
    callback(info->hComPropSheet, CPSFUNC_SET_RESULT, reinterpret_cast<LPARAM>(info->hComPropSheet),
             static_cast<LPARAM>(info->Result));
}

// The device sheet's private record: the devmode the pages edit and the
// untouched copy of the defaults it started from.
struct DEVSHEET {
  ENVDEVMODE* dm;
  ENVDEVMODE* snapshot;
};

// Lays every byte the sheet changed (devmode against snapshot) over the
// current defaults; the defaults keep their own run-time fields.
void ApplyChanges(ENVDEVMODE* current, const ENVDEVMODE* edited, const ENVDEVMODE* snapshot) {
  // The three devmodes can differ in length, so the comparison stops at the shortest: 1000, 1200
  // and 1100 bytes give n = 1000.
  DWORD n = ENV_DevmodeSize(&current->dm);
  const DWORD e = ENV_DevmodeSize(&edited->dm), s = ENV_DevmodeSize(&snapshot->dm);
  if (e < n) n = e;
  if (s < n) n = s;
  // Saved before the loop, because handles and pointers in the edited devmode can differ from the
  // snapshot and would be copied over like other changed bytes.
  const ENVPRIVATE own = current->priv;
  auto* to = reinterpret_cast<BYTE*>(current);
  const auto* ed = reinterpret_cast<const BYTE*>(edited);
  const auto* sn = reinterpret_cast<const BYTE*>(snapshot);
  // With snapshot byte 1 and edited byte 2, a current byte 5 becomes 2. If the edited byte is
  // still 1, the 5 stays, which keeps a change made elsewhere.
  for (DWORD i = 0; i < n; ++i)
    if (ed[i] != sn[i]) to[i] = ed[i];
  ENVPRIVATE& p = current->priv;
  // From here to pLongPrinterName the defaults get their own handles and pointers back. The edited
  // devmode's values belong to it, and it is freed when the sheet closes. A new run-time field in
  // ENVPRIVATE needs a line here too.
  p.hPrinter = own.hPrinter;
  p.pDevRecord = own.pDevRecord;
  p.pSubDevNames = own.pSubDevNames;
  p.pSubHostNames = own.pSubHostNames;
  p.pSubTable = own.pSubTable;
  p.pCustData = own.pCustData;
  p.pFontSubstTable = own.pFontSubstTable;
  p.hJobName = own.hJobName;
  p.hCfg = own.hCfg;
  p.hSession = own.hSession;
  p.pFtab = own.pFtab;
  p.hSavedSession = own.hSavedSession;
  p.pLongPrinterName = own.pLongPrinterName;
  // The applied flag differs from the snapshot, so the loop has carried it over; it must not go
  // into the stored defaults.
  p.dwDialogState = 0;
  p.pDialogTarget = nullptr;
}

// Handles one step of the page-host protocol, chosen by wReason. INIT leaves the devmode in
// info->UserData, the later steps fetch it there, and DESTROY frees it. Returns 1 when a step is
// done and -1 when it is refused.
LONG DocSheet(PROPSHEETUI_INFO* info, DOCUMENTPROPERTYHEADER* header, LPARAM param, DWORD entryType) {
  HANDLE printer = header->hPrinter;
  auto callback = reinterpret_cast<PFNCOMPROPSHEET>(info->pfnComPropSheet);
  switch (info->wReason) {
    case PROPSHEETUI_REASON_INIT: {
      ENVDEVMODE* dm = GetDM(printer, header->pdmIn, g_docName);
      if (!dm) return -1;
      const DWORD total = ENV_DevmodeSize(&dm->dm);
      if (Win2000OrXP() && header->pdmOut && header->pdmOut != &dm->dm) {
        // The dialog writes its result straight into the caller's output,
        // which must be known to hold the whole devmode.
        if (header->cbOut >= total) {
          std::memcpy(header->pdmOut, dm, total);
          ENV_ClearRuntimeFields(reinterpret_cast<ENVDEVMODE*>(header->pdmOut));
          // Set after the copy, so the caller's block does not carry this pointer with it.
          dm->priv.pDialogTarget = header->pdmOut;
        } else {
          dm->priv.pDialogTarget = nullptr;
        }
      }
      Reg_CreateUMPDKey(printer, dm, FALSE);
      AddPropertyPages(dm, g_docName, info->hComPropSheet, callback, entryType);
      if (entryType == ENTRY_DEFAULTS) dm->priv.dwDialogState |= UISTATE_DEFAULTS;
      info->UserData = reinterpret_cast<ULONG_PTR>(dm);
      info->Result = 0;
      return 1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
      if (!param) return -1;
      InfoHeader(param, g_docName);
      return 1;
    case PROPSHEETUI_REASON_DESTROY: {
      auto* dm = reinterpret_cast<ENVDEVMODE*>(info->UserData);
      // UserData is 0 after an earlier DESTROY, so a repeated one does not free the devmode twice.
      if (!dm) return -1;
      OEMEndSession(dm);
      // Read after the library's session has ended, and tested as a single bit because a defaults
      // sheet also carries UISTATE_DEFAULTS.
      const bool applied = (dm->priv.dwDialogState & UISTATE_APPLIED) != 0;
      // The dialog's copy in the caller's output keeps none of this
      // process's handles or pointers.
      if (dm->priv.pDialogTarget && dm->priv.pDialogTarget == header->pdmOut) {
        ENV_ClearRuntimeFields(reinterpret_cast<ENVDEVMODE*>(header->pdmOut));
        UI_ClearDialogFields(reinterpret_cast<ENVDEVMODE*>(header->pdmOut));
      }
      if ((header->fMode & (DM_COPY | DM_MODIFY)) && header->pdmOut && applied) {
        if (!Win2000OrXP()) ConvertDevmodeOut(dm, header->pdmIn, header->pdmOut, header->cbOut);
        info->Result = 1;
      }
      TellResult(info);
      info->UserData = 0;
      if (applied) {
        if (Win2000OrXP()) {
          // UI_StoreDefaults is not called on these systems. The stored change count is compared
          // with the sheet's, and a difference makes the driver write the custom data and go
          // through Reg_CreateUMPDKey again.
          if (ENVDEVMODE* stored = ENV_GetPrinterDefaults(printer, 0, g_docName)) {
            if (stored->priv.wChangeCount != dm->priv.wChangeCount) {
              OEMWriteCustData(dm);
              Reg_CreateUMPDKey(dm->priv.hPrinter, dm, TRUE);
            }
            UI_FreeDevmode(stored);
          }
        } else if (entryType == ENTRY_DEFAULTS) {
          UI_StoreDefaults(printer, dm);
        }
      }
      UI_FreeDevmode(dm);
      return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT: {
      auto* dm = reinterpret_cast<ENVDEVMODE*>(info->UserData);
      auto* result = reinterpret_cast<SETRESULT_INFO*>(param);
      if (!dm || !result) return -1;
      if (result->Result == 1 && (header->fMode & (DM_UPDATE | DM_COPY)) && header->pdmOut) {
        // A copy that cannot be made is not reported as accepted.
        if (!ConvertDevmodeOut(dm, header->pdmIn, header->pdmOut, header->cbOut)) return -1;
      }
      info->Result = static_cast<ULONG_PTR>(result->Result);
      return 1;
    }
    default:
      return -1;
  }
}

}  // namespace

// DM_NOPERMISSION decides first, on every system. After that, Windows 2000 and XP look at the
// process: a sheet opened by the shell edits the printer's defaults, one opened by another program
// a document's settings. If the module path cannot be read, the call counts as a document one.
DWORD GetEntryType(const DOCUMENTPROPERTYHEADER* header) {
  if (header->fMode & DM_NOPERMISSION) return ENTRY_DEFAULTS;
  if (!Win2000OrXP()) return ENTRY_DOCUMENT;
  WCHAR path[UI_NAME_CHARS] = {};
  if (!GetModuleFileNameW(nullptr, path, UI_NAME_CHARS)) return ENTRY_DOCUMENT;
  LPCWSTR file = path;
  // Leaves file just after the last backslash: "C:\WINDOWS\Explorer.exe" gives "Explorer.exe".
  // Forward slashes are tried below if there was no backslash.
  for (LPCWSTR p = path; *p; ++p)
    if (*p == u'\\') file = p + 1;
  if (file == path)
    for (LPCWSTR p = path; *p; ++p)
      if (*p == u'/') file = p + 1;
  return lstrcmpiW(file, kShellProcess) == 0 ? ENTRY_DEFAULTS : ENTRY_DOCUMENT;
}

// The path without a dialog. A mode of 0 or a missing output makes it a size query that returns a
// byte count. Otherwise the result is 1 or -1, and the output is written if the mode has DM_UPDATE
// or DM_COPY.
LONG SimpleDocumentProperties(DOCUMENTPROPERTYHEADER* header) {
  if (header->fMode != 0 && header->pdmOut) {
    ENVDEVMODE* dm = GetDM(header->hPrinter, header->pdmIn, header->pszPrinterName);
    if (!dm) return -1;
    BOOL ok = TRUE;
    if (header->fMode & (DM_UPDATE | DM_COPY))
      ok = ConvertDevmodeOut(dm, header->pdmIn, header->pdmOut, header->cbOut);
    UI_FreeDevmode(dm);
    return ok ? 1 : -1;
  }
  const DWORD size = ENV_DEVMODE_SIZE + OEMGetCustDataSize(header->pszPrinterName) +
                     OEMGetCustDataSizeEx(header->pszPrinterName, header->hPrinter);
  header->cbOut = size;
  return static_cast<LONG>(size);
}

// Hands the library's pages to the host one at a time. Having no pages or no callback is not an
// error: the result is TRUE either way.
BOOL AddPropertyPages(ENVDEVMODE* dm, LPCWSTR name, HANDLE host, PFNCOMPROPSHEET callback,
                      DWORD entryType) {
  OpenDevConfig(dm);
  void* pages = nullptr;
  DWORD count = 0;
  OEMGetPropertyPages(dm, name, _hMod, entryType, &pages, &count);
  if (pages) {
    auto* page = static_cast<PROPSHEETPAGEW*>(pages);
    for (DWORD i = 0; callback && i < count; ++i)
      callback(host, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&page[i]), 0);
    // One call releases the whole array, so the library has to allocate it as a single block with
    // the driver's allocator.
    DrvFree(pages);
  }
  return TRUE;
}

// Differs from AddPropertyPages in the session type and in how pages are added: each goes in as
// the last child, so the tabs keep the array's order.
BOOL AddDevicePropertyPages(ENVDEVMODE* dm, LPCWSTR name, HANDLE host, PFNCOMPROPSHEET callback) {
  OpenDevConfig(dm);
  void* pages = nullptr;
  DWORD count = 0;
  OEMGetPropertyPages(dm, name, _hMod, OEM_SESSION_DEVPROPS, &pages, &count);
  if (pages) {
    auto* page = static_cast<PROPSHEETPAGEW*>(pages);
    for (DWORD i = 0; callback && i < count; ++i) {
      INSERTPSUIPAGE_INFO insert = {sizeof(INSERTPSUIPAGE_INFO), PSUIPAGEINSERT_PROPSHEETPAGE,
                                    INSPSUIPAGE_MODE_LAST_CHILD, reinterpret_cast<ULONG_PTR>(&page[i]), 0, 0};
      callback(host, CPSFUNC_INSERT_PSUIPAGEW, reinterpret_cast<LPARAM>(&insert), 0);
    }
    DrvFree(pages);
  }
  return TRUE;
}

BOOL RegisterPrintProcessor(HANDLE) { return TRUE; }

// Writes the current port name under REGKEY_OLDPORT. The printer is opened a second time with full
// access, so the write does not depend on the rights of the handle passed in.
BOOL RegSavePortName(HANDLE printer) {
  auto* info = static_cast<PRINTER_INFO_5W*>(DRVLIB_GetPrinter(printer, 5));
  if (!info) return FALSE;
  BOOL ok = FALSE;
  // Strictly less than UI_NAME_CHARS, which leaves room for the terminator in g_portPrinterName.
  if (info->pPrinterName && info->pPortName &&
      static_cast<DWORD>(lstrlenW(info->pPrinterName)) < UI_NAME_CHARS) {
    lstrcpyW(g_portPrinterName, info->pPrinterName);
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    if (OpenPrinterW(g_portPrinterName, &h, &all)) {
      // The count leaves out the terminator: "LPT1:" has 5 characters and gives 10 bytes.
      const DWORD bytes = static_cast<DWORD>(lstrlenW(info->pPortName)) * sizeof(WCHAR);
      ok = SavePrinterDataToRegistry(h, info->pPortName, bytes, REGKEY_OLDPORT);
      ClosePrinter(h);
    }
  }
  DrvFree(info);
  return ok;
}

// Serves two kinds of call. Without info, param is the header and the work is done without a
// dialog; with info, the header comes from lParamInit and wReason selects the step.
extern "C" LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM param) {
  auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info ? info->lParamInit : param);
  if (!header) return -1;
  const DWORD entryType = GetEntryType(header);
  // The buffer is filled anew on each call, so a step sees its own printer's name even if another
  // sheet ran in between.
  std::memset(g_docName, 0, sizeof g_docName);
  if (!GetPrinterName(header->hPrinter, g_docName, UI_NAME_CHARS)) return -1;
  NameSwap swap(&header->pszPrinterName, g_docName);
  if (!info) return SimpleDocumentProperties(header);
  if (!OEMAsterixUI(g_docName)) return OEMDocPropSheets(info, param);
  return DocSheet(info, header, param, entryType);
}

// There is no mode without a dialog here, so a missing info or header is refused. The DEVSHEET
// made in INIT travels in info->UserData until DESTROY releases it with both devmodes.
extern "C" LONG DrvDevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM param) {
  if (!info || !info->lParamInit) return -1;
  auto* header = reinterpret_cast<DEVICEPROPERTYHEADER*>(info->lParamInit);
  std::memset(g_devName, 0, sizeof g_devName);
  if (!GetPrinterName(header->hPrinter, g_devName, UI_NAME_CHARS) || !g_devName[0]) return -1;
  NameSwap swap(&header->pszPrinterName, g_devName);
  if (!OEMAsterixUI(g_devName)) return OEMDevPropSheets(info, param);
  HANDLE printer = header->hPrinter;
  auto callback = reinterpret_cast<PFNCOMPROPSHEET>(info->pfnComPropSheet);
  switch (info->wReason) {
    case PROPSHEETUI_REASON_INIT: {
      ENVDEVMODE* dm = ENV_GetPrinterDefaults(printer, 0, g_devName);
      if (!dm) return -1;
      auto* sheet = static_cast<DEVSHEET*>(DrvAlloc(sizeof(DEVSHEET)));
      // The baseline for ApplyChanges: whatever changes in dm after this point counts as an edit
      // by the sheet, apart from the run-time fields, which are put back there.
      ENVDEVMODE* snapshot = UI_CopyDevmode(dm);
      if (!sheet || !snapshot) {
        if (sheet) DrvFree(sheet);
        if (snapshot) DrvFree(snapshot);
        UI_FreeDevmode(dm);
        return -1;
      }
      sheet->dm = dm;
      sheet->snapshot = snapshot;
      Reg_CreateUMPDKey(printer, dm, FALSE);
      dm->priv.pCustData = ENV_CustDataPtr(dm);
      info->UserData = reinterpret_cast<ULONG_PTR>(sheet);
      return AddDevicePropertyPages(dm, g_devName, info->hComPropSheet, callback) ? 1 : -1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
      if (!param) return -1;
      InfoHeader(param, g_devName);
      return 1;
    case PROPSHEETUI_REASON_DESTROY: {
      auto* sheet = reinterpret_cast<DEVSHEET*>(info->UserData);
      if (!sheet) return 1;
      ENVDEVMODE* dm = sheet->dm;
      OEMEndSession(dm);
      if (dm->priv.dwDialogState == UISTATE_APPLIED) {
        // Settings changed elsewhere meanwhile survive unless the sheet
        // changed the same bytes.
        if (ENVDEVMODE* current = ENV_GetPrinterDefaults(printer, 0, g_devName)) {
          ApplyChanges(current, dm, sheet->snapshot);
          UI_StoreDefaults(printer, current);
          UI_FreeDevmode(current);
        } else {
          UI_StoreDefaults(printer, dm);
        }
      }
      RegSavePortName(printer);
      info->UserData = 0;
      DrvFree(sheet->snapshot);
      UI_FreeDevmode(dm);
      DrvFree(sheet);
      return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT: {
      auto* result = reinterpret_cast<SETRESULT_INFO*>(param);
      if (!result) return -1;
      info->Result = static_cast<ULONG_PTR>(result->Result);
      return 1;
    }
    default:
      return -1;
  }
}

namespace {

// Whether the stored configuration that the graphics library reads (it
// never compiles) is there and readable: a printer whose store could not be
// written is not installed.
bool StoredConfigReadable(HANDLE printer, const ENVDEVMODE* dm) {
  CFGBINARY cfg;
  bool ok = false;
  // NT 4, 2000 and XP keep the configuration in the printer's BDD_Data value. Other versions keep
  // it in a file whose name is derived from the driver's data file.
  switch (dm->priv.wWinVersion) {
    case WINVER_NT4:
    case WINVER_WIN2K:
    case WINVER_WINXP: {
      DWORD type = 0, size = 0;
      auto* value = static_cast<BYTE*>(DRVLIB_GetPrinterData(printer, u"BDD_Data", &type, &size));
      ok = value && type == REG_BINARY && gfx::ReadStoredCfg(&cfg, value, size);
      DrvFree(value);
      break;
    }
    default: {
      WCHAR dataFile[MAX_PATH + 1], name[MAX_PATH + 1];
      ok = GetPrinterDriverDataFile(printer, dataFile) && MakeCfgBinaryName(dataFile, name, MAX_PATH + 1, 1) &&
           gfx::ReadCfgBinary(&cfg, name);
      break;
    }
  }
  // cfg serves as a probe. Its sections are released at once, and only when a successful read has
  // filled them.
  if (ok) FreeSectionHandles(cfg.aSectInfo, SECT_COUNT);
  return ok;
}

// Whether the printer's stored default devmode is one the graphics library
// takes (storing it is not checked where a dialog stores it).
bool StoredDefaultsReadable(HANDLE printer) {
  // Goes through the graphics library's reader instead of the dialog's, so the stored devmode is
  // judged the way the graphics library judges it.
  ENVDEVMODE* stored = gfx::ENV_GetRegDefaults(printer, nullptr);
  if (!stored) return false;
  UI_FreeDevmode(stored);
  return true;
}

}  // namespace

// Only PRINTER_EVENT_INITIALIZE has work to do; other events, a missing name and a printer that
// cannot be opened return TRUE. FALSE is kept for defaults that could not be made, stored or read
// back.
extern "C" BOOL DrvPrinterEvent(LPWSTR printerName, INT event, DWORD, LPARAM) {
  if (event != static_cast<INT>(PRINTER_EVENT_INITIALIZE) || !printerName) return TRUE;
  PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName, &printer, &all)) return TRUE;
  // Built under the same lock as every other reader of the defaults.
  EnterCriticalSection(&_hSem);
  ENVDEVMODE* dm = ENV_MakePrinterDefaults(printer);
  // The store has to come before the two read-back tests, and a failure skips the rest of the
  // chain. Holding the lock throughout keeps other holders from changing the defaults between
  // write and check.
  const bool stored = dm && UI_StoreDefaults(printer, dm) && StoredDefaultsReadable(printer) &&
                      StoredConfigReadable(printer, dm);
  LeaveCriticalSection(&_hSem);
  if (!stored) {
    if (dm) UI_FreeDevmode(dm);
    ClosePrinter(printer);
    return FALSE;
  }
  RegisterPrintProcessor(printer);
  AddPrinterForms(dm, printer);
  OEMDevInstall(dm, ENV_PrinterName(dm), printer, hUIAPI);
  UI_FreeDevmode(dm);
  ClosePrinter(printer);
  return TRUE;
}

// Loads the printer's defaults and reports whether that worked; the devmode itself is dropped
// again. A wrong level, a missing name and a printer that cannot be opened all give
// ERROR_INVALID_PARAMETER.
extern "C" BOOL DrvUpgradePrinter(DWORD level, LPBYTE infoBytes) {
  auto* info = reinterpret_cast<DRIVER_UPGRADE_INFO_1*>(infoBytes);
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (level != 1 || !info || !info->pPrinterName || !OpenPrinterW(info->pPrinterName, &printer, &all)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ENVDEVMODE* dm = ENV_GetPrinterDefaults(printer, 0, info->pPrinterName);
  ClosePrinter(printer);
  const BOOL ok = dm != nullptr;
  UI_FreeDevmode(dm);
  return ok;
}
