/*
 * Exercises cursor movement and the HP-GL/2 number encoding on the PdlHost record. Moves pass
 * through an optional N-up mapping, are held at zero, and are then compared with the cached
 * cursor, so the expected text shows both the mapping and the caching. The encoding tests look at
 * the output buffer as well as the text, since digits are placed straight into it when the host
 * has one. Out() empties that buffer between steps, which several count checks rely on.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pdl_host.h"
#include "render/common/pdlstate.h"

namespace {

using pdltest::E;
using pdltest::PdlHost;

// Cell mapping double: half size, moved by (1000, 50), x mirrored for rotation 1.
LONG HalfX(PDLSTATE*, LONG x, LONG rotation) { return (rotation == 1 ? -x : x) / 2 + 1000; }
LONG HalfY(PDLSTATE*, LONG y, LONG) { return y / 2 + 50; }

class PdlCursor : public PdlHost {
 protected:
  // Installs both hooks and sets the cell count, the rotation and the feature flag. The flag is
  // what turns mapping on: a later test clears it and the hooks are ignored although they stay
  // installed.
  void DriverNup(LONG rotation) {
    rec_.pfnScaleNupPosX = &HalfX;
    rec_.pfnScaleNupPosY = &HalfY;
    *rec_.pNupCount = 2;
    *rec_.pNupRotation = rotation;
    dm_.priv.dwFeatures |= ENVF_DRIVER_SCALES_NUP;
  }
  // The returned count is compared with the whole buffer, so the buffer must be empty on entry;
  // Out() leaves it so for the next call.
  std::string Base64(LONG n) {
    const LONG count = DevWriteBase64(&rec_, n);
    EXPECT_EQ(count, static_cast<LONG>(*rec_.pOutCount));
    return Out();
  }
};

TEST_F(PdlCursor, AbsoluteMovesAreCachedAndNeverNegative) {
  xmoveto(&rec_, -5);
  EXPECT_EQ(Out(), E("~*p0X"));
  xmoveto(&rec_, 0);
  EXPECT_EQ(Out(), "");
  ymoveto(&rec_, -5);
  EXPECT_EQ(Out(), E("~*p0Y")) << "a minus sign would be a relative move";
  // Clamping happens before the comparison, so -3 and -7 both count as the cached 0 and nothing is
  // sent.
  xymoveto(&rec_, -3, -7);
  EXPECT_EQ(Out(), "") << "both already at 0";
  xymoveto(&rec_, 120, -7);
  EXPECT_EQ(Out(), E("~*p120x0Y")) << "both numbers even when one differs";
  EXPECT_EQ(*rec_.pCursorX, 120);
  EXPECT_EQ(*rec_.pCursorY, 0);
  ymoveto(&rec_, 0);
  xmoveto(&rec_, 120);
  EXPECT_EQ(Out(), "");
  // Entering PCL forgets the cursor.
  SetOutputMode(&rec_, 0);
  Out();
  xmoveto(&rec_, 120);
  ymoveto(&rec_, 0);
  EXPECT_EQ(Out(), E("~*p120X~*p0Y"));
  EXPECT_EQ(Bits() & (PDLSB_CURSORX | PDLSB_CURSORY), PDLSB_CURSORX | PDLSB_CURSORY);
}

TEST_F(PdlCursor, RelativeMoves) {
  EXPECT_EQ(RelXMove(&rec_, 0), 0);
  EXPECT_EQ(RelYMove(&rec_, 0), 0);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(RelXMove(&rec_, -25), 1);
  EXPECT_EQ(RelXMove(&rec_, 25), 1);
  EXPECT_EQ(RelYMove(&rec_, -3), 1);
  EXPECT_EQ(RelYMove(&rec_, 4), 1);
  // Positive distances need an explicit plus sign, because a number without a sign would be an
  // absolute position.
  EXPECT_EQ(Out(), E("~*p-25X~*p+25X~*p-3Y~*p+4Y"));
  EXPECT_EQ(Bits() & (PDLSB_CURSORX | PDLSB_CURSORY), 0u) << "an unknown cursor stays unknown";
  xymoveto(&rec_, 100, 200);
  Out();
  DriverNup(0);  // relative moves are not mapped
  EXPECT_EQ(RelXYMove(&rec_, 10, -20), 1);
  EXPECT_EQ(Out(), E("~*p+10X~*p-20Y"));
  // The cursor is known now, so relative moves update it: 100 + 10 and 200 - 20. Mapping the
  // distance would have turned 10 into 1005.
  EXPECT_EQ(*rec_.pCursorX, 110);
  EXPECT_EQ(*rec_.pCursorY, 180);
}

TEST_F(PdlCursor, NupCellsMapPositionsAndRotatedCellsExchangeTheAxes) {
  DriverNup(0);
  xmoveto(&rec_, 100);
  ymoveto(&rec_, 200);
  EXPECT_EQ(Out(), E("~*p1050X~*p150Y"));
  // Forgets the cursor, so that both coordinates of the rotated cell are sent.
  PDL_PageStartState(&rec_);
  DriverNup(1);
  xymoveto(&rec_, 100, 200);
  // With rotation 1 the mapped x is written as a Y position: -100 / 2 + 1000 = 950. The mapped y,
  // 200 / 2 + 50 = 150, becomes X.
  EXPECT_EQ(Out(), E("~*p950y150X"));
  xmoveto(&rec_, 300);
  ymoveto(&rec_, 10);
  EXPECT_EQ(Out(), E("~*p850Y~*p55X"));
  // A position mapped outside the sheet is held at the edge.
  xmoveto(&rec_, 4000);
  // x = 4000 maps to -2000 + 1000 = -1000, which is held at 0.
  EXPECT_EQ(Out(), E("~*p0Y"));
  // Without driver scaling the hooks are not used.
  PDL_PageStartState(&rec_);
  dm_.priv.dwFeatures = 0;
  xymoveto(&rec_, 100, 200);
  EXPECT_EQ(Out(), E("~*p100x200Y"));
}

TEST_F(PdlCursor, HPGLCoordinatesOfTheCell) {
  POINTL p{100, 200};
  GDICoord2HPGL(&rec_, &p);
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 200);
  DriverNup(0);
  GDICoord2HPGL(&rec_, &p);
  EXPECT_EQ(p.x, 1050);
  EXPECT_EQ(p.y, 150);
  DriverNup(1);
  p = POINTL{100, 200};
  GDICoord2HPGL(&rec_, &p);
  // The exchange happens in the point itself: x receives the mapped y and y the mapped x.
  EXPECT_EQ(p.x, 150);
  EXPECT_EQ(p.y, 950);
  GDICoord2HPGL(&rec_, nullptr);
}

// The number is doubled, with 1 added for a negative sign, then split into base 64 digits, lowest
// first. Digits start at 63, the last one at 191 to mark the end: 1000 becomes 2000 = 31 * 64 +
// 16, so 79 and 222. Values beyond PDL_BASE64_MAX are limited on both sides, so doubling cannot
// overflow.
TEST_F(PdlCursor, Base64Numbers) {
  struct Case {
    LONG n;
    std::vector<BYTE> bytes;
  } cases[] = {
      {0, {191}},       {1, {193}},      {-1, {194}},       {31, {253}},
      {32, {63, 192}},  {-32, {64, 192}}, {1000, {79, 222}}, {2047, {125, 254}},
      {2048, {63, 63, 192}},
      {PDL_BASE64_MAX, {125, 126, 126, 126, 126, 192}},
      {0x7FFFFFFF, {125, 126, 126, 126, 126, 192}},
      {-PDL_BASE64_MAX, {126, 126, 126, 126, 126, 192}},
      {static_cast<LONG>(0x80000000), {126, 126, 126, 126, 126, 192}},
  };
  for (const Case& c : cases) {
    std::string expected(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(Base64(c.n), expected) << c.n;
  }
}

TEST_F(PdlCursor, Base64FlushesOnlyWhenSixBytesMightNotFit) {
  // 2042 bytes leave exactly six of the 2048 free, enough for the longest number. One more byte in
  // the buffer forces a flush, even though 1000 needs only two.
  const std::string fill(2042, 'a');
  PDL_Write(&rec_, fill.data(), 2042);
  EXPECT_EQ(DevWriteBase64(&rec_, 0), 1);
  EXPECT_EQ(flushes_, 0);
  EXPECT_EQ(*rec_.pOutCount, 2043);
  EXPECT_EQ(DevWriteBase64(&rec_, 1000), 2);
  EXPECT_EQ(flushes_, 1);
  EXPECT_EQ(*rec_.pOutCount, 2);
  EXPECT_EQ(sent_, fill + std::string(1, '\xBF'));
  // After a failed send the buffer keeps its bytes and numbers are dropped.
  Out();
  PDL_Write(&rec_, fill.data(), 2043);
  fail_ = true;
  EXPECT_EQ(DevWriteBase64(&rec_, 5), 0);
  EXPECT_EQ(*rec_.pOutCount, 2043);
}

TEST_F(PdlCursor, EncodedPolylineStart) {
  SetOutputMode(&rec_, 1);
  Out();
  EXPECT_EQ(HPGLPlotAbs(&rec_, 0, 0, TRUE), 1);
  // The final TRUE ends the polyline with a semicolon; FALSE below leaves it open for more
  // coordinates.
  EXPECT_EQ(Out(), std::string("PE<=\xBF\xBF;"));
  SetOutputMode(&rec_, 0);
  Out();
  HPGLPlotAbs(&rec_, -32, 1000, FALSE);
  EXPECT_EQ(Out(), E("~%0BPE<=") + std::string("\x40\xC0\x4F\xDE"));
}

TEST_F(PdlCursor, HostsWithoutADirectBufferGetTheDigitsThroughTheirOutput) {
  // Out() reads through pOutCount, so this test must not call it any more and collects the bytes
  // in its own string.
  rec_.pOutBuf = nullptr;
  rec_.pOutCount = nullptr;
  static std::string seen;
  seen.clear();
  rec_.pfnDevWrite = [](PDLSTATE*, const void* b, LONG n) -> BOOL {
    if (n > 0) seen.append(static_cast<const char*>(b), n);
    return TRUE;
  };
  EXPECT_EQ(DevWriteBase64(&rec_, -32), 2);
  EXPECT_EQ(seen, std::string("\x40\xC0"));
}

TEST_F(PdlCursor, ThirtyTwoBitProduct) {
  EXPECT_EQ(lmul(1234, 5678), 7006652);
  EXPECT_EQ(lmul(-3, 7), -21);
  // The full product is 2^32, whose low 32 bits are zero.
  EXPECT_EQ(lmul(0x10000, 0x10000), 0);
}

}  // namespace
