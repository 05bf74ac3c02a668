// Page layout: where each logical page lands on the physical sheet (N-up
// grids, booklet and fit-to-paper impositions, margins, zoom, poster tiles),
// and the routines that map every drawing size and position into the
// current cell.
//
// The whole state lives in one 592-byte record, LAYOUT, which sits inside the
// graphics library's device record (PDEV_OFF_LAYOUT) and is copied whole into
// the services library's per-job record; its offsets are a shared format.
//
// The routines run on the writers' command-state view (PDLSTATE). They find
// the layout through the view's sub-page-count pointer, which a host points
// at the layout's own field (PDL_BindPdev does; other hosts call
// LAYOUT_BindState). A view whose pointers do not lie in one LAYOUT has no
// layout: every routine then does nothing or gives its input back.
//
// Lengths inside LAYOUT are device pixels (value x dpi / 720 with the
// devmode's dmPrintQuality and dmYResolution); paper sizes are 1/720 inch;
// scales are per the divisor at offset 336 (1000, or 100 under zoom).
#pragma once

#include <cstddef>

#include "render/common/pdlstate.h"

// One logical page inside its cell (10 x i32).
struct SUBPAGE {
  LONG xScale;      // per the layout's divisor
  LONG yScale;
  LONG xPrintOrg;   // origin of the printable area
  LONG yPrintOrg;
  LONG xPageOrg;    // origin of the whole page
  LONG yPageOrg;
  LONG cxPrint;     // scaled printable width and length
  LONG cyPrint;
  LONG cxPage;      // scaled page width and length
  LONG cyPage;
};
static_assert(sizeof(SUBPAGE) == 40);

// Page selection of one page (19 x i32).
struct PAGEINFO {
  LONG lPaperId;        // dmPaperSize
  LONG lPaperIndex;     // index in the configuration
  LONG lPaperLength;    // dmPaperLength
  LONG lPaperWidth;     // dmPaperWidth
  char szPaperSelect[40];
  LONG lPaperFeed;
  LONG lOrientation;    // 1 portrait, 2 landscape
  LONG lDuplex;         // 1..3
  LONG lTraySelect;     // PCL paper-source code
  LONG lBinSelect;      // PCL output-bin code
};
static_assert(sizeof(PAGEINFO) == 19 * 4);
static_assert(offsetof(PAGEINFO, szPaperSelect) == 16);
static_assert(offsetof(PAGEINFO, lPaperFeed) == 56);
static_assert(offsetof(PAGEINFO, lOrientation) == 60);
static_assert(offsetof(PAGEINFO, lDuplex) == 64);
static_assert(offsetof(PAGEINFO, lTraySelect) == 68);
static_assert(offsetof(PAGEINFO, lBinSelect) == 72);

// The reorder and finishing word: the devmode's booklet word, adjusted. Its
// low byte is the booklet mode; non-zero means the job is imposed by
// reordering.
typedef DWORD REORDERFLAGS;
enum : DWORD {
  REORDER_BOOKLET_MASK = 0x00FF,
  REORDER_STAPLE_MATCHES_STACK = 0x0400,
  REORDER_REVERSE_STACK = 0x0800,  // also: booklet mode 1 without staple direction
  REORDER_BACK_COVER = 0x8000,
};

// Selection information, 14 x i32 by element.
enum : int {
  SEL_ROW_FIRST = 0,      // 1: cells advance along a row first
  SEL_TOP_DOWN = 1,       // 1: rows run top to bottom
  SEL_LEFT_RIGHT = 2,     // 1: columns run left to right
  SEL_PAPER_LOCK = 3,
  SEL_BORDER = 4,
  SEL_RESERVED5 = 5,
  SEL_MARGIN_LEFT = 6,
  SEL_MARGIN_TOP = 7,
  SEL_MARGIN_RIGHT = 8,
  SEL_MARGIN_BOTTOM = 9,
  SEL_ZOOM = 10,
  SEL_GAP = 11,
  SEL_UNUSED12 = 12,
  SEL_REORDER = 13,       // REORDERFLAGS
  SEL_COUNT = 14,
};

// Poster tiling of one zoomed page (12 x i32).
struct POSTERINFO {
  LONG nAcross;
  LONG nDown;
  LONG xFirstOffset;
  LONG xStep;
  LONG yFirstOffset;
  LONG yStep;
  LONG xMargin;      // centring margins
  LONG yMargin;
  LONG xSavedOrg;    // printable origin before the tiles
  LONG ySavedOrg;
  LONG nColumn;      // current tile
  LONG nRow;
};
static_assert(sizeof(POSTERINFO) == 48);

enum : int { LAYOUT_MAX_CELLS = 32 };

struct LAYOUT {
  LONG xBaseScale;            // 1000
  LONG yBaseScale;
  LONG bKeepOrientation;      // 0 after the best fit turned the sheet
  PAPERFORMAT sheet;          // the sheet's paper
  LONG cxCell;                // cell size after the border reduction
  LONG cyCell;
  LONG xCellOrg;              // origin of the current cell
  LONG yCellOrg;
  POINTL aCellOrg[LAYOUT_MAX_CELLS];  // front side 0..n-1, back side n..2n-1
  LONG nSubPages;             // sub-pages per sheet; -1: N-up off
  LONG bRotated;              // the layout's page orientation differs from dmOrientation
  LONG lAngle;                // 90
  LONG xTranslate;
  LONG yTranslate;
  LONG lDivisor;              // 1000, or 100 under zoom
  SUBPAGE subPage;
  SUBPAGE* pSubPage;          // always &subPage of the same copy
  PAGEINFO pageInfo;
  LONG aSel[SEL_COUNT];       // selection information; aSel[SEL_REORDER] is REORDERFLAGS
  LONG bSubPageOpen;
  LONG xReduceOff;            // reduced cell inside the full cell
  LONG yReduceOff;
  POSTERINFO poster;
  BYTE abReserved[8];
  LONG xClipOff;              // clip offsets of the clip adjustment; never set
  LONG yClipOff;
};
static_assert(sizeof(LAYOUT) == 592);
static_assert(offsetof(LAYOUT, xBaseScale) == 0);
static_assert(offsetof(LAYOUT, yBaseScale) == 4);
static_assert(offsetof(LAYOUT, bKeepOrientation) == 8);
static_assert(offsetof(LAYOUT, sheet) == 12 && offsetof(LAYOUT, sheet) == LAYOUT_OFF_SHEETFORMAT);
static_assert(offsetof(LAYOUT, cxCell) == 44 && offsetof(LAYOUT, cyCell) == 48);
static_assert(offsetof(LAYOUT, xCellOrg) == 52 && offsetof(LAYOUT, yCellOrg) == 56);
static_assert(offsetof(LAYOUT, aCellOrg) == 60);
static_assert(offsetof(LAYOUT, nSubPages) == 316 && offsetof(LAYOUT, nSubPages) == LAYOUT_OFF_SUBPAGES);
static_assert(offsetof(LAYOUT, bRotated) == 320 && offsetof(LAYOUT, bRotated) == LAYOUT_OFF_ROTATION);
static_assert(offsetof(LAYOUT, lAngle) == 324);
static_assert(offsetof(LAYOUT, xTranslate) == 328 && offsetof(LAYOUT, yTranslate) == 332);
static_assert(offsetof(LAYOUT, lDivisor) == 336);
static_assert(offsetof(LAYOUT, subPage) == 340);
static_assert(offsetof(LAYOUT, pSubPage) == 380 && sizeof(SUBPAGE*) == 4);
static_assert(offsetof(LAYOUT, pageInfo) == 384);
static_assert(offsetof(LAYOUT, aSel) == 460);
static_assert(offsetof(LAYOUT, aSel) + 4 * SEL_REORDER == 512);
static_assert(offsetof(LAYOUT, bSubPageOpen) == 516);
static_assert(offsetof(LAYOUT, xReduceOff) == 520 && offsetof(LAYOUT, yReduceOff) == 524);
static_assert(offsetof(LAYOUT, poster) == 528);
static_assert(offsetof(LAYOUT, xClipOff) == 584 && offsetof(LAYOUT, yClipOff) == 588);
static_assert(PDEV_OFF_LAYOUT + offsetof(LAYOUT, aSel) + 4 * SEL_REORDER == 8568);
static_assert(PDEV_OFF_LAYOUT + offsetof(LAYOUT, poster) == 8584);

// Page flags (DOCSTATE) that the layout reads and writes.
enum : BYTE {
  DOCSTATE_CONTENT = 0x04,        // something was drawn on the page
  DOCSTATE_OUTLINE_DRAWN = 0x08,  // the cell outline is on the page
  DOCSTATE_PAGE_STARTED = 0x10,
};

// The grid table: {rows, columns, 0} by requested count.
struct NUPCHOICE {
  LONG nRows;
  LONG nColumns;
  LONG lReserved;
};
extern const NUPCHOICE choices[17];

// ---- Binding ---------------------------------------------------------------------

// Points the view's sub-page count, rotation flag and sheet format at the
// layout and installs the coordinate hooks of the writers.
void LAYOUT_BindState(PDLSTATE* rec, LAYOUT* layout);
// The layout behind a view, or null when the view has none.
LAYOUT* LAYOUT_Of(const PDLSTATE* rec);

// ---- Record lifetime ----------------------------------------------------------------

void InitLayout(LAYOUT* layout, LONG count);
void DefaultLayout(LAYOUT* layout);
void CopyLayout(LAYOUT* dst, const LAYOUT* src);
void SetPaperInfoToUnknown(PAGEINFO* pageInfo);
void InitPosterSettings(POSTERINFO* poster);

// ---- Sub-pages ----------------------------------------------------------------------
// sheetCounter chooses the cell; pageFlags (DOCSTATE, may be null) gets the
// outline-drawn bit cleared when a cell is placed.

void InitSubPages(PDLSTATE* rec, DWORD sheetCounter, BYTE* pageFlags);
// Builds both records from the devmode; returns the sub-pages per sheet to
// lay out, or 0 when N-up is off.
LONG InitPaperSelInfo(PDLSTATE* rec, PAGEINFO* pageInfo, LONG* selInfo);
void InitSubPagesEx(PDLSTATE* rec, const PAGEINFO* pageInfo, const LONG* selInfo, LONG count,
                    DWORD sheetCounter, BYTE* pageFlags);
void NewSubPage(PDLSTATE* rec, DWORD sheetCounter, BYTE* pageFlags);
void EndSubPage(PDLSTATE* rec);
void RecalcSubPage(PDLSTATE* rec, DWORD sheetCounter, BYTE* pageFlags);
LONG GetSubPage(PDLSTATE* rec, DWORD sheetCounter);
void PDL_SetTranslation(PDLSTATE* rec, LAYOUT* layout);
// Rows and columns of a count, exchanged when the orientation is not 1;
// the sub-pages per sheet, or -1 for a count without a grid.
LONG GetRowsAndColsPerSheet(LONG count, LONG orientation, LONG* rows, LONG* columns);

// ---- Paper formats --------------------------------------------------------------------

BOOL GetPaperFormat(ENVDEVMODE* dm, PAPERFORMAT* format, LONG paperIndex, LONG paperId, LONG orientation);
BOOL GetCustPaperFormat(ENVDEVMODE* dm, PAPERFORMAT* format, LONG orientation);
LONG ValidateCurrPaperIndex(ENVDEVMODE* dm);
void RotatePaperFormat(PAPERFORMAT* format);

// ---- Coordinate routines of the current cell ----------------------------------------

LONG ScaleNupWd(PDLSTATE* rec, LONG w);
LONG ScaleNupHt(PDLSTATE* rec, LONG h);
LONG ScaleNupPosX(PDLSTATE* rec, LONG x, LONG rotation);
LONG ScaleNupPosY(PDLSTATE* rec, LONG y, LONG rotation);
LONG CalScaledWd(PDLSTATE* rec, LONG start, LONG w);
LONG CalScaledHt(PDLSTATE* rec, LONG start, LONG h);
void SetNupTextDirection(PDLSTATE* rec, LONG orientation, POINTL* direction);
void SetNupPrintDirection(PDLSTATE* rec, LONG angle, BOOL hpgl);
// out receives the clip rectangle limited to the enlarged cell (in: the
// rectangle, or null for the limit itself). FALSE: no adjustment, out untouched.
BOOL AdjustClippingForNUP(PDLSTATE* rec, RECTL* out, const RECTL* in);
void ISectRect(RECTL* out, const RECTL* a, const RECTL* b);

// ---- Poster tiles and cell outlines -------------------------------------------------

void CalcPosterSettings(PDLSTATE* rec, LAYOUT* layout, POSTERINFO* poster, LONG zoom, LONG hundred);
void OutlineSubPage(PDLSTATE* rec, BYTE* pageFlags);
void DrawOutline(PDLSTATE* rec);
