// Modules: ELF shared objects behind Kind::Module handles.
//
// Every loaded object has one entry (one HMODULE) however it is reached: by a
// Windows path, a differently cased path, a symlink, a bare name, or because
// the dynamic loader pulled it in as a dependency. Objects are told apart by
// their link map (the handle dlopen returns), so identity is the dynamic
// loader's own.
//
// An entry holds exactly one dlopen reference. LoadLibrary counts; FreeLibrary
// drops the entry and its reference at 0. Entries registered on their own
// (the program, dependencies, a library asking for itself from its
// constructor) are pinned and stay, unless a LoadLibrary that was in progress
// when they were registered adopts them.
//
// No lock is held across dlopen/dlclose: constructors and destructors of the
// objects may call back into the platform layer from the loader's own lock.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "plat/loader.h"
#include "plat/machine.h"

namespace plat {

// Shared with resources.cpp.
bool ModuleHostPath(HMODULE module, std::string* hostPath);
DWORD ResolveModuleFile(std::u16string_view name, bool appendDll, std::string& hostPath);
void ReleaseModuleResources(HMODULE module);

namespace {

struct Module : KObject {
  void* dl = nullptr;        // link map / dlopen handle
  std::string hostPath;      // the path it was opened by
  std::u16string winPath;    // what GetModuleFileName reports
  std::u16string baseName;   // last component of winPath
  dev_t dev = 0;
  ino_t ino = 0;
  bool haveId = false;
  bool pinned = false;
  bool program = false;
  DWORD loadCount = 0;
  uint64_t seq = 0;
};

std::vector<HMODULE>& Modules() {
  static std::vector<HMODULE> v;
  return v;
}
std::atomic<uint64_t> g_seq{0};
HMODULE g_program = nullptr;

std::u16string WindowsPathOf(const std::string& host) {
  std::u16string win;
  if (HostToWindowsPath(host, win)) return win;
  win = Utf8ToUtf16(host);
  for (WCHAR& c : win)
    if (c == '/') c = '\\';
  return win;
}

std::u16string BaseNameOf(std::u16string_view win) {
  size_t p = win.find_last_of(u"\\/");
  return std::u16string(p == std::u16string_view::npos ? win : win.substr(p + 1));
}

std::string SelfExe() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

void FillPaths(Module& m, const std::string& host) {
  m.hostPath = host;
  m.winPath = WindowsPathOf(host);
  m.baseName = BaseNameOf(m.winPath);
  struct stat st;
  if (!host.empty() && ::stat(host.c_str(), &st) == 0) {
    m.dev = st.st_dev;
    m.ino = st.st_ino;
    m.haveId = true;
  }
}

// Caller holds TableLock.
HMODULE FindByDl(void* dl) {
  for (HMODULE h : Modules()) {
    Module* m = Lookup<Module>(h, Kind::Module);
    if (m && m->dl == dl) return h;
  }
  return nullptr;
}

HMODULE Register(std::unique_ptr<Module> m) {
  m->seq = ++g_seq;
  HMODULE h = NewHandle(Kind::Module, std::move(m));
  if (h) Modules().push_back(h);
  return h;
}

void Unlist(HMODULE h) {
  auto& v = Modules();
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == h) {
      v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
}

HMODULE Program() {
  {
    std::lock_guard<std::recursive_mutex> g(TableLock());
    if (g_program) return g_program;
  }
  // The main program's link map; dlopen(NULL) neither loads nor runs anything.
  void* dl = ::dlopen(nullptr, RTLD_NOW);
  std::lock_guard<std::recursive_mutex> g(TableLock());
  if (g_program) return g_program;
  auto m = std::make_unique<Module>();
  m->dl = dl;
  m->pinned = true;
  m->program = true;
  FillPaths(*m, SelfExe());
  g_program = Register(std::move(m));
  return g_program;
}

Module* Get(HMODULE h) {
  if (!h) return nullptr;
  return Lookup<Module>(h, Kind::Module);
}

// The link map of the object that contains addr (null when none does).
link_map* MapOf(const void* addr) {
  Dl_info info;
  link_map* lm = nullptr;
  if (!addr || !::dladdr1(addr, &info, reinterpret_cast<void**>(&lm), RTLD_DL_LINKMAP)) return nullptr;
  return lm;
}

// True when addr lies in the object whose dlopen handle is dl.
bool InObject(const void* addr, void* dl) {
  link_map* lm = MapOf(addr);
  return lm && static_cast<void*>(lm) == dl;
}

// Whether a file is a whole 32-bit x86 shared object: the dynamic loader maps
// a truncated copy without complaint and faults on first touch of the
// missing pages, so the file's extent is checked against its headers first.
bool WholeImage(const std::string& host) {
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = false;
  BYTE eh[52];
  if (::fstat(fd, &st) == 0 && ::pread(fd, eh, sizeof eh, 0) == ssize_t(sizeof eh)) {
    auto u16 = [&](size_t at) { return uint64_t(eh[at] | eh[at + 1] << 8); };
    auto u32 = [&](const BYTE* p) {
      return uint64_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
    };
    uint64_t size = static_cast<uint64_t>(st.st_size);
    uint64_t phoff = u32(eh + 28), phentsize = u16(42), phnum = u16(44);
    uint64_t shoff = u32(eh + 32), shentsize = u16(46), shnum = u16(48);
    ok = std::memcmp(eh, "\x7f" "ELF", 4) == 0 && eh[4] == 1 && eh[5] == 1 && u16(16) == 3 /* ET_DYN */ &&
         u16(18) == 3 /* EM_386 */ && phentsize >= 32 && phnum > 0 && phoff + phnum * phentsize <= size &&
         (shoff == 0 || shoff + std::max<uint64_t>(shnum, 1) * shentsize <= size);
    for (uint64_t i = 0; ok && i < phnum; ++i) {
      BYTE ph[32];
      if (::pread(fd, ph, sizeof ph, static_cast<off_t>(phoff + i * phentsize)) != ssize_t(sizeof ph)) {
        ok = false;
        break;
      }
      if (u32(ph) == 1 /* PT_LOAD */ && u32(ph + 4) + u32(ph + 16) > size) ok = false;
    }
  }
  ::close(fd);
  return ok;
}

bool IsRegularFile(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HasSeparator(std::u16string_view name) {
  return name.find_first_of(u"\\/") != std::u16string_view::npos ||
         (name.size() >= 2 && name[1] == ':');
}

// Adds ".DLL" to a name whose last component has no extension; a trailing
// '.' means "no extension" and is dropped instead.
std::u16string WithDefaultExtension(std::u16string_view name) {
  std::u16string n(name);
  std::u16string base = BaseNameOf(n);
  if (!base.empty() && base.back() == '.') {
    n.pop_back();
    return n;
  }
  if (base.find('.') == std::u16string::npos) n += u".DLL";
  return n;
}

// Module by bare name (already with its extension). Caller holds TableLock.
HMODULE FindByBaseName(std::u16string_view base) {
  for (HMODULE h : Modules()) {
    Module* m = Lookup<Module>(h, Kind::Module);
    if (m && EqualNoCase(m->baseName, base)) return h;
  }
  return nullptr;
}

HMODULE FindByFile(const std::string& host) {
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return nullptr;
  for (HMODULE h : Modules()) {
    Module* m = Lookup<Module>(h, Kind::Module);
    if (m && m->haveId && m->dev == st.st_dev && m->ino == st.st_ino) return h;
  }
  return nullptr;
}

DWORD CopyOut(const std::u16string& s, LPWSTR buf, DWORD size) {
  if (!buf && size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (s.size() < size) {
    std::copy(s.begin(), s.end(), buf);
    buf[s.size()] = 0;
    return static_cast<DWORD>(s.size());
  }
  std::copy(s.begin(), s.begin() + (size - 1), buf);
  buf[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

}  // namespace

// The host file behind a module or file name as LoadLibrary looks it up:
// a path is mapped (a drive-less rooted path that does not exist in the
// machine falls back to the host path of that name, which is how paths of
// files outside the machine root come back in), a bare name is searched in
// C:\WINDOWS\system32, C:\WINDOWS and the current directory.
DWORD ResolveModuleFile(std::u16string_view name, bool appendDll, std::string& host) {
  std::u16string n = appendDll ? WithDefaultExtension(name) : std::u16string(name);
  if (n.empty()) return ERROR_FILE_NOT_FOUND;
  if (HasSeparator(n)) {
    DWORD e = MapPath(n, host);
    if (e == ERROR_INVALID_NAME) return e;
    if (e == 0 && IsRegularFile(host)) return 0;
    bool rooted = (n[0] == '\\' || n[0] == '/') && !(n.size() > 1 && (n[1] == '\\' || n[1] == '/'));
    if (rooted && n.find(u"..") == std::u16string::npos) {
      std::string h = Utf16ToUtf8(n);
      for (char& c : h)
        if (c == '\\') c = '/';
      std::string root = MachineRoot() + "/";
      if (h.compare(0, root.size(), root) != 0 && IsRegularFile(h)) {
        host = h;
        return 0;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  }
  std::u16string dirs[3] = {u"C:\\WINDOWS\\system32\\", u"C:\\WINDOWS\\", u""};
  for (const std::u16string& d : dirs) {
    std::string h;
    if (MapPath(d + n, h) == 0 && IsRegularFile(h)) {
      host = h;
      return 0;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

bool ModuleHostPath(HMODULE module, std::string* hostPath) {
  if (!module) module = Program();
  std::lock_guard<std::recursive_mutex> g(TableLock());
  Module* m = Get(module);
  if (!m) return false;
  *hostPath = m->hostPath;
  return true;
}

}  // namespace plat

using namespace plat;

PLATAPI HMODULE PlatModuleFromAddress(const void* address) {
  link_map* lm = MapOf(address);
  if (!lm) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (!lm->l_name || !*lm->l_name) return Program();
  {
    std::lock_guard<std::recursive_mutex> g(TableLock());
    if (HMODULE h = FindByDl(lm)) return h;
  }
  // A reference of our own keeps it loaded while the entry exists. This also
  // works from the object's constructor, while dlopen is still loading it.
  void* dl = ::dlopen(lm->l_name, RTLD_NOW | RTLD_NOLOAD);
  if (!dl) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  HMODULE h;
  bool extra = false;
  {
    std::lock_guard<std::recursive_mutex> g(TableLock());
    h = FindByDl(dl);
    if (h) {
      extra = true;  // registered meanwhile by another thread
    } else {
      auto m = std::make_unique<Module>();
      m->dl = dl;
      m->pinned = true;
      FillPaths(*m, lm->l_name);
      h = Register(std::move(m));
      if (!h) extra = true;
    }
  }
  if (extra) ::dlclose(dl);
  return h;
}

PLATAPI HMODULE LoadLibraryW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string_view n(name);
  if (n.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (!HasSeparator(n)) {
    std::lock_guard<std::recursive_mutex> g(TableLock());
    if (HMODULE h = FindByBaseName(WithDefaultExtension(n))) {
      Module* m = Get(h);
      ++m->loadCount;
      return h;
    }
  }
  std::string host;
  DWORD e = ResolveModuleFile(n, true, host);
  if (e) {
    SetLastError(e == ERROR_INVALID_NAME ? e : ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  uint64_t before = g_seq.load();
#ifdef ORRI_KEEP_LIBRARIES_LOADED
  constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
#else
  constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;
#endif
  void* dl = WholeImage(host) ? ::dlopen(host.c_str(), kOpenFlags) : nullptr;
  if (!dl) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  HMODULE h;
  bool extra = false;
  {
    std::lock_guard<std::recursive_mutex> g(TableLock());
    h = FindByDl(dl);
    if (h) {
      Module* m = Get(h);
      // Registered by its own constructor (or a dependency's) during this
      // very dlopen: the entry is this load's, not a pinned one.
      if (m->pinned && !m->program && m->loadCount == 0 && m->seq > before) m->pinned = false;
      ++m->loadCount;
      extra = true;
    } else {
      auto m = std::make_unique<Module>();
      m->dl = dl;
      m->loadCount = 1;
      FillPaths(*m, host);
      h = Register(std::move(m));
      if (!h) extra = true;
    }
  }
  if (extra) ::dlclose(dl);
  return h;
}

PLATAPI HMODULE LoadLibraryA(LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryW(AnsiToUtf16(name).c_str());
}

PLATAPI BOOL FreeLibrary(HMODULE module) {
  void* dl = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(TableLock());
    Module* m = Get(module);
    if (!m) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (m->loadCount == 0) return TRUE;  // pinned: stays
    if (--m->loadCount > 0 || m->pinned) return TRUE;
    dl = m->dl;
    Unlist(module);
    ReleaseModuleResources(module);
    ReleaseHandle(module, Kind::Module);
  }
  ::dlclose(dl);
  return TRUE;
}

PLATAPI FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  void* dl;
  {
    HMODULE h = module ? module : Program();
    std::lock_guard<std::recursive_mutex> g(TableLock());
    Module* m = Get(h);
    if (!m) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    dl = m->dl;
  }
  if (IS_INTRESOURCE(name) || !*name) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // dlsym also searches the object's dependencies: only what lies in the
  // object itself counts.
  void* tableFn = ::dlsym(dl, "PlatExportTable");
  if (tableFn && InObject(tableFn, dl)) {
    const PLATEXPORT* table = reinterpret_cast<const PLATEXPORT* (*)(void)>(tableFn)();
    for (const PLATEXPORT* e = table; e && e->name; ++e)
      if (std::strcmp(e->name, name) == 0) return reinterpret_cast<FARPROC>(e->proc);
  }
  void* sym = ::dlsym(dl, name);
  if (sym && InObject(sym, dl)) return reinterpret_cast<FARPROC>(sym);
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

PLATAPI DWORD GetModuleFileNameW(HMODULE module, LPWSTR buf, DWORD size) {
  std::u16string path;
  {
    HMODULE h = module ? module : Program();
    std::lock_guard<std::recursive_mutex> g(TableLock());
    Module* m = Get(h);
    if (!m) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    path = m->winPath;
  }
  return CopyOut(path, buf, size);
}

PLATAPI DWORD GetModuleFileNameA(HMODULE module, LPSTR buf, DWORD size) {
  if (!buf && size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string path;
  {
    HMODULE h = module ? module : Program();
    std::lock_guard<std::recursive_mutex> g(TableLock());
    Module* m = Get(h);
    if (!m) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    path = m->winPath;
  }
  std::string a = Utf16ToAnsi(path);
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (a.size() < size) {
    std::memcpy(buf, a.c_str(), a.size() + 1);
    return static_cast<DWORD>(a.size());
  }
  std::memcpy(buf, a.data(), size - 1);
  buf[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

PLATAPI HMODULE GetModuleHandleW(LPCWSTR name) {
  if (!name) return Program();
  std::u16string_view n(name);
  HMODULE h = nullptr;
  if (!n.empty()) {
    Program();  // the program can be named too
    if (HasSeparator(n)) {
      std::string host;
      if (ResolveModuleFile(n, true, host) == 0) {
        std::lock_guard<std::recursive_mutex> g(TableLock());
        h = FindByFile(host);
      }
    } else {
      std::lock_guard<std::recursive_mutex> g(TableLock());
      h = FindByBaseName(WithDefaultExtension(n));
    }
  }
  if (!h) SetLastError(ERROR_MOD_NOT_FOUND);
  return h;
}
