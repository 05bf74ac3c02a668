// Private profile files: "[section]" headers and "key=value" lines.
//
// Every call reads the file afresh, so that a change made by another process
// between two calls is seen. A rewrite keeps every line it does not touch,
// keeps the file's encoding (UTF-16LE or UTF-8 with their byte-order marks,
// Windows-1252 otherwise) and ends every line with CR LF.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "plat/machine.h"
#include "plat/profile.h"

namespace plat {
namespace {

enum class Encoding { Ansi, Utf8, Utf16 };
// Other is any line with neither a leading '[' nor an '='; it is kept for rewriting but plays no
// part in lookups.
enum class LineKind { Other, Section, Key };

// Store writes text alone, while lookups use name and value. Changing a line therefore means
// parsing a new one, so that they agree.
struct Line {
  std::u16string text;  // the line as stored (without its line end)
  LineKind kind = LineKind::Other;
  std::u16string name;   // section or key name, trimmed
  std::u16string value;  // key value, trimmed (quotes kept)
};

struct Profile {
  bool exists = false;
  Encoding enc = Encoding::Ansi;
  std::vector<Line> lines;
};

bool IsBlank(WCHAR c) { return c == ' ' || c == '\t'; }

std::u16string Trim(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::u16string(s.substr(b, e - b));
}

bool IsEmptyLine(const Line& l) {
  for (WCHAR c : l.text)
    if (!IsBlank(c)) return false;
  return true;
}

// A header without its closing bracket runs to the end of the line, and text after the bracket is
// ignored. Other lines split at the first '=', so "a = b=c" gives the name "a" and the value
// "b=c".
Line ParseLine(std::u16string text) {
  Line l;
  l.text = std::move(text);
  // The view must be taken from l.text, because the parameter has been moved from.
  std::u16string_view t = l.text;
  size_t i = 0;
  while (i < t.size() && IsBlank(t[i])) ++i;
  if (i < t.size() && t[i] == '[') {
    size_t close = t.find(u']', i + 1);
    size_t end = close == std::u16string_view::npos ? t.size() : close;
    l.kind = LineKind::Section;
    l.name = Trim(t.substr(i + 1, end - i - 1));
    return l;
  }
  size_t eq = t.find(u'=');
  if (eq != std::u16string_view::npos) {
    l.kind = LineKind::Key;
    l.name = Trim(t.substr(0, eq));
    l.value = Trim(t.substr(eq + 1));
  }
  return l;
}

// The value as the caller sees it: a matching pair of enclosing quotes removed.
std::u16string Unquote(const std::u16string& v) {
  // The length test keeps a lone quote from matching itself. Only the outer pair goes, so a second
  // pair inside it stays.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// Picks the encoding from the byte-order mark and drops the mark from the text; Encode puts it
// back.
std::u16string Decode(const std::string& bytes, Encoding* enc) {
  if (bytes.size() >= 2 && BYTE(bytes[0]) == 0xFF && BYTE(bytes[1]) == 0xFE) {
    *enc = Encoding::Utf16;
    std::u16string out;
    out.reserve((bytes.size() - 2) / 2);
    // Low byte first, so 41 00 reads as 0x0041. An odd byte at the end is ignored.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      out += WCHAR(BYTE(bytes[i]) | (WCHAR(BYTE(bytes[i + 1])) << 8));
    return out;
  }
  if (bytes.size() >= 3 && BYTE(bytes[0]) == 0xEF && BYTE(bytes[1]) == 0xBB &&
      BYTE(bytes[2]) == 0xBF) {
    *enc = Encoding::Utf8;
    return Utf8ToUtf16(std::string_view(bytes).substr(3));
  }
  *enc = Encoding::Ansi;
  return AnsiToUtf16(bytes);
}

std::string Encode(const std::u16string& text, Encoding enc) {
  switch (enc) {
    case Encoding::Utf16: {
      std::string out = "\xFF\xFE";
      out.reserve(2 + text.size() * 2);
      for (WCHAR c : text) {
        out += char(c & 0xFF);
        out += char(c >> 8);
      }
      return out;
    }
    case Encoding::Utf8:
      return "\xEF\xBB\xBF" + Utf16ToUtf8(text);
    case Encoding::Ansi:
      break;
  }
  // Characters without a Windows-1252 byte are written as '?'.
  return Utf16ToAnsi(text);
}

bool IsDirectory(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file that is missing, not a regular file or cannot be opened gives an empty profile marked
// Ansi, so a write to a new file creates it in Windows-1252.
Profile Load(const std::string& host) {
  Profile p;
  struct stat st;
  if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return p;
  std::ifstream in(host, std::ios::binary);
  if (!in) return p;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  p.exists = true;
  std::u16string text = Decode(bytes, &p.enc);
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    p.lines.push_back(ParseLine(text.substr(start, i - start)));
    // Takes CR LF as one line end; otherwise each pair would add an empty line, and every rewrite
    // would add more.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Keeps a last line that has no line end. A file that ends with one gains no extra empty line.
  if (start < text.size()) p.lines.push_back(ParseLine(text.substr(start)));
  return p;
}

// Writes the whole profile through a temporary file that replaces the old
// one, so that a reader in another process never sees half a file.
DWORD Store(const std::string& host, const Profile& p) {
  // The temporary file goes into the target's own directory because rename cannot cross file
  // systems.
  size_t slash = host.rfind('/');
  std::string dir = slash == std::string::npos ? "." : host.substr(0, slash);
  if (!IsDirectory(dir)) return ERROR_PATH_NOT_FOUND;
  if (IsDirectory(host)) return ERROR_ACCESS_DENIED;
  std::u16string text;
  for (const Line& l : p.lines) {
    text += l.text;
    text += u"\r\n";
  }
  std::string bytes = Encode(text, p.enc);
  static unsigned counter = 0;
  // The process id separates processes and the counter separates calls within one. Write holds
  // TableLock() here, which also guards the counter.
  std::string tmp = dir + "/.profile-" + std::to_string(::getpid()) + "-" +
                    std::to_string(++counter) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return ERROR_ACCESS_DENIED;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Pushes the data out now, so that a full disk shows in the stream state before the old file
    // is replaced.
    out.flush();
    if (!out) {
      out.close();
      std::remove(tmp.c_str());
      return ERROR_DISK_FULL;
    }
  }
  // The stream has been closed by the end of its block, so the rename publishes the whole content.
  // If it fails, the old file stays as it was.
  if (std::rename(tmp.c_str(), host.c_str()) != 0) {
    std::remove(tmp.c_str());
    return ERROR_ACCESS_DENIED;
  }
  return 0;
}

// Host path of a profile: a bare file name lives in the Windows directory.
DWORD Resolve(const WCHAR* file, std::string& host) {
  std::u16string name = file ? std::u16string(file) : std::u16string(u"WIN.INI");
  // "C:x.ini" has no separator but names a drive, so it is not bare and goes to MapPath unchanged.
  bool bare = name.find_first_of(u"\\/") == std::u16string::npos &&
              !(name.size() >= 2 && name[1] == ':');
  if (bare) name = u"C:\\WINDOWS\\" + name;
  return MapPath(name, host);
}

// Index of the first section header that matches, or npos.
size_t FindSection(const Profile& p, std::u16string_view section) {
  // Where a section appears twice, lookups and changes use the first one.
  for (size_t i = 0; i < p.lines.size(); ++i)
    if (p.lines[i].kind == LineKind::Section && EqualNoCase(p.lines[i].name, section)) return i;
  return std::u16string::npos;
}

// One past the last line of the section whose header is at index head.
size_t SectionEnd(const Profile& p, size_t head) {
  size_t i = head + 1;
  while (i < p.lines.size() && p.lines[i].kind != LineKind::Section) ++i;
  return i;
}

size_t FindKey(const Profile& p, size_t head, std::u16string_view key) {
  size_t end = SectionEnd(p, head);
  // The first of several equal keys wins, and the search stops at the next header.
  for (size_t i = head + 1; i < end; ++i)
    if (p.lines[i].kind == LineKind::Key && EqualNoCase(p.lines[i].name, key)) return i;
  return std::u16string::npos;
}

constexpr size_t npos = std::u16string::npos;

// What a query produces before it is cut to the caller's buffer: either one
// string, or a list of strings each ended by a 0 (the final extra 0 is added
// when copying).
struct Answer {
  std::u16string text;
  bool list = false;
};

// A null section lists the section names, and a null key lists the keys of one section. Otherwise
// the answer is the value without its quotes, or the default. A path that does not resolve acts
// like an empty file, so the caller still gets its default.
Answer Query(const WCHAR* section, const WCHAR* key, const WCHAR* def, const WCHAR* file) {
  Answer a;
  std::string host;
  Profile p;
  if (Resolve(file, host) == 0) {
    std::lock_guard<std::recursive_mutex> g(TableLock());
    p = Load(host);
  }
  if (!section) {
    a.list = true;
    for (const Line& l : p.lines)
      if (l.kind == LineKind::Section) a.text += l.name + u'\0';
    return a;
  }
  size_t head = FindSection(p, section);
  if (!key) {
    a.list = true;
    if (head != npos) {
      size_t end = SectionEnd(p, head);
      for (size_t i = head + 1; i < end; ++i)
        if (p.lines[i].kind == LineKind::Key) a.text += p.lines[i].name + u'\0';
    }
    return a;
  }
  size_t at = head == npos ? npos : FindKey(p, head, key);
  if (at != npos) {
    a.text = Unquote(p.lines[at].value);
    return a;
  }
  // Reached only when the key was not found. Trailing spaces of the default are cut, tabs are not,
  // and the last error tells the caller that the text is a default.
  a.text = def ? std::u16string(def) : std::u16string();
  while (!a.text.empty() && a.text.back() == ' ') a.text.pop_back();
  SetLastError(ERROR_FILE_NOT_FOUND);
  return a;
}

// Lets Emit serve both character widths. Each UTF-16 unit becomes exactly one output character, so
// lengths and limits are the same for both.
template <class Ch>
Ch Narrow(WCHAR c);
template <>
WCHAR Narrow<WCHAR>(WCHAR c) {
  return c;
}
template <>
char Narrow<char>(WCHAR c) {
  BYTE b;
  return UnicodeToCp1252(c, &b) ? char(b) : '?';
}

// Copies an answer into the caller's buffer of size characters.
template <class Ch>
DWORD Emit(const Answer& a, Ch* out, DWORD size) {
  // The size must be at least 1, which the exported functions check. A list "ab", "cd" has n = 6
  // with its terminators: a size of 7 holds it and returns 6, while a size of 5 stores "ab" and
  // its terminators and returns 3.
  size_t n = a.text.size();
  if (a.list) {
    if (n + 1 <= size) {
      for (size_t i = 0; i < n; ++i) out[i] = Narrow<Ch>(a.text[i]);
      out[n] = 0;
      // An empty list also ends in two zeros when there is room, so a caller that walks the list
      // stops at once.
      if (n == 0 && size >= 2) out[1] = 0;
      return static_cast<DWORD>(n);
    }
    // Handled apart because size - 2 would wrap around for an unsigned size of 1.
    if (size < 2) {
      out[0] = 0;
      return 0;
    }
    for (size_t i = 0; i < size - 2; ++i) out[i] = Narrow<Ch>(a.text[i]);
    out[size - 2] = 0;
    out[size - 1] = 0;
    return size - 2;
  }
  // A single string is cut to leave room for its terminator: "hello" in a size of 4 gives "hel"
  // and returns 3.
  if (n > size - 1) n = size - 1;
  for (size_t i = 0; i < n; ++i) out[i] = Narrow<Ch>(a.text[i]);
  out[n] = 0;
  return static_cast<DWORD>(n);
}

// Reads the leading digits, so "12abc" gives 12 and "abc" gives 0. The default applies to empty
// text alone.
UINT ParseInt(const std::u16string& v, INT def) {
  if (v.empty()) return static_cast<UINT>(def);
  size_t i = 0;
  while (i < v.size() && IsBlank(v[i])) ++i;
  bool neg = false;
  if (i < v.size() && v[i] == '-') {
    neg = true;
    ++i;
  }
  UINT n = 0;
  // Unsigned arithmetic makes a number that is too large wrap instead of being undefined, and "-5"
  // comes back as 0xFFFFFFFB.
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = n * 10u + UINT(v[i] - '0');
  return neg ? 0u - n : n;
}

UINT QueryInt(const WCHAR* section, const WCHAR* key, INT def, const WCHAR* file) {
  if (!section || !key) return static_cast<UINT>(def);
  // The null default turns a missing key into empty text, which ParseInt answers with def. A key
  // with an empty value ends the same way.
  Answer a = Query(section, key, nullptr, file);
  return ParseInt(a.text, def);
}

// A null key deletes the section and a null value deletes the key; otherwise the key is set, and
// its section is added at the end of the file if missing. Load, change and Store run under one
// lock, so two threads cannot undo each other's changes.
BOOL Write(const WCHAR* section, const WCHAR* key, const WCHAR* value, const WCHAR* file) {
  if (!section) {
    if (!key && !value) return TRUE;  // nothing is cached, so a flush has nothing to do
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string host;
  if (DWORD e = Resolve(file, host)) {
    SetLastError(e);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> g(TableLock());
  Profile p = Load(host);
  size_t head = FindSection(p, section);
  if (!key) {
    // Deleting what is not there succeeds and leaves the file untouched.
    if (head == npos) return TRUE;
    // The removal runs up to the next header, so comments and blank lines inside the section go
    // too.
    size_t end = SectionEnd(p, head);
    p.lines.erase(p.lines.begin() + static_cast<ptrdiff_t>(head),
                  p.lines.begin() + static_cast<ptrdiff_t>(end));
  } else if (!value) {
    size_t at = head == npos ? npos : FindKey(p, head, key);
    if (at == npos) return TRUE;
    p.lines.erase(p.lines.begin() + static_cast<ptrdiff_t>(at));
  } else if (head == npos) {
    p.lines.push_back(ParseLine(u"[" + std::u16string(section) + u"]"));
    p.lines.push_back(ParseLine(std::u16string(key) + u"=" + value));
  } else if (size_t at = FindKey(p, head, key); at != npos) {
    // Keeps the key's stored spelling but rebuilds the line, so " Key = old" becomes "Key=new".
    p.lines[at] = ParseLine(p.lines[at].name + u"=" + value);
  } else {
    // Steps back over blank lines at the section's end, so the new key joins the others and the
    // gap before the next header remains. The bound keeps it below its own header.
    size_t pos = SectionEnd(p, head);
    while (pos > head + 1 && IsEmptyLine(p.lines[pos - 1])) --pos;
    p.lines.insert(p.lines.begin() + static_cast<ptrdiff_t>(pos),
                   ParseLine(std::u16string(key) + u"=" + value));
  }
  if (DWORD e = Store(host, p)) {
    SetLastError(e);
    return FALSE;
  }
  return TRUE;
}

// ANSI arguments widened; a null stays null.
struct Wide {
  // Null and empty must stay distinct, because a null section, key or value selects listing or
  // deletion. The pointer from get() lasts only as long as this object.
  explicit Wide(const char* s) : null(!s) {
    if (s) str = AnsiToUtf16(s);
  }
  const WCHAR* get() const { return null ? nullptr : str.c_str(); }
  bool null;
  std::u16string str;
};

}  // namespace
}  // namespace plat

using plat::Wide;

PLATAPI DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out,
                                       DWORD size, LPCWSTR file) {
  if (!out || size == 0) return 0;
  return plat::Emit(plat::Query(section, key, def, file), out, size);
}

PLATAPI DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out,
                                       DWORD size, LPCSTR file) {
  if (!out || size == 0) return 0;
  Wide s(section), k(key), d(def), f(file);
  return plat::Emit(plat::Query(s.get(), k.get(), d.get(), f.get()), out, size);
}

PLATAPI UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT def, LPCWSTR file) {
  return plat::QueryInt(section, key, def, file);
}

PLATAPI UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT def, LPCSTR file) {
  Wide s(section), k(key), f(file);
  return plat::QueryInt(s.get(), k.get(), def, f.get());
}

PLATAPI BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value,
                                        LPCWSTR file) {
  return plat::Write(section, key, value, file);
}

PLATAPI BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  Wide s(section), k(key), v(value), f(file);
  return plat::Write(s.get(), k.get(), v.get(), f.get());
}

// Copies the section's key lines as "name=value" strings, trimmed but with their quotes kept;
// other lines are left out. A missing file or section gives an empty list.
PLATAPI DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR out, DWORD size, LPCWSTR file) {
  if (!out || size == 0) return 0;
  if (!section) {
    out[0] = 0;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  plat::Answer a;
  a.list = true;
  std::string host;
  if (plat::Resolve(file, host) == 0) {
    plat::Profile p;
    {
      // The lock covers only the reading; the search below works on a private copy.
      std::lock_guard<std::recursive_mutex> g(plat::TableLock());
      p = plat::Load(host);
    }
    size_t head = plat::FindSection(p, section);
    if (head != plat::npos) {
      size_t end = plat::SectionEnd(p, head);
      for (size_t i = head + 1; i < end; ++i)
        if (p.lines[i].kind == plat::LineKind::Key)
          a.text += p.lines[i].name + u"=" + p.lines[i].value + u'\0';
    }
  }
  return plat::Emit(a, out, size);
}

PLATAPI UINT GetProfileIntW(LPCWSTR section, LPCWSTR key, INT def) {
  // WIN.INI is a bare name, so Resolve places it in the Windows directory.
  return plat::QueryInt(section, key, def, u"WIN.INI");
}

PLATAPI DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out,
                                DWORD size) {
  return GetPrivateProfileStringW(section, key, def, out, size, u"WIN.INI");
}

PLATAPI BOOL WriteProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
  return plat::Write(section, key, value, u"WIN.INI");
}
