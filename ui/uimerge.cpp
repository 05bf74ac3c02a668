// Laying an application's devmode over the printer's defaults: public fields
// where the application marked them and the value is valid, the private
// settings and the plug-in's data when the application's devmode carries
// them.
#include <cstring>

#include "config/ddi.h"
#include "config/devinfo.h"
#include "config/drvmem.h"
#include "plat/strings.h"
#include "render/common/dmvalid.h"
#include "ui/orriui.h"

namespace {

// Absorbs the rounding between 1/720 inch and 0.1 mm. A width of 5953 becomes 2100 and comes back
// as 5952, which still counts as the same size.
constexpr LONG kCustomTolerance = 10;  // 1/720 inch

LONG ToTenthMM(LONG v) { return v * 254 / 720; }
// The reverse of ToTenthMM, also cutting off the fraction, so a round trip can come out slightly
// smaller.
LONG To720(LONG v) { return v * 720 / 254; }

// The first entry of a 16-bit section equal to value, or -1.
int FindWord(const ENVDEVMODE* dm, int section, LONG value) {
  const LONG n = SECTINFO_GetEntryCount(dm, section);
  // The devmode's values are signed 16-bit, so a negative one is masked to its unsigned form
  // before comparing. A negative return from SECTINFO_GetWord can then never match.
  for (LONG i = 0; i < n; ++i)
    if (SECTINFO_GetWord(dm, section, static_cast<int>(i)) == (value & 0xFFFF)) return static_cast<int>(i);
  return -1;
}

// The resolution entry with these values, or -1.
int FindResolution(const ENVDEVMODE* dm, SHORT x, SHORT y) {
  // Windows uses negative dmPrintQuality values for quality levels rather than dpi, so these
  // cannot be looked up here.
  if (x <= 0 || y <= 0) return -1;
  const LONG n = SECTINFO_GetEntryCount(dm, SECT_RES_VALUES);
  for (LONG i = 0; i < n; ++i) {
    CFGRESOLUTION r{};
    if (DDI_GetCfgSectDataByIndex(dm, SECT_RES_VALUES, static_cast<int>(i), &r, sizeof r) &&
        (r.dwXdpi & 0xFFFF) == static_cast<DWORD>(x) && (r.dwYdpi & 0xFFFF) == static_cast<DWORD>(y))
      return static_cast<int>(i);
  }
  return -1;
}

// Checks an index from another devmode against this printer's configuration before it is used.
bool InSection(const ENVDEVMODE* dm, int section, LONG index) {
  return index >= 0 && index < SECTINFO_GetEntryCount(dm, section);
}

// The private part is read only from a block that holds it.
bool HasPrivate(const ENVDEVMODE* a) { return ENV_IsDriverDevmode(&a->dm); }

template <class T>
void CopyField(ENVDEVMODE* d, const ENVDEVMODE* a, T ENVPRIVATE::*field) {
  d->priv.*field = a->priv.*field;
}

}  // namespace

BOOL RoughlyEqual(LONG a, LONG b, LONG tolerance) {
  // Subtracts the smaller from the larger. The limit is inclusive, so a difference of exactly 10
  // passes with a tolerance of 10.
  const LONG diff = a > b ? a - b : b - a;
  return diff <= tolerance;
}

// Returns a new devmode that the caller must free: the plain defaults if app is null, otherwise
// the defaults with app merged in. If either the defaults or the input copy cannot be made, the
// result is null.
ENVDEVMODE* GetDM(HANDLE printer, const DEVMODEW* app, LPCWSTR printerName) {
  ENVDEVMODE* d = ENV_GetPrinterDefaults(printer, 0, printerName);
  if (!d) return nullptr;
  d->priv.pCustData = ENV_CustDataPtr(d);
  if (!app) return d;

  // The application's devmode is never written: a valid driver devmode of
  // this model and size is merged from a copy without its run-time fields.
  char model[sizeof(ENVPRIVATE::szModel) + 1] = {};
  // The buffer is one byte longer than the field and zeroed, so the model name is terminated even
  // if it fills szModel.
  std::memcpy(model, d->priv.szModel, sizeof d->priv.szModel);
  ENVDEVMODE* input = nullptr;
  if (gfx::ENV_ValidDevmode(app, model, ENV_DevmodeSize(&d->dm))) {
    // The cast relies on ENV_ValidDevmode having accepted the block. The flat copy still carries
    // the application's run-time fields, so they are cleared before the merge and before the copy
    // is freed.
    input = UI_CopyDevmode(reinterpret_cast<const ENVDEVMODE*>(app));
    if (input) {
      ENV_ClearRuntimeFields(input);
      UI_ClearDialogFields(input);
    }
  } else {
    // Anything else is first turned into a devmode of this driver's form, so MergeEnvironment has
    // one kind of input to deal with.
    input = gfx::ENV_CreateInputDM(app, printer, printerName, nullptr);
    if (input) {
      UI_ClearDialogFields(input);
      // The fields of a newer public part are merged only from a devmode of
      // that version.
      input->dm.dmSpecVersion = CheckDevmodeVersion(app);
    }
  }
  if (!input) {
    // A failed input gives up the defaults as well, so the caller never mistakes them for a merged
    // result.
    UI_FreeDevmode(d);
    return nullptr;
  }
  input->priv.pCustData = ENV_CustDataPtr(input);
  MergeEnvironment(d, input);
  UI_FreeDevmode(input);
  return d;
}

// Changes d in place, starting from valid defaults, so a rejected value simply leaves the default
// standing. It may also write to a, which is why GetDM passes a copy. The configuration is loaded
// first because the index searches below go through d.
void MergeEnvironment(ENVDEVMODE* d, ENVDEVMODE* a) {
  if (!d || !a) return;
  const DWORD f = a->dm.dmFields;
  DEVMODEW& dp = d->dm;
  DEVMODEW& ap = a->dm;
  // 1.
  RetrieveDeviceInfo(d);
  d->priv.hCfg = hCfg;
  // 2.
  if (f & DM_ORIENTATION) {
    // 1 is portrait and 2 is landscape; other values are ignored.
    if (ap.dmOrientation == 1 || ap.dmOrientation == 2) dp.dmOrientation = ap.dmOrientation;
    if (HasPrivate(a)) d->priv.bOrientation = a->priv.bOrientation;
  }
  // 3.
  if (f & DM_COPIES) {
    // Zero or negative counts are raised to 1 in the input itself.
    if (ap.dmCopies < 1) ap.dmCopies = 1;
    dp.dmCopies = ap.dmCopies;
  }
  // 4. The resolution index follows the values the application asked for.
  if ((f & (DM_PRINTQUALITY | DM_YRESOLUTION)) && ap.dmYResolution != 0) {
    // The requested dpi is searched first, then the application's private index is tried if it
    // exists here. If neither fits, d keeps its own index. SetCurrentResolution then rewrites both
    // public values from the index, so an unsupported dpi never reaches d.
    int index = FindResolution(d, ap.dmPrintQuality, ap.dmYResolution);
    if (index < 0 && HasPrivate(a) && InSection(d, SECT_RES_VALUES, a->priv.wResolution))
      index = a->priv.wResolution;
    if (index >= 0) d->priv.wResolution = static_cast<WORD>(index);
    SetCurrentResolution(d);
  }
  // The scale the application asked for, within the range a job may have.
  if ((f & DM_SCALE) && ap.dmScale >= 1 && ap.dmScale <= 1000) dp.dmScale = ap.dmScale;
  // 5.
  if (f & DM_TTOPTION) dp.dmTTOption = ap.dmTTOption;
  // 6.
  if ((f & DM_DUPLEX) && (dp.dmFields & DM_DUPLEX) && ap.dmDuplex >= 1 && ap.dmDuplex <= 3)
    dp.dmDuplex = ap.dmDuplex;
  // 7.
  if ((f & DM_COLLATE) && (dp.dmFields & DM_COLLATE) && (ap.dmCollate == 0 || ap.dmCollate == 1))
    dp.dmCollate = ap.dmCollate;
  // 8.
  MergePaperSizeFields(d, a, f);
  // 9. The tray index follows the tray the application asked for.
  if ((f & DM_DEFAULTSOURCE) && (dp.dmFields & DM_DEFAULTSOURCE)) {
    // A tray identifier this printer does not list falls back to the private index; if that is out
    // of range too, the default tray stays.
    int index = FindWord(d, SECT_TRAY_IDS, ap.dmDefaultSource);
    if (index < 0 && HasPrivate(a) && InSection(d, SECT_TRAY_IDS, a->priv.wSource)) index = a->priv.wSource;
    if (index >= 0) {
      dp.dmDefaultSource = ap.dmDefaultSource;
      d->priv.wSource = static_cast<WORD>(index);
    }
  }
  // 10.
  if (f & DM_COLOR) dp.dmColor = ap.dmColor;
  // 11.
  if (ap.dmSpecVersion == ENV_SPEC_VERSION) {
    if (f & DM_FORMNAME) {
      // The old name is cleared first and at most CCHFORMNAME - 1 characters are copied, so the
      // result is terminated even if the application's name is not.
      std::memset(dp.dmFormName, 0, sizeof dp.dmFormName);
      for (int i = 0; i < CCHFORMNAME - 1 && ap.dmFormName[i]; ++i) dp.dmFormName[i] = ap.dmFormName[i];
    }
    if (f & DM_LOGPIXELS) dp.dmLogPixels = ap.dmLogPixels;
    if (f & DM_BITSPERPEL) dp.dmBitsPerPel = ap.dmBitsPerPel;
    if (f & DM_PELSWIDTH) dp.dmPelsWidth = ap.dmPelsWidth;
    if (f & DM_PELSHEIGHT) dp.dmPelsHeight = ap.dmPelsHeight;
    if (f & DM_DISPLAYFLAGS) dp.dmDisplayFlags = ap.dmDisplayFlags;
    if (f & DM_DISPLAYFREQUENCY) dp.dmDisplayFrequency = ap.dmDisplayFrequency;
    if (f & DM_ICMMETHOD) dp.dmICMMethod = ap.dmICMMethod;
    if (f & DM_ICMINTENT) dp.dmICMIntent = ap.dmICMIntent;
    if (f & DM_MEDIATYPE) dp.dmMediaType = ap.dmMediaType;
    if (f & DM_DITHERTYPE) dp.dmDitherType = ap.dmDitherType;
    if (f & DM_NUP) dp.dmNup = ap.dmNup;
  }
  // 12.
  if (!HasPrivate(a) || a->priv.wConstant != ENV_CONSTANT_1010) return;
  // 13. The private settings; run-time handles of the input are not taken.
  CopyField(d, a, &ENVPRIVATE::wConstant);
  CopyField(d, a, &ENVPRIVATE::dwHookArg);
  // With the run flag set, the emulation is forced to EMU_PCL5E and the application's own
  // wEmulation is ignored.
  if (a->priv.bRunFlag) {
    d->priv.wEmulation = EMU_PCL5E;
    d->priv.bRunFlag = a->priv.bRunFlag;
  } else {
    d->priv.bRunFlag = 0;
    d->priv.wEmulation = a->priv.wEmulation;
  }
  // Copies the colour settings as one run of bytes, so it depends on the fields from lColorPreset
  // up to abReserved13 staying adjacent.
  std::memcpy(&d->priv.lColorPreset, &a->priv.lColorPreset,
              ENV_OFFSET(abReserved13) - ENV_OFFSET(lColorPreset));
  // The pointer must lead into d's own block, not into the input, which GetDM frees after the
  // merge.
  if (BYTE* to = ENV_CustDataPtr(d)) {
    d->priv.pCustData = to;
    if (const BYTE* from = ENV_CustDataPtr(a)) {
      const DWORD have = ENV_DevmodeSize(&d->dm) - ENV_DEVMODE_SIZE;
      const DWORD give = ENV_DevmodeSize(&a->dm) - ENV_DEVMODE_SIZE;
      // The smaller size wins: with room for 200 bytes and 120 given, 120 are copied and the last
      // 80 keep their defaults. The sizes are unsigned, so both blocks must be at least
      // ENV_DEVMODE_SIZE long.
      std::memcpy(to, from, give < have ? give : have);
    }
  }
  CopyField(d, a, &ENVPRIVATE::bFontMapping);
  CopyField(d, a, &ENVPRIVATE::bNup);
  // The whole word is replaced, so the flags set by DefaultDMFlags give way to the application's.
  CopyField(d, a, &ENVPRIVATE::dwFeatures);
  CopyField(d, a, &ENVPRIVATE::wNupLeft);
  CopyField(d, a, &ENVPRIVATE::wNupRight);
  CopyField(d, a, &ENVPRIVATE::wNupTop);
  CopyField(d, a, &ENVPRIVATE::wNupBottom);
  CopyField(d, a, &ENVPRIVATE::wNupGap);
  CopyField(d, a, &ENVPRIVATE::bOutputPaper);
  CopyField(d, a, &ENVPRIVATE::wZoom);
  CopyField(d, a, &ENVPRIVATE::wBooklet);
  CopyField(d, a, &ENVPRIVATE::wFrontCover);
  CopyField(d, a, &ENVPRIVATE::wBackCover);
  CopyField(d, a, &ENVPRIVATE::bDownloadMethod);
  CopyField(d, a, &ENVPRIVATE::bOutputFlags);
  CopyField(d, a, &ENVPRIVATE::wWatermark);
  CopyField(d, a, &ENVPRIVATE::bWmFirstPageOnly);
  CopyField(d, a, &ENVPRIVATE::wWinVersion);
  CopyField(d, a, &ENVPRIVATE::bSourceControl);
  CopyField(d, a, &ENVPRIVATE::dwFirstSheetSource);
  // An output bin this printer does not have is not taken, and d keeps its own.
  if (InSection(d, SECT_BIN_NAMES, a->priv.wOutputBin)) CopyField(d, a, &ENVPRIVATE::wOutputBin);
  CopyField(d, a, &ENVPRIVATE::wChangeCount);
  // 14. d keeps the long name of its own printer.
}

// Paper identifier first, then length and width, because the resulting paper decides whether the
// private custom size must follow the public one. f holds the application's dmFields.
void MergePaperSizeFields(ENVDEVMODE* d, const ENVDEVMODE* a, DWORD f) {
  DEVMODEW& dp = d->dm;
  const DEVMODEW& ap = a->dm;
  // 1. Only a paper the printer offers is taken.
  if (f & DM_PAPERSIZE) {
    const int index = FindWord(d, SECT_PAPER_IDS, ap.dmPaperSize);
    if (index >= 0) {
      dp.dmPaperSize = ap.dmPaperSize;
      d->priv.wPaper = static_cast<WORD>(index);
      if (HasPrivate(a)) {
        // The private size is taken over before the public dimensions are computed from it below.
        d->priv.wCustWidth = a->priv.wCustWidth;
        d->priv.wCustLength = a->priv.wCustLength;
      }
      if (IsCustomPaperID(static_cast<WORD>(dp.dmPaperSize))) {
        dp.dmPaperWidth = static_cast<SHORT>(ToTenthMM(d->priv.wCustWidth));
        dp.dmPaperLength = static_cast<SHORT>(ToTenthMM(d->priv.wCustLength));
      }
    }
  }
  // Tests d's paper after step 1, so dimensions sent without a paper size apply to the default
  // paper.
  const bool custom = IsCustomPaperID(static_cast<WORD>(dp.dmPaperSize)) != 0;
  // The exact size to compare with: the application's private one if it has one, otherwise the one
  // in d.
  const WORD aLength = HasPrivate(a) ? a->priv.wCustLength : d->priv.wCustLength;
  const WORD aWidth = HasPrivate(a) ? a->priv.wCustWidth : d->priv.wCustWidth;
  // 2.
  if (f & DM_PAPERLENGTH) {
    dp.dmPaperLength = ap.dmPaperLength;
    if (custom) {
      const LONG b = To720(ap.dmPaperLength);
      // If the request matches the exact size within the tolerance, that size is kept and no
      // rounding error creeps in; otherwise the converted value is used. Against 5953, a request
      // of 2100 (5952) keeps 5953, while 2000 stores 5669.
      d->priv.wCustLength = static_cast<WORD>(RoughlyEqual(aLength, b, kCustomTolerance) ? aLength : b);
    }
  }
  // 3.
  if (f & DM_PAPERWIDTH) {
    dp.dmPaperWidth = ap.dmPaperWidth;
    if (custom) {
      // Same rule as for the length, but independent of it: an application may mark just one of
      // the two.
      const LONG b = To720(ap.dmPaperWidth);
      d->priv.wCustWidth = static_cast<WORD>(RoughlyEqual(aWidth, b, kCustomTolerance) ? aWidth : b);
    }
  }
}
