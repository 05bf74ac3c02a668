// Trapezoid decomposition of the path engine: a scan-band sweep over one
// combined edge list (clip or page edges, then fill edges) that yields the
// horizontal-band trapezoids inside both the fill and the clip, and the
// flattening of Bezier curves into edges. 20.12 fixed point throughout.
#pragma once
#include <cstddef>

#include "plat/base.h"

struct PATHINFO;

struct TRAP {
  LONG xLeftTop;
  LONG xRightTop;
  LONG xLeftBottom;
  LONG xRightBottom;
  LONG lLeftSlope;
  LONG lRightSlope;
  LONG yBottom;  // -1: merged away
  LONG yTop;     // -1: merged away
};
static_assert(sizeof(TRAP) == 32 && offsetof(TRAP, yBottom) == 24 && offsetof(TRAP, yTop) == 28);

constexpr DWORD TRAP_INITIAL_CAPACITY = 3000;
constexpr DWORD TRAP_GROW_STEP = 1000;

// Saturating fixed-point product and quotient (results within
// +-2147483647).
LONG psc_fixedmul(LONG a, LONG b, LONG shift);
LONG psc_fixeddiv(LONG a, LONG b, LONG shift);

// Flattens the cubic Bezier P0..P3 into edges (AddVertex).
void DSpline(PATHINFO* pi, LONG x0, LONG y0, LONG x1, LONG y1, LONG x2, LONG y2, LONG x3, LONG y3, BOOL clip);

// Decomposes the context's combined list (pVerts, cVerts) into a fresh
// trapezoid buffer; TRUE when at least one trapezoid resulted. FALSE also
// when the buffer could not grow (no partial result is kept).
BOOL PATHINFO_BuildTraps(PATHINFO* pi, DWORD fillRule);
// The sweep itself: the number of trapezoids written, or -1 when the
// trapezoid buffer could not grow.
LONG Decompose(PATHINFO* pi, LONG edgeCount, LONG fillMask, LONG clipMask);
// Merges vertically adjacent trapezoids with the same sides and removes the
// merged-away entries; the new count.
DWORD psc_collapsetraps(TRAP* traps, DWORD count);
