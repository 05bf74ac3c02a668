// The calls of the driver into the plug-in library. Each binds a function
// table (or uses the one kept in the devmode), opens a plug-in session where
// the call needs one, calls the entry, and answers a fixed default when the
// library or the entry is missing.
#include <cstring>

#include "config/cfgbinary.h"
#include "config/cfgstore.h"
#include "config/drvmem.h"
#include "config/oembridge.h"
#include "config/regdefaults.h"
#include "plat/memory.h"

namespace {

bool Readable(const FTAB* table) {
  if (!table) return false;
  HGLOBAL h = GlobalHandle(table);
  return h && GlobalSize(h) >= FTAB_SIZE && table->dwSize == FTAB_SIZE;
}

// The devmode's kept table when it is live and valid, else null.
FTAB* KeptTable(ENVDEVMODE* dm) {
  FTAB* kept = dm ? static_cast<FTAB*>(dm->priv.pFtab) : nullptr;
  return Readable(kept) && FTAB_Valid(dm, kept) ? kept : nullptr;
}

// A table for one call: the kept table of the same printer (one more
// reference), else a table of its own. The kept table is never given up here.
FTAB* CallTable(ENVDEVMODE* dm, LPCWSTR device) {
  if (!device || !*device) device = OEM_DeviceName(dm);
  if (FTAB* kept = KeptTable(dm)) {
    if (FTAB_ThisDevice(device, kept)) {
      ++kept->lRefCount;
      return kept;
    }
  }
  return FillFunctionTable(dm, device);
}

// Releases the call's reference; clears the devmode's kept pointer when the
// table it points at was freed.
void ReleaseTable(ENVDEVMODE* dm, FTAB* table) {
  if (!table) return;
  bool kept = dm && dm->priv.pFtab == table;
  if (FreeFunctionTable(table, FALSE) && kept) dm->priv.pFtab = nullptr;
}

// A table that the call keeps in the devmode: the kept one is reused for the
// same printer or given up for another one.
FTAB* KeepTable(ENVDEVMODE* dm, LPCWSTR device) {
  FTAB* old = KeptTable(dm);
  FTAB* table = FillFunctionTableEx(dm, device, old);
  if (table != old) dm->priv.pFtab = nullptr;  // the old one's reference was released
  return table;
}

// The saved form of the session protocol: an open session handle moves to
// 0x188 for the call and comes back afterwards. The earlier contents of 0x188
// (a document's saved handle while a document is open) are kept too.
struct SavedSession {
  bool opened = false;
  HANDLE prevSaved = nullptr;
};

bool BeginSaved(FTAB* t, ENVDEVMODE* dm, HMODULE module, LPCWSTR device, DWORD reason, SavedSession* s) {
  s->opened = false;
  s->prevSaved = dm->priv.hSavedSession;
  if (!t->pBeginSession) return true;
  PushSession(dm, dm->priv.hSession);
  HANDLE h = t->pBeginSession(dm, module, device, 0, reason);
  if (!h) {
    dm->priv.hSession = PopSession(dm);
    dm->priv.hSavedSession = s->prevSaved;
    return false;
  }
  dm->priv.hSession = h;
  s->opened = true;
  return true;
}

void EndSaved(FTAB* t, ENVDEVMODE* dm, const SavedSession& s) {
  if (t->pEndSession) t->pEndSession(dm);
  if (s.opened) {
    dm->priv.hSession = PopSession(dm);
    dm->priv.hSavedSession = s.prevSaved;
  }
}

// The unsaved form: the new handle replaces an open one for the call. Once
// the session has ended the earlier handle is put back, so that 0x180 never
// keeps a handle the plug-in has already closed.
bool BeginUnsaved(FTAB* t, ENVDEVMODE* dm, HMODULE module, LPCWSTR device, DWORD reason, HANDLE* prev) {
  *prev = dm->priv.hSession;
  if (!t->pBeginSession) return true;
  HANDLE h = t->pBeginSession(dm, module, device, 0, reason);
  if (!h) return false;
  dm->priv.hSession = h;
  return true;
}

void EndUnsaved(FTAB* t, ENVDEVMODE* dm, HANDLE prev) {
  if (t->pEndSession) t->pEndSession(dm);
  dm->priv.hSession = prev;
}

// A cust-data call of the saved form (read, write).
template <class Entry>
BOOL CustDataCall(ENVDEVMODE* dm, Entry FTAB::*slot, DWORD reason) {
  if (!ENV_IsDriverDevmode(&dm->dm)) return FALSE;
  FTAB* t = CallTable(dm, nullptr);
  if (!t) return FALSE;
  BOOL r = TRUE;
  if (Entry entry = t->*slot) {
    SavedSession s;
    if (!BeginSaved(t, dm, hUIAPI, OEM_DeviceName(dm), reason, &s)) {
      r = FALSE;
    } else {
      r = entry(dm);
      EndSaved(t, dm, s);
    }
  }
  ReleaseTable(dm, t);
  return r;
}

LONG HeaderCall(ENVDEVMODE* dm, PFN_OEM_CustHeader FTAB::*entry, PFN_OEM_LegacyHook FTAB::*legacy) {
  if (!dm) return 0;
  FTAB* t = CallTable(dm, nullptr);
  if (!t) return 0;
  LONG r = 0;
  if (t->*entry)
    r = (t->*entry)(dm, dm->priv.dwHookArg, dm->priv.pCustData);
  else if (t->*legacy)
    r = OldHookWrite(dm, t->*legacy);
  ReleaseTable(dm, t);
  return r;
}

// The property-sheet entries keep one table per printer whose sheets are
// open, so that sheets of several printers at once each keep their own
// library loaded while their pages are shown. The list grows as needed; the
// library releases what is left of it when it is unloaded.
struct SheetTables {
  FTAB** tables = nullptr;
  int count = 0;  // slots in use or free (null)
  int capacity = 0;
};
SheetTables g_docSheets, g_devSheets;

int FindSheetTable(SheetTables& keep, LPCWSTR device) {
  for (int i = 0; i < keep.count; ++i) {
    FTAB* t = keep.tables[i];
    if (!t) continue;
    if (!Readable(t) || !FTAB_Valid(nullptr, t)) {
      keep.tables[i] = nullptr;
      continue;
    }
    if (FTAB_ThisDevice(device, t)) return i;
  }
  return -1;
}

// A free slot for a new table, the list grown when full; -1 when memory is
// exhausted.
int FreeSheetSlot(SheetTables& keep) {
  for (int i = 0; i < keep.count; ++i)
    if (!keep.tables[i]) return i;
  if (keep.count == keep.capacity) {
    const int capacity = keep.capacity ? keep.capacity * 2 : 8;
    auto* grown = static_cast<FTAB**>(DrvAlloc(sizeof(FTAB*) * static_cast<SIZE_T>(capacity)));
    if (!grown) return -1;
    if (keep.tables) {
      std::memcpy(grown, keep.tables, sizeof(FTAB*) * static_cast<SIZE_T>(keep.count));
      DrvFree(keep.tables);
    }
    keep.tables = grown;
    keep.capacity = capacity;
  }
  keep.tables[keep.count] = nullptr;
  return keep.count++;
}

// Frees every table still kept, whatever its count: every holder is a sheet
// of this library, which is going away.
void ReleaseSheetTables(SheetTables& keep) {
  for (int i = 0; i < keep.count; ++i)
    if (FTAB* t = keep.tables[i]) FreeFunctionTable(t, TRUE);
  DrvFree(keep.tables);
  keep = SheetTables{};
}

LONG SheetCall(SheetTables& keep, PFN_OEM_PropSheets FTAB::*slot, OEMSHEETINFO* info, LPARAM param) {
  const auto* header = reinterpret_cast<const OEMSHEETHEADER*>(info ? info->lParamInit : param);
  if (!header || !header->pszPrinterName || !*header->pszPrinterName) return -1;
  LPCWSTR device = header->pszPrinterName;
  // Without an information record there is no reason: a call of its own.
  int reason = info ? info->wReason : -1;
  int at = FindSheetTable(keep, device);
  FTAB* t = nullptr;
  bool perCall = false;
  if (reason == OEM_SHEET_INIT) {
    t = FillFunctionTableEx(nullptr, device, at >= 0 ? keep.tables[at] : nullptr);
    if (!t) return -1;
    if (at < 0) {
      at = FreeSheetSlot(keep);
      if (at >= 0) keep.tables[at] = t;
      else perCall = true;  // no memory for the list: the library is held for this call only
    }
  } else if (at >= 0) {
    t = keep.tables[at];
  } else {
    t = FillFunctionTable(nullptr, device);
    if (!t) return -1;
    perCall = true;
  }
  LONG r = t->*slot ? (t->*slot)(info, param) : -1;
  if (perCall) {
    FreeFunctionTable(t, FALSE);
  } else if (reason == OEM_SHEET_DESTROY && at >= 0) {
    if (FreeFunctionTable(t, FALSE)) keep.tables[at] = nullptr;
  }
  return r;
}

}  // namespace

BOOL OpenDevConfig(ENVDEVMODE*) { return TRUE; }

void PushSession(ENVDEVMODE* dm, HANDLE session) {
  if (dm) dm->priv.hSavedSession = session;
}

HANDLE PopSession(ENVDEVMODE* dm) {
  if (!dm) return nullptr;
  HANDLE h = dm->priv.hSavedSession;
  dm->priv.hSavedSession = nullptr;
  return h;
}

HGLOBAL PDDGetConfig(HANDLE printer, LPCWSTR device, BYTE* status) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, CFGBINARY_SIZE);
  if (!block) return nullptr;
  DDIReadCfgFile(block, printer, reinterpret_cast<HDC>(const_cast<LPWSTR>(device)), status);
  return block;
}

BOOL DrvSetEnvironment(ENVDEVMODE* dm) {
  if (!dm) return FALSE;
  // A refused store of the devmode fails the call (the dialog keeps its
  // state); the registration runs all the same.
  BOOL stored = FALSE;
  const BOOL registered = ENV_SetPrinterDefaults(dm->priv.hPrinter, dm, &stored);
  return stored && registered;
}

DWORD OEMGetCustDataSize(LPCWSTR device) {
  FTAB* t = FillFunctionTable(nullptr, device);
  if (!t) return 0;
  DWORD r = t->pGetCustDataSize ? t->pGetCustDataSize() : 0;
  FreeFunctionTable(t, FALSE);
  return r;
}

DWORD OEMGetCustDataSizeEx(LPCWSTR device, HANDLE printer) {
  FTAB* t = FillFunctionTable(nullptr, device);
  if (!t) return 0;
  DWORD r = t->pGetCustDataSizeEx ? t->pGetCustDataSizeEx(device, printer) : 0;
  FreeFunctionTable(t, FALSE);
  return r;
}

BOOL OEMInitCustData(ENVDEVMODE* dm) {
  if (!ENV_IsDriverDevmode(dm ? &dm->dm : nullptr)) return FALSE;
  OpenDevConfig(dm);
  FTAB* t = CallTable(dm, nullptr);
  if (!t) return FALSE;
  BOOL r = TRUE;
  if (t->pInitCustDataEx)
    r = t->pInitCustDataEx(dm, hUIAPI);
  else if (t->pInitCustData)
    r = t->pInitCustData(dm);
  ReleaseTable(dm, t);
  return r;
}

BOOL OEMReadCustData(ENVDEVMODE* dm) {
  if (!dm) return FALSE;
  return CustDataCall(dm, &FTAB::pReadCustData, OEM_SESSION_READ_CUSTDATA);
}

BOOL OEMWriteCustData(ENVDEVMODE* dm) {
  if (!dm) return FALSE;
  return CustDataCall(dm, &FTAB::pWriteCustData, OEM_SESSION_WRITE_CUSTDATA);
}

BOOL OEMUpdateCustData(ENVDEVMODE* dm, DWORD value) {
  if (!dm) return FALSE;
  FTAB* t = CallTable(dm, nullptr);
  if (!t) return FALSE;
  BOOL r = FALSE;
  HANDLE prev;
  if (t->pUpdateCustData && BeginUnsaved(t, dm, hUIAPI, OEM_DeviceName(dm), OEM_SESSION_READ_CUSTDATA, &prev)) {
    r = t->pUpdateCustData(dm, value);
    EndUnsaved(t, dm, prev);
  }
  ReleaseTable(dm, t);
  return r;
}

LONG OEMDevCaps(LPCWSTR device, DWORD second, WORD index, void* output, ENVDEVMODE* dm, BOOL* handled) {
  if (!dm || !handled) return -1;
  *handled = FALSE;
  FTAB* t = CallTable(dm, device);
  if (!t) return -1;
  LONG r = t->pDevCaps ? t->pDevCaps(device, second, index, output, dm, handled) : -1;
  ReleaseTable(dm, t);
  return r;
}

BOOL OEMDevInstall(ENVDEVMODE* dm, LPCWSTR device, HANDLE, HMODULE module) {
  if (!dm) return FALSE;
  FTAB* t = CallTable(dm, device);
  if (!t) return FALSE;
  BOOL r = TRUE;
  if (t->pDevInstall) {
    LPCWSTR name = device && *device ? device : OEM_DeviceName(dm);
    HANDLE prev;
    if (!BeginUnsaved(t, dm, module, name, OEM_SESSION_INSTALL, &prev)) {
      r = FALSE;
    } else {
      r = t->pDevInstall(dm, 0, device, 0, 0, 0);
      EndUnsaved(t, dm, prev);
    }
  }
  ReleaseTable(dm, t);
  return r;
}

BOOL OEMGetPropertyPages(ENVDEVMODE* dm, LPCWSTR device, HMODULE module, DWORD reason, void** pages,
                         DWORD* count) {
  if (!dm || !pages || !count) return FALSE;
  *pages = nullptr;
  *count = 0;
  FTAB* t = KeepTable(dm, device);
  if (!t) return FALSE;
  LPCWSTR name = device && *device ? device : OEM_DeviceName(dm);
  HANDLE prev = dm->priv.hSession;
  if (t->pBeginSession) {
    HANDLE h = t->pBeginSession(dm, module, name, 0, reason);
    if (!h) {
      ReleaseTable(dm, t);
      return FALSE;
    }
    dm->priv.hSession = h;
  }
  if (t->pInitUIData) t->pInitUIData(dm);
  BOOL b = t->pGetPropertyPages ? t->pGetPropertyPages(dm, pages, count) : FALSE;
  if (t->pEndSession && (*count == 0 || !b)) {
    t->pEndSession(dm);
    dm->priv.hSession = prev;
    ReleaseTable(dm, t);
    return FALSE;
  }
  // The pages stay open on this table until OEMEndSession.
  if (dm->priv.pFtab == t) {
    ReleaseTable(dm, t);  // the kept reference is already there
  } else {
    dm->priv.pFtab = t;
  }
  return b;
}

BOOL OEMEndSession(ENVDEVMODE* dm) {
  if (!dm) return FALSE;
  LPCWSTR device = OEM_DeviceName(dm);
  FTAB* kept = KeptTable(dm);
  FTAB* t = kept && FTAB_ThisDevice(device, kept) ? kept : FillFunctionTable(dm, device);
  if (t) {
    if (t->pEndSession) t->pEndSession(dm);
    dm->priv.hSession = nullptr;
    if (t != kept) FreeFunctionTable(t, FALSE);
  }
  if (kept) FreeFunctionTable(kept, TRUE);
  dm->priv.pFtab = nullptr;
  return t != nullptr;
}

BOOL OEMAsterixUI(LPCWSTR device) {
  FTAB* t = FillFunctionTable(nullptr, device);
  if (!t) return FALSE;
  BOOL r = t->pGetPropertyPages != nullptr;
  FreeFunctionTable(t, FALSE);
  return r;
}

void OEM_ReleaseSheetTables() {
  ReleaseSheetTables(g_docSheets);
  ReleaseSheetTables(g_devSheets);
}

LONG OEMDocPropSheets(OEMSHEETINFO* info, LPARAM param) {
  return SheetCall(g_docSheets, &FTAB::pDocumentPropertySheets, info, param);
}

LONG OEMDevPropSheets(OEMSHEETINFO* info, LPARAM param) {
  return SheetCall(g_devSheets, &FTAB::pDevicePropertySheets, info, param);
}

BOOL OEMStartDoc(ENVDEVMODE* dm, LPCWSTR jobName) {
  if (!dm) return FALSE;
  FTAB* t = KeepTable(dm, nullptr);
  if (!t) return FALSE;
  // Reused for the same printer, the document holds the extra reference
  // taken here; a new table's only reference is the document's.
  dm->priv.pFtab = t;
  SavedSession s;
  if (!BeginSaved(t, dm, hUIAPI, OEM_DeviceName(dm), OEM_SESSION_DOCUMENT, &s)) {
    ReleaseTable(dm, t);
    return FALSE;
  }
  // The document's saved handle stays at 0x188 until the document ends.
  if (!t->pStartDoc) return TRUE;
  return static_cast<SHORT>(t->pStartDoc(dm, jobName));
}

namespace {

template <class Entry>
BOOL EndDocument(ENVDEVMODE* dm, Entry FTAB::*slot, BOOL missing) {
  FTAB* t = KeptTable(dm);
  if (!t) return FALSE;
  BOOL r = t->*slot ? (t->*slot)(dm) : missing;
  if (t->pEndSession) t->pEndSession(dm);
  if (t->pBeginSession) dm->priv.hSession = PopSession(dm);
  ReleaseTable(dm, t);
  return r;
}

}  // namespace

BOOL OEMEndDoc(ENVDEVMODE* dm) {
  if (!dm) return FALSE;
  return EndDocument(dm, &FTAB::pEndDoc, TRUE);
}

void OEMAbortDoc(ENVDEVMODE* dm) {
  if (dm) EndDocument(dm, &FTAB::pAbortDoc, TRUE);
}

LONG OEMPJLCustJobHeader(ENVDEVMODE* dm) {
  return HeaderCall(dm, &FTAB::pPJLCustJobHeader, &FTAB::pOldPJLCustJobHeader);
}

LONG OEMPDLCustJobHeader(ENVDEVMODE* dm) {
  return HeaderCall(dm, &FTAB::pPDLCustJobHeader, &FTAB::pOldPCLCustJobHeader);
}

LONG OEMPDLCustPageHeader(ENVDEVMODE* dm) {
  return HeaderCall(dm, &FTAB::pPDLCustPageHeader, &FTAB::pOldPCLCustPageHeader);
}

LONG OEMPJLCustJobFooter(ENVDEVMODE* dm) {
  return HeaderCall(dm, &FTAB::pPJLCustJobFooter, &FTAB::pOldPJLCustJobFooter);
}

BOOL OEMGetWmarkParams(ENVDEVMODE* dm, DWORD selection, WCHAR* text, WCHAR* face, DWORD* style, LONG* weight,
                       LONG* size, LONG* angle, LONG* red, LONG* green, LONG* blue, LONG* x, LONG* y,
                       DWORD* flags) {
  if (!dm || selection == 0) return FALSE;
  FTAB* t = CallTable(dm, nullptr);
  if (!t) return FALSE;
  BOOL r = FALSE;
  if (t->pGetWmarkParamsEx) {
    r = t->pGetWmarkParamsEx(dm, selection, text, face, style, weight, size, angle, red, green, blue, x, y, flags);
  } else if (t->pGetWmarkParams) {
    r = t->pGetWmarkParams(dm, selection, text, face, style, size, angle, red, green, blue, x, y, flags);
    if (weight) *weight = -1;
  }
  ReleaseTable(dm, t);
  return r;
}

DWORD OEMGetIPPInfo(ENVDEVMODE* dm, DWORD cookie, DWORD* page, DWORD* source, DWORD* kind, DWORD* count) {
  if (!dm) return 0;
  FTAB* t = CallTable(dm, nullptr);
  if (!t) return 0;
  DWORD r = t->pGetIPPInfo ? t->pGetIPPInfo(dm, cookie, page, source, kind, count) : 0;
  ReleaseTable(dm, t);
  return r;
}

DWORD OEMBidiGetPrinterData(ENVDEVMODE* dm, DWORD value) {
  if (!dm) return 0;
  FTAB* t = CallTable(dm, nullptr);
  if (!t) return 0;
  DWORD r = t->pBidiGetPrinterData ? t->pBidiGetPrinterData(dm, value) : 0;
  ReleaseTable(dm, t);
  return r;
}

BOOL OEMGetConfig(ENVDEVMODE* dm, DWORD value) {
  if (!dm) return FALSE;
  LPCWSTR device = OEM_DeviceName(dm);
  FTAB* t = CallTable(dm, device);
  if (!t) return FALSE;
  HGLOBAL cfg = PDDGetConfig(dm->priv.hPrinter, device, &dm->priv.bCfgStatus);
  dm->priv.hCfg = cfg;
  BOOL r = t->pGetConfig ? t->pGetConfig(dm, value) : (cfg != nullptr);
  ReleaseTable(dm, t);
  return r;
}

BOOL OEMGetConfigEx(void*, void*) { return FALSE; }
BOOL OEMGetDiskFontList(void*, void*, void*, void*) { return FALSE; }
LONG OEMReadFontSubs(void*, void*, void*) { return -1; }
LONG OEMWriteFontSubs(void*, void*, void*, void*) { return -1; }
BOOL OEMSetHPVList(ENVDEVMODE*, DWORD) { return TRUE; }
