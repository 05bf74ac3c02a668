/*
 * Wraps spooler queries, library loading, file versions and the temporary path so that callers
 * need not deal with system differences. DRVLIB_GetWindowsVersion reduces the system to a WINVER
 * code, which selects the table of permitted information levels and the choice between ANSI and
 * wide calls. Spooler reads ask for the size first and then fill a block from DrvAlloc, which
 * passes to the caller on success and is freed here on failure. The printer level table is the
 * only state kept between calls.
 */
#include "config/drvlib.h"

#include <cstring>
#include <initializer_list>

#include "config/drvmem.h"
#include "plat/files.h"
#include "plat/loader.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "plat/system.h"

const BYTE _W95_32_ValidInfoLevels[6] = {0, 1, 1, 0, 0, 1};
const BYTE _NT4_UM_ValidInfoLevels[8] = {0, 1, 1, 1, 1, 1, 0, 1};
const BYTE _WIN_2K_ValidInfoLevels[10] = {0, 1, 1, 1, 1, 1, 0, 1, 1, 1};
const BYTE _WIN_2K_ValidDriverInfoLevels[7] = {0, 1, 1, 1, 1, 1, 1};
const BYTE _Kernel_ValidInfoLevels[6] = {0, 1, 1, 1, 1, 1};
const BYTE _NT4_UM_ValidDriverInfoLevels[4] = {0, 1, 1, 1};

namespace {

// highest is the last valid index of allowed, one less than the array's length. The two must be
// changed together, since Allowed relies on highest to stay inside the table.
struct LevelTable {
  const BYTE* allowed;
  DWORD highest;
};

// The printer level table, chosen on first use and held for the process.
LevelTable g_printerLevels = {nullptr, 0};

// Level 0 is refused whatever the table holds, and the range is tested before the table is
// indexed. In the Windows 2000 printer table, for instance, level 6 is in range but marked 0, and
// level 10 is out of range.
bool Allowed(const LevelTable& t, DWORD level) {
  return t.allowed && level != 0 && level <= t.highest && t.allowed[level];
}

// The spooler's two-step size query, then the read into a fresh block.
template <class Query>
void* QueryIntoBlock(Query query) {
  // Up to three attempts are made to learn the size: with a null buffer, with a real buffer
  // declared as 0 bytes, and with 4 bytes. The later ones run only while needed is still 0; if it
  // stays 0, the result is null.
  DWORD needed = 0;
  query(nullptr, 0, &needed);
  if (needed == 0) {
    BYTE dummy[4] = {};
    query(dummy, 0, &needed);
    if (needed == 0) query(dummy, 4, &needed);
  }
  if (needed == 0) return nullptr;
  void* block = DrvAlloc(needed);
  if (!block) return nullptr;
  DWORD got = 0;
  // Success is decided by this call alone; the results of the size queries are ignored because
  // they normally fail for lack of room.
  if (!query(static_cast<BYTE*>(block), needed, &got)) {
    DrvFree(block);
    return nullptr;
  }
  return block;
}

// Matches exact major and minor pairs, so 4.10 on the Windows platform gives WINVER_WIN98, while
// NT 5.2 matches none and gives WINVER_OTHER.
WORD VersionCode(const OSVERSIONINFOA& v) {
  switch (v.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
      return WINVER_WIN32S;
    case VER_PLATFORM_WIN32_WINDOWS:
      if (v.dwMajorVersion == 4 && v.dwMinorVersion == 0) return WINVER_WIN95;
      if (v.dwMajorVersion == 4 && v.dwMinorVersion == 10) return WINVER_WIN98;
      if (v.dwMajorVersion == 4 && v.dwMinorVersion == 90) return WINVER_WINME;
      return WINVER_OTHER;
    case VER_PLATFORM_WIN32_NT:
      if (v.dwMajorVersion == 3 && v.dwMinorVersion == 51) return WINVER_NT351;
      if (v.dwMajorVersion == 4 && v.dwMinorVersion == 0) return WINVER_NT4;
      if (v.dwMajorVersion == 5 && v.dwMinorVersion == 0) return WINVER_WIN2K;
      if (v.dwMajorVersion == 5 && v.dwMinorVersion == 1) return WINVER_WINXP;
      return WINVER_OTHER;
    default:
      return WINVER_OTHER;
  }
}

// Every version code has its tables: Windows Me (and Win32s) as the Windows 95
// family, NT 3.51 as NT 4.0, and any system after XP (code 11, also the
// answer when the version query fails) as XP.
LevelTable PrinterLevels(WORD code) {
  switch (code) {
    case WINVER_WIN32S:
    case WINVER_WIN95:
    case WINVER_WIN98:
    case WINVER_WINME:
      return {_W95_32_ValidInfoLevels, 5};
    case WINVER_NT351:
    case WINVER_NT4:
      return {_NT4_UM_ValidInfoLevels, 7};
    default:
      return {_WIN_2K_ValidInfoLevels, 9};
  }
}

LevelTable DriverLevels(WORD code) {
  switch (code) {
    case WINVER_WIN32S:
    case WINVER_WIN95:
    case WINVER_WIN98:
    case WINVER_WINME:
    case WINVER_NT351:
    case WINVER_NT4:
      return {_NT4_UM_ValidInfoLevels, 7};
    default:
      return {_WIN_2K_ValidDriverInfoLevels, 6};
  }
}

// The codes are not in order of family: WINVER_WINME is 9, above WINVER_NT4 and WINVER_WIN2K. The
// members are therefore named one by one instead of being compared as a range.
bool AnsiSystem(WORD code) {
  return code == WINVER_WIN32S || code == WINVER_WIN95 || code == WINVER_WIN98 || code == WINVER_WINME;
}

// On the ANSI family the name is converted to the ANSI code page first, and one too long for the
// buffer is cut by CopyUnicode2Str.
HMODULE LoadByName(LPCWSTR name, bool ansi) {
  if (!ansi) return LoadLibraryW(name);
  char narrow[MAX_PATH * 2];
  CopyUnicode2Str(narrow, name, sizeof narrow);
  return LoadLibraryA(narrow);
}

}  // namespace

WORD DRVLIB_GetWindowsVersion() {
  OSVERSIONINFOA v;
  std::memset(&v, 0, sizeof v);
  // GetVersionExA checks this size to learn which structure it was given, so it must be set before
  // the call.
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExA(&v)) return WINVER_OTHER;
  return VersionCode(v);
}

// A null allowed pointer is what makes the next DRVLIB_GetPrinter ask for the version again.
void DRVLIB_ResetLevelTable() { g_printerLevels = {nullptr, 0}; }

void* DRVLIB_GetPrinter(HANDLE printer, DWORD level) {
  if (!g_printerLevels.allowed) g_printerLevels = PrinterLevels(DRVLIB_GetWindowsVersion());
  if (!Allowed(g_printerLevels, level)) return nullptr;
  return QueryIntoBlock([&](BYTE* buf, DWORD cb, DWORD* needed) {
    return GetPrinterW(printer, level, buf, cb, needed);
  });
}

void* DRVLIB_GetPrinterDriver(HANDLE printer, DWORD level) {
  // Unlike the printer table, the driver table is chosen anew on each call, so
  // DRVLIB_ResetLevelTable has no bearing on it.
  if (!Allowed(DriverLevels(DRVLIB_GetWindowsVersion()), level)) return nullptr;
  return QueryIntoBlock([&](BYTE* buf, DWORD cb, DWORD* needed) {
    return GetPrinterDriverW(printer, nullptr, level, buf, cb, needed);
  });
}

void* DRVLIB_GetPrinterData(HANDLE printer, LPCWSTR name, DWORD* type, DWORD* size) {
  // Cleared up front so that a null result leaves type and size at 0; the real values are stored
  // only after the second read succeeds.
  if (type) *type = 0;
  if (size) *size = 0;
  if (!name || !*name) return nullptr;
  DWORD t = 0, needed = 0;
  DWORD rc = GetPrinterDataW(printer, name, &t, nullptr, 0, &needed);
  // A size query without a buffer may report success or either of the two "too small" codes. Other
  // codes mean that the value cannot be read.
  if (rc != ERROR_SUCCESS && rc != ERROR_INSUFFICIENT_BUFFER && rc != ERROR_MORE_DATA) return nullptr;
  // A value stored with no bytes also ends here, so the caller sees it as null, the same as a
  // missing one.
  if (needed == 0) return nullptr;
  void* block = DrvAlloc(needed);
  if (!block) return nullptr;
  DWORD got = 0;
  if (GetPrinterDataW(printer, name, &t, static_cast<BYTE*>(block), needed, &got) != ERROR_SUCCESS) {
    DrvFree(block);
    return nullptr;
  }
  if (type) *type = t;
  if (size) *size = got;
  return block;
}

DWORD NTSetPrinterData(HANDLE printer, LPCWSTR name, DWORD type, const void* data, DWORD bytes) {
  // Leave an identical stored value untouched.
  if (void* scratch = DrvAlloc(bytes ? bytes : 1)) {
    // The scratch buffer is exactly as large as the new data. A longer stored value fails the read
    // and a shorter one differs in storedSize, so both lead to a write. If the scratch block
    // cannot be allocated, the comparison is skipped and the value is written anyway.
    DWORD storedType = 0, storedSize = 0;
    bool same = GetPrinterDataW(printer, name, &storedType, static_cast<BYTE*>(scratch), bytes,
                                &storedSize) == ERROR_SUCCESS &&
                storedSize == bytes && storedType == type &&
                (bytes == 0 || std::memcmp(scratch, data, bytes) == 0);
    DrvFree(scratch);
    if (same) return ERROR_SUCCESS;
  }
  return SetPrinterDataW(printer, name, type, static_cast<const BYTE*>(data), bytes);
}

DWORD DRVLIB_SetPrinterData(HANDLE printer, LPCWSTR name, DWORD type, const void* data, DWORD bytes) {
  return NTSetPrinterData(printer, name, type, data, bytes);
}

DWORD DRVLIB_GetTempPathW(DWORD size, LPWSTR buf) {
  DWORD n = GetTempPathW(size, buf);
  // As with GetTempPathW itself, 0 means failure and a result above size is the room required; in
  // both cases buf holds no usable path and must not be examined.
  if (n == 0 || n > size) return n;
  char root[4] = {};
  CopyUnicode2Str(root, buf, sizeof root);
  DWORD spc, bps, freeClusters, total;
  UINT type = GetDriveTypeA(root);
  // Types below DRIVE_REMOVABLE are the unknown drive and the missing root. The free space query
  // serves only to show that the volume answers; its figures are not used. If a test fails, the
  // Windows directory takes the place of the temporary path.
  bool usable = type >= DRIVE_REMOVABLE && type != DRIVE_CDROM &&
                GetDiskFreeSpaceA(root, &spc, &bps, &freeClusters, &total);
  if (!usable) {
    n = GetWindowsDirectoryW(buf, size);
    if (n == 0 || n > size) return n;
  }
  if (n > 0 && (buf[n - 1] == u'\\' || buf[n - 1] == u'/')) buf[--n] = 0;
  return n;
}

// Tries the name as given, which lets the system's own search order apply, and then the printer
// driver directory, first its subdirectory 2 and then the directory itself. The first module that
// loads is returned.
HMODULE DRVLIB_LoadLibrary(LPCWSTR name) {
  if (!name || !*name) return nullptr;
  bool ansi = AnsiSystem(DRVLIB_GetWindowsVersion());
  if (HMODULE m = LoadByName(name, ansi)) return m;
  WCHAR dir[MAX_PATH + 1] = {};
  DWORD needed = 0;
  // The size passed is one character short of the array, which was zeroed, so the last element
  // stays a terminator.
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(dir), sizeof dir - sizeof(WCHAR),
                                  &needed))
    return nullptr;
  int dirLen = lstrlenW(dir), nameLen = lstrlenW(name);
  for (LPCWSTR sub : {u"\\2\\", u"\\"}) {
    int subLen = lstrlenW(sub);
    // path has MAX_PATH + 1 elements, so a sum of exactly MAX_PATH still leaves room for the
    // terminator.
    if (dirLen + subLen + nameLen > MAX_PATH) return nullptr;
    WCHAR path[MAX_PATH + 1];
    lstrcpyW(path, dir);
    lstrcatW(path, sub);
    lstrcatW(path, name);
    if (HMODULE m = LoadByName(path, ansi)) return m;
  }
  return nullptr;
}

// Returns FALSE for Win32s, NT 3.51 and WINVER_OTHER before touching the file. The output pointers
// may be null and are written only when the result is TRUE.
BOOL DRVLIB_GetExeVersion(LPCWSTR path, WORD* major, WORD* minor, WORD* build, WORD* revision) {
  WORD code = DRVLIB_GetWindowsVersion();
  if (code < WINVER_WIN95 || code > WINVER_WINXP || code == WINVER_NT351 || !path) return FALSE;
  bool ansi = AnsiSystem(code);
  char narrow[MAX_PATH * 2];
  if (ansi) CopyUnicode2Str(narrow, path, sizeof narrow);
  DWORD handle = 0;
  // The size query, the read and the lookup of the root block must all use the same character
  // width, so ansi is settled once and drives all three.
  DWORD size = ansi ? GetFileVersionInfoSizeA(narrow, &handle) : GetFileVersionInfoSizeW(path, &handle);
  if (size == 0) return FALSE;
  void* info = DrvAlloc(size);
  if (!info) return FALSE;
  BOOL ok = ansi ? GetFileVersionInfoA(narrow, handle, size, info) : GetFileVersionInfoW(path, handle, size, info);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  if (ok) {
    ok = ansi ? VerQueryValueA(info, "\\", reinterpret_cast<LPVOID*>(&fixed), &len)
              : VerQueryValueW(info, u"\\", reinterpret_cast<LPVOID*>(&fixed), &len);
  }
  // Keep a window of the caller responsive.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  BOOL result = FALSE;
  if (ok && fixed && len >= sizeof(VS_FIXEDFILEINFO)) {
    DWORD ms = 0, ls = 0;
    // The product version takes precedence, and the file version is used only when the product's
    // upper half is 0. Each half packs two words: an ms of 0x00050001 gives major 5 and minor 1.
    // If both upper halves are 0, no version is reported.
    if (fixed->dwProductVersionMS != 0) {
      ms = fixed->dwProductVersionMS;
      ls = fixed->dwProductVersionLS;
    } else if (fixed->dwFileVersionMS != 0) {
      ms = fixed->dwFileVersionMS;
      ls = fixed->dwFileVersionLS;
    }
    if (ms != 0) {
      if (major) *major = HIWORD(ms);
      if (minor) *minor = LOWORD(ms);
      if (build) *build = HIWORD(ls);
      if (revision) *revision = LOWORD(ls);
      result = TRUE;
    }
  }
  // fixed points into this block, so it may be released only after the version words have been
  // copied out.
  DrvFree(info);
  return result;
}

char* CopyUnicode2Str(char* out, LPCWSTR in, int size) {
  if (!out || size <= 0) return out;
  if (!in) {
    out[0] = 0;
    return out;
  }
  // n counts the terminator. For a text that is too long, n becomes size and the last converted
  // byte is overwritten with 0: with size 4, ABCDE becomes ABC.
  int n = lstrlenW(in) + 1;
  if (n >= size) n = size;
  WideCharToMultiByte(CP_ACP, 0, in, n, out, n, nullptr, nullptr);
  out[n - 1] = 0;
  return out;
}
