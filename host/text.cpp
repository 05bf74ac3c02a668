// The engine's work for a line of text: the font object of a realised font,
// the glyph handles and positions of the string object, the clip and the
// brushes, then DrvTextOut; for a TrueType font that the driver does not
// draw, the glyph bitmaps go to the driver as one DrvBitBlt.
#include "text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "print.h"

namespace {

// Draw takes a text item from font lookup to pixels: Realise finds or builds the font object, the
// UTF-16 units become glyph handles, and their advances are summed into pixel positions for the
// string object given to the driver. Realisations belong to the TextEngine and are released by its
// destructor, while the font files they point into sit in a process-wide map that is not emptied.
// Device fonts take metrics, glyph handles and widths from the driver's own entries and fail if
// its text call fails. TrueType fonts use the engine's font calls and can end in Fallback, which
// merges the glyph bitmaps into one 1-bit image.
typedef BOOL (*PFN_DrvTextOut)(SURFOBJ* surface, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extraRect,
                               RECTL* opaqueRect, BRUSHOBJ* foreground, BRUSHOBJ* background, POINTL* brushOrigin,
                               ULONG mix);
typedef IFIMETRICS* (*PFN_DrvQueryFont)(DHPDEV pdev, ULONG_PTR file, ULONG face, ULONG_PTR* id);
typedef void* (*PFN_DrvQueryFontTree)(DHPDEV pdev, ULONG_PTR file, ULONG face, ULONG mode, ULONG_PTR* id);
typedef BOOL (*PFN_DrvQueryAdvanceWidths)(DHPDEV pdev, FONTOBJ* font, ULONG mode, HGLYPH* glyphs, void* widths,
                                          ULONG count);
typedef BOOL (*PFN_DrvBitBlt)(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                              RECTL* dstRect, POINTL* srcPoint, POINTL* maskPoint, BRUSHOBJ* brush,
                              POINTL* brushOrigin, ULONG rop4);

constexpr ULONG kQueryGlyphSet = 3;     // DrvQueryFontTree: the font's glyph set
constexpr ULONG kMixCopyPen = 0x0D0D;   // R2_COPYPEN for foreground and background
// Both bytes are the same ternary operation, indexed by the brush bit times 4, the source bit
// times 2 and the target bit. In 0xE2 (11100010) bits 7, 6, 5 and 1 are set: source 1 gives the
// brush bit, source 0 the target bit.
constexpr ULONG kRopPatWhereSource = 0xE2E2;  // the brush where the source is 1, else the target
constexpr DWORD kMaxFontFile = 64u << 20;

// The cast checks nothing, so the function type F must be the one that belongs to the index. The
// result can be null, and callers test it before use.
template <typename F>
F Entry(HDEV hdev, ULONG index) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(EngHostDeviceFunction(hdev, index)));
}

// A TrueType file of the machine's fonts directory, read once and kept at
// its address for the life of the process (the driver may keep pointers
// into the image across calls and documents).
struct TrueTypeFile {
  // Must not be resized once loaded: the metrics are made from these bytes, and font objects hold
  // the raw address and size.
  std::vector<BYTE> image;
  IFIMETRICS* ifi = nullptr;
  ULONG ttUniq = 0;
};

// The map is allocated and not deleted, so no static destructor pulls the images away at exit. The
// unique_ptr values keep a TrueTypeFile at its address while the map grows.
std::map<std::u16string, std::unique_ptr<TrueTypeFile>>& TrueTypeFiles() {
  static auto* files = new std::map<std::u16string, std::unique_ptr<TrueTypeFile>>;
  return *files;
}

// Font object ids of the process: one per realisation, never reused.
ULONG NextUniq() {
  static ULONG next = 0;
  return ++next;
}

// Folds ASCII letters alone, so "ARIAL.TTF" and "arial.ttf" share one entry, while names that
// differ in the case of an accented letter get separate entries.
std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return s;
}

// Returns a pointer owned by the map, which the caller must not delete. A failed load leaves no
// entry, so the next request for that name tries the disk again.
TrueTypeFile* OpenTrueType(const std::string& name, std::string& error) {
  const std::u16string wname = plat::Utf8ToUtf16(name);
  auto& files = TrueTypeFiles();
  auto it = files.find(Lower(wname));
  if (it != files.end()) return it->second.get();
  WCHAR windows[260];
  UINT n = GetWindowsDirectoryW(windows, 260);
  // Zero means failure; when the buffer is too small the call returns the size it needs, so a
  // result of 260 or more means the buffer holds no usable path.
  if (n == 0 || n >= 260) return error = "no Windows directory", nullptr;
  const std::u16string path = std::u16string(windows, n) + u"\\Fonts\\" + wname;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return error = "no font file " + plat::Utf16ToUtf8(path), nullptr;
  DWORD high = 0, size = GetFileSize(f, &high);
  auto file = std::make_unique<TrueTypeFile>();
  // GetFileSize gives 0xFFFFFFFF on failure, and a nonzero high part means 4 GB or more. The upper
  // limit is inclusive: 67108864 bytes pass, one more is refused.
  bool ok = size != 0xFFFFFFFF && high == 0 && size > 0 && size <= kMaxFontFile;
  if (ok) {
    file->image.resize(size);
    DWORD got = 0;
    ok = ReadFile(f, file->image.data(), size, &got, nullptr) && got == size;
  }
  CloseHandle(f);
  if (!ok) return error = "cannot read the font file " + plat::Utf16ToUtf8(path), nullptr;
  file->ifi = EngCreateTrueTypeMetrics(file->image.data(), size, 0);
  if (!file->ifi) return error = plat::Utf16ToUtf8(path) + " is no usable TrueType font", nullptr;
  // Taken before the insertion, so the first file gets 1 and the second 2. The numbers stay
  // distinct because entries are not removed from the map.
  file->ttUniq = static_cast<ULONG>(files.size()) + 1;
  TrueTypeFile* result = file.get();
  files.emplace(Lower(wname), std::move(file));
  return result;
}

// One realised font: the font object and its transform.
struct Realisation {
  // Points at xo below, so a Realisation must keep its address; the fonts map therefore holds it
  // by unique_ptr.
  FONTOBJ fo{};
  XFORMOBJ xo{};
  // Exactly one of glyphSet and file is set in a finished realisation. Draw tests glyphSet to
  // choose how glyphs are mapped and measured, and file to decide whether Fallback is possible.
  const FD_GLYPHSET* glyphSet = nullptr;  // device fonts: the driver's
  TrueTypeFile* file = nullptr;           // TrueType fonts
};

// Rounds a 28.4 value (as double) to whole pixels.
LONG Pixels(double fix) { return static_cast<LONG>(std::floor(fix / 16.0 + 0.5)); }

}  // namespace

struct TextEngine::Impl {
  HDEV hdev;
  DHPDEV pdev;
  LONG dpiX, dpiY;
  PFN_DrvTextOut textOut;
  PFN_DrvQueryFont queryFont;
  PFN_DrvQueryFontTree queryFontTree;
  PFN_DrvQueryAdvanceWidths queryWidths;
  PFN_DrvBitBlt bitBlt;
  // By font (face, or file name), size in 1/100 point, angle and simulations.
  std::map<std::tuple<long, std::string, long, long, bool, bool>, std::unique_ptr<Realisation>> fonts;

  Realisation* Realise(const DocItem& item, std::string& error);
  bool Fallback(SURFOBJ* surface, Realisation& r, const std::vector<GLYPHPOS>& glyphs, ULONG colour,
                std::string& error);
};

TextEngine::TextEngine(HDEV hdev, DHPDEV pdev, LONG dpiX, LONG dpiY) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.hdev = hdev;
  m.pdev = pdev;
  // A missing resolution is replaced: 0 by 0 becomes 300 by 300, and 600 by 0 becomes 600 by 600.
  // dpiX has to be settled first because dpiY falls back to it.
  m.dpiX = dpiX > 0 ? dpiX : 300;
  m.dpiY = dpiY > 0 ? dpiY : m.dpiX;
  m.textOut = Entry<PFN_DrvTextOut>(hdev, INDEX_DrvTextOut);
  m.queryFont = Entry<PFN_DrvQueryFont>(hdev, INDEX_DrvQueryFont);
  m.queryFontTree = Entry<PFN_DrvQueryFontTree>(hdev, INDEX_DrvQueryFontTree);
  m.queryWidths = Entry<PFN_DrvQueryAdvanceWidths>(hdev, INDEX_DrvQueryAdvanceWidths);
  m.bitBlt = Entry<PFN_DrvBitBlt>(hdev, INDEX_DrvBitBlt);
}

TextEngine::~TextEngine() {
  // The font objects are released while their realisations still exist; the map frees the memory
  // afterwards, together with impl_.
  for (auto& [key, r] : impl_->fonts) EngReleaseFontObject(&r->fo);
}

// Returns the cached realisation or builds one; the map keeps ownership. It is stored only when
// complete, so a failure is not remembered and the next call tries again.
Realisation* TextEngine::Impl::Realise(const DocItem& item, std::string& error) {
  // Sizes are compared in hundredths of a point: 10.004 and 10 both give 1000 and share the
  // realisation made first.
  const long size100 = std::lround(item.points * 100);
  auto key = std::make_tuple(item.face, item.face ? std::string() : item.font, size100, item.angle, item.bold,
                             item.italic);
  auto it = fonts.find(key);
  if (it != fonts.end()) return it->second.get();

  auto r = std::make_unique<Realisation>();
  FONTOBJ& fo = r->fo;
  IFIMETRICS* ifi = nullptr;
  if (item.face) {
    // The widths entry is not called here, but testing it now lets Draw call it without a check of
    // its own.
    if (!queryFont || !queryFontTree || !queryWidths) return error = "the driver has no device fonts", nullptr;
    ULONG_PTR id = 0;
    ifi = queryFont(pdev, 0, ULONG(item.face), &id);
    if (!ifi) return error = "the driver has no device font " + std::to_string(item.face), nullptr;
    id = 0;
    r->glyphSet = static_cast<const FD_GLYPHSET*>(queryFontTree(pdev, 0, ULONG(item.face), kQueryGlyphSet, &id));
    if (!r->glyphSet) return error = "the driver has no glyph set for device font " + std::to_string(item.face), nullptr;
    fo.iFace = ULONG(item.face);
    fo.flFontType = FO_TYPE_DEVICE;
  } else {
    r->file = OpenTrueType(item.font, error);
    if (!r->file) return nullptr;
    ifi = r->file->ifi;
    fo.flFontType = FO_TYPE_TRUETYPE | (item.bold ? ULONG(FO_SIM_BOLD) : 0u) | (item.italic ? ULONG(FO_SIM_ITALIC) : 0u);
    fo.iTTUniq = r->file->ttUniq;
    fo.iFile = r->file->ttUniq;
    fo.pvTrueTypeHost = r->file->image.data();
    fo.cjTrueTypeHost = static_cast<ULONG>(r->file->image.size());
  }
  // The scales below divide by the em size, so zero or a negative value has to stop here.
  if (ifi->fwdUnitsPerEm <= 0) return error = "the font has no em size", nullptr;
  // Notional space (font units, y up) to device pixels (y down), the
  // baseline turned by the angle.
  const double pi = 3.14159265358979323846;
  const double a = item.angle * pi / 180, c = std::cos(a), s = std::sin(a);
  // Pixels per font unit: 10 points at 600 dpi are 83.33 pixels, which with 2048 units per em
  // gives about 0.0407.
  const double kx = item.points * dpiX / 72.0 / ifi->fwdUnitsPerEm;
  const double ky = item.points * dpiY / 72.0 / ifi->fwdUnitsPerEm;
  // The cosine of 90 degrees comes out near 6e-17 instead of 0. Clearing such residue gives
  // quarter turns exact zeros in the matrix.
  auto tidy = [](double v) { return static_cast<FLOATL>(std::fabs(v) < 1e-12 ? 0.0 : v); };
  // The first two values send the font's x axis along the baseline, the next two send its y axis
  // up from it. Upright text gives (kx, 0, 0, -ky); at 90 degrees it is (0, -ky, -kx, 0), so the
  // baseline runs up the page.
  r->xo = XFORMOBJ{tidy(kx * c), tidy(-ky * s), tidy(-kx * s), tidy(-ky * c), 0, 0};
  fo.iUniq = NextUniq();
  fo.sizLogResPpi = SIZEL{dpiX, dpiY};
  fo.ulStyleSize = static_cast<ULONG>(std::lround(item.points));
  fo.cxMax = static_cast<ULONG>(std::lround(ifi->fwdMaxCharInc * kx));
  fo.pxoHost = &r->xo;
  fo.pifiHost = ifi;
  Realisation* result = r.get();
  fonts.emplace(key, std::move(r));
  return result;
}

// The origin is the page position of the surface's top left corner, so a band passes its own
// offset. Text wholly outside the surface counts as success.
bool TextEngine::Draw(SURFOBJ* surface, const DocItem& item, POINTL origin, std::string& error) {
  Impl& m = *impl_;
  Realisation* r = m.Realise(item, error);
  if (!r) return false;
  const std::u16string text = plat::Utf8ToUtf16(item.bytes);
  // Counts UTF-16 units, not characters: a surrogate pair takes two handles and two positions. The
  // arrays below all have this length.
  const ULONG n = static_cast<ULONG>(text.size());
  if (n == 0) return error = "the text is not UTF-8", false;

  // Glyph handles: the driver's codes of a device font, glyph indices of a
  // TrueType font.
  std::vector<HGLYPH> handles(n, 0);
  if (r->glyphSet) {
    const FD_GLYPHSET* set = r->glyphSet;
    // Leaves the handle untouched when no run holds the character. A run starting at 0x20 with 95
    // glyphs covers 0x20 to 0x7E, so 'A' (0x41) takes its entry 0x21.
    auto lookup = [set](WCHAR wc, HGLYPH* hg) {
      for (ULONG i = 0; i < set->cRuns; ++i) {
        const WCRUN& run = set->awcrun[i];
        if (wc >= run.wcLow && wc < run.wcLow + run.cGlyphs && run.phg) return *hg = run.phg[wc - run.wcLow], true;
      }
      return false;
    };
    // Characters the font lacks get its default character, then the space, and handle 0 if neither
    // is in the glyph set.
    HGLYPH fallback = 0;
    if (!lookup(r->fo.pifiHost->wcDefaultChar, &fallback)) lookup(u' ', &fallback);
    for (ULONG i = 0; i < n; ++i)
      if (!lookup(text[i], &handles[i])) handles[i] = fallback;
  } else if (!EngTrueTypeGlyphIndices(r->fo.pvTrueTypeHost, r->fo.cjTrueTypeHost, 0, text.data(), n,
                                      handles.data())) {
    return error = "cannot map the text to the font's glyphs", false;
  }

  // Advances (28.4, device space) and positions along the baseline.
  const double pi = 3.14159265358979323846;
  const double a = item.angle * pi / 180, c = std::cos(a), s = std::sin(a);
  std::vector<double> dx(n), dy(n);
  if (r->glyphSet) {
    std::vector<USHORT> widths(n);
    if (!m.queryWidths(m.pdev, &r->fo, 0, handles.data(), widths.data(), n))
      return error = "the driver gave no advance widths for device font " + std::to_string(item.face), false;
    // The driver's widths run along the baseline and are turned here: a width of 160 is 10 pixels,
    // and at 90 degrees it becomes dx 0, dy -160, which moves up the page.
    for (ULONG i = 0; i < n; ++i) dx[i] = widths[i] * c, dy[i] = -widths[i] * s;
  } else {
    for (ULONG i = 0; i < n; ++i) {
      void* out = nullptr;
      if (FONTOBJ_cGetGlyphs(&r->fo, FO_HGLYPHS, 1, &handles[i], &out) != 1)
        return error = "the font file " + item.font + " has a glyph that cannot be read", false;
      const GLYPHDATA* gd = static_cast<const GLYPHDATA*>(out);
      // The advance is a 28.36 number, so its high 32 bits are the 28.4 value. It already went
      // through the font's transform and must not be turned again.
      dx[i] = gd->ptqD.x.HighPart;
      dy[i] = gd->ptqD.y.HighPart;
    }
  }
  std::vector<GLYPHPOS> glyphs(n);
  // The pen is kept in sixteenths of a pixel and rounded only for the stored position, so errors
  // do not add up. Advances of 165 (10.31 pixels) place glyphs at 0, 10, 21 and 31; rounding the
  // advance first would give 30 for the last.
  double px = (item.x - origin.x) * 16.0, py = (item.y - origin.y) * 16.0;
  const IFIMETRICS* ifi = r->fo.pifiHost;
  const double em = item.points * m.dpiY / 72.0 / ifi->fwdUnitsPerEm;
  const double ascent = ifi->fwdWinAscender * em, descent = ifi->fwdWinDescender * em;
  // The background box: the baseline's run, from the ascent to the descent.
  double left = 1e18, top = 1e18, right = -1e18, bottom = -1e18;
  auto extend = [&](double x16, double y16) {
    const double x = x16 / 16, y = y16 / 16;
    for (double h : {ascent, -descent}) {
      const double ex = x - s * h, ey = y - c * h;  // "up" is (-sin, -cos) on the page
      left = std::min(left, ex), right = std::max(right, ex);
      top = std::min(top, ey), bottom = std::max(bottom, ey);
    }
  };
  for (ULONG i = 0; i < n; ++i) {
    glyphs[i].hg = handles[i];
    glyphs[i].pgdf = nullptr;
    glyphs[i].ptl = POINTL{Pixels(px), Pixels(py)};
    extend(px, py);
    px += dx[i];
    py += dy[i];
  }
  // The loop covers where each glyph starts; this call adds the end of the last advance.
  extend(px, py);
  // Converting a double outside the range of LONG is undefined, so huge coordinates are cut to
  // 1e9, which leaves room for the 1 added below.
  auto clampL = [](double v) { return static_cast<LONG>(std::clamp(v, -1e9, 1e9)); };
  RECTL box = {clampL(std::floor(left)), clampL(std::floor(top)), clampL(std::ceil(right)) + 1,
               clampL(std::ceil(bottom)) + 1};

  const RECTL page = {0, 0, surface->sizlBitmap.cx, surface->sizlBitmap.cy};
  // Right and bottom edges are exclusive, so a box that ends exactly at 0 is outside. Returning
  // here, before the string and brushes are created, leaves nothing to release.
  if (box.right <= page.left || box.left >= page.right || box.bottom <= page.top || box.top >= page.bottom)
    return true;  // wholly off the page (or band): nothing to draw
  CLIPOBJ clip = PageClip(surface, box);

  // Horizontal text sits at the font's own advances; turned text carries
  // its positions, since a printer advances its characters along x.
  const FLONG accel = item.angle % 360 == 0 ? FLONG(SO_FLAG_DEFAULT_PLACEMENT | SO_HORIZONTAL) : 0u;
  STROBJ* string = EngCreateString(n, glyphs.data(), text.data(), accel, 0, &box, TRUE, 0);
  BRUSHOBJ* fore = EngCreateBrush(ULONG(item.colour), surface, nullptr, nullptr, nullptr, 0);
  BRUSHOBJ* back = EngCreateBrush(0x00FFFFFF, surface, nullptr, nullptr, nullptr, 0);
  bool ok = false;
  if (!string || !fore || !back) {
    error = "no memory for the text";
  } else {
    // The surface must hook text output, the driver must have the entry, and the item must not ask
    // for raster drawing. Otherwise a TrueType font goes to Fallback and a device font to the
    // error below.
    const bool hooked = (EngSurfaceHooks(surface->hsurf) & HOOK_TEXTOUT) && m.textOut && !item.raster;
    POINTL brushOrigin = {0, 0};
    if (hooked && m.textOut(surface, string, &r->fo, &clip, nullptr, nullptr, fore, back, &brushOrigin, kMixCopyPen)) {
      ok = true;
    } else if (r->file) {
      // The engine draws what the driver does not: the glyphs as a bitmap.
      ok = m.Fallback(surface, *r, glyphs, ULONG(item.colour), error);
    } else {
      error = "the driver could not draw text in device font " + std::to_string(item.face) + " (error " +
              std::to_string(GetLastError()) + ")";
    }
  }
  // No path returns between the creation of the string and this point, so success and failure
  // share this release.
  EngDeleteString(string);
  if (fore) EngDeleteBrush(fore);
  if (back) EngDeleteBrush(back);
  return ok;
}

// Works in two passes, because the size of the common bitmap is known only after all glyphs are
// fetched. It uses the positions Draw computed, so the text lands where the driver's own call
// would have put it.
bool TextEngine::Impl::Fallback(SURFOBJ* surface, Realisation& r, const std::vector<GLYPHPOS>& glyphs, ULONG colour,
                                std::string& error) {
  if (!bitBlt) return error = "the driver draws no bitmaps", false;
  // The ink of every glyph, at its position: first the box, then the bits.
  struct Ink {
    LONG x, y, w, h;
    std::vector<BYTE> rows;  // byte-aligned rows of the glyph
  };
  std::vector<Ink> inks;
  LONG left = LONG_MAX, top = LONG_MAX, right = LONG_MIN, bottom = LONG_MIN;
  for (const GLYPHPOS& gp : glyphs) {
    void* out = nullptr;
    HGLYPH hg = gp.hg;
    if (FONTOBJ_cGetGlyphs(&r.fo, FO_GLYPHBITS, 1, &hg, &out) != 1)
      return error = "a glyph of the font cannot be rendered", false;
    const GLYPHBITS* gb = static_cast<const GLYPHDATA*>(out)->pgb;
    // Glyphs without ink, such as the space, add nothing to the box; their advance is already in
    // the later positions.
    if (!gb || gb->sizlBitmap.cx <= 0 || gb->sizlBitmap.cy <= 0) continue;
    // The glyph's origin is an offset from the pen to the bitmap's top left corner: a pen at y 200
    // with an offset of -30 puts the top row at 170.
    Ink ink{gp.ptl.x + gb->ptlOrigin.x, gp.ptl.y + gb->ptlOrigin.y, gb->sizlBitmap.cx, gb->sizlBitmap.cy, {}};
    const size_t stride = size_t(ink.w + 7) / 8;
    // The rows are copied because glyph memory from FONTOBJ_cGetGlyphs is good only until the next
    // call for the font.
    ink.rows.assign(gb->aj, gb->aj + stride * size_t(ink.h));
    left = std::min(left, ink.x), top = std::min(top, ink.y);
    right = std::max(right, ink.x + ink.w), bottom = std::max(bottom, ink.y + ink.h);
    inks.push_back(std::move(ink));
  }
  if (inks.empty()) return true;  // only spaces
  const LONG w = right - left, h = bottom - top;
  if (w > 32768 || h > 32768) return error = "the text is too large to draw as a bitmap", false;
  // Bitmap rows are padded to 4 bytes while glyph rows are padded to 1: a width of 33 takes 8
  // bytes here and 5 in a glyph, so the two strides must not be mixed.
  const size_t stride = size_t((w + 31) / 32) * 4;
  std::vector<BYTE> bits(stride * size_t(h), 0);
  for (const Ink& ink : inks) {
    const size_t from = size_t(ink.w + 7) / 8;
    for (LONG y = 0; y < ink.h; ++y)
      for (LONG x = 0; x < ink.w; ++x)
        if (ink.rows[size_t(y) * from + size_t(x) / 8] & (0x80 >> (x % 8))) {
          const size_t tx = size_t(ink.x - left + x), ty = size_t(ink.y - top + y);
          // The leftmost pixel is the highest bit: column 10 is byte 1, mask 0x20. The OR keeps
          // the ink of neighbours whose boxes overlap.
          bits[ty * stride + tx / 8] |= BYTE(0x80 >> (tx % 8));
        }
  }
  // With BMF_USERMEM the bitmap works directly on the vector's memory, so bits must not be resized
  // or freed before the surface is deleted.
  HBITMAP bitmap = EngCreateBitmap(SIZEL{w, h}, LONG(stride), BMF_1BPP, BMF_TOPDOWN | BMF_USERMEM, bits.data());
  SURFOBJ* source = bitmap ? EngLockSurface(reinterpret_cast<HSURF>(bitmap)) : nullptr;
  // A failure at any step leaves the brush null, so the single test below covers the bitmap, the
  // lock and the brush.
  BRUSHOBJ* brush = source ? EngCreateBrush(colour, surface, nullptr, nullptr, nullptr, 0) : nullptr;
  bool ok = false;
  if (!brush) {
    error = "no memory for the text bitmap";
  } else {
    // Exactly as large as the bitmap, so the source is copied pixel for pixel without scaling.
    RECTL target = {left, top, right, bottom};
    CLIPOBJ clip = PageClip(surface, target);
    // Source index 1 is ink (white: all bits set), 0 the background.
    ULONG palette[2] = {0x00000000, 0x00FFFFFF};
    XLATEOBJ xlate = {};
    xlate.flXlate = XO_TABLE;
    xlate.cEntries = 2;
    xlate.pulXlate = palette;
    POINTL from = {0, 0}, brushOrigin = {0, 0};
    ok = bitBlt(surface, source, nullptr, &clip, &xlate, &target, &from, nullptr, brush, &brushOrigin,
                kRopPatWhereSource);
    if (!ok) error = "the driver could not draw the text's bitmap";
  }
  // Released in reverse order of creation: the surface is unlocked before its bitmap is deleted.
  if (brush) EngDeleteBrush(brush);
  if (source) EngUnlockSurface(source);
  if (bitmap) EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
  return ok;
}
