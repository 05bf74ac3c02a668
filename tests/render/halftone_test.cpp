// Halftoning: the threshold matrices, the row and run renderers, gray
// patterns and the dither lists of a configuration (hand-built ones and the
// compiled TM600 description with its own matrices).
#include "render/common/halftone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "config/cfgbinary.h"
#include "config/devinfo.h"
#include "machine_fixture.h"
#include "pdd/pddcomp.h"
#include "pdd/pddrecord.h"
#include "plat/memory.h"
#include "plat/spooler.h"
#include "render/common/xfer.h"

namespace {

// a mod m in 0 .. m - 1 for either sign of a.
LONG Wrap(LONG a, LONG m) { return (a % m + m) % m; }

// Threshold of the matrix of built-in entry i at (row, column); the matrix
// tiles the plane in both directions.
int Thr(const DITHER& d, LONG row, LONG col) { return d.pMatrix[Wrap(row, d.cy) * d.cx + Wrap(col, d.cx)]; }

// Reference rendering: bit 1 where gray < threshold(y, phase + x).
std::vector<BYTE> Reference(const DITHER& d, const std::vector<BYTE>& gray, LONG phase, LONG y) {
  // One bit per pixel, rounded up to whole bytes: 53 pixels give 7 bytes. Bits past the last pixel
  // stay 0, so comparing against this row also checks that a renderer leaves its padding bits
  // clear.
  std::vector<BYTE> out((gray.size() + 7) / 8, 0);
  // The comparison is strict: a pixel equal to its threshold stays white. The leftmost pixel is
  // the high bit, so pixel 10 sets 0x80 >> 2 = 0x20 in byte 1.
  for (size_t x = 0; x < gray.size(); ++x)
    if (gray[x] < Thr(d, y, phase + static_cast<LONG>(x))) out[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
  return out;
}

std::vector<BYTE> Render(const DITHER& d, const std::vector<BYTE>& gray, LONG phase, LONG y) {
  // The 0xEE fill makes a byte the renderer fails to write show up as a difference; a zeroed
  // buffer would pass for white.
  std::vector<BYTE> out((gray.size() + 7) / 8, 0xEE);
  d.RenderRow(&d, static_cast<LONG>(gray.size()), phase, y, static_cast<LONG>(out.size()), gray.data(), out.data());
  return out;
}

// The rows a WriteScan hook receives.
std::vector<std::vector<BYTE>> g_scans;
// Copies the row, so a test can look at it after the renderer has returned and its buffer is gone.
// The returned length is positive, which the run renderer test relies on when it expects a result
// above 0.
LONG CaptureScan(PDLSTATE*, const BYTE* row, BYTE*, LONG length, LONG more) {
  EXPECT_EQ(more, 0);
  g_scans.emplace_back(row, row + length);
  return length;
}

// Runs each test once per entry of the built-in table, the parameter being the index. The entry is
// copied into d_ and selected before the body runs, so the tests can call straight through its
// function pointers.
class BuiltIns : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // Taken before the halftone is added, so a block that adding, selecting or rendering allocates
    // must be gone again after Free.
    blocks_ = PlatGlobalBlockCount();
    ASSERT_TRUE(DRVHT_AddInternalDither(&d_, &_DITHER_BuiltIns[GetParam()]));
    ASSERT_TRUE(HT_SelectDither(&d_));
  }
  void TearDown() override {
    EXPECT_TRUE(d_.Free(&d_));
    EXPECT_EQ(d_.wFlags & DITHER_INITIALIZED, 0);
    EXPECT_EQ(PlatGlobalBlockCount(), blocks_);
  }
  DITHER d_{};
  DWORD blocks_ = 0;
};

// Gray 255 is not below a byte threshold, so white sets no bit. Gray 0 is below each threshold
// because the built-in matrices hold no 0, which the Matrices tests check. The 37 pixels fill 4
// bytes and 5 bits of a fifth, 11111000 or 0xF8.
TEST_P(BuiltIns, WhiteNeverPrintsAndBlackAlwaysPrints) {
  for (LONG y : {0, 5, 17}) {
    EXPECT_EQ(Render(d_, std::vector<BYTE>(37, 255), 3, y), std::vector<BYTE>(5, 0)) << y;
    std::vector<BYTE> black = Render(d_, std::vector<BYTE>(37, 0), 3, y);
    EXPECT_EQ(std::vector<BYTE>(black.begin(), black.end() - 1), std::vector<BYTE>(4, 0xFF));
    EXPECT_EQ(black.back(), 0xF8) << "only the 5 pixels of the last byte";
  }
}

TEST_P(BuiltIns, RowRendererFollowsTheThresholdRule) {
  std::vector<BYTE> gray(53);
  // The factor 67 is odd, so the 53 values are all different modulo 256: 11, 78, 145, 212, 23 and
  // so on. They spread over the whole gray range without a random source.
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<BYTE>((i * 67 + 11) % 256);
  // A step of 3 gives phases that are mostly not byte aligned: 0, 3, 6 on the 8-wide matrix and up
  // to 15 on the 16-wide ones. The rows include both sides of the vertical repeat, 7 and 8, 15 and
  // 16.
  for (LONG phase = 0; phase < d_.cx; phase += 3)
    for (LONG y : {0, 1, 7, 8, 15, 16, 31}) EXPECT_EQ(Render(d_, gray, phase, y), Reference(d_, gray, phase, y));
}

// Random rows of every length up to a few blocks, at random phases (of
// either sign) and rows, rendered into a buffer with spare bytes: the
// renderer matches the pixel-by-pixel reference and clears the spare bytes.
TEST_P(BuiltIns, RandomRowsMatchTheReference) {
  // The seed depends only on the parameter, so a failing row comes back on the next run.
  std::mt19937 random(static_cast<unsigned>(GetParam()) + 1);
  for (LONG count = 1; count <= 80; ++count) {
    for (int k = 0; k < 6; ++k) {
      std::vector<BYTE> gray(static_cast<size_t>(count));
      for (BYTE& g : gray) g = static_cast<BYTE>(random());
      // The cast comes before the subtraction, so the sum is done in signed numbers and the phase
      // lies in -32 .. 31.
      const LONG phase = static_cast<LONG>(random() % 64) - 32;
      const LONG y = static_cast<LONG>(random() % 64) - 32;
      std::vector<BYTE> want = Reference(d_, gray, phase, y);
      // The renderer is told about one byte more than the pixels need, and that byte must come out
      // 0 rather than 0xEE. For 9 pixels the buffer has 3 bytes, of which 2 hold pixels.
      want.push_back(0);
      std::vector<BYTE> out(want.size(), 0xEE);
      d_.RenderRow(&d_, count, phase, y, static_cast<LONG>(out.size()), gray.data(), out.data());
      ASSERT_EQ(out, want) << count << " pixels, phase " << phase << ", row " << y;
    }
  }
}

TEST_P(BuiltIns, RunRendererEqualsRowRenderer) {
  // The runs add up to 67 pixels, 9 bytes with 3 pixels in the last. They include runs inside a
  // single byte and runs of 17 and 30 pixels, longer than a matrix row, and the values include
  // solid black and solid white.
  const std::vector<LONG> lengths = {3, 1, 17, 9, 2, 30, 5};
  const std::vector<BYTE> values = {0, 255, 128, 37, 200, 90, 129};
  std::vector<BYTE> gray;
  for (size_t i = 0; i < lengths.size(); ++i) gray.insert(gray.end(), lengths[i], values[i]);
  // The hook goes into a copy so that d_ is unchanged when TearDown frees it. The copy shares the
  // matrix pointer with d_ and must not be freed itself.
  DITHER spy = d_;
  spy.WriteScan = &CaptureScan;
  for (LONG phase : {0, 1, 5, 7}) {
    for (LONG y : {0, 3, 9}) {
      g_scans.clear();
      std::vector<BYTE> out((gray.size() + 7) / 8);
      // The device state can be null because CaptureScan, the one receiver of the output, does not
      // look at it. The runs and the expanded gray row describe the same pixels, so a renderer may
      // work from either.
      EXPECT_GT(spy.WriteRunRender(nullptr, &spy, static_cast<LONG>(gray.size()), phase, y,
                                   static_cast<LONG>(out.size()), out.data(), lengths.data(), values.data(),
                                   static_cast<LONG>(lengths.size()), gray.data()),
                0);
      // The whole row must arrive in one call, not one per run. The assertion also guards the
      // access to g_scans[0] below.
      ASSERT_EQ(g_scans.size(), 1u);
      EXPECT_EQ(g_scans[0], Reference(d_, gray, phase, y)) << "phase " << phase << " row " << y;
    }
  }
}

TEST_P(BuiltIns, GrayPatternIsTheCellRenderedAtPhaseZero) {
  // A pattern row is 2 bytes for both matrix widths: 16 pixels fill it, 8 pixels are stored twice.
  // A pattern is thus 32 bytes for a 16 by 16 matrix and 16 bytes for an 8 by 8 one.
  EXPECT_EQ(d_.cbPatternRow, 2);
  EXPECT_EQ(d_.cbPattern, 2 * d_.cy);
  for (LONG g : {0, 1, 100, 128, 254, 255}) {
    std::vector<BYTE> bits(d_.cbPattern, 0xEE);
    ASSERT_TRUE(d_.GrayPattern(&d_, g, bits.data()));
    for (LONG r = 0; r < d_.cy; ++r) {
      // A row as wide as the matrix, in one gray and from phase 0, is by definition row r of the
      // pattern. It has 2 bytes at width 16 but 1 at width 8, hence the repetition that follows.
      std::vector<BYTE> row = Reference(d_, std::vector<BYTE>(d_.cx, static_cast<BYTE>(g)), 0, r);
      if (d_.cx == 8) row.push_back(row[0]);  // 8-pixel rows are repeated in both bytes
      EXPECT_EQ(std::vector<BYTE>(bits.begin() + 2 * r, bits.begin() + 2 * r + 2), row) << "gray " << g;
    }
  }
}

// Range leaves out its upper end, so the parameters are 0 to 7.
INSTANTIATE_TEST_SUITE_P(All, BuiltIns, ::testing::Range(0, 8));

TEST(Matrices, SizesAndSpotValues) {
  struct Case {
    int index;
    LONG size;
    int row, col, value;
  } cases[] = {
      {0, 16, 0, 0, 112},  {0, 16, 15, 15, 95}, {0, 16, 2, 9, 254}, {0, 16, 14, 12, 193},
      {1, 16, 3, 4, 1},    {1, 16, 11, 12, 1},  {1, 16, 7, 15, 252}, {2, 16, 9, 3, 129},
      {3, 16, 2, 1, 1},    {3, 16, 10, 9, 1},   {4, 16, 1, 1, 1},    {5, 16, 15, 15, 40},
      {6, 16, 7, 0, 255},  {6, 16, 15, 8, 255}, {7, 8, 6, 1, 1},     {7, 8, 7, 7, 133},
  };
  for (const Case& c : cases) {
    const DITHER& d = _DITHER_BuiltIns[c.index];
    EXPECT_EQ(d.cx, c.size);
    EXPECT_EQ(d.cy, c.size);
    // The table entries carry no flags: they do not own their matrix, and they are not initialized
    // until a copy of them is selected.
    EXPECT_EQ(d.wFlags, 0);
    EXPECT_EQ(Thr(d, c.row, c.col), c.value) << c.index << " " << c.row << "," << c.col;
  }
  // A threshold of 0 would leave a white dot in solid black, since gray 0 is not below it.
  for (const DITHER& d : _DITHER_BuiltIns)
    for (LONG i = 0; i < d.cx * d.cy; ++i) EXPECT_GE(d.pMatrix[i], 1) << "no threshold is 0";
  // The bytes compared include the matrix pointer, so the single entry must refer to the same
  // matrix as entry 0 and not to an equal copy.
  EXPECT_EQ(std::memcmp(&_DRVHT_Single, &_DITHER_BuiltIns[0], sizeof(DITHER)), 0);
}

TEST(Matrices, MsNonePrintsUpTo128Black) {
  DITHER d{};
  ASSERT_TRUE(DRVHT_AddInternalDither(&d, &_DITHER_BuiltIns[HALFTONE_MS_NONE]));
  ASSERT_TRUE(HT_SelectDither(&d));
  // The values close in on the limit from both sides: pixel 3 with gray 128 is black, pixel 4 with
  // 129 is white. Four black pixels and four white ones make 11110000, 0xF0.
  const std::vector<BYTE> gray = {0, 1, 127, 128, 129, 130, 254, 255};
  EXPECT_EQ(Render(d, gray, 0, 0), std::vector<BYTE>{0xF0});
  d.Free(&d);
}

TEST(Matrices, TwentyPixelsAtPhaseThreeOnTheEightByEight) {
  DITHER d{};
  ASSERT_TRUE(DRVHT_AddInternalDither(&d, &_DITHER_BuiltIns[HALFTONE_QRV_GRAY64]));
  ASSERT_TRUE(HT_SelectDither(&d));
  // Row 1 (and 9): 193 249 233 145 57 9 17 105; gray 100 is black in columns
  // 0, 1, 2, 3 and 7. Pixels 0.. use columns 3, 4, 5, 6, 7, 0, 1, 2, 3, ...
  for (LONG y : {1, 9}) {
    // The buffer is one byte longer than the length passed to the renderer, so the last 0xEE shows
    // that nothing is written past that length.
    std::vector<BYTE> out(4, 0xEE);
    // From column 3 the first eight pixels are 1 0 0 0 1 1 1 1, or 0x8F, and the pattern repeats
    // after 8. The last four pixels use columns 3 to 6 and give 1000, or 0x80. The temporary gray
    // row lives until the call has returned.
    HT_RenderRow8x8(&d, 20, 3, y, 3, std::vector<BYTE>(20, 100).data(), out.data());
    EXPECT_EQ(out, (std::vector<BYTE>{0x8F, 0x8F, 0x80, 0xEE})) << "3 bytes, the last with 4 pixels";
  }
  d.Free(&d);
}

TEST(Matrices, GrayZeroPatternOfTheEightByEight) {
  DITHER d{};
  ASSERT_TRUE(DRVHT_AddInternalDither(&d, &_DITHER_BuiltIns[HALFTONE_QRV_GRAY64]));
  ASSERT_TRUE(HT_SelectDither(&d));
  std::vector<BYTE> bits(16, 0);
  ASSERT_TRUE(HT_GrayPattern8x8(&d, 0, bits.data()));
  EXPECT_EQ(bits, std::vector<BYTE>(16, 0xFF));
  // The buffer still holds 0xFF from the black pattern, so each of the 16 bytes has to be cleared
  // for the comparison to hold.
  ASSERT_TRUE(HT_GrayPattern8x8(&d, 300, bits.data()));
  EXPECT_EQ(bits, std::vector<BYTE>(16, 0x00)) << "gray above 255 is white";
  d.Free(&d);
}

TEST(Matrices, NegativePhaseAndRowWrapIntoTheMatrix) {
  DITHER d{};
  ASSERT_TRUE(DRVHT_AddInternalDither(&d, &_DITHER_BuiltIns[HALFTONE_QRV_GRAY64]));
  ASSERT_TRUE(HT_SelectDither(&d));
  std::vector<BYTE> gray(16, 100);
  // -5 modulo 8 is 3 and -7 modulo 8 is 1. The C++ remainder keeps the sign, so a plain % would
  // index in front of the matrix.
  EXPECT_EQ(Render(d, gray, -5, -7), Render(d, gray, 3, 1));
  d.Free(&d);
}

// ---- External matrices ---------------------------------------------------------

TEST(External, SizesChooseTheRenderers) {
  const std::vector<BYTE> data(300, 77);
  // With 300 bytes of data, a 16 by 16 matrix fits up to offset 44, as 44 + 256 = 300. The last
  // two cases overflow 32 bits: 0x10000 times 0x10000 is 0, and offset 0xFFFFFFFF plus 1 is 0, so
  // a check done in DWORDs would let them through.
  struct Case {
    DWORD w, h, offset;
    bool ok;
    WORD flags;
    PFN_HTRENDERROW render;
  } cases[] = {
      {8, 8, 0, true, DITHER_OWNSMATRIX, &HT_RenderRow8x8},
      {16, 16, 44, true, DITHER_OWNSMATRIX, &HT_RenderRow16x16},
      {4, 4, 0, true, DITHER_OWNSMATRIX | DITHER_GENERIC, &HT_RenderRowANY},
      {24, 12, 0, true, DITHER_OWNSMATRIX | DITHER_GENERIC, &HT_RenderRowANY},
      {0, 4, 0, false, 0, nullptr},
      {4, 0, 0, false, 0, nullptr},
      {16, 16, 45, false, 0, nullptr},          // one byte beyond the data
      {0x10000, 0x10000, 0, false, 0, nullptr},  // far beyond
      {1, 1, 0xFFFFFFFF, false, 0, nullptr},
  };
  // Refused matrices must not leave a block behind either: the loop skips Free for them, and the
  // count has to match at the end.
  const DWORD blocks = PlatGlobalBlockCount();
  for (const Case& c : cases) {
    DITHER d{};
    const CFGHTMATRIX m{c.w, c.h, 0, c.offset};
    EXPECT_EQ(DRVHT_AddExternalDither(&d, &m, data.data(), static_cast<DWORD>(data.size())), c.ok) << c.w << "x" << c.h;
    if (!c.ok) continue;
    EXPECT_EQ(d.wFlags, c.flags);
    EXPECT_EQ(d.RenderRow, c.render);
    EXPECT_EQ(d.cx, static_cast<LONG>(c.w));
    ASSERT_TRUE(HT_SelectDither(&d));
    EXPECT_TRUE(d.Free(&d));
    EXPECT_EQ(d.pMatrix, nullptr);
  }
  EXPECT_EQ(PlatGlobalBlockCount(), blocks);
}

TEST(External, AnySizeRendersAndPatterns) {
  // Width 3, height 2: 10 200 90 / 250 0 128.
  const BYTE data[] = {9, 10, 200, 90, 250, 0, 128};
  // The offset 1 skips the leading 9. If it were ignored, the first row would be 9 10 200. The six
  // thresholds end exactly at the end of the data.
  const CFGHTMATRIX m{3, 2, 0, 1};
  DITHER d{};
  ASSERT_TRUE(DRVHT_AddExternalDither(&d, &m, data, sizeof data));
  ASSERT_TRUE(HT_SelectDither(&d));
  EXPECT_EQ(d.cbPatternRow, 2);
  const std::vector<BYTE> gray(11, 100);
  // Row 1 from phase 2: 128 250 0 128 250 0 ... -> 1 1 0 1 1 0 1 1 0 1 1.
  EXPECT_EQ(Render(d, gray, 2, 1), (std::vector<BYTE>{0xDB, 0x60}));
  std::vector<BYTE> bits(4, 0xEE);
  ASSERT_TRUE(d.GrayPattern(&d, 100, bits.data()));
  // Against gray 100, row 0 (10 200 90) gives 010, or 0x40, and row 1 (250 0 128) gives 101, or
  // 0xA0. The cell is not repeated across the 16 bits here; the rest of each row is 0.
  EXPECT_EQ(bits, (std::vector<BYTE>{0x40, 0x00, 0xA0, 0x00}));
  // The run renderer works from the gray row.
  g_scans.clear();
  // The copy points at the matrix that d owns, so only d is freed.
  DITHER spy = d;
  spy.WriteScan = &CaptureScan;
  std::vector<BYTE> out(2);
  const LONG runs[] = {11};
  const BYTE values[] = {100};
  spy.WriteRunRender(nullptr, &spy, 11, 2, 1, 2, out.data(), runs, values, 1, gray.data());
  ASSERT_EQ(g_scans.size(), 1u);
  EXPECT_EQ(g_scans[0], (std::vector<BYTE>{0xDB, 0x60}));
  d.Free(&d);
}

TEST(External, RandomRowsOfEverySizeMatchTheReference) {
  std::mt19937 random(7);
  // The data is large enough for the biggest size, 24 by 12; smaller matrices read the start of
  // it. Thresholds run from 1 to 255. The lambda lets the vector be const although it is filled in
  // a loop.
  const std::vector<BYTE> data = [&] {
    std::vector<BYTE> v(24 * 12);
    for (BYTE& b : v) b = static_cast<BYTE>(random() % 255 + 1);
    return v;
  }();
  for (const auto& [w, h] : std::vector<std::pair<DWORD, DWORD>>{{1, 1}, {2, 3}, {4, 4}, {5, 2}, {24, 12}}) {
    const CFGHTMATRIX m{w, h, 0, 0};
    DITHER d{};
    ASSERT_TRUE(DRVHT_AddExternalDither(&d, &m, data.data(), static_cast<DWORD>(data.size())));
    ASSERT_TRUE(HT_SelectDither(&d));
    for (LONG count = 1; count <= 70; ++count) {
      std::vector<BYTE> gray(static_cast<size_t>(count));
      for (BYTE& g : gray) g = static_cast<BYTE>(random());
      // Phases from -25 to 24 go past the widest matrix on both sides, and rows up to 29 repeat
      // even the 12-row one more than twice.
      const LONG phase = static_cast<LONG>(random() % 50) - 25;
      const LONG y = static_cast<LONG>(random() % 30);
      ASSERT_EQ(Render(d, gray, phase, y), Reference(d, gray, phase, y))
          << w << "x" << h << ", " << count << " pixels, phase " << phase << ", row " << y;
    }
    d.Free(&d);
  }
}

// ---- Lists from a hand-built configuration ----------------------------------------

class HandCfg : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks_ = PlatGlobalBlockCount();
    // Zeroed sections have no handle and a count of 0, so a test that fills none describes a
    // configuration without halftones.
    std::memset(&cfg_, 0, sizeof cfg_);
    cfg_.hdr.wVersion = CFG_VERSION;
  }
  void TearDown() override {
    FreeSectionHandles(cfg_.aSectInfo, SECT_COUNT);
    EXPECT_EQ(PlatGlobalBlockCount(), blocks_);
  }
  // Stores count items of size bytes as one section. The block belongs to the section table from
  // here on and is released by FreeSectionHandles.
  void Section(int s, DWORD count, DWORD size, const void* bytes) {
    SECTINFO& d = cfg_.aSectInfo[s];
    d.dwCount = count;
    d.dwSize = size;
    d.dwTotal = count * size;
    d.hData = GlobalAlloc(GHND, d.dwTotal);
    std::memcpy(GlobalLock(d.hData), bytes, d.dwTotal);
    GlobalUnlock(d.hData);
  }
  // Halftones with the given identifiers, the matrices and their data.
  void Halftones(const std::vector<WORD>& ids, const std::vector<CFGHTMATRIX>& mats, const std::vector<BYTE>& data) {
    std::vector<BYTE> names(ids.size() * 4, 0);
    Section(SECT_HALFTONE_NAMES, static_cast<DWORD>(ids.size()), 4, names.data());
    Section(SECT_HALFTONE_IDS, static_cast<DWORD>(ids.size()), 2, ids.data());
    // Matrices and data are left out when empty, so that a test can describe a configuration that
    // lacks these sections.
    if (!mats.empty()) Section(SECT_HALFTONE_MATRICES, static_cast<DWORD>(mats.size()), 16, mats.data());
    if (!data.empty()) Section(SECT_HALFTONE_DATA, 1, static_cast<DWORD>(data.size()), data.data());
  }
  CFGBINARY cfg_;
  DWORD blocks_ = 0;
};

TEST_F(HandCfg, NoHalftonesGiveTheFirstBuiltIn) {
  DITHERLIST list{};
  ASSERT_TRUE(DRVHT_InitDitherListFromCfg(&list, &cfg_));
  ASSERT_EQ(list.cDithers, 1u);
  EXPECT_EQ(list.iCurrent, 0u);
  // Both pointers must lead outside the list structure, or the copy made below would still point
  // into this local variable.
  EXPECT_EQ(list.pCurrent, list.pDithers);
  EXPECT_EQ(list.pDithers[0].pMatrix, DITHER_HP_Fine256);
  EXPECT_EQ(list.pfnNotify, nullptr);
  // DeleteDithers frees the list block itself, so move it into one.
  auto* held = static_cast<DITHERLIST*>(GlobalLock(GlobalAlloc(GHND, sizeof list)));
  *held = list;
  EXPECT_EQ(DRVHT_DeleteDithers(held), nullptr);
}

TEST_F(HandCfg, ForeignVersionIsRefused) {
  cfg_.hdr.wVersion = 32;
  DITHERLIST list{};
  EXPECT_FALSE(DRVHT_InitDitherListFromCfg(&list, &cfg_));
  EXPECT_FALSE(DRVHT_InitDitherListFromCfg(&list, nullptr));
}

TEST_F(HandCfg, BadEntriesFailTheWholeList) {
  // Descriptors are found by the position of the halftone in the list, not by its identifier: with
  // {0, 257} the custom matrix is descriptor 1, and a single descriptor is too few. A 4 by 4
  // matrix at offset 1 needs 17 bytes where the data has 16.
  struct Case {
    const char* name;
    std::vector<WORD> ids;
    std::vector<CFGHTMATRIX> mats;
    std::vector<BYTE> data;
  } cases[] = {
      {"identifier between the built-ins and the custom ones", {0, 8}, {}, {}},
      {"identifier 256", {256}, {}, {}},
      {"custom matrix of width 0", {0, 257}, {{0, 0, 0, 0}, {0, 4, 0, 0}}, std::vector<BYTE>(16, 1)},
      {"custom matrix beyond its data", {257}, {{4, 4, 0, 1}}, std::vector<BYTE>(16, 1)},
      {"custom matrix without a descriptor", {0, 257}, {{0, 0, 0, 0}}, std::vector<BYTE>(16, 1)},
      {"custom matrix without data", {257}, {{2, 2, 0, 0}}, {}},
  };
  for (const Case& c : cases) {
    // TearDown frees the sections of the last case only, so those of the case before go here.
    // Clearing the table keeps an old matrix or data section from reappearing in a case that has
    // none.
    FreeSectionHandles(cfg_.aSectInfo, SECT_COUNT);
    std::memset(cfg_.aSectInfo, 0, sizeof cfg_.aSectInfo);
    Halftones(c.ids, c.mats, c.data);
    // Counted after the sections are built, as they hold blocks themselves. A valid first entry,
    // as in {0, 8}, must be given up together with the bad one.
    const DWORD before = PlatGlobalBlockCount();
    DITHERLIST list{};
    EXPECT_FALSE(DRVHT_InitDitherListFromCfg(&list, &cfg_)) << c.name;
    EXPECT_EQ(PlatGlobalBlockCount(), before) << c.name << ": nothing kept";
  }
}

TEST_F(HandCfg, SelectionStaysInsideTheList) {
  Halftones({7, 257, 2}, {{0, 0, 0, 0}, {2, 2, 0, 0}, {0, 0, 0, 0}}, {10, 20, 30, 40});
  auto* list = static_cast<DITHERLIST*>(GlobalLock(GlobalAlloc(GHND, sizeof(DITHERLIST))));
  ASSERT_TRUE(DRVHT_InitDitherListFromCfg(list, &cfg_));
  ASSERT_EQ(list->cDithers, 3u);
  EXPECT_EQ(list->pDithers[0].cx, 8);
  EXPECT_EQ(list->pDithers[1].cx, 2);
  EXPECT_EQ(list->pDithers[2].pMatrix, DITHER_MSU_None256);
  EXPECT_EQ(DRVHT_SelectDither(nullptr, list, 3), nullptr) << "index equal to the count";
  EXPECT_EQ(DRVHT_SelectDither(nullptr, list, -1), nullptr);
  // The two refused selections must leave the current entry as it was.
  EXPECT_EQ(list->iCurrent, 0u);
  DITHER* d = DRVHT_SelectDither(nullptr, list, 1);
  ASSERT_EQ(d, &list->pDithers[1]);
  EXPECT_EQ(list->iCurrent, 1u);
  EXPECT_EQ(list->pCurrent, d);
  EXPECT_TRUE(d->wFlags & DITHER_INITIALIZED);
  EXPECT_EQ(HT_CurrentDither(), d);
  EXPECT_EQ(DRVHT_SelectDither(nullptr, list, 1), d);
  EXPECT_EQ(DRVHT_DeleteDithers(list), nullptr);
  EXPECT_EQ(HT_CurrentDither(), nullptr) << "a deleted list leaves no current halftone";
  EXPECT_EQ(DRVHT_DeleteDithers(nullptr), nullptr);
}

// ---- The TM600 description ----------------------------------------------------------

class Tm600 : public MachineTest {
 protected:
  // Builds the configuration the way the driver gets it: the description is copied to the emulated
  // drive, parsed into a record and compiled into a block, which then becomes the loaded
  // configuration of dm_.
  void SetUp() override {
    MachineTest::SetUp();
    for (const char* name : {"TM600.PDD", "TCOMMON.PDD"}) {
      const std::string bytes = ReadHostFileAbsolute(std::string(ORRI_SOURCE_DIR) + "/models/" + name);
      ASSERT_FALSE(bytes.empty()) << name;
      WriteHostFile(std::string("drives/c/DRIVERS/") + name, bytes);
    }
    ASSERT_TRUE(InstallPrinter(u"Orri M600", u"C:\\DRIVERS\\TM600.PDD"));
    PRINTER_DEFAULTSW use = {nullptr, nullptr, PRINTER_ACCESS_USE};
    ASSERT_TRUE(OpenPrinterW(u"Orri M600", &printer_, &use));
    HGLOBAL record = PDD_Startup(printer_);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(PDD_ParseFile(record, u"C:\\DRIVERS\\TM600.PDD"), 0);
    HGLOBAL block = GlobalAlloc(GHND, CFGBINARY_SIZE);
    auto* cfg = static_cast<CFGBINARY*>(GlobalLock(block));
    InitSectionInfo(cfg->aSectInfo, SECT_COUNT);
    // PDD_GetConfig receives only the block, so the parser record travels in a reserved header
    // field.
    cfg->hdr.dwReserved0 = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(record));
    GlobalUnlock(block);
    ASSERT_TRUE(PDD_GetConfig(block));
    PDD_Shutdown(record);
    // The block was unlocked and is movable, so its address is fetched again. The record handle is
    // cleared because the record was shut down just before.
    cfg = static_cast<CFGBINARY*>(GlobalLock(block));
    cfg->hdr.dwReserved0 = 0;
    ASSERT_TRUE(SetCfgModel(cfg));
    GlobalUnlock(block);
    hCfg = block;
    std::memset(&dm_, 0, sizeof dm_);
    ENV_SetModelName(&dm_, "Tessamar M600");
    dm_.priv.hCfg = block;
  }
  void TearDown() override {
    DiscardDeviceInfo(&dm_);
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
  }
  HANDLE printer_ = nullptr;
  ENVDEVMODE dm_;
};

TEST_F(Tm600, ListHoldsTheBuiltInsAndTheDescriptionsMatrices) {
  DITHERLIST* list = DRVHT_CreateDithers(&dm_);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->cDithers, 6u);
  const BYTE* builtIn[] = {DITHER_HP_Fine256, DITHER_MSU_Coarse256, DITHER_MSU_LineArt256, DITHER_QRV_Default64};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list->pDithers[i].pMatrix, builtIn[i]) << i;
  EXPECT_TRUE(list->pDithers[0].wFlags & DITHER_INITIALIZED) << "entry 0 is made current and ready";
  EXPECT_EQ(HT_CurrentDither(), &list->pDithers[0]);

  const DITHER& bayer = list->pDithers[4];
  EXPECT_EQ(bayer.cx, 4);
  EXPECT_EQ(bayer.cy, 4);
  // Neither size has a renderer of its own, so both matrices take the generic one. This matrix
  // also has a threshold of 0 at its first place, where even gray 0 does not print.
  EXPECT_EQ(bayer.wFlags, DITHER_OWNSMATRIX | DITHER_GENERIC);
  const BYTE bayerRows[16] = {0, 128, 32, 160, 192, 64, 224, 96, 48, 176, 16, 144, 240, 112, 208, 80};
  EXPECT_EQ(std::memcmp(bayer.pMatrix, bayerRows, 16), 0);
  const DITHER& line = list->pDithers[5];
  EXPECT_EQ(line.cx, 3) << "height first, then width";
  EXPECT_EQ(line.cy, 2);
  const BYTE lineRows[6] = {0x10, 0x80, 0xF0, 0xF0, 0x80, 0x10};
  EXPECT_EQ(std::memcmp(line.pMatrix, lineRows, 6), 0);

  // The gray brush follows the selected halftone.
  DITHER* d = DRVHT_SelectDither(nullptr, list, 4);
  ASSERT_EQ(d, &list->pDithers[4]);
  // The brush is given no halftone and takes the current one, entry 4. With gray 100, row 0 (0 128
  // 32 160) becomes 0101, or 0x50, and row 3 (240 112 208 80) becomes 1110, or 0xE0.
  GRAYBRUSH* brush = CreateGrayBrush(nullptr, 100);
  ASSERT_NE(brush, nullptr);
  auto* body = static_cast<GRAYBRUSHBODY*>(GlobalLock(brush->hBody));
  EXPECT_EQ(body->cx, 4);
  EXPECT_EQ(body->cy, 4);
  EXPECT_EQ(body->cbRow, 2);
  // Black where the threshold is above 100.
  EXPECT_EQ(std::vector<BYTE>(body->pBits, body->pBits + 8),
            (std::vector<BYTE>{0x50, 0x00, 0xA0, 0x00, 0x50, 0x00, 0xE0, 0x00}));
  GlobalUnlock(brush->hBody);
  EXPECT_TRUE(DestroyGrayBrush(brush));

  // The 2-row matrix: row 5 mod 2 = 1 (0xF0 0x80 0x10) from phase 1 over 5
  // pixels of gray 0x20: thresholds 0x80 0x10 0xF0 0x80 0x10.
  d = DRVHT_SelectDither(nullptr, list, 5);
  ASSERT_NE(d, nullptr);
  std::vector<BYTE> out(1);
  d->RenderRow(d, 5, 1, 5, 1, std::vector<BYTE>(5, 0x20).data(), out.data());
  // Gray 0x20 is below 0x80 and 0xF0 but not below 0x10, so the bits are 1 0 1 1 0 with three
  // clear padding bits, 10110000.
  EXPECT_EQ(out[0], 0xB0);

  EXPECT_EQ(DRVHT_DeleteDithers(list), nullptr);
  EXPECT_EQ(CreateGrayBrush(nullptr, 100), nullptr) << "no halftone, no gray brush";
}

TEST_F(Tm600, TheInstalledLoaderServes) {
  // The counter is static because the loader is a plain function pointer, and a lambda converts to
  // one only if it captures nothing.
  static int calls = 0;
  HT_SetCfgLoader([](ENVDEVMODE*) -> BOOL {
    ++calls;
    return FALSE;
  });
  EXPECT_EQ(DRVHT_CreateDithers(&dm_), nullptr) << "its failure is the list's";
  EXPECT_EQ(calls, 1);
  // The loader is a global setting that would outlast this test. Null brings back the standard
  // loading, and the counter staying at 1 proves that the lambda is no longer called.
  HT_SetCfgLoader(nullptr);
  DITHERLIST* list = DRVHT_CreateDithers(&dm_);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(calls, 1);
  DRVHT_DeleteDithers(list);
}

TEST_F(Tm600, NoListWithoutAConfiguration) {
  // TearDown discards the device information a second time after this, so discarding has to work
  // when there is nothing left to discard.
  DiscardDeviceInfo(&dm_);
  EXPECT_EQ(DRVHT_CreateDithers(&dm_), nullptr);
  EXPECT_EQ(DRVHT_CreateDithers(nullptr), nullptr);
}

}  // namespace
