// Page layout: paper formats, page selection, N-up grids and cell placement.
#include "render/common/layout.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "config/devinfo.h"

// Turns the devmode's paper, N-up, booklet, poster, zoom and margin settings into a table of cell
// origins and the scale that places the current page in its cell. InitPaperSelInfo picks the
// imposition and paper, InitSubPagesEx loads the sheet and builds the grid, and RecalcSubPage then
// runs for each page to choose the cell from the sheet counter. The results live in one LAYOUT
// that the PDLSTATE points into, so LAYOUT_BindState must come before the functions that take a
// PDLSTATE. An nSubPages of -1 means no layout, and the page functions then do nothing.
const NUPCHOICE choices[17] = {
    {0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {2, 2, 0}, {5, 1, 0}, {3, 2, 0}, {0, 0, 0}, {4, 2, 0},
    {3, 3, 0}, {5, 2, 0}, {0, 0, 0}, {4, 3, 0}, {0, 0, 0}, {0, 0, 0}, {5, 3, 0}, {4, 4, 0},
};

namespace {

constexpr LONG kPortrait = 1;
constexpr LONG kLandscape = 2;
constexpr LONG kBaseScale = 1000;
constexpr LONG kBorderReduction = 980;
// Larger zoom values are taken as this one: beyond it the tile and shift
// arithmetic leaves any sensible sheet.
constexpr LONG kMaxZoom = 1000;
// The cell table holds the front cells at 0..n-1 and the back cells at n..2n-1, so only half of it
// is available to one side.
constexpr LONG kMaxSubPages = LAYOUT_MAX_CELLS / 2;

// Saturates instead of wrapping, so products and sums are formed in 64 bits and narrowed here at
// the end.
LONG Clamp(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(v);
}

// A length of 1/720 inch in pixels; no resolution gives 0.
LONG Px(LONG v, LONG dpi) { return dpi > 0 ? Clamp(static_cast<int64_t>(v) * dpi / 720) : 0; }

// The devmode allows negative quality codes here instead of a resolution; Px turns those into 0
// pixels.
LONG XDpi(const ENVDEVMODE* dm) { return dm->dm.dmPrintQuality; }
// A devmode that gives only one resolution is taken as having it in both directions.
LONG YDpi(const ENVDEVMODE* dm) {
  return dm->dm.dmYResolution > 0 ? dm->dm.dmYResolution : dm->dm.dmPrintQuality;
}

bool Duplexed(const ENVDEVMODE* dm) { return dm->dm.dmDuplex == 2 || dm->dm.dmDuplex == 3; }

// 0 means fit to the cell; another value is a percentage that RecalcSubPage sets in place of the
// fitted scale.
LONG ZoomOf(const LAYOUT* l) {
  const LONG z = l->aSel[SEL_ZOOM];
  if (z <= 0) return 0;
  return z > kMaxZoom ? kMaxZoom : z;
}

// Output-bin lookups of the configuration.
LONG BinStacksReverse(ENVDEVMODE* dm) { return GetDstTrayStackOrder(dm, dm->priv.wOutputBin); }
LONG BinStapleDir(ENVDEVMODE* dm) { return GetDstTrayStapleDir(dm, dm->priv.wOutputBin); }

BOOL IsMarginOn(const ENVDEVMODE* dm) {
  return dm->priv.wNupLeft || dm->priv.wNupTop || dm->priv.wNupRight || dm->priv.wNupBottom;
}

// Fills the whole selection array from the devmode, with lengths already in pixels. The three
// order flags are stored inverted: a clear feature bit means row first, top down, left to right.
// InitPaperSelInfo afterwards overrides entries for the imposition it picks.
void InitLayoutInfo(ENVDEVMODE* dm, LONG* sel) {
  const DWORD f = dm->priv.dwFeatures;
  const LONG xdpi = XDpi(dm), ydpi = YDpi(dm);
  std::memset(sel, 0, SEL_COUNT * sizeof(LONG));
  sel[SEL_ROW_FIRST] = (f & ENVF_NUP_DOWN_FIRST) == 0;
  sel[SEL_TOP_DOWN] = (f & 0x20) == 0;
  sel[SEL_LEFT_RIGHT] = (f & 0x10) == 0;
  sel[SEL_PAPER_LOCK] = 1;
  sel[SEL_BORDER] = (dm->priv.bNup & 0x80) != 0;
  sel[SEL_MARGIN_LEFT] = Px(dm->priv.wNupLeft, xdpi);
  sel[SEL_MARGIN_TOP] = Px(dm->priv.wNupTop, ydpi);
  sel[SEL_MARGIN_RIGHT] = Px(dm->priv.wNupRight, xdpi);
  sel[SEL_MARGIN_BOTTOM] = Px(dm->priv.wNupBottom, ydpi);
  sel[SEL_ZOOM] = dm->priv.wZoom;
  sel[SEL_GAP] = Px(dm->priv.wNupGap, xdpi);
  DWORD r = dm->priv.wBooklet;
  const WORD cover = dm->priv.wBackCover;
  if (cover & 0x1000) {
    // A booklet's blank back cover is its outer sheet, put there when the
    // job is replayed; other blank covers need no reordering.
    if ((cover & 0x300) || (r & REORDER_BOOKLET_MASK) == 1)
      r |= REORDER_BACK_COVER;
    else
      r &= ~REORDER_BACK_COVER;
  }
  // Both bits are derived from the output bin, so whatever wBooklet carried in them is discarded
  // first.
  r &= ~(REORDER_STAPLE_MATCHES_STACK | REORDER_REVERSE_STACK);
  if (BinStacksReverse(dm)) r |= REORDER_REVERSE_STACK;
  sel[SEL_REORDER] = static_cast<LONG>(r);
}

// Decides the two stacking bits again for booklet kind 1, replacing what InitLayoutInfo set. A
// staple direction of 0 reverses the stack, one equal to the bin's stack order sets the match bit,
// and any other leaves both clear.
void DoJobReversalWithStapling(ENVDEVMODE* dm, LONG* sel) {
  DWORD r = static_cast<DWORD>(sel[SEL_REORDER]) & ~(REORDER_STAPLE_MATCHES_STACK | REORDER_REVERSE_STACK);
  const LONG staple = BinStapleDir(dm);
  if (staple == 0)
    r |= REORDER_REVERSE_STACK;
  else if (staple == BinStacksReverse(dm))
    r |= REORDER_STAPLE_MATCHES_STACK;
  sel[SEL_REORDER] = static_cast<LONG>(r);
}

// The page's paper changed enough to rebuild the grid.
bool ForcedPageInit(const PAGEINFO& old, const PAGEINFO& now) {
  if (old.lPaperId != now.lPaperId) return true;
  // Custom sizes can share one paper id, so their dimensions have to be compared.
  if (IsCustomPaperID(static_cast<DWORD>(now.lPaperId)))
    return old.lPaperLength != now.lPaperLength || old.lPaperWidth != now.lPaperWidth;
  return old.lOrientation != now.lOrientation;
}

// The printable part is what gets divided into cells; the physical size only tells whether the
// sheet stands upright or lies.
struct SheetSize {
  LONG w, h;    // printable, pixels
  LONG pw, ph;  // physical, pixels
};

SheetSize Measure(const LAYOUT* l, const ENVDEVMODE* dm) {
  return {Px(l->sheet.cxPrintable, XDpi(dm)), Px(l->sheet.cyPrintable, YDpi(dm)),
          Px(l->sheet.cxPaper, XDpi(dm)), Px(l->sheet.cyPaper, YDpi(dm))};
}

// Chooses the sheet's orientation so that the cells come out in the
// shape of the page; leaves rows and columns of the chosen sheet.
SheetSize DetermineBestFit(ENVDEVMODE* dm, LAYOUT* l, const PAGEINFO* pi, LONG* rows, LONG* cols) {
  // This flag must follow l->sheet: it is cleared as soon as the sheet is loaded turned, and
  // InitNUPSubPages reads it to learn the sheet's real orientation.
  l->bKeepOrientation = 1;
  SheetSize s = Measure(l, dm);
  // Rows and columns must not be 0 here; InitSubPagesEx returns early for counts that have no
  // grid.
  LONG cw = s.w / *cols, ch = s.h / *rows;
  // An upright sheet should give upright cells and a lying sheet lying ones. Two rows and one
  // column on 4800 x 6400 give cells of 4800 x 3200, which lie, so the sheet is turned: one row of
  // two columns on 6400 x 4800 gives upright cells of 3200 x 4800.
  if ((s.ph <= s.pw && ch <= cw) || (s.pw <= s.ph && cw <= ch)) return s;
  const LONG turned = pi->lOrientation == kPortrait ? kLandscape : kPortrait;
  GetPaperFormat(dm, &l->sheet, pi->lPaperIndex, pi->lPaperId, turned);
  l->bKeepOrientation = 0;
  std::swap(*rows, *cols);
  s = Measure(l, dm);
  cw = s.w / *cols;
  ch = s.h / *rows;
  // The test is the reverse of the first one because the sheet is now turned while the cells must
  // still have the shape of the unturned page.
  if ((s.pw <= s.ph && ch <= cw) || (s.ph <= s.pw && cw <= ch)) return s;
  GetPaperFormat(dm, &l->sheet, pi->lPaperIndex, pi->lPaperId, turned);
  std::swap(*rows, *cols);
  return Measure(l, dm);
}

// Builds the origins of front and back cells. The grid is cut from the printable area less margins
// and gaps, and each cell is then shrunk by reduction thousandths about its centre. With width
// 4800, two columns, a gap of 100 and no margins a cell is 2350 wide; at 980 it becomes 2303 with
// an offset of 23, so the second column starts at 2350 + 23 + 100 = 2473.
void InitNUPSubPages(ENVDEVMODE* dm, LAYOUT* l, const PAGEINFO* pi, const LONG* sel, LONG rows, LONG cols,
                     LONG reduction) {
  const SheetSize s = DetermineBestFit(dm, l, pi, &rows, &cols);
  int64_t left = sel[SEL_MARGIN_LEFT], top = sel[SEL_MARGIN_TOP];
  int64_t right = sel[SEL_MARGIN_RIGHT], bottom = sel[SEL_MARGIN_BOTTOM], gap = sel[SEL_GAP];
  auto cells = [&](int64_t* cw, int64_t* ch) {
    *cw = (s.w - left - right - (cols - 1) * gap) / cols;
    *ch = (s.h - top - bottom - (rows - 1) * gap) / rows;
  };
  int64_t cw, ch;
  cells(&cw, &ch);
  if (cw <= 0 || ch <= 0 || left < 0 || top < 0 || right < 0 || bottom < 0 || gap < 0) {
    // Margins and gaps that leave no room are dropped rather than giving
    // cells of no or negative size.
    left = top = right = bottom = gap = 0;
    cells(&cw, &ch);
  }
  if (cw <= 0 || ch <= 0) {  // a sheet without size: no grid
    l->nSubPages = -1;
    return;
  }
  const int64_t rw = cw * reduction / 1000, rh = ch * reduction / 1000;
  l->xReduceOff = static_cast<LONG>((cw - rw) / 2);
  l->yReduceOff = static_cast<LONG>((ch - rh) / 2);
  l->cxCell = static_cast<LONG>(rw);
  l->cyCell = static_cast<LONG>(rh);

  LONG orientation = pi->lOrientation;
  if (!l->bKeepOrientation) orientation = orientation == kPortrait ? kLandscape : kPortrait;
  // On a lying sheet long-edge and short-edge binding change places. Simplex comes out as 2 there,
  // which does no harm because GetSubPage selects back cells only for a duplex devmode.
  const LONG duplex = orientation == kLandscape ? (pi->lDuplex == 2 ? 3 : 2) : pi->lDuplex;

  const LONG n = l->nSubPages;
  LONG i = 0;
  auto place = [&](LONG row, LONG col) {
    // Stops at the page count and before the back cell n + i would run past the table.
    if (i >= n || n + i >= LAYOUT_MAX_CELLS) return;
    // Reversed directions only mirror the grid position; the table index i stays the order in
    // which pages are placed.
    const int64_t c = sel[SEL_LEFT_RIGHT] ? col : cols - 1 - col;
    const int64_t r = sel[SEL_TOP_DOWN] ? row : rows - 1 - row;
    const int64_t ox = c * cw + l->xReduceOff + c * gap, oy = r * ch + l->yReduceOff + r * gap;
    l->aCellOrg[i] = {Clamp(ox + left), Clamp(oy + top)};
    // Back sides mirror the margins across the binding edge: left and right
    // for long-edge binding of the sheet as laid out (2), top and bottom for
    // short-edge binding (3); a landscape sheet has its long edge on top.
    if (duplex == 3)
      l->aCellOrg[n + i] = {Clamp(ox + left), Clamp(oy + bottom)};
    else
      l->aCellOrg[n + i] = {Clamp(ox + right), Clamp(oy + top)};
    ++i;
  };
  if (sel[SEL_ROW_FIRST]) {
    for (LONG row = 0; row < rows; ++row)
      for (LONG col = 0; col < cols; ++col) place(row, col);
  } else {
    for (LONG col = 0; col < cols; ++col)
      for (LONG row = 0; row < rows; ++row) place(row, col);
  }
}

// Fits the page of the given format into the current cell.
void RecalcNUPScaling(ENVDEVMODE* dm, LAYOUT* l, const PAPERFORMAT* f, bool usePage, bool keepAspect) {
  // Sets the scale in units of lDivisor and centres both the page and its printable part in the
  // cell. When only the printable part is fitted, the page can be larger than the cell, and its
  // origin then lies before the cell's.
  SUBPAGE& s = l->subPage;
  const LONG printW = Px(f->cxPrintable, XDpi(dm)), printH = Px(f->cyPrintable, YDpi(dm));
  // The configuration's own pixel size is preferred; the size computed from the paper is used when
  // there is none.
  const LONG pageW = f->cxPagePixels > 0 ? f->cxPagePixels : Px(f->cxPaper, XDpi(dm));
  const LONG pageH = f->cyPagePixels > 0 ? f->cyPagePixels : Px(f->cyPaper, YDpi(dm));
  const int64_t srcW = usePage ? pageW : printW, srcH = usePage ? pageH : printH;
  const int64_t rw = l->cxCell, rh = l->cyCell, div = l->lDivisor;
  int64_t sx = div, sy = div;  // a source without size is left unscaled
  if (srcW > 0 && srcH > 0) {
    if (keepAspect) {
      // The smaller ratio wins, compared by cross multiplication to avoid rounding. For a cell of
      // 2400 x 3000 and a page of 4800 x 6600, 15840000 is not below 14400000, so height decides:
      // 3000 * 1000 / 6600 = 454. The page becomes 2179 wide and starts 110 pixels into the cell.
      sx = sy = (rw * srcH < rh * srcW) ? rw * div / srcW : rh * div / srcH;
    } else {
      sx = rw * div / srcW;
      sy = rh * div / srcH;
    }
  }
  s.xScale = Clamp(sx);
  s.yScale = Clamp(sy);
  const int64_t d = div > 0 ? div : 1;
  s.cxPrint = Clamp(printW * sx / d);
  s.cyPrint = Clamp(printH * sy / d);
  s.cxPage = Clamp(pageW * sx / d);
  s.cyPage = Clamp(pageH * sy / d);
  s.xPageOrg = Clamp(l->xCellOrg + (rw - s.cxPage) / 2);
  s.yPageOrg = Clamp(l->yCellOrg + (rh - s.cyPage) / 2);
  s.xPrintOrg = Clamp(l->xCellOrg + (rw - s.cxPrint) / 2);
  s.yPrintOrg = Clamp(l->yCellOrg + (rh - s.cyPrint) / 2);
}

// How far a zoomed printable span moves so that its far edge stays put.
LONG ZoomShift(LONG cell, LONG org, LONG cellOrg, LONG div, LONG zoom, LONG scale) {
  if (scale <= 0) return 0;
  const int64_t span = static_cast<int64_t>(cell) - 2 * (static_cast<int64_t>(org) - cellOrg);
  return Clamp(span * div * zoom / scale / 100 - span);
}

}  // namespace

// ---- Binding ---------------------------------------------------------------------

void LAYOUT_BindState(PDLSTATE* rec, LAYOUT* layout) {
  rec->pNupCount = &layout->nSubPages;
  rec->pNupRotation = &layout->bRotated;
  rec->pSheetFormat = &layout->sheet;
  rec->pfnScaleNupWd = &ScaleNupWd;
  rec->pfnScaleNupPosX = &ScaleNupPosX;
  rec->pfnScaleNupPosY = &ScaleNupPosY;
}

// Recovers the layout from the address of its nSubPages member. The other two pointers must lie at
// their places in the same record, otherwise the state is bound to something else and the result
// is NULL.
LAYOUT* LAYOUT_Of(const PDLSTATE* rec) {
  if (!rec || !rec->pNupCount) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(rec->pNupCount) - offsetof(LAYOUT, nSubPages);
  if (reinterpret_cast<uintptr_t>(rec->pNupRotation) != base + offsetof(LAYOUT, bRotated) ||
      reinterpret_cast<uintptr_t>(rec->pSheetFormat) != base + offsetof(LAYOUT, sheet))
    return nullptr;
  return reinterpret_cast<LAYOUT*>(base);
}

// ---- Record lifetime ----------------------------------------------------------------

void InitLayout(LAYOUT* layout, LONG count) {
  std::memset(layout, 0, sizeof *layout);
  // A count of 0 becomes one page, while a negative count switches the layout off.
  if (count == 0) count = 1;
  layout->xBaseScale = layout->yBaseScale = kBaseScale;
  layout->lDivisor = kBaseScale;
  layout->pSubPage = &layout->subPage;
  layout->nSubPages = count < 0 ? -1 : count;
}

void DefaultLayout(LAYOUT* layout) { layout->bKeepOrientation = 1; }

void CopyLayout(LAYOUT* dst, const LAYOUT* src) {
  std::memmove(dst, src, sizeof *dst);
  // The copied pointer would still lead to the source's subPage.
  dst->pSubPage = &dst->subPage;
}

void SetPaperInfoToUnknown(PAGEINFO* pi) {
  // -1 differs from the ids of real papers, so ForcedPageInit reports a change at the next
  // comparison.
  pi->lPaperId = pi->lPaperIndex = pi->lPaperLength = pi->lPaperWidth = -1;
  pi->lOrientation = pi->lDuplex = pi->lTraySelect = pi->lBinSelect = -1;
}

// ---- Paper formats --------------------------------------------------------------------

void RotatePaperFormat(PAPERFORMAT* f) {
  std::swap(f->cxPaper, f->cyPaper);
  std::swap(f->cxPrintable, f->cyPrintable);
  std::swap(f->xPrintOffset, f->yPrintOffset);
  // The pixel size turns with the paper, so that scaling into a cell sees
  // the page in the shape it is drawn.
  std::swap(f->cxPagePixels, f->cyPagePixels);
}

// The shorter side is the portrait width whichever way the size was entered: 7920 x 6120 gives a
// portrait sheet of 6120 x 7920. The margins are those of the portrait sheet, so landscape takes
// top and bottom from the width and uses the top margin as x offset.
BOOL GetCustPaperFormat(ENVDEVMODE* dm, PAPERFORMAT* f, LONG orientation) {
  if (!dm || !f) return FALSE;
  const LONG a = dm->priv.wCustWidth, b = dm->priv.wCustLength;
  if (a == 0 || b == 0) return FALSE;  // no custom size in the devmode
  LONG ml = 0, mt = 0, mr = 0, mb = 0;
  if (!GetCustPaperMargins(dm, &ml, &mt, &mr, &mb)) return FALSE;
  const LONG shorter = a < b ? a : b, longer = a < b ? b : a;
  // Margins larger than the paper leave a printable size of 0, not a negative one.
  auto notNegative = [](LONG v) { return v < 0 ? 0 : v; };
  if (orientation == kLandscape) {
    f->cxPaper = longer;
    f->cyPaper = shorter;
    f->cxPrintable = notNegative(longer - mt - mb);
    f->cyPrintable = notNegative(shorter - ml - mr);
    f->xPrintOffset = mt;
    f->yPrintOffset = ml;
  } else {
    f->cxPaper = shorter;
    f->cyPaper = longer;
    f->cxPrintable = notNegative(shorter - ml - mr);
    f->cyPrintable = notNegative(longer - mt - mb);
    f->xPrintOffset = ml;
    f->yPrintOffset = mt;
  }
  return TRUE;
}

// A nonzero paperId overrides paperIndex; pass 0 to select by index. FALSE has two meanings:
// without dimensions the format is left as it was, but without a pixel size it is filled in with
// pixel sizes of 0, which RecalcNUPScaling replaces by computed ones.
BOOL GetPaperFormat(ENVDEVMODE* dm, PAPERFORMAT* f, LONG paperIndex, LONG paperId, LONG orientation) {
  if (!dm || !f) return FALSE;
  LONG index = paperIndex;
  if (paperId != 0) index = GetPaperIndex(dm, paperId);
  BOOL done = IsCustomPaperIndex(dm, index) && GetCustPaperFormat(dm, f, orientation);
  if (!done) {
    LONG w = 0, l = 0, pw = 0, pl = 0, x = 0, y = 0;
    if (!GetPaperDimensionsEx(dm, index, &w, &l, &pw, &pl, &x, &y, orientation)) return FALSE;
    // The dimensions are stored crosswise for landscape, offsets included, to match what
    // GetCustPaperFormat delivers.
    if (orientation == kLandscape) *f = {l, w, pl, pw, y, x, 0, 0};
    else *f = {w, l, pw, pl, x, y, 0, 0};
  }
  LONG across = 0, down = 0;
  const BOOL ok = GetPaperPixels(dm, index, &across, &down, orientation);
  f->cxPagePixels = ok ? across : 0;
  f->cyPagePixels = ok ? down : 0;
  return ok;
}

LONG ValidateCurrPaperIndex(ENVDEVMODE* dm) {
  const LONG index = dm->priv.wPaper;
  // The stored index counts only while it still names the devmode's paper size; otherwise the size
  // is looked up afresh.
  if (GetPaperID(dm, index) == dm->dm.dmPaperSize) return index;
  return GetPaperIndex(dm, dm->dm.dmPaperSize);
}

// ---- Page selection ------------------------------------------------------------------

LONG InitPaperSelInfo(PDLSTATE* rec, PAGEINFO* pi, LONG* sel) {
  LAYOUT* l = LAYOUT_Of(rec);
  ENVDEVMODE* dm = PDL_Devmode(rec);
  if (!l || !dm || !pi || !sel) return 0;
  InitLayoutInfo(dm, sel);
  const DWORD f = dm->priv.dwFeatures;
  // The low six bits are the page count; bit 0x80 is the border flag read by InitLayoutInfo.
  LONG n = dm->priv.bNup & 0x3F;
  const LONG booklet = sel[SEL_REORDER] & REORDER_BOOKLET_MASK;
  bool borderOff = false;
  LONG duplex = 0;   // 0: the devmode's
  LONG zoomSet = -1;  // -1: the devmode's
  LONG lock = 1;

  // 1. The imposition; the first that applies wins.
  if (booklet) {
    n = 2;
    borderOff = true;
    // A booklet has a fixed order, so the devmode's direction flags are overridden.
    sel[SEL_ROW_FIRST] = sel[SEL_TOP_DOWN] = sel[SEL_LEFT_RIGHT] = 1;
    // The sheet turns about the fold between the two pages, its short edge.
    if (booklet == 1 || booklet == 4 || Duplexed(dm)) duplex = 3;
  } else if (f & ENVF_POSTER) {
    n = 1;
    borderOff = true;
    lock = 0;
    duplex = 1;
  } else if (f & ENVF_ZOOM) {
    n = 1;
    borderOff = true;
    lock = (f & ENVF_LOCK_ZOOM) ? 1 : 0;
  } else if (f & ENVF_DEST_PAPER_MASK) {
    if (n < 2) {
      n = 1;
      borderOff = true;
    }
  } else if (n < 2 && IsMarginOn(dm)) {
    n = 1;
    borderOff = true;
    lock = (f & ENVF_LOCK_BINDMARGINS) ? 1 : 0;
    // With locked margins a zoom of 0 shrinks the page into the space they leave. Otherwise 100
    // keeps the page at full size and the margins only move it.
    zoomSet = (f & ENVF_LOCK_BINDMARGINS) ? 0 : 100;
  } else if (n < 2) {
    // A plain single page needs no layout; the count of -1 makes the page functions pass it by.
    l->nSubPages = -1;
    return 0;
  } else {
    lock = (f & ENVF_LOCK_NUP) ? 1 : 0;
  }

  // 2. The page.
  pi->lPaperId = dm->dm.dmPaperSize;
  pi->lPaperIndex = ValidateCurrPaperIndex(dm);
  // Stored back because RecalcSubPage reads the page's format through wPaper.
  dm->priv.wPaper = static_cast<WORD>(pi->lPaperIndex);
  pi->lPaperLength = dm->dm.dmPaperLength;
  pi->lPaperWidth = dm->dm.dmPaperWidth;
  pi->lDuplex = dm->dm.dmDuplex;
  pi->lOrientation = dm->dm.dmOrientation;
  const LONG tray = GetTraySelect(dm, dm->priv.wSource);
  const LONG bin = GetDstTraySelect(dm, dm->priv.wOutputBin);
  pi->lTraySelect = tray == -1 ? 1 : tray;
  pi->lBinSelect = bin == -1 ? 1 : bin;

  // 3. Landscape pages on a grid: everything turns a quarter.
  if (n > 1 && dm->dm.dmOrientation == kLandscape) {
    const LONG left = sel[SEL_MARGIN_LEFT], top = sel[SEL_MARGIN_TOP];
    const LONG right = sel[SEL_MARGIN_RIGHT], bottom = sel[SEL_MARGIN_BOTTOM];
    sel[SEL_MARGIN_LEFT] = top;
    sel[SEL_MARGIN_TOP] = right;
    sel[SEL_MARGIN_RIGHT] = bottom;
    sel[SEL_MARGIN_BOTTOM] = left;
    const LONG rowFirst = sel[SEL_ROW_FIRST], topDown = sel[SEL_TOP_DOWN], leftRight = sel[SEL_LEFT_RIGHT];
    // Rows of the landscape page run up the portrait sheet: they become columns, left to right
    // becomes bottom to top, and top to bottom becomes left to right.
    sel[SEL_ROW_FIRST] = !rowFirst;
    sel[SEL_TOP_DOWN] = !leftRight;
    sel[SEL_LEFT_RIGHT] = topDown;
    // The devmode stays landscape, and RecalcSubPage takes this difference as the sign that the
    // page must be rotated.
    pi->lOrientation = kPortrait;
  }

  // 4.
  if (duplex) pi->lDuplex = duplex;

  // 5. Output paper.
  const DWORD out = f & ENVF_DEST_PAPER_MASK;
  bool found = true;
  if (out == 0x40) {
    const LONG index = dm->priv.bOutputPaper;
    const LONG id = GetPaperID(dm, index);
    found = id != 0;
    if (found) {
      pi->lPaperIndex = index;
      pi->lPaperId = id;
      GetPaperFormat(dm, &l->sheet, index, id, dm->dm.dmOrientation);
    }
  } else if (out == 0x80) {
    PAPERFORMAT page{};
    found = GetPaperFormat(dm, &page, pi->lPaperIndex, pi->lPaperId, kPortrait) != FALSE;
    if (found) {
      // Looks for a sheet that holds two pages side by side, in tenths of a millimetre: its width
      // is the page's height and its length twice the page's width. A page of 6120 x 7920 gives
      // 2794 and 4318.
      const LONG w = Clamp(static_cast<int64_t>(page.cyPaper) * 254 / 720);
      const LONG len = Clamp(static_cast<int64_t>(page.cxPaper) * 508 / 720);
      const LONG index = GetPaperIndexFromLengthAndWidthEx(dm, w, len, 10);
      found = index >= 0;
      if (found) {
        pi->lPaperIndex = index;
        pi->lPaperId = GetPaperID(dm, index);
        // The id is passed as 0 so that the index just found is the one used.
        GetPaperFormat(dm, &l->sheet, index, 0, dm->dm.dmOrientation);
      }
    }
  }
  // Without the output paper the layout is switched off, and the booklet bits go too so that the
  // reordering does not expect one.
  if (!found) {
    l->nSubPages = -1;
    sel[SEL_REORDER] &= ~static_cast<LONG>(REORDER_BOOKLET_MASK);
    return 0;
  }

  // 6. - 7.
  sel[SEL_PAPER_LOCK] = lock;
  if (borderOff) sel[SEL_BORDER] = 0;
  // Comes after InitLayoutInfo's choice on purpose, since it replaces the stacking bits set there.
  if (booklet == 1) DoJobReversalWithStapling(dm, sel);
  if (zoomSet >= 0) sel[SEL_ZOOM] = zoomSet;
  return n;
}

// The table is for portrait, so other orientations swap rows and columns. Counts without a grid,
// such as 7 or 11, and those outside 0..16 give -1.
LONG GetRowsAndColsPerSheet(LONG count, LONG orientation, LONG* rows, LONG* cols) {
  const NUPCHOICE& c = choices[(count < 0 || count > 16) ? 0 : count];
  *rows = c.nRows;
  *cols = c.nColumns;
  if (orientation != kPortrait) std::swap(*rows, *cols);
  return (*rows == 0 || *cols == 0) ? -1 : count;
}

void InitSubPagesEx(PDLSTATE* rec, const PAGEINFO* pi, const LONG* sel, LONG count, DWORD sheetCounter,
                    BYTE* pageFlags) {
  LAYOUT* l = LAYOUT_Of(rec);
  ENVDEVMODE* dm = PDL_Devmode(rec);
  if (!l || !dm || count == 0) return;
  LONG rows = 0, cols = 0;
  l->nSubPages = GetRowsAndColsPerSheet(count, pi->lOrientation, &rows, &cols);
  // The sheet must be loaded before the grid is built, because DetermineBestFit measures it first
  // and only then decides whether to turn it.
  GetPaperFormat(dm, &l->sheet, pi->lPaperIndex, pi->lPaperId, pi->lOrientation);
  if (l->nSubPages <= 0) return;
  // With a border each cell shrinks by two percent, which leaves a strip around it.
  InitNUPSubPages(dm, l, pi, sel, rows, cols, sel[SEL_BORDER] ? kBorderReduction : 1000);
  RecalcSubPage(rec, sheetCounter, pageFlags);
}

void InitSubPages(PDLSTATE* rec, DWORD sheetCounter, BYTE* pageFlags) {
  LAYOUT* l = LAYOUT_Of(rec);
  if (!l) return;
  const LONG n = InitPaperSelInfo(rec, &l->pageInfo, l->aSel);
  if (n) InitSubPagesEx(rec, &l->pageInfo, l->aSel, n, sheetCounter, pageFlags);
}

void NewSubPage(PDLSTATE* rec, DWORD sheetCounter, BYTE* pageFlags) {
  LAYOUT* l = LAYOUT_Of(rec);
  if (!l || l->nSubPages < 0) return;
  const POSTERINFO& p = l->poster;
  // While a poster is in progress the placement must stay as it is.
  if (p.nAcross && p.nDown && (p.nColumn || p.nRow)) return;  // inside a poster band loop
  l->bSubPageOpen = 1;
  // Paper is examined again only if it may change within the job or each side carries one page; a
  // locked grid keeps its sheet.
  if (!l->aSel[SEL_PAPER_LOCK] || l->nSubPages == 1) {
    // Works on copies so that the old page information remains for the comparison.
    PAGEINFO pi = l->pageInfo;
    LONG sel[SEL_COUNT];
    const LONG n = InitPaperSelInfo(rec, &pi, sel);
    if (n) {
      if (sel[SEL_PAPER_LOCK]) {
        // With the paper locked the old paper is put back, so a change of paper size alone does
        // not rebuild the grid.
        pi.lPaperId = l->pageInfo.lPaperId;
        pi.lPaperIndex = l->pageInfo.lPaperIndex;
        pi.lPaperLength = l->pageInfo.lPaperLength;
        pi.lPaperWidth = l->pageInfo.lPaperWidth;
      }
      if (ForcedPageInit(l->pageInfo, pi)) {
        l->pageInfo = pi;
        std::memcpy(l->aSel, sel, sizeof sel);
        InitSubPagesEx(rec, &l->pageInfo, l->aSel, n, sheetCounter, pageFlags);
        // InitSubPagesEx has already run RecalcSubPage for this page.
        return;
      }
    }
  }
  RecalcSubPage(rec, sheetCounter, pageFlags);
}

void EndSubPage(PDLSTATE* rec) {
  LAYOUT* l = LAYOUT_Of(rec);
  if (l && l->nSubPages >= 0) l->bSubPageOpen = 0;
}

LONG GetSubPage(PDLSTATE* rec, DWORD sheetCounter) {
  LAYOUT* l = LAYOUT_Of(rec);
  ENVDEVMODE* dm = PDL_Devmode(rec);
  if (!l || !dm || l->nSubPages <= 0 || l->nSubPages > kMaxSubPages) return 0;
  const DWORD n = static_cast<DWORD>(l->nSubPages);
  // Duplex counts through front and back before starting over: with two pages a side, counters 0
  // and 1 are the front, 2 and 3 the back, and 4 is the front of the next sheet.
  return static_cast<LONG>(sheetCounter % (Duplexed(dm) ? 2 * n : n));
}

void RecalcSubPage(PDLSTATE* rec, DWORD sheetCounter, BYTE* pageFlags) {
  LAYOUT* l = LAYOUT_Of(rec);
  ENVDEVMODE* dm = PDL_Devmode(rec);
  // A count beyond the cell table (a damaged record image) places nothing.
  if (!l || !dm || l->nSubPages <= 0 || l->nSubPages > kMaxSubPages) return;
  const LONG n = l->nSubPages;
  const LONG i = GetSubPage(rec, sheetCounter);
  // 0 on the front and 1 on the back, as i runs up to 2n - 1.
  const LONG side = i / n;
  SUBPAGE& s = l->subPage;
  l->pSubPage = &l->subPage;

  // 2. The cell.
  s.xPrintOrg = s.xPageOrg = l->xCellOrg = l->aCellOrg[i].x;
  s.yPrintOrg = s.yPageOrg = l->yCellOrg = l->aCellOrg[i].y;
  s.xScale = l->xBaseScale;
  s.yScale = l->yBaseScale;
  // A new cell has no outline yet, so the mark left by the previous one is cleared.
  if (pageFlags) *pageFlags &= static_cast<BYTE>(~DOCSTATE_OUTLINE_DRAWN);

  // 3. The page in the layout's orientation.
  PAPERFORMAT f{};
  GetPaperFormat(dm, &f, dm->priv.wPaper, dm->dm.dmPaperSize, dm->dm.dmOrientation);
  // The page is read in the devmode's orientation and turned if the grid was built for the other
  // one; otherwise it would be fitted in the wrong shape.
  if (l->pageInfo.lOrientation != dm->dm.dmOrientation) RotatePaperFormat(&f);

  // 4. Into the cell.
  const LONG zoom = ZoomOf(l);
  l->lDivisor = kBaseScale;
  // In a grid or with a border the whole page is fitted, else only its printable part. With a zoom
  // the axes are fitted separately, as that scale serves only to work out the shift below.
  RecalcNUPScaling(dm, l, &f, n > 1 || l->aSel[SEL_BORDER], zoom == 0);

  // 5. Zoom.
  if (zoom) {
    LONG left = l->aSel[SEL_MARGIN_LEFT], top = l->aSel[SEL_MARGIN_TOP];
    LONG right = l->aSel[SEL_MARGIN_RIGHT], bottom = l->aSel[SEL_MARGIN_BOTTOM];
    // Back sides mirror the margins as the cell origins do, including the exchange of 2 and 3 for
    // landscape.
    if (side > 0) {
      const LONG duplex = l->pageInfo.lOrientation == kLandscape ? (l->pageInfo.lDuplex == 2) + 2
                                                                 : l->pageInfo.lDuplex;
      if (duplex == 2) std::swap(left, right);
      if (duplex == 3) std::swap(top, bottom);
    }
    if (dm->priv.dwFeatures & ENVF_POSTER) {
      CalcPosterSettings(rec, l, &l->poster, zoom, 100);
    } else {
      // A margin on the far side alone means that edge is the fixed one, so the origin moves back
      // by the growth and the page extends away from the margin.
      if (right && !left)
        s.xPrintOrg = Clamp(static_cast<int64_t>(s.xPrintOrg) -
                            ZoomShift(l->cxCell, s.xPrintOrg, l->xCellOrg, l->lDivisor, zoom, s.xScale));
      if (bottom && !top)
        s.yPrintOrg = Clamp(static_cast<int64_t>(s.yPrintOrg) -
                            ZoomShift(l->cyCell, s.yPrintOrg, l->yCellOrg, l->lDivisor, zoom, s.yScale));
    }
    // Must follow the shifts, which still need the fitted scale and its divisor. From here on the
    // scale is a percentage.
    l->lDivisor = 100;
    s.xScale = s.yScale = zoom;
  }

  // 6.
  PDL_SetTranslation(rec, l);
  l->bRotated = l->pageInfo.lOrientation != dm->dm.dmOrientation;
  l->lAngle = 90;
}

// The translation is the print origin relative to the cell plus the border offset. It stays 0
// unless the devmode leaves translating to the driver.
void PDL_SetTranslation(PDLSTATE* rec, LAYOUT* l) {
  ENVDEVMODE* dm = PDL_Devmode(rec);
  if (!l) return;
  if (!dm || !(dm->priv.dwFeatures & ENVF_DRIVER_TRANSLATES)) {
    l->xTranslate = l->yTranslate = 0;
    return;
  }
  const SUBPAGE& s = l->subPage;
  const LONG tx = Clamp(static_cast<int64_t>(l->xReduceOff) + s.xPrintOrg - l->xCellOrg);
  const LONG ty = Clamp(static_cast<int64_t>(l->yReduceOff) + s.yPrintOrg - l->yCellOrg);
  if (l->pageInfo.lOrientation == dm->dm.dmOrientation) {
    l->xTranslate = tx;
    l->yTranslate = ty;
  } else {
    // On a rotated page the axes change places and x starts from the far end of the print height:
    // with cyPrint 3000, tx 50 and ty 20 the result is 3020 and 50.
    l->xTranslate = Clamp(static_cast<int64_t>(s.cyPrint) + ty);
    l->yTranslate = tx;
  }
}
