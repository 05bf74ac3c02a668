// The drawing, font and escape entries.
#include <gtest/gtest.h>

#include <string>

#include "gfx_fixture.h"
#include "render/outfunc.h"

namespace {

// Fixture with an enabled device and no document open; tests that send bytes start a document and
// page themselves.
class Drawing : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    ASSERT_NE(Enable(), nullptr);
  }
  // The input length is the string's length, so a test controls it by the string it builds. The
  // result is unsigned, which is why a failure of -1 is compared as 0xFFFFFFFF.
  ULONG Escape(ULONG escape, const std::string& in, void* out = nullptr, ULONG outSize = 0) {
    return DrvEscape(surface_, escape, static_cast<ULONG>(in.size()), const_cast<char*>(in.data()), outSize, out);
  }
  // Lays the value out as the four bytes in memory that an escape expects as its input.
  static std::string U32(ULONG v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
};

// Escape 8 asks whether another escape is supported and works without a surface. For the copy
// count, 17, the answer is the highest count accepted, 9999, the same limit that SetCopyCount
// checks; passthrough, 19, answers a plain 1.
TEST_F(Drawing, QueryEscapeSupport) {
  struct Case {
    ULONG queried, answer;
  } cases[] = {{17, 9999}, {8, 1}, {19, 1}, {256, 0}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(DrvEscape(nullptr, 8, 4, const_cast<char*>(U32(c.queried).data()), 0, nullptr), c.answer);
  // These two bytes spell 17, which would answer 9999 if it were read, so the zero comes from the
  // length check.
  EXPECT_EQ(DrvEscape(nullptr, 8, 2, const_cast<char*>("\x11\x00"), 0, nullptr), 0u);  // too short to ask
  EXPECT_EQ(DrvEscape(nullptr, 8, 4, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(Escape(256, U32(1)), 0u);  // unsupported
}

// The count is clamped to 1..9999 before it is stored in the 16-bit dmCopies, and the stored value
// is handed back. 0xFFFFFFFF has to become 9999: compared as a signed number it would be -1 and
// end up as 1.
TEST_F(Drawing, SetCopyCount) {
  struct Case {
    ULONG asked;
    SHORT stored;
  } cases[] = {{0, 1}, {1, 1}, {20000, 9999}, {9999, 9999}, {0xFFFFFFFF, 9999}, {3, 3}};
  for (const Case& c : cases) {
    ULONG out = 0;
    EXPECT_EQ(Escape(SETCOPYCOUNT, U32(c.asked), &out, 4), 1u);
    EXPECT_EQ(pdev_->pDevmode->dm.dmCopies, c.stored) << c.asked;
    EXPECT_EQ(out, static_cast<ULONG>(c.stored));
  }
  EXPECT_EQ(DrvEscape(surface_, SETCOPYCOUNT, 0, nullptr, 0, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(Escape(SETCOPYCOUNT, "\x05\x00"), 0xFFFFFFFFu);  // shorter than a u32
  ULONG small = 0x77;
  // The call still succeeds, since the copy count itself was valid; the two-byte output size just
  // suppresses the answer.
  EXPECT_EQ(DrvEscape(surface_, SETCOPYCOUNT, 4, const_cast<char*>(U32(4).data()), 2, &small), 1u);
  EXPECT_EQ(small, 0x77u);  // too small an output buffer is not written
}

// The input is a 16-bit count, low byte first, followed by that many bytes. The result is the
// number of bytes sent, so a count of zero returns 0 and is not an error.
TEST_F(Drawing, PassThrough) {
  ASSERT_TRUE(DrvStartDoc(surface_, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(surface_));
  // The literal is split because A, B and C are hex digits and would otherwise extend the \x00
  // escape. The explicit length keeps the zero byte, at which a string made from the bare literal
  // would end.
  EXPECT_EQ(Escape(PASSTHROUGH, std::string("\x03\x00" "ABC", 5)), 3u);
  EXPECT_EQ(Escape(PASSTHROUGH, std::string("\x00\x00", 2)), 0u);
  // A count beyond the input is refused, nothing is sent.
  EXPECT_EQ(Escape(PASSTHROUGH, std::string("\x09\x00" "AB", 4)), 0xFFFFFFFFu);
  EXPECT_EQ(Escape(PASSTHROUGH, std::string("\x01", 1)), 0xFFFFFFFFu);
  ASSERT_TRUE(DrvSendPage(surface_));
  EXPECT_EQ(JobOutput(), "ABC");
  // After a write error the bytes are not sent and the call fails.
  pdev_->dwDocFlags |= PDEVDOC_WRITEERROR;
  EXPECT_EQ(Escape(PASSTHROUGH, std::string("\x01\x00" "Z", 3)), 0xFFFFFFFFu);
  SURFOBJ bad{};
  // An invalid surface gives 0, unlike the 0xFFFFFFFF for a bad count or a write error.
  EXPECT_EQ(DrvEscape(&bad, PASSTHROUGH, 3, const_cast<char*>("\x01\x00Z"), 0, nullptr), 0u);
  DrvEndDoc(surface_, 0);
}

// Passthrough bytes are the application's PCL: they find the printer in PCL
// with its defaults whatever the driver drew before (a fill leaves it in
// HP-GL/2 with another logical operation), and the driver's next drawing
// sends its own state again.
TEST_F(Drawing, PassThroughFindsThePclDefaults) {
  ASSERT_TRUE(DrvStartDoc(surface_, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(surface_));
  BRUSHOBJ grey{0x808080, nullptr, 0};
  RECTL r{10, 10, 50, 50};
  auto fill = [&] {
    // 0x5A5A combines the pattern with the destination by XOR, so the fill has to change the
    // logical operation away from its default.
    return DrvBitBlt(surface_, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &grey, nullptr, 0x5A5A);
  };
  ASSERT_TRUE(fill());
  // The first page is sent just to find where the second one begins in the accumulated output.
  ASSERT_TRUE(DrvSendPage(surface_));
  const std::string first = JobOutput();
  ASSERT_TRUE(DrvStartPage(surface_));
  ASSERT_TRUE(fill());
  EXPECT_EQ(Escape(PASSTHROUGH, std::string("\x03\x00" "ABC", 5)), 3u);
  // A second passthrough straight after the first must add nothing but its bytes: the defaults are
  // already in force, so ABC and DEF come out next to each other.
  EXPECT_EQ(Escape(PASSTHROUGH, std::string("\x03\x00" "DEF", 5)), 3u);
  ASSERT_TRUE(fill());
  ASSERT_TRUE(DrvSendPage(surface_));
  const std::string second = JobOutput().substr(first.size());
  const size_t at = second.find("ABC");
  ASSERT_NE(at, std::string::npos);
  // The return to PCL comes first, because the commands after it are PCL and mean nothing in
  // HP-GL/2. They then restore logical operation 252, source and pattern transparency, and the
  // solid pattern.
  const std::string defaults = "\x1b%0A\x1b*l252O\x1b*v0N\x1b*v0O\x1b*v0T";
  // Guards the unsigned subtraction below, which would wrap if ABC came too early in the page.
  ASSERT_GE(at, defaults.size());
  EXPECT_EQ(second.substr(at - defaults.size(), defaults.size() + 6), defaults + "ABCDEF");
  // The fill after them is the whole fill of a fresh page again.
  const std::string before = second.substr(0, at - defaults.size());
  const std::string after = second.substr(at + 6);
  // Nine bytes: four for the switch to PCL and five for the first transparency command.
  EXPECT_EQ(after.substr(0, 9), "\x1b%0A\x1b*v1N");
  // The merge control was sent before the passthrough too; finding it again shows that the driver
  // no longer relies on what it had set.
  EXPECT_NE(after.find("MC1,"), std::string::npos);
  EXPECT_NE(before.find("MC1,"), std::string::npos);
  DrvEndDoc(surface_, 0);
}

// A printer page cannot be read back, so a copy from it fills the target rectangle with white and
// leaves the rest of the bitmap alone.
TEST_F(Drawing, CopyBitsFromTheDeviceSurfaceErasesTheTarget) {
  HBITMAP h = EngCreateBitmap(SIZEL{8, 4}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* bmp = EngLockSurface(h);
  // Covers columns 2 to 4 and rows 1 to 2, since right and bottom are exclusive. At three bytes a
  // pixel, offsets 6 to 14 of row 1 turn white, while pixels 1 and 5 keep their zeros.
  RECTL r{2, 1, 5, 3};
  POINTL p{0, 0};
  EXPECT_TRUE(DrvCopyBits(bmp, surface_, nullptr, nullptr, &r, &p));
  // The bitmap is top-down, so one stride past the first scan line is row 1.
  const BYTE* row1 = static_cast<const BYTE*>(bmp->pvScan0) + bmp->lDelta;
  EXPECT_EQ(row1[3 * 1], 0);
  EXPECT_EQ(row1[3 * 2], 0xFF);
  EXPECT_EQ(row1[3 * 4 + 2], 0xFF);
  EXPECT_EQ(row1[3 * 5], 0);
  // A bitmap to a bitmap is not for the driver.
  SetLastError(0);
  EXPECT_FALSE(DrvCopyBits(bmp, bmp, nullptr, nullptr, &r, &p));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(DrvCopyBits(nullptr, bmp, nullptr, nullptr, &r, &p));
  EngDeleteSurface(h);
}

// Each drawing entry reaches its slot with the device appended.
PDEV* g_seen = nullptr;
// Holds the number of the stub that ran last; -1 means that none has run since the last check.
int g_slot = -1;
BOOL SeenCopy(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, PDEV* p) { return g_seen = p, g_slot = 0, TRUE; }
BOOL SeenBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*, ULONG rop,
             PDEV* p) {
  // Slot 1 is reported just for the operation the test passes, so arguments that arrive shifted or
  // altered show up as -2.
  return g_seen = p, g_slot = rop == 0xF0F0 ? 1 : -2, TRUE;
}
BOOL SeenStretch(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, POINTL*,
                 ULONG, PDEV* p) {
  return g_seen = p, g_slot = 2, TRUE;
}
BOOL SeenStroke(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, ULONG, PDEV* p) {
  return g_seen = p, g_slot = 3, TRUE;
}
BOOL SeenFill(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, ULONG, FLONG, PDEV* p) {
  return g_seen = p, g_slot = 4, TRUE;
}
BOOL SeenStrokeFill(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*, ULONG, FLONG,
                    PDEV* p) {
  return g_seen = p, g_slot = 5, TRUE;
}
BOOL SeenBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG, PDEV* p) { return g_seen = p, g_slot = 6, TRUE; }
BOOL SeenText(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, ULONG, PDEV* p) {
  return g_seen = p, g_slot = 7, TRUE;
}

// Fills the table with stubs numbered 0 to 7 in the order of its slots, then calls each entry and
// checks that the matching stub ran with this device as its last argument.
TEST_F(Drawing, EntriesDispatchThroughTheTable) {
  // The device's table is overwritten in place and put back at the end. Checks in between should
  // stay EXPECT, because a failed ASSERT would return before the restore.
  OUTFUNC saved = *pdev_->pOutFunc;
  *pdev_->pOutFunc = OUTFUNC{&SeenCopy, &SeenBlt,  &SeenStretch, &SeenStroke, &SeenFill,
                             &SeenStrokeFill, &SeenBrush, &SeenText, nullptr};
  HBITMAP h = EngCreateBitmap(SIZEL{4, 4}, 0, BMF_1BPP, 0, nullptr);
  SURFOBJ* bmp = EngLockSurface(h);
  RECTL r{0, 0, 4, 4};
  POINTL p{0, 0};
  PATHOBJ path{};
  STROBJ str{};
  FONTOBJ font{};
  BRUSHOBJ brush{};
  // The entry is called while the arguments are evaluated, so the globals are already set when the
  // body looks at them. Clearing them afterwards keeps one call's result from passing for the
  // next.
  auto run = [&](int slot, BOOL ok) {
    EXPECT_TRUE(ok) << slot;
    EXPECT_EQ(g_slot, slot);
    EXPECT_EQ(g_seen, pdev_);
    g_slot = -1;
    g_seen = nullptr;
  };
  run(0, DrvCopyBits(surface_, bmp, nullptr, nullptr, &r, &p));
  run(1, DrvBitBlt(surface_, bmp, nullptr, nullptr, nullptr, &r, &p, nullptr, &brush, nullptr, 0xF0F0));
  run(2, DrvStretchBlt(surface_, bmp, nullptr, nullptr, nullptr, nullptr, nullptr, &r, &r, nullptr, 3));
  run(3, DrvStrokePath(surface_, &path, nullptr, nullptr, &brush, nullptr, nullptr, 13));
  run(4, DrvFillPath(surface_, &path, nullptr, &brush, nullptr, 13, 1));
  run(5, DrvStrokeAndFillPath(surface_, &path, nullptr, nullptr, &brush, nullptr, &brush, nullptr, 13, 1));
  run(6, DrvRealizeBrush(&brush, surface_, bmp, nullptr, nullptr, 0));
  run(7, DrvTextOut(surface_, &str, &font, nullptr, nullptr, nullptr, &brush, nullptr, nullptr, 13));
  // The text entry needs its string and font; an empty slot draws nothing.
  SetLastError(0);
  EXPECT_FALSE(DrvTextOut(surface_, nullptr, &font, nullptr, nullptr, nullptr, &brush, nullptr, nullptr, 13));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(DrvTextOut(surface_, &str, nullptr, nullptr, nullptr, nullptr, &brush, nullptr, nullptr, 13));
  // Both refusals happened before the dispatch: the text stub would have left 7 here.
  EXPECT_EQ(g_slot, -1);
  pdev_->pOutFunc->pfnFillPath = nullptr;
  EXPECT_FALSE(DrvFillPath(surface_, &path, nullptr, &brush, nullptr, 13, 1));
  // A surface without a valid device.
  SURFOBJ bad{};
  SetLastError(0);
  EXPECT_FALSE(DrvBitBlt(&bad, bmp, nullptr, nullptr, nullptr, &r, &p, nullptr, &brush, nullptr, 0xCCCC));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(g_slot, -1);
  *pdev_->pOutFunc = saved;
  EngDeleteSurface(h);
}

// A blit made through the platform call must come back to the driver when its target is the device
// surface. A plain source copy, 0xCCCC, without mask or brush is expected in the copy slot, not
// the blit slot.
TEST_F(Drawing, PlatformBlitsToTheDeviceSurfaceReachTheDriver) {
  OUTFUNC saved = *pdev_->pOutFunc;
  pdev_->pOutFunc->pfnCopyBits = &SeenCopy;
  HBITMAP h = EngCreateBitmap(SIZEL{4, 4}, 0, BMF_8BPP, 0, nullptr);
  SURFOBJ* bmp = EngLockSurface(h);
  RECTL r{0, 0, 4, 4};
  POINTL p{0, 0};
  EXPECT_TRUE(EngBitBlt(surface_, bmp, nullptr, nullptr, nullptr, &r, &p, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_EQ(g_slot, 0);
  EXPECT_EQ(g_seen, pdev_);
  *pdev_->pOutFunc = saved;
  EngDeleteSurface(h);
}

TEST_F(Drawing, FontQueries) {
  EXPECT_EQ(DrvGetGlyphMode(pdev_, nullptr), 1u);
  // Zeroed memory posing as a device must be recognised as invalid: the font data query returns -1
  // and sets the error, whereas a valid device without data returns 0 further down.
  BYTE junk[64] = {};
  SetLastError(0);
  EXPECT_EQ(DrvQueryFontData(junk, nullptr, 1, 0, nullptr, nullptr, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SURFOBJ bad{};
  EXPECT_EQ(DrvFontManagement(&bad, nullptr, 0, 0, nullptr, 0, nullptr), 0u);
  Disable();
  // With this emulation setting the device offers no fonts of its own here, so the queries return
  // null or zero for a valid device without failing.
  ASSERT_NE(Enable([](ENVDEVMODE& dm) { dm.priv.wEmulation = EMU_ADS | EMU_PCL5E; }), nullptr);
  ULONG_PTR id = 0;
  EXPECT_EQ(DrvQueryFont(pdev_, 0, 1, &id), nullptr);
  EXPECT_EQ(DrvQueryFontTree(pdev_, 0, 1, 3, &id), nullptr);
  EXPECT_EQ(DrvQueryFontData(pdev_, nullptr, 1, 0, nullptr, nullptr, 0), 0);
  EXPECT_EQ(DrvFontManagement(surface_, nullptr, 8, 0, nullptr, 0, nullptr), 0u);
}

}  // namespace
