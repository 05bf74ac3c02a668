/*
 * Sizes, allocates, checks, stores and loads the fixed configuration block and the movable memory
 * blocks behind its section descriptors. Sections are sized first, then given zero-filled blocks,
 * locked for filling and unlocked again; a null pData marks a block these routines have not
 * locked. Storing writes a handle-free copy of the fixed block followed by the section data in
 * index order. Loading runs the reverse path: the fixed block is checked against the file size
 * before its totals are used to allocate memory, and the caller's block is replaced only once
 * every section has been read.
 */
#include "config/cfgbinary.h"

#include <algorithm>
#include <cstring>

#include "plat/files.h"
#include "plat/memory.h"
#include "plat/strings.h"

const char* const g_InsertionCodes[INSERT_PREDEFINED] = {
    "00", "01", "02", "03", "04", "11", "12", "13", "14", "21", "22", "23", "24", "E1",
};
const char g_DefaultInsertionKey[] = "Insertion";

namespace {

// How the entries of a section are laid out, for checking a stored form.
enum EntryForm { FORM_WIDE, FORM_ANSI, FORM_WORD, FORM_FIXED, FORM_ALLINONE, FORM_PIXELS };

struct SectForm {
  EntryForm form;
  DWORD fixedSize;  // FORM_FIXED and FORM_PIXELS: the entry size
  bool oneEntry;    // the section holds a single value
};

// Section numbers not listed here fall to the default and are checked as multi-entry UTF-16 text,
// so a new section of another kind needs its own case.
SectForm FormOf(int section) {
  switch (section) {
    case SECT_PAPER_GEOMETRY: return {FORM_FIXED, CFG_PAPER_GEOMETRY_ENTRY, false};
    case SECT_RES_VALUES: return {FORM_FIXED, sizeof(CFGRESOLUTION), false};
    case SECT_HALFTONE_MATRICES: return {FORM_FIXED, sizeof(CFGHTMATRIX), false};
    case SECT_HALFTONE_DATA: return {FORM_ALLINONE, 0, true};
    case SECT_PAGE_PIXELS: return {FORM_PIXELS, sizeof(CFGPIXELS), false};
    case SECT_PAPER_IDS:
    case SECT_TRAY_IDS:
    case SECT_BIN_FLAGS:
    case SECT_FONTMAP_IDS:
    case SECT_DOWNLOAD_IDS:
    case SECT_HALFTONE_IDS:
    case SECT_COLORMAP_GRAY: return {FORM_WORD, sizeof(WORD), false};
    case SECT_MODEL:
    case SECT_FILE_VERSION:
    case SECT_PORTRAIT_CMD:
    case SECT_LANDSCAPE_CMD:
    case SECT_INSERT_KEY: return {FORM_ANSI, 0, true};
    case SECT_INSERT_CODES: return {FORM_ANSI, 0, false};
    case SECT_PLUGIN:
    case SECT_RENDERER: return {FORM_WIDE, 0, true};
    default: return {FORM_WIDE, 0, false};
  }
}

bool SectionConsistent(int section, const SECTINFO& s) {
  // The total alone decides presence, so leftover count, size or default values of an absent
  // section are not looked at.
  if (s.dwTotal == 0) return true;  // absent
  const SectForm f = FormOf(section);
  if (s.dwCount == 0 || s.dwSize == 0) return false;
  if (f.oneEntry && s.dwCount != 1) return false;
  // A default of 0 passes for every present section, because the count is at least 1 by now.
  if (s.lDefault < 0 || static_cast<DWORD>(s.lDefault) >= s.dwCount) return false;
  // The product is taken in 64 bits so that a huge count and size cannot wrap round to a matching
  // 32-bit total.
  const ULONGLONG entries = static_cast<ULONGLONG>(s.dwCount) * s.dwSize;
  switch (f.form) {
    case FORM_WIDE:
      if (s.dwSize % sizeof(WCHAR) != 0) return false;
      break;
    case FORM_ANSI:
      break;
    case FORM_WORD:
    case FORM_FIXED:
      if (s.dwSize != f.fixedSize) return false;
      break;
    case FORM_ALLINONE:
      // The count is already known to be 1, so the single entry must span the whole block.
      return s.dwSize == s.dwTotal;
    case FORM_PIXELS:
      // The count covers one orientation while the data holds two. With 5 papers at 3 resolutions
      // the count is 15, entries is 15 x 8 = 120 and the total must be 240.
      return s.dwSize == f.fixedSize && 2 * entries == s.dwTotal;
  }
  return entries == s.dwTotal;
}

void CloseFile(HANDLE h) {
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

// ReadFile also succeeds when the file ends early, so the byte count has to be compared as well.
bool ReadExactly(HANDLE file, void* buf, DWORD bytes) {
  DWORD got = 0;
  return ReadFile(file, buf, bytes, &got, nullptr) && got == bytes;
}

}  // namespace

// Fields not assigned here keep whatever they held before the call.
void SetCfgDefaults(CFGBINARY* cfg) {
  if (!cfg) return;
  cfg->hdr.wVersion = CFG_VERSION;
  cfg->hdr.bLangId = 9;
  cfg->hdr.bDefaultPitch = 12;
  cfg->hdr.dwFlags = CFG_FLAGS_DEFAULT;
  cfg->hdr.dwThroughput = 6;
  cfg->hdr.lCustPaperIndex = -1;
  cfg->hdr.lCustAliasIndex = -1;
}

// Handles are zeroed without being freed, so this is for descriptors that own no blocks.
void InitSectionInfo(SECTINFO* sect, int n) {
  if (!sect || n <= 0) return;
  std::memset(sect, 0, sizeof(SECTINFO) * static_cast<size_t>(n));
}

// Blocks are created from dwTotal, so sizing comes first. On failure the blocks made so far stay
// in the descriptors, and the caller releases them with FreeSectionHandles.
BOOL AllocSectionHandles(SECTINFO* sect, int n) {
  if (!sect || n < 0) return FALSE;
  // All handles are cleared before the first allocation. If a later one fails, the remaining
  // descriptors hold null instead of stale values, such as those read from a file, and
  // FreeSectionHandles can run over the whole array.
  for (int i = 0; i < n; ++i) {
    sect[i].hData = nullptr;
    sect[i].pData = nullptr;
  }
  for (int i = 0; i < n; ++i) {
    if (sect[i].dwTotal == 0) continue;
    sect[i].hData = GlobalAlloc(GHND, sect[i].dwTotal);
    if (!sect[i].hData) return FALSE;
  }
  return TRUE;
}

// On failure the blocks locked so far stay locked; UnlockSectionHandles finds them by their
// non-null pData.
BOOL LockSectionHandles(SECTINFO* sect, int n) {
  if (!sect || n < 0) return FALSE;
  for (int i = 0; i < n; ++i) {
    // A block locked already keeps its one lock, so that one unlock frees it.
    if (!sect[i].hData || sect[i].pData) continue;
    sect[i].pData = GlobalLock(sect[i].hData);
    if (!sect[i].pData) return FALSE;
  }
  return TRUE;
}

void UnlockSectionHandles(SECTINFO* sect, int n) {
  if (!sect) return;
  for (int i = 0; i < n; ++i) {
    if (!sect[i].pData) continue;
    if (sect[i].hData) GlobalUnlock(sect[i].hData);
    sect[i].pData = nullptr;
  }
}

// Works on any mix of absent, unlocked and locked sections, and a second call finds only null
// handles.
void FreeSectionHandles(SECTINFO* sect, int n) {
  if (!sect) return;
  for (int i = 0; i < n; ++i) {
    if (!sect[i].hData) {
      sect[i].pData = nullptr;
      continue;
    }
    if (sect[i].pData) GlobalUnlock(sect[i].hData);
    sect[i].pData = nullptr;
    GlobalFree(sect[i].hData);
    sect[i].hData = nullptr;
  }
}

// On entry dwSize holds the longest text length of the column; it is turned into bytes per entry.
// A longest name of 10 characters with addend 1 and multiplier 2 gives (10 + 1) x 2 = 22 bytes,
// and 5 entries give a total of 110. The result replaces the input, so a second pass over the same
// section would scale it again.
void SetSizeInfo(SECTINFO* sect, const SIZEROW* rows, int rowCount, DWORD entryCount) {
  if (!sect || !rows) return;
  for (int r = 0; r < rowCount; ++r) {
    const SIZEROW& row = rows[r];
    if (row.nSection < 0 || row.nSection >= SECT_COUNT) continue;
    SECTINFO& s = sect[row.nSection];
    if (s.dwSize == 0) continue;  // empty text column: the section stays absent
    s.dwCount = entryCount;
    // With no entries the size becomes just the addend times the multiplier, and the total is 0,
    // which makes the section absent.
    if (entryCount == 0) s.dwSize = 0;
    s.dwSize = (s.dwSize + row.dwAddend) * row.dwMultiplier;
    s.dwTotal = s.dwSize * s.dwCount;
  }
}

BOOL SetInsertionCodes(SECTINFO* sect, const char* const* codes, DWORD count) {
  if (!sect || (count && !codes)) return FALSE;
  SECTINFO& s = sect[SECT_INSERT_CODES];
  // Overwriting the descriptor below would lose an existing block, so a section that still has one
  // is refused.
  if (s.hData || s.pData) return FALSE;
  size_t longest = 0;
  for (DWORD i = 0; i < count; ++i)
    if (codes[i]) longest = std::max(longest, std::strlen(codes[i]));
  // Every entry takes the width of the longest code plus its terminator: the 14 predefined
  // two-character codes need 3 x 14 = 42 bytes.
  const ULONGLONG total = static_cast<ULONGLONG>(longest + 1) * count;
  if (total > 0xFFFFFFFFu) return FALSE;
  // From here on the old descriptor is gone: a zero count or a failed allocation leaves the
  // section absent.
  s = SECTINFO{};
  if (count == 0) return TRUE;
  // GHND zero-fills the block, which supplies the terminators and padding that the copy loop does
  // not write.
  HGLOBAL h = GlobalAlloc(GHND, static_cast<SIZE_T>(total));
  if (!h) return FALSE;
  char* p = static_cast<char*>(GlobalLock(h));
  if (!p) {
    GlobalFree(h);
    return FALSE;
  }
  for (DWORD i = 0; i < count; ++i)
    if (codes[i]) std::memcpy(p + i * (longest + 1), codes[i], std::strlen(codes[i]));
  GlobalUnlock(h);
  s.dwCount = count;
  s.dwSize = static_cast<DWORD>(longest + 1);
  s.dwTotal = static_cast<DWORD>(total);
  s.hData = h;
  return TRUE;
}

BOOL CheckCfgBinary(const CFGBINARY* cfg, DWORD dataBytes) {
  if (!cfg || cfg->hdr.wVersion != CFG_VERSION) return FALSE;
  // The custom-paper limits, default size and margins are lengths the page
  // layout adds and subtracts.
  const CFGHEADER& h = cfg->hdr;
  // The braces copy the values out of the packed header, so v never refers to an unaligned field.
  for (LONG v : {h.lCustMinWidth, h.lCustMinLength, h.lCustMaxWidth, h.lCustMaxLength, h.lCustDefWidth,
                 h.lCustDefLength, h.lCustLeft, h.lCustTop, h.lCustRight, h.lCustBottom})
    if (v < 0 || v > CFG_MAX_LENGTH) return FALSE;
  // A 64-bit sum keeps the section totals from wrapping past the dataBytes limit.
  ULONGLONG sum = 0;
  for (int i = 0; i < SECT_COUNT; ++i) {
    const SECTINFO& s = cfg->aSectInfo[i];
    if (!SectionConsistent(i, s)) return FALSE;
    sum += s.dwTotal;
    if (sum > dataBytes) return FALSE;
  }
  return TRUE;
}

// Even a configuration without sections gives 1364, so 0 can only mean a null cfg or a size beyond
// 32 bits.
DWORD GetCfgBinarySize(const CFGBINARY* cfg) {
  if (!cfg) return 0;
  ULONGLONG size = CFGBINARY_SIZE;
  for (const SECTINFO& s : cfg->aSectInfo) size += s.dwTotal;
  return size > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(size);
}

BOOL StoreCfgBinary(const CFGBINARY* cfg, BYTE* out, DWORD outBytes) {
  const DWORD need = GetCfgBinarySize(cfg);
  if (!cfg || !out || need == 0 || outBytes < need) return FALSE;
  // Handles and pointers are cleared in a copy, because the live descriptors are still needed for
  // the data below.
  CFGBINARY fixed;
  std::memcpy(&fixed, cfg, CFGBINARY_SIZE);
  fixed.hdr.dwReserved0 = 0;
  for (SECTINFO& s : fixed.aSectInfo) {
    s.hData = nullptr;
    s.pData = nullptr;
  }
  std::memcpy(out, &fixed, CFGBINARY_SIZE);
  DWORD pos = CFGBINARY_SIZE;
  // A failure in this loop leaves out partly written, so its content counts only when TRUE is
  // returned.
  for (const SECTINFO& s : cfg->aSectInfo) {
    if (s.dwTotal == 0) continue;
    if (!s.hData && !s.pData) return FALSE;
    if (s.hData && GlobalSize(s.hData) < s.dwTotal) return FALSE;
    const void* data = s.pData;
    // Only a lock taken here is released here; a section the caller had locked stays locked.
    bool locked = false;
    if (!data) {
      data = GlobalLock(s.hData);
      if (!data) return FALSE;
      locked = true;
    }
    std::memcpy(out + pos, data, s.dwTotal);
    if (locked) GlobalUnlock(s.hData);
    pos += s.dwTotal;
  }
  return TRUE;
}

BOOL ReadCfgBinary(CFGBINARY* cfg, LPCWSTR path) {
  if (!cfg || !path || !path[0]) return FALSE;
  char ansi[MAX_PATH];
  if (WideCharToMultiByte(CP_ACP, 0, path, -1, ansi, MAX_PATH, nullptr, nullptr) <= 0) return FALSE;
  HANDLE file = CreateFileA(ansi, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;

  // Everything is read into a local block first, so that a refused file
  // leaves the caller's configuration as it was.
  CFGBINARY loaded;
  DWORD sizeHigh = 0;
  const DWORD size = GetFileSize(file, &sizeHigh);
  // The size test comes first because the subtraction in the last condition would wrap for a file
  // shorter than the fixed block. Bytes beyond the section totals are tolerated.
  if (sizeHigh != 0 || size == 0xFFFFFFFFu || size < CFGBINARY_SIZE ||
      !ReadExactly(file, &loaded, CFGBINARY_SIZE) ||
      !CheckCfgBinary(&loaded, size - CFGBINARY_SIZE)) {
    CloseFile(file);
    return FALSE;
  }
  loaded.hdr.dwReserved0 = 0;
  // Allocation also replaces the handle and pointer values that came from the file.
  BOOL ok = AllocSectionHandles(loaded.aSectInfo, SECT_COUNT) &&
            LockSectionHandles(loaded.aSectInfo, SECT_COUNT);
  for (int i = 0; ok && i < SECT_COUNT; ++i) {
    const SECTINFO& s = loaded.aSectInfo[i];
    if (s.dwTotal != 0 && !ReadExactly(file, s.pData, s.dwTotal)) ok = FALSE;
  }
  // Runs on success and failure alike, since the caller receives unlocked blocks and a failed lock
  // pass may have left some locked.
  UnlockSectionHandles(loaded.aSectInfo, SECT_COUNT);
  if (!ok) FreeSectionHandles(loaded.aSectInfo, SECT_COUNT);
  CloseFile(file);
  // Ownership of the new blocks passes to cfg here. Its old descriptors are overwritten without
  // being freed, so cfg must not be the sole holder of live blocks.
  if (ok) std::memcpy(cfg, &loaded, CFGBINARY_SIZE);
  return ok;
}

BOOL MakeCfgBinaryName(LPCWSTR path, LPWSTR out, DWORD cchOut, int kind) {
  if (!out || cchOut == 0) return FALSE;
  // Clearing out before path is read means the two must be different buffers; a name converted in
  // place would be seen as empty.
  out[0] = 0;
  const char* suffix = kind == 1 ? "bdd" : kind == 2 ? "ptr" : nullptr;
  if (!suffix || !path) return FALSE;
  DWORD len = 0;
  while (len < cchOut && path[len]) ++len;
  // With cchOut 10, a path of 9 characters fits and one of 10 is refused.
  if (len == cchOut || len < 3) return FALSE;  // no room for the terminator, or too short
  std::memcpy(out, path, len * sizeof(WCHAR));
  // The last three characters are replaced whatever they are; no dot is looked for. A path ending
  // in "x.pdd" with kind 1 ends in "x.bdd".
  for (int i = 0; i < 3; ++i) out[len - 3 + i] = static_cast<WCHAR>(suffix[i]);
  out[len] = 0;
  return TRUE;
}
