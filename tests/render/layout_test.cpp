/*
 * Checks how the page layout is computed for N-up, booklets, posters, zoom and changes of paper.
 * The fixture loads the TM600 configuration, binds a PDLSTATE to a byte image of the device record
 * and reads the results from the LAYOUT inside that image. A test sets devmode fields first and
 * then calls Start, which initializes the layout and places a first sub-page; NewSubPage and
 * RecalcSubPage move on from there. Paper sizes and margins are in 1/720 inch, while cells and
 * origins are in pixels at 600 dpi, so 720 units become 600 pixels.
 */
#include "render/common/layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/ddi.h"
#include "config/devinfo.h"
#include "config/drvlib.h"
#include "machine_fixture.h"
#include "plat/machine.h"
#include "plat/spooler.h"

namespace {


// The monochrome sample model at 600 dpi on Letter, with a device-record
// image whose layout the routines work on.
class Layout : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    plat::SetWindowsVersion(5, 1, 2600, 2);
    DRVLIB_ResetLevelTable();
    ASSERT_TRUE(InstallModelPrinter(u"P", "TM600"));
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(u"P", &printer_, &all));

    std::memset(&dm_, 0, sizeof dm_);
    dm_.dm.dmDeviceName[0] = u'P';
    dm_.dm.dmSpecVersion = ENV_SPEC_VERSION;
    dm_.dm.dmDriverVersion = ENV_DRIVER_VERSION;
    dm_.dm.dmSize = ENV_PUBLIC_SIZE;
    dm_.dm.dmDriverExtra = ENV_PRIVATE_SIZE;
    dm_.dm.dmOrientation = 1;
    dm_.dm.dmCopies = 1;
    dm_.dm.dmDuplex = 1;
    dm_.dm.dmPaperSize = 1;  // Letter
    dm_.dm.dmPrintQuality = 600;
    dm_.dm.dmYResolution = 600;
    dm_.priv.wMarker = ENV_MARKER;
    dm_.priv.hPrinter = printer_;
    ENV_SetModelName(&dm_, "Tessamar M600");
    dm_.priv.wEmulation = EMU_PCL5E;
    dm_.priv.wResolution = 1;
    ASSERT_TRUE(RetrieveDeviceInfo(&dm_));
    // Paper indexes are positions in the loaded configuration, so they can be looked up only after
    // RetrieveDeviceInfo. They differ in kind from the dmPaperSize identifiers 1 and 9.
    letter_ = GetPaperIndex(&dm_, 1);
    a4_ = GetPaperIndex(&dm_, 9);
    dm_.priv.wPaper = static_cast<WORD>(letter_);
    LONG w = 0, l = 0;
    ASSERT_TRUE(GetPaperDimensions(&dm_, letter_, &w, &l, nullptr, nullptr, nullptr, nullptr));
    // Letter is 8.5 by 11 inches, 6120 by 7920 in 1/720 inch. The pixel values expected throughout
    // the tests rest on this size.
    ASSERT_EQ(w, 6120);
    ASSERT_EQ(l, 7920);
    ASSERT_NE(a4_, letter_);

    // The 4 spare bytes let the base move up to the next multiple of 4. An address with remainder
    // 2 moves by 2, and the outer modulo turns a move of 4 into 0 for one that is already aligned.
    pdev_.assign(PDEV_SIZE + 4, 0);
    base_ = pdev_.data() + (4 - reinterpret_cast<uintptr_t>(pdev_.data()) % 4) % 4;
    // Binding points the fields of rec_ into the image. The devmode and command buffer are
    // therefore stored through those pointers afterwards, and land in the image as well.
    PDL_BindPdev(&rec_, base_, &Layout::Sink);
    *rec_.ppDevmode = &dm_;
    *rec_.ppCmdBuf = cmdbuf_;
    layout_ = reinterpret_cast<LAYOUT*>(base_ + PDEV_OFF_LAYOUT);
  }
  void TearDown() override {
    DiscardDeviceInfo(nullptr);
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
  }
  // Accepts the output and drops it; the tests look at the layout, not at printer data.
  static BOOL Sink(PDLSTATE*, const void*, LONG) { return TRUE; }

  // Document start and first page, as the device does them.
  void Start(DWORD counter = 0) {
    // The low six bits of bNup are the page count. The mask removes the border bit 0x80, so 0x84
    // starts as 4-up.
    InitLayout(layout_, dm_.priv.bNup & 0x3F);
    DefaultLayout(layout_);
    flags_ = 0x13;
    // The counter chooses the cell the first page goes to: Start(1) places it in the second one.
    InitSubPages(&rec_, counter, &flags_);
  }
  // Front cells come first and back cells follow them, so 2-up with duplex has its back side in
  // cells 2 and 3.
  POINTL Cell(int i) const { return layout_->aCellOrg[i]; }

  HANDLE printer_ = nullptr;
  ENVDEVMODE dm_;
  LONG letter_ = 0, a4_ = 0;
  std::vector<BYTE> pdev_;
  BYTE* base_ = nullptr;
  BYTE cmdbuf_[PDL_CMDBUF_SIZE];
  PDLSTATE rec_{};
  LAYOUT* layout_ = nullptr;
  BYTE flags_ = 0;
};

TEST_F(Layout, BindingFindsTheLayoutOfTheDeviceRecord) {
  EXPECT_EQ(LAYOUT_Of(&rec_), layout_);
  PDLSTATE other = rec_;
  LONG stray = 0;
  // The layout is recognized by where pNupCount points. Aimed at a variable outside the record, it
  // leads to no layout.
  other.pNupCount = &stray;
  EXPECT_EQ(LAYOUT_Of(&other), nullptr);
  // Without a layout nothing runs and nothing crashes.
  InitSubPages(&other, 0, nullptr);
  NewSubPage(&other, 0, nullptr);
  EXPECT_EQ(ScaleNupWd(&other, 77), 77);
}

TEST_F(Layout, InitLayoutAndCopy) {
  InitLayout(layout_, 0);
  // A count of 0 becomes one sub-page, and a scale of 1000 over a divisor of 1000 is full size.
  // Negative counts all become -1, the value for N-up switched off.
  EXPECT_EQ(layout_->nSubPages, 1);
  EXPECT_EQ(layout_->xBaseScale, 1000);
  EXPECT_EQ(layout_->lDivisor, 1000);
  EXPECT_EQ(layout_->pSubPage, &layout_->subPage);
  InitLayout(layout_, -3);
  EXPECT_EQ(layout_->nSubPages, -1);
  LAYOUT copy;
  layout_->xTranslate = 5;
  CopyLayout(&copy, layout_);
  EXPECT_EQ(copy.xTranslate, 5);
  // The copy must point to its own sub-page. A plain structure assignment would leave it pointing
  // into the source.
  EXPECT_EQ(copy.pSubPage, &copy.subPage);
  PAGEINFO pi{};
  pi.lPaperFeed = 3;
  SetPaperInfoToUnknown(&pi);
  EXPECT_EQ(pi.lPaperId, -1);
  EXPECT_EQ(pi.lBinSelect, -1);
  // Only the paper and bin are marked unknown; the feed value has to survive.
  EXPECT_EQ(pi.lPaperFeed, 3);
}

// Letter at 600 dpi: printable 4900 x 6400 pixels portrait, 6400 x 4900 landscape.
struct GridCase {
  BYTE nup;
  LONG subPages;      // -1: N-up off
  LONG keep;          // the sheet keeps the page's orientation
  LONG cellW, cellH;  // cell size (no border)
  LONG columns;
};

TEST_F(Layout, GridsForEachCount) {
  const GridCase cases[] = {
      {0, -1, 1, 0, 0, 0},      {1, -1, 1, 0, 0, 0},      {2, 2, 0, 3200, 4900, 2},
      {4, 4, 1, 2450, 3200, 2}, {6, 6, 0, 2133, 2450, 3}, {8, 8, 0, 1600, 2450, 4},
      {9, 9, 1, 1633, 2133, 3}, {16, 16, 1, 1225, 1600, 4}, {7, -1, 1, 0, 0, 0},
      {14, -1, 1, 0, 0, 0},
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE(int(c.nup));
    dm_.priv.bNup = c.nup;
    Start();
    // 2, 6 and 8 pages turn the sheet to landscape, so 6-up divides 6400 by 3 and 4900 by 2 into
    // cells of 2133 by 2450, rounded down. Counts without a grid, such as 7 and 14, switch N-up
    // off.
    ASSERT_EQ(layout_->nSubPages, c.subPages);
    if (c.subPages < 0) continue;
    EXPECT_EQ(layout_->bKeepOrientation, c.keep);
    EXPECT_EQ(layout_->cxCell, c.cellW);
    EXPECT_EQ(layout_->cyCell, c.cellH);
    // Row first, top down, left to right.
    EXPECT_EQ(Cell(0).x, 0);
    EXPECT_EQ(Cell(0).y, 0);
    EXPECT_EQ(Cell(1).x, c.cellW);
    EXPECT_EQ(Cell(1).y, 0);
    // 2-up has a single row, so there is no cell to check below the first.
    if (c.subPages > c.columns) {
      EXPECT_EQ(Cell(c.columns).x, 0);
      EXPECT_EQ(Cell(c.columns).y, c.cellH);
    }
    EXPECT_EQ(Cell(c.subPages - 1).x, (c.columns - 1) * c.cellW);
  }
}

struct OrderCase {
  DWORD features;
  POINTL cells[4];
};

TEST_F(Layout, FourUpOrderAndStartCorner) {
  // Bit 0x10 starts at the right and 0x20 at the bottom. Down-first changes which neighbour comes
  // second, not the starting corner: from the bottom right, the second page goes above the first
  // instead of to its left.
  const OrderCase cases[] = {
      {0, {{0, 0}, {2450, 0}, {0, 3200}, {2450, 3200}}},
      {ENVF_NUP_DOWN_FIRST, {{0, 0}, {0, 3200}, {2450, 0}, {2450, 3200}}},
      {0x10, {{2450, 0}, {0, 0}, {2450, 3200}, {0, 3200}}},
      {0x20, {{0, 3200}, {2450, 3200}, {0, 0}, {2450, 0}}},
      {0x30 | ENVF_NUP_DOWN_FIRST, {{2450, 3200}, {2450, 0}, {0, 3200}, {0, 0}}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.features);
    dm_.priv.bNup = 4;
    dm_.priv.dwFeatures = c.features;
    Start();
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(Cell(i).x, c.cells[i].x) << i;
      EXPECT_EQ(Cell(i).y, c.cells[i].y) << i;
    }
  }
}

TEST_F(Layout, MarginsGapAndBorder) {
  dm_.priv.bNup = 4;
  dm_.priv.wNupLeft = 720;  // 600 pixels
  dm_.priv.wNupGap = 72;    // 60 pixels
  Start();
  // The left margin and the gap are taken off before dividing: (4900 - 600 - 60) / 2 = 2120 and
  // (6400 - 60) / 2 = 3170. The second cell starts one cell and one gap further on.
  EXPECT_EQ(layout_->cxCell, (4900 - 600 - 60) / 2);
  EXPECT_EQ(layout_->cyCell, (6400 - 60) / 2);
  EXPECT_EQ(Cell(0).x, 600);
  EXPECT_EQ(Cell(1).x, 600 + 2120 + 60);
  EXPECT_EQ(Cell(2).y, 3170 + 60);

  // The border reduces the cells to 980/1000 and centres them.
  dm_.priv.wNupLeft = dm_.priv.wNupGap = 0;
  dm_.priv.bNup = 4 | 0x80;
  Start();
  // 2450 * 980 / 1000 = 2401 and 3200 * 980 / 1000 = 3136. Half of what is left, 49 / 2 = 24 and
  // 64 / 2 = 32, moves each cell inwards so that it stays centred.
  EXPECT_EQ(layout_->cxCell, 2401);
  EXPECT_EQ(layout_->cyCell, 3136);
  EXPECT_EQ(layout_->xReduceOff, 24);
  EXPECT_EQ(layout_->yReduceOff, 32);
  EXPECT_EQ(Cell(1).x, 2450 + 24);
  EXPECT_EQ(Cell(1).y, 32);
  EXPECT_EQ(layout_->aSel[SEL_BORDER], 1);
}

TEST_F(Layout, MarginsLargerThanThePaperAreDropped) {
  dm_.priv.bNup = 4;
  // 60000 units are 50000 pixels on a sheet 4900 wide. The cells come out as if no margin or gap
  // had been set, instead of getting a negative size.
  dm_.priv.wNupLeft = 60000;
  dm_.priv.wNupGap = 65535;
  Start();
  ASSERT_EQ(layout_->nSubPages, 4);
  EXPECT_EQ(layout_->cxCell, 2450);
  EXPECT_EQ(Cell(1).x, 2450);
}

TEST_F(Layout, CellPlacementScalesThePageIntoTheCell) {
  dm_.priv.bNup = 4;
  Start(1);
  const SUBPAGE& s = layout_->subPage;
  // The 5100 x 6600 page into 2450 x 3200, keeping its shape.
  EXPECT_EQ(s.xScale, 480);
  EXPECT_EQ(s.yScale, 480);
  EXPECT_EQ(layout_->xCellOrg, 2450);
  EXPECT_EQ(s.xPageOrg, 2450 + 1);
  EXPECT_EQ(s.yPageOrg, 16);
  // The printable 4900 by 6400 shrinks to 2352 by 3072. Centred in the cell, it begins 49 pixels
  // from the left and 64 from the top, the same distances that the translation takes further down.
  EXPECT_EQ(s.cxPrint, 2352);
  EXPECT_EQ(s.xPrintOrg, 2450 + 49);
  EXPECT_EQ(s.yPrintOrg, 64);
  EXPECT_EQ(layout_->bRotated, 0);
  EXPECT_EQ(layout_->lAngle, 90);
  // Page counters run on over the sheets; 6 modulo 4 is cell 2.
  EXPECT_EQ(GetSubPage(&rec_, 6), 2);
  // Translation only when the driver translates.
  EXPECT_EQ(layout_->xTranslate, 0);
  dm_.priv.dwFeatures |= ENVF_DRIVER_TRANSLATES;
  RecalcSubPage(&rec_, 1, &flags_);
  EXPECT_EQ(layout_->xTranslate, 49);
  EXPECT_EQ(layout_->yTranslate, 64);
}

// 2-up turns the Letter sheet to landscape, whose long edge runs along the
// top: long-edge binding (dmDuplex 2) turns the sheet about it, so the back
// cells take the bottom margin for the top; short-edge binding (3) turns it
// about the side, so they take the right margin for the left.
TEST_F(Layout, DuplexUsesTheBackSideCells) {
  struct Case {
    SHORT duplex;
    LONG backX0, backX1, backY;
  } cases[] = {
      {2, 0, 2900, 600},
      {3, 600, 3500, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duplex);
    dm_.priv.bNup = 2;
    dm_.dm.dmDuplex = c.duplex;
    dm_.priv.wNupRight = 720;   // 600 pixels
    dm_.priv.wNupBottom = 720;  // 600 pixels
    Start();
    ASSERT_EQ(layout_->nSubPages, 2);
    EXPECT_EQ(Cell(0).x, 0);
    EXPECT_EQ(Cell(0).y, 0);
    // The right margin leaves 5800 of the 6400 pixels, 2900 for each cell. On a back side bound at
    // the short edge both cells move by 600, to 600 and 3500.
    EXPECT_EQ(Cell(1).x, 2900);
    EXPECT_EQ(Cell(2).x, c.backX0);
    EXPECT_EQ(Cell(3).x, c.backX1);
    EXPECT_EQ(Cell(2).y, c.backY);
    EXPECT_EQ(Cell(3).y, c.backY);
    flags_ = 0x1B;
    // A duplex sheet has four cells here, so page 2 is the first on the back and page 5 is cell 1
    // of the next sheet. Starting the back side must leave the outline flag clear.
    NewSubPage(&rec_, 2, &flags_);
    EXPECT_EQ(layout_->xCellOrg, c.backX0);
    EXPECT_EQ(layout_->yCellOrg, c.backY);
    EXPECT_EQ(flags_ & DOCSTATE_OUTLINE_DRAWN, 0);
    NewSubPage(&rec_, 5, &flags_);  // the next sheet's second front cell
    EXPECT_EQ(layout_->xCellOrg, 2900);
  }
}

TEST_F(Layout, LandscapePagesTurnTheSelection) {
  dm_.priv.bNup = 4;
  dm_.dm.dmOrientation = 2;
  dm_.priv.wNupLeft = 720;
  Start();
  ASSERT_EQ(layout_->nSubPages, 4);
  EXPECT_EQ(layout_->pageInfo.lOrientation, 1);
  EXPECT_EQ(layout_->bRotated, 1);
  // The sheet stays portrait while its pages lie sideways, so the settings are converted to the
  // sheet's own directions. The left margin of a landscape page becomes the bottom margin of the
  // sheet, and filling by rows from the top becomes filling by columns from the bottom.
  EXPECT_EQ(layout_->aSel[SEL_MARGIN_LEFT], 0);
  EXPECT_EQ(layout_->aSel[SEL_MARGIN_BOTTOM], 600);
  EXPECT_EQ(layout_->aSel[SEL_ROW_FIRST], 0);
  EXPECT_EQ(layout_->aSel[SEL_TOP_DOWN], 0);
  EXPECT_EQ(layout_->aSel[SEL_LEFT_RIGHT], 1);
}

struct BookletCase {
  WORD booklet;
  WORD backCover;
  WORD bin;
  SHORT duplex;
  LONG pageDuplex;
  DWORD reorder;
};

TEST_F(Layout, BookletAndReorderFlags) {
  const BookletCase cases[] = {
      // Mode 1 on the top bin (no staple direction): reversal bit. The
      // booklet's sheets turn about the fold, their short edge (3).
      {0x0001, 0, 0, 1, 3, 0x0801},
      {0x0004, 0, 0, 1, 3, 0x0004},
      {0x0002, 0, 0, 1, 1, 0x0002},
      {0x0002, 0, 0, 3, 3, 0x0002},
      // The rear bin stacks in reverse.
      {0x0003, 0, 1, 1, 1, 0x0803},
      // A back cover that prints sets 0x8000, one that does not clears it.
      {0x8002, 0x1000, 0, 1, 1, 0x0002},
      {0x0002, 0x1100, 0, 1, 1, 0x8002},
      // A booklet's blank back cover is put around it at the replay.
      {0x0001, 0x1000, 0, 2, 3, 0x8801},
      {0x0004, 0x1000, 0, 2, 3, 0x0004},
  };
  for (const BookletCase& c : cases) {
    SCOPED_TRACE(c.booklet);
    // A page count of 1 would normally switch N-up off, but a booklet puts two pages on a sheet
    // side whatever the count says. The border bit is set to show that booklets ignore it.
    dm_.priv.bNup = 0x80 | 1;
    dm_.priv.wBooklet = c.booklet;
    dm_.priv.wBackCover = c.backCover;
    dm_.priv.wOutputBin = c.bin;
    dm_.dm.dmDuplex = c.duplex;
    Start();
    ASSERT_EQ(layout_->nSubPages, 2);
    // In these cases modes 1 and 4 end up with 3 whatever dmDuplex asks for, while modes 2 and 3
    // keep the devmode's value.
    EXPECT_EQ(layout_->pageInfo.lDuplex, c.pageDuplex);
    EXPECT_EQ(static_cast<DWORD>(layout_->aSel[SEL_REORDER]), c.reorder);
    EXPECT_EQ(layout_->aSel[SEL_BORDER], 0);
    EXPECT_EQ(layout_->aSel[SEL_PAPER_LOCK], 1);
  }
}

TEST_F(Layout, ReverseStackingBinOnPlainNup) {
  dm_.priv.bNup = 4;
  dm_.priv.wOutputBin = 1;
  Start();
  EXPECT_EQ(static_cast<DWORD>(layout_->aSel[SEL_REORDER]), REORDER_REVERSE_STACK);
  EXPECT_EQ(layout_->pageInfo.lBinSelect, 2);
}

struct PosterCase {
  WORD zoom;
  LONG tiles, step, margin, first;
};

TEST_F(Layout, PosterTiles) {
  // At 150 percent the 4900 pixels grow to 7350 and need two tiles, 9800 wide. The spare 2450 is
  // split into margins of 1225. A tile covers 4900 / 1.5 = 3266 page pixels, but the first one
  // only (4900 - 1225) / 1.5 = 2450 because of its margin.
  const PosterCase cases[] = {
      {200, 2, 2450, 0, 2450},
      {150, 2, 3266, 1225, 2450},
      {100, 1, 4900, 0, 4900},
      {400, 4, 1225, 0, 1225},
  };
  for (const PosterCase& c : cases) {
    SCOPED_TRACE(c.zoom);
    // A poster overrides these settings: the 4-up count with its border yields a single sub-page,
    // and duplex falls back to one side.
    dm_.priv.bNup = 4 | 0x80;
    dm_.priv.dwFeatures = ENVF_POSTER;
    dm_.priv.wZoom = c.zoom;
    dm_.dm.dmDuplex = 2;
    Start();
    ASSERT_EQ(layout_->nSubPages, 1);
    EXPECT_EQ(layout_->pageInfo.lDuplex, 1);
    EXPECT_EQ(layout_->aSel[SEL_PAPER_LOCK], 0);
    const POSTERINFO& p = layout_->poster;
    EXPECT_EQ(p.nAcross, c.tiles);
    EXPECT_EQ(p.xStep, c.step);
    EXPECT_EQ(p.xMargin, c.margin);
    EXPECT_EQ(p.xFirstOffset, c.first);
    EXPECT_EQ(layout_->subPage.xPrintOrg, c.margin);
    EXPECT_EQ(layout_->lDivisor, 100);
    EXPECT_EQ(layout_->subPage.xScale, c.zoom);
  }
}

TEST_F(Layout, PosterZoomOutOfRangeIsBounded) {
  dm_.priv.dwFeatures = ENVF_POSTER;
  dm_.priv.wZoom = 65535;
  Start();
  // The zoom is limited to 1000 percent, which makes ten tiles across.
  EXPECT_EQ(layout_->poster.nAcross, 10);
  EXPECT_EQ(layout_->subPage.xScale, 1000);
}

TEST_F(Layout, ZoomAndFitToMargins) {
  // Zoom with only the right margin keeps the page against it.
  dm_.priv.dwFeatures = ENVF_ZOOM | ENVF_LOCK_ZOOM;
  dm_.priv.wZoom = 50;
  dm_.priv.wNupRight = 720;
  Start();
  ASSERT_EQ(layout_->nSubPages, 1);
  EXPECT_EQ(layout_->aSel[SEL_PAPER_LOCK], 1);
  EXPECT_EQ(layout_->cxCell, 4300);
  // At 50 percent the printable width is 2450. Starting at 1849 it ends at 4299, within one pixel
  // of the right edge of the 4300-pixel cell.
  EXPECT_EQ(layout_->subPage.xPrintOrg, 1849);
  EXPECT_EQ(layout_->lDivisor, 100);
  EXPECT_EQ(layout_->subPage.yScale, 50);

  // Margins alone fit the page at 100 percent, or not at all with the lock.
  dm_.priv.dwFeatures = 0;
  // The right margin from the first part is still set, and that alone is what brings in the fit at
  // 100 percent.
  Start();
  EXPECT_EQ(layout_->aSel[SEL_ZOOM], 100);
  EXPECT_EQ(layout_->aSel[SEL_PAPER_LOCK], 0);
  dm_.priv.dwFeatures = ENVF_LOCK_BINDMARGINS;
  Start();
  EXPECT_EQ(layout_->aSel[SEL_ZOOM], 0);
  EXPECT_EQ(layout_->aSel[SEL_PAPER_LOCK], 1);
  EXPECT_EQ(layout_->lDivisor, 1000);
}

TEST_F(Layout, OutputPaper) {
  // 0x80 on Letter: no paper of twice its size, N-up off and booklet cleared.
  dm_.priv.bNup = 2;
  dm_.priv.dwFeatures = 0x80;
  dm_.priv.wBooklet = 0x2302;
  Start();
  EXPECT_EQ(layout_->nSubPages, -1);
  // The low byte of wBooklet holds the mode, here 2, and it must be gone when no fitting paper
  // exists.
  EXPECT_EQ(layout_->aSel[SEL_REORDER] & 0xFF, 0);

  // A custom size of twice Letter is found.
  dm_.priv.wBooklet = 0;
  dm_.priv.wCustWidth = 7920;
  dm_.priv.wCustLength = 12240;
  Start();
  ASSERT_EQ(layout_->nSubPages, 2);
  EXPECT_TRUE(IsCustomPaperIndex(&dm_, layout_->pageInfo.lPaperIndex));
  // The custom paper measures 11 by 17 inches. 2-up turns it to landscape, so its long side of
  // 12240, twice the width of Letter, runs across the sheet.
  EXPECT_EQ(layout_->sheet.cxPaper, 12240);
  EXPECT_EQ(layout_->sheet.cyPaper, 7920);
  EXPECT_EQ(layout_->aSel[SEL_PAPER_LOCK], 1);

  // 0x40 takes the devmode's output paper.
  dm_.priv.dwFeatures = 0x40;
  // The output paper is given as an index into the configuration, not as a paper identifier; the
  // layout reports both. A4 is 210 mm wide, 5953 units.
  dm_.priv.bOutputPaper = static_cast<BYTE>(a4_);
  dm_.priv.bNup = 4;
  Start();
  ASSERT_EQ(layout_->nSubPages, 4);
  EXPECT_EQ(layout_->pageInfo.lPaperIndex, a4_);
  EXPECT_EQ(layout_->pageInfo.lPaperId, 9);
  EXPECT_EQ(layout_->sheet.cxPaper, 5953);

  // An output paper the configuration does not have switches N-up off.
  dm_.priv.bOutputPaper = 200;
  Start();
  EXPECT_EQ(layout_->nSubPages, -1);
}

TEST_F(Layout, PaperChangeRebuildsUnlessLocked) {
  dm_.priv.bNup = 4;
  Start();
  ASSERT_EQ(layout_->sheet.cxPaper, 6120);
  dm_.dm.dmPaperSize = 9;
  // The layout was built for Letter. Starting the next page notices that the devmode now asks for
  // A4 and builds it again before placing the page.
  NewSubPage(&rec_, 1, &flags_);
  EXPECT_EQ(layout_->bSubPageOpen, 1);
  EXPECT_EQ(layout_->sheet.cxPaper, 5953);
  EXPECT_EQ(layout_->pageInfo.lPaperId, 9);
  EndSubPage(&rec_);
  EXPECT_EQ(layout_->bSubPageOpen, 0);

  dm_.dm.dmPaperSize = 1;
  dm_.priv.dwFeatures = ENVF_LOCK_NUP;
  Start();
  dm_.dm.dmPaperSize = 9;
  // With the lock set, the second page still goes to the Letter cell at 2450 although the devmode
  // names A4.
  NewSubPage(&rec_, 1, &flags_);
  EXPECT_EQ(layout_->sheet.cxPaper, 6120);
  EXPECT_EQ(layout_->xCellOrg, 2450);
}

TEST_F(Layout, NupOffLeavesTheLayoutAlone) {
  dm_.priv.bNup = 1;
  Start();
  EXPECT_EQ(layout_->nSubPages, -1);
  // With N-up off, starting a page must not even mark a sub-page as open.
  NewSubPage(&rec_, 3, &flags_);
  EXPECT_EQ(layout_->bSubPageOpen, 0);
}

TEST_F(Layout, PaperFormats) {
  PAPERFORMAT f{};
  ASSERT_TRUE(GetPaperFormat(&dm_, &f, 0, 1, 2));
  EXPECT_EQ(f.cxPaper, 7920);
  EXPECT_EQ(f.cyPaper, 6120);
  // 6400 printable pixels at 600 dpi are 7680 units of 1/720 inch.
  EXPECT_EQ(f.cxPrintable, 7680);
  EXPECT_GT(f.cxPagePixels, f.cyPagePixels);
  ASSERT_TRUE(GetPaperFormat(&dm_, &f, letter_, 0, 1));
  EXPECT_EQ(f.cxPagePixels, 5100);
  EXPECT_EQ(f.cyPagePixels, 6600);

  dm_.priv.wCustWidth = 800;
  dm_.priv.wCustLength = 600;
  ASSERT_TRUE(GetCustPaperFormat(&dm_, &f, 1));
  // The custom size was entered with the long side first. Portrait puts the shorter side across,
  // and landscape below puts the longer one there. Offsets of 120 on both sides leave 600 - 240 =
  // 360 printable.
  EXPECT_EQ(f.cxPaper, 600);
  EXPECT_EQ(f.cyPaper, 800);
  EXPECT_EQ(f.cxPrintable, 360);
  EXPECT_EQ(f.xPrintOffset, 120);
  ASSERT_TRUE(GetCustPaperFormat(&dm_, &f, 2));
  EXPECT_EQ(f.cxPaper, 800);
  EXPECT_EQ(f.cyPaper, 600);
  dm_.priv.wCustWidth = 0;
  EXPECT_FALSE(GetCustPaperFormat(&dm_, &f, 1));

  RotatePaperFormat(&f);
  dm_.priv.wPaper = static_cast<WORD>(a4_);
  // The index in wPaper says A4 while dmPaperSize still says Letter. The identifier wins, and the
  // index is brought back in line with it.
  EXPECT_EQ(ValidateCurrPaperIndex(&dm_), letter_);
  dm_.dm.dmPaperSize = 9;
  EXPECT_EQ(ValidateCurrPaperIndex(&dm_), a4_);
}

TEST_F(Layout, ResolutionsWithoutPixelsSwitchNupOff) {
  for (SHORT dpi : {SHORT(0), SHORT(-3)}) {
    SCOPED_TRACE(dpi);
    dm_.priv.bNup = 4;
    dm_.dm.dmPrintQuality = dm_.dm.dmYResolution = dpi;
    Start();
    EXPECT_EQ(layout_->nSubPages, -1);
    // Without a usable resolution there is no layout to scale by, so positions pass through
    // unchanged.
    EXPECT_EQ(ScaleNupPosX(&rec_, 10, 0), 10);
  }
}

TEST_F(Layout, DamagedCountPlacesNothing) {
  dm_.priv.bNup = 4;
  Start();
  const LAYOUT before = *layout_;
  // A count of 100 matches no grid. Placing page 99 must not use it to look up a cell, so the
  // earlier origin has to stay and the sub-page number falls back to 0.
  layout_->nSubPages = 100;
  RecalcSubPage(&rec_, 99, &flags_);
  EXPECT_EQ(GetSubPage(&rec_, 99), 0);
  EXPECT_EQ(layout_->xCellOrg, before.xCellOrg);
}

// The same layouts reached through the settings interface.
TEST_F(Layout, SettingsInterfaceDrivesTheLayout) {
  ASSERT_EQ(DDISetDWord(&dm_, DDI_PAGES_PER_SHEET, 9), 1);
  ASSERT_EQ(DDISetDWord(&dm_, DDI_NUP_BORDER, 1), 1);
  ASSERT_EQ(DDISetDWord(&dm_, DDI_NUP_START_CORNER, 3), 1);
  Start();
  ASSERT_EQ(layout_->nSubPages, 9);
  EXPECT_EQ(layout_->cxCell, 1633 * 980 / 1000);
  // Bottom-right start: the first cell is the last of the grid.
  EXPECT_EQ(Cell(0).x, 2 * 1633 + layout_->xReduceOff);
  EXPECT_EQ(Cell(0).y, 2 * 2133 + layout_->yReduceOff);

  ASSERT_EQ(DDISetDWord(&dm_, DDI_POSTER, 1), 1);
  ASSERT_EQ(DDISetDWord(&dm_, DDI_ZOOM_PERCENT, 200), 1);
  Start();
  // The nine pages per sheet are still set, but the poster takes precedence: one sub-page, spread
  // over two tiles each way at 200 percent.
  EXPECT_EQ(layout_->nSubPages, 1);
  EXPECT_EQ(layout_->poster.nAcross, 2);
  EXPECT_EQ(layout_->poster.nDown, 2);
}

TEST_F(Layout, GridTable) {
  LONG rows = 0, cols = 0;
  // The second argument is the orientation of the sheet: 6-up is 3 rows by 2 columns on a portrait
  // sheet and 2 rows by 3 columns on a landscape one. Counts without a grid return -1, which
  // becomes the off value of nSubPages.
  EXPECT_EQ(GetRowsAndColsPerSheet(6, 1, &rows, &cols), 6);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(cols, 2);
  EXPECT_EQ(GetRowsAndColsPerSheet(6, 2, &rows, &cols), 6);
  EXPECT_EQ(rows, 2);
  for (LONG bad : {0L, 7L, 11L, 13L, 14L, 17L, -4L})
    EXPECT_EQ(GetRowsAndColsPerSheet(bad, 1, &rows, &cols), -1) << bad;
}

}  // namespace
