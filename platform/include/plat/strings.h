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
  MB_COMPOSITE = 0x2,
  MB_USEGLYPHCHARS = 0x4,
  WC_DISCARDNS = 0x10,
  WC_SEPCHARS = 0x20,
  WC_DEFAULTCHAR = 0x40,
  WC_ERR_INVALID_CHARS = 0x80,
  WC_COMPOSITECHECK = 0x200,
};

PLATAPI UINT GetACP(void);
// Windows semantics: a source length of -1 converts through the terminator;
// an output size of 0 answers the needed size; a too-small buffer gives 0
// with ERROR_INSUFFICIENT_BUFFER. CP_ACP, CP_OEMCP and 1252 are all
// Windows-1252; characters it lacks become the default character (there is
// no best-fit mapping). Ill-formed UTF-8 and lone surrogates become U+FFFD
// unless MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS ask for failure
// (ERROR_NO_UNICODE_TRANSLATION).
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
// Comparisons are ordinal, by UTF-16 unit, not by locale collation.
PLATAPI int lstrcmpiW(LPCWSTR a, LPCWSTR b);  // case-insensitive (Latin-1 folding)
PLATAPI int lstrcmpiA(LPCSTR a, LPCSTR b);
PLATAPI WCHAR PlatFoldCaseW(WCHAR c);         // the upper-case form used by lstrcmpiW
PLATAPI LPWSTR CharUpperW(LPWSTR s);
PLATAPI LPWSTR CharLowerW(LPWSTR s);

// wsprintf: at most 1024 characters including the terminator are written
// (longer output is cut); the result is the number written without the
// terminator. Conversions: %d %i %u %x %X %c %C %s %S %p %% with the flags
// '-', '0' and '#' (0x / 0X before a non-zero %x / %X), a width and a
// precision (the most characters of a string, the fewest digits of a
// number), and the size prefixes 'l' (long; %lc %ls UTF-16) and 'h' (short;
// %hc %hs ANSI). In the W form %s and %c take UTF-16, %S and %C ANSI; in the
// A form the other way round. A null string prints "(null)". There is no '*'
// width and no floating point; any other character after '%' prints itself.
PLATAPI int wsprintfW(LPWSTR out, LPCWSTR fmt, ...);
PLATAPI int wvsprintfW(LPWSTR out, LPCWSTR fmt, va_list args);
PLATAPI int wsprintfA(LPSTR out, LPCSTR fmt, ...);
PLATAPI int wvsprintfA(LPSTR out, LPCSTR fmt, va_list args);
