// Orriui's module start-up and export table.
#include "config/ddi.h"
#include "config/oembridge.h"
#include "plat/loader.h"

namespace {
HMODULE g_module = nullptr;

__attribute__((constructor)) void OrriuiAttach() {
  g_module = PlatModuleFromAddress(reinterpret_cast<const void*>(&OrriuiAttach));
  // The plug-in reaches this library's settings interface through it.
  hUIAPI = g_module;
}
}  // namespace

PLAT_EXPORT_TABLE{
    OEM_BRIDGE_EXPORTS
    DDI_EXPORTS
    {nullptr, nullptr},
};
