// Build-time generator of the 45 resident-font metric resources of Orrigfx.
//
// Reads the AFM files of the URW base fonts, picks for every resident face the
// closest free face, and writes one printer-font-metric image per font as a
// PLAT_RESOURCE record (type 258, ids 1..45) into a C++ source file:
//
//   pfmgen <afm directory> <output .cpp> [<TrueType directory> ...]
//
// The printer's Arial and Times New Roman faces (36 to 39, 41 to 44) take
// their metrics from the Liberation Sans and Serif TrueType files when one of
// the TrueType directories holds them (the first that does): those fonts
// are made to the metrics of Arial and Times New Roman, in their 2048 units,
// so a TrueType font of the machine with these metrics maps to them by its
// metrics. Without them these faces fall back to the URW fonts of the same
// widths (Nimbus Sans and Nimbus Roman, also the metrics of faces 5 to 8
// and 1 to 4).
//
// Image layout: 117-byte header, 257 u16 widths (codes 0..255 and one spare),
// the 30-byte extension at 631, the 52-byte extended text metrics at 661, then
// the device name "PCL" and the family name. Metrics are in the face's master
// units: 1000 an em for the URW fonts, 2048 for the TrueType ones.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Windows-1252 codes 0x20..0xFF by glyph name; empty where the code page has
// no character.
const char* const kAnsiNames[224] = {
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
    "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",
    "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    "grave", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",
    "braceleft", "bar", "braceright", "asciitilde", "",
    // 0x80
    "Euro", "", "quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger", "daggerdbl",
    "circumflex", "perthousand", "Scaron", "guilsinglleft", "OE", "", "Zcaron", "",
    "", "quoteleft", "quoteright", "quotedblleft", "quotedblright", "bullet", "endash", "emdash",
    "tilde", "trademark", "scaron", "guilsinglright", "oe", "", "zcaron", "Ydieresis",
    // 0xA0
    "space", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section",
    "dieresis", "copyright", "ordfeminine", "guillemotleft", "logicalnot", "hyphen", "registered", "macron",
    "degree", "plusminus", "twosuperior", "threesuperior", "acute", "mu", "paragraph", "periodcentered",
    "cedilla", "onesuperior", "ordmasculine", "guillemotright", "onequarter", "onehalf", "threequarters",
    "questiondown",
    "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla",
    "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis",
    "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis", "multiply",
    "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn", "germandbls",
    "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae", "ccedilla",
    "egrave", "eacute", "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex", "idieresis",
    "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde", "odieresis", "divide",
    "oslash", "ugrave", "uacute", "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis",
};

struct Afm {
  std::map<std::string, int> byName;  // glyph name -> advance
  std::map<int, int> byCode;          // encoded code -> advance
  std::map<std::string, int> top;     // glyph name -> bounding-box top
  std::map<std::string, int> bottom;  // glyph name -> bounding-box bottom
  double italicAngle = 0;
  int underlinePos = -100, underlineThick = 50;
  int bbox[4] = {0, -200, 1000, 800};
  int capHeight = 0, xHeight = 0;
  int units = 1000;     // master units an em
  int avgWidth = 0;     // 0: the driver averages the widths
  int maxWidth = 0;     // 0: the widest of the 256 codes
};

bool ReadAfm(const std::string& path, Afm& afm) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  bool metrics = false;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string key;
    ls >> key;
    if (key == "StartCharMetrics") {
      metrics = true;
    } else if (key == "EndCharMetrics") {
      metrics = false;
    } else if (metrics && key == "C") {
      int code = -1, wx = 0;
      std::string name;
      int b[4] = {0, 0, 0, 0};
      bool haveBox = false;
      ls >> code;
      std::string tok;
      while (ls >> tok) {
        if (tok == "WX") ls >> wx;
        else if (tok == "N") ls >> name;
        else if (tok == "B") {
          ls >> b[0] >> b[1] >> b[2] >> b[3];
          haveBox = true;
        }
      }
      if (!name.empty() && !afm.byName.count(name)) afm.byName[name] = wx;
      if (code >= 0 && code < 256) afm.byCode[code] = wx;
      if (haveBox && !name.empty()) {
        afm.top[name] = b[3];
        afm.bottom[name] = b[1];
      }
    } else if (key == "ItalicAngle") {
      ls >> afm.italicAngle;
    } else if (key == "UnderlinePosition") {
      ls >> afm.underlinePos;
    } else if (key == "UnderlineThickness") {
      ls >> afm.underlineThick;
    } else if (key == "FontBBox") {
      ls >> afm.bbox[0] >> afm.bbox[1] >> afm.bbox[2] >> afm.bbox[3];
    } else if (key == "CapHeight") {
      ls >> afm.capHeight;
    } else if (key == "XHeight") {
      ls >> afm.xHeight;
    }
  }
  return !afm.byName.empty();
}

struct Face {
  const char* afm;      // file stem in the AFM directory
  const char* family;   // the family name written into the image
  int weight;           // 400 or 700
  bool italic;
  int pitchFamily;      // 0x11, 0x21, 0x30 or 0x41
  bool symbolic;        // character set 2: AFM code = character code
  int fixedWidth;       // non-zero: every code gets this advance
  const char* ttf = nullptr;  // the TrueType file of its metrics, when found
};

const Face kFaces[45] = {
    {"NimbusRoman-Regular", "CG Times", 400, false, 0x11, false, 0},
    {"NimbusRoman-Italic", "CG Times", 400, true, 0x11, false, 0},
    {"NimbusRoman-Bold", "CG Times", 700, false, 0x11, false, 0},
    {"NimbusRoman-BoldItalic", "CG Times", 700, true, 0x11, false, 0},
    {"NimbusSans-Regular", "Univers", 400, false, 0x21, false, 0},
    {"NimbusSans-Italic", "Univers", 400, true, 0x21, false, 0},
    {"NimbusSans-Bold", "Univers", 700, false, 0x21, false, 0},
    {"NimbusSans-BoldItalic", "Univers", 700, true, 0x21, false, 0},
    {"NimbusMonoPS-Regular", "Courier", 400, false, 0x30, false, 0},
    {"NimbusMonoPS-Italic", "Courier", 400, true, 0x30, false, 0},
    {"NimbusMonoPS-Bold", "Courier", 700, false, 0x30, false, 0},
    {"NimbusMonoPS-BoldItalic", "Courier", 700, true, 0x30, false, 0},
    {"NimbusSansNarrow-Regular", "Univers Condensed", 400, false, 0x21, false, 0},
    {"NimbusSansNarrow-Oblique", "Univers Condensed", 400, true, 0x21, false, 0},
    {"NimbusSansNarrow-Bold", "Univers Condensed", 700, false, 0x21, false, 0},
    {"NimbusSansNarrow-BoldOblique", "Univers Condensed", 700, true, 0x21, false, 0},
    {"URWGothic-Book", "Antique Olive", 400, false, 0x21, false, 0},
    {"URWGothic-BookOblique", "Antique Olive", 400, true, 0x21, false, 0},
    {"URWGothic-Demi", "Antique Olive", 700, false, 0x21, false, 0},
    {"URWGothic-Demi", "Albertus Medium", 400, false, 0x21, false, 0},
    {"NimbusSans-Bold", "Albertus Extra Bold", 400, false, 0x21, false, 0},
    {"C059-Bold", "Clarendon Condensed", 400, false, 0x11, false, 0},
    {"Z003-MediumItalic", "Coronet", 400, false, 0x41, false, 0},
    {"P052-Roman", "Garamond", 400, false, 0x11, false, 0},
    {"P052-Italic", "Garamond", 400, true, 0x11, false, 0},
    {"P052-Bold", "Garamond", 700, false, 0x11, false, 0},
    {"P052-BoldItalic", "Garamond", 700, true, 0x11, false, 0},
    {"NimbusMonoPS-Regular", "Letter Gothic", 400, false, 0x30, false, 500},
    {"NimbusMonoPS-Italic", "Letter Gothic", 400, true, 0x30, false, 500},
    {"NimbusMonoPS-Bold", "Letter Gothic", 700, false, 0x30, false, 500},
    {"Z003-MediumItalic", "Marigold", 400, false, 0x41, false, 0},
    {"NimbusSans-Regular", "CG Omega", 400, false, 0x21, false, 0},
    {"NimbusSans-Italic", "CG Omega", 400, true, 0x21, false, 0},
    {"NimbusSans-Bold", "CG Omega", 700, false, 0x21, false, 0},
    {"NimbusSans-BoldItalic", "CG Omega", 700, true, 0x21, false, 0},
    {"NimbusSans-Regular", "Arial", 400, false, 0x21, false, 0, "LiberationSans-Regular"},
    {"NimbusSans-Italic", "Arial", 400, true, 0x21, false, 0, "LiberationSans-Italic"},
    {"NimbusSans-Bold", "Arial", 700, false, 0x21, false, 0, "LiberationSans-Bold"},
    {"NimbusSans-BoldItalic", "Arial", 700, true, 0x21, false, 0, "LiberationSans-BoldItalic"},
    {"StandardSymbolsPS", "Symbol", 400, false, 0x11, true, 0},
    {"NimbusRoman-Regular", "Times New Roman", 400, false, 0x11, false, 0, "LiberationSerif-Regular"},
    {"NimbusRoman-Italic", "Times New Roman", 400, true, 0x11, false, 0, "LiberationSerif-Italic"},
    {"NimbusRoman-Bold", "Times New Roman", 700, false, 0x11, false, 0, "LiberationSerif-Bold"},
    {"NimbusRoman-BoldItalic", "Times New Roman", 700, true, 0x11, false, 0, "LiberationSerif-BoldItalic"},
    {"D050000L", "Wingdings", 400, false, 0x21, true, 0},
};

class Image {
 public:
  void U8(int v) { b_.push_back(static_cast<uint8_t>(v)); }
  void U16(int v) {
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  void U32(uint32_t v) {
    U16(static_cast<int>(v & 0xFFFF));
    U16(static_cast<int>(v >> 16));
  }
  void Text(const std::string& s, size_t width) {  // zero-padded to width
    for (size_t i = 0; i < width; ++i) U8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }
  void SetU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  size_t Size() const { return b_.size(); }
  const std::vector<uint8_t>& Bytes() const { return b_; }

 private:
  std::vector<uint8_t> b_;
};

// Windows-1252 codes 0x80..0x9F in Unicode (0: none); the other codes are
// their own Unicode values.
const uint16_t kAnsi80[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                              0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                              0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

struct Ttf {
  std::vector<uint8_t> b;
  std::map<std::string, std::pair<uint32_t, uint32_t>> tables;  // tag -> offset, length
  bool Has(size_t at, size_t n) const { return at + n <= b.size(); }
  int U16(size_t at) const { return Has(at, 2) ? (b[at] << 8) | b[at + 1] : 0; }
  int S16(size_t at) const { return static_cast<int16_t>(U16(at)); }
  uint32_t U32(size_t at) const { return (static_cast<uint32_t>(U16(at)) << 16) | static_cast<uint32_t>(U16(at + 2)); }
  size_t Table(const char* tag, size_t need) const {
    auto it = tables.find(tag);
    if (it == tables.end() || it->second.second < need || !Has(it->second.first, it->second.second)) return 0;
    return it->second.first;
  }
};

bool ReadTtf(const std::string& path, Ttf& t) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  t.b.assign(std::istreambuf_iterator<char>(in), {});
  if (t.b.size() < 12) return false;
  const int n = t.U16(4);
  for (int i = 0; i < n; ++i) {
    const size_t e = 12 + 16 * static_cast<size_t>(i);
    if (!t.Has(e, 16)) return false;
    t.tables[std::string(reinterpret_cast<const char*>(&t.b[e]), 4)] = {t.U32(e + 8), t.U32(e + 12)};
  }
  return true;
}

// The glyph of a Unicode value through the (3, 1) format 4 character map.
int TtfGlyph(const Ttf& t, size_t cmap, int code) {
  const int count = t.U16(cmap + 2);
  for (int i = 0; i < count; ++i) {
    const size_t rec = cmap + 4 + 8 * static_cast<size_t>(i);
    if (t.U16(rec) != 3 || t.U16(rec + 2) != 1) continue;
    const size_t sub = cmap + t.U32(rec + 4);
    if (t.U16(sub) != 4) return 0;
    const int segs = t.U16(sub + 6) / 2;
    const size_t ends = sub + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs, ranges = deltas + 2 * segs;
    for (int k = 0; k < segs; ++k) {
      if (code > t.U16(ends + 2 * k)) continue;
      const int start = t.U16(starts + 2 * k);
      if (code < start) return 0;
      const int range = t.U16(ranges + 2 * k);
      if (range == 0) return (code + t.U16(deltas + 2 * k)) & 0xFFFF;
      const int g = t.U16(ranges + 2 * k + range + 2 * (code - start));
      return g ? (g + t.U16(deltas + 2 * k)) & 0xFFFF : 0;
    }
    return 0;
  }
  return 0;
}

// The metrics of a TrueType font as the reader of the AFM files gives them,
// in its own units; false when a table it needs is missing.
bool TtfMetrics(const std::string& path, Afm& afm) {
  Ttf t;
  if (!ReadTtf(path, t)) return false;
  const size_t head = t.Table("head", 54), hhea = t.Table("hhea", 36), os2 = t.Table("OS/2", 90),
               post = t.Table("post", 16), cmap = t.Table("cmap", 4), hmtx = t.Table("hmtx", 4);
  if (!head || !hhea || !os2 || !post || !cmap || !hmtx) return false;
  const int metrics = t.U16(hhea + 34);
  auto advance = [&](int glyph) { return t.U16(hmtx + 4 * static_cast<size_t>(glyph < metrics ? glyph : metrics - 1)); };
  for (int c = 0x20; c < 0x100; ++c) {
    const int u = c >= 0x80 && c < 0xA0 ? kAnsi80[c - 0x80] : c;
    const char* name = kAnsiNames[c - 0x20];
    if (!u || !name[0]) continue;
    const int g = TtfGlyph(t, cmap, u);
    if (g && !afm.byName.count(name)) afm.byName[name] = advance(g);
  }
  afm.units = t.U16(head + 18);
  afm.bbox[0] = t.S16(head + 36);
  afm.bbox[2] = t.S16(head + 40);
  afm.bbox[3] = t.U16(os2 + 74);   // usWinAscent
  afm.bbox[1] = -t.U16(os2 + 76);  // usWinDescent
  afm.avgWidth = t.S16(os2 + 2);
  afm.maxWidth = t.U16(hhea + 10);
  afm.xHeight = t.S16(os2 + 86);
  afm.capHeight = t.S16(os2 + 88);
  afm.italicAngle = static_cast<int32_t>(t.U32(post + 4)) / 65536.0;
  afm.underlinePos = t.S16(post + 8);
  afm.underlineThick = t.S16(post + 10);
  return afm.units > 0 && !afm.byName.empty();
}

int GlyphTop(const Afm& a, const char* name, int fallback) {
  auto it = a.top.find(name);
  return it == a.top.end() ? fallback : it->second;
}

std::vector<uint8_t> BuildPfm(const Face& f, const Afm& a) {
  int widths[256];
  int space = a.byName.count("space") ? a.byName.at("space") : (250 * a.units + 500) / 1000;
  if (f.symbolic && a.byCode.count(32)) space = a.byCode.at(32);
  for (int c = 0; c < 256; ++c) {
    int w = space;
    if (f.symbolic) {
      auto it = a.byCode.find(c);
      if (it != a.byCode.end()) w = it->second;
    } else if (c >= 0x20 && kAnsiNames[c - 0x20][0]) {
      auto it = a.byName.find(kAnsiNames[c - 0x20]);
      if (it != a.byName.end()) w = it->second;
    }
    if (f.fixedWidth) w = f.fixedWidth;
    widths[c] = w;
  }
  const int u = a.units > 0 ? a.units : 1000;
  auto em = [u](int thousandths) { return (thousandths * u + 500) / 1000; };
  int maxWidth = a.maxWidth;
  for (int w : widths) maxWidth = w > maxWidth ? w : maxWidth;
  const int ascent = a.bbox[3] > 0 ? a.bbox[3] : em(800);
  const int descent = a.bbox[1] < 0 ? -a.bbox[1] : em(200);
  const int internal = ascent + descent > u ? ascent + descent - u : 0;
  const bool fixed = (f.pitchFamily & 0x0F) == 0;
  const int capHeight = a.capHeight > 0 ? a.capHeight : GlyphTop(a, "H", ascent);
  const int xHeight = a.xHeight > 0 ? a.xHeight : GlyphTop(a, "x", ascent / 2);

  Image im;
  im.U16(0x100);                                   // dfVersion
  im.U32(0);                                       // dfSize, set below
  im.Text("Metrics: URW base fonts, (URW)++", 60);  // dfCopyright
  im.U16(128);                                     // dfType: device font
  im.U16(12);                                      // dfPoints
  im.U16(300);                                     // dfVertRes
  im.U16(300);                                     // dfHorizRes
  im.U16(ascent);
  im.U16(internal);
  im.U16(0);                                       // dfExternalLeading
  im.U8(f.italic ? 1 : 0);
  im.U8(0);                                        // dfUnderline
  im.U8(0);                                        // dfStrikeOut
  im.U16(f.weight);
  im.U8(f.symbolic ? 2 : 0);                       // dfCharSet
  im.U16(fixed ? widths['x'] : 0);                 // dfPixWidth
  im.U16(ascent + descent);                        // dfPixHeight
  im.U8(f.pitchFamily);
  im.U16(a.avgWidth);                              // dfAvgWidth (0: the driver averages)
  im.U16(maxWidth);
  im.U8(0);                                        // dfFirstChar
  im.U8(255);                                      // dfLastChar
  im.U8(127);                                      // dfDefaultChar
  im.U8(32);                                       // dfBreakChar
  im.U16(0);                                       // dfWidthBytes
  const size_t deviceAt = im.Size();
  im.U32(0);                                       // dfDevice, set below
  const size_t faceAt = im.Size();
  im.U32(0);                                       // dfFace, set below
  im.U32(0);                                       // dfBitsPointer
  im.U32(0);                                       // dfBitsOffset
  if (im.Size() != 117) return {};
  for (int c = 0; c < 256; ++c) im.U16(widths[c]);
  im.U16(space);                                   // the spare entry
  if (im.Size() != 631) return {};
  // Extension.
  im.U16(30);                                      // dfSizeFields
  im.U32(661);                                     // dfExtMetricsOffset
  for (int i = 0; i < 6; ++i) im.U32(0);           // no extent, origin, kerning or driver tables
  if (im.Size() != 661) return {};
  // Extended text metrics.
  const int slant = static_cast<int>(std::lround(a.italicAngle * 10));
  im.U16(52);                                      // etmSize
  im.U16(240);                                     // etmPointSize (twips)
  im.U16(0);                                       // etmOrientation
  im.U16(u);                                       // etmMasterHeight
  im.U16(3);                                       // etmMinScale
  im.U16(1000);                                    // etmMaxScale
  im.U16(u);                                       // etmMasterUnits
  im.U16(capHeight);
  im.U16(xHeight);
  im.U16(GlyphTop(a, "d", ascent));                // etmLowerCaseAscent
  im.U16(descent);                                 // etmLowerCaseDescent
  im.U16(slant & 0xFFFF);                          // etmSlant
  im.U16(em(350));                                 // etmSuperScript
  im.U16(em(140));                                 // etmSubScript
  im.U16(em(580));                                 // etmSuperScriptSize
  im.U16(em(580));                                 // etmSubScriptSize
  im.U16(-a.underlinePos & 0xFFFF);                // etmUnderlineOffset
  im.U16(a.underlineThick);                        // etmUnderlineWidth
  im.U16(a.underlinePos & 0xFFFF);                 // etmDoubleUpperUnderlineOffset
  im.U16((a.underlinePos - a.underlineThick) & 0xFFFF);  // etmDoubleLowerUnderlineOffset
  im.U16(a.underlineThick / 2);                    // etmDoubleUpperUnderlineWidth
  im.U16(a.underlineThick / 2);                    // etmDoubleLowerUnderlineWidth
  im.U16(xHeight / 2 + a.underlineThick / 2);      // etmStrikeOutOffset
  im.U16(a.underlineThick);                        // etmStrikeOutWidth
  im.U16(0);                                       // etmKernPairs
  im.U16(0);                                       // etmKernTracks
  if (im.Size() != 713) return {};
  im.SetU32(deviceAt, static_cast<uint32_t>(im.Size()));
  im.Text("PCL", 4);
  im.SetU32(faceAt, static_cast<uint32_t>(im.Size()));
  im.Text(f.family, std::string(f.family).size() + 1);
  im.SetU32(2, static_cast<uint32_t>(im.Size()));
  return im.Bytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pfmgen <afm directory> <output.cpp> [<TrueType directory> ...]\n");
    return 2;
  }
  const std::string dir = argv[1];
  // The first TrueType directory that holds a face's file gives its metrics.
  auto trueType = [&](const char* file, Afm& afm) {
    for (int k = 3; k < argc && file; ++k)
      if (TtfMetrics(std::string(argv[k]) + "/" + file + ".ttf", afm)) return true;
    return false;
  };
  std::ostringstream out;
  out << "// Generated by pfmgen from the URW base fonts' metrics; do not edit.\n"
         "#include \"plat/loader.h\"\n\n";
  for (int i = 0; i < 45; ++i) {
    const Face& f = kFaces[i];
    Afm afm;
    const std::string path = dir + "/" + f.afm + ".afm";
    if (trueType(f.ttf, afm)) {
      std::vector<uint8_t> pfm = BuildPfm(f, afm);
      if (pfm.empty()) {
        std::fprintf(stderr, "pfmgen: layout error for font %d\n", i + 1);
        return 1;
      }
      out << "// " << (i + 1) << ": " << f.family << " from " << f.ttf << "\n";
      out << "PLAT_RESOURCE(258, " << (i + 1) << ", " << pfm.size() << ") {";
      for (size_t k = 0; k < pfm.size(); ++k) out << (k ? "," : "") << static_cast<int>(pfm[k]);
      out << "};\n";
      continue;
    }
    if (!ReadAfm(path, afm)) {
      std::fprintf(stderr, "pfmgen: cannot read font metrics %s (install fonts-urw-base35)\n", path.c_str());
      return 1;
    }
    std::vector<uint8_t> pfm = BuildPfm(f, afm);
    if (pfm.empty()) {
      std::fprintf(stderr, "pfmgen: layout error for font %d\n", i + 1);
      return 1;
    }
    out << "// " << (i + 1) << ": " << f.family << " from " << f.afm << "\n";
    out << "PLAT_RESOURCE(258, " << (i + 1) << ", " << pfm.size() << ") {";
    for (size_t k = 0; k < pfm.size(); ++k) out << (k ? "," : "") << static_cast<int>(pfm[k]);
    out << "};\n";
  }
  const std::string tmp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream o(tmp, std::ios::binary);
    o << out.str();
    if (!o) {
      std::fprintf(stderr, "pfmgen: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "pfmgen: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
