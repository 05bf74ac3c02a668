// A job record of the monochrome sample model (Letter, 600 dpi) on an
// installed printer with a document started, for tests of the job stream's
// command writers; Out() gives the bytes that reached the printer since the
// last call.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "config/devinfo.h"
#include "config/drvlib.h"
#include "config/drvmem.h"
#include "jobstream/insertpages.h"
#include "jobstream/umpd.h"
#include "machine_fixture.h"
#include "plat/machine.h"
#include "plat/spooler.h"

class JobRecordTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    plat::SetWindowsVersion(5, 1, 2600, 2);
    DRVLIB_ResetLevelTable();
    ASSERT_TRUE(InstallModelPrinter(u"P", "TM600"));
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(u"P", &printer_, &all));
    dm_ = ENVDEVMODE{};
    dm_.dm.dmDeviceName[0] = u'P';
    dm_.dm.dmSpecVersion = ENV_SPEC_VERSION;
    dm_.dm.dmDriverVersion = ENV_DRIVER_VERSION;
    dm_.dm.dmSize = ENV_PUBLIC_SIZE;
    dm_.dm.dmDriverExtra = ENV_PRIVATE_SIZE;
    dm_.dm.dmOrientation = 1;
    dm_.dm.dmCopies = 1;
    dm_.dm.dmDuplex = 1;
    dm_.dm.dmPaperSize = 1;
    dm_.dm.dmPrintQuality = 600;
    dm_.dm.dmYResolution = 600;
    dm_.priv.wMarker = ENV_MARKER;
    dm_.priv.hPrinter = printer_;
    ENV_SetModelName(&dm_, "Tessamar M600");
    dm_.priv.wEmulation = EMU_PCL5E;
    dm_.priv.wResolution = 1;
    ASSERT_TRUE(RetrieveDeviceInfo(&dm_));
    letter_ = GetPaperIndex(&dm_, 1);
    dm_.priv.wPaper = static_cast<WORD>(letter_);

    record_ = CreateUMPDDev();
    ASSERT_NE(record_, nullptr);
    record_->pDevmode = &dm_;
    record_->hPrinter = printer_;
    record_->pCmdBuf = cmdbuf_;
    ASSERT_TRUE(GetPaperFormat(&dm_, &record_->paperFormat, letter_, 1, 1));
    DOC_INFO_1W doc = {const_cast<LPWSTR>(u"job"), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<const BYTE*>(&doc)), 0u);
    // Letter: 612 x 792 points, printable from 12 to 600 and 780.
    ASSERT_EQ(record_->paperFormat.cxPrintable, 5880);
    ASSERT_EQ(record_->paperFormat.cyPrintable, 7680);
    ASSERT_EQ(record_->paperFormat.yPrintOffset, 120);
  }
  void TearDown() override {
    if (record_) {
      ClearInsertPages(&record_->insertList);
      DrvFree(record_);
    }
    DiscardDeviceInfo(nullptr);
    if (printer_) {
      EndDocPrinter(printer_);
      ClosePrinter(printer_);
    }
    MachineTest::TearDown();
  }
  // The job's bytes written since the last call.
  std::string Out() {
    char path[1024] = {};
    if (!PlatGetJobOutputPath(printer_, path, sizeof path)) return "<no job>";
    const std::string all = ReadHostFileAbsolute(path);
    std::string s = all.substr(seen_ < all.size() ? seen_ : all.size());
    seen_ = all.size();
    return s;
  }

  HANDLE printer_ = nullptr;
  ENVDEVMODE dm_{};
  LONG letter_ = 0;
  _UMPDDATA* record_ = nullptr;
  BYTE cmdbuf_[PDL_CMDBUF_SIZE] = {};
  size_t seen_ = 0;
};
