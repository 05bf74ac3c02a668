// HP-GL/2 path output: strokes, fills, stroke-and-fill and brush rectangles,
// clip windows and line attributes.
#include "vector/hpglpath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "config/drvmem.h"
#include "render/common/colorcc.h"
#include "render/common/layout.h"
#include "render/outfunc.h"
#include "vector/fonts.h"

static_assert(sizeof(LINEATTRS) == 32);
static_assert(offsetof(PDEV, lineStyle) == 76);
static_assert(sizeof(PATHDATA) == 12);

namespace {

constexpr DWORD kSolidPattern = 0x7F7F7F;  // the stand-in colour of a pattern brush
constexpr LONG kScreenMinWidth = 42;       // micrometres

// The lower limit is -0x7FFFFFFF rather than the lowest LONG, so a clamped value can be negated
// without overflow, as HPGLDrawRect does with the height.
LONG Clamp(int64_t v) {
  if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (v < -0x7FFFFFFF) return -0x7FFFFFFF;
  return static_cast<LONG>(v);
}

// Truncates toward zero; a value outside 32 bits is clamped and NaN gives 0.
LONG Trunc(double v) {
  // NaN is the one value that differs from itself. Both range tests must come before the cast,
  // because converting an out-of-range double to LONG is undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 0x7FFFFFFF;
  if (v <= -2147483647.0) return -0x7FFFFFFF;
  return static_cast<LONG>(v);
}

void Write(PDLSTATE* rec, const char* text) { PDL_Write(rec, text, static_cast<LONG>(std::strlen(text))); }

void Base64Point(PDLSTATE* rec, LONG x, LONG y) {
  DevWriteBase64(rec, x);
  DevWriteBase64(rec, y);
}

// The HP-GL/2 window of a rectangle: (left, bottom) to (right, top).
void WriteWindow(PDLSTATE* rec, const RECTL& r) {
  POINTL p1 = {r.left, r.bottom}, p2 = {r.right, r.top};
  GDICoord2HPGL(rec, &p1);
  GDICoord2HPGL(rec, &p2);
  PDL_WriteF(rec, nullptr, "IW%d,%d,%d,%d", static_cast<int>(p1.x), static_cast<int>(p1.y), static_cast<int>(p2.x),
             static_cast<int>(p2.y));
  *rec->pStateBits |= PDLSB_INPUTWINDOW;
}

void SetVectorClass(PDLSTATE* rec) {
  DRVCCSTATE cc;
  DRVCC_BindPdev(&cc, rec);
  DRVCC_SetObjectType(&cc, CCCLASS_VECTOR);
}

// Sets up clipping for one drawing call. It returns 1 when clipping applies and 0 when the window
// was cleared. For a complex clip it only starts the enumeration and sets *complex; the caller
// must then run ClipLoop, which writes one window per rectangle. A null clip counts as trivial,
// but an N-up cell can still impose a window.
LONG ClipObj(PDLSTATE* rec, CLIPOBJ* clip, const RECTL* bounds, LONG* complex) {
  RECTL cell{};
  const BOOL cellClip = AdjustClippingForNUP(rec, &cell, nullptr);
  const BYTE complexity = clip ? clip->iDComplexity : static_cast<BYTE>(DC_TRIVIAL);
  *complex = 0;
  if ((complexity != DC_TRIVIAL || cellClip) && *rec->pOutputMode != OUTPUTMODE_HPGL)
    SetOutputMode(rec, OUTPUTMODE_HPGL);
  RECTL window{};
  switch (complexity) {
    case DC_TRIVIAL:
      if (!cellClip) {
        ClearHPGLClipping(rec);
        return 0;
      }
      window = cell;
      break;
    case DC_RECT: {
      window = clip->rclBounds;
      RECTL adjusted{};
      if (AdjustClippingForNUP(rec, &adjusted, &clip->rclBounds)) window = adjusted;
      break;
    }
    case DC_COMPLEX:
      *complex = 1;
      // The enumeration has to be started here, before ClipRect asks for the first batch. The
      // final 0 asks the engine not to count the rectangles.
      CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
      return 1;
    default:
      ClearHPGLClipping(rec);
      return 0;
  }
  // A window that encloses the whole drawing cuts nothing off, so it is dropped: bounds
  // (10,10)-(100,50) in a window (0,0)-(100,100) need no IW. Equal edges count as enclosed. With
  // null bounds the window is kept.
  if (bounds && window.left <= bounds->left && window.top <= bounds->top && window.right >= bounds->right &&
      window.bottom >= bounds->bottom) {
    ClearHPGLClipping(rec);
    return 0;
  }
  WriteWindow(rec, window);
  return 1;
}

// Fetches the next batch and writes its window. Only arcl[0] is used, so HPGL_CLIPBUF_SIZE must
// leave room for just one rectangle; a larger buffer would lose clip area.
WORD ClipRect(PDLSTATE* rec, CLIPOBJ* clip, ENUMRECTS* buffer) {
  buffer->c = 1;
  const BOOL more = CLIPOBJ_bEnum(clip, HPGL_CLIPBUF_SIZE, reinterpret_cast<ULONG*>(buffer));
  // An empty batch draws nothing; the enumeration goes on when the engine
  // says more rectangles follow.
  if (buffer->c == 0) return static_cast<WORD>(HPGLCLIP_NOTHING | (more ? HPGLCLIP_MORE : 0));
  if (*rec->pOutputMode != OUTPUTMODE_HPGL) SetOutputMode(rec, OUTPUTMODE_HPGL);
  RECTL r = buffer->arcl[0];
  RECTL adjusted{};
  if (AdjustClippingForNUP(rec, &adjusted, &r)) r = adjusted;
  WriteWindow(rec, r);
  return more ? HPGLCLIP_MORE : 0;
}

// The clip loop of a complex clip: draw() once per clip rectangle; next()
// before every rectangle after the first. FALSE when the enumeration buffer
// cannot be had.
template <class Draw, class Next>
BOOL ClipLoop(PDEV* pdev, CLIPOBJ* clip, Draw draw, Next next) {
  auto* buffer = static_cast<ENUMRECTS*>(DrvAlloc(HPGL_CLIPBUF_SIZE));
  if (!buffer) return FALSE;
  WORD r = 0;
  int pass = 0;
  do {
    if (pass++ > 0) next();
    // The window goes out before draw(), so what draw() sends is limited to this rectangle. An
    // empty batch skips draw(), but its MORE bit still keeps the loop going.
    r = HPGLGetClipRect(pdev, clip, buffer, 0);
    if (!(r & HPGLCLIP_NOTHING)) draw();
  } while (r & HPGLCLIP_MORE);
  DrvFree(buffer);
  return TRUE;
}

// Path points are 28.4 fixed point. The shift rounds down, also below zero: 40 (2.5) becomes 2 and
// -8 (-0.5) becomes -1. The whole pixel is then converted to HP-GL/2 units.
POINTL Device(PDLSTATE* rec, const POINTFIX& p) {
  POINTL d = {p.x >> 4, p.y >> 4};
  GDICoord2HPGL(rec, &d);
  return d;
}

// to - from, each converted on its own.
void Relative(PDLSTATE* rec, const POINTL& to, const POINTL& from) {
  // Offsets are differences of points already converted, so rounding does not build up along a
  // figure: x values 10, 13, 17 give 3 and 4, which end exactly on 17. The subtraction is done in
  // 64 bits because two LONGs can differ by more than a LONG holds.
  Base64Point(rec, Clamp(static_cast<int64_t>(to.x) - from.x), Clamp(static_cast<int64_t>(to.y) - from.y));
}

// Sends the path either as pen strokes or, when stroke is FALSE, as a polygon definition that
// paints nothing until the caller sends FP or EP. A figure may span several engine records, so
// start and last live outside the loop: last is the base of the next offset, start the point a
// closing line returns to.
void CommonPath(PDEV* pdev, PDLSTATE* rec, PATHOBJ* path, BOOL stroke) {
  pdev->bDocState |= DOCSTATE_CONTENT;
  POINTL start{}, last{};
  bool firstFigure = true, polygonOpen = false;
  // Restarting the enumeration lets the same path be sent again, which PDLStrokePath needs for
  // each rectangle of a complex clip.
  PATHOBJ_vEnumStart(path);
  BOOL more;
  do {
    PATHDATA pd{};
    more = PATHOBJ_bEnum(path, &pd);
    // In this do-while, continue jumps to the test of more, so an empty record does not end the
    // path early.
    if (pd.count == 0 || !pd.pptfx) continue;
    const bool begins = (pd.flags & PD_BEGINSUBPATH) != 0;
    const bool closes = (pd.flags & PD_CLOSEFIGURE) != 0;
    ULONG i = 0;
    if (pd.flags & PD_BEZIERS) {
      // Only a record that begins a figure carries a start point ahead of its curves: 7 points are
      // then one start and two curves. A continuing record goes on from the current pen position.
      if (begins) {
        const POINTL p = Device(rec, pd.pptfx[i++]);
        start = last = p;
        if (!stroke) {
          polygonOpen = true;
          if (firstFigure) {
            // The pen moves before PM because the position at that moment becomes the polygon's
            // first vertex. Later figures do the reverse: PM1 closes the previous subpolygon
            // first, and the next point then starts a new one.
            HPGLPlotAbs(rec, p.x, p.y, TRUE);
            Write(rec, "PMPD");
            firstFigure = false;
          } else {
            Write(rec, "PM1");
            HPGLPlotAbs(rec, p.x, p.y, TRUE);
            Write(rec, "PD");
          }
        } else {
          HPGLPlotAbs(rec, p.x, p.y, TRUE);
          Write(rec, "PD");
          firstFigure = false;
        }
      }
      // Whole curves only: one or two points left over are dropped.
      while (pd.count - i >= 3) {
        const POINTL c1 = Device(rec, pd.pptfx[i]);
        const POINTL c2 = Device(rec, pd.pptfx[i + 1]);
        const POINTL e = Device(rec, pd.pptfx[i + 2]);
        i += 3;
        PDL_WriteF(rec, nullptr, "BZ%d,%d,%d,%d,%d,%d", static_cast<int>(c1.x), static_cast<int>(c1.y),
                   static_cast<int>(c2.x), static_cast<int>(c2.y), static_cast<int>(e.x), static_cast<int>(e.y));
        last = e;
      }
      if (closes) {
        Write(rec, "PE");
        Relative(rec, start, last);
        Write(rec, ";");
      }
      continue;
    }
    const POINTL p = Device(rec, pd.pptfx[i++]);
    if (begins) start = last = p;
    if (!stroke) {
      polygonOpen = true;
      if (firstFigure) {
        firstFigure = false;
        HPGLPlotAbs(rec, p.x, p.y, TRUE);
        Write(rec, "PMPE");
      } else if (begins) {
        // PM1 closes the previous subpolygon. Inside PE, = makes the next pair absolute and <
        // lifts the pen for it, so the pair is a move to the new start and the pairs after it are
        // relative again.
        Write(rec, "PM1PE=<");
        Base64Point(rec, p.x, p.y);
      } else {
        Write(rec, "PE");
        Relative(rec, p, last);
        last = p;
      }
    } else if (begins) {
      // No PE is written here: the FALSE form of HPGLPlotAbs is relied on to leave one open for
      // the offset pairs below.
      HPGLPlotAbs(rec, p.x, p.y, FALSE);
      firstFigure = false;
    } else {
      Write(rec, "PE");
      Relative(rec, p, last);
      last = p;
    }
    for (; i < pd.count; ++i) {
      const POINTL q = Device(rec, pd.pptfx[i]);
      Relative(rec, q, last);
      last = q;
    }
    if (closes) Relative(rec, start, last);
    // PE reads everything up to the semicolon as coordinates, so it must be ended before another
    // command follows.
    Write(rec, ";");
  } while (more);
  // PM2 closes the last subpolygon and leaves polygon mode, with the polygon kept in the buffer
  // for FP and EP. A path without points opened no polygon and must not send it.
  if (polygonOpen) Write(rec, "PM2");
}

// Screens lines on monochrome devices like the current fill. It depends on the current pen width,
// so the line attributes have to be set first. A width of 42 takes the fill's screen, while 41
// gets the bare SV, which returns to solid lines.
void ScreenVectors(PDLSTATE* rec) {
  if (PDL_IsColor(rec) || !(*rec->pStateBits & PDLSB_FILLTYPE)) return;
  if (*rec->pFillType != 22 && *rec->pFillType != 222) return;
  if (*rec->pPenWidth >= kScreenMinWidth)
    PDL_WriteF(rec, nullptr, "SV22,%d", static_cast<int>(*rec->pFillOption));
  else
    Write(rec, "SV");
}

// Forgets the cached user style and draws solid lines.
void SolidStyle(PDEV* pdev, PDLSTATE* rec) {
  DrvFree(pdev->lineStyle.pstyle);
  std::memset(&pdev->lineStyle, 0, sizeof pdev->lineStyle);
  SetHPGLPenStyle(rec, 0);
}

LONG StyleLength(const LINEATTRS* la, XFORMOBJ* xform, ULONG i) {
  return (la->fl & LA_GEOMETRIC) ? PCLWorldToDevice(xform, la->pstyle[i].e) : la->pstyle[i].l;
}

// The value is widened before it is negated, so even the lowest LONG has a correct magnitude.
uint64_t Magnitude(LONG v) { return v < 0 ? 0ull - static_cast<uint64_t>(static_cast<int64_t>(v)) : static_cast<uint64_t>(v); }

// Selects a user dash pattern, sending its definition only when it differs from the one cached in
// pdev->lineStyle. The cache owns a copy of the style array, and pStyledLength holds the pattern's
// total device length. Every path that cannot produce a pattern falls back to a solid line and an
// empty cache.
void UserDefLineType(PDEV* pdev, PDLSTATE* rec, LINEATTRS* la, XFORMOBJ* xform) {
  LINEATTRS& cache = pdev->lineStyle;
  const ULONG n = la->cstyle;
  if (cache.pstyle && cache.cstyle == n && n && la->pstyle &&
      std::memcmp(cache.pstyle, la->pstyle, n * sizeof(FLOAT_LONG)) == 0 &&
      (cache.fl & LA_GEOMETRIC) == (la->fl & LA_GEOMETRIC)) {
    // Geometric lengths depend on the transform as well: the same array
    // under another transform is a new style.
    bool same = true;
    if (la->fl & LA_GEOMETRIC) {
      uint64_t total = 0;
      for (ULONG i = 0; i < n; ++i) total += Magnitude(StyleLength(la, xform, i));
      same = total == *rec->pStyledLength;
    }
    if (same) {
      SetHPGLPenStyle(rec, 7);
      return;
    }
  }
  DrvFree(cache.pstyle);
  cache.pstyle = nullptr;
  // The upper limit on n keeps n * sizeof(FLOAT_LONG) within 32 bits.
  if (n == 0 || !la->pstyle || n > 0x0FFFFFFF) {
    SolidStyle(pdev, rec);
    return;
  }
  // This also copies the caller's pstyle pointer, which must be replaced at once by the cache's
  // own block; otherwise a later DrvFree would release the caller's memory.
  std::memcpy(&cache, la, sizeof cache);
  cache.pstyle = static_cast<FLOAT_LONG*>(DrvAlloc(n * sizeof(FLOAT_LONG)));
  if (!cache.pstyle) {
    SolidStyle(pdev, rec);
    return;
  }
  std::memcpy(cache.pstyle, la->pstyle, n * sizeof(FLOAT_LONG));
  auto* lengths = static_cast<LONG*>(DrvAlloc(n * sizeof(LONG)));
  if (!lengths) {
    SolidStyle(pdev, rec);
    return;
  }
  uint64_t total = 0;
  *rec->pStyledLength = 0;
  for (ULONG i = 0; i < n; ++i) {
    lengths[i] = StyleLength(la, xform, i);
    total += Magnitude(lengths[i]);
  }
  if (total == 0 || total > 0xFFFFFFFFull) {
    // No pattern to describe (every length is 0 device units), or none the
    // printer could take: solid.
    DrvFree(lengths);
    SolidStyle(pdev, rec);
    return;
  }
  *rec->pStyledLength = static_cast<DWORD>(total);
  Write(rec, "UL8");
  // UL takes each length as a percentage of the whole pattern, rounded up once the remainder
  // reaches total >> 1. Lengths 3, 1, 1, 1 total 6 and give 50, 17, 17, 17, so the sum need not be
  // exactly 100.
  for (ULONG i = 0; i < n; ++i) {
    const uint64_t p = Magnitude(lengths[i]) * 100;
    uint64_t q = p / total;
    if (p % total >= (total >> 1)) ++q;
    PDL_WriteF(rec, nullptr, ",%u", static_cast<unsigned>(q));
  }
  DrvFree(lengths);
  *rec->pStateBits &= ~static_cast<DWORD>(PDLSB_PENSTYLE);
  // Style 7 stands for every user pattern, so the number alone does not show that the pattern
  // changed; that is why the pen-style bit is cleared first.
  SetHPGLPenStyle(rec, 7);
}

void LineAttrs(PDEV* pdev, PDLSTATE* rec, LINEATTRS* la, XFORMOBJ* xform) {
  if (!la) return;
  // The numbers are HP-GL/2 line attribute values: caps 1 butt, 2 square, 4 round; joins 1 mitred,
  // 4 round, 5 bevelled.
  SetHPGLLineCap(rec, la->iEndCap == ENDCAP_SQUARE ? 2 : la->iEndCap == ENDCAP_BUTT ? 1 : 4);
  SetHPGLLineJoin(rec, la->iJoin == JOIN_ROUND ? 4 : la->iJoin == JOIN_BEVEL ? 5 : 1);
  const bool geometric = (la->fl & LA_GEOMETRIC) != 0;
  if (geometric && la->iJoin == JOIN_MITER) {
    // A limit of 1 or less, or NaN, becomes 1. Fractions are cut off, so 2.9 is sent as 2.
    const double limit = la->eMiterLimit > 1.0f ? la->eMiterLimit : 1.0;
    SetHPGLMiterLimit(rec, Trunc(limit));
  }
  const LONG width = geometric ? PCLWorldToDevice(xform, la->elWidth.e) : la->elWidth.l;
  SetHPGLPenWidth(rec, static_cast<SHORT>(width));
  if (!la->pstyle)
    SetHPGLPenStyle(rec, 0);
  else
    UserDefLineType(pdev, rec, la, xform);
}

BOOL Invalid() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

// ---- Coordinates and clip windows -----------------------------------------------------

void ConvertToBase64(PDEV* pdev, const POINTL* point) {
  if (!pdev || !point) return;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  Base64Point(&rec, point->x, point->y);
}

// Gives the path's bounds in whole pixels. One is added on the right and bottom because those
// edges are exclusive in a RECTL: an xRight of 16.3 becomes 17, which still includes pixel 16.
void GetPathBoundingBox(PATHOBJ* path, RECTL* bounds) {
  if (!bounds) return;
  RECTFX fx{};
  PATHOBJ_vGetBounds(path, &fx);
  *bounds = {fx.xLeft >> 4, fx.yTop >> 4, Clamp(static_cast<int64_t>(fx.xRight >> 4) + 1),
             Clamp(static_cast<int64_t>(fx.yBottom >> 4) + 1)};
}

LONG bDoHPGLClipObj(PDEV* pdev, CLIPOBJ* clip, const RECTL* bounds, LONG, LONG* complex) {
  LONG dummy = 0;
  if (!complex) complex = &dummy;
  *complex = 0;
  if (!pdev) return 0;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  return ClipObj(&rec, clip, bounds, complex);
}

WORD HPGLGetClipRect(PDEV* pdev, CLIPOBJ* clip, ENUMRECTS* buffer, LONG) {
  // Returning NOTHING without MORE makes ClipLoop stop after this call.
  if (!pdev || !clip || !buffer) return HPGLCLIP_NOTHING;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  return ClipRect(&rec, clip, buffer);
}

// Draws from the current pen position, so the caller must already have moved the pen to topLeft.
// Without a complex clip, RR paints the rectangle at once. With one, the rectangle is only stored
// as a polygon, and the caller fills it once per clip window.
void HPGLDrawRect(PDEV* pdev, const POINTL* topLeft, const POINTL* bottomRight, LONG complex) {
  if (!pdev || !topLeft || !bottomRight) return;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  LONG w = Clamp(static_cast<int64_t>(bottomRight->x) - topLeft->x);
  LONG h = Clamp(static_cast<int64_t>(bottomRight->y) - topLeft->y);
  // Scaling to an N-up cell can shrink a side to nothing, so a zero side is kept at one unit.
  if (PDL_NupOn(&rec)) {
    if (w == 0) w = 1;
    if (h == 0) h = 1;
  }
  if (!complex) {
    PDL_WriteF(&rec, nullptr, "RR%d,%d", static_cast<int>(w), static_cast<int>(h));
    return;
  }
  Write(&rec, "PMPE");
  Base64Point(&rec, 0, h);
  Base64Point(&rec, w, 0);
  // Three offsets are enough: the pen position is the first corner, and PM2 draws the closing
  // side.
  Base64Point(&rec, 0, -h);
  Write(&rec, ";PM2");
}

// ---- Line attributes ----------------------------------------------------------------------

LONG PCLWorldToDevice(XFORMOBJ* xform, FLOATL length) {
  // Scales a length by the transform's effect on the vertical axis, dropping the fraction. Without
  // a transform the result is 0.
  if (!xform) return 0;
  XFORMOBJ m{};
  const ULONG type = XFORMOBJ_iGetXform(xform, &m);
  const double a = std::fabs(static_cast<double>(m.eM21)), b = std::fabs(static_cast<double>(m.eM22));
  switch (type) {
    case GX_IDENTITY:
    case GX_OFFSET:
      return Trunc(length);
    case GX_SCALE:
      return Trunc(static_cast<double>(static_cast<FLOATL>(length * static_cast<FLOATL>(b))));
    default: {
      // With rotation or shear the factor is the length of the vector (eM21, eM22), held in
      // hundredths to stay in integers. For 1.2 and 1.6 that is the hypotenuse of 120 and 160,
      // about 200, so a length of 5 becomes 10. The length itself is truncated before the
      // multiplication.
      const LONG h = iHipot(Trunc(static_cast<FLOATL>(a * 100)), Trunc(static_cast<FLOATL>(b * 100)));
      return Clamp(static_cast<int64_t>(h) * Trunc(length) / 100);
    }
  }
}

void SetHPGLUserDefLineType(PDEV* pdev, LINEATTRS* lineAttrs, XFORMOBJ* xform) {
  if (!pdev || !lineAttrs) return;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  UserDefLineType(pdev, &rec, lineAttrs, xform);
}

void SetHPGLLineAttrs(PDEV* pdev, LINEATTRS* lineAttrs, XFORMOBJ* xform) {
  if (!pdev) return;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  LineAttrs(pdev, &rec, lineAttrs, xform);
}

void HPGLScreenVectors(PDEV* pdev) {
  if (!pdev) return;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  ScreenVectors(&rec);
}

// ---- Paths ---------------------------------------------------------------------------------

BOOL DrvCommonPath(PDEV* pdev, PATHOBJ* path, BOOL stroke, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*) {
  if (!pdev || !path) return TRUE;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  CommonPath(pdev, &rec, path, stroke);
  return TRUE;
}

BOOL PDLStrokePath(SURFOBJ*, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush, POINTL*,
                   LINEATTRS* lineAttrs, ULONG mix, PDEV* pdev) {
  if (!pdev || !path || !lineAttrs) return Invalid();
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  WriteGDIFuncName(&rec, "PDLStrokePath");
  SetVectorClass(&rec);
  PrepHPGLStroke(&rec, mix, 0, brush, TRUE);
  // The attributes come before ScreenVectors, which chooses by pen width.
  LineAttrs(pdev, &rec, lineAttrs, xform);
  ScreenVectors(&rec);
  RECTL bounds;
  GetPathBoundingBox(path, &bounds);
  LONG complex = 0;
  ClipObj(&rec, clip, &bounds, &complex);
  if (!complex) {
    CommonPath(pdev, &rec, path, TRUE);
    return TRUE;
  }
  // A stroke leaves nothing in the printer to repeat, so the whole path is sent again for each
  // clip window.
  return ClipLoop(pdev, clip, [&] { CommonPath(pdev, &rec, path, TRUE); }, [] {});
}

BOOL PDLFillPath(SURFOBJ*, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL*, ULONG mix, FLONG options,
                 PDEV* pdev) {
  if (!pdev || !path) return Invalid();
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  WriteGDIFuncName(&rec, "PDLFillPath");
  // FP1 fills by the non-zero winding rule, plain FP by the even-odd rule.
  const char* fill = (options & FP_WINDINGMODE) ? "FP1" : "FP";
  SetVectorClass(&rec);
  PrepHPGLFill(&rec, mix, 0, brush, TRUE);
  RECTL bounds;
  GetPathBoundingBox(path, &bounds);
  LONG complex = 0;
  ClipObj(&rec, clip, &bounds, &complex);
  // The polygon is sent once and stays in the printer's buffer; under a complex clip only the
  // short fill command is repeated for each window.
  CommonPath(pdev, &rec, path, FALSE);
  if (!complex) {
    Write(&rec, fill);
    return TRUE;
  }
  return ClipLoop(pdev, clip, [&] { Write(&rec, fill); }, [] {});
}

BOOL PDLStrokeAndFillPath(SURFOBJ*, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* strokeBrush,
                          LINEATTRS* lineAttrs, BRUSHOBJ* fillBrush, POINTL*, ULONG mix, FLONG options, PDEV* pdev) {
  if (!pdev || !path || !lineAttrs || !strokeBrush || !fillBrush) return Invalid();
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  WriteGDIFuncName(&rec, "PDLStrokeAndFillPath");
  const char* fill = (options & FP_WINDINGMODE) ? "FP1" : "FP";
  SetVectorClass(&rec);
  const DWORD fillColour = fillBrush->iSolidColor == BRUSH_NOT_SOLID ? kSolidPattern : fillBrush->iSolidColor;
  const DWORD strokeColour = strokeBrush->iSolidColor == BRUSH_NOT_SOLID ? kSolidPattern : strokeBrush->iSolidColor;
  const BOOL colour = PDL_IsColor(&rec);
  // On a colour device the stroke colour is loaded into pen 2 up front, so draw() can switch to it
  // by selecting a pen instead of redefining a colour.
  if (colour) SetHPGLPenColor(&rec, 2, strokeColour, 1);
  PrepHPGLFill(&rec, mix, 0, fillBrush, TRUE);
  LineAttrs(pdev, &rec, lineAttrs, xform);
  RECTL bounds;
  GetPathBoundingBox(path, &bounds);
  LONG complex = 0;
  ClipObj(&rec, clip, &bounds, &complex);
  CommonPath(pdev, &rec, path, FALSE);
  // Fills the buffered polygon and then outlines the same polygon with EP, in that order so the
  // outline lies on top of the fill. It leaves the stroke pen or colour active.
  auto draw = [&] {
    Write(&rec, fill);
    if (colour) {
      SetHPGLPen(&rec, 2);
    } else {
      SetHPGLPenColor(&rec, 0, strokeColour, 1);
      ScreenVectors(&rec);
    }
    Write(&rec, "EP");
  };
  if (!complex) {
    draw();
    return TRUE;
  }
  // draw() ends with the stroke colour active, so the fill colour has to be brought back before
  // the next clip rectangle is filled.
  auto restoreFill = [&] {
    if (colour) {
      if (*rec.pFillType != 22) SetHPGLPen(&rec, 1);
    } else {
      SetHPGLPenColor(&rec, 1, fillColour, 1);
    }
  };
  return ClipLoop(pdev, clip, draw, restoreFill);
}

BOOL PDL_PatCopy(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ* clip, XLATEOBJ*, RECTL* targetRect, POINTL*, POINTL*,
                 BRUSHOBJ* brush, POINTL*, ULONG rop4, PDEV* pdev) {
  if (!pdev || !targetRect) return Invalid();
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  SetVectorClass(&rec);
  PrepHPGLFill(&rec, rop4, 0, brush, FALSE);
  LONG complex = 0;
  ClipObj(&rec, clip, targetRect, &complex);
  POINTL tl = {targetRect->left, targetRect->top}, br = {targetRect->right, targetRect->bottom};
  GDICoord2HPGL(&rec, &tl);
  GDICoord2HPGL(&rec, &br);
  // RR and the polygon offsets in HPGLDrawRect are relative to the pen, so this move has to come
  // first.
  HPGLPlotAbs(&rec, tl.x, tl.y, TRUE);
  HPGLDrawRect(pdev, &tl, &br, complex);
  if (!complex) return TRUE;
  // HPGLDrawRect has only stored the polygon in this case; the painting happens here, once per
  // clip rectangle.
  return ClipLoop(pdev, clip, [&] { Write(&rec, "FP1"); }, [] {});
}
