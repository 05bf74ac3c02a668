// The parsed printer description: one zero-filled record with linked lists,
// filled line by line by the description reader (pddread.cpp) and its keyword
// handlers (pddparse.cpp, pdd_ht.cpp), then turned into CFGBINARY by the
// description compiler.
//
// Every list entry and every extra record is its own movable, zero-filled
// block (DrvAlloc); the record itself is a movable block reached through its
// handle. Lengths are in 1/720 inch (points x 10). All layouts are those of the
// 32-bit ABI; the sizes are pinned below.
#pragma once

#include <cstddef>

#include "plat/base.h"

// A text field: 8-bit (Windows-1252) text and its length in bytes. The text is
// terminated inside the 120 bytes whenever it is shorter than 120; a full field
// has NO terminator, so always go by sLength (PDD_TEXTLEN), never strlen.
enum : int { PDD_TEXT_MAX = 120 };
struct PDDTEXT {
  CHAR szText[PDD_TEXT_MAX];
  SHORT sLength;  // 0..120
};
static_assert(sizeof(PDDTEXT) == 122);
static_assert(offsetof(PDDTEXT, sLength) == 120);

// Extra record of an output bin (slot A): the flag word.
enum : DWORD {
  PDDBIN_REVERSE = 0x1,       // the bin stacks in reverse order ("PageStackOrder" Reverse)
  PDDBIN_STAPLE_BOTTOM = 0x2, // the stapler staples from the bottom ("StapleDirection" FromBottom)
};
struct PDDBINFLAGS {
  DWORD dwFlags;  // PDDBIN_*
};
static_assert(sizeof(PDDBINFLAGS) == 4);

// Extra record of a monochrome halftone with its own matrix (slot A).
struct PDDHTMATRIX {
  DWORD dwWidth;       // row length (threshold values per row)
  DWORD dwHeight;      // row count
  BYTE* pThresholds;   // dwHeight x dwWidth bytes, row after row; its own block
};
static_assert(sizeof(PDDHTMATRIX) == 12);

// Extra record of a colour map named by "GrayscaleMap:" (slot A).
struct PDDGRAYMARK {
  WORD wGray;  // 1
};
static_assert(sizeof(PDDGRAYMARK) == 2);

struct PDDPAPERENTRY;
struct PDDLISTENTRY;

// Extra record of a page-pixel entry (slot A): the page of one paper at one
// resolution, in device pixels.
struct PDDPAGEPIXELS {
  PDDPAPERENTRY* pPaper;
  PDDLISTENTRY* pResolution;
  LONG lPortraitX;   // portrait pixels across
  LONG lPortraitY;   // portrait pixels down
  LONG lLandscapeX;  // landscape pixels across
  LONG lLandscapeY;  // landscape pixels down
};
static_assert(sizeof(PDDPAGEPIXELS) == 24);

// One option of a list. Slot A holds, by list:
//   resolutions       horizontal dots per inch (slot B: vertical dots per inch)
//   output bins       PDDBINFLAGS*   (null until a stacking/stapling line)
//   mono halftones    PDDHTMATRIX*   (null without "CustomDriverDither")
//   colour maps       PDDGRAYMARK*   (null unless "GrayscaleMap:" names it)
//   page pixels       PDDPAGEPIXELS* (always set)
// Slot B is unused by the other lists.
struct PDDLISTENTRY {
  PDDTEXT keyword;      // option keyword, compared byte for byte with its length
  PDDTEXT translation;  // display name, empty when the description gives none
  PDDTEXT code;         // selection code text
  union {
    DWORD dwSlotA;
    DWORD dwXdpi;
    PDDBINFLAGS* pBinFlags;
    PDDHTMATRIX* pMatrix;
    PDDGRAYMARK* pGrayMark;
    PDDPAGEPIXELS* pPagePixels;
  };
  union {
    DWORD dwSlotB;
    DWORD dwYdpi;
  };
  PDDLISTENTRY* pNext;
};
static_assert(sizeof(PDDLISTENTRY) == 380);
static_assert(offsetof(PDDLISTENTRY, dwSlotA) == 368);
static_assert(offsetof(PDDLISTENTRY, dwSlotB) == 372);
static_assert(offsetof(PDDLISTENTRY, pNext) == 376);

// An imageable area: left, top, right, bottom as read; after the paper
// post-processing left, top, printable width, printable length.
struct PDDAREA {
  LONG lLeft;
  LONG lTop;
  LONG lRight;
  LONG lBottom;
};
static_assert(sizeof(PDDAREA) == 16);

// Feed direction of a paper ("PaperFeed").
enum : LONG { PDDFEED_SHORT = 0, PDDFEED_LONG = 1, PDDFEED_OTHER = -1 };

// One paper.
struct PDDPAPERENTRY {
  PDDTEXT keyword;
  PDDTEXT translation;
  PDDTEXT code;         // PCL paper-size code text
  LONG lWidth;          // 0 when not given
  LONG lLength;
  LONG lFeed;           // PDDFEED_*
  PDDAREA portrait;     // printable area in portrait
  PDDAREA landscape;    // printable area in landscape (see bLandscapeTurned)
  PDDPAPERENTRY* pNext;
  // Set while the landscape area is one given for landscape (".land"): its
  // values are turned into the landscape frame (top, left, bottom, right).
  // Otherwise it is in the portrait frame, like every area after the
  // post-processing, which turns a given one back.
  BOOL bLandscapeTurned;
};
static_assert(sizeof(PDDPAPERENTRY) == 420);
static_assert(offsetof(PDDPAPERENTRY, lWidth) == 368);
static_assert(offsetof(PDDPAPERENTRY, portrait) == 380);
static_assert(offsetof(PDDPAPERENTRY, landscape) == 396);
static_assert(offsetof(PDDPAPERENTRY, pNext) == 412);

// One "Environment" name and its value.
struct PDDENVENTRY {
  PDDTEXT name;
  PDDTEXT value;
  PDDENVENTRY* pNext;
};
static_assert(sizeof(PDDENVENTRY) == 248);

// Description flags (dwFlags of the record). They are not the CFGFLAGS bits;
// the compiler translates them.
enum : DWORD {
  PDDF_APPLY_IN_APPS = 0x1,           // "ApplyButtonInApps:" True
  PDDF_APPLY_IN_PRINTERS = 0x2,       // "ApplyButtonInPrinters:" True
  PDDF_LANDSCAPE_MINUS90 = 0x4,       // "LandscapeOrientation:" Minus90
  PDDF_TEXT_CLIPPING = 0x8,           // "EnableTextClipping:" True
  PDDF_DUPLEX = 0x10,                 // "DuplexDevice:" True
  PDDF_COLLATE = 0x20,                // "Collate:" True
  PDDF_HIDE_ROM_FONTS = 0x40,         // "HideROMFonts:" True
  PDDF_PRINTER_DITHER = 0x80,         // "Dithering:" Printer or Both
  PDDF_DRIVER_DITHER = 0x100,         // "Dithering:" Driver or Both
  PDDF_DEFAULT_PRINTER_DITHER = 0x200,// "DefaultDithering:" Printer
  PDDF_METRIC = 0x400,                // "LanguageVersion:" other than English
  PDDF_LOCK_PAPER_BOOKLET = 0x800,    // from here on the bits equal the CFGFLAGS bits
  PDDF_LOCK_PAPER_ZOOM = 0x1000,
  PDDF_LOCK_PAPER_FITTOSIZE = 0x2000,
  PDDF_LOCK_PAPER_BINDMARGINS = 0x4000,
  PDDF_LOCK_PAPER_NUP = 0x8000,
  PDDF_DRIVER_SCALING = 0x10000,      // "ScalingDevice:" Driver
  PDDF_DRIVER_TRANSLATION = 0x20000,  // "TranslationDevice:" Driver
  PDDF_STAPLER = 0x40000,             // "StapleDevice:" True or any "StapleDirection"
  PDDF_DRIVER_FILLTRAPS = 0x80000,
  PDDF_DRIVER_RASTERROTATION = 0x100000,
  PDDF_DRIVER_STROKETRAPS = 0x200000,
  PDDF_LOAD_BALANCING = 0x400000,
  PDDF_RESTRICT_CLIENT = 0x800000,

  // Set before the first line; PDDF_LOCK_PAPER_BINDMARGINS is cleared.
  PDDF_DEFAULTS = PDDF_LOCK_PAPER_BOOKLET | PDDF_LOCK_PAPER_ZOOM | PDDF_LOCK_PAPER_FITTOSIZE |
                  PDDF_LOCK_PAPER_NUP | PDDF_DRIVER_SCALING | PDDF_DRIVER_TRANSLATION |
                  PDDF_RESTRICT_CLIENT,
};
static_assert(PDDF_DEFAULTS == 0x0083B800);

// Printer language ("PrinterLanguage:").
enum : DWORD {
  PDDLANG_NONE = 0,
  PDDLANG_PCL5 = 1,   // "pcl5"
  PDDLANG_PCLXL = 4,  // "pcl6", "pclxl"
  PDDLANG_GDI = 8,    // "gdi"
  PDDLANG_PS = 16,    // "ps"
};

// Colour-device value ("ColorDevice:").
enum : DWORD { PDDCOLOR_MONO = 1, PDDCOLOR_COLOR = 3 };

// Error kinds of the reader and the handlers (0 = accepted).
enum : int {
  PDDERR_NONE = 0,
  PDDERR_SYNTAX = 1,    // a keyword line is malformed or names an illegal value
  PDDERR_NOTPDD = 2,    // not a printer-description file (also: Include too deep or cyclic)
  PDDERR_MEMORY = 3,    // memory exhausted
  PDDERR_OPEN = 4,      // the file cannot be opened
  PDDERR_HALFTONE = 5,  // a halftone matrix is malformed
};

// Report hook: (message, kind, wide file name, line number, source name,
// source line). Nothing in the driver installs one; tests may.
typedef void (*PDDERRORHOOK)(LPCSTR message, int kind, LPCWSTR file, DWORD line,
                             LPCSTR source, int sourceLine);

// Deepest nesting of "Include:" files (the outermost file is level 0).
enum : DWORD { PDD_MAX_INCLUDE_DEPTH = 16 };

// Size of the line buffer; longer lines are cut (the rest is dropped).
enum : DWORD { PDD_LINE_MAX = 1024 };

// The parsed record, in the order of its fields.
struct PDDRECORD {
  // 1. own block and printer
  HGLOBAL hSelf;          // handle of this record's block
  HANDLE hPrinter;        // printer given to PDD_Startup (forms database)
  // 2. current file
  DWORD dwLine;           // current line number (goes on counting inside an Include)
  LPCWSTR pszFileName;    // current file name; valid only while PDD_ParseFile runs
  HANDLE hFile;           // current file handle
  // 3. language
  DWORD dwLanguage;       // PDDLANG_*
  DWORD dwEmulation;      // default EMULATION value from "LanguageLevel:", 0 when none
  DWORD dwColorDevice;    // PDDCOLOR_* (0 when not given)
  // 4. resolutions, papers, environment, input trays
  PDDLISTENTRY* pDefaultRes;
  PDDLISTENTRY* pResList;
  DWORD dwResCount;
  PDDPAPERENTRY* pDefaultPaper;
  PDDPAPERENTRY* pPaperList;
  DWORD dwPaperCount;
  PDDENVENTRY* pEnvList;
  DWORD dwEnvCount;
  PDDLISTENTRY* pDefaultTray;
  PDDLISTENTRY* pTrayList;
  DWORD dwTrayCount;
  // 5. single texts
  PDDTEXT plugIn;         // "PlugIn:"
  PDDTEXT model;          // "Product:"
  PDDTEXT fileVersion;    // "FileVersion:"
  // 6. output bins and media
  PDDLISTENTRY* pDefaultBin;
  PDDLISTENTRY* pBinList;
  DWORD dwBinCount;
  PDDLISTENTRY* pDefaultMedia;
  PDDLISTENTRY* pMediaList;
  DWORD dwMediaCount;
  // 7. reserved
  DWORD adwReserved[3];   // 0
  // 8. custom paper
  LONG lCustMinWidth;
  LONG lCustMinLength;
  LONG lCustMaxWidth;
  LONG lCustMaxLength;
  LONG lCustDefWidth;     // 0 until "DefaultCustomPageSize:"
  LONG lCustDefLength;
  LONG lCustLeft;         // margins ("CustomPageMargins:")
  LONG lCustTop;
  LONG lCustRight;
  LONG lCustBottom;
  PDDPAPERENTRY* pCustomPaper;  // "CustomPageSize" option
  PDDPAPERENTRY* pCustomAlias;  // "CustomPageAlias:"
  // 9. language version, orientation commands, pitch, flags, renderer
  BYTE bLangId;           // primary language identifier, 9 by default
  BYTE bMetric;           // 1 for every language version but English
  PDDTEXT portraitCmd;    // "Orientation Portrait"; keeps its line feed
  PDDTEXT landscapeCmd;   // "Orientation" with any other option; keeps its line feed
  BYTE bFontPitch;        // "DefaultFontPitch:", 12 by default
  DWORD dwFlags;          // PDDF_*
  PDDTEXT renderer;       // "ADSRenderer:"
  // 10. font mappings, download methods, monochrome halftones
  PDDLISTENTRY* pDefaultFontMap;
  PDDLISTENTRY* pFontMapList;
  DWORD dwFontMapCount;
  PDDLISTENTRY* pDefaultDownload;
  PDDLISTENTRY* pDownloadList;
  DWORD dwDownloadCount;
  PDDLISTENTRY* pDefaultDriverDither;
  PDDLISTENTRY* pDriverDitherList;
  DWORD dwDriverDitherCount;
  // 11. sheet insertion
  PDDTEXT insertKey;            // "Insertion" by default
  PDDLISTENTRY* pInsCodeList;   // keyword = insertion type name, code = its code
  DWORD dwInsCodeCount;
  // 12. report hook, throughput
  PDDERRORHOOK pfnErrorHook;    // null: errors are only returned
  DWORD dwThroughput;           // pages per minute, 6 by default
  // 13. page pixels, colour maps, printer halftones, colour spaces
  PDDLISTENTRY* pPagePixList;   // slot A = PDDPAGEPIXELS*
  DWORD dwPagePixCount;
  PDDLISTENTRY* pColorMapList;
  PDDLISTENTRY* pDefaultColorMap;
  DWORD dwColorMapCount;
  PDDLISTENTRY* pDefaultPrnDither;
  PDDLISTENTRY* pPrnDitherList;
  DWORD dwPrnDitherCount;
  PDDLISTENTRY* pColorSpaceList;
  PDDLISTENTRY* pDefaultColorSpace;
  DWORD dwColorSpaceCount;

  // Reader state (not part of the description).
  DWORD dwIncludeDepth;   // 0 in the outermost file
  LPSTR pszLine;          // the line buffer (PDD_LINE_MAX bytes) while parsing
  BOOL bLinePending;      // the buffer holds a line read ahead that still must be handled
  const void* pIncludeFrame;  // the chain of files being read, innermost first
};
static_assert(sizeof(PDDRECORD) == 1140);

// The stored length of a text field, clamped to 0..120.
inline int PDD_TEXTLEN(const PDDTEXT& t) {
  int n = t.sLength;
  return n < 0 ? 0 : (n > int(PDD_TEXT_MAX) ? int(PDD_TEXT_MAX) : n);
}
// The display name of a list entry or paper: the translation when not empty,
// else the keyword.
template <typename E>
inline const PDDTEXT& PDD_DisplayName(const E& e) {
  return PDD_TEXTLEN(e.translation) ? e.translation : e.keyword;
}

// The 14 sheet-insertion type names in their order, and the predefined codes.
enum : DWORD { PDD_INSTYPE_COUNT = 14 };
extern const char* const g_PDDInsTypeNames[PDD_INSTYPE_COUNT];
extern const char* const g_PDDInsTypeCodes[PDD_INSTYPE_COUNT];
// The eight built-in monochrome halftone names, in identifier order 0..7.
extern const char* const g_PDDDriverDitherNames[8];
// The six font-mapping names.
extern const char* const g_PDDFontMappingNames[6];

// Creates a zero-filled record holding its own handle and the printer; 0 when
// memory is exhausted.
HGLOBAL PDD_Startup(HANDLE printer);
// Reads a description into the record: 0, or PDDERR_NOTPDD / _MEMORY / _OPEN.
int PDD_ParseFile(HGLOBAL record, LPCWSTR fileName);
// Empties the line reader and frees the record and all its entries; 1.
int PDD_Shutdown(HGLOBAL record);
// Frees every entry, its extra record and the record itself: 0, or 3 when the
// record cannot be locked.
int PDD_FreeLists(HGLOBAL record);

// Look-ups (keyword equal and of equal length); null when absent. With an
// orientation out value, the paper look-up first splits off a ".port" /
// ".land" suffix (1 portrait, 2 landscape, 0 none) and fails on any other.
PDDLISTENTRY* FindListEntry(LPCSTR option, PDDLISTENTRY* head);
PDDPAPERENTRY* FindPaperEntry(PDDRECORD* pdd, LPCSTR option, int* orientation);
PDDLISTENTRY* FindResEntry(PDDRECORD* pdd, LPCSTR option);
// The page-pixel record of a paper at a resolution; null when absent.
PDDPAGEPIXELS* FindPagePixels(PDDRECORD* pdd, const PDDPAPERENTRY* paper,
                              const PDDLISTENTRY* res);
