/*
 * Exercises loading a printer's configuration through DDIReadCfgFile: either the description file
 * is compiled, or a stored configuration is reused from the printer's data (BDD_Data and BDD_Time)
 * or from a .bdd file beside the description. The Windows version in force selects the store,
 * while the status byte, the file times and the store's content decide between reuse and compile.
 * CfgStore sets up a printer and its description. Many tests load once to create the store, rename
 * the product in the description, set its time again and load a second time, so that the model
 * name tells which path ran.
 */
#include "config/cfgstore.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "config/cfgbinary.h"
#include "config/drvlib.h"
#include "machine_fixture.h"
#include "plat/files.h"
#include "plat/machine.h"
#include "plat/memory.h"
#include "plat/spooler.h"
#include "plat/system.h"

namespace {

constexpr LONGLONG kLongAgo = 1000000000;  // 2001, well before any store is written

// Figures for plat::SetWindowsVersion. Platform 2 is the NT line and 1 the Windows 95 line, which
// separates NT 4.0 from 95 although both are version 4.0.
struct Version {
  const char* name;
  DWORD major, minor, build, platform;
};
const Version kNT4 = {"NT 4.0", 4, 0, 1381, 2};
const Version kWin2K = {"2000", 5, 0, 2195, 2};
const Version kXP = {"XP", 5, 1, 2600, 2};
const Version kWin95 = {"95", 4, 0, 950, 1};
const Version kWin98 = {"98", 4, 10, 1998, 1};
// Platform 2 like XP, yet its configuration goes to the file, so the platform number alone does
// not choose the store.
const Version kLater = {"after XP", 6, 1, 7601, 2};

// A configuration block as the bridge hands it over: zero-filled, 1364 bytes.
class Block {
 public:
  // GHND gives a movable, zeroed block. Zeroed descriptors let the destructor run even when no
  // load filled them.
  Block() : h_(GlobalAlloc(GHND, CFGBINARY_SIZE)) {}
  // The section handles are kept in the fixed block, so the sections are freed while it is locked
  // and before it goes itself.
  ~Block() {
    if (auto* cfg = static_cast<CFGBINARY*>(GlobalLock(h_))) {
      FreeSectionHandles(cfg->aSectInfo, SECT_COUNT);
      GlobalUnlock(h_);
    }
    GlobalFree(h_);
  }
  // A copy would free the same handle a second time.
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  HGLOBAL handle() const { return h_; }
  // A copy of the fixed block.
  CFGBINARY Fixed() const {
    // The copy carries the block's section handles without owning them, so it must not be given to
    // FreeSectionHandles and is of use only while this object lives.
    CFGBINARY c;
    std::memcpy(&c, GlobalLock(h_), sizeof c);
    GlobalUnlock(h_);
    return c;
  }
  // The stored form, or an empty string without sections.
  std::string Stored() const {
    CFGBINARY c = Fixed();
    DWORD size = GetCfgBinarySize(&c);
    // A size equal to the fixed block means that no section has data. Callers see an empty string,
    // the same as for a failed store.
    if (size <= CFGBINARY_SIZE) return {};
    std::string out(size, '\0');
    if (!StoreCfgBinary(&c, reinterpret_cast<BYTE*>(out.data()), size)) return {};
    return out;
  }
  int SectionCount() const {
    CFGBINARY c = Fixed();
    int n = 0;
    for (const SECTINFO& s : c.aSectInfo) n += s.dwTotal != 0 && s.hData != nullptr;
    return n;
  }
  std::string Model() const {
    CFGBINARY c = Fixed();
    const SECTINFO& s = c.aSectInfo[SECT_MODEL];
    if (!s.hData) return {};
    // The text is zero-terminated and copied into the string before the unlock, after which the
    // address may no longer hold.
    std::string m(static_cast<const char*>(GlobalLock(s.hData)));
    GlobalUnlock(s.hData);
    return m;
  }

 private:
  HGLOBAL h_;
};

// Common ground for the store tests. The helpers are public, and the using lines make the host
// file functions so too, because the spoil functions of the case tables are plain functions that
// work on a CfgStore pointer.
class CfgStore : public MachineTest {
 public:
  using MachineTest::ReadHostFile;
  using MachineTest::WriteHostFile;

  void SetUp() override {
    MachineTest::SetUp();
    UseVersion(kXP);
    CopyModel("TM600.PDD");
    CopyModel("TCOMMON.PDD");
    // Copying gives the file a current time. Moving it back to 2001 makes a store written during
    // the test the newer of the two.
    SetDescriptionTime(kLongAgo);
    ASSERT_TRUE(InstallPrinter(u"Orri Test", u"C:\\DRIVERS\\TM600.PDD"));
    // Full access lets the tests rewrite and delete the printer's data directly.
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(u"Orri Test", &printer_, &all));
  }
  void TearDown() override {
    // The handle is still null when SetUp stopped before opening the printer.
    if (printer_) ClosePrinter(printer_);
    DRVLIB_ResetLevelTable();
    MachineTest::TearDown();
  }

  void UseVersion(const Version& v) {
    plat::SetWindowsVersion(v.major, v.minor, v.build, v.platform);
    // Goes with the version change, so that no level worked out for the former version is used.
    DRVLIB_ResetLevelTable();
  }
  void CopyModel(const std::string& name) {
    const std::string bytes = ReadHostFileAbsolute(std::string(ORRI_SOURCE_DIR) + "/models/" + name);
    ASSERT_FALSE(bytes.empty()) << name;
    WriteHostFile("drives/c/DRIVERS/" + name, bytes);
  }
  // Rewrites the description with another model name (its time is set
  // separately), so that a compile can be told from a reuse of the store.
  void RenameModel(const std::string& model) {
    std::string text = ReadHostFile("drives/c/DRIVERS/TM600.PDD");
    const std::string old = "*Product: \"Tessamar M600\"";
    // Finds the original name only, so a second rename needs a fresh CopyModel first.
    size_t at = text.find(old);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, old.size(), "*Product: \"" + model + "\"");
    // Writing changes the file's time, so callers set it again afterwards.
    WriteHostFile("drives/c/DRIVERS/TM600.PDD", text);
  }
  static void SetTime(LPCWSTR path, LONGLONG seconds) {
    // OPEN_EXISTING makes a missing file fail instead of creating an empty one. Only the
    // last-write time is set below; the two null arguments leave the creation and access times
    // alone.
    HANDLE f = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    FILETIME ft;
    PlatUnixTimeToFileTime(seconds, &ft);
    EXPECT_TRUE(SetFileTime(f, nullptr, nullptr, &ft));
    CloseHandle(f);
  }
  void SetDescriptionTime(LONGLONG seconds) { SetTime(u"C:\\DRIVERS\\TM600.PDD", seconds); }

  // One load as the bridge does it; returns the status byte afterwards.
  BYTE Load(Block& block, BYTE status) {
    // The status goes in with the caller's bits and may come back changed. It is a copy, so the
    // caller reads the outcome from the return value.
    DDIReadCfgFile(block.handle(), printer_, nullptr, &status);
    return status;
  }
  std::string Value(LPCWSTR name, DWORD* type = nullptr) {
    DWORD t = 0, needed = 0;
    // The first call has no buffer and just reports the length. A missing value and an empty one
    // both come back as an empty string.
    GetPrinterDataW(printer_, name, &t, nullptr, 0, &needed);
    if (needed == 0) return {};
    std::string out(needed, '\0');
    if (GetPrinterDataW(printer_, name, &t, reinterpret_cast<BYTE*>(out.data()), needed, &needed) != 0)
      return {};
    if (type) *type = t;
    return out;
  }
  DWORD StoredTime() {
    std::string v = Value(u"BDD_Time");
    DWORD t = 0;
    // A value of another length counts as no time and gives 0.
    if (v.size() == 4) std::memcpy(&t, v.data(), 4);
    return t;
  }
  std::string BddFile() { return ReadHostFile("drives/c/DRIVERS/TM600.bdd"); }
  bool BddExists() { return GetFileAttributesW(u"C:\\DRIVERS\\TM600.bdd") != INVALID_FILE_ATTRIBUTES; }
  // In whole Unix seconds, the unit in which BDD_Time is compared.
  static LONGLONG Now() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return PlatFileTimeToUnixTime(&ft);
  }

  HANDLE printer_ = nullptr;
};

// ---- Choice of store ---------------------------------------------------------

class StoreByVersion : public CfgStore, public ::testing::WithParamInterface<std::pair<Version, bool>> {};

// A load must write the store of the version in force and leave the other one empty. The starting
// status 0x40 stands for bits that are not the loader's to change; it must survive beside the
// added CFG_STATUS_STORE_OK.
TEST_P(StoreByVersion, CompilesAndWritesTheStoreOfTheSystem) {
  const Version v = GetParam().first;
  const bool registry = GetParam().second;
  UseVersion(v);
  Block block;
  const LONGLONG before = Now();
  const BYTE status = Load(block, 0x40);
  EXPECT_EQ(status, 0x40 | CFG_STATUS_STORE_OK) << v.name;
  EXPECT_EQ(block.Model(), "Tessamar M600");
  const std::string stored = block.Stored();
  ASSERT_GT(stored.size(), CFGBINARY_SIZE);
  // The parse handle is back to zero once the compile is over.
  EXPECT_EQ(block.Fixed().hdr.dwReserved0, 0u);
  if (registry) {
    DWORD type = 0;
    EXPECT_EQ(Value(u"BDD_Data", &type), stored) << v.name;
    EXPECT_EQ(type, DWORD(REG_BINARY));
    Value(u"BDD_Time", &type);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    // The stored time is the moment of writing, not the description's time of 2001, so it lies
    // between the two clock readings.
    EXPECT_GE(LONGLONG(StoredTime()), before);
    EXPECT_LE(LONGLONG(StoredTime()), Now());
    EXPECT_FALSE(BddExists());
  } else {
    EXPECT_EQ(BddFile(), stored) << v.name;
    EXPECT_TRUE(Value(u"BDD_Data").empty());
    EXPECT_TRUE(Value(u"BDD_Time").empty());
  }
}

// true means printer data, false the .bdd file.
INSTANTIATE_TEST_SUITE_P(Versions, StoreByVersion,
                         ::testing::Values(std::make_pair(kNT4, true), std::make_pair(kWin2K, true),
                                           std::make_pair(kXP, true), std::make_pair(kWin95, false),
                                           std::make_pair(kWin98, false), std::make_pair(kLater, false)));

TEST_F(CfgStore, FileAndPrinterDataHoldTheSameBytes) {
  Block first;
  Load(first, 0);
  const std::string data = Value(u"BDD_Data");
  // The second load now goes to the file, so the same compile can be compared across both stores.
  UseVersion(kWin98);
  Block second;
  Load(second, 0);
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(BddFile(), data);
  EXPECT_EQ(second.Stored(), first.Stored());
}

TEST_F(CfgStore, StoreHoldsOnlySectionsWithData) {
  // Papers, trays and resolutions only: the store is the fixed block and
  // exactly the totals of the sections present.
  WriteHostFile("drives/c/DRIVERS/TM600.PDD",
                "*PDD-QRV: 1.0\n*Product: \"Tiny\"\n*Resolution 300dpi/300 dpi: \"300\"\n"
                "*PageSize A4/A4: \"26\"\n*PaperDimension A4: \"595 842\"\n"
                "*ImageableArea A4: \"12 12 583 830\"\n*InputSlot Upper/Upper Tray: 1\n");
  SetDescriptionTime(kLongAgo);
  Block block;
  Load(block, 0);
  const CFGBINARY c = block.Fixed();
  // 64 bits wide, so that adding up 32-bit totals cannot wrap.
  ULONGLONG sum = 0;
  for (const SECTINFO& s : c.aSectInfo) sum += s.dwTotal;
  EXPECT_EQ(Value(u"BDD_Data").size(), CFGBINARY_SIZE + sum);
  EXPECT_EQ(c.aSectInfo[SECT_BIN_NAMES].dwTotal, 0u);
  EXPECT_EQ(c.aSectInfo[SECT_PAGE_PIXELS].dwTotal, 0u);
}

// ---- Reuse and recompile -------------------------------------------------------

TEST_F(CfgStore, CurrentPrinterDataIsReusedWithoutWriting) {
  Block first;
  ASSERT_EQ(Load(first, 0), CFG_STATUS_STORE_OK);
  RenameModel("Changed");  // a compile would now give another name
  // Without this the rewritten description would be newer than the store and be compiled.
  SetDescriptionTime(kLongAgo);
  // An unchanged count after the second load shows that reuse does not write the value back.
  const DWORD writes = PlatPrinterDataWriteCount();
  Block second;
  EXPECT_EQ(Load(second, CFG_STATUS_STORE_OK), CFG_STATUS_STORE_OK);
  EXPECT_EQ(second.Model(), "Tessamar M600");
  EXPECT_EQ(second.Stored(), first.Stored());
  EXPECT_EQ(PlatPrinterDataWriteCount(), writes);
  // The loaded sections are unlocked blocks of their own.
  const CFGBINARY c = second.Fixed();
  for (const SECTINFO& s : c.aSectInfo) {
    EXPECT_EQ(s.pData, nullptr);
    if (s.hData) {
      EXPECT_EQ(GlobalFlags(s.hData) & GMEM_LOCKCOUNT, 0u);
    }
  }
  EXPECT_EQ(GlobalFlags(second.handle()) & GMEM_LOCKCOUNT, 0u);
}

TEST_F(CfgStore, CurrentFileIsReused) {
  UseVersion(kWin98);
  Block first;
  Load(first, 0);
  RenameModel("Changed");
  // Puts the description behind the .bdd file again; the old model name below then proves that the
  // file was read.
  SetDescriptionTime(kLongAgo);
  Block second;
  EXPECT_EQ(Load(second, CFG_STATUS_STORE_OK), CFG_STATUS_STORE_OK);
  EXPECT_EQ(second.Model(), "Tessamar M600");
  EXPECT_EQ(second.Stored(), first.Stored());
}

// Each case makes the printer-data store unusable in one way; the next load
// must compile (the new model name shows it) and rewrite the store.
struct RegistryCase {
  // Also becomes the test's name, so it must stay unique once spaces and punctuation are replaced.
  const char* name;
  void (*spoil)(CfgStore* t, HANDLE printer);
};

class RegistryRecompile : public CfgStore, public ::testing::WithParamInterface<RegistryCase> {
 public:
  // Replaces "BDD_Data" by a changed copy of its bytes.
  static void Rewrite(HANDLE printer, void (*change)(std::string&), DWORD type = REG_BINARY) {
    DWORD t = 0, needed = 0;
    GetPrinterDataW(printer, u"BDD_Data", &t, nullptr, 0, &needed);
    std::string v(needed, '\0');
    ASSERT_EQ(GetPrinterDataW(printer, u"BDD_Data", &t, reinterpret_cast<BYTE*>(v.data()), needed, &needed),
              0u);
    change(v);
    // The type can differ from REG_BINARY, which lets a case keep the right bytes under a wrong
    // type.
    ASSERT_EQ(SetPrinterDataW(printer, u"BDD_Data", type, reinterpret_cast<const BYTE*>(v.data()), v.size()),
              0u);
  }
  static void PutDword(std::string& v, size_t at, DWORD x) { std::memcpy(&v[at], &x, 4); }
  // Offset of a section's total within the stored form: 0x5C + 8 = 100 for section 0. Subtracting
  // 8 gives its count.
  static size_t Total(int section) { return 0x5C + 24 * section + 8; }
};

TEST_P(RegistryRecompile, CompilesAgainAndRewritesTheStore) {
  Block first;
  Load(first, 0);
  RenameModel("Changed");
  SetDescriptionTime(kLongAgo);
  // Spoiling comes last: the two time cases set the description's time themselves, and moving it
  // back to 2001 afterwards would undo them.
  GetParam().spoil(this, printer_);
  Block second;
  // The bit claims a usable store, so the check of the store itself has to force the compile.
  EXPECT_EQ(Load(second, CFG_STATUS_STORE_OK), CFG_STATUS_STORE_OK);
  EXPECT_EQ(second.Model(), "Changed") << GetParam().name;
  EXPECT_EQ(Value(u"BDD_Data"), second.Stored()) << GetParam().name;
  EXPECT_GT(second.SectionCount(), 10);
}

// Equal times count as stale, since with whole seconds a description changed just after the store
// was written would look the same. Unlike a .bdd file, the value must have exactly the length its
// totals give, so one extra byte is refused.
const RegistryCase kRegistryCases[] = {
    {"description newer",
     [](CfgStore* t, HANDLE) { CfgStore::SetTime(u"C:\\DRIVERS\\TM600.PDD", CfgStore::Now() + 100); }},
    {"description of the same second",
     [](CfgStore* t, HANDLE) { CfgStore::SetTime(u"C:\\DRIVERS\\TM600.PDD", t->StoredTime()); }},
    {"no time", [](CfgStore*, HANDLE p) { DeletePrinterDataW(p, u"BDD_Time"); }},
    {"no data", [](CfgStore*, HANDLE p) { DeletePrinterDataW(p, u"BDD_Data"); }},
    {"short by one byte", [](CfgStore*, HANDLE p) { RegistryRecompile::Rewrite(p, [](std::string& v) { v.pop_back(); }); }},
    {"shorter than the fixed block",
     [](CfgStore*, HANDLE p) { RegistryRecompile::Rewrite(p, [](std::string& v) { v.resize(1000); }); }},
    {"one byte too many", [](CfgStore*, HANDLE p) { RegistryRecompile::Rewrite(p, [](std::string& v) { v.push_back('x'); }); }},
    {"not binary", [](CfgStore*, HANDLE p) { RegistryRecompile::Rewrite(p, [](std::string&) {}, REG_SZ); }},
    {"other format version", [](CfgStore*, HANDLE p) { RegistryRecompile::Rewrite(p, [](std::string& v) { v[4] = 32; }); }},
    {"totals that wrap around",
     [](CfgStore*, HANDLE p) {
       // Section 0's total grows by 2^32 - 16 and section 1's shrinks by 16:
       // a 32-bit sum would be unchanged.
       RegistryRecompile::Rewrite(p, [](std::string& v) {
         DWORD t0, t1;
         std::memcpy(&t0, &v[RegistryRecompile::Total(0)], 4);
         std::memcpy(&t1, &v[RegistryRecompile::Total(1)], 4);
         RegistryRecompile::PutDword(v, RegistryRecompile::Total(0), t0 - 16);
         RegistryRecompile::PutDword(v, RegistryRecompile::Total(1), t1 + 16);
         RegistryRecompile::PutDword(v, RegistryRecompile::Total(2), 0xFFFFFFF0u);
       });
     }},
    {"count and total disagree",
     [](CfgStore*, HANDLE p) {
       RegistryRecompile::Rewrite(p, [](std::string& v) {
         DWORD c;
         // Total minus 8 is the section's count. One more entry makes count x size exceed the
         // unchanged total.
         std::memcpy(&c, &v[RegistryRecompile::Total(SECT_PAPER_GEOMETRY) - 8], 4);
         RegistryRecompile::PutDword(v, RegistryRecompile::Total(SECT_PAPER_GEOMETRY) - 8, c + 1);
       });
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegistryRecompile, ::testing::ValuesIn(kRegistryCases),
                         [](const ::testing::TestParamInfo<RegistryCase>& info) {
                           // Characters other than letters and digits are not fit for a test name,
                           // so "no time" becomes no_time.
                           std::string n;
                           for (const char* c = info.param.name; *c; ++c)
                             n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return n;
                         });

// The status-bit case spoils nothing; it loads with the bit clear instead.
TEST_F(CfgStore, StatusBitClearCompilesAlthoughTheStoreIsCurrent) {
  Block first;
  Load(first, 0);
  RenameModel("Changed");
  SetDescriptionTime(kLongAgo);
  Block second;
  // The store is current by its time and content; the clear bit alone must bring about the
  // compile.
  EXPECT_EQ(Load(second, 0), CFG_STATUS_STORE_OK);
  EXPECT_EQ(second.Model(), "Changed");
  EXPECT_EQ(Value(u"BDD_Data"), second.Stored());
}

TEST_F(CfgStore, RefusedValueLeavesTheBlockAlone) {
  Block first;
  Load(first, 0);
  RegistryRecompile::Rewrite(printer_, [](std::string& v) { v.pop_back(); });
  // Counted after the value was cut short, so a section block allocated during the refused read
  // and not freed would show as a difference.
  const DWORD blocks = PlatGlobalBlockCount();
  CFGBINARY cfg;
  std::memset(&cfg, 0xA5, sizeof cfg);
  EXPECT_FALSE(ReadCfgRegistry(printer_, &cfg));
  for (size_t i = 0; i < sizeof cfg; ++i) ASSERT_EQ(reinterpret_cast<BYTE*>(&cfg)[i], 0xA5) << i;
  EXPECT_EQ(PlatGlobalBlockCount(), blocks);
}

struct FileCase {
  const char* name;
  void (*spoil)(CfgStore* t);
};

class FileRecompile : public CfgStore, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileRecompile, CompilesAgainAndRewritesTheFile) {
  UseVersion(kWin98);
  Block first;
  Load(first, 0);
  RenameModel("Changed");
  SetDescriptionTime(kLongAgo);
  // As with printer data, spoiling follows the time change, because some cases set times of their
  // own.
  GetParam().spoil(this);
  Block second;
  EXPECT_EQ(Load(second, CFG_STATUS_STORE_OK), CFG_STATUS_STORE_OK);
  EXPECT_EQ(second.Model(), "Changed") << GetParam().name;
  EXPECT_EQ(BddFile(), second.Stored()) << GetParam().name;
}

const FileCase kFileCases[] = {
    {"description newer", [](CfgStore*) { CfgStore::SetTime(u"C:\\DRIVERS\\TM600.PDD", CfgStore::Now() + 100); }},
    {"description of the same second",
     [](CfgStore* t) {
       // Both files get the same time, ten seconds back, so equality is what makes the store
       // stale.
       const LONGLONG when = CfgStore::Now() - 10;
       CfgStore::SetTime(u"C:\\DRIVERS\\TM600.bdd", when);
       CfgStore::SetTime(u"C:\\DRIVERS\\TM600.PDD", when);
     }},
    {"empty file",
     [](CfgStore* t) {
       t->WriteHostFile("drives/c/DRIVERS/TM600.bdd", "");
       // Gives the empty file a current time, so that its content and not its age rules it out.
       CfgStore::SetTime(u"C:\\DRIVERS\\TM600.bdd", CfgStore::Now());
     }},
    {"truncated file",
     [](CfgStore* t) {
       std::string b = t->BddFile();
       b.resize(b.size() - 3);
       t->WriteHostFile("drives/c/DRIVERS/TM600.bdd", b);
       // Newer than the description again; the missing 3 bytes are what makes it unusable.
       CfgStore::SetTime(u"C:\\DRIVERS\\TM600.bdd", CfgStore::Now());
     }},
    {"no file", [](CfgStore*) { DeleteFileW(u"C:\\DRIVERS\\TM600.bdd"); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, FileRecompile, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                           std::string n;
                           for (const char* c = info.param.name; *c; ++c)
                             n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return n;
                         });

// ---- Stores that cannot be written ---------------------------------------------

// A print job opens its printer for use only; the store is written through a
// handle of its own, so that a changed description is compiled once and the
// next job reads the store again.
TEST_F(CfgStore, UseOnlyHandleRefreshesAStaleStore) {
  HANDLE user = nullptr;
  PRINTER_DEFAULTSW use = {nullptr, nullptr, PRINTER_ACCESS_USE};
  ASSERT_TRUE(OpenPrinterW(u"Orri Test", &user, &use));
  // A call stands for one print job with a block of its own, freed on return. The model name is
  // copied out before that.
  auto load = [&](BYTE status) {
    Block block;
    DDIReadCfgFile(block.handle(), user, nullptr, &status);
    EXPECT_EQ(status, CFG_STATUS_STORE_OK);
    return block.Model();
  };
  EXPECT_EQ(load(0), "Tessamar M600");
  EXPECT_FALSE(Value(u"BDD_Data").empty()) << "the first load stores what it compiled";

  // The description changes: the next job compiles it and refreshes the store.
  RenameModel("Tessamar M601");
  // The present second is no earlier than the stored time, and an equal one already counts as
  // newer, so no waiting is needed.
  SetDescriptionTime(Now());
  EXPECT_EQ(load(CFG_STATUS_STORE_OK), "Tessamar M601");
  // Changed again without a newer time: the job after that reads the store.
  CopyModel("TM600.PDD");
  // The copy has brought back the original product name, which RenameModel needs to find.
  RenameModel("Tessamar M602");
  SetDescriptionTime(kLongAgo);
  const DWORD writes = PlatPrinterDataWriteCount();
  // M601 comes from the store; M602 would mean a compile.
  EXPECT_EQ(load(CFG_STATUS_STORE_OK), "Tessamar M601");
  EXPECT_EQ(PlatPrinterDataWriteCount(), writes);
  ClosePrinter(user);
}

// A user who may not change the printer at all: the store cannot be written,
// the load still succeeds.
TEST_F(CfgStore, UnwritablePrinterDataStillLoads) {
  HANDLE user = nullptr;
  PRINTER_DEFAULTSW use = {nullptr, nullptr, PRINTER_ACCESS_USE};
  ASSERT_TRUE(OpenPrinterW(u"Orri Test", &user, &use));
  // Taken away after the handle was opened, so the opening succeeds and the writing is what fails.
  plat::SetSetting("security.admin", "0");
  Block block;
  BYTE status = 0;
  DDIReadCfgFile(block.handle(), user, nullptr, &status);
  EXPECT_EQ(block.Model(), "Tessamar M600");
  // The bit is set although nothing was stored, so it must not be read as proof of a written
  // store.
  EXPECT_EQ(status, CFG_STATUS_STORE_OK);
  EXPECT_TRUE(Value(u"BDD_Data").empty());
  CFGBINARY* cfg = static_cast<CFGBINARY*>(GlobalLock(block.handle()));
  EXPECT_FALSE(WriteRegBinary(user, cfg));
  // The same handle and block are accepted once the right is back, so the refusal came from the
  // right alone.
  plat::SetSetting("security.admin", "1");
  EXPECT_TRUE(WriteRegBinary(user, cfg));
  GlobalUnlock(block.handle());
  ClosePrinter(user);
}

TEST_F(CfgStore, UnwritableFileIsReportedAndLeavesNothingBehind) {
  UseVersion(kWin98);
  // A directory in the file's place cannot be created as a file.
  ASSERT_TRUE(CreateDirectoryW(u"C:\\DRIVERS\\TM600.bdd", nullptr));
  Block block;
  // As with printer data, a failed write does not spoil the result of the load.
  EXPECT_EQ(Load(block, 0), CFG_STATUS_STORE_OK);
  EXPECT_EQ(block.Model(), "Tessamar M600");
  CFGBINARY* cfg = static_cast<CFGBINARY*>(GlobalLock(block.handle()));
  EXPECT_FALSE(WriteCfgBinary(cfg, "C:\\DRIVERS\\TM600.bdd"));
  EXPECT_FALSE(WriteCfgBinary(cfg, "C:\\NOSUCHDIR\\TM600.bdd"));
  EXPECT_EQ(GetFileAttributesW(u"C:\\NOSUCHDIR\\TM600.bdd"), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(WriteCfgBinary(cfg, ""));
  EXPECT_FALSE(WriteCfgBinary(nullptr, "C:\\DRIVERS\\X.bdd"));
  EXPECT_TRUE(WriteCfgBinary(cfg, "C:\\DRIVERS\\X.bdd"));
  // Releases the lock taken for the direct calls; Stored then takes its own for the comparison.
  GlobalUnlock(block.handle());
  EXPECT_EQ(ReadHostFile("drives/c/DRIVERS/X.bdd"), block.Stored());
}

// A forms database that cannot be read: the compile still serves the load
// (every paper number 0), but it is not stored and the status bit stays clear,
// so that the next load compiles again and stores a configuration with them.
TEST_F(CfgStore, CompileWithoutFormsIsUsedButNotStored) {
  for (const Version& v : {kXP, kWin98}) {
    SCOPED_TRACE(v.name);
    UseVersion(v);
    // Looks in the store that belongs to the version of this round: printer data for XP, the file
    // for 98.
    auto stored = [&] { return v.platform == kXP.platform ? !Value(u"BDD_Data").empty() : BddExists(); };
    plat::SetSetting("spool.forms", "fail");
    {
      Block block;
      // No bit is added to the 0 passed in, although the block is filled and usable.
      EXPECT_EQ(Load(block, 0), 0);
      EXPECT_EQ(block.Model(), "Tessamar M600");
      const CFGBINARY c = block.Fixed();
      const SECTINFO& ids = c.aSectInfo[SECT_PAPER_IDS];
      ASSERT_NE(ids.hData, nullptr);
      const auto* p = static_cast<const WORD*>(GlobalLock(ids.hData));
      for (DWORD i = 0; i < ids.dwCount; ++i) EXPECT_EQ(p[i], 0) << i;
      GlobalUnlock(ids.hData);
      EXPECT_FALSE(stored());
    }
    plat::SetSetting("spool.forms", "");
    Block block;
    // The first attempt left the bit clear and no store, so this load compiles again and now
    // stores.
    EXPECT_EQ(Load(block, 0), CFG_STATUS_STORE_OK);
    EXPECT_TRUE(stored());
  }
}

// A write that fails or comes up short, and a close that fails, fail the
// store and leave no file behind: a partial file would be refused by every
// later load.
TEST_F(CfgStore, FailedFileWriteRemovesThePartialFile) {
  UseVersion(kWin98);
  Block block;
  EXPECT_EQ(Load(block, 0), CFG_STATUS_STORE_OK);
  CFGBINARY* cfg = static_cast<CFGBINARY*>(GlobalLock(block.handle()));
  struct Case {
    const char* what;
    DWORD writeAt, shortBy, closeAt;
  } cases[] = {{"failed write", 1, 0, 0}, {"short write", 1, 100, 0}, {"failed close", 0, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A position of 1 hits the first call and 0 sets no fault. With shortBy 100 the write comes up
    // 100 bytes short instead of failing outright.
    PlatSetWriteFileFault(c.writeAt, c.shortBy);
    PlatSetCloseFileFault(c.closeAt);
    EXPECT_FALSE(WriteCfgBinary(cfg, "C:\\DRIVERS\\W.bdd"));
    // Switched off before the file check, so that the faults cannot carry over into later calls.
    PlatSetWriteFileFault(0, 0);
    PlatSetCloseFileFault(0);
    EXPECT_EQ(GetFileAttributesW(u"C:\\DRIVERS\\W.bdd"), INVALID_FILE_ATTRIBUTES);
  }
  // The same block goes to the same path without trouble, which shows that the failures came from
  // the faults.
  EXPECT_TRUE(WriteCfgBinary(cfg, "C:\\DRIVERS\\W.bdd"));
  GlobalUnlock(block.handle());
  EXPECT_EQ(ReadHostFile("drives/c/DRIVERS/W.bdd"), block.Stored());
}

TEST_F(CfgStore, EmptyConfigurationIsNotStored) {
  CFGBINARY empty;
  std::memset(&empty, 0, sizeof empty);
  // The defaults fill the header but give no section data. Both writers must refuse such a
  // configuration and leave no store behind.
  SetCfgDefaults(&empty);
  EXPECT_FALSE(WriteRegBinary(printer_, &empty));
  EXPECT_FALSE(WriteCfgBinary(&empty, "C:\\DRIVERS\\E.bdd"));
  EXPECT_TRUE(Value(u"BDD_Data").empty());
  EXPECT_EQ(GetFileAttributesW(u"C:\\DRIVERS\\E.bdd"), INVALID_FILE_ATTRIBUTES);
}

// ---- Descriptions that do not compile --------------------------------------------

struct BadDescription {
  const char* name;
  const char* text;  // null: no file at all
};

class FailedCompile : public CfgStore, public ::testing::WithParamInterface<BadDescription> {};

TEST_P(FailedCompile, LeavesNoSectionsNoStoreAndTheBitClear) {
  // Removed first, so that a null text leaves the printer with no description at all.
  DeleteFileW(u"C:\\DRIVERS\\TM600.PDD");
  if (GetParam().text) WriteHostFile("drives/c/DRIVERS/TM600.PDD", GetParam().text);
  for (const Version& v : {kXP, kWin98}) {
    UseVersion(v);
    Block block;
    // Taken after the test's own block was allocated. An equal count after the load shows that a
    // failed compile gives back what it had allocated.
    const DWORD blocks = PlatGlobalBlockCount();
    EXPECT_EQ(Load(block, 0), 0) << GetParam().name << " " << v.name;
    EXPECT_EQ(block.SectionCount(), 0);
    EXPECT_EQ(block.Fixed().hdr.dwReserved0, 0u);
    EXPECT_EQ(PlatGlobalBlockCount(), blocks);
  }
  EXPECT_TRUE(Value(u"BDD_Data").empty());
  EXPECT_FALSE(BddExists());
}

// The second text lacks the *PDD-QRV line at its start. The third has it, with a resolution and a
// tray, but names no paper size.
const BadDescription kBadDescriptions[] = {
    {"missing", nullptr},
    {"not a description", "hello\n*Product: \"X\"\n"},
    {"no papers", "*PDD-QRV: 1.0\n*Product: \"X\"\n*Resolution 300dpi/300: \"300\"\n"
                  "*InputSlot Upper/Upper: 1\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FailedCompile, ::testing::ValuesIn(kBadDescriptions),
                         [](const ::testing::TestParamInfo<BadDescription>& info) {
                           std::string n;
                           for (const char* c = info.param.name; *c; ++c)
                             n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return n;
                         });

TEST_F(CfgStore, MissingArgumentsFailQuietly) {
  Block block;
  BYTE status = 0;
  DDIReadCfgFile(nullptr, printer_, nullptr, &status);
  DDIReadCfgFile(block.handle(), nullptr, nullptr, &status);
  // With a null block or a null printer nothing is loaded and the status stays as it was passed
  // in.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(block.SectionCount(), 0);
  EXPECT_FALSE(BDD_ReadRegistry(nullptr, printer_, nullptr, &status));
  EXPECT_FALSE(BDD_ReadFile(nullptr, printer_, nullptr, &status));

  // A block too small for the fixed part is not written into.
  HGLOBAL small = GlobalAlloc(GHND, 100);
  // 100 bytes cannot hold the 1364 of the fixed block, so the size must be checked before the
  // block is filled.
  EXPECT_FALSE(BDD_ReadRegistry(small, printer_, nullptr, &status));
  GlobalFree(small);

  WCHAR path[MAX_PATH + 1];
  EXPECT_FALSE(GetCfgFileName(nullptr, nullptr, path, 1));
  EXPECT_FALSE(GetCfgFileName(printer_, nullptr, nullptr, 1));
  // Kind 0 is refused, while kind 1 gives the data file with which the printer was installed.
  EXPECT_FALSE(GetCfgFileName(printer_, nullptr, path, 0));
  ASSERT_TRUE(GetCfgFileName(printer_, nullptr, path, 1));
  EXPECT_EQ(std::u16string(path), u"C:\\DRIVERS\\TM600.PDD");

  EXPECT_FALSE(CfgRegistryCurrent(printer_, "C:\\DRIVERS\\TM600.PDD"));  // no store yet
  EXPECT_FALSE(CfgBinaryCurrent("C:\\DRIVERS\\TM600.PDD", "C:\\DRIVERS\\NONE.bdd"));
  // The second argument names an existing file here, so the missing description is what makes the
  // answer false.
  EXPECT_FALSE(CfgBinaryCurrent("C:\\DRIVERS\\NONE.PDD", "C:\\DRIVERS\\TM600.PDD"));
}

}  // namespace
