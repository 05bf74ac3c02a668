// The printer-data value names, their writers, the printer's name and data
// file, and the matching of description papers and trays to the platform's
// paper and bin numbers.
#pragma once
#include "plat/base.h"
#include "plat/spooler.h"

constexpr int REGKEY_COUNT = 35;
constexpr int REGKEY_CHARS = 40;
enum : int {
  REGKEY_TTSUBSTTABLE = 0,
  REGKEY_DRAFTMODE = 1,
  REGKEY_DLFONTS = 2,
  REGKEY_OLDPORT = 3,
  REGKEY_WRITEPDLCOMMENT = 4,
};
extern const WCHAR RegKeys[REGKEY_COUNT][REGKEY_CHARS];

// The standard bin number for a tray keyword that matches none of the table.
constexpr WORD WINTRAY_NONE = 256;
constexpr WORD WINPAPER_NONE = 256;

BOOL SavePrinterDataToRegistry(HANDLE printer, const void* data, DWORD bytes, int index);
BOOL SaveTrueTypeSubstTable(HANDLE printer, const void* table, DWORD bytes);
BOOL SaveByteToRegistry(HANDLE printer, BYTE value, int index);
// A new handle of the same printer with full printer access (the caller
// closes it), or null when the name cannot be found or the printer opened.
HANDLE OpenPrinterFullAccess(HANDLE printer);
// The printer's name (information level 2, else 5) with its terminator; a
// name that does not fit into cch characters is not copied.
BOOL GetPrinterName(HANDLE printer, LPWSTR buf, DWORD cch = MAX_PATH + 1);
// The spooler's forms (level 1) in a new block (free with DrvFree), or null.
FORM_INFO_1W* GetDatabaseForms(HANDLE printer, DWORD* count);
// Width and length in 1/720 inch.
WORD PDD_GetWinPaper(LPCWSTR name, const FORM_INFO_1W* forms, DWORD count, LONG width, LONG length);
WORD PDD_GetWinTray(LPCWSTR keyword);
