// Brush realization and user patterns.
#include "render/brush.h"

#include <cstring>
#include <vector>

#include "plat/memory.h"
#include "render/common/colorcc.h"
#include "render/common/xfer.h"

namespace {

// Limits colour comparisons to the low 24 bits, so a value with something in its top byte still
// counts as white or black.
constexpr DWORD kRgbMask = 0xFFFFFF;
constexpr DWORD kWhite = 0xFFFFFF;
constexpr LONG kMaxSide = 0xFFFF;          // PCL pattern sides are 16-bit
constexpr ULONGLONG kMaxBlock = 64u << 20;  // bytes of one realized brush
constexpr LONG kDoublingResolution = 600;

// Row stride as a positive byte count. Together with LowestRow it lets rows be walked upwards in
// memory whichever sign lDelta has.
LONG AbsDelta(const SURFOBJ* s) { return s->lDelta < 0 ? -s->lDelta : s->lDelta; }

// The lowest address of the bitmap: row 0 in memory (the top row of a
// top-down bitmap, the bottom row otherwise).
const BYTE* LowestRow(const SURFOBJ* s) {
  const BYTE* scan0 = static_cast<const BYTE*>(s->pvScan0);
  // Without pvScan0 the start of the bits is taken as the lowest address, whatever the row order.
  if (!scan0) return static_cast<const BYTE*>(s->pvBits);
  if (s->lDelta >= 0) return scan0;
  // With a negative stride pvScan0 is the top row at the highest address, so the last row lies
  // lowest: 8 rows with lDelta -4 give scan0 - 28.
  return scan0 + static_cast<LONG>(s->sizlBitmap.cy - 1) * s->lDelta;
}

// Bits of one pixel of an engine bitmap format; 0 for formats not taken.
LONG BitsPerPixel(ULONG format) {
  switch (format) {
    case BMF_1BPP:
      return 1;
    case BMF_4BPP:
      return 4;
    case BMF_8BPP:
      return 8;
    case BMF_16BPP:
      return 16;
    case BMF_24BPP:
      return 24;
    case BMF_32BPP:
      return 32;
    default:
      return 0;
  }
}

// A pattern surface the driver can read: a memory bitmap of a known format
// whose rows hold its width.
bool ReadablePattern(const SURFOBJ* s) {
  if (!s || s->iType != STYPE_BITMAP || !LowestRow(s)) return false;
  const LONG bpp = BitsPerPixel(s->iBitmapFormat);
  if (!bpp || s->sizlBitmap.cx <= 0 || s->sizlBitmap.cy <= 0) return false;
  // The limit also keeps later row arithmetic within a LONG: at 65535 pixels, 24 bits each, a row
  // is about 1.6 million bits.
  if (s->sizlBitmap.cx > kMaxSide || s->sizlBitmap.cy > kMaxSide) return false;
  // Rounds up to whole bytes: 9 pixels at 1 bit need 2 bytes.
  const ULONGLONG rowBytes = (static_cast<ULONGLONG>(s->sizlBitmap.cx) * bpp + 7) / 8;
  if (static_cast<ULONGLONG>(AbsDelta(s)) < rowBytes) return false;
  // The last row needs only its pixels, not a full stride: 8 rows of 1 byte with stride 4 need 4 *
  // 7 + 1 = 29 bytes. A cjBits of 0 skips this test.
  if (s->cjBits && static_cast<ULONGLONG>(AbsDelta(s)) * (s->sizlBitmap.cy - 1) + rowBytes > s->cjBits) return false;
  return true;
}

// Copies through memcpy because pixel and palette addresses come from byte offsets and need not
// suit a direct DWORD access.
DWORD ReadDword(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void WriteDword(BYTE* p, DWORD v) { std::memcpy(p, &v, sizeof v); }

// The record is one block: fixed fields, then the pattern bits, then the palette at
// dwPaletteOffset. Nothing inside it is freed separately.
BYTE* BitsOf(RBRUSH* rb) { return reinterpret_cast<BYTE*>(rb) + RBRUSH_BITS_OFFSET; }

// A fresh identifier for a realized brush; never 0 and never a gray key.
WORD NewPatternId(PDLSTATE* rec) {
  WORD id = *rec->pNextPatternSerial;
  // The counter is a WORD and wraps: after 0xFFFF it stores 0, and the next call lifts that to
  // RBRUSH_FIRST_ID. Identifiers therefore repeat after a full round.
  if (id < RBRUSH_FIRST_ID) id = RBRUSH_FIRST_ID;
  *rec->pNextPatternSerial = static_cast<WORD>(id + 1);
  return id;
}

// Frees a block known only by its locked address, such as the one DoublePattern returns. The
// handle is looked up first, because unlocking and freeing both work on the handle.
void FreeLocked(void* p) {
  if (!p) return;
  if (HGLOBAL h = GlobalHandle(p)) {
    GlobalUnlock(h);
    GlobalFree(h);
  }
}

// A gray brush's body, locked for the life of the object.
class Body {
 public:
  explicit Body(GRAYBRUSH* brush) : h_(brush ? brush->hBody : nullptr) {
    if (h_) body_ = static_cast<GRAYBRUSHBODY*>(GlobalLock(h_));
    // A body without bits, with an empty side or with rows too short for its width is unlocked at
    // once. The object then tests false, so callers need only that one check.
    if (body_ && (!body_->pBits || body_->cx <= 0 || body_->cy <= 0 || body_->cbRow < (body_->cx + 7) / 8))
      Release();
  }
  ~Body() { Release(); }
  // A copy would unlock the same handle a second time when it is destroyed.
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;
  GRAYBRUSHBODY* operator->() const { return body_; }
  explicit operator bool() const { return body_ != nullptr; }

 private:
  // Clearing the pointer makes a second call harmless, as happens when the constructor has already
  // rejected the body and the destructor runs later.
  void Release() {
    if (body_) GlobalUnlock(h_);
    body_ = nullptr;
  }
  HGLOBAL h_;
  GRAYBRUSHBODY* body_ = nullptr;
};

}  // namespace

// ---- Merged halftone patterns ----------------------------------------------------------

BYTE* DoublePattern(PDEV*, const BYTE* bits, LONG* width, LONG* height, LONG* rowBytes, BOOL invert) {
  // Doubles a 1-bit pattern in both directions. Width, height and row size are read as input and
  // overwritten only on success: 8 x 8 with stride 4 comes back as 16 x 16 with 2-byte rows. The
  // result is a locked global block that the caller must release with FreeLocked; on failure it is
  // null and the three values are unchanged.
  if (!bits || !width || !height || !rowBytes || *width <= 0 || *height <= 0 || *rowBytes <= 0) return nullptr;
  const LONG w = *width, h = *height, stride = *rowBytes;
  const LONG outRow = (2 * w + 7) / 8;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(outRow) * 2 * h);
  BYTE* out = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
  if (!out) {
    if (block) GlobalFree(block);
    return nullptr;
  }
  for (LONG y = 0; y < h; ++y) {
    const BYTE* src = bits + static_cast<SIZE_T>(y) * stride;
    BYTE* dst = out + static_cast<SIZE_T>(2 * y) * outRow;
    for (LONG x = 0; x < w; ++x) {
      // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
      bool set = (src[x / 8] >> (7 - x % 8)) & 1;
      if (invert) set = !set;
      // The block starts zeroed, so clear pixels need no write and the padding bits stay 0 even
      // when the pattern is inverted.
      if (!set) continue;
      // Pixel x covers output pixels 2x and 2x + 1: x = 3 sets masks 0x02 and 0x01 of byte 0.
      for (LONG i = 2 * x; i <= 2 * x + 1; ++i) dst[i / 8] = static_cast<BYTE>(dst[i / 8] | (0x80 >> (i % 8)));
    }
    // The second output row of the pair is a copy of the finished first one.
    std::memcpy(dst + outRow, dst, static_cast<size_t>(outRow));
  }
  *width = 2 * w;
  *height = 2 * h;
  *rowBytes = outRow;
  return out;
}

// Masks the gray cell in place with the pattern repeated over it. With keepSetBits the cell's dots
// survive under the pattern's set bits, otherwise under its clear bits; invert swaps the two.
// Pattern rows are taken in memory order, so the cell ends up in the pattern's own row order, and
// the caller has to record that direction.
BOOL MergeBits(PDEV* pdev, GRAYBRUSH* cell, SURFOBJ* pattern, BOOL keepSetBits, BOOL invert) {
  Body body(cell);
  if (!body || !ReadablePattern(pattern) || pattern->iBitmapFormat != BMF_1BPP) return FALSE;
  LONG pw = pattern->sizlBitmap.cx, ph = pattern->sizlBitmap.cy, stride = AbsDelta(pattern);
  const BYTE* src = LowestRow(pattern);
  BYTE* doubled = nullptr;
  // At high resolutions the pattern is doubled so that it keeps its size on
  // the paper, as long as the doubled pattern still fits the cell whole.
  const LONG xres = pdev && pdev->pDevmode ? pdev->pDevmode->dm.dmPrintQuality : 0;
  // If doubling runs out of memory, the sizes are untouched and the merge goes on with the pattern
  // at its original size.
  if (xres >= kDoublingResolution && 2 * pw <= body->cx && 2 * ph <= body->cy) {
    doubled = DoublePattern(pdev, src, &pw, &ph, &stride, invert);
    if (doubled) src = doubled;
  }
  // Combines two possible reversals, which cancel when both apply. An inversion already done by
  // DoublePattern must not be counted again, hence the test on doubled.
  const bool complement = (invert && !doubled) != !keepSetBits;
  const LONG patRowBytes = (pw + 7) / 8;
  const LONG cellRowBytes = (body->cx + 7) / 8;
  for (LONG j = 0; j < body->cy; ++j) {
    BYTE* row = body->pBits + static_cast<SIZE_T>(j) * body->cbRow;
    const BYTE* prow = src + static_cast<SIZE_T>(j % ph) * stride;
    for (LONG k = 0; k < body->cbRow; ++k) {
      // Bytes beyond the cell's width are row padding and are cleared rather than patterned.
      if (k >= cellRowBytes) {
        row[k] = 0;
        continue;
      }
      // The pattern repeats in whole bytes across the row. For the 8-pixel patterns that
      // SetMergedPatternAndColor passes this is exact: 1 byte as given, 2 bytes when doubled.
      BYTE p = prow[k % patRowBytes];
      if (complement) p = static_cast<BYTE>(~p);
      row[k] = static_cast<BYTE>(row[k] & p);
    }
  }
  FreeLocked(doubled);
  return TRUE;
}

// Adds the dots of b to a and leaves b unchanged. Both cells must agree in size and row length,
// since the bytes are combined without regard to rows.
BOOL CombineBrushes(PDEV*, GRAYBRUSH* a, GRAYBRUSH* b) {
  Body ba(a), bb(b);
  if (!ba || !bb || ba->cx != bb->cx || ba->cy != bb->cy || ba->cbRow != bb->cbRow) return FALSE;
  const SIZE_T n = static_cast<SIZE_T>(ba->cbRow) * ba->cy;
  for (SIZE_T i = 0; i < n; ++i) ba->pBits[i] = static_cast<BYTE>(ba->pBits[i] | bb->pBits[i]);
  return TRUE;
}

// Builds a 1-bit halftone for an 8 x 8 two-colour pattern. One gray cell is kept under the set
// bits, a second under the clear bits, and their union is stored as the realized brush. On failure
// *realized is not written; on success the caller still has to fill in dwHatch and attach the
// record to the brush.
BOOL SetMergedPatternAndColor(PDEV* pdev, RBRUSH** realized, SURFOBJ* pattern, DWORD setColour, DWORD clearColour,
                              XLATEOBJ* xlate, BRUSHOBJ* brush) {
  if (!pdev || !realized || !brush || !ReadablePattern(pattern) || pattern->iBitmapFormat != BMF_1BPP) return FALSE;
  if (pattern->sizlBitmap.cx != 8 || pattern->sizlBitmap.cy != 8) return FALSE;
  PDLSTATE rec{};
  PDEV_BindState(pdev, &rec);
  GRAYBRUSH* a = CreateGrayBrush(&rec, PDL_GrayLevel(&rec, setColour));
  if (!a) return FALSE;
  BOOL ok = MergeBits(pdev, a, pattern, TRUE, FALSE);
  // A white clear colour needs no second cell: the first merge has already left those places
  // without dots.
  if (ok && (clearColour & kRgbMask) != kWhite) {
    GRAYBRUSH* b = CreateGrayBrush(&rec, PDL_GrayLevel(&rec, clearColour));
    // The two cells were masked by opposite halves of the pattern, so their dots cannot overlap
    // and the union loses none.
    ok = b && MergeBits(pdev, b, pattern, FALSE, FALSE) && CombineBrushes(pdev, a, b);
    if (b) DestroyGrayBrush(b);
  }
  RBRUSH* rb = nullptr;
  if (ok) {
    // This lock ends with the enclosing block, before the gray brush is destroyed below.
    Body cell(a);
    const ULONG entries = xlate ? xlate->cEntries : 0;
    ok = cell && entries >= 2;
    if (ok) {
      const LONG rowBytes = (cell->cx + 7) / 8;
      const DWORD cbBits = static_cast<DWORD>(rowBytes * cell->cy);
      rb = static_cast<RBRUSH*>(BRUSHOBJ_pvAllocRbrush(brush, RBRUSH_FIXED_BYTES + cbBits + 4 * entries));
      ok = rb != nullptr;
      if (ok) {
        rb->cx = cell->cx;
        rb->cy = cell->cy;
        rb->cbRow = rowBytes;
        rb->dwFormat = BMF_1BPP;
        rb->wPatternId = NewPatternId(&rec);
        // The merged rows follow the pattern's memory order, so the direction comes from the sign
        // of its stride, not from its own flag.
        rb->fjBitmap = static_cast<DWORD>((pattern->fjBitmap & ~BMF_TOPDOWN) | (pattern->lDelta > 0 ? DWORD{BMF_TOPDOWN} : DWORD{0}));
        rb->cPalette = 2;
        rb->dwPaletteOffset = RBRUSH_FIXED_BYTES + cbBits;
        rb->cbBits = cbBits;
        // Repacks the rows tightly, leaving out the cell's padding bytes.
        for (LONG r = 0; r < cell->cy; ++r)
          std::memcpy(BitsOf(rb) + static_cast<SIZE_T>(r) * rowBytes, cell->pBits + static_cast<SIZE_T>(r) * cell->cbRow,
                      static_cast<size_t>(rowBytes));
        BYTE* palette = reinterpret_cast<BYTE*>(rb) + rb->dwPaletteOffset;
        // Entry 0 is white and entry 1 black, because the grays now lie in the density of the dots
        // and no longer in the palette.
        WriteDword(palette, kWhite);
        WriteDword(palette + 4, 0);
      }
    }
  }
  DestroyGrayBrush(a);
  if (ok) *realized = rb;
  return ok;
}

// Turns the engine's pattern into a self-contained record of bits and palette that
// PCLNTWritePattern can download later. Two-colour patterns on a monochrome device try the
// halftone route first; the others, and those it refuses, are copied or converted here.
// brush->pvRbrush is set only once the record is complete.
BOOL PDLRealizeBrush(BRUSHOBJ* brush, SURFOBJ*, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ* xlate, ULONG hatch, PDEV* pdev) {
  if (!brush || !bValidatePDEV(pdev) || !ReadablePattern(pattern)) return FALSE;
  PDLSTATE rec{};
  PDEV_BindState(pdev, &rec);
  const DWORD rbHatch = hatch + RBRUSH_HATCH_BIAS;

  // Two-colour 1-bit patterns in gray on a monochrome device: a halftone.
  if (!PDL_IsColor(&rec) && pattern->iBitmapFormat == BMF_1BPP && xlate && xlate->pulXlate && xlate->cEntries == 2) {
    const DWORD c0 = xlate->pulXlate[0] & kRgbMask, c1 = xlate->pulXlate[1] & kRgbMask;
    // Pure black and white need no halftone, so such a pattern goes on to the plain copy below.
    const auto pure = [](DWORD c) { return c == 0 || c == kWhite; };
    RBRUSH* rb = nullptr;
    if ((!pure(c0) || !pure(c1)) &&
        SetMergedPatternAndColor(pdev, &rb, pattern, xlate->pulXlate[1], xlate->pulXlate[0], xlate, brush)) {
      rb->dwHatch = rbHatch;
      brush->pvRbrush = rb;
      return TRUE;
    }
  }

  const LONG cx = pattern->sizlBitmap.cx, cy = pattern->sizlBitmap.cy;
  const LONG bpp = BitsPerPixel(pattern->iBitmapFormat);
  const bool widen = bpp == 16 || bpp == 32;
  // The printer pattern writer reads 1-, 8- and 24-bit records: 4-bit
  // patterns are kept with one byte per pixel.
  const bool nibbles = bpp == 4;
  const LONG rowBits = (bpp >= 16 ? 24 : (nibbles ? 8 : bpp)) * cx;
  // Rows are padded to 4 bytes: 5 pixels of 16 bits are kept as 24-bit ones, 120 bits, and take 16
  // bytes.
  const LONG rowBytes = (rowBits + 31) / 32 * 4;
  // Computed in 64 bits because the largest sides give 196608 * 65535 bytes, beyond a DWORD. The
  // test against kMaxBlock comes before the values are narrowed.
  const ULONGLONG cbBits = static_cast<ULONGLONG>(rowBytes) * cy;
  ULONG entries = 0;
  // Without a translation table the record has no palette. PCLNTWritePattern refuses a 1-bit
  // record with fewer than two entries.
  if (xlate && (xlate->flXlate & XO_TABLE) && xlate->pulXlate) entries = xlate->cEntries;
  const ULONGLONG total = RBRUSH_FIXED_BYTES + cbBits + 4ull * entries;
  if (total > kMaxBlock) return FALSE;
  auto* rb = static_cast<RBRUSH*>(BRUSHOBJ_pvAllocRbrush(brush, static_cast<ULONG>(total)));
  if (!rb) return FALSE;

  // Every realization gets its own identifier, so that a download is never
  // skipped for another brush's pattern.
  rb->wPatternId = NewPatternId(&rec);
  rb->cx = cx;
  rb->cy = cy;
  rb->dwHatch = rbHatch;
  rb->cPalette = entries;
  rb->dwPaletteOffset = static_cast<DWORD>(RBRUSH_FIXED_BYTES + cbBits);
  rb->cbBits = static_cast<DWORD>(cbBits);
  rb->cbRow = rowBytes;
  BYTE* palette = reinterpret_cast<BYTE*>(rb) + rb->dwPaletteOffset;
  for (ULONG i = 0; i < entries; ++i) WriteDword(palette + 4 * i, xlate->pulXlate[i]);

  BYTE* bits = BitsOf(rb);
  if (widen) {
    // 16- and 32-bit pixels become device colours, rows from the top.
    rb->dwFormat = BMF_24BPP;
    // The loop below starts at the top row and writes downwards, so the record is top-down
    // whatever the source was.
    rb->fjBitmap = static_cast<DWORD>(pattern->fjBitmap | BMF_TOPDOWN);
    const BYTE* top = static_cast<const BYTE*>(pattern->pvScan0 ? pattern->pvScan0 : pattern->pvBits);
    // Here only the lowest address is known, while a bottom-up bitmap has its top row at the
    // highest: 8 rows of 4 bytes put it at offset 28. The negative lDelta then leads down from
    // there.
    if (!pattern->pvScan0 && pattern->lDelta < 0) top = LowestRow(pattern) + static_cast<SIZE_T>(cy - 1) * AbsDelta(pattern);
    for (LONG y = 0; y < cy; ++y) {
      const BYTE* src = top + static_cast<LONG>(y) * pattern->lDelta;
      BYTE* dst = bits + static_cast<SIZE_T>(y) * rowBytes;
      for (LONG x = 0; x < cx; ++x) {
        ULONG v;
        if (bpp == 16) {
          WORD w;
          std::memcpy(&w, src + 2 * x, 2);
          v = w;
        } else {
          v = ReadDword(src + 4 * x);
        }
        if (xlate) v = XLATEOBJ_iXlate(xlate, v);
        // Low byte first, the order in which PCLNTWritePattern puts the colour together again.
        dst[3 * x] = static_cast<BYTE>(v);
        dst[3 * x + 1] = static_cast<BYTE>(v >> 8);
        dst[3 * x + 2] = static_cast<BYTE>(v >> 16);
      }
    }
  } else {
    // Rows as they lie in memory, each cut to the brush's row size.
    rb->dwFormat = nibbles ? static_cast<DWORD>(BMF_8BPP) : pattern->iBitmapFormat;
    // Rows are copied in memory order, so a positive stride means that the first stored row is the
    // top one.
    rb->fjBitmap = static_cast<DWORD>((pattern->fjBitmap & ~BMF_TOPDOWN) | (pattern->lDelta > 0 ? DWORD{BMF_TOPDOWN} : DWORD{0}));
    const BYTE* src = LowestRow(pattern);
    // Source bytes that hold pixels: 9 pixels at 1 bit take 2 bytes of the 4-byte brush row.
    const LONG used = (bpp * cx + 7) / 8;
    for (LONG y = 0; y < cy; ++y) {
      const BYTE* from = src + static_cast<SIZE_T>(y) * AbsDelta(pattern);
      BYTE* to = bits + static_cast<SIZE_T>(y) * rowBytes;
      if (!nibbles) {
        std::memcpy(to, from, static_cast<size_t>(used));
        continue;
      }
      // High nibble first.
      for (LONG x = 0; x < cx; ++x) to[x] = static_cast<BYTE>((x & 1) ? from[x / 2] & 0x0F : from[x / 2] >> 4);
    }
  }
  brush->pvRbrush = rb;
  return TRUE;
}

// ---- Download ------------------------------------------------------------------------

BOOL PCLNTWritePattern(PDLSTATE* rec, RBRUSH* rb, DWORD* fore, DWORD* back) {
  // Finds the pattern's two colours, downloads the pattern unless it was the last one sent, and
  // then selects the pens. The colours are handed back through fore and back even when the
  // download is skipped.
  if (!rec || !rb || !fore || !back || !PDL_IsBound(rec)) return FALSE;
  const DWORD format = rb->dwFormat;
  if (format != BMF_1BPP && format != BMF_8BPP && format != BMF_24BPP) return FALSE;
  const LONG cx = rb->cx, cy = rb->cy;
  if (cx <= 0 || cy <= 0 || cx > kMaxSide || cy > kMaxSide) return FALSE;
  const LONG pixelBytes = format == BMF_1BPP ? (cx + 7) / 8 : (format == BMF_8BPP ? cx : 3 * cx);
  // These size tests keep the row and pixel readers below inside the record.
  if (rb->cbRow < pixelBytes || static_cast<ULONGLONG>(rb->cbRow) * cy > rb->cbBits) return FALSE;
  if (rb->dwPaletteOffset < RBRUSH_BITS_OFFSET + rb->cbBits) return FALSE;
  if (format == BMF_1BPP && rb->cPalette < 2) return FALSE;

  const BYTE* bits = reinterpret_cast<const BYTE*>(rb) + RBRUSH_BITS_OFFSET;
  const BYTE* palette = reinterpret_cast<const BYTE*>(rb) + rb->dwPaletteOffset;
  const bool topDown = rb->fjBitmap & BMF_TOPDOWN;
  // Counts rows from the top: in a bottom-up record of 8 rows, row 0 is stored row 7.
  const auto row = [&](LONG r) { return bits + static_cast<SIZE_T>(topDown ? r : cy - 1 - r) * rb->cbRow; };
  // An index beyond the palette gives 0, black, instead of reading past the record.
  const auto paletteColour = [&](DWORD i) { return i < rb->cPalette ? ReadDword(palette + 4 * i) : 0; };
  const auto pixelColour = [&](const BYTE* p) { return static_cast<DWORD>(p[0] | p[1] << 8 | p[2] << 16); };

  // Background and foreground: the first colour and the first that differs.
  LONG backIndex = -1, foreIndex = -1;
  if (format == BMF_1BPP) {
    *back = paletteColour(0);
    *fore = paletteColour(1);
  } else if (format == BMF_8BPP) {
    backIndex = row(0)[0];
    *back = paletteColour(static_cast<DWORD>(backIndex));
    // The break leaves only the inner loop; the outer condition ends the search. In a pattern of a
    // single index foreIndex stays -1 and *fore keeps the caller's value.
    for (LONG r = 0; r < cy && foreIndex < 0; ++r)
      for (LONG x = 0; x < cx; ++x)
        if (row(r)[x] != backIndex) {
          foreIndex = row(r)[x];
          *fore = paletteColour(static_cast<DWORD>(foreIndex));
          break;
        }
  } else {
    *back = pixelColour(row(0));
    bool found = false;
    for (LONG r = 0; r < cy && !found; ++r)
      for (LONG x = 0; x < cx; ++x)
        if (pixelColour(row(r) + 3 * x) != *back) {
          *fore = pixelColour(row(r) + 3 * x);
          found = true;
          break;
        }
  }

  const bool mono = !PDL_IsColor(rec);
  // On a monochrome device set bits print black: they go to the darker colour.
  const bool backDarker = mono && PDL_GrayLevel(rec, *back) < PDL_GrayLevel(rec, *fore);

  if (*rec->pLastPatternKey == 0 || *rec->pLastPatternKey != rb->wPatternId) {
    if (rb->wPatternId == 0) rb->wPatternId = *rec->pLastPatternKey;
    *rec->pLastPatternKey = rb->wPatternId;

    // The EMU_ADS bit is removed so that the comparisons below see the language bits alone.
    const WORD language = static_cast<WORD>(PDL_Emulation(rec) & ~EMU_ADS);
    const LONG xres = PDL_XRes(rec);
    BYTE headerFormat;
    // One byte per pixel is used only for 24-bit records; the two monochrome languages switch it
    // off again and pack 8 pixels to a byte.
    bool eightBits = format == BMF_24BPP;
    bool withResolution = false;
    if (language == EMU_PCL5) {
      headerFormat = PCLPAT_FORMAT_MONO;
      eightBits = false;
    } else if (language == EMU_PCL5E) {
      headerFormat = PCLPAT_FORMAT_MONO_RES;
      eightBits = false;
      withResolution = true;
    } else if (language == (EMU_PCL5 | EMU_COLOR)) {
      headerFormat = PCLPAT_FORMAT_COLOR;
    } else {
      // The resolution is sent only when it is no multiple of 300: 600 leaves it out, 400 includes
      // it.
      withResolution = xres % 300 != 0;
      headerFormat = withResolution ? PCLPAT_FORMAT_COLOR_RES : PCLPAT_FORMAT_COLOR;
    }
    const LONG outRow = eightBits ? cx : (cx + 7) / 8;
    // An 8-byte header, the rows and, where used, 4 bytes of resolution: 8 x 8 at 1 bit with
    // resolution makes 8 + 8 + 4 = 20. The rows written below must add up to this announced size.
    const LONG size = 8 + cy * outRow + (withResolution ? 4 : 0);
    const BYTE h0[4] = {headerFormat, 0, static_cast<BYTE>(eightBits ? 8 : 1), 0};
    // Sides go out high byte first: a width of 300 becomes 1, 44.
    const BYTE h4[4] = {static_cast<BYTE>(cy >> 8), static_cast<BYTE>(cy), static_cast<BYTE>(cx >> 8),
                        static_cast<BYTE>(cx)};
    const BYTE res[4] = {static_cast<BYTE>(xres >> 8), static_cast<BYTE>(xres), static_cast<BYTE>(xres >> 8),
                         static_cast<BYTE>(xres)};
    PDL_SwitchToPCL(rec);
    if (!WritePattern1Data(rec, size, h0, h4, res, withResolution)) return FALSE;

    std::vector<BYTE> out(static_cast<size_t>(outRow));
    // Keeps the pixel bits of the last byte: a width of 10 gives 0xC0, a width of 8 gives 0xFF. It
    // is needed after inversion, which would otherwise turn the padding into set bits.
    const BYTE lastMask = static_cast<BYTE>(0xFF << ((8 - cx % 8) % 8));
    // When entry 0 is the darker one the bits are complemented, so that the set bits, which print
    // black, stand for the darker colour.
    const bool invert1 = format == BMF_1BPP && mono &&
                         PDL_GrayLevel(rec, paletteColour(0)) < PDL_GrayLevel(rec, paletteColour(1));
    const LONG setIndex = backDarker ? backIndex : foreIndex;
    const DWORD setColour = backDarker ? *back : *fore;
    for (LONG r = 0; r < cy; ++r) {
      const BYTE* src = row(r);
      if (format == BMF_1BPP) {
        for (LONG k = 0; k < outRow; ++k) out[k] = invert1 ? static_cast<BYTE>(~src[k]) : src[k];
        if (invert1) out[outRow - 1] = static_cast<BYTE>(out[outRow - 1] & lastMask);
      } else if (eightBits) {
        for (LONG x = 0; x < cx; ++x) {
          const DWORD c = pixelColour(src + 3 * x);
          // The values are pen numbers matching the pens set below: 1 for the foreground, 0 for
          // everything else, so a third colour falls to the background. The test against *back
          // matters when both colours are equal.
          out[x] = (c == *fore && c != *back) ? 1 : 0;
        }
      } else {
        std::memset(out.data(), 0, out.size());
        for (LONG x = 0; x < cx; ++x) {
          const bool set = format == BMF_8BPP ? src[x] == setIndex : pixelColour(src + 3 * x) == setColour;
          if (set) out[x / 8] = static_cast<BYTE>(out[x / 8] | (0x80 >> (x % 8)));
        }
      }
      if (!PDL_Write(rec, out.data(), outRow)) return FALSE;
    }
  }

  // Pens are set on every successful call, also when the pattern itself was not sent again.
  if (!mono) {
    DRVCCSTATE cc;
    DRVCC_BindPdev(&cc, rec);
    DRVCC_SetObjectType(&cc, CCCLASS_VECTOR);
    SetHPGLPenColor(rec, 1, *fore, 1);
    SetHPGLPenColor(rec, 0, *back, 1);
  } else {
    *rec->pStateBits &= ~static_cast<DWORD>(PDLSB_PENCOLOR);
    // Pen 0 is chosen only if both colours are white; one darker colour is enough for pen 1.
    const bool white = (*fore & kRgbMask) == kWhite && (*back & kRgbMask) == kWhite;
    SetHPGLPen(rec, white ? 0 : 1);
  }
  return TRUE;
}

// Enters the brush functions in the state record, so that code holding only the record can call
// them. A null record is ignored.
void BRUSH_BindHooks(PDLSTATE* rec) {
  if (!rec) return;
  rec->pfnPCLNTWritePattern = &PCLNTWritePattern;
  rec->pfnCreateGrayBrush = &CreateGrayBrush;
  rec->pfnDestroyGrayBrush = &DestroyGrayBrush;
  rec->pfnGetRbrush = &BRUSHOBJ_pvGetRbrush;
}
