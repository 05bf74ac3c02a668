/*
 * Tests the color-to-gray tables and the gray pattern brushes made from halftone cells. Three
 * 256-byte tables, one per channel, share one block, are filled from a devmode's lightness or
 * gamma, and are summed to give a gray level; a device test then sends colors through the same
 * kind of tables. The brush tests install a fake cell source whose static settings steer
 * CreateGrayBrush, then read the pattern back from the brush body or the written output. The Xfers
 * and GrayBrushes fixtures record the global block count first and compare it at teardown, so a
 * leak fails the test.
 */
#include "render/common/xfer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pdl_host.h"
#include "plat/memory.h"

namespace {

using pdltest::PdlHost;

class Xfers : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks_ = PlatGlobalBlockCount();
    ASSERT_TRUE(AllocXfers(&r_, &g_, &b_));
  }
  void TearDown() override {
    FreeXfers(&r_, &g_, &b_);
    EXPECT_EQ(r_, nullptr);
    EXPECT_EQ(g_, nullptr);
    EXPECT_EQ(b_, nullptr);
    EXPECT_EQ(PlatGlobalBlockCount(), blocks_);
  }
  // The three bytes are added as int, so a sum above 255 shows up instead of wrapping.
  int Gray(int r, int g, int b) const { return r_[r] + g_[g] + b_[b]; }
  // The lightness byte is offset by 100: 100 is neutral, 150 means +50 and 50 means -50. Gamma is
  // in thousandths, and 0 leaves the lightness in charge.
  void Init(SHORT gamma, int lightnessByte) {
    ENVDEVMODE dm{};
    dm.priv.sGamma = gamma;
    dm.priv.ccAll.bLightness = static_cast<BYTE>(lightnessByte);
    ASSERT_TRUE(InitializeXfers(&dm, r_, g_, b_));
  }
  BYTE* r_ = nullptr;
  BYTE* g_ = nullptr;
  BYTE* b_ = nullptr;
  DWORD blocks_ = 0;
};

TEST_F(Xfers, OneZeroedBlockOfThreeTables) {
  EXPECT_EQ(g_, r_ + 256);
  EXPECT_EQ(b_, r_ + 512);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(r_[i], 0);
  ASSERT_TRUE(AllocXfers(&r_, &g_, &b_)) << "a second allocation frees the first";
  EXPECT_EQ(PlatGlobalBlockCount(), blocks_ + 1);
  // Entries are 1000 x log10, rounded: log10(77) = 1.8865 gives 1887 and log10(2) = 0.30103 gives
  // 301.
  EXPECT_EQ(LOG10TBL[77], 1887);
  EXPECT_EQ(LOG10TBL[255], 2407);
  EXPECT_EQ(LOG10TBL[2], 301);
}

TEST_F(Xfers, DefaultTablesCarryTheLuminanceWeights) {
  Init(0, 100);
  // With weights of 0.30, 0.59 and 0.11, 76.5 rounds to 77, 150.45 to 150 and 28.05 to 28, which
  // add up to exactly 255.
  EXPECT_EQ(r_[255], 77);
  EXPECT_EQ(g_[255], 150);
  EXPECT_EQ(b_[255], 28);
  EXPECT_EQ(b_[50], 5) << "50 x 0.11f is just below 5.5";
  EXPECT_EQ(r_[100], 30);
  EXPECT_EQ(Gray(255, 255, 255), 255);
  EXPECT_EQ(Gray(128, 128, 128), 128);
  EXPECT_EQ(Gray(0, 0, 0), 0);
  EXPECT_EQ(SetXferValue(10, XFER_WEIGHT_RED), 3);
}

struct TableCase {
  const char* name;
  SHORT gamma;
  int lightnessByte;
  int index;
  int red;
};

// A lightness of 50 shifts the level by 64 before weighting and clamps it to 0..255: 0.30 x (100 +
// 64) = 49.2 gives 49, and 0.30 x (100 - 64) = 10.8 gives 11. Gamma works on logarithms: for level
// 10 at 2.2, (1000 - 2407) x 1000 / 2200 + 1884 is about 1244, the log of roughly 17.6, so 18. At
// level 255 the sum is 1884, midway between the entries for 76 and 77, and the lower is taken.
TEST_F(Xfers, LightnessAndGammaEntries) {
  const TableCase cases[] = {
      {"lightness +50", 0, 150, 0, 19},   {"lightness +50", 0, 150, 100, 49},
      {"lightness +50", 0, 150, 255, 77}, {"lightness -50", 0, 50, 0, 0},
      {"lightness -50", 0, 50, 100, 11},  {"lightness -50", 0, 50, 255, 57},
      {"gamma 1.0", 1000, 100, 0, 0},     {"gamma 1.0", 1000, 100, 1, 0},
      {"gamma 1.0", 1000, 100, 2, 1},     {"gamma 1.0", 1000, 100, 128, 38},
      {"gamma 1.0", 1000, 100, 255, 76},  {"gamma 2.2", 2200, 100, 0, 0},
      {"gamma 2.2", 2200, 100, 1, 6},     {"gamma 2.2", 2200, 100, 10, 18},
      {"gamma 2.2", 2200, 100, 128, 56},  {"gamma 2.2", 2200, 100, 255, 76},
  };
  for (const TableCase& c : cases) {
    // Filler that matches no expected entry, so a table left unwritten cannot pass on the previous
    // case's values.
    std::memset(r_, 0xEE, 768);
    Init(c.gamma, c.lightnessByte);
    EXPECT_EQ(r_[c.index], c.red) << c.name << " red[" << c.index << "]";
  }
}

struct SumCase {
  const char* name;
  int lightnessByte;
  int white;
  int black;
};

TEST_F(Xfers, WhiteAndBlackThroughTheLightness) {
  // Red, green and blue entries worked out from w x i + w x level.
  const SumCase cases[] = {
      {"default", 100, 255, 0},
      {"+50: 19 + 38 + 7 for black", 150, 255, 64},
      {"-50: 57 + 113 + 21 for white", 50, 191, 0},
      {"+100: 38 + 75 + 14 for black", 200, 255, 127},
      {"-100: 38 + 75 + 14 for white", 0, 127, 0},
      {"byte 250 is taken as +100", 250, 255, 127},
  };
  for (const SumCase& c : cases) {
    Init(0, c.lightnessByte);
    EXPECT_EQ(Gray(255, 255, 255), c.white) << c.name;
    EXPECT_EQ(Gray(0, 0, 0), c.black) << c.name;
    // Three separately rounded channels could dip between neighbours; the gray must not fall as
    // the input gets lighter.
    for (int i = 1; i < 256; ++i) {
      ASSERT_LE(Gray(i - 1, i - 1, i - 1), Gray(i, i, i)) << c.name << " falls at " << i;
    }
  }
}

TEST_F(Xfers, GammaOutOfRange) {
  BYTE ref[768];
  Init(4000, 100);
  std::memcpy(ref, r_, 768);
  Init(32000, 100);
  EXPECT_EQ(std::memcmp(ref, r_, 768), 0) << "gamma above 4.0 is taken as 4.0";

  Init(-2200, 150);  // no meaning: the lightness is used
  EXPECT_EQ(r_[0], 19);
  EXPECT_FALSE(ComputeGamma(0, r_, g_, b_));
  EXPECT_FALSE(ComputeGamma(-5, r_, g_, b_));

  Init(1, 100);  // the smallest gamma: all but the lightest levels black
  EXPECT_EQ(r_[128], 0);
  EXPECT_EQ(r_[254], 1) << "(2405 - 2407) x 1000 + 1884 = -116 lies nearer log 1 than the channel constant";
  // The rounded channels must not add up past 255. Losing a level or two is accepted, as with red
  // 76 instead of 77.
  EXPECT_LE(Gray(255, 255, 255), 255);
  Init(2200, 100);
  EXPECT_LE(Gray(255, 255, 255), 255);
  EXPECT_GE(Gray(255, 255, 255), 253);
}

TEST_F(Xfers, MissingInput) {
  EXPECT_FALSE(InitializeXfers(nullptr, r_, nullptr, b_));
  std::memset(r_, 0xEE, 768);
  EXPECT_TRUE(InitializeXfers(nullptr, r_, g_, b_));
  EXPECT_EQ(r_[255], 77) << "no devmode: the default tables";
  // A refused call must leave the fixture's block alone, since TearDown still frees it and checks
  // the count.
  EXPECT_FALSE(AllocXfers(nullptr, &g_, &b_));
  FreeXfers(nullptr, nullptr, nullptr);
}

class XferDevice : public PdlHost {
 protected:
  void SetUp() override { PdlHost::SetUp(); }
};

TEST_F(XferDevice, GrayLevelsGoThroughTheTables) {
  ASSERT_TRUE(AllocXfers(rec_.ppXfer[0], rec_.ppXfer[1], rec_.ppXfer[2]));
  dm_.priv.ccAll.bLightness = 150;
  ASSERT_TRUE(InitializeXfers(&dm_, *rec_.ppXfer[0], *rec_.ppXfer[1], *rec_.ppXfer[2]));
  EXPECT_EQ(PDL_GrayLevel(&rec_, 0x000000), 64);
  EXPECT_EQ(PDL_GrayLevel(&rec_, 0xFFFFFF), 255);
  FreeXfers(rec_.ppXfer[0], rec_.ppXfer[1], rec_.ppXfer[2]);
}

// A 12 x 3 cell with two bytes a row whose bytes are the gray level.
struct Cells {
  // Static because the callbacks are plain functions with no fixture to reach. GrayBrushes::SetUp
  // restores the flags and sizes before each of its tests, but not lastGray.
  static inline bool have = true, patternFails = false;
  static inline LONG cx = 12, cy = 3, cbRow = 2;
  static inline LONG lastGray = -1;
  static BOOL Pattern(const void*, LONG gray, BYTE* bits) {
    lastGray = gray;
    if (patternFails) return FALSE;
    // With a negative cy the product would become a huge size_t, so CreateGrayBrush has to refuse
    // such a cell before it asks for the pattern.
    std::memset(bits, static_cast<int>(gray), static_cast<size_t>(cy * cbRow));
    return TRUE;
  }
  static BOOL Source(PDLSTATE*, GRAYCELL* cell) {
    if (!have) return FALSE;
    *cell = GRAYCELL{cx, cy, cbRow, nullptr, &Pattern};
    return TRUE;
  }
};

class GrayBrushes : public PdlHost {
 protected:
  void SetUp() override {
    PdlHost::SetUp();
    Cells::have = true;
    Cells::patternFails = false;
    Cells::cx = 12, Cells::cy = 3, Cells::cbRow = 2;
    XFER_SetGrayCellSource(&Cells::Source);
    blocks_ = PlatGlobalBlockCount();
  }
  void TearDown() override {
    XFER_SetGrayCellSource(nullptr);
    EXPECT_EQ(PlatGlobalBlockCount(), blocks_);
  }
  DWORD blocks_ = 0;
};

TEST_F(GrayBrushes, ABrushIsOneRenderedCell) {
  GRAYBRUSH* brush = CreateGrayBrush(&rec_, 0x40);
  ASSERT_NE(brush, nullptr);
  EXPECT_EQ(brush->dwKind, GRAYBRUSH_PATTERN);
  EXPECT_EQ(brush->dwGray, 0x40u);
  EXPECT_EQ(GlobalFlags(brush->hBody) & GMEM_LOCKCOUNT, 0u) << "the body is unlocked between uses";
  auto* body = static_cast<GRAYBRUSHBODY*>(GlobalLock(brush->hBody));
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->cx, 12);
  EXPECT_EQ(body->cy, 3);
  EXPECT_EQ(body->cbRow, 2);
  EXPECT_EQ(body->wPlanes, 1);
  EXPECT_EQ(body->wBitsPixel, 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(body->pBits[i], 0x40);
  GlobalUnlock(brush->hBody);
  EXPECT_TRUE(DestroyGrayBrush(brush));
}

TEST_F(GrayBrushes, GrayIsClamped) {
  const LONG cases[][2] = {{300, 255}, {-5, 0}, {255, 255}, {0, 0}};
  for (const auto& c : cases) {
    GRAYBRUSH* brush = CreateGrayBrush(&rec_, c[0]);
    ASSERT_NE(brush, nullptr);
    // The clamped value, not the caller's, reaches the pattern callback: 300 arrives as 255 and -5
    // as 0.
    EXPECT_EQ(Cells::lastGray, c[1]);
    EXPECT_EQ(brush->dwGray, static_cast<DWORD>(c[1]));
    EXPECT_TRUE(DestroyGrayBrush(brush));
  }
}

TEST_F(GrayBrushes, DownloadsThroughTheStateCache) {
  rec_.pfnCreateGrayBrush = &CreateGrayBrush;
  rec_.pfnDestroyGrayBrush = &DestroyGrayBrush;
  GRAYBRUSH* brush = CreateGrayBrush(&rec_, 0x11);
  ASSERT_NE(brush, nullptr);
  EXPECT_EQ(PCLWritePattern(&rec_, brush), 1);
  const std::string out = Out();
  EXPECT_EQ(out.substr(out.size() - 6), std::string(6, '\x11'));
  EXPECT_TRUE(DestroyGrayBrush(brush));
}

TEST_F(GrayBrushes, NoBrushForBadCellsOrFailures) {
  struct Case {
    const char* name;
    bool have, fails;
    LONG cx, cy, cbRow;
  };
  // A row of 17 one-bit pixels needs 3 bytes, so 2 is too short, while the usual 12 pixels fit in
  // 2.
  const Case cases[] = {
      {"no halftone", false, false, 12, 3, 2},
      {"pattern fails", true, true, 12, 3, 2},
      {"zero width", true, false, 0, 3, 2},
      {"rows too short", true, false, 17, 3, 2},
      {"negative height", true, false, 8, -1, 1},
  };
  for (const Case& c : cases) {
    Cells::have = c.have;
    Cells::patternFails = c.fails;
    Cells::cx = c.cx, Cells::cy = c.cy, Cells::cbRow = c.cbRow;
    EXPECT_EQ(CreateGrayBrush(&rec_, 10), nullptr) << c.name;
    EXPECT_EQ(PlatGlobalBlockCount(), blocks_) << c.name << ": nothing kept";
  }
  XFER_SetGrayCellSource(nullptr);
  // Good settings again, so that the missing source is the sole reason for the null result.
  Cells::have = true, Cells::patternFails = false, Cells::cx = 12, Cells::cy = 3, Cells::cbRow = 2;
  EXPECT_EQ(CreateGrayBrush(&rec_, 10), nullptr);
}

TEST_F(GrayBrushes, DestroyRefusesWhatIsNotAPatternBrush) {
  EXPECT_FALSE(DestroyGrayBrush(nullptr));
  GRAYBRUSH other{2, 0, nullptr, 0};
  EXPECT_FALSE(DestroyGrayBrush(&other));
}

}  // namespace
