// Job framing with a plug-in that writes its own header and footer lines
// through the services library's output routine, and the library's exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/ddi.h"
#include "config/oembridge.h"
#include "job_host.h"
#include "jobstream/dllentry.h"
#include "oemstate.h"
#include "plat/machine.h"

namespace {

using jobtest::E;

const std::string kFixtures = ORRI_FIXTURE_DIR;
const std::string kLibDir = std::string(ORRI_FIXTURE_DIR) + "/../lib";
const char16_t kSvcPath[] = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\liborrisvc.so";

class Headers : public jobtest::JobHost {
 protected:
  void SetUp() override {
    JobHost::SetUp();
    OEMT_Reset();
    Copy(kFixtures + "/fixoemnew.dll", "drives/c/DRIVERS/TM600.DLL");
    Copy(kLibDir + "/liborrisvc.so", "drives/c/WINDOWS/system32/spool/drivers/w32x86/3/liborrisvc.so");
    svc_ = LoadLibraryW(kSvcPath);
    ASSERT_NE(svc_, nullptr);
    // The plug-in writes through "PDLDeviceWrite" of the library that
    // opened its document session.
    hUIAPI = svc_;
  }
  void TearDown() override {
    JobHost::TearDown();
    hUIAPI = nullptr;
    if (svc_) FreeLibrary(svc_);
  }
  void Copy(const std::string& from, const std::string& toRelative) {
    std::filesystem::path to = HostPath(toRelative);
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  }
  HMODULE svc_ = nullptr;
};

TEST_F(Headers, PluginLinesFallInTheirPlaces) {
  struct Case {
    int hookResult;
    std::string tail;  // after the document footer
  } cases[] = {
      {1, E("<pjl-footer>~%-12345X")},  // the footer hook wrote: one more universal exit
      {0, "<pjl-footer>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hookResult);
    OEMT_Set("hook.ret", c.hookResult);
    ASSERT_TRUE(DocOpenAgain());
    StartDoc(u"Doc");
    ASSERT_TRUE(Page("BODY"));
    EXPECT_TRUE(EndDoc());
    const std::string out = Output();
    const std::string resolution = "@PJL SET RESOLUTION=600\n";
    size_t at = out.find(resolution);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.substr(at + resolution.size(), 9), "<pjl-job>");
    EXPECT_NE(out.find(E("~&l1X<pdl-job>")), std::string::npos) << out;
    EXPECT_NE(out.find("<pdl-page>"), std::string::npos) << out;
    EXPECT_LT(out.find("<pdl-job>"), out.find("<pdl-page>"));
    EXPECT_LT(out.find("<pdl-page>"), out.find("BODY"));
    const std::string end = E("\x0C~*c1F~E~%-12345X") + c.tail;
    ASSERT_GE(out.size(), end.size());
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
  }
  const std::string log = OEMT_GetLog();
  EXPECT_NE(log.find("StartDoc job=Doc"), std::string::npos) << log;
  EXPECT_NE(log.find("PJLCustJobHeader arg=0 cust=0"), std::string::npos) << log;
  EXPECT_NE(log.find("EndDoc"), std::string::npos) << log;
}

// Before every hook the devmode points at the job's record and at its own
// custom data, when it has any.
TEST_F(Headers, HooksSeeTheDevmodesCustomData) {
  OEMT_Set("hook.ret", 0);
  std::vector<BYTE> withData(ENV_DEVMODE_SIZE + 16, 0x5A);
  dm_.dm.dmDriverExtra = ENV_PRIVATE_SIZE + 16;
  std::memcpy(withData.data(), &dm_, sizeof dm_);
  job_ = DrvSplStartDoc(printer_, 1);
  ASSERT_NE(job_, nullptr);
  job_->subPagesPerSheet = -1;
  ASSERT_TRUE(SendImage());
  ASSERT_TRUE(Send(SPLWRITE_DEVMODE, withData.data(), withData.size()));
  ASSERT_TRUE(DrvSplStartPage(job_));
  const ENVDEVMODE* dm = job_->pUMData->pDevmode;
  EXPECT_EQ(dm->priv.pDevRecord, job_->pUMData);
  EXPECT_EQ(dm->priv.pCustData, reinterpret_cast<const BYTE*>(dm) + ENV_DEVMODE_SIZE);
  DrvSplEndPage(job_);
  EXPECT_TRUE(EndDoc());
  const std::string log = OEMT_GetLog();
  EXPECT_NE(log.find("PJLCustJobHeader arg=0 cust=1"), std::string::npos) << log;
  EXPECT_NE(log.find("PDLCustJobHeader arg=0 cust=1"), std::string::npos) << log;
  EXPECT_NE(log.find("PJLCustJobFooter arg=0 cust=1"), std::string::npos) << log;
}

// During N-up jobs the plug-in's page hook, called once a sheet, reads the
// running job through the settings interface: the pages sent so far (55) and
// the sheet's duplex (117) and orientation (118, 1 = landscape as setting 22
// counts) from the job's layout.
TEST_F(Headers, PageHookReadsTheRunningJob) {
  struct Case {
    BYTE nup;
    SHORT orientation, duplex;
    const char* expected;  // one line a sheet
  } cases[] = {
      // Two portrait pages side by side turn the sheet to landscape.
      {2, 1, 2, "55=0 117=2 118=1\n55=2 117=2 118=1\n"},
      {2, 1, 3, "55=0 117=3 118=1\n55=2 117=3 118=1\n"},
      // Four pages keep the page's orientation.
      {4, 1, 2, "55=0 117=2 118=0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nup) + "-up orientation " + std::to_string(c.orientation));
    OEMT_Reset();
    OEMT_Set("hook.ret", 0);
    OEMT_Set("page.settings", 1);
    InitDevmode();
    dm_.priv.bNup = c.nup;
    dm_.dm.dmOrientation = c.orientation;
    dm_.dm.dmDuplex = c.duplex;
    dm_.dm.dmFields |= DM_DUPLEX;
    InitImage();
    LAYOUT layout;
    InitLayout(&layout, c.nup);
    std::memcpy(&image_[PDEV_OFF_LAYOUT], &layout, sizeof layout);
    ASSERT_TRUE(DocOpenAgain());
    StartDoc(u"Doc");
    for (LONG sent = 0; sent < 3; ++sent) {
      job_->subPagesPerSheet = c.nup;
      Put<LONG>(UMPD_PDEV_PAGESSENT, sent);
      ASSERT_TRUE(SendImage());
      ASSERT_TRUE(SendDevmode());
      ASSERT_TRUE(DrvSplStartPage(job_));
      ASSERT_EQ(job_->pUMData->layout.nSubPages, c.nup);
      SendImage();
      SendDevmode();
      DrvSplEndPage(job_);
    }
    EXPECT_TRUE(EndDoc());
    Output();
    std::string seen;
    const std::string log = OEMT_GetLog(), key = "page settings ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
      seen += log.substr(at + key.size(), log.find('\n', at) - at - key.size()) + "\n";
    EXPECT_EQ(seen, c.expected) << log;
  }
  // Outside a job the same settings answer their defaults.
  EXPECT_EQ(DDIGetDWord(&dm_, 55), 1);
  EXPECT_EQ(DDIGetDWord(&dm_, 117), -1);
  EXPECT_EQ(DDIGetDWord(&dm_, 118), -1);
}

TEST_F(Headers, RefusedDocumentStartAbortsTheJob) {
  OEMT_Set("startdoc", 0);
  StartDoc();
  EXPECT_FALSE(DrvSplStartPage(job_));
  EXPECT_NE(job_->flags & SPLJOB_ABORTED, 0u);
  EXPECT_NE(std::string(OEMT_GetLog()).find("AbortDoc"), std::string::npos);
  EndDoc();
  EXPECT_EQ(Output(), "");
  FreeDevWrite(nullptr);
  EXPECT_EQ(OEMT_LiveLoads(), 0) << "the plug-in stayed bound";
}

// The services library's forwarded sheet entries keep the plug-in's library
// for sheets that are open; unloading the services library releases them,
// also a table two open sheets share.
TEST_F(Headers, UnloadReleasesTheKeptSheetTables) {
  typedef LONG (*SheetsFn)(OEMSHEETINFO*, LPARAM);
  auto docSheets = reinterpret_cast<SheetsFn>(reinterpret_cast<void*>(GetProcAddress(svc_, "_OEMDocPropSheets@8")));
  auto devSheets = reinterpret_cast<SheetsFn>(reinterpret_cast<void*>(GetProcAddress(svc_, "_OEMDevPropSheets@8")));
  ASSERT_TRUE(docSheets && devSheets);
  const int loads = OEMT_LiveLoads();
  const std::u16string name = printerName_;
  OEMSHEETHEADER header = {sizeof header, 0, printer_, name.c_str()};
  OEMSHEETINFO init = {sizeof init, 0x100, 0, OEM_SHEET_INIT, nullptr, nullptr, reinterpret_cast<LPARAM>(&header), 0, 0};
  // This plug-in has no sheet entries of its own: the calls answer -1, the
  // tables are kept all the same.
  EXPECT_EQ(docSheets(&init, 0), -1);
  EXPECT_EQ(docSheets(&init, 0), -1);
  EXPECT_EQ(devSheets(&init, 0), -1);
  EXPECT_GT(OEMT_LiveLoads(), loads);
  FreeLibrary(svc_);
  svc_ = nullptr;
  EXPECT_EQ(OEMT_LiveLoads(), loads) << "the plug-in stayed loaded";
}

TEST_F(Headers, LibraryExportsTheJobStream) {
  for (const char* name : {"DrvSplStartDoc", "DrvSplStartPage", "DrvSplWritePrinter", "DrvSplEndPage",
                           "DrvSplEndDoc", "DrvSplClose", "DrvSplAbort", "PDLDeviceWrite", "_ReadInsertPages@4",
                           "_GetInsertPage@8", "_ClearInsertPages@4"})
    EXPECT_NE(GetProcAddress(svc_, name), nullptr) << name;
}

// The library's own entry points run a whole job.
TEST_F(Headers, LoadedLibraryRunsAJob) {
  OEMT_Set("hook.ret", 0);
  auto start = reinterpret_cast<SPLJOB* (*)(HANDLE, DWORD)>(reinterpret_cast<void*>(GetProcAddress(svc_, "DrvSplStartDoc")));
  auto write = reinterpret_cast<BOOL (*)(SPLJOB*, const void*, DWORD, DWORD*)>(
      reinterpret_cast<void*>(GetProcAddress(svc_, "DrvSplWritePrinter")));
  auto page = reinterpret_cast<BOOL (*)(SPLJOB*)>(reinterpret_cast<void*>(GetProcAddress(svc_, "DrvSplStartPage")));
  auto endPage = reinterpret_cast<BOOL (*)(SPLJOB*)>(reinterpret_cast<void*>(GetProcAddress(svc_, "DrvSplEndPage")));
  auto endDoc = reinterpret_cast<BOOL (*)(SPLJOB*)>(reinterpret_cast<void*>(GetProcAddress(svc_, "DrvSplEndDoc")));
  auto close = reinterpret_cast<BOOL (*)(SPLJOB*)>(reinterpret_cast<void*>(GetProcAddress(svc_, "DrvSplClose")));
  ASSERT_TRUE(start && write && page && endPage && endDoc && close);
  SPLJOB* job = start(printer_, 1);
  ASSERT_NE(job, nullptr);
  job->subPagesPerSheet = -1;
  std::vector<BYTE> rec(1 + image_.size());
  rec[0] = SPLWRITE_PDEV;
  std::memcpy(rec.data() + 1, image_.data(), image_.size());
  DWORD n = 0;
  ASSERT_TRUE(write(job, rec.data(), DWORD(rec.size()), &n));
  std::vector<BYTE> dm(1 + sizeof dm_);
  dm[0] = SPLWRITE_DEVMODE;
  std::memcpy(dm.data() + 1, &dm_, sizeof dm_);
  ASSERT_TRUE(write(job, dm.data(), DWORD(dm.size()), &n));
  ASSERT_TRUE(page(job));
  ASSERT_TRUE(endPage(job));
  EXPECT_TRUE(endDoc(job));
  close(job);
  const std::string out = Output();
  EXPECT_EQ(out.rfind(E("~%-12345X@PJL\n"), 0), 0u) << out;
  EXPECT_NE(out.find(DocHeader()), std::string::npos) << out;
}

}  // namespace
