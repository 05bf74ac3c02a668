// Orriui's module start-up, library entry and export table.
#include "config/ddi.h"
#include "config/devinfo.h"
#include "config/fontsubst.h"
#include "config/oembridge.h"
#include "plat/loader.h"
#include "ui/orriui.h"

// Sets the module handle this library works with, prepares and releases its process-wide state,
// and lists the entries that callers look up by name. The handle is first found from a code
// address when the image loads, and DllInitialize replaces it when it is given one. Both paths set
// _hMod and hUIAPI to the same module.
HMODULE _hMod = nullptr;

namespace {

enum : DWORD {
  DLL_PROCESS_DETACH = 0,
  DLL_PROCESS_ATTACH = 1,
};

__attribute__((constructor)) void OrriuiAttach() {
  _hMod = PlatModuleFromAddress(reinterpret_cast<const void*>(&OrriuiAttach));
  // The plug-in reaches this library's settings interface through it.
  hUIAPI = _hMod;
}

}  // namespace

extern "C" BOOL DllInitialize(HMODULE module, DWORD reason, void*) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      InitializeCriticalSection(&_hSem);
      DiscardDeviceInfo(nullptr);
      // A null module keeps the handle already found at load time.
      if (module) {
        _hMod = module;
        hUIAPI = module;
      }
      break;
    case DLL_PROCESS_DETACH:
      DiscardDeviceInfo(nullptr);
      OEM_ReleaseSheetTables();
      FreeFontSubTable(nullptr);
      // The lock goes last, after the three releases, so it is still valid while they run.
      DeleteCriticalSection(&_hSem);
      break;
    default:
      break;
  }
  return TRUE;
}

PLAT_EXPORT_TABLE{
    {"DllInitialize", reinterpret_cast<void*>(&DllInitialize)},
    {"DrvDocumentPropertySheets", reinterpret_cast<void*>(&DrvDocumentPropertySheets)},
    {"DrvDevicePropertySheets", reinterpret_cast<void*>(&DrvDevicePropertySheets)},
    {"DrvDeviceCapabilities", reinterpret_cast<void*>(&DrvDeviceCapabilities)},
    {"DrvConvertDevMode", reinterpret_cast<void*>(&DrvConvertDevMode)},
    {"DrvPrinterEvent", reinterpret_cast<void*>(&DrvPrinterEvent)},
    {"DrvUpgradePrinter", reinterpret_cast<void*>(&DrvUpgradePrinter)},
    {"DevQueryPrintEx", reinterpret_cast<void*>(&DevQueryPrintEx)},
    OEM_BRIDGE_EXPORTS
    DDI_EXPORTS
    {nullptr, nullptr},
};
