// Page-layout and finishing settings of the settings interface, and the
// configuration access shared with the font and colour settings.
#include "config/ddilayout.h"

#include <cstddef>
#include <cstring>

#include "config/ddi.h"
#include "config/devinfo.h"
#include "plat/memory.h"

// ---- Configuration access ----------------------------------------------------

DDICfgAccess::DDICfgAccess(const ENVDEVMODE* dm) {
  // Each early return leaves cfg_ unassigned by this constructor. The other methods test cfg_
  // first, so callers may use Count or Flags without asking whether the configuration was opened.
  if (!DDI_HasPrivatePart(dm)) return;
  HGLOBAL h = CurrentCfgHandle(dm);
  // The block must hold a complete CFGBINARY before it is locked and read through that type;
  // GlobalSize answers 0 for a bad handle, which fails here too.
  if (!h || GlobalSize(h) < CFGBINARY_SIZE) return;
  cfg_ = static_cast<CFGBINARY*>(GlobalLock(h));
  // The handle is kept only after a successful lock, so that the destructor unlocks exactly what
  // was locked.
  if (cfg_) handle_ = h;
}

// Ends the lock taken by the constructor. Pointers into the configuration must not outlive this
// object, which is why the settings routines create it as a local variable and copy out what they
// need.
DDICfgAccess::~DDICfgAccess() {
  if (cfg_) GlobalUnlock(handle_);
}

// A section without data, a section number out of range and a missing configuration all count 0.
// Callers rely on this: a test such as value >= Count then refuses every index.
DWORD DDICfgAccess::Count(int section) const {
  if (!cfg_ || section < 0 || section >= SECT_COUNT) return 0;
  const SECTINFO& s = cfg_->aSectInfo[section];
  return s.dwTotal ? s.dwCount : 0;
}

// Copies the first two bytes of one entry. Entries may be larger than a word, so the step between
// them is dwSize. On failure out is not written, and callers that ignore the result would see
// their own initial value.
BOOL DDICfgAccess::GetWord(int section, DWORD index, WORD* out) const {
  if (!cfg_ || !out || section < 0 || section >= SECT_COUNT) return FALSE;
  const SECTINFO& s = cfg_->aSectInfo[section];
  if (s.dwTotal == 0 || !s.hData || index >= s.dwCount || s.dwSize < sizeof(WORD)) return FALSE;
  // The product is formed in 64 bits because it can wrap in 32: 0x10000 entries of 0x10000 bytes
  // would give 0 and pass the comparison.
  if (static_cast<ULONGLONG>(s.dwCount) * s.dwSize > s.dwTotal) return FALSE;
  // dwTotal is only what the section claims; the memory behind the handle must really be that
  // large before an entry is read from it.
  if (GlobalSize(s.hData) < s.dwTotal) return FALSE;
  auto* data = static_cast<const BYTE*>(GlobalLock(s.hData));
  if (!data) return FALSE;
  // Copied bytewise because an entry can start at any address: entry 3 of 7-byte entries starts at
  // byte 21.
  std::memcpy(out, data + static_cast<ULONGLONG>(index) * s.dwSize, sizeof(WORD));
  GlobalUnlock(s.hData);
  return TRUE;
}

DWORD DDICfgAccess::Flags() const {
  if (!cfg_) return 0;
  DWORD flags = cfg_->hdr.dwFlags;  // packed: read by value
  return flags;
}

// Writes into the shared configuration block, not into a copy, and replaces all flags at once. A
// caller that wants to change one flag must start from Flags().
void DDICfgAccess::SetFlags(DWORD flags) {
  if (cfg_) cfg_->hdr.dwFlags = flags;
}

// dmSize says how many bytes of the public part the caller supplied. A 4-byte field at offset 100
// needs a dmSize of at least 104; a null devmode reaches nothing.
BOOL DDI_PublicFieldReachable(const ENVDEVMODE* dm, DWORD offset, DWORD size) {
  return dm && DWORD(dm->dm.dmSize) >= offset + size;
}

// The record for CCCLASS_ALL is stored outside the ccClass array, so class numbers must be
// resolved here and not used as an index directly. A bad class or a missing private part gives
// null.
CCRECORD* DDI_CCRecord(ENVDEVMODE* dm, int cls) {
  if (!DDI_HasPrivatePart(dm) || cls < 0 || cls >= CCCLASS_COUNT) return nullptr;
  return cls == CCCLASS_ALL ? &dm->priv.ccAll : &dm->priv.ccClass[cls];
}

namespace {

// Derives offset and size from the same field name, so the two cannot disagree. The field must be
// a direct member of DEVMODEW.
#define PUBLIC_FIELD(dm, field) \
  DDI_PublicFieldReachable(dm, offsetof(DEVMODEW, field), sizeof(DEVMODEW::field))

ENVPRIVATE* Priv(ENVDEVMODE* dm) { return DDI_HasPrivatePart(dm) ? &dm->priv : nullptr; }

LONG Bit(DWORD word, DWORD bit) { return (word & bit) ? 1 : 0; }

// Sets or clears bits of the feature flags: on for a non-zero value.
LONG SetFeature(ENVDEVMODE* dm, DWORD bit, bool on) {
  ENVPRIVATE* p = Priv(dm);
  if (!p) return 0;
  // Clearing removes every bit in the mask and setting adds every one, with the other features
  // untouched.
  p->dwFeatures = on ? (p->dwFeatures | bit) : (p->dwFeatures & ~bit);
  return 1;
}
// Answers 1 when at least one bit of the mask is on. Settings that need several bits together,
// such as the split flags, do their own comparison.
LONG GetFeature(ENVDEVMODE* dm, DWORD bit) {
  ENVPRIVATE* p = Priv(dm);
  return p ? Bit(p->dwFeatures, bit) : -1;
}

// dmOrientation and byte 0x14E of setting-22 values 0..3.
struct ORIENTROW {
  SHORT dmOrientation;
  BYTE bOrientation;
};
// The index works as two bits: 1 is landscape and 2 is rotated, so 3 is rotated landscape.
// OrientValue builds the same number on reading, and the order of the rows must stay in step with
// it.
constexpr ORIENTROW kOrient[4] = {
    {DDI_DMORIENT_PORTRAIT, 0},
    {DDI_DMORIENT_LANDSCAPE, ORIENT_LANDSCAPE},
    {DDI_DMORIENT_PORTRAIT, ORIENT_ROTATED},
    {DDI_DMORIENT_LANDSCAPE, ORIENT_ROTATED | ORIENT_LANDSCAPE},
};

// The setting-49 value from the sheet's orientation and the rotation bit.
LONG OrientValue(BYTE bOrientation, LONG dmOrientation) {
  // Landscape is taken from the orientation passed in and not from the byte's ORIENT_LANDSCAPE
  // bit, so a job can supply its sheet's orientation. Rotated with landscape gives 2 + 1 = 3.
  return ((bOrientation & ORIENT_ROTATED) ? 2 : 0) + (dmOrientation == DDI_DMORIENT_LANDSCAPE ? 1 : 0);
}

// Languages 9 and 10 of setting 48 (PostScript) exchange the two-sided kinds.
bool IsPostScriptIndex(const ENVDEVMODE* dm) {
  WORD index = ENV_EmulationToIndex(dm->priv.wEmulation);
  return index == 9 || index == 10;
}

// The only counts that DDISetPagesPerSheet accepts. It ORs them into bNup unmasked, so each must
// fit within NUP_COUNT_MASK or it would disturb the border bit.
constexpr DWORD kPagesPerSheet[] = {1, 2, 4, 6, 8, 9, 16};

WORD* CoverWord(ENVDEVMODE* dm, BOOL back) {
  ENVPRIVATE* p = Priv(dm);
  if (!p) return nullptr;
  return back ? &p->wBackCover : &p->wFrontCover;
}

// A job field of the record behind the run-time pointer, or FALSE outside a job.
BOOL JobLong(const ENVDEVMODE* dm, DWORD offset, LONG* out) {
  // pDevRecord is null outside a job, and out then keeps its value. The offset is not checked, so
  // callers must use only the offsets declared for this record.
  if (!DDI_HasPrivatePart(dm) || !dm->priv.pDevRecord) return FALSE;
  std::memcpy(out, static_cast<const BYTE*>(dm->priv.pDevRecord) + offset, sizeof(LONG));
  return TRUE;
}
BOOL LayoutLong(const ENVDEVMODE* dm, DWORD offset, LONG* out) {
  // Adds the start of the layout record within the job record: the sub-page count lies at 4 + 316
  // = 320.
  return JobLong(dm, JOB_LAYOUT_OFFSET + offset, out);
}
BOOL PageInfoLong(const ENVDEVMODE* dm, DWORD element, LONG* out) {
  // Elements are 4 bytes each, so element 15, the orientation, lies at 384 + 60 = 444 in the
  // layout and at 448 in the job record.
  return LayoutLong(dm, LAYOUT_PAGEINFO + 4 * element, out);
}

}  // namespace

// ---- Orientation and duplex conversions ------------------------------------------

LONG DM2DDI_Orient(const ENVDEVMODE* dm) {
  if (!DDI_HasPrivatePart(dm)) return -1;
  return OrientValue(dm->priv.bOrientation, dm->dm.dmOrientation);
}

// The kind is a parameter so that the devmode's own value and the one of a running job go through
// the same conversion. Values other than 0 to 3 read as 0.
LONG DM2DDI_Duplex(const ENVDEVMODE* dm, LONG duplex) {
  if (!DDI_HasPrivatePart(dm)) return -1;
  switch (duplex) {
    case 0: return 0;
    case 1: return 1;
    // For PostScript 2 and 3 change places. DDISetDuplexMode makes the same exchange, and the two
    // must stay matched: setting 2 is stored as 3 and read back as 2.
    case 2: return IsPostScriptIndex(dm) ? 3 : 2;
    case 3: return IsPostScriptIndex(dm) ? 2 : 3;
    default: return 0;
  }
}

// ---- Copies, orientation, duplex, collation, language ----------------------

LONG DDIGetCopies(ENVDEVMODE* dm) {
  return PUBLIC_FIELD(dm, dmCopies) ? dm->dm.dmCopies : -1;
}

LONG DDISetCopies(ENVDEVMODE* dm, DWORD value) {
  if (!PUBLIC_FIELD(dm, dmCopies)) return 0;
  auto copies = static_cast<SHORT>(value & 0xFFFF);
  // Only the low word counts, taken as a signed number, so 0 and 0x8000 to 0xFFFF are refused and
  // the old count stays.
  if (copies <= 0) return 0;
  dm->dm.dmCopies = copies;
  return 1;
}

LONG DDIGetPageOrient(ENVDEVMODE* dm) { return DM2DDI_Orient(dm); }

LONG DDISetPageOrient(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  if (!p) return 0;
  // A refused value still leaves the devmode in plain portrait.
  const ORIENTROW& row = value < 4 ? kOrient[value] : kOrient[0];
  // The public field and the private byte are written together because reading combines them:
  // landscape comes from the first and rotation from the second.
  dm->dm.dmOrientation = row.dmOrientation;
  p->bOrientation = row.bOrientation;
  return value < 4 ? 1 : 0;
}

LONG DDIGetDuplexMode(ENVDEVMODE* dm) {
  if (!DDI_HasPrivatePart(dm)) return -1;
  return DM2DDI_Duplex(dm, dm->dm.dmDuplex);
}

// Success is answered with the value itself and not with 1, and a value above 3 with -1.
LONG DDISetDuplexMode(ENVDEVMODE* dm, DWORD value) {
  if (!DDI_HasPrivatePart(dm)) return 0;
  if (value > 3) return -1;
  SHORT duplex = static_cast<SHORT>(value);
  if (value >= 2 && IsPostScriptIndex(dm)) duplex = static_cast<SHORT>(value == 2 ? 3 : 2);
  dm->dm.dmDuplex = duplex;
  // DM_DUPLEX tells readers of the devmode whether dmDuplex counts, so setting 0 takes the flag
  // away and the other values put it in place.
  dm->dm.dmFields = value == 0 ? (dm->dm.dmFields & ~DWORD(DM_DUPLEX)) : (dm->dm.dmFields | DM_DUPLEX);
  return static_cast<LONG>(value);
}

LONG DDIGetCollateMode(ENVDEVMODE* dm) {
  return PUBLIC_FIELD(dm, dmCollate) ? dm->dm.dmCollate : -1;
}

LONG DDISetCollateMode(ENVDEVMODE* dm, DWORD value) {
  // Collation can be set only where dmFields already carries DM_COLLATE; this routine never adds
  // the flag.
  if (!PUBLIC_FIELD(dm, dmCollate) || !(dm->dm.dmFields & DM_COLLATE)) return 0;
  if (value > 1) return -1;
  dm->dm.dmCollate = static_cast<SHORT>(value);
  return static_cast<LONG>(value);
}

LONG DDIGetEmulation(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  return p ? ENV_EmulationToIndex(p->wEmulation) : -1;
}

LONG DDISetEmulation(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  if (!p) return 0;
  WORD emulation = 0;
  // The new emulation is worked out from the current one and the index, and goes into a local
  // variable first, so a refused index leaves wEmulation as it was. dmDuplex is not converted
  // here, although its reading depends on the language.
  if (!ENV_IndexToEmulation(p->wEmulation, value, &emulation)) return 0;
  p->wEmulation = emulation;
  return 1;
}

// ---- N-up ------------------------------------------------------------------------

LONG DDIGetPagesPerSheet(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  return p ? (p->bNup & NUP_COUNT_MASK) : -1;
}

LONG DDISetPagesPerSheet(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  if (!p) return 0;
  for (DWORD n : kPagesPerSheet) {
    if (n == value) {
      // Replaces the count only; the border bit in the same byte is kept.
      p->bNup = static_cast<BYTE>((p->bNup & ~NUP_COUNT_MASK) | n);
      return 1;
    }
  }
  return 0;
}

LONG DDIGetPageBorder(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  return p ? Bit(p->bNup, NUP_BORDER) : -1;
}

LONG DDISetPageBorder(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  if (!p) return 0;
  p->bNup = static_cast<BYTE>(value ? (p->bNup | NUP_BORDER) : (p->bNup & ~NUP_BORDER));
  return 1;
}

namespace {
// Maps the margin numbers 0 to 4 to their fields for both the reader and the writer. Any other
// number gives null, which they answer with -1 and 0.
WORD* NupMargin(ENVDEVMODE* dm, int which) {
  ENVPRIVATE* p = Priv(dm);
  if (!p) return nullptr;
  switch (which) {
    case 0: return &p->wNupLeft;
    case 1: return &p->wNupRight;
    case 2: return &p->wNupTop;
    case 3: return &p->wNupBottom;
    case 4: return &p->wNupGap;
    default: return nullptr;
  }
}
}  // namespace

LONG DDIGetSubP_Margin(ENVDEVMODE* dm, int which) {
  WORD* w = NupMargin(dm, which);
  return w ? *w : -1;
}

LONG DDISetSubP_Margin(ENVDEVMODE* dm, int which, DWORD value) {
  WORD* w = NupMargin(dm, which);
  if (!w) return 0;
  *w = static_cast<WORD>(value);
  return 1;
}

LONG DDIGetSubP_StartCorner(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  // The corner is a two-bit number held in bits 4 and 5 of the feature flags, so 0x20 reads as
  // corner 2.
  return p ? static_cast<LONG>((p->dwFeatures & ENVF_NUP_CORNER_MASK) >> 4) : -1;
}

LONG DDISetSubP_StartCorner(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  if (!p || value > 3) return 0;
  // The range test above keeps the shifted value within the mask: the largest corner, 3, becomes
  // 0x30. Without it a larger value would spill into the neighbouring destination-paper bits.
  p->dwFeatures = (p->dwFeatures & ~DWORD(ENVF_NUP_CORNER_MASK)) | (value << 4);
  return 1;
}

LONG DDIGetSubP_Advance(ENVDEVMODE* dm) { return GetFeature(dm, ENVF_NUP_DOWN_FIRST); }

LONG DDISetSubP_Advance(ENVDEVMODE* dm, DWORD value) {
  // SetFeature only distinguishes on from off, so a value above 1 has to be refused before the
  // call.
  if (value > 1) return 0;
  return SetFeature(dm, ENVF_NUP_DOWN_FIRST, value == 1);
}

// ---- Booklet, destination paper, zoom, poster, sheet insertion -------------

LONG DDIGetBookletMode(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  if (!p) return -1;
  DWORD mode = p->wBooklet & BOOKLET_MODE_MASK;
  // The masked field can hold more than the defined modes; such a stored value reads as -1.
  return mode <= BOOKLET_MODE_MAX ? static_cast<LONG>(mode) : -1;
}

LONG DDISetBookletMode(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  if (!p || value > BOOKLET_MODE_MAX) return 0;
  // The bits of wBooklet outside the mode are kept. The value needs no masking because it was
  // compared with BOOKLET_MODE_MAX.
  p->wBooklet = static_cast<WORD>((p->wBooklet & ~BOOKLET_MODE_MASK) | value);
  return 1;
}

LONG DDIGetBookletPaperID(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  return p ? p->wBookletPaper : -1;
}

LONG DDISetBookletPaperID(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  if (!p) return 0;
  p->wBookletPaper = static_cast<WORD>(value);
  return 1;
}

namespace {
// Setting-93 values 0..3 and their feature bits 6 and 7.
constexpr DWORD kDestPaperBits[4] = {0x00, 0x80, 0x40, 0xC0};
}  // namespace

// Searches the table backwards, from bits to setting value. The two are not in numeric order: bits
// 0x80 mean 1 and bits 0x40 mean 2, so a plain shift would exchange those settings.
LONG DDIGetDestPaper(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  if (!p) return -1;
  DWORD bits = p->dwFeatures & ENVF_DEST_PAPER_MASK;
  for (LONG i = 0; i < 4; ++i)
    if (kDestPaperBits[i] == bits) return i;
  return -1;  // not reached: the four values cover both bits
}

LONG DDISetDestPaper(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  if (!p || value > 3) return 0;
  p->dwFeatures = (p->dwFeatures & ~DWORD(ENVF_DEST_PAPER_MASK)) | kDestPaperBits[value];
  return 1;
}

LONG DDIGetOutputPapersize(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  return p ? p->bOutputPaper : -1;
}

LONG DDISetOutputPapersize(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  if (!p) return 0;
  p->bOutputPaper = static_cast<BYTE>(value);
  return 1;
}

// The zoom switch and the percentage are separate settings: neither writer changes the other, so a
// percentage stays stored while zoom is off.
LONG DDIGetZoom(ENVDEVMODE* dm) { return GetFeature(dm, ENVF_ZOOM); }
LONG DDISetZoom(ENVDEVMODE* dm, DWORD value) { return SetFeature(dm, ENVF_ZOOM, value != 0); }

LONG DDIGetZoomPercent(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  return p ? p->wZoom : -1;
}

LONG DDISetZoomPercent(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  // The percentage is a 16-bit field: a larger value (a negative one among
  // them) would be stored as another percentage.
  if (!p || value > 0xFFFF) return 0;
  p->wZoom = static_cast<WORD>(value);
  return 1;
}

LONG DDIGetPoster(ENVDEVMODE* dm) { return GetFeature(dm, ENVF_POSTER); }
LONG DDISetPoster(ENVDEVMODE* dm, DWORD value) { return SetFeature(dm, ENVF_POSTER, value != 0); }

LONG DDIGetSheetInsertion(ENVDEVMODE* dm) { return GetFeature(dm, ENVF_SHEET_INSERTION); }
LONG DDISetSheetInsertion(ENVDEVMODE* dm, DWORD value) {
  return SetFeature(dm, ENVF_SHEET_INSERTION, value != 0);
}

// ---- Covers ------------------------------------------------------------------------

LONG DDIGetCover(ENVDEVMODE* dm, BOOL back) {
  WORD* w = CoverWord(dm, back);
  return w ? Bit(*w, COVER_ON) : -1;
}

LONG DDISetCover(ENVDEVMODE* dm, BOOL back, DWORD value) {
  WORD* w = CoverWord(dm, back);
  if (!w || value > 1) return 0;
  *w = static_cast<WORD>(value ? (*w | COVER_ON) : (*w & ~COVER_ON));
  return 1;
}

LONG DDIGetCoverSource(ENVDEVMODE* dm, BOOL back) {
  WORD* w = CoverWord(dm, back);
  return w ? (*w & COVER_SOURCE_MASK) : -1;
}

LONG DDISetCoverSource(ENVDEVMODE* dm, BOOL back, DWORD value) {
  WORD* w = CoverWord(dm, back);
  if (!w) return 0;
  DDICfgAccess cfg(dm);
  // The source is an index into the configuration's trays, so it cannot be set without an open
  // configuration or when no trays are listed.
  if (!cfg || value >= cfg.Count(SECT_TRAY_IDS)) return 0;
  // The tray count bounds the index; the stored byte is its low byte.
  *w = static_cast<WORD>((*w & ~COVER_SOURCE_MASK) | (value & COVER_SOURCE_MASK));
  return 1;
}

LONG DDIGetCoverPrinting(ENVDEVMODE* dm, BOOL back) {
  WORD* w = CoverWord(dm, back);
  if (!w) return -1;
  // The printing choice shares the high byte with the on bit. That bit is removed after the shift,
  // so a cover reads the same choice whether it is on or off; what remains above 2 reads as -1.
  DWORD high = (*w >> 8) & ~DWORD(COVER_ON >> 8);
  return high <= 2 ? static_cast<LONG>(high) : -1;
}

LONG DDISetCoverPrinting(ENVDEVMODE* dm, BOOL back, DWORD value) {
  WORD* w = CoverWord(dm, back);
  // At most 2, so the shifted value is at most 0x200.
  if (!w || value > 2) return 0;
  *w = static_cast<WORD>((*w & ~COVER_PRINT_MASK) | (value << 8));
  return 1;
}

// The dispatch table needs routines that take only a devmode and a value, so these wrappers fix
// which cover is meant. For reading, the CoverGet templates further down do the same.
LONG DDISetFrontCover(ENVDEVMODE* dm, DWORD value) { return DDISetCover(dm, FALSE, value); }
LONG DDISetFrontCoverSource(ENVDEVMODE* dm, DWORD value) { return DDISetCoverSource(dm, FALSE, value); }
LONG DDISetFrontCoverPrinting(ENVDEVMODE* dm, DWORD value) {
  return DDISetCoverPrinting(dm, FALSE, value);
}
LONG DDISetBackCover(ENVDEVMODE* dm, DWORD value) { return DDISetCover(dm, TRUE, value); }
LONG DDISetBackCoverSource(ENVDEVMODE* dm, DWORD value) { return DDISetCoverSource(dm, TRUE, value); }
LONG DDISetBackCoverPrinting(ENVDEVMODE* dm, DWORD value) {
  return DDISetCoverPrinting(dm, TRUE, value);
}

// ---- Output capability, watermark fields, apply buttons, job status --------

LONG DDIGetOutputCaps(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  if (!p) return -1;
  // Indexed by the stored bits, which are numbered differently from the setting: bits 1 read as 3,
  // bits 2 as 1 and bits 3 as 2.
  constexpr LONG kByBits[4] = {0, 3, 1, 2};  // bits 0-1: 0, 1, 2, 3
  return kByBits[p->bOutputFlags & OUTF_CAPS_MASK];
}

// Writes the inverse of the reader's table: value 1 is stored as bits 2, and kByBits[2] gives 1
// again. Both tables must change together. A value above 3 changes nothing and is still answered
// 1.
LONG DDISetOutputCaps(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  if (!p) return 0;
  // Values 1 to 3 rewrite the whole byte, clearing text clipping and
  // landscape reversal; 0 clears only the capability bits.
  constexpr BYTE kByte[4] = {0, 2, 3, 1};
  if (value == 0)
    p->bOutputFlags = static_cast<BYTE>(p->bOutputFlags & ~OUTF_CAPS_MASK);
  else if (value <= 3)
    p->bOutputFlags = kByte[value];
  return 1;
}

LONG DDIGetWatermarkOption(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  return p ? p->bWmFirstPageOnly : -1;
}

// Answers with the byte it stored and not with a success code, so storing 0 answers 0, as a
// devmode without a private part does.
LONG DDISetWatermarkOption(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  if (!p) return 0;
  p->bWmFirstPageOnly = static_cast<BYTE>(value);
  return static_cast<LONG>(value & 0xFF);
}

LONG DDIGetWatermarkSelection(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  return p ? p->wWatermark : -1;
}

LONG DDISetWatermarkSelection(ENVDEVMODE* dm, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  if (!p) return 0;
  p->wWatermark = static_cast<WORD>(value);
  return static_cast<LONG>(value & 0xFFFF);
}

// Nothing is stored for this setting: every devmode reads as 1, and writing only checks that there
// is a devmode.
LONG DDIGetWatermarkOpaque(ENVDEVMODE* dm) { return dm ? 1 : -1; }
LONG DDISetWatermarkOpaque(ENVDEVMODE* dm, DWORD) { return dm ? 1 : 0; }

LONG DDIGetApplyInApps(ENVDEVMODE* dm) { return GetFeature(dm, ENVF_APPLY_IN_APPS); }
LONG DDIGetApplyInPrinters(ENVDEVMODE* dm) { return GetFeature(dm, ENVF_APPLY_IN_PRINTERS); }

LONG DDIGetJobStatus(ENVDEVMODE* dm) {
  ENVPRIVATE* p = Priv(dm);
  return p ? p->bJobStatus : -1;
}

// ---- Work split --------------------------------------------------------------------

namespace {
// Accepts exactly one of the three split bits. A combination of them, or any other feature bit, is
// refused, so the load-balance routines cannot be used to reach unrelated features.
bool IsSplitFlag(DWORD flag) {
  return flag == ENVF_DRIVER_FILLS_TRAPS || flag == ENVF_SPLIT_100000 || flag == ENVF_SPLIT_200000;
}
}  // namespace

LONG DDIGetLoadBalanceFlag(ENVDEVMODE* dm, DWORD flag) {
  ENVPRIVATE* p = Priv(dm);
  if (!p || !IsSplitFlag(flag)) return -1;
  DWORD both = flag | ENVF_SPLIT_CHANGEABLE;
  // The flag counts as on only while ENVF_SPLIT_CHANGEABLE is on too, so a stored flag reads as 0
  // when the split is not changeable.
  return (p->dwFeatures & both) == both ? 1 : 0;
}

LONG DDISetLoadBalanceFlag(ENVDEVMODE* dm, DWORD flag, DWORD value) {
  ENVPRIVATE* p = Priv(dm);
  // Writing has the same condition as reading: with the split not changeable the flag stays as it
  // is and the answer is 0. This routine cannot switch that permission on.
  if (!p || !IsSplitFlag(flag) || value > 1 || !(p->dwFeatures & ENVF_SPLIT_CHANGEABLE)) return 0;
  p->dwFeatures = value ? (p->dwFeatures | flag) : (p->dwFeatures & ~flag);
  return 1;
}

LONG DDIGetLoadBalanceChangeable(ENVDEVMODE* dm) { return GetFeature(dm, ENVF_SPLIT_CHANGEABLE); }

// ---- Values of the running job ---------------------------------------------------

LONG DDIGetCurrentPage(ENVDEVMODE* dm) {
  if (!DDI_HasPrivatePart(dm)) return -1;
  LONG pages = 0;
  // During a job this is the number of pages already sent, taken from the job record; outside a
  // job the answer is 1.
  return JobLong(dm, JOB_PAGES_SENT_OFFSET, &pages) ? pages : 1;
}

LONG DDIGetJobDuplex(ENVDEVMODE* dm) {
  LONG subpages = 0;
  // Reading the sub-page count also serves as the test for a running job; outside one the answer
  // is -1.
  if (!LayoutLong(dm, LAYOUT_SUBPAGES, &subpages)) return -1;
  LONG duplex = dm->dm.dmDuplex;
  // With N-up off the count is -1 and the devmode's own dmDuplex stands. Otherwise the page
  // information of the job replaces it before the conversion.
  if (subpages >= 0 && !PageInfoLong(dm, PAGEINFO_DUPLEX, &duplex)) return -1;
  return DM2DDI_Duplex(dm, duplex);
}

LONG DDIGetJobOrient(ENVDEVMODE* dm) {
  LONG subpages = 0;
  if (!LayoutLong(dm, LAYOUT_SUBPAGES, &subpages)) return -1;
  // With N-up off the sheet follows the devmode, so the ordinary orientation reading applies.
  if (subpages < 0) return DM2DDI_Orient(dm);
  LONG pageOrient = 0, keeps = 0;
  if (!PageInfoLong(dm, PAGEINFO_ORIENTATION, &pageOrient) || !LayoutLong(dm, LAYOUT_KEEPS_ORIENT, &keeps))
    return -1;
  LONG sheet;
  // Works out the sheet's orientation from the page's: it is the same while keeps is set and the
  // other one when it is 0. A portrait page with keeps 0 gives a landscape sheet, which reads as
  // 1, or 3 when rotated.
  if (pageOrient == DDI_DMORIENT_PORTRAIT)
    sheet = keeps ? DDI_DMORIENT_PORTRAIT : DDI_DMORIENT_LANDSCAPE;
  else
    sheet = keeps ? DDI_DMORIENT_LANDSCAPE : DDI_DMORIENT_PORTRAIT;
  return OrientValue(dm->priv.bOrientation, sheet);
}

// ---- Reserved options ----------------------------------------------------------

namespace {
LONG ReservedGet(ENVDEVMODE* dm) { return dm ? 0 : -1; }
// Accepts and drops the value: the answer is 1 for any devmode, but ReservedGet goes on answering
// 0.
LONG ReservedSet(ENVDEVMODE* dm, DWORD) { return dm ? 1 : 0; }
}  // namespace

LONG DDIGetControlDBefore(ENVDEVMODE* dm) { return ReservedGet(dm); }
LONG DDIGetControlDAfter(ENVDEVMODE* dm) { return ReservedGet(dm); }
LONG DDIGetEPSOutput(ENVDEVMODE* dm) { return ReservedGet(dm); }
LONG DDIGetInvert(ENVDEVMODE* dm) { return ReservedGet(dm); }
LONG DDIGetMirrorImage(ENVDEVMODE* dm) { return ReservedGet(dm); }
LONG DDIGetNoCompression(ENVDEVMODE* dm) { return ReservedGet(dm); }
LONG DDIGetNoErrorPage(ENVDEVMODE* dm) { return ReservedGet(dm); }
LONG DDIGetNoPassThru(ENVDEVMODE* dm) { return ReservedGet(dm); }
LONG DDISetControlDBefore(ENVDEVMODE* dm, DWORD v) { return ReservedSet(dm, v); }
LONG DDISetControlDAfter(ENVDEVMODE* dm, DWORD v) { return ReservedSet(dm, v); }
LONG DDISetEPSOutput(ENVDEVMODE* dm, DWORD v) { return ReservedSet(dm, v); }
LONG DDISetInvert(ENVDEVMODE* dm, DWORD v) { return ReservedSet(dm, v); }
LONG DDISetMirrorImage(ENVDEVMODE* dm, DWORD v) { return ReservedSet(dm, v); }
LONG DDISetNoCompression(ENVDEVMODE* dm, DWORD v) { return ReservedSet(dm, v); }
LONG DDISetNoErrorPage(ENVDEVMODE* dm, DWORD v) { return ReservedSet(dm, v); }
LONG DDISetNoPassThru(ENVDEVMODE* dm, DWORD v) { return ReservedSet(dm, v); }

// ---- Dispatch rows -----------------------------------------------------------------

namespace {

// Rows of the per-class settings: class 0, 1, 2 or 3 bound into the routine.
template <LONG (*Get)(ENVDEVMODE*, int), int cls>
LONG ClassGet(ENVDEVMODE* dm) {
  // The class is a template argument, so each class gets a function of its own whose address fits
  // the table, with no class number to carry at run time.
  return Get(dm, cls);
}
template <LONG (*Set)(ENVDEVMODE*, int, DWORD), int cls>
LONG ClassSet(ENVDEVMODE* dm, DWORD value) {
  return Set(dm, cls, value);
}
// Binds the margin number in the same way; the table uses 0 to 4, the numbers that NupMargin
// knows.
template <int which>
LONG MarginGet(ENVDEVMODE* dm) {
  return DDIGetSubP_Margin(dm, which);
}
template <int which>
LONG MarginSet(ENVDEVMODE* dm, DWORD value) {
  return DDISetSubP_Margin(dm, which, value);
}
template <BOOL back>
LONG CoverGet(ENVDEVMODE* dm) {
  return DDIGetCover(dm, back);
}
template <BOOL back>
LONG CoverSourceGet(ENVDEVMODE* dm) {
  return DDIGetCoverSource(dm, back);
}
template <BOOL back>
LONG CoverPrintingGet(ENVDEVMODE* dm) {
  return DDIGetCoverPrinting(dm, back);
}
// The table instantiates this with the three flags that IsSplitFlag accepts; a row for another
// flag would read as -1 until that test is extended.
template <DWORD flag>
LONG SplitGet(ENVDEVMODE* dm) {
  return DDIGetLoadBalanceFlag(dm, flag);
}
template <DWORD flag>
LONG SplitSet(ENVDEVMODE* dm, DWORD value) {
  return DDISetLoadBalanceFlag(dm, flag, value);
}
// The constants do not look at the devmode, so they are answered even for a null one. Their rows
// have no writer.
LONG Constant1(ENVDEVMODE*) { return DDI_CONSTANT_27; }
LONG Constant20006(ENVDEVMODE*) { return DDI_CONSTANT_171; }

// Expands to two table fields, the reader and the writer for one class, which keeps both on the
// same class number. It is undefined again after the table.
#define CC(get, set, cls) &ClassGet<get, cls>, &ClassSet<set, cls>

}  // namespace

// Sorted by identifier.
const DDISETTINGENTRY g_DDILayoutColorSettings[] = {
    {DDI_COPIES, &DDIGetCopies, &DDISetCopies},
    {DDI_ORIENTATION, &DDIGetPageOrient, &DDISetPageOrient},
    {DDI_HALFTONE, &DDIGetHalftonePattern, &DDISetHalftonePattern},
    {DDI_CC_TYPE0, CC(DDIGetCCType, DDISetCCType, 0)},
    {DDI_CC_TYPE1, CC(DDIGetCCType, DDISetCCType, 1)},
    {DDI_CC_TYPE2, CC(DDIGetCCType, DDISetCCType, 2)},
    {DDI_CONSTANT_1, &Constant1, nullptr},
    {DDI_CC_REND0, CC(DDIGetCCRendAlg, DDISetCCRendAlg, 0)},
    {DDI_CC_REND1, CC(DDIGetCCRendAlg, DDISetCCRendAlg, 1)},
    {DDI_CC_REND2, CC(DDIGetCCRendAlg, DDISetCCRendAlg, 2)},
    {DDI_CC_LIGHT0, CC(DDIGetCCLightness, DDISetCCLightness, 0)},
    {DDI_CC_LIGHT1, CC(DDIGetCCLightness, DDISetCCLightness, 1)},
    {DDI_CC_LIGHT2, CC(DDIGetCCLightness, DDISetCCLightness, 2)},
    {DDI_CC_SAT0, CC(DDIGetCCSaturation, DDISetCCSaturation, 0)},
    {DDI_CC_SAT1, CC(DDIGetCCSaturation, DDISetCCSaturation, 1)},
    {DDI_CC_SAT2, CC(DDIGetCCSaturation, DDISetCCSaturation, 2)},
    {DDI_CC_PRESET, &DDIGetPreset, &DDISetPreset},
    {DDI_CC_GAMMA, &DDIGetCCGamma, &DDISetCCGamma},
    {DDI_FONT_MAPPING, &DDIGetFontMapping, &DDISetFontMapping},
    {DDI_PAGES_PER_SHEET, &DDIGetPagesPerSheet, &DDISetPagesPerSheet},
    {DDI_NUP_BORDER, &DDIGetPageBorder, &DDISetPageBorder},
    {DDI_BOOKLET, &DDIGetBookletMode, &DDISetBookletMode},
    {DDI_BOOKLET_PAPER, &DDIGetBookletPaperID, &DDISetBookletPaperID},
    {DDI_DOWNLOAD_METHOD, &DDIGetTTDownloadMethod, &DDISetTTDownloadMethod},
    {DDI_EMULATION, &DDIGetEmulation, &DDISetEmulation},
    {DDI_DUPLEX, &DDIGetDuplexMode, &DDISetDuplexMode},
    {DDI_COLLATE, &DDIGetCollateMode, &DDISetCollateMode},
    {DDI_JOB_STATUS, &DDIGetJobStatus, nullptr},
    {DDI_OUTPUT_CAPS, &DDIGetOutputCaps, &DDISetOutputCaps},
    {DDI_ICM_METHOD, &DDIGetICMMode, &DDISetICMMode},
    {DDI_ICM_INTENT, &DDIGetICMIntent, &DDISetICMIntent},
    {DDI_CURRENT_PAGE, &DDIGetCurrentPage, nullptr},
    {DDI_PDD_LANGUAGE, &DDIGetPDDLanguage, nullptr},
    {DDI_TEXT_CLIPPING, &DDIGetTextClipping, &DDISetTextClipping},
    {DDI_WM_FIRST_PAGE, &DDIGetWatermarkOption, &DDISetWatermarkOption},
    {DDI_WATERMARK, &DDIGetWatermarkSelection, &DDISetWatermarkSelection},
    {DDI_APPLY_IN_APPS, &DDIGetApplyInApps, nullptr},
    {DDI_APPLY_IN_PRINTERS, &DDIGetApplyInPrinters, nullptr},
    {DDI_HIDE_ROM_FONTS, &DDIGetHideROMFontsFlag, &DDISetHideROMFontsFlag},
    {DDI_NUP_LEFT, &MarginGet<0>, &MarginSet<0>},
    {DDI_NUP_RIGHT, &MarginGet<1>, &MarginSet<1>},
    {DDI_NUP_TOP, &MarginGet<2>, &MarginSet<2>},
    {DDI_NUP_BOTTOM, &MarginGet<3>, &MarginSet<3>},
    {DDI_NUP_GAP, &MarginGet<4>, &MarginSet<4>},
    {DDI_NUP_START_CORNER, &DDIGetSubP_StartCorner, &DDISetSubP_StartCorner},
    {DDI_NUP_ADVANCE, &DDIGetSubP_Advance, &DDISetSubP_Advance},
    {DDI_DEST_PAPER, &DDIGetDestPaper, &DDISetDestPaper},
    {DDI_OUTPUT_PAPER, &DDIGetOutputPapersize, &DDISetOutputPapersize},
    {DDI_ZOOM, &DDIGetZoom, &DDISetZoom},
    {DDI_ZOOM_PERCENT, &DDIGetZoomPercent, &DDISetZoomPercent},
    {DDI_FRONT_COVER, &CoverGet<FALSE>, &DDISetFrontCover},
    {DDI_FRONT_COVER_SOURCE, &CoverSourceGet<FALSE>, &DDISetFrontCoverSource},
    {DDI_FRONT_COVER_PRINTING, &CoverPrintingGet<FALSE>, &DDISetFrontCoverPrinting},
    {DDI_BACK_COVER, &CoverGet<TRUE>, &DDISetBackCover},
    {DDI_BACK_COVER_SOURCE, &CoverSourceGet<TRUE>, &DDISetBackCoverSource},
    {DDI_BACK_COVER_PRINTING, &CoverPrintingGet<TRUE>, &DDISetBackCoverPrinting},
    {DDI_SHEET_INSERTION, &DDIGetSheetInsertion, &DDISetSheetInsertion},
    {DDI_HALFTONING_OFFERED, &DDIGetHalftoneOffered, nullptr},
    {DDI_PRINTER_HT_DEFAULT, &DDIGetPrinterHalftoneDefault, nullptr},
    {DDI_PRINTER_HT_SELECTED, &DDIGetMonoDitherCurrent, &DDISetMonoDitherCurrent},
    {DDI_CC_REND0_ALIAS, CC(DDIGetCCRendAlg, DDISetCCRendAlg, 0)},
    {DDI_CC_REND1_ALIAS, CC(DDIGetCCRendAlg, DDISetCCRendAlg, 1)},
    {DDI_CC_REND2_ALIAS, CC(DDIGetCCRendAlg, DDISetCCRendAlg, 2)},
    {DDI_FONT_MAPPING_INDEX, &DDIGetFontMappingIndex, &DDISetFontMappingByIndex},
    {DDI_JOB_DUPLEX, &DDIGetJobDuplex, nullptr},
    {DDI_JOB_ORIENTATION, &DDIGetJobOrient, nullptr},
    {DDI_CC_MODE, &DDIGetCC_Mode, &DDISetCC_Mode},
    {DDI_CC_TYPE3, CC(DDIGetCCType, DDISetCCType, 3)},
    {DDI_CC_REND3, CC(DDIGetCCRendAlg, DDISetCCRendAlg, 3)},
    {DDI_CC_LIGHT3, CC(DDIGetCCLightness, DDISetCCLightness, 3)},
    {DDI_CC_SAT3, CC(DDIGetCCSaturation, DDISetCCSaturation, 3)},
    {DDI_CC_REND3_ALIAS, CC(DDIGetCCRendAlg, DDISetCCRendAlg, 3)},
    {DDI_CONSTANT_20006, &Constant20006, nullptr},
    {DDI_COLORMAP3, CC(DDIGetColorMapIndex, DDISetColorMapByIndex, 3)},
    {DDI_COLORMAP0, CC(DDIGetColorMapIndex, DDISetColorMapByIndex, 0)},
    {DDI_COLORMAP1, CC(DDIGetColorMapIndex, DDISetColorMapByIndex, 1)},
    {DDI_COLORMAP2, CC(DDIGetColorMapIndex, DDISetColorMapByIndex, 2)},
    {DDI_GRAY_COLORMAP, &DDIGetGrayColorMap, nullptr},
    {DDI_PRNHT3, CC(DDIGetCCRendAlgIndex, DDISetCCRendAlgByIndex, 3)},
    {DDI_PRNHT0, CC(DDIGetCCRendAlgIndex, DDISetCCRendAlgByIndex, 0)},
    {DDI_PRNHT1, CC(DDIGetCCRendAlgIndex, DDISetCCRendAlgByIndex, 1)},
    {DDI_PRNHT2, CC(DDIGetCCRendAlgIndex, DDISetCCRendAlgByIndex, 2)},
    {DDI_POSTER, &DDIGetPoster, &DDISetPoster},
    {DDI_SPLIT_80000, &SplitGet<ENVF_DRIVER_FILLS_TRAPS>, &SplitSet<ENVF_DRIVER_FILLS_TRAPS>},
    {DDI_SPLIT_100000, &SplitGet<ENVF_SPLIT_100000>, &SplitSet<ENVF_SPLIT_100000>},
    {DDI_SPLIT_200000, &SplitGet<ENVF_SPLIT_200000>, &SplitSet<ENVF_SPLIT_200000>},
    {DDI_SPLIT_CHANGEABLE, &DDIGetLoadBalanceChangeable, nullptr},
    {DDI_COLORSPACE, &DDIGetColorSpaceIndex, &DDISetColorSpaceByIndex},
    {DDI_WM_OPAQUE, &DDIGetWatermarkOpaque, &DDISetWatermarkOpaque},
    {191, &DDIGetControlDBefore, &DDISetControlDBefore},
    {192, &DDIGetControlDAfter, &DDISetControlDAfter},
    {193, &DDIGetEPSOutput, &DDISetEPSOutput},
    {194, &DDIGetInvert, &DDISetInvert},
    {195, &DDIGetMirrorImage, &DDISetMirrorImage},
    {196, &DDIGetNoCompression, &DDISetNoCompression},
    {197, &DDIGetNoErrorPage, &DDISetNoErrorPage},
    {DDI_RESERVED_LAST, &DDIGetNoPassThru, &DDISetNoPassThru},
};
// Computed from the array itself, so an added row is counted without a change here.
const DWORD g_DDILayoutColorSettingsCount =
    sizeof(g_DDILayoutColorSettings) / sizeof(g_DDILayoutColorSettings[0]);

#undef CC
