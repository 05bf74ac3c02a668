// Edge lists of the trapezoid path engine.
#include "vector/pathedge.h"

#include <cstring>

#include "config/drvmem.h"
#include "vector/pathengine.h"

namespace {

// Copying through memcpy lets the readers take a point at any byte address, with no alignment
// demanded of src.
LONG ReadLong(const BYTE* src) {
  LONG v;
  std::memcpy(&v, src, sizeof v);
  return v;
}
LONG ReadShort(const BYTE* src) {
  SHORT v;
  std::memcpy(&v, src, sizeof v);
  return v;
}
LONG ClampPixel(LONG v) {
  if (v > FX_PIXEL_LIMIT) return FX_PIXEL_LIMIT;
  if (v < -FX_PIXEL_LIMIT) return -FX_PIXEL_LIMIT;
  return v;
}

// A list not yet allocated counts as full, so the first edge triggers the first allocation.
DWORD FreeEntries(const PATHINFO* pi) {
  if (!pi->pVerts) return 0;
  return static_cast<DWORD>(pi->pVertsEnd - pi->pVertsCur);
}

// Room for two more edges, growing when needed; 0 or the growth result.
LONG MakeRoom(PATHINFO* pi) {
  // Two entries are asked for even for one edge, because AddVertexY stores a pair after a single
  // check. The edge limit is tested only when growing: 4999 edges in 5000 entries still grow to
  // 6000.
  if (FreeEntries(pi) >= 2) return 0;
  const LONG grown = GrowVerticsPath(pi, VLIST_GROW_STEP);
  // The flag outlives the call, so PATHINFO_BuildVList can ignore the results of single edges;
  // PATHINFO_Path2VLIST discards the list when it is set.
  if (grown != 0) pi->dwFlags |= PATHINFO_VLIST_OVERFLOW;
  return grown;
}

// The caller works out direction beforehand, since the swap that puts the smaller y on top loses
// which way the edge was drawn.
void StoreEdge(PATHINFO* pi, LONG x1, LONG y1, LONG x2, LONG y2, LONG direction, BOOL clip) {
  VERTEX* v = pi->pVertsCur;
  if (y1 > y2) {
    LONG t = x1;
    x1 = x2;
    x2 = t;
    t = y1;
    y1 = y2;
    y2 = t;
  }
  v->xTop = x1;
  v->xBottom = x2;
  v->yTop = y1;
  v->yBottom = y2;
  v->lFillWinding = clip ? 0 : direction;
  v->lClipWinding = clip ? direction : 0;
  if (x1 == x2 || y1 == y2) {
    v->lSlope = 0;
  } else {
    // One pixel right over two pixels down is 4096 / 8192 * 4096 + 0.5 = 2048.5, stored as 2048. A
    // wide edge one unit high exceeds 32 bits, hence the limits before the cast.
    double s = static_cast<double>(x2 - x1) / static_cast<double>(y2 - y1) * 4096.0 + 0.5;
    if (s > 2147483647.0) s = 2147483647.0;
    if (s < -2147483647.0) s = -2147483647.0;
    v->lSlope = static_cast<LONG>(s);
  }
  ++pi->pVertsCur;
  ++pi->cVerts;
  pi->bEdgeAdded = TRUE;
}

}  // namespace

// The shift is done unsigned because left-shifting a negative signed value was undefined before
// C++20.
LONG FX_FromPixel(LONG pixels) { return static_cast<LONG>(static_cast<DWORD>(ClampPixel(pixels)) << 12); }

// The input has four fraction bits, which are dropped: 40 (2.5 pixels) becomes 2, then 8192.
LONG GETPOINT_FXtoFX(const BYTE* src, FXPOINT* out) {
  out->x = FX_FromPixel(ReadLong(src) >> 4);
  out->y = FX_FromPixel(ReadLong(src + 4) >> 4);
  return 8;
}
LONG GETPOINT_32toFX(const BYTE* src, FXPOINT* out) {
  out->x = FX_FromPixel(ReadLong(src));
  out->y = FX_FromPixel(ReadLong(src + 4));
  return 8;
}
LONG GETPOINT_16toFX(const BYTE* src, FXPOINT* out) {
  out->x = FX_FromPixel(ReadShort(src));
  out->y = FX_FromPixel(ReadShort(src + 2));
  return 4;
}
// The readers ending in 32 give whole pixels, neither scaled to 20.12 nor clamped.
LONG GETPOINT_FXto32(const BYTE* src, FXPOINT* out) {
  out->x = ReadLong(src) >> 4;
  out->y = ReadLong(src + 4) >> 4;
  return 8;
}
LONG GETPOINT_32to32(const BYTE* src, FXPOINT* out) {
  out->x = ReadLong(src);
  out->y = ReadLong(src + 4);
  return 8;
}
LONG GETPOINT_16to32(const BYTE* src, FXPOINT* out) {
  out->x = ReadShort(src);
  out->y = ReadShort(src + 2);
  return 4;
}

LONG GrowVerticsPath(PATHINFO* pi, DWORD step) {
  if (!pi || step == 0) return -1;
  if (pi->cVerts >= VLIST_MAX_EDGES) return 1;
  const DWORD capacity = pi->pVerts ? static_cast<DWORD>(pi->pVertsEnd - pi->pVerts) : 0;
  // The old list is released only after the new block exists, so a failed growth leaves it intact.
  auto* grown = static_cast<VERTEX*>(DrvAlloc(sizeof(VERTEX) * (capacity + step)));
  if (!grown) return -1;
  if (pi->pVerts) {
    std::memcpy(grown, pi->pVerts, sizeof(VERTEX) * pi->cVerts);
    DrvFree(pi->pVerts);
  }
  pi->pVerts = grown;
  // The old pointers are dead after the move; the write position is rebuilt from cVerts, which
  // must therefore match the entries stored.
  pi->pVertsCur = grown + pi->cVerts;
  pi->pVertsEnd = grown + capacity + step;
  return 0;
}

LONG AddVertex(PATHINFO* pi, LONG x1, LONG y1, LONG x2, LONG y2, BOOL clip) {
  if (!pi) return -1;
  const LONG room = MakeRoom(pi);
  if (room != 0) return room;
  const LONG direction = y2 > y1 ? 1 : (y2 < y1 ? -1 : 0);
  StoreEdge(pi, x1, y1, x2, y2, direction, clip);
  return 0;
}

// The left edge counts -1 and the right one +1, so the pair cancels out beyond x2. Each is 1/4096
// pixel high.
LONG AddVertexY(PATHINFO* pi, LONG x1, LONG y1, LONG x2, LONG, BOOL clip) {
  if (!pi) return -1;
  const LONG room = MakeRoom(pi);
  if (room != 0) return room;
  StoreEdge(pi, x1, y1, x1, y1 + 1, -1, clip);
  StoreEdge(pi, x2, y1, x2, y1 + 1, 1, clip);
  return 0;
}

// A horizontal segment to the left, or one of no length, adds nothing and still returns 0.
LONG AddLineTo(PATHINFO* pi, LONG x1, LONG y1, LONG x2, LONG y2, BOOL clip) {
  if (y1 != y2) return AddVertex(pi, x1, y1, x2, y2, clip);
  if (x2 > x1) return AddVertexY(pi, x1, y1, x2, y2, clip);
  return 0;
}

namespace {

// Closes the figure from last back to start. An explicit close also gives a
// closing line to the right its one-unit slivers; an implied one adds only
// the edge that balances the figure's winding (slivers balance themselves).
void CloseFigure(PATHINFO* pi, const FXPOINT& last, const FXPOINT& start, BOOL clip, BOOL explicitClose) {
  if (start.y != last.y)
    AddVertex(pi, last.x, last.y, start.x, start.y, clip);
  else if (explicitClose && start.x > last.x)
    AddVertexY(pi, last.x, last.y, start.x, start.y, clip);
  pi->bEdgeAdded = FALSE;
}

}  // namespace

// The list pointers are overwritten without being freed, so the caller must release or take over
// any earlier list first, as PATHINFO_Path2VLIST does.
BOOL PATHINFO_BuildVList(PATHINFO* pi, const ADSPATH* path, DWORD size, BOOL clip) {
  if (!pi) return FALSE;
  pi->bEdgeAdded = FALSE;
  pi->pVerts = nullptr;
  pi->pVertsEnd = nullptr;
  pi->pVertsCur = nullptr;
  pi->cVerts = 0;
  pi->dwFlags &= ~PATHINFO_VLIST_OVERFLOW;
  // The loop below trusts the batch counts and makes no bounds checks of its own, so this test
  // must come first.
  if (!path || !ADSPATH_Valid(path, size)) return FALSE;
  PFN_GETPOINT read;
  switch (path->dwFormat) {
    case ADSPATH_POINTS_FX:
      read = &GETPOINT_FXtoFX;
      break;
    case ADSPATH_POINTS_32:
      read = &GETPOINT_32toFX;
      break;
    case ADSPATH_POINTS_16:
      read = &GETPOINT_16toFX;
      break;
    default:
      return FALSE;
  }
  FXPOINT start{}, last{};
  BOOL inFigure = FALSE;
  const BYTE* at = reinterpret_cast<const BYTE*>(path) + ADSPATH_HEAD;
  for (DWORD s = 0; s < path->cSubPaths; ++s) {
    DWORD count, flags;
    std::memcpy(&count, at, 4);
    std::memcpy(&flags, at + 4, 4);
    const BYTE* p = at + ADSSUBPATH_HEAD;
    // Batches reserve 8 bytes per point in every format: three 16-bit points fill 12 of 24 bytes,
    // so the next batch is found from count, not from p.
    at += ADSSUBPATH_HEAD + 8 * count;
    if (count == 0) continue;
    DWORD i = 0;
    if (flags & ADS_PD_BEGINSUBPATH) {
      // A figure left open is closed before the next one starts.
      if (inFigure) CloseFigure(pi, last, start, clip, FALSE);
      p += read(p, &start);
      last = start;
      i = 1;
      inFigure = TRUE;
      pi->bEdgeAdded = FALSE;
    } else if (!inFigure) {
      // A path that does not begin a figure starts one at its first point.
      p += read(p, &start);
      last = start;
      i = 1;
      inFigure = TRUE;
    }
    if (flags & ADS_PD_BEZIERS) {
      // Curves take three points each, and one or two left over are ignored: 8 points including
      // the start give two curves and one unread point. The subtraction cannot wrap, as i is at
      // most 1 here and count at least 1.
      while (count - i >= 3) {
        FXPOINT c1, c2, end;
        p += read(p, &c1);
        p += read(p, &c2);
        p += read(p, &end);
        DSpline(pi, last.x, last.y, c1.x, c1.y, c2.x, c2.y, end.x, end.y, clip);
        last = end;
        i += 3;
      }
    } else {
      // In a batch that continues a figure i is still 0, so its first point is joined to the
      // previous batch's last one.
      for (; i < count; ++i) {
        FXPOINT next;
        p += read(p, &next);
        AddLineTo(pi, last.x, last.y, next.x, next.y, clip);
        last = next;
      }
    }
    if (flags & ADS_PD_CLOSEFIGURE) {
      // The figure stays open afterwards with start equal to last, so a later implied close adds
      // no second closing edge.
      CloseFigure(pi, last, start, clip, TRUE);
      // A following batch without a figure start goes on from here.
      start = last;
    }
  }
  // The result is TRUE even if edges were dropped; only the overflow flag tells.
  if (inFigure) CloseFigure(pi, last, start, clip, FALSE);
  return TRUE;
}
