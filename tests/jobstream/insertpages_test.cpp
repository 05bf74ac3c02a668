// The job's insertion list: print methods and codes, the fixed sort, the
// forward cursor, and the list built from the front cover and from the
// sample plug-in's enumeration (printer data value "InsertPages").
#include "jobstream/insertpages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "config/devinfo.h"
#include "config/drvlib.h"
#include "config/drvmem.h"
#include "jobstream/umpd.h"
#include "machine_fixture.h"
#include "plat/machine.h"
#include "plat/spooler.h"

namespace {


INSERTPAGE Entry(LONG page, LONG method, LONG source = 0) {
  INSERTPAGE e{};
  e.lPage = page;
  e.lMethod = method;
  e.lSource = source;
  return e;
}

TEST(InsertMethods, CoverPrintMethodTable) {
  struct Case {
    BOOL booklet;
    LONG kind;
    LONG method;
    BOOL back;
    INSTYPE code;
  } cases[] = {
      {FALSE, 0, 0, FALSE, INSTYPE_BlankFrontCover},   {TRUE, 0, 2, TRUE, INSTYPE_BlankFrontMagSort},
      {FALSE, 1, 1, FALSE, INSTYPE_SimplexFrontCover}, {TRUE, 1, 5, TRUE, INSTYPE_SimplexFrontMagSort},
      {FALSE, 2, 3, FALSE, INSTYPE_DuplexFrontCover},  {TRUE, 2, 3, FALSE, INSTYPE_DuplexFrontMagSort},
      {FALSE, 3, 0, FALSE, INSTYPE_None},              {TRUE, 3, 2, TRUE, INSTYPE_None},
  };
  for (const Case& c : cases) {
    LONG method = -1;
    BOOL back = 7;
    INSTYPE code = 99;
    CoverPrintMethod(c.booklet, c.kind, &method, &back, &code);
    EXPECT_EQ(method, c.method) << c.booklet << " " << c.kind;
    EXPECT_EQ(back, c.back) << c.booklet << " " << c.kind;
    EXPECT_EQ(code, c.code) << c.booklet << " " << c.kind;
  }
}

TEST(InsertMethods, InsertPrintMethodTable) {
  struct Case {
    BOOL booklet;
    LONG kind;
    LONG method;
    INSTYPE code;
  } cases[] = {
      {FALSE, 0, 0, INSTYPE_Blank},          {TRUE, 0, 4, INSTYPE_Blank},
      {FALSE, 1, 1, INSTYPE_SimplexPrinted}, {TRUE, 1, 3, INSTYPE_DuplexPrinted},
      {FALSE, 2, 3, INSTYPE_DuplexPrinted},  {TRUE, 2, 3, INSTYPE_DuplexPrinted},
      {FALSE, 9, 0, INSTYPE_None},           {TRUE, -1, 4, INSTYPE_None},
  };
  for (const Case& c : cases) {
    LONG method = -1;
    INSTYPE code = 99;
    InsertPrintMethod(c.booklet, c.kind, &method, &code);
    EXPECT_EQ(method, c.method) << c.booklet << " " << c.kind;
    EXPECT_EQ(code, c.code) << c.booklet << " " << c.kind;
  }
}

TEST(InsertSort, CompareOrdersByPageThenMethod) {
  struct Case {
    INSERTPAGE x, y;
    int result;
  } cases[] = {
      {Entry(1, 0), Entry(2, 0), -1}, {Entry(3, 5), Entry(2, 0), 1},
      {Entry(2, 2), Entry(2, 0), -1},  // a method above 1 always goes first
      {Entry(2, 3), Entry(2, 5), -1}, {Entry(2, 0), Entry(2, 1), -1},
      {Entry(2, 1), Entry(2, 1), 0},  {Entry(2, 1), Entry(2, 0), 1},
      {Entry(2, 0), Entry(2, 4), -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(compare(&c.x, &c.y), c.result) << c.x.lPage << "/" << c.x.lMethod << " " << c.y.lPage << "/"
                                              << c.y.lMethod;
}

TEST(InsertSort, FixedStepsDecideEqualPages) {
  // [A(2,0), B(1,0), C(1,3)]: the middle B is swapped to the front, C is
  // less than B (method 3), so C, B, A.
  INSERTPAGE e[3] = {Entry(2, 0, 'A'), Entry(1, 0, 'B'), Entry(1, 3, 'C')};
  qsort_settings(e, 3);
  EXPECT_EQ(e[0].lSource, 'C');
  EXPECT_EQ(e[1].lSource, 'B');
  EXPECT_EQ(e[2].lSource, 'A');
  // Two entries of one page: the later one goes first only when compare
  // says it is less than the first.
  INSERTPAGE f[2] = {Entry(1, 1, 'P'), Entry(1, 4, 'Q')};
  qsort_settings(f, 2);
  EXPECT_EQ(f[0].lSource, 'Q');
  INSERTPAGE g[2] = {Entry(1, 0, 'X'), Entry(1, 0, 'Y')};
  qsort_settings(g, 2);
  EXPECT_EQ(g[0].lSource, 'X');
  // Nothing to do for one entry or a null array.
  qsort_settings(g, 1);
  qsort_settings(nullptr, 5);
}

TEST(InsertSort, LargeInputIsSortedByPageAndKeepsEveryEntry) {
  for (LONG count : {3, 17, 300, 2000}) {
    std::mt19937 random(static_cast<unsigned>(count));
    std::vector<INSERTPAGE> e;
    for (LONG i = 0; i < count; ++i)
      e.push_back(Entry(static_cast<LONG>(random() % 50) + 1, static_cast<LONG>(random() % 6), i));
    // Already sorted input is the deepest case for the range stack.
    if (count == 2000)
      std::sort(e.begin(), e.end(), [](const INSERTPAGE& a, const INSERTPAGE& b) { return a.lPage < b.lPage; });
    qsort_settings(e.data(), count);
    std::vector<LONG> sources;
    for (LONG i = 0; i < count; ++i) {
      if (i > 0) {
        EXPECT_LE(e[i - 1].lPage, e[i].lPage) << count << " at " << i;
      }
      sources.push_back(e[i].lSource);
    }
    std::sort(sources.begin(), sources.end());
    for (LONG i = 0; i < count; ++i) ASSERT_EQ(sources[i], i);
  }
}

TEST(InsertSort, SwapExchangesWholeEntries) {
  INSERTPAGE a = Entry(1, 2, 3), b = Entry(4, 5, 6);
  a.bType = 7;
  b.bType = 8;
  SwapIPPs(&a, &b);
  EXPECT_EQ(a.lPage, 4);
  EXPECT_EQ(a.bType, 8);
  EXPECT_EQ(b.lSource, 3);
  EXPECT_EQ(b.bType, 7);
}

// A job record of the monochrome sample model whose printer can carry the
// plug-in's insert-page setting.
class InsertList : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    plat::SetWindowsVersion(5, 1, 2600, 2);
    DRVLIB_ResetLevelTable();
    ASSERT_TRUE(InstallModelPrinter(u"P", "TM600"));
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(u"P", &printer_, &all));
    dm_ = ENVDEVMODE{};
    dm_.dm.dmDeviceName[0] = u'P';
    dm_.dm.dmSpecVersion = ENV_SPEC_VERSION;
    dm_.dm.dmDriverVersion = ENV_DRIVER_VERSION;
    dm_.dm.dmSize = ENV_PUBLIC_SIZE;
    dm_.dm.dmDriverExtra = ENV_PRIVATE_SIZE;
    dm_.priv.wMarker = ENV_MARKER;
    dm_.priv.hPrinter = printer_;
    ENV_SetModelName(&dm_, "Tessamar M600");
    dm_.priv.wEmulation = EMU_PCL5E;
    record_ = CreateUMPDDev();
    ASSERT_NE(record_, nullptr);
    record_->pDevmode = &dm_;
  }
  void TearDown() override {
    if (record_) {
      ClearInsertPages(&record_->insertList);
      DrvFree(record_);
    }
    DiscardDeviceInfo(nullptr);
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
  }
  void SetInserts(const std::u16string& text) {
    ASSERT_EQ(SetPrinterDataW(printer_, u"InsertPages", REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
              0u);
    dm_.priv.dwFeatures |= ENVF_SHEET_INSERTION;
  }
  // The list's entries as "page/method/source/code".
  std::vector<std::string> Entries() const {
    std::vector<std::string> v;
    const INSERTPAGELIST& l = record_->insertList;
    for (LONG i = 0; i < l.lCount; ++i) {
      const INSERTPAGE& e = l.pPages[i];
      v.push_back(std::to_string(e.lPage) + "/" + std::to_string(e.lMethod) + "/" + std::to_string(e.lSource) +
                  "/" + std::to_string(e.bType));
    }
    return v;
  }

  HANDLE printer_ = nullptr;
  ENVDEVMODE dm_{};
  _UMPDDATA* record_ = nullptr;
};

TEST_F(InsertList, NothingToInsert) {
  EXPECT_EQ(ReadInsertPages(record_), nullptr);
  EXPECT_EQ(GetInsertPage(record_, 1), nullptr);
  EXPECT_EQ(record_->insertList.pPages, nullptr);
  EXPECT_EQ(ReadInsertPages(nullptr), nullptr);
  EXPECT_EQ(GetInsertPage(nullptr, 1), nullptr);
  record_->pDevmode = nullptr;
  EXPECT_EQ(ReadInsertPages(record_), nullptr);
}

TEST_F(InsertList, FrontCoverOnly) {
  dm_.priv.wFrontCover = COVER_ON | (1 << COVER_KIND_SHIFT) | 2;  // printed simplex, source 2
  ASSERT_NE(ReadInsertPages(record_), nullptr);
  EXPECT_EQ(record_->insertList.lCursor, 0);
  EXPECT_EQ(Entries(), std::vector<std::string>({"1/1/2/5"}));
  EXPECT_EQ(record_->bInsertFlags & INSFLAG_BACKCOVER_PENDING, 0);
}

TEST_F(InsertList, BookletBlankCoverSetsBackCoverPending) {
  record_->bInsertFlags = INSFLAG_BOOKLET_DUPLEX;
  dm_.priv.wFrontCover = COVER_ON | 3;
  ASSERT_NE(ReadInsertPages(record_), nullptr);
  EXPECT_EQ(Entries(), std::vector<std::string>({"1/2/3/4"}));
  EXPECT_EQ(record_->bInsertFlags, INSFLAG_BOOKLET_DUPLEX | INSFLAG_BACKCOVER_PENDING);
}

TEST_F(InsertList, PluginEntriesAreSortedWithTheCover) {
  // Page 5 blank from source 1, page 1 printed duplex from source 3, page 3
  // printed simplex from source 0; a broken entry is skipped by the plug-in.
  SetInserts(u"5:0:1;1:2:3;x;3:1:0");
  dm_.priv.wFrontCover = COVER_ON | 1;  // blank, source 1
  ASSERT_NE(GetInsertPage(record_, 1), nullptr);
  // Entries [cover 1/0, 5/0, 1/3, 3/1]: the middle 5/0 goes to the front,
  // everything but 5 goes before it; 1/3 is less than 1/0 (method 3).
  EXPECT_EQ(Entries(), std::vector<std::string>({"1/3/3/11", "1/0/1/1", "3/1/0/7", "5/0/1/3"}));
}

TEST_F(InsertList, CursorOnlyMovesForward) {
  SetInserts(u"1:0:0;3:0:1;7:1:2");
  INSERTPAGE* first = GetInsertPage(record_, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->lPage, 1);
  // Asked again, the same entry.
  EXPECT_EQ(GetInsertPage(record_, 1), first);
  EXPECT_EQ(GetInsertPage(record_, 2), nullptr);
  EXPECT_EQ(record_->insertList.lCursor, 1);
  INSERTPAGE* third = GetInsertPage(record_, 3);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->lSource, 1);
  // Page 5: the next entry is for page 7; the cursor stays on it.
  EXPECT_EQ(GetInsertPage(record_, 5), nullptr);
  EXPECT_EQ(record_->insertList.lCursor, 2);
  // Below the cursor's entry nothing is found.
  EXPECT_EQ(GetInsertPage(record_, 3), nullptr);
  // Page 8 passes the last entry: exhausted.
  EXPECT_EQ(GetInsertPage(record_, 8), nullptr);
  EXPECT_EQ(record_->insertList.lCursor, -1);
  EXPECT_EQ(GetInsertPage(record_, 9), nullptr);
}

TEST_F(InsertList, BookletChangesInsertMethods) {
  record_->bInsertFlags = INSFLAG_BOOKLET_DUPLEX;
  SetInserts(u"2:0:1;4:1:2");
  ASSERT_NE(ReadInsertPages(record_), nullptr);
  EXPECT_EQ(Entries(), std::vector<std::string>({"2/4/1/3", "4/3/2/11"}));
}

TEST_F(InsertList, ClearEmptiesTheList) {
  SetInserts(u"2:0:1");
  ASSERT_NE(ReadInsertPages(record_), nullptr);
  ClearInsertPages(&record_->insertList);
  EXPECT_EQ(record_->insertList.pPages, nullptr);
  EXPECT_EQ(record_->insertList.lCount, 0);
  EXPECT_EQ(record_->insertList.lCursor, -1);
  ClearInsertPages(nullptr);
  // The next question builds it again.
  ASSERT_NE(GetInsertPage(record_, 2), nullptr);
}

}  // namespace

namespace {

TEST_F(InsertList, AnnouncedCountBoundsTheList) {
  struct Case {
    std::u16string value;
    bool cover;
    std::vector<std::string> entries;
  } cases[] = {
      // Fewer announced than delivered: the rest has no room and is not stored.
      {u"#0;4:0:1;2:0:1;3:0:1", false, {"4/0/1/3"}},
      {u"#1;4:0:1;2:0:1;3:0:1", true, {"1/0/0/1", "2/0/1/3", "4/0/1/3"}},
      // More announced than delivered: the spare entries stay empty (page 0).
      {u"#2;4:0:1", false, {"0/0/0/0", "0/0/0/0", "4/0/1/3"}},
      // A count that cannot be right (read as signed it is negative; the
      // list could not be sized): the plug-in's entries are refused.
      {u"#4294967295;4:0:1", true, {"1/0/0/1"}},
      {u"#4000000000;4:0:1", false, {}},
  };
  for (const Case& c : cases) {
    SetInserts(c.value);
    dm_.priv.wFrontCover = c.cover ? COVER_ON : 0;
    ReadInsertPages(record_);
    EXPECT_EQ(Entries(), c.entries) << std::string(c.value.begin(), c.value.end());
    ClearInsertPages(&record_->insertList);
  }
}

}  // namespace
