// The settings interface: the calls through which the plug-in library (and the
// user interface's own default builder) read and change the settings of a
// driver devmode and list the options of its compiled configuration.
//
// Every call takes the devmode first and works on the configuration whose
// handle the devmode carries; none of them loads a configuration. A handle
// that is not the configuration loaded in this process (missing or stale) is
// never used: such a devmode is treated as one without configuration.
//
// Identifiers (DDISETTING) are 32-bit numbers: numeric settings 9 to 198,
// list identifiers (settings whose value indexes a configuration list) and
// string identifiers 0 to 8, 79, 177 and 178. Text is UTF-16; a "chars"
// count is in UTF-16 characters and includes the terminator.
#pragma once

#include "config/cfgbinary.h"
#include "config/envdevmode.h"
#include "plat/base.h"

// ---- Identifiers --------------------------------------------------------------------

enum DDISETTING : DWORD {
  // Strings (DDIGetString).
  DDISTR_APPLICATION = 0,
  DDISTR_PRINTER_NAME = 1,
  DDISTR_PLUGIN_NAME = 2,
  DDISTR_CFG_MODEL = 3,
  DDISTR_DEVMODE_MODEL = 4,
  DDISTR_JOB_NAME = 5,
  DDISTR_PORT = 6,
  DDISTR_NETWORK_PORT = 7,
  DDISTR_DRIVER_VERSION = 8,
  DDISTR_PDD_VERSION = 79,
  DDISTR_PDD_FILE_NAME = 177,
  DDISTR_PDD_FILE_PATH = 178,

  // Numeric settings (DDIGetDWord / DDISetDWord).
  DDI_SESSION = 9,
  DDI_PAPER = 10,
  DDI_PAPER_WIDTH = 11,
  DDI_PAPER_LENGTH = 12,
  DDI_PRINTABLE_WIDTH = 13,
  DDI_PRINTABLE_LENGTH = 14,
  DDI_PRINTABLE_LEFT = 15,
  DDI_PRINTABLE_TOP = 16,
  DDI_MEDIA = 17,
  DDI_SOURCE = 18,
  DDI_BIN = 19,
  DDI_RESOLUTION = 20,
  DDI_COPIES = 21,
  DDI_ORIENTATION = 22,
  DDI_HALFTONE = 23,
  DDI_CC_TYPE0 = 24,
  DDI_CC_TYPE1 = 25,
  DDI_CC_TYPE2 = 26,
  DDI_CONSTANT_1 = 27,
  DDI_CC_REND0 = 28,
  DDI_CC_REND1 = 29,
  DDI_CC_REND2 = 30,
  DDI_CC_LIGHT0 = 31,
  DDI_CC_LIGHT1 = 32,
  DDI_CC_LIGHT2 = 33,
  DDI_CC_SAT0 = 34,
  DDI_CC_SAT1 = 35,
  DDI_CC_SAT2 = 36,
  DDI_CC_PRESET = 40,
  DDI_CC_GAMMA = 41,
  DDI_FONT_MAPPING = 42,
  DDI_PAGES_PER_SHEET = 43,
  DDI_NUP_BORDER = 44,
  DDI_BOOKLET = 45,
  DDI_BOOKLET_PAPER = 46,
  DDI_DOWNLOAD_METHOD = 47,
  DDI_EMULATION = 48,
  DDI_DUPLEX = 49,
  DDI_COLLATE = 50,
  DDI_JOB_STATUS = 51,
  DDI_OUTPUT_CAPS = 52,
  DDI_ICM_METHOD = 53,
  DDI_ICM_INTENT = 54,
  DDI_CURRENT_PAGE = 55,
  DDI_CUSTOM_SELECTED = 56,
  DDI_CUSTOM_MIN_WIDTH = 57,
  DDI_CUSTOM_MIN_LENGTH = 58,
  DDI_CUSTOM_MAX_WIDTH = 59,
  DDI_CUSTOM_MAX_LENGTH = 60,
  DDI_CUSTOM_DEF_WIDTH = 61,
  DDI_CUSTOM_DEF_LENGTH = 62,
  DDI_CUSTOM_LEFT = 63,
  DDI_CUSTOM_TOP = 64,
  DDI_CUSTOM_RIGHT = 65,
  DDI_CUSTOM_BOTTOM = 66,
  DDI_CUSTOM_WIDTH = 67,
  DDI_CUSTOM_LENGTH = 68,
  DDI_PDD_LANGUAGE = 69,
  DDI_METRIC = 70,
  DDI_TEXT_CLIPPING = 71,
  DDI_PRINTER_HANDLE = 72,
  DDI_WM_FIRST_PAGE = 73,
  DDI_WATERMARK = 74,
  DDI_FIRST_SHEET_SOURCE = 76,
  DDI_SOURCE_CONTROL = 77,
  DDI_CUSTOM_INDEX = 78,
  DDI_VER_MAJOR = 80,
  DDI_VER_MINOR = 81,
  DDI_VER_BUILD = 82,
  DDI_APPLY_IN_APPS = 83,
  DDI_APPLY_IN_PRINTERS = 84,
  DDI_HIDE_ROM_FONTS = 85,
  DDI_NUP_LEFT = 86,
  DDI_NUP_RIGHT = 87,
  DDI_NUP_TOP = 88,
  DDI_NUP_BOTTOM = 89,
  DDI_NUP_GAP = 90,
  DDI_NUP_START_CORNER = 91,
  DDI_NUP_ADVANCE = 92,
  DDI_DEST_PAPER = 93,
  DDI_OUTPUT_PAPER = 94,
  DDI_ZOOM = 95,
  DDI_ZOOM_PERCENT = 96,
  DDI_FRONT_COVER = 97,
  DDI_FRONT_COVER_SOURCE = 98,
  DDI_FRONT_COVER_PRINTING = 99,
  DDI_BACK_COVER = 100,
  DDI_BACK_COVER_SOURCE = 101,
  DDI_BACK_COVER_PRINTING = 102,
  DDI_SHEET_INSERTION = 103,
  DDI_HALFTONING_OFFERED = 104,
  DDI_PRINTER_HT_DEFAULT = 105,
  DDI_PRINTER_HT_SELECTED = 106,
  DDI_CC_REND0_ALIAS = 107,
  DDI_CC_REND1_ALIAS = 108,
  DDI_CC_REND2_ALIAS = 109,
  DDI_MONO_HALFTONES = 110,  // list only
  DDI_PAPER_FEED = 111,
  DDI_XDPI = 112,
  DDI_YDPI = 113,
  DDI_FONT_MAPPING_INDEX = 114,
  DDI_BIN_REVERSE = 115,
  DDI_BIN_STAPLE_BOTTOM = 116,
  DDI_JOB_DUPLEX = 117,
  DDI_JOB_ORIENTATION = 118,
  DDI_CC_MODE = 165,
  DDI_CC_TYPE3 = 166,
  DDI_CC_REND3 = 167,
  DDI_CC_LIGHT3 = 168,
  DDI_CC_SAT3 = 169,
  DDI_CC_REND3_ALIAS = 170,
  DDI_CONSTANT_20006 = 171,
  DDI_COLORMAP3 = 172,
  DDI_COLORMAP0 = 173,
  DDI_COLORMAP1 = 174,
  DDI_COLORMAP2 = 175,
  DDI_GRAY_COLORMAP = 176,
  DDI_PRNHT3 = 179,
  DDI_PRNHT0 = 180,
  DDI_PRNHT1 = 181,
  DDI_PRNHT2 = 182,
  DDI_POSTER = 184,
  DDI_SPLIT_80000 = 185,
  DDI_SPLIT_100000 = 186,
  DDI_SPLIT_200000 = 187,
  DDI_SPLIT_CHANGEABLE = 188,
  DDI_COLORSPACE = 189,
  DDI_WM_OPAQUE = 190,
  DDI_RESERVED_FIRST = 191,
  DDI_RESERVED_LAST = 198,
};

// ---- Dispatch -----------------------------------------------------------------------

// One row of a dispatch table: the reader returns the 32-bit value of the
// setting (its failure value where the setting has one), the writer the
// setter's result. Either may be null: a setting without reader reads -1,
// one without writer writes 0. The dispatcher has already checked the
// devmode for null (and, for reads, for the marker) before calling a row.
typedef LONG (*PFN_DDIREAD)(ENVDEVMODE* dm);
typedef LONG (*PFN_DDIWRITE)(ENVDEVMODE* dm, DWORD value);
struct DDISETTINGENTRY {
  DWORD id;
  PFN_DDIREAD read;
  PFN_DDIWRITE write;
};

// The rows of the paper, source, resolution, bin and media settings ...
extern const DDISETTINGENTRY g_DDIPaperSettings[];
extern const DWORD g_DDIPaperSettingsCount;
// ... of the settings that read devmode fields kept for the plug-in (session
// handle, printer handle, driver version) ...
extern const DDISETTINGENTRY g_DDIDevmodeSettings[];
extern const DWORD g_DDIDevmodeSettingsCount;
// ... and of the layout, finishing, font, halftoning and colour settings and
// the constant and reserved ones (the layout and colour settings files).
// DDIGetDWord and DDISetDWord look an identifier up in all of them, in this
// order; an identifier appears in only one of them.
extern const DDISETTINGENTRY g_DDILayoutColorSettings[];
extern const DWORD g_DDILayoutColorSettingsCount;

// The row of an identifier in either table, or null.
const DDISETTINGENTRY* DDI_FindSetting(DWORD id);

// ---- Devmode checks -----------------------------------------------------------------

// TRUE when the block holds the whole private part (dmSize + dmDriverExtra
// covers 484 bytes and dmSize covers the public part). Every setter that
// writes a private field checks this first and refuses (0) otherwise.
BOOL DDI_HasPrivatePart(const ENVDEVMODE* dm);
// TRUE for a devmode with the private part and the marker 484 at 0xDC.
BOOL DDI_HasMarker(const ENVDEVMODE* dm);

// ---- Configuration access -----------------------------------------------------------

// The devmode's configuration block locked for the life of the object, or
// nothing (operator bool false) for a null devmode, a devmode without the
// private part, or a missing or stale handle. Never loads.
class DDICfgLock {
 public:
  explicit DDICfgLock(const ENVDEVMODE* dm);
  ~DDICfgLock();
  DDICfgLock(const DDICfgLock&) = delete;
  DDICfgLock& operator=(const DDICfgLock&) = delete;
  const CFGBINARY* get() const { return cfg_; }
  const CFGBINARY* operator->() const { return cfg_; }
  explicit operator bool() const { return cfg_ != nullptr; }

 private:
  HGLOBAL h_ = nullptr;
  const CFGBINARY* cfg_ = nullptr;
};

// TRUE when the devmode's configuration handle can be used.
BOOL DDI_HasCfg(const ENVDEVMODE* dm);
// Copies the packed header of the devmode's configuration; FALSE without one.
BOOL DDI_GetCfgHeader(const ENVDEVMODE* dm, CFGHEADER* out);

// Section readers. Every index is checked against the section's count, and
// the section is used only when count x size fits its total and its block
// really holds the total; an absent section has no entries.
//
// Entry count of section s; 0 without configuration or for an absent section.
LONG SECTINFO_GetEntryCount(const ENVDEVMODE* dm, int section);
// Default entry index of section s; -1 without devmode or configuration.
LONG SECTINFO_GetDefaultEntry(const ENVDEVMODE* dm, int section);
// Entry size of section s in bytes; 0 without configuration or when absent.
LONG SECTINFO_GetEntrySize(const ENVDEVMODE* dm, int section);
// The 16-bit entry n of section s (its first two bytes), or -1 when it
// cannot be read.
LONG SECTINFO_GetWord(const ENVDEVMODE* dm, int section, int index);
// Wide text entry n of section s into buf of size characters by the text
// copying rule below; the text ends at its terminator or at the entry's end.
int SECTINFO_GetString(const ENVDEVMODE* dm, int section, int index, LPWSTR buf, int size);
// ANSI (Windows-1252) text entry n of section s, converted, into buf of size
// characters by the text copying rule; an empty entry gives 1 (the
// terminator alone) rather than 0.
int SECTINFO_GetStringA2W(const ENVDEVMODE* dm, int section, int index, LPWSTR buf, int size);
// Copies the first length bytes of entry n of section s into dest; FALSE
// when the index is out of range or the entry is shorter than length.
BOOL DDI_GetCfgSectDataByIndex(const ENVDEVMODE* dm, int section, int index, void* dest,
                               DWORD length);

// Copies length bytes at byte offset of section s's data (bounded by the
// section's total, not by entries); FALSE when they lie outside it.
BOOL DDI_GetSectBytes(const ENVDEVMODE* dm, int section, DWORD offset, void* dest,
                      DWORD length);

// The text copying rule. src holds srcLen characters (no terminator needed);
// a null or empty source gives 0. With size 0 the needed size (srcLen + 1) is
// returned and nothing written; otherwise min(srcLen + 1, size) - 1
// characters are copied, a terminator is always written, and the characters
// written including the terminator are returned.
int DDI_CopyText(LPCWSTR src, int srcLen, LPWSTR buf, int size);
// Characters of a wide text of at most maxChars characters.
int DDI_TextLength(LPCWSTR text, int maxChars);

// The common ending of the text calls: *chars = result; TRUE when result is
// above 0 and, with a buffer, not above size.
BOOL DDI_EndText(int result, LPWSTR buf, DWORD size, DWORD* chars);

// Length in 1/720 inch to 0.1 mm (v x 254 / 720, truncated toward zero).
LONG DDI_720ToTenthMM(LONG v);

// ---- Internal calls -----------------------------------------------------------------

// A new zero-filled movable block of CFGBINARY_SIZE bytes: the empty
// configuration the loader fills.
HGLOBAL DDIStartup();
// Does nothing; 0.
LONG DDIShutdown(HGLOBAL handle);
// The devmode's own configuration handle; stores nothing.
HGLOBAL DDISetCfgHandle(ENVDEVMODE* dm, HGLOBAL handle);

// ---- Paper, source, resolution, bin and media ---------------------------------------

// Geometry of paper index of the devmode's configuration; each output may be
// null. Lengths in 1/720 inch; feed 1 long edge first, 0 short edge first or
// not given, -1 any other value. For the custom paper a custom size of 0 in
// the devmode is first filled from the paper's geometry.
BOOL DDIGetPaperDimensions(ENVDEVMODE* dm, int index, LONG* width, LONG* length,
                           LONG* printWidth, LONG* printLength, LONG* left, LONG* top,
                           LONG* feed);
LONG DDISetPaperSize(ENVDEVMODE* dm, DWORD index);
LONG DDISetCustomPageSize(ENVDEVMODE* dm, DWORD width, DWORD length);
LONG DDISetPaperSource(ENVDEVMODE* dm, DWORD index);
LONG DDISetFirstSheetSource(ENVDEVMODE* dm, DWORD index);
LONG DDISetPaperSourceControl(ENVDEVMODE* dm, DWORD value);
LONG DDISetResIndex(ENVDEVMODE* dm, DWORD index);
LONG DDISetPaperDest(ENVDEVMODE* dm, DWORD index);
LONG DDISetMediaType(ENVDEVMODE* dm, DWORD index);

// ---- Lists --------------------------------------------------------------------------

// One list family member: count (0 without configuration), default (-1
// without configuration), display and keyword name of entry index by the
// text copying rule.
LONG DDIGetPaperSizeCount(ENVDEVMODE* dm);
LONG DDIDefaultPaperSize(ENVDEVMODE* dm);
int DDIGetPaperSizeName(ENVDEVMODE* dm, LPWSTR buf, int size, int index);
int DDIGetInternalPaperSizeName(ENVDEVMODE* dm, LPWSTR buf, int size, int index);
LONG DDIGetPaperSourceCount(ENVDEVMODE* dm);
LONG DDIDefaultPaperSource(ENVDEVMODE* dm);
int DDIGetPaperSourceName(ENVDEVMODE* dm, LPWSTR buf, int size, int index);
int DDIGetInternalPaperSourceName(ENVDEVMODE* dm, LPWSTR buf, int size, int index);
LONG DDIGetResolutionCount(ENVDEVMODE* dm);
LONG DDIDefaultResolution(ENVDEVMODE* dm);
int DDIGetResolutionName(ENVDEVMODE* dm, LPWSTR buf, int size, int index);
int DDIGetInternalResolutionName(ENVDEVMODE* dm, LPWSTR buf, int size, int index);
LONG DDIGetPaperDestCount(ENVDEVMODE* dm);
LONG DDIDefaultPaperDest(ENVDEVMODE* dm);
int DDIGetPaperDestName(ENVDEVMODE* dm, LPWSTR buf, int size, int index);
int DDIGetInternalPaperDestName(ENVDEVMODE* dm, LPWSTR buf, int size, int index);
LONG DDIGetMediaTypeCount(ENVDEVMODE* dm);
LONG DDIDefaultMediaType(ENVDEVMODE* dm);
int DDIGetMediaTypeName(ENVDEVMODE* dm, LPWSTR buf, int size, int index);
int DDIGetInternalMediaTypeName(ENVDEVMODE* dm, LPWSTR buf, int size, int index);
LONG DDIGetDownloadMethodCount(ENVDEVMODE* dm);
LONG DDIDefaultDownloadMethod(ENVDEVMODE* dm);
int DDIGetDownloadMethodName(ENVDEVMODE* dm, LPWSTR buf, int size, int index);
int DDIGetInternalDownloadMethodName(ENVDEVMODE* dm, LPWSTR buf, int size, int index);
LONG DDIGetMonoHTCount(ENVDEVMODE* dm);
LONG DDIDefaultMonoHT(ENVDEVMODE* dm);
int DDIGetMonoHTName(ENVDEVMODE* dm, LPWSTR buf, int size, int index);
int DDIGetInternalMonoHTName(ENVDEVMODE* dm, LPWSTR buf, int size, int index);
LONG DDIGetFontMappingCount(ENVDEVMODE* dm);
LONG DDIDefaultFontMapping(ENVDEVMODE* dm);
int DDIGetFontMappingName(ENVDEVMODE* dm, LPWSTR buf, int size, int index);
int DDIGetInternalFontMappingName(ENVDEVMODE* dm, LPWSTR buf, int size, int index);
LONG DDIGetColorMapCount(ENVDEVMODE* dm);
LONG DDIDefaultColorMap(ENVDEVMODE* dm);
int DDIGetColorMapName(ENVDEVMODE* dm, LPWSTR buf, int size, int index);
int DDIGetInternalColorMapName(ENVDEVMODE* dm, LPWSTR buf, int size, int index);
LONG DDIGetColorSpaceCount(ENVDEVMODE* dm);
LONG DDIDefaultColorSpace(ENVDEVMODE* dm);
int DDIGetColorSpaceName(ENVDEVMODE* dm, LPWSTR buf, int size, int index);
int DDIGetInternalColorSpaceName(ENVDEVMODE* dm, LPWSTR buf, int size, int index);

// ---- Exported calls -----------------------------------------------------------------

extern "C" {
LONG DDIGetDWord(ENVDEVMODE* dm, DWORD id);
LONG DDISetDWord(ENVDEVMODE* dm, DWORD id, DWORD value);
BOOL DDIGetString(ENVDEVMODE* dm, DWORD id, LPWSTR buf, DWORD* chars);
BOOL DDISetString(ENVDEVMODE* dm, DWORD id, LPCWSTR text, DWORD chars);
LONG DDIGetKeywordNumOptions(ENVDEVMODE* dm, DWORD list);
LONG DDIGetKeywordDefaultOption(ENVDEVMODE* dm, DWORD list);
BOOL DDIGetKeywordOptionString(ENVDEVMODE* dm, DWORD list, DWORD index, LPWSTR buf,
                               DWORD* chars);
BOOL DDIGetKeywordOptionTranslation(ENVDEVMODE* dm, DWORD list, DWORD index, LPWSTR buf,
                                    DWORD* chars);
BOOL DDISetDialogResult(ENVDEVMODE* dm, DWORD result);
void DDIGetCustDataPtr(ENVDEVMODE* dm, BYTE** out);
}

// ---- Font-substitution sessions -----------------------------------------------------

// Results of the session calls.
enum : LONG {
  FONTSUB_OK = 0,
  FONTSUB_ERR_REQUEST = 1,       // unknown list request
  FONTSUB_ERR_DEVICE_COUNT = 2,  // device-count pointer missing
  FONTSUB_ERR_HOST_COUNT = 3,    // host-count pointer missing
  FONTSUB_ERR_COUNTS = 4,        // the family counts could not be obtained at opening
  FONTSUB_ERR_NAMES = 5,         // a name buffer missing, or the name copies not allocated
  FONTSUB_ERR_TABLE = 6,         // index array missing, or no usable substitution copy
  FONTSUB_ERR_CLOSED = 9,        // no session is open
  FONTSUB_ERR_OPEN = 10,         // a session is already open
  FONTSUB_ERR_MODE = 11,         // unknown close mode
  FONTSUB_ERR_DEVICE = 12,       // output missing, device family empty or unknown
  FONTSUB_ERR_HOST = 13,         // host family missing, empty or unknown
  FONTSUB_ERR_DEVMODE = 14,      // no devmode, or not a driver devmode (marker 484)
  FONTSUB_ERR_UNMAPPED = 15,     // the host family has no substitution
};

// Requests of DDIGetSubstitutionFontList (taken as 16 bits).
enum : DWORD {
  FONTSUB_REQ_HOST_COUNT = 1,
  FONTSUB_REQ_DEVICE_COUNT = 2,
  FONTSUB_REQ_COUNTS = 3,
  FONTSUB_REQ_HOST_NAMES = 4,
  FONTSUB_REQ_DEVICE_NAMES = 8,
  FONTSUB_REQ_INDICES = 16,
  FONTSUB_REQ_ALL = 28,
};

// Close modes.
enum : DWORD {
  FONTSUB_CLOSE_COMMIT = 0,
  FONTSUB_CLOSE_DISCARD = 1,
};

// Every call checks the devmode (14) and, except the opening, that a session
// is open (9) first. Names are UTF-16[32] slots; the caller's buffers carry
// no size and must hold the counts the session reported (requests 1 to 3).
extern "C" {
LONG DDIOpenFontSubstitutions(ENVDEVMODE* dm);
LONG DDIGetSubstitutionFontList(ENVDEVMODE* dm, DWORD request, LPWSTR deviceNames,
                                SHORT* deviceCount, LPWSTR hostNames, SHORT* hostCount,
                                LONG* indices);
LONG DDIGetSubstitutionFont(ENVDEVMODE* dm, LPCWSTR hostName, LPWSTR deviceName);
LONG DDISetSubstitutionFont(ENVDEVMODE* dm, LPCWSTR hostName, LPCWSTR deviceName);
LONG DDICloseFontSubstitutions(ENVDEVMODE* dm, DWORD mode);
LONG DDISetDefaultFontSubstitution(ENVDEVMODE* dm);
}

#define DDI_EXPORTS \
  {"DDIGetDWord", reinterpret_cast<void*>(&DDIGetDWord)}, \
  {"DDISetDWord", reinterpret_cast<void*>(&DDISetDWord)}, \
  {"DDIGetString", reinterpret_cast<void*>(&DDIGetString)}, \
  {"DDISetString", reinterpret_cast<void*>(&DDISetString)}, \
  {"DDIGetKeywordNumOptions", reinterpret_cast<void*>(&DDIGetKeywordNumOptions)}, \
  {"DDIGetKeywordDefaultOption", reinterpret_cast<void*>(&DDIGetKeywordDefaultOption)}, \
  {"DDIGetKeywordOptionString", reinterpret_cast<void*>(&DDIGetKeywordOptionString)}, \
  {"DDIGetKeywordOptionTranslation", reinterpret_cast<void*>(&DDIGetKeywordOptionTranslation)}, \
  {"DDISetDialogResult", reinterpret_cast<void*>(&DDISetDialogResult)}, \
  {"DDIGetCustDataPtr", reinterpret_cast<void*>(&DDIGetCustDataPtr)}, \
  {"DDIOpenFontSubstitutions", reinterpret_cast<void*>(&DDIOpenFontSubstitutions)}, \
  {"DDIGetSubstitutionFontList", reinterpret_cast<void*>(&DDIGetSubstitutionFontList)}, \
  {"DDIGetSubstitutionFont", reinterpret_cast<void*>(&DDIGetSubstitutionFont)}, \
  {"DDISetSubstitutionFont", reinterpret_cast<void*>(&DDISetSubstitutionFont)}, \
  {"DDICloseFontSubstitutions", reinterpret_cast<void*>(&DDICloseFontSubstitutions)}, \
  {"DDISetDefaultFontSubstitution", reinterpret_cast<void*>(&DDISetDefaultFontSubstitution)},
