/*
 * Exercises a Windows-style module, resource and version API that runs on Linux shared libraries.
 * Tests derived from the machine fixture first place library files under the host directory
 * standing for drive C, then reach them through Windows paths and compare both results and
 * last-error codes. The tests at the end need no machine: they build version blocks or resource
 * records in memory and query or inspect the bytes. Loaded modules and their reference counts are
 * shared by the whole process, so a test that loads a library has to release it, or later
 * expectations about handles change.
 */
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "plat/files.h"
#include "plat/loader.h"
#include "plat/machine.h"

namespace fs = std::filesystem;

// The test program's own resources: a version and one data record.
PLAT_VERSION_RESOURCE_TYPE(MAKELONG(3, 7), MAKELONG(1, 2), MAKELONG(0, 7), 0, VFT_APP);
// ProgramResources finds this record by id 42 and expects size 4. The version above is checked by
// VersionInfoOfTheProgram: MAKELONG takes the low word first, so MAKELONG(3, 7) becomes
// 0x00070003, which reads as 7.3.
PLAT_RESOURCE(RT_RCDATA_ID, 42, 4){1, 2, 3, 4};

namespace {

// The build supplies this directory as a string literal. Callers add the slash before the file
// name themselves.
const std::string kFixtures = ORRI_FIXTURE_DIR;

// A file that can't be opened gives an empty string and no error, so a caller that indexes into
// the bytes has to check the size first.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A null module means the program itself. The string is cut to the returned length, so a failed
// call gives an empty path; a path of up to 1023 units fits whole beside its terminator.
std::u16string ModulePath(HMODULE m) {
  WCHAR buf[1024];
  DWORD n = GetModuleFileNameW(m, buf, 1024);
  return std::u16string(buf, n);
}

std::string Narrow(std::u16string_view s) { return plat::Utf16ToUtf8(s); }

// The caller chooses the function type and nothing checks it against the exported function, so a
// wrong signature goes unnoticed until the call. A failed lookup stays null through both casts.
template <class F>
F Proc(HMODULE m, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

class Loader : public MachineTest {
 protected:
  // Copies a fixture into the machine, e.g. Install("fixplug.dll", "DRIVERS/PLUGIN.DLL").
  void Install(const std::string& fixture, const std::string& dest) {
    // The destination is a host path, so its letter case is what the disk really holds. Tests then
    // ask with other casing to show that the lookup ignores case.
    fs::path to = HostPath("drives/c/" + dest);
    fs::create_directories(to.parent_path());
    // Overwriting lets a destination that already exists be installed again; without the option
    // the copy would throw.
    fs::copy_file(kFixtures + "/" + fixture, to, fs::copy_options::overwrite_existing);
  }
  void WriteC(const std::string& dest, const std::string& bytes) { WriteHostFile("drives/c/" + dest, bytes); }
};

TEST_F(Loader, SameModuleThroughPathCaseBareNameAndSymlink) {
  Install("fixplug.dll", "WINDOWS/system32/plugin.dll");
  fs::create_symlink(HostPath("drives/c/WINDOWS/system32/plugin.dll"), HostPath("drives/c/link.dll"));

  // The first load creates the module. The loads below name the same file in other ways and have
  // to return this handle, each adding one reference.
  HMODULE a = LoadLibraryW(u"C:\\WINDOWS\\system32\\plugin.dll");
  ASSERT_NE(a, nullptr) << GetLastError();
  EXPECT_EQ(LoadLibraryW(u"c:\\windows\\SYSTEM32\\PLUGIN.DLL"), a);
  EXPECT_EQ(LoadLibraryW(u"c:/windows/system32/plugin"), a) << "\".DLL\" is appended to a path too";
  EXPECT_EQ(LoadLibraryW(u"PLUGIN"), a) << "bare name of a loaded module";
  EXPECT_EQ(LoadLibraryW(u"C:\\LINK.DLL"), a) << "a symlink to the same file";
  EXPECT_EQ(LoadLibraryA("plugin.dll"), a);
  EXPECT_EQ(GetModuleHandleW(u"Plugin.Dll"), a);
  EXPECT_EQ(GetModuleHandleW(u"plugin"), a);
  EXPECT_EQ(GetModuleHandleW(u"C:\\WINDOWS\\SYSTEM32\\PLUGIN.DLL"), a);
  // The path reported has the casing of the file on disk, not that of the later requests.
  EXPECT_EQ(ModulePath(a), u"C:\\WINDOWS\\system32\\plugin.dll");
  // LoadLibraryW succeeded five times and LoadLibraryA once, which makes six references;
  // GetModuleHandleW adds none. Six releases therefore succeed and the seventh, below, has to
  // fail. Adding a load above means raising this count.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(FreeLibrary(a)) << i;
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(a));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetModuleHandleW(u"plugin.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(Loader, BareNameIsSearchedInSystemWindowsAndCurrentDirectory) {
  struct Case {
    const char* installAt;
    const char16_t* load;
    const char16_t* expectPath;
  } cases[] = {
      {"WINDOWS/system32/fixplug.dll", u"FIXPLUG", u"C:\\WINDOWS\\system32\\fixplug.dll"},
      {"WINDOWS/fixplug.dll", u"fixplug.dll", u"C:\\WINDOWS\\fixplug.dll"},
      {"WORK/fixplug.dll", u"FixPlug.DLL", u"C:\\WORK\\fixplug.dll"},
  };
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\"));
  fs::create_directories(HostPath("drives/c/WORK"));
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\WORK"));
  // One copy exists at a time, and it is unloaded before the next round. A module left loaded
  // would satisfy the bare name from memory, and a file left behind could be found in the wrong
  // directory.
  for (const Case& c : cases) {
    Install("fixplug.dll", c.installAt);
    HMODULE m = LoadLibraryW(c.load);
    ASSERT_NE(m, nullptr) << c.installAt << " " << GetLastError();
    EXPECT_EQ(ModulePath(m), c.expectPath);
    EXPECT_TRUE(FreeLibrary(m));
    fs::remove(HostPath(std::string("drives/c/") + c.installAt));
  }
  // Puts the current directory back at the root, out of the WORK directory made for this test.
  SetCurrentDirectoryW(u"C:\\");
}

TEST_F(Loader, LoadFailures) {
  WriteC("DRIVERS/TEXT.DLL", "this is not a library\n");
  Install("fixplug.dll", "DRIVERS/whole.dll");
  std::string lib = ReadFile(HostPath("drives/c/DRIVERS/whole.dll"));
  // Three cuts of a good library: half of it, one byte short, and the bare 52 bytes of a 32-bit
  // ELF header. They open as files and begin like a library, so the refusal has to come from
  // noticing that the rest is absent.
  WriteC("DRIVERS/HALF.DLL", lib.substr(0, lib.size() / 2));
  WriteC("DRIVERS/SHORT.DLL", lib.substr(0, lib.size() - 1));
  WriteC("DRIVERS/HEAD.DLL", lib.substr(0, 52));
  std::string exe = ReadFile("/proc/self/exe");
  // The running program is a complete executable image but not a shared library, so it has to be
  // refused for its kind and not for damage.
  WriteC("DRIVERS/PROGRAM.DLL", exe);
  // A directory with a library's name counts as not found, not as a bad format.
  fs::create_directories(HostPath("drives/c/DRIVERS/DIR.DLL"));
  // The error tells how far the load came: no such file, a name with a forbidden character, or a
  // file that is no usable library. In the last case the extra ".." steps stop at the drive root,
  // so the path still reaches TEXT.DLL and gives ERROR_BAD_EXE_FORMAT; climbing above the root
  // would give ERROR_MOD_NOT_FOUND.
  struct Case {
    const char16_t* name;
    DWORD error;
  } cases[] = {
      {u"", ERROR_MOD_NOT_FOUND},
      {u"nothere", ERROR_MOD_NOT_FOUND},
      {u"nothere.dll", ERROR_MOD_NOT_FOUND},
      {u"C:\\NOPE\\X.DLL", ERROR_MOD_NOT_FOUND},
      {u"Q:\\X.DLL", ERROR_MOD_NOT_FOUND},
      {u"C:\\DRIVERS\\DIR.DLL", ERROR_MOD_NOT_FOUND},
      {u"C:\\DRIVERS\\bad<name.dll", ERROR_INVALID_NAME},
      {u"C:\\DRIVERS\\TEXT.DLL", ERROR_BAD_EXE_FORMAT},
      {u"C:\\DRIVERS\\HALF.DLL", ERROR_BAD_EXE_FORMAT},
      {u"C:\\DRIVERS\\SHORT.DLL", ERROR_BAD_EXE_FORMAT},
      {u"C:\\DRIVERS\\HEAD.DLL", ERROR_BAD_EXE_FORMAT},
      {u"C:\\DRIVERS\\PROGRAM.DLL", ERROR_BAD_EXE_FORMAT},
      {u"C:\\DRIVERS\\..\\..\\..\\DRIVERS\\text.dll", ERROR_BAD_EXE_FORMAT},
  };
  for (const Case& c : cases) {
    // Cleared for each case, since neighbouring cases expect the same code and a leftover value
    // would hide a call that sets none.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(c.name), nullptr) << Narrow(c.name);
    EXPECT_EQ(GetLastError(), c.error) << Narrow(c.name);
  }
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Loader, ExportedNames) {
  Install("fixplug.dll", "DRIVERS/PLUGIN.DLL");
  HMODULE m = LoadLibraryW(u"C:\\DRIVERS\\PLUGIN.DLL");
  ASSERT_NE(m, nullptr) << GetLastError();

  // The name is decorated in the stdcall style: a leading underscore, then "@" and the size of the
  // arguments, 8 bytes for two 4-byte integers. The lookup takes the name literally, decoration
  // included.
  auto call = Proc<INT_PTR (*)(int, int)>(m, "_FixtureCall@8");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call(3, 4), 304);
  auto plain = Proc<INT_PTR (*)()>(m, "FixturePlain");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain(), 42);
  auto exported = Proc<INT_PTR (*)(int)>(m, "FixtureExported");
  ASSERT_NE(exported, nullptr) << "an ordinary exported symbol";
  EXPECT_EQ(exported(9), 10);

  const char* missing[] = {"FixtureHidden",    // hidden symbol
                           "FixtureCall",      // only the decorated name is exported
                           "_fixturecall@8",   // names are case-sensitive
                           "malloc",           // libc, a dependency
                           "LoadLibraryW",     // the platform layer, a dependency
                           "PlatModuleFromAddress",
                           ""};
  // A lookup that went on into dependencies, as dlsym does with a library handle, would find
  // malloc and LoadLibraryW. These misses hold GetProcAddress to what the module itself exports.
  for (const char* name : missing) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(m, name), nullptr) << name;
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << name;
  }
  SetLastError(0);
  // An ordinal arrives as a small number in place of a string pointer, here the value 1. It has to
  // be recognised before the name is read, or the read would fault; null below is the same kind of
  // input.
  EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(1)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(m, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  ASSERT_TRUE(FreeLibrary(m));
  SetLastError(0);
  // A handle is looked up, not dereferenced: one whose module is gone and an arbitrary number both
  // end in ERROR_INVALID_HANDLE.
  EXPECT_EQ(GetProcAddress(m, "FixturePlain"), nullptr) << "stale module";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(0x12345678), "FixturePlain"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Loader, ReferenceCountAndStaleHandles) {
  Install("fixplug.dll", "DRIVERS/PLUGIN.DLL");
  HMODULE a = LoadLibraryW(u"C:\\DRIVERS\\PLUGIN.DLL");
  ASSERT_NE(a, nullptr);
  // Different casing, same file: the count is now two, so the first release below leaves the
  // module usable and the second unloads it.
  HMODULE b = LoadLibraryW(u"C:\\DRIVERS\\plugin.dll");
  EXPECT_EQ(a, b);
  EXPECT_TRUE(FreeLibrary(a));
  // Still loaded: one reference is left.
  auto plain = Proc<INT_PTR (*)()>(a, "FixturePlain");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain(), 42);
  EXPECT_TRUE(FreeLibrary(a));
  WCHAR buf[64];
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(a));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  // Functions other than FreeLibrary have to refuse the stale handle as well, instead of reading a
  // module that no longer exists.
  EXPECT_EQ(GetModuleFileNameW(a, buf, 64), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_EQ(FindResourceW(a, MAKEINTRESOURCEW(7), RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FreeLibrary(INVALID_HANDLE_VALUE));

  // Loading again gives a new module, not the stale handle.
  HMODULE c = LoadLibraryW(u"C:\\DRIVERS\\PLUGIN.DLL");
  ASSERT_NE(c, nullptr);
  // If the handle were simply the address where the library is mapped, a reload could land at the
  // same place and bring an old copy of the handle back to life.
  EXPECT_NE(c, a);
  EXPECT_TRUE(FreeLibrary(c));
}

TEST_F(Loader, ConstructorRegisteredModuleIsTheLoadedOne) {
  Install("fixplug.dll", "DRIVERS/PLUGIN.DLL");
  // The second round shows that unloading also drops what the constructor registered; a leftover
  // entry would make the new load return or report the old module.
  for (int round = 0; round < 2; ++round) {
    HMODULE m = LoadLibraryW(u"C:\\DRIVERS\\PLUGIN.DLL");
    ASSERT_NE(m, nullptr);
    auto self = Proc<HMODULE (*)()>(m, "FixtureSelf");
    ASSERT_NE(self, nullptr);
    // The library reports its own module handle. It has to equal the one LoadLibraryW returned, so
    // registration during the load and the load itself must end up as one module.
    EXPECT_EQ(self(), m) << "round " << round;
    EXPECT_EQ(PlatModuleFromAddress(reinterpret_cast<const void*>(self)), m);
    // Its constructor's registration belongs to this load: one FreeLibrary unloads it.
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_FALSE(FreeLibrary(m)) << "round " << round;
  }
}

TEST_F(Loader, DependencyIsRegisteredAndSharedWithLaterLoad) {
  // Once loaded, fixbase.dll stays, and satisfies fixempty.dll's dependency
  // by its name from then on, as the dynamic loader does.
  if (GetModuleHandleW(u"fixbase.dll")) GTEST_SKIP() << "fixbase.dll is loaded from an earlier repetition";
  Install("fixbase.dll", "DRIVERS/fixbase.dll");
  Install("fixempty.dll", "DRIVERS/fixempty.dll");
  HMODULE empty = LoadLibraryW(u"C:\\DRIVERS\\FIXEMPTY.DLL");
  ASSERT_NE(empty, nullptr) << GetLastError();
  // fixbase.dll came in as a dependency and registered itself.
  HMODULE base = GetModuleHandleW(u"FIXBASE.DLL");
  ASSERT_NE(base, nullptr);
  EXPECT_NE(base, empty);
  EXPECT_EQ(ModulePath(base), u"C:\\DRIVERS\\fixbase.dll");
  // This load takes a reference of its own on the dependency, which the first FreeLibrary(base)
  // below gives back.
  EXPECT_EQ(LoadLibraryW(u"C:\\DRIVERS\\FIXBASE.DLL"), base);
  auto self = Proc<HMODULE (*)()>(base, "BaseSelf");
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self(), base);
  auto call = Proc<INT_PTR (*)(int)>(base, "_BaseCall@4");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call(21), 42);
  // What the dependency exports is not the dependent's.
  for (const char* name : {"_BaseCall@4", "BaseSelf", "BaseExported", "PlatExportTable", "UseBase"}) {
    SetLastError(0);
    // The loaded dependency does not widen the search: a name exported by fixbase.dll is reported
    // as not found when asked of fixempty.dll.
    EXPECT_EQ(GetProcAddress(empty, name), nullptr) << name;
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << name;
  }
  EXPECT_TRUE(FreeLibrary(base));
  EXPECT_TRUE(FreeLibrary(empty));
  // A dependency stays registered (pinned) after the loads are gone.
  EXPECT_EQ(GetModuleHandleW(u"fixbase.dll"), base);
  // Releasing a pinned module reports success without unloading it. The call to self() afterwards
  // depends on that, since it runs code inside the library.
  EXPECT_TRUE(FreeLibrary(base));
  EXPECT_EQ(self(), base);
}

TEST_F(Loader, ModuleFileNameBuffers) {
  Install("fixplug.dll", "DRIVERS/PLUGIN.DLL");
  HMODULE m = LoadLibraryW(u"C:\\DRIVERS\\PLUGIN.DLL");
  ASSERT_NE(m, nullptr);
  const std::u16string full = u"C:\\DRIVERS\\PLUGIN.DLL";
  const DWORD len = static_cast<DWORD>(full.size());
  // The path has 21 units. Size 22 holds it with its terminator and returns 21 with no error. Size
  // 21 also returns 21 but stores 20 units and a terminator, so the two differ by the error code
  // alone. Size 5 stores "C:\D" and returns 5.
  struct Case {
    DWORD size;
    DWORD ret;
    DWORD error;  // 0: unchanged
    size_t copied;
  } cases[] = {
      {len + 10, len, 0, len},
      {len + 1, len, 0, len},
      {len, len, ERROR_INSUFFICIENT_BUFFER, len - 1},
      {5, 5, ERROR_INSUFFICIENT_BUFFER, 4},
      {1, 1, ERROR_INSUFFICIENT_BUFFER, 0},
      {0, 0, ERROR_INSUFFICIENT_BUFFER, 0},
  };
  for (const Case& c : cases) {
    // The vector is longer than the largest size passed, 31, so the element right after the stated
    // buffer exists and its '#' shows whether the call wrote too far.
    std::vector<WCHAR> buf(40, u'#');
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(m, buf.data(), c.size), c.ret) << c.size;
    EXPECT_EQ(GetLastError(), c.error) << c.size;
    // With size 0 not even a terminator is written, so there is no string to read; the '#' check
    // below then covers the first element.
    if (c.size) {
      EXPECT_EQ(std::u16string(buf.data()), full.substr(0, c.copied)) << c.size;
    }
    EXPECT_EQ(buf[c.size], u'#') << "nothing written past the buffer, size " << c.size;

    // The ANSI call counts bytes where the wide one counts units. The path is plain ASCII, so one
    // table of expectations serves both.
    std::vector<char> abuf(40, '#');
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(m, abuf.data(), c.size), c.ret) << c.size;
    EXPECT_EQ(GetLastError(), c.error) << c.size;
    if (c.size) {
      EXPECT_EQ(std::string(abuf.data()), Narrow(full.substr(0, c.copied))) << c.size;
    }
    EXPECT_EQ(abuf[c.size], '#');
  }
  EXPECT_EQ(GetModuleFileNameW(m, nullptr, 10), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  FreeLibrary(m);
}

TEST_F(Loader, ProgramAndPlatformModules) {
  HMODULE prog = GetModuleHandleW(nullptr);
  ASSERT_NE(prog, nullptr);
  EXPECT_EQ(GetModuleHandleW(nullptr), prog);
  // A function compiled into the test serves as an address known to lie inside the program's
  // image.
  EXPECT_EQ(PlatModuleFromAddress(reinterpret_cast<const void*>(&ReadFile)), prog);
  // Outside the machine root: the host path with '\' for '/'.
  char exe[4096];
  // readlink adds no terminator, so the string below is built from the returned length, after the
  // check that it is positive.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  std::string expect(exe, static_cast<size_t>(n));
  for (char& c : expect)
    if (c == '/') c = '\\';
  std::u16string path = ModulePath(nullptr);
  EXPECT_EQ(Narrow(path), expect);
  EXPECT_EQ(ModulePath(prog), path);
  // A trailing '.' keeps ".DLL" from being appended.
  EXPECT_EQ(GetModuleHandleW((path + u".").c_str()), prog) << "the reported path names the program again";
  // Without the dot the request becomes the path plus ".DLL", which names no loaded module. This
  // relies on the test program's file name having no extension.
  EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
  // As with a pinned dependency, the release reports success and leaves the module in place.
  EXPECT_TRUE(FreeLibrary(prog)) << "the program stays";
  EXPECT_EQ(GetModuleHandleW(nullptr), prog);

  // The test needs the platform layer to be a shared library. Linked statically, its functions
  // would lie in the program's image and this handle would equal prog.
  HMODULE plat = PlatModuleFromAddress(reinterpret_cast<const void*>(&LoadLibraryW));
  ASSERT_NE(plat, nullptr);
  EXPECT_NE(plat, prog);
  EXPECT_EQ(PlatModuleFromAddress(reinterpret_cast<const void*>(&GetProcAddress)), plat);
  std::string platPath = Narrow(ModulePath(plat));
  EXPECT_NE(platPath.find("libplatform.so"), std::string::npos) << platPath;
  EXPECT_EQ(GetModuleHandleW(ModulePath(plat).c_str()), plat);
  EXPECT_EQ(Proc<HMODULE (*)(LPCWSTR)>(plat, "LoadLibraryW"), &LoadLibraryW);

  // Stack and heap are valid memory that belongs to no module, so an address counts only when it
  // falls inside a loaded image, not when it is merely near one.
  int local = 0;
  std::vector<int> heap(100);
  SetLastError(0);
  EXPECT_EQ(PlatModuleFromAddress(nullptr), nullptr);
  EXPECT_EQ(PlatModuleFromAddress(&local), nullptr);
  EXPECT_EQ(PlatModuleFromAddress(heap.data()), nullptr);
  EXPECT_EQ(GetModuleHandleW(u""), nullptr);
  EXPECT_EQ(GetModuleHandleW(u"C:\\NOPE.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(Loader, Resources) {
  Install("fixplug.dll", "DRIVERS/PLUGIN.DLL");
  HMODULE m = LoadLibraryW(u"C:\\DRIVERS\\PLUGIN.DLL");
  ASSERT_NE(m, nullptr);
  // An id can be given as a number or as "#" and decimal digits, with leading zeros allowed; "#10"
  // is the type RT_RCDATA. The payloads include an empty one and lengths of 5, 6 and 9, which are
  // not multiples of four.
  struct Found {
    LPCWSTR name;
    LPCWSTR type;
    std::string bytes;
  } found[] = {
      {MAKEINTRESOURCEW(7), RT_RCDATA, "hello"},
      {u"#7", RT_RCDATA, "hello"},
      {u"#0007", u"#10", "hello"},
      {MAKEINTRESOURCEW(8), RT_RCDATA, "padded"},
      {MAKEINTRESOURCEW(300), RT_RCDATA, ""},
      {MAKEINTRESOURCEW(11), RT_RCDATA, "ninebytes"},
  };
  for (const Found& f : found) {
    HRSRC r = FindResourceW(m, f.name, f.type);
    ASSERT_NE(r, nullptr) << f.bytes;
    // The record with no bytes still has to give a valid handle and a pointer that isn't null; its
    // size alone shows that it is empty.
    HGLOBAL g = LoadResource(m, r);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(SizeofResource(m, r), f.bytes.size());
    auto* p = static_cast<const char*>(LockResource(g));
    ASSERT_NE(p, nullptr);
    // Built with an explicit length, because a resource is raw data with no terminator promised.
    EXPECT_EQ(std::string(p, f.bytes.size()), f.bytes);
    // The start has to stay on a 4-byte boundary even after a record of odd length such as
    // "ninebytes".
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4, 0u);
    EXPECT_EQ(LockResource(LoadResource(m, r)), p) << "stable bytes";
    EXPECT_TRUE(FreeResource(g));
    // Freeing the resource changes nothing: the same name still leads to the same handle.
    EXPECT_EQ(FindResourceW(m, f.name, f.type), r);
  }
  // The type decides the error first: if the module has no record of that type the type is
  // reported, otherwise the name. Id 7 exists, yet with type 99 it gives
  // ERROR_RESOURCE_TYPE_NOT_FOUND. "#99999" fails because ids are 16 bits wide, at most 65535.
  struct Missing {
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;
  } missing[] = {
      {MAKEINTRESOURCEW(9), RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {MAKEINTRESOURCEW(2), RT_VERSION, ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"HELLO", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"#", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"#7x", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"#99999", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {nullptr, RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {MAKEINTRESOURCEW(7), MAKEINTRESOURCEW(99), ERROR_RESOURCE_TYPE_NOT_FOUND},
      {MAKEINTRESOURCEW(7), u"RCDATA", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {MAKEINTRESOURCEW(7), nullptr, ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  for (const Missing& c : missing) {
    SetLastError(0);
    EXPECT_EQ(FindResourceW(m, c.name, c.type), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  HRSRC ver = FindResourceW(m, MAKEINTRESOURCEW(1), RT_VERSION);
  ASSERT_NE(ver, nullptr);
  EXPECT_EQ(SizeofResource(m, ver), kPlatVersionInfoSize);
  // Built with the low word first, MAKELONG(3, 2) is 0x00020003, version 2.3. The comparison
  // covers the entire block, so header, key and padding have to match as well as the numbers.
  constexpr auto expect = PlatVersionInfoBytes(MAKELONG(3, 2), MAKELONG(5, 4), MAKELONG(0, 2), MAKELONG(1, 0));
  EXPECT_EQ(std::memcmp(LockResource(LoadResource(m, ver)), expect.data(), expect.size()), 0);

  // Handles die with the module.
  HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(7), RT_RCDATA);
  ASSERT_TRUE(FreeLibrary(m));
  SetLastError(0);
  EXPECT_EQ(LoadResource(m, r), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // No module is passed here, so LockResource itself has to recognise that the record's library is
  // gone; the old pointer would lead into unmapped memory.
  EXPECT_EQ(LockResource(r), nullptr);
  EXPECT_EQ(SizeofResource(m, r), 0u);
  EXPECT_EQ(LockResource(nullptr), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
}

TEST_F(Loader, ProgramResources) {
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(42), RT_RCDATA);
  ASSERT_NE(r, nullptr) << GetLastError();
  // Null and the program's own handle have to name the same module, down to returning an identical
  // resource handle.
  EXPECT_EQ(FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(42), RT_RCDATA), r);
  ASSERT_EQ(SizeofResource(nullptr, r), 4u);
  const BYTE* p = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, r)));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[3], 4);
  // The program's own bytes, compiled in, are the same as read from its file.
  const VS_FIXEDFILEINFO* fixed = nullptr;
  HRSRC v = FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_VERSION);
  ASSERT_NE(v, nullptr);
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(LockResource(LoadResource(nullptr, v)), u"\\",
                             reinterpret_cast<LPVOID*>(const_cast<VS_FIXEDFILEINFO**>(&fixed)), &len));
  EXPECT_EQ(fixed->dwFileType, VFT_APP);
}

// Returns a copy, so the result doesn't depend on the block's lifetime. It uses EXPECT and not
// ASSERT, because ASSERT can't be used in a function that returns a value; after a failed query
// the caller gets a zeroed structure.
VS_FIXEDFILEINFO FixedOf(const std::vector<BYTE>& block) {
  LPVOID p = nullptr;
  UINT len = 0;
  VS_FIXEDFILEINFO f{};
  EXPECT_TRUE(VerQueryValueW(block.data(), u"\\", &p, &len));
  EXPECT_EQ(len, sizeof(VS_FIXEDFILEINFO));
  if (p) {
    // The fixed part starts at 40: 6 bytes of header, then 15 characters and a terminator at 2
    // bytes each make 38, padded to a multiple of four.
    EXPECT_EQ(static_cast<const BYTE*>(p), block.data() + 40) << "a pointer into the block";
    std::memcpy(&f, p, sizeof f);
  }
  return f;
}

TEST_F(Loader, VersionInfoOfLibraryFileNotLoaded) {
  Install("fixplug.dll", "DRIVERS/PLUGIN.DLL");
  // Starts at a nonzero value, so the check for 0 below proves that the call wrote it.
  DWORD handle = 77;
  DWORD size = GetFileVersionInfoSizeW(u"C:\\DRIVERS\\PLUGIN.DLL", &handle);
  ASSERT_EQ(size, kPlatVersionInfoSize) << GetLastError();
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(GetFileVersionInfoSizeA("c:\\drivers\\plugin.dll", nullptr), size);
  EXPECT_EQ(GetModuleHandleW(u"PLUGIN.DLL"), nullptr) << "reading the version does not load";

  // Eight extra bytes filled with 0xCC stand behind the block and reveal a copy longer than the
  // size asked for.
  std::vector<BYTE> block(size + 8, 0xCC);
  ASSERT_TRUE(GetFileVersionInfoW(u"C:\\DRIVERS\\PLUGIN.DLL", 0, size, block.data()));
  EXPECT_EQ(block[size], 0xCC) << "no more than the block is copied";
  VS_FIXEDFILEINFO f = FixedOf(block);
  EXPECT_EQ(f.dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(f.dwStrucVersion, VS_FFI_STRUCVERSION);
  EXPECT_EQ(f.dwFileVersionMS, 0x00020003u);
  EXPECT_EQ(f.dwFileVersionLS, 0x00040005u);
  EXPECT_EQ(f.dwProductVersionMS, 0x00020000u);
  EXPECT_EQ(f.dwProductVersionLS, 1u);
  EXPECT_EQ(f.dwFileType, VFT_DLL);
  // The key of the root node as the format has it.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(block.data() + 6)), u"VS_VERSION_INFO");

  std::vector<BYTE> a(size);
  ASSERT_TRUE(GetFileVersionInfoA("C:\\DRIVERS\\PLUGIN.DLL", 0, size, a.data()));
  EXPECT_EQ(std::memcmp(a.data(), block.data(), size), 0);

  LPVOID p;
  UINT len;
  // This block holds just the fixed part, so paths to strings and translations fail while the root
  // query succeeds.
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\ProductName", &p, &len));
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &p, &len));
  EXPECT_TRUE(VerQueryValueA(block.data(), "\\", &p, &len));

  // A short buffer gets the start of the block, which stays self-consistent.
  std::vector<BYTE> shortBuf(20, 0xCC);
  ASSERT_TRUE(GetFileVersionInfoW(u"C:\\DRIVERS\\PLUGIN.DLL", 0, 16, shortBuf.data()));
  EXPECT_EQ(shortBuf[16], 0xCC);
  // VerQueryValueW is told no buffer size and has to rely on the length stored in the block. That
  // length must therefore not promise more than the 16 bytes delivered, or the query would read on
  // to offset 40.
  EXPECT_FALSE(VerQueryValueW(shortBuf.data(), u"\\", &p, &len));
}

TEST_F(Loader, VersionInfoOfTheProgram) {
  std::u16string self = ModulePath(nullptr);
  // The reported path is used as it stands. Unlike the module functions, the version functions add
  // no ".DLL", so no trailing dot is needed.
  DWORD size = GetFileVersionInfoSizeW(self.c_str(), nullptr);
  ASSERT_EQ(size, kPlatVersionInfoSize) << GetLastError();
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(self.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO f = FixedOf(block);
  EXPECT_EQ(f.dwFileVersionMS, 0x00070003u);
  EXPECT_EQ(f.dwFileVersionLS, 0x00020001u);
  EXPECT_EQ(f.dwProductVersionMS, 0x00070000u);
  EXPECT_EQ(f.dwFileType, VFT_APP);
}

TEST_F(Loader, VersionInfoFailures) {
  Install("fixplug.dll", "DRIVERS/PLUGIN.DLL");
  Install("fixempty.dll", "DRIVERS/EMPTY.DLL");
  WriteC("DRIVERS/TEXT.DLL", "just text");
  WriteC("DRIVERS/ZERO.DLL", "");
  // A file that exists but yields no version gives ERROR_RESOURCE_TYPE_NOT_FOUND, whether it is a
  // library, text or empty. A missing file or a directory gives ERROR_FILE_NOT_FOUND, and so does
  // "PLUGIN", since the extension isn't filled in.
  struct Case {
    const char16_t* file;
    DWORD error;
  } cases[] = {
      {u"C:\\DRIVERS\\EMPTY.DLL", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {u"C:\\DRIVERS\\TEXT.DLL", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {u"C:\\DRIVERS\\ZERO.DLL", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {u"C:\\DRIVERS\\NONE.DLL", ERROR_FILE_NOT_FOUND},
      {u"C:\\DRIVERS\\PLUGIN", ERROR_FILE_NOT_FOUND},
      {u"C:\\DRIVERS", ERROR_FILE_NOT_FOUND},
      {u"", ERROR_FILE_NOT_FOUND},
      {u"C:\\DRIVERS\\a|b.dll", ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    DWORD handle = 5;
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(c.file, &handle), 0u) << Narrow(c.file);
    EXPECT_EQ(GetLastError(), c.error) << Narrow(c.file);
    // The handle is set to zero even when the call fails.
    EXPECT_EQ(handle, 0u);
    BYTE buf[100];
    SetLastError(0);
    EXPECT_FALSE(GetFileVersionInfoW(c.file, 0, sizeof buf, buf)) << Narrow(c.file);
    EXPECT_EQ(GetLastError(), c.error) << Narrow(c.file);
  }
  SetLastError(0);
  EXPECT_EQ(GetFileVersionInfoSizeW(nullptr, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetFileVersionInfoSizeA(nullptr, nullptr), 0u);
  EXPECT_FALSE(GetFileVersionInfoW(u"C:\\DRIVERS\\PLUGIN.DLL", 0, 10, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Truncated and damaged copies of a library: no resources, never a crash.
TEST_F(Loader, DamagedFilesHaveNoResources) {
  std::string lib = ReadFile(kFixtures + "/fixplug.dll");
  // The reads and patches below index straight into the bytes, so a fixture that is missing, and
  // therefore read as empty, has to stop the test here.
  ASSERT_GT(lib.size(), 4096u);
  // Takes the text by value and returns the changed copy, so each case starts from the intact
  // library and carries one kind of damage.
  auto put32 = [](std::string s, size_t at, uint32_t v) {
    std::memcpy(&s[at], &v, 4);
    return s;
  };
  auto put16 = [](std::string s, size_t at, uint16_t v) {
    std::memcpy(&s[at], &v, 2);
    return s;
  };
  // Offsets follow the 32-bit ELF header: 32 holds the position of the section headers, 46 the
  // size of one, 48 their count and 50 the index of the section that holds their names.
  uint32_t shoff;
  std::memcpy(&shoff, &lib[32], 4);
  uint16_t shnum, shstrndx;
  std::memcpy(&shnum, &lib[48], 2);
  std::memcpy(&shstrndx, &lib[50], 2);
  ASSERT_LT(shstrndx, shnum);
  // A section header is 40 bytes long, with the section's file offset at 16 and its size at 20.
  // The two name table cases patch those fields.
  size_t strHdr = shoff + size_t(shstrndx) * 40;
  // Several values are picked to overflow 32-bit arithmetic. Section headers at 0xFFFFFFF0 plus
  // one 40-byte entry wrap to 0x18, which a plain bounds check would accept. The index equal to
  // the count is the first one out of range.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"4 bytes", lib.substr(0, 4)},
      {"header only", lib.substr(0, 52)},
      {"half", lib.substr(0, lib.size() / 2)},
      {"without the last byte", lib.substr(0, lib.size() - 1)},
      {"64-bit class", [&] { std::string s = lib; s[4] = 2; return s; }()},
      {"big-endian", [&] { std::string s = lib; s[5] = 2; return s; }()},
      {"section headers past the end", put32(lib, 32, 0xFFFFFFF0u)},
      {"section headers at the end", put32(lib, 32, static_cast<uint32_t>(lib.size() - 8))},
      {"huge section count", put16(lib, 48, 0xFFFF)},
      {"name table index out of range", put16(lib, 50, shnum)},
      {"extended name table index", put16(lib, 50, 0xFFFF)},
      {"short header entries", put16(lib, 46, 8)},
      {"name table past the end", put32(lib, strHdr + 16, 0xFFFFFF00u)},
      {"huge name table", put32(lib, strHdr + 20, 0x7FFFFFFFu)},
      {"no section headers", put32(lib, 32, 0)},
  };
  WCHAR path[] = u"C:\\BAD.DLL";
  for (const Case& c : cases) {
    WriteC("BAD.DLL", c.bytes);
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(path, nullptr), 0u) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND) << c.what;
  }
  // The intact file, written to the same path afterwards, is read anew.
  WriteC("BAD.DLL", lib);
  EXPECT_EQ(GetFileVersionInfoSizeW(path, nullptr), kPlatVersionInfoSize);
  // Also in the other direction: a good result for this path must not be remembered once the file
  // has changed.
  WriteC("BAD.DLL", "x");
  EXPECT_EQ(GetFileVersionInfoSizeW(path, nullptr), 0u);
}

TEST_F(Loader, ResourceRecordsWithDamagedSizes) {
  // A record whose size runs past the section is not a record.
  std::string lib = ReadFile(kFixtures + "/fixplug.dll");
  // The key in UTF-16 little-endian, spelled byte by byte. The explicit length in the search keeps
  // the embedded zeros and leaves out the literal's own terminator.
  const char key[] = "V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0";
  size_t at = lib.find(std::string(key, sizeof key - 1));
  ASSERT_NE(at, std::string::npos);
  // Room for the 6-byte block header and the 12-byte record header in front of the key; without it
  // the subtraction below would wrap.
  ASSERT_GE(at, 6u + 12u);
  size_t sizeField = at - 6 - 4;  // the record header ends right before the block
  uint32_t size;
  std::memcpy(&size, &lib[sizeField], 4);
  ASSERT_EQ(size, kPlatVersionInfoSize);
  // 0xFFFFFFFF also tests the rounding: raised to a multiple of four in 32 bits it becomes 0 and
  // would pass as an empty record. 0x1000 looks like an ordinary size and is wrong just because
  // the section ends earlier.
  for (uint32_t bad : {0x00FFFFFFu, 0xFFFFFFFFu, 0x1000u}) {
    std::string copy = lib;
    std::memcpy(&copy[sizeField], &bad, 4);
    WriteC("BAD.DLL", copy);
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\BAD.DLL", nullptr), 0u) << bad;
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND) << bad;
  }
}

// A version block with string and variable children, built as resource
// compilers lay it out.
struct Node {
  // Held without a terminator; Bytes adds it.
  std::u16string key;
  WORD type = 0;  // 1: text
  std::vector<BYTE> value;
  // Counted in UTF-16 units with the terminator for text, and in bytes for binary data, so it
  // can't be derived from value.size() alone. "Orri Printer" has 13 here but 26 bytes of value.
  WORD valueLength = 0;
  std::vector<Node> children;
};

// Pads relative to the start of this vector. A child built on its own stays aligned because its
// parent inserts it at a multiple of four.
void Pad4(std::vector<BYTE>& b) {
  while (b.size() % 4) b.push_back(0);
}

// Turns a node and, by recursion, its children into bytes. The six header bytes are reserved first
// and filled last, since the length is known once the children are in. The "Translation" node
// takes 6 bytes of header and 24 of key, is padded from 30 to 32, and ends at 36 with its 4-byte
// value.
std::vector<BYTE> Bytes(const Node& n) {
  std::vector<BYTE> b(6, 0);
  for (char16_t c : n.key) {
    b.push_back(static_cast<BYTE>(c));
    b.push_back(static_cast<BYTE>(c >> 8));
  }
  b.push_back(0);
  b.push_back(0);
  Pad4(b);
  b.insert(b.end(), n.value.begin(), n.value.end());
  for (const Node& c : n.children) {
    // Padding goes in front of a child and not behind it, so a node's own length leaves out the
    // gap to its next sibling while the parent's length includes it.
    Pad4(b);
    std::vector<BYTE> cb = Bytes(c);
    b.insert(b.end(), cb.begin(), cb.end());
  }
  // Length and value length are 16-bit fields, low byte first, so a node has to stay below 65536
  // bytes.
  b[0] = static_cast<BYTE>(b.size());
  b[1] = static_cast<BYTE>(b.size() >> 8);
  b[2] = static_cast<BYTE>(n.valueLength);
  b[3] = static_cast<BYTE>(n.valueLength >> 8);
  b[4] = static_cast<BYTE>(n.type);
  return b;
}

Node Text(std::u16string key, std::u16string text) {
  Node n{std::move(key), 1, {}, static_cast<WORD>(text.size() + 1), {}};
  for (char16_t c : text) {
    n.value.push_back(static_cast<BYTE>(c));
    n.value.push_back(static_cast<BYTE>(c >> 8));
  }
  n.value.push_back(0);
  n.value.push_back(0);
  return n;
}

std::vector<BYTE> FullBlock() {
  // The ready-made block serves for its 52 bytes from offset 40 on; header and key are built again
  // by Bytes, because the root's length has to cover the children.
  constexpr auto fixed = PlatVersionInfoBytes(0x00010002, 0x00030004, 0x00010000, 0);
  Node root{u"VS_VERSION_INFO", 0, std::vector<BYTE>(fixed.begin() + 40, fixed.end()), 52, {}};
  Node table{u"040904B0", 1, {}, 0, {Text(u"CompanyName", u"Orri \u00e9"), Text(u"ProductName", u"Orri Printer")}};
  Node sfi{u"StringFileInfo", 1, {}, 0, {table}};
  // The same pair as in the table's key "040904B0": language 0x0409 and code page 0x04B0, here as
  // two little-endian words.
  Node var{u"Translation", 0, {0x09, 0x04, 0xB0, 0x04}, 4, {}};
  Node vfi{u"VarFileInfo", 1, {}, 0, {var}};
  root.children = {sfi, vfi};
  return Bytes(root);
}

TEST(VersionBlock, QueriesWalkTheNodeTree) {
  std::vector<BYTE> block = FullBlock();
  // Matching ignores case, and a missing leading backslash, a doubled one or a trailing one makes
  // no difference. The length counts units with the terminator for text, so "Orri Printer" gives
  // 13, and bytes for the binary translation.
  struct Case {
    const char16_t* path;
    std::u16string text;  // expected text, or empty for binary
    UINT len;
  } cases[] = {
      {u"\\StringFileInfo\\040904B0\\ProductName", u"Orri Printer", 13},
      {u"\\stringfileinfo\\040904b0\\PRODUCTNAME", u"Orri Printer", 13},
      {u"StringFileInfo\\040904B0\\CompanyName", u"Orri \u00e9", 7},
      {u"\\StringFileInfo\\\\040904B0\\CompanyName\\", u"Orri \u00e9", 7},
      {u"\\VarFileInfo\\Translation", u"", 4},
  };
  for (const Case& c : cases) {
    LPVOID p = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), c.path, &p, &len)) << Narrow(c.path);
    EXPECT_EQ(len, c.len) << Narrow(c.path);
    const BYTE* bp = static_cast<const BYTE*>(p);
    EXPECT_GE(bp, block.data());
    EXPECT_LE(bp + len, block.data() + block.size());
    if (!c.text.empty()) {
      EXPECT_EQ(std::u16string(static_cast<const char16_t*>(p)), c.text) << Narrow(c.path);
    } else {
      EXPECT_EQ(bp[0], 0x09);
      EXPECT_EQ(bp[3], 0x04);
    }
  }
  VS_FIXEDFILEINFO f = FixedOf(block);
  EXPECT_EQ(f.dwFileVersionMS, 0x00010002u);

  // Includes a path that goes on below a leaf and a key one letter short, which must not match as
  // a prefix.
  const char16_t* missing[] = {u"\\StringFileInfo\\040904B0\\FileVersion", u"\\StringFileInfo\\04090000",
                               u"\\VarFileInfo\\Translation\\More", u"\\Nothing",
                               u"\\StringFileInfo\\040904B0\\ProductNam"};
  for (const char16_t* path : missing) {
    LPVOID p = nullptr;
    UINT len = 0;
    EXPECT_FALSE(VerQueryValueW(block.data(), path, &p, &len)) << Narrow(path);
  }

  // The ANSI query gives Windows-1252 text.
  LPVOID p = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\CompanyName", &p, &len));
  EXPECT_EQ(std::string(static_cast<const char*>(p)), "Orri \xE9");
  // The accented letter is one byte in Windows-1252, which makes six characters and a terminator.
  // In UTF-8 it would take two bytes and the length would be 8.
  EXPECT_EQ(len, 7u);
  // A binary value comes through the ANSI query unconverted, still four bytes.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &p, &len));
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(static_cast<const BYTE*>(p)[0], 0x09);

  EXPECT_FALSE(VerQueryValueW(nullptr, u"\\", &p, &len));
  EXPECT_FALSE(VerQueryValueW(block.data(), nullptr, &p, &len));
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\", nullptr, &len));
  EXPECT_FALSE(VerQueryValueA(block.data(), nullptr, &p, &len));
}

TEST(VersionBlock, DamagedBlocksStayInBounds) {
  const std::vector<BYTE> good = FullBlock();
  // Copies the good block and overwrites one 16-bit field, low byte first. Offset 0 is the root's
  // length and offset 2 its value length.
  auto with = [&](size_t at, WORD v) {
    std::vector<BYTE> b = good;
    b[at] = static_cast<BYTE>(v);
    b[at + 1] = static_cast<BYTE>(v >> 8);
    return b;
  };
  // The first child (StringFileInfo) starts right after the fixed part.
  const size_t child = 92;
  // The two flags are the expected answers to the root query and to the ProductName query. A wrong
  // signature spoils just the first, as walking to a child doesn't need it. A child of length zero
  // must end the walk, or stepping by its length would stay in place for good.
  struct Case {
    const char* what;
    std::vector<BYTE> block;
    bool rootOk;
    bool childOk;
  } cases[] = {
      {"root shorter than its header", with(0, 4), false, false},
      {"root ends inside the key", with(0, 20), false, false},
      {"root ends inside the fixed part", with(0, 60), false, false},
      {"child longer than the root", with(child, 0x7FFF), true, false},
      {"child of length zero", with(child, 0), true, false},
      {"wrong signature", with(40, 0x1234), false, true},
      {"value length too small", with(2, 8), false, false},
      {"intact", good, true, true},
  };
  for (auto& c : cases) {
    // Hand the block over with nothing readable past it, for the sanitizers.
    std::vector<BYTE> b(c.block.begin(), c.block.begin() + std::min<size_t>(c.block.size(), std::max<WORD>(6, c.block[0] | c.block[1] << 8)));
    b.resize(std::max<size_t>(b.size(), 6));
    LPVOID p = nullptr;
    UINT len = 0;
    EXPECT_EQ(VerQueryValueW(b.data(), u"\\", &p, &len), c.rootOk ? TRUE : FALSE) << c.what;
    EXPECT_EQ(VerQueryValueW(b.data(), u"\\StringFileInfo\\040904B0\\ProductName", &p, &len),
              c.childOk ? TRUE : FALSE)
        << c.what;
  }
  // A key without its terminator inside the node.
  std::vector<BYTE> noTerm(36, 'A');
  noTerm[0] = 36;
  for (int i = 1; i < 6; ++i) noTerm[i] = 0;
  LPVOID p;
  UINT len;
  EXPECT_FALSE(VerQueryValueW(noTerm.data(), u"\\", &p, &len));
  EXPECT_FALSE(VerQueryValueW(noTerm.data(), u"\\A", &p, &len));
}

TEST(ResourceMacros, BytesAreExact) {
  // The eight version words differ from each other, so swapped halves or exchanged fields show up.
  constexpr auto v = PlatVersionInfoBytes(0x00010002, 0x00030004, 0x00050006, 0x00070008, VFT_DRV, VFT2_DRV_PRINTER);
  static_assert(v.size() == 92);
  static_assert(v[0] == 92 && v[1] == 0 && v[2] == 52 && v[3] == 0 && v[4] == 0);
  // The key starts at 6, so its 15th character is at 6 + 14 * 2 = 34 and the terminator at 36 and
  // 37. Two bytes of padding then lead to the fixed part at 40.
  static_assert(v[6] == 'V' && v[8] == 'S' && v[34] == 'O' && v[36] == 0 && v[37] == 0);
  VS_FIXEDFILEINFO f;
  std::memcpy(&f, v.data() + 40, sizeof f);
  // Written as a number and not as the named constant, so the check doesn't depend on the header
  // defining that constant correctly.
  EXPECT_EQ(f.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(f.dwStrucVersion, 0x00010000u);
  EXPECT_EQ(f.dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(f.dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(f.dwProductVersionMS, 0x00050006u);
  EXPECT_EQ(f.dwProductVersionLS, 0x00070008u);
  EXPECT_EQ(f.dwFileOS, VOS_NT_WINDOWS32);
  EXPECT_EQ(f.dwFileType, VFT_DRV);
  EXPECT_EQ(f.dwFileSubtype, VFT2_DRV_PRINTER);

  // Five bytes are declared and three given. The rest are zero and the storage is rounded up to 8,
  // while the header still records 5.
  constexpr PlatResourceRecord<RT_RCDATA_ID, 3, 5> rec = {'a', 'b', 'c'};
  static_assert(sizeof(rec) == 12 + 8);
  static_assert(rec.hdr.type == 10 && rec.hdr.id == 3 && rec.hdr.size == 5);
  static_assert(rec.data[0] == 'a' && rec.data[2] == 'c' && rec.data[3] == 0 && rec.data[7] == 0);
  // A record of size 0 keeps four bytes of storage behind its 12-byte header.
  static_assert(sizeof(PlatResourceRecord<10, 1, 0>) == 16);
}

}  // namespace
