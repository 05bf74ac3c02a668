// The older plug-in hooks that deliver their header and footer commands by
// filling a buffer again and again. Their bytes reach the job through the
// output routine "PDLDeviceWrite" of the library that the configuration's
// plug-in name designates (Orrisvc itself by default), bound around each run.
#include <climits>

#include "config/devinfo.h"
#include "config/drvmem.h"
#include "config/oembridge.h"

BYTE CustCmdBuf[CUSTCMDBUF_SIZE];

namespace {

// The output binding of one hook run.
struct DEVWRITEBINDING {
  HMODULE hModule;
  PFN_PDLDeviceWrite pWrite;
};
static_assert(sizeof(DEVWRITEBINDING) == 8);

DEVWRITEBINDING* g_devWrite = nullptr;

}  // namespace

PFN_PDLDeviceWrite LoadDevWrite(ENVDEVMODE* dm) {
  if (g_devWrite && g_devWrite->pWrite) return g_devWrite->pWrite;
  if (!g_devWrite && dm) {
    WCHAR name[PLUGIN_NAME_CHARS + 1] = {};
    if (GetPlugInName(dm, name) > 0) {
      g_devWrite = static_cast<DEVWRITEBINDING*>(DrvAlloc(sizeof(DEVWRITEBINDING)));
      if (g_devWrite) {
        WCHAR dataFile[MAX_PATH + 1] = {};
        if (!OEM_GetDataFile(OEM_DeviceName(dm), dataFile)) dataFile[0] = 0;
        g_devWrite->hModule = OEM_LoadDriverLibrary(name, dataFile);
        if (g_devWrite->hModule) {
          g_devWrite->pWrite = reinterpret_cast<PFN_PDLDeviceWrite>(
              reinterpret_cast<void*>(GetProcAddress(g_devWrite->hModule, "PDLDeviceWrite")));
          if (g_devWrite->pWrite) return g_devWrite->pWrite;
        }
      }
    }
  }
  FreeDevWrite(dm);
  return nullptr;
}

void FreeDevWrite(ENVDEVMODE*) {
  if (!g_devWrite) return;
  if (g_devWrite->hModule) FreeLibrary(g_devWrite->hModule);
  DrvFree(g_devWrite);
  g_devWrite = nullptr;
}

LONG DeviceWrite(ENVDEVMODE* dm, const BYTE* bytes, LONG length) {
  if (!bytes || length <= 0 || !dm) return 0;
  PFN_PDLDeviceWrite write = LoadDevWrite(dm);
  if (!write) return 0;
  return write(dm, bytes, length);
}

LONG OldHookWrite(ENVDEVMODE* dm, PFN_OEM_LegacyHook hook) {
  if (!dm || !hook) return 0;
  LONGLONG total = 0;
  // A hook ends its run by answering 0; one that never does is stopped.
  for (DWORD calls = 0; calls < OLDHOOK_MAX_CALLS; ++calls) {
    LONG n = hook(dm, CustCmdBuf, CUSTCMDBUF_SIZE, dm->priv.dwHookArg, dm->priv.pCustData);
    if (n == 0) break;
    if (n < 0) continue;
    DeviceWrite(dm, CustCmdBuf, n > LONG(CUSTCMDBUF_SIZE) ? LONG(CUSTCMDBUF_SIZE) : n);
    total += n;
  }
  FreeDevWrite(dm);
  return total > LONG_MAX ? LONG_MAX : static_cast<LONG>(total);
}
