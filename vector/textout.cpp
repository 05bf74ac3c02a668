// Text output, font side: the text call of the drawing-function table, font
// mapping (substitution by metrics or by the user's table, fonts stored in
// the printer), and the selection of the printer font for the call.
#include <cstdint>
#include <cstring>

#include "config/drvlib.h"
#include "config/drvmem.h"
#include "config/envdevmode.h"
#include "plat/platform.h"
#include "render/common/colorcc.h"
#include "render/common/prndata.h"
#include "render/outfunc.h"
#include "render/pdev.h"
#include "vector/fonts.h"
#include "vector/hpglpath.h"
#include "vector/text.h"
#include "vector/ttf/ttfrec.h"

// Carries one text call from the engine's font to selected printer font and drawn glyphs.
// PDLTextOut fills a zeroed FONTSELECTINFO step by step: font mapping may turn the font into a
// printer font, then size, colour and clip flags are added, PCLSelectFont makes the font current
// in the printer, and DrawGlyphs prints with the same record. The PDEV remembers font id, resident
// key, point size and symbol set as last sent, so an unchanged selection sends nothing. Code that
// writes one of these commands must therefore update its field as well, or later calls skip
// commands they need.
static_assert(FONTSIM_MASK == (FO_SIM_BOLD | FO_SIM_ITALIC));
static_assert(SYMSET_ROMAN8 == 19 * 32 + 'U' - 64);
static_assert(SYMSET_SYMBOL == 19 * 32 + 'M' - 64);
static_assert(SYMSET_WINGDINGS == 579 * 32 + 'L' - 64);
static_assert(offsetof(PDEV, dwFontId) == 112 && offsetof(PDEV, dwNextSoftFontId) == 116);
static_assert(offsetof(PDEV, lReselect) == 184 && offsetof(PDEV, szFaceName) == 188);
static_assert(offsetof(PDEV, layout) == fontpdev::kLayout);

namespace {

constexpr DWORD kResidentFaceSymbol = 40;
constexpr DWORD kResidentFaceWingdings = 45;
// Download-method byte: bit 0x10 lets simulated fonts go out as outlines;
// the method itself (0 bitmap, 1 outline) is the rest of the byte.
constexpr BYTE kDownloadSimOutline = 0x10;
constexpr BYTE kDownloadMethodMask = static_cast<BYTE>(~kDownloadSimOutline);
// A UTF-16 name of the engine's metrics is read through a buffer this long.
constexpr DWORD kNameChars = 64;

DWORD DeviceFaceCount(const PDEV* pdev) { return pdev->cResidentFonts + pdev->cFurtherFonts; }

// Faces count from 1, so face 1 reads ppFonts[0]. Face 0 and a stored font's face (count + 2, see
// DownloadedIFace) give null.
NTM* ResidentNtm(PDEV* pdev, DWORD face) {
  if (face < 1 || face > DeviceFaceCount(pdev) || !pdev->ppFonts) return nullptr;
  return pdev->ppFonts[face - 1];
}

// The UTF-16 name at byte offset dp of the metrics, copied into `out` (at
// most kNameChars - 1 characters, terminated). A name outside the record
// (when its size is known) is empty.
void IfiName(const IFIMETRICS* ifi, PTRDIFF dp, WCHAR (&out)[kNameChars]) {
  out[0] = 0;
  if (!ifi || dp <= 0) return;
  DWORD limit = kNameChars - 1;
  if (ifi->cjThis) {
    if (static_cast<ULONG>(dp) >= ifi->cjThis) return;
    // Whole characters left in the record: with cjThis 200 and dp 190 the 10 bytes left allow 5,
    // so an unterminated name is not read past its end.
    const DWORD room = (ifi->cjThis - static_cast<ULONG>(dp)) / sizeof(WCHAR);
    if (room < limit) limit = room;
  }
  const auto* name = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + dp);
  DWORD n = 0;
  while (n < limit && name[n]) {
    out[n] = name[n];
    ++n;
  }
  out[n] = 0;
}

// ANSI copy of a UTF-16 name into a fixed field, cut to fit and terminated.
template <size_t N>
void ToAnsi(char (&out)[N], const WCHAR* in) {
  out[0] = 0;
  if (in) CopyUnicode2Str(out, in, static_cast<int>(N));
  // Set whatever the copy wrote, so a name that fills the field still ends inside it.
  out[N - 1] = 0;
}

// A terminated name into a fixed field, cut to fit and terminated.
template <size_t N, size_t M>
void CopyName(char (&out)[N], const char (&in)[M]) {
  // Bounded by the shorter of the two fields, less one for the terminator; neither the read nor
  // the write can run over.
  const size_t n = strnlen(in, (M < N ? M : N) - 1);
  std::memcpy(out, in, n);
  out[n] = 0;
}

// Folds A to Z only; bytes above 0x7F must match exactly.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (Fold(*a) != Fold(*b)) return false;
  // The loop ends at the shorter name, so "Arial" against "Arial Narrow" compares 0 with a space
  // here and is unequal.
  return *a == *b;
}
// `name` is longer than `prefix` and begins with it (ignoring case).
bool ExtendsNoCase(const char* name, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i)
    if (!name[i] || Fold(name[i]) != Fold(prefix[i])) return false;
  // `i` stands at the end of the prefix. An equal name yields false, so callers test equality
  // separately.
  return name[i] != 0;
}

// Zero means "not given" and never counts as a difference.
bool BothSetAndDifferent(LONG a, LONG b) { return a != 0 && b != 0 && a != b; }

// Style key: bit 0 italic, bit 1 bold.
DWORD StyleKey(USHORT fsSelection, DWORD sim) {
  DWORD key = 0;
  // A simulated style counts like a real one: an italic face with simulated bold gives 1 | 2 = 3.
  if ((fsSelection & FM_SEL_ITALIC) || (sim & FO_SIM_ITALIC)) key |= 1;
  if ((fsSelection & FM_SEL_BOLD) || (sim & FO_SIM_BOLD)) key |= 2;
  return key;
}

// Pitch in 1/100 characters per inch of a fixed-pitch font at `size`
// (1/100 point), in single precision as the printer's tables were made.
LONG FixedPitch(LONG size, const IFIMETRICS* ifi) {
  if (!ifi || ifi->fwdUnitsPerEm == 0) return 0;
  // Example: average width 1229, em 2048 and size 1200 give f = 0.0996 after the steps below and a
  // pitch of 1004, or 10.04 characters per inch. The result is truncated, so merging or reordering
  // the single-precision steps can change its last digit.
  float f = static_cast<float>(ifi->fwdAveCharWidth) / static_cast<float>(ifi->fwdUnitsPerEm);
  f = f * 0.01383f;
  f = static_cast<float>(size) * f;
  f = f / 100.0f;
  if (!(f > 0.0f)) return 0;
  const float pitch = 100.0f / f;
  // A float beyond the LONG range must not reach the cast, whose result would be undefined; such a
  // pitch becomes 0.
  if (!(pitch < 2147483647.0f)) return 0;
  return static_cast<LONG>(pitch);
}

// In a scaled page the pitch is the one of the scaled size exactly (720000
// / (size x average width / em) in 1/100 characters per inch), so that the
// printer's advances keep up with the scaled glyph positions.
LONG DevicePitch(PDEV* pdev, LONG size, const IFIMETRICS* ifi) {
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  // The size and width checks keep the divisor below above zero; metrics that fail them go to
  // FixedPitch, which has its own guards.
  if (!PDL_DriverScalesNup(&rec) || !ifi || ifi->fwdUnitsPerEm <= 0 || ifi->fwdAveCharWidth <= 0 || size <= 0)
    return FixedPitch(size, ifi);
  // With em 2048, width 1229 and size 1200 this rounds to 1000, where FixedPitch gives 1004. The
  // product needs 64 bits: an em of 4096 already exceeds a LONG.
  const int64_t num = 720000ll * ifi->fwdUnitsPerEm;
  const int64_t den = static_cast<int64_t>(size) * ifi->fwdAveCharWidth;
  const int64_t pitch = (num + den / 2) / den;
  return pitch > 0x7FFFFFFF ? 0 : static_cast<LONG>(pitch);
}

bool FixedPitchMetrics(const IFIMETRICS* ifi) {
  // Either the pitch bit or the "modern" family bits (0x30) make a font fixed, so a face that sets
  // only its family is still given a pitch.
  return ifi && ((ifi->jWinPitchAndFamily & 0x1) || (ifi->jWinPitchAndFamily & 0x30) == 0x30);
}

// Without a devmode the method is 0, bitmap.
BYTE DownloadMethod(const ENVDEVMODE* dm) { return dm ? static_cast<BYTE>(dm->priv.bDownloadMethod) : 0; }

bool OutlineDownload(const FONTSELECTINFO* fsi, BYTE method) {
  // For TrueType fonts this must stay the exact opposite of the bBitmap test in PDLTextOut;
  // otherwise glyphs are placed as one kind and downloaded as the other. Example with simulated
  // bold: method 0x11 goes out as outline, 0x01 as bitmap; 0x10 leaves method 0 after masking and
  // is bitmap for any style.
  return (!(fsi->dwStyle & FONTSIM_MASK) || (method & kDownloadSimOutline)) && !(fsi->wFlags & FSI_VERTICAL) &&
         (method & kDownloadMethodMask) != 0;
}

// The resident font selected by attributes last is this realization.
bool ResidentCurrent(const PDEV* pdev, DWORD uniq) {
  // A key of 0 stands for "none", as PCLSelectFontID leaves it, so a realization numbered 0 is
  // never taken as current and is selected again each time.
  return uniq != 0 && pdev->dwFontId == 0 && pdev->dwResidentFontKey == uniq;
}

void EnsureRoman8(PDEV* pdev, PDLSTATE* rec) {
  // Sent only when the remembered set differs. Both callers have switched to PCL before, since the
  // command goes out in the current language.
  if (pdev->dwPCLSymbolSet == SYMSET_ROMAN8) return;
  pdev->dwPCLSymbolSet = SYMSET_ROMAN8;
  WritePDLDefaultSymbolSet(rec);
}

SOFTFONTENTRY* SoftFonts(PDEV* pdev) { return static_cast<SOFTFONTENTRY*>(pdev->pSoftFonts); }

// A font stored in the printer, tied to a soft-font id by its name.
BOOL SelectStoredFont(PDEV* pdev, FONTOBJ* font, FONTSELECTINFO* fsi) {
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  const BYTE method = DownloadMethod(pdev->pDevmode);
  SOFTFONTENTRY* entry = nullptr;
  SOFTFONTENTRY* table = SoftFonts(pdev);
  for (DWORD i = 0; table && i < pdev->cSoftFonts && !entry; ++i) {
    SOFTFONTENTRY& e = table[i];
    // The download method is part of the match, so changing it in the devmode leads to a new
    // entry.
    const bool sameKey = e.dwFontKey == font->iUniq && e.bDownloadMethod == method;
    const bool sameFace =
        e.dwTrueTypeKey == fsi->dwUniq && e.dwFlags == fsi->dwStyle && e.bDownloadMethod == method;
    // Soft fonts of the same TrueType face share its keys; only the entry
    // that names this stored font stands for it.
    if ((sameKey || sameFace) && std::strncmp(e.szFaceName, fsi->szFamily, sizeof e.szFaceName) == 0) entry = &e;
  }
  if (!entry) {
    if (!PCLCheckFontMemory(pdev)) return FALSE;
    // The new entry is the last one counted after PCLCheckFontMemory. The table is fetched again
    // because `table` was read before that call.
    entry = &SoftFonts(pdev)[pdev->cSoftFonts - 1];
    std::memset(entry, 0, sizeof *entry);
    entry->dwFontKey = font->iUniq;
    entry->dwTrueTypeKey = fsi->dwUniq;
    // Each entry takes the next id; the counter in the PDEV moves on so that no two entries made
    // here share one.
    entry->dwFontId = pdev->dwNextSoftFontId++;
    entry->dwPointSize = fsi->dwPointSize;
    entry->dwFlags = 0x4;
    entry->bDownloadMethod = method;
    CopyName(entry->szFaceName, fsi->szFamily);
    CopyName(pdev->szFaceName, fsi->szFamily);
    PDL_SwitchToPCL(&rec);
    EnsureRoman8(pdev, &rec);
    // The order counts: the id is made current first, the name is then tied to that id, and only
    // then can the font be selected by it.
    PCLSetFontID(pdev, entry->dwFontId);
    const LONG length = static_cast<LONG>(std::strlen(entry->szFaceName));
    WriteAlphaNumericIDFont(&rec, length + 1, entry->szFaceName);
    PCLSetPointSize(pdev, static_cast<LONG>(fsi->dwPointSize), fsi->pifi);
    PCLSelectFontID(pdev, entry->dwFontId);
    return TRUE;
  }
  // For a known entry, commands go out only for what changed; with the same id and size nothing is
  // written.
  const bool otherId = entry->dwFontId != pdev->dwFontId;
  if (otherId) {
    PDL_SwitchToPCL(&rec);
    EnsureRoman8(pdev, &rec);
    PCLSetFontID(pdev, entry->dwFontId);
  }
  bool sized = false;
  if (pdev->lPointSize != static_cast<LONG>(fsi->dwPointSize)) {
    // The size is a PCL command: in HP-GL/2 it would set the label font
    // instead and leave the printer's PCL font at its old size.
    PDL_SwitchToPCL(&rec);
    PCLSetPointSize(pdev, static_cast<LONG>(fsi->dwPointSize), fsi->pifi);
    sized = true;
  }
  entry->dwPointSize = fsi->dwPointSize;
  // A new size alone also selects the font again. PCLSelectFontID records the id, so the next call
  // with this font finds it current.
  if (sized || otherId) PCLSelectFontID(pdev, entry->dwFontId);
  return TRUE;
}

}  // namespace

LONG PCLFixedPitch(PDEV* pdev, LONG size, const IFIMETRICS* ifi) {
  // DrawGlyphs derives its cursor steps from this value, so it has to be the pitch PCLSetPointSize
  // and PCLSetDeviceFont send; otherwise the cached cursor drifts from the printer's.
  return pdev ? DevicePitch(pdev, size, ifi) : FixedPitch(size, ifi);
}

// ---- Symbol sets, sizes and ids ----------------------------------------------------------

DWORD PCLGetSymbolSet(DWORD face, WORD* number, char* letter) {
  WORD n = 19;
  char l = 'U';
  if (face == kResidentFaceSymbol) {
    l = 'M';
  } else if (face == kResidentFaceWingdings) {
    n = 579;
    l = 'L';
  }
  if (number) *number = n;
  if (letter) *letter = l;
  // The set's number times 32 plus the letter's place in the alphabet: 19U is 608 + 21 = 629, and
  // 579L is 18528 + 12 = 18540. The asserts at the top tie the SYMSET constants to the same
  // formula.
  return static_cast<DWORD>(n) * 32 + static_cast<DWORD>(l) - 64;
}

void PCLSetSymbolSet(PDEV* pdev, DWORD value, WORD number, char letter) {
  if (!pdev) return;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  PDL_SwitchToPCL(&rec);
  const char letters[2] = {letter, 0};
  WriteSymbolSetChar(&rec, number, letters);
  // `value` is stored unchecked, so it must belong to the number and letter just sent.
  // PCLSelectFont compares against it, and PositionTextStart copies it to the HP-GL/2 label font.
  pdev->dwPCLSymbolSet = value;
}

void PCLSetPointSize(PDEV* pdev, LONG size, const IFIMETRICS* ifi) {
  if (!pdev) return;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  const bool fixed = FixedPitchMetrics(ifi);
  const LONG pitch = fixed ? DevicePitch(pdev, size, ifi) : 0;
  // The caller chooses the language. PositionTextStart calls this in HP-GL/2 to size the label
  // font; the selection code switches to PCL first to size the printer's font.
  if (*rec.pOutputMode == OUTPUTMODE_HPGL) {
    if (fixed) PDL_WriteF(&rec, nullptr, "SD3,%d.%02d", static_cast<int>(pitch / 100), static_cast<int>(pitch % 100));
    // The two-digit remainder keeps its zero: 1205 becomes 12.05, not 12.5.
    PDL_WriteF(&rec, nullptr, "SD4,%d.%02d", static_cast<int>(size / 100), static_cast<int>(size % 100));
  } else {
    if (fixed) WritePitch(&rec, pitch / 100, pitch % 100);
    WriteHeight(&rec, size / 100, size % 100);
  }
  pdev->lPointSize = size;
}

void PCLSetFontID(PDEV* pdev, DWORD id) {
  if (!pdev) return;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  PDL_SwitchToPCL(&rec);
  WriteFontID(&rec, static_cast<LONG>(id));
}

void PCLSelectFontID(PDEV* pdev, DWORD id) {
  if (!pdev) return;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  PDL_SwitchToPCL(&rec);
  WriteFontSelectionByID(&rec, static_cast<LONG>(id));
  // Selection by id and by attributes exclude each other: here the resident key is cleared, while
  // PCLSetDeviceFont sets the id to 0. ResidentCurrent relies on both.
  pdev->dwFontId = id;
  pdev->dwResidentFontKey = 0;
}

BOOL PCLSetDeviceFont(PDEV* pdev, FONTSELECTINFO* fsi, NTM* ntm) {
  if (!pdev || !fsi || !ntm || !ntm->pIfi || fsi->dwFace < 1 || fsi->dwFace > kResidentFontCount + 1)
    return FALSE;
  const IFIMETRICS* ifi = ntm->pIfi;
  // The face counts from 1 here too. The check above lets in kResidentFontCount + 1, so
  // DevTypeFace needs that many entries.
  const WORD typeface = DevTypeFace[fsi->dwFace - 1];
  const LONG size = static_cast<LONG>(fsi->dwPointSize);
  const bool fixed = (ifi->jWinPitchAndFamily & 0x1) != 0;
  SHORT weight = WinwtToPCLWt(ifi->usWinWeight);
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  PDL_SwitchToPCL(&rec);
  // Without a PFM record the family is empty and none of the name exceptions below apply.
  const char* family = ntm->pPfm ? PfmFamily(ntm->pPfm) : "";
  // PCL style value: italic adds 1 and condensed 4, so a condensed italic is sent as 5.
  WORD style = (ifi->fsSelection & FM_SEL_ITALIC) ? 1 : 0;
  if (!std::strcmp(family, "Univers Condensed") || !std::strcmp(family, "Clarendon Condensed")) style += 4;
  if (!std::strcmp(family, "Albertus Medium") || !std::strcmp(family, "Albertus Extra Bold")) weight += 1;
  // Fixed fonts are requested by pitch, proportional ones by height. A pitch of 1004 is passed as
  // 10 and 4, hundredths apart.
  if (fixed) {
    const LONG pitch = DevicePitch(pdev, size, ifi);
    WriteFixedSpaceCharAttrs(&rec, pitch / 100, pitch % 100, style, weight, typeface);
  } else {
    WritePropSpaceCharAttrs(&rec, size / 100, size % 100, style, weight, typeface);
  }
  // The resident font is current by attributes: no font is selected by id.
  pdev->dwFontId = 0;
  pdev->dwResidentFontKey = fsi->dwUniq;
  pdev->lPointSize = size;
  return TRUE;
}

// ---- Font mapping ------------------------------------------------------------------------

ULONG PCLCompDeviceToTT(const NTM* resident, const IFIMETRICS* tt, const char* ttFamily, ULONG best) {
  if (!resident || !resident->pIfi || !tt) return 0xFFFFFFFFu;
  const IFIMETRICS* dev = resident->pIfi;
  // Lower is better, and each difference has its own bit. A higher bit outweighs all lower ones
  // together: a different character set (0x8000) loses to a face that differs in weight and
  // average width (0x900).
  ULONG score = 0;
  if (dev->jWinCharSet != tt->jWinCharSet) score |= 0x8000;
  // Bits are only ever added, so a score already above `best` cannot win. The partial value
  // returned is still greater than `best`, which is all the caller needs to reject it.
  if (score > best) return score;
  // The low two bits hold the pitch; 2 is variable, and both fixed and default count as not
  // variable.
  const bool devVariable = (dev->jWinPitchAndFamily & 3) == 2;
  const bool ttVariable = (tt->jWinPitchAndFamily & 3) == 2;
  if (devVariable != ttVariable) score |= 0x2000;
  if (score > best) return score;
  if (BothSetAndDifferent(dev->jWinPitchAndFamily & 0xF0, tt->jWinPitchAndFamily & 0xF0)) score |= 0x1000;
  if (score > best) return score;
  const char* devFamily = resident->pPfm ? PfmFamily(resident->pPfm) : "";
  if (!ttFamily) ttFamily = "";
  if (*devFamily && *ttFamily) {
    // The device name may be the start of the TrueType name: device "Arial" accepts "Arial
    // Narrow", but device "Arial Narrow" does not accept "Arial".
    if (!EqualNoCase(devFamily, ttFamily) && !ExtendsNoCase(ttFamily, devFamily)) score |= 0x4000;
  } else if (!(*ttFamily && (tt->jWinPitchAndFamily & 0xF3) == 1 && !EqualNoCase(ttFamily, "Courier"))) {
    // Reached when a name is missing. The mismatch is spared only for a named TrueType font of
    // fixed pitch without a family class that is not Courier: pitch byte 0x01 passes, 0x31 does
    // not.
    score |= 0x4000;
  }
  if (BothSetAndDifferent(dev->fwdAveCharWidth, tt->fwdAveCharWidth)) score |= 0x100;
  if (BothSetAndDifferent(dev->fwdMaxCharInc, tt->fwdMaxCharInc)) score |= 0x80;
  if (BothSetAndDifferent(dev->lItalicAngle, tt->lItalicAngle)) score |= 0x400;
  if (BothSetAndDifferent(dev->usWinWeight, tt->usWinWeight)) score |= 0x800;
  if (BothSetAndDifferent(dev->fwdCapHeight, tt->fwdCapHeight)) score |= 0x40;
  if (BothSetAndDifferent(dev->fwdXHeight, tt->fwdXHeight)) score |= 0x20;
  return score;
}

DWORD SubstituteIFace(PDEV* pdev, FONTOBJ* font, DWORD mode, FONTSELECTINFO* fsi) {
  if (!pdev || !font || !fsi) return 0;
  IFIMETRICS* ifi = FONTOBJ_pifi(font);
  if (!ifi) return 0;
  WCHAR family[kNameChars];
  IfiName(ifi, ifi->dpwszFamilyName, family);
  // Filled before the mode is looked at, so the name stays in `fsi` even when no face is found.
  ToAnsi(fsi->szFamily, family);
  const DWORD faces = DeviceFaceCount(pdev);
  if (mode == 2) {
    if (font->flFontType & FO_TYPE_DEVICE) return 0;
    // Any face with metrics scores below this start value, so mode 2 answers with the nearest face
    // however poor the match, and with 0 only when no face has metrics. A tie keeps the lower face
    // number.
    ULONG best = 0xFFFFFFFFu;
    DWORD answer = 0;
    for (DWORD i = 1; i <= faces; ++i) {
      const ULONG score = PCLCompDeviceToTT(ResidentNtm(pdev, i), ifi, fsi->szFamily, best);
      if (score < best) {
        best = score;
        answer = i;
      }
    }
    return answer;
  }
  if (mode != 3) return 0;
  DWORD size = 0;
  void* table = CurrentTrueTypeSubstTable(pdev->hPrinter, &size);
  if (!table) return 0;
  LPCWSTR device = FindTrueTypeSubst(table, size, family);
  if (!device) {
    DrvFree(table);
    return 0;
  }
  // The device name fills its 32 characters without a terminator when it
  // is that long.
  WCHAR deviceName[33];
  DWORD n = 0;
  while (n < 32 && device[n]) {
    deviceName[n] = device[n];
    ++n;
  }
  deviceName[n] = 0;
  // `device` was looked up in this table, so the name had to be copied before the table goes.
  DrvFree(table);
  // Room for two ANSI bytes a character, as double-byte code pages need.
  char wanted[33 * 2];
  ToAnsi(wanted, deviceName);
  const DWORD key = StyleKey(ifi->fsSelection, font->flFontType);
  // An exact style match returns at once; this holds the fallback. If bold italic (3) is wanted
  // and the family has only styles 0 and 1, its first face is used.
  DWORD firstOfFamily = 0;
  for (DWORD i = 1; i <= faces; ++i) {
    const NTM* ntm = ResidentNtm(pdev, i);
    if (!ntm || !ntm->pPfm || !ntm->pIfi) continue;
    // The comparison is case-sensitive, unlike the one for mode 2.
    if (std::strcmp(PfmFamily(ntm->pPfm), wanted) != 0) {
      // Faces of one family are taken to stand together: the first other name after a hit ends the
      // search. Faces without metrics are skipped above and do not end it.
      if (firstOfFamily) break;
      continue;
    }
    if (StyleKey(ntm->pIfi->fsSelection, 0) == key) return i;
    if (!firstOfFamily) firstOfFamily = i;
  }
  return firstOfFamily;
}

void DownloadedIFace(PDEV* pdev, FONTOBJ* font, const void* table, FONTSELECTINFO* fsi, DWORD size) {
  if (!pdev || !font || !fsi) return;
  IFIMETRICS* ifi = FONTOBJ_pifi(font);
  if (!ifi) return;
  WCHAR family[kNameChars];
  IfiName(ifi, ifi->dpwszFamilyName, family);
  ToAnsi(fsi->szFamily, family);
  DWORD key;
  if (font->flFontType & FO_TYPE_DEVICE) {
    // For a device font the style comes from the resident face's own metrics, without simulation
    // flags.
    const NTM* ntm = ResidentNtm(pdev, font->iFace);
    key = StyleKey(ntm && ntm->pIfi ? ntm->pIfi->fsSelection : 0, 0);
  } else {
    key = StyleKey(ifi->fsSelection, font->flFontType);
  }
  // One bit per style for the table lookup, 1 shifted by the key: regular 1, italic 2, bold 4,
  // bold italic 8.
  const DWORD styleClass = key == 3 ? 8 : key == 2 ? 4 : key == 1 ? 2 : 1;
  auto* name = static_cast<WCHAR*>(FindDLFont(table, 3, family, styleClass, size));
  // No stored font for this family and style: `fsi` keeps its face and type, and the call goes on
  // with the engine's font.
  if (!name) return;
  fsi->dwFontType = FO_TYPE_DEVICE;
  fsi->bSubstituted = 1;
  // A number past the resident faces: with 45 of them it is 47. PCLSelectFont recognizes a stored
  // font by this.
  fsi->dwFace = DeviceFaceCount(pdev) + 2;
  // From here dwStyle holds the style class, not simulation flags. Those flags are read only for
  // TrueType fonts, which this font no longer is.
  fsi->dwStyle = styleClass;
  fsi->dwUniq = font->iTTUniq ? static_cast<DWORD>(font->iTTUniq) : font->iFace;
  // Replaces the engine's family name by the stored font's name, which SelectStoredFont then ties
  // to an id. The name returned by the lookup is freed here.
  ToAnsi(fsi->szFamily, name);
  DrvFree(name);
}

// ---- Selection ---------------------------------------------------------------------------

BOOL PCLSelectFont(PDEV* pdev, FONTOBJ* font, STROBJ*, FONTSELECTINFO* fsi, TTFTABLES* tables) {
  if (!pdev || !font || !fsi) return FALSE;
  const BYTE method = DownloadMethod(pdev->pDevmode);
  if (fsi->dwFontType & FO_TYPE_DEVICE) {
    // An unevenly scaled outline font cannot be placed as PCL text; the flag makes PclRoute send
    // it to HP-GL/2 labels.
    if (pdev->lScaledFont) fsi->wFlags |= FSI_UNEVEN;
    // Must come before ResidentNtm, which answers null for a stored font's face and would fail the
    // call.
    if (fsi->dwFace > DeviceFaceCount(pdev)) return SelectStoredFont(pdev, font, fsi);
    NTM* ntm = ResidentNtm(pdev, fsi->dwFace);
    if (!ntm) return FALSE;
    WORD number = 0;
    char letter = 0;
    const DWORD symbolSet = PCLGetSymbolSet(fsi->dwFace, &number, &letter);
    if (symbolSet != pdev->dwPCLSymbolSet) PCLSetSymbolSet(pdev, symbolSet, number, letter);
    const bool same = ResidentCurrent(pdev, fsi->dwUniq);
    if (same) {
      // The flag asks PositionTextStart to assign the temporary HP-GL/2 font from the current PCL
      // font; it then sets lReselect. While the same font stays current, that assignment is made
      // once and not repeated.
      if (!pdev->lReselect) fsi->wFlags |= FSI_RESELECTED;
      if (pdev->lPointSize != static_cast<LONG>(fsi->dwPointSize)) {
        // A size change belongs to the PCL font, whatever language the
        // printer is in now.
        PDLSTATE rec;
        PDEV_BindState(pdev, &rec);
        PDL_SwitchToPCL(&rec);
        PCLSetPointSize(pdev, static_cast<LONG>(fsi->dwPointSize), fsi->pifi);
      }
    } else {
      // Another resident font makes an earlier temporary assignment out of date, so it is asked
      // for again.
      pdev->lReselect = 0;
      fsi->wFlags |= FSI_RESELECTED;
      PCLSetDeviceFont(pdev, fsi, ntm);
    }
    return TRUE;
  }
  if (fsi->dwFontType & FO_TYPE_TRUETYPE) {
    // The TrueType tables are passed on only for outlines; the bitmap way takes glyph images from
    // the font object.
    if (OutlineDownload(fsi, method)) return PCLTrueTypeFont(pdev, font, tables, fsi) ? TRUE : FALSE;
    return PCLBitmapFont(pdev, font, fsi) ? TRUE : FALSE;
  }
  if (fsi->dwFontType & FO_TYPE_RASTER) return PCLBitmapFont(pdev, font, fsi) ? TRUE : FALSE;
  return FALSE;
}

// ---- The text call -----------------------------------------------------------------------

BOOL PDLTextOut(SURFOBJ*, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL*, RECTL* opaqueRect,
                BRUSHOBJ* foreground, BRUSHOBJ* background, POINTL*, ULONG, PDEV* pdev) {
  if (!pdev || !string || !font || !pdev->pDevmode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TTFTABLES tables;
  std::memset(&tables, 0, sizeof tables);
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  WriteGDIFuncName(&rec, "PDLTextOut");
  const DWORD faces = DeviceFaceCount(pdev);
  // Valid device faces run from 1 to the count. Checking here keeps a bad face number out of the
  // mapping and selection below.
  if ((font->flFontType & FO_TYPE_DEVICE) && (font->iFace == 0 || font->iFace > faces)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FONTSELECTINFO fsi;
  std::memset(&fsi, 0, sizeof fsi);
  fsi.flAccel = string->flAccel;
  fsi.dwStyle = font->flFontType & FONTSIM_MASK;
  fsi.dwFace = font->iFace;
  fsi.dwUniq = font->iUniq;
  // Keeps the three type bits (raster, device, TrueType) and drops the simulation flags, which
  // dwStyle holds.
  fsi.dwFontType = font->flFontType & 7;
  // Scale per mille: 1000 leaves advances as they are.
  fsi.dwScale = 1000;

  ENVDEVMODE* dm = pdev->pDevmode;
  const DWORD mode = dm->priv.bFontMapping;
  if (mode != 0) {
    // Modes other than 2 and 3 give 0 here, and the font stays unsubstituted.
    const DWORD face = SubstituteIFace(pdev, font, mode, &fsi);
    if (face) {
      fsi.bSubstituted = 1;
      fsi.dwFace = face;
      // The engine's TrueType font is now handled as a device font: nothing is downloaded, and
      // selection goes by face number.
      fsi.dwFontType = FO_TYPE_DEVICE;
    }
  } else {
    DWORD size = 0;
    void* table = CurrentDLFontTable(pdev->hPrinter, &size);
    if (table) {
      DownloadedIFace(pdev, font, table, &fsi, size);
      DrvFree(table);
    }
  }

  // The method may be changed below for vertical text, and the devmode outlives the call. Any
  // failure return added after this point has to go through `fail` to put it back.
  const BYTE savedMethod = dm->priv.bDownloadMethod;
  auto fail = [&] {
    dm->priv.bDownloadMethod = savedMethod;
    return FALSE;
  };
  LONG height = 0;
  const LONG points = GetPointSize(reinterpret_cast<BYTE*>(pdev), font, &height);
  // A height of 0 would also be the divisor of the scale below.
  if (points < 0 || height == 0) return fail();
  fsi.dwPointSize = static_cast<DWORD>(points);
  fsi.dwUnscaledHeight = static_cast<DWORD>(height);
  // Scaled size over unscaled height: 600 against 1200 gives 500, and DrawGlyphs halves the fixed
  // advance with it.
  if (PDL_NupOn(&rec)) fsi.dwScale = static_cast<DWORD>(static_cast<float>(points) * 1000.0f / static_cast<float>(height));

  // A patterned brush has no single colour; its text prints with colour 0.
  fsi.dwTextColor = (foreground && foreground->iSolidColor != BRUSH_NOT_SOLID) ? foreground->iSolidColor : 0;

  fsi.wFlags &= static_cast<WORD>(~(FSI_CLIPWINDOW | FSI_COMPLEXCLIP));
  LONG complex = 0;
  // With a clip window set, PclRoute sends the glyphs to HP-GL/2, where the window applies.
  if (bDoHPGLClipObj(pdev, clip, nullptr, 0, &complex) == 1) fsi.wFlags |= FSI_CLIPWINDOW;
  // A complex region is drawn in passes: DrawGlyphs repeats the whole batch for each group of clip
  // rectangles.
  if (complex) fsi.wFlags |= FSI_COMPLEXCLIP;

  // The background goes out ahead of the glyphs, or it would cover them. It may leave the printer
  // in HP-GL/2; the font selection after it switches to PCL where it writes PCL commands.
  if (opaqueRect) {
    DRVCCSTATE cc;
    DRVCC_BindPdev(&cc, &rec);
    DRVCC_SetObjectType(&cc, CCCLASS_VECTOR);
    PrepHPGLFill(&rec, 0xFCFC, 0, background, FALSE);
    POINTL tl = {opaqueRect->left, opaqueRect->top}, br = {opaqueRect->right, opaqueRect->bottom};
    GDICoord2HPGL(&rec, &tl);
    GDICoord2HPGL(&rec, &br);
    HPGLPlotAbs(&rec, tl.x, tl.y, TRUE);
    HPGLDrawRect(pdev, &tl, &br, 0);
  }

  IFIMETRICS* ifi = FONTOBJ_pifi(font);
  if (!ifi) return fail();
  // Needed before PCLSelectFont, which takes pitch and height from these metrics.
  fsi.pifi = ifi;
  WCHAR face[kNameChars];
  IfiName(ifi, ifi->dpwszFaceName, face);
  ToAnsi(pdev->szFaceName, face);
  // A leading @ marks the vertical variant of a face; the flag makes both OutlineDownload and the
  // bBitmap test choose bitmaps.
  if (face[0] == u'@') {
    fsi.wFlags |= FSI_VERTICAL;
    // Changed in the devmode itself, because PCLSelectFont reads the method from there.
    if (PDL_NupOn(&rec)) dm->priv.bDownloadMethod &= static_cast<BYTE>(~kDownloadSimOutline);
  }

  if (!PCLSelectFont(pdev, font, string, &fsi, &tables)) return fail();

  // Read only now, so that bBitmap follows the method the selection has just used.
  const BYTE method = dm->priv.bDownloadMethod;
  const bool tt = (fsi.dwFontType & FO_TYPE_TRUETYPE) != 0;
  fsi.bBitmap = ((tt && (((fsi.dwStyle & FONTSIM_MASK) && !(method & kDownloadSimOutline)) ||
                         (fsi.wFlags & FSI_VERTICAL) || (method & kDownloadMethodMask) == 0)) ||
                 (fsi.dwFontType & 5) == FO_TYPE_RASTER)
                    ? 1
                    : 0;

  {
    DRVCCSTATE cc;
    DRVCC_BindPdev(&cc, &rec);
    // The opaque rectangle may have left the vector class in force; text colours need their own.
    DRVCC_SetObjectType(&cc, CCCLASS_TEXT);
  }
  SetLogicalOperator(&rec, OUTPUTMODE_PCL, 252, FALSE);
  SetPDLTransparency(&rec, 0, 1);
  // With a clip window the glyphs go through HP-GL/2, and PositionTextStart sets the pen colour
  // there.
  if (!(fsi.wFlags & FSI_CLIPWINDOW)) SetPDLForeColor(&rec, fsi.dwTextColor);

  // The engine gave all glyphs in one array; otherwise they are fetched in batches below.
  if (string->pgp) {
    if (!DrawGlyphs(pdev, string->cGlyphs, string->pgp, font, string, clip, &fsi, string->pwszOrg, &tables))
      return fail();
  } else {
    STROBJ_vEnumStart(string);
    // Moves on by each batch's count, so that unicode[i] belongs to glyphs[i] in DrawGlyphs. A
    // null text stays null, and the codes then come from the glyph handles.
    const WCHAR* unicode = string->pwszOrg;
    BOOL more;
    do {
      ULONG count = 0;
      GLYPHPOS* glyphs = nullptr;
      more = STROBJ_bEnum(string, &count, &glyphs);
      // An empty batch is skipped without ending the loop; only the enumerator's answer does that.
      if (count && glyphs) {
        if (!DrawGlyphs(pdev, count, glyphs, font, string, clip, &fsi, unicode, &tables)) return fail();
        if (unicode) unicode += count;
      }
    } while (more);
  }
  // The success path restores the method itself, as `fail` does for the others.
  dm->priv.bDownloadMethod = savedMethod;
  return TRUE;
}
