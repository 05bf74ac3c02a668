// The outline watermark font: the font file of the watermark's face (found
// through the font enumeration and the installed-fonts registry key), read
// with positioned reads and sent as PCL TrueType soft font 32766 with the
// glyphs of the watermark text.
#include <algorithm>
#include <cstring>

#include "config/drvmem.h"
#include "jobstream/umpd.h"
#include "jobstream/watermark.h"
#include "plat/files.h"
#include "plat/gdi.h"
#include "plat/registry.h"
#include "plat/strings.h"

namespace {

// Each value under this key pairs a display name, such as "Arial (TrueType)", with the name or
// path of the font's file.
constexpr WCHAR kFontsKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
constexpr WCHAR kTrueTypeSuffix[] = u" (TrueType)";
// Sizes of the fixed buffers in EnumValues. The data limit of 128 bytes is 64 wide characters of
// file name.
constexpr DWORD kRegNameChars = 128;
constexpr DWORD kRegDataBytes = 128;
// Tables larger than this are not read (no usable font has one).
constexpr DWORD kMaxTableBytes = 16u * 1024 * 1024;
// Members of a collection that are looked at.
constexpr DWORD kMaxCollectionFonts = 256;

// The order must follow the WMT_ indices, because InitializeWaterMarkFont uses one index for both
// kTags and pEntry. Three-letter tags are padded with a space.
const char kTags[WMT_COUNT][5] = {"cmap", "cvt ", "fpgm", "glyf", "head", "hhea",
                                  "hmtx", "loca", "maxp", "name", "prep", "OS/2"};

// Font files store numbers big-endian. Directory entries stay in that raw form in memory and are
// converted at each use.
DWORD Be32(const BYTE* p) { return TTF_GetU32(p); }

// Reads all of count or fails: a short read counts as an error, so callers never work on a partly
// filled buffer.
BOOL ReadAt(HANDLE file, DWORD offset, void* buffer, DWORD count) {
  if (SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      offset != INVALID_SET_FILE_POINTER)
    return FALSE;
  DWORD got = 0;
  return ReadFile(file, buffer, count, &got, nullptr) && got == count;
}

DWORD FileSize(HANDLE file) {
  // A failed size query becomes 0, which makes the bounds checks built on it refuse a table
  // instead of accepting it.
  const DWORD size = GetFileSize(file, nullptr);
  return size == 0xFFFFFFFFu ? 0 : size;
}

bool TableInFile(HANDLE file, const WMTABLEDIR* entry) {
  // The sum is taken in 64 bits because both numbers come from the file: offset 0xFFFFFFF0 plus
  // length 0x20 would wrap to 0x10 in 32 bits and pass the check.
  const uint64_t end = uint64_t(Be32(entry->offset)) + Be32(entry->length);
  return end <= FileSize(file);
}

// The whole table at its directory length (DrvAlloc; length 0 gives a
// one-byte block), or null when it lies outside the file or cannot be read.
BYTE* ReadTable(HANDLE file, const WMTABLEDIR* entry, DWORD* length) {
  if (!entry || !TableInFile(file, entry)) return nullptr;
  const DWORD n = Be32(entry->length);
  if (n > kMaxTableBytes) return nullptr;
  // Asking for at least one byte keeps null as the sign of failure, so an empty table still counts
  // as read.
  BYTE* data = static_cast<BYTE*>(DrvAlloc(n ? n : 1));
  if (!data) return nullptr;
  if (n && !ReadAt(file, Be32(entry->offset), data, n)) {
    DrvFree(data);
    return nullptr;
  }
  *length = n;
  return data;
}

// A fixed-size record of the start of a table: as many bytes as the table
// holds, up to size; the rest stays zero.
BOOL ReadRecord(WMFONT* font, int which, BYTE** record, DWORD size) {
  // The pointer doubles as a cache: once a record is read, later calls return at once.
  // DownloadWaterMarkChars can therefore ask again for the head table that SelectWaterMarkFont
  // already read.
  if (*record) return TRUE;
  const WMTABLEDIR* entry = font->pEntry[which];
  if (!font->hFile || !entry || !TableInFile(font->hFile, entry)) return FALSE;
  BYTE* data = static_cast<BYTE*>(DrvAlloc(size));
  if (!data) return FALSE;
  const DWORD n = std::min(size, Be32(entry->length));
  if (n && !ReadAt(font->hFile, Be32(entry->offset), data, n)) {
    DrvFree(data);
    return FALSE;
  }
  *record = data;
  return TRUE;
}

bool EqualNoCase(const WCHAR* a, const WCHAR* b) { return lstrcmpiW(a, b) == 0; }

}  // namespace

// ---- Font lookup ---------------------------------------------------------------

namespace {

// Keeps the first enumerated face whose weight and italic value equal the requested ones.
// Returning 1 continues the enumeration and 0 ends it; with no match, found keeps the caller's
// value.
int lpfnWMFontFaceEnumerator(const LOGFONTW* font, const void*, DWORD, LPARAM lParam) {
  auto* search = reinterpret_cast<WMFONTSEARCH*>(lParam);
  if (!font || !search) return 0;
  if (font->lfWeight != search->weight || font->lfItalic != search->italic) return 1;
  // GDI hands this callback an ENUMLOGFONTW, whose first member is the LOGFONTW, so the cast
  // reaches the full name and style behind it.
  const auto* full = reinterpret_cast<const ENUMLOGFONTW*>(font);
  search->found = 1;
  search->charSet = font->lfCharSet;
  lstrcpynW(search->fullName, full->elfFullName, 64);
  lstrcpynW(search->style, full->elfStyle, 32);
  return 0;
}

// Enumerates the key's values in index order with the fixed buffers; the
// visitor returns true to stop. Values that do not fit are passed over.
template <typename Visit>
bool EnumValues(HKEY key, Visit visit) {
  WCHAR name[kRegNameChars];
  // The two extra bytes leave room for one wide terminator after data that fills the whole buffer.
  BYTE data[kRegDataBytes + 2];
  // Each call starts again at index 0, so the same open key can be searched several times. Running
  // out of values ends the loop through the error return below.
  for (DWORD index = 0;; ++index) {
    std::memset(name, 0, sizeof name);
    std::memset(data, 0, sizeof data);
    // RegEnumValueW overwrites both sizes with what it returned, so they must be reset for each
    // value; otherwise a short value would shrink the room for the next one.
    DWORD nameChars = kRegNameChars, dataBytes = kRegDataBytes, type = 0;
    const LONG r = RegEnumValueW(key, index, name, &nameChars, nullptr, &type, data, &dataBytes);
    if (r == ERROR_MORE_DATA) continue;
    if (r != ERROR_SUCCESS) return false;
    // The data need not carry its terminator.
    data[kRegDataBytes] = data[kRegDataBytes + 1] = 0;
    if (visit(name, reinterpret_cast<const WCHAR*>(data))) return true;
  }
}

}  // namespace

// Gives 1 for a .ttf file, 2 for a .ttc collection and 0 for anything else, ignoring case. The
// length test keeps path + n - 4 from pointing before the string.
int TTF_Extension(LPCWSTR path) {
  if (!path) return 0;
  const int n = lstrlenW(path);
  if (n < 4) return 0;
  if (lstrcmpiW(path + n - 4, u".ttf") == 0) return 1;
  if (lstrcmpiW(path + n - 4, u".ttc") == 0) return 2;
  return 0;
}

// Turns a registry file name into a full path. A name containing a slash or backslash is copied as
// it is; a bare "arial.ttf" becomes the Windows directory plus "\fonts\arial.ttf". The path buffer
// must hold WM_PATH_CHARS characters.
BOOL TTF_CreateLongName(LPCWSTR file, LPWSTR path) {
  if (!file || !path) return FALSE;
  path[0] = 0;
  for (const WCHAR* p = file; *p; ++p)
    if (*p == u'/' || *p == u'\\') {
      // A length equal to WM_PATH_CHARS is refused too, since the terminator needs a place.
      if (lstrlenW(file) >= static_cast<int>(WM_PATH_CHARS)) return FALSE;
      lstrcpyW(path, file);
      return TRUE;
    }
  WCHAR windows[WM_PATH_CHARS];
  const UINT n = GetWindowsDirectoryW(windows, WM_PATH_CHARS);
  // GetWindowsDirectoryW returns 0 on failure and the needed size when the buffer is too small, so
  // both ends are tested.
  if (n == 0 || n >= WM_PATH_CHARS) return FALSE;
  // 7 is the length of "\fonts\". For "C:\Windows" and "arial.ttf" the sum is 10 + 7 + 9 = 26, and
  // it must stay below the buffer size to leave room for the terminator.
  if (n + 7 + lstrlenW(file) >= WM_PATH_CHARS) return FALSE;
  lstrcpyW(path, windows);
  lstrcatW(path, u"\\fonts\\");
  lstrcatW(path, file);
  return TRUE;
}

// Leaves the full path in the caller's buffer even when the open fails. Failure is null, not
// INVALID_HANDLE_VALUE, so a plain test is enough; the caller closes the handle.
HANDLE TTF_Open(LPCWSTR file, LPWSTR path) {
  if (!TTF_CreateLongName(file, path)) return nullptr;
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// Tells whether the font whose table directory is at tableOffset carries the given full name. It
// finds the "name" table in the directory, then compares that table's matching records one by one.
BOOL TTF_ExtractName(HANDLE file, DWORD tableOffset, LPCWSTR name) {
  if (!file || !name) return FALSE;
  BYTE table[12];
  if (!ReadAt(file, tableOffset, table, 12)) return FALSE;
  const WORD numTables = TTF_GetU16(table + 4);
  DWORD nameOffset = 0, nameLength = 0;
  bool found = false;
  for (WORD i = 0; i < numTables && !found; ++i) {
    BYTE entry[16];
    // Entries of 16 bytes follow the 12-byte header, so entry 2 lies at tableOffset + 44.
    if (!ReadAt(file, tableOffset + 12 + 16u * i, entry, 16)) return FALSE;
    if (std::memcmp(entry, "name", 4) == 0) {
      // Table offsets count from the start of the file, not from tableOffset, which is why they
      // are used unchanged for collection members as well.
      nameOffset = Be32(entry + 8);
      nameLength = Be32(entry + 12);
      found = true;
    }
  }
  if (!found) return FALSE;
  BYTE head[6];
  if (!ReadAt(file, nameOffset, head, 6)) return FALSE;
  const WORD count = TTF_GetU16(head + 2);
  const WORD strings = TTF_GetU16(head + 4);
  const int chars = lstrlenW(name);
  // A record's length is a 16-bit byte count, so 0x7FFF characters (65534 bytes) is the longest
  // name that could match.
  if (chars == 0 || chars > 0x7FFF) return FALSE;
  WCHAR* text = static_cast<WCHAR*>(DrvAlloc((chars + 1) * sizeof(WCHAR)));
  BYTE* records = static_cast<BYTE*>(DrvAlloc(count * 12u + 1));
  BOOL match = FALSE;
  if (text && records && ReadAt(file, nameOffset + 6, records, count * 12u)) {
    for (WORD i = 0; i < count && !match; ++i) {
      const BYTE* r = records + 12u * i;
      // Platform 3 is Windows and name ID 4 is the full font name, such as "Arial Bold".
      if (TTF_GetU16(r) != 3 || TTF_GetU16(r + 6) != 4) continue;
      const WORD length = TTF_GetU16(r + 8);
      // Comparing lengths first avoids needless reads and also guarantees that the string fits the
      // text buffer: "Arial" needs exactly 10 bytes.
      if (length != 2 * chars) continue;
      const DWORD at = nameOffset + strings + TTF_GetU16(r + 10);
      if (uint64_t(at) + length > uint64_t(nameOffset) + nameLength) continue;
      if (!ReadAt(file, at, text, length)) continue;
      // Swaps the big-endian characters in place; both bytes of a character are read before it is
      // overwritten.
      for (int c = 0; c < chars; ++c) {
        const BYTE* b = reinterpret_cast<const BYTE*>(text + c);
        text[c] = static_cast<WCHAR>((b[0] << 8) | b[1]);
      }
      text[chars] = 0;
      match = EqualNoCase(text, name);
    }
  }
  DrvFree(text);
  DrvFree(records);
  return match;
}

BOOL TTF_CheckFaceName(HANDLE file, LPCWSTR name, DWORD* fontOffset) {
  if (!file || !name || !fontOffset) return FALSE;
  // GDI marks the vertical variant of a font with a leading "@", which is not part of the name
  // stored in the file.
  if (name[0] == u'@') ++name;
  BYTE tag[4];
  if (!ReadAt(file, 0, tag, 4)) return FALSE;
  // A collection starts with "ttcf"; any other file is treated as a single font whose directory is
  // at offset 0.
  if (std::memcmp(tag, "ttcf", 4) != 0) {
    if (!TTF_ExtractName(file, 0, name)) return FALSE;
    *fontOffset = 0;
    return TRUE;
  }
  BYTE header[12];
  if (!ReadAt(file, 0, header, 12)) return FALSE;
  DWORD count = Be32(header + 8);
  if (count == 0) return FALSE;
  // The count comes from the file: no more offsets than the file holds.
  count = std::min<DWORD>({count, kMaxCollectionFonts, FileSize(file) / 4});
  BYTE* offsets = static_cast<BYTE*>(DrvAlloc(count * 4));
  if (!offsets) return FALSE;
  BOOL found = FALSE;
  // The array after the 12-byte header gives each member's table directory as a file offset. The
  // first member with the name wins, and fontOffset is written only on a match.
  if (ReadAt(file, 12, offsets, count * 4)) {
    for (DWORD i = 0; i < count && !found; ++i) {
      const DWORD off = Be32(offsets + 4 * i);
      if (TTF_ExtractName(file, off, name)) {
        *fontOffset = off;
        found = TRUE;
      }
    }
  }
  DrvFree(offsets);
  return found;
}

// Finds the font file in falling order of precision: the registry value named after the face, then
// a look inside each listed TrueType file, then Arial. An empty path means that only the file name
// is known so far. Outside the scan and the Marlett case, search->fontOffset keeps the caller's
// value, so it should come in as 0.
BOOL PCLGetWmarkNameFromRegistry(_UMPDDATA*, LPWSTR path, WATERMARKINFO* wm, WMFONTSEARCH* search) {
  if (!path || !wm || !search) return FALSE;
  path[0] = 0;
  WCHAR file[kRegDataBytes / 2 + 1] = {};
  // Marlett skips both the enumeration and the registry and uses its fixed file name.
  if (lstrcmpiW(wm->face, u"Marlett") == 0) {
    lstrcpyW(file, u"Marlett.ttf");
    search->fontOffset = 0;
    return TTF_CreateLongName(file, path);
  }

  search->weight = wm->weight;
  search->italic = wm->italic;
  if (HDC dc = GetDC(nullptr)) {
    EnumFontFamiliesW(dc, wm->face, &lpfnWMFontFaceEnumerator, reinterpret_cast<LPARAM>(search));
    ReleaseDC(nullptr, dc);
  }
  WCHAR searched[64 + 1] = {};
  // The enumerated full name tells styles apart, such as "Arial Bold" where the face is just
  // "Arial". Without a match for weight and italic, the face name itself is searched.
  lstrcpynW(searched, search->found ? search->fullName : wm->face, 65);

  HKEY key = nullptr;
  if (RegOpenKeyW(HKEY_LOCAL_MACHINE, kFontsKey, &key) != ERROR_SUCCESS) return FALSE;
  // Room for 64 name characters, the 11 of the suffix and the terminator.
  WCHAR wanted[64 + 12] = {};
  lstrcpyW(wanted, searched);
  lstrcatW(wanted, kTrueTypeSuffix);

  bool found = EnumValues(key, [&](const WCHAR* name, const WCHAR* data) {
    if (!EqualNoCase(name, wanted)) return false;
    lstrcpynW(file, data, kRegDataBytes / 2 + 1);
    return true;
  });
  if (!found) {
    // The value names did not match, so the files themselves are opened and their name tables
    // compared. This pass also finds collection members and records their offset.
    found = EnumValues(key, [&](const WCHAR*, const WCHAR* data) {
      if (TTF_Extension(data) == 0) return false;
      HANDLE h = TTF_Open(data, path);
      DWORD offset = 0;
      const bool match = h && TTF_CheckFaceName(h, searched, &offset);
      if (h) CloseHandle(h);
      if (match) {
        lstrcpynW(file, data, kRegDataBytes / 2 + 1);
        search->fontOffset = offset;
        return true;
      }
      // TTF_Open has already filled path for this candidate. It must be emptied again, or the code
      // after the searches would take the rejected file as the result.
      path[0] = 0;
      search->fontOffset = 0;
      return false;
    });
  }
  if (!found) {
    found = EnumValues(key, [&](const WCHAR* name, const WCHAR* data) {
      if (!EqualNoCase(name, u"Arial (TrueType)")) return false;
      lstrcpynW(file, data, kRegDataBytes / 2 + 1);
      // The face is changed in the caller's record as well, so the font header built later carries
      // the name of the font really sent.
      lstrcpyW(wm->face, u"Arial");
      return true;
    });
  }
  RegCloseKey(key);
  if (!found) return FALSE;
  // After a match in the scan, path is already complete; the other two searches give only the file
  // name.
  if (!path[0] && !TTF_CreateLongName(file, path)) return FALSE;
  return TRUE;
}

// ---- Font file -------------------------------------------------------------------

BOOL InitializeWaterMarkFont(WMFONT* font, LPCWSTR path, DWORD fontOffset) {
  // Expects a zeroed font. Once the file is open the handle belongs to font, even if a later step
  // fails, so CloseWaterMarkFont must follow in either case.
  if (!font || !path) return FALSE;
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return FALSE;
  font->hFile = h;
  if (!ReadAt(h, fontOffset, font->offsetTable, 12)) return FALSE;
  const WORD numTables = TTF_GetU16(font->offsetTable + 4);
  if (numTables == 0) return FALSE;
  // The directory is read straight into WMTABLEDIR entries, so that struct must keep the file's
  // layout.
  font->pDirectory = static_cast<WMTABLEDIR*>(DrvAlloc(numTables * sizeof(WMTABLEDIR)));
  if (!font->pDirectory) return FALSE;
  if (!ReadAt(h, fontOffset + 12, font->pDirectory, numTables * sizeof(WMTABLEDIR))) return FALSE;
  for (WORD i = 0; i < numTables; ++i) {
    WMTABLEDIR* e = &font->pDirectory[i];
    // pEntry points into pDirectory and is valid only as long as that block. A missing table
    // leaves its pointer null, and of two entries with the same tag the later one is kept.
    for (int t = 0; t < WMT_COUNT; ++t) {
      // "cvt" is compared by its three letters, so the padding byte may be anything.
      const size_t n = t == WMT_CVT ? 3 : 4;
      if (std::memcmp(e->tag, kTags[t], n) == 0) font->pEntry[t] = e;
    }
  }
  return TRUE;
}

BOOL CloseWaterMarkFont(WMFONT* font, TTGLYPHMAP* map) {
  if (font) {
    DrvFree(font->pDirectory);
    DrvFree(font->pHead);
    DrvFree(font->pHhea);
    DrvFree(font->pMaxp);
    DrvFree(font->pOS2);
    if (font->hFile) CloseHandle(font->hFile);
    // Clearing the struct drops the handle, the records and the pEntry pointers into the freed
    // directory, so a second close cannot release them twice.
    std::memset(font, 0, sizeof *font);
  }
  if (map) TTF_FreeGlyphMap(map, TRUE);
  return TRUE;
}

BOOL WM_ReadHeadTable(WMFONT* font) { return font && ReadRecord(font, WMT_HEAD, &font->pHead, TTF_HEAD_SIZE); }
BOOL WM_ReadHheaTable(WMFONT* font) { return font && ReadRecord(font, WMT_HHEA, &font->pHhea, TTF_HHEA_SIZE); }
BOOL WM_ReadMaxpTable(WMFONT* font) { return font && ReadRecord(font, WMT_MAXP, &font->pMaxp, TTF_MAXP_SIZE); }
BOOL WM_ReadOS2Table(WMFONT* font) { return font && ReadRecord(font, WMT_OS2, &font->pOS2, 86); }

BOOL WM_BuildGlyphMap(WMFONT* font, TTGLYPHMAP* map) {
  if (!font || !map || !font->hFile) return FALSE;
  DWORD length = 0;
  BYTE* cmap = ReadTable(font->hFile, font->pEntry[WMT_CMAP], &length);
  if (!cmap) return FALSE;
  const BOOL ok = TTF_MapFromCmap(map, cmap, length, 1, TRUE);
  // The table is freed as soon as the map is built, so the map must not keep pointers into it.
  DrvFree(cmap);
  return ok;
}

// Maps one character, given as count bytes in the ANSI code page, to its glyph. Without a usable
// map or conversion the result is 0, the TrueType glyph for missing characters.
WORD WM_CharToGlyphIndex(const TTGLYPHMAP* map, const BYTE* ansi, int count) {
  if (!map || !ansi || count < 1 || !map->pStartCodes || !map->pEndCodes || !map->pIdDeltas ||
      !map->pIdRangeOffsets)
    return 0;
  WORD c;
  if (map->wEncodingId == 0) {
    // Symbol fonts place their characters from 0xF000 up, so byte 0x41 is looked up as 0xF041.
    c = TTF_IsSymbolMap(map) ? static_cast<WORD>(ansi[0] | 0xF000) : ansi[0];
  } else {
    WCHAR wide = 0;
    if (MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(ansi), count, &wide, 1) < 1) return 0;
    c = wide;
  }
  return TTF_MapLookup(map, c);
}

SHORT WM_StrokeWeight(LONG weight) { return PCLWeightFromHundreds(weight); }

// Builds the soft font header with its tables and sends it; the characters follow separately
// through DownloadWaterMarkChars. The font must already be open, and map is filled here for that
// later step.
BOOL SelectWaterMarkFont(_UMPDDATA* record, WATERMARKINFO* wm, WMFONT* font, TTGLYPHMAP* map) {
  if (!record || !wm || !font || !map || !font->hFile) return FALSE;
  PDLSTATE* state = UMPD_State(record);
  const SHORT weight = WM_StrokeWeight(wm->weight);
  // A font without a readable cmap is not refused: the map stays as the caller zeroed it, and
  // lookups then give glyph 0.
  WM_BuildGlyphMap(font, map);

  if (!font->pEntry[WMT_HEAD] || !font->pEntry[WMT_HHEA] || !font->pEntry[WMT_HMTX] || !font->pEntry[WMT_MAXP])
    return FALSE;
  if (!WM_ReadHeadTable(font) || !WM_ReadHheaTable(font) || !WM_ReadMaxpTable(font)) return FALSE;
  const WORD hMetrics = TTF_GetU16(font->pHhea + TTF_HHEA_NUMBEROFHMETRICS);

  const BYTE space = ' ';
  WORD spaceGlyph = WM_CharToGlyphIndex(map, &space, 1);
  // The first hMetrics glyphs have a 4-byte metric with an advance width; later ones have only a
  // bearing. With hMetrics 3, a space at glyph 5 therefore falls back to glyph 0.
  if (hMetrics == 0 || spaceGlyph > hMetrics - 1) spaceGlyph = 0;
  BYTE pitch[2] = {};
  const WMTABLEDIR* hmtx = font->pEntry[WMT_HMTX];
  // The advance width is the first two bytes of the metric, so glyph 3 uses bytes 12 and 13 and
  // needs a table of at least 14 bytes.
  if (uint64_t(4) * spaceGlyph + 2 > Be32(hmtx->length) ||
      !ReadAt(font->hFile, Be32(hmtx->offset) + 4u * spaceGlyph, pitch, 2))
    return FALSE;

  PCLTTFONTHEADER header;
  PCLInitTTFontHeader(&header);
  BYTE panose[10] = {};
  // OS/2 is optional: without it the initial header values and a zero PANOSE remain. A table that
  // is listed but cannot be read fails the font.
  if (font->pEntry[WMT_OS2]) {
    if (!WM_ReadOS2Table(font)) return FALSE;
    header.cWidthType = PCLWidthType(TTF_GetU16(font->pOS2 + TTF_OS2_USWIDTHCLASS));
    // Font and PCL header are both big-endian, so these fields are copied as bytes without
    // conversion.
    std::memcpy(header.abTextWidth, font->pOS2 + TTF_OS2_XAVGCHARWIDTH, 2);
    std::memcpy(header.abMasterUnderlinePosition, font->pOS2 + TTF_OS2_YSTRIKEOUTPOSITION, 2);
    std::memcpy(header.abMasterUnderlineThickness, font->pOS2 + TTF_OS2_YSTRIKEOUTSIZE, 2);
    std::memcpy(panose, font->pOS2 + TTF_OS2_PANOSE, 10);
  }
  const BYTE* head = font->pHead;
  // xMin, yMin, xMax and yMax are consecutive 16-bit values, so + 4 reaches xMax. An xMin of -100
  // and an xMax of 1900 give a cell width of 2000 font units.
  TTF_PutU16(header.abCellWidth, static_cast<WORD>(TTF_GetS16(head + TTF_HEAD_XMIN + 4) -
                                                   TTF_GetS16(head + TTF_HEAD_XMIN)));
  TTF_PutU16(header.abCellHeight, static_cast<WORD>(TTF_GetS16(head + TTF_HEAD_XMIN + 6) -
                                                    TTF_GetS16(head + TTF_HEAD_XMIN + 2)));
  std::memcpy(header.abPitch, pitch, 2);
  header.cStrokeWeight = static_cast<signed char>(weight);
  std::memcpy(header.abScaleFactor, head + TTF_HEAD_UNITSPEREM, 2);
  char name[64] = {};
  // The size passed is one less than the buffer, which keeps the last byte zero and the name
  // terminated even when it is cut short.
  WideCharToMultiByte(CP_ACP, 0, wm->face, -1, name, sizeof name - 1, nullptr, nullptr);
  PCLSetHeaderFontName(header.achFontName, name);

  // The tables of the reduced font, read whole before anything is sent.
  TTGTTABLE tables[TTGT_SLOTS] = {};
  // Holds just the tables read in this method. The head, hhea and maxp records in tables belong to
  // font and must not be freed here.
  BYTE* owned[TTGT_SLOTS] = {};
  const int fromFile[4][2] = {{TTGT_CVT, WMT_CVT}, {TTGT_FPGM, WMT_FPGM}, {TTGT_HMTX, WMT_HMTX},
                              {TTGT_PREP, WMT_PREP}};
  BOOL ok = TRUE;
  for (const auto& f : fromFile) {
    const WMTABLEDIR* entry = font->pEntry[f[1]];
    // A font may lack cvt, fpgm or prep, and such a slot stays empty. hmtx was already required
    // above.
    if (!entry) continue;
    DWORD length = 0;
    owned[f[0]] = ReadTable(font->hFile, entry, &length);
    if (!owned[f[0]]) {
      ok = FALSE;
      break;
    }
    tables[f[0]] = {reinterpret_cast<const BYTE*>(entry), owned[f[0]], length};
  }
  // No outline data goes into the table list, since the glyphs are sent one at a time afterwards.
  tables[TTGT_HEAD] = {reinterpret_cast<const BYTE*>(font->pEntry[WMT_HEAD]), font->pHead, TTF_HEAD_SIZE};
  tables[TTGT_HHEA] = {reinterpret_cast<const BYTE*>(font->pEntry[WMT_HHEA]), font->pHhea, TTF_HHEA_SIZE};
  tables[TTGT_MAXP] = {reinterpret_cast<const BYTE*>(font->pEntry[WMT_MAXP]), font->pMaxp, TTF_MAXP_SIZE};
  TTFONTBLOCKSIZE size = {};
  BYTE* block = ok ? TTF_BuildFontBlock(&header, panose, font->offsetTable, tables, &size) : nullptr;
  // The block must hold its own copy of the tables, because they are freed before it is sent.
  for (BYTE* p : owned) DrvFree(p);
  if (!block) return FALSE;

  // The order matters to the printer: the ID is set first, then the descriptor announces
  // size.cjTotal bytes, and the block must supply exactly that many before the font is made
  // permanent. A failed step stops the rest.
  ok = WriteWtrMarkFontID(state, WM_FONT_ID) && WriteWtrMarkFontDescriptor(state, static_cast<LONG>(size.cjTotal)) &&
       DevWrite(record, block, static_cast<LONG>(size.cjTotal)) && WritePermanentFont(state, WM_FONT_ID);
  DrvFree(block);
  return ok;
}

// Sends one glyph under the given character code and returns its outline, which the caller frees.
// Null with failed clear means an empty glyph, for which nothing is sent; null with failed set
// means bad data or a failed read or write. pHead must already be loaded.
BYTE* GetWaterMarkGlyph(_UMPDDATA* record, WMFONT* font, WORD code, WORD glyph, const BYTE* loca,
                        DWORD locaLength, WORD* length, BOOL* failed) {
  *length = 0;
  *failed = FALSE;
  const BOOL longLoca = TTF_GetS16(font->pHead + TTF_HEAD_INDEXTOLOCFORMAT) != 0;
  const DWORD entry = longLoca ? 4 : 2;
  // A glyph's extent runs from its own loca entry to the next one, so both must exist: glyph 3
  // with 2-byte entries needs (3 + 2) * 2 = 10 bytes.
  if ((uint64_t(glyph) + 2) * entry > locaLength) {
    *failed = TRUE;
    return nullptr;
  }
  // The short loca format stores half the offset, so an entry of 0x0150 means byte 0x02A0 of glyf.
  const DWORD start = longLoca ? Be32(loca + 4u * glyph) : 2u * TTF_GetU16(loca + 2u * glyph);
  const DWORD end = longLoca ? Be32(loca + 4u * glyph + 4) : 2u * TTF_GetU16(loca + 2u * glyph + 2);
  // Equal offsets mark a glyph without an outline, as is usual for the space.
  if (end == start) return nullptr;
  const WMTABLEDIR* glyf = font->pEntry[WMT_GLYF];
  // A glyph must lie inside "glyf" and fit the 16-bit sizes of a character.
  if (end < start || end - start > 0xFFFF - 10 || end > Be32(glyf->length)) {
    *failed = TRUE;
    return nullptr;
  }
  const WORD n = static_cast<WORD>(end - start);
  BYTE* data = static_cast<BYTE*>(DrvAlloc(n));
  if (!data || !ReadAt(font->hFile, Be32(glyf->offset) + start, data, n)) {
    DrvFree(data);
    *failed = TRUE;
    return nullptr;
  }
  PCLTTCHARHEADER header;
  PCLInitTTCharHeader(&header, glyph, n);
  const BYTE sum = PCLTTCharChecksum(&header, data, n);
  // n is at most 65525 here, so n + 4 still fits a WORD.
  if (!WriteCharCodeDescU(UMPD_State(record), static_cast<WORD>(n + 4), reinterpret_cast<const BYTE*>(&header), n,
                          data, static_cast<DWORD>(sum) << 8, code)) {
    DrvFree(data);
    *failed = TRUE;
    return nullptr;
  }
  *length = n;
  return data;
}

// Sends each glyph the text needs, along with the parts of composite glyphs, into the font that
// SelectWaterMarkFont has set up. The first failure ends the loop and makes the result FALSE.
BOOL DownloadWaterMarkChars(_UMPDDATA* record, WATERMARKINFO* wm, WMFONT* font, TTGLYPHMAP* map) {
  if (!record || !wm || !font || !font->hFile) return FALSE;
  // GetWaterMarkGlyph reads the loca format from pHead without a check, so the head table has to
  // be present before the loop.
  if (!font->pEntry[WMT_HEAD] || !WM_ReadHeadTable(font)) return FALSE;
  if (!font->pEntry[WMT_LOCA] || !font->pEntry[WMT_GLYF] || !TableInFile(font->hFile, font->pEntry[WMT_GLYF]))
    return FALSE;
  DWORD locaLength = 0;
  BYTE* loca = ReadTable(font->hFile, font->pEntry[WMT_LOCA], &locaLength);
  if (!loca) return FALSE;
  // Holds glyph + 1 for each character code already handled, so 0 means not yet seen and glyph 0
  // can still be recorded, as 1.
  WORD marks[256] = {};
  BOOL ok = TRUE;
  for (int i = 0; ok && i < static_cast<int>(WM_TEXT_CHARS) && wm->text[i]; ++i) {
    BYTE bytes[4] = {};
    const int n = WideCharToMultiByte(CP_ACP, 0, &wm->text[i], 1, reinterpret_cast<char*>(bytes), 2, nullptr,
                                      nullptr);
    if (n < 1) continue;
    const BYTE code = bytes[0];
    if (code == 0) continue;
    const WORD glyph = WM_CharToGlyphIndex(map, bytes, n);
    if (marks[code] == static_cast<WORD>(glyph + 1)) continue;
    // Marked before sending, so an empty glyph such as the space is not looked up in loca again
    // when it recurs.
    marks[code] = static_cast<WORD>(glyph + 1);
    WORD length = 0;
    BOOL failed = FALSE;
    BYTE* data = GetWaterMarkGlyph(record, font, code, glyph, loca, locaLength, &length, &failed);
    if (failed) {
      ok = FALSE;
      break;
    }
    // A composite glyph refers to other glyphs by index, so the printer needs those parts as well.
    if (data && TTF_IsComposite(data, length)) {
      DWORD pos = 0;
      WORD component = 0;
      while (ok && TTF_NextComponent(data, length, &pos, &component)) {
        bool known = false;
        // A part already handled as a character of the text is not sent again.
        for (int c = 0; c < 256 && !known; ++c) known = marks[c] == static_cast<WORD>(component + 1);
        if (known) continue;
        WORD cl = 0;
        BOOL cf = FALSE;
        // The part is no character of the text in its own right, so it goes out under code 65535
        // instead of a text code.
        BYTE* part = GetWaterMarkGlyph(record, font, 65535, component, loca, locaLength, &cl, &cf);
        if (!part) ok = FALSE;  // an empty or unreadable component
        DrvFree(part);
      }
    }
    DrvFree(data);
  }
  DrvFree(loca);
  return ok;
}

// Returns 1 when the font and all needed characters were sent, otherwise 0. The output mode found
// on entry is restored on both paths.
DWORD PCL5_DownloadOutlineWaterMarkFont(_UMPDDATA* record) {
  PDLSTATE* state = UMPD_State(record);
  const BYTE previous = record->bOutputMode;
  PDL_ForcePCL(state);
  WCHAR path[WM_PATH_CHARS] = {};
  WMFONTSEARCH search = {};
  WMFONT font = {};
  TTGLYPHMAP map = {};
  // A font that cannot be found, read or sent leaves the watermark not ready
  // (tried again at the next page), so that nothing is drawn with whatever
  // the printer holds as font 32766 and nothing is deleted at the end.
  DWORD result = 0;
  // The steps depend on each other from left to right: the lookup supplies path and fontOffset,
  // and opening the file supplies the handle and directory that SelectWaterMarkFont needs.
  if (PCLGetWmarkNameFromRegistry(record, path, &WM, &search) &&
      InitializeWaterMarkFont(&font, path, search.fontOffset) && SelectWaterMarkFont(record, &WM, &font, &map)) {
    result = DownloadWaterMarkChars(record, &WM, &font, &map) ? 1 : 0;
    // A font whose characters could not all be sent is not kept.
    if (!result) WriteDeleteWatermarkFont(state, WM_FONT_ID);
  }
  // Runs after failures too, since a step that failed midway may have left the file open or the
  // map partly built.
  CloseWaterMarkFont(&font, &map);
  if (record->bOutputMode != previous) SetOutputMode(state, previous);
  return result;
}
