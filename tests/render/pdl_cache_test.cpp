/*
 * Exercises the writers that remember what the printer last received and send PCL or HP-GL/2 text
 * only when something has changed. The fixture adds counted gray brushes to the PdlHost record; a
 * test calls a writer and compares Out(), which also empties the buffer, so an expectation covers
 * just the calls since the previous one. Many cached values count only while their bit in
 * pStateBits is set, and starting a page or entering PCL clears such bits. Order therefore matters
 * inside a test: an empty result shows that an earlier call filled the cache.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "plat/memory.h"
#include "pdl_host.h"
#include "render/common/pdlstate.h"

namespace {

using pdltest::E;
using pdltest::PdlHost;

// Gray brushes of a 16 x 16 cell whose bits are the gray level repeated.
struct GrayBrushes {
  // Static, because the hooks are plain function pointers without a context argument. The counters
  // outlive a test, so SetUp has to clear them.
  static inline int created = 0, destroyed = 0;
  static inline bool refuse = false;
  // Backs a body built on the stack in GrayPatternDownloads. Create has a local of the same name
  // that hides this one, so its brushes never point here.
  static inline BYTE bits[32];
  // Each brush owns two allocations: the bits from new[] and a movable global block holding the
  // body that points to them. Destroy must release both, and has to read pBits before it frees the
  // block. With refuse set, nothing is allocated or counted.
  static GRAYBRUSH* Create(PDLSTATE*, LONG gray) {
    if (refuse) return nullptr;
    ++created;
    BYTE* bits = new BYTE[32];
    std::memset(bits, static_cast<int>(gray), 32);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(GRAYBRUSHBODY));
    auto* body = static_cast<GRAYBRUSHBODY*>(GlobalLock(h));
    *body = GRAYBRUSHBODY{0, 16, 16, 2, 1, 1, bits};
    GlobalUnlock(h);
    return new GRAYBRUSH{GRAYBRUSH_PATTERN, 0, h, static_cast<DWORD>(gray)};
  }
  static BOOL Destroy(GRAYBRUSH* b) {
    ++destroyed;
    auto* body = static_cast<GRAYBRUSHBODY*>(GlobalLock(b->hBody));
    delete[] body->pBits;
    GlobalUnlock(b->hBody);
    GlobalFree(b->hBody);
    delete b;
    return TRUE;
  }
};

class PdlCache : public PdlHost {
 protected:
  // The base SetUp binds the record first; the hooks are stored in it afterwards. A refuse flag
  // left on by an earlier test would make gray downloads fail here.
  void SetUp() override {
    PdlHost::SetUp();
    GrayBrushes::created = GrayBrushes::destroyed = 0;
    GrayBrushes::refuse = false;
    rec_.pfnCreateGrayBrush = &GrayBrushes::Create;
    rec_.pfnDestroyGrayBrush = &GrayBrushes::Destroy;
  }
  // Drops the language escape, so that the next Out() starts with the bytes of the call under
  // test.
  void InHPGL() {
    SetOutputMode(&rec_, OUTPUTMODE_HPGL);
    Out();
  }
  // Builds the expected download for one gray level. The length in the command counts what follows
  // it: 8 header bytes plus 32 bytes of bits give 40, and 4 resolution bytes make it 44. The last
  // four header bytes are 16 and 16, high byte first.
  std::string Pattern16(BYTE gray, bool withResolution) {
    std::string s = withResolution ? E("~*c2g44W") : E("~*c2g40W");
    // The explicit length is needed because the header contains zero bytes, which would otherwise
    // end the string early.
    s += std::string(withResolution ? "\x14\x00\x01\x00\x00\x10\x00\x10" : "\x00\x00\x01\x00\x00\x10\x00\x10", 8);
    // 0x0258 is 600, once for each direction, matching the resolution that PdlHost sets up.
    if (withResolution) s += std::string("\x02\x58\x02\x58", 4);
    s += std::string(32, static_cast<char>(gray));
    return s;
  }
};

TEST_F(PdlCache, OutputModeEscapesAndTheBitsEnteringPCLKeeps) {
  *rec_.pStateBits = 0xFFFFFFFF;
  SetOutputMode(&rec_, 1);
  EXPECT_EQ(Out(), E("~%0B"));
  EXPECT_EQ(Bits(), 0xFFFFFFFFu) << "entering HP-GL/2 clears nothing";
  SetOutputMode(&rec_, 0x100);  // low byte 0
  EXPECT_EQ(Out(), E("~%0A"));
  // All bits were set before, so what remains is exactly the set that survives entering PCL; the
  // upper 16 bits are dropped too.
  EXPECT_EQ(Bits(), 0x9D9Au);
  SetOutputMode(&rec_, 0);
  EXPECT_EQ(Out(), E("~%0A")) << "no test of the current mode";
  // A mode that is neither language writes nothing but is still stored. The line cap call below
  // therefore finds a mode other than HP-GL/2 and sends the escape first.
  SetOutputMode(&rec_, 255);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(*rec_.pOutputMode, 255);
  SetHPGLLineCap(&rec_, 2);
  EXPECT_EQ(Out(), E("~%0BLA1,2"));
  // The job-framing entry always writes the PCL escape.
  PDL_ForcePCL(&rec_);
  EXPECT_EQ(Out(), E("~%0A"));
  PDL_ForcePCL(&rec_);
  EXPECT_EQ(Out(), E("~%0A"));
}

TEST_F(PdlCache, PageStartAndDocumentEndForgetWhatThePrinterHas) {
  *rec_.pStateBits = 0xFFFF;
  PDL_PageStartState(&rec_);
  EXPECT_EQ(Bits(), 0u);
  *rec_.pStateBits = 0xFFFF;
  *rec_.pLogicalOp = 240;
  *rec_.pSrcTransparency = 1;
  *rec_.pForeColor = 0;
  // Unlike the page start check above, this also covers the cached values: 240 and 1 become 255,
  // and the black foreground becomes 0xFFFFFFFF.
  PDL_DocumentEndState(&rec_);
  EXPECT_EQ(Bits(), 0u);
  EXPECT_EQ(*rec_.pLogicalOp, 255);
  EXPECT_EQ(*rec_.pSrcTransparency, 255);
  EXPECT_EQ(*rec_.pPatTransparency, 255);
  EXPECT_EQ(*rec_.pForeColor, 0xFFFFFFFFu);
  // The device reset values.
  PDL_ResetState(&rec_);
  EXPECT_EQ(*rec_.pPen, -1);
  EXPECT_EQ(*rec_.pLineCap, 1);
  EXPECT_EQ(*rec_.pLineJoin, 2);
  EXPECT_EQ(*rec_.pMiterLimit, 10);
  EXPECT_EQ(*rec_.pNextPatternSerial, 1000);
  EXPECT_EQ(*rec_.pOutputMode, OUTPUTMODE_PCL);
}

// The width becomes whole micrometres, width * 25400 / dpi rounded down, and is written in
// millimetres: 1 at 300 dpi is 84.67, so 84 and PW.084. At 600 dpi widths 1 and 2 give PW0,
// although 2 would also come to 84. Only the low 16 bits count, so 0x10003 acts as 3, and a
// negative width gives PW0.
TEST_F(PdlCache, PenWidthsInMillimetres) {
  struct Case {
    SHORT xres;
    LONG width;
    const char* bytes;
  } cases[] = {
      {600, 1, "PW0"},          {600, 2, "PW0"},        {600, 3, "PW.127"},  {300, 1, "PW.084"},
      {300, 2, "PW.169"},       {1200, 1, "PW.021"},    {2400, 1, "PW.010"}, {2400, 0, "PW0"},
      {600, 36, "PW1.524"},     {600, 0x10003, "PW.127"}, {600, -4, "PW0"},  {72, 300, "PW105.833"},
  };
  for (const Case& c : cases) {
    dm_.dm.dmPrintQuality = c.xres;
    // Clears the state bits between cases; otherwise two neighbouring cases with equal widths,
    // such as the first two, would leave the second one silent.
    PDL_PageStartState(&rec_);
    InHPGL();
    SetHPGLPenWidth(&rec_, c.width);
    EXPECT_EQ(Out(), c.bytes) << c.xres << " dpi, " << c.width;
  }
}

TEST_F(PdlCache, PenWidthIsCachedUntilPCLIsEntered) {
  InHPGL();
  SetHPGLPenWidth(&rec_, 3);
  SetHPGLLineCap(&rec_, 2);
  SetHPGLLineJoin(&rec_, 1);
  SetHPGLMiterLimit(&rec_, 5);
  EXPECT_EQ(Out(), "PW.127LA1,2LA2,1LA3,5");
  SetHPGLPenWidth(&rec_, 3);
  EXPECT_EQ(Out(), "");
  // Entering PCL forgets the pen width but keeps cap, join and miter limit. Of the four repeated
  // calls below, only the width is written again, after one switch back to HP-GL/2.
  SetOutputMode(&rec_, 0);
  Out();
  SetHPGLPenWidth(&rec_, 3);
  SetHPGLLineCap(&rec_, 2);
  SetHPGLLineJoin(&rec_, 1);
  SetHPGLMiterLimit(&rec_, 5);
  EXPECT_EQ(Out(), E("~%0BPW.127"));
}

TEST_F(PdlCache, PenWidthWithoutResolutionWritesNothing) {
  InHPGL();
  dm_.dm.dmPrintQuality = 0;
  SetHPGLPenWidth(&rec_, 3);
  *rec_.ppDevmode = nullptr;
  SetHPGLPenWidth(&rec_, 3);
  EXPECT_EQ(Out(), "");
  // The bit has to stay clear, or a later call with a usable resolution would wrongly find the
  // width cached.
  EXPECT_EQ(Bits() & PDLSB_PENWIDTH, 0u);
}

TEST_F(PdlCache, PenWidthGoesThroughTheCellScaleWhenTheDriverScales) {
  rec_.pfnScaleNupWd = [](PDLSTATE*, LONG w) { return w / 2; };
  InHPGL();
  *rec_.pNupCount = 4;
  SetHPGLPenWidth(&rec_, 6);  // 254 micrometres, no driver scaling yet
  EXPECT_EQ(Out(), "PW.254");
  dm_.priv.dwFeatures |= ENVF_DRIVER_SCALES_NUP;
  // The argument is 6 again, yet it is written: the hook halves it to 3, which is 127 micrometres.
  // The cache must hold the scaled width, since comparing the argument would suppress this call.
  SetHPGLPenWidth(&rec_, 6);
  EXPECT_EQ(Out(), "PW.127");
}

TEST_F(PdlCache, LineAttributesCompareTheCachedByte) {
  InHPGL();
  // The reset value of the cap is already 1, but its state bit is still clear, so the command goes
  // out anyway.
  SetHPGLLineCap(&rec_, 1);
  EXPECT_EQ(Out(), "LA1,1");
  SetHPGLLineCap(&rec_, 257);
  EXPECT_EQ(Out(), "") << "the low byte equals the cache";
  SetHPGLLineJoin(&rec_, 300);
  // The text carries the full number while the cache keeps one byte: 300 is 0x12C, and its low
  // byte 0x2C is 44.
  EXPECT_EQ(Out(), "LA2,300");
  EXPECT_EQ(*rec_.pLineJoin, 44);
  const DWORD before = Bits();
  // Miter limits of zero or less are ignored entirely: no text, and no state bit changes.
  SetHPGLMiterLimit(&rec_, 0);
  SetHPGLMiterLimit(&rec_, -3);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(Bits(), before);
}

TEST_F(PdlCache, MonochromePenColours) {
  InHPGL();
  // White selects pen 0 and needs a solid fill; on a monochrome device that is FT followed by SV.
  SetHPGLPenColor(&rec_, 0, 0xFFFFFF, 1);
  EXPECT_EQ(Out(), "SP0FTSV");
  SetHPGLPenColor(&rec_, 2, 0x000000, 1);
  EXPECT_EQ(Out(), "SP1") << "the solid fill type is cached";
  SetHPGLPenColor(&rec_, 0, 0x000000, 1);
  EXPECT_EQ(Out(), "") << "any pen becomes pen 1 for black";
  EXPECT_EQ(*rec_.pPen, 1);
  EXPECT_EQ(Bits() & (PDLSB_PENCOLOR | PDLSB_PEN), PDLSB_PENCOLOR | PDLSB_PEN);
}

TEST_F(PdlCache, MonochromeGrayPenDownloadsAPattern) {
  InHPGL();
  // The gray pen passes through three stages: a switch to PCL, the pattern download, then back to
  // HP-GL/2 to select pen 1 and fill type 22 with pattern 2. The brush exists only during the
  // call, so one creation pairs with one destruction.
  SetHPGLPenColor(&rec_, 0, 0x808080, 1);
  // Without transfer tables the plain weights give 128.
  EXPECT_EQ(Out(), E("~%0A") + Pattern16(128, false) + E("~%0BSP1FT22,2"));
  EXPECT_EQ(GrayBrushes::created, 1);
  EXPECT_EQ(GrayBrushes::destroyed, 1);
  EXPECT_EQ(Bits() & PDLSB_PENCOLOR, 0u) << "a gray pen is never trusted";
  EXPECT_NE(Bits() & PDLSB_PEN, 0u);
  // The same gray again: the pattern is already there.
  SetHPGLPenColor(&rec_, 0, 0x808080, 1);
  EXPECT_EQ(Out(), "SP1") << "the pattern is already there, the pen is selected again";
  // With the pen colour bit left clear, the second call works out the gray and creates a brush
  // again; only the download is saved, because the pattern key still matches.
  EXPECT_EQ(GrayBrushes::created, 2);
  // Transfer tables decide the level.
  BYTE tables[768] = {};
  // The level is the sum of the three table entries at index 0x80: 10 + 20 + 3 = 33.
  tables[0x80] = 10;
  tables[256 + 0x80] = 20;
  tables[512 + 0x80] = 3;
  *rec_.ppXfer[0] = tables;
  *rec_.ppXfer[1] = tables + 256;
  *rec_.ppXfer[2] = tables + 512;
  SetHPGLPenColor(&rec_, 0, 0x808080, 1);
  // The new level forces a download, but FT22,2 is not repeated: the fill type cache compares type
  // and number, not the pattern's content.
  EXPECT_EQ(Out(), E("~%0A") + Pattern16(33, false) + E("~%0B") + "SP1");
  // No brush: nothing is written, the pen is cached.
  GrayBrushes::refuse = true;
  PDL_PageStartState(&rec_);
  SetHPGLPenColor(&rec_, 0, 0x404040, 1);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(*rec_.pPenColor, 0xFFFFFFFFu);
  // Pen 0 was asked for, yet the colour is stored in slot 1, since a monochrome gray is drawn with
  // pen 1. Slot 0 keeps its reset value.
  EXPECT_EQ(rec_.pPenColor[1], 0x404040u);
}

TEST_F(PdlCache, ColourPens) {
  Color();
  InHPGL();
  // Pen 5 falls back to pen 0. Red sits in the low byte of the colour, so 0x0000FF becomes
  // 255,0,0.
  SetHPGLPenColor(&rec_, 5, 0x0000FF, 1);
  EXPECT_EQ(Out(), "PC0,255,0,0SP0");
  SetHPGLPenColor(&rec_, 0, 0x0000FF, 1);
  EXPECT_EQ(Out(), "");
  SetHPGLPenColor(&rec_, 0, 0x010000FF, 1);
  EXPECT_EQ(Out(), "PC0,255,0,0SP0") << "all 32 bits are compared";
  SetHPGLPenColor(&rec_, 2, 0x336699, 1);
  EXPECT_EQ(Out(), "PC2,153,102,51SP2");
  EXPECT_EQ(Bits() & PDLSB_FORECOLOR, 0u);
  // Plain pen selection does not limit the number on a colour device, unlike the colour call
  // above.
  SetHPGLPen(&rec_, 7);
  EXPECT_EQ(Out(), "SP7");
}

TEST_F(PdlCache, MonochromePenSelectionCachesTheArgument) {
  InHPGL();
  SetHPGLPen(&rec_, 2);
  EXPECT_EQ(Out(), "SP1");
  SetHPGLPen(&rec_, 2);
  EXPECT_EQ(Out(), "");
  // Pens 1 and 2 both come out as SP1, but the cache holds the argument 2, so asking for 1 writes
  // the same text once more.
  SetHPGLPen(&rec_, 1);
  EXPECT_EQ(Out(), "SP1");
  SetHPGLPen(&rec_, 0);
  EXPECT_EQ(Out(), "SP0");
}

// With flag 0 the length is halved and held at 1 or more: 10 gives 5, 3 gives 1. With flag 1 it is
// a physical length in millimetres: 30 at 600 dpi is 1270 micrometres, or 1.270. Length 0 gets the
// fixed text 10,0, and a huge length stops at 2147483647 micrometres.
TEST_F(PdlCache, PenStyles) {
  InHPGL();
  struct Case {
    DWORD flags;
    DWORD length;
    SHORT xres;
    const char* bytes;
  } cases[] = {
      {0, 10, 600, "LT8,5,1"},      {0, 1, 600, "LT8,1,1"},        {0, 3, 600, "LT8,1,1"},
      {1, 30, 600, "LT8,1.270,1"},  {1, 2, 600, "LT8,.084,1"},     {1, 6, 600, "LT8,.254,1"},
      {1, 0, 600, "LT8,10,0"},      {1, 0xFFFFFFFF, 600, "LT8,2147483.647,1"},
  };
  for (const Case& c : cases) {
    *rec_.pLineAttrFlags = c.flags;
    *rec_.pStyledLength = c.length;
    dm_.dm.dmPrintQuality = c.xres;
    PDL_PageStartState(&rec_);
    InHPGL();
    SetHPGLPenStyle(&rec_, 7);
    EXPECT_EQ(Out(), c.bytes) << c.flags << " " << c.length;
  }
  SetHPGLPenStyle(&rec_, 7);
  SetHPGLPenStyle(&rec_, 0);
  EXPECT_EQ(Out(), "LT;");
  // Style 3 writes nothing and leaves 0 in the cache, which is why the following call for style 0
  // is silent too.
  SetHPGLPenStyle(&rec_, 3);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(*rec_.pPenStyle, 0);
  SetHPGLPenStyle(&rec_, 0);
  EXPECT_EQ(Out(), "") << "style 0 was the last written";
  // A geometric style without a resolution changes nothing.
  PDL_PageStartState(&rec_);
  *rec_.pLineAttrFlags = 1;
  dm_.dm.dmPrintQuality = 0;
  SetHPGLPenStyle(&rec_, 7);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(Bits() & PDLSB_PENSTYLE, 0u);
}

TEST_F(PdlCache, FillTypesAndTheirKeys) {
  InHPGL();
  SetHPGLFillType(&rec_, 21, 3);
  SetHPGLFillType(&rec_, 21, 3);
  SetHPGLFillType(&rec_, 22, 2);
  // Types 22 and 222 produce the same text but are different cache keys, so changing between them
  // writes FT22,2 again. Type 5 writes nothing.
  SetHPGLFillType(&rec_, 222, 2);
  SetHPGLFillType(&rec_, 222, 2);
  SetHPGLFillType(&rec_, 5, 1);
  SetHPGLFillType(&rec_, 5, 1);
  EXPECT_EQ(Out(), "FT21,3FT22,2FT22,2");
  Color();
  SetHPGLFillType(&rec_, 1, 1);
  EXPECT_EQ(Out(), "FT");
}

TEST_F(PdlCache, LogicalOperations) {
  SetLogicalOperator(&rec_, 1, 17, TRUE);
  EXPECT_EQ(Out(), E("~%0B")) << "the language is switched before the code is refused";
  SetLogicalOperator(&rec_, 1, -1, TRUE);
  SetLogicalOperator(&rec_, 1, 300, FALSE);
  EXPECT_EQ(Out(), "");
  // TRUE means a ROP2 code, translated through Rop2ToLogicalOp: entry 13 is 240. The next call
  // passes 240 directly with FALSE and meets the same cached value.
  SetLogicalOperator(&rec_, 1, 13, TRUE);
  EXPECT_EQ(Out(), "MC1,240");
  SetLogicalOperator(&rec_, 1, 240, FALSE);
  EXPECT_EQ(Out(), "");
  SetLogicalOperator(&rec_, 0, 13, TRUE);
  EXPECT_EQ(Out(), E("~%0A")) << "one cached value for both languages, kept in PCL";
  SetLogicalOperator(&rec_, 0, 11, TRUE);
  EXPECT_EQ(Out(), E("~*l170O"));
  // The table is indexed by the code itself, so codes 1 to 16 need 17 entries. Code 17 and -1 fall
  // outside it.
  const BYTE expected[17] = {0, 0, 5, 10, 15, 80, 85, 90, 95, 160, 165, 170, 175, 240, 245, 250, 255};
  EXPECT_EQ(std::memcmp(Rop2ToLogicalOp, expected, 17), 0);
}

TEST_F(PdlCache, ForegroundColour) {
  SetPDLForeColor(&rec_, 0xFFFFFF);
  EXPECT_EQ(Out(), E("~*v1T"));
  SetPDLForeColor(&rec_, 0xFF000000);
  EXPECT_EQ(Out(), E("~*v0T")) << "masked to 24 bits on monochrome devices";
  SetPDLForeColor(&rec_, 0);
  EXPECT_EQ(Out(), "");
  *rec_.pStateBits |= PDLSB_FILLTYPE | PDLSB_PENCOLOR;
  SetPDLForeColor(&rec_, 0x808080);
  EXPECT_EQ(Out(), Pattern16(128, false) + E("~*v4T"));
  // The gray download drops these two bits, so the next HP-GL/2 fill and pen are sent afresh.
  EXPECT_EQ(Bits() & (PDLSB_FILLTYPE | PDLSB_PENCOLOR), 0u);
  EXPECT_NE(Bits() & PDLSB_FORECOLOR, 0u);
  GrayBrushes::refuse = true;
  SetPDLForeColor(&rec_, 0x404040);
  EXPECT_EQ(Out(), E("~*v0T")) << "no brush falls back to black";
  Color();
  InHPGL();
  SetPDLForeColor(&rec_, 0x336699);
  // A colour device needs no pattern: after the switch to PCL the colour goes into palette entry
  // 0, which is then selected. 0x336699 splits into red 153, green 102 and blue 51.
  EXPECT_EQ(Out(), E("~%0A~*v153a102b51c0i0S~*v0T"));
}

TEST_F(PdlCache, PrepareFillSetsTransparencyLanguageRopAndColour) {
  BRUSHOBJ black{0, nullptr, 0};
  EXPECT_EQ(PrepHPGLFill(&rec_, 0x0B0D, 0, &black, TRUE), 1);
  // Transparency comes first because it is a PCL command; sending it after the HP-GL/2 part would
  // cost another language switch. With a mix the low byte 0x0D, or 13, becomes 240.
  EXPECT_EQ(Out(), E("~*v1N~*v1O~%0BMC1,240SP1FTSV"));
  EXPECT_EQ(*rec_.pLogicalOp, 240);
  EXPECT_EQ(PrepHPGLFill(&rec_, 0x1100, 0, &black, TRUE), 0);
  EXPECT_EQ(Out(), "");
  // Without a mix, bits 8-15 are the ROP3.
  PrepHPGLFill(&rec_, 0xCC00, 0, &black, FALSE);
  EXPECT_EQ(Out(), "MC1,204");
}

TEST_F(PdlCache, PrepareStrokeUsesPenZero) {
  Color();
  BRUSHOBJ red{0x0000FF, nullptr, 0};
  EXPECT_EQ(PrepHPGLStroke(&rec_, 0x0D0D, 0, &red, TRUE), 1);
  EXPECT_EQ(Out(), E("~*v1N~*v1O~%0BMC1,240PC0,255,0,0SP0"));
  // A brush that is not solid has no single colour, so the stroke uses middle gray, 127 in each
  // channel.
  BRUSHOBJ pattern{BRUSH_NOT_SOLID, nullptr, 0};
  PrepHPGLStroke(&rec_, 0x0D0D, 0, &pattern, TRUE);
  EXPECT_EQ(Out(), "PC0,127,127,127SP0");
}

// A realized brush with a two-entry palette behind 4 bytes of bits.
struct TestRbrush {
  // Must stay first, because the brush object points to the whole structure and the writers read
  // it as an RBRUSH.
  RBRUSH head;
  BYTE bits[4];
  // Found through dwPaletteOffset, counted from the start of the structure, so the bits in between
  // may change size.
  DWORD palette[2];
};

TEST_F(PdlCache, BrushesSelectHatchSolidOrDownloadedPatterns) {
  static int downloads = 0;
  downloads = 0;
  // A lambda converts to the hook's function pointer only without captures, hence the static
  // counter, which is reset because it outlives the test.
  rec_.pfnPCLNTWritePattern = [](PDLSTATE* r, RBRUSH*, DWORD*, DWORD*) {
    ++downloads;
    return PDL_Write(r, "<pattern>", 9);
  };
  Color();
  InHPGL();
  TestRbrush rb{};
  rb.head.cPalette = 2;
  rb.head.dwPaletteOffset = offsetof(TestRbrush, palette);
  rb.palette[0] = 0xFFFFFF;
  rb.palette[1] = 0x0000FF;
  rb.head.dwHatch = 3;
  BRUSHOBJ brush{BRUSH_NOT_SOLID, &rb, 0};
  EXPECT_EQ(PCLSetPatternAndColor(&rec_, &brush), 1);
  // Hatch 3 maps to FT21,3, and the pen takes its colour from palette entry 1. Hatch 2 maps to
  // FT21,4, so the numbers are not simply shifted by one.
  EXPECT_EQ(Out(), "FT21,3PC1,255,0,0SP1");
  rb.head.dwHatch = 2;
  PCLSetPatternAndColor(&rec_, &brush);
  EXPECT_EQ(Out(), "FT21,4");
  rb.head.dwHatch = 9;
  *rec_.pStateBits |= PDLSB_FORECOLOR;
  PCLSetPatternAndColor(&rec_, &brush);
  // Hatch 9 is no hatch pattern, so the bits are downloaded. No pen colour follows, and the
  // download clears the foreground bit.
  EXPECT_EQ(Out(), "<pattern>FT22,1");
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(Bits() & PDLSB_FORECOLOR, 0u);
  BRUSHOBJ solid{0x00FF00, nullptr, 0};
  PCLSetPatternAndColor(&rec_, &solid);
  EXPECT_EQ(Out(), "FTPC1,0,255,0SP1");
  // No realized brush: the colour device gives up, the monochrome one paints white.
  BRUSHOBJ none{BRUSH_NOT_SOLID, nullptr, 0};
  EXPECT_EQ(PCLSetPatternAndColor(&rec_, &none), 0);
  EXPECT_EQ(PCLSetPatternAndColor(&rec_, nullptr), 0);
  EXPECT_EQ(Out(), "");
  dm_.priv.wEmulation = EMU_PCL5;
  // The emulation has just changed; clearing the bits makes the monochrome path write its full
  // output.
  PDL_PageStartState(&rec_);
  EXPECT_EQ(PCLSetPatternAndColor(&rec_, &none), 1);
  EXPECT_EQ(Out(), "SP0FTSV");
  // Monochrome hatch: the pen only; pattern: the pen colour is no longer trusted.
  rb.head.dwHatch = 0;
  PCLSetPatternAndColor(&rec_, &brush);
  EXPECT_EQ(Out(), "FT21,1SP1");
  rb.head.dwHatch = 7;
  PCLSetPatternAndColor(&rec_, &brush);
  EXPECT_EQ(Out(), "<pattern>FT22,1");
  EXPECT_EQ(Bits() & PDLSB_PENCOLOR, 0u);
  // The engine realizes a brush on demand.
  static TestRbrush* onDemand = nullptr;
  onDemand = &rb;
  // Used when the brush object carries no realized brush. Only the fill type is written, as pen 1
  // is still selected.
  rec_.pfnGetRbrush = [](BRUSHOBJ*) -> void* { return onDemand; };
  rb.head.dwHatch = 1;
  PCLSetPatternAndColor(&rec_, &none);
  EXPECT_EQ(Out(), "FT21,2");
}

TEST_F(PdlCache, InputWindowIsClearedOnce) {
  ClearHPGLClipping(&rec_);
  EXPECT_EQ(Out(), "");
  *rec_.pStateBits |= PDLSB_INPUTWINDOW;
  ClearHPGLClipping(&rec_);
  EXPECT_EQ(Out(), E("~%0BIW;"));
  EXPECT_EQ(Bits() & PDLSB_INPUTWINDOW, 0u);
  ClearHPGLClipping(&rec_);
  EXPECT_EQ(Out(), "");
  dm_.priv.wEmulation |= EMU_ADS;
  *rec_.pStateBits |= PDLSB_INPUTWINDOW;
  // Under this emulation the pending bit is cleared without sending IW, so the request does not
  // linger.
  ClearHPGLClipping(&rec_);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(Bits() & PDLSB_INPUTWINDOW, 0u);
}

TEST_F(PdlCache, GrayPatternDownloads) {
  GRAYBRUSH* g = GrayBrushes::Create(&rec_, 0x40);
  EXPECT_EQ(PCLWritePattern(&rec_, g), 1);
  EXPECT_EQ(PCLWritePattern(&rec_, g), 1);
  EXPECT_EQ(Out(), Pattern16(0x40, false)) << "the same gray level is downloaded once";
  GRAYBRUSH* black = GrayBrushes::Create(&rec_, 0);
  PCLWritePattern(&rec_, black);
  PCLWritePattern(&rec_, black);
  EXPECT_EQ(Out(), Pattern16(0, false) + Pattern16(0, false)) << "key 0 means none";
  // Other languages carry the resolution.
  dm_.priv.wEmulation = EMU_PCL5E;
  SetOutputMode(&rec_, 1);
  Out();
  PCLWritePattern(&rec_, g);
  EXPECT_EQ(Out(), E("~%0A") + Pattern16(0x40, true));
  // Refusals.
  GRAYBRUSH wrongKind = *g;
  // This copy keeps the gray level of the last download and must still fail, so the kind is tested
  // before the cache. Both copies share g's body and must not be destroyed themselves.
  wrongKind.dwKind = 2;
  GRAYBRUSH noBody = *g;
  noBody.hBody = nullptr;
  // A level that differs from the cached one; otherwise the cache would answer before the absent
  // body is noticed.
  noBody.dwGray = 7;
  EXPECT_EQ(PCLWritePattern(&rec_, nullptr), 0);
  EXPECT_EQ(PCLWritePattern(&rec_, &wrongKind), 0);
  EXPECT_EQ(PCLWritePattern(&rec_, &noBody), 0);
  auto* body = static_cast<GRAYBRUSHBODY*>(GlobalLock(g->hBody));
  // One byte holds 8 pixels, too few for the width of 16.
  body->cbRow = 1;  // rows shorter than the width
  GlobalUnlock(g->hBody);
  g->dwGray = 9;
  EXPECT_EQ(PCLWritePattern(&rec_, g), 0);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(GlobalFlags(g->hBody) & GMEM_LOCKCOUNT, 0u) << "the body is unlocked again";
  GRAYBRUSHBODY b4{0, 8, 1, 1, 1, 1, GrayBrushes::bits};
  EXPECT_EQ(PCLWritePatternBits(&rec_, &b4, 4), 0);
  GrayBrushes::Destroy(g);
  GrayBrushes::Destroy(black);
}

}  // namespace
