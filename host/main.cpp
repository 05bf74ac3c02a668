// orrihost: plays the application, the graphics engine and the spooler for
// the driver libraries.
//
//   orrihost [--root DIR] info     install the driver files into the machine
//                                  root, load the three libraries and list the
//                                  entry points each one exports
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plat/platform.h"

namespace {

const char* const kDriverFiles[] = {"liborrisvc.so", "liborrigfx.so", "liborriui.so"};
const WCHAR kDriverDir[] = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3";

struct Library {
  const char* file;
  std::vector<const char*> entries;
};

const Library kLibraries[] = {
    {"liborrisvc.so",
     {"DrvSplStartDoc", "DrvSplStartPage", "DrvSplWritePrinter", "DrvSplEndPage", "DrvSplEndDoc",
      "DrvSplClose", "DrvSplAbort", "PDLDeviceWrite", "DDIGetDWord", "DDISetDWord", "DDIGetString"}},
    {"liborrigfx.so", {"DrvEnableDriver", "DrvQueryDriverInfo", "DrvDisableDriver"}},
    {"liborriui.so",
     {"DrvDocumentPropertySheets", "DrvDevicePropertySheets", "DrvDeviceCapabilities",
      "DrvConvertDevMode", "DrvPrinterEvent", "DrvUpgradePrinter", "DevQueryPrintEx",
      "DllInitialize"}},
};

int Usage() {
  std::fprintf(stderr, "usage: orrihost [--root DIR] info\n");
  return 2;
}

// Copies the driver libraries from the build tree into the driver directory.
bool InstallDriverFiles() {
  std::string dir;
  if (plat::MapPath(kDriverDir, dir) != 0) return false;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (const char* file : kDriverFiles) {
    std::filesystem::copy_file(std::string(ORRI_LIB_DIR) + "/" + file, dir + "/" + file,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "orrihost: cannot install %s: %s\n", file, ec.message().c_str());
      return false;
    }
  }
  return true;
}

int Info() {
  if (!InstallDriverFiles()) return 1;
  std::printf("machine root: %s\n", plat::MachineRoot().c_str());
  int missing = 0;
  for (const Library& lib : kLibraries) {
    std::u16string path = std::u16string(kDriverDir) + u"\\" + plat::AnsiToUtf16(lib.file);
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) {
      std::printf("%s: not loaded (error %u)\n", lib.file, GetLastError());
      ++missing;
      continue;
    }
    WCHAR name[MAX_PATH];
    GetModuleFileNameW(module, name, MAX_PATH);
    std::printf("%s\n", plat::Utf16ToUtf8(name).c_str());
    for (const char* entry : lib.entries)
      std::printf("  %-28s %s\n", entry, GetProcAddress(module, entry) ? "exported" : "not yet built");
    FreeLibrary(module);
  }
  return missing ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root = ORRI_DEFAULT_ROOT;
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "--root") == 0) {
    root = argv[i + 1];
    i += 2;
  }
  if (i >= argc) return Usage();
  if (!plat::SetMachineRoot(root)) {
    std::fprintf(stderr, "orrihost: cannot use machine root %s\n", root.c_str());
    return 1;
  }
  std::string command = argv[i];
  if (command == "info") return Info();
  return Usage();
}
