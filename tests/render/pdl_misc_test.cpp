/*
 * Exercises unit conversion, transparency, palette entries and compression buffers, and the two
 * ways of binding a writer record. Most of these tests run on the PdlHost record; the last two
 * build their own, one from a host structure completed with local state, the other from a raw
 * device image. Both must satisfy PDL_IsBound, since the writers reach their state only through
 * the record's pointers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plat/memory.h"
#include "pdl_host.h"
#include "render/common/pdlstate.h"

namespace {

using pdltest::E;
using pdltest::PdlHost;

class PdlMisc : public PdlHost {};

// Results are cut toward zero: 6121 * 600 / 720 is 5100.83 and gives 5100, and the negative value
// gives -5100. A divisor of 0 yields 0. A result too large for a LONG stops at 0x7FFFFF80, the
// largest single-precision number below 2^31.
TEST(PdlUnits, SinglePrecisionConversions) {
  struct Case {
    LONG value, resolution, divisor, pixels;
  } pixels[] = {
      {6120, 600, 720, 5100}, {6121, 600, 720, 5100}, {8419, 600, 720, 7015}, {-6121, 600, 720, -5100},
      // 16777217 is not a single-precision number: the product rounds to 16777216 first.
      {16777217, 720, 720, 16777216}, {100, 600, 0, 0}, {0x7FFFFFFF, 0x7FFFFFFF, 1, 0x7FFFFF80},
  };
  for (const Case& c : pixels)
    EXPECT_EQ(PCLRealToPixel(c.value, c.resolution, c.divisor), c.pixels) << c.value << " " << c.divisor;
  struct MCase {
    LONG value, divisor, mm;
  } microns[] = {{6120, 720, 215}, {8419, 720, 297}, {720, 720, 25}, {0, 720, 0}, {720, 0, 0}};
  // The result is in whole millimetres: 6120 / 720 is 8.5 inches or 215.9 mm, cut to 215.
  for (const MCase& c : microns) EXPECT_EQ(PCLRealToMicron(c.value, c.divisor), c.mm) << c.value;
}

TEST_F(PdlMisc, TransparencyIsCachedPerHalf) {
  SetOutputMode(&rec_, 1);
  Out();
  SetPDLTransparency(&rec_, 1, 1);
  EXPECT_EQ(Out(), E("~%0A~*v1N~*v1O"));
  SetPDLTransparency(&rec_, 1, 1);
  EXPECT_EQ(Out(), "");
  // Only the first half differs from the cache, so only the N command is sent.
  SetPDLTransparency(&rec_, 0, 1);
  EXPECT_EQ(Out(), E("~*v0N"));
  SetOutputMode(&rec_, 1);
  Out();
  SetPDLTransparency(&rec_, 0, 1);
  EXPECT_EQ(Out(), "") << "nothing to change: the language is not switched";
  EXPECT_EQ(*rec_.pOutputMode, OUTPUTMODE_HPGL);
}

TEST_F(PdlMisc, PaletteEntries) {
  const DWORD colour = 0x00336699;
  // The colour is read byte by byte from memory, lowest address first, so the low byte 0x99 is
  // red, 153.
  EXPECT_EQ(SetPaletteColor(&rec_, 3, reinterpret_cast<const BYTE*>(&colour), 0), 0);
  EXPECT_EQ(Out(), E("~*v153a102b51c3I"));
  fail_ = true;
  // The result is 0 here as well, so callers cannot tell a failed write from a successful one.
  EXPECT_EQ(SetPaletteColor(&rec_, 3, reinterpret_cast<const BYTE*>(&colour), 0), 0);
  fail_ = false;
  EXPECT_EQ(InitPaletteData(&rec_, nullptr), 0);
  EndPaletteData(&rec_, 1, 2, 3, 4, 5);
  EXPECT_EQ(Out(), "");
}

TEST_F(PdlMisc, CompressionBuffersComeAndGoTogether) {
  const DWORD before = PlatGlobalBlockCount();
  for (DWORD n : {0u, 100u}) {
    // The second round initializes again without freeing. The block count must still be three
    // above the start, so the old buffers have to be released first. A size of 0 is valid and
    // gives 8 bytes.
    ASSERT_EQ(PDL_InitCompBuffers(&rec_, n), 1);
    for (int i = 0; i < 3; ++i) {
      BYTE* p = *rec_.ppCompBuf[i];
      ASSERT_NE(p, nullptr);
      // Only locked pointers are stored, so the handle has to be recovered from the address.
      HGLOBAL h = GlobalHandle(p);
      EXPECT_EQ(GlobalSize(h), n + 8);
      EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u) << "kept locked";
      for (DWORD k = 0; k < n + 8; ++k) ASSERT_EQ(p[k], 0);
    }
    EXPECT_EQ(PlatGlobalBlockCount(), before + 3);
  }
  PDL_FreeCompBuffers(&rec_);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(*rec_.ppCompBuf[i], nullptr);
  EXPECT_EQ(PlatGlobalBlockCount(), before);
  // Adding 8 gives 0xFFFFFFF8, which does not wrap, so it is the allocation that fails. Failure
  // must leave no block behind and all three pointers null.
  EXPECT_EQ(PDL_InitCompBuffers(&rec_, 0xFFFFFFF0u), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(*rec_.ppCompBuf[i], nullptr);
  EXPECT_EQ(PlatGlobalBlockCount(), before);
  // Freeing again with null pointers must be harmless.
  PDL_FreeCompBuffers(&rec_);
}

// A host that keeps only some fields itself, as the job stream's record does.
TEST(PdlLocalHost, WritersRunOnAPartlyBoundRecord) {
  struct JobRecord {
    ENVDEVMODE* devmode;
    BYTE outputMode;
    DWORD stateBits;
    DWORD penColors[3];
    SHORT pen;
    BYTE commentLevel;
    BYTE* cmdbuf;
  } job{};
  static std::string out;
  out.clear();
  ENVDEVMODE dm{};
  dm.dm.dmPrintQuality = 300;
  dm.priv.wEmulation = EMU_PCL5E;
  BYTE buffer[PDL_CMDBUF_SIZE];
  job.devmode = &dm;
  job.cmdbuf = buffer;
  // Zeroed, so that fields the host does not supply are null when the local binding looks for
  // gaps.
  PDLSTATE rec{};
  rec.pHost = &job;
  rec.pfnDevWrite = [](PDLSTATE*, const void* b, LONG n) -> BOOL {
    if (n > 0) out.append(static_cast<const char*>(b), n);
    return TRUE;
  };
  rec.ppDevmode = &job.devmode;
  rec.pOutputMode = &job.outputMode;
  rec.pStateBits = &job.stateBits;
  rec.pPenColor = job.penColors;
  rec.pPen = &job.pen;
  rec.pCommentLevel = &job.commentLevel;
  rec.ppCmdBuf = &job.cmdbuf;
  EXPECT_FALSE(PDL_IsBound(&rec));
  PDLLOCALSTATE local{};
  // Comes after the host's own pointers are set, because it fills in only what is still unbound.
  // The local state must live as long as the record.
  PDL_BindLocal(&rec, &local);
  EXPECT_TRUE(PDL_IsBound(&rec));
  EXPECT_EQ(rec.pPen, &job.pen) << "the host's own fields stay";
  local.lNupCount = -1;
  // Writes through the bound pointers, so it has to follow the binding. It also sets the mode to
  // PCL, which is why the unknown mode is stored afterwards.
  PDL_ResetState(&rec);
  job.outputMode = OUTPUTMODE_UNKNOWN;  // the job stream cannot know the language
  SetHPGLPenColor(&rec, 0, 0xFFFFFF, 1);
  SetHPGLPenWidth(&rec, 1);
  // One language escape serves both calls. White selects pen 0, and width 1 at 300 dpi is 84
  // micrometres.
  EXPECT_EQ(out, "\x1b%0BSP0FTSVPW.084");
  EXPECT_EQ(job.pen, 0);
  EXPECT_EQ(job.stateBits & (PDLSB_PEN | PDLSB_PENCOLOR | PDLSB_PENWIDTH), PDLSB_PEN | PDLSB_PENCOLOR | PDLSB_PENWIDTH);
  out.clear();
  EXPECT_EQ(DevWriteBase64(&rec, 1000), 2);
  EXPECT_EQ(out, "\x4F\xDE");
}

TEST(PdlBinding, DeviceRecordOffsets) {
  // The image is read through DWORD and pointer fields, so it needs 4-byte alignment.
  alignas(4) static BYTE pdev[PDEV_SIZE];
  // Starts uninitialized, so the binding has to write every pointer tested below.
  PDLSTATE rec;
  PDL_BindPdev(&rec, pdev, [](PDLSTATE*, const void*, LONG) -> BOOL { return TRUE; });
  EXPECT_TRUE(PDL_IsBound(&rec));
  struct Case {
    const void* field;
    DWORD offset;
  } cases[] = {
      {rec.ppDevmode, 4},          {rec.pPaperFormat, 28},      {rec.pCommentLevel, 236},
      {rec.pOutCount, 268},        {rec.pCursorX, 272},         {rec.pCursorY, 276},
      {rec.ppXfer[2], 7848},       {rec.ppCmdBuf, 7924},        {rec.pOutputMode, 7928},
      {rec.pStateBits, 7932},      {rec.pPenColor, 7940},       {rec.pPen, 7960},
      {rec.pLogicalOp, 7968},      {rec.pPatTransparency, 7970}, {rec.ppCompBuf[1], 7996},
      {rec.pMiterLimit, 8006},     {rec.pLastPatternKey, 8048}, {rec.pFillOption, 8053},
      {rec.pNupCount, 8056 + 316}, {rec.pNupRotation, 8056 + 320}, {rec.pOutBuf, 9904},
  };
  // Distances are taken in bytes from the start of the image. They fix the record's layout, so
  // moving a field breaks this test; the N-up fields sit in a nested block at 8056.
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<const BYTE*>(c.field) - pdev, static_cast<ptrdiff_t>(c.offset)) << c.offset;
}

}  // namespace
