// The trapezoid path engine: context, hooks, drawing entries and the
// HP-GL/2 output of its trapezoids.
#include "vector/pathengine.h"

#include <cstring>

#include "config/drvmem.h"
#include "config/envdevmode.h"
#include "render/common/colorcc.h"
#include "render/common/pdlstate.h"
#include "render/pdev.h"

namespace {

void FreeList(VERTEX** list, DWORD* count) {
  if (*list) DrvFree(*list);
  *list = nullptr;
  *count = 0;
}

void FreeCombined(PATHINFO* pi) {
  if (pi->pVerts) DrvFree(pi->pVerts);
  pi->pVerts = pi->pVertsEnd = pi->pVertsCur = nullptr;
  pi->cVerts = 0;
  pi->bEdgeAdded = FALSE;
}

void FreeTraps(PATHINFO* pi) {
  if (pi->pTraps) DrvFree(pi->pTraps);
  pi->pTraps = nullptr;
  pi->cTraps = 0;
  pi->cTrapCapacity = TRAP_INITIAL_CAPACITY;
  pi->yBand = 0;
  if (pi->pTrapPath) DrvFree(pi->pTrapPath);
  pi->pTrapPath = pi->pTrapPathCur = nullptr;
}

BOOL IsPCL5(WORD emulation) {
  switch (EMU_Language(emulation)) {
    case EMU_PCL5:
    case EMU_PCL5E:
    case EMU_COLOR | EMU_PCL5:
    case EMU_COLOR | EMU_PCL5E:
      return TRUE;
    default:
      return FALSE;
  }
}

// The holder's record, or null when it holds none.
const ADSPATH* Held(const STATEOBJ* holder) {
  return holder && holder->pvData && holder->cbData >= ADSPATH_HEAD ? static_cast<const ADSPATH*>(holder->pvData)
                                                                     : nullptr;
}

BOOL UpdateHolder(STATEOBJ** holder, const ADSPATH* path, DWORD size) {
  *holder = STATEOBJ_Update(*holder, path, path ? size : 0);
  return *holder != nullptr;
}

BOOL BuildPageVLIST(PATHINFO* pi) {
  FreeList(&pi->pPageVerts, &pi->cPageVerts);
  const ADSPATH* page = Held(pi->pPageState);
  if (!page) return FALSE;
  return PATHINFO_Path2VLIST(pi, page, pi->pPageState->cbData, &pi->pPageVerts, &pi->cPageVerts, TRUE);
}

BOOL SetDefaultClipping(PDEV* pdev, PATHINFO* pi) {
  if (!pdev || !pi || !pdev->pDevmode) return FALSE;
  PATHINFO_UpdateClipping(pi, nullptr, 0);
  const PAPERFORMAT& pf = pdev->paperFormat;
  const long long w = static_cast<long long>(pf.cxPaper) * pdev->pDevmode->dm.dmPrintQuality / 720;
  const long long h = static_cast<long long>(pf.cyPaper) * pdev->pDevmode->dm.dmYResolution / 720;
  auto clamp = [](long long v) { return static_cast<LONG>(v < 0 ? 0 : (v > FX_PIXEL_LIMIT ? FX_PIXEL_LIMIT : v)); };
  const RECTL page = {0, 0, clamp(w), clamp(h)};
  DWORD size = 0;
  ADSPATH* path = GDI2ADS_Rects2Path(&page, 1, &size);
  if (!path) return FALSE;
  if (!STATEOBJ_Differs(pi->pPageState, path, size)) {
    DrvFree(path);
    return TRUE;
  }
  const BOOL stored = UpdateHolder(&pi->pPageState, path, size);
  DrvFree(path);
  if (!stored) return FALSE;
  BuildPageVLIST(pi);
  return TRUE;
}

// The clip of a drawing call into the clip holder. FALSE when the clip
// holder could not take it; *clippedAway when the clip is a region with
// nothing in it.
BOOL TakeClip(PATHINFO* pi, CLIPOBJ* clip, BOOL* clippedAway) {
  *clippedAway = FALSE;
  DWORD size = 0;
  ADSPATH* path = GDI2ADS_Clip2Path(clip, 0, &size);
  if (!path && clip && clip->iDComplexity != DC_TRIVIAL) {
    *clippedAway = TRUE;
    return TRUE;
  }
  const BOOL ok = PATHINFO_UpdateClipping(pi, path, size);
  if (path) DrvFree(path);
  return ok;
}

// An edge list the engine could not hold whole (more edges than a list
// takes, or no memory for them) was refused by the fill just tried.
bool EdgesOverflowed(const PATHINFO* pi) { return (pi->dwFlags & PATHINFO_VLIST_OVERFLOW) != 0; }

void PrepareFill(PDEV* pdev, PDLSTATE* rec, DWORD mix, BRUSHOBJ* brush, BOOL isMix) {
  PDEV_BindState(pdev, rec);
  DRVCCSTATE cc;
  DRVCC_BindPdev(&cc, rec);
  DRVCC_SetObjectType(&cc, CCCLASS_VECTOR);
  ClearHPGLClipping(rec);
  PrepHPGLFill(rec, mix, 0, brush, isMix);
}

}  // namespace

PATHINFO* PATHINFO_FromPdev(const PDEV* pdev) {
  if (!pdev || !pdev->pEngines || pdev->cEngines <= PATHINFO_ENGINE_SLOT) return nullptr;
  return static_cast<PATHINFO*>(pdev->pEngines[PATHINFO_ENGINE_SLOT].pvPrivate);
}

BOOL PATHINFO_NullOutputFunc(PDEV*, DWORD) { return FALSE; }

// ---- Hooks ----------------------------------------------------------------------------

BOOL PATHINFO_InitEng(DRVENGINE* record) {
  if (!record) return FALSE;
  record->pfnDevEnable = &PATHINFO_DevEnable;
  record->pfnDevDisable = &PATHINFO_DevDisable;
  record->pfnDevReset = &PATHINFO_DevReset;
  record->pfnDocStartJob = &PATHINFO_DocStartJob;
  record->pfnDocEndJob = nullptr;
  record->pfnDocFlushPage = &PATHINFO_DocFlushPage;
  return TRUE;
}

BOOL PATHINFO_DevEnable(PDEV* pdev, DRVENGINE* record) {
  if (!pdev || !record || !pdev->pDevmode) return FALSE;
  auto* pi = static_cast<PATHINFO*>(DrvAlloc(sizeof(PATHINFO)));
  if (!pi) return FALSE;
  record->pvPrivate = pi;
  pi->cTrapCapacity = TRAP_INITIAL_CAPACITY;
  pi->pfnStrokeOutput = &PATHINFO_NullOutputFunc;
  pi->pfnTrapOutput = &PATHINFO_NullOutputFunc;
  if (IsPCL5(pdev->pDevmode->priv.wEmulation)) {
    // Strokes never reach this engine; only the trapezoid output is installed.
    pi->pfnTrapOutput = &PCL5_OutputTraps;
  }
  return SetDefaultClipping(pdev, pi);
}

BOOL PATHINFO_DevDisable(PDEV* pdev, DRVENGINE* record) {
  if (!pdev || !record || !record->pvPrivate) return FALSE;
  auto* pi = static_cast<PATHINFO*>(record->pvPrivate);
  pi->pFillState = STATEOBJ_Delete(pi->pFillState);
  pi->pClipState = STATEOBJ_Delete(pi->pClipState);
  pi->pPageState = STATEOBJ_Delete(pi->pPageState);
  FreeList(&pi->pClipVerts, &pi->cClipVerts);
  FreeList(&pi->pSavedClipVerts, &pi->cSavedClipVerts);
  FreeList(&pi->pFillVerts, &pi->cFillVerts);
  FreeList(&pi->pPageVerts, &pi->cPageVerts);
  FreeCombined(pi);
  FreeTraps(pi);
  DrvFree(pi);
  record->pvPrivate = nullptr;
  return TRUE;
}

BOOL PATHINFO_DevReset(PDEV* newPdev, PDEV* oldPdev, DRVENGINE* newRecord, DRVENGINE* oldRecord) {
  return newPdev && oldPdev && newRecord && oldRecord;
}

BOOL PATHINFO_DocStartJob(PDEV* pdev, DRVENGINE* record) {
  if (!pdev || !record || !record->pvPrivate) return FALSE;
  return SetDefaultClipping(pdev, static_cast<PATHINFO*>(record->pvPrivate));
}

BOOL PATHINFO_DocFlushPage(PDEV* pdev, DRVENGINE* record) { return PATHINFO_DocStartJob(pdev, record); }

BOOL PATHINFO_SetDefaultClipping(PDEV* pdev) { return SetDefaultClipping(pdev, PATHINFO_FromPdev(pdev)); }

// ---- State ----------------------------------------------------------------------------

BOOL PATHINFO_UpdateFill(PATHINFO* pi, const ADSPATH* path, DWORD size) {
  if (!pi) return FALSE;
  if (pi->pFillState && !STATEOBJ_Differs(pi->pFillState, path, path ? size : 0)) return TRUE;
  const BOOL ok = UpdateHolder(&pi->pFillState, path, size);
  FreeList(&pi->pFillVerts, &pi->cFillVerts);
  FreeCombined(pi);
  FreeTraps(pi);
  return ok;
}

BOOL PATHINFO_UpdateClipping(PATHINFO* pi, const ADSPATH* path, DWORD size) {
  if (!pi) return FALSE;
  if (pi->pClipState && !STATEOBJ_Differs(pi->pClipState, path, path ? size : 0)) return TRUE;
  const BOOL ok = UpdateHolder(&pi->pClipState, path, size);
  FreeList(&pi->pClipVerts, &pi->cClipVerts);
  FreeList(&pi->pSavedClipVerts, &pi->cSavedClipVerts);
  FreeCombined(pi);
  FreeTraps(pi);
  return ok;
}

BOOL PATHINFO_Path2VLIST(PATHINFO* pi, const ADSPATH* path, DWORD size, VERTEX** list, DWORD* count, BOOL clip) {
  if (!pi || !list || !count) return FALSE;
  // The working list is the combined one's storage; it is rebuilt per fill.
  FreeCombined(pi);
  const BOOL read = PATHINFO_BuildVList(pi, path, size, clip);
  const BOOL overflow = (pi->dwFlags & PATHINFO_VLIST_OVERFLOW) != 0;
  *list = pi->pVerts;
  *count = pi->cVerts;
  pi->pVerts = pi->pVertsEnd = pi->pVertsCur = nullptr;
  pi->cVerts = 0;
  pi->bEdgeAdded = FALSE;
  if (!read || overflow) {
    // A list that lost edges would fill the wrong area.
    FreeList(list, count);
    return FALSE;
  }
  return TRUE;
}

BOOL PATHINFO_DrawFillPath(PDEV* pdev, PATHINFO* pi, DWORD fillRule) {
  if (!pdev || !pi) return FALSE;
  // 1. Clip edges: the clip path's, or a copy of the page's.
  const ADSPATH* clipPath = Held(pi->pClipState);
  if (!pi->pClipVerts) {
    if (clipPath) {
      if (!PATHINFO_Path2VLIST(pi, clipPath, pi->pClipState->cbData, &pi->pClipVerts, &pi->cClipVerts, TRUE))
        return FALSE;
    } else {
      if (!pi->pPageVerts && !BuildPageVLIST(pi)) return FALSE;
      if (!pi->pPageVerts || pi->cPageVerts == 0) return FALSE;
      pi->pClipVerts = static_cast<VERTEX*>(DrvAlloc(sizeof(VERTEX) * pi->cPageVerts));
      if (!pi->pClipVerts) return FALSE;
      std::memcpy(pi->pClipVerts, pi->pPageVerts, sizeof(VERTEX) * pi->cPageVerts);
      pi->cClipVerts = pi->cPageVerts;
    }
  }
  // A clip path without area leaves nothing to fill.
  if (clipPath && pi->cClipVerts == 0) return TRUE;
  // 2. Fill edges.
  const ADSPATH* fillPath = Held(pi->pFillState);
  if (!fillPath) return FALSE;
  if (!pi->pFillVerts &&
      !PATHINFO_Path2VLIST(pi, fillPath, pi->pFillState->cbData, &pi->pFillVerts, &pi->cFillVerts, FALSE))
    return FALSE;
  if (pi->cFillVerts == 0) return TRUE;
  // 3. The combined list, made anew for every fill: the sweep consumes it.
  const VERTEX* bounds = pi->cClipVerts ? pi->pClipVerts : pi->pPageVerts;
  const DWORD cBounds = pi->cClipVerts ? pi->cClipVerts : pi->cPageVerts;
  if (!bounds || cBounds == 0) return FALSE;
  FreeCombined(pi);
  const DWORD total = cBounds + pi->cFillVerts;
  pi->pVerts = static_cast<VERTEX*>(DrvAlloc(sizeof(VERTEX) * total));
  if (!pi->pVerts) return FALSE;
  std::memcpy(pi->pVerts, bounds, sizeof(VERTEX) * cBounds);
  std::memcpy(pi->pVerts + cBounds, pi->pFillVerts, sizeof(VERTEX) * pi->cFillVerts);
  pi->pVertsEnd = pi->pVertsCur = pi->pVerts + total;
  pi->cVerts = total;
  // 4. Trapezoids; a sweep that found nothing inside the clip draws nothing.
  const BOOL traps = PATHINFO_BuildTraps(pi, fillRule);
  FreeCombined(pi);
  if (!traps) return pi->pTraps ? TRUE : FALSE;
  // 5. Output.
  return pi->pfnTrapOutput ? pi->pfnTrapOutput(pdev, fillRule) : FALSE;
}

// ---- Drawing entries --------------------------------------------------------------------

BOOL PATHINFO_FillPath32(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin,
                         ULONG mix, FLONG options, PDEV* pdev) {
  PATHINFO* pi = PATHINFO_FromPdev(pdev);
  if (!pdev || !pi) return FALSE;
  pi->dwFlags &= ~PATHINFO_VLIST_OVERFLOW;
  PDLSTATE rec;
  PrepareFill(pdev, &rec, mix, brush, TRUE);
  BOOL clippedAway;
  if (!TakeClip(pi, clip, &clippedAway)) return FALSE;
  if (clippedAway) return TRUE;
  const DWORD fillRule = (options & FP_WINDINGMODE) ? ADSPATH_WINDING : ADSPATH_ALTERNATE;
  DWORD size = 0;
  ADSPATH* record = GDI2ADS_Path2Path(path, 0, 0, fillRule, &size);
  // A path of fewer than two points has no area: nothing is drawn (the
  // previous call's path is not drawn again).
  if (!record) return path ? TRUE : FALSE;
  const BOOL updated = PATHINFO_UpdateFill(pi, record, size);
  DrvFree(record);
  if (!updated) return FALSE;
  if (PATHINFO_DrawFillPath(pdev, pi, fillRule)) return TRUE;
  // A path or clip of more edges than the engine holds is filled by the
  // printer from the HP-GL/2 path.
  return EdgesOverflowed(pi) && PDLFillPath(surface, path, clip, brush, brushOrigin, mix, options, pdev);
}

BOOL PATHINFO_FillRect(PDEV* pdev, CLIPOBJ* clip, RECTL* rect, BRUSHOBJ* brush, POINTL* brushOrigin, ULONG rop4) {
  PATHINFO* pi = PATHINFO_FromPdev(pdev);
  if (!pdev || !pi || !rect) return FALSE;
  pi->dwFlags &= ~PATHINFO_VLIST_OVERFLOW;
  PDLSTATE rec;
  PrepareFill(pdev, &rec, rop4, brush, FALSE);
  BOOL clippedAway;
  if (!TakeClip(pi, clip, &clippedAway)) return FALSE;
  // Nothing to fill: an empty rectangle or a clip without area.
  if (clippedAway || rect->right <= rect->left || rect->bottom <= rect->top) return TRUE;
  DWORD size = 0;
  ADSPATH* path = GDI2ADS_Rects2Path(rect, 1, &size);
  if (!path) return FALSE;
  const BOOL updated = PATHINFO_UpdateFill(pi, path, size);
  DrvFree(path);
  if (!updated) return FALSE;
  if (PATHINFO_DrawFillPath(pdev, pi, ADSPATH_WINDING)) return TRUE;
  // A clip of more edges than the engine holds: the printer fills the
  // rectangle in each clip rectangle's window.
  return EdgesOverflowed(pi) && PDL_PatCopy(nullptr, nullptr, nullptr, clip, nullptr, rect, nullptr, nullptr, brush,
                                            brushOrigin, rop4, pdev);
}

BOOL PATHINFO_FillRect32(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ* clip, XLATEOBJ*, RECTL* targetRect, POINTL*, POINTL*,
                         BRUSHOBJ* brush, POINTL* brushOrigin, ULONG rop4, PDEV* pdev) {
  return PATHINFO_FillRect(pdev, clip, targetRect, brush, brushOrigin, rop4);
}

// ---- HP-GL/2 output ---------------------------------------------------------------------

BOOL PATHINFO_Trap2SubPath(const TRAP* trap, POINTL* points, DWORD capacity) {
  if (!trap || !points || capacity < 4) return FALSE;
  if (trap->yTop == 0 && trap->yBottom == 0) return FALSE;
  points[0] = {trap->xLeftBottom >> 12, trap->yBottom >> 12};
  points[1] = {trap->xLeftTop >> 12, trap->yTop >> 12};
  points[2] = {trap->xRightTop >> 12, trap->yTop >> 12};
  points[3] = {trap->xRightBottom >> 12, trap->yBottom >> 12};
  return TRUE;
}

BOOL PCL5_OutputTraps(PDEV* pdev, DWORD) {
  PATHINFO* pi = PATHINFO_FromPdev(pdev);
  if (!pdev || !pi) return FALSE;
  // A polygon without any subpolygon is not written at all.
  POINTL pts[4];
  DWORD firstUsable = pi->cTraps;
  for (DWORD i = 0; i < pi->cTraps && pi->pTraps; ++i) {
    if (PATHINFO_Trap2SubPath(&pi->pTraps[i], pts, 4)) {
      firstUsable = i;
      break;
    }
  }
  if (firstUsable == pi->cTraps) return TRUE;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  if (*rec.pOutputMode != OUTPUTMODE_HPGL) SetOutputMode(&rec, OUTPUTMODE_HPGL);
  PDL_Write(&rec, "FT90", 4);
  BOOL first = TRUE;
  POINTL previous = {0, 0};
  for (DWORD i = firstUsable; i < pi->cTraps; ++i) {
    if (!PATHINFO_Trap2SubPath(&pi->pTraps[i], pts, 4)) continue;
    for (POINTL& p : pts) GDICoord2HPGL(&rec, &p);
    if (first) {
      HPGLPlotAbs(&rec, pts[0].x, pts[0].y, FALSE);
      PDL_Write(&rec, ";PMPE", 5);
      first = FALSE;
    } else {
      PDL_Write(&rec, ";PM1PE", 6);
      DevWriteBase64(&rec, pts[0].x - previous.x);
      DevWriteBase64(&rec, pts[0].y - previous.y);
    }
    for (int k = 1; k < 4; ++k) {
      DevWriteBase64(&rec, pts[k].x - pts[k - 1].x);
      DevWriteBase64(&rec, pts[k].y - pts[k - 1].y);
    }
    previous = pts[0];
  }
  // Write errors are sticky: the last command tells whether all got out.
  return PDL_Write(&rec, ";PM2FPFT91", 10);
}
