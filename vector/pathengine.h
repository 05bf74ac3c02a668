// The trapezoid path engine (engine 1 of the engine table): its context,
// its hooks and its two drawing functions, which fill paths and brush
// rectangles as HP-GL/2 polygons made of trapezoids.
#pragma once
#include <cstddef>

#include "plat/base.h"
#include "plat/engine.h"
#include "render/outfunc.h"
#include "vector/pathedge.h"
#include "vector/pathrec.h"
#include "vector/pathtrap.h"

struct PDEV;

typedef BOOL (*PFN_PATHOUTPUT)(PDEV* pdev, DWORD fillRule);

// Working state flags (PATHINFO::dwFlags).
enum : DWORD {
  PATHINFO_VLIST_OVERFLOW = 0x1,  // an edge of the working list was dropped
};

// The engine context: one zeroed block per device, the engine record's data.
struct PATHINFO {
  DWORD cSavedClipVerts;      // 0
  DWORD cVerts;               // 4: edges of the working / combined list
  VERTEX* pSavedClipVerts;    // 8
  VERTEX* pVerts;             // 12: the working / combined list
  VERTEX* pVertsEnd;          // 16: end of its capacity
  VERTEX* pVertsCur;          // 20: next free entry
  DWORD bEdgeAdded;           // 24
  TRAP* pTraps;               // 28
  DWORD cTrapCapacity;        // 32
  LONG yBand;                 // 36: current band bottom
  void* pTrapPath;            // 40
  void* pTrapPathCur;         // 44
  STATEOBJ* pFillState;       // 48
  STATEOBJ* pClipState;       // 52
  STATEOBJ* pPageState;       // 56
  VERTEX* pFillVerts;         // 60
  VERTEX* pClipVerts;         // 64
  VERTEX* pPageVerts;         // 68
  DWORD cFillVerts;           // 72
  DWORD cClipVerts;           // 76
  DWORD cPageVerts;           // 80
  DWORD cTraps;               // 84
  PFN_PATHOUTPUT pfnStrokeOutput;  // 88
  PFN_PATHOUTPUT pfnTrapOutput;    // 92
  DWORD dwFlags;              // 96: PATHINFO_VLIST_OVERFLOW
};
static_assert(offsetof(PATHINFO, pVerts) == 12 && offsetof(PATHINFO, bEdgeAdded) == 24);
static_assert(offsetof(PATHINFO, pTraps) == 28 && offsetof(PATHINFO, yBand) == 36);
static_assert(offsetof(PATHINFO, pFillState) == 48 && offsetof(PATHINFO, pFillVerts) == 60);
static_assert(offsetof(PATHINFO, cFillVerts) == 72 && offsetof(PATHINFO, cTraps) == 84);
static_assert(offsetof(PATHINFO, pfnTrapOutput) == 92 && sizeof(PATHINFO) == 100);

// Engine slot of the path engine in the device's engine table.
constexpr DWORD PATHINFO_ENGINE_SLOT = 1;
// The path engine's context of a device, or null.
PATHINFO* PATHINFO_FromPdev(const PDEV* pdev);

BOOL PATHINFO_DevEnable(PDEV* pdev, DRVENGINE* record);
BOOL PATHINFO_DevDisable(PDEV* pdev, DRVENGINE* record);
BOOL PATHINFO_DevReset(PDEV* newPdev, PDEV* oldPdev, DRVENGINE* newRecord, DRVENGINE* oldRecord);
BOOL PATHINFO_DocStartJob(PDEV* pdev, DRVENGINE* record);
BOOL PATHINFO_DocFlushPage(PDEV* pdev, DRVENGINE* record);

BOOL PATHINFO_FillRect(PDEV* pdev, CLIPOBJ* clip, RECTL* rect, BRUSHOBJ* brush, POINTL* brushOrigin, ULONG rop4);
BOOL PATHINFO_UpdateFill(PATHINFO* pi, const ADSPATH* path, DWORD size);
BOOL PATHINFO_UpdateClipping(PATHINFO* pi, const ADSPATH* path, DWORD size);
BOOL PATHINFO_DrawFillPath(PDEV* pdev, PATHINFO* pi, DWORD fillRule);
BOOL PATHINFO_SetDefaultClipping(PDEV* pdev);
// Builds an edge list of the path into *list / *count (owned by the caller).
BOOL PATHINFO_Path2VLIST(PATHINFO* pi, const ADSPATH* path, DWORD size, VERTEX** list, DWORD* count, BOOL clip);
BOOL PATHINFO_NullOutputFunc(PDEV* pdev, DWORD fillRule);

// HP-GL/2 output of the context's trapezoids as one polygon of one closed
// subpolygon each (the fill rule is not used). Writes nothing when no
// trapezoid can be drawn; FALSE without a context or once writing failed.
BOOL PCL5_OutputTraps(PDEV* pdev, DWORD fillRule);
// The four device-pixel corners of a trapezoid: bottom left, top left, top
// right, bottom right. FALSE for null arguments, a capacity below 4 or a
// trapezoid with top and bottom both at 0.
BOOL PATHINFO_Trap2SubPath(const TRAP* trap, POINTL* points, DWORD capacity);
