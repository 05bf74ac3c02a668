/*
 * Tests the functions that write PCL, PJL and HP-GL/2 commands for a printer. The tests pass rec_,
 * the PDLSTATE provided by the PdlHost fixture, to the writers and compare the bytes they sent,
 * read back through Out(), with literals in which E() turns '~' into ESC. Out() also empties what
 * it returns, so successive checks in one test see only the newest output. State reached through
 * rec_, such as the output mode, the comment level and the N-up count, changes what some writers
 * send, so the order of steps inside those tests matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pdl_host.h"
#include "render/common/pdlstate.h"

namespace {

using pdltest::E;
using pdltest::PdlHost;

// The std::function gives writers with different parameter lists one shape for the table. It
// returns nothing, so a row that cares about a writer's result has to check it inside its own
// lambda.
struct WriterCase {
  const char* name;
  std::function<void(PDLSTATE*)> call;
  std::string bytes;  // '~' = ESC
};

class PdlWriters : public PdlHost {};

TEST_F(PdlWriters, EveryWriterFormatsItsCommandExactly) {
  // The colour writers print these as decimal numbers: 0x99, 0x66 and 0x33 come out as
  // v153a102b51c.
  const BYTE rgb[3] = {0x99, 0x66, 0x33};
  const BYTE map = 0x2A;
  // Raw bytes, high byte first, that the pattern writers copy unchanged: 2, 0x58 is 0x0258, or
  // 600. The resolution part is sent only when the last argument is TRUE, which is why Pattern1
  // ends with it and Pattern2 stops after h4.
  const BYTE h0[4] = {0, 0, 1, 0}, h4[4] = {0, 16, 0, 16}, res[4] = {2, 0x58, 2, 0x58};
  // Rows whose data holds a zero byte give std::string an explicit length, because the plain
  // literal constructor would stop at the first zero; count ESC as one byte when changing such a
  // length. Fractions differ by command: 10 and 5 become 10.05 in SD3, 720 and 5 become 720.5 in
  // DstExt, and 2 and 2 become 2.002 in Gamma. Lightness keeps only the low byte, so 0x1FE is sent
  // as 0xFE.
  const WriterCase cases[] = {
      {"EnterPCL", [](PDLSTATE* r) { WriteEnterPCLMode(r); }, "~%0A"},
      {"EnterHPGL", [](PDLSTATE* r) { WriteEnterHPGLMode(r); }, "~%0B"},
      {"PJL", [](PDLSTATE* r) { WritePDLEnterPCL(r); }, "@PJL ENTER LANGUAGE=PCL\n"},
      {"RO", [](PDLSTATE* r) { WriteRotateCoordSystem(r, 90); }, "RO90"},
      {"MC", [](PDLSTATE* r) { WriteLogicalOp(r, 1, 252); }, "MC1,252"},
      {"*lO", [](PDLSTATE* r) { WriteLogicalOp(r, 0, 252); }, "~*l252O"},
      {"SD3", [](PDLSTATE* r) { WriteStarndardFontDefPitch(r, 10, 5); }, "SD3,10.05"},
      {"SD4", [](PDLSTATE* r) { WriteStandardFontDefHeight(r, 12, 50); }, "SD4,12.50"},
      {"XPos-", [](PDLSTATE* r) { WriteXPos(r, -25); }, "~*p-25X"},
      {"YPos", [](PDLSTATE* r) { WriteYPos(r, 300); }, "~*p300Y"},
      {"XYPos", [](PDLSTATE* r) { WriteXYPos(r, 10, 20); }, "~*p10x20Y"},
      {"YXPos", [](PDLSTATE* r) { WriteYXPos(r, 10, 20); }, "~*p10y20X"},
      {"XInc", [](PDLSTATE* r) { WriteXInc(r, 25); }, "~*p+25X"},
      {"YInc", [](PDLSTATE* r) { WriteYInc(r, 7); }, "~*p+7Y"},
      {"PrintDir", [](PDLSTATE* r) { WritePrintDirection(r, 270); }, "~&a270P"},
      {"RastHdr", [](PDLSTATE* r) { EXPECT_EQ(SetPDLRastGraphicsHdr(r, 1, 99), 1); }, "~*r1A"},
      {"RastGfx", [](PDLSTATE* r) { WriteRasterGraphics(r, 3); }, "~*r3A"},
      {"EndRast", [](PDLSTATE* r) { WriteEndRasterGraphics(r); }, "~*rC"},
      {"SrcExt", [](PDLSTATE* r) { WriteSrcExt(r, 640, 480); }, "~*r640s480T"},
      {"DstExt", [](PDLSTATE* r) { WriteDstExt(r, 720, 5, 360, 25); }, "~*t720.5h360.25V"},
      {"CompMode", [](PDLSTATE* r) { WriteCompressionMode(r, 2); }, "~*b2m"},
      {"Template", [](PDLSTATE* r) { EXPECT_EQ(WriteRasterTemplate(r, 120, 'W'), 7); }, "~*b120W"},
      {"Appended", [](PDLSTATE* r) { EXPECT_EQ(WriteAppendedCompressionData(r, 37, 'W'), 3); }, "37W"},
      {"RowData", [](PDLSTATE* r) { WriteRowData(r, reinterpret_cast<const BYTE*>("\x01\x00\x02"), 3); },
       std::string("\x01\x00\x02", 3)},
      {"Presentation", [](PDLSTATE* r) { WritePresentation(r, 3); }, "~*r3F"},
      {"ColorIndex", [&](PDLSTATE* r) { WriteColorIndex(r, rgb); }, "~*v153a102b51c0i0S"},
      {"ColorIndexPal", [&](PDLSTATE* r) { WriteColorIndexPal(r, rgb, 7); }, "~*v153a102b51c7I"},
      {"PalSave", [](PDLSTATE* r) { WriteColorPaletteSave(r, 3); }, "~&p3I~&p6C"},
      {"PalSelect", [](PDLSTATE* r) { WriteColorPaletteSelect(r, 3); }, "~&p3S"},
      {"PalPushPop", [](PDLSTATE* r) { WriteColorPalettePushPop(r, 1); }, "~*p1P"},
      {"ColorMap", [&](PDLSTATE* r) { WriteColorMap(r, &map); }, std::string("~*o3W\x06\x04\x2A", 8)},
      {"Lightness", [](PDLSTATE* r) { WriteColorLightness(r, 0x1FE); }, std::string("~*o3W\x06\x00\xFE", 8)},
      {"Saturation", [](PDLSTATE* r) { WriteColorSaturation(r, 150); }, std::string("~*o3W\x06\x01\x96", 8)},
      {"Gamma", [](PDLSTATE* r) { WriteColorGamma(r, 2, 2); }, "~*t2.002I"},
      {"Render", [](PDLSTATE* r) { WriteRenderAlgorithm(r, 15); }, "~*t15J"},
      {"CID24", [](PDLSTATE* r) { WriteColorCID24(r); }, std::string("~*v6W\x00\x03\x00\x08\x08\x08", 11)},
      {"MonoPrint", [](PDLSTATE* r) { WriteMonoPrint(r); }, "~&b1M"},
      {"Pattern1", [&](PDLSTATE* r) { WritePattern1Data(r, 44, h0, h4, res, TRUE); },
       std::string("~*c1g44W\x00\x00\x01\x00\x00\x10\x00\x10\x02\x58\x02\x58", 20)},
      {"Pattern2", [&](PDLSTATE* r) { WritePattern2Data(r, 40, h0, h4, res, FALSE); },
       std::string("~*c2g40W\x00\x00\x01\x00\x00\x10\x00\x10", 16)},
      {"SelectPattern", [](PDLSTATE* r) { WriteSelectPattern(r, 4); }, "~*v4T"},
      {"SrcTransp", [](PDLSTATE* r) { WriteSourceTransparency(r, 1); }, "~*v1N"},
      {"PatTransp", [](PDLSTATE* r) { WritePatternTransparency(r, 0); }, "~*v0O"},
      {"DeleteAll", [](PDLSTATE* r) { WriteDeleteAllFonts(r); }, "~*c1F"},
      {"FontID", [](PDLSTATE* r) { WriteFontID(r, 50); }, "~*c50D"},
      {"WmFontID", [](PDLSTATE* r) { WriteWtrMarkFontID(r, 32766); }, "~*c32766D"},
      {"SelectByID", [](PDLSTATE* r) { WriteFontSelectionByID(r, 51); }, "~(51X"},
      {"AssignTemp", [](PDLSTATE* r) { WriteAssignTempFont(r, 52); }, "~*c52d6F"},
      {"Permanent", [](PDLSTATE* r) { WritePermanentFont(r, 32766); }, "~(32766X~*c6F~*c5F"},
      {"DeleteWm", [](PDLSTATE* r) { WriteDeleteWatermarkFont(r, 32766); }, "~*c32766D~*c2F"},
      {"TTDesc", [](PDLSTATE* r) { WriteTTFontDescriptor(r, 88); }, "~)s88W"},
      {"WmDesc", [](PDLSTATE* r) { WriteWtrMarkFontDescriptor(r, 72); }, "~)s72W"},
      {"CharCode", [](PDLSTATE* r) { WriteCharCode(r, 0xFFFF); }, "~*c65535E"},
      {"DefaultSymSet", [](PDLSTATE* r) { EXPECT_EQ(WritePDLDefaultSymbolSet(r), 1); }, "~(19U"},
      {"SymSetChar", [](PDLSTATE* r) { WriteSymbolSetChar(r, 579, "L"); }, "~(579L"},
      {"Pitch", [](PDLSTATE* r) { WritePitch(r, 16, 67); }, "~(s16.67H"},
      {"Height", [](PDLSTATE* r) { WriteHeight(r, 12, 0); }, "~(s12.00V"},
      {"FixedAttrs", [](PDLSTATE* r) { WriteFixedSpaceCharAttrs(r, 10, 5, 0, -3, 4099); }, "~(s0p10.05h0s-3b4099T"},
      {"PropAttrs", [](PDLSTATE* r) { WritePropSpaceCharAttrs(r, 12, 25, 1, 3, 16602); }, "~(s1p12.25v1s3b16602T"},
      {"AlphaFont", [](PDLSTATE* r) { WriteAlphaNumericIDFont(r, 6, "Arial"); }, "~&n6W\x01" "Arial"},
      {"PageSelect", [](PDLSTATE* r) { WritePageSelect(r, 26, 0, 6, 0); }, "~&l26a0o6d0E"},
      {"PageOrient", [](PDLSTATE* r) { WritePageOrientation(r, 1, 6, 0); }, "~&l1o6d0E"},
      {"Duplex", [](PDLSTATE* r) { WriteSimplexDuplex(r, 2); }, "~&l2S"},
      {"PictureFrame", [](PDLSTATE* r) { WritePictureFrame(r, 5760, 7920); }, "~*pxY~*c5760x7920y0T"},
      {"Copies", [](PDLSTATE* r) { WriteNumberOfCopies(r, 3); }, "~&l3X"},
      {"FF", [](PDLSTATE* r) { WriteFF(r); }, "\x0c"},
      {"PageSet", [](PDLSTATE* r) { WriteAlphaNumericIDPageSet(r, 18, "QRVPAGESET A=B"); }, "~&n18WxQRVPAGESET A=B"},
  };
  for (const WriterCase& c : cases) {
    c.call(&rec_);
    // Reading the output after each call empties it, so a wrong row cannot spoil the comparison of
    // the next one.
    EXPECT_EQ(Out(), E(c.bytes)) << c.name;
  }
  // The table includes the row that sends the HP-GL/2 switch itself. Even that writer only sends
  // bytes and leaves the recorded mode alone; the comment writers tested below do update it.
  EXPECT_EQ(*rec_.pOutputMode, OUTPUTMODE_PCL) << "plain writers never switch the language";
}

TEST_F(PdlWriters, CharacterWritersCarryTheirSizesAndDataParts) {
  BYTE desc[16];
  // Distinct values, so that a wrong offset or length in a copied descriptor shows up in the
  // comparison.
  for (int i = 0; i < 16; ++i) desc[i] = static_cast<BYTE>(0xA0 + i);
  const BYTE data[3] = {1, 2, 3};
  // The count in the command is the size argument plus 6, here 104 + 6 = 110, while just the first
  // eight descriptor bytes are sent.
  WriteCharCodeDescPart1(&rec_, 65, 104, desc);
  EXPECT_EQ(Out(), E("~*c65E~(s110W") + std::string(reinterpret_cast<char*>(desc), 8));
  // Only the low 16 bits of the last argument are sent, low byte first: 0x1234ABCD ends the output
  // as CD AB.
  WriteCharCodeDescPart2(&rec_, data, 3, 0x1234ABCD);
  EXPECT_EQ(Out(), std::string("\x01\x02\x03\xCD\xAB", 5));
  // With no data the two closing bytes are still written, and the null pointer is acceptable
  // because the count is 0.
  WriteCharCodeDescPart2(&rec_, nullptr, 0, 0x0102);
  EXPECT_EQ(Out(), std::string("\x02\x01", 2));
  // Does the work of both parts in one call: the count is 10 + 6 = 16, followed by eight
  // descriptor bytes, the three data bytes and 0x0099 as 99 00. The character code 40000 is above
  // 32767 and must still print as a positive number.
  WriteCharCodeDescU(&rec_, 10, desc, 3, data, 0x0099, 40000);
  EXPECT_EQ(Out(), E("~*c40000E~(s16W") + std::string(reinterpret_cast<char*>(desc), 8) +
                       std::string("\x01\x02\x03\x99\x00", 5));
  // Here the count is the plain sum of data and descriptor, 3 + 16 = 19, and the whole descriptor
  // is sent.
  WriteCharDescription(&rec_, 3, 16, desc, data);
  EXPECT_EQ(Out(), E("~(s19W") + std::string(reinterpret_cast<char*>(desc), 16) + "\x01\x02\x03");
  // Sizes go to 16 bits.
  WriteCharDescOnly(&rec_, 65530, 10, desc);
  // 65530 + 10 = 65540, which leaves 4 after dropping 65536. The wrap affects only the printed
  // count; all ten descriptor bytes still follow.
  EXPECT_EQ(Out(), E("~(s4W") + std::string(reinterpret_cast<char*>(desc), 10));
  BYTE header[68];
  for (int i = 0; i < 68; ++i) header[i] = static_cast<BYTE>(i);
  // A size of 64 covers the first pointer's bytes alone, so nothing is taken from the second. With
  // 68 below, the remaining 68 - 64 = 4 bytes come from the second pointer, which continues the
  // same array.
  WriteTTFontDescriptorAndHeader(&rec_, 64, header, header + 64);
  EXPECT_EQ(Out(), E("~)s64W") + std::string(reinterpret_cast<char*>(header), 64));
  WriteTTFontDescriptorAndHeader(&rec_, 68, header, header + 64);
  EXPECT_EQ(Out(), E("~)s68W") + std::string(reinterpret_cast<char*>(header), 68));
}

// A refused call must return 0 and leave the stream untouched, since half a command would make the
// printer misread what follows. The symbol set row is just past the limit: "~(19" is 4 bytes, and
// 1020 letters make 1024, one more than the 1023 that fit.
TEST_F(PdlWriters, RefusedArgumentsWriteNothing) {
  BYTE desc[16] = {};
  struct Case {
    const char* name;
    // LONG holds both the BOOL results and the byte counts that these writers return.
    std::function<LONG(PDLSTATE*)> call;
  } cases[] = {
      {"descriptor over 16 bytes", [&](PDLSTATE* r) { return WriteCharDescOnly(r, 4, 17, desc); }},
      {"font name shorter than count", [](PDLSTATE* r) { return WriteAlphaNumericIDFont(r, 9, "Arial"); }},
      {"font count 0", [](PDLSTATE* r) { return WriteAlphaNumericIDFont(r, 0, ""); }},
      {"empty row", [](PDLSTATE* r) { return WriteRowData(r, reinterpret_cast<const BYTE*>("x"), 0); }},
      {"no colour bytes", [](PDLSTATE* r) { return WriteColorIndex(r, nullptr); }},
      {"page-set text too long",
       [](PDLSTATE* r) { return WriteAlphaNumericIDPageSet(r, 1, std::string(1100, 'a').c_str()); }},
      {"symbol set letters too long",
       [](PDLSTATE* r) { return WriteSymbolSetChar(r, 19, std::string(1020, 'U').c_str()); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(&rec_), 0) << c.name;
    EXPECT_EQ(Out(), "") << c.name;
  }
  // The longest text that fits is written whole: 1023 bytes.
  EXPECT_TRUE(WriteAlphaNumericIDPageSet(&rec_, 1, std::string(1023 - 6, 'a').c_str()));
  // The prefix "~&n1Wx" takes 6 bytes and the text 1017, together 1023. The count argument of 1 is
  // printed as given and is not compared with the length of the text.
  EXPECT_EQ(Out().size(), 1023u);
}

// Comments are HP-GL/2 commands, so a comment writer first leaves PCL if the recorded mode says
// PCL, and then records the new mode.
TEST_F(PdlWriters, CommentsDependOnTheLevelAndSwitchToHPGL) {
  WriteComment(&rec_, "PDLBitBlt");
  EXPECT_EQ(Out(), "") << "level 0 writes nothing, not even the switch";
  EXPECT_EQ(*rec_.pOutputMode, OUTPUTMODE_PCL);
  *rec_.pCommentLevel = 1;
  WriteGDIFuncName(&rec_, "PDLFillPath");
  EXPECT_EQ(Out(), E("~%0BCO\"PDLFillPath\""));
  WriteComment(&rec_, "x");
  // No second "~%0B" appears, because the call before it already recorded HP-GL/2 as the current
  // mode.
  EXPECT_EQ(Out(), "CO\"x\"");
  // Too long for the command buffer, so it is refused whole and not cut.
  EXPECT_FALSE(WriteComment(&rec_, std::string(2000, 'c').c_str()));
  EXPECT_EQ(Out(), "");
}

TEST_F(PdlWriters, DataPartsStopAfterAFailedWriteWhereTheyMust) {
  const BYTE h0[4] = {1, 2, 3, 4}, h4[4] = {5, 6, 7, 8}, res[4] = {9, 9, 9, 9};
  // From here on the host refuses writes, so each writer below has to return FALSE.
  fail_ = true;
  EXPECT_FALSE(WritePattern1Data(&rec_, 12, h0, h4, res, TRUE));
  // Checked right after the first call, before other writers could change the counter.
  EXPECT_EQ(writes_, 0);
  EXPECT_FALSE(WriteColorLightness(&rec_, 5));
  EXPECT_FALSE(WriteCharCodeDescU(&rec_, 1, h0, 0, nullptr, 0, 1));
  // Calls that go on regardless still report the failure.
  EXPECT_FALSE(WritePattern2Data(&rec_, 12, h0, h4, res, TRUE));
  EXPECT_FALSE(WriteColorMap(&rec_, h0));
}

// Commands with numbers are built in the shared command buffer and cannot be made without it,
// while fixed strings go straight to the output.
TEST_F(PdlWriters, WithoutACommandBufferFormattedCommandsFail) {
  *rec_.ppCmdBuf = nullptr;
  EXPECT_FALSE(WriteXPos(&rec_, 5));
  // This writer returns the number of bytes written, so its failure value is 0, not FALSE as such.
  EXPECT_EQ(WriteRasterTemplate(&rec_, 5, 'W'), 0);
  EXPECT_TRUE(WriteEnterPCLMode(&rec_)) << "literals need no buffer";
  EXPECT_EQ(Out(), E("~%0A"));
}

TEST_F(PdlWriters, HPGLScaleUsesThePrintableAreaOfPageOrSheet) {
  rec_.pPaperFormat->cxPrintable = 5760;
  rec_.pPaperFormat->cyPrintable = 7560;
  // Printable sizes are scaled by resolution / 720: at 600 dpi, 5760 gives 4800 and 7560 gives
  // 6300. The function returns 0 even though the command was written, so 0 is no sign of failure
  // here.
  EXPECT_EQ(ClearHPGLScale(&rec_), 0);
  EXPECT_EQ(Out(), "SC0,4800,0,6300,1,0,0;");
  *rec_.pNupCount = 2;
  // With an N-up count of 2 the size comes from the sheet instead of the page. Swapped values make
  // a mix-up of the two formats visible.
  rec_.pSheetFormat->cxPrintable = 7560;
  rec_.pSheetFormat->cyPrintable = 5760;
  // Only the vertical resolution changes: 5760 * 300 / 720 = 2400, while the horizontal 7560 still
  // gives 6300 at 600 dpi.
  dm_.dm.dmYResolution = 300;
  ClearHPGLScale(&rec_);
  EXPECT_EQ(Out(), "SC0,6300,0,2400,1,0,0;");
  // dmPrintQuality serves as the horizontal resolution, so 0 there makes the x range 0 and leaves
  // y at 2400.
  dm_.dm.dmPrintQuality = 0;
  ClearHPGLScale(&rec_);
  EXPECT_EQ(Out(), "SC0,0,0,2400,1,0,0;");
}

TEST_F(PdlWriters, RasterFooterPassesThroughHPGLUnderNup) {
  SetPDLRastGraphicsFooter(&rec_);
  EXPECT_EQ(Out(), E("~*rC"));
  *rec_.pNupCount = 0;
  EXPECT_EQ(SetPDLRastGraphicsFooter(&rec_), 1);
  // With the count at 0 the footer also enters HP-GL/2 and returns to PCL at once; with the
  // fixture's own count, above, it sends only the end of the raster.
  EXPECT_EQ(Out(), E("~*rC~%0B~%0A"));
}

}  // namespace
