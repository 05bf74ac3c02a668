// Raster output: clipping, N-up placement, extents, palettes and the raster
// cache of the device.
#include "render/rasterout.h"

#include <cstring>

#include "config/drvmem.h"
#include "render/common/colorcc.h"
#include "render/common/layout.h"
#include "render/common/pclcomp.h"

namespace {

// Turns one picture request into PCL raster blocks. OutputRaster sets transparency, foreground and
// palette once, works out the scales, then runs RasterPass without a clip, for the clip bounds or
// for each enumerated rectangle. RasterPass rewrites the geometry in the shared STRETCHINFO, moves
// the cursor, declares the extents, opens the block, calls the stretcher and closes the block. The
// raster cache in PDEV carries the stretcher, its buffers and their geometry key from pass to
// pass, so ValidateRasterCache must run after the geometry is final and before the stretcher
// starts.
void FreeBlock(void* p) {
  if (p) DrvFree(p);
}

// A missing source or a format outside the tables becomes 0, so the result can index BMF2Depth and
// BMF2Comp without a further check.
ULONG SourceFormat(const STRETCHINFO* si) {
  return si && si->psoSrc && si->psoSrc->iBitmapFormat < BMF_FORMAT_COUNT ? si->psoSrc->iBitmapFormat : 0;
}

// The span [a0, a0 + n) cut to [b0, b1); FALSE when nothing is left.
BOOL CutSpan(LONG a0, ULONG n, LONG b0, LONG b1, LONG* start, ULONG* len) {
  long long s = a0 > b0 ? a0 : b0;
  // The end is computed in 64 bits because a0 + n can pass the range of LONG. A span from -10 of
  // length 30 cut to [0, 15) gives start 0 and length 15.
  long long e = static_cast<long long>(a0) + n;
  if (e > b1) e = b1;
  // Spans that only touch count as empty, and start and len are then left unwritten.
  if (e <= s) return FALSE;
  *start = static_cast<LONG>(s);
  *len = static_cast<ULONG>(e - s);
  return TRUE;
}

// Converts a destination length to a source length. At twice STRETCH_SCALE_ONE, 100 destination
// pixels become 200 source pixels when shrinking and 50 when enlarging. The cap keeps the result
// positive after the callers cast it to LONG.
ULONG ScaleBy(ULONG v, LONG scale, USHORT shrink) {
  unsigned long long r = shrink ? static_cast<unsigned long long>(v) * scale / STRETCH_SCALE_ONE
                                : (scale > 0 ? static_cast<unsigned long long>(v) * STRETCH_SCALE_ONE / scale : v);
  return r > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<ULONG>(r);
}

// One pass of OutputRaster: the request for one clip rectangle (or none),
// sent as one raster block. Returns the stretcher's result, or 0 when the
// rectangle does not meet the destination.
struct PassArgs {
  LONG xSrc, ySrc, xDst, yDst;
  ULONG cxSrc, cySrc, cxDst, cyDst;
  LONG scaleX, scaleY;
  USHORT shrinkX, shrinkY;
  BOOL nup;
  // The scales between the source and the picture's size inside the N-up cell; they replace scaleX
  // and scaleY once the clip has been applied in unscaled page units.
  LONG nupScaleX, nupScaleY;
  USHORT nupShrinkX, nupShrinkY;
  BOOL oneToOne;
  // Set when the clip is a list of rectangles; it keeps the printer from doing the enlarging.
  BOOL complex;
  // Borrowed from the XLATEOBJ of the request, or null when that has no colour table.
  const ULONG* colours;
};

LONG RasterPass(PDEV* pdev, PDLSTATE* rec, STRETCHINFO* si, const PassArgs& a, const RECTL* clip) {
  // An earlier pass may have clipped, moved or rescaled these fields, so each pass starts again
  // from the unchanged arguments.
  si->xSrc = a.xSrc;
  si->xSrcClipped = a.xSrc;
  si->ySrc = a.ySrc;
  si->cxSrc = a.cxSrc;
  si->cySrc = a.cySrc;
  si->xDst = a.xDst;
  si->yDst = a.yDst;
  si->cxDst = a.cxDst;
  si->cyDst = a.cyDst;
  si->xClipOffset = 0;
  si->yClipOffset = 0;
  si->lScaleX = a.oneToOne ? STRETCH_SCALE_ONE : a.scaleX;
  si->lScaleY = a.oneToOne ? STRETCH_SCALE_ONE : a.scaleY;
  si->fShrinkX = a.shrinkX;
  si->fShrinkY = a.shrinkY;
  // The source row at the top of the clipped area. It is used only when the printer enlarges
  // vertically, because the stretcher otherwise applies yClipOffset itself.
  LONG nextSrcY = a.ySrc;
  BOOL clipped = FALSE;
  if (clip) {
    LONG x, y;
    ULONG w, h;
    // A rectangle that misses the destination draws nothing.
    if (!CutSpan(a.xDst, a.cxDst, clip->left, clip->right, &x, &w)) return 0;
    if (!CutSpan(a.yDst, a.cyDst, clip->top, clip->bottom, &y, &h)) return 0;
    if (x != a.xDst || w != a.cxDst) {
      // A turned picture is cut from the right edge of the source.
      si->xClipOffset = (si->fjBitmap & STRETCH_MIRRORED)
                            ? static_cast<LONG>(static_cast<long long>(a.xDst) + a.cxDst - x - w)
                            : x - a.xDst;
      si->xDst = x;
      si->cxDst = w;
      LONG m = si->xClipOffset > 0 ? si->xClipOffset : 1;
      // xSrc stays where it was because the column map adds xClipOffset before scaling;
      // xSrcClipped holds the moved start for the case where the offset is dropped.
      si->xSrcClipped += static_cast<LONG>(ScaleBy(static_cast<ULONG>(m), si->lScaleX, si->fShrinkX));
      si->cxSrc = ScaleBy(w ? w : 1, si->lScaleX, si->fShrinkX);
      clipped = TRUE;
    }
    if (y != a.yDst || h != a.cyDst) {
      si->yClipOffset = y - a.yDst;
      si->yDst = y;
      si->cyDst = h;
      LONG m = si->yClipOffset > 0 ? si->yClipOffset : 1;
      nextSrcY += static_cast<LONG>(ScaleBy(static_cast<ULONG>(m), si->lScaleY, si->fShrinkY));
      si->cySrc = ScaleBy(h ? h : 1, si->lScaleY, si->fShrinkY);
      clipped = TRUE;
    }
    // A short enlarged piece can round down to nothing: one destination pixel at three times the
    // size gives 0 source pixels, which is raised to 1.
    if (si->cxSrc == 0) si->cxSrc = 1;
    if (si->cySrc == 0) si->cySrc = 1;
  }
  if (a.nup) {
    // The cell size and position are all worked out from the unscaled xDst, yDst and extents, so
    // they must be read before the lines below overwrite those fields.
    LONG w = CalScaledWd(rec, si->xDst, static_cast<LONG>(si->cxDst));
    LONG h = CalScaledHt(rec, si->yDst, static_cast<LONG>(si->cyDst));
    LONG rotation = *rec->pNupRotation;
    LONG x = ScaleNupPosX(rec, si->xDst, rotation);
    LONG y = ScaleNupPosY(rec, si->yDst, rotation);
    si->cxDst = static_cast<ULONG>(w < 1 ? 1 : w);
    si->cyDst = static_cast<ULONG>(h < 1 ? 1 : h);
    si->xDst = x;
    si->yDst = y;
    si->lScaleX = a.nupScaleX;
    si->lScaleY = a.nupScaleY;
    si->fShrinkX = a.nupShrinkX;
    si->fShrinkY = a.nupShrinkY;
    if (clipped) {
      LONG ox = ScaleNupWd(rec, si->xClipOffset);
      LONG oy = ScaleNupHt(rec, si->yClipOffset);
      si->xClipOffset = ox < 1 ? 1 : ox;
      si->yClipOffset = oy < 1 ? 1 : oy;
    }
  }
  // The cursor goes to the clipped, cell-scaled corner, before the extents and the raster header
  // are written.
  PositionRasterStart(pdev, si->xDst, si->yDst);
  BOOL color = PDL_IsColor(rec);
  BOOL printerScales = FALSE;
  // On a monochrome device the stretcher produces the final pixels, so the declared extent is the
  // destination size.
  if (!color) {
    WriteSrcExt(rec, static_cast<LONG>(si->cxDst), static_cast<LONG>(si->cyDst));
  } else if (static_cast<unsigned long long>(si->cxSrc) * si->cySrc <
                 static_cast<unsigned long long>(si->cxDst) * si->cyDst &&
             !a.complex) {
    // A colour picture whose area grows is sent small and enlarged by the printer. For 100 by 100
    // pixels going to 300 by 300, the source extent is 100 by 100 and only a ninth of the pixels
    // are sent.
    printerScales = TRUE;
    WriteSrcExt(rec, static_cast<LONG>(si->cxSrc < si->cxDst ? si->cxSrc : si->cxDst),
                static_cast<LONG>(si->cySrc < si->cyDst ? si->cySrc : si->cyDst));
    LONG xres = PDL_XRes(rec), yres = PDL_YRes(rec);
    // The size in 7200ths, split below into whole units and a tenth. At a resolution of 600, 1001
    // dots give 12012, written as 1201 and 2. A resolution of 0 gives 0 instead of a division by
    // zero.
    long long w = xres > 0 ? static_cast<long long>(si->cxDst) * 7200 / xres : 0;
    long long h = yres > 0 ? static_cast<long long>(si->cyDst) * 7200 / yres : 0;
    WriteDstExt(rec, static_cast<LONG>(w / 10), static_cast<LONG>(w % 10), static_cast<LONG>(h / 10),
                static_cast<LONG>(h % 10));
  } else {
    WriteSrcExt(rec, static_cast<LONG>(si->cxDst), static_cast<LONG>(si->cyDst));
  }
  SetPDLRastGraphicsHdr(rec, printerScales ? 3 : 1, 0);
  if (printerScales) {
    // The rows go at the extent just declared to the printer (the smaller of
    // source and destination in each direction). Along an axis the printer
    // enlarges, the source goes unscaled; along an axis that gets smaller
    // (the area may still grow), the stretcher reduces the source to the
    // destination, so that the whole picture is sent.
    if (si->cxSrc < si->cxDst) {
      si->cxDst = si->cxSrc;
      // The start now includes the clip, so the offset is cleared on the next line; keeping both
      // would move the picture twice.
      si->xSrc = si->xSrcClipped;
      si->xClipOffset = 0;
      si->lScaleX = STRETCH_SCALE_ONE;
    }
    if (si->cySrc < si->cyDst) {
      si->cyDst = si->cySrc;
      si->ySrc = nextSrcY;
      si->yClipOffset = 0;
      si->lScaleY = STRETCH_SCALE_ONE;
    }
  }
  BYTE* comp = PDL_CompMode(rec);
  if (comp) *comp = PCLCOMP_UNKNOWN;
  // Compares the final geometry with the cache key, after N-up and printer scaling have changed
  // it. A mismatch also clears pfnStretcher, which makes the next line choose a new one.
  ValidateRasterCache(pdev, si);
  RASTERCACHE* c = PDEV_RasterCache(pdev);
  if (!c->pfnStretcher) GetStretcher(pdev, si);
  LONG result = c->pfnStretcher ? c->pfnStretcher(pdev, si, a.colours) : -1;
  // The block was opened above, so it is closed even when the stretcher returned -1.
  SetPDLRastGraphicsFooter(rec);
  // Undoes the print direction that PositionRasterStart set for this block.
  SetNupPrintDirection(rec, 0, FALSE);
  return result;
}

// Sets the foreground colour. On a colour device that programs entry 0 of
// the palette in use; when that is the palette of 4- or 8-bit images, its
// cache no longer holds what the printer has.
void SetForeColorKeepingPalette(PDEV* pdev, PDLSTATE* rec, DWORD colour) {
  BOOL color = PDL_IsColor(rec);
  // The old colour and its state bit are read first because SetPDLForeColor works on the same
  // record.
  DWORD before = *rec->pForeColor;
  BOOL known = (*rec->pStateBits & PDLSB_FORECOLOR) != 0;
  SetPDLForeColor(rec, colour);
  if (!color || (known && before == colour)) return;
  // These are the bits that DownloadPaletteColors tests. Clearing one makes the next download of
  // that size send all of its entries again.
  if (pdev->bColorClass == CCCLASS_IMAGE4) pdev->palette.wValid &= static_cast<WORD>(~0x2);
  if (pdev->bColorClass == CCCLASS_IMAGE8) pdev->palette.wValid &= static_cast<WORD>(~0x4);
}

void SetObjectClass(PDLSTATE* rec, LONG cls) {
  DRVCCSTATE cc;
  DRVCC_BindPdev(&cc, rec);
  DRVCC_SetObjectType(&cc, cls);
}

// The cache's shrink byte also keeps whether the column map is turned.
BYTE CacheShrinkKey(const STRETCHINFO* si) {
  // A shrunk and turned picture gives 3, a turned one that is enlarged gives 2. Turning must be
  // part of the key because it reverses the column map while the other fields can stay equal.
  return static_cast<BYTE>((si->fShrinkX ? 1 : 0) | ((si->fjBitmap & STRETCH_MIRRORED) ? 2 : 0));
}

}  // namespace

// A view of the words inside PDEV, not a copy: writes through it change the device record. A
// static_assert in the header ties the two sizes together.
RASTERCACHE* PDEV_RasterCache(PDEV* pdev) { return reinterpret_cast<RASTERCACHE*>(pdev->adwRasterCache); }

const DITHER* RASTER_CurrentDither(PDEV* pdev) {
  const DITHERLIST* list = pdev ? static_cast<const DITHERLIST*>(pdev->pDitherList) : nullptr;
  if (list && list->pCurrent) return list->pCurrent;
  return HT_CurrentDither();
}

// The ratio is the larger length over the smaller in thousandths, with the direction kept in
// fShrinkX. Source 200 to destination 100 gives 2000 and shrink 1; source 100 to 250 gives 2500
// and shrink 0; equal lengths give 1000 and shrink 1. A length of 0 counts as 1. The flag is
// overwritten by the next call, so callers copy it at once.
LONG SetScaleX(STRETCHINFO* si, ULONG src, ULONG dst) {
  if (src == 0) src = 1;
  if (dst == 0) dst = 1;
  unsigned long long s;
  if (src < dst) {
    si->fShrinkX = 0;
    s = static_cast<unsigned long long>(dst) * 1000 / src;
  } else {
    si->fShrinkX = 1;
    s = static_cast<unsigned long long>(src) * 1000 / dst;
  }
  return static_cast<LONG>(s > 0x7FFFFFFF ? 0x7FFFFFFF : s);
}

// The vertical twin of SetScaleX, with the direction kept in fShrinkY.
LONG SetScaleY(STRETCHINFO* si, ULONG src, ULONG dst) {
  if (src == 0) src = 1;
  if (dst == 0) dst = 1;
  unsigned long long s;
  if (src < dst) {
    si->fShrinkY = 0;
    s = static_cast<unsigned long long>(dst) * 1000 / src;
  } else {
    si->fShrinkY = 1;
    s = static_cast<unsigned long long>(src) * 1000 / dst;
  }
  return static_cast<LONG>(s > 0x7FFFFFFF ? 0x7FFFFFFF : s);
}

BOOL IsBlackAndWhite(STRETCHINFO* si) {
  const XLATEOBJ* x = si ? si->pxlo : nullptr;
  // Without a colour table the source counts as black and white.
  if (!x || !x->pulXlate) return TRUE;
  if (x->cEntries != 0 && x->cEntries < 2) return FALSE;
  // Both entries must be pure black or pure white, in either order: 0x000000 with 0xFFFFFF passes,
  // 0x808080 does not.
  for (int i = 0; i < 2; i++) {
    ULONG c = x->pulXlate[i];
    BYTE r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    if (r != g || g != b || (r != 0 && r != 0xFF)) return FALSE;
  }
  return TRUE;
}

BOOL GetStretcher(PDEV* pdev, STRETCHINFO* si) {
  RASTERCACHE* c = PDEV_RasterCache(pdev);
  // Set before the search so that every early return leaves a callable function, one that answers
  // -1.
  c->pfnStretcher = NullStretcher;
  const DIBFUNC* table = static_cast<const DIBFUNC*>(pdev->pSrcFormats);
  ULONG fmt = SourceFormat(si);
  if (!table || !table->pEntries || fmt == 0) return FALSE;
  ULONG depth = BMF2Depth[fmt];
  ULONG comp = BMF2Comp[fmt];
  ULONG bw = depth == 1 ? (IsBlackAndWhite(si) ? 1 : 0) : 0;
  for (ULONG i = 0; i < table->cEntries; i++) {
    const STRETCHERENTRY& e = table->pEntries[i];
    if (e.cBitsPerPixel != depth || e.iCompression != comp) continue;
    if (depth == 1 && e.fBlackWhite != bw) continue;
    // The one-to-one member needs equal extents, a clipped source start of 0 and an unturned
    // picture; a missing member falls back to pfnStretch.
    PFN_STRETCHER fn;
    if (si->lScaleX < 300)
      fn = e.pfnWide;
    else if (si->cxDst != si->cxSrc || si->cySrc != si->cyDst || si->xSrcClipped != 0 ||
             (si->fjBitmap & STRETCH_MIRRORED))
      fn = e.pfnStretch;
    else
      fn = e.pfnOneToOne;
    c->pfnStretcher = fn ? fn : e.pfnStretch;
    return TRUE;
  }
  return FALSE;
}

BOOL ValidateRasterCache(PDEV* pdev, STRETCHINFO* si) {
  RASTERCACHE* c = PDEV_RasterCache(pdev);
  c->fValid = 0;
  ULONG fmt = SourceFormat(si);
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  // The key is stored in 16 bits. Without this test a width of 65636 would be cut to 100 and could
  // match a cached width of 100.
  BOOL fits = si->cxSrc <= 0xFFFF && si->cxDst <= 0xFFFF && si->cyDst <= 0xFFFF && si->xSrc >= 0 &&
              si->xSrc <= 0xFFFF && si->xClipOffset >= 0 && si->xClipOffset <= 0xFFFF;
  // The source rows are mapped one by one at run time, so no vertical scale is compared. The 1-bit
  // members are excluded, and their buffers are built anew for each block.
  if (PDL_IsColor(&rec) && fits && fmt && c->cxSrc == si->cxSrc && c->cxDst == si->cxDst &&
      c->xSrc == static_cast<ULONG>(si->xSrc) && c->cBitsPerPixel == BMF2Depth[fmt] &&
      c->iCompression == BMF2Comp[fmt] && c->cxBitmap == static_cast<ULONG>(si->psoSrc->sizlBitmap.cx) &&
      c->xClipOffset == static_cast<ULONG>(si->xClipOffset) && c->lScaleX == si->lScaleX &&
      c->fShrinkX == CacheShrinkKey(si) && c->pfnStretcher && c->pfnStretcher != BitStretch1 &&
      c->pfnStretcher != BitSet1 && *rec.ppCompBuf[0])
    c->fValid = 1;
  // Also stores the new key, so the next request of the same geometry can match. The outcome is in
  // fValid; the return value is TRUE either way.
  if (!c->fValid) InvalidateRasterCache(pdev, si);
  return TRUE;
}

BOOL InvalidateRasterCache(PDEV* pdev, STRETCHINFO* si) {
  RASTERCACHE* c = PDEV_RasterCache(pdev);
  // Buffers of the old geometry go before the new key is written, so the key does not describe
  // buffers made for another one.
  FreeScanBuffers(pdev);
  c->pfnStretcher = nullptr;
  ULONG fmt = SourceFormat(si);
  c->cxSrc = static_cast<USHORT>(si->cxSrc);
  c->cxDst = static_cast<USHORT>(si->cxDst);
  c->xSrc = static_cast<USHORT>(si->xSrc);
  c->cBitsPerPixel = BMF2Depth[fmt];
  c->cyDst = static_cast<USHORT>(si->cyDst);
  c->iCompression = BMF2Comp[fmt];
  c->cxBitmap = si->psoSrc ? static_cast<ULONG>(si->psoSrc->sizlBitmap.cx) : 0;
  c->xClipOffset = static_cast<USHORT>(si->xClipOffset);
  c->lScaleX = si->lScaleX;
  c->fShrinkX = CacheShrinkKey(si);
  // The sizes stay 0 until PrepStretch has made buffers for this key.
  c->cbSrcRow = 0;
  c->cbScan = 0;
  return TRUE;
}

BOOL DIBFUNC_InitTable(PDEV* pdev) {
  if (!pdev || !pdev->pDevmode) return FALSE;
  DIBFUNC* table = static_cast<DIBFUNC*>(DrvAlloc(sizeof(DIBFUNC)));
  if (!table) return FALSE;
  WORD emu = EMU_Language(pdev->pDevmode->priv.wEmulation);
  BOOL printerDither = (pdev->pDevmode->priv.dwFeatures & ENVF_PRINTER_HALFTONE) != 0;
  STRETCHERENTRY* entries = nullptr;
  ULONG n = 0;
  // This test comes first because plain PCL 6 is also accepted by the next branch, which would
  // pick the halftoning table even when the printer dithers.
  if (emu == EMU_PCL6 && printerDither) {
    entries = GrayPDLStretchers;
    n = GRAY_STRETCHER_COUNT;
  } else if (emu == EMU_PCL5 || emu == EMU_PCL5E || emu == EMU_GDI || emu == EMU_PCL6) {
    entries = MonoPDLStretchers;
    n = MONO_STRETCHER_COUNT;
  } else if (emu == (EMU_COLOR | EMU_PCL5) || emu == (EMU_COLOR | EMU_PCL5E) || emu == (EMU_COLOR | EMU_PCL6) ||
             emu == (EMU_COLOR | EMU_GDI)) {
    entries = ColorPDLStretchers;
    n = COLOR_STRETCHER_COUNT;
  } else {
    DrvFree(table);
    return FALSE;
  }
  // Fills the shared static tables in place, so that the members are present for every entry.
  // Repeating it for another document changes nothing.
  for (ULONG i = 0; i < n; i++) {
    if (!entries[i].pfnOneToOne) entries[i].pfnOneToOne = entries[i].pfnStretch;
    if (!entries[i].pfnWide) entries[i].pfnWide = entries[i].pfnStretch;
  }
  table->cEntries = n;
  table->pEntries = entries;
  // The old table is dropped only once the new one is complete; the failure returns above leave it
  // installed.
  if (pdev->pSrcFormats) DrvFree(pdev->pSrcFormats);
  pdev->pSrcFormats = table;
  return TRUE;
}

BOOL DIBFUNC_FreeTable(PDEV* pdev) {
  if (!pdev || !pdev->pSrcFormats) return FALSE;
  // Only the DIBFUNC block is released. Its entries are static arrays.
  DrvFree(pdev->pSrcFormats);
  pdev->pSrcFormats = nullptr;
  PDEV_RasterCache(pdev)->pfnStretcher = nullptr;
  return TRUE;
}

BOOL AllocateScanBuffers(PDEV* pdev, ULONG n) {
  if (!pdev || n == 0 || n > RASTER_MAX_SCAN_BYTES) return FALSE;
  // The old scan buffer is lost even when the new allocation fails.
  FreeBlock(pdev->apRasterBuf[0]);
  pdev->apRasterBuf[0] = DrvAlloc(n + 4);
  if (!pdev->apRasterBuf[0]) return FALSE;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  if (!PDL_InitCompBuffers(&rec, n)) {
    // The scan buffer and the compression buffers exist together or not at all.
    FreeBlock(pdev->apRasterBuf[0]);
    pdev->apRasterBuf[0] = nullptr;
    return FALSE;
  }
  return TRUE;
}

// Pointers are cleared as they are freed, so repeated calls do no harm. pfnStretcher is left alone
// because PrepStretch calls this from inside a running stretcher; InvalidateRasterCache clears it
// separately.
void FreeScanBuffers(PDEV* pdev) {
  if (!pdev) return;
  RASTERCACHE* c = PDEV_RasterCache(pdev);
  FreeBlock(pdev->apRasterBuf[0]);
  pdev->apRasterBuf[0] = nullptr;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  PDL_FreeCompBuffers(&rec);
  FreeBlock(c->pColumnMap);
  FreeBlock(c->pRunBuf);
  FreeBlock(c->pWork32);
  FreeBlock(c->pWork8);
  FreeBlock(c->pGrayPalette);
  c->pColumnMap = nullptr;
  c->pRunBuf = nullptr;
  c->pWork32 = nullptr;
  c->pWork8 = nullptr;
  c->pGrayPalette = nullptr;
  c->cGrayPalette = 0;
  c->fValid = 0;
}

void PositionRasterStart(PDEV* pdev, LONG x, LONG y) {
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  *rec.pStateBits &= ~(PDLSB_CURSORX | PDLSB_CURSORY);
  // With rotation 1 the two axes change places. The print direction is set after the move.
  if (PDL_NupOn(&rec) && *rec.pNupRotation == 1)
    WriteXYPos(&rec, y, x);
  else
    WriteXYPos(&rec, x, y);
  SetNupPrintDirection(&rec, pdev->layout.lAngle, FALSE);
}

void DownloadPaletteColors(PDEV* pdev, ULONG bpp, const ULONG* colours, ULONG count) {
  PDLPALETTECACHE& p = pdev->palette;
  WORD bit;
  WORD* sent;
  DWORD* cache;
  ULONG size;
  if (bpp == 4) {
    bit = 0x2;
    sent = &p.cSent16;
    cache = p.adwColors16;
    size = 16;
  } else if (bpp == 8) {
    bit = 0x4;
    sent = &p.cSent256;
    cache = p.adwColors256;
    size = 256;
  } else {
    return;
  }
  // Without colours nothing is sent and the cache keeps its state.
  if (!colours) return;
  BOOL valid = (p.wValid & bit) != 0;
  if (!valid) std::memset(cache, 0, size * sizeof(DWORD));
  // A count of 0, or one at or above the palette size, means the whole palette, so colours must
  // then hold 16 or 256 entries.
  ULONG n = count != 0 && count < size ? count : size;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  InitPaletteData(&rec, nullptr);
  for (ULONG i = 0; i < n; i++) {
    DWORD c = colours[i] & 0xFFFFFF;
    // With a valid cache only changed entries go out. Entries at or past the last sent count go
    // out too: after a palette of 10 entries, one of 16 sends 10 to 15 even if the cached colours
    // agree.
    if (!valid || cache[i] != c || i >= *sent) {
      BYTE rgb[3] = {static_cast<BYTE>(c & 0xFF), static_cast<BYTE>((c >> 8) & 0xFF),
                     static_cast<BYTE>((c >> 16) & 0xFF)};
      SetPaletteColor(&rec, static_cast<LONG>(i), rgb, 0);
    }
    cache[i] = c;
  }
  EndPaletteData(&rec, 0, 0, 0, 0, 0);
  *sent = static_cast<WORD>(n);
  p.wValid |= bit;
}

void SetRasterPalette(PDEV* pdev, STRETCHINFO* si, const ULONG* colours, BOOL monoHalftone) {
  (void)monoHalftone;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  ULONG depth = BMF2Depth[SourceFormat(si)];
  BOOL color = PDL_IsColor(&rec);
  ULONG entries = si->pxlo ? si->pxlo->cEntries : 0;
  switch (depth) {
    case 1:
      // The two colours of a 1-bit source are written by OutputRaster, not here.
      SetObjectClass(&rec, CCCLASS_IMAGE1);
      break;
    case 4:
      SetObjectClass(&rec, CCCLASS_IMAGE4);
      if (color) DownloadPaletteColors(pdev, 4, colours, entries);
      break;
    case 8:
      SetObjectClass(&rec, CCCLASS_IMAGE8);
      if (color) DownloadPaletteColors(pdev, 8, colours, entries);
      break;
    case 24:
    case 32:
      SetObjectClass(&rec, CCCLASS_IMAGE24);
      if (color) DownloadPaletteColors(pdev, depth, nullptr, 0);
      break;
    default:
      break;
  }
}

LONG OutputRaster(PDEV* pdev, CLIPOBJ* clip, BRUSHOBJ* brush, LONG xSrc, LONG ySrc, LONG xDst, LONG yDst,
                  ULONG cxSrc, ULONG cySrc, ULONG cxDst, ULONG cyDst, STRETCHINFO* si, BOOL clamp,
                  BOOL oneToOne) {
  if (!pdev || !si || !si->psoSrc) return 0;
  // Empty extents draw nothing.
  if (cxSrc == 0 || cySrc == 0 || cxDst == 0 || cyDst == 0) return 0;
  // The extents are cast to LONG further on, so larger ones would turn negative.
  if (cxSrc > 0x7FFFFFFF || cySrc > 0x7FFFFFFF || cxDst > 0x7FFFFFFF || cyDst > 0x7FFFFFFF) return 0;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  const ULONG* colours = nullptr;
  if (si->pxlo && (si->pxlo->flXlate & XO_TABLE)) {
    if (!si->pxlo->pulXlate) return 0;
    colours = si->pxlo->pulXlate;
    // A 1-bit source needs both of its colours.
    if (BMF2Depth[SourceFormat(si)] == 1 && si->pxlo->cEntries == 1) return -1;
  }
  SetPDLTransparency(&rec, 1, 1);
  if (brush)
    SetForeColorKeepingPalette(pdev, &rec, brush->iSolidColor != BRUSH_NOT_SOLID ? brush->iSolidColor : 0x7F7F7F);
  // Comes after the foreground colour, which may have overwritten entry 0 and marked the palette
  // cache invalid; the download then restores the entries.
  SetRasterPalette(pdev, si, colours, FALSE);
  BOOL color = PDL_IsColor(&rec);
  if (color && BMF2Depth[SourceFormat(si)] == 1) {
    if (!brush) SetForeColorKeepingPalette(pdev, &rec, 0);
    if (colours) {
      for (LONG i = 0; i < 2; i++) {
        ULONG c = colours[i];
        BYTE rgb[3] = {static_cast<BYTE>(c & 0xFF), static_cast<BYTE>((c >> 8) & 0xFF),
                       static_cast<BYTE>((c >> 16) & 0xFF)};
        WriteColorIndexPal(&rec, rgb, i);
      }
    }
  }
  if (clamp) {
    ULONG bw = static_cast<ULONG>(si->psoSrc->sizlBitmap.cx > 0 ? si->psoSrc->sizlBitmap.cx : 0);
    ULONG bh = static_cast<ULONG>(si->psoSrc->sizlBitmap.cy > 0 ? si->psoSrc->sizlBitmap.cy : 0);
    if (cxSrc > bw) cxSrc = bw;
    if (cySrc > bh) cySrc = bh;
    if (cxSrc == 0 || cySrc == 0) return 0;
  }
  PassArgs a{};
  a.xSrc = xSrc;
  a.ySrc = ySrc;
  a.xDst = xDst;
  a.yDst = yDst;
  a.cxSrc = cxSrc;
  a.cySrc = cySrc;
  a.cxDst = cxDst;
  a.cyDst = cyDst;
  // SetScaleX leaves the direction in si, and the N-up calls below overwrite it, so the flags are
  // copied right after the two calls.
  a.scaleX = SetScaleX(si, cxSrc, cxDst);
  a.scaleY = SetScaleY(si, cySrc, cyDst);
  a.shrinkX = si->fShrinkX;
  a.shrinkY = si->fShrinkY;
  a.oneToOne = oneToOne;
  a.colours = colours;
  a.nup = PDL_NupOn(&rec);
  if (a.nup) {
    LONG cw = CalScaledWd(&rec, xDst, static_cast<LONG>(cxDst));
    LONG ch = CalScaledHt(&rec, yDst, static_cast<LONG>(cyDst));
    if (cw < 1) cw = 1;
    if (ch < 1) ch = 1;
    // The source counts as one pixel shorter. With 101 columns going to 50, the scale is 100 *
    // 1000 / 50 = 2000.
    a.nupScaleX = SetScaleX(si, cxSrc > 1 ? cxSrc - 1 : 1, static_cast<ULONG>(cw));
    a.nupScaleY = SetScaleY(si, cySrc > 1 ? cySrc - 1 : 1, static_cast<ULONG>(ch));
    a.nupShrinkX = si->fShrinkX;
    a.nupShrinkY = si->fShrinkY;
    a.shrinkX = si->fShrinkX;
    a.shrinkY = si->fShrinkY;
  }
  BYTE complexity = clip ? clip->iDComplexity : static_cast<BYTE>(DC_TRIVIAL);
  if (complexity == DC_TRIVIAL) return RasterPass(pdev, &rec, si, a, nullptr);
  if (complexity == DC_RECT) return RasterPass(pdev, &rec, si, a, &clip->rclBounds);
  // Each rectangle is then stretched to destination size by the driver, not enlarged by the
  // printer.
  a.complex = TRUE;
  ENUMRECTS* buf = static_cast<ENUMRECTS*>(DrvAlloc(sizeof(ENUMRECTS)));
  if (!buf) return 0;
  CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
  LONG result = 0;
  BOOL more;
  do {
    // Cleared before each call so that a call which stores no count is seen as an empty batch.
    buf->c = 0;
    more = CLIPOBJ_bEnum(clip, sizeof(ENUMRECTS), reinterpret_cast<ULONG*>(buf));
    // In this loop continue goes on to the test of more, so an empty batch does not end the
    // enumeration by itself.
    if (buf->c == 0) continue;
    LONG r = RasterPass(pdev, &rec, si, a, &buf->arcl[0]);
    // Rectangles that miss the destination return 0 and do not hide the result of an earlier one.
    if (r != 0) result = r;
  } while (more);
  DrvFree(buf);
  return result;
}
