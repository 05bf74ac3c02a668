// Resident printer fonts: the face, style and typeface tables, the family
// aliases, and the device-font descriptions built from the PFM resources.
#include "vector/fonts.h"

#include <cstring>

#include "config/drvmem.h"
#include "config/envdevmode.h"
#include "plat/loader.h"
#include "plat/strings.h"
#include "render/common/prndata.h"

// Indexed by font id minus 1, so "CG Times" is id 1 and "Courier" id 9. Styles and DevTypeFace
// follow the same order, so a font added or moved here needs the same change there and in the PFM
// resource ids.
const char* const DeviceFaceNames[kResidentFontCount + 1] = {
    "CG Times", "CG Times Italic", "CG Times Bold", "CG Times Bold Italic",
    "Univers Medium", "Univers Medium Italic", "Univers Bold", "Univers Bold Italic",
    "Courier", "Courier Italic", "Courier Bold", "Courier Bold Italic",
    "Univers Medium Condensed", "Univers Medium Condensed Italic", "Univers Bold Condensed",
    "Univers Bold Condensed Italic",
    "Antique Olive", "Antique Olive Italic", "Antique Olive Bold",
    "Albertus Medium", "Albertus Extra Bold", "Clarendon Condensed", "Coronet",
    "Garamond Antiqua", "Garamond Kursiv", "Garamond Halbfett", "Garamond Kursiv Halbfett",
    "Letter Gothic", "Letter Gothic Italic", "Letter Gothic Bold",
    "Marigold",
    "CG Omega", "CG Omega Italic", "CG Omega Bold", "CG Omega Bold Italic",
    "Arial", "Arial Italic", "Arial Bold", "Arial Bold Italic",
    "Symbol",
    "Times New Roman", "Times New Roman Italic", "Times New Roman Bold", "Times New Roman Bold Italic",
    "Wingdings",
    nullptr,
};

namespace {
constexpr const char* R = "Regular";
constexpr const char* I = "Italic";
constexpr const char* B = "Bold";
constexpr const char* BI = "Bold Italic";
}  // namespace

const char* const Styles[kResidentFontCount] = {
    R, I, B, BI,  R, I, B, BI,  R, I, B, BI,  R, I, B, BI,  // CG Times .. Univers Condensed
    R, I, B,                                                // Antique Olive
    R, R, R, R,                                             // Albertus, Clarendon, Coronet
    R, I, B, BI,                                            // Garamond
    R, I, B,                                                // Letter Gothic
    R,                                                      // Marigold
    R, I, B, BI,  R, I, B, BI,                              // CG Omega, Arial
    R,                                                      // Symbol
    R, I, B, BI,                                            // Times New Roman
    R,                                                      // Wingdings
};

// Faces of one family share a number, and the condensed Univers faces share theirs with plain
// Univers. The last 0 pairs with the closing null of the names.
const WORD DevTypeFace[kResidentFontCount + 1] = {
    4101, 4101, 4101, 4101, 4148, 4148, 4148, 4148, 4099, 4099, 4099, 4099,
    4148, 4148, 4148, 4148, 4168, 4168, 4168, 4362, 4362, 4140, 4116,
    4197, 4197, 4197, 4197, 4102, 4102, 4102, 4297,
    4113, 4113, 4113, 4113, 16602, 16602, 16602, 16602, 16686,
    16901, 16901, 16901, 16901, 31402, 0,
};

namespace {

// In each alias list the first entry is the family name that FindAliases looks for; the rest, up
// to the null, are names offered as equivalents.
const char* const TimesAlias[] = {"CG Times", "CG Times (WN)", "CG Times (W1)", "CG Times (US)",
                                  "CG Times (R8)", "CG Times (E1)", nullptr};
const char* const UniversAlias[] = {"Univers", "Univers (WN)", "Univers (W1)", "Helv", "Helvetica",
                                    "Swiss", "MS Sans Serif", "Universe", nullptr};
const char* const UniversCndAlias[] = {"Univers Condensed", "Univers Cd (WN)", "Univers Cd (W1)",
                                       "Universe Condensed", nullptr};
const char* const AntiqueOliveAlias[] = {"Antique Olive", "Antique Olv (WN)", "Antique Olv (W1)", nullptr};
const char* const AlbertusAlias[] = {"Albertus Medium", "Albertus", "Albertus (WN)", "Albertus (W1)", nullptr};
const char* const AlbertusXBAlias[] = {"Albertus Extra Bold", "Albertus Xb", "Albertus Xb (WN)",
                                       "Albertus Xb (W1)", nullptr};
const char* const ClarendonCndAlias[] = {"Clarendon Condensed", "Clarendon Cd (WN)", "Clarendon Condensed Bold",
                                         "Clarendon Cd (W1)", nullptr};
const char* const CoronetAlias[] = {"Coronet", "Coronet (WN)", "Coronet (W1)", nullptr};
const char* const CourierAlias[] = {"Courier", "Courier (WN)", "Courier (W1)", nullptr};
const char* const GaramondAlias[] = {"Garamond", "Garmond (WN)", "Garmond (W1)", "ITC Garamond",
                                     "Garamond (US)", "Garamond (R8)", "Garamond (E1)", "AGaramond", nullptr};
const char* const LtrGothicAlias[] = {"Letter Gothic", "Letter Gothic (WN)", "LetterGothic",
                                      "Letter Gothic (W1)", nullptr};
const char* const MarigoldAlias[] = {"Marigold", "Marigold (WN)", "Marigold (W1)", nullptr};
const char* const CGOmegaAlias[] = {"CG Omega", "CG Omega (WN)", "CG Omega (W1)", nullptr};
const char* const ArialAlias[] = {"Arial", "M Arial (WN)", nullptr};
const char* const SymbolAlias[] = {"Symbol", "M Symbol (UD)", nullptr};
const char* const TimesNewAlias[] = {"Times New Roman", "M Times New (WN)", "Tms Rmn", "Times Roman", "Times",
                                     "TmsRmn", "Varitimes", "Dutch", "MS Serif", "TimesRoman", "Times New",
                                     nullptr};
const char* const WingDingsAlias[] = {"Wingdings", "Wingdings (UD)", nullptr};

const char* const* const kAliasLists[] = {
    TimesAlias,   UniversAlias,   UniversCndAlias, AntiqueOliveAlias, AlbertusAlias, AlbertusXBAlias,
    ClarendonCndAlias, CoronetAlias, CourierAlias, GaramondAlias, LtrGothicAlias, MarigoldAlias,
    CGOmegaAlias, ArialAlias, SymbolAlias, TimesNewAlias, WingDingsAlias,
};
static_assert(sizeof kAliasLists / sizeof kAliasLists[0] == 17);

// Compares only the first name of each list, and with case: "Univers" finds its list, "Helvetica"
// does not. On null the caller uses the family name alone.
const char* const* FindAliases(const char* family) {
  for (const char* const* list : kAliasLists)
    if (std::strcmp(list[0], family) == 0) return list;
  return nullptr;
}

// UTF-16 form of one ANSI code.
WCHAR AnsiToWide(BYTE code) {
  char c = static_cast<char>(code);
  WCHAR wc = 0;
  // A byte that is no character by itself, such as a lead byte in a double-byte code page, falls
  // back to its own code.
  if (MultiByteToWideChar(CP_ACP, 0, &c, 1, &wc, 1) != 1) wc = code;
  return wc;
}

// Bytes of an ANSI text as UTF-16 with its terminator.
ULONG WideBytes(const char* s) { return static_cast<ULONG>((std::strlen(s) + 1) * sizeof(WCHAR)); }

const PFMHEADER* Header(const NTM* ntm) { return reinterpret_cast<const PFMHEADER*>(ntm->pPfm); }

// The index counts from dfFirstChar, not from code 0. The value is put together from bytes, low
// byte first, so the table need not be aligned.
WORD WidthEntry(const BYTE* pfm, DWORD index) {
  const BYTE* p = pfm + kPfmWidthTable + 2 * index;
  return static_cast<WORD>(p[0] | p[1] << 8);
}

// The width table holds one entry more than there are characters. With first 32 and last 255 that
// is 225 entries, so the extension begins 450 bytes after the start of the table.
DWORD ExtensionOffset(const PFMHEADER* p) {
  return kPfmWidthTable + 2u * (DWORD(p->dfLastChar) - p->dfFirstChar + 2u);
}

}  // namespace

// Tests the offsets that the font code follows, so that PCLFillIfimetrics and PCLGlyphWidth can
// read the image without size checks of their own.
BOOL PCLCheckPfm(const BYTE* image, DWORD size) {
  if (!image || size < sizeof(PFMHEADER)) return FALSE;
  const auto* p = reinterpret_cast<const PFMHEADER*>(image);
  if (p->dfFirstChar > p->dfLastChar) return FALSE;
  const DWORD ext = ExtensionOffset(p);
  // The order matters: the subtraction is unsigned and would wrap if ext were larger than size.
  // The metrics offset below is tested the same way.
  if (ext > size || size - ext < sizeof(PFMEXTENSION)) return FALSE;
  const auto* e = reinterpret_cast<const PFMEXTENSION*>(image + ext);
  const DWORD etm = e->dfExtMetricsOffset;
  if (etm < sizeof(PFMHEADER) || etm > size || size - etm < sizeof(EXTTEXTMETRIC)) return FALSE;
  // This becomes fwdUnitsPerEm, by which PDLQueryFontData divides, so 0 has to be refused here.
  if (reinterpret_cast<const EXTTEXTMETRIC*>(image + etm)->etmMasterUnits <= 0) return FALSE;
  const DWORD face = p->dfFace;
  if (face < sizeof(PFMHEADER) || face >= size) return FALSE;
  // The face name is a C string, so its terminator must lie inside the image.
  if (!std::memchr(image + face, 0, size - face)) return FALSE;
  return TRUE;
}

// Meant to be called twice: with a null ifi it returns the bytes needed, then with the record it
// writes the names at dpwszFamilyName. Both passes must count alike, or the names would run into
// the strings stored behind them.
ULONG cjGetFamilyAliases(IFIMETRICS* ifi, const char* family) {
  if (!family) return 0;
  WCHAR* out = ifi ? reinterpret_cast<WCHAR*>(reinterpret_cast<BYTE*>(ifi) + ifi->dpwszFamilyName) : nullptr;
  const char* const* list = FindAliases(family);
  if (!list) {
    if (ifi) {
      strcpy2WChar(out, family);
      ifi->flInfo &= ~FM_INFO_FAMILY_EQUIV;
    }
    return WideBytes(family);
  }
  ULONG bytes = 0;
  // For "Symbol" the two names take 14 and 28 bytes; with the 4 closing bytes the result is 46.
  for (const char* const* a = list; *a; ++a) {
    if (out) {
      strcpy2WChar(out, *a);
      out += std::strlen(*a) + 1;
    }
    bytes += WideBytes(*a);
  }
  if (ifi) {
    // Two more zero characters close the list, and the return value counts them.
    out[0] = 0;
    out[1] = 0;
    ifi->flInfo |= FM_INFO_FAMILY_EQUIV;
  }
  return bytes + 2 * sizeof(WCHAR);
}

// All 256 codes are converted because Unicode order does not follow ANSI order: in code page 1252,
// 0x99 becomes U+2122 while 0xFF becomes U+00FF.
void GetFirstLastChar(IFIMETRICS* ifi) {
  WCHAR lo = 0xFFFF, hi = 0;
  for (int c = 0; c < 256; ++c) {
    WCHAR wc = AnsiToWide(static_cast<BYTE>(c));
    if (wc < lo) lo = wc;
    if (wc > hi) hi = wc;
  }
  ifi->wcFirstChar = lo;
  ifi->wcLastChar = hi;
}

// The results do not rise steadily because PANOSE numbers thin as 4, after very light 2 and light
// 3. Only exact hundreds match; 450 gives 0, which is PANOSE's "any".
BYTE WinwtToPanwt(USHORT weight) {
  switch (weight) {
    case 100: return 4;
    case 200: return 2;
    case 300: return 3;
    case 400:
    case 500: return 6;
    case 600: return 7;
    case 700: return 8;
    case 800: return 9;
    case 900: return 10;
    default: return 0;
  }
}

USHORT fsSelectionFlags(const BYTE* pfm) {
  const auto* p = reinterpret_cast<const PFMHEADER*>(pfm);
  USHORT fl = 0;
  if (p->dfItalic) fl |= FM_SEL_ITALIC;
  if (p->dfUnderline) fl |= FM_SEL_UNDERSCORE;
  if (p->dfStrikeOut) fl |= FM_SEL_STRIKEOUT;
  // Uses the raw PFM weight: 400 is regular, 700 is bold, and a lighter weight such as 300 gets
  // neither flag.
  if (p->dfWeight == 400) fl |= FM_SEL_REGULAR;
  else if (p->dfWeight > 400) fl |= FM_SEL_BOLD;
  return fl;
}

// Builds the record as one allocation: the structure, the family names, the face name twice and
// the style name, each reached by an offset from the start. pPfm and pEtm must be set before the
// call. The caller owns the result, which PCLFreeNtm releases through pIfi.
IFIMETRICS* PCLFillIfimetrics(BYTE* pdev, NTM* ntm, DWORD id) {
  if (!pdev || !ntm || !ntm->pPfm || !ntm->pEtm || id < 1 || id > kResidentFontCount) return nullptr;
  ENVDEVMODE* dm;
  std::memcpy(&dm, pdev + fontpdev::kDevmode, sizeof dm);
  if (!dm) return nullptr;
  const LONG xRes = dm->dm.dmPrintQuality, yRes = dm->dm.dmYResolution;
  const PFMHEADER* P = Header(ntm);
  const EXTTEXTMETRIC* E = ntm->pEtm;
  const char* family = PfmFamily(ntm->pPfm);
  const char* face = DeviceFaceNames[id - 1];
  const char* style = Styles[id - 1];

  const ULONG familyBytes = cjGetFamilyAliases(nullptr, family);
  const ULONG faceBytes = WideBytes(face), styleBytes = WideBytes(style);
  const ULONG size = (sizeof(IFIMETRICS) + familyBytes + 2 * faceBytes + styleBytes + 3) & ~3u;
  auto* ifi = static_cast<IFIMETRICS*>(DrvAlloc(size));
  if (!ifi) return nullptr;
  BYTE* base = reinterpret_cast<BYTE*>(ifi);
  ifi->cjThis = size;
  ifi->dpwszFamilyName = sizeof(IFIMETRICS);
  ifi->dpwszFaceName = static_cast<PTRDIFF>(ifi->dpwszFamilyName + familyBytes);
  ifi->dpwszUniqueName = static_cast<PTRDIFF>(ifi->dpwszFaceName + faceBytes);
  ifi->dpwszStyleName = static_cast<PTRDIFF>(ifi->dpwszUniqueName + faceBytes);
  strcpy2WChar(reinterpret_cast<WCHAR*>(base + ifi->dpwszFaceName), face);
  strcpy2WChar(reinterpret_cast<WCHAR*>(base + ifi->dpwszUniqueName), face);
  strcpy2WChar(reinterpret_cast<WCHAR*>(base + ifi->dpwszStyleName), style);

  // A PFM marks fixed pitch with 0 in the low bits, the engine's metrics with 1. So 0x30 becomes
  // 0x31 below, and 0x11 becomes 0x12.
  const bool fixed = (P->dfPitchAndFamily & 0x0F) == 0;
  ifi->flInfo = FM_INFO_TECH_BITMAP | FM_INFO_ARB_XFORMS | FM_INFO_1BPP | FM_INFO_INTEGER_WIDTH |
                FM_INFO_NOT_CONTIGUOUS | FM_INFO_RIGHT_HANDED;
  if (fixed) ifi->flInfo |= FM_INFO_CONSTANT_WIDTH | FM_INFO_OPTICALLY_FIXED_PITCH;
  // Has to follow both the family offset and the assignment to flInfo: it writes through the one
  // and changes a bit in the other.
  cjGetFamilyAliases(ifi, family);

  ifi->jWinCharSet = P->dfCharSet == 200 ? 0 : P->dfCharSet;
  ifi->jWinPitchAndFamily = static_cast<BYTE>((P->dfPitchAndFamily & 0xF0) | (fixed ? 1 : 2));
  ifi->usWinWeight = (P->dfWeight < 100 || P->dfWeight > 900) ? 400 : P->dfWeight;
  ifi->fsSelection = fsSelectionFlags(ntm->pPfm);
  ifi->fsType = 2;

  ifi->fwdUnitsPerEm = E->etmMasterUnits;
  ifi->fwdLowestPPEm = E->etmMinScale;
  ifi->fwdWinAscender = static_cast<FWORD>(P->dfAscent + P->dfExternalLeading);
  // The Windows descender is a distance below the baseline (positive, as
  // TrueType metrics give it); the Mac and typographic descenders and the
  // font box's bottom are coordinates (negative).
  ifi->fwdWinDescender = static_cast<FWORD>(E->etmLowerCaseDescent);
  ifi->fwdMacAscender = ifi->fwdTypoAscender = ifi->fwdWinAscender;
  ifi->fwdMacDescender = ifi->fwdTypoDescender = static_cast<FWORD>(-ifi->fwdWinDescender);
  ifi->fwdMacLineGap = ifi->fwdTypoLineGap = 0;

  LONG avg = P->dfAvgWidth;
  if (avg == 0) {
    // Without an average in the PFM, the rounded mean of the widths is used: 500 and 501 give
    // (1001 + 1) / 2 = 501.
    const DWORD n = DWORD(P->dfLastChar) - P->dfFirstChar + 1;
    DWORD sum = 0;
    for (DWORD i = 0; i < n; ++i) sum += WidthEntry(ntm->pPfm, i);
    avg = static_cast<LONG>((sum + n / 2) / n);
  }
  LONG maxInc = P->dfMaxWidth;
  if (maxInc < avg) maxInc = avg;
  ifi->fwdAveCharWidth = static_cast<FWORD>(avg);
  ifi->fwdMaxCharInc = static_cast<FWORD>(maxInc);

  ifi->fwdSubscriptYSize = E->etmSubScriptSize;
  ifi->fwdSubscriptYOffset = E->etmSubScript;
  ifi->fwdSuperscriptYSize = E->etmSuperScriptSize;
  ifi->fwdSuperscriptYOffset = E->etmSuperScript;

  ifi->fwdUnderscoreSize = E->etmUnderlineWidth;
  ifi->fwdUnderscorePosition = static_cast<FWORD>(E->etmDoubleLowerUnderlineOffset + E->etmUnderlineWidth);
  ifi->fwdStrikeoutSize = E->etmStrikeOutWidth;
  ifi->fwdStrikeoutPosition = E->etmStrikeOutOffset;
  ifi->fwdCapHeight = E->etmCapHeight;
  ifi->fwdXHeight = E->etmXHeight;

  ifi->chFirstChar = P->dfFirstChar;
  ifi->chLastChar = P->dfLastChar;
  ifi->chDefaultChar = 0x20;
  // A PFM stores the break character relative to the first one: first 32 and break 0 give 32.
  ifi->chBreakChar = static_cast<BYTE>(P->dfBreakChar + P->dfFirstChar);
  ifi->wcDefaultChar = AnsiToWide(ifi->chDefaultChar);
  ifi->wcBreakChar = AnsiToWide(ifi->chBreakChar);
  GetFirstLastChar(ifi);

  ifi->ptlBaseline = {1, 0};
  ifi->ptlAspect = {xRes, yRes};
  ifi->lItalicAngle = E->etmSlant;
  ifi->ptlCaret = E->etmSlant == 0 ? POINTL{0, 1} : POINTL{1, 2};
  // The baseline is y = 0, so the bottom is negative. PDLQueryFontData takes the ink extents,
  // ascender and descender from this box.
  ifi->rclFontBox = {0, ifi->fwdWinAscender, maxInc, -ifi->fwdWinDescender};

  std::memcpy(ifi->achVendId, "Unkn", 4);
  ifi->cKerningPairs = E->etmKernPairs;
  ifi->ulPanoseCulture = 0;
  ifi->panose.bFamilyType = 0;
  // 11 is PANOSE's normal sans serif, chosen for the Swiss family 0x20; the proportion 9 below
  // stands for monospaced.
  ifi->panose.bSerifStyle = (P->dfPitchAndFamily & 0xF0) == 0x20 ? 11 : 0;
  ifi->panose.bWeight = WinwtToPanwt(ifi->usWinWeight);
  ifi->panose.bProportion = fixed ? 9 : 0;
  return ifi;
}

// Frees what the font owns. pPfm, pEtm and pExtension point into the resource image and are left
// alone.
void PCLFreeNtm(NTM* ntm) {
  if (!ntm) return;
  if (ntm->pIfi) DrvFree(ntm->pIfi);
  if (ntm->pExtra) DrvFree(ntm->pExtra);
  DrvFree(ntm);
}

// The image is not copied: the font keeps pointers into it, so it has to live as long as the font
// does. The extension leads to the text metrics, which PCLFillIfimetrics needs, and that fixes the
// order of the steps.
NTM* PCLBuildNtmFromPfm(BYTE* pdev, const BYTE* image, DWORD size, DWORD id) {
  if (!PCLCheckPfm(image, size)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  auto* ntm = static_cast<NTM*>(DrvAlloc(sizeof(NTM)));
  if (!ntm) return nullptr;
  const auto* p = reinterpret_cast<const PFMHEADER*>(image);
  ntm->pPfm = image;
  ntm->pExtension = reinterpret_cast<const PFMEXTENSION*>(image + ExtensionOffset(p));
  ntm->pEtm = reinterpret_cast<const EXTTEXTMETRIC*>(image + ntm->pExtension->dfExtMetricsOffset);
  ntm->pIfi = PCLFillIfimetrics(pdev, ntm, id);
  if (!ntm->pIfi) {
    PCLFreeNtm(ntm);
    return nullptr;
  }
  return ntm;
}

namespace {

DWORD FontCount(const BYTE* pdev) {
  DWORD resident, further;
  std::memcpy(&resident, pdev + fontpdev::kResidentFonts, 4);
  std::memcpy(&further, pdev + fontpdev::kFurtherFonts, 4);
  return resident + further;
}

}  // namespace

// Builds a new font on each call, and the caller has to release it with PCLFreeNtm. Ids start at 1
// and run through the resident fonts and then the further ones.
NTM* GetFont(BYTE* pdev, DWORD id) {
  if (!pdev || id < 1 || id > FontCount(pdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The id is within the device's count but beyond the resident fonts, which are the ones loaded
  // from resources here, so the error code differs.
  if (id > kResidentFontCount) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  HMODULE module;
  std::memcpy(&module, pdev + fontpdev::kModule, sizeof module);
  if (!module) module = PlatModuleFromAddress(reinterpret_cast<const void*>(&GetFont));
  HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(kPfmResourceType));
  if (!res) return nullptr;
  const DWORD size = SizeofResource(module, res);
  HGLOBAL mem = LoadResource(module, res);
  const BYTE* image = mem ? static_cast<const BYTE*>(LockResource(mem)) : nullptr;
  NTM* ntm = image ? PCLBuildNtmFromPfm(pdev, image, size, id) : nullptr;
  // The font still points into the image after this call. FreeResource does not unmap a Win32
  // resource; the data stays for as long as the module is loaded.
  if (mem) FreeResource(mem);
  return ntm;
}

// Looks up a font that is already in the device's array; it loads nothing. Face 1 is entry 0. The
// pointer is borrowed, so callers must not free it.
NTM* PCLDeviceFont(BYTE* pdev, ULONG face) {
  NTM** fonts = nullptr;
  if (pdev) std::memcpy(&fonts, pdev + fontpdev::kFontArray, sizeof fonts);
  if (!pdev || face < 1 || face > FontCount(pdev) || !fonts || !fonts[face - 1]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return fonts[face - 1];
}

// Glyph handles are the character codes themselves: with first character 32, code 65 reads entry
// 33. The width is in the font's design units and is not written when the code lies outside the
// range.
BOOL PCLGlyphWidth(const NTM* ntm, HGLYPH hg, LONG* width) {
  const PFMHEADER* p = Header(ntm);
  if (hg < p->dfFirstChar || hg > p->dfLastChar) return FALSE;
  *width = WidthEntry(ntm->pPfm, hg - p->dfFirstChar);
  return TRUE;
}

IFIMETRICS* PDLQueryFont(void* dhpdev, ULONG_PTR file, ULONG face, ULONG_PTR* id, BYTE* pdev) {
  NTM* ntm = PCLDeviceFont(pdev, face);
  if (!ntm) return nullptr;
  if (id) *id = 0;
  // The record belongs to the font and is freed with it in PCLFreeNtm.
  return ntm->pIfi;
}
