// Per-printer values of the printer's data store as the renderer reads them
// (comment level, TrueType substitution table, fonts stored on the printer),
// the halftone pattern-size rule, read-only file mapping and ANSI-to-UTF-16
// copies.
#pragma once
#include "plat/base.h"

constexpr DWORD TTSUBST_CHARS = 64;   // family name 32, device font name 32
constexpr DWORD DLFONT_CHARS = 142;   // one record of "DLFonts"
constexpr DWORD DLFONT_NAME_CHARS = 32;
constexpr DWORD DLFONT_FULLNAME_BYTES = 64;

DWORD NTGetPrinterData(HANDLE printer, LPCWSTR name, DWORD* type, BYTE* data, DWORD size, DWORD* needed);
// The value RegKeys[index] in a new block (free with DrvFree) and its size;
// null with size 0 when it is absent.
void* GetPrinterDataFromRegistry(HANDLE printer, int index, DWORD* size);
BYTE GetByteFromRegistry(HANDLE printer, int index);
void* CurrentTrueTypeSubstTable(HANDLE printer, DWORD* size);
// The device font name for a TrueType family, pointing into the table; null
// when there is none.
LPCWSTR FindTrueTypeSubst(const void* table, DWORD size, LPCWSTR face);
void* CurrentDLFontTable(HANDLE printer, DWORD* size);
// Looks a printer-stored font up by name. mode 0: the record; 1: the token
// list after the name; 2: a new 1-byte block with the OR of all style masks;
// 3: a new 64-byte block with the full name of the first token matching the
// low byte of styleMask. Blocks are freed by the caller with DrvFree.
void* FindDLFont(const void* table, int mode, LPCWSTR name, DWORD styleMask, DWORD size);
DWORD PickDefaultHTPatSize(DWORD xdpi, DWORD ydpi, BOOL smaller);
// Maps a whole existing file read-only; view and data receive its address,
// size (when asked for) its length. Unmap with UnmapViewOfFile.
BOOL MAPFILE(LPCWSTR fileName, void** view, void** data, DWORD* size);
LPWSTR strcpy2WChar(LPWSTR wide, const char* ansi);
