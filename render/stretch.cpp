// Stretchers and source formats of the raster path.
#include "render/stretch.h"

#include <cstdint>
#include <cstring>

#include "config/drvmem.h"
#include "render/common/halftone.h"
#include "render/common/layout.h"
#include "render/common/pclcomp.h"
#include "render/pdev.h"
#include "render/rasterout.h"

// Reads bitmap rows, maps them to the destination size and sends them as halftoned gray or as raw
// raster data. The tables pair each source format with a stretcher, and GetStretcher picks from
// them. A stretcher calls BeginFrame, which reuses the cached buffers and column map or has
// PrepStretch build them; RunRows then fills the scan buffer for each new source row and sends it
// for each destination row; EndFrame turns the outcome into a height or -1. Run-length sources are
// indexed once per call and decoded row by row. ScaleBitmap stands apart and resizes 1-bit glyphs
// for N-up.
const BYTE BMF2Depth[BMF_FORMAT_COUNT] = {0, 1, 4, 8, 16, 24, 32, 4, 8};
// The run-length formats share their depth with plain ones, so a lookup must compare depth and
// compression together.
const BYTE BMF2Comp[BMF_FORMAT_COUNT] = {0, 0, 0, 0, 0, 0, 0, BMFCOMP_RLE4, BMFCOMP_RLE8};

// Each row holds depth, compression, the black-and-white flag, then the stretching, one-to-one and
// wide members. Here a 1-bit source with other colours than black and white is halftoned by
// DitherStretch1, while the pure one is sent as bits.
STRETCHERENTRY MonoPDLStretchers[MONO_STRETCHER_COUNT] = {
    {1, 0, 1, BitStretch1, BitSet1, nullptr},
    {1, 0, 0, DitherStretch1, nullptr, nullptr},
    {4, 0, 0, MonoStretch4, nullptr, nullptr},
    {8, 0, 0, MonoStretch8, nullptr, nullptr},
    {8, 1, 0, MonoStretchRLE8, nullptr, nullptr},
    {24, 0, 0, MonoStretch24, nullptr, nullptr},
    {16, 0, 0, MonoStretch16, nullptr, nullptr},
    {32, 0, 0, MonoStretch32, nullptr, nullptr},
};
// Paletted rows go out as indices and 24-bit rows as gray bytes, with no halftone in the driver.
// There is no run-length row, so such a source finds no member here.
STRETCHERENTRY GrayPDLStretchers[GRAY_STRETCHER_COUNT] = {
    {1, 0, 1, BitStretch1, BitSet1, nullptr},
    {1, 0, 0, BitStretch1, BitSet1, nullptr},
    {4, 0, 0, ColorStretch4, nullptr, nullptr},
    {8, 0, 0, ColorStretch8, nullptr, nullptr},
    {24, 0, 0, GrayStretch24, nullptr, nullptr},
    {16, 0, 0, MonoStretch16, nullptr, nullptr},
    {32, 0, 0, MonoStretch32, nullptr, nullptr},
};
// Both 1-bit rows use the same members because the printer's palette supplies the colours. A
// 16-bit source has no row and ends in NullStretcher.
STRETCHERENTRY ColorPDLStretchers[COLOR_STRETCHER_COUNT] = {
    {1, 0, 1, BitStretch1, BitSet1, nullptr},
    {1, 0, 0, BitStretch1, BitSet1, nullptr},
    {4, 0, 0, ColorStretch4, nullptr, nullptr},
    {8, 0, 0, ColorStretch8, nullptr, nullptr},
    {8, 1, 0, ColorStretch8, nullptr, nullptr},
    {24, 0, 0, ColorStretch24, nullptr, nullptr},
    {32, 0, 0, ColorStretch32, nullptr, nullptr},
};

namespace {

void* AllocBlock(ULONG bytes) { return DrvAlloc(bytes); }
void FreeBlock(void* p) {
  if (p) DrvFree(p);
}

// The readable geometry of the request's source bitmap.
struct SrcBitmap {
  // Points into the caller's surface; nothing here owns or frees it.
  const BYTE* bits;
  ULONG stride;  // absolute row stride
  LONG cx;
  LONG cy;
  // Taken from the STRETCH_TOPDOWN flag, not from the sign of lDelta.
  BOOL topDown;
  ULONG format;
  ULONG cbBits;
};

// FALSE for a source the raster path cannot read within its bits: a format
// outside the tables, an empty or negative size, rows shorter than the
// pixels they hold, or rows that do not lie within cjBits.
BOOL GetSource(const STRETCHINFO* si, SrcBitmap* src) {
  const SURFOBJ* so = si->psoSrc;
  if (!so || !so->pvBits) return FALSE;
  if (so->iBitmapFormat == 0 || so->iBitmapFormat >= BMF_FORMAT_COUNT) return FALSE;
  if (so->sizlBitmap.cx <= 0 || so->sizlBitmap.cy <= 0) return FALSE;
  src->bits = static_cast<const BYTE*>(so->pvBits);
  src->cx = so->sizlBitmap.cx;
  src->cy = so->sizlBitmap.cy;
  src->topDown = (si->fjBitmap & STRETCH_TOPDOWN) != 0;
  src->format = so->iBitmapFormat;
  src->cbBits = so->cjBits;
  LONG delta = so->lDelta;
  // Negated in 64 bits because the most negative LONG has no positive counterpart.
  src->stride = static_cast<ULONG>(delta < 0 ? -static_cast<long long>(delta) : delta);
  // Compressed rows have no fixed length, so the stride says nothing about them. The run-length
  // readers check their own position against cbBits.
  if (BMF2Comp[src->format] != BMFCOMP_NONE) return src->cbBits > 0;
  // Rounded up to whole bytes: 10 pixels of 1 bit need 2 bytes, 5 pixels of 24 bits need 15.
  unsigned long long rowBytes = (static_cast<unsigned long long>(src->cx) * BMF2Depth[src->format] + 7) / 8;
  if (src->stride < rowBytes) return FALSE;
  // The last row needs no padding. Three 15-byte rows at a stride of 16 need 2 * 16 + 15 = 47
  // bytes.
  unsigned long long need = static_cast<unsigned long long>(src->stride) * (src->cy - 1) + rowBytes;
  return need <= src->cbBits;
}

// Row r of the picture (0 = top), taken from the nearest row of the bitmap.
const BYTE* SrcRow(const SrcBitmap& s, LONG r) {
  if (r < 0) r = 0;
  if (r >= s.cy) r = s.cy - 1;
  // In a bottom-up bitmap of 10 rows, picture row 0 is memory row 9.
  LONG memRow = s.topDown ? r : s.cy - 1 - r;
  return s.bits + static_cast<ULONG>(memRow) * s.stride;
}

// Maps a destination index back to the source. The clip offset is added before scaling, so a
// clipped piece picks the same pixels as the whole picture would. With index 10, offset 5, origin
// 3 and a factor of two, shrinking gives 15 * 2 + 3 = 33 and enlarging gives 7 + 3 = 10.
LONG MapIndex(LONG origin, LONG i, LONG offset, LONG scale, USHORT shrink) {
  long long k = static_cast<long long>(i) + offset;
  long long v = shrink ? k * scale / STRETCH_SCALE_ONE : (scale > 0 ? k * STRETCH_SCALE_ONE / scale : k);
  v += origin;
  // The result may lie outside the bitmap; PrepStretch limits columns and SrcRow limits rows. The
  // clamp here only keeps the cast in range.
  if (v < -0x7FFFFFFFLL) v = -0x7FFFFFFFLL;
  if (v > 0x7FFFFFFFLL) v = 0x7FFFFFFFLL;
  return static_cast<LONG>(v);
}

// Source row (0 = top) of destination row i.
LONG MapRow(const STRETCHINFO* si, ULONG i) {
  return MapIndex(si->ySrc, static_cast<LONG>(i), si->yClipOffset, si->lScaleY, si->fShrinkY);
}

// The shared state of one stretcher call.
struct Frame {
  PDEV* pdev;
  PDLSTATE rec;
  RASTERCACHE* cache;
  SrcBitmap src;
  ULONG cx;  // destination width
  ULONG cy;  // destination height
  // The page row of the first line, given to the halftone so that its pattern follows the page and
  // not the block.
  LONG yStart;
  // The cache's buffer, borrowed for the duration of the call.
  BYTE* scan;
  const DITHER* dither;
  // The column of the halftone cell at which the row starts.
  LONG phaseX;
};

// Common start: the source, the cache (PrepStretch unless it is valid) and
// the compression state. FALSE: the stretcher gives -1.
BOOL BeginFrame(Frame* f, PDEV* pdev, STRETCHINFO* si, const ULONG* colours, ULONG scanBytes, ULONG runBytes,
                BOOL map, BOOL needDither) {
  f->pdev = pdev;
  PDEV_BindState(pdev, &f->rec);
  f->cache = PDEV_RasterCache(pdev);
  if (!GetSource(si, &f->src)) return FALSE;
  // RASTER_MAX_WIDTH is 21840, so even at three bytes a pixel the row is 65520 bytes and fits the
  // 16-bit sizes of the cache. A width of 0 is refused here, before any buffer is made.
  if (si->cxDst == 0 || si->cyDst == 0 || si->cxDst > RASTER_MAX_WIDTH) return FALSE;
  f->cx = si->cxDst;
  f->cy = si->cyDst;
  f->yStart = si->yDst < 0 ? 0 : si->yDst;
  f->dither = nullptr;
  f->phaseX = 0;
  if (needDither) {
    f->dither = RASTER_CurrentDither(pdev);
    // WriteRunRender is not tested here; the stretcher that uses it checks for itself.
    if (!f->dither || f->dither->cx <= 0 || f->dither->cy <= 0 || !f->dither->WriteGrayRow) return FALSE;
    LONG x = si->xDst < 0 ? 0 : si->xDst;
    // A picture at x 100 with a cell 16 wide starts at column 4 of the cell, so neighbouring
    // blocks continue one pattern.
    f->phaseX = x % f->dither->cx;
  }
  if (f->cache->fValid && RASTER_ScanBuffer(pdev) && f->cache->cbScan == scanBytes &&
      (!map || f->cache->pColumnMap)) {
    // The reused seed row still holds the last row of the previous block. It is zeroed so that the
    // new block starts from an empty row.
    BYTE* seed = *f->rec.ppCompBuf[0];
    if (seed) std::memset(seed, 0, scanBytes);
  } else if (!PrepStretch(pdev, si, f->src.stride, scanBytes, runBytes, colours, map)) {
    return FALSE;
  }
  f->scan = RASTER_ScanBuffer(pdev);
  if (!f->scan) return FALSE;
  BYTE* comp = PDL_CompMode(&f->rec);
  // Together with clearing the seed-row bit below, this drops what is remembered of the earlier
  // block's compression.
  if (comp) *comp = PCLCOMP_UNKNOWN;
  *f->rec.pStateBits &= ~PDLSB_SEEDROW;
  return TRUE;
}

// The result of a stretcher after its rows: the destination height, or -1
// when the output failed on the way.
LONG EndFrame(const Frame& f, BOOL ok) {
  if (!ok || (f.pdev->dwDocFlags & PDEVDOC_WRITEERROR)) return -1;
  return static_cast<LONG>(f.cy);
}

// Runs the rows: build(row pointer of source row r) fills the scan buffer,
// send(i) sends destination row i.
template <class Build, class Send>
BOOL RunRows(Frame& f, STRETCHINFO* si, Build build, Send send) {
  LONG prev = 0;
  BOOL havePrev = FALSE;
  for (ULONG i = 0; i < f.cy; i++) {
    LONG r = MapRow(si, i);
    // An enlarged picture repeats source rows: at three times the height, rows 0, 1 and 2 all map
    // to source row 0, which is built once and sent three times. The scan buffer must therefore
    // survive a send.
    if (!havePrev || r != prev) {
      if (!build(r)) return FALSE;
      prev = r;
      havePrev = TRUE;
    }
    if (!send(i)) return FALSE;
  }
  return TRUE;
}

// Sends the scan buffer as a gray row through the halftone.
BOOL SendGray(Frame& f, ULONG i) {
  RASTERCACHE* c = f.cache;
  f.dither->WriteGrayRow(&f.rec, f.dither, static_cast<LONG>(f.cx), f.phaseX, f.yStart + static_cast<LONG>(i),
                         c->cbRun, c->pRunBuf, f.scan);
  // The outcome of the row is read from the document's write-error flag.
  return (f.pdev->dwDocFlags & PDEVDOC_WRITEERROR) == 0;
}

BOOL SendRaw(Frame& f, ULONG bytes, LONG bpp) {
  // Only a positive result counts as success.
  return PDLWriteRasterScan(&f.rec, f.scan, static_cast<LONG>(bytes), 1, bpp) > 0;
}

const BYTE* XferTable(PDEV* pdev, int k) { return pdev->apXfer[k]; }
BOOL HaveXfers(PDEV* pdev) { return pdev->apXfer[0] && pdev->apXfer[1] && pdev->apXfer[2]; }

inline BYTE Gray3(const BYTE* rt, const BYTE* gt, const BYTE* bt, BYTE r, BYTE g, BYTE b) {
  // The three table values are added without weights, so any weighting has to be in the tables. A
  // sum such as 100 + 120 + 60 = 280 is held at 255.
  unsigned v = static_cast<unsigned>(rt[r]) + gt[g] + bt[b];
  return static_cast<BYTE>(v > 255 ? 255 : v);
}

// R, G, B byte order of 24-bit sources: only without a translation or with
// a trivial one.
BOOL SourceIsRGB(const STRETCHINFO* si) { return !si->pxlo || (si->pxlo->flXlate & XO_TRIVIAL); }

BOOL IsMonoDevice(PDEV* pdev) {
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  return !PDL_IsColor(&rec);
}

// How the 1-bit members turn a source row into printed bits on a
// monochrome device: kept, inverted, or (a palette of one colour twice)
// all black or all white.
enum OneBitMode { ONEBIT_KEEP, ONEBIT_INVERT, ONEBIT_BLACK, ONEBIT_WHITE };
OneBitMode OneBitRowMode(PDEV* pdev, STRETCHINFO* si, const ULONG* colours) {
  // On a colour device the palette entries give the bits their colours, so the bits are kept.
  if (!IsMonoDevice(pdev)) return ONEBIT_KEEP;
  // A TRUE answer also means that colours is not null, which the next two lines rely on.
  if (!CheckInversion(pdev, si, colours)) return ONEBIT_KEEP;
  ULONG c0 = colours[0] & 0xFFFFFF;
  ULONG c1 = colours[1] & 0xFFFFFF;
  if (c0 == 0 && c1 == 0) return ONEBIT_BLACK;
  // Colour 0 is black and colour 1 white here, while a printed dot is a 1 bit, so every bit must
  // be turned round.
  return ONEBIT_INVERT;
}

// Changes the built row in place. In the result 1 bits print, hence 0xFF for all black and 0 for
// all white.
void ApplyOneBitMode(BYTE* row, ULONG bytes, OneBitMode mode) {
  switch (mode) {
    case ONEBIT_KEEP:
      break;
    case ONEBIT_INVERT:
      for (ULONG k = 0; k < bytes; k++) row[k] = static_cast<BYTE>(~row[k]);
      break;
    case ONEBIT_BLACK:
      std::memset(row, 0xFF, bytes);
      break;
    case ONEBIT_WHITE:
      std::memset(row, 0, bytes);
      break;
  }
}

// A monochrome device with a palette of white twice prints nothing for set
// bits either.
OneBitMode FixWhitePair(PDEV* pdev, const ULONG* colours, OneBitMode mode) {
  // Only a kept row is changed, so a decision already made by OneBitRowMode stands.
  if (mode == ONEBIT_KEEP && colours && IsMonoDevice(pdev) && (colours[0] & 0xFFFFFF) == 0xFFFFFF &&
      (colours[1] & 0xFFFFFF) == 0xFFFFFF)
    return ONEBIT_WHITE;
  return mode;
}

// Gray levels of a paletted source; entries beyond the palette read 255.
inline BYTE PaletteGray(const RASTERCACHE* c, ULONG index) {
  // The check also covers a missing palette, because its count is then 0.
  return index < c->cGrayPalette ? c->pGrayPalette[index] : 255;
}

// A work block of n elements for one stretcher call (none for n = 0 or
// when memory runs out: the caller then works without it).
template <class T>
class Block {
 public:
  explicit Block(ULONG n) : p_(n ? static_cast<T*>(AllocBlock(n * sizeof(T))) : nullptr) {}
  ~Block() { FreeBlock(p_); }
  // A copy would free the same block twice.
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  T* data() { return p_; }

 private:
  T* p_;
};

// out[j] = from[index[j]] for j < n, four bytes to a store.
void PickBytes(const BYTE* from, const ULONG* index, ULONG n, BYTE* out) {
  ULONG j = 0;
  // The step of four stops before it would write past n. With n = 10 it makes two stores and the
  // loop below copies the last two bytes.
  for (; j + 4 <= n; j += 4) {
    // The fourth byte is widened before the shift because moving it by 24 could reach the sign bit
    // of an int.
    const uint32_t four = from[index[j]] | from[index[j + 1]] << 8 | from[index[j + 2]] << 16 |
                          static_cast<uint32_t>(from[index[j + 3]]) << 24;
    std::memcpy(out + j, &four, 4);  // the bytes in memory order (little-endian)
  }
  for (; j < n; j++) out[j] = from[index[j]];
}

// Decodes the needed run-length row into a buffer of one byte per source
// pixel.
struct RleRows {
  RLEACCESS* reader = nullptr;
  BYTE* row = nullptr;
  ULONG width = 0;
  // Runs on each way out of the stretcher, also after a failed Open, and copes with members that
  // are still null.
  ~RleRows() {
    EndRLEAccess(reader);
    FreeBlock(row);
  }
  BOOL Open(STRETCHINFO* si, const SrcBitmap& src) {
    width = static_cast<ULONG>(src.cx);
    reader = StartRLEAccess(si);
    row = static_cast<BYTE*>(AllocBlock(width + 4));
    return reader && row;
  }
  const BYTE* Get(STRETCHINFO* si, LONG r) {
    // The decoder writes only the pixels it has data for, so the rest must already be index 0.
    std::memset(row, 0, width);
    // Rows outside the bitmap stay blank here, whereas SrcRow repeats the nearest row for
    // uncompressed sources.
    if (r >= 0) GetRLEScanLine8(si, reader, row, width, static_cast<ULONG>(r));
    return row;
  }
};

// The shared body of the monochrome 4-, 8-, 16-, 24- and 32-bit members:
// pixel(row, column) gives the gray of one source pixel.
template <class Pixel>
LONG MonoGrayStretch(PDEV* pdev, STRETCHINFO* si, const ULONG* colours, ULONG bpp, Pixel pixel) {
  // SrcRow finds rows by their stride, which a compressed source does not have.
  if (BMF2Comp[si->psoSrc ? si->psoSrc->iBitmapFormat % BMF_FORMAT_COUNT : 0] != BMFCOMP_NONE) return -1;
  if (!HaveXfers(pdev)) return -1;
  Frame f;
  ULONG w = si->cxDst;
  // The scan buffer holds one gray byte per pixel and the run buffer one bit: 10 pixels need (10 -
  // 1) / 8 + 1 = 2 bytes. For a width of 0 the subtraction wraps, but BeginFrame refuses that
  // width before the size is used.
  if (!BeginFrame(&f, pdev, si, colours, w, (w - 1) / 8 + 1, TRUE, TRUE)) return -1;
  if (BMF2Depth[f.src.format] != bpp) return -1;
  if ((bpp == 4 || bpp == 8) && !f.cache->pGrayPalette) return -1;
  const ULONG* map = f.cache->pColumnMap;
  // A row with no more source pixels than destination pixels (an enlarged
  // or unscaled picture) converts each of its source pixels once and picks
  // the destination pixels from those; a reduced row converts the pixels it
  // picks.
  ULONG first = map[0];
  ULONG last = map[0];
  for (ULONG j = 1; j < f.cx; j++) {
    if (map[j] < first) first = map[j];
    if (map[j] > last) last = map[j];
  }
  // The gray of source column x is converted[x].
  Block<BYTE> converted(last - first < f.cx ? last + 1 : 0);
  BOOL ok = RunRows(
      f, si,
      [&](LONG r) {
        const BYTE* s = SrcRow(f.src, r);
        BYTE* out = f.scan;
        if (BYTE* gray = converted.data()) {
          for (ULONG x = first; x <= last; x++) gray[x] = pixel(s, x);
          PickBytes(gray, map, f.cx, out);
        } else {
          for (ULONG j = 0; j < f.cx; j++) out[j] = pixel(s, map[j]);
        }
        return TRUE;
      },
      [&](ULONG i) { return SendGray(f, i); });
  return EndFrame(f, ok);
}

// The shared body of the members that send rows as they are: pixel(row,
// column, out) writes one destination pixel. storedBytes: a destination
// pixel is its source pixel's bytes unchanged.
template <class Pixel>
LONG ColorRowStretch(PDEV* pdev, STRETCHINFO* si, const ULONG* colours, ULONG bpp, ULONG bytesPerPixelOut,
                     LONG bitsOut, BOOL storedBytes, Pixel pixel) {
  if (!si->psoSrc || si->psoSrc->iBitmapFormat >= BMF_FORMAT_COUNT) return -1;
  if (BMF2Comp[si->psoSrc->iBitmapFormat] != BMFCOMP_NONE) return -1;
  Frame f;
  ULONG w = si->cxDst;
  ULONG scanBytes = w * bytesPerPixelOut;
  // No halftone is involved, so neither a dither nor run buffers are asked for.
  if (!BeginFrame(&f, pdev, si, colours, scanBytes, 0, TRUE, FALSE)) return -1;
  if (BMF2Depth[f.src.format] != bpp) return -1;
  const ULONG* map = f.cache->pColumnMap;
  // A row of consecutive source pixels sent as stored (an unscaled, unturned
  // picture) is the source row's bytes from its first pixel on.
  BOOL consecutive = storedBytes;
  // Stops at the first gap. A map of 5, 6, 7 passes, while a repeated column at the clamped edge
  // or a turned map does not.
  for (ULONG j = 1; consecutive && j < f.cx; j++) consecutive = map[j] == map[0] + j;
  BOOL ok = RunRows(
      f, si,
      [&](LONG r) {
        const BYTE* s = SrcRow(f.src, r);
        BYTE* out = f.scan;
        if (consecutive) {
          // The offset may use the output pixel size because storedBytes promises that source and
          // output pixels have the same bytes.
          std::memcpy(out, s + map[0] * bytesPerPixelOut, scanBytes);
          return TRUE;
        }
        for (ULONG j = 0; j < f.cx; j++, out += bytesPerPixelOut) pixel(s, map[j], out);
        return TRUE;
      },
      [&](ULONG) { return SendRaw(f, scanBytes, bitsOut); });
  return EndFrame(f, ok);
}

}  // namespace

// ---- Supporting functions ------------------------------------------------------

BOOL PrepStretch(PDEV* pdev, STRETCHINFO* si, ULONG srcRowBytes, ULONG scanBytes, ULONG runBytes,
                 const ULONG* colours, BOOL makeColumnMap) {
  (void)srcRowBytes;
  if (!pdev || !si || !si->psoSrc || scanBytes == 0 || scanBytes > RASTER_MAX_SCAN_BYTES || si->cxDst == 0 ||
      si->cxDst > RASTER_MAX_WIDTH)
    return FALSE;
  RASTERCACHE* c = PDEV_RasterCache(pdev);
  // Old buffers may have other sizes. This also clears fValid, so a failure below leaves no cache
  // that looks usable.
  FreeScanBuffers(pdev);
  if (!AllocateScanBuffers(pdev, scanBytes)) return FALSE;
  ULONG w = si->cxDst;
  BOOL ok = TRUE;
  if (runBytes) {
    c->pRunBuf = static_cast<BYTE*>(AllocBlock(runBytes + 4));
    ok = ok && c->pRunBuf;
  }
  if (ok && makeColumnMap) {
    c->pColumnMap = static_cast<ULONG*>(AllocBlock(w * sizeof(ULONG)));
    ok = c->pColumnMap != nullptr;
    if (ok) {
      SrcBitmap src;
      // A source that cannot be read gives a limit of 0, which sends every column of the map to
      // column 0.
      LONG maxX = GetSource(si, &src) ? src.cx - 1 : 0;
      const BOOL mirrored = (si->fjBitmap & STRETCH_MIRRORED) != 0;
      for (ULONG i = 0; i < w; i++) {
        // In a turned picture 100 pixels wide, destination column 0 takes index 99. The clip
        // offset of such a picture is counted from its right edge to match.
        LONG k = static_cast<LONG>(mirrored ? w - 1 - i : i);
        LONG x = MapIndex(si->xSrc, k, si->xClipOffset, si->lScaleX, si->fShrinkX);
        if (x < 0) x = 0;
        // Stretchers index rows with these values unchecked, so each one must lie inside the
        // bitmap.
        if (x > maxX) x = maxX;
        c->pColumnMap[i] = static_cast<ULONG>(x);
      }
    }
  }
  if (ok && runBytes) {
    // A row has at most one run per pixel, so w elements are enough for CountRuns.
    c->pWork32 = static_cast<ULONG*>(AllocBlock(w * sizeof(ULONG)));
    c->pWork8 = static_cast<BYTE*>(AllocBlock(w + 1));
    ok = c->pWork32 && c->pWork8;
  }
  if (ok) {
    WORD count = 0;
    c->pGrayPalette = InitGrayPalette(pdev, si, colours, &count);
    c->cGrayPalette = c->pGrayPalette ? count : 0;
    SURFOBJ* so = si->psoSrc;
    // A paletted source on a monochrome device cannot be printed without its gray levels. In other
    // cases a null palette is normal and no failure.
    if ((so->iBitmapFormat == BMF_4BPP || so->iBitmapFormat == BMF_8BPP || so->iBitmapFormat == BMF_FORMAT_8RLE) &&
        IsMonoDevice(pdev) && !c->pGrayPalette)
      ok = FALSE;
  }
  if (!ok) {
    // Releases whatever was made so far; the cache ends up with all buffers or none.
    FreeScanBuffers(pdev);
    return FALSE;
  }
  SrcBitmap src;
  c->cbSrcRow = GetSource(si, &src) ? static_cast<USHORT>(src.stride > 0xFFFF ? 0xFFFF : src.stride) : 0;
  // BeginFrame compares this with the size it needs before it reuses the buffers.
  c->cbScan = static_cast<USHORT>(scanBytes);
  c->cbRun = static_cast<USHORT>(runBytes);
  return TRUE;
}

BYTE* InitGrayPalette(PDEV* pdev, STRETCHINFO* si, const ULONG* colours, WORD* count) {
  if (count) *count = 0;
  // A colour device gets no gray palette, since its indices are sent as they are.
  if (!pdev || !si || !si->psoSrc || !IsMonoDevice(pdev) || !HaveXfers(pdev)) return nullptr;
  ULONG depth = si->psoSrc->iBitmapFormat < BMF_FORMAT_COUNT ? BMF2Depth[si->psoSrc->iBitmapFormat] : 0;
  if (depth != 4 && depth != 8) return nullptr;
  ULONG n = depth == 4 ? 16 : 256;
  // A shorter colour table limits the reads from colours. PaletteGray returns 255 for the indices
  // beyond it.
  if (si->pxlo && si->pxlo->cEntries != 0 && si->pxlo->cEntries < n) n = si->pxlo->cEntries;
  // 256 bytes at either depth. The caller owns the block; PrepStretch puts it in the cache, where
  // FreeScanBuffers releases it.
  BYTE* pal = static_cast<BYTE*>(AllocBlock(256));
  if (!pal) return nullptr;
  const BYTE* rt = XferTable(pdev, 0);
  const BYTE* gt = XferTable(pdev, 1);
  const BYTE* bt = XferTable(pdev, 2);
  // Without a table, index 5 of a 4-bit source becomes 5 * 0x111111 = 0x555555 and index 15
  // becomes white.
  for (ULONG i = 0; i < n; i++) {
    // Without a colour table the index itself is a gray level.
    ULONG c = colours ? colours[i] : (depth == 4 ? i * 0x111111 : i * 0x010101);
    pal[i] = Gray3(rt, gt, bt, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  }
  if (count) *count = static_cast<WORD>(n);
  return pal;
}

// Tells whether the 1-bit data must be changed before a printer that prints 1 bits sees it. Black
// then white and black twice give TRUE; white then black gives FALSE because its 1 bits are black
// already.
BOOL CheckInversion(PDEV* pdev, STRETCHINFO* si, const ULONG* colours) {
  (void)si;
  if (!pdev || !colours) return FALSE;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  WORD emu = EMU_Language(PDL_Emulation(&rec));
  BOOL printerDither = pdev->pDevmode && (pdev->pDevmode->priv.dwFeatures & ENVF_PRINTER_HALFTONE);
  // Only the plain languages qualify, and PCL 6 only when the driver does the halftoning.
  if (!(emu == EMU_PCL5 || emu == EMU_PCL5E || (emu == EMU_PCL6 && !printerDither))) return FALSE;
  ULONG c0 = colours[0] & 0xFFFFFF;
  ULONG c1 = colours[1] & 0xFFFFFF;
  if (c0 == 0 && c1 == 0) return TRUE;
  return !PDL_IsColor(&rec) && c0 == 0 && c1 == 0xFFFFFF;
}

// Splits the gray row in the scan buffer into runs of equal value, with lengths in pWork32 and
// values in pWork8. The row 255 255 0 0 0 255 gives lengths 2, 3, 1 with values 255, 0, 255 and
// returns 3.
ULONG CountRuns(PDEV* pdev, STRETCHINFO* si) {
  if (!pdev || !si) return 0;
  RASTERCACHE* c = PDEV_RasterCache(pdev);
  const BYTE* g = RASTER_ScanBuffer(pdev);
  // The work arrays exist only when PrepStretch was asked for run buffers; without them the count
  // is 0.
  if (!g || !c->pWork32 || !c->pWork8) return 0;
  ULONG w = si->cxDst;
  ULONG runs = 0;
  ULONG j = 0;
  while (j < w) {
    ULONG k = j + 1;
    while (k < w && g[k] == g[j]) k++;
    c->pWork32[runs] = k - j;
    c->pWork8[runs] = g[j];
    runs++;
    j = k;
  }
  return runs;
}

// ---- Stretchers ------------------------------------------------------------------

LONG NullStretcher(PDEV*, STRETCHINFO*, const ULONG*) { return -1; }

LONG BitSet1(PDEV* pdev, STRETCHINFO* si, const ULONG* colours) {
  if (!si || !si->psoSrc || si->psoSrc->iBitmapFormat != BMF_1BPP) return -1;
  Frame f;
  ULONG bytes = (si->cxDst + 7) / 8;
  // No column map is needed because whole bytes are copied. The fallback below calls BeginFrame
  // again and gets its map there.
  if (!BeginFrame(&f, pdev, si, colours, bytes, 0, FALSE, FALSE)) return -1;
  // One-to-one: the row is the source row from source x, which must lie on
  // a byte boundary; otherwise the request is stretched.
  if (si->xSrc != 0 || si->xClipOffset != 0 || static_cast<ULONG>(f.src.cx) < si->cxDst)
    return BitStretch1(pdev, si, colours);
  OneBitMode mode = FixWhitePair(pdev, colours, OneBitRowMode(pdev, si, colours));
  BOOL ok = RunRows(
      f, si,
      [&](LONG r) {
        // The source is at least as wide as the destination at this point, so its row holds all of
        // these bytes.
        std::memcpy(f.scan, SrcRow(f.src, r), bytes);
        ApplyOneBitMode(f.scan, bytes, mode);
        return TRUE;
      },
      [&](ULONG) { return SendRaw(f, bytes, 1); });
  return EndFrame(f, ok);
}

LONG BitStretch1(PDEV* pdev, STRETCHINFO* si, const ULONG* colours) {
  if (!si || !si->psoSrc || si->psoSrc->iBitmapFormat != BMF_1BPP) return -1;
  Frame f;
  ULONG bytes = (si->cxDst + 7) / 8;
  if (!BeginFrame(&f, pdev, si, colours, bytes, bytes, TRUE, FALSE)) return -1;
  OneBitMode mode = FixWhitePair(pdev, colours, OneBitRowMode(pdev, si, colours));
  const ULONG* map = f.cache->pColumnMap;
  BOOL ok = RunRows(
      f, si,
      [&](LONG r) {
        const BYTE* s = SrcRow(f.src, r);
        // Pixels are added with OR, so bits of the previous row would otherwise remain.
        std::memset(f.scan, 0, bytes);
        for (ULONG j = 0; j < f.cx; j++) {
          ULONG c = map[j];
          // The leftmost pixel is the highest bit. Column 10 is in byte 1 under the mask 0x80 >> 2
          // = 0x20.
          if (s[c >> 3] & (0x80 >> (c & 7))) f.scan[j >> 3] |= static_cast<BYTE>(0x80 >> (j & 7));
        }
        ApplyOneBitMode(f.scan, bytes, mode);
        return TRUE;
      },
      [&](ULONG) { return SendRaw(f, bytes, 1); });
  return EndFrame(f, ok);
}

LONG DitherStretch1(PDEV* pdev, STRETCHINFO* si, const ULONG* colours) {
  if (!si || !si->psoSrc || si->psoSrc->iBitmapFormat != BMF_1BPP || !HaveXfers(pdev)) return -1;
  Frame f;
  ULONG w = si->cxDst;
  if (!BeginFrame(&f, pdev, si, colours, w, (w - 1) / 8 + 1, TRUE, TRUE)) return -1;
  if (!f.dither->WriteRunRender) return -1;
  BYTE gray[2] = {255, 0};
  for (int k = 0; k < 2; k++) {
    // Without a colour table bit 0 is black and bit 1 white.
    ULONG c = colours ? colours[k] : (k ? 0xFFFFFF : 0);
    gray[k] = Gray3(XferTable(pdev, 0), XferTable(pdev, 1), XferTable(pdev, 2), c & 0xFF, (c >> 8) & 0xFF,
                    (c >> 16) & 0xFF);
  }
  RASTERCACHE* c = f.cache;
  const ULONG* map = c->pColumnMap;
  ULONG runs = 0;
  BOOL ok = RunRows(
      f, si,
      [&](LONG r) {
        const BYTE* s = SrcRow(f.src, r);
        for (ULONG j = 0; j < f.cx; j++) {
          ULONG x = map[j];
          // Moves the pixel's bit to the lowest place and uses it as the index of one of the two
          // grays.
          f.scan[j] = gray[(s[x >> 3] >> (7 - (x & 7))) & 1];
        }
        // Must follow the loop above, since it reads the finished scan buffer. The count is kept
        // outside the row function so that repeated destination rows reuse it.
        runs = CountRuns(pdev, si);
        return TRUE;
      },
      [&](ULONG i) {
        f.dither->WriteRunRender(&f.rec, f.dither, static_cast<LONG>(f.cx), f.phaseX,
                                 f.yStart + static_cast<LONG>(i), c->cbRun, c->pRunBuf,
                                 reinterpret_cast<const LONG*>(c->pWork32), c->pWork8, static_cast<LONG>(runs),
                                 f.scan);
        return (pdev->dwDocFlags & PDEVDOC_WRITEERROR) == 0;
      });
  return EndFrame(f, ok);
}

LONG MonoStretch4(PDEV* pdev, STRETCHINFO* si, const ULONG* colours) {
  // The gray palette does not exist yet when the function below is made. It is read through the
  // cache pointer for each pixel, after BeginFrame has built it.
  RASTERCACHE* c = PDEV_RasterCache(pdev);
  return MonoGrayStretch(pdev, si, colours, 4, [c](const BYTE* s, ULONG x) {
    // Two pixels share a byte, the even column in the high half: column 5 is the low half of byte
    // 2.
    BYTE b = s[x >> 1];
    return PaletteGray(c, (x & 1) ? (b & 0x0F) : (b >> 4));
  });
}

// Each source byte is an index into the cached gray palette; MonoGrayStretch refuses to run when
// that palette is missing.
LONG MonoStretch8(PDEV* pdev, STRETCHINFO* si, const ULONG* colours) {
  RASTERCACHE* c = PDEV_RasterCache(pdev);
  return MonoGrayStretch(pdev, si, colours, 8, [c](const BYTE* s, ULONG x) { return PaletteGray(c, s[x]); });
}

LONG MonoStretch16(PDEV* pdev, STRETCHINFO* si, const ULONG* colours) {
  if (!HaveXfers(pdev)) return -1;
  const BYTE* rt = XferTable(pdev, 0);
  const BYTE* gt = XferTable(pdev, 1);
  const BYTE* bt = XferTable(pdev, 2);
  return MonoGrayStretch(pdev, si, colours, 16, [=](const BYTE* s, ULONG x) {
    // The pixel is stored low byte first and holds three 5-bit fields.
    unsigned v = s[2 * x] | (s[2 * x + 1] << 8);
    // Each field is moved to the top of a byte before the table lookup, so its largest value 31
    // becomes 248.
    return Gray3(rt, gt, bt, static_cast<BYTE>((v & 0x7C00) >> 7), static_cast<BYTE>((v & 0x3E0) >> 2),
                 static_cast<BYTE>((v & 0x1F) << 3));
  });
}

LONG MonoStretch24(PDEV* pdev, STRETCHINFO* si, const ULONG* colours) {
  if (!HaveXfers(pdev) || !si) return -1;
  const BYTE* rt = XferTable(pdev, 0);
  const BYTE* gt = XferTable(pdev, 1);
  const BYTE* bt = XferTable(pdev, 2);
  if (SourceIsRGB(si))
    return MonoGrayStretch(pdev, si, colours, 24, [=](const BYTE* s, ULONG x) {
      const BYTE* p = s + 3 * x;
      return Gray3(rt, gt, bt, p[0], p[1], p[2]);
    });
  // Here the bytes are stored blue first, so the outer two are exchanged to give each table its
  // own colour.
  return MonoGrayStretch(pdev, si, colours, 24, [=](const BYTE* s, ULONG x) {
    const BYTE* p = s + 3 * x;
    return Gray3(rt, gt, bt, p[2], p[1], p[0]);
  });
}

LONG MonoStretch32(PDEV* pdev, STRETCHINFO* si, const ULONG* colours) {
  if (!HaveXfers(pdev)) return -1;
  const BYTE* rt = XferTable(pdev, 0);
  const BYTE* gt = XferTable(pdev, 1);
  const BYTE* bt = XferTable(pdev, 2);
  // A pixel takes four bytes; the fourth is not read.
  return MonoGrayStretch(pdev, si, colours, 32, [=](const BYTE* s, ULONG x) {
    const BYTE* p = s + 4 * x;
    return Gray3(rt, gt, bt, p[2], p[1], p[0]);
  });
}

LONG MonoStretchRLE8(PDEV* pdev, STRETCHINFO* si, const ULONG* colours) {
  if (!si || !si->psoSrc || si->psoSrc->iBitmapFormat != BMF_FORMAT_8RLE || !HaveXfers(pdev)) return -1;
  Frame f;
  ULONG w = si->cxDst;
  if (!BeginFrame(&f, pdev, si, colours, w, (w - 1) / 8 + 1, TRUE, TRUE)) return -1;
  if (!f.cache->pGrayPalette) return -1;
  RleRows rle;
  // Comes after BeginFrame, so its refusal of a bad source has already been dealt with. The
  // destructor of rle frees the reader on every return below.
  if (!rle.Open(si, f.src)) return -1;
  const ULONG* map = f.cache->pColumnMap;
  RASTERCACHE* c = f.cache;
  BOOL ok = RunRows(
      f, si,
      [&](LONG r) {
        const BYTE* s = rle.Get(si, r);
        // Pixels that the data skips have index 0 and so print in the gray of palette entry 0.
        for (ULONG j = 0; j < f.cx; j++) f.scan[j] = PaletteGray(c, s[map[j]]);
        return TRUE;
      },
      [&](ULONG i) { return SendGray(f, i); });
  return EndFrame(f, ok);
}

LONG GrayStretch24(PDEV* pdev, STRETCHINFO* si, const ULONG* colours) {
  if (!HaveXfers(pdev) || !si) return -1;
  const BYTE* rt = XferTable(pdev, 0);
  const BYTE* gt = XferTable(pdev, 1);
  const BYTE* bt = XferTable(pdev, 2);
  BOOL rgb = SourceIsRGB(si);
  // Three source bytes become one gray byte, so rows cannot be copied as stored and storedBytes is
  // FALSE.
  return ColorRowStretch(pdev, si, colours, 24, 1, 8, FALSE, [=](const BYTE* s, ULONG x, BYTE* out) {
    const BYTE* p = s + 3 * x;
    *out = rgb ? Gray3(rt, gt, bt, p[0], p[1], p[2]) : Gray3(rt, gt, bt, p[2], p[1], p[0]);
  });
}

LONG ColorStretch4(PDEV* pdev, STRETCHINFO* si, const ULONG* colours) {
  if (!si || !si->psoSrc || si->psoSrc->iBitmapFormat != BMF_4BPP) return -1;
  Frame f;
  // Two pixels to a byte, rounded up: 5 pixels take 3 bytes, and the low half of the last one
  // stays 0.
  ULONG bytes = (si->cxDst + 1) / 2;
  if (!BeginFrame(&f, pdev, si, colours, bytes, 0, TRUE, FALSE)) return -1;
  const ULONG* map = f.cache->pColumnMap;
  BOOL ok = RunRows(
      f, si,
      [&](LONG r) {
        const BYTE* s = SrcRow(f.src, r);
        std::memset(f.scan, 0, bytes);
        for (ULONG j = 0; j < f.cx; j++) {
          ULONG x = map[j];
          BYTE n = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
          // Even destination columns go to the high half. The halves are joined with OR, which is
          // why the row is cleared first.
          f.scan[j >> 1] |= static_cast<BYTE>((j & 1) ? n : (n << 4));
        }
        return TRUE;
      },
      [&](ULONG) { return SendRaw(f, bytes, 4); });
  return EndFrame(f, ok);
}

LONG ColorStretch8(PDEV* pdev, STRETCHINFO* si, const ULONG* colours) {
  if (!si || !si->psoSrc) return -1;
  ULONG fmt = si->psoSrc->iBitmapFormat;
  if (fmt != BMF_8BPP && fmt != BMF_FORMAT_8RLE) return -1;
  if (fmt == BMF_8BPP)
    return ColorRowStretch(pdev, si, colours, 8, 1, 8, TRUE,
                           [](const BYTE* s, ULONG x, BYTE* out) { *out = s[x]; });
  // Only the run-length source gets here. Its rows are decoded to one index per byte and then
  // picked like plain 8-bit rows.
  Frame f;
  ULONG bytes = si->cxDst;
  if (!BeginFrame(&f, pdev, si, colours, bytes, 0, TRUE, FALSE)) return -1;
  RleRows rle;
  if (!rle.Open(si, f.src)) return -1;
  const ULONG* map = f.cache->pColumnMap;
  BOOL ok = RunRows(
      f, si,
      [&](LONG r) {
        const BYTE* s = rle.Get(si, r);
        for (ULONG j = 0; j < f.cx; j++) f.scan[j] = s[map[j]];
        return TRUE;
      },
      [&](ULONG) { return SendRaw(f, bytes, 8); });
  return EndFrame(f, ok);
}

LONG ColorStretch24(PDEV* pdev, STRETCHINFO* si, const ULONG* colours) {
  if (!si) return -1;
  // With the bytes already in the order to be sent, an unscaled row can be copied whole.
  if (SourceIsRGB(si))
    return ColorRowStretch(pdev, si, colours, 24, 3, 24, TRUE, [](const BYTE* s, ULONG x, BYTE* out) {
      const BYTE* p = s + 3 * x;
      out[0] = p[0];
      out[1] = p[1];
      out[2] = p[2];
    });
  // The exchanged byte order rules out the copy, so storedBytes is FALSE and each pixel goes
  // through the function.
  return ColorRowStretch(pdev, si, colours, 24, 3, 24, FALSE, [](const BYTE* s, ULONG x, BYTE* out) {
    const BYTE* p = s + 3 * x;
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
  });
}

LONG ColorStretch32(PDEV* pdev, STRETCHINFO* si, const ULONG* colours) {
  if (!si) return -1;
  // Four bytes are read and three written. storedBytes must stay FALSE in both branches: a copy
  // would compute its offset with three bytes a pixel and run the padding bytes into the row.
  if (SourceIsRGB(si))
    return ColorRowStretch(pdev, si, colours, 32, 3, 24, FALSE, [](const BYTE* s, ULONG x, BYTE* out) {
      const BYTE* p = s + 4 * x;
      out[0] = p[0];
      out[1] = p[1];
      out[2] = p[2];
    });
  return ColorRowStretch(pdev, si, colours, 32, 3, 24, FALSE, [](const BYTE* s, ULONG x, BYTE* out) {
    const BYTE* p = s + 4 * x;
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
  });
}

// ---- 8-bit run-length sources ------------------------------------------------

RLEACCESS* StartRLEAccess(STRETCHINFO* si) {
  SrcBitmap src;
  if (!si || !GetSource(si, &src) || src.format != BMF_FORMAT_8RLE) return nullptr;
  RLEACCESS* r = static_cast<RLEACCESS*>(AllocBlock(sizeof(RLEACCESS)));
  if (!r) return nullptr;
  // The reader points into the source bitmap, which must outlive it.
  r->pStart = src.bits;
  r->pCur = src.bits;
  r->cbData = src.cbBits;
  r->cxRow = static_cast<ULONG>(src.cx);
  // Every row is indexed, so that any source row of the request is found.
  r->cRows = static_cast<ULONG>(src.cy);
  r->pRowOffsets = static_cast<ULONG*>(AllocBlock(r->cRows * sizeof(ULONG)));
  r->pCarried = static_cast<ULONG*>(AllocBlock(r->cRows * sizeof(ULONG)));
  // Both pointers are assigned before this test, so EndRLEAccess can free a half-built reader.
  if (!r->pRowOffsets || !r->pCarried || !GetRLEOffsets8(si, r)) {
    EndRLEAccess(r);
    return nullptr;
  }
  return r;
}

// Walks the codes once without writing pixels and notes for each row where its codes begin and how
// many of its first pixels an earlier move already covered. GetRLEScanLine8 depends on both and
// must read the codes by the same rules.
BOOL GetRLEOffsets8(STRETCHINFO* si, RLEACCESS* r) {
  (void)si;
  if (!r || !r->pRowOffsets || !r->pCarried || r->cRows == 0 || r->cxRow == 0) return FALSE;
  for (ULONG k = 0; k < r->cRows; k++) {
    r->pRowOffsets[k] = RLE_NO_DATA;
    r->pCarried[k] = 0;
  }
  const BYTE* d = r->pStart;
  const ULONG n = r->cbData;
  const unsigned long long width = r->cxRow;
  ULONG pos = 0;
  unsigned long long carry = 0;  // pixels a move has covered beyond its row
  BOOL ended = FALSE;
  // Rows come bottom-up: the first row read is the bottom one.
  for (ULONG done = 0; done < r->cRows; done++) {
    // With 10 rows the first one in the data is picture row 9.
    ULONG index = r->cRows - 1 - done;
    if (carry >= width) {
      // The whole row is covered by an earlier move.
      r->pCarried[index] = r->cxRow;
      r->pRowOffsets[index] = RLE_NO_DATA;
      carry -= width;
      continue;
    }
    // The row's own codes start this many pixels in.
    r->pCarried[index] = static_cast<ULONG>(carry);
    unsigned long long covered = carry;
    carry = 0;
    // When the data has ended, the row keeps RLE_NO_DATA and its pixels stay 0.
    if (ended || pos + 2 > n) {
      ended = TRUE;
      continue;
    }
    // The position is that of the row's first code, after the end-of-line code or move that closed
    // the previous row.
    r->pRowOffsets[index] = pos;
    // A row runs to its end-of-line code (pixels beyond its width are
    // dropped), to the end of the bitmap, or to a move that leaves it.
    for (;;) {
      if (pos + 2 > n) {
        ended = TRUE;
        break;
      }
      BYTE count = d[pos];
      BYTE value = d[pos + 1];
      pos += 2;
      r->bCount = count;
      r->bValue = value;
      if (count != 0) {
        covered += count;
      } else if (value == 0) {
        break;
      } else if (value == 1) {
        ended = TRUE;
        break;
      } else if (value == 2) {
        if (pos + 2 > n) {
          ended = TRUE;
          break;
        }
        // Pixels beyond the width are dropped before the move is added; otherwise an overlong run
        // would shift the rows after it.
        if (covered > width) covered = width;
        // A move is counted as one distance in pixels. In a row of width 100 with 30 covered, a
        // move of 10 right and 2 up makes 240, so 140 is carried: the next row is skipped whole
        // and the one after starts 40 pixels in.
        covered += d[pos] + static_cast<unsigned long long>(d[pos + 1]) * width;
        pos += 2;
        // What a move covers beyond this row belongs to the rows after it.
        if (covered >= width) {
          carry = covered - width;
          break;
        }
      } else {
        covered += value;
        // Literal pixels are padded to an even length, so 5 of them take 6 bytes.
        pos += value + (value & 1);
        if (pos > n) {
          pos = n;
          ended = TRUE;
          break;
        }
      }
    }
    if (ended) {
      // After the end of the bitmap no row has data; a move's carry still
      // counts for the rows it covered.
      carry = 0;
    }
  }
  // The padding can carry the position past the end of the data, so it is limited here.
  r->pCur = d + (pos > n ? n : pos);
  r->fReady = 1;
  return TRUE;
}

// Decodes one row and returns how many pixels were covered; the caller clears the row first. For a
// width of 8, the bytes 3 7, 0 3 1 2 3 0, 0 0 give 7 7 7 1 2 3 0 0 and the result 6.
ULONG GetRLEScanLine8(STRETCHINFO* si, RLEACCESS* r, BYTE* row, ULONG width, ULONG index) {
  (void)si;
  if (!r || !r->fReady || !row || index >= r->cRows) return 0;
  if (width > r->cxRow) width = r->cxRow;
  // Pixels covered by an earlier move are skipped, not written.
  ULONG covered = r->pCarried[index] < width ? r->pCarried[index] : width;
  ULONG pos = r->pRowOffsets[index];
  if (pos == RLE_NO_DATA) return covered;
  const BYTE* d = r->pStart;
  const ULONG n = r->cbData;
  while (covered < width && pos + 2 <= n) {
    BYTE count = d[pos];
    BYTE value = d[pos + 1];
    pos += 2;
    if (count != 0) {
      // A run longer than the rest of the row is cut at the width.
      ULONG k = count < width - covered ? count : width - covered;
      std::memset(row + covered, value, k);
      covered += k;
    } else if (value == 0 || value == 1) {
      // End of the line or of the bitmap: the rest of the row stays 0.
      break;
    } else if (value == 2) {
      if (pos + 2 > n) break;
      unsigned long long skip = d[pos] + static_cast<unsigned long long>(d[pos + 1]) * r->cxRow;
      pos += 2;
      // A move that leaves the row ends it; the rows it passes are already accounted for in
      // pCarried.
      if (covered + skip >= width) {
        covered = width;
        break;
      }
      covered += static_cast<ULONG>(skip);
    } else {
      ULONG avail = n - pos;
      // Limits the copy to the bytes left in the data, and the next line limits it to the room
      // left in the row.
      ULONG lit = value < avail ? value : avail;
      ULONG k = lit < width - covered ? lit : width - covered;
      std::memcpy(row + covered, d + pos, k);
      covered += k;
      pos += value + (value & 1);
      // The data ended inside the literal pixels, so no further code can follow.
      if (lit < value) break;
    }
  }
  r->pCur = d + (pos > n ? n : pos);
  return covered;
}

// Accepts null and partly filled readers. The bitmap bits belong to the source and are not freed.
void EndRLEAccess(RLEACCESS* r) {
  if (!r) return;
  FreeBlock(r->pRowOffsets);
  FreeBlock(r->pCarried);
  FreeBlock(r);
}

// ---- Glyph bitmaps in N-up cells -------------------------------------------------

BYTE* ScaleBitmap(PDEV* pdev, const BYTE* bits, LONG* width, LONG* height) {
  // width and height are inputs that are replaced by the new size, but only on success; a null
  // result leaves them as they were.
  if (!pdev || !bits || !width || !height || *width <= 0 || *height <= 0) return nullptr;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  LONG w = *width;
  LONG h = *height;
  LONG nw = ScaleNupWd(&rec, w);
  LONG nh = ScaleNupHt(&rec, h);
  // A tiny glyph can scale to nothing, and one pixel is kept so that the divisions below have a
  // divisor.
  if (nw < 1) nw = 1;
  if (nh < 1) nh = 1;
  // Rows are packed to whole bytes in both bitmaps, with no wider alignment.
  ULONG inRow = (static_cast<ULONG>(w) + 7) / 8;
  ULONG outRow = (static_cast<ULONG>(nw) + 7) / 8;
  unsigned long long total = static_cast<unsigned long long>(outRow) * static_cast<ULONG>(nh);
  // Output above 256 MB is refused, which also keeps the size within a ULONG.
  if (total > 0x10000000ULL) return nullptr;
  BYTE* out = static_cast<BYTE*>(AllocBlock(static_cast<ULONG>(total ? total : 1)));
  if (!out) return nullptr;
  // The source step per output pixel in thousandths. A width of 16 reduced to 8 gives 2000, so
  // output column 3 reads column 6; enlarged to 24 it gives 666, and column 23 reads column 15.
  long long xStep = static_cast<long long>(w) * 1000 / nw;
  long long yStep = static_cast<long long>(h) * 1000 / nh;
  for (LONG i = 0; i < nh; i++) {
    long long sy = yStep * i / 1000;
    if (sy >= h) sy = h - 1;
    const BYTE* s = bits + static_cast<ULONG>(sy) * inRow;
    BYTE* o = out + static_cast<ULONG>(i) * outRow;
    for (LONG j = 0; j < nw; j++) {
      long long sx = xStep * j / 1000;
      if (sx >= w) sx = w - 1;
      if (s[sx >> 3] & (0x80 >> (sx & 7))) o[j >> 3] |= static_cast<BYTE>(0x80 >> (j & 7));
    }
  }
  *width = nw;
  *height = nh;
  // The block is new and passes to the caller.
  return out;
}
