// The property sheets through the plug-in's pages, with the page host played
// here: pages added or inserted, the user's action on a page, the set-result
// and destroy calls, and what is stored afterwards.
#include <gtest/gtest.h>

#include "config/ddi.h"
#include "ui_host.h"

namespace {

// The page host: records every callback.
struct PageHost {
  struct Call {
    UINT fn;
    PROPSHEETPAGEW page;
    std::vector<BYTE> insert;
    LPARAM result;
  };
  std::vector<Call> calls;
  static LONG_PTR Callback(HANDLE host, UINT fn, LPARAM l1, LPARAM l2) {
    auto* self = static_cast<PageHost*>(host);
    Call c{fn, {}, {}, 0};
    if (fn == CPSFUNC_ADD_PROPSHEETPAGEW) {
      std::memcpy(&c.page, reinterpret_cast<const void*>(l1), sizeof c.page);
    } else if (fn == CPSFUNC_INSERT_PSUIPAGEW) {
      const auto* rec = reinterpret_cast<const BYTE*>(l1);
      c.insert.assign(rec, rec + sizeof(INSERTPSUIPAGE_INFO));
      const auto* info = reinterpret_cast<const INSERTPSUIPAGE_INFO*>(l1);
      std::memcpy(&c.page, reinterpret_cast<const void*>(info->dwData1), sizeof c.page);
    } else if (fn == CPSFUNC_SET_RESULT) {
      c.result = l2;
    }
    self->calls.push_back(c);
    return static_cast<LONG_PTR>(self->calls.size());
  }
  std::vector<const Call*> Of(UINT fn) const {
    std::vector<const Call*> out;
    for (const Call& c : calls)
      if (c.fn == fn) out.push_back(&c);
    return out;
  }
};

typedef LONG (*PageActionFn)(const PROPSHEETPAGEW*, DWORD, DWORD, DWORD);

class SheetsTest : public UIHost {
 protected:
  void SetUp() override {
    UIHost::SetUp();
    printer_ = AddPrinter(u"Orri M600", "TM600", "fixuiplug.dll", "DRIVERS");
    ASSERT_TRUE(Initialise(u"Orri M600"));
  }
  PROPSHEETUI_INFO Info(WORD reason, LPARAM header) {
    PROPSHEETUI_INFO info = {};
    info.cbSize = sizeof info;
    info.wReason = reason;
    info.hComPropSheet = &host_;
    info.pfnComPropSheet = reinterpret_cast<void*>(&PageHost::Callback);
    info.lParamInit = header;
    return info;
  }
  // The user's action on the first page: one setting, then the dialog result.
  LONG Act(const PROPSHEETPAGEW& page, DWORD id, DWORD value, DWORD result) {
    return reinterpret_cast<PageActionFn>(page.pfnDlgProc)(&page, id, value, result);
  }
  SHORT StoredCopies() { return At<SHORT>(Stored(printer_), offsetof(DEVMODEW, dmCopies)); }
  void SetStored(const std::vector<BYTE>& dm) {
    DWORD needed = 0;
    GetPrinterW(printer_, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterW(printer_, 2, info.data(), needed, &needed));
    reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pDevMode =
        reinterpret_cast<DEVMODEW*>(const_cast<BYTE*>(dm.data()));
    ASSERT_TRUE(SetPrinterW(printer_, 2, info.data(), 0));
  }

  HANDLE printer_ = nullptr;
  PageHost host_;
};

TEST_F(SheetsTest, DocumentSheetCopiesTheEditedSettingsOut) {
  const DWORD blocks = PlatGlobalBlockCount();
  std::u16string name = u"Orri M600";
  std::vector<BYTE> out(484, 0);
  DOCUMENTPROPERTYHEADER h = {sizeof h, 0, printer_, name.data(), nullptr,
                              reinterpret_cast<DEVMODEW*>(out.data()), 484, DM_COPY | DM_PROMPT};
  PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_INIT, reinterpret_cast<LPARAM>(&h));
  ASSERT_EQ(docSheets_(&info, 0), 1);
  EXPECT_EQ(h.pszPrinterName, name.data());
  ASSERT_NE(info.UserData, 0u);
  auto pages = host_.Of(CPSFUNC_ADD_PROPSHEETPAGEW);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0]->page.dwSize, 48u);
  EXPECT_NE(std::string(OEMT_GetLog()).find("BeginSession reason=0 name=Orri M600"), std::string::npos);

  info.wReason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  PROPSHEETUI_INFO_HEADER hdr = {sizeof hdr, 0, nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(docSheets_(&info, reinterpret_cast<LPARAM>(&hdr)), 1);
  EXPECT_EQ(hdr.Flags, 6);
  EXPECT_EQ(std::u16string(hdr.pTitle), name);
  EXPECT_EQ(hdr.hInst, ui_);

  EXPECT_EQ(Act(pages[0]->page, DDI_COPIES, 3, 1), TRUE);
  // The dialog's target is the caller's output: the result is there at once.
  EXPECT_EQ(reinterpret_cast<DEVMODEW*>(out.data())->dmCopies, 3);

  info.wReason = PROPSHEETUI_REASON_SET_RESULT;
  SETRESULT_INFO sr = {sizeof sr, 0, nullptr, 1};
  ASSERT_EQ(docSheets_(&info, reinterpret_cast<LPARAM>(&sr)), 1);
  EXPECT_EQ(info.Result, 1u);
  info.wReason = PROPSHEETUI_REASON_DESTROY;
  ASSERT_EQ(docSheets_(&info, 0), 1);
  EXPECT_EQ(info.UserData, 0u);
  auto results = host_.Of(CPSFUNC_SET_RESULT);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->result, 1);

  const auto* d = reinterpret_cast<const ENVDEVMODE*>(out.data());
  EXPECT_EQ(d->dm.dmCopies, 3);
  EXPECT_EQ(d->dm.dmSize, 220);
  EXPECT_EQ(d->dm.dmDriverExtra, 264);
  EXPECT_EQ(d->priv.pDialogTarget, nullptr);
  EXPECT_EQ(d->priv.dwDialogState, 0u);
  EXPECT_EQ(d->priv.hCfg, nullptr);
  EXPECT_EQ(d->priv.pFtab, nullptr);
  EXPECT_EQ(StoredCopies(), 1);  // a document's settings are not the printer's
  EXPECT_NE(std::string(OEMT_GetLog()).find("EndSession"), std::string::npos);
  EXPECT_EQ(PlatGlobalBlockCount(), blocks);  // the sheet's devmodes and pages are all freed
}

TEST_F(SheetsTest, CancelledDocumentSheetLeavesTheOutput) {
  std::u16string name = u"Orri M600";
  std::vector<BYTE> out(484, 0);
  DOCUMENTPROPERTYHEADER h = {sizeof h, 0, printer_, name.data(), nullptr,
                              reinterpret_cast<DEVMODEW*>(out.data()), 484, DM_COPY | DM_PROMPT};
  PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_INIT, reinterpret_cast<LPARAM>(&h));
  ASSERT_EQ(docSheets_(&info, 0), 1);
  auto pages = host_.Of(CPSFUNC_ADD_PROPSHEETPAGEW);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(Act(pages[0]->page, DDI_COPIES, 5, 0), TRUE);
  info.wReason = PROPSHEETUI_REASON_SET_RESULT;
  SETRESULT_INFO sr = {sizeof sr, 0, nullptr, 0};
  ASSERT_EQ(docSheets_(&info, reinterpret_cast<LPARAM>(&sr)), 1);
  info.wReason = PROPSHEETUI_REASON_DESTROY;
  ASSERT_EQ(docSheets_(&info, 0), 1);
  EXPECT_EQ(host_.Of(CPSFUNC_SET_RESULT).at(0)->result, 0);
  EXPECT_EQ(reinterpret_cast<DEVMODEW*>(out.data())->dmCopies, 1);
}

TEST_F(SheetsTest, AnOutputOfUnknownSizeIsNeverTheTarget) {
  std::u16string name = u"Orri M600";
  std::vector<BYTE> out(300, 0xEE);
  DOCUMENTPROPERTYHEADER h = {sizeof h, 0, printer_, name.data(), nullptr,
                              reinterpret_cast<DEVMODEW*>(out.data()), 0, DM_COPY | DM_PROMPT};
  PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_INIT, reinterpret_cast<LPARAM>(&h));
  ASSERT_EQ(docSheets_(&info, 0), 1);
  auto pages = host_.Of(CPSFUNC_ADD_PROPSHEETPAGEW);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(Act(pages[0]->page, DDI_COPIES, 3, 1), TRUE);
  info.wReason = PROPSHEETUI_REASON_SET_RESULT;
  SETRESULT_INFO sr = {sizeof sr, 0, nullptr, 1};
  // The devmode cannot go into a buffer of unknown size: a failure, not an
  // acceptance.
  EXPECT_EQ(docSheets_(&info, reinterpret_cast<LPARAM>(&sr)), -1);
  info.wReason = PROPSHEETUI_REASON_DESTROY;
  ASSERT_EQ(docSheets_(&info, 0), 1);
  for (BYTE b : out) ASSERT_EQ(b, 0xEE);
}

TEST_F(SheetsTest, PrinterDefaultsFromTheDocumentSheet) {
  std::u16string name = u"Orri M600";
  DOCUMENTPROPERTYHEADER h = {sizeof h, 0, printer_, name.data(), nullptr, nullptr, 0, DM_NOPERMISSION | DM_PROMPT};
  PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_INIT, reinterpret_cast<LPARAM>(&h));
  ASSERT_EQ(docSheets_(&info, 0), 1);
  EXPECT_NE(std::string(OEMT_GetLog()).find("BeginSession reason=4"), std::string::npos);
  auto* dm = reinterpret_cast<ENVDEVMODE*>(info.UserData);
  EXPECT_TRUE(dm->priv.dwDialogState & UISTATE_DEFAULTS);
  auto pages = host_.Of(CPSFUNC_ADD_PROPSHEETPAGEW);
  ASSERT_EQ(pages.size(), 1u);
  // "OK and store": the sheet's devmode becomes the printer default.
  EXPECT_EQ(Act(pages[0]->page, DDI_COPIES, 6, 2), TRUE);
  info.wReason = PROPSHEETUI_REASON_DESTROY;
  ASSERT_EQ(docSheets_(&info, 0), 1);
  EXPECT_EQ(StoredCopies(), 6);
  const std::vector<BYTE> stored = Stored(printer_);
  EXPECT_EQ(At<DWORD>(stored, 0x1A8), 0u);  // no dialog target is stored
}

// A document sheet opened in the shell's own process (program file
// "Explorer.exe", in any letter case) edits the printer defaults on Windows
// 2000 and XP: the plug-in's session has reason 4 and the sheet's state bit
// 15. From any other program, and on NT 4.0, it edits a document's settings.
// The test program also runs as "explorer.exe".
TEST_F(SheetsTest, DocumentSheetOfTheShellEditsThePrinterDefaults) {
  WCHAR path[1024] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, path, 1024), 0u);
  const std::u16string program(path);
  const std::u16string file = program.substr(program.find_last_of(u"\\/") + 1);
  const bool shell = lstrcmpiW(file.c_str(), u"Explorer.exe") == 0;
  struct Case {
    DWORD major, minor;
    bool defaults;
  } cases[] = {{5, 1, shell}, {5, 0, shell}, {4, 0, false}};
  std::u16string name = u"Orri M600";
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(file) + " on " + std::to_string(c.major) + "." + std::to_string(c.minor));
    plat::SetWindowsVersion(c.major, c.minor, 1000, 2);
    OEMT_Reset();
    DOCUMENTPROPERTYHEADER h = {sizeof h, 0, printer_, name.data(), nullptr, nullptr, 0, DM_PROMPT};
    PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_INIT, reinterpret_cast<LPARAM>(&h));
    ASSERT_EQ(docSheets_(&info, 0), 1);
    const std::string log = OEMT_GetLog();
    EXPECT_NE(log.find(c.defaults ? "BeginSession reason=4" : "BeginSession reason=0"), std::string::npos) << log;
    auto* dm = reinterpret_cast<ENVDEVMODE*>(info.UserData);
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ((dm->priv.dwDialogState & UISTATE_DEFAULTS) != 0, c.defaults);
    info.wReason = PROPSHEETUI_REASON_DESTROY;
    EXPECT_EQ(docSheets_(&info, 0), 1);
  }
}

TEST_F(SheetsTest, DeviceSheetStoresItsChangesAndKeepsOthers) {
  const DWORD blocks = PlatGlobalBlockCount();
  DEVICEPROPERTYHEADER h = {sizeof h, 0, printer_, nullptr};
  PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_INIT, reinterpret_cast<LPARAM>(&h));
  ASSERT_EQ(devSheets_(&info, 0), 1);
  // Without a name of the caller's the header keeps the one read.
  ASSERT_NE(h.pszPrinterName, nullptr);
  EXPECT_EQ(std::u16string(h.pszPrinterName), u"Orri M600");
  EXPECT_NE(std::string(OEMT_GetLog()).find("BeginSession reason=1"), std::string::npos);
  auto inserted = host_.Of(CPSFUNC_INSERT_PSUIPAGEW);
  ASSERT_EQ(inserted.size(), 1u);
  ASSERT_EQ(inserted[0]->insert.size(), 16u);
  EXPECT_EQ(Hex(inserted[0]->insert, 0, 4), "10 00 03 03");
  EXPECT_EQ(Hex(inserted[0]->insert, 8, 8), "00 00 00 00 00 00 00 00");
  EXPECT_TRUE(host_.Of(CPSFUNC_ADD_PROPSHEETPAGEW).empty());

  // Meanwhile another path changes the scale of the stored defaults.
  std::vector<BYTE> other = Stored(printer_);
  reinterpret_cast<DEVMODEW*>(other.data())->dmScale = 50;
  SetStored(other);

  EXPECT_EQ(Act(inserted[0]->page, DDI_COPIES, 4, 1), TRUE);
  info.wReason = PROPSHEETUI_REASON_SET_RESULT;
  SETRESULT_INFO sr = {sizeof sr, 0, nullptr, 1};
  ASSERT_EQ(devSheets_(&info, reinterpret_cast<LPARAM>(&sr)), 1);
  info.wReason = PROPSHEETUI_REASON_DESTROY;
  ASSERT_EQ(devSheets_(&info, 0), 1);
  const std::vector<BYTE> stored = Stored(printer_);
  EXPECT_EQ(At<SHORT>(stored, offsetof(DEVMODEW, dmCopies)), 4);  // the sheet's edit
  EXPECT_EQ(At<SHORT>(stored, offsetof(DEVMODEW, dmScale)), 50);  // the other change
  EXPECT_EQ(At<DWORD>(stored, 0x1A4), 0u);
  EXPECT_EQ(At<DWORD>(stored, 0x1A8), 0u);

  // The port is remembered as it is, without a terminator.
  DWORD type = 0, needed = 0;
  BYTE port[32] = {};
  ASSERT_EQ(GetPrinterDataW(printer_, u"OldPort", &type, port, sizeof port, &needed), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD{REG_BINARY});
  EXPECT_EQ(Hex(std::vector<BYTE>(port, port + needed), 0, needed), "4C 00 50 00 54 00 31 00 3A 00");
  EXPECT_EQ(PlatGlobalBlockCount(), blocks);
}

TEST_F(SheetsTest, CancelledDeviceSheetStoresNothing) {
  DEVICEPROPERTYHEADER h = {sizeof h, 0, printer_, nullptr};
  PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_INIT, reinterpret_cast<LPARAM>(&h));
  ASSERT_EQ(devSheets_(&info, 0), 1);
  auto inserted = host_.Of(CPSFUNC_INSERT_PSUIPAGEW);
  ASSERT_EQ(inserted.size(), 1u);
  EXPECT_EQ(Act(inserted[0]->page, DDI_COPIES, 4, 0), TRUE);
  info.wReason = PROPSHEETUI_REASON_DESTROY;
  ASSERT_EQ(devSheets_(&info, 0), 1);
  EXPECT_EQ(StoredCopies(), 1);
  // Destroying again has nothing left to free.
  EXPECT_EQ(devSheets_(&info, 0), 1);
}

TEST_F(SheetsTest, BadCallsAndForwarding) {
  std::u16string name = u"Orri M600";
  DOCUMENTPROPERTYHEADER h = {sizeof h, 0, printer_, name.data(), nullptr, nullptr, 0, DM_PROMPT};
  PROPSHEETUI_INFO info = Info(7, reinterpret_cast<LPARAM>(&h));
  EXPECT_EQ(docSheets_(&info, 0), -1);
  info.lParamInit = 0;
  EXPECT_EQ(docSheets_(&info, 0), -1);
  EXPECT_EQ(docSheets_(nullptr, 0), -1);
  EXPECT_EQ(devSheets_(nullptr, 0), -1);
  DOCUMENTPROPERTYHEADER closed = h;
  closed.hPrinter = reinterpret_cast<HANDLE>(0x7777);
  EXPECT_EQ(docSheets_(nullptr, reinterpret_cast<LPARAM>(&closed)), -1);
  // Destroy without a devmode.
  PROPSHEETUI_INFO destroy = Info(PROPSHEETUI_REASON_DESTROY, reinterpret_cast<LPARAM>(&h));
  EXPECT_EQ(docSheets_(&destroy, 0), -1);

  // A plug-in without its page entry gets the whole call.
  HANDLE fwd = AddPrinter(u"Orri Forward", "TM600", "fixuifwd.dll", "FWD");
  std::u16string fname = u"Orri Forward";
  DOCUMENTPROPERTYHEADER fh = {sizeof fh, 0, fwd, fname.data(), nullptr, nullptr, 0, DM_PROMPT};
  PROPSHEETUI_INFO fi = Info(PROPSHEETUI_REASON_INIT, reinterpret_cast<LPARAM>(&fh));
  EXPECT_EQ(docSheets_(&fi, 0), 77);
  DEVICEPROPERTYHEADER dh = {sizeof dh, 0, fwd, nullptr};
  PROPSHEETUI_INFO di = Info(PROPSHEETUI_REASON_INIT, reinterpret_cast<LPARAM>(&dh));
  EXPECT_EQ(devSheets_(&di, 0), 78);
  EXPECT_NE(std::string(OEMT_GetLog()).find("FwdDocument info=1"), std::string::npos);
}

// Sheets forwarded to the plug-in's own entries keep its library loaded while
// they are open, for any number of printers; unloading the interface library
// releases what they still keep: a table of one sheet, a table that two open
// sheets of one printer share, and the tables of ten printers' sheets.
TEST_F(SheetsTest, ForwardedSheetsKeepTheirLibraryUntilUnload) {
  init_(ui_, 0, nullptr);  // forgets the configuration the set-up loaded
  ASSERT_TRUE(init_(ui_, 1, nullptr));
  const DWORD blocks = PlatGlobalBlockCount();
  const int loads = OEMT_LiveLoads();
  struct Sheet {
    std::u16string name;
    HANDLE printer;
    DOCUMENTPROPERTYHEADER header;
  };
  std::vector<Sheet> sheets(10);
  for (size_t i = 0; i < sheets.size(); ++i) {
    Sheet& s = sheets[i];
    s.name = u"Orri Forward " + plat::Utf8ToUtf16(std::to_string(i));
    s.printer = AddPrinter(s.name, "TM600", "fixuifwd.dll", "FWD" + std::to_string(i));
    s.header = {sizeof s.header, 0, s.printer, s.name.data(), nullptr, nullptr, 0, DM_PROMPT};
  }
  for (Sheet& s : sheets) {
    PROPSHEETUI_INFO init = Info(PROPSHEETUI_REASON_INIT, reinterpret_cast<LPARAM>(&s.header));
    EXPECT_EQ(docSheets_(&init, 0), 77);
  }
  // A second sheet of the second printer shares its table.
  PROPSHEETUI_INFO again = Info(PROPSHEETUI_REASON_INIT, reinterpret_cast<LPARAM>(&sheets[1].header));
  EXPECT_EQ(docSheets_(&again, 0), 77);
  EXPECT_EQ(OEMT_LiveLoads() - loads, 10) << "every open sheet keeps its printer's library";
  // A later call of the tenth printer's sheet finds its library still there.
  PROPSHEETUI_INFO header = Info(PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&sheets[9].header));
  EXPECT_EQ(docSheets_(&header, 0), 77);
  EXPECT_EQ(OEMT_LiveLoads() - loads, 10);
  // One printer's sheet closes: its library goes.
  PROPSHEETUI_INFO destroy = Info(PROPSHEETUI_REASON_DESTROY, reinterpret_cast<LPARAM>(&sheets[0].header));
  EXPECT_EQ(docSheets_(&destroy, 0), 77);
  EXPECT_EQ(OEMT_LiveLoads() - loads, 9);

  // The sheets that stay open are never destroyed; the library is unloaded.
  init_(ui_, 0, nullptr);
  EXPECT_EQ(OEMT_LiveLoads() - loads, 0) << "a plug-in library stayed loaded";
  EXPECT_EQ(PlatGlobalBlockCount(), blocks) << "a table or its name stayed allocated";
  ASSERT_TRUE(init_(ui_, 1, nullptr));
}

TEST_F(SheetsTest, LongPrinterNameSheets) {
  const std::u16string name = u"Orri M600 on the second floor room 2.14 east";
  HANDLE p = AddPrinter(name, "TM600", "fixuiplug.dll", "LONG");
  ASSERT_TRUE(Initialise(name));
  std::u16string given = u"x";
  DOCUMENTPROPERTYHEADER h = {sizeof h, 0, p, given.data(), nullptr, nullptr, 0, DM_PROMPT};
  PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_INIT, reinterpret_cast<LPARAM>(&h));
  ASSERT_EQ(docSheets_(&info, 0), 1);
  EXPECT_EQ(h.pszPrinterName, given.data());
  info.wReason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  PROPSHEETUI_INFO_HEADER hdr = {sizeof hdr, 0, nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(docSheets_(&info, reinterpret_cast<LPARAM>(&hdr)), 1);
  EXPECT_EQ(std::u16string(hdr.pTitle), name);
  info.wReason = PROPSHEETUI_REASON_DESTROY;
  EXPECT_EQ(docSheets_(&info, 0), 1);
}

}  // namespace

namespace {

// Windows NT 4.0: the document sheet copies out at destroy and stores the
// printer defaults itself.
class NT4SheetsTest : public UIHost {
 protected:
  void SetUp() override {
    UIHost::SetUp();
    plat::SetWindowsVersion(4, 0, 1381, 2);
    printer_ = AddPrinter(u"Orri M600", "TM600", "fixuiplug.dll", "DRIVERS");
    ASSERT_TRUE(Initialise(u"Orri M600"));
  }
  HANDLE printer_ = nullptr;
  PageHost host_;
};

TEST_F(NT4SheetsTest, DefaultsSheetStoresAndCopiesOutAtDestroy) {
  ASSERT_EQ(At<WORD>(Stored(printer_), 0x176), 7);  // built on NT 4.0
  std::u16string name = u"Orri M600";
  std::vector<BYTE> out(484, 0);
  DOCUMENTPROPERTYHEADER h = {sizeof h, 0, printer_, name.data(), nullptr, reinterpret_cast<DEVMODEW*>(out.data()),
                              484, DM_NOPERMISSION | DM_COPY | DM_PROMPT};
  PROPSHEETUI_INFO info = {};
  info.cbSize = sizeof info;
  info.hComPropSheet = &host_;
  info.pfnComPropSheet = reinterpret_cast<void*>(&PageHost::Callback);
  info.lParamInit = reinterpret_cast<LPARAM>(&h);
  ASSERT_EQ(docSheets_(&info, 0), 1);
  auto pages = host_.Of(CPSFUNC_ADD_PROPSHEETPAGEW);
  ASSERT_EQ(pages.size(), 1u);
  // No target before Windows 2000: the output is written only at the end.
  EXPECT_EQ(reinterpret_cast<ENVDEVMODE*>(info.UserData)->priv.pDialogTarget, nullptr);
  EXPECT_EQ(reinterpret_cast<PageActionFn>(pages[0]->page.pfnDlgProc)(&pages[0]->page, DDI_COPIES, 8, 1), TRUE);
  EXPECT_EQ(reinterpret_cast<DEVMODEW*>(out.data())->dmCopies, 0);
  info.wReason = PROPSHEETUI_REASON_DESTROY;
  ASSERT_EQ(docSheets_(&info, 0), 1);
  EXPECT_EQ(info.Result, 1u);
  EXPECT_EQ(reinterpret_cast<DEVMODEW*>(out.data())->dmCopies, 8);
  EXPECT_EQ(At<SHORT>(Stored(printer_), offsetof(DEVMODEW, dmCopies)), 8);
}

}  // namespace
