// Stretchers and source formats of the raster path.
//
// A stretcher reads the source bitmap of one raster request (STRETCHINFO),
// maps it to the destination size through a column map and the row mapping
// below, and sends the rows: indexed, RGB or gray rows straight through the
// compressed row writer, or, on monochrome devices, gray rows through the
// current halftone. One stretcher serves one source format and device kind;
// the per-document table DIBFUNC picks it.
//
// Source rows are addressed as pvBits + |lDelta| x row; bit 0 of the
// request's bitmap flags says the rows are stored top-down. A source row or
// column outside the bitmap is never read: rows are taken from the nearest
// row of the bitmap, columns from the nearest column.
#pragma once

#include <cstddef>

#include "plat/engine.h"
#include "render/common/pdlstate.h"

struct PDEV;

// The raster request of one bitmap operation.
struct STRETCHINFO {
  LONG xSrc;          // first source column to read
  LONG ySrc;          // first source row to read
  ULONG cxSrc;        // source columns covered (at least 1)
  ULONG cySrc;        // source rows covered (at least 1)
  LONG xDst;          // device column of the raster's left edge
  LONG yDst;          // device row of the raster's top edge
  ULONG cxDst;        // pixels per output row
  ULONG cyDst;        // output rows
  LONG xSrcClipped;   // source x moved right by the clip
  LONG xClipOffset;   // destination pixels cut off at the left by the clip
  LONG yClipOffset;   // destination rows cut off at the top by the clip
  LONG lScaleX;       // larger extent x 1000 / smaller extent
  LONG lScaleY;
  USHORT fShrinkX;    // 1: source at least as wide as the destination
  USHORT fShrinkY;
  SURFOBJ* psoSrc;
  USHORT fjBitmap;    // copy of the source's fjBitmap; bit 0 top-down
  XLATEOBJ* pxlo;
};
static_assert(offsetof(STRETCHINFO, xSrcClipped) == 32);
static_assert(offsetof(STRETCHINFO, lScaleX) == 44);
static_assert(offsetof(STRETCHINFO, fShrinkX) == 52);
static_assert(offsetof(STRETCHINFO, psoSrc) == 56);
static_assert(offsetof(STRETCHINFO, fjBitmap) == 60);
static_assert(offsetof(STRETCHINFO, pxlo) == 64);
static_assert(sizeof(STRETCHINFO) == 68);

constexpr USHORT STRETCH_TOPDOWN = 0x0001;
// Driver's own bit of the copy: the picture is turned left to right (a
// stretch to a target whose right edge lies left of its left edge). The clip
// offset x of a turned request counts from the right edge of the target.
constexpr USHORT STRETCH_MIRRORED = 0x8000;
constexpr LONG STRETCH_SCALE_ONE = 1000;

// Bits per pixel and compression (1 8-bit run-length, 2 4-bit run-length)
// of the engine's bitmap formats 0 .. 8.
constexpr ULONG BMF_FORMAT_COUNT = 9;
extern const BYTE BMF2Depth[BMF_FORMAT_COUNT];
extern const BYTE BMF2Comp[BMF_FORMAT_COUNT];
// The run-length formats, which the engine's format list above 6 adds.
constexpr ULONG BMF_FORMAT_4RLE = 7;
constexpr ULONG BMF_FORMAT_8RLE = 8;
enum : BYTE {
  BMFCOMP_NONE = 0,
  BMFCOMP_RLE8 = 1,
  BMFCOMP_RLE4 = 2,
};

// Every stretcher: rows sent, or -1 (a compression it does not read, a
// source it cannot read safely, or no memory).
typedef LONG (*PFN_STRETCHER)(PDEV* pdev, STRETCHINFO* si, const ULONG* colours);

struct STRETCHERENTRY {
  ULONG cBitsPerPixel;
  ULONG iCompression;
  ULONG fBlackWhite;
  PFN_STRETCHER pfnStretch;
  PFN_STRETCHER pfnOneToOne;
  PFN_STRETCHER pfnWide;
};
static_assert(sizeof(STRETCHERENTRY) == 24);

constexpr ULONG MONO_STRETCHER_COUNT = 8;
constexpr ULONG GRAY_STRETCHER_COUNT = 7;
constexpr ULONG COLOR_STRETCHER_COUNT = 7;
extern STRETCHERENTRY MonoPDLStretchers[MONO_STRETCHER_COUNT];
extern STRETCHERENTRY GrayPDLStretchers[GRAY_STRETCHER_COUNT];
extern STRETCHERENTRY ColorPDLStretchers[COLOR_STRETCHER_COUNT];

LONG NullStretcher(PDEV* pdev, STRETCHINFO* si, const ULONG* colours);
LONG BitSet1(PDEV* pdev, STRETCHINFO* si, const ULONG* colours);
LONG BitStretch1(PDEV* pdev, STRETCHINFO* si, const ULONG* colours);
LONG DitherStretch1(PDEV* pdev, STRETCHINFO* si, const ULONG* colours);
LONG MonoStretch4(PDEV* pdev, STRETCHINFO* si, const ULONG* colours);
LONG MonoStretch8(PDEV* pdev, STRETCHINFO* si, const ULONG* colours);
LONG MonoStretchRLE8(PDEV* pdev, STRETCHINFO* si, const ULONG* colours);
LONG MonoStretch16(PDEV* pdev, STRETCHINFO* si, const ULONG* colours);
LONG MonoStretch24(PDEV* pdev, STRETCHINFO* si, const ULONG* colours);
LONG MonoStretch32(PDEV* pdev, STRETCHINFO* si, const ULONG* colours);
LONG GrayStretch24(PDEV* pdev, STRETCHINFO* si, const ULONG* colours);
LONG ColorStretch4(PDEV* pdev, STRETCHINFO* si, const ULONG* colours);
LONG ColorStretch8(PDEV* pdev, STRETCHINFO* si, const ULONG* colours);
LONG ColorStretch24(PDEV* pdev, STRETCHINFO* si, const ULONG* colours);
LONG ColorStretch32(PDEV* pdev, STRETCHINFO* si, const ULONG* colours);

// Prepares the raster cache's buffers for one request: scan buffer and
// compression buffers, run buffer (+4 bytes), column map, the two per-pixel
// work arrays, the gray palette. FALSE (every scan buffer freed) when
// memory runs out.
BOOL PrepStretch(PDEV* pdev, STRETCHINFO* si, ULONG srcRowBytes, ULONG scanBytes, ULONG runBytes,
                 const ULONG* colours, BOOL makeColumnMap);
// The gray levels of a 4- or 8-bit source's colours on a monochrome device
// (16 or 256 entries; fewer when the translation has fewer); NULL otherwise.
// The block is the caller's (the raster cache frees it with the buffers).
BYTE* InitGrayPalette(PDEV* pdev, STRETCHINFO* si, const ULONG* colours, WORD* count);
// TRUE when a 1-bit row must be inverted before PCL prints it (PCL prints
// set bits).
BOOL CheckInversion(PDEV* pdev, STRETCHINFO* si, const ULONG* colours);
// Splits the gray row of the scan buffer into runs of equal bytes.
ULONG CountRuns(PDEV* pdev, STRETCHINFO* si);

// ---- 8-bit run-length sources ------------------------------------------------
// The reader indexes every row of the bitmap once (rows come bottom-up in
// the data and are indexed top-down) and then decodes single rows. The
// encoded data is read only within the surface's cjBits bytes; a truncated
// stream leaves the rest of its rows blank.
struct RLEACCESS {
  const BYTE* pStart;
  const BYTE* pCur;
  BYTE bCount;
  BYTE bValue;
  ULONG* pRowOffsets;  // byte offset of each row's first code (RLE_NO_DATA: none)
  ULONG* pCarried;     // pixels of each row already covered by an earlier move
  ULONG fReady;
  ULONG cRows;
  // Bounds of the walk.
  ULONG cbData;
  ULONG cxRow;
};
static_assert(offsetof(RLEACCESS, pRowOffsets) == 12 && offsetof(RLEACCESS, cRows) == 24);
constexpr ULONG RLE_NO_DATA = 0xFFFFFFFF;

RLEACCESS* StartRLEAccess(STRETCHINFO* si);
BOOL GetRLEOffsets8(STRETCHINFO* si, RLEACCESS* reader);
// Decodes top-down row index into row (width bytes, zeroed by the caller);
// the number of pixels covered, 0 for a row outside the index.
ULONG GetRLEScanLine8(STRETCHINFO* si, RLEACCESS* reader, BYTE* row, ULONG width, ULONG index);
void EndRLEAccess(RLEACCESS* reader);

// Scales a 1-bit glyph bitmap (rows of (width + 7) / 8 bytes) into the
// current N-up cell; width and height receive the new size. The block is
// the caller's (DrvFree); NULL without memory or for a bad argument.
BYTE* ScaleBitmap(PDEV* pdev, const BYTE* bits, LONG* width, LONG* height);
