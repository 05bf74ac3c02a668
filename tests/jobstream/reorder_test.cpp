// Job reordering: the translation functions, and whole replays of hand-made
// recordings for every imposition (reverse order, booklet, duplicate mode,
// side swap, back cover, N-up), compared byte for byte with the
// registration each sub-page gets for its new cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "job_host.h"
#include "jobstream/jobtree.h"
#include "jobstream/reorder.h"
#include "jobstream/sortfile.h"
#include "plat/files.h"

namespace {

using jobtest::E;

TEST(Translations, MapPositionsAsTheImpositionsNeed) {
  struct Case {
    const char* name;
    PFN_XLT xlt;
    LONG n;
    std::vector<LONG> to;
  } cases[] = {
      {"reverse 4", ReverseXlt, 4, {3, 2, 1, 0}},
      {"booklet 8", BookletXlt, 8, {0, 2, 4, 6, 7, 5, 3, 1}},
      {"booklet 4", BookletXlt, 4, {0, 2, 3, 1}},
      {"speed print 4", SpeedPrintXlt, 4, {0, 2, 1, 3}},
      {"swap front 2", SwapFrontSubPagesXlt, 2, {1, 0}},
      {"swap front 4", SwapFrontSubPagesXlt, 4, {1, 0, 2, 3}},
      {"swap back 4", SwapBackSubPagesXlt, 4, {0, 1, 3, 2}},
      {"booklet 5 leaves the range", BookletXlt, 5, {0, 2, 5, 3, 1}},
  };
  for (const Case& c : cases) {
    std::vector<LONG> to;
    for (LONG i = 0; i < c.n; ++i) to.push_back(c.xlt(i, c.n));
    EXPECT_EQ(to, c.to) << c.name;
  }
}

struct Rec {
  std::string data;
  std::vector<SORTTAG> tags;
  Rec& T(DWORD type, const std::string& bytes = "") {
    tags.push_back({type, static_cast<DWORD>(data.size())});
    data += bytes;
    return *this;
  }
};

// A job by sheets, pages and sub-pages: each string names a sub-page's
// content, "" a blank one; nup records origin records.
using Pages = std::vector<std::vector<std::string>>;
using Sheets = std::vector<Pages>;

Rec Record(const Sheets& sheets, bool nup) {
  Rec r;
  r.T(1, "J").T(0);
  for (size_t s = 0; s < sheets.size(); ++s) {
    r.T(3);
    for (size_t p = 0; p < sheets[s].size(); ++p) {
      const std::string id = std::to_string(s) + std::to_string(p);
      r.T(4, "H" + id).T(0);
      for (const std::string& name : sheets[s][p]) {
        if (name.empty()) {
          r.T(6).T(0);
          continue;
        }
        r.T(6, "S" + name);
        if (nup) r.T(7, std::string(sizeof(SORTORIGIN), '\0'));
        r.T(0, "B" + name).T(0);
      }
      r.T(5, "F" + id).T(0);
    }
    r.T(0);
  }
  r.T(2, "Z").T(0);
  return r;
}

class Reorder : public jobtest::JobHost {
 protected:
  void SetUp() override {
    JobHost::SetUp();
    StartDoc();
    record_ = job_->pUMData;
    info_ = record_->pSortInfo;
    WCHAR dir[260] = {};
    ASSERT_GT(DRVLIB_GetTempPathW(260, dir), 0u);
    ASSERT_TRUE(SORTFormatName(info_->szDataFile, 261, dir, u"QRXD", 9001));
    ASSERT_TRUE(SORTFormatName(info_->szTagFile, 260, dir, u"QRXT", 9001));
  }
  void TearDown() override {
    SORTRemoveFiles(info_);
    JobHost::TearDown();
  }

  // N-up with n cells per side in one row, 600 pixels apart (720 in
  // registration units), on a simplex or duplex sheet.
  void Layout(LONG n, LONG duplex, LONG flags) {
    LAYOUT& l = record_->layout;
    l.nSubPages = n;
    l.bKeepOrientation = 1;
    l.pageInfo.lOrientation = 1;
    l.pageInfo.lDuplex = duplex;
    for (LONG i = 0; i < 2 * n && i < LAYOUT_MAX_CELLS; ++i) l.aCellOrg[i] = POINTL{600 * i, 0};
    l.aSel[SEL_REORDER] = flags;
    record_->pDevmode->dm.dmDuplex = static_cast<SHORT>(duplex);
  }

  static HANDLE Create(const WCHAR* name, const void* bytes, size_t n) {
    HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    DWORD w = 0;
    if (n) WriteFile(h, bytes, static_cast<DWORD>(n), &w, nullptr);
    return h;
  }

  // Replays a recording; the spooler's bytes.
  std::string Replay(const Rec& r, LONG sheets, LONG pagesPerSheet, BOOL* ok = nullptr) {
    info_->hDataFile = Create(info_->szDataFile, r.data.data(), r.data.size());
    info_->hTagFile = Create(info_->szTagFile, r.tags.data(), r.tags.size() * sizeof(SORTTAG));
    EXPECT_NE(info_->hDataFile, nullptr);
    const BOOL done = SortPrintJob(record_, info_->szTagFile, info_->szDataFile, sheets, pagesPerSheet);
    if (ok) *ok = done;
    else EXPECT_TRUE(done);
    return Output();
  }

  // The registration of the sub-page at a 1-based position of its sheet:
  // its cell's x and the sheet's placement, which moves pixel 0 from the
  // logical page's edge (0.25 inch in) to the printable area's (this
  // layout's sheet has none: the paper's edge); a back side's y is negated
  // (0 stays 0), as the booklet's short-edge binding asks, and its x for
  // long-edge binding.
  std::string Reg(LONG position) const {
    const LONG n = record_->layout.nSubPages;
    const LONG duplex = record_->pDevmode->dm.dmDuplex;
    const LONG cell = (position - 1) % (duplex >= 2 ? 2 * n : n);
    LONG x = 600 * cell * 720 / 600 - 180;
    if (duplex == 2 && cell >= n) x = -x;
    return E("~%0A~&l" + std::to_string(x) + "U~&l0Z");
  }
  std::string Sub(const std::string& name, LONG position) const {
    if (name.empty()) return "";
    return "S" + name + (record_->layout.nSubPages >= 0 ? Reg(position) : "") + "B" + name;
  }
  // A page as written: its header, the given sub-pages at the given
  // positions, its footer.
  std::string Page(const std::string& id, std::vector<std::pair<std::string, LONG>> subs) const {
    std::string s = "H" + id;
    for (const auto& [name, position] : subs) s += Sub(name, position);
    return s + "F" + id;
  }

  _UMPDDATA* record_ = nullptr;
  SORTINFO* info_ = nullptr;
};

TEST_F(Reorder, ReverseOrderPrintsSheetsLastToFirst) {
  record_->layout.aSel[SEL_REORDER] = REORDER_REVERSE_STACK;
  const std::string out = Replay(Record({{{"1"}}, {{"2"}}, {{"3"}}}, false), 3, -1);
  EXPECT_EQ(out, "J" + Page("20", {{"3", 1}}) + Page("10", {{"2", 1}}) + Page("00", {{"1", 1}}) + "Z");
}

TEST_F(Reorder, ReverseOrderOfTwoUpSheetsKeepsTheCellsOfEachSheet) {
  Layout(2, 1, REORDER_REVERSE_STACK);
  const std::string out = Replay(Record({{{"1", "2"}}, {{"3", "4"}}}, true), 2, 2);
  EXPECT_EQ(out, "J" + Page("10", {{"3", 1}, {"4", 2}}) + Page("00", {{"1", 1}, {"2", 2}}) + "Z");
}

TEST_F(Reorder, BookletOfFourPagesOnOneDuplexSheet) {
  Layout(2, 3, 1);
  const std::string out = Replay(Record({{{"1", "2"}, {"3", "4"}}}, true), 1, 2);
  // Front 4 | 1, back 2 | 3, each registered for its new cell.
  EXPECT_EQ(out, "J" + Page("00", {{"4", 1}, {"1", 2}}) + Page("01", {{"2", 3}, {"3", 4}}) + "Z");
}

TEST_F(Reorder, BookletOfEightPagesOnTwoDuplexSheets) {
  Layout(2, 3, 1);
  const std::string out =
      Replay(Record({{{"1", "2"}, {"3", "4"}}, {{"5", "6"}, {"7", "8"}}}, true), 2, 2);
  // Sheets (8,1 | 2,7) and (6,3 | 4,5).
  EXPECT_EQ(out, "J" + Page("00", {{"8", 1}, {"1", 2}}) + Page("01", {{"2", 3}, {"7", 4}}) +
                     Page("10", {{"6", 1}, {"3", 2}}) + Page("11", {{"4", 3}, {"5", 4}}) + "Z");
}

TEST_F(Reorder, BookletOfFourPagesOnSimplexSheets) {
  // Each sheet one side: the whole job's sides are spread, then each
  // sheet's two cells exchanged.
  Layout(2, 1, 1);
  const std::string out = Replay(Record({{{"1", "2"}}, {{"3", "4"}}}, true), 2, 2);
  EXPECT_EQ(out, "J" + Page("00", {{"4", 1}, {"1", 2}}) + Page("10", {{"3", 1}, {"2", 2}}) + "Z");
}

TEST_F(Reorder, BookletOfEightPagesOnSimplexSheets) {
  Layout(2, 1, 1);
  const std::string out =
      Replay(Record({{{"1", "2"}}, {{"3", "4"}}, {{"5", "6"}}, {{"7", "8"}}}, true), 4, 2);
  // Slots 0..7 hold 1,8,2,7,3,6,4,5; each sheet's cells exchanged.
  EXPECT_EQ(out, "J" + Page("00", {{"8", 1}, {"1", 2}}) + Page("10", {{"7", 1}, {"2", 2}}) +
                     Page("20", {{"6", 1}, {"3", 2}}) + Page("30", {{"5", 1}, {"4", 2}}) + "Z");
}

TEST_F(Reorder, BookletWithinEachSheet) {
  Layout(2, 3, 4);
  const std::string out =
      Replay(Record({{{"1", "2"}, {"3", "4"}}, {{"5", "6"}, {"7", "8"}}}, true), 2, 2);
  EXPECT_EQ(out, "J" + Page("00", {{"4", 1}, {"1", 2}}) + Page("01", {{"2", 3}, {"3", 4}}) +
                     Page("10", {{"8", 1}, {"5", 2}}) + Page("11", {{"6", 3}, {"7", 4}}) + "Z");
}

TEST_F(Reorder, DuplicateModeCopiesTheFirstHalfOfEveryPage) {
  // The second half of every page was recorded blank.
  Layout(2, 1, 2);
  const std::string out = Replay(Record({{{"1", ""}}, {{"2", ""}}}, true), 2, 2);
  EXPECT_EQ(out, "J" + Page("00", {{"1", 1}, {"1", 2}}) + Page("10", {{"2", 1}, {"2", 2}}) + "Z");
}

TEST_F(Reorder, SideSwapExchangesFrontAndBack) {
  record_->layout.aSel[SEL_REORDER] = REORDER_STAPLE_MATCHES_STACK;
  const std::string out = Replay(Record({{{"1"}, {"2"}}, {{"3"}, {"4"}}}, false), 2, -1);
  EXPECT_EQ(out, "J" + Page("00", {{"2", 1}}) + Page("01", {{"1", 1}}) + Page("10", {{"4", 1}}) +
                     Page("11", {{"3", 1}}) + "Z");
}

TEST_F(Reorder, BackCoverTakesTheLastContents) {
  // Three sheets; the last is the back cover the insertion made (blank).
  record_->layout.aSel[SEL_REORDER] = REORDER_BACK_COVER;
  const std::string out = Replay(Record({{{"1"}}, {{"2"}}, {{""}}}, false), 3, -1);
  // Sheet 1's contents moved into the cover sheet, sheet 1 is gone.
  EXPECT_EQ(out, "J" + Page("00", {{"1", 1}}) + Page("20", {{"2", 1}}) + "Z");
}

TEST_F(Reorder, BookletBlankBackCoverIsTheOuterSheet) {
  // Booklets of four and eight pages, 2-up duplex, with the blank back
  // cover the insertion recorded as the last sheet.
  const Sheets four = {{{"1", "2"}, {"3", "4"}}, {{"", ""}, {"", ""}}};
  const Sheets eight = {{{"1", "2"}, {"3", "4"}}, {{"5", "6"}, {"7", "8"}}, {{"", ""}, {"", ""}}};
  enum Want { kCoverFirst, kCoverLast, kEight };
  struct Case {
    const Sheets* sheets;
    LONG flags;
    Want want;
  } cases[] = {
      {&four, REORDER_BACK_COVER | 1, kCoverFirst},
      // The job's sheets in reverse: the cover comes after the booklet.
      {&four, REORDER_BACK_COVER | REORDER_REVERSE_STACK | 1, kCoverLast},
      {&eight, REORDER_BACK_COVER | 1, kEight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    ASSERT_TRUE(DocOpenAgain());
    Layout(2, 3, c.flags);
    record_->pDevmode->priv.wBackCover = 0x1000 | 1;  // on, blank, from the lower tray
    const std::string booklet = Page("00", {{"4", 1}, {"1", 2}}) + Page("01", {{"2", 3}, {"3", 4}});
    std::string expected;
    switch (c.want) {
      case kCoverFirst:
        expected = "J" + Page("10", {}) + Page("11", {}) + booklet + "Z";
        break;
      case kCoverLast:
        expected = "J" + booklet + Page("10", {}) + Page("11", {}) + "Z";
        break;
      case kEight:
        expected = "J" + Page("20", {}) + Page("21", {}) + Page("00", {{"8", 1}, {"1", 2}}) +
                   Page("01", {{"2", 3}, {"7", 4}}) + Page("10", {{"6", 1}, {"3", 2}}) +
                   Page("11", {{"4", 3}, {"5", 4}}) + "Z";
        break;
    }
    EXPECT_EQ(Replay(Record(*c.sheets, true), static_cast<LONG>(c.sheets->size()), 2), expected);
    SORTRemoveFiles(info_);
    WCHAR dir[260] = {};
    ASSERT_GT(DRVLIB_GetTempPathW(260, dir), 0u);
    ASSERT_TRUE(SORTFormatName(info_->szDataFile, 261, dir, u"QRXD", 9001));
    ASSERT_TRUE(SORTFormatName(info_->szTagFile, 260, dir, u"QRXT", 9001));
  }
}

TEST_F(Reorder, BookletPrintedBackCoverIsTheOuterSheet) {
  // The recorded cover sheet takes the imposed outer sheet's contents (pages
  // 8, 1 | 2, 7 of eight) and prints them with its own headers; the inner
  // sheets stay as the booklet alone prints them.
  const Sheets four = {{{"1", "2"}, {"3", "4"}}, {{"", ""}, {"", ""}}};
  const Sheets eight = {{{"1", "2"}, {"3", "4"}}, {{"5", "6"}, {"7", "8"}}, {{"", ""}, {"", ""}}};
  using Side = std::pair<std::string, std::vector<std::pair<std::string, LONG>>>;
  const std::vector<Side> cover8 = {{"20", {{"8", 1}, {"1", 2}}}, {"21", {{"2", 3}, {"7", 4}}}};
  const std::vector<Side> inner8 = {{"10", {{"6", 1}, {"3", 2}}}, {"11", {{"4", 3}, {"5", 4}}}};
  struct Case {
    const Sheets* sheets;
    LONG flags;
    std::vector<Side> sides;
  } cases[] = {
      {&four, REORDER_BACK_COVER | 1, {{"10", {{"4", 1}, {"1", 2}}}, {"11", {{"2", 3}, {"3", 4}}}}},
      {&eight, REORDER_BACK_COVER | 1, {cover8[0], cover8[1], inner8[0], inner8[1]}},
      // The job's sheets in reverse: the cover comes after the inner sheet.
      {&eight, REORDER_BACK_COVER | REORDER_REVERSE_STACK | 1, {inner8[0], inner8[1], cover8[0], cover8[1]}},
  };
  for (WORD printing : {0x100, 0x200})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.flags) + ", printing " + std::to_string(printing));
      ASSERT_TRUE(DocOpenAgain());
      Layout(2, 3, c.flags);
      record_->pDevmode->priv.wBackCover = static_cast<WORD>(0x1000 | printing | 1);
      std::string expected = "J";
      for (const Side& side : c.sides) expected += Page(side.first, side.second);
      EXPECT_EQ(Replay(Record(*c.sheets, true), static_cast<LONG>(c.sheets->size()), 2), expected + "Z");
      SORTRemoveFiles(info_);
      WCHAR dir[260] = {};
      ASSERT_GT(DRVLIB_GetTempPathW(260, dir), 0u);
      ASSERT_TRUE(SORTFormatName(info_->szDataFile, 261, dir, u"QRXD", 9001));
      ASSERT_TRUE(SORTFormatName(info_->szTagFile, 260, dir, u"QRXT", 9001));
    }
}

TEST_F(Reorder, BookletBlankInsertedSheetsStayOutOfTheImposition) {
  // Eight pages of a booklet and a blank inserted sheet recorded after them
  // (and before a back cover): the pages are imposed as without the sheet,
  // which stays blank after the booklet's sheets.
  const Sheets inserted = {{{"1", "2"}, {"3", "4"}}, {{"5", "6"}, {"7", "8"}}, {{"", ""}, {"", ""}}};
  const Sheets covered = {
      {{"1", "2"}, {"3", "4"}}, {{"5", "6"}, {"7", "8"}}, {{"", ""}, {"", ""}}, {{"", ""}, {"", ""}}};
  using Side = std::pair<std::string, std::vector<std::pair<std::string, LONG>>>;
  const std::vector<Side> outer = {{"00", {{"8", 1}, {"1", 2}}}, {"01", {{"2", 3}, {"7", 4}}}};
  const std::vector<Side> inner = {{"10", {{"6", 1}, {"3", 2}}}, {"11", {{"4", 3}, {"5", 4}}}};
  const std::vector<Side> blank = {{"20", {}}, {"21", {}}};
  const std::vector<Side> cover = {{"30", {}}, {"31", {}}};
  const std::vector<Side> printedCover = {{"30", {{"8", 1}, {"1", 2}}}, {"31", {{"2", 3}, {"7", 4}}}};
  struct Case {
    const Sheets* sheets;
    LONG flags;
    WORD backCover;
    std::vector<std::vector<Side>> order;
  } cases[] = {
      {&inserted, 1, 0, {outer, inner, blank}},
      {&inserted, REORDER_REVERSE_STACK | 1, 0, {blank, inner, outer}},
      {&covered, REORDER_BACK_COVER | 1, 0x1000 | 1, {cover, outer, inner, blank}},
      {&covered, REORDER_BACK_COVER | 1, 0x1000 | 0x100 | 1, {printedCover, inner, blank}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + ", back cover " + std::to_string(c.backCover));
    ASSERT_TRUE(DocOpenAgain());
    Layout(2, 3, c.flags);
    record_->pDevmode->priv.wBackCover = c.backCover;
    info_->lDeferredSheets = 1;
    std::string expected = "J";
    for (const auto& sheet : c.order)
      for (const Side& side : sheet) expected += Page(side.first, side.second);
    EXPECT_EQ(Replay(Record(*c.sheets, true), static_cast<LONG>(c.sheets->size()), 2), expected + "Z");
    info_->lDeferredSheets = 0;
    SORTRemoveFiles(info_);
    WCHAR dir[260] = {};
    ASSERT_GT(DRVLIB_GetTempPathW(260, dir), 0u);
    ASSERT_TRUE(SORTFormatName(info_->szDataFile, 261, dir, u"QRXD", 9001));
    ASSERT_TRUE(SORTFormatName(info_->szTagFile, 260, dir, u"QRXT", 9001));
  }
}

TEST_F(Reorder, OddCountsKeepEveryNodeOnce) {
  // Five sides in one list: the booklet translation is no permutation.
  Layout(2, 1, 1);
  BOOL ok = FALSE;
  const std::string out = Replay(Record({{{"1", "2"}}, {{"3", "4"}}, {{"5"}}}, true), 3, 2, &ok);
  EXPECT_TRUE(ok);
  for (const char* name : {"S1", "S2", "S3", "S4", "S5"}) {
    const size_t at = out.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_EQ(out.find(name, at + 1), std::string::npos) << name;
  }
}

TEST_F(Reorder, UnreadableRecordingReportsFailureAndWritesNothing) {
  Rec r;
  r.T(1, "J").T(0).T(6, "S").T(0);  // a sub-page outside any page
  record_->layout.aSel[SEL_REORDER] = REORDER_REVERSE_STACK;
  BOOL ok = TRUE;
  EXPECT_EQ(Replay(r, 1, -1, &ok), "");
  EXPECT_FALSE(ok);
}

TEST_F(Reorder, LongSpansGoOutInChunks) {
  record_->layout.aSel[SEL_REORDER] = REORDER_REVERSE_STACK;
  const std::string big(3 * SORT_BUF_SIZE + 5, 'x');
  const std::string out = Replay(Record({{{big}}, {{"2"}}}, false), 2, -1);
  EXPECT_EQ(out, "J" + Page("10", {{"2", 1}}) + Page("00", {{big, 1}}) + "Z");
}

// An object sink that takes whole records only, as the object stream needs.
std::string g_objects;
BOOL TakeWholeRecords(DWORD, const void* data, DWORD length, DWORD* count) {
  const BYTE* p = static_cast<const BYTE*>(data);
  DWORD at = 0;
  while (length - at >= 6) {
    DWORD n = 0;
    std::memcpy(&n, p + at + 2, 4);
    if (n > length - at - 6) break;
    at += 6 + n;
  }
  g_objects.append(reinterpret_cast<const char*>(p), at);
  *count = at;
  return TRUE;
}

std::string Object(WORD code, const std::string& body) {
  std::string s(6, '\0');
  const DWORD n = static_cast<DWORD>(body.size());
  std::memcpy(&s[0], &code, 2);
  std::memcpy(&s[2], &n, 4);
  return s + body;
}

TEST_F(Reorder, ObjectRecordsCutByAChunkArePassedWhole) {
  // Records cut inside their data and inside their 6-byte header by the
  // 4096-byte chunks.
  struct Case {
    size_t first;  // data bytes of the first record
  } cases[] = {{4096 - 6 - 100}, {4096 - 6 - 3}, {4096 - 6}, {4096 - 6 + 1}};
  BYTE sink[0x30] = {};
  auto* fn = &TakeWholeRecords;
  std::memcpy(sink + 0x2C, &fn, sizeof fn);
  job_->objectSink = sink;
  record_->pDevmode->priv.wEmulation |= EMU_ADS;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    const std::string objects = Object(1, std::string(c.first, 'a')) + Object(2, std::string(5000, 'b')) + Object(3, "c");
    info_->hDataFile = Create(info_->szDataFile, objects.data(), objects.size());
    ASSERT_NE(info_->hDataFile, nullptr);
    g_objects.clear();
    EXPECT_TRUE(WriteBlock(record_, info_->hDataFile, 0, static_cast<DWORD>(objects.size())));
    EXPECT_EQ(g_objects, objects);
    // A record running past the span is refused.
    g_objects.clear();
    EXPECT_FALSE(WriteBlock(record_, info_->hDataFile, 0, static_cast<DWORD>(objects.size()) - 1));
    SORTCloseFile(info_->hDataFile);
    info_->hDataFile = nullptr;
  }
  job_->objectSink = nullptr;
}

}  // namespace
