// The output channel: the 2048-byte buffer, the length codes and the record
// format, the direct path to the spooler and the sticky write error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx_fixture.h"
#include "render/output.h"

namespace {

// Starts each test on a device with an open document and an empty spooler log, so the records
// counted are those of the test itself.
class Output : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    ASSERT_NE(Enable(), nullptr);
    ASSERT_TRUE(DrvStartDoc(surface_, nullptr, 1));
    spy::ClearLog();
  }
  // With this selection, page data are buffered and reach the spooler as records; without it they
  // go straight to the printer job. Tests of the buffer must call it before their first write.
  void Reorder() { pdev_->layout.aSel[SEL_REORDER] = 0x800; }
  std::vector<size_t> DataSizes() {
    std::vector<size_t> out;
    for (const std::string& r : spy::Records(SPLWRITE_PDLDATA)) out.push_back(r.size());
    return out;
  }
  // Lengths of zero and above count bytes. Negative lengths are command codes, so a size must stay
  // within the range of LONG.
  BOOL Write(size_t n, char fill = 'x') {
    std::string bytes(n, fill);
    return DevWrite(pdev_, bytes.data(), static_cast<LONG>(n));
  }
};

struct BufferCase {
  size_t before;
  size_t write;
  std::vector<size_t> sent;
  WORD kept;
};

class BufferRules : public Output, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(BufferRules, SendsFullBuffersAndLongTails) {
  const BufferCase& c = GetParam();
  Reorder();
  ASSERT_TRUE(Write(c.before, 'a'));
  // The first write has to stay below 2048 bytes, so that it just fills part of the buffer.
  ASSERT_TRUE(DataSizes().empty());
  ASSERT_TRUE(Write(c.write, 'b'));
  // With 2000 bytes waiting, 48 of the next 100 fill the buffer, it is sent, and 52 remain. With
  // 100 waiting, 1948 bytes of the next write fill it; a rest of 2096 is at least a full buffer
  // and goes out whole as one record, while a rest of 2047 is kept.
  EXPECT_EQ(DataSizes(), c.sent);
  EXPECT_EQ(pdev_->cbOut, c.kept);
  // Nothing is lost or reordered.
  std::string all;
  for (const std::string& r : spy::Records(SPLWRITE_PDLDATA)) all += r;
  all.append(reinterpret_cast<const char*>(pdev_->abOut), pdev_->cbOut);
  EXPECT_EQ(all, std::string(c.before, 'a') + std::string(c.write, 'b'));
}

INSTANTIATE_TEST_SUITE_P(Cases, BufferRules,
                         ::testing::Values(BufferCase{0, 100, {}, 100}, BufferCase{0, 2047, {}, 2047},
                                           BufferCase{48, 2000, {2048}, 0},     // exactly fills
                                           BufferCase{0, 5000, {2048, 2952}, 0},  // filled buffer and whole tail
                                           BufferCase{2000, 100, {2048}, 52}, BufferCase{100, 4044, {2048, 2096}, 0},
                                           BufferCase{100, 3995, {2048}, 2047}));

TEST_F(Output, FlushSendsTheBufferOnceAndNothingWhenEmpty) {
  Reorder();
  EXPECT_TRUE(DevWrite(pdev_, nullptr, DEVWRITE_FLUSH));
  EXPECT_TRUE(spy::Log().empty());
  ASSERT_TRUE(Write(10));
  EXPECT_TRUE(DevWrite(pdev_, nullptr, DEVWRITE_FLUSH));
  EXPECT_EQ(DataSizes(), std::vector<size_t>{10});
  EXPECT_EQ(pdev_->cbOut, 0);
  EXPECT_TRUE(DevWrite(pdev_, nullptr, 0));
  // The empty flush and the write of length 0 both succeed without a record, so the ten bytes are
  // the single entry.
  EXPECT_EQ(spy::Log().size(), 1u);
}

TEST_F(Output, RecordFormats) {
  ASSERT_TRUE(DevWrite(pdev_, nullptr, DEVWRITE_PDEV));
  ASSERT_TRUE(DevWrite(pdev_, nullptr, DEVWRITE_DEVMODE));
  ASSERT_TRUE(DevWrite(pdev_, "StartPage", DEVWRITE_STARTPAGE));
  ASSERT_TRUE(DevWrite(pdev_, "text", DEVWRITE_STRING));
  ASSERT_TRUE(DevWrite(pdev_, "End", DEVWRITE_ENDPAGE));
  EXPECT_EQ(spy::Trace(), "R1,R2,R32,R16,R64");
  const std::string image = spy::Records(SPLWRITE_PDEV).at(0);
  ASSERT_EQ(image.size(), 11952u);
  EXPECT_EQ(image.substr(0, 4), "XLCP");
  // The comparison runs after four more records were written, so it also requires that writing
  // them left the device structure unchanged.
  EXPECT_EQ(std::memcmp(image.data(), pdev_, sizeof(PDEV)), 0);
  EXPECT_EQ(spy::Records(SPLWRITE_DEVMODE).at(0).size(), 484u);
  EXPECT_EQ(spy::Records(SPLWRITE_STARTPAGE).at(0), "StartPage");
  EXPECT_EQ(spy::Records(SPLWRITE_STRING).at(0), "text");
  // Not length codes.
  EXPECT_FALSE(DevWrite(pdev_, "x", -3));
  EXPECT_FALSE(DevWrite(pdev_, "x", -9));
  EXPECT_EQ(spy::Log().size(), 5u);
}

TEST_F(Output, DocumentNameIsUtf16WithoutTerminator) {
  // SetUp has already started a document without a name, so the device is made anew and the log
  // reset to see a start from the beginning.
  Disable();
  spy::Reset();
  ASSERT_NE(Enable(), nullptr);
  ASSERT_TRUE(DrvStartDoc(surface_, const_cast<LPWSTR>(u"Ab"), 1));
  EXPECT_EQ(spy::Trace(), "StartDoc,R1,R2,R8");
  // The explicit length of 4 is needed because the text contains zero bytes, at which a plain
  // literal would end.
  EXPECT_EQ(spy::Records(SPLWRITE_DOCNAME).at(0), std::string("A\0b\0", 4));
  // The first image carries flag 0x10, the device itself no longer.
  DWORD flags;
  // Copied out of the image, since a string's bytes need not be aligned for a DWORD.
  std::memcpy(&flags, spy::Records(SPLWRITE_PDEV).at(0).data() + 220, 4);
  EXPECT_EQ(flags & 0x11u, 0x11u);
  EXPECT_EQ(pdev_->dwDocFlags & PDEVDOC_FIRSTIMAGE, 0u);
}

TEST_F(Output, WithoutReorderingBytesGoStraightToTheSpooler) {
  ASSERT_TRUE(Write(3000, 'q'));
  ASSERT_TRUE(DevWrite(pdev_, nullptr, DEVWRITE_FLUSH));
  EXPECT_TRUE(spy::Records(SPLWRITE_PDLDATA).empty());
  EXPECT_EQ(JobOutput(), std::string(3000, 'q'));
}

TEST_F(Output, RecordsBeforeAJobAreDropped) {
  PDEV* p = pdev_;
  // Kept and put back at the end, so that teardown finds the job it has to end. While it is null,
  // a record is dropped and still reported as success.
  SPLJOB* job = p->pJob;
  p->pJob = nullptr;
  EXPECT_TRUE(DevWrite(p, nullptr, DEVWRITE_PDEV));
  EXPECT_TRUE(spy::Log().empty());
  p->pJob = job;
}

struct FaultCase {
  bool reorder;
  size_t first;   // bytes written before the failing send
  LONG shortBy;   // spooler write short by this many bytes (direct path)
};

class WriteFailure : public Output, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(WriteFailure, IsStickyForTheRestOfTheDevice) {
  const FaultCase& c = GetParam();
  if (c.reorder) {
    Reorder();
    spy::Fail("Write");
  } else {
    PlatSetWritePrinterFault(1, c.shortBy);
  }
  // Each case writes at least 2048 bytes, enough to fill the buffer and force a send within this
  // call when reordering is on.
  EXPECT_FALSE(Write(c.first));
  EXPECT_TRUE(pdev_->dwDocFlags & PDEVDOC_WRITEERROR);
  // Both faults are lifted before going on, so the failures below can come just from the bit
  // remembered in the device.
  spy::Fail("Write", false);
  PlatSetWritePrinterFault(0, 0);
  spy::ClearLog();
  EXPECT_FALSE(Write(1));
  EXPECT_FALSE(DevWrite(pdev_, nullptr, DEVWRITE_PDEV));
  EXPECT_TRUE(spy::Log().empty());
  // Page start fails; the document does not report success; a new document
  // on the same device still fails.
  EXPECT_FALSE(DrvStartPage(surface_));
  EXPECT_FALSE(DrvEndDoc(surface_, 0));
  EXPECT_TRUE(pdev_->dwDocFlags & PDEVDOC_WRITEERROR);
  // Starting the document succeeds and does not clear the error; it shows at the first page. The
  // job is closed in spite of the failing end, as the count of open jobs confirms.
  ASSERT_TRUE(DrvStartDoc(surface_, nullptr, 1));
  EXPECT_FALSE(DrvStartPage(surface_));
  EXPECT_FALSE(DrvEndDoc(surface_, 0));
  EXPECT_EQ(spy::OpenJobs(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteFailure,
                         ::testing::Values(FaultCase{true, 2048, 0}, FaultCase{false, 2048, 0},
                                           FaultCase{false, 4000, 1}));

TEST_F(Output, AFailedRecordLeavesTheErrorBitAlone) {
  spy::Fail("Write");
  // The record's failure is reported to its caller alone; the sticky bit belongs to page data, so
  // later writes are not blocked by it.
  EXPECT_FALSE(DevWrite(pdev_, nullptr, DEVWRITE_PDEV));
  EXPECT_EQ(pdev_->dwDocFlags & PDEVDOC_WRITEERROR, 0u);
}

}  // namespace
