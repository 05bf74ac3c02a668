// Graphics-engine records and services that the driver's font code uses:
// fixed-point numbers, the font metrics record (IFIMETRICS), glyph sets,
// glyph data, device metrics, and the font and transform objects through
// which the engine describes a realised font.
//
// FONTOBJ and XFORMOBJ are built by the host that plays the engine: it fills
// the public fields of FONTOBJ and points the trailing fields at the font's
// transform and metrics; the driver reads them only through the FONTOBJ_ and
// XFORMOBJ_ calls below.
#pragma once
#include <cstddef>

#include "plat/base.h"

typedef LONG FIX;     // 28.4 fixed point
typedef SHORT FWORD;  // font design units
typedef LONG PTRDIFF;
typedef ULONG HGLYPH;
typedef float FLOATL;

struct POINTFIX {
  FIX x;
  FIX y;
};
struct POINTE {
  FLOATL x;
  FLOATL y;
};
// A 28.36 value: the low 32 bits are the fraction below the 28.4 number in
// the high 32 bits.
struct LARGE_INTEGER_PAIR {
  DWORD LowPart;
  LONG HighPart;
};
struct POINTQF {
  LARGE_INTEGER_PAIR x;
  LARGE_INTEGER_PAIR y;
};
static_assert(sizeof(POINTQF) == 16);

struct PANOSE {
  BYTE bFamilyType;
  BYTE bSerifStyle;
  BYTE bWeight;
  BYTE bProportion;
  BYTE bContrast;
  BYTE bStrokeVariation;
  BYTE bArmStyle;
  BYTE bLetterform;
  BYTE bMidline;
  BYTE bXHeight;
};
static_assert(sizeof(PANOSE) == 10);

// Font metrics as the engine reads them; names are UTF-16 strings at the
// dp* byte offsets from the start of the record.
struct IFIMETRICS {
  ULONG cjThis;
  ULONG cjIfiExtra;
  PTRDIFF dpwszFamilyName;
  PTRDIFF dpwszStyleName;
  PTRDIFF dpwszFaceName;
  PTRDIFF dpwszUniqueName;
  PTRDIFF dpFontSim;
  LONG lEmbedId;
  LONG lItalicAngle;
  LONG lCharBias;
  PTRDIFF dpCharSets;
  BYTE jWinCharSet;
  BYTE jWinPitchAndFamily;
  USHORT usWinWeight;
  ULONG flInfo;
  USHORT fsSelection;
  USHORT fsType;
  FWORD fwdUnitsPerEm;
  FWORD fwdLowestPPEm;
  FWORD fwdWinAscender;
  FWORD fwdWinDescender;
  FWORD fwdMacAscender;
  FWORD fwdMacDescender;
  FWORD fwdMacLineGap;
  FWORD fwdTypoAscender;
  FWORD fwdTypoDescender;
  FWORD fwdTypoLineGap;
  FWORD fwdAveCharWidth;
  FWORD fwdMaxCharInc;
  FWORD fwdCapHeight;
  FWORD fwdXHeight;
  FWORD fwdSubscriptXSize;
  FWORD fwdSubscriptYSize;
  FWORD fwdSubscriptXOffset;
  FWORD fwdSubscriptYOffset;
  FWORD fwdSuperscriptXSize;
  FWORD fwdSuperscriptYSize;
  FWORD fwdSuperscriptXOffset;
  FWORD fwdSuperscriptYOffset;
  FWORD fwdUnderscoreSize;
  FWORD fwdUnderscorePosition;
  FWORD fwdStrikeoutSize;
  FWORD fwdStrikeoutPosition;
  BYTE chFirstChar;
  BYTE chLastChar;
  BYTE chDefaultChar;
  BYTE chBreakChar;
  WCHAR wcFirstChar;
  WCHAR wcLastChar;
  WCHAR wcDefaultChar;
  WCHAR wcBreakChar;
  POINTL ptlBaseline;
  POINTL ptlAspect;
  POINTL ptlCaret;
  RECTL rclFontBox;
  BYTE achVendId[4];
  ULONG cKerningPairs;
  ULONG ulPanoseCulture;
  PANOSE panose;
};
static_assert(sizeof(IFIMETRICS) == 184);
static_assert(offsetof(IFIMETRICS, jWinCharSet) == 44);
static_assert(offsetof(IFIMETRICS, flInfo) == 48);
static_assert(offsetof(IFIMETRICS, fwdUnitsPerEm) == 56);
static_assert(offsetof(IFIMETRICS, fwdAveCharWidth) == 76);
static_assert(offsetof(IFIMETRICS, fwdUnderscoreSize) == 100);
static_assert(offsetof(IFIMETRICS, chFirstChar) == 108);
static_assert(offsetof(IFIMETRICS, wcFirstChar) == 112);
static_assert(offsetof(IFIMETRICS, ptlBaseline) == 120);
static_assert(offsetof(IFIMETRICS, rclFontBox) == 144);
static_assert(offsetof(IFIMETRICS, achVendId) == 160);
static_assert(offsetof(IFIMETRICS, cKerningPairs) == 164);
static_assert(offsetof(IFIMETRICS, panose) == 172);

enum : ULONG {
  FM_INFO_TECH_BITMAP = 0x2,
  FM_INFO_ARB_XFORMS = 0x10,
  FM_INFO_1BPP = 0x20,
  FM_INFO_INTEGER_WIDTH = 0x800,
  FM_INFO_CONSTANT_WIDTH = 0x1000,
  FM_INFO_NOT_CONTIGUOUS = 0x2000,
  FM_INFO_RIGHT_HANDED = 0x80000,
  FM_INFO_OPTICALLY_FIXED_PITCH = 0x400000,
  FM_INFO_FAMILY_EQUIV = 0x8000000,
};
enum : USHORT {
  FM_SEL_ITALIC = 0x1,
  FM_SEL_UNDERSCORE = 0x2,
  FM_SEL_STRIKEOUT = 0x10,
  FM_SEL_BOLD = 0x20,
  FM_SEL_REGULAR = 0x40,
};

// A glyph set: runs of consecutive UTF-16 characters, each with its glyph
// handles.
struct WCRUN {
  WCHAR wcLow;
  USHORT cGlyphs;
  HGLYPH* phg;
};
static_assert(sizeof(WCRUN) == 8);
struct FD_GLYPHSET {
  ULONG cjThis;  // bytes of the whole block: header, runs and handles
  ULONG flAccel;
  ULONG cGlyphsSupported;
  ULONG cRuns;
  WCRUN awcrun[1];
};
static_assert(sizeof(FD_GLYPHSET) == 24 && offsetof(FD_GLYPHSET, awcrun) == 16);

// Glyph outline or bitmap data (not used for device fonts).
struct GLYPHBITS;
struct GLYPHDATA {
  GLYPHBITS* pgb;  // the glyph definition (bitmap or path)
  HGLYPH hg;
  FIX fxD;  // advance
  FIX fxA;
  FIX fxAB;
  FIX fxInkTop;
  FIX fxInkBottom;
  RECTL rclInk;
  POINTQF ptqD;  // advance vector
};
static_assert(sizeof(GLYPHDATA) == 60 && offsetof(GLYPHDATA, ptqD) == 44);

struct FD_XFORM {
  FLOATL eXX;
  FLOATL eXY;
  FLOATL eYX;
  FLOATL eYY;
};
struct FD_DEVICEMETRICS {
  ULONG flRealizedType;
  POINTE pteBase;
  POINTE pteSide;
  LONG lD;
  FIX fxMaxAscender;
  FIX fxMaxDescender;
  POINTL ptlUnderline1;
  POINTL ptlStrikeOut;
  POINTL ptlULThickness;
  POINTL ptlSOThickness;
  ULONG cxMax;
  ULONG cyMax;
  ULONG cjGlyphMax;
  FD_XFORM fdxQuantized;
  LONG lNonLinearExtLeading;
  LONG lNonLinearIntLeading;
  LONG lNonLinearMaxCharWidth;
  LONG lNonLinearAvgCharWidth;
  LONG lMinA;
  LONG lMinC;
  LONG lMinD;
  LONG alReserved[1];
};
static_assert(sizeof(FD_DEVICEMETRICS) == 124);
static_assert(offsetof(FD_DEVICEMETRICS, lD) == 20 && offsetof(FD_DEVICEMETRICS, cxMax) == 64);
static_assert(offsetof(FD_DEVICEMETRICS, lNonLinearExtLeading) == 92);

// A linear transform of the engine: device = notional x M. The matrix is the
// host's; the driver reads it only through XFORMOBJ_ calls.
struct XFORMOBJ {
  FLOATL eM11;
  FLOATL eM12;
  FLOATL eM21;
  FLOATL eM22;
  FLOATL eDx;
  FLOATL eDy;
};
// Transform kinds reported by XFORMOBJ_iGetXform.
enum : ULONG {
  GX_IDENTITY = 0,
  GX_OFFSET = 1,
  GX_SCALE = 2,
  GX_GENERAL = 3,
};
// Modes of XFORMOBJ_bApplyXform: integer points to integer points, or integer
// points to 28.4 points (and the inverse transforms of both).
enum : ULONG {
  XF_LTOL = 0,
  XF_INV_LTOL = 1,
  XF_LTOFX = 2,
  XF_INV_FXTOL = 3,
};

// A realised font. The first ten fields are the engine's public record; the
// host that plays the engine sets the trailing three.
struct FONTOBJ {
  ULONG iUniq;
  ULONG iFace;
  ULONG cxMax;
  ULONG flFontType;
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;
  SIZEL sizLogResPpi;
  ULONG ulStyleSize;
  void* pvConsumer;
  void* pvProducer;
  // Host part.
  XFORMOBJ* pxoHost;        // notional to device space, or null
  IFIMETRICS* pifiHost;     // the font's metrics, or null
  void* pvTrueTypeHost;     // whole TrueType file image, or null
  ULONG cjTrueTypeHost;
};
static_assert(offsetof(FONTOBJ, pxoHost) == 44);

enum : ULONG {
  FO_TYPE_RASTER = 1,
  FO_TYPE_DEVICE = 2,
  FO_TYPE_TRUETYPE = 4,
};

// The glyph set of a single-byte code page: cChars codes from firstChar, each
// mapped to UTF-16 through the code page (0: the ANSI code page) and given
// the code itself as glyph handle. Characters that two codes share keep the
// first code. Runs are in ascending character order. Free with
// EngFreeGlyphSet; null on bad arguments (ERROR_INVALID_PARAMETER) or without
// memory.
PLATAPI FD_GLYPHSET* EngComputeGlyphSet(INT codePage, INT firstChar, INT cChars);
PLATAPI void EngFreeGlyphSet(FD_GLYPHSET* set);

PLATAPI XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* font);
PLATAPI IFIMETRICS* FONTOBJ_pifi(FONTOBJ* font);
PLATAPI void* FONTOBJ_pvTrueTypeFontFile(FONTOBJ* font, ULONG* size);
// The kind of the transform (GX_*), or -1 without one.
PLATAPI ULONG XFORMOBJ_iGetXform(XFORMOBJ* xform, XFORMOBJ* copy);
// Applies the transform (without translation) to count points; results are
// rounded to the nearest integer or 28.4 value. FALSE for a bad mode, null
// pointers, a transform that cannot be inverted, or a result outside 32 bits.
PLATAPI BOOL XFORMOBJ_bApplyXform(XFORMOBJ* xform, ULONG mode, ULONG count, const void* in, void* out);

// ---- Device, surface and drawing objects -----------------------------------
// 32-bit layouts of the engine's public records. Where the platform needs
// more than the public part (the brush's realization, a clip region's
// rectangles) the host supplies it as said at each record.

typedef HANDLE HSURF;
typedef HANDLE HBITMAP;
typedef HANDLE HDEV;
typedef HANDLE HPALETTE;
typedef void* DHPDEV;
typedef void* DHSURF;
typedef ULONG FLONG;
typedef void (*PFN)();

// A surface: a bitmap in memory (STYPE_BITMAP) or the driver's device
// surface (STYPE_DEVICE). pvScan0 is the first row of the picture; lDelta is
// negative for a bottom-up bitmap.
struct SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  void* pvBits;
  void* pvScan0;
  LONG lDelta;
  ULONG iUniq;
  ULONG iBitmapFormat;
  USHORT iType;
  USHORT fjBitmap;
};
static_assert(sizeof(SURFOBJ) == 52);
static_assert(offsetof(SURFOBJ, dhpdev) == 8 && offsetof(SURFOBJ, sizlBitmap) == 16);
static_assert(offsetof(SURFOBJ, pvScan0) == 32 && offsetof(SURFOBJ, iBitmapFormat) == 44);
static_assert(offsetof(SURFOBJ, iType) == 48 && offsetof(SURFOBJ, fjBitmap) == 50);

enum : USHORT {
  STYPE_BITMAP = 0,
  STYPE_DEVICE = 1,
  STYPE_DEVBITMAP = 3,
};
// Bitmap formats.
enum : ULONG {
  BMF_1BPP = 1,
  BMF_4BPP = 2,
  BMF_8BPP = 3,
  BMF_16BPP = 4,
  BMF_24BPP = 5,
  BMF_32BPP = 6,
};
// EngCreateBitmap flags and SURFOBJ::fjBitmap.
enum : ULONG {
  BMF_TOPDOWN = 0x1,
  BMF_NOZEROINIT = 0x2,
  BMF_DONTCACHE = 0x4,
  BMF_USERMEM = 0x8,
};
// Drawing calls a device surface hooks (EngAssociateSurface).
enum : FLONG {
  HOOK_BITBLT = 0x1,
  HOOK_STRETCHBLT = 0x2,
  HOOK_PLGBLT = 0x4,
  HOOK_TEXTOUT = 0x8,
  HOOK_PAINT = 0x10,
  HOOK_STROKEPATH = 0x20,
  HOOK_FILLPATH = 0x40,
  HOOK_STROKEANDFILLPATH = 0x80,
  HOOK_LINETO = 0x100,
  HOOK_COPYBITS = 0x400,
};

// A clip region. The host part lists the rectangles of a DC_COMPLEX region
// (exclusive right and bottom); DC_RECT clips to rclBounds and DC_TRIVIAL
// does not clip.
struct CLIPOBJ {
  ULONG iUniq;
  RECTL rclBounds;
  BYTE iDComplexity;
  BYTE iFComplexity;
  BYTE iMode;
  BYTE fjOptions;
  // Host part.
  const RECTL* prclHost;
  ULONG cRectsHost;
  ULONG iEnumHost;  // next rectangle of the enumeration (platform's)
};
static_assert(offsetof(CLIPOBJ, rclBounds) == 4 && offsetof(CLIPOBJ, iDComplexity) == 20);
static_assert(offsetof(CLIPOBJ, prclHost) == 24);
enum : BYTE {
  DC_TRIVIAL = 0,
  DC_RECT = 1,
  DC_COMPLEX = 3,
};
enum : BYTE {
  FC_RECT = 1,
  FC_RECT4 = 2,
  FC_COMPLEX = 3,
};
enum : BYTE {
  TC_RECTANGLES = 0,
  TC_PATHOBJ = 2,
};
enum : ULONG {
  CT_RECTANGLES = 0,
  CD_RIGHTDOWN = 0,
  CD_LEFTDOWN = 1,
  CD_RIGHTUP = 2,
  CD_LEFTUP = 3,
  CD_ANY = 4,
};
struct ENUMRECTS {
  ULONG c;
  RECTL arcl[1];
};
static_assert(sizeof(ENUMRECTS) == 20);

// A brush. Brushes that the driver realizes come from EngCreateBrush, which
// keeps what BRUSHOBJ_pvGetRbrush needs beside the public record.
struct BRUSHOBJ {
  ULONG iSolidColor;  // 0xFFFFFFFF: a pattern brush, see pvRbrush
  void* pvRbrush;
  ULONG flColorType;
};
static_assert(sizeof(BRUSHOBJ) == 12);

struct XLATEOBJ;
// A colour translation: XO_TRIVIAL keeps the index, XO_TABLE looks it up in
// pulXlate (cEntries entries).
struct XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;
  USHORT iSrcType;
  USHORT iDstType;
  ULONG cEntries;
  ULONG* pulXlate;
};
static_assert(sizeof(XLATEOBJ) == 20);
enum : FLONG {
  XO_TRIVIAL = 0x1,
  XO_TABLE = 0x2,
  XO_TO_MONO = 0x4,
};

// A path. The host part points at the host's own path record.
struct PATHOBJ {
  FLONG fl;
  ULONG cCurves;
  void* pvHost;
};
static_assert(offsetof(PATHOBJ, cCurves) == 4);

// One glyph of a string: its handle, its definition (bitmap or path) and
// its position in device pixels.
struct GLYPHPOS {
  HGLYPH hg;
  void* pgdf;
  POINTL ptl;
};
static_assert(sizeof(GLYPHPOS) == 16);

// A string of glyphs. The host part lists the glyphs for STROBJ_bEnum.
struct STROBJ {
  ULONG cGlyphs;
  FLONG flAccel;
  ULONG ulCharInc;
  RECTL rclBkGround;
  GLYPHPOS* pgp;
  WCHAR* pwszOrg;
};
static_assert(sizeof(STROBJ) == 36 && offsetof(STROBJ, pgp) == 28);

union FLOAT_LONG {
  FLOATL e;
  LONG l;
};
struct LINEATTRS {
  FLONG fl;
  ULONG iJoin;
  ULONG iEndCap;
  FLOAT_LONG elWidth;
  FLOATL eMiterLimit;
  ULONG cstyle;
  FLOAT_LONG* pstyle;
  FLOAT_LONG elStyleState;
};
static_assert(sizeof(LINEATTRS) == 32 && offsetof(LINEATTRS, pstyle) == 24);

struct COLORADJUSTMENT {
  WORD caSize;
  WORD caFlags;
  WORD caIlluminantIndex;
  WORD caRedGamma;
  WORD caGreenGamma;
  WORD caBlueGamma;
  WORD caReferenceBlack;
  WORD caReferenceWhite;
  SHORT caContrast;
  SHORT caBrightness;
  SHORT caColorfulness;
  SHORT caRedGreenTint;
};
static_assert(sizeof(COLORADJUSTMENT) == 24);

// ---- Capability records -----------------------------------------------------

struct CIECHROMA {
  LONG x;
  LONG y;
  LONG Y;
};
struct COLORINFO {
  CIECHROMA Red;
  CIECHROMA Green;
  CIECHROMA Blue;
  CIECHROMA Cyan;
  CIECHROMA Magenta;
  CIECHROMA Yellow;
  CIECHROMA AlignmentWhite;
  LONG RedGamma;
  LONG GreenGamma;
  LONG BlueGamma;
  LONG MagentaInCyanDye;
  LONG YellowInCyanDye;
  LONG CyanInMagentaDye;
  LONG YellowInMagentaDye;
  LONG CyanInYellowDye;
  LONG MagentaInYellowDye;
};
static_assert(sizeof(COLORINFO) == 120);

struct GDIINFO {
  ULONG ulVersion;
  ULONG ulTechnology;
  ULONG ulHorzSize;
  ULONG ulVertSize;
  ULONG ulHorzRes;
  ULONG ulVertRes;
  ULONG cBitsPixel;
  ULONG cPlanes;
  ULONG ulNumColors;
  FLONG flRaster;
  ULONG ulLogPixelsX;
  ULONG ulLogPixelsY;
  FLONG flTextCaps;
  ULONG ulDACRed;
  ULONG ulDACGreen;
  ULONG ulDACBlue;
  ULONG ulAspectX;
  ULONG ulAspectY;
  ULONG ulAspectXY;
  LONG xStyleStep;
  LONG yStyleStep;
  LONG denStyleStep;
  POINTL ptlPhysOffset;
  SIZEL szlPhysSize;
  ULONG ulNumPalReg;
  COLORINFO ciDevice;
  ULONG ulDevicePelsDPI;
  ULONG ulPrimaryOrder;
  ULONG ulHTPatternSize;
  ULONG ulHTOutputFormat;
  FLONG flHTFlags;
  ULONG ulVRefresh;
  ULONG ulBltAlignment;
  ULONG ulPanningHorzRes;
  ULONG ulPanningVertRes;
  ULONG xPanningAlignment;
  ULONG yPanningAlignment;
  ULONG cxHTPat;
  ULONG cyHTPat;
  BYTE* pHTPatA;
  BYTE* pHTPatB;
  BYTE* pHTPatC;
  FLONG flShadeBlend;
  ULONG ulPhysicalPixelCharacteristics;
  ULONG ulPhysicalPixelGamma;
};
static_assert(sizeof(GDIINFO) == 304);
static_assert(offsetof(GDIINFO, flTextCaps) == 48 && offsetof(GDIINFO, ulAspectXY) == 72);
static_assert(offsetof(GDIINFO, ptlPhysOffset) == 88 && offsetof(GDIINFO, szlPhysSize) == 96);
static_assert(offsetof(GDIINFO, ciDevice) == 108 && offsetof(GDIINFO, ulDevicePelsDPI) == 228);
static_assert(offsetof(GDIINFO, ulHTPatternSize) == 236 && offsetof(GDIINFO, ulHTOutputFormat) == 240);
static_assert(offsetof(GDIINFO, ulPanningHorzRes) == 256 && offsetof(GDIINFO, ulPanningVertRes) == 260);

constexpr ULONG LF_FACESIZE = 32;
struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTW) == 92);

struct DEVINFO {
  FLONG flGraphicsCaps;
  LOGFONTW lfDefaultFont;
  LOGFONTW lfAnsiVarFont;
  LOGFONTW lfAnsiFixFont;
  ULONG cFonts;
  ULONG iDitherFormat;
  USHORT cxDither;
  USHORT cyDither;
  HPALETTE hpalDefault;
  FLONG flGraphicsCaps2;
};
static_assert(sizeof(DEVINFO) == 300);
static_assert(offsetof(DEVINFO, lfAnsiVarFont) == 96 && offsetof(DEVINFO, lfAnsiFixFont) == 188);
static_assert(offsetof(DEVINFO, cFonts) == 280 && offsetof(DEVINFO, hpalDefault) == 292);

// The driver's function table handed over by DrvEnableDriver.
struct DRVFN {
  ULONG iFunc;
  PFN pfn;
};
struct DRVENABLEDATA {
  ULONG iDriverVersion;
  ULONG c;
  DRVFN* pdrvfn;
};
static_assert(sizeof(DRVFN) == 8 && sizeof(DRVENABLEDATA) == 12);

// Function numbers of the driver's table (DRVFN::iFunc).
enum : ULONG {
  INDEX_DrvEnablePDEV = 0,
  INDEX_DrvCompletePDEV = 1,
  INDEX_DrvDisablePDEV = 2,
  INDEX_DrvEnableSurface = 3,
  INDEX_DrvDisableSurface = 4,
  INDEX_DrvResetPDEV = 7,
  INDEX_DrvDisableDriver = 8,
  INDEX_DrvRealizeBrush = 12,
  INDEX_DrvStrokePath = 14,
  INDEX_DrvFillPath = 15,
  INDEX_DrvStrokeAndFillPath = 16,
  INDEX_DrvBitBlt = 18,
  INDEX_DrvCopyBits = 19,
  INDEX_DrvStretchBlt = 20,
  INDEX_DrvTextOut = 23,
  INDEX_DrvEscape = 24,
  INDEX_DrvQueryFont = 26,
  INDEX_DrvQueryFontTree = 27,
  INDEX_DrvQueryFontData = 28,
  INDEX_DrvSendPage = 32,
  INDEX_DrvStartPage = 33,
  INDEX_DrvEndDoc = 34,
  INDEX_DrvStartDoc = 35,
  INDEX_DrvGetGlyphMode = 37,
  INDEX_DrvFontManagement = 47,
  INDEX_DrvQueryAdvanceWidths = 53,
  INDEX_DrvStartBanding = 57,
  INDEX_DrvNextBand = 58,
};
constexpr ULONG DDI_DRIVER_VERSION_NT4 = 0x20000;
constexpr ULONG GDI_DRIVER_VERSION = 0x511;

// Signatures of the driver entries that the platform calls back.
typedef BOOL (*PFN_DrvCopyBits)(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dstRect,
                                POINTL* srcPoint);
typedef BOOL (*PFN_DrvRealizeBrush)(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                                    XLATEOBJ* xlate, ULONG hatch);

// Palette modes.
enum : ULONG {
  PAL_INDEXED = 0x1,
  PAL_BITFIELDS = 0x2,
  PAL_RGB = 0x4,
  PAL_BGR = 0x8,
};

// ---- Engine services: devices, surfaces and palettes --------------------------

// The host's record of one device: the driver's function table, through
// which the platform calls DrvCopyBits and DrvRealizeBrush. The table is
// copied. Null on bad arguments or without memory.
PLATAPI HDEV EngCreateHostDevice(const DRVENABLEDATA* driver);
// Records the driver's device (DrvEnablePDEV's result); surfaces associated
// with the device afterwards get it as dhpdev.
PLATAPI BOOL EngCompleteHostDevice(HDEV hdev, DHPDEV dhpdev);
PLATAPI BOOL EngDeleteHostDevice(HDEV hdev);
// The entry of function number index of the device's driver, or null.
PLATAPI PFN EngHostDeviceFunction(HDEV hdev, ULONG index);

// A device surface of the given size and format (BMF_*); it has no bits the
// platform can read.
PLATAPI HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG format);
// Binds a surface to a device created by EngCreateHostDevice (or to any
// device handle, then no call is made back) and records the hooks.
PLATAPI BOOL EngAssociateSurface(HSURF surface, HDEV hdev, FLONG hooks);
PLATAPI BOOL EngMarkBandingSurface(HSURF surface);
// A memory bitmap; width is the row length in bytes (0: the 4-byte aligned
// minimum); bits, with BMF_USERMEM, is the caller's memory, else the
// platform allocates (zeroed unless BMF_NOZEROINIT).
PLATAPI HBITMAP EngCreateBitmap(SIZEL size, LONG width, ULONG format, FLONG flags, void* bits);
PLATAPI BOOL EngDeleteSurface(HSURF surface);
PLATAPI SURFOBJ* EngLockSurface(HSURF surface);
PLATAPI void EngUnlockSurface(SURFOBJ* surface);
// Properties of a surface that the public record does not carry.
PLATAPI FLONG EngSurfaceHooks(HSURF surface);
PLATAPI BOOL EngIsBandingSurface(HSURF surface);
// Fills the rectangle (null: all) of a memory bitmap with the colour index;
// a device surface cannot be erased (FALSE).
PLATAPI BOOL EngEraseSurface(SURFOBJ* surface, RECTL* rect, ULONG colour);
PLATAPI HPALETTE EngCreatePalette(ULONG mode, ULONG count, ULONG* colours, FLONG red, FLONG green, FLONG blue);
PLATAPI BOOL EngDeletePalette(HPALETTE palette);

// ---- Engine services: drawing -------------------------------------------------
// Raster operations on memory bitmaps (ROP3 from the low byte of rop4, solid
// brushes only, the source translated through xlate), and nearest-neighbour
// stretching. A device-surface target is drawn through the driver's
// DrvCopyBits when the surface hooks HOOK_COPYBITS (a non-copy operation is
// first rendered into a white 24-bit bitmap of the target rectangle); a call
// back into the same surface from inside that call fails.
PLATAPI BOOL EngBitBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dstRect,
                       POINTL* srcPoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ULONG rop4);
PLATAPI BOOL EngStretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                           COLORADJUSTMENT* colourAdjust, POINTL* halftoneOrigin, RECTL* dstRect, RECTL* srcRect,
                           POINTL* maskPoint, ULONG mode);
PLATAPI BOOL EngCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dstRect, POINTL* srcPoint);

// ---- Object services ----------------------------------------------------------

// A brush of the host: solid (colour index) or a pattern brush
// (solid = 0xFFFFFFFF) with its pattern, mask, translation and hatch index;
// the driver realizes it for the target surface on first use. Null on bad
// arguments or without memory.
PLATAPI BRUSHOBJ* EngCreateBrush(ULONG solid, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate,
                                 ULONG hatch);
// Frees a brush of EngCreateBrush with its realization; FALSE for others.
PLATAPI BOOL EngDeleteBrush(BRUSHOBJ* brush);
// A zeroed block of size bytes for the driver's realization of a brush of
// EngCreateBrush, freed with the brush; it becomes pvRbrush when the
// realization succeeds. Null for other brushes, a size of 0 or without memory.
PLATAPI void* BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, ULONG size);
// The realization: pvRbrush when set; else, for a brush of EngCreateBrush,
// the driver's DrvRealizeBrush is called through the target surface's device
// and its block kept. Null when that fails, or for a solid brush.
PLATAPI void* BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush);
PLATAPI ULONG XLATEOBJ_iXlate(XLATEOBJ* xlate, ULONG colour);
// Starts an enumeration; the number of rectangles, or 0xFFFFFFFF when it
// exceeds limit (0: no limit).
PLATAPI ULONG CLIPOBJ_cEnumStart(CLIPOBJ* clip, BOOL all, ULONG type, ULONG direction, ULONG limit);
// Fills buffer (an ENUMRECTS of size bytes) with the next rectangles; TRUE
// while more follow.
PLATAPI BOOL CLIPOBJ_bEnum(CLIPOBJ* clip, ULONG size, ULONG* buffer);

// ---- Paths --------------------------------------------------------------------
// A path of the host: figures (subpaths) of lines and Bezier curves in 28.4
// device coordinates. The host builds it with EngCreatePath and the
// PlatPath* calls and frees it with EngDeletePath; the driver reads it only
// through the PATHOBJ_ calls.

struct RECTFX {
  FIX xLeft;
  FIX yTop;
  FIX xRight;
  FIX yBottom;
};
static_assert(sizeof(RECTFX) == 16);

// PATHOBJ::fl.
enum : FLONG {
  PO_BEZIERS = 0x1,
};

// One batch of an enumeration: a run of points of one kind within a subpath.
struct PATHDATA {
  FLONG flags;      // PD_*
  ULONG count;      // points in pptfx
  POINTFIX* pptfx;  // the host's points, valid until the next call
};
static_assert(sizeof(PATHDATA) == 12 && offsetof(PATHDATA, pptfx) == 8);
enum : FLONG {
  PD_BEGINSUBPATH = 0x1,  // the first point is the subpath's start point
  PD_ENDSUBPATH = 0x2,
  PD_RESETSTYLE = 0x4,
  PD_CLOSEFIGURE = 0x8,   // with PD_ENDSUBPATH: a line back to the start point
  PD_BEZIERS = 0x10,      // points come in threes: two control points and an end point
};

// Line attributes (LINEATTRS::fl, iJoin, iEndCap).
enum : FLONG {
  LA_GEOMETRIC = 0x1,
  LA_ALTERNATE = 0x2,
  LA_STARTGAP = 0x4,
  LA_STYLED = 0x8,
};
enum : ULONG {
  JOIN_ROUND = 0,
  JOIN_BEVEL = 1,
  JOIN_MITER = 2,
  ENDCAP_ROUND = 0,
  ENDCAP_SQUARE = 1,
  ENDCAP_BUTT = 2,
};
// Fill modes of the path fills.
enum : FLONG {
  FP_ALTERNATEMODE = 0x1,
  FP_WINDINGMODE = 0x2,
};

// An empty path; null without memory.
PLATAPI PATHOBJ* EngCreatePath(void);
// Frees a path of EngCreatePath (null is ignored).
PLATAPI void EngDeletePath(PATHOBJ* path);
// Starts a new figure at point. A figure that has only its start point stays
// in the path as a one-point subpath.
PLATAPI BOOL PlatPathMoveTo(PATHOBJ* path, POINTFIX point);
// Appends count line ends (LineTo) or count / 3 curves (BezierTo: two
// control points and an end point each) to the current figure. FALSE with
// ERROR_INVALID_PARAMETER without a current figure (no MoveTo yet, or the
// figure was closed), for null points, a count of 0, or a Bezier count that
// is not a multiple of 3; the path is then unchanged.
PLATAPI BOOL PlatPathLineTo(PATHOBJ* path, ULONG count, const POINTFIX* points);
PLATAPI BOOL PlatPathBezierTo(PATHOBJ* path, ULONG count, const POINTFIX* points);
// Closes the current figure; the next figure needs a MoveTo. FALSE without a
// current figure.
PLATAPI BOOL PlatPathCloseFigure(PATHOBJ* path);

// Rewinds the enumeration to the first batch.
PLATAPI void PATHOBJ_vEnumStart(PATHOBJ* path);
// The next batch: one per run of lines or of curves within a subpath. The
// first batch of a subpath carries PD_BEGINSUBPATH | PD_RESETSTYLE and the
// start point before its own points; the last carries PD_ENDSUBPATH (and
// PD_CLOSEFIGURE when the figure was closed). TRUE while more batches
// follow; past the end (or for an empty path) the batch has no points.
PLATAPI BOOL PATHOBJ_bEnum(PATHOBJ* path, PATHDATA* data);
// The smallest rectangle holding every point, control points included
// (inclusive, 28.4); all zero for an empty path.
PLATAPI void PATHOBJ_vGetBounds(PATHOBJ* path, RECTFX* bounds);

// ---- Run-length bitmaps -------------------------------------------------------
// Bitmap formats whose bits are a run-length stream of 4- or 8-bit pixels,
// rows bottom-up: a pair n, v repeats v n times (4 bits: v holds two pixels,
// high nibble first, used alternately); 0, 0 ends the line; 0, 1 ends the
// bitmap; 0, 2, dx, dy moves dx + dy x width pixels on; 0, n (n >= 3) is
// followed by n literal pixels, padded to an even byte count. EngCreateBitmap
// makes such a bitmap with width = the stream's byte count (cjBits) and bits
// = the stream (BMF_USERMEM; without bits a zeroed stream of that size is
// allocated). EngBitBlt, EngCopyBits and EngStretchBlt decode a run-length
// source into a plain 4- or 8-bit bitmap of its size before drawing: codes
// beyond cjBits are never read (the pixels they would cover stay 0) and
// pixels beyond the bitmap's rows and width are dropped.
enum : ULONG {
  BMF_4RLE = 7,
  BMF_8RLE = 8,
};
