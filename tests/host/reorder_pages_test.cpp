// Reordered jobs end to end on both sample PCL models: booklets, duplicate
// mode and speed print on 2-up duplex sheets, a booklet's blank back cover,
// covers and inserted sheets, read back with the job reader. Every page
// carries its number as text; the reader tells on which sheet, side and
// cell it landed, and the imposed job is compared with the plain 2-up job of
// the same pages in the imposed order (which must look the same sheet by
// sheet, cell by cell).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host_bench.h"
#include "jobreader.h"

namespace fs = std::filesystem;

namespace {

using namespace hostbench;

struct Model {
  const char* name;
  const char* printer;
  const char* pdd;
  const char* coverTray;  // a tray other than the default one
};
const Model kSampleModels[] = {
    {"TM600", "Tessamar M600", "TM600.PDD", "Lower"},
    {"TC500", "Tessamar C500", "TC500.PDD", "Tray1"},
};

class ReorderPages : public ::testing::Test {
 protected:
  static std::string root_;

  static int Run(const std::string& args) { return RunHost(root_, args); }

  static void SetUpTestSuite() {
    root_ = (fs::temp_directory_path() / ("orri-reorder-" + std::to_string(getpid()))).string();
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const Model& m : kSampleModels)
      ASSERT_EQ(0, Run(std::string("install ") + Quote(m.printer) + " " + Quote(hostbench::kModels + "/" + m.pdd)));
  }
  static void TearDownTestSuite() {
    if (!::testing::Test::HasFailure()) fs::remove_all(root_);
  }

  // A document of numbered pages: page k shows the k-th capital letter
  // near its top-left corner; 0 in the list is a blank page.
  static std::string Document(const std::vector<int>& pages) {
    std::string s = "name \"Reorder\"\n";
    for (int k : pages) {
      s += "page\n";
      if (k > 0) s += "text 300 400 40 5 " + std::string(1, static_cast<char>('A' + k - 1)) + "\n";
    }
    return s;
  }
  static std::vector<int> Numbered(int n) {
    std::vector<int> v;
    for (int k = 1; k <= n; ++k) v.push_back(k);
    return v;
  }

  // Prints and reads the job; the host's exit status.
  int Print(const Model& m, const std::string& document, const std::string& options, jobreader::Job* job,
            std::string* bytes = nullptr) {
    const std::string doc = root_ + "/doc.odoc", out = root_ + "/job.prn";
    std::ofstream(doc, std::ios::binary) << document;
    fs::remove(out);
    const int rc = Run("print " + Quote(m.printer) + " " + Quote(doc) + " --out " + Quote(out) + " " + options);
    const std::string b = fs::exists(out) ? ReadFile(out) : std::string();
    if (bytes) *bytes = b;
    *job = jobreader::ReadJob(b);
    return rc;
  }
};
std::string ReorderPages::root_;

// Where a page's number landed: sheet, side and the sheet position of its
// first glyph, once for every time it was printed.
struct Spot {
  int sheet = -1, side = -1;
  jobreader::Point at;
};
std::string ToString(const Spot& s) {
  return "sheet " + std::to_string(s.sheet) + " side " + std::to_string(s.side) + " at " + jobreader::ToString(s.at);
}

std::map<int, std::vector<Spot>> Spots(const jobreader::Job& job) {
  std::map<int, std::vector<Spot>> spots;
  for (const jobreader::Page& p : job.pages)
    for (const jobreader::TextRun& run : p.text)
      for (const jobreader::Glyph& g : run.glyphs)
        if (g.code >= 'A' && g.code <= 'Z') spots[g.code - 'A' + 1].push_back(Spot{p.sheet, p.side, g.at.sheet});
  return spots;
}

// The imposed job shows every page where the plain job shows it, and has
// the same sheets and sides.
void ExpectSameSheets(const jobreader::Job& imposed, const jobreader::Job& plain) {
  ASSERT_EQ(imposed.Sheets(), plain.Sheets()) << jobreader::Describe(imposed) << "\nplain:\n" << jobreader::Describe(plain);
  ASSERT_EQ(imposed.pages.size(), plain.pages.size()) << jobreader::Describe(imposed);
  const auto a = Spots(imposed), b = Spots(plain);
  for (const jobreader::Page& p : plain.pages) EXPECT_FALSE(p.text.empty() && p.marked);
  for (const auto& [k, want] : b) {
    SCOPED_TRACE("page " + std::to_string(k));
    auto it = a.find(k);
    ASSERT_NE(it, a.end()) << "not printed";
    const std::vector<Spot>& got = it->second;
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].sheet, want[i].sheet) << ToString(got[i]) << " / " << ToString(want[i]);
      EXPECT_EQ(got[i].side, want[i].side) << ToString(got[i]) << " / " << ToString(want[i]);
      EXPECT_NEAR(got[i].at.x, want[i].at.x, 1) << ToString(got[i]) << " / " << ToString(want[i]);
      EXPECT_NEAR(got[i].at.y, want[i].at.y, 1) << ToString(got[i]) << " / " << ToString(want[i]);
    }
  }
  EXPECT_EQ(a.size(), b.size());
  // Every sheet of both is fed from the same tray (a reordered job repeats
  // its selections on every sheet, the plain one where they change) and
  // printed with the same duplex setting.
  int trayA = -1, trayB = -1;
  for (size_t i = 0; i < plain.pages.size(); ++i) {
    SCOPED_TRACE("side " + std::to_string(i));
    if (imposed.pages[i].tray >= 0) trayA = imposed.pages[i].tray;
    if (plain.pages[i].tray >= 0) trayB = plain.pages[i].tray;
    EXPECT_EQ(trayA, trayB);
    EXPECT_EQ(imposed.pages[i].duplex, plain.pages[i].duplex);
    EXPECT_EQ(imposed.pages[i].side, plain.pages[i].side);
    // Each cell the imposed side registers is one the plain side registers
    // (its blank cells send nothing).
    for (const jobreader::SubPage& sub : imposed.pages[i].subPages) {
      bool found = false;
      for (const jobreader::SubPage& q : plain.pages[i].subPages)
        found = found || (q.registrationU == sub.registrationU && q.registrationZ == sub.registrationZ);
      EXPECT_TRUE(found) << "registration " << sub.registrationU << ", " << sub.registrationZ;
    }
  }
  // Nothing of the recording's own (origin records, structural tags) is
  // left in the printed job.
  EXPECT_EQ(imposed.unknown, plain.unknown);
}

}  // namespace

namespace {

struct Imposition {
  const char* name;
  const char* options;
  int pages;
  // The pages in the order the plain 2-up duplex job must print them to
  // look the same: sheet by sheet, front cell 0 and 1, back cell 0 and 1;
  // 0 a blank cell.
  std::vector<int> order;
};

TEST_F(ReorderPages, ImposedJobsLookLikeTheirPagesInImposedOrder) {
  // Booklets print their sheets last first: the default bins of both
  // models have no staple direction.
  const Imposition cases[] = {
      {"booklet of 3", "booklet=1 duplex=2", 3, {0, 1, 2, 3}},
      {"booklet of 4", "booklet=1 duplex=2", 4, {4, 1, 2, 3}},
      {"booklet of 5", "booklet=1 duplex=2", 5, {0, 3, 4, 5, 0, 1, 2, 0}},
      {"duplicate of 3", "booklet=2 duplex=2", 3, {1, 1, 2, 2, 3, 3, 0, 0}},
      {"duplicate of 4", "booklet=2 duplex=2", 4, {1, 1, 2, 2, 3, 3, 4, 4}},
      {"duplicate of 5", "booklet=2 duplex=2", 5, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 0, 0}},
      {"speed print of 3", "booklet=3 duplex=2", 3, {1, 3, 0, 2}},
      {"speed print of 4", "booklet=3 duplex=2", 4, {1, 3, 4, 2}},
      {"speed print of 5", "booklet=3 duplex=2", 5, {1, 5, 0, 2, 3, 0, 0, 4}},
      {"booklet per sheet of 5", "booklet=4 duplex=2", 5, {4, 1, 2, 3, 0, 5, 0, 0}},
  };
  for (const Model& m : kSampleModels) {
    for (const Imposition& c : cases) {
      SCOPED_TRACE(std::string(m.name) + ": " + c.name);
      jobreader::Job imposed, plain;
      ASSERT_EQ(0, Print(m, Document(Numbered(c.pages)), c.options, &imposed));
      ASSERT_JOB_OK(imposed);
      // The imposed sheets turn about the line between their two cells, the
      // paper's short edge.
      ASSERT_EQ(0, Print(m, Document(c.order), "nup=2 duplex=3 border=0", &plain));
      ASSERT_JOB_OK(plain);
      ASSERT_EQ(Spots(plain).size(), static_cast<size_t>(c.pages));
      ExpectSameSheets(imposed, plain);
    }
  }
}

// A booklet's blank covers are sheets of their own from the cover's tray
// around the booklet: the booklet's sheets come first as the booklet alone
// prints them (last first), the cover after them; a front cover is a simplex
// sheet, a back cover blank on both sides.
TEST_F(ReorderPages, BookletBlankCoversAreOuterSheets) {
  const struct {
    const char* cover;
    size_t sides;
    int pages;
    std::vector<int> order;  // the booklet alone, as a plain 2-up job
  } cases[] = {
      {"backcover", 2, 4, {4, 1, 2, 3}},
      {"backcover", 2, 5, {0, 3, 4, 5, 0, 1, 2, 0}},
      {"frontcover", 1, 4, {4, 1, 2, 3}},
      {"frontcover", 1, 5, {0, 3, 4, 5, 0, 1, 2, 0}},
  };
  for (const Model& m : kSampleModels) {
    // The cover tray's code, from a plain page fed from it.
    jobreader::Job fed;
    ASSERT_EQ(0, Print(m, Document({1}), std::string("tray=") + m.coverTray, &fed));
    ASSERT_JOB_OK(fed);
    ASSERT_EQ(fed.pages.size(), 1u);
    const int coverTray = fed.pages[0].tray;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(m.name) + ": " + c.cover + ", " + std::to_string(c.pages) + " pages");
      jobreader::Job imposed, plain;
      ASSERT_EQ(0, Print(m, Document(Numbered(c.pages)),
                         std::string("booklet=1 duplex=2 ") + c.cover + "=" + m.coverTray, &imposed));
      ASSERT_JOB_OK(imposed);
      ASSERT_EQ(0, Print(m, Document(c.order), "nup=2 duplex=3 border=0", &plain));
      ASSERT_JOB_OK(plain);
      ASSERT_EQ(imposed.pages.size(), plain.pages.size() + c.sides) << jobreader::Describe(imposed);
      // The cover: the last sheet, both sides blank, from the cover tray,
      // marked as a cover sheet.
      for (size_t i = plain.pages.size(); i < imposed.pages.size(); ++i) {
        const jobreader::Page& side = imposed.pages[i];
        EXPECT_EQ(side.sheet, plain.Sheets());
        EXPECT_TRUE(side.text.empty()) << side.Describe();
        EXPECT_FALSE(side.pageTypes.empty()) << side.Describe();
      }
      EXPECT_EQ(imposed.pages[plain.pages.size()].tray, coverTray);
      // The booklet itself, from the default tray.
      jobreader::Job booklet = imposed;
      booklet.pages.resize(plain.pages.size());
      ExpectSameSheets(booklet, plain);
      EXPECT_NE(booklet.pages[0].tray, coverTray);
    }
  }
}

// The trays the sides are fed from: the last tray command given up to each
// side (a reordered job repeats it on every sheet, a plain one only where
// it changes).
std::vector<int> TraysInForce(const jobreader::Job& job) {
  std::vector<int> trays;
  int tray = -1;
  for (const jobreader::Page& p : job.pages) {
    if (p.tray >= 0) tray = p.tray;
    trays.push_back(tray);
  }
  return trays;
}

// A booklet's printed back cover is its outer sheet: the pages land where
// the booklet alone prints them, and the sheet that carries page 1 (the
// outer one) comes from the cover's tray, marked as a cover sheet, whether
// the cover prints on one side or on both.
TEST_F(ReorderPages, BookletPrintedBackCoverIsTheOuterSheet) {
  for (const Model& m : kSampleModels) {
    jobreader::Job fed;
    ASSERT_EQ(0, Print(m, Document({1}), std::string("tray=") + m.coverTray, &fed));
    ASSERT_JOB_OK(fed);
    ASSERT_EQ(fed.pages.size(), 1u);
    const int coverTray = fed.pages[0].tray;
    for (int pages : {3, 4, 5, 8, 12})
      for (const char* printing : {"102=1", "102=2"}) {
        SCOPED_TRACE(std::string(m.name) + ": " + std::to_string(pages) + " pages, " + printing);
        jobreader::Job covered, booklet;
        ASSERT_EQ(0, Print(m, Document(Numbered(pages)),
                           std::string("booklet=1 duplex=2 backcover=") + m.coverTray + " " + printing, &covered));
        ASSERT_JOB_OK(covered);
        ASSERT_EQ(0, Print(m, Document(Numbered(pages)), "booklet=1 duplex=2", &booklet));
        ASSERT_JOB_OK(booklet);
        ASSERT_EQ(covered.pages.size(), booklet.pages.size()) << jobreader::Describe(covered);
        const auto a = Spots(covered), b = Spots(booklet);
        ASSERT_EQ(a.size(), static_cast<size_t>(pages)) << jobreader::Describe(covered);
        for (const auto& [k, want] : b) {
          SCOPED_TRACE("page " + std::to_string(k));
          auto it = a.find(k);
          ASSERT_NE(it, a.end()) << "not printed";
          ASSERT_EQ(it->second.size(), want.size());
          EXPECT_EQ(it->second[0].sheet, want[0].sheet) << ToString(it->second[0]) << " / " << ToString(want[0]);
          EXPECT_EQ(it->second[0].side, want[0].side) << ToString(it->second[0]) << " / " << ToString(want[0]);
          EXPECT_NEAR(it->second[0].at.x, want[0].at.x, 1);
          EXPECT_NEAR(it->second[0].at.y, want[0].at.y, 1);
        }
        const int outer = a.at(1)[0].sheet;
        const std::vector<int> trays = TraysInForce(covered);
        for (const jobreader::Page& side : covered.pages) {
          SCOPED_TRACE(side.Describe());
          EXPECT_EQ(side.sheet == outer, trays[static_cast<size_t>(side.number)] == coverTray);
          EXPECT_EQ(side.sheet == outer, !side.pageTypes.empty());
        }
      }
  }
}

// What a side shows: its letters with their positions, and its page types.
std::string SideContent(const jobreader::Page& p) {
  std::string s;
  for (const jobreader::TextRun& run : p.text)
    for (const jobreader::Glyph& g : run.glyphs)
      s += std::string(1, static_cast<char>(g.code)) + "@" + jobreader::ToString(g.at.sheet) + " ";
  for (const std::string& t : p.pageTypes) s += "[" + t + "] ";
  return s;
}

// A booklet's blank inserted sheet is a sheet of its own from the insert's
// tray, marked as inserted, with no page on it; the booklet's pages land on
// the other sheets as the booklet alone prints them.
TEST_F(ReorderPages, BookletBlankInsertedSheetsStayBlank) {
  for (const Model& m : kSampleModels) {
    ASSERT_EQ(0, Run(std::string("setdata ") + Quote(m.printer) + " InsertPages 2:0:1"));
    for (int pages : {3, 4, 5, 8}) {
      SCOPED_TRACE(std::string(m.name) + ": " + std::to_string(pages) + " pages");
      jobreader::Job inserted, booklet;
      ASSERT_EQ(0, Print(m, Document(Numbered(pages)), "booklet=1 duplex=2 sheetinsertion=1", &inserted));
      ASSERT_JOB_OK(inserted);
      ASSERT_EQ(0, Print(m, Document(Numbered(pages)), "booklet=1 duplex=2", &booklet));
      ASSERT_JOB_OK(booklet);
      ASSERT_EQ(inserted.Sheets(), booklet.Sheets() + 1) << jobreader::Describe(inserted);
      // The inserted sheet: every side marked, none with text.
      std::vector<int> rank(static_cast<size_t>(inserted.Sheets()), -1);
      int insertSheet = -1, next = 0;
      for (int k = 0; k < inserted.Sheets(); ++k) {
        const std::vector<const jobreader::Page*> sides = inserted.Sheet(k);
        ASSERT_FALSE(sides.empty());
        if (sides[0]->pageTypes.empty()) {
          rank[static_cast<size_t>(k)] = next++;
          continue;
        }
        EXPECT_EQ(insertSheet, -1) << "a second inserted sheet: " << sides[0]->Describe();
        insertSheet = k;
        for (const jobreader::Page* side : sides) {
          EXPECT_TRUE(side->text.empty()) << side->Describe();
          EXPECT_FALSE(side->pageTypes.empty()) << side->Describe();
        }
      }
      ASSERT_NE(insertSheet, -1) << jobreader::Describe(inserted);
      // The insert's source 1 is a tray of its own on the monochrome model
      // (the colour model's is its default tray).
      const std::vector<int> trays = TraysInForce(inserted);
      if (&m == &kSampleModels[0]) {
        EXPECT_NE(trays[static_cast<size_t>(inserted.Sheet(insertSheet)[0]->number)], TraysInForce(booklet)[0]);
      }
      // The pages: on the booklet's sheets, sides and places.
      const auto a = Spots(inserted), b = Spots(booklet);
      ASSERT_EQ(a.size(), static_cast<size_t>(pages)) << jobreader::Describe(inserted);
      for (const auto& [k, want] : b) {
        SCOPED_TRACE("page " + std::to_string(k));
        auto it = a.find(k);
        ASSERT_NE(it, a.end()) << "not printed";
        ASSERT_EQ(it->second.size(), want.size());
        const Spot& got = it->second[0];
        EXPECT_EQ(rank[static_cast<size_t>(got.sheet)], want[0].sheet) << ToString(got) << " / " << ToString(want[0]);
        EXPECT_EQ(got.side, want[0].side) << ToString(got) << " / " << ToString(want[0]);
        EXPECT_NEAR(got.at.x, want[0].at.x, 1);
        EXPECT_NEAR(got.at.y, want[0].at.y, 1);
      }
    }
    ASSERT_EQ(0, Run(std::string("setdata ") + Quote(m.printer) + " InsertPages \"\""));
  }
}

// A bin that stacks in reverse: the job is recorded and printed last sheet
// first, its inserted sheets and covers with it, each sheet unchanged. Only
// the monochrome model has such a bin.
TEST_F(ReorderPages, ReversedJobsKeepTheirCoversAndInsertedSheets) {
  const Model& m = kSampleModels[0];
  ASSERT_EQ(0, Run(std::string("setdata ") + Quote(m.printer) + " InsertPages 2:0:1"));
  const char* cases[] = {
      "sheetinsertion=1",
      "duplex=2 sheetinsertion=1",
      "frontcover=Lower",
      "duplex=2 frontcover=Lower",
      "duplex=2 backcover=Lower",
      "duplex=2 frontcover=Lower backcover=Lower sheetinsertion=1",
  };
  for (const char* options : cases) {
    for (int pages : {3, 4}) {
      SCOPED_TRACE(std::string(options) + ", " + std::to_string(pages) + " pages");
      jobreader::Job reversed, plain;
      ASSERT_EQ(0, Print(m, Document(Numbered(pages)), std::string("bin=Rear ") + options, &reversed));
      ASSERT_JOB_OK(reversed);
      ASSERT_EQ(0, Print(m, Document(Numbered(pages)), options, &plain));
      ASSERT_JOB_OK(plain);
      const int sheets = plain.Sheets();
      ASSERT_EQ(reversed.Sheets(), sheets) << jobreader::Describe(reversed) << "\nplain:\n" << jobreader::Describe(plain);
      const std::vector<int> traysR = TraysInForce(reversed), traysP = TraysInForce(plain);
      for (int k = 0; k < sheets; ++k) {
        SCOPED_TRACE("sheet " + std::to_string(k));
        std::vector<const jobreader::Page*> a = reversed.Sheet(k);
        const std::vector<const jobreader::Page*> b = plain.Sheet(sheets - 1 - k);
        if (k == 0 && a.size() == 2 && b.size() == 1 && b[0]->duplex != 0) {
          // The plain job leaves its last duplex sheet's back to the
          // printer; the reordered one completes it with a blank side.
          EXPECT_TRUE(a[1]->text.empty()) << a[1]->Describe();
          a.pop_back();
        }
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
          EXPECT_EQ(SideContent(*a[i]), SideContent(*b[i]));
          EXPECT_EQ(a[i]->side, b[i]->side);
          EXPECT_EQ(a[i]->duplex, b[i]->duplex);
          EXPECT_EQ(traysR[a[i]->number], traysP[b[i]->number]);
        }
      }
    }
  }
  ASSERT_EQ(0, Run(std::string("setdata ") + Quote(m.printer) + " InsertPages \"\""));
}

// With structural comments at level 2 a reordered job carries the comments
// of its recording, and still ends with its final universal exit.
TEST_F(ReorderPages, CommentedJobsEndWithTheirUniversalExit) {
  const std::string ini = root_ + "/drives/c/WINDOWS/Tessamar.INI";
  std::ofstream(ini, std::ios::binary) << "[WritePDLComment]\r\nWrite=2\r\n";
  for (const Model& m : kSampleModels) {
    for (const std::string& options :
         {std::string("booklet=1 duplex=2"), std::string("booklet=3 duplex=2 backcover=") + m.coverTray}) {
      SCOPED_TRACE(std::string(m.name) + ": " + options);
      jobreader::Job job;
      std::string bytes;
      ASSERT_EQ(0, Print(m, Document(Numbered(3)), options, &job, &bytes));
      ASSERT_JOB_OK(job);
      EXPECT_NE(bytes.find("CO\"Page Header info"), std::string::npos);
      const std::string end = "\x1b%-12345X";
      ASSERT_GE(bytes.size(), end.size());
      EXPECT_EQ(bytes.substr(bytes.size() - end.size()), end);
    }
  }
  std::filesystem::remove(ini);
}

}  // namespace
