// Gray transfer tables and gray pattern brushes.
//
// On monochrome devices a colour becomes the gray level
// red[R] + green[G] + blue[B] (0 black .. 255 white): three 256-entry tables
// that carry the luminance weights and the devmode's lightness or gamma.
// The three tables live in one 768-byte block owned through the red pointer.
#pragma once

#include "config/envdevmode.h"
#include "render/common/pdlstate.h"

constexpr DWORD XFER_ENTRIES = 256;
constexpr DWORD XFERS_SIZE = 3 * XFER_ENTRIES;
struct XFERS {
  BYTE red[XFER_ENTRIES];
  BYTE green[XFER_ENTRIES];
  BYTE blue[XFER_ENTRIES];
};
static_assert(sizeof(XFERS) == XFERS_SIZE);
static_assert(offsetof(XFERS, green) == 256 && offsetof(XFERS, blue) == 512);

// Luminance weights, single precision.
constexpr float XFER_WEIGHT_RED = 0.3001f;
constexpr float XFER_WEIGHT_GREEN = 0.59001f;
constexpr float XFER_WEIGHT_BLUE = 0.11f;

// Gamma channel constants: 1000 x log10 of the weights 0.300, 0.590, 0.110.
constexpr LONG XFER_GAMMA_RED = -523;
constexpr LONG XFER_GAMMA_GREEN = -229;
constexpr LONG XFER_GAMMA_BLUE = -959;
// Gamma values (thousandths) above this are taken as this.
constexpr LONG XFER_GAMMA_MAX = 4000;
constexpr LONG XFER_LIGHTNESS_MAX = 100;

// 1000 x log10(i) rounded (entry 77 holds 1887); entry 0 is unused here.
extern const LONG LOG10TBL[256];

BOOL AllocXfers(BYTE** red, BYTE** green, BYTE** blue);
void FreeXfers(BYTE** red, BYTE** green, BYTE** blue);
// Builds the tables from the devmode's gamma (sGamma, thousandths) or, when
// that is 0 or negative, from the lightness of the all-classes
// colour-correction record. A null devmode gives the default tables. FALSE
// only when a table pointer is null.
BOOL InitializeXfers(const ENVDEVMODE* devmode, BYTE* red, BYTE* green, BYTE* blue);

void SetDefaultXfers(BYTE* red, BYTE* green, BYTE* blue);
LONG SetXferValue(LONG i, float weight);

// lightness -100 .. 100 (clamped); 0 gives the default tables.
BOOL ComputeLightness(LONG lightness, BYTE* red, BYTE* green, BYTE* blue);
float ComputeLevel(LONG lightness);
LONG Darken(LONG i, float weight, float level);
LONG Lighten(LONG i, float weight, float level);

// gamma in thousandths, 1 .. XFER_GAMMA_MAX (larger values are clamped);
// FALSE for gamma <= 0, which has no meaning, with the tables untouched.
BOOL ComputeGamma(LONG gamma, BYTE* red, BYTE* green, BYTE* blue);
void GammaCorrection(LONG gamma, BYTE* table, LONG channel);

// ---- Gray pattern brushes ----------------------------------------------------

// The halftone cell a gray brush is rendered from: its size, bytes per
// pattern row and the halftone's pattern renderer.
struct GRAYCELL {
  LONG cx;
  LONG cy;
  LONG cbRow;
  const void* pDither;
  BOOL (*pfnGrayPattern)(const void* dither, LONG gray, BYTE* bits);
};
// Supplies the current halftone cell of a device; FALSE when there is none.
typedef BOOL (*PFN_GRAYCELLSOURCE)(PDLSTATE* rec, GRAYCELL* cell);
// By default the cell is the process's current halftone (HT_CurrentDither,
// render/common/halftone.h). Another source may be installed here; null
// returns to the current halftone.
void XFER_SetGrayCellSource(PFN_GRAYCELLSOURCE source);

// gray is clamped to 0 .. 255. NULL without a halftone cell, for a bad cell
// or when memory runs out. Fits PDLSTATE::pfnCreateGrayBrush.
GRAYBRUSH* CreateGrayBrush(PDLSTATE* rec, LONG gray);
// FALSE for NULL or a brush that is not a pattern brush. Fits
// PDLSTATE::pfnDestroyGrayBrush.
BOOL DestroyGrayBrush(GRAYBRUSH* brush);
