// The job-time log: the profile switch, the message box and the log line.
#include "jobstream/jobtime.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "job_host.h"
#include "plat/files.h"
#include "plat/memory.h"
#include "plat/profile.h"
#include "plat/strings.h"
#include "plat/system.h"

namespace {

// One log line: whole seconds, a point, three digits of milliseconds,
// " : ", the name, CR LF.
bool IsTimeLine(const std::string& s, const std::string& name) {
  size_t i = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  // The length test comes first, so the digit loop below stays inside the string: "1.234" has i =
  // 1 and needs at least 5 characters.
  if (i == 0 || i + 4 > s.size() || s[i] != '.') return false;
  for (size_t k = i + 1; k < i + 4; ++k)
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
  // The whole remainder is compared, so a second log line after the first makes the check fail.
  return s.substr(i + 4) == " : " + name + "\r\n";
}

class JobTime : public jobtest::JobHost {
 protected:
  // A file of the Windows directory, read through the platform.
  static std::string ReadWindowsFile(const char16_t* name) {
    // The extra 32 characters leave room for the backslash and a short file name after a directory
    // path of up to MAX_PATH.
    WCHAR path[MAX_PATH + 32] = {};
    UINT n = GetWindowsDirectoryW(path, MAX_PATH);
    if (n == 0) return "<no windows directory>";
    lstrcatW(path, u"\\");
    lstrcatW(path, name);
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A log that cannot be opened reads as empty text, which lets the tests ask for it before
    // anything was logged.
    if (f == INVALID_HANDLE_VALUE) return "";
    std::string out;
    char buf[256];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
    CloseHandle(f);
    return out;
  }
  // Builds a job name in a movable global block, which the caller must free. GHND zeroes the
  // memory, so the extra character allocated is already the terminator and only the text is
  // copied.
  static HGLOBAL Name(const std::u16string& s) {
    HGLOBAL h = GlobalAlloc(GHND, (s.size() + 1) * 2);
    auto* p = static_cast<char16_t*>(GlobalLock(h));
    std::copy(s.begin(), s.end(), p);
    GlobalUnlock(h);
    return h;
  }
  std::string Boxes() const { return ReadHostFile("messagebox.log"); }
};

TEST_F(JobTime, SwitchesChooseBoxAndLog) {
  struct Case {
    const char16_t* value;  // null: no key
    bool measured, box, log;
  } cases[] = {
      {nullptr, false, false, false}, {u"0", false, false, false}, {u"1", true, true, false},
      {u"2", true, false, true},      {u"3", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? std::string(1, char(c.value[0])) : "absent");
    // A null value deletes the key, so the first case runs with no setting at all.
    WritePrivateProfileStringW(u"DebugFlags", u"JOBTIME", c.value, u"Tessamar.INI");
    // The cases add to the same box and log files, so each one notes the old contents and later
    // looks only at what follows them.
    const std::string boxesBefore = Boxes();
    const std::string logBefore = ReadWindowsFile(u"JOBTIME.LOG");
    StartDoc(u"MyDoc");
    EXPECT_EQ(job_->startTick != 0, c.measured);
    Sleep(2);
    EndDoc();
    const std::string boxes = Boxes().substr(boxesBefore.size());
    EXPECT_EQ(boxes.find("Elapsed Job Time") != std::string::npos, c.box) << boxes;
    const std::string log = ReadWindowsFile(u"JOBTIME.LOG").substr(logBefore.size());
    if (c.log) {
      EXPECT_TRUE(IsTimeLine(log, "MyDoc")) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

TEST_F(JobTime, LogLines) {
  HGLOBAL name = Name(u"MyDoc");
  // LogJobTime prints dwStart itself as the elapsed milliseconds: 1234 gives 1.234, 5 is padded to
  // 0.005, and 61000 stays 61.000 with no minutes.
  JOBTIME t = {1234, JOBTIME_LOG};
  LogJobTime(&t, name);
  t.dwStart = 5;
  LogJobTime(&t, nullptr);
  t.dwStart = 61000;
  HGLOBAL empty = Name(u"");
  LogJobTime(&t, empty);
  EXPECT_EQ(ReadWindowsFile(u"JOBTIME.LOG"),
            "1.234 : MyDoc\r\n0.005 : (Unknown JobName)\r\n61.000 : (Unknown JobName)\r\n");
  GlobalFree(name);
  GlobalFree(empty);
}

TEST_F(JobTime, LongNameIsCut) {
  HGLOBAL name = Name(std::u16string(600, u'n'));
  JOBTIME t = {7, JOBTIME_LOG};
  LogJobTime(&t, name);
  // Only the name is shortened, from 600 to 519 characters; the time before it and the CR LF after
  // it stay whole.
  EXPECT_EQ(ReadWindowsFile(u"JOBTIME.LOG"), "0.007 : " + std::string(519, 'n') + "\r\n");
  GlobalFree(name);
}

TEST_F(JobTime, BoxShowsTheTimeAndPumpsMessages) {
  // Leaves one message in the thread's queue; the box must dispatch exactly that one and leave the
  // queue empty.
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0));
  const DWORD dispatched = PlatDispatchedMessageCount();
  JOBTIME t = {2500, JOBTIME_POPUP};
  PopUpJobTime(&t);
  EXPECT_NE(Boxes().find("Elapsed Job Time\t2.500"), std::string::npos) << Boxes();
  EXPECT_EQ(PlatDispatchedMessageCount(), dispatched + 1);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(JobTime, EndTimeRunsOnceAndClears) {
  JOBTIME t = {0, JOBTIME_LOG | JOBTIME_POPUP};
  // A dwStart of zero means no measurement is running, even with both switches set.
  JT_ShowEndTime(&t, nullptr);  // not measuring: nothing
  EXPECT_EQ(ReadWindowsFile(u"JOBTIME.LOG"), "");
  WritePrivateProfileStringW(u"DebugFlags", u"JOBTIME", u"2", u"Tessamar.INI");
  // Clearing the switches too shows that JT_SetStartTime takes them from the profile, where "2"
  // selects the log alone.
  t = {};
  JT_SetStartTime(&t);
  EXPECT_NE(t.dwStart, 0u);
  EXPECT_EQ(t.dwSwitches, DWORD(JOBTIME_LOG));
  const DWORD started = t.dwStart;
  JT_SetStartTime(&t);  // already started: kept
  EXPECT_EQ(t.dwStart, started);
  JT_ShowEndTime(&t, nullptr);
  EXPECT_EQ(t.dwStart, 0u);
  EXPECT_TRUE(IsTimeLine(ReadWindowsFile(u"JOBTIME.LOG"), "(Unknown JobName)"));
}

}  // namespace
