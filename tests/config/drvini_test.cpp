/*
 * Checks how a printer's description file decides the name of its profile, and how values are
 * written to and read from that profile. The fixture installs two printers on the test machine;
 * the tests then go through the DRVINI_ calls and, where the stored form matters, read the
 * resulting file directly. Printers without a profile must yield the caller's defaults and refuse
 * writes. The last test reads switches from a profile that is not tied to a printer.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/drvini.h"
#include "config/drvmem.h"
#include "machine_fixture.h"
#include "plat/platform.h"

namespace {

class ProfileFiles : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_TRUE(InstallPrinter(u"Model Printer", u"C:\\DRIVERS\\MODEL.PDD", u"Model driver"));
    // The dot inside the name shows that only the last extension is replaced: PRINTER.V2.PDD
    // becomes PRINTER.V2.INI.
    ASSERT_TRUE(InstallPrinter(u"Dotted Printer", u"D:\\X\\PRINTER.V2.PDD", u"Dotted driver"));
  }
  std::u16string ProfileName(LPCWSTR printer) {
    // The caller owns the returned string and gives it back with DrvFree. The "(null)" text keeps
    // a null result apart from an empty name.
    LPWSTR name = DRVINI_GetProfileName(printer);
    std::u16string result = name ? name : u"(null)";
    DrvFree(name);
    return result;
  }
};

}  // namespace

TEST_F(ProfileFiles, ProfileNameFromTheDescriptionFile) {
  EXPECT_EQ(ProfileName(u"Model Printer"), u"MODEL.INI");
  EXPECT_EQ(ProfileName(u"Dotted Printer"), u"PRINTER.V2.INI");
  EXPECT_EQ(ProfileName(u"No Such Printer"), u"(null)");
  EXPECT_EQ(ProfileName(u""), u"(null)");
  EXPECT_EQ(ProfileName(nullptr), u"(null)");
}

TEST_F(ProfileFiles, PerModelValuesLiveInTheWindowsDirectory) {
  EXPECT_TRUE(DRVINI_PutDevProfileString(u"Model Printer", u"SubFonts", u"Arial", u"Univers"));
  EXPECT_TRUE(DRVINI_PutDevProfileInt(u"Model Printer", u"SubFontCount", u"Count", 0));
  std::string text = ReadHostFile("drives/c/WINDOWS/MODEL.INI");
  EXPECT_NE(text.find("[SubFonts]\r\nArial=Univers\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[SubFontCount]\r\nCount=0\r\n"), std::string::npos) << text;

  WCHAR buf[32];
  // Section and key match regardless of case. The result counts characters without the terminator,
  // 7 for "Univers".
  EXPECT_EQ(DRVINI_GetDevProfileString(u"Model Printer", u"subfonts", u"ARIAL", u"x", buf, 32), 7u);
  EXPECT_EQ(std::u16string(buf), u"Univers");
  // The default 9 differs from the stored 0, so a failed lookup cannot pass for a stored zero.
  EXPECT_EQ(DRVINI_GetDevProfileInt(u"Model Printer", u"SubFontCount", u"Count", 9), 0);
  DRVINI_PutDevProfileInt(u"Model Printer", u"SubFontCount", u"Count", -12);
  EXPECT_EQ(DRVINI_GetDevProfileInt(u"Model Printer", u"SubFontCount", u"Count", 9), -12);

  // A null text deletes the key, a null key the whole section.
  DRVINI_PutDevProfileString(u"Model Printer", u"SubFonts", u"Times", u"CG Times");
  DRVINI_PutDevProfileString(u"Model Printer", u"SubFonts", u"Arial", nullptr);
  // A deleted key yields the default "-", length 1, while its neighbour still answers "CG Times",
  // length 8.
  EXPECT_EQ(DRVINI_GetDevProfileString(u"Model Printer", u"SubFonts", u"Arial", u"-", buf, 32), 1u);
  EXPECT_EQ(DRVINI_GetDevProfileString(u"Model Printer", u"SubFonts", u"Times", u"-", buf, 32), 8u);
  DRVINI_PutDevProfileString(u"Model Printer", u"SubFonts", nullptr, nullptr);
  EXPECT_EQ(DRVINI_GetDevProfileString(u"Model Printer", u"SubFonts", u"Times", u"-", buf, 32), 1u);

  // The other model's profile is a separate file.
  EXPECT_EQ(DRVINI_GetDevProfileInt(u"Dotted Printer", u"SubFontCount", u"Count", 5), 5);
}

TEST_F(ProfileFiles, WithoutAProfileTheDefaultsApply) {
  struct Case {
    LPCWSTR printer;
    LPCWSTR def;
    int size;
    DWORD result;
    std::u16string text;
  } cases[] = {
      {u"", u"abc", 10, 3, u"abc"},
      {u"", u"abc", 3, 2, u"ab"},
      {nullptr, u"abc", 1, 0, u""},
      {u"No Such Printer", u"abc", 10, 3, u"abc"},
      {u"", nullptr, 10, 0, u"unchanged"},
      {u"", u"abc", 0, 0, u"unchanged"},
  };
  for (const Case& c : cases) {
    WCHAR buf[16];
    std::u16string init = u"unchanged";
    // The buffer starts with known text, so the test can tell "nothing written" from "an empty
    // string written".
    std::copy(init.begin(), init.end(), buf);
    buf[init.size()] = 0;
    EXPECT_EQ(DRVINI_GetDevProfileString(c.printer, u"S", u"K", c.def, buf, c.size), c.result);
    EXPECT_EQ(std::u16string(buf), c.text);
  }
  EXPECT_EQ(DRVINI_GetDevProfileString(u"", u"S", u"K", u"abc", nullptr, 10), 0u);
  EXPECT_EQ(DRVINI_GetDevProfileInt(u"", u"S", u"K", 42), 42);
  EXPECT_FALSE(DRVINI_PutDevProfileString(u"", u"S", u"K", u"v"));
  EXPECT_FALSE(DRVINI_PutDevProfileInt(nullptr, u"S", u"K", 1));
}

TEST_F(ProfileFiles, FamilyProfileSwitches) {
  // Asked before the file exists, then again after it is written: the first miss must not be
  // remembered.
  EXPECT_EQ(GetPCLProfileInt(u"DebugFlags", u"KEEPSORT", 0), 0u);
  WriteHostFile("drives/c/WINDOWS/Tessamar.INI", "[DebugFlags]\r\nKEEPSORT=1\r\nJOBTIME=3\r\n");
  EXPECT_EQ(GetPCLProfileInt(u"DebugFlags", u"KEEPSORT", 0), 1u);
  EXPECT_EQ(GetPCLProfileInt(u"debugflags", u"jobtime", 0), 3u);
  EXPECT_EQ(GetPCLProfileInt(u"WritePDLComment", u"Write", 7), 7u);
}
