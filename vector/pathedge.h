// Edge lists of the trapezoid path engine: one VERTEX per non-horizontal
// edge in 20.12 fixed point (device pixels * 4096), tagged with its winding
// for the fill or for the clip, and the point readers of the three point
// formats of a path record.
#pragma once
#include <cstddef>

#include "plat/base.h"
#include "vector/pathrec.h"

struct PATHINFO;

struct VERTEX {
  LONG xTop;     // x at the end with the smaller y
  LONG xBottom;
  LONG yTop;
  LONG yBottom;  // never less than yTop
  LONG lFillWinding;  // +1 drawn downwards, -1 upwards, 0 for a clip edge; -2 once swept
  LONG lClipWinding;  // the same for a clip edge, 0 for a fill edge
  LONG lSlope;        // dx/dy * 4096 (20.12), 0 for a vertical edge
};
static_assert(sizeof(VERTEX) == 28 && offsetof(VERTEX, lSlope) == 24);
constexpr LONG VERTEX_FINISHED = -2;

// Growth of an edge list: steps of 1000 entries, refused from 5000 edges on.
constexpr DWORD VLIST_GROW_STEP = 1000;
constexpr DWORD VLIST_MAX_EDGES = 5000;

// Pixel values are kept within +-(2^18 - 1) before they become 20.12 values,
// so that every coordinate and every difference of two fits in 32 bits.
constexpr LONG FX_PIXEL_LIMIT = (1 << 18) - 1;
LONG FX_FromPixel(LONG pixels);

struct FXPOINT {
  LONG x;
  LONG y;
};
// Point readers: they convert one point at src and give the bytes consumed.
typedef LONG (*PFN_GETPOINT)(const BYTE* src, FXPOINT* out);
LONG GETPOINT_FXtoFX(const BYTE* src, FXPOINT* out);
LONG GETPOINT_32toFX(const BYTE* src, FXPOINT* out);
LONG GETPOINT_16toFX(const BYTE* src, FXPOINT* out);
LONG GETPOINT_FXto32(const BYTE* src, FXPOINT* out);
LONG GETPOINT_32to32(const BYTE* src, FXPOINT* out);
LONG GETPOINT_16to32(const BYTE* src, FXPOINT* out);

// 0 when the list grew by `step` entries, 1 when it already holds 5000
// edges or more, -1 without memory.
LONG GrowVerticsPath(PATHINFO* pi, DWORD step);
// Adds the edge (x1, y1)-(x2, y2); 0, or the growth result when it was
// dropped. A dropped edge marks the list as overflowed.
LONG AddVertex(PATHINFO* pi, LONG x1, LONG y1, LONG x2, LONG y2, BOOL clip);
// A horizontal segment x1 < x2 at y as two one-unit vertical edges.
LONG AddVertexY(PATHINFO* pi, LONG x1, LONG y1, LONG x2, LONG y2, BOOL clip);
LONG AddLineTo(PATHINFO* pi, LONG x1, LONG y1, LONG x2, LONG y2, BOOL clip);
// Reads the path record of size bytes into a new working list of the
// context (every figure closed). FALSE for a null context or path, a record
// whose batches do not match its size, or an unknown point format.
BOOL PATHINFO_BuildVList(PATHINFO* pi, const ADSPATH* path, DWORD size, BOOL clip);
