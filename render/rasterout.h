// Raster output: one raster request of the bit-block transfer becomes PCL 5
// raster graphics. For every rectangle of the clip the request is clipped,
// scaled into the current N-up cell, the cursor is positioned, the colour
// state and palette are set, a raster block is opened with its extents, a
// stretcher sends the rows and the block is closed.
//
// The device keeps a raster cache through which a stretcher reuses its scan
// buffers and column map between requests of the same geometry (colour
// devices only), the per-document stretcher table DIBFUNC, and the palette
// cache that lets a 16- or 256-entry palette download send only the entries
// that changed.
#pragma once

#include <cstddef>

#include "render/common/halftone.h"
#include "render/pdev.h"
#include "render/stretch.h"

// The raster cache, kept in the device record from offset 9748 (the
// stretcher, the key of the cached geometry, the buffer sizes and the
// buffers). The scan buffer is the first raster buffer at 7976.
struct RASTERCACHE {
  PFN_STRETCHER pfnStretcher;  // null: not chosen
  USHORT cxSrc;
  USHORT cxDst;
  USHORT xSrc;
  USHORT cBitsPerPixel;
  USHORT cyDst;
  ULONG iCompression;
  ULONG cxBitmap;
  USHORT xClipOffset;
  BYTE fValid;
  BYTE fShrinkX;  // part of the key: shrink x (bit 0) and a turned map (bit 1)
  USHORT cbSrcRow;
  USHORT cbScan;
  USHORT cbRun;
  BYTE* pRunBuf;
  ULONG* pColumnMap;
  ULONG* pWork32;
  BYTE* pWork8;
  BYTE* pGrayPalette;
  USHORT cGrayPalette;
  LONG lScaleX;  // part of the key
};
static_assert(offsetof(RASTERCACHE, iCompression) == 16);
static_assert(offsetof(RASTERCACHE, xClipOffset) == 24 && offsetof(RASTERCACHE, fValid) == 26);
static_assert(offsetof(RASTERCACHE, cbSrcRow) == 28 && offsetof(RASTERCACHE, cbRun) == 32);
static_assert(offsetof(RASTERCACHE, pRunBuf) == 36 && offsetof(RASTERCACHE, pGrayPalette) == 52);
static_assert(offsetof(RASTERCACHE, cGrayPalette) == 56 && offsetof(RASTERCACHE, lScaleX) == 60);
static_assert(sizeof(RASTERCACHE) == offsetof(PDEV, pDitherList) - offsetof(PDEV, adwRasterCache));

// The device's raster cache, and its scan buffer (scan-line bytes + 4, the
// device's first raster buffer).
RASTERCACHE* PDEV_RasterCache(PDEV* pdev);
inline BYTE* RASTER_ScanBuffer(PDEV* pdev) { return static_cast<BYTE*>(pdev->apRasterBuf[0]); }
// The current halftone of the device's document (its DITHERLIST), else the
// process's current one; NULL when there is none.
const DITHER* RASTER_CurrentDither(PDEV* pdev);

// Widest raster the path sends, and the largest scan line: the cache keeps
// both in 16 bits. Wider requests are refused (-1).
constexpr ULONG RASTER_MAX_SCAN_BYTES = 0xFFF0;
constexpr ULONG RASTER_MAX_WIDTH = RASTER_MAX_SCAN_BYTES / 3;

// DIBFUNC: the document's stretcher table.
struct DIBFUNC {
  ULONG cEntries;
  STRETCHERENTRY* pEntries;
};
static_assert(sizeof(DIBFUNC) == 8);

LONG OutputRaster(PDEV* pdev, CLIPOBJ* clip, BRUSHOBJ* brush, LONG xSrc, LONG ySrc, LONG xDst, LONG yDst,
                  ULONG cxSrc, ULONG cySrc, ULONG cxDst, ULONG cyDst, STRETCHINFO* si, BOOL clamp,
                  BOOL oneToOne);
LONG SetScaleX(STRETCHINFO* si, ULONG src, ULONG dst);
LONG SetScaleY(STRETCHINFO* si, ULONG src, ULONG dst);
BOOL GetStretcher(PDEV* pdev, STRETCHINFO* si);
BOOL IsBlackAndWhite(STRETCHINFO* si);
BOOL ValidateRasterCache(PDEV* pdev, STRETCHINFO* si);
BOOL InvalidateRasterCache(PDEV* pdev, STRETCHINFO* si);
BOOL DIBFUNC_InitTable(PDEV* pdev);
BOOL DIBFUNC_FreeTable(PDEV* pdev);
BOOL AllocateScanBuffers(PDEV* pdev, ULONG scanBytes);
void FreeScanBuffers(PDEV* pdev);
void PositionRasterStart(PDEV* pdev, LONG x, LONG y);
void SetRasterPalette(PDEV* pdev, STRETCHINFO* si, const ULONG* colours, BOOL monoHalftone);
void DownloadPaletteColors(PDEV* pdev, ULONG bitsPerPixel, const ULONG* colours, ULONG count);
