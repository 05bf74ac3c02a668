// The engine framework, the drawing-function engine with the object-stream
// functions, and the state holder.
#include <cstring>

#include "config/drvmem.h"
#include "config/envdevmode.h"
#include "render/outfunc.h"
#include "render/pdev.h"

// ---- Engine table ---------------------------------------------------------------

const DRVENGINE DRV_Engines[DRV_ENGINE_COUNT] = {
    {nullptr, &OUTFUNC_InitEng, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, &PATHINFO_InitEng, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {},
    {},
    {},
};

// Each device gets its own copy of the table because the init functions write their hooks into the
// record they are given, and the shared table is constant. The copy belongs to the caller and is
// released with DRV_FreeEngines.
BOOL DRV_GetEngines(DRVENGINE** table, DWORD* count) {
  if (!table || !count) return FALSE;
  auto* copy = static_cast<DRVENGINE*>(DrvAlloc(sizeof(DRV_Engines)));
  if (!copy) return FALSE;
  std::memcpy(copy, DRV_Engines, sizeof(DRV_Engines));
  *table = copy;
  *count = DRV_ENGINE_COUNT;
  // Table and count are stored before this loop, so after a failed init the caller still holds the
  // copy and can free it. Slots without an init function are skipped and keep their null hooks.
  for (DWORD i = 0; i < DRV_ENGINE_COUNT; ++i) {
    if (copy[i].pfnInitEng && !copy[i].pfnInitEng(&copy[i])) return FALSE;
  }
  return TRUE;
}

BOOL DRV_FreeEngines(DRVENGINE** table) {
  // An absent table counts as failure, not as nothing to do; DRVENG_Disable ignores this result
  // for that reason.
  if (!table || !*table) return FALSE;
  DrvFree(*table);
  *table = nullptr;
  return TRUE;
}

// The second engine list is empty.
BOOL PDL_GetEngines(DRVENGINE** list, DWORD* count) {
  if (!list || !count) return FALSE;
  *list = nullptr;
  *count = 0;
  return TRUE;
}

BOOL PDL_FreeEngines(DRVENGINE** list) {
  // PDL_GetEngines hands out a null list, so for such a list this returns FALSE without freeing.
  if (!list || !*list) return FALSE;
  DrvFree(*list);
  *list = nullptr;
  return TRUE;
}

namespace {

// Calls one hook of every engine of both lists in slot order, stopping at the
// first failure; the result is that of the last hook called.
BOOL RunHooks(PDEV* pdev, PFN_ENGDEV DRVENGINE::* hook) {
  // This value stands when no engine has the hook, so a missing hook counts as success.
  BOOL result = TRUE;
  DRVENGINE* lists[2] = {pdev->pEngines, pdev->pEngines2};
  // A null list gets the count zero, so the loop never indexes it even if the stored count is
  // stale.
  const DWORD counts[2] = {pdev->pEngines ? pdev->cEngines : 0, pdev->pEngines2 ? pdev->cEngines2 : 0};
  for (int l = 0; l < 2; ++l) {
    for (DWORD i = 0; i < counts[l]; ++i) {
      PFN_ENGDEV fn = lists[l][i].*hook;
      if (!fn) continue;
      result = fn(pdev, &lists[l][i]);
      if (!result) return FALSE;
    }
  }
  return result;
}

}  // namespace

// A failure leaves the tables in the record, possibly with some engines already enabled. The
// caller must then run DRVENG_Disable, as the failure path of DrvEnablePDEV does.
BOOL DRVENG_Enable(PDEV* pdev) {
  if (!pdev) return FALSE;
  if (!DRV_GetEngines(&pdev->pEngines, &pdev->cEngines)) return FALSE;
  if (!PDL_GetEngines(&pdev->pEngines2, &pdev->cEngines2)) return FALSE;
  return RunHooks(pdev, &DRVENGINE::pfnDevEnable);
}

// Every engine's disable hook runs, even after one failed, so that no
// engine's state is left behind; the result tells whether all succeeded.
BOOL DRVENG_Disable(PDEV* pdev) {
  if (!pdev) return FALSE;
  BOOL ok = TRUE;
  DRVENGINE* lists[2] = {pdev->pEngines, pdev->pEngines2};
  const DWORD counts[2] = {pdev->pEngines ? pdev->cEngines : 0, pdev->pEngines2 ? pdev->cEngines2 : 0};
  for (int l = 0; l < 2; ++l) {
    for (DWORD i = 0; i < counts[l]; ++i) {
      if (lists[l][i].pfnDevDisable && !lists[l][i].pfnDevDisable(pdev, &lists[l][i])) ok = FALSE;
    }
  }
  // The tables are freed only after all hooks have run, because each hook receives a pointer to
  // its record inside them.
  DRV_FreeEngines(&pdev->pEngines);
  pdev->cEngines = 0;
  PDL_FreeEngines(&pdev->pEngines2);
  pdev->cEngines2 = 0;
  return ok;
}

// The old device's engines drive the reset, each paired with the new device's record in the same
// slot. It stops at the first hook that fails.
BOOL DRVENG_Reset(PDEV* newPdev, PDEV* oldPdev) {
  if (!newPdev || !oldPdev) return FALSE;
  DRVENGINE* oldLists[2] = {oldPdev->pEngines, oldPdev->pEngines2};
  DRVENGINE* newLists[2] = {newPdev->pEngines, newPdev->pEngines2};
  const DWORD oldCounts[2] = {oldPdev->pEngines ? oldPdev->cEngines : 0, oldPdev->pEngines2 ? oldPdev->cEngines2 : 0};
  const DWORD newCounts[2] = {newPdev->pEngines ? newPdev->cEngines : 0, newPdev->pEngines2 ? newPdev->cEngines2 : 0};
  for (int l = 0; l < 2; ++l) {
    for (DWORD i = 0; i < oldCounts[l]; ++i) {
      PFN_ENGRESET fn = oldLists[l][i].pfnDevReset;
      if (!fn) continue;
      // With five old slots and three new ones, slots 3 and 4 would get null, so a reset hook must
      // accept a null new record.
      DRVENGINE* newRecord = i < newCounts[l] ? &newLists[l][i] : nullptr;
      if (!fn(newPdev, oldPdev, newRecord, &oldLists[l][i])) return FALSE;
    }
  }
  return TRUE;
}

// A null device gives FALSE, while a device whose engines have no such hook gives TRUE. The next
// two functions follow the same rule.
BOOL DRVENG_StartJob(PDEV* pdev) { return pdev && RunHooks(pdev, &DRVENGINE::pfnDocStartJob); }
BOOL DRVENG_EndJob(PDEV* pdev) { return pdev && RunHooks(pdev, &DRVENGINE::pfnDocEndJob); }
BOOL DRVENG_FlushPage(PDEV* pdev) { return pdev && RunHooks(pdev, &DRVENGINE::pfnDocFlushPage); }

// ---- Drawing-function engine ------------------------------------------------------

BOOL OUTFUNC_InitEng(DRVENGINE* record) {
  if (!record) return FALSE;
  record->pfnDevEnable = &OUTFUNC_DevEnable;
  record->pfnDevDisable = &OUTFUNC_DevDisable;
  // No reset is needed: the new device builds its own function table when it is enabled, and
  // nothing in the old one has to be carried over.
  record->pfnDevReset = nullptr;
  record->pfnDocStartJob = nullptr;
  record->pfnDocEndJob = nullptr;
  record->pfnDocFlushPage = nullptr;
  return TRUE;
}

// Fills the table with the PDL functions first, then replaces entries according to the devmode's
// printer language, so each case lists only what differs.
BOOL OUTFUNC_DevEnable(PDEV* pdev, DRVENGINE* record) {
  if (!pdev || !record || !pdev->pDevmode) return FALSE;
  auto* table = static_cast<OUTFUNC*>(DrvAlloc(sizeof(OUTFUNC)));
  if (!table) return FALSE;
  // Stored before the language is checked. If an unknown language returns FALSE below,
  // OUTFUNC_DevDisable can still find the table and free it.
  record->pvPrivate = table;
  pdev->pOutFunc = table;
  *table = OUTFUNC{&PDLCopyBits,   &PDLBitBlt,       &PDLStretchBlt, &PDLStrokePath, &PDLFillPath,
                   &PDLStrokeAndFillPath, &PDLRealizeBrush, &PDLTextOut, &PDL_PatCopy};
  const ENVDEVMODE* dm = pdev->pDevmode;
  switch (EMU_Language(dm->priv.wEmulation)) {
    case EMU_PCL5:
    case EMU_PCL5E:
    case EMU_COLOR | EMU_PCL5:
    case EMU_COLOR | EMU_PCL5E:
      // Only the fill-path and pattern-copy entries change; this feature is consulted for the PCL5
      // family alone.
      if (dm->priv.dwFeatures & ENVF_DRIVER_FILLS_TRAPS) {
        table->pfnFillPath = &PATHINFO_FillPath32;
        table->pfnPatCopy = &PATHINFO_FillRect32;
      }
      return TRUE;
    case EMU_PCL6:
    case EMU_COLOR | EMU_PCL6:
      return TRUE;
    // Seven of the nine entries are replaced; brush realisation and pattern copy keep their PDL
    // functions.
    case EMU_GDI:
    case EMU_COLOR | EMU_GDI:
      table->pfnCopyBits = &ADSCopyBits;
      table->pfnBitBlt = &ADSBitBlt;
      table->pfnStretchBlt = &ADSStretchBlt;
      table->pfnStrokePath = &ADSStrokePath;
      table->pfnFillPath = &ADSFillPath;
      table->pfnStrokeAndFillPath = &ADSStrokeAndFillPath;
      table->pfnTextOut = &ADSTextOut;
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL OUTFUNC_DevDisable(PDEV* pdev, DRVENGINE* record) {
  if (!pdev || !record || !record->pvPrivate) return FALSE;
  // pOutFunc points to the same block, so it is freed once and both pointers are cleared.
  DrvFree(record->pvPrivate);
  record->pvPrivate = nullptr;
  pdev->pOutFunc = nullptr;
  return TRUE;
}

// Like the other ADS functions below, this draws nothing and reports success, so a call through
// the table is not treated as a failed drawing.
BOOL ADSCopyBits(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, PDEV*) { return TRUE; }
BOOL ADSBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*, ULONG,
               PDEV*) {
  return TRUE;
}
BOOL ADSStretchBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*,
                   POINTL*, ULONG, PDEV*) {
  return TRUE;
}
BOOL ADSStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, ULONG, PDEV*) {
  return TRUE;
}
BOOL ADSFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, ULONG, FLONG, PDEV*) { return TRUE; }
BOOL ADSStrokeAndFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*, ULONG,
                          FLONG, PDEV*) {
  return TRUE;
}
BOOL ADSTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, ULONG, PDEV*) {
  return TRUE;
}

// ---- State holder -----------------------------------------------------------------------

BOOL STATEOBJ_StoreObjData(STATEOBJ* holder, const void* data, DWORD size, DWORD flags) {
  if (!holder) return FALSE;
  // A copy is made only for real data with the owned flag. The holder's previous data is
  // overwritten without being freed, so callers that reuse a holder must release it first, as
  // STATEOBJ_UpdateEx does. If the allocation fails, the holder is left unchanged.
  if (data && size && (flags & STATEOBJ_OWNED)) {
    void* copy = DrvAlloc(size);
    if (!copy) return FALSE;
    std::memcpy(copy, data, size);
    holder->pvData = copy;
  } else {
    // Nothing to copy: the holder only points at the caller's data and must
    // not claim to own it.
    holder->pvData = const_cast<void*>(data);
    flags &= ~STATEOBJ_OWNED;
  }
  holder->cbData = size;
  holder->flFlags = flags;
  return TRUE;
}

STATEOBJ* STATEOBJ_CreateEx(const void* data, DWORD size, DWORD flags) {
  auto* holder = static_cast<STATEOBJ*>(DrvAlloc(sizeof(STATEOBJ)));
  if (!holder) return nullptr;
  if (!STATEOBJ_StoreObjData(holder, data, size, flags)) {
    DrvFree(holder);
    return nullptr;
  }
  return holder;
}

// The data is copied, so the caller may change or release its own buffer afterwards.
STATEOBJ* STATEOBJ_Create(const void* data, DWORD size) { return STATEOBJ_CreateEx(data, size, STATEOBJ_OWNED); }

// Sizes are compared first, so memcmp never reads past the shorter block. A missing holder always
// differs; with equal sizes, two null data pointers count as the same and one null pointer as a
// difference.
BOOL STATEOBJ_Differs(const STATEOBJ* holder, const void* data, DWORD size) {
  if (!holder || holder->cbData != size) return TRUE;
  if (!holder->pvData && !data) return FALSE;
  if (!holder->pvData || !data) return TRUE;
  return std::memcmp(holder->pvData, data, size) != 0;
}

namespace {
// Borrowed data is only forgotten. The pointer is cleared in both cases, so the holder never keeps
// the address of freed memory.
void FreeOwned(STATEOBJ* holder) {
  if ((holder->flFlags & STATEOBJ_OWNED) && holder->pvData) DrvFree(holder->pvData);
  holder->pvData = nullptr;
}
}  // namespace

// The caller must replace its pointer with the result, since a failed store frees the holder and
// returns null. The old data is released before the new data is copied, so data must not point
// into the holder's own copy.
STATEOBJ* STATEOBJ_UpdateEx(STATEOBJ* holder, const void* data, DWORD size, DWORD flags) {
  if (!holder) return STATEOBJ_Create(data, size);
  FreeOwned(holder);
  if (!STATEOBJ_StoreObjData(holder, data, size, flags)) {
    DrvFree(holder);
    return nullptr;
  }
  return holder;
}

STATEOBJ* STATEOBJ_Update(STATEOBJ* holder, const void* data, DWORD size) {
  return STATEOBJ_UpdateEx(holder, data, size, STATEOBJ_OWNED);
}

// Returns null so that a caller can delete and clear its pointer in one assignment. A null holder
// is accepted.
STATEOBJ* STATEOBJ_Delete(STATEOBJ* holder) {
  if (holder) {
    FreeOwned(holder);
    DrvFree(holder);
  }
  return nullptr;
}

// The flags decide the kind of copy. With the owned flag the data is duplicated; without it both
// holders point to the same data, and the new one must not be used after that data is freed.
STATEOBJ* STATEOBJ_CopyEx(const STATEOBJ* holder, DWORD flags) {
  if (!holder) return nullptr;
  return STATEOBJ_CreateEx(holder->pvData, holder->cbData, flags);
}

// Passes on the source's own flags, so an owning holder gives an independent copy and a borrowing
// one gives another borrower.
STATEOBJ* STATEOBJ_Copy(const STATEOBJ* holder) { return holder ? STATEOBJ_CopyEx(holder, holder->flFlags) : nullptr; }
