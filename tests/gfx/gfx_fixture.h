// A machine with the sample model printer installed, its compiled
// configuration stored and a default devmode, and the graphics driver
// enabled on it the way the engine does: driver entry, device, completion
// and surface. The job stream is the spy.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/cfgbinary.h"
#include "config/cfgsection.h"
#include "config/cfgstore.h"
#include "config/devinfo.h"
#include "config/drvlib.h"
#include "config/drvmem.h"
#include "config/envdevmode.h"
#include "machine_fixture.h"
#include "plat/engine.h"
#include "plat/machine.h"
#include "plat/memory.h"
#include "plat/spooler.h"
#include "render/gfxentry.h"
#include "render/output.h"
#include "render/pdev.h"
#include "spljob_spy.h"

class GfxTest : public MachineTest {
 protected:
  static constexpr const char16_t* kPdd = u"C:\\DRIVERS\\TM600.PDD";
  static constexpr const char16_t* kPrinter = u"Orri Test";

  void SetUp() override {
    MachineTest::SetUp();
    spy::Reset();
    DiscardDeviceInfo(nullptr);
    plat::SetWindowsVersion(5, 1, 2600, 2);
    DRVLIB_ResetLevelTable();
    for (const char* name : {"TM600.PDD", "TCOMMON.PDD"}) {
      const std::string bytes = ReadHostFileAbsolute(std::string(ORRI_SOURCE_DIR) + "/models/" + name);
      ASSERT_FALSE(bytes.empty()) << name;
      WriteHostFile(std::string("drives/c/DRIVERS/") + name, bytes);
    }
    // The driver is named after the model, as its installation names it.
    ASSERT_TRUE(InstallPrinter(kPrinter, kPdd, u"Tessamar M600"));
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, &all));
    // The printer-description library compiles and stores the configuration.
    HGLOBAL block = GlobalAlloc(GHND, CFGBINARY_SIZE);
    BYTE status = 0;
    DDIReadCfgFile(block, printer_, nullptr, &status);
    auto* cfg = static_cast<CFGBINARY*>(GlobalLock(block));
    FreeSectionHandles(cfg->aSectInfo, SECT_COUNT);
    GlobalUnlock(block);
    GlobalFree(block);
    DiscardDeviceInfo(nullptr);
    defaults_ = Defaults();
    StoreDefaults(defaults_);
    DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr);
    ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof enable_, &enable_));
    hdev_ = EngCreateHostDevice(&enable_);
    ASSERT_NE(hdev_, nullptr);
    // The spooler's job that the printer bytes go to.
    DOC_INFO_1W doc = {const_cast<LPWSTR>(u"job"), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<const BYTE*>(&doc)), 0u);
  }

  // What reached the spooler so far.
  std::string JobOutput() {
    char path[1024] = {};
    if (!PlatGetJobOutputPath(printer_, path, sizeof path)) return {};
    return ReadHostFileAbsolute(path);
  }

  void TearDown() override {
    Disable();
    PlatSetWritePrinterFault(0, 0);
    if (printer_) EndDocPrinter(printer_);
    if (hdev_) EngDeleteHostDevice(hdev_);
    DrvDisableDriver();
    DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr);
    if (printer_) ClosePrinter(printer_);
    spy::Reset();
    DRVLIB_ResetLevelTable();
    MachineTest::TearDown();
  }

  // A monochrome PCL 5e Letter devmode at 600 dpi without device fonts.
  static ENVDEVMODE Defaults() {
    ENVDEVMODE dm = {};
    dm.dm.dmSpecVersion = ENV_SPEC_VERSION;
    dm.dm.dmDriverVersion = ENV_DRIVER_VERSION;
    dm.dm.dmSize = ENV_PUBLIC_SIZE;
    dm.dm.dmDriverExtra = ENV_PRIVATE_SIZE;
    dm.priv.wMarker = ENV_MARKER;
    ENV_SetModelName(&dm, "Tessamar M600");
    std::memcpy(dm.dm.dmDeviceName, u"Orri Test", 20);
    dm.dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION;
    dm.dm.dmOrientation = 1;
    dm.dm.dmPaperSize = 1;  // Letter
    dm.dm.dmPaperLength = 2794;
    dm.dm.dmPaperWidth = 2159;
    dm.dm.dmScale = 100;
    dm.dm.dmCopies = 1;
    dm.dm.dmDefaultSource = 1;
    dm.dm.dmPrintQuality = 600;
    dm.dm.dmYResolution = 600;
    dm.dm.dmColor = 1;
    dm.dm.dmDuplex = 1;
    std::memcpy(dm.dm.dmFormName, u"Letter", 14);
    dm.priv.wZoom = 100;
    dm.priv.wWinVersion = 10;
    dm.priv.wEmulation = EMU_PCL5E;
    dm.priv.bFontMapping = 1;  // no device fonts
    dm.priv.bDefaultPitch = 10;
    dm.priv.lHalftone = 3;
    dm.priv.bNup = 1;
    return dm;
  }

  void StoreDefaults(const ENVDEVMODE& dm) {
    auto* info = static_cast<PRINTER_INFO_2W*>(DRVLIB_GetPrinter(printer_, 2));
    ASSERT_NE(info, nullptr);
    ENVDEVMODE copy = dm;
    info->pDevMode = &copy.dm;
    ASSERT_TRUE(SetPrinterW(printer_, 2, reinterpret_cast<BYTE*>(info), 0));
    DrvFree(info);
  }

  // Enables a device from the stored defaults (changed by `change` first)
  // and its surface.
  template <class Change>
  PDEV* Enable(Change change) {
    ENVDEVMODE dm = Defaults();
    change(dm);
    StoreDefaults(dm);
    return EnableStored();
  }
  PDEV* Enable() {
    return Enable([](ENVDEVMODE&) {});
  }
  PDEV* EnableStored(DEVMODEW* app = nullptr) {
    std::memset(&gdi_, 0, sizeof gdi_);
    std::memset(&devinfo_, 0, sizeof devinfo_);
    HSURF patterns[6];
    pdev_ = static_cast<PDEV*>(DrvEnablePDEV(app, nullptr, 6, patterns, sizeof gdi_, reinterpret_cast<ULONG*>(&gdi_),
                                             sizeof devinfo_, &devinfo_, hdev_, const_cast<LPWSTR>(kPrinter),
                                             printer_));
    if (!pdev_) return nullptr;
    EngCompleteHostDevice(hdev_, pdev_);
    DrvCompletePDEV(pdev_, hdev_);
    hsurf_ = DrvEnableSurface(pdev_);
    surface_ = hsurf_ ? EngLockSurface(hsurf_) : nullptr;
    return pdev_;
  }
  void Disable() {
    if (!pdev_) return;
    DrvDisableSurface(pdev_);
    DrvDisablePDEV(pdev_);
    pdev_ = nullptr;
    surface_ = nullptr;
    hsurf_ = nullptr;
  }

  // One page: start, a few printer bytes, send.
  void Page(const char* bytes = "page") {
    ASSERT_TRUE(DrvStartPage(surface_));
    ASSERT_TRUE(DevWriteBytes(bytes));
    ASSERT_TRUE(DrvSendPage(surface_));
  }
  BOOL DevWriteBytes(const char* bytes) { return DevWrite(pdev_, bytes, static_cast<LONG>(std::strlen(bytes))); }

  HANDLE printer_ = nullptr;
  ENVDEVMODE defaults_{};
  DRVENABLEDATA enable_{};
  HDEV hdev_ = nullptr;
  PDEV* pdev_ = nullptr;
  HSURF hsurf_ = nullptr;
  SURFOBJ* surface_ = nullptr;
  GDIINFO gdi_{};
  DEVINFO devinfo_{};
};
