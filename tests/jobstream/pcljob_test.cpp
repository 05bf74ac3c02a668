// Byte tests of the PCL 5 job, page and sub-page command writers on a job
// record of the monochrome sample model (Letter, 600 dpi).
#include "jobstream/pcljob.h"

#include <gtest/gtest.h>

#include <string>

#include "config/devinfo.h"
#include "config/drvlib.h"
#include "config/drvmem.h"
#include "jobstream/umpd.h"
#include "record_fixture.h"
#include "plat/machine.h"
#include "plat/spooler.h"

namespace {


// "~" stands for the escape byte.
std::string E(std::string s) {
  for (char& c : s)
    if (c == '~') c = '\x1b';
  return s;
}

class PclJob : public JobRecordTest {
 protected:
  PAGEINFO Letter(LONG orientation = 1, LONG duplex = 1) const {
    PAGEINFO p{};
    p.lPaperId = 1;
    p.lPaperIndex = letter_;
    p.lOrientation = orientation;
    p.lDuplex = duplex;
    p.lTraySelect = 1;
    p.lBinSelect = 1;
    return p;
  }
};

// The HP-GL/2 page set-up of the whole Letter page at 600 dpi:
// 5880 x 600 / 720 = 4900, 7680 x 600 / 720 = 6400; 7680 x 1016 / 720 = 10837,
// 5880 x 1016 / 720 = 8297.
const char* const kHpglLetter = "~%0BSC0,4900,0,6400,1,0,0;IP0,10837,8297,0;~%0A";

TEST(PclJobTopMargin, LinesFollowTheTopOffset) {
  struct Case {
    LONG top, lpi, lines;
  } cases[] = {{0, 6, 0},    {1, 6, 1},     {120, 6, 1},    {149, 6, 1},   {150, 4, 1},
               {180, 4, 1},  {181, 48, 13}, {720, 48, 48},  {-5, 6, 1}};
  for (const Case& c : cases) {
    LONG lpi = -1, lines = -1;
    PCL5_TopMarginSelect(c.top, &lpi, &lines);
    EXPECT_EQ(lpi, c.lpi) << c.top;
    EXPECT_EQ(lines, c.lines) << c.top;
  }
}

TEST_F(PclJob, DocumentHeaderMonochrome) {
  record_->bOutputMode = OUTPUTMODE_UNKNOWN;
  record_->abLineAttr[0] = 1;
  record_->abLineAttr[1] = 2;
  record_->abLineAttr[2] = 10;
  dm_.dm.dmCopies = 3;
  PDL_WriteDocHeader(record_);
  EXPECT_EQ(Out(), E("@PJL ENTER LANGUAGE=PCL\n~E~%0A~&u600D~*t600R~*c1F"
                     "~%0BWU0LT0,10,1;LTPW0TR0CF2LA1,1LA2,2LA3,10LO21DT\x03,1PP1~%0A~&l3X"));
}

TEST_F(PclJob, DocumentHeaderColourAndKnownPcl) {
  // Already in PCL: no mode switch before the units.
  record_->bOutputMode = OUTPUTMODE_PCL;
  record_->abLineAttr[0] = 1;
  record_->abLineAttr[1] = 2;
  record_->abLineAttr[2] = 10;
  dm_.priv.wEmulation = EMU_PCL5 | EMU_COLOR;
  PDL_WriteDocHeader(record_);
  const std::string cid("\x1b*v6W\x00\x03\x00\x08\x08\x08", 11);
  // The colour-correction start-up reserves palettes 0 to 9, one per object
  // class, after the fonts are deleted.
  std::string palettes;
  for (int id = 0; id <= 9; ++id) palettes += E("~&p" + std::to_string(id) + "I~&p6C");
  const std::string rest = E("~&u600D~*t600R~*t7J~*c1F") + palettes +
                           E("~%0BWU0LT0,10,1;LTPW0TR0CF2PC0,0,0,0SP0LA1,1LA2,2LA3,10LO21DT\x03,1PP1~%0A~&l1X");
  EXPECT_EQ(Out(), E("@PJL ENTER LANGUAGE=PCL\n~E") + cid + rest);

  // Every object printed in gray (without colour maps in the configuration:
  // the colour-correction record of type 4): monochrome print mode first.
  record_->bOutputMode = OUTPUTMODE_PCL;
  record_->dwStateBits = 0;  // as at the document start
  dm_.priv.ccAll.bType = 4;
  PDL_WriteDocHeader(record_);
  EXPECT_EQ(Out(), E("@PJL ENTER LANGUAGE=PCL\n~E~&b1M") + cid + rest);
}

TEST_F(PclJob, DocumentFooterAndPageFooter) {
  PDL_WriteDocFooter(record_);
  EXPECT_EQ(Out(), E("~*c1F~E~%-12345X"));
  // The page footer always re-enters PCL, even when already in it.
  record_->bOutputMode = OUTPUTMODE_PCL;
  PDL_SendPageFooter(record_, 0);
  EXPECT_EQ(Out(), E("~%0A\x0c"));
}

TEST_F(PclJob, FirstAndRepeatedPageHeader) {
  PAGEINFO p = Letter();
  PDL_SendPageHeader(record_, &p);
  // The sheet selection is unknown: size, duplex (simplex is 0) and tray.
  EXPECT_EQ(Out(), E("~%0A~&l2a0o6d1E~&l0S~&l-60U~&l0Z~&a0P~*pxY~*c5880x7680y0T~&l1G~&l1H~*r0F") + E(kHpglLetter));
  // What the sequencing keeps after a sent header.
  record_->sheetSel = p;
  PDL_SendPageHeader(record_, &p);
  EXPECT_EQ(Out(), E("~%0A~&l-60U~&l0Z~&a0P~*pxY~*c5880x7680y0T~&l1G~*r0F") + E(kHpglLetter));
  // A change of orientation alone writes the orientation form; a new tray its command.
  PAGEINFO q = Letter(2);
  q.lTraySelect = 4;
  PDL_SendPageHeader(record_, &q);
  EXPECT_EQ(Out(), E("~%0A~&l1o6d1E~&l0U~&l24Z~&a0P~*pxY~*c5880x7680y0T~&l1G~&l4H~*r0F") + E(kHpglLetter));
}

// A page of its own is registered so that its pixel 0 lies at the
// printable area's left edge (Letter's 12 points in, as the page is viewed)
// instead of the PCL logical page's (0.25 inch in portrait, 0.2 inch in
// landscape on inch sizes; 71 and 59 dots at 300 dpi on metric ones).
TEST_F(PclJob, PlacementMovesPixelZeroToThePrintableEdge) {
  struct Case {
    LONG code, u, z;
  } cases[] = {{0, -60, 0}, {1, 0, 24}, {2, 60, 0}, {3, 0, -24}};
  for (const Case& c : cases) {
    LONG u = 1, z = 1;
    PCL5_PlacementRegist(record_, c.code, letter_, &u, &z);
    EXPECT_EQ(u, c.u) << c.code;
    EXPECT_EQ(z, c.z) << c.code;
  }
  EXPECT_EQ(PCL5_LogicalPageOffset(2, FALSE), 180);
  EXPECT_EQ(PCL5_LogicalPageOffset(2, TRUE), 144);
  EXPECT_EQ(PCL5_LogicalPageOffset(26, FALSE), 170);
  EXPECT_EQ(PCL5_LogicalPageOffset(26, TRUE), 142);
  EXPECT_EQ(PCL5_LogicalPageOffset(0, FALSE), 180);  // a paper without a code
}

// The custom paper has no code: no paper-size command ("<ESC>&l0A" is no
// size at all); its orientation is still set, once per change.
TEST_F(PclJob, PaperWithoutCodeSendsOnlyTheOrientation) {
  SetPaperInfoToUnknown(&record_->sheetSel);
  PAGEINFO p = Letter(1, 0);
  p.lPaperId = PAPERID_CUSTOM;
  p.lPaperIndex = GetPaperIndex(&dm_, PAPERID_CUSTOM);
  PCL5_PageSelect(record_, &p);
  EXPECT_EQ(Out(), E("~&l0o6d1E~&l-60U~&l0Z~&a0P~*pxY~*c5880x7680y0T"));
  EXPECT_EQ(record_->sheetSel.lPaperId, PAPERID_CUSTOM);
  PCL5_PageSelect(record_, &p);
  EXPECT_EQ(Out(), E("~&l-60U~&l0Z~&a0P~*pxY~*c5880x7680y0T"));
  p.lOrientation = 2;
  PCL5_PageSelect(record_, &p);
  EXPECT_EQ(Out().substr(0, 10), E("~&l1o6d1E~"));
}

TEST_F(PclJob, DuplexCommandByDuplexValue) {
  struct Case {
    LONG duplex;
    const char* command;
  } cases[] = {{1, "~&l0S"}, {2, "~&l1S"}, {3, "~&l2S"}, {0, ""}, {7, ""}};  // 2 long edge, 3 short edge
  for (const Case& c : cases) {
    SetPaperInfoToUnknown(&record_->sheetSel);
    record_->sheetSel.lPaperId = 1;
    record_->sheetSel.lOrientation = 1;
    PAGEINFO p = Letter(1, c.duplex);
    PCL5_PageSelect(record_, &p);
    EXPECT_EQ(Out(), E(std::string(c.command) + "~&l-60U~&l0Z~&a0P~*pxY~*c5880x7680y0T")) << c.duplex;
    EXPECT_EQ(record_->sheetSel.lDuplex, c.duplex);
  }
}

TEST_F(PclJob, OrientationCodes) {
  struct Case {
    LONG orientation;
    BYTE reverse;        // devmode orientation bit 0x1
    BYTE landscapeFlip;  // devmode output bit 0x08
    LONG code;
  } cases[] = {{1, 0, 0, 0}, {2, 0, 0, 1}, {1, 1, 0, 2}, {2, 1, 0, 3},
               {2, 0, 8, 3}, {2, 1, 8, 1}, {1, 0, 8, 0}, {1, 1, 8, 2}};
  for (const Case& c : cases) {
    dm_.priv.bOrientation = c.reverse;
    dm_.priv.bOutputFlags = c.landscapeFlip;
    PAGEINFO p = Letter(c.orientation);
    LONG w = 0, h = 0;
    EXPECT_EQ(PCL5_OrientationSelect(record_, &p, &w, &h), c.code)
        << c.orientation << " " << int(c.reverse) << " " << int(c.landscapeFlip);
    EXPECT_EQ(w, 5880);
    EXPECT_EQ(h, 7680);
  }
}

TEST_F(PclJob, ReorderedJobRepeatsFrontSelectionsAndKeepsBackOnes) {
  record_->layout.aSel[SEL_REORDER] = 1;
  PAGEINFO p = Letter(1, 2);
  record_->sheetSel = p;  // everything known: a reordered job repeats it anyway
  record_->lSubPageCounter = 0;
  PDL_SendPageHeader(record_, &p);
  EXPECT_EQ(Out(), E("~%0A~&l2a0o6d1E~&l1S~&l-60U~&l0Z~&a0P~*pxY~*c5880x7680y0T~&l1G~&l1H~*r0F") + E(kHpglLetter));
  // Back side: orientation form, no size, duplex or tray command; the
  // placement given mirrored across the long edge, which the printer
  // mirrors back.
  record_->sheetSel = p;
  record_->lSubPageCounter = 1;
  PDL_SendPageHeader(record_, &p);
  EXPECT_EQ(Out(), E("~%0A~&l0o6d1E~&l60U~&l0Z~&a0P~*pxY~*c5880x7680y0T~&l1G~*r0F") + E(kHpglLetter));
}

TEST_F(PclJob, UnknownTrayIsWrittenAsOne) {
  PAGEINFO p = Letter();
  record_->sheetSel = p;
  p.lTraySelect = -1;
  PCL5_TraySelect(record_, &p);
  EXPECT_EQ(Out(), E("~&l1H"));
}

TEST_F(PclJob, PageTypeCountsTheOperationByte) {
  const char text[] = "QRVPAGESET Insertion=E2";
  EXPECT_TRUE(PDL_WritePageType(record_, text, sizeof text - 1));
  EXPECT_EQ(Out(), E("~&n24WxQRVPAGESET Insertion=E2"));
  EXPECT_FALSE(PDL_WritePageType(record_, nullptr, 0));
  EXPECT_EQ(Out(), "");
}

TEST_F(PclJob, SubPageCommandsNeedNup) {
  EXPECT_TRUE(PDL_WriteSubPageHeader(record_));
  PDL_NupOffsetRegist(record_, 600, 600, 1, 0, 0, 0);
  EXPECT_EQ(Out(), "");
  EXPECT_TRUE(PDL_WriteSubPageFooter(record_));
  EXPECT_EQ(Out(), E("~%0A"));
}

// Registration of a cell at (x, y) pixels (600 dpi: 600 pixels = 720
// decipoints) on a Letter sheet: the cell's offset and the sheet's
// placement, which puts pixel 0 at the printable area's edge (12 points in)
// instead of the logical page's (0.25 inch in portrait, 0.2 inch in
// landscape): -60 across a portrait sheet, 24 along a landscape one, 60 and
// -24 for the sheets turned by 180 degrees. Back sides mirror both.
TEST_F(PclJob, NupOffsetRegistration) {
  struct Case {
    LONG x, y;
    LONG orientation;   // dmOrientation passed in
    LONG keep;          // the layout keeps the sheet's orientation
    LONG pageOrient;    // orientation of the layout's page information
    LONG pageDuplex;
    LONG counter;
    BYTE reverse;
    LONG dx, dy;
    LONG rotated;
  } cases[] = {
      {600, 0, 1, 1, 1, 1, 0, 0, 660, 0, 0},      // as it is, portrait sheet
      {600, 0, 1, 0, 1, 1, 0, 0, 0, -696, 0},     // the sheet turned: (dy, -dx), landscape sheet
      {600, 0, 2, 1, 1, 1, 0, 0, 660, 0, 1},      // turned, then mixed orientation back
      {600, 0, 2, 0, 1, 1, 0, 0, 0, -696, 1},     // not turned; mixed (s = 1, clear): (dy, -dx)
      {600, 0, 1, 1, 2, 1, 0, 0, 0, -696, 1},     // mixed with s = 2, flag set: (dy, -dx)
      {600, 0, 1, 0, 2, 1, 0, 0, 660, 0, 1},      // turned (0,-720), mixed s = 2 clear: (-dy, dx)
      {600, 600, 1, 1, 1, 2, 2, 0, -660, 720, 0},  // back side of long-edge duplex: -dx
      {600, 600, 1, 1, 1, 3, 2, 0, 660, -720, 0},  // back side of short-edge duplex: -dy
      {600, 0, 1, 1, 1, 3, 1, 0, 660, 0, 0},      // front side (counter 1 of 2 per side)
      {600, 600, 1, 1, 1, 1, 0, 1, -660, -720, 0} // rotated 180 degrees
  };
  record_->layout.sheet = record_->paperFormat;
  record_->layout.pageInfo.lPaperIndex = letter_;
  for (const Case& c : cases) {
    record_->layout.nSubPages = 2;
    record_->layout.bKeepOrientation = c.keep;
    record_->layout.pageInfo.lOrientation = c.pageOrient;
    record_->layout.pageInfo.lDuplex = c.pageDuplex;
    dm_.priv.bOrientation = c.reverse;
    PDL_NupOffsetRegist(record_, c.x + 60, c.y + 30, c.orientation, 60, 30, c.counter);
    EXPECT_EQ(Out(), E("~%0A~&l" + std::to_string(c.dx) + "U~&l" + std::to_string(c.dy) + "Z"))
        << c.x << "," << c.y << " o" << c.orientation << " k" << c.keep << " s" << c.pageOrient;
    EXPECT_EQ(record_->layout.bRotated, c.rotated);
  }
}

TEST_F(PclJob, NupRegistrationWithoutResolutionWritesNothing) {
  record_->layout.nSubPages = 2;
  dm_.dm.dmPrintQuality = 0;
  PDL_NupOffsetRegist(record_, 600, 600, 1, 0, 0, 0);
  EXPECT_EQ(Out(), "");
}

// The cell 1200 pixels across (1440 decipoints) less the Letter sheet's
// placement (-60), and the HP-GL/2 set-up of the sheet's frame.
TEST_F(PclJob, SubPageHeaderUnderNupUsesTheSheet) {
  LAYOUT& l = record_->layout;
  l.nSubPages = 2;
  l.bKeepOrientation = 1;
  l.pageInfo.lOrientation = 1;
  l.pageInfo.lDuplex = 1;
  l.xCellOrg = 1200;
  l.yCellOrg = 0;
  l.pageInfo.lPaperIndex = letter_;
  l.sheet = record_->paperFormat;
  l.sheet.cxPrintable = 7200;  // 6000 pixels, 10160 plotter units
  l.sheet.cyPrintable = 3600;  // 3000 pixels, 5080 plotter units
  EXPECT_TRUE(PDL_WriteSubPageHeader(record_));
  EXPECT_EQ(Out(), E("~%0A~%0A~&l1380U~&l0Z~%0BSC0,6000,0,3000,1,0,0;IP0,5080,10160,0;~%0A"));
}

}  // namespace
