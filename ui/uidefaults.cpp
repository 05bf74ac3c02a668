// The printer's default devmode: built from the model's compiled
// configuration, read back from the printer store (rebuilt when missing or
// of another driver version), and the paper forms a new printer adds.
#include <cstdlib>
#include <cstring>

#include "config/ddi.h"
#include "config/devinfo.h"
#include "config/drvlib.h"
#include "config/drvmem.h"
#include "config/oembridge.h"
#include "config/prnreg.h"
#include "config/regdefaults.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "render/common/dmvalid.h"
#include "render/common/prndata.h"
#include "render/common/rcfg.h"
#include "ui/orriui.h"

// ENV_GetPrinterDefaults holds this lock from reading the stored devmode until a rebuilt one is
// stored, so two threads do not rebuild the same defaults side by side. The rebuild also writes
// the shared pDevName under it. It must be initialised before the first call.
CRITICAL_SECTION _hSem;

namespace {

// The printer name of the last default devmode built.
WCHAR pDevName[UI_NAME_CHARS];

// Settings-interface identifiers of the four colour-correction groups.
struct CCGROUPIDS {
  // colorMap and type are alternatives, as are renderByIndex and renderAlgorithm:
  // DRVCC_SetDefaultCorrection writes one of each pair. defaultAlgorithm is a value to store, not
  // an identifier.
  DWORD type, colorMap, lightness, saturation, renderAlgorithm, renderByIndex, defaultAlgorithm;
};
// Group 3 stands first. DRVCC_SetDefaultCorrection asks for the option counts and defaults of
// group 3 and applies the answer to all four rows.
const CCGROUPIDS settings[4] = {
    {DDI_CC_TYPE3, DDI_COLORMAP3, DDI_CC_LIGHT3, DDI_CC_SAT3, DDI_CC_REND3_ALIAS, DDI_PRNHT3, 1},
    {DDI_CC_TYPE0, DDI_COLORMAP0, DDI_CC_LIGHT0, DDI_CC_SAT0, DDI_CC_REND0_ALIAS, DDI_PRNHT0, 1},
    {DDI_CC_TYPE1, DDI_COLORMAP1, DDI_CC_LIGHT1, DDI_CC_SAT1, DDI_CC_REND1_ALIAS, DDI_PRNHT1, 1},
    {DDI_CC_TYPE2, DDI_COLORMAP2, DDI_CC_LIGHT2, DDI_CC_SAT2, DDI_CC_REND2_ALIAS, DDI_PRNHT2, 1},
};
// The identifiers follow no common stride, so they are tabulated rather than computed: lightness
// is 168 for group 3 but 31 for group 0. The asserts stop the build if the header's numbers move.
static_assert(DDI_CC_TYPE3 == 166 && DDI_COLORMAP3 == 172 && DDI_CC_LIGHT3 == 168 &&
              DDI_CC_SAT3 == 169 && DDI_CC_REND3_ALIAS == 170 && DDI_PRNHT3 == 179);
static_assert(DDI_CC_TYPE0 == 24 && DDI_COLORMAP0 == 173 && DDI_CC_LIGHT0 == 31 &&
              DDI_CC_SAT0 == 34 && DDI_CC_REND0_ALIAS == 107 && DDI_PRNHT0 == 180);
static_assert(DDI_CC_TYPE2 == 26 && DDI_COLORMAP2 == 175 && DDI_CC_LIGHT2 == 33 &&
              DDI_CC_SAT2 == 36 && DDI_CC_REND2_ALIAS == 109 && DDI_PRNHT2 == 182);
constexpr DWORD kCCMode = DDI_CC_MODE;              // 165
constexpr DWORD kMonoHalftones = DDI_MONO_HALFTONES;  // 110
constexpr DWORD kColorSpaces = DDI_COLORSPACE;        // 189
static_assert(kCCMode == 165 && kMonoHalftones == 110 && kColorSpaces == 189);

// Paper-locking kinds 0..4 and their private flag bits.
const DWORD locks[5] = {ENVF_LOCK_BOOKLET, ENVF_LOCK_ZOOM, ENVF_LOCK_FITTOSIZE,
                        ENVF_LOCK_BINDMARGINS, ENVF_LOCK_NUP};
// The position in the array is the kind number that DefaultDMFlags passes to
// GetPaperLockingDefault, so the order must not change.
static_assert(ENVF_LOCK_BOOKLET == 0x400 && ENVF_LOCK_NUP == 0x4000);

// The length of the colour settings from lColorPreset up to abReserved13.
// DRVCC_SetDefaultCorrection clears that many bytes through an untyped pointer, so the assert ties
// the count to the structure's layout.
constexpr DWORD kColorBlockBytes = 40;
static_assert(ENV_OFFSET(abReserved13) - ENV_OFFSET(lColorPreset) == kColorBlockBytes);

// Used when the configuration has no FontCacheSize entry or its text does not start with a number.
constexpr DWORD kDefaultFontCache = 1000;
// The same constant that ENV_MakeRegDefaults stamps into dmDriverVersion, so a newly stored
// devmode passes the version test on the next read.
constexpr WORD kPrinterDriverVersion = ENV_DRIVER_VERSION;
// The printer data value that records the forms as added.
const WCHAR kModelValue[] = u"Model";
// Upper bound for the data MarkFormsPresent writes. A device name of 32 characters with its
// terminator takes 33 * 2 = 66 bytes, which fits.
constexpr DWORD kModelValueBytes = 68;

// 1/720 inch to 0.1 mm, rounded down for positive sizes: 6120 (8.5 inches) gives 6120 * 254 / 720
// = 2159.
LONG ToTenthMM(LONG v) { return v * 254 / 720; }
// 1/720 inch to 0.001 mm, dividing first as the forms database expects.
LONG ToMicrons(LONG v) { return v * 254 / 720 * 100; }

}  // namespace

// ---- Helpers -----------------------------------------------------------------------

void UI_FreeDevmode(ENVDEVMODE* dm) {
  // Null is accepted, so callers can release a devmode without testing it.
  if (!dm) return;
  // The long name has to go first, because it is reached through the block that the next call
  // frees.
  ENV_FreeLongPrinterName(dm);
  DrvFree(dm);
}

void UI_ClearDialogFields(ENVDEVMODE* dm) {
  // A block shorter than the full structure does not hold these private fields, and writing them
  // would run past its end.
  if (!dm || ENV_DevmodeSize(&dm->dm) < ENV_DEVMODE_SIZE) return;
  dm->priv.dwDialogState = 0;
  dm->priv.pDialogTarget = nullptr;
}

// Makes a flat copy, including the custom data behind the fixed part. Pointers and handles in the
// private part are copied as they stand, so the caller has to clear or reset them. Returns null
// for null or short input and when memory runs out; the caller frees the copy.
ENVDEVMODE* UI_CopyDevmode(const ENVDEVMODE* dm) {
  if (!dm) return nullptr;
  const DWORD bytes = ENV_DevmodeSize(&dm->dm);
  if (bytes < ENV_DEVMODE_SIZE) return nullptr;
  auto* copy = static_cast<ENVDEVMODE*>(DrvAlloc(bytes));
  if (copy) std::memcpy(copy, dm, bytes);
  return copy;
}

// Takes the dialog fields out of the devmode for the time of the write and puts them back whether
// or not the write succeeds, so an open dialog keeps its state.
BOOL UI_StoreDefaults(HANDLE printer, ENVDEVMODE* dm) {
  if (!dm) return FALSE;
  // The stored copy carries no dialog of this process.
  const DWORD state = dm->priv.dwDialogState;
  void* target = dm->priv.pDialogTarget;
  UI_ClearDialogFields(dm);
  BOOL ok = ENV_SetPrinterDefaults(printer, dm);
  dm->priv.dwDialogState = state;
  dm->priv.pDialogTarget = target;
  return ok;
}

// ---- Reading and building the defaults ------------------------------------------------

ENVDEVMODE* ENV_GetPrinterDefaults(HANDLE printer, DWORD, LPCWSTR) {
  EnterCriticalSection(&_hSem);
  ENVDEVMODE* dm = gfx::ENV_GetRegDefaults(printer, nullptr);
  // A devmode of another driver version is dropped whole, not converted, because its private
  // layout may differ. The null pointer then leads into the same rebuild as a missing one.
  if (dm && dm->dm.dmDriverVersion != kPrinterDriverVersion) {
    UI_FreeDevmode(dm);
    dm = nullptr;
  }
  if (!dm) {
    // The result of storing is not checked: if the write fails, the caller still gets the built
    // defaults and the next call builds them again.
    dm = ENV_MakePrinterDefaults(printer);
    if (dm) UI_StoreDefaults(printer, dm);
  }
  if (dm) {
    // Run-time fields in a stored devmode have no meaning for this call. The handle is replaced by
    // the caller's, and the custom data pointer is recomputed because the block now lies at
    // another address.
    UI_ClearDialogFields(dm);
    dm->priv.hPrinter = printer;
    dm->priv.pCustData = ENV_CustDataPtr(dm);
    // Served with its configuration loaded (the plug-in's loader).
    RetrieveDeviceInfo(dm);
  }
  LeaveCriticalSection(&_hSem);
  return dm;
}

// Sizes the block for this printer, allocates it and lets ENV_MakeRegDefaults fill it. Returns
// null if the printer has no name or a step fails; otherwise the caller owns the result.
ENVDEVMODE* ENV_MakePrinterDefaults(HANDLE printer) {
  auto* info = static_cast<PRINTER_INFO_2W*>(DRVLIB_GetPrinter(printer, 2));
  if (!info) return nullptr;
  ENVDEVMODE* dm = nullptr;
  LPCWSTR name = info->pPrinterName;
  if (name && *name) {
    // The plug-in's two data sizes are added to the fixed structure. ENV_MakeRegDefaults gets the
    // custom size back by subtraction: parts of 60 and 40 bytes give a dwCustDataSize of 100.
    const DWORD size = ENV_DEVMODE_SIZE + OEMGetCustDataSize(name) + OEMGetCustDataSizeEx(name, printer);
    dm = static_cast<ENVDEVMODE*>(DrvAlloc(size));
    if (dm && !ENV_MakeRegDefaults(printer, dm, size, name)) {
      UI_FreeDevmode(dm);
      dm = nullptr;
    }
  }
  // Freed only here because name points into this buffer and is used until the build is done.
  DrvFree(info);
  return dm;
}

// Builds in a fixed order: the printer name finds the configuration, the configuration feeds the
// default setters, and later steps read what the setters left. On FALSE the block may be half
// filled and remains the caller's to free. The size must count the custom data too, since the
// memset covers just the fixed part and OEMInitCustData is left to fill the rest.
BOOL ENV_MakeRegDefaults(HANDLE printer, ENVDEVMODE* dm, DWORD size, LPCWSTR printerName) {
  if (!printerName || !dm || size < ENV_DEVMODE_SIZE) return FALSE;
  // 1.
  std::memset(dm, 0, ENV_DEVMODE_SIZE);
  dm->priv.wMarker = ENV_MARKER;
  dm->priv.hPrinter = printer;
  // 2. The name as the spooler knows it; dmDeviceName keeps a terminator.
  if (!GetPrinterName(printer, pDevName, UI_NAME_CHARS)) return FALSE;
  if (!ENV_SetPrinterName(dm, pDevName)) return FALSE;
  // 3.
  DEVMODEW& d = dm->dm;
  d.dmDriverVersion = ENV_DRIVER_VERSION;
  d.dmSpecVersion = ENV_SPEC_VERSION;
  d.dmSize = ENV_PUBLIC_SIZE;
  d.dmScale = 100;
  // Counts everything behind the public part, so both the private settings and the custom data are
  // included.
  d.dmDriverExtra = static_cast<WORD>(size - ENV_PUBLIC_SIZE);
  // This assigns the whole mask, so it must come before the setters, which add their own bits to
  // it.
  d.dmFields = DM_ORIENTATION | DM_COPIES | DM_COLOR | DM_TTOPTION;
  // 4. The custom data is what the block holds behind byte 484.
  dm->priv.dwCustDataSize = size - ENV_DEVMODE_SIZE;
  dm->priv.pCustData = ENV_CustDataPtr(dm);
  // 5.
  if (!RetrieveDeviceInfo(dm) || !CfgModel) return FALSE;
  // The model name of the configuration just loaded (what GetModelName
  // copies, which needs the name in the devmode to find the configuration).
  ENV_SetModelName(dm, CfgModel);
  BuildTreeConfig(dm);
  // 6.
  DefaultResolution(dm);
  DefaultPaperTray(dm);
  DefaultPaperSize(dm);
  DefaultEmulation(dm);
  DefaultDuplex(dm);
  DefaultCollate(dm);
  DefaultOutputFlags(dm);
  DefaultFontSize(dm);
  DefaultEnvironmentVars(dm);
  // Must run before DRVCC_SetDefaultCorrection, which reads the ENVF_PRINTER_HALFTONE flag set
  // here.
  DefaultDMFlags(dm);
  DefaultFontOptions(dm);
  DefaultMonoDither(dm);
  DefaultICMOptions(dm);
  DefaultNup(dm);
  // 7.
  if (!OEMInitCustData(dm)) return FALSE;
  // 8.
  d.dmOrientation = 1;
  // In the Windows devmode, 2 asks for TrueType fonts to be downloaded as soft fonts.
  d.dmTTOption = 2;
  d.dmCopies = 1;
  // dmColor is 2 for colour and 1 for monochrome. The monochrome halftone pattern is picked from
  // the two resolution values, so DefaultResolution must already have run.
  if (gfx::IsColorDevice(dm)) {
    d.dmColor = 2;
  } else {
    d.dmColor = 1;
    dm->priv.lHalftone = static_cast<LONG>(PickDefaultHTPatSize(
        static_cast<DWORD>(d.dmPrintQuality), static_cast<DWORD>(d.dmYResolution), FALSE));
  }
  d.dmFields |= DM_COLOR;
  // 9.
  DRVCC_SetDefaultCorrection(dm, &dm->priv.lColorPreset);
  // 10.
  ENVPRIVATE& p = dm->priv;
  p.wConstant = ENV_CONSTANT_1010;
  p.wEmulation = static_cast<WORD>(gfx::GetDefaultEmulation(dm));
  p.bNup = 0x81;
  p.bDownloadMethod = 0;
  p.wWinVersion = DRVLIB_GetWindowsVersion();
  p.bVerMajor = 7;
  p.bVerMinor = 0;
  p.wVerBuild = 165;
  p.bSourceControl = 0;
  // Starts with the tray index chosen by DefaultPaperTray, so the first sheet comes from the same
  // source as the rest.
  p.dwFirstSheetSource = p.wSource;
  return TRUE;
}

// ---- Default setters -------------------------------------------------------------------

void SetCurrentResolution(ENVDEVMODE* dm) {
  // Translates the index in wResolution into the public dpi values. If the configuration has no
  // such entry, both values stay as they were. MergeEnvironment calls this again after choosing an
  // index.
  CFGRESOLUTION r{};
  if (!DDI_GetCfgSectDataByIndex(dm, SECT_RES_VALUES, dm->priv.wResolution, &r, sizeof r)) return;
  // The entry's first and third 16-bit values.
  dm->dm.dmPrintQuality = static_cast<SHORT>(r.dwXdpi & 0xFFFF);
  dm->dm.dmYResolution = static_cast<SHORT>(r.dwYdpi & 0xFFFF);
}

void DefaultResolution(ENVDEVMODE* dm) {
  const LONG def = SECTINFO_GetDefaultEntry(dm, SECT_RES_VALUES);
  // A negative result means that no default was found; entry 0 is used instead, as for trays and
  // papers below.
  dm->priv.wResolution = static_cast<WORD>(def < 0 ? 0 : def);
  SetCurrentResolution(dm);
  dm->dm.dmFields |= DM_YRESOLUTION;
}

void DefaultPaperTray(ENVDEVMODE* dm) {
  const LONG def = SECTINFO_GetDefaultEntry(dm, SECT_TRAY_IDS);
  // wSource holds the position in the tray section, while dmDefaultSource holds the identifier
  // found there. Both must describe the same tray.
  dm->priv.wSource = static_cast<WORD>(def < 0 ? 0 : def);
  const LONG id = SECTINFO_GetWord(dm, SECT_TRAY_IDS, dm->priv.wSource);
  if (id >= 0) dm->dm.dmDefaultSource = static_cast<SHORT>(id);
  // MergeEnvironment accepts an application's tray only if this bit is set in the defaults.
  dm->dm.dmFields |= DM_DEFAULTSOURCE;
}

void DefaultPaperSize(ENVDEVMODE* dm) {
  const LONG def = SECTINFO_GetDefaultEntry(dm, SECT_PAPER_IDS);
  const int a = def < 0 ? 0 : static_cast<int>(def);
  dm->priv.wPaper = static_cast<WORD>(a);
  // The same index is used for the identifier and name sections, so their entries must run in
  // parallel.
  const LONG id = SECTINFO_GetWord(dm, SECT_PAPER_IDS, a);
  if (id >= 0) dm->dm.dmPaperSize = static_cast<SHORT>(id);
  std::memset(dm->dm.dmFormName, 0, sizeof dm->dm.dmFormName);
  SECTINFO_GetString(dm, SECT_PAPER_NAMES, a, dm->dm.dmFormName, CCHFORMNAME);
  LONG w = 0, l = 0;
  // Only the last two outputs are wanted. They are kept in 1/720 inch in the private part, and
  // stay 0 if nothing is returned.
  gfx::GetCustPaperLimits(dm, nullptr, nullptr, nullptr, nullptr, &w, &l);
  dm->priv.wCustWidth = static_cast<WORD>(w);
  dm->priv.wCustLength = static_cast<WORD>(l);
  // The public dimensions are filled in for custom paper alone, converted to the devmode's 0.1 mm.
  if (IsCustomPaperID(static_cast<WORD>(dm->dm.dmPaperSize))) {
    dm->dm.dmPaperWidth = static_cast<SHORT>(ToTenthMM(w));
    dm->dm.dmPaperLength = static_cast<SHORT>(ToTenthMM(l));
  }
  dm->dm.dmFields |= DM_PAPERSIZE | DM_FORMNAME;
}

void DefaultEmulation(ENVDEVMODE* dm) {
  dm->priv.wEmulation = static_cast<WORD>(gfx::GetDefaultEmulation(dm));
}

void DefaultDuplex(ENVDEVMODE* dm) {
  // Besides the value, the DM_DUPLEX bit records whether the printer can do it: MergeEnvironment
  // ignores an application's duplex request when the bit is clear. A dmDuplex of 1 means
  // single-sided.
  if (gfx::GetDuplexSupport(dm)) {
    dm->dm.dmDuplex = 1;
    dm->dm.dmFields |= DM_DUPLEX;
  } else {
    dm->dm.dmDuplex = 0;
    dm->dm.dmFields &= ~DWORD{DM_DUPLEX};
  }
}

void DefaultCollate(ENVDEVMODE* dm) {
  // Without support the bit is not added, so a later merge leaves the collate value at 0.
  if (gfx::GetCollateSupport(dm)) {
    dm->dm.dmCollate = 1;
    dm->dm.dmFields |= DM_COLLATE;
  } else {
    dm->dm.dmCollate = 0;
  }
}

void DefaultOutputFlags(ENVDEVMODE* dm) {
  if (gfx::GetDefaultTextClip(dm)) dm->priv.bOutputFlags |= 0x4;
  if (gfx::GetLandscapeReversal(dm)) dm->priv.bOutputFlags |= 0x8;
}

void DefaultFontSize(ENVDEVMODE* dm) {
  dm->priv.bDefaultPitch = static_cast<BYTE>(gfx::GetDefaultFontSize(dm));
}

void DefaultEnvironmentVars(ENVDEVMODE* dm) {
  DWORD value = kDefaultFontCache;
  if (char* text = gfx::GetEnvironmentEntry(dm, "FontCacheSize")) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    // When strtoul finds no digits, end stays at text and the default of 1000 holds. "2000" and
    // "2000 KB" both give 2000, as parsing stops at the first character that is not a digit.
    if (end != text) value = static_cast<DWORD>(v);
    gfx::FreeEnvironmentEntry(dm, text);
  }
  dm->priv.dwFontCacheSize = value;
}

void DefaultDMFlags(ENVDEVMODE* dm) {
  // Flags are only added here, never cleared, so the result depends on the feature word being zero
  // beforehand, as it is after the memset in ENV_MakeRegDefaults.
  DWORD& f = dm->priv.dwFeatures;
  for (int kind = 0; kind < 5; ++kind)
    if (gfx::GetPaperLockingDefault(dm, kind)) f |= locks[kind];
  if (gfx::GetApplyButtonVisibility(dm, FALSE)) f |= ENVF_APPLY_IN_APPS;
  if (gfx::GetApplyButtonVisibility(dm, TRUE)) f |= ENVF_APPLY_IN_PRINTERS;
  if (gfx::GetMonoDitherDefault(dm)) f |= ENVF_PRINTER_HALFTONE;
  if (gfx::GetDeviceScaling(dm)) f |= ENVF_DRIVER_SCALES_NUP;
  if (gfx::GetDeviceTranslation(dm)) f |= ENVF_DRIVER_TRANSLATES;
  if (gfx::GetDriver_FillTraps(dm)) f |= ENVF_DRIVER_FILLS_TRAPS;
  if (gfx::GetDriver_StrokeTraps(dm)) f |= ENVF_SPLIT_100000;
  if (gfx::GetDriver_RastRotate(dm)) f |= ENVF_SPLIT_200000;
  if (gfx::GetDriver_LoadBalance(dm)) f |= ENVF_SPLIT_CHANGEABLE;
}

void DefaultFontOptions(ENVDEVMODE* dm) {
  dm->priv.bFontMapping = static_cast<BYTE>(gfx::GetDefaultFontMapping(dm));
  dm->priv.bDownloadMethod = static_cast<BYTE>(gfx::GetDefaultDownloadMethod(dm));
  if (gfx::GetHideROMFontFlag(dm)) dm->priv.dwFeatures |= ENVF_ROM_FONTS_HIDDEN;
}

void DefaultMonoDither(ENVDEVMODE* dm) {
  if (gfx::IsColorDevice(dm) || !DDI_HasCfg(dm)) return;
  // For monochrome printers the index of the default halftone entry goes into all class records
  // alike. Without a default they are left untouched.
  const LONG def = SECTINFO_GetDefaultEntry(dm, SECT_HALFTONE_IDS);
  if (def < 0) return;
  for (CCRECORD& r : dm->priv.ccClass) r.bRender = static_cast<BYTE>(def);
}

void DefaultICMOptions(ENVDEVMODE* dm) {
  if (!gfx::IsColorDevice(dm)) return;
  // 2 leaves colour matching to the system. A monochrome printer keeps method 0 and does not get
  // the field bit.
  dm->dm.dmICMMethod = 2;
  dm->dm.dmFields |= DM_ICMMETHOD;
}

void DefaultNup(ENVDEVMODE* dm) {
  // 1 leaves the arranging of several pages on a sheet to the print system.
  dm->dm.dmNup = 1;
  dm->dm.dmFields |= DM_NUP;
}

// Clears the colour settings at block, then writes the defaults through dm's settings interface.
// ENV_MakeRegDefaults passes the address of dm's own lColorPreset, so both work on the same
// devmode.
BOOL DRVCC_SetDefaultCorrection(ENVDEVMODE* dm, void* block) {
  if (!block || !dm) return FALSE;
  RetrieveDeviceInfo(dm);
  std::memset(block, 0, kColorBlockBytes);
  // 2. Colour maps, or the correction types.
  if (DDIGetKeywordNumOptions(dm, DDI_COLORMAP3) > 0) {
    // With colour maps on offer, the default map goes to all groups and the mode is 0. Otherwise
    // the correction types are zeroed and the mode is 1.
    const LONG def = DDIGetKeywordDefaultOption(dm, DDI_COLORMAP3);
    for (const CCGROUPIDS& g : settings) DDISetDWord(dm, g.colorMap, static_cast<DWORD>(def));
    DDISetDWord(dm, kCCMode, 0);
  } else {
    for (const CCGROUPIDS& g : settings) DDISetDWord(dm, g.type, 0);
    DDISetDWord(dm, kCCMode, 1);
  }
  // 3.
  for (const CCGROUPIDS& g : settings) {
    DDISetDWord(dm, g.lightness, 0);
    DDISetDWord(dm, g.saturation, 0);
  }
  // 4. Rendering.
  const bool color = gfx::IsColorDevice(dm) != 0;
  // Three cases follow. Colour without a list of printer halftones gets algorithm 1. A list is
  // used by index if the device is colour or ENVF_PRINTER_HALFTONE is set. All else takes the
  // monochrome default: a monochrome printer with 4 listed halftones but a clear flag ends up
  // there.
  const LONG n = DDIGetKeywordNumOptions(dm, DDI_PRNHT3);
  if (color && n <= 0) {
    for (const CCGROUPIDS& g : settings) DDISetDWord(dm, g.renderAlgorithm, g.defaultAlgorithm);
  } else if (n > 0 && (color || (dm->priv.dwFeatures & ENVF_PRINTER_HALFTONE))) {
    const LONG def = DDIGetKeywordDefaultOption(dm, DDI_PRNHT3);
    for (const CCGROUPIDS& g : settings) DDISetDWord(dm, g.renderByIndex, static_cast<DWORD>(def));
  } else {
    const LONG def = DDIGetKeywordDefaultOption(dm, kMonoHalftones);
    for (const CCGROUPIDS& g : settings) DDISetDWord(dm, g.renderAlgorithm, static_cast<DWORD>(def));
  }
  // 5.
  if (DDIGetKeywordNumOptions(dm, kColorSpaces) > 0)
    DDISetDWord(dm, kColorSpaces, static_cast<DWORD>(DDIGetKeywordDefaultOption(dm, kColorSpaces)));
  return TRUE;
}

// ---- Paper forms ---------------------------------------------------------------------------

BOOL FormsAlreadyPresent(ENVDEVMODE*, HANDLE printer) {
  DWORD type = 0, size = 0;
  auto* value = static_cast<WCHAR*>(DRVLIB_GetPrinterData(printer, kModelValue, &type, &size));
  if (!value) return FALSE;
  // The size is tested before the first character is read. An empty string counts as not present,
  // so the forms would be added again.
  const bool present = size >= sizeof(WCHAR) && value[0] != 0;
  DrvFree(value);
  return present;
}

BOOL MarkFormsPresent(ENVDEVMODE* dm, HANDLE printer) {
  WCHAR name[CCHDEVICENAME + 1] = {};
  // dmDeviceName may fill its array without a terminator. The buffer is one character longer and
  // zeroed, so lstrlenW finds an end.
  std::memcpy(name, dm->dm.dmDeviceName, sizeof dm->dm.dmDeviceName);
  const int len = lstrlenW(name);
  // The terminator is counted, as REG_SZ data requires: a name of 10 characters gives 22 bytes.
  const DWORD bytes = static_cast<DWORD>(len + 1) * sizeof(WCHAR);
  static_assert((CCHDEVICENAME + 1) * sizeof(WCHAR) <= kModelValueBytes);
  return DRVLIB_SetPrinterData(printer, kModelValue, REG_SZ, name, bytes) == ERROR_SUCCESS;
}

// Adds one printer form per paper of the configuration, unless the stored mark shows it was done
// before. A paper without dimensions or a name is skipped without stopping the rest.
BOOL AddPrinterForms(ENVDEVMODE* dm, HANDLE printer) {
  if (!dm) return FALSE;
  if (FormsAlreadyPresent(dm, printer)) return TRUE;
  RetrieveDeviceInfo(dm);
  const LONG n = DDIGetPaperSizeCount(dm);
  // Returning before the mark is set lets a later call try again.
  if (n <= 0) return FALSE;
  for (LONG i = 0; i < n; ++i) {
    LONG width = 0, length = 0, printWidth = 0, printLength = 0, left = 0, top = 0;
    if (!DDIGetPaperDimensions(dm, static_cast<int>(i), &width, &length, &printWidth, &printLength,
                               &left, &top, nullptr))
      continue;
    WCHAR name[DC_PAPERNAME_CHARS] = {};
    if (DDIGetPaperSizeName(dm, name, DC_PAPERNAME_CHARS, static_cast<int>(i)) <= 0 || !name[0]) continue;
    FORM_INFO_1W form = {};
    form.Flags = FORM_PRINTER;
    form.pName = name;
    form.Size.cx = ToMicrons(width);
    form.Size.cy = ToMicrons(length);
    form.ImageableArea.left = ToMicrons(left);
    form.ImageableArea.top = ToMicrons(top);
    // The imageable area is given by its edges, not its size, so the left margin is added. A
    // margin of 120 gives 4200 and a printable width of 5880 gives 207400, making the right edge
    // 211600.
    form.ImageableArea.right = ToMicrons(printWidth) + form.ImageableArea.left;
    form.ImageableArea.bottom = ToMicrons(printLength) + form.ImageableArea.top;
    // The result is not checked, so a form that cannot be added does not keep the remaining ones
    // from being tried.
    AddFormW(printer, 1, reinterpret_cast<const BYTE*>(&form));
  }
  // Set once after the loop, even if papers were skipped; later calls then return early and do not
  // retry them.
  MarkFormsPresent(dm, printer);
  return TRUE;
}
