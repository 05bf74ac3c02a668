// Watermark definitions: the profile list, its parsing, the colour
// conversion, the plug-in's answer, and the dispatch by printer language.
#include "jobstream/watermark.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/drvmem.h"
#include "job_host.h"
#include "plat/machine.h"

namespace {

using jobtest::E;

std::string Text(const WCHAR* s) {
  std::string out;
  while (*s) out += char(*s++);
  return out;
}

class WatermarkDefs : public jobtest::JobHost {
 protected:
  // The model's profile (named after its description) in the Windows directory.
  void Profile(const std::string& name, const std::string& body) {
    WriteHostFile("drives/c/WINDOWS/" + name, "[Watermarks]\r\n" + body);
  }
  BOOL Lookup(WORD number) {
    dm_.priv.wWatermark = number;
    return GetWaterMarkInfo(&dm_, &WM, &WMFlags);
  }
};

TEST(WatermarkColour, HslToRgb) {
  struct {
    LONG hue, s, l;
    LONG r, g, b;
  } cases[] = {
      {0, 50, 0, 255, 0, 0},       // saturation 1.0, lightness 0.5
      {0, -50, 0, 127, 127, 127},  // no saturation: gray of the lightness
      {0, -50, 50, 221, 221, 221}, // lightness held at 0.87
      {120, 50, 0, 0, 255, 0},
      {480, 50, 0, 0, 255, 0},     // 480 is 120
      {-30, 50, 0, 255, 0, 127},   // -30 is 330
      {0, 250, -150, 0, 255, 255}, // outside the cube: held to 0..255
  };
  for (const auto& c : cases) {
    LONG r = -1, g = -1, b = -1;
    hsl_to_rgb(c.hue, (c.s + 50) / 100.0, (c.l + 50) / 100.0, &r, &g, &b);
    EXPECT_EQ(r, c.r) << c.hue << "," << c.s << "," << c.l;
    EXPECT_EQ(g, c.g) << c.hue << "," << c.s << "," << c.l;
    EXPECT_EQ(b, c.b) << c.hue << "," << c.s << "," << c.l;
  }
}

TEST(WatermarkParse, Values) {
  ASSERT_EQ(ParseWaterMarks(u"10,-20,7,0,50,0,450,700,255,72,Arial,DRAFT"), &WM);
  EXPECT_EQ(WM.x, 10);
  EXPECT_EQ(WM.y, -20);
  EXPECT_EQ(WM.reserved, 7);
  EXPECT_EQ(WM.saturation, 50);
  EXPECT_EQ(WM.angle, 450);
  EXPECT_EQ(WM.weight, 700);
  EXPECT_EQ(WM.italic, 255);
  EXPECT_EQ(WM.size, 72);
  EXPECT_EQ(Text(WM.face), "Arial");
  EXPECT_EQ(Text(WM.text), "DRAFT");

  struct {
    const char16_t* value;
    bool parses;
    const char* text;
  } cases[] = {
      {u"0,0,0,0,0,0,0,0,0,72,Arial,,DRAFT", true, "DRAFT"},   // empty field skipped
      {u"0,0,0,0,0,0,0,0,0,72,Arial,A,B", true, "A"},          // text ends at a comma
      {u"0,0,0,0,0,0,0,0,0,72,Arial", false, ""},              // 11 fields
      {u"0,0,0,0,0,0,0,0,0,72,ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456,X", false, ""},  // face of 33
      {u"0,0,0,0,0,0,0,0,0,72,ABCDEFGHIJKLMNOPQRSTUVWXYZ012345,X", true, "X"},   // face of 32
      {u"0,0,0,0,0,0,0,0,12x,7,F,T", true, "T"},
  };
  for (const auto& c : cases) {
    WATERMARKINFO* w = ParseWaterMarks(c.value);
    EXPECT_EQ(w != nullptr, c.parses) << Text(reinterpret_cast<const WCHAR*>(c.value));
    if (w) {
      EXPECT_EQ(Text(w->text), c.text);
    }
  }
  ASSERT_TRUE(ParseWaterMarks(u"x,0,0,0,0,0,0,0,12x,7,F,T"));
  EXPECT_EQ(WM.x, 0);
  EXPECT_EQ(WM.italic, 12);
  std::u16string longText = u"0,0,0,0,0,0,0,0,0,72,F," + std::u16string(51, u'T');
  EXPECT_EQ(ParseWaterMarks(longText.c_str()), nullptr);
  longText.pop_back();
  EXPECT_NE(ParseWaterMarks(longText.c_str()), nullptr);
}

TEST_F(WatermarkDefs, NumberZeroLooksNothingUp) {
  Profile("TM600.INI", "a=0,0,0,0,50,0,450,700,0,72,Arial,DRAFT\r\n");
  WM.size = 1234;
  EXPECT_FALSE(Lookup(0));
  EXPECT_EQ(WM.size, 1234);
}

TEST_F(WatermarkDefs, ModelProfileEntry) {
  Profile("TM600.INI",
          "first=0,0,0,0,50,0,450,700,0,72,Arial,DRAFT\r\n"
          "broken=0,0,0,0,50,0,450,700,0,72,Arial\r\n"
          "second=100,200,0,120,50,0,3600,400,255,2,Times,COPY\r\n");
  ASSERT_TRUE(Lookup(1));
  EXPECT_EQ(WM.red, 255);
  EXPECT_EQ(WM.green, 0);
  EXPECT_EQ(WM.blue, 0);
  EXPECT_EQ(WM.angle, 450);
  EXPECT_EQ(WM.weight, 700);
  EXPECT_EQ(WM.italic, 0);
  EXPECT_EQ(WM.size, 72);
  EXPECT_EQ(WMFlags, 0u);
  // The broken entry takes no number; profile values are not held to the
  // plug-in's ranges.
  ASSERT_TRUE(Lookup(2));
  EXPECT_EQ(Text(WM.text), "COPY");
  EXPECT_EQ(WM.x, 100);
  EXPECT_EQ(WM.angle, 3600);
  EXPECT_EQ(WM.size, 2);
  EXPECT_EQ(WM.green, 255);
  EXPECT_FALSE(Lookup(3));
}

TEST_F(WatermarkDefs, ProfileSizeWithoutMeaningIsHeld) {
  Profile("TM600.INI", "a=0,0,0,0,50,0,0,400,0,0,F,T\r\nb=0,0,0,0,50,0,0,400,0,90000,F,T\r\n");
  ASSERT_TRUE(Lookup(1));
  EXPECT_EQ(WM.size, 6);
  ASSERT_TRUE(Lookup(2));
  EXPECT_EQ(WM.size, 999);
}

TEST_F(WatermarkDefs, DefaultProfileAndNone) {
  EXPECT_FALSE(Lookup(1));
  Profile("Orrimark.INI", "k=0,0,0,0,50,0,0,400,0,10,Arial,ORRI\r\n");
  ASSERT_TRUE(Lookup(1));
  EXPECT_EQ(Text(WM.text), "ORRI");
  // The model's own profile wins over the default one.
  Profile("TM600.INI", "k=0,0,0,0,50,0,0,400,0,10,Arial,MODEL\r\n");
  ASSERT_TRUE(Lookup(1));
  EXPECT_EQ(Text(WM.text), "MODEL");
}

TEST_F(WatermarkDefs, LongPrinterNameFindsItsOwnProfile) {
  // A printer name of more than 31 characters: the devmode's name field
  // holds only its start, the profile is found by the whole name.
  const std::u16string longName = u"Orri Test Printer With A Very Long Name";
  ASSERT_TRUE(InstallPrinter(longName, u"C:\\DRIVERS\\LONGMODEL.PDD", u"Long Driver"));
  Profile("LONGMODEL.INI", "k=0,0,0,0,50,0,0,400,0,10,Arial,LONG\r\n");
  Profile("TM600.INI", "k=0,0,0,0,50,0,0,400,0,10,Arial,SHORT\r\n");
  ENVDEVMODE dm = dm_;
  std::memset(dm.dm.dmDeviceName, 0, sizeof dm.dm.dmDeviceName);
  for (size_t i = 0; i < 31; ++i) dm.dm.dmDeviceName[i] = longName[i];
  std::u16string copy = longName;
  dm.priv.pLongPrinterName = copy.data();
  dm.priv.wWatermark = 1;
  ASSERT_TRUE(GetWaterMarkInfo(&dm, &WM, &WMFlags));
  EXPECT_EQ(Text(WM.text), "LONG");
}

TEST_F(WatermarkDefs, ManyKeysGrowTheKeyList) {
  std::string body;
  for (int i = 0; i < 150; ++i)
    body += "watermark_key_number_" + std::to_string(i) + "=0,0,0,0,50,0,0,400,0,10,F,T" + std::to_string(i) + "\r\n";
  Profile("TM600.INI", body);
  ASSERT_TRUE(Lookup(150));
  EXPECT_EQ(Text(WM.text), "T149");
}

TEST_F(WatermarkDefs, PluginAnswersAreHeldToTheirRanges) {
  // The fixture plug-ins: the newer one gives weight 700, size 48, angle 450,
  // colour 1,2,3, offsets 10,20, flags 1; the older one no weight, style 1.
  struct {
    const char* library;
    LONG weight, size, angle;
    BYTE italic;
    DWORD flags;
    const char* text;
  } cases[] = {{"fixoemnew.dll", 700, 48, 450, 0, 1, "T"}, {"fixoemold.dll", 400, 36, 900, 255, 0, "o"}};
  for (const auto& c : cases) {
    const std::string lib = ReadHostFileAbsolute(std::string(ORRI_FIXTURE_DIR) + "/" + c.library);
    ASSERT_FALSE(lib.empty());
    WriteHostFile("drives/c/DRIVERS/TM600.DLL", lib);
    DiscardDeviceInfo(nullptr);
    ASSERT_TRUE(Lookup(3)) << c.library;
    EXPECT_EQ(WM.weight, c.weight) << c.library;
    EXPECT_EQ(WM.size, c.size);
    EXPECT_EQ(WM.angle, c.angle);
    EXPECT_EQ(WM.italic, c.italic);
    EXPECT_EQ(WMFlags, c.flags);
    EXPECT_EQ(Text(WM.text), c.text);
  }
}

// The dispatch of the three steps by printer language.
TEST_F(WatermarkDefs, LanguagesWithoutAFont) {
  Profile("TM600.INI", "k=0,0,0,0,50,0,0,400,0,10,Arial,ORRI\r\n");
  _UMPDDATA* record = CreateUMPDDev();
  ASSERT_NE(record, nullptr);
  record->pDevmode = &dm_;
  record->hPrinter = printer_;
  dm_.priv.wWatermark = 1;
  struct {
    WORD emulation;
    DWORD font;
    BOOL draw, del;
  } cases[] = {{EMU_PCL6, 0, FALSE, TRUE},
               {EMU_PCL6 | EMU_COLOR, 0, FALSE, TRUE},
               {EMU_PS, 1, TRUE, TRUE},
               {EMU_PS | EMU_COLOR, 1, TRUE, TRUE},
               {0x20, 0, FALSE, FALSE},
               {EMU_GDI | EMU_ADS, 1, TRUE, TRUE}};
  for (const auto& c : cases) {
    dm_.priv.wEmulation = c.emulation;
    EXPECT_EQ(DownloadWaterMarkFont(record), c.font) << c.emulation;
    EXPECT_EQ(DrawWaterMark(record), c.draw) << c.emulation;
    EXPECT_EQ(DeleteWaterMarkFont(record), c.del) << c.emulation;
  }
  record->pDevmode = nullptr;
  DrvFree(record->pCmdBuf);
  DrvFree(record);
  // Nothing of it reached the printer.
  EXPECT_EQ(Output(), "");
}

}  // namespace

// ---- Font lookup ------------------------------------------------------------------

#include "watermark_font.h"

namespace {

class WatermarkLookup : public jobtest::JobHost {
 protected:
  void Put(const std::string& file, const wmfont::Bytes& b) {
    WriteHostFile("drives/c/WINDOWS/Fonts/" + file, std::string(b.begin(), b.end()));
  }
  // The file chosen for a face: its path, or "" when none; offset out.
  std::string Find(const char16_t* face, LONG weight, DWORD* offset = nullptr, std::u16string* faceAfter = nullptr) {
    WATERMARKINFO wm = {};
    for (int i = 0; face[i]; ++i) wm.face[i] = face[i];
    wm.weight = weight;
    WMFONTSEARCH search = {};
    WCHAR path[WM_PATH_CHARS] = {u'x'};
    if (!PCLGetWmarkNameFromRegistry(nullptr, path, &wm, &search)) return "";
    if (offset) *offset = search.fontOffset;
    if (faceAfter) *faceAfter = wm.face;
    return Text(path);
  }
};

TEST_F(WatermarkLookup, FullNameOfTheWeightThenTheRegistry) {
  wmfont::Options bold;
  bold.full = u"Wmark Test Bold";
  bold.weight = 700;
  Put("wm.ttf", wmfont::Build().file);
  Put("wmbd.ttf", wmfont::Build(bold).file);
  EXPECT_EQ(Find(u"Wmark Test", 700), "C:\\WINDOWS\\fonts\\wmbd.ttf");
  EXPECT_EQ(Find(u"Wmark Test", 400), "C:\\WINDOWS\\fonts\\wm.ttf");
  // A value whose data is a path is used as it stands.
  WriteHostFile("fontsreg.conf", "Wmark Test Bold (TrueType)=D:\\Fonts\\bold.ttf\n");
  EXPECT_EQ(Find(u"wmark test", 700), "D:\\Fonts\\bold.ttf");
}

TEST_F(WatermarkLookup, MarlettNeedsNoRegistry) {
  EXPECT_EQ(Find(u"mARLETT", 400), "C:\\WINDOWS\\fonts\\Marlett.ttf");
  EXPECT_EQ(Find(u"Wmark Test", 400), "");  // no key at all
}

TEST_F(WatermarkLookup, CollectionMemberFoundByItsNames) {
  // A collection listed under a name that is not its member's full name: the
  // second pass opens it and finds the member and its offset.
  wmfont::Options one, two;
  one.family = u"First";
  one.full = u"First";
  two.family = u"Second Face";
  two.full = u"Second Face";
  const wmfont::Bytes ttc = wmfont::Collection({wmfont::Build(one), wmfont::Build(two)});
  Put("pair.ttc", ttc);
  WriteHostFile("fontsreg.conf", "-First & Second Face (TrueType)\nPair (TrueType)=pair.ttc\n");
  DWORD offset = 0;
  EXPECT_EQ(Find(u"Second Face", 400, &offset), "C:\\WINDOWS\\fonts\\pair.ttc");
  EXPECT_EQ(offset, DWORD(12 + 8 + wmfont::Build(one).file.size()));
  // Not installed at all: Arial stands in and the watermark names it.
  std::u16string face;
  WriteHostFile("fontsreg.conf", "-First & Second Face (TrueType)\nArial (TrueType)=pair.ttc\n");
  EXPECT_EQ(Find(u"Nowhere", 400, &offset, &face), "C:\\WINDOWS\\fonts\\pair.ttc");
  EXPECT_EQ(face, u"Arial");
}

TEST(WatermarkNames, ExtensionsAndLongPaths) {
  EXPECT_EQ(TTF_Extension(u"a.TTF"), 1);
  EXPECT_EQ(TTF_Extension(u"a.ttc"), 2);
  EXPECT_EQ(TTF_Extension(u"a.fon"), 0);
  EXPECT_EQ(TTF_Extension(u"tt"), 0);
  WCHAR path[WM_PATH_CHARS];
  std::u16string longName(300, u'a');
  EXPECT_FALSE(TTF_CreateLongName(longName.c_str(), path));
  EXPECT_EQ(MakeWinFileName(longName.c_str()), nullptr);
}

}  // namespace
