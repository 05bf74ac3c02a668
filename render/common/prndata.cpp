/*
 * Reads printer values through the spooler, searches two of the stored tables, and gives small
 * helpers for halftone sizes, file mapping and string widening. GetPrinterDataFromRegistry fetches
 * a value into a new block that the caller owns; the table readers hand such a block out, and the
 * Find functions search it in place. A result that points into a table is usable only until that
 * block is freed, so the block must outlive it. Nothing is kept between calls.
 */
#include "render/common/prndata.h"

#include <cstring>

#include "config/drvmem.h"
#include "config/prnreg.h"
#include "plat/files.h"
#include "plat/spooler.h"
#include "plat/strings.h"

namespace {

// A record's characters up to its terminator, within the record and within
// what the value holds.
DWORD RecordLength(const WCHAR* rec, DWORD maxChars) {
  DWORD n = 0;
  while (n < maxChars && rec[n]) ++n;
  return n;
}

// The leading decimal number of a token (stops at the first non-digit).
DWORD TokenNumber(const WCHAR* s, DWORD len, DWORD* used) {
  // Leading blanks are skipped and a token without digits gives 0, which adds no bits to a style
  // mask. " 12 Bold" gives 12 with used 3.
  DWORD value = 0, i = 0;
  while (i < len && (s[i] == u' ' || s[i] == u'\t')) ++i;
  while (i < len && s[i] >= u'0' && s[i] <= u'9') value = value * 10 + (s[i++] - u'0');
  if (used) *used = i;
  return value;
}

}  // namespace

DWORD NTGetPrinterData(HANDLE printer, LPCWSTR name, DWORD* type, BYTE* data, DWORD size, DWORD* needed) {
  return GetPrinterDataW(printer, name, type, data, size, needed);
}

void* GetPrinterDataFromRegistry(HANDLE printer, int index, DWORD* size) {
  if (size) *size = 0;
  if (index < 0 || index >= REGKEY_COUNT) return nullptr;
  DWORD type = REG_BINARY, needed = 0;
  // Called without a buffer only to learn the size, so an error about the buffer is expected here;
  // an unknown value or a size of 0 ends the read.
  DWORD rc = NTGetPrinterData(printer, RegKeys[index], &type, nullptr, 0, &needed);
  if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_INVALID_NAME || needed == 0) return nullptr;
  void* block = DrvAlloc(needed);
  if (!block) return nullptr;
  // The second call writes needed again, so the reported size is that of the data really read. If
  // the value grew in between, the call fails and the block is released.
  if (NTGetPrinterData(printer, RegKeys[index], &type, static_cast<BYTE*>(block), needed, &needed) !=
      ERROR_SUCCESS) {
    DrvFree(block);
    return nullptr;
  }
  if (size) *size = needed;
  return block;
}

BYTE GetByteFromRegistry(HANDLE printer, int index) {
  DWORD size = 0;
  auto* block = static_cast<BYTE*>(GetPrinterDataFromRegistry(printer, index, &size));
  // An absent value, an empty one and a stored 0 all give 0.
  BYTE value = (block && size) ? block[0] : 0;
  DrvFree(block);
  return value;
}

void* CurrentTrueTypeSubstTable(HANDLE printer, DWORD* size) {
  return GetPrinterDataFromRegistry(printer, REGKEY_TTSUBSTTABLE, size);
}

LPCWSTR FindTrueTypeSubst(const void* table, DWORD size, LPCWSTR face) {
  if (!table || !face) return nullptr;
  auto* rec = static_cast<const WCHAR*>(table);
  // Counts whole records only: a record is 64 * 2 = 128 bytes, so 300 bytes hold 2.
  DWORD count = size / (TTSUBST_CHARS * sizeof(WCHAR));
  for (DWORD i = 0; i < count; ++i, rec += TTSUBST_CHARS) {
    // An empty family name ends the table, even when more records would fit in size.
    if (rec[0] == 0) return nullptr;
    DWORD k = 0;
    while (k < 32 && rec[k] == face[k] && rec[k]) ++k;
    // Equal characters here mean that both names ended together. A family name filling all 32
    // characters has no terminator, so k == 32 is a match too. Case matters.
    if (k == 32 || rec[k] == face[k]) return rec + 32;
  }
  return nullptr;
}

void* CurrentDLFontTable(HANDLE printer, DWORD* size) {
  return GetPrinterDataFromRegistry(printer, REGKEY_DLFONTS, size);
}

// A record is a name, a colon and tokens separated by ';'. For "Foo:1 Bold;2 Italic", mode 2 gives
// 1 | 2 = 3, and mode 3 with styleMask 2 gives "Foo Italic".
void* FindDLFont(const void* table, int mode, LPCWSTR name, DWORD styleMask, DWORD size) {
  if (!table || !name) return nullptr;
  auto* base = static_cast<const BYTE*>(table);
  for (DWORD off = 0; off < size; off += DLFONT_CHARS * sizeof(WCHAR)) {
    auto* rec = reinterpret_cast<const WCHAR*>(base + off);
    // size may end inside the last record; avail keeps the scan within the table.
    DWORD avail = (size - off) / sizeof(WCHAR);
    DWORD len = RecordLength(rec, avail < DLFONT_CHARS ? avail : DLFONT_CHARS);
    // Searched from the end, so the name itself may contain colons; colon == len means none was
    // found.
    DWORD colon = len;
    for (DWORD i = len; i-- > 0;)
      if (rec[i] == u':') {
        colon = i;
        break;
      }
    if (colon == len) continue;  // no name
    // The name is compared through a 32-character buffer.
    WCHAR recName[DLFONT_NAME_CHARS];
    DWORD nameLen = colon < DLFONT_NAME_CHARS - 1 ? colon : DLFONT_NAME_CHARS - 1;
    std::memcpy(recName, rec, nameLen * sizeof(WCHAR));
    recName[nameLen] = 0;
    if (lstrcmpW(recName, name) != 0) continue;

    const WCHAR* tokens = rec + colon + 1;
    DWORD tokensLen = len - colon - 1;
    if (mode == 0) return const_cast<WCHAR*>(rec);
    if (mode == 1) return const_cast<WCHAR*>(tokens);
    // Walk the tokens separated by ';'.
    BYTE all = 0;
    for (DWORD start = 0; start <= tokensLen;) {
      DWORD end = start;
      while (end < tokensLen && tokens[end] != u';') ++end;
      const WCHAR* tok = tokens + start;
      DWORD tokLen = end - start;
      if (tokLen > 0) {
        DWORD number = TokenNumber(tok, tokLen, nullptr);
        all |= static_cast<BYTE>(number);
        if (mode == 3 && (number & styleMask & 0xFF)) {
          auto* full = static_cast<WCHAR*>(DrvAlloc(DLFONT_FULLNAME_BYTES));
          if (!full) return nullptr;
          // 64 bytes are 32 characters, which leaves 31 beside the terminator; longer full names
          // are cut.
          constexpr DWORD room = DLFONT_FULLNAME_BYTES / sizeof(WCHAR) - 1;
          DWORD n = 0;
          for (DWORD i = 0; name[i] && n < room; ++i) full[n++] = name[i];
          if (n < room) full[n++] = u' ';
          for (DWORD i = 2; i < tokLen && n < room; ++i) full[n++] = tok[i];
          full[n] = 0;
          return full;
        }
      }
      start = end + 1;
    }
    if (mode == 2) {
      auto* mask = static_cast<BYTE*>(DrvAlloc(1));
      if (mask) *mask = all;
      return mask;
    }
    // mode 3 without a matching token: go on with the next record.
  }
  return nullptr;
}

// The lower of the two resolutions decides: 600 by 1200 dpi gives 7, or 5 with smaller. The lowest
// result is 1.
DWORD PickDefaultHTPatSize(DWORD xdpi, DWORD ydpi, BOOL smaller) {
  DWORD dpi = xdpi < ydpi ? xdpi : ydpi;
  DWORD size = dpi >= 2400 ? 15 : dpi >= 1800 ? 13 : dpi >= 1200 ? 11 : dpi >= 900 ? 9
             : dpi >= 400 ? 7 : dpi >= 180 ? 5 : 3;
  return smaller ? size - 2 : size;
}

BOOL MAPFILE(LPCWSTR fileName, void** view, void** data, DWORD* size) {
  HANDLE file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  if (size) {
    *size = GetFileSize(file, nullptr);
    if (*size == INVALID_FILE_SIZE) {
      CloseHandle(file);
      return FALSE;
    }
  }
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  // Zero offset and length map the whole file. An empty file cannot be mapped, so it ends in
  // FALSE.
  void* address = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
  // The view keeps the mapping alive by itself, so both handles can be closed at once, on success
  // as on failure.
  if (mapping) CloseHandle(mapping);
  CloseHandle(file);
  if (!address) return FALSE;
  if (view) *view = address;
  if (data) *data = address;
  return TRUE;
}

LPWSTR strcpy2WChar(LPWSTR wide, const char* ansi) {
  if (!wide) return wide;
  if (!ansi) {
    wide[0] = 0;
    return wide;
  }
  // The count includes the terminator, so the conversion writes it too. wide must have room for n
  // characters.
  int n = lstrlenA(ansi) + 1;
  MultiByteToWideChar(CP_ACP, 0, ansi, n, wide, n);
  return wide;
}
