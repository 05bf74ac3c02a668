// The spooler's and the application's side for the printer interface: a
// machine with printers of the sample models, the installed interface
// library loaded through the platform loader, and its entry points.
#pragma once

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/envdevmode.h"
#include "machine_fixture.h"
#include "oemstate.h"
#include "plat/loader.h"
#include "plat/machine.h"
#include "plat/memory.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "ui/orriui.h"

// Sets up a simulated machine, installs the interface library in the driver directory, loads it by
// its Windows path and resolves its exports into typed function pointers. Tests add printers from
// the sample models and then call the entry points directly or through the helpers, which return
// devmodes and forms as byte or struct vectors. Opened printer handles collect in one list, which
// TearDown closes before the library is detached and unloaded. The pointers are usable between
// SetUp and TearDown.
class UIHost : public MachineTest {
 protected:
  static constexpr const char* kDriverDir = "drives/c/WINDOWS/system32/spool/drivers/w32x86/3/";

  void SetUp() override {
    MachineTest::SetUp();
    plat::SetWindowsVersion(5, 1, 2600, 2);
    OEMT_Reset();
    // The copy has to come before LoadLibraryW, whose Windows path names the file just placed
    // under drives/c.
    Copy(LibDir() + "/liborriui.so", std::string(kDriverDir) + "liborriui.so");
    ui_ = LoadLibraryW(u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\liborriui.so");
    ASSERT_NE(ui_, nullptr);
    Bind(init_, "DllInitialize");
    Bind(event_, "DrvPrinterEvent");
    Bind(upgrade_, "DrvUpgradePrinter");
    Bind(convert_, "DrvConvertDevMode");
    Bind(query_, "DevQueryPrintEx");
    Bind(caps_, "DrvDeviceCapabilities");
    Bind(docSheets_, "DrvDocumentPropertySheets");
    Bind(devSheets_, "DrvDevicePropertySheets");
    ASSERT_TRUE(init_(ui_, 1, nullptr));
  }
  void TearDown() override {
    // Printers are closed while the library is still loaded. The null checks cover a SetUp that
    // stopped early, since gtest still runs TearDown then.
    for (HANDLE h : open_) ClosePrinter(h);
    if (ui_) {
      if (init_) init_(ui_, 0, nullptr);
      FreeLibrary(ui_);
    }
    MachineTest::TearDown();
  }
  template <class Fn>
  void Bind(Fn& fn, const char* name) {
    // Fn is deduced from the member passed in, so nothing checks that its signature matches the
    // export; a changed entry point needs its member changed too.
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(ui_, name)));
    ASSERT_NE(fn, nullptr) << name;
  }
  static std::string LibDir() { return std::string(ORRI_FIXTURE_DIR) + "/../lib"; }
  static std::string ModelDir() { return std::string(ORRI_FIXTURE_DIR) + "/../models"; }
  void Copy(const std::string& from, const std::string& toRelative) {
    std::filesystem::path to = HostPath(toRelative);
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  }
  // A printer of a sample model (TM600, TC500) in C:\<dir>, with the model's
  // own plug-in, a test plug-in ("fixuiplug.dll") or none ("").
  HANDLE AddPrinter(const std::u16string& name, const std::string& model, const std::string& plugin,
                    const std::string& dir) {
    // All three PDDs are copied whatever the model.
    for (const char* pdd : {"TCOMMON.PDD", "TM600.PDD", "TC500.PDD"})
      Copy(ModelDir() + "/" + pdd, "drives/c/" + dir + "/" + pdd);
    // Either plug-in takes the model's name: "fixuiplug.dll" for TM600 lands as TM600.DLL beside
    // TM600.PDD. With "" nothing is copied, but a DLL from an earlier call with the same dir and
    // model stays.
    if (plugin == "model")
      Copy(ModelDir() + "/" + model + ".DLL", "drives/c/" + dir + "/" + model + ".DLL");
    else if (!plugin.empty())
      Copy(std::string(ORRI_FIXTURE_DIR) + "/" + plugin, "drives/c/" + dir + "/" + model + ".DLL");
    EXPECT_TRUE(InstallPrinter(name, u"C:\\" + plat::Utf8ToUtf16(dir) + u"\\" + plat::Utf8ToUtf16(model) + u".PDD",
                               u"Orri " + name));
    return Open(name);
  }
  HANDLE Open(const std::u16string& name) {
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(name.c_str(), &h, &all));
    // TearDown closes each recorded handle, so callers must not close it themselves.
    if (h) open_.push_back(h);
    return h;
  }
  // The stored default devmode, bytes as the printer store holds them.
  std::vector<BYTE> Stored(HANDLE printer) {
    DWORD needed = 0;
    // This first call just asks for the size.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    if (!needed || !GetPrinterW(printer, 2, buf.data(), needed, &needed)) return {};
    const DEVMODEW* dm = reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pDevMode;
    if (!dm) return {};
    const BYTE* at = reinterpret_cast<const BYTE*>(dm);
    // pDevMode points into buf, which dies here, so the public part and the driver's private tail
    // are copied out.
    return std::vector<BYTE>(at, at + dm->dmSize + dm->dmDriverExtra);
  }
  bool Initialise(const std::u16string& name) {
    // The entry point takes a writable string, hence the copy.
    std::u16string n = name;
    return event_(n.data(), PRINTER_EVENT_INITIALIZE, 0, 0);
  }
  // The names in the returned structs point into keep, so keep must outlive them and must not be
  // reused for a second call meanwhile.
  std::vector<FORM_INFO_1W> Forms(HANDLE printer, std::vector<BYTE>& keep) {
    DWORD needed = 0, count = 0;
    EnumFormsW(printer, 1, nullptr, 0, &needed, &count);
    keep.assign(needed, 0);
    if (!needed || !EnumFormsW(printer, 1, keep.data(), needed, &needed, &count)) return {};
    auto* f = reinterpret_cast<FORM_INFO_1W*>(keep.data());
    return std::vector<FORM_INFO_1W>(f, f + count);
  }
  // The driver default through DrvConvertDevMode.
  std::vector<BYTE> Defaults(const std::u16string& name) {
    std::u16string n = name;
    LONG size = 0;
    // With no output buffer the call reports the size; a size of zero or less ends in an empty
    // result.
    convert_(n.data(), nullptr, nullptr, &size, CDM_DRIVER_DEFAULT);
    std::vector<BYTE> out(size > 0 ? size : 0);
    if (out.empty() || !convert_(n.data(), nullptr, reinterpret_cast<DEVMODEW*>(out.data()), &size,
                                 CDM_DRIVER_DEFAULT))
      return {};
    return out;
  }
  template <class T>
  static T At(const std::vector<BYTE>& b, size_t offset) {
    T v{};
    // A value that would run past the end reads as zero; memcpy allows unaligned offsets.
    if (offset + sizeof(T) <= b.size()) std::memcpy(&v, b.data() + offset, sizeof(T));
    return v;
  }
  static std::string Hex(const std::vector<BYTE>& b, size_t offset, size_t n) {
    std::string s;
    // Room for a space, two digits and the terminator; bytes 0A FF give "0A FF".
    char tmp[4];
    for (size_t i = 0; i < n && offset + i < b.size(); ++i) {
      std::snprintf(tmp, sizeof tmp, i ? " %02X" : "%02X", b[offset + i]);
      s += tmp;
    }
    return s;
  }

  HMODULE ui_ = nullptr;
  std::vector<HANDLE> open_;
  BOOL (*init_)(HMODULE, DWORD, void*) = nullptr;
  BOOL (*event_)(LPWSTR, INT, DWORD, LPARAM) = nullptr;
  BOOL (*upgrade_)(DWORD, LPBYTE) = nullptr;
  BOOL (*convert_)(LPWSTR, DEVMODEW*, DEVMODEW*, LONG*, DWORD) = nullptr;
  BOOL (*query_)(DEVQUERYPRINT_INFO*) = nullptr;
  DWORD (*caps_)(HANDLE, LPWSTR, WORD, void*, DEVMODEW*) = nullptr;
  LONG (*docSheets_)(PROPSHEETUI_INFO*, LPARAM) = nullptr;
  LONG (*devSheets_)(PROPSHEETUI_INFO*, LPARAM) = nullptr;
};
