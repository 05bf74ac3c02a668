// When each side's form feed reaches the printer, by printer language: PCL 5
// closes a side at the next page start (or at the end of the job), PCL 6 and
// the object stream at the end of the page itself. Whole jobs through the
// job-stream entry points, simplex and 2-up, plain and recorded for
// reordering: every side gets exactly one form feed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "job_host.h"
#include "render/common/layout.h"

namespace {

using jobtest::E;

class PageEnd : public jobtest::JobHost {
 protected:
  // The bytes the spooler has received so far (the job stays open).
  std::string Peek() {
    char path[1024] = {};
    if (!PlatGetJobOutputPath(printer_, path, sizeof path)) return "";
    return ReadHostFileAbsolute(path);
  }
  static size_t FormFeeds(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\x0C')); }

  void Nup(LONG n) {
    dm_.priv.bNup = static_cast<BYTE>(n);
    LAYOUT layout;
    InitLayout(&layout, n);
    DefaultLayout(&layout);
    std::memcpy(&image_[PDEV_OFF_LAYOUT], &layout, sizeof layout);
  }
  void Reorder(LONG flags) { Put<LONG>(PDEV_OFF_LAYOUT + offsetof(LAYOUT, aSel) + 4 * SEL_REORDER, flags); }

  // One page as Orrigfx sends it, the device counting the page before its
  // end; the form feeds the spooler holds once the page has ended.
  size_t PageOf(const std::string& body) {
    EXPECT_TRUE(DrvSplStartPage(job_));
    // Orrigfx lays the page out as the job stream does: its image carries
    // the same layout.
    std::memcpy(&image_[PDEV_OFF_LAYOUT], &job_->pUMData->layout, sizeof(LAYOUT));
    SendImage();
    SendDevmode();
    SendBytes(body);
    Put<LONG>(UMPD_PDEV_PAGESSENT, ++pages_);
    SendImage();
    SendDevmode();
    DrvSplEndPage(job_);
    return FormFeeds(Peek());
  }

  LONG pages_ = 0;
};

TEST_F(PageEnd, EverySideGetsOneFormFeedAtItsLanguagesTime) {
  struct Case {
    const char* name;
    WORD emulation;
    LONG nup;     // -1: off
    SHORT duplex;
    LONG flags;   // reorder flags
    // Form feeds the spooler holds after each of three pages, and at the end.
    std::vector<size_t> after;
    size_t total;
  } cases[] = {
      {"PCL 5e", EMU_PCL5E, -1, 1, 0, {0, 1, 2}, 3},
      {"PCL 5e 2-up", EMU_PCL5E, 2, 1, 0, {0, 0, 1}, 2},
      {"PCL 6", EMU_PCL6, -1, 1, 0, {1, 2, 3}, 3},
      {"PCL 6 2-up", EMU_PCL6, 2, 1, 0, {0, 1, 1}, 2},
      {"object stream", EMU_GDI | EMU_ADS, -1, 1, 0, {1, 2, 3}, 3},
      {"object stream 2-up", EMU_GDI | EMU_ADS, 2, 1, 0, {0, 1, 1}, 2},
      // Recorded jobs send nothing of the pages until the replay.
      {"PCL 6 reversed", EMU_PCL6, -1, 1, REORDER_REVERSE_STACK, {0, 0, 0}, 3},
      {"PCL 6 2-up reversed", EMU_PCL6, 2, 1, REORDER_REVERSE_STACK, {0, 0, 0}, 2},
      {"PCL 5e booklet", EMU_PCL5E, 2, 2, 1, {0, 0, 0}, 2},
      {"PCL 6 booklet", EMU_PCL6, 2, 2, 1, {0, 0, 0}, 2},
      {"PCL 6 4-up", EMU_PCL6, 4, 1, 0, {0, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(DocOpenAgain());
    InitDevmode();
    InitImage();
    pages_ = 0;
    dm_.priv.wEmulation = c.emulation;
    dm_.dm.dmDuplex = c.duplex;
    dm_.priv.wBooklet = static_cast<WORD>(c.flags & REORDER_BOOKLET_MASK);
    if (c.nup > 0) Nup(c.nup);
    // The rear bin stacks in reverse: the layout (rebuilt by the job stream
    // for N-up) asks for the reversal too.
    if (c.flags & REORDER_REVERSE_STACK) dm_.priv.wOutputBin = 1;
    Reorder(c.flags);
    StartDoc();
    // Orrigfx's mailbox carries the sub-pages per sheet.
    job_->subPagesPerSheet = c.nup;
    for (size_t i = 0; i < c.after.size(); ++i)
      EXPECT_EQ(PageOf("PAGE" + std::to_string(i + 1)), c.after[i]) << "after page " << i + 1;
    EXPECT_TRUE(EndDoc());
    const std::string out = Output();
    EXPECT_EQ(FormFeeds(out), c.total);
    // The job ends with its document footer right after the last side.
    const std::string end = E("\x0C~*c1F~E~%-12345X");
    ASSERT_GE(out.size(), end.size());
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
    // Printer bytes of the page body reach the printer except in object-stream
    // mode.
    EXPECT_EQ(out.find("PAGE1") != std::string::npos, !(c.emulation & EMU_ADS));
  }
}

}  // namespace
