// A thin layer over the spooler, library-loading, file-version and
// system-version services. Every returned block is a zero-filled movable
// block, locked; the caller frees it with DrvFree.
#pragma once
#include "plat/base.h"

// Windows version codes.
enum : WORD {
  WINVER_WIN32S = 1,
  WINVER_WIN95 = 4,
  WINVER_WIN98 = 5,
  WINVER_NT351 = 6,
  WINVER_NT4 = 7,
  WINVER_WIN2K = 8,
  WINVER_WINME = 9,
  WINVER_WINXP = 10,
  WINVER_OTHER = 11,
};

// Valid information levels, indexed by level (1 = allowed).
extern const BYTE _W95_32_ValidInfoLevels[6];
extern const BYTE _NT4_UM_ValidInfoLevels[8];
extern const BYTE _WIN_2K_ValidInfoLevels[10];
extern const BYTE _WIN_2K_ValidDriverInfoLevels[7];
extern const BYTE _Kernel_ValidInfoLevels[6];
extern const BYTE _NT4_UM_ValidDriverInfoLevels[4];

WORD DRVLIB_GetWindowsVersion();
void* DRVLIB_GetPrinter(HANDLE printer, DWORD level);
void* DRVLIB_GetPrinterDriver(HANDLE printer, DWORD level);
void* DRVLIB_GetPrinterData(HANDLE printer, LPCWSTR name, DWORD* type, DWORD* size);
DWORD DRVLIB_SetPrinterData(HANDLE printer, LPCWSTR name, DWORD type, const void* data, DWORD bytes);
DWORD NTSetPrinterData(HANDLE printer, LPCWSTR name, DWORD type, const void* data, DWORD bytes);
DWORD DRVLIB_GetTempPathW(DWORD size, LPWSTR buf);
HMODULE DRVLIB_LoadLibrary(LPCWSTR name);
BOOL DRVLIB_GetExeVersion(LPCWSTR path, WORD* major, WORD* minor, WORD* build, WORD* revision);
// Converts with the ANSI code page; at most size bytes including the
// terminator. A size of 0 or less gives room for nothing: nothing is written.
char* CopyUnicode2Str(char* out, LPCWSTR in, int size);

// Forgets the printer level table chosen on first use (for tests that switch
// the version answer within one process).
void DRVLIB_ResetLevelTable();
