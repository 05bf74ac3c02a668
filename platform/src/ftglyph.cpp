// TrueType faces and glyph bitmaps through FreeType.
#include "ftglyph.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H
#include FT_TRUETYPE_TABLES_H
#include FT_SFNT_NAMES_H
#include FT_ADVANCES_H
#include FT_BITMAP_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace plat::ft {

namespace {

// Turns font images in memory into metrics, names, glyph indices, advances and one-bit bitmaps
// through FreeType. Face::Open checks the table directory, creates the FreeType face and copies
// metrics and names once; GlyphIndex, AdvanceWidth and Render then work on that face. One
// process-wide mutex guards the library and the faces, whose selected charmap and glyph slot
// change with each call. It is not recursive, so code holding it must not lock again. FreeType
// reads the caller's image in place, so the image must outlive the Face.
std::mutex& Lock() {
  static std::mutex m;
  return m;
}

// The one library of the process, made on first use; null when FreeType
// cannot start. Called with the lock held.
FT_Library Library() {
  // A failed start is remembered in tried, so later calls return null without another attempt.
  static FT_Library lib = nullptr;
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  return lib;
}

// kMaxSide limits the em size and both bitmap sides. A full 16384 by 16384 one-bit bitmap takes
// 2048 * 16384 bytes, or 32 MiB, so with these values the side limit is met before kMaxBytes.
constexpr uint32_t kMaxSide = 16384;
constexpr size_t kMaxBytes = 64u << 20;
// Pixel coordinates beyond this (in 26.6) are refused before FreeType sees
// them: its positions are 32-bit here.
constexpr double kMaxCoord26_6 = double(1 << 24);

// Platforms 0 and 3 hold big-endian 16-bit units, copied as they are, surrogates included; an odd
// last byte is dropped.
std::u16string DecodeName(const FT_SfntName& n) {
  std::u16string out;
  if (n.platform_id == 3 || n.platform_id == 0) {
    for (FT_UInt i = 0; i + 1 < n.string_len; i += 2)
      out.push_back(static_cast<char16_t>((n.string[i] << 8) | n.string[i + 1]));
  } else {
    // Mac Roman: the ASCII half is exact; the upper half is kept as Latin-1.
    for (FT_UInt i = 0; i < n.string_len; ++i) out.push_back(static_cast<char16_t>(n.string[i]));
  }
  return out;
}

// Rank of a name record for the names we report: Windows Unicode US English
// first, then any Windows Unicode, Unicode platform, Mac Roman.
int NameRank(const FT_SfntName& n) {
  if (n.platform_id == 3 && (n.encoding_id == 1 || n.encoding_id == 10 || n.encoding_id == 0))
    return n.language_id == 0x409 ? 4 : 3;
  if (n.platform_id == 0) return 2;
  if (n.platform_id == 1 && n.encoding_id == 0) return 1;
  // Rank 0 still beats the starting value of -1 in Open, so a record of another kind is used when
  // nothing better exists.
  return 0;
}

// The casts come before the shifts because a byte promoted to int could overflow when shifted left
// by 24.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Every table of the face's directory lies inside the image: FreeType reads
// some tables only when they are first used, so a cut image would otherwise
// open and fail (or answer zeros) later.
bool TablesInside(const uint8_t* data, size_t size, uint32_t index) {
  if (size < 12) return false;
  size_t dir = 0;
  if (Be32(data) == 0x74746366) {  // 'ttcf'
    if (size < 12) return false;
    const uint32_t faces = Be32(data + 8);
    // The offset of face index sits after the 12-byte collection header: face 2 has its entry at
    // byte 20 and needs 24 bytes of image.
    if (index >= faces || 12 + 4 * static_cast<size_t>(index) + 4 > size) return false;
    dir = Be32(data + 12 + 4 * static_cast<size_t>(index));
  } else if (index != 0) {
    return false;
  }
  // dir comes from the image in a collection, so it is tested before size - dir is formed, which
  // would otherwise wrap.
  if (dir > size || size - dir < 12) return false;
  const uint16_t tables = Be16(data + dir + 4);
  // Dividing the space left by the 16-byte record size gives how many records fit, with no product
  // to overflow.
  if ((size - dir - 12) / 16 < tables) return false;
  for (uint16_t t = 0; t < tables; ++t) {
    const uint8_t* rec = data + dir + 12 + 16 * static_cast<size_t>(t);
    // Both values are 32-bit, so their 64-bit sum cannot wrap. Offsets count from the start of the
    // image, in a collection too, and not from dir.
    const uint64_t offset = Be32(rec + 8), length = Be32(rec + 12);
    if (offset + length > size) return false;
  }
  return true;
}

}  // namespace

// Owns the FreeType face; the two charmap pointers belong to that face and die with it. The
// destructor takes the lock when face is set, so an Impl with a face must not be destroyed by code
// that already holds it.
struct Face::Impl {
  FT_Face face = nullptr;
  FT_CharMap unicodeMap = nullptr;
  FT_CharMap symbolMap = nullptr;
  ~Impl() {
    if (face) {
      std::lock_guard<std::mutex> g(Lock());
      FT_Done_Face(face);
    }
  }
};

// Defaulted here, where Impl is complete, because destroying impl_ needs its destructor.
Face::~Face() = default;

// Only the directory of face 0 is checked, so a count does not promise that every face will open.
// Bad input and FreeType failures both give 0.
uint32_t Face::CountFaces(const void* image, size_t size) {
  if (!image || size == 0 || size > 0x7FFFFFFF || !TablesInside(static_cast<const uint8_t*>(image), size, 0)) return 0;
  std::lock_guard<std::mutex> g(Lock());
  FT_Library lib = Library();
  if (!lib) return 0;
  FT_Face f = nullptr;
  // Face index -1 asks FreeType only how many faces the image has; the face it returns is good for
  // num_faces and must still be released.
  if (FT_New_Memory_Face(lib, static_cast<const FT_Byte*>(image), static_cast<FT_Long>(size), -1, &f) != 0) return 0;
  const uint32_t n = f->num_faces > 0 ? static_cast<uint32_t>(f->num_faces) : 0;
  FT_Done_Face(f);
  return n;
}

std::unique_ptr<Face> Face::Open(const void* image, size_t size, uint32_t index, Error* error) {
  auto fail = [&](Error e) {
    if (error) *error = e;
    return std::unique_ptr<Face>();
  };
  // The size limit fits a 32-bit FT_Long. FreeType reads the bits of a face index above the low 16
  // as a named-instance number, so larger values are refused.
  if (!image || size == 0 || size > 0x7FFFFFFF || index > 0xFFFF) return fail(Error::BadArgument);
  if (!TablesInside(static_cast<const uint8_t*>(image), size, index)) return fail(Error::BadFont);
  // self is declared before the lock guard, so on an early return the lock is released first and
  // self is destroyed after it.
  std::unique_ptr<Face> self(new Face);
  self->impl_ = std::make_unique<Impl>();
  std::lock_guard<std::mutex> g(Lock());
  FT_Library lib = Library();
  if (!lib) return fail(Error::NoMemory);
  FT_Face f = nullptr;
  if (FT_New_Memory_Face(lib, static_cast<const FT_Byte*>(image), static_cast<FT_Long>(size),
                         static_cast<FT_Long>(index), &f) != 0)
    return fail(Error::BadFont);
  self->impl_->face = f;
  auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(f, FT_SFNT_HEAD));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA));
  // Render divides by the units per em and the glyph checks rely on a positive count, so both are
  // settled here. A missing "head" or "hhea" gives a null pointer and fails as well.
  if (!FT_IS_SFNT(f) || !FT_IS_SCALABLE(f) || !head || !hhea || head->Units_Per_EM < 16 || f->num_glyphs <= 0) {
    // The face is released by Impl's destructor, which takes the lock.
    FT_Done_Face(f);
    // Clearing the pointer keeps Impl's destructor from releasing the face a second time.
    self->impl_->face = nullptr;
    return fail(Error::BadFont);
  }
  // The full-range map (3, 10) overrides whatever was found, while (3, 1) is taken only if nothing
  // is set, so either order of the two ends with (3, 10).
  for (int i = 0; i < f->num_charmaps; ++i) {
    FT_CharMap cm = f->charmaps[i];
    if (cm->platform_id == 3 && cm->encoding_id == 10) self->impl_->unicodeMap = cm;
    if (cm->platform_id == 3 && cm->encoding_id == 1 && !self->impl_->unicodeMap) self->impl_->unicodeMap = cm;
    if (cm->platform_id == 3 && cm->encoding_id == 0) self->impl_->symbolMap = cm;
  }
  // Without a Windows Unicode map, the first map of the Unicode platform stands in.
  if (!self->impl_->unicodeMap)
    for (int i = 0; i < f->num_charmaps; ++i)
      if (f->charmaps[i]->platform_id == 0) {
        self->impl_->unicodeMap = f->charmaps[i];
        break;
      }

  FontMetrics& m = self->metrics_;
  m.unitsPerEm = head->Units_Per_EM;
  m.numGlyphs = static_cast<uint32_t>(f->num_glyphs);
  m.xMin = static_cast<int16_t>(head->xMin);
  m.yMin = static_cast<int16_t>(head->yMin);
  m.xMax = static_cast<int16_t>(head->xMax);
  m.yMax = static_cast<int16_t>(head->yMax);
  m.macStyle = head->Mac_Style;
  m.indexToLocFormat = head->Index_To_Loc_Format;
  m.hheaAscender = hhea->Ascender;
  m.hheaDescender = hhea->Descender;
  m.hheaLineGap = hhea->Line_Gap;
  m.advanceWidthMax = hhea->advance_Width_Max;
  m.caretSlopeRise = hhea->caret_Slope_Rise;
  m.caretSlopeRun = hhea->caret_Slope_Run;
  m.bold = (head->Mac_Style & 1) != 0;
  m.italic = (head->Mac_Style & 2) != 0;
  // These values serve fonts without an "OS/2" table and are overwritten below when there is one.
  // "hhea" descenders are normally negative while winDescent counts downwards: -434 becomes 434,
  // and a positive descender becomes 0.
  m.winAscent = static_cast<uint16_t>(std::max<int>(0, hhea->Ascender));
  m.winDescent = static_cast<uint16_t>(std::max<int>(0, -hhea->Descender));
  m.typoAscender = hhea->Ascender;
  m.typoDescender = hhea->Descender;
  m.typoLineGap = hhea->Line_Gap;
  m.usWeightClass = m.bold ? 700 : 400;
  // Built from the "head" style bits: bold italic gives 0x21, and a font with neither gives 0x40,
  // the regular bit.
  m.fsSelection = static_cast<uint16_t>((m.italic ? 0x1 : 0) | (m.bold ? 0x20 : 0) | (!m.bold && !m.italic ? 0x40 : 0));
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2))) {
    m.hasOs2 = true;
    m.os2Version = os2->version;
    m.xAvgCharWidth = os2->xAvgCharWidth;
    m.usWeightClass = os2->usWeightClass;
    m.usWidthClass = os2->usWidthClass;
    m.fsType = os2->fsType;
    m.subscriptXSize = os2->ySubscriptXSize;
    m.subscriptYSize = os2->ySubscriptYSize;
    m.subscriptXOffset = os2->ySubscriptXOffset;
    m.subscriptYOffset = os2->ySubscriptYOffset;
    m.superscriptXSize = os2->ySuperscriptXSize;
    m.superscriptYSize = os2->ySuperscriptYSize;
    m.superscriptXOffset = os2->ySuperscriptXOffset;
    m.superscriptYOffset = os2->ySuperscriptYOffset;
    m.strikeoutSize = os2->yStrikeoutSize;
    m.strikeoutPosition = os2->yStrikeoutPosition;
    m.familyClass = os2->sFamilyClass;
    std::memcpy(m.panose, os2->panose, 10);
    std::memcpy(m.vendor, os2->achVendID, 4);
    m.fsSelection = os2->fsSelection;
    m.firstChar = os2->usFirstCharIndex;
    m.lastChar = os2->usLastCharIndex;
    m.typoAscender = os2->sTypoAscender;
    m.typoDescender = os2->sTypoDescender;
    m.typoLineGap = os2->sTypoLineGap;
    m.winAscent = os2->usWinAscent;
    m.winDescent = os2->usWinDescent;
    // The two heights exist from table version 2 on; 0xFFFF is FreeType's mark for a missing
    // table. Otherwise both fields keep their initial values.
    if (os2->version >= 2 && os2->version != 0xFFFF) {
      m.xHeight = os2->sxHeight;
      m.capHeight = os2->sCapHeight;
    }
    // With an "OS/2" table its selection bits replace the "head" style, even where the two
    // disagree.
    m.bold = (m.fsSelection & 0x20) != 0;
    m.italic = (m.fsSelection & 0x1) != 0;
  }
  if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(f, FT_SFNT_POST))) {
    // Kept as 16.16 fixed point: -12 degrees is -786432.
    m.italicAngle = static_cast<int32_t>(post->italicAngle);
    m.underlinePosition = static_cast<int16_t>(post->underlinePosition);
    m.underlineThickness = static_cast<int16_t>(post->underlineThickness);
    m.fixedPitch = post->isFixedPitch != 0;
  }
  // A font that has both kinds of map counts as a Unicode font.
  m.symbol = self->impl_->symbolMap && !self->impl_->unicodeMap;

  int best[5] = {-1, -1, -1, -1, -1};  // by name id 1..4
  std::u16string* slots[5] = {nullptr, &self->names_.family, &self->names_.style, &self->names_.unique,
                              &self->names_.full};
  const FT_UInt count = FT_Get_Sfnt_Name_Count(f);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName n;
    // The name id indexes best and slots directly, so ids outside 1..4 must be skipped here.
    if (FT_Get_Sfnt_Name(f, i, &n) != 0 || n.name_id < 1 || n.name_id > 4) continue;
    const int rank = NameRank(n);
    // Among equal ranks the first record stays. A Mac Roman name followed by a Windows US English
    // one moves the rank from -1 to 1 to 4, and the second text wins.
    if (rank > best[n.name_id]) {
      best[n.name_id] = rank;
      *slots[n.name_id] = DecodeName(n);
    }
  }
  if (error) *error = Error::None;
  return self;
}

// Tries the Unicode map, then the symbol map. The selected charmap is state of the face, so it is
// set again for each lookup under the lock. The result 0 is the font's missing glyph.
uint32_t Face::GlyphIndex(char32_t ch) const {
  std::lock_guard<std::mutex> g(Lock());
  FT_Face f = impl_->face;
  if (impl_->unicodeMap) {
    FT_Set_Charmap(f, impl_->unicodeMap);
    if (FT_UInt gi = FT_Get_Char_Index(f, ch)) return gi;
  }
  if (impl_->symbolMap) {
    FT_Set_Charmap(f, impl_->symbolMap);
    if (FT_UInt gi = FT_Get_Char_Index(f, ch)) return gi;
    // Symbol fonts commonly place their characters at 0xF020..0xF0FF, so 0x41 is looked up again
    // as 0xF041.
    if (ch >= 0x20 && ch <= 0xFF) return FT_Get_Char_Index(f, 0xF000 + ch);
  }
  return 0;
}

bool Face::AdvanceWidth(uint32_t glyph, uint16_t* advance) const {
  if (glyph >= metrics_.numGlyphs || !advance) return false;
  std::lock_guard<std::mutex> g(Lock());
  FT_Fixed a = 0;
  // FT_LOAD_NO_SCALE makes the advance come back in font units, not pixels.
  if (FT_Get_Advance(impl_->face, glyph, FT_LOAD_NO_SCALE, &a) != 0) return false;
  *advance = static_cast<uint16_t>(std::clamp<FT_Fixed>(a, 0, 0xFFFF));
  return true;
}

// Loads the outline in font units, transforms it here in floating point, rasterizes it into a box
// of whole pixels and copies out just the inked part. Bad arguments leave *out untouched; later
// failures leave it reset, possibly with advances filled in. A glyph without ink is a success with
// advances and no bits.
Error Face::Render(uint32_t glyph, const GlyphTransform& xf, RowAlign align, GlyphBitmap* out) const {
  if (!out || glyph >= metrics_.numGlyphs || !std::isfinite(xf.emPixels) || xf.emPixels <= 0 ||
      xf.emPixels > kMaxSide || !std::isfinite(xf.xx) || !std::isfinite(xf.xy) || !std::isfinite(xf.yx) ||
      !std::isfinite(xf.yy))
    return Error::BadArgument;
  *out = GlyphBitmap();
  std::lock_guard<std::mutex> g(Lock());
  FT_Face f = impl_->face;
  // Unscaled and unhinted points are needed because the matrix below does all the scaling.
  if (FT_Load_Glyph(f, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return Error::BadFont;
  FT_GlyphSlot slot = f->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return Error::BadFont;
  FT_Outline& outline = slot->outline;

  // Font units to 26.6 pixels, y up: the matrix after the em scale, with
  // the italic slant applied to the font units first.
  const double k = xf.emPixels / metrics_.unitsPerEm;
  const double shear = xf.italicize ? 0.36397 : 0.0;  // tan 20 degrees
  // With emPixels 16, 2048 units per em and an identity matrix, k is 1/128 and a is 0.5, so x =
  // 1024 becomes 512, which is 8 pixels in 26.6.
  const double a = xf.xx * k * 64, b = (xf.xx * shear + xf.xy) * k * 64;
  const double c = xf.yx * k * 64, d = (xf.yx * shear + xf.yy) * k * 64;

  double advanceUnits = static_cast<double>(slot->metrics.horiAdvance);
  if (xf.embolden && outline.n_points > 0) {
    // The outline is thickened by 1/32 em, 64 units at 2048 per em, and at least 1. The advance
    // grows by the same amount, but a glyph without points, such as a space, keeps its own.
    const FT_Pos strength = std::max<FT_Pos>(1, metrics_.unitsPerEm / 32);
    if (FT_Outline_EmboldenXY(&outline, strength, strength) != 0) return Error::BadFont;
    advanceUnits += static_cast<double>(strength);
  }

  // Advance vector in pixels, y down.
  const double ax = xf.xx * k * advanceUnits, ay = -(xf.yx * k * advanceUnits);
  // The bound of 2e9 lies below 2^31, so the int32_t casts of the two components times 16 cannot
  // overflow.
  if (std::fabs(ax) * 16 > 2e9 || std::fabs(ay) * 16 > 2e9) return Error::TooLarge;
  // Sixteenths and whole pixels are each rounded from the exact value: 7.4 gives 118 and 7, so one
  // cannot be derived from the other.
  out->advanceX16 = static_cast<int32_t>(std::lround(ax * 16));
  out->advanceY16 = static_cast<int32_t>(std::lround(ay * 16));
  out->advanceX = static_cast<int32_t>(std::lround(ax));
  out->advanceY = static_cast<int32_t>(std::lround(ay));
  out->advance16 = static_cast<int32_t>(std::lround(std::hypot(ax, ay) * 16));
  if (outline.n_points <= 0 || outline.n_contours <= 0) return Error::None;

  for (int i = 0; i < outline.n_points; ++i) {
    const double x = static_cast<double>(outline.points[i].x), y = static_cast<double>(outline.points[i].y);
    const double nx = a * x + b * y, ny = c * x + d * y;
    // The limit is 262144 pixels, tested before the value is rounded and stored in the outline.
    if (std::fabs(nx) > kMaxCoord26_6 || std::fabs(ny) > kMaxCoord26_6) return Error::TooLarge;
    outline.points[i].x = static_cast<FT_Pos>(std::lround(nx));
    outline.points[i].y = static_cast<FT_Pos>(std::lround(ny));
  }
  // A mirroring matrix reverses the contours' direction.
  if (a * d - b * c < 0) outline.flags ^= FT_OUTLINE_REVERSE_FILL;

  FT_BBox box;
  if (FT_Outline_Get_BBox(&outline, &box) != 0) return Error::BadFont;
  // Edges are rounded outwards to whole pixels: xMin -10 gives left -1 and xMax 130 gives right 3,
  // a width of 4.
  const long left = static_cast<long>(std::floor(box.xMin / 64.0));
  const long right = static_cast<long>(std::ceil(box.xMax / 64.0));
  const long bottom = static_cast<long>(std::floor(box.yMin / 64.0));
  const long top = static_cast<long>(std::ceil(box.yMax / 64.0));
  const long w = right - left, h = top - bottom;
  if (w <= 0 || h <= 0) return Error::None;
  if (w > static_cast<long>(kMaxSide) || h > static_cast<long>(kMaxSide)) return Error::TooLarge;
  const uint32_t rawStride = static_cast<uint32_t>((w + 7) / 8);
  if (static_cast<size_t>(rawStride) * static_cast<size_t>(h) > kMaxBytes) return Error::TooLarge;
  std::vector<uint8_t> raw(static_cast<size_t>(rawStride) * static_cast<size_t>(h), 0);
  // Moves the box's lower left corner to (0, 0), where the bitmap begins. The shift is a whole
  // number of pixels, so the shape's position within the pixel grid is unchanged.
  FT_Outline_Translate(&outline, -left * 64, -bottom * 64);
  FT_Bitmap bm;
  FT_Bitmap_Init(&bm);
  bm.rows = static_cast<unsigned>(h);
  bm.width = static_cast<unsigned>(w);
  // A positive pitch puts the top row first in the buffer, so y below counts down from top.
  bm.pitch = static_cast<int>(rawStride);
  bm.buffer = raw.data();
  bm.pixel_mode = FT_PIXEL_MODE_MONO;
  bm.num_grays = 2;
  // Library() cannot be null here because this face was created from it, and the lock it needs is
  // held.
  if (FT_Outline_Get_Bitmap(Library(), &outline, &bm) != 0) return Error::BadFont;

  // The black box: trim rows and columns without ink, a byte at a time (a
  // glyph of a large size has millions of pixels).
  long y0 = h, y1 = -1;
  // The bounds start inverted, so the first inked row sets them and later rows widen them.
  size_t b0 = rawStride, b1 = 0;
  for (long y = 0; y < h; ++y) {
    const uint8_t* row = raw.data() + static_cast<size_t>(y) * rawStride;
    size_t first = 0, last = rawStride;
    while (first < rawStride && !row[first]) ++first;
    // Skipping blank rows also guarantees that the backward scan for last stops at an inked byte.
    if (first == rawStride) continue;
    while (!row[last - 1]) --last;
    y0 = std::min(y0, y), y1 = y;
    b0 = std::min(b0, first), b1 = std::max(b1, last - 1);
  }
  if (y1 < 0) return Error::None;
  // Combines the outermost byte columns over all kept rows. Each column has ink in at least one
  // row, so both values are nonzero and the bit searches below end.
  uint8_t inkFirst = 0, inkLast = 0;
  for (long y = y0; y <= y1; ++y) {
    inkFirst |= raw[static_cast<size_t>(y) * rawStride + b0];
    inkLast |= raw[static_cast<size_t>(y) * rawStride + b1];
  }
  int lead = 0, trail = 0;
  while (!(inkFirst & (0x80 >> lead))) ++lead;
  while (!(inkLast & (1 << trail))) ++trail;
  // With b0 = 1, lead = 3, b1 = 2 and trail = 2, x0 is 11 and x1 is 21, so the width is 11 pixels.
  const long x0 = static_cast<long>(b0) * 8 + lead, x1 = static_cast<long>(b1) * 8 + 7 - trail;
  out->width = static_cast<uint32_t>(x1 - x0 + 1);
  out->height = static_cast<uint32_t>(y1 - y0 + 1);
  out->stride = (out->width + 7) / 8;
  // Rounds up to a multiple of four: a width of 11 needs 2 bytes, which become 4. The padding
  // stays zero from the assign below.
  if (align == RowAlign::Dword) out->stride = (out->stride + 3) & ~3u;
  out->bits.assign(static_cast<size_t>(out->stride) * out->height, 0);
  // Rows moved left by x0 bits; nothing beyond x1 has ink.
  const size_t rowBytes = (out->width + 7) / 8;
  const int shift = static_cast<int>(x0 % 8);
  for (long y = y0; y <= y1; ++y) {
    const uint8_t* from = raw.data() + static_cast<size_t>(y) * rawStride + b0;
    // Bytes left in the source row from b0 on; the last output byte may ask for a neighbour past
    // the row's end, which is read as 0.
    const size_t avail = rawStride - b0;
    uint8_t* to = out->bits.data() + static_cast<size_t>(y - y0) * out->stride;
    for (size_t i = 0; i < rowBytes; ++i) {
      // The leftmost pixel is the highest bit. With shift 3, each output byte takes the low five
      // bits of one source byte and the top three of the next.
      const unsigned hi = i < avail ? from[i] : 0, lo = i + 1 < avail ? from[i + 1] : 0;
      to[i] = static_cast<uint8_t>(shift ? (hi << shift) | (lo >> (8 - shift)) : hi);
    }
  }
  // Position of the inked box's top left pixel relative to the glyph origin, with y down: top = 12
  // and y0 = 2 give originY -10, ten pixels above the baseline.
  out->originX = static_cast<int32_t>(left + x0);
  out->originY = static_cast<int32_t>(-(top - y0));
  return Error::None;
}

}  // namespace plat::ft
