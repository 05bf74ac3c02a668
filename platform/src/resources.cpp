// Module resources and file-version information.
//
// Resources are records in the "orri_rsrc" section of the module's file:
// PLATRSRCHDR {type, id, size}, the data, padding to 4; runs of zero words
// between records are alignment padding left by the linker. The section is
// found through the file's ELF32 section headers, so files that are not
// loaded (a program, a library only asked for its version) work the same.
// Every offset read from the file is checked against the file's size: a
// truncated or foreign file simply has no resources.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "internal.h"
#include "plat/loader.h"
#include "plat/machine.h"

namespace plat {

// From loader.cpp.
bool ModuleHostPath(HMODULE module, std::string* hostPath);
DWORD ResolveModuleFile(std::u16string_view name, bool appendDll, std::string& hostPath);
void ReleaseModuleResources(HMODULE module);

namespace {

constexpr uint64_t kMaxSection = 64u << 20;
constexpr DWORD kVersionId = 1;

struct Rec {
  DWORD type;
  DWORD id;
  DWORD size;
  size_t offset;  // of the data within the section
};

// A file's resource section, kept in read-only memory.
struct RsrcFile {
  BYTE* bytes = nullptr;
  size_t size = 0;
  size_t mapped = 0;
  std::vector<Rec> recs;
  ~RsrcFile() {
    if (bytes) ::munmap(bytes, mapped);
  }
  const Rec* Find(DWORD type, DWORD id, bool* typeSeen) const {
    *typeSeen = false;
    for (const Rec& r : recs) {
      if (r.type != type) continue;
      *typeSeen = true;
      if (r.id == id) return &r;
    }
    return nullptr;
  }
};

bool ReadAt(int fd, uint64_t off, uint64_t fileSize, void* buf, size_t n) {
  if (off > fileSize || n > fileSize - off) return false;
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, static_cast<BYTE*>(buf) + done, n - done, static_cast<off_t>(off + done));
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

DWORD Le32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }
WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// The bytes of section "orri_rsrc", or empty.
std::vector<BYTE> ReadSection(int fd, uint64_t fileSize) {
  BYTE eh[52];
  if (!ReadAt(fd, 0, fileSize, eh, sizeof eh)) return {};
  if (std::memcmp(eh, "\x7f" "ELF", 4) != 0 || eh[4] != 1 /* 32-bit */ || eh[5] != 1 /* LE */)
    return {};
  uint64_t shoff = Le32(eh + 32);
  uint64_t shentsize = Le16(eh + 46);
  uint64_t shnum = Le16(eh + 48);
  uint64_t shstrndx = Le16(eh + 50);
  if (shoff == 0 || shentsize < 40) return {};
  BYTE sh0[40];
  if (!ReadAt(fd, shoff, fileSize, sh0, sizeof sh0)) return {};
  if (shnum == 0) shnum = Le32(sh0 + 20);        // extended count in section 0
  if (shstrndx == 0xFFFF) shstrndx = Le32(sh0 + 24);  // extended index in section 0
  if (shnum == 0 || shstrndx >= shnum || shnum > (fileSize - std::min(fileSize, shoff)) / shentsize)
    return {};
  auto header = [&](uint64_t i, BYTE* out) { return ReadAt(fd, shoff + i * shentsize, fileSize, out, 40); };
  BYTE strh[40];
  if (!header(shstrndx, strh)) return {};
  uint64_t stroff = Le32(strh + 16), strsize = Le32(strh + 20);
  if (strsize == 0 || strsize > kMaxSection) return {};
  std::vector<char> names(strsize + 1, 0);
  if (!ReadAt(fd, stroff, fileSize, names.data(), strsize)) return {};
  static const char kName[] = "orri_rsrc";
  for (uint64_t i = 1; i < shnum; ++i) {
    BYTE sh[40];
    if (!header(i, sh)) return {};
    uint64_t name = Le32(sh + 0);
    if (name >= strsize || std::strcmp(names.data() + name, kName) != 0) continue;
    if (Le32(sh + 4) == 8 /* no bits in the file */) return {};
    uint64_t off = Le32(sh + 16), size = Le32(sh + 20);
    if (size == 0 || size > kMaxSection) return {};
    std::vector<BYTE> data(size);
    if (!ReadAt(fd, off, fileSize, data.data(), size)) return {};
    return data;
  }
  return {};
}

std::shared_ptr<const RsrcFile> Parse(const std::vector<BYTE>& sec) {
  auto f = std::make_shared<RsrcFile>();
  if (sec.empty()) return f;
  size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  size_t len = (sec.size() + page - 1) / page * page;
  void* p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return f;
  std::memcpy(p, sec.data(), sec.size());
  ::mprotect(p, len, PROT_READ);
  f->bytes = static_cast<BYTE*>(p);
  f->size = sec.size();
  f->mapped = len;
  size_t pos = 0;
  while (pos + 4 <= sec.size()) {
    if (Le32(&sec[pos]) == 0) {  // padding between records
      pos += 4;
      continue;
    }
    if (pos + sizeof(PLATRSRCHDR) > sec.size()) break;
    Rec r{Le32(&sec[pos]), Le32(&sec[pos + 4]), Le32(&sec[pos + 8]), pos + sizeof(PLATRSRCHDR)};
    if (r.size > sec.size() - r.offset) break;
    f->recs.push_back(r);
    pos = r.offset + ((size_t(r.size) + 3) & ~size_t(3));
  }
  return f;
}

struct CacheEntry {
  int64_t mtimeNs;
  int64_t size;
  std::shared_ptr<const RsrcFile> file;
};

std::map<std::string, CacheEntry>& Cache() {
  static std::map<std::string, CacheEntry> m;
  return m;
}

// The parsed resources of a host file (empty for a file without any).
// Caller holds TableLock.
std::shared_ptr<const RsrcFile> FileResources(const std::string& host) {
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    Cache().erase(host);
    return std::make_shared<RsrcFile>();
  }
  int64_t mt = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  auto it = Cache().find(host);
  if (it != Cache().end() && it->second.mtimeNs == mt && it->second.size == st.st_size) {
    ::close(fd);
    return it->second.file;
  }
  auto f = Parse(ReadSection(fd, static_cast<uint64_t>(st.st_size)));
  ::close(fd);
  Cache()[host] = CacheEntry{mt, int64_t(st.st_size), f};
  return f;
}

struct ResObj : KObject {
  std::shared_ptr<const RsrcFile> file;
  const BYTE* data = nullptr;
  DWORD size = 0;
};

// Per loaded module: the resources as they were when first asked for, and
// the handles given out (one per record, valid while the module is loaded).
struct ModRes {
  std::shared_ptr<const RsrcFile> file;
  std::map<size_t, HRSRC> handles;
};

std::map<HMODULE, ModRes>& ModResources() {
  static std::map<HMODULE, ModRes> m;
  return m;
}

// Integer ids and the "#123" form; names that are not numbers are never
// found (records carry numeric ids only).
bool ParseId(LPCWSTR s, DWORD* out) {
  if (!s) return false;
  if (IS_INTRESOURCE(s)) {
    *out = LOWORD(reinterpret_cast<ULONG_PTR>(s));
    return true;
  }
  if (s[0] != '#' || !s[1]) return false;
  DWORD v = 0;
  for (LPCWSTR p = s + 1; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + DWORD(*p - '0');
    if (v > 0xFFFF) return false;
  }
  *out = v;
  return true;
}

// Version resource of a file: 0 with data/size set, or an error code.
DWORD FileVersionResource(LPCWSTR file, std::shared_ptr<const RsrcFile>* keep, const BYTE** data,
                          DWORD* size) {
  if (!file) return ERROR_INVALID_PARAMETER;
  std::string host;
  DWORD e = ResolveModuleFile(file, false, host);
  if (e) return e == ERROR_INVALID_NAME ? e : ERROR_FILE_NOT_FOUND;
  std::lock_guard<std::recursive_mutex> g(TableLock());
  *keep = FileResources(host);
  bool typeSeen;
  const Rec* r = (*keep)->Find(RT_VERSION_ID, kVersionId, &typeSeen);
  if (!r) return typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
  if (r->size == 0) return ERROR_RESOURCE_DATA_NOT_FOUND;
  *data = (*keep)->bytes + r->offset;
  *size = r->size;
  return 0;
}

// One node of a version block: wLength, wValueLength, wType, key, value,
// children. Offsets are relative to the block's start, which is 4-aligned.
struct Node {
  size_t start = 0;
  size_t end = 0;
  std::u16string_view key;
  size_t value = 0;
  size_t valueBytes = 0;
  WORD valueLength = 0;
  WORD type = 0;
  size_t children = 0;
};

size_t Align4(size_t v) { return (v + 3) & ~size_t(3); }

bool ParseNode(const BYTE* b, size_t start, size_t limit, Node* n) {
  if (start + 6 > limit) return false;
  WORD len = Le16(b + start);
  if (len < 6 || len > limit - start) return false;
  n->start = start;
  n->end = start + len;
  n->valueLength = Le16(b + start + 2);
  n->type = Le16(b + start + 4);
  size_t k = start + 6;
  size_t keyStart = k;
  while (true) {
    if (k + 2 > n->end) return false;  // key without terminator
    if (Le16(b + k) == 0) break;
    k += 2;
  }
  n->key = std::u16string_view(reinterpret_cast<const char16_t*>(b + keyStart), (k - keyStart) / 2);
  n->value = std::min(Align4(k + 2), n->end);
  size_t vb = n->type == 1 ? size_t(n->valueLength) * 2 : n->valueLength;
  n->valueBytes = std::min(vb, n->end - n->value);
  n->children = std::min(Align4(n->value + n->valueBytes), n->end);
  return true;
}

// Walks the path ("\StringFileInfo\040904B0\ProductName"; "\" is the root).
bool FindNode(const BYTE* block, std::u16string_view path, Node* out) {
  Node cur;
  if (!ParseNode(block, 0, Le16(block), &cur)) return false;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '\\') ++i;
    if (i >= path.size()) break;
    size_t j = path.find(u'\\', i);
    if (j == std::u16string_view::npos) j = path.size();
    std::u16string_view comp = path.substr(i, j - i);
    i = j;
    bool found = false;
    for (size_t c = cur.children; c + 6 <= cur.end;) {
      Node child;
      if (!ParseNode(block, c, cur.end, &child)) break;
      if (EqualNoCase(child.key, comp)) {
        cur = child;
        found = true;
        break;
      }
      c = Align4(child.end);
    }
    if (!found) return false;
  }
  *out = cur;
  return true;
}

// Whether path names the root ("\" or "").
bool IsRoot(std::u16string_view path) {
  for (WCHAR c : path)
    if (c != '\\') return false;
  return true;
}

bool QueryValue(LPCVOID block, std::u16string_view path, LPVOID* out, UINT* len, bool ansi) {
  if (!block || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const BYTE* b = static_cast<const BYTE*>(block);
  Node n;
  if (!FindNode(b, path, &n)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  if (IsRoot(path)) {
    if (n.valueBytes < sizeof(VS_FIXEDFILEINFO) || Le32(b + n.value) != VS_FFI_SIGNATURE) {
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return FALSE;
    }
    *out = const_cast<BYTE*>(b + n.value);
    if (len) *len = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
  }
  if (ansi && n.type == 1 && n.valueBytes) {
    // The block holds UTF-16 text: hand out a Windows-1252 copy that lives as
    // long as the process (one per distinct text).
    static std::set<std::string> texts;
    std::u16string_view w(reinterpret_cast<const char16_t*>(b + n.value), n.valueBytes / 2);
    std::lock_guard<std::recursive_mutex> g(TableLock());
    const std::string& s = *texts.insert(Utf16ToAnsi(w)).first;
    *out = const_cast<char*>(s.c_str());
    if (len) *len = static_cast<UINT>(w.size());
    return TRUE;
  }
  *out = const_cast<BYTE*>(b + n.value);
  if (len) *len = n.type == 1 ? static_cast<UINT>(n.valueBytes / 2) : static_cast<UINT>(n.valueBytes);
  return TRUE;
}

}  // namespace

void ReleaseModuleResources(HMODULE module) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  auto it = ModResources().find(module);
  if (it == ModResources().end()) return;
  for (auto& [index, h] : it->second.handles) ReleaseHandle(h, Kind::Resource);
  ModResources().erase(it);
}

}  // namespace plat

using namespace plat;

PLATAPI HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (!module) module = GetModuleHandleW(nullptr);
  std::lock_guard<std::recursive_mutex> g(TableLock());
  std::string host;
  if (!ModuleHostPath(module, &host)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ModRes& mr = ModResources()[module];
  if (!mr.file) mr.file = FileResources(host);
  DWORD typeId = 0, nameId = 0;
  bool typeSeen = false;
  const Rec* r = nullptr;
  if (ParseId(type, &typeId)) {
    r = mr.file->Find(typeId, ParseId(name, &nameId) ? nameId : 0x10000u, &typeSeen);
  }
  if (!r) {
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  size_t index = static_cast<size_t>(r - mr.file->recs.data());
  auto it = mr.handles.find(index);
  if (it != mr.handles.end()) return it->second;
  auto obj = std::make_unique<ResObj>();
  obj->file = mr.file;
  obj->data = mr.file->bytes + r->offset;
  obj->size = r->size;
  HRSRC h = NewHandle(Kind::Resource, std::move(obj));
  if (h) mr.handles[index] = h;
  return h;
}

PLATAPI HGLOBAL LoadResource(HMODULE module, HRSRC res) {
  if (!Lookup<ResObj>(res, Kind::Resource)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return res;
}

PLATAPI LPVOID LockResource(HGLOBAL res) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  ResObj* r = Lookup<ResObj>(res, Kind::Resource);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<BYTE*>(r->data);
}

PLATAPI DWORD SizeofResource(HMODULE module, HRSRC res) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  ResObj* r = Lookup<ResObj>(res, Kind::Resource);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return r->size;
}

PLATAPI BOOL FreeResource(HGLOBAL res) { return TRUE; }

PLATAPI DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle) {
  if (handle) *handle = 0;
  std::shared_ptr<const RsrcFile> keep;
  const BYTE* data = nullptr;
  DWORD size = 0;
  if (DWORD e = FileVersionResource(file, &keep, &data, &size)) {
    SetLastError(e);
    return 0;
  }
  return size;
}

PLATAPI DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle) {
  if (!file) {
    if (handle) *handle = 0;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return GetFileVersionInfoSizeW(AnsiToUtf16(file).c_str(), handle);
}

PLATAPI BOOL GetFileVersionInfoW(LPCWSTR file, DWORD handle, DWORD cb, LPVOID out) {
  if (!out && cb) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<const RsrcFile> keep;
  const BYTE* data = nullptr;
  DWORD size = 0;
  if (DWORD e = FileVersionResource(file, &keep, &data, &size)) {
    SetLastError(e);
    return FALSE;
  }
  DWORD n = std::min(cb, size);
  if (n) std::memcpy(out, data, n);
  // The block's own length must not reach past what was copied, so that
  // VerQueryValue stays inside the caller's buffer.
  if (n >= 2) {
    BYTE* b = static_cast<BYTE*>(out);
    if (Le16(b) > n) {
      b[0] = static_cast<BYTE>(n);
      b[1] = static_cast<BYTE>(n >> 8);
    }
  }
  return TRUE;
}

PLATAPI BOOL GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD cb, LPVOID data) {
  if (!file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return GetFileVersionInfoW(AnsiToUtf16(file).c_str(), handle, cb, data);
}

PLATAPI BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* out, UINT* len) {
  if (!subBlock) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return QueryValue(block, subBlock, out, len, false);
}

PLATAPI BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* out, UINT* len) {
  if (!subBlock) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return QueryValue(block, AnsiToUtf16(subBlock), out, len, true);
}
