// Build-time generator of the 45 resident-font metric resources of Orrigfx.
//
// Reads the AFM files of the URW base fonts, picks for every resident face the
// closest free face, and writes one printer-font-metric image per font as a
// PLAT_RESOURCE record (type 258, ids 1..45) into a C++ source file:
//
//   pfmgen <afm directory> <output .cpp>
//
// Image layout: 117-byte header, 257 u16 widths (codes 0..255 and one spare),
// the 30-byte extension at 631, the 52-byte extended text metrics at 661, then
// the device name "PCL" and the family name. All metrics are in 1/1000 em.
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
    {"NimbusSans-Regular", "Arial", 400, false, 0x21, false, 0},
    {"NimbusSans-Italic", "Arial", 400, true, 0x21, false, 0},
    {"NimbusSans-Bold", "Arial", 700, false, 0x21, false, 0},
    {"NimbusSans-BoldItalic", "Arial", 700, true, 0x21, false, 0},
    {"StandardSymbolsPS", "Symbol", 400, false, 0x11, true, 0},
    {"NimbusRoman-Regular", "Times New Roman", 400, false, 0x11, false, 0},
    {"NimbusRoman-Italic", "Times New Roman", 400, true, 0x11, false, 0},
    {"NimbusRoman-Bold", "Times New Roman", 700, false, 0x11, false, 0},
    {"NimbusRoman-BoldItalic", "Times New Roman", 700, true, 0x11, false, 0},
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

int GlyphTop(const Afm& a, const char* name, int fallback) {
  auto it = a.top.find(name);
  return it == a.top.end() ? fallback : it->second;
}

std::vector<uint8_t> BuildPfm(const Face& f, const Afm& a) {
  int widths[256];
  int space = a.byName.count("space") ? a.byName.at("space") : 250;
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
  int maxWidth = 0;
  for (int w : widths) maxWidth = w > maxWidth ? w : maxWidth;
  const int ascent = a.bbox[3] > 0 ? a.bbox[3] : 800;
  const int descent = a.bbox[1] < 0 ? -a.bbox[1] : 200;
  const int internal = ascent + descent > 1000 ? ascent + descent - 1000 : 0;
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
  im.U16(0);                                       // dfAvgWidth: the driver averages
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
  im.U16(1000);                                    // etmMasterHeight
  im.U16(3);                                       // etmMinScale
  im.U16(1000);                                    // etmMaxScale
  im.U16(1000);                                    // etmMasterUnits
  im.U16(capHeight);
  im.U16(xHeight);
  im.U16(GlyphTop(a, "d", ascent));                // etmLowerCaseAscent
  im.U16(descent);                                 // etmLowerCaseDescent
  im.U16(slant & 0xFFFF);                          // etmSlant
  im.U16(350);                                     // etmSuperScript
  im.U16(140);                                     // etmSubScript
  im.U16(580);                                     // etmSuperScriptSize
  im.U16(580);                                     // etmSubScriptSize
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
  if (argc != 3) {
    std::fprintf(stderr, "usage: pfmgen <afm directory> <output.cpp>\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::ostringstream out;
  out << "// Generated by pfmgen from the URW base fonts' metrics; do not edit.\n"
         "#include \"plat/loader.h\"\n\n";
  for (int i = 0; i < 45; ++i) {
    const Face& f = kFaces[i];
    Afm afm;
    const std::string path = dir + "/" + f.afm + ".afm";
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
