// Orrigfx's module start-up and export table.
#include "plat/loader.h"

namespace {
HMODULE g_module = nullptr;

__attribute__((constructor)) void OrrigfxAttach() { g_module = PlatModuleFromAddress(reinterpret_cast<const void*>(&OrrigfxAttach)); }
}  // namespace

PLAT_EXPORT_TABLE{
    {nullptr, nullptr},
};
