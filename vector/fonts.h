// The printer's 45 resident fonts as device fonts of the graphics engine, and
// the engine's queries about them.
//
// Each font's metrics are a printer-font-metric image (PFM) in Orrigfx's
// resources (type 258, ids 1..45). At device enable every image is checked
// and turned into an NTM: pointers into the image plus an IFIMETRICS block
// built for the engine. The PFM is packed little-endian data, so its records
// are declared packed and read in place.
#pragma once
#include <cstddef>

#include "plat/base.h"
#include "plat/engine.h"

// ---- Device-record fields used by the font code ------------------------------

namespace fontpdev {
enum : DWORD {
  kDevmode = 4,          // pointer: the device's devmode (resolutions)
  kModule = 8,           // handle: Orrigfx's module (the font resources)
  kPointWidth = 156,     // i32: point width in 1/100 point (GetPointSize)
  kScaledFont = 180,     // i32: width and height of the font differ
  kFontArray = 240,      // pointer: NTM* per device font
  kResidentFonts = 244,  // u32: number of resident fonts (45, or 0)
  kFurtherFonts = 248,   // u32: number of further device fonts (0)
  kLayout = 8056,        // LAYOUT: the page layout (N-up cell scale)
};
}  // namespace fontpdev

// ---- Printer-font-metric image -----------------------------------------------

constexpr WORD kPfmResourceType = 258;
constexpr DWORD kResidentFontCount = 45;

#pragma pack(push, 1)
struct PFMHEADER {
  WORD dfVersion;
  DWORD dfSize;
  char dfCopyright[60];
  WORD dfType;
  WORD dfPoints;
  WORD dfVertRes;
  WORD dfHorizRes;
  WORD dfAscent;
  WORD dfInternalLeading;
  WORD dfExternalLeading;
  BYTE dfItalic;
  BYTE dfUnderline;
  BYTE dfStrikeOut;
  WORD dfWeight;
  BYTE dfCharSet;
  WORD dfPixWidth;
  WORD dfPixHeight;
  BYTE dfPitchAndFamily;
  WORD dfAvgWidth;
  WORD dfMaxWidth;
  BYTE dfFirstChar;
  BYTE dfLastChar;
  BYTE dfDefaultChar;
  BYTE dfBreakChar;
  WORD dfWidthBytes;
  DWORD dfDevice;
  DWORD dfFace;
  DWORD dfBitsPointer;
  DWORD dfBitsOffset;
};
struct PFMEXTENSION {
  WORD dfSizeFields;
  DWORD dfExtMetricsOffset;
  DWORD dfExtentTable;
  DWORD dfOriginTable;
  DWORD dfPairKernTable;
  DWORD dfTrackKernTable;
  DWORD dfDriverInfo;
  DWORD dfReserved;
};
#pragma pack(pop)
static_assert(sizeof(PFMHEADER) == 117);
static_assert(offsetof(PFMHEADER, dfType) == 66 && offsetof(PFMHEADER, dfAscent) == 74);
static_assert(offsetof(PFMHEADER, dfWeight) == 83 && offsetof(PFMHEADER, dfPitchAndFamily) == 90);
static_assert(offsetof(PFMHEADER, dfFirstChar) == 95 && offsetof(PFMHEADER, dfFace) == 105);
static_assert(sizeof(PFMEXTENSION) == 30);

struct EXTTEXTMETRIC {
  SHORT etmSize;
  SHORT etmPointSize;
  SHORT etmOrientation;
  SHORT etmMasterHeight;
  SHORT etmMinScale;
  SHORT etmMaxScale;
  SHORT etmMasterUnits;
  SHORT etmCapHeight;
  SHORT etmXHeight;
  SHORT etmLowerCaseAscent;
  SHORT etmLowerCaseDescent;
  SHORT etmSlant;
  SHORT etmSuperScript;
  SHORT etmSubScript;
  SHORT etmSuperScriptSize;
  SHORT etmSubScriptSize;
  SHORT etmUnderlineOffset;
  SHORT etmUnderlineWidth;
  SHORT etmDoubleUpperUnderlineOffset;
  SHORT etmDoubleLowerUnderlineOffset;
  SHORT etmDoubleUpperUnderlineWidth;
  SHORT etmDoubleLowerUnderlineWidth;
  SHORT etmStrikeOutOffset;
  SHORT etmStrikeOutWidth;
  WORD etmKernPairs;
  WORD etmKernTracks;
} __attribute__((packed));
static_assert(sizeof(EXTTEXTMETRIC) == 52);
static_assert(offsetof(EXTTEXTMETRIC, etmMasterUnits) == 12 && offsetof(EXTTEXTMETRIC, etmKernPairs) == 48);

// Offset of the width table; it holds dfLastChar - dfFirstChar + 2 entries.
constexpr DWORD kPfmWidthTable = 117;

// ---- Device font -----------------------------------------------------------

struct NTM {
  const BYTE* pPfm;                  // the PFM image (resource memory, not copied)
  IFIMETRICS* pIfi;                  // built for the font (owned)
  const PFMEXTENSION* pExtension;    // inside the image
  const EXTTEXTMETRIC* pEtm;         // inside the image
  void* pExtra;                      // owned when set
};
static_assert(sizeof(NTM) == 20);

extern const char* const DeviceFaceNames[kResidentFontCount + 1];  // null-terminated
extern const char* const Styles[kResidentFontCount];
extern const WORD DevTypeFace[kResidentFontCount + 1];              // 0-terminated

// The family name of a PFM image (its dfFace text).
inline const char* PfmFamily(const BYTE* pfm) {
  return reinterpret_cast<const char*>(pfm) + reinterpret_cast<const PFMHEADER*>(pfm)->dfFace;
}
// TRUE when the image of `size` bytes is a usable PFM: the header, width
// table, extension and extended metrics lie inside it, the character range
// is not reversed, the family name is terminated inside it and the master
// units are positive.
BOOL PCLCheckPfm(const BYTE* image, DWORD size);

// Loads resident font `id` (1 .. resident + further fonts) from Orrigfx's
// resources. Null on a bad id (ERROR_INVALID_PARAMETER), a missing or
// malformed resource (ERROR_RESOURCE_DATA_NOT_FOUND / ERROR_INVALID_DATA) or
// without memory.
NTM* GetFont(BYTE* pdev, DWORD id);
// Builds the NTM of a checked image of `size` bytes; frees it on failure.
NTM* PCLBuildNtmFromPfm(BYTE* pdev, const BYTE* image, DWORD size, DWORD id);
IFIMETRICS* PCLFillIfimetrics(BYTE* pdev, NTM* ntm, DWORD id);
// Frees the NTM with its owned blocks (the image stays with the module).
void PCLFreeNtm(NTM* ntm);

// Byte size of the family-name list; written at ifi + dpwszFamilyName when a
// block is given.
ULONG cjGetFamilyAliases(IFIMETRICS* ifi, const char* family);
void GetFirstLastChar(IFIMETRICS* ifi);
BYTE WinwtToPanwt(USHORT weight);
USHORT fsSelectionFlags(const BYTE* pfm);

// The device font of face 1 .. resident + further fonts, or null with
// ERROR_INVALID_PARAMETER.
NTM* PCLDeviceFont(BYTE* pdev, ULONG face);
// The PFM width of a glyph handle; FALSE when it lies past the width table.
BOOL PCLGlyphWidth(const NTM* ntm, HGLYPH hg, LONG* width);

IFIMETRICS* PDLQueryFont(void* dhpdev, ULONG_PTR file, ULONG face, ULONG_PTR* id, BYTE* pdev);

// ---- Engine queries ------------------------------------------------------------

enum : ULONG {
  QFT_KERNPAIRS = 2,
  QFT_GLYPHSET = 3,
  QFD_GLYPHANDBITMAP = 1,
  QFD_MAXEXTENTS = 3,
  QAW_GETWIDTHS = 0,
  QAW_GETEASYWIDTHS = 1,
  QUERYESCSUPPORT = 8,
  GETEXTENDEDTEXTMETRICS = 256,
};

extern FD_GLYPHSET* gpGlyphSet;
BOOL ComputePCLGlyphSet();
void FreePCLGlyphSet();

void* PDLQueryFontTree(void* dhpdev, ULONG_PTR file, ULONG face, ULONG mode, ULONG_PTR* id, BYTE* pdev);
LONG PDLQueryFontData(void* dhpdev, FONTOBJ* font, ULONG mode, HGLYPH hg, GLYPHDATA* glyphData, void* buffer,
                      ULONG size, BYTE* pdev);
BOOL PDLQueryAdvanceWidths(void* dhpdev, FONTOBJ* font, ULONG mode, const HGLYPH* glyphs, void* widths,
                           ULONG count, BYTE* pdev);
ULONG PDLFontManagement(void* surface, FONTOBJ* font, ULONG mode, ULONG inSize, const void* in, ULONG outSize,
                        void* out, BYTE* pdev);
LONG GetPointSize(BYTE* pdev, FONTOBJ* font, LONG* height);
LONG iHipot(LONG x, LONG y);
LONG RndToQtrPt(LONG size);
