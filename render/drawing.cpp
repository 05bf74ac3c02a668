// The drawing, font and escape entries: each finds the device, checks it and
// hands the call to the drawing-function table, the resident-font queries or
// the escape code here.
#include <cstring>

#include "render/gfxentry.h"
#include "render/outfunc.h"
#include "render/output.h"

namespace {

PDEV* DeviceOf(SURFOBJ* surface) {
  PDEV* pdev = PdevFromSurface(surface);
  if (!pdev) SetLastError(ERROR_INVALID_PARAMETER);
  return pdev;
}

PDEV* DeviceOf(DHPDEV dhpdev) {
  PDEV* pdev = static_cast<PDEV*>(dhpdev);
  if (bValidatePDEV(pdev)) return pdev;
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

const OUTFUNC* Table(const PDEV* pdev) { return pdev->pOutFunc; }

bool ObjectStream(const PDEV* pdev) { return pdev->pDevmode && (pdev->pDevmode->priv.wEmulation & EMU_ADS); }

constexpr ULONG kEscapeFailed = 0xFFFFFFFF;

// The printer after the application's own bytes: nothing the driver had set
// is known any more, so its next drawing sends its state again.
void ForgetPrinterState(PDLSTATE* rec, PDEV* pdev) {
  PDL_DocumentEndState(rec);
  *rec->pOutputMode = OUTPUTMODE_UNKNOWN;
  pdev->dwFontId = 0;
  pdev->dwResidentFontKey = 0;
  pdev->lPointSize = 0;
  pdev->dwPCLSymbolSet = 0;
  pdev->dwHPGLSymbolSet = 0;
  pdev->lReselect = 0;
}

// Passthrough bytes are PCL written for a printer in its defaults: the
// driver returns to PCL and to the defaults an application may assume
// (logical operation 252, transparent source and pattern, solid black)
// unless it has set nothing since the job's reset or the last passthrough
// bytes. A watermark is drawn with its own state at every page end.
void PrepareForPassthrough(PDLSTATE* rec, const PDEV* pdev) {
  const bool untouched = *rec->pOutputMode != OUTPUTMODE_HPGL && *rec->pStateBits == 0 &&
                         *rec->pLogicalOp == 255 && *rec->pSrcTransparency == 255 &&
                         *rec->pPatTransparency == 255 && *rec->pForeColor == 0xFFFFFFFF &&
                         !(pdev->pDevmode && pdev->pDevmode->priv.wWatermark);
  if (untouched) return;
  PDL_SwitchToPCL(rec);
  WriteLogicalOp(rec, OUTPUTMODE_PCL, 252);
  WriteSourceTransparency(rec, 0);
  WritePatternTransparency(rec, 0);
  if (PDL_IsColor(rec)) {
    const BYTE black[3] = {0, 0, 0};
    WriteColorIndex(rec, black);
  }
  WriteSelectPattern(rec, 0);
}

}  // namespace

// ---- Drawing ----------------------------------------------------------------------------

BOOL DrvCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                 POINTL* sourcePoint) {
  if (!target || !source) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The device surface cannot be read back: what is copied from it is white.
  if (source->iType != STYPE_BITMAP) return EngEraseSurface(target, targetRect, 0xFFFFFFFF);
  if (target->iType != STYPE_DEVICE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PDEV* pdev = DeviceOf(target);
  if (!pdev) return FALSE;
  const OUTFUNC* t = Table(pdev);
  return t && t->pfnCopyBits && t->pfnCopyBits(target, source, clip, xlate, targetRect, sourcePoint, pdev);
}

BOOL DrvBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
               POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ULONG rop4) {
  PDEV* pdev = DeviceOf(target);
  if (!pdev) return FALSE;
  const OUTFUNC* t = Table(pdev);
  return t && t->pfnBitBlt &&
         t->pfnBitBlt(target, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint, brush, brushOrigin, rop4,
                      pdev);
}

BOOL DrvStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                   COLORADJUSTMENT* colourAdjust, POINTL* halftoneOrigin, RECTL* targetRect, RECTL* sourceRect,
                   POINTL* maskPoint, ULONG mode) {
  PDEV* pdev = DeviceOf(target);
  if (!pdev) return FALSE;
  const OUTFUNC* t = Table(pdev);
  return t && t->pfnStretchBlt &&
         t->pfnStretchBlt(target, source, mask, clip, xlate, colourAdjust, halftoneOrigin, targetRect, sourceRect,
                          maskPoint, mode, pdev);
}

BOOL DrvStrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                   POINTL* brushOrigin, LINEATTRS* lineAttrs, ULONG mix) {
  PDEV* pdev = DeviceOf(surface);
  if (!pdev) return FALSE;
  const OUTFUNC* t = Table(pdev);
  return t && t->pfnStrokePath && t->pfnStrokePath(surface, path, clip, xform, brush, brushOrigin, lineAttrs, mix, pdev);
}

BOOL DrvFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, ULONG mix,
                 FLONG options) {
  PDEV* pdev = DeviceOf(surface);
  if (!pdev) return FALSE;
  const OUTFUNC* t = Table(pdev);
  return t && t->pfnFillPath && t->pfnFillPath(surface, path, clip, brush, brushOrigin, mix, options, pdev);
}

BOOL DrvStrokeAndFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* strokeBrush,
                          LINEATTRS* lineAttrs, BRUSHOBJ* fillBrush, POINTL* brushOrigin, ULONG mix, FLONG options) {
  PDEV* pdev = DeviceOf(surface);
  if (!pdev) return FALSE;
  const OUTFUNC* t = Table(pdev);
  return t && t->pfnStrokeAndFillPath &&
         t->pfnStrokeAndFillPath(surface, path, clip, xform, strokeBrush, lineAttrs, fillBrush, brushOrigin, mix,
                                 options, pdev);
}

BOOL DrvRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate,
                     ULONG hatch) {
  PDEV* pdev = DeviceOf(target);
  if (!pdev) return FALSE;
  const OUTFUNC* t = Table(pdev);
  return t && t->pfnRealizeBrush && t->pfnRealizeBrush(brush, target, pattern, mask, xlate, hatch, pdev);
}

BOOL DrvTextOut(SURFOBJ* surface, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extraRect, RECTL* opaqueRect,
                BRUSHOBJ* foreground, BRUSHOBJ* background, POINTL* brushOrigin, ULONG mix) {
  PDEV* pdev = DeviceOf(surface);
  if (!pdev) return FALSE;
  if (!string || !font) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const OUTFUNC* t = Table(pdev);
  return t && t->pfnTextOut &&
         t->pfnTextOut(surface, string, font, clip, extraRect, opaqueRect, foreground, background, brushOrigin, mix,
                       pdev);
}

// ---- Fonts --------------------------------------------------------------------------------

IFIMETRICS* DrvQueryFont(DHPDEV dhpdev, ULONG_PTR file, ULONG face, ULONG_PTR* id) {
  PDEV* pdev = DeviceOf(dhpdev);
  if (!pdev || ObjectStream(pdev)) return nullptr;
  return PDLQueryFont(dhpdev, file, face, id, reinterpret_cast<BYTE*>(pdev));
}

void* DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR file, ULONG face, ULONG mode, ULONG_PTR* id) {
  PDEV* pdev = DeviceOf(dhpdev);
  if (!pdev || ObjectStream(pdev)) return nullptr;
  return PDLQueryFontTree(dhpdev, file, face, mode, id, reinterpret_cast<BYTE*>(pdev));
}

LONG DrvQueryFontData(DHPDEV dhpdev, FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* glyphData, void* buffer,
                      ULONG size) {
  PDEV* pdev = DeviceOf(dhpdev);
  if (!pdev) return -1;
  if (ObjectStream(pdev)) return 0;
  return PDLQueryFontData(dhpdev, font, mode, glyph, glyphData, buffer, size, reinterpret_cast<BYTE*>(pdev));
}

BOOL DrvQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ* font, ULONG mode, HGLYPH* glyphs, void* widths, ULONG count) {
  PDEV* pdev = DeviceOf(dhpdev);
  if (!pdev) return FALSE;
  return PDLQueryAdvanceWidths(dhpdev, font, mode, glyphs, widths, count, reinterpret_cast<BYTE*>(pdev));
}

ULONG DrvFontManagement(SURFOBJ* surface, FONTOBJ* font, ULONG mode, ULONG inSize, void* in, ULONG outSize,
                        void* out) {
  PDEV* pdev = nullptr;
  if (surface) {
    pdev = DeviceOf(surface);
    if (!pdev || ObjectStream(pdev)) return 0;
  }
  return PDLFontManagement(surface, font, mode, inSize, in, outSize, out, reinterpret_cast<BYTE*>(pdev));
}

ULONG DrvGetGlyphMode(DHPDEV, FONTOBJ*) { return 1; }

// ---- Escapes ----------------------------------------------------------------------------------

BOOL isSupported(ULONG escape) { return escape == QUERYESCSUPPORT || escape == SETCOPYCOUNT || escape == PASSTHROUGH; }

ULONG DrvEscape(SURFOBJ* surface, ULONG escape, ULONG inSize, void* in, ULONG outSize, void* out) {
  if (!isSupported(escape)) return 0;
  if (escape == QUERYESCSUPPORT) {
    // The queried escape is the input's first u32; a shorter input asks nothing.
    if (!in || inSize < sizeof(ULONG)) return 0;
    ULONG queried;
    std::memcpy(&queried, in, sizeof queried);
    if (queried == SETCOPYCOUNT) return MAX_COPY_COUNT;
    return (queried == QUERYESCSUPPORT || queried == PASSTHROUGH) ? 1 : 0;
  }
  PDEV* pdev = DeviceOf(surface);
  if (!pdev) return 0;
  if (escape == PASSTHROUGH) {
    // A u16 byte count, then the bytes; the count must lie within the input.
    if (!in || inSize < sizeof(WORD)) return kEscapeFailed;
    WORD n;
    std::memcpy(&n, in, sizeof n);
    if (n > inSize - sizeof(WORD)) return kEscapeFailed;
    if (n == 0) return 0;
    if (pdev->dwDocFlags & PDEVDOC_WRITEERROR) return kEscapeFailed;
    PDLSTATE rec;
    PDEV_BindState(pdev, &rec);
    PrepareForPassthrough(&rec, pdev);
    const BOOL written = DevWrite(pdev, static_cast<BYTE*>(in) + sizeof(WORD), n);
    ForgetPrinterState(&rec, pdev);
    return written ? n : kEscapeFailed;
  }
  // SETCOPYCOUNT
  if (!in || inSize < sizeof(ULONG)) return kEscapeFailed;
  ULONG count;
  std::memcpy(&count, in, sizeof count);
  if (count > MAX_COPY_COUNT) count = MAX_COPY_COUNT;
  if (count == 0) count = 1;
  pdev->pDevmode->dm.dmCopies = static_cast<SHORT>(count);
  // The job stream writes the count into the job from its own copy of the
  // devmode: give it the changed one while a document is open.
  if (pdev->pJob) DevWrite(pdev, nullptr, DEVWRITE_DEVMODE);
  if (out && outSize >= sizeof(ULONG)) std::memcpy(out, &count, sizeof count);
  return 1;
}
