// Orrigfx's module start-up and export table: the library entry runs at load
// and unload, and the host finds every graphics entry point by name.
#include "plat/loader.h"
#include "render/gfxentry.h"

namespace {

// The constructor attribute makes the loader run this when the library is mapped, before the host
// can look up an entry. A constructor is given no module handle, so the handle is found from this
// function's own address, which lies inside the module.
__attribute__((constructor)) void OrrigfxAttach() {
  DllEntryPoint(PlatModuleFromAddress(reinterpret_cast<const void*>(&OrrigfxAttach)), DLL_PROCESS_ATTACH, nullptr);
}

// Runs at unload and passes DllEntryPoint the handle that was stored at attach, so it relies on
// OrrigfxAttach having run first.
__attribute__((destructor)) void OrrigfxDetach() { DllEntryPoint(OrrigfxModule(), DLL_PROCESS_DETACH, nullptr); }

}  // namespace

// The name string and the address come from the same token, so the two can't drift apart. The cast
// drops the signature, so whoever looks up an entry must cast it back to the exact type.
#define ORRIGFX_EXPORT(name) {#name, reinterpret_cast<void*>(&name)}

// The null pair closes the list, so new entries go above it.
PLAT_EXPORT_TABLE{
    ORRIGFX_EXPORT(DllEntryPoint),
    ORRIGFX_EXPORT(DrvEnableDriver),
    ORRIGFX_EXPORT(DrvQueryDriverInfo),
    ORRIGFX_EXPORT(DrvDisableDriver),
    ORRIGFX_EXPORT(DrvEnablePDEV),
    ORRIGFX_EXPORT(DrvCompletePDEV),
    ORRIGFX_EXPORT(DrvResetPDEV),
    ORRIGFX_EXPORT(DrvDisablePDEV),
    ORRIGFX_EXPORT(DrvEnableSurface),
    ORRIGFX_EXPORT(DrvDisableSurface),
    ORRIGFX_EXPORT(DrvStartDoc),
    ORRIGFX_EXPORT(DrvEndDoc),
    ORRIGFX_EXPORT(DrvStartPage),
    ORRIGFX_EXPORT(DrvSendPage),
    ORRIGFX_EXPORT(DrvStartBanding),
    ORRIGFX_EXPORT(DrvNextBand),
    ORRIGFX_EXPORT(DrvBitBlt),
    ORRIGFX_EXPORT(DrvStretchBlt),
    ORRIGFX_EXPORT(DrvCopyBits),
    ORRIGFX_EXPORT(DrvTextOut),
    ORRIGFX_EXPORT(DrvStrokePath),
    ORRIGFX_EXPORT(DrvFillPath),
    ORRIGFX_EXPORT(DrvStrokeAndFillPath),
    ORRIGFX_EXPORT(DrvRealizeBrush),
    ORRIGFX_EXPORT(DrvQueryFont),
    ORRIGFX_EXPORT(DrvQueryFontTree),
    ORRIGFX_EXPORT(DrvQueryFontData),
    ORRIGFX_EXPORT(DrvQueryAdvanceWidths),
    ORRIGFX_EXPORT(DrvFontManagement),
    ORRIGFX_EXPORT(DrvGetGlyphMode),
    ORRIGFX_EXPORT(DrvEscape),
    {nullptr, nullptr},
};
