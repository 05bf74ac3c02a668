/*
 * Turns a parsed printer description, a PDDRECORD, into the section blocks and header of a
 * CFGBINARY. PDD_GetConfig drives the work in two passes over one table: the Calc functions
 * measure the lists and fill the SECTINFO descriptors, the blocks are then allocated and locked,
 * and the Get functions write the rows. The descriptor array is the state both passes share, so a
 * column's unit size in the first pass has to agree with the kind of write in the second. Sizes
 * must be final before allocation, and the block pointers are used only between locking and
 * unlocking. A failure in either pass discards the sections but still leaves a filled header.
 */
#include "pdd/pddcomp.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "config/drvmem.h"
#include "config/prnreg.h"
#include "plat/memory.h"
#include "plat/strings.h"

namespace {

// ---------------------------------------------------------------------------
// Lists.

// Walks at most `count` entries of a list, so that a count smaller than the
// list never reads past what the sections were sized for.
template <typename E, typename F>
void ForEach(E* head, DWORD count, F f) {
  // A null head makes no calls at all, so callers may pass an optional list without testing it.
  // The callback gets the entry and its 0-based position, and that position is also the row number
  // in the sections.
  DWORD i = 0;
  for (E* e = head; e && i < count; e = e->pNext, ++i) f(*e, i);
}

// Result is in stored bytes and leaves out the terminator, which the size rows add. An empty or
// null list gives 0. The `text` argument picks the column, so one scan serves names, keywords and
// codes alike.
template <typename E, typename F>
DWORD Longest(E* head, DWORD count, F text) {
  DWORD n = 0;
  ForEach(head, count, [&](E& e, DWORD) { n = std::max(n, DWORD(PDD_TEXTLEN(text(e)))); });
  return n;
}

// These three are handed to Longest as column pickers for PDDLISTENTRY lists. Papers and
// environment entries are other types, so their calculators pass lambdas instead.
const PDDTEXT& Keyword(const PDDLISTENTRY& e) { return e.keyword; }
const PDDTEXT& Code(const PDDLISTENTRY& e) { return e.code; }
const PDDTEXT& Display(const PDDLISTENTRY& e) { return PDD_DisplayName(e); }

// The position of `target` in the list; 0 when it is not there (or null).
template <typename E>
LONG IndexOf(E* head, DWORD count, const E* target) {
  // Entries are compared by address, not by content, so the target must be a node of this very
  // list. No match, or a null target, comes back as -1, and SetDefault then turns that into 0.
  LONG found = -1;
  ForEach(head, count, [&](E& e, DWORD i) {
    if (found < 0 && &e == target) found = static_cast<LONG>(i);
  });
  return found;
}

// The same index goes into each section of a list, so a reader can take the default from whichever
// column it has at hand. A negative index becomes 0, which makes the first entry the default of a
// list that names none.
void SetDefault(SECTINFO* sect, std::initializer_list<int> sections, LONG index) {
  for (int s : sections) sect[s].lDefault = index < 0 ? 0 : index;
}

// ---------------------------------------------------------------------------
// Section entries. Every writer checks the entry against the section, so a
// section without a block (total 0) or an index beyond its count is skipped.

BYTE* Entry(SECTINFO& s, DWORD i) {
  // Null here means "skip this write", and the Put functions all treat it so. That lets the Get
  // functions run over lists whose sections were left empty without checks of their own.
  if (!s.pData || s.dwTotal == 0 || i >= s.dwCount) return nullptr;
  // The product is formed in 64 bits, because a 32-bit one could wrap and pass the test below.
  // With entries of 12 bytes and a total of 36, row 2 ends at 36 and is accepted.
  const ULONGLONG end = static_cast<ULONGLONG>(i + 1) * s.dwSize;
  if (end > s.dwTotal) return nullptr;
  return static_cast<BYTE*>(s.pData) + static_cast<size_t>(i) * s.dwSize;
}

// UTF-16 text through the ANSI code page, exactly the stored length, always
// terminated inside the entry.
void PutWide(SECTINFO& s, DWORD i, const PDDTEXT& t) {
  BYTE* p = Entry(s, i);
  // An entry smaller than one WCHAR could not even take the terminator.
  if (!p || s.dwSize < sizeof(WCHAR)) return;
  auto* dst = reinterpret_cast<WCHAR*>(p);
  // Room is counted in characters with one held back for the terminator: an entry of 14 bytes
  // holds 7 WCHARs, so at most 6 are converted.
  const int room = static_cast<int>(s.dwSize / sizeof(WCHAR)) - 1;
  const int len = PDD_TEXTLEN(t);
  int n = 0;
  // The length is passed explicitly because a full text field has no terminator to stop at. For
  // the same reason the call adds none, and the next line has to. A result of 0 leaves an empty
  // string rather than leftover bytes.
  if (len > 0 && room > 0) n = MultiByteToWideChar(CP_ACP, 0, t.szText, len, dst, room);
  dst[n > 0 ? n : 0] = 0;
}

// 8-bit text copied as stored, terminated inside the entry.
void PutAnsi(SECTINFO& s, DWORD i, const PDDTEXT& t) {
  BYTE* p = Entry(s, i);
  // dwSize is unsigned, so at 0 the `dwSize - 1` below would wrap to a huge limit and the copy
  // would leave the block.
  if (!p || s.dwSize == 0) return;
  // A text longer than the entry is cut, not refused. For sections sized from the same text this
  // limit does not come into play.
  const size_t n = std::min<size_t>(PDD_TEXTLEN(t), s.dwSize - 1);
  std::memcpy(p, t.szText, n);
  p[n] = 0;
}

// Copies the value byte by byte, so the entry needs no particular alignment. A T larger than the
// entry is skipped as a whole, never written in part. T has to be plain data without pointers that
// the section would outlive.
template <typename T>
void PutRecord(SECTINFO& s, DWORD i, const T& value) {
  BYTE* p = Entry(s, i);
  if (p && s.dwSize >= sizeof(T)) std::memcpy(p, &value, sizeof(T));
}

// Fixes the type at WORD. Calling PutRecord directly with an int expression would deduce a
// four-byte T, which does not fit a two-byte entry and would be dropped without notice.
void PutWord(SECTINFO& s, DWORD i, WORD w) { PutRecord(s, i, w); }

// A stored text as a terminated string (a full 120-byte field has no
// terminator of its own).
struct AnsiZ {
  explicit AnsiZ(const PDDTEXT& t) {
    const int n = PDD_TEXTLEN(t);
    std::memcpy(sz, t.szText, static_cast<size_t>(n));
    sz[n] = 0;
    len = n;
  }
  CHAR sz[PDD_TEXT_MAX + 1];
  int len;
};

// A terminated wide copy of a stored text for the lookups in GetPaperIDs and GetTrayIDs, which
// take a string pointer. The conversion is limited to PDD_TEXT_MAX units, so the extra element is
// there for the terminator even when the field is full. Failed conversion gives an empty string.
struct WideZ {
  explicit WideZ(const PDDTEXT& t) {
    const int n = PDD_TEXTLEN(t);
    int got = n > 0 ? MultiByteToWideChar(CP_ACP, 0, t.szText, n, sz, PDD_TEXT_MAX) : 0;
    sz[got > 0 ? got : 0] = 0;
  }
  WCHAR sz[PDD_TEXT_MAX + 1];
};

// Equal length and equal letters without regard to (ASCII) case.
bool SameName(const PDDTEXT& t, const char* name) {
  const int n = PDD_TEXTLEN(t);
  // Comparing lengths first keeps the loop inside both strings, and it stops a keyword from
  // matching a name it merely begins with.
  if (static_cast<size_t>(n) != std::strlen(name)) return false;
  for (int k = 0; k < n; ++k) {
    unsigned char a = static_cast<unsigned char>(t.szText[k]);
    unsigned char b = static_cast<unsigned char>(name[k]);
    // Folding is done by hand so that the result does not depend on the locale. Bytes outside A to
    // Z, including those above 0x7F, have to match exactly.
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// One row of a keyword table that IdByName searches. The names are literals, so the tables own
// nothing.
struct NamedId {
  const char* name;
  WORD id;
};

const NamedId kFontMappings[] = {
    {"AutoMatchROM", FONTMAP_AUTOMATCHROM}, {"ForceHost", FONTMAP_FORCEHOST},
    {"ForceROM", FONTMAP_FORCEROM},         {"UserSub", FONTMAP_USERSUB},
    {"AutoMatchHost", FONTMAP_AUTOMATCHHOST}, {"Suppress", FONTMAP_SUPPRESS},
};

const NamedId kDownloadMethods[] = {
    {"Outline", DOWNLOAD_OUTLINE},
    {"Bitmap", DOWNLOAD_BITMAP},
};

// Returns the id of the first row whose name matches without regard to case, so "usersub" finds
// "UserSub". A keyword the table does not know is no error: the caller supplies the value to use.
// The table length is taken from the array, so rows can be added without touching a count.
template <size_t N>
WORD IdByName(const PDDTEXT& keyword, const NamedId (&table)[N], WORD otherwise) {
  for (const NamedId& n : table)
    if (SameName(keyword, n.name)) return n.id;
  return otherwise;
}

// Largest section the compiler builds; totals beyond it fail the compile
// rather than wrap.
constexpr ULONGLONG kMaxSectionBytes = 0x7FFFFFFF;

// Description flag -> CFGFLAGS bit, for the bits that move.
struct FlagMove {
  // The bit to test in the description's flags; `cfg` is the bit set in its place.
  // PDD_CompileFlags tests each row independently, so their order does not matter.
  DWORD pdd;
  DWORD cfg;
};
const FlagMove kFlagMoves[] = {
    {PDDF_APPLY_IN_APPS, CFG_APPLY_IN_APPS},
    {PDDF_APPLY_IN_PRINTERS, CFG_APPLY_IN_PRINTERS},
    {PDDF_HIDE_ROM_FONTS, CFG_HIDE_ROM_FONTS},
    {PDDF_PRINTER_DITHER, CFG_PRINTER_HALFTONE},
    {PDDF_DRIVER_DITHER, CFG_DRIVER_HALFTONE},
    {PDDF_DUPLEX, CFG_DUPLEX},
    {PDDF_COLLATE, CFG_COLLATE},
    {PDDF_TEXT_CLIPPING, CFG_TEXT_CLIPPING},
    {PDDF_LANDSCAPE_MINUS90, CFG_LANDSCAPE_MINUS90},
    {PDDF_METRIC, CFG_METRIC},
};
// The bits 0x800 to 0x800000 keep their place.
constexpr DWORD kSameFlags = 0x00FFF800;
// Ties the mask to the thirteen named flags. Moving one of them out of this range, or adding one
// to the mask without naming it here, stops the build.
static_assert(kSameFlags == (PDDF_LOCK_PAPER_BOOKLET | PDDF_LOCK_PAPER_ZOOM | PDDF_LOCK_PAPER_FITTOSIZE |
                             PDDF_LOCK_PAPER_BINDMARGINS | PDDF_LOCK_PAPER_NUP | PDDF_DRIVER_SCALING |
                             PDDF_DRIVER_TRANSLATION | PDDF_STAPLER | PDDF_DRIVER_FILLTRAPS |
                             PDDF_DRIVER_RASTERROTATION | PDDF_DRIVER_STROKETRAPS |
                             PDDF_LOAD_BALANCING | PDDF_RESTRICT_CLIENT));
// Spot check that both flag sets agree at the two ends of the range. The flags between them are
// not compared, so a renumbering there has to be matched by hand on both sides.
static_assert(DWORD(PDDF_LOCK_PAPER_BOOKLET) == DWORD(CFG_LOCK_PAPER_BOOKLET) &&
              DWORD(PDDF_RESTRICT_CLIENT) == DWORD(CFG_RESTRICT_CLIENT));

// The header before it is filled: everything but the first field (the parsed
// record's handle) zero, so that nothing of an earlier content survives, and
// no custom paper.
void ClearHeader(CFGBINARY* cfg) {
  // PDD_GetConfig finds the parsed record through this field, so wiping it would make a later
  // compile of the same block impossible.
  const DWORD keep = cfg->hdr.dwReserved0;
  std::memset(&cfg->hdr, 0, sizeof cfg->hdr);
  cfg->hdr.dwReserved0 = keep;
  // Zero is a valid paper position, so "none" needs its own value after the memset.
  cfg->hdr.lCustPaperIndex = -1;
  cfg->hdr.lCustAliasIndex = -1;
}

// Copies the plain values that need no section. It leaves the custom paper indexes alone, since
// GetPaperData has already set them by the time this runs.
void FillHeader(CFGBINARY* cfg, const PDDRECORD* pdd) {
  CFGHEADER& h = cfg->hdr;
  h.wVersion = CFG_VERSION;
  h.dwLanguage = pdd->dwLanguage;
  h.dwEmulation = pdd->dwEmulation;
  h.bLangId = pdd->bLangId;
  h.bDefaultPitch = pdd->bFontPitch;
  h.dwThroughput = pdd->dwThroughput;
  h.dwFlags = PDD_CompileFlags(pdd->dwFlags);
  for (int i = 0; i < 3; ++i) h.adwReserved2[i] = pdd->adwReserved[i];
  // Without a custom paper the limits keep the zeros from ClearHeader.
  if (pdd->pCustomPaper) CopyCustPaperInfo(cfg, pdd);
}

}  // namespace

// ---------------------------------------------------------------------------
// The table, in run order.

const PDDCOMPPAIR g_PDDCompTable[PDD_COMP_PAIRS] = {
    {CalcResolutionSizes, GetResolutionData},
    {CalcPaperSizes, GetPaperData},
    {CalcTraySizes, GetTrayData},
    {CalcDBinSizes, GetDBinData},
    {CalcMediaSizes, GetMediaData},
    {CalcMiscSizes, GetMiscData},
    {CalcFontMappingSizes, GetFontMappingData},
    {CalcDownloadMethodSizes, GetDownloadMethodData},
    {CalcMonoDitherSizes, GetMonoDitherData},
    {CalcInsKeySize, GetInsKeyData},
    {CalcInsCodesSizes, GetInsCodesData},
    {CalcPagePixSizes, GetPagePixData},
    {CalcEnvironmentSizes, GetEnvironmentData},
    {CalcColorMapSizes, GetColorMapData},
    {CalcColorSpaceSizes, GetColorSpaceData},
    {CalcPrnDitherSizes, GetPrnDitherData},
};

// Translates description flags in three steps: bits in kSameFlags pass through, those in
// kFlagMoves are set at their new position, and the printer halftone default is derived from two
// bits. For example, 0x1000 in the input stays 0x1000 in the result. A flag named in none of these
// steps is dropped, so a new one has to be added to one of them to reach the configuration.
DWORD PDD_CompileFlags(DWORD pddFlags) {
  DWORD out = pddFlags & kSameFlags;
  for (const FlagMove& m : kFlagMoves)
    if (pddFlags & m.pdd) out |= m.cfg;
  // The default mark counts only together with the printer halftone flag; on its own it is
  // ignored.
  if ((pddFlags & PDDF_PRINTER_DITHER) && (pddFlags & PDDF_DEFAULT_PRINTER_DITHER))
    out |= CFG_PRINTER_HALFTONE_DEFAULT;
  return out;
}

// Values are copied unchanged and unchecked here. During a compile, CalcPaperSizes has tested
// their range beforehand.
void CopyCustPaperInfo(CFGBINARY* cfg, const PDDRECORD* pdd) {
  if (!cfg || !pdd) return;
  CFGHEADER& h = cfg->hdr;
  h.lCustMinWidth = pdd->lCustMinWidth;
  h.lCustMinLength = pdd->lCustMinLength;
  h.lCustMaxWidth = pdd->lCustMaxWidth;
  h.lCustMaxLength = pdd->lCustMaxLength;
  h.lCustDefWidth = pdd->lCustDefWidth;
  h.lCustDefLength = pdd->lCustDefLength;
  h.lCustLeft = pdd->lCustLeft;
  h.lCustTop = pdd->lCustTop;
  h.lCustRight = pdd->lCustRight;
  h.lCustBottom = pdd->lCustBottom;
}

// Compiles the record whose handle is stored in the configuration block itself, in
// hdr.dwReserved0. The caller therefore has to put that handle there first, and it keeps ownership
// of both blocks: they are locked and unlocked here but not freed. TRUE means the sections are
// complete; after FALSE see the clean-up below.
BOOL PDD_GetConfig(HGLOBAL hCfg) {
  if (!hCfg || GlobalSize(hCfg) < CFGBINARY_SIZE) return FALSE;
  auto* cfg = static_cast<CFGBINARY*>(GlobalLock(hCfg));
  if (!cfg) return FALSE;
  // The field is 32 bits wide and is widened to pointer size without sign extension, so the handle
  // has to fit into 32 bits.
  const HGLOBAL hPdd = reinterpret_cast<HGLOBAL>(static_cast<UINT_PTR>(cfg->hdr.dwReserved0));
  PDDRECORD* pdd = nullptr;
  if (hPdd && GlobalSize(hPdd) >= sizeof(PDDRECORD)) pdd = static_cast<PDDRECORD*>(GlobalLock(hPdd));
  // Up to this point the configuration has only been read, so a missing or undersized record
  // leaves its previous content as it was.
  if (!pdd) {
    GlobalUnlock(hCfg);
    return FALSE;
  }

  // The parsed record is already locked, so clearing the header cannot lose the way to it.
  ClearHeader(cfg);
  SECTINFO* sect = cfg->aSectInfo;
  InitSectionInfo(sect, SECT_COUNT);

  BOOL ok = TRUE;
  // First pass: measuring only. The first calculator that refuses ends the compile before any
  // section memory has been requested.
  for (const PDDCOMPPAIR& pair : g_PDDCompTable) {
    if (!pair.pfnCalc(pdd, sect)) {
      ok = FALSE;
      break;
    }
  }
  // Locking is tried only once allocation has succeeded. Afterwards pData is what the Put
  // functions write through.
  if (ok) ok = AllocSectionHandles(sect, SECT_COUNT) && LockSectionHandles(sect, SECT_COUNT);
  if (ok) {
    // Second pass, over the same table. It may start only now, because a grabber that meets a
    // section without a block skips its writes silently instead of failing.
    for (const PDDCOMPPAIR& pair : g_PDDCompTable) {
      if (!pair.pfnGrab(pdd, sect, cfg)) {
        ok = FALSE;
        break;
      }
    }
  }
  // Reached on failure too, including a partly locked array, and it has to come before the
  // sections are freed.
  UnlockSectionHandles(sect, SECT_COUNT);
  if (!ok) {
    // No section survives a failed compile, not even its sizes.
    FreeSectionHandles(sect, SECT_COUNT);
    // Freeing alone would leave counts and sizes that describe blocks no longer there.
    InitSectionInfo(sect, SECT_COUNT);
    // GetPaperData may have set these before a later grabber failed, and they would then point
    // into paper sections that are gone.
    cfg->hdr.lCustPaperIndex = -1;
    cfg->hdr.lCustAliasIndex = -1;
  }

  // Runs for a failed compile as well, so the header still carries version, flags and language;
  // the return value alone tells whether the sections can be used.
  FillHeader(cfg, pdd);
  GlobalUnlock(hPdd);
  GlobalUnlock(hCfg);
  return ok;
}

// ---------------------------------------------------------------------------
// Calculators. Each first puts the longest text of every column (or 1 for a
// fixed-size column) into the descriptor's size field, then sizes its
// sections with its rows.

BOOL CalcResolutionSizes(PDDRECORD* pdd, SECTINFO* sect) {
  // Resolutions, papers and trays are the lists a description cannot do without: an empty one
  // fails the whole compile. The other lists may be empty.
  if (!pdd->pResList || pdd->dwResCount == 0) return FALSE;
  sect[SECT_RES_NAMES].dwSize = Longest(pdd->pResList, pdd->dwResCount, Display);
  sect[SECT_RES_KEYWORDS].dwSize = Longest(pdd->pResList, pdd->dwResCount, Keyword);
  sect[SECT_RES_CODES].dwSize = Longest(pdd->pResList, pdd->dwResCount, Code);
  // A fixed-size column counts as one unit, and its row below names the size of that unit. In the
  // text rows the 2 or 1 is the width of a character and the last number the terminator, matching
  // what PutWide and PutAnsi write.
  sect[SECT_RES_VALUES].dwSize = 1;
  static const SIZEROW rows[] = {
      {SECT_RES_NAMES, 2, 1}, {SECT_RES_KEYWORDS, 2, 1}, {SECT_RES_CODES, 2, 1},
      {SECT_RES_VALUES, sizeof(CFGRESOLUTION), 0}};
  // The row count is written out by hand, so it has to change together with the array above.
  SetSizeInfo(sect, rows, 4, pdd->dwResCount);
  return TRUE;
}

// Whether every paper length of the description fits the configuration's
// units (CFG_MAX_LENGTH): sizes, printable areas, custom limits and margins.
static bool PaperLengthsFit(PDDRECORD* pdd) {
  // Both signs are allowed for a paper's own sizes and areas. The custom limits further down are
  // held to a stricter rule and must not be negative.
  auto fits = [](LONG v) { return v >= -CFG_MAX_LENGTH && v <= CFG_MAX_LENGTH; };
  bool ok = true;
  ForEach(pdd->pPaperList, pdd->dwPaperCount, [&](PDDPAPERENTRY& e, DWORD) {
    for (LONG v : {e.lWidth, e.lLength, e.portrait.lLeft, e.portrait.lTop, e.portrait.lRight, e.portrait.lBottom,
                   e.landscape.lLeft, e.landscape.lTop, e.landscape.lRight, e.landscape.lBottom})
      ok = ok && fits(v);
  });
  // Tested even when the description has no custom paper, so an out-of-range limit fails the
  // compile either way.
  for (LONG v : {pdd->lCustMinWidth, pdd->lCustMinLength, pdd->lCustMaxWidth, pdd->lCustMaxLength,
                 pdd->lCustDefWidth, pdd->lCustDefLength, pdd->lCustLeft, pdd->lCustTop, pdd->lCustRight,
                 pdd->lCustBottom})
    ok = ok && v >= 0 && v <= CFG_MAX_LENGTH;
  return ok;
}

BOOL CalcPaperSizes(PDDRECORD* pdd, SECTINFO* sect) {
  if (!pdd->pPaperList || pdd->dwPaperCount == 0) return FALSE;
  // Checked before anything is measured, since the lengths are later stored as they are, with no
  // test in GetPaperData.
  if (!PaperLengthsFit(pdd)) return FALSE;
  const DWORD n = pdd->dwPaperCount;
  sect[SECT_PAPER_NAMES].dwSize =
      Longest(pdd->pPaperList, n, [](const PDDPAPERENTRY& e) -> const PDDTEXT& { return PDD_DisplayName(e); });
  sect[SECT_PAPER_KEYWORDS].dwSize =
      Longest(pdd->pPaperList, n, [](const PDDPAPERENTRY& e) -> const PDDTEXT& { return e.keyword; });
  // Two units per paper reserve room for both orientations. The records are not stored in pairs,
  // though: GetPaperData puts all the portrait records first and the landscape ones after them.
  sect[SECT_PAPER_GEOMETRY].dwSize = 2;  // portrait and landscape record
  sect[SECT_PAPER_CODES].dwSize =
      Longest(pdd->pPaperList, n, [](const PDDPAPERENTRY& e) -> const PDDTEXT& { return e.code; });
  sect[SECT_PAPER_IDS].dwSize = 1;
  static const SIZEROW rows[] = {{SECT_PAPER_NAMES, 2, 1},
                                 {SECT_PAPER_KEYWORDS, 2, 1},
                                 {SECT_PAPER_GEOMETRY, sizeof(CFGPAPERGEOMETRY), 0},
                                 {SECT_PAPER_CODES, 2, 1},
                                 {SECT_PAPER_IDS, sizeof(WORD), 0}};
  SetSizeInfo(sect, rows, 5, n);
  return TRUE;
}

BOOL CalcTraySizes(PDDRECORD* pdd, SECTINFO* sect) {
  if (!pdd->pTrayList || pdd->dwTrayCount == 0) return FALSE;
  sect[SECT_TRAY_NAMES].dwSize = Longest(pdd->pTrayList, pdd->dwTrayCount, Display);
  sect[SECT_TRAY_KEYWORDS].dwSize = Longest(pdd->pTrayList, pdd->dwTrayCount, Keyword);
  sect[SECT_TRAY_CODES].dwSize = Longest(pdd->pTrayList, pdd->dwTrayCount, Code);
  sect[SECT_TRAY_IDS].dwSize = 1;
  static const SIZEROW rows[] = {{SECT_TRAY_NAMES, 2, 1},
                                 {SECT_TRAY_KEYWORDS, 2, 1},
                                 {SECT_TRAY_CODES, 2, 1},
                                 {SECT_TRAY_IDS, sizeof(WORD), 0}};
  SetSizeInfo(sect, rows, 4, pdd->dwTrayCount);
  return TRUE;
}

// Output bins are optional. With no list the measurements give 0 and the row count passed below is
// 0, so the compile goes on without bin rows.
BOOL CalcDBinSizes(PDDRECORD* pdd, SECTINFO* sect) {
  sect[SECT_BIN_NAMES].dwSize = Longest(pdd->pBinList, pdd->dwBinCount, Display);
  sect[SECT_BIN_KEYWORDS].dwSize = Longest(pdd->pBinList, pdd->dwBinCount, Keyword);
  sect[SECT_BIN_CODES].dwSize = Longest(pdd->pBinList, pdd->dwBinCount, Code);
  sect[SECT_BIN_FLAGS].dwSize = 1;
  static const SIZEROW rows[] = {{SECT_BIN_NAMES, 2, 1},
                                 {SECT_BIN_KEYWORDS, 2, 1},
                                 {SECT_BIN_CODES, 2, 1},
                                 {SECT_BIN_FLAGS, sizeof(WORD), 0}};
  // A null list counts as empty whatever the stored count says.
  SetSizeInfo(sect, rows, 4, pdd->pBinList ? pdd->dwBinCount : 0);
  return TRUE;
}

BOOL CalcMediaSizes(PDDRECORD* pdd, SECTINFO* sect) {
  sect[SECT_MEDIA_NAMES].dwSize = Longest(pdd->pMediaList, pdd->dwMediaCount, Display);
  sect[SECT_MEDIA_KEYWORDS].dwSize = Longest(pdd->pMediaList, pdd->dwMediaCount, Keyword);
  sect[SECT_MEDIA_CODES].dwSize = Longest(pdd->pMediaList, pdd->dwMediaCount, Code);
  static const SIZEROW rows[] = {
      {SECT_MEDIA_NAMES, 2, 1}, {SECT_MEDIA_KEYWORDS, 2, 1}, {SECT_MEDIA_CODES, 2, 1}};
  SetSizeInfo(sect, rows, 3, pdd->pMediaList ? pdd->dwMediaCount : 0);
  return TRUE;
}

// Single texts, each a section with one row. Plug-in and renderer names are measured for wide text
// and the rest for 8-bit text; GetMiscData has to use PutWide and PutAnsi in exactly that split,
// or a text would be cut or misread.
BOOL CalcMiscSizes(PDDRECORD* pdd, SECTINFO* sect) {
  sect[SECT_MODEL].dwSize = PDD_TEXTLEN(pdd->model);
  sect[SECT_FILE_VERSION].dwSize = PDD_TEXTLEN(pdd->fileVersion);
  sect[SECT_PLUGIN].dwSize = PDD_TEXTLEN(pdd->plugIn);
  sect[SECT_PORTRAIT_CMD].dwSize = PDD_TEXTLEN(pdd->portraitCmd);
  sect[SECT_LANDSCAPE_CMD].dwSize = PDD_TEXTLEN(pdd->landscapeCmd);
  sect[SECT_RENDERER].dwSize = PDD_TEXTLEN(pdd->renderer);
  static const SIZEROW rows[] = {{SECT_MODEL, 1, 1},         {SECT_FILE_VERSION, 1, 1},
                                 {SECT_PLUGIN, 2, 1},        {SECT_PORTRAIT_CMD, 1, 1},
                                 {SECT_LANDSCAPE_CMD, 1, 1}, {SECT_RENDERER, 2, 1}};
  SetSizeInfo(sect, rows, 6, 1);
  return TRUE;
}

BOOL CalcFontMappingSizes(PDDRECORD* pdd, SECTINFO* sect) {
  sect[SECT_FONTMAP_NAMES].dwSize = Longest(pdd->pFontMapList, pdd->dwFontMapCount, Display);
  sect[SECT_FONTMAP_KEYWORDS].dwSize = Longest(pdd->pFontMapList, pdd->dwFontMapCount, Keyword);
  sect[SECT_FONTMAP_CODES].dwSize = Longest(pdd->pFontMapList, pdd->dwFontMapCount, Code);
  sect[SECT_FONTMAP_IDS].dwSize = 1;
  static const SIZEROW rows[] = {{SECT_FONTMAP_NAMES, 2, 1},
                                 {SECT_FONTMAP_KEYWORDS, 2, 1},
                                 {SECT_FONTMAP_CODES, 2, 1},
                                 {SECT_FONTMAP_IDS, sizeof(WORD), 0}};
  SetSizeInfo(sect, rows, 4, pdd->pFontMapList ? pdd->dwFontMapCount : 0);
  return TRUE;
}

// Download methods have no code section, which is why GetDownloadMethodData passes -1 for that
// column.
BOOL CalcDownloadMethodSizes(PDDRECORD* pdd, SECTINFO* sect) {
  sect[SECT_DOWNLOAD_NAMES].dwSize = Longest(pdd->pDownloadList, pdd->dwDownloadCount, Display);
  sect[SECT_DOWNLOAD_KEYWORDS].dwSize = Longest(pdd->pDownloadList, pdd->dwDownloadCount, Keyword);
  sect[SECT_DOWNLOAD_IDS].dwSize = 1;
  static const SIZEROW rows[] = {
      {SECT_DOWNLOAD_NAMES, 2, 1}, {SECT_DOWNLOAD_KEYWORDS, 2, 1}, {SECT_DOWNLOAD_IDS, sizeof(WORD), 0}};
  SetSizeInfo(sect, rows, 3, pdd->pDownloadList ? pdd->dwDownloadCount : 0);
  return TRUE;
}

// Sizes the four per-halftone sections and also the shared block that holds the thresholds of all
// matrices one after another.
BOOL CalcMonoDitherSizes(PDDRECORD* pdd, SECTINFO* sect) {
  const DWORD n = pdd->pDriverDitherList ? pdd->dwDriverDitherCount : 0;
  sect[SECT_HALFTONE_NAMES].dwSize = Longest(pdd->pDriverDitherList, n, Display);
  sect[SECT_HALFTONE_KEYWORDS].dwSize = Longest(pdd->pDriverDitherList, n, Keyword);
  sect[SECT_HALFTONE_IDS].dwSize = 1;
  sect[SECT_HALFTONE_MATRICES].dwSize = 1;
  static const SIZEROW rows[] = {{SECT_HALFTONE_NAMES, 2, 1},
                                 {SECT_HALFTONE_KEYWORDS, 2, 1},
                                 {SECT_HALFTONE_IDS, sizeof(WORD), 0},
                                 {SECT_HALFTONE_MATRICES, sizeof(CFGHTMATRIX), 0}};
  SetSizeInfo(sect, rows, 4, n);

  // All matrices go into the one entry of section 37. A halftone that is
  // not built in needs its matrix: one the reader refused (a side of 0,
  // negative or too large) leaves none, and no job could be halftoned.
  ULONGLONG total = 0;
  bool usable = true;
  ForEach(pdd->pDriverDitherList, n, [&](PDDLISTENTRY& e, DWORD) {
    if (e.pMatrix) {
      // One byte per threshold, summed in 64 bits: an 8 x 8 and a 16 x 16 matrix need 64 + 256 =
      // 320 bytes.
      total += static_cast<ULONGLONG>(e.pMatrix->dwWidth) * e.pMatrix->dwHeight;
      usable = usable && e.pMatrix->dwWidth > 0 && e.pMatrix->dwHeight > 0;
      return;
    }
    bool builtIn = false;
    // The loop relies on g_PDDDriverDitherNames holding at least eight names. GetMonoDitherIDs
    // makes the same comparison, so the two have to agree on what counts as built in.
    for (WORD k = 0; k < 8 && !builtIn; ++k) builtIn = SameName(e.keyword, g_PDDDriverDitherNames[k]);
    usable = usable && builtIn;
  });
  if (!usable || total > kMaxSectionBytes) return FALSE;
  if (total) {
    // Filled in directly because the single row is as long as the sum, not as a longest text. The
    // limit tested above makes the casts to DWORD lossless. With built-in halftones alone the
    // descriptor stays as it was initialised.
    SECTINFO& s = sect[SECT_HALFTONE_DATA];
    s.dwCount = 1;
    s.dwSize = static_cast<DWORD>(total);
    s.dwTotal = static_cast<DWORD>(total);
  }
  return TRUE;
}

BOOL CalcInsKeySize(PDDRECORD* pdd, SECTINFO* sect) {
  sect[SECT_INSERT_KEY].dwSize = PDD_TEXTLEN(pdd->insertKey);
  static const SIZEROW rows[] = {{SECT_INSERT_KEY, 1, 1}};
  SetSizeInfo(sect, rows, 1, 1);
  return TRUE;
}

// Only the codes are stored. The keywords are not kept, because GetInsCodesData uses them just to
// choose the row.
BOOL CalcInsCodesSizes(PDDRECORD* pdd, SECTINFO* sect) {
  sect[SECT_INSERT_CODES].dwSize = Longest(pdd->pInsCodeList, pdd->dwInsCodeCount, Code);
  static const SIZEROW rows[] = {{SECT_INSERT_CODES, 1, 1}};
  SetSizeInfo(sect, rows, 1, pdd->pInsCodeList ? pdd->dwInsCodeCount : 0);
  return TRUE;
}

// Page pixel sizes are optional, so a description without them succeeds and gets no section.
// Otherwise there is a row for each pairing of paper and resolution, whether or not the
// description lists that pairing.
BOOL CalcPagePixSizes(PDDRECORD* pdd, SECTINFO* sect) {
  if (!pdd->pPagePixList || pdd->dwPagePixCount == 0) return TRUE;
  const ULONGLONG count = static_cast<ULONGLONG>(pdd->dwResCount) * pdd->dwPaperCount;
  if (count == 0) return TRUE;
  // Two records per pairing, portrait and landscape: 3 papers at 2 resolutions make 6 pairings and
  // 12 records.
  const ULONGLONG total = 2 * sizeof(CFGPIXELS) * count;
  if (total > kMaxSectionBytes) return FALSE;
  SECTINFO& s = sect[SECT_PAGE_PIXELS];
  s.dwCount = static_cast<DWORD>(count);
  // dwSize is a single record while dwTotal covers both orientations. Entry would reach the
  // portrait half only, so GetPagePixData computes its positions itself.
  s.dwSize = sizeof(CFGPIXELS);
  s.dwTotal = static_cast<DWORD>(total);
  return TRUE;
}

BOOL CalcEnvironmentSizes(PDDRECORD* pdd, SECTINFO* sect) {
  sect[SECT_ENV_NAMES].dwSize =
      Longest(pdd->pEnvList, pdd->dwEnvCount, [](const PDDENVENTRY& e) -> const PDDTEXT& { return e.name; });
  sect[SECT_ENV_VALUES].dwSize =
      Longest(pdd->pEnvList, pdd->dwEnvCount, [](const PDDENVENTRY& e) -> const PDDTEXT& { return e.value; });
  static const SIZEROW rows[] = {{SECT_ENV_NAMES, 2, 1}, {SECT_ENV_VALUES, 2, 1}};
  SetSizeInfo(sect, rows, 2, pdd->pEnvList ? pdd->dwEnvCount : 0);
  return TRUE;
}

// The gray column holds a yes or no per colour map, one WORD each.
BOOL CalcColorMapSizes(PDDRECORD* pdd, SECTINFO* sect) {
  sect[SECT_COLORMAP_NAMES].dwSize = Longest(pdd->pColorMapList, pdd->dwColorMapCount, Display);
  sect[SECT_COLORMAP_KEYWORDS].dwSize = Longest(pdd->pColorMapList, pdd->dwColorMapCount, Keyword);
  sect[SECT_COLORMAP_CODES].dwSize = Longest(pdd->pColorMapList, pdd->dwColorMapCount, Code);
  sect[SECT_COLORMAP_GRAY].dwSize = 1;
  static const SIZEROW rows[] = {{SECT_COLORMAP_NAMES, 2, 1},
                                 {SECT_COLORMAP_KEYWORDS, 2, 1},
                                 {SECT_COLORMAP_CODES, 2, 1},
                                 {SECT_COLORMAP_GRAY, sizeof(WORD), 0}};
  SetSizeInfo(sect, rows, 4, pdd->pColorMapList ? pdd->dwColorMapCount : 0);
  return TRUE;
}

BOOL CalcColorSpaceSizes(PDDRECORD* pdd, SECTINFO* sect) {
  sect[SECT_COLORSPACE_NAMES].dwSize = Longest(pdd->pColorSpaceList, pdd->dwColorSpaceCount, Display);
  sect[SECT_COLORSPACE_KEYWORDS].dwSize = Longest(pdd->pColorSpaceList, pdd->dwColorSpaceCount, Keyword);
  sect[SECT_COLORSPACE_CODES].dwSize = Longest(pdd->pColorSpaceList, pdd->dwColorSpaceCount, Code);
  static const SIZEROW rows[] = {
      {SECT_COLORSPACE_NAMES, 2, 1}, {SECT_COLORSPACE_KEYWORDS, 2, 1}, {SECT_COLORSPACE_CODES, 2, 1}};
  SetSizeInfo(sect, rows, 3, pdd->pColorSpaceList ? pdd->dwColorSpaceCount : 0);
  return TRUE;
}

BOOL CalcPrnDitherSizes(PDDRECORD* pdd, SECTINFO* sect) {
  sect[SECT_PRNHT_NAMES].dwSize = Longest(pdd->pPrnDitherList, pdd->dwPrnDitherCount, Display);
  sect[SECT_PRNHT_KEYWORDS].dwSize = Longest(pdd->pPrnDitherList, pdd->dwPrnDitherCount, Keyword);
  sect[SECT_PRNHT_CODES].dwSize = Longest(pdd->pPrnDitherList, pdd->dwPrnDitherCount, Code);
  static const SIZEROW rows[] = {
      {SECT_PRNHT_NAMES, 2, 1}, {SECT_PRNHT_KEYWORDS, 2, 1}, {SECT_PRNHT_CODES, 2, 1}};
  SetSizeInfo(sect, rows, 3, pdd->pPrnDitherList ? pdd->dwPrnDitherCount : 0);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Grabbers.

namespace {

// Display name, keyword and code of a list into three wide-text sections (a
// section number below 0 skips that column), and the list's default index
// into every section of the list.
void GrabListTexts(SECTINFO* sect, PDDLISTENTRY* head, DWORD count, const PDDLISTENTRY* def,
                   int display, int keyword, int code, std::initializer_list<int> listSections) {
  // Rows follow list order, so the same index addresses one entry in every column. The columns
  // named in listSections but not written here, such as ids or flags, are left to the caller.
  ForEach(head, count, [&](PDDLISTENTRY& e, DWORD i) {
    if (display >= 0) PutWide(sect[display], i, PDD_DisplayName(e));
    if (keyword >= 0) PutWide(sect[keyword], i, e.keyword);
    if (code >= 0) PutWide(sect[code], i, e.code);
  });
  // Sections skipped with -1 must not appear in listSections, as this sets the default in whatever
  // section is named there.
  SetDefault(sect, listSections, IndexOf(head, count, def));
}

}  // namespace

BOOL GetResolutionData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY*) {
  GrabListTexts(sect, pdd->pResList, pdd->dwResCount, pdd->pDefaultRes, SECT_RES_NAMES,
                SECT_RES_KEYWORDS, SECT_RES_CODES,
                {SECT_RES_NAMES, SECT_RES_KEYWORDS, SECT_RES_CODES, SECT_RES_VALUES});
  // Horizontal and vertical resolution go in as one record, in the same row as the texts.
  ForEach(pdd->pResList, pdd->dwResCount, [&](PDDLISTENTRY& e, DWORD i) {
    PutRecord(sect[SECT_RES_VALUES], i, CFGRESOLUTION{e.dwXdpi, e.dwYdpi});
  });
  return TRUE;
}

BOOL GetPaperData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY* cfg) {
  cfg->hdr.lCustPaperIndex = -1;
  cfg->hdr.lCustAliasIndex = -1;
  SECTINFO& geometry = sect[SECT_PAPER_GEOMETRY];
  // The geometry row count doubles as the distance between a paper's portrait and landscape
  // record.
  const DWORD papers = geometry.dwCount;
  BYTE* records = static_cast<BYTE*>(geometry.pData);
  ForEach(pdd->pPaperList, pdd->dwPaperCount, [&](PDDPAPERENTRY& e, DWORD i) {
    // The custom paper and its alias are recognised by address, so their header indexes are row
    // numbers in the paper sections. If neither turns up in the list, both stay -1.
    if (&e == pdd->pCustomPaper) cfg->hdr.lCustPaperIndex = static_cast<LONG>(i);
    if (&e == pdd->pCustomAlias) cfg->hdr.lCustAliasIndex = static_cast<LONG>(i);
    PutWide(sect[SECT_PAPER_NAMES], i, PDD_DisplayName(e));
    PutWide(sect[SECT_PAPER_KEYWORDS], i, e.keyword);
    PutWide(sect[SECT_PAPER_CODES], i, e.code);
    if (!records || i >= papers) return;
    const CFGPAPERGEOMETRY portrait = {e.lWidth, e.lLength, e.lFeed, e.portrait.lLeft,
                                       e.portrait.lTop, e.portrait.lRight, e.portrait.lBottom};
    // Width, length and feed are the same as in the portrait record; only the four area values
    // differ. The sheet is not turned here.
    const CFGPAPERGEOMETRY landscape = {e.lWidth, e.lLength, e.lFeed, e.landscape.lLeft,
                                        e.landscape.lTop, e.landscape.lRight, e.landscape.lBottom};
    std::memcpy(records + sizeof(CFGPAPERGEOMETRY) * i, &portrait, sizeof portrait);
    // With 3 papers, paper 1 has its portrait record at position 1 and its landscape record at 3 +
    // 1 = 4.
    std::memcpy(records + sizeof(CFGPAPERGEOMETRY) * (papers + i), &landscape, sizeof landscape);
  });
  SetDefault(sect,
             {SECT_PAPER_NAMES, SECT_PAPER_KEYWORDS, SECT_PAPER_GEOMETRY, SECT_PAPER_CODES,
              SECT_PAPER_IDS},
             IndexOf(pdd->pPaperList, pdd->dwPaperCount, static_cast<const PDDPAPERENTRY*>(pdd->pDefaultPaper)));
  // The identifiers come last and decide the result of this grabber.
  return GetPaperIDs(pdd, sect);
}

// Gives each paper a number: the custom paper a fixed one, a paper that matches a form of the
// spooler's database the number of that match, and any other the next from a running series. The
// numbers depend on list order, so reordering the papers of a description can change them.
BOOL GetPaperIDs(PDDRECORD* pdd, SECTINFO* sect) {
  SECTINFO& ids = sect[SECT_PAPER_IDS];
  if (!ids.pData) return TRUE;
  DWORD formCount = 0;
  FORM_INFO_1W* forms = GetDatabaseForms(pdd->hPrinter, &formCount);
  // Without the forms every identifier stays 0; the compile still serves,
  // but such a configuration is not stored (see DDIReadCfgFile).
  if (!forms) return TRUE;
  // A read-only view of the same block that PutWord fills below. Only rows before the current one
  // are looked at, so no unwritten row is ever read.
  const auto* assigned = static_cast<const WORD*>(ids.pData);
  WORD next = PAPERID_FIRST_UNMATCHED;
  ForEach(pdd->pPaperList, pdd->dwPaperCount, [&](PDDPAPERENTRY& e, DWORD i) {
    if (i >= ids.dwCount) return;
    WORD id = PAPERID_CUSTOM;
    if (&e != pdd->pCustomPaper) {
      // The match uses the display name together with the paper's size, not the keyword.
      const WideZ name(PDD_DisplayName(e));
      id = PDD_GetWinPaper(name.sz, forms, formCount, e.lWidth, e.lLength);
      bool taken = false;
      for (DWORD k = 0; k < i && !taken; ++k) taken = assigned[k] == id;
      // A number is given out once: if two papers match the same form, the first in the list keeps
      // it and the second moves to the series. Matches of 1, 9 and 9 become 1, 9 and
      // PAPERID_FIRST_UNMATCHED.
      if (id == WINPAPER_NONE || taken) id = next++;
    }
    PutWord(ids, i, id);
  });
  // The form array belongs to this function once GetDatabaseForms returns it. The earlier returns
  // have nothing to release.
  DrvFree(forms);
  return TRUE;
}

BOOL GetTrayData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY*) {
  GrabListTexts(sect, pdd->pTrayList, pdd->dwTrayCount, pdd->pDefaultTray, SECT_TRAY_NAMES,
                SECT_TRAY_KEYWORDS, SECT_TRAY_CODES,
                {SECT_TRAY_NAMES, SECT_TRAY_KEYWORDS, SECT_TRAY_CODES, SECT_TRAY_IDS});
  GetTrayIDs(pdd, sect);
  return TRUE;
}

// Trays are matched by keyword, unlike papers, and a match is not compared with earlier rows: two
// trays may share an identifier. Those without a match are numbered upwards from
// TRAYID_FIRST_UNMATCHED in list order.
void GetTrayIDs(PDDRECORD* pdd, SECTINFO* sect) {
  WORD next = TRAYID_FIRST_UNMATCHED;
  ForEach(pdd->pTrayList, pdd->dwTrayCount, [&](PDDLISTENTRY& e, DWORD i) {
    const WideZ keyword(e.keyword);
    WORD id = PDD_GetWinTray(keyword.sz);
    if (id == WINTRAY_NONE) id = next++;
    PutWord(sect[SECT_TRAY_IDS], i, id);
  });
}

BOOL GetDBinData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY*) {
  GrabListTexts(sect, pdd->pBinList, pdd->dwBinCount, pdd->pDefaultBin, SECT_BIN_NAMES,
                SECT_BIN_KEYWORDS, SECT_BIN_CODES,
                {SECT_BIN_NAMES, SECT_BIN_KEYWORDS, SECT_BIN_CODES, SECT_BIN_FLAGS});
  ForEach(pdd->pBinList, pdd->dwBinCount, [&](PDDLISTENTRY& e, DWORD i) {
    WORD flags = 0;
    // A bin without a flag record is stored as 0, meaning neither reversed nor stapled at the
    // bottom. The bits are translated one by one, so another description flag needs its own line
    // here.
    if (e.pBinFlags) {
      if (e.pBinFlags->dwFlags & PDDBIN_REVERSE) flags |= BINFLAG_REVERSE;
      if (e.pBinFlags->dwFlags & PDDBIN_STAPLE_BOTTOM) flags |= BINFLAG_STAPLE_BOTTOM;
    }
    PutWord(sect[SECT_BIN_FLAGS], i, flags);
  });
  return TRUE;
}

BOOL GetMediaData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY*) {
  GrabListTexts(sect, pdd->pMediaList, pdd->dwMediaCount, pdd->pDefaultMedia, SECT_MEDIA_NAMES,
                SECT_MEDIA_KEYWORDS, SECT_MEDIA_CODES,
                {SECT_MEDIA_NAMES, SECT_MEDIA_KEYWORDS, SECT_MEDIA_CODES});
  return TRUE;
}

// Row 0 is the only row of these sections. The choice between PutAnsi and PutWide repeats the
// character widths set in CalcMiscSizes.
BOOL GetMiscData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY*) {
  PutAnsi(sect[SECT_MODEL], 0, pdd->model);
  PutAnsi(sect[SECT_FILE_VERSION], 0, pdd->fileVersion);
  PutWide(sect[SECT_PLUGIN], 0, pdd->plugIn);
  PutAnsi(sect[SECT_PORTRAIT_CMD], 0, pdd->portraitCmd);
  PutAnsi(sect[SECT_LANDSCAPE_CMD], 0, pdd->landscapeCmd);
  PutWide(sect[SECT_RENDERER], 0, pdd->renderer);
  return TRUE;
}

BOOL GetFontMappingData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY*) {
  GrabListTexts(sect, pdd->pFontMapList, pdd->dwFontMapCount, pdd->pDefaultFontMap,
                SECT_FONTMAP_NAMES, SECT_FONTMAP_KEYWORDS, SECT_FONTMAP_CODES,
                {SECT_FONTMAP_NAMES, SECT_FONTMAP_KEYWORDS, SECT_FONTMAP_CODES, SECT_FONTMAP_IDS});
  GetFontMappingIDs(pdd, sect);
  return TRUE;
}

// An unknown keyword is stored as FONTMAP_AUTOMATCHROM, so a misspelt mapping still yields a
// usable row instead of failing the compile.
void GetFontMappingIDs(PDDRECORD* pdd, SECTINFO* sect) {
  ForEach(pdd->pFontMapList, pdd->dwFontMapCount, [&](PDDLISTENTRY& e, DWORD i) {
    PutWord(sect[SECT_FONTMAP_IDS], i, IdByName(e.keyword, kFontMappings, FONTMAP_AUTOMATCHROM));
  });
}

BOOL GetDownloadMethodData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY*) {
  GrabListTexts(sect, pdd->pDownloadList, pdd->dwDownloadCount, pdd->pDefaultDownload,
                SECT_DOWNLOAD_NAMES, SECT_DOWNLOAD_KEYWORDS, -1,
                {SECT_DOWNLOAD_NAMES, SECT_DOWNLOAD_KEYWORDS, SECT_DOWNLOAD_IDS});
  GetDownloadMethodIDs(pdd, sect);
  return TRUE;
}

// Here the fallback for an unknown keyword is DOWNLOAD_BITMAP.
void GetDownloadMethodIDs(PDDRECORD* pdd, SECTINFO* sect) {
  ForEach(pdd->pDownloadList, pdd->dwDownloadCount, [&](PDDLISTENTRY& e, DWORD i) {
    PutWord(sect[SECT_DOWNLOAD_IDS], i, IdByName(e.keyword, kDownloadMethods, DOWNLOAD_BITMAP));
  });
}

BOOL GetMonoDitherData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY*) {
  GrabListTexts(sect, pdd->pDriverDitherList, pdd->dwDriverDitherCount, pdd->pDefaultDriverDither,
                SECT_HALFTONE_NAMES, SECT_HALFTONE_KEYWORDS, -1,
                {SECT_HALFTONE_NAMES, SECT_HALFTONE_KEYWORDS, SECT_HALFTONE_IDS,
                 SECT_HALFTONE_MATRICES});
  GetMonoDitherIDs(pdd, sect);

  SECTINFO& data = sect[SECT_HALFTONE_DATA];
  // Running position in the shared threshold block. An 8 x 8 matrix followed by a 16 x 16 one gets
  // offsets 0 and 64, and the next would start at 320. The walk must visit the list in the order
  // and number that CalcMonoDitherSizes summed.
  DWORD offset = 0;
  ForEach(pdd->pDriverDitherList, pdd->dwDriverDitherCount, [&](PDDLISTENTRY& e, DWORD i) {
    // A built-in halftone has no matrix to store; its record is not written and the offset does
    // not move.
    if (!e.pMatrix) return;
    const PDDHTMATRIX& m = *e.pMatrix;
    const ULONGLONG bytes = static_cast<ULONGLONG>(m.dwWidth) * m.dwHeight;
    if (offset + bytes > data.dwTotal) return;  // sized from the same list; never true
    PutRecord(sect[SECT_HALFTONE_MATRICES], i, CFGHTMATRIX{m.dwWidth, m.dwHeight, 0, offset});
    if (bytes && m.pThresholds && data.pData)
      std::memcpy(static_cast<BYTE*>(data.pData) + offset, m.pThresholds, static_cast<size_t>(bytes));
    offset += static_cast<DWORD>(bytes);
  });
  return TRUE;
}

// A built-in halftone gets its position in the name table, 0 to 7. The others are numbered from
// HALFTONE_FIRST_CUSTOM in list order, so a list of the built-in at position 2 and two custom ones
// gives 2, HALFTONE_FIRST_CUSTOM and the number after it. Reordering the name table would change
// the stored numbers.
void GetMonoDitherIDs(PDDRECORD* pdd, SECTINFO* sect) {
  WORD next = HALFTONE_FIRST_CUSTOM;
  ForEach(pdd->pDriverDitherList, pdd->dwDriverDitherCount, [&](PDDLISTENTRY& e, DWORD i) {
    WORD id = 0;
    bool builtIn = false;
    for (WORD k = 0; k < 8 && !builtIn; ++k) {
      if (SameName(e.keyword, g_PDDDriverDitherNames[k])) {
        id = k;
        builtIn = true;
      }
    }
    if (!builtIn) id = next++;
    PutWord(sect[SECT_HALFTONE_IDS], i, id);
  });
}

BOOL GetInsKeyData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY*) {
  PutAnsi(sect[SECT_INSERT_KEY], 0, pdd->insertKey);
  return TRUE;
}

BOOL GetInsCodesData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY*) {
  // The row is the position of the keyword in g_PDDInsTypeNames, not the entry's place in the
  // list. An unknown keyword is passed over, and if a keyword appears twice the later code
  // overwrites the earlier one.
  ForEach(pdd->pInsCodeList, pdd->dwInsCodeCount, [&](PDDLISTENTRY& e, DWORD) {
    for (DWORD t = 0; t < PDD_INSTYPE_COUNT; ++t) {
      if (SameName(e.keyword, g_PDDInsTypeNames[t])) {
        PutAnsi(sect[SECT_INSERT_CODES], t, e.code);
        break;
      }
    }
  });
  return TRUE;
}

BOOL GetPagePixData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY*) {
  SECTINFO& s = sect[SECT_PAGE_PIXELS];
  if (!s.pData || s.dwTotal == 0) return TRUE;
  const DWORD resolutions = pdd->dwResCount;
  const DWORD pairs = s.dwCount;  // papers x resolutions
  auto* out = static_cast<BYTE*>(s.pData);
  // Does the bounds check that Entry cannot do for this section, with 64-bit positions so that the
  // product does not wrap.
  auto put = [&](ULONGLONG index, const CFGPIXELS& px) {
    if ((index + 1) * sizeof(CFGPIXELS) <= s.dwTotal)
      std::memcpy(out + index * sizeof(CFGPIXELS), &px, sizeof px);
  };
  ForEach(pdd->pPaperList, pdd->dwPaperCount, [&](PDDPAPERENTRY& paper, DWORD p) {
    ForEach(pdd->pResList, resolutions, [&](PDDLISTENTRY& res, DWORD r) {
      // All resolutions of a paper lie together. With 3 papers and 2 resolutions, paper 1 at
      // resolution 1 is at 1 * 2 + 1 = 3, and its landscape record at 6 + 3 = 9.
      const ULONGLONG index = static_cast<ULONGLONG>(p) * resolutions + r;
      const PDDPAGEPIXELS* px = FindPagePixels(pdd, &paper, &res);
      // A pairing the description says nothing about is stored as 0 x 0, so the positions of the
      // others do not shift.
      put(index, px ? CFGPIXELS{px->lPortraitX, px->lPortraitY} : CFGPIXELS{0, 0});
      put(pairs + index, px ? CFGPIXELS{px->lLandscapeX, px->lLandscapeY} : CFGPIXELS{0, 0});
    });
  });
  return TRUE;
}

BOOL GetEnvironmentData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY*) {
  // Names and values share the row number, which is what keeps a pair together. There is no
  // default entry for this list.
  ForEach(pdd->pEnvList, pdd->dwEnvCount, [&](PDDENVENTRY& e, DWORD i) {
    PutWide(sect[SECT_ENV_NAMES], i, e.name);
    PutWide(sect[SECT_ENV_VALUES], i, e.value);
  });
  return TRUE;
}

BOOL GetColorMapData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY*) {
  GrabListTexts(sect, pdd->pColorMapList, pdd->dwColorMapCount, pdd->pDefaultColorMap,
                SECT_COLORMAP_NAMES, SECT_COLORMAP_KEYWORDS, SECT_COLORMAP_CODES,
                {SECT_COLORMAP_KEYWORDS, SECT_COLORMAP_NAMES, SECT_COLORMAP_CODES, SECT_COLORMAP_GRAY});
  ForEach(pdd->pColorMapList, pdd->dwColorMapCount, [&](PDDLISTENTRY& e, DWORD i) {
    // Only the presence of the mark counts; what it points to is not read.
    PutWord(sect[SECT_COLORMAP_GRAY], i, e.pGrayMark ? 1 : 0);
  });
  return TRUE;
}

// Colour spaces consist of texts and a default alone, so the shared helper does the whole job.
BOOL GetColorSpaceData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY*) {
  GrabListTexts(sect, pdd->pColorSpaceList, pdd->dwColorSpaceCount, pdd->pDefaultColorSpace,
                SECT_COLORSPACE_NAMES, SECT_COLORSPACE_KEYWORDS, SECT_COLORSPACE_CODES,
                {SECT_COLORSPACE_KEYWORDS, SECT_COLORSPACE_NAMES, SECT_COLORSPACE_CODES});
  return TRUE;
}

BOOL GetPrnDitherData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY*) {
  GrabListTexts(sect, pdd->pPrnDitherList, pdd->dwPrnDitherCount, pdd->pDefaultPrnDither,
                SECT_PRNHT_NAMES, SECT_PRNHT_KEYWORDS, SECT_PRNHT_CODES,
                {SECT_PRNHT_NAMES, SECT_PRNHT_KEYWORDS, SECT_PRNHT_CODES});
  return TRUE;
}
