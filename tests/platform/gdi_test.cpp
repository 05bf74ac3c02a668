/*
 * Checks the GDI calls of the platform layer: printer and screen contexts, font enumeration, text
 * metrics, glyph bitmaps and the reader of TrueType family names. The helpers at the top assemble
 * minimal font images in memory, which go either straight to the name reader or into the Fonts
 * directory of the test machine, where enumeration finds them. Results come back through
 * callbacks, which fill a vector reached through g_seen or through the LPARAM. The screen tests
 * use complete generated fonts with round proportions, so that the expected pixels can be worked
 * out by hand. Handles have an order to keep: a font is deselected, or its context ended, before
 * it is deleted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "plat/platform.h"

namespace {

// Font files are big-endian, so the high byte goes first: 0x0409 is appended as 04 09. Bits above
// the low 16 are dropped.
void Put16(std::string& s, unsigned v) {
  s += char(v >> 8);
  s += char(v & 0xFF);
}
void Put32(std::string& s, unsigned v) {
  Put16(s, v >> 16);
  Put16(s, v & 0xFFFF);
}

// The numbers follow the TrueType name table: platform 3 with encoding 1 is Windows Unicode,
// platform 1 is Macintosh, language 0x409 is US English, and id 1 is the family name, 4 the full
// name.
struct NameRecord {
  unsigned platform, encoding, language, id;
  std::u16string text;
};

// A "name" table with the given records.
std::string NameTable(const std::vector<NameRecord>& records) {
  // The texts are gathered apart from the records, because the records come first in the table and
  // refer to the texts by offset.
  std::string strings;
  std::string t;
  Put16(t, 0);
  Put16(t, unsigned(records.size()));
  // Where the texts start: a 6-byte header and 12 bytes for each record, so 42 for three records.
  Put16(t, unsigned(6 + 12 * records.size()));
  for (const NameRecord& r : records) {
    Put16(t, r.platform);
    Put16(t, r.encoding);
    Put16(t, r.language);
    Put16(t, r.id);
    Put16(t, unsigned(r.text.size() * 2));
    // The offset is the size of the text area before this text is added, so this line has to come
    // before the append.
    Put16(t, unsigned(strings.size()));
    for (char16_t c : r.text) Put16(strings, c);
  }
  return t + strings;
}

// A font image with a "head" table and the given "name" table, placed at
// base within a larger file (for collections).
std::string FontImage(const std::string& name, unsigned base = 0) {
  // A head table has 54 bytes. Zeros are enough here, as these images serve only to have their
  // names read.
  std::string head(54, '\0');
  std::string f;
  Put32(f, 0x00010000);
  Put16(f, 2);
  // The directory's search fields for two tables: 2 * 16 = 32, the base-2 logarithm 1, and a
  // remainder of 0.
  Put16(f, 32);
  Put16(f, 1);
  Put16(f, 0);
  // Table offsets count from the start of the whole file, even inside a collection, so base is
  // added. With base 0 head is at 44 and name at 44 + 54 = 98; with base 16 they are at 60 and
  // 114.
  unsigned offset = base + 12 + 2 * 16;
  Put32(f, 0x68656164);  // head
  Put32(f, 0);
  Put32(f, offset);
  Put32(f, unsigned(head.size()));
  Put32(f, 0x6E616D65);  // name
  Put32(f, 0);
  Put32(f, offset + unsigned(head.size()));
  Put32(f, unsigned(name.size()));
  return f + head + name;
}

// The Macintosh record comes first and carries another text, so a reader that simply took the
// first family record would return "mac name".
std::string Font(const std::u16string& family) {
  return FontImage(NameTable({{1, 0, 0, 1, u"mac name"}, {3, 1, 0x409, 1, family}, {3, 1, 0x409, 4, family + u" Regular"}}));
}

// The header is the tag, the version, a count of one face and the offset of that face, 4 * 4 = 16
// bytes. The same 16 is passed as base so that the table offsets match.
std::string Collection(const std::u16string& family) {
  std::string c = "ttcf";
  Put32(c, 0x00010000);
  Put32(c, 1);
  Put32(c, 16);
  return c + FontImage(NameTable({{3, 1, 0x409, 1, family}}), 16);
}

// Points at the list of the running Gdi test, because the LPARAM of Collect is taken up by the
// stop count. SetUp must have set it before an enumeration calls Collect.
std::vector<std::u16string>* g_seen;
// Returning 0 ends the enumeration. The size is compared after the name is added, so it is at
// least 1 and a stopAfter of 0 never stops the listing.
int Collect(const LOGFONTW* lf, const void*, DWORD type, LPARAM stopAfter) {
  EXPECT_EQ(type, TRUETYPE_FONTTYPE);
  g_seen->push_back(lf->lfFaceName);
  return LONG(g_seen->size()) == LONG(stopAfter) ? 0 : 1;
}

class Gdi : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // CreateDCW refuses a printer it does not know, so one is installed for the tests that need a
    // context.
    ASSERT_TRUE(InstallPrinter(u"Font Printer", u"C:\\DRIVERS\\MODEL.PDD"));
    g_seen = &seen_;
  }
  void AddFont(const std::string& file, const std::string& bytes) {
    WriteHostFile("drives/c/WINDOWS/Fonts/" + file, bytes);
  }
  // Clears the list first so that several calls in one test do not add up. A null family asks for
  // one entry per family, and stopAfter goes through to Collect.
  std::vector<std::u16string> Families(LPCWSTR family = nullptr, LPARAM stopAfter = 0) {
    seen_.clear();
    HDC dc = CreateDCW(u"WINSPOOL", u"Font Printer", nullptr, nullptr);
    EXPECT_NE(dc, nullptr);
    EnumFontFamiliesW(dc, family, Collect, stopAfter);
    DeleteDC(dc);
    return seen_;
  }
  std::vector<std::u16string> seen_;
};

TEST_F(Gdi, DeviceContextNeedsTheSpoolerDriverAndAKnownPrinter) {
  EXPECT_EQ(CreateDCW(u"DISPLAY", u"Font Printer", nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateDCW(nullptr, u"Font Printer", nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateDCW(u"WINSPOOL", u"No Such Printer", nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateDCW(u"WINSPOOL", nullptr, nullptr, nullptr), nullptr);
  // The driver name is matched without regard to case.
  HDC dc = CreateDCW(u"winspool", u"Font Printer", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
  // A deleted handle fails with 0 and an error code before the callback is reached, which is why
  // seen_ stays empty.
  EXPECT_EQ(EnumFontFamiliesW(dc, nullptr, Collect, 0), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(seen_.empty());
}

TEST_F(Gdi, PrinterContextsHaveTheirDevmodesResolution) {
  DEVMODEW dm = {};
  dm.dmSize = sizeof dm;
  // Different values for the two axes, so that a mix-up of x and y would show.
  dm.dmPrintQuality = 600;
  dm.dmYResolution = 1200;
  HDC dc = CreateDCW(u"WINSPOOL", u"Font Printer", nullptr, &dm);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 1200);
  EXPECT_EQ(GetDeviceCaps(dc, 12345), 0);
  DeleteDC(dc);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 0);
  // Without a devmode, and the printer without a stored one: none.
  dc = CreateDCW(u"WINSPOOL", u"Font Printer", nullptr, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 0);
  DeleteDC(dc);
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  ReleaseDC(nullptr, screen);
}

TEST_F(Gdi, ListsEachInstalledFamilyOnceInNameOrder) {
  // The files are added out of name order, and this one has its extension in capitals, so neither
  // the order of creation nor the case of the extension may matter.
  AddFont("times.TTF", Font(u"Times New Roman"));
  AddFont("arial.ttf", Font(u"Arial"));
  AddFont("arialbd.ttf", Font(u"ARIAL"));  // the same family again
  AddFont("cour.ttf", Font(u"Courier New"));
  AddFont("wing.ttc", Collection(u"Wingdings"));
  AddFont("readme.txt", Font(u"Not A Font File"));
  // Has only a Macintosh name record, which does not count as a family name here.
  AddFont("mac.ttf", FontImage(NameTable({{1, 0, 0, 1, u"Mac Only"}})));
  AddFont("empty.ttf", "");
  // Sixty bytes keep the 44 bytes of header and directory but end inside the head table, well
  // before the name table at 98.
  AddFont("short.ttf", Font(u"Truncated").substr(0, 60));
  std::string bad = Font(u"Bad Offset");
  // Skips the 12-byte header, the 16-byte entry of head, and the tag and checksum of the name
  // entry. That is byte 36, the highest byte of the offset, which turns 0x62 into 0x7F000062.
  bad[12 + 16 + 8] = char(0x7F);  // name table offset far past the end
  AddFont("badoff.ttf", bad);
  auto families = Families();
  ASSERT_EQ(families.size(), 4u);
  EXPECT_EQ(families[0], u"Arial");  // arial.ttf comes before arialbd.ttf
  EXPECT_EQ(families[1], u"Courier New");
  EXPECT_EQ(families[2], u"Times New Roman");
  EXPECT_EQ(families[3], u"Wingdings");
}

TEST_F(Gdi, NamedFamilyAndEarlyStop) {
  AddFont("a.ttf", Font(u"Arial"));
  AddFont("b.ttf", Font(u"Book Antiqua"));
  AddFont("c.ttf", Font(u"Century"));
  // The family is matched without regard to case, but the name handed back is spelled as in the
  // font.
  EXPECT_EQ(Families(u"book ANTIQUA"), std::vector<std::u16string>{u"Book Antiqua"});
  EXPECT_TRUE(Families(u"Garamond").empty());
  EXPECT_EQ(Families(nullptr, 2).size(), 2u);
}

TEST_F(Gdi, NoFontsDirectoryListsNothing) {
  HDC dc = CreateDCW(u"WINSPOOL", u"Font Printer", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  // With no font to list the result is still 1, which sets an empty listing apart from the 0 of a
  // refused call, such as the one with no callback below.
  EXPECT_EQ(EnumFontFamiliesW(dc, nullptr, Collect, 0), 1);
  EXPECT_EQ(EnumFontFamiliesW(dc, nullptr, nullptr, 0), 0);
  DeleteDC(dc);
  EXPECT_TRUE(seen_.empty());
}

TEST(TrueTypeName, PrefersUsEnglishAndCutsLongNames) {
  WCHAR name[32];
  // The German record comes first, so the English name can only be chosen by its language. With
  // the German one alone, that one is used.
  std::string font = FontImage(NameTable({{3, 1, 0x407, 1, u"Deutsch"}, {3, 1, 0x409, 1, u"English"}}));
  ASSERT_TRUE(PlatTrueTypeFamilyName(reinterpret_cast<const BYTE*>(font.data()), DWORD(font.size()), name));
  EXPECT_EQ(std::u16string(name), u"English");
  font = FontImage(NameTable({{3, 1, 0x407, 1, u"Deutsch"}}));
  ASSERT_TRUE(PlatTrueTypeFamilyName(reinterpret_cast<const BYTE*>(font.data()), DWORD(font.size()), name));
  EXPECT_EQ(std::u16string(name), u"Deutsch");
  const std::u16string longName = u"A Family Name Of Forty Characters Long!!";
  font = Font(longName);
  ASSERT_TRUE(PlatTrueTypeFamilyName(reinterpret_cast<const BYTE*>(font.data()), DWORD(font.size()), name));
  // The buffer holds 32 characters including the terminating zero, so 31 of the 40 remain.
  EXPECT_EQ(std::u16string(name), longName.substr(0, 31));
}

TEST(TrueTypeName, EveryTruncationFailsWithoutReadingPastTheEnd) {
  for (const std::string& full : {Font(u"Arial"), Collection(u"Wingdings")}) {
    for (size_t n = 0; n < full.size(); ++n) {
      // An exact-size copy, so that a read past the end is caught.
      std::vector<BYTE> part(full.begin(), full.begin() + long(n));
      WCHAR name[32];
      // Even a cut of the last byte has to fail. In the first image that byte belongs to the full
      // name, after the family name, so a name table that is not wholly there is refused although
      // the family could still be read.
      EXPECT_FALSE(PlatTrueTypeFamilyName(part.data(), DWORD(n), name)) << n;
    }
    WCHAR name[32];
    EXPECT_TRUE(PlatTrueTypeFamilyName(reinterpret_cast<const BYTE*>(full.data()), DWORD(full.size()), name));
  }
  EXPECT_FALSE(PlatTrueTypeFamilyName(nullptr, 100, nullptr));
}

}  // namespace

// ---- The screen device context ----------------------------------------------------

#include "../jobstream/watermark_font.h"

namespace {

class ScreenDc : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // Only the full name, style and weight are changed. The family stays the default one, so both
    // files belong to one family and differ by weight.
    wmfont::Options bold;
    bold.full = u"Wmark Test Bold";
    bold.style = u"Bold";
    bold.weight = 700;
    Put("a.ttf", wmfont::Build().file);
    Put("b.ttf", wmfont::Build(bold).file);
    dc_ = GetDC(nullptr);
    ASSERT_NE(dc_, nullptr);
  }
  void TearDown() override {
    // The context is ended before the machine is taken down. A result of 1 also shows that the
    // test has left dc_ alive.
    EXPECT_EQ(ReleaseDC(nullptr, dc_), 1);
    MachineTest::TearDown();
  }
  void Put(const std::string& file, const wmfont::Bytes& b) {
    WriteHostFile("drives/c/WINDOWS/Fonts/" + file, std::string(b.begin(), b.end()));
  }
  // A counterclockwise rotation as a matrix for GetGlyphOutlineW, in 16.16 fixed point.
  static MAT2 Turn(int degrees) {
    const double r = degrees * 3.14159265358979 / 180;
    auto f = [](double v) {
      // Rounding to the nearest step turns the tiny remainder of cos(90 degrees) into an exact 0.
      // The shift keeps the sign, so the value is the floor and fract is added to it: -0.5 becomes
      // value -1 and fract 0x8000.
      const LONG x = LONG(std::floor(v * 65536 + 0.5));
      FIXED out;
      out.fract = WORD(x & 0xFFFF);
      out.value = SHORT(x >> 16);
      return out;
    };
    return MAT2{f(std::cos(r)), f(std::sin(r)), f(-std::sin(r)), f(std::cos(r))};
  }
  HDC dc_ = nullptr;
};

TEST_F(ScreenDc, MetricsAndGlyphBitmaps) {
  HFONT font = CreateFontW(100, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, OUT_OUTLINE_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, VARIABLE_PITCH, u"wmark test");
  ASSERT_NE(font, nullptr);
  HGDIOBJ stock = SelectObject(dc_, font);
  ASSERT_NE(stock, nullptr);
  TEXTMETRICW tm = {};
  ASSERT_TRUE(GetTextMetricsW(dc_, &tm));
  // A positive height asks for the whole cell, so ascent and descent add up to it: 80 + 20 = 100.
  EXPECT_EQ(tm.tmHeight, 100);
  EXPECT_EQ(tm.tmAscent, 80);
  EXPECT_EQ(tm.tmDescent, 20);
  EXPECT_EQ(tm.tmAveCharWidth, 50);
  EXPECT_EQ(tm.tmMaxCharWidth, 60);
  EXPECT_EQ(tm.tmWeight, 400);

  const MAT2 identity = Turn(0);
  GLYPHMETRICS gm = {};
  // A call without a buffer returns the size needed and fills in gm.
  const DWORD size = GetGlyphOutlineW(dc_, u'A', GGO_BITMAP, &gm, 0, nullptr, &identity);
  // Forty pixels are 5 bytes, padded to 8, and there are 70 rows: 560 bytes.
  EXPECT_EQ(size, 8u * 70);  // rows of 40 pixels in 32-bit units
  EXPECT_EQ(gm.gmBlackBoxX, 40u);
  EXPECT_EQ(gm.gmBlackBoxY, 70u);
  EXPECT_EQ(gm.gmptGlyphOrigin.x, 10);
  EXPECT_EQ(gm.gmptGlyphOrigin.y, 70);
  EXPECT_EQ(gm.gmCellIncX, 60);
  EXPECT_EQ(gm.gmCellIncY, 0);
  std::vector<BYTE> bits(size);
  // A buffer one byte too small is refused rather than filled in part.
  EXPECT_EQ(GetGlyphOutlineW(dc_, u'A', GGO_BITMAP, &gm, size - 1, bits.data(), &identity), GDI_ERROR);
  ASSERT_EQ(GetGlyphOutlineW(dc_, u'A', GGO_BITMAP, &gm, size, bits.data(), &identity), size);
  const std::vector<BYTE> row = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0};
  for (int y = 0; y < 70; ++y) EXPECT_EQ(std::vector<BYTE>(bits.begin() + 8 * y, bits.begin() + 8 * y + 8), row) << y;

  // A quarter turn: the box stands on its side and the advance goes up.
  const MAT2 quarter = Turn(90);
  // Seventy pixels are 9 bytes, padded to 12, for 40 rows: 480 bytes.
  EXPECT_EQ(GetGlyphOutlineW(dc_, u'A', GGO_BITMAP, &gm, 0, nullptr, &quarter), 12u * 40);
  EXPECT_EQ(gm.gmBlackBoxX, 70u);
  EXPECT_EQ(gm.gmBlackBoxY, 40u);
  // The turn takes (x, y) to (-y, x), so the box x 10..50, y 0..70 becomes x -70..0, y 10..50,
  // whose top left corner is (-70, 50). The origin counts y upwards, but the advance is in device
  // direction, so a step up is -60.
  EXPECT_EQ(gm.gmptGlyphOrigin.x, -70);
  EXPECT_EQ(gm.gmptGlyphOrigin.y, 50);
  EXPECT_EQ(gm.gmCellIncX, 0);
  EXPECT_EQ(gm.gmCellIncY, -60);

  // The space has no pixels.
  EXPECT_EQ(GetGlyphOutlineW(dc_, u' ', GGO_BITMAP, &gm, 0, nullptr, &identity), 0u);
  EXPECT_EQ(gm.gmBlackBoxX, 1u);
  EXPECT_EQ(gm.gmCellIncX, 25);

  EXPECT_FALSE(DeleteObject(font));  // still selected
  EXPECT_EQ(SelectObject(dc_, stock), font);
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_FALSE(DeleteObject(font));
}

TEST_F(ScreenDc, EscapementWidthWeightAndStandIn) {
  // The font's own turn gives what the matrix gives.
  HFONT turned = CreateFontW(100, 0, 900, 900, 400, 0, 0, 0, 1, 8, 0, 0, 2, u"Wmark Test");
  // The escapement is in tenths of a degree, so 900 is the quarter turn of the test above.
  HGDIOBJ stock = SelectObject(dc_, turned);
  const MAT2 identity = Turn(0);
  GLYPHMETRICS gm = {};
  GetGlyphOutlineW(dc_, u'A', GGO_BITMAP, &gm, 0, nullptr, &identity);
  EXPECT_EQ(gm.gmBlackBoxX, 70u);
  EXPECT_EQ(gm.gmCellIncY, -60);
  // A width of 100 doubles the average width of 50.
  HFONT wide = CreateFontW(100, 100, 0, 0, 400, 0, 0, 0, 1, 8, 0, 0, 2, u"Wmark Test");
  // Selecting returns the font that was selected before. It is free from then on, so it can be
  // deleted on the next line.
  EXPECT_EQ(SelectObject(dc_, wide), turned);
  DeleteObject(turned);
  TEXTMETRICW tm = {};
  GetTextMetricsW(dc_, &tm);
  EXPECT_EQ(tm.tmAveCharWidth, 100);
  GetGlyphOutlineW(dc_, u'A', GGO_BITMAP, &gm, 0, nullptr, &identity);
  // The width request scales x only: the box grows from 40 to 80 and the advance from 60 to 120.
  EXPECT_EQ(gm.gmBlackBoxX, 80u);
  EXPECT_EQ(gm.gmCellIncX, 120);
  // Weight picks the bold font; an unknown face (or its vertical form)
  // stands in with an installed one.
  HFONT bold = CreateFontW(100, 0, 0, 0, 700, 0, 0, 0, 1, 8, 0, 0, 2, u"@Wmark Test");
  SelectObject(dc_, bold);
  DeleteObject(wide);
  GetTextMetricsW(dc_, &tm);
  EXPECT_EQ(tm.tmWeight, 700);
  HFONT other = CreateFontW(-50, 0, 0, 0, 400, 0, 0, 0, 1, 8, 0, 0, 2, u"No Such Face");
  SelectObject(dc_, other);
  DeleteObject(bold);
  GetTextMetricsW(dc_, &tm);
  // A negative height asks for the em size instead of the cell. The cell is 50 as well, because
  // ascent and descent of this font together make one em.
  EXPECT_EQ(tm.tmHeight, 50);
  EXPECT_EQ(SelectObject(dc_, stock), other);
  DeleteObject(other);
  // Bad calls.
  EXPECT_EQ(GetGlyphOutlineW(dc_, u'A', GGO_BITMAP, &gm, 0, nullptr, &identity), GDI_ERROR);  // no font
  EXPECT_EQ(SelectObject(dc_, reinterpret_cast<HGDIOBJ>(0x1234)), nullptr);
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(4)), nullptr);
  // A screen context ends with ReleaseDC only, and a font selected into a
  // context that ended can be deleted.
  HDC second = GetDC(nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, dc_);
  EXPECT_FALSE(DeleteDC(second));
  HFONT extra = CreateFontW(40, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Wmark Test");
  ASSERT_NE(SelectObject(second, extra), nullptr);
  EXPECT_FALSE(DeleteObject(extra));
  // Ending the context lets go of the font selected into it, so the delete that failed above
  // succeeds below without selecting the stock font back.
  EXPECT_EQ(ReleaseDC(nullptr, second), 1);
  EXPECT_EQ(ReleaseDC(nullptr, second), 0);
  EXPECT_EQ(SelectObject(second, stock), nullptr);
  EXPECT_TRUE(DeleteObject(extra));
}

// Unlike Collect it gets its list through the LPARAM, so it needs no global. The LOGFONTW is the
// first member of an ENUMLOGFONTW, and the cast relies on the enumeration passing the larger
// structure.
int CollectFonts(const LOGFONTW* lf, const void* metrics, DWORD type, LPARAM param) {
  auto* out = reinterpret_cast<std::vector<std::pair<std::u16string, LONG>>*>(param);
  const auto* elf = reinterpret_cast<const ENUMLOGFONTW*>(lf);
  EXPECT_EQ(type, TRUETYPE_FONTTYPE);
  EXPECT_NE(metrics, nullptr);
  out->emplace_back(std::u16string(elf->elfFullName) + u"/" + elf->elfStyle, lf->lfWeight);
  return 1;
}

TEST_F(ScreenDc, EnumeratesTheFontsOfAFamily) {
  std::vector<std::pair<std::u16string, LONG>> fonts;
  // With a family name each font of that family is reported; with null, as below, each family
  // gives a single entry.
  EXPECT_EQ(EnumFontFamiliesW(dc_, u"WMARK TEST", &CollectFonts, reinterpret_cast<LPARAM>(&fonts)), 1);
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts[0].first, u"Wmark Test/Regular");
  EXPECT_EQ(fonts[0].second, 400);
  EXPECT_EQ(fonts[1].first, u"Wmark Test Bold/Bold");
  EXPECT_EQ(fonts[1].second, 700);
  fonts.clear();
  EnumFontFamiliesW(dc_, nullptr, &CollectFonts, reinterpret_cast<LPARAM>(&fonts));
  EXPECT_EQ(fonts.size(), 1u);  // one per family
}

}  // namespace
