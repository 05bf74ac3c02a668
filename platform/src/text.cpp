// Graphics-engine services for text: string objects, glyph bitmaps of
// TrueType font objects, and the metrics record of a TrueType face.
#include "plat/text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ftglyph.h"
#include "plat/system.h"

namespace {

// ---- Strings ------------------------------------------------------------------

struct HostString {
  // Callers hold the address of this member, and the same address is the key in Strings(), so a
  // HostString must not move.
  STROBJ so{};
  std::vector<GLYPHPOS> glyphs;
  std::u16string text;
  // Glyphs handed out per STROBJ_bEnum call; EngCreateString keeps it between 1 and the glyph
  // count.
  ULONG batch = 0;
  ULONG next = 0;  // first glyph of the next batch
};

std::mutex& StringLock() {
  static std::mutex m;
  return m;
}
std::map<const STROBJ*, HostString*>& Strings() {
  static std::map<const STROBJ*, HostString*> s;
  return s;
}

// Returns null for a STROBJ that EngCreateString did not make or that has been deleted. Call with
// StringLock held; the lookup compares addresses and does not read the object.
HostString* FindString(const STROBJ* so) {
  auto& s = Strings();
  auto it = s.find(so);
  return it == s.end() ? nullptr : it->second;
}

// ---- Font objects ---------------------------------------------------------------

// A rendered glyph of a font object under one transform.
struct CachedGlyph {
  // The transform and styles the bitmap was rendered with. FONTOBJ_cGetGlyphs compares them
  // exactly before it reuses the bitmap.
  double xx, xy, yx, yy;
  bool embolden, italicize;
  plat::ft::GlyphBitmap bm;
};

struct Realisation {
  // image, size and face record what ft was opened from; Realise compares them with the font
  // object to notice a change.
  const void* image = nullptr;
  ULONG size = 0;
  ULONG face = 0;
  std::unique_ptr<plat::ft::Face> ft;
  // Callers receive a pointer to this record, so the next successful glyph call on the same font
  // object overwrites what they were given.
  GLYPHDATA data{};
  std::vector<ULONG> bits;  // GLYPHBITS storage, 4-byte aligned
  // The glyphs rendered so far: a text is asked for its advances, its
  // bitmaps and again in every band, and a glyph is rendered once.
  std::map<HGLYPH, CachedGlyph> glyphs;
  // Sum of the bitmap sizes in glyphs; it has to change with each insertion, erasure or clear of
  // that map.
  size_t cachedBytes = 0;
};

// Bitmap bytes a font object keeps rendered; beyond it the older glyphs go.
constexpr size_t kGlyphCacheBytes = 64u << 20;

std::mutex& FontLock() {
  static std::mutex m;
  return m;
}
std::map<const FONTOBJ*, std::unique_ptr<Realisation>>& Fonts() {
  static std::map<const FONTOBJ*, std::unique_ptr<Realisation>> f;
  return f;
}

// iFace counts from 1 and the opened face from 0: iFace 3 gives 2, and both 0 and 1 give the first
// face.
ULONG FaceOf(const FONTOBJ* font) { return font->iFace > 1 ? font->iFace - 1 : 0; }

// The opened face of a TrueType font object, made again when the object now
// describes another image or face. Called with the font lock held.
Realisation* Realise(FONTOBJ* font) {
  if (!(font->flFontType & FO_TYPE_TRUETYPE) || !font->pvTrueTypeHost || font->cjTrueTypeHost == 0) return nullptr;
  auto& slot = Fonts()[font];
  // The match is by address, size and face index, not by the bytes of the image.
  if (slot && slot->image == font->pvTrueTypeHost && slot->size == font->cjTrueTypeHost &&
      slot->face == FaceOf(font))
    return slot.get();
  auto r = std::make_unique<Realisation>();
  r->image = font->pvTrueTypeHost;
  r->size = font->cjTrueTypeHost;
  r->face = FaceOf(font);
  r->ft = plat::ft::Face::Open(r->image, r->size, r->face);
  if (!r->ft) {
    // Removes the slot just created, or the outdated one, so no entry without an open face stays
    // in the map. The slot reference is dead after this.
    Fonts().erase(font);
    return nullptr;
  }
  // Replacing the old entry also drops its cached glyphs and the glyph data handed out from it.
  slot = std::move(r);
  return slot.get();
}

std::unique_ptr<plat::ft::Face> OpenFace(const void* image, ULONG size, ULONG face) {
  if (!image || size == 0) return nullptr;
  return plat::ft::Face::Open(image, size, face);
}

// ---- Metrics record -------------------------------------------------------------

BYTE FamilyBits(const plat::ft::FontMetrics& m) {
  constexpr BYTE kRoman = 0x10, kSwiss = 0x20, kModern = 0x30, kScript = 0x40, kDecorative = 0x50;
  if (m.fixedPitch) return kModern;
  // PANOSE family 2 is Latin text, where serif styles 11 to 13 are sans serif. Other serif values,
  // such as 0 for "any", fall through to the family class; a class of 0x0802, for instance, gives
  // 8 and so kSwiss.
  if (m.panose[0] == 2) {
    const BYTE serif = m.panose[1];
    if (serif >= 11 && serif <= 13) return kSwiss;
    if (serif >= 2 && serif <= 10) return kRoman;
  }
  if (m.panose[0] == 3) return kScript;
  if (m.panose[0] == 4 || m.panose[0] == 5) return kDecorative;
  switch ((m.familyClass >> 8) & 0xFF) {
    case 1: case 2: case 3: case 4: case 5: case 7: return kRoman;
    case 8: return kSwiss;
    case 10: return kScript;
    case 9: case 12: return kDecorative;
    default: return 0;
  }
}

// Saturates instead of wrapping: 40000 becomes 32767, where a bare cast would turn it negative.
FWORD Clip16(long v) { return static_cast<FWORD>(std::clamp<long>(v, -32768, 32767)); }

}  // namespace

// ---- Strings ------------------------------------------------------------------

PLATAPI STROBJ* EngCreateString(ULONG count, const GLYPHPOS* glyphs, const WCHAR* text, FLONG accel,
                                ULONG charInc, const RECTL* background, BOOL inArray, ULONG batch) {
  // The upper limit is 1048576 glyphs.
  if (count == 0 || !glyphs || count > 0x100000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* s = new (std::nothrow) HostString;
  if (!s) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  s->glyphs.assign(glyphs, glyphs + count);
  // text must hold at least count characters, one for each glyph; no terminator is looked for.
  if (text) s->text.assign(text, text + count);
  // Zero or an oversized batch means that one call delivers the whole string.
  s->batch = batch == 0 || batch > count ? count : batch;
  s->so.cGlyphs = count;
  s->so.flAccel = accel;
  s->so.ulCharInc = charInc;
  if (background) s->so.rclBkGround = *background;
  // The pointers lead into the object's own copies, which are not resized afterwards and so stay
  // valid until EngDeleteString. Without inArray, pgp is null and the glyphs are reached through
  // STROBJ_bEnum.
  s->so.pgp = inArray ? s->glyphs.data() : nullptr;
  s->so.pwszOrg = text ? s->text.data() : nullptr;
  std::lock_guard<std::mutex> g(StringLock());
  Strings()[&s->so] = s;
  return &s->so;
}

PLATAPI void EngDeleteString(STROBJ* string) {
  if (!string) return;
  HostString* s;
  {
    std::lock_guard<std::mutex> g(StringLock());
    s = FindString(string);
    if (!s) return;
    // Taking the entry out under the lock means that of two deletes of one string only the first
    // finds it, so the object is freed once, after the lock is released.
    Strings().erase(string);
  }
  delete s;
}

PLATAPI void STROBJ_vEnumStart(STROBJ* string) {
  std::lock_guard<std::mutex> g(StringLock());
  if (HostString* s = string ? FindString(string) : nullptr) s->next = 0;
}

// Hands out the next batch and returns TRUE while more remain. Ten glyphs in batches of four give
// 4, 4 and 2 with TRUE, TRUE and FALSE, so the final glyphs arrive together with FALSE and the
// caller must use the count before it stops.
PLATAPI BOOL STROBJ_bEnum(STROBJ* string, ULONG* count, GLYPHPOS** glyphs) {
  ULONG n = 0;
  GLYPHPOS* first = nullptr;
  BOOL more = FALSE;
  if (string) {
    std::lock_guard<std::mutex> g(StringLock());
    if (HostString* s = FindString(string)) {
      const ULONG total = static_cast<ULONG>(s->glyphs.size());
      if (s->next < total) {
        n = std::min(s->batch, total - s->next);
        first = s->glyphs.data() + s->next;
        s->next += n;
        more = s->next < total;
      }
    } else if (string->pgp) {
      // A STROBJ not created here has no stored position, so each call returns its full array.
      n = string->cGlyphs;
      first = string->pgp;
    }
  }
  if (count) *count = n;
  if (glyphs) *glyphs = first;
  return more;
}

PLATAPI DWORD STROBJ_dwGetCodePage(STROBJ* string) { return 0; }

// ---- Glyphs ---------------------------------------------------------------------

PLATAPI ULONG FONTOBJ_cGetGlyphs(FONTOBJ* font, ULONG mode, ULONG count, HGLYPH* handles, void** glyph) {
  if (glyph) *glyph = nullptr;
  if (!font || !handles || !glyph || count != 1 || (mode != FO_GLYPHBITS && mode != FO_HGLYPHS)) return 0;
  const XFORMOBJ* xo = font->pxoHost;
  if (!xo) return 0;
  std::lock_guard<std::mutex> g(FontLock());
  Realisation* r = Realise(font);
  if (!r) return 0;
  const plat::ft::FontMetrics& m = r->ft->Metrics();
  // Notional space is font units, y up; device = notional x M with y down.
  plat::ft::GlyphTransform xf;
  // Setting the em to unitsPerEm leaves the scaling to the matrix: with 2048 units, a factor of
  // 0.0078125 makes a 16-pixel em.
  xf.emPixels = m.unitsPerEm;
  xf.xx = xo->eM11;
  xf.xy = xo->eM21;
  // The y results change sign because the matrix yields y down and the renderer is given y up.
  xf.yx = -xo->eM12;
  xf.yy = -xo->eM22;
  xf.embolden = (font->flFontType & FO_SIM_BOLD) != 0;
  xf.italicize = (font->flFontType & FO_SIM_ITALIC) != 0;
  auto cached = r->glyphs.find(handles[0]);
  if (cached != r->glyphs.end()) {
    const CachedGlyph& c = cached->second;
    // The cache holds one rendering per handle, so a new transform or style replaces the old
    // bitmap rather than standing beside it.
    if (c.xx != xf.xx || c.xy != xf.xy || c.yx != xf.yx || c.yy != xf.yy || c.embolden != xf.embolden ||
        c.italicize != xf.italicize) {
      r->cachedBytes -= c.bm.bits.size();
      r->glyphs.erase(cached);
      cached = r->glyphs.end();
    }
  }
  if (cached == r->glyphs.end()) {
    CachedGlyph c{xf.xx, xf.xy, xf.yx, xf.yy, xf.embolden, xf.italicize, {}};
    if (r->ft->Render(handles[0], xf, plat::ft::RowAlign::Byte, &c.bm) != plat::ft::Error::None) return 0;
    // When the new bitmap would pass the limit, the whole cache is emptied. The new one is still
    // in c and is kept even if it exceeds the limit alone.
    if (r->cachedBytes + c.bm.bits.size() > kGlyphCacheBytes) {
      r->glyphs.clear();
      r->cachedBytes = 0;
    }
    r->cachedBytes += c.bm.bits.size();
    cached = r->glyphs.emplace(handles[0], std::move(c)).first;
  }
  const plat::ft::GlyphBitmap& bm = cached->second.bm;

  GLYPHDATA& d = r->data;
  d = GLYPHDATA{};
  d.hg = handles[0];
  d.fxD = bm.advance16;
  // These fields count sixteenths of a pixel: originX 2 and width 5 give fxA 32 and fxAB 112.
  d.fxA = bm.originX * 16;
  d.fxAB = static_cast<FIX>((bm.originX + static_cast<LONG>(bm.width)) * 16);
  // originY runs down and the ink fields run up, hence the minus: originY -10 and height 12 give
  // top 160 and bottom -32.
  d.fxInkTop = -bm.originY * 16;
  d.fxInkBottom = -(bm.originY + static_cast<LONG>(bm.height)) * 16;
  d.rclInk = {bm.originX, bm.originY, bm.originX + static_cast<LONG>(bm.width),
              bm.originY + static_cast<LONG>(bm.height)};
  // Only the high halves are set; the reset of d above has left the low halves zero.
  d.ptqD.x.HighPart = bm.advanceX16;
  d.ptqD.y.HighPart = bm.advanceY16;
  if (mode == FO_GLYPHBITS) {
    // An empty glyph, such as a space, still gets one zero byte of bitmap storage.
    const size_t bytes = offsetof(GLYPHBITS, aj) + std::max<size_t>(1, bm.bits.size());
    // Rounds up to whole ULONGs, so 17 bytes take 5 elements. Assigning may move the storage,
    // which ends the life of a bitmap pointer returned earlier for this font.
    r->bits.assign((bytes + 3) / 4, 0);
    auto* gb = reinterpret_cast<GLYPHBITS*>(r->bits.data());
    gb->ptlOrigin = {bm.originX, bm.originY};
    gb->sizlBitmap = {static_cast<LONG>(bm.width), static_cast<LONG>(bm.height)};
    if (!bm.bits.empty()) std::memcpy(gb->aj, bm.bits.data(), bm.bits.size());
    d.pgb = gb;
  }
  *glyph = &d;
  return 1;
}

PLATAPI void EngReleaseFontObject(FONTOBJ* font) {
  std::lock_guard<std::mutex> g(FontLock());
  // Frees the face, the cached bitmaps and the GLYPHDATA handed out for this font, so those
  // pointers must no longer be used. An unknown font is ignored.
  Fonts().erase(font);
}

// ---- TrueType files -------------------------------------------------------------

PLATAPI ULONG EngTrueTypeFaceCount(const void* image, ULONG size) {
  return plat::ft::Face::CountFaces(image, size);
}

// Writes one glyph index per WCHAR. A count of 0 permits null arrays, but the face must still open
// for the call to succeed.
PLATAPI BOOL EngTrueTypeGlyphIndices(const void* image, ULONG size, ULONG face, const WCHAR* text, ULONG count,
                                     HGLYPH* glyphs) {
  if ((count && (!text || !glyphs))) return FALSE;
  auto f = OpenFace(image, size, face);
  if (!f) return FALSE;
  for (ULONG i = 0; i < count; ++i) glyphs[i] = f->GlyphIndex(text[i]);
  return TRUE;
}

// Builds the record and its four names in one block, which the caller releases with
// EngFreeTrueTypeMetrics. The names are reached through byte offsets from the start of the record.
PLATAPI IFIMETRICS* EngCreateTrueTypeMetrics(const void* image, ULONG size, ULONG face) {
  auto f = OpenFace(image, size, face);
  if (!f) return nullptr;
  const plat::ft::FontMetrics& m = f->Metrics();
  const plat::ft::FontNames& n = f->Names();
  // Names cut to a sane length: a face name field of the driver holds 32.
  auto cut = [](const std::u16string& s) { return s.substr(0, 255); };
  const std::u16string names[4] = {cut(n.family), cut(n.style), cut(n.full.empty() ? n.family : n.full),
                                   cut(n.unique)};
  size_t bytes = sizeof(IFIMETRICS);
  PTRDIFF offsets[4];
  for (int i = 0; i < 4; ++i) {
    offsets[i] = static_cast<PTRDIFF>(bytes);
    // Each name takes its terminator along: five letters need 12 bytes.
    bytes += (names[i].size() + 1) * sizeof(WCHAR);
  }
  bytes = (bytes + 3) & ~size_t(3);
  // The zero fill supplies the value of any field not set below.
  auto* ifi = static_cast<IFIMETRICS*>(std::calloc(1, bytes));
  if (!ifi) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  for (int i = 0; i < 4; ++i)
    std::memcpy(reinterpret_cast<BYTE*>(ifi) + offsets[i], names[i].c_str(), (names[i].size() + 1) * sizeof(WCHAR));
  ifi->cjThis = static_cast<ULONG>(bytes);
  ifi->cjIfiExtra = 0;
  ifi->dpwszFamilyName = offsets[0];
  ifi->dpwszStyleName = offsets[1];
  ifi->dpwszFaceName = offsets[2];
  ifi->dpwszUniqueName = offsets[3];
  // Turns a 16.16 angle in degrees into tenths of a degree: -12 degrees is stored as -786432 and
  // becomes -120.
  ifi->lItalicAngle = static_cast<LONG>(std::lround(m.italicAngle / 65536.0 * 10));
  ifi->jWinCharSet = m.symbol ? 2 : 0;
  // Pitch fills the low bits and family the high ones: a fixed-pitch font gives 0x31, a
  // proportional sans serif one 0x22.
  ifi->jWinPitchAndFamily = static_cast<BYTE>((m.fixedPitch ? 1 : 2) | FamilyBits(m));
  ifi->usWinWeight = m.usWeightClass;
  ifi->flInfo = FM_INFO_ARB_XFORMS | FM_INFO_1BPP | FM_INFO_RIGHT_HANDED;
  if (m.fixedPitch) ifi->flInfo |= FM_INFO_CONSTANT_WIDTH | FM_INFO_OPTICALLY_FIXED_PITCH;
  // Keeps bits 0 to 6 of the font's selection flags and drops the higher ones.
  ifi->fsSelection = static_cast<USHORT>(m.fsSelection & 0x7F);
  ifi->fsType = m.fsType;
  ifi->fwdUnitsPerEm = static_cast<FWORD>(m.unitsPerEm);
  ifi->fwdLowestPPEm = 0;
  ifi->fwdWinAscender = Clip16(m.winAscent);
  ifi->fwdWinDescender = Clip16(m.winDescent);
  ifi->fwdMacAscender = m.hheaAscender;
  ifi->fwdMacDescender = m.hheaDescender;
  ifi->fwdMacLineGap = m.hheaLineGap;
  ifi->fwdTypoAscender = m.typoAscender;
  ifi->fwdTypoDescender = m.typoDescender;
  ifi->fwdTypoLineGap = m.typoLineGap;
  ifi->fwdAveCharWidth = m.xAvgCharWidth;
  ifi->fwdMaxCharInc = Clip16(m.advanceWidthMax);
  ifi->fwdCapHeight = m.capHeight;
  ifi->fwdXHeight = m.xHeight;
  ifi->fwdSubscriptXSize = m.subscriptXSize;
  ifi->fwdSubscriptYSize = m.subscriptYSize;
  ifi->fwdSubscriptXOffset = m.subscriptXOffset;
  ifi->fwdSubscriptYOffset = m.subscriptYOffset;
  ifi->fwdSuperscriptXSize = m.superscriptXSize;
  ifi->fwdSuperscriptYSize = m.superscriptYSize;
  ifi->fwdSuperscriptXOffset = m.superscriptXOffset;
  ifi->fwdSuperscriptYOffset = m.superscriptYOffset;
  ifi->fwdUnderscoreSize = m.underlineThickness;
  ifi->fwdUnderscorePosition = m.underlinePosition;
  ifi->fwdStrikeoutSize = m.strikeoutSize;
  ifi->fwdStrikeoutPosition = m.strikeoutPosition;
  // Single-byte range: the low bytes for a symbol font (U+F020..U+F0FF).
  const unsigned first = m.symbol ? (m.firstChar & 0xFF) : std::min<unsigned>(m.firstChar, 0xFF);
  const unsigned last = m.symbol ? (m.lastChar & 0xFF) : std::min<unsigned>(m.lastChar, 0xFF);
  ifi->chFirstChar = static_cast<BYTE>(first);
  // Masking can put the last character below the first: U+F020 to U+F105 gives 0x20 and 0x05.
  // Taking the larger keeps the range from running backwards.
  ifi->chLastChar = static_cast<BYTE>(std::max(first, last));
  ifi->chBreakChar = 0x20;
  ifi->chDefaultChar = static_cast<BYTE>(first);
  ifi->wcFirstChar = m.firstChar;
  ifi->wcLastChar = m.lastChar;
  ifi->wcBreakChar = m.symbol ? static_cast<WCHAR>(0xF020) : static_cast<WCHAR>(0x20);
  ifi->wcDefaultChar = m.firstChar;
  ifi->ptlBaseline = {1, 0};
  ifi->ptlAspect = {1, 1};
  ifi->ptlCaret = {m.caretSlopeRun, m.caretSlopeRise};
  // Top is yMax and bottom yMin, since font units count upwards.
  ifi->rclFontBox = {m.xMin, m.yMax, m.xMax, m.yMin};
  std::memcpy(ifi->achVendId, m.vendor, 4);
  ifi->cKerningPairs = 0;
  ifi->ulPanoseCulture = 0;
  std::memcpy(&ifi->panose, m.panose, 10);
  return ifi;
}

PLATAPI void EngFreeTrueTypeMetrics(IFIMETRICS* metrics) { std::free(metrics); }
