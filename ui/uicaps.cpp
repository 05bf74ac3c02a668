// Device capabilities: what an application learns about a printer before it
// prints (papers, bins, resolutions, limits and features), from the model's
// configuration, a devmode and a few fixed values; the plug-in is asked first.
#include <cstring>
#include <vector>

#include "config/cfgsection.h"
#include "config/ddi.h"
#include "config/devinfo.h"
#include "config/drvmem.h"
#include "config/oembridge.h"
#include "config/prnreg.h"
#include "plat/memory.h"
#include "plat/strings.h"
#include "render/common/dmvalid.h"
#include "render/common/rcfg.h"
#include "ui/orriui.h"

namespace {

// Answers one capability query at a time. AnswerDevmode supplies a devmode that the query owns,
// the plug-in gets the first chance to answer, and otherwise the index selects a devmode field, a
// constant or a helper. The list helpers return a count when the output is null and fill the
// output otherwise, so a caller asks twice: once to size its buffer and once to fill it.
constexpr LONG kFail = -1;
constexpr LONG kMaxCopies = 9999;
constexpr LONG kLandscapeAngle = 90;
constexpr LONG kTrueTypeAnswer = 6;  // bitmap and downloaded fonts
constexpr DWORD kNupValues[] = {1, 2, 4, 6, 9, 16};
// The lists write names straight into the caller's buffer, so their name slots must have the width
// that the capability contract gives.
static_assert(gfx::PAPER_NAME_BYTES == DC_PAPERNAME_CHARS * sizeof(WCHAR));
static_assert(gfx::BIN_NAME_BYTES == DC_BINNAME_CHARS * sizeof(WCHAR));

// Turns 1/720 inch into tenths of a millimetre, with 254 of them to the inch. Multiplying before
// dividing keeps the precision: 6120 (8.5 inches) gives 2159.
LONG ToTenthMM(LONG v) { return v * 254 / 720; }

// Whether the caller's devmode was made for this printer: the name in its
// public part equals the queried name (cut to the field's 31 characters for
// longer names).
bool NamesPrinter(const DEVMODEW* dm, LPCWSTR device) {
  // The extra zero element ends the string even when the name fills the whole field.
  WCHAR own[CCHDEVICENAME + 1] = {};
  std::memcpy(own, dm->dmDeviceName, sizeof dm->dmDeviceName);
  const int len = lstrlenW(device);
  // If either name is shorter than 31 characters nothing was cut, so both must match in full.
  // Otherwise the first 31 decide: a 40-character queried name matches a field holding its first
  // 31.
  if (len < CCHDEVICENAME - 1 || lstrlenW(own) < CCHDEVICENAME - 1) return lstrcmpW(own, device) == 0;
  for (int i = 0; i < CCHDEVICENAME - 1; ++i)
    if (own[i] != device[i]) return false;
  return true;
}

// The devmode to answer from: a copy of the caller's when it is a valid
// driver devmode of this printer's model and size, else the printer defaults.
ENVDEVMODE* AnswerDevmode(HANDLE printer, LPCWSTR device, const DEVMODEW* given) {
  // The defaults are loaded even when the caller gave a devmode, because they supply the model and
  // size it is checked against and the answer whenever it can't be used.
  ENVDEVMODE* defaults = ENV_GetPrinterDefaults(printer, 0, device);
  if (!defaults) return nullptr;
  if (!given || !NamesPrinter(given, device)) return defaults;
  char model[sizeof(ENVPRIVATE::szModel) + 1] = {};
  std::memcpy(model, defaults->priv.szModel, sizeof defaults->priv.szModel);
  if (!gfx::ENV_ValidDevmode(given, model, ENV_DevmodeSize(&defaults->dm))) return defaults;
  ENVDEVMODE* copy = UI_CopyDevmode(reinterpret_cast<const ENVDEVMODE*>(given));
  if (!copy) return defaults;
  // Run-time values copied from the caller mean nothing here, so they are cleared before the
  // handle and the custom data pointer are set for this copy.
  ENV_ClearRuntimeFields(copy);
  UI_ClearDialogFields(copy);
  copy->priv.hPrinter = printer;
  copy->priv.pCustData = ENV_CustDataPtr(copy);
  // The long name is the one of the printer asked about.
  if (!ENV_SetPrinterName(copy, device)) {
    // The copy has no long name yet, so only its block is released.
    DrvFree(copy);
    return defaults;
  }
  // Released only once the copy is complete, since each failure above still returns the defaults.
  UI_FreeDevmode(defaults);
  RetrieveDeviceInfo(copy);
  return copy;
}

// A negative list result becomes 0 and the rest is kept to 16 bits, so a count is never mistaken
// for kFail.
LONG Count(int n) { return static_cast<LONG>(static_cast<WORD>(n < 0 ? 0 : n)); }

LONG PaperAnswer(ENVDEVMODE* dm, WORD index, void* output) {
  const int n = gfx::GetPaperList(dm, nullptr, nullptr, nullptr, nullptr, 0);
  const LONG count = Count(n);
  if (!output || count == 0) return count;
  const DWORD cap = static_cast<DWORD>(count);
  switch (index) {
    case DC_PAPERS:
      gfx::GetPaperList(dm, static_cast<WORD*>(output), nullptr, nullptr, nullptr, cap);
      break;
    case DC_PAPERSIZE: {
      // Portrait sizes by the library's geometry rule; the custom paper at
      // the devmode's custom size.
      std::vector<WORD> ids(cap);
      gfx::GetPaperList(dm, ids.data(), nullptr, nullptr, nullptr, cap);
      const SHORT orientation = dm->dm.dmOrientation;
      // The sizes are wanted in portrait, so the orientation is switched for the loop and put back
      // after it, as the devmode is still in use.
      dm->dm.dmOrientation = 1;
      auto* out = static_cast<LONG*>(output);
      for (DWORD i = 0; i < cap; ++i) {
        LONG w = 0, l = 0;
        if (IsCustomPaperID(ids[i])) {
          w = dm->priv.wCustWidth;
          l = dm->priv.wCustLength;
        } else {
          // The paper is named by its position in the list, not by its ID, so the loop must follow
          // the list's order.
          DDIGetPaperDimensions(dm, static_cast<int>(i), &w, &l, nullptr, nullptr, nullptr, nullptr, nullptr);
        }
        // Each paper takes two LONGs, width then length: paper 2 fills elements 4 and 5.
        out[2 * i] = ToTenthMM(w);
        out[2 * i + 1] = ToTenthMM(l);
      }
      dm->dm.dmOrientation = orientation;
      break;
    }
    default:  // names
      gfx::GetPaperList(dm, nullptr, nullptr, static_cast<WCHAR*>(output), nullptr, cap);
      break;
  }
  return count;
}

LONG BinAnswer(ENVDEVMODE* dm, WORD index, void* output) {
  const LONG count = Count(gfx::GetBinList(dm, nullptr, nullptr, nullptr, 0));
  if (!output || count == 0) return count;
  const DWORD cap = static_cast<DWORD>(count);
  if (index == DC_BINS)
    gfx::GetBinList(dm, static_cast<WORD*>(output), nullptr, nullptr, cap);
  else
    gfx::GetBinList(dm, nullptr, static_cast<WCHAR*>(output), nullptr, cap);
  return count;
}

LONG ResolutionAnswer(ENVDEVMODE* dm, void* output) {
  const LONG count = Count(gfx::GetResList(dm, nullptr, nullptr, 0, nullptr, 0));
  if (output && count)
    gfx::GetResList(dm, static_cast<CFGRESOLUTION*>(output), nullptr, 0, nullptr, static_cast<DWORD>(count));
  return count;
}

}  // namespace

// Returns the form's index among the model's paper names, or -1 for missing input or no match. The
// comparison is exact, including case.
LONG FormSupportedOnPrinter(HGLOBAL cfgHandle, const FORM_INFO_1W* form) {
  if (!cfgHandle || !form || !form->pName) return -1;
  auto* cfg = static_cast<const CFGBINARY*>(GlobalLock(cfgHandle));
  if (!cfg) return -1;
  LONG found = -1;
  {
    // The inner scope ends the section reference before the configuration it reads is unlocked.
    SectRef names(cfg, SECT_PAPER_NAMES);
    for (DWORD i = 0; names && i < names.count() && found < 0; ++i) {
      const DWORD len = names.wideLength(static_cast<int>(i));
      if (static_cast<DWORD>(lstrlenW(form->pName)) != len) continue;
      bool same = true;
      for (DWORD k = 0; k < len && same; ++k) same = names.wideChar(static_cast<int>(i), k) == form->pName[k];
      if (same) found = static_cast<LONG>(i);
    }
  }
  GlobalUnlock(cfgHandle);
  return found;
}

LONG CalcMinMaxExtent(ENVDEVMODE* dm, HANDLE printer, WORD index) {
  DWORD count = 0;
  FORM_INFO_1W* forms = GetDatabaseForms(printer, &count);
  if (!forms) return 0;
  // The minimums start at the largest LONG so that the first supported form replaces them.
  LONG minW = 0x7FFFFFFF, minH = 0x7FFFFFFF, maxW = 0, maxH = 0;
  bool any = false;
  HGLOBAL cfg = CurrentCfgHandle(dm);
  for (DWORD i = 0; i < count; ++i) {
    if (FormSupportedOnPrinter(cfg, &forms[i]) < 0) continue;
    any = true;
    const LONG w = forms[i].Size.cx, h = forms[i].Size.cy;
    // Width and height are tracked separately, so the resulting extent may combine two different
    // forms.
    if (w < minW) minW = w;
    if (h < minH) minH = h;
    if (w > maxW) maxW = w;
    if (h > maxH) maxH = h;
  }
  DrvFree(forms);
  // Without a supported form there is no extent to give.
  if (!any) return 0;
  // Form sizes are in thousandths of a millimetre and the answer is in tenths. A form of 210000 by
  // 297000 gives 2100 and 2970, packed with the height in the high word as 0x0B9A0834.
  const LONG w = (index == DC_MINEXTENT ? minW : maxW) / 100;
  const LONG h = (index == DC_MINEXTENT ? minH : maxH) / 100;
  return static_cast<LONG>((static_cast<DWORD>(h & 0xFFFF) << 16) | static_cast<DWORD>(w & 0xFFFF));
}

LONG GetNupList(ENVDEVMODE*, DWORD* out) {
  constexpr LONG n = sizeof kNupValues / sizeof kNupValues[0];
  // A non-null output must have room for all six values.
  if (out) std::memcpy(out, kNupValues, sizeof kNupValues);
  return n;
}

LONG GetPagesPerMinute(ENVDEVMODE* dm) {
  const DWORD rate = gfx::GetPrintRate(dm);
  return rate == 0 ? kFail : static_cast<LONG>(rate);
}

LONG GetPersonality(ENVDEVMODE*, void*) { return kFail; }

extern "C" DWORD DrvDeviceCapabilities(HANDLE printer, LPWSTR deviceName, WORD index, void* output,
                                       DEVMODEW* given) {
  // Refused before anything is allocated, so there is nothing to release.
  if (!deviceName || !*deviceName) return static_cast<DWORD>(kFail);
  ENVDEVMODE* dm = AnswerDevmode(printer, deviceName, given);
  if (!dm) return static_cast<DWORD>(kFail);
  BOOL handled = FALSE;
  // The plug-in sees the query's own devmode, not the caller's. Its result is kept even when it
  // does not claim the query, because DC_PRINTERMEM returns it below.
  const LONG oem = OEMDevCaps(deviceName, 0, index, output, dm, &handled);
  LONG r = kFail;
  if (handled) {
    r = oem;
  } else {
    const DEVMODEW& d = dm->dm;
    switch (static_cast<SHORT>(index)) {
      case DC_FIELDS: r = static_cast<LONG>(d.dmFields); break;
      case DC_PAPERS:
      case DC_PAPERSIZE:
      case DC_PAPERNAMES: r = PaperAnswer(dm, index, output); break;
      // Every paper the model lists is reported as ready, by name.
      case DC_MEDIAREADY: r = PaperAnswer(dm, DC_PAPERNAMES, output); break;
      case DC_MINEXTENT:
      case DC_MAXEXTENT: r = CalcMinMaxExtent(dm, printer, index); break;
      case DC_BINS:
      case DC_BINNAMES: r = BinAnswer(dm, index, output); break;
      // Only 0 means no duplex unit, so a devmode set to one-sided (1) still answers 1.
      case DC_DUPLEX: r = d.dmDuplex != 0 ? 1 : 0; break;
      case DC_SIZE: r = d.dmSize; break;
      case DC_EXTRA: r = d.dmDriverExtra; break;
      case DC_VERSION: r = d.dmSpecVersion; break;
      case DC_DRIVER: r = d.dmDriverVersion; break;
      case DC_ENUMRESOLUTIONS: r = ResolutionAnswer(dm, output); break;
      case DC_FILEDEPENDENCIES:
        // There are no dependent files: the count is 0 and a given buffer gets an empty name.
        if (output) static_cast<WCHAR*>(output)[0] = 0;
        r = 0;
        break;
      case DC_TRUETYPE: r = (d.dmFields & DM_TTOPTION) ? kTrueTypeAnswer : 0; break;
      case DC_ORIENTATION: r = kLandscapeAngle; break;
      case DC_COPIES: r = kMaxCopies; break;
      // This follows the devmode's current collate setting, so a caller's own valid devmode can
      // change the answer.
      case DC_COLLATE: r = d.dmCollate == 1 ? 1 : 0; break;
      case DC_PERSONALITY: r = GetPersonality(dm, output); break;
      case DC_PRINTRATE:
      case DC_PRINTRATEPPM: r = GetPagesPerMinute(dm); break;
      // 1 is the pages-per-minute unit, given only when a rate is known.
      case DC_PRINTRATEUNIT: r = gfx::GetPrintRate(dm) != 0 ? 1 : kFail; break;
      case DC_PRINTERMEM: r = oem; break;
      case DC_STAPLE: r = gfx::GetStapler(dm); break;
      case DC_COLORDEVICE: r = d.dmColor == 2 ? 1 : 0; break;
      case DC_NUP: r = GetNupList(dm, static_cast<DWORD*>(output)); break;
      default: r = kFail; break;
    }
  }
  // Every path past the devmode check ends here, so new cases must set r and break rather than
  // return.
  UI_FreeDevmode(dm);
  return static_cast<DWORD>(r);
}
