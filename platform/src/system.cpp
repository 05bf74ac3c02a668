// Version answer, clocks, critical sections and the per-thread message queue.
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "internal.h"
#include "plat/machine.h"
#include "plat/system.h"

namespace {

// Implements a set of Win32 system calls on POSIX. Version answers are rebuilt from settings on
// each call, and the clock calls convert clock_gettime results into the Windows time formats. A
// critical section keeps its mutex, owner id and entry count inside the caller's structure, and
// Enter and Leave depend on those three staying in step. Messages live in a thread-local queue
// that PostThreadMessageW fills and PeekMessageW searches, so no lock is needed there. Message
// boxes become records in a log file, and network names come from settings.
constexpr DWORD kSizeA = sizeof(OSVERSIONINFOA);
constexpr DWORD kSizeExA = sizeof(OSVERSIONINFOEXA);
constexpr DWORD kSizeW = sizeof(OSVERSIONINFOW);
constexpr DWORD kSizeExW = sizeof(OSVERSIONINFOEXW);

struct Version {
  DWORD major, minor, build, platform;
  std::u16string csd;
  WORD spMajor;
};

// Without settings this answers 5.1 build 2600 with "Service Pack 2".
Version ReadVersion() {
  Version v;
  v.major = static_cast<DWORD>(plat::GetSettingInt("version.major", 5));
  v.minor = static_cast<DWORD>(plat::GetSettingInt("version.minor", 1));
  v.platform = static_cast<DWORD>(plat::GetSettingInt("version.platform", VER_PLATFORM_WIN32_NT));
  // For platform VER_PLATFORM_WIN32_WINDOWS, version 4.10 with build 2222 gives 0x040A08AE: 4,
  // then 10, then 2222 in the low word.
  DWORD build = static_cast<DWORD>(plat::GetSettingInt("version.build", 2600));
  // Windows 95/98/Me keep the version in the build number's high word.
  v.build = v.platform == VER_PLATFORM_WIN32_WINDOWS
                ? ((v.major & 0xFF) << 24) | ((v.minor & 0xFF) << 16) | (build & 0xFFFF)
                : build;
  std::string csd = plat::GetSetting("version.csd", "Service Pack 2");
  v.csd = plat::Utf8ToUtf16(csd);
  // The cut to 127 units leaves room for the terminator; GetVersionExW copies this string with no
  // length check of its own.
  if (v.csd.size() > 127) v.csd.resize(127);
  v.spMajor = 0;
  static const char kSp[] = "Service Pack ";
  // The number is read from just behind the 13-character prefix, so "Service Pack 2" gives 2. Text
  // with another beginning, or without digits there, leaves 0.
  if (csd.compare(0, sizeof kSp - 1, kSp) == 0)
    v.spMajor = static_cast<WORD>(std::strtoul(csd.c_str() + sizeof kSp - 1, nullptr, 10));
  return v;
}

// Fills the numeric fields of either form; the extra fields of the extended
// structure Ex are only touched when the caller's size says they exist.
template <class Info, class Ex>
void FillCommon(Info* info, const Version& v) {
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwBuildNumber = v.build;
  info->dwPlatformId = v.platform;
  // The size field is read here, never written, so the caller must have set it and checked it
  // beforehand. The cast relies on Ex beginning with the same fields as Info.
  if (info->dwOSVersionInfoSize == sizeof(Ex)) {
    Ex* ex = reinterpret_cast<Ex*>(info);
    ex->wServicePackMajor = v.spMajor;
    ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0;
    ex->wProductType = v.platform == VER_PLATFORM_WIN32_NT ? VER_NT_WORKSTATION : 0;
    ex->wReserved = 0;
  }
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// --- critical sections -----------------------------------------------------
// impl: the heap std::recursive_mutex; reserved[0]: id of the owning thread;
// reserved[1]: how often the owner has entered.

std::recursive_mutex* SectionMutex(CRITICAL_SECTION* cs) {
  std::atomic_ref<void*> ref(cs->impl);
  void* p = ref.load(std::memory_order_acquire);
  if (!p) {
    auto* m = new std::recursive_mutex;
    void* expected = nullptr;
    // Two threads may both see null and allocate. One exchange succeeds; the loser finds the
    // winner's pointer in expected, so both end up locking the same mutex.
    if (ref.compare_exchange_strong(expected, m, std::memory_order_acq_rel)) {
      p = m;
    } else {
      delete m;  // another thread made it first
      p = expected;
    }
  }
  return static_cast<std::recursive_mutex*>(p);
}

// --- messages --------------------------------------------------------------

constexpr size_t kQueueLimit = 10000;

struct ThreadQueue {
  std::deque<MSG> messages;
  DWORD dispatched = 0;
};

ThreadQueue& Queue() {
  thread_local ThreadQueue q;
  return q;
}

// The pair 0, 0 means no filter. Otherwise both ends are included, and first greater than last
// matches nothing.
bool InRange(UINT m, UINT first, UINT last) {
  return (first == 0 && last == 0) || (m >= first && m <= last);
}

std::mutex& LogLock() {
  static std::mutex m;
  return m;
}

}  // namespace

PLATAPI BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (!info) return Fail(ERROR_INVALID_PARAMETER);
  if (info->dwOSVersionInfoSize != kSizeA && info->dwOSVersionInfoSize != kSizeExA)
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  Version v = ReadVersion();
  FillCommon<OSVERSIONINFOA, OSVERSIONINFOEXA>(info, v);
  std::string csd = plat::Utf16ToAnsi(v.csd);
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  // The limit is applied again because the conversion can change the length. Together with the
  // zero fill it keeps the text terminated.
  std::memcpy(info->szCSDVersion, csd.data(), std::min<size_t>(csd.size(), 127));
  return TRUE;
}

PLATAPI BOOL GetVersionExW(OSVERSIONINFOW* info) {
  if (!info) return Fail(ERROR_INVALID_PARAMETER);
  if (info->dwOSVersionInfoSize != kSizeW && info->dwOSVersionInfoSize != kSizeExW)
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  Version v = ReadVersion();
  FillCommon<OSVERSIONINFOW, OSVERSIONINFOEXW>(info, v);
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  std::copy(v.csd.begin(), v.csd.end(), info->szCSDVersion);
  return TRUE;
}

// Milliseconds of the monotonic clock (time since boot), wrapping at 2^32.
PLATAPI DWORD GetTickCount(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The sum is made in 64 bits and cut afterwards: 4294967 s and 300 ms are 4294967300 ms, which
  // returns 4. Unsigned subtraction of two ticks still gives the right interval across one wrap.
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

PLATAPI void Sleep(DWORD ms) {
  if (ms == 0xFFFFFFFFu) {  // INFINITE
    // pause returns after a signal handler has run, hence the loop.
    for (;;) ::pause();
  }
  if (ms == 0) {
    sched_yield();
    return;
  }
  // nanosleep wants the nanoseconds below one second, so 1500 ms becomes 1 s and 500000000 ns.
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // Receives the unslept time when a signal interrupts the sleep; continuing with it avoids
  // starting the full wait again.
  timespec rem;
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

PLATAPI DWORD GetCurrentProcessId(void) { return static_cast<DWORD>(::getpid()); }

PLATAPI DWORD GetCurrentThreadId(void) {
  // The system call runs once per thread; later calls read the stored id, which matters because
  // each Enter and Leave asks for it.
  thread_local DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
  return id;
}

namespace {
void FromTm(const tm& t, long nsec, SYSTEMTIME* st) {
  st->wYear = static_cast<WORD>(t.tm_year + 1900);
  st->wMonth = static_cast<WORD>(t.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(t.tm_wday);
  st->wDay = static_cast<WORD>(t.tm_mday);
  st->wHour = static_cast<WORD>(t.tm_hour);
  st->wMinute = static_cast<WORD>(t.tm_min);
  // tm_sec may be 60 in a leap second; it is reported as 59.
  st->wSecond = static_cast<WORD>(t.tm_sec > 59 ? 59 : t.tm_sec);
  st->wMilliseconds = static_cast<WORD>(nsec / 1000000L);
}
}  // namespace

PLATAPI void GetSystemTime(SYSTEMTIME* st) {
  if (!st) return;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t;
  gmtime_r(&ts.tv_sec, &t);
  FromTm(t, ts.tv_nsec, st);
}

PLATAPI void GetLocalTime(SYSTEMTIME* st) {
  if (!st) return;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t;
  localtime_r(&ts.tv_sec, &t);
  FromTm(t, ts.tv_nsec, st);
}

// 100-nanosecond intervals since 1601-01-01 UTC.
PLATAPI void GetSystemTimeAsFileTime(FILETIME* ft) {
  if (!ft) return;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  constexpr int64_t kEpochDelta = 11644473600LL;  // seconds from 1601 to 1970
  // Seconds are moved to the 1601 epoch before scaling. The Unix epoch itself becomes
  // 116444736000000000, split into high 0x019DB1DE and low 0xD53E8000.
  uint64_t t = static_cast<uint64_t>(static_cast<int64_t>(ts.tv_sec) + kEpochDelta) * 10000000u +
               static_cast<uint64_t>(ts.tv_nsec) / 100u;
  ft->dwLowDateTime = static_cast<DWORD>(t);
  ft->dwHighDateTime = static_cast<DWORD>(t >> 32);
}

PLATAPI void InitializeCriticalSection(CRITICAL_SECTION* cs) {
  if (!cs) return;
  std::memset(cs, 0, sizeof *cs);
  cs->impl = new std::recursive_mutex;
}

PLATAPI void EnterCriticalSection(CRITICAL_SECTION* cs) {
  if (!cs) return;
  SectionMutex(cs)->lock();
  // Owner and count are written only after the lock is held, so the plain increment below cannot
  // race with another thread's Enter.
  std::atomic_ref<DWORD>(cs->reserved[0]).store(GetCurrentThreadId(), std::memory_order_relaxed);
  ++cs->reserved[1];
}

PLATAPI void LeaveCriticalSection(CRITICAL_SECTION* cs) {
  if (!cs || !std::atomic_ref<void*>(cs->impl).load(std::memory_order_acquire)) return;
  std::atomic_ref<DWORD> owner(cs->reserved[0]);
  // A thread that is not the owner returns here without unlocking. The count is read only once the
  // owner matches, and relaxed order is enough because a thread can find its own id only if it
  // stored it itself.
  if (owner.load(std::memory_order_relaxed) != GetCurrentThreadId() || cs->reserved[1] == 0) return;
  // The owner must be cleared before the unlock; afterwards the store could overwrite the id of
  // the next thread to enter.
  if (--cs->reserved[1] == 0) owner.store(0, std::memory_order_relaxed);
  static_cast<std::recursive_mutex*>(cs->impl)->unlock();
}

PLATAPI void DeleteCriticalSection(CRITICAL_SECTION* cs) {
  if (!cs) return;
  // No thread may hold or wait for the section now. The zero fill makes a second delete harmless,
  // as the pointer is then null.
  delete static_cast<std::recursive_mutex*>(cs->impl);
  std::memset(cs, 0, sizeof *cs);
}

PLATAPI BOOL PeekMessageW(MSG* msg, HWND wnd, UINT first, UINT last, UINT remove) {
  if (!msg) return Fail(ERROR_INVALID_PARAMETER);
  // There are no windows: only null (every message) and -1 (thread messages,
  // which is all of them here) name something.
  if (wnd && wnd != INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  auto& q = Queue().messages;
  // The oldest match wins, even when messages outside the range stand before it.
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (!InRange(it->message, first, last)) continue;
    *msg = *it;
    // Erasing invalidates the iterator, which is why the message is copied first and the loop left
    // at once. Without PM_REMOVE the next call finds the same message again.
    if (remove & PM_REMOVE) q.erase(it);
    return TRUE;
  }
  return FALSE;
}

PLATAPI BOOL TranslateMessage(const MSG* msg) { return FALSE; }

PLATAPI LRESULT DispatchMessageW(const MSG* msg) {
  // Nothing is delivered to a window procedure; the call is only counted, per thread, for
  // PlatDispatchedMessageCount.
  if (msg) ++Queue().dispatched;
  return 0;
}

PLATAPI BOOL PostThreadMessageW(DWORD thread, UINT message, WPARAM w, LPARAM l) {
  // The queue is thread-local and another thread's cannot be reached from here, so only the
  // caller's own id is accepted.
  if (thread == 0 || thread != GetCurrentThreadId()) return Fail(ERROR_INVALID_THREAD_ID);
  auto& q = Queue().messages;
  if (q.size() >= kQueueLimit) return Fail(ERROR_NOT_ENOUGH_QUOTA);
  MSG m{};
  m.hwnd = nullptr;
  m.message = message;
  m.wParam = w;
  m.lParam = l;
  m.time = GetTickCount();
  q.push_back(m);
  return TRUE;
}

// Shows nothing and does not wait: it appends caption, tab, text and newline in UTF-8 and answers
// IDOK. A null string is logged as empty.
PLATAPI int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  auto utf8 = [](LPCWSTR s) {
    return s ? plat::Utf16ToUtf8(std::u16string_view(s)) : std::string();
  };
  std::string line = utf8(caption) + "\t" + utf8(text) + "\n";
  std::string path = plat::MachineRoot() + "/messagebox.log";
  std::lock_guard<std::mutex> g(LogLock());
  FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  // Buffered data may fail to reach the file only at fclose, so its result counts too. It stands
  // first so that the file is closed even after a short write.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    SetLastError(ERROR_WRITE_FAULT);
    return 0;
  }
  return IDOK;
}

PLATAPI DWORD PlatDispatchedMessageCount(void) { return Queue().dispatched; }

// --- network connections ---------------------------------------------------

PLATAPI DWORD WNetGetConnectionW(LPCWSTR local, LPWSTR remote, LPDWORD chars) {
  if (!local || !local[0]) return ERROR_BAD_DEVICE;
  if (!chars) return ERROR_INVALID_PARAMETER;
  std::u16string device(local);
  // One trailing colon is optional: "z:" and "Z" both look up "network.Z", while "z::" still holds
  // a colon and is refused below.
  if (device.back() == u':') device.pop_back();
  if (device.empty()) return ERROR_BAD_DEVICE;
  for (char16_t& c : device) {
    if (c < 0x21 || c == u'=' || c == u':' || c == u'\\' || c == u'/') return ERROR_BAD_DEVICE;
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  const std::u16string name = plat::Utf8ToUtf16(plat::GetSetting("network." + plat::Utf16ToUtf8(device)));
  if (name.empty()) return ERROR_NOT_CONNECTED;
  // Counted in characters with the terminator, so a 10-character name needs 11. A null buffer is a
  // way to ask for the size.
  const DWORD needed = static_cast<DWORD>(name.size()) + 1;
  if (!remote || *chars < needed) {
    *chars = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(remote, name.data(), name.size() * sizeof(WCHAR));
  remote[name.size()] = 0;
  return NO_ERROR;
}
