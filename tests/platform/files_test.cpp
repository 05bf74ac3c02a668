/*
 * Checks Win32-style file, search, mapping and drive calls against a host directory tree that
 * stands for the drives. Most tests place files directly on the host, act on them through Windows
 * names, then compare return values, last errors and the resulting host files. The current
 * directory, the drive types and the settings are shared state that later calls in the same test
 * depend on. Drive C is expected to start with WINDOWS as its only root entry, holding TEMP and
 * system32 with its spool entry. Many tables run as sequences, so moving a row can change what
 * later rows see.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "plat/files.h"
#include "plat/machine.h"
#include "plat/memory.h"

namespace {

// The first five are Win32 error codes compared with GetLastError; the last is a CreateFileW flag.
constexpr DWORD kNoMoreFiles = 18;
constexpr DWORD kNegativeSeek = 131;
constexpr DWORD kDirectoryError = 267;
constexpr DWORD kInvalidAddress = 487;
constexpr DWORD kMappedAlignment = 1132;
constexpr DWORD kBackupSemantics = 0x02000000u;

std::string Narrow(const std::u16string& s) { return plat::Utf16ToUtf8(s); }

// Names go in as Windows paths through Open, while Drive, HostExists and Make use the host tree
// directly. An error in path mapping therefore can't cancel itself out by being used on both
// sides.
class Files : public MachineTest {
 protected:
  // Passes zero for flags, so a directory can't be opened this way; that takes kBackupSemantics in
  // a direct CreateFileW call.
  HANDLE Open(const char16_t* name, DWORD access, DWORD disposition) {
    return CreateFileW(name, access, FILE_SHARE_READ, nullptr, disposition, 0, nullptr);
  }
  std::string Drive(const std::string& rel) const { return HostPath("drives/c/" + rel); }
  // Compares the exact spelling on a case-sensitive host, unlike the Windows names, so it can tell
  // which case an entry was stored with.
  bool HostExists(const std::string& rel) const {
    struct stat st;
    return ::stat(Drive(rel).c_str(), &st) == 0;
  }
  void Make(const std::string& rel, const std::string& bytes) const {
    WriteHostFile("drives/c/" + rel, bytes);
  }
};

// ---- Paths ----

TEST_F(Files, MapPathResolvesCaseInsensitivelyAndStaysOnTheDrive) {
  // Components that exist must come back in their stored case, and those that don't keep the
  // caller's spelling, as in WINDOWS/new.ini. The full Windows name is not corrected to the stored
  // case; only its drive letter and slashes are normalised. A ".." at the root is dropped, so the
  // passwd row ends at etc/passwd inside the drive.
  Make("WINDOWS/TEMP/Report.TXT", "x");
  struct Case {
    const char16_t* win;
    const char* host;  // relative to <root>/drives/c
    const char16_t* full;
  } cases[] = {
      {u"c:\\windows\\temp", "WINDOWS/TEMP", u"C:\\windows\\temp"},
      {u"C:\\WINDOWS\\temp\\report.txt", "WINDOWS/TEMP/Report.TXT",
       u"C:\\WINDOWS\\temp\\report.txt"},
      {u"c:/windows/TEMP/REPORT.txt", "WINDOWS/TEMP/Report.TXT", u"C:\\windows\\TEMP\\REPORT.txt"},
      {u"C:\\..\\..\\x", "x", u"C:\\x"},
      {u"C:\\windows\\..\\..\\..\\..\\etc\\passwd", "etc/passwd", u"C:\\etc\\passwd"},
      {u"C:\\a\\.\\b\\..\\c", "a/c", u"C:\\a\\c"},
      {u"\\windows\\new.ini", "WINDOWS/new.ini", u"C:\\windows\\new.ini"},
  };
  for (const Case& c : cases) {
    std::string host;
    std::u16string full;
    ASSERT_EQ(plat::MapPath(c.win, host, &full), 0u) << Narrow(c.win);
    EXPECT_EQ(host, Drive(c.host)) << Narrow(c.win);
    EXPECT_EQ(full, c.full) << Narrow(c.win);
    // The mapped path must begin with the drive's host directory, whatever the number of ".."
    // components.
    EXPECT_EQ(host.rfind(HostPath("drives/c"), 0), 0u) << "escaped the drive: " << host;
  }
}

// MapPath hands back the error as its return value, so the last error plays no part here. A letter
// without a drive is a missing path, while a digit in place of the letter is a malformed name. A
// second colon is refused too, so stream names don't reach the host.
TEST_F(Files, MapPathRefusesBadNames) {
  struct Case {
    const char16_t* win;
    DWORD error;
  } cases[] = {
      {u"\\\\server\\share\\x", ERROR_BAD_PATHNAME},
      {u"//server/share", ERROR_BAD_PATHNAME},
      {u"C:\\a<b", ERROR_INVALID_NAME},
      {u"C:\\a|b", ERROR_INVALID_NAME},
      {u"C:\\a\"b", ERROR_INVALID_NAME},
      {u"C:\\a*", ERROR_INVALID_NAME},
      {u"C:\\a:stream", ERROR_INVALID_NAME},
      {u"1:\\x", ERROR_INVALID_NAME},
      {u"Q:\\x", ERROR_PATH_NOT_FOUND},
      {u"", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    std::string host;
    EXPECT_EQ(plat::MapPath(c.win, host), c.error) << Narrow(c.win);
  }
}

TEST_F(Files, RelativePathsFollowTheCurrentDirectory) {
  Make("WINDOWS/system32/Drv.ini", "d");
  // The directory is set in a spelling that differs from the host's. Mapping still finds the
  // stored case, while the full path further down keeps the spelling given here.
  ASSERT_TRUE(SetCurrentDirectoryW(u"c:\\windows\\SYSTEM32"));
  std::string host;
  ASSERT_EQ(plat::MapPath(u"drv.ini", host), 0u);
  EXPECT_EQ(host, Drive("WINDOWS/system32/Drv.ini"));
  // Two steps up from C:\windows\SYSTEM32 reach the root, and the third has no effect.
  ASSERT_EQ(plat::MapPath(u"..\\..\\..\\boot.ini", host), 0u);
  EXPECT_EQ(host, Drive("boot.ini"));
  // Without a slash after the colon the name is relative to the current directory of drive C, not
  // to its root.
  ASSERT_EQ(plat::MapPath(u"C:drv.ini", host), 0u);
  EXPECT_EQ(host, Drive("WINDOWS/system32/Drv.ini"));

  WCHAR buf[MAX_PATH];
  LPWSTR part = nullptr;
  DWORD n = GetFullPathNameW(u"drv.ini", MAX_PATH, buf, &part);
  EXPECT_EQ(std::u16string(buf), u"C:\\windows\\SYSTEM32\\drv.ini");
  // The count leaves out the terminator: 19 for the directory, 1 for the backslash and 7 for
  // drv.ini.
  EXPECT_EQ(n, 27u);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(std::u16string(part), u"drv.ini");
  // On failure the result is the size needed with the terminator, 27 + 1 = 28, so a result larger
  // than the buffer signals that it was too small.
  EXPECT_EQ(GetFullPathNameW(u"drv.ini", 27, buf, nullptr), 28u) << "no room for the terminator";
  // A path ending in a backslash has no file part. The earlier call left part non-null, so this
  // also proves that the pointer is reset.
  EXPECT_EQ(GetFullPathNameW(u"C:\\", MAX_PATH, buf, &part), 3u);
  EXPECT_EQ(part, nullptr);
  EXPECT_EQ(GetFullPathNameW(u"C:\\x\\", MAX_PATH, buf, &part), 5u);
  EXPECT_EQ(std::u16string(buf), u"C:\\x\\");
  EXPECT_EQ(part, nullptr);
  EXPECT_EQ(GetFullPathNameW(nullptr, MAX_PATH, buf, &part), 0u);
}

// ---- Create, read, write ----

TEST_F(Files, DispositionsAndTheirErrors) {
  Make("exists.txt", "old contents");
  // The rows run in order on one tree. exists.txt keeps its 12 bytes until the CREATE_ALWAYS row
  // empties it, and new3.txt must be created before the row that tries to truncate it without
  // write access. A missing file and a missing parent directory give different errors.
  struct Case {
    const char16_t* name;
    DWORD access;
    DWORD disposition;
    bool ok;
    DWORD error;
    // Checked only for rows that succeed; the refused rows carry a value that is never read,
    // because the loop moves on first.
    DWORD sizeAfter;
  } cases[] = {
      {u"C:\\exists.txt", GENERIC_WRITE, CREATE_NEW, false, ERROR_FILE_EXISTS, 12},
      {u"C:\\new1.txt", GENERIC_WRITE, CREATE_NEW, true, NO_ERROR, 0},
      {u"C:\\exists.txt", GENERIC_READ, OPEN_EXISTING, true, NO_ERROR, 12},
      {u"C:\\missing.txt", GENERIC_READ, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, 0},
      {u"C:\\nodir\\x.txt", GENERIC_READ, OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND, 0},
      {u"C:\\nodir\\x.txt", GENERIC_WRITE, CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND, 0},
      {u"C:\\exists.txt", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS,
       12},
      {u"C:\\new2.txt", GENERIC_READ, OPEN_ALWAYS, true, NO_ERROR, 0},
      {u"C:\\exists.txt", GENERIC_WRITE, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, 0},
      {u"C:\\new3.txt", GENERIC_WRITE, CREATE_ALWAYS, true, NO_ERROR, 0},
      {u"C:\\new3.txt", GENERIC_READ, TRUNCATE_EXISTING, false, ERROR_INVALID_PARAMETER, 0},
      {u"C:\\missing.txt", GENERIC_WRITE, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, 0},
      {u"C:\\WINDOWS", GENERIC_READ, OPEN_EXISTING, false, ERROR_ACCESS_DENIED, 0},
      {u"C:\\WINDOWS", GENERIC_WRITE, CREATE_ALWAYS, false, ERROR_ACCESS_DENIED, 0},
      {u"C:\\x", GENERIC_READ, 0, false, ERROR_INVALID_PARAMETER, 0},
      {u"C:\\x", GENERIC_READ, 6, false, ERROR_INVALID_PARAMETER, 0},
      {u"\\\\srv\\x", GENERIC_READ, OPEN_EXISTING, false, ERROR_BAD_PATHNAME, 0},
      {u"C:\\a?b", GENERIC_READ, OPEN_ALWAYS, false, ERROR_INVALID_NAME, 0},
      {nullptr, GENERIC_READ, OPEN_EXISTING, false, ERROR_INVALID_PARAMETER, 0},
  };
  for (const Case& c : cases) {
    std::string what = c.name ? Narrow(c.name) : "(null)";
    what += " disposition " + std::to_string(c.disposition);
    // A value that no row expects, so a successful open must set the last error itself: to
    // NO_ERROR, or to ERROR_ALREADY_EXISTS when OPEN_ALWAYS or CREATE_ALWAYS met an existing file.
    SetLastError(0xDEAD);
    HANDLE h = Open(c.name, c.access, c.disposition);
    EXPECT_EQ(GetLastError(), c.error) << what;
    if (!c.ok) {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE) << what;
      continue;
    }
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << what;
    // Starts non-zero so that the check below proves the high half is written for small files too.
    DWORD high = 1;
    EXPECT_EQ(GetFileSize(h, &high), c.sizeAfter) << what;
    EXPECT_EQ(high, 0u);
    EXPECT_TRUE(CloseHandle(h));
  }
  EXPECT_EQ(ReadHostFile("drives/c/exists.txt"), "");
}

// Reads and writes through one handle share a single file pointer. After 12 + 1 bytes are written
// it stands at 13, so the test must rewind before reading.
TEST_F(Files, ReadAndWriteExactCounts) {
  HANDLE h = Open(u"C:\\WINDOWS\\TEMP\\data.bin", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 99;
  ASSERT_TRUE(WriteFile(h, "hello, world", 12, &n, nullptr));
  EXPECT_EQ(n, 12u);
  ASSERT_TRUE(WriteFile(h, "!", 1, nullptr, nullptr)) << "the count pointer may be null";
  // A null buffer is accepted when the count is zero; with a count of 4 the read below fails with
  // ERROR_NOACCESS.
  ASSERT_TRUE(WriteFile(h, nullptr, 0, &n, nullptr));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
  char buf[32] = {};
  ASSERT_TRUE(ReadFile(h, buf, 5, &n, nullptr));
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::string(buf, 5), "hello");
  // Asks for 32 bytes with 13 - 5 = 8 left, which is a success with a smaller count. Callers
  // detect the end by a count of zero, not by a failure.
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 8u) << "a short read at the end";
  EXPECT_EQ(std::string(buf, 8), ", world!");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr)) << "reading at the end succeeds";
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(ReadFile(h, nullptr, 4, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(ReadHostFile("drives/c/WINDOWS/TEMP/data.bin"), "hello, world!");
  // Found again under another case.
  h = Open(u"c:\\windows\\temp\\DATA.BIN", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(h, nullptr), 13u);
  CloseHandle(h);
}

TEST_F(Files, AccessRightsAreEnforced) {
  Make("f.txt", "abc");
  HANDLE r = Open(u"C:\\f.txt", GENERIC_READ, OPEN_EXISTING);
  // Both handles are open at once although Open passes only FILE_SHARE_READ, so the test relies on
  // the second open not being blocked by the share mode.
  HANDLE w = Open(u"C:\\f.txt", GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  // Set to 7 so that the zero after the refused write shows that the count is cleared on failure.
  DWORD n = 7;
  char buf[4];
  EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(SetEndOfFile(r));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Flushing counts as a write operation: it is refused on the read handle and succeeds on the
  // write handle below.
  EXPECT_FALSE(FlushFileBuffers(r));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  FILETIME ft{1, 1};
  EXPECT_FALSE(SetFileTime(r, nullptr, nullptr, &ft));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ReadFile(w, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(FlushFileBuffers(w));
  CloseHandle(r);
  CloseHandle(w);

  // A host file without write permission is read-only.
  ASSERT_EQ(::chmod(Drive("f.txt").c_str(), 0444), 0);
  EXPECT_EQ(GetFileAttributesW(u"C:\\f.txt") & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(Open(u"C:\\f.txt", GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Asking only for GENERIC_READ doesn't help, because CREATE_ALWAYS would empty the file; the
  // final check shows that its bytes survive.
  EXPECT_EQ(Open(u"C:\\f.txt", GENERIC_READ, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // POSIX unlink looks at the directory's permissions, not the file's, so this refusal has to come
  // from an explicit read-only check.
  EXPECT_FALSE(DeleteFileW(u"C:\\f.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  r = Open(u"C:\\f.txt", GENERIC_READ, OPEN_EXISTING);
  EXPECT_NE(r, INVALID_HANDLE_VALUE);
  CloseHandle(r);
  EXPECT_EQ(ReadHostFile("drives/c/f.txt"), "abc");
}

// The list covers a closed handle, null, INVALID_HANDLE_VALUE, a number that was not obtained from
// any call here, and a live memory handle. The last one shows that being a valid handle isn't
// enough: the kind must match as well. No file is opened after h is closed, so its value can't
// have been handed out again.
TEST_F(Files, StaleAndForeignHandlesAreRefused) {
  HANDLE h = Open(u"C:\\s.txt", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(h));
  HGLOBAL mem = GlobalAlloc(GHND, 16);
  char buf[4];
  DWORD n = 5;
  FILETIME ft;
  HANDLE bad[] = {h, nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x12345676), mem};
  for (HANDLE b : bad) {
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(b));
    SetLastError(0);
    EXPECT_FALSE(ReadFile(b, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Each refused read must clear the count. The initial 5 makes that visible for the first
    // handle in the list.
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(WriteFile(b, "x", 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetFilePointer(b, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetFileSize(b, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEndOfFile(b));
    EXPECT_FALSE(GetFileTime(b, nullptr, nullptr, &ft));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // In Win32, INVALID_HANDLE_VALUE asks for a mapping backed by the paging file. That form isn't
    // offered here, and it gets the same error as any other bad handle.
    EXPECT_EQ(CreateFileMappingW(b, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindClose(b));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  EXPECT_FALSE(CloseHandle(h)) << "closing twice";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  GlobalFree(mem);
}

TEST_F(Files, FilePointerMovesAndRefusesNegativePositions) {
  Make("p.bin", std::string(100, 'x'));
  HANDLE h = Open(u"C:\\p.bin", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Each step starts where the previous one left the pointer, and a refused move must leave it
  // alone: from 15, moving by -20 would give -5, so it fails and the next step still reads 15.
  // Going past the end is allowed, as 200 in a 100-byte file shows.
  struct Step {
    LONG distance;
    DWORD method;
    DWORD expect;
    DWORD error;
  } steps[] = {
      {10, FILE_BEGIN, 10, NO_ERROR},      {5, FILE_CURRENT, 15, NO_ERROR},
      {-20, FILE_CURRENT, INVALID_SET_FILE_POINTER, kNegativeSeek},
      {0, FILE_CURRENT, 15, NO_ERROR},     {-1, FILE_END, 99, NO_ERROR},
      {-101, FILE_END, INVALID_SET_FILE_POINTER, kNegativeSeek},
      {-1, FILE_BEGIN, INVALID_SET_FILE_POINTER, kNegativeSeek},
      {0, 7, INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER},
      {200, FILE_BEGIN, 200, NO_ERROR},    {0, FILE_CURRENT, 200, NO_ERROR},
  };
  for (const Step& s : steps) {
    // Success has to reset the last error, because INVALID_SET_FILE_POINTER can also be the low
    // half of a valid 64-bit position. Callers need the last error to tell the two apart.
    SetLastError(0xDEAD);
    EXPECT_EQ(SetFilePointer(h, s.distance, nullptr, s.method), s.expect)
        << s.distance << " method " << s.method;
    EXPECT_EQ(GetLastError(), s.error) << s.distance << " method " << s.method;
  }
  // Beyond the end, writing extends the file with zeros.
  ASSERT_TRUE(WriteFile(h, "e", 1, nullptr, nullptr));
  EXPECT_EQ(GetFileSize(h, nullptr), 201u);

  // 64-bit positions through the high part.
  LONG high = 1;
  // The high part supplies the upper 32 bits, so this position is 4294967296 + 16.
  EXPECT_EQ(SetFilePointer(h, 16, &high, FILE_BEGIN), 16u);
  EXPECT_EQ(high, 1);
  high = 0;
  // The high part is both input and output: it goes in as part of a zero distance and comes back
  // as 1, the upper half of the current position.
  EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_CURRENT), 16u);
  EXPECT_EQ(high, 1);
  high = -1;
  // A high part of -1 with a low part of -16 is the 64-bit distance -16. Moving from 4294967312
  // gives 4294967296, which is low 0 and high 1.
  EXPECT_EQ(SetFilePointer(h, -16, &high, FILE_CURRENT), 0u);
  EXPECT_EQ(high, 1);
  high = -2;
  // The distance is -2 * 4294967296, one whole unit below zero from the current position, so the
  // move is refused.
  EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), kNegativeSeek);

  // SetEndOfFile cuts at the pointer.
  EXPECT_EQ(SetFilePointer(h, 42, nullptr, FILE_BEGIN), 42u);
  ASSERT_TRUE(SetEndOfFile(h));
  DWORD sizeHigh = 9;
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 42u);
  EXPECT_EQ(sizeHigh, 0u);
  CloseHandle(h);
  EXPECT_EQ(ReadHostFile("drives/c/p.bin"), std::string(42, 'x'));
}

// Covers both directions: a time set through the handle must show up in the host's st_mtime, and
// the attribute call must read the same value back by name.
TEST_F(Files, FileTimesRoundTripToTheHost) {
  Make("t.txt", "t");
  HANDLE h = Open(u"C:\\t.txt", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME ft;
  PlatUnixTimeToFileTime(1000000000, &ft);  // 2001-09-09
  // A FILETIME counts units of 100 nanoseconds from 1601. The 11644473600 seconds between 1601 and
  // 1970 are added first, and the sum is then multiplied by 10000000.
  EXPECT_EQ((ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime,
            (1000000000ULL + 11644473600ULL) * 10000000ULL);
  // The three times are creation, access and last write; a null pointer leaves that one unchanged.
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
  FILETIME got{}, acc{};
  ASSERT_TRUE(GetFileTime(h, nullptr, &acc, &got));
  EXPECT_EQ(got.dwLowDateTime, ft.dwLowDateTime);
  EXPECT_EQ(got.dwHighDateTime, ft.dwHighDateTime);
  EXPECT_EQ(PlatFileTimeToUnixTime(&got), 1000000000);
  // A zero time changes nothing.
  FILETIME zero{0, 0};
  ASSERT_TRUE(SetFileTime(h, &zero, &zero, &zero));
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &got));
  EXPECT_EQ(PlatFileTimeToUnixTime(&got), 1000000000);
  CloseHandle(h);

  struct stat st;
  ASSERT_EQ(::stat(Drive("t.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);

  WIN32_FILE_ATTRIBUTE_DATA d;
  ASSERT_TRUE(GetFileAttributesExW(u"c:\\T.TXT", GetFileExInfoStandard, &d));
  EXPECT_EQ(PlatFileTimeToUnixTime(&d.ftLastWriteTime), 1000000000);
  EXPECT_EQ(d.nFileSizeLow, 1u);
  EXPECT_EQ(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);

  // The negative value is the start of 1601, which maps to a FILETIME of zero. The last one is in
  // the year 2100 and doesn't fit in 32 signed bits, so it catches narrowing.
  struct Conv {
    LONGLONG unix;
  } convs[] = {{0}, {1}, {-11644473600LL}, {2000000000}, {4102444800LL}};
  for (const Conv& c : convs) {
    FILETIME t;
    PlatUnixTimeToFileTime(c.unix, &t);
    EXPECT_EQ(PlatFileTimeToUnixTime(&t), c.unix);
  }
  FILETIME epoch;
  PlatUnixTimeToFileTime(0, &epoch);
  EXPECT_EQ(epoch.dwHighDateTime, 0x019DB1DEu);
  EXPECT_EQ(epoch.dwLowDateTime, 0xD53E8000u);
}

// ---- Names and directories ----

TEST_F(Files, AttributesOfNames) {
  // The content is 4 bytes long, which the size check at the end of the test relies on.
  Make("WINDOWS/win.ini", "[x]\n");
  struct Case {
    const char16_t* name;
    DWORD attrs;
    DWORD error;
  } cases[] = {
      {u"C:\\", FILE_ATTRIBUTE_DIRECTORY, 0},
      {u"C:\\windows", FILE_ATTRIBUTE_DIRECTORY, 0},
      {u"c:\\windows\\WIN.INI", FILE_ATTRIBUTE_ARCHIVE, 0},
      {u"C:\\windows\\none.ini", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
      {u"C:\\nodir\\none.ini", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
      {u"Q:\\x", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
      {u"C:\\a>b", INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
  };
  // The attributes are compared as whole values, so a writable file must report the archive bit
  // alone and a directory only the directory bit. The ANSI call must give the same answer as the
  // wide one for every name.
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesW(c.name), c.attrs) << Narrow(c.name);
    EXPECT_EQ(GetLastError(), c.error) << Narrow(c.name);
    EXPECT_EQ(GetFileAttributesA(plat::Utf16ToAnsi(c.name).c_str()), c.attrs) << Narrow(c.name);
  }
  WIN32_FILE_ATTRIBUTE_DATA d;
  // GetFileExInfoStandard is the accepted level; another level is refused even though the file
  // exists.
  EXPECT_FALSE(GetFileAttributesExW(u"C:\\windows\\win.ini", GET_FILEEX_INFO_LEVELS(1), &d));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetFileAttributesExA("C:\\nothing", GetFileExInfoStandard, &d));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(GetFileAttributesExA("C:\\WINDOWS\\win.ini", GetFileExInfoStandard, &d));
  EXPECT_EQ(d.nFileSizeLow, 4u);
  EXPECT_EQ(GetFileAttributesA(nullptr), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Files, AnsiNamesAreWindows1252) {
  // 0x80 is the euro sign in Windows-1252.
  HANDLE h = CreateFileA("C:\\price\x80.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // The host stores names in UTF-8: byte 0x80 becomes U+20AC, which is written as E2 82 AC.
  EXPECT_TRUE(HostExists("price\xE2\x82\xAC.txt"));
  EXPECT_NE(GetFileAttributesW(u"C:\\PRICE\u20AC.TXT"), INVALID_FILE_ATTRIBUTES);
  // The different case of the extension shows that deleting also searches without regard to case.
  EXPECT_TRUE(DeleteFileA("c:\\price\x80.TXT"));
  EXPECT_FALSE(HostExists("price\xE2\x82\xAC.txt"));
}

// The steps build on each other: b.txt is overwritten with "alpha" before it blocks the move, and
// a.txt is gone once it has been moved.
TEST_F(Files, DeleteCopyMove) {
  Make("a.txt", "alpha");
  Make("b.txt", "beta");
  EXPECT_FALSE(DeleteFileW(u"C:\\none.txt"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileW(u"C:\\WINDOWS"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // TRUE means fail if the target exists. B.TXT must be recognised as the stored b.txt; otherwise
  // a second file differing only in case would appear on the host.
  EXPECT_FALSE(CopyFileW(u"C:\\a.txt", u"C:\\B.TXT", TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(ReadHostFile("drives/c/b.txt"), "beta");
  ASSERT_TRUE(CopyFileW(u"C:\\a.txt", u"C:\\B.TXT", FALSE));
  EXPECT_EQ(ReadHostFile("drives/c/b.txt"), "alpha") << "overwrites the existing entry";
  ASSERT_TRUE(CopyFileW(u"C:\\A.TXT", u"C:\\WINDOWS\\c.txt", TRUE));
  EXPECT_EQ(ReadHostFile("drives/c/WINDOWS/c.txt"), "alpha");
  EXPECT_FALSE(CopyFileW(u"C:\\none.txt", u"C:\\d.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CopyFileW(u"C:\\a.txt", u"C:\\nodir\\d.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // Opening the target for truncation before noticing that it is the source would empty the file,
  // so the content check matters as much as the refusal.
  EXPECT_FALSE(CopyFileW(u"C:\\a.txt", u"C:\\a.txt", FALSE));
  EXPECT_EQ(ReadHostFile("drives/c/a.txt"), "alpha") << "copying onto itself loses nothing";

  // Unlike POSIX rename, which replaces an existing target, this move must refuse.
  EXPECT_FALSE(MoveFileW(u"C:\\a.txt", u"C:\\b.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(MoveFileW(u"C:\\none.txt", u"C:\\e.txt"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(MoveFileW(u"C:\\a.txt", u"C:\\WINDOWS\\moved.txt"));
  EXPECT_FALSE(HostExists("a.txt"));
  EXPECT_EQ(ReadHostFile("drives/c/WINDOWS/moved.txt"), "alpha");
  // The target name finds the source itself when case is ignored, so a plain existence check would
  // wrongly refuse. The two checks that follow need a host that distinguishes case.
  ASSERT_TRUE(MoveFileW(u"C:\\WINDOWS\\moved.txt", u"C:\\WINDOWS\\MOVED.TXT"));
  EXPECT_TRUE(HostExists("WINDOWS/MOVED.TXT")) << "a rename that changes only the case";
  EXPECT_FALSE(HostExists("WINDOWS/moved.txt"));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\d1", nullptr));
  ASSERT_TRUE(MoveFileW(u"C:\\d1", u"C:\\d2"));
  EXPECT_TRUE(HostExists("d2"));
  // A directory can't be moved into itself; only the refusal is checked, not the error code.
  EXPECT_FALSE(MoveFileW(u"C:\\d2", u"C:\\d2\\inner"));
}

TEST_F(Files, CreateAndRemoveDirectories) {
  // The order matters: Data must exist before sub can be created, and removing it fails until sub
  // is gone. Later rows use other spellings of the same names and must reach the one stored entry.
  struct Step {
    bool create;
    const char16_t* name;
    bool ok;
    DWORD error;
  } steps[] = {
      {true, u"C:\\Data", true, 0},
      {true, u"c:\\DATA", false, ERROR_ALREADY_EXISTS},
      {true, u"C:\\data\\sub", true, 0},
      {true, u"C:\\none\\sub", false, ERROR_PATH_NOT_FOUND},
      {false, u"C:\\data", false, ERROR_DIR_NOT_EMPTY},
      {false, u"C:\\data\\SUB", true, 0},
      {false, u"C:\\data\\sub", false, ERROR_FILE_NOT_FOUND},
      {false, u"C:\\data", true, 0},
      {false, u"C:\\", false, ERROR_ACCESS_DENIED},
  };
  for (const Step& s : steps) {
    SetLastError(0);
    BOOL r = s.create ? CreateDirectoryW(s.name, nullptr) : RemoveDirectoryW(s.name);
    EXPECT_EQ(r, s.ok ? TRUE : FALSE) << (s.create ? "create " : "remove ") << Narrow(s.name);
    // The last error is compared only for failures; successful rows hold a zero that isn't
    // checked.
    if (!s.ok) {
      EXPECT_EQ(GetLastError(), s.error) << Narrow(s.name);
    }
  }
  EXPECT_FALSE(HostExists("Data"));
  Make("plain.txt", "");
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\plain.txt"));
  EXPECT_EQ(GetLastError(), kDirectoryError);
  ASSERT_TRUE(CreateDirectoryW(u"C:\\cur", nullptr));
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\cur"));
  // The directory is empty, so being current is the only reason for the refusal. The same call
  // succeeds as soon as the current directory is the root again.
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\cur")) << "the current directory is in use";
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\"));
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\cur"));
}

TEST_F(Files, DirectoryOpenedWithBackupSemantics) {
  // Without this flag the same open fails with ERROR_ACCESS_DENIED. The handle then serves for
  // times and closing, but not for reading data.
  HANDLE h = CreateFileW(u"C:\\WINDOWS", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         kBackupSemantics, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME ft;
  EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &ft));
  char b[2];
  EXPECT_FALSE(ReadFile(h, b, 1, nullptr, nullptr));
  EXPECT_TRUE(CloseHandle(h));
}

// ---- Searching ----

std::vector<std::string> FindAll(const char16_t* pattern, DWORD* error = nullptr) {
  // Returns the names in the order in which the search reports them, so callers can check the
  // order as well as the content. The error is the reason the search ended: why it couldn't start,
  // or normally kNoMoreFiles after the last match.
  std::vector<std::string> out;
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(pattern, &d);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = GetLastError();
    return out;
  }
  // FindFirstFileW has already filled d with the first match, so it is stored before FindNextFileW
  // overwrites it.
  do out.push_back(Narrow(d.cFileName));
  while (FindNextFileW(h, &d));
  // Taken before FindClose, which could change the last error.
  if (error) *error = GetLastError();
  EXPECT_TRUE(FindClose(h));
  return out;
}

TEST_F(Files, FindMatchesWildcardsCaseInsensitively) {
  Make("WINDOWS/system32/Alpha.DLL", "1234");
  Make("WINDOWS/system32/beta.dll", "");
  Make("WINDOWS/system32/gamma.drv", "");
  Make("WINDOWS/system32/README", "");
  Make("WINDOWS/system32/a1.ini", "");
  Make("WINDOWS/system32/a22.ini", "");
  using V = std::vector<std::string>;
  // Only the last component may hold wildcards. "a?.ini" takes exactly one character, so a1.ini
  // matches and a22.ini doesn't. "*." selects names without an extension, and "readme.*" still
  // matches README, which has no dot. An empty search isn't a success with no names: it fails with
  // ERROR_FILE_NOT_FOUND.
  struct Case {
    const char16_t* pattern;
    // A vector, so the order counts as well: names are expected alphabetically.
    V names;
    DWORD error;
  } cases[] = {
      {u"C:\\windows\\SYSTEM32\\*.dll", {"Alpha.DLL", "beta.dll"}, kNoMoreFiles},
      {u"c:/windows/system32/*.D??", {"Alpha.DLL", "beta.dll", "gamma.drv"}, kNoMoreFiles},
      {u"C:\\windows\\system32\\a?.ini", {"a1.ini"}, kNoMoreFiles},
      {u"C:\\windows\\system32\\a*.ini", {"a1.ini", "a22.ini"}, kNoMoreFiles},
      {u"C:\\windows\\system32\\*.", {"README", "spool"}, kNoMoreFiles},
      {u"C:\\windows\\system32\\readme", {"README"}, kNoMoreFiles},
      {u"C:\\windows\\system32\\readme.*", {"README"}, kNoMoreFiles},
      {u"C:\\windows\\system32\\*.exe", {}, ERROR_FILE_NOT_FOUND},
      {u"C:\\windows\\nothere\\*", {}, ERROR_PATH_NOT_FOUND},
      {u"C:\\windows\\*\\x", {}, ERROR_INVALID_NAME},
      {u"C:\\windows\\system32\\", {}, ERROR_FILE_NOT_FOUND},
      {u"C:\\*", {"WINDOWS"}, kNoMoreFiles},
  };
  for (const Case& c : cases) {
    DWORD err = 0;
    EXPECT_EQ(FindAll(c.pattern, &err), c.names) << Narrow(c.pattern);
    EXPECT_EQ(err, c.error) << Narrow(c.pattern);
  }
  std::vector<std::string> all = FindAll(u"C:\\WINDOWS\\system32\\*.*");
  // "*.*" also matches names without a dot. The "." and ".." entries appear here but not in the
  // listing of the drive root above. Comparing as sets leaves the order open.
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()),
            (std::set<std::string>{".", "..", "a1.ini", "a22.ini", "Alpha.DLL", "beta.dll",
                                   "gamma.drv", "README", "spool"}));

  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(u"C:\\WINDOWS\\SYSTEM32\\alpha.dll", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(d.nFileSizeLow, 4u);
  EXPECT_EQ(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_FALSE(FindNextFileW(h, &d));
  EXPECT_EQ(GetLastError(), kNoMoreFiles);
  // Once the search is exhausted, asking again keeps failing instead of starting over.
  EXPECT_FALSE(FindNextFileW(h, &d));
  EXPECT_TRUE(CloseHandle(h)) << "CloseHandle also closes a find handle";
  EXPECT_FALSE(FindNextFileW(h, &d));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A pattern without a directory, with or without the drive letter, must search the current
// directory; "C:*.TMP" would find nothing if it were taken as the root.
TEST_F(Files, FindRelativeToCurrentDirectory) {
  Make("WINDOWS/TEMP/one.tmp", "");
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Windows\\Temp"));
  EXPECT_EQ(FindAll(u"*.tmp"), std::vector<std::string>{"one.tmp"});
  EXPECT_EQ(FindAll(u"C:*.TMP"), std::vector<std::string>{"one.tmp"});
}

// ---- Mapping ----

TEST_F(Files, MappingViewsReadTheFileAndOutliveTheirHandles) {
  std::string content(3 * 65536 + 100, '\0');
  // The first term alone repeats every 256 bytes and would look the same at every multiple of
  // 65536. Adding i / 65536 shifts each block by one, so offset 0 holds 0 and offset 65536 holds
  // 1, and a view at the wrong offset is noticed.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 65536);
  Make("map.bin", content);
  HANDLE f = Open(u"C:\\map.bin", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(m, nullptr);
  // A byte count of zero means everything from the offset to the end of the mapping; for the tail
  // view below that is the last 100 bytes.
  auto* whole = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(whole, nullptr);
  auto* part = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 65536 * 2, 200));
  ASSERT_NE(part, nullptr);
  auto* tail = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 65536 * 3, 0));
  ASSERT_NE(tail, nullptr);

  // Offsets must be multiples of 65536, so 100 is an alignment error. The next three rows reach
  // beyond the 196708 mapped bytes, for example 101 bytes where 100 remain. The last asks for
  // write access to a read-only mapping.
  struct Bad {
    DWORD access, offset;
    SIZE_T bytes;
    DWORD error;
  } bad[] = {
      {FILE_MAP_READ, 100, 10, kMappedAlignment},
      {FILE_MAP_READ, 65536 * 4, 0, ERROR_ACCESS_DENIED},
      {FILE_MAP_READ, 65536 * 3, 101, ERROR_ACCESS_DENIED},
      {FILE_MAP_READ, 0, 0xFFFFFFFFu, ERROR_ACCESS_DENIED},
      {0x0002 /* write */, 0, 0, ERROR_ACCESS_DENIED},
  };
  for (const Bad& b : bad) {
    SetLastError(0);
    EXPECT_EQ(MapViewOfFile(m, b.access, 0, b.offset, b.bytes), nullptr) << b.offset;
    EXPECT_EQ(GetLastError(), b.error) << b.offset;
  }
  // Both handles are closed before the views are compared, so each view has to keep the mapped
  // data alive by itself.
  EXPECT_TRUE(CloseHandle(m));
  EXPECT_TRUE(CloseHandle(f));
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  EXPECT_EQ(std::memcmp(whole, content.data(), content.size()), 0);
  EXPECT_EQ(std::memcmp(part, content.data() + 65536 * 2, 200), 0);
  EXPECT_EQ(std::memcmp(tail, content.data() + 65536 * 3, 100), 0);
  EXPECT_TRUE(UnmapViewOfFile(whole));
  EXPECT_FALSE(UnmapViewOfFile(whole)) << "already unmapped";
  EXPECT_EQ(GetLastError(), kInvalidAddress);
  // Unmapping takes the exact address that MapViewOfFile returned. The refused call must leave the
  // view in place, since it is unmapped properly below.
  EXPECT_FALSE(UnmapViewOfFile(part + 1));
  EXPECT_EQ(GetLastError(), kInvalidAddress);
  EXPECT_FALSE(UnmapViewOfFile(nullptr));
  EXPECT_TRUE(UnmapViewOfFile(part));
  EXPECT_TRUE(UnmapViewOfFile(tail));
}

TEST_F(Files, MappingRefusals) {
  Make("empty.bin", "");
  Make("small.bin", "0123456789");
  HANDLE e = Open(u"C:\\empty.bin", GENERIC_READ, OPEN_EXISTING);
  HANDLE s = Open(u"C:\\small.bin", GENERIC_READ, OPEN_EXISTING);
  HANDLE w = Open(u"C:\\small.bin", GENERIC_WRITE, OPEN_EXISTING);
  // An empty file can't be mapped with size zero, because there would be nothing to show. A
  // read-only mapping can't extend the file, so 11 bytes of a 10-byte file are refused. The
  // write-only handle fails because mapping needs read access.
  struct Case {
    HANDLE file;
    DWORD protect, sizeLow;
    DWORD error;
  } cases[] = {
      {e, PAGE_READONLY, 0, ERROR_FILE_INVALID},
      {s, 0x04 /* read-write */, 0, ERROR_INVALID_PARAMETER},
      {w, PAGE_READONLY, 0, ERROR_ACCESS_DENIED},
      {s, PAGE_READONLY, 11, ERROR_NOT_ENOUGH_MEMORY},
      {INVALID_HANDLE_VALUE, PAGE_READONLY, 0, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(CreateFileMappingW(c.file, nullptr, c.protect, 0, c.sizeLow, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // A mapping smaller than the file shows only its own size.
  HANDLE m = CreateFileMappingW(s, nullptr, PAGE_READONLY, 0, 4, nullptr);
  ASSERT_NE(m, nullptr);
  // The limit is the mapping's 4 bytes, not the file's 10.
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 5), nullptr);
  auto* v = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::string(v, 4), "0123");
  EXPECT_TRUE(UnmapViewOfFile(v));
  for (HANDLE h : {m, e, s, w}) EXPECT_TRUE(CloseHandle(h));
}

// ---- Well-known directories ----

TEST_F(Files, WellKnownDirectoriesAndBufferLengths) {
  WCHAR w[64];
  char a[64];
  // On success the result excludes the terminator. GetTempPath takes the length first, the reverse
  // of the other two, and its result includes a trailing backslash.
  EXPECT_EQ(GetWindowsDirectoryW(w, 64), 10u);
  EXPECT_EQ(std::u16string(w), u"C:\\WINDOWS");
  EXPECT_EQ(GetWindowsDirectoryA(a, 64), 10u);
  EXPECT_STREQ(a, "C:\\WINDOWS");
  EXPECT_EQ(GetSystemDirectoryW(w, 64), 19u);
  EXPECT_EQ(std::u16string(w), u"C:\\WINDOWS\\system32");
  EXPECT_EQ(GetTempPathW(64, w), 16u);
  EXPECT_EQ(std::u16string(w), u"C:\\WINDOWS\\TEMP\\");
  EXPECT_EQ(GetTempPathA(64, a), 16u);
  EXPECT_STREQ(a, "C:\\WINDOWS\\TEMP\\");

  // Too small: the size needed, terminator included, and nothing written.
  w[0] = u'#';
  a[0] = '#';
  // The 10 characters would fit, but the terminator wouldn't, so the result is 11 and the markers
  // set above must survive.
  EXPECT_EQ(GetWindowsDirectoryW(w, 10), 11u);
  EXPECT_EQ(GetWindowsDirectoryA(a, 10), 11u);
  EXPECT_EQ(GetSystemDirectoryW(w, 19), 20u);
  EXPECT_EQ(GetTempPathW(16, w), 17u);
  EXPECT_EQ(GetTempPathA(1, a), 17u);
  EXPECT_EQ(w[0], u'#');
  EXPECT_EQ(a[0], '#');
  // A null buffer with size zero is a valid way to ask for the size needed.
  EXPECT_EQ(GetWindowsDirectoryW(nullptr, 0), 11u);
  EXPECT_EQ(GetTempPathW(0, nullptr), 17u);

  // The configured path has 12 characters and no trailing backslash; one is added, giving 13. The
  // test never creates that directory, so the call can't depend on its existence.
  plat::SetSetting("paths.temp", "C:\\Spool\\Tmp");
  EXPECT_EQ(GetTempPathW(64, w), 13u);
  EXPECT_EQ(std::u16string(w), u"C:\\Spool\\Tmp\\") << "always ends with a backslash";
}

TEST_F(Files, TempFileNames) {
  // GetTempFileNameW takes no buffer length, so the caller must provide MAX_PATH characters.
  WCHAR out[MAX_PATH];
  // A non-zero number is used as given, written in hexadecimal after the prefix, and returned
  // unchanged.
  EXPECT_EQ(GetTempFileNameW(u"C:\\WINDOWS\\TEMP", u"prt", 0x1A2B, out), 0x1A2Bu);
  EXPECT_EQ(std::u16string(out), u"C:\\WINDOWS\\TEMP\\prt1A2B.TMP");
  EXPECT_FALSE(HostExists("WINDOWS/TEMP/prt1A2B.TMP")) << "a given number creates nothing";

  std::set<std::u16string> seen;
  for (int i = 0; i < 3; ++i) {
    // With zero the call picks the number itself and creates the file, which reserves the name for
    // the caller. Only the first three characters of the prefix are used, and the trailing
    // backslash of the directory isn't doubled.
    UINT n = GetTempFileNameW(u"C:\\WINDOWS\\TEMP\\", u"longprefix", 0, out);
    ASSERT_NE(n, 0u);
    std::u16string name(out);
    EXPECT_EQ(name.rfind(u"C:\\WINDOWS\\TEMP\\lon", 0), 0u) << Narrow(name);
    EXPECT_EQ(name.substr(name.size() - 4), u".TMP");
    EXPECT_TRUE(seen.insert(name).second) << "unique names";
    EXPECT_NE(GetFileAttributesW(out), INVALID_FILE_ATTRIBUTES) << "the file is created";
  }
  EXPECT_EQ(GetTempFileNameW(u"C:\\nodir", u"x", 0, out), 0u);
  EXPECT_EQ(GetLastError(), kDirectoryError);
  EXPECT_EQ(GetTempFileNameW(nullptr, u"x", 0, out), 0u);
  EXPECT_EQ(GetTempFileNameW(u"C:\\", u"x", 0, nullptr), 0u);
}

// ---- Drives ----

TEST_F(Files, DriveTypes) {
  // Shows three ways a drive comes to exist: a type set by call, a host directory that counts as a
  // fixed disk without any type, and a setting that holds the type as a decimal number.
  plat::SetDriveType('E', DRIVE_CDROM);
  ASSERT_EQ(::mkdir(HostPath("drives/f").c_str(), 0755), 0);
  plat::SetSetting("drive.g.type", std::to_string(DRIVE_REMOTE));
  // A root is a letter and a colon with an optional slash of either kind. A bare letter, a deeper
  // path or a digit isn't a root and gives DRIVE_NO_ROOT_DIR, the same as an absent drive.
  struct Case {
    const char* root;
    UINT type;
  } cases[] = {
      {"C:\\", DRIVE_FIXED}, {"c:", DRIVE_FIXED},     {"c:/", DRIVE_FIXED},
      {"E:\\", DRIVE_CDROM}, {"f:\\", DRIVE_FIXED},   {"G:\\", DRIVE_REMOTE},
      {"Q:\\", DRIVE_NO_ROOT_DIR}, {"C", DRIVE_NO_ROOT_DIR}, {"C:\\WINDOWS", DRIVE_NO_ROOT_DIR},
      {"", DRIVE_NO_ROOT_DIR}, {"1:\\", DRIVE_NO_ROOT_DIR},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetDriveTypeA(c.root), c.type) << c.root;
    EXPECT_EQ(GetDriveTypeW(plat::AnsiToUtf16(c.root).c_str()), c.type) << c.root;
  }
  // Null means the drive of the current directory, so the answer changes from C to E after the
  // call below.
  EXPECT_EQ(GetDriveTypeW(nullptr), DRIVE_FIXED);
  ASSERT_TRUE(SetCurrentDirectoryW(u"E:\\"));
  EXPECT_EQ(GetDriveTypeA(nullptr), DRIVE_CDROM);
}

TEST_F(Files, DiskFreeSpace) {
  DWORD spc = 0, bps = 0, freeC = 0, total = 0;
  ASSERT_TRUE(GetDiskFreeSpaceW(u"C:\\", &spc, &bps, &freeC, &total));
  // 8 sectors of 512 bytes make an allocation unit of 4096 bytes; the free and total counts are in
  // these units.
  EXPECT_EQ(spc, 8u);
  EXPECT_EQ(bps, 512u);
  EXPECT_GT(total, 0u);
  EXPECT_LE(freeC, total);
  // Every argument may be null: the root then means the current drive, and unwanted results are
  // skipped.
  ASSERT_TRUE(GetDiskFreeSpaceA(nullptr, nullptr, nullptr, nullptr, nullptr));

  plat::SetDriveType('d', DRIVE_CDROM);
  ASSERT_TRUE(GetDiskFreeSpaceA("D:\\", &spc, &bps, &freeC, &total));
  // A CD-ROM can't be written to, so it reports no free space while still having a total size.
  EXPECT_EQ(freeC, 0u);
  EXPECT_GT(total, 0u);

  EXPECT_FALSE(GetDiskFreeSpaceA("Q:\\", &spc, &bps, &freeC, &total));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // This setting makes an existing drive report ERROR_NOT_READY, unlike the absent Q, which is a
  // path error.
  plat::SetSetting("drive.c.freespace", "fail");
  EXPECT_FALSE(GetDiskFreeSpaceW(u"c:", &spc, &bps, &freeC, &total));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
}

}  // namespace
