/*
 * Models a Windows machine inside a host directory tree, with each drive kept as a lower-case
 * directory under "drives" below one root. MapPath turns a Windows path into a host path by
 * resolving it against the current directory and matching names without regard to case, and
 * HostToWindowsPath goes the other way. The root is chosen on first use unless SetMachineRoot ran
 * earlier, and settings and the spool directory live beside the drives. Text crosses between UTF-8
 * host names, UTF-16 and Windows-1252 through the converters, which MapPath itself relies on.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "internal.h"
#include "plat/files.h"
#include "plat/machine.h"

namespace plat {
namespace {

// Absolute host path once SetMachineRoot has succeeded. Empty means not chosen yet, which is what
// Root() tests.
std::string g_root;

// Indexed by byte minus 0x80. The slots for 0x81, 0x8D, 0x8F, 0x90 and 0x9D hold their own byte
// value, so every byte survives the trip to UTF-16 and back.
const WCHAR kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Creates the path level by level: "/a/b" makes "/a" and then "/a/b". Results of mkdir are ignored
// because existing levels fail too, so a caller that must be sure checks with IsDir afterwards.
void MakeDirs(const std::string& path) {
  std::string cur;
  std::stringstream ss(path);
  std::string part;
  if (!path.empty() && path[0] == '/') cur = "/";
  while (std::getline(ss, part, '/')) {
    if (part.empty()) continue;
    cur += part;
    ::mkdir(cur.c_str(), 0755);
    cur += '/';
  }
}

bool IsDir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A failed attempt leaves g_root empty, so the next call tries again. SetMachineRoot must not call
// this function, or the two would recurse.
std::string& Root() {
  if (g_root.empty()) {
    const char* env = std::getenv("ORRI_MACHINE_ROOT");
    SetMachineRoot(env && *env ? env : "machine-root");
  }
  return g_root;
}

std::string ConfPath() { return Root() + "/machine.conf"; }

// A missing file gives an empty map. Lines split at the first '=', so "a=b=c" stores "b=c" under
// "a"; nothing is trimmed, and the last of several equal keys wins.
std::map<std::string, std::string> ReadConf() {
  std::map<std::string, std::string> m;
  std::ifstream in(ConfPath());
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos || line[0] == '#') continue;
    m[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return m;
}

// The separators are not listed because MapPath has already split the path at them.
bool BadChar(WCHAR c) {
  return c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
         c == '*';
}

// The process's current directory, a Windows path ("C:\..." without a trailing '\').
std::u16string& CurrentDir() {
  // A drive's root is held as the bare "C:", so the text after the first two characters is either
  // empty or starts with a backslash.
  static std::u16string cur = u"C:";
  return cur;
}

}  // namespace

WCHAR Cp1252ToUnicode(BYTE b) { return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : b; }

// Returns false and leaves *out alone when the character has no Windows-1252 byte.
bool UnicodeToCp1252(WCHAR c, BYTE* out) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    *out = static_cast<BYTE>(c);
    return true;
  }
  for (uint32_t i = 0; i < 32; ++i) {
    if (kCp1252High[i] == c) {
      *out = static_cast<BYTE>(0x80 + i);
      return true;
    }
  }
  return false;
}

// Upper-cases the letters Windows-1252 can hold and returns other characters unchanged. 0xF7 is
// skipped because it is the division sign, and 0xFF needs its own case since its capital, 0x178,
// lies outside Latin-1.
WCHAR FoldCase(WCHAR c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c == 0x161 || c == 0x153 || c == 0x17E) return c - 1;
  return c;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// Builds the directory skeleton first and publishes the root last, so a failure leaves the
// previous root and current directory in force.
bool SetMachineRoot(const std::string& hostDir) {
  if (hostDir.empty()) return false;
  std::string root = hostDir;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // A relative root is pinned to the working directory of this moment, so a later chdir of the
  // process does not move the machine.
  if (root[0] != '/') {
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return false;
    root = std::string(buf) + "/" + root;
  }
  MakeDirs(root + "/drives/c/WINDOWS/TEMP");
  MakeDirs(root + "/drives/c/WINDOWS/system32/spool/drivers/w32x86/2");
  MakeDirs(root + "/drives/c/WINDOWS/system32/spool/drivers/w32x86/3");
  MakeDirs(root + "/spool");
  // MakeDirs reports nothing, so this is where a failed creation shows.
  if (!IsDir(root + "/drives/c")) return false;
  g_root = root;
  // The old directory may not exist under the new root.
  CurrentDir() = u"C:";
  return true;
}

std::string MachineRoot() { return Root(); }
std::string SpoolDirectory() { return Root() + "/spool"; }

std::string GetSetting(const std::string& key, const std::string& def) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  auto m = ReadConf();
  auto it = m.find(key);
  return it == m.end() ? def : it->second;
}

// Base 0 lets strtol read "0x10" as 16 and "010" as 8. Trailing text such as "12a" rejects the
// number and gives def, as does an empty value.
long GetSettingInt(const std::string& key, long def) {
  std::string v = GetSetting(key);
  if (v.empty()) return def;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 0);
  return end && *end == 0 ? n : def;
}

// Reads, changes and rewrites the file under one lock, so two threads cannot lose each other's
// keys. The output comes from the map, so keys are sorted and only key lines are written.
void SetSetting(const std::string& key, const std::string& value) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  auto m = ReadConf();
  m[key] = value;
  std::ofstream out(ConfPath(), std::ios::trunc);
  for (auto& [k, v] : m) out << k << '=' << v << '\n';
}

void SetWindowsVersion(DWORD major, DWORD minor, DWORD build, DWORD platformId) {
  SetSetting("version.major", std::to_string(major));
  SetSetting("version.minor", std::to_string(minor));
  SetSetting("version.build", std::to_string(build));
  SetSetting("version.platform", std::to_string(platformId));
}

// Creates the drive's directory as well as the setting, because MapPath accepts a drive only when
// its directory exists.
void SetDriveType(char letter, UINT type) {
  char l = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  MakeDirs(Root() + "/drives/" + std::string(1, l));
  SetSetting(std::string("drive.") + l + ".type", std::to_string(type));
}

// Returns 0 or an error code, and sets host and fullPath only on success. The drive must exist but
// the rest need not, so a path for a file about to be created also maps. For example
// "c:\x\..\Temp\a.txt" leaves the parts Temp and a.txt and ends in "/drives/c/Temp/a.txt".
DWORD MapPath(std::u16string_view win, std::string& host, std::u16string* fullPath) {
  if (win.empty()) return ERROR_PATH_NOT_FOUND;
  for (WCHAR c : win)
    if (c == 0) return ERROR_INVALID_NAME;
  auto sep = [](WCHAR c) { return c == '\\' || c == '/'; };
  std::u16string drive;
  std::u16string_view rest;
  if (win.size() >= 2 && sep(win[0]) && sep(win[1])) return ERROR_BAD_PATHNAME;  // UNC
  std::vector<std::u16string> parts;
  // Adds components to parts, so pushing the current directory first and the relative path second
  // resolves ".." across both.
  auto push = [&](std::u16string_view path) -> DWORD {
    size_t i = 0;
    while (i <= path.size()) {
      size_t j = i;
      while (j < path.size() && !sep(path[j])) ++j;
      std::u16string comp(path.substr(i, j - i));
      if (comp == u"..") {
        if (!parts.empty()) parts.pop_back();  // never above the drive's root
      } else if (!comp.empty() && comp != u".") {
        for (WCHAR c : comp)
          if (BadChar(c)) return ERROR_INVALID_NAME;
        while (!comp.empty() && (comp.back() == '.' || comp.back() == ' ')) comp.pop_back();
        // A name made of dots and spaces, such as "...", is empty by now and drops out.
        if (!comp.empty()) parts.push_back(comp);
      }
      i = j + 1;
    }
    return 0;
  };
  if (win.size() >= 2 && win[1] == ':') {
    WCHAR d = FoldCase(win[0]);
    if (d < 'A' || d > 'Z') return ERROR_INVALID_NAME;
    drive = std::u16string(1, d);
    rest = win.substr(2);
    // "C:foo" is relative to the current directory only if that is on drive C. One current
    // directory is kept for all drives, so on another drive the path starts at the root.
    if ((rest.empty() || !sep(rest[0])) && FoldCase(CurrentDir()[0]) == d) {
      if (DWORD e = push(std::u16string_view(CurrentDir()).substr(2))) return e;
    }
  } else {
    drive = std::u16string(1, FoldCase(CurrentDir()[0]));
    rest = win;
    // rest cannot be empty here, since it is the whole of win, checked at the top.
    if (!sep(rest[0]))
      if (DWORD e = push(std::u16string_view(CurrentDir()).substr(2))) return e;
  }
  if (DWORD e = push(rest)) return e;

  std::string dir = Root() + "/drives/" + std::string(1, char(drive[0] - 'A' + 'a'));
  if (!IsDir(dir)) return ERROR_PATH_NOT_FOUND;
  bool scanning = true;
  for (const std::u16string& comp : parts) {
    std::string name;
    if (scanning) {
      if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
          // Takes the first entry that matches apart from case, so the host path carries the
          // spelling on disk while fullPath keeps the caller's.
          if (EqualNoCase(Utf8ToUtf16(e->d_name), comp)) {
            name = e->d_name;
            break;
          }
        }
        ::closedir(d);
      }
    }
    if (name.empty()) {
      scanning = false;  // nothing below a missing entry exists either
      // A missing entry takes the caller's spelling, which becomes its name if it is created.
      name = Utf16ToUtf8(comp);
    }
    dir += "/" + name;
  }
  host = dir;
  if (fullPath) {
    *fullPath = drive + u":";
    if (parts.empty()) *fullPath += u"\\";
    for (auto& p : parts) *fullPath += u"\\" + p;
  }
  return 0;
}

DWORD MapPathA(const char* ansi, std::string& host, std::u16string* fullPath) {
  if (!ansi) return ERROR_INVALID_PARAMETER;
  return MapPath(AnsiToUtf16(ansi), host, fullPath);
}

// Accepts only paths under the drives directory: ".../drives/c" becomes "C:\" and ".../drives/c/a"
// becomes "C:\a". A name such as "cd" there is refused because a slash must follow the letter.
bool HostToWindowsPath(const std::string& host, std::u16string& win) {
  std::string prefix = Root() + "/drives/";
  if (host.compare(0, prefix.size(), prefix) != 0 || host.size() < prefix.size() + 1) return false;
  char letter = host[prefix.size()];
  if (letter < 'a' || letter > 'z') return false;
  std::string rest = host.substr(prefix.size() + 1);
  if (!rest.empty() && rest[0] != '/') return false;
  win = std::u16string(1, char16_t(letter - 'a' + 'A')) + u":";
  if (rest.empty()) rest = "/";
  for (char16_t c : Utf8ToUtf16(rest)) win += (c == '/') ? u'\\' : c;
  return true;
}

// A byte that cannot start a sequence becomes U+FFFD and decoding resumes at the next one; a
// sequence cut off by the end gives one U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    uint32_t cp;
    int n;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c >> 5) == 6) { cp = c & 0x1F; n = 2; }
    else if ((c >> 4) == 14) { cp = c & 0x0F; n = 3; }
    else if ((c >> 3) == 30) { cp = c & 0x07; n = 4; }
    else { out += u'\xFFFD'; ++i; continue; }
    if (i + n > s.size()) { out += u'\xFFFD'; break; }
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper ten bits give 0xD83D and lower ten 0xDE00.
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

// A surrogate pair merges into one four-byte sequence. An unpaired surrogate is encoded alone in
// three bytes, which Utf8ToUtf16 turns back into the same unit.
std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) out += char(cp);
    else if (cp < 0x800) { out += char(0xC0 | (cp >> 6)); out += char(0x80 | (cp & 0x3F)); }
    else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12)); out += char(0x80 | ((cp >> 6) & 0x3F)); out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18)); out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F)); out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::u16string AnsiToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (char c : s) out += Cp1252ToUnicode(static_cast<BYTE>(c));
  return out;
}

std::string Utf16ToAnsi(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (WCHAR c : s) {
    BYTE b;
    out += UnicodeToCp1252(c, &b) ? char(b) : '?';
  }
  return out;
}

}  // namespace plat

// Current directory (used by relative paths).
PLATAPI DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buf) {
  std::u16string cur = plat::CurrentDir();
  if (cur.size() == 2) cur += u"\\";
  // Too small a buffer returns the size needed with the terminator, success the length without it:
  // for "C:\" a size of 3 returns 4, and a size of 4 copies and returns 3.
  if (!buf || size <= cur.size()) return static_cast<DWORD>(cur.size() + 1);
  std::copy(cur.begin(), cur.end(), buf);
  buf[cur.size()] = 0;
  return static_cast<DWORD>(cur.size());
}

PLATAPI BOOL SetCurrentDirectoryW(LPCWSTR dir) {
  if (!dir) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string host;
  std::u16string full;
  DWORD e = plat::MapPath(dir, host, &full);
  // MapPath succeeds for missing entries, so existence is tested separately.
  if (e == 0 && !plat::IsDir(host)) e = ERROR_PATH_NOT_FOUND;
  if (e) {
    SetLastError(e);
    return FALSE;
  }
  // Three characters can only be a root such as "C:\", stored without its backslash.
  if (full.size() == 3) full.pop_back();
  plat::CurrentDir() = full;
  return TRUE;
}
