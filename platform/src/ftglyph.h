// The platform's TrueType rasterizer: opens a TrueType file or collection
// image held in memory, answers its names, metrics and character map, and
// renders glyphs as 1-bit bitmaps through FreeType.
//
// Coordinates: font units are y up; every pixel result is in device style,
// x to the right and y DOWN (a glyph's top-left corner above the baseline
// has a negative y). Callers that want y up (GLYPHMETRICS) negate y.
//
// The face reads only the caller's image (it is not copied); the image must
// stay at its address and unchanged while the face lives. Every call is
// serialised on one process-wide lock around the FreeType library.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/base.h"

namespace plat::ft {

struct FontNames {
  std::u16string family;  // name id 1
  std::u16string style;   // name id 2
  std::u16string unique;  // name id 3
  std::u16string full;    // name id 4
};

// Values straight from the font's tables, in font units unless said.
struct FontMetrics {
  uint16_t unitsPerEm = 0;
  uint32_t numGlyphs = 0;
  // head
  int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  uint16_t macStyle = 0;
  int16_t indexToLocFormat = 0;
  // hhea
  int16_t hheaAscender = 0, hheaDescender = 0, hheaLineGap = 0;
  uint16_t advanceWidthMax = 0;
  int16_t caretSlopeRise = 1, caretSlopeRun = 0;
  // OS/2 (hasOs2 false: the fields keep values derived from head/hhea)
  bool hasOs2 = false;
  uint16_t os2Version = 0;
  int16_t xAvgCharWidth = 0;
  uint16_t usWeightClass = 400;
  uint16_t usWidthClass = 5;
  uint16_t fsType = 0;
  int16_t subscriptXSize = 0, subscriptYSize = 0, subscriptXOffset = 0, subscriptYOffset = 0;
  int16_t superscriptXSize = 0, superscriptYSize = 0, superscriptXOffset = 0, superscriptYOffset = 0;
  int16_t strikeoutSize = 0, strikeoutPosition = 0;
  int16_t familyClass = 0;
  uint8_t panose[10] = {};
  char vendor[4] = {' ', ' ', ' ', ' '};
  uint16_t fsSelection = 0;
  uint16_t firstChar = 0, lastChar = 0;
  int16_t typoAscender = 0, typoDescender = 0, typoLineGap = 0;
  uint16_t winAscent = 0, winDescent = 0;  // winDescent positive below the baseline
  int16_t xHeight = 0, capHeight = 0;      // 0 before OS/2 version 2
  // post
  int32_t italicAngle = 0;  // 16.16 degrees, negative leaning right
  int16_t underlinePosition = 0, underlineThickness = 0;
  bool fixedPitch = false;
  // Derived.
  bool bold = false;    // fsSelection 0x20, or macStyle bit 0 without OS/2
  bool italic = false;  // fsSelection 0x1, or macStyle bit 1 without OS/2
  bool symbol = false;  // the character map is the symbol map (3, 0)
};

enum class RowAlign { Byte, Dword };

// How a glyph is placed: font units are scaled to emPixels pixels per em,
// then the 2x2 matrix (y up on both sides, like a MAT2) is applied.
struct GlyphTransform {
  double emPixels = 0;
  double xx = 1, xy = 0, yx = 0, yy = 1;  // out.x = xx*x + xy*y; out.y = yx*x + yy*y
  bool embolden = false;                  // simulated bold
  bool italicize = false;                 // simulated italic (a slant of about 20 degrees)
};

struct GlyphBitmap {
  int32_t originX = 0;  // the bitmap's top-left pixel from the pen position, y down
  int32_t originY = 0;
  uint32_t width = 0;   // black box; 0 x 0 for a glyph without ink
  uint32_t height = 0;
  uint32_t stride = 0;  // bytes per row
  std::vector<uint8_t> bits;  // height rows, top down, MSB first
  int32_t advanceX16 = 0;     // advance vector in 28.4, y down
  int32_t advanceY16 = 0;
  int32_t advanceX = 0;       // the same in whole pixels (rounded)
  int32_t advanceY = 0;
  int32_t advance16 = 0;      // length of the advance along the baseline, 28.4
};

enum class Error { None, BadArgument, BadFont, NoGlyph, TooLarge, NoMemory };

class Face {
 public:
  // The face-th face of a TrueType file (face 0) or collection. Null and the
  // reason for an empty, truncated or malformed image or a face index out of
  // range.
  static std::unique_ptr<Face> Open(const void* image, size_t size, uint32_t face, Error* error = nullptr);
  // Faces in the image (1 for a plain TrueType file); 0 for a bad image.
  static uint32_t CountFaces(const void* image, size_t size);
  ~Face();
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  const FontNames& Names() const { return names_; }
  const FontMetrics& Metrics() const { return metrics_; }
  // The glyph of a Unicode character by the font's Unicode map (for a symbol
  // font: its symbol map, where U+0020..U+00FF also reach U+F020..U+F0FF);
  // 0 (the missing glyph) when the font has none.
  uint32_t GlyphIndex(char32_t ch) const;
  // The advance width of a glyph in font units (hmtx); false for a glyph
  // index out of range.
  bool AdvanceWidth(uint32_t glyph, uint16_t* advance) const;
  // Renders the glyph. Error::TooLarge when the bitmap would exceed 16384
  // pixels on a side or 64 MB.
  Error Render(uint32_t glyph, const GlyphTransform& xform, RowAlign align, GlyphBitmap* out) const;

 private:
  Face() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  FontNames names_;
  FontMetrics metrics_;
};

}  // namespace plat::ft
