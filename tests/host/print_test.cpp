// Whole printer jobs through the host: a printer is installed, a document is
// printed with job options, and the job file is compared byte for byte with
// the job the driver must produce for the sample models.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_bench.h"

namespace fs = std::filesystem;

namespace {

using namespace hostbench;

class PrintJobTest : public ::testing::Test {
 protected:
  static std::string root_;

  static int Run(const std::string& args) { return RunHost(root_, args); }

  static void SetUpTestSuite() {
    root_ = (fs::temp_directory_path() / ("orri-print-" + std::to_string(getpid()))).string();
    fs::remove_all(root_);
    fs::create_directories(root_);
    UseWindowsVersion(root_);
    installed_ = Run("install 'Tessamar M600' " + Quote(kModels + "/TM600.PDD")) == 0;
  }
  // A failed set-up fails every test (it would only skip them).
  void SetUp() override { ASSERT_TRUE(installed_) << "the printer could not be installed"; }
  static inline bool installed_ = false;
  static void TearDownTestSuite() {
    if (!::testing::Test::HasFailure()) fs::remove_all(root_);
  }

  // Prints a document (its text) and returns the host's exit status; the
  // job is in job_.
  int Print(const std::string& document, const std::string& options = "", const std::string& printer = "Tessamar M600") {
    std::string doc = root_ + "/doc.odoc", out = root_ + "/job.prn";
    std::ofstream(doc, std::ios::binary) << document;
    fs::remove(out);
    int rc = Run("print " + Quote(printer) + " " + Quote(doc) + " --out " + Quote(out) + " " + options);
    job_ = fs::exists(out) ? ReadFile(out) : std::string();
    exists_ = fs::exists(out);
    return rc;
  }

  std::string job_;
  bool exists_ = false;
};
std::string PrintJobTest::root_;

// ---- The job the Tessamar M600 (monochrome PCL 5e) must produce ----------
// Letter from the description: 612 x 792 points, printable 12 12 600 780,
// so in 1/720 inch a printable width of 5880, length 7680, top offset 120.
struct M600Job {
  int resolution = 600;
  int copies = 1;
  int duplex = 1;  // dmDuplex
  std::string jobName = "Test document";
  int paperCode = 2;
  int width = 5880, length = 7680, top = 120;
  int tray = 1, bin = 1;

  std::string Esc(const std::string& s) const {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s.compare(i, 5, "<ESC>") == 0) out += '\x1b', i += 4;
      else out += s[i];
    }
    return out;
  }
  static std::string Num(long v) { return std::to_string(v); }

  std::string PjlHeader() const {
    std::string r = Num(resolution);
    std::string s = "<ESC>%-12345X@PJL\n"
                    "@PJL COMMENT Corvalent PCL5e Driver Version 7.0.0165 on WinXP\n"
                    "@PJL COMMENT for Tessamar M600 at " + r + " by " + r + " DPI\n"
                    "@PJL COMMENT PDD Version: 1.00\n"
                    "@PJL COMMENT Driver Release: 062802\n"
                    "@PJL COMMENT App Vers: orrihost " + AppVersion("1.0") + "\n";
    if (!jobName.empty()) s += "@PJL COMMENT Job Name: " + jobName + "\n";
    s += "@PJL SET ORIENTATION=PORTRAIT\n"
         "@PJL SET RESOLUTION=" + r + "\n";
    return Esc(s);
  }
  std::string DocHeader() const {
    std::string r = Num(resolution);
    std::string s = "@PJL ENTER LANGUAGE=PCL\n<ESC>E<ESC>%0A<ESC>&u" + r + "D<ESC>*t" + r + "R<ESC>*c1F"
                    "<ESC>%0BWU0LT0,10,1;LTPW0TR0CF2LA1,1LA2,2LA3,10LO21DT\x03,1PP1<ESC>%0A<ESC>&l" + Num(copies) + "X";
    return Esc(s);
  }
  // lines per inch and top-margin lines for the printable top offset
  std::string Margin() const {
    if (top == 0) return "6d0E";
    if (top < 150) return "6d1E";
    if (top <= 180) return "4d1E";
    return "48d" + Num((2 * top + 29) / 30) + "E";
  }
  // The registration that puts pixel 0 at the printable area's left edge,
  // 12 points in, where the PCL logical page of Letter starts 0.25 inch in.
  // A back side bound on the long edge gives it mirrored: the printer
  // mirrors it back across that edge.
  static std::string Placement(bool back = false) { return back ? "<ESC>&l60U<ESC>&l0Z" : "<ESC>&l-60U<ESC>&l0Z"; }
  // The page header of a side. first: the sheet selection is unknown (the
  // first sheet), so paper, duplex and tray are all sent.
  std::string PageHeader(bool first, bool trayChanged = false, bool back = false) const {
    std::string s = "<ESC>%0A";
    if (first) s += "<ESC>&l" + Num(paperCode) + "a0o" + Margin();
    // dmDuplex 2 binds on the long edge (1), 3 on the short edge (2).
    if (first && duplex != 0) s += "<ESC>&l" + Num(duplex == 2 ? 1 : duplex == 3 ? 2 : 0) + "S";
    s += Placement(back) + "<ESC>&a0P<ESC>*pxY<ESC>*c" + Num(width) + "x" + Num(length) + "y0T<ESC>&l" + Num(bin) + "G";
    if (first || trayChanged) s += "<ESC>&l" + Num(tray) + "H";
    s += "<ESC>*r0F<ESC>%0BSC0," + Num(long(width) * resolution / 720) + ",0," + Num(long(length) * resolution / 720) +
         ",1,0,0;IP0," + Num(long(length) * 1016 / 720) + "," + Num(long(width) * 1016 / 720) + ",0;<ESC>%0A";
    return Esc(s);
  }
  // A side's page header with exactly the given selections: the paper-size
  // command, the duplex code (-1: none) and the tray (-1: none); the bin is
  // always sent; back: the back side of a sheet bound on the long edge.
  std::string Side(bool paper, int duplexCode, int trayCode, bool back = false) const {
    std::string s = "<ESC>%0A";
    if (paper) s += "<ESC>&l" + Num(paperCode) + "a0o" + Margin();
    if (duplexCode >= 0) s += "<ESC>&l" + Num(duplexCode) + "S";
    s += Placement(back) + "<ESC>&a0P<ESC>*pxY<ESC>*c" + Num(width) + "x" + Num(length) + "y0T<ESC>&l" + Num(bin) + "G";
    if (trayCode >= 0) s += "<ESC>&l" + Num(trayCode) + "H";
    s += "<ESC>*r0F<ESC>%0BSC0," + Num(long(width) * resolution / 720) + ",0," + Num(long(length) * resolution / 720) +
         ",1,0,0;IP0," + Num(long(length) * 1016 / 720) + "," + Num(long(width) * 1016 / 720) + ",0;<ESC>%0A";
    return Esc(s);
  }
  // The page-type command of an inserted or cover sheet (insertion key
  // "Insertion", the model's code texts).
  static std::string PageType(const std::string& code) {
    std::string text = "QRVPAGESET Insertion=" + code;
    return "\x1b&n" + Num(long(text.size()) + 1) + "Wx" + text;
  }
  // The side's form feed alone (a blank sheet has no sub-page to close).
  std::string SideFooter() const { return Esc("<ESC>%0A\f"); }
  // Closing the sub-page, then the side with a form feed.
  std::string PageFooter() const { return Esc("<ESC>%0A<ESC>%0A\f"); }
  std::string DocFooter() const { return Esc("<ESC>*c1F<ESC>E<ESC>%-12345X"); }

  // A job of plain pages with the given bodies.
  std::string Pages(const std::vector<std::string>& bodies) const {
    std::string s = PjlHeader() + DocHeader();
    for (size_t i = 0; i < bodies.size(); ++i) {
      if (i) s += PageFooter();
      s += PageHeader(i == 0, false, duplex == 2 && i % 2 == 1) + bodies[i];
    }
    return s + PageFooter() + DocFooter();
  }
};

std::string Doc(const std::vector<std::string>& pages, const std::string& name = "Test document") {
  std::string s = name.empty() ? "" : "name \"" + name + "\"\n";
  for (const std::string& p : pages) s += "page\n" + (p.empty() ? "" : "pass \"" + p + "\"\n");
  return s;
}

#define EXPECT_JOB(expected) EXPECT_EQ(Show(expected), Show(job_))

TEST_F(PrintJobTest, OnePage) {
  ASSERT_EQ(0, Print(Doc({"<ESC>*p300x300YHello"})));
  M600Job j;
  EXPECT_JOB(j.Pages({"\x1b*p300x300YHello"}));
}

TEST_F(PrintJobTest, OnePageWithoutNameAndWithCopies) {
  ASSERT_EQ(0, Print(Doc({"x"}, ""), "copies=3 resolution=300dpi"));
  M600Job j;
  j.jobName = "";
  j.copies = 3;
  j.resolution = 300;
  EXPECT_JOB(j.Pages({"x"}));
}

TEST_F(PrintJobTest, SeveralPagesDuplex) {
  ASSERT_EQ(0, Print(Doc({"one", "two", "three"}), "duplex=2"));
  M600Job j;
  j.duplex = 2;
  EXPECT_JOB(j.Pages({"one", "two", "three"}));
}

TEST_F(PrintJobTest, Tray) {
  // The tray is selected on the first sheet only; the bin on every side.
  ASSERT_EQ(0, Print(Doc({"a", "b"}), "tray=Lower"));
  M600Job j;
  j.tray = 4;
  EXPECT_JOB(j.Pages({"a", "b"}));
}

// A blank front cover from the manual feed: a blank sheet with the cover's
// page type before page 1, which then goes back to the default tray.
TEST_F(PrintJobTest, FrontCover) {
  ASSERT_EQ(0, Print(Doc({"one", "two"}), "frontcover=ManualFeed"));
  M600Job j;
  EXPECT_JOB(j.PjlHeader() + j.DocHeader() + j.Side(true, 0, 2) + M600Job::PageType("01") + j.SideFooter() +
             j.Side(false, -1, 1) + "one" + j.PageFooter() + j.Side(false, -1, -1) + "two" + j.PageFooter() +
             j.DocFooter());
}

// With duplex the cover sheet is printed simplex; page 1 starts a duplex sheet.
TEST_F(PrintJobTest, FrontCoverDuplex) {
  ASSERT_EQ(0, Print(Doc({"one", "two"}), "frontcover=ManualFeed duplex=2"));
  M600Job j;
  EXPECT_JOB(j.PjlHeader() + j.DocHeader() + j.Side(true, 0, 2) + M600Job::PageType("01") + j.SideFooter() +
             j.Side(false, 1, 1) + "one" + j.PageFooter() + j.Side(false, -1, -1, true) + "two" + j.PageFooter() +
             j.DocFooter());
}

// A blank back cover from the lower tray after the last page.
TEST_F(PrintJobTest, BackCover) {
  ASSERT_EQ(0, Print(Doc({"one", "two"}), "backcover=Lower"));
  M600Job j;
  EXPECT_JOB(j.PjlHeader() + j.DocHeader() + j.Side(true, 0, 1) + "one" + j.PageFooter() + j.Side(false, -1, -1) +
             "two" + j.PageFooter() + j.Side(false, -1, 4) + M600Job::PageType("02") + j.SideFooter() +
             j.DocFooter());
}

// A blank sheet from the lower tray before page 2, from the sample plug-in's
// list (the printer data value "InsertPages": page 2, kind 0 blank, source
// index 1) with sheet insertion on.
TEST_F(PrintJobTest, InsertedSheet) {
  ASSERT_EQ(0, Run("setdata 'Tessamar M600' InsertPages '2:0:1'"));
  int rc = Print(Doc({"one", "two", "three"}), "sheetinsertion=1");
  ASSERT_EQ(0, Run("setdata 'Tessamar M600' InsertPages ''"));
  ASSERT_EQ(0, rc);
  M600Job j;
  EXPECT_JOB(j.PjlHeader() + j.DocHeader() + j.Side(true, 0, 1) + "one" + j.PageFooter() + j.Side(false, -1, 4) +
             M600Job::PageType("03") + j.SideFooter() + j.Side(false, -1, 1) + "two" + j.PageFooter() +
             j.Side(false, -1, -1) + "three" + j.PageFooter() + j.DocFooter());
}

// ---- N-up and poster ------------------------------------------------------
// With N-up the page header selects the sheet (the paper turned for 2-up),
// each cell gets its own registration offsets (decipoints) and HP-GL/2 frame,
// and the graphics library draws the cell's outline with its drop shadow
// (the devmode's border bit) when the page is sent.
struct NupJob : M600Job {
  bool landscape = false;  // the sheet's orientation
  std::string Sheet(bool first) const {
    int w = landscape ? length : width, h = landscape ? width : length;
    std::string s = "<ESC>%0A";
    if (first) s += "<ESC>&l" + Num(paperCode) + "a" + (landscape ? "1" : "0") + "o" + Margin() + "<ESC>&l0S";
    s += "<ESC>&a0P<ESC>*pxY<ESC>*c" + Num(w) + "x" + Num(h) + "y0T<ESC>&l" + Num(bin) + "G";
    if (first) s += "<ESC>&l" + Num(tray) + "H";
    return Esc(s + "<ESC>*r0F");
  }
  // The cell header: PCL forced twice (sub-page, registration), the cell's
  // offsets with the sheet's placement (pixel 0 at the printable area's
  // edge, 12 points in, where the logical page of Letter starts 0.25 inch
  // in across the portrait sheet and 0.2 inch along the landscape one),
  // then the HP-GL/2 scale of the sheet.
  std::string Cell(int u, int z) const {
    int w = landscape ? length : width, h = landscape ? width : length;
    if (landscape) z += 24;
    else u -= 60;
    return Esc("<ESC>%0A<ESC>%0A<ESC>&l" + Num(u) + "U<ESC>&l" + Num(z) + "Z<ESC>%0BSC0," +
               Num(long(w) * resolution / 720) + ",0," + Num(long(h) * resolution / 720) + ",1,0,0;IP0," +
               Num(long(h) * 1016 / 720) + "," + Num(long(w) * 1016 / 720) + ",0;<ESC>%0A");
  }
  // The outline drawn at the end of a cell (transparency sent on the first
  // use only), then the switch back to PCL.
  static std::string Outline(const std::string& frame, bool first) {
    return std::string(first ? "\x1b*v1N\x1b*v1O" : "") + "\x1b%0BMC1,240SP1FTSVPW0LT;IW;" + frame + "\x1b%0A";
  }
  std::string CellEnd() const { return Esc("<ESC>%0A"); }  // the sub-page's footer
};

// 2-up: two portrait pages side by side on a landscape sheet; three pages
// make two sheets. The cell is 3840 x 5880 of the sheet's 7680 x 5880; the
// second cell's registration moves the page by -3840 decipoints along Z,
// since the offsets are given in the sheet's portrait frame.
TEST_F(PrintJobTest, TwoUp) {
  ASSERT_EQ(0, Print(Doc({"one", "two", "three"}), "nup=2"));
  NupJob j;
  j.landscape = true;
  const std::string frame = "PE<=\xe5g\xcb;ER3162,4092PE<=Yb\xc0" "E\xcc;RR15,4092PE<=C\xc0_K\xc1;RR3162,15";
  // After the driver's outline, passthrough bytes find the PCL defaults
  // again; after them, the driver enters PCL again.
  const std::string defaults = "\x1b*l252O\x1b*v0N\x1b*v0O\x1b*v0T", pcl = "\x1b%0A";
  EXPECT_JOB(j.PjlHeader() + j.DocHeader() + j.Sheet(true) + j.Cell(0, 0) + "one" + pcl +
             NupJob::Outline(frame, true) + j.CellEnd() + j.Cell(0, -3840) + defaults + "two" + pcl +
             NupJob::Outline(frame, true) + j.CellEnd() + j.SideFooter() + j.Sheet(false) + j.Cell(0, 0) + defaults +
             "three" + pcl + NupJob::Outline(frame, true) + j.CellEnd() + j.SideFooter() + j.DocFooter());
}

// 4-up: a portrait sheet of 2 x 2 cells of 2940 x 3840 decipoints; three
// pages fill three cells, the fourth stays empty.
TEST_F(PrintJobTest, FourUp) {
  ASSERT_EQ(0, Print(Doc({"one", "two", "three"}), "nup=4"));
  NupJob j;
  const std::string frame = "PE<=\xdb" "C\xc0;ER2421,3132PE<=EK\xc0[\xc0;RR12,3132PE<=\xf3{a\xc0;RR2421,12";
  const std::string defaults = "\x1b*l252O\x1b*v0N\x1b*v0O\x1b*v0T", pcl = "\x1b%0A";
  EXPECT_JOB(j.PjlHeader() + j.DocHeader() + j.Sheet(true) + j.Cell(0, 0) + "one" + pcl +
             NupJob::Outline(frame, true) + j.CellEnd() + j.Cell(2940, 0) + defaults + "two" + pcl +
             NupJob::Outline(frame, true) + j.CellEnd() + j.Cell(0, 3840) + defaults + "three" + pcl +
             NupJob::Outline(frame, true) + j.CellEnd() + j.SideFooter() + j.DocFooter());
}

// A poster at 200 %: the page is printed as 2 x 2 tiles, each a sheet of
// its own; the graphics engine replays the page once per band.
TEST_F(PrintJobTest, PosterOfFourTiles) {
  ASSERT_EQ(0, Print(Doc({"tile"}), "poster=1 zoom=200"));
  NupJob j;
  std::string tiles;
  for (int t = 0; t < 4; ++t) tiles += j.Sheet(t == 0) + j.Cell(0, 0) + "tile" + j.CellEnd() + j.SideFooter();
  EXPECT_JOB(j.PjlHeader() + j.DocHeader() + tiles + j.DocFooter());
}

// The application turns the paper to landscape between the pages (a device
// reset): the new device carries the document on, and the job stream sends
// only the orientation form (reverse landscape: the model turns landscape
// pages by minus 90 degrees) with the turned frame and scale.
TEST_F(PrintJobTest, DeviceResetBetweenPages) {
  ASSERT_EQ(0, Print("name \"Test document\"\npage\npass \"one\"\nreset orientation=1\npage\npass \"two\"\n"));
  M600Job j;
  EXPECT_JOB(j.PjlHeader() + j.DocHeader() + j.Side(true, 0, 1) + "one" + j.PageFooter() +
             j.Esc("<ESC>%0A<ESC>&l3o6d1E<ESC>&l0U<ESC>&l-24Z<ESC>&a0P<ESC>*pxY<ESC>*c7680x5880y0T<ESC>&l1G<ESC>*r0F"
                   "<ESC>%0BSC0,6400,0,4900,1,0,0;IP0,8297,10837,0;<ESC>%0A") +
             "two" + j.PageFooter() + j.DocFooter());
}

// ---- Pictures -------------------------------------------------------------

// Writes an RGB PNG (no compression level games: stored through zlib).

// A black-and-white picture at its own size: a bit-block copy that reaches
// the printer as PCL raster at the cursor, black as set bits, each row in
// the smallest encoding (unencoded on a tie, an empty delta row for a row
// equal to the one before).
TEST_F(PrintJobTest, PictureOnTheMonochromeModel) {
  WritePng(root_ + "/bw.png", 16, 4, [](int x, int y) -> unsigned { return (x / 4 + y / 2) % 2 ? 0xFFFFFF : 0; });
  ASSERT_EQ(0, Print("name \"Test document\"\npage\nimage " + root_ + "/bw.png 100 200\n"));
  M600Job j;
  EXPECT_JOB(j.PjlHeader() + j.DocHeader() + j.Side(true, 0, 1) +
             j.Esc("<ESC>*l204O<ESC>*v1N<ESC>*v1O<ESC>*p100x200Y<ESC>*r16s4T<ESC>*r1A"
                   "<ESC>*b0m2W\xf0\xf0<ESC>*b3m0W<ESC>*b0m2W\x0f\x0f<ESC>*b3m0W<ESC>*rC") +
             j.PageFooter() + j.DocFooter());
}

// The sample document's pictures on both sample models: monochrome through
// the halftone, colour with the configure-image-data command.
TEST_F(PrintJobTest, SampleDocumentOnBothModels) {
  ASSERT_EQ(0, Run("install 'Tessamar C500' " + Quote(kModels + "/TC500.PDD")));
  const std::string doc = ReadFile(std::string(ORRI_SOURCE_DIR) + "/samples/letter.odoc");
  std::string withPaths;
  std::istringstream in(doc);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("image ", 0) == 0) line = "image " + std::string(ORRI_SOURCE_DIR) + "/samples/" + line.substr(6);
    if (line.rfind("rect ", 0) == 0 && line.find("pattern ") != std::string::npos)
      line.replace(line.find("pattern ") + 8, 0, std::string(ORRI_SOURCE_DIR) + "/samples/");
    withPaths += line + "\n";
  }
  for (const char* printer : {"Tessamar M600", "Tessamar C500"}) {
    SCOPED_TRACE(printer);
    ASSERT_EQ(0, Print(withPaths, "duplex=2", printer));
    EXPECT_EQ(job_.rfind("\x1b%-12345X@PJL\n", 0), 0u);
    const std::string footer = "\x1b*c1F\x1b" "E\x1b%-12345X";
    ASSERT_GT(job_.size(), footer.size());
    EXPECT_EQ(job_.substr(job_.size() - footer.size()), footer);
    auto count = [&](const std::string& what) {
      size_t n = 0;
      for (size_t at = job_.find(what); at != std::string::npos; at = job_.find(what, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("\x1b%0A\f"), 2u) << "two pages";
    // One raster picture a page: started at the cursor, on the colour model
    // the stretched one scaled by the printer ("<ESC>*r3A").
    const bool colour = std::string(printer) == "Tessamar C500";
    EXPECT_EQ(count("\x1b*r1A") + count("\x1b*r3A"), 2u);
    EXPECT_EQ(count("\x1b*r3A"), colour ? 1u : 0u);
    EXPECT_EQ(count("\x1b*rC"), 2u);
    // Configure image data: in the document header, for the text's palette
    // and for each picture.
    EXPECT_EQ(count("\x1b*v6W"), colour ? 4u : 0u);
    // The three rectangles: the hatched and the pattern brush are sent as
    // user-defined patterns ("<ESC>*c#g#W") and filled with them (FT22).
    size_t patterns = 0;
    for (size_t at = job_.find("\x1b*c"); at != std::string::npos; at = job_.find("\x1b*c", at + 1)) {
      size_t k = at + 3;
      while (k < job_.size() && std::isdigit(static_cast<unsigned char>(job_[k]))) ++k;
      if (k > at + 3 && k < job_.size() && job_[k] == 'g') ++patterns;
    }
    EXPECT_GE(patterns, 2u);
    EXPECT_GE(count("FT22,"), 1u);
  }
}

TEST_F(PrintJobTest, DocumentNameIsFilteredInPjl) {
  ASSERT_EQ(0, Print(Doc({"p"}, "Bad\\x1b%-12345X\\nname")));
  M600Job j;
  j.jobName = "Bad%-12345Xname";
  EXPECT_JOB(j.Pages({"p"}));
}

TEST_F(PrintJobTest, FailedWriteFailsTheJob) {
  // Every k-th write: the job must be reported as failed and leave no file.
  for (int k : {1, 2, 3, 5}) {
    SCOPED_TRACE(k);
    EXPECT_NE(0, Print(Doc({"one", "two"}), "--fail-write " + std::to_string(k)));
    EXPECT_FALSE(exists_);
    EXPECT_NE(0, Print(Doc({"one", "two"}), "--fail-write " + std::to_string(k) + ":1"));
    EXPECT_FALSE(exists_);
  }
}

TEST_F(PrintJobTest, BadDocumentAndPrinter) {
  EXPECT_NE(0, Print("pass \"x\"\n"));
  EXPECT_NE(0, Print(Doc({"x"}), "", "No Such Printer"));
  EXPECT_NE(0, Print(Doc({"x"}), "paper=A3"));
}

// The rear bin stacks in reverse: the job is recorded and replayed last page
// first, every sheet repeating its whole selection, and every page ends
// self-contained by deleting the soft fonts ("<ESC>*c1F").
TEST_F(PrintJobTest, ReverseStackingBinPrintsLastPageFirst) {
  ASSERT_EQ(0, Print(Doc({"one", "two", "three"}), "bin=Rear"));
  M600Job j;
  j.bin = 2;
  // The passthrough bytes may have left PCL: the page's end enters it again.
  const std::string end = "\x1b%0A\x1b*c1F";
  EXPECT_JOB(j.PjlHeader() + j.DocHeader() + j.PageHeader(true) + "three" + end + j.PageFooter() +
             j.PageHeader(true) + "two" + end + j.PageFooter() + j.PageHeader(true) + "one" + end + j.PageFooter() +
             j.DocFooter());
}

// A job compiles a changed description once and stores what it compiled: the
// next job reads the store, so it keeps that version although the description
// changed again (with an older time).
TEST_F(PrintJobTest, JobRefreshesTheStoredConfiguration) {
  const std::string root = root_ + "/store";
  fs::create_directories(root);
  UseWindowsVersion(root);
  ASSERT_EQ(0, RunHost(root, "install 'Tessamar M600' " + Quote(kModels + "/TM600.PDD")));
  const std::string pdd = root + "/drives/c/WINDOWS/system32/spool/drivers/w32x86/3/TM600.PDD";
  const std::string original = ReadFile(pdd);
  ASSERT_FALSE(original.empty());
  auto describe = [&](const std::string& version, fs::file_time_type when) {
    std::ofstream(pdd, std::ios::binary | std::ios::trunc) << original << "*FileVersion: \"" << version << "\"\n";
    fs::last_write_time(pdd, when);
  };
  auto printedVersion = [&]() -> std::string {
    const std::string doc = root + "/doc.odoc", out = root + "/job.prn";
    std::ofstream(doc, std::ios::binary) << Doc({"x"});
    if (RunHost(root, "print 'Tessamar M600' " + Quote(doc) + " --out " + Quote(out)) != 0) return "(failed)";
    const std::string job = ReadFile(out), key = "@PJL COMMENT PDD Version: ";
    const size_t at = job.find(key);
    return at == std::string::npos ? "(none)" : job.substr(at + key.size(), job.find('\n', at) - at - key.size());
  };
  const auto now = fs::file_time_type::clock::now();
  describe("2.00", now);
  EXPECT_EQ(printedVersion(), "2.00");
  describe("3.00", now - std::chrono::hours(24 * 365 * 20));
  EXPECT_EQ(printedVersion(), "2.00") << "the second job reads the store the first one wrote";
}


}  // namespace
