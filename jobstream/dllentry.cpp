// Orrisvc's library entry.
#include "jobstream/dllentry.h"

#include "config/devinfo.h"
#include "config/fontsubst.h"
#include "config/oembridge.h"

CRITICAL_SECTION UmpdSection;
HMODULE ghModule = nullptr;
HMODULE hCustUIDLL = nullptr;
HGLOBAL hFontSubs = nullptr;

BOOL DllEntryPoint(HMODULE module, DWORD reason, void*) {
  switch (reason) {
    case ORRISVC_PROCESS_ATTACH:
      InitializeCriticalSection(&UmpdSection);
      // Thread notifications are not handled (the platform sends none).
      hCfg = nullptr;
      hCustUIDLL = nullptr;
      hFontSubs = nullptr;
      ghModule = module;
      hUIAPI = module;
      break;
    case ORRISVC_PROCESS_DETACH:
      OEM_ReleaseSheetTables();
      DiscardDeviceInfo(nullptr);
      FreeFontSubTable(nullptr);
      DeleteCriticalSection(&UmpdSection);
      break;
    default:
      break;
  }
  return TRUE;
}
