// Read access to the registry key of the installed fonts:
// HKEY_LOCAL_MACHINE "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"
// (the key name compared without regard to case). No other key exists.
//
// The key's values are made when it is opened:
// - one REG_SZ value for every .ttf and .ttc file of C:\WINDOWS\Fonts, in
//   the order of the file names: the value name is the full name of the
//   font (name id 4 of its "name" table) followed by " (TrueType)"; for a
//   collection the full names of its fonts joined by " & "; the data is the
//   file name. Files without a full name give no value;
// - then the lines "name=data" of the host file "fontsreg.conf" in the
//   machine root, if there is one: a line whose name is already listed
//   replaces that value's data, any other is appended (data given as it
//   stands, for instance a full path). A line "-name" removes a value.
// Without a fonts folder and without that file the key does not exist.
#pragma once
#include "plat/base.h"

typedef HANDLE HKEY;
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

// ERROR_SUCCESS (0), ERROR_FILE_NOT_FOUND for any other key,
// ERROR_INVALID_PARAMETER / ERROR_INVALID_HANDLE for bad arguments.
PLATAPI LONG RegOpenKeyW(HKEY key, LPCWSTR subKey, HKEY* result);
PLATAPI LONG RegCloseKey(HKEY key);
// Value index of the open key. name gets the value name (nameChars in:
// room in characters including the terminator; out: characters without it);
// data (optional) gets the data (dataBytes in: room; out: bytes including
// the terminator). ERROR_MORE_DATA when either does not fit (nothing is
// copied then), ERROR_NO_MORE_ITEMS past the last value.
PLATAPI LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved,
                           LPDWORD type, LPBYTE data, LPDWORD dataBytes);
