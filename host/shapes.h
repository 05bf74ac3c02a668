// The graphics engine's part of the document's shapes and fills: brushes of
// the fills, clip regions, paths of lines, curves, polygons and ellipses
// handed to the driver's stroke and fill calls, and the engine's own drawing
// of a shape the driver refuses (the shape's pixels as rectangles, filled
// through the driver's DrvBitBlt).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "document.h"
#include "image.h"
#include "plat/engine.h"
#include "print.h"

typedef BOOL (*PFN_DrvBitBlt)(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                              RECTL* dstRect, POINTL* srcPoint, POINTL* maskPoint, BRUSHOBJ* brush,
                              POINTL* brushOrigin, ULONG rop4);
typedef BOOL (*PFN_DrvStrokePath)(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                                  BRUSHOBJ* brush, POINTL* brushOrigin, LINEATTRS* lineAttrs, ULONG mix);
typedef BOOL (*PFN_DrvFillPath)(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush,
                                POINTL* brushOrigin, ULONG mix, FLONG options);
typedef BOOL (*PFN_DrvStrokeAndFillPath)(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                                         BRUSHOBJ* strokeBrush, LINEATTRS* lineAttrs, BRUSHOBJ* fillBrush,
                                         POINTL* brushOrigin, ULONG mix, FLONG options);

// The driver's drawing entries the shapes use (null where the driver hooks
// none: the engine draws those shapes itself).
struct ShapeDriver {
  PFN_DrvBitBlt bitBlt = nullptr;
  PFN_DrvStrokePath strokePath = nullptr;
  PFN_DrvFillPath fillPath = nullptr;
  PFN_DrvStrokeAndFillPath strokeAndFillPath = nullptr;
};

// A brush of the engine for a fill (solid, hatch or pattern) on the surface;
// brush() is null when it cannot be made (error says why).
class EngineBrush {
 public:
  EngineBrush(SURFOBJ* surface, const DocItem& fill, std::string& error);
  ~EngineBrush();
  EngineBrush(const EngineBrush&) = delete;
  EngineBrush& operator=(const EngineBrush&) = delete;
  BRUSHOBJ* brush() const { return brush_; }

 private:
  BRUSHOBJ* brush_ = nullptr;
  HBITMAP patternHandle_ = nullptr;
  SURFOBJ* pattern_ = nullptr;
  BYTE hatchRows_[8][4] = {};
  ULONG hatchColours_[2] = {0, 0x00FFFFFF};
  XLATEOBJ xlate_ = {};
  Picture picture_;
};

// What a page's earlier instructions set for the shapes and rects that
// follow: the pen, the brush and the clip region (in page coordinates).
struct DrawState {
  DocItem pen;    // kind Pen
  DocItem brush;  // kind Brush
  bool clipped = false;
  std::vector<RECTL> clip;  // the clip region as rectangles of the page
  DrawState();
  // Takes a pen, brush or clip instruction.
  void Apply(const DocItem& item);
};

// The clip of a drawing call whose target is `target` (surface
// coordinates): the state's region moved by -origin and cut to the surface,
// or the surface's own clip. Empty() when nothing of the target is visible.
class DrawClip {
 public:
  DrawClip(const SURFOBJ* surface, const DrawState& state, POINTL origin, const RECTL& target);
  CLIPOBJ* get() { return &clip_; }
  bool Empty() const { return empty_; }
  // The region's rectangles (the surface's rectangle when unclipped).
  const std::vector<RECTL>& Rects() const { return rects_; }

 private:
  CLIPOBJ clip_ = {};
  std::vector<RECTL> rects_;
  bool empty_ = false;
};

// Draws a shape with the state's pen and brush (for a band: the page moved
// by -origin).
bool DrawShape(const ShapeDriver& d, SURFOBJ* surface, const DocItem& shape, const DrawState& state, POINTL origin,
               std::string& error);

// The pixels inside the polygons (device pixels, each figure closed), as
// rectangles: even-odd or winding over all figures together; with
// `separately`, the union of each figure's own inside.
std::vector<RECTL> PolygonRects(const std::vector<std::vector<double>>& figures, bool winding, bool separately);
