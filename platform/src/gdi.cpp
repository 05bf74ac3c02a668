// Printer device contexts and TrueType family enumeration.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fontnames.h"
#include "ftglyph.h"
#include "internal.h"
#include "plat/gdi.h"
#include "plat/machine.h"
#include "plat/spooler.h"
#include "plat/strings.h"

namespace {

// Font files larger than this are not read.
constexpr long kMaxFontFile = 64L * 1024 * 1024;

// Only declared here, since its members need types defined further down. DcObject can still hold a
// shared_ptr to it, because the deleter is fixed where the object is made, in Realize.
struct Realized;

// The stock font every device context starts with; no handle of the table
// has this value (they are never multiples of 4).
const HGDIOBJ kStockFont = reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(0x5F000000u));

// A device context: a printer's, or the screen's (GetDC), with the font
// selected into it. Device contexts and fonts live in the platform's one
// handle table, under its lock.
struct DcObject : plat::KObject {
  std::u16string printer;  // empty for the screen
  bool screen = false;
  // Screen contexts keep these values. CreateDCW sets both to 0 first and fills them from the
  // printer's DEVMODE.
  int dpiX = 96, dpiY = 96;
  HGDIOBJ font = kStockFont;
  // Null while the stock font is selected. GetTextMetricsW and GetGlyphOutlineW then fail with
  // ERROR_INVALID_HANDLE, just as for an unknown context.
  std::shared_ptr<Realized> realized;
};
struct FontObject : plat::KObject {
  LOGFONTW lf{};
  // Changed only under the table lock, by SelectObject and DropSelection. DeleteObject refuses the
  // font while this is above 0.
  int selections = 0;  // device contexts it is selected into
};

// The pointer belongs to the handle table, so callers hold TableLock for as long as they use it
// and copy out what they need afterwards.
DcObject* FindDc(HDC dc) { return plat::Lookup<DcObject>(dc, plat::Kind::DeviceContext); }
FontObject* FindFont(HGDIOBJ font) { return plat::Lookup<FontObject>(font, plat::Kind::Font); }

HDC NewDc(std::unique_ptr<DcObject> dc) {
  return static_cast<HDC>(plat::NewHandle(plat::Kind::DeviceContext, std::move(dc)));
}

// Selects the font out of a context that is going away.
void DropSelection(DcObject* dc) {
  // The caller holds TableLock. The stock font has no FontObject, so it has no count to lower.
  if (FontObject* f = dc->font != kStockFont ? FindFont(dc->font) : nullptr) --f->selections;
  dc->font = kStockFont;
  dc->realized.reset();
}

// Serves both DeleteDC and ReleaseDC. The screen flag must match the kind of context, so DeleteDC
// on a screen context, or ReleaseDC on a printer's, fails with ERROR_INVALID_HANDLE and leaves the
// context alive.
BOOL DeleteContext(HDC dc, bool screen) {
  std::lock_guard<std::recursive_mutex> g(plat::TableLock());
  DcObject* d = FindDc(dc);
  if (!d || d->screen != screen) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Must come before the handle is released: the selection count would otherwise stay above 0 and
  // DeleteObject could not delete that font any more.
  DropSelection(d);
  plat::ReleaseHandle(dc, plat::Kind::DeviceContext);
  return TRUE;
}

inline uint16_t Be16(const BYTE* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t Be32(const BYTE* p) {
  // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more does not
  // reach the sign bit of an int.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
// TRUE when [offset, offset + length) lies inside size bytes.
inline bool Inside(uint64_t offset, uint64_t length, uint64_t size) {
  // Subtracts rather than adds, so nothing can wrap: size - offset is evaluated only once offset
  // <= size holds. With offset 90, length 20 and size 100, the test is 20 <= 10 and fails.
  return offset <= size && length <= size - offset;
}

// Walks the table directory at fontOffset to the 'name' table and picks a Windows family name from
// its records. On success name holds 1 to 31 UTF-16 units padded with zeros; on failure it is left
// untouched.
bool FamilyOfFont(const BYTE* image, DWORD size, uint32_t fontOffset, WCHAR name[32]) {
  if (!Inside(fontOffset, 12, size)) return false;
  const BYTE* font = image + fontOffset;
  uint32_t version = Be32(font);
  // Only TrueType outlines pass. An OpenType file with CFF outlines starts with 'OTTO' and is
  // refused here.
  if (version != 0x00010000u && version != 0x74727565u /* 'true' */) return false;
  uint16_t numTables = Be16(font + 4);
  if (!Inside(uint64_t(fontOffset) + 12, uint64_t(numTables) * 16, size)) return false;
  const BYTE* nameTable = nullptr;
  uint32_t nameLength = 0;
  for (uint16_t i = 0; i < numTables; ++i) {
    const BYTE* rec = font + 12 + i * 16;
    if (Be32(rec) != 0x6E616D65u /* 'name' */) continue;
    uint32_t off = Be32(rec + 8), len = Be32(rec + 12);
    // Table offsets count from the start of the image, not from fontOffset, also inside a
    // collection. The 6 bytes are the name table's own header, read just below.
    if (!Inside(off, len, size) || len < 6) return false;
    nameTable = image + off;
    nameLength = len;
    break;
  }
  if (!nameTable) return false;
  uint16_t count = Be16(nameTable + 2);
  uint16_t stringOffset = Be16(nameTable + 4);
  if (!Inside(6, uint64_t(count) * 12, nameLength) || stringOffset > nameLength) return false;
  const BYTE* chosen = nullptr;
  uint16_t chosenLength = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const BYTE* rec = nameTable + 6 + i * 12;
    uint16_t platform = Be16(rec), encoding = Be16(rec + 2), language = Be16(rec + 4);
    uint16_t id = Be16(rec + 6), len = Be16(rec + 8), off = Be16(rec + 10);
    // Platform 3 with encoding 1 or 10 is Windows Unicode, stored as big-endian UTF-16, which is
    // what the copy loop below expects. Id 1 is the family name.
    if (platform != 3 || (encoding != 1 && encoding != 10) || id != 1) continue;
    // A record that points outside the table is passed over, so one bad record does not hide a
    // good one.
    if (!Inside(uint64_t(stringOffset) + off, len, nameLength) || len < 2) continue;
    // The first usable record is kept as a fallback, and US English (0x409) replaces it and ends
    // the search. With languages 0x407, 0x40C, 0x409 in that order, 0x407 is held first and 0x409
    // wins.
    if (!chosen || language == 0x409) {
      chosen = nameTable + stringOffset + off;
      chosenLength = len;
      if (language == 0x409) break;
    }
  }
  if (!chosen) return false;
  // Bytes become UTF-16 units, capped to leave room for the terminator: a 70-byte name has 35
  // units and is cut to 31.
  int chars = std::min<int>(chosenLength / 2, 31);
  int n = 0;
  for (; n < chars; ++n) {
    WCHAR c = Be16(chosen + 2 * n);
    if (c == 0) break;
    name[n] = c;
  }
  if (n == 0) return false;
  for (int i = n; i < 32; ++i) name[i] = 0;
  return true;
}

// Compares the last four characters with ASCII letters lowered, so "ARIAL.TTF" passes on a host
// whose file names are case-sensitive.
bool HasFontExtension(const std::string& file) {
  if (file.size() < 4) return false;
  std::string ext = file.substr(file.size() - 4);
  for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext == ".ttf" || ext == ".ttc";
}

// Takes the size by seeking to the end, then reads the file in one go. An empty file succeeds with
// an empty vector; one above kMaxFontFile fails before any memory is taken for it. After a failure
// the contents of bytes are not meaningful.
bool ReadWholeFile(const std::string& path, std::vector<BYTE>& bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && size <= kMaxFontFile && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(size_t(size));
    ok = size == 0 || std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  std::fclose(f);
  return ok;
}

// A strict ordering, as the sort needs: the first differing folded character decides, and a name
// that is a prefix of another comes first, so "Arial" sorts before "Arial Black".
bool LessNoCase(const std::u16string& a, const std::u16string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    WCHAR x = plat::FoldCase(a[i]), y = plat::FoldCase(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// The installed TrueType families, sorted without regard to case, each once.
std::vector<std::u16string> InstalledFamilies() {
  std::vector<std::u16string> names;
  std::string dir;
  if (plat::MapPath(u"C:\\WINDOWS\\Fonts", dir) != 0) return names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  std::vector<std::string> files;
  while (dirent* e = readdir(d)) {
    std::string file = e->d_name;
    if (HasFontExtension(file)) files.push_back(file);
  }
  closedir(d);
  // Files in name order, so that the spelling of a family found in two
  // files is always the same one.
  std::sort(files.begin(), files.end());
  // One buffer serves all files; ReadWholeFile resizes it to each file in turn.
  std::vector<BYTE> image;
  for (const std::string& file : files) {
    if (!ReadWholeFile(dir + "/" + file, image)) continue;
    WCHAR name[32];
    if (PlatTrueTypeFamilyName(image.data(), DWORD(image.size()), name))
      names.emplace_back(name);
  }
  // Sorting puts equal names side by side, which std::unique relies on. Being stable, it also
  // keeps file order among spellings that differ only in case, so the spelling from the first file
  // survives.
  std::stable_sort(names.begin(), names.end(), LessNoCase);
  names.erase(std::unique(names.begin(), names.end(),
                          [](const std::u16string& a, const std::u16string& b) {
                            return plat::EqualNoCase(a, b);
                          }),
              names.end());
  return names;
}

}  // namespace

// For a collection only the first face is named: its offset is the 32-bit value at byte 12, after
// the tag, version and face count. FamilyOfFont checks that offset against the image size.
PLATAPI BOOL PlatTrueTypeFamilyName(const BYTE* image, DWORD size, WCHAR name[32]) {
  if (!image || !name || size < 12) return FALSE;
  uint32_t fontOffset = 0;
  if (Be32(image) == 0x74746366u /* 'ttcf' */) {
    if (size < 16 || Be32(image + 8) == 0) return FALSE;
    fontOffset = Be32(image + 12);
  }
  return FamilyOfFont(image, size, fontOffset, name) ? TRUE : FALSE;
}

PLATAPI HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void* devmode) {
  if (!driver || lstrcmpiW(driver, u"WINSPOOL") != 0 || !device || !*device) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE printer = nullptr;
  // Proves that the printer exists before a context is made for it, and gives the handle used
  // below to ask for the default settings.
  if (!OpenPrinterW(device, &printer, nullptr)) return nullptr;
  auto obj = std::make_unique<DcObject>();
  obj->printer = device;
  // Zero stands for "not given" until the two fallbacks below have run.
  obj->dpiX = obj->dpiY = 0;
  auto take = [&](const DEVMODEW* dm) {
    if (!dm) return;
    // Only positive values are dots per inch; negative ones are the DMRES quality codes, such as
    // draft or high. With a print quality of 600 and no y resolution, the context ends up at 600
    // by 600.
    if (dm->dmPrintQuality > 0) obj->dpiX = dm->dmPrintQuality;
    if (dm->dmYResolution > 0) obj->dpiY = dm->dmYResolution;
  };
  if (devmode) {
    take(static_cast<const DEVMODEW*>(devmode));
  } else {
    DWORD needed = 0;
    // The first call only learns the size. In the second, pDevMode points into info, so take must
    // run while that vector is alive.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    if (needed && GetPrinterW(printer, 2, info.data(), needed, &needed))
      take(reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode);
  }
  if (obj->dpiY == 0) obj->dpiY = obj->dpiX;
  if (obj->dpiX == 0) obj->dpiX = obj->dpiY;
  ClosePrinter(printer);
  return NewDc(std::move(obj));
}

// An index that is not handled gives 0 without touching the last error; a bad handle also gives 0
// but sets ERROR_INVALID_HANDLE.
PLATAPI int GetDeviceCaps(HDC dc, int index) {
  std::lock_guard<std::recursive_mutex> g(plat::TableLock());
  const DcObject* d = FindDc(dc);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  switch (index) {
    case LOGPIXELSX:
      return d->dpiX;
    case LOGPIXELSY:
      return d->dpiY;
    default:
      return 0;
  }
}

PLATAPI BOOL DeleteDC(HDC dc) { return DeleteContext(dc, false); }

int ScreenEnumFontFamilies(LPCWSTR family, FONTENUMPROCW proc, LPARAM lParam);

PLATAPI int EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW proc, LPARAM lParam) {
  // Copied out under the lock so that proc later runs without it and a slow callback does not hold
  // up other threads.
  bool screen;
  {
    std::lock_guard<std::recursive_mutex> g(plat::TableLock());
    const DcObject* d = FindDc(dc);
    if (!d) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    screen = d->screen;
  }
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (screen) return ScreenEnumFontFamilies(family, proc, lParam);
  int result = 1;
  for (const std::u16string& name : InstalledFamilies()) {
    if (family && !plat::EqualNoCase(name, family)) continue;
    LOGFONTW lf = {};
    lf.lfWeight = 400;
    lf.lfCharSet = 0;
    lf.lfOutPrecision = 3;  // stroke
    lf.lfClipPrecision = 2;
    lf.lfQuality = 1;
    for (size_t i = 0; i < name.size() && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = name[i];
    // Printer contexts pass no text metrics, so proc must accept null there. Its return value
    // becomes the function's result, 0 stops the loop, and 1 is returned when no family matches.
    result = proc(&lf, nullptr, TRUETYPE_FONTTYPE, lParam);
    if (result == 0) break;
  }
  return result;
}

// ---- The screen device context and its fonts --------------------------------------


namespace {


// One font of an installed file.
struct InstalledFont {
  // Shared because a Face reads these bytes in place: whoever holds a Face must hold this too,
  // even after the cache has moved on to a newer file.
  std::shared_ptr<const std::vector<BYTE>> image;
  uint32_t faceIndex = 0;
  std::u16string family, full, style;
  LONG weight = 400;
  bool italic = false;
};

// Installed font files by host path, kept while size and time are the same.
struct CachedFile {
  off_t size = 0;
  time_t mtime = 0;
  std::shared_ptr<const std::vector<BYTE>> image;
  std::vector<InstalledFont> fonts;
};
// The map is touched only by Catalogue, under its cacheLock.
std::map<std::string, CachedFile>& FileCache() {
  static std::map<std::string, CachedFile> cache;
  return cache;
}

// The installed fonts, files in name order, the fonts of a collection in
// their order. Unreadable or broken files are left out.
std::vector<InstalledFont> Catalogue() {
  static std::mutex cacheLock;
  // Held while files are read and opened, so a second caller waits and then finds the cache filled
  // instead of reading the same files again.
  std::lock_guard<std::mutex> g(cacheLock);
  std::vector<InstalledFont> all;
  std::vector<std::string> paths, files;
  plat::InstalledFontFiles(paths, files);
  for (const std::string& path : paths) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    CachedFile& entry = FileCache()[path];
    // A null image means the last read failed, so the file is tried again on each call. A file
    // that was read but holds no usable face keeps its image and an empty font list until its size
    // or time changes.
    if (!entry.image || entry.size != st.st_size || entry.mtime != st.st_mtime) {
      // Cleared before reading, so a failed read cannot leave the fonts of the old contents
      // behind. Fonts already realized keep their old image through their own shared_ptr.
      entry = CachedFile{};
      auto bytes = std::make_shared<std::vector<BYTE>>();
      if (!plat::ReadFontFile(path, *bytes) || bytes->empty()) continue;
      entry.size = st.st_size;
      entry.mtime = st.st_mtime;
      entry.image = bytes;
      const uint32_t faces = plat::ft::Face::CountFaces(bytes->data(), bytes->size());
      for (uint32_t f = 0; f < faces; ++f) {
        auto face = plat::ft::Face::Open(bytes->data(), bytes->size(), f);
        if (!face || face->Names().family.empty()) continue;
        InstalledFont font;
        font.image = bytes;
        font.faceIndex = f;
        font.family = face->Names().family;
        font.full = face->Names().full.empty() ? font.family : face->Names().full;
        font.style = face->Names().style;
        // A weight of 0 would distort the nearest-weight choice in Realize, so it counts as
        // normal, 400.
        font.weight = face->Metrics().usWeightClass ? face->Metrics().usWeightClass : 400;
        font.italic = face->Metrics().italic;
        entry.fonts.push_back(font);
      }
    }
    all.insert(all.end(), entry.fonts.begin(), entry.fonts.end());
  }
  // Returned by value, so callers use the list without the cache lock.
  return all;
}

// A logical font realized on an installed font.
struct Realized {
  LOGFONTW lf{};
  // Holds a share of the image that face reads. It is declared before face so that face is
  // destroyed first, while the bytes still exist.
  InstalledFont font;
  std::unique_ptr<plat::ft::Face> face;
  double em = 16;       // pixels per em
  double xScale = 1;    // horizontal scale of lfWidth
  double angle = 0;     // escapement, radians
  // In font units, unlike em; MetricsOf scales them to pixels.
  LONG ascent = 0, descent = 0;
};

}  // namespace

namespace {

// Takes the first source with a positive total: the OS/2 win values, then hhea, then the head
// bounding box. The hhea descender and yMin are negative below the baseline, so both are negated
// to give a positive descent.
void Extents(const plat::ft::FontMetrics& m, LONG* ascent, LONG* descent) {
  LONG a = m.hasOs2 ? m.winAscent : 0, d = m.hasOs2 ? m.winDescent : 0;
  if (a + d <= 0) {
    a = m.hheaAscender;
    d = -m.hheaDescender;
  }
  if (a + d <= 0) {
    a = m.yMax;
    d = -m.yMin;
  }
  *ascent = a;
  *descent = d;
}

std::shared_ptr<Realized> Realize(const LOGFONTW& lf) {
  const std::vector<InstalledFont> all = Catalogue();
  if (all.empty()) return nullptr;
  std::u16string face;
  for (size_t i = 0; i < LF_FACESIZE && lf.lfFaceName[i]; ++i) face += lf.lfFaceName[i];
  // A leading '@' asks for the vertical-writing form of a family in Windows; the family is looked
  // up without it.
  if (!face.empty() && face[0] == u'@') face.erase(0, 1);
  // The pointers lead into all, so the chosen font is copied into the result before this function
  // returns.
  std::vector<const InstalledFont*> candidates;
  for (const InstalledFont& f : all)
    if (plat::EqualNoCase(f.family, face)) candidates.push_back(&f);
  for (const char16_t* stand : {u"Arial", u"Liberation Sans", u"DejaVu Sans"}) {
    if (!candidates.empty()) break;
    for (const InstalledFont& f : all)
      if (plat::EqualNoCase(f.family, stand)) candidates.push_back(&f);
  }
  if (candidates.empty()) candidates.push_back(&all.front());
  const LONG wanted = lf.lfWeight > 0 ? lf.lfWeight : 400;
  const bool italic = lf.lfItalic != 0;
  const InstalledFont* best = nullptr;
  for (const InstalledFont* f : candidates) {
    if (!best) {
      best = f;
      continue;
    }
    const LONG d = std::labs(f->weight - wanted), bd = std::labs(best->weight - wanted);
    // Weight decides first and italic only breaks ties. For 700 italic among 400, 700 and 700
    // italic, the distance falls from 300 to 0, then the tie goes to the italic. For 400 italic
    // between an upright 500 and an italic 700, the upright 500 wins.
    if (d < bd || (d == bd && f->italic == italic && best->italic != italic)) best = f;
  }
  auto r = std::make_shared<Realized>();
  r->lf = lf;
  r->font = *best;
  r->face = plat::ft::Face::Open(best->image->data(), best->image->size(), best->faceIndex);
  if (!r->face) return nullptr;
  const plat::ft::FontMetrics& m = r->face->Metrics();
  const double upem = m.unitsPerEm ? m.unitsPerEm : 2048;
  // Needed before the height is worked out. A negative lfHeight is the em size itself, so -16
  // gives 16 pixels; a positive one is the cell height, so 32 with 2048 units per em and an ascent
  // plus descent of 2288 gives 32 * 2048 / 2288, about 28.6. Zero means 16.
  Extents(m, &r->ascent, &r->descent);
  if (lf.lfHeight < 0)
    r->em = -double(lf.lfHeight);
  else if (lf.lfHeight > 0)
    r->em = r->ascent + r->descent > 0 ? lf.lfHeight * upem / (r->ascent + r->descent) : lf.lfHeight;
  else
    r->em = 16;
  // Divides the wanted average width by the natural one. With an average of 1024 units, 2048 per
  // em and 16 pixels per em, the natural width is 8 pixels, so lfWidth 4 gives 0.5. Zero keeps the
  // font's own proportions.
  if (lf.lfWidth > 0 && m.xAvgCharWidth > 0) r->xScale = lf.lfWidth / (m.xAvgCharWidth * r->em / upem);
  // lfEscapement counts tenths of a degree, so 900 is a quarter turn.
  r->angle = lf.lfEscapement / 10.0 * 3.14159265358979323846 / 180.0;
  return r;
}

void MetricsOf(const Realized& r, TEXTMETRICW* tm) {
  const plat::ft::FontMetrics& m = r.face->Metrics();
  // Pixels per font unit. At 32 pixels per em and 2048 units it is 1/64, so an ascent of 1854
  // becomes 29 and a descent of 434 becomes 7.
  const double k = r.em / (m.unitsPerEm ? m.unitsPerEm : 2048);
  *tm = TEXTMETRICW{};
  tm->tmAscent = static_cast<LONG>(std::lround(r.ascent * k));
  tm->tmDescent = static_cast<LONG>(std::lround(r.descent * k));
  // Added from the rounded parts, so that ascent plus descent equals the height exactly. With the
  // 29 and 7 above the height is 36, and the internal leading is 36 - 32 = 4.
  tm->tmHeight = tm->tmAscent + tm->tmDescent;
  tm->tmInternalLeading = std::max<LONG>(0, tm->tmHeight - static_cast<LONG>(std::lround(r.em)));
  tm->tmExternalLeading = 0;
  tm->tmAveCharWidth = static_cast<LONG>(std::lround(m.xAvgCharWidth * k * r.xScale));
  tm->tmMaxCharWidth = static_cast<LONG>(std::lround(m.advanceWidthMax * k * r.xScale));
  tm->tmWeight = r.font.weight;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = m.firstChar ? m.firstChar : 32;
  tm->tmLastChar = m.lastChar ? m.lastChar : 0xFFFC;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 32;
  tm->tmItalic = r.font.italic ? 255 : 0;
  // 0x06 marks a vector TrueType font. Bit 0 works against its Windows name, TMPF_FIXED_PITCH: it
  // is set when the pitch is variable.
  tm->tmPitchAndFamily = static_cast<BYTE>(0x06 | (m.fixedPitch ? 0 : 1));
  tm->tmCharSet = 0;
}

// The fraction always adds upward, also for negative numbers: -0.5 is value -1 with fract 0x8000,
// that is -1 + 0.5.
double FixedToDouble(const FIXED& f) { return f.value + f.fract / 65536.0; }

}  // namespace

// Only the whole screen, a null window, is served. The context starts on the stock font, so a font
// must be selected before text metrics or glyph outlines can be asked for.
PLATAPI HDC GetDC(HWND wnd) {
  if (wnd) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto obj = std::make_unique<DcObject>();
  obj->screen = true;
  return NewDc(std::move(obj));
}

// With a window given, DeleteContext is not called at all and the context stays alive.
PLATAPI int ReleaseDC(HWND wnd, HDC dc) { return !wnd && DeleteContext(dc, true) ? 1 : 0; }

// Only stores the description; no font file is looked at until SelectObject realizes it.
PLATAPI HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto obj = std::make_unique<FontObject>();
  obj->lf = *font;
  obj->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return static_cast<HFONT>(plat::NewHandle(plat::Kind::Font, std::move(obj)));
}

PLATAPI HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                          DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                          DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
  LOGFONTW lf = {};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic);
  lf.lfUnderline = static_cast<BYTE>(underline);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  for (size_t i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}

// Works in two locked stages with Realize between them: check the handles and copy the LOGFONTW,
// find and open the font unlocked, then look the handles up again and swap. Until the swap a
// failure leaves the earlier selection as it was.
PLATAPI HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  const bool stock = object == kStockFont;
  LOGFONTW lf;
  {
    std::lock_guard<std::recursive_mutex> g(plat::TableLock());
    const FontObject* f = stock ? nullptr : FindFont(object);
    if (!FindDc(dc) || (!stock && !f)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (f) lf = f->lf;
  }
  // Realized outside the lock: it may read font files.
  std::shared_ptr<Realized> realized;
  if (!stock) {
    realized = Realize(lf);
    if (!realized) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
  }
  std::lock_guard<std::recursive_mutex> g(plat::TableLock());
  DcObject* d = FindDc(dc);
  // The pointers of the first stage cannot be reused, since another thread may have deleted either
  // object while the lock was free.
  FontObject* f = stock ? nullptr : FindFont(object);
  if (!d || (!stock && !f)) {  // deleted meanwhile
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Read before DropSelection, which resets the field to the stock font.
  const HGDIOBJ before = d->font;
  // Dropping before counting keeps the count right when the same font is selected again: it goes
  // from 1 to 0 and back to 1, all under one lock.
  DropSelection(d);
  d->font = object;
  d->realized = realized;
  if (f) ++f->selections;
  return before;
}

PLATAPI BOOL DeleteObject(HGDIOBJ object) {
  if (object == kStockFont) return TRUE;
  std::lock_guard<std::recursive_mutex> g(plat::TableLock());
  const FontObject* f = FindFont(object);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (f->selections > 0) return FALSE;  // still selected
  plat::ReleaseHandle(object, plat::Kind::Font);
  return TRUE;
}

namespace {
// Hands out a share of the realized font, so the caller can measure and render without the lock
// even if another thread selects a different font or deletes the context meanwhile.
std::shared_ptr<Realized> SelectedFont(HDC dc) {
  std::lock_guard<std::recursive_mutex> g(plat::TableLock());
  const DcObject* d = FindDc(dc);
  return d ? d->realized : nullptr;
}
}  // namespace

PLATAPI BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
  if (!metrics) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<Realized> r = SelectedFont(dc);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  MetricsOf(*r, metrics);
  return TRUE;
}

// Returns the bitmap's size in bytes, or 0 for GGO_METRICS and for a glyph without ink. A size of
// 0 or a null buffer makes it a size query, which still fills metrics.
PLATAPI DWORD GetGlyphOutlineW(HDC dc, UINT ch, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                               const MAT2* matrix) {
  if (!metrics || !matrix || (format != GGO_BITMAP && format != GGO_METRICS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  std::shared_ptr<Realized> r = SelectedFont(dc);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GDI_ERROR;
  }
  // The font's own turn and width scale, then the matrix (both y up).
  const double c = std::cos(r->angle), s = std::sin(r->angle);
  // Scales x first, then turns counterclockwise. At 90 degrees with xScale 0.5, the point (1, 0)
  // lands on (0, 0.5).
  const double f11 = c * r->xScale, f12 = -s, f21 = s * r->xScale, f22 = c;
  // MAT2 multiplies row vectors, x' = x * eM11 + y * eM21, while GlyphTransform uses columns;
  // hence eM21 goes into m12 and eM12 into m21.
  const double m11 = FixedToDouble(matrix->eM11), m12 = FixedToDouble(matrix->eM21);
  const double m21 = FixedToDouble(matrix->eM12), m22 = FixedToDouble(matrix->eM22);
  plat::ft::GlyphTransform xf;
  xf.emPixels = r->em;
  // The product applies the font's own transform first and the caller's matrix second; the other
  // order would scale the width along an already turned axis.
  xf.xx = m11 * f11 + m12 * f21;
  xf.xy = m11 * f12 + m12 * f22;
  xf.yx = m21 * f11 + m22 * f21;
  xf.yy = m21 * f12 + m22 * f22;
  plat::ft::GlyphBitmap bm;
  const uint32_t glyph = r->face->GlyphIndex(static_cast<char32_t>(ch));
  if (r->face->Render(glyph, xf, plat::ft::RowAlign::Dword, &bm) != plat::ft::Error::None) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  *metrics = GLYPHMETRICS{};
  metrics->gmCellIncX = static_cast<SHORT>(bm.advanceX);
  metrics->gmCellIncY = static_cast<SHORT>(bm.advanceY);
  // A space, for example, has an advance but no ink. It reports a 1 by 1 box and returns 0 even
  // for GGO_BITMAP, so callers must not take 0 for an error; that is GDI_ERROR.
  if (bm.width == 0 || bm.height == 0) {
    metrics->gmBlackBoxX = metrics->gmBlackBoxY = 1;
    metrics->gmptGlyphOrigin.x = 0;
    metrics->gmptGlyphOrigin.y = 0;
    return 0;
  }
  metrics->gmBlackBoxX = bm.width;
  metrics->gmBlackBoxY = bm.height;
  metrics->gmptGlyphOrigin.x = bm.originX;
  // The renderer's y points down and GLYPHMETRICS' points up: a top edge 12 pixels above the
  // baseline comes as -12 and is reported as 12.
  metrics->gmptGlyphOrigin.y = -bm.originY;
  if (format == GGO_METRICS) return 0;
  // Rows are padded to 4 bytes, so a glyph 10 pixels wide and 12 high needs 4 * 12 = 48 bytes.
  const DWORD needed = static_cast<DWORD>(bm.bits.size());
  if (size == 0 || !buffer) return needed;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return GDI_ERROR;
  }
  std::memcpy(buffer, bm.bits.data(), needed);
  return needed;
}

// The screen context's enumeration (see plat/gdi.h).
int ScreenEnumFontFamilies(LPCWSTR family, FONTENUMPROCW proc, LPARAM lParam) {
  int result = 1;
  std::vector<std::u16string> seen;
  for (const InstalledFont& f : Catalogue()) {
    if (family) {
      if (!plat::EqualNoCase(f.family, family)) continue;
    } else {
      bool listed = false;
      for (const auto& n : seen) listed = listed || plat::EqualNoCase(n, f.family);
      if (listed) continue;
      seen.push_back(f.family);
    }
    ENUMLOGFONTW elf = {};
    LOGFONTW& lf = elf.elfLogFont;
    lf.lfHeight = 16;
    lf.lfWeight = f.weight;
    lf.lfItalic = f.italic ? 255 : 0;
    lf.lfCharSet = 0;
    lf.lfOutPrecision = 3;
    lf.lfClipPrecision = 2;
    lf.lfQuality = 1;
    lf.lfPitchAndFamily = VARIABLE_PITCH;
    for (size_t i = 0; i < f.family.size() && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = f.family[i];
    for (size_t i = 0; i < f.full.size() && i < LF_FULLFACESIZE - 1; ++i) elf.elfFullName[i] = f.full[i];
    for (size_t i = 0; i < f.style.size() && i < LF_FACESIZE - 1; ++i) elf.elfStyle[i] = f.style[i];
    TEXTMETRICW tm = {};
    // Keeps the default em of 16, which agrees with the lfHeight of 16 reported above.
    Realized r;
    // Set before face is opened, because it keeps the image alive and MetricsOf reads the weight
    // and italic flag from it.
    r.font = f;
    r.face = plat::ft::Face::Open(f.image->data(), f.image->size(), f.faceIndex);
    // A font that does not open is still reported, with all its metrics zero.
    if (r.face) {
      Extents(r.face->Metrics(), &r.ascent, &r.descent);
      MetricsOf(r, &tm);
    }
    // elfLogFont is passed, but it sits inside a whole ENUMLOGFONTW, so proc may cast the pointer
    // to reach the full name and style. Both structures live only for the length of the call.
    result = proc(&elf.elfLogFont, &tm, TRUETYPE_FONTTYPE, lParam);
    if (result == 0) break;
  }
  return result;
}
