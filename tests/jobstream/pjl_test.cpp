// The PJL job header: the identifying comment lines, the caller line of an
// application with a version resource, document names as PJL text, and the
// gray rendering line of colour devices.
#include "jobstream/pjl.h"

#include <gtest/gtest.h>

#include <string>

#include "job_host.h"
#include "plat/loader.h"

// This program has a version: product 2.5, file 9.9.
PLAT_VERSION_RESOURCE_TYPE(MAKELONG(9, 9), 0, MAKELONG(5, 2), MAKELONG(1, 3), VFT_APP);

namespace {

using jobtest::E;

// Each test runs a one-page job through the job-stream entry points and compares what reached the
// spooler, so these cases cover the order and line ends of the header as well as its text.
class Pjl : public jobtest::JobHost {
 protected:
  // The PJL part of a one-page job's output (up to the PCL document header).
  std::string JobHeader(const std::u16string& name = u"") {
    // The ASSERT macros return without a value and can't be used in a function that returns a
    // string, so a failed open comes back as a text that holds no PJL line.
    if (!DocOpenAgain()) return "<no spooler job>";
    StartDoc(name);
    Page("");
    EndDoc();
    const std::string out = Output();
    // If the language line is absent, find gives npos and substr returns the whole output, which
    // then shows up in the failed comparison.
    return out.substr(0, out.find("@PJL ENTER LANGUAGE=PCL"));
  }
};

TEST_F(Pjl, CallerLineCarriesTheApplicationVersion) {
  // The product version is printed, not the file version: MAKELONG takes the low word first, so
  // (5, 2) reads 2.5. The job has no name, and the comparison of the whole header proves that no
  // job-name line is sent for it.
  const std::string header = JobHeader();
  EXPECT_EQ(header, E("~%-12345X@PJL\n") +
                        "@PJL COMMENT Corvalent PCL5e Driver Version 7.0.0165 on WinXP\n"
                        "@PJL COMMENT for Orri Test at 600 by 600 DPI\n"
                        "@PJL COMMENT PDD Version: 1.00\n"
                        "@PJL COMMENT Driver Release: 062802\n"
                        "@PJL COMMENT App Vers: " +
                        ExeName() +
                        " 2.5 \n"
                        "@PJL SET ORIENTATION=PORTRAIT\n"
                        "@PJL SET RESOLUTION=600\n");
}

TEST_F(Pjl, DocumentNamesBecomeOneSafeLine) {
  struct Case {
    std::u16string name;
    std::string line;  // empty: no job-name line
  } cases[] = {
      {u"Plain", "Plain"},
      {u"a\nb\rc", "abc"},
      {u"x\x1B%-12345X@PJL ENTER LANGUAGE=PS", "x%-12345X@PJL ENTER LANGUAGE=PS"},
      {u"tab\there\x7F", "tabhere"},
      {u"say \"hi\"", "say \"hi\""},
      {u"caf\u00e9", "caf\xE9"},
      {u"\n\r\x1B", ""},
      {std::u16string(120, u'a'), std::string(99, 'a')},
      {u"\n" + std::u16string(110, u'b'), std::string(99, 'b')},
  };
  // Control characters are dropped, é becomes its one-byte Latin-1 code, and the text ends after
  // 99 characters. Dropping comes before cutting: a newline and 110 b's still give 99 b's, where
  // cutting first would leave 98.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string header = JobHeader(c.name);
    const std::string tag = "@PJL COMMENT Job Name: ";
    size_t at = header.find(tag);
    // A name made up of control characters alone gives no line at all, rather than a tag with
    // nothing after it.
    if (c.line.empty()) {
      EXPECT_EQ(at, std::string::npos) << header;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << header;
    // The compared length takes in the newline, so a name that runs on too long fails too: for
    // "abc" it is 23 + 3 + 1 = 27 characters.
    EXPECT_EQ(header.substr(at, tag.size() + c.line.size() + 1), tag + c.line + "\n");
    // Every line of the header is a PJL line.
    size_t start = header.find('\n') + 1;
    // The first line is skipped because it starts with the escape sequence. The header ends in a
    // newline, so start finally equals its size and the loop stops.
    while (start < header.size()) {
      EXPECT_EQ(header.compare(start, 5, "@PJL "), 0) << header.substr(start);
      start = header.find('\n', start) + 1;
    }
  }
}

TEST_F(Pjl, LanguageNames) {
  struct Case {
    WORD emulation;
    const char* name;
  } cases[] = {
      {EMU_PCL5, "PCL5"},          {EMU_PCL5E, "PCL5e"},          {EMU_PCL6, "PCL6"},
      {EMU_GDI, "GDI"},            {EMU_PS, "PS"},                {EMU_COLOR | EMU_PCL5, "PCL5C"},
      {EMU_COLOR | EMU_PCL5E, "PCL5eC"}, {EMU_COLOR | EMU_PCL6, "PCL6C"}, {EMU_COLOR | EMU_GDI, "GDIC"},
      {EMU_COLOR | EMU_PS, "PSC"}, {EMU_ADS | EMU_PCL5E, "PCL5e"}, {EMU_ADS | EMU_COLOR | EMU_PCL6, "PCL6C"},
      {0, "????"},                 {3, "????"},                   {EMU_COLOR, "????"},
      {0x0020, "????"},
  };
  for (const Case& c : cases) EXPECT_STREQ(PJL_EmulationName(c.emulation), c.name) << std::hex << c.emulation;
}

TEST_F(Pjl, GrayRenderingLineOnlyForColourDevicesPrintingGray) {
  struct Case {
    WORD emulation;
    BYTE colourMap;  // of the all-classes colour-correction record
    bool gray;
  } cases[] = {
      {EMU_PCL5E | EMU_COLOR, 4, true},
      {EMU_PCL5E | EMU_COLOR, 0, false},
      {EMU_PCL5E, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.emulation << " " << int(c.colourMap));
    dm_.priv.wEmulation = c.emulation;
    dm_.priv.sColorMode = 0;
    dm_.priv.ccAll.bType = c.colourMap;
    const std::string header = JobHeader();
    // Both lines are searched for as one string, because the resolution line alone is in the
    // header of a job without gray rendering too.
    const std::string gray = "@PJL SET RENDERMODE = GRAYSCALE\n@PJL SET RESOLUTION=600\n";
    EXPECT_EQ(header.find(gray) != std::string::npos, c.gray) << header;
  }
}

TEST_F(Pjl, ModuleNameAnswers) {
  WCHAR n39[40], n40[41];
  for (int i = 0; i < 39; ++i) n39[i] = u'n';
  n39[39] = 0;
  for (int i = 0; i < 40; ++i) n40[i] = u'n';
  n40[40] = 0;
  // The count returned includes the terminator: "app.exe" gives 7 + 1 = 8. A name that is too long
  // fails but still reports its 41, while an empty or null name reports 0.
  struct Case {
    WCHAR* name;
    BOOL ok;
    DWORD count;
  } cases[] = {
      {const_cast<WCHAR*>(u"app.exe"), TRUE, 8}, {n39, TRUE, 40}, {n40, FALSE, 41},
      {const_cast<WCHAR*>(u""), FALSE, 0},       {nullptr, FALSE, 0},
  };
  for (const Case& c : cases) {
    CALLERINFO info = {};
    info.pFileName = c.name;
    WCHAR buffer[PJL_APPNAME_CHARS] = {};
    // The call overwrites the count, so the capacity is set again for each case.
    DWORD count = PJL_APPNAME_CHARS;
    EXPECT_EQ(CALLERID_GetModName(&info, buffer, &count), c.ok);
    EXPECT_EQ(count, c.count);
    if (c.ok) {
      EXPECT_EQ(std::u16string(buffer), std::u16string(c.name));
    }
  }
  // Starting from 5 shows that the call itself sets the count to 0 when there is no record.
  DWORD count = 5;
  EXPECT_FALSE(CALLERID_GetModName(nullptr, nullptr, &count));
  EXPECT_EQ(count, 0u);
}

TEST_F(Pjl, FileNameFromPath) {
  struct Case {
    std::u16string path;
    std::u16string name;
  } cases[] = {
      {u"C:\\dir\\app.exe", u"app.exe"}, {u"/host/bin/prog", u"prog"}, {u"mixed/dir\\x.exe", u"x.exe"},
      {u"noslash.exe", u"noslash.exe"},  {u"C:\\dir\\", u""},          {u"", u""},
  };
  for (const Case& c : cases) {
    // The '?' shows that an empty name is still written as a terminator. Both kinds of slash
    // separate, and the last one of either kind counts.
    WCHAR out[64] = {u'?'};
    EXPECT_EQ(FilenameFromPath(out, c.path.c_str(), static_cast<int>(c.path.size())), int(c.name.size()));
    EXPECT_EQ(std::u16string(out), c.name);
  }
}

TEST_F(Pjl, ApplicationRecord) {
  CALLERINFO* info = CALLERID_InitAppInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->bNameDerived, 1);
  ASSERT_NE(info->pFileName, nullptr);
  EXPECT_EQ(plat::Utf16ToUtf8(info->pFileName), ExeName());
  WORD v[4] = {};
  // The four parts come high word first: 2, 5 from MAKELONG(5, 2), then 3, 1 from MAKELONG(1, 3).
  ASSERT_TRUE(CALLERID_GetAppVersion(info, &v[0], &v[1], &v[2], &v[3]));
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[1], 5);
  EXPECT_EQ(v[2], 3);
  EXPECT_EQ(v[3], 1);
  // Parts the caller doesn't want may be null.
  EXPECT_TRUE(CALLERID_GetAppVersion(info, nullptr, &v[1], nullptr, nullptr));
  EXPECT_EQ(CALLERID_FreeAppInfo(info), nullptr);
  CALLERINFO none = {};
  EXPECT_FALSE(CALLERID_GetAppVersion(&none, &v[0], nullptr, nullptr, nullptr));
  EXPECT_FALSE(CALLERID_GetAppVersion(nullptr, &v[0], nullptr, nullptr, nullptr));
}

TEST_F(Pjl, TextConversion) {
  EXPECT_EQ(std::string(TStr2Str(std::u16string(150, u'z').c_str())), std::string(99, 'z'));
  EXPECT_EQ(std::string(TStr2Str(u"r\u00e9sum\u00e9")), "r\xE9sum\xE9");
  EXPECT_EQ(std::string(TStr2Str(nullptr)), "");
  StartDoc();
  // Four of the seven characters are asked for, so the output stops after the ü, byte FC.
  EXPECT_TRUE(DevWriteTSTR2STR(job_->pUMData, u"abc\u00fcdef", 4));
  EXPECT_TRUE(DevWriteTSTR2STR(job_->pUMData, u"zz", 0));
  EXPECT_FALSE(DevWriteTSTR2STR(nullptr, u"zz", 2));
  EXPECT_EQ(PDL_WriteJobHeader(nullptr), 0);
  EndDoc();
  // No page was started, so the output holds the directly written text without a job header or
  // footer.
  EXPECT_EQ(Output(), "abc\xFC");
}

}  // namespace
