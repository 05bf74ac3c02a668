// Storing a devmode as the printer's default and registering the user-mode
// library name.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/ddi.h"
#include "config/devinfo.h"
#include "config/drvlib.h"
#include "config/drvmem.h"
#include "config/oembridge.h"
#include "config/regdefaults.h"
#include "machine_fixture.h"
#include "oemstate.h"
#include "plat/machine.h"
#include "plat/spooler.h"

namespace {

const std::string kFixtures = ORRI_FIXTURE_DIR;
const std::string kModelDir = std::string(ORRI_FIXTURE_DIR) + "/../models";

// The devmode lives in block_ and is seen through dm(). A test calls Install first, since printer_
// is null and the devmode has no header until then.
class RegDefaultsTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    DRVLIB_ResetLevelTable();
    OEMT_Reset();
  }
  // The device information is discarded first, while the printer handle stored in the devmode is
  // still open. printer_ stays null when a test stops before Install has opened it.
  void TearDown() override {
    DiscardDeviceInfo(dm());
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
  }
  void Copy(const std::string& from, const std::string& toRelative) {
    std::filesystem::path to = HostPath(toRelative);
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  }
  // A printer of the M600 model (plug-in name "Orrisvc.DLL") whose driver
  // has the given version, with the test plug-in beside its description.
  void Install(DWORD driverVersion, DWORD access = PRINTER_ALL_ACCESS) {
    Copy(kModelDir + "/TM600.PDD", "drives/c/DRIVERS/MODEL.PDD");
    Copy(kModelDir + "/TCOMMON.PDD", "drives/c/DRIVERS/TCOMMON.PDD");
    // The plug-in is copied under the description's base name. NoNameWithoutAConfiguration deletes
    // this copy to leave the printer without a configuration.
    Copy(kFixtures + "/fixoemnew.dll", "drives/c/DRIVERS/MODEL.DLL");
    std::u16string name = u"Orri Driver", env = u"Windows NT x86", gfx = u"liborrigfx.so", ui = u"liborriui.so",
                   data = u"C:\\DRIVERS\\MODEL.PDD";
    DRIVER_INFO_3W di = {};
    di.cVersion = driverVersion;
    di.pName = name.data();
    di.pEnvironment = env.data();
    di.pDriverPath = gfx.data();
    di.pDataFile = data.data();
    di.pConfigFile = ui.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<const BYTE*>(&di)));
    std::u16string pname = u"P1", port = u"LPT1:";
    PRINTER_INFO_2W pi = {};
    pi.pPrinterName = pname.data();
    pi.pPortName = port.data();
    pi.pDriverName = name.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<const BYTE*>(&pi));
    ASSERT_NE(h, nullptr);
    // The handle from AddPrinterW is given up and the printer opened again, so that printer_
    // carries just the access the test asked for.
    ClosePrinter(h);
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, access};
    ASSERT_TRUE(OpenPrinterW(u"P1", &printer_, &defaults));
    ENVDEVMODE* d = dm();
    // Only these fields are set. SetUp does not clear block_, so a second Install within one test
    // keeps the other settings of the first, and such a test must set wEmulation again.
    d->dm.dmSize = ENV_PUBLIC_SIZE;
    d->dm.dmDriverExtra = ENV_PRIVATE_SIZE;
    d->dm.dmSpecVersion = ENV_SPEC_VERSION;
    d->dm.dmDriverVersion = ENV_DRIVER_VERSION;
    d->priv.wMarker = ENV_MARKER;
    d->dm.dmDeviceName[0] = u'P';
    d->dm.dmDeviceName[1] = u'1';
    d->priv.hPrinter = printer_;
  }
  std::u16string Stored(DWORD* type = nullptr, DWORD* size = nullptr) {
    DWORD t = 0, s = 0;
    auto* v = static_cast<WCHAR*>(DRVLIB_GetPrinterData(printer_, kUMPDValueName, &t, &s));
    if (type) *type = t;
    if (size) *size = s;
    if (!v) return u"(none)";
    // The size is in bytes and includes the terminator: 26 bytes are 13 characters, of which 12
    // are text. A size below 2 gives an empty text, which stays distinct from "(none)" for a
    // missing value.
    std::u16string text(v, s / 2 ? s / 2 - 1 : 0);
    DrvFree(v);
    return text;
  }
  ENVDEVMODE* dm() { return reinterpret_cast<ENVDEVMODE*>(block_.data()); }
  std::vector<BYTE> block_ = std::vector<BYTE>(ENV_DEVMODE_SIZE, 0);
  HANDLE printer_ = nullptr;
};

TEST_F(RegDefaultsTest, LibraryNameBySystemDriverVersionAndLanguage) {
  // The stub name is expected only where three conditions meet: Windows 5.x, driver version 3 and
  // a language other than PostScript. The rows that break one of them expect the plug-in name.
  struct Case {
    DWORD major, minor, build;
    DWORD driverVersion;
    WORD emulation;
    const char16_t* expected;
  } cases[] = {
      {5, 1, 2600, 3, 0x8001, u"Orristub.DLL"},  // XP, version 3
      {5, 1, 2600, 3, 0x8010, u"Orrisvc.DLL"},   // PostScript: the plug-in name
      {5, 0, 2195, 3, 0x0002, u"Orristub.DLL"},  // 2000
      {5, 1, 2600, 2, 0x8001, u"Orrisvc.DLL"},   // driver version 2
      {4, 0, 1381, 3, 0x8001, u"Orrisvc.DLL"},   // NT 4.0: always the plug-in name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + " v" + std::to_string(c.driverVersion) +
                 " emulation " + std::to_string(c.emulation));
    // Each case needs a fresh machine, or the name stored by the case before would still be there.
    // The first pass undoes the SetUp that the framework ran, and the framework's own TearDown
    // pairs with the last SetUp here.
    TearDown();
    SetUp();
    plat::SetWindowsVersion(c.major, c.minor, c.build, 2);
    Install(c.driverVersion);
    dm()->priv.wEmulation = c.emulation;
    EXPECT_TRUE(Reg_CreateUMPDKey(printer_, dm(), TRUE));
    DWORD type = 0, size = 0;
    EXPECT_EQ(Stored(&type, &size), c.expected);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(size, (std::char_traits<char16_t>::length(c.expected) + 1) * 2);
  }
}

TEST_F(RegDefaultsTest, ValueDifferingOnlyInCaseIsKeptUnlessForced) {
  Install(3);
  // The 26 bytes are the 12 characters and the terminator, 2 bytes each. The text differs from
  // kUMPDStubName in case only.
  ASSERT_EQ(SetPrinterDataW(printer_, kUMPDValueName, REG_SZ, reinterpret_cast<const BYTE*>(u"orristub.dll"), 26),
            ERROR_SUCCESS);
  DWORD writes = PlatPrinterDataWriteCount();
  // A null value name stands for kUMPDValueName, which is where Stored() looks.
  EXPECT_TRUE(StoreUMPDNameAtKey(printer_, dm(), nullptr, kUMPDStubName, FALSE));
  EXPECT_EQ(PlatPrinterDataWriteCount(), writes);
  EXPECT_EQ(Stored(), u"orristub.dll");
  // A longer or different value is rewritten.
  EXPECT_TRUE(StoreUMPDNameAtKey(printer_, dm(), nullptr, u"orristub.dll2", FALSE));
  // The new name begins with the whole old one, so a comparison that stopped at the shorter length
  // would have kept the old value.
  EXPECT_EQ(Stored(), u"orristub.dll2");
  EXPECT_TRUE(StoreUMPDNameAtKey(printer_, dm(), nullptr, kUMPDStubName, TRUE));
  EXPECT_EQ(Stored(), u"Orristub.DLL");
  // Another value name.
  EXPECT_TRUE(StoreUMPDNameAtKey(printer_, dm(), u"Other", u"x.dll", FALSE));
  DWORD type = 0, size = 0;
  void* v = DRVLIB_GetPrinterData(printer_, u"Other", &type, &size);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(size, 12u);
  DrvFree(v);
}

TEST_F(RegDefaultsTest, MissingWriteAccessCountsAsSuccess) {
  Install(3, PRINTER_ACCESS_USE);
  // The probe proves that this handle cannot write, so the success below comes from how a refused
  // write is treated and not from a write that worked.
  EXPECT_NE(SetPrinterDataW(printer_, u"Probe", REG_SZ, reinterpret_cast<const BYTE*>(u"x"), 4), ERROR_SUCCESS);
  EXPECT_TRUE(StoreUMPDNameAtKey(printer_, dm(), nullptr, kUMPDStubName, TRUE));
  // Any other failure is one: an invalid handle.
  EXPECT_FALSE(StoreUMPDNameAtKey(reinterpret_cast<HANDLE>(0x1234), dm(), nullptr, kUMPDStubName, TRUE));
}

TEST_F(RegDefaultsTest, NoNameWithoutAConfiguration) {
  Install(3);
  std::filesystem::remove(HostPath("drives/c/DRIVERS/MODEL.DLL"));  // no plug-in: no configuration
  DWORD writes = PlatPrinterDataWriteCount();
  // With no library name given, the name has to come from the printer's configuration. Without one
  // the call fails before anything is written.
  EXPECT_FALSE(StoreUMPDNameAtKey(printer_, dm(), nullptr, nullptr, TRUE));
  EXPECT_FALSE(StoreUMPDNameAtKey(printer_, nullptr, nullptr, nullptr, TRUE));
  EXPECT_EQ(PlatPrinterDataWriteCount(), writes);
  EXPECT_EQ(Stored(), u"(none)");
}

TEST_F(RegDefaultsTest, DescriptionPathIsNotRegistered) {
  Install(3);
  std::string common = ReadHostFile("drives/c/DRIVERS/TCOMMON.PDD");
  size_t at = common.find("*PlugIn:");
  ASSERT_NE(at, std::string::npos);
  // The replacement runs up to the line end but leaves it in place, so the lines after the keyword
  // stay intact.
  common.replace(at, common.find('\n', at) - at, "*PlugIn: C:\\TEMP\\EVIL.DLL");
  WriteHostFile("drives/c/DRIVERS/TCOMMON.PDD", common);
  DeletePrinterDataW(printer_, u"BDD_Data");
  EXPECT_FALSE(StoreUMPDNameAtKey(printer_, dm(), nullptr, nullptr, TRUE));
  EXPECT_EQ(Stored(), u"(none)");
}

TEST_F(RegDefaultsTest, SettingDefaultsStoresDevmodeCustomDataAndName) {
  Install(3);
  dm()->priv.wEmulation = 0x8001;
  dm()->dm.dmCopies = 3;
  EXPECT_TRUE(ENV_SetPrinterDefaults(printer_, dm()));
  EXPECT_EQ(Stored(), u"Orristub.DLL");
  EXPECT_NE(std::string(OEMT_GetLog()).find("BeginSession reason=6"), std::string::npos) << OEMT_GetLog();
  EXPECT_NE(std::string(OEMT_GetLog()).find("WriteCustData"), std::string::npos);
  auto* info = static_cast<PRINTER_INFO_2W*>(DRVLIB_GetPrinter(printer_, 2));
  ASSERT_NE(info, nullptr);
  // pDevMode points into the block that DRVLIB_GetPrinter returned, so it is read before the
  // single DrvFree and is not freed by itself.
  ASSERT_NE(info->pDevMode, nullptr);
  EXPECT_EQ(info->pDevMode->dmCopies, 3);
  EXPECT_EQ(reinterpret_cast<ENVDEVMODE*>(info->pDevMode)->priv.wMarker, ENV_MARKER);
  DrvFree(info);
  // The store through the settings interface's entry.
  dm()->dm.dmCopies = 5;
  EXPECT_TRUE(DrvSetEnvironment(dm()));
  info = static_cast<PRINTER_INFO_2W*>(DRVLIB_GetPrinter(printer_, 2));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->pDevMode->dmCopies, 5);
  DrvFree(info);
  // This function takes the devmode first and the printer second, the reverse of
  // ENV_SetPrinterDefaults.
  EXPECT_FALSE(StoreDefaultDevmode(nullptr, printer_));
  EXPECT_FALSE(DrvSetEnvironment(nullptr));
}

TEST_F(RegDefaultsTest, RefusedDevmodeStoreDoesNotStopTheRegistration) {
  Install(3, PRINTER_ACCESS_USE);
  dm()->priv.wEmulation = 0x8001;
  EXPECT_FALSE(StoreDefaultDevmode(dm(), printer_));
  // Starting from TRUE shows that the call itself reports the refused devmode. The return value
  // speaks for the registration only.
  BOOL stored = TRUE;
  EXPECT_TRUE(ENV_SetRegDefaults(printer_, dm(), &stored));
  EXPECT_FALSE(stored);
}

// Accept and store as the printer's default, with a printer handle for use
// only: the devmode cannot be stored, so the dialog result fails and keeps its
// state; the plug-in's data and the registration are still written.
TEST_F(RegDefaultsTest, RefusedDevmodeStoreFailsTheDialogResult) {
  Install(3, PRINTER_ACCESS_USE);
  PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE full = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"P1", &full, &all));
  // The use-only handle must go first: the pass with full access leaves 7 copies and a registered
  // name behind, which would break the checks for the refused store.
  for (HANDLE handle : {printer_, full}) {
    const bool mayWrite = handle == full;
    SCOPED_TRACE(mayWrite ? "full access" : "use only");
    OEMT_Reset();
    dm()->priv.hPrinter = handle;
    dm()->priv.wEmulation = 0x8001;
    dm()->dm.dmCopies = 7;
    // Set again on each pass, because an accepted store changes the state to 3 while a refused one
    // must leave 0x8000.
    dm()->priv.dwDialogState = 0x8000;
    EXPECT_EQ(DDISetDialogResult(dm(), 2), mayWrite ? TRUE : FALSE);
    EXPECT_EQ(dm()->priv.dwDialogState, mayWrite ? 3u : 0x8000u);
    EXPECT_NE(std::string(OEMT_GetLog()).find("WriteCustData"), std::string::npos) << OEMT_GetLog();
    auto* info = static_cast<PRINTER_INFO_2W*>(DRVLIB_GetPrinter(printer_, 2));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->pDevMode && info->pDevMode->dmCopies == 7, mayWrite);
    DrvFree(info);
    // With use access the write of the name is refused but counts as success, so no value appears.
    EXPECT_EQ(Stored(), mayWrite ? u"Orristub.DLL" : u"(none)");
  }
  // TearDown still works on this devmode, so it must not keep a handle that is closed on the next
  // line.
  dm()->priv.hPrinter = printer_;
  ClosePrinter(full);
}

TEST(RegDefaultsOffsets, CustDataOffset) { EXPECT_EQ(ENV_CustDataOffset(), 484u); }

}  // namespace
