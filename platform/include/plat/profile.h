// Private profile files ("[section]" and "key=value" lines). Sections and keys
// compare without regard to case; a name without a directory lives in the
// Windows directory. A null section or key lists the section names or the
// keys of a section (each terminated, the list ended by an extra terminator);
// writing a null key deletes the section, a null value deletes the key.
#pragma once
#include "plat/base.h"

PLATAPI UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT def, LPCWSTR file);
PLATAPI UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT def, LPCSTR file);
PLATAPI DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out,
                                       DWORD size, LPCWSTR file);
PLATAPI DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out,
                                       DWORD size, LPCSTR file);
PLATAPI BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file);
PLATAPI BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
PLATAPI DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR out, DWORD size, LPCWSTR file);

// The Windows profile (WIN.INI in the Windows directory).
PLATAPI UINT GetProfileIntW(LPCWSTR section, LPCWSTR key, INT def);
PLATAPI DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD size);
PLATAPI BOOL WriteProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value);
