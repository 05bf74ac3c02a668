/*
 * Draws a document's shapes through the driver's path calls and, where the driver has no such call
 * or refuses it, as filled rectangles. DrawShape makes an Outline of the item and uses it twice:
 * as a fixed-point path for the driver and, flattened to points, for the bounds and the fallback.
 * In the fallback, Dashed and Widen turn a stroke into polygons, PolygonRects turns polygons into
 * rectangles, and FillRects sends these in batches to bitBlt. DrawState holds the pen, brush and
 * clip and must be given the page's items in order. Coordinates stay in page pixels until the
 * band's origin is subtracted just before a driver call.
 */
#include "shapes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace {

constexpr ULONG kPatCopy = 0xF0F0;
constexpr ULONG kCopyPen = 0x0D0D;  // R2_COPYPEN for both halves of the mix

// The 8 x 8 one-bit pattern of a hatch (rows top-down, bit 7 leftmost, 0 =
// the hatch line, 1 = background).
void HatchBits(long hatch, BYTE rows[8][4]) {
  for (int y = 0; y < 8; ++y) {
    BYTE ink = 0;
    for (int x = 0; x < 8; ++x) {
      bool on = false;
      switch (hatch) {
        case 0: on = y == 4; break;
        case 1: on = x == 4; break;
        case 2: on = x == 7 - y; break;
        case 3: on = x == y; break;
        case 4: on = x == 4 || y == 4; break;
        default: on = x == y || x == 7 - y; break;
      }
      if (on) ink |= BYTE(0x80 >> x);
    }
    rows[y][0] = BYTE(~ink);
    rows[y][1] = rows[y][2] = rows[y][3] = 0;
  }
}

// Rectangles that do not meet give an inverted result, not zeros: 0..10 and 20..30 give left = 20,
// right = 10. Callers must test it with IsEmpty before use.
RECTL Intersect(const RECTL& a, const RECTL& b) {
  return RECTL{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
}
// Right and bottom are exclusive, so equal edges already mean empty.
bool IsEmpty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

RECTL Bounds(const std::vector<RECTL>& rects) {
  RECTL b = {0, 0, 0, 0};
  for (size_t i = 0; i < rects.size(); ++i) {
    const RECTL& r = rects[i];
    // The first rectangle replaces the zeros, otherwise the bounds would always stretch to the
    // page's corner. An empty list keeps them.
    b = i == 0 ? r : RECTL{std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right),
                           std::max(b.bottom, r.bottom)};
  }
  return b;
}

// A figure: points x0, y0, x1, y1, ... in page pixels, and whether it is closed.
struct Figure {
  std::vector<double> xy;
  bool closed = false;
};

// Points of a cubic Bezier curve from p0 (excluded) to p3 (included).
void FlattenBezier(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                   std::vector<double>& out) {
  // The length of the control polygon is never less than the curve's, so this gives steps of about
  // four pixels or shorter: a length of 100 makes 25 steps. The limits keep tiny curves at 4 steps
  // and large ones at 256, where the steps may grow longer.
  const double length = std::hypot(x1 - x0, y1 - y0) + std::hypot(x2 - x1, y2 - y1) + std::hypot(x3 - x2, y3 - y2);
  const int steps = std::clamp(int(length / 4), 4, 256);
  // Starts at 1 because the first point is already in the list as the end of the previous piece.
  // At the last step t is exactly 1, so the curve ends precisely on x3, y3.
  for (int i = 1; i <= steps; ++i) {
    const double t = double(i) / steps, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
    out.push_back(a * x0 + b * x1 + c * x2 + e * x3);
    out.push_back(a * y0 + b * y1 + c * y2 + e * y3);
  }
}

// The shape's outline as a path description: a start point, then runs of
// lines or Bezier curves (control, control, end).
struct Outline {
  // One point, and the pen position from which the first run goes on. Later runs continue from the
  // end of the one before.
  std::vector<double> start;  // x, y
  struct Run {
    bool bezier;
    std::vector<double> xy;
  };
  std::vector<Run> runs;
  bool closed = false;
};

// Relies on the item having enough coordinates: at least one point for lines and curves, and x, y,
// width and height for an ellipse.
Outline OutlineOf(const DocItem& s) {
  Outline o;
  const std::vector<long>& p = s.coords;
  std::vector<double> rest;
  switch (s.shape) {
    case DocItem::Line:
    case DocItem::Polyline:
    case DocItem::Polygon:
      o.start = {double(p[0]), double(p[1])};
      o.runs.push_back({false, std::vector<double>(p.begin() + 2, p.end())});
      o.closed = s.shape == DocItem::Polygon;
      break;
    case DocItem::Bezier:
      o.start = {double(p[0]), double(p[1])};
      o.runs.push_back({true, std::vector<double>(p.begin() + 2, p.end())});
      break;
    case DocItem::Ellipse: {
      // Four quarter arcs of Bezier curves, clockwise on the page from the
      // right end of the horizontal axis.
      const double rx = p[2] / 2.0, ry = p[3] / 2.0, cx = p[0] + rx, cy = p[1] + ry, k = 0.5522847498;
      // The factor k places the control points so that a cubic curve follows a quarter circle
      // closely. For the coordinates 10 20 100 50 the centre is 60, 45 and the start 110, 45; the
      // first curve ends at the bottom, 60, 70. The last one ends on the start point again.
      o.start = {cx + rx, cy};
      o.runs.push_back({true,
                        {cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry,  //
                         cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy,  //
                         cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry,  //
                         cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy}});
      o.closed = true;
      break;
    }
  }
  return o;
}

Figure Flatten(const Outline& o) {
  Figure f;
  f.closed = o.closed;
  f.xy = o.start;
  for (const Outline::Run& run : o.runs) {
    if (!run.bezier) {
      f.xy.insert(f.xy.end(), run.xy.begin(), run.xy.end());
      continue;
    }
    // Takes three points, six numbers, at a time; an incomplete group at the end is left out.
    for (size_t i = 0; i + 5 < run.xy.size(); i += 6) {
      const size_t n = f.xy.size();
      // A curve starts at the last point gathered so far. The coordinates are passed by value, so
      // the list may be reallocated while the function appends to it.
      FlattenBezier(f.xy[n - 2], f.xy[n - 1], run.xy[i], run.xy[i + 1], run.xy[i + 2], run.xy[i + 3], run.xy[i + 4],
                    run.xy[i + 5], f.xy);
    }
  }
  return f;
}

// The engine's path of the outline, moved by -origin, in 28.4 device
// coordinates.
PATHOBJ* MakePath(const Outline& o, POINTL origin) {
  PATHOBJ* path = EngCreatePath();
  if (!path) return nullptr;
  auto fix = [&](double x, double y) {
    // The lower four bits are the fraction: x = 10.5 with an origin of 2 gives 8.5 * 16 = 136.
    return POINTFIX{FIX(std::lround((x - origin.x) * 16)), FIX(std::lround((y - origin.y) * 16))};
  };
  bool ok = PlatPathMoveTo(path, fix(o.start[0], o.start[1]));
  for (const Outline::Run& run : o.runs) {
    std::vector<POINTFIX> points;
    for (size_t i = 0; i + 1 < run.xy.size(); i += 2) points.push_back(fix(run.xy[i], run.xy[i + 1]));
    // An outline of a single point has a run without points, which is not passed on.
    if (points.empty()) continue;
    ok = ok && (run.bezier ? PlatPathBezierTo(path, ULONG(points.size()), points.data())
                           : PlatPathLineTo(path, ULONG(points.size()), points.data()));
  }
  if (ok && o.closed) ok = PlatPathCloseFigure(path);
  // A path built only in part is deleted here. On success the caller owns the path and must delete
  // it with EngDeletePath.
  if (!ok) {
    EngDeletePath(path);
    return nullptr;
  }
  return path;
}

// The pieces of a figure that its dashes draw (the whole figure without
// dashes): open polylines.
std::vector<std::vector<double>> Dashed(const Figure& f, const std::vector<long>& dashes) {
  std::vector<double> xy = f.xy;
  // Repeats the first point at the end, so that the closing side is dashed and widened like the
  // others. Widen counts on this for closed pieces.
  if (f.closed && xy.size() >= 4) xy.insert(xy.end(), {xy[0], xy[1]});
  if (dashes.empty()) return {xy};
  std::vector<std::vector<double>> pieces;
  size_t dash = 0;
  // How much of the current dash or gap is still to be used up. It carries over from one segment
  // to the next, so the pattern runs on around corners. With dashes 5 and 3, a line of length 10
  // gives the pieces 0 to 5 and 8 to 10.
  double left = double(dashes[0]);
  bool on = true;
  std::vector<double> piece = {xy[0], xy[1]};
  for (size_t i = 0; i + 3 < xy.size(); i += 2) {
    double x = xy[i], y = xy[i + 1];
    const double x1 = xy[i + 2], y1 = xy[i + 3];
    double segment = std::hypot(x1 - x, y1 - y);
    while (segment > left) {
      // Position and remaining length are both moved on to the cut, so t is a fraction of what is
      // left of the segment, not of the whole.
      const double t = left / segment;
      x += (x1 - x) * t;
      y += (y1 - y) * t;
      segment -= left;
      if (on) {
        piece.insert(piece.end(), {x, y});
        pieces.push_back(piece);
      }
      piece = {x, y};
      on = !on;
      // The list wraps around independently of the on state, so an odd number of entries swaps
      // roles on the second pass: 5, 3, 2 draws 5, skips 3, draws 2, then skips 5.
      dash = (dash + 1) % dashes.size();
      left = double(dashes[dash]);
    }
    left -= segment;
    // A dash that passes a corner takes the corner in as a point. In a gap only the current
    // position is kept.
    if (on) piece.insert(piece.end(), {x1, y1});
    else piece = {x1, y1};
  }
  // A dash still open at the end of the line is kept if it has at least two points.
  if (on && piece.size() >= 4) pieces.push_back(piece);
  return pieces;
}

// A regular polygon standing in for a circle.
std::vector<double> Disc(double x, double y, double r) {
  std::vector<double> d;
  // Sixteen corners, 22.5 degrees apart.
  for (int i = 0; i < 16; ++i) {
    const double a = i * 3.14159265358979 / 8;
    d.insert(d.end(), {x + r * std::cos(a), y + r * std::sin(a)});
  }
  return d;
}

// The areas a pen covers along a polyline: a quadrilateral per segment and
// the caps and joins, each a convex polygon.
void Widen(const std::vector<double>& xy, const DocItem& pen, bool closedPiece,
           std::vector<std::vector<double>>& areas) {
  // Half the width, and at least half a pixel, so a pen of width 0 still covers a line one pixel
  // wide.
  const double hw = std::max(1.0, double(pen.width)) / 2;
  const size_t n = xy.size() / 2;
  // Gives the vector of length hw at right angles to segment i. For a segment running right with
  // width 4 it is 0, 2. A segment without length has no direction, so it returns false and the
  // callers pass over it.
  auto normal = [&](size_t i, double& nx, double& ny) {
    const double dx = xy[2 * i + 2] - xy[2 * i], dy = xy[2 * i + 3] - xy[2 * i + 1];
    const double len = std::hypot(dx, dy);
    if (len == 0) return nx = ny = 0, false;
    nx = -dy / len * hw;
    ny = dx / len * hw;
    return true;
  };
  // A single point, or a line that ends where it starts, has no direction to widen along and
  // becomes a dot.
  if (n == 1 || (n == 2 && xy[0] == xy[2] && xy[1] == xy[3])) {
    areas.push_back(Disc(xy[0], xy[1], hw));
    return;
  }
  for (size_t i = 0; i + 1 < n; ++i) {
    double nx, ny;
    if (!normal(i, nx, ny)) continue;
    double x0 = xy[2 * i], y0 = xy[2 * i + 1], x1 = xy[2 * i + 2], y1 = xy[2 * i + 3];
    if (pen.cap == DocItem::CapSquare && !closedPiece) {
      // Square ends reach half the width past the first and last points.
      if (i == 0) x0 -= ny, y0 += nx;
      // The normal turned by a quarter is the segment's direction times hw. With the normal 0, 2 a
      // line from 0 to 10 becomes -2 to 12.
      if (i + 2 == n) x1 += ny, y1 -= nx;
    }
    areas.push_back({x0 + nx, y0 + ny, x1 + nx, y1 + ny, x1 - nx, y1 - ny, x0 - nx, y0 - ny});
  }
  // Joins at the inner points (and at the start of a closed figure).
  for (size_t i = closedPiece ? 0 : 1; i + 1 < n; ++i) {
    // In a closed piece the last point repeats the first, so the segment that arrives at point 0
    // is number n - 2.
    const size_t before = i == 0 ? n - 2 : i - 1;
    if (pen.join == DocItem::JoinRound) {
      areas.push_back(Disc(xy[2 * i], xy[2 * i + 1], hw));
      continue;
    }
    double ax, ay, bx, by;
    if (!normal(before, ax, ay) || !normal(i, bx, by)) continue;
    const double x = xy[2 * i], y = xy[2 * i + 1];
    // One triangle on each side of the corner. One of them fills the wedge left open on the
    // outside and the other lies on the inside of the bend, so the direction of the turn need not
    // be worked out.
    areas.push_back({x, y, x + ax, y + ay, x + bx, y + by});
    areas.push_back({x, y, x - ax, y - ay, x - bx, y - by});
  }
  if (pen.cap == DocItem::CapRound && !closedPiece) {
    areas.push_back(Disc(xy[0], xy[1], hw));
    areas.push_back(Disc(xy[2 * n - 2], xy[2 * n - 1], hw));
  }
}

// Fills rectangles (page pixels) with a brush through the driver, as the
// engine does for what the driver does not draw itself.
bool FillRects(const ShapeDriver& d, SURFOBJ* surface, std::vector<RECTL> rects, const DrawState& state,
               POINTL origin, BRUSHOBJ* brush, std::string& error) {
  if (!d.bitBlt) return error = "the driver fills no rectangles", false;
  // The clip is in page pixels like the rectangles, so the cut comes before the move to the band.
  // A clip that is on but has no rectangles leaves nothing to fill.
  if (state.clipped) {
    std::vector<RECTL> cut;
    for (const RECTL& r : rects)
      for (const RECTL& c : state.clip)
        if (RECTL i = Intersect(r, c); !IsEmpty(i)) cut.push_back(i);
    rects.swap(cut);
  }
  const RECTL surfaceRect = {0, 0, surface->sizlBitmap.cx, surface->sizlBitmap.cy};
  std::vector<RECTL> visible;
  for (RECTL r : rects) {
    r = RECTL{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
    // Parts outside the surface are cut off here, so the driver gets only rectangles within it.
    if (RECTL i = Intersect(r, surfaceRect); !IsEmpty(i)) visible.push_back(i);
  }
  // In batches of rectangles, each one fill under a clip region.
  constexpr size_t kBatch = 256;
  // Moves the brush pattern along with the page. In a band with origin y = 600 the brush starts at
  // -600, so patterns join up from band to band.
  POINTL brushOrigin = {-origin.x, -origin.y};
  // 600 rectangles, for example, take three calls, with 256, 256 and 88.
  for (size_t at = 0; at < visible.size(); at += kBatch) {
    std::vector<RECTL> batch(visible.begin() + at, visible.begin() + std::min(visible.size(), at + kBatch));
    CLIPOBJ clip = {};
    RECTL bounds = Bounds(batch);
    clip.rclBounds = bounds;
    // The complexity codes must agree with the number of rectangles: one is a plain rectangle, up
    // to four have a class of their own, and more are complex.
    clip.iDComplexity = batch.size() == 1 ? DC_RECT : DC_COMPLEX;
    clip.iFComplexity = batch.size() == 1 ? FC_RECT : batch.size() <= 4 ? FC_RECT4 : FC_COMPLEX;
    // Points into the batch, which must stay alive and unchanged until bitBlt has returned.
    clip.prclHost = batch.data();
    clip.cRectsHost = ULONG(batch.size());
    if (!d.bitBlt(surface, nullptr, nullptr, &clip, nullptr, &bounds, nullptr, nullptr, brush, &brushOrigin, kPatCopy))
      return error = "the driver could not fill the shape's pixels", false;
  }
  return true;
}

}  // namespace

// ---- Brushes --------------------------------------------------------------------

EngineBrush::EngineBrush(SURFOBJ* surface, const DocItem& fill, std::string& error) {
  switch (fill.fill) {
    // Leaves the brush null without setting an error. DrawShape relies on this for shapes that are
    // not filled.
    case DocItem::NoFill:
      return;
    case DocItem::Solid:
      brush_ = EngCreateBrush(ULONG(fill.colour), surface, nullptr, nullptr, nullptr, 0);
      break;
    case DocItem::Hatch:
      // The engine's hatch bitmaps: 0 is the hatch line (the brush colour),
      // 1 the background (white), as for every one-bit pattern.
      HatchBits(fill.hatch, hatchRows_);
      hatchColours_[0] = ULONG(fill.colour);
      xlate_.flXlate = XO_TABLE;
      xlate_.cEntries = 2;
      xlate_.pulXlate = hatchColours_;
      // The stride of 4 matches the rows HatchBits writes. The rows, colours and translation are
      // members, so they last as long as the brush that was made from them.
      patternHandle_ = EngCreateBitmap(SIZEL{8, 8}, 4, BMF_1BPP, BMF_TOPDOWN | BMF_USERMEM, hatchRows_);
      pattern_ = patternHandle_ ? EngLockSurface(reinterpret_cast<HSURF>(patternHandle_)) : nullptr;
      // The colour 0xFFFFFFFF marks a brush that is not solid, so the pattern is what counts.
      if (pattern_) brush_ = EngCreateBrush(0xFFFFFFFF, surface, pattern_, nullptr, &xlate_, ULONG(fill.hatch));
      break;
    case DocItem::Pattern:
      // Returns with the reader's own message. The picture is a member because the bitmap below
      // uses its pixels in place.
      if (!ReadPng(fill.file, picture_, error)) return;
      xlate_.flXlate = XO_TRIVIAL;
      patternHandle_ = EngCreateBitmap(SIZEL{picture_.width, picture_.height}, picture_.stride, BMF_24BPP,
                                       BMF_TOPDOWN | BMF_USERMEM, picture_.bits.data());
      pattern_ = patternHandle_ ? EngLockSurface(reinterpret_cast<HSURF>(patternHandle_)) : nullptr;
      if (pattern_) brush_ = EngCreateBrush(0xFFFFFFFF, surface, pattern_, nullptr, &xlate_, 6);
      break;
  }
  if (!brush_ && error.empty()) error = "cannot make the brush";
}

EngineBrush::~EngineBrush() {
  // The brush goes first, then the lock on its pattern and then the pattern's bitmap. Each step
  // copes with a null left by a constructor that stopped early.
  if (brush_) EngDeleteBrush(brush_);
  if (pattern_) EngUnlockSurface(pattern_);
  if (patternHandle_) EngDeleteSurface(reinterpret_cast<HSURF>(patternHandle_));
}

// ---- State and clip -------------------------------------------------------------

CLIPOBJ PageClip(const SURFOBJ* surface, const RECTL& target) {
  CLIPOBJ clip = {};
  clip.rclBounds = RECTL{0, 0, surface->sizlBitmap.cx, surface->sizlBitmap.cy};
  // The target must already be in surface coordinates. Edges that just touch count as inside: on a
  // surface 100 wide, right = 100 needs no clipping and 101 does.
  const bool inside = target.left >= 0 && target.top >= 0 && target.right <= clip.rclBounds.right &&
                      target.bottom <= clip.rclBounds.bottom;
  clip.iDComplexity = inside ? DC_TRIVIAL : DC_RECT;
  clip.iFComplexity = inside ? 0 : FC_RECT;
  return clip;
}


DrawState::DrawState() {
  pen.kind = DocItem::Pen;
  brush.kind = DocItem::Brush;
  // Closed shapes are drawn as outlines only until the page sets a brush.
  brush.fill = DocItem::NoFill;
}

void DrawState::Apply(const DocItem& item) {
  switch (item.kind) {
    case DocItem::Pen: pen = item; break;
    case DocItem::Brush: brush = item; break;
    case DocItem::Clip: {
      // A new clip replaces the old one and is not intersected with it. Turning the clip off
      // leaves the list empty with clipped false, which means no limit.
      clip.clear();
      clipped = item.clip != DocItem::ClipOff;
      const std::vector<long>& p = item.coords;
      if (item.clip == DocItem::ClipRects) {
        // Width and height become exclusive edges: 10 20 30 40 gives left 10, top 20, right 40,
        // bottom 60.
        for (size_t i = 0; i + 3 < p.size(); i += 4) clip.push_back(RECTL{p[i], p[i + 1], p[i] + p[i + 2], p[i + 1] + p[i + 3]});
      } else if (item.clip == DocItem::ClipPath) {
        // The path is turned into rectangles once, when it is set, by the alternate rule. From
        // then on both kinds of clip are handled alike.
        clip = PolygonRects({std::vector<double>(p.begin(), p.end())}, false, false);
      }
      break;
    }
    default: break;
  }
}

DrawClip::DrawClip(const SURFOBJ* surface, const DrawState& state, POINTL origin, const RECTL& target) {
  const RECTL surfaceRect = {0, 0, surface->sizlBitmap.cx, surface->sizlBitmap.cy};
  if (!state.clipped) {
    // Without a clip only the surface limits the drawing, and PageClip decides whether even that
    // has to be said.
    clip_ = PageClip(surface, target);
    rects_ = {surfaceRect};
    empty_ = IsEmpty(Intersect(target, surfaceRect));
    return;
  }
  for (const RECTL& c : state.clip) {
    const RECTL moved = {c.left - origin.x, c.top - origin.y, c.right - origin.x, c.bottom - origin.y};
    // Clip rectangles that miss the band or the target are dropped. If none is left, Empty() tells
    // the caller to skip the driver call.
    if (RECTL i = Intersect(Intersect(moved, surfaceRect), target); !IsEmpty(i)) rects_.push_back(i);
  }
  empty_ = rects_.empty();
  clip_.rclBounds = Bounds(rects_);
  clip_.iDComplexity = rects_.size() == 1 ? DC_RECT : DC_COMPLEX;
  clip_.iFComplexity = rects_.size() == 1 ? FC_RECT : rects_.size() <= 4 ? FC_RECT4 : FC_COMPLEX;
  // Points into this object's own vector, so the object must outlive the driver call and the
  // vector must not change after this.
  clip_.prclHost = rects_.data();
  clip_.cRectsHost = ULONG(rects_.size());
}

// ---- Rasterising --------------------------------------------------------------

std::vector<RECTL> PolygonRects(const std::vector<std::vector<double>>& figures, bool winding, bool separately) {
  // Scan lines through pixel centres; each row's inside as spans.
  double top = 1e18, bottom = -1e18;
  for (const auto& f : figures)
    for (size_t i = 1; i < f.size(); i += 2) top = std::min(top, f[i]), bottom = std::max(bottom, f[i]);
  std::vector<RECTL> rects;
  // Holds only if there were no points at all, since the two start values are the wrong way round.
  if (top > bottom) return rects;
  const long y0 = long(std::floor(top)), y1 = long(std::ceil(bottom));
  // Lets equal spans in successive rows grow into one rectangle, so an upright box of 50 rows
  // gives one rectangle and not 50.
  std::map<std::pair<long, long>, size_t> open;  // spans of the row above -> their rectangle
  struct Crossing {
    double x;
    int dir;
  };
  for (long y = y0; y < y1; ++y) {
    const double cy = y + 0.5;
    std::vector<std::pair<long, long>> spans;
    auto scan = [&](const std::vector<const std::vector<double>*>& group) {
      std::vector<Crossing> xs;
      for (const std::vector<double>* f : group) {
        const size_t n = f->size() / 2;
        for (size_t i = 0; i < n; ++i) {
          // The last point is joined to the first, so each figure is treated as closed whether or
          // not its start is repeated.
          const size_t j = (i + 1) % n;
          const double ya = (*f)[2 * i + 1], yb = (*f)[2 * j + 1];
          // Counting an end on the scan line as above it makes a corner shared by two edges count
          // once when the outline passes through. Horizontal edges are skipped by the same test,
          // so the division below never has a zero divisor.
          if ((ya <= cy) == (yb <= cy)) continue;
          const double xa = (*f)[2 * i], xb = (*f)[2 * j];
          xs.push_back({xa + (cy - ya) * (xb - xa) / (yb - ya), yb > ya ? 1 : -1});
        }
      }
      std::sort(xs.begin(), xs.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
      int count = 0;
      for (size_t i = 0; i + 1 < xs.size(); ++i) {
        // With the winding rule, edges going down add one and edges going up take one away, and a
        // point is inside while the sum is not zero. Otherwise each crossing switches between
        // inside and outside.
        count += winding ? xs[i].dir : 1;
        const bool inside = winding ? count != 0 : (count & 1);
        if (!inside) continue;
        // A pixel belongs to the span if its centre does. Crossings at 2.3 and 5.7 give a = 2 and
        // b = 6, which is pixels 2 to 5. A gap that holds no centre gives no span.
        const long a = long(std::ceil(xs[i].x - 0.5)), b = long(std::ceil(xs[i + 1].x - 0.5));
        if (b > a) spans.push_back({a, b});
      }
    };
    if (separately) {
      // Each polygon is scanned alone and the spans are united afterwards. In a common scan by the
      // alternate rule, places where two pieces of a stroke overlap would cancel out and leave
      // holes.
      for (const auto& f : figures) scan({&f});
    } else {
      std::vector<const std::vector<double>*> all;
      for (const auto& f : figures) all.push_back(&f);
      scan(all);
    }
    // The union of the row's spans.
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<long, long>> row;
    for (const auto& s : spans) {
      // Spans that overlap or touch are joined: 2..5 and 5..8 become 2..8. This works because they
      // are sorted by their left end.
      if (!row.empty() && s.first <= row.back().second) row.back().second = std::max(row.back().second, s.second);
      else row.push_back(s);
    }
    // A span like one of the row above makes that rectangle taller.
    std::map<std::pair<long, long>, size_t> next;
    for (const auto& s : row) {
      auto it = open.find(s);
      if (it != open.end()) {
        rects[it->second].bottom = y + 1;
        next[s] = it->second;
      } else {
        next[s] = rects.size();
        rects.push_back(RECTL{s.first, y, s.second, y + 1});
      }
    }
    // Only spans of this row can be continued in the next one, so a shape that narrows or breaks
    // off starts new rectangles. The results do not overlap.
    open.swap(next);
  }
  return rects;
}

// ---- Shapes -----------------------------------------------------------------------

bool DrawShape(const ShapeDriver& d, SURFOBJ* surface, const DocItem& shape, const DrawState& state, POINTL origin,
               std::string& error) {
  const bool closed = shape.shape == DocItem::Polygon || shape.shape == DocItem::Ellipse;
  const bool stroke = !state.pen.none;
  // Lines, polylines and curves are never filled, even when a brush is set.
  const bool fill = closed && state.brush.fill != DocItem::NoFill;
  if (!stroke && !fill) return true;
  const Outline outline = OutlineOf(shape);
  const Figure figure = Flatten(outline);

  // The target: the figure's bounds, widened by the pen.
  double l = 1e18, t = 1e18, r = -1e18, b = -1e18;
  for (size_t i = 0; i + 1 < figure.xy.size(); i += 2)
    l = std::min(l, figure.xy[i]), r = std::max(r, figure.xy[i]), t = std::min(t, figure.xy[i + 1]),
    b = std::max(b, figure.xy[i + 1]);
  // The full pen width is more than Widen needs, whose square caps reach at most about 0.71 of the
  // width from a point at their corners.
  const double reach = stroke ? std::max(1.0, double(state.pen.width)) : 0.0;
  const RECTL target = {long(std::floor(l - reach)) - origin.x, long(std::floor(t - reach)) - origin.y,
                        long(std::ceil(r + reach)) + 1 - origin.x, long(std::ceil(b + reach)) + 1 - origin.y};
  DrawClip clip(surface, state, origin, target);
  // The shape is not visible in this band or clip. That is success, and no brush or path is made.
  if (clip.Empty()) return true;

  DocItem noFill;
  noFill.kind = DocItem::Brush;
  noFill.fill = DocItem::NoFill;
  EngineBrush fillBrush(surface, fill ? state.brush : noFill, error);
  // The fill brush is null on purpose when nothing is to be filled, so it is an error only if a
  // fill was wanted.
  if (fill && !fillBrush.brush()) return false;
  DocItem penFill;
  penFill.kind = DocItem::Brush;
  penFill.fill = DocItem::Solid;
  penFill.colour = state.pen.colour;
  EngineBrush penBrush(surface, penFill, error);
  if (stroke && !penBrush.brush()) return false;

  // The pen: a cosmetic line one pixel wide for width 0, else a geometric
  // line of that width (the world is the device here).
  LINEATTRS la = {};
  std::vector<FLOAT_LONG> style;
  const bool geometric = state.pen.width > 0;
  la.fl = geometric ? FLONG(LA_GEOMETRIC) : FLONG(0);
  // Width and dash lengths are unions. A geometric line reads them as floating point numbers and a
  // cosmetic one as integers, so the member written must match the flag set above.
  if (geometric) la.elWidth.e = FLOATL(state.pen.width);
  else la.elWidth.l = 1;
  la.iEndCap = state.pen.cap == DocItem::CapRound ? ENDCAP_ROUND
               : state.pen.cap == DocItem::CapSquare ? ENDCAP_SQUARE : ENDCAP_BUTT;
  la.iJoin = state.pen.join == DocItem::JoinRound ? JOIN_ROUND
             : state.pen.join == DocItem::JoinBevel ? JOIN_BEVEL : JOIN_MITER;
  la.eMiterLimit = 10.0f;
  for (long dash : state.pen.dashes) {
    FLOAT_LONG v;
    if (geometric) v.e = FLOATL(dash);
    else v.l = dash;
    style.push_back(v);
  }
  if (!style.empty()) {
    la.fl |= LA_STYLED;
    la.cstyle = ULONG(style.size());
    // Taken only after the list is complete, because adding to it could move its storage.
    la.pstyle = style.data();
  }
  XFORMOBJ identity = {1, 0, 0, 1, 0, 0};
  POINTL brushOrigin = {-origin.x, -origin.y};
  const FLONG mode = shape.winding ? FP_WINDINGMODE : FP_ALTERNATEMODE;

  PATHOBJ* path = MakePath(outline, origin);
  if (!path) return error = "cannot make the shape's path", false;
  bool stroked = false, filled = false;
  // The combined call is preferred when both parts are wanted. If the driver refuses it, both
  // flags stay false and the engine draws both parts; the separate entries are not tried.
  if (stroke && fill && d.strokeAndFillPath) {
    stroked = filled = d.strokeAndFillPath(surface, path, clip.get(), &identity, penBrush.brush(), &la,
                                           fillBrush.brush(), &brushOrigin, kCopyPen, mode);
  } else {
    // The fill goes before the outline, so that the outline stays visible on top.
    if (fill && d.fillPath) filled = d.fillPath(surface, path, clip.get(), fillBrush.brush(), &brushOrigin, kCopyPen, mode);
    if (stroke && d.strokePath)
      stroked = d.strokePath(surface, path, clip.get(), &identity, penBrush.brush(), &brushOrigin, &la, kCopyPen);
  }
  // The fallback below works from the flattened figure, so the path is no longer needed.
  EngDeletePath(path);

  // What the driver refused, the engine draws: the fill first, then the
  // outline over it.
  if (fill && !filled && !FillRects(d, surface, PolygonRects({figure.xy}, shape.winding, false), state, origin,
                                    fillBrush.brush(), error))
    return false;
  if (stroke && !stroked) {
    std::vector<std::vector<double>> areas;
    const std::vector<std::vector<double>> pieces = Dashed(figure, state.pen.dashes);
    // Dashes leave open pieces even on a closed figure, so only an undashed figure is joined at
    // its start; the pieces get caps instead.
    for (const std::vector<double>& piece : pieces)
      Widen(piece, state.pen, figure.closed && state.pen.dashes.empty(), areas);
    if (!FillRects(d, surface, PolygonRects(areas, false, true), state, origin, penBrush.brush(), error)) return false;
  }
  return true;
}
