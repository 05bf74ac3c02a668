// Brush realization and user patterns: realized records, byte-exact
// pattern downloads (each pattern once), halftoned two-colour patterns on a
// monochrome device, hatch and one-colour brushes, and refused patterns.
#include "render/brush.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/memory.h"
#include "render/common/colorcc.h"
#include "render/common/halftone.h"
#include "render/common/xfer.h"

namespace {

// A tilde stands for the escape character in expected output. Binary data is joined on through B
// outside this call, since a data byte 0x7E would otherwise turn into an escape too.
std::string E(std::string s) {
  for (char& c : s)
    if (c == '~') c = '\x1b';
  return s;
}
// Takes numbers so that expected data can hold zero bytes, at which a plain string literal would
// be cut off.
std::string B(const std::vector<int>& bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Colours keep red in the lowest byte, so red is 0x0000FF and blue 0xFF0000.
constexpr ULONG kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0x0000FF, kBlue = 0xFF0000;

// A device record after document start: devmode, command buffer, default
// transfer tables and the given halftone as the document's dither list.
struct Device {
  PDEV* pdev;
  ENVDEVMODE dm{};
  BYTE cmd[PDL_CMDBUF_SIZE];
  BYTE *red = nullptr, *green = nullptr, *blue = nullptr;
  DITHER dither{};
  // The list points at the dither member and pdev at several others, so a Device must stay where
  // it was built and not be copied.
  DITHERLIST list{};
  PDLSTATE rec{};
  SURFOBJ surface{};  // the device surface the brushes are for

  Device(WORD emulation, LONG dpi, int halftone = HALFTONE_QRV_FINE) {
    pdev = new PDEV();
    std::memset(pdev, 0, sizeof(PDEV));
    pdev->dwSignature = pdev->dwSignature2 = PDEV_SIGNATURE;
    dm.dm.dmPrintQuality = static_cast<SHORT>(dpi);
    dm.dm.dmYResolution = static_cast<SHORT>(dpi);
    dm.priv.wEmulation = emulation;
    pdev->pDevmode = &dm;
    pdev->pCmdBuf = cmd;
    pdev->layout.nSubPages = -1;
    PDEV_BindState(pdev, &rec);
    BRUSH_BindHooks(&rec);
    PDL_ResetState(&rec);
    // Set after the reset, so the device starts in PCL mode whatever the reset leaves. This is why
    // an expected stream can begin with the pattern command and show the switch to HP-GL/2,
    // ESC%0B, only after it.
    pdev->bOutputMode = OUTPUTMODE_PCL;
    pdev->bColorClass = CCCLASS_VECTOR;  // no palette commands in between
    EXPECT_TRUE(AllocXfers(&red, &green, &blue));
    SetDefaultXfers(red, green, blue);
    pdev->apXfer[0] = red;
    pdev->apXfer[1] = green;
    pdev->apXfer[2] = blue;
    EXPECT_TRUE(DRVHT_AddInternalDither(&dither, &_DITHER_BuiltIns[halftone]));
    list = DITHERLIST{0, 1, &dither, 1, nullptr, nullptr, 0};
    EXPECT_EQ(DRVHT_SelectDither(nullptr, &list, 0), &dither);
    pdev->pDitherList = &list;
    surface.iType = STYPE_DEVICE;
    surface.dhpdev = pdev;
  }
  // pdev only points at the tables and the dither, which are released here. The tests declare each
  // Brush after its Device, so the brushes are gone by then.
  ~Device() {
    dither.Free(&dither);
    FreeXfers(&red, &green, &blue);
    delete pdev;
  }
  // Empties the buffer as it reads, so each call returns only what was written since the call
  // before.
  std::string Out() {
    std::string s(reinterpret_cast<char*>(pdev->abOut), pdev->cbOut);
    pdev->cbOut = 0;
    return s;
  }
};

// A pattern bitmap: rows given top to bottom, stored top-down or bottom-up.
struct Bitmap {
  std::vector<BYTE> bits;
  SURFOBJ so{};
  Bitmap(ULONG format, LONG cx, LONG bpp, const std::vector<std::vector<BYTE>>& rows, bool topDown) {
    const LONG cy = static_cast<LONG>(rows.size());
    // Rows are padded to 4 bytes: 16 pixels of 1 bit take 4 bytes, and 9 pixels of 8 bits take 12.
    // The padding stays zero.
    const LONG stride = ((cx * bpp + 31) / 32) * 4;
    bits.assign(static_cast<size_t>(stride * cy), 0);
    for (LONG r = 0; r < cy; r++) {
      // In a bottom-up bitmap the top row is last in memory: of 16 rows, row 0 goes to position
      // 15.
      const LONG mem = topDown ? r : cy - 1 - r;
      std::memcpy(bits.data() + mem * stride, rows[r].data(), std::min<size_t>(rows[r].size(), stride));
    }
    so.iType = STYPE_BITMAP;
    so.sizlBitmap = {cx, cy};
    so.cjBits = static_cast<ULONG>(bits.size());
    so.pvBits = bits.data();
    // The scan pointer is at the top row in both layouts and the step leads downwards, so it is
    // negative for bottom-up. pvBits remains the lowest address.
    so.lDelta = topDown ? stride : -stride;
    so.pvScan0 = topDown ? bits.data() : bits.data() + (cy - 1) * stride;
    so.iBitmapFormat = format;
    so.fjBitmap = topDown ? static_cast<USHORT>(BMF_TOPDOWN) : USHORT{0};
  }
};

struct Xlate {
  std::vector<ULONG> colours;
  XLATEOBJ xo{};
  explicit Xlate(std::vector<ULONG> c, FLONG kind = XO_TABLE) : colours(std::move(c)) {
    xo.flXlate = kind;
    xo.cEntries = static_cast<ULONG>(colours.size());
    // The table pointer leads into this object's own vector, so the Xlate must outlive its use. A
    // trivial translation has no colours and gets a null table.
    xo.pulXlate = colours.empty() ? nullptr : colours.data();
  }
};

// An engine brush with the driver's realization of the pattern.
struct Brush {
  BRUSHOBJ* bo = nullptr;
  BOOL ok = FALSE;
  Brush(Device& d, Bitmap& pattern, Xlate* xlate, ULONG hatch = 6) {
    bo = EngCreateBrush(BRUSH_NOT_SOLID, &d.surface, &pattern.so, nullptr, xlate ? &xlate->xo : nullptr, hatch);
    EXPECT_NE(bo, nullptr);
    // The driver's realization is called directly, so that its return value can be checked. A
    // refusal leaves the brush itself in place for the destructor.
    ok = PDLRealizeBrush(bo, &d.surface, &pattern.so, nullptr, xlate ? &xlate->xo : nullptr, hatch, d.pdev);
  }
  ~Brush() { EngDeleteBrush(bo); }
  // Valid only while the brush lives and only after a successful realization; after a refusal this
  // is null, and bits() and palette() must not be used.
  RBRUSH* rb() const { return static_cast<RBRUSH*>(bo->pvRbrush); }
  const BYTE* bits() const { return reinterpret_cast<const BYTE*>(rb()) + 40; }
  ULONG palette(int i) const {
    ULONG v;
    std::memcpy(&v, reinterpret_cast<const BYTE*>(rb()) + rb()->dwPaletteOffset + 4 * i, 4);
    return v;
  }
};

BOOL Write(Device& d, Brush& b, DWORD* fore = nullptr, DWORD* back = nullptr) {
  // The two colours go in and come out. The odd start values make it visible when the writer
  // leaves one alone, as the one-colour case of EightBitPatterns expects.
  DWORD f = 0x123456, k = 0x654321;
  return PCLNTWritePattern(&d.rec, b.rb(), fore ? fore : &f, back ? back : &k);
}

// 16 x 16 rows: row r is r, 0xF0 ^ r.
std::vector<std::vector<BYTE>> Rows16() {
  // No two rows are alike, so a lost, repeated or swapped row shows. Row 3 is 03 F3.
  std::vector<std::vector<BYTE>> rows;
  for (int r = 0; r < 16; ++r) rows.push_back({static_cast<BYTE>(r), static_cast<BYTE>(0xF0 ^ r)});
  return rows;
}
std::string Data16(bool invert) {
  std::string s;
  for (int r = 0; r < 16; ++r) {
    // The cast keeps the low 8 bits of the complement: row 3, 03 F3, becomes FC 0C.
    s.push_back(static_cast<char>(invert ? ~r : r));
    s.push_back(static_cast<char>(invert ? ~(0xF0 ^ r) : (0xF0 ^ r)));
  }
  return s;
}

// ---- Realized records ------------------------------------------------------------

TEST(Realize, OneBitRecordKeepsRowsAsTheyLie) {
  Device d(EMU_PCL5, 300);
  for (bool topDown : {true, false}) {
    Bitmap p(BMF_1BPP, 16, 1, Rows16(), topDown);
    Xlate x({kBlack, kWhite});
    Brush b(d, p, &x, 6);
    ASSERT_TRUE(b.ok);
    const RBRUSH& rb = *b.rb();
    EXPECT_EQ(rb.cx, 16);
    EXPECT_EQ(rb.cy, 16);
    EXPECT_EQ(rb.cbRow, 4);
    EXPECT_EQ(rb.dwFormat, DWORD{BMF_1BPP});
    EXPECT_EQ(rb.cbBits, 64u);
    EXPECT_EQ(rb.cPalette, 2u);
    // The bits start at byte 40 and take 16 rows of 4 bytes, so they end at 104. The palette
    // follows 4 bytes later, at 108.
    EXPECT_EQ(rb.dwPaletteOffset, 44u + 64u);
    // The engine's hatch number is stored plus 7: 6 becomes 13 here, and 2 and 3 become 9 and 10
    // in later tests.
    EXPECT_EQ(rb.dwHatch, 13u);
    EXPECT_EQ(rb.fjBitmap & BMF_TOPDOWN, topDown ? 1u : 0u);
    EXPECT_GE(rb.wPatternId, RBRUSH_FIRST_ID) << "each realization has its own identifier";
    EXPECT_EQ(b.palette(0), kBlack);
    EXPECT_EQ(b.palette(1), kWhite);
    // The rows are not turned over: in the bottom-up case the first bytes in memory are row 15, 0F
    // FF, and fjBitmap tells the reader which way they lie.
    EXPECT_EQ(b.bits()[0], topDown ? 0 : 15);
    EXPECT_EQ(b.bits()[1], topDown ? 0xF0 : 0xFF);
  }
}

TEST(Realize, SixteenAndThirtyTwoBitPatternsBecomeDeviceColours) {
  Device d(EMU_PCL5 | EMU_COLOR, 300);
  Xlate trivial({}, XO_TRIVIAL);
  // 32 bits: 3 pixels, two rows, stored bottom-up.
  Bitmap p32(BMF_32BPP, 3, 32,
             {{0x33, 0x22, 0x11, 0, 0xFF, 0xFF, 0xFF, 0, 0x01, 0x02, 0x03, 0},
              {0xAA, 0xBB, 0xCC, 0, 0, 0, 0, 0, 0x10, 0x20, 0x30, 0}},
             false);
  Brush b(d, p32, &trivial);
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.rb()->dwFormat, DWORD{BMF_24BPP});
  EXPECT_TRUE(b.rb()->fjBitmap & BMF_TOPDOWN);
  EXPECT_EQ(b.rb()->cbRow, 12) << "9 bytes padded to 12";
  EXPECT_EQ(b.rb()->cPalette, 0u);
  const std::vector<BYTE> expect = {0x33, 0x22, 0x11, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0, 0, 0,
                                    0xAA, 0xBB, 0xCC, 0, 0, 0, 0x10, 0x20, 0x30, 0, 0, 0};
  // Each pixel loses its fourth byte, and the second row starts at byte 12 after the padding. The
  // rows come out top-down although the source was stored bottom-up.
  EXPECT_EQ(std::vector<BYTE>(b.bits(), b.bits() + 24), expect);
  // 16 bits, top-down.
  Bitmap p16(BMF_16BPP, 2, 16, {{0x34, 0x12, 0x78, 0x56}}, true);
  Brush c(d, p16, &trivial);
  ASSERT_TRUE(c.ok);
  // A 16-bit pixel is widened with a zero third byte: 34 12 becomes 34 12 00. Two pixels make 6
  // bytes, padded to 8.
  EXPECT_EQ(std::vector<BYTE>(c.bits(), c.bits() + 8), (std::vector<BYTE>{0x34, 0x12, 0, 0x78, 0x56, 0, 0, 0}));
}

TEST(Realize, RefusedPatterns) {
  Device d(EMU_PCL5, 300);
  struct Case {
    const char* name;
    void (*spoil)(SURFOBJ&);
  } cases[] = {
      {"a device surface", [](SURFOBJ& s) { s.iType = STYPE_DEVICE; }},
      {"no bits", [](SURFOBJ& s) { s.pvBits = s.pvScan0 = nullptr; }},
      {"a run-length format", [](SURFOBJ& s) { s.iBitmapFormat = 7; }},
      {"width 0", [](SURFOBJ& s) { s.sizlBitmap.cx = 0; }},
      {"negative height", [](SURFOBJ& s) { s.sizlBitmap.cy = -8; }},
      {"rows shorter than the width", [](SURFOBJ& s) { s.sizlBitmap.cx = 40; }},
      {"rows beyond the bits", [](SURFOBJ& s) { s.sizlBitmap.cy = 9; }},
      {"a side beyond 16 bits", [](SURFOBJ& s) { s.sizlBitmap.cx = 0x10000; }},
  };
  // Each case starts from a valid 8 x 8 pattern of 4-byte rows, 32 bytes in all, and changes it in
  // one respect. A width of 40 needs 5 bytes a row, and 9 rows need 36 bytes.
  for (const Case& c : cases) {
    Bitmap p(BMF_1BPP, 8, 1, std::vector<std::vector<BYTE>>(8, {0x55}), true);
    c.spoil(p.so);
    Xlate x({kBlack, kWhite});
    Brush b(d, p, &x);
    EXPECT_FALSE(b.ok) << c.name;
    // A refused pattern must leave no half-filled record on the brush, where a later fill would
    // find it.
    EXPECT_EQ(b.bo->pvRbrush, nullptr) << c.name;
  }
  Bitmap p(BMF_1BPP, 8, 1, std::vector<std::vector<BYTE>>(8, {0x55}), true);
  EXPECT_FALSE(PDLRealizeBrush(nullptr, nullptr, &p.so, nullptr, nullptr, 6, d.pdev));
  BRUSHOBJ* bo = EngCreateBrush(BRUSH_NOT_SOLID, &d.surface, &p.so, nullptr, nullptr, 6);
  EXPECT_FALSE(PDLRealizeBrush(bo, nullptr, &p.so, nullptr, nullptr, 6, nullptr));
  EngDeleteBrush(bo);
}

// ---- Downloads -------------------------------------------------------------------

TEST(Download, MonochromePcl5OneBitPattern) {
  struct Case {
    const char* name;
    std::vector<ULONG> palette;
    bool invert;
  } cases[] = {
      {"(black, white): clear bits are the dark ones, so the bits are inverted", {kBlack, kWhite}, true},
      {"(white, black): as stored", {kWhite, kBlack}, false},
  };
  for (const Case& c : cases) {
    for (bool topDown : {true, false}) {
      Device d(EMU_PCL5, 300);
      Bitmap p(BMF_1BPP, 16, 1, Rows16(), topDown);
      Xlate x(c.palette);
      Brush b(d, p, &x);
      ASSERT_TRUE(b.ok);
      DWORD fore = 0, back = 0;
      ASSERT_TRUE(Write(d, b, &fore, &back));
      // Palette entry 1 is the foreground and entry 0 the background, whichever is darker. Only
      // the data changes: the darker colour always gets the set bits, so (black, white) is sent
      // inverted.
      EXPECT_EQ(fore, c.palette[1]);
      EXPECT_EQ(back, c.palette[0]);
      const std::string out = d.Out();
      // The count of 40 is the 8-byte header plus 16 rows of 2 bytes, as the padding of the 4-byte
      // rows is not sent. Both storage directions must give this same stream, top row first.
      const std::string pattern = E("~*c1g40W") + B({0, 0, 1, 0, 0, 16, 0, 16}) + Data16(c.invert);
      EXPECT_EQ(out.substr(0, pattern.size()), pattern) << c.name << (topDown ? " top-down" : " bottom-up");
      EXPECT_EQ(out.substr(pattern.size()), E("~%0BSP1")) << "pen 1 for a pattern that is not all white";
    }
  }
}

TEST(Download, HeadersByLanguage) {
  // The longer header adds the resolution twice, high byte first: 600 is 02 58 and 1000 is 03 E8.
  // That makes 12 + 32 = 44 bytes instead of 8 + 32 = 40.
  struct Case {
    WORD emulation;
    LONG dpi;
    std::string header;
  } cases[] = {
      {EMU_PCL5E, 600, E("~*c1g44W") + B({20, 0, 1, 0, 0, 16, 0, 16, 2, 0x58, 2, 0x58})},
      {EMU_PCL5 | EMU_ADS, 600, E("~*c1g40W") + B({0, 0, 1, 0, 0, 16, 0, 16})},
      {EMU_PCL5 | EMU_COLOR, 600, E("~*c1g40W") + B({1, 0, 1, 0, 0, 16, 0, 16})},
      {EMU_PCL5E | EMU_COLOR, 600, E("~*c1g40W") + B({1, 0, 1, 0, 0, 16, 0, 16})},
      {EMU_PCL5E | EMU_COLOR, 1000, E("~*c1g44W") + B({21, 0, 1, 0, 0, 16, 0, 16, 3, 0xE8, 3, 0xE8})},
  };
  for (const Case& c : cases) {
    Device d(c.emulation, c.dpi);
    Bitmap p(BMF_1BPP, 16, 1, Rows16(), true);
    Xlate x({kWhite, kBlack});
    Brush b(d, p, &x);
    ASSERT_TRUE(b.ok);
    ASSERT_TRUE(Write(d, b));
    const std::string out = d.Out();
    EXPECT_EQ(out.substr(0, c.header.size() + 32), c.header + Data16(false)) << std::hex << c.emulation;
  }
}

TEST(Download, EachPatternOnceUntilAnotherIsSent) {
  Device d(EMU_PCL5, 300);
  Bitmap pa(BMF_1BPP, 16, 1, Rows16(), true);
  Bitmap pb(BMF_1BPP, 16, 1, std::vector<std::vector<BYTE>>(16, {0xAA, 0x55}), true);
  Xlate x({kWhite, kBlack});
  Brush a(d, pa, &x), b(d, pb, &x);
  ASSERT_TRUE(a.ok && b.ok);
  // Both brushes are downloaded as pattern number 1, so sending one replaces the other in the
  // printer. The differing identifiers are what tells the writer that it must send again.
  EXPECT_NE(a.rb()->wPatternId, b.rb()->wPatternId);
  const std::string patA = E("~*c1g40W") + B({0, 0, 1, 0, 0, 16, 0, 16}) + Data16(false);
  ASSERT_TRUE(Write(d, a));
  EXPECT_EQ(d.Out().substr(0, patA.size()), patA);
  ASSERT_TRUE(Write(d, a));
  EXPECT_EQ(d.Out().find(E("~*c1g")), std::string::npos) << "the same brush twice: sent once";
  ASSERT_TRUE(Write(d, b));
  EXPECT_NE(d.Out().find(E("~*c1g40W")), std::string::npos);
  // A gray pattern in between takes the key; A then goes again, as itself.
  *d.rec.pLastPatternKey = 128;
  ASSERT_TRUE(Write(d, a));
  EXPECT_EQ(d.Out().substr(0, patA.size()), patA);
}

TEST(Download, TwentyFourBitPatternOnAColourDevice) {
  Device d(EMU_PCL5 | EMU_COLOR, 300);
  Xlate trivial({}, XO_TRIVIAL);
  // 4 x 2 pixels: back, fore, third, fore / third, back, back, fore.
  const ULONG back = 0x00102030, fore = 0x00FFFFFF, third = 0x00000080;
  // Gives a colour's bytes in 32-bit pixel order, lowest byte first, with a zero filler byte.
  auto px = [](ULONG c) { return std::vector<BYTE>{BYTE(c), BYTE(c >> 8), BYTE(c >> 16), 0}; };
  std::vector<BYTE> r0, r1;
  for (ULONG c : {back, fore, third, fore}) for (BYTE v : px(c)) r0.push_back(v);
  for (ULONG c : {third, back, back, fore}) for (BYTE v : px(c)) r1.push_back(v);
  Bitmap p(BMF_32BPP, 4, 32, {r0, r1}, true);
  Brush b(d, p, &trivial);
  ASSERT_TRUE(b.ok);
  DWORD f = 0, k = 0;
  ASSERT_TRUE(Write(d, b, &f, &k));
  // The first pixel sets the background, and the first pixel that differs from it sets the
  // foreground. The data holds 1 for the foreground and 0 for everything else, so the third colour
  // falls in with the background.
  EXPECT_EQ(k, back);
  EXPECT_EQ(f, fore);
  const std::string out = d.Out();
  const std::string pattern = E("~*c1g16W") + B({1, 0, 8, 0, 0, 2, 0, 4}) + B({0, 1, 0, 1, 0, 0, 0, 1});
  EXPECT_EQ(out.substr(0, pattern.size()), pattern) << "one byte a pixel, 0 for the third colour";
  EXPECT_NE(out.find("PC1,255,255,255"), std::string::npos) << out;
  // Pen 0 takes the background and pen 1 the foreground. The components are written from the low
  // byte up: 0x102030 gives 48, 32, 16.
  EXPECT_NE(out.find("PC0,48,32,16"), std::string::npos) << out;
}

TEST(Download, TwentyFourBitPatternOnAMonochromeDeviceIsSentAsBits) {
  Device d(EMU_PCL5, 300);
  Xlate trivial({}, XO_TRIVIAL);
  // White background, black foreground: the black pixels are the set bits.
  std::vector<BYTE> row;
  for (ULONG c : {kWhite, kBlack, kWhite, kBlack, kBlack}) row.insert(row.end(), {BYTE(c), BYTE(c >> 8), BYTE(c >> 16), 0});
  Bitmap p(BMF_32BPP, 5, 32, {row}, true);
  Brush b(d, p, &trivial);
  ASSERT_TRUE(b.ok);
  ASSERT_TRUE(Write(d, b));
  // The five pixels read 0 1 0 1 1 from the left, which fills up to 0101 1000, or 0x58. With the
  // 8-byte header that makes 9 bytes.
  EXPECT_EQ(d.Out().substr(0, 16), E("~*c1g9W") + B({0, 0, 1, 0, 0, 1, 0, 5}) + B({0x58}))
      << "the header's 1 bit a pixel and the data agree";
}

TEST(Download, EightBitPatterns) {
  Device d(EMU_PCL5, 300);
  Xlate x({kRed, kWhite, kBlack, kBlue});
  // Nine pixels take 2 bytes a row. In the first case index 2 stands at pixels 1, 3 and 8, giving
  // 0101 0000 1, or 50 80. In the second the black background takes the bits and pixels 1 and 8
  // stay clear, giving BF 00.
  struct Case {
    const char* name;
    std::vector<std::vector<BYTE>> rows;
    std::string data;
    DWORD fore, back;
  } cases[] = {
      // The first pixel (index 1, white) is the background; index 2 (black)
      // the foreground and the set bits; index 3 is neither.
      {"two colours and a third", {{1, 2, 3, 2, 1, 1, 1, 1, 2}, {2, 2, 2, 2, 2, 2, 2, 2, 2}},
       B({0x50, 0x80, 0xFF, 0x80}), kBlack, kWhite},
      // Background black is darker than the foreground white: it takes the bits.
      {"the background is darker", {{2, 1, 2, 2, 2, 2, 2, 2, 1}}, B({0xBF, 0x00}), kWhite, kBlack},
      {"one colour keeps the caller's foreground", {{0, 0, 0, 0, 0, 0, 0, 0, 0}}, B({0x00, 0x00}), 0x123456, kRed},
  };
  // The cases share one device, and a write leaves it in HP-GL/2 mode. The mode is put back each
  // time so that the output starts with the pattern command and no switch.
  for (const Case& c : cases) {
    *d.rec.pOutputMode = OUTPUTMODE_PCL;
    Bitmap p(BMF_8BPP, 9, 8, c.rows, true);
    Brush b(d, p, &x);
    ASSERT_TRUE(b.ok) << c.name;
    DWORD fore = 0x123456, back = 0;
    ASSERT_TRUE(Write(d, b, &fore, &back));
    EXPECT_EQ(fore, c.fore) << c.name;
    EXPECT_EQ(back, c.back) << c.name;
    const LONG rows = static_cast<LONG>(c.rows.size());
    const std::string header = E("~*c1g") + std::to_string(8 + 2 * rows) + "W" + B({0, 0, 1, 0, 0, rows, 0, 9});
    EXPECT_EQ(d.Out().substr(0, header.size() + c.data.size()), header + c.data) << c.name;
  }
}

TEST(Download, RefusedRecords) {
  Device d(EMU_PCL5, 300);
  DWORD f, k;
  EXPECT_FALSE(PCLNTWritePattern(&d.rec, nullptr, &f, &k));
  Bitmap q(BMF_1BPP, 8, 1, std::vector<std::vector<BYTE>>(8, {0x55}), true);
  Xlate one({kBlack});
  Brush c(d, q, &one);
  // Realizing accepts a single palette entry; it is the download that refuses the pattern.
  ASSERT_TRUE(c.ok);
  EXPECT_FALSE(Write(d, c)) << "a 1-bit pattern needs two palette entries";
  Xlate two({kBlack, kWhite});
  Brush e(d, q, &two);
  ASSERT_TRUE(e.ok);
  // The record claims 8 rows of 4 bytes, so 32 bytes are needed and 4 are too few.
  e.rb()->cbBits = 4;  // rows beyond the bits
  EXPECT_FALSE(Write(d, e));
  // The checks must come before any output: a header without its data would make the printer take
  // the following bytes as pattern data.
  EXPECT_EQ(d.Out(), "");
}

// ---- Halftoned two-colour patterns -------------------------------------------------

// Row r of the 8 x 8 pattern: a diagonal band.
const std::vector<std::vector<BYTE>> kDiagonal = {{0xC0}, {0x60}, {0x30}, {0x18}, {0x0C}, {0x06}, {0x03}, {0x81}};
// The leftmost pixel is the highest bit, and the remainders repeat the 8 x 8 pattern over a larger
// cell: column 9 reads the same bit as column 1.
bool PatternBit(LONG r, LONG c) { return (kDiagonal[r % 8][0] >> (7 - c % 8)) & 1; }

TEST(Halftone, GrayColoursBecomeTheCellOfTheHalftone) {
  struct Case {
    const char* name;
    int halftone;
    LONG dpi;
    ULONG set, clear;
    LONG cell;
    bool doubled;
  } cases[] = {
      {"red on white at 300 dpi: the pattern tiles the cell", HALFTONE_QRV_FINE, 300, kRed, kWhite, 16, false},
      {"red on white at 600 dpi: the pattern is doubled", HALFTONE_QRV_FINE, 600, kRed, kWhite, 16, true},
      {"8 x 8 cell at 600 dpi: a doubled pattern would not fit", HALFTONE_QRV_GRAY64, 600, kRed, kWhite, 8, false},
      {"red on blue: both colours", HALFTONE_MS_COARSE, 300, kRed, kBlue, 16, false},
  };
  for (const Case& c : cases) {
    // The realized brush is as large as the halftone cell. At 600 dpi each pattern pixel becomes 2
    // x 2, which fits a 16 x 16 cell but not an 8 x 8 one, where the pattern keeps its size.
    Device d(EMU_PCL5, c.dpi, c.halftone);
    Bitmap p(BMF_1BPP, 8, 1, kDiagonal, true);
    Xlate x({c.clear, c.set});
    Brush b(d, p, &x, 2);
    ASSERT_TRUE(b.ok) << c.name;
    const RBRUSH& rb = *b.rb();
    EXPECT_EQ(rb.cx, c.cell) << c.name;
    EXPECT_EQ(rb.cy, c.cell);
    // Merged rows are padded to whole bytes only: 16 pixels take 2 bytes, not the 4 of an ordinary
    // 1-bit pattern.
    EXPECT_EQ(rb.cbRow, (c.cell + 7) / 8);
    EXPECT_EQ(rb.cPalette, 2u);
    EXPECT_EQ(b.palette(0), kWhite);
    EXPECT_EQ(b.palette(1), kBlack);
    EXPECT_EQ(rb.dwHatch, 9u);
    EXPECT_GE(rb.wPatternId, RBRUSH_FIRST_ID);
    const LONG setGray = PDL_GrayLevel(&d.rec, c.set), clearGray = PDL_GrayLevel(&d.rec, c.clear);
    const DITHER& h = _DITHER_BuiltIns[c.halftone];
    for (LONG r = 0; r < c.cell; ++r)
      for (LONG col = 0; col < c.cell; ++col) {
        const bool on = c.doubled ? PatternBit(r / 2, col / 2) : PatternBit(r, col);
        const int thr = h.pMatrix[r * h.cx + col];
        // A pixel prints black when its colour's gray level is below the threshold of the cell at
        // that place. Set and clear pixels use their own colour's level, and a white clear colour
        // stays white without a comparison.
        const bool black = on ? setGray < thr : (c.clear != kWhite && clearGray < thr);
        const bool got = (b.bits()[r * rb.cbRow + col / 8] >> (7 - col % 8)) & 1;
        ASSERT_EQ(got, black) << c.name << " at " << r << "," << col;
      }
    // Downloaded with the palette (white, black): as stored.
    ASSERT_TRUE(Write(d, b));
    const std::string head = E("~*c1g") + std::to_string(8 + c.cell * rb.cbRow) + "W" + B({0, 0, 1, 0, 0, c.cell, 0, c.cell});
    const std::string out = d.Out();
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_EQ(out.substr(head.size(), rb.cbBits), std::string(reinterpret_cast<const char*>(b.bits()), rb.cbBits));
  }
}

TEST(Halftone, OtherPatternsKeepTheirColours) {
  struct Case {
    const char* name;
    WORD emulation;
    LONG cx;
    std::vector<ULONG> palette;
  } cases[] = {
      {"black and white", EMU_PCL5, 8, {kWhite, kBlack}},
      {"a pattern of an unexpected size", EMU_PCL5, 9, {kWhite, kRed}},
      {"a colour device", EMU_PCL5 | EMU_COLOR, 8, {kWhite, kRed}},
  };
  for (const Case& c : cases) {
    Device d(c.emulation, 300);
    Bitmap p(BMF_1BPP, c.cx, 1, kDiagonal, true);
    Xlate x(c.palette);
    Brush b(d, p, &x);
    ASSERT_TRUE(b.ok) << c.name;
    EXPECT_EQ(b.rb()->cx, c.cx) << c.name;
    // Rows of 4 bytes show that the ordinary path made the record, since a merged brush of 8
    // pixels would have rows of 1 byte.
    EXPECT_EQ(b.rb()->cbRow, 4) << c.name;
    EXPECT_EQ(b.palette(1), c.palette[1]) << c.name;
  }
  // The merge itself refuses a pattern that is not 8 x 8.
  Device d(EMU_PCL5, 300);
  Bitmap p(BMF_1BPP, 9, 1, kDiagonal, true);
  Xlate x({kWhite, kRed});
  BRUSHOBJ* bo = EngCreateBrush(BRUSH_NOT_SOLID, &d.surface, &p.so, nullptr, &x.xo, 6);
  RBRUSH* rb = nullptr;
  EXPECT_FALSE(SetMergedPatternAndColor(d.pdev, &rb, &p.so, kRed, kWhite, &x.xo, bo));
  // On refusal the caller's pointer is left null, so there is nothing to release but the brush.
  EXPECT_EQ(rb, nullptr);
  EngDeleteBrush(bo);
}

TEST(Halftone, DoublePatternAndCombine) {
  const BYTE src[2] = {0xA0, 0x40};  // 3 pixels: 1 0 1 / 0 1 0 (rows of 1 byte)
  // The sizes go in as those of the source and come back as those of the result, which is why they
  // are set again before the second call.
  LONG w = 3, h = 2, row = 1;
  BYTE* out = DoublePattern(nullptr, src, &w, &h, &row, FALSE);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(row, 1);
  // Each bit is written twice across and each row twice down: 101 becomes 110011, or CC with the
  // two unused bits clear, and 010 becomes 001100, or 30.
  EXPECT_EQ(std::vector<BYTE>(out, out + 4), (std::vector<BYTE>{0xCC, 0xCC, 0x30, 0x30}));
  // The result lies in global memory and only its address is returned, so the handle is looked up
  // from the address to free it.
  GlobalFree(GlobalHandle(out));
  w = 3, h = 2, row = 1;
  out = DoublePattern(nullptr, src, &w, &h, &row, TRUE);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::vector<BYTE>(out, out + 4), (std::vector<BYTE>{0x30, 0x30, 0xCC, 0xCC})) << "inverted within the width";
  GlobalFree(GlobalHandle(out));

  Device d(EMU_PCL5, 300, HALFTONE_QRV_GRAY64);
  GRAYBRUSH* a = CreateGrayBrush(&d.rec, 0);
  GRAYBRUSH* b = CreateGrayBrush(&d.rec, 255);
  ASSERT_TRUE(a && b);
  // The result goes into the first brush, here b, whose body is then read. The second is only a
  // source, and both still have to be destroyed.
  EXPECT_TRUE(CombineBrushes(d.pdev, b, a));
  auto* body = static_cast<GRAYBRUSHBODY*>(GlobalLock(b->hBody));
  EXPECT_EQ(std::vector<BYTE>(body->pBits, body->pBits + 16), std::vector<BYTE>(16, 0xFF));
  GlobalUnlock(b->hBody);
  DestroyGrayBrush(a);
  DestroyGrayBrush(b);
}

// ---- Through the fill setters ----------------------------------------------------------

TEST(Fill, HatchBrushIsDownloadedOnceAsAPattern) {
  Device d(EMU_PCL5, 300);
  Bitmap p(BMF_1BPP, 8, 1, kDiagonal, true);
  Xlate x({kWhite, kBlack});
  Brush b(d, p, &x, 3);  // the engine's diagonal hatch
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.rb()->dwHatch, 10u);
  ASSERT_EQ(PCLSetPatternAndColor(&d.rec, b.bo), 1);
  std::string out = d.Out();
  // The hatch goes out like any other pattern: 8 header bytes and 8 rows of 1 byte make 16. The
  // FT22,1 that follows selects user pattern 1 as the fill.
  const std::string pattern = E("~*c1g16W") + B({0, 0, 1, 0, 0, 8, 0, 8, 0xC0, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x03, 0x81});
  EXPECT_EQ(out.substr(0, pattern.size()), pattern);
  EXPECT_NE(out.find("FT22,1"), std::string::npos) << out;
  ASSERT_EQ(PCLSetPatternAndColor(&d.rec, b.bo), 1);
  EXPECT_EQ(d.Out().find(E("~*c1g")), std::string::npos);
}

TEST(Fill, FourBitPatternIsSentWithOneBytePerPixel) {
  // The diagonal in palette indexes 3 (black) and 5 (white), two pixels a
  // byte: realized with one byte per pixel and sent as its bits.
  std::vector<std::vector<BYTE>> rows;
  for (const auto& r : kDiagonal) {
    rows.emplace_back();
    for (int x = 0; x < 8; x += 2) {
      const BYTE hi = (r[0] >> (7 - x)) & 1 ? 3 : 5, lo = (r[0] >> (6 - x)) & 1 ? 3 : 5;
      // The left pixel is in the high half of the byte. The row C0 has pixels 0 and 1 set and
      // becomes 33 55 55 55.
      rows.back().push_back(static_cast<BYTE>(hi << 4 | lo));
    }
  }
  // The other 14 entries are red, so a wrongly unpacked index would bring in a third colour and
  // change the bits sent.
  std::vector<ULONG> palette(16, kRed);
  palette[3] = kBlack;
  palette[5] = kWhite;
  for (bool topDown : {true, false}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    Device d(EMU_PCL5, 300);
    Bitmap p(BMF_4BPP, 8, 4, rows, topDown);
    Xlate x(palette);
    Brush b(d, p, &x);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.rb()->dwFormat, static_cast<DWORD>(BMF_8BPP));
    ASSERT_EQ(PCLSetPatternAndColor(&d.rec, b.bo), 1);
    const std::string out = d.Out();
    const std::string pattern =
        E("~*c1g16W") + B({0, 0, 1, 0, 0, 8, 0, 8, 0xC0, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x03, 0x81});
    EXPECT_EQ(out.substr(0, pattern.size()), pattern);
    EXPECT_NE(out.find("FT22,1"), std::string::npos) << out;
  }
}

TEST(Fill, PatternThePrinterCannotTakeFillsInItsColour) {
  // A 1-bit pattern with one palette colour has no second colour to send:
  // no pattern is selected (user pattern 1 holds another brush's pattern),
  // the fill is solid in the brush's colour.
  struct Case {
    WORD emulation;
    ULONG colour;
    const char* fill;
  } cases[] = {{EMU_PCL5, kBlack, "SP1FT"}, {EMU_PCL5 | EMU_COLOR, kRed, "FTPC1,255,0,0SP1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fill);
    Device d(c.emulation, 300);
    Bitmap other(BMF_1BPP, 8, 1, kDiagonal, true);
    Xlate two({kWhite, kBlack});
    // This brush is downloaded first so that pattern 1 exists in the printer. Selecting it for the
    // second brush would then draw the wrong pattern without any error.
    Brush downloaded(d, other, &two, 3);
    ASSERT_EQ(PCLSetPatternAndColor(&d.rec, downloaded.bo), 1);
    EXPECT_NE(d.Out().find("FT22,1"), std::string::npos);
    Bitmap p(BMF_1BPP, 8, 1, std::vector<std::vector<BYTE>>(8, {0x55}), true);
    Xlate one({c.colour});
    Brush b(d, p, &one);
    ASSERT_TRUE(b.ok);
    ASSERT_EQ(PCLSetPatternAndColor(&d.rec, b.bo), 1);
    const std::string out = d.Out();
    // Neither a selection nor a download may appear. FT without a number is the solid fill, drawn
    // with pen 1 in the brush's single colour.
    EXPECT_EQ(out.find("FT22"), std::string::npos) << out;
    EXPECT_EQ(out.find(E("~*c1g")), std::string::npos) << out;
    EXPECT_NE(out.find(c.fill), std::string::npos) << out;
  }
}

TEST(Fill, SolidBrushSendsNoPattern) {
  Device d(EMU_PCL5 | EMU_COLOR, 300);
  // A solid brush carries its colour in the first field and has no realization, so the null
  // pointer must not be followed.
  BRUSHOBJ solid{0x0000FF, nullptr, 0};
  ASSERT_EQ(PCLSetPatternAndColor(&d.rec, &solid), 1);
  const std::string out = d.Out();
  EXPECT_EQ(out.find(E("~*c1g")), std::string::npos);
  EXPECT_NE(out.find("PC1,255,0,0"), std::string::npos) << out;
}

}  // namespace
