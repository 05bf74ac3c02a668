// Graphics-engine services for text: the string object with its glyph
// positions, glyph bitmaps of a realised font, and the engine's reading of
// TrueType font files (metrics record and character map) that the host
// uses to realise TrueType fonts.
#pragma once
#include <cstddef>

#include "plat/engine.h"

// STROBJ::flAccel.
enum : FLONG {
  SO_FLAG_DEFAULT_PLACEMENT = 0x1,  // the glyphs sit at the font's own advances
  SO_HORIZONTAL = 0x2,
  SO_VERTICAL = 0x4,
  SO_REVERSED = 0x8,
  SO_ZERO_BEARINGS = 0x10,
  SO_CHAR_INC_EQUAL_BM_BASE = 0x20,
  SO_MAXEXT_EQUAL_BM_SIDE = 0x40,
};

// FONTOBJ::flFontType simulation bits.
enum : ULONG {
  FO_SIM_BOLD = 0x2000,
  FO_SIM_ITALIC = 0x4000,
};

// Modes of FONTOBJ_cGetGlyphs.
enum : ULONG {
  FO_HGLYPHS = 0,
  FO_GLYPHBITS = 1,
  FO_PATHOBJ = 2,
};

constexpr HGLYPH HGLYPH_INVALID = 0xFFFFFFFF;

// A glyph bitmap: sizlBitmap.cx x sizlBitmap.cy pixels, 1 bit each, rows
// top down, each row (cx + 7) / 8 bytes (byte-aligned), the leftmost pixel
// in the most significant bit; a set bit is ink. ptlOrigin is the bitmap's
// top-left corner relative to the glyph's position on the baseline, in
// device pixels (x right, y down: negative y is above the baseline). A glyph
// without ink (a space) has a size of 0 x 0.
struct GLYPHBITS {
  POINTL ptlOrigin;
  SIZEL sizlBitmap;
  BYTE aj[1];
};
static_assert(offsetof(GLYPHBITS, sizlBitmap) == 8 && offsetof(GLYPHBITS, aj) == 16);

// What GLYPHPOS::pgdf points at: the glyph's definition. A GLYPHDATA
// begins with one, so a GLYPHDATA from FONTOBJ_cGetGlyphs may serve.
union GLYPHDEF {
  GLYPHBITS* pgb;
  PATHOBJ* ppo;
};
static_assert(sizeof(GLYPHDEF) == 4 && offsetof(GLYPHDATA, pgb) == 0);

// ---- Strings ------------------------------------------------------------------

// A string of the host: count glyphs (copied) and, when text is not null,
// their UTF-16 text (count units, copied; pwszOrg is then NUL-terminated
// after them). With inArray the public record carries every glyph in pgp;
// otherwise pgp is null and the glyphs are read through STROBJ_bEnum in
// batches of at most batch glyphs (0: all in one batch). accel, charInc
// and background (null: empty) fill flAccel, ulCharInc and rclBkGround.
// The platform owns the glyph array; pgdf of each glyph is kept as given.
// Null on bad arguments (count 0 or no glyphs) or without memory.
PLATAPI STROBJ* EngCreateString(ULONG count, const GLYPHPOS* glyphs, const WCHAR* text, FLONG accel,
                                ULONG charInc, const RECTL* background, BOOL inArray, ULONG batch);
// Frees a string of EngCreateString; null and others are ignored.
PLATAPI void EngDeleteString(STROBJ* string);
// Rewinds the enumeration to the first glyph.
PLATAPI void STROBJ_vEnumStart(STROBJ* string);
// The next batch of glyphs: *count glyphs from *glyphs (platform memory,
// valid until the string is deleted). TRUE while more batches follow, FALSE
// with the last batch (or past the end: then *count is 0). A string not made
// by EngCreateString yields its pgp array (cGlyphs glyphs) in one batch, or
// nothing when pgp is null.
PLATAPI BOOL STROBJ_bEnum(STROBJ* string, ULONG* count, GLYPHPOS** glyphs);
// The code page of the string's glyph handles: always 0 (the handles are
// not code-page characters of another code page).
PLATAPI DWORD STROBJ_dwGetCodePage(STROBJ* string);

// ---- Glyphs of a realised font ------------------------------------------------

// The glyphs of a TrueType font object (FO_TYPE_TRUETYPE with its whole
// file image in pvTrueTypeHost / cjTrueTypeHost; for a collection iFace is
// the 1-based face, 0 or 1 the first). Glyph handles are glyph indices.
// Rendered through the font's transform (FONTOBJ_pxoGetXform: notional
// space = font units, y up, to device pixels, y down) with the simulations
// of flFontType (FO_SIM_BOLD, FO_SIM_ITALIC).
//
// FO_GLYPHBITS: one glyph (count must be 1): *glyph receives a GLYPHDATA
// with hg, fxD (advance along the baseline, 28.4), fxA (the ink's start
// from the pen, 28.4), fxAB (the ink's end), fxInkTop / fxInkBottom (ink
// above / below the baseline along the font's y axis, 28.4: top positive,
// bottom negative below the baseline), rclInk (the bitmap's box in device
// pixels relative to the pen, right and bottom exclusive), ptqD (advance
// vector, 28.36) and pgb = the glyph's GLYPHBITS. The data belong to the
// platform and stay valid until the next FONTOBJ_cGetGlyphs call on the same
// font object or EngReleaseFontObject. FO_HGLYPHS answers the same GLYPHDATA
// without a bitmap (pgb null). Returns 1, or 0 for another mode or count,
// a font object that is not TrueType, no transform, a bad or truncated font
// file, a glyph index out of range or a glyph too large to render.
PLATAPI ULONG FONTOBJ_cGetGlyphs(FONTOBJ* font, ULONG mode, ULONG count, HGLYPH* handles, void** glyph);
// Frees what the platform keeps for a font object (its opened face and the
// last glyph answered); the host calls it when the font object goes away.
PLATAPI void EngReleaseFontObject(FONTOBJ* font);

// ---- TrueType files -------------------------------------------------------------

// The engine's metrics record of one face of a TrueType file or collection
// image (face 0-based): a 32-bit IFIMETRICS followed by the UTF-16 family,
// style, face (full) and unique names at their dp offsets, cjThis the whole
// block. Filled from the font's head, hhea, OS/2 and post tables; the family
// is name id 1 and the face name id 4 of the Windows Unicode names. Null for
// a bad or truncated image or a face out of range. Free with
// EngFreeTrueTypeMetrics.
PLATAPI IFIMETRICS* EngCreateTrueTypeMetrics(const void* image, ULONG size, ULONG face);
PLATAPI void EngFreeTrueTypeMetrics(IFIMETRICS* metrics);
// Faces in a TrueType image: 1 for a plain file, the count of a collection,
// 0 for a bad image.
PLATAPI ULONG EngTrueTypeFaceCount(const void* image, ULONG size);
// The glyph indices of count UTF-16 characters by the face's character map
// (0, the missing glyph, for a character the font lacks; symbol fonts also
// map U+0020..U+00FF to U+F020..U+F0FF). FALSE for a bad image, a face out
// of range or null pointers.
PLATAPI BOOL EngTrueTypeGlyphIndices(const void* image, ULONG size, ULONG face, const WCHAR* text, ULONG count,
                                     HGLYPH* glyphs);
