/*
 * Checks the platform layer's string functions: code page conversion, the lstr family, case
 * mapping and wsprintf formatting. Most tests walk a local table of rows, run the wide and narrow
 * form of a function where both apply, and compare text, return value and often the last error.
 * ToWide and ToNarrow wrap the conversion pair for the round-trip tests, while tests about sizes
 * and errors call the functions directly. Buffers are often pre-filled with a marker, and the last
 * error is often set to 0 first, so that a result has to come from the call under test.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "plat/strings.h"

namespace {

// The Windows-1252 characters of the bytes 0x80-0x9F (the five unassigned
// bytes stand for themselves).
const char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Calls twice, first with a null buffer to learn the size, then to convert. The length is passed
// explicitly, so embedded zeros are converted and no terminator is counted. A size of 0, from a
// failure or an empty input, gives an empty string and skips the second call.
std::u16string ToWide(UINT cp, const std::string& s, DWORD flags = 0) {
  int n = MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::u16string out(n, u'\0');
  if (n) {
    // Each non-empty conversion also proves that the size query and the real conversion agree.
    EXPECT_EQ(MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), out.data(), n), n);
  }
  return out;
}

// Mirror of ToWide. The default character and the used flag go to both calls, so both run with the
// same arguments. They must stay null for CP_UTF8, which rejects either one with
// ERROR_INVALID_PARAMETER, as BadArguments checks.
std::string ToNarrow(UINT cp, const std::u16string& s, LPCSTR def = nullptr, BOOL* used = nullptr) {
  int n = WideCharToMultiByte(cp, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, def, used);
  std::string out(n, '\0');
  if (n) {
    EXPECT_EQ(WideCharToMultiByte(cp, 0, s.data(), static_cast<int>(s.size()), out.data(), n, def, used), n);
  }
  return out;
}

// CP_ACP, CP_OEMCP and CP_1252 must all behave as one table, in both directions. For byte 0x80 the
// expected unit is kHigh[0], 0x20AC, and converting that unit back must give 0x80 again.
TEST(CodePage, AnsiIsWindows1252) {
  EXPECT_EQ(GetACP(), 1252u);
  for (UINT cp : {UINT(CP_ACP), UINT(CP_OEMCP), UINT(CP_1252)}) {
    SCOPED_TRACE(cp);
    for (int b = 0x80; b < 0xA0; ++b) {
      std::string one(1, char(b));
      ASSERT_EQ(ToWide(cp, one), std::u16string(1, kHigh[b - 0x80])) << std::hex << b;
      // Starts as TRUE so that the FALSE expected below must have been written by the call.
      BOOL used = TRUE;
      ASSERT_EQ(ToNarrow(cp, std::u16string(1, kHigh[b - 0x80]), nullptr, &used), one) << std::hex << b;
      EXPECT_FALSE(used);
    }
    // Latin-1 range maps straight through.
    EXPECT_EQ(ToWide(cp, "\xA0\xC9\xFF"), u"\u00A0\u00C9\u00FF");
    EXPECT_EQ(ToNarrow(cp, u"\u00A0\u00C9\u00FF"), "\xA0\xC9\xFF");
  }
}

// A character without a 1252 byte is replaced by the caller's default, or by '?' when none is
// given, one default per character: two CJK characters with '#' give "##". A default that is
// passed but not needed leaves the flag FALSE, as in the "plain" row.
TEST(CodePage, UnmappableCharactersBecomeTheDefault) {
  struct Row {
    std::u16string in;
    const char* def;
    std::string out;
    bool used;
  } rows[] = {
      {u"A\u0100B", nullptr, "A?B", true},
      {u"A\u0100B", "*", "A*B", true},
      {u"\u4E2D\u6587", "#", "##", true},
      {u"\u20AC 5", nullptr, "\x80 5", false},
      {u"\u0080", nullptr, "?", true},  // C1 control 0x80 has no 1252 byte
      {u"plain", "*", "plain", false},
  };
  for (const Row& r : rows) {
    // 2 is neither TRUE nor FALSE, so a flag that is never written fails in every row.
    BOOL used = 2;
    EXPECT_EQ(ToNarrow(CP_1252, r.in, r.def, &used), r.out);
    EXPECT_EQ(used, r.used ? TRUE : FALSE);
  }
}

TEST(CodePage, Utf8RoundTripsIncludingSurrogatePairs) {
  struct Row {
    std::string utf8;
    std::u16string utf16;
  } rows[] = {
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  // The row with an embedded zero is built with an explicit length of 3, since a plain literal
  // would end at the zero and test only "a".
  for (const Row& r : rows) {
    EXPECT_EQ(ToWide(CP_UTF8, r.utf8), r.utf16);
    EXPECT_EQ(ToNarrow(CP_UTF8, r.utf16), r.utf8);
  }
  // Sizes count UTF-16 units, not characters: the four bytes of U+1F600 become the pair D83D DE00.
  EXPECT_EQ(ToWide(CP_UTF8, "\xF0\x9F\x98\x80").size(), 2u);
}

// Pins how many U+FFFD each bad sequence yields. A valid but cut-short prefix such as E2 82
// collapses into one, and a following 'z' is kept. In ED A0 80 the A0 may not follow ED, so no
// prefix is valid and each of the three bytes gets its own replacement.
TEST(CodePage, IllFormedUtf8) {
  struct Row {
    std::string in;
    std::u16string out;
  } rows[] = {
      {"a\x80z", u"a\uFFFDz"},                      // stray continuation
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                // overlong
      {"\xE2\x82", u"\uFFFD"},                      // cut short
      {"\xE2\x82z", u"\uFFFDz"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},      // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xFF", u"\uFFFD"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(ToWide(CP_UTF8, r.in), r.out);
    WCHAR buf[16];
    // Clears the error left by the previous row, which would otherwise satisfy the check below.
    SetLastError(0);
    // With MB_ERR_INVALID_CHARS the same input fails as a whole and returns 0 instead of being
    // patched with U+FFFD.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, r.in.data(), int(r.in.size()), buf, 16), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  }
  // A lone surrogate has no UTF-8 form.
  EXPECT_EQ(ToNarrow(CP_UTF8, u"x\xD800y"), "x\xEF\xBF\xBDy");
  EXPECT_EQ(ToNarrow(CP_UTF8, u"\xDC00"), "\xEF\xBF\xBD");
  const char16_t high[] = u"\xD83D";
  char out[8];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, high, 1, out, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePage, TerminatorSizeQueriesAndShortBuffers) {
  // -1 converts through the terminator and counts it.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  // Two bytes form one unit, plus the terminator. The next two checks go the other way: 2 + 1
  // bytes for U+00E9 and 4 + 1 for U+1F600.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9", -1, nullptr, 0), 2);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, nullptr, 0, nullptr, nullptr), 3);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\U0001F600", -1, nullptr, 0, nullptr, nullptr), 5);
  // An empty string with -1 still converts its terminator and yields 1, whereas an explicit length
  // of 0 is an error (see BadArguments).
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "", -1, nullptr, 0), 1);

  WCHAR w[8];
  // Non-zero fill, so the terminator that ends the string read back below must come from the
  // conversion.
  std::memset(w, 0xAB, sizeof w);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 4), 4);
  EXPECT_EQ(std::u16string(w), u"abc");
  SetLastError(0);
  // "abc" with its terminator needs four units. One fewer makes the call fail with 0 rather than
  // return a truncated count.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // A pair does not fit into one unit.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, w, 1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  char a[8];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", -1, a, 4, nullptr, nullptr), 4);
  EXPECT_STREQ(a, "abc");
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", -1, a, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  SetLastError(0);
  // The euro sign takes three bytes in UTF-8, so two are too few even without a terminator.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", 1, a, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Without -1 no terminator is added.
  std::memset(a, 'x', sizeof a);
  // A length of 2 converts only "ab", and the 'x' at index 2 shows that nothing follows it.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", 2, a, 8, nullptr, nullptr), 2);
  EXPECT_EQ(a[2], 'x');
}

// Each row breaks one argument and names the error it must set. Bad flags for UTF-8 report
// ERROR_INVALID_FLAGS, the other rows ERROR_INVALID_PARAMETER. The lambdas capture the locals by
// reference and run only in the loop below, so those locals must be declared before the table and
// outlive it.
TEST(CodePage, BadArguments) {
  WCHAR w[8];
  char a[8];
  const char def = '*';
  BOOL used;
  struct Row {
    const char* what;
    std::function<int()> call;
    DWORD error;
  } rows[] = {
      {"null source A", [&] { return MultiByteToWideChar(CP_ACP, 0, nullptr, 3, w, 8); }, ERROR_INVALID_PARAMETER},
      {"length -2", [&] { return MultiByteToWideChar(CP_ACP, 0, "abc", -2, w, 8); }, ERROR_INVALID_PARAMETER},
      {"length 0", [&] { return MultiByteToWideChar(CP_ACP, 0, "abc", 0, w, 8); }, ERROR_INVALID_PARAMETER},
      {"negative out", [&] { return MultiByteToWideChar(CP_ACP, 0, "abc", 3, w, -1); }, ERROR_INVALID_PARAMETER},
      {"null out", [&] { return MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 8); }, ERROR_INVALID_PARAMETER},
      {"code page 437", [&] { return MultiByteToWideChar(437, 0, "abc", 3, w, 8); }, ERROR_INVALID_PARAMETER},
      {"utf-8 flags", [&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "abc", 3, w, 8); }, ERROR_INVALID_FLAGS},
      {"null source W", [&] { return WideCharToMultiByte(CP_ACP, 0, nullptr, 3, a, 8, nullptr, nullptr); }, ERROR_INVALID_PARAMETER},
      {"length -5 W", [&] { return WideCharToMultiByte(CP_ACP, 0, u"abc", -5, a, 8, nullptr, nullptr); }, ERROR_INVALID_PARAMETER},
      {"code page 850", [&] { return WideCharToMultiByte(850, 0, u"abc", 3, a, 8, nullptr, nullptr); }, ERROR_INVALID_PARAMETER},
      {"utf-8 default", [&] { return WideCharToMultiByte(CP_UTF8, 0, u"abc", 3, a, 8, &def, nullptr); }, ERROR_INVALID_PARAMETER},
      {"utf-8 used", [&] { return WideCharToMultiByte(CP_UTF8, 0, u"abc", 3, a, 8, nullptr, &used); }, ERROR_INVALID_PARAMETER},
  };
  for (const Row& r : rows) {
    SetLastError(0);
    EXPECT_EQ(r.call(), 0) << r.what;
    EXPECT_EQ(GetLastError(), r.error) << r.what;
  }
}

TEST(Strings, LengthCopyAndConcatenate) {
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrlenA(nullptr), 0);
  EXPECT_EQ(lstrlenW(u"abc"), 3);
  EXPECT_EQ(lstrlenA("abcd"), 4);
  WCHAR buf[16];
  // The copy has to come first: buf starts uninitialised, and lstrcatW needs a terminator to find
  // where to append.
  EXPECT_EQ(lstrcpyW(buf, u"ab"), buf);
  EXPECT_EQ(lstrcatW(buf, u"cd"), buf);
  EXPECT_EQ(lstrcatW(buf, u""), buf);
  EXPECT_EQ(std::u16string(buf), u"abcd");
  // A null argument makes the function return null instead of the destination pointer.
  EXPECT_EQ(lstrcpyW(buf, nullptr), nullptr);
  EXPECT_EQ(lstrcatW(nullptr, u"x"), nullptr);
}

// The count includes the terminator, so n = 4 copies "abc" and n = 1 writes only the terminator. A
// count of 0 or less writes nothing yet still returns the destination. With n = 100 the copy ends
// at the source's own terminator, which is why an 8-element buffer is enough.
TEST(Strings, CopyNAlwaysTerminates) {
  struct Row {
    int n;
    const char* expect;  // nullptr: nothing written
  } rows[] = {{-1, nullptr}, {0, nullptr}, {1, ""}, {2, "a"}, {4, "abc"}, {5, "abcd"}, {100, "abcd"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.n);
    WCHAR w[8];
    char a[8];
    for (int i = 0; i < 8; ++i) w[i] = u'#', a[i] = '#';
    EXPECT_EQ(lstrcpynW(w, u"abcd", r.n), w);
    EXPECT_EQ(lstrcpynA(a, "abcd", r.n), a);
    if (!r.expect) {
      EXPECT_EQ(w[0], u'#');
      EXPECT_EQ(a[0], '#');
    } else {
      EXPECT_STREQ(a, r.expect);
      size_t len = std::strlen(r.expect);
      // The iterator pair widens the expected text char by char, which is exact here because it is
      // ASCII.
      EXPECT_EQ(std::u16string(w), std::u16string(r.expect, r.expect + len));
      // The longest expected text has 4 characters, so len + 1 is at most 5 and stays inside the
      // buffer.
      EXPECT_EQ(a[len + 1], '#') << "nothing written past the terminator";
      EXPECT_EQ(w[len + 1], u'#');
    }
  }
}

// The ordinal column compares raw code units, so U+00C9 sorts before U+00E9. The folded column
// compares after mapping to upper case, where U+00FF becomes U+0178 and the two match. A null
// string equals another null and sorts before an empty one.
TEST(Strings, Compare) {
  struct Row {
    const char16_t* a;
    const char16_t* b;
    int ordinal;
    int folded;
  } rows[] = {
      {u"abc", u"abc", 0, 0},
      {u"abc", u"ABC", 1, 0},
      {u"a", u"B", 1, -1},  // ordinal: 'a' > 'B'; folded: 'A' < 'B'
      {u"ab", u"abc", -1, -1},
      {u"\u00C9COLE", u"\u00E9cole", -1, 0},
      {u"stra\u00DFe", u"STRA\u00DFE", 1, 0},
      {u"\u00FF", u"\u0178", -1, 0},
      {u"\u0161\u0153\u017E", u"\u0160\u0152\u017D", 1, 0},
      {u"\u00F7", u"\u00D7", 1, 1},  // division and multiplication signs are not letters
      {u"", u"a", -1, -1},
      {nullptr, nullptr, 0, 0},
      {nullptr, u"", -1, -1},
      {u"", nullptr, 1, 1},
  };
  // Reduces a result to -1, 0 or 1, so the tests depend on its sign and not on its size.
  auto sign = [](int v) { return v < 0 ? -1 : v > 0; };
  for (const Row& r : rows) {
    EXPECT_EQ(sign(lstrcmpW(r.a, r.b)), r.ordinal);
    EXPECT_EQ(sign(lstrcmpiW(r.a, r.b)), r.folded);
    // Swapping the arguments must flip the sign, which also covers the reverse of each null row.
    EXPECT_EQ(sign(lstrcmpiW(r.b, r.a)), -r.folded);
  }
  // The literals are split because 'c' and 'C' are hex digits and would otherwise be read as part
  // of the escape.
  EXPECT_EQ(lstrcmpiA("\xC9"
                      "cole",
                      "\xE9"
                      "COLE"),
            0);
  EXPECT_EQ(lstrcmpiA("\x8A\x9C", "\x9A\x8C"), 0);  // Š œ / š Œ
  EXPECT_EQ(lstrcmpiA("\xFF", "\x9F"), 0);          // ÿ / Ÿ
  EXPECT_LT(lstrcmpiA("a", "b"), 0);
  EXPECT_GT(lstrcmpiA("b", nullptr), 0);
  // Folding goes towards upper case, and characters without case come back unchanged.
  EXPECT_EQ(PlatFoldCaseW(u'\u00E7'), u'\u00C7');
  EXPECT_EQ(PlatFoldCaseW(u'1'), u'1');
}

TEST(Strings, CharUpperAndLower) {
  // A writable array, since the conversion happens in place and returns the same pointer. U+00DF
  // stays as it is in both directions.
  WCHAR s[] = u"Gr\u00FC\u00DFe \u00FF\u0161!";
  EXPECT_EQ(CharUpperW(s), s);
  EXPECT_EQ(std::u16string(s), u"GR\u00DC\u00DFE \u0178\u0160!");
  EXPECT_EQ(CharLowerW(s), s);
  EXPECT_EQ(std::u16string(s), u"gr\u00FC\u00DFe \u00FF\u0161!");
  // A pointer value below 0x10000 is a single character.
  auto one = [](LPWSTR (*f)(LPWSTR), WCHAR c) {
    // Passes the character itself as the pointer value and reads the result back from the returned
    // pointer, so no memory stands behind it.
    return static_cast<WCHAR>(reinterpret_cast<uintptr_t>(f(reinterpret_cast<LPWSTR>(uintptr_t(c)))));
  };
  EXPECT_EQ(one(CharUpperW, u'a'), u'A');
  EXPECT_EQ(one(CharUpperW, u'\u00E9'), u'\u00C9');
  EXPECT_EQ(one(CharLowerW, u'Q'), u'q');
  EXPECT_EQ(one(CharLowerW, u'\u0178'), u'\u00FF');
  EXPECT_EQ(one(CharUpperW, u'7'), u'7');
  EXPECT_EQ(CharUpperW(nullptr), nullptr);
}

// Turns a variadic call into the va_list that wvsprintfW takes. The result is kept in n so that
// va_end runs before the return.
int CallV(LPWSTR out, LPCWSTR fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = wvsprintfW(out, fmt, args);
  va_end(args);
  return n;
}

// In the wide functions %s and %ls take wide text, %hs and %S narrow text decoded as 1252, so byte
// 0x80 prints as the euro sign. %hd and %hu keep only the low 16 bits: 0x18000 becomes 0x8000,
// which is -32768. Width counts the sign and the 0x prefix, so %#010x of 255 has eight digits
// after the prefix, and %#x of 0 gets no prefix.
TEST(Printf, WideFormats) {
  using Call = std::function<int(LPWSTR)>;
  // Typed null variables give the variadic call a pointer of the kind each specifier reads. Both
  // print as "(null)".
  const char* nullA = nullptr;
  const WCHAR* nullW = nullptr;
  struct Row {
    std::u16string expect;
    Call call;
  } rows[] = {
      {u"7.0.0165", [](LPWSTR o) { return wsprintfW(o, u"%d.%d.%04d", 7, 0, 165); }},
      {u"Gr\u00FC\u00DFe \U0001F600", [](LPWSTR o) { return wsprintfW(o, u"%s", u"Gr\u00FC\u00DFe \U0001F600"); }},
      {u"42   |", [](LPWSTR o) { return wsprintfW(o, u"%-5d|", 42); }},
      {u"0000BEEF", [](LPWSTR o) { return wsprintfW(o, u"%08X", 0xBEEF); }},
      {u"caf\u00E9 \u20AC", [](LPWSTR o) { return wsprintfW(o, u"%hs", "caf\xE9 \x80"); }},
      {u"caf\u00E9", [](LPWSTR o) { return wsprintfW(o, u"%S", "caf\xE9"); }},
      {u"wide", [](LPWSTR o) { return wsprintfW(o, u"%ls", u"wide"); }},
      {u"   ab|ab   |", [](LPWSTR o) { return wsprintfW(o, u"%5s|%-5s|", u"ab", u"ab"); }},
      {u"ab", [](LPWSTR o) { return wsprintfW(o, u"%.2s", u"abcdef"); }},
      {u"(null)(null)", [&](LPWSTR o) { return wsprintfW(o, u"%s%hs", nullW, nullA); }},
      {u"0xff 0XFF 0", [](LPWSTR o) { return wsprintfW(o, u"%#x %#X %#x", 255, 255, 0); }},
      {u"0x000000ff", [](LPWSTR o) { return wsprintfW(o, u"%#010x", 255); }},
      {u"-42 -2147483648", [](LPWSTR o) { return wsprintfW(o, u"%d %i", -42, INT_MIN); }},
      {u"4294967295", [](LPWSTR o) { return wsprintfW(o, u"%u", 0xFFFFFFFFu); }},
      {u"-32768 65535", [](LPWSTR o) { return wsprintfW(o, u"%hd %hu", 0x18000, 0x1FFFF); }},
      {u"00042|007   |", [](LPWSTR o) { return wsprintfW(o, u"%.5d|%-6.3d|", 42, 7); }},
      {u"-0042", [](LPWSTR o) { return wsprintfW(o, u"%05d", -42); }},
      {u"deadbeef 123456789", [](LPWSTR o) { return wsprintfW(o, u"%x %ld", 0xDEADBEEFu, 123456789L); }},
      {u"ok\u00E9\u0100", [](LPWSTR o) { return wsprintfW(o, u"%c%c%hc%lc", u'o', u'k', '\xE9', u'\u0100'); }},
      {u"100% done", [](LPWSTR o) { return wsprintfW(o, u"100%% done"); }},
      {u"00001234", [](LPWSTR o) { return wsprintfW(o, u"%p", reinterpret_cast<void*>(0x1234)); }},
      {u"", [](LPWSTR o) { return wsprintfW(o, u""); }},
      {u"1-x", [](LPWSTR o) { return CallV(o, u"%d-%s", 1, u"x"); }},
  };
  for (const Row& r : rows) {
    WCHAR out[64];
    int n = r.call(out);
    EXPECT_EQ(std::u16string(out), r.expect);
    // The return value counts UTF-16 units without the terminator, so U+1F600 adds two.
    EXPECT_EQ(n, static_cast<int>(r.expect.size()));
  }
}

// Here the meanings swap: %s is narrow, while %S, %ls and %C take wide input and convert it to
// 1252. In the third row U+20AC becomes byte 0x80 and U+0100, which has no byte, becomes '?'.
TEST(Printf, AnsiFormats) {
  using Call = std::function<int(LPSTR)>;
  struct Row {
    std::string expect;
    Call call;
  } rows[] = {
      {"7.0.0165", [](LPSTR o) { return wsprintfA(o, "%d.%d.%04d", 7, 0, 165); }},
      {"caf\xE9", [](LPSTR o) { return wsprintfA(o, "%s", "caf\xE9"); }},
      {"caf\xE9\x80?", [](LPSTR o) { return wsprintfA(o, "%S", u"caf\u00E9\u20AC\u0100"); }},
      {"wide?", [](LPSTR o) { return wsprintfA(o, "%ls", u"wide\u4E2D"); }},
      {"narrow", [](LPSTR o) { return wsprintfA(o, "%hs", "narrow"); }},
      {"[  -7]", [](LPSTR o) { return wsprintfA(o, "[%4d]", -7); }},
      {"x\xE9", [](LPSTR o) { return wsprintfA(o, "%c%C", 'x', u'\u00E9'); }},
      {"(null)", [](LPSTR o) { return wsprintfA(o, "%s", static_cast<const char*>(nullptr)); }},
  };
  for (const Row& r : rows) {
    char out[64];
    int n = r.call(out);
    EXPECT_EQ(std::string(out), r.expect);
    EXPECT_EQ(n, static_cast<int>(r.expect.size()));
  }
}

// Output stops at 1023 characters plus a terminator, whether the length comes from an argument,
// the format text, padding or the sum of fields. In "many fields" the first field takes 1000
// places, leaving 23 for the second.
TEST(Printf, OutputIsCutAt1024) {
  // Also used as a format string, which works because it holds no percent sign.
  std::u16string longW(2000, u'w');
  std::string longA(2000, 'a');
  struct Row {
    const char* what;
    std::function<int(LPWSTR)> w;
    std::function<int(LPSTR)> a;
  } rows[] = {
      {"long argument", [&](LPWSTR o) { return wsprintfW(o, u"%s", longW.c_str()); },
       [&](LPSTR o) { return wsprintfA(o, "%s", longA.c_str()); }},
      {"long format", [&](LPWSTR o) { return wsprintfW(o, longW.c_str()); },
       [&](LPSTR o) { return wsprintfA(o, longA.c_str()); }},
      {"wide field", [&](LPWSTR o) { return wsprintfW(o, u"%5000d", 1); },
       [&](LPSTR o) { return wsprintfA(o, "%-5000d", 1); }},
      {"many fields", [&](LPWSTR o) { return wsprintfW(o, u"%1000d%1000d", 1, 2); },
       [&](LPSTR o) { return wsprintfA(o, "%1000s%1000s", "x", "y"); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Larger than the 1024 limit, so the marker at index 1024 shows that the write ended with the
    // terminator at 1023.
    std::u16string w(1100, u'#');
    std::string a(1100, '#');
    EXPECT_EQ(r.w(w.data()), 1023);
    EXPECT_EQ(r.a(a.data()), 1023);
    EXPECT_EQ(w[1023], u'\0');
    EXPECT_EQ(a[1023], '\0');
    EXPECT_EQ(w[1024], u'#');
    EXPECT_EQ(a[1024], '#');
  }
  // The precision bounds how far a string is read.
  const char16_t unterminated[3] = {u'a', u'b', u'c'};
  WCHAR out[8];
  EXPECT_EQ(wsprintfW(out, u"%.3s", unterminated), 3);
  EXPECT_EQ(std::u16string(out), u"abc");
}

}  // namespace
