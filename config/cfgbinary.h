// The compiled configuration of a printer model: one fixed block of 1364
// bytes (a packed 92-byte header, then 53 section descriptors) plus one
// movable block per section that holds data.
//
// The same bytes are stored in the configuration file next to the printer
// description and in the printer data value "BDD_Data": the fixed block with
// the word at 0x00 and every descriptor's handle and pointer cleared, then the
// data of every section whose total is non-zero, in section order, each
// exactly "total" bytes. All values are little-endian; lengths are 1/720 inch.
#pragma once

#include <cstddef>

#include "plat/base.h"

// Format version at header offset 0x04.
enum : WORD { CFG_VERSION = 33 };

// Printer language at header offset 0x0A.
enum : DWORD {
  CFG_LANG_NONE = 0,
  CFG_LANG_PCL5 = 1,   // "pcl5"
  CFG_LANG_PCLXL = 4,  // "pcl6" or "pclxl"
  CFG_LANG_GDI = 8,    // "gdi"
  CFG_LANG_PS = 16,    // "ps"
};

// Feature bits at header offset 0x50.
enum CFGFLAGS : DWORD {
  CFG_APPLY_IN_APPS = 0x1,
  CFG_APPLY_IN_PRINTERS = 0x2,
  CFG_HIDE_ROM_FONTS = 0x4,
  CFG_PRINTER_HALFTONE = 0x8,
  CFG_DRIVER_HALFTONE = 0x10,
  CFG_PRINTER_HALFTONE_DEFAULT = 0x20,
  CFG_DUPLEX = 0x40,
  CFG_COLLATE = 0x80,
  CFG_METRIC = 0x100,
  CFG_TEXT_CLIPPING = 0x200,
  CFG_LANDSCAPE_MINUS90 = 0x400,
  CFG_LOCK_PAPER_BOOKLET = 0x800,
  CFG_LOCK_PAPER_ZOOM = 0x1000,
  CFG_LOCK_PAPER_FITTOSIZE = 0x2000,
  CFG_LOCK_PAPER_BINDMARGINS = 0x4000,
  CFG_LOCK_PAPER_NUP = 0x8000,
  CFG_DRIVER_SCALING = 0x10000,
  CFG_DRIVER_TRANSLATION = 0x20000,
  CFG_STAPLER = 0x40000,
  CFG_DRIVER_FILLTRAPS = 0x80000,
  CFG_DRIVER_RASTERROTATION = 0x100000,
  CFG_DRIVER_STROKETRAPS = 0x200000,
  CFG_LOAD_BALANCING = 0x400000,
  CFG_RESTRICT_CLIENT = 0x800000,

  CFG_FLAGS_ALL = 0xFFFFFF,
  // The bits a description sets by leaving their keywords out.
  CFG_FLAGS_DEFAULT = CFG_LOCK_PAPER_BOOKLET | CFG_LOCK_PAPER_ZOOM | CFG_LOCK_PAPER_FITTOSIZE |
                      CFG_LOCK_PAPER_NUP | CFG_DRIVER_SCALING | CFG_DRIVER_TRANSLATION |
                      CFG_RESTRICT_CLIENT,
};
static_assert(CFG_FLAGS_DEFAULT == 0x0083B800);

// One section descriptor. A section whose total is 0 has no data block and is
// absent, whatever its count and size say.
struct SECTINFO {
  DWORD dwCount;   // entries
  DWORD dwSize;    // bytes per entry
  DWORD dwTotal;   // bytes of data: count x size (section 40: twice that)
  LONG lDefault;   // default entry index, 0 when the description gives none
  HGLOBAL hData;   // movable block of the data; 0 when absent and when stored
  LPVOID pData;    // the block while locked; 0 otherwise and when stored
};
static_assert(sizeof(SECTINFO) == 24);
static_assert(offsetof(SECTINFO, dwCount) == 0);
static_assert(offsetof(SECTINFO, dwSize) == 4);
static_assert(offsetof(SECTINFO, dwTotal) == 8);
static_assert(offsetof(SECTINFO, lDefault) == 12);
static_assert(offsetof(SECTINFO, hData) == 16);
static_assert(offsetof(SECTINFO, pData) == 20);

// The section numbers. W marks UTF-16 text entries of (longest + 1) x 2 bytes,
// A marks ANSI text entries of longest + 1 bytes, both zero-padded.
enum CFGSECTION : int {
  SECT_PAPER_NAMES = 0,          // W
  SECT_PAPER_KEYWORDS = 1,       // W
  SECT_PAPER_GEOMETRY = 2,       // CFGPAPERGEOMETRY[2] per paper: all portrait, then all landscape
  SECT_PAPER_CODES = 3,          // W, PCL paper-size code
  SECT_PAPER_IDS = 4,            // WORD DMPAPER values
  SECT_TRAY_NAMES = 5,           // W
  SECT_TRAY_KEYWORDS = 6,        // W
  SECT_TRAY_CODES = 7,           // W, PCL paper-source code
  SECT_TRAY_IDS = 8,             // WORD DMBIN values
  SECT_RES_NAMES = 9,            // W
  SECT_RES_KEYWORDS = 10,        // W
  SECT_RES_CODES = 11,           // W
  SECT_RES_VALUES = 12,          // CFGRESOLUTION
  SECT_MODEL = 13,               // A, one entry ("Product:")
  SECT_FILE_VERSION = 14,        // A, one entry ("FileVersion:")
  SECT_PLUGIN = 15,              // W, one entry ("PlugIn:")
  SECT_BIN_NAMES = 16,           // W
  SECT_BIN_KEYWORDS = 17,        // W
  SECT_BIN_CODES = 18,           // W
  SECT_BIN_FLAGS = 19,           // WORD, BINFLAG_*
  SECT_MEDIA_NAMES = 20,         // W
  SECT_MEDIA_KEYWORDS = 21,      // W
  SECT_MEDIA_CODES = 22,         // W
  SECT_PORTRAIT_CMD = 23,        // A, one entry
  SECT_LANDSCAPE_CMD = 24,       // A, one entry
  SECT_RENDERER = 25,            // W, one entry ("ADSRenderer:"); only its presence matters
  SECT_FONTMAP_NAMES = 26,       // W
  SECT_FONTMAP_KEYWORDS = 27,    // W
  SECT_FONTMAP_CODES = 28,       // W, always absent
  SECT_FONTMAP_IDS = 29,         // WORD, FONTMAP_*
  SECT_DOWNLOAD_NAMES = 30,      // W
  SECT_DOWNLOAD_KEYWORDS = 31,   // W
  SECT_DOWNLOAD_IDS = 32,        // WORD, DOWNLOAD_*
  SECT_HALFTONE_NAMES = 33,      // W
  SECT_HALFTONE_KEYWORDS = 34,   // W
  SECT_HALFTONE_IDS = 35,        // WORD, HALFTONE_* or 257 upward
  SECT_HALFTONE_MATRICES = 36,   // CFGHTMATRIX
  SECT_HALFTONE_DATA = 37,       // one entry holding all threshold matrices
  SECT_INSERT_KEY = 38,          // A, one entry ("Insertion" by default)
  SECT_INSERT_CODES = 39,        // A, one entry per insertion type
  SECT_PAGE_PIXELS = 40,         // CFGPIXELS, portrait block then landscape block
  SECT_ENV_NAMES = 41,           // W
  SECT_ENV_VALUES = 42,          // W, entry i belongs to name i
  SECT_COLORMAP_KEYWORDS = 43,   // W (keyword before display name)
  SECT_COLORMAP_NAMES = 44,      // W
  SECT_COLORMAP_CODES = 45,      // W
  SECT_COLORMAP_GRAY = 46,       // WORD, 1 for a grayscale map
  SECT_COLORSPACE_KEYWORDS = 47, // W (keyword before display name)
  SECT_COLORSPACE_NAMES = 48,    // W
  SECT_COLORSPACE_CODES = 49,    // W
  SECT_PRNHT_NAMES = 50,         // W
  SECT_PRNHT_KEYWORDS = 51,      // W
  SECT_PRNHT_CODES = 52,         // W
  SECT_COUNT = 53,
};

// The packed header; its fields sit at unaligned offsets, so read and write
// them by value and never bind a pointer or reference to one.
#pragma pack(push, 1)
struct CFGHEADER {
  DWORD dwReserved0;       // 0 when stored; the parsed description while compiling
  WORD wVersion;           // CFG_VERSION
  BYTE abReserved1[4];
  DWORD dwLanguage;        // CFG_LANG_*
  DWORD dwEmulation;       // default EMULATION value, 0 when none
  BYTE bLangId;            // primary language identifier, 9 (English) by default
  DWORD adwReserved2[3];
  LONG lCustMinWidth;      // custom paper limits, 0 = no limit / no custom paper
  LONG lCustMinLength;
  LONG lCustMaxWidth;
  LONG lCustMaxLength;
  LONG lCustDefWidth;
  LONG lCustDefLength;
  LONG lCustLeft;          // custom paper margins
  LONG lCustTop;
  LONG lCustRight;
  LONG lCustBottom;
  LONG lCustPaperIndex;    // position of the custom paper, -1 when none
  LONG lCustAliasIndex;    // paper standing for the custom paper, -1 when none
  BYTE bDefaultPitch;      // 12 by default
  DWORD dwFlags;           // CFGFLAGS
  DWORD dwThroughput;      // pages per minute, 6 by default
  DWORD dwReserved3;
};
#pragma pack(pop)
static_assert(sizeof(CFGHEADER) == 92);
static_assert(offsetof(CFGHEADER, dwReserved0) == 0x00);
static_assert(offsetof(CFGHEADER, wVersion) == 0x04);
static_assert(offsetof(CFGHEADER, abReserved1) == 0x06);
static_assert(offsetof(CFGHEADER, dwLanguage) == 0x0A);
static_assert(offsetof(CFGHEADER, dwEmulation) == 0x0E);
static_assert(offsetof(CFGHEADER, bLangId) == 0x12);
static_assert(offsetof(CFGHEADER, adwReserved2) == 0x13);
static_assert(offsetof(CFGHEADER, lCustMinWidth) == 0x1F);
static_assert(offsetof(CFGHEADER, lCustMinLength) == 0x23);
static_assert(offsetof(CFGHEADER, lCustMaxWidth) == 0x27);
static_assert(offsetof(CFGHEADER, lCustMaxLength) == 0x2B);
static_assert(offsetof(CFGHEADER, lCustDefWidth) == 0x2F);
static_assert(offsetof(CFGHEADER, lCustDefLength) == 0x33);
static_assert(offsetof(CFGHEADER, lCustLeft) == 0x37);
static_assert(offsetof(CFGHEADER, lCustTop) == 0x3B);
static_assert(offsetof(CFGHEADER, lCustRight) == 0x3F);
static_assert(offsetof(CFGHEADER, lCustBottom) == 0x43);
static_assert(offsetof(CFGHEADER, lCustPaperIndex) == 0x47);
static_assert(offsetof(CFGHEADER, lCustAliasIndex) == 0x4B);
static_assert(offsetof(CFGHEADER, bDefaultPitch) == 0x4F);
static_assert(offsetof(CFGHEADER, dwFlags) == 0x50);
static_assert(offsetof(CFGHEADER, dwThroughput) == 0x54);
static_assert(offsetof(CFGHEADER, dwReserved3) == 0x58);

// The longest length a configuration holds, in 1/720 inch: paper sizes,
// printable areas and the custom-paper limits and margins. Its 0.1 mm value
// (x 254 / 720) still fits the devmode's 16-bit paper fields, and every
// product the driver forms of such lengths stays inside 32 bits.
enum : LONG { CFG_MAX_LENGTH = (32768L * 720 - 1) / 254 };
static_assert(CFG_MAX_LENGTH == 92885);
static_assert(LONGLONG(CFG_MAX_LENGTH) * 254 / 720 <= 32767);

// The fixed block. The header is kept in its own packed record so that the
// descriptor array stays aligned and can be handed to the routines below.
struct CFGBINARY {
  CFGHEADER hdr;
  SECTINFO aSectInfo[SECT_COUNT];
};
static_assert(offsetof(CFGBINARY, aSectInfo) == 0x5C);
static_assert(sizeof(CFGBINARY) == 1364);
enum : DWORD { CFGBINARY_SIZE = sizeof(CFGBINARY) };

// Section 2: one paper in one orientation. Entry size 56 holds both records;
// record i is paper i in portrait, record P + i paper i in landscape.
struct CFGPAPERGEOMETRY {
  LONG lWidth;
  LONG lLength;
  LONG lFeed;  // FEED_*
  LONG lLeft;  // printable area offsets
  LONG lTop;
  LONG lPrintWidth;
  LONG lPrintLength;
};
static_assert(sizeof(CFGPAPERGEOMETRY) == 28);
enum : DWORD { CFG_PAPER_GEOMETRY_ENTRY = 2 * sizeof(CFGPAPERGEOMETRY) };
static_assert(CFG_PAPER_GEOMETRY_ENTRY == 56);

enum : LONG { FEED_SHORT_EDGE = 0, FEED_LONG_EDGE = 1, FEED_OTHER = -1 };

// Section 12: one resolution.
struct CFGRESOLUTION {
  DWORD dwXdpi;
  DWORD dwYdpi;
};
static_assert(sizeof(CFGRESOLUTION) == 8);

// Section 19 bits.
enum : WORD { BINFLAG_REVERSE = 0x1, BINFLAG_STAPLE_BOTTOM = 0x2 };

// Section 29 values.
enum : WORD {
  FONTMAP_AUTOMATCHROM = 0,
  FONTMAP_FORCEHOST = 1,
  FONTMAP_FORCEROM = 2,
  FONTMAP_USERSUB = 3,
  FONTMAP_AUTOMATCHHOST = 4,
  FONTMAP_SUPPRESS = 5,
};

// Section 32 values.
enum : WORD { DOWNLOAD_BITMAP = 0, DOWNLOAD_OUTLINE = 1 };

// Section 35 values of the built-in matrices; other halftones count from 257.
enum : WORD {
  HALFTONE_QRV_FINE = 0,
  HALFTONE_LJ_HIGHCONTRAST = 1,
  HALFTONE_MS_NONE = 2,
  HALFTONE_MS_COARSE = 3,
  HALFTONE_MS_FINE = 4,
  HALFTONE_MS_LINEART = 5,
  HALFTONE_PS_CLUSTER = 6,
  HALFTONE_QRV_GRAY64 = 7,
  HALFTONE_FIRST_CUSTOM = 257,
};

// Identifiers given to papers and trays without a match.
enum : WORD { PAPERID_CUSTOM = 256, PAPERID_FIRST_UNMATCHED = 257, TRAYID_FIRST_UNMATCHED = 256 };

// Section 36: where one halftone's thresholds sit in section 37; all zero for
// a halftone without a matrix.
struct CFGHTMATRIX {
  DWORD dwWidth;
  DWORD dwHeight;
  DWORD dwReserved;
  DWORD dwOffset;  // byte offset in the data of section 37
};
static_assert(sizeof(CFGHTMATRIX) == 16);

// Section 40: pixels of one paper at one resolution. Pair p x R + r of the
// first block is portrait, of the second landscape.
struct CFGPIXELS {
  LONG cx;
  LONG cy;
};
static_assert(sizeof(CFGPIXELS) == 8);

// The predefined sheet-insertion types and their codes (section 39).
enum : DWORD { INSERT_PREDEFINED = 14 };
extern const char* const g_InsertionCodes[INSERT_PREDEFINED];
extern const char g_DefaultInsertionKey[];  // "Insertion"

// One row of SetSizeInfo.
struct SIZEROW {
  int nSection;
  DWORD dwMultiplier;
  DWORD dwAddend;
};

// Header defaults of a configuration before a description is compiled into it:
// version 33, language id 9, pitch 12, default CFGFLAGS, 6 pages a minute,
// no custom paper (indices -1). Descriptors are left alone.
void SetCfgDefaults(CFGBINARY* cfg);

void InitSectionInfo(SECTINFO* sect, int n);
BOOL AllocSectionHandles(SECTINFO* sect, int n);
BOOL LockSectionHandles(SECTINFO* sect, int n);
void UnlockSectionHandles(SECTINFO* sect, int n);
void FreeSectionHandles(SECTINFO* sect, int n);
void SetSizeInfo(SECTINFO* sect, const SIZEROW* rows, int rowCount, DWORD entryCount);

// Sizes, allocates and fills section 39 with the given codes, one entry per
// code (null codes give an empty entry). The section must have no block yet.
BOOL SetInsertionCodes(SECTINFO* sect, const char* const* codes, DWORD count);

// Checks a fixed block read from a stored form that holds dataBytes bytes of
// section data behind it: version 33, every present section's count, size and
// total consistent with its entry form, default index inside the list, and
// the totals together within dataBytes.
BOOL CheckCfgBinary(const CFGBINARY* cfg, DWORD dataBytes);

// Bytes of the stored form of cfg (fixed block plus all section totals); 0
// when it does not fit in 32 bits.
DWORD GetCfgBinarySize(const CFGBINARY* cfg);
// Writes the stored form into out; FALSE when out holds fewer than
// GetCfgBinarySize bytes or a present section has no readable block.
BOOL StoreCfgBinary(const CFGBINARY* cfg, BYTE* out, DWORD outBytes);

// Loads a stored configuration file into cfg with fresh, unlocked section
// blocks. On failure cfg is left as it was and no block is left behind.
BOOL ReadCfgBinary(CFGBINARY* cfg, LPCWSTR path);

// Companion name: the path with its last three characters replaced by "bdd"
// (kind 1) or "ptr" (kind 2). FALSE for other kinds, for a path of fewer than
// three characters and when the name and its terminator do not fit in
// cchOut characters; out then holds an empty string when it has room.
BOOL MakeCfgBinaryName(LPCWSTR path, LPWSTR out, DWORD cchOut, int kind);
