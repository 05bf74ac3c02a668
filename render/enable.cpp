// The graphics-engine entry of Orrigfx: library attach, the driver entry and
// its function table, the device record's life from DrvEnablePDEV to
// DrvDisablePDEV, the device surface and the capability records.
#include <cstring>
#include <initializer_list>

#include "config/devinfo.h"
#include "config/drvlib.h"
#include "config/drvmem.h"
#include "config/envdevmode.h"
#include "jobstream/spljob.h"
#include "plat/memory.h"
#include "plat/spooler.h"
#include "render/common/dmvalid.h"
#include "render/common/layout.h"
#include "render/common/prndata.h"
#include "render/common/rcfg.h"
#include "render/common/xfer.h"
#include "render/fontmem.h"
#include "render/gfxentry.h"
#include "render/outfunc.h"
#include "render/rasterout.h"
#include "vector/fonts.h"

namespace {

// Set once at process attach and read by OrrigfxModule and DrvEnablePDEV, so it must be filled
// before the first device is enabled.
HMODULE g_module = nullptr;

constexpr ULONG kGdiInfoSize = sizeof(GDIINFO);
constexpr ULONG kDevInfoSize = sizeof(DEVINFO);
// Paper-format lengths are counted in this unit and go with it to the conversion helpers: a
// printable width of 7200 is 10 inches, which is 6000 pixels at 600 dpi.
constexpr LONG kUnitsPerInch = 720;
constexpr ULONG kGraphicsCaps = 0x8000A51F;
constexpr ULONG kTextCaps = 0x19F7;
constexpr ULONG kDitherFormat24 = 5;
constexpr ULONG kHTOutputFormat24 = 6;

// The copy includes the terminator and belongs to the caller, who releases it with DrvFree. "AB"
// gives n = 2, so three characters are copied. Null comes back both for a null input and for a
// failed allocation, so a caller that must tell them apart tests the source first, as DrvResetPDEV
// does.
WCHAR* CopyString(LPCWSTR s) {
  if (!s) return nullptr;
  size_t n = 0;
  while (s[n]) ++n;
  auto* copy = static_cast<WCHAR*>(DrvAlloc((n + 1) * sizeof(WCHAR)));
  if (copy) std::memcpy(copy, s, (n + 1) * sizeof(WCHAR));
  return copy;
}

// Compares case-sensitively. A null string equals only another null, not an empty one. The final
// comparison also catches unequal lengths: for "ab" and "abc" the loop stops with a at its
// terminator and b at 'c', so the result is false.
bool SameString(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return a == b;
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// Copies at most LF_FACESIZE - 1 characters and writes no terminator, so the face name must be
// zeroed beforehand. FillDevInfoPalette ensures this by starting from an empty LOGFONTW.
void SetFace(LOGFONTW* lf, const char* face) {
  for (ULONG i = 0; i + 1 < LF_FACESIZE && face[i]; ++i) lf->lfFaceName[i] = static_cast<WCHAR>(face[i]);
}

// Lets a guard set the last error and return FALSE in one statement.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

HMODULE OrrigfxModule() { return g_module; }

// ---- Library and driver entry ------------------------------------------------------

BOOL DllEntryPoint(HMODULE module, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) g_module = module;
  if (reason == DLL_PROCESS_DETACH) DiscardDeviceInfo(nullptr);
  return TRUE;
}

// Builds the index constant and the function pointer from one name, so an entry cannot pair an
// index with another function.
#define GADRVFN_ENTRY(name) {INDEX_##name, reinterpret_cast<PFN>(&name)}
// GADRVFN_COUNT must equal the number of entries listed. A larger count would leave zeroed records
// at the end, which still reach the engine because DrvEnableDriver reports the same count.
const DRVFN gadrvfn[GADRVFN_COUNT] = {
    GADRVFN_ENTRY(DrvEnablePDEV),       GADRVFN_ENTRY(DrvResetPDEV),        GADRVFN_ENTRY(DrvCompletePDEV),
    GADRVFN_ENTRY(DrvDisablePDEV),      GADRVFN_ENTRY(DrvEnableSurface),    GADRVFN_ENTRY(DrvDisableSurface),
    GADRVFN_ENTRY(DrvDisableDriver),    GADRVFN_ENTRY(DrvStartDoc),         GADRVFN_ENTRY(DrvEndDoc),
    GADRVFN_ENTRY(DrvStartPage),        GADRVFN_ENTRY(DrvSendPage),         GADRVFN_ENTRY(DrvStartBanding),
    GADRVFN_ENTRY(DrvNextBand),         GADRVFN_ENTRY(DrvBitBlt),           GADRVFN_ENTRY(DrvStretchBlt),
    GADRVFN_ENTRY(DrvCopyBits),         GADRVFN_ENTRY(DrvTextOut),          GADRVFN_ENTRY(DrvQueryAdvanceWidths),
    GADRVFN_ENTRY(DrvGetGlyphMode),     GADRVFN_ENTRY(DrvQueryFont),        GADRVFN_ENTRY(DrvQueryFontTree),
    GADRVFN_ENTRY(DrvQueryFontData),    GADRVFN_ENTRY(DrvFontManagement),   GADRVFN_ENTRY(DrvStrokePath),
    GADRVFN_ENTRY(DrvFillPath),         GADRVFN_ENTRY(DrvStrokeAndFillPath), GADRVFN_ENTRY(DrvRealizeBrush),
    GADRVFN_ENTRY(DrvEscape),
};
#undef GADRVFN_ENTRY

BOOL DrvEnableDriver(ULONG engineVersion, ULONG size, DRVENABLEDATA* enableData) {
  // The full structure is required because all its fields are written below.
  if (engineVersion < DDI_DRIVER_VERSION_NT4 || size < sizeof(DRVENABLEDATA) || !enableData)
    return Fail(ERROR_BAD_DRIVER_LEVEL);
  enableData->iDriverVersion = DDI_DRIVER_VERSION_NT4;
  enableData->c = GADRVFN_COUNT;
  // The engine receives the address of the static table, not a copy, so the table must outlive
  // this call. The cast is needed because the field is not declared const.
  enableData->pdrvfn = const_cast<DRVFN*>(gadrvfn);
  // A configuration still held from an earlier enable is freed, not
  // forgotten: no devmode may use it any more.
  DiscardDeviceInfo(nullptr);
  // The glyph set is shared by all devices and is released in DrvDisableDriver. If building it
  // fails, enabling the driver fails too.
  return ComputePCLGlyphSet();
}

BOOL DrvQueryDriverInfo(DWORD mode, void* buffer, DWORD size, DWORD* needed) {
  if (mode != DRVQUERY_USERMODE) return Fail(ERROR_INVALID_PARAMETER);
  // The size is reported before the buffer is checked, so a caller may first ask with a null
  // buffer: it gets the size of a DWORD in needed and ERROR_INSUFFICIENT_BUFFER, then calls again.
  if (needed) *needed = sizeof(DWORD);
  if (!buffer || size < sizeof(DWORD)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  const DWORD yes = TRUE;
  // Copying bytes avoids any demand on the alignment of the caller's buffer.
  std::memcpy(buffer, &yes, sizeof yes);
  return TRUE;
}

void DrvDisableDriver() { FreePCLGlyphSet(); }

// ---- Device state ------------------------------------------------------------------

void ClearJobState(PDEV* pdev, BOOL withLayout) {
  pdev->bOutputMode = OUTPUTMODE_PCL;
  pdev->dwStateBits = 0;
  // A plain RGB colour has a zero top byte, so this value cannot be mistaken for a real pen
  // colour; dwForeColor uses the same marker.
  for (DWORD& c : pdev->adwPenColor) c = 0xFFFFFFFF;
  pdev->dwForeColor = 0xFFFFFFFF;
  pdev->lPenWidth = -1;
  pdev->sPen = -1;
  pdev->lPenStyle = -1;
  pdev->bLogicalOp = 255;
  pdev->bSrcTransparency = 255;
  pdev->bPatTransparency = 255;
  pdev->bCompMode = 255;
  pdev->bLineCap = 1;
  pdev->bLineJoin = 2;
  pdev->bMiterLimit = 10;
  pdev->bColorClass = 255;
  pdev->bJob7920 = 0;
  pdev->sLastPatternId = 0;
  pdev->sNextPatternId = 1000;
  pdev->lReselect = 0;
  pdev->dwFontId = 0;
  pdev->dwResidentFontKey = 0;
  pdev->dwNextSoftFontId = 50;
  pdev->dwPCLSymbolSet = 0;
  pdev->dwHPGLSymbolSet = 0;
  pdev->sJob282 = -1;
  // Only the low six bits of bNup are passed on: 0x44 gives 4. The layout comes from the devmode,
  // so pDevmode must be set before a call that wants the layout rebuilt.
  if (withLayout && pdev->pDevmode) InitLayout(&pdev->layout, pdev->pDevmode->priv.bNup & 0x3F);
}

// Extends ClearJobState by emptying the raster cache and releasing the scan and stretch buffers.
// The buffer pointers must be null or valid on entry, also for a new record.
void DefaultDevice(PDEV* pdev, BOOL withLayout) {
  ClearJobState(pdev, withLayout);
  std::memset(pdev->adwRasterCache, 0, sizeof pdev->adwRasterCache);
  FreeScanBuffers(pdev);
  if (pdev->pStretchInfo) {
    DrvFree(pdev->pStretchInfo);
    // Cleared so that FreePdevMemory does not free the same block again.
    pdev->pStretchInfo = nullptr;
  }
}

BOOL InitDLFontMem(PDEV* pdev) {
  pdev->cSoftFontCapacity = SOFTFONT_INITIAL_CAPACITY;
  pdev->cSoftFonts = 0;
  pdev->pSoftFonts = DrvAlloc(sizeof(SOFTFONTENTRY) * SOFTFONT_INITIAL_CAPACITY);
  // Capacity drops to zero with the failed allocation, so it never promises room that does not
  // exist.
  if (!pdev->pSoftFonts) pdev->cSoftFontCapacity = 0;
  return pdev->pSoftFonts != nullptr;
}

void FreeDLFontMem(PDEV* pdev) {
  if (pdev->pSoftFonts) DrvFree(pdev->pSoftFonts);
  pdev->pSoftFonts = nullptr;
  pdev->cSoftFonts = 0;
  pdev->cSoftFontCapacity = 0;
}

// Releases the four arrays of the glyph map, not the soft-font table, which FreeDLFontMem handles.
// Zeroing the whole map afterwards removes the freed pointers, so a second call finds nothing to
// free.
void ClearDownloadedFonts(PDEV* pdev) {
  TTGLYPHMAP& map = pdev->glyphMap;
  for (WORD* p : {map.pStartCodes, map.pEndCodes, map.pIdDeltas, map.pIdRangeOffsets})
    if (p) DrvFree(p);
  std::memset(&map, 0, sizeof map);
}

void FreeDeviceFontMem(PDEV* pdev) {
  if (pdev->ppFonts) {
    // The table has no length of its own. Both counts must therefore still hold the values used
    // when DrvEnablePDEV allocated it, or entries would be missed or read past the end.
    const DWORD n = pdev->cResidentFonts + pdev->cFurtherFonts;
    for (DWORD i = 0; i < n; ++i) PCLFreeNtm(pdev->ppFonts[i]);
    DrvFree(pdev->ppFonts);
  }
  pdev->ppFonts = nullptr;
}

// The handle is stored inside the devmode, so this must run before the devmode is freed. It is a
// global memory handle and needs GlobalFree rather than DrvFree.
void ADS_DetachJobName(PDEV* pdev) {
  ENVDEVMODE* dm = pdev->pDevmode;
  if (!dm || !dm->priv.hJobName) return;
  GlobalFree(dm->priv.hJobName);
  dm->priv.hJobName = nullptr;
}

// Last step of a device's life, used by DrvDisablePDEV and by a failed DrvEnablePDEV. It does not
// touch the engine tables or the default palette; both callers release those first, while the
// record is still there to find them.
void FreePdevMemory(PDEV* pdev) {
  if (!pdev) return;
  if (pdev->pDevmode) {
    // What hangs off the devmode goes before the devmode itself, since its fields are the only way
    // to reach it.
    gfx::ENV_FreeLongPrinterName(pdev->pDevmode);
    ADS_DetachJobName(pdev);
    DrvFree(pdev->pDevmode);
    pdev->pDevmode = nullptr;
  }
  // The list holds the addresses of the fields, so the loop can clear the fields themselves and
  // not just copies of the pointers.
  for (WCHAR** s : {&pdev->pwszDocName, &pdev->pwszDataFile}) {
    if (*s) DrvFree(*s);
    *s = nullptr;
  }
  if (pdev->pCmdBuf) DrvFree(pdev->pCmdBuf);
  pdev->pCmdBuf = nullptr;
  FreeDeviceFontMem(pdev);
  // The handle is only forgotten, not released: it is a copy of g_module, and the record holds no
  // load reference of its own.
  pdev->hModule = nullptr;
  FreeDLFontMem(pdev);
  ClearDownloadedFonts(pdev);
  FreeScanBuffers(pdev);
  if (pdev->pStretchInfo) DrvFree(pdev->pStretchInfo);
  pdev->pStretchInfo = nullptr;
  if (pdev->lineStyle.pstyle) DrvFree(pdev->lineStyle.pstyle);
  pdev->lineStyle.pstyle = nullptr;
  // What a document still held: the job stream's job and the per-document
  // tables (the job is ended first, see EndOpenJob).
  FreeDeviceDither(pdev);
  DIBFUNC_FreeTable(pdev);
  FreeXfers(&pdev->apXfer[0], &pdev->apXfer[1], &pdev->apXfer[2]);
  // The signatures set by FillPCLDevData are wiped before the block goes back, so a freed record
  // no longer carries the mark of a live one.
  pdev->dwSignature = pdev->dwSignature2 = 0;
  DrvFree(pdev);
}

// ---- Device enable --------------------------------------------------------------------

BOOL FillPCLDevData(PDEV* pdev, const DEVMODEW* devmodeIn, LPCWSTR modelName, HANDLE printer, LPCWSTR,
                    LPCWSTR dataFile) {
  // A devmode from the caller is merged with the printer's private settings; without one the
  // printer's defaults are used. Either way the result is a block that the device record owns from
  // here on.
  ENVDEVMODE* dm = devmodeIn ? gfx::ENV_CreateInputDMExt(devmodeIn, printer, modelName, gfx::ENV_MERGE_PRIVATE, dataFile)
                             : gfx::ENV_GetPrinterDefaults(printer, dataFile, modelName);
  if (!dm) return FALSE;
  // A configuration handle other than the current one is dropped before LoadCfgInfo runs, so the
  // devmode does not go on using it.
  if (dm->priv.hCfg != hCfg) dm->priv.hCfg = nullptr;
  // The job is declared at the vertical resolution in both directions (the
  // job stream's headers, PJL and the PCL units and raster resolution): the
  // device the engine draws on has the same square grid, so that every
  // object of a page lands on it.
  if (dm->dm.dmYResolution > 0) dm->dm.dmPrintQuality = dm->dm.dmYResolution;
  // This points into the devmode's own block, at a fixed offset. It must be set again for every
  // new devmode block and never freed separately.
  dm->priv.pCustData = reinterpret_cast<BYTE*>(dm) + ENV_CustDataOffset();
  dm->priv.pDevRecord = pdev;
  pdev->pDevmode = dm;
  // Clearing pDevmode matters because DrvEnablePDEV answers a failure here with FreePdevMemory,
  // which would otherwise free the devmode twice. The command buffer and soft-font table are left
  // for that same call to release.
  auto releaseDevmode = [&]() {
    gfx::ENV_FreeLongPrinterName(dm);
    DrvFree(dm);
    pdev->pDevmode = nullptr;
    return FALSE;
  };
  if (!gfx::LoadCfgInfo(dm, dataFile)) return releaseDevmode();
  pdev->dwSignature = PDEV_SIGNATURE;
  pdev->dwSignature2 = PDEV_SIGNATURE;
  pdev->dwDocFlags = 0;
  pdev->cPages = 0;
  pdev->dwSheetCounter = 0;
  // Comes after pDevmode is set, because the layout is initialised from the devmode's bNup.
  DefaultDevice(pdev, TRUE);
  pdev->pCmdBuf = static_cast<BYTE*>(DrvAlloc(PDL_CMDBUF_SIZE));
  if (!pdev->pCmdBuf) return releaseDevmode();
  if (!GetPaperFormat(dm, &pdev->paperFormat, dm->priv.wPaper, dm->dm.dmPaperSize, dm->dm.dmOrientation))
    return releaseDevmode();
  if (!InitDLFontMem(pdev)) return releaseDevmode();
  ClearDownloadedFonts(pdev);
  return TRUE;
}

// Builds the record locally and copies at most size bytes, so a caller with a shorter structure
// gets just the leading fields. It needs the devmode and paper format that FillPCLDevData
// prepares.
void vFillDevCaps(PDEV* pdev, ULONG size, ULONG* out) {
  GDIINFO gi = {};
  const ENVDEVMODE* dm = pdev->pDevmode;
  const LONG xres = dm->dm.dmPrintQuality;
  const LONG yres = dm->dm.dmYResolution;
  const PAPERFORMAT& pf = pdev->paperFormat;
  const bool colour = dm->priv.wEmulation & EMU_COLOR;
  gi.ulVersion = GDI_DRIVER_VERSION;
  gi.ulTechnology = 2;
  gi.ulHorzSize = PCLRealToMicron(pf.cxPrintable, kUnitsPerInch);
  gi.ulVertSize = PCLRealToMicron(pf.cyPrintable, kUnitsPerInch);
  // DrvEnableSurface sizes the surface with the same conversion; change both together, or the
  // engine draws on a surface that differs from the reported one.
  gi.ulHorzRes = PCLRealToPixel(pf.cxPrintable, xres, kUnitsPerInch);
  gi.ulVertRes = PCLRealToPixel(pf.cyPrintable, yres, kUnitsPerInch);
  gi.cBitsPixel = colour ? 24 : 1;
  gi.cPlanes = 1;
  gi.ulNumColors = 8;
  gi.ulLogPixelsX = xres;
  gi.ulLogPixelsY = yres;
  // The same output flag selects a smaller hook set in SurfaceHooks, so text capabilities and
  // hooks change together.
  gi.flTextCaps = (dm->priv.bOutputFlags & 0x2) ? 0 : kTextCaps;
  gi.ulAspectX = xres;
  gi.ulAspectY = yres;
  // The diagonal of a square pixel is about 1.414 times its side: 600 gives 848. This holds
  // because FillPCLDevData makes both resolutions equal when a vertical one is given.
  gi.ulAspectXY = static_cast<ULONG>(xres) * 1414u / 1000u;
  gi.xStyleStep = 1;
  gi.yStyleStep = 1;
  // Integer division: 600 dpi gives 24.
  gi.denStyleStep = xres / 25;
  gi.ptlPhysOffset = {PCLRealToPixel(pf.xPrintOffset, xres, kUnitsPerInch),
                      PCLRealToPixel(pf.yPrintOffset, yres, kUnitsPerInch)};
  gi.szlPhysSize = {PCLRealToPixel(pf.cxPaper, xres, kUnitsPerInch), PCLRealToPixel(pf.cyPaper, yres, kUnitsPerInch)};
  COLORINFO& ci = gi.ciDevice;
  ci.Red = {6380, 3350, 0};
  ci.Green = {2345, 6075, 0};
  ci.Blue = {1410, 932, 0};
  ci.Cyan = {2000, 2450, 0};
  ci.Magenta = {5210, 2100, 0};
  ci.Yellow = {4750, 5100, 0};
  ci.AlignmentWhite = {3127, 3290, 0};
  ci.RedGamma = ci.GreenGamma = ci.BlueGamma = 12500;
  ci.MagentaInCyanDye = 585;
  ci.YellowInCyanDye = 120;
  ci.MagentaInYellowDye = 10000;
  // Colour devices get a pattern size chosen from the resolution, while monochrome ones take the
  // value straight from the devmode.
  gi.ulHTPatternSize = colour ? PickDefaultHTPatSize(xres, yres, FALSE) : static_cast<ULONG>(dm->priv.lHalftone);
  gi.ulHTOutputFormat = kHTOutputFormat24;
  gi.ulPanningHorzRes = gi.ulHorzRes;
  gi.ulPanningVertRes = gi.ulVertRes;
  // The smaller of the two sizes is used, so neither the caller's buffer nor the local record is
  // overrun.
  if (out) std::memcpy(out, &gi, size < kGdiInfoSize ? size : kGdiInfoSize);
}

BOOL FillDevInfoPalette(PDEV* pdev, ULONG size, DEVINFO* out) {
  DEVINFO di = {};
  const ENVDEVMODE* dm = pdev->pDevmode;
  di.flGraphicsCaps = kGraphicsCaps;
  LOGFONTW lf = {};
  // Turns a size in points into pixels at 72 points per inch: 12 at 600 dpi gives -100. The
  // negative sign asks the font mapper for character height rather than cell height.
  lf.lfHeight = -(static_cast<LONG>(dm->dm.dmYResolution) * dm->priv.bDefaultPitch) / 72;
  lf.lfWeight = 400;
  di.lfDefaultFont = lf;
  di.lfDefaultFont.lfPitchAndFamily = 0x31;
  SetFace(&di.lfDefaultFont, "Courier");
  di.lfAnsiVarFont = lf;
  di.lfAnsiVarFont.lfPitchAndFamily = 0x12;
  SetFace(&di.lfAnsiVarFont, "CG Times");
  di.lfAnsiFixFont = lf;
  di.lfAnsiFixFont.lfPitchAndFamily = 0x31;
  SetFace(&di.lfAnsiFixFont, "Courier");
  // Both font counts must already be set, which is why DrvEnablePDEV fills them before calling
  // this.
  di.cFonts = pdev->cResidentFonts + pdev->cFurtherFonts;
  di.iDitherFormat = kDitherFormat24;
  // A repeated call replaces the palette, so the earlier one is deleted first instead of being
  // leaked.
  if (pdev->hpalDefault) EngDeletePalette(pdev->hpalDefault);
  pdev->hpalDefault = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  di.hpalDefault = pdev->hpalDefault;
  if (out) std::memcpy(out, &di, size < kDevInfoSize ? size : kDevInfoSize);
  // Only the palette can fail here. The record has already been copied out by then, so on FALSE
  // the caller must not use it.
  return pdev->hpalDefault != nullptr;
}

// For callers that do not need to know whether the palette was created.
void FillDevInfo(PDEV* pdev, ULONG size, DEVINFO* out) { FillDevInfoPalette(pdev, size, out); }

// Builds the device in dependent steps: driver information, devmode and paper format,
// capabilities, palette, fonts, then engines. The record returned is the handle the engine passes
// to the other entry points. Failures after the record is allocated go through the fail lambda,
// which undoes whatever was reached.
DHPDEV DrvEnablePDEV(DEVMODEW* devmode, LPWSTR logicalAddress, ULONG patternCount, HSURF* patterns, ULONG capsSize,
                     ULONG* gdiInfo, ULONG devInfoSize, DEVINFO* devInfo, HDEV, LPWSTR deviceName, HANDLE printer) {
  // Every failure below leaves a reason: the one a failed call set, or else
  // that the devmode or the printer's configuration does not serve.
  SetLastError(ERROR_SUCCESS);
  DrvResetAllocFailed();
  // No field is cleared here, yet fail and FreePdevMemory test pointers that may not have been
  // set; the code relies on DrvAlloc returning zeroed memory.
  auto* pdev = static_cast<PDEV*>(DrvAlloc(sizeof(PDEV)));
  if (!pdev) {
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  pdev->hPrinter = printer;
  pdev->hModule = g_module;
  auto* info = static_cast<DRIVER_INFO_2W*>(DRVLIB_GetPrinterDriver(printer, 2));
  auto fail = [&]() -> DHPDEV {
    // The error is read before the clean-up and set again after it, since the release calls may
    // overwrite it.
    const DWORD reason = GetLastError() != ERROR_SUCCESS ? GetLastError() : DWORD(ERROR_INVALID_PARAMETER);
    if (info) DrvFree(info);
    if (pdev->pEngines) DRVENG_Disable(pdev);
    if (pdev->hpalDefault) EngDeletePalette(pdev->hpalDefault);
    FreePdevMemory(pdev);
    SetLastError(reason);
    return nullptr;
  };
  // Without the driver information there is no data file to load from.
  if (!info || !info->pDataFile) return fail();
  // The driver's own name is preferred when present and different from the device name: with
  // driver "Model A" and device "Printer 1", the settings are looked up under "Model A".
  LPCWSTR name = deviceName;
  if (info->pName && info->pName[0] && !SameString(info->pName, deviceName)) name = info->pName;
  // The path is needed for the device's whole life, but the driver information is freed a few
  // lines below, so the record keeps its own copy.
  pdev->pwszDataFile = CopyString(info->pDataFile);
  if (!pdev->pwszDataFile) return fail();
  if (!FillPCLDevData(pdev, devmode, name, printer, logicalAddress, pdev->pwszDataFile)) return fail();
  // Not earlier, because name may point into this block. Setting info to null afterwards keeps a
  // later fail from freeing it again.
  DrvFree(info);
  info = nullptr;
  ENVDEVMODE* dm = pdev->pDevmode;
  dm->priv.bRunFlag = 0;
  vFillDevCaps(pdev, capsSize, gdiInfo);
  const bool noFonts = dm->priv.bFontMapping == 1 || (dm->priv.wEmulation & EMU_ADS);
  pdev->cResidentFonts = noFonts ? 0 : kResidentFontCount;
  pdev->cFurtherFonts = 0;
  if (!FillDevInfoPalette(pdev, devInfoSize, devInfo)) return fail();
  const DWORD fonts = pdev->cResidentFonts + pdev->cFurtherFonts;
  if (fonts) {
    pdev->ppFonts = static_cast<NTM**>(DrvAlloc(sizeof(NTM*) * fonts));
    if (!pdev->ppFonts) return fail();
    // Font ids start at 1 and table slots at 0, so id 1 goes to slot 0.
    for (DWORD id = 1; id <= fonts; ++id) {
      pdev->ppFonts[id - 1] = GetFont(reinterpret_cast<BYTE*>(pdev), id);
      if (!pdev->ppFonts[id - 1]) return fail();
    }
  }
  // The driver supplies no standard pattern surfaces; the zeroed handles tell the engine so.
  if (patterns) std::memset(patterns, 0, sizeof(HSURF) * patternCount);
  pdev->cPatterns = patternCount;
  // Engines come last because their enable hooks read the finished record; OUTFUNC_DevEnable, for
  // one, needs the devmode.
  if (!DRVENG_Enable(pdev)) return fail();
  return pdev;
}

void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  PDEV* pdev = static_cast<PDEV*>(dhpdev);
  if (!bValidatePDEV(pdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  // DrvEnableSurface passes this handle to EngAssociateSurface, so this call must come before it.
  pdev->hdev = hdev;
}

// Moves an open document from the old device to the new one, so that a change of settings between
// pages continues the same job. Without an open document only the engines' reset hooks run.
BOOL DrvResetPDEV(DHPDEV oldDhpdev, DHPDEV newDhpdev) {
  PDEV* old = static_cast<PDEV*>(oldDhpdev);
  PDEV* pdev = static_cast<PDEV*>(newDhpdev);
  // One record given as both is refused: the hand-over would free its tables and then clear the
  // pointers it had just taken.
  if (!bValidatePDEV(old) || !bValidatePDEV(pdev) || old == pdev) return Fail(ERROR_INVALID_PARAMETER);
  if (old->dwDocFlags & PDEVDOC_OPEN) {
    WCHAR* name = nullptr;
    if (old->pwszDocName) {
      // The copy is made before anything moves, so running out of memory leaves both devices
      // unchanged.
      name = CopyString(old->pwszDocName);
      if (!name) return FALSE;
    }
    pdev->cPages = old->cPages;
    pdev->dwSheetCounter = old->dwSheetCounter;
    pdev->bDocState = old->bDocState;
    pdev->pJob = old->pJob;
    CopyLayout(&pdev->layout, &old->layout);
    // The new device takes the old one's tables; its own are released first.
    DIBFUNC_FreeTable(pdev);
    FreeDeviceDither(pdev);
    pdev->pSrcFormats = old->pSrcFormats;
    pdev->pDitherList = old->pDitherList;
    // Only the open-document and open-page bits are taken over; other flags of the old device stay
    // behind.
    pdev->dwDocFlags |= PDEVDOC_CONTINUED | (old->dwDocFlags & (PDEVDOC_OPEN | PDEVDOC_PAGEOPEN));
    if (pdev->pwszDocName) DrvFree(pdev->pwszDocName);
    pdev->pwszDocName = name;
    // The old device no longer owns what it handed over.
    old->pJob = nullptr;
    old->pSrcFormats = nullptr;
    old->pDitherList = nullptr;
    old->dwDocFlags &= ~(PDEVDOC_OPEN | PDEVDOC_PAGEOPEN);
  }
  return DRVENG_Reset(pdev, old);
}

void DrvDisablePDEV(DHPDEV dhpdev) {
  PDEV* pdev = static_cast<PDEV*>(dhpdev);
  if (!bValidatePDEV(pdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  // The job is ended while the engines and all buffers still exist. The engines follow, since
  // their tables hang off the record, and the record itself goes last.
  EndOpenJob(pdev);
  if (pdev->hpalDefault) EngDeletePalette(pdev->hpalDefault);
  pdev->hpalDefault = nullptr;
  DRVENG_Disable(pdev);
  FreePdevMemory(pdev);
}

// ---- Surface ----------------------------------------------------------------------------

FLONG SurfaceHooks(BYTE outputFlags) {
  static const FLONG kHooks[4] = {0x4EB, 0x40B, 0x4E3, 0x403};
  // Bit 0 of the flags removes 0xE0 from the full set 0x4EB, and bit 1 removes 0x8. With both set,
  // 0x403 remains. The mask keeps the index within the four entries.
  return kHooks[outputFlags & 0x3];
}

HSURF DrvEnableSurface(DHPDEV dhpdev) {
  PDEV* pdev = static_cast<PDEV*>(dhpdev);
  if (!bValidatePDEV(pdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const ENVDEVMODE* dm = pdev->pDevmode;
  const SIZEL size = {PCLRealToPixel(pdev->paperFormat.cxPrintable, dm->dm.dmPrintQuality, kUnitsPerInch),
                      PCLRealToPixel(pdev->paperFormat.cyPrintable, dm->dm.dmYResolution, kUnitsPerInch)};
  HSURF surface = EngCreateDeviceSurface(static_cast<DHSURF>(pdev), size, BMF_24BPP);
  if (!surface) return nullptr;
  // If marking or associating fails, only the new surface is deleted; a surface held from before
  // stays in place because it is replaced further down.
  if (((dm->priv.dwFeatures & ENVF_POSTER) && !EngMarkBandingSurface(surface)) ||
      !EngAssociateSurface(surface, pdev->hdev, SurfaceHooks(dm->priv.bOutputFlags))) {
    EngDeleteSurface(surface);
    return nullptr;
  }
  // The engine finds the device through the surface.
  if (SURFOBJ* so = EngLockSurface(surface)) {
    if (!so->dhpdev) so->dhpdev = pdev;
    EngUnlockSurface(so);
  }
  // A surface enabled again replaces the one held.
  if (pdev->hSurface) EngDeleteSurface(pdev->hSurface);
  pdev->hSurface = surface;
  return surface;
}

// DrvDisablePDEV does not delete the surface, so this must run before it.
void DrvDisableSurface(DHPDEV dhpdev) {
  PDEV* pdev = static_cast<PDEV*>(dhpdev);
  if (!bValidatePDEV(pdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  if (pdev->hSurface) EngDeleteSurface(pdev->hSurface);
  pdev->hSurface = nullptr;
}
