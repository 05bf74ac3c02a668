// Coordinate routines of the current N-up cell, poster tiles and the cell
// outline.
#include <cstdint>
#include <utility>

#include "render/common/layout.h"

namespace {

// Sign of a position by rotation index.
const SHORT addsub_x[4] = {1, -1, -1, 1};
const SHORT addsub_y[4] = {1, 1, -1, -1};

// No band loop can ask for more tiles than this in one direction.
constexpr LONG kMaxPosterTiles = 64;

// Saturates instead of wrapping, so a coordinate beyond the 32-bit range sticks at the limit and
// keeps its sign.
LONG Clamp(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(v);
}

// Plain negation of INT32_MIN overflows, so that one value maps to INT32_MAX.
LONG Negate(LONG v) { return v == INT32_MIN ? INT32_MAX : -v; }

// The layout when N-up is on and the driver scales into the cells.
const LAYOUT* Scaling(PDLSTATE* rec) {
  const LAYOUT* l = LAYOUT_Of(rec);
  // A null result tells the callers to hand their input back unchanged. Rejecting a divisor of
  // zero or less here is what lets them divide by lDivisor without a check of their own.
  if (!l || l->nSubPages < 0 || l->lDivisor <= 0) return nullptr;
  const ENVDEVMODE* dm = PDL_Devmode(rec);
  if (!dm || !(dm->priv.dwFeatures & ENVF_DRIVER_SCALES_NUP)) return nullptr;
  return l;
}

// Does not look at ENVF_DRIVER_SCALES_NUP, so directions are turned even when sizes and positions
// are left unscaled.
bool RotatedCells(PDLSTATE* rec) {
  const LAYOUT* l = LAYOUT_Of(rec);
  return l && l->nSubPages >= 0 && l->bRotated == 1;
}

// The product is formed in 64 bits and the quotient truncates toward zero: 101 at 707/1000 gives
// 71.
LONG Scale(LONG v, LONG scale, LONG div) { return Clamp(static_cast<int64_t>(v) * scale / div); }

// Keeps the sign tables from being read out of bounds; an unknown rotation counts as 0.
LONG RotationIndex(LONG rotation) { return (rotation < 0 || rotation > 3) ? 0 : rotation; }

// One direction of the poster: the printable span A of the cell, zoomed to B
// and cut into tiles of A.
void PosterAxis(LONG cell, LONG org, LONG cellOrg, LONG scale, LONG div, LONG zoom, LONG hundred,
                LONG* tiles, LONG* firstOffset, LONG* step, LONG* margin) {
  // The margin on the near side is taken off both sides. With cell 5000, org 100 and cellOrg 0, a
  // is 4800; at scale 1000/1000 and zoom 250/100, b is 12000, which needs 3 tiles. These cover
  // 14400, so the margin is 1200, the step 1920 and the first offset 1440.
  const int64_t a = static_cast<int64_t>(cell) - 2 * (static_cast<int64_t>(org) - cellOrg);
  *tiles = 1;
  *firstOffset = *step = *margin = 0;
  // The outputs already hold one tile without offsets, which is the result for unusable input.
  if (a <= 0 || scale <= 0 || div <= 0 || zoom <= 0 || hundred <= 0) return;
  const uint64_t ua = static_cast<uint64_t>(a);
  const uint64_t b = ua * static_cast<uint64_t>(div) * static_cast<uint64_t>(zoom) /
                     static_cast<uint64_t>(scale) / static_cast<uint64_t>(hundred);
  uint64_t n = (b + ua - 1) / ua;
  if (n == 0) n = 1;
  if (n > static_cast<uint64_t>(kMaxPosterTiles)) n = kMaxPosterTiles;
  *tiles = static_cast<LONG>(n);
  *step = Clamp(static_cast<int64_t>(ua * hundred / zoom));
  const uint64_t covered = ua * n;
  // With the tile count capped, the tiles may cover less than b; the test keeps the unsigned
  // difference from wrapping.
  const uint64_t m = covered > b ? (covered - b) >> 1 : 0;
  *margin = Clamp(static_cast<int64_t>(m));
  *firstOffset = Clamp((a - static_cast<int64_t>(m)) * hundred / zoom);
}

}  // namespace

LONG ScaleNupWd(PDLSTATE* rec, LONG w) {
  const LAYOUT* l = Scaling(rec);
  return l ? Scale(w, l->subPage.xScale, l->lDivisor) : w;
}

LONG ScaleNupHt(PDLSTATE* rec, LONG h) {
  const LAYOUT* l = Scaling(rec);
  return l ? Scale(h, l->subPage.yScale, l->lDivisor) : h;
}

LONG ScaleNupPosX(PDLSTATE* rec, LONG x, LONG rotation) {
  const LAYOUT* l = Scaling(rec);
  if (!l) return x;
  // The sign applies to the scaled distance before the translation is added. For x 200 at
  // 500/1000, rotation 1 and xTranslate 3000, the result is 2900.
  const int64_t v = static_cast<int64_t>(Scale(x, l->subPage.xScale, l->lDivisor)) *
                    addsub_x[RotationIndex(rotation)];
  return Clamp(v + l->xTranslate);
}

LONG ScaleNupPosY(PDLSTATE* rec, LONG y, LONG rotation) {
  const LAYOUT* l = Scaling(rec);
  if (!l) return y;
  const int64_t v = static_cast<int64_t>(Scale(y, l->subPage.yScale, l->lDivisor)) *
                    addsub_y[RotationIndex(rotation)];
  return Clamp(v + l->yTranslate);
}

LONG CalScaledWd(PDLSTATE* rec, LONG start, LONG w) {
  const LAYOUT* l = Scaling(rec);
  if (!l) return w;
  const int64_t s = l->subPage.xScale, d = l->lDivisor;
  // Scales both ends and subtracts, so neighbouring spans meet without gaps or overlaps from
  // rounding. At 500/1000, width 1 gives 1 from start 1 and 0 from start 2, while ScaleNupWd would
  // give 0 for both.
  return Clamp((static_cast<int64_t>(start) + w) * s / d - static_cast<int64_t>(start) * s / d);
}

LONG CalScaledHt(PDLSTATE* rec, LONG start, LONG h) {
  const LAYOUT* l = Scaling(rec);
  if (!l) return h;
  const int64_t s = l->subPage.yScale, d = l->lDivisor;
  return Clamp((static_cast<int64_t>(start) + h) * s / d - static_cast<int64_t>(start) * s / d);
}

// Vectors along an axis make a quarter turn: (0, 1) becomes (-1, 0) and (1, 0) becomes (0, 1).
// Slanted ones keep both magnitudes in place and change one sign, so (3, 4) becomes (-3, 4).
// Orientation 1 ignores the incoming vector.
void SetNupTextDirection(PDLSTATE* rec, LONG orientation, POINTL* dir) {
  if (!dir || !RotatedCells(rec)) return;
  if (orientation == 1) {
    *dir = {0, 1};
    return;
  }
  const LONG x = dir->x, y = dir->y;
  if (x == 0) {
    *dir = {Negate(y), 0};
  } else if (y == 0) {
    *dir = {0, x};
  } else if ((x < 0) != (y < 0)) {
    dir->y = Negate(y);
  } else {
    dir->x = Negate(x);
  }
}

void SetNupPrintDirection(PDLSTATE* rec, LONG angle, BOOL hpgl) {
  if (!RotatedCells(rec)) return;
  if (hpgl)
    WriteRotateCoordSystem(rec, angle);
  else
    WritePrintDirection(rec, angle);
}

void ISectRect(RECTL* out, const RECTL* a, const RECTL* b) {
  // Built in a local first, so out may be the same rectangle as a or b. Rectangles that merely
  // touch still count as meeting and give a zero-width or zero-height result; disjoint ones give
  // all zeros.
  const RECTL r = {a->left > b->left ? a->left : b->left, a->top > b->top ? a->top : b->top,
                   a->right < b->right ? a->right : b->right, a->bottom < b->bottom ? a->bottom : b->bottom};
  if (r.left <= r.right && r.top <= r.bottom)
    *out = r;
  else
    *out = {0, 0, 0, 0};
}

BOOL AdjustClippingForNUP(PDLSTATE* rec, RECTL* out, const RECTL* in) {
  const LAYOUT* l = LAYOUT_Of(rec);
  const ENVDEVMODE* dm = PDL_Devmode(rec);
  if (!l || !dm || !out || l->nSubPages < 0) return FALSE;
  const LONG div = l->lDivisor, sx = l->subPage.xScale, sy = l->subPage.yScale;
  // One axis at or above the divisor is enough to go on.
  if (sx < div && sy < div) return FALSE;  // the page shrinks into the cell
  if (sx <= 0 || sy <= 0 || div <= 0) return FALSE;
  LONG w = l->subPage.cxPrint, h = l->subPage.cyPrint;
  LONG ox = l->xClipOff, oy = l->yClipOff;
  // The cell's extents follow the layout's orientation, while the limit is wanted in the
  // devmode's, so the axes are exchanged when the two differ.
  if (l->pageInfo.lOrientation != dm->dm.dmOrientation) {
    std::swap(w, h);
    std::swap(ox, oy);
  }
  // Divides the scale back out, since cxPrint and cyPrint are already scaled: 4800 at 2000/1000
  // gives a limit of 2400.
  const RECTL limit = {0, 0, Scale(w, div, sx), Scale(h, div, sy)};
  RECTL r = limit;
  if (in) {
    // Moved into the limit's frame, which starts at zero, and moved back after the intersection.
    const RECTL shifted = {Clamp(static_cast<int64_t>(in->left) - ox), Clamp(static_cast<int64_t>(in->top) - oy),
                           Clamp(static_cast<int64_t>(in->right) - ox),
                           Clamp(static_cast<int64_t>(in->bottom) - oy)};
    ISectRect(&r, &shifted, &limit);
  }
  *out = {Clamp(static_cast<int64_t>(r.left) + ox), Clamp(static_cast<int64_t>(r.top) + oy),
          Clamp(static_cast<int64_t>(r.right) + ox), Clamp(static_cast<int64_t>(r.bottom) + oy)};
  return TRUE;
}

void InitPosterSettings(POSTERINFO* poster) { *poster = POSTERINFO{}; }

void CalcPosterSettings(PDLSTATE* rec, LAYOUT* l, POSTERINFO* p, LONG zoom, LONG hundred) {
  if (!l || !p) return;
  // True on a later tile of a poster in progress. Its counts, steps and margins must stay as the
  // first tile set them, so nothing is recalculated.
  const bool loop = l->nSubPages >= 0 && p->nAcross && p->nDown && (p->nColumn || p->nRow);
  SUBPAGE& s = l->subPage;
  if (!loop) {
    InitPosterSettings(p);
    // Must run before the margins are added below, because the span is derived from the printable
    // origin.
    PosterAxis(l->cxCell, s.xPrintOrg, l->xCellOrg, s.xScale, l->lDivisor, zoom, hundred, &p->nAcross,
               &p->xFirstOffset, &p->xStep, &p->xMargin);
    p->xSavedOrg = s.xPrintOrg;
    PosterAxis(l->cyCell, s.yPrintOrg, l->yCellOrg, s.yScale, l->lDivisor, zoom, hundred, &p->nDown,
               &p->yFirstOffset, &p->yStep, &p->yMargin);
    p->ySavedOrg = s.yPrintOrg;
  }
  // Added on every call, later tiles included, so the origin must be without the margin on entry
  // or it shifts twice.
  s.xPrintOrg = Clamp(static_cast<int64_t>(s.xPrintOrg) + p->xMargin);
  s.yPrintOrg = Clamp(static_cast<int64_t>(s.yPrintOrg) + p->yMargin);
}

void DrawOutline(PDLSTATE* rec) {
  const LAYOUT* l = LAYOUT_Of(rec);
  if (!l) return;
  const SUBPAGE& s = l->subPage;
  // Page margin inside the cell. Subtracting the cell origin makes the drawing relative to the
  // cell, and the reduction offset then places it.
  const int64_t dx = static_cast<int64_t>(s.xPageOrg) - l->xCellOrg;
  const int64_t dy = static_cast<int64_t>(s.yPageOrg) - l->yCellOrg;
  const int64_t w = l->cxCell - 2 * dx, h = l->cyCell - 2 * dy;
  // A quarter of the growth from 98 to 100 percent: a width of 4900 gives 25, so the frame stands
  // 25 outside the page on each side.
  const int64_t sx = (w * 1000 / 980 - w) / 4, sy = (h * 1000 / 980 - h) / 4;
  const int64_t x0 = l->xReduceOff + dx - sx, y0 = l->yReduceOff + dy - sy;
  const int64_t x1 = x0 + w + 2 * sx, y1 = y0 + h + 2 * sy;
  HPGLPlotAbs(rec, Clamp(x0), Clamp(y0), TRUE);
  PDL_WriteF(rec, nullptr, "ER%ld,%ld", static_cast<long>(Clamp(x1 - x0)), static_cast<long>(Clamp(y1 - y0)));
  // Two filled strips, shifted by sx along both axes, form a shadow at the far x and far y edges.
  // Both use sx as thickness, so they are equally wide whatever the page's proportions.
  HPGLPlotAbs(rec, Clamp(x1), Clamp(y0 + sx), TRUE);
  PDL_WriteF(rec, nullptr, "RR%ld,%ld", static_cast<long>(Clamp(sx)), static_cast<long>(Clamp(y1 - y0)));
  HPGLPlotAbs(rec, Clamp(x0 + sx), Clamp(y1), TRUE);
  PDL_WriteF(rec, nullptr, "RR%ld,%ld", static_cast<long>(Clamp(x1 - x0)), static_cast<long>(Clamp(sx)));
}

void OutlineSubPage(PDLSTATE* rec, BYTE* pageFlags) {
  const LAYOUT* l = LAYOUT_Of(rec);
  const ENVDEVMODE* dm = PDL_Devmode(rec);
  if (!l || !dm || !pageFlags) return;
  const BYTE f = *pageFlags;
  // A page without content is outlined only when aSel[SEL_RESERVED5] is 0. The drawn bit, set
  // before any output, stops a second outline in the same cell.
  if (!l->aSel[SEL_BORDER] || !(dm->priv.bNup & 0x80) || !(f & DOCSTATE_PAGE_STARTED) ||
      !((f & DOCSTATE_CONTENT) || l->aSel[SEL_RESERVED5] == 0) || (f & DOCSTATE_OUTLINE_DRAWN))
    return;
  *pageFlags = static_cast<BYTE>(f | DOCSTATE_OUTLINE_DRAWN);
  SetPDLTransparency(rec, 1, 1);
  PDL_SwitchToHPGL(rec);
  EndPolyLineMode(rec);
  SetLogicalOperator(rec, 1, 13, 1);
  SetHPGLPenColor(rec, 0, 0, 1);
  SetHPGLFillType(rec, 1, 1);
  SetHPGLPenWidth(rec, 2);
  SetHPGLPenStyle(rec, 0);
  *rec->pStateBits |= PDLSB_INPUTWINDOW;
  // The frame reaches beyond the page rectangle, so a clip left by the page's drawing could cut it
  // off.
  ClearHPGLClipping(rec);
  DrawOutline(rec);
  PDL_SwitchToPCL(rec);
}
