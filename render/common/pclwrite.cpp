// The PCL 5, HP-GL/2 and PJL command writers: one routine per command.
#include <cstring>

#include "render/common/pdlstate.h"

namespace {

inline int I(LONG v) { return static_cast<int>(v); }
// Keeps the low 16 bits as an unsigned count: 65540 becomes 4.
inline int U16(LONG v) { return static_cast<int>(static_cast<WORD>(v)); }
inline int I16(LONG v) { return static_cast<int>(static_cast<SHORT>(v)); }

}  // namespace

// ---- Language and job entry -------------------------------------------------------

BOOL WriteEnterPCLMode(PDLSTATE* rec) { return PDL_Write(rec, "\x1b%0A", 4); }

BOOL WriteEnterHPGLMode(PDLSTATE* rec) { return PDL_Write(rec, "\x1b%0B", 4); }

BOOL WritePDLEnterPCL(PDLSTATE* rec) { return PDL_Write(rec, "@PJL ENTER LANGUAGE=PCL\n", 24); }

// ---- HP-GL/2 instructions ----------------------------------------------------------

BOOL WriteComment(PDLSTATE* rec, const char* text) {
  // With comments switched off the call counts as a success and neither sends anything nor leaves
  // the current language.
  if (*rec->pCommentLevel == 0) return TRUE;
  if (!text) text = "";
  // A text that cannot fit is refused before the language is switched.
  if (std::strlen(text) + 4 >= PDL_CMDBUF_SIZE) return FALSE;
  // The 4 in the check above counts C, O and the two quotes, which gives the same limit at which
  // PDL_WriteF refuses a formatted text.
  PDL_SwitchToHPGL(rec);
  return PDL_WriteF(rec, nullptr, "CO\"%s\"", text);
}

BOOL WriteGDIFuncName(PDLSTATE* rec, const char* name) { return WriteComment(rec, name); }

// Sets the user scale to the printable area in device pixels, from the sheet's format when N-up is
// on and from the page's otherwise. A length of 5760 at 600 dpi gives 5760 * 600 / 720 = 4800.
LONG ClearHPGLScale(PDLSTATE* rec) {
  const PAPERFORMAT* pf = PDL_NupOn(rec) ? rec->pSheetFormat : rec->pPaperFormat;
  auto scale = [](LONG length, LONG res) {
    // The product is taken in 64 bits and clamped afterwards, because length times resolution can
    // pass 32 bits before the division.
    int64_t v = static_cast<int64_t>(length) * res / 720;
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    if (v < -0x7FFFFFFF) v = -0x7FFFFFFF;
    return static_cast<int>(v);
  };
  PDL_WriteF(rec, nullptr, "SC0,%d,0,%d,1,0,0;", scale(pf->cxPrintable, PDL_XRes(rec)),
             scale(pf->cyPrintable, PDL_YRes(rec)));
  return 0;
}

BOOL WriteRotateCoordSystem(PDLSTATE* rec, LONG degrees) { return PDL_WriteF(rec, nullptr, "RO%d", I(degrees)); }

// Mode 1 takes the HP-GL/2 form and any other value the PCL one. The language is not switched
// here, so the printer must already be in the matching one; SetLogicalOperator sees to that first.
BOOL WriteLogicalOp(PDLSTATE* rec, LONG mode, LONG rop) {
  if (mode == 1) return PDL_WriteF(rec, nullptr, "MC1,%d", I(rop));
  return PDL_WriteF(rec, nullptr, "\x1b*l%dO", I(rop));
}

// The hundredths are padded to two digits: 12 and 5 give 12.05, where an unpadded 5 would read as
// 12.5.
BOOL WriteStarndardFontDefPitch(PDLSTATE* rec, LONG whole, LONG hundredths) {
  return PDL_WriteF(rec, nullptr, "SD3,%d.%02d", I(whole), I(hundredths));
}

BOOL WriteStandardFontDefHeight(PDLSTATE* rec, LONG whole, LONG hundredths) {
  return PDL_WriteF(rec, nullptr, "SD4,%d.%02d", I(whole), I(hundredths));
}

// ---- PCL cursor -------------------------------------------------------------------------

BOOL WriteXPos(PDLSTATE* rec, LONG x) { return PDL_WriteF(rec, nullptr, "\x1b*p%dX", I(x)); }

BOOL WriteYPos(PDLSTATE* rec, LONG y) { return PDL_WriteF(rec, nullptr, "\x1b*p%dY", I(y)); }

// A lower-case letter keeps a PCL escape sequence open for another parameter and the upper-case
// one ends it, so both coordinates travel under one prefix.
BOOL WriteXYPos(PDLSTATE* rec, LONG x, LONG y) { return PDL_WriteF(rec, nullptr, "\x1b*p%dx%dY", I(x), I(y)); }

// The first value goes out as Y. For a rotated cell xymoveto passes its x first, so the cached x
// is the printer's vertical position.
BOOL WriteYXPos(PDLSTATE* rec, LONG first, LONG second) {
  return PDL_WriteF(rec, nullptr, "\x1b*p%dy%dX", I(first), I(second));
}

// The plus sign makes the move relative, so dx must be positive here. A negative distance brings
// its own minus sign, which is why RelXMove sends it through WriteXPos.
BOOL WriteXInc(PDLSTATE* rec, LONG dx) { return PDL_WriteF(rec, nullptr, "\x1b*p+%dX", I(dx)); }

BOOL WriteYInc(PDLSTATE* rec, LONG dy) { return PDL_WriteF(rec, nullptr, "\x1b*p+%dY", I(dy)); }

BOOL WritePrintDirection(PDLSTATE* rec, LONG degrees) { return PDL_WriteF(rec, nullptr, "\x1b&a%dP", I(degrees)); }

// ---- Raster graphics ----------------------------------------------------------------------

LONG SetPDLRastGraphicsHdr(PDLSTATE* rec, LONG mode, LONG) {
  WriteRasterGraphics(rec, mode);
  return 1;
}

BOOL WriteRasterGraphics(PDLSTATE* rec, LONG mode) { return PDL_WriteF(rec, nullptr, "\x1b*r%dA", I(mode)); }

LONG SetPDLRastGraphicsFooter(PDLSTATE* rec) {
  // Raster mode has to be closed before the language changes below.
  WriteEndRasterGraphics(rec);
  if (PDL_NupOn(rec)) {
    // Passing through HP-GL/2 makes the printer re-establish the cell's
    // PCL state.
    PDL_SwitchToHPGL(rec);
    PDL_SwitchToPCL(rec);
  }
  return 1;
}

BOOL WriteEndRasterGraphics(PDLSTATE* rec) { return PDL_Write(rec, "\x1b*rC", 4); }

BOOL WriteSrcExt(PDLSTATE* rec, LONG width, LONG height) {
  return PDL_WriteF(rec, nullptr, "\x1b*r%ds%dT", I(width), I(height));
}

// Fractions are printed without padding, so a fraction of 5 reads as five tenths: 7 and 5 give
// 7.5.
BOOL WriteDstExt(PDLSTATE* rec, LONG w, LONG wFraction, LONG h, LONG hFraction) {
  return PDL_WriteF(rec, nullptr, "\x1b*t%d.%dh%d.%dV", I(w), I(wFraction), I(h), I(hFraction));
}

// The lower-case m leaves the sequence open. The next text must continue it without a new prefix,
// as WriteAppendedCompressionData does.
BOOL WriteCompressionMode(PDLSTATE* rec, LONG method) { return PDL_WriteF(rec, nullptr, "\x1b*b%dm", I(method)); }

// Gives the length of the command text, or 0 when formatting or sending failed. PDL_WriteF sets n
// before it sends, so its result decides and not n alone.
LONG WriteRasterTemplate(PDLSTATE* rec, LONG number, char letter) {
  LONG n = 0;
  return PDL_WriteF(rec, &n, "\x1b*b%d%c", I(number), letter) ? n : 0;
}

// Continues a sequence left open by WriteCompressionMode: after "<ESC>*b2m" the text "57W"
// completes one command announcing 57 data bytes.
LONG WriteAppendedCompressionData(PDLSTATE* rec, LONG number, char letter) {
  LONG n = 0;
  return PDL_WriteF(rec, &n, "%d%c", I(number), letter) ? n : 0;
}

LONG WriteRowData(PDLSTATE* rec, const BYTE* data, WORD length) {
  // An empty or missing row sends nothing and gives 0, the same result as a failed write.
  if (length == 0 || !data) return 0;
  return PDL_Write(rec, data, length);
}

BOOL WritePresentation(PDLSTATE* rec, LONG mode) { return PDL_WriteF(rec, nullptr, "\x1b*r%dF", I(mode)); }

// ---- Colour and palettes ----------------------------------------------------------------------

BOOL WriteColorIndex(PDLSTATE* rec, const BYTE* c) {
  if (!c) return FALSE;
  // Loads the three components into palette index 0 and then selects index 0 as the foreground
  // colour, all in one sequence.
  return PDL_WriteF(rec, nullptr, "\x1b*v%da%db%dc0i0S", c[0], c[1], c[2]);
}

// Only stores the colour at the index; unlike WriteColorIndex it does not select it.
BOOL WriteColorIndexPal(PDLSTATE* rec, const BYTE* c, LONG index) {
  if (!c) return FALSE;
  return PDL_WriteF(rec, nullptr, "\x1b*v%da%db%dc%dI", c[0], c[1], c[2], I(index));
}

BOOL WriteColorPaletteSave(PDLSTATE* rec, LONG id) {
  // The first command sets the palette ID that the copy command after it uses as its target, so
  // their order matters.
  return PDL_WriteF(rec, nullptr, "\x1b&p%dI\x1b&p6C", I(id));
}

BOOL WriteColorPaletteSelect(PDLSTATE* rec, LONG id) { return PDL_WriteF(rec, nullptr, "\x1b&p%dS", I(id)); }

BOOL WriteColorPalettePushPop(PDLSTATE* rec, LONG op) { return PDL_WriteF(rec, nullptr, "\x1b*p%dP", I(op)); }

BOOL WriteColorMap(PDLSTATE* rec, const BYTE* value) {
  if (!value) return FALSE;
  // The count 3 covers the bytes 06 and 04 and the value byte sent by the next call. The 7 is five
  // command characters plus those two bytes.
  PDL_Write(rec, "\x1b*o3W\x06\x04", 7);
  return PDL_Write(rec, value, 1);
}

namespace {

BOOL WriteColorAdjust(PDLSTATE* rec, BYTE kind, LONG value) {
  // Built as an array with an explicit length because kind may be 0, which would end a C string
  // early.
  const char command[7] = {'\x1b', '*', 'o', '3', 'W', '\x06', static_cast<char>(kind)};
  if (!PDL_Write(rec, command, 7)) return FALSE;
  // The printer gets one byte, so just the low eight bits count: -1 goes out as 0xFF.
  const BYTE v = static_cast<BYTE>(value);
  return PDL_Write(rec, &v, 1);
}

}  // namespace

BOOL WriteColorLightness(PDLSTATE* rec, LONG value) { return WriteColorAdjust(rec, 0x00, value); }

BOOL WriteColorSaturation(PDLSTATE* rec, LONG value) { return WriteColorAdjust(rec, 0x01, value); }

BOOL WriteColorGamma(PDLSTATE* rec, LONG whole, LONG thousandths) {
  // Thousandths need three digits: 1 and 50 give 1.050.
  return PDL_WriteF(rec, nullptr, "\x1b*t%d.%03dI", I(whole), I(thousandths));
}

BOOL WriteRenderAlgorithm(PDLSTATE* rec, LONG algorithm) {
  return PDL_WriteF(rec, nullptr, "\x1b*t%dJ", I(algorithm));
}

BOOL WriteColorCID24(PDLSTATE* rec) {
  // The 6 in the command is the number of bytes after the W. Zero bytes among them are data, so
  // the length comes from sizeof.
  static const BYTE cid[11] = {0x1b, '*', 'v', '6', 'W', 0x00, 0x03, 0x00, 0x08, 0x08, 0x08};
  return PDL_Write(rec, cid, sizeof cid);
}

BOOL WriteMonoPrint(PDLSTATE* rec) { return PDL_Write(rec, "\x1b&b1M", 5); }

// ---- Patterns, transparency ---------------------------------------------------------------------

namespace {

// Joins the two header halves so that they leave in a single write.
BOOL WriteHeader8(PDLSTATE* rec, const BYTE* header0, const BYTE* header4) {
  BYTE header[8];
  std::memcpy(header, header0, 4);
  std::memcpy(header + 4, header4, 4);
  return PDL_Write(rec, header, 8);
}

}  // namespace

// The size goes into the command as it is, so it must count the 8 header bytes, the 4 resolution
// bytes when they are sent, and the pattern rows the caller writes afterwards.
BOOL WritePattern1Data(PDLSTATE* rec, LONG size, const BYTE* header0, const BYTE* header4,
                       const BYTE* resolution, BOOL withResolution) {
  // Checked before anything is sent: once the W has gone out, the printer takes the next size
  // bytes as data, whatever they are.
  if (!header0 || !header4 || (withResolution && !resolution)) return FALSE;
  if (!PDL_WriteF(rec, nullptr, "\x1b*c1g%dW", I(size))) return FALSE;
  if (!WriteHeader8(rec, header0, header4)) return FALSE;
  return withResolution ? PDL_Write(rec, resolution, 4) : TRUE;
}

BOOL WritePattern2Data(PDLSTATE* rec, LONG size, const BYTE* header0, const BYTE* header4,
                       const BYTE* resolution, BOOL withResolution) {
  // PCLWritePattern relies on this layout when it computes size: the rows plus 8 without the
  // resolution, plus 12 with it. The rows must follow directly.
  if (!header0 || !header4 || (withResolution && !resolution)) return FALSE;
  BOOL ok = PDL_WriteF(rec, nullptr, "\x1b*c2g%dW", I(size));
  ok = WriteHeader8(rec, header0, header4);
  if (withResolution) ok = PDL_Write(rec, resolution, 4);
  return ok;
}

BOOL WriteSelectPattern(PDLSTATE* rec, LONG pattern) { return PDL_WriteF(rec, nullptr, "\x1b*v%dT", I(pattern)); }

BOOL WriteSourceTransparency(PDLSTATE* rec, WORD mode) { return PDL_WriteF(rec, nullptr, "\x1b*v%dN", mode); }

BOOL WritePatternTransparency(PDLSTATE* rec, WORD mode) { return PDL_WriteF(rec, nullptr, "\x1b*v%dO", mode); }

// ---- Fonts, symbol sets and characters -------------------------------------------------------------

BOOL WriteDeleteAllFonts(PDLSTATE* rec) { return PDL_Write(rec, "\x1b*c1F", 5); }

BOOL WriteFontID(PDLSTATE* rec, LONG id) { return PDL_WriteF(rec, nullptr, "\x1b*c%dD", I(id)); }

BOOL WriteWtrMarkFontID(PDLSTATE* rec, LONG id) { return PDL_WriteF(rec, nullptr, "\x1b*c%dD", I(id)); }

BOOL WriteFontSelectionByID(PDLSTATE* rec, LONG id) { return PDL_WriteF(rec, nullptr, "\x1b(%dX", I(id)); }

// The lower-case d joins both steps into one sequence: it sets the font ID, to which 6F then
// assigns the current font.
BOOL WriteAssignTempFont(PDLSTATE* rec, LONG id) { return PDL_WriteF(rec, nullptr, "\x1b*c%dd6F", I(id)); }

BOOL WritePermanentFont(PDLSTATE* rec, LONG id) {
  // The font is selected first because 6F copies the current font, and 5F then makes the copy
  // permanent. Both F commands work on the ID last set by a *c#D command, which is not sent here.
  return PDL_WriteF(rec, nullptr, "\x1b(%dX\x1b*c6F\x1b*c5F", I(id));
}

BOOL WriteDeleteWatermarkFont(PDLSTATE* rec, LONG id) {
  // The delete command names no font itself; it acts on the ID set just before it.
  return PDL_WriteF(rec, nullptr, "\x1b*c%dD\x1b*c2F", I(id));
}

BOOL WriteTTFontDescriptor(PDLSTATE* rec, LONG size) { return PDL_WriteF(rec, nullptr, "\x1b)s%dW", I(size)); }

BOOL WriteWtrMarkFontDescriptor(PDLSTATE* rec, LONG size) {
  return PDL_WriteF(rec, nullptr, "\x1b)s%dW", I(size));
}

BOOL WriteTTFontDescriptorAndHeader(PDLSTATE* rec, LONG size, const BYTE* header64, const BYTE* more4) {
  // A size of 64 means the header alone. Any other size needs the four further bytes as well, and
  // whatever size counts beyond those 68 bytes is left for the caller to send.
  if (!header64 || (size != 64 && !more4)) return FALSE;
  PDL_WriteF(rec, nullptr, "\x1b)s%dW", I(size));
  if (!PDL_Write(rec, header64, 64)) return FALSE;
  return size != 64 ? PDL_Write(rec, more4, 4) : TRUE;
}

BOOL WriteCharCode(PDLSTATE* rec, WORD code) { return PDL_WriteF(rec, nullptr, "\x1b*c%dE", code); }

BOOL WriteCharDescOnly(PDLSTATE* rec, LONG dataLength, WORD descLength, const BYTE* descriptor) {
  if (descLength > 16 || (descLength && !descriptor)) return FALSE;
  // The count covers descriptor and bitmap together: 16 and 200 give 216. The bitmap must
  // therefore be the next thing sent.
  if (!PDL_WriteF(rec, nullptr, "\x1b(s%dW", U16(descLength + dataLength))) return FALSE;
  return PDL_Write(rec, descriptor, descLength);
}

BOOL WriteCharBitsOnly(PDLSTATE* rec, const BYTE* data, WORD length) {
  if (length && !data) return FALSE;
  return PDL_Write(rec, data, length);
}

BOOL WriteCharDescription(PDLSTATE* rec, LONG dataLength, WORD descLength, const BYTE* descriptor,
                          const BYTE* data) {
  // A refused or failed descriptor stops here, so bitmap bytes are not sent without a command
  // announcing them.
  if (!WriteCharDescOnly(rec, dataLength, descLength, descriptor)) return FALSE;
  return WriteCharBitsOnly(rec, data, static_cast<WORD>(dataLength));
}

BOOL WriteCharCodeDescPart1(PDLSTATE* rec, WORD code, WORD size, const BYTE* descriptor8) {
  if (!descriptor8) return FALSE;
  // The count has to match the 8 descriptor bytes, the data and the 2 checksum bytes that follow,
  // so size must be the data length plus 4: for 100 data bytes, size 104 and a count of 110. The
  // data and checksum come from WriteCharCodeDescPart2.
  PDL_WriteF(rec, nullptr, "\x1b*c%dE\x1b(s%dW", code, U16(size + 6));
  return PDL_Write(rec, descriptor8, 8);
}

BOOL WriteCharCodeDescPart2(PDLSTATE* rec, const BYTE* data, WORD length, DWORD checksum) {
  if (length && !data) return FALSE;
  if (length && !PDL_Write(rec, data, length)) return FALSE;
  // The low 16 bits of the checksum go out low byte first: 0x1234 as 34 12.
  const BYTE sum[2] = {static_cast<BYTE>(checksum), static_cast<BYTE>(checksum >> 8)};
  return PDL_Write(rec, sum, 2);
}

BOOL WriteCharCodeDescU(PDLSTATE* rec, WORD size, const BYTE* descriptor8, WORD length, const BYTE* data,
                        DWORD checksum, WORD code) {
  // Sends in one call what the two-part routines split, with the same relation between size and
  // length. Every pointer is checked before the count is announced.
  if (!descriptor8 || (length && !data)) return FALSE;
  if (!PDL_WriteF(rec, nullptr, "\x1b*c%uE\x1b(s%dW", static_cast<unsigned>(code), U16(size + 6))) return FALSE;
  if (!PDL_Write(rec, descriptor8, 8)) return FALSE;
  if (!PDL_Write(rec, data, length)) return FALSE;
  const BYTE sum[2] = {static_cast<BYTE>(checksum), static_cast<BYTE>(checksum >> 8)};
  return PDL_Write(rec, sum, 2);
}

LONG WritePDLDefaultSymbolSet(PDLSTATE* rec) {
  PDL_Write(rec, "\x1b(19U", 5);
  return 1;
}

BOOL WriteSymbolSetChar(PDLSTATE* rec, WORD number, const char* letters) {
  return PDL_WriteF(rec, nullptr, "\x1b(%d%s", number, letters ? letters : "");
}

BOOL WritePitch(PDLSTATE* rec, LONG whole, LONG hundredths) {
  return PDL_WriteF(rec, nullptr, "\x1b(s%d.%02dH", I(whole), I(hundredths));
}

BOOL WriteHeight(PDLSTATE* rec, LONG whole, LONG hundredths) {
  return PDL_WriteF(rec, nullptr, "\x1b(s%d.%02dV", I(whole), I(hundredths));
}

BOOL WriteFixedSpaceCharAttrs(PDLSTATE* rec, LONG pitch, LONG hundredths, WORD style, SHORT weight,
                              WORD typeface) {
  // The leading 0p asks for fixed spacing, so the size field is the pitch (h).
  // WritePropSpaceCharAttrs sends 1p and a height (v) instead.
  return PDL_WriteF(rec, nullptr, "\x1b(s0p%d.%02dh%ds%db%dT", I(pitch), I(hundredths), style, I16(weight),
                    typeface);
}

BOOL WritePropSpaceCharAttrs(PDLSTATE* rec, LONG height, LONG hundredths, WORD style, SHORT weight,
                             WORD typeface) {
  return PDL_WriteF(rec, nullptr, "\x1b(s1p%d.%02dv%ds%db%dT", I(height), I(hundredths), style, I16(weight),
                    typeface);
}

BOOL WriteAlphaNumericIDFont(PDLSTATE* rec, LONG count, const char* name) {
  if (count < 1 || !name) return FALSE;
  // The count includes the 01 byte sent ahead of the name: "abc" needs a count of 4. strnlen reads
  // no further than those count - 1 bytes, so the name needs no terminator.
  const size_t nameBytes = static_cast<size_t>(count - 1);
  if (strnlen(name, nameBytes) < nameBytes) return FALSE;  // the name is shorter than the count says
  if (!PDL_WriteF(rec, nullptr, "\x1b&n%dW", I(count))) return FALSE;
  const BYTE one = 0x01;
  PDL_Write(rec, &one, 1);
  return PDL_Write(rec, name, static_cast<LONG>(nameBytes));
}

// ---- Page control -----------------------------------------------------------------------------------

BOOL WritePageSelect(PDLSTATE* rec, LONG size, LONG orientation, LONG linesPerInch, LONG topMargin) {
  return PDL_WriteF(rec, nullptr, "\x1b&l%da%do%dd%dE", I(size), I(orientation), I(linesPerInch), I(topMargin));
}

BOOL WritePageOrientation(PDLSTATE* rec, LONG orientation, LONG linesPerInch, LONG topMargin) {
  return PDL_WriteF(rec, nullptr, "\x1b&l%do%dd%dE", I(orientation), I(linesPerInch), I(topMargin));
}

BOOL WriteSimplexDuplex(PDLSTATE* rec, LONG mode) { return PDL_WriteF(rec, nullptr, "\x1b&l%dS", I(mode)); }

BOOL WritePictureFrame(PDLSTATE* rec, LONG width, LONG height) {
  // The position letters without numbers stand for 0, moving the cursor to the origin before 0T
  // sets the frame's anchor point at the cursor.
  return PDL_WriteF(rec, nullptr, "\x1b*pxY\x1b*c%dx%dy0T", I(width), I(height));
}

BOOL WriteNumberOfCopies(PDLSTATE* rec, SHORT copies) { return PDL_WriteF(rec, nullptr, "\x1b&l%dX", copies); }

BOOL WriteFF(PDLSTATE* rec) { return PDL_Write(rec, "\x0c", 1); }

BOOL WriteAlphaNumericIDPageSet(PDLSTATE* rec, LONG count, const char* text) {
  // The x after the W is already the first data byte, so count must be the text length plus 1. The
  // two are not compared here.
  return PDL_WriteF(rec, nullptr, "\x1b&n%dWx%s", I(count), text ? text : "");
}
