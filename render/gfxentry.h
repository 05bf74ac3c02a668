// The graphics-engine entry points of Orrigfx: the driver entry, the device
// and surface calls, the document and page calls, the drawing, font and
// escape entries, and the internal steps that several of them share.
#pragma once

#include "plat/base.h"
#include "plat/devmode.h"
#include "plat/engine.h"
#include "render/pdev.h"
#include "vector/fonts.h"

// ---- Library and driver entry ----------------------------------------------------

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr ULONG GADRVFN_COUNT = 28;
constexpr ULONG DRVQUERY_USERMODE = 1;

BOOL DllEntryPoint(HMODULE module, DWORD reason, void* reserved);
BOOL DrvEnableDriver(ULONG engineVersion, ULONG size, DRVENABLEDATA* enableData);
BOOL DrvQueryDriverInfo(DWORD mode, void* buffer, DWORD size, DWORD* needed);
void DrvDisableDriver();
// The function table handed to the engine.
extern const DRVFN gadrvfn[GADRVFN_COUNT];
// The module handle stored at attach.
HMODULE OrrigfxModule();

// ---- Device and surface -------------------------------------------------------------

DHPDEV DrvEnablePDEV(DEVMODEW* devmode, LPWSTR logicalAddress, ULONG patternCount, HSURF* patterns, ULONG capsSize,
                     ULONG* gdiInfo, ULONG devInfoSize, DEVINFO* devInfo, HDEV hdev, LPWSTR deviceName,
                     HANDLE printer);
void DrvCompletePDEV(DHPDEV pdev, HDEV hdev);
BOOL DrvResetPDEV(DHPDEV oldPdev, DHPDEV newPdev);
void DrvDisablePDEV(DHPDEV pdev);
HSURF DrvEnableSurface(DHPDEV pdev);
void DrvDisableSurface(DHPDEV pdev);

BOOL FillPCLDevData(PDEV* pdev, const DEVMODEW* devmodeIn, LPCWSTR modelName, HANDLE printer,
                    LPCWSTR logicalAddress, LPCWSTR dataFile);
void FillDevInfo(PDEV* pdev, ULONG size, DEVINFO* devInfo);
// FALSE when the default palette cannot be made.
BOOL FillDevInfoPalette(PDEV* pdev, ULONG size, DEVINFO* devInfo);
void vFillDevCaps(PDEV* pdev, ULONG size, ULONG* gdiInfo);
void DefaultDevice(PDEV* pdev, BOOL withLayout);
void ClearJobState(PDEV* pdev, BOOL withLayout);
BOOL InitDLFontMem(PDEV* pdev);
void FreeDLFontMem(PDEV* pdev);
void ClearDownloadedFonts(PDEV* pdev);
void FreeDeviceFontMem(PDEV* pdev);
void FreePdevMemory(PDEV* pdev);

// Surface hooks by the devmode's output flags (bits 0 and 1 of +0x171).
FLONG SurfaceHooks(BYTE outputFlags);

// ---- Document and page ------------------------------------------------------------------

BOOL DrvStartDoc(SURFOBJ* surface, LPWSTR documentName, DWORD jobId);
BOOL DrvEndDoc(SURFOBJ* surface, FLONG flags);
BOOL DrvStartPage(SURFOBJ* surface);
BOOL DrvSendPage(SURFOBJ* surface);
BOOL DrvStartBanding(SURFOBJ* surface, POINTL* bandOrigin);
BOOL DrvNextBand(SURFOBJ* surface, POINTL* bandOrigin);

BOOL InitDeviceDither(PDEV* pdev);
void FreeDeviceDither(PDEV* pdev);
void UpdateKMLpDev(PDEV* pdev, SPLJOB* job);
void UpdateUMData(SPLJOB* job, PDEV* pdev);
void UpdateUMData1(SPLJOB* job, PDEV* pdev);
void UpdateKMLpDev1(PDEV* pdev, SPLJOB* job);
void ADS_DetachJobName(PDEV* pdev);
// Ends a document still open when its device goes away: the job stream
// finishes and frees the job.
void EndOpenJob(PDEV* pdev);

// ---- Drawing, fonts and escapes -----------------------------------------------------------

BOOL DrvCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                 POINTL* sourcePoint);
BOOL DrvBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
               POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ULONG rop4);
BOOL DrvStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                   COLORADJUSTMENT* colourAdjust, POINTL* halftoneOrigin, RECTL* targetRect, RECTL* sourceRect,
                   POINTL* maskPoint, ULONG mode);
BOOL DrvStrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                   POINTL* brushOrigin, LINEATTRS* lineAttrs, ULONG mix);
BOOL DrvFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, ULONG mix,
                 FLONG options);
BOOL DrvStrokeAndFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* strokeBrush,
                          LINEATTRS* lineAttrs, BRUSHOBJ* fillBrush, POINTL* brushOrigin, ULONG mix, FLONG options);
BOOL DrvRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate, ULONG hatch);
BOOL DrvTextOut(SURFOBJ* surface, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extraRect, RECTL* opaqueRect,
                BRUSHOBJ* foreground, BRUSHOBJ* background, POINTL* brushOrigin, ULONG mix);

IFIMETRICS* DrvQueryFont(DHPDEV pdev, ULONG_PTR file, ULONG face, ULONG_PTR* id);
void* DrvQueryFontTree(DHPDEV pdev, ULONG_PTR file, ULONG face, ULONG mode, ULONG_PTR* id);
LONG DrvQueryFontData(DHPDEV pdev, FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* glyphData, void* buffer,
                      ULONG size);
BOOL DrvQueryAdvanceWidths(DHPDEV pdev, FONTOBJ* font, ULONG mode, HGLYPH* glyphs, void* widths, ULONG count);
ULONG DrvFontManagement(SURFOBJ* surface, FONTOBJ* font, ULONG mode, ULONG inSize, void* in, ULONG outSize,
                        void* out);
ULONG DrvGetGlyphMode(DHPDEV pdev, FONTOBJ* font);

// Escapes (QUERYESCSUPPORT, 8, is declared with the font queries).
enum : ULONG {
  SETCOPYCOUNT = 17,
  PASSTHROUGH = 19,
};
static_assert(QUERYESCSUPPORT == 8);
constexpr ULONG MAX_COPY_COUNT = 9999;
BOOL isSupported(ULONG escape);
ULONG DrvEscape(SURFOBJ* surface, ULONG escape, ULONG inSize, void* in, ULONG outSize, void* out);
