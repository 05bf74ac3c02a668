// The graphics engine's queries about the resident fonts: the shared glyph
// set, the font tree, glyph and device metrics, advance widths, extended
// text metrics and the point size of a realised font.
#include <cmath>
#include <cstring>

#include "config/envdevmode.h"
#include "render/common/layout.h"
#include "vector/fonts.h"

// One set serves all the resident fonts. ComputePCLGlyphSet makes it, FreePCLGlyphSet drops it,
// and PDLQueryFontTree hands out the pointer without passing on ownership.
FD_GLYPHSET* gpGlyphSet = nullptr;

namespace {

// a x b / c rounded half away from zero; -1 when c is 0 or the result does
// not fit.
LONG MulDiv(LONG a, LONG b, LONG c) {
  if (c == 0) return -1;
  LONGLONG n = static_cast<LONGLONG>(a) * b;
  const bool negative = (n < 0) != (c < 0);
  // Works on magnitudes, so that adding half the divisor rounds both signs alike: -5 x 1 / 2 gives
  // (5 + 1) / 2 = 3 and then -3.
  ULONGLONG un = n < 0 ? static_cast<ULONGLONG>(-n) : static_cast<ULONGLONG>(n);
  ULONGLONG uc = c < 0 ? static_cast<ULONGLONG>(-static_cast<LONGLONG>(c)) : static_cast<ULONGLONG>(c);
  ULONGLONG q = (un + uc / 2) / uc;
  if (q > 0x7FFFFFFFull) return -1;
  return negative ? -static_cast<LONG>(q) : static_cast<LONG>(q);
}

// 28.4 value rounded to a whole pixel.
FIX RoundFix(LONGLONG v) { return static_cast<FIX>((v + 8) & ~static_cast<LONGLONG>(15)); }

// The length of (x, y) after the font's transform, in 28.4 units (or
// integer units with `integer`); FALSE when the transform refuses.
bool Length(XFORMOBJ* xo, LONG x, LONG y, bool integer, LONG* length, POINTL* vector = nullptr) {
  // In 28.4 units a length of 12.5 pixels comes back as 200. The length and the vector are written
  // only on success.
  POINTL in{x, y}, out{};
  if (!XFORMOBJ_bApplyXform(xo, integer ? XF_LTOL : XF_LTOFX, 1, &in, &out)) return false;
  *length = iHipot(out.x, out.y);
  if (vector) *vector = out;
  return true;
}

// Unlike Length this keeps sign and direction, which the underline and strikeout offsets need.
bool Apply(XFORMOBJ* xo, LONG x, LONG y, POINTL* out) {
  POINTL in{x, y};
  return XFORMOBJ_bApplyXform(xo, XF_LTOL, 1, &in, out) != 0;
}

// The devmode pointer is copied out of the device block by offset, so the field need not be
// aligned. Without a device or a devmode both values are 0, and callers have to allow for that
// before dividing.
void Resolutions(BYTE* pdev, LONG* x, LONG* y) {
  ENVDEVMODE* dm = nullptr;
  if (pdev) std::memcpy(&dm, pdev + fontpdev::kDevmode, sizeof dm);
  *x = dm ? dm->dm.dmPrintQuality : 0;
  *y = dm ? dm->dm.dmYResolution : 0;
}

void PutLong(BYTE* pdev, DWORD offset, LONG v) { std::memcpy(pdev + offset, &v, sizeof v); }

// The device's page layout, for sizes in the current N-up cell.
void BindLayout(BYTE* pdev, PDLSTATE* rec) {
  PDL_BindPdev(rec, pdev, nullptr);
  LAYOUT_BindState(rec, reinterpret_cast<LAYOUT*>(pdev + fontpdev::kLayout));
}

}  // namespace

// Rounds up to a whole unit: (3, 4) gives 5 and (1, 1) gives 2. Lengths beyond the range of a LONG
// are capped at 0x7FFFFFFF.
LONG iHipot(LONG x, LONG y) {
  const ULONGLONG ax = x < 0 ? 0ull - static_cast<ULONGLONG>(static_cast<LONGLONG>(x)) : static_cast<ULONGLONG>(x);
  const ULONGLONG ay = y < 0 ? 0ull - static_cast<ULONGLONG>(static_cast<LONGLONG>(y)) : static_cast<ULONGLONG>(y);
  ULONGLONG r;
  if (ax == 0) {
    r = ay;
  } else if (ay == 0) {
    r = ax;
  } else {
    // The smallest r with r * r >= x * x + y * y, in 64 bits.
    const ULONGLONG sum = ax * ax + ay * ay;
    // A double cannot hold every 64-bit sum exactly, so this root may be slightly off; the two
    // loops below move it to the exact value.
    r = static_cast<ULONGLONG>(std::sqrt(static_cast<double>(sum)));
    while (r > 0 && (r - 1) * (r - 1) >= sum) --r;
    while (r * r < sum) ++r;
  }
  return r > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<LONG>(r);
}

// Sizes are in 1/100 point and go to the nearest quarter point: 1037 gives 1025, 1038 gives 1050
// and 1088 gives 1100. Negative sizes come back unchanged.
LONG RndToQtrPt(LONG size) {
  const LONG rest = size % 100;
  if (rest < 0) return size;
  const LONG whole = size - rest;
  if (rest <= 12) return whole;
  if (rest <= 37) return whole + 25;
  if (rest <= 62) return whole + 50;
  if (rest <= 87) return whole + 75;
  return whole + 100;
}

BOOL ComputePCLGlyphSet() {
  if (!gpGlyphSet) gpGlyphSet = EngComputeGlyphSet(0, 0, 256);
  return gpGlyphSet != nullptr;
}

void FreePCLGlyphSet() {
  if (gpGlyphSet) EngFreeGlyphSet(gpGlyphSet);
  // Null makes a second call do nothing and lets a later ComputePCLGlyphSet build the set again.
  gpGlyphSet = nullptr;
}

void* PDLQueryFontTree(void* dhpdev, ULONG_PTR file, ULONG face, ULONG mode, ULONG_PTR* id, BYTE* pdev) {
  if (id) *id = 0;
  if (!PCLDeviceFont(pdev, face)) return nullptr;
  if (mode == QFT_GLYPHSET) return gpGlyphSet;
  // Null without an error code of its own: no kerning pairs are offered. An unknown mode sets
  // ERROR_INVALID_PARAMETER instead.
  if (mode == QFT_KERNPAIRS) return nullptr;
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

// QFD_GLYPHANDBITMAP fills in one glyph's metrics and returns 0, as there are no bitmap bytes.
// QFD_MAXEXTENTS describes the whole font and returns the structure's size, also when buffer is
// null. Failure is -1.
LONG PDLQueryFontData(void* dhpdev, FONTOBJ* font, ULONG mode, HGLYPH hg, GLYPHDATA* glyphData, void* buffer,
                      ULONG size, BYTE* pdev) {
  NTM* ntm = font ? PCLDeviceFont(pdev, font->iFace) : nullptr;
  if (!ntm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  const IFIMETRICS* I = ntm->pIfi;
  XFORMOBJ* T = FONTOBJ_pxoGetXform(font);
  if (mode == QFD_GLYPHANDBITMAP) {
    if (!glyphData) return 0;
    if (!T) return -1;
    LONG w;
    if (!PCLGlyphWidth(ntm, hg, &w)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    LONG bottom, top, s;
    POINTL unit;
    // 4096 units along the baseline are transformed and widths are scaled from the result, which
    // loses less to rounding than transforming a small width by itself.
    if (!Length(T, 0, I->rclFontBox.bottom, false, &bottom) || !Length(T, 0, I->rclFontBox.top, false, &top) ||
        !Length(T, 4096, 0, false, &s, &unit))
      return -1;
    std::memset(glyphData, 0, sizeof *glyphData);
    glyphData->hg = hg;
    // Length returns magnitudes, so the sign is put back from the font box.
    glyphData->fxInkBottom = RoundFix(I->rclFontBox.bottom < 0 ? -LONGLONG(bottom) : bottom);
    glyphData->fxInkTop = RoundFix(I->rclFontBox.top < 0 ? -LONGLONG(top) : top);
    // With w = 500 and s = 1600 the quotient is 195 sixteenths of a pixel, which RoundFix turns
    // into 192, an advance of 12 pixels.
    glyphData->fxD = RoundFix(LONGLONG(w) * s / 4096);
    glyphData->fxA = 0;
    glyphData->fxAB = glyphData->fxD;
    // The advance as a vector, so that a rotated font moves in y as well. The low parts stay 0
    // from the memset.
    glyphData->ptqD.x.HighPart = RoundFix(LONGLONG(unit.x) * w / 4096);
    glyphData->ptqD.y.HighPart = RoundFix(LONGLONG(unit.y) * w / 4096);
    return 0;
  }
  if (mode != QFD_MAXEXTENTS) return -1;
  if (!buffer) return sizeof(FD_DEVICEMETRICS);
  if (size < sizeof(FD_DEVICEMETRICS)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return -1;
  }
  if (!T) return -1;
  const LONG em = I->fwdUnitsPerEm;
  // PCLFillIfimetrics writes 1 into the low four bits for a fixed pitch and 2 otherwise.
  const bool fixed = (I->jWinPitchAndFamily & 0x0F) == 1;
  LONG baseLen, sideLen, cxMax, ascender, descender;
  POINTL base, side, ul, so, ulThick;
  // Base and side lengths of 0 are refused here because they are divisors below.
  if (!Length(T, em, 0, false, &baseLen, &base) || !Length(T, 0, -em, false, &sideLen, &side) ||
      !Length(T, I->fwdMaxCharInc, 0, true, &cxMax) || !Length(T, 0, I->rclFontBox.top, false, &ascender) ||
      !Length(T, 0, I->rclFontBox.bottom < 0 ? -I->rclFontBox.bottom : I->rclFontBox.bottom, false, &descender) ||
      !Apply(T, 0, -I->fwdUnderscorePosition, &ul) || !Apply(T, 0, -I->fwdStrikeoutPosition, &so) ||
      !Apply(T, 0, I->fwdUnderscoreSize, &ulThick) || baseLen == 0 || sideLen == 0)
    return -1;
  FD_DEVICEMETRICS dm;
  std::memset(&dm, 0, sizeof dm);
  dm.flRealizedType = 0;
  dm.pteBase = {static_cast<FLOATL>(base.x) / baseLen, static_cast<FLOATL>(base.y) / baseLen};
  dm.pteSide = {static_cast<FLOATL>(side.x) / sideLen, static_cast<FLOATL>(side.y) / sideLen};
  if (glyphData) {
    LONG xRes, yRes;
    Resolutions(pdev, &xRes, &yRes);
    if (xRes > 0) {
      const double h = sideLen / 16.0;  // em height in pixels
      const double points = h * 72 / xRes;
      const LONG wholePoints = static_cast<LONG>(std::lround(points));
      double leadingPoints;
      if (I->jWinPitchAndFamily & 0x10) leadingPoints = 2;
      else if (I->jWinPitchAndFamily & 0x20) leadingPoints = wholePoints <= 12 ? 2 : wholePoints == 13 ? 3 : 4;
      else leadingPoints = points * 196 / 1000;
      double internal = (double(I->rclFontBox.top) - I->rclFontBox.bottom) * h / em;
      if (internal < 0) internal = 0;
      const double ext = (leadingPoints * xRes / 72 - internal) * 16;
      dm.lNonLinearExtLeading = (fixed || ext < 0) ? 0 : static_cast<LONG>(ext);
      if (fixed) dm.lNonLinearIntLeading = 0;
    }
  }
  dm.cxMax = static_cast<ULONG>(cxMax);
  // A nonzero lD tells the engine that all glyphs share this advance; 0 means that widths vary.
  dm.lD = fixed ? cxMax : 0;
  dm.fxMaxAscender = RoundFix(ascender);
  dm.fxMaxDescender = RoundFix(descender);
  dm.ptlUnderline1 = ul;
  dm.ptlStrikeOut = so;
  dm.ptlULThickness = ulThick;
  dm.ptlSOThickness = ulThick;
  std::memcpy(buffer, &dm, sizeof dm);
  return sizeof(FD_DEVICEMETRICS);
}

BOOL PDLQueryAdvanceWidths(void* dhpdev, FONTOBJ* font, ULONG mode, const HGLYPH* glyphs, void* widths,
                           ULONG count, BYTE* pdev) {
  if (mode != QAW_GETWIDTHS && mode != QAW_GETEASYWIDTHS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (count == 0) return TRUE;
  NTM* ntm = font ? PCLDeviceFont(pdev, font->iFace) : nullptr;
  if (!ntm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  XFORMOBJ* T = FONTOBJ_pxoGetXform(font);
  LONG s;
  if (!T || !glyphs || !widths || !Length(T, 4096, 0, false, &s)) return FALSE;
  auto* out = static_cast<USHORT*>(widths);
  for (ULONG i = 0; i < count; ++i) {
    LONG w;
    if (!PCLGlyphWidth(ntm, glyphs[i], &w)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // The same formula as for fxD in PDLQueryFontData. The two must stay in step, or the queries
    // would report different advances for one glyph.
    const LONGLONG v = RoundFix(LONGLONG(w) * s / 4096);
    // The results are 16-bit values in 28.4 units, so the cap is the largest whole pixel count
    // that fits: 0xFFF0, or 4095 pixels.
    out[i] = static_cast<USHORT>(v > 0xFFF0 ? 0xFFF0 : v);
  }
  return TRUE;
}

// Answers which escapes are supported and copies the extended text metrics out of the font's PFM
// data. The support question needs neither a font nor a device.
ULONG PDLFontManagement(void* surface, FONTOBJ* font, ULONG mode, ULONG inSize, const void* in, ULONG outSize,
                        void* out, BYTE* pdev) {
  if (mode == QUERYESCSUPPORT) {
    if (!in || inSize < sizeof(ULONG)) return 0;
    ULONG asked;
    std::memcpy(&asked, in, sizeof asked);
    return asked == QUERYESCSUPPORT || asked == GETEXTENDEDTEXTMETRICS;
  }
  if (mode == GETEXTENDEDTEXTMETRICS && pdev) {
    NTM* ntm = font ? PCLDeviceFont(pdev, font->iFace) : nullptr;
    if (!ntm) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (!out || outSize < sizeof(EXTTEXTMETRIC)) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(out, ntm->pEtm, sizeof(EXTTEXTMETRIC));
    return TRUE;
  }
  return 0;
}

// Returns the size to use on the printer, while height receives the unscaled size, both in 1/100
// point. An em of 100 pixels at 600 dpi gives 100 x 7200 / 600 = 1200, which is 12 point.
LONG GetPointSize(BYTE* pdev, FONTOBJ* font, LONG* height) {
  LONG xRes, yRes;
  Resolutions(pdev, &xRes, &yRes);
  if (!pdev || !font || !height) return -1;
  XFORMOBJ* T = FONTOBJ_pxoGetXform(font);
  IFIMETRICS* ifi = FONTOBJ_pifi(font);
  if (!T || !ifi) return -1;
  const LONG em = ifi->fwdUnitsPerEm;
  LONG w, h;
  if (!Length(T, em, 0, true, &w) || !Length(T, 0, em, true, &h)) return -1;
  // Nonzero when the transformed em differs in width and height, measured in whole pixels.
  PutLong(pdev, fontpdev::kScaledFont, w != h);
  *height = MulDiv(h, 7200, yRes);
  // The engine draws the whole page; in an N-up cell (or a zoomed or
  // poster page) the printer's font is as much smaller as the page is. The
  // scaled size is the engine's own size scaled, to 1/100 point: rounded to
  // a quarter point (before or after scaling) its advances would run up to
  // 2 % off the scaled glyph positions.
  PDLSTATE rec;
  BindLayout(pdev, &rec);
  PutLong(pdev, fontpdev::kPointWidth, ScaleNupWd(&rec, MulDiv(w, 7200, xRes)));
  if (PDL_DriverScalesNup(&rec)) return ScaleNupHt(&rec, *height);
  return RndToQtrPt(*height);
}
