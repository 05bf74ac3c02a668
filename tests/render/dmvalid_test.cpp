/*
 * Tests how a printer's stored default devmode is read and checked, and how an application's
 * devmode is merged into it. The checks on plain structures need no printer. The merge tests share
 * a fixture that installs a printer, opens it and prepares a set of defaults; a test first stores
 * those defaults, then builds an input from them, changes it and merges. Two tables drive the
 * parameterized tests, one for public fields and one for private parts that must be refused.
 * Stored defaults have to be in place before a merge, because the merge starts from them and
 * yields null without them.
 */
#include "render/common/dmvalid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/cfgbinary.h"
#include "config/cfgstore.h"
#include "config/devinfo.h"
#include "config/drvlib.h"
#include "config/drvmem.h"
#include "machine_fixture.h"
#include "plat/machine.h"
#include "plat/memory.h"
#include "plat/spooler.h"
#include "render/common/rcfg.h"

namespace {

const WCHAR kM600Pdd[] = u"C:\\DRIVERS\\TM600.PDD";
constexpr WORD kCustBytes = 16;  // plug-in data behind byte 484 in the stored default

// Builds the smallest devmode that passes the size, version and model checks. Whatever is not set
// here stays zero, including the run-time handles and pointers, so the plain check tests can
// attach and free a long name on it directly.
ENVDEVMODE DriverDevmode(const char* model) {
  ENVDEVMODE dm = {};
  dm.dm.dmSpecVersion = ENV_SPEC_VERSION;
  dm.dm.dmDriverVersion = ENV_DRIVER_VERSION;
  dm.dm.dmSize = ENV_PUBLIC_SIZE;
  dm.dm.dmDriverExtra = ENV_PRIVATE_SIZE;
  dm.priv.wMarker = ENV_MARKER;
  ENV_SetModelName(&dm, model);
  return dm;
}

// Releases a devmode returned by the library. The long printer name is a separate allocation whose
// pointer lies inside the devmode, so it has to go first; after DrvFree the pointer could no
// longer be read. unique_ptr does not call this for null, so a refused merge needs no special
// handling.
struct Freer {
  void operator()(ENVDEVMODE* dm) const {
    gfx::ENV_FreeLongPrinterName(dm);
    DrvFree(dm);
  }
};
using Owned = std::unique_ptr<ENVDEVMODE, Freer>;

// An application devmode in a block of exactly its own size, so that a read
// past its end is caught.
class AppDevmode {
 public:
  // Copies just the first size bytes, so the caller may pass a full ENVDEVMODE and cut it short.
  // The sizes written inside the devmode are not adjusted; the test has to make them fit the block
  // or leave them wrong on purpose.
  AppDevmode(const void* bytes, size_t size) : bytes_(new BYTE[size]), size_(size) {
    std::memcpy(bytes_.get(), bytes, size);
  }
  DEVMODEW* get() { return reinterpret_cast<DEVMODEW*>(bytes_.get()); }

 private:
  std::unique_ptr<BYTE[]> bytes_;
  size_t size_;
};

// Fixture with one installed and opened printer. SetUp fills defaults_ but does not store it, so a
// test can alter it first or check what happens with nothing stored. Tests that need a stored
// default call StoreDefaults themselves.
class DevmodeMerge : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // Device information and the level table are process-wide state, as the global hCfg shows.
    // They are reset here and again in TearDown so that one test does not start with what another
    // one loaded.
    DiscardDeviceInfo(nullptr);
    plat::SetWindowsVersion(5, 1, 2600, 2);
    DRVLIB_ResetLevelTable();
    for (const char* name : {"TM600.PDD", "TCOMMON.PDD"}) {
      const std::string bytes = ReadHostFileAbsolute(std::string(ORRI_SOURCE_DIR) + "/models/" + name);
      ASSERT_FALSE(bytes.empty()) << name;
      // The host folder drives/c stands for drive C:, so the copy lands at the path that kM600Pdd
      // names. This must happen before InstallPrinter and the configuration read below use that
      // path.
      WriteHostFile(std::string("drives/c/DRIVERS/") + name, bytes);
    }
    ASSERT_TRUE(InstallPrinter(printerName_, kM600Pdd));
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(printerName_.c_str(), &printer_, &all));
    HGLOBAL block = GlobalAlloc(GHND, CFGBINARY_SIZE);
    BYTE status = 0;
    DDIReadCfgFile(block, printer_, nullptr, &status);
    auto* cfg = static_cast<CFGBINARY*>(GlobalLock(block));
    // The configuration just read is not kept. Its section handles are stored inside the block, so
    // they are freed while it is still locked, and the block itself goes last.
    FreeSectionHandles(cfg->aSectInfo, SECT_COUNT);
    GlobalUnlock(block);
    GlobalFree(block);

    defaults_ = DriverDevmode("Tessamar M600");
    DEVMODEW& d = defaults_.dm;
    // 20 bytes are nine UTF-16 characters and the terminator. The form name below follows the same
    // count: six characters and a terminator make 14 bytes.
    std::memcpy(d.dmDeviceName, u"Orri Test", 20);
    d.dmOrientation = 1;
    d.dmPaperSize = 1;  // Letter
    d.dmPaperLength = 2794;
    d.dmPaperWidth = 2159;
    d.dmScale = 100;
    d.dmCopies = 1;
    d.dmDefaultSource = 1;
    d.dmPrintQuality = 600;
    d.dmYResolution = 600;
    d.dmColor = 1;
    d.dmDuplex = 1;
    d.dmTTOption = 1;
    d.dmCollate = 0;
    std::memcpy(d.dmFormName, u"Letter", 14);
    d.dmNup = 1;
    d.dmICMMethod = 1;
    d.dmICMIntent = 1;
    d.dmMediaType = 1;
    d.dmDitherType = 0;
    // 77 is a value no paper lookup in these tests yields, so a result that still holds 77 shows
    // that the feed was left alone. An accepted A4 paper sets it to 1 instead.
    defaults_.priv.wFeed = 77;
    defaults_.priv.wZoom = 100;
    defaults_.priv.wWinVersion = 10;
    // Stale run-time values as another process left them.
    defaults_.priv.hCfg = reinterpret_cast<HGLOBAL>(0x1111);
    // If a stale pointer like this survived into a result, Freer would try to free it. Reading the
    // defaults therefore has to reset it, which the tests on the defaults check.
    defaults_.priv.pLongPrinterName = reinterpret_cast<WCHAR*>(0x2222);
    defaults_.priv.pDevRecord = reinterpret_cast<void*>(0x3333);
  }
  void TearDown() override {
    DiscardDeviceInfo(nullptr);
    // gtest runs TearDown even when an ASSERT in SetUp has failed, so printer_ may still be null
    // here.
    if (printer_) ClosePrinter(printer_);
    DRVLIB_ResetLevelTable();
    MachineTest::TearDown();
  }

  // Stores the devmode (with kCustBytes of plug-in data when asked) as the
  // printer's default.
  void StoreDefaults(const ENVDEVMODE& dm, WORD custBytes = 0) {
    // The block is filled with 0x5A and the devmode is copied over its front, so just the plug-in
    // bytes keep the pattern. With 16 of them the block has 484 + 16 = 500 bytes, and
    // dmDriverExtra is raised by 16 to cover them.
    std::vector<BYTE> bytes(sizeof dm + custBytes, 0x5A);
    std::memcpy(bytes.data(), &dm, sizeof dm);
    reinterpret_cast<ENVDEVMODE*>(bytes.data())->dm.dmDriverExtra = ENV_PRIVATE_SIZE + custBytes;
    auto* info = static_cast<PRINTER_INFO_2W*>(DRVLIB_GetPrinter(printer_, 2));
    ASSERT_NE(info, nullptr);
    // The printer info borrows the vector's memory, so SetPrinterW has to run before the vector
    // goes out of scope. DrvFree then releases the info block and not the devmode.
    info->pDevMode = reinterpret_cast<DEVMODEW*>(bytes.data());
    ASSERT_TRUE(SetPrinterW(printer_, 2, reinterpret_cast<BYTE*>(info), 0));
    DrvFree(info);
  }
  // Runs the merge against the fixture's printer and takes ownership of the result, which is null
  // when the merge is refused. The default name matches the device name in defaults_, so a test
  // passes another name just to exercise that check.
  Owned Merge(const DEVMODEW* in, int mode = gfx::ENV_MERGE_PUBLIC, LPCWSTR name = u"Orri Test") {
    return Owned(gfx::ENV_CreateInputDMExt(in, printer_, name, mode, kM600Pdd));
  }
  // An application's devmode: the defaults with no fields flagged.
  ENVDEVMODE Input() {
    // The copy carries the stale run-time values of defaults_ along, as a devmode from another
    // process would. Values a test changes later count as unflagged until it also sets dmFields.
    ENVDEVMODE in = defaults_;
    in.dm.dmFields = 0;
    return in;
  }

  std::u16string printerName_ = u"Orri Test";
  HANDLE printer_ = nullptr;
  ENVDEVMODE defaults_;
};

// ---- Checks -------------------------------------------------------------------

TEST(DevmodeChecks, SizeVersionAndModel) {
  ENVDEVMODE dm = DriverDevmode("Tessamar M600");
  EXPECT_TRUE(gfx::ENV_ValidSize(&dm.dm, 484));
  EXPECT_FALSE(gfx::ENV_ValidSize(&dm.dm, 500));
  // 218 public bytes plus the unchanged private part do add up to the 482 asked for. The refusal
  // shows that the public size is checked on its own, not just the sum.
  dm.dm.dmSize = 218;
  EXPECT_FALSE(gfx::ENV_ValidSize(&dm.dm, 482));
  dm.dm.dmSize = ENV_PUBLIC_SIZE;

  EXPECT_TRUE(gfx::ENV_ValidVersion(&dm.dm));
  dm.dm.dmDriverVersion = 0x510;
  EXPECT_FALSE(gfx::ENV_ValidVersion(&dm.dm));
  dm.dm.dmDriverVersion = ENV_DRIVER_VERSION;
  dm.dm.dmSpecVersion = 0x400;
  EXPECT_FALSE(gfx::ENV_ValidVersion(&dm.dm));
  dm.dm.dmSpecVersion = ENV_SPEC_VERSION;

  struct Case {
    const char* model;
    bool valid;
  } cases[] = {{"Tessamar M600", true}, {"TESSAMAR m600", true}, {"Tessamar M60", false},
               {"Tessamar M6000", false}, {"", false}};
  // The model name is compared as a whole and without regard to case: neither the shorter M60 nor
  // the longer M6000 passes for M600.
  for (const Case& c : cases) EXPECT_EQ(gfx::ENV_ValidModelName(&dm.dm, c.model) != 0, c.valid) << c.model;
  EXPECT_TRUE(gfx::ENV_ValidDevmode(&dm.dm, "tessamar m600", 484));
  EXPECT_FALSE(gfx::ENV_ValidDevmode(nullptr, "Tessamar M600", 484));
  EXPECT_FALSE(gfx::ENV_ValidModelName(&dm.dm, nullptr));
  // A devmode too short to hold the model field is never read there.
  AppDevmode shortOne(&dm, 0xF0);
  // The block ends at 0xF0 = 240 bytes. The driver size is lowered to match, so the check can tell
  // from the two size fields that the model name lies beyond the end.
  shortOne.get()->dmDriverExtra = 0xF0 - ENV_PUBLIC_SIZE;
  EXPECT_FALSE(gfx::ENV_ValidModelName(shortOne.get(), "Tessamar M600"));
  EXPECT_EQ(gfx::ENV_DevmodeSize(), 484u);
}

TEST(DevmodeChecks, DeviceName) {
  ENVDEVMODE dm = DriverDevmode("Tessamar M600");
  std::memcpy(dm.dm.dmDeviceName, u"Orri Test", 20);
  struct Case {
    const char16_t* name;
    bool valid;
  } cases[] = {{u"Orri Test", true},     {u"ORRI TEST", true},     {u"Orri Tes", false},
               {u"Tessamar M600", true}, {u"tessamar m600", false}, {u"Tessamar M6000", false}};
  // The two accepted names follow different rules. The printer name ignores case, while the model
  // name must match exactly, so "tessamar m600" is refused here although ENV_ValidModelName
  // accepts it.
  for (const Case& c : cases) EXPECT_EQ(gfx::ENV_ValidDeviceName(&dm, c.name) != 0, c.valid);
  // A full, unterminated device name field is compared within its 32 characters.
  for (int i = 0; i < CCHDEVICENAME; ++i) dm.dm.dmDeviceName[i] = u'a';
  EXPECT_TRUE(gfx::ENV_ValidDeviceName(&dm, std::u16string(32, u'A').c_str()));
  // With a long name, that name counts instead of the field.
  std::u16string longName(40, u'b');
  ASSERT_TRUE(gfx::ENV_AttachLongPrinterName(&dm, longName.c_str()));
  EXPECT_TRUE(gfx::ENV_ValidDeviceName(&dm, std::u16string(40, u'B').c_str()));
  // The device name field still holds the 32 letters that matched above. They no longer count once
  // a long name is attached.
  EXPECT_FALSE(gfx::ENV_ValidDeviceName(&dm, std::u16string(32, u'a').c_str()));
  EXPECT_TRUE(gfx::ENV_FreeLongPrinterName(&dm));
  EXPECT_EQ(dm.priv.pLongPrinterName, nullptr);
  EXPECT_FALSE(gfx::ENV_FreeLongPrinterName(nullptr));
  EXPECT_FALSE(gfx::ENV_ValidDeviceName(nullptr, u"x"));
}

// The device name field holds 32 characters, so a name of up to 31 fits with its terminator and
// needs no allocation. Attaching such a name still reports success and leaves the pointer null;
// from 32 on a copy is allocated, which the caller has to free.
TEST(DevmodeChecks, LongNameOnlyFromThirtyTwoCharacters) {
  ENVDEVMODE dm = DriverDevmode("Tessamar M600");
  dm.priv.pLongPrinterName = reinterpret_cast<WCHAR*>(0x4444);  // stale: dropped, not freed
  const std::u16string n31(31, u'x'), n32(32, u'y');
  EXPECT_TRUE(gfx::ENV_AttachLongPrinterName(&dm, n31.c_str()));
  EXPECT_EQ(dm.priv.pLongPrinterName, nullptr);
  EXPECT_TRUE(gfx::ENV_AttachLongPrinterName(&dm, n32.c_str()));
  ASSERT_NE(dm.priv.pLongPrinterName, nullptr);
  EXPECT_EQ(std::u16string(dm.priv.pLongPrinterName), n32);
  gfx::ENV_FreeLongPrinterName(&dm);
  EXPECT_FALSE(gfx::ENV_AttachLongPrinterName(nullptr, n32.c_str()));
}

// Fills the devmode with 0xA5, clears it and compares byte by byte, so a field cleared by mistake
// is caught as well as one that was missed. The table holds fixed byte offsets: the entry 0xEC
// with 4 bytes expects zeros at 236 to 239, while byte 240 must still be 0xA5. Moving a field in
// the structure means changing the table too.
TEST(DevmodeChecks, ClearReferencesZeroesOnlyRunTimeFields) {
  ENVDEVMODE dm;
  std::memset(&dm, 0xA5, sizeof dm);
  gfx::ClearReferences(&dm);
  const BYTE* b = reinterpret_cast<const BYTE*>(&dm);
  struct Field {
    size_t offset, bytes;
  } cleared[] = {{0xEC, 4},  {0x140, 4}, {0x150, 4}, {0x154, 1}, {0x16C, 4}, {0x148, 4},
                 {0x110, 1}, {0x114, 2}, {0x112, 2}, {0x118, 4}, {0x11C, 4}, {0x120, 4},
                 {0x19C, 4}, {0x180, 4}, {0x184, 4}, {0x188, 4}};
  std::vector<bool> expectZero(sizeof dm, false);
  for (const Field& f : cleared)
    for (size_t i = 0; i < f.bytes; ++i) expectZero[f.offset + i] = true;
  for (size_t i = 0; i < sizeof dm; ++i) EXPECT_EQ(b[i], expectZero[i] ? 0 : 0xA5) << "offset " << i;
}

// ---- Printer defaults ---------------------------------------------------------

TEST_F(DevmodeMerge, DefaultsAreACleanCopyWithTheConfigurationLoaded) {
  StoreDefaults(defaults_, kCustBytes);
  Owned dm(gfx::ENV_GetRegDefaults(printer_, kM600Pdd));
  ASSERT_NE(dm, nullptr);
  EXPECT_EQ(dm->dm.dmDriverExtra, ENV_PRIVATE_SIZE + kCustBytes);
  // The plug-in pointer leads into the same block, right behind the 484 bytes of the devmode, so
  // it is not freed separately. The next check reads byte 484 + 15 = 499, the last one, to show
  // that the plug-in data was copied to its end.
  EXPECT_EQ(dm->priv.pCustData, reinterpret_cast<BYTE*>(dm.get()) + 484);
  EXPECT_EQ(dm->priv.pCustData[kCustBytes - 1], 0x5A);
  EXPECT_EQ(dm->priv.hPrinter, printer_);
  EXPECT_EQ(dm->priv.pLongPrinterName, nullptr);
  EXPECT_EQ(dm->priv.pDevRecord, nullptr);
  EXPECT_NE(hCfg, nullptr);
  EXPECT_EQ(dm->priv.hCfg, hCfg);
  EXPECT_EQ(dm->priv.wZoom, 100);
  Owned again(gfx::ENV_GetPrinterDefaults(printer_, kM600Pdd, u"ignored"));
  ASSERT_NE(again, nullptr);
  // A second read, even with another name passed, reports the same configuration handle as the
  // first. Two devmodes can thus share one handle, and Freer leaves it alone.
  EXPECT_EQ(again->priv.hCfg, dm->priv.hCfg);
}

TEST_F(DevmodeMerge, DefaultsWithoutPlugInDataHaveNoPlugInPointer) {
  StoreDefaults(defaults_);
  Owned dm(gfx::ENV_GetRegDefaults(printer_, kM600Pdd));
  ASSERT_NE(dm, nullptr);
  // With no bytes behind the private part, a pointer to offset 484 would point just past the
  // block, so null is expected.
  EXPECT_EQ(dm->priv.pCustData, nullptr);
}

TEST_F(DevmodeMerge, UnusableStoredDefaultsGiveNothing) {
  EXPECT_EQ(gfx::ENV_GetRegDefaults(printer_, kM600Pdd), nullptr);  // nothing stored
  // The merge fails as well, since it has no defaults to build on.
  EXPECT_EQ(Merge(&defaults_.dm), nullptr);
  ENVDEVMODE foreign = defaults_;
  foreign.priv.wMarker = 400;
  StoreDefaults(foreign);
  EXPECT_EQ(gfx::ENV_GetRegDefaults(printer_, kM600Pdd), nullptr);
  EXPECT_EQ(gfx::ENV_GetRegDefaults(nullptr, kM600Pdd), nullptr);
}

TEST_F(DevmodeMerge, PublicOnlyStoredDefaultsGiveNothing) {
  auto* info = static_cast<PRINTER_INFO_2W*>(DRVLIB_GetPrinter(printer_, 2));
  ASSERT_NE(info, nullptr);
  // StoreDefaults cannot set this up, because it writes the private size into dmDriverExtra. The
  // info is therefore filled by hand with a devmode that ends after its public part; pub has to
  // outlive the SetPrinterW call.
  DEVMODEW pub = defaults_.dm;
  pub.dmDriverExtra = 0;
  info->pDevMode = &pub;
  ASSERT_TRUE(SetPrinterW(printer_, 2, reinterpret_cast<BYTE*>(info), 0));
  DrvFree(info);
  EXPECT_EQ(gfx::ENV_GetRegDefaults(printer_, kM600Pdd), nullptr);
}

TEST_F(DevmodeMerge, LongPrinterNameIsAttachedToTheDefaults) {
  // 36 characters, more than the device name field can hold. The devmode stored below still
  // carries the short name, so the long one has to come from the printer handle.
  const std::u16string longName = u"Orri Test Printer With A Long Name 1";
  ASSERT_TRUE(InstallPrinter(longName, kM600Pdd, u"Orri Other Driver"));
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(longName.c_str(), &h, &all));
  // StoreDefaults works on printer_, so the new handle takes its place for a moment. The second
  // swap puts the fixture's own handle back for TearDown, and the new one is closed before the
  // checks so that a failing ASSERT cannot leave it open. The name is then compared after closing,
  // which shows that the devmode holds its own copy.
  std::swap(h, printer_);
  StoreDefaults(defaults_);
  Owned dm(gfx::ENV_GetRegDefaults(printer_, kM600Pdd));
  std::swap(h, printer_);
  ClosePrinter(h);
  ASSERT_NE(dm, nullptr);
  ASSERT_NE(dm->priv.pLongPrinterName, nullptr);
  EXPECT_EQ(std::u16string(dm->priv.pLongPrinterName), longName);
}

// ---- Merge of the public fields ---------------------------------------------------

TEST_F(DevmodeMerge, RefusedInputs) {
  StoreDefaults(defaults_);
  EXPECT_EQ(Merge(nullptr), nullptr);
  ENVDEVMODE in = Input();
  // dmFields occupies bytes 72 to 75, so with a size of 60 there are no flags to go by and the
  // whole merge is refused.
  in.dm.dmSize = 60;  // does not even hold its flags
  EXPECT_EQ(Merge(&in.dm), nullptr);
  ENVDEVMODE ok = Input();
  EXPECT_EQ(Merge(&ok.dm, gfx::ENV_MERGE_PUBLIC, u"Another Printer"), nullptr);
  // The model's own name also identifies the printer.
  EXPECT_NE(Merge(&ok.dm, gfx::ENV_MERGE_PUBLIC, u"Tessamar M600"), nullptr);
  EXPECT_EQ(Merge(&ok.dm, 0), nullptr);
  EXPECT_EQ(Merge(&ok.dm, 3), nullptr);
}

// One rule for merging public fields. change edits an input that starts equal to the defaults, and
// check compares the result with literal values or with the defaults that were stored.
struct FieldCase {
  const char* name;
  std::function<void(ENVDEVMODE&)> change;  // on the input
  std::function<void(const ENVDEVMODE&, const ENVDEVMODE&)> check;  // result, defaults
};

// A test's parameter is an index into this table, and the range further down takes its length from
// it, so a new entry runs without further changes.
const FieldCase kFieldCases[] = {
    {"nothing flagged: only the flags change",
     [](ENVDEVMODE& in) { in.dm.dmOrientation = 2, in.dm.dmCopies = 5, in.dm.dmColor = 2; },
     [](const ENVDEVMODE& r, const ENVDEVMODE& d) {
       EXPECT_EQ(r.dm.dmOrientation, d.dm.dmOrientation);
       EXPECT_EQ(r.dm.dmCopies, d.dm.dmCopies);
       EXPECT_EQ(r.dm.dmColor, d.dm.dmColor);
       EXPECT_EQ(r.dm.dmFields, 0u);
     }},
    {"orientation, copies, scale, colour and TrueType option",
     [](ENVDEVMODE& in) {
       in.dm.dmFields = DM_ORIENTATION | DM_COPIES | DM_SCALE | DM_COLOR | DM_TTOPTION;
       in.dm.dmOrientation = 2, in.dm.dmCopies = 5, in.dm.dmScale = 50, in.dm.dmColor = 2;
       in.dm.dmTTOption = 3;
     },
     [](const ENVDEVMODE& r, const ENVDEVMODE&) {
       EXPECT_EQ(r.dm.dmOrientation, 2);
       EXPECT_EQ(r.dm.dmCopies, 5);
       EXPECT_EQ(r.dm.dmScale, 50);
       EXPECT_EQ(r.dm.dmColor, 2);
       EXPECT_EQ(r.dm.dmTTOption, 3);
       EXPECT_EQ(r.dm.dmFields, DWORD(DM_ORIENTATION | DM_COPIES | DM_SCALE | DM_COLOR | DM_TTOPTION));
     }},
    {"offered paper with its feed",
     [](ENVDEVMODE& in) { in.dm.dmFields = DM_PAPERSIZE, in.dm.dmPaperSize = 9; },
     [](const ENVDEVMODE& r, const ENVDEVMODE&) {
       EXPECT_EQ(r.dm.dmPaperSize, 9);
       EXPECT_EQ(r.priv.wFeed, 1);  // A4 feeds long edge first
     }},
    {"paper the model does not offer",
     [](ENVDEVMODE& in) { in.dm.dmFields = DM_PAPERSIZE, in.dm.dmPaperSize = 8; },
     [](const ENVDEVMODE& r, const ENVDEVMODE&) {
       EXPECT_EQ(r.dm.dmPaperSize, 1);
       // A refused paper must not touch the feed either; it keeps the 77 of the defaults.
       EXPECT_EQ(r.priv.wFeed, 77);
     }},
    {"paper length and width follow an equal paper even unflagged",
     [](ENVDEVMODE& in) { in.dm.dmPaperLength = 1000, in.dm.dmPaperWidth = 900; },
     [](const ENVDEVMODE& r, const ENVDEVMODE&) {
       // Input() copied paper 1 from the defaults, so both sides name the same paper and 1000 by
       // 900 replaces 2794 by 2159 although dmFields is 0.
       EXPECT_EQ(r.dm.dmPaperLength, 1000);
       EXPECT_EQ(r.dm.dmPaperWidth, 900);
     }},
    {"paper length and width stay with another paper",
     [](ENVDEVMODE& in) { in.dm.dmPaperSize = 9, in.dm.dmPaperLength = 1000, in.dm.dmPaperWidth = 900; },
     [](const ENVDEVMODE& r, const ENVDEVMODE& d) {
       // Paper 9 is not flagged and differs from the printer's paper 1. Taking the size alone
       // would pair Letter with the measurements of another paper.
       EXPECT_EQ(r.dm.dmPaperLength, d.dm.dmPaperLength);
       EXPECT_EQ(r.dm.dmPaperWidth, d.dm.dmPaperWidth);
     }},
    {"offered tray",
     [](ENVDEVMODE& in) {
       in.dm.dmFields = DM_DEFAULTSOURCE;
       WORD ids[4] = {};
       // The tray number is read from the model and not written down here. This needs device
       // information in the input, which the test loads before it calls change, and a model with
       // at least four trays, since ids[3] would otherwise stay 0.
       gfx::GetBinList(&in, ids, nullptr, nullptr, 4);
       in.dm.dmDefaultSource = static_cast<SHORT>(ids[3]);
     },
     [](const ENVDEVMODE& r, const ENVDEVMODE& d) { EXPECT_NE(r.dm.dmDefaultSource, d.dm.dmDefaultSource); }},
    {"tray the model does not offer",
     [](ENVDEVMODE& in) { in.dm.dmFields = DM_DEFAULTSOURCE, in.dm.dmDefaultSource = 99; },
     [](const ENVDEVMODE& r, const ENVDEVMODE& d) { EXPECT_EQ(r.dm.dmDefaultSource, d.dm.dmDefaultSource); }},
    {"offered resolution pair",
     [](ENVDEVMODE& in) { in.dm.dmFields = DM_YRESOLUTION, in.dm.dmPrintQuality = 1200, in.dm.dmYResolution = 1200; },
     [](const ENVDEVMODE& r, const ENVDEVMODE&) {
       // Flagging one of the two resolution fields is enough for both values to be taken, because
       // they are checked as a pair.
       EXPECT_EQ(r.dm.dmPrintQuality, 1200);
       EXPECT_EQ(r.dm.dmYResolution, 1200);
     }},
    {"resolution pair the model does not offer",
     [](ENVDEVMODE& in) { in.dm.dmFields = DM_PRINTQUALITY, in.dm.dmPrintQuality = 1200, in.dm.dmYResolution = 600; },
     [](const ENVDEVMODE& r, const ENVDEVMODE&) {
       // 1200 is offered together with 1200 and 600 is the default, yet 1200 by 600 is refused.
       // Neither half is taken, so the result cannot end up with a mixed pair.
       EXPECT_EQ(r.dm.dmPrintQuality, 600);
       EXPECT_EQ(r.dm.dmYResolution, 600);
     }},
    {"negative print quality (a draft level) is no resolution",
     [](ENVDEVMODE& in) { in.dm.dmFields = DM_PRINTQUALITY, in.dm.dmPrintQuality = -1, in.dm.dmYResolution = 300; },
     [](const ENVDEVMODE& r, const ENVDEVMODE&) {
       EXPECT_EQ(r.dm.dmPrintQuality, 600);
       EXPECT_EQ(r.dm.dmYResolution, 600);
     }},
    {"duplex 0 becomes 1",
     [](ENVDEVMODE& in) { in.dm.dmFields = DM_DUPLEX, in.dm.dmDuplex = 0; },
     [](const ENVDEVMODE& r, const ENVDEVMODE&) { EXPECT_EQ(r.dm.dmDuplex, 1); }},
    {"duplex value taken",
     [](ENVDEVMODE& in) { in.dm.dmFields = DM_DUPLEX, in.dm.dmDuplex = 3; },
     [](const ENVDEVMODE& r, const ENVDEVMODE&) { EXPECT_EQ(r.dm.dmDuplex, 3); }},
    {"form name cut to 31 characters and terminated",
     [](ENVDEVMODE& in) {
       in.dm.dmFields = DM_FORMNAME;
       for (WCHAR& c : in.dm.dmFormName) c = u'F';
     },
     [](const ENVDEVMODE& r, const ENVDEVMODE&) {
       // The input field is full and has no terminator. Building a string from the result is
       // possible because the last of its 32 characters is the terminator.
       EXPECT_EQ(std::u16string(r.dm.dmFormName), std::u16string(31, u'F'));
     }},
    {"collate, ICM, media and dither of a current devmode, each when both are set",
     [](ENVDEVMODE& in) {
       in.dm.dmFields = DM_COLLATE | DM_ICMMETHOD | DM_ICMINTENT | DM_MEDIATYPE | DM_DITHERTYPE;
       in.dm.dmCollate = 1, in.dm.dmICMMethod = 2, in.dm.dmICMIntent = 0, in.dm.dmMediaType = 3;
       in.dm.dmDitherType = 4;
     },
     [](const ENVDEVMODE& r, const ENVDEVMODE&) {
       // Collate is taken although the default is 0. The rule that both sides must be non-zero
       // shows in the other four: method 2 replaces 1 and media 3 replaces 1, while intent 0 and a
       // dither default of 0 leave the result unchanged.
       EXPECT_EQ(r.dm.dmCollate, 1);
       EXPECT_EQ(r.dm.dmICMMethod, 2u);
       EXPECT_EQ(r.dm.dmICMIntent, 1u);   // the input's 0 is not taken
       EXPECT_EQ(r.dm.dmMediaType, 3u);
       EXPECT_EQ(r.dm.dmDitherType, 0u);  // the default's 0 keeps it
     }},
    {"collate, ICM and media of an older devmode are never taken",
     [](ENVDEVMODE& in) {
       in.dm.dmSpecVersion = 0x400;
       in.dm.dmFields = DM_COLLATE | DM_ICMMETHOD | DM_ICMINTENT | DM_MEDIATYPE;
       in.dm.dmCollate = 1, in.dm.dmICMMethod = 2, in.dm.dmICMIntent = 2, in.dm.dmMediaType = 3;
     },
     [](const ENVDEVMODE& r, const ENVDEVMODE& d) {
       // Each input value differs from its default (1 against 0, 2 against 1, 2 against 1, 3
       // against 1), so one that slipped through would show.
       EXPECT_EQ(r.dm.dmCollate, d.dm.dmCollate);
       EXPECT_EQ(r.dm.dmICMMethod, d.dm.dmICMMethod);
       EXPECT_EQ(r.dm.dmICMIntent, d.dm.dmICMIntent);
       EXPECT_EQ(r.dm.dmMediaType, d.dm.dmMediaType);
     }},
    {"N-up by its flag, both set",
     [](ENVDEVMODE& in) { in.dm.dmFields = gfx::ENV_DM_NUP, in.dm.dmNup = 2; },
     [](const ENVDEVMODE& r, const ENVDEVMODE&) { EXPECT_EQ(r.dm.dmNup, 2u); }},
    {"N-up of 0 is not taken",
     [](ENVDEVMODE& in) { in.dm.dmFields = gfx::ENV_DM_NUP, in.dm.dmNup = 0; },
     [](const ENVDEVMODE& r, const ENVDEVMODE&) { EXPECT_EQ(r.dm.dmNup, 1u); }},
};

class FieldMerge : public DevmodeMerge, public ::testing::WithParamInterface<int> {};

TEST_P(FieldMerge, PublicFieldRules) {
  const FieldCase& c = kFieldCases[GetParam()];
  StoreDefaults(defaults_);
  // The tray case reads the model's trays through the input devmode.
  ENVDEVMODE in = Input();
  // The stale handles and pointers from Input() are replaced first, since RetrieveDeviceInfo works
  // on this devmode. It has to run before change, because the tray case looks up the model's trays
  // through it.
  in.priv.hPrinter = printer_;
  in.priv.hCfg = nullptr;
  in.priv.pDevRecord = nullptr;
  in.priv.pLongPrinterName = nullptr;
  ASSERT_TRUE(gfx::RetrieveDeviceInfo(&in, kM600Pdd));
  c.change(in);
  AppDevmode app(&in, sizeof in);
  Owned r = Merge(app.get());
  ASSERT_NE(r, nullptr) << c.name;
  // Adds the case name to failures inside check, which would otherwise be reported under the table
  // index alone.
  SCOPED_TRACE(c.name);
  c.check(*r, defaults_);
}

INSTANTIATE_TEST_SUITE_P(Fields, FieldMerge, ::testing::Range(0, int(std::size(kFieldCases))));

TEST_F(DevmodeMerge, DuplexIgnoredWhenThePrinterDefaultIsOff) {
  // Has to be set before storing. With a default of 1 the table above shows a flagged duplex value
  // being taken; a default of 0 blocks it.
  defaults_.dm.dmDuplex = 0;
  StoreDefaults(defaults_);
  ENVDEVMODE in = Input();
  in.dm.dmFields = DM_DUPLEX;
  in.dm.dmDuplex = 2;
  Owned r = Merge(&in.dm);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->dm.dmDuplex, 0);
}

TEST_F(DevmodeMerge, ShortInputIsReadOnlyWithinItsSize) {
  StoreDefaults(defaults_);
  ENVDEVMODE in = Input();
  // Every field flagged, but the devmode ends after dmDefaultSource.
  in.dm.dmFields = 0xFFFFFFFF;
  in.dm.dmOrientation = 2;
  in.dm.dmCopies = 4;
  // dmPrintQuality starts at byte 90, so the block has 90 bytes while the flags and dmDriverExtra
  // still announce far more. Copies, at bytes 86 and 87, are just inside and are taken; the fields
  // behind them must come from the defaults, and a read beyond byte 89 would leave the block.
  in.dm.dmSize = offsetof(DEVMODEW, dmPrintQuality);
  AppDevmode app(&in, in.dm.dmSize);
  Owned r = Merge(app.get(), gfx::ENV_MERGE_PRIVATE);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->dm.dmOrientation, 2);
  EXPECT_EQ(r->dm.dmCopies, 4);
  EXPECT_EQ(r->dm.dmPrintQuality, 600);
  EXPECT_EQ(r->dm.dmDuplex, 1);
  EXPECT_EQ(std::u16string(r->dm.dmFormName), u"Letter");
  EXPECT_EQ(r->dm.dmNup, 1u);
  EXPECT_EQ(r->priv.wZoom, 100);
}

// ---- Merge of the private part ---------------------------------------------------

TEST_F(DevmodeMerge, PrivatePartOfTheSameModelIsTakenWithoutItsPointers) {
  StoreDefaults(defaults_);
  ENVDEVMODE in = Input();
  in.priv.wZoom = 250;
  in.priv.wNupGap = 7;
  in.priv.wWinVersion = 9;  // built on another system
  // 13 bytes replace the name without its terminator. Both spellings have the same length, so the
  // terminator already there still ends the string.
  std::memcpy(in.priv.szModel, "TESSAMAR M600", 13);
  in.priv.hPrinter = reinterpret_cast<HANDLE>(0x7777);
  in.priv.pCustData = reinterpret_cast<BYTE*>(0x8888);
  in.priv.hSession = reinterpret_cast<HANDLE>(0x9999);
  in.priv.pLongPrinterName = reinterpret_cast<WCHAR*>(0xAAAA);
  AppDevmode app(&in, sizeof in);
  Owned r = Merge(app.get(), gfx::ENV_MERGE_PRIVATE, u"Orri Test");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->priv.wZoom, 250);
  EXPECT_EQ(r->priv.wNupGap, 7);
  EXPECT_EQ(r->priv.hPrinter, printer_);
  EXPECT_EQ(r->priv.pCustData, nullptr);
  EXPECT_EQ(r->priv.hSession, nullptr);
  EXPECT_EQ(r->priv.pLongPrinterName, nullptr);
  // A private part that was taken arrives without a configuration handle, whereas a refused one
  // leaves the loaded handle in the result, as the refusal tests below check.
  EXPECT_EQ(r->priv.hCfg, nullptr);
  // The result holds 10 as in the stored defaults, not the input's 9, although zoom and N-up gap
  // around it come from the input.
  EXPECT_EQ(r->priv.wWinVersion, 10);
  // Mode 1 keeps the printer's private part.
  Owned pub = Merge(app.get(), gfx::ENV_MERGE_PUBLIC);
  ASSERT_NE(pub, nullptr);
  EXPECT_EQ(pub->priv.wZoom, 100);
  EXPECT_EQ(pub->priv.hPrinter, printer_);
}

// One reason to refuse an input's private part. size is the length of the block handed over and
// has to equal dmSize plus dmDriverExtra after change has run, or the block would not match what
// the devmode claims.
struct PrivateRefusal {
  const char* name;
  std::function<void(ENVDEVMODE&)> change;
  size_t size;
};

// The entry with another public size uses 212 + 272 = 484, the usual total, so a check of the sum
// would let it through. The longer model begins with the right name, so comparing a prefix would
// not be enough either.
const PrivateRefusal kRefusals[] = {
    {"public part only", [](ENVDEVMODE& in) { in.dm.dmDriverExtra = 0; }, ENV_PUBLIC_SIZE},
    {"other model", [](ENVDEVMODE& in) { ENV_SetModelName(&in, "Tessamar C500"); }, sizeof(ENVDEVMODE)},
    {"longer model", [](ENVDEVMODE& in) { ENV_SetModelName(&in, "Tessamar M6000"); }, sizeof(ENVDEVMODE)},
    {"driver version 0x510", [](ENVDEVMODE& in) { in.dm.dmDriverVersion = 0x510; }, sizeof(ENVDEVMODE)},
    {"spec version 0x400", [](ENVDEVMODE& in) { in.dm.dmSpecVersion = 0x400; }, sizeof(ENVDEVMODE)},
    {"another private size", [](ENVDEVMODE& in) { in.dm.dmDriverExtra = 200; }, ENV_PUBLIC_SIZE + 200},
    {"another public size", [](ENVDEVMODE& in) { in.dm.dmSize = 212, in.dm.dmDriverExtra = 272; },
     sizeof(ENVDEVMODE)},
    {"not a driver devmode", [](ENVDEVMODE& in) { in.priv.wMarker = 0; }, sizeof(ENVDEVMODE)},
};

class PrivateMerge : public DevmodeMerge, public ::testing::WithParamInterface<int> {};

// Refusing the private part does not fail the merge. The result keeps the printer's zoom of 100
// and its loaded configuration, and the flagged public field, 3 copies, is still applied.
TEST_P(PrivateMerge, RefusedPrivatePartKeepsThePrinterDefaults) {
  const PrivateRefusal& c = kRefusals[GetParam()];
  StoreDefaults(defaults_);
  ENVDEVMODE in = Input();
  in.priv.wZoom = 250;
  in.dm.dmFields = DM_COPIES;
  in.dm.dmCopies = 3;
  c.change(in);
  AppDevmode app(&in, c.size);
  Owned r = Merge(app.get(), gfx::ENV_MERGE_PRIVATE);
  ASSERT_NE(r, nullptr) << c.name;
  EXPECT_EQ(r->priv.wZoom, 100) << c.name;
  EXPECT_EQ(r->dm.dmCopies, 3) << c.name;
  EXPECT_EQ(r->priv.hCfg, hCfg) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Refusals, PrivateMerge, ::testing::Range(0, int(std::size(kRefusals))));

}  // namespace
