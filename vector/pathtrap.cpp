// Trapezoid decomposition of the path engine.
#include "vector/pathtrap.h"

#include <algorithm>
#include <cstring>
#include <cstdint>

#include "config/drvmem.h"
#include "vector/pathengine.h"

namespace {

// Turns curves into edges and edges into horizontal trapezoids. DSpline halves a curve until each
// piece is flat and passes the chords to AddVertex. PATHINFO_BuildTraps sorts the edge list by
// top, and Decompose sweeps it band by band, writing trapezoids that psc_collapsetraps then joins
// vertically. The sweep works in the vertex list itself, moving edge tops down and overwriting
// finished edges, so the list is used up afterwards. The arithmetic helpers saturate at plus or
// minus this limit.
constexpr LONG kMax = 2147483647;

// INT32_MIN has no positive counterpart, so it maps to the largest value.
LONG Abs32(LONG v) { return v < 0 ? (v == INT32_MIN ? kMax : -v) : v; }

LONG Clamp64(int64_t v) {
  if (v > kMax) return kMax;
  // The lower bound is -kMax rather than INT32_MIN, so a clamped value can be negated without
  // overflow.
  if (v < -kMax) return -kMax;
  return static_cast<LONG>(v);
}

}  // namespace

// Multiplies magnitudes and puts the sign back last, so results truncate toward zero: -3 * 1 with
// shift 1 gives -1, where shifting the signed product would give -2. The magnitudes' product is at
// most 2^62 and fits in 64 bits.
LONG psc_fixedmul(LONG a, LONG b, LONG shift) {
  const uint64_t ua = a < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(a)) : static_cast<uint64_t>(a);
  const uint64_t ub = b < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(b)) : static_cast<uint64_t>(b);
  if (shift < 0) shift = 0;
  if (shift > 63) shift = 63;
  const uint64_t p = (ua * ub) >> shift;
  const bool negative = (a < 0) != (b < 0);
  if (p > static_cast<uint64_t>(kMax)) return negative ? -kMax : kMax;
  return negative ? -static_cast<LONG>(p) : static_cast<LONG>(p);
}

// Divides in single precision and scales afterwards: 3 / 2 with shift 12 gives 1.5 * 4096 = 6144.
// Large operands therefore carry only float accuracy.
LONG psc_fixeddiv(LONG a, LONG b, LONG shift) {
  if (shift < 0) shift = 0;
  if (shift > 30) shift = 30;
  // A zero divisor saturates like an infinite quotient; 0 / 0 counts as
  // negative.
  if (b == 0) return a > 0 ? kMax : -kMax;
  const float q = static_cast<float>(a) / static_cast<float>(b);
  // The largest quotient that still fits once scaled; for shift 12 that is 524287.
  const float limit = static_cast<float>(kMax >> shift);
  if (q >= limit) return kMax;
  if (q <= -limit) return -kMax;
  const double scaled = static_cast<double>(q) * static_cast<double>(1u << shift);
  // Rounds halves away from zero on both sides, so 2.5 becomes 3 and -2.5 becomes -3.
  const double rounded = scaled < 0 ? -static_cast<double>(static_cast<int64_t>(-scaled + 0.5))
                                    : static_cast<double>(static_cast<int64_t>(scaled + 0.5));
  return Clamp64(static_cast<int64_t>(rounded));
}

// ---- Bezier flattening ------------------------------------------------------------

namespace {

// Approximates a vector's length without a square root, as the longer side plus half the shorter:
// (300, 400) gives 550 where the exact length is 500.
LONG Estimate(LONG dx, LONG dy) {
  const LONG ax = Abs32(dx), ay = Abs32(dy);
  return Clamp64(static_cast<int64_t>(ax) + ay - (std::min(ax, ay) >> 1));
}

// Flatness of P0..P3 in 20.12 units.
LONG maxheight(LONG x0, LONG y0, LONG x1, LONG y1, LONG x2, LONG y2, LONG x3, LONG y3) {
  const int64_t c1x = static_cast<int64_t>(x1) - x0, c1y = static_cast<int64_t>(y1) - y0;
  const int64_t c2x = static_cast<int64_t>(x2) - x0, c2y = static_cast<int64_t>(y2) - y0;
  const int64_t dx = static_cast<int64_t>(x3) - x0, dy = static_cast<int64_t>(y3) - y0;
  auto a = [](int64_t v) { return v < 0 ? -v : v; };
  // All points lie within 1/16 pixel of P0 (256 of 4096 units), so the curve counts as flat.
  if (a(dx) + a(dy) + a(c1x) + a(c1y) + a(c2x) + a(c2y) < 256) return 0;
  const LONG L = Estimate(Clamp64(dx), Clamp64(dy));
  // A chord this short gives no usable direction, as when a curve returns to its start. The
  // farther control point's distance from P0 serves instead, which keeps loops being split.
  if (L < 256) return std::max(Estimate(Clamp64(c1x), Clamp64(c1y)), Estimate(Clamp64(c2x), Clamp64(c2y)));
  LONG e1, e2, r;
  // Dividing by the longer component keeps the ratio r within plus or minus 1, which is 256 at
  // shift 8.
  if (a(dx) >= a(dy)) {
    r = psc_fixeddiv(Clamp64(dy), Clamp64(dx), 8);
    e1 = Clamp64(c1y - psc_fixedmul(Clamp64(c1x), r, 8));
    e2 = Clamp64(c2y - psc_fixedmul(Clamp64(c2x), r, 8));
  } else {
    r = psc_fixeddiv(Clamp64(dx), Clamp64(dy), 8);
    e1 = Clamp64(c1x - psc_fixedmul(Clamp64(c1y), r, 8));
    e2 = Clamp64(c2x - psc_fixedmul(Clamp64(c2y), r, 8));
  }
  const LONG ar = Abs32(r);
  // Turns the distance measured along an axis into one roughly perpendicular to the chord. A level
  // chord keeps the factor 256; at 45 degrees it is 256 - 64 - 4 = 188, or 0.73 against the exact
  // 0.71.
  return psc_fixedmul(std::max(Abs32(e1), Abs32(e2)), Clamp64(256 - static_cast<int64_t>(ar >> 2) - (ar >> 6)), 8);
}

void DSubdivide(PATHINFO* pi, LONG x0, LONG y0, LONG x1, LONG y1, LONG x2, LONG y2, LONG x3, LONG y3, BOOL clip) {
  // Once the list is full, further segments would only be dropped.
  if (pi->dwFlags & PATHINFO_VLIST_OVERFLOW) return;
  // Less than 1/16 pixel from the chord: the piece becomes one straight edge.
  if (maxheight(x0, y0, x1, y1, x2, y2, x3, y3) < 256) {
    AddVertex(pi, x0, y0, x3, y3, clip);
    return;
  }
  // Split at the middle (de Casteljau on halved values, so no sum overflows).
  auto split = [](LONG v0, LONG v1, LONG v2, LONG v3, LONG out[5]) {
    const LONG h0 = v0 >> 1, h1 = v1 >> 1, h2 = v2 >> 1, h3 = v3 >> 1;
    const LONG a = h0 + h1;
    const LONG t = (h1 + h2) >> 1;
    const LONG left2 = (a >> 1) + t;
    const LONG middle = ((h0 + h3) >> 2) + ((3 * t) >> 1);
    const LONG right2 = h2 + h3;
    const LONG right1 = (right2 >> 1) + t;
    // Order: inner controls of the first half, shared midpoint, inner controls of the second half.
    // Values 0, 800, 1600, 2400 give 400, 800, 1200, 1600, 2000.
    out[0] = a;
    out[1] = left2;
    out[2] = middle;
    out[3] = right1;
    out[4] = right2;
  };
  LONG sx[5], sy[5];
  split(x0, x1, x2, x3, sx);
  split(y0, y1, y2, y3, sy);
  // A split that no longer moves the control points cannot flatten further.
  if ((sx[0] == x1 && sx[1] == x2 && sx[2] == x3 && sy[0] == y1 && sy[1] == y2 && sy[2] == y3) ||
      (sx[2] == x0 && sx[3] == x1 && sx[4] == x2 && sy[2] == y0 && sy[3] == y1 && sy[4] == y2)) {
    AddVertex(pi, x0, y0, x3, y3, clip);
    return;
  }
  // Both halves use the same midpoint, so their edges join without a gap, and running the first
  // half first adds the edges in curve order.
  DSubdivide(pi, x0, y0, sx[0], sy[0], sx[1], sy[1], sx[2], sy[2], clip);
  DSubdivide(pi, sx[2], sy[2], sx[3], sy[3], sx[4], sy[4], x3, y3, clip);
}

}  // namespace

void DSpline(PATHINFO* pi, LONG x0, LONG y0, LONG x1, LONG y1, LONG x2, LONG y2, LONG x3, LONG y3, BOOL clip) {
  if (!pi) return;
  DSubdivide(pi, x0, y0, x1, y1, x2, y2, x3, y3, clip);
}

// ---- Sweep ---------------------------------------------------------------------------

namespace {

// Active-edge order: top x, then slope, then fill winding.
bool xcmp(const VERTEX& a, const VERTEX& b) {
  if (a.xTop != b.xTop) return a.xTop < b.xTop;
  // From a common top point the edge with the smaller slope lies to the left just below, so this
  // order holds inside the band.
  if (a.lSlope != b.lSlope) return a.lSlope < b.lSlope;
  return a.lFillWinding < b.lFillWinding;
}

// Measures up from the edge's bottom end instead of stepping from the last band, so rounding does
// not build up. With xBottom 40960, slope 2048 and b 4096 above the bottom, x is 38912.
LONG xintersect(const VERTEX& e, LONG b) {
  const int64_t x = static_cast<int64_t>(e.xBottom) -
                    psc_fixedmul(e.lSlope, Clamp64(static_cast<int64_t>(e.yBottom) - b), 12);
  // Down to a multiple of 1/8 pixel.
  return Clamp64(x) & ~static_cast<LONG>(511);
}

// Gives the y where left neighbour l crosses r, or kMax when no crossing has to end the band. Both
// edges start at the band's top, so the drop is the x gap over the slope difference: a gap of 8192
// closing at 8192 gives 4096, one pixel.
LONG yintersect(const VERTEX& l, const VERTEX& r) {
  if (l.xTop == r.xTop) return kMax;
  if (l.xBottom == r.xBottom && l.yBottom == r.yBottom) return kMax;
  if (l.lSlope <= r.lSlope) return kMax;
  if (std::max(l.xTop, l.xBottom) <= std::min(r.xTop, r.xBottom)) return kMax;
  const LONG dy = psc_fixeddiv(Clamp64(static_cast<int64_t>(r.xTop) - l.xTop),
                               Clamp64(static_cast<int64_t>(l.lSlope) - r.lSlope), 12);
  if (static_cast<int64_t>(dy) >= static_cast<int64_t>(kMax) - l.yTop) return kMax;
  // A drop that rounds to 0 still moves one unit down, so the sweep advances.
  const LONG y = dy == 0 ? l.yTop + 1 : l.yTop + dy;
  if (y >= std::min(l.yBottom, r.yBottom)) return kMax;
  return (y > l.yTop && y > r.yTop) ? y : kMax;
}

// Makes room for one more trapezoid at index count: merges first, then
// grows. FALSE when neither frees an entry.
BOOL TrapRoom(PATHINFO* pi, DWORD* count) {
  // Call it only while no span is open: merging moves entries, and a half-written one at *count
  // would be lost. It may lower *count and replace pTraps, so take references afterwards.
  if (*count < pi->cTrapCapacity) return TRUE;
  *count = psc_collapsetraps(pi->pTraps, *count);
  if (*count < pi->cTrapCapacity) return TRUE;
  if (pi->cTrapCapacity > 0x7FFFFFFFu / sizeof(TRAP) - TRAP_GROW_STEP) return FALSE;
  auto* grown = static_cast<TRAP*>(DrvAlloc(sizeof(TRAP) * (pi->cTrapCapacity + TRAP_GROW_STEP)));
  if (!grown) return FALSE;
  std::memcpy(grown, pi->pTraps, sizeof(TRAP) * *count);
  DrvFree(pi->pTraps);
  pi->pTraps = grown;
  pi->cTrapCapacity += TRAP_GROW_STEP;
  return TRUE;
}

}  // namespace

// Needs the edges sorted by yTop. Each turn handles the run from start to end, the active edges
// sharing one top, down to the nearest y where anything changes.
LONG Decompose(PATHINFO* pi, LONG edgeCount, LONG fillMask, LONG clipMask) {
  if (!pi || !pi->pVerts || edgeCount <= 0 || !pi->pTraps) return 0;
  VERTEX* e = pi->pVerts;
  const DWORD n = static_cast<DWORD>(edgeCount);
  DWORD start = 0;
  DWORD count = 0;
  while (start < n) {
    const LONG top = e[start].yTop;
    DWORD end = start;
    while (end < n && e[end].yTop == top) ++end;
    // Repeated for each band, because edges that met at the last band's bottom may have changed
    // places.
    std::stable_sort(e + start, e + end, xcmp);
    // Band bottom: the next edge's top, every active bottom, every crossing.
    LONG b = end < n ? e[end].yTop : kMax;
    for (DWORD i = start; i < end; ++i) b = std::min(b, e[i].yBottom);
    // In x order the first crossing is always between neighbours.
    for (DWORD i = start; i + 1 < end; ++i) b = std::min(b, yintersect(e[i], e[i + 1]));
    pi->yBand = b;
    // The band's trapezoids.
    LONG F = 0, C = 0;
    bool open = false;
    for (DWORD i = start; i < end; ++i) {
      VERTEX& v = e[i];
      const LONG xb = xintersect(v, b);
      F += v.lFillWinding;
      C += v.lClipWinding;
      // With mask -1 a nonzero winding counts as inside, with mask 1 only an odd one: a winding of
      // 2 is inside for the first and outside for the second.
      const bool inside = (fillMask & F) != 0 && (clipMask & C) != 0;
      if (inside && !open) {
        if (!TrapRoom(pi, &count)) return -1;
        // The entry stays provisional until its right side is known; count moves on only when the
        // span closes with some width.
        TRAP& t = pi->pTraps[count];
        t.xLeftTop = v.xTop;
        t.xLeftBottom = xb;
        t.lLeftSlope = v.lSlope;
        t.yBottom = b;
        t.yTop = v.yTop;
        open = true;
      } else if (!inside && open) {
        TRAP& t = pi->pTraps[count];
        t.xRightTop = v.xTop;
        t.xRightBottom = xb;
        t.lRightSlope = v.lSlope;
        // A span closed where it opened (coinciding edges) has no area.
        if (t.xRightTop != t.xLeftTop || t.xRightBottom != t.xLeftBottom) ++count;
        open = false;
      }
      // The next band starts from the same rounded x that this trapezoid ends on, which lets
      // psc_collapsetraps find the two equal.
      v.xTop = xb;
      v.yTop = b;
      if (v.yTop >= v.yBottom) v.lFillWinding = VERTEX_FINISHED;
    }
    // Drop the finished edges, keeping the others in order at the run's end.
    DWORD keep = end;
    // Copies backwards so survivors end up directly before e[end], next to the edges that may join
    // them in the next band. keep never falls below i, so nothing unread is overwritten.
    for (DWORD i = end; i-- > start;) {
      if (e[i].lFillWinding != VERTEX_FINISHED) e[--keep] = e[i];
    }
    start = keep;
  }
  return static_cast<LONG>(count);
}

DWORD psc_collapsetraps(TRAP* traps, DWORD count) {
  if (!traps || count == 0) return 0;
  DWORD merges = 0;
  for (DWORD i = 0; i < count; ++i) {
    TRAP& p = traps[i];
    if (p.yTop == -1 && p.yBottom == -1) continue;
    DWORD j = i + 1;
    while (j < count && (traps[j].yTop == -1 || traps[j].yTop < p.yBottom)) ++j;
    if (j == count) break;
    for (; j < count; ++j) {
      TRAP& q = traps[j];
      if (q.yTop == -1 && q.yBottom == -1) continue;
      if (q.yTop > p.yBottom) break;
      // Joins only when both slopes and both x values at the seam agree, so the outline is
      // unchanged. p then reaches further down and the loop goes on: pieces 0-10, 10-20 and 20-30
      // become one.
      if (q.yTop == p.yBottom && q.lLeftSlope == p.lLeftSlope && q.lRightSlope == p.lRightSlope &&
          q.xLeftTop == p.xLeftBottom && q.xRightTop == p.xRightBottom) {
        p.xLeftBottom = q.xLeftBottom;
        p.xRightBottom = q.xRightBottom;
        p.yBottom = q.yBottom;
        q.yTop = q.yBottom = -1;
        ++merges;
      }
    }
  }
  if (merges == 0) return count;
  DWORD out = 0;
  for (DWORD i = 0; i < count; ++i)
    if (!(traps[i].yTop == -1 && traps[i].yBottom == -1)) traps[out++] = traps[i];
  return out;
}

BOOL PATHINFO_BuildTraps(PATHINFO* pi, DWORD fillRule) {
  if (!pi) return FALSE;
  if (pi->pTraps) {
    DrvFree(pi->pTraps);
    pi->pTraps = nullptr;
  }
  pi->cTraps = 0;
  if (!pi->pVerts || pi->cVerts == 0 || pi->cVerts > 0x7FFFFFFF) return FALSE;
  // Decompose depends on this order. Being stable, the sort leaves edges with equal tops in the
  // order they were added.
  std::stable_sort(pi->pVerts, pi->pVerts + pi->cVerts,
                   [](const VERTEX& a, const VERTEX& b) { return a.yTop < b.yTop; });
  pi->cTrapCapacity = TRAP_INITIAL_CAPACITY;
  pi->pTraps = static_cast<TRAP*>(DrvAlloc(sizeof(TRAP) * pi->cTrapCapacity));
  if (!pi->pTraps) return FALSE;
  pi->yBand = pi->pVerts[0].yTop;
  // The clip mask is always 1, so the clip is even-odd whatever the fill rule.
  const LONG n = Decompose(pi, static_cast<LONG>(pi->cVerts), fillRule == ADSPATH_WINDING ? -1 : 1, 1);
  if (n < 0) {
    // Out of memory in the middle of the sweep: no partial fill.
    DrvFree(pi->pTraps);
    pi->pTraps = nullptr;
    pi->cTrapCapacity = TRAP_INITIAL_CAPACITY;
    return FALSE;
  }
  pi->cTraps = psc_collapsetraps(pi->pTraps, static_cast<DWORD>(n));
  // When nothing is left to fill the buffer stays in pTraps, and the next call frees it.
  return pi->cTraps > 0;
}
