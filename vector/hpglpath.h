// HP-GL/2 output of path strokes, path fills, stroke-and-fill calls and brush
// rectangles, with the clip-window routines and the line-attribute setters
// that the text output uses as well.
//
// The four drawing functions sit in the drawing-function table (render/
// outfunc.h: slots 3, 4, 5 and 8). Every routine here takes the device
// record and binds the writers' view onto it itself.
#pragma once

#include "plat/base.h"
#include "plat/engine.h"
#include "render/pdev.h"

// The clip enumeration buffer: a count and one rectangle.
constexpr ULONG HPGL_CLIPBUF_SIZE = 20;
static_assert(sizeof(ENUMRECTS) == HPGL_CLIPBUF_SIZE);

// Bits of HPGLGetClipRect's result.
enum : WORD {
  HPGLCLIP_MORE = 0x1,     // more rectangles follow
  HPGLCLIP_NOTHING = 0x2,  // nothing to draw on this pass
};

// Writes the whole path: in polygon form (stroke FALSE) as one HP-GL/2
// polygon of all figures, in stroke form as pen moves and lines. Always
// TRUE; the last four arguments are not used.
BOOL DrvCommonPath(PDEV* pdev, PATHOBJ* path, BOOL stroke, XFORMOBJ* xform = nullptr, BRUSHOBJ* brush = nullptr,
                   POINTL* brushOrigin = nullptr, LINEATTRS* lineAttrs = nullptr);
// The path's bounds in device pixels, right and bottom exclusive.
void GetPathBoundingBox(PATHOBJ* path, RECTL* bounds);

// Sets up the HP-GL/2 input window for the clip (and the N-up cell): 1 when
// a window is in force, 0 when none is. *complex becomes 1 for a complex
// region, whose rectangles the caller then takes with HPGLGetClipRect.
LONG bDoHPGLClipObj(PDEV* pdev, CLIPOBJ* clip, const RECTL* bounds, LONG unused, LONG* complex);
// Takes the next rectangle of a complex clip and writes its window;
// HPGLCLIP_* bits.
WORD HPGLGetClipRect(PDEV* pdev, CLIPOBJ* clip, ENUMRECTS* buffer, LONG unused);
// One rectangle from the current pen position; the corners are in HP-GL/2
// space. Under a complex clip it is written as a polygon (the fill commands
// follow per clip rectangle), else as a relative rectangle fill.
void HPGLDrawRect(PDEV* pdev, const POINTL* topLeft, const POINTL* bottomRight, LONG complex);

void SetHPGLLineAttrs(PDEV* pdev, LINEATTRS* lineAttrs, XFORMOBJ* xform);
void SetHPGLUserDefLineType(PDEV* pdev, LINEATTRS* lineAttrs, XFORMOBJ* xform);
// A geometric length in device units under the transform.
LONG PCLWorldToDevice(XFORMOBJ* xform, FLOATL length);
// Screening of the stroke on monochrome devices after a gray fill.
void HPGLScreenVectors(PDEV* pdev);
// x, then y, in HP-GL/2 base-64 encoding.
void ConvertToBase64(PDEV* pdev, const POINTL* point);
