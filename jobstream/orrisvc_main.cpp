// Orrisvc's module start-up and export table.
#include "config/ddi.h"
#include "config/oembridge.h"
#include "jobstream/dllentry.h"
#include "jobstream/insertpages.h"
#include "jobstream/umpd.h"
#include "plat/loader.h"

namespace {

__attribute__((constructor)) void OrrisvcAttach() {
  // The plug-in reaches this library's settings interface through hUIAPI.
  DllEntryPoint(PlatModuleFromAddress(reinterpret_cast<const void*>(&OrrisvcAttach)), ORRISVC_PROCESS_ATTACH,
                nullptr);
}

__attribute__((destructor)) void OrrisvcDetach() { DllEntryPoint(ghModule, ORRISVC_PROCESS_DETACH, nullptr); }

}  // namespace

PLAT_EXPORT_TABLE{
    OEM_BRIDGE_EXPORTS
    DDI_EXPORTS
    INSERTPAGE_EXPORTS
    {"PDLDeviceWrite", reinterpret_cast<void*>(&PDLDeviceWrite)},
    {nullptr, nullptr},
};
