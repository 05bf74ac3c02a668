// Font, halftoning and colour-correction settings of the settings interface.
#include "config/ddilayout.h"

#include <cstddef>

#include "config/ddi.h"

namespace {

// Gives the private part, or null when the devmode has none. The readers below turn that null into
// -1 and the writers into 0, so no routine touches a field before this test.
ENVPRIVATE* Priv(ENVDEVMODE* dm) { return DDI_HasPrivatePart(dm) ? &dm->priv : nullptr; }

// Reads the devmode without a check of its own. DDISetCCRendAlg calls it only after DDI_CCRecord
// has returned a record, which proves that the private part exists.
bool IsColorDevice(const ENVDEVMODE* dm) { return (dm->priv.wEmulation & EMU_COLOR) != 0; }

// Sets the rendering kind in bits 0..3 of the record's kind word.
void SetRenderKind(CCRECORD* rec, WORD kind) {
  // Only the kind bits are replaced; the rest of the word survives. The new kind is not masked, so
  // callers must pass a value that lies within CCKIND_MASK.
  rec->wRenderKind = static_cast<WORD>((rec->wRenderKind & ~CCKIND_MASK) | kind);
}

// The value is one of the first `count` u16 entries of the section.
bool ListHasWord(const DDICfgAccess& cfg, int section, DWORD value) {
  const DWORD count = cfg.Count(section);
  for (DWORD i = 0; i < count; ++i) {
    WORD id = 0;
    // An entry that cannot be read is skipped and the search goes on. The comparison is made in 32
    // bits, so a value above 0xFFFF matches no entry instead of matching by its low word.
    if (cfg.GetWord(section, i, &id) && id == value) return true;
  }
  return false;
}

// Takes a signed level passed as a DWORD, so 0xFFFFFFFF means -1, and stores it shifted up by
// CCLEVEL_LIMIT to fit an unsigned byte: the lowest level becomes 0 and level 0 becomes
// CCLEVEL_LIMIT. A refused level leaves the byte as it was.
LONG SignedLevel(DWORD value, BYTE* out) {
  auto v = static_cast<LONG>(value);
  if (v < -LONG(CCLEVEL_LIMIT) || v > LONG(CCLEVEL_LIMIT)) return 0;
  *out = static_cast<BYTE>(v + LONG(CCLEVEL_LIMIT));
  return 1;
}

// Decides what byte bType of a record means: a map index when the configuration lists colour maps,
// a correction type otherwise. A configuration that cannot be opened counts as having no maps.
bool HasColorMaps(const ENVDEVMODE* dm) {
  DDICfgAccess cfg(dm);
  return cfg && cfg.Count(SECT_COLORMAP_NAMES) > 0;
}

}  // namespace

// ---- Halftone pattern ----------------------------------------------------------

LONG DDIGetHalftonePattern(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  return p ? p->lHalftone : -1;
}

LONG DDISetHalftonePattern(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  if (!p || value > HALFTONE_PATTERN_MAX) return 0;
  p->lHalftone = static_cast<LONG>(value);
  return 1;
}

// ---- Per-class records -----------------------------------------------------------

LONG DDIGetCCType(ENVDEVMODE* dm, int cls) {
  CCRECORD* rec = DDI_CCRecord(dm, cls);
  // The type and the map index share one byte, so this reader and DDIGetColorMapIndex exclude each
  // other: for a given devmode at most one of them answers with the byte.
  if (!rec || HasColorMaps(dm)) return -1;
  return rec->bType;
}

LONG DDISetCCType(ENVDEVMODE* dm, int cls, DWORD value) {
  CCRECORD* rec = DDI_CCRecord(dm, cls);
  if (!rec) return 0;
  // With colour maps byte 0 holds the map index instead (settings 172 to 175).
  if (HasColorMaps(dm)) return -1;
  // Tested after the colour maps, so a configuration with maps answers -1 for every value, while 0
  // is left for a missing record or a type out of range.
  if (value > CCTYPE_MAX) return 0;
  rec->bType = static_cast<BYTE>(value);
  return 1;
}

// Returns the byte whatever its kind is. It may be an algorithm, a monochrome halftone or a
// printer halftone, depending on which writer ran last; only wRenderKind tells them apart.
LONG DDIGetCCRendAlg(ENVDEVMODE* dm, int cls) {
  CCRECORD* rec = DDI_CCRecord(dm, cls);
  return rec ? rec->bRender : -1;
}

LONG DDISetMonoHTIndex(ENVDEVMODE* dm, int cls, DWORD value) {
  CCRECORD* rec = DDI_CCRecord(dm, cls);
  DDICfgAccess cfg(dm);
  if (!rec || !cfg || static_cast<LONG>(value) < 0) return 0;
  // Without monochrome halftones only the first (0) is accepted.
  const DWORD count = cfg.Count(SECT_HALFTONE_IDS);
  // With 3 halftones listed the indices 0 to 2 pass and 3 is refused; with none listed only 0
  // passes.
  if (count > 0 ? value >= count : value != 0) return 0;
  rec->bRender = static_cast<BYTE>(value);
  // The kind must change together with bRender, because the same number selects something else
  // under another kind.
  SetRenderKind(rec, CCKIND_MONO_HALFTONE);
  return 1;
}

LONG DDISetCCRendAlg(ENVDEVMODE* dm, int cls, DWORD value) {
  CCRECORD* rec = DDI_CCRecord(dm, cls);
  if (!rec) return 0;
  // On a monochrome device the value is a halftone index, so it is checked against the
  // configuration's list and not against CCALGORITHM_MAX. The colour path below needs no
  // configuration.
  if (!IsColorDevice(dm)) return DDISetMonoHTIndex(dm, cls, value);
  if (value > CCALGORITHM_MAX) return 0;
  rec->bRender = static_cast<BYTE>(value);
  SetRenderKind(rec, CCKIND_ALGORITHM);
  return 1;
}

LONG DDIGetCCRendAlgIndex(ENVDEVMODE* dm, int cls) { return DDIGetCCRendAlg(dm, cls); }

LONG DDISetCCRendAlgByIndex(ENVDEVMODE* dm, int cls, DWORD value) {
  CCRECORD* rec = DDI_CCRecord(dm, cls);
  DDICfgAccess cfg(dm);
  // An empty list has a count of 0, which refuses every index, so a model without printer
  // halftones never gets the printer-halftone kind through this routine.
  if (!rec || !cfg || value >= cfg.Count(SECT_PRNHT_NAMES)) return 0;
  rec->bRender = static_cast<BYTE>(value);
  SetRenderKind(rec, CCKIND_PRINTER_HALFTONE);
  return 1;
}

// Undoes the shift made by SignedLevel: a stored byte equal to CCLEVEL_LIMIT reads as level 0, and
// a stored 0 reads as the lowest level.
LONG DDIGetCCLightness(ENVDEVMODE* dm, int cls) {
  CCRECORD* rec = DDI_CCRecord(dm, cls);
  return rec ? LONG(rec->bLightness) - LONG(CCLEVEL_LIMIT) : -1;
}

LONG DDISetCCLightness(ENVDEVMODE* dm, int cls, DWORD value) {
  CCRECORD* rec = DDI_CCRecord(dm, cls);
  return rec ? SignedLevel(value, &rec->bLightness) : 0;
}

LONG DDIGetCCSaturation(ENVDEVMODE* dm, int cls) {
  CCRECORD* rec = DDI_CCRecord(dm, cls);
  return rec ? LONG(rec->bSaturation) - LONG(CCLEVEL_LIMIT) : -1;
}

LONG DDISetCCSaturation(ENVDEVMODE* dm, int cls, DWORD value) {
  CCRECORD* rec = DDI_CCRecord(dm, cls);
  return rec ? SignedLevel(value, &rec->bSaturation) : 0;
}

// ---- Colour maps and colour spaces -----------------------------------------------

LONG DDIGetColorMapIndex(ENVDEVMODE* dm, int cls) {
  CCRECORD* rec = DDI_CCRecord(dm, cls);
  if (!rec || !HasColorMaps(dm)) return -1;
  return rec->bType;
}

LONG DDISetColorMapByIndex(ENVDEVMODE* dm, int cls, DWORD value) {
  CCRECORD* rec = DDI_CCRecord(dm, cls);
  DDICfgAccess cfg(dm);
  // Setting a map needs an open configuration that lists it. The index goes into the byte that
  // DDISetCCType uses when there are no maps, and wRenderKind is not involved.
  if (!rec || !cfg || value >= cfg.Count(SECT_COLORMAP_NAMES)) return 0;
  rec->bType = static_cast<BYTE>(value);
  return 1;
}

// Finds the first map whose word in the gray section is not 0: words 0, 0, 1 give index 2. The
// loop runs over the names, and a name without a readable gray word is passed over.
LONG DDIGetGrayColorMap(ENVDEVMODE* dm) {
  DDICfgAccess cfg(dm);
  if (!cfg) return -1;
  const DWORD count = cfg.Count(SECT_COLORMAP_NAMES);
  for (DWORD i = 0; i < count; ++i) {
    WORD gray = 0;
    if (cfg.GetWord(SECT_COLORMAP_GRAY, i, &gray) && gray != 0) return static_cast<LONG>(i);
  }
  return -1;
}

LONG DDIGetColorSpaceIndex(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  DDICfgAccess cfg(dm);
  // Count answers 0 for a configuration that could not be opened, so this one test covers both
  // that case and an empty list.
  if (!p || cfg.Count(SECT_COLORSPACE_NAMES) == 0) return -1;
  return p->ccAll.bColorSpace;
}

LONG DDISetColorSpaceByIndex(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  DDICfgAccess cfg(dm);
  if (!p || !cfg || value >= cfg.Count(SECT_COLORSPACE_NAMES)) return 0;
  // One colour space holds for the whole devmode, so it is written to the record of every class;
  // the reader can then look at ccAll alone. DDI_CCRecord cannot return null here, since the
  // private part was tested and cls stays in range.
  for (int cls = 0; cls < CCCLASS_COUNT; ++cls) DDI_CCRecord(dm, cls)->bColorSpace = static_cast<BYTE>(value);
  return 1;
}

// ---- Preset, gamma, mode ---------------------------------------------------------

LONG DDIGetPreset(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  return p ? p->lColorPreset : -1;
}

LONG DDISetPreset(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  if (!p) return 0;
  p->lColorPreset = static_cast<LONG>(value);
  return 1;
}

LONG DDIGetCCGamma(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  return p ? p->sGamma : -1;
}

LONG DDISetCCGamma(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  // The limit is tested on the unsigned value before it is narrowed to SHORT, so a negative number
  // passed by the caller looks very large and is refused.
  if (!p || value > CCGAMMA_MAX) return 0;
  p->sGamma = static_cast<SHORT>(value);
  return 1;
}

LONG DDIGetCC_Mode(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  return p ? p->sColorMode : -1;
}

LONG DDISetCC_Mode(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  if (!p || value > CCMODE_MAX) return 0;
  p->sColorMode = static_cast<SHORT>(value);
  return 1;
}

// ---- Fonts -------------------------------------------------------------------------

LONG DDIGetFontMapping(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  if (!p) return -1;
  // A stored byte beyond FONTMAP_MAX reads as 0 instead of reaching the caller.
  return p->bFontMapping <= FONTMAP_MAX ? p->bFontMapping : 0;
}

LONG DDISetFontMapping(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  if (!p || value > FONTMAP_MAX) return 0;
  DDICfgAccess cfg(dm);
  // When the configuration names font mappings, the value must also be among their identifiers.
  // Without names, or without a configuration, the range test above decides alone.
  if (cfg.Count(SECT_FONTMAP_NAMES) > 0 && !ListHasWord(cfg, SECT_FONTMAP_IDS, value)) return 0;
  p->bFontMapping = static_cast<BYTE>(value);
  return 1;
}

// Translates the stored identifier into its position in the configuration's list: with identifiers
// 0 and 2, a stored 2 gives index 1. An identifier that is not listed gives -1.
LONG DDIGetFontMappingIndex(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  DDICfgAccess cfg(dm);
  if (!p || !cfg) return -1;
  const DWORD count = cfg.Count(SECT_FONTMAP_NAMES);
  for (DWORD i = 0; i < count; ++i) {
    WORD id = 0;
    if (cfg.GetWord(SECT_FONTMAP_IDS, i, &id) && id == p->bFontMapping) return static_cast<LONG>(i);
  }
  return -1;
}

LONG DDISetFontMappingByIndex(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  DDICfgAccess cfg(dm);
  WORD id = 0;
  // The identifier is read last, after the index is known to be within the names. The devmode
  // stores this identifier and not the index, so both pairs of font-mapping routines work on the
  // same byte.
  if (!p || !cfg || value >= cfg.Count(SECT_FONTMAP_NAMES) || !cfg.GetWord(SECT_FONTMAP_IDS, value, &id))
    return 0;
  p->bFontMapping = static_cast<BYTE>(id);
  return 1;
}

LONG DDIGetTTDownloadMethod(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  return p ? p->bDownloadMethod : -1;
}

LONG DDISetTTDownloadMethod(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  if (!p) return 0;
  // A value that is neither method answers -1; a known method that the configuration's list leaves
  // out answers 0 below.
  if (value != DOWNLOAD_BITMAP && value != DOWNLOAD_OUTLINE) return -1;
  DDICfgAccess cfg(dm);
  if (cfg.Count(SECT_DOWNLOAD_NAMES) > 0 && !ListHasWord(cfg, SECT_DOWNLOAD_IDS, value)) return 0;
  p->bDownloadMethod = static_cast<BYTE>(value);
  return 1;
}

LONG DDIGetHideROMFontsFlag(ENVDEVMODE* dm) {
  if (!DDI_HasPrivatePart(dm)) return -1;
  DDICfgAccess cfg(dm);
  // The configuration's bit itself (4), not a boolean: plug-ins compare with it.
  return static_cast<LONG>(cfg.Flags() & CFG_HIDE_ROM_FONTS);
}

LONG DDISetHideROMFontsFlag(ENVDEVMODE* dm, DWORD value) {
  // The flag lives in the configuration block this process serves, not in
  // the devmode: it holds for every devmode of the model until the
  // configuration is loaded again.
  DDICfgAccess cfg(dm);
  if (!cfg || value > 1) return 0;
  const DWORD flags = cfg.Flags();
  // Rewrites the whole flag word from the value just read, so the other configuration flags keep
  // their state.
  cfg.SetFlags(value ? (flags | CFG_HIDE_ROM_FONTS) : (flags & ~DWORD(CFG_HIDE_ROM_FONTS)));
  return 1;
}

LONG DDIGetTextClipping(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  return p ? ((p->bOutputFlags & OUTF_TEXT_CLIPPING) ? 1 : 0) : -1;
}

LONG DDISetTextClipping(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  if (!p) return 0;
  p->bOutputFlags = static_cast<BYTE>(value ? (p->bOutputFlags | OUTF_TEXT_CLIPPING)
                                            : (p->bOutputFlags & ~OUTF_TEXT_CLIPPING));
  return 1;
}

LONG DDIGetPDDLanguage(ENVDEVMODE* dm) {
  if (!DDI_HasPrivatePart(dm)) return -1;
  DDICfgAccess cfg(dm);
  // Answers 9 when the configuration cannot be opened.
  return cfg ? cfg.cfg()->hdr.bLangId : 9;
}

// ---- Halftoning choice -------------------------------------------------------------

LONG DDIGetHalftoneOffered(ENVDEVMODE* dm) {
  if (!DDI_HasPrivatePart(dm)) return -1;
  DDICfgAccess cfg(dm);
  const DWORD flags = cfg.Flags();
  // The printer's own halftoning is tested first: without it the answer is 0 even if the driver
  // flag is set. With it, 1 means the printer alone and 2 means both.
  if (!(flags & CFG_PRINTER_HALFTONE)) return 0;
  return (flags & CFG_DRIVER_HALFTONE) ? 2 : 1;
}

LONG DDIGetPrinterHalftoneDefault(ENVDEVMODE* dm) {
  if (!DDI_HasPrivatePart(dm)) return -1;
  DDICfgAccess cfg(dm);
  return (cfg.Flags() & CFG_PRINTER_HALFTONE_DEFAULT) ? 1 : 0;
}

LONG DDIGetMonoDitherCurrent(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  return p ? ((p->dwFeatures & ENVF_PRINTER_HALFTONE) ? 1 : 0) : -1;
}

LONG DDISetMonoDitherCurrent(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  DDICfgAccess cfg(dm);
  if (!p || !cfg || value > 1) return 0;
  // Only a way of halftoning that the printer offers can be chosen; asking
  // for another is answered 1 all the same.
  const DWORD flags = cfg.Flags();
  // A choice that is not offered leaves the feature bit alone, so the next read still shows the
  // earlier choice.
  if (value == 1 && (flags & CFG_PRINTER_HALFTONE)) p->dwFeatures |= ENVF_PRINTER_HALFTONE;
  if (value == 0 && (flags & CFG_DRIVER_HALFTONE)) p->dwFeatures &= ~DWORD(ENVF_PRINTER_HALFTONE);
  return 1;
}

// ---- ICM ---------------------------------------------------------------------------

LONG DDIGetICMMode(ENVDEVMODE* dm) {
  // The caller's public part may be shorter than the current DEVMODEW, so dmSize must show that
  // the field is there before it is read.
  if (!DDI_PublicFieldReachable(dm, offsetof(DEVMODEW, dmICMMethod), sizeof(DWORD))) return -1;
  const DWORD v = dm->dm.dmICMMethod;
  return v >= 1 && v <= ICM_METHOD_MAX ? static_cast<LONG>(v) : 0;
}

LONG DDISetICMMode(ENVDEVMODE* dm, DWORD value) {
  if (!DDI_PublicFieldReachable(dm, offsetof(DEVMODEW, dmICMMethod), sizeof(DWORD))) return 0;
  // Only the upper end is refused. 0 is stored as it is, and DDIGetICMMode reads it back as 0, the
  // same answer it gives for a stored value out of range.
  if (value > ICM_METHOD_MAX) return 0;
  dm->dm.dmICMMethod = value;
  return 1;
}

LONG DDIGetICMIntent(ENVDEVMODE* dm) {
  if (!DDI_PublicFieldReachable(dm, offsetof(DEVMODEW, dmICMIntent), sizeof(DWORD))) return -1;
  const DWORD v = dm->dm.dmICMIntent;
  return v >= 1 && v <= ICM_INTENT_MAX ? static_cast<LONG>(v) : 0;
}

LONG DDISetICMIntent(ENVDEVMODE* dm, DWORD value) {
  if (!DDI_PublicFieldReachable(dm, offsetof(DEVMODEW, dmICMIntent), sizeof(DWORD))) return 0;
  if (value > ICM_INTENT_MAX) return 0;
  dm->dm.dmICMIntent = value;
  return 1;
}
