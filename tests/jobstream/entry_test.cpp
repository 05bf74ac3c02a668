// The job-stream entry points driven the way Orrigfx drives them: the whole
// job a one-page document produces, the record stream's edge cases, the
// lifetime of what the job holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "config/prnreg.h"
#include "job_host.h"
#include "jobstream/umpd.h"
#include "plat/profile.h"

namespace {

using jobtest::E;

// Runs print jobs through the DrvSpl calls and checks the bytes that reach the printer, the state
// left in the job handle and the memory blocks still held. The tests share the fixture's job_,
// printer_, dm_ and image_; a change to dm_ or image_ reaches the job only when it is next sent as
// a record. The order of records matters: a device image releases the job's devmode copy, so a
// devmode has to follow it. Without a devmode, pages write nothing and the document end reports
// failure.
class Entry : public jobtest::JobHost {
 protected:
  // Built from the name of the running program, so the expected job text holds whatever the test
  // binary is called.
  std::string Caller() const { return "@PJL COMMENT App Vers: " + ExeName() + " <Unknown Version>\n"; }
};

// The whole output is compared for equality, so a single extra, missing or misplaced byte in the
// job header, page frame or footer fails here.
TEST_F(Entry, OnePageJobIsFramedByteForByte) {
  StartDoc(u"Quarterly report");
  ASSERT_TRUE(Page("BODY"));
  EXPECT_TRUE(EndDoc());
  EXPECT_EQ(Output(), MinimalJob(Caller(), "Quarterly report", "BODY"));
}

TEST_F(Entry, UnnamedEmptyPageHasNoJobNameLine) {
  StartDoc();
  ASSERT_TRUE(Page(""));
  EXPECT_TRUE(EndDoc());
  EXPECT_EQ(Output(), MinimalJob(Caller(), "", ""));
}

// Job headers go out with the first page start, not when the document opens. A document that never
// starts a page therefore leaves no bytes, and ending it still counts as success.
TEST_F(Entry, DocumentWithoutPagesWritesNothing) {
  StartDoc(u"empty");
  EXPECT_TRUE(EndDoc());
  EXPECT_EQ(Output(), "");
}

// Starting a page while one is open closes the open one. The job-wide lines must still appear
// once, while the page header appears for each start.
TEST_F(Entry, SecondPageStartWithoutPageEndWritesJobHeaderOnce) {
  StartDoc();
  ASSERT_TRUE(DrvSplStartPage(job_));
  ASSERT_TRUE(DrvSplStartPage(job_));
  DrvSplEndPage(job_);
  EXPECT_TRUE(EndDoc());
  const std::string out = Output();
  size_t first = out.find("@PJL COMMENT Corvalent");
  // The hit has to be confirmed before first + 1 is used: npos + 1 wraps to 0 and would search
  // from the start again.
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(out.find("@PJL COMMENT Corvalent", first + 1), std::string::npos);
  EXPECT_EQ(out.find("@PJL ENTER LANGUAGE=PCL", out.find("@PJL ENTER LANGUAGE=PCL") + 1), std::string::npos);
  // Two page headers, the first closed by a form feed before the second.
  const std::string header = PageHeader();
  size_t h1 = out.find(header);
  ASSERT_NE(h1, std::string::npos);
  // The search starts past the end of the first header, so that header's own bytes cannot be taken
  // for the second one.
  size_t h2 = out.find(E("~&a0P"), h1 + header.size());
  ASSERT_NE(h2, std::string::npos);
  EXPECT_NE(out.substr(h1, h2 - h1).find('\x0C'), std::string::npos);
}

TEST_F(Entry, MailboxCarriesDocumentStateBothWays) {
  StartDoc();
  ASSERT_TRUE(DrvSplStartPage(job_));
  // The same mask stands on both sides, so all three bits must be set while other bits in docState
  // are ignored. The page end below drops only the page-started bit of the two it checks;
  // headers-done has to survive, since it belongs to the job and not to the page.
  EXPECT_EQ(job_->docState & (DOCSTATE_PAGESTARTED | DOCSTATE_HEADERSDONE | DOCSTATE_PAGEHEADERS),
            DOCSTATE_PAGESTARTED | DOCSTATE_HEADERSDONE | DOCSTATE_PAGEHEADERS);
  EXPECT_EQ(job_->subPagesPerSheet, -1);
  ASSERT_TRUE(DrvSplEndPage(job_));
  EXPECT_EQ(job_->docState & DOCSTATE_PAGESTARTED, 0);
  EXPECT_NE(job_->docState & DOCSTATE_HEADERSDONE, 0);
  // Orrigfx clears the headers bit at its document end: no footer follows.
  job_->docState = 0;
  EXPECT_TRUE(EndDoc());
  const std::string out = Output();
  EXPECT_EQ(out.find(E("~*c1F~E~%-12345X")), std::string::npos);
}

// The flags build up and are not cleared on the way: open, then open and started, then open,
// started and ended. The handle stays usable after the document end, so an abort is still
// accepted, returns the same handle and adds its own bit.
TEST_F(Entry, JobHandleAndFlags) {
  StartDoc();
  EXPECT_EQ(std::memcmp(job_->signature, "KVJB", 4), 0);
  EXPECT_EQ(job_->hPrinter, printer_);
  EXPECT_EQ(job_->callerValue, 1u);
  EXPECT_EQ(job_->flags, DWORD(SPLJOB_OPEN));
  for (SHORT s : job_->unused1C) EXPECT_EQ(s, -1);
  ASSERT_NE(job_->pUMData, nullptr);
  EXPECT_EQ(job_->pUMData->pJob, job_);
  ASSERT_TRUE(DrvSplStartPage(job_));
  EXPECT_EQ(job_->flags, DWORD(SPLJOB_OPEN | SPLJOB_STARTED));
  // Monochrome: the transfer tables exist from the first page on.
  EXPECT_NE(job_->pUMData->pXfer[0], nullptr);
  DrvSplEndPage(job_);
  EXPECT_TRUE(DrvSplEndDoc(job_));
  EXPECT_EQ(job_->flags, DWORD(SPLJOB_OPEN | SPLJOB_STARTED | SPLJOB_ENDED));
  EXPECT_EQ(DrvSplAbort(job_), job_);
  EXPECT_NE(job_->flags & SPLJOB_ABORTED, 0u);
}

// With no job, writes and page calls claim success, and the write reports the full 2 bytes of the
// record, type byte included. The document end reports failure and abort gives null back. The
// count pointer may be null too.
TEST_F(Entry, NullJobHandle) {
  BYTE record[2] = {SPLWRITE_PDLDATA, 'x'};
  DWORD written = 0;
  EXPECT_TRUE(DrvSplWritePrinter(nullptr, record, 2, &written));
  EXPECT_EQ(written, 2u);
  EXPECT_TRUE(DrvSplWritePrinter(nullptr, record, 2, nullptr));
  EXPECT_TRUE(DrvSplStartPage(nullptr));
  EXPECT_TRUE(DrvSplEndPage(nullptr));
  EXPECT_FALSE(DrvSplEndDoc(nullptr));
  EXPECT_EQ(DrvSplAbort(nullptr), nullptr);
  DrvSplClose(nullptr);
  EXPECT_EQ(Output(), "");
}

TEST_F(Entry, InvalidPrinterGivesNoJob) {
  EXPECT_EQ(DrvSplStartDoc(nullptr, 1), nullptr);
  EXPECT_EQ(DrvSplStartDoc(reinterpret_cast<HANDLE>(0x1234), 1), nullptr);
}

// Records that cannot be taken are refused; none of them reaches the printer.
TEST_F(Entry, MalformedRecordsAreRefused) {
  StartDoc();
  ENVDEVMODE bigger = dm_;
  bigger.dm.dmDriverExtra = ENV_PRIVATE_SIZE + 16;  // claims 16 bytes that are not sent
  ENVDEVMODE tiny = dm_;
  tiny.dm.dmDriverExtra = 4;                        // claims less than the driver devmode
  struct Case {
    const char* what;
    BYTE type;
    std::vector<BYTE> payload;
  };
  // The last two devmodes have the full length of an ENVDEVMODE, so they are refused for their
  // dmDriverExtra alone; the other three are refused for being too short, even by a single byte.
  std::vector<Case> cases = {
      {"short device image", SPLWRITE_PDEV, std::vector<BYTE>(image_.begin(), image_.begin() + 100)},
      {"image one byte short", SPLWRITE_PDEV, std::vector<BYTE>(image_.begin(), image_.end() - 1)},
      {"short devmode", SPLWRITE_DEVMODE, std::vector<BYTE>(100, 0)},
      {"devmode claiming more", SPLWRITE_DEVMODE,
       std::vector<BYTE>(reinterpret_cast<BYTE*>(&bigger), reinterpret_cast<BYTE*>(&bigger) + sizeof bigger)},
      {"devmode claiming less", SPLWRITE_DEVMODE,
       std::vector<BYTE>(reinterpret_cast<BYTE*>(&tiny), reinterpret_cast<BYTE*>(&tiny) + sizeof tiny)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Send(c.type, c.payload.data(), c.payload.size()));
  }
  // Starts at 7 so that the 0 expected below can only have been stored by one of the two refused
  // calls.
  DWORD written = 7;
  EXPECT_FALSE(DrvSplWritePrinter(job_, nullptr, 5, &written));
  BYTE none = 0;
  EXPECT_FALSE(DrvSplWritePrinter(job_, &none, 0, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(DrvSplWritePrinter(job_, &none, 0, nullptr));
  // A refused devmode leaves the job without one: its pages do nothing and
  // the document is not reported as printed.
  EXPECT_EQ(job_->pUMData->pDevmode, nullptr);
  EXPECT_TRUE(DrvSplStartPage(job_));
  EXPECT_FALSE(EndDoc());
  EXPECT_EQ(Output(), "");
}

TEST_F(Entry, DevmodeBeforeImageLeavesTheJobWithoutSettings) {
  // The job is opened by hand because StartDoc leaves a usable devmode in place, which is the
  // state this test has to avoid.
  job_ = DrvSplStartDoc(printer_, 1);
  ASSERT_NE(job_, nullptr);
  job_->subPagesPerSheet = -1;
  ASSERT_TRUE(SendDevmode());
  ASSERT_TRUE(SendImage());  // releases the devmode copy
  EXPECT_EQ(job_->pUMData->pDevmode, nullptr);
  EXPECT_TRUE(DrvSplStartPage(job_));
  EXPECT_FALSE(EndDoc());
  EXPECT_EQ(Output(), "");
}

// The type byte only routes the record and is not printed. The payloads must come out joined and
// in order, "<4><16><0><77><255><100>", directly between the page header and the page's closing
// sequence. Type values with no name here, such as 77, take the same way. Object records do so
// only because this job is not in object stream mode.
TEST_F(Entry, OtherRecordTypesArePrinterData) {
  StartDoc();
  ASSERT_TRUE(DrvSplStartPage(job_));
  const std::string before = "";
  struct Case {
    BYTE type;
    const char* text;
  } cases[] = {{SPLWRITE_PDLDATA, "<4>"}, {SPLWRITE_STRING, "<16>"}, {0, "<0>"}, {77, "<77>"}, {255, "<255>"},
               {SPLWRITE_ADSOBJECTS, "<100>"}};
  std::string expected;
  for (const Case& c : cases) {
    DWORD written = 0;
    EXPECT_TRUE(Send(c.type, c.text, std::strlen(c.text), &written)) << int(c.type);
    EXPECT_EQ(written, std::strlen(c.text)) << int(c.type);
    expected += c.text;
  }
  DrvSplEndPage(job_);
  EXPECT_TRUE(EndDoc());
  const std::string out = Output();
  EXPECT_NE(out.find(PageHeader() + expected + E("~%0A~%0A\x0C")), std::string::npos);
}

TEST_F(Entry, ObjectStreamModeDropsPrinterBytes) {
  // Has to be set before StartDoc, because the job works from the devmode copy it is sent there.
  dm_.priv.wEmulation = EMU_PCL5E | EMU_ADS;
  StartDoc();
  DWORD written = 0;
  EXPECT_TRUE(Send(SPLWRITE_PDLDATA, "abc", 3, &written));
  // Dropped bytes are still reported as written, so the sender does not take the loss for an
  // error.
  EXPECT_EQ(written, 3u);
  // No object sink is attached: object records are not taken.
  EXPECT_FALSE(Send(SPLWRITE_ADSOBJECTS, "obj", 3, &written));
  EXPECT_FALSE(DevWriteADS(job_->pUMData, "obj", 3, 7));
  EndDoc();
  EXPECT_EQ(Output().find("abc"), std::string::npos);
}

TEST_F(Entry, DocumentNameRecords) {
  StartDoc();
  // Payloads are raw UTF-16 bytes, low byte first, and need no terminator: 5 bytes give 2
  // characters, and the pair 0xE9, 0 gives one. The stored copy is terminated, as the test reads
  // it as a string.
  struct Case {
    std::vector<BYTE> payload;
    std::u16string name;
  } cases[] = {
      {{'A', 0, 'B', 0, 'C'}, u"AB"},               // odd length: the last byte is ignored
      {{'A', 0, 0, 0, 'C', 0}, u"A"},               // stops at a NUL character
      {{}, u""},                                     // an empty name
      {{'x', 0, 0xE9, 0}, u"x\u00e9"},
  };
  // Taken before any name is sent. The count must stay at one block above this through all four
  // names, which shows that each replaced name is freed.
  const DWORD blocks = PlatGlobalBlockCount();
  for (const auto& c : cases) {
    ASSERT_TRUE(Send(SPLWRITE_DOCNAME, c.payload.data(), c.payload.size()));
    ASSERT_NE(job_->hJobName, nullptr);
    auto* name = static_cast<const char16_t*>(GlobalLock(job_->hJobName));
    EXPECT_EQ(std::u16string(name), c.name);
    GlobalUnlock(job_->hJobName);
    // A later name replaces the earlier one.
    EXPECT_EQ(PlatGlobalBlockCount(), blocks + 1);
  }
}

TEST_F(Entry, RepeatedDevmodeReplacesTheCopy) {
  StartDoc();
  ENVDEVMODE* first = job_->pUMData->pDevmode;
  ASSERT_NE(first, nullptr);
  // Counted with the first devmode copy already held, so an equal count after the second send
  // means the old copy was freed. The changed dmCopies shows that the new contents are in use.
  const DWORD blocks = PlatGlobalBlockCount();
  dm_.dm.dmCopies = 3;
  ASSERT_TRUE(SendDevmode());
  EXPECT_EQ(PlatGlobalBlockCount(), blocks);
  ASSERT_NE(job_->pUMData->pDevmode, nullptr);
  EXPECT_EQ(job_->pUMData->pDevmode->dm.dmCopies, 3);
}

TEST_F(Entry, CloseReleasesEverything) {
  for (bool withDevmode : {true, false}) {
    SCOPED_TRACE(withDevmode);
    // The configuration a job loads outlives the job. It is discarded before the first count and
    // again before the last, so that only blocks belonging to the job can make the two differ.
    DiscardDeviceInfo(nullptr);
    const DWORD blocks = PlatGlobalBlockCount();
    job_ = DrvSplStartDoc(printer_, 1);
    ASSERT_NE(job_, nullptr);
    job_->subPagesPerSheet = -1;
    ASSERT_TRUE(SendImage());
    if (withDevmode) {
      ASSERT_TRUE(SendDevmode());
    }
    ASSERT_TRUE(SendName(u"doc"));
    DrvSplStartPage(job_);
    DrvSplEndPage(job_);
    // Without a devmode the job cannot be finished and is not reported as printed.
    EXPECT_EQ(DrvSplEndDoc(job_), withDevmode ? TRUE : FALSE);
    DrvSplClose(job_);
    job_ = nullptr;
    DiscardDeviceInfo(nullptr);
    EXPECT_EQ(PlatGlobalBlockCount(), blocks);
  }
}

// A devmode's device name field has room for 32 characters including the terminator, so 31 still
// fit and 32 do not. The call succeeds either way; only the longer names get a separate copy,
// which the caller must release with ENV_FreeLongPrinterName.
TEST_F(Entry, LongPrinterNameIsKeptFrom32Characters) {
  for (size_t length : {31u, 32u, 40u}) {
    std::u16string name(length, u'p');
    ASSERT_TRUE(InstallPrinter(name, u"C:\\DRIVERS\\TM600.PDD", u"Driver " + name));
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.c_str(), &h, nullptr));
    ENVDEVMODE dm = dm_;
    EXPECT_TRUE(UMPD_AttachLongPrinterName(h, &dm)) << length;
    if (length >= 32) {
      ASSERT_NE(dm.priv.pLongPrinterName, nullptr) << length;
      EXPECT_EQ(std::u16string(dm.priv.pLongPrinterName), name);
      ENV_FreeLongPrinterName(&dm);
    } else {
      EXPECT_EQ(dm.priv.pLongPrinterName, nullptr) << length;
    }
    ClosePrinter(h);
  }
}

// Opening the job is enough for the copy; no page or record is needed. A null value deletes the
// key, which then counts as level 0. It comes right after "2", so a stale 2 left in the printer
// data would show up.
TEST_F(Entry, CommentLevelIsCopiedIntoPrinterDataAtJobStart) {
  struct Case {
    const char16_t* value;  // null: no key
    BYTE level;
  } cases[] = {{u"2", 2}, {nullptr, 0}, {u"1", 1}, {u"0", 0}};
  for (const Case& c : cases) {
    WritePrivateProfileStringW(u"WritePDLComment", u"Write", c.value, u"Tessamar.INI");
    SPLJOB* job = DrvSplStartDoc(printer_, 1);
    ASSERT_NE(job, nullptr);
    DWORD type = 0, needed = 0;
    // Preset to a value no case expects, so a read that stores nothing cannot pass.
    BYTE value = 0xEE;
    ASSERT_EQ(GetPrinterDataW(printer_, u"WritePDLComment", &type, &value, 1, &needed), 0u);
    EXPECT_EQ(value, c.level);
    DrvSplClose(job);
  }
}

TEST_F(Entry, PageCallsRefreshThePrinterHandle) {
  StartDoc();
  // Clearing the record's handle shows that the page start takes it again from the job handle and
  // passes it on to the devmode copy as well.
  job_->pUMData->hPrinter = nullptr;
  ASSERT_TRUE(DrvSplStartPage(job_));
  EXPECT_EQ(job_->pUMData->hPrinter, printer_);
  EXPECT_EQ(job_->pUMData->pDevmode->priv.hPrinter, printer_);
  // dmPrintQuality follows dmYResolution.
  dm_.dm.dmPrintQuality = 300;
  // The new copy arrives with 300 while a page is open. The next page start overwrites that with
  // the vertical resolution, hence the 600 below.
  ASSERT_TRUE(SendDevmode());
  ASSERT_TRUE(DrvSplEndPage(job_));
  ASSERT_TRUE(DrvSplStartPage(job_));
  EXPECT_EQ(job_->pUMData->pDevmode->dm.dmPrintQuality, 600);
}

TEST_F(Entry, DeviceImageFieldsAreCopied) {
  StartDoc();
  // Pairs a byte offset in the sent image with an accessor for the record's field. The accessor is
  // needed because the record need not keep a field at the offset it has in the image.
  struct Field {
    DWORD offset;
    DWORD size;
    const void* (*in)(const _UMPDDATA*);
  };
  const Field fields[] = {
      {160, 20, [](const _UMPDDATA* r) -> const void* { return r->adwDevWords; }},
      {28, 32, [](const _UMPDDATA* r) -> const void* { return &r->paperFormat; }},
      {228, 4, [](const _UMPDDATA* r) -> const void* { return &r->lPagesSent; }},
      {236, 1, [](const _UMPDDATA* r) -> const void* { return &r->bCommentLevel; }},
      {280, 4, [](const _UMPDDATA* r) -> const void* { return r->abDevBytes; }},
      {7852, 1, [](const _UMPDDATA* r) -> const void* { return &r->bField7852; }},
      {7856, 4, [](const _UMPDDATA* r) -> const void* { return &r->dwField7856; }},
      {7907, 1, [](const _UMPDDATA* r) -> const void* { return &r->bField7907; }},
      {7908, 1, [](const _UMPDDATA* r) -> const void* { return &r->bField7908; }},
      {7909, 1, [](const _UMPDDATA* r) -> const void* { return &r->bField7909; }},
      {7912, 4, [](const _UMPDDATA* r) -> const void* { return &r->dwField7912; }},
      {7916, 4, [](const _UMPDDATA* r) -> const void* { return &r->dwField7916; }},
      {7920, 1, [](const _UMPDDATA* r) -> const void* { return &r->bDevByte7920; }},
      {7928, 1, [](const _UMPDDATA* r) -> const void* { return &r->bOutputMode; }},
      {7932, 4, [](const _UMPDDATA* r) -> const void* { return &r->dwStateBits; }},
      {7940, 12, [](const _UMPDDATA* r) -> const void* { return r->adwPenColor; }},
      {7960, 2, [](const _UMPDDATA* r) -> const void* { return &r->sPen; }},
      {8004, 3, [](const _UMPDDATA* r) -> const void* { return r->abLineAttr; }},
      {8016, 1, [](const _UMPDDATA* r) -> const void* { return &r->bObjectClass; }},
      {8048, 2, [](const _UMPDDATA* r) -> const void* { return &r->wLastPattern; }},
  };
  // The counter runs on across all fields: 103 bytes, from 0x21 to 0x87, without wrapping. Each
  // byte value is therefore unique and nonzero, and a field copied from the wrong offset or left
  // at zero is noticed.
  BYTE v = 0x21;
  for (const Field& f : fields)
    for (DWORD i = 0; i < f.size; ++i) image_[f.offset + i] = v++;
  Put<LONG>(PDEV_OFF_LAYOUT + offsetof(LAYOUT, nSubPages), 4);
  Put<LONG>(PDEV_OFF_LAYOUT + offsetof(LAYOUT, lAngle), 90);
  ASSERT_TRUE(SendImage());
  const _UMPDDATA* r = job_->pUMData;
  for (const Field& f : fields)
    EXPECT_EQ(std::memcmp(f.in(r), &image_[f.offset], f.size), 0) << "offset " << f.offset;
  EXPECT_EQ(r->hPrinter, printer_);
  EXPECT_EQ(r->layout.nSubPages, 4);
  EXPECT_EQ(r->layout.lAngle, 90);
  // The pointer must aim at the record's own subPage. Copying the layout bytes as they stand would
  // keep the address found in the image.
  EXPECT_EQ(r->layout.pSubPage, &r->layout.subPage);
  // The image releases the devmode copy.
  EXPECT_EQ(r->pDevmode, nullptr);
}

// A job for a reverse-stacking bin is recorded and replayed at document end
// with its pages in reverse order, the document footer still last.
TEST_F(Entry, ReverseStackedJobIsReplayedInReverseOrder) {
  // Written into the image before StartDoc, so that the choice is known before the first page
  // starts. Selections are 4 bytes each, hence the index times 4.
  Put<LONG>(PDEV_OFF_LAYOUT + offsetof(LAYOUT, aSel) + 4 * SEL_REORDER, 0x0800);
  StartDoc(u"Doc");
  ASSERT_TRUE(Page("PAGE1"));
  ASSERT_TRUE(Page("PAGE2"));
  EXPECT_TRUE(EndDoc());
  const std::string out = Output();
  // Both texts must be found before their positions are compared: a missing PAGE1 would give npos,
  // which is greater than any position and would pass the order check.
  ASSERT_NE(out.find("PAGE1"), std::string::npos);
  ASSERT_NE(out.find("PAGE2"), std::string::npos);
  EXPECT_GT(out.find("PAGE1"), out.find("PAGE2"));
  const std::string end = E("\x0C~*c1F~E~%-12345X");
  // Guards the subtraction below, which would wrap for an output shorter than the expected ending.
  ASSERT_GE(out.size(), end.size());
  EXPECT_EQ(out.substr(out.size() - end.size()), end);
}

}  // namespace
