// TrueType data and the PCL soft-font records built from it, shared by the
// text path of the graphics library and the watermark font of the job
// stream: the glyph map of a format-4 character map, the 72-byte PCL
// TrueType font header with its "PA" and "GT" segments, the PCL bitmap font
// header, the two character descriptors and the small big-endian helpers.
//
// Every multi-byte field of a PCL header, segment or character descriptor and
// every TrueType value is big-endian; the records therefore hold such fields
// as byte arrays, filled with TTF_PutU16 / TTF_PutU32.
//
// Every routine that reads font data is given the number of bytes it may read
// and fails (or answers 0) instead of reading past them.
#pragma once

#include <cstddef>

#include "plat/base.h"

// ---- Big-endian access ---------------------------------------------------------

inline WORD TTF_GetU16(const BYTE* p) { return static_cast<WORD>((p[0] << 8) | p[1]); }
inline SHORT TTF_GetS16(const BYTE* p) { return static_cast<SHORT>(TTF_GetU16(p)); }
inline DWORD TTF_GetU32(const BYTE* p) {
  return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) | (static_cast<DWORD>(p[2]) << 8) | p[3];
}
inline void TTF_PutU16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v >> 8);
  p[1] = static_cast<BYTE>(v);
}
inline void TTF_PutU32(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v >> 24);
  p[1] = static_cast<BYTE>(v >> 16);
  p[2] = static_cast<BYTE>(v >> 8);
  p[3] = static_cast<BYTE>(v);
}
// A table tag as the 32-bit big-endian value of its four bytes.
constexpr DWORD TTF_Tag(char a, char b, char c, char d) {
  return (static_cast<DWORD>(static_cast<BYTE>(a)) << 24) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 16) |
         (static_cast<DWORD>(static_cast<BYTE>(c)) << 8) | static_cast<BYTE>(d);
}

// ---- TrueType image ------------------------------------------------------------

constexpr DWORD TTF_OFFSET_TABLE_SIZE = 12;  // sfnt version, numTables, searchRange, entrySelector, rangeShift
constexpr DWORD TTF_DIRENTRY_SIZE = 16;      // tag, checksum, offset, length
constexpr DWORD TTF_TTC_HEADER_SIZE = 12;    // "ttcf", version, font count; the offsets follow
constexpr DWORD TTF_HEAD_SIZE = 54;          // bytes of "head" sent in the GT segment
constexpr DWORD TTF_HHEA_SIZE = 36;
constexpr DWORD TTF_MAXP_SIZE = 32;
// Field offsets inside the tables.
constexpr DWORD TTF_HEAD_UNITSPEREM = 18;
constexpr DWORD TTF_HEAD_XMIN = 36;  // xMin, yMin, xMax, yMax: s16 each
constexpr DWORD TTF_HEAD_INDEXTOLOCFORMAT = 50;
constexpr DWORD TTF_HHEA_NUMBEROFHMETRICS = 34;
constexpr DWORD TTF_OS2_XAVGCHARWIDTH = 2;
constexpr DWORD TTF_OS2_USWIDTHCLASS = 6;
constexpr DWORD TTF_OS2_YSTRIKEOUTSIZE = 26;
constexpr DWORD TTF_OS2_YSTRIKEOUTPOSITION = 28;
constexpr DWORD TTF_OS2_PANOSE = 32;  // 10 bytes

// The directory entry of `tag` in the offset table at offsetTable (the last
// one when the tag occurs twice), or null: also null when the offset table or
// its directory does not lie within [image, image + cjImage).
const BYTE* TTF_FindDirEntry(const BYTE* image, DWORD cjImage, const BYTE* offsetTable, DWORD tag);
// The data of a directory entry when the whole table (offset + length) lies
// within the image, with its length; else null.
const BYTE* TTF_TableData(const BYTE* image, DWORD cjImage, const BYTE* entry, DWORD* length);

// ---- Glyph map -----------------------------------------------------------------

// The glyph map of a format-4 character map (platform 3), in host order. The
// four arrays are movable global-memory blocks (DrvAlloc) of segment count x 2
// bytes plus one word: the id range offsets carry, behind the last segment,
// the number of entries of the glyph id array that lie within the character
// map, so that no lookup reads past it. The glyph id array holds big-endian
// values; whether it is owned is up to the map's keeper (the graphics
// library points it into the font image; the job stream keeps its own copy).
struct TTGLYPHMAP {
  WORD wPlatformId;  // platform id of the encoding record examined last (3 when a map was built)
  WORD wEncodingId;  // 0 symbol, 1 Unicode (the graphics library also takes 2)
  WORD wFormat;      // 4 for a usable map
  WORD cSegments;
  WORD* pStartCodes;
  WORD* pEndCodes;
  WORD* pIdDeltas;
  WORD* pIdRangeOffsets;
  const BYTE* pGlyphIds;
};
static_assert(sizeof(TTGLYPHMAP) == 28);
static_assert(offsetof(TTGLYPHMAP, wFormat) == 4 && offsetof(TTGLYPHMAP, cSegments) == 6);
static_assert(offsetof(TTGLYPHMAP, pStartCodes) == 8 && offsetof(TTGLYPHMAP, pEndCodes) == 12);
static_assert(offsetof(TTGLYPHMAP, pIdDeltas) == 16 && offsetof(TTGLYPHMAP, pIdRangeOffsets) == 20);
static_assert(offsetof(TTGLYPHMAP, pGlyphIds) == 24);

// Frees the four arrays (and the glyph id array when ownsGlyphIds) and zeroes
// the map.
void TTF_FreeGlyphMap(TTGLYPHMAP* map, BOOL ownsGlyphIds);

// Builds `map` from a "cmap" table of cjCmap readable bytes: the first
// encoding record of platform 3 with an encoding id of at most maxEncoding
// (2 for the graphics library, 1 for the job stream) is taken, and its
// subtable must be of format 4. The old arrays are freed first (with the
// glyph id array when copyGlyphIds). With copyGlyphIds the rest of the
// subtable behind the id range offsets is copied into an own block
// (DrvAlloc), otherwise pGlyphIds points into the cmap data. Arrays allocated
// before a failure stay in the map. TRUE when a map was built.
BOOL TTF_MapFromCmap(TTGLYPHMAP* map, const BYTE* cmap, DWORD cjCmap, WORD maxEncoding, BOOL copyGlyphIds);

// TRUE when the map is the symbol map: (first start code & 0xF000) = 0xF000.
BOOL TTF_IsSymbolMap(const TTGLYPHMAP* map);
// The glyph of character c (already in the map's encoding: 0xF0xx for a
// symbol map, UTF-16 otherwise) by the format-4 rules; 0 when unmapped, when
// the map is incomplete or when the glyph id entry lies outside the map.
WORD TTF_MapLookup(const TTGLYPHMAP* map, WORD c);
// The graphics library's lookup of a one-byte character code: encoding 0
// looks up (code | 0xF000) on a symbol map, else the low byte; other
// encodings look up the UTF-16 value of the low byte in the ANSI code page.
WORD CharToGlyphIndex(const TTGLYPHMAP* map, WORD code);

// The advance width (the first field of its "hmtx" entry, in host order) of
// `glyph`, from an "hmtx" table of cjHmtx bytes with
// numberOfHMetrics entries. Glyphs at or past numberOfHMetrics take the last
// entry's advance (the TrueType rule); 0 when the entry lies outside the
// table.
WORD TTF_HmtxAdvance(const BYTE* hmtx, DWORD cjHmtx, WORD numberOfHMetrics, WORD glyph);

// ---- Small helpers -------------------------------------------------------------

// A big-endian u32 table length (as stored) in host order, rounded up to a
// multiple of 4.
DWORD ByteModulus(DWORD bigEndianLength);
// Writes padded - length zero bytes at dst (none when padded <= length);
// returns the position behind them.
BYTE* PadWithZero(BYTE* dst, DWORD length, DWORD padded);
// a - b of two big-endian 16-bit values, in host order.
SHORT ShortSub(WORD bigEndianA, WORD bigEndianB);
// PCL stroke weight of an exact multiple of 100 (100 -> -5 ... 900 -> 5; 400
// and every other value 0).
SHORT PCLWeightFromHundreds(LONG weight);
// A Windows weight rounded up to the next multiple of 100, then mapped as
// PCLWeightFromHundreds.
SHORT WinwtToPCLWt(LONG weight);
// PCL width type of an "OS/2" usWidthClass: 1 -> -5, 2 -> -4, 3, 4 -> -2,
// 6, 7 -> 2, 8, 9 -> 3, others 0.
signed char PCLWidthType(WORD widthClass);
// a x b / c in 64 bits, rounded to nearest (halves away from zero); -1 when c
// is 0 or the result does not fit 32 bits.
LONG TTF_MulDiv(LONG a, LONG b, LONG c);
// Design units to device dots at `size` 1/100 point and `resolution` dpi.
LONG DesignToDevice(LONG value, LONG unitsPerEm, LONG size, LONG resolution);

// ---- PCL TrueType font header (format 15 / 16) ---------------------------------

constexpr WORD PCL_SYMBOLSET_19U = 629;  // 19 x 32 + 'U' - 64
constexpr BYTE PCL_TYPEFACE_LSB = 254;
constexpr DWORD TT_GTDATA_FORMAT15_MAX = 0xFFFF;

#pragma pack(push, 1)
struct PCLTTFONTHEADER {
  BYTE abDescriptorSize[2];  // 0: 72
  BYTE bHeaderFormat;        // 2: 15, or 16 with four-byte segment sizes
  BYTE bFontType;            // 3: 2
  BYTE bStyleMSB;            // 4
  BYTE bReserved;            // 5
  BYTE abBaseline[2];        // 6
  BYTE abCellWidth[2];       // 8: head xMax - xMin
  BYTE abCellHeight[2];      // 10: head yMax - yMin
  BYTE bOrientation;         // 12
  BYTE bSpacing;             // 13: 1 proportional
  BYTE abSymbolSet[2];       // 14: 629
  BYTE abPitch[2];           // 16: advance of the glyph of code 32
  BYTE abHeight[2];          // 18
  BYTE abXHeight[2];         // 20
  signed char cWidthType;          // 22
  BYTE bStyleLSB;            // 23
  signed char cStrokeWeight;       // 24
  BYTE bTypefaceLSB;         // 25: 254
  BYTE bTypefaceMSB;         // 26
  BYTE bSerifStyle;          // 27
  BYTE bQuality;             // 28
  signed char cPlacement;          // 29
  signed char cUnderlinePosition;  // 30
  BYTE bUnderlineThickness;  // 31
  BYTE abTextHeight[2];      // 32
  BYTE abTextWidth[2];       // 34: average width
  BYTE abFirstCode[2];       // 36: 0
  BYTE abLastCode[2];        // 38: 255
  BYTE bPitchExtended;       // 40
  BYTE bHeightExtended;      // 41
  BYTE abCapHeight[2];       // 42
  BYTE abFontNumber[4];      // 44
  CHAR achFontName[16];      // 48: zero-filled, unterminated when 16 or longer
  BYTE abScaleFactor[2];     // 64: head unitsPerEm
  BYTE abMasterUnderlinePosition[2];   // 66: the strikeout position
  BYTE abMasterUnderlineThickness[2];  // 68: the strikeout size
  BYTE bScalingTechnology;   // 70: 1 TrueType
  BYTE bVariety;             // 71
};
#pragma pack(pop)
static_assert(sizeof(PCLTTFONTHEADER) == 72);
static_assert(offsetof(PCLTTFONTHEADER, abCellWidth) == 8 && offsetof(PCLTTFONTHEADER, abSymbolSet) == 14);
static_assert(offsetof(PCLTTFONTHEADER, cWidthType) == 22 && offsetof(PCLTTFONTHEADER, cStrokeWeight) == 24);
static_assert(offsetof(PCLTTFONTHEADER, bTypefaceLSB) == 25 && offsetof(PCLTTFONTHEADER, abTextWidth) == 34);
static_assert(offsetof(PCLTTFONTHEADER, abLastCode) == 38 && offsetof(PCLTTFONTHEADER, abFontNumber) == 44);
static_assert(offsetof(PCLTTFONTHEADER, achFontName) == 48 && offsetof(PCLTTFONTHEADER, abScaleFactor) == 64);
static_assert(offsetof(PCLTTFONTHEADER, abMasterUnderlineThickness) == 68);
static_assert(offsetof(PCLTTFONTHEADER, bScalingTechnology) == 70 && offsetof(PCLTTFONTHEADER, bVariety) == 71);

// Fills the fields that every TrueType soft font header carries: descriptor
// size 72, format 15, font type 2, spacing 1, symbol set 629, typeface 254,
// codes 0 to 255, scaling technology 1; every other byte 0.
void PCLInitTTFontHeader(PCLTTFONTHEADER* header);
// Copies the first 16 bytes of an ANSI name into the header's font name,
// zero-filling after a shorter name (no terminator when 16 or longer).
void PCLSetHeaderFontName(CHAR dst[16], const CHAR* name);

// One table of the reduced font of the "GT" segment. Absent tables have a
// null entry.
struct TTGTTABLE {
  const BYTE* pEntry;  // the font's 16-byte directory entry (tag, checksum, offset, length)
  const BYTE* pData;   // the table's data
  DWORD cjData;        // bytes readable at pData; less than the table length leaves zeros
};
// Order of the tables in the GT segment ("gdir" comes between fpgm and head
// and takes no data).
enum TTGTSLOT { TTGT_CVT, TTGT_FPGM, TTGT_HEAD, TTGT_HHEA, TTGT_HMTX, TTGT_MAXP, TTGT_PREP, TTGT_SLOTS };

// The sizes of one font block: GT data, whole block, format.
struct TTFONTBLOCKSIZE {
  DWORD cEntries;   // directory entries of the GT data, "gdir" included
  DWORD cjGTData;   // 12 + 16 x entries + the padded table lengths
  BOOL bFormat16;   // cjGTData > 0xFFFF: four-byte segment sizes
  DWORD cjTotal;    // 72 + (2 + w + 10) + (2 + w + GT) + (2 + w) + 2
};
// FALSE when head, hhea, hmtx or maxp is missing.
BOOL TTF_FontBlockSize(const TTGTTABLE tables[TTGT_SLOTS], TTFONTBLOCKSIZE* size);
// Assembles header, "PA" (the 10 panose bytes), "GT" (offset table of 12
// bytes with numTables replaced, the directory and the tables), the null
// segment, the reserved byte and the checksum into one zeroed block of
// size->cjTotal bytes (DrvAlloc; the caller frees it). The header's format
// byte is set from the size. Table data are copied up to the least of the
// directory length, the bytes readable and, for head, hhea and maxp, the
// 54, 36 and 32 bytes the segment carries. Null when a required table is
// missing or on allocation failure.
BYTE* TTF_BuildFontBlock(const PCLTTFONTHEADER* header, const BYTE panose[10], const BYTE* offsetTable,
                         const TTGTTABLE tables[TTGT_SLOTS], TTFONTBLOCKSIZE* size);
// The checksum byte of a font block: 256 minus the sum of the bytes from
// offset 64 to the byte before the last, modulo 256.
BYTE TTF_FontBlockChecksum(const BYTE* block, DWORD cjTotal);

// ---- PCL bitmap font header (format 0 / 20) ------------------------------------

#pragma pack(push, 1)
struct PCLBITMAPFONTHEADER {
  BYTE abDescriptorSize[2];  // 0: 64 or 68
  BYTE bHeaderFormat;        // 2: 0 or 20
  BYTE bFontType;            // 3: 2
  BYTE bStyleMSB;            // 4
  BYTE bReserved;            // 5
  BYTE abBaseline[2];        // 6
  BYTE abCellWidth[2];       // 8
  BYTE abCellHeight[2];      // 10
  BYTE bOrientation;         // 12
  BYTE bSpacing;             // 13: 1
  BYTE abSymbolSet[2];       // 14: 629
  BYTE abPitch[2];           // 16: quarter dots
  BYTE abHeight[2];          // 18: quarter dots
  BYTE abXHeight[2];         // 20
  signed char cWidthType;          // 22
  BYTE bStyleLSB;            // 23
  signed char cStrokeWeight;       // 24
  BYTE bTypefaceLSB;         // 25: 254
  BYTE bTypefaceMSB;         // 26
  BYTE abReserved27[9];      // 27: serif style .. text width, 0
  BYTE abFirstCode[2];       // 36: 0
  BYTE abLastCode[2];        // 38: 255
  BYTE bPitchExtended;       // 40
  BYTE bHeightExtended;      // 41
  BYTE abCapHeight[2];       // 42
  BYTE abFontNumber[4];      // 44
  CHAR achFontName[16];      // 48
  BYTE abXResolution[2];     // 64: format 20 only
  BYTE abYResolution[2];     // 66: format 20 only
};
#pragma pack(pop)
static_assert(sizeof(PCLBITMAPFONTHEADER) == 68);
static_assert(offsetof(PCLBITMAPFONTHEADER, abPitch) == 16 && offsetof(PCLBITMAPFONTHEADER, abHeight) == 18);
static_assert(offsetof(PCLBITMAPFONTHEADER, bTypefaceLSB) == 25 && offsetof(PCLBITMAPFONTHEADER, abFirstCode) == 36);
static_assert(offsetof(PCLBITMAPFONTHEADER, bHeightExtended) == 41 && offsetof(PCLBITMAPFONTHEADER, achFontName) == 48);
static_assert(offsetof(PCLBITMAPFONTHEADER, abXResolution) == 64 && offsetof(PCLBITMAPFONTHEADER, abYResolution) == 66);

// 0 (no resolution: 300 dpi) on a 300 x 300 dpi device whose EMULATION
// value without bit 0x4000 is 1, 0x8001 or 0x8002; 20 (resolution stated)
// otherwise.
BYTE PCLBitmapHeaderFormat(WORD emulation, SHORT xResolution, SHORT yResolution);
// Header with the common values for `format` (0: 64 bytes, 20: 68 bytes
// with the two resolutions): font type 2, spacing 1, symbol set 629,
// typeface 254, codes 0 to 255; every other byte 0.
void PCLInitBitmapFontHeader(PCLBITMAPFONTHEADER* header, BYTE format, SHORT xResolution, SHORT yResolution);
// Height and height-extended fields for `size` 1/100 point at `resolution`
// dpi: H = 4 x floor(resolution x size / 72); height = floor(H / 100),
// extended = floor((H mod 100) x 1024 / 400).
void PCLSetBitmapHeight(PCLBITMAPFONTHEADER* header, DWORD resolution, DWORD size);

// ---- Character descriptors -----------------------------------------------------

#pragma pack(push, 1)
// The first 8 bytes of a TrueType character (format 15, class 15); the glyph
// data, a reserved byte and the checksum follow.
struct PCLTTCHARHEADER {
  BYTE bFormat;         // 15
  BYTE bContinuation;   // 0
  BYTE bDescriptorSize; // 2
  BYTE bClass;          // 15
  BYTE abDataSize[2];   // glyph length + 4
  BYTE abGlyphId[2];
};
// A bitmap character (format 4, class 1); continuation blocks carry only the
// first two bytes (format 4, continuation 1).
struct PCLBITMAPCHARDESC {
  BYTE bFormat;          // 4
  BYTE bContinuation;    // 0, 1 in continuation blocks
  BYTE bDescriptorSize;  // 14
  BYTE bClass;           // 1
  BYTE bOrientation;     // 0
  BYTE bReserved;        // 0
  BYTE abLeftOffset[2];  // glyph origin x
  BYTE abTopOffset[2];   // rows above the baseline
  BYTE abWidth[2];       // dots
  BYTE abHeight[2];      // rows
  BYTE abDeltaX[2];      // quarter dots
};
#pragma pack(pop)
static_assert(sizeof(PCLTTCHARHEADER) == 8 && offsetof(PCLTTCHARHEADER, abDataSize) == 4);
static_assert(offsetof(PCLTTCHARHEADER, abGlyphId) == 6);
static_assert(sizeof(PCLBITMAPCHARDESC) == 16 && offsetof(PCLBITMAPCHARDESC, abLeftOffset) == 6);
static_assert(offsetof(PCLBITMAPCHARDESC, abWidth) == 10 && offsetof(PCLBITMAPCHARDESC, abDeltaX) == 14);

constexpr DWORD PCL_BITMAP_CONTINUATION_SIZE = 2;

// Header of a TrueType character for a glyph of `length` bytes.
void PCLInitTTCharHeader(PCLTTCHARHEADER* header, WORD glyph, WORD length);
// 256 minus the sum of the bytes from offset 4 of the header through the end
// of the glyph data, modulo 256.
BYTE PCLTTCharChecksum(const PCLTTCHARHEADER* header, const BYTE* glyph, DWORD length);
// Descriptor of the first block of a bitmap character.
void PCLInitBitmapCharDesc(PCLBITMAPCHARDESC* desc, SHORT left, SHORT top, WORD width, WORD height, SHORT deltaX);

// ---- Glyph data ----------------------------------------------------------------

// The bytes of glyph `glyph` in "glyf" by its "loca" entries (long offsets
// when longLoca, else short ones x 2), with its length; null when the loca
// entries or the glyph lie outside the tables or the glyph is not in "loca".
// A glyph of length 0 gives a non-null pointer (the glyf start) and length 0.
const BYTE* TTF_LocateGlyph(const BYTE* glyf, DWORD cjGlyf, const BYTE* loca, DWORD cjLoca, BOOL longLoca,
                            WORD glyph, DWORD* length);
// TRUE when the glyph is a composite (negative numberOfContours).
inline BOOL TTF_IsComposite(const BYTE* glyph, DWORD length) { return length >= 2 && (glyph[0] & 0x80) != 0; }
// Walks the component records of a composite glyph. Start with *pos = 0;
// each call gives the next component's glyph index and TRUE, FALSE after the
// last one or when a record would run past the glyph's `length` bytes.
BOOL TTF_NextComponent(const BYTE* glyph, DWORD length, DWORD* pos, WORD* component);
