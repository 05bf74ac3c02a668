// Orrigfx's device record (PDEV): one zeroed block of 11952 bytes per device,
// owned by the graphics library from DrvEnablePDEV to DrvDisablePDEV.
//
// The whole image is sent to the services library as a device-record record
// (SPLWRITE_PDEV), which copies fields out of it by their byte offsets, so
// the layout is a stored format: every offset is pinned below. Reserved
// bytes are read by nothing and stay zero.
#pragma once

#include <cstddef>

#include "config/envdevmode.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "render/common/layout.h"
#include "render/common/pdlstate.h"
#include "vector/ttf/ttfrec.h"  // TTGLYPHMAP

struct SPLJOB;
struct NTM;
struct DRVENGINE;
struct OUTFUNC;

constexpr DWORD PDEV_SIGNATURE = 0x50434C58;

// Document flags (PDEV::dwDocFlags).
enum : DWORD {
  PDEVDOC_OPEN = 0x01,
  PDEVDOC_WRITEERROR = 0x02,  // sticky for the rest of the device's life
  PDEVDOC_PAGEOPEN = 0x04,
  PDEVDOC_CONTINUED = 0x08,   // set on the new device by DrvResetPDEV
  PDEVDOC_FIRSTIMAGE = 0x10,  // only while DrvStartDoc sends the first image
};

// Palette cache of the raster path: valid bits (0x2 the 16-entry cache, 0x4
// the 256-entry cache), the entries last sent from each, and the colours
// (red in the lowest byte).
struct PDLPALETTECACHE {
  WORD wValid;
  WORD cSent16;
  WORD cSent256;
  WORD wReserved;
  DWORD adwColors16[16];
  DWORD adwColors256[256];
};
static_assert(sizeof(PDLPALETTECACHE) == 1096);
static_assert(offsetof(PDLPALETTECACHE, cSent256) == 4 && offsetof(PDLPALETTECACHE, adwColors16) == 8);
static_assert(offsetof(PDLPALETTECACHE, adwColors256) == 72);

#pragma pack(push, 1)
struct PDEV {
  DWORD dwSignature;           // 0
  ENVDEVMODE* pDevmode;        // 4: the devmode this device owns
  HMODULE hModule;             // 8: Orrigfx (font-metric resources)
  HANDLE hPrinter;             // 12
  DWORD dwReserved16;          // 16
  WCHAR* pwszDataFile;         // 20: owned copy of the driver data file path
  WCHAR* pwszDocName;          // 24: owned copy of the document name
  PAPERFORMAT paperFormat;     // 28
  DWORD cPatterns;             // 60: standard pattern slots of the engine
  HDEV hdev;                   // 64: the engine's device (DrvCompletePDEV)
  HSURF hSurface;              // 68: the device surface
  HPALETTE hpalDefault;        // 72
  LINEATTRS lineStyle;         // 76: last user-styled line attributes; pstyle (100) is owned
  BYTE abReserved108[4];       // 108
  // Text output state.
  DWORD dwFontId;              // 112: font id selected by id last; 0 while a resident font is current
  DWORD dwNextSoftFontId;      // 116
  DWORD dwPCLSymbolSet;        // 120
  DWORD dwHPGLSymbolSet;       // 124
  DWORD dwResidentFontKey;     // 128: iUniq of the resident font selected by attributes, 0 for none
  BYTE abReserved132[20];      // 132
  LONG lPointSize;             // 152: 1/100 point
  LONG lPointWidth;            // 156: 1/100 point
  DWORD adwJobText[5];         // 160: copied by the job stream, stay zero
  LONG lScaledFont;            // 180
  LONG lReselect;              // 184
  CHAR szFaceName[32];         // 188
  DWORD dwDocFlags;            // 220: PDEVDOC_*
  DWORD cSoftFontCapacity;     // 224
  DWORD cPages;                // 228: pages sent in this document
  DWORD dwSheetCounter;        // 232: mirrored from the job mailbox
  BYTE bCommentLevel;          // 236: "WritePDLComment"
  BYTE abReserved237[3];
  NTM** ppFonts;               // 240: one NTM per device font
  DWORD cResidentFonts;        // 244: 45 or 0
  DWORD cFurtherFonts;         // 248: 0
  DWORD cSoftFonts;            // 252
  void* pSoftFonts;            // 256: SOFTFONTENTRY x capacity
  BYTE abReserved260[8];       // 260
  WORD cbOut;                  // 268: bytes waiting in abOut
  WORD wReserved270;           // 270
  LONG xCursor;                // 272
  LONG yCursor;                // 276
  WORD wJob280;                // 280: copied by the job stream, stays zero
  SHORT sJob282;               // 282: -1 after the reset
  BYTE abReserved284[7840 - 284];
  BYTE* apXfer[3];             // 7840: red, green, blue transfer tables
  BYTE bJob7852;               // 7852: the job-stream fields 7852..7920 stay zero
  BYTE abReserved7853[3];
  DWORD dwJob7856;             // 7856
  BYTE abReserved7860[7907 - 7860];
  BYTE bJob7907;               // 7907
  BYTE bJob7908;               // 7908
  BYTE bJob7909;               // 7909
  BYTE abReserved7910[2];
  DWORD dwJob7912;             // 7912
  DWORD dwJob7916;             // 7916
  BYTE bJob7920;               // 7920: cleared by the reset
  BYTE bDocState;              // 7921: page flags, DOCSTATE
  BYTE abReserved7922[2];
  BYTE* pCmdBuf;               // 7924: PDL_CMDBUF_SIZE bytes
  // Command-state cache.
  BYTE bOutputMode;            // 7928
  BYTE abReserved7929[3];
  DWORD dwStateBits;           // 7932: PDL_STATEBITS
  DWORD dwStyledLength;        // 7936
  DWORD adwPenColor[3];        // 7940
  DWORD dwForeColor;           // 7952
  LONG lPenWidth;              // 7956
  SHORT sPen;                  // 7960
  BYTE abReserved7962[2];
  LONG lPenStyle;              // 7964
  BYTE bLogicalOp;             // 7968
  BYTE bSrcTransparency;       // 7969
  BYTE bPatTransparency;       // 7970
  BYTE bCompMode;              // 7971: 255 = not yet sent
  BYTE abReserved7972[4];
  void* apRasterBuf[7];        // 7976: raster and compression buffers (7988 seed row, 7996 and 8000 work rows)
  BYTE bLineCap;               // 8004
  BYTE bLineJoin;              // 8005
  BYTE bMiterLimit;            // 8006
  BYTE abReserved8007[9];
  BYTE bColorClass;            // 8016: colour object class, 255 = none
  BYTE abReserved8017[3];
  TTGLYPHMAP glyphMap;         // 8020: of the TrueType soft font selected last
  SHORT sLastPatternId;        // 8048
  SHORT sNextPatternId;        // 8050
  BYTE bFillType;              // 8052
  BYTE bFillOption;            // 8053
  BYTE abReserved8054[2];
  LAYOUT layout;               // 8056: REORDERFLAGS at 8568, POSTERINFO at 8584
  PDLPALETTECACHE palette;     // 8648
  BYTE abReserved9744[4];
  DWORD adwRasterCache[9];     // 9748: raster-cache fields, zeroed by DefaultDevice
  void* apRasterCache[7];      // 9784: raster-cache pointer and stretch buffers
  void* pDitherList;           // 9812: DITHERLIST of the document
  void* pStretchInfo;          // 9816: STRETCHINFO
  void* pSrcFormats;           // 9820: source-format table of the raster path
  DWORD dwSignature2;          // 9824
  BYTE abReserved9828[12];
  SPLJOB* pJob;                // 9840: held from document start to document end
  DRVENGINE* pEngines;         // 9844: this device's copy of the engine table
  DWORD cEngines;              // 9848
  DRVENGINE* pEngines2;        // 9852: the second engine list
  DWORD cEngines2;             // 9856
  OUTFUNC* pOutFunc;           // 9860
  DWORD adwPaletteInit[10];    // 9864: palette-initialised flags
  BYTE abOut[PDL_OUTBUF_SIZE]; // 9904: output buffer
};
#pragma pack(pop)

static_assert(sizeof(PDEV) == PDEV_SIZE && PDEV_SIZE == 11952);
static_assert(offsetof(PDEV, dwSignature) == 0);
static_assert(offsetof(PDEV, pDevmode) == PDEV_OFF_DEVMODE);
static_assert(offsetof(PDEV, hModule) == 8);
static_assert(offsetof(PDEV, hPrinter) == 12);
static_assert(offsetof(PDEV, pwszDataFile) == 20);
static_assert(offsetof(PDEV, pwszDocName) == 24);
static_assert(offsetof(PDEV, paperFormat) == PDEV_OFF_PAPERFORMAT);
static_assert(offsetof(PDEV, cPatterns) == 60);
static_assert(offsetof(PDEV, hdev) == 64);
static_assert(offsetof(PDEV, hSurface) == 68);
static_assert(offsetof(PDEV, hpalDefault) == 72);
static_assert(offsetof(PDEV, lineStyle) == PDEV_OFF_LINEATTRS);
static_assert(offsetof(PDEV, lineStyle) + offsetof(LINEATTRS, pstyle) == 100);
static_assert(offsetof(PDEV, dwFontId) == 112);
static_assert(offsetof(PDEV, dwNextSoftFontId) == 116);
static_assert(offsetof(PDEV, dwPCLSymbolSet) == 120);
static_assert(offsetof(PDEV, dwHPGLSymbolSet) == 124);
static_assert(offsetof(PDEV, dwResidentFontKey) == 128);
static_assert(offsetof(PDEV, lPointSize) == 152);
static_assert(offsetof(PDEV, lPointWidth) == 156);
static_assert(offsetof(PDEV, adwJobText) == 160);
static_assert(offsetof(PDEV, lScaledFont) == 180);
static_assert(offsetof(PDEV, lReselect) == 184);
static_assert(offsetof(PDEV, szFaceName) == 188);
static_assert(offsetof(PDEV, dwDocFlags) == PDEV_OFF_DOCFLAGS);
static_assert(offsetof(PDEV, cSoftFontCapacity) == 224);
static_assert(offsetof(PDEV, cPages) == 228);
static_assert(offsetof(PDEV, dwSheetCounter) == 232);
static_assert(offsetof(PDEV, bCommentLevel) == PDEV_OFF_COMMENTLEVEL);
static_assert(offsetof(PDEV, ppFonts) == 240);
static_assert(offsetof(PDEV, cResidentFonts) == 244);
static_assert(offsetof(PDEV, cFurtherFonts) == 248);
static_assert(offsetof(PDEV, cSoftFonts) == 252);
static_assert(offsetof(PDEV, pSoftFonts) == 256);
static_assert(offsetof(PDEV, cbOut) == PDEV_OFF_OUTCOUNT);
static_assert(offsetof(PDEV, xCursor) == PDEV_OFF_CURSORX);
static_assert(offsetof(PDEV, yCursor) == PDEV_OFF_CURSORY);
static_assert(offsetof(PDEV, wJob280) == 280);
static_assert(offsetof(PDEV, sJob282) == 282);
static_assert(offsetof(PDEV, apXfer) == PDEV_OFF_XFER_RED);
static_assert(offsetof(PDEV, apXfer) + 4 == PDEV_OFF_XFER_GREEN);
static_assert(offsetof(PDEV, apXfer) + 8 == PDEV_OFF_XFER_BLUE);
static_assert(offsetof(PDEV, bJob7852) == 7852);
static_assert(offsetof(PDEV, dwJob7856) == 7856);
static_assert(offsetof(PDEV, bJob7907) == 7907);
static_assert(offsetof(PDEV, bJob7908) == 7908);
static_assert(offsetof(PDEV, bJob7909) == 7909);
static_assert(offsetof(PDEV, dwJob7912) == 7912);
static_assert(offsetof(PDEV, dwJob7916) == 7916);
static_assert(offsetof(PDEV, bJob7920) == 7920);
static_assert(offsetof(PDEV, bDocState) == 7921);
static_assert(offsetof(PDEV, pCmdBuf) == PDEV_OFF_CMDBUF);
static_assert(offsetof(PDEV, bOutputMode) == PDEV_OFF_OUTPUTMODE);
static_assert(offsetof(PDEV, dwStateBits) == PDEV_OFF_STATEBITS);
static_assert(offsetof(PDEV, dwStyledLength) == PDEV_OFF_STYLEDLENGTH);
static_assert(offsetof(PDEV, adwPenColor) == PDEV_OFF_PENCOLORS);
static_assert(offsetof(PDEV, dwForeColor) == PDEV_OFF_FORECOLOR);
static_assert(offsetof(PDEV, lPenWidth) == PDEV_OFF_PENWIDTH);
static_assert(offsetof(PDEV, sPen) == PDEV_OFF_PEN);
static_assert(offsetof(PDEV, lPenStyle) == PDEV_OFF_PENSTYLE);
static_assert(offsetof(PDEV, bLogicalOp) == PDEV_OFF_LOGICALOP);
static_assert(offsetof(PDEV, bSrcTransparency) == PDEV_OFF_SRCTRANSPARENCY);
static_assert(offsetof(PDEV, bPatTransparency) == PDEV_OFF_PATTRANSPARENCY);
static_assert(offsetof(PDEV, bCompMode) == PDEV_OFF_COMPMODE);
static_assert(offsetof(PDEV, apRasterBuf) == 7976);
static_assert(offsetof(PDEV, apRasterBuf) + 3 * 4 == PDEV_OFF_SEEDROW);
static_assert(offsetof(PDEV, apRasterBuf) + 5 * 4 == PDEV_OFF_WORKROW1);
static_assert(offsetof(PDEV, apRasterBuf) + 6 * 4 == PDEV_OFF_WORKROW2);
static_assert(offsetof(PDEV, bLineCap) == PDEV_OFF_LINECAP);
static_assert(offsetof(PDEV, bLineJoin) == PDEV_OFF_LINEJOIN);
static_assert(offsetof(PDEV, bMiterLimit) == PDEV_OFF_MITERLIMIT);
static_assert(offsetof(PDEV, bColorClass) == 8016);
static_assert(offsetof(PDEV, glyphMap) == 8020);
static_assert(offsetof(PDEV, sLastPatternId) == PDEV_OFF_LASTPATTERN);
static_assert(offsetof(PDEV, sNextPatternId) == PDEV_OFF_NEXTPATTERN);
static_assert(offsetof(PDEV, bFillType) == PDEV_OFF_FILLTYPE);
static_assert(offsetof(PDEV, bFillOption) == PDEV_OFF_FILLOPTION);
static_assert(offsetof(PDEV, layout) == PDEV_OFF_LAYOUT && PDEV_OFF_LAYOUT == 8056);
static_assert(offsetof(PDEV, layout) + offsetof(LAYOUT, aSel) + 4 * SEL_REORDER == 8568);
static_assert(offsetof(PDEV, layout) + offsetof(LAYOUT, poster) == 8584);
static_assert(offsetof(PDEV, palette) == 8648);
static_assert(offsetof(PDEV, palette) + offsetof(PDLPALETTECACHE, cSent16) == 8650);
static_assert(offsetof(PDEV, palette) + offsetof(PDLPALETTECACHE, cSent256) == 8652);
static_assert(offsetof(PDEV, palette) + offsetof(PDLPALETTECACHE, adwColors16) == 8656);
static_assert(offsetof(PDEV, palette) + offsetof(PDLPALETTECACHE, adwColors256) == 8720);
static_assert(offsetof(PDEV, adwRasterCache) == 9748);
static_assert(offsetof(PDEV, apRasterCache) == 9784);
static_assert(offsetof(PDEV, pDitherList) == 9812);
static_assert(offsetof(PDEV, pStretchInfo) == 9816);
static_assert(offsetof(PDEV, pSrcFormats) == 9820);
static_assert(offsetof(PDEV, dwSignature2) == 9824);
static_assert(offsetof(PDEV, pJob) == 9840);
static_assert(offsetof(PDEV, pEngines) == 9844);
static_assert(offsetof(PDEV, cEngines) == 9848);
static_assert(offsetof(PDEV, pEngines2) == 9852);
static_assert(offsetof(PDEV, cEngines2) == 9856);
static_assert(offsetof(PDEV, pOutFunc) == 9860);
static_assert(offsetof(PDEV, adwPaletteInit) == 9864);
static_assert(offsetof(PDEV, abOut) == PDEV_OFF_OUTBUF);

// TRUE when pdev is not null and both signature words hold PDEV_SIGNATURE.
BOOL bValidatePDEV(const PDEV* pdev);

// The device of a surface: its dhpdev when that is a valid PDEV, else null.
PDEV* PdevFromSurface(const SURFOBJ* surface);

// The writers' view onto this device (PDL_BindPdev plus the layout and the
// device's DevWrite), rebuilt per call: it holds only pointers.
void PDEV_BindState(PDEV* pdev, PDLSTATE* rec);
