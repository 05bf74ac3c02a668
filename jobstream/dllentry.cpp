// Orrisvc's library entry.
#include "jobstream/dllentry.h"

#include "config/devinfo.h"
#include "config/fontsubst.h"
#include "config/oembridge.h"
#include "render/common/halftone.h"

CRITICAL_SECTION UmpdSection;
HMODULE ghModule = nullptr;
HMODULE hCustUIDLL = nullptr;
HGLOBAL hFontSubs = nullptr;

namespace {

// The halftoning and colour correction that this library shares with the
// graphics library load the configuration through this library's lookups:
// here the devmode's run-time record field points at the job's record, not
// at a graphics device with a data file path.
BOOL LoadJobCfg(ENVDEVMODE* dm) { return RetrieveDeviceInfo(dm); }

}  // namespace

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
      HT_SetCfgLoader(&LoadJobCfg);
      break;
    case ORRISVC_PROCESS_DETACH:
      HT_SetCfgLoader(nullptr);
      DiscardDeviceInfo(nullptr);
      FreeFontSubTable(nullptr);
      DeleteCriticalSection(&UmpdSection);
      break;
    default:
      break;
  }
  return TRUE;
}
