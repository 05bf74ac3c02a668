// The job-structure tree: shapes built from hand-made tag files, positional
// access, and the spans it writes (the end-of-section spans above the
// sub-pages and the bytes after the last tag included).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "job_host.h"
#include "jobstream/jobtree.h"
#include "jobstream/sortfile.h"
#include "plat/files.h"

namespace {

// A recording made by hand: each tag opens a span that holds the bytes
// given with it.
struct Rec {
  std::string data;
  std::vector<SORTTAG> tags;
  Rec& T(DWORD type, const std::string& bytes = "") {
    tags.push_back({type, static_cast<DWORD>(data.size())});
    data += bytes;
    return *this;
  }
};

// The tree as text: D document, L sheet list, S sheet, P page, Q side list,
// E side, U sub-page, h header, o origin, w watermark, t leaf, _ empty.
std::string Shape(CTag* node) {
  if (!node) return "_";
  static const char kLetters[] = "tChowUEQPSLD";
  std::string s(1, kLetters[node->GetKind()]);
  if (node->GetLevel() == LEVEL_LEAF) return s;
  auto* c = static_cast<CContainerTag*>(node);
  s += "[";
  for (LONG i = 0; i < c->GetCount(); ++i) s += (i ? "," : "") + Shape(c->GetItem(i));
  return s + "]";
}

class JobTree : public jobtest::JobHost {
 protected:
  void SetUp() override {
    JobHost::SetUp();
    StartDoc();
    record_ = job_->pUMData;
    info_ = record_->pSortInfo;
    Names();
  }
  // The files' names (cleared by every removal).
  void Names() {
    WCHAR dir[260] = {};
    ASSERT_GT(DRVLIB_GetTempPathW(260, dir), 0u);
    ASSERT_TRUE(SORTFormatName(info_->szDataFile, 261, dir, u"QRXD", 9000));
    ASSERT_TRUE(SORTFormatName(info_->szTagFile, 260, dir, u"QRXT", 9000));
  }
  void TearDown() override {
    SORTRemoveFiles(info_);
    JobHost::TearDown();
  }

  static HANDLE Create(const WCHAR* name, const void* bytes, size_t n) {
    HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    DWORD w = 0;
    if (n) WriteFile(h, bytes, static_cast<DWORD>(n), &w, nullptr);
    return h;
  }
  void Install(const Rec& r) {
    info_->hDataFile = Create(info_->szDataFile, r.data.data(), r.data.size());
    info_->hTagFile = Create(info_->szTagFile, r.tags.data(), r.tags.size() * sizeof(SORTTAG));
    ASSERT_NE(info_->hDataFile, nullptr);
    ASSERT_NE(info_->hTagFile, nullptr);
    size_ = static_cast<DWORD>(r.data.size());
  }
  BOOL Read(CSortDoc& doc, const Rec& r) {
    Install(r);
    return doc.Read(info_->hTagFile, size_);
  }
  std::string Written(CSortDoc& doc) {
    EXPECT_TRUE(doc.Write(record_, info_->hDataFile));
    return Output();
  }

  // A one-page simplex recording without N-up, each span labelled.
  static Rec OnePage() {
    Rec r;
    r.T(1).T(0, "a").T(3).T(4, "HDR").T(0).T(6, "BODY").T(0, "e").T(5, "FF").T(0).T(0).T(2, "DOCFOOT").T(0);
    return r;
  }
  // One page's tags and bytes (header, sub-page, footer), without the sheet tags.
  static void Page(Rec& r, const std::string& name) {
    r.T(4, "H" + name).T(0).T(6, name).T(0).T(5, "F").T(0);
  }

  _UMPDDATA* record_ = nullptr;
  SORTINFO* info_ = nullptr;
  DWORD size_ = 0;
};

TEST_F(JobTree, OneSimplexPageHasTheDocumentShape) {
  CSortDoc doc(1, -1, 1);
  ASSERT_TRUE(Read(doc, OnePage()));
  EXPECT_EQ(Shape(&doc), "D[t,_,L[S[P[t,Q[E[_,U[h,t]]],t]]],t]");
  // The bytes after the job header's end tag go in front of the first page
  // header, where the page they belong to starts.
  EXPECT_EQ(Written(doc), "aHDRBODYeFFDOCFOOT");
}

TEST_F(JobTree, ShapesOfSheetsPagesAndSides) {
  struct Case {
    const char* name;
    LONG pagesPerSheet;
    std::vector<std::string> sheets;  // pages of each sheet, by sheet tag
    std::string shape;
  } cases[] = {
      // Duplex: the second page header reaches the sheet's first page and
      // becomes its back page.
      {"duplex", -1, {"12"}, "D[t,_,L[S[P[t,Q[E[_,U[h,t]]],t],P[t,Q[E[_,U[h,t]]],t]]],t]"},
      // A third page header starts a new sheet.
      {"third page", -1, {"123"},
       "D[t,_,L[S[P[t,Q[E[_,U[h,t]]],t],P[t,Q[E[_,U[h,t]]],t]],S[P[t,Q[E[_,U[h,t]]],t]]],t]"},
      {"two sheets", -1, {"1", "2"}, "D[t,_,L[S[P[t,Q[E[_,U[h,t]]],t]],S[P[t,Q[E[_,U[h,t]]],t]]],t]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rec r;
    r.T(1).T(0);
    for (const std::string& sheet : c.sheets) {
      r.T(3);
      for (char p : sheet) Page(r, std::string(1, p));
      r.T(0);
    }
    r.T(2, "END").T(0);
    // Room for two sheets in the list, as the recorded sheet count gives.
    CSortDoc doc(2, c.pagesPerSheet, 2);
    ASSERT_TRUE(Read(doc, r));
    EXPECT_EQ(Shape(&doc), c.shape);
    SORTRemoveFiles(info_);
    Names();
  }
}

TEST_F(JobTree, NupSidesHoldHalfTheCellsOfAPage) {
  struct Case {
    LONG pagesPerSheet, subPages;
    std::string sideList;
  } cases[] = {
      {2, 2, "Q[E[_,U[h,o,t]],E[_,U[h,o,t]]]"},
      {4, 4, "Q[E[_,U[h,o,t],U[h,o,t]],E[_,U[h,o,t],U[h,o,t]]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pagesPerSheet);
    Rec r;
    r.T(1).T(0).T(3).T(4, "H").T(0);
    for (LONG i = 0; i < c.subPages; ++i) r.T(6, "S").T(7, std::string(28, 'o')).T(0, "body").T(0);
    r.T(5, "F").T(0).T(0).T(2).T(0);
    CSortDoc doc(1, c.pagesPerSheet, 1);
    ASSERT_TRUE(Read(doc, r));
    EXPECT_EQ(Shape(&doc), "D[t,_,L[S[P[t," + c.sideList + ",t]]],t]");
    CTag* sheet = doc.GetItem(1, 0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->CountItems(3, TRUE), c.subPages);
    EXPECT_EQ(doc.CountItems(4, TRUE), 2);  // sides
    // A sheet locates each sub-page at its 1-based position, front first.
    for (LONG i = 0; i < c.subPages; ++i) {
      LONG count = 0;
      EXPECT_TRUE(sheet->Locate(sheet->GetItem(3, i), 4, &count));
      EXPECT_EQ(count, i + 1);
    }
    SORTRemoveFiles(info_);
    Names();
  }
}

TEST_F(JobTree, WatermarkHeaderIsWrittenOnceRightAfterTheJobHeader) {
  Rec r;
  r.T(1, "JH").T(0).T(3).T(4, "H1").T(0).T(6, "S1").T(8, "WMFONT").T(0, "B1").T(0).T(5, "F1").T(0).T(0);
  r.T(3).T(4, "H2").T(0).T(6, "S2B2").T(0).T(5, "F2").T(0).T(0).T(2, "JF").T(0);
  CSortDoc doc(2, -1, 2);
  ASSERT_TRUE(Read(doc, r));
  EXPECT_EQ(Shape(&doc), "D[t,t,L[S[P[t,Q[E[_,U[h,w,t]]],t]],S[P[t,Q[E[_,U[h,t]]],t]]],t]");
  EXPECT_EQ(Written(doc), "JHWMFONTH1S1B1F1H2S2B2F2JF");
}

TEST_F(JobTree, SpansAboveTheSubPagesAreNotLost) {
  // Bytes the job writes after an end tag outside any sub-page: the
  // plug-in's page header before the sheet tag, something between two
  // sheets, and the plug-in's PJL footer after the last tag.
  Rec r;
  r.T(1, "JH").T(0, "HOOK1|").T(3, "sheetcomment|").T(4, "H1").T(0).T(6, "B1").T(0).T(5, "F1").T(0).T(0, "HOOK2|");
  r.T(3).T(4, "H2").T(0).T(6, "B2").T(0).T(5, "F2").T(0).T(0, "CLEANUP|").T(2, "JF").T(0, "PJLFOOTER");
  CSortDoc doc(2, -1, 2);
  ASSERT_TRUE(Read(doc, r));
  EXPECT_EQ(Written(doc), "JHHOOK1|sheetcomment|H1B1F1HOOK2|H2B2F2CLEANUP|JFPJLFOOTER");
}

TEST_F(JobTree, ReplicaIsADeepCopyWithItsOwnOwner) {
  CSortDoc doc(1, -1, 1);
  ASSERT_TRUE(Read(doc, OnePage()));
  CTag* page = doc.GetItem(2, 0);
  ASSERT_NE(page, nullptr);
  CTag* copy = page->Replicate(page->GetOwner());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Shape(copy), Shape(page));
  EXPECT_EQ(copy->GetSize(), page->GetSize());
  EXPECT_NE(static_cast<CContainerTag*>(copy)->GetItem(1), static_cast<CContainerTag*>(page)->GetItem(1));
  EXPECT_EQ(static_cast<CContainerTag*>(copy)->GetItem(1)->GetOwner(), copy);
  delete copy;
}

TEST_F(JobTree, BadRecordingsAreRefused) {
  struct Case {
    const char* name;
    Rec rec;
    DWORD dataSize;  // 0: the recording's own
  } cases[] = {
      {"page footer first", Rec().T(5, "F").T(0), 0},
      {"offsets run backwards", Rec().T(1, "JH").T(0), 0},
      {"offset past the data", Rec().T(1, "JH").T(0, "x"), 1},
      {"sub-page without page", Rec().T(1).T(0).T(6, "S"), 0},
  };
  cases[1].rec.tags[1].dwOffset = 1;
  cases[1].rec.tags.push_back({0, 0});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSortDoc doc(1, -1, 1);
    Install(c.rec);
    EXPECT_FALSE(doc.Read(info_->hTagFile, c.dataSize ? c.dataSize : size_));
    SORTRemoveFiles(info_);
    Names();
  }
  CSortDoc doc(1, -1, 1);
  EXPECT_FALSE(doc.Read(nullptr, 0));
}

TEST_F(JobTree, CountsSkipLeavesAndEmptySlots) {
  Rec r;
  r.T(1).T(0).T(3);
  Page(r, "1");
  Page(r, "2");
  r.T(0).T(3);
  Page(r, "3");
  Page(r, "4");
  r.T(0).T(2).T(0);
  CSortDoc doc(2, -1, 2);
  ASSERT_TRUE(Read(doc, r));
  EXPECT_EQ(doc.CountItems(0, TRUE), 1);  // one sheet list
  EXPECT_EQ(doc.CountItems(1, TRUE), 2);  // sheets
  EXPECT_EQ(doc.CountItems(2, TRUE), 4);  // pages
  EXPECT_EQ(doc.CountItems(0, FALSE), 4); // slots used, leaves and the empty one included
  EXPECT_EQ(doc.GetItem(1, 2), nullptr);
  EXPECT_EQ(doc.GetItem(2, 3)->GetUpperLevel(2, 0)->GetKind(), KIND_SHEETLIST);
}

}  // namespace
