// Bit-block transfers: the entry of every bitmap into the raster path.
//
// PDLBitBlt sorts the engine's four-operand raster operation (ROP4: low
// byte the ROP3 where the mask is 1, high byte where it is 0) into five
// treatments: the source copied as PCL raster, a fill with the brush or with
// solid black or white (the pattern-copy slot of the drawing table), nothing,
// or the whole call handed back to the engine (EngBitBlt). PDLStretchBlt and
// PDLCopyBits always copy the source as raster with the logical operation
// 204 (source copy).
//
// Results: PDLBitBlt, PDLCopyBits and PDLStretchBlt give FALSE when the
// raster path failed (no memory, a source format or compression it does
// not take, a source it cannot read safely); a request that leaves nothing
// to draw (empty extents, clipped away) succeeds with nothing written.
#pragma once

#include "plat/engine.h"
#include "render/outfunc.h"
#include "render/pdev.h"
#include "render/stretch.h"

typedef ULONG ROP4;

// ROP3 values named in the sorting.
enum : BYTE {
  ROP3_DSTCOPY = 0xAA,  // destination unchanged
  ROP3_SRCCOPY = 0xCC,
  ROP3_PATCOPY = 0xF0,
};
constexpr LONG PCL_LOGOP_SRCCOPY = 204;
static_assert(PCL_LOGOP_SRCCOPY == ROP3_SRCCOPY);

// PDLBitBlt, PDLCopyBits and PDLStretchBlt (drawing slots 0 to 2) are
// declared with the drawing table.

// The source of a bit-block transfer as raster: rows sent, 0 when nothing
// was left to draw, -1 for a failure.
LONG DrvRasterBlt(PDEV* pdev, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                  BRUSHOBJ* brush, ROP4 rop4, POINTL* sourcePoint);
// The device's raster request, allocated zeroed on first use; NULL without
// memory.
STRETCHINFO* InitStretchInfo(PDEV* pdev);
