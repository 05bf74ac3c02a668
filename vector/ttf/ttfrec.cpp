// TrueType reading and PCL soft-font records shared by both libraries.
#include "vector/ttf/ttfrec.h"

#include <cstring>
#include <initializer_list>

#include "config/drvmem.h"
#include "plat/strings.h"

namespace {

// TRUE when [p, p + n) lies within [begin, begin + size).
bool Inside(const BYTE* begin, DWORD size, const BYTE* p, DWORD n) {
  // The bounds test avoids pointer addition: once at <= size holds, size - at cannot wrap, so a
  // huge n fails instead of overflowing. An empty range exactly at the end passes.
  if (!begin || !p || p < begin) return false;
  const DWORD at = static_cast<DWORD>(p - begin);
  return at <= size && n <= size - at;
}

DWORD Swap32(DWORD v) { return __builtin_bswap32(v); }
WORD Swap16(WORD v) { return static_cast<WORD>((v >> 8) | (v << 8)); }

BYTE SumBytes(const BYTE* p, DWORD n) {
  BYTE s = 0;
  for (DWORD i = 0; i < n; ++i) s = static_cast<BYTE>(s + p[i]);
  return s;
}

// Cursor value of TTF_NextComponent for a finished walk. Together with the start value 0 it stays
// apart from real positions, since the first record sits at offset 10.
constexpr DWORD kComponentsDone = 0xFFFFFFFF;
constexpr DWORD kGlyphHeaderSize = 10;  // numberOfContours and the bounding box

}  // namespace

// ---- TrueType image ------------------------------------------------------------

const BYTE* TTF_FindDirEntry(const BYTE* image, DWORD cjImage, const BYTE* offsetTable, DWORD tag) {
  if (!Inside(image, cjImage, offsetTable, TTF_OFFSET_TABLE_SIZE)) return nullptr;
  const WORD count = TTF_GetU16(offsetTable + 4);
  const BYTE* found = nullptr;
  const BYTE* entry = offsetTable + TTF_OFFSET_TABLE_SIZE;
  for (WORD i = 0; i < count; ++i, entry += TTF_DIRENTRY_SIZE) {
    // A directory that runs past the image yields null even if the tag was already matched in an
    // earlier entry.
    if (!Inside(image, cjImage, entry, TTF_DIRENTRY_SIZE)) return nullptr;
    if (TTF_GetU32(entry) == tag) found = entry;
  }
  return found;
}

const BYTE* TTF_TableData(const BYTE* image, DWORD cjImage, const BYTE* entry, DWORD* length) {
  if (length) *length = 0;
  if (!Inside(image, cjImage, entry, TTF_DIRENTRY_SIZE)) return nullptr;
  const DWORD offset = TTF_GetU32(entry + 8);
  const DWORD size = TTF_GetU32(entry + 12);
  // Offsets count from the start of the image, not from the offset table. The first test keeps the
  // subtraction from wrapping: in a 1000-byte image, offset 900 with size 100 passes and size 101
  // fails.
  if (offset > cjImage || size > cjImage - offset) return nullptr;
  if (length) *length = size;
  return image + offset;
}

// ---- Glyph map -----------------------------------------------------------------

void TTF_FreeGlyphMap(TTGLYPHMAP* map, BOOL ownsGlyphIds) {
  if (!map) return;
  for (WORD* p : {map->pStartCodes, map->pEndCodes, map->pIdDeltas, map->pIdRangeOffsets})
    if (p) DrvFree(p);
  // ownsGlyphIds must match the copyGlyphIds the map was built with; TRUE on a map that points
  // into the cmap data would hand DrvFree an address inside a foreign block.
  if (ownsGlyphIds && map->pGlyphIds) DrvFree(const_cast<BYTE*>(map->pGlyphIds));
  // Clearing the pointers makes a second call harmless and makes the lookups answer 0 until the
  // map is rebuilt.
  std::memset(map, 0, sizeof *map);
}

BOOL TTF_MapFromCmap(TTGLYPHMAP* map, const BYTE* cmap, DWORD cjCmap, WORD maxEncoding, BOOL copyGlyphIds) {
  if (!map) return FALSE;
  // The pointers in the map are read and freed here, so a new map must be zeroed before its first
  // use. This call also releases arrays left behind by an earlier failed build.
  TTF_FreeGlyphMap(map, copyGlyphIds);
  if (!cmap || cjCmap < 4) return FALSE;
  const WORD records = TTF_GetU16(cmap + 2);
  DWORD subtable = 0;
  bool chosen = false;
  for (DWORD i = 0; i < records; ++i) {
    const DWORD at = 4 + 8 * i;
    if (at + 8 > cjCmap) break;
    const WORD platform = TTF_GetU16(cmap + at);
    const WORD encoding = TTF_GetU16(cmap + at + 2);
    // Stored before the test, so after a failure the map still shows the platform of the last
    // record looked at.
    map->wPlatformId = platform;
    if (platform == 3 && encoding <= maxEncoding) {
      map->wEncodingId = encoding;
      subtable = TTF_GetU32(cmap + at + 4);
      chosen = true;
      break;
    }
  }
  if (!chosen || subtable == 0) return FALSE;
  // The 14 bytes are the fixed start of a format 4 subtable, up to and including the rangeShift
  // field; the segment count read from offset 6 below relies on them.
  if (subtable > cjCmap || cjCmap - subtable < 14) return FALSE;
  const BYTE* sub = cmap + subtable;
  const DWORD room = cjCmap - subtable;
  map->wFormat = TTF_GetU16(sub);
  if (map->wFormat != 4) return FALSE;
  const WORD segments = static_cast<WORD>(TTF_GetU16(sub + 6) / 2);
  // 14 header bytes, the 2-byte pad word and four arrays of 2 bytes per segment. Three segments
  // give 16 + 24 = 40, the offset of the glyph id array within the subtable.
  const DWORD fixed = 16 + 8 * static_cast<DWORD>(segments);
  if (fixed > room) return FALSE;
  map->cSegments = segments;
  // The extra word is needed in pIdRangeOffsets for the entry count stored at the end; the other
  // three arrays simply share the size.
  const SIZE_T bytes = static_cast<SIZE_T>(segments) * 2 + 2;
  WORD** arrays[4] = {&map->pEndCodes, &map->pStartCodes, &map->pIdDeltas, &map->pIdRangeOffsets};
  for (WORD** a : arrays) {
    *a = static_cast<WORD*>(DrvAlloc(bytes));
    if (!*a) return FALSE;
  }
  // End codes, the reserved pad word, start codes, deltas, range offsets.
  const BYTE* p = sub + 14;
  for (WORD i = 0; i < segments; ++i) map->pEndCodes[i] = TTF_GetU16(p + 2 * i);
  p += 2 * segments + 2;
  for (WORD i = 0; i < segments; ++i) map->pStartCodes[i] = TTF_GetU16(p + 2 * i);
  p += 2 * segments;
  for (WORD i = 0; i < segments; ++i) map->pIdDeltas[i] = TTF_GetU16(p + 2 * i);
  p += 2 * segments;
  for (WORD i = 0; i < segments; ++i) map->pIdRangeOffsets[i] = TTF_GetU16(p + 2 * i);
  p += 2 * segments;
  DWORD idBytes = room - fixed;
  if (copyGlyphIds) {
    // The job stream keeps the rest of the subtable, as far as its length says.
    const DWORD length = TTF_GetU16(sub + 2);
    idBytes = length > fixed ? length - fixed : 0;
    if (idBytes > room - fixed) idBytes = room - fixed;
    if (idBytes) {
      BYTE* copy = static_cast<BYTE*>(DrvAlloc(idBytes));
      if (!copy) return FALSE;
      std::memcpy(copy, p, idBytes);
      map->pGlyphIds = copy;
    }
  } else {
    map->pGlyphIds = p;
  }
  const DWORD entries = idBytes / 2;
  // This count is the upper bound TTF_MapLookup checks its index against. It is capped because the
  // slot holds 16 bits.
  map->pIdRangeOffsets[segments] = static_cast<WORD>(entries > 0xFFFF ? 0xFFFF : entries);
  return TRUE;
}

BOOL TTF_IsSymbolMap(const TTGLYPHMAP* map) {
  // Decided by the first segment's start code alone; wEncodingId is not consulted.
  return map && map->pStartCodes && map->cSegments && (map->pStartCodes[0] & 0xF000) == 0xF000;
}

WORD TTF_MapLookup(const TTGLYPHMAP* map, WORD c) {
  if (!map || !map->pStartCodes || !map->pEndCodes || !map->pIdDeltas || !map->pIdRangeOffsets) return 0;
  const WORD n = map->cSegments;
  for (WORD i = 0; i < n; ++i) {
    // A linear scan that does not depend on sorted segments; the first one containing c decides
    // the result, even if that result is 0.
    if (map->pStartCodes[i] > c || c > map->pEndCodes[i]) continue;
    const WORD delta = map->pIdDeltas[i];
    const WORD range = map->pIdRangeOffsets[i];
    // The addition is modulo 65536, which is how negative deltas work: c = 0x41 with delta 0xFFE2
    // (-30) gives glyph 35.
    if (range == 0) return static_cast<WORD>(c + delta);
    // The font's range offset counts bytes from its own slot in the range offset array. Halving it
    // and subtracting the n - i slots up to the end of that array turns it into an index into
    // pGlyphIds. With n = 3, i = 1, range = 4 and c two past the start code: 2 + 1 - 3 + 2 = 2. A
    // range offset pointing back into the array itself gives a negative index and is refused
    // below.
    const LONG index = range / 2 + static_cast<LONG>(i) - n + (c - map->pStartCodes[i]);
    const LONG entries = map->pIdRangeOffsets[n];
    if (!map->pGlyphIds || index < 0 || index >= entries) return 0;
    const WORD glyph = TTF_GetU16(map->pGlyphIds + 2 * index);
    // A stored 0 means the missing glyph and must stay 0, so the delta is not added to it.
    return glyph ? static_cast<WORD>(glyph + delta) : WORD{0};
  }
  return 0;
}

WORD CharToGlyphIndex(const TTGLYPHMAP* map, WORD code) {
  if (!map || !map->pStartCodes || !map->pEndCodes || !map->pIdDeltas || !map->pIdRangeOffsets) return 0;
  WORD c;
  if (map->wEncodingId == 0) {
    // Symbol fonts keep their characters at 0xF000 and up, so code 0x41 is looked up as 0xF041.
    c = TTF_IsSymbolMap(map) ? static_cast<WORD>(code | 0xF000) : static_cast<WORD>(code & 0xFF);
  } else {
    const CHAR byte = static_cast<CHAR>(code & 0xFF);
    WCHAR wide = 0;
    // The result depends on the system's ANSI code page. A byte that does not convert to exactly
    // one UTF-16 unit gives glyph 0.
    if (MultiByteToWideChar(CP_ACP, 0, &byte, 1, &wide, 1) != 1) return 0;
    c = static_cast<WORD>(wide);
  }
  return TTF_MapLookup(map, c);
}

WORD TTF_HmtxAdvance(const BYTE* hmtx, DWORD cjHmtx, WORD numberOfHMetrics, WORD glyph) {
  if (!hmtx || numberOfHMetrics == 0) return 0;
  // Entries are 4 bytes, advance then side bearing. With 3 metrics, glyph 10 uses entry 2, so its
  // advance is at bytes 8 and 9 and the table needs at least 10 bytes.
  const DWORD index = glyph < numberOfHMetrics ? glyph : numberOfHMetrics - 1u;
  if (4 * index + 2 > cjHmtx) return 0;
  return TTF_GetU16(hmtx + 4 * index);
}

// ---- Small helpers -------------------------------------------------------------

DWORD ByteModulus(DWORD bigEndianLength) {
  // The argument is the raw word as copied from the font, not a value from TTF_GetU32, which would
  // be swapped twice. Bytes 00 00 00 36 give 54 and return 56.
  const DWORD v = Swap32(bigEndianLength);
  if (v > 0xFFFFFFFCu) return 0xFFFFFFFCu;  // never wraps to a small length
  return (v + 3) & ~3u;
}

BYTE* PadWithZero(BYTE* dst, DWORD length, DWORD padded) {
  if (padded <= length) return dst;
  std::memset(dst, 0, padded - length);
  return dst + (padded - length);
}

SHORT ShortSub(WORD bigEndianA, WORD bigEndianB) {
  // Both values are made signed before subtracting: stored 0x07D0 (2000) minus stored 0xFF38
  // (-200) gives 2200.
  return static_cast<SHORT>(static_cast<SHORT>(Swap16(bigEndianA)) - static_cast<SHORT>(Swap16(bigEndianB)));
}

SHORT PCLWeightFromHundreds(LONG weight) {
  switch (weight) {
    case 100: return -5;
    case 200: return -4;
    case 300: return -3;
    case 500: return 1;
    case 600: return 2;
    case 700: return 3;
    case 800: return 4;
    case 900: return 5;
    default: return 0;
  }
}

SHORT WinwtToPCLWt(LONG weight) {
  if (weight <= 0) return 0;
  // 650 becomes 700 and maps to 3, while 350 becomes 400 and maps to 0. Anything above 900 rounds
  // to a value outside the table and also gives 0.
  if (weight % 100) weight = (weight / 100 + 1) * 100;
  return PCLWeightFromHundreds(weight);
}

signed char PCLWidthType(WORD widthClass) {
  switch (widthClass) {
    case 1: return -5;
    case 2: return -4;
    case 3:
    case 4: return -2;
    case 6:
    case 7: return 2;
    case 8:
    case 9: return 3;
    default: return 0;
  }
}

LONG TTF_MulDiv(LONG a, LONG b, LONG c) {
  if (c == 0) return -1;
  const LONGLONG n = static_cast<LONGLONG>(a) * b;
  const bool negative = (n < 0) != (c < 0);
  const ULONGLONG un = n < 0 ? static_cast<ULONGLONG>(-n) : static_cast<ULONGLONG>(n);
  const ULONGLONG uc = c < 0 ? static_cast<ULONGLONG>(-static_cast<LONGLONG>(c)) : static_cast<ULONGLONG>(c);
  // Rounding is done on magnitudes and the sign applied afterwards, which sends halves away from
  // zero: -7 x 1 / 2 becomes (7 + 1) / 2 = 4, returned as -4.
  const ULONGLONG q = (un + uc / 2) / uc;
  if (q > 0x7FFFFFFFull) return -1;
  return negative ? -static_cast<LONG>(q) : static_cast<LONG>(q);
}

LONG DesignToDevice(LONG value, LONG unitsPerEm, LONG size, LONG resolution) {
  const LONG absSize = size < 0 ? -size : size;
  // The first step gives thousandths of em / 72, rounded to a whole number; the divisor 100000
  // then removes that 1000 and the 100 of the 1/100 point size. For value 1440, 1000 units per em,
  // size 1200 and 600 dpi: 20, then 20 x 720000 / 100000 = 144 dots. The sign of size is ignored.
  return TTF_MulDiv(TTF_MulDiv(value, 1000, unitsPerEm * 72), resolution * absSize, 100000);
}

// ---- PCL TrueType font header --------------------------------------------------

void PCLInitTTFontHeader(PCLTTFONTHEADER* h) {
  std::memset(h, 0, sizeof *h);
  TTF_PutU16(h->abDescriptorSize, sizeof(PCLTTFONTHEADER));
  // A default; TTF_BuildFontBlock overwrites this byte in its copy when the block needs format 16.
  h->bHeaderFormat = 15;
  h->bFontType = 2;
  h->bSpacing = 1;
  TTF_PutU16(h->abSymbolSet, PCL_SYMBOLSET_19U);
  h->bTypefaceLSB = PCL_TYPEFACE_LSB;
  TTF_PutU16(h->abLastCode, 255);
  h->bScalingTechnology = 1;
}

void PCLSetHeaderFontName(CHAR dst[16], const CHAR* name) {
  std::memset(dst, 0, 16);
  if (!name) return;
  for (int i = 0; i < 16 && name[i]; ++i) dst[i] = name[i];
}

BOOL TTF_FontBlockSize(const TTGTTABLE tables[TTGT_SLOTS], TTFONTBLOCKSIZE* size) {
  if (!tables || !size) return FALSE;
  std::memset(size, 0, sizeof *size);
  for (int slot : {TTGT_HEAD, TTGT_HHEA, TTGT_HMTX, TTGT_MAXP})
    if (!tables[slot].pEntry) return FALSE;
  // Summed in 64 bits because several padded lengths near 4 GB would wrap a DWORD and pass the
  // limit below.
  ULONGLONG padded = 0;
  DWORD entries = 1;  // "gdir"
  for (int slot = 0; slot < TTGT_SLOTS; ++slot) {
    if (!tables[slot].pEntry) continue;
    ++entries;
    DWORD raw;
    // Copied without conversion because ByteModulus swaps the bytes itself.
    std::memcpy(&raw, tables[slot].pEntry + 12, 4);
    padded += ByteModulus(raw);
  }
  const ULONGLONG gt = TTF_OFFSET_TABLE_SIZE + TTF_DIRENTRY_SIZE * static_cast<ULONGLONG>(entries) + padded;
  if (gt > 0x7FFF0000ull) return FALSE;  // no printer command carries more
  size->cEntries = entries;
  size->cjGTData = static_cast<DWORD>(gt);
  size->bFormat16 = gt > TT_GTDATA_FORMAT15_MAX;
  // Width of the segment size fields. Example: head 54, hhea 36, hmtx 1000 and maxp 32 pad to
  // 1124; with 5 entries the GT data take 12 + 80 + 1124 = 1216 bytes, so w is 2 and the total is
  // 72 + 14 + 1220 + 4 + 2 = 1312.
  const DWORD w = size->bFormat16 ? 4 : 2;
  size->cjTotal = sizeof(PCLTTFONTHEADER) + (2 + w + 10) + (2 + w + size->cjGTData) + (2 + w) + 2;
  return TRUE;
}

BYTE TTF_FontBlockChecksum(const BYTE* block, DWORD cjTotal) {
  if (!block || cjTotal < 66) return 0;
  // Makes the bytes from offset 64 through the checksum itself add up to 0 modulo 256; a sum of
  // 0x30 gives 0xD0. Every byte from 64 on must be final before this runs, while the header's
  // first 64 bytes, format and font name included, do not count.
  return static_cast<BYTE>(0x100 - SumBytes(block + 64, cjTotal - 1 - 64));
}

BYTE* TTF_BuildFontBlock(const PCLTTFONTHEADER* header, const BYTE panose[10], const BYTE* offsetTable,
                         const TTGTTABLE tables[TTGT_SLOTS], TTFONTBLOCKSIZE* size) {
  TTFONTBLOCKSIZE local;
  if (!size) size = &local;
  if (!header || !offsetTable || !TTF_FontBlockSize(tables, size)) return nullptr;
  // The code below does not write the table padding or, without panose, the 10 PA bytes; these
  // rely on the block arriving zeroed.
  BYTE* block = static_cast<BYTE*>(DrvAlloc(size->cjTotal));
  if (!block) return nullptr;
  const bool four = size->bFormat16 != FALSE;
  auto putSize = [four](BYTE* p, DWORD v) -> BYTE* {
    if (four) {
      TTF_PutU32(p, v);
      return p + 4;
    }
    TTF_PutU16(p, static_cast<WORD>(v));
    return p + 2;
  };
  std::memcpy(block, header, sizeof *header);
  block[2] = four ? 16 : 15;
  BYTE* p = block + sizeof *header;
  *p++ = 'P';
  *p++ = 'A';
  p = putSize(p, 10);
  if (panose) std::memcpy(p, panose, 10);
  p += 10;
  *p++ = 'G';
  *p++ = 'T';
  p = putSize(p, size->cjGTData);
  // The reduced font: offset table, directory, tables.
  BYTE* gt = p;
  std::memcpy(gt, offsetTable, TTF_OFFSET_TABLE_SIZE);
  TTF_PutU16(gt + 4, static_cast<WORD>(size->cEntries));
  BYTE* dir = gt + TTF_OFFSET_TABLE_SIZE;
  // Offsets in the new directory count from gt, the start of the GT data. With 5 entries the first
  // table lies at 12 + 80 = 92.
  DWORD dataAt = TTF_OFFSET_TABLE_SIZE + TTF_DIRENTRY_SIZE * size->cEntries;
  auto addTable = [&](int slot) {
    const TTGTTABLE& t = tables[slot];
    if (!t.pEntry) return;
    std::memcpy(dir, t.pEntry, 8);  // tag and checksum
    TTF_PutU32(dir + 8, dataAt);
    std::memcpy(dir + 12, t.pEntry + 12, 4);
    dir += TTF_DIRENTRY_SIZE;
    DWORD raw;
    std::memcpy(&raw, t.pEntry + 12, 4);
    DWORD copy = TTF_GetU32(t.pEntry + 12);
    const DWORD fixed = slot == TTGT_HEAD ? TTF_HEAD_SIZE : slot == TTGT_HHEA ? TTF_HHEA_SIZE
                        : slot == TTGT_MAXP ? TTF_MAXP_SIZE : 0xFFFFFFFFu;
    if (copy > fixed) copy = fixed;
    if (copy > t.cjData) copy = t.cjData;
    if (copy && t.pData) std::memcpy(gt + dataAt, t.pData, copy);
    // Advances by the full padded directory length even when fewer bytes were copied.
    // TTF_FontBlockSize summed the same lengths, so dataAt ends exactly at cjGTData; changing one
    // side alone would misplace the closing segment.
    dataAt += ByteModulus(raw);  // the rest of the padded length stays zero
  };
  // Together with gdir the entries come out in ascending tag order, the order a TrueType directory
  // is expected to have.
  addTable(TTGT_CVT);
  addTable(TTGT_FPGM);
  TTF_PutU32(dir, TTF_Tag('g', 'd', 'i', 'r'));  // checksum, offset and length 0
  dir += TTF_DIRENTRY_SIZE;
  for (int slot : {TTGT_HEAD, TTGT_HHEA, TTGT_HMTX, TTGT_MAXP, TTGT_PREP}) addTable(slot);
  p = gt + size->cjGTData;
  *p++ = 0xFF;
  *p++ = 0xFF;
  p = putSize(p, 0);
  *p++ = 0;  // reserved
  *p = TTF_FontBlockChecksum(block, size->cjTotal);
  return block;
}

// ---- PCL bitmap font header ----------------------------------------------------

BYTE PCLBitmapHeaderFormat(WORD emulation, SHORT xResolution, SHORT yResolution) {
  // A printer takes the glyphs of a format 0 font as 300-dpi bitmaps: any
  // other resolution must be stated in the header, or the characters print
  // at the wrong size.
  if (xResolution != 300 || yResolution != 300) return 20;
  const WORD e = static_cast<WORD>(emulation & ~0x4000);
  if (e == 0x0001 || e == 0x8001 || e == 0x8002) return 0;
  return 20;
}

void PCLInitBitmapFontHeader(PCLBITMAPFONTHEADER* h, BYTE format, SHORT xResolution, SHORT yResolution) {
  std::memset(h, 0, sizeof *h);
  TTF_PutU16(h->abDescriptorSize, format == 20 ? 68 : 64);
  h->bHeaderFormat = format;
  h->bFontType = 2;
  h->bSpacing = 1;
  TTF_PutU16(h->abSymbolSet, PCL_SYMBOLSET_19U);
  h->bTypefaceLSB = PCL_TYPEFACE_LSB;
  TTF_PutU16(h->abLastCode, 255);
  // For format 0 the two resolution fields stay zero and lie beyond the stated descriptor size of
  // 64.
  if (format == 20) {
    TTF_PutU16(h->abXResolution, static_cast<WORD>(xResolution));
    TTF_PutU16(h->abYResolution, static_cast<WORD>(yResolution));
  }
}

void PCLSetBitmapHeight(PCLBITMAPFONTHEADER* h, DWORD resolution, DWORD size) {
  // H is the height in hundredths of a quarter dot. At 600 dpi and size 1000 (10 point), 600000 /
  // 72 = 8333 and H = 33332: the height is 333 quarter dots, and the remaining 32 gives 32 x 1024
  // / 400 = 81 in 1/1024 dot. The remainder is at most 99, giving 253, so the extended part fits
  // its byte.
  const DWORD H = 4 * static_cast<DWORD>(static_cast<ULONGLONG>(resolution) * size / 72);
  TTF_PutU16(h->abHeight, static_cast<WORD>(H / 100));
  h->bHeightExtended = static_cast<BYTE>((H % 100) * 1024 / 400);
}

// ---- Character descriptors -----------------------------------------------------

void PCLInitTTCharHeader(PCLTTCHARHEADER* h, WORD glyph, WORD length) {
  h->bFormat = 15;
  h->bContinuation = 0;
  h->bDescriptorSize = 2;
  h->bClass = 15;
  // The 4 covers the size field itself and the glyph id, so a 100-byte glyph is stated as 104.
  TTF_PutU16(h->abDataSize, static_cast<WORD>(length + 4));
  TTF_PutU16(h->abGlyphId, glyph);
}

BYTE PCLTTCharChecksum(const PCLTTCHARHEADER* h, const BYTE* glyph, DWORD length) {
  // Bytes 4 to 7 are the data size and the glyph id, so PCLInitTTCharHeader must have filled the
  // header first. A null glyph adds nothing, which suits an empty one.
  BYTE sum = SumBytes(reinterpret_cast<const BYTE*>(h) + 4, 4);
  if (glyph) sum = static_cast<BYTE>(sum + SumBytes(glyph, length));
  return static_cast<BYTE>(0x100 - sum);
}

void PCLInitBitmapCharDesc(PCLBITMAPCHARDESC* d, SHORT left, SHORT top, WORD width, WORD height, SHORT deltaX) {
  std::memset(d, 0, sizeof *d);
  d->bFormat = 4;
  d->bContinuation = 0;
  d->bDescriptorSize = 14;
  d->bClass = 1;
  // The casts keep the two's complement bits, so a left offset of -2 is stored as FF FE.
  TTF_PutU16(d->abLeftOffset, static_cast<WORD>(left));
  TTF_PutU16(d->abTopOffset, static_cast<WORD>(top));
  TTF_PutU16(d->abWidth, width);
  TTF_PutU16(d->abHeight, height);
  TTF_PutU16(d->abDeltaX, static_cast<WORD>(deltaX));
}

// ---- Glyph data ----------------------------------------------------------------

const BYTE* TTF_LocateGlyph(const BYTE* glyf, DWORD cjGlyf, const BYTE* loca, DWORD cjLoca, BOOL longLoca,
                            WORD glyph, DWORD* length) {
  if (length) *length = 0;
  if (!glyf || !loca) return nullptr;
  DWORD start, end;
  const DWORD g = glyph;
  if (longLoca) {
    // A glyph's end is the next entry's start, so two entries must be readable: glyph 5 needs 7
    // entries, 28 bytes here and 14 with short offsets.
    if ((g + 2) * 4 > cjLoca) return nullptr;
    start = TTF_GetU32(loca + 4 * g);
    end = TTF_GetU32(loca + 4 * g + 4);
  } else {
    if ((g + 2) * 2 > cjLoca) return nullptr;
    start = 2u * TTF_GetU16(loca + 2 * g);
    end = 2u * TTF_GetU16(loca + 2 * g + 2);
  }
  if (end < start || end > cjGlyf) return nullptr;
  if (length) *length = end - start;
  return glyf + start;
}

BOOL TTF_NextComponent(const BYTE* glyph, DWORD length, DWORD* pos, WORD* component) {
  // The glyph is not checked for being composite; callers need TTF_IsComposite first, or outline
  // data would be read as component records.
  if (!glyph || !pos || *pos == kComponentsDone) return FALSE;
  const DWORD at = *pos == 0 ? kGlyphHeaderSize : *pos;
  if (at > length || length - at < 4) {
    *pos = kComponentsDone;
    return FALSE;
  }
  const WORD flags = TTF_GetU16(glyph + at);
  // A record is flags and glyph index (4 bytes), two arguments as words or bytes, then an optional
  // transform: one scale, separate x and y scales, or a 2 x 2 matrix. Flags 0x0021 at position 10
  // mean word arguments and more to come: 8 bytes, next position 18.
  DWORD record = 4 + ((flags & 0x0001) ? 4 : 2);
  if (flags & 0x0008) record += 2;
  else if (flags & 0x0040) record += 4;
  else if (flags & 0x0080) record += 8;
  if (length - at < record) {
    *pos = kComponentsDone;
    return FALSE;
  }
  // Reached only when the whole record fits, so a truncated record leaves *component untouched.
  if (component) *component = TTF_GetU16(glyph + at + 2);
  *pos = (flags & 0x0020) ? at + record : kComponentsDone;
  return TRUE;
}
