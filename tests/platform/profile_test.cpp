/*
 * Exercises the profile (INI) calls on real files below the test's host folder. A test puts raw
 * bytes in place, calls the wide or ANSI functions, and then checks the returned text or the exact
 * bytes left on disk. Get shows the whole result buffer, so cuts and terminators can be checked,
 * while Value keeps just the returned characters. Writes turn line ends into CR LF but keep
 * comments, unrelated lines and the encoding of the file. The file is the shared state: several
 * tests replace it between calls and expect the next call to see the new contents.
 */
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "plat/machine.h"
#include "plat/profile.h"

namespace {

// Where a bare profile name lives on the host.
constexpr const char* kWinDir = "drives/c/WINDOWS/";

struct Got {
  DWORD ret;
  std::u16string buf;  // the whole buffer, terminators included
};

// The buffer is filled with '#' first, so characters the call did not touch can be told from
// terminators it wrote. Its length is exactly the size passed in.
Got Get(LPCWSTR section, LPCWSTR key, LPCWSTR def, DWORD size, LPCWSTR file) {
  std::u16string buf(size, u'#');
  DWORD ret = GetPrivateProfileStringW(section, key, def, buf.data(), size, file);
  return {ret, buf};
}

// The string a plain (non-list) query returned.
std::u16string Value(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPCWSTR file,
                     DWORD size = 256) {
  // The returned count leaves out the terminator, so the default size holds values of up to 255
  // characters.
  Got g = Get(section, key, def, size, file);
  return g.buf.substr(0, g.ret);
}

// True for directories as well as files; the tests use it for both.
bool Exists(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0;
}

// Most tests work on one file, t.ini in the Windows directory. Ini writes it without any
// conversion and IniBytes reads it back the same way, so encodings and line ends can be compared
// byte for byte.
class Profile : public MachineTest {
 protected:
  void Ini(const std::string& bytes) { WriteHostFile(std::string(kWinDir) + "t.ini", bytes); }
  std::string IniBytes() const { return ReadHostFile(std::string(kWinDir) + "t.ini"); }
};

TEST_F(Profile, SectionsAndKeysCompareWithoutCaseAndTheFirstMatchCounts) {
  // The second arial key and the second [fonts] section are there to be passed over. Bytes C9 and
  // E9 are the upper and lower case of the same accented letter in Windows-1252.
  Ini("[Fonts]\r\nArial=1\r\narial=2\r\n[fonts]\r\nCourier=3\r\n[\xC9t\xE9]\r\ncl\xE9=x\r\n");
  EXPECT_EQ(Value(u"FONTS", u"ARIAL", u"d", u"t.ini"), u"1");
  EXPECT_EQ(Value(u"fonts", u"aRiAl", u"d", u"t.ini"), u"1");
  // Only the first [fonts] section is searched.
  EXPECT_EQ(Value(u"Fonts", u"Courier", u"d", u"t.ini"), u"d");
  // Latin-1 letters fold too.
  EXPECT_EQ(Value(u"\u00E9T\u00C9", u"CL\u00C9", u"d", u"t.ini"), u"x");
}

TEST_F(Profile, ValuesAreTrimmedAndLoseOneMatchingPairOfQuotes) {
  // Blanks around the key and the value go first, then one pair of equal quotes at the two ends;
  // blanks inside the quotes stay. A single quote character is not a pair and is kept. The value
  // \"a\"b\" loses its outer quotes and becomes a\"b. The first '=' ends the key, so k=a=b has the
  // value a=b.
  struct Case {
    const char* line;
    const char16_t* want;
  } cases[] = {
      {"k=plain", u"plain"},
      {"  k \t=  spaced out \t", u"spaced out"},
      {"k=\"double quoted\"", u"double quoted"},
      {"k='single quoted'", u"single quoted"},
      {"k=\" inner blanks \"", u" inner blanks "},
      {"k=\"mismatched'", u"\"mismatched'"},
      {"k=\"", u"\""},
      {"k=\"\"", u""},
      {"k=\"a\"b\"", u"a\"b"},
      {"k=a=b", u"a=b"},
      {"k=", u""},
  };
  for (const Case& c : cases) {
    Ini(std::string("[s]\r\n") + c.line + "\r\n");
    EXPECT_EQ(Value(u"s", u"k", u"default", u"t.ini"), c.want) << c.line;
  }
}

TEST_F(Profile, DefaultIsCopiedWithTrailingBlanksRemovedAndCut) {
  Ini("[s]\r\nhello=world\r\n");
  // The size includes the terminator. With size 4, \"abc\" just fits and 3 is returned; with size
  // 3 it becomes \"ab\" and 2 is returned, so a cut string returns size - 1. Trailing blanks are
  // removed from the default but leading ones are kept. A null default acts as an empty string.
  struct Case {
    const char16_t* key;
    const char16_t* def;
    DWORD size;
    DWORD ret;
    // These strings are built with an explicit length, since the constructor without one would
    // stop at the first null and lose the terminator.
    std::u16string head;  // the first ret + 1 characters of the buffer
  } cases[] = {
      {u"absent", u"abc", 10, 3, std::u16string(u"abc\0", 4)},
      {u"absent", u"abc", 4, 3, std::u16string(u"abc\0", 4)},
      {u"absent", u"abc", 3, 2, std::u16string(u"ab\0", 3)},
      {u"absent", u"abc", 1, 0, std::u16string(u"\0", 1)},
      {u"absent", u"abc   ", 10, 3, std::u16string(u"abc\0", 4)},
      {u"absent", u"  abc", 10, 5, std::u16string(u"  abc\0", 6)},
      {u"absent", nullptr, 10, 0, std::u16string(u"\0", 1)},
      {u"hello", u"abc", 10, 5, std::u16string(u"world\0", 6)},
      {u"hello", u"abc", 4, 3, std::u16string(u"wor\0", 4)},
  };
  for (const Case& c : cases) {
    Got g = Get(u"s", c.key, c.def, c.size, u"t.ini");
    EXPECT_EQ(g.ret, c.ret) << "size " << c.size;
    EXPECT_EQ(g.buf.substr(0, c.ret + 1), c.head) << "size " << c.size;
    // Keeps the index inside the buffer. For size 10 and ret 3 it looks at character 4; for size 4
    // and ret 3 there is nothing behind the terminator to look at.
    if (c.size > c.ret + 1) {
      EXPECT_EQ(g.buf[c.ret + 1], u'#') << "wrote past the string";
    }
  }
  // A missing file and a missing section give the default as well.
  EXPECT_EQ(Value(u"s", u"hello", u"dflt", u"nosuch.ini"), u"dflt");
  EXPECT_EQ(Value(u"nosuch", u"hello", u"dflt", u"t.ini"), u"dflt");
}

TEST_F(Profile, NoBufferGivesZero) {
  Ini("[s]\r\nk=v\r\n");
  // The marks must survive a call with size 0: such a call may not write even a terminator.
  WCHAR buf[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(GetPrivateProfileStringW(u"s", u"k", u"d", nullptr, 10, u"t.ini"), 0u);
  EXPECT_EQ(GetPrivateProfileStringW(u"s", u"k", u"d", buf, 0, u"t.ini"), 0u);
  EXPECT_EQ(buf[0], u'#');
  EXPECT_EQ(GetPrivateProfileSectionW(u"s", nullptr, 10, u"t.ini"), 0u);
  EXPECT_EQ(GetPrivateProfileSectionW(u"s", buf, 0, u"t.ini"), 0u);
  EXPECT_EQ(buf[0], u'#');
}

TEST_F(Profile, NullSectionListsSectionsAndNullKeyListsKeys) {
  Ini("; comment\r\n[One]\r\na=1\r\n  B = 2\r\nno equals sign\r\n\r\n  [Two]\r\n[Three]\r\nc=3\r\n");
  Got s = Get(nullptr, u"ignored", u"dflt", 64, u"t.ini");
  // Each name counts with its own terminator, 4 + 4 + 6 = 14; the extra null that closes the list
  // is not counted.
  EXPECT_EQ(s.ret, 14u);
  EXPECT_EQ(s.buf.substr(0, 15), std::u16string(u"One\0Two\0Three\0\0", 15));

  Got k = Get(u"one", nullptr, u"dflt", 64, u"t.ini");
  EXPECT_EQ(k.ret, 4u);
  // Comment lines and lines without '=' are not keys, and the blanks around B are trimmed. The '#'
  // after the fifth character shows that writing stops at the end of the list.
  EXPECT_EQ(k.buf.substr(0, 6), std::u16string(u"a\0B\0\0", 5) + u"#");

  // A section without keys, a missing section and a missing file: empty lists.
  for (auto [sec, file] : {std::pair{u"Two", u"t.ini"}, std::pair{u"Four", u"t.ini"},
                           std::pair{u"One", u"nosuch.ini"}}) {
    // The default is not used for lists: each of these gives 0 and two nulls, although \"dflt\"
    // would fit.
    Got e = Get(sec, nullptr, u"dflt", 8, file);
    EXPECT_EQ(e.ret, 0u);
    EXPECT_EQ(e.buf.substr(0, 2), std::u16string(u"\0\0", 2));
  }
  Got none = Get(nullptr, nullptr, u"dflt", 8, u"nosuch.ini");
  EXPECT_EQ(none.ret, 0u);
  EXPECT_EQ(none.buf[0], 0);
}

TEST_F(Profile, ListThatDoesNotFitIsCutWithTwoTerminators) {
  Ini("[One]\r\n[Two]\r\n[Three]\r\n");
  // The whole list "One\0Two\0Three\0\0" needs 15 characters.
  struct Case {
    // A cut list returns size - 2, leaving room for both terminators. With size 14, twelve
    // characters are kept, so Three becomes Thre; with size 4 just On is left. Size 1 has room for
    // a single terminator and returns 0.
    DWORD size;
    DWORD ret;
    std::u16string head;
  } cases[] = {
      {15, 14, std::u16string(u"One\0Two\0Three\0\0", 15)},
      {16, 14, std::u16string(u"One\0Two\0Three\0\0#", 16)},
      {14, 12, std::u16string(u"One\0Two\0Thre\0\0", 14)},
      {9, 7, std::u16string(u"One\0Two\0\0", 9)},
      {5, 3, std::u16string(u"One\0\0", 5)},
      {4, 2, std::u16string(u"On\0\0", 4)},
      {2, 0, std::u16string(u"\0\0", 2)},
      {1, 0, std::u16string(u"\0", 1)},
  };
  for (const Case& c : cases) {
    Got g = Get(nullptr, nullptr, nullptr, c.size, u"t.ini");
    EXPECT_EQ(g.ret, c.ret) << "size " << c.size;
    EXPECT_EQ(g.buf, c.head) << "size " << c.size;
  }
  // Key lists are cut the same way.
  Ini("[s]\r\nalpha=1\r\nbeta=2\r\n");
  Got g = Get(u"s", nullptr, nullptr, 8, u"t.ini");
  // Of \"alpha\\0beta\\0\" the first 8 - 2 = 6 characters are kept. They end in alpha's own
  // terminator, so three nulls stand in a row.
  EXPECT_EQ(g.ret, 6u);
  EXPECT_EQ(g.buf, std::u16string(u"alpha\0\0\0", 8));
}

TEST_F(Profile, SectionEntriesAreListedAsKeyValue) {
  Ini("[s]\r\n a = 1 \r\nb=\"q\"\r\njunk\r\n[t]\r\nc=3\r\n");
  WCHAR buf[32];
  DWORD n = GetPrivateProfileSectionW(u"S", buf, 32, u"t.ini");
  // \"a=1\" and \"b=\"q\"\" with their terminators make 4 + 6 = 10. Blanks around key and value
  // are removed, but the quotes stay, unlike in a query for a single value. The line without '='
  // is left out.
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(std::u16string(buf, 11), std::u16string(u"a=1\0b=\"q\"\0\0", 11));
  n = GetPrivateProfileSectionW(u"s", buf, 6, u"t.ini");
  // Size 6 keeps 6 - 2 = 4 characters, which is exactly the first entry and its terminator.
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::u16string(buf, 6), std::u16string(u"a=1\0\0\0", 6));
  n = GetPrivateProfileSectionW(u"missing", buf, 6, u"t.ini");
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(buf[0], 0);
}

TEST_F(Profile, IntParsing) {
  // The default is used when the key is absent or its value is empty once quotes are removed. Any
  // other value is read as an optional minus sign and decimal digits up to the first other
  // character: 12abc gives 12, 0x1F stops at the x and gives 0, and abc and +3 have no digits to
  // start with and give 0 rather than the default. Negative numbers wrap in the unsigned result,
  // so -5 is 4294967291.
  struct Case {
    const char* value;  // nullptr: no such key
    INT def;
    UINT want;
  } cases[] = {
      {nullptr, 42, 42u},
      {"", 42, 42u},
      {"\"\"", 42, 42u},
      {"17", 42, 17u},
      {"  17", 42, 17u},
      {"-5", 42, UINT(-5)},
      {"12abc", 42, 12u},
      {"abc", 42, 0u},
      {"-", 42, 0u},
      {"0x1F", 42, 0u},
      {"+3", 42, 0u},
      {"\"99\"", 42, 99u},
      {"4294967295", 0, 4294967295u},
      {nullptr, -1, UINT(-1)},
  };
  for (const Case& c : cases) {
    // A null value writes the section without the key, which differs from a key with an empty
    // value in the file though both give the default.
    Ini(c.value ? std::string("[s]\r\nk=") + c.value + "\r\n" : std::string("[s]\r\n"));
    EXPECT_EQ(GetPrivateProfileIntW(u"s", u"k", c.def, u"t.ini"), c.want)
        << (c.value ? c.value : "(absent)");
    // The ANSI call gets its names in upper case and must agree with the wide one.
    EXPECT_EQ(GetPrivateProfileIntA("S", "K", c.def, "t.ini"), c.want)
        << (c.value ? c.value : "(absent)");
  }
  EXPECT_EQ(GetPrivateProfileIntW(u"s", u"k", 7, u"nosuch.ini"), 7u);
}

TEST_F(Profile, BareNamesLiveInTheWindowsDirectory) {
  // The file is created with the spelling given here and then found under others: the case of the
  // path does not matter and either slash works.
  ASSERT_TRUE(WritePrivateProfileStringW(u"Sec", u"Key", u"Val", u"Tessamar.INI"));
  EXPECT_EQ(ReadHostFile(std::string(kWinDir) + "Tessamar.INI"), "[Sec]\r\nKey=Val\r\n");
  EXPECT_EQ(Value(u"sec", u"key", u"", u"C:\\WINDOWS\\TESSAMAR.ini"), u"Val");
  EXPECT_EQ(Value(u"sec", u"key", u"", u"c:/windows/tessamar.ini"), u"Val");

  // A name with a directory goes through the path mapping instead.
  std::filesystem::create_directories(HostPath("drives/c/Data"));
  // The directory is made beforehand because a write creates the file but not the folders above
  // it.
  ASSERT_TRUE(WritePrivateProfileStringW(u"a", u"b", u"c", u"C:\\Data\\x.ini"));
  EXPECT_TRUE(Exists(HostPath("drives/c/Data/x.ini")));
  EXPECT_FALSE(Exists(HostPath(std::string(kWinDir) + "x.ini")));
  // ".." never leaves the drive.
  ASSERT_TRUE(WritePrivateProfileStringW(u"a", u"b", u"c", u"C:\\..\\..\\up.ini"));
  // Both \"..\" steps stop at the root of the drive, so the file lands in drives/c itself.
  EXPECT_TRUE(Exists(HostPath("drives/c/up.ini")));

  // The Windows profile is WIN.INI there.
  ASSERT_TRUE(WriteProfileStringW(u"windows", u"device", u"Tessa,drv,LPT1:"));
  EXPECT_EQ(ReadHostFile(std::string(kWinDir) + "WIN.INI"),
            "[windows]\r\ndevice=Tessa,drv,LPT1:\r\n");
  WCHAR buf[64];
  EXPECT_EQ(GetProfileStringW(u"Windows", u"Device", u"", buf, 64), 15u);
  EXPECT_EQ(std::u16string(buf), u"Tessa,drv,LPT1:");
  // The functions without a file name and the private ones given win.ini reach the same file.
  EXPECT_EQ(GetPrivateProfileStringW(u"windows", u"device", u"", buf, 64, u"win.ini"), 15u);
  ASSERT_TRUE(WriteProfileStringW(u"windows", u"Spooler", u"12"));
  EXPECT_EQ(GetProfileIntW(u"WINDOWS", u"spooler", 0), 12u);
}

TEST_F(Profile, WriteReplacesInPlaceAppendsAndKeepsOtherLines) {
  // Covers the layout after four writes. A replaced key keeps its spelling and place, but the
  // blanks around '=' go: \"First = 1\" becomes \"First=one\". A new key goes after the last line
  // of its section that is not blank, so third lands before the two empty lines. A new section
  // goes to the end of the file. The LF line ends all come out as CR LF.
  Ini("; header comment\n[A]\nFirst = 1\n; note\nSecond=2\n\n\n[B]\nx=1\n");
  ASSERT_TRUE(WritePrivateProfileStringW(u"a", u"FIRST", u"one", u"t.ini"));
  ASSERT_TRUE(WritePrivateProfileStringW(u"A", u"third", u"3", u"t.ini"));
  ASSERT_TRUE(WritePrivateProfileStringW(u"b", u"y", u"2", u"t.ini"));
  ASSERT_TRUE(WritePrivateProfileStringW(u"New", u"k", u"v", u"t.ini"));
  EXPECT_EQ(IniBytes(),
            "; header comment\r\n[A]\r\nFirst=one\r\n; note\r\nSecond=2\r\nthird=3\r\n\r\n\r\n"
            "[B]\r\nx=1\r\ny=2\r\n[New]\r\nk=v\r\n");
  EXPECT_EQ(Value(u"a", u"first", u"", u"t.ini"), u"one");
  EXPECT_EQ(Value(u"new", u"K", u"", u"t.ini"), u"v");
}

TEST_F(Profile, LinesEndingInCrLfOrCrOrLfAllRead) {
  // CR, LF and CR LF each end one line. In \"c=3\\r\\r\\n\" the first CR ends the line and the CR
  // LF after it ends an empty one, which is why the rewritten file has a blank line there. The
  // last line has no end and gains one when written.
  Ini("[s]\ra=1\nb=2\r\nc=3\r\r\nd=4");
  EXPECT_EQ(Value(u"s", u"a", u"", u"t.ini"), u"1");
  EXPECT_EQ(Value(u"s", u"b", u"", u"t.ini"), u"2");
  EXPECT_EQ(Value(u"s", u"c", u"", u"t.ini"), u"3");
  EXPECT_EQ(Value(u"s", u"d", u"", u"t.ini"), u"4");
  ASSERT_TRUE(WritePrivateProfileStringW(u"s", u"b", u"two", u"t.ini"));
  EXPECT_EQ(IniBytes(), "[s]\r\na=1\r\nb=two\r\nc=3\r\n\r\nd=4\r\n");
}

TEST_F(Profile, DeletingKeysAndSections) {
  Ini("[A]\r\nk1=1\r\nk2=2\r\n\r\n[B]\r\nk=b\r\n[C]\r\nk=c\r\n");
  // A null value removes the key's line, found without regard to case.
  ASSERT_TRUE(WritePrivateProfileStringW(u"a", u"K1", nullptr, u"t.ini"));
  EXPECT_EQ(Value(u"a", u"k1", u"gone", u"t.ini"), u"gone");
  EXPECT_EQ(Value(u"a", u"k2", u"", u"t.ini"), u"2");
  // A null key removes the section with its header, up to the next header. The blank line above
  // [B] belongs to [A] and stays.
  ASSERT_TRUE(WritePrivateProfileStringW(u"b", nullptr, nullptr, u"t.ini"));
  EXPECT_EQ(IniBytes(), "[A]\r\nk2=2\r\n\r\n[C]\r\nk=c\r\n");
  EXPECT_EQ(Value(u"b", u"k", u"gone", u"t.ini"), u"gone");

  // Deleting what is not there succeeds and leaves the file alone.
  std::string before = IniBytes();
  EXPECT_TRUE(WritePrivateProfileStringW(u"A", u"nosuch", nullptr, u"t.ini"));
  EXPECT_TRUE(WritePrivateProfileStringW(u"nosuch", u"k", nullptr, u"t.ini"));
  EXPECT_TRUE(WritePrivateProfileStringW(u"nosuch", nullptr, nullptr, u"t.ini"));
  EXPECT_EQ(IniBytes(), before);

  // ... and creates no file.
  EXPECT_TRUE(WritePrivateProfileStringW(u"s", u"k", nullptr, u"absent.ini"));
  EXPECT_TRUE(WritePrivateProfileStringW(u"s", nullptr, nullptr, u"absent.ini"));
  EXPECT_TRUE(WritePrivateProfileStringA("s", nullptr, nullptr, "absent.ini"));
  EXPECT_FALSE(Exists(HostPath(std::string(kWinDir) + "absent.ini")));
}

TEST_F(Profile, NullSectionOnWrite) {
  // With all three names null there is nothing to change and the call succeeds, even without a
  // file name. A key or value without a section is refused, and no file is created either way.
  EXPECT_TRUE(WritePrivateProfileStringW(nullptr, nullptr, nullptr, u"t.ini"));
  EXPECT_TRUE(WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, u"k", u"v", u"t.ini"));
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, nullptr, u"v", u"t.ini"));
  EXPECT_FALSE(Exists(HostPath(std::string(kWinDir) + "t.ini")));
}

TEST_F(Profile, UnicodeFilesKeepTheirEncoding) {
  // Builds a UTF-16 little-endian file with its byte order mark: U+20AC becomes the bytes AC 20.
  auto utf16 = [](std::u16string_view s) {
    std::string b = "\xFF\xFE";
    for (WCHAR c : s) {
      b += char(c & 0xFF);
      b += char(c >> 8);
    }
    return b;
  };
  Ini(utf16(u"[\u0416]\r\nkey=\u20AC\u4E2D\r\n"));
  EXPECT_EQ(Value(u"\u0416", u"KEY", u"", u"t.ini"), u"\u20AC\u4E2D");
  ASSERT_TRUE(WritePrivateProfileStringW(u"\u0416", u"new", u"\u03A9", u"t.ini"));
  // The added line must be UTF-16 too; Windows-1252 has no place for these letters.
  EXPECT_EQ(IniBytes(), utf16(u"[\u0416]\r\nkey=\u20AC\u4E2D\r\nnew=\u03A9\r\n"));

  // The three leading bytes are the UTF-8 byte order mark. They must survive the write, and the
  // new value U+03A9 is stored as CE A9.
  Ini("\xEF\xBB\xBF[s]\r\nk=\xE4\xB8\xAD\r\n");
  EXPECT_EQ(Value(u"s", u"k", u"", u"t.ini"), u"\u4E2D");
  ASSERT_TRUE(WritePrivateProfileStringW(u"s", u"k", u"\u03A9", u"t.ini"));
  EXPECT_EQ(IniBytes(), "\xEF\xBB\xBF[s]\r\nk=\xCE\xA9\r\n");
}

TEST_F(Profile, AnsiFilesAreWindows1252) {
  // A file without a byte order mark is read as Windows-1252, where byte 80 is the euro sign,
  // U+20AC.
  Ini("[s]\r\neuro=\x80\xE9\r\n");
  EXPECT_EQ(Value(u"s", u"euro", u"", u"t.ini"), u"\u20AC\u00E9");
  // A new file is written in Windows-1252; what it cannot hold becomes '?'.
  ASSERT_TRUE(WritePrivateProfileStringW(u"s", u"k", u"\u20AC\u00E9\u4E2D", u"new.ini"));
  EXPECT_EQ(ReadHostFile(std::string(kWinDir) + "new.ini"), "[s]\r\nk=\x80\xE9?\r\n");

  // The ANSI functions speak Windows-1252 too.
  ASSERT_TRUE(WritePrivateProfileStringA("caf\xE9", "cl\xE9", "\x80 5", "t.ini"));
  char buf[16];
  EXPECT_EQ(GetPrivateProfileStringA("CAF\xC9", "CL\xC9", "", buf, sizeof buf, "t.ini"), 3u);
  EXPECT_EQ(std::string(buf), "\x80 5");
  EXPECT_EQ(GetPrivateProfileStringA("s", "euro", "", buf, sizeof buf, "t.ini"), 2u);
  EXPECT_EQ(std::string(buf), "\x80\xE9");
  EXPECT_EQ(GetPrivateProfileStringA("s", "none", "abc", buf, 3, "t.ini"), 2u);
  EXPECT_EQ(std::string(buf), "ab");
  // The section list is s and the four-letter name added above. Size 6 leaves 6 - 2 = 4 characters
  // for it, \"s\\0ca\", followed by two terminators, so the ANSI list is cut by the same rule as
  // the wide one.
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, nullptr, buf, 6, "t.ini"), 4u);
  EXPECT_EQ(std::string(buf, 6), std::string("s\0ca\0\0", 6));
}

TEST_F(Profile, MissingDirectoryOrDriveFailsAndCreatesNothing) {
  SetLastError(0);
  // The last error is cleared before each of these writes, so the code checked next must come from
  // that call and not from an earlier one.
  EXPECT_FALSE(WritePrivateProfileStringW(u"s", u"k", u"v", u"C:\\NoSuchDir\\x.ini"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(Exists(HostPath("drives/c/NoSuchDir")));
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", "C:\\NoSuchDir\\x.ini"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileStringW(u"s", u"k", u"v", u"Q:\\x.ini"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // Reading from there simply gives the default.
  EXPECT_EQ(Value(u"s", u"k", u"dflt", u"C:\\NoSuchDir\\x.ini"), u"dflt");
  EXPECT_EQ(Value(u"s", u"k", u"dflt", u"Q:\\x.ini"), u"dflt");
  // A directory is not a profile.
  EXPECT_FALSE(WritePrivateProfileStringW(u"s", u"k", u"v", u"C:\\WINDOWS\\TEMP"));
  EXPECT_EQ(Value(u"s", u"k", u"dflt", u"C:\\WINDOWS\\TEMP"), u"dflt");
}

TEST_F(Profile, ChangesMadeBehindOurBackAreSeen) {
  Ini("[s]\r\nk=old\r\n");
  EXPECT_EQ(Value(u"s", u"k", u"", u"t.ini"), u"old");
  Ini("[s]\r\nk=newer value\r\n");  // same second, different size
  EXPECT_EQ(Value(u"s", u"k", u"", u"t.ini"), u"newer value");
  Ini("[s]\r\nk=abc\r\n");  // same size again
  EXPECT_EQ(Value(u"s", u"k", u"", u"t.ini"), u"abc");
  // The write has to start from the bytes now on disk. Had it used an older reading of the file,
  // k=abc would be lost.
  ASSERT_TRUE(WritePrivateProfileStringW(u"s", u"j", u"1", u"t.ini"));
  EXPECT_EQ(IniBytes(), "[s]\r\nk=abc\r\nj=1\r\n");
}

TEST_F(Profile, ManyWritesKeepEveryKey) {
  // The keys share prefixes, such as key1 and key10, so a match on the beginning of a name would
  // overwrite or return the wrong value.
  for (int i = 0; i < 50; ++i) {
    std::u16string key = u"key" + plat::Utf8ToUtf16(std::to_string(i));
    std::u16string val = plat::Utf8ToUtf16(std::to_string(i * 7));
    ASSERT_TRUE(WritePrivateProfileStringW(u"many", key.c_str(), val.c_str(), u"t.ini"));
  }
  for (int i = 0; i < 50; ++i) {
    std::u16string key = u"KEY" + plat::Utf8ToUtf16(std::to_string(i));
    EXPECT_EQ(GetPrivateProfileIntW(u"MANY", key.c_str(), -1, u"t.ini"), UINT(i * 7));
  }
  // Nothing but the profile is left in the directory.
  std::vector<std::string> names;
  // Directories are skipped; a temporary file left over from one of the fifty writes would show up
  // here as a second name.
  for (const auto& e : std::filesystem::directory_iterator(HostPath(kWinDir)))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"t.ini"});
}

}  // namespace
