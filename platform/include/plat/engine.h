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
