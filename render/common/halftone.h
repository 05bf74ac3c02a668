// Halftoning: ordered (threshold) dithering of gray rows on monochrome
// devices.
//
// A pixel of gray g (0 black .. 255 white) in device row y, column x prints
// black exactly when g < threshold(y mod height, x mod width): the matrix
// tiles the page from its origin. A DITHER bundles one threshold matrix with
// its renderers; a DITHERLIST holds the dithers of a printer model, those the
// compiled configuration names (sections 33 to 37) or the first built-in one.
//
// The process keeps one current halftone (the one the last list made or
// selected); the gray pattern brushes of the transfer tables render from it.
#pragma once

#include <cstddef>

#include "config/cfgbinary.h"
#include "config/envdevmode.h"
#include "render/common/pdlstate.h"

// DITHER flags.
enum : WORD {
  DITHER_INITIALIZED = 0x1,
  DITHER_GENERIC = 0x2,  // any size: no doubled rows, no pattern cache
  DITHER_OWNSMATRIX = 0x8,
};

// Tiles of the pattern cache: one per gray level 0..255 and a spare one.
constexpr DWORD HT_CACHE_TILES = 257;
constexpr DWORD HT_BUILTIN_COUNT = 8;

struct DITHER;
typedef BOOL (*PFN_HTINIT)(DITHER* d);
typedef BOOL (*PFN_HTFREE)(DITHER* d);
// Renders count gray pixels of device row y into 1-bit output (most
// significant bit first, 1 = black); phase is the destination x modulo the
// matrix width. out holds outBytes >= (count + 7) / 8 bytes.
typedef void (*PFN_HTRENDERROW)(const DITHER* d, LONG count, LONG phase, LONG y, LONG outBytes,
                                const BYTE* gray, BYTE* out);
// Renders the gray row and sends it (WriteScan).
typedef LONG (*PFN_HTWRITEGRAYROW)(PDLSTATE* rec, const DITHER* d, LONG count, LONG phase, LONG y,
                                   LONG outBytes, BYTE* out, const BYTE* gray);
// The same for a row given as runs of equal gray; gray is the same row as
// bytes (read only by renderers without a pattern cache).
typedef LONG (*PFN_HTWRITERUNRENDER)(PDLSTATE* rec, const DITHER* d, LONG count, LONG phase, LONG y,
                                     LONG outBytes, BYTE* out, const LONG* runLengths,
                                     const BYTE* runValues, LONG runCount, const BYTE* gray);
typedef LONG (*PFN_HTWRITESCAN)(PDLSTATE* rec, const BYTE* row, BYTE* seed, LONG length, LONG morePlanes);
// Writes the fill pattern of one gray level: height rows of pattern row bytes.
typedef BOOL (*PFN_HTGRAYPATTERN)(const DITHER* d, LONG gray, BYTE* out);

struct DITHER {
  WORD wFlags;
  LONG cx;         // matrix width
  LONG cy;         // matrix height
  LONG lStride;    // bytes between threshold rows of ppRows
  BYTE* pMatrix;   // cy rows of cx thresholds
  DWORD dwReserved1;
  DWORD dwReserved2;
  DWORD fBySize;   // never set
  PFN_HTINIT Init;
  PFN_HTFREE Free;
  PFN_HTRENDERROW RenderRow;
  PFN_HTWRITEGRAYROW WriteGrayRow;
  PFN_HTWRITERUNRENDER WriteRunRender;
  PFN_HTWRITESCAN WriteScan;
  PFN_HTGRAYPATTERN GrayPattern;
  LONG cbPatternRow;  // (cx + 7) / 8 rounded up to even
  LONG cbPattern;     // cbPatternRow x cy
  // Run-time blocks.
  BYTE* pDoubled;      // cy rows of the matrix row twice
  BYTE** ppRows;       // cy threshold row pointers
  BYTE* pCache;        // HT_CACHE_TILES tiles of (cx / 8) x cy bytes
  BYTE* pScratchThresh;
  BYTE* pScratchGray;
};
static_assert(sizeof(void*) == 4, "the records are laid out for 32-bit pointers");
static_assert(offsetof(DITHER, cx) == 4 && offsetof(DITHER, pMatrix) == 16);
static_assert(offsetof(DITHER, Init) == 32 && offsetof(DITHER, GrayPattern) == 56);
static_assert(offsetof(DITHER, cbPatternRow) == 60 && offsetof(DITHER, pDoubled) == 68);
static_assert(sizeof(DITHER) == 88);

struct DITHERLIST;
typedef void (*PFN_HTNOTIFY)(DITHER* current, void* device, DITHER* again);

struct DITHERLIST {
  DWORD dwReserved0;
  DWORD cDithers;
  DITHER* pDithers;
  DWORD iCurrent;
  DITHER* pCurrent;
  PFN_HTNOTIFY pfnNotify;  // null
  DWORD dwReserved1;
};
static_assert(sizeof(DITHERLIST) == 28);
static_assert(offsetof(DITHERLIST, pCurrent) == 16);

// The built-in matrices in the order of their section-35 identifiers.
extern const BYTE DITHER_HP_Fine256[256];
extern const BYTE DITHER_HP_HighCont256[256];
extern const BYTE DITHER_MSU_None256[256];
extern const BYTE DITHER_MSU_Coarse256[256];
extern const BYTE DITHER_MSU_Fine256[256];
extern const BYTE DITHER_MSU_LineArt256[256];
extern const BYTE DITHER_PS_Default256[256];
extern const BYTE DITHER_QRV_Default64[64];
extern const DITHER _DITHER_BuiltIns[HT_BUILTIN_COUNT];
extern const DITHER _DRVHT_Single;

// ---- Lists -------------------------------------------------------------------

// Loads the devmode's configuration, builds its list, makes entry 0 current
// and initialises it. NULL without a configuration of version 33, for a bad
// entry or when memory runs out.
DITHERLIST* DRVHT_CreateDithers(ENVDEVMODE* dm);
BOOL DRVHT_InitDitherList(DITHERLIST* list, ENVDEVMODE* dm);
// The same from a configuration at hand (cfg locked by the caller).
BOOL DRVHT_InitDitherListFromCfg(DITHERLIST* list, const CFGBINARY* cfg);
BOOL DRVHT_AddInternalDither(DITHER* slot, const DITHER* builtIn);
// matrixData holds dataBytes bytes (the data of section 37). A matrix of
// width or height 0, or one that does not lie within the data, is refused.
BOOL DRVHT_AddExternalDither(DITHER* slot, const CFGHTMATRIX* matrix, const BYTE* matrixData,
                             DWORD dataBytes);
// Makes entry index of list current and initialises it; the current dither
// or NULL (index outside the list, initialisation failed: the current one
// stays). device is handed to the list's notify function.
DITHER* DRVHT_SelectDither(void* device, DITHERLIST* list, LONG index);
// Frees every entry, the array and the list; NULL.
DITHERLIST* DRVHT_DeleteDithers(DITHERLIST* list);
BOOL HT_SelectDither(DITHER* d);

// The process's current halftone, or NULL.
const DITHER* HT_CurrentDither();

// Loads the devmode's configuration for the halftoning and the colour
// correction. The graphics library's loader (gfx::RetrieveDeviceInfo) serves
// by default; a library with a loader of its own installs it here (null
// returns to the default).
typedef BOOL (*PFN_HTCFGLOADER)(ENVDEVMODE* dm);
void HT_SetCfgLoader(PFN_HTCFGLOADER loader);
BOOL HT_LoadCfg(ENVDEVMODE* dm);

// ---- Renderers -----------------------------------------------------------------

BOOL HT_InitDither(DITHER* d);
BOOL HT_FreeDither(DITHER* d);
BOOL HT_InitSingleThresh(DITHER* d);
BOOL HT_InitDoubleThresh(DITHER* d);
BOOL HT_InitScreenCache(DITHER* d);
void HT_RenderRow16x16(const DITHER* d, LONG count, LONG phase, LONG y, LONG outBytes, const BYTE* gray,
                       BYTE* out);
void HT_RenderRow8x8(const DITHER* d, LONG count, LONG phase, LONG y, LONG outBytes, const BYTE* gray,
                     BYTE* out);
void HT_RenderRowANY(const DITHER* d, LONG count, LONG phase, LONG y, LONG outBytes, const BYTE* gray,
                     BYTE* out);
// Renders against matrix row (y mod cy) rotated left by phase into scratch.
void HT_RenderLoTech(const BYTE* matrix, LONG cx, LONG cy, BYTE* scratch, LONG count, LONG phase, LONG y,
                     LONG outBytes, const BYTE* gray, BYTE* out);
LONG HT_WriteGrayRow(PDLSTATE* rec, const DITHER* d, LONG count, LONG phase, LONG y, LONG outBytes, BYTE* out,
                     const BYTE* gray);
LONG HT_WriteRunRender16x16(PDLSTATE* rec, const DITHER* d, LONG count, LONG phase, LONG y, LONG outBytes,
                            BYTE* out, const LONG* runLengths, const BYTE* runValues, LONG runCount,
                            const BYTE* gray);
LONG HT_WriteRunRender8x8(PDLSTATE* rec, const DITHER* d, LONG count, LONG phase, LONG y, LONG outBytes,
                          BYTE* out, const LONG* runLengths, const BYTE* runValues, LONG runCount,
                          const BYTE* gray);
LONG HT_WriteRunRenderANY(PDLSTATE* rec, const DITHER* d, LONG count, LONG phase, LONG y, LONG outBytes,
                          BYTE* out, const LONG* runLengths, const BYTE* runValues, LONG runCount,
                          const BYTE* gray);
// OR a 16- or 8-pixel pattern (pixel 0 of the row at bit 15 / bit 7) into
// pixels [start, start + length) of out.
void fastgray16(BYTE* out, LONG start, LONG length, WORD pattern);
void fastgray8(BYTE* out, LONG start, LONG length, BYTE pattern);
BOOL HT_GrayPattern16x16(const DITHER* d, LONG gray, BYTE* out);
BOOL HT_GrayPattern8x8(const DITHER* d, LONG gray, BYTE* out);
BOOL HT_GrayPatternANY(const DITHER* d, LONG gray, BYTE* out);
