// The font substitution table: building, saved substitutions, defaults and
// writing.
#include "config/fontsubst.h"

#include <cstring>

#include "config/drvini.h"
#include "config/drvmem.h"
#include "config/prnreg.h"
#include "plat/gdi.h"
#include "plat/memory.h"
#include "plat/profile.h"
#include "plat/strings.h"

// Orrisvc's library entry defines the table handle itself; this one serves
// every other library that carries the settings library.
__attribute__((weak)) HGLOBAL hFontSubs = nullptr;

// clang-format off
const FT_FACE _FT_FaceTable[FT_FACE_COUNT] = {
    {16, 1, u"CG Times"}, {16, 1, u"CG Times (WN)"}, {16, 1, u"CG Times (W1)"},
    {16, 1, u"CG Times (US)"}, {16, 1, u"CG Times (R8)"}, {16, 1, u"CG Times (E1)"},
    {32, 2, u"Univers"}, {32, 2, u"Univers (WN)"}, {32, 2, u"Univers (W1)"}, {32, 2, u"Helv"},
    {32, 2, u"Helvetica"}, {32, 2, u"Swiss"}, {32, 2, u"MS Sans Serif"},
    {48, 3, u"Courier"}, {48, 3, u"Courier (WN)"}, {48, 3, u"Courier (W1)"},
    {32, 4, u"Univers Condensed"}, {32, 4, u"Univers Cd (WN)"}, {32, 4, u"Univers Cd (W1)"},
    {32, 5, u"Antique Olive"}, {32, 5, u"Antique Olv (WN)"}, {32, 5, u"Antique Olv (W1)"},
    {32, 6, u"Albertus Medium"}, {32, 6, u"Albertus"}, {32, 6, u"Albertus (WN)"},
    {32, 6, u"Albertus (W1)"},
    {32, 7, u"Albertus Extra Bold"}, {32, 7, u"Albertus Xb"}, {32, 7, u"Albertus Xb (WN)"},
    {32, 7, u"Albertus Xb (W1)"},
    {16, 8, u"Clarendon Condensed"}, {16, 8, u"Clarendon Cd (WN)"},
    {16, 8, u"Clarendon Condensed Bold"}, {16, 8, u"Clarendon Cd (W1)"},
    {64, 9, u"Coronet"}, {64, 9, u"Coronet (WN)"}, {64, 9, u"Coronet (W1)"},
    {16, 10, u"Garamond"}, {16, 10, u"Garmond (WN)"}, {16, 10, u"Garmond (W1)"},
    {16, 10, u"ITC Garamond"}, {16, 10, u"Garamond (US)"}, {16, 10, u"Garamond (R8)"},
    {16, 10, u"Garamond (E1)"}, {16, 10, u"AGaramond"},
    {48, 11, u"Letter Gothic"}, {48, 11, u"Letter Gothic (WN)"}, {48, 11, u"LetterGothic"},
    {48, 11, u"Letter Gothic (W1)"},
    {64, 12, u"Marigold"}, {64, 12, u"Marigold (WN)"}, {64, 12, u"Marigold (W1)"},
    {32, 13, u"CG Omega"}, {32, 13, u"CG Omega (WN)"}, {32, 13, u"CG Omega (W1)"},
    {32, 14, u"Arial"}, {32, 14, u"M Arial (WN)"},
    {16, 15, u"Symbol"}, {16, 15, u"M Symbol (UD)"},
    {16, 16, u"Times New Roman"}, {16, 16, u"M Times New (WN)"}, {16, 16, u"Tms Rmn"},
    {16, 16, u"Times Roman"}, {16, 16, u"Times"}, {16, 16, u"TmsRmn"}, {16, 16, u"Varitimes"},
    {16, 16, u"Dutch"}, {16, 16, u"MS Serif"}, {16, 16, u"TimesRoman"}, {16, 16, u"Times New"},
    {32, 17, u"Wingdings"}, {0, 17, u"Wingdings"}, {32, 17, u"Wingdings (UD)"},
};
// clang-format on
const int _FT_NumFaces = FT_FACE_COUNT;

namespace {

// The count has its own section, so that a saved list without pairs (count 0) can be told from a
// printer that was never saved (no key). In the pair section the host name is the key and the
// device name its value.
const WCHAR kCountSection[] = u"SubFontCount";
const WCHAR kCountKey[] = u"Count";
const WCHAR kSubsSection[] = u"SubFonts";

// The printer the table was built for.
WCHAR g_tablePrinter[MAX_PATH + 1];

// Characters of a name of at most 32 characters.
int NameLength(LPCWSTR name) {
  int n = 0;
  while (n < FONTSUB_NAME_CHARS && name[n]) ++n;
  return n;
}

// Copies at most 31 characters and a terminator into a 32-character slot,
// zero-padding the rest.
void CopyName(LPWSTR dst, LPCWSTR src) {
  int n = src ? NameLength(src) : 0;
  if (n > FONTSUB_NAME_CHARS - 1) n = FONTSUB_NAME_CHARS - 1;
  // The padding is needed: DefaultOne compares whole slots with memcmp, so characters left behind
  // the terminator would make equal names differ.
  for (int i = 0; i < FONTSUB_NAME_CHARS; ++i) dst[i] = i < n ? src[i] : 0;
}

// Case-insensitive comparison of two names of at most 32 characters.
int CompareNames(LPCWSTR a, LPCWSTR b) {
  WCHAR x[FONTSUB_NAME_CHARS + 1], y[FONTSUB_NAME_CHARS + 1];
  // Copies the full width whatever the length of the name, so both arguments need 32 readable
  // characters. The extra element terminates a name that fills all 32.
  std::memcpy(x, a, FONTSUB_NAME_CHARS * sizeof(WCHAR));
  std::memcpy(y, b, FONTSUB_NAME_CHARS * sizeof(WCHAR));
  x[FONTSUB_NAME_CHARS] = y[FONTSUB_NAME_CHARS] = 0;
  return lstrcmpiW(x, y);
}

// A locked global block for the life of the object.
template <class T>
class Locked {
 public:
  // A null handle or a failed lock gives an empty object, so callers test it before use. The
  // destructor only unlocks; freeing the block stays with the owner of the handle.
  explicit Locked(HGLOBAL h) : h_(h), p_(h ? static_cast<T*>(GlobalLock(h)) : nullptr) {}
  ~Locked() {
    if (p_) GlobalUnlock(h_);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  HGLOBAL h_;
  T* p_;
};

// GHND zeroes the block, so a new table starts with null handles and zero counts, and
// FreeTableBlocks can release one whose build stopped halfway. A size of 0 is raised to 1, because
// a movable block of no bytes has no memory to lock.
HGLOBAL NewBlock(SIZE_T bytes) { return GlobalAlloc(GHND, bytes ? bytes : 1); }

void FreeBlock(HGLOBAL& h) {
  if (h) GlobalFree(h);
  h = nullptr;
}

void FreeTableBlocks(HGLOBAL head) {
  if (!head) return;
  // The handles of the three lists are kept in the head block, so they are freed before it.
  if (auto* t = static_cast<FONTSUBTABLE*>(GlobalLock(head))) {
    FreeBlock(t->hHost);
    FreeBlock(t->hDevice);
    FreeBlock(t->hSaved);
    GlobalUnlock(head);
  }
  GlobalFree(head);
}

// Enumeration state of the TrueType families of a device context.
struct HostEnum {
  FONTSUBHOST* hosts = nullptr;  // null: count only
  LONG capacity = 0;
  LONG count = 0;
  FONTSUBTABLE* table = nullptr;  // set: default substitution
  FONTSUBDEVICE* devices = nullptr;
};

// Serves both passes of LoadFontSubTable: with hosts null it only counts, otherwise it fills the
// array. Returning 1 for other font types skips them without ending the enumeration.
int CountOrFill(const LOGFONTW* lf, const void*, DWORD type, LPARAM lParam) {
  auto* e = reinterpret_cast<HostEnum*>(lParam);
  if (!(type & TRUETYPE_FONTTYPE)) return 1;
  if (e->hosts) {
    // A font installed between the two passes can make the second one longer than the array;
    // returning 0 ends the enumeration there.
    if (e->count >= e->capacity) return 0;
    CopyName(e->hosts[e->count].szName, lf->lfFaceName);
    e->hosts[e->count].lIndex = -1;
    e->hosts[e->count].dwReserved = 0;
  }
  ++e->count;
  return 1;
}

int DefaultOne(const LOGFONTW* lf, const void*, DWORD type, LPARAM lParam) {
  auto* e = reinterpret_cast<HostEnum*>(lParam);
  if (!(type & TRUETYPE_FONTTYPE)) return 1;
  // Counts the family before looking it up, so the total is the number of TrueType families seen,
  // not of substitutions found.
  ++e->count;
  WCHAR face[FONTSUB_NAME_CHARS];
  CopyName(face, lf->lfFaceName);
  for (LONG i = 0; i < e->table->nHost; ++i) {
    FONTSUBHOST& host = e->hosts[i];
    if (std::memcmp(host.szName, face, sizeof(face)) != 0) continue;
    // Drops the earlier choice first, so a host family without a device family of the same name
    // ends up with no substitution.
    host.lIndex = -1;
    for (LONG d = 0; d < e->table->nDevice; ++d) {
      if (FontNamesMatch(host.szName, e->devices[d].szName)) {
        host.lIndex = d;
        break;
      }
    }
    break;
  }
  return 1;
}

// Enumerates the TrueType families of the printer; FALSE without a device
// context.
BOOL EnumHosts(LPCWSTR printer, FONTENUMPROCW proc, HostEnum* e) {
  HDC dc = CreateDCW(u"WINSPOOL", printer, nullptr, nullptr);
  if (!dc) return FALSE;
  // A null family name yields one call per family. The result is not passed on: TRUE tells only
  // that the device context existed, so LoadFontSubTable checks the count as well.
  EnumFontFamiliesW(dc, nullptr, proc, reinterpret_cast<LPARAM>(e));
  DeleteDC(dc);
  return TRUE;
}

// TRUE when the devmode's table is the one held for its printer.
BOOL TableServes(const ENVDEVMODE* dm) {
  // Both tests are needed. The handle shows that the devmode was given the current table, but the
  // value of a freed handle can be used again for a later table, and the devmode may have been
  // renamed since; the printer name settles both.
  if (!dm || !hFontSubs || dm->priv.pFontSubstTable != static_cast<void*>(hFontSubs)) return FALSE;
  WCHAR name[MAX_PATH + 1];
  return FS_GetPrinterName(dm, name, MAX_PATH + 1) && lstrcmpiW(name, g_tablePrinter) == 0;
}

void Swap(BYTE* a, BYTE* b, int size) {
  for (int i = 0; i < size; ++i) {
    BYTE t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

}  // namespace

BOOL FS_GetPrinterName(const ENVDEVMODE* dm, LPWSTR buf, DWORD cch) {
  if (!dm || !buf || cch == 0) return FALSE;
  buf[0] = 0;
  LPCWSTR longName = dm->priv.pLongPrinterName;
  if (longName && *longName) {
    // A name that does not fit with its terminator is refused, not cut, since a cut name would
    // stand for another printer.
    if (DWORD(lstrlenW(longName)) >= cch) return FALSE;
    lstrcpyW(buf, longName);
    return TRUE;
  }
  // The device name may fill its field without a terminator, so the scan is bounded by the field
  // size.
  DWORD n = 0;
  while (n < CCHDEVICENAME && dm->dm.dmDeviceName[n]) ++n;
  if (n == 0 || n >= cch) return FALSE;
  for (DWORD i = 0; i < n; ++i) buf[i] = dm->dm.dmDeviceName[i];
  buf[n] = 0;
  return TRUE;
}

// Reads the start of each record as its name, so records sorted by FS_qsort must begin with a
// 32-character name field.
int FontCompare(const void* a, const void* b) {
  return CompareNames(static_cast<LPCWSTR>(a), static_cast<LPCWSTR>(b));
}

BOOL FontNamesMatch(LPCWSTR name, LPCWSTR candidate) {
  if (!name || !candidate) return FALSE;
  int l = NameLength(name);
  if (l == 0) return FALSE;
  // A name shorter than 32 characters must also agree in length, so "Arial" (5) does not match
  // "Arial Narrow" (12). A name that fills the slot is compared over its 32 characters alone.
  if (l < FONTSUB_NAME_CHARS && NameLength(candidate) != l) return FALSE;
  for (int i = 0; i < l; ++i) {
    if (candidate[i] == 0 || PlatFoldCaseW(name[i]) != PlatFoldCaseW(candidate[i])) return FALSE;
  }
  return TRUE;
}

// Quicksort in place over records of any size, ordered by FontCompare. Taking the pivot from the
// middle splits a list that is already sorted into near halves.
void FS_qsort(void* base, int count, int size) {
  if (!base || count < 2 || size <= 0) return;
  BYTE* b = static_cast<BYTE*>(base);
  int mid = count / 2;
  // Move the middle element to the front, partition the rest around it.
  Swap(b, b + mid * size, size);
  int last = 0;
  // Elements 1 to last sort before the pivot at the front; those from last + 1 to i - 1 do not.
  // For D A C B the pivot is C: the loop turns C A D B into C A B D with last = 2.
  for (int i = 1; i < count; ++i) {
    if (FontCompare(b + i * size, b) < 0) {
      ++last;
      Swap(b + last * size, b + i * size, size);
    }
  }
  Swap(b, b + last * size, size);
  // The pivot now sits at its final place, last, and is left out of both halves. In the example B
  // A C D leaves two elements on the left and 4 - 2 - 1 = 1 on the right.
  FS_qsort(b, last, size);
  FS_qsort(b + (last + 1) * size, count - last - 1, size);
}

// Sets the defaults in the locked table only; nothing is saved until FS_UpdateFontSubList runs.
// Without a printer name or device context the host entries stay as they are and the result is 0,
// but indices is still filled from them.
LONG FS_DefaultFontSubList(ENVDEVMODE* dm, FONTSUBTABLE* table, LONG* indices) {
  if (!dm || !table) return 0;
  Locked<FONTSUBHOST> hosts(table->hHost);
  Locked<FONTSUBDEVICE> devices(table->hDevice);
  if (!hosts || !devices) return 0;
  WCHAR printer[MAX_PATH + 1];
  HostEnum e;
  e.hosts = hosts.get();
  e.table = table;
  e.devices = devices.get();
  if (FS_GetPrinterName(dm, printer, MAX_PATH + 1)) EnumHosts(printer, DefaultOne, &e);
  if (indices) {
    for (LONG i = 0; i < table->nHost; ++i) indices[i] = hosts.get()[i].lIndex;
  }
  return e.count;
}

// Saves the current host choices twice, in the printer's profile and in its printer data. Returns
// the number of pairs; 0 stands both for an empty list and for a failure before writing.
LONG FS_WriteSubsTable(ENVDEVMODE* dm, FONTSUBTABLE* table) {
  if (!dm || !table) return 0;
  Locked<FONTSUBHOST> hosts(table->hHost);
  Locked<FONTSUBDEVICE> devices(table->hDevice);
  if (!hosts || !devices) return 0;
  auto inRange = [&](LONG index) { return index >= 0 && index < table->nDevice; };
  LONG n = 0;
  for (LONG i = 0; i < table->nHost; ++i)
    if (inRange(hosts.get()[i].lIndex)) ++n;
  // One record is allocated even when there is no pair, so that an empty list still goes on to
  // clear the old section and printer data.
  auto* records = static_cast<TTSUBST*>(DrvAlloc(SIZE_T(n ? n : 1) * sizeof(TTSUBST)));
  if (!records) return 0;
  LONG k = 0;
  for (LONG i = 0; i < table->nHost; ++i) {
    const FONTSUBHOST& host = hosts.get()[i];
    if (!inRange(host.lIndex)) continue;
    CopyName(records[k].szTrueType, host.szName);
    CopyName(records[k].szDevice, devices.get()[host.lIndex].szName);
    ++k;
  }
  // The profile (ProfileWriteSubs): the count, then the whole section anew.
  WCHAR printer[MAX_PATH + 1];
  LPWSTR profile = FS_GetPrinterName(dm, printer, MAX_PATH + 1) ? DRVINI_GetProfileName(printer)
                                                                 : nullptr;
  if (profile) {
    WCHAR text[16];
    wsprintfW(text, u"%d", int(n));
    WritePrivateProfileStringW(kCountSection, kCountKey, text, profile);
    // A null key deletes the whole section; without this, pairs removed since the last save would
    // remain beside the new ones.
    WritePrivateProfileStringW(kSubsSection, nullptr, nullptr, profile);
    for (LONG i = 0; i < n; ++i)
      WritePrivateProfileStringW(kSubsSection, records[i].szTrueType, records[i].szDevice, profile);
    DrvFree(profile);
  }
  // The printer data; with no substitution an empty value replaces the old
  // one, so that the renderer does not keep substituting removed pairs.
  SaveTrueTypeSubstTable(dm->priv.hPrinter, records, DWORD(n) * sizeof(TTSUBST));
  DrvFree(records);
  return n;
}

// The indices run parallel to the sorted host list and must hold nHost entries. A value outside
// the device list becomes -1, no substitution, before everything is saved.
LONG FS_UpdateFontSubList(ENVDEVMODE* dm, FONTSUBTABLE* table, const LONG* indices) {
  if (!dm || !table || !indices) return 0;
  {
    Locked<FONTSUBHOST> hosts(table->hHost);
    if (!hosts) return 0;
    for (LONG i = 0; i < table->nHost; ++i) {
      LONG index = indices[i];
      hosts.get()[i].lIndex = index >= 0 && index < table->nDevice ? index : -1;
    }
  }
  return FS_WriteSubsTable(dm, table);
}

// Needs the device and host lists complete and sorted, because the defaults and the saved names
// are both resolved to positions in them.
LONG ReadSubsTable(ENVDEVMODE* dm, FONTSUBTABLE* table) {
  if (!dm || !table) return 0;
  WCHAR printer[MAX_PATH + 1];
  LPWSTR profile = FS_GetPrinterName(dm, printer, MAX_PATH + 1) ? DRVINI_GetProfileName(printer)
                                                                 : nullptr;
  // The default of -1 marks a missing count. Without a profile name the count is -1 too, so the
  // defaults are still worked out and sent to the printer data.
  LONG count = profile ? LONG(INT(GetPrivateProfileIntW(kCountSection, kCountKey, -1, profile)))
                       : -1;
  if (count == -1) {
    // Never saved for this printer: the defaults, written.
    auto* indices = static_cast<LONG*>(DrvAlloc(SIZE_T(table->nHost ? table->nHost : 1) * sizeof(LONG)));
    if (indices) {
      FS_DefaultFontSubList(dm, table, indices);
      count = FS_UpdateFontSubList(dm, table, indices);
      DrvFree(indices);
    } else {
      count = 0;
    }
  }
  // Leaves hSaved null, so the loader has nothing to apply and the hosts keep the indexes they
  // have: -1, or the defaults just set.
  if (count <= 0 || !profile) {
    DrvFree(profile);
    return 0;
  }
  if (count > FONTSUB_MAX_SAVED) count = FONTSUB_MAX_SAVED;
  // Each key gets 31 characters and a terminator, and the list needs a closing null; 3 pairs give
  // 3 * 32 + 2 = 98 characters.
  const DWORD keyChars = DWORD(count) * 32 + 2;
  auto* keys = static_cast<LPWSTR>(DrvAlloc(SIZE_T(keyChars) * sizeof(WCHAR)));
  HGLOBAL hSaved = NewBlock(SIZE_T(count) * sizeof(FONTSUBSAVED));
  Locked<FONTSUBSAVED> saved(hSaved);
  Locked<FONTSUBDEVICE> devices(table->hDevice);
  LONG read = 0;
  if (keys && saved && devices) {
    // With a null key the call returns the names of all keys in the section, one after the other,
    // each with its terminator, and an empty string at the end.
    DWORD got = GetPrivateProfileStringW(kSubsSection, nullptr, u"", keys, keyChars, profile);
    DWORD pos = 0;
    for (; read < count && pos < got && keys[pos]; ++read) {
      LPCWSTR key = keys + pos;
      DWORD len = DWORD(lstrlenW(key));
      // Steps over the name and its terminator: "Arial" at 0 puts the next key at 6.
      pos += len + 1;
      FONTSUBSAVED& entry = saved.get()[read];
      // The block is zeroed and 0 is a valid device index, so -1 has to be set. An entry whose
      // device name is not found keeps it together with an empty name, and LoadFontSubTable skips
      // it.
      entry.lIndex = -1;
      WCHAR value[FONTSUB_NAME_CHARS + 1];
      GetPrivateProfileStringW(kSubsSection, key, u"", value, FONTSUB_NAME_CHARS + 1, profile);
      for (LONG d = 0; d < table->nDevice; ++d) {
        if (CompareNames(devices.get()[d].szName, value) == 0) {
          // A key longer than a family name can be is no installed family.
          if (len < FONTSUB_NAME_CHARS) {
            CopyName(entry.szName, key);
            entry.lIndex = d;
          }
          break;
        }
      }
    }
  }
  DrvFree(keys);
  DrvFree(profile);
  if (!saved) {
    FreeBlock(hSaved);
    return 0;
  }
  // The table owns the block from here, even when no key was read; LoadFontSubTable frees it after
  // applying the entries.
  table->nSaved = read;
  table->hSaved = hSaved;
  return read;
}

// Keeps a single table, for the printer asked for last, and reuses it while the name stays the
// same. A new one is built in a fixed order: device families, host families, then the saved pairs
// that link the two. It is published only when complete.
HGLOBAL LoadFontSubTable(ENVDEVMODE* dm) {
  if (!dm) return nullptr;
  WCHAR printer[MAX_PATH + 1];
  if (!FS_GetPrinterName(dm, printer, MAX_PATH + 1)) {
    dm->priv.pFontSubstTable = nullptr;
    return nullptr;
  }
  if (hFontSubs && lstrcmpiW(printer, g_tablePrinter) == 0) {
    dm->priv.pFontSubstTable = hFontSubs;
    return hFontSubs;
  }
  // Built for another printer: its lists and saved substitutions are not
  // this printer's.
  FreeFontSubTable(nullptr);

  HGLOBAL head = NewBlock(sizeof(FONTSUBTABLE));
  bool ok = false;
  if (auto* table = head ? static_cast<FONTSUBTABLE*>(GlobalLock(head)) : nullptr) {
    ok = true;
    // Device families: the first row of each family.
    LONG nDevice = 0;
    // Relies on the families being numbered from 1 without gaps and in ascending order: only a row
    // with the next number counts, so further names of a family are passed over. The rows above
    // give 17.
    for (int i = 0; i < _FT_NumFaces; ++i)
      if (_FT_FaceTable[i].wFamily == nDevice + 1) ++nDevice;
    ok = nDevice > 0 && (table->hDevice = NewBlock(SIZE_T(nDevice) * sizeof(FONTSUBDEVICE)));
    if (ok) {
      Locked<FONTSUBDEVICE> devices(table->hDevice);
      ok = bool(devices);
      if (ok) {
        LONG k = 0;
        for (int i = 0; i < _FT_NumFaces && k < nDevice; ++i)
          if (_FT_FaceTable[i].wFamily == k + 1) CopyName(devices.get()[k++].szName, _FT_FaceTable[i].pszName);
        table->nDevice = nDevice;
        // Sorting must come before any index is stored: from here on a device index is a position
        // in the sorted list, not a family number.
        FS_qsort(devices.get(), nDevice, sizeof(FONTSUBDEVICE));
      }
    }
    // Host families.
    HostEnum e;
    ok = ok && EnumHosts(printer, CountOrFill, &e) && e.count > 0;
    if (ok) {
      LONG capacity = e.count;
      ok = (table->hHost = NewBlock(SIZE_T(capacity) * sizeof(FONTSUBHOST))) != nullptr;
      Locked<FONTSUBHOST> hosts(ok ? table->hHost : nullptr);
      ok = ok && hosts;
      if (ok) {
        // A fresh state sets the count back to 0, so the second pass fills from the first slot.
        e = HostEnum();
        e.hosts = hosts.get();
        e.capacity = capacity;
        ok = EnumHosts(printer, CountOrFill, &e) && e.count > 0;
      }
      if (ok) {
        // Takes the count of the second pass, which may be lower than the capacity; unused slots
        // at the end stay outside the list.
        table->nHost = e.count;
        FS_qsort(hosts.get(), e.count, sizeof(FONTSUBHOST));
      }
    }
    // Saved substitutions.
    if (ok) {
      // The result is not checked, since a printer without saved pairs still gets a valid table.
      ReadSubsTable(dm, table);
      if (table->hSaved) {
        Locked<FONTSUBSAVED> saved(table->hSaved);
        Locked<FONTSUBHOST> hosts(table->hHost);
        if (saved && hosts) {
          for (LONG s = 0; s < table->nSaved; ++s) {
            const FONTSUBSAVED& entry = saved.get()[s];
            if (!entry.szName[0] || entry.lIndex < 0 || entry.lIndex >= table->nDevice) continue;
            for (LONG h = 0; h < table->nHost; ++h) {
              // Pairs are matched by name because the installed fonts, and with them the
              // positions, can change between runs. A pair whose host family is gone finds no
              // entry and has no effect.
              if (CompareNames(hosts.get()[h].szName, entry.szName) == 0) {
                hosts.get()[h].lIndex = entry.lIndex;
                break;
              }
            }
          }
        }
      }
      // The host entries now carry the choices, so the saved list is no longer needed. Its lock
      // ended with the scope above.
      FreeBlock(table->hSaved);
      table->nSaved = 0;
    }
    GlobalUnlock(head);
  }
  if (!ok) {
    // Releases whatever lists were made before the failure; a null head is accepted.
    FreeTableBlocks(head);
    hFontSubs = nullptr;
    g_tablePrinter[0] = 0;
    dm->priv.pFontSubstTable = nullptr;
    return nullptr;
  }
  // The handle and the printer name change together, as TableServes and the reuse test above
  // depend on the two agreeing.
  hFontSubs = head;
  lstrcpyW(g_tablePrinter, printer);
  dm->priv.pFontSubstTable = head;
  return head;
}

// Frees the shared table whichever printer the devmode names. Other devmodes keep the old handle
// value, which TableServes compares with the current one before any use.
void FreeFontSubTable(ENVDEVMODE* dm) {
  FreeTableBlocks(hFontSubs);
  hFontSubs = nullptr;
  g_tablePrinter[0] = 0;
  if (dm) dm->priv.pFontSubstTable = nullptr;
}

LONG GetHostFontList(ENVDEVMODE* dm, LPWSTR names, LONG* indices, DWORD* third, LONG maxEntries) {
  if (!dm) return 0;
  // Builds the table when the devmode has none that serves it. The three functions below do not,
  // and return 0 until this one or LoadFontSubTable has run for the devmode.
  if (!TableServes(dm) && !LoadFontSubTable(dm)) return 0;
  Locked<FONTSUBTABLE> table(hFontSubs);
  if (!table) return 0;
  Locked<FONTSUBHOST> hosts(table->hHost);
  if (!hosts) return 0;
  LONG n = table->nHost;
  // At most maxEntries entries are copied, and none for a negative value, but the full count is
  // returned: with 40 families and room for 10, 10 are copied and the result is 40. A call with 0
  // thus gives the size to allocate.
  LONG copy = n < maxEntries ? n : (maxEntries > 0 ? maxEntries : 0);
  for (LONG i = 0; i < copy; ++i) {
    if (names) CopyName(names + i * FONTSUB_NAME_CHARS, hosts.get()[i].szName);
    if (indices) indices[i] = hosts.get()[i].lIndex;
    if (third) third[i] = hosts.get()[i].dwReserved;
  }
  return n;
}

LONG GetDeviceFontList(ENVDEVMODE* dm, LPWSTR names, LONG maxEntries) {
  if (!TableServes(dm)) return 0;
  Locked<FONTSUBTABLE> table(hFontSubs);
  if (!table) return 0;
  Locked<FONTSUBDEVICE> devices(table->hDevice);
  if (!devices) return 0;
  LONG n = table->nDevice;
  LONG copy = n < maxEntries ? n : (maxEntries > 0 ? maxEntries : 0);
  if (names)
    for (LONG i = 0; i < copy; ++i) CopyName(names + i * FONTSUB_NAME_CHARS, devices.get()[i].szName);
  return n;
}

// Stores and saves a complete set of choices; indices needs one entry for each host family, in the
// order GetHostFontList returns them.
LONG UpdateFontSubList(ENVDEVMODE* dm, const LONG* indices) {
  if (!indices || !TableServes(dm)) return 0;
  Locked<FONTSUBTABLE> table(hFontSubs);
  return table ? FS_UpdateFontSubList(dm, table.get(), indices) : 0;
}

// Resets the table in memory without saving it; passing the resulting indices to UpdateFontSubList
// makes them permanent. If given, indices needs room for every host family.
LONG DefaultFontSubList(ENVDEVMODE* dm, LONG* indices) {
  if (!TableServes(dm)) return 0;
  Locked<FONTSUBTABLE> table(hFontSubs);
  return table ? FS_DefaultFontSubList(dm, table.get(), indices) : 0;
}
