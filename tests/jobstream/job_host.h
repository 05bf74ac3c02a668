// The job stream's test host: a machine with the monochrome sample model
// installed (its plug-in beside the description), a spooler job open on the
// printer, and a stand-in for Orrigfx that drives the job-stream entry
// points with device-record images, devmodes and document names the way the
// graphics library does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/devinfo.h"
#include "config/drvlib.h"
#include "config/envdevmode.h"
#include "jobstream/spljob.h"
#include "jobstream/umpd.h"
#include "machine_fixture.h"
#include "plat/loader.h"
#include "plat/machine.h"
#include "plat/memory.h"
#include "plat/spooler.h"
#include "render/common/layout.h"

namespace jobtest {


// "~" in the expectations stands for the escape byte 0x1B.
inline std::string E(std::string s) {
  for (char& c : s)
    if (c == '~') c = '\x1B';
  return s;
}

class JobHost : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    plat::SetWindowsVersion(5, 1, 2600, 2);
    DRVLIB_ResetLevelTable();
    DiscardDeviceInfo(nullptr);
    ASSERT_TRUE(InstallModelPrinter(printerName_, "TM600"));
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(printerName_.c_str(), &printer_, &all));
    ASSERT_TRUE(DocOpenAgain());
    InitDevmode();
    InitImage();
  }
  void TearDown() override {
    PlatSetWritePrinterFault(0, 0);
    if (job_) DrvSplClose(job_);
    if (docOpen_) EndDocPrinter(printer_);
    DiscardDeviceInfo(nullptr);
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
  }

  // Opens a spooler job on the printer unless one is open.
  bool DocOpenAgain() {
    if (docOpen_) return true;
    DOC_INFO_1W di = {};
    std::u16string doc = u"test";
    di.pDocName = doc.data();
    docOpen_ = StartDocPrinterW(printer_, 1, reinterpret_cast<const BYTE*>(&di)) != 0;
    return docOpen_;
  }

  // A Letter, 600 dpi, portrait PCL 5e devmode of the model as Orrigfx sends it.
  void InitDevmode() {
    std::memset(&dm_, 0, sizeof dm_);
    for (size_t i = 0; i < printerName_.size() && i < 31; ++i) dm_.dm.dmDeviceName[i] = printerName_[i];
    dm_.dm.dmSpecVersion = ENV_SPEC_VERSION;
    dm_.dm.dmDriverVersion = ENV_DRIVER_VERSION;
    dm_.dm.dmSize = ENV_PUBLIC_SIZE;
    dm_.dm.dmDriverExtra = ENV_PRIVATE_SIZE;
    dm_.dm.dmOrientation = 1;
    dm_.dm.dmPaperSize = 1;
    dm_.dm.dmCopies = 1;
    dm_.dm.dmDuplex = 1;
    dm_.dm.dmPrintQuality = 600;
    dm_.dm.dmYResolution = 600;
    dm_.priv.wMarker = ENV_MARKER;
    dm_.priv.hPrinter = printer_;
    dm_.priv.wEmulation = EMU_PCL5E;
    dm_.priv.wResolution = 1;
    dm_.priv.bVerMajor = 7;
    dm_.priv.bVerMinor = 0;
    dm_.priv.wVerBuild = 165;
    dm_.priv.wWinVersion = 10;
    ENV_SetModelName(&dm_, "Tessamar M600");
  }

  // A zeroed device-record image with the fields Orrigfx keeps for the job
  // stream: printer, Letter paper format, the reset state cache, no N-up.
  void InitImage() {
    image_.assign(PDEV_SIZE, 0);
    Put<HANDLE>(12, printer_);
    const LONG paper[8] = {6120, 7920, 5880, 7680, 120, 120, 4900, 6400};
    std::memcpy(&image_[PDEV_OFF_PAPERFORMAT], paper, sizeof paper);
    Put<DWORD>(PDEV_OFF_DOCFLAGS, 0x11);
    Put<BYTE>(PDEV_OFF_OUTPUTMODE, 0);
    Put<DWORD>(PDEV_OFF_STATEBITS, 0);
    for (int i = 0; i < 3; ++i) Put<DWORD>(PDEV_OFF_PENCOLORS + 4 * i, 0xFFFFFFFF);
    Put<SHORT>(PDEV_OFF_PEN, -1);
    Put<BYTE>(PDEV_OFF_LINECAP, 1);
    Put<BYTE>(PDEV_OFF_LINEJOIN, 2);
    Put<BYTE>(PDEV_OFF_MITERLIMIT, 10);
    Put<BYTE>(8016, 255);
    LAYOUT layout;
    InitLayout(&layout, -1);
    std::memcpy(&image_[PDEV_OFF_LAYOUT], &layout, sizeof layout);
  }
  template <typename T>
  void Put(DWORD offset, T value) {
    std::memcpy(&image_[offset], &value, sizeof value);
  }

  // One record through DrvSplWritePrinter.
  BOOL Send(BYTE type, const void* payload, size_t n, DWORD* written = nullptr) {
    std::vector<BYTE> block(n + 1);
    block[0] = type;
    if (n) std::memcpy(block.data() + 1, payload, n);
    DWORD count = 0;
    BOOL ok = DrvSplWritePrinter(job_, block.data(), static_cast<DWORD>(block.size()), written ? written : &count);
    return ok;
  }
  BOOL SendImage() { return Send(SPLWRITE_PDEV, image_.data(), image_.size()); }
  BOOL SendDevmode() { return Send(SPLWRITE_DEVMODE, &dm_, sizeof dm_); }
  BOOL SendName(const std::u16string& name) {
    return Send(SPLWRITE_DOCNAME, name.data(), name.size() * sizeof(char16_t));
  }
  BOOL SendBytes(const std::string& bytes) { return Send(SPLWRITE_PDLDATA, bytes.data(), bytes.size()); }

  // Orrigfx's document start: the job, the mailbox, records 1, 2 and 8.
  void StartDoc(const std::u16string& name = u"") {
    job_ = DrvSplStartDoc(printer_, 1);
    ASSERT_NE(job_, nullptr);
    job_->docState = 0;
    job_->subPagesPerSheet = -1;
    ASSERT_TRUE(SendImage());
    ASSERT_TRUE(SendDevmode());
    if (!name.empty()) {
      ASSERT_TRUE(SendName(name));
    }
  }
  // One page: page start, records 1 and 2, the body, records 1 and 2, page end.
  BOOL Page(const std::string& body) {
    BOOL ok = DrvSplStartPage(job_);
    SendImage();
    SendDevmode();
    if (!body.empty()) SendBytes(body);
    SendImage();
    SendDevmode();
    DrvSplEndPage(job_);
    return ok;
  }
  BOOL EndDoc() {
    BOOL ok = DrvSplEndDoc(job_);
    DrvSplClose(job_);
    job_ = nullptr;
    return ok;
  }

  // Everything the spooler received for the job (closes the spooler's job).
  std::string Output() {
    if (docOpen_) {
      EndDocPrinter(printer_);
      docOpen_ = false;
    }
    char path[1024] = {};
    if (!PlatGetJobOutputPath(printer_, path, sizeof path)) return "<no job output>";
    return ReadHostFileAbsolute(path);
  }

  // The executable's file name, as the caller line names it.
  static std::string ExeName() {
    WCHAR path[512] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, 512);
    std::string s;
    for (DWORD i = 0; i < n; ++i) s += static_cast<char>(path[i]);
    size_t cut = s.find_last_of("\\/");
    return cut == std::string::npos ? s : s.substr(cut + 1);
  }

  // The minimal one-page job of the model, around a page body.
  static std::string MinimalJob(const std::string& callerLine, const std::string& jobName,
                                const std::string& body) {
    std::string s = E("~%-12345X@PJL\n");
    s += "@PJL COMMENT Corvalent PCL5e Driver Version 7.0.0165 on WinXP\n";
    s += "@PJL COMMENT for Orri Test at 600 by 600 DPI\n";
    s += "@PJL COMMENT PDD Version: 1.00\n";
    s += "@PJL COMMENT Driver Release: 062802\n";
    s += callerLine;
    if (!jobName.empty()) s += "@PJL COMMENT Job Name: " + jobName + "\n";
    s += "@PJL SET ORIENTATION=PORTRAIT\n";
    s += "@PJL SET RESOLUTION=600\n";
    s += DocHeader();
    s += PageHeader();
    s += body;
    s += E("~%0A~%0A\x0C");
    s += E("~*c1F~E~%-12345X");
    return s;
  }
  static std::string DocHeader() {
    return E(
        "@PJL ENTER LANGUAGE=PCL\n~E~%0A~&u600D~*t600R~*c1F"
        "~%0BWU0LT0,10,1;LTPW0TR0CF2LA1,1LA2,2LA3,10LO21DT\x03,1PP1~%0A~&l1X");
  }
  static std::string PageHeader() {
    return E(
        "~%0A~&l2a0o6d1E~&l0S~&l-60U~&l0Z~&a0P~*pxY~*c5880x7680y0T~&l1G~&l1H~*r0F"
        "~%0BSC0,4900,0,6400,1,0,0;IP0,10837,8297,0;~%0A");
  }

  std::u16string printerName_ = u"Orri Test";
  HANDLE printer_ = nullptr;
  bool docOpen_ = false;
  ENVDEVMODE dm_{};
  std::vector<BYTE> image_;
  SPLJOB* job_ = nullptr;
};

}  // namespace jobtest
