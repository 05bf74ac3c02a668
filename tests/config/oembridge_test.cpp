// The plug-in bridge against the test plug-ins: binding, the bridge calls
// with and without a plug-in, sessions, kept tables, the buffer hooks and the
// exported names of the driver libraries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/devinfo.h"
#include "config/drvlib.h"
#include "config/oembridge.h"
#include "machine_fixture.h"
#include "oemstate.h"
#include "plat/loader.h"
#include "plat/machine.h"
#include "plat/memory.h"
#include "plat/spooler.h"
#include "plat/strings.h"

namespace {

// Tests the bridge through which the printer driver calls an optional plug-in library. A test
// copies a fixture plug-in beside a printer's description file, makes a bridge call, and checks
// the answer, the devmode's private fields, the number of loaded libraries and the log the plug-in
// wrote. Behind each call the bridge derives the library's path from the description's path, fills
// a function table and, for some calls, opens a session around the plug-in's entry. The plug-in's
// log and settings and the global hUIAPI are shared state, so SetUp resets them, and TearDown
// fails a test that leaves a plug-in loaded.
const std::string kFixtures = ORRI_FIXTURE_DIR;
const std::string kLibDir = std::string(ORRI_FIXTURE_DIR) + "/../lib";
const std::string kModelDir = std::string(ORRI_FIXTURE_DIR) + "/../models";

std::string Log() { return OEMT_GetLog(); }
// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". Passing "\n" gives the number of log lines.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Turns a small number into a stand-alone handle value that is compared or looked for in the log,
// such as H(0x42) showing up as open=0x42.
HANDLE H(INT_PTR v) { return reinterpret_cast<HANDLE>(v); }

// Installs two printers whose descriptions lie in different directories, so that each can have a
// plug-in of its own. No plug-in exists until a test calls Plugin, and the description files are
// not created here because binding needs only their paths.
class BridgeTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    DRVLIB_ResetLevelTable();
    OEMT_Reset();
    // Some tests set this global and do not put it back, so it is cleared before each test.
    hUIAPI = nullptr;
    ASSERT_TRUE(InstallPrinter(u"P1", u"C:\\DRIVERS\\MODEL.PDD"));
    ASSERT_TRUE(InstallPrinter(u"P2", u"C:\\OTHER\\SECOND.PDD", u"Second Driver"));
  }
  // Device information is discarded while the devmodes and the printer handle still exist. The
  // count of loaded plug-ins is read last, after everything that could hold one has been let go,
  // so a forgotten table release fails the test that caused it.
  void TearDown() override {
    for (auto& dm : devmodes_) DiscardDeviceInfo(reinterpret_cast<ENVDEVMODE*>(dm.data()));
    if (printer_) ClosePrinter(printer_);
    EXPECT_EQ(OEMT_LiveLoads(), 0) << "a plug-in stayed loaded";
    MachineTest::TearDown();
  }
  void Copy(const std::string& from, const std::string& toRelative) {
    std::filesystem::path to = HostPath(toRelative);
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  }
  // The default target is the name the bridge derives for P1 from MODEL.PDD. An existing file is
  // overwritten, so a test can change plug-ins with a second call once the first library is
  // unloaded.
  void Plugin(const char* fixture, const std::string& where = "drives/c/DRIVERS/MODEL.DLL") {
    Copy(kFixtures + "/" + fixture, where);
  }
  // A driver devmode for the printer, with 16 bytes of custom data.
  ENVDEVMODE* Devmode(const std::u16string& printer = u"P1") {
    // Each devmode has a byte vector of its own. Earlier pointers stay valid when devmodes_ grows,
    // because moving the inner vectors keeps their heap buffers.
    devmodes_.emplace_back(ENV_DEVMODE_SIZE + 16, 0);
    auto* dm = reinterpret_cast<ENVDEVMODE*>(devmodes_.back().data());
    dm->dm.dmSize = ENV_PUBLIC_SIZE;
    // The extra size must count the 16 custom bytes as well as the private part. They lie directly
    // behind it, where pCustData points.
    dm->dm.dmDriverExtra = ENV_PRIVATE_SIZE + 16;
    dm->dm.dmSpecVersion = ENV_SPEC_VERSION;
    dm->priv.wMarker = ENV_MARKER;
    for (size_t i = 0; i < printer.size() && i < 31; ++i) dm->dm.dmDeviceName[i] = printer[i];
    dm->priv.pCustData = reinterpret_cast<BYTE*>(dm) + ENV_DEVMODE_SIZE;
    // A recognisable value: the plug-in logs it as arg=42, which proves that the hook argument was
    // handed on.
    dm->priv.dwHookArg = 42;
    return dm;
  }
  // Opens the printer on the first call and returns the same handle afterwards, so that TearDown
  // has just one to close.
  HANDLE OpenP1() {
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!printer_) {
      EXPECT_TRUE(OpenPrinterW(u"P1", &printer_, &all));
    }
    return printer_;
  }
  std::vector<std::vector<BYTE>> devmodes_;
  HANDLE printer_ = nullptr;
};

// ---- Binding ----------------------------------------------------------------

TEST_F(BridgeTest, LibraryNameReplacesTheDataFilesLastThreeCharacters) {
  // The rule cuts three characters whatever they are and appends DLL; it does not look for the
  // dot. X.ABCD therefore loses BCD, keeps "X.A" and becomes X.ADLL, while the inner dot of
  // PRINTER.V2.PDD does no harm.
  struct Case {
    std::u16string dataFile, library;
  } cases[] = {
      {u"C:\\DRIVERS\\X.PDD", u"C:\\DRIVERS\\X.DLL"},
      {u"C:\\DRIVERS\\X.ABCD", u"C:\\DRIVERS\\X.ADLL"},
      {u"D:\\M\\PRINTER.V2.PDD", u"D:\\M\\PRINTER.V2.DLL"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The cases become NameA, NameB and NameC, each with its own driver name, so that one case's
    // data file cannot stand in for another's.
    std::u16string printer = u"Name" + std::u16string(1, char16_t(u'A' + n)), driver = printer + u" driver";
    ++n;
    ASSERT_TRUE(InstallPrinter(printer, c.dataFile, driver));
    WCHAR buf[MAX_PATH + 1] = {};
    ASSERT_TRUE(GetOEMDLLName(printer.c_str(), buf));
    EXPECT_EQ(std::u16string(buf), c.library);
  }
  WCHAR buf[MAX_PATH + 1];
  EXPECT_FALSE(GetOEMDLLName(u"No Such Printer", buf));
  EXPECT_FALSE(GetOEMDLLName(nullptr, buf));
}

TEST_F(BridgeTest, NewPluginBindsEveryEntryItExports) {
  Plugin("fixoemnew.dll");
  FTAB* t = FillFunctionTable(nullptr, u"P1");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->dwSize, 168u);
  EXPECT_EQ(t->dwVersion, 4u);
  // A fresh table starts with one reference, held by the caller, which is why the single
  // FreeFunctionTable at the end already unloads the library.
  EXPECT_EQ(t->lRefCount, 1);
  EXPECT_NE(t->hModule, nullptr);
  EXPECT_EQ(std::u16string(t->pDeviceName), u"P1");
  EXPECT_TRUE(FTAB_Valid(nullptr, t));
  EXPECT_TRUE(FTAB_ThisDevice(u"P1", t));
  // The printer name must match exactly: a different case or a trailing space makes it another
  // device.
  EXPECT_FALSE(FTAB_ThisDevice(u"p1", t));
  EXPECT_FALSE(FTAB_ThisDevice(u"P1 ", t));
  EXPECT_EQ(OEMT_LiveLoads(), 1);
  // The newer name of the initialisation wins; the oldest is not bound.
  EXPECT_NE(t->pInitCustDataEx, nullptr);
  EXPECT_EQ(t->pInitCustData, nullptr);
  for (auto p : {(void*)t->pBeginSession, (void*)t->pEndSession, (void*)t->pDevCaps, (void*)t->pStartDoc,
                 (void*)t->pPJLCustJobHeader, (void*)t->pGetWmarkParamsEx, (void*)t->pGetConfig,
                 (void*)t->pInitUIData, (void*)t->pGetPropertyPages})
    EXPECT_NE(p, nullptr);
  EXPECT_EQ(t->pOldPJLCustJobHeader, nullptr);
  EXPECT_EQ(t->pGetWmarkParams, nullptr);
  EXPECT_EQ(t->pReserved, nullptr);
  EXPECT_EQ(t->pSetHPVList, nullptr);  // Windows XP: never looked up
  EXPECT_TRUE(FreeFunctionTable(t, FALSE));
  EXPECT_EQ(OEMT_LiveLoads(), 0);
}

// Where the older plug-in exports an entry under an older name, the bridge puts it in the matching
// slot. The old job and page header hooks have slots of their own, so a caller can tell which
// interface it has to use. Entries this plug-in lacks, such as sessions and property pages, stay
// null.
TEST_F(BridgeTest, LegacyPluginFillsSlotsThroughAlternateNames) {
  Plugin("fixoemold.dll");
  FTAB* t = FillFunctionTable(nullptr, u"P1");
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t->pInitCustData, nullptr);  // "OEMInitCustData" in 0x48
  EXPECT_EQ(t->pInitCustDataEx, nullptr);
  EXPECT_NE(t->pDevCaps, nullptr);
  EXPECT_NE(t->pGetCustDataSize, nullptr);
  EXPECT_NE(t->pGetCustDataSizeEx, nullptr);
  EXPECT_NE(t->pReadCustData, nullptr);
  EXPECT_NE(t->pWriteCustData, nullptr);
  EXPECT_NE(t->pUpdateCustData, nullptr);
  EXPECT_NE(t->pOldPJLCustJobHeader, nullptr);
  EXPECT_NE(t->pOldPCLCustJobHeader, nullptr);
  EXPECT_NE(t->pOldPCLCustPageHeader, nullptr);
  EXPECT_NE(t->pOldPJLCustJobFooter, nullptr);
  EXPECT_NE(t->pDocumentPropertySheets, nullptr);
  EXPECT_EQ(t->pBeginSession, nullptr);
  EXPECT_EQ(t->pGetPropertyPages, nullptr);
  FreeFunctionTable(t, FALSE);
}

TEST_F(BridgeTest, HPVListIsLookedUpOnlyOutsideNt4To2000AndXp) {
  Plugin("fixoemold.dll");
  struct Case {
    // Platform 2 is the NT family and 1 the Windows 95 family, so the last row is Windows 98, the
    // one version here on which the entry is looked up. The same plug-in serves all rows, so the
    // difference comes from the version alone.
    DWORD major, minor, build, platform;
    bool bound;
  } cases[] = {{4, 0, 1381, 2, false}, {5, 0, 2195, 2, false}, {5, 1, 2600, 2, false}, {4, 10, 1998, 1, true}};
  for (const Case& c : cases) {
    plat::SetWindowsVersion(c.major, c.minor, c.build, c.platform);
    DRVLIB_ResetLevelTable();
    FTAB* t = FillFunctionTable(nullptr, u"P1");
    ASSERT_NE(t, nullptr) << c.major << "." << c.minor;
    EXPECT_EQ(t->pSetHPVList != nullptr, c.bound) << c.major << "." << c.minor;
    FreeFunctionTable(t, FALSE);
  }
}

// The checks depend on their order: the first one needs P1 to have no library yet. After the copy,
// a null, empty or unknown printer name must still give a null table and not an empty one.
TEST_F(BridgeTest, NoTableWithoutNameOrLibrary) {
  EXPECT_EQ(FillFunctionTable(nullptr, u"P1"), nullptr);  // no MODEL.DLL
  Plugin("fixoemnew.dll");
  EXPECT_EQ(FillFunctionTable(nullptr, nullptr), nullptr);
  EXPECT_EQ(FillFunctionTable(nullptr, u""), nullptr);
  EXPECT_EQ(FillFunctionTable(nullptr, u"Unknown"), nullptr);
  // A devmode names the printer when the call does not.
  ENVDEVMODE* dm = Devmode();
  // Devmode() stored "P1" in dmDeviceName, and that is the name used when the argument is null.
  FTAB* t = FillFunctionTable(dm, nullptr);
  ASSERT_NE(t, nullptr);
  FreeFunctionTable(t, FALSE);
}

TEST_F(BridgeTest, PluginIsNotTakenFromTheSearchPath) {
  // The same file in the Windows directories and the current directory is
  // never loaded for a printer whose description has no plug-in beside it.
  Plugin("fixoemnew.dll", "drives/c/WINDOWS/system32/MODEL.DLL");
  Plugin("fixoemnew.dll", "drives/c/WINDOWS/MODEL.DLL");
  EXPECT_EQ(FillFunctionTable(nullptr, u"P1"), nullptr);
  EXPECT_EQ(OEMT_LiveLoads(), 0);
}

TEST_F(BridgeTest, ReferenceCountSharesAndReleasesTheLibrary) {
  Plugin("fixoemnew.dll");
  FTAB* t = FillFunctionTable(nullptr, u"P1");
  ASSERT_NE(t, nullptr);
  // Asking again for the same printer returns the kept table and raises its count from 1 to 2. The
  // first release then lowers it to 1 and answers FALSE, and the second frees the table, unloads
  // the library and answers TRUE. The return value thus says whether the table is gone.
  EXPECT_EQ(FillFunctionTableEx(nullptr, u"P1", t), t);
  EXPECT_EQ(t->lRefCount, 2);
  EXPECT_FALSE(FreeFunctionTable(t, FALSE));
  EXPECT_EQ(t->lRefCount, 1);
  EXPECT_EQ(OEMT_LiveLoads(), 1);
  EXPECT_TRUE(FreeFunctionTable(t, FALSE));
  EXPECT_EQ(OEMT_LiveLoads(), 0);
  // A freed table is not touched again, and null is ignored.
  EXPECT_FALSE(FreeFunctionTable(t, FALSE));
  EXPECT_FALSE(FreeFunctionTable(nullptr, TRUE));
  // Forced release frees at once, whatever the count.
  t = FillFunctionTable(nullptr, u"P1");
  // The count is 2 again here, so an ordinary release would answer FALSE and keep the library.
  FillFunctionTableEx(nullptr, u"P1", t);
  EXPECT_TRUE(FreeFunctionTable(t, TRUE));
  EXPECT_EQ(OEMT_LiveLoads(), 0);
}

TEST_F(BridgeTest, KeptTableOfAnotherPrinterIsReplaced) {
  Plugin("fixoemnew.dll");
  Plugin("fixoemold.dll", "drives/c/OTHER/SECOND.DLL");
  FTAB* a = FillFunctionTable(nullptr, u"P1");
  ASSERT_NE(a, nullptr);
  // Passing P1's table while asking for P2 gives up the caller's reference to it. With a count of
  // 1 that unloads P1's library, so the pointer a must not be used after this line.
  FTAB* b = FillFunctionTableEx(nullptr, u"P2", a);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(FTAB_ThisDevice(u"P2", b));
  EXPECT_EQ(b->lRefCount, 1);
  EXPECT_EQ(b->pBeginSession, nullptr);  // the second printer's (older) plug-in
  EXPECT_EQ(OEMT_LiveLoads(), 1);        // the first printer's library was released
  FreeFunctionTable(b, FALSE);
}

TEST_F(BridgeTest, EnableAndDisableForAnOutsideCaller) {
  Plugin("fixoemnew.dll");
  FTAB* t = nullptr;
  // A null output pointer is refused before anything stays loaded, since there would be nowhere to
  // return the table.
  EXPECT_FALSE(OEMEnable(u"P1", nullptr));
  ASSERT_TRUE(OEMEnable(u"P1", &t));
  ASSERT_NE(t, nullptr);
  FillFunctionTableEx(nullptr, u"P1", t);  // a second holder does not keep it alive
  // The forced release frees the table although its count is 2. The caller's pointer is cleared
  // too, so the repeated call below finds null and answers FALSE.
  EXPECT_TRUE(OEMDisable(&t));
  EXPECT_EQ(t, nullptr);
  EXPECT_FALSE(OEMDisable(&t));
  EXPECT_FALSE(OEMDisable(nullptr));
  EXPECT_EQ(OEMT_LiveLoads(), 0);
}

// Null and empty input both give null, so a caller need not tell them apart. A real copy lives in
// a locked global block and belongs to the caller, who gets the handle back with GlobalHandle,
// unlocks it and frees it.
TEST(BridgeStrings, AllocAndCopyString) {
  EXPECT_EQ(AllocAndCopyString(nullptr), nullptr);
  EXPECT_EQ(AllocAndCopyString(u""), nullptr);
  WCHAR* copy = AllocAndCopyString(u"Printer");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::u16string(copy), u"Printer");
  // "Printer" takes seven two-byte characters plus a two-byte terminator, 16 bytes. The check is
  // "at least" because GlobalSize may report a rounded-up size.
  EXPECT_GE(GlobalSize(GlobalHandle(copy)), SIZE_T(7 * 2 + 2));
  HGLOBAL h = GlobalHandle(copy);
  GlobalUnlock(h);
  GlobalFree(h);
}

// ---- Bridge calls without and with a plug-in ------------------------------

struct CallResult {
  // Selects the call in RunCall and must equal one of the strings there; an unknown name adds a
  // test failure and gives -999.
  const char* name;
  long without;  // no plug-in library
  long empty;    // a library that exports none of the entries
  long withNew;  // the test plug-in of the current interface
};

// Makes one bridge call, chosen by name, with fixed arguments and returns its answer as a long, so
// that one table can drive every row in three situations. Calls that keep a table in the devmode,
// GetPropertyPages and StartDoc, are closed again before returning; the callers then expect pFtab
// to be null.
long RunCall(const char* name, ENVDEVMODE* dm) {
  std::string n = name;
  WCHAR text[51] = {}, face[65] = {};
  DWORD style = 0, flags = 0, page = 0, source = 0, kind = 0, count = 0;
  LONG weight = 0, size = 0, angle = 0, r = 0, g = 0, b = 0, x = 0, y = 0;
  // Starts as TRUE so that a bridge call which clears the flag can be told from one that leaves it
  // alone.
  BOOL handled = TRUE;
  if (n == "GetCustDataSize") return OEMGetCustDataSize(u"P1");
  if (n == "GetCustDataSizeEx") return OEMGetCustDataSizeEx(u"P1", nullptr);
  if (n == "InitCustData") return OEMInitCustData(dm);
  if (n == "ReadCustData") return OEMReadCustData(dm);
  if (n == "WriteCustData") return OEMWriteCustData(dm);
  if (n == "UpdateCustData") return OEMUpdateCustData(dm, 3);
  if (n == "DevCaps") {
    long v = OEMDevCaps(u"P1", 0, 28, nullptr, dm, &handled);
    // If -1 came back with the flag still set, the result would be -100, a value no row of kCalls
    // expects, so the comparison would fail.
    return v == -1 ? (handled ? -100 : -1) : v;  // -1 always comes with the flag cleared
  }
  if (n == "DevInstall") return OEMDevInstall(dm, u"P1", nullptr, nullptr);
  if (n == "GetPropertyPages") {
    void* pages = nullptr;
    long v = OEMGetPropertyPages(dm, u"P1", nullptr, 0, &pages, &count);
    if (pages) {
      // The page array arrives as a pointer into a locked global block that the caller owns, so
      // the handle has to be recovered before it can be unlocked and freed.
      HGLOBAL h = GlobalHandle(pages);
      GlobalUnlock(h);
      GlobalFree(h);
    }
    // Runs even when no pages came back. RefusedSessionSkipsTheEntryAndLeavesTheFields allows for
    // this additional call in its line count.
    OEMEndSession(dm);
    return v;
  }
  if (n == "AsterixUI") return OEMAsterixUI(u"P1");
  if (n == "StartDoc") {
    long v = OEMStartDoc(dm, u"job");
    // Releases the table that a successful start keeps in the devmode. The answer of the start was
    // saved first because that is the value under test.
    OEMEndDoc(dm);
    return v;
  }
  if (n == "EndDocAlone") return OEMEndDoc(dm);
  if (n == "PJLCustJobHeader") return OEMPJLCustJobHeader(dm);
  if (n == "PDLCustJobHeader") return OEMPDLCustJobHeader(dm);
  if (n == "PDLCustPageHeader") return OEMPDLCustPageHeader(dm);
  if (n == "PJLCustJobFooter") return OEMPJLCustJobFooter(dm);
  // Selection 1 is passed because selection 0 gives FALSE without asking the plug-in.
  if (n == "GetWmarkParams")
    return OEMGetWmarkParams(dm, 1, text, face, &style, &weight, &size, &angle, &r, &g, &b, &x, &y, &flags);
  if (n == "GetIPPInfo") return OEMGetIPPInfo(dm, 0, &page, &source, &kind, &count);
  if (n == "BidiGetPrinterData") return OEMBidiGetPrinterData(dm, 21);
  if (n == "GetConfigEx") return OEMGetConfigEx(nullptr, nullptr);
  if (n == "GetDiskFontList") return OEMGetDiskFontList(nullptr, nullptr, nullptr, nullptr);
  if (n == "ReadFontSubs") return OEMReadFontSubs(nullptr, nullptr, nullptr);
  if (n == "WriteFontSubs") return OEMWriteFontSubs(nullptr, nullptr, nullptr, nullptr);
  if (n == "SetHPVList") return OEMSetHPVList(dm, 0);
  ADD_FAILURE() << "unknown call " << n;
  return -999;
}

// Each row holds the expected answers without a library, with a library lacking the entries, and
// with the current test plug-in. The first two can differ: InitCustData gives 0 without a library
// but 1 when the library merely lacks the entry, so a missing entry counts as success there.
// EndDocAlone stays 0 even with the plug-in because no document was started. ReadFontSubs,
// WriteFontSubs and SetHPVList give the same answer in all three situations.
const CallResult kCalls[] = {
    {"GetCustDataSize", 0, 0, 16},
    {"GetCustDataSizeEx", 0, 0, 8},
    {"InitCustData", 0, 1, 7},
    {"ReadCustData", 0, 1, 7},
    {"WriteCustData", 0, 1, 7},
    {"UpdateCustData", 0, 0, 7},
    {"DevCaps", -1, -1, 4096},
    {"DevInstall", 0, 1, 7},
    {"GetPropertyPages", 0, 0, 1},
    {"AsterixUI", 0, 0, 1},
    {"StartDoc", 0, 1, 1},
    {"EndDocAlone", 0, 0, 0},
    {"PJLCustJobHeader", 0, 0, 1},
    {"PDLCustJobHeader", 0, 0, 1},
    {"PDLCustPageHeader", 0, 0, 1},
    {"PJLCustJobFooter", 0, 0, 1},
    {"GetWmarkParams", 0, 0, 1},
    {"GetIPPInfo", 0, 0, 1},
    {"BidiGetPrinterData", 0, 0, 42},
    {"GetConfigEx", 0, 0, 0},
    {"GetDiskFontList", 0, 0, 0},
    {"ReadFontSubs", -1, -1, -1},
    {"WriteFontSubs", -1, -1, -1},
    {"SetHPVList", 1, 1, 1},
};

TEST_F(BridgeTest, CallsWithoutAPluginLibraryGiveTheirDefaults) {
  for (const CallResult& c : kCalls) {
    // A fresh devmode for each row keeps what one call leaves behind from changing the next one's
    // result.
    ENVDEVMODE* dm = Devmode();
    EXPECT_EQ(RunCall(c.name, dm), c.without) << c.name;
    EXPECT_EQ(dm->priv.pFtab, nullptr) << c.name;
  }
}

TEST_F(BridgeTest, CallsToALibraryWithoutTheEntriesGiveTheirDefaults) {
  // This library loads but exports none of the bridge entries, so the calls get past loading and
  // fall back at the missing entry.
  Plugin("fixplug.dll");
  for (const CallResult& c : kCalls) {
    ENVDEVMODE* dm = Devmode();
    EXPECT_EQ(RunCall(c.name, dm), c.empty) << c.name;
    EXPECT_EQ(dm->priv.pFtab, nullptr) << c.name;
  }
}

TEST_F(BridgeTest, CallsPassThePluginsAnswersThrough) {
  Plugin("fixoemnew.dll");
  for (const CallResult& c : kCalls) {
    ENVDEVMODE* dm = Devmode();
    EXPECT_EQ(RunCall(c.name, dm), c.withNew) << c.name;
    // Checked after each row and not only in TearDown, so that the message names the call that
    // kept the library.
    EXPECT_EQ(OEMT_LiveLoads(), 0) << c.name << " left the plug-in loaded";
    EXPECT_EQ(dm->priv.pFtab, nullptr) << c.name;
    EXPECT_EQ(dm->priv.hSavedSession, nullptr) << c.name;
  }
}

// Without the marker in the private part, or without a devmode at all, these calls answer FALSE.
// The empty log proves that the plug-in was not even asked for a session.
TEST_F(BridgeTest, CustDataCallsNeedTheDriverMarker) {
  Plugin("fixoemnew.dll");
  ENVDEVMODE* dm = Devmode();
  dm->priv.wMarker = 0;
  EXPECT_FALSE(OEMInitCustData(dm));
  EXPECT_FALSE(OEMReadCustData(dm));
  EXPECT_FALSE(OEMWriteCustData(dm));
  EXPECT_FALSE(OEMInitCustData(nullptr));
  EXPECT_FALSE(OEMReadCustData(nullptr));
  EXPECT_EQ(Log(), "");
}

TEST_F(BridgeTest, ArgumentsReachThePlugin) {
  Plugin("fixoemnew.dll");
  ENVDEVMODE* dm = Devmode();
  // The initialisation entry receives this module, so 0x55 must turn up in the log as module=0x55.
  hUIAPI = H(0x55);
  OEMInitCustData(dm);
  BOOL handled = FALSE;
  int output = 0;
  // The plug-in knows index 28 and answers 4096 with the flag set. For index 5 it answers 0 and
  // the flag is cleared, so callers must look at the flag and not at the value alone. A null
  // devmode or a null flag pointer gives -1.
  EXPECT_EQ(OEMDevCaps(u"P1", 9, 28, &output, dm, &handled), 4096);
  EXPECT_TRUE(handled);
  EXPECT_EQ(OEMDevCaps(u"P1", 9, 5, &output, dm, &handled), 0);
  EXPECT_FALSE(handled);
  EXPECT_EQ(OEMDevCaps(u"P1", 0, 28, nullptr, nullptr, &handled), -1);
  EXPECT_EQ(OEMDevCaps(u"P1", 0, 28, nullptr, dm, nullptr), -1);
  OEMPDLCustPageHeader(dm);
  OEMGetCustDataSizeEx(u"P1", H(0x77));
  std::string log = Log();
  EXPECT_NE(log.find("InitCustDataEx module=0x55"), std::string::npos) << log;
  EXPECT_NE(log.find("DevCaps name=P1 second=9 index=28"), std::string::npos) << log;
  EXPECT_NE(log.find("PDLCustPageHeader arg=42 cust=1"), std::string::npos) << log;
  EXPECT_NE(log.find("GetCustDataSizeEx name=P1 printer=0x77"), std::string::npos) << log;
  // The plug-in's older initialisation entry must not run as well, since the newer one is bound in
  // its place.
  EXPECT_EQ(Count(log, "OEMInitCustData"), 0);
}

TEST_F(BridgeTest, WatermarkOfTheOlderInterfaceHasNoWeight) {
  struct Case {
    const char* plugin;
    LONG weight, size, angle, red, x, y;
    char16_t text;
  } cases[] = {{"fixoemnew.dll", 700, 48, 450, 1, 10, 20, u'T'}, {"fixoemold.dll", -1, 36, 900, 4, 30, 40, u'o'}};
  for (const Case& c : cases) {
    // The second row overwrites the first plug-in under the same name. This works because each
    // watermark call releases its library before it returns.
    Plugin(c.plugin);
    ENVDEVMODE* dm = Devmode();
    WCHAR text[51] = {}, face[65] = {};
    DWORD style = 0, flags = 9;
    // Weight starts at 5, which neither plug-in returns, so both 700 and -1 prove that the bridge
    // wrote it. For the older interface, which supplies no weight, the bridge stores -1.
    LONG weight = 5, size = 0, angle = 0, r = 0, g = 0, b = 0, x = 0, y = 0;
    EXPECT_TRUE(OEMGetWmarkParams(dm, 3, text, face, &style, &weight, &size, &angle, &r, &g, &b, &x, &y, &flags));
    EXPECT_EQ(weight, c.weight) << c.plugin;
    EXPECT_EQ(size, c.size) << c.plugin;
    EXPECT_EQ(angle, c.angle) << c.plugin;
    EXPECT_EQ(r, c.red) << c.plugin;
    EXPECT_EQ(x, c.x) << c.plugin;
    EXPECT_EQ(y, c.y) << c.plugin;
    EXPECT_EQ(text[0], c.text) << c.plugin;
    // Selection 0 asks nothing.
    EXPECT_FALSE(OEMGetWmarkParams(dm, 0, text, face, &style, &weight, &size, &angle, &r, &g, &b, &x, &y, &flags));
  }
}

// ---- Sessions ---------------------------------------------------------------

TEST_F(BridgeTest, SavedSessionComesBackAfterTheCall) {
  Plugin("fixoemnew.dll");
  ENVDEVMODE* dm = Devmode();
  // Stands for a session that is already open. While the entry runs, the plug-in's new session
  // 0x100 is in hSession and 0x42 in hSavedSession; afterwards 0x42 moves back and the saved field
  // is cleared.
  dm->priv.hSession = H(0x42);
  EXPECT_EQ(OEMWriteCustData(dm), 7);
  EXPECT_EQ(dm->priv.hSession, H(0x42));
  EXPECT_EQ(dm->priv.hSavedSession, nullptr);
  std::string log = Log();
  // BeginSession still sees 0x42 as the open session, so the fields are switched only after the
  // plug-in has been asked. Reason 6 belongs to writing and reason 5, below, to reading.
  EXPECT_NE(log.find("BeginSession reason=6 name=P1 zero=0 open=0x42"), std::string::npos) << log;
  EXPECT_NE(log.find("WriteCustData open=0x100 saved=0x42"), std::string::npos) << log;
  EXPECT_NE(log.find("EndSession open=0x100"), std::string::npos) << log;
  OEMReadCustData(dm);
  EXPECT_NE(Log().find("BeginSession reason=5"), std::string::npos);
  EXPECT_EQ(dm->priv.hSession, H(0x42));
}

TEST_F(BridgeTest, RefusedSessionSkipsTheEntryAndLeavesTheFields) {
  Plugin("fixoemnew.dll");
  struct Case {
    const char* call;
    int reason;
  } cases[] = {{"ReadCustData", 5}, {"WriteCustData", 6}, {"UpdateCustData", 5}, {"DevInstall", 3},
               {"GetPropertyPages", 0}, {"StartDoc", 2}};
  for (const Case& c : cases) {
    OEMT_Reset();
    // The setting is a bit mask with one bit per reason: refusing reason 5 sets 1 << 5, which is
    // 32, and lets the other reasons through.
    OEMT_Set("refuse", 1 << c.reason);
    ENVDEVMODE* dm = Devmode();
    // Both fields are filled beforehand, so that a refused call which shifted or cleared either of
    // them would be noticed.
    dm->priv.hSession = H(0x42);
    dm->priv.hSavedSession = H(0x43);
    EXPECT_EQ(RunCall(c.call, dm), 0) << c.call;
    std::string log = Log();
    EXPECT_EQ(Count(log, "BeginSession"), 1) << c.call << "\n" << log;
    // Nothing but the session request (RunCall ends the property-page
    // session itself afterwards, as the interface library does).
    EXPECT_EQ(Count(log, "\n"), c.reason == 0 ? 2 : 1) << c.call << "\n" << log;
    // For the property pages, RunCall's own OEMEndSession has already cleared hSession. That call
    // does not bring the saved 0x43 back, as the next check shows.
    EXPECT_EQ(dm->priv.hSession, c.reason == 0 ? nullptr : H(0x42)) << c.call;
    EXPECT_EQ(dm->priv.hSavedSession, H(0x43)) << c.call;
    EXPECT_EQ(dm->priv.pFtab, nullptr) << c.call;
    EXPECT_EQ(OEMT_LiveLoads(), 0) << c.call;
  }
}

// These two calls put the previous session back as well, but their log lines are checked only for
// the open handle. Without the restore, hSession would still name the session that has just ended.
TEST_F(BridgeTest, UnsavedSessionDoesNotLeaveAnEndedHandle) {
  Plugin("fixoemnew.dll");
  ENVDEVMODE* dm = Devmode();
  dm->priv.hSession = H(0x42);
  EXPECT_EQ(OEMUpdateCustData(dm, 9), 7);
  EXPECT_NE(Log().find("UpdateCustData value=9 open=0x100"), std::string::npos) << Log();
  EXPECT_EQ(dm->priv.hSession, H(0x42));
  EXPECT_EQ(OEMDevInstall(dm, u"P1", nullptr, H(0x66)), 7);
  // The plug-in numbers its sessions upwards, so the second session since the reset is 0x101.
  EXPECT_NE(Log().find("DevInstall name=P1 zeros=0000 open=0x101"), std::string::npos) << Log();
  EXPECT_EQ(dm->priv.hSession, H(0x42));
}

TEST_F(BridgeTest, DocumentKeepsItsTableAndSessionUntilTheEnd) {
  Plugin("fixoemnew.dll");
  ENVDEVMODE* dm = Devmode();
  dm->priv.hSession = H(0x42);
  hUIAPI = H(0x55);
  EXPECT_EQ(OEMStartDoc(dm, u"Report"), 1);
  ASSERT_NE(dm->priv.pFtab, nullptr);
  // From here to OEMEndDoc the document's session is the open one and the caller's 0x42 waits in
  // the saved field. The nested write below must put both back exactly so; losing 0x42 there would
  // leave nothing to restore at the end.
  EXPECT_EQ(dm->priv.hSession, H(0x100));
  EXPECT_EQ(dm->priv.hSavedSession, H(0x42));
  EXPECT_EQ(OEMT_LiveLoads(), 1);
  // Calls during the document reuse the kept table; a cust-data session
  // inside it leaves the document's saved handle alone.
  OEMPJLCustJobHeader(dm);
  OEMWriteCustData(dm);
  EXPECT_EQ(dm->priv.hSession, H(0x100));
  EXPECT_EQ(dm->priv.hSavedSession, H(0x42));
  // Calls inside the document borrow the kept table without holding a reference, so the count is
  // still 1 and OEMEndDoc can unload the library.
  EXPECT_EQ(static_cast<FTAB*>(dm->priv.pFtab)->lRefCount, 1);
  // The 5 is the plug-in's own answer to the end of the document, passed through.
  EXPECT_EQ(OEMEndDoc(dm), 5);
  EXPECT_EQ(dm->priv.pFtab, nullptr);
  EXPECT_EQ(dm->priv.hSession, H(0x42));
  EXPECT_EQ(dm->priv.hSavedSession, nullptr);
  EXPECT_EQ(OEMT_LiveLoads(), 0);
  std::string log = Log();
  EXPECT_NE(log.find("BeginSession reason=2 name=P1 zero=0 open=0x42"), std::string::npos) << log;
  EXPECT_NE(log.find("StartDoc job=Report open=0x100 saved=0x42"), std::string::npos) << log;
  EXPECT_NE(log.find("EndDoc open=0x100"), std::string::npos) << log;
  // The end without a start does nothing.
  EXPECT_EQ(OEMEndDoc(dm), 0);
  OEMAbortDoc(dm);
  EXPECT_EQ(Count(Log(), "AbortDoc"), 0);
}

// Only the low 16 bits of the plug-in's answer count: 0x10001 becomes 1 and 0x10000 becomes 0. The
// remaining value is not reduced to 0 or 1, as the row with 2 shows.
TEST_F(BridgeTest, StartDocAnswerIsASixteenBitBool) {
  Plugin("fixoemnew.dll");
  struct Case {
    int plugin;
    BOOL bridge;
  } cases[] = {{1, 1}, {0, 0}, {0x10001, 1}, {0x10000, 0}, {2, 2}};
  for (const Case& c : cases) {
    OEMT_Set("startdoc", c.plugin);
    ENVDEVMODE* dm = Devmode();
    EXPECT_EQ(OEMStartDoc(dm, u"j"), c.bridge) << c.plugin;
    // Runs for the rows whose start answered 0 too. Whatever the answer was, no table may be left
    // in the devmode afterwards.
    OEMAbortDoc(dm);
    EXPECT_EQ(dm->priv.pFtab, nullptr);
  }
  EXPECT_NE(Log().find("AbortDoc"), std::string::npos);
}

TEST_F(BridgeTest, PropertyPagesKeepTheTableUntilEndSession) {
  Plugin("fixoemnew.dll");
  ENVDEVMODE* dm = Devmode();
  void* pages = nullptr;
  DWORD count = 0;
  // The fourth argument is handed on as the session reason, so the 4 reappears in the log as
  // reason=4.
  EXPECT_EQ(OEMGetPropertyPages(dm, u"P1", H(0x66), 4, &pages, &count), 1);
  EXPECT_EQ(count, 2u);
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(GlobalSize(GlobalHandle(pages)), SIZE_T(96));
  // Freeing the page array is separate from ending the session: the table and session stay in the
  // devmode after this.
  HGLOBAL h = GlobalHandle(pages);
  GlobalUnlock(h);
  GlobalFree(h);
  EXPECT_NE(dm->priv.pFtab, nullptr);
  EXPECT_EQ(dm->priv.hSession, H(0x100));
  EXPECT_EQ(OEMT_LiveLoads(), 1);
  std::string log = Log();
  EXPECT_NE(log.find("BeginSession reason=4 name=P1"), std::string::npos) << log;
  // The interface data must be initialised before the pages are asked for. A missing InitUIData
  // line fails as well, because find then gives the largest possible position.
  EXPECT_LT(log.find("InitUIData"), log.find("GetPropertyPages"));
  // A document in between shares the kept table.
  EXPECT_EQ(OEMStartDoc(dm, u"j"), 1);
  // The pages and the document each hold a reference here. OEMEndDoc takes the count back to 1, so
  // the library stays loaded for the pages until OEMEndSession.
  EXPECT_EQ(static_cast<FTAB*>(dm->priv.pFtab)->lRefCount, 2);
  EXPECT_EQ(OEMEndDoc(dm), 5);
  EXPECT_NE(dm->priv.pFtab, nullptr);
  EXPECT_TRUE(OEMEndSession(dm));
  EXPECT_EQ(dm->priv.pFtab, nullptr);
  EXPECT_EQ(dm->priv.hSession, nullptr);
  EXPECT_EQ(OEMT_LiveLoads(), 0);
}

TEST_F(BridgeTest, NoPagesEndsTheSessionAtOnce) {
  Plugin("fixoemnew.dll");
  struct Case {
    // Both rows count as having no pages: a successful answer with zero pages, and two pages with
    // a failed answer. In each case the bridge ends the session itself, so the caller must not
    // expect an open one.
    int pages, result;
  } cases[] = {{0, 1}, {2, 0}};
  for (const Case& c : cases) {
    OEMT_Reset();
    OEMT_Set("pages", c.pages);
    OEMT_Set("pages.ret", c.result);
    ENVDEVMODE* dm = Devmode();
    void* pages = nullptr;
    DWORD count = 0;
    EXPECT_EQ(OEMGetPropertyPages(dm, u"P1", nullptr, 1, &pages, &count), 0);
    // A block may still be returned although the call answered 0, and it is then the caller's to
    // free.
    if (pages) {
      HGLOBAL h = GlobalHandle(pages);
      GlobalUnlock(h);
      GlobalFree(h);
    }
    EXPECT_EQ(Count(Log(), "EndSession"), 1);
    EXPECT_EQ(dm->priv.pFtab, nullptr);
    EXPECT_EQ(OEMT_LiveLoads(), 0);
  }
}

// The sheet calls have no devmode in which to keep a table, so the table is tied to the printer
// named in the header. It is taken at the init reason, reused by later calls and released at the
// destroy reason. The load count runs 1, 2, 2, 1, 0 through the sequence.
TEST_F(BridgeTest, PropertySheetsKeepOneTablePerPrinter) {
  Plugin("fixoemold.dll");
  Plugin("fixoemold.dll", "drives/c/OTHER/SECOND.DLL");
  OEMSHEETHEADER h1 = {sizeof(OEMSHEETHEADER), 0, nullptr, u"P1"};
  OEMSHEETHEADER h2 = {sizeof(OEMSHEETHEADER), 0, nullptr, u"P2"};
  OEMSHEETINFO i1 = {}, i2 = {};
  // The header with the printer name travels in lParamInit, which is how the bridge knows whose
  // library to use.
  i1.lParamInit = reinterpret_cast<LPARAM>(&h1);
  i2.lParamInit = reinterpret_cast<LPARAM>(&h2);
  i1.wReason = i2.wReason = OEM_SHEET_INIT;
  EXPECT_EQ(OEMDocPropSheets(&i1, 5), 11);
  EXPECT_EQ(OEMT_LiveLoads(), 1);
  // A second printer's sheets do not take the first printer's library away.
  EXPECT_EQ(OEMDocPropSheets(&i2, 5), 11);
  EXPECT_EQ(OEMT_LiveLoads(), 2);
  i1.wReason = OEM_SHEET_SET_RESULT;
  EXPECT_EQ(OEMDocPropSheets(&i1, 5), 11);
  EXPECT_EQ(OEMT_LiveLoads(), 2);
  i1.wReason = i2.wReason = OEM_SHEET_DESTROY;
  EXPECT_EQ(OEMDocPropSheets(&i1, 5), 11);
  EXPECT_EQ(OEMT_LiveLoads(), 1);
  EXPECT_EQ(OEMDocPropSheets(&i2, 5), 11);
  EXPECT_EQ(OEMT_LiveLoads(), 0);
  // Without information the parameter is the header; a call of its own.
  EXPECT_EQ(OEMDevPropSheets(nullptr, reinterpret_cast<LPARAM>(&h1)), 12);
  EXPECT_EQ(OEMT_LiveLoads(), 0);
  // With neither a header nor a printer name in it there is no library to look for, and the answer
  // is -1.
  EXPECT_EQ(OEMDevPropSheets(nullptr, 0), -1);
  OEMSHEETHEADER none = {sizeof(OEMSHEETHEADER), 0, nullptr, nullptr};
  EXPECT_EQ(OEMDevPropSheets(nullptr, reinterpret_cast<LPARAM>(&none)), -1);
}

// ---- Configuration load -----------------------------------------------------

TEST_F(BridgeTest, ConfigurationNeedsThePluginLibrary) {
  // The model description is stored as MODEL.PDD because that is the file P1 was installed with.
  // The common file keeps its own name.
  Copy(kModelDir + "/TM600.PDD", "drives/c/DRIVERS/MODEL.PDD");
  Copy(kModelDir + "/TCOMMON.PDD", "drives/c/DRIVERS/TCOMMON.PDD");
  ENVDEVMODE* dm = Devmode();
  dm->priv.hPrinter = OpenP1();
  // A marker value: without the plug-in library the call must fail and leave this field as it was,
  // not clear or replace it.
  dm->priv.hCfg = H(0x1234);
  EXPECT_FALSE(OEMGetConfig(dm, 0));
  EXPECT_EQ(dm->priv.hCfg, H(0x1234));

  Plugin("fixoemnew.dll");
  struct Case {
    int verdict;
    BOOL result;
  } cases[] = {{1, TRUE}, {0, FALSE}};
  for (const Case& c : cases) {
    // The plug-in's verdict becomes the bridge's result, but the configuration block is handed
    // over in both cases. A caller that gets FALSE still has to free it.
    OEMT_Set("getconfig", c.verdict);
    dm->priv.hCfg = nullptr;
    EXPECT_EQ(OEMGetConfig(dm, 0), c.result);
    ASSERT_NE(dm->priv.hCfg, nullptr);
    auto* cfg = static_cast<CFGBINARY*>(GlobalLock(dm->priv.hCfg));
    ASSERT_NE(cfg, nullptr);
    EXPECT_NE(cfg->aSectInfo[SECT_MODEL].dwTotal, 0u);  // compiled from the description
    // The section handles are listed inside the block, so they are freed while it is still locked.
    // Freeing the block first would lose them.
    FreeSectionHandles(cfg->aSectInfo, SECT_COUNT);
    GlobalUnlock(dm->priv.hCfg);
    GlobalFree(dm->priv.hCfg);
    // TearDown passes this devmode to DiscardDeviceInfo, so it must not still name the block freed
    // above.
    dm->priv.hCfg = nullptr;
  }
  // The plug-in looked at the configuration it was given.
  EXPECT_NE(Log().find("GetConfig value=0 cfg=1"), std::string::npos) << Log();
  // Without a verdict of its own: TRUE for an allocated block.
  Plugin("fixoemold.dll");
  EXPECT_TRUE(OEMGetConfig(dm, 0));
  auto* cfg = static_cast<CFGBINARY*>(GlobalLock(dm->priv.hCfg));
  FreeSectionHandles(cfg->aSectInfo, SECT_COUNT);
  GlobalUnlock(dm->priv.hCfg);
  GlobalFree(dm->priv.hCfg);
  dm->priv.hCfg = nullptr;
}

// ---- Buffer hooks -------------------------------------------------------------

class LegacyHookTest : public BridgeTest {
 protected:
  // The older plug-in's hooks do not write by themselves. They fill a buffer and return a length,
  // and the bridge writes the bytes through a separate output library, which these tests put in
  // place.
  void SetUp() override {
    BridgeTest::SetUp();
    Plugin("fixoemold.dll");
  }
  // The description names the output library (or none for the default).
  void Description(const char* plugInLine) {
    // Starts from the untouched model file each time, so replacements do not add up. The text from
    // "*PlugIn:" up to the line end is exchanged and the newline kept; a file without that entry
    // fails the test.
    std::string common = ReadHostFileAbsolute(kModelDir + "/TCOMMON.PDD");
    size_t at = common.find("*PlugIn:");
    ASSERT_NE(at, std::string::npos);
    size_t end = common.find('\n', at);
    common.replace(at, end - at, plugInLine);
    Copy(kModelDir + "/TM600.PDD", "drives/c/DRIVERS/MODEL.PDD");
    WriteHostFile("drives/c/DRIVERS/TCOMMON.PDD", common);
  }
  // Adds the open printer handle that a plain Devmode() leaves null.
  ENVDEVMODE* JobDevmode() {
    ENVDEVMODE* dm = Devmode();
    dm->priv.hPrinter = OpenP1();
    return dm;
  }
  // Needs dm_ to be set. The local vector lives until the bridge call returns, so the script's
  // numbers stay valid while the hook answers from them.
  LONG Run(std::initializer_list<int> script) {
    std::vector<int> v(script);
    OEMT_SetScript(v.data(), int(v.size()));
    return OEMPJLCustJobHeader(dm_);
  }
  // Points into devmodes_, which owns the memory, so it is not freed separately.
  ENVDEVMODE* dm_ = nullptr;
};

TEST_F(LegacyHookTest, ScriptedAnswersGiveWritesAndTotals) {
  Description("*PlugIn: FIXWRITE.DLL");
  Plugin("fixdevwrite.dll", "drives/c/DRIVERS/FIXWRITE.DLL");
  dm_ = JobDevmode();
  // Each number is the hook's answer to one call: a positive one is a length to write, -1 means
  // nothing this time but ask again, and 0 ends the run. So {-1, 5, 0} gives one write and a total
  // of 5, and {3, 4, 0} two writes and 7. With {2000, 0} the write is cut to the 1024 bytes of the
  // buffer while the total still counts 2000.
  struct Case {
    std::vector<int> script;
    LONG total;
    int writes;
    const char* lastWrite;
  } cases[] = {
      {{10, 0}, 10, 1, "len=10 bytes=abcdefghij"},
      {{-1, 5, 0}, 5, 1, "len=5 bytes=abcde"},
      {{3, 4, 0}, 7, 2, "len=4 bytes=abcd"},
      {{2000, 0}, 2000, 1, "len=1024 "},
      {{0}, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    std::string before = Log();
    OEMT_SetScript(c.script.data(), int(c.script.size()));
    EXPECT_EQ(OEMPJLCustJobHeader(dm_), c.total);
    // Keeps only what this case added, since the log grows over the whole test.
    std::string log = Log().substr(before.size());
    EXPECT_EQ(Count(log, "PDLDeviceWrite dm=1"), c.writes) << log;
    if (c.lastWrite) {
      EXPECT_NE(log.rfind(c.lastWrite), std::string::npos) << log;
    }
    EXPECT_NE(log.find("OEMPJLCustJobHeader size=1024 arg=42 cust=1"), std::string::npos) << log;
    // The output library is loaded only for the run.
    EXPECT_EQ(GetModuleHandleW(u"C:\\DRIVERS\\FIXWRITE.DLL"), nullptr);
  }
  // Each of the four hooks serves its own bridge call.
  int once[] = {1, 0};
  OEMT_SetScript(once, 2);
  OEMPDLCustJobHeader(dm_);
  OEMT_SetScript(once, 2);
  OEMPDLCustPageHeader(dm_);
  OEMT_SetScript(once, 2);
  OEMPJLCustJobFooter(dm_);
  std::string log = Log();
  for (const char* hook : {"OEMPCLCustJobHeader", "OEMPCLCustPageHeader", "OEMPJLCustJobFooter"})
    EXPECT_NE(log.find(hook), std::string::npos) << hook;
}

TEST_F(LegacyHookTest, HookThatNeverEndsIsStopped) {
  Description("*PlugIn: FIXWRITE.DLL");
  Plugin("fixdevwrite.dll", "drives/c/DRIVERS/FIXWRITE.DLL");
  dm_ = JobDevmode();
  // The script is longer than the limit, so it is the bridge that stops the loop and not the
  // script running out.
  std::vector<int> forever(OLDHOOK_MAX_CALLS + 10, -1);
  OEMT_SetScript(forever.data(), int(forever.size()));
  EXPECT_EQ(OEMPJLCustJobHeader(dm_), 0);
  EXPECT_EQ(OEMT_ScriptCalls(), int(OLDHOOK_MAX_CALLS));
  // A second addition of this value would overflow a LONG. The total has to stay at the maximum
  // and not turn negative.
  std::vector<int> large(OLDHOOK_MAX_CALLS + 10, 0x7FFFFFFF);
  OEMT_SetScript(large.data(), int(large.size()));
  EXPECT_EQ(OEMPJLCustJobHeader(dm_), 0x7FFFFFFF);  // the total saturates
  EXPECT_EQ(OEMT_ScriptCalls(), int(OLDHOOK_MAX_CALLS));
}

TEST_F(LegacyHookTest, DefaultOutputLibraryIsOrrisvc) {
  // TG300 names no plug-in library.
  Copy(kModelDir + "/TG300.PDD", "drives/c/DRIVERS/MODEL.PDD");
  // Lies beside the description, in the same directory where a library named by the description
  // would be looked for.
  Plugin("fixdevwrite.dll", "drives/c/DRIVERS/Orrisvc.DLL");
  dm_ = JobDevmode();
  EXPECT_EQ(Run({6, 0}), 6);
  EXPECT_EQ(Count(Log(), "PDLDeviceWrite dm=1 len=6"), 1) << Log();
}

TEST_F(LegacyHookTest, OutputLibraryComesOnlyFromTheDriversDirectories) {
  struct Case {
    const char* line;
    const char* placed;  // where the output library lies
    // The first two rows put the library in general Windows directories, where it must not be
    // picked up. The next two use the printer driver directories, where it is. In the last two the
    // description gives a path and not a bare file name, and the library is not used although it
    // exists at that place.
    int writes;
  } cases[] = {
      {"*PlugIn: FIXWRITE.DLL", "drives/c/WINDOWS/system32/FIXWRITE.DLL", 0},
      {"*PlugIn: FIXWRITE.DLL", "drives/c/WINDOWS/FIXWRITE.DLL", 0},
      {"*PlugIn: FIXWRITE.DLL", "drives/c/WINDOWS/system32/spool/drivers/w32x86/2/FIXWRITE.DLL", 1},
      {"*PlugIn: FIXWRITE.DLL", "drives/c/WINDOWS/system32/spool/drivers/w32x86/FIXWRITE.DLL", 1},
      {"*PlugIn: ..\\WINDOWS\\FIXWRITE.DLL", "drives/c/WINDOWS/FIXWRITE.DLL", 0},
      {"*PlugIn: C:\\WINDOWS\\FIXWRITE.DLL", "drives/c/WINDOWS/FIXWRITE.DLL", 0},
  };
  for (const Case& c : cases) {
    if (!dm_) dm_ = JobDevmode();
    // The devmode is shared by all rows, so the loaded configuration, its status and the data
    // stored with the printer are dropped. Otherwise the next row could work with the previous
    // row's *PlugIn entry.
    DiscardDeviceInfo(dm_);
    dm_->priv.bCfgStatus = 0;
    DeletePrinterDataW(printer_, u"BDD_Data");
    // Removes the copies of earlier rows. A library left in a driver directory would produce a
    // write in a row that expects none.
    std::filesystem::remove_all(HostPath("drives/c/WINDOWS"));
    std::filesystem::remove(HostPath("drives/c/DRIVERS/FIXWRITE.DLL"));
    Description(c.line);
    Plugin("fixdevwrite.dll", c.placed);
    std::string before = Log();
    // The total is 4 even where nothing is written: it adds up the hook's answers and does not
    // show whether an output library was found.
    EXPECT_EQ(Run({4, 0}), 4) << c.line << " " << c.placed;
    EXPECT_EQ(Count(Log().substr(before.size()), "PDLDeviceWrite"), c.writes) << c.line << " " << c.placed;
  }
}

// A null devmode, a null buffer, and a zero or negative length each give 0 bytes written, and so
// does a run without a hook function.
TEST_F(LegacyHookTest, DeviceWriteRefusesBadArguments) {
  dm_ = Devmode();
  BYTE b[4] = {1, 2, 3, 4};
  EXPECT_EQ(DeviceWrite(nullptr, b, 4), 0);
  EXPECT_EQ(DeviceWrite(dm_, nullptr, 4), 0);
  EXPECT_EQ(DeviceWrite(dm_, b, 0), 0);
  EXPECT_EQ(DeviceWrite(dm_, b, -3), 0);
  EXPECT_EQ(OldHookWrite(dm_, nullptr), 0);
}

TEST_F(BridgeTest, NewHooksWriteThroughTheDocumentModule) {
  Plugin("fixoemnew.dll");
  std::u16string path = plat::Utf8ToUtf16(kFixtures + "/fixdevwrite.dll");
  HMODULE writer = LoadLibraryW(path.c_str());
  ASSERT_NE(writer, nullptr);
  // The newer hooks write by themselves, through the module they were given, so this must be set
  // before the document starts. The module is freed only after OEMEndDoc, when no hook can call
  // into it any more.
  hUIAPI = writer;
  ENVDEVMODE* dm = Devmode();
  ASSERT_EQ(OEMStartDoc(dm, u"j"), 1);
  EXPECT_EQ(OEMPJLCustJobHeader(dm), 1);
  EXPECT_EQ(OEMPJLCustJobFooter(dm), 1);
  EXPECT_EQ(OEMEndDoc(dm), 5);
  FreeLibrary(writer);
  std::string log = Log();
  // "<pjl-job>" is nine characters long, which matches len=9.
  EXPECT_NE(log.find("PDLDeviceWrite dm=1 len=9 bytes=<pjl-job>"), std::string::npos) << log;
  EXPECT_NE(log.find("bytes=<pjl-footer>"), std::string::npos) << log;
}

// ---- Exported names -------------------------------------------------------------

TEST_F(BridgeTest, DriverLibrariesExportTheBridgeUnderDecoratedNames) {
  // The number after the @ is the size of the arguments in bytes, four for each 32-bit parameter:
  // OEMGetWmarkParams takes 14 parameters, hence @56. A changed parameter list therefore changes
  // the exported name.
  const char* names[] = {
      "_OEMAbortDoc@4", "_OEMAsterixUI@4", "_OEMBidiGetPrinterData@8", "_OEMDevCaps@24", "_OEMDevInstall@16",
      "_OEMDevPropSheets@8", "_OEMDisable@4", "_OEMDocPropSheets@8", "_OEMEnable@8", "_OEMEndDoc@4",
      "_OEMEndSession@4", "_OEMGetConfig@8", "_OEMGetConfigEx@8", "_OEMGetCustDataSize@4",
      "_OEMGetCustDataSizeEx@8", "_OEMGetDiskFontList@16", "_OEMGetIPPInfo@24", "_OEMGetPropertyPages@24",
      "_OEMGetWmarkParams@56", "_OEMInitCustData@4", "_OEMPDLCustJobHeader@4", "_OEMPDLCustPageHeader@4",
      "_OEMPJLCustJobFooter@4", "_OEMPJLCustJobHeader@4", "_OEMReadCustData@4", "_OEMReadFontSubs@12",
      "_OEMSetHPVList@8", "_OEMStartDoc@8", "_OEMUpdateCustData@8", "_OEMWriteCustData@4", "_OEMWriteFontSubs@16",
  };
  // Stops the build when the number of exports and this list differ, so that a new bridge call
  // cannot go untested here.
  static_assert(sizeof names / sizeof names[0] == OEM_BRIDGE_EXPORT_COUNT);
  const std::string dir = "drives/c/WINDOWS/system32/spool/drivers/w32x86/3/";
  for (const char* lib : {"liborrisvc.so", "liborriui.so"}) {
    Copy(kLibDir + "/" + lib, dir + lib);
    std::u16string path = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\" + plat::AnsiToUtf16(lib);
    HMODULE m = LoadLibraryW(path.c_str());
    ASSERT_NE(m, nullptr) << lib;
    for (const char* name : names) EXPECT_NE(GetProcAddress(m, name), nullptr) << lib << " " << name;
    // The settings interface goes by its plain names.
    for (const char* name : {"DDIGetDWord", "DDISetDWord", "DDIGetString", "DDISetString",
                             "DDIGetKeywordNumOptions", "DDIGetKeywordDefaultOption",
                             "DDIGetKeywordOptionString", "DDIGetKeywordOptionTranslation",
                             "DDISetDialogResult", "DDIGetCustDataPtr",
                             "DDIOpenFontSubstitutions", "DDIGetSubstitutionFontList",
                             "DDIGetSubstitutionFont", "DDISetSubstitutionFont",
                             "DDICloseFontSubstitutions", "DDISetDefaultFontSubstitution"})
      EXPECT_NE(GetProcAddress(m, name), nullptr) << lib << " " << name;
    // The bridge calls are exported under the decorated form only; the plain name must not
    // resolve.
    EXPECT_EQ(GetProcAddress(m, "OEMStartDoc"), nullptr) << lib;
    auto setHPV = reinterpret_cast<BOOL (*)(ENVDEVMODE*, DWORD)>(
        reinterpret_cast<void*>(GetProcAddress(m, "_OEMSetHPVList@8")));
    auto readSubs = reinterpret_cast<LONG (*)(void*, void*, void*)>(
        reinterpret_cast<void*>(GetProcAddress(m, "_OEMReadFontSubs@12")));
    auto sizeOf = reinterpret_cast<DWORD (*)(LPCWSTR)>(
        reinterpret_cast<void*>(GetProcAddress(m, "_OEMGetCustDataSize@4")));
    ASSERT_TRUE(setHPV && readSubs && sizeOf);
    // Called through the exported names, the functions give the same defaults as the first column
    // of kCalls: 1, -1 and 0.
    EXPECT_EQ(setHPV(nullptr, 0), 1);
    EXPECT_EQ(readSubs(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(sizeOf(u"P1"), 0u);  // no plug-in for P1 yet
    FreeLibrary(m);
  }
}

// Each model gets its own printer and driver name. Only the plug-in is copied and not the
// description, because the library's path follows from the description's path alone.
TEST_F(BridgeTest, SampleModelPluginsLoadForTheirDescriptions) {
  for (const char* model : {"TM600", "TC500", "TG300"}) {
    OEMT_Reset();
    std::string name = model;
    std::u16string printer = u"Model " + plat::AnsiToUtf16(name);
    ASSERT_TRUE(InstallPrinter(printer, u"C:\\MODELS\\" + plat::AnsiToUtf16(name) + u".PDD", printer));
    Copy(kModelDir + "/" + name + ".DLL", "drives/c/MODELS/" + name + ".DLL");
    FTAB* t = FillFunctionTable(nullptr, printer.c_str());
    ASSERT_NE(t, nullptr) << model;
    EXPECT_NE(t->pStartDoc, nullptr) << model;
    // This call finds the library by itself while t still holds a table, and t must stay usable
    // for the release that follows.
    EXPECT_EQ(OEMGetCustDataSize(printer.c_str()), 0u) << model;
    FreeFunctionTable(t, FALSE);
  }
}

}  // namespace
