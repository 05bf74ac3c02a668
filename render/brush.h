// Brush realization and user patterns.
//
// The graphics engine hands a pattern brush to PDLRealizeBrush, which keeps
// it as an RBRUSH (render/common/pdlstate.h) in memory the engine allocates
// for the brush. When a fill uses it, PCLNTWritePattern downloads it as PCL
// user pattern (two colours: the pattern's background and foreground) once
// per brush, until another pattern has been sent.
//
// On a monochrome device an 8 x 8 two-colour pattern whose colours are not
// pure black and white becomes a halftoned pattern: each colour is replaced
// by the gray brush of its gray level, masked by the pattern.
#pragma once

#include "plat/engine.h"
#include "render/common/pdlstate.h"
#include "render/pdev.h"

// Bytes of the fixed part of a realized brush: the header, the bits from
// RBRUSH_BITS_OFFSET, then 4 spare bytes before the palette.
constexpr DWORD RBRUSH_BITS_OFFSET = sizeof(RBRUSH);
constexpr DWORD RBRUSH_FIXED_BYTES = 44;
static_assert(RBRUSH_BITS_OFFSET == 40);
// The engine's hatch index is kept offset by this.
constexpr DWORD RBRUSH_HATCH_BIAS = 7;
// Pattern identifiers of realized brushes count from here (gray fill
// patterns use keys below it).
constexpr WORD RBRUSH_FIRST_ID = 1000;

// PCL user-pattern formats.
enum : BYTE {
  PCLPAT_FORMAT_MONO = 0,
  PCLPAT_FORMAT_COLOR = 1,
  PCLPAT_FORMAT_MONO_RES = 20,
  PCLPAT_FORMAT_COLOR_RES = 21,
};

BOOL PDLRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate, ULONG hatch,
                     PDEV* pdev);
BOOL SetMergedPatternAndColor(PDEV* pdev, RBRUSH** realized, SURFOBJ* pattern, DWORD setColour, DWORD clearColour,
                              XLATEOBJ* xlate, BRUSHOBJ* brush);
BOOL MergeBits(PDEV* pdev, GRAYBRUSH* cell, SURFOBJ* pattern, BOOL keepSetBits, BOOL invert);
BOOL CombineBrushes(PDEV* pdev, GRAYBRUSH* a, GRAYBRUSH* b);
// rowBytes: in, the source row stride; out, the new row bytes. The new bits
// are a locked movable block (free through its handle), NULL without memory.
BYTE* DoublePattern(PDEV* pdev, const BYTE* bits, LONG* width, LONG* height, LONG* rowBytes, BOOL invert);
// Fits PDLSTATE::pfnPCLNTWritePattern.
BOOL PCLNTWritePattern(PDLSTATE* rec, RBRUSH* brush, DWORD* fore, DWORD* back);

// Installs the brush and gray-brush hooks of the writers' view of a device.
void BRUSH_BindHooks(PDLSTATE* rec);
