// The installed-fonts key: values made from the fonts folder and the
// machine root's fontsreg.conf.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../jobstream/watermark_font.h"
#include "machine_fixture.h"
#include "plat/platform.h"

namespace {

constexpr char16_t kKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

// Font fills the Windows fonts folder and Values reads the whole key back, so a test sets up files
// and compares name and data pairs. Each call of Values opens the key anew and thus sees a changed
// configuration.
class Registry : public MachineTest {
 protected:
  void Font(const std::string& file, const wmfont::Bytes& bytes) {
    WriteHostFile("drives/c/WINDOWS/Fonts/" + file, std::string(bytes.begin(), bytes.end()));
  }
  std::vector<std::pair<std::u16string, std::u16string>> Values() {
    std::vector<std::pair<std::u16string, std::u16string>> out;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, kKey, &key), ERROR_SUCCESS);
    for (DWORD i = 0;; ++i) {
      WCHAR name[128];
      BYTE data[256];
      // Both sizes are passed in as room and come back as lengths, so they must be set again in
      // each round. Afterwards nameChars is the length of the name without its terminator, while
      // the data is read up to its own null.
      DWORD nameChars = 128, dataBytes = 256, type = 0;
      LONG r = RegEnumValueW(key, i, name, &nameChars, nullptr, &type, data, &dataBytes);
      // Any failure ends the loop, but running out of items is the one that is expected; another
      // code fails the test instead of looping on.
      if (r != ERROR_SUCCESS) {
        EXPECT_EQ(r, ERROR_NO_MORE_ITEMS);
        break;
      }
      EXPECT_EQ(type, DWORD(REG_SZ));
      EXPECT_EQ(dataBytes % 2, 0u);
      out.emplace_back(std::u16string(name, nameChars), std::u16string(reinterpret_cast<WCHAR*>(data)));
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    return out;
  }
};

TEST_F(Registry, ValuesFromTheFontFiles) {
  wmfont::Options bold;
  bold.full = u"Wmark Test Bold";
  Font("b.ttf", wmfont::Build(bold).file);
  Font("a.TTF", wmfont::Build().file);
  wmfont::Options one, two;
  one.full = u"Coll One";
  two.full = u"Coll Two";
  Font("c.ttc", wmfont::Collection({wmfont::Build(one), wmfont::Build(two)}));
  // Neither a file with another extension nor a .ttf with broken contents may yield a value.
  Font("notes.txt", {1, 2, 3});
  Font("broken.ttf", {0, 1, 0, 0, 0, 9});
  auto v = Values();
  ASSERT_EQ(v.size(), 3u);
  // The values follow the file names, not the order of writing: a.TTF was written after b.ttf but
  // comes first. The file name keeps its case, and the fonts of a collection share one value,
  // joined by \" & \".
  EXPECT_EQ(v[0], std::make_pair(std::u16string(u"Wmark Test (TrueType)"), std::u16string(u"a.TTF")));
  EXPECT_EQ(v[1], std::make_pair(std::u16string(u"Wmark Test Bold (TrueType)"), std::u16string(u"b.ttf")));
  EXPECT_EQ(v[2], std::make_pair(std::u16string(u"Coll One & Coll Two (TrueType)"), std::u16string(u"c.ttc")));
}

TEST_F(Registry, ConfiguredValuesReplaceAddAndRemove) {
  Font("a.ttf", wmfont::Build().file);
  // A line with a known name replaces that value's data and one with a new name adds a value after
  // it, even though no arial.ttf exists here. A leading '-' removes the named value, and removing
  // an unknown one does no harm.
  WriteHostFile("fontsreg.conf",
                "# comment\nWmark Test (TrueType)=C:\\OTHER\\a.ttf\nArial (TrueType)=arial.ttf\n-Nothing\n");
  auto v = Values();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].second, u"C:\\OTHER\\a.ttf");
  EXPECT_EQ(v[1].first, u"Arial (TrueType)");
  // The name to remove is matched without regard to case.
  WriteHostFile("fontsreg.conf", "-wmark test (truetype)\n");
  EXPECT_TRUE(Values().empty());
}

TEST_F(Registry, BuffersTooSmallAndBadCalls) {
  Font("a.ttf", wmfont::Build().file);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, kKey, &key), ERROR_SUCCESS);
  WCHAR name[8];
  BYTE data[64];
  DWORD nameChars = 8, dataBytes = 64;
  // The value name \"Wmark Test (TrueType)\" has 21 characters, so 8 are too few.
  EXPECT_EQ(RegEnumValueW(key, 0, name, &nameChars, nullptr, nullptr, data, &dataBytes), ERROR_MORE_DATA);
  WCHAR big[64];
  // Both sizes are set again, since the failed call may have changed them. This time the name fits
  // and the data does not; the size needed comes back as 6 characters of 2 bytes.
  nameChars = 64;
  dataBytes = 4;
  EXPECT_EQ(RegEnumValueW(key, 0, big, &nameChars, nullptr, nullptr, data, &dataBytes), ERROR_MORE_DATA);
  EXPECT_EQ(dataBytes, 12u);  // "a.ttf" and its terminator
  EXPECT_EQ(RegEnumValueW(key, 1, big, &nameChars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The handle is dead after the first close, for closing again as well as for enumerating.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  nameChars = 64;
  EXPECT_EQ(RegEnumValueW(key, 0, big, &nameChars, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Other", &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyW(nullptr, kKey, &key), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, NoFontsFolderNoKey) {
  // Starts out non-null, so the failing open has to clear it for the check below to pass.
  HKEY key = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, kKey, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
}

}  // namespace
