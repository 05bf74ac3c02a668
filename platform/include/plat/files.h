// Files, file mapping, directories and drives. Windows-style paths
// ("C:\WINDOWS\x.ini", "c:/windows/X.INI", relative to the process's current
// directory) are mapped case-insensitively onto the machine root; no path can
// reach anything outside it.
#pragma once
#include "plat/base.h"

enum : DWORD {
  GENERIC_READ = 0x80000000u,
  GENERIC_WRITE = 0x40000000u,
  FILE_SHARE_READ = 0x1,
  FILE_SHARE_WRITE = 0x2,
  FILE_SHARE_DELETE = 0x4,
  CREATE_NEW = 1,
  CREATE_ALWAYS = 2,
  OPEN_EXISTING = 3,
  OPEN_ALWAYS = 4,
  TRUNCATE_EXISTING = 5,
  FILE_ATTRIBUTE_READONLY = 0x1,
  FILE_ATTRIBUTE_DIRECTORY = 0x10,
  FILE_ATTRIBUTE_ARCHIVE = 0x20,
  FILE_ATTRIBUTE_NORMAL = 0x80,
  INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu,
  INVALID_FILE_SIZE = 0xFFFFFFFFu,
  INVALID_SET_FILE_POINTER = 0xFFFFFFFFu,
  FILE_BEGIN = 0,
  FILE_CURRENT = 1,
  FILE_END = 2,
  PAGE_READONLY = 0x02,
  FILE_MAP_READ = 0x0004,
  DRIVE_UNKNOWN = 0,
  DRIVE_NO_ROOT_DIR = 1,
  DRIVE_REMOVABLE = 2,
  DRIVE_FIXED = 3,
  DRIVE_REMOTE = 4,
  DRIVE_CDROM = 5,
  DRIVE_RAMDISK = 6,
};

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};

struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
};
static_assert(sizeof(WIN32_FILE_ATTRIBUTE_DATA) == 36);

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
static_assert(sizeof(WIN32_FIND_DATAW) == 592);

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };

PLATAPI HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* sa,
                           DWORD disposition, DWORD flags, HANDLE templ);
PLATAPI HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* sa,
                           DWORD disposition, DWORD flags, HANDLE templ);
PLATAPI BOOL ReadFile(HANDLE file, LPVOID buf, DWORD toRead, LPDWORD read, void* overlapped);
PLATAPI BOOL WriteFile(HANDLE file, LPCVOID buf, DWORD toWrite, LPDWORD written, void* overlapped);
PLATAPI DWORD SetFilePointer(HANDLE file, LONG distance, LPLONG distanceHigh, DWORD method);
PLATAPI BOOL SetEndOfFile(HANDLE file);
PLATAPI BOOL FlushFileBuffers(HANDLE file);
PLATAPI DWORD GetFileSize(HANDLE file, LPDWORD high);
PLATAPI BOOL GetFileTime(HANDLE file, FILETIME* created, FILETIME* accessed, FILETIME* written);
PLATAPI BOOL SetFileTime(HANDLE file, const FILETIME* created, const FILETIME* accessed,
                         const FILETIME* written);
// Closes any kernel handle: files, mappings, find handles.
PLATAPI BOOL CloseHandle(HANDLE h);

// Test aids for file output. Counting WriteFile calls from now on, make call
// number k (1-based) fail writing nothing (shortBy == 0) or write shortBy
// bytes fewer than asked and report that count. Counting closes of files from
// now on, make close number k report failure (the file is closed all the
// same). k == 0 clears the fault.
PLATAPI void PlatSetWriteFileFault(DWORD k, DWORD shortBy);
PLATAPI void PlatSetCloseFileFault(DWORD k);

PLATAPI DWORD GetFileAttributesW(LPCWSTR name);
PLATAPI DWORD GetFileAttributesA(LPCSTR name);
PLATAPI BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info);
PLATAPI BOOL GetFileAttributesExA(LPCSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info);
PLATAPI BOOL DeleteFileW(LPCWSTR name);
PLATAPI BOOL DeleteFileA(LPCSTR name);
PLATAPI BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
PLATAPI BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
PLATAPI BOOL CreateDirectoryW(LPCWSTR name, SECURITY_ATTRIBUTES* sa);
PLATAPI BOOL RemoveDirectoryW(LPCWSTR name);
PLATAPI HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);  // '*' and '?' wildcards
PLATAPI BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
PLATAPI BOOL FindClose(HANDLE find);

// Read-only mapping of a whole file or a part of it.
PLATAPI HANDLE CreateFileMappingW(HANDLE file, SECURITY_ATTRIBUTES* sa, DWORD protect,
                                  DWORD sizeHigh, DWORD sizeLow, LPCWSTR name);
PLATAPI LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                             SIZE_T bytes);
PLATAPI BOOL UnmapViewOfFile(LPCVOID base);

// Directories. Lengths are in characters without the terminator; a buffer too
// small gives the size needed including the terminator.
PLATAPI UINT GetWindowsDirectoryW(LPWSTR buf, UINT size);
PLATAPI UINT GetWindowsDirectoryA(LPSTR buf, UINT size);
PLATAPI UINT GetSystemDirectoryW(LPWSTR buf, UINT size);
PLATAPI DWORD GetTempPathW(DWORD size, LPWSTR buf);  // ends with '\'
PLATAPI DWORD GetTempPathA(DWORD size, LPSTR buf);
PLATAPI UINT GetTempFileNameW(LPCWSTR dir, LPCWSTR prefix, UINT unique, LPWSTR out);
PLATAPI DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buf);
PLATAPI BOOL SetCurrentDirectoryW(LPCWSTR dir);
PLATAPI DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buf, LPWSTR* filePart);

// Drives: types and free space are settings of the machine root.
PLATAPI UINT GetDriveTypeA(LPCSTR root);
PLATAPI UINT GetDriveTypeW(LPCWSTR root);
PLATAPI BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                               LPDWORD freeClusters, LPDWORD totalClusters);
PLATAPI BOOL GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                               LPDWORD freeClusters, LPDWORD totalClusters);

// File times are 100-ns units since 1601; these convert to and from Unix seconds.
PLATAPI void PlatUnixTimeToFileTime(LONGLONG seconds, FILETIME* ft);
PLATAPI LONGLONG PlatFileTimeToUnixTime(const FILETIME* ft);
