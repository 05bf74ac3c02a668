// orrihost: plays the application, the graphics engine and the spooler for
// the driver libraries.
//
//   orrihost [--root DIR] info     install the driver files into the machine
//                                  root, load the three libraries and list the
//                                  entry points each one exports
//   orrihost [--root DIR] install PRINTER FILE.PDD [--port PORT]
//                                  install the driver with a printer model
//                                  (the description, the descriptions beside
//                                  it and the model's plug-in library) and
//                                  add a printer that uses it; the machine's
//                                  TrueType fonts (Liberation Sans, Serif and
//                                  Mono, regular and bold) go to
//                                  C:\WINDOWS\Fonts
//   orrihost [--root DIR] options PRINTER [NAME=VALUE ...]
//                                  apply job options to a devmode through the
//                                  driver's settings interface and list the
//                                  printer's options and the settings
//   orrihost [--root DIR] print PRINTER DOCUMENT [--out FILE] [NAME=VALUE ...]
//                                  print a document (see document.h) with job
//                                  options through the driver and write the
//                                  printer job to FILE (default: the
//                                  document's name with ".prn")
//   orrihost [--root DIR] setdata PRINTER NAME TEXT
//                                  store a text printer-data value (what a
//                                  printer's properties would store for its
//                                  plug-in, e.g. "InsertPages")
//   orrihost [--root DIR] fonts PRINTER
//                                  list the printer's device fonts with the
//                                  metrics the graphics engine is given
//   orrihost [--root DIR] compile FILE.PDD [--out FILE.bdd]
//                                  copy a printer description (and the other
//                                  descriptions beside it, for its includes)
//                                  into the machine root, compile it, list
//                                  the compiled sections and write the stored
//                                  form
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cfgdump.h"
#include "fontlist.h"
#include "jobopts.h"
#include "uiquery.h"
#include "print.h"
#include "config/cfgbinary.h"
#include "config/ddi.h"
#include "pdd/pddcomp.h"
#include "pdd/pddrecord.h"
#include "plat/platform.h"

// The host's own version, which the driver reads as the calling
// application's (1.0).
PLAT_VERSION_RESOURCE_TYPE(MAKELONG(0, 1), MAKELONG(0, 0), MAKELONG(0, 1), 0, VFT_APP);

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

const WCHAR kModelDir[] = u"C:\\ORRI\\MODELS";

int Usage() {
  std::fprintf(stderr,
               "usage: orrihost [--root DIR] info\n"
               "       orrihost [--root DIR] install PRINTER FILE.PDD [--port PORT]\n"
               "       orrihost [--root DIR] options PRINTER [NAME=VALUE ...]\n"
               "       orrihost [--root DIR] print PRINTER DOCUMENT [--out FILE] [--fail-write K[:SHORT]]\n"
               "                [NAME=VALUE ...]\n"
               "       orrihost [--root DIR] setdata PRINTER NAME TEXT\n"
               "       orrihost [--root DIR] fonts PRINTER\n"
               "       orrihost [--root DIR] caps|defaults PRINTER\n"
               "       orrihost [--root DIR] compile FILE.PDD [--out FILE.bdd]\n");
  return 2;
}

// Libraries that the driver looks up by their Windows names: links in the
// driver directory to the installed files, so that loading by either name
// gives the one library already in the process.
struct DriverLink {
  const char* name;
  const char* file;
};
const DriverLink kDriverLinks[] = {{"ORRISVC.DLL", "liborrisvc.so"}};

bool CopyInto(const std::string& from, const std::string& dir) {
  std::error_code ec;
  std::filesystem::path source(from);
  std::filesystem::copy_file(source, std::filesystem::path(dir) / source.filename(),
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) std::fprintf(stderr, "orrihost: cannot install %s: %s\n", from.c_str(), ec.message().c_str());
  return !ec;
}

// The machine's TrueType fonts: a few Liberation faces of the host system,
// copied into C:\WINDOWS\Fonts (the installed-fonts key and the font
// lookups of the driver read that directory). A host without them installs
// without fonts.
const char* const kFontSources[] = {"/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/liberation"};
const char* const kFontFiles[] = {"LiberationSans-Regular.ttf",  "LiberationSans-Bold.ttf",
                                  "LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf",
                                  "LiberationMono-Regular.ttf",  "LiberationMono-Bold.ttf"};

bool InstallFonts() {
  std::string dir;
  if (plat::MapPath(u"C:\\WINDOWS\\Fonts", dir) != 0) return false;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "orrihost: cannot make the fonts directory %s: %s\n", dir.c_str(), ec.message().c_str());
    return false;
  }
  int missing = 0;
  for (const char* file : kFontFiles) {
    bool found = false;
    for (const char* source : kFontSources) {
      const std::string from = std::string(source) + "/" + file;
      if (!std::filesystem::is_regular_file(from, ec)) continue;
      if (!CopyInto(from, dir)) return false;
      found = true;
      break;
    }
    if (!found) ++missing;
  }
  if (missing) std::fprintf(stderr, "orrihost: %d TrueType font(s) not found on this system\n", missing);
  return true;
}

// Copies the driver libraries from the build tree into the driver directory.
bool InstallDriverFiles() {
  std::string dir;
  if (plat::MapPath(kDriverDir, dir) != 0) return false;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (const char* file : kDriverFiles)
    if (!CopyInto(std::string(ORRI_LIB_DIR) + "/" + file, dir)) return false;
  for (const DriverLink& link : kDriverLinks) {
    std::filesystem::path at = std::filesystem::path(dir) / link.name;
    std::filesystem::remove(at, ec);
    std::filesystem::create_symlink(link.file, at, ec);
    if (ec) {
      std::fprintf(stderr, "orrihost: cannot link %s: %s\n", link.name, ec.message().c_str());
      return false;
    }
  }
  return true;
}

// Copies a description and the descriptions beside it (for its includes)
// into the host directory dir.
bool CopyDescriptions(const std::string& hostPdd, const std::string& dir) {
  namespace fs = std::filesystem;
  fs::path pdd(hostPdd);
  std::error_code ec;
  if (!fs::is_regular_file(pdd, ec)) {
    std::fprintf(stderr, "orrihost: no such file: %s\n", hostPdd.c_str());
    return false;
  }
  for (const fs::directory_entry& e : fs::directory_iterator(pdd.has_parent_path() ? pdd.parent_path() : ".", ec)) {
    std::string ext = e.path().extension().string();
    for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (e.is_regular_file() && ext == ".PDD" && !CopyInto(e.path().string(), dir)) return false;
  }
  return CopyInto(hostPdd, dir);
}

std::string UpperStem(const std::filesystem::path& p) {
  std::string stem = p.stem().string();
  for (char& c : stem) c = char(std::toupper(static_cast<unsigned char>(c)));
  return stem;
}

int Options(const std::u16string& printer, const std::vector<std::string>& options) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) {
    std::fprintf(stderr, "orrihost: no printer \"%s\"\n", plat::Utf16ToUtf8(printer).c_str());
    return 1;
  }
  std::vector<BYTE> devmode;
  int rc = 0;
  if (!MakeJobDevmode(printer.c_str(), h, devmode)) {
    std::fprintf(stderr, "orrihost: the printer's configuration cannot be loaded\n");
    rc = 1;
  } else {
    auto* dm = reinterpret_cast<ENVDEVMODE*>(devmode.data());
    for (const std::string& option : options) {
      std::string error;
      if (!ApplyJobOption(dm, option, error)) {
        std::fprintf(stderr, "orrihost: %s\n%s", error.c_str(), JobOptionHelp());
        rc = 2;
        break;
      }
    }
    if (rc == 0) PrintJobOptions(dm);
    ENV_FreeLongPrinterName(dm);
  }
  ClosePrinter(h);
  return rc;
}

// The printer's graphics library (its driver path).
std::u16string GraphicsLibrary(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  if (!needed || !GetPrinterDriverW(printer, nullptr, 2, buf.data(), needed, &needed)) return u"";
  return reinterpret_cast<DRIVER_INFO_2W*>(buf.data())->pDriverPath;
}

int Fonts(const std::u16string& printer) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) {
    std::fprintf(stderr, "orrihost: no printer \"%s\"\n", plat::Utf16ToUtf8(printer).c_str());
    return 1;
  }
  std::vector<BYTE> devmode;
  int rc = 0;
  if (!MakeJobDevmode(printer.c_str(), h, devmode)) {
    std::fprintf(stderr, "orrihost: the printer's configuration cannot be loaded\n");
    rc = 1;
  } else if (!ListDeviceFonts(GraphicsLibrary(h).c_str(), devmode.data())) {
    std::fprintf(stderr, "orrihost: the printer's device fonts cannot be read\n");
    rc = 1;
  }
  if (!devmode.empty()) ENV_FreeLongPrinterName(reinterpret_cast<ENVDEVMODE*>(devmode.data()));
  ClosePrinter(h);
  return rc;
}

// The driver of a model is named after the model, the description's
// "*Product:" text (as an installation file names it); the graphics library
// takes that name for the one its devmodes carry. Without the line, the
// description's file name.
std::u16string ModelName(const std::string& hostPdd) {
  FILE* f = std::fopen(hostPdd.c_str(), "rb");
  char line[512];
  std::string name;
  while (f && std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "*Product:", 9) != 0) continue;
    const char* open = std::strchr(line, '"');
    const char* close = open ? std::strchr(open + 1, '"') : nullptr;
    if (close && close - open - 1 < 32) name.assign(open + 1, close);
    break;
  }
  if (f) std::fclose(f);
  if (name.empty()) name = UpperStem(hostPdd);
  return plat::AnsiToUtf16(name);
}

// Whether the installed printer uses the named driver.
bool SameDriver(const std::u16string& printer, const std::u16string& driver) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) return false;
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  bool same = needed && GetPrinterW(h, 2, buf.data(), needed, &needed) &&
              lstrcmpiW(reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pDriverName, driver.c_str()) == 0;
  ClosePrinter(h);
  return same;
}

// The model's plug-in library MODEL.DLL: beside the description, or among
// the sample models of the build; "" when there is none.
std::string FindPlugin(const std::filesystem::path& pdd, const std::string& model) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path beside = pdd.has_parent_path() ? pdd.parent_path() : fs::path(".");
  for (const fs::directory_entry& e : fs::directory_iterator(beside, ec)) {
    std::string name = e.path().filename().string();
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (name == model + ".DLL" && e.is_regular_file(ec)) return e.path().string();
  }
  const std::string sample = std::string(ORRI_MODEL_DIR) + "/" + model + ".DLL";
  return fs::is_regular_file(sample, ec) ? sample : std::string();
}

// The output library the printer's configuration names (the legacy header
// hooks write through it), "" when it names none.
std::string OutputLibraryName(const std::u16string& printer) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) return "";
  std::vector<BYTE> devmode;
  std::string name;
  if (MakeJobDevmode(printer.c_str(), h, devmode)) {
    auto* dm = reinterpret_cast<ENVDEVMODE*>(devmode.data());
    WCHAR buf[MAX_PATH];
    DWORD chars = MAX_PATH;
    if (DDIGetString(dm, 2, buf, &chars)) name = plat::Utf16ToUtf8(buf);
    ENV_FreeLongPrinterName(dm);
  }
  ClosePrinter(h);
  // A plain file name only.
  if (name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..") name.clear();
  return name;
}

// The output library the description names, when the driver directory has
// none of that name: the default one, the services library, under that name.
bool InstallOutputLibrary(const std::string& name, const std::string& dir) {
  namespace fs = std::filesystem;
  if (name.empty()) return true;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    const std::string have = e.path().filename().string();
    if (have.size() == name.size() &&
        std::equal(have.begin(), have.end(), name.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
        }))
      return true;
  }
  fs::create_symlink("liborrisvc.so", fs::path(dir) / name, ec);
  if (ec) std::fprintf(stderr, "orrihost: cannot install the output library %s: %s\n", name.c_str(), ec.message().c_str());
  return !ec;
}

// Removes a printer that could not be installed whole.
void RemovePrinter(const std::u16string& printer) {
  PRINTER_DEFAULTSW admin = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, &admin)) return;
  DeletePrinter(h);
  ClosePrinter(h);
}

// The driver files of one printer model: its description, the descriptions
// beside it (for its includes), its plug-in library and the output library
// the description names, all in the driver directory, and a printer using
// them with its default settings stored. A printer that is installed
// already is installed again (files, default settings). A failure leaves no
// printer behind.
int Install(const std::u16string& printer, const std::string& hostPdd, const std::u16string& port) {
  namespace fs = std::filesystem;
  fs::path pdd(hostPdd);
  std::error_code ec;
  if (!fs::is_regular_file(pdd, ec)) {
    std::fprintf(stderr, "orrihost: no such file: %s\n", hostPdd.c_str());
    return 1;
  }
  std::string model = UpperStem(pdd);
  // The driver loads the model's configuration through its plug-in: without
  // one no printer of the model can print.
  const std::string plugin = FindPlugin(pdd, model);
  if (plugin.empty()) {
    std::fprintf(stderr, "orrihost: the model has no plug-in library: no %s.DLL beside %s\n", model.c_str(),
                 hostPdd.c_str());
    return 1;
  }
  if (!InstallDriverFiles() || !InstallFonts()) return 1;
  std::string dir;
  plat::MapPath(kDriverDir, dir);
  if (!CopyDescriptions(hostPdd, dir) || !CopyInto(plugin, dir)) return 1;

  std::u16string driver = ModelName(hostPdd), env = u"Windows NT x86",
                 gfx = u"liborrigfx.so", ui = u"liborriui.so",
                 data = plat::Utf8ToUtf16(pdd.filename().string()), deps = u"liborrisvc.so";
  deps += u'\0';
  deps += plat::Utf8ToUtf16(model + ".DLL") + u'\0';
  deps += u'\0';
  DRIVER_INFO_3W di = {};
  di.cVersion = 3;
  di.pName = driver.data();
  di.pEnvironment = env.data();
  di.pDriverPath = gfx.data();
  di.pDataFile = data.data();
  di.pConfigFile = ui.data();
  di.pDependentFiles = deps.data();
  if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<const BYTE*>(&di))) {
    std::fprintf(stderr, "orrihost: cannot add the driver (error %u)\n", GetLastError());
    return 1;
  }
  std::u16string name = printer, portName = port;
  PRINTER_INFO_2W pi = {};
  pi.pPrinterName = name.data();
  pi.pPortName = portName.data();
  pi.pDriverName = driver.data();
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<const BYTE*>(&pi));
  const DWORD addError = h ? 0 : GetLastError();
  const bool again = !h && addError == ERROR_PRINTER_ALREADY_EXISTS && SameDriver(printer, driver);
  if (!h && !again) {
    std::fprintf(stderr, "orrihost: cannot add printer %s (error %u)%s\n", plat::Utf16ToUtf8(printer).c_str(),
                 addError,
                 addError == ERROR_PRINTER_ALREADY_EXISTS ? ": a printer of that name uses another driver" : "");
    return 1;
  }
  if (h) ClosePrinter(h);
  std::printf("%s printer \"%s\": driver \"%s\", description %s\\%s, with its plug-in\n",
              again ? "installing again" : "installed", plat::Utf16ToUtf8(printer).c_str(),
              plat::Utf16ToUtf8(driver).c_str(), plat::Utf16ToUtf8(kDriverDir).c_str(),
              plat::Utf16ToUtf8(data).c_str());
  // As the spooler does for a new printer: the interface library builds and
  // stores the default devmode and adds the paper forms.
  std::u16string uiPath = std::u16string(kDriverDir) + u"\\" + ui;
  HMODULE uiModule = LoadLibraryW(uiPath.c_str());
  typedef BOOL (*DllInitializeFn)(HMODULE, DWORD, void*);
  typedef BOOL (*PrinterEventFn)(LPWSTR, INT, DWORD, LPARAM);
  auto init = uiModule ? reinterpret_cast<DllInitializeFn>(reinterpret_cast<void*>(GetProcAddress(uiModule, "DllInitialize"))) : nullptr;
  auto event = uiModule ? reinterpret_cast<PrinterEventFn>(reinterpret_cast<void*>(GetProcAddress(uiModule, "DrvPrinterEvent"))) : nullptr;
  BOOL initialised = FALSE;
  if (!uiModule) {
    std::fprintf(stderr, "orrihost: cannot load %s (error %u)\n", plat::Utf16ToUtf8(uiPath).c_str(), GetLastError());
  } else if (!init || !event) {
    std::fprintf(stderr, "orrihost: %s exports no DrvPrinterEvent\n", plat::Utf16ToUtf8(uiPath).c_str());
  } else {
    init(uiModule, 1, nullptr);
    initialised = event(name.data(), 3, 0, 0);
    init(uiModule, 0, nullptr);
    if (!initialised)
      std::fprintf(stderr, "orrihost: the driver cannot build the default settings of \"%s\"\n",
                   plat::Utf16ToUtf8(printer).c_str());
  }
  if (uiModule) FreeLibrary(uiModule);
  if (initialised && !InstallOutputLibrary(OutputLibraryName(printer), dir)) initialised = FALSE;
  if (!initialised) {
    // A new printer goes again; one that was there keeps what it had.
    if (!again) {
      RemovePrinter(printer);
      std::fprintf(stderr, "orrihost: printer \"%s\" removed again\n", plat::Utf16ToUtf8(printer).c_str());
    }
    return 1;
  }
  std::printf("default settings stored and paper forms added\n");
  return 0;
}

// print PRINTER DOCUMENT [--out FILE] [--fail-write K[:SHORT]] [NAME=VALUE ...]
int Print(int argc, char** argv) {
  PrintRequest request;
  request.printer = plat::Utf8ToUtf16(argv[0]);
  request.document = argv[1];
  for (int k = 2; k < argc; ++k) {
    if (std::strcmp(argv[k], "--out") == 0 && k + 1 < argc) {
      request.output = argv[++k];
    } else if (std::strcmp(argv[k], "--fail-write") == 0 && k + 1 < argc) {
      char* end = nullptr;
      request.failWrite = unsigned(std::strtoul(argv[++k], &end, 10));
      if (*end == ':') request.shortBy = unsigned(std::strtoul(end + 1, &end, 10));
      if (*end || !request.failWrite) return Usage();
    } else if (std::strchr(argv[k], '=')) {
      request.options.push_back(argv[k]);
    } else {
      return Usage();
    }
  }
  if (request.output.empty())
    request.output = std::filesystem::path(request.document).filename().replace_extension(".prn").string();
  return PrintDocument(request);
}

int SetData(const std::u16string& printer, const std::u16string& name, const std::u16string& text) {
  PRINTER_DEFAULTSW admin = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, &admin)) {
    std::fprintf(stderr, "orrihost: no printer \"%s\" to change\n", plat::Utf16ToUtf8(printer).c_str());
    return 1;
  }
  DWORD e = SetPrinterDataW(h, name.c_str(), REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            DWORD((text.size() + 1) * sizeof(WCHAR)));
  ClosePrinter(h);
  if (e != 0) {
    std::fprintf(stderr, "orrihost: cannot store %s (error %u)\n", plat::Utf16ToUtf8(name).c_str(), e);
    return 1;
  }
  return 0;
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

// Copies a description and the descriptions beside it into the machine root;
// returns the Windows path of the copy, or an empty string.
std::u16string InstallDescription(const std::string& hostFile) {
  namespace fs = std::filesystem;
  std::string dir;
  if (plat::MapPath(kModelDir, dir) != 0) return u"";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!CopyDescriptions(hostFile, dir)) return u"";
  return std::u16string(kModelDir) + u"\\" + plat::Utf8ToUtf16(fs::path(hostFile).filename().string());
}

int Compile(const std::string& hostFile, const std::string& outFile) {
  std::u16string path = InstallDescription(hostFile);
  if (path.empty()) return 1;
  HANDLE server = nullptr;
  OpenPrinterW(nullptr, &server, nullptr);  // for the forms database
  HGLOBAL record = PDD_Startup(server);
  int kind = record ? PDD_ParseFile(record, path.c_str()) : 3;
  if (kind != 0) {
    std::fprintf(stderr, "orrihost: %s is not a usable printer description (error kind %d)\n",
                 hostFile.c_str(), kind);
    if (record) PDD_Shutdown(record);
    if (server) ClosePrinter(server);
    return 1;
  }
  HGLOBAL block = GlobalAlloc(GHND, sizeof(CFGBINARY));
  auto* cfg = static_cast<CFGBINARY*>(GlobalLock(block));
  cfg->hdr.dwReserved0 = static_cast<DWORD>(reinterpret_cast<uintptr_t>(record));
  GlobalUnlock(block);
  BOOL compiled = PDD_GetConfig(block);
  PDD_Shutdown(record);
  if (server) ClosePrinter(server);
  cfg = static_cast<CFGBINARY*>(GlobalLock(block));
  int rc = 0;
  if (!compiled) {
    std::fprintf(stderr, "orrihost: %s does not compile (it needs resolutions, papers and input trays)\n",
                 hostFile.c_str());
    rc = 1;
  } else if (!LockSectionHandles(cfg->aSectInfo, SECT_COUNT)) {
    std::fprintf(stderr, "orrihost: cannot read the compiled sections\n");
    rc = 1;
  } else {
    std::printf("%s\n", plat::Utf16ToUtf8(path).c_str());
    DumpCfgBinary(cfg, stdout);
    if (!outFile.empty()) {
      std::vector<BYTE> stored(GetCfgBinarySize(cfg));
      FILE* f = stored.empty() ? nullptr : std::fopen(outFile.c_str(), "wb");
      if (!f || !StoreCfgBinary(cfg, stored.data(), DWORD(stored.size())) ||
          std::fwrite(stored.data(), 1, stored.size(), f) != stored.size()) {
        std::fprintf(stderr, "orrihost: cannot write %s\n", outFile.c_str());
        rc = 1;
      }
      if (f && std::fclose(f) != 0) rc = 1;
    }
    UnlockSectionHandles(cfg->aSectInfo, SECT_COUNT);
  }
  FreeSectionHandles(cfg->aSectInfo, SECT_COUNT);
  GlobalUnlock(block);
  GlobalFree(block);
  return rc;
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
  if (command == "install" && i + 2 < argc) {
    std::u16string port = u"FILE:";
    if (i + 4 < argc && std::strcmp(argv[i + 3], "--port") == 0) port = plat::Utf8ToUtf16(argv[i + 4]);
    else if (i + 3 < argc) return Usage();
    return Install(plat::Utf8ToUtf16(argv[i + 1]), argv[i + 2], port);
  }
  if (command == "options" && i + 1 < argc)
    return Options(plat::Utf8ToUtf16(argv[i + 1]), std::vector<std::string>(argv + i + 2, argv + argc));
  if (command == "setdata" && i + 3 == argc - 1)
    return SetData(plat::Utf8ToUtf16(argv[i + 1]), plat::Utf8ToUtf16(argv[i + 2]), plat::Utf8ToUtf16(argv[i + 3]));
  if (command == "print" && i + 2 < argc) return Print(argc - i - 1, argv + i + 1);
  if (command == "fonts" && i + 1 == argc - 1) return Fonts(plat::Utf8ToUtf16(argv[i + 1]));
  if ((command == "caps" || command == "defaults") && i + 1 == argc - 1) return UIQuery(command, argv[i + 1], kDriverDir);
  if (command == "compile" && i + 1 < argc) {
    std::string out;
    if (i + 3 < argc && std::strcmp(argv[i + 2], "--out") == 0) out = argv[i + 3];
    else if (i + 2 < argc) return Usage();
    return Compile(argv[i + 1], out);
  }
  return Usage();
}
