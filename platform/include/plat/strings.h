// UTF-16 strings, formatted printing and the ANSI code page (Windows-1252).
#pragma once
#include <cstdarg>
#include "plat/base.h"

enum : UINT {
  CP_ACP = 0,
  CP_OEMCP = 1,
  CP_UTF8 = 65001,
  CP_1252 = 1252,
};
enum : DWORD {
  MB_PRECOMPOSED = 0x1,
  MB_ERR_INVALID_CHARS = 0x8,
  WC_NO_BEST_FIT_CHARS = 0x400,
};

PLATAPI UINT GetACP(void);
// Windows semantics: a source length of -1 converts through the terminator;
// an output size of 0 answers the needed size; a too-small buffer gives 0
// with ERROR_INSUFFICIENT_BUFFER.
PLATAPI int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbSrc, LPWSTR dst,
                                int cchDst);
PLATAPI int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchSrc, LPSTR dst,
                                int cbDst, LPCSTR defaultChar, LPBOOL usedDefault);

PLATAPI int lstrlenW(LPCWSTR s);
PLATAPI int lstrlenA(LPCSTR s);
PLATAPI LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src);
PLATAPI LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int cchMax);  // always terminates
PLATAPI LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int cchMax);
PLATAPI LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src);
PLATAPI int lstrcmpW(LPCWSTR a, LPCWSTR b);
PLATAPI int lstrcmpiW(LPCWSTR a, LPCWSTR b);  // case-insensitive (Latin-1 folding)
PLATAPI int lstrcmpiA(LPCSTR a, LPCSTR b);
PLATAPI WCHAR PlatFoldCaseW(WCHAR c);         // the upper-case form used by lstrcmpiW
PLATAPI LPWSTR CharUpperW(LPWSTR s);
PLATAPI LPWSTR CharLowerW(LPWSTR s);

// wsprintf: at most 1024 characters including the terminator are written.
// Conversions: %d %i %u %x %X %c %s %% with flags '-', '0', width and
// precision, and the size prefixes 'l' and 'h'. In the W form %s (and %ls)
// takes a UTF-16 string and %hs an ANSI string; in the A form %s takes ANSI
// and %ls UTF-16.
PLATAPI int wsprintfW(LPWSTR out, LPCWSTR fmt, ...);
PLATAPI int wvsprintfW(LPWSTR out, LPCWSTR fmt, va_list args);
PLATAPI int wsprintfA(LPSTR out, LPCSTR fmt, ...);
PLATAPI int wvsprintfA(LPSTR out, LPCSTR fmt, va_list args);
