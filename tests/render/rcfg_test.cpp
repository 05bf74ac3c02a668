/*
 * Tests how the rendering side loads a printer's compiled configuration and answers questions from
 * it. WriteStore has the configuration library build the stored form, in printer data or in a .bdd
 * file; gfx::RetrieveDeviceInfo then loads it into the global hCfg and notes the handle in the
 * devmode, and the getters read from there. The loaded block is shared by the devmodes of one
 * model and replaced when another model is loaded. Because hCfg, the simulated Windows version and
 * the library's level table outlive a test, the fixture resets them before and after each one.
 */
#include "render/common/rcfg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "config/cfgbinary.h"
#include "config/cfgsection.h"
#include "config/cfgstore.h"
#include "config/devinfo.h"
#include "config/drvlib.h"
#include "machine_fixture.h"
#include "plat/files.h"
#include "plat/machine.h"
#include "plat/memory.h"
#include "plat/spooler.h"

namespace {

const WCHAR kM600Pdd[] = u"C:\\DRIVERS\\TM600.PDD";
const WCHAR kC500Pdd[] = u"C:\\DRIVERS\\TC500.PDD";

// The stored form written by the printer-description library for the
// printer, on a system that keeps it in printer data (XP) or in the file (98).
std::string WriteStore(HANDLE printer, bool registry) {
  // The Windows version decides where the library keeps its store: 5.1 stands for XP and 4.10 for
  // 98. The level table is reset after each change of version so that nothing worked out for the
  // previous one is used.
  if (registry)
    plat::SetWindowsVersion(5, 1, 2600, 2);
  else
    plat::SetWindowsVersion(4, 10, 1998, 1);
  DRVLIB_ResetLevelTable();
  // GHND memory is zero-filled and movable, so the handle must be locked before its contents can
  // be reached.
  HGLOBAL block = GlobalAlloc(GHND, CFGBINARY_SIZE);
  BYTE status = 0;
  // Besides filling the block, this call saves the store, which is why several tests call
  // WriteStore and ignore its result.
  DDIReadCfgFile(block, printer, nullptr, &status);
  auto* cfg = static_cast<CFGBINARY*>(GlobalLock(block));
  std::string out(GetCfgBinarySize(cfg), '\0');
  // A form no larger than the fixed block would carry no section data. That case and a failed
  // StoreCfgBinary both give an empty string, which callers check.
  if (out.size() <= CFGBINARY_SIZE || !StoreCfgBinary(cfg, reinterpret_cast<BYTE*>(out.data()), out.size()))
    out.clear();
  // The sections hang on handles of their own inside aSectInfo, so they are freed while the block
  // is still locked and readable.
  FreeSectionHandles(cfg->aSectInfo, SECT_COUNT);
  GlobalUnlock(block);
  GlobalFree(block);
  // Back to XP, the version the fixture starts with, so a call in the middle of a test has no
  // lasting effect on it.
  plat::SetWindowsVersion(5, 1, 2600, 2);
  DRVLIB_ResetLevelTable();
  return out;
}

class RenderCfg : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // Drops a configuration that an earlier test may have left in hCfg; otherwise a test could
    // pass on it without reading any store.
    DiscardDeviceInfo(nullptr);
    plat::SetWindowsVersion(5, 1, 2600, 2);
    DRVLIB_ResetLevelTable();
    for (const char* name : {"TM600.PDD", "TCOMMON.PDD", "TC500.PDD"}) {
      // The sample descriptions come from the source tree, so the paper, tray and resolution
      // values expected below change with those files.
      const std::string bytes = ReadHostFileAbsolute(std::string(ORRI_SOURCE_DIR) + "/models/" + name);
      ASSERT_FALSE(bytes.empty()) << name;
      WriteHostFile(std::string("drives/c/DRIVERS/") + name, bytes);
    }
    ASSERT_TRUE(InstallPrinter(u"Orri Test", kM600Pdd));
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(u"Orri Test", &printer_, &all));
  }
  // The handles are tested because a failed ASSERT in SetUp still leads here, possibly before any
  // printer was opened.
  void TearDown() override {
    DiscardDeviceInfo(nullptr);
    if (printer_) ClosePrinter(printer_);
    if (other_) ClosePrinter(other_);
    DRVLIB_ResetLevelTable();
    MachineTest::TearDown();
  }

  // code goes to wWinVersion, the field by which the loader chooses between printer data and file.
  // hCfg starts as null, so a new devmode refers to no configuration yet.
  ENVDEVMODE Devmode(const char* model, WORD code, HANDLE printer = nullptr) {
    ENVDEVMODE dm = {};
    dm.dm.dmSpecVersion = ENV_SPEC_VERSION;
    dm.dm.dmDriverVersion = ENV_DRIVER_VERSION;
    dm.dm.dmSize = ENV_PUBLIC_SIZE;
    dm.dm.dmDriverExtra = ENV_PRIVATE_SIZE;
    dm.priv.wMarker = ENV_MARKER;
    ENV_SetModelName(&dm, model);
    dm.priv.wWinVersion = code;
    dm.priv.hPrinter = printer ? printer : printer_;
    return dm;
  }
  // A device record whose data file pointer the loader follows.
  struct Record {
    BYTE bytes[32] = {};
    // Stores the pointer itself, not the text, so the path must outlive the record. memcpy is used
    // because the offset in a byte array need not be aligned for a pointer.
    explicit Record(LPCWSTR path) { std::memcpy(bytes + gfx::PDEV_DATAFILE_OFFSET, &path, sizeof path); }
  };
  void WriteBdd(const std::string& bytes) { WriteHostFile("drives/c/DRIVERS/TM600.bdd", bytes); }
  // The type can be changed so that a test may store good bytes under the wrong registry type.
  void WriteBddData(const std::string& bytes, DWORD type = REG_BINARY) {
    ASSERT_EQ(SetPrinterDataW(printer_, u"BDD_Data", type, reinterpret_cast<const BYTE*>(bytes.data()),
                              static_cast<DWORD>(bytes.size())),
              0u);
  }
  // CfgModel may be null while nothing is loaded, and a std::string must not be built from null.
  static std::string Model() { return CfgModel ? CfgModel : ""; }
  // The loaded fixed block, for tests that adjust the configuration in place.
  static CFGBINARY* Lock() { return static_cast<CFGBINARY*>(GlobalLock(hCfg)); }
  // Locks are counted: each call of Lock() needs its own Unlock(), even when two calls appear in
  // one expression.
  static void Unlock() { GlobalUnlock(hCfg); }

  // Stores of two different model names: printer data from a description
  // renamed to "Registry Copy", the file from the real one.
  void WriteBothStores() {
    // The file form is taken first, while the description still has its real name, and is written
    // last. That way the .bdd holds the real model whatever the library did during the second
    // WriteStore.
    const std::string real = WriteStore(printer_, false);
    ASSERT_FALSE(real.empty());
    std::string text = ReadHostFile("drives/c/DRIVERS/TM600.PDD");
    const std::string old = "*Product: \"Tessamar M600\"";
    // Relies on the description containing exactly this line; if it were missing, find would
    // return npos and replace would throw.
    text.replace(text.find(old), old.size(), "*Product: \"Registry Copy\"");
    WriteHostFile("drives/c/DRIVERS/TM600.PDD", text);
    ASSERT_FALSE(WriteStore(printer_, true).empty());
    WriteBdd(real);
  }

  HANDLE printer_ = nullptr;
  HANDLE other_ = nullptr;
};

// ---- Choice of store --------------------------------------------------------

struct StoreCase {
  WORD code;
  const char* model;  // the model of the store that must be read
};

class StoreByCode : public RenderCfg, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoreByCode, VersionCodeChoosesTheStore) {
  // Both stores exist and name different models, so the model that ends up loaded tells which
  // store was read.
  WriteBothStores();
  ENVDEVMODE dm = Devmode("Tessamar M600", GetParam().code);
  EXPECT_TRUE(gfx::RetrieveDeviceInfo(&dm, kM600Pdd));
  EXPECT_EQ(Model(), GetParam().model) << GetParam().code;
  EXPECT_NE(dm.priv.hCfg, nullptr);
  // The devmode must hold the same handle as the global, not a copy of the block.
  EXPECT_EQ(dm.priv.hCfg, hCfg);
}

INSTANTIATE_TEST_SUITE_P(Codes, StoreByCode,
                         ::testing::Values(StoreCase{7, "Registry Copy"}, StoreCase{8, "Registry Copy"},
                                           StoreCase{10, "Registry Copy"}, StoreCase{4, "Tessamar M600"},
                                           StoreCase{5, "Tessamar M600"}, StoreCase{9, "Tessamar M600"},
                                           StoreCase{11, "Tessamar M600"}));

TEST_F(RenderCfg, MissingStoreLeavesNoConfiguration) {
  for (WORD code : {WORD(10), WORD(9)}) {
    ENVDEVMODE dm = Devmode("Tessamar M600", code);
    // A made-up stale handle: a failed load has to clear it, since a later getter could otherwise
    // use it.
    dm.priv.hCfg = reinterpret_cast<HGLOBAL>(0x1234);
    EXPECT_FALSE(gfx::RetrieveDeviceInfo(&dm, kM600Pdd)) << code;
    EXPECT_EQ(dm.priv.hCfg, nullptr);
    EXPECT_EQ(hCfg, nullptr);
    // Getters called after a failed load answer FALSE or 0.
    EXPECT_FALSE(gfx::GetDuplexSupport(&dm));
    EXPECT_EQ(gfx::GetPaperList(&dm, nullptr, nullptr, nullptr, nullptr, 0), 0);
  }
}

TEST_F(RenderCfg, NoPathLoadsNothing) {
  WriteStore(printer_, true);
  ENVDEVMODE dm = Devmode("Tessamar M600", 10);
  // The store is there, but with neither a path nor a device record the loader has no printer
  // description to go by.
  EXPECT_FALSE(gfx::RetrieveDeviceInfo(&dm, nullptr));
  EXPECT_EQ(hCfg, nullptr);
  // The device record's path serves when no path is given.
  Record record(kM600Pdd);
  // The record object must live as long as the devmode points into it.
  dm.priv.pDevRecord = record.bytes;
  EXPECT_TRUE(gfx::RetrieveDeviceInfo(&dm, nullptr));
  EXPECT_EQ(Model(), "Tessamar M600");
}

// ---- Damaged stores -------------------------------------------------------------

struct Damage {
  const char* name;
  std::function<void(std::string&)> apply;
};

// Copies the first bytes of v as they lie in memory, which on a little-endian machine are its low
// ones. This lets one helper patch both 2-byte and 4-byte fields.
std::string& SetWord(std::string& s, size_t at, DWORD v, size_t bytes) {
  std::memcpy(s.data() + at, &v, bytes);
  return s;
}

// Each entry spoils a good stored form in one way, so a refusal can be traced to a single check in
// the loader.
const Damage kDamages[] = {
    {"empty", [](std::string& s) { s.clear(); }},
    {"shorter than the fixed block", [](std::string& s) { s.resize(CFGBINARY_SIZE - 1); }},
    {"fixed block only", [](std::string& s) { s.resize(CFGBINARY_SIZE); }},
    {"last byte missing", [](std::string& s) { s.pop_back(); }},
    {"other version", [](std::string& s) { SetWord(s, offsetof(CFGHEADER, wVersion), 32, 2); }},
    {"section total too large",
     [](std::string& s) {
       // Byte 8 of a SECTINFO is where its total lies. The huge value claims far more data than
       // the store holds.
       const size_t at = offsetof(CFGBINARY, aSectInfo) + SECT_PAPER_IDS * sizeof(SECTINFO) + 8;
       SetWord(s, at, 0x7FFFFFF0, 4);
     }},
    {"count beyond total",
     [](std::string& s) {
       // The count is at the start of the entry, so no extra offset is added.
       const size_t at = offsetof(CFGBINARY, aSectInfo) + SECT_PAPER_IDS * sizeof(SECTINFO);
       SetWord(s, at, 1000, 4);
     }},
};

class DamagedStore : public RenderCfg, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

// The parameter pairs an index into kDamages with the kind of store, true meaning printer data.
TEST_P(DamagedStore, IsRefused) {
  const Damage& d = kDamages[std::get<0>(GetParam())];
  const bool registry = std::get<1>(GetParam());
  // WriteStore leaves an undamaged store behind, so the spoiled bytes have to be written over it
  // in the same place.
  std::string bytes = WriteStore(printer_, registry);
  ASSERT_FALSE(bytes.empty());
  d.apply(bytes);
  if (registry)
    WriteBddData(bytes);
  else
    WriteBdd(bytes);
  // The code must match the store that was damaged: 10 reads printer data, 9 the file.
  ENVDEVMODE dm = Devmode("Tessamar M600", registry ? 10 : 9);
  EXPECT_FALSE(gfx::RetrieveDeviceInfo(&dm, kM600Pdd)) << d.name;
  EXPECT_EQ(hCfg, nullptr) << d.name;
  EXPECT_EQ(dm.priv.hCfg, nullptr);
  // A getter that tries to load for itself must meet the same refusal and report a length of 0.
  EXPECT_EQ(gfx::GetModelName(&dm), 0);
}

// Seven damages for two kinds of store make 14 tests. The range follows the table, so a new entry
// is tested without a change here.
INSTANTIATE_TEST_SUITE_P(Damages, DamagedStore,
                         ::testing::Combine(::testing::Range(0, int(std::size(kDamages))), ::testing::Bool()));

TEST_F(RenderCfg, PrinterDataOfAnotherTypeIsRefused) {
  const std::string bytes = WriteStore(printer_, true);
  // The bytes are the same ones that load correctly as REG_BINARY; only the type is wrong.
  WriteBddData(bytes, REG_SZ);
  ENVDEVMODE dm = Devmode("Tessamar M600", 10);
  EXPECT_FALSE(gfx::RetrieveDeviceInfo(&dm, kM600Pdd));
}

// Calls the file reader directly, below the choice of store, with a null block, a null path, an
// empty path and a missing file.
TEST_F(RenderCfg, FileReaderRefusesBadArguments) {
  CFGBINARY cfg = {};
  EXPECT_FALSE(gfx::ReadCfgBinary(nullptr, u"C:\\DRIVERS\\TM600.bdd"));
  EXPECT_FALSE(gfx::ReadCfgBinary(&cfg, nullptr));
  EXPECT_FALSE(gfx::ReadCfgBinary(&cfg, u""));
  EXPECT_FALSE(gfx::ReadCfgBinary(&cfg, u"C:\\DRIVERS\\NONE.bdd"));
}

// ---- Cache --------------------------------------------------------------------

TEST_F(RenderCfg, SameModelSharesAnotherReplacesThenFirstReloads) {
  ASSERT_TRUE(InstallPrinter(u"Orri C500", kC500Pdd, u"Orri C500 Driver"));
  PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(u"Orri C500", &other_, &all));
  WriteStore(printer_, true);
  WriteStore(other_, true);

  Record m600(kM600Pdd), c500(kC500Pdd);
  // a and b name the same model but find the path differently: a through its device record, b
  // through the argument.
  ENVDEVMODE a = Devmode("Tessamar M600", 10), b = Devmode("Tessamar M600", 10);
  ENVDEVMODE c = Devmode("Tessamar C500", 10, other_);
  a.priv.pDevRecord = m600.bytes;
  c.priv.pDevRecord = c500.bytes;
  ASSERT_TRUE(gfx::RetrieveDeviceInfo(&a, nullptr));
  ASSERT_TRUE(gfx::RetrieveDeviceInfo(&b, kM600Pdd));
  // The second load finds its model already in place and shares the handle.
  EXPECT_EQ(a.priv.hCfg, b.priv.hCfg);

  ASSERT_TRUE(gfx::RetrieveDeviceInfo(&c, nullptr));
  EXPECT_EQ(Model(), "Tessamar C500");
  EXPECT_EQ(c.priv.hCfg, hCfg);
  // The first devmode's next loading getter brings its own model back.
  EXPECT_EQ(gfx::GetModelName(&a), 13);
  EXPECT_EQ(Model(), "Tessamar M600");
  EXPECT_EQ(a.priv.hCfg, hCfg);
}

// ---- Getters --------------------------------------------------------------------

class Getters : public RenderCfg {
 protected:
  void SetUp() override {
    RenderCfg::SetUp();
    WriteStore(printer_, true);
    dm_ = Devmode("Tessamar M600", 10);
    // Gives the getters a path to load from again if the configuration does not match the devmode.
    // record_ is a member so that it lives as long as dm_.
    dm_.priv.pDevRecord = record_.bytes;
    ASSERT_TRUE(gfx::RetrieveDeviceInfo(&dm_, nullptr));
  }
  Record record_{kM600Pdd};
  ENVDEVMODE dm_;
};

struct FlagGetter {
  const char* name;
  std::function<BOOL(ENVDEVMODE*)> get;
  DWORD bit;
};

// Lambdas adapt getters that take a second argument or do not return BOOL. The five paper locks
// use consecutive bits, 0x800 shifted left by the index: index 3 gives 0x4000.
const FlagGetter kFlagGetters[] = {
    {"duplex", gfx::GetDuplexSupport, 0x40},
    {"collate", gfx::GetCollateSupport, 0x80},
    {"text clip", gfx::GetDefaultTextClip, 0x200},
    {"landscape reversal", gfx::GetLandscapeReversal, 0x400},
    {"hide ROM fonts", gfx::GetHideROMFontFlag, 0x4},
    {"mono dither", gfx::GetMonoDitherDefault, 0x20},
    {"scaling", gfx::GetDeviceScaling, 0x10000},
    {"translation", gfx::GetDeviceTranslation, 0x20000},
    {"fill traps", gfx::GetDriver_FillTraps, 0x80000},
    {"stroke traps", gfx::GetDriver_StrokeTraps, 0x200000},
    {"raster rotation", gfx::GetDriver_RastRotate, 0x100000},
    {"load balance", gfx::GetDriver_LoadBalance, 0x400000},
    {"lock booklet", [](ENVDEVMODE* d) { return gfx::GetPaperLockingDefault(d, 0); }, 0x800},
    {"lock zoom", [](ENVDEVMODE* d) { return gfx::GetPaperLockingDefault(d, 1); }, 0x1000},
    {"lock fit", [](ENVDEVMODE* d) { return gfx::GetPaperLockingDefault(d, 2); }, 0x2000},
    {"lock margins", [](ENVDEVMODE* d) { return gfx::GetPaperLockingDefault(d, 3); }, 0x4000},
    {"lock N-up", [](ENVDEVMODE* d) { return gfx::GetPaperLockingDefault(d, 4); }, 0x8000},
    {"stapler", [](ENVDEVMODE* d) { return BOOL(gfx::GetStapler(d)); }, 0x40000},
    {"apply in apps", [](ENVDEVMODE* d) { return gfx::GetApplyButtonVisibility(d, FALSE); }, 0x1},
    {"apply in printers", [](ENVDEVMODE* d) { return gfx::GetApplyButtonVisibility(d, TRUE); }, 0x2},
};

// Sets one bit at a time and asks all getters, so a getter that reads a neighbour's bit fails as
// surely as one that misses its own.
TEST_F(Getters, EachFlagGetterAnswersItsOwnBit) {
  for (const FlagGetter& one : kFlagGetters) {
    // This changes the shared block in place, and the getters see it at once because the model
    // still matches and nothing is reloaded.
    Lock()->hdr.dwFlags = one.bit;
    Unlock();
    for (const FlagGetter& g : kFlagGetters)
      EXPECT_EQ(g.get(&dm_) != 0, g.bit == one.bit) << g.name << " with the bit of " << one.name;
    // One matching bit is enough: the extra bit 0x1000000 is not set in the flags and does not
    // spoil the answer.
    EXPECT_TRUE(gfx::IsCfgFlagSet(&dm_, one.bit | 0x1000000));
    EXPECT_FALSE(gfx::IsCfgFlagSet(&dm_, ~one.bit));
  }
  // An empty mask matches nothing, and the paper locks accept only indexes 0 to 4.
  EXPECT_FALSE(gfx::IsCfgFlagSet(&dm_, 0));
  EXPECT_FALSE(gfx::IsCfgFlagSet(nullptr, 0x40));
  EXPECT_FALSE(gfx::GetPaperLockingDefault(&dm_, 5));
  EXPECT_FALSE(gfx::GetPaperLockingDefault(&dm_, -1));
}

// Uses the plain fixture because Getters loads a configuration in SetUp, and this test is about
// the state before any load.
TEST_F(RenderCfg, GettersWithoutConfiguration) {
  ENVDEVMODE dm = Devmode("Tessamar M600", 10);
  Record record(kM600Pdd);
  dm.priv.pDevRecord = record.bytes;
  WriteStore(printer_, true);
  // Neither of these loads.
  EXPECT_FALSE(gfx::GetPaperLockingDefault(&dm, 5));
  EXPECT_EQ(gfx::GetStapler(&dm), 0);
  EXPECT_EQ(gfx::GetPrintRate(&dm), 0u);
  EXPECT_EQ(gfx::GetEnvironmentEntry(&dm, "FontCacheSize"), nullptr);
  // A store and a path were both available, so hCfg staying null shows that none of the calls
  // above loads on its own.
  EXPECT_EQ(hCfg, nullptr);
  // Without any store the apply button getter echoes its argument.
  dm.priv.pDevRecord = nullptr;
  // 7 comes back as 7, not as TRUE, so callers must test for nonzero.
  EXPECT_EQ(gfx::GetApplyButtonVisibility(&dm, 7), 7);
  EXPECT_EQ(gfx::GetApplyButtonVisibility(&dm, 0), 0);
  // A nonzero start shows that the output is cleared on failure; the other outputs may be null.
  LONG v = 99;
  EXPECT_FALSE(gfx::GetCustPaperLimits(&dm, &v, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(v, 0);
}

TEST_F(Getters, HeaderValues) {
  // The lock taken here is released by the Unlock that follows. A missing one would leave the
  // block locked for the rest of the test.
  EXPECT_EQ(gfx::GetPrintRate(&dm_), Lock()->hdr.dwThroughput);
  Unlock();
  LONG v[6];
  // The order is smallest and largest width, smallest and largest length, then the default size.
  // Points are multiplied by 10, so 216 becomes 2160.
  EXPECT_TRUE(gfx::GetCustPaperLimits(&dm_, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]));
  // "CustomPageSize: 216 360 612 1008" with default 612 x 792, in 1/720 inch.
  EXPECT_EQ(std::vector<LONG>(v, v + 6), (std::vector<LONG>{2160, 6120, 3600, 10080, 6120, 7920}));
  // An index of -1 means that there is no custom paper. The call still succeeds but gives six
  // zeros, so TRUE alone does not promise usable limits.
  Lock()->hdr.lCustPaperIndex = -1;
  Unlock();
  EXPECT_TRUE(gfx::GetCustPaperLimits(&dm_, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]));
  EXPECT_EQ(std::vector<LONG>(v, v + 6), std::vector<LONG>(6, 0));

  Lock()->hdr.bDefaultPitch = 10;
  // The high bit 0x8000 marks a colour device, and the value is then returned as it stands.
  Lock()->hdr.dwEmulation = 0x8001;
  Unlock();
  Unlock();
  EXPECT_EQ(gfx::GetDefaultFontSize(&dm_), 10);
  EXPECT_TRUE(gfx::IsColorDevice(&dm_));
  EXPECT_EQ(gfx::GetDefaultEmulation(&dm_), 0x8001u);
  CFGBINARY* cfg = Lock();
  cfg->hdr.dwEmulation = 1;
  // With the colour bit gone, a renderer section that is present adds 0x4000, turning 1 into
  // 0x4001.
  cfg->aSectInfo[SECT_RENDERER].dwTotal = 2;  // presence is all that counts
  Unlock();
  EXPECT_FALSE(gfx::IsColorDevice(&dm_));
  EXPECT_EQ(gfx::GetDefaultEmulation(&dm_), 0x4001u);
  // No data stands behind the made-up total, so it is taken out again before the block is used
  // further.
  Lock()->aSectInfo[SECT_RENDERER].dwTotal = 0;
  Unlock();
}

TEST_F(Getters, ModelNameIsCopiedIntoTheDevmode) {
  // Fills the field to its end without a terminator, so the getter must neither trust the old name
  // nor leave parts of it behind.
  std::memset(dm_.priv.szModel, 'x', sizeof dm_.priv.szModel);
  // A devmode of another model loads the store's configuration by its path.
  EXPECT_EQ(gfx::GetModelName(&dm_), 13);
  EXPECT_STREQ(dm_.priv.szModel, "Tessamar M600");
}

TEST_F(Getters, FontMappingWithoutItsSection) {
  struct Case {
    // Without the section, emulation 8 gives 1, with or without the bit 0x8000. Once 0x4000 is set
    // the answer is 0, as 0x4008 and 0xC008 show.
    WORD emulation;
    int mapping;
  } cases[] = {{8, 1}, {0x8008, 1}, {0x4008, 0}, {1, 0}, {0xC008, 0}};
  CFGBINARY* cfg = Lock();
  const DWORD total = cfg->aSectInfo[SECT_FONTMAP_IDS].dwTotal;
  // A total of 0 makes the section count as absent. The real total is kept and put back, since the
  // second half of the test reads the section.
  cfg->aSectInfo[SECT_FONTMAP_IDS].dwTotal = 0;
  Unlock();
  for (const Case& c : cases) {
    dm_.priv.wEmulation = c.emulation;
    EXPECT_EQ(gfx::GetDefaultFontMapping(&dm_), c.mapping) << c.emulation;
  }
  Lock()->aSectInfo[SECT_FONTMAP_IDS].dwTotal = total;
  Unlock();
  if (total) {
    dm_.priv.wEmulation = 8;
    // This Lock and the one on the next line are both released by the two Unlock calls below. ids
    // must not be used after them.
    SectRef ids(Lock(), SECT_FONTMAP_IDS);
    // lDefault is a position in the list of ids, not an id; -1 is the answer if that position does
    // not exist.
    const int expected = ids.word(Lock()->aSectInfo[SECT_FONTMAP_IDS].lDefault, -1);
    Unlock();
    Unlock();
    EXPECT_EQ(gfx::GetDefaultFontMapping(&dm_), expected);
  }
}

TEST_F(Getters, PaperList) {
  // With null buffers the call only counts, which lets the caller size its arrays for the second
  // call.
  const int count = gfx::GetPaperList(&dm_, nullptr, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(count, 8);  // seven papers and the custom paper
  std::vector<WORD> ids(count);
  std::vector<LONG> sizes(2 * count);
  // Names come in slots of fixed size, so the name of paper i starts at i * PAPER_NAME_BYTES / 2
  // characters. The '?' filling shows whether the unused end of a slot is cleared.
  std::vector<WCHAR> names(count * gfx::PAPER_NAME_BYTES / 2, u'?');
  int def = -1;
  // The custom paper has no fixed size; the list reports the one set in the devmode.
  dm_.priv.wCustWidth = 5000;
  dm_.priv.wCustLength = 6000;
  EXPECT_EQ(gfx::GetPaperList(&dm_, ids.data(), sizes.data(), names.data(), &def, count), count);
  // The default is a position in the list, not a paper id: position 0 holds Letter, whose id is 1.
  EXPECT_EQ(def, 0);
  EXPECT_EQ(ids[0], 1);  // Letter
  EXPECT_EQ(sizes[0], 6120);
  EXPECT_EQ(sizes[1], 7920);
  EXPECT_EQ(ids[1], 5);  // Legal: its own portrait record, not another paper's
  EXPECT_EQ(sizes[2], 6120);
  EXPECT_EQ(sizes[3], 10080);
  EXPECT_EQ(ids[2], 9);  // A4
  // 210 x 297 mm in units of 1/720 inch, rounded: 210 / 25.4 * 720 = 5952.8 gives 5953.
  EXPECT_EQ(sizes[4], 5953);
  EXPECT_EQ(sizes[5], 8419);
  EXPECT_EQ(std::u16string(names.data()), u"Letter");
  EXPECT_EQ(std::u16string(names.data() + 2 * gfx::PAPER_NAME_BYTES / 2), u"A4");
  EXPECT_EQ(names[gfx::PAPER_NAME_BYTES / 2 - 1], 0);  // slots are zero-filled
  // The position of the custom entry is read from the header, so the test does not depend on its
  // being the last one.
  const int custom = Lock()->hdr.lCustPaperIndex;
  Unlock();
  ASSERT_GE(custom, 0);
  EXPECT_EQ(ids[custom], PAPERID_CUSTOM);
  EXPECT_EQ(sizes[2 * custom], 5000);
  EXPECT_EQ(sizes[2 * custom + 1], 6000);
  // A short capacity fills only that many entries.
  std::vector<WORD> two(3, 0xEEEE);
  // The return value remains the full count of 8 although only two entries were filled. The third
  // element must keep its marker.
  EXPECT_EQ(gfx::GetPaperList(&dm_, two.data(), nullptr, nullptr, nullptr, 2), count);
  EXPECT_EQ(two[2], 0xEEEE);
}

TEST_F(Getters, FeedOfEachPaper) {
  // The feeds the sample description gives its papers, in its order
  // ("LongEdge" 1; "ShortEdge" and no "PaperFeed" line 0).
  const int kFeeds[] = {1, 1, 1, 0, 0, 0, 0, 0};  // Letter Legal A4 Executive A5 Env10 EnvDL Custom
  const int count = gfx::GetPaperList(&dm_, nullptr, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(count, int(std::size(kFeeds)));
  for (int i = 0; i < count; ++i) EXPECT_EQ(gfx::GetFeed(&dm_, i), kFeeds[i]) << i;
  // Positions outside the list also give 0, which cannot be told apart from a paper whose feed is
  // 0.
  EXPECT_EQ(gfx::GetFeed(&dm_, count), 0);
  EXPECT_EQ(gfx::GetFeed(&dm_, -1), 0);
}

TEST_F(Getters, BinAndResolutionLists) {
  const int trays = gfx::GetBinList(&dm_, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(trays, 4);
  std::vector<WORD> ids(trays);
  std::vector<WCHAR> names(trays * gfx::BIN_NAME_BYTES / 2);
  int def = -1;
  // Follows the same two steps as the paper list: count first, then fill. The capacity is in
  // entries, not bytes.
  gfx::GetBinList(&dm_, ids.data(), names.data(), &def, trays);
  EXPECT_EQ(def, 0);
  EXPECT_EQ(std::u16string(names.data()), u"Tray 2");
  EXPECT_EQ(std::u16string(names.data() + 3 * gfx::BIN_NAME_BYTES / 2), u"Envelope Feeder");

  std::vector<CFGRESOLUTION> pairs(3);
  std::vector<BYTE> texts(4096, 0xEE);
  // Unlike papers and trays, resolution texts go into one byte buffer whose size is passed
  // separately from the capacity of 3 pairs. The default is again a position, here 1.
  EXPECT_EQ(gfx::GetResList(&dm_, pairs.data(), texts.data(), texts.size(), &def, 3), 3);
  EXPECT_EQ(def, 1);
  EXPECT_EQ(pairs[0].dwXdpi, 300u);
  EXPECT_EQ(pairs[2].dwYdpi, 1200u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(texts.data())), u"300 dpi");
  // A text buffer too small for the whole list is left alone.
  std::vector<BYTE> small(4, 0xEE);
  gfx::GetResList(&dm_, nullptr, small.data(), small.size(), nullptr, 0);
  EXPECT_EQ(small, std::vector<BYTE>(4, 0xEE));
}

TEST_F(Getters, EnvironmentEntry) {
  // The value is handed over to the caller, who must return it through FreeEnvironmentEntry. Names
  // are matched with regard to case, so "fontcachesize" finds nothing.
  char* value = gfx::GetEnvironmentEntry(&dm_, "FontCacheSize");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "2000");
  gfx::FreeEnvironmentEntry(&dm_, value);
  EXPECT_EQ(gfx::GetEnvironmentEntry(&dm_, "fontcachesize"), nullptr);
  EXPECT_EQ(gfx::GetEnvironmentEntry(&dm_, "Missing"), nullptr);
  EXPECT_EQ(gfx::GetEnvironmentEntry(&dm_, nullptr), nullptr);
}

TEST_F(Getters, SectionCopies) {
  CFGBINARY* cfg = Lock();
  const SECTINFO s = cfg->aSectInfo[SECT_PAPER_NAMES];
  // dwTotal is the size of the section in bytes, so this buffer fits exactly; one byte less is
  // refused below.
  std::vector<BYTE> whole(s.dwTotal);
  EXPECT_TRUE(gfx::CopySectionToBuf(cfg, SECT_PAPER_NAMES, whole.data(), whole.size()));
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(whole.data())), u"Letter");
  EXPECT_FALSE(gfx::CopySectionToBuf(cfg, SECT_PAPER_NAMES, whole.data(), whole.size() - 1));
  // Section numbers outside the table, on either side, must be refused before they are used as an
  // index.
  EXPECT_FALSE(gfx::CopySectionToBuf(cfg, 53, whole.data(), whole.size()));
  EXPECT_FALSE(gfx::CopySectionToBuf(cfg, -1, whole.data(), whole.size()));

  // Fixed slots of 6 bytes: three characters, cut and zero-filled.
  std::vector<BYTE> slots(6 * s.dwCount, 0xEE);
  EXPECT_TRUE(gfx::CopySectionToFixedSzBuf(cfg, SECT_PAPER_NAMES, slots.data(), 6, s.dwCount));
  // "Letter" is cut to three characters, which fill the slot and leave no room for a terminator,
  // so the length is given explicitly.
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(slots.data()), 3), u"Let");
  // Slot 2 starts at byte 2 * 6 = 12. "A4" takes bytes 12 to 15, and the zero at byte 16 shows
  // that the rest was cleared.
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(slots.data() + 12), 2), u"A4");
  EXPECT_EQ(slots[16], 0);
  EXPECT_FALSE(gfx::CopySectionToFixedSzBuf(cfg, 60, slots.data(), 6, s.dwCount));
  Unlock();
}

TEST(RenderCfgLink, BothLoadersCoexist) {
  // The library's loader and the rendering side's are different functions.
  BOOL (*library)(ENVDEVMODE*, void*) = ::RetrieveDeviceInfo;
  // The two loaders share a name and differ in namespace and in the type of the second parameter.
  // These pointer types stop the build if either signature changes.
  BOOL (*rendering)(ENVDEVMODE*, LPCWSTR) = gfx::RetrieveDeviceInfo;
  EXPECT_NE(reinterpret_cast<void*>(library), reinterpret_cast<void*>(rendering));
  // A null devmode is refused.
  EXPECT_FALSE(gfx::RetrieveDeviceInfo(nullptr, nullptr));
}

}  // namespace
