// The font substitution table: for every TrueType family installed for the
// printer, the resident printer family that prints in its place, or none.
//
// The table is built from two lists: the host families (TrueType families
// enumerated on a printer device context) and the device families (the
// resident families of the face table below). The chosen substitutions are
// kept in the model's profile file ([SubFontCount] "Count", [SubFonts]
// host=device lines) and mirrored into the printer data value "TTSubstTable"
// as TTSUBST records, which the renderer reads.
//
// One table is held per library (hFontSubs) and the devmode points at it
// (pFontSubstTable, 0x148). The table belongs to the printer it was built
// for: a devmode of another printer makes it be rebuilt for that printer, and
// a devmode that still points at a table of another printer (or a table that
// is gone) is refused by every accessor.
#pragma once
#include <climits>

#include "config/envdevmode.h"
#include "plat/base.h"

// One record of "TTSubstTable" (REG_BINARY, records back to back, no count).
struct TTSUBST {
  WCHAR szTrueType[32];  // TrueType family, zero-padded
  WCHAR szDevice[32];    // resident family, zero-padded
};
static_assert(sizeof(TTSUBST) == 128);
static_assert(offsetof(TTSUBST, szDevice) == 64);

// One host family: its name, the index of the substituting device family in
// the device list (-1 for none) and a word that is always 0.
struct FONTSUBHOST {
  WCHAR szName[32];
  LONG lIndex;
  DWORD dwReserved;
};
static_assert(sizeof(FONTSUBHOST) == 72);
static_assert(offsetof(FONTSUBHOST, lIndex) == 64);

// One device family.
struct FONTSUBDEVICE {
  WCHAR szName[32];
  BYTE abReserved[60];
};
static_assert(sizeof(FONTSUBDEVICE) == 124);

// One saved substitution read while building (host name, device index).
struct FONTSUBSAVED {
  WCHAR szName[32];
  LONG lIndex;
  DWORD dwReserved;
};
static_assert(sizeof(FONTSUBSAVED) == 72);

// The head of the table.
struct FONTSUBTABLE {
  LONG nHost;
  HGLOBAL hHost;    // nHost FONTSUBHOST
  LONG nDevice;
  HGLOBAL hDevice;  // nDevice FONTSUBDEVICE
  LONG nSaved;      // scratch while building
  HGLOBAL hSaved;   // nSaved FONTSUBSAVED, freed after use
  DWORD dwReserved;
};
static_assert(sizeof(FONTSUBTABLE) == 28);
static_assert(offsetof(FONTSUBTABLE, hHost) == 4 && offsetof(FONTSUBTABLE, nDevice) == 8);
static_assert(offsetof(FONTSUBTABLE, hDevice) == 12 && offsetof(FONTSUBTABLE, nSaved) == 16);
static_assert(offsetof(FONTSUBTABLE, hSaved) == 20 && offsetof(FONTSUBTABLE, dwReserved) == 24);

// One row of the resident face table: pitch-and-family value, family number
// 1..17 and face name. Rows are grouped by family number; the first row of
// a family names it.
struct FT_FACE {
  WORD wPitchFamily;
  WORD wFamily;
  LPCWSTR pszName;
};
static_assert(sizeof(FT_FACE) == 8);

constexpr int FT_FACE_COUNT = 73;
extern const FT_FACE _FT_FaceTable[FT_FACE_COUNT];
extern const int _FT_NumFaces;

constexpr int FONTSUB_NAME_CHARS = 32;
// Saved substitutions read from the profile at most (its "Count" is bounded
// by this, as the session counts are 16-bit).
constexpr LONG FONTSUB_MAX_SAVED = 32767;

extern HGLOBAL hFontSubs;

// The table for the devmode's printer, built first when there is none (or
// when the one held was built for another printer); stored in the devmode.
// Null on failure (no resident or TrueType family, no device context, no
// memory); the devmode's pointer is then cleared.
HGLOBAL LoadFontSubTable(ENVDEVMODE* dm);
// Frees the table and clears the devmode's pointer (dm may be null).
void FreeFontSubTable(ENVDEVMODE* dm);

// Reads the saved substitutions from the profile into the table's saved
// list; when the profile has none, the defaults are computed and written
// first. Returns the number of saved entries.
LONG ReadSubsTable(ENVDEVMODE* dm, FONTSUBTABLE* table);
// Default substitution of every enumerated host family into the table; the
// host indices then go to indices (nHost entries) when it is given. Returns
// the number of families enumerated.
LONG FS_DefaultFontSubList(ENVDEVMODE* dm, FONTSUBTABLE* table, LONG* indices);
// Sets every host index from indices (nHost entries; a value outside the
// device list counts as none) and writes the table. Returns the
// substitutions written.
LONG FS_UpdateFontSubList(ENVDEVMODE* dm, FONTSUBTABLE* table, const LONG* indices);
// Writes the substitutions to the profile and to "TTSubstTable" (an empty
// value when there is none). Returns the number written.
LONG FS_WriteSubsTable(ENVDEVMODE* dm, FONTSUBTABLE* table);

// Recursive quicksort of count entries of size bytes, each starting with a
// UTF-16[32] name, ascending without regard to case; middle pivot.
void FS_qsort(void* base, int count, int size);
// Case-insensitive name order of two entries starting with UTF-16[32] names.
int FontCompare(const void* a, const void* b);
// TRUE when candidate matches name: the name's length L (at most 32)
// characters compared without regard to case with candidate's first L
// characters, and the two of equal length unless L is 32.
BOOL FontNamesMatch(LPCWSTR name, LPCWSTR candidate);

// The printer name of the devmode: its long printer name when it has one,
// else dmDeviceName; copied into buf of cch characters.
BOOL FS_GetPrinterName(const ENVDEVMODE* dm, LPWSTR buf, DWORD cch);

// Accessors of the session calls. Each works on the devmode's table and
// returns 0 when it cannot use it. Outputs that are given receive at most
// maxEntries entries (names in consecutive 32-character slots).
//
// Host count; loads the table first when the devmode has none of its printer.
LONG GetHostFontList(ENVDEVMODE* dm, LPWSTR names, LONG* indices, DWORD* third,
                     LONG maxEntries = LONG_MAX);
// Device count; does not load the table.
LONG GetDeviceFontList(ENVDEVMODE* dm, LPWSTR names, LONG maxEntries = LONG_MAX);
// FS_UpdateFontSubList on the devmode's table; 0 without devmode, table or array.
LONG UpdateFontSubList(ENVDEVMODE* dm, const LONG* indices);
// FS_DefaultFontSubList on the devmode's table; 0 without devmode or table.
LONG DefaultFontSubList(ENVDEVMODE* dm, LONG* indices);
