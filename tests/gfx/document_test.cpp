// The document and page lifecycle as the engine drives it: the calls and
// records the job stream sees, the mailbox, the poster band loop, and the
// failure paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx_fixture.h"
#include "render/outfunc.h"

namespace {

// Fixture that gives each test an enabled device with no document open. A failed assertion in
// SetUp keeps the test body from running, so the tests can use pdev_ without checking it first.
class Document : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    ASSERT_NE(Enable(), nullptr);
  }
};

// Pins the whole call order for a plain document. R8 appears here, where a title is passed, and is
// absent from the traces of the tests that pass null. After the end the job pointer and the flags
// are cleared, but the page count stays readable.
TEST_F(Document, TwoPageDocumentInOrder) {
  ASSERT_TRUE(DrvStartDoc(surface_, const_cast<LPWSTR>(u"Two pages"), 7));
  Page("first");
  Page("second");
  ASSERT_TRUE(DrvEndDoc(surface_, 0));
  EXPECT_EQ(spy::Trace(),
            "StartDoc,R1,R2,R8,StartPage,R1,R2,R1,R2,EndPage,StartPage,R1,R2,R1,R2,EndPage,EndDoc,Close");
  EXPECT_EQ(spy::OpenJobs(), 0);
  EXPECT_EQ(pdev_->pJob, nullptr);
  EXPECT_EQ(JobOutput(), "firstsecond");
  EXPECT_EQ(pdev_->cPages, 2u);
  EXPECT_EQ(pdev_->dwDocFlags, 0u);
}

// With reordering on, page bytes travel as R4 data records and not as plain output, so that a page
// can be moved. It therefore has to clean up after itself: the second record ends by deleting its
// temporary soft fonts.
TEST_F(Document, ReorderedJobSendsDataRecordsAndSelfContainedPages) {
  ASSERT_TRUE(DrvStartDoc(surface_, nullptr, 1));
  // Set by hand once the document is open, so the opening calls are the usual ones and the page
  // end is what takes the other path.
  pdev_->layout.aSel[SEL_REORDER] = 0x800;
  Page("one");
  EXPECT_EQ(spy::Trace(), "StartDoc,R1,R2,StartPage,R1,R2,R4,R4,R1,R2,EndPage");
  const auto data = spy::Records(SPLWRITE_PDLDATA);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0], "one");
  EXPECT_EQ(data[1].substr(data[1].size() - 5), "\x1b*c1F");
  // The caches were reset for the next page.
  EXPECT_EQ(pdev_->dwNextSoftFontId, 50u);
  EXPECT_EQ(pdev_->bCompMode, 255);
  EXPECT_TRUE(JobOutput().empty());
  ASSERT_TRUE(DrvEndDoc(surface_, 0));
}

// Counterpart of the reordered case: pages stay in sequence, so downloaded fonts may serve later
// pages and no delete command may appear in the output.
TEST_F(Document, NotReorderedKeepsStateAcrossPages) {
  ASSERT_TRUE(DrvStartDoc(surface_, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(surface_));
  // Differs from 50, the value a reset gives, so an unwanted reset at the page end would show.
  pdev_->dwNextSoftFontId = 52;
  ASSERT_TRUE(DrvSendPage(surface_));
  EXPECT_EQ(pdev_->dwNextSoftFontId, 52u);
  EXPECT_EQ(JobOutput().find("\x1b*c1F"), std::string::npos);
  ASSERT_TRUE(DrvEndDoc(surface_, 0));
}

// The switch back to PCL has to be buffered before the page's flush. If it came later, cbOut would
// not be zero and the escape would fall outside this page's output.
TEST_F(Document, PageEndInHpglReturnsToPclBeforeTheFlush) {
  ASSERT_TRUE(DrvStartDoc(surface_, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(surface_));
  pdev_->bOutputMode = OUTPUTMODE_HPGL;
  ASSERT_TRUE(DevWriteBytes("IN;"));
  ASSERT_TRUE(DrvSendPage(surface_));
  EXPECT_EQ(JobOutput(), "IN;\x1b%0A");
  EXPECT_EQ(pdev_->cbOut, 0);
  EXPECT_EQ(pdev_->bOutputMode, OUTPUTMODE_PCL);
  ASSERT_TRUE(DrvEndDoc(surface_, 0));
}

// DrvStartPage opens a job itself when there is none. The trace lacks the R1,R2 pair that
// DrvStartDoc sends between StartDoc and StartPage, and the job still needs DrvEndDoc to close it.
TEST_F(Document, PageWithoutStartDocGetsAJob) {
  ASSERT_TRUE(DrvStartPage(surface_));
  EXPECT_EQ(spy::Trace(), "StartDoc,StartPage,R1,R2");
  EXPECT_NE(pdev_->pJob, nullptr);
  ASSERT_TRUE(DrvSendPage(surface_));
  ASSERT_TRUE(DrvEndDoc(surface_, 0));
  EXPECT_EQ(spy::OpenJobs(), 0);
}

// The SPLJOB is shared in both directions: the test plays the job stream by writing the counter
// and the drawn flag, and the driver picks them up at page start and answers through docState.
TEST_F(Document, MailboxCarriesPageFlagsAndCounters) {
  ASSERT_TRUE(DrvStartDoc(surface_, nullptr, 1));
  SPLJOB* job = pdev_->pJob;
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->subPagesPerSheet, -1);
  job->subPageCounter = 5;
  ASSERT_TRUE(DrvStartPage(surface_));
  // The counter is taken over from the job at page start, 5 here, and sending the page advances it
  // to 6.
  EXPECT_EQ(pdev_->dwSheetCounter, 5u);
  // Bits 0x10, 0x02 and 0x01 must all be set; the mask leaves any others out of the comparison.
  EXPECT_EQ(job->docState & 0x13, 0x13);
  job->docState |= DOCSTATE_DRAWN;
  ASSERT_TRUE(DrvSendPage(surface_));
  EXPECT_EQ(job->docState & (DOCSTATE_PAGESTARTED | DOCSTATE_DRAWN), 0);
  EXPECT_EQ(pdev_->dwSheetCounter, 6u);
  ASSERT_TRUE(DrvEndDoc(surface_, 0));
  EXPECT_EQ(pdev_->bDocState & (DOCSTATE_PAGESTARTED | DOCSTATE_HEADERSDONE), 0);
}

// Bit 0x10 lives in the device's own devmode, so DrvEndDoc must take it out again or it would
// carry over into the next document.
TEST_F(Document, NupMarksTheDownloadMethodForTheDocument) {
  // The n-up setting enters through the devmode given to Enable, so the fixture's default device
  // has to go first.
  Disable();
  ASSERT_NE(Enable([](ENVDEVMODE& dm) { dm.priv.bNup = 2; }), nullptr);
  ASSERT_TRUE(DrvStartDoc(surface_, nullptr, 1));
  EXPECT_GE(pdev_->layout.nSubPages, 0);
  EXPECT_TRUE(pdev_->pDevmode->priv.bDownloadMethod & 0x10);
  EXPECT_EQ(pdev_->pJob->subPagesPerSheet, pdev_->layout.nSubPages);
  Page();
  Page();
  ASSERT_TRUE(DrvEndDoc(surface_, 0));
  EXPECT_FALSE(pdev_->pDevmode->priv.bDownloadMethod & 0x10);
}

// Makes one job stream call fail per row and checks what each entry reports. With StartDoc
// failing, DrvStartPage fails too, because it tries to open the missing job again. In every row
// the job handle must be closed, even when EndDoc itself fails.
TEST_F(Document, FailuresOfTheJobStream) {
  struct Case {
    const char* call;
    bool startDoc, startPage, endDoc;
  } cases[] = {{"StartDoc", false, false, true}, {"StartPage", true, false, true}, {"EndDoc", true, true, false}};
  for (const Case& c : cases) {
    spy::Fail(c.call);
    EXPECT_EQ(DrvStartDoc(surface_, nullptr, 1) != 0, c.startDoc) << c.call;
    EXPECT_EQ(DrvStartPage(surface_) != 0, c.startPage) << c.call;
    if (c.startPage) DrvSendPage(surface_);
    EXPECT_EQ(DrvEndDoc(surface_, 0) != 0, c.endDoc) << c.call;
    EXPECT_EQ(spy::OpenJobs(), 0) << c.call;
    // Lifts the failure so the next row fails in its own call alone.
    spy::Fail(c.call, false);
  }
}

// An abort replaces EndDoc with Abort, still closes the job, and counts as success for the caller.
TEST_F(Document, AbortedDocumentIsNotFinished) {
  ASSERT_TRUE(DrvStartDoc(surface_, nullptr, 1));
  Page();
  spy::ClearLog();
  EXPECT_TRUE(DrvEndDoc(surface_, 1));  // ED_ABORTDOC
  EXPECT_EQ(spy::Trace(), "Abort,Close");
  EXPECT_EQ(spy::OpenJobs(), 0);
}

TEST_F(Document, BytesBufferedAtDocumentEndStayWithTheirDocument) {
  // Printer bytes after the last page (an escape, an aborted page) go out
  // before the document's end, or are dropped with an aborted document;
  // the next document on the device starts with its own bytes.
  struct Case {
    const char* what;
    bool reordered, abort;
    // In the reordered row the first document's bytes go to records, leaving just "next" here. In
    // the aborted row "page" was already flushed by its page end, so "tail" alone is lost.
    const char* output;  // of both documents
  } cases[] = {
      {"ended", false, false, "pagetailnext"},
      {"ended, reordered", true, false, "next"},
      {"aborted", false, true, "pagenext"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The output accumulates over the rows, so each one compares what was added after this point.
    const size_t before = JobOutput().size();
    ASSERT_TRUE(DrvStartDoc(surface_, nullptr, 1));
    if (c.reordered) pdev_->layout.aSel[SEL_REORDER] = 0x800;
    Page();
    ASSERT_TRUE(DevWriteBytes("tail"));
    spy::ClearLog();
    EXPECT_TRUE(DrvEndDoc(surface_, c.abort ? 1 : 0));
    // Must hold after an abort as well, otherwise "tail" would come out ahead of "next".
    EXPECT_EQ(pdev_->cbOut, 0);
    if (c.reordered) {
      // In the sort data before the job's end.
      EXPECT_EQ(spy::Trace(), "R4,EndDoc,Close");
      EXPECT_EQ(spy::Records(SPLWRITE_PDLDATA), std::vector<std::string>{"tail"});
    }
    // The second document is always a plain one, so its bytes can be read from the output.
    pdev_->layout.aSel[SEL_REORDER] = 0;
    ASSERT_TRUE(DrvStartDoc(surface_, nullptr, 1));
    Page("next");
    ASSERT_TRUE(DrvEndDoc(surface_, 0));
    EXPECT_EQ(JobOutput().substr(before), c.output);
  }
}

// Disabling in the middle of a page must abort the job, not end it normally, and must still close
// the handle.
TEST_F(Document, DisablingWithADocumentOpenEndsTheJob) {
  ASSERT_TRUE(DrvStartDoc(surface_, const_cast<LPWSTR>(u"Left open"), 1));
  ASSERT_TRUE(DrvStartPage(surface_));
  ASSERT_TRUE(DevWriteBytes("x"));
  spy::ClearLog();
  Disable();
  EXPECT_EQ(spy::Trace(), "Abort,Close");
  EXPECT_EQ(spy::OpenJobs(), 0);
}

// Counts global memory blocks around a full device lifetime, once with the document ended and once
// with a page open and bytes buffered. Both must return to the starting count.
TEST_F(Document, NothingIsLeftBehindByDevicesAndDocuments) {
  Disable();  // the configuration cache is warm now
  const DWORD before = PlatGlobalBlockCount();
  for (bool endDoc : {true, false}) {
    ASSERT_NE(Enable([](ENVDEVMODE& dm) { dm.priv.bNup = 2; }), nullptr);
    ASSERT_TRUE(DrvStartDoc(surface_, const_cast<LPWSTR>(u"Name"), 1));
    pdev_->layout.aSel[SEL_REORDER] = 0x800;
    Page();
    ASSERT_TRUE(DrvStartPage(surface_));
    ASSERT_TRUE(DevWriteBytes("more"));
    if (endDoc) {
      ASSERT_TRUE(DrvSendPage(surface_));
      ASSERT_TRUE(DrvEndDoc(surface_, 0));
    }
    Disable();
    EXPECT_EQ(PlatGlobalBlockCount(), before) << endDoc;
    EXPECT_EQ(spy::OpenJobs(), 0);
  }
}

TEST_F(Document, InvalidSurfaceIsRefused) {
  SURFOBJ bad{};
  SetLastError(0);
  EXPECT_FALSE(DrvStartDoc(&bad, nullptr, 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(DrvStartPage(nullptr));
  EXPECT_FALSE(DrvSendPage(&bad));
  EXPECT_FALSE(DrvEndDoc(&bad, 0));
  // Nonzero at the start, so the zero below shows that the origin is cleared even when the call is
  // refused.
  POINTL origin{5, 5};
  EXPECT_FALSE(DrvStartBanding(&bad, &origin));
  EXPECT_EQ(origin.x, 0);
  EXPECT_TRUE(spy::Log().empty());
}

// ---- Poster bands ---------------------------------------------------------------

TEST_F(Document, WithoutNupOneBandEndsTheLoop) {
  ASSERT_TRUE(DrvStartDoc(surface_, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(surface_));
  POINTL origin{7, 7};
  ASSERT_TRUE(DrvStartBanding(surface_, &origin));
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  spy::ClearLog();
  // Ends the page itself, as the EndPage in the trace shows, so no DrvSendPage follows. An origin
  // of -1,-1 tells the caller to stop.
  ASSERT_TRUE(DrvNextBand(surface_, &origin));
  EXPECT_EQ(origin.x, -1);
  EXPECT_EQ(origin.y, -1);
  EXPECT_EQ(spy::Trace(), "R1,R2,EndPage");
  ASSERT_TRUE(DrvEndDoc(surface_, 0));
}

// Tiles run across before down. Four tiles take four DrvNextBand calls, the last of which gives
// -1,-1, so the trace holds four page ends and three R32 records.
TEST_F(Document, PosterOfTwoByTwoTiles) {
  ASSERT_TRUE(DrvStartDoc(surface_, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(surface_));
  LAYOUT& l = pdev_->layout;
  l.nSubPages = 1;
  pdev_->pJob->subPagesPerSheet = 1;  // the job stream mirrors the layout
  l.poster.nAcross = 2;
  l.poster.nDown = 2;
  l.poster.xFirstOffset = 3000;
  l.poster.yFirstOffset = 4000;
  // Steps differ from the first offsets, so using a step for the second column or row would give
  // 2500 or 3500 and fail the comparison.
  l.poster.xStep = 2500;
  l.poster.yStep = 3500;
  POINTL origin{};
  ASSERT_TRUE(DrvStartBanding(surface_, &origin));
  std::vector<std::pair<LONG, LONG>> bands = {{origin.x, origin.y}};
  spy::ClearLog();
  // The limit of 8 ends the test if the loop never reports its end; four passes are enough.
  for (int i = 0; i < 8 && !(origin.x == -1 && origin.y == -1); ++i) {
    // Dirtied before each call, so the zeros checked below prove that the next band starts with
    // fresh drawing state.
    pdev_->dwStateBits = 0xFFFF;
    pdev_->sLastPatternId = 128;  // a gray pattern; the job stream may draw over it
    ASSERT_TRUE(DrvNextBand(surface_, &origin));
    bands.emplace_back(origin.x, origin.y);
    if (origin.x != -1) {
      EXPECT_EQ(pdev_->dwStateBits, 0u);
      EXPECT_EQ(pdev_->sLastPatternId, 0);
    }
  }
  const std::vector<std::pair<LONG, LONG>> want = {{0, 0}, {3000, 0}, {0, 4000}, {3000, 4000}, {-1, -1}};
  EXPECT_EQ(bands, want);
  // Each band: one page end; between bands one start-page record.
  EXPECT_EQ(spy::Trace(),
            "R1,R2,EndPage,R1,R2,R32,R1,R2,EndPage,R1,R2,R32,R1,R2,EndPage,R1,R2,R32,R1,R2,EndPage");
  // Zero across marks the poster as finished once the last band is out.
  EXPECT_EQ(l.poster.nAcross, 0);
  ASSERT_TRUE(DrvEndDoc(surface_, 0));
}

}  // namespace
