// Bit-block transfers and raster operations.
#include "render/bitblt.h"

#include <cstring>

#include "config/drvmem.h"
#include "render/common/layout.h"
#include "render/rasterout.h"

namespace {

// ROP4s whose ROP3s combine only source and destination, alone or with
// destination-unchanged as the other half.
constexpr WORD kSourceRops[] = {0x1111, 0x11AA, 0x2222, 0x22AA, 0x3333, 0x33AA, 0x4444, 0x44AA,
                                0x6666, 0x66AA, 0x7777, 0x77AA, 0x8888, 0x88AA, 0x9999, 0x99AA,
                                0xBBAA, 0xBBBB, 0xCCAA, 0xCCCC, 0xDDAA, 0xDDDD, 0xEEAA, 0xEEEE};

BOOL IsSourceRop(ULONG rop4) {
  for (WORD r : kSourceRops)
    if (r == rop4) return TRUE;
  return FALSE;
}

void NameCall(PDEV* pdev, PDLSTATE* rec, const char* name) {
  PDEV_BindState(pdev, rec);
  WriteGDIFuncName(rec, name);
  pdev->bDocState |= DOCSTATE_CONTENT;
}

// The request for this call: zeroed, with the source fields.
STRETCHINFO* FreshRequest(PDEV* pdev, SURFOBJ* source, XLATEOBJ* xlate) {
  STRETCHINFO* si = InitStretchInfo(pdev);
  if (!si) return nullptr;
  std::memset(si, 0, sizeof(*si));
  si->psoSrc = source;
  si->fjBitmap = source->fjBitmap;
  si->pxlo = xlate;
  return si;
}

BOOL PatCopy(PDEV* pdev, SURFOBJ* target, CLIPOBJ* clip, RECTL* rect, BRUSHOBJ* brush, POINTL* origin, ULONG rop4) {
  const OUTFUNC* slots = pdev->pOutFunc;
  if (!slots || !slots->pfnPatCopy) return FALSE;
  return slots->pfnPatCopy(target, nullptr, nullptr, clip, nullptr, rect, nullptr, nullptr, brush, origin, rop4,
                           pdev);
}

// Run-length sources that the raster path does not read go back to the
// engine, which decodes them and draws the plain picture through
// DrvCopyBits: every run-length source of a copy or stretch, and 4-bit ones
// of a bit-block transfer (the stretchers read only 8-bit run-length data).
static_assert(BMF_FORMAT_4RLE == BMF_4RLE && BMF_FORMAT_8RLE == BMF_8RLE);
BOOL IsRunLength(const SURFOBJ* so) {
  return so->iBitmapFormat == BMF_FORMAT_4RLE || so->iBitmapFormat == BMF_FORMAT_8RLE;
}
BOOL IsUnreadRunLength(const SURFOBJ* so) { return so->iBitmapFormat == BMF_FORMAT_4RLE; }

// The raster result as the engine's BOOL: rows sent or nothing left to
// draw is success, -1 a failure.
BOOL RasterResultOk(LONG r) { return r >= 0; }

}  // namespace

STRETCHINFO* InitStretchInfo(PDEV* pdev) {
  if (!pdev) return nullptr;
  if (!pdev->pStretchInfo) pdev->pStretchInfo = DrvAlloc(sizeof(STRETCHINFO));
  return static_cast<STRETCHINFO*>(pdev->pStretchInfo);
}

LONG DrvRasterBlt(PDEV* pdev, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect, BRUSHOBJ* brush,
                  ROP4 rop4, POINTL* sourcePoint) {
  if (!pdev || !source || !targetRect) return -1;
  STRETCHINFO* si = InitStretchInfo(pdev);
  if (!si) return -1;
  std::memset(si, 0, sizeof(*si));
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  if (*rec.pOutputMode != OUTPUTMODE_PCL) SetOutputMode(&rec, OUTPUTMODE_PCL);
  SetLogicalOperator(&rec, OUTPUTMODE_PCL, rop4 & 0xFF, FALSE);
  si->psoSrc = source;
  si->fjBitmap = source->fjBitmap;
  si->pxlo = xlate;
  POINTL origin = sourcePoint ? *sourcePoint : POINTL{0, 0};
  // A source point outside the bitmap has nothing to copy.
  if (origin.x < 0 || origin.y < 0 || origin.x >= source->sizlBitmap.cx || origin.y >= source->sizlBitmap.cy)
    return -1;
  ULONG tw = static_cast<ULONG>(targetRect->right - targetRect->left);
  ULONG th = static_cast<ULONG>(targetRect->bottom - targetRect->top);
  ULONG aw = static_cast<ULONG>(source->sizlBitmap.cx - origin.x);
  ULONG ah = static_cast<ULONG>(source->sizlBitmap.cy - origin.y);
  ULONG cx = aw < tw ? aw : tw;
  ULONG cy = ah < th ? ah : th;
  // Pixel for pixel: the raster covers only what the source has.
  return OutputRaster(pdev, clip, brush, origin.x, origin.y, targetRect->left, targetRect->top, cx, cy, cx, cy, si,
                      FALSE, TRUE);
}

BOOL PDLBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
               POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ULONG rop4, PDEV* pdev) {
  if (!pdev) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PDLSTATE rec;
  NameCall(pdev, &rec, "PDLBitBlt");
  rop4 &= 0xFFFF;
  if (rop4 == 0xAAA0) rop4 = 0xA0A0;
  if (IsSourceRop(rop4)) {
    if (!source || !target) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (source->iType == STYPE_BITMAP && (rop4 & 0xFF) != ROP3_DSTCOPY) {
      if (IsUnreadRunLength(source))
        return EngBitBlt(target, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint, brush, brushOrigin,
                         rop4);
      return RasterResultOk(DrvRasterBlt(pdev, source, clip, xlate, targetRect, brush, rop4, sourcePoint));
    }
  }
  // A fill whose two halves differ needs the mask to tell them apart; the
  // fills here cover the whole rectangle, so with a mask the engine draws.
  if (mask && (rop4 >> 8) != (rop4 & 0xFF)) {
    switch (rop4) {
      case 0x00AA:
      case 0xFFAA:
      case 0x5AAA:
      case 0xAAF0:
      case 0xF0AA:
        // These fills read no source: a masked brush fill comes without one.
        if (!target) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return FALSE;
        }
        return EngBitBlt(target, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint, brush, brushOrigin,
                         rop4);
      default:
        break;
    }
  }
  BRUSHOBJ solid{};
  switch (rop4) {
    case 0x0000:
    case 0x00AA:
    case 0xFFAA:
    case 0xFFFF:
      solid.iSolidColor = (rop4 == 0xFFFF || rop4 == 0xFFAA) ? 0xFFFFFF : 0;
      return PatCopy(pdev, target, clip, targetRect, &solid, brushOrigin, rop4);
    case 0x5A5A:
    case 0x5AAA:
    case 0xA0A0:
    case 0xAAF0:
    case 0xF0AA:
    case 0xF0F0:
      return PatCopy(pdev, target, clip, targetRect, brush, brushOrigin, rop4);
    case 0xAAAA:
      return TRUE;
    case 0xB8B8:
    case 0xBABA:
    case 0xE2E2:
      if (!source || !target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      // Only a bitmap the stretchers read can be sent as raster.
      if (source->iType == STYPE_BITMAP && !IsUnreadRunLength(source))
        return RasterResultOk(DrvRasterBlt(pdev, source, clip, xlate, targetRect, brush, rop4, sourcePoint));
      return EngBitBlt(target, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint, brush, brushOrigin,
                       rop4);
    default:
      if (!source || !target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      return EngBitBlt(target, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint, brush, brushOrigin,
                       rop4);
  }
}

BOOL PDLStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                   COLORADJUSTMENT* colourAdjust, POINTL* halftoneOrigin, RECTL* targetRect, RECTL* sourceRect,
                   POINTL* maskPoint, ULONG mode, PDEV* pdev) {
  if (!pdev || !source || !targetRect || !sourceRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PDLSTATE rec;
  NameCall(pdev, &rec, "PDLStretchBlt");
  if (IsRunLength(source))
    return EngStretchBlt(target, source, mask, clip, xlate, colourAdjust, halftoneOrigin, targetRect, sourceRect,
                         maskPoint, mode);
  if (source->sizlBitmap.cy < 0) return FALSE;
  STRETCHINFO* si = FreshRequest(pdev, source, xlate);
  if (!si) return FALSE;
  if (*rec.pOutputMode != OUTPUTMODE_PCL) SetOutputMode(&rec, OUTPUTMODE_PCL);
  if (mask)
    return EngStretchBlt(target, source, mask, clip, xlate, colourAdjust, halftoneOrigin, targetRect, sourceRect,
                         maskPoint, mode);
  SetLogicalOperator(&rec, OUTPUTMODE_PCL, PCL_LOGOP_SRCCOPY, FALSE);
  LONG x = targetRect->left;
  LONG y = targetRect->top;
  // A target turned left to right turns the picture (the engine's rule for
  // stretches).
  if (targetRect->right < targetRect->left) {
    x = targetRect->right;
    si->fjBitmap |= STRETCH_MIRRORED;
  }
  if (targetRect->bottom < targetRect->top) {
    y = targetRect->bottom;
    si->fjBitmap ^= STRETCH_TOPDOWN;
  }
  long long tw = static_cast<long long>(targetRect->right) - targetRect->left;
  long long th = static_cast<long long>(targetRect->bottom) - targetRect->top;
  if (tw < 0) tw = -tw;
  if (th < 0) th = -th;
  long long sw = static_cast<long long>(sourceRect->right) - sourceRect->left;
  long long sh = static_cast<long long>(sourceRect->bottom) - sourceRect->top;
  // An inverted or empty source rectangle has nothing to copy.
  if (sw <= 0 || sh <= 0 || sourceRect->left < 0 || sourceRect->top < 0) return sw == 0 || sh == 0;
  LONG r = OutputRaster(pdev, clip, nullptr, sourceRect->left, sourceRect->top, x, y, static_cast<ULONG>(sw),
                        static_cast<ULONG>(sh), static_cast<ULONG>(tw), static_cast<ULONG>(th), si, TRUE, FALSE);
  if (r != 0) return RasterResultOk(r);
  return EngStretchBlt(target, source, mask, clip, xlate, colourAdjust, halftoneOrigin, targetRect, sourceRect,
                       maskPoint, mode);
}

BOOL PDLCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                 POINTL* sourcePoint, PDEV* pdev) {
  if (!pdev || !source || !targetRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PDLSTATE rec;
  NameCall(pdev, &rec, "PDLCopyBits");
  if (IsRunLength(source)) return EngCopyBits(target, source, clip, xlate, targetRect, sourcePoint);
  if (source->sizlBitmap.cy < 0) return FALSE;
  STRETCHINFO* si = FreshRequest(pdev, source, xlate);
  if (!si) return FALSE;
  if (*rec.pOutputMode != OUTPUTMODE_PCL) SetOutputMode(&rec, OUTPUTMODE_PCL);
  SetLogicalOperator(&rec, OUTPUTMODE_PCL, PCL_LOGOP_SRCCOPY, FALSE);
  POINTL origin = sourcePoint ? *sourcePoint : POINTL{0, 0};
  if (origin.x < 0 || origin.y < 0 || origin.x >= source->sizlBitmap.cx || origin.y >= source->sizlBitmap.cy)
    return FALSE;
  long long tw = static_cast<long long>(targetRect->right) - targetRect->left;
  long long th = static_cast<long long>(targetRect->bottom) - targetRect->top;
  if (tw <= 0 || th <= 0) return TRUE;  // nothing to draw
  long long aw = static_cast<long long>(source->sizlBitmap.cx) - origin.x;
  long long ah = static_cast<long long>(source->sizlBitmap.cy) - origin.y;
  long long cx = aw < tw ? aw : tw;
  long long cy = ah < th ? ah : th;
  LONG r = OutputRaster(pdev, clip, nullptr, origin.x, origin.y, targetRect->left, targetRect->top,
                        static_cast<ULONG>(cx), static_cast<ULONG>(cy), static_cast<ULONG>(tw), static_cast<ULONG>(th),
                        si, FALSE, FALSE);
  return RasterResultOk(r);
}
