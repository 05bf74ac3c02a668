// A machine with the two sample model printers installed and a driver
// devmode of the monochrome one whose configuration is loaded.
#pragma once

#include <cstring>
#include <string>

#include "config/cfgbinary.h"
#include "config/cfgstore.h"
#include "config/devinfo.h"
#include "config/drvlib.h"
#include "config/envdevmode.h"
#include "machine_fixture.h"
#include "plat/machine.h"
#include "plat/memory.h"
#include "plat/spooler.h"

// Gives each test two installed model printers, both opened with full access, and a devmode for
// the M600 with its configuration loaded. SetUp follows the dependencies: the description files
// are copied before the printers are installed, the handles opened before Prepare, and Prepare
// runs before Load, which takes the printer handle from the devmode. Load leaves the same memory
// handle in the global hCfg and in the devmode's private part.
class ModelDevmodeTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    plat::SetWindowsVersion(5, 1, 2600, 2);
    DRVLIB_ResetLevelTable();
    for (const char* name : {"TM600.PDD", "TCOMMON.PDD", "TC500.PDD"}) CopyModel(name);
    ASSERT_TRUE(InstallPrinter(u"Orri M600", u"C:\\DRIVERS\\TM600.PDD", u"Orri M600 driver"));
    ASSERT_TRUE(InstallPrinter(u"Orri C500", u"C:\\DRIVERS\\TC500.PDD", u"Orri C500 driver"));
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(u"Orri M600", &m600_, &all));
    ASSERT_TRUE(OpenPrinterW(u"Orri C500", &c500_, &all));
    Prepare(dm_, u"Orri M600", m600_, "Tessamar M600");
    Load(dm_);
  }
  void TearDown() override {
    DiscardDeviceInfo(nullptr);
    for (HANDLE h : {m600_, c500_})
      if (h) ClosePrinter(h);
    MachineTest::TearDown();
  }
  void CopyModel(const std::string& name) {
    const std::string bytes = ReadHostFileAbsolute(std::string(ORRI_SOURCE_DIR) + "/models/" + name);
    ASSERT_FALSE(bytes.empty()) << name;
    WriteHostFile("drives/c/DRIVERS/" + name, bytes);
  }
  static void Prepare(ENVDEVMODE& dm, const std::u16string& printer, HANDLE h, const char* model) {
    std::memset(&dm, 0, sizeof dm);
    // Stopping at 31 characters keeps the last element of the 32-character name zero from the
    // memset, so a long name is cut but still terminated.
    for (size_t i = 0; i < printer.size() && i < 31; ++i) dm.dm.dmDeviceName[i] = printer[i];
    dm.dm.dmSize = ENV_PUBLIC_SIZE;
    dm.dm.dmDriverExtra = ENV_PRIVATE_SIZE;
    dm.dm.dmOrientation = 1;
    dm.priv.wMarker = ENV_MARKER;
    dm.priv.hPrinter = h;
    dm.priv.bVerMajor = 7;
    dm.priv.bVerMinor = 0;
    dm.priv.wVerBuild = 165;
    ENV_SetModelName(&dm, model);
  }
  void Load(ENVDEVMODE& dm) {
    DiscardDeviceInfo(&dm);
    // GHND makes a movable, zeroed block, so the structure is reached only between lock and
    // unlock. What gets stored below is the handle, which stays valid after the unlock.
    HGLOBAL block = GlobalAlloc(GHND, CFGBINARY_SIZE);
    ASSERT_NE(block, nullptr);
    DDIReadCfgFile(block, dm.priv.hPrinter, nullptr, &dm.priv.bCfgStatus);
    auto* cfg = static_cast<CFGBINARY*>(GlobalLock(block));
    ASSERT_TRUE(SetCfgModel(cfg));
    GlobalUnlock(block);
    hCfg = block;
    dm.priv.hCfg = block;
  }

  HANDLE m600_ = nullptr, c500_ = nullptr;
  ENVDEVMODE dm_;
};
