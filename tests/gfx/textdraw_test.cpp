// Text output, glyph side: PCL text with its cursor moves, HP-GL/2 labels
// for clipped, turned and unevenly scaled text, character codes and the
// advance widths.
#include <fstream>
#include <iterator>

#include "textfixture.h"

using namespace texttest;

namespace {

const std::string ETX = "\x03";

class TextDraw : public TextTest {
 protected:
  // Selects the font once, so that later calls with it write only their
  // positions, windows and glyphs.
  void Prime(FONTOBJ& font) {
    Text t(u"A", POINTL{0, 0});
    DrawBytes(t, font);
  }
  // The bytes from the HP-GL/2 font selection on.
  static std::string FromFontId(const std::string& b) {
    const size_t at = b.find("FI");
    return at == std::string::npos ? b : b.substr(at);
  }
  static size_t Count(const std::string& b, const std::string& what) {
    size_t n = 0;
    for (size_t at = b.find(what); at != std::string::npos; at = b.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(TextDraw, PclTextMovesOnlyWhereGlyphsLeaveTheTrackedCursor) {
  Open();
  DeviceFont courier(pdev_, 9, 12, 7);  // 60 pixels a character
  Prime(courier.fo);
  struct Case {
    const char* what;
    std::u16string text;
    std::vector<POINTL> at;
    std::string bytes;
  } cases[] = {
      {"explicit positions", u"ABCDE", {{300, 400}, {360, 400}, {470, 400}, {530, 420}, {580, 420}},
       E + "*p300x400YAB" + E + "*p+50XC" + E + "*p+20YD" + E + "*p-10XE"},
      {"both directions", u"AB", {{300, 400}, {400, 450}}, E + "*p300x400YA" + E + "*p+40X" + E + "*p+50YB"},
      {"control codes print as characters", u"A\r\x1b\x07", {{300, 400}, {360, 400}, {420, 400}, {480, 400}},
       E + "*p300x400YA" + E + "&p1X\r" + E + "&p1X\x1b" + E + "&p1X\x07"},
      {"cp1252 and private-use codes", u"\u2022\u00e9\uF041\u20ac", {{300, 400}, {360, 400}, {420, 400}, {480, 400}},
       E + "*p300x400Y\x95\xe9" "A\x80"},
  };
  for (Case& c : cases) {
    Text t(c.text, c.at);
    EXPECT_EQ(DrawBytes(t, courier.fo), c.bytes) << c.what;
  }
  // Default placement: one move, then the printer's own advances.
  Text placed(u"AB", POINTL{300, 400});
  EXPECT_EQ(DrawBytes(placed, courier.fo), E + "*p300x400YAB");
  // A fixed advance places the glyphs after the first (their own
  // positions are not read) and is what the cursor moves by.
  Text fixed(u"ABC", std::vector<POINTL>{{300, 400}, {0, 0}, {0, 0}});
  fixed.so.ulCharInc = 60;
  EXPECT_EQ(DrawBytes(fixed, courier.fo), E + "*p300x400YABC");
}

TEST_F(TextDraw, ClippedTextIsAnHpglLabelInTheTemporaryFont) {
  Open();
  DeviceFont courier(pdev_, 9, 12, 7);
  Prime(courier.fo);
  Clip window(DC_RECT, RECTL{0, 0, 1000, 1000});
  Text t(u"abc", POINTL{300, 400});
  EXPECT_EQ(DrawBytes(t, courier.fo, &window.co),
            E + "%0BIW0,1000,1000,0" + E + "%0A" + E + "*c32767d6F" + E + "%0BFTSVSP1FTSV" + PenUp(300, 400) +
                "SD3,10.04SD4,12.00SD1,629FI32767LBabc" + ETX + ";");
  // Once assigned, the temporary font is not assigned again.
  EXPECT_EQ(FromFontId(DrawBytes(t, courier.fo, &window.co)), "FI32767LBabc" + ETX + ";");
  struct Case {
    std::u16string text;
    std::string label;
  } codes[] = {
      {u"a\x03" u"b", "FI32767LBa" + ETX + ";DT" + ETX + ",0LB" + ETX + ";DT" + ETX + ",1LBb" + ETX + ";"},
      {u"a\rb", "FI32767LBa" + ETX + ";TD1LB\r" + ETX + ";TD0LBb" + ETX + ";"},
  };
  for (Case& c : codes) {
    Text coded(c.text, POINTL{300, 400});
    EXPECT_EQ(FromFontId(DrawBytes(coded, courier.fo, &window.co)), c.label);
  }
  // Explicit positions: a pen move and a label per glyph.
  Text spread(u"ab", std::vector<POINTL>{{300, 400}, {370, 400}});
  EXPECT_EQ(FromFontId(DrawBytes(spread, courier.fo, &window.co)),
            "FI32767LBa" + ETX + ";" + PenUp(370, 400) + "LBb" + ETX + ";");
}

TEST_F(TextDraw, TurnedAndUnevenTextSetsDirectionAndSizeAndTakesThemBack) {
  Open();
  struct Case {
    double degrees, xStretch;
    std::string tail;
  } cases[] = {
      {90, 1, "DI0,100SD3,10.04SD4,12.00SD1,629FI32767LBab" + ETX + ";DI;"},
      {45, 1, "DI71,71SD3,10.04SD4,12.00FI32767LBab" + ETX + ";DI;"},
      {180, 1, "DI-100,0SD3,10.04SD4,12.00FI32767LBab" + ETX + ";DI;"},
      {0, 0.5, "SD3,10.04SD4,12.00SI0.10,0.29FI32767LBab" + ETX + ";SI;"},
  };
  ULONG uniq = 20;
  for (Case& c : cases) {
    DeviceFont font(pdev_, 9, 12, uniq++, c.degrees, c.xStretch);
    Text t(u"ab", POINTL{300, 400});
    const std::string b = DrawBytes(t, font.fo);
    const size_t pen = b.find(PenUp(300, 400));
    ASSERT_NE(pen, std::string::npos) << b;
    EXPECT_EQ(b.substr(pen + PenUp(300, 400).size()), c.tail) << c.degrees << " " << c.xStretch;
    EXPECT_NE(b.find(E + "*c32767d6F"), std::string::npos) << "a new font is assigned again";
  }
}

TEST_F(TextDraw, ComplexClipDrawsTheBatchOncePerRectangle) {
  Open();
  DeviceFont courier(pdev_, 9, 12, 7);
  Prime(courier.fo);
  Clip three(DC_COMPLEX, RECTL{0, 0, 1000, 1000}, {{0, 0, 60, 50}, {90, 90, 130, 140}, {0, 200, 10, 210}});
  Text t(u"ab", POINTL{300, 400});
  // Every pass starts again from the first glyph, with the temporary font
  // assigned again (the font was selected in this call).
  const std::string assign = E + "%0A" + E + "*c32767d6F" + E + "%0B";
  const std::string label = "SD3,10.04SD4,12.00FI32767LBab" + ETX + ";";
  const std::string pen = PenUp(300, 400);
  EXPECT_EQ(DrawBytes(t, courier.fo, &three.co),
            E + "%0B" + E + "%0A" + E + "%0BIW0,50,60,0" + assign + "FTSVSP1FTSV" + pen +
                "SD3,10.04SD4,12.00SD1,629FI32767LBab" + ETX + ";" + "IW90,140,130,90" + assign + "FTSV" + pen +
                label + "IW0,210,10,200" + assign + pen + label);
  // A region without rectangles shows nothing of the text.
  Clip none(DC_COMPLEX, RECTL{0, 0, 0, 0});
  const std::string empty = DrawBytes(t, courier.fo, &none.co);
  EXPECT_EQ(empty.find("LB"), std::string::npos) << empty;
  EXPECT_EQ(empty.find("FI"), std::string::npos) << empty;
}

TEST_F(TextDraw, EveryClipPassKeepsTheWindowAndTheUnevenScale) {
  Open();
  DeviceFont font(pdev_, 9, 12, 7, 90, 0.5);
  Clip two(DC_COMPLEX, RECTL{0, 0, 1000, 1000}, {{0, 0, 600, 500}, {0, 500, 600, 900}});
  Text t(u"ab", POINTL{300, 400});
  const std::string b = DrawBytes(t, font.fo, &two.co);
  EXPECT_EQ(Count(b, "DI0,50"), 2u) << b;
  EXPECT_EQ(Count(b, "SI0.10,0.29"), 2u) << b;
  EXPECT_EQ(Count(b, "LBab" + ETX + ";"), 2u) << b;
  EXPECT_EQ(Count(b, "SI;DI;"), 2u) << b;
}

TEST_F(TextDraw, RotatedNupCellsTurnTextInEveryPass) {
  Open();
  DeviceFont courier(pdev_, 9, 12, 7);
  Prime(courier.fo);
  const LAYOUT saved = pdev_->layout;
  pdev_->layout.nSubPages = 0;
  pdev_->layout.bRotated = 1;
  pdev_->layout.lAngle = 90;
  // Unclipped: PCL text, each glyph placed and printed in the turned
  // print direction.
  Text t(u"ab", POINTL{300, 400}, 60);
  EXPECT_EQ(DrawBytes(t, courier.fo), E + "*p300x400Y" + E + "&a90Pa" + E + "&a0P" + E + "*p360x400Y" + E +
                                          "&a90Pb" + E + "&a0P");
  // Clipped by a region: the label is turned ("DI") in both passes.
  Clip two(DC_COMPLEX, RECTL{0, 0, 1000, 1000}, {{0, 0, 600, 500}, {0, 500, 600, 900}});
  const std::string b = DrawBytes(t, courier.fo, &two.co);
  pdev_->layout = saved;
  EXPECT_EQ(Count(b, "DI0,1SD3"), 2u) << b;
  EXPECT_EQ(Count(b, "LBa" + ETX + ";"), 2u) << b;
  EXPECT_EQ(b.find("&a90P"), std::string::npos) << b;
}

TEST_F(TextDraw, StoredFontsKeepTheirIdAndArePlacedAbsolutely) {
  Open();
  SetData(u"DLFonts", Record(u"Arial:4 Bold", 142));
  TrueTypeMetrics bold(u"Arial", u"Arial Bold", FM_SEL_BOLD);
  TrueTypeFont stored(&bold, 12, 90, 91);
  Prime(stored.fo);
  // Its metrics are the printer's: the first glyph is placed, the
  // printer's own advances place the rest.
  Text t(u"AB", std::vector<POINTL>{{300, 400}, {367, 400}});
  EXPECT_EQ(DrawBytes(t, stored.fo), E + "*p300x400YAB");
  Clip window(DC_RECT, RECTL{0, 0, 1000, 1000});
  Text placed(u"AB", POINTL{300, 400});
  EXPECT_EQ(FromFontId(DrawBytes(placed, stored.fo, &window.co)), "FI50LBAB" + ETX + ";");
}

TEST_F(TextDraw, CodesOfResidentFonts) {
  STROBJ none{};
  struct Case {
    WCHAR value;
    BYTE code, expected;
  } cases[] = {
      {0x2022, 0, 0x95}, {0x0152, 0, 0x8C}, {0x0178, 0, 0x9F}, {0x0081, 0, 0x81}, {0x0041, 0, 0x41},
      {0x00E9, 0, 0xE9}, {0x20AC, 0x80, 0x80}, {0x0100, 0x3F, 0x3F},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidateDeviceChar(&none, c.value, c.code), c.expected) << static_cast<int>(c.value);
  EXPECT_EQ(MyCodeTable[0x15], 8226);
  EXPECT_EQ(MyCodeTable[0x19], 8482);
}

TEST_F(TextDraw, DeviceFontAdvances) {
  Open();
  DeviceFont courier(pdev_, 9, 12, 7);
  DeviceFont arial(pdev_, 36, 12, 8);
  DeviceFont stored(pdev_, 9, 12, 9);
  stored.fo.iFace = 47;
  struct Case {
    const char* what;
    FONTOBJ* font;
    SHORT dpi;
    DWORD face;
    LONG advance;
  } cases[] = {
      {"Courier", &courier.fo, 600, 0, 60},
      {"Arial, em in whole pixels", &arial.fo, 600, 0, 67},
      {"above 7200 dpi", &courier.fo, 9600, 0, 960},
      {"no resolution", &courier.fo, 0, 0, 0},
      {"stored font", &stored.fo, 600, 0, 0},
      {"substituted: the resident face", &stored.fo, 600, 9, 60},
  };
  const SHORT saved = pdev_->pDevmode->dm.dmPrintQuality;
  for (const Case& c : cases) {
    pdev_->pDevmode->dm.dmPrintQuality = c.dpi;
    EXPECT_EQ(GetDeviceFontAdvanceWidth(pdev_, c.font, 1200, 'A', c.face), c.advance) << c.what;
  }
  pdev_->pDevmode->dm.dmPrintQuality = saved;
}

TEST_F(TextDraw, TrueTypeGlyphAdvances) {
  Open();
  std::ifstream in("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", std::ios::binary);
  std::vector<BYTE> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(image.empty());
  IFIMETRICS* ifi = EngCreateTrueTypeMetrics(image.data(), static_cast<ULONG>(image.size()), 0);
  ASSERT_NE(ifi, nullptr);
  XFORMOBJ xo = Transform(12, ifi->fwdUnitsPerEm);  // 100 pixels an em
  FONTOBJ fo{};
  fo.iUniq = 5;
  fo.iTTUniq = 6;
  fo.flFontType = FO_TYPE_TRUETYPE;
  fo.pxoHost = &xo;
  fo.pifiHost = ifi;
  fo.pvTrueTypeHost = image.data();
  fo.cjTrueTypeHost = static_cast<ULONG>(image.size());
  HGLYPH a = 0;
  ASSERT_TRUE(EngTrueTypeGlyphIndices(image.data(), static_cast<ULONG>(image.size()), 0, u"A", 1, &a));
  FONTSELECTINFO fsi{};
  fsi.dwScale = 1000;
  const LONG full = GetGlyphAdvanceWidth(pdev_, &fo, a, &fsi);
  EXPECT_GE(full, 66);  // 1366 of 2048 units
  EXPECT_LE(full, 67);
  // Under N-up the advance is scaled and rounded to whole pixels.
  const LONG saved = pdev_->layout.nSubPages;
  pdev_->layout.nSubPages = 0;
  fsi.dwScale = 500;
  EXPECT_EQ(GetGlyphAdvanceWidth(pdev_, &fo, a, &fsi), (full * 50) / 100 + ((full * 50) % 100 >= 50 ? 1 : 0));
  // Scaled from the engine's 28.4 advance (66.7 pixels x 0.7 = 46.7), not
  // from the whole pixels (66 x 0.7 = 46.2), so it keeps up with the scaled
  // glyph positions.
  fsi.dwScale = 700;
  EXPECT_EQ(GetGlyphAdvanceWidth(pdev_, &fo, a, &fsi), 47);
  pdev_->layout.nSubPages = saved;
  EXPECT_EQ(GetGlyphAdvanceWidth(pdev_, &fo, 0xFFFFFF, &fsi), 0) << "no such glyph";
  EXPECT_EQ(GetGlyphAdvanceWidth(pdev_, nullptr, a, &fsi), 0);
  EngReleaseFontObject(&fo);
  EngFreeTrueTypeMetrics(ifi);
}

}  // namespace
