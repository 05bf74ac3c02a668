// Text output, font side: resident fonts and their symbol sets, font
// mapping by metrics and by the substitution table, fonts stored in the
// printer, and the font and size state the device keeps between calls.
#include <fstream>
#include <iterator>
#include <vector>

#include "textfixture.h"

using namespace texttest;

namespace {

// What the first text call on a page writes after the font: the text's
// logical operation, transparency modes and colour (black).
const std::string kTextModes = E + "*l252O" + E + "*v0N" + E + "*v1O" + E + "*v0T";
const std::string kAt300 = E + "*p300x400Y";

class TextOut : public TextTest {};

TEST_F(TextOut, ResidentFontsAndTheirSymbolSets) {
  Open();
  struct Case {
    ULONG face;
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {9, u"AB", E + "(19U" + E + "(s0p10.04h0s0b4099T" + kTextModes + kAt300 + "AB"},
      {1, u"AB", E + "(s1p12.00v0s0b4101T" + kAt300 + "AB"},
      {40, u"\uF041", E + "(19M" + E + "(s1p12.00v0s0b16686T" + kAt300 + "A"},
      {45, u"\uF06C", E + "(579L" + E + "(s1p12.00v0s0b31402T" + kAt300 + "l"},
      {12, u"x", E + "(19U" + E + "(s0p10.04h1s3b4099T" + kAt300 + "x"},
      {14, u"x", E + "(s1p12.00v5s0b4148T" + kAt300 + "x"},     // Univers Condensed Italic
      {21, u"x", E + "(s1p12.00v0s1b4362T" + kAt300 + "x"},     // Albertus Extra Bold: weight + 1
  };
  ULONG uniq = 1;
  for (Case& c : cases) {
    DeviceFont font(pdev_, c.face, 12, uniq++);
    Text t(c.text, POINTL{300, 400});
    EXPECT_EQ(DrawBytes(t, font.fo), c.bytes) << c.face;
  }
}

TEST_F(TextOut, SameFontTwiceWritesNoFontCommandAndASizeChangeOnlyTheSize) {
  Open();
  DeviceFont courier12(pdev_, 9, 12, 7);
  DeviceFont courier14(pdev_, 9, 14, 7);
  Text t(u"A", POINTL{300, 400});
  DrawBytes(t, courier12.fo);
  EXPECT_EQ(DrawBytes(t, courier12.fo), kAt300 + "A");
  EXPECT_EQ(DrawBytes(t, courier14.fo), E + "(s8.60H" + E + "(s14.00V" + kAt300 + "A");
  // Another realization of the same face is selected again.
  DeviceFont other(pdev_, 9, 14, 8);
  EXPECT_EQ(DrawBytes(t, other.fo), E + "(s0p8.60h0s0b4099T" + kAt300 + "A");
}

TEST_F(TextOut, SizeChangeInHpglModeGoesToThePclFont) {
  Open();
  DeviceFont courier12(pdev_, 9, 12, 7);
  DeviceFont courier14(pdev_, 9, 14, 7);
  Text t(u"A", POINTL{300, 400});
  Clip window(DC_RECT, RECTL{0, 0, 1000, 1000});
  DrawBytes(t, courier12.fo, &window.co);
  ASSERT_EQ(pdev_->bOutputMode, OUTPUTMODE_HPGL);
  const std::string b = DrawBytes(t, courier14.fo);
  // No "SD4" label size: the PCL font takes the new size (the colour is
  // sent again after the label's pen).
  EXPECT_EQ(b, "IW;" + E + "%0A" + E + "(s8.60H" + E + "(s14.00V" + E + "*v0T" + kAt300 + "A");
  EXPECT_EQ(pdev_->lPointSize, 1400);
}

TEST_F(TextOut, InvalidDeviceFaceWritesNothing) {
  Open();
  for (ULONG face : {0u, 46u}) {
    DeviceFont font(pdev_, 9, 12, 7);
    font.fo.iFace = face;
    Text t(u"A", POINTL{300, 400});
    SetLastError(0);
    EXPECT_EQ(Bytes([&] { EXPECT_FALSE(Draw(t, font.fo)); }), "") << face;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST_F(TextOut, OpaqueRectangleIsFilledBeforeTheFontIsSelected) {
  Open();
  DeviceFont courier(pdev_, 9, 12, 7);
  Text t(u"A", POINTL{300, 400});
  RECTL opaque{10, 20, 110, 70};
  const std::string b = DrawBytes(t, courier.fo, nullptr, &opaque);
  const size_t rect = b.find(PenUp(10, 20) + "RR100,50");
  ASSERT_NE(rect, std::string::npos) << b;
  EXPECT_LT(rect, b.find(E + "(s0p10.04h"));
}

TEST_F(TextOut, MetricsScoreAgainstResidentFonts) {
  Open();
  const NTM* arial = pdev_->ppFonts[35];
  TrueTypeMetrics same(*arial->pIfi, u"Arial");
  struct Case {
    const char* family;
    ULONG score;
  } names[] = {
      {"Arial", 0}, {"ARIAL", 0}, {"Arial Narrow", 0}, {"Aria", 0x4000}, {"Helvetica", 0x4000}, {"", 0x4000},
  };
  for (const Case& c : names) EXPECT_EQ(PCLCompDeviceToTT(arial, &same.ifi, c.family, ~0u), c.score) << c.family;
  TrueTypeMetrics wide = same;
  wide.ifi.fwdAveCharWidth = static_cast<FWORD>(wide.ifi.fwdAveCharWidth + 1);
  wide.ifi.jWinCharSet = 2;
  EXPECT_EQ(PCLCompDeviceToTT(arial, &wide.ifi, "Arial", ~0u), 0x8100u);
  // Above the best so far the score is returned at once.
  EXPECT_EQ(PCLCompDeviceToTT(arial, &wide.ifi, "Arial", 0x10), 0x8000u);

  // Face 36 matches exactly; the later Arial faces tie on nothing better.
  TrueTypeFont tt(&same, 12, 90, 91);
  FONTSELECTINFO fsi{};
  EXPECT_EQ(SubstituteIFace(pdev_, &tt.fo, 2, &fsi), 36u);
  EXPECT_STREQ(fsi.szFamily, "Arial");
  // A device font keeps its face.
  DeviceFont courier(pdev_, 9, 12, 7);
  EXPECT_EQ(SubstituteIFace(pdev_, &courier.fo, 2, &fsi), 0u);
  // A family of the resident fonts by name but other metrics still maps.
  TrueTypeMetrics times(*pdev_->ppFonts[40]->pIfi, u"Times New Roman");
  TrueTypeFont ttTimes(&times, 12, 92, 93);
  EXPECT_EQ(SubstituteIFace(pdev_, &ttTimes.fo, 2, &fsi), 41u);
}

// The machine's Liberation fonts are made to the metrics of Arial and Times
// New Roman: by their metrics they map to those resident faces, not to
// Univers and CG Times, whatever their own family names.
TEST_F(TextOut, MetricTwinsMapToArialAndTimesNewRoman) {
  Open();
  struct Case {
    const char* file;
    ULONG face;
  } cases[] = {{"LiberationSans-Regular.ttf", 36}, {"LiberationSans-Bold.ttf", 38},
               {"LiberationSerif-Regular.ttf", 41}, {"LiberationSerif-Bold.ttf", 43}};
  ULONG uniq = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<BYTE> image;
    for (const char* dir : {"/usr/share/fonts/truetype/liberation2/", "/usr/share/fonts/truetype/liberation/"}) {
      std::ifstream in(std::string(dir) + c.file, std::ios::binary);
      if (in) {
        image.assign(std::istreambuf_iterator<char>(in), {});
        break;
      }
    }
    ASSERT_FALSE(image.empty()) << "the machine's Liberation fonts";
    IFIMETRICS* ifi = EngCreateTrueTypeMetrics(image.data(), static_cast<ULONG>(image.size()), 0);
    ASSERT_NE(ifi, nullptr);
    TrueTypeMetrics metrics(*ifi, u"Liberation");
    TrueTypeFont tt(&metrics, 12, uniq, uniq + 1);
    uniq += 2;
    FONTSELECTINFO fsi{};
    EXPECT_EQ(SubstituteIFace(pdev_, &tt.fo, 2, &fsi), c.face);
    // The family name alone is no match: the metrics are.
    EXPECT_EQ(PCLCompDeviceToTT(pdev_->ppFonts[c.face - 1], &metrics.ifi, "Liberation", ~0u), 0x4000u);
    EngFreeTrueTypeMetrics(ifi);
  }
}

TEST_F(TextOut, SubstitutionTableMapsTrueTypeFamiliesToResidentFaces) {
  Open([](ENVDEVMODE& dm) { dm.priv.bFontMapping = 3; });
  // The second record fills its 32 device characters without a terminator.
  SetData(u"TTSubstTable", Record(u"Liberation Sans", 32) + Record(u"Courier", 32) + Record(u"Long Face", 32) +
                               std::u16string(32, u'W'));
  struct Case {
    const char16_t* family;
    USHORT fsSelection;
    ULONG simulations;
    DWORD face;
  } cases[] = {
      {u"Liberation Sans", 0, 0, 9},
      {u"Liberation Sans", FM_SEL_BOLD | FM_SEL_ITALIC, 0, 12},
      {u"Liberation Sans", FM_SEL_BOLD, 0, 11},
      {u"Liberation Sans", 0, FO_SIM_ITALIC, 10},
      {u"Long Face", 0, 0, 0},
      {u"Unknown", 0, 0, 0},
  };
  for (const Case& c : cases) {
    TrueTypeMetrics m(c.family, c.family, c.fsSelection);
    TrueTypeFont tt(&m, 12, 90, 91, c.simulations);
    FONTSELECTINFO fsi{};
    EXPECT_EQ(SubstituteIFace(pdev_, &tt.fo, 3, &fsi), c.face) << static_cast<int>(c.fsSelection);
  }
  // The substituted font prints as the resident one: the first glyph is
  // placed, the printer's own advances place the rest.
  TrueTypeMetrics m(u"Liberation Sans", u"Liberation Sans");
  TrueTypeFont tt(&m, 12, 90, 91);
  Text t(u"Hi", POINTL{300, 400}, 55);
  EXPECT_EQ(DrawBytes(t, tt.fo), E + "(19U" + E + "(s0p10.04h0s0b4099T" + kTextModes + kAt300 + "Hi");
}

// One "DLFonts" record.
std::u16string StoredFonts(const std::u16string& text) { return Record(text, 142); }

TEST_F(TextOut, PrinterStoredFontIsTiedToAnIdOnFirstUse) {
  Open();
  SetData(u"DLFonts", StoredFonts(u"Arial:1 Regular;4 Bold"));
  TrueTypeMetrics boldMetrics(u"Arial", u"Arial Bold", FM_SEL_BOLD);
  TrueTypeMetrics regularMetrics(u"Arial", u"Arial");
  TrueTypeFont bold12(&boldMetrics, 12, 90, 91);
  TrueTypeFont bold14(&boldMetrics, 14, 90, 91);
  TrueTypeFont regular(&regularMetrics, 12, 92, 93);
  Text t(u"A", POINTL{300, 400});
  struct Step {
    FONTOBJ* font;
    std::string bytes;
  } steps[] = {
      {&bold12.fo, E + "(19U" + E + "*c50D" + E + "&n11W\x01" "Arial Bold" + E + "(s12.00V" + E + "(50X" +
                       kTextModes + kAt300 + "A"},
      {&bold12.fo, kAt300 + "A"},
      {&bold14.fo, E + "(s14.00V" + E + "(50X" + kAt300 + "A"},
      {&regular.fo, E + "*c51D" + E + "&n14W\x01" "Arial Regular" + E + "(s12.00V" + E + "(51X" + kAt300 + "A"},
      {&bold12.fo, E + "*c50D" + E + "(50X" + kAt300 + "A"},
  };
  for (const Step& s : steps) EXPECT_EQ(DrawBytes(t, *s.font), s.bytes);
  ASSERT_EQ(pdev_->cSoftFonts, 2u);
  EXPECT_EQ(pdev_->dwNextSoftFontId, 52u);
}

TEST_F(TextOut, SoftFontIdsAndResidentUniqueIdsDoNotMeet) {
  Open();
  SetData(u"DLFonts", StoredFonts(u"Arial:4 Bold"));
  TrueTypeMetrics boldMetrics(u"Arial", u"Arial Bold", FM_SEL_BOLD);
  TrueTypeFont stored(&boldMetrics, 12, 90, 91);
  // The resident font's unique id is the stored font's soft-font id.
  DeviceFont courier(pdev_, 9, 12, 50);
  Text t(u"A", POINTL{300, 400});
  DrawBytes(t, stored.fo);
  EXPECT_EQ(DrawBytes(t, courier.fo), E + "(s0p10.04h0s0b4099T" + kAt300 + "A");
  EXPECT_EQ(DrawBytes(t, stored.fo), E + "*c50D" + E + "(50X" + kAt300 + "A");
  EXPECT_EQ(DrawBytes(t, courier.fo), E + "(s0p10.04h0s0b4099T" + kAt300 + "A");
}

TEST_F(TextOut, LongStoredFontNamesAreCutToTheirFields) {
  Open();
  const std::u16string family = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde";  // 31 characters
  SetData(u"DLFonts", StoredFonts(family + u":1 " + std::u16string(100, u'x')));
  TrueTypeMetrics m(family, family);
  TrueTypeFont tt(&m, 12, 90, 91);
  Text t(u"A", POINTL{300, 400});
  const std::string b = DrawBytes(t, tt.fo);
  EXPECT_EQ(b.substr(0, 18), E + "(19U" + E + "*c50D" + E + "&n32W\x01");
  EXPECT_EQ(b.substr(18, 31), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde");
  EXPECT_EQ(b.substr(49, 14), E + "(s12.00V" + E + "(50X");
  auto* entry = static_cast<SOFTFONTENTRY*>(pdev_->pSoftFonts);
  EXPECT_STREQ(entry->szFaceName, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde");
}

TEST_F(TextOut, MissingMetricsOrSizeFailWithTheDownloadMethodKept) {
  Open();
  pdev_->pDevmode->priv.bDownloadMethod = 0x11;
  DeviceFont noIfi(pdev_, 9, 12, 7);
  noIfi.fo.pifiHost = nullptr;
  DeviceFont noXform(pdev_, 9, 12, 7);
  noXform.fo.pxoHost = nullptr;
  Text t(u"A", POINTL{300, 400});
  EXPECT_FALSE(Draw(t, noIfi.fo));
  EXPECT_FALSE(Draw(t, noXform.fo));
  EXPECT_EQ(pdev_->pDevmode->priv.bDownloadMethod, 0x11);
}

}  // namespace

namespace {

// A TrueType font of the machine, realized by the engine.
struct LiberationSans {
  std::vector<BYTE> image;
  IFIMETRICS* ifi = nullptr;
  XFORMOBJ xo{};
  FONTOBJ fo{};
  LiberationSans(ULONG simulations, ULONG uniq) {
    std::ifstream in("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (image.empty()) return;
    ifi = EngCreateTrueTypeMetrics(image.data(), static_cast<ULONG>(image.size()), 0);
    if (!ifi) return;
    xo = Transform(12, ifi->fwdUnitsPerEm);
    fo.iUniq = uniq;
    fo.iTTUniq = 77;
    fo.flFontType = FO_TYPE_TRUETYPE | simulations;
    fo.pxoHost = &xo;
    fo.pifiHost = ifi;
    fo.pvTrueTypeHost = image.data();
    fo.cjTrueTypeHost = static_cast<ULONG>(image.size());
  }
  ~LiberationSans() {
    EngReleaseFontObject(&fo);
    if (ifi) EngFreeTrueTypeMetrics(ifi);
  }
  // The glyph handles of a TrueType string are glyph indices.
  void Index(Text& t) {
    for (size_t i = 0; i < t.glyphs.size(); ++i)
      EngTrueTypeGlyphIndices(image.data(), static_cast<ULONG>(image.size()), 0, &t.text[i], 1, &t.glyphs[i].hg);
  }
};

TEST_F(TextOut, TrueTypeFontsGoOutAsOutlinesOrBitmapsByTheDownloadMethod) {
  Open();
  struct Case {
    const char* what;
    BYTE method;
    ULONG simulations;
    bool vertical;
    DWORD kind;
  } cases[] = {
      {"outline", 1, 0, false, SOFTFONT_TRUETYPE},
      {"bitmap", 0, 0, false, SOFTFONT_BITMAP},
      {"simulated bold, outline method only", 1, FO_SIM_BOLD, false, SOFTFONT_BITMAP},
      {"simulated bold, outlines allowed", 0x11, FO_SIM_BOLD, false, SOFTFONT_TRUETYPE},
      {"vertical face", 0x11, 0, true, SOFTFONT_BITMAP},
  };
  ULONG uniq = 100;
  for (const Case& c : cases) {
    LiberationSans font(c.simulations, uniq++);
    ASSERT_NE(font.ifi, nullptr);
    if (c.vertical) {
      auto* face = reinterpret_cast<WCHAR*>(reinterpret_cast<BYTE*>(font.ifi) + font.ifi->dpwszFaceName);
      face[0] = u'@';
    }
    pdev_->pDevmode->priv.bDownloadMethod = c.method;
    Text t(u"A", POINTL{300, 400});
    font.Index(t);
    const DWORD before = pdev_->cSoftFonts;
    EXPECT_TRUE(Draw(t, font.fo)) << c.what;
    ASSERT_EQ(pdev_->cSoftFonts, before + 1) << c.what;
    const SOFTFONTENTRY& e = static_cast<SOFTFONTENTRY*>(pdev_->pSoftFonts)[before];
    EXPECT_EQ(e.dwFlags & (SOFTFONT_TRUETYPE | SOFTFONT_BITMAP), c.kind) << c.what;
    EXPECT_EQ(pdev_->pDevmode->priv.bDownloadMethod, c.method) << c.what;
  }
}

TEST_F(TextOut, GlyphsOfAnEnumeratedStringGoBatchByBatch) {
  Open();
  DeviceFont courier(pdev_, 9, 12, 7);
  const std::u16string text = u"abcde";
  std::vector<GLYPHPOS> glyphs;
  for (LONG i = 0; i < 5; ++i) glyphs.push_back(GLYPHPOS{static_cast<HGLYPH>(text[i]), nullptr, {300 + 60 * i, 400}});
  STROBJ* so = EngCreateString(5, glyphs.data(), text.data(), SO_FLAG_DEFAULT_PLACEMENT, 0, nullptr, FALSE, 2);
  ASSERT_NE(so, nullptr);
  ASSERT_EQ(so->pgp, nullptr);
  BRUSHOBJ black{0, nullptr, 0};
  const std::string b = Bytes([&] {
    EXPECT_TRUE(DrvTextOut(surface_, so, &courier.fo, nullptr, nullptr, nullptr, &black, nullptr, nullptr, 0x0D0D));
  });
  EXPECT_EQ(b, E + "(19U" + E + "(s0p10.04h0s0b4099T" + kTextModes + kAt300 + "ab" + E + "*p420x400Ycd" + E +
                   "*p540x400Ye");
  EngDeleteString(so);
}

}  // namespace

namespace {

TEST_F(TextOut, StoredFontIsNotTakenForASoftFontOfTheSameFace) {
  Open();
  SetData(u"DLFonts", Record(u"Liberation Sans:4 Bold", 142));
  pdev_->pDevmode->priv.bDownloadMethod = 1;
  LiberationSans regular(0, 100);
  LiberationSans simulatedBold(FO_SIM_BOLD, 101);
  ASSERT_NE(regular.ifi, nullptr);
  ASSERT_NE(simulatedBold.ifi, nullptr);
  Text t(u"A", POINTL{300, 400});
  regular.Index(t);
  ASSERT_TRUE(Draw(t, regular.fo));
  ASSERT_EQ(pdev_->cSoftFonts, 1u);
  // Same TrueType face, and the style class 4 equals the soft font's flags:
  // still the stored font is tied to an id of its own.
  Text s(u"A", POINTL{300, 400});
  const std::string b = DrawBytes(s, simulatedBold.fo);
  EXPECT_EQ(b.rfind(E + "*c51D" + E + "&n21W\x01" "Liberation Sans Bold" + E + "(s12.00V" + E + "(51X", 0), 0u) << b;
  EXPECT_EQ(pdev_->cSoftFonts, 2u);
}

}  // namespace
