// Orriui's module start-up and export table.
#include "plat/loader.h"

namespace {
HMODULE g_module = nullptr;

__attribute__((constructor)) void OrriuiAttach() { g_module = PlatModuleFromAddress(reinterpret_cast<const void*>(&OrriuiAttach)); }
}  // namespace

PLAT_EXPORT_TABLE{
    {nullptr, nullptr},
};
