// Sheet and page sequencing on a job record of the monochrome sample model
// (Letter, 600 dpi): the calls at every page start as the job stream makes
// them (previous page footer, page header), the job's end, and the bytes
// that reach the printer.
#include "jobstream/sequence.h"

#include <gtest/gtest.h>

#include <string>

#include "config/devinfo.h"
#include "config/drvlib.h"
#include "config/drvmem.h"
#include "jobstream/pcljob.h"
#include "jobstream/umpd.h"
#include "record_fixture.h"
#include "plat/machine.h"
#include "plat/spooler.h"

namespace {

const std::string kModelDir = std::string(ORRI_FIXTURE_DIR) + "/../models";

// "~" stands for the escape byte, "^" for the form feed.
std::string E(std::string s) {
  for (char& c : s) {
    if (c == '~') c = '\x1b';
    if (c == '^') c = '\x0c';
  }
  return s;
}

class Sequence : public JobRecordTest {
 protected:
  // A page start as the job stream makes it: the language is undetermined,
  // the previous page is closed and this one opened.
  std::string StartPage() {
    record_->bOutputMode = OUTPUTMODE_UNKNOWN;
    WritePageFooter(record_);
    WritePageHeader(record_);
    return Out();
  }
  // The page's end: the device counts it.
  void EndPage() { record_->lPagesSent++; }
  std::string EndJob() {
    WriteJobCleanUp(record_);
    return Out();
  }
  void SetInserts(const std::u16string& text) {
    ASSERT_EQ(SetPrinterDataW(printer_, u"InsertPages", REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
              0u);
    dm_.priv.dwFeatures |= ENVF_SHEET_INSERTION;
  }
};

// Whole-page HP-GL/2 set-up of Letter at 600 dpi (printable 5880 x 7680
// decipoints: 4900 x 6400 pixels, 8297 x 10837 plotter units).
const std::string kHpgl = "~%0BSC0,4900,0,6400,1,0,0;IP0,10837,8297,0;~%0A";
const std::string kFrame = "~&l-60U~&l0Z~&a0P~*pxY~*c5880x7680y0T";  // pixel 0 at the printable area's edge
// A back side bound on the long edge: the placement given mirrored, which
// the printer mirrors back.
const std::string kBackFrame = "~&l60U~&l0Z~&a0P~*pxY~*c5880x7680y0T";
// The first page header of a job: size and orientation, duplex, frame, bin, tray.
std::string FirstHeader(const std::string& duplex, int tray, int bin = 1) {
  return E("~%0A~&l2a0o6d1E" + duplex + kFrame + "~&l" + std::to_string(bin) + "G~&l" + std::to_string(tray) +
           "H~*r0F" + kHpgl);
}
// A page header on the same selection; optionally with another tray or bin,
// or for the back side of a sheet bound on the long edge.
std::string SameHeader(int tray = 0, int bin = 1, const std::string& duplex = "", bool back = false) {
  return E("~%0A" + duplex + (back ? kBackFrame : kFrame) + "~&l" + std::to_string(bin) + "G" +
           (tray ? "~&l" + std::to_string(tray) + "H" : std::string()) + "~*r0F" + kHpgl);
}
// Page-type commands of the model ("Insertion" key; BlankDummy is E2).
std::string PageType(const std::string& code) {
  const std::string text = "QRVPAGESET Insertion=" + code;
  return E("~&n" + std::to_string(text.size() + 1) + "Wx" + text);
}
const std::string kPageEnd = E("~%0A~%0A^");  // sub-page closed, side closed

TEST_F(Sequence, OnePageSimplex) {
  EXPECT_EQ(StartPage(), FirstHeader("~&l0S", 1));
  EndPage();
  EXPECT_EQ(EndJob(), kPageEnd);
  EXPECT_EQ(record_->bPageBits, 0);
}

TEST_F(Sequence, SimplexPagesGetAFormFeedAtTheNextStart) {
  EXPECT_EQ(StartPage(), FirstHeader("~&l0S", 1));
  EndPage();
  EXPECT_EQ(StartPage(), kPageEnd + SameHeader());
  EndPage();
  EXPECT_EQ(StartPage(), kPageEnd + SameHeader());
  EndPage();
  EXPECT_EQ(EndJob(), kPageEnd);
}

TEST_F(Sequence, DuplexWithBlankBackCover) {
  dm_.dm.dmDuplex = 2;
  dm_.priv.wBackCover = COVER_ON | 1;  // blank, from the lower tray (code 4)
  EXPECT_EQ(StartPage(), FirstHeader("~&l1S", 1));
  EndPage();
  EXPECT_EQ(StartPage(), kPageEnd + SameHeader(0, 1, "", true));
  EndPage();
  EXPECT_EQ(StartPage(), kPageEnd + SameHeader());
  EndPage();
  // Page 3 sits on the front of sheet 2: its back stays blank (BlankDummy),
  // then the cover sheet follows, simplex, from its own tray.
  EXPECT_EQ(EndJob(), kPageEnd + SameHeader(0, 1, "", true) + PageType("E2") + E("~%0A^") +
                          SameHeader(4, 1, "~&l0S") + PageType("02") + E("~%0A^"));
  EXPECT_EQ(record_->lSubPageCounter, 0);
  EXPECT_EQ(record_->pCurInsert, nullptr);
}

TEST_F(Sequence, DuplexBackSideNeedingAnotherBinStartsANewSheet) {
  dm_.dm.dmDuplex = 2;
  EXPECT_EQ(StartPage(), FirstHeader("~&l1S", 1));
  EndPage();
  dm_.priv.wOutputBin = 1;  // the rear bin, code 2
  // The first sheet gets a blank back side from its own selection.
  EXPECT_EQ(StartPage(), kPageEnd + SameHeader(0, 1, "", true) + PageType("E2") + E("~%0A^") + SameHeader(0, 2));
  EXPECT_EQ(record_->lSubPageCounter, 0);
  EndPage();
  EXPECT_EQ(EndJob(), kPageEnd);
}

TEST_F(Sequence, FirstSheetSourceRule) {
  struct Case {
    DWORD duplex;
    int trays[4];  // page 1..4
  } cases[] = {{1, {4, 1, 1, 1}}, {2, {4, 4, 1, 1}}};
  for (const Case& c : cases) {
    dm_.dm.dmDuplex = static_cast<SHORT>(c.duplex);
    dm_.priv.bSourceControl = 1;
    dm_.priv.dwFirstSheetSource = 1;  // lower tray, code 4
    dm_.priv.wSource = 0;             // upper tray, code 1
    for (int page = 0; page < 4; ++page) {
      PAGEINFO p{};
      record_->lPagesSent = page;
      DetermineTraySelections(record_, &p);
      EXPECT_EQ(p.lTraySelect, c.trays[page]) << "duplex " << c.duplex << " page " << page + 1;
      EXPECT_EQ(p.lBinSelect, 1);
    }
  }
}

TEST_F(Sequence, FrontCoverBlankBeforePageOne) {
  dm_.priv.wFrontCover = COVER_ON | 1;  // blank, lower tray (code 4)
  EXPECT_EQ(StartPage(), FirstHeader("~&l0S", 4) + PageType("01") + E("~%0A^") + SameHeader(1));
  EndPage();
  EXPECT_EQ(EndJob(), kPageEnd);
}

TEST_F(Sequence, InsertedPrintedSheetFromAnotherTray) {
  SetInserts(u"2:1:1");  // page 2 printed simplex from the lower tray
  EXPECT_EQ(StartPage(), FirstHeader("~&l0S", 1));
  EndPage();
  EXPECT_EQ(StartPage(), kPageEnd + SameHeader(4) + PageType("13"));
  EndPage();
  EXPECT_EQ(StartPage(), kPageEnd + SameHeader(1));
  EXPECT_EQ(record_->pCurInsert, nullptr);
  EndPage();
  EXPECT_EQ(EndJob(), kPageEnd);
}

TEST_F(Sequence, InsertedBlankSeparator) {
  SetInserts(u"2:0:2");  // a blank sheet from the manual feed (code 2) before page 2
  EXPECT_EQ(StartPage(), FirstHeader("~&l0S", 1));
  EndPage();
  EXPECT_EQ(StartPage(), kPageEnd + SameHeader(2) + PageType("03") + E("~%0A^") + SameHeader(1));
  EndPage();
  EXPECT_EQ(EndJob(), kPageEnd);
}

TEST_F(Sequence, FrontCoverKinds) {
  struct Case {
    WORD cover;
    std::string first;   // what page 1's start writes
    std::string second;  // and page 2's
  } cases[] = {
      // Printed simplex from the lower tray: page 1 is the cover itself.
      {COVER_ON | (1 << COVER_KIND_SHIFT) | 1, FirstHeader("~&l0S", 4) + PageType("11"), SameHeader(1)},
      // An unknown kind: a blank sheet whose page type falls back to NormalPage.
      {COVER_ON | (3 << COVER_KIND_SHIFT) | 2,
       FirstHeader("~&l0S", 2) + PageType("NormalPage") + E("~%0A^") + SameHeader(1), SameHeader()},
  };
  for (const Case& c : cases) {
    ClearInsertPages(&record_->insertList);
    DrvFree(record_);
    record_ = CreateUMPDDev();
    ASSERT_NE(record_, nullptr);
    record_->pDevmode = &dm_;
    record_->hPrinter = printer_;
    record_->pCmdBuf = cmdbuf_;
    ASSERT_TRUE(GetPaperFormat(&dm_, &record_->paperFormat, letter_, 1, 1));
    dm_.priv.wFrontCover = c.cover;
    EXPECT_EQ(StartPage(), c.first) << c.cover;
    EndPage();
    EXPECT_EQ(StartPage(), kPageEnd + c.second) << c.cover;
    EXPECT_EQ(record_->pCurInsert, nullptr);
    EndPage();
    EXPECT_EQ(EndJob(), kPageEnd);
  }
}

TEST_F(Sequence, PrintedInsertBeforeTheFirstPage) {
  // The list is built by the first search; the second search must start
  // from the same place, or the printed entry would be passed over.
  SetInserts(u"1:1:1");
  EXPECT_EQ(StartPage(), FirstHeader("~&l0S", 4) + PageType("13"));
  EndPage();
  EXPECT_EQ(StartPage(), kPageEnd + SameHeader(1));
  EndPage();
  EXPECT_EQ(EndJob(), kPageEnd);
}

TEST_F(Sequence, PendingBackCoverAtTheEnd) {
  struct Case {
    LONG counter, perSide, duplex;
    DWORD reorder;
    bool kept;
  } cases[] = {
      {4, 1, 2, 0, true},    {3, 1, 2, 0, false},            // duplex, n = 1: even kept, odd dropped
      {2, 2, 1, 0, true},    {3, 2, 1, 0, false},            // a side begun but not full
      {6, 2, 2, 0, false},   {4, 2, 2, 0, true},             // back side just begun / sheet complete
      {7, 2, 2, 0, false},   {7, 2, 2, 0x400, true},         // inside a back side: kept only with 0x400
  };
  for (const Case& c : cases) {
    record_->layout.nSubPages = c.perSide;
    record_->layout.aSel[SEL_REORDER] = static_cast<LONG>(c.reorder);
    record_->lSubPageCounter = c.counter;
    record_->bInsertFlags = INSFLAG_BACKCOVER_PENDING;
    PAGEINFO p{};
    p.lDuplex = c.duplex;
    SetOptBackCover(record_, &p);
    EXPECT_EQ((record_->bInsertFlags & INSFLAG_BACKCOVER_PENDING) != 0, c.kept)
        << c.counter << "/" << c.perSide << " duplex " << c.duplex << " reorder " << c.reorder;
  }
}

TEST_F(Sequence, LongPaperSelectTextStaysInItsField) {
  // A model whose Letter code text is 45 characters long.
  std::string pdd = ReadHostFileAbsolute(kModelDir + "/TM600.PDD");
  const std::string code = std::string(45, '7');
  auto replace = [&pdd](const std::string& from, const std::string& to) {
    const size_t at = pdd.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    pdd.replace(at, from.size(), to);
  };
  replace("*Product: \"Tessamar M600\"", "*Product: \"Tessamar M601\"");
  replace("*PageSize Letter/Letter: \"2\"", "*PageSize Letter/Letter: \"" + code + "\"");
  WriteHostFile("drives/c/DRIVERS/TM601.PDD", pdd);
  WriteHostFile("drives/c/DRIVERS/TM601.DLL", ReadHostFileAbsolute(kModelDir + "/TM600.DLL"));
  ASSERT_TRUE(InstallPrinter(u"Q", u"C:\\DRIVERS\\TM601.PDD"));
  HANDLE q = nullptr;
  PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(u"Q", &q, &all));
  ENVDEVMODE dm = dm_;
  dm.dm.dmDeviceName[0] = u'Q';
  dm.priv.hPrinter = q;
  dm.priv.hCfg = nullptr;
  ENV_SetModelName(&dm, "Tessamar M601");
  DiscardDeviceInfo(nullptr);
  ASSERT_TRUE(RetrieveDeviceInfo(&dm));
  dm.priv.wPaper = static_cast<WORD>(GetPaperIndex(&dm, 1));
  dm.priv.wFeed = 7;
  record_->pDevmode = &dm;
  PAGEINFO p{};
  DeterminePageSelection(record_, &p);
  EXPECT_EQ(std::string(p.szPaperSelect), code.substr(0, 39));
  EXPECT_EQ(p.lPaperFeed, 7);
  record_->pDevmode = &dm_;
  DiscardDeviceInfo(nullptr);
  ClosePrinter(q);
}

TEST_F(Sequence, NothingWithoutARecord) {
  EXPECT_FALSE(WritePageHeader(nullptr));
  EXPECT_TRUE(WritePageFooter(nullptr));
  WriteJobCleanUp(nullptr);
  record_->pDevmode = nullptr;
  EXPECT_FALSE(WritePageHeader(record_));
  WriteJobCleanUp(record_);
  EXPECT_EQ(Out(), "");
}

}  // namespace
namespace {

// ---- N-up -----------------------------------------------------------------------

// 2-up on Letter: the sheet is turned (landscape, printable 7680 x 5880
// decipoints = 6400 x 4900 pixels, 10837 x 8297 plotter units); cell 1
// starts 3200 pixels across, which the turned sheet registers as
// (0, -3200 x 720 / 600) decipoints. Every cell also carries the sheet's
// placement, which puts its pixel 0 at the printable area's edge (12 points
// in) instead of the logical page's: 24 along the landscape sheet (0.2 inch
// in), -60 across the portrait one (0.25 inch in); back sides mirror it
// with the cell's offset.
const std::string kHpgl2up = "~%0BSC0,6400,0,4900,1,0,0;IP0,8297,10837,0;~%0A";
const std::string kFrame2up = "~&a0P~*pxY~*c7680x5880y0T";
// The portrait sheet of 4-up: its cells are registered one by one.
const std::string kNupFrame = "~&a0P~*pxY~*c5880x7680y0T";
std::string Regist(int dx, int dy, const std::string& hpgl) {
  return E("~%0A~%0A~&l" + std::to_string(dx) + "U~&l" + std::to_string(dy) + "Z" + hpgl);
}

class NupSequence : public Sequence {
 protected:
  void Nup(BYTE count) {
    dm_.priv.bNup = count;
    InitLayout(&record_->layout, count);
    DefaultLayout(&record_->layout);
  }
};

TEST_F(NupSequence, TwoUpCellsShareASide) {
  Nup(2);
  EXPECT_EQ(StartPage(), E("~%0A~&l2a1o6d1E~&l0S" + kFrame2up + "~&l1G~&l1H~*r0F") + Regist(0, 24, kHpgl2up));
  EndPage();
  // Cell 1: only the sub-page closes and opens.
  EXPECT_EQ(StartPage(), E("~%0A") + Regist(0, -3816, kHpgl2up));
  EndPage();
  // Cell 0 of the next sheet: the side is closed with a form feed first.
  EXPECT_EQ(StartPage(), kPageEnd + E("~%0A" + kFrame2up + "~&l1G~*r0F") + Regist(0, 24, kHpgl2up));
  EndPage();
  // The half-used last side is ended as it is.
  EXPECT_EQ(EndJob(), kPageEnd);
  EXPECT_EQ(record_->lSubPageCounter, 3);
}

// The back side's offsets are mirrored across the edge the sheet turns
// about. The 2-up cells lie along the Letter sheet's length (the offsets'
// Z): long-edge binding (dmDuplex 2, "<ESC>&l1S") keeps their sign,
// short-edge binding (3, "<ESC>&l2S") changes it.
TEST_F(NupSequence, TwoUpLongEdgeDuplexBackSideKeepsTheRegistration) {
  dm_.dm.dmDuplex = 2;
  Nup(2);
  EXPECT_EQ(StartPage(), E("~%0A~&l2a1o6d1E~&l1S" + kFrame2up + "~&l1G~&l1H~*r0F") + Regist(0, 24, kHpgl2up));
  EndPage();
  EXPECT_EQ(StartPage(), E("~%0A") + Regist(0, -3816, kHpgl2up));
  EndPage();
  EXPECT_EQ(StartPage(), kPageEnd + E("~%0A" + kFrame2up + "~&l1G~*r0F") + Regist(0, 24, kHpgl2up));
  EndPage();
  EXPECT_EQ(StartPage(), E("~%0A") + Regist(0, -3816, kHpgl2up));
  EndPage();
  EXPECT_EQ(EndJob(), kPageEnd);
}

TEST_F(NupSequence, TwoUpShortEdgeDuplexBackSideMirrorsTheRegistration) {
  dm_.dm.dmDuplex = 3;
  Nup(2);
  EXPECT_EQ(StartPage(), E("~%0A~&l2a1o6d1E~&l2S" + kFrame2up + "~&l1G~&l1H~*r0F") + Regist(0, 24, kHpgl2up));
  EndPage();
  EXPECT_EQ(StartPage(), E("~%0A") + Regist(0, -3816, kHpgl2up));
  EndPage();
  EXPECT_EQ(StartPage(), kPageEnd + E("~%0A" + kFrame2up + "~&l1G~*r0F") + Regist(0, -24, kHpgl2up));
  EndPage();
  EXPECT_EQ(StartPage(), E("~%0A") + Regist(0, 3816, kHpgl2up));
  EndPage();
  EXPECT_EQ(EndJob(), kPageEnd);
}

TEST_F(NupSequence, FourUpRegistersEveryCell) {
  Nup(4);
  // 4-up keeps the portrait sheet; cells of 2450 x 3200 pixels.
  EXPECT_EQ(StartPage(), E("~%0A~&l2a0o6d1E~&l0S" + kNupFrame + "~&l1G~&l1H~*r0F") +
                             Regist(-60, 0, E(kHpgl)));
  const int cells[3][2] = {{2880, 0}, {-60, 3840}, {2880, 3840}};
  for (const auto& c : cells) {
    EndPage();
    EXPECT_EQ(StartPage(), E("~%0A") + Regist(c[0], c[1], E(kHpgl)));
  }
  EndPage();
  EXPECT_EQ(StartPage(), kPageEnd + E("~%0A" + kNupFrame + "~&l1G~*r0F") + Regist(-60, 0, E(kHpgl)));
  EndPage();
  EXPECT_EQ(EndJob(), kPageEnd);
}

TEST_F(NupSequence, ForcedEjectFillsTheSideWithBlankCells) {
  Nup(2);
  EXPECT_EQ(StartPage(), E("~%0A~&l2a1o6d1E~&l0S" + kFrame2up + "~&l1G~&l1H~*r0F") + Regist(0, 24, kHpgl2up));
  EndPage();
  // The device's next layout image asks for the rear bin: cell 1 stays
  // blank, the side ends, and the page starts a new sheet in cell 0.
  record_->layout.pageInfo.lBinSelect = 2;
  EXPECT_EQ(StartPage(), E("~%0A~%0A^~%0A" + kFrame2up + "~&l2G~*r0F") + Regist(0, 24, kHpgl2up));
  EXPECT_EQ(record_->lSubPageCounter, 0);
  EndPage();
  EXPECT_EQ(EndJob(), kPageEnd);
}

TEST_F(NupSequence, DuplicateModeLeavesTheSecondHalfBlank) {
  Nup(4);
  StartPage();
  // Duplicate mode (booklet mode 2) as the device's layout image carries it.
  record_->layout.aSel[SEL_REORDER] = 2;
  EndPage();
  EXPECT_EQ(StartPage(), E("~%0A") + Regist(2880, 0, E(kHpgl)));
  EndPage();
  // The third page would take cell 2: cells 2 and 3 are written blank (no
  // bytes), the side ends, and the page opens the next side in cell 0. The
  // reordered job repeats every selection on it.
  EXPECT_EQ(StartPage(), E("~%0A~%0A^~%0A~&l2a0o6d1E~&l0S" + kNupFrame + "~&l1G~&l1H~*r0F") + Regist(-60, 0, E(kHpgl)));
  EXPECT_EQ(record_->lSubPageCounter, 4);
}

TEST_F(NupSequence, ReorderedJobEndsWithCompleteSheets) {
  dm_.dm.dmDuplex = 2;
  Nup(2);
  EXPECT_EQ(StartPage(), E("~%0A~&l2a1o6d1E~&l1S" + kFrame2up + "~&l1G~&l1H~*r0F") + Regist(0, 24, kHpgl2up));
  // The job is reordered (as the device's layout image says).
  record_->layout.aSel[SEL_REORDER] = REORDER_REVERSE_STACK;
  EndPage();
  // One page on a 2-up duplex sheet: cell 1 is blank, then the back side
  // gets a header (orientation form only: the back side keeps the sheet's
  // paper, duplex and tray), the BlankDummy page type and two blank cells.
  EXPECT_EQ(EndJob(), kPageEnd + E("~%0A~&l1o6d1E" + kFrame2up + "~&l1G~*r0F") + PageType("E2") + E("~%0A^"));
  EXPECT_EQ(record_->lSubPageCounter, 0);
  EXPECT_EQ(record_->bPageBits, 0);
}

TEST_F(NupSequence, PosterTilesEachTakeASheet) {
  dm_.priv.dwFeatures |= ENVF_POSTER;
  dm_.priv.wZoom = 200;
  Nup(1);
  EXPECT_EQ(StartPage(), E("~%0A~&l2a0o6d1E~&l0S" + kNupFrame + "~&l1G~&l1H~*r0F") +
                             Regist(-60, 0, E(kHpgl)));
  EXPECT_EQ(record_->layout.nSubPages, 1);
  EndPage();
  // The next tile of the band loop: the layout stays on its cell.
  record_->layout.poster.nAcross = 2;
  record_->layout.poster.nDown = 1;
  record_->layout.poster.nColumn = 1;
  EXPECT_EQ(StartPage(), kPageEnd + E("~%0A" + kNupFrame + "~&l1G~*r0F") + Regist(-60, 0, E(kHpgl)));
  EndPage();
  EXPECT_EQ(EndJob(), kPageEnd);
}

}  // namespace
