// The document and page lifecycle: DrvStartDoc, DrvStartPage, DrvSendPage,
// DrvEndDoc and the poster band loop, the per-document state and the
// mailbox exchanged with the job stream through the job handle.
#include <cstring>

#include "config/drvmem.h"
#include "jobstream/spljob.h"
#include "render/common/colorcc.h"
#include "render/common/halftone.h"
#include "render/common/layout.h"
#include "render/common/prndata.h"
#include "render/common/rcfg.h"
#include "render/common/xfer.h"
#include "render/fontmem.h"
#include "render/gfxentry.h"
#include "render/outfunc.h"
#include "render/output.h"
#include "render/rasterout.h"

namespace {

constexpr int kCommentLevelValue = 4;  // "WritePDLComment"
constexpr FLONG ED_ABORTDOC = 1;
constexpr BYTE kDownloadNupBit = 0x10;
const char kStartPage[] = "StartPage";

PDEV* DeviceOf(SURFOBJ* surface) {
  PDEV* pdev = PdevFromSurface(surface);
  if (!pdev) SetLastError(ERROR_INVALID_PARAMETER);
  return pdev;
}

bool NupOn(const PDEV* pdev) { return pdev->layout.nSubPages >= 0; }
bool Reordered(const PDEV* pdev) { return pdev->layout.aSel[SEL_REORDER] != 0; }
bool Mono(const PDEV* pdev) { return !(pdev->pDevmode->priv.wEmulation & EMU_COLOR); }

WCHAR* CopyName(LPCWSTR s) {
  size_t n = 0;
  while (s[n]) ++n;
  auto* copy = static_cast<WCHAR*>(DrvAlloc((n + 1) * sizeof(WCHAR)));
  if (copy) std::memcpy(copy, s, (n + 1) * sizeof(WCHAR));
  return copy;
}

void ResetPalettes(PDEV* pdev, PDLSTATE* rec) {
  std::memset(&pdev->palette, 0, sizeof pdev->palette);
  DRVCCSTATE cc = {};
  DRVCC_BindPdev(&cc, rec);
  PDL_ResetPaletteArray(&cc);
}

BOOL RenewSoftFonts(PDEV* pdev) {
  ClearDownloadedFonts(pdev);
  FreeDLFontMem(pdev);
  return InitDLFontMem(pdev);
}

void SendDeviceAndDevmode(PDEV* pdev) {
  DevWrite(pdev, nullptr, DEVWRITE_PDEV);
  DevWrite(pdev, nullptr, DEVWRITE_DEVMODE);
}

}  // namespace

// ---- Mailbox -----------------------------------------------------------------------------

void UpdateKMLpDev(PDEV* pdev, SPLJOB* job) {
  if (!pdev || !job) return;
  pdev->bDocState = job->docState;
  pdev->layout.nSubPages = job->subPagesPerSheet;
  pdev->dwSheetCounter = static_cast<DWORD>(job->subPageCounter);
}

void UpdateUMData(SPLJOB* job, PDEV* pdev) {
  if (!pdev || !job) return;
  job->docState = pdev->bDocState;
  job->subPagesPerSheet = pdev->layout.nSubPages;
}

void UpdateUMData1(SPLJOB* job, PDEV* pdev) { UpdateUMData(job, pdev); }

void UpdateKMLpDev1(PDEV*, SPLJOB*) {}

// ---- Per-document state ------------------------------------------------------------------

BOOL InitDeviceDither(PDEV* pdev) {
  FreeDeviceDither(pdev);
  if (!gfx::RetrieveDeviceInfo(pdev->pDevmode, pdev->pwszDataFile)) return FALSE;
  pdev->pDitherList = DRVHT_CreateDithers(pdev->pDevmode);
  return pdev->pDitherList != nullptr;
}

void FreeDeviceDither(PDEV* pdev) {
  if (pdev->pDitherList) pdev->pDitherList = DRVHT_DeleteDithers(static_cast<DITHERLIST*>(pdev->pDitherList));
}

void EndOpenJob(PDEV* pdev) {
  if (!pdev->pJob) return;
  // The engine never ended the document: nothing more is printed, the job
  // stream drops what it holds and frees the job.
  DevDropBuffered(pdev);
  DrvSplAbort(pdev->pJob);
  DrvSplClose(pdev->pJob);
  pdev->pJob = nullptr;
  pdev->dwDocFlags &= ~(PDEVDOC_OPEN | PDEVDOC_PAGEOPEN | PDEVDOC_CONTINUED);
}

// ---- Document -------------------------------------------------------------------------------

BOOL DrvStartDoc(SURFOBJ* surface, LPWSTR documentName, DWORD) {
  PDEV* pdev = DeviceOf(surface);
  if (!pdev) return FALSE;
  if (!pdev->pJob) pdev->pJob = DrvSplStartDoc(pdev->hPrinter, 1);
  if (!pdev->pJob) return FALSE;
  pdev->dwDocFlags |= PDEVDOC_OPEN;
  ENVDEVMODE* dm = pdev->pDevmode;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  if (!(pdev->dwDocFlags & PDEVDOC_CONTINUED)) {
    DIBFUNC_FreeTable(pdev);
    if (!DIBFUNC_InitTable(pdev)) return FALSE;
    if (!InitDeviceDither(pdev)) {
      DIBFUNC_FreeTable(pdev);
      return FALSE;
    }
    ResetPalettes(pdev, &rec);
    pdev->dwPCLSymbolSet = 0;
    pdev->dwHPGLSymbolSet = 0;
    pdev->bColorClass = 255;
    pdev->cPages = 0;
    pdev->dwSheetCounter = 0;
    if (pdev->cSoftFonts && !RenewSoftFonts(pdev)) return FALSE;
    InitLayout(&pdev->layout, dm->priv.bNup & 0x3F);
    DefaultLayout(&pdev->layout);
    if (NupOn(pdev)) InitSubPages(&rec, pdev->dwSheetCounter, &pdev->bDocState);
    if (pdev->pwszDocName) DrvFree(pdev->pwszDocName);
    pdev->pwszDocName = nullptr;
    if (documentName) {
      pdev->pwszDocName = CopyName(documentName);
      if (!pdev->pwszDocName) return FALSE;
    }
  }
  pdev->bCommentLevel = GetByteFromRegistry(pdev->hPrinter, kCommentLevelValue);
  if (pdev->dwDocFlags & PDEVDOC_PAGEOPEN) pdev->bDocState |= DOCSTATE_HEADERSDONE;
  if (NupOn(pdev)) dm->priv.bDownloadMethod |= kDownloadNupBit;
  pdev->dwDocFlags |= PDEVDOC_FIRSTIMAGE;
  DevWrite(pdev, nullptr, DEVWRITE_PDEV);
  pdev->dwDocFlags &= ~PDEVDOC_FIRSTIMAGE;
  DevWrite(pdev, nullptr, DEVWRITE_DEVMODE);
  if (pdev->pwszDocName) DevWrite(pdev, nullptr, DEVWRITE_DOCNAME);
  UpdateUMData(pdev->pJob, pdev);
  if (Mono(pdev)) {
    FreeXfers(&pdev->apXfer[0], &pdev->apXfer[1], &pdev->apXfer[2]);
    if (!AllocXfers(&pdev->apXfer[0], &pdev->apXfer[1], &pdev->apXfer[2])) return FALSE;
    if (!InitializeXfers(dm, pdev->apXfer[0], pdev->apXfer[1], pdev->apXfer[2])) return FALSE;
  }
  return DRVENG_StartJob(pdev);
}

BOOL DrvEndDoc(SURFOBJ* surface, FLONG flags) {
  PDEV* pdev = DeviceOf(surface);
  if (!pdev) return FALSE;
  if (pdev->pJob) UpdateKMLpDev(pdev, pdev->pJob);
  // Printer bytes still buffered (an escape after the last page) belong to
  // this document: they go out before its end, or are dropped with an
  // aborted or failed one, never left for the next document.
  if (pdev->pJob && !(flags & ED_ABORTDOC)) DevWrite(pdev, nullptr, DEVWRITE_FLUSH);
  DevDropBuffered(pdev);
  pdev->dwDocFlags &= ~(PDEVDOC_OPEN | PDEVDOC_PAGEOPEN | PDEVDOC_CONTINUED);
  pdev->dwStateBits = 0;
  pdev->dwForeColor = 0xFFFFFFFF;
  pdev->bLogicalOp = 255;
  pdev->bSrcTransparency = 255;
  pdev->bPatTransparency = 255;
  pdev->bCompMode = 255;
  pdev->bDocState &= ~(DOCSTATE_PAGESTARTED | DOCSTATE_HEADERSDONE);
  if (NupOn(pdev)) pdev->pDevmode->priv.bDownloadMethod &= ~kDownloadNupBit;
  FreeDeviceDither(pdev);
  DIBFUNC_FreeTable(pdev);
  if (Mono(pdev)) FreeXfers(&pdev->apXfer[0], &pdev->apXfer[1], &pdev->apXfer[2]);
  ADS_DetachJobName(pdev);
  // A document whose printer bytes could not all be written, or that the job
  // stream could not finish, is not reported as printed.
  BOOL printed = !(pdev->dwDocFlags & PDEVDOC_WRITEERROR);
  if (pdev->pJob) {
    if (flags & ED_ABORTDOC) {
      DrvSplAbort(pdev->pJob);
      printed = FALSE;
    } else if (!DrvSplEndDoc(pdev->pJob)) {
      printed = FALSE;
    }
    DrvSplClose(pdev->pJob);
    pdev->pJob = nullptr;
  }
  const BOOL hooks = DRVENG_EndJob(pdev);
  return hooks && (printed || (flags & ED_ABORTDOC));
}

// ---- Page -------------------------------------------------------------------------------------

namespace {

void ForgetFontSelection(PDEV* pdev) {
  pdev->dwFontId = 0;
  pdev->dwResidentFontKey = 0;
  pdev->lPointSize = 0;
  pdev->dwPCLSymbolSet = 0;
  pdev->dwHPGLSymbolSet = 0;
  pdev->bSrcTransparency = 255;
  pdev->bPatTransparency = 255;
}

// At the start of a page (or of a poster band) nothing the printer was told
// before is taken as known: the job stream draws between pages (the
// watermark, with its own gray pattern, logical operation and, for bitmap
// watermarks, font and transparency modes).
void ForgetPrinterState(PDEV* pdev) {
  pdev->dwStateBits = 0;
  pdev->sLastPatternId = 0;
  if (pdev->pDevmode && pdev->pDevmode->priv.wWatermark) ForgetFontSelection(pdev);
}

}  // namespace

BOOL DrvStartPage(SURFOBJ* surface) {
  PDEV* pdev = DeviceOf(surface);
  if (!pdev) return FALSE;
  if (pdev->pJob) UpdateKMLpDev(pdev, pdev->pJob);
  if (!pdev->pJob) pdev->pJob = DrvSplStartDoc(pdev->hPrinter, 1);
  if (!pdev->pJob || !DrvSplStartPage(pdev->pJob) || (pdev->dwDocFlags & PDEVDOC_WRITEERROR)) return FALSE;
  pdev->dwDocFlags |= PDEVDOC_PAGEOPEN;
  pdev->bDocState |= DOCSTATE_PAGESTARTED | DOCSTATE_HEADERSDONE | DOCSTATE_PAGEHEADERS;
  ForgetPrinterState(pdev);
  if (NupOn(pdev)) {
    PDLSTATE rec;
    PDEV_BindState(pdev, &rec);
    if (pdev->cPages == 0) {
      InitSubPages(&rec, pdev->dwSheetCounter, &pdev->bDocState);
      pdev->dwSheetCounter = 0;
    }
    NewSubPage(&rec, pdev->dwSheetCounter, &pdev->bDocState);
  }
  SendDeviceAndDevmode(pdev);
  UpdateUMData1(pdev->pJob, pdev);
  return DRVENG_FlushPage(pdev);
}

BOOL DrvSendPage(SURFOBJ* surface) {
  PDEV* pdev = DeviceOf(surface);
  if (!pdev) return FALSE;
  if (pdev->pJob) UpdateKMLpDev(pdev, pdev->pJob);
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  if (NupOn(pdev)) OutlineSubPage(&rec, &pdev->bDocState);
  // Back to PCL before the flush, so that the mode switch ends this page's
  // bytes instead of waiting in the buffer for the next page.
  if (pdev->bOutputMode == OUTPUTMODE_HPGL) SetOutputMode(&rec, OUTPUTMODE_PCL);
  DevWrite(pdev, nullptr, DEVWRITE_FLUSH);
  ++pdev->cPages;
  ++pdev->dwSheetCounter;
  pdev->bDocState &= ~DOCSTATE_PAGESTARTED;
  if (Reordered(pdev)) {
    ClearHPGLClipping(&rec);
    PDL_SwitchToPCL(&rec);
    DefaultDevice(pdev, FALSE);
    RenewSoftFonts(pdev);
    ResetPalettes(pdev, &rec);
    WriteDeleteAllFonts(&rec);
    DevWrite(pdev, nullptr, DEVWRITE_FLUSH);
  }
  SendDeviceAndDevmode(pdev);
  pdev->bDocState &= ~DOCSTATE_DRAWN;
  UpdateUMData(pdev->pJob, pdev);
  if (pdev->pJob) DrvSplEndPage(pdev->pJob);
  if (NupOn(pdev)) EndSubPage(&rec);
  UpdateKMLpDev1(pdev, pdev->pJob);
  return TRUE;
}

// ---- Poster bands -------------------------------------------------------------------------------

BOOL DrvStartBanding(SURFOBJ* surface, POINTL* origin) {
  if (origin) *origin = {0, 0};
  PDEV* pdev = DeviceOf(surface);
  if (!pdev) return FALSE;
  POSTERINFO& poster = pdev->layout.poster;
  if (NupOn(pdev) && poster.nAcross && poster.nDown) {
    poster.nColumn = 1;
    poster.nRow = 1;
    PDLSTATE rec;
    PDEV_BindState(pdev, &rec);
    PDL_SetTranslation(&rec, &pdev->layout);
  }
  return TRUE;
}

BOOL DrvNextBand(SURFOBJ* surface, POINTL* origin) {
  PDEV* pdev = DeviceOf(surface);
  if (!pdev) return FALSE;
  const BOOL sent = DrvSendPage(surface);
  if (origin) *origin = {-1, -1};
  if (!sent) return FALSE;
  POSTERINFO& poster = pdev->layout.poster;
  if (!NupOn(pdev) || !poster.nAcross || !poster.nDown) return TRUE;
  SUBPAGE& sub = pdev->layout.subPage;
  if (poster.nColumn < poster.nAcross) {
    ++poster.nColumn;
    sub.xPrintOrg = poster.xSavedOrg;
  } else if (poster.nRow < poster.nDown) {
    ++poster.nRow;
    poster.nColumn = 1;
    sub.xPrintOrg = poster.xSavedOrg + poster.xMargin;
    sub.yPrintOrg = poster.ySavedOrg;
  } else {
    poster.nAcross = 0;
    poster.nDown = 0;
    return TRUE;
  }
  POINTL band = {0, 0};
  if (poster.nColumn >= 2) band.x = poster.xFirstOffset + (poster.nColumn - 2) * poster.xStep;
  if (poster.nRow >= 2) band.y = poster.yFirstOffset + (poster.nRow - 2) * poster.yStep;
  if (origin) *origin = band;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  PDL_SetTranslation(&rec, &pdev->layout);
  // A band is a page of its own: nothing the printer held for the last band
  // is taken as known.
  ForgetPrinterState(pdev);
  SendDeviceAndDevmode(pdev);
  DevWrite(pdev, kStartPage, DEVWRITE_STARTPAGE);
  return TRUE;
}
