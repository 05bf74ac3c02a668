/*
 * Exercises the driver's wrappers around system services: version detection, printer and driver
 * queries, printer data, the temporary directory, program versions, library loading and string
 * conversion. The fixture gives each of its tests an installed printer, an open handle with full
 * access and a fresh level table. Tests then change the simulated Windows version, drives or files
 * and watch the result through return values, the last error and the platform's counters. The
 * level table is kept between calls, so a test that changes the Windows version must reset it
 * before expecting other levels.
 */
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/drvlib.h"
#include "config/drvmem.h"
#include "machine_fixture.h"
#include "plat/platform.h"

namespace {

// A minimal ELF file whose resource section holds one version resource.
std::string ElfWithVersion(DWORD fileMS, DWORD fileLS, DWORD productMS, DWORD productLS) {
  // 40 bytes of header and key followed by the 52-byte fixed version structure make 92.
  std::vector<BYTE> ver(92, 0);
  auto put16 = [&](size_t at, WORD v) { std::memcpy(&ver[at], &v, 2); };
  // Three leading words: total length 92, value length 52, and type 0 for binary data.
  put16(0, 92);
  put16(2, 52);
  put16(4, 0);
  const char16_t key[] = u"VS_VERSION_INFO";
  // The key is 15 characters and a terminator, 32 bytes from offset 6 to 38. The value must start
  // on a four-byte boundary, hence offset 40 below.
  std::memcpy(&ver[6], key, sizeof key);
  VS_FIXEDFILEINFO fixed = {};
  fixed.dwSignature = 0xFEEF04BD;
  fixed.dwStrucVersion = 0x00010000;
  fixed.dwFileVersionMS = fileMS;
  fixed.dwFileVersionLS = fileLS;
  fixed.dwProductVersionMS = productMS;
  fixed.dwProductVersionLS = productLS;
  std::memcpy(&ver[40], &fixed, sizeof fixed);

  std::string rsrc;
  // The resource header states type, id and data length; the 92 data bytes follow it directly.
  PLATRSRCHDR hdr = {RT_VERSION_ID, 1, 92};
  rsrc.append(reinterpret_cast<const char*>(&hdr), sizeof hdr);
  rsrc.append(reinterpret_cast<const char*>(ver.data()), ver.size());

  // Section names are found by offset into this table: ".shstrtab" starts at 1 and "orri_rsrc" at
  // 11. A changed name means changed sh_name values below.
  const char strtab[] = "\0.shstrtab\0orri_rsrc";
  // Offsets are rounded up to multiples of four: the 21-byte table at 52 ends at 73, so the
  // resources start at 76.
  size_t strOff = sizeof(Elf32_Ehdr), rsrcOff = (strOff + sizeof strtab + 3) & ~size_t(3);
  size_t shOff = (rsrcOff + rsrc.size() + 3) & ~size_t(3);
  std::string file(shOff + 3 * sizeof(Elf32_Shdr), '\0');
  Elf32_Ehdr eh = {};
  std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
  eh.e_ident[EI_CLASS] = ELFCLASS32;
  eh.e_ident[EI_DATA] = ELFDATA2LSB;
  eh.e_ident[EI_VERSION] = EV_CURRENT;
  eh.e_type = ET_EXEC;
  eh.e_machine = EM_386;
  eh.e_version = EV_CURRENT;
  eh.e_shoff = shOff;
  eh.e_ehsize = sizeof eh;
  eh.e_shentsize = sizeof(Elf32_Shdr);
  // Three headers, because ELF reserves entry 0 as an empty one; entry 1 is the name table that
  // e_shstrndx points to.
  eh.e_shnum = 3;
  eh.e_shstrndx = 1;
  std::memcpy(&file[0], &eh, sizeof eh);
  std::memcpy(&file[strOff], strtab, sizeof strtab);
  std::memcpy(&file[rsrcOff], rsrc.data(), rsrc.size());
  Elf32_Shdr sh[3] = {};
  sh[1].sh_name = 1;
  sh[1].sh_type = SHT_STRTAB;
  sh[1].sh_offset = strOff;
  sh[1].sh_size = sizeof strtab;
  sh[2].sh_name = 11;
  sh[2].sh_type = SHT_PROGBITS;
  sh[2].sh_flags = SHF_ALLOC;
  sh[2].sh_offset = rsrcOff;
  sh[2].sh_size = rsrc.size();
  sh[2].sh_addralign = 4;
  std::memcpy(&file[shOff], sh, sizeof sh);
  return file;
}

class PlatformRoutines : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The table outlives a single test, so without this reset the levels would depend on which
    // test ran before.
    DRVLIB_ResetLevelTable();
    ASSERT_TRUE(InstallPrinter(u"Orri Test", u"C:\\DRIVERS\\MODEL.PDD"));
    // Full access is needed by the tests that write printer data through this handle.
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(u"Orri Test", &printer_, &all));
  }
  void TearDown() override {
    ClosePrinter(printer_);
    MachineTest::TearDown();
  }
  // Starts null because TearDown also runs when SetUp stops early, and it must not pass on an
  // undefined handle.
  HANDLE printer_ = nullptr;
};

}  // namespace

TEST_F(PlatformRoutines, WindowsVersionCodes) {
  struct Case {
    DWORD major, minor, build, platform;
    WORD code;
  } cases[] = {
      {1, 30, 0, 0, 1},      {4, 0, 950, 1, 4},     {4, 10, 1998, 1, 5}, {4, 90, 3000, 1, 9},
      {3, 51, 1057, 2, 6},   {4, 0, 1381, 2, 7},    {5, 0, 2195, 2, 8},  {5, 1, 2600, 2, 10},
      {5, 2, 3790, 2, 11},   {6, 0, 6000, 2, 11},   {4, 20, 0, 1, 11},   {5, 1, 2600, 3, 11},
  };
  EXPECT_EQ(DRVLIB_GetWindowsVersion(), WINVER_WINXP) << "the machine answers XP by default";
  for (const Case& c : cases) {
    plat::SetWindowsVersion(c.major, c.minor, c.build, c.platform);
    EXPECT_EQ(DRVLIB_GetWindowsVersion(), c.code) << c.major << "." << c.minor << " p" << c.platform;
  }
}

TEST_F(PlatformRoutines, PrinterLevelsAreCheckedBeforeTheSpoolerIsAsked) {
  // A call that reaches the spooler changes the last error; one refused by
  // the level table does not.
  auto asked = [&](DWORD level, void** block) {
    SetLastError(0xBEEF);
    *block = DRVLIB_GetPrinter(printer_, level);
    return GetLastError() != 0xBEEF;
  };
  void* block = nullptr;
  EXPECT_FALSE(asked(6, &block));
  EXPECT_EQ(block, nullptr);
  EXPECT_FALSE(asked(0, &block));
  EXPECT_FALSE(asked(10, &block));
  // Only reaching the spooler is checked here, so the block may be null or not; DrvFree takes
  // either.
  EXPECT_TRUE(asked(9, &block)) << "level 9 is allowed on XP and goes to the spooler";
  DrvFree(block);

  block = DRVLIB_GetPrinter(printer_, 2);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::u16string(static_cast<PRINTER_INFO_2W*>(block)->pPrinterName), u"Orri Test");
  DrvFree(block);
}

TEST_F(PlatformRoutines, PrinterLevelTableIsHeldForTheProcess) {
  plat::SetWindowsVersion(4, 10, 1998, 1);  // Windows 98: levels 1, 2, 5
  // This first query fixes the table for Windows 98. After the switch to XP, level 3 is still
  // refused, with the last error left at 0xBEEF.
  void* block = DRVLIB_GetPrinter(printer_, 5);
  ASSERT_NE(block, nullptr);
  DrvFree(block);
  plat::SetWindowsVersion(5, 1, 2600, 2);
  SetLastError(0xBEEF);
  EXPECT_EQ(DRVLIB_GetPrinter(printer_, 3), nullptr);
  EXPECT_EQ(GetLastError(), 0xBEEFu) << "still the table chosen first";
}

// Every version code has a printer and a driver level table: Windows Me
// and Win32s as the 95 family, NT 3.51 as NT 4.0, and every system after XP
// (code 11) as XP. The levels that reach the spooler show the table.
TEST_F(PlatformRoutines, EveryVersionCodeHasItsLevelTables) {
  const std::string w95 = "1 2 5", nt4 = "1 2 3 4 5 7", w2k = "1 2 3 4 5 7 8 9";
  const std::string nt4Drivers = "1 2 3 4 5 7", w2kDrivers = "1 2 3 4 5 6";
  struct Case {
    DWORD major, minor, build, platform;
    WORD code;
    std::string printerLevels, driverLevels;
  } cases[] = {
      {1, 30, 0, 0, 1, w95, nt4Drivers},        {4, 0, 950, 1, 4, w95, nt4Drivers},
      {4, 10, 1998, 1, 5, w95, nt4Drivers},     {4, 90, 3000, 1, 9, w95, nt4Drivers},
      {3, 51, 1057, 2, 6, nt4, nt4Drivers},     {4, 0, 1381, 2, 7, nt4, nt4Drivers},
      {5, 0, 2195, 2, 8, w2k, w2kDrivers},      {5, 1, 2600, 2, 10, w2k, w2kDrivers},
      {5, 2, 3790, 2, 11, w2k, w2kDrivers},     {6, 1, 7601, 2, 11, w2k, w2kDrivers},
      {10, 0, 19045, 2, 11, w2k, w2kDrivers},   {5, 1, 2600, 3, 11, w2k, w2kDrivers},
  };
  // Tries levels 0 to 10 and lists those that got through, for example "1 2 5". A returned block
  // counts by itself, since a successful call need not change the last error.
  auto levels = [&](auto query) {
    std::string out;
    for (DWORD level = 0; level <= 10; ++level) {
      SetLastError(0xBEEF);
      void* block = query(level);
      if (block || GetLastError() != 0xBEEF) out += (out.empty() ? "" : " ") + std::to_string(level);
      DrvFree(block);
    }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + " p" + std::to_string(c.platform));
    plat::SetWindowsVersion(c.major, c.minor, c.build, c.platform);
    // Without the reset each case would be measured against the table chosen for the one before
    // it.
    DRVLIB_ResetLevelTable();
    EXPECT_EQ(DRVLIB_GetWindowsVersion(), c.code);
    EXPECT_EQ(levels([&](DWORD l) { return DRVLIB_GetPrinter(printer_, l); }), c.printerLevels);
    EXPECT_EQ(levels([&](DWORD l) { return DRVLIB_GetPrinterDriver(printer_, l); }), c.driverLevels);
    // Level 2 appears in each of the lists above, so real contents can be checked on every system.
    auto* info = static_cast<PRINTER_INFO_2W*>(DRVLIB_GetPrinter(printer_, 2));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::u16string(info->pPrinterName), u"Orri Test");
    DrvFree(info);
    auto* driver = static_cast<DRIVER_INFO_2W*>(DRVLIB_GetPrinterDriver(printer_, 2));
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(std::u16string(driver->pDataFile), u"C:\\DRIVERS\\MODEL.PDD");
    DrvFree(driver);
  }
}

TEST_F(PlatformRoutines, PrinterDataIntoFreshBlocks) {
  // Both outputs start at 99 to prove that a failed read sets them to 0 rather than leaving them
  // alone.
  DWORD type = 99, size = 99;
  EXPECT_EQ(DRVLIB_GetPrinterData(printer_, u"Missing", &type, &size), nullptr);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(DRVLIB_GetPrinterData(printer_, u"", &type, &size), nullptr);
  EXPECT_EQ(DRVLIB_GetPrinterData(printer_, nullptr, nullptr, nullptr), nullptr);

  const BYTE bytes[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(DRVLIB_SetPrinterData(printer_, u"Value", REG_BINARY, bytes, sizeof bytes), 0u);
  // The block belongs to the caller and is released with DrvFree; type and size describe what was
  // stored.
  auto* block = static_cast<BYTE*>(DRVLIB_GetPrinterData(printer_, u"Value", &type, &size));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(type, DWORD(REG_BINARY));
  EXPECT_EQ(size, sizeof bytes);
  EXPECT_EQ(std::memcmp(block, bytes, sizeof bytes), 0);
  DrvFree(block);
}

TEST_F(PlatformRoutines, IdenticalValueIsNotWrittenAgain) {
  const BYTE one[] = {2};
  ASSERT_EQ(NTSetPrinterData(printer_, u"WritePDLComment", REG_BINARY, one, 1), 0u);
  // The counter shows whether a write reached the platform; the return value is 0 either way.
  DWORD writes = PlatPrinterDataWriteCount();
  EXPECT_EQ(NTSetPrinterData(printer_, u"WritePDLComment", REG_BINARY, one, 1), 0u);
  EXPECT_EQ(PlatPrinterDataWriteCount(), writes);

  // A handle without the right to change printer data still succeeds when
  // nothing needs writing, and is refused otherwise.
  HANDLE user = nullptr;
  PRINTER_DEFAULTSW use = {nullptr, nullptr, PRINTER_ACCESS_USE};
  ASSERT_TRUE(OpenPrinterW(u"Orri Test", &user, &use));
  EXPECT_EQ(NTSetPrinterData(user, u"WritePDLComment", REG_BINARY, one, 1), 0u);
  const BYTE two[] = {3};
  // The byte differs from the stored 2, so a write is needed and the limited handle is turned
  // down. The stored value stays {2} for the cases below.
  EXPECT_EQ(NTSetPrinterData(user, u"WritePDLComment", REG_BINARY, two, 1), DWORD(ERROR_ACCESS_DENIED));
  ClosePrinter(user);

  struct Change {
    DWORD type;
    // Each case is compared with the value left by the one before. From binary {2}, the first
    // changes only the type; later ones change the bytes, the length, and finally empty the value.
    // Each must cost exactly one write.
    std::vector<BYTE> bytes;
  } changes[] = {{REG_DWORD, {2}}, {REG_BINARY, {3}}, {REG_BINARY, {2, 0}}, {REG_BINARY, {}}};
  for (const Change& c : changes) {
    writes = PlatPrinterDataWriteCount();
    EXPECT_EQ(NTSetPrinterData(printer_, u"WritePDLComment", c.type, c.bytes.data(),
                               static_cast<DWORD>(c.bytes.size())),
              0u);
    EXPECT_EQ(PlatPrinterDataWriteCount(), writes + 1);
  }
}

TEST_F(PlatformRoutines, TemporaryDirectoryWithoutTrailingSeparator) {
  WCHAR buf[MAX_PATH];
  // The count leaves out the terminator, and the trailing backslash is gone: "C:\WINDOWS\TEMP" is
  // 15 characters.
  DWORD n = DRVLIB_GetTempPathW(MAX_PATH, buf);
  EXPECT_EQ(std::u16string(buf), u"C:\\WINDOWS\\TEMP");
  EXPECT_EQ(n, 15u);
  EXPECT_GT(DRVLIB_GetTempPathW(4, buf), 4u) << "too small a buffer answers the size needed";
}

TEST_F(PlatformRoutines, UnusableTemporaryDriveFallsBackToTheWindowsDirectory) {
  struct Case {
    const char* temp;
    UINT type;
    bool freeSpaceFails;
  } cases[] = {
      {"D:\\TEMP\\", DRIVE_CDROM, false},
      {"E:\\TEMP\\", DRIVE_NO_ROOT_DIR, false},
      {"F:\\", DRIVE_FIXED, true},
  };
  for (const Case& c : cases) {
    plat::SetDriveType(c.temp[0], c.type);
    // Adding 32 turns the capital drive letter into lower case, so 'F' gives the setting
    // "drive.f.freespace".
    if (c.freeSpaceFails) plat::SetSetting(std::string("drive.") + char(c.temp[0] + 32) + ".freespace", "fail");
    plat::SetSetting("paths.temp", c.temp);
    WCHAR buf[MAX_PATH];
    DWORD n = DRVLIB_GetTempPathW(MAX_PATH, buf);
    EXPECT_EQ(std::u16string(buf), u"C:\\WINDOWS") << c.temp;
    EXPECT_EQ(n, 10u);
  }
  // A removable drive is accepted; only its trailing separator is removed.
  plat::SetDriveType('G', DRIVE_REMOVABLE);
  plat::SetSetting("paths.temp", "G:\\SPOOL\\");
  WCHAR buf[MAX_PATH];
  DRVLIB_GetTempPathW(MAX_PATH, buf);
  EXPECT_EQ(std::u16string(buf), u"G:\\SPOOL");
}

TEST_F(PlatformRoutines, ProgramVersionPrefersTheProductVersion) {
  struct Case {
    DWORD fileMS, fileLS, productMS, productLS;
    BOOL ok;
    WORD major, minor, build, revision;
  } cases[] = {
      {0x00010002, 0x00030004, 0x00050006, 0x00070008, TRUE, 5, 6, 7, 8},
      {0x00010002, 0x00030004, 0, 0x00070008, TRUE, 1, 2, 3, 4},
      {0, 0x00030004, 0, 0x00070008, FALSE, 0, 0, 0, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string rel = "drives/c/APP" + std::to_string(i++) + ".EXE";
    WriteHostFile(rel, ElfWithVersion(c.fileMS, c.fileLS, c.productMS, c.productLS));
    // Dropping the nine characters of "drives/c/" leaves the file name for the path on drive C.
    std::u16string path = u"C:\\" + plat::AnsiToUtf16(rel.substr(9));
    WORD major = 0, minor = 0, build = 0, revision = 0;
    EXPECT_EQ(DRVLIB_GetExeVersion(path.c_str(), &major, &minor, &build, &revision), c.ok) << rel;
    if (c.ok) {
      EXPECT_EQ(major, c.major);
      EXPECT_EQ(minor, c.minor);
      EXPECT_EQ(build, c.build);
      EXPECT_EQ(revision, c.revision);
    }
  }
  // Outputs are optional.
  EXPECT_TRUE(DRVLIB_GetExeVersion(u"C:\\APP0.EXE", nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(DRVLIB_GetExeVersion(u"C:\\NONE.EXE", nullptr, nullptr, nullptr, nullptr));
}

TEST_F(PlatformRoutines, ProgramVersionPerSystemAndMessagePump) {
  // The product version is zero, so the expected major number 1 comes from the file version.
  WriteHostFile("drives/c/APP.EXE", ElfWithVersion(0x00010000, 0, 0, 0));
  struct Case {
    DWORD major, minor, platform;
    BOOL ok;
  } cases[] = {{4, 0, 1, TRUE}, {4, 90, 1, TRUE}, {4, 0, 2, TRUE},  {5, 1, 2, TRUE},
               {3, 51, 2, FALSE}, {6, 0, 2, FALSE}, {1, 0, 0, FALSE}};
  for (const Case& c : cases) {
    plat::SetWindowsVersion(c.major, c.minor, 1, c.platform);
    WORD major = 0;
    EXPECT_EQ(DRVLIB_GetExeVersion(u"c:\\app.exe", &major, nullptr, nullptr, nullptr), c.ok)
        << c.major << "." << c.minor;
    if (c.ok) {
      EXPECT_EQ(major, 1);
    }
  }
  // The loop ended on a system that refuses the query, so XP has to be restored before the message
  // check.
  plat::SetWindowsVersion(5, 1, 2600, 2);
  // The version query pumps the thread's queue: both messages are dispatched during the call and
  // none is left for PeekMessageW. Callers must expect their handlers to run inside it.
  PostThreadMessageW(GetCurrentThreadId(), WM_USER, 1, 2);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 1, 3, 4);
  DWORD dispatched = PlatDispatchedMessageCount();
  EXPECT_TRUE(DRVLIB_GetExeVersion(u"C:\\APP.EXE", nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(PlatDispatchedMessageCount(), dispatched + 2);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(PlatformRoutines, LibrariesFromTheDriverDirectory) {
  EXPECT_EQ(DRVLIB_LoadLibrary(nullptr), nullptr);
  EXPECT_EQ(DRVLIB_LoadLibrary(u""), nullptr);
  EXPECT_EQ(DRVLIB_LoadLibrary(u"NOWHERE.DLL"), nullptr);
  std::string fixture = std::string(ORRI_FIXTURE_DIR) + "/fixplug.dll";
  std::string plugin = ReadHostFileAbsolute(fixture);
  // An empty fixture would make the loads below fail for an unrelated reason, so stop here.
  ASSERT_FALSE(plugin.empty()) << fixture;
  const std::string dir = "drives/c/WINDOWS/system32/spool/drivers/w32x86";
  // One copy goes into the "2" subdirectory and one into its parent, so a bare name must be found
  // in both places.
  WriteHostFile(dir + "/2/TWO.DLL", plugin);
  WriteHostFile(dir + "/ROOT.DLL", plugin);
  // Covers a bare name in each directory, a name in different case and a full path. Each
  // successful load is paired with a FreeLibrary.
  for (LPCWSTR name : {u"TWO.DLL", u"root.dll", u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\ROOT.DLL"}) {
    HMODULE m = DRVLIB_LoadLibrary(name);
    EXPECT_NE(m, nullptr) << plat::Utf16ToUtf8(name);
    if (m) FreeLibrary(m);
  }
  plat::SetWindowsVersion(4, 10, 1998, 1);  // the ANSI calls
  HMODULE m = DRVLIB_LoadLibrary(u"TWO.DLL");
  EXPECT_NE(m, nullptr);
  if (m) FreeLibrary(m);
}

TEST(CopyUnicode2Str, CutsToTheSizeInBytes) {
  struct Case {
    const char16_t* in;
    int size;
    const char* out;
  } cases[] = {
      {u"0123456789", 4, "012"},   {u"0123456789", 11, "0123456789"}, {u"0123456789", 10, "012345678"},
      {u"0123456789", 1, ""},      {u"caf\u00e9 \u20ac", 20, "caf\xe9 \x80"},
      {u"", 5, ""},
  };
  for (const Case& c : cases) {
    char buf[32];
    // The 'x' fill makes the byte just past the size a guard; sizes must stay below 32 for the
    // check to remain inside the buffer.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(CopyUnicode2Str(buf, c.in, c.size), buf);
    EXPECT_STREQ(buf, c.out) << c.size;
    EXPECT_EQ(buf[c.size], 'x') << "nothing written past the size";
  }
  char untouched[4] = {'a', 'b', 'c', 0};
  // With a size of 0 or below not even a terminator is written, so the old text survives.
  CopyUnicode2Str(untouched, u"zzzzzzzz", 0);
  EXPECT_STREQ(untouched, "abc") << "a size of 0 leaves room for nothing";
  CopyUnicode2Str(untouched, u"zzzzzzzz", -1);
  EXPECT_STREQ(untouched, "abc");
}
