/*
 * Stores binary values in a printer's data under indexed value names, and translates forms and
 * tray keywords into paper and bin numbers. The two convenience savers look up the printer's name,
 * reopen it by that name with full access, write through the new handle and close it, while the
 * plain writer uses the handle it is given. Paper matching works on the form array fetched from
 * the spooler, whose order determines the number returned, so that array must be passed on
 * unsorted and unfiltered.
 */
#include "config/prnreg.h"

#include <cstdlib>

#include "config/drvlib.h"
#include "config/drvmem.h"
#include "plat/strings.h"

// The position is the index callers pass, so the order must agree with the REGKEY_ constants:
// index 1 writes the value "DraftMode". Moving an entry would redirect saved data to another name.
const WCHAR RegKeys[REGKEY_COUNT][REGKEY_CHARS] = {
    u"TTSubstTable", u"DraftMode", u"DLFonts",    u"OldPort", u"WritePDLComment",
    u"Bitmap",       u"Text",      u"Polygon",    u"Polyline", u"Scan",
    u"Rect",         u"Ellipse",   u"Arcs",       u"Realize",  u"Escapes",
    u"Reset",        u"Devmode",   u"Misc",       u"Nocliprect", u"Page",
    u"Font",         u"Band",      u"Pattern",    u"Entry",    u"Oemcall",
    u"Prnprop",      u"Docprop",   u"Install",    u"Devcaps",  u"Fontsub",
    u"Query",        u"Funcs",     u"Init",       u"Verbose",  u"Verify",
};

namespace {

struct TrayName {
  const WCHAR* keyword;
  WORD bin;
};

// Several spellings may share a bin, as "manual" and "manual feed" both give 4.
const TrayName kTrays[] = {
    {u"upper", 1},         {u"onlyone", 1},     {u"lower", 2},
    {u"middle", 3},        {u"manual", 4},      {u"envelope", 5},
    {u"man_env", 6},       {u"autoselect", 7},  {u"tractor", 8},
    {u"small_fmt", 9},     {u"large_fmt", 10},  {u"large_cap", 11},
    {u"cassette", 14},     {u"formsource", 15}, {u"manual feed", 4},
    {u"manual envelope feed", 6}, {u"auto", 7}, {u"large capacity", 11},
    {u"casette", 14},
};
static_assert(sizeof kTrays / sizeof kTrays[0] == 19);

// The printer name of the last save; the saving routines are not re-entrant.
WCHAR g_printerName[MAX_PATH + 1];

HANDLE OpenByName(LPCWSTR name) {
  PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE full = nullptr;
  return OpenPrinterW(name, &full, &defaults) ? full : nullptr;
}

// Writes through a fresh handle with full printer access: the caller's handle
// may lack the right to change printer data.
BOOL SaveWithFullAccess(HANDLE printer, const void* data, DWORD bytes, int index) {
  if (!GetPrinterName(printer, g_printerName)) return FALSE;
  // The spooler grants access rights when a handle is opened, hence the second handle instead of
  // reusing the caller's.
  HANDLE full = OpenByName(g_printerName);
  if (!full) return FALSE;
  BOOL ok = SavePrinterDataToRegistry(full, data, bytes, index);
  ClosePrinter(full);
  return ok;
}

// A form size in 0.001 mm to 1/720 inch. Dividing by 254 first would lose up
// to 7 of the 10 units of tolerance (B5 (JIS) would match no description
// paper of 516 x 729 points), so the product is taken first.
LONG FormTo720(LONG size) { return static_cast<LONG>(LONGLONG(size) * 72 / 2540); }

}  // namespace

HANDLE OpenPrinterFullAccess(HANDLE printer) {
  WCHAR name[MAX_PATH + 1];
  return GetPrinterName(printer, name) ? OpenByName(name) : nullptr;
}

BOOL SavePrinterDataToRegistry(HANDLE printer, const void* data, DWORD bytes, int index) {
  if (index < 0 || index >= REGKEY_COUNT) return FALSE;
  return DRVLIB_SetPrinterData(printer, RegKeys[index], REG_BINARY, data, bytes) == ERROR_SUCCESS;
}

BOOL SaveTrueTypeSubstTable(HANDLE printer, const void* table, DWORD bytes) {
  return SaveWithFullAccess(printer, table, bytes, REGKEY_TTSUBSTTABLE);
}

BOOL SaveByteToRegistry(HANDLE printer, BYTE value, int index) {
  return SaveWithFullAccess(printer, &value, 1, index);
}

BOOL GetPrinterName(HANDLE printer, LPWSTR buf, DWORD cch) {
  if (!buf || cch == 0) return FALSE;
  LPCWSTR name = nullptr;
  void* info = DRVLIB_GetPrinter(printer, 2);
  if (info) {
    name = static_cast<PRINTER_INFO_2W*>(info)->pPrinterName;
  } else if ((info = DRVLIB_GetPrinter(printer, 5)) != nullptr) {
    name = static_cast<PRINTER_INFO_5W*>(info)->pPrinterName;
  }
  // The strict comparison leaves room for the terminator: with cch 261, a name of 260 characters
  // fits and one of 261 is refused.
  BOOL ok = name && DWORD(lstrlenW(name)) < cch;
  // The name points into the info block, so it must be copied before that block is freed.
  if (ok) lstrcpyW(buf, name);
  DrvFree(info);
  return ok;
}

FORM_INFO_1W* GetDatabaseForms(HANDLE printer, DWORD* count) {
  if (count) *count = 0;
  DWORD needed = 0, returned = 0;
  // This call passes no buffer and only learns the size needed; zero means there is nothing to
  // fetch.
  EnumFormsW(printer, 1, nullptr, 0, &needed, &returned);
  if (needed == 0) return nullptr;
  auto* forms = static_cast<FORM_INFO_1W*>(DrvAlloc(needed));
  if (!forms) return nullptr;
  // If the forms have grown since the size was asked for, this fails and the caller gets null.
  if (!EnumFormsW(printer, 1, reinterpret_cast<BYTE*>(forms), needed, &needed, &returned)) {
    DrvFree(forms);
    return nullptr;
  }
  if (count) *count = returned;
  return forms;
}

WORD PDD_GetWinPaper(LPCWSTR name, const FORM_INFO_1W* forms, DWORD count, LONG width, LONG length) {
  if (!forms || count == 0) return WINPAPER_NONE;
  WORD remembered = 0;
  for (DWORD i = 0; i < count; ++i) {
    const FORM_INFO_1W& f = forms[i];
    // Skipped forms still count in i, so the paper number remains the form's place in the whole
    // list.
    if (f.Flags != FORM_BUILTIN) continue;
    // Both sides must differ by less than 10 units. A form 210000 wide becomes 5952, so widths
    // 5943 to 5961 match.
    if (std::labs(width - FormTo720(f.Size.cx)) < 10 && std::labs(length - FormTo720(f.Size.cy)) < 10) {
      if (name && f.pName && lstrcmpW(f.pName, name) == 0) return static_cast<WORD>(i + 1);
      // Only the first form of fitting size is remembered; the search goes on because a later one
      // may also match by name, which wins.
      if (!remembered) remembered = static_cast<WORD>(i + 1);
    }
  }
  return remembered ? remembered : WINPAPER_NONE;
}

WORD PDD_GetWinTray(LPCWSTR keyword) {
  if (!keyword) return WINTRAY_NONE;
  // Letter case is ignored, so "Upper" gives 1.
  for (const TrayName& t : kTrays)
    if (lstrcmpiW(t.keyword, keyword) == 0) return t.bin;
  return WINTRAY_NONE;
}
