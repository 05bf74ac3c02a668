// The job-time log.
#include "jobstream/jobtime.h"

#include <cstdio>
#include <cstring>

#include "config/drvini.h"
#include "plat/files.h"
#include "plat/memory.h"
#include "plat/strings.h"
#include "plat/system.h"

namespace {
constexpr char kUnknownJobName[] = "(Unknown JobName)";
}  // namespace

// A nonzero dwStart means the clock is running, and a second call leaves it alone. With no
// switches set it stays 0, which makes JT_ShowEndTime do nothing.
void JT_SetStartTime(JOBTIME* time) {
  if (!time || time->dwStart) return;
  time->dwSwitches = GetPCLProfileInt(u"DebugFlags", u"JOBTIME", 0);
  time->dwStart = time->dwSwitches ? GetTickCount() : 0;
}

void JT_ShowEndTime(JOBTIME* time, HGLOBAL jobName) {
  if (!time || !time->dwStart) return;
  // From here dwStart holds elapsed milliseconds, which both reports read. Unsigned subtraction
  // survives a tick wrap: 0xFFFFFF00 to 0x100 gives 512.
  time->dwStart = GetTickCount() - time->dwStart;
  if (time->dwSwitches & JOBTIME_POPUP) PopUpJobTime(time);
  if (time->dwSwitches & JOBTIME_LOG) LogJobTime(time, jobName);
  // Back to zero, so the next job can start the clock.
  time->dwStart = 0;
}

void PopUpJobTime(JOBTIME* time) {
  if (!time) return;
  WCHAR text[64];
  // 83045 ms shows as 83.045; the padding keeps the zero.
  wsprintfW(text, u"%ld.%03ld", static_cast<long>(time->dwStart / 1000), static_cast<long>(time->dwStart % 1000));
  MessageBoxW(nullptr, text, u"Elapsed Job Time", MB_OK);
  MSG msg;
  // Handles the messages still queued for this thread once the box is closed.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void LogJobTime(JOBTIME* time, HGLOBAL jobName) {
  if (!time) return;
  WCHAR path[MAX_PATH + 16];
  const UINT n = GetWindowsDirectoryW(path, MAX_PATH);
  // A result of MAX_PATH or more means the path did not fit. The 16 extra characters hold the file
  // name and its terminator.
  if (n == 0 || n >= MAX_PATH) return;
  path[n] = 0;
  lstrcatW(path, u"\\JOBTIME.LOG");
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || !file) return;
  // An existing log is opened as it is, so writing must start at its end.
  SetFilePointer(file, 0, nullptr, FILE_END);
  char line[64];
  const int len = std::snprintf(line, sizeof line, "%ld.%03ld : ", static_cast<long>(time->dwStart / 1000),
                                static_cast<long>(time->dwStart % 1000));
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(len), &written, nullptr);

  char name[JOBTIME_NAME_BYTES] = {};
  const WCHAR* locked = jobName ? static_cast<const WCHAR*>(GlobalLock(jobName)) : nullptr;
  int bytes = 0;
  if (locked) {
    // The block's size bounds the scan in case the name has no terminator.
    const SIZE_T held = GlobalSize(jobName) / sizeof(WCHAR);
    int chars = 0;
    while (SIZE_T(chars) < held && locked[chars]) ++chars;
    if (chars > 0)
      bytes = WideCharToMultiByte(CP_ACP, 0, locked, chars, name, JOBTIME_NAME_BYTES - 1, nullptr, nullptr);
    if (bytes <= 0) {
      // Cut to what fits: convert character by character.
      bytes = 0;
      for (int i = 0; i < chars && bytes < JOBTIME_NAME_BYTES - 1; ++i) {
        int one = WideCharToMultiByte(CP_ACP, 0, locked + i, 1, name + bytes, JOBTIME_NAME_BYTES - 1 - bytes,
                                      nullptr, nullptr);
        // Stops at a character that no longer fits, so no multi-byte character is split.
        if (one <= 0) break;
        bytes += one;
      }
    }
    if (bytes < 0) bytes = 0;
    name[bytes] = 0;
  }
  // Covers a null handle, an empty name and a failed conversion alike.
  const char* text = bytes > 0 ? name : kUnknownJobName;
  WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
  WriteFile(file, "\r\n", 2, &written, nullptr);
  CloseHandle(file);
  if (locked) GlobalUnlock(jobName);
}
