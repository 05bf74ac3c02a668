/*
 * Checks the platform's versions of basic Windows services against fixed answers and against the
 * host's own clock and process data. The cases that depend on machine settings write them first
 * and then call the service, so the answer must follow the setting. Errors are checked as a pair,
 * the return value and then GetLastError or the result code. Message queues and dispatch counts
 * belong to the calling thread and outlast a test, so the queue tests empty theirs before posting.
 * Values changed by a helper thread are read after its join, unless they are atomic.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "machine_fixture.h"
#include "plat/machine.h"
#include "plat/system.h"

namespace {

// Carries the tests that use machine settings or the host files of the MachineTest fixture; the
// others here are plain TESTs.
class SystemTest : public MachineTest {};

// The answer expected from both the ANSI and the wide call. The service pack text is given twice
// because the ANSI form can lose characters.
struct VersionAnswer {
  DWORD major, minor, build, platform;
  std::string csdA;
  std::u16string csdW;
};

// Asks both calls for the same version. The structures are filled with 0xCC beforehand, so a
// member that is not written, or a text without its terminator, cannot pass by being zero. A
// failed ASSERT leaves this helper only, and the calling test goes on.
void ExpectVersion(const VersionAnswer& want) {
  OSVERSIONINFOA a;
  std::memset(&a, 0xCC, sizeof a);
  a.dwOSVersionInfoSize = sizeof a;
  ASSERT_TRUE(GetVersionExA(&a));
  EXPECT_EQ(a.dwMajorVersion, want.major);
  EXPECT_EQ(a.dwMinorVersion, want.minor);
  EXPECT_EQ(a.dwBuildNumber, want.build);
  EXPECT_EQ(a.dwPlatformId, want.platform);
  EXPECT_EQ(std::string(a.szCSDVersion), want.csdA);

  OSVERSIONINFOW w;
  std::memset(&w, 0xCC, sizeof w);
  w.dwOSVersionInfoSize = sizeof w;
  ASSERT_TRUE(GetVersionExW(&w));
  EXPECT_EQ(w.dwMajorVersion, want.major);
  EXPECT_EQ(w.dwMinorVersion, want.minor);
  EXPECT_EQ(w.dwBuildNumber, want.build);
  EXPECT_EQ(w.dwPlatformId, want.platform);
  EXPECT_EQ(std::u16string(w.szCSDVersion), want.csdW);
}

TEST_F(SystemTest, NetworkConnectionOfALocalDevice) {
  // The setting is stored under the bare device name; the lookup has to ignore case and one
  // trailing colon.
  plat::SetSetting("network.LPT2", "\\\\srv\\laser");
  // The remote name has 11 characters, so 12 are needed with the terminator. A buffer of 12
  // succeeds, while 11 gives ERROR_MORE_DATA, writes no name and raises the count to 12. In the
  // other cases the count comes back as it was.
  struct Case {
    const char16_t* device;
    DWORD chars;
    DWORD result, charsOut;
    std::u16string remote;
  } cases[] = {
      {u"LPT2:", 64, NO_ERROR, 64, u"\\\\srv\\laser"},
      {u"lpt2", 64, NO_ERROR, 64, u"\\\\srv\\laser"},
      {u"LPT2:", 12, NO_ERROR, 12, u"\\\\srv\\laser"},  // exactly the name and its terminator
      {u"LPT2:", 11, ERROR_MORE_DATA, 12, u""},
      {u"LPT1:", 64, ERROR_NOT_CONNECTED, 64, u""},
      {u"FILE:", 64, ERROR_NOT_CONNECTED, 64, u""},
      {u"", 64, ERROR_BAD_DEVICE, 64, u""},
      {u":", 64, ERROR_BAD_DEVICE, 64, u""},
      {u"LPT2 x", 64, ERROR_BAD_DEVICE, 64, u""},
  };
  for (const Case& c : cases) {
    // Cleared so that an empty result proves a failing call left the buffer alone.
    WCHAR remote[64] = {};
    DWORD chars = c.chars;
    EXPECT_EQ(WNetGetConnectionW(c.device, remote, &chars), c.result) << plat::Utf16ToUtf8(c.device);
    EXPECT_EQ(chars, c.charsOut) << plat::Utf16ToUtf8(c.device);
    EXPECT_EQ(std::u16string(remote), c.remote) << plat::Utf16ToUtf8(c.device);
  }
  // A null buffer with a count of 0 is a plain question for the size, answered through the same
  // ERROR_MORE_DATA path.
  DWORD chars = 0;
  EXPECT_EQ(WNetGetConnectionW(u"LPT2", nullptr, &chars), DWORD(ERROR_MORE_DATA));
  EXPECT_EQ(chars, 12u);
  EXPECT_EQ(WNetGetConnectionW(u"LPT2", nullptr, nullptr), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WNetGetConnectionW(nullptr, nullptr, &chars), DWORD(ERROR_BAD_DEVICE));
}

TEST_F(SystemTest, VersionDefaultsToXpServicePack2) {
  ExpectVersion({5, 1, 2600, VER_PLATFORM_WIN32_NT, "Service Pack 2", u"Service Pack 2"});
}

TEST_F(SystemTest, VersionComesFromTheSettings) {
  plat::SetWindowsVersion(4, 0, 1381, VER_PLATFORM_WIN32_NT);
  plat::SetSetting("version.csd", "Service Pack 6");
  ExpectVersion({4, 0, 1381, VER_PLATFORM_WIN32_NT, "Service Pack 6", u"Service Pack 6"});

  // The setting is UTF-8. C3 9F is U+00DF, which the ANSI text holds as the byte DF; U+4E2D has no
  // ANSI form and becomes a question mark, while the wide text keeps both characters.
  plat::SetSetting("version.csd", "Service Pack 3 \xC3\x9F\xE4\xB8\xAD");  // ß and a CJK character
  ExpectVersion({4, 0, 1381, VER_PLATFORM_WIN32_NT, "Service Pack 3 \xDF?", u"Service Pack 3 \u00DF\u4E2D"});

  // The text member has 128 elements, so of 300 characters 127 remain, followed by the terminator.
  plat::SetSetting("version.csd", std::string(300, 'x'));
  ExpectVersion({4, 0, 1381, VER_PLATFORM_WIN32_NT, std::string(127, 'x'), std::u16string(127, u'x')});
}

TEST_F(SystemTest, Windows9xBuildNumberCarriesTheVersion) {
  // On the Windows 9x platform the build number carries the version in its upper half: 4 in the
  // top byte, 10 (0x0A) in the next and 1998 (0x07CE) below give 0x040A07CE.
  plat::SetWindowsVersion(4, 10, 1998, VER_PLATFORM_WIN32_WINDOWS);
  plat::SetSetting("version.csd", " A");
  ExpectVersion({4, 10, 0x040A07CE, VER_PLATFORM_WIN32_WINDOWS, " A", u" A"});
}

// The larger structure is passed through a pointer to the smaller one, and dwOSVersionInfoSize
// tells the call how much it may fill. The service pack number is taken from the text: "Service
// Pack 2" gives 2, an empty text gives 0.
TEST_F(SystemTest, ExtendedVersionStructures) {
  OSVERSIONINFOEXA a{};
  a.dwOSVersionInfoSize = sizeof a;
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&a)));
  EXPECT_EQ(a.dwMajorVersion, 5u);
  EXPECT_EQ(a.wServicePackMajor, 2);
  EXPECT_EQ(a.wServicePackMinor, 0);
  EXPECT_EQ(a.wProductType, VER_NT_WORKSTATION);

  plat::SetSetting("version.csd", "");
  OSVERSIONINFOEXW w{};
  w.dwOSVersionInfoSize = sizeof w;
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&w)));
  EXPECT_EQ(w.dwBuildNumber, 2600u);
  EXPECT_EQ(w.wServicePackMajor, 0);
  EXPECT_EQ(w.szCSDVersion[0], 0);
}

// The ANSI structures have 148 and 156 bytes, the wide ones 276 and 284. The lists try sizes just
// beside these and the sizes of the other character width, so a call that mixed up the two forms
// would be caught.
TEST_F(SystemTest, WrongVersionStructureSizeFails) {
  for (DWORD size : {0u, 147u, 149u, 155u, 276u, 284u}) {
    OSVERSIONINFOEXA a{};
    a.dwOSVersionInfoSize = size;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&a))) << size;
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << size;
    EXPECT_EQ(a.dwMajorVersion, 0u) << "nothing filled in";
  }
  for (DWORD size : {0u, 148u, 156u, 275u, 277u, 283u}) {
    OSVERSIONINFOEXW w{};
    w.dwOSVersionInfoSize = size;
    // Cleared in each round, so the error code found afterwards belongs to this call and not to
    // the previous size.
    SetLastError(0);
    EXPECT_FALSE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&w))) << size;
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << size;
  }
  SetLastError(0);
  EXPECT_FALSE(GetVersionExA(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetVersionExW(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(System, TickCountFollowsSleep) {
  DWORD t0 = GetTickCount();
  Sleep(60);
  DWORD elapsed = GetTickCount() - t0;  // unsigned difference survives a wrap
  // One millisecond less than the sleep allows for the rounding of the tick count; the generous
  // upper bound leaves room for a busy host.
  EXPECT_GE(elapsed, 59u);
  EXPECT_LT(elapsed, 5000u);
  Sleep(0);
}

TEST(System, ProcessAndThreadIds) {
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  DWORD self = GetCurrentThreadId();
  EXPECT_NE(self, 0u);
  EXPECT_EQ(GetCurrentThreadId(), self);
  // Filled in by the thread and read after the join, so no further locking is needed.
  DWORD other = 0, otherPid = 0;
  std::thread([&] {
    other = GetCurrentThreadId();
    otherPid = GetCurrentProcessId();
  }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, self);
  EXPECT_EQ(otherPid, GetCurrentProcessId());
}

// Turns a SYSTEMTIME back into seconds, counting years from 1900 and months from 0 as tm does. The
// value -1 for tm_isdst leaves it to mktime to find out whether summer time applies.
time_t FromSystemTime(const SYSTEMTIME& st, bool local) {
  tm t{};
  t.tm_year = st.wYear - 1900;
  t.tm_mon = st.wMonth - 1;
  t.tm_mday = st.wDay;
  t.tm_hour = st.wHour;
  t.tm_min = st.wMinute;
  t.tm_sec = st.wSecond;
  t.tm_isdst = -1;
  return local ? mktime(&t) : timegm(&t);
}

TEST(System, ClocksAgreeWithTheHost) {
  time_t now = time(nullptr);
  SYSTEMTIME st, lt;
  GetSystemTime(&st);
  GetLocalTime(&lt);
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  // The clocks are read one after the other, so a second may pass in between; a difference of two
  // is accepted.
  EXPECT_LE(std::llabs(static_cast<long long>(FromSystemTime(st, false) - now)), 2);
  EXPECT_LE(std::llabs(static_cast<long long>(FromSystemTime(lt, true) - now)), 2);
  EXPECT_LT(st.wMilliseconds, 1000);
  EXPECT_LT(st.wDayOfWeek, 7);
  // The weekday is worked out again from the returned date itself and not from now, so a midnight
  // between the two readings cannot upset the comparison.
  tm check{};
  time_t fromSt = FromSystemTime(st, false);
  gmtime_r(&fromSt, &check);
  EXPECT_EQ(st.wDayOfWeek, check.tm_wday);

  uint64_t ticks = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // A FILETIME counts units of 100 nanoseconds from the year 1601. Dividing by 10,000,000 gives
  // seconds, and 11,644,473,600 seconds lie between 1601 and 1970.
  long long unixSeconds = static_cast<long long>(ticks / 10000000u) - 11644473600LL;
  EXPECT_LE(std::llabs(unixSeconds - static_cast<long long>(now)), 2);
  GetSystemTime(nullptr);  // tolerated
  GetSystemTimeAsFileTime(nullptr);
}

// The main thread enters twice and leaves once, and the other thread must still be waiting. got is
// checked after the second pause, when one level is still held. A slow thread can at worst hide an
// error here; it cannot make a correct section fail.
TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  std::memset(&cs, 0xEE, sizeof cs);  // initialisation must not read the old contents
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  std::atomic<bool> got{false};
  std::thread t([&] {
    EnterCriticalSection(&cs);
    got = true;
    LeaveCriticalSection(&cs);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  LeaveCriticalSection(&cs);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(got) << "still held once";
  LeaveCriticalSection(&cs);
  t.join();
  EXPECT_TRUE(got);
  DeleteCriticalSection(&cs);
}

// A zeroed section needs no initialisation call, and surplus leaves must not disturb its count or
// owner. The thread that enters afterwards is the proof: it would hang, and the join with it, if
// the section were still held.
TEST(CriticalSection, ZeroedSectionWorksAndStrayLeavesAreHarmless) {
  CRITICAL_SECTION cs{};
  LeaveCriticalSection(&cs);  // never entered, never made
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);  // one too many: ignored
  std::thread([&] { LeaveCriticalSection(&cs); }).join();  // not the owner
  std::atomic<bool> got{false};
  std::thread([&] {
    EnterCriticalSection(&cs);
    got = true;
    LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(got);
  DeleteCriticalSection(&cs);
  // A deleted section is zeroed again and can be used (lazily remade).
  EnterCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
  // A null section is ignored by both calls.
  EnterCriticalSection(nullptr);
  LeaveCriticalSection(nullptr);
}

TEST(CriticalSection, SerialisesCounting) {
  CRITICAL_SECTION cs{};  // made lazily by whichever thread comes first
  // A plain long on purpose: only the section guards it, so lost updates would leave the sum below
  // 4 * 20000 = 80000.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 20000; ++k) {
        EnterCriticalSection(&cs);
        ++counter;
        LeaveCriticalSection(&cs);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
  DeleteCriticalSection(&cs);
}

// Empties the queue of the calling thread. The tests share one main thread, so messages left by
// one test would otherwise be the first ones seen by the next.
void Drain() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// Three messages with gaps between their numbers let each filter range hit exactly one or none.
// They are read by looking first, then by removing the middle one, then the rest in posting order.
TEST(Messages, OrderFilterAndRemoval) {
  Drain();
  DWORD self = GetCurrentThreadId();
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  ASSERT_TRUE(PostThreadMessageW(self, WM_USER + 1, 11, 111));
  ASSERT_TRUE(PostThreadMessageW(self, WM_USER + 5, 55, 555));
  ASSERT_TRUE(PostThreadMessageW(self, WM_USER + 9, 99, 999));

  // Looking without removing leaves the front in place.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 1u);
  EXPECT_EQ(m.hwnd, nullptr);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 1u);

  // The ranges are tried with PM_NOREMOVE, so each row meets the same three messages whatever the
  // rows before it found.
  struct Row {
    UINT first, last;
    bool found;
    UINT message;
  } rows[] = {
      {WM_USER + 4, WM_USER + 6, true, WM_USER + 5},   // the middle one
      {WM_USER + 9, WM_USER + 9, true, WM_USER + 9},   // inclusive bounds
      {WM_USER + 2, WM_USER + 4, false, 0},
      {WM_USER + 10, 0xFFFF, false, 0},
  };
  for (const Row& r : rows) {
    MSG got{};
    EXPECT_EQ(PeekMessageW(&got, nullptr, r.first, r.last, PM_NOREMOVE) != FALSE, r.found) << r.first;
    if (r.found) {
      EXPECT_EQ(got.message, r.message);
    }
  }

  // Removing a filtered message keeps the order of the rest.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 5, WM_USER + 5, PM_REMOVE));
  EXPECT_EQ(m.wParam, 55u);
  EXPECT_EQ(m.lParam, 555);
  // The window value -1 selects messages that belong to no window, which is what
  // PostThreadMessageW makes.
  ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 1u);
  EXPECT_EQ(m.wParam, 11u);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 9u);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
}

TEST(Messages, OnlyTheCallingThreadsQueue) {
  Drain();
  DWORD self = GetCurrentThreadId();
  DWORD other = 0;
  // These start with the opposite of the expected result, so a thread body that did not set them
  // would fail the test.
  BOOL postedToMain = TRUE;
  DWORD postError = 0;
  BOOL otherSaw = TRUE;
  std::thread([&] {
    other = GetCurrentThreadId();
    postedToMain = PostThreadMessageW(self, WM_USER, 0, 0);
    // Read at once, since the following calls in this thread could replace the error code.
    postError = GetLastError();
    EXPECT_TRUE(PostThreadMessageW(other, WM_USER + 2, 0, 0));
    MSG m;
    EXPECT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    otherSaw = PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);
  }).join();
  EXPECT_FALSE(postedToMain);
  EXPECT_EQ(postError, ERROR_INVALID_THREAD_ID);
  EXPECT_FALSE(otherSaw);
  // Zero, a thread that has already ended and a number far from the current one: none of them
  // names the calling thread, which is the one target accepted.
  for (DWORD bad : {0u, other, self + 100000u}) {
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageW(bad, WM_USER, 0, 0)) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  }
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) << "nothing arrived here";
  SetLastError(0);
  EXPECT_FALSE(PeekMessageW(nullptr, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(PeekMessageW(&m, reinterpret_cast<HWND>(0x1234), 0, 0, PM_REMOVE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(Messages, QueueHasALimit) {
  Drain();
  DWORD self = GetCurrentThreadId();
  // The bound of 20000 ends the loop even if the queue had no limit. The post that stops the loop
  // is the one that sets the error checked below.
  int posted = 0;
  while (posted < 20000 && PostThreadMessageW(self, WM_USER, 0, 0)) ++posted;
  EXPECT_EQ(posted, 10000);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
  Drain();
  // Draining gives the room back, so posting works again; the last Drain keeps this message from
  // the next test.
  EXPECT_TRUE(PostThreadMessageW(self, WM_USER, 0, 0));
  Drain();
}

// Dispatching counts calls and not distinct messages, so the same message sent twice adds two. The
// result is 0, as no window procedure exists for a thread message.
TEST(Messages, DispatchIsCountedPerThread) {
  Drain();
  DWORD before = PlatDispatchedMessageCount();
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 3, 1, 2));
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(TranslateMessage(&m));
  EXPECT_EQ(DispatchMessageW(&m), 0);
  EXPECT_EQ(DispatchMessageW(&m), 0);
  EXPECT_EQ(PlatDispatchedMessageCount(), before + 2);
  // A new thread begins its own count at zero and gets to 1, while the count of the main thread
  // stays where it was.
  DWORD inOther = 99;
  std::thread([&] {
    DispatchMessageW(&m);
    inOther = PlatDispatchedMessageCount();
  }).join();
  EXPECT_EQ(inOther, 1u);
  EXPECT_EQ(PlatDispatchedMessageCount(), before + 2);
}

TEST_F(SystemTest, MessageBoxIsLogged) {
  EXPECT_EQ(MessageBoxW(nullptr, u"Printer \u00FCberf\u00FCllt", u"Driver", MB_OK | MB_ICONINFORMATION), IDOK);
  EXPECT_EQ(MessageBoxW(nullptr, u"no caption", nullptr, MB_OK), IDOK);
  EXPECT_EQ(MessageBoxW(nullptr, nullptr, u"no text", MB_OK), IDOK);
  // Each box becomes one line with caption, tab and text in UTF-8; a null caption or text is left
  // empty. The first literal is split after \xBC because the letters b and e would otherwise be
  // read as further hex digits.
  EXPECT_EQ(ReadHostFile("messagebox.log"),
            "Driver\tPrinter \xC3\xBC" "berf\xC3\xBCllt\n"
            "\tno caption\n"
            "no text\t\n");
}

}  // namespace
