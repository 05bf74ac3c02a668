// The engine framework (DRVENGINE, DRV_Engines), the drawing-function table
// OUTFUNC through which the drawing entries dispatch, the drawing functions
// of its slots, and the state holder STATEOBJ.
#pragma once

#include <cstddef>

#include "plat/base.h"
#include "plat/engine.h"

// Forward declarations are enough here because the signatures pass both types by pointer. PDEV
// stays incomplete in this header, while DRVENGINE is defined further down, after PATHINFO_InitEng
// has already used its name.
struct PDEV;
struct DRVENGINE;

// ---- Drawing functions ---------------------------------------------------------
// Each takes the arguments of its engine call followed by the device.

typedef BOOL (*PFN_OUTCOPYBITS)(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                                POINTL* sourcePoint, PDEV* pdev);
// The device comes last, after rop4, so an entry can forward its own arguments unchanged and
// append the device it found.
typedef BOOL (*PFN_OUTBITBLT)(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                              RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush,
                              POINTL* brushOrigin, ULONG rop4, PDEV* pdev);
// Unlike the bit-block transfer, this takes no brush and no rop4; the last engine argument is the
// stretch mode.
typedef BOOL (*PFN_OUTSTRETCHBLT)(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                                  COLORADJUSTMENT* colourAdjust, POINTL* halftoneOrigin, RECTL* targetRect,
                                  RECTL* sourceRect, POINTL* maskPoint, ULONG mode, PDEV* pdev);
// Stroking needs the transform and the line attributes as well as the path; filling takes neither,
// but has an options word instead.
typedef BOOL (*PFN_OUTSTROKEPATH)(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                                  POINTL* brushOrigin, LINEATTRS* lineAttrs, ULONG mix, PDEV* pdev);
typedef BOOL (*PFN_OUTFILLPATH)(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin,
                                ULONG mix, FLONG options, PDEV* pdev);
// Stroke and fill each have their own brush, but share one brush origin and one mix.
typedef BOOL (*PFN_OUTSTROKEANDFILLPATH)(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                                         BRUSHOBJ* strokeBrush, LINEATTRS* lineAttrs, BRUSHOBJ* fillBrush,
                                         POINTL* brushOrigin, ULONG mix, FLONG options, PDEV* pdev);
typedef BOOL (*PFN_OUTREALIZEBRUSH)(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                                    XLATEOBJ* xlate, ULONG hatch, PDEV* pdev);
// Text carries two brushes and two rectangles of the same types, so swapped arguments would still
// compile.
typedef BOOL (*PFN_OUTTEXTOUT)(SURFOBJ* surface, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extraRect,
                               RECTL* opaqueRect, BRUSHOBJ* foreground, BRUSHOBJ* background, POINTL* brushOrigin,
                               ULONG mix, PDEV* pdev);
// Pattern copy: the same arguments as the bit-block transfer.
typedef PFN_OUTBITBLT PFN_OUTPATCOPY;

// The nine-slot drawing-function table.
struct OUTFUNC {
  // The order of the members is the layout: with four-byte pointers, slot n lies at byte 4 * n.
  PFN_OUTCOPYBITS pfnCopyBits;                  // 0
  PFN_OUTBITBLT pfnBitBlt;                      // 1
  PFN_OUTSTRETCHBLT pfnStretchBlt;              // 2
  PFN_OUTSTROKEPATH pfnStrokePath;              // 3
  PFN_OUTFILLPATH pfnFillPath;                  // 4
  PFN_OUTSTROKEANDFILLPATH pfnStrokeAndFillPath;  // 5
  PFN_OUTREALIZEBRUSH pfnRealizeBrush;          // 6
  PFN_OUTTEXTOUT pfnTextOut;                    // 7
  // This has the same type as slot 1, so the compiler accepts a bit-block function in either slot
  // and can't catch the two being swapped.
  PFN_OUTPATCOPY pfnPatCopy;                    // 8
};
// Nine pointers of four bytes give 36, so a build with eight-byte pointers stops here.
static_assert(sizeof(OUTFUNC) == 36);
// Slot 4 at 16 and slot 8 at 32 catch a slot inserted or removed before them. Swapping two slots,
// such as 1 and 2, passes both checks, so keep the order by hand.
static_assert(offsetof(OUTFUNC, pfnFillPath) == 16 && offsetof(OUTFUNC, pfnPatCopy) == 32);

// PCL 5 / HP-GL/2 raster path.
BOOL PDLCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                 POINTL* sourcePoint, PDEV* pdev);
BOOL PDLBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
               POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ULONG rop4, PDEV* pdev);
BOOL PDLStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                   COLORADJUSTMENT* colourAdjust, POINTL* halftoneOrigin, RECTL* targetRect, RECTL* sourceRect,
                   POINTL* maskPoint, ULONG mode, PDEV* pdev);
BOOL PDLRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate, ULONG hatch,
                     PDEV* pdev);
// HP-GL/2 paths and text.
BOOL PDLStrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                   POINTL* brushOrigin, LINEATTRS* lineAttrs, ULONG mix, PDEV* pdev);
BOOL PDLFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, ULONG mix,
                 FLONG options, PDEV* pdev);
BOOL PDLStrokeAndFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* strokeBrush,
                          LINEATTRS* lineAttrs, BRUSHOBJ* fillBrush, POINTL* brushOrigin, ULONG mix, FLONG options,
                          PDEV* pdev);
BOOL PDLTextOut(SURFOBJ* surface, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extraRect, RECTL* opaqueRect,
                BRUSHOBJ* foreground, BRUSHOBJ* background, POINTL* brushOrigin, ULONG mix, PDEV* pdev);
// Shares its signature with PDLBitBlt, so only the slot it is assigned to tells the two apart.
BOOL PDL_PatCopy(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                 POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ULONG rop4, PDEV* pdev);
// The path engine: its InitEng hook and the trapezoid fills.
BOOL PATHINFO_InitEng(DRVENGINE* record);
// Has the slot 4 signature, so it can stand in the table in place of PDLFillPath.
BOOL PATHINFO_FillPath32(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin,
                         ULONG mix, FLONG options, PDEV* pdev);
// Despite its name, this takes the full bit-block argument list, not a rectangle and a brush, so
// it fits slots 1 and 8.
BOOL PATHINFO_FillRect32(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                         RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush,
                         POINTL* brushOrigin, ULONG rop4, PDEV* pdev);
// Object-stream mode: draw nothing, TRUE.
BOOL ADSCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                 POINTL* sourcePoint, PDEV* pdev);
// TRUE tells the caller that the call was handled, although no marks are made; FALSE would report
// it as not drawn.
BOOL ADSBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
               POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ULONG rop4, PDEV* pdev);
BOOL ADSStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                   COLORADJUSTMENT* colourAdjust, POINTL* halftoneOrigin, RECTL* targetRect, RECTL* sourceRect,
                   POINTL* maskPoint, ULONG mode, PDEV* pdev);
BOOL ADSStrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                   POINTL* brushOrigin, LINEATTRS* lineAttrs, ULONG mix, PDEV* pdev);
BOOL ADSFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, ULONG mix,
                 FLONG options, PDEV* pdev);
BOOL ADSStrokeAndFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* strokeBrush,
                          LINEATTRS* lineAttrs, BRUSHOBJ* fillBrush, POINTL* brushOrigin, ULONG mix, FLONG options,
                          PDEV* pdev);
// The object-stream set ends here with seven functions. It declares none for slot 6, brush
// realization, or slot 8, pattern copy.
BOOL ADSTextOut(SURFOBJ* surface, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extraRect, RECTL* opaqueRect,
                BRUSHOBJ* foreground, BRUSHOBJ* background, POINTL* brushOrigin, ULONG mix, PDEV* pdev);

// ---- Engine framework -------------------------------------------------------------

typedef BOOL (*PFN_ENGINIT)(DRVENGINE* record);
// One type serves enabling, disabling, job start, job end and page flush, so a hook placed in the
// wrong one of these five members still compiles.
typedef BOOL (*PFN_ENGDEV)(PDEV* pdev, DRVENGINE* record);
// The new device and its record come before the old ones in each pair. Both sides have the same
// types, so a reversed call compiles without complaint.
typedef BOOL (*PFN_ENGRESET)(PDEV* newPdev, PDEV* oldPdev, DRVENGINE* newRecord, DRVENGINE* oldRecord);

// One engine: its private data and its hooks (a null hook is skipped and
// counts as success).
struct DRVENGINE {
  // Hooks are handed their record as well as the device, which is how they reach this pointer.
  // DRV_Engines is const, so per-device data belongs in the device's own copy of the table,
  // PDEV::pEngines.
  void* pvPrivate;
  // Receives the record alone, so this step can't depend on any device; work that needs a PDEV
  // belongs in pfnDevEnable.
  PFN_ENGINIT pfnInitEng;
  PFN_ENGDEV pfnDevEnable;
  PFN_ENGDEV pfnDevDisable;
  // The only hook that sees two devices and two records at once, which lets it carry private data
  // from one to the other.
  PFN_ENGRESET pfnDevReset;
  PFN_ENGDEV pfnDocStartJob;
  PFN_ENGDEV pfnDocEndJob;
  PFN_ENGDEV pfnDocFlushPage;
};
// One data pointer and seven hooks, four bytes each, give 32.
static_assert(sizeof(DRVENGINE) == 32);
static_assert(offsetof(DRVENGINE, pfnDevReset) == 16 && offsetof(DRVENGINE, pfnDocFlushPage) == 28);

// Changing this count also means changing the 160 asserted below, which is 5 * 32.
constexpr DWORD DRV_ENGINE_COUNT = 5;
// Slot 0: the drawing-function engine; slot 1: the path engine.
extern const DRVENGINE DRV_Engines[DRV_ENGINE_COUNT];
static_assert(sizeof(DRVENGINE) * DRV_ENGINE_COUNT == 160);

// The array and its length come back through separate out parameters, matching the pEngines and
// cEngines pair kept in the device record.
BOOL DRV_GetEngines(DRVENGINE** table, DWORD* count);
// Takes the address of the table pointer, as the getter does, but no count.
BOOL DRV_FreeEngines(DRVENGINE** table);
BOOL PDL_GetEngines(DRVENGINE** list, DWORD* count);
BOOL PDL_FreeEngines(DRVENGINE** list);

BOOL DRVENG_Enable(PDEV* pdev);
BOOL DRVENG_Disable(PDEV* pdev);
// Takes the new device first, the reverse of DrvResetPDEV, which takes the old one first. Check
// the order when passing its arguments on.
BOOL DRVENG_Reset(PDEV* newPdev, PDEV* oldPdev);
BOOL DRVENG_StartJob(PDEV* pdev);
BOOL DRVENG_EndJob(PDEV* pdev);
BOOL DRVENG_FlushPage(PDEV* pdev);

// The drawing-function engine.
BOOL OUTFUNC_InitEng(DRVENGINE* record);
// This and OUTFUNC_DevDisable both match PFN_ENGDEV, so they fit the enable and disable hooks of a
// record.
BOOL OUTFUNC_DevEnable(PDEV* pdev, DRVENGINE* record);
BOOL OUTFUNC_DevDisable(PDEV* pdev, DRVENGINE* record);

// ---- State holder -------------------------------------------------------------------

// The last-seen copy of some state. With STATEOBJ_OWNED the holder owns a
// private copy of the data (freed with it); otherwise it only points at the
// caller's data.
struct STATEOBJ {
  // Without STATEOBJ_OWNED the caller's data must outlive the holder, and a change made to it in
  // place shows through this pointer too, so the earlier value is lost.
  void* pvData;
  DWORD cbData;
  DWORD flFlags;
};
// A four-byte pointer and two DWORDs, with no padding.
static_assert(sizeof(STATEOBJ) == 12);
constexpr DWORD STATEOBJ_OWNED = 2;

// The Ex forms let the caller choose the flags, and with them the ownership; the short forms take
// no flags argument.
STATEOBJ* STATEOBJ_CreateEx(const void* data, DWORD size, DWORD flags);
STATEOBJ* STATEOBJ_Create(const void* data, DWORD size);
// Reports success as a BOOL, whereas the update calls below return a holder pointer.
BOOL STATEOBJ_StoreObjData(STATEOBJ* holder, const void* data, DWORD size, DWORD flags);
BOOL STATEOBJ_Differs(const STATEOBJ* holder, const void* data, DWORD size);
STATEOBJ* STATEOBJ_UpdateEx(STATEOBJ* holder, const void* data, DWORD size, DWORD flags);
STATEOBJ* STATEOBJ_Update(STATEOBJ* holder, const void* data, DWORD size);
STATEOBJ* STATEOBJ_Delete(STATEOBJ* holder);
// The source is const and the flags are passed afresh, so the ownership of the copy is chosen
// here.
STATEOBJ* STATEOBJ_CopyEx(const STATEOBJ* holder, DWORD flags);
STATEOBJ* STATEOBJ_Copy(const STATEOBJ* holder);
