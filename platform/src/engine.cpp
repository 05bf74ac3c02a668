// Graphics-engine services for the driver's font code: the glyph set of a
// single-byte code page, and the font and transform objects.
#include "plat/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plat/strings.h"

namespace {

// Builds glyph-set tables for a range of single-byte codes, hands out the pointers stored in font
// objects, and classifies or applies transforms. A glyph set is one calloc block holding the
// header, the runs and then the glyph handles, so EngFreeGlyphSet releases it with a single free.
// Point transforms are computed in doubles and pass through ToLong, which turns a result that does
// not fit into a failure of the call.
struct CodeChar {
  WCHAR wc;
  HGLYPH code;
};

// Rounds to the nearest integer (halves away from zero); FALSE outside 32 bits.
bool ToLong(double v, LONG* out) {
  // NaN and infinity must be refused before the cast below, whose result would be undefined for
  // them.
  if (!std::isfinite(v)) return false;
  double r = std::round(v);
  if (r < -2147483648.0 || r > 2147483647.0) return false;
  *out = static_cast<LONG>(r);
  return true;
}

}  // namespace

PLATAPI FD_GLYPHSET* EngComputeGlyphSet(INT codePage, INT firstChar, INT cChars) {
  // The subtraction keeps the last code at or below 255: with firstChar 250 at most 6 characters
  // are accepted.
  if (cChars <= 0 || firstChar < 0 || firstChar > 255 || cChars > 256 - firstChar) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const UINT cp = codePage == 0 ? 0u : static_cast<UINT>(codePage);
  std::vector<CodeChar> chars;
  chars.reserve(static_cast<size_t>(cChars));
  for (INT i = 0; i < cChars; ++i) {
    char ansi = static_cast<char>(firstChar + i);
    WCHAR wc = 0;
    if (MultiByteToWideChar(cp, 0, &ansi, 1, &wc, 1) != 1) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    chars.push_back({wc, static_cast<HGLYPH>(firstChar + i)});
  }
  // Ascending characters; a character shared by two codes keeps the first.
  std::stable_sort(chars.begin(), chars.end(), [](const CodeChar& a, const CodeChar& b) { return a.wc < b.wc; });
  // unique compares neighbours only, so it depends on the sort above; the sort's stability is what
  // leaves the lowest code first.
  chars.erase(std::unique(chars.begin(), chars.end(), [](const CodeChar& a, const CodeChar& b) { return a.wc == b.wc; }),
              chars.end());
  ULONG runs = 0;
  // A run is a stretch of consecutive characters: A, B, C, a, b makes two. The filling loop below
  // must use the same test, or it would write past the runs allocated here.
  for (size_t i = 0; i < chars.size(); ++i)
    if (i == 0 || chars[i].wc != chars[i - 1].wc + 1) ++runs;
  const size_t header = offsetof(FD_GLYPHSET, awcrun) + runs * sizeof(WCRUN);
  const size_t bytes = header + chars.size() * sizeof(HGLYPH);
  auto* set = static_cast<FD_GLYPHSET*>(std::calloc(1, bytes));
  if (!set) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  set->cjThis = static_cast<ULONG>(bytes);
  set->flAccel = 0;
  set->cGlyphsSupported = static_cast<ULONG>(chars.size());
  set->cRuns = runs;
  auto* handles = reinterpret_cast<HGLYPH*>(reinterpret_cast<BYTE*>(set) + header);
  WCRUN* run = nullptr;
  ULONG r = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (i == 0 || chars[i].wc != chars[i - 1].wc + 1) {
      run = &set->awcrun[r++];
      run->wcLow = chars[i].wc;
      run->cGlyphs = 0;
      // The pointer leads into the same block, so the handle of character wcLow + k is phg[k].
      run->phg = handles + i;
    }
    ++run->cGlyphs;
    handles[i] = chars[i].code;
  }
  return set;
}

PLATAPI void EngFreeGlyphSet(FD_GLYPHSET* set) { std::free(set); }

PLATAPI XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* font) { return font ? font->pxoHost : nullptr; }

PLATAPI IFIMETRICS* FONTOBJ_pifi(FONTOBJ* font) { return font ? font->pifiHost : nullptr; }

PLATAPI void* FONTOBJ_pvTrueTypeFontFile(FONTOBJ* font, ULONG* size) {
  void* image = font ? font->pvTrueTypeHost : nullptr;
  if (size) *size = image ? font->cjTrueTypeHost : 0;
  return image;
}

PLATAPI ULONG XFORMOBJ_iGetXform(XFORMOBJ* xform, XFORMOBJ* copy) {
  if (!xform) return static_cast<ULONG>(-1);
  if (copy) *copy = *xform;
  const bool offset = xform->eDx != 0 || xform->eDy != 0;
  if (xform->eM12 == 0 && xform->eM21 == 0) {
    if (xform->eM11 == 1 && xform->eM22 == 1) return offset ? GX_OFFSET : GX_IDENTITY;
    return GX_SCALE;
  }
  return GX_GENERAL;
}

PLATAPI BOOL XFORMOBJ_bApplyXform(XFORMOBJ* xform, ULONG mode, ULONG count, const void* in, void* out) {
  if (!xform || (count && (!in || !out)) || mode > XF_INV_FXTOL) return FALSE;
  double m11 = xform->eM11, m12 = xform->eM12, m21 = xform->eM21, m22 = xform->eM22;
  double inScale = 1, outScale = 1;
  if (mode == XF_INV_LTOL || mode == XF_INV_FXTOL) {
    const double det = m11 * m22 - m12 * m21;
    // A singular matrix has no inverse, so the inverse modes fail here instead of dividing by
    // zero.
    if (det == 0 || !std::isfinite(det)) return FALSE;
    const double i11 = m22 / det, i12 = -m12 / det, i21 = -m21 / det, i22 = m11 / det;
    m11 = i11, m12 = i12, m21 = i21, m22 = i22;
  }
  // Fixed-point results have four fraction bits: 1.5 leaves as 24.
  if (mode == XF_LTOFX) outScale = 16;
  if (mode == XF_INV_FXTOL) inScale = 1.0 / 16;
  const auto* src = static_cast<const POINTL*>(in);
  auto* dst = static_cast<POINTL*>(out);
  for (ULONG i = 0; i < count; ++i) {
    const double x = src[i].x * inScale, y = src[i].y * inScale;
    LONG rx, ry;
    // Both coordinates are computed before either is stored, so in and out may be the same array.
    // On failure the points already converted stay in out.
    if (!ToLong((x * m11 + y * m21) * outScale, &rx) || !ToLong((x * m12 + y * m22) * outScale, &ry)) return FALSE;
    dst[i].x = rx;
    dst[i].y = ry;
  }
  return TRUE;
}
