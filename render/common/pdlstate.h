// The command-state interface of the printer-language writers: the PCL 5 and
// HP-GL/2 command writers, the graphics-state cache with its setters, the
// cursor and coordinate routines, and the small PCL helpers.
//
// The writers run in two libraries on two different host records: the
// graphics library's device record (PDEV) and the services library's per-job
// record. Both keep the same fields, but at places of their own. PDLSTATE is
// therefore a view: one typed pointer per field into the host record, the
// host's output routine, and a few hooks for routines that live elsewhere
// (page layout, gray transfer and brush realization). A host builds the view
// once per record (it holds only pointers, so it stays valid while the record
// lives) and hands it to every writer.
//
// - The graphics library binds a view straight onto the PDEV image with
//   PDL_BindPdev; the offsets are those of the device record.
// - The services library fills the pointers to the fields of its own record;
//   for the fields it does not keep it may call PDL_BindLocal, which points
//   every pointer still null at a PDLLOCALSTATE it owns.
//
// Every field pointer must be set before a writer runs (PDL_IsBound checks
// that); the direct output buffer (pOutBuf, pOutCount) is optional, and a
// null hook means the neutral answer given at each hook below.
#pragma once

#include <cstddef>

#include "config/envdevmode.h"
#include "plat/base.h"
#include "plat/engine.h"

// Eight values of the current paper: width, length, printable width and
// length and the printable offsets (1/720 inch), then the page width and
// length in device pixels.
struct PAPERFORMAT {
  LONG cxPaper;
  LONG cyPaper;
  LONG cxPrintable;
  LONG cyPrintable;
  LONG xPrintOffset;
  LONG yPrintOffset;
  LONG cxPagePixels;
  LONG cyPagePixels;
};
static_assert(sizeof(PAPERFORMAT) == 32);

// The gray fill pattern of one halftone cell. The body is a movable block,
// unlocked between uses.
struct GRAYBRUSH {
  DWORD dwKind;  // GRAYBRUSH_PATTERN
  DWORD dwReserved;
  HGLOBAL hBody;  // GRAYBRUSHBODY
  DWORD dwGray;   // 0 (black) .. 255 (white)
};
static_assert(sizeof(GRAYBRUSH) == 16);
constexpr DWORD GRAYBRUSH_PATTERN = 3;

struct GRAYBRUSHBODY {
  DWORD dwReserved;
  LONG cx;           // width in pixels
  LONG cy;           // height in pixels
  LONG cbRow;        // bytes per row
  WORD wPlanes;      // 1
  WORD wBitsPixel;   // 1
  BYTE* pBits;       // rows from the top, one bit per pixel
};
static_assert(sizeof(GRAYBRUSHBODY) == 24);

// The fixed part of a realized brush; the bits follow from byte 40, the
// palette (u32 colours, red in the lowest byte) at dwPaletteOffset.
struct RBRUSH {
  LONG cx;
  LONG cy;
  LONG cbRow;
  DWORD dwFormat;
  WORD wPatternId;
  WORD wReserved;
  DWORD fjBitmap;
  DWORD cPalette;
  DWORD dwPaletteOffset;
  DWORD cbBits;
  DWORD dwHatch;  // the engine's hatch index + 7
};
static_assert(sizeof(RBRUSH) == 44 - 4);
static_assert(offsetof(RBRUSH, wPatternId) == 16);
static_assert(offsetof(RBRUSH, cPalette) == 24);
static_assert(offsetof(RBRUSH, dwPaletteOffset) == 28);
static_assert(offsetof(RBRUSH, dwHatch) == 36);

// The graphics engine's brush object (plat/engine.h) as the writers read it.
static_assert(sizeof(BRUSHOBJ) == 12);
constexpr ULONG BRUSH_NOT_SOLID = 0xFFFFFFFF;

// OUTPUTMODE: the language the printer is in.
enum : BYTE {
  OUTPUTMODE_PCL = 0,
  OUTPUTMODE_HPGL = 1,
  OUTPUTMODE_UNKNOWN = 255,
};

// PDL_STATEBITS: which cached values are known to be on the printer.
enum : DWORD {
  PDLSB_PENWIDTH = 0x0001,
  PDLSB_PENCOLOR = 0x0002,
  PDLSB_PENSTYLE = 0x0004,
  PDLSB_PEN = 0x0008,
  PDLSB_INPUTWINDOW = 0x0010,
  PDLSB_LINECAP = 0x0080,
  PDLSB_LINEJOIN = 0x0100,
  PDLSB_SEEDROW = 0x0200,
  PDLSB_MITERLIMIT = 0x0400,
  PDLSB_LOGICALOP = 0x0800,
  PDLSB_FILLTYPE = 0x1000,
  PDLSB_CURSORX = 0x2000,
  PDLSB_CURSORY = 0x4000,
  PDLSB_FORECOLOR = 0x8000,
  // What survives entering PCL.
  PDLSB_KEPT_IN_PCL = 0x9D9A,
};
static_assert(PDLSB_KEPT_IN_PCL == (PDLSB_PENCOLOR | PDLSB_PEN | PDLSB_INPUTWINDOW | PDLSB_LINECAP |
                                    PDLSB_LINEJOIN | PDLSB_MITERLIMIT | PDLSB_LOGICALOP |
                                    PDLSB_FILLTYPE | PDLSB_FORECOLOR));

constexpr DWORD PDL_CMDBUF_SIZE = 1024;
constexpr DWORD PDL_OUTBUF_SIZE = 2048;
constexpr LONG PDL_BASE64_MAX = (1 << 30) - 1;  // largest encodable magnitude

// DevWrite length code: send the buffered bytes.
constexpr LONG DEVWRITE_FLUSH = -5;

struct PDLSTATE;
// The host's output: printer bytes (length > 0) or a length code (< 0).
typedef BOOL (*PFN_PDLDEVWRITE)(PDLSTATE* rec, const void* bytes, LONG length);

struct PDLSTATE {
  void* pHost;                  // the host record, for the host's own routines
  PFN_PDLDEVWRITE pfnDevWrite;  // required

  ENVDEVMODE** ppDevmode;       // the host's devmode pointer (it may be replaced)
  PAPERFORMAT* pPaperFormat;
  DWORD* pLineAttrFlags;        // first word of the current line attributes
  BYTE* pCommentLevel;
  LONG* pCursorX;
  LONG* pCursorY;
  BYTE** ppXfer[3];             // red, green and blue transfer tables (256 bytes each)
  BYTE** ppCmdBuf;              // the 1024-byte command buffer
  BYTE* pOutputMode;
  DWORD* pStateBits;
  DWORD* pStyledLength;
  DWORD* pPenColor;             // 3 entries, pens 0..2
  DWORD* pForeColor;
  LONG* pPenWidth;
  SHORT* pPen;
  LONG* pPenStyle;
  BYTE* pLogicalOp;
  BYTE* pSrcTransparency;
  BYTE* pPatTransparency;
  BYTE* pCompMode;              // raster compression method last sent (255: none yet)
  BYTE* pLineCap;
  BYTE* pLineJoin;
  BYTE* pMiterLimit;
  WORD* pLastPatternKey;
  WORD* pNextPatternSerial;
  BYTE* pFillType;
  BYTE* pFillOption;
  BYTE** ppCompBuf[3];          // seed row and two work rows of raster compression
  LONG* pNupCount;              // sub-pages per sheet; N-up is on when >= 0
  LONG* pNupRotation;           // 1: the cells are turned against the page
  PAPERFORMAT* pSheetFormat;    // the sheet's paper under N-up

  // Optional: the host's output buffer, filled directly by DevWriteBase64.
  BYTE* pOutBuf;                // PDL_OUTBUF_SIZE bytes
  WORD* pOutCount;

  // Hooks for routines of other parts of the driver. Null: the neutral answer.
  LONG (*pfnScaleNupWd)(PDLSTATE* rec, LONG w);                  // null: w
  LONG (*pfnScaleNupPosX)(PDLSTATE* rec, LONG x, LONG rotation);  // null: x
  LONG (*pfnScaleNupPosY)(PDLSTATE* rec, LONG y, LONG rotation);  // null: y
  GRAYBRUSH* (*pfnCreateGrayBrush)(PDLSTATE* rec, LONG gray);    // null: no brush
  BOOL (*pfnDestroyGrayBrush)(GRAYBRUSH* brush);
  void* (*pfnGetRbrush)(BRUSHOBJ* brush);                         // null: none
  // Downloads a realized brush as PCL user pattern 1 (null: nothing written).
  BOOL (*pfnPCLNTWritePattern)(PDLSTATE* rec, RBRUSH* brush, DWORD* fore, DWORD* back);
};

// Fields a host may not keep itself; PDL_BindLocal points null field
// pointers here.
struct PDLLOCALSTATE {
  ENVDEVMODE* pDevmode;
  PAPERFORMAT paperFormat;
  DWORD dwLineAttrFlags;
  BYTE bCommentLevel;
  LONG xCursor, yCursor;
  BYTE* pXfer[3];
  BYTE* pCmdBuf;
  BYTE bOutputMode;
  DWORD dwStateBits;
  DWORD dwStyledLength;
  DWORD dwPenColor[3];
  DWORD dwForeColor;
  LONG lPenWidth;
  SHORT sPen;
  LONG lPenStyle;
  BYTE bLogicalOp;
  BYTE bSrcTransparency, bPatTransparency;
  BYTE bCompMode;
  BYTE bLineCap, bLineJoin, bMiterLimit;
  WORD wLastPatternKey, wNextPatternSerial;
  BYTE bFillType, bFillOption;
  BYTE* pCompBuf[3];
  LONG lNupCount;
  LONG lNupRotation;
  PAPERFORMAT sheetFormat;
};

// Device-record offsets of the fields (the PDEV image format).
enum : DWORD {
  PDEV_OFF_DEVMODE = 4,
  PDEV_OFF_PAPERFORMAT = 28,
  PDEV_OFF_LINEATTRS = 76,
  PDEV_OFF_DOCFLAGS = 220,
  PDEV_OFF_COMMENTLEVEL = 236,
  PDEV_OFF_OUTCOUNT = 268,
  PDEV_OFF_CURSORX = 272,
  PDEV_OFF_CURSORY = 276,
  PDEV_OFF_XFER_RED = 7840,
  PDEV_OFF_XFER_GREEN = 7844,
  PDEV_OFF_XFER_BLUE = 7848,
  PDEV_OFF_CMDBUF = 7924,
  PDEV_OFF_OUTPUTMODE = 7928,
  PDEV_OFF_STATEBITS = 7932,
  PDEV_OFF_STYLEDLENGTH = 7936,
  PDEV_OFF_PENCOLORS = 7940,
  PDEV_OFF_FORECOLOR = 7952,
  PDEV_OFF_PENWIDTH = 7956,
  PDEV_OFF_PEN = 7960,
  PDEV_OFF_PENSTYLE = 7964,
  PDEV_OFF_LOGICALOP = 7968,
  PDEV_OFF_SRCTRANSPARENCY = 7969,
  PDEV_OFF_PATTRANSPARENCY = 7970,
  PDEV_OFF_COMPMODE = 7971,
  PDEV_OFF_SEEDROW = 7988,
  PDEV_OFF_WORKROW1 = 7996,
  PDEV_OFF_WORKROW2 = 8000,
  PDEV_OFF_LINECAP = 8004,
  PDEV_OFF_LINEJOIN = 8005,
  PDEV_OFF_MITERLIMIT = 8006,
  PDEV_OFF_LASTPATTERN = 8048,
  PDEV_OFF_NEXTPATTERN = 8050,
  PDEV_OFF_FILLTYPE = 8052,
  PDEV_OFF_FILLOPTION = 8053,
  PDEV_OFF_LAYOUT = 8056,
  PDEV_OFF_OUTBUF = 9904,
  PDEV_SIZE = 11952,
  // Inside the page layout.
  LAYOUT_OFF_SHEETFORMAT = 12,
  LAYOUT_OFF_SUBPAGES = 316,
  LAYOUT_OFF_ROTATION = 320,
};
static_assert(PDEV_OFF_OUTBUF + PDL_OUTBUF_SIZE == PDEV_SIZE);
static_assert(PDEV_OFF_PENCOLORS + 12 == PDEV_OFF_FORECOLOR);
static_assert(PDEV_OFF_PAPERFORMAT + sizeof(PAPERFORMAT) <= PDEV_OFF_LINEATTRS);

// Binds a view onto a device-record image of PDEV_SIZE bytes (4-byte aligned).
// Hooks are left null; the caller sets the ones it has.
void PDL_BindPdev(PDLSTATE* rec, BYTE* pdev, PFN_PDLDEVWRITE devWrite);
// Points every field pointer that is still null at the local store.
void PDL_BindLocal(PDLSTATE* rec, PDLLOCALSTATE* local);
// TRUE when the output routine and every field pointer are set.
BOOL PDL_IsBound(const PDLSTATE* rec);

// Cache lifetime: the device reset (every cached value unknown), page start
// (all validity bits cleared) and document end (bits cleared, foreground,
// logical operation and transparencies forgotten).
void PDL_ResetState(PDLSTATE* rec);
void PDL_PageStartState(PDLSTATE* rec);
void PDL_DocumentEndState(PDLSTATE* rec);

// ---- Output mode and graphics-state cache ----------------------------------

BOOL SetOutputMode(PDLSTATE* rec, LONG mode);
void EndPolyLineMode(PDLSTATE* rec);
// Switch the language only when the printer is not already in it.
void PDL_SwitchToPCL(PDLSTATE* rec);
void PDL_SwitchToHPGL(PDLSTATE* rec);
// For the job-framing writers: mark the language undetermined and enter PCL,
// so that "<ESC>%0A" is always written.
void PDL_ForcePCL(PDLSTATE* rec);

void SetHPGLPen(PDLSTATE* rec, SHORT pen);
void SetHPGLPenColor(PDLSTATE* rec, LONG pen, DWORD colour, LONG reserved);
void SetHPGLPenWidth(PDLSTATE* rec, LONG width);
void SetHPGLPenStyle(PDLSTATE* rec, LONG style);
void SetHPGLLineCap(PDLSTATE* rec, LONG cap);
void SetHPGLLineJoin(PDLSTATE* rec, LONG join);
void SetHPGLMiterLimit(PDLSTATE* rec, LONG limit);
void SetHPGLFillType(PDLSTATE* rec, LONG type, LONG option);
void SetLogicalOperator(PDLSTATE* rec, LONG mode, LONG rop, BOOL isRop2);
void SetPDLForeColor(PDLSTATE* rec, DWORD colour);
LONG PrepHPGLFill(PDLSTATE* rec, DWORD mix, LONG reserved, BRUSHOBJ* brush, BOOL isMix);
LONG PrepHPGLStroke(PDLSTATE* rec, DWORD mix, LONG reserved, BRUSHOBJ* brush, BOOL isMix);
LONG PCLSetPatternAndColor(PDLSTATE* rec, BRUSHOBJ* brush);
LONG ColorPCLSetPatternAndColor(PDLSTATE* rec, BRUSHOBJ* brush);
LONG MonoPCLSetPatternAndColor(PDLSTATE* rec, BRUSHOBJ* brush);
void ClearHPGLClipping(PDLSTATE* rec);
LONG PCLWritePattern(PDLSTATE* rec, GRAYBRUSH* brush);
LONG PCLWritePatternBits(PDLSTATE* rec, const GRAYBRUSHBODY* body, LONG bitsPerPixel);

// ROP2 code 0..16 -> ROP3.
extern const BYTE Rop2ToLogicalOp[17];

// ---- Command writers ---------------------------------------------------------
// Each returns the result of its last DevWrite unless said otherwise; a
// command that cannot be formatted within the command buffer is not written
// and gives FALSE.

BOOL WriteEnterPCLMode(PDLSTATE* rec);
BOOL WriteEnterHPGLMode(PDLSTATE* rec);
BOOL WritePDLEnterPCL(PDLSTATE* rec);

BOOL WriteComment(PDLSTATE* rec, const char* text);
BOOL WriteGDIFuncName(PDLSTATE* rec, const char* name);
LONG ClearHPGLScale(PDLSTATE* rec);  // 0
BOOL WriteRotateCoordSystem(PDLSTATE* rec, LONG degrees);
BOOL WriteLogicalOp(PDLSTATE* rec, LONG mode, LONG rop);
BOOL WriteStarndardFontDefPitch(PDLSTATE* rec, LONG whole, LONG hundredths);
BOOL WriteStandardFontDefHeight(PDLSTATE* rec, LONG whole, LONG hundredths);

BOOL WriteXPos(PDLSTATE* rec, LONG x);
BOOL WriteYPos(PDLSTATE* rec, LONG y);
BOOL WriteXYPos(PDLSTATE* rec, LONG x, LONG y);
BOOL WriteYXPos(PDLSTATE* rec, LONG first, LONG second);
BOOL WriteXInc(PDLSTATE* rec, LONG dx);
BOOL WriteYInc(PDLSTATE* rec, LONG dy);
BOOL WritePrintDirection(PDLSTATE* rec, LONG degrees);

LONG SetPDLRastGraphicsHdr(PDLSTATE* rec, LONG mode, LONG reserved);  // 1
BOOL WriteRasterGraphics(PDLSTATE* rec, LONG mode);
LONG SetPDLRastGraphicsFooter(PDLSTATE* rec);  // 1
BOOL WriteEndRasterGraphics(PDLSTATE* rec);
BOOL WriteSrcExt(PDLSTATE* rec, LONG width, LONG height);
BOOL WriteDstExt(PDLSTATE* rec, LONG w, LONG wFraction, LONG h, LONG hFraction);
BOOL WriteCompressionMode(PDLSTATE* rec, LONG method);
// These two give the formatted length, 0 when nothing was written.
LONG WriteRasterTemplate(PDLSTATE* rec, LONG number, char letter);
LONG WriteAppendedCompressionData(PDLSTATE* rec, LONG number, char letter);
LONG WriteRowData(PDLSTATE* rec, const BYTE* data, WORD length);
BOOL WritePresentation(PDLSTATE* rec, LONG mode);

BOOL WriteColorIndex(PDLSTATE* rec, const BYTE* colour);
BOOL WriteColorIndexPal(PDLSTATE* rec, const BYTE* colour, LONG index);
BOOL WriteColorPaletteSave(PDLSTATE* rec, LONG id);
BOOL WriteColorPaletteSelect(PDLSTATE* rec, LONG id);
BOOL WriteColorPalettePushPop(PDLSTATE* rec, LONG op);
BOOL WriteColorMap(PDLSTATE* rec, const BYTE* value);
BOOL WriteColorLightness(PDLSTATE* rec, LONG value);
BOOL WriteColorSaturation(PDLSTATE* rec, LONG value);
BOOL WriteColorGamma(PDLSTATE* rec, LONG whole, LONG thousandths);
BOOL WriteRenderAlgorithm(PDLSTATE* rec, LONG algorithm);
BOOL WriteColorCID24(PDLSTATE* rec);
BOOL WriteMonoPrint(PDLSTATE* rec);

BOOL WritePattern1Data(PDLSTATE* rec, LONG size, const BYTE* header0, const BYTE* header4,
                       const BYTE* resolution, BOOL withResolution);
BOOL WritePattern2Data(PDLSTATE* rec, LONG size, const BYTE* header0, const BYTE* header4,
                       const BYTE* resolution, BOOL withResolution);
BOOL WriteSelectPattern(PDLSTATE* rec, LONG pattern);
BOOL WriteSourceTransparency(PDLSTATE* rec, WORD mode);
BOOL WritePatternTransparency(PDLSTATE* rec, WORD mode);

BOOL WriteDeleteAllFonts(PDLSTATE* rec);
BOOL WriteFontID(PDLSTATE* rec, LONG id);
BOOL WriteWtrMarkFontID(PDLSTATE* rec, LONG id);
BOOL WriteFontSelectionByID(PDLSTATE* rec, LONG id);
BOOL WriteAssignTempFont(PDLSTATE* rec, LONG id);
BOOL WritePermanentFont(PDLSTATE* rec, LONG id);
BOOL WriteDeleteWatermarkFont(PDLSTATE* rec, LONG id);
BOOL WriteTTFontDescriptor(PDLSTATE* rec, LONG size);
BOOL WriteWtrMarkFontDescriptor(PDLSTATE* rec, LONG size);
BOOL WriteTTFontDescriptorAndHeader(PDLSTATE* rec, LONG size, const BYTE* header64, const BYTE* more4);
BOOL WriteCharCode(PDLSTATE* rec, WORD code);
// The descriptor holds 16 bytes; a longer descriptor length is refused.
BOOL WriteCharDescOnly(PDLSTATE* rec, LONG dataLength, WORD descLength, const BYTE* descriptor);
BOOL WriteCharBitsOnly(PDLSTATE* rec, const BYTE* data, WORD length);
BOOL WriteCharDescription(PDLSTATE* rec, LONG dataLength, WORD descLength, const BYTE* descriptor,
                          const BYTE* data);
BOOL WriteCharCodeDescPart1(PDLSTATE* rec, WORD code, WORD size, const BYTE* descriptor8);
BOOL WriteCharCodeDescPart2(PDLSTATE* rec, const BYTE* data, WORD length, DWORD checksum);
BOOL WriteCharCodeDescU(PDLSTATE* rec, WORD size, const BYTE* descriptor8, WORD length, const BYTE* data,
                        DWORD checksum, WORD code);
LONG WritePDLDefaultSymbolSet(PDLSTATE* rec);  // 1
BOOL WriteSymbolSetChar(PDLSTATE* rec, WORD number, const char* letters);
BOOL WritePitch(PDLSTATE* rec, LONG whole, LONG hundredths);
BOOL WriteHeight(PDLSTATE* rec, LONG whole, LONG hundredths);
BOOL WriteFixedSpaceCharAttrs(PDLSTATE* rec, LONG pitch, LONG hundredths, WORD style, SHORT weight,
                              WORD typeface);
BOOL WritePropSpaceCharAttrs(PDLSTATE* rec, LONG height, LONG hundredths, WORD style, SHORT weight,
                             WORD typeface);
// count covers the byte 0x01 and the name, so the name must hold count - 1
// bytes; otherwise nothing is written.
BOOL WriteAlphaNumericIDFont(PDLSTATE* rec, LONG count, const char* name);

BOOL WritePageSelect(PDLSTATE* rec, LONG size, LONG orientation, LONG linesPerInch, LONG topMargin);
BOOL WritePageOrientation(PDLSTATE* rec, LONG orientation, LONG linesPerInch, LONG topMargin);
BOOL WriteSimplexDuplex(PDLSTATE* rec, LONG mode);
BOOL WritePictureFrame(PDLSTATE* rec, LONG width, LONG height);
BOOL WriteNumberOfCopies(PDLSTATE* rec, SHORT copies);
BOOL WriteFF(PDLSTATE* rec);
BOOL WriteAlphaNumericIDPageSet(PDLSTATE* rec, LONG count, const char* text);

// ---- Cursor, HP-GL/2 coordinates and encoded polylines -----------------------

LONG xmoveto(PDLSTATE* rec, LONG x);
LONG ymoveto(PDLSTATE* rec, LONG y);
LONG xymoveto(PDLSTATE* rec, LONG x, LONG y);
LONG RelXMove(PDLSTATE* rec, LONG dx);
LONG RelYMove(PDLSTATE* rec, LONG dy);
LONG RelXYMove(PDLSTATE* rec, LONG dx, LONG dy);
void GDICoord2HPGL(PDLSTATE* rec, POINTL* point);
LONG DevWriteBase64(PDLSTATE* rec, LONG n);
LONG HPGLPlotAbs(PDLSTATE* rec, LONG x, LONG y, BOOL terminate);
LONG lmul(LONG a, LONG b);

// ---- Small PCL routines --------------------------------------------------------

LONG PCLRealToPixel(LONG value, LONG resolution, LONG divisor);
LONG PCLRealToMicron(LONG value, LONG divisor);
void SetPDLTransparency(PDLSTATE* rec, WORD source, WORD pattern);
LONG PDL_InitCompBuffers(PDLSTATE* rec, DWORD n);
void PDL_FreeCompBuffers(PDLSTATE* rec);
LONG InitPaletteData(PDLSTATE* rec, void* palette);
void EndPaletteData(PDLSTATE* rec, ULONG a, ULONG b, ULONG c, ULONG d, ULONG e);
LONG SetPaletteColor(PDLSTATE* rec, LONG index, const BYTE* colour, LONG reserved);

// ---- Helpers shared by the writer family -------------------------------------

// Formats into the command buffer (bounded by PDL_CMDBUF_SIZE) and writes the
// bytes; FALSE without writing when there is no buffer or the text does not
// fit. *formatted (when given) receives the formatted length, 0 on failure.
BOOL PDL_WriteF(PDLSTATE* rec, LONG* formatted, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Hands bytes to the host's output.
BOOL PDL_Write(PDLSTATE* rec, const void* bytes, LONG length);
ENVDEVMODE* PDL_Devmode(const PDLSTATE* rec);
WORD PDL_Emulation(const PDLSTATE* rec);
BOOL PDL_IsColor(const PDLSTATE* rec);      // EMU_COLOR
BOOL PDL_IsMonoPCL5(const PDLSTATE* rec);   // language PCL 5, object-stream bit ignored
LONG PDL_XRes(const PDLSTATE* rec);         // dmPrintQuality, 0 without a devmode
LONG PDL_YRes(const PDLSTATE* rec);         // dmYResolution
BOOL PDL_NupOn(const PDLSTATE* rec);        // sub-pages per sheet >= 0
BOOL PDL_DriverScalesNup(const PDLSTATE* rec);  // N-up on and the driver scales it
// The gray level 0..255 of a colour through the transfer tables.
LONG PDL_GrayLevel(const PDLSTATE* rec, DWORD colour);
