// The job's output: a failed or short spooler write stops the job's output
// for good, and the job is never reported as printed.
#include <gtest/gtest.h>

#include <string>

#include "job_host.h"
#include "jobstream/umpd.h"

namespace {

using jobtest::E;

class Sink : public jobtest::JobHost {
 protected:
  std::string Full() const {
    return MinimalJob("@PJL COMMENT App Vers: " + ExeName() + " <Unknown Version>\n", "Doc", "BODY");
  }
};

TEST_F(Sink, FailedWriteStopsTheJobAndFailsIt) {
  const std::string full = Full();
  struct Case {
    DWORD k;        // the failing WritePrinter call
    DWORD shortBy;  // 0: the call fails; else it writes this many bytes fewer
    bool pageStartFails;
  } cases[] = {
      {1, 0, true},   {2, 0, true},  {5, 0, true},  {12, 3, true},
      {1, 10, true},  {3, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k=" << c.k << " short=" << c.shortBy);
    ASSERT_TRUE(DocOpenAgain());
    StartDoc(u"Doc");
    PlatSetWritePrinterFault(c.k, c.shortBy);
    EXPECT_EQ(DrvSplStartPage(job_), !c.pageStartFails);
    SendImage();
    SendDevmode();
    EXPECT_FALSE(SendBytes("BODY"));
    SendImage();
    SendDevmode();
    DrvSplEndPage(job_);
    EXPECT_FALSE(EndDoc());
    PlatSetWritePrinterFault(0, 0);
    const std::string out = Output();
    // What arrived is the job's beginning, cut where the write failed.
    ASSERT_LT(out.size(), full.size());
    EXPECT_EQ(full.substr(0, out.size()), out);
    EXPECT_EQ(out.find("BODY"), std::string::npos);
  }
}

TEST_F(Sink, FailureInTheBodyFailsTheDocument) {
  StartDoc(u"Doc");
  ASSERT_TRUE(DrvSplStartPage(job_));
  SendImage();
  SendDevmode();
  PlatSetWritePrinterFault(1, 0);
  DWORD written = 0;
  EXPECT_FALSE(Send(SPLWRITE_PDLDATA, "BODY", 4, &written));
  EXPECT_EQ(written, 5u);  // the count stays at the record size
  SendImage();             // the device image does not clear the job's error
  SendDevmode();
  DrvSplEndPage(job_);
  EXPECT_NE(job_->pUMData->dwDocFlags & UMPD_DOC_WRITEERROR, 0u);
  EXPECT_TRUE(DevWrite(job_->pUMData, "x", 0));  // nothing to write is no failure
  EXPECT_FALSE(DevWrite(job_->pUMData, "x", 1));
  EXPECT_FALSE(EndDoc());
  const std::string out = Output();
  EXPECT_EQ(out.find("BODY"), std::string::npos);
  EXPECT_EQ(out.find(E("~*c1F~E~%-12345X")), std::string::npos);  // no footer after the failure
}

TEST_F(Sink, WriteErrorOfTheDeviceImageStopsTheJob) {
  StartDoc(u"Doc");
  Put<DWORD>(PDEV_OFF_DOCFLAGS, 0x01 | UMPD_DOC_WRITEERROR);
  ASSERT_TRUE(SendImage());
  ASSERT_TRUE(SendDevmode());
  EXPECT_FALSE(DrvSplStartPage(job_));
  DrvSplEndPage(job_);
  EXPECT_FALSE(EndDoc());
  EXPECT_EQ(Output(), "");
}

TEST_F(Sink, WritesBeyondTheFaultAreUntouched) {
  StartDoc(u"Doc");
  PlatSetWritePrinterFault(100000, 0);
  ASSERT_TRUE(Page("BODY"));
  EXPECT_TRUE(EndDoc());
  EXPECT_EQ(Output(), Full());
}

TEST_F(Sink, DeviceWriteCallbackChecksItsArguments) {
  StartDoc();
  ASSERT_TRUE(DrvSplStartPage(job_));
  ENVDEVMODE* dm = job_->pUMData->pDevmode;
  UMPD_PrepareHook(job_->pUMData);
  ASSERT_EQ(dm->priv.pDevRecord, job_->pUMData);
  EXPECT_EQ(dm->priv.pCustData, nullptr);  // the devmode has no custom data
  const BYTE bytes[] = {'<', 'x', '>'};
  EXPECT_FALSE(PDLDeviceWrite(nullptr, bytes, 3));
  EXPECT_FALSE(PDLDeviceWrite(dm, nullptr, 3));
  EXPECT_FALSE(PDLDeviceWrite(dm, bytes, 0));
  EXPECT_FALSE(PDLDeviceWrite(dm, bytes, -1));
  EXPECT_TRUE(PDLDeviceWrite(dm, bytes, 3));
  dm->priv.pDevRecord = nullptr;
  EXPECT_FALSE(PDLDeviceWrite(dm, bytes, 3));
  DrvSplEndPage(job_);
  EXPECT_TRUE(EndDoc());
  const std::string out = Output();
  EXPECT_NE(out.find(PageHeader() + "<x>"), std::string::npos);
}

}  // namespace
