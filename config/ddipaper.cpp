// The paper, custom size, input tray, first-sheet tray, resolution, output
// bin and media settings and the geometry that goes with them.
#include <cstddef>
#include <cstring>

#include "config/ddi.h"
#include "config/devinfo.h"

namespace {

// Connects numbered print settings to the fields of a devmode and to the configuration block that
// describes the printer. Each entry of the settings table pairs a setting with a reader and, where
// it can be changed, a writer that forwards to one of the DDISet functions below. Those setters
// check an index against the matching configuration section, then store it in the private part;
// paper, source and resolution also update the public devmode fields, so both views must change
// together. Readers that need geometry, limits or dpi look them up again from the stored index on
// each call. Setters return 1 on success and 0 when they refuse a value.
static_assert(ENV_OFFSET(wSource) == 0x126);
static_assert(ENV_OFFSET(wPaper) == 0x128);
static_assert(ENV_OFFSET(wResolution) == 0x12A);
static_assert(ENV_OFFSET(wOutputBin) == 0x12C);
static_assert(ENV_OFFSET(wMedia) == 0x12E);
static_assert(ENV_OFFSET(wFeed) == 0x130);
static_assert(ENV_OFFSET(wCustWidth) == 0x172);
static_assert(ENV_OFFSET(wCustLength) == 0x174);
static_assert(ENV_OFFSET(bSourceControl) == 0x194);
static_assert(ENV_OFFSET(dwFirstSheetSource) == 0x198);

constexpr DWORD DM_PAPER_SIZE_BITS = DM_PAPERLENGTH | DM_PAPERWIDTH;
static_assert(DM_PAPER_SIZE_BITS == 0x0C);

// The portrait geometry record of a paper: record i of section 2.
bool PortraitRecord(const ENVDEVMODE* dm, int index, CFGPAPERGEOMETRY* out) {
  // Landscape records follow the portrait ones in the same section, so holding the index below the
  // entry count keeps the lookup in the portrait half. The entry size is checked first because the
  // byte offset is computed from sizeof(CFGPAPERGEOMETRY).
  if (index < 0) return false;
  if (SECTINFO_GetEntrySize(dm, SECT_PAPER_GEOMETRY) != CFG_PAPER_GEOMETRY_ENTRY) return false;
  if (index >= SECTINFO_GetEntryCount(dm, SECT_PAPER_GEOMETRY)) return false;
  return DDI_GetSectBytes(dm, SECT_PAPER_GEOMETRY,
                          static_cast<DWORD>(index) * sizeof(CFGPAPERGEOMETRY), out, sizeof *out);
}

// The feed of a geometry record: 1 long edge first, 0 short edge first or
// not given, -1 any other word.
LONG FeedOf(const CFGPAPERGEOMETRY& rec) {
  return rec.lFeed == FEED_LONG_EDGE || rec.lFeed == FEED_SHORT_EDGE ? rec.lFeed : FEED_OTHER;
}

LONG PaperCount(const ENVDEVMODE* dm) { return SECTINFO_GetEntryCount(dm, SECT_PAPER_NAMES); }

// The test for a positive count must come before the cast: a count of -1 would turn into
// 0xFFFFFFFF and let nearly every index through.
bool InList(DWORD index, LONG count) {
  return count > 0 && index < static_cast<DWORD>(count);
}

// ---- Readers ------------------------------------------------------------------------

enum Dim { DIM_WIDTH, DIM_LENGTH, DIM_PRINT_WIDTH, DIM_PRINT_LENGTH, DIM_LEFT, DIM_TOP, DIM_FEED };

// The value of d picks one of the seven results, so the order of Dim has to match the order of the
// output parameters of DDIGetPaperDimensions. Reading can also write: for the custom paper, a
// stored width or length of 0 is filled in within the devmode on the way.
template <Dim d>
LONG ReadDimension(ENVDEVMODE* dm) {
  LONG v[7];
  if (!DDIGetPaperDimensions(dm, dm->priv.wPaper, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]))
    return -1;
  return v[d];
}

// These plain readers go straight to the private part without testing for it, so the caller must
// already know that the devmode has one.
LONG ReadPaper(ENVDEVMODE* dm) { return dm->priv.wPaper; }
LONG ReadMedia(ENVDEVMODE* dm) { return dm->priv.wMedia; }
LONG ReadSource(ENVDEVMODE* dm) { return dm->priv.wSource; }
LONG ReadBin(ENVDEVMODE* dm) { return dm->priv.wOutputBin; }
LONG ReadResolution(ENVDEVMODE* dm) { return dm->priv.wResolution; }
// Decided by the public paper id, not by the private index wPaper.
LONG ReadCustomSelected(ENVDEVMODE* dm) { return dm->dm.dmPaperSize == PAPERID_CUSTOM ? 1 : 0; }
LONG ReadCustomWidth(ENVDEVMODE* dm) { return dm->priv.wCustWidth; }
LONG ReadCustomLength(ENVDEVMODE* dm) { return dm->priv.wCustLength; }
LONG ReadFirstSheetSource(ENVDEVMODE* dm) { return static_cast<LONG>(dm->priv.dwFirstSheetSource); }
LONG ReadSourceControl(ENVDEVMODE* dm) {
  return dm->priv.bSourceControl > 1 ? -1 : dm->priv.bSourceControl;
}

// Header fields of the custom paper, in the order of settings 57 to 66 and 78.
// The header is packed: its fields are copied out by offset, never bound.
template <size_t offset>
LONG ReadHeader(ENVDEVMODE* dm) {
  CFGHEADER h;
  if (!DDI_GetCfgHeader(dm, &h)) return -1;
  LONG v;
  std::memcpy(&v, reinterpret_cast<const BYTE*>(&h) + offset, sizeof v);
  return v;
}

// A missing header gives 0 here, the same answer as a configuration without the metric flag, while
// ReadHeader answers -1.
LONG ReadMetric(ENVDEVMODE* dm) {
  CFGHEADER h;
  if (!DDI_GetCfgHeader(dm, &h)) return 0;
  return (h.dwFlags & CFG_METRIC) ? 1 : 0;
}

// Taken afresh from the geometry record, not from wFeed, which is a WORD and would return a feed
// of -1 as 65535.
LONG ReadFeed(ENVDEVMODE* dm) {
  LONG feed;
  if (!DDIGetPaperDimensions(dm, dm->priv.wPaper, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, &feed))
    return -1;
  return feed;
}

template <bool vertical>
LONG ReadDpi(ENVDEVMODE* dm) {
  CFGRESOLUTION res;
  if (!DDI_GetCfgSectDataByIndex(dm, SECT_RES_VALUES, dm->priv.wResolution, &res, sizeof res))
    return -1;
  return static_cast<LONG>(vertical ? res.dwYdpi : res.dwXdpi);
}

template <WORD bit>
LONG ReadBinFlag(ENVDEVMODE* dm) {
  // A negative word is ruled out before the bit test because -1 has every bit set and would report
  // each flag as present. A bin without flags therefore reads as 0.
  const LONG flags = SECTINFO_GetWord(dm, SECT_BIN_FLAGS, dm->priv.wOutputBin);
  return flags >= 0 && (flags & bit) ? 1 : 0;
}

// ---- Writers ------------------------------------------------------------------------

LONG WritePaper(ENVDEVMODE* dm, DWORD v) { return DDISetPaperSize(dm, v); }
LONG WriteMedia(ENVDEVMODE* dm, DWORD v) { return DDISetMediaType(dm, v); }
LONG WriteSource(ENVDEVMODE* dm, DWORD v) { return DDISetPaperSource(dm, v); }
LONG WriteBin(ENVDEVMODE* dm, DWORD v) { return DDISetPaperDest(dm, v); }
LONG WriteResolution(ENVDEVMODE* dm, DWORD v) { return DDISetResIndex(dm, v); }
// A 0 tells DDISetCustomPageSize to leave that side alone, so each of these two writers changes
// one side only. Writing 0 itself succeeds without changing anything.
LONG WriteCustomWidth(ENVDEVMODE* dm, DWORD v) { return DDISetCustomPageSize(dm, v, 0); }
LONG WriteCustomLength(ENVDEVMODE* dm, DWORD v) { return DDISetCustomPageSize(dm, 0, v); }
LONG WriteFirstSheetSource(ENVDEVMODE* dm, DWORD v) { return DDISetFirstSheetSource(dm, v); }
LONG WriteSourceControl(ENVDEVMODE* dm, DWORD v) { return DDISetPaperSourceControl(dm, v); }

// A custom size clamped to its limits (0 = no limit); FALSE when the result
// does not fit the 16-bit devmode field.
bool ClampCustom(LONG v, LONG minimum, LONG maximum, WORD* out) {
  // With a minimum of 2000, a value of 1500 becomes 2000. With no maximum, 70000 stays as it is
  // and is then refused, since it exceeds 65535. *out is written only on success.
  if (minimum != 0 && v < minimum)
    v = minimum;
  else if (maximum != 0 && v > maximum)
    v = maximum;
  if (v <= 0 || v > 0xFFFF) return false;
  *out = static_cast<WORD>(v);
  return true;
}

}  // namespace

// ReadHeader copies sizeof(LONG) bytes from the given offset, so a header field listed here must
// be a LONG.
const DDISETTINGENTRY g_DDIPaperSettings[] = {
    {DDI_PAPER, &ReadPaper, &WritePaper},
    {DDI_PAPER_WIDTH, &ReadDimension<DIM_WIDTH>, nullptr},
    {DDI_PAPER_LENGTH, &ReadDimension<DIM_LENGTH>, nullptr},
    {DDI_PRINTABLE_WIDTH, &ReadDimension<DIM_PRINT_WIDTH>, nullptr},
    {DDI_PRINTABLE_LENGTH, &ReadDimension<DIM_PRINT_LENGTH>, nullptr},
    {DDI_PRINTABLE_LEFT, &ReadDimension<DIM_LEFT>, nullptr},
    {DDI_PRINTABLE_TOP, &ReadDimension<DIM_TOP>, nullptr},
    {DDI_MEDIA, &ReadMedia, &WriteMedia},
    {DDI_SOURCE, &ReadSource, &WriteSource},
    {DDI_BIN, &ReadBin, &WriteBin},
    {DDI_RESOLUTION, &ReadResolution, &WriteResolution},
    {DDI_CUSTOM_SELECTED, &ReadCustomSelected, nullptr},
    {DDI_CUSTOM_MIN_WIDTH, &ReadHeader<offsetof(CFGHEADER, lCustMinWidth)>, nullptr},
    {DDI_CUSTOM_MIN_LENGTH, &ReadHeader<offsetof(CFGHEADER, lCustMinLength)>, nullptr},
    {DDI_CUSTOM_MAX_WIDTH, &ReadHeader<offsetof(CFGHEADER, lCustMaxWidth)>, nullptr},
    {DDI_CUSTOM_MAX_LENGTH, &ReadHeader<offsetof(CFGHEADER, lCustMaxLength)>, nullptr},
    {DDI_CUSTOM_DEF_WIDTH, &ReadHeader<offsetof(CFGHEADER, lCustDefWidth)>, nullptr},
    {DDI_CUSTOM_DEF_LENGTH, &ReadHeader<offsetof(CFGHEADER, lCustDefLength)>, nullptr},
    {DDI_CUSTOM_LEFT, &ReadHeader<offsetof(CFGHEADER, lCustLeft)>, nullptr},
    {DDI_CUSTOM_TOP, &ReadHeader<offsetof(CFGHEADER, lCustTop)>, nullptr},
    {DDI_CUSTOM_RIGHT, &ReadHeader<offsetof(CFGHEADER, lCustRight)>, nullptr},
    {DDI_CUSTOM_BOTTOM, &ReadHeader<offsetof(CFGHEADER, lCustBottom)>, nullptr},
    {DDI_CUSTOM_WIDTH, &ReadCustomWidth, &WriteCustomWidth},
    {DDI_CUSTOM_LENGTH, &ReadCustomLength, &WriteCustomLength},
    {DDI_METRIC, &ReadMetric, nullptr},
    {DDI_FIRST_SHEET_SOURCE, &ReadFirstSheetSource, &WriteFirstSheetSource},
    {DDI_SOURCE_CONTROL, &ReadSourceControl, &WriteSourceControl},
    {DDI_CUSTOM_INDEX, &ReadHeader<offsetof(CFGHEADER, lCustPaperIndex)>, nullptr},
    {DDI_PAPER_FEED, &ReadFeed, nullptr},
    {DDI_XDPI, &ReadDpi<false>, nullptr},
    {DDI_YDPI, &ReadDpi<true>, nullptr},
    {DDI_BIN_REVERSE, &ReadBinFlag<BINFLAG_REVERSE>, nullptr},
    {DDI_BIN_STAPLE_BOTTOM, &ReadBinFlag<BINFLAG_STAPLE_BOTTOM>, nullptr},
};
const DWORD g_DDIPaperSettingsCount = sizeof g_DDIPaperSettings / sizeof g_DDIPaperSettings[0];

// The index must lie within both the paper names and the geometry records. Output pointers may be
// null, and none is written when the result is FALSE. The feed comes from the portrait record
// whatever the orientation.
BOOL DDIGetPaperDimensions(ENVDEVMODE* dm, int index, LONG* width, LONG* length,
                           LONG* printWidth, LONG* printLength, LONG* left, LONG* top,
                           LONG* feed) {
  if (!DDI_HasPrivatePart(dm) || !DDI_HasCfg(dm)) return FALSE;
  if (index < 0 || !InList(static_cast<DWORD>(index), PaperCount(dm))) return FALSE;
  CFGPAPERGEOMETRY portrait;
  if (!PortraitRecord(dm, index, &portrait)) return FALSE;
  // The custom paper's size of 0 is filled in here from its geometry; the
  // rest follows the library's one geometry rule.
  if (!GetPaperDimensionsEx(dm, index, width, length, printWidth, printLength, left, top,
                            dm->dm.dmOrientation))
    return FALSE;
  if (feed) *feed = FeedOf(portrait);
  return TRUE;
}

// The paper's id decides what else is stored: below PAPERID_CUSTOM the id alone describes the
// paper, at PAPERID_CUSTOM the custom size goes along, and above it the paper's own size and form
// name do.
LONG DDISetPaperSize(ENVDEVMODE* dm, DWORD index) {
  if (!DDI_HasPrivatePart(dm) || !DDI_HasCfg(dm)) return 0;
  if (!InList(index, PaperCount(dm))) return 0;
  const int i = static_cast<int>(index);
  const LONG id = SECTINFO_GetWord(dm, SECT_PAPER_IDS, i);
  CFGPAPERGEOMETRY portrait;
  if (id < 0 || !PortraitRecord(dm, i, &portrait)) return 0;

  // Everything that can fail is read before the first write.
  CFGHEADER hdr;
  if (!DDI_GetCfgHeader(dm, &hdr)) return 0;
  LONG width = 0, length = 0;
  WCHAR form[CCHFORMNAME] = {};
  if (id > PAPERID_CUSTOM) {
    if (!GetPaperDimensionsEx(dm, i, &width, &length, nullptr, nullptr, nullptr, nullptr,
                              dm->dm.dmOrientation))
      return 0;
    SECTINFO_GetString(dm, SECT_PAPER_NAMES, i, form, CCHFORMNAME);
  }
  WORD custWidth = dm->priv.wCustWidth, custLength = dm->priv.wCustLength;
  // One missing side is enough to take both from the custom paper's portrait record, so a stored
  // 5000 by 0 is replaced as a whole.
  if (id == PAPERID_CUSTOM && (custWidth == 0 || custLength == 0)) {
    CFGPAPERGEOMETRY custom = {};
    if (hdr.lCustPaperIndex >= 0 && !PortraitRecord(dm, hdr.lCustPaperIndex, &custom)) return 0;
    custWidth = static_cast<WORD>(custom.lWidth);
    custLength = static_cast<WORD>(custom.lLength);
  }

  dm->dm.dmPaperSize = static_cast<SHORT>(id);
  dm->priv.wPaper = static_cast<WORD>(index);
  // A feed of -1 is stored as 0xFFFF in this WORD.
  dm->priv.wFeed = static_cast<WORD>(FeedOf(portrait));
  if (id == PAPERID_CUSTOM) {
    dm->priv.wCustWidth = custWidth;
    dm->priv.wCustLength = custLength;
    // Configuration sizes are in 1/720 inch and the devmode wants tenths of a millimetre: 6120 is
    // 8.5 inches and becomes 2159. Even the largest WORD, 65535, gives about 23119 and still fits
    // a SHORT.
    dm->dm.dmPaperWidth = static_cast<SHORT>(DDI_720ToTenthMM(custWidth));
    dm->dm.dmPaperLength = static_cast<SHORT>(DDI_720ToTenthMM(custLength));
    dm->dm.dmFields |= DM_PAPER_SIZE_BITS;
  } else if (id > PAPERID_CUSTOM) {
    dm->dm.dmPaperWidth = static_cast<SHORT>(DDI_720ToTenthMM(width));
    dm->dm.dmPaperLength = static_cast<SHORT>(DDI_720ToTenthMM(length));
    dm->dm.dmFields |= DM_PAPER_SIZE_BITS;
    // The limit of CCHFORMNAME - 1 leaves room for the terminator written at index n.
    const int n = DDI_TextLength(form, CCHFORMNAME - 1);
    std::memcpy(dm->dm.dmFormName, form, static_cast<size_t>(n) * sizeof(WCHAR));
    dm->dm.dmFormName[n] = 0;
  } else {
    // Width and length keep their old values, but with the bits cleared they no longer count as
    // set and cannot override the paper id.
    dm->dm.dmFields &= ~DM_PAPER_SIZE_BITS;
  }
  return 1;
}

// A side given as 0 keeps its present value. Both sides are clamped before either is stored, so a
// refused length also leaves the width unchanged. This does not select the custom paper:
// dmPaperSize and dmFields stay as they are.
LONG DDISetCustomPageSize(ENVDEVMODE* dm, DWORD width, DWORD length) {
  if (!DDI_HasPrivatePart(dm)) return 0;
  CFGHEADER hdr;
  if (!DDI_GetCfgHeader(dm, &hdr)) return 0;
  WORD w = dm->priv.wCustWidth, l = dm->priv.wCustLength;
  if (width != 0 &&
      !ClampCustom(static_cast<LONG>(width), hdr.lCustMinWidth, hdr.lCustMaxWidth, &w))
    return 0;
  if (length != 0 &&
      !ClampCustom(static_cast<LONG>(length), hdr.lCustMinLength, hdr.lCustMaxLength, &l))
    return 0;
  if (width != 0) {
    dm->priv.wCustWidth = w;
    dm->dm.dmPaperWidth = static_cast<SHORT>(DDI_720ToTenthMM(w));
  }
  if (length != 0) {
    dm->priv.wCustLength = l;
    dm->dm.dmPaperLength = static_cast<SHORT>(DDI_720ToTenthMM(l));
  }
  return 1;
}

// The public field takes the tray's id and the private one its position in the list: with ids 15,
// 1, 4, index 2 stores 4 in dmDefaultSource and 2 in wSource.
LONG DDISetPaperSource(ENVDEVMODE* dm, DWORD index) {
  if (!DDI_HasPrivatePart(dm)) return 0;
  if (!InList(index, SECTINFO_GetEntryCount(dm, SECT_TRAY_IDS))) return 0;
  const LONG id = SECTINFO_GetWord(dm, SECT_TRAY_IDS, static_cast<int>(index));
  if (id < 0) return 0;
  dm->dm.dmDefaultSource = static_cast<SHORT>(id);
  dm->priv.wSource = static_cast<WORD>(index);
  return 1;
}

// Checked against the tray names, not the ids, because only the index is kept and no public field
// is written.
LONG DDISetFirstSheetSource(ENVDEVMODE* dm, DWORD index) {
  if (!DDI_HasPrivatePart(dm)) return 0;
  if (!InList(index, SECTINFO_GetEntryCount(dm, SECT_TRAY_NAMES))) return 0;
  dm->priv.dwFirstSheetSource = index & 0xFFFF;
  return 1;
}

// Refuses anything but 0 and 1, the same range that ReadSourceControl accepts.
LONG DDISetPaperSourceControl(ENVDEVMODE* dm, DWORD value) {
  if (!DDI_HasPrivatePart(dm) || value > 1) return 0;
  dm->priv.bSourceControl = static_cast<BYTE>(value);
  return 1;
}

// The record is read before anything is stored, so the index and the two public dpi values always
// come from the same entry. A record of 1200 by 600 puts 1200 in dmPrintQuality and 600 in
// dmYResolution.
LONG DDISetResIndex(ENVDEVMODE* dm, DWORD index) {
  if (!DDI_HasPrivatePart(dm)) return 0;
  if (!InList(index, SECTINFO_GetEntryCount(dm, SECT_RES_VALUES))) return 0;
  CFGRESOLUTION res;
  if (!DDI_GetCfgSectDataByIndex(dm, SECT_RES_VALUES, static_cast<int>(index), &res, sizeof res))
    return 0;
  dm->priv.wResolution = static_cast<WORD>(index);
  dm->dm.dmPrintQuality = static_cast<SHORT>(res.dwXdpi);
  dm->dm.dmYResolution = static_cast<SHORT>(res.dwYdpi);
  return 1;
}

// Only the private index changes. ReadBinFlag later uses the same index in the bin flags section,
// so names and flags must be listed in the same order.
LONG DDISetPaperDest(ENVDEVMODE* dm, DWORD index) {
  if (!DDI_HasPrivatePart(dm)) return 0;
  if (!InList(index, SECTINFO_GetEntryCount(dm, SECT_BIN_NAMES))) return 0;
  dm->priv.wOutputBin = static_cast<WORD>(index);
  return 1;
}

// The choice is kept as a list index in the private part only; no public devmode field is written
// here.
LONG DDISetMediaType(ENVDEVMODE* dm, DWORD index) {
  if (!DDI_HasPrivatePart(dm)) return 0;
  if (!InList(index, SECTINFO_GetEntryCount(dm, SECT_MEDIA_NAMES))) return 0;
  dm->priv.wMedia = static_cast<WORD>(index);
  return 1;
}
