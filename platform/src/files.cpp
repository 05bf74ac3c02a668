// Files, file mapping, directories and drives on top of the machine root.
// Every Windows path goes through plat::MapPath, so nothing here can reach a
// host file outside <root>/drives.
//
// Share modes are accepted and not enforced: two handles may write the same
// file at once, as POSIX allows.
#define _FILE_OFFSET_BITS 64

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "internal.h"
#include "plat/files.h"
#include "plat/machine.h"

// Carries out Windows file calls with POSIX ones. A caller's name is resolved to a host path, and
// the call then works on that path or on a file, mapping or search object kept in the shared
// handle table; host errors are translated to Windows codes on the way out. Functions that take a
// handle hold TableLock from lookup to return, because the looked-up object is a bare pointer and
// reads and writes move a position stored in its descriptor. The view map, the fault counters and
// the temporary-name counter are changed under the same lock. The ANSI forms that take a path
// convert it and forward to the wide ones.
static_assert(sizeof(off_t) == 8, "64-bit file offsets are needed");

namespace plat {
namespace {


// These specific access bits count in CreateFileW beside the generic ones, so a caller asking just
// for append access also gets a writable handle.
constexpr DWORD kFileReadData = 0x0001;
constexpr DWORD kFileWriteData = 0x0002;
constexpr DWORD kFileAppendData = 0x0004;
constexpr DWORD kGenericAll = 0x10000000u;
constexpr DWORD kFlagBackupSemantics = 0x02000000u;
constexpr DWORD kAllocationGranularity = 0x10000;

constexpr LONGLONG kEpochDelta = 11644473600LL;  // seconds from 1601 to 1970
// A FILETIME counts units of 100 nanoseconds, ten million to the second.
constexpr ULONGLONG kTicksPerSecond = 10000000ULL;

// An open file or directory. The object owns fd and closes it when destroyed; -1 means there is
// none. canRead and canWrite record the access the caller asked for, which can be narrower than
// what the descriptor itself allows, so the calls must test these flags and not rely on the host
// to refuse.
struct FileObj : KObject {
  int fd = -1;
  bool canRead = false;
  bool canWrite = false;
  bool isDir = false;
  std::string host;
  ~FileObj() override {
    if (fd >= 0) ::close(fd);
  }
};

// Owns a duplicate of the file's descriptor, so the file handle may be closed while the mapping
// stays usable. size is in bytes, is not 0, and did not exceed the file's length when the mapping
// was made.
struct MappingObj : KObject {
  int fd = -1;
  ULONGLONG size = 0;
  ~MappingObj() override {
    if (fd >= 0) ::close(fd);
  }
};

// A directory entry with the status it had when the search began.
struct FindEntry {
  std::u16string name;
  struct stat st;
};

// A snapshot of one search. FindFirstFileW collects and sorts the matches once, and next is the
// index of the entry FindNextFileW gives out, so later changes in the directory do not show up.
struct FindObj : KObject {
  std::vector<FindEntry> entries;
  size_t next = 0;
};

// Views of mappings by base address; they outlive their mapping handles.
std::map<uintptr_t, size_t>& Views() {
  // The mapped value is the view's length in bytes, which munmap needs although UnmapViewOfFile is
  // given just the address.
  static std::map<uintptr_t, size_t> v;
  return v;
}

// FALSE is 0, so this also serves the functions returning UINT for which 0 means failure.
BOOL Fail(DWORD err) {
  SetLastError(err);
  return FALSE;
}

// For the calls that report failure as INVALID_HANDLE_VALUE; CreateFileMappingW returns null and
// must not use this.
HANDLE FailHandle(DWORD err) {
  SetLastError(err);
  return INVALID_HANDLE_VALUE;
}

// ENOENT becomes "file not found" here; callers that must tell a missing directory apart ask
// MissingError first. Codes not listed are reported as access denied.
DWORD ErrnoToError(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBUSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EFAULT: return ERROR_NOACCESS;
    default: return ERROR_ACCESS_DENIED;
  }
}

bool StatPath(const std::string& p, struct stat* st) { return ::stat(p.c_str(), st) == 0; }

std::string ParentOf(const std::string& host) {
  size_t slash = host.rfind('/');
  return slash == std::string::npos ? std::string(".") : host.substr(0, slash);
}

bool IsDirPath(const std::string& p) {
  struct stat st;
  return StatPath(p, &st) && S_ISDIR(st.st_mode);
}

// The error for a host path that does not exist: a missing file in an
// existing directory, or a missing directory on the way.
DWORD MissingError(const std::string& host) {
  // Looks at the immediate parent alone: for a/b/c the answer is ERROR_FILE_NOT_FOUND if a/b is a
  // directory and ERROR_PATH_NOT_FOUND otherwise.
  return IsDirPath(ParentOf(host)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// Maps a caller's path, setting the last error on failure.
bool Resolve(LPCWSTR name, std::string& host, std::u16string* full = nullptr) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // MapPath answers 0 for success and a Windows error code otherwise, so the code can be passed
  // straight on.
  if (DWORD e = MapPath(name, host, full)) {
    SetLastError(e);
    return false;
  }
  return true;
}

// Only converts the name to UTF-16; mapping it to a host path is left to the wide function the
// caller forwards to.
bool ResolveA(LPCSTR name, std::u16string& wide) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  wide = AnsiToUtf16(name);
  return true;
}

FILETIME TicksToFileTime(ULONGLONG t) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return ft;
}

ULONGLONG FileTimeTicks(const FILETIME& ft) {
  return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Unix time 0 becomes 11644473600 * 10000000 = 116444736000000000 ticks. Times before 1601 cannot
// be expressed and become 0, and anything finer than 100 ns is dropped.
FILETIME TimespecToFileTime(const timespec& ts) {
  LONGLONG secs = static_cast<LONGLONG>(ts.tv_sec) + kEpochDelta;
  if (secs < 0) return TicksToFileTime(0);
  return TicksToFileTime(ULONGLONG(secs) * kTicksPerSecond + ULONGLONG(ts.tv_nsec) / 100);
}

// The remainder of the division supplies the nanoseconds: 15000000 ticks are one second and
// 5000000 ticks, hence 500000000 ns. Times before 1970 give a negative tv_sec.
timespec FileTimeToTimespec(const FILETIME& ft) {
  ULONGLONG t = FileTimeTicks(ft);
  timespec ts;
  ts.tv_sec = static_cast<time_t>(LONGLONG(t / kTicksPerSecond) - kEpochDelta);
  ts.tv_nsec = static_cast<long>((t % kTicksPerSecond) * 100);
  return ts;
}

// The read-only attribute is the absence of the owner's write bit. Directories return early, so
// they are not reported as read-only whatever their mode.
DWORD AttributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  DWORD a = FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

void FillAttributeData(const struct stat& st, WIN32_FILE_ATTRIBUTE_DATA* d) {
  d->dwFileAttributes = AttributesOf(st);
  // The host keeps no creation time that survives copies; the write time
  // stands in for it.
  d->ftCreationTime = TimespecToFileTime(st.st_mtim);
  d->ftLastAccessTime = TimespecToFileTime(st.st_atim);
  d->ftLastWriteTime = TimespecToFileTime(st.st_mtim);
  // The host gives directories a size of their own; callers see 0 instead.
  ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : ULONGLONG(st.st_size);
  d->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  d->nFileSizeLow = static_cast<DWORD>(size);
}

// Returns the length without the terminator when the text was copied, or the size needed with the
// terminator when buf is null or too small, in which case nothing is written. For the 10
// characters of "C:\WINDOWS" a size of 11 returns 10 and a size of 10 returns 11.
template <class Str>
UINT CopyOut(const Str& s, typename Str::value_type* buf, UINT size) {
  if (!buf || size <= s.size()) return static_cast<UINT>(s.size() + 1);
  std::copy(s.begin(), s.end(), buf);
  buf[s.size()] = 0;
  return static_cast<UINT>(s.size());
}

// Repeats the read because the host may deliver fewer bytes than asked. Success with *done below n
// means the end of the file was reached; on failure *done keeps the bytes already read and errno
// is left for the caller.
bool ReadAll(int fd, BYTE* p, DWORD n, DWORD* done) {
  *done = 0;
  while (*done < n) {
    ssize_t r = ::read(fd, p + *done, n - *done);
    if (r < 0) {
      // A signal interrupted the call before any data moved, so it is simply repeated.
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) break;
    *done += static_cast<DWORD>(r);
  }
  return true;
}

// The counterpart of ReadAll for output: partial writes are continued, and on failure *done tells
// how many bytes had already been written.
bool WriteAll(int fd, const BYTE* p, DWORD n, DWORD* done) {
  *done = 0;
  while (*done < n) {
    ssize_t r = ::write(fd, p + *done, n - *done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    *done += static_cast<DWORD>(r);
  }
  return true;
}

// Layout of the caller's OVERLAPPED record: only its offset is used.
struct Overlapped {
  // ReadFile and WriteFile set this to 0 and internalHigh to the byte count. The caller's pointer
  // is merely cast to this struct, so the order and sizes of the fields must not change.
  ULONG_PTR internal;
  ULONG_PTR internalHigh;
  DWORD offset;
  DWORD offsetHigh;
  HANDLE event;
};

// The test aids' faults: the call (1-based, counted since set) that fails.
struct FileFaults {
  // A writeAt or closeAt of 0 switches that fault off. With writeShortBy 0 the chosen write fails
  // outright; otherwise that many bytes are held back and the call still succeeds.
  DWORD writeAt = 0, writeShortBy = 0, writeCalls = 0;
  DWORD closeAt = 0, closeCalls = 0;
};
FileFaults& Faults() {
  static FileFaults f;
  return f;
}

// The handle is released before the fault is looked at, so a simulated close failure still gives
// the handle up and the caller must not close it again.
BOOL CloseFile(HANDLE h) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  if (!ReleaseHandle(h, Kind::File)) return Fail(ERROR_INVALID_HANDLE);
  FileFaults& f = Faults();
  // With closeAt 2 the first close raises the counter to 1 and succeeds, the second matches and
  // fails, and later ones pass because the counter has moved on. Nothing is counted while the
  // fault is off.
  if (f.closeAt && ++f.closeCalls == f.closeAt) return Fail(ERROR_WRITE_FAULT);
  return TRUE;
}

BOOL CloseMapping(HANDLE h) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  if (!ReleaseHandle(h, Kind::Mapping)) return Fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

BOOL CloseFind(HANDLE h) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  if (!ReleaseHandle(h, Kind::Find)) return Fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

// Initialising this constant runs the lambda, whose side effect is to register the closing
// function for each handle kind used here; the value itself is not needed.
[[maybe_unused]] const bool g_registered = [] {
  RegisterCloser(Kind::File, CloseFile);
  RegisterCloser(Kind::Mapping, CloseMapping);
  RegisterCloser(Kind::Find, CloseFind);
  return true;
}();

// Wildcard match, case-insensitive: '*' any run, '?' one character. As on
// the platform, "*.*" matches every name and a pattern ending in '.' matches
// names without an extension.
bool Match(std::u16string_view pat, std::u16string_view name) {
  if (pat == u"*.*" || pat == u"*") return true;
  // The size test keeps a lone "." as a literal pattern. For "README." a name containing a dot is
  // refused at once, and the rest is compared with "README".
  if (!pat.empty() && pat.back() == '.' && pat.size() > 1) {
    if (name.find('.') != std::u16string_view::npos) return false;
    pat.remove_suffix(1);
  }
  // On a mismatch only the latest '*' is retried, made to swallow one more character. For "a*b"
  // against "acb" the star is noted with starN 1, 'b' fails against 'c', and matching resumes at n
  // = 2, where 'b' fits. An earlier star never needs another try, which avoids recursion.
  size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pat.size() && pat[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pat.size() && (pat[p] == '?' || FoldCase(pat[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::u16string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  // "name.*" also matches "name".
  if (p + 2 == pat.size() && pat[p] == '.' && pat[p + 1] == '*') return true;
  // Using up the name is not enough: pattern characters left over, other than the stars skipped
  // above, mean no match.
  return p == pat.size();
}

void FillFindData(const FindEntry& e, WIN32_FIND_DATAW* d) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  FillAttributeData(e.st, &a);
  *d = WIN32_FIND_DATAW{};
  d->dwFileAttributes = a.dwFileAttributes;
  d->ftCreationTime = a.ftCreationTime;
  d->ftLastAccessTime = a.ftLastAccessTime;
  d->ftLastWriteTime = a.ftLastWriteTime;
  d->nFileSizeHigh = a.nFileSizeHigh;
  d->nFileSizeLow = a.nFileSizeLow;
  // A longer name is cut to leave room for the terminator in cFileName.
  size_t n = std::min<size_t>(e.name.size(), MAX_PATH - 1);
  std::copy(e.name.begin(), e.name.begin() + n, d->cFileName);
  d->cFileName[n] = 0;
}

// Drive letter of a root such as "C:\", "c:" or "C:/"; 0 when malformed.
// A null root means the current drive.
char DriveOf(LPCWSTR root) {
  if (!root) {
    WCHAR cur[MAX_PATH + 1];
    DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, cur);
    // An unusable current directory, including one too long for the buffer, counts as drive C.
    if (n < 2 || n > MAX_PATH) return 'c';
    root = cur;
    WCHAR c = FoldCase(root[0]);
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : 0;
  }
  WCHAR c = FoldCase(root[0]);
  // The second character is read only after the first proved to be a letter, so an empty string
  // stops here without a read past its terminator.
  if (c < 'A' || c > 'Z' || root[1] != ':') return 0;
  // Folding gave upper case, but drive directories and settings are named with the lower-case
  // letter, so "C:" and "c:" both answer 'c'.
  if (root[2] == 0) return static_cast<char>(c - 'A' + 'a');
  if ((root[2] == '\\' || root[2] == '/') && root[3] == 0) return static_cast<char>(c - 'A' + 'a');
  return 0;
}

std::string DriveDir(char letter) { return MachineRoot() + "/drives/" + std::string(1, letter); }

// A configured type of 0 or more wins over what is on disk. Without one, C counts as a fixed drive
// even if its directory is absent, while another letter needs its directory. Letter 0, DriveOf's
// answer for a malformed root, has no drive.
UINT DriveType(char letter) {
  if (!letter) return DRIVE_NO_ROOT_DIR;
  long t = GetSettingInt(std::string("drive.") + letter + ".type", -1);
  if (t >= 0) return static_cast<UINT>(t);
  if (letter == 'c' || IsDirPath(DriveDir(letter))) return DRIVE_FIXED;
  return DRIVE_NO_ROOT_DIR;
}

std::u16string TempPath() {
  std::u16string t = Utf8ToUtf16(GetSetting("paths.temp"));
  if (t.empty()) t = u"C:\\WINDOWS\\TEMP\\";
  std::string host;
  std::u16string full;
  // If the path maps, its full form replaces the configured text; otherwise that text is used as
  // it stands.
  if (MapPath(t, host, &full) == 0) t = full;
  // back() needs a non-empty string. The added backslash lets a file name be appended directly to
  // the result.
  if (t.back() != '\\') t += u'\\';
  return t;
}

}  // namespace
}  // namespace plat

using namespace plat;

PLATAPI void PlatUnixTimeToFileTime(LONGLONG seconds, FILETIME* ft) {
  if (!ft) return;
  LONGLONG s = seconds + kEpochDelta;
  if (s < 0) s = 0;
  // Clamping before the multiplication keeps the tick count from wrapping; the limit is
  // 1844674407370 seconds after 1601.
  if (ULONGLONG(s) > ~0ULL / kTicksPerSecond) s = LONGLONG(~0ULL / kTicksPerSecond);
  *ft = TicksToFileTime(ULONGLONG(s) * kTicksPerSecond);
}

// Fractions of a second are dropped. A null pointer gives 0, which is also the answer for the
// start of 1970.
PLATAPI LONGLONG PlatFileTimeToUnixTime(const FILETIME* ft) {
  if (!ft) return 0;
  return LONGLONG(FileTimeTicks(*ft) / kTicksPerSecond) - kEpochDelta;
}

// ---- Opening, reading and writing ----

PLATAPI HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* sa,
                           DWORD disposition, DWORD flags, HANDLE templ) {
  // Checks run from arguments to directory to plain file, and the descriptor is opened last. Of
  // flags only the backup-semantics bit has an effect, and that for directories; share, sa and
  // templ are not consulted.
  std::string host;
  if (!Resolve(name, host)) return INVALID_HANDLE_VALUE;
  // The range test relies on the five dispositions being consecutive numbers.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING)
    return FailHandle(ERROR_INVALID_PARAMETER);
  bool canRead = access & (GENERIC_READ | kGenericAll | kFileReadData);
  bool canWrite = access & (GENERIC_WRITE | kGenericAll | kFileWriteData | kFileAppendData);
  if (disposition == TRUNCATE_EXISTING && !canWrite) return FailHandle(ERROR_INVALID_PARAMETER);

  struct stat st;
  bool existed = StatPath(host, &st);
  if (existed && S_ISDIR(st.st_mode)) {
    if (disposition == CREATE_NEW) return FailHandle(ERROR_FILE_EXISTS);
    // A directory opens only with the backup-semantics flag and a disposition that neither creates
    // nor truncates. Its object keeps canRead and canWrite false.
    if (!(flags & kFlagBackupSemantics) ||
        (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS))
      return FailHandle(ERROR_ACCESS_DENIED);
    int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FailHandle(ErrnoToError(errno));
    auto obj = std::make_unique<FileObj>();
    obj->fd = fd;
    obj->isDir = true;
    obj->host = host;
    // The object already owns fd, so a failure of NewHandle needs no separate close here.
    HANDLE h = NewHandle(Kind::File, std::move(obj));
    if (!h) return INVALID_HANDLE_VALUE;
    // The last error carries information on success too: with OPEN_ALWAYS it says that the
    // directory was already there.
    SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : NO_ERROR);
    return h;
  }
  bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  // Tests the mode bit itself, so the read-only attribute holds even where the host would let a
  // privileged process write.
  if (existed && (canWrite || truncates) && !(st.st_mode & S_IWUSR))
    return FailHandle(ERROR_ACCESS_DENIED);
  if (existed && disposition == CREATE_NEW) return FailHandle(ERROR_FILE_EXISTS);
  if (!existed && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING))
    return FailHandle(MissingError(host));

  // A handle opened without read or write access still needs a descriptor and gets a read-only
  // one; canRead stays false, so ReadFile refuses it.
  int mode = canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY;
  mode |= O_CLOEXEC;
  int fd = -1;
  bool created = false;
  if (disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) {
    // Creating: the host has no access-less descriptors, and a new file
    // opened only for reading is still created.
    fd = ::open(host.c_str(), mode | O_CREAT | O_EXCL, 0644);
    // O_EXCL makes the creation and the test for existence one step, so created is true only if
    // this call made the file. That later decides the last error and whether the file may be
    // removed again.
    if (fd >= 0) {
      created = true;
    } else if (errno == EEXIST && disposition != CREATE_NEW) {
      int extra = disposition == CREATE_ALWAYS ? O_TRUNC : 0;
      // CREATE_ALWAYS may come without write access, and POSIX leaves O_TRUNC on a read-only open
      // unspecified. The descriptor is therefore widened to read and write, while canWrite stays
      // false for the handle.
      if (extra && !canWrite) mode = (mode & ~O_ACCMODE) | O_RDWR;
      fd = ::open(host.c_str(), mode | extra);
    } else if (errno == EEXIST) {
      return FailHandle(ERROR_FILE_EXISTS);
    }
  } else {
    fd = ::open(host.c_str(), mode | (disposition == TRUNCATE_EXISTING ? O_TRUNC : 0));
  }
  if (fd < 0) {
    // Saved first, because MissingError makes system calls of its own that can overwrite errno.
    int e = errno;
    return FailHandle(e == ENOENT ? MissingError(host) : ErrnoToError(e));
  }
  auto obj = std::make_unique<FileObj>();
  obj->fd = fd;
  obj->canRead = canRead;
  obj->canWrite = canWrite;
  obj->host = host;
  HANDLE h = NewHandle(Kind::File, std::move(obj));
  if (!h) {
    // Only a file made by this call is removed; one that existed before must survive a failure to
    // get a handle.
    if (created) ::unlink(host.c_str());
    return INVALID_HANDLE_VALUE;
  }
  bool reportExisting = !created && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : NO_ERROR);
  return h;
}

PLATAPI HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* sa,
                           DWORD disposition, DWORD flags, HANDLE templ) {
  std::u16string w;
  if (!ResolveA(name, w)) return INVALID_HANDLE_VALUE;
  return CreateFileW(w.c_str(), access, share, sa, disposition, flags, templ);
}

// Without overlapped the read continues from the descriptor's position; with it the position is
// first set to the given offset and stays moved afterwards. Either way the call completes before
// returning.
PLATAPI BOOL ReadFile(HANDLE file, LPVOID buf, DWORD toRead, LPDWORD read, void* overlapped) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  if (read) *read = 0;
  FileObj* f = Lookup<FileObj>(file, Kind::File);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  if (f->isDir) return Fail(ERROR_INVALID_FUNCTION);
  if (!f->canRead) return Fail(ERROR_ACCESS_DENIED);
  if (!buf && toRead) return Fail(ERROR_NOACCESS);
  auto* ov = static_cast<Overlapped*>(overlapped);
  if (ov) {
    // The halves form one 64-bit offset: offsetHigh 1 with offset 0 is byte 4294967296.
    off_t at = static_cast<off_t>((ULONGLONG(ov->offsetHigh) << 32) | ov->offset);
    if (::lseek(f->fd, at, SEEK_SET) < 0) return Fail(ErrnoToError(errno));
  }
  DWORD done = 0;
  bool ok = ReadAll(f->fd, static_cast<BYTE*>(buf), toRead, &done);
  if (read) *read = done;
  if (!ok) return Fail(ErrnoToError(errno));
  if (ov) {
    ov->internal = 0;
    ov->internalHigh = done;
    // End of file differs by call style: with an offset, reading nothing is a failure with
    // ERROR_HANDLE_EOF, while a plain read returns TRUE with 0 bytes.
    if (done == 0 && toRead) return Fail(ERROR_HANDLE_EOF);
  }
  SetLastError(NO_ERROR);
  return TRUE;
}

// Mirrors ReadFile in its checks and its use of the offset. *written is cleared before anything
// can fail, so it is valid after an error too.
PLATAPI BOOL WriteFile(HANDLE file, LPCVOID buf, DWORD toWrite, LPDWORD written,
                       void* overlapped) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  if (written) *written = 0;
  FileObj* f = Lookup<FileObj>(file, Kind::File);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  if (f->isDir) return Fail(ERROR_INVALID_FUNCTION);
  if (!f->canWrite) return Fail(ERROR_ACCESS_DENIED);
  if (!buf && toWrite) return Fail(ERROR_NOACCESS);
  auto* ov = static_cast<Overlapped*>(overlapped);
  if (ov) {
    off_t at = static_cast<off_t>((ULONGLONG(ov->offsetHigh) << 32) | ov->offset);
    if (::lseek(f->fd, at, SEEK_SET) < 0) return Fail(ErrnoToError(errno));
  }
  FileFaults& fault = Faults();
  // Only writes that passed the checks above are counted, and only while a fault is set.
  if (fault.writeAt && ++fault.writeCalls == fault.writeAt) {
    if (fault.writeShortBy == 0) return Fail(ERROR_DISK_FULL);
    // The call still reports success, so the shortfall shows in *written alone: 100 bytes with
    // writeShortBy 30 writes 70. A shortfall larger than the request writes nothing.
    toWrite = toWrite > fault.writeShortBy ? toWrite - fault.writeShortBy : 0;
  }
  DWORD done = 0;
  bool ok = WriteAll(f->fd, static_cast<const BYTE*>(buf), toWrite, &done);
  if (written) *written = done;
  if (!ok) return Fail(ErrnoToError(errno));
  if (ov) {
    ov->internal = 0;
    ov->internalHigh = done;
  }
  SetLastError(NO_ERROR);
  return TRUE;
}

PLATAPI DWORD SetFilePointer(HANDLE file, LONG distance, LPLONG distanceHigh, DWORD method) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  FileObj* f = Lookup<FileObj>(file, Kind::File);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  // With distanceHigh the halves join into one signed 64-bit move, so the low half must not be
  // sign-extended: high -1 and low -1 together mean -1. Without it the 32-bit distance is signed
  // by itself.
  LONGLONG move = distanceHigh
                      ? LONGLONG((ULONGLONG(DWORD(*distanceHigh)) << 32) | DWORD(distance))
                      : LONGLONG(distance);
  LONGLONG base;
  switch (method) {
    case FILE_BEGIN: base = 0; break;
    // A failing lseek gives -1, which the check after the switch turns into an error.
    case FILE_CURRENT: base = ::lseek(f->fd, 0, SEEK_CUR); break;
    case FILE_END: {
      struct stat st;
      base = ::fstat(f->fd, &st) == 0 ? LONGLONG(st.st_size) : -1;
      break;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
  }
  if (base < 0) {
    SetLastError(ErrnoToError(errno));
    return INVALID_SET_FILE_POINTER;
  }
  LONGLONG pos;
  if (__builtin_add_overflow(base, move, &pos)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (pos < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  // Without distanceHigh the caller could not learn the upper half, so a position beyond
  // 0xFFFFFFFF is refused before the file position is moved.
  if (!distanceHigh && pos > LONGLONG(0xFFFFFFFFu)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (::lseek(f->fd, static_cast<off_t>(pos), SEEK_SET) < 0) {
    SetLastError(ErrnoToError(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(ULONGLONG(pos) >> 32);
  // A low half of 0xFFFFFFFF equals INVALID_SET_FILE_POINTER; clearing the last error lets the
  // caller tell that valid position from a failure.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(pos);
}

// Makes the file end at the current position, so callers position it with SetFilePointer first. A
// position past the old end extends the file, and the added part reads as zeros.
PLATAPI BOOL SetEndOfFile(HANDLE file) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  FileObj* f = Lookup<FileObj>(file, Kind::File);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  if (!f->canWrite) return Fail(ERROR_ACCESS_DENIED);
  off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0 || ::ftruncate(f->fd, pos) != 0) return Fail(ErrnoToError(errno));
  return TRUE;
}

PLATAPI BOOL FlushFileBuffers(HANDLE file) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  FileObj* f = Lookup<FileObj>(file, Kind::File);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  if (!f->canWrite) return Fail(ERROR_ACCESS_DENIED);
  // EINVAL means that this kind of descriptor cannot be synchronised, which counts as success.
  if (::fsync(f->fd) != 0 && errno != EINVAL) return Fail(ErrnoToError(errno));
  return TRUE;
}

PLATAPI DWORD GetFileSize(HANDLE file, LPDWORD high) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  FileObj* f = Lookup<FileObj>(file, Kind::File);
  struct stat st;
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  if (::fstat(f->fd, &st) != 0) {
    SetLastError(ErrnoToError(errno));
    return INVALID_FILE_SIZE;
  }
  ULONGLONG size = f->isDir ? 0 : ULONGLONG(st.st_size);
  if (high) *high = static_cast<DWORD>(size >> 32);
  // A size whose low half is 0xFFFFFFFF looks like INVALID_FILE_SIZE; NO_ERROR marks it as a real
  // size.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(size);
}

// The times come from FillAttributeData, so the creation time reported is the write time. Each
// output pointer may be null.
PLATAPI BOOL GetFileTime(HANDLE file, FILETIME* created, FILETIME* accessed, FILETIME* written) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  FileObj* f = Lookup<FileObj>(file, Kind::File);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return Fail(ErrnoToError(errno));
  WIN32_FILE_ATTRIBUTE_DATA d;
  FillAttributeData(st, &d);
  if (created) *created = d.ftCreationTime;
  if (accessed) *accessed = d.ftLastAccessTime;
  if (written) *written = d.ftLastWriteTime;
  return TRUE;
}

PLATAPI BOOL SetFileTime(HANDLE file, const FILETIME* created, const FILETIME* accessed,
                         const FILETIME* written) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  FileObj* f = Lookup<FileObj>(file, Kind::File);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  if (!f->canWrite) return Fail(ERROR_ACCESS_DENIED);
  // A zero time, or all ones, leaves that time as it is. The host keeps no
  // settable creation time, so that one is accepted and dropped.
  auto keep = [](const FILETIME* t) {
    if (!t) return true;
    ULONGLONG v = FileTimeTicks(*t);
    return v == 0 || v == ~0ULL;
  };
  timespec ts[2];
  ts[0].tv_sec = 0;
  // UTIME_OMIT makes futimens leave a time alone. Both entries start that way and are replaced
  // only by a time the caller really supplies.
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1] = ts[0];
  if (!keep(accessed)) ts[0] = FileTimeToTimespec(*accessed);
  if (!keep(written)) ts[1] = FileTimeToTimespec(*written);
  if (::futimens(f->fd, ts) != 0) return Fail(ErrnoToError(errno));
  return TRUE;
}

// ---- Names ----

PLATAPI DWORD GetFileAttributesW(LPCWSTR name) {
  std::string host;
  if (!Resolve(name, host)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (!StatPath(host, &st)) {
    // ENOENT alone does not say which part of the path is missing, so MissingError looks at the
    // parent directory to choose between the two Windows errors.
    SetLastError(errno == ENOENT ? MissingError(host) : ErrnoToError(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(st);
}

PLATAPI DWORD GetFileAttributesA(LPCSTR name) {
  std::u16string w;
  if (!ResolveA(name, w)) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(w.c_str());
}

PLATAPI BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  // The standard level is the only one accepted, and it decides the type that info is cast to
  // below.
  if (level != GetFileExInfoStandard) return Fail(ERROR_INVALID_PARAMETER);
  if (!info) return Fail(ERROR_NOACCESS);
  std::string host;
  if (!Resolve(name, host)) return FALSE;
  struct stat st;
  if (!StatPath(host, &st))
    return Fail(errno == ENOENT ? MissingError(host) : ErrnoToError(errno));
  FillAttributeData(st, static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info));
  return TRUE;
}

PLATAPI BOOL GetFileAttributesExA(LPCSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  std::u16string w;
  if (!ResolveA(name, w)) return FALSE;
  return GetFileAttributesExW(w.c_str(), level, info);
}

PLATAPI BOOL DeleteFileW(LPCWSTR name) {
  std::string host;
  if (!Resolve(name, host)) return FALSE;
  struct stat st;
  if (!StatPath(host, &st)) return Fail(errno == ENOENT ? MissingError(host) : ErrnoToError(errno));
  // The host lets a file be unlinked according to its directory's permissions, not its own, so the
  // read-only attribute has to be enforced here.
  if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) return Fail(ERROR_ACCESS_DENIED);
  if (::unlink(host.c_str()) != 0) return Fail(ErrnoToError(errno));
  return TRUE;
}

PLATAPI BOOL DeleteFileA(LPCSTR name) {
  std::u16string w;
  if (!ResolveA(name, w)) return FALSE;
  return DeleteFileW(w.c_str());
}

PLATAPI BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  std::string src, dst;
  if (!Resolve(from, src) || !Resolve(to, dst)) return FALSE;
  struct stat ss, ds;
  if (!StatPath(src, &ss)) return Fail(errno == ENOENT ? MissingError(src) : ErrnoToError(errno));
  if (S_ISDIR(ss.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  bool dstExists = StatPath(dst, &ds);
  if (dstExists) {
    // Device and inode identify the file, since two different names can lead to the same one.
    // Without this test, opening the destination with O_TRUNC would empty the source before it is
    // read.
    if (ds.st_dev == ss.st_dev && ds.st_ino == ss.st_ino) return Fail(ERROR_SHARING_VIOLATION);
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(ds.st_mode) || !(ds.st_mode & S_IWUSR)) return Fail(ERROR_ACCESS_DENIED);
  } else if (!IsDirPath(ParentOf(dst))) {
    return Fail(ERROR_PATH_NOT_FOUND);
  }
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(ErrnoToError(errno));
  // O_EXCL repeats the failIfExists test at the moment of opening, which catches a file that
  // appeared after the check above.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
  int out = ::open(dst.c_str(), flags, 0644);
  if (out < 0) {
    // close can change errno, so the reason for the failed open is saved first.
    int e = errno;
    ::close(in);
    return Fail(e == EEXIST ? ERROR_FILE_EXISTS : ErrnoToError(e));
  }
  std::vector<BYTE> buf(65536);
  DWORD err = 0;
  for (;;) {
    DWORD got = 0, put = 0;
    if (!ReadAll(in, buf.data(), DWORD(buf.size()), &got)) {
      err = ErrnoToError(errno);
      break;
    }
    // ReadAll fills the whole buffer unless the file ends, so 0 bytes without an error is the end
    // of the source.
    if (got == 0) break;
    if (!WriteAll(out, buf.data(), got, &put)) {
      err = ErrnoToError(errno);
      break;
    }
  }
  // The copy keeps the source's write time and read-only attribute.
  timespec ts[2] = {ss.st_atim, ss.st_mtim};
  // This must follow the last write, because writing would set the modification time anew.
  if (!err) {
    ::futimens(out, ts);
    ::fchmod(out, ss.st_mode & 07777);
  }
  ::close(in);
  ::close(out);
  // After a read or write error the partial destination is removed, so it cannot be mistaken for a
  // finished copy.
  if (err) {
    ::unlink(dst.c_str());
    return Fail(err);
  }
  return TRUE;
}

// rename would silently replace an existing file, so a destination that is a different entry is
// refused beforehand. Directories go through the same path as files.
PLATAPI BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
  std::string src, dst;
  std::u16string dstFull;
  if (!Resolve(from, src) || !Resolve(to, dst, &dstFull)) return FALSE;
  struct stat ss, ds;
  if (!StatPath(src, &ss)) return Fail(errno == ENOENT ? MissingError(src) : ErrnoToError(errno));
  if (StatPath(dst, &ds)) {
    if (ds.st_dev != ss.st_dev || ds.st_ino != ss.st_ino) return Fail(ERROR_ALREADY_EXISTS);
    // The same entry under another case: rename it to the spelling asked for.
    size_t cut = dstFull.find_last_of(u'\\');
    // The mapped parent directory is kept and just the last component takes the caller's spelling,
    // so a change of case alone becomes a real rename.
    dst = ParentOf(dst) + "/" + Utf16ToUtf8(dstFull.substr(cut + 1));
  } else if (!IsDirPath(ParentOf(dst))) {
    return Fail(ERROR_PATH_NOT_FOUND);
  }
  if (dst == src) return TRUE;
  // The added slashes make the prefix test work on whole names: moving a/b to a/b/c is refused,
  // while a/b to a/bc is allowed.
  if (S_ISDIR(ss.st_mode) && (dst + "/").compare(0, src.size() + 1, src + "/") == 0)
    return Fail(ERROR_SHARING_VIOLATION);  // into itself
  if (::rename(src.c_str(), dst.c_str()) != 0) return Fail(ErrnoToError(errno));
  return TRUE;
}

PLATAPI BOOL CreateDirectoryW(LPCWSTR name, SECURITY_ATTRIBUTES* sa) {
  std::string host;
  if (!Resolve(name, host)) return FALSE;
  if (::mkdir(host.c_str(), 0755) != 0) {
    int e = errno;
    if (e == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    // For mkdir ENOENT means that the parent is missing, hence the path error and not the file
    // one.
    return Fail(e == ENOENT ? ERROR_PATH_NOT_FOUND : ErrnoToError(e));
  }
  return TRUE;
}

PLATAPI BOOL RemoveDirectoryW(LPCWSTR name) {
  std::string host;
  std::u16string full;
  if (!Resolve(name, host, &full)) return FALSE;
  struct stat st;
  if (!StatPath(host, &st)) return Fail(errno == ENOENT ? MissingError(host) : ErrnoToError(errno));
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (full.size() <= 3) return Fail(ERROR_ACCESS_DENIED);  // a drive's root
  // The process's current directory (or one above it) is in use.
  WCHAR cur[MAX_PATH + 1];
  DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, cur);
  if (n > 0 && n <= MAX_PATH) {
    std::u16string c(cur, n);
    if (c.back() != u'\\') c += u'\\';
    // Both paths end in a backslash for the comparison, so with C:\TEMPO as the current directory
    // C:\TEMP is not taken for its parent, while C:\TEMP\SUB does block it.
    std::u16string f = full + u"\\";
    if (c.size() >= f.size() && EqualNoCase(std::u16string_view(c).substr(0, f.size()), f))
      return Fail(ERROR_SHARING_VIOLATION);
  }
  if (::rmdir(host.c_str()) != 0) {
    int e = errno;
    // POSIX lets rmdir report a non-empty directory as either EEXIST or ENOTEMPTY; ErrnoToError
    // covers the second.
    return Fail(e == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrnoToError(e));
  }
  return TRUE;
}

// ---- Searching ----

PLATAPI HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
  if (!pattern) return FailHandle(ERROR_INVALID_PARAMETER);
  if (!data) return FailHandle(ERROR_NOACCESS);
  std::u16string_view p(pattern);
  // Splits the directory from the name pattern: "C:\A\*.txt" gives "C:\A\" and "*.txt", "C:*.txt"
  // gives "C:" and "*.txt", and a bare "*.txt" searches ".". Wildcards are honoured in the last
  // component only.
  size_t cut = p.find_last_of(u"\\/");
  std::u16string dir, last;
  if (cut != std::u16string_view::npos) {
    dir = p.substr(0, cut + 1);
    last = p.substr(cut + 1);
  } else if (p.size() >= 2 && p[1] == ':') {
    dir = p.substr(0, 2);
    last = p.substr(2);
  } else {
    dir = u".";
    last = p;
  }
  // A pattern ending in a separator names no entry to look for.
  if (last.empty()) return FailHandle(ERROR_FILE_NOT_FOUND);
  // '*' and '?' are absent from this list because they are the wildcards Match understands.
  for (WCHAR c : last)
    if (c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|')
      return FailHandle(ERROR_INVALID_NAME);
  std::string host;
  std::u16string full;
  if (!Resolve(dir.c_str(), host, &full)) return INVALID_HANDLE_VALUE;
  DIR* d = ::opendir(host.c_str());
  if (!d) return FailHandle(errno == ENOTDIR || errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                                                : ErrnoToError(errno));
  // A full path of at most three characters, such as "C:\", is a drive's root, which lists no "."
  // and ".." entries.
  bool root = full.size() <= 3;
  auto obj = std::make_unique<FindObj>();
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (root && (n == "." || n == "..")) continue;
    FindEntry fe;
    fe.name = Utf8ToUtf16(n);
    if (!Match(last, fe.name)) continue;
    // An entry whose status cannot be read, such as a link to nothing or a file deleted meanwhile,
    // is left out without failing the search.
    if (::fstatat(::dirfd(d), e->d_name, &fe.st, 0) != 0) continue;
    obj->entries.push_back(std::move(fe));
  }
  ::closedir(d);
  if (obj->entries.empty()) return FailHandle(ERROR_FILE_NOT_FOUND);
  // readdir promises no order, so the sort is what makes results come in name order, ignoring
  // case.
  std::sort(obj->entries.begin(), obj->entries.end(), [](const FindEntry& a, const FindEntry& b) {
    return std::lexicographical_compare(
        a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
        [](WCHAR x, WCHAR y) { return FoldCase(x) < FoldCase(y); });
  });
  // The first entry must be copied out before the object is moved into the handle table, after
  // which obj is empty.
  FillFindData(obj->entries[0], data);
  obj->next = 1;
  HANDLE h = NewHandle(Kind::Find, std::move(obj));
  if (!h) return INVALID_HANDLE_VALUE;
  SetLastError(NO_ERROR);
  return h;
}

// Reads from the snapshot, not from the directory. At the end next is not advanced, so further
// calls keep answering ERROR_NO_MORE_FILES.
PLATAPI BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  FindObj* f = Lookup<FindObj>(find, Kind::Find);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  if (!data) return Fail(ERROR_NOACCESS);
  if (f->next >= f->entries.size()) return Fail(ERROR_NO_MORE_FILES);
  FillFindData(f->entries[f->next++], data);
  return TRUE;
}

PLATAPI BOOL FindClose(HANDLE find) { return CloseFind(find); }

// ---- Mapping ----

PLATAPI HANDLE CreateFileMappingW(HANDLE file, SECURITY_ATTRIBUTES* sa, DWORD protect,
                                  DWORD sizeHigh, DWORD sizeLow, LPCWSTR name) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  // Failure here is a null handle, not INVALID_HANDLE_VALUE.
  FileObj* f = Lookup<FileObj>(file, Kind::File);
  if (!f || f->isDir) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (protect != PAGE_READONLY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!f->canRead) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  struct stat st;
  if (::fstat(f->fd, &st) != 0) {
    SetLastError(ErrnoToError(errno));
    return nullptr;
  }
  ULONGLONG fileSize = ULONGLONG(st.st_size);
  ULONGLONG want = (ULONGLONG(sizeHigh) << 32) | sizeLow;
  // A size of 0 asks for the whole file. An empty file is refused because it has nothing to map.
  if (want == 0) {
    if (fileSize == 0) {
      SetLastError(ERROR_FILE_INVALID);
      return nullptr;
    }
    want = fileSize;
  } else if (want > fileSize) {
    // A read-only mapping cannot grow the file.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  int fd = ::fcntl(f->fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    SetLastError(ErrnoToError(errno));
    return nullptr;
  }
  auto m = std::make_unique<MappingObj>();
  m->fd = fd;
  m->size = want;
  HANDLE h = NewHandle(Kind::Mapping, std::move(m));
  // When NewHandle fails, null is returned and the last error is not overwritten.
  if (h) SetLastError(NO_ERROR);
  return h;
}

PLATAPI LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                             SIZE_T bytes) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  MappingObj* m = Lookup<MappingObj>(mapping, Kind::Mapping);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (access != FILE_MAP_READ) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  ULONGLONG offset = (ULONGLONG(offsetHigh) << 32) | offsetLow;
  // Offsets must be multiples of 64 KB: 0x20000 is accepted, 0x21000 is not.
  if (offset % kAllocationGranularity) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  // Once offset is known to be below size the subtraction cannot wrap, whereas offset + bytes
  // could. With size 0x18000 and offset 0x10000, at most 0x8000 bytes may be asked for.
  if (offset >= m->size || (bytes && ULONGLONG(bytes) > m->size - offset)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // A byte count of 0 maps everything from the offset to the end of the mapping.
  ULONGLONG len = bytes ? ULONGLONG(bytes) : m->size - offset;
  // Where size_t has 32 bits a larger length would be cut by the cast below, so it is refused
  // first.
  if (len > SIZE_MAX) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* p = ::mmap(nullptr, size_t(len), PROT_READ, MAP_PRIVATE, m->fd, off_t(offset));
  if (p == MAP_FAILED) {
    SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ErrnoToError(errno));
    return nullptr;
  }
  Views()[reinterpret_cast<uintptr_t>(p)] = size_t(len);
  SetLastError(NO_ERROR);
  return p;
}

// Accepts just the base address MapViewOfFile returned; an address inside a view is not found in
// the map and fails.
PLATAPI BOOL UnmapViewOfFile(LPCVOID base) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  auto it = Views().find(reinterpret_cast<uintptr_t>(base));
  if (it == Views().end()) return Fail(ERROR_INVALID_ADDRESS);
  ::munmap(reinterpret_cast<void*>(it->first), it->second);
  Views().erase(it);
  return TRUE;
}

// ---- Well-known directories ----

PLATAPI UINT GetWindowsDirectoryW(LPWSTR buf, UINT size) {
  return CopyOut(std::u16string(u"C:\\WINDOWS"), buf, size);
}

PLATAPI UINT GetWindowsDirectoryA(LPSTR buf, UINT size) {
  return CopyOut(std::string("C:\\WINDOWS"), buf, size);
}

PLATAPI UINT GetSystemDirectoryW(LPWSTR buf, UINT size) {
  return CopyOut(std::u16string(u"C:\\WINDOWS\\system32"), buf, size);
}

PLATAPI DWORD GetTempPathW(DWORD size, LPWSTR buf) { return CopyOut(TempPath(), buf, size); }

// The path is converted before it is measured, so size and the result count ANSI characters.
PLATAPI DWORD GetTempPathA(DWORD size, LPSTR buf) {
  return CopyOut(Utf16ToAnsi(TempPath()), buf, size);
}

// With a non-zero unique the name is only composed, with no look at the disk, and unique is
// returned. With 0 a free number is searched for, an empty file is created to claim the name, and
// that number is returned.
PLATAPI UINT GetTempFileNameW(LPCWSTR dir, LPCWSTR prefix, UINT unique, LPWSTR out) {
  if (!dir || !out) return Fail(ERROR_INVALID_PARAMETER);
  std::string host;
  std::u16string full;
  if (!Resolve(dir, host, &full)) return 0;
  if (full.back() != u'\\') full += u'\\';
  std::u16string pre;
  // At most three characters of the prefix are used; a null prefix counts as empty.
  for (int i = 0; prefix && i < 3 && prefix[i]; ++i) pre += prefix[i];
  // The low 16 bits alone go into the name: number 0x1ABCD with prefix "ab" gives "abABCD.TMP".
  auto nameFor = [&](UINT n) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", n & 0xFFFF);
    return full + pre + AnsiToUtf16(hex) + u".TMP";
  };
  auto emit = [&](const std::u16string& s) -> bool {
    if (s.size() >= MAX_PATH) return Fail(ERROR_FILENAME_EXCED_RANGE);
    std::copy(s.begin(), s.end(), out);
    out[s.size()] = 0;
    return true;
  };
  if (unique) return emit(nameFor(unique)) ? unique : 0;
  if (!IsDirPath(host)) return Fail(ERROR_DIRECTORY);
  // The 8 stands for four hex digits and ".TMP". Checking the longest possible name before the
  // loop ensures that emit cannot fail after a file has been created.
  if (full.size() + pre.size() + 8 >= MAX_PATH) return Fail(ERROR_FILENAME_EXCED_RANGE);
  // Seeding from the time and process id makes different processes likely to start at different
  // numbers.
  static UINT counter = static_cast<UINT>(::time(nullptr) ^ ::getpid());
  std::lock_guard<std::recursive_mutex> g(TableLock());
  for (UINT tries = 0; tries < 0xFFFF; ++tries) {
    UINT n = (counter++ & 0xFFFF);
    // 0 is the failure result, so it cannot serve as a file number.
    if (n == 0) continue;
    std::u16string name = nameFor(n);
    std::string fileHost;
    if (MapPath(name, fileHost) != 0) continue;
    int fd = ::open(fileHost.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      // O_EXCL fails if the name is taken, by this or another process, and the search goes on with
      // the next number.
      if (errno == EEXIST) continue;
      return Fail(ErrnoToError(errno));
    }
    ::close(fd);
    emit(name);
    return n;
  }
  return Fail(ERROR_FILE_EXISTS);
}

PLATAPI DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buf, LPWSTR* filePart) {
  if (filePart) *filePart = nullptr;
  std::string host;
  std::u16string full;
  if (!Resolve(name, host, &full)) return 0;
  std::u16string_view n(name);
  // Keeps a trailing separator the caller wrote when the full form lacks it.
  if (full.back() != u'\\' && !n.empty() && (n.back() == '\\' || n.back() == '/')) full += u'\\';
  DWORD r = CopyOut(full, buf, size);
  // CopyOut returns exactly the length only if the text was copied; a short buffer gives one more.
  // filePart therefore points into buf only when buf holds the path, and it stays null when the
  // path ends in a backslash.
  if (r == full.size() && filePart && full.back() != u'\\')
    *filePart = buf + full.find_last_of(u'\\') + 1;
  return r;
}

// ---- Drives ----

PLATAPI UINT GetDriveTypeW(LPCWSTR root) { return DriveType(DriveOf(root)); }

PLATAPI UINT GetDriveTypeA(LPCSTR root) {
  // Null stands for the current drive and must reach DriveOf unchanged, so it skips the
  // conversion.
  if (!root) return GetDriveTypeW(nullptr);
  std::u16string w = AnsiToUtf16(root);
  return GetDriveTypeW(w.c_str());
}

PLATAPI BOOL GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                               LPDWORD freeClusters, LPDWORD totalClusters) {
  char letter = DriveOf(root);
  if (!letter) return Fail(ERROR_INVALID_NAME);
  // The setting lets a configuration imitate a drive that is not ready.
  if (GetSetting(std::string("drive.") + letter + ".freespace") == "fail")
    return Fail(ERROR_NOT_READY);
  std::string dir = DriveDir(letter);
  if (!IsDirPath(dir)) return Fail(ERROR_PATH_NOT_FOUND);
  struct statvfs vs;
  if (::statvfs(dir.c_str(), &vs) != 0) return Fail(ErrnoToError(errno));
  // Reports a fixed geometry of 8 sectors of 512 bytes, 4096 bytes a cluster, whatever the host's
  // block size is.
  constexpr ULONGLONG kCluster = 8 * 512;
  // Converts host blocks to clusters: 1000 blocks of 1024 bytes are 250 clusters. Counts beyond 32
  // bits are capped, not wrapped.
  auto clusters = [&](ULONGLONG blocks) {
    ULONGLONG c = blocks * ULONGLONG(vs.f_frsize) / kCluster;
    return static_cast<DWORD>(std::min<ULONGLONG>(c, 0xFFFFFFFFu));
  };
  // A CD-ROM drive has no free space, though its total is still taken from the host.
  DWORD freeC = DriveType(letter) == DRIVE_CDROM ? 0 : clusters(vs.f_bavail);
  if (sectorsPerCluster) *sectorsPerCluster = 8;
  if (bytesPerSector) *bytesPerSector = 512;
  if (freeClusters) *freeClusters = freeC;
  if (totalClusters) *totalClusters = clusters(vs.f_blocks);
  return TRUE;
}

PLATAPI BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                               LPDWORD freeClusters, LPDWORD totalClusters) {
  if (!root)
    return GetDiskFreeSpaceW(nullptr, sectorsPerCluster, bytesPerSector, freeClusters,
                             totalClusters);
  std::u16string w = AnsiToUtf16(root);
  return GetDiskFreeSpaceW(w.c_str(), sectorsPerCluster, bytesPerSector, freeClusters,
                           totalClusters);
}

// Makes the k-th write from now fail, or fall short by shortBy bytes; k 0 turns the fault off.
// Resetting the counter starts the count afresh on each call.
PLATAPI void PlatSetWriteFileFault(DWORD k, DWORD shortBy) {
  std::lock_guard<std::recursive_mutex> g(plat::TableLock());
  FileFaults& f = Faults();
  f.writeAt = k;
  f.writeShortBy = k ? shortBy : 0;
  f.writeCalls = 0;
}

// Sets which file close from now reports ERROR_WRITE_FAULT, with 0 for none; closes of mappings
// and searches are not counted.
PLATAPI void PlatSetCloseFileFault(DWORD k) {
  std::lock_guard<std::recursive_mutex> g(plat::TableLock());
  FileFaults& f = Faults();
  f.closeAt = k;
  f.closeCalls = 0;
}
