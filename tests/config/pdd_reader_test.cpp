// The printer-description reader and its keyword handlers: description files
// are written into the machine root (C:\PDD\...), parsed, and the parsed
// record and the reported errors are checked.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "pdd/pddint.h"
#include "plat/memory.h"

// One call of the error hook, kept by value. Both strings are owned copies, so a report can still
// be read after the parser has moved on to other lines and files.
struct PddReport {
  int kind;
  DWORD line;
  std::u16string file;
  std::string message;
};

// The hook is a plain function that is given no test object, so reports go into this one shared
// list. It outlives a single test and a single parse, which is why SetUp and ParseFile both clear
// it.
inline std::vector<PddReport>& PddReports() {
  static std::vector<PddReport> reports;
  return reports;
}

// Has the signature that the record's pfnErrorHook takes; the two unnamed arguments are not
// recorded. A null message or file becomes an empty string, because building a std::string or
// std::u16string from a null pointer is undefined.
inline void PddCollect(LPCSTR message, int kind, LPCWSTR file, DWORD line, LPCSTR, int) {
  PddReports().push_back({kind, line, file ? file : u"", message ? message : ""});
}

// Fixture that owns at most one record at a time. ParseFile creates it, h_ holds the handle and
// rec_ the locked view of it, and Release gives both back. Tests read rec_ directly, so each
// pointer they take out of it is good only until the next ParseFile, Parse or Release.
class PddTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    PddReports().clear();
    _end_lgets();
  }
  void TearDown() override {
    // The record goes before the base fixture takes the machine down, since the unlock and
    // PDD_Shutdown still work on a global handle that was made during the test.
    Release();
    MachineTest::TearDown();
  }
  // Can be called at any time and any number of times: each half runs only if its member is set,
  // and clears it. ParseFile, TearDown and the block-count test all rely on this.
  void Release() {
    if (rec_) {
      // The lock that ParseFile left open is closed before the shutdown, and rec_ is cleared with
      // it because the pointer counts only while the block is locked.
      GlobalUnlock(h_);
      rec_ = nullptr;
    }
    if (h_) {
      EXPECT_EQ(PDD_Shutdown(h_), 1);
      h_ = nullptr;
    }
  }
  // Writes C:\PDD\<name>.
  void Write(const std::string& name, const std::string& text) {
    // The name is a host path below the folder that stands for C:\PDD, so subfolders use a forward
    // slash here, as in SUB/INNER.PDD, while the parser is given backslashes. The text is passed
    // on as it is, so each test chooses its own line ends.
    WriteHostFile("drives/c/PDD/" + name, text);
  }
  // Parses C:\PDD\<name> into a fresh record; the record stays locked in rec_.
  int ParseFile(const std::u16string& name) {
    // The former record is dropped first, so a test may parse many times in a loop without
    // leaking. Clearing the reports here means that Kinds() and PddReports() speak of the latest
    // parse only.
    Release();
    PddReports().clear();
    h_ = PDD_Startup(nullptr);
    // An EXPECT and not an ASSERT: the fatal gtest macros return without a value, so they can't be
    // used in a function that returns int.
    EXPECT_NE(h_, nullptr);
    auto* pdd = static_cast<PDDRECORD*>(GlobalLock(h_));
    // The hook has to be in the record before PDD_ParseFile starts, or faults found while reading,
    // including a file that can't be opened, would not reach PddReports().
    pdd->pfnErrorHook = PddCollect;
    GlobalUnlock(h_);
    std::u16string path = u"C:\\PDD\\" + name;
    int rc = PDD_ParseFile(h_, path.c_str());
    // Locked again whatever the return code is, so a test can look at the record after a refused
    // file as well. This lock stays open until Release.
    rec_ = static_cast<PDDRECORD*>(GlobalLock(h_));
    return rc;
  }
  // Writes and parses a description made of the header line and body.
  int Parse(const std::string& body) {
    Write("T.PDD", "*PDD-QRV: 1.0\r\n" + body);
    return ParseFile(u"T.PDD");
  }
  // The kinds in the order in which they were reported. Comparing the whole vector checks the
  // number and order of the faults at once, so an extra report fails a test just as a missing one
  // does.
  std::vector<int> Kinds() const {
    std::vector<int> k;
    for (auto& r : PddReports()) k.push_back(r.kind);
    return k;
  }

  HGLOBAL h_ = nullptr;
  PDDRECORD* rec_ = nullptr;
};

// Takes the length from the text itself through PDD_TEXTLEN and does not look for a terminating
// zero, so a wrong stored length shows up in the comparison.
inline std::string Text(const PDDTEXT& t) { return std::string(t.szText, PDD_TEXTLEN(t)); }

template <typename E>
inline int Count(const E* e) {
  int n = 0;
  for (; e; e = e->pNext) ++n;
  return n;
}
template <typename E>
inline std::vector<std::string> Keywords(const E* e) {
  // Gives the keywords in list order, which lets a test check the order of entries as well as
  // their presence.
  std::vector<std::string> k;
  for (; e; e = e->pNext) k.push_back(Text(e->keyword));
  return k;
}
// Counts from zero and gives null when the list is shorter than that, so Nth(list, 1) is the
// second entry. Callers that dereference the result rely on the entry being there.
template <typename E>
inline const E* Nth(const E* e, int i) {
  while (e && i--) e = e->pNext;
  return e;
}

namespace {

// The smallest description the tests treat as complete: one resolution and one paper with size and
// printable area, plus a tray. It has six lines and no PagePixels line, and both facts are checked
// by tests that use it.
const char kMinimal[] =
    "*Product: \"Model 5000\"\r\n"
    "*Resolution 600dpi/600 dpi: \"600\"\r\n"
    "*PageSize A4/A4: \"26\"\r\n"
    "*PaperDimension A4: \"595 842\"\r\n"
    "*ImageableArea A4: \"12 12 583 830\"\r\n"
    "*InputSlot upper/Tray 1: 1\r\n";

}  // namespace

// ---- file format and reader ------------------------------------------------

TEST_F(PddTest, MinimalDescription) {
  // A failed ASSERT leaves the test at once. It is used for the return code and the list counts
  // because the lines after them dereference list heads, which would be null in an empty list.
  ASSERT_EQ(Parse(kMinimal), 0);
  EXPECT_TRUE(PddReports().empty());
  EXPECT_EQ(Text(rec_->model), "Model 5000");
  ASSERT_EQ(rec_->dwResCount, 1u);
  EXPECT_EQ(Text(rec_->pResList->keyword), "600dpi");
  EXPECT_EQ(Text(rec_->pResList->translation), "600 dpi");
  EXPECT_EQ(Text(rec_->pResList->code), "600");
  EXPECT_EQ(rec_->pResList->dwXdpi, 600u);
  EXPECT_EQ(rec_->pResList->dwYdpi, 600u);
  ASSERT_EQ(rec_->dwPaperCount, 1u);
  const PDDPAPERENTRY* a4 = rec_->pPaperList;
  EXPECT_EQ(Text(a4->code), "26");
  // Sizes are stored in tenths of a point, so 595 becomes 5950 and 842 becomes 8420. That makes
  // 720 units to the inch, the divisor used in the pixel tests below.
  EXPECT_EQ(a4->lWidth, 5950);
  EXPECT_EQ(a4->lLength, 8420);
  // Post-processing turns right/bottom into printable width/length.
  EXPECT_EQ(a4->portrait.lLeft, 120);
  EXPECT_EQ(a4->portrait.lTop, 120);
  // The right edge 583 is 5830 in tenths, less the left edge 120 gives 5710. The bottom edge works
  // the same way: 8300 - 120 = 8180. No landscape area is given here, so the landscape values
  // equal the portrait ones.
  EXPECT_EQ(a4->portrait.lRight, 5710);
  EXPECT_EQ(a4->portrait.lBottom, 8180);
  EXPECT_EQ(a4->landscape.lRight, 5710);
  EXPECT_EQ(a4->landscape.lBottom, 8180);
  ASSERT_EQ(rec_->dwTrayCount, 1u);
  EXPECT_EQ(Text(rec_->pTrayList->translation), "Tray 1");
  EXPECT_EQ(Text(rec_->pTrayList->code), "1");
  EXPECT_EQ(rec_->hSelf, h_);
  // One header line plus the six lines of kMinimal.
  EXPECT_EQ(rec_->dwLine, 7u);
}

TEST_F(PddTest, DefaultsBeforeTheFirstLine) {
  // A body without lines leaves just what is set up before any keyword is handled, so these values
  // are the baseline that the keyword tests change.
  ASSERT_EQ(Parse(""), 0);
  EXPECT_EQ(rec_->dwFlags, 0x0083B800u);
  EXPECT_EQ(rec_->bLangId, 9);
  EXPECT_EQ(rec_->bMetric, 0);
  EXPECT_EQ(rec_->bFontPitch, 12);
  EXPECT_EQ(rec_->dwThroughput, 6u);
  EXPECT_EQ(Text(rec_->insertKey), "Insertion");
  ASSERT_EQ(rec_->dwInsCodeCount, 14u);
  // Codes in the order of g_PDDInsTypeNames; the loop compares both by the same index, so the
  // list, the name table and this array must keep one order. The count of 14 checked above keeps
  // the index inside the array.
  const char* codes[] = {"00", "01", "02", "03", "04", "11", "12",
                         "13", "14", "21", "22", "23", "24", "E1"};
  int i = 0;
  for (const PDDLISTENTRY* e = rec_->pInsCodeList; e; e = e->pNext, ++i) {
    EXPECT_EQ(Text(e->keyword), g_PDDInsTypeNames[i]);
    EXPECT_EQ(Text(e->code), codes[i]);
  }
  EXPECT_EQ(Text(Nth(rec_->pInsCodeList, 13)->keyword), "BlankDummy");
}

TEST_F(PddTest, HeaderLine) {
  struct Case {
    std::string bytes;
    int rc;
  } cases[] = {
      {"*PDD-QRV: 1.0\r\n*Product: \"X\"\r\n", 0},
      {"*PDD-Molvanta: whatever\n*Product: \"X\"\n", 0},
      {"*PDD-QRV:", 0},
      {"*pdd-qrv: 1.0\r\n*Product: \"X\"\r\n", PDDERR_NOTPDD},
      {"*PDD-QRV 1.0\r\n", PDDERR_NOTPDD},
      {"*Product: \"X\"\r\n*PDD-QRV: 1.0\r\n", PDDERR_NOTPDD},
      {"", PDDERR_NOTPDD},
      {"\r\n*PDD-QRV: 1.0\r\n", PDDERR_NOTPDD},
  };
  // Each good header is one of two exact prefixes that end in a colon, and what follows the colon
  // does not matter. Another letter case, a missing colon, an empty file, or any line before the
  // header, even a blank one, makes the file no description at all.
  for (auto& c : cases) {
    Write("H.PDD", c.bytes);
    EXPECT_EQ(ParseFile(u"H.PDD"), c.rc) << c.bytes;
    // Only accepted cases that carry a Product line have a model to compare; the bare header is
    // accepted too but sets none.
    if (c.rc == 0 && c.bytes.find("Product") != std::string::npos) {
      EXPECT_EQ(Text(rec_->model), "X");
    }
  }
}

TEST_F(PddTest, MissingFileAndBadRecord) {
  // A file that can't be opened is both returned and reported through the hook. Most faults inside
  // a file are only reported and leave the return code at 0.
  EXPECT_EQ(ParseFile(u"NOPE.PDD"), PDDERR_OPEN);
  EXPECT_EQ(Kinds(), std::vector<int>{PDDERR_OPEN});
  EXPECT_EQ(PddReports()[0].message, "Unable to open PDD File.\n");
  // Without a record there is no hook to call, so the return value is the only sign of the
  // failure.
  EXPECT_EQ(PDD_ParseFile(nullptr, u"C:\\PDD\\X.PDD"), PDDERR_MEMORY);
  EXPECT_EQ(PDD_FreeLists(nullptr), PDDERR_MEMORY);
}

TEST_F(PddTest, LineEndsGiveTheSameLines) {
  // Line 4 is faulty in every variant (blank lines count as lines).
  const char* lines[] = {"*PDD-QRV: 1.0", "*PageSize A4: 26", "", "*PrinterLanguage: cobol",
                         "*PaperDimension A4: \"595 842\"", "", "", "*Product: \"P\""};
  for (const char* eol : {"\r\n", "\n", "\r", "\n\r"}) {
    std::string bytes;
    for (const char* l : lines) bytes += std::string(l) + eol;
    Write("E.PDD", bytes);
    ASSERT_EQ(ParseFile(u"E.PDD"), 0) << eol;
    ASSERT_EQ(rec_->dwPaperCount, 1u);
    EXPECT_EQ(Text(rec_->pPaperList->code), "26");
    EXPECT_EQ(rec_->pPaperList->lWidth, 5950);
    EXPECT_EQ(Text(rec_->model), "P");
    ASSERT_EQ(PddReports().size(), 1u);
    EXPECT_EQ(PddReports()[0].line, 4u);
    EXPECT_EQ(PddReports()[0].file, u"C:\\PDD\\E.PDD");
    EXPECT_EQ(rec_->dwLine, 8u);
  }
}

TEST_F(PddTest, LastLineWithoutLineEndAndZeroByte) {
  // The count of 27 stops just before the closing quote, so the file ends inside an open quoted
  // value with no line end after it. The value is still taken in full, without the opening quote.
  Write("Z.PDD", std::string("*PDD-QRV: 1\n*Product: \"Last\"", 27));
  ASSERT_EQ(ParseFile(u"Z.PDD"), 0);
  EXPECT_EQ(Text(rec_->model), "Last");
  // The length has to be given because the text holds a zero byte, at which a plain std::string
  // constructor would stop. The Product line behind the zero byte has no effect, so the model
  // stays A.
  Write("Z.PDD", std::string("*PDD-QRV: 1\n*Product: \"A\"\n\0*Product: \"B\"\n", 42));
  ASSERT_EQ(ParseFile(u"Z.PDD"), 0);
  EXPECT_EQ(Text(rec_->model), "A");
}

TEST_F(PddTest, IgnoredLines) {
  // None of these lines is a fault, so nothing is reported. They cover comment lines, a bare
  // asterisk, a blank after the asterisk, a keyword in the wrong letter case, a line without
  // asterisk and keywords that only begin like a known one. The valid last line shows that reading
  // goes on.
  ASSERT_EQ(Parse("*%PageSize A4: 26\r\n"
                  "*\r\n"
                  "*   \r\n"
                  "* PageSize B5: 1\r\n"
                  "*pagesize A5: 25\r\n"
                  "PageSize A3: 27\r\n"
                  "*UnknownKeyword: 3\r\n"
                  "*PageSizeX A6: 24\r\n"
                  "*PageSize Letter: 2\r\n"),
            0);
  EXPECT_EQ(Keywords(rec_->pPaperList), std::vector<std::string>{"Letter"});
  EXPECT_TRUE(PddReports().empty());
}

TEST_F(PddTest, LongValuesAreCutTo120Bytes) {
  std::string v(130, 'x');
  // A running alphabet and not one repeated letter, so that a cut at the wrong place or from the
  // wrong end would change the text.
  for (int i = 0; i < 130; ++i) v[i] = char('a' + i % 26);
  ASSERT_EQ(Parse("*Product: \"" + v + "\"\r\n*PageSize " + v + ": 1\r\n*PageSize " + v +
                  ": 2\r\n*PaperDimension " + v + ": \"10 20\"\r\n"),
            0);
  EXPECT_EQ(rec_->model.sLength, 120);
  EXPECT_EQ(Text(rec_->model), v.substr(0, 120));
  // The cut keyword still identifies its paper.
  ASSERT_EQ(rec_->dwPaperCount, 1u);
  // Both PageSize lines and the PaperDimension line give the same 130-byte name. The name is cut
  // alike when an entry is stored and when it is looked up, so they all meet in one paper: code 2
  // from the second line, and width 10 * 10 = 100 from the third.
  EXPECT_EQ(Text(rec_->pPaperList->keyword), v.substr(0, 120));
  EXPECT_EQ(Text(rec_->pPaperList->code), "2");
  EXPECT_EQ(rec_->pPaperList->lWidth, 100);
}

TEST_F(PddTest, OverlongLineDoesNotOverrun) {
  std::string big(3000, 'y');
  // The line is far longer than any stored text. The A4 line after it must be read as a line of
  // its own, so the surplus bytes must neither spill into it nor swallow it.
  ASSERT_EQ(Parse("*Product: \"" + big + "\"\r\n*PageSize A4: 26\r\n"), 0);
  EXPECT_EQ(rec_->model.sLength, 120);
  EXPECT_EQ(Keywords(rec_->pPaperList), std::vector<std::string>{"A4"});
}

TEST_F(PddTest, RepeatedOptionsKeepFirstPositionAndTranslation) {
  ASSERT_EQ(Parse("*PageSize A4/A4 paper: 26\r\n"
                  "*PageSize Letter/Letter: 2\r\n"
                  "*PageSize A4/Other name: 27\r\n"
                  "*PageSize B5: 45\r\n"),
            0);
  // A repeated keyword updates the entry it finds and adds none. The second A4 line replaces the
  // code, 26 by 27, but leaves the translation and the place in the list as they were.
  EXPECT_EQ(Keywords(rec_->pPaperList), (std::vector<std::string>{"A4", "Letter", "B5"}));
  EXPECT_EQ(Text(rec_->pPaperList->translation), "A4 paper");
  EXPECT_EQ(Text(rec_->pPaperList->code), "27");
  EXPECT_EQ(rec_->dwPaperCount, 3u);
}

TEST_F(PddTest, DecimalPointsUseIntegerArithmetic) {
  ASSERT_EQ(Parse("*PaperDimension A4: \"595.3 841.9\"\r\n"
                  "*PaperDimension B: \"100.99 0.5\"\r\n"
                  "*PaperDimension C: \"12x 30\"\r\n"),
            0);
  EXPECT_EQ(rec_->pPaperList->lWidth, 5953);
  EXPECT_EQ(rec_->pPaperList->lLength, 8419);
  // Digits past the first decimal are dropped and not rounded: 100.99 becomes 1009, not 1010, and
  // 0.5 becomes 5.
  EXPECT_EQ(Nth(rec_->pPaperList, 1)->lWidth, 1009);
  EXPECT_EQ(Nth(rec_->pPaperList, 1)->lLength, 5);
  EXPECT_EQ(rec_->dwPaperCount, 2u);  // "12x" is refused before C is created
  EXPECT_EQ(Kinds(), std::vector<int>{PDDERR_SYNTAX});
}

// A landscape area is given in the portrait frame; after the reading it is
// kept there, like a landscape area copied from the portrait one, so that
// both turn with the paper alike.
TEST_F(PddTest, LandscapeAreaStaysInThePortraitFrame) {
  ASSERT_EQ(Parse("*PaperDimension X: \"600 850\"\r\n"
                  "*ImageableArea X: \"12 12 583 830\"\r\n"
                  "*ImageableArea X.land: \"10 20 580 830\"\r\n"
                  "*PaperDimension Y: \"600 850\"\r\n"
                  "*ImageableArea Y.LANDSCAPE: \"10 20 580 830\"\r\n"
                  "*ImageableArea Y.port: \"1 2 3 4\"\r\n"),
            0);
  const PDDPAPERENTRY* x = rec_->pPaperList;
  // Left 100, top 200, printable width 5700 and length 8100.
  EXPECT_EQ(x->landscape.lLeft, 100);
  EXPECT_EQ(x->landscape.lTop, 200);
  EXPECT_EQ(x->landscape.lRight, 5700);
  EXPECT_EQ(x->landscape.lBottom, 8100);
  EXPECT_EQ(x->portrait.lLeft, 120);
  EXPECT_EQ(x->portrait.lRight, 5710);
  // Y has only the suffixes written differently: LANDSCAPE is accepted like land, and port names
  // the portrait area alone.
  const PDDPAPERENTRY* y = x->pNext;
  EXPECT_EQ(y->landscape.lLeft, 100);
  EXPECT_EQ(y->landscape.lRight, 5700);
  EXPECT_FALSE(y->bLandscapeTurned);
  EXPECT_EQ(y->portrait.lLeft, 10);
  // The portrait area 1 2 3 4 gives 30 - 10 = 20 across and 40 - 20 = 20 down. It was read after
  // the landscape area and must leave that one alone.
  EXPECT_EQ(y->portrait.lRight, 20);
  EXPECT_EQ(y->portrait.lBottom, 20);
}

TEST_F(PddTest, OrientationSuffixMustBeKnown) {
  ASSERT_EQ(Parse("*ImageableArea A4.side: \"1 2 3 4\"\r\n"), 0);
  // The suffix is checked before the paper is looked up or created, so a refused line leaves no
  // half-filled A4 behind.
  EXPECT_EQ(rec_->dwPaperCount, 0u);
  EXPECT_EQ(Kinds(), std::vector<int>{PDDERR_SYNTAX});
}

TEST_F(PddTest, PostProcessingHandlesEveryPaper) {
  ASSERT_EQ(Parse("*PaperDimension Edge: \"595 842\"\r\n"
                  "*ImageableArea Edge: \"0 0 595 842\"\r\n"
                  "*ImageableArea NoSize: \"10 10 100 100\"\r\n"
                  "*PaperDimension Land: \"595 842\"\r\n"
                  "*ImageableArea Land.land: \"0 12 583 830\"\r\n"
                  "*PaperDimension Bad: \"595 842\"\r\n"
                  "*ImageableArea Bad: \"500 12 100 830\"\r\n"
                  "*PaperDimension None: \"595 842\"\r\n"
                  "*PaperDimension Last: \"595 842\"\r\n"
                  "*ImageableArea Last: \"12 12 583 830\"\r\n"),
            0);
  // Entries are addressed by their place in the list, which is the order in which the names first
  // appear: Edge 0, NoSize 1, Land 2, Bad 3, None 4, Last 5. A refused area does not remove its
  // paper, so the places stay fixed.
  auto area = [&](int i, bool land) {
    const PDDPAPERENTRY* p = Nth(rec_->pPaperList, i);
    const PDDAREA& a = land ? p->landscape : p->portrait;
    return std::vector<LONG>{a.lLeft, a.lTop, a.lRight, a.lBottom};
  };
  EXPECT_EQ(area(0, false), (std::vector<LONG>{0, 0, 5950, 8420}));
  EXPECT_EQ(area(0, true), (std::vector<LONG>{0, 0, 5950, 8420}));
  EXPECT_EQ(area(1, false), (std::vector<LONG>{100, 100, 900, 900}));  // no size, still converted
  // Given for landscape only: the portrait area is the same area, not one
  // turned across the paper.
  EXPECT_EQ(area(2, true), (std::vector<LONG>{0, 120, 5830, 8180}));
  EXPECT_EQ(area(2, false), (std::vector<LONG>{0, 120, 5830, 8180}));
  EXPECT_EQ(area(3, false), (std::vector<LONG>{0, 0, 0, 0}));          // inverted area refused
  EXPECT_EQ(area(4, false), (std::vector<LONG>{0, 0, 0, 0}));          // none given
  // The last paper is checked to show that papers without a usable area do not end the pass over
  // the list early.
  EXPECT_EQ(area(5, false), (std::vector<LONG>{120, 120, 5710, 8180}));
  EXPECT_EQ(Kinds(), (std::vector<int>{PDDERR_SYNTAX, PDDERR_SYNTAX}));
}

TEST_F(PddTest, PagePixelsAndCompletion) {
  ASSERT_EQ(Parse("*Resolution 600dpi: \"600\"\r\n"
                  "*Resolution 300x150dpi: \"300\"\r\n"
                  "*PaperDimension A4: \"595 842\"\r\n"
                  "*ImageableArea A4: \"12 12 583 830\"\r\n"
                  "*PaperDimension A5: \"420 595\"\r\n"
                  "*ImageableArea A5: \"10 10 410 585\"\r\n"
                  "*ImageableArea A5.land: \"10 20 410 585\"\r\n"
                  "*PagePixels A4: 600dpi 4800 6800\r\n"
                  "*PagePixels A5.port: 300x150dpi 1000 2000\r\n"
                  "*PagePixels A4: 600dpi 12a4 5\r\n"
                  "*PagePixels A4: 600dpi -5 5\r\n"
                  "*PagePixels A4: 1200dpi 5 5\r\n"
                  "*PagePixels A3: 600dpi 5 5\r\n"),
            0);
  // The last four PagePixels lines are refused: a number with a letter in it, a negative number, a
  // resolution that isn't listed and a paper that isn't listed. The two good lines come first, and
  // the bad A4 lines must not disturb the values set there.
  EXPECT_EQ(Kinds(), std::vector<int>(4, PDDERR_SYNTAX));
  // Two papers times two resolutions. Only two pairs were given in the file; the other two are
  // added after the reading.
  ASSERT_EQ(rec_->dwPagePixCount, 4u);
  const PDDPAPERENTRY* a4 = rec_->pPaperList;
  const PDDPAPERENTRY* a5 = a4->pNext;
  const PDDLISTENTRY* r600 = rec_->pResList;
  const PDDLISTENTRY* r300 = r600->pNext;
  // EXPECT does not leave the lambda, so the null case needs its own branch; it yields an empty
  // vector, which then fails the comparison and does not crash the test.
  auto px = [&](const PDDPAPERENTRY* p, const PDDLISTENTRY* r) {
    const PDDPAGEPIXELS* v = FindPagePixels(rec_, p, r);
    EXPECT_NE(v, nullptr);
    return v ? std::vector<LONG>{v->lPortraitX, v->lPortraitY, v->lLandscapeX, v->lLandscapeY}
             : std::vector<LONG>{};
  };
  // Given without suffix: landscape is the portrait pair exchanged.
  EXPECT_EQ(px(a4, r600), (std::vector<LONG>{4800, 6800, 6800, 4800}));
  // Added for a missing pair: landscape measured in the portrait frame.
  EXPECT_EQ(px(a4, r300), (std::vector<LONG>{5710 * 300 / 720, 8180 * 150 / 720,
                                             8180 * 150 / 720, 5710 * 300 / 720}));
  // Portrait given, landscape repaired. A5 landscape (".land") in the
  // portrait frame: 100, 200, 4100, 5850; printable 4000 x 5650. The
  // landscape page runs across the paper's length, at the vertical dpi.
  EXPECT_EQ(px(a5, r300), (std::vector<LONG>{1000, 2000, 5650 * 150 / 720, 4000 * 300 / 720}));
  // Neither page was given for this pair, so both are worked out: portrait from the portrait area,
  // 4000 x 5750, and landscape from its own area, 4000 x 5650. That makes 3333 x 4791 and 4708 x
  // 3333.
  EXPECT_EQ(px(a5, r600), (std::vector<LONG>{4000 * 600 / 720, 5750 * 600 / 720,
                                             5650 * 600 / 720, 4000 * 600 / 720}));
  const PDDLISTENTRY* first = rec_->pPagePixList;
  // The key of a pixel entry is the paper keyword directly followed by the resolution keyword,
  // with nothing in between.
  EXPECT_EQ(Text(first->keyword), "A4600dpi");
}

// A square paper whose printable area is wide in portrait and tall in
// landscape: its shape says nothing about the frame an area is in. The
// landscape page is 6000 across (at the vertical dpi) and 5000 down, both
// where the landscape pair is repaired (600x300dpi) and where it is added
// (300dpi).
TEST_F(PddTest, LandscapePagePixelsOfASquarePaper) {
  ASSERT_EQ(Parse("*Resolution 600x300dpi: \"600\"\r\n"
                  "*Resolution 300dpi: \"300\"\r\n"
                  "*PaperDimension SQ: \"600 600\"\r\n"
                  "*ImageableArea SQ: \"0 50 600 550\"\r\n"
                  "*ImageableArea SQ.land: \"50 0 550 600\"\r\n"
                  "*PagePixels SQ.port: 600x300dpi 5000 2083\r\n"),
            0);
  // The portrait area comes out as 6000 x 5000 and the landscape area, still in the portrait
  // frame, as 5000 x 6000. The landscape page is that second area with its sides exchanged, so
  // code that picked the longer side, or skipped the exchange, would fail here.
  const PDDPAPERENTRY* sq = rec_->pPaperList;
  const PDDPAGEPIXELS* repaired = FindPagePixels(rec_, sq, rec_->pResList);
  const PDDPAGEPIXELS* added = FindPagePixels(rec_, sq, rec_->pResList->pNext);
  ASSERT_NE(repaired, nullptr);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(repaired->lLandscapeX, 6000 * 300 / 720);  // 2500
  EXPECT_EQ(repaired->lLandscapeY, 5000 * 600 / 720);  // 4166
  EXPECT_EQ(added->lLandscapeX, 6000 * 300 / 720);
  EXPECT_EQ(added->lLandscapeY, 5000 * 300 / 720);
  // The portrait page uses its own area without any exchange. It has the same pixels as the
  // landscape page here because 300dpi is equal on both axes.
  EXPECT_EQ(added->lPortraitX, 6000 * 300 / 720);
  EXPECT_EQ(added->lPortraitY, 5000 * 300 / 720);
}

TEST_F(PddTest, NoPagePixelLinesNoCompletion) {
  ASSERT_EQ(Parse(kMinimal), 0);
  // Pairs are filled in only when the file names at least one. kMinimal has a paper with an area
  // and a resolution, yet its pixel list stays empty.
  EXPECT_EQ(rec_->pPagePixList, nullptr);
}

TEST_F(PddTest, PagePixelKeywordOfLongNamesIsBounded) {
  // The paper name just fits into a text of 120 bytes, and 600 plus 118 letters is one byte too
  // long. Joined they would need about twice the room, so the key must be cut, which here leaves
  // exactly the paper name.
  std::string p(120, 'p'), r(118, 'r');
  ASSERT_EQ(Parse("*Resolution 600" + r + ": \"x\"\r\n*PaperDimension " + p +
                  ": \"595 842\"\r\n*ImageableArea " + p + ": \"1 1 500 800\"\r\n*PagePixels " +
                  p + ": 600" + r + " 1 2\r\n"),
            0);
  ASSERT_EQ(rec_->dwPagePixCount, 1u);
  EXPECT_EQ(rec_->pPagePixList->keyword.sLength, 120);
  EXPECT_EQ(Text(rec_->pPagePixList->keyword), p);
}

// ---- Include ---------------------------------------------------------------

TEST_F(PddTest, NestedIncludeKeepsLineNumbers) {
  Write("MAIN.PDD",
        "*PDD-QRV: 1.0\r\n"                   // 1
        "*PageSize A4: 26\r\n"                // 2
        "*Include: \"SUB\\INNER.PDD\"\r\n"    // 3
        "*PrinterLanguage: bad\r\n"           // 4
        "*PageSize A3: 27\r\n");              // 5
  // Each of the three files has other line ends, so the reader has to cope with a change between
  // them. DEEP.PDD is named without a folder and is found beside INNER.PDD, not beside MAIN.PDD.
  Write("SUB/INNER.PDD",
        "*PDD-QRV: inner\n"                   // 4
        "*PageSize Letter: 2\n"               // 5
        "*Include: DEEP.PDD\n"                // 6
        "*Dithering: never\n");               // 7
  Write("SUB/DEEP.PDD",
        "*PDD-Molvanta:\r"                    // 7
        "*PrinterLanguage: worse\r"           // 8
        "*PageSize Legal: 3\r");              // 9
  ASSERT_EQ(ParseFile(u"MAIN.PDD"), 0);
  // The papers stand in reading order: an included file is handled in full at the point of its
  // Include line, so its entries come before A3.
  EXPECT_EQ(Keywords(rec_->pPaperList),
            (std::vector<std::string>{"A4", "Letter", "Legal", "A3"}));
  ASSERT_EQ(PddReports().size(), 3u);
  EXPECT_EQ(PddReports()[0].line, 8u);
  EXPECT_EQ(PddReports()[0].file, u"C:\\PDD\\SUB\\DEEP.PDD");
  EXPECT_EQ(PddReports()[0].message, "Error in C:\\PDD\\SUB\\DEEP.PDD at line 8\n");
  EXPECT_EQ(PddReports()[1].line, 7u);
  EXPECT_EQ(PddReports()[1].file, u"C:\\PDD\\SUB\\INNER.PDD");
  EXPECT_EQ(PddReports()[2].line, 4u);
  EXPECT_EQ(PddReports()[2].file, u"C:\\PDD\\MAIN.PDD");
  EXPECT_EQ(rec_->dwLine, 5u);
}

TEST_F(PddTest, IncludeMidBufferHandsBackTheRest) {
  // Enough lines after the Include that they sit in the read-ahead already.
  std::string main = "*PDD-QRV: 1.0\n*Include: I.PDD\n";
  for (int i = 0; i < 200; ++i) main += "*PageSize P" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  Write("M.PDD", main);
  Write("I.PDD", "*PDD-QRV:\n*PageSize Inner: 9\n");
  ASSERT_EQ(ParseFile(u"M.PDD"), 0);
  // 200 papers of the outer file and one of the inner. The count together with the first and last
  // names would show a dropped, doubled or split line at the change of files.
  ASSERT_EQ(rec_->dwPaperCount, 201u);
  EXPECT_EQ(Text(rec_->pPaperList->keyword), "Inner");
  EXPECT_EQ(Text(Nth(rec_->pPaperList, 200)->keyword), "P199");
  EXPECT_TRUE(PddReports().empty());
}

TEST_F(PddTest, IncludeWithoutHeaderOrFileReadsNothing) {
  Write("NH.PDD", "*PageSize Hidden: 1\n");
  // A failed Include is reported and skipped, and the outer parse still returns 0. The two
  // failures have different kinds: a file without header is read but refused, a missing one can't
  // be opened.
  ASSERT_EQ(Parse("*Include: NH.PDD\r\n*Include: MISSING.PDD\r\n*PageSize A4: 26\r\n"), 0);
  EXPECT_EQ(Keywords(rec_->pPaperList), std::vector<std::string>{"A4"});
  EXPECT_EQ(Kinds(), (std::vector<int>{PDDERR_NOTPDD, PDDERR_OPEN}));
}

TEST_F(PddTest, SelfIncludeIsRefused) {
  // The name is given in lower case on purpose: the comparison with the file being read must
  // ignore case, as file names on Windows do. The line after the Include is still handled.
  Write("SELF.PDD", "*PDD-QRV: 1\r\n*PageSize A4: 26\r\n*Include: self.pdd\r\n*PageSize B: 1\r\n");
  ASSERT_EQ(ParseFile(u"SELF.PDD"), 0);
  EXPECT_EQ(Keywords(rec_->pPaperList), (std::vector<std::string>{"A4", "B"}));
  EXPECT_EQ(Kinds(), std::vector<int>{PDDERR_NOTPDD});
  EXPECT_EQ(PddReports()[0].line, 3u);
}

TEST_F(PddTest, IncludeCycleAndDepthEnd) {
  // A includes B, which includes A again. Only that second A is refused, at the place where it
  // would close the ring, so both files are read to their end and InB is stored before InA.
  Write("A.PDD", "*PDD-QRV:\n*Include: B.PDD\n*PageSize InA: 1\n");
  Write("B.PDD", "*PDD-QRV:\n*Include: A.PDD\n*PageSize InB: 1\n");
  ASSERT_EQ(ParseFile(u"A.PDD"), 0);
  EXPECT_EQ(Keywords(rec_->pPaperList), (std::vector<std::string>{"InB", "InA"}));
  EXPECT_EQ(Kinds(), std::vector<int>{PDDERR_NOTPDD});

  // A chain of 20 distinct files stops at the depth limit.
  for (int i = 0; i < 20; ++i)
    Write("C" + std::to_string(i) + ".PDD", "*PDD-QRV:\n*PageSize L" + std::to_string(i) +
                                                 ": 1\n*Include: C" + std::to_string(i + 1) +
                                                 ".PDD\n");
  ASSERT_EQ(ParseFile(u"C0.PDD"), 0);
  // The first file and one more for each allowed level, each adding one paper. The kind matters
  // too: C20.PDD is never written, so a chain followed to its end would report PDDERR_OPEN.
  EXPECT_EQ(rec_->dwPaperCount, PDD_MAX_INCLUDE_DEPTH + 1);
  EXPECT_EQ(Kinds(), std::vector<int>{PDDERR_NOTPDD});
}

// ---- halftone matrices -----------------------------------------------------

TEST_F(PddTest, CustomMatrixOverSeveralLines) {
  ASSERT_EQ(Parse("*CustomDriverDither Bayer/Bayer 2x3: 0 2 3 0x10 0XfF\r\n"
                  "  7 8\r\n"
                  "\r\n"
                  "\t9 10 11 12\r\n"
                  "*Product: \"After\"\r\n"),
            0);
  EXPECT_TRUE(PddReports().empty());
  ASSERT_EQ(rec_->dwDriverDitherCount, 1u);
  const PDDLISTENTRY* e = rec_->pDriverDitherList;
  EXPECT_EQ(Text(e->translation), "Bayer 2x3");
  // The values may go on over further lines, past blank ones and past leading blanks or tabs. The
  // 0 in front is not taken as a size: the height is 2 and the width 3, in that order.
  ASSERT_NE(e->pMatrix, nullptr);
  EXPECT_EQ(e->pMatrix->dwHeight, 2u);
  EXPECT_EQ(e->pMatrix->dwWidth, 3u);
  // Six thresholds are needed for 2 x 3, and reading stops there, so 11 and 12 are dropped without
  // a report. Hexadecimal values are taken with either letter case in the prefix and in the
  // digits.
  const BYTE want[] = {0x10, 0xFF, 7, 8, 9, 10};
  EXPECT_EQ(memcmp(e->pMatrix->pThresholds, want, 6), 0);
  EXPECT_EQ(Text(rec_->model), "After");
}

TEST_F(PddTest, MatrixFaults) {
  struct Case {
    std::string body;
    int kind;
    // Thresholds in the cases are numbered from 1, so the loop below can work out each expected
    // value. Zero means that the matrix was made but its first threshold was already faulty; ~0
    // means that the sizes were refused and no matrix exists.
    DWORD filled;  // thresholds stored before the fault (~0: no matrix)
  } cases[] = {
      {"*CustomDriverDither H: 2 3 1 2 3 4\r\n*Product: \"Next\"\r\n", PDDERR_HALFTONE, 4},
      {"*CustomDriverDither H: 2 3 1 2\r\n", PDDERR_HALFTONE, 2},
      {"*CustomDriverDither H: 2 0 1\r\n", PDDERR_MEMORY, ~0u},
      {"*CustomDriverDither H: 100000 100000 1\r\n", PDDERR_HALFTONE, ~0u},
      {"*CustomDriverDither H: 0xFFFFFFFF 0xFFFFFFFF 1\r\n", PDDERR_HALFTONE, ~0u},
      {"*CustomDriverDither H: 4096 4096 1\r\n", PDDERR_HALFTONE, ~0u},
      {"*CustomDriverDither H: 99999999999 2\r\n", PDDERR_HALFTONE, ~0u},
      {"*CustomDriverDither H: 2 2 0x123456789 1 1 1\r\n", PDDERR_HALFTONE, 0},
      {"*CustomDriverDither H: 2 2 0xZZ 1 1 1\r\n", PDDERR_HALFTONE, 0},
      {"*CustomDriverDither H: 2 2 1 256 1 1\r\n", PDDERR_HALFTONE, 1},
      {"*CustomDriverDither H: 2 2 1 2a 1 1\r\n", PDDERR_HALFTONE, 1},
  };
  // The size cases guard the product of the two sides. 0xFFFFFFFF times itself is 1 in 32 bits, so
  // a check made after a wrapping multiplication would let it pass. 4096 x 4096 fits into 32 bits
  // and is still refused, so there is a limit below that as well.
  for (auto& c : cases) {
    ASSERT_EQ(Parse(c.body), 0) << c.body;
    EXPECT_EQ(Kinds(), std::vector<int>{c.kind}) << c.body;
    // The list entry is there in every case, even when the matrix is refused, so pMatrix has to be
    // tested for null before use.
    ASSERT_EQ(rec_->dwDriverDitherCount, 1u);
    const PDDHTMATRIX* m = rec_->pDriverDitherList->pMatrix;
    if (c.filled == ~0u) {
      EXPECT_EQ(m, nullptr) << c.body;
    } else {
      ASSERT_NE(m, nullptr) << c.body;
      for (DWORD i = 0; i < c.filled; ++i) EXPECT_EQ(m->pThresholds[i], BYTE(i + 1)) << c.body;
      // Cells that were not reached must read as zero, so a matrix cut short never shows whatever
      // the memory held before.
      for (DWORD i = c.filled; i < m->dwWidth * m->dwHeight; ++i) EXPECT_EQ(m->pThresholds[i], 0);
    }
  }
  // The asterisk line that cut the matrix short is still handled.
  ASSERT_EQ(Parse(cases[0].body), 0);
  EXPECT_EQ(Text(rec_->model), "Next");
}

TEST_F(PddTest, RepeatedMatrixReplacesTheOld) {
  ASSERT_EQ(Parse("*CustomDriverDither H: 1 2 5 6\r\n*CustomDriverDither H: 2 1 7 8\r\n"), 0);
  const PDDHTMATRIX* m = rec_->pDriverDitherList->pMatrix;
  // The new matrix has its sides exchanged, so a replacement that kept the old sizes and only
  // copied the two thresholds would be noticed.
  EXPECT_EQ(m->dwWidth, 1u);
  EXPECT_EQ(m->dwHeight, 2u);
  EXPECT_EQ(m->pThresholds[1], 8);
}

// ---- keyword table ---------------------------------------------------------

TEST(PddKeyTable, SortedSeventyRowsAndFound) {
  // A row added to or taken from the table has to be matched here, and a new keyword also needs a
  // case in EveryKeywordSetsItsField.
  ASSERT_EQ(sizeof(PDDKeyTable) / sizeof(PDDKeyTable[0]), 70u);
  for (int i = 0; i < PDD_KEYWORD_COUNT; ++i) {
    EXPECT_EQ(PDDKeyTable[i].dwType, 1u);
    EXPECT_NE(PDDKeyTable[i].pfnHandler, nullptr);
    if (i) {
      // Strictly ascending byte order, so a doubled keyword fails as well as a misplaced one.
      // Capitals sort before small letters and the colon is part of the key.
      EXPECT_LT(strcmp(PDDKeyTable[i - 1].pszKeyword, PDDKeyTable[i].pszKeyword), 0) << i;
    }
    const char* k = PDDKeyTable[i].pszKeyword;
    // The address is compared, so each keyword must lead to its own row and not just to some row
    // with the same handler.
    EXPECT_EQ(PDD_FindKeyword(k, int(strlen(k))), &PDDKeyTable[i]) << k;
  }
  EXPECT_EQ(PDD_FindKeyword("pagesize", 8), nullptr);
  EXPECT_EQ(PDD_FindKeyword("PageSiz", 7), nullptr);
  EXPECT_EQ(PDD_FindKeyword("Product", 7), nullptr);  // the colon is part of it
  // Only the given number of bytes counts. The X lies behind the eighth byte, so a keyword can be
  // looked up in the middle of a line without being cut out first.
  EXPECT_EQ(PDD_FindKeyword("Product:X", 8), PDD_FindKeyword("Product:", 8));
}

namespace {

// One row of the keyword test. The check runs on the record only after the parse has returned 0
// and without a report, so a case must consist of accepted lines.
struct KeywordCase {
  const char* name;
  std::string lines;  // after the header line
  std::function<void(const PDDRECORD&)> check;
};

const PDDLISTENTRY* Entry(const PDDLISTENTRY* head, const char* kw) {
  for (; head; head = head->pNext)
    if (Text(head->keyword) == kw) return head;
  return nullptr;
}

// Makes two cases for a switch keyword: TRUE sets the bit, in any letter case, and a word other
// than true clears it again. The first line of the second case sets the bit, so the clearing is
// really seen and isn't just the default. The keyword must be a string literal, because it is
// joined to its neighbours at compile time.
#define FLAG_CASE(kw, bit)                                                                 \
  {kw " True", "*" kw " TRUE\r\n",                                                          \
   [](const PDDRECORD& r) { EXPECT_EQ(r.dwFlags & (bit), DWORD(bit)); }},                   \
  {                                                                                        \
    kw " other", "*" kw " True\r\n*" kw " yes\r\n",                                         \
        [](const PDDRECORD& r) { EXPECT_EQ(r.dwFlags & (bit), 0u); }                        \
  }

}  // namespace

class PddKeywords : public PddTest {};

TEST_F(PddKeywords, EveryKeywordSetsItsField) {
  // Lines that other keywords depend on: a PagePixels line needs its resolution and paper listed
  // before it, and an alias or default needs something to point to.
  const std::string res = "*Resolution 600dpi: \"6\"\r\n";
  const std::string a4 = "*PageSize A4/A4: 26\r\n";
  const KeywordCase cases[] = {
      {"ADSRenderer", "*ADSRenderer: objs.dll extra\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(Text(r.renderer), "objs.dll"); }},
      FLAG_CASE("ApplyButtonInApps:", PDDF_APPLY_IN_APPS),
      FLAG_CASE("ApplyButtonInPrinters:", PDDF_APPLY_IN_PRINTERS),
      FLAG_CASE("Collate:", PDDF_COLLATE),
      {"ColorDevice", "*ColorDevice: true\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(r.dwColorDevice, 3u); }},
      {"ColorDevice no", "*ColorDevice: No\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(r.dwColorDevice, 1u); }},
      {"ColorMap", "*ColorMap \"Vivid/Vivid colours\": 1\r\n",
       [](const PDDRECORD& r) {
         // The quotes here enclose the keyword and the translation together. They are removed
         // before the text is split at the slash, so neither part keeps one.
         ASSERT_EQ(r.dwColorMapCount, 1u);
         EXPECT_EQ(Text(r.pColorMapList->keyword), "Vivid");
         EXPECT_EQ(Text(r.pColorMapList->translation), "Vivid colours");
         EXPECT_EQ(Text(r.pColorMapList->code), "1");
       }},
      {"ColorSpace", "*ColorSpace sRGB/Standard: \"2\"\r\n",
       [](const PDDRECORD& r) {
         ASSERT_EQ(r.dwColorSpaceCount, 1u);
         EXPECT_EQ(Text(r.pColorSpaceList->code), "2");
       }},
      {"CustomDriverDither", "*CustomDriverDither B2: 1 2 9 8\r\n",
       [](const PDDRECORD& r) {
         ASSERT_NE(r.pDriverDitherList->pMatrix, nullptr);
         EXPECT_EQ(r.pDriverDitherList->pMatrix->pThresholds[1], 8);
       }},
      {"CustomPageAlias", a4 + "*CustomPageAlias: A4  \r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(r.pCustomAlias, r.pPaperList); }},
      {"CustomPageSize", "*CustomPageSize Custom/User size: \"162 360 612 1008\"\r\n",
       [](const PDDRECORD& r) {
         // The four numbers are the least width and length, then the greatest. Until a default
         // size is given, the custom paper itself takes the least size, 1620 x 3600.
         ASSERT_NE(r.pCustomPaper, nullptr);
         EXPECT_EQ(Text(r.pCustomPaper->translation), "User size");
         EXPECT_EQ(r.lCustMinWidth, 1620);
         EXPECT_EQ(r.lCustMinLength, 3600);
         EXPECT_EQ(r.lCustMaxWidth, 6120);
         EXPECT_EQ(r.lCustMaxLength, 10080);
         EXPECT_EQ(r.pCustomPaper->lWidth, 1620);
         EXPECT_EQ(r.pCustomPaper->lLength, 3600);
         // No margins: the area is the whole sheet (after post-processing).
         EXPECT_EQ(r.pCustomPaper->portrait.lRight, 1620);
         EXPECT_EQ(r.pCustomPaper->portrait.lBottom, 3600);
       }},
      {"CustomPageMargins",
       "*CustomPageSize Custom: \"162 360 612 1008\"\r\n*DefaultCustomPageSize: 612 792\r\n"
       "*CustomPageMargins: 12 13 14 15\r\n",
       [](const PDDRECORD& r) {
         EXPECT_EQ(r.lCustLeft, 120);
         EXPECT_EQ(r.lCustTop, 130);
         EXPECT_EQ(r.lCustRight, 140);
         EXPECT_EQ(r.lCustBottom, 150);
         const PDDAREA& a = r.pCustomPaper->portrait;
         EXPECT_EQ(a.lLeft, 120);
         EXPECT_EQ(a.lTop, 130);
         // The sheet is 612 x 792 points by the default size line, so the printable width is 6120
         // - 140 - 120 = 5860 and the length is 7920 - 150 - 130 = 7640.
         EXPECT_EQ(a.lRight, 6120 - 140 - 120);
         EXPECT_EQ(a.lBottom, 7920 - 150 - 130);
         EXPECT_EQ(r.pCustomPaper->landscape.lRight, a.lRight);
       }},
      {"DefaultColorMap", "*ColorMap A: 1\r\n*DefaultColorMap: B\r\n",
       [](const PDDRECORD& r) {
         // A default that names something not yet in the list adds it, so B becomes the second
         // colour map.
         EXPECT_EQ(r.dwColorMapCount, 2u);
         EXPECT_EQ(r.pDefaultColorMap, r.pColorMapList->pNext);
       }},
      {"DefaultColorSpace", "*ColorSpace A: 1\r\n*DefaultColorSpace: A\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(r.pDefaultColorSpace, r.pColorSpaceList); }},
      {"DefaultCustomPageSize",
       "*CustomPageSize Custom: \"162 360 612 1008\"\r\n*DefaultCustomPageSize: 612 792\r\n",
       [](const PDDRECORD& r) {
         EXPECT_EQ(r.lCustDefWidth, 6120);
         EXPECT_EQ(r.lCustDefLength, 7920);
         EXPECT_EQ(r.pCustomPaper->lWidth, 6120);
         EXPECT_EQ(r.pCustomPaper->lLength, 7920);
         EXPECT_EQ(r.pCustomPaper->portrait.lRight, 6120);
       }},
      {"DefaultDithering", "*DefaultDithering: printer\r\n",
       [](const PDDRECORD& r) { EXPECT_TRUE(r.dwFlags & PDDF_DEFAULT_PRINTER_DITHER); }},
      {"DefaultDithering driver", "*DefaultDithering: Printer\r\n*DefaultDithering: Driver\r\n",
       [](const PDDRECORD& r) { EXPECT_FALSE(r.dwFlags & PDDF_DEFAULT_PRINTER_DITHER); }},
      {"DefaultDownloadMethod", "*DefaultDownloadMethod: Outline\r\n",
       [](const PDDRECORD& r) {
         ASSERT_NE(r.pDefaultDownload, nullptr);
         EXPECT_EQ(Text(r.pDefaultDownload->keyword), "Outline");
       }},
      {"DefaultDriverDither", "*DefaultDriverDither: MS_Fine \r\n",
       [](const PDDRECORD& r) {
         ASSERT_NE(r.pDefaultDriverDither, nullptr);
         EXPECT_EQ(Text(r.pDefaultDriverDither->keyword), "MS_Fine");
       }},
      {"DefaultDriverDither listed", "*CustomDriverDither Mine: 1 1 5\r\n*DefaultDriverDither: Mine\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(r.pDefaultDriverDither, r.pDriverDitherList); }},
      {"DefaultFontMapping", "*DefaultFontMapping: ForceROM\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(Text(r.pDefaultFontMap->keyword), "ForceROM"); }},
      {"DefaultFontPitch", "*DefaultFontPitch: 10\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(r.bFontPitch, 10); }},
      {"DefaultInputSlot", "*InputSlot a: 1\r\n*DefaultInputSlot: b\r\n*DefaultInputSlot: Unknown\r\n",
       [](const PDDRECORD& r) {
         // Slot b is added by the default line, which makes two. The word Unknown neither adds a
         // third slot nor takes the default away from b.
         EXPECT_EQ(r.dwTrayCount, 2u);
         EXPECT_EQ(r.pDefaultTray, r.pTrayList->pNext);
       }},
      {"DefaultMediaType", "*DefaultMediaType: Plain\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(Text(r.pDefaultMedia->keyword), "Plain"); }},
      {"DefaultOutputBin", "*DefaultOutputBin: Upper\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(Text(r.pDefaultBin->keyword), "Upper"); }},
      {"DefaultPageSize", a4 + "*PageSize B5: 45\r\n*DefaultPageSize: B5\r\n*DefaultPageSize: unknown\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(r.pDefaultPaper, r.pPaperList->pNext); }},
      {"DefaultPrinterDither", "*DefaultPrinterDither: Fine  \r\n*DefaultDriverDither: QRV_Fine\r\n",
       [](const PDDRECORD& r) {
         EXPECT_EQ(Text(r.pDefaultPrnDither->keyword), "Fine");
         EXPECT_EQ(Text(r.pDefaultDriverDither->keyword), "QRV_Fine");
       }},
      {"DefaultResolution", "*DefaultResolution: 1200x600dpi\r\n",
       [](const PDDRECORD& r) {
         // The default line alone creates the resolution, and its name is scanned as it would be
         // in a Resolution line, so both dpi values are filled.
         EXPECT_EQ(r.pDefaultRes, r.pResList);
         EXPECT_EQ(r.pResList->dwXdpi, 1200u);
         EXPECT_EQ(r.pResList->dwYdpi, 600u);
       }},
      {"Dithering", "*Dithering: Both\r\n",
       [](const PDDRECORD& r) {
         EXPECT_EQ(r.dwFlags & (PDDF_PRINTER_DITHER | PDDF_DRIVER_DITHER), 0x180u);
       }},
      {"Dithering driver", "*Dithering: Driver\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(r.dwFlags & 0x180u, 0x100u); }},
      {"DownloadMethod", "*DownloadMethod: Bitmap\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(Text(r.pDownloadList->keyword), "Bitmap"); }},
      {"DriverDither", "*DriverDither: PS_Cluster\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(Text(r.pDriverDitherList->keyword), "PS_Cluster"); }},
      FLAG_CASE("DuplexDevice:", PDDF_DUPLEX),
      FLAG_CASE("EnableTextClipping:", PDDF_TEXT_CLIPPING),
      {"Environment", "*Environment Font/Cache: 2000\r\n*Environment Font/Cache:  \"3000\" \r\n",
       [](const PDDRECORD& r) {
         // The slash stays part of the name here and does not start a translation. The second line
         // finds the same name and replaces its value, with blanks and quotes removed.
         ASSERT_EQ(r.dwEnvCount, 1u);
         EXPECT_EQ(Text(r.pEnvList->name), "Font/Cache");
         EXPECT_EQ(Text(r.pEnvList->value), "3000");
       }},
      {"FileVersion", "*FileVersion: \"1.00\"\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(Text(r.fileVersion), "1.00"); }},
      {"FillTraps", "*FillTraps: \"Driver\"\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(r.dwFlags & 0x480000u, 0x480000u); }},
      {"FillTraps printer", "*FillTraps: Driver\r\n*FillTraps: Printer\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(r.dwFlags & 0x480000u, 0x400000u); }},
      {"FontMapping", "*FontMapping: AutoMatchHost\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(Text(r.pFontMapList->keyword), "AutoMatchHost"); }},
      {"GrayscaleMap", "*ColorMap Gray: 3\r\n*GrayscaleMap: Gray\r\n",
       [](const PDDRECORD& r) {
         ASSERT_NE(r.pColorMapList->pGrayMark, nullptr);
         EXPECT_EQ(r.pColorMapList->pGrayMark->wGray, 1);
       }},
      FLAG_CASE("HideROMFonts:", PDDF_HIDE_ROM_FONTS),
      {"ImageableArea", "*PaperDimension A4: \"595 842\"\r\n*ImageableArea A4: \"12 12 583 830\"\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(r.pPaperList->portrait.lBottom, 8180); }},
      {"InputSlot", "*InputSlot upper/Tray 1: 4\r\n*InputSlot lower:\r\n",
       [](const PDDRECORD& r) {
         // A tray may have an empty code and raises no report. An output bin without a code, by
         // contrast, is refused in RejectedLines.
         EXPECT_EQ(Text(r.pTrayList->code), "4");
         EXPECT_EQ(Text(r.pTrayList->pNext->code), "");
       }},
      {"InsertSheetCode", "*InsertSheetCode BlankFrontCover: 99\r\n",
       [](const PDDRECORD& r) {
         EXPECT_EQ(r.dwInsCodeCount, 14u);
         EXPECT_EQ(Text(Entry(r.pInsCodeList, "BlankFrontCover")->code), "99");
       }},
      {"InsertSheetKey", "*InsertSheetKey: \"Sheet Key\"\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(Text(r.insertKey), "Sheet Key"); }},
      {"LandscapeOrientation", "*LandscapeOrientation: Minus90\r\n",
       [](const PDDRECORD& r) { EXPECT_TRUE(r.dwFlags & PDDF_LANDSCAPE_MINUS90); }},
      {"LandscapeOrientation any", "*LandscapeOrientation: Minus90\r\n*LandscapeOrientation: Any\r\n",
       [](const PDDRECORD& r) { EXPECT_FALSE(r.dwFlags & PDDF_LANDSCAPE_MINUS90); }},
      {"LanguageLevel", "*PrinterLanguage: pcl5\r\n*LanguageLevel: 5c\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(r.dwEmulation, 0x8001u); }},
      {"LanguageVersion", "*LanguageVersion: \"german\"\r\n",
       [](const PDDRECORD& r) {
         EXPECT_EQ(r.bLangId, 7);
         EXPECT_EQ(r.bMetric, 1);
         EXPECT_TRUE(r.dwFlags & PDDF_METRIC);
       }},
      {"LanguageVersion English", "*LanguageVersion: \"Swedish\"\r\n*LanguageVersion: \"English\"\r\n",
       [](const PDDRECORD& r) {
         EXPECT_EQ(r.bLangId, 9);
         EXPECT_EQ(r.bMetric, 0);
         EXPECT_FALSE(r.dwFlags & PDDF_METRIC);
       }},
      FLAG_CASE("LockPaperBindmrgns:", PDDF_LOCK_PAPER_BINDMARGINS),
      FLAG_CASE("LockPaperBooklet:", PDDF_LOCK_PAPER_BOOKLET),
      FLAG_CASE("LockPaperFittosize:", PDDF_LOCK_PAPER_FITTOSIZE),
      FLAG_CASE("LockPaperNUP:", PDDF_LOCK_PAPER_NUP),
      FLAG_CASE("LockPaperZoom:", PDDF_LOCK_PAPER_ZOOM),
      {"MediaType", "*MediaType Plain/Plain paper: PCL \"0\"\r\n*MediaType Thick: \"5\"\r\n",
       [](const PDDRECORD& r) {
         EXPECT_EQ(Text(r.pMediaList->code), "0");
         EXPECT_EQ(Text(r.pMediaList->translation), "Plain paper");
         EXPECT_EQ(Text(r.pMediaList->pNext->code), "5");
       }},
      {"Orientation", "*Orientation Portrait: \"@PJL SET ORIENTATION=PORTRAIT\\nrest\"\r\n"
                      "*Orientation Landscape: \"@PJL SET ORIENTATION=LANDSCAPE\"\r\n",
       [](const PDDRECORD& r) {
         // The file holds a backslash and an n, not a real line feed. The pair becomes one line
         // feed and the rest after it is dropped, while a command without the pair gets no line
         // feed added.
         EXPECT_EQ(Text(r.portraitCmd), "@PJL SET ORIENTATION=PORTRAIT\n");
         EXPECT_EQ(Text(r.landscapeCmd), "@PJL SET ORIENTATION=LANDSCAPE");
       }},
      {"OutputBin", "*OutputBin Upper/Top bin: 1\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(Text(r.pBinList->code), "1"); }},
      {"PagePixels", res + a4 + "*PagePixels A4.land: 600dpi 7000 5000\r\n",
       [](const PDDRECORD& r) {
         // FindPagePixels takes a record that isn't const, while the checks get a const one, hence
         // the cast.
         const PDDPAGEPIXELS* px = FindPagePixels(const_cast<PDDRECORD*>(&r), r.pPaperList, r.pResList);
         ASSERT_NE(px, nullptr);
         EXPECT_EQ(px->lLandscapeX, 7000);
         EXPECT_EQ(px->lLandscapeY, 5000);
       }},
      {"PageSize", "*PageSize A4/A4: \"26\"\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(Text(r.pPaperList->code), "26"); }},
      {"PageStackOrder", "*PageStackOrder Upper: Reverse\r\n",
       [](const PDDRECORD& r) {
         // No OutputBin line comes before, so the stacking line itself creates the bin and hangs
         // the flags on it.
         ASSERT_NE(r.pBinList->pBinFlags, nullptr);
         EXPECT_EQ(r.pBinList->pBinFlags->dwFlags, PDDBIN_REVERSE);
       }},
      {"PaperDimension", "*PaperDimension A4: \"595 842\"\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(r.pPaperList->lLength, 8420); }},
      {"PaperFeed", "*PaperFeed A: LongEdge\r\n*PaperFeed B: ShortEdge\r\n*PaperFeed C: longedge\r\n",
       [](const PDDRECORD& r) {
         // Three states: 1 for LongEdge, 0 for ShortEdge and -1 for a word not known. The match is
         // by exact letter case, so longedge counts as unknown, and that is no fault.
         EXPECT_EQ(r.pPaperList->lFeed, 1);
         EXPECT_EQ(r.pPaperList->pNext->lFeed, 0);
         EXPECT_EQ(r.pPaperList->pNext->pNext->lFeed, -1);
       }},
      {"PlugIn", "*PlugIn: Orrisvc.DLL\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(Text(r.plugIn), "Orrisvc.DLL"); }},
      {"PrinterDither", "*PrinterDither Fine/Fine: 3\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(Text(r.pPrnDitherList->code), "3"); }},
      {"PrinterLanguage", "*PrinterLanguage: PCLXL\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(r.dwLanguage, 4u); }},
      {"Product", "*Product: \"Model 5000\"\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(Text(r.model), "Model 5000"); }},
      {"RasterRotation", "*RasterRotation: Driver\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(r.dwFlags & 0x500000u, 0x500000u); }},
      {"Resolution", "*Resolution 600x300dpi/Fine: \"6\"\r\n*Resolution 300: \r\n",
       [](const PDDRECORD& r) {
         EXPECT_EQ(r.pResList->dwXdpi, 600u);
         EXPECT_EQ(r.pResList->dwYdpi, 300u);
         EXPECT_EQ(Text(r.pResList->code), "6");
         EXPECT_EQ(r.pResList->pNext->dwXdpi, 300u);
         EXPECT_EQ(r.pResList->pNext->dwYdpi, 300u);
       }},
      FLAG_CASE("RestrictClientSettings:", PDDF_RESTRICT_CLIENT),
      {"ScalingDevice", "*ScalingDevice: driver\r\n",
       [](const PDDRECORD& r) { EXPECT_FALSE(r.dwFlags & PDDF_DRIVER_SCALING); }},
      {"ScalingDevice Driver", "*ScalingDevice: x\r\n*ScalingDevice: Driver\r\n",
       [](const PDDRECORD& r) { EXPECT_TRUE(r.dwFlags & PDDF_DRIVER_SCALING); }},
      FLAG_CASE("StapleDevice:", PDDF_STAPLER),
      {"StapleDirection", "*StapleDevice: False\r\n*StapleDirection Upper: FromBottom\r\n",
       [](const PDDRECORD& r) {
         // Giving a staple direction turns the stapler flag on, even after a line that said there
         // is none.
         EXPECT_EQ(r.pBinList->pBinFlags->dwFlags, PDDBIN_STAPLE_BOTTOM);
         EXPECT_TRUE(r.dwFlags & PDDF_STAPLER);
       }},
      {"StrokeTraps", "*StrokeTraps: Driver\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(r.dwFlags & 0x600000u, 0x600000u); }},
      {"Throughput", "*Throughput: \"20\"\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(r.dwThroughput, 20u); }},
      {"TranslationDevice", "*TranslationDevice: Printer\r\n",
       [](const PDDRECORD& r) { EXPECT_FALSE(r.dwFlags & PDDF_DRIVER_TRANSLATION); }},
  };
  std::set<std::string> covered;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new record, so nothing set by one case can help a later one to pass.
    ASSERT_EQ(Parse(c.lines), 0);
    EXPECT_TRUE(PddReports().empty());
    c.check(*rec_);
    // Gathers each keyword the cases use: from the asterisk to the next blank or line end. A colon
    // directly after the keyword stays in it, as in the table, where Product: has one and PageSize
    // has none.
    for (size_t pos = 0; (pos = c.lines.find('*', pos)) != std::string::npos; ++pos) {
      size_t end = c.lines.find_first_of(" \t\r\n", pos);
      covered.insert(c.lines.substr(pos + 1, end - pos - 1));
    }
  }
  // Fails for each row of the table that no case above uses, so a new keyword can't be added
  // without a test. Include: is left out because it needs a second file and has tests of its own.
  for (const PDDKEYWORD& k : PDDKeyTable)
    if (strcmp(k.pszKeyword, "Include:") != 0) {
      EXPECT_TRUE(covered.count(k.pszKeyword)) << k.pszKeyword;
    }
}

TEST_F(PddKeywords, RejectedLines) {
  struct Case {
    std::string lines;
    std::function<void(const PDDRECORD&)> check;
    // The exact number of syntax reports expected. Reading goes on after a refused line, so a case
    // with several bad lines gets one report for each of them.
    int reports;
  } cases[] = {
      {"*DefaultCustomPageSize: 612 792\r\n", [](const PDDRECORD& r) { EXPECT_EQ(r.lCustDefWidth, 0); }, 1},
      {"*CustomPageMargins: 1 2 3 4\r\n", [](const PDDRECORD& r) { EXPECT_EQ(r.lCustLeft, 0); }, 1},
      {"*CustomPageAlias: Nothing\r\n", [](const PDDRECORD& r) { EXPECT_EQ(r.pCustomAlias, nullptr); }, 1},
      {"*CustomPageSize C: \"1 2 3\"\r\n", [](const PDDRECORD& r) { EXPECT_EQ(r.pCustomPaper, nullptr); }, 1},
      {"*LanguageLevel: 5c\r\n", [](const PDDRECORD& r) { EXPECT_EQ(r.dwEmulation, 0u); }, 1},
      {"*LanguageVersion: \"Klingon\"\r\n", [](const PDDRECORD& r) { EXPECT_EQ(r.bLangId, 9); }, 1},
      {"*PrinterLanguage: cobol\r\n", [](const PDDRECORD& r) { EXPECT_EQ(r.dwLanguage, 0u); }, 1},
      {"*Dithering: Sometimes\r\n", [](const PDDRECORD& r) { EXPECT_EQ(r.dwFlags & 0x180u, 0u); }, 1},
      {"*DefaultDithering: Maybe\r\n", [](const PDDRECORD&) {}, 1},
      {"*LandscapeOrientation: Sideways\r\n", [](const PDDRECORD&) {}, 1},
      {"*FillTraps: Nobody\r\n", [](const PDDRECORD& r) { EXPECT_FALSE(r.dwFlags & PDDF_LOAD_BALANCING); }, 1},
      {"*FontMapping: Magic\r\n*DefaultFontMapping: Magic2\r\n",
       [](const PDDRECORD& r) {
         // An unknown method is reported but still entered in the list. What it can't do is become
         // the default, so that pointer stays null.
         EXPECT_EQ(Keywords(r.pFontMapList), (std::vector<std::string>{"Magic", "Magic2"}));
         EXPECT_EQ(r.pDefaultFontMap, nullptr);
       }, 2},
      {"*DownloadMethod: Carrier\r\n*DefaultDownloadMethod: Pigeon\r\n",
       [](const PDDRECORD& r) {
         EXPECT_EQ(r.dwDownloadCount, 2u);
         EXPECT_EQ(r.pDefaultDownload, nullptr);
       }, 2},
      {"*DriverDither: Mine\r\n", [](const PDDRECORD& r) { EXPECT_EQ(r.dwDriverDitherCount, 1u); }, 1},
      {"*DefaultDriverDither: MS_Fine\r\n*DefaultDriverDither: Nobody\r\n",
       [](const PDDRECORD& r) {
         // The first line is good and sets a default; the refused second one takes it away again
         // and adds no entry, so the list holds MS_Fine alone.
         EXPECT_EQ(r.pDefaultDriverDither, nullptr);
         EXPECT_EQ(r.dwDriverDitherCount, 1u);
       }, 1},
      {"*InsertSheetCode NotAType: 77\r\n",
       [](const PDDRECORD& r) {
         // An unknown sheet type becomes a fifteenth entry, but its code 77 is not stored.
         EXPECT_EQ(r.dwInsCodeCount, 15u);
         EXPECT_EQ(Text(Entry(r.pInsCodeList, "NotAType")->code), "");
       }, 1},
      {"*GrayscaleMap: Unlisted\r\n", [](const PDDRECORD& r) { EXPECT_EQ(r.dwColorMapCount, 0u); }, 1},
      {"*Resolution Standard: \"1\"\r\n*DefaultResolution: Draft\r\n*Resolution 0dpi: \"1\"\r\n",
       [](const PDDRECORD& r) {
         // The name of a resolution has to begin with a usable dpi number. Words and zero are
         // refused before an entry is made, also through the default line, so no entry has a dpi
         // of 0 that a later calculation could use.
         EXPECT_EQ(r.dwResCount, 0u);
         EXPECT_EQ(r.pDefaultRes, nullptr);
       }, 3},
      {"*OutputBin Upper:\r\n", [](const PDDRECORD& r) { EXPECT_EQ(r.dwBinCount, 0u); }, 1},
      {"*MediaType Plain: PCL\r\n", [](const PDDRECORD& r) { EXPECT_EQ(r.dwMediaCount, 0u); }, 1},
      {"*Orientation Portrait: no quotes\r\n", [](const PDDRECORD& r) { EXPECT_EQ(r.portraitCmd.sLength, 0); }, 1},
      {"*PageStackOrder Upper: Sideways\r\n*StapleDirection Upper: Middle\r\n",
       [](const PDDRECORD& r) {
         // The word is checked before the bin is created, so a bad line leaves neither a bin nor
         // the stapler flag behind.
         EXPECT_EQ(r.dwBinCount, 0u);
         EXPECT_FALSE(r.dwFlags & PDDF_STAPLER);
       }, 2},
      {"*PageSize A4 26\r\n*PageSize : 26\r\n*PageSize /Only: 26\r\n",
       [](const PDDRECORD& r) { EXPECT_EQ(r.dwPaperCount, 0u); }, 3},
      {"*PaperDimension A4: \"595\"\r\n", [](const PDDRECORD& r) { EXPECT_EQ(r.dwPaperCount, 0u); }, 1},
      {"*ImageableArea A4: \"1 2 3\"\r\n", [](const PDDRECORD& r) { EXPECT_EQ(r.dwPaperCount, 0u); }, 1},
      {"*DefaultFontPitch: 300\r\n*Throughput: fast\r\n",
       [](const PDDRECORD& r) {
         // The defaults stay when the new value is refused: 300 is too large for a pitch and fast
         // is no number.
         EXPECT_EQ(r.bFontPitch, 12);
         EXPECT_EQ(r.dwThroughput, 6u);
       }, 2},
      {"*Product:\r\n*PlugIn:\r\n*Collate:\r\n", [](const PDDRECORD&) {}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    ASSERT_EQ(Parse(c.lines), 0);
    c.check(*rec_);
    // Round brackets make a vector of that many equal kinds. With braces it would be a vector of
    // two elements, the count and the kind.
    EXPECT_EQ(Kinds(), std::vector<int>(c.reports, PDDERR_SYNTAX));
  }
}

TEST_F(PddKeywords, LanguageLevels) {
  struct Case {
    const char* language;
    const char* level;
    DWORD emulation;
  } cases[] = {
      {"pcl5", "5c", 0x8001}, {"pcl5", "5ec", 0x8002}, {"pcl5", "5e", 2},
      {"pcl6", "6c", 0x8004}, {"pclxl", "xlc", 0x8004}, {"pcl6", "6", 4},
      {"gdi", "1x1", 8},      {"gdi", "3x8", 0x8008}, {"gdi", "1x24", 0x8008}, {"gdi", "9x9", 0},
      {"ps", "ps3c", 0x8010}, {"ps", "ps3", 16},      {"ps", "ps2", 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Parse(std::string("*PrinterLanguage: ") + c.language + "\r\n*LanguageLevel: " + c.level + "\r\n"), 0);
    // Each emulation value depends on language and level together. The levels that end in c carry
    // the extra bit 0x8000, as do 3x8 and 1x24 for gdi. A level that the language does not know
    // leaves 0.
    EXPECT_EQ(rec_->dwEmulation, c.emulation) << c.language << " " << c.level;
  }
}

TEST_F(PddKeywords, LanguageVersions) {
  const std::pair<const char*, int> cases[] = {
      {"Czech", 5},      {"Danish", 6},      {"Dutch", 19},  {"English", 9},   {"Finnish", 11},
      {"French", 12},    {"German", 7},      {"Italian", 16}, {"Norwegian", 20}, {"PORTUGUESE", 22},
      {"Russian", 25},   {"Spanish", 10},    {"Swedish", 29},
  };
  for (auto& c : cases) {
    ASSERT_EQ(Parse(std::string("*LanguageVersion: \"") + c.first + "\"\r\n"), 0);
    // The numbers are the primary language identifiers of Windows, such as 7 for German and 9 for
    // English. PORTUGUESE in capitals shows that the letter case of the name does not count.
    EXPECT_EQ(rec_->bLangId, c.second) << c.first;
    // English is the one language in the list that leaves the metric mark at 0.
    EXPECT_EQ(rec_->bMetric, c.second == 9 ? 0 : 1) << c.first;
  }
}

TEST(PddText, CleanupAndCopy) {
  const std::pair<const char*, const char*> cases[] = {
      {"  \"Model 5000\"  \r\n", "Model 5000"}, {"plain\t", "plain"}, {"\"open", "open"},
      {"\"\"", ""}, {"\"x \"", "x "}, {"\"x\"  ", "x"}, {"  ", ""}, {"a \"b\"", "a \"b\""},
  };
  for (auto& c : cases) {
    char buf[64];
    // The function changes the text in place, so it needs a copy that can be written to; the
    // string literals of the table can't be.
    strcpy(buf, c.first);
    // Blanks and line ends are removed outside the quotes only: "x " keeps its inner blank. Quotes
    // are removed only if the value begins with one, so the last case keeps both of its own, and a
    // missing closing quote does no harm.
    EXPECT_STREQ(CleanupArgumentString(buf), c.second) << c.first;
  }
  PDDTEXT t;
  // Filled with a byte other than zero, so the check for the terminator can't pass on memory that
  // happened to be clear.
  memset(&t, 0x55, sizeof(t));
  txtcpy(&t, "ab\r\ncd");
  EXPECT_EQ(t.sLength, 2);
  EXPECT_EQ(t.szText[2], '\0');
  // The counted copy takes line ends like any other byte and stops at the count, while txtcpy
  // stops at the first CR or LF.
  txtncpy(&t, "ab\ncd", 3);
  EXPECT_EQ(Text(t), "ab\n");
}

TEST(PddText, ResolutionScan) {
  struct Case {
    const char* kw;
    bool ok;
    DWORD x, y;
  } cases[] = {
      {"600dpi", true, 600, 600}, {"600x300dpi", true, 600, 300}, {"1200X600DPI", true, 1200, 600},
      {"300", true, 300, 300},    {"Standard", false, 0, 0},      {"0dpi", false, 0, 0},
      {"600x", false, 0, 0},      {"99999999999dpi", false, 0, 0},
  };
  for (auto& c : cases) {
    DWORD x = 0, y = 0;
    EXPECT_EQ(PDD_ScanResolution(c.kw, &x, &y), c.ok) << c.kw;
    // The two numbers are compared only after success; a caller must not rely on what they hold
    // after a refused name.
    if (c.ok) {
      EXPECT_EQ(x, c.x) << c.kw;
      EXPECT_EQ(y, c.y) << c.kw;
    }
  }
}

TEST_F(PddTest, ShutdownFreesEveryBlock) {
  // Taken before the first record exists, so the final comparison covers the record itself as well
  // as the blocks that hang from it.
  DWORD before = PlatGlobalBlockCount();
  ASSERT_EQ(Parse(std::string(kMinimal) +
                  "*OutputBin Upper: 1\r\n*PageStackOrder Upper: Reverse\r\n"
                  "*MediaType Plain: PCL \"0\"\r\n*FontMapping: ForceROM\r\n"
                  "*DownloadMethod: Bitmap\r\n*CustomDriverDither H: 1 2 3 4\r\n"
                  "*ColorMap Gray: 1\r\n*GrayscaleMap: Gray\r\n*ColorSpace sRGB: 2\r\n"
                  "*PrinterDither Fine: 3\r\n*Environment A: b\r\n"
                  "*PagePixels A4: 600dpi 1 2\r\n*CustomPageSize C: \"1 2 3 4\"\r\n"),
            0);
  EXPECT_TRUE(PddReports().empty());
  // Makes sure that the description really caused many allocations; otherwise the equality at the
  // end would prove little. A new kind of list entry or attached block should be given a line in
  // the text above.
  EXPECT_GT(PlatGlobalBlockCount(), before + 20);
  // Released by hand so that the count can be taken within the test. TearDown calls Release again,
  // which then finds nothing to do.
  Release();
  EXPECT_EQ(PlatGlobalBlockCount(), before);
}
