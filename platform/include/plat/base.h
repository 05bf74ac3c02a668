// Fixed-width types, handles, error codes and the last-error value of the
// platform layer. Everything in the driver is built for the 32-bit x86 ABI:
// pointers and handles are 4 bytes and records keep their stored layouts.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void*) == 4, "the driver is built for the 32-bit x86 ABI (-m32)");

// C linkage keeps the exported name unmangled, so such a function cannot be overloaded. The
// visibility attribute exports it even when the build hides symbols by default.
#define PLATAPI extern "C" __attribute__((visibility("default")))
// Exports with C++ linkage, for declarations that need mangled names.
#define PLATCPP __attribute__((visibility("default")))

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t DWORDLONG;
// Built on int32_t rather than long, so the width does not depend on the compiler's long.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int32_t INT;
typedef uint32_t UINT;
// Four bytes wide, unlike C++ bool, which matters in stored records. Test for nonzero rather than
// comparing with TRUE.
typedef int32_t BOOL;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint8_t UCHAR;
// Plain char is signed on x86 by default, so bytes from 0x80 up are negative; go through BYTE
// before using one as an index.
typedef char CHAR;
typedef char16_t WCHAR;  // UTF-16 code unit, never wchar_t
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef ULONG_PTR SIZE_T;
typedef ULONG_PTR DWORD_PTR;
typedef LONG_PTR LPARAM;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LRESULT;

typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef WORD* LPWORD;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;

// The handle types below are all the same void*, so the compiler does not notice when one kind is
// passed for another.
typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HANDLE HMODULE;
typedef HANDLE HINSTANCE;
typedef HANDLE HRSRC;
typedef HANDLE HWND;
typedef HANDLE HDC;

static_assert(sizeof(HANDLE) == 4 && sizeof(DWORD) == 4 && sizeof(WCHAR) == 2);

#ifndef TRUE
// Only TRUE is tested, so a header that defines it earlier must define FALSE too.
#define TRUE 1
#define FALSE 0
#endif

// All bits set, not null: a plain null test does not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define MAX_PATH 260

// The casts cut each part to its own width first, so MAKEWORD(0x34, 0x12) is 0x1234 and extra high
// bits in lo cannot spill into the high byte.
#define MAKEWORD(lo, hi) ((WORD)(((BYTE)(lo)) | ((WORD)((BYTE)(hi))) << 8))
// The high half becomes a DWORD before the shift, so 0x8000 and above do not overflow a signed
// int. MAKELONG(-1, 0) is 0x0000FFFF.
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | ((DWORD)((WORD)(hi))) << 16))
// The result is unsigned: LOWORD(-1) is 65535. Cast to SHORT when the half carries a signed value.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))

// One 64-bit value in two halves; compare the high halves first.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
struct POINTL {
  LONG x;
  LONG y;
};
struct SIZEL {
  LONG cx;
  LONG cy;
};
struct RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
// Aliases, not new types: RECT and RECTL cannot be told apart by overloads.
typedef RECTL RECT;
typedef POINTL POINT;

// Error codes.
enum : DWORD {
  // Shares the value 0 with NO_ERROR, so a switch cannot have a case for both.
  ERROR_SUCCESS = 0,
  NO_ERROR = 0,
  ERROR_INVALID_FUNCTION = 1,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_BAD_FORMAT = 11,
  ERROR_INVALID_ACCESS = 12,
  ERROR_INVALID_DATA = 13,
  // Distinct from ERROR_NOT_ENOUGH_MEMORY (8); code that reacts to exhausted memory has to test
  // for both.
  ERROR_OUTOFMEMORY = 14,
  ERROR_INVALID_DRIVE = 15,
  ERROR_NOT_SAME_DEVICE = 17,
  ERROR_NO_MORE_FILES = 18,
  ERROR_NOT_READY = 21,
  ERROR_WRITE_FAULT = 29,
  ERROR_READ_FAULT = 30,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_HANDLE_EOF = 38,
  ERROR_NOT_SUPPORTED = 50,
  ERROR_FILE_EXISTS = 80,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_DISK_FULL = 112,
  ERROR_BAD_DRIVER_LEVEL = 119,
  ERROR_INSUFFICIENT_BUFFER = 122,
  ERROR_INVALID_NAME = 123,
  ERROR_INVALID_LEVEL = 124,
  ERROR_MOD_NOT_FOUND = 126,
  ERROR_PROC_NOT_FOUND = 127,
  ERROR_NEGATIVE_SEEK = 131,
  ERROR_DIR_NOT_EMPTY = 145,
  ERROR_NOT_LOCKED = 158,
  ERROR_BAD_PATHNAME = 161,
  ERROR_ALREADY_EXISTS = 183,
  ERROR_BAD_EXE_FORMAT = 193,
  ERROR_FILENAME_EXCED_RANGE = 206,
  ERROR_MORE_DATA = 234,
  ERROR_NO_MORE_ITEMS = 259,
  ERROR_DIRECTORY = 267,
  ERROR_INVALID_ADDRESS = 487,
  ERROR_NOACCESS = 998,
  ERROR_INVALID_FLAGS = 1004,
  ERROR_FILE_INVALID = 1006,
  ERROR_NO_UNICODE_TRANSLATION = 1113,
  ERROR_MAPPED_ALIGNMENT = 1132,
  ERROR_BAD_DEVICE = 1200,
  ERROR_INVALID_WINDOW_HANDLE = 1400,
  ERROR_INVALID_THREAD_ID = 1444,
  ERROR_UNKNOWN_PRINTER_DRIVER = 1797,
  ERROR_INVALID_PRINTER_NAME = 1801,
  ERROR_PRINTER_ALREADY_EXISTS = 1802,
  ERROR_INVALID_PRINTER_COMMAND = 1803,
  ERROR_INVALID_ENVIRONMENT = 1805,
  ERROR_RESOURCE_DATA_NOT_FOUND = 1812,
  ERROR_RESOURCE_TYPE_NOT_FOUND = 1813,
  ERROR_RESOURCE_NAME_NOT_FOUND = 1814,
  ERROR_NOT_ENOUGH_QUOTA = 1816,
  ERROR_INVALID_FORM_NAME = 1902,
  ERROR_INVALID_FORM_SIZE = 1903,
  ERROR_INVALID_PRINTER_STATE = 1906,
  ERROR_NOT_CONNECTED = 2250,
  ERROR_SPL_NO_STARTDOC = 3003,
};

// Read it straight after the failing call, because a later call may replace the value.
PLATAPI DWORD GetLastError(void);
PLATAPI void SetLastError(DWORD code);
