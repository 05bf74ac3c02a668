// Operating-system version, tick count, critical sections and the caller's
// message queue.
#pragma once
#include "plat/base.h"

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;  // 148
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);
struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;  // 276
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOW) == 276);
// The extended forms (dwOSVersionInfoSize 156 / 284) are accepted too.
struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXA) == 156);
struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXW) == 284);
enum : BYTE { VER_NT_WORKSTATION = 1 };
enum : DWORD {
  VER_PLATFORM_WIN32s = 0,
  VER_PLATFORM_WIN32_WINDOWS = 1,
  VER_PLATFORM_WIN32_NT = 2,
};

// The answer comes from the machine root's settings (default 5.1, build
// 2600, NT platform, "Service Pack 2"). A wrong structure size fails with
// ERROR_INSUFFICIENT_BUFFER. On the 9x platform the build number's high word
// holds the major and minor version.
PLATAPI BOOL GetVersionExA(OSVERSIONINFOA* info);
PLATAPI BOOL GetVersionExW(OSVERSIONINFOW* info);
PLATAPI DWORD GetTickCount(void);
PLATAPI void Sleep(DWORD ms);
PLATAPI DWORD GetCurrentProcessId(void);
PLATAPI DWORD GetCurrentThreadId(void);

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
PLATAPI void GetSystemTime(SYSTEMTIME* st);
PLATAPI void GetLocalTime(SYSTEMTIME* st);
PLATAPI void GetSystemTimeAsFileTime(FILETIME* ft);

// A recursive lock. Enter and Leave also work on a zeroed, never initialised
// section (the lock is made on first use); Leave by a thread that does not
// hold the section is ignored.
struct CRITICAL_SECTION {
  void* impl;
  DWORD reserved[5];
};
static_assert(sizeof(CRITICAL_SECTION) == 24);
PLATAPI void InitializeCriticalSection(CRITICAL_SECTION* cs);
PLATAPI void EnterCriticalSection(CRITICAL_SECTION* cs);
PLATAPI void LeaveCriticalSection(CRITICAL_SECTION* cs);
PLATAPI void DeleteCriticalSection(CRITICAL_SECTION* cs);

// The calling thread's message queue. Only the calling thread's own id is
// accepted by PostThreadMessageW; a queue holds at most 10000 messages.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINTL pt;
};
enum : UINT {
  PM_NOREMOVE = 0,
  PM_REMOVE = 1,
  WM_NULL = 0,
  WM_USER = 0x400,
  MB_OK = 0,
  MB_ICONINFORMATION = 0x40,
  IDOK = 1,
};
PLATAPI BOOL PeekMessageW(MSG* msg, HWND wnd, UINT first, UINT last, UINT remove);
PLATAPI BOOL TranslateMessage(const MSG* msg);
PLATAPI LRESULT DispatchMessageW(const MSG* msg);
PLATAPI BOOL PostThreadMessageW(DWORD thread, UINT message, WPARAM w, LPARAM l);
// No window system: a message box is appended to "messagebox.log" in the
// machine root (caption, a tab, the text) and answers IDOK.
PLATAPI int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// Network connections: the remote name ("\\server\share") to which a local
// device ("LPT1:", "LPT1", "X:") is redirected, from the machine setting
// "network.<DEVICE>" (the device name in upper case without its colon). A
// device without that setting is not connected. Results: NO_ERROR with the
// name and its terminator in remote; ERROR_NOT_CONNECTED; ERROR_BAD_DEVICE
// for a missing or empty device name; ERROR_MORE_DATA with the characters
// needed (terminator included) in *chars when remote cannot hold them;
// ERROR_INVALID_PARAMETER without chars. *chars counts characters.
PLATAPI DWORD WNetGetConnectionW(LPCWSTR local, LPWSTR remote, LPDWORD chars);
// Test aid: number of messages dispatched in this thread so far.
PLATAPI DWORD PlatDispatchedMessageCount(void);
