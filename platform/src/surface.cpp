// Graphics-engine services for devices, surfaces, palettes, brushes and
// clip regions: memory bitmaps the platform can draw into, device surfaces
// drawn through the driver's DrvCopyBits, and the object services.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "plat/engine.h"

namespace {

// Keeps the records behind device, surface, palette and brush handles, and draws between bitmaps
// pixel by pixel or, for device surfaces, through the driver. A handle is the address of its
// record and is looked up in the sets below before use; this lock guards the sets and g_uniq.
// Drawing calls first decode a run-length source, then write the bitmap directly or hand a picture
// to the driver. The lock is released once around driver calls, so code reaching them must hold it
// exactly once; busy and realizing protect the records meanwhile.
std::recursive_mutex g_lock;

// fns is a copy of the driver's function table. dhpdev stays null until EngCompleteHostDevice
// supplies it.
struct EngDevice {
  std::vector<DRVFN> fns;
  DHPDEV dhpdev = nullptr;
};

// The SURFOBJ given to callers lives inside this record, so its address is valid until the surface
// is deleted. ownBits is set just for memory allocated here and is what FreeSurface releases; bits
// supplied by a caller remain the caller's.
struct EngSurface {
  SURFOBJ so{};
  bool device = false;
  bool banding = false;
  FLONG hooks = 0;
  BYTE* ownBits = nullptr;
  int busy = 0;  // calls into the driver on this surface in progress
};

struct EngPalette {
  ULONG mode = 0;
  std::vector<ULONG> colours;
};

// The surfaces and the translation are borrowed: deleting the brush frees realization and nothing
// else it points to, so they must stay valid while the brush can still be realized.
struct EngBrush {
  BRUSHOBJ bo{};  // first: the public record's address is the brush's
  SURFOBJ* target = nullptr;
  SURFOBJ* pattern = nullptr;
  SURFOBJ* mask = nullptr;
  XLATEOBJ* xlate = nullptr;
  ULONG hatch = 0;
  BYTE* realization = nullptr;
  bool realizing = false;
};

std::set<EngDevice*> g_devices;
std::set<EngSurface*> g_surfaces;
std::set<EngPalette*> g_palettes;
std::set<EngBrush*> g_brushes;
ULONG g_uniq = 0;

constexpr LONG kMaxDimension = 1 << 16;
constexpr uint64_t kMaxBitmapBytes = 512u << 20;

// Compares the address with the registered ones and does not dereference it, so an unregistered
// handle gives null. For brushes this relies on bo being the first member.
template <class T>
T* Find(std::set<T*>& set, const void* p) {
  auto it = set.find(static_cast<T*>(const_cast<void*>(p)));
  return it == set.end() ? nullptr : *it;
}

EngSurface* SurfaceOf(HSURF h) { return Find(g_surfaces, h); }
// Accepts just the SURFOBJ embedded in the registered record. A caller's copy has the same hsurf
// but another address and gives null.
EngSurface* SurfaceOf(const SURFOBJ* so) {
  if (!so) return nullptr;
  EngSurface* s = SurfaceOf(so->hsurf);
  return s && &s->so == so ? s : nullptr;
}

// 0 stands for a format without a fixed pixel size, the run-length ones included; IsBitmap and
// NewBitmap refuse such formats by it.
ULONG BitsPerPixel(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

// Shifting a 32-bit value by 32 is undefined, hence the separate case.
ULONG PixelMask(ULONG bpp) { return bpp >= 32 ? 0xFFFFFFFFu : ((1u << bpp) - 1u); }

// A readable memory bitmap: a SURFOBJ with bits in a known format.
bool IsBitmap(const SURFOBJ* so) {
  return so && so->iType == STYPE_BITMAP && so->pvScan0 && BitsPerPixel(so->iBitmapFormat) != 0 &&
         so->sizlBitmap.cx > 0 && so->sizlBitmap.cy > 0;
}

// pvScan0 is the top row, and lDelta is negative for bottom-up bitmaps, so the offset is formed in
// a signed type wide enough for a pointer.
BYTE* Row(const SURFOBJ* so, LONG y) {
  return static_cast<BYTE*>(so->pvScan0) + static_cast<intptr_t>(y) * so->lDelta;
}

// Coordinates are not checked here; callers keep them inside the bitmap. Packed formats put the
// leftmost pixel in the high bits: at 1 bit per pixel, x = 10 is byte 1 shifted right by 5.
ULONG GetPixel(const SURFOBJ* so, LONG x, LONG y) {
  const BYTE* r = Row(so, y);
  switch (so->iBitmapFormat) {
    case BMF_1BPP: return (r[x >> 3] >> (7 - (x & 7))) & 1u;
    case BMF_4BPP: return (x & 1) ? (r[x >> 1] & 0x0Fu) : (r[x >> 1] >> 4);
    case BMF_8BPP: return r[x];
    case BMF_16BPP: return r[2 * x] | (static_cast<ULONG>(r[2 * x + 1]) << 8);
    case BMF_24BPP:
      return r[3 * x] | (static_cast<ULONG>(r[3 * x + 1]) << 8) | (static_cast<ULONG>(r[3 * x + 2]) << 16);
    default: {
      ULONG v;
      std::memcpy(&v, r + 4 * x, 4);
      return v;
    }
  }
}

// The 1- and 4-bit formats merge into the existing byte so that the neighbouring pixels survive.
// Bits of v above the pixel size are dropped.
void SetPixel(SURFOBJ* so, LONG x, LONG y, ULONG v) {
  BYTE* r = Row(so, y);
  switch (so->iBitmapFormat) {
    case BMF_1BPP: {
      const BYTE bit = static_cast<BYTE>(0x80u >> (x & 7));
      r[x >> 3] = (v & 1) ? (r[x >> 3] | bit) : (r[x >> 3] & ~bit);
      break;
    }
    case BMF_4BPP:
      r[x >> 1] = (x & 1) ? ((r[x >> 1] & 0xF0) | (v & 0x0F)) : ((r[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
      break;
    case BMF_8BPP: r[x] = static_cast<BYTE>(v); break;
    case BMF_16BPP:
      r[2 * x] = static_cast<BYTE>(v);
      r[2 * x + 1] = static_cast<BYTE>(v >> 8);
      break;
    case BMF_24BPP:
      r[3 * x] = static_cast<BYTE>(v);
      r[3 * x + 1] = static_cast<BYTE>(v >> 8);
      r[3 * x + 2] = static_cast<BYTE>(v >> 16);
      break;
    default: std::memcpy(r + 4 * x, &v, 4); break;
  }
}

RECTL Ordered(const RECTL& r) {
  return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
               std::max(r.top, r.bottom)};
}

// Right and bottom edges are exclusive, so rectangles that merely touch do not intersect. out is
// written even when the result is false.
bool Intersect(RECTL* out, const RECTL& a, const RECTL& b) {
  out->left = std::max(a.left, b.left);
  out->top = std::max(a.top, b.top);
  out->right = std::min(a.right, b.right);
  out->bottom = std::min(a.bottom, b.bottom);
  return out->left < out->right && out->top < out->bottom;
}

// The rectangles of target inside the clip region and the surface.
std::vector<RECTL> ClipTo(const CLIPOBJ* clip, const RECTL& target, const SIZEL& size) {
  std::vector<RECTL> out;
  RECTL bounds{0, 0, size.cx, size.cy}, t;
  if (!Intersect(&t, target, bounds)) return out;
  if (!clip || clip->iDComplexity == DC_TRIVIAL) {
    out.push_back(t);
  } else if (clip->iDComplexity == DC_RECT) {
    RECTL r;
    if (Intersect(&r, t, Ordered(clip->rclBounds))) out.push_back(r);
  } else if (clip->prclHost) {
    // The rectangles are clipped one by one and not merged: a pixel lying in two of them is drawn
    // twice, which matters for raster operations that read the destination. A complex clip without
    // a list lets nothing through.
    for (ULONG i = 0; i < clip->cRectsHost; ++i) {
      RECTL r;
      if (Intersect(&r, t, Ordered(clip->prclHost[i]))) out.push_back(r);
    }
  }
  return out;
}

// The result of a ROP3 on one pixel, computed bit by bit over the values.
ULONG ApplyRop3(BYTE rop, ULONG p, ULONG s, ULONG d) {
  ULONG r = 0;
  for (int i = 0; i < 8; ++i) {
    // Bit i of rop is the result for input combination i, where the pattern counts 4, the source 2
    // and the destination 1. 0xCC has bits 2, 3, 6 and 7 set, the four with source 1, so it yields
    // s. The inversions can set bits above the pixel size, which the caller masks off.
    if (!(rop & (1 << i))) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}
// Compares table entries that differ in the source bit alone: i with i + 2 for i = 0, 1, 4 and 5.
// 0xCC leaves 0x33, so it reads the source; 0x55 leaves 0.
bool RopUsesSource(BYTE rop) { return ((rop >> 2) ^ rop) & 0x33; }
// The same test for the pattern, i with i + 4 for i = 0 to 3: 0xF0 leaves 0x0F, 0xCC leaves 0.
bool RopUsesPattern(BYTE rop) { return ((rop >> 4) ^ rop) & 0x0F; }

// Looks the device up anew on each call, so a surface whose device was deleted does not reach a
// freed table. The caller must hold g_lock.
PFN DeviceFunction(HDEV hdev, ULONG index) {
  EngDevice* d = Find(g_devices, hdev);
  if (!d) return nullptr;
  for (const DRVFN& f : d->fns)
    if (f.iFunc == index) return f.pfn;
  return nullptr;
}

// A bitmap surface of `bytes` bytes: the caller's bits, or its own zeroed
// ones; registered, with the fields every bitmap has. Null without memory.
EngSurface* NewBitmapSurface(SIZEL size, size_t bytes, ULONG format, void* bits) {
  auto* s = new (std::nothrow) EngSurface;
  if (!s) return nullptr;
  BYTE* mem = static_cast<BYTE*>(bits);
  if (!mem) {
    // The empty parentheses zero the block; DecodeRunLength relies on that for pixels its stream
    // leaves out.
    s->ownBits = new (std::nothrow) BYTE[bytes]();
    if (!s->ownBits) {
      delete s;
      return nullptr;
    }
    mem = s->ownBits;
  }
  SURFOBJ& so = s->so;
  so.hsurf = static_cast<HSURF>(s);
  so.sizlBitmap = size;
  so.cjBits = static_cast<ULONG>(bytes);
  so.pvBits = mem;
  so.pvScan0 = mem;
  so.iUniq = ++g_uniq;
  so.iBitmapFormat = format;
  so.iType = STYPE_BITMAP;
  g_surfaces.insert(s);
  return s;
}

SURFOBJ* NewBitmap(SIZEL size, LONG width, ULONG format, FLONG flags, void* bits) {
  const ULONG bpp = BitsPerPixel(format);
  if (!bpp || size.cx <= 0 || size.cy <= 0 || size.cx > kMaxDimension || size.cy > kMaxDimension) return nullptr;
  const uint64_t minRow = (static_cast<uint64_t>(size.cx) * bpp + 7) / 8;
  // width is the byte count of a row, with its sign ignored; 0 selects rows padded to 4 bytes.
  // Five 24-bit pixels need 15 bytes and get 16. Widening before the negation covers the lowest
  // LONG.
  uint64_t row = width ? static_cast<uint64_t>(width < 0 ? -static_cast<int64_t>(width) : width)
                       : ((static_cast<uint64_t>(size.cx) * bpp + 31) / 32) * 4;
  // Checked before memory is allocated. The size limit also keeps row within a LONG, as lDelta
  // needs.
  if (row < minRow || row * static_cast<uint64_t>(size.cy) > kMaxBitmapBytes) return nullptr;
  const size_t total = static_cast<size_t>(row * static_cast<uint64_t>(size.cy));
  EngSurface* s = NewBitmapSurface(size, total, format, bits);
  if (!s) return nullptr;
  SURFOBJ& so = s->so;
  BYTE* mem = static_cast<BYTE*>(so.pvBits);
  const bool topDown = flags & BMF_TOPDOWN;
  // Bottom-up memory holds the top row last: with 4 rows of 16 bytes pvScan0 is mem + 48 and
  // lDelta is -16.
  so.pvScan0 = topDown ? mem : mem + (total - row);
  so.lDelta = topDown ? static_cast<LONG>(row) : -static_cast<LONG>(row);
  so.fjBitmap = static_cast<USHORT>(topDown ? BMF_TOPDOWN : 0u);
  return &so;
}

// Does not look at busy, so the caller must know that no driver call is using s, and must hold
// g_lock.
void FreeSurface(EngSurface* s) {
  g_surfaces.erase(s);
  delete[] s->ownBits;
  delete s;
}

// ---- Run-length sources ----------------------------------------------------------

bool IsRunLengthFormat(ULONG format) { return format == BMF_4RLE || format == BMF_8RLE; }

// A run-length bitmap: the stream in pvBits (cjBits bytes), rows bottom-up.
SURFOBJ* NewRunLengthBitmap(SIZEL size, LONG bytes, ULONG format, void* bits) {
  if (!IsRunLengthFormat(format) || size.cx <= 0 || size.cy <= 0 || size.cx > kMaxDimension ||
      size.cy > kMaxDimension || bytes <= 0 || static_cast<uint64_t>(bytes) > kMaxBitmapBytes)
    return nullptr;
  EngSurface* s = NewBitmapSurface(size, static_cast<size_t>(bytes), format, bits);
  if (!s) return nullptr;
  // Encoded rows have no fixed distance, so Row cannot address them; drawing decodes the stream
  // through PlainSource first.
  s->so.lDelta = 0;
  return &s->so;
}

// Decodes the stream of a run-length bitmap into out, a zeroed 4- or 8-bit
// bitmap of the same size. Only the cjBits bytes of the stream are read; a
// stream that stops early leaves the rest of the picture 0, and pixels past
// a row's width or past the top row are dropped.
void DecodeRunLength(const SURFOBJ* src, SURFOBJ* out) {
  const BYTE* p = static_cast<const BYTE*>(src->pvBits);
  const uint64_t n = p ? src->cjBits : 0;
  const bool four = src->iBitmapFormat == BMF_4RLE;
  const int64_t w = src->sizlBitmap.cx;
  const int64_t h = src->sizlBitmap.cy;
  int64_t x = 0;
  int64_t row = 0;  // counted from the bottom row
  // x goes on counting past the width, so dropped pixels still move the position. row is below h
  // whenever this runs, which keeps the target row from going negative.
  auto put = [&](ULONG v) {
    if (x < w) SetPixel(out, static_cast<LONG>(x), static_cast<LONG>(h - 1 - row), v);
    ++x;
  };
  // Pixel k of a 4-bit pair or literal byte: high nibble first.
  auto pixel = [four](BYTE b, ULONG k) -> ULONG { return four ? ((k & 1) ? (b & 0x0Fu) : (b >> 4u)) : b; };
  uint64_t i = 0;
  while (i + 2 <= n && row < h) {
    const BYTE count = p[i];
    const BYTE value = p[i + 1];
    i += 2;
    if (count) {
      // A run repeats one byte. In the 4-bit format its nibbles alternate, so 05 1A gives 1, A, 1,
      // A, 1. Stopping at w loses nothing, as put would drop the rest.
      for (ULONG k = 0; k < count && x < w; ++k) put(pixel(value, k));
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++row;
        break;
      case 1:  // end of bitmap
        return;
      case 2: {  // move dx + dy rows on
        if (i + 2 > n) return;
        // Treats the position as one running number, so a move past the right edge carries into
        // the next row. With w 10, x 8 in row 0, dx 5 and dy 1, pos is 23, which is row 2, x 3.
        // min keeps pixels dropped beyond the edge from counting.
        const int64_t pos = row * w + std::min(x, w) + p[i] + static_cast<int64_t>(p[i + 1]) * w;
        i += 2;
        row = pos / w;
        x = pos % w;
        break;
      }
      default: {  // literal pixels, padded to an even byte count
        // 4-bit literals pack two pixels in a byte: five pixels take 3 bytes, and the padding
        // makes i advance by 4.
        const uint64_t bytes = four ? (value + 1u) / 2u : value;
        for (ULONG k = 0; k < value; ++k) {
          const uint64_t at = i + (four ? k / 2u : k);
          // A literal block cut off by the end of the stream keeps the pixels already stored.
          if (at >= n) return;
          put(pixel(p[at], k));
        }
        i += bytes + (bytes & 1u);
        break;
      }
    }
  }
}

// Holds the plain bitmap decoded from a run-length source for one call.
struct DecodedSource {
  SURFOBJ* so = nullptr;
  DecodedSource() = default;
  // Not copyable, because two holders would free the same surface twice.
  DecodedSource(const DecodedSource&) = delete;
  DecodedSource& operator=(const DecodedSource&) = delete;
  // Must run while g_lock is held, because FreeSurface changes g_surfaces.
  ~DecodedSource() {
    if (so) FreeSurface(SurfaceOf(so->hsurf));
  }
};

// Replaces a run-length source by its decoded picture (other sources stay).
// FALSE, with the error set, for a run-length source without a valid size
// or without memory for the picture.
bool PlainSource(SURFOBJ*& src, DecodedSource& holder) {
  // Null passes through as well; callers check the source themselves afterwards.
  if (!src || !IsRunLengthFormat(src->iBitmapFormat)) return true;
  if (src->iType != STYPE_BITMAP || src->sizlBitmap.cx <= 0 || src->sizlBitmap.cy <= 0 ||
      src->sizlBitmap.cx > kMaxDimension || src->sizlBitmap.cy > kMaxDimension) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Passing no bits gives the zeroed memory the decoder needs. The pixels stay colour indices, so
  // the caller's translation still applies to them.
  holder.so = NewBitmap(src->sizlBitmap, 0, src->iBitmapFormat == BMF_4RLE ? BMF_4BPP : BMF_8BPP, BMF_TOPDOWN,
                        nullptr);
  if (!holder.so) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  DecodeRunLength(src, holder.so);
  // src is a reference, so the caller goes on with the plain bitmap, which is valid as long as
  // holder lives.
  src = holder.so;
  return true;
}

// Bitmap-to-bitmap raster operation over the clipped target.
BOOL BltBitmap(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, const RECTL& target, POINTL srcOrg,
               BRUSHOBJ* brush, BYTE rop) {
  const bool useSrc = RopUsesSource(rop);
  const bool usePat = RopUsesPattern(rop);
  if (useSrc && !IsBitmap(src)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // 0xFFFFFFFF marks a brush without a solid colour, which is not drawn here. A solid colour is
  // used directly as a destination pixel value, without translation.
  if (usePat && (!brush || brush->iSolidColor == 0xFFFFFFFF)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const ULONG pattern = usePat ? brush->iSolidColor : 0;
  const ULONG mask = PixelMask(BitsPerPixel(dst->iBitmapFormat));
  // Overlapping copies within one bitmap read from a snapshot.
  std::vector<ULONG> snapshot;
  // Equal pointers decide. The snapshot takes the whole bitmap, one ULONG per pixel, so the order
  // in which pixels are written does not matter.
  const bool same = useSrc && src == dst;
  if (same) {
    snapshot.resize(static_cast<size_t>(src->sizlBitmap.cx) * src->sizlBitmap.cy);
    for (LONG y = 0; y < src->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < src->sizlBitmap.cx; ++x)
        snapshot[static_cast<size_t>(y) * src->sizlBitmap.cx + x] = GetPixel(src, x, y);
  }
  for (const RECTL& r : ClipTo(clip, target, dst->sizlBitmap)) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      for (LONG x = r.left; x < r.right; ++x) {
        ULONG s = 0;
        if (useSrc) {
          // Offsets count from target and not from the clipped r, so clipping does not shift the
          // picture. With target.left 10, srcOrg.x 3 and x 12 the source column is 5.
          const int64_t sx = static_cast<int64_t>(srcOrg.x) + (x - target.left);
          const int64_t sy = static_cast<int64_t>(srcOrg.y) + (y - target.top);
          // A destination pixel without a source pixel keeps its old value.
          if (sx < 0 || sy < 0 || sx >= src->sizlBitmap.cx || sy >= src->sizlBitmap.cy) continue;
          s = same ? snapshot[static_cast<size_t>(sy) * src->sizlBitmap.cx + static_cast<size_t>(sx)]
                   : GetPixel(src, static_cast<LONG>(sx), static_cast<LONG>(sy));
          s = XLATEOBJ_iXlate(xlate, s);
        }
        const ULONG d = GetPixel(dst, x, y);
        SetPixel(dst, x, y, ApplyRop3(rop, pattern, s, d) & mask);
      }
    }
  }
  return TRUE;
}

BOOL StretchBitmap(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, const RECTL& dstRect,
                   const RECTL& srcRect) {
  // Reversed edges on both sides cancel out; the picture is mirrored when just one rectangle is
  // reversed.
  const bool mirrorX = (dstRect.right < dstRect.left) != (srcRect.right < srcRect.left);
  const bool mirrorY = (dstRect.bottom < dstRect.top) != (srcRect.bottom < srcRect.top);
  const RECTL d = Ordered(dstRect), s = Ordered(srcRect);
  const int64_t dw = d.right - d.left, dh = d.bottom - d.top;
  const int64_t sw = s.right - s.left, sh = s.bottom - s.top;
  // An empty rectangle succeeds without drawing. The check also keeps the divisions below from
  // dividing by 0.
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return TRUE;
  const ULONG mask = PixelMask(BitsPerPixel(dst->iBitmapFormat));
  for (const RECTL& r : ClipTo(clip, d, dst->sizlBitmap)) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      int64_t oy = y - d.top;
      if (mirrorY) oy = dh - 1 - oy;
      // Samples the source at the middle of the destination pixel: with sh 2 and dh 4, oy 0 to 3
      // give rows 0, 0, 1, 1; with sh 4 and dh 2 the rows are 1 and 3. oy counts from the
      // unclipped rectangle, so clipping does not change the scale.
      const int64_t sy = s.top + (oy * sh + sh / 2) / dh;
      if (sy < 0 || sy >= src->sizlBitmap.cy) continue;
      for (LONG x = r.left; x < r.right; ++x) {
        int64_t ox = x - d.left;
        if (mirrorX) ox = dw - 1 - ox;
        const int64_t sx = s.left + (ox * sw + sw / 2) / dw;
        if (sx < 0 || sx >= src->sizlBitmap.cx) continue;
        SetPixel(dst, x, y,
                 XLATEOBJ_iXlate(xlate, GetPixel(src, static_cast<LONG>(sx), static_cast<LONG>(sy))) & mask);
      }
    }
  }
  return TRUE;
}

// Hands a bitmap to the driver of a device surface. The guard refuses a call
// back into the same surface while the driver is drawing on it.
BOOL CopyToDevice(EngSurface* dev, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dstRect, POINTL* srcPoint) {
  // The surface must have been associated with HOOK_COPYBITS and its device must still be
  // registered with the function.
  PFN fn = (dev->hooks & HOOK_COPYBITS) ? DeviceFunction(dev->so.hdev, INDEX_DrvCopyBits) : nullptr;
  // busy is not tied to a thread, so a second thread drawing on the same surface is refused as
  // well.
  if (!fn || dev->busy) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  ++dev->busy;
  // fn was fetched and busy raised under the lock, and busy makes EngDeleteSurface refuse this
  // surface meanwhile. With the lock released, other threads can use the services while the driver
  // works.
  g_lock.unlock();
  const BOOL ok = reinterpret_cast<PFN_DrvCopyBits>(fn)(&dev->so, src, clip, xlate, dstRect, srcPoint);
  g_lock.lock();
  --dev->busy;
  return ok;
}

// Renders into a white 24-bit bitmap of the target rectangle, then hands it
// to the device's driver.
template <class Draw>
BOOL DrawThroughDevice(EngSurface* dev, CLIPOBJ* clip, const RECTL& target, Draw draw) {
  const RECTL t = Ordered(target);
  SIZEL size{t.right - t.left, t.bottom - t.top};
  if (size.cx <= 0 || size.cy <= 0) return TRUE;
  SURFOBJ* tmp = NewBitmap(size, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
  if (!tmp) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // The device is not read back, so raster operations that use the destination combine with white,
  // and pixels that draw skips go to the driver as white.
  std::memset(tmp->pvBits, 0xFF, tmp->cjBits);
  BOOL ok = draw(tmp, RECTL{0, 0, size.cx, size.cy});
  if (ok) {
    RECTL dstRect = t;
    POINTL origin{0, 0};
    // draw has already translated the colours, hence no translation here. The clip is in device
    // coordinates, which do not fit the temporary bitmap, so it is left to the driver.
    ok = CopyToDevice(dev, tmp, clip, nullptr, &dstRect, &origin);
  }
  FreeSurface(SurfaceOf(tmp->hsurf));
  return ok;
}

// Stretches a decoded run-length picture into a bitmap of its own format and
// the target's size, then hands it with the caller's translation to the
// device's driver: the printer gets the colour indices as for a plain 4- or
// 8-bit source.
BOOL StretchIndexedToDevice(EngSurface* dev, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, const RECTL& dstRect,
                            const RECTL& srcRect) {
  RECTL t = Ordered(dstRect);
  const SIZEL size{t.right - t.left, t.bottom - t.top};
  if (size.cx <= 0 || size.cy <= 0) return TRUE;
  // Keeps the 4- or 8-bit format so that the pixels remain indices for xlate. The memory starts
  // zeroed, so positions outside the source carry index 0.
  SURFOBJ* tmp = NewBitmap(size, 0, src->iBitmapFormat, BMF_TOPDOWN, nullptr);
  if (!tmp) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  RECTL r{0, 0, size.cx, size.cy};
  // t is ordered, so the mirroring is moved into r, where StretchBitmap detects it.
  if (dstRect.right < dstRect.left) std::swap(r.left, r.right);
  if (dstRect.bottom < dstRect.top) std::swap(r.top, r.bottom);
  BOOL ok = StretchBitmap(tmp, src, nullptr, nullptr, r, srcRect);
  if (ok) {
    POINTL origin{0, 0};
    ok = CopyToDevice(dev, tmp, clip, xlate, &t, &origin);
  }
  FreeSurface(SurfaceOf(tmp->hsurf));
  return ok;
}

}  // namespace

// ---- Devices -------------------------------------------------------------------

PLATAPI HDEV EngCreateHostDevice(const DRVENABLEDATA* driver) {
  if (!driver || (driver->c && !driver->pdrvfn) || driver->c > 4096) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* d = new (std::nothrow) EngDevice;
  if (!d) return nullptr;
  // Copied, so the caller's table may go away after this call. A null table is accepted with a
  // count of 0.
  d->fns.assign(driver->pdrvfn, driver->pdrvfn + driver->c);
  std::lock_guard<std::recursive_mutex> g(g_lock);
  g_devices.insert(d);
  return static_cast<HDEV>(d);
}

PLATAPI BOOL EngCompleteHostDevice(HDEV hdev, DHPDEV dhpdev) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  EngDevice* d = Find(g_devices, hdev);
  if (!d) return FALSE;
  d->dhpdev = dhpdev;
  return TRUE;
}

PLATAPI BOOL EngDeleteHostDevice(HDEV hdev) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  EngDevice* d = Find(g_devices, hdev);
  if (!d) return FALSE;
  g_devices.erase(d);
  delete d;
  return TRUE;
}

PLATAPI PFN EngHostDeviceFunction(HDEV hdev, ULONG index) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  return DeviceFunction(hdev, index);
}

// ---- Surfaces --------------------------------------------------------------------

PLATAPI HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG format) {
  if (!BitsPerPixel(format) || size.cx <= 0 || size.cy <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* s = new (std::nothrow) EngSurface;
  if (!s) return nullptr;
  std::lock_guard<std::recursive_mutex> g(g_lock);
  s->device = true;
  s->so.dhsurf = dhsurf;
  s->so.hsurf = static_cast<HSURF>(s);
  s->so.sizlBitmap = size;
  s->so.iUniq = ++g_uniq;
  s->so.iBitmapFormat = format;
  // With this type, and pvScan0 left null, IsBitmap refuses the surface, so drawing to it goes
  // through the driver.
  s->so.iType = STYPE_DEVICE;
  g_surfaces.insert(s);
  return s->so.hsurf;
}

PLATAPI BOOL EngAssociateSurface(HSURF surface, HDEV hdev, FLONG hooks) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  EngSurface* s = SurfaceOf(surface);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  s->so.hdev = hdev;
  s->hooks = hooks;
  // dhpdev is copied here, so EngCompleteHostDevice must run first; a later completion does not
  // reach this surface until it is associated again.
  if (EngDevice* d = Find(g_devices, hdev)) s->so.dhpdev = d->dhpdev;
  return TRUE;
}

PLATAPI BOOL EngMarkBandingSurface(HSURF surface) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  EngSurface* s = SurfaceOf(surface);
  if (!s) return FALSE;
  s->banding = true;
  return TRUE;
}

PLATAPI HBITMAP EngCreateBitmap(SIZEL size, LONG width, ULONG format, FLONG flags, void* bits) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  // For run-length formats width is the byte count of the whole stream and flags have no effect;
  // for the others it is the byte count of a row.
  SURFOBJ* so = IsRunLengthFormat(format) ? NewRunLengthBitmap(size, width, format, bits)
                                          : NewBitmap(size, width, format, flags, bits);
  if (!so) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return so->hsurf;
}

PLATAPI BOOL EngDeleteSurface(HSURF surface) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  EngSurface* s = SurfaceOf(surface);
  // A surface the driver is drawing on stays registered; the caller has to delete it after that
  // call has returned.
  if (!s || s->busy) return FALSE;
  FreeSurface(s);
  return TRUE;
}

// Takes no reference: the pointer is valid until EngDeleteSurface, and EngUnlockSurface has
// nothing to undo.
PLATAPI SURFOBJ* EngLockSurface(HSURF surface) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  EngSurface* s = SurfaceOf(surface);
  return s ? &s->so : nullptr;
}

PLATAPI void EngUnlockSurface(SURFOBJ*) {}

PLATAPI FLONG EngSurfaceHooks(HSURF surface) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  EngSurface* s = SurfaceOf(surface);
  return s ? s->hooks : 0;
}

PLATAPI BOOL EngIsBandingSurface(HSURF surface) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  EngSurface* s = SurfaceOf(surface);
  return s && s->banding;
}

PLATAPI BOOL EngEraseSurface(SURFOBJ* surface, RECTL* rect, ULONG colour) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  if (!IsBitmap(surface)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const RECTL all{0, 0, surface->sizlBitmap.cx, surface->sizlBitmap.cy};
  // colour is stored as a raw pixel value of the surface's format and is not translated.
  const ULONG v = colour & PixelMask(BitsPerPixel(surface->iBitmapFormat));
  for (const RECTL& r : ClipTo(nullptr, rect ? Ordered(*rect) : all, surface->sizlBitmap))
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) SetPixel(surface, x, y, v);
  return TRUE;
}

// ---- Palettes ----------------------------------------------------------------------

PLATAPI HPALETTE EngCreatePalette(ULONG mode, ULONG count, ULONG* colours, FLONG, FLONG, FLONG) {
  if ((mode != PAL_INDEXED && mode != PAL_BITFIELDS && mode != PAL_RGB && mode != PAL_BGR) || count > 65536) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* p = new (std::nothrow) EngPalette;
  if (!p) return nullptr;
  p->mode = mode;
  // The other modes keep no table and ignore colours. Without colours the entries of an indexed
  // palette start as 0.
  if (mode == PAL_INDEXED) {
    p->colours.assign(count, 0);
    if (colours) std::copy(colours, colours + count, p->colours.begin());
  }
  std::lock_guard<std::recursive_mutex> g(g_lock);
  g_palettes.insert(p);
  return static_cast<HPALETTE>(p);
}

PLATAPI BOOL EngDeletePalette(HPALETTE palette) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  EngPalette* p = Find(g_palettes, palette);
  if (!p) return FALSE;
  g_palettes.erase(p);
  delete p;
  return TRUE;
}

// ---- Drawing ------------------------------------------------------------------------

PLATAPI BOOL EngBitBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dstRect,
                       POINTL* srcPoint, POINTL*, BRUSHOBJ* brush, POINTL*, ULONG rop4) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  // The other byte of a ROP4 matters only together with a mask, and masks are refused below.
  const BYTE rop = static_cast<BYTE>(rop4);
  if (!dst || !dstRect || mask || (RopUsesSource(rop) && (!src || !srcPoint))) {
    SetLastError(mask ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Declared after the guard, so its destructor runs while g_lock is still held.
  DecodedSource plain;
  if (RopUsesSource(rop) && !PlainSource(src, plain)) return FALSE;
  const RECTL target = Ordered(*dstRect);
  const POINTL origin = srcPoint ? *srcPoint : POINTL{0, 0};
  EngSurface* d = SurfaceOf(dst);
  if (d && d->device) {
    // A plain copy needs no temporary picture: the driver gets the source in its own format, with
    // xlate to apply. Other operations are computed here first.
    if (rop == 0xCC && IsBitmap(src)) return CopyToDevice(d, src, clip, xlate, dstRect, srcPoint);
    return DrawThroughDevice(d, clip, target, [&](SURFOBJ* tmp, const RECTL& r) {
      return BltBitmap(tmp, src, nullptr, xlate, r, origin, brush, rop);
    });
  }
  if (!IsBitmap(dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return BltBitmap(dst, src, clip, xlate, target, origin, brush, rop);
}

PLATAPI BOOL EngStretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                           COLORADJUSTMENT*, POINTL*, RECTL* dstRect, RECTL* srcRect, POINTL*, ULONG) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  DecodedSource plain;
  if (!dst || !dstRect || !srcRect || mask) {
    SetLastError(mask ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!PlainSource(src, plain)) return FALSE;
  if (!IsBitmap(src)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  EngSurface* d = SurfaceOf(dst);
  if (d && d->device) {
    // plain.so is set just for a decoded run-length source, which stays in colour indices; other
    // sources are translated into the 24-bit temporary.
    if (plain.so) return StretchIndexedToDevice(d, src, clip, xlate, *dstRect, *srcRect);
    // Mirroring is kept by stretching into the ordered temporary rectangle.
    return DrawThroughDevice(d, clip, *dstRect, [&](SURFOBJ* tmp, const RECTL& r) {
      RECTL t = r;
      if (dstRect->right < dstRect->left) std::swap(t.left, t.right);
      if (dstRect->bottom < dstRect->top) std::swap(t.top, t.bottom);
      return StretchBitmap(tmp, src, nullptr, xlate, t, *srcRect);
    });
  }
  if (!IsBitmap(dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return StretchBitmap(dst, src, clip, xlate, *dstRect, *srcRect);
}

PLATAPI BOOL EngCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dstRect,
                         POINTL* srcPoint) {
  // 0xCCCC is a source copy in both bytes. No lock is taken here, so EngBitBlt's stays the single
  // level that CopyToDevice releases.
  return EngBitBlt(dst, src, nullptr, clip, xlate, dstRect, srcPoint, nullptr, nullptr, nullptr, 0xCCCC);
}

// ---- Brushes ------------------------------------------------------------------------

PLATAPI BRUSHOBJ* EngCreateBrush(ULONG solid, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate,
                                 ULONG hatch) {
  // A brush without a solid colour is realized by the driver of target's device, so it needs a
  // target.
  if (solid == 0xFFFFFFFF && !target) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* b = new (std::nothrow) EngBrush;
  if (!b) return nullptr;
  b->bo.iSolidColor = solid;
  b->target = target;
  b->pattern = pattern;
  b->mask = mask;
  b->xlate = xlate;
  b->hatch = hatch;
  std::lock_guard<std::recursive_mutex> g(g_lock);
  g_brushes.insert(b);
  return &b->bo;
}

PLATAPI BOOL EngDeleteBrush(BRUSHOBJ* brush) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  EngBrush* b = Find(g_brushes, brush);
  // During a realization BRUSHOBJ_pvGetRbrush still needs the record after the driver returns.
  if (!b || b->realizing) return FALSE;
  g_brushes.erase(b);
  delete[] b->realization;
  delete b;
  return TRUE;
}

PLATAPI void* BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, ULONG size) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  EngBrush* b = Find(g_brushes, brush);
  if (!b || size == 0 || size > (64u << 20)) return nullptr;
  // The new block is obtained before the old one is released, so running out of memory leaves the
  // old one in place.
  BYTE* block = new (std::nothrow) BYTE[size]();
  if (!block) return nullptr;
  delete[] b->realization;
  b->realization = block;
  return block;
}

PLATAPI void* BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush) {
  if (!brush) return nullptr;
  // A successful realization is made once and then reused by later calls.
  if (brush->pvRbrush) return brush->pvRbrush;
  std::unique_lock<std::recursive_mutex> g(g_lock);
  EngBrush* b = Find(g_brushes, brush);
  if (!b || brush->iSolidColor != 0xFFFFFFFF || b->realizing || !b->target) return nullptr;
  PFN fn = DeviceFunction(b->target->hdev, INDEX_DrvRealizeBrush);
  if (!fn) return nullptr;
  // Set before the lock is released: it stops a nested or parallel realization of this brush and
  // makes EngDeleteBrush refuse it.
  b->realizing = true;
  g.unlock();
  const BOOL ok = reinterpret_cast<PFN_DrvRealizeBrush>(fn)(brush, b->target, b->pattern, b->mask, b->xlate,
                                                            b->hatch);
  g.lock();
  b->realizing = false;
  // The driver delivers its result through BRUSHOBJ_pvAllocRbrush, so success without a block
  // counts as no realization. After a failure the block is dropped and a later call tries again.
  if (ok && b->realization) {
    brush->pvRbrush = b->realization;
  } else {
    delete[] b->realization;
    b->realization = nullptr;
  }
  return brush->pvRbrush;
}

// ---- Translations and clip regions ------------------------------------------------------

PLATAPI ULONG XLATEOBJ_iXlate(XLATEOBJ* xlate, ULONG colour) {
  if (!xlate || (xlate->flXlate & XO_TRIVIAL) || !(xlate->flXlate & XO_TABLE)) return colour;
  // An index beyond the table gives 0 instead of reading past its end.
  if (!xlate->pulXlate || colour >= xlate->cEntries) return 0;
  return xlate->pulXlate[colour];
}

namespace {
ULONG ClipRectCount(const CLIPOBJ* clip) {
  // A clip that is not complex counts as one rectangle, its bounds.
  if (clip->iDComplexity == DC_COMPLEX) return clip->prclHost ? clip->cRectsHost : 0;
  return 1;
}
const RECTL& ClipRect(const CLIPOBJ* clip, ULONG i) {
  return clip->iDComplexity == DC_COMPLEX ? clip->prclHost[i] : clip->rclBounds;
}
}  // namespace

PLATAPI ULONG CLIPOBJ_cEnumStart(CLIPOBJ* clip, BOOL, ULONG type, ULONG, ULONG limit) {
  if (!clip || type != CT_RECTANGLES) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The position is kept in the clip object, so this call restarts an enumeration already running
  // on the same clip.
  clip->iEnumHost = 0;
  const ULONG n = ClipRectCount(clip);
  // 0xFFFFFFFF reports more rectangles than limit, and limit 0 means no limit. CLIPOBJ_bEnum still
  // delivers the whole list.
  return (limit && n > limit) ? 0xFFFFFFFF : n;
}

PLATAPI BOOL CLIPOBJ_bEnum(CLIPOBJ* clip, ULONG size, ULONG* buffer) {
  if (!clip || !buffer || size < sizeof(ENUMRECTS)) {
    // Where the count itself fits, it is set to 0, so a caller that reads it finds no rectangles.
    if (buffer && size >= sizeof(ULONG)) buffer[0] = 0;
    return FALSE;
  }
  ENUMRECTS* out = reinterpret_cast<ENUMRECTS*>(buffer);
  RECTL* rects = reinterpret_cast<RECTL*>(buffer + 1);
  // Rectangles follow the count directly: a size of 40 leaves 36 bytes, room for two of 16 bytes
  // each.
  const ULONG room = (size - sizeof(ULONG)) / sizeof(RECTL);
  const ULONG total = ClipRectCount(clip);
  ULONG n = 0;
  while (n < room && clip->iEnumHost < total) rects[n++] = ClipRect(clip, clip->iEnumHost++);
  out->c = n;
  // The last batch comes with FALSE, so a caller must handle its c rectangles before acting on the
  // result.
  return clip->iEnumHost < total;
}
