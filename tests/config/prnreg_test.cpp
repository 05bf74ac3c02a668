/*
 * Runs the printer-data store, the printer-name lookup, the form matching and the input-tray
 * keyword lookup on a test machine with one installed printer. The fixture opens that printer with
 * use access only, so a save that succeeds must have got its rights from somewhere other than the
 * caller's handle. Values are read back through the same restricted handle. Failures come from
 * settings that a test changes once the printer is open. The form tests pass the array and count
 * of the database query on to the paper matcher and then release the array with DrvFree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/drvmem.h"
#include "config/prnreg.h"
#include "machine_fixture.h"
#include "plat/platform.h"

namespace {

class PrinterData : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_TRUE(InstallPrinter(u"Orri Test", u"C:\\DRIVERS\\MODEL.PDD"));
    PRINTER_DEFAULTSW use = {nullptr, nullptr, PRINTER_ACCESS_USE};
    ASSERT_TRUE(OpenPrinterW(u"Orri Test", &user_, &use));
  }
  void TearDown() override {
    ClosePrinter(user_);
    MachineTest::TearDown();
  }
  // An empty result means that the read failed, that the value has no bytes or that it exceeds the
  // 512-byte buffer. The type is written only after a successful read.
  std::vector<BYTE> Stored(LPCWSTR name, DWORD* type = nullptr) {
    DWORD t = 0, needed = 0;
    BYTE buf[512];
    if (GetPrinterDataW(user_, name, &t, buf, sizeof buf, &needed) != 0) return {};
    if (type) *type = t;
    return std::vector<BYTE>(buf, buf + needed);
  }
  HANDLE user_ = nullptr;  // use access only
};

}  // namespace

TEST(RegKeys, NamesByIndex) {
  EXPECT_EQ(std::u16string(RegKeys[0]), u"TTSubstTable");
  EXPECT_EQ(std::u16string(RegKeys[4]), u"WritePDLComment");
  EXPECT_EQ(std::u16string(RegKeys[5]), u"Bitmap");
  EXPECT_EQ(std::u16string(RegKeys[34]), u"Verify");
  // The names lie in fixed slots of 40 characters of 2 bytes, 2800 bytes in all.
  EXPECT_EQ(sizeof RegKeys, 35u * 40 * 2);
}

TEST_F(PrinterData, SavingOpensAHandleWithTheRights) {
  // The caller's handle cannot change printer data; the save asks for a fresh one.
  EXPECT_FALSE(SavePrinterDataToRegistry(user_, "x", 1, REGKEY_OLDPORT));
  ASSERT_TRUE(SaveByteToRegistry(user_, 2, REGKEY_WRITEPDLCOMMENT));
  DWORD type = 0;
  EXPECT_EQ(Stored(u"WritePDLComment", &type), std::vector<BYTE>{2});
  EXPECT_EQ(type, DWORD(REG_BINARY));

  const BYTE table[256] = {'A', 0, 'r', 0};
  ASSERT_TRUE(SaveTrueTypeSubstTable(user_, table, sizeof table));
  // The table has zero bytes among and after its letters, so 256 bytes coming back show that the
  // given length is stored, not a string length.
  EXPECT_EQ(Stored(u"TTSubstTable").size(), 256u);

  // The counter is read before the repeated save because the return value cannot tell a skipped
  // write from a real one.
  DWORD writes = PlatPrinterDataWriteCount();
  EXPECT_TRUE(SaveByteToRegistry(user_, 2, REGKEY_WRITEPDLCOMMENT)) << "an identical value counts as saved";
  EXPECT_EQ(PlatPrinterDataWriteCount(), writes);

  EXPECT_FALSE(SaveByteToRegistry(user_, 1, REGKEY_COUNT));
  EXPECT_FALSE(SaveByteToRegistry(user_, 1, -1));
}

TEST_F(PrinterData, SavingFailsWithoutAdministratorRights) {
  plat::SetSetting("security.admin", "0");
  EXPECT_FALSE(SaveByteToRegistry(user_, 3, REGKEY_WRITEPDLCOMMENT));
  EXPECT_TRUE(Stored(u"WritePDLComment").empty());
}

TEST_F(PrinterData, PrinterNameAndDataFile) {
  WCHAR buf[MAX_PATH + 1];
  ASSERT_TRUE(GetPrinterName(user_, buf));
  EXPECT_EQ(std::u16string(buf), u"Orri Test");
  // The limit counts the terminator: the name has 9 characters, so 9 is too small and 10 is just
  // enough.
  EXPECT_FALSE(GetPrinterName(user_, buf, 9)) << "a name that does not fit is not copied";
  EXPECT_TRUE(GetPrinterName(user_, buf, 10));
  EXPECT_FALSE(GetPrinterName(reinterpret_cast<HANDLE>(0x1232), buf));
}

// When the spooler refuses printer information level 2 the name comes from
// level 5; when it refuses both there is none.
TEST_F(PrinterData, PrinterNameFallsBackToLevel5) {
  plat::SetSetting("spool.getprinter.2", "fail");
  WCHAR buf[MAX_PATH + 1] = {};
  ASSERT_TRUE(GetPrinterName(user_, buf));
  EXPECT_EQ(std::u16string(buf), u"Orri Test");
  EXPECT_FALSE(GetPrinterName(user_, buf, 9)) << "a name that does not fit is not copied";
  plat::SetSetting("spool.getprinter.5", "fail");
  // The marker shows that a failed call leaves the caller's buffer as it was.
  buf[0] = u'#';
  EXPECT_FALSE(GetPrinterName(user_, buf));
  EXPECT_EQ(buf[0], u'#');
}

TEST_F(PrinterData, DatabaseFormsInPaperNumberOrder) {
  DWORD count = 0;
  FORM_INFO_1W* forms = GetDatabaseForms(user_, &count);
  ASSERT_NE(forms, nullptr);
  ASSERT_GE(count, 118u);
  EXPECT_EQ(std::u16string(forms[8].pName), u"A4");

  // Sizes are tenths of a point: 8.5 x 11 inches is 6120 x 7920. The id is the form's array index
  // plus one, as with A4 at index 8, and 256 means no match.
  struct Case {
    const char16_t* name;
    LONG width, length;
    WORD id;
  } cases[] = {
      {u"A4", 5953, 8419, 9},     // 595.3 x 841.9 pt
      {u"A4", 5950, 8420, 9},
      {u"Letter", 6120, 7920, 1},
      {u"Anything", 6120, 7920, 1},  // the first built-in form within reach
      {u"Legal", 6120, 10080, 5},
      {u"B5 (JIS)", 5160, 7290, 13}, // 516 x 729 pt: within 10 units of 182 x 257 mm
      {u"B4 (JIS)", 7290, 10320, 12},
      {u"A4", 6000, 8420, 256},      // 50 units off
      {u"Huge", 20000, 20000, 256},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PDD_GetWinPaper(c.name, forms, count, c.width, c.length), c.id) << plat::Utf16ToUtf8(c.name);
  // "Letter" and "Note" share a size: the name decides, else the first one.
  EXPECT_EQ(PDD_GetWinPaper(u"Note", forms, count, 6120, 7920), 18);
  EXPECT_EQ(PDD_GetWinPaper(u"A4", nullptr, count, 5950, 8420), 256);
  EXPECT_EQ(PDD_GetWinPaper(u"A4", forms, 0, 5950, 8420), 256);
  DrvFree(forms);
}

TEST_F(PrinterData, UserFormsAreNeverMatched) {
  // The fixture's handle has use access only, so the form is added through a second one.
  HANDLE admin = nullptr;
  PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(u"Orri Test", &admin, &all));
  std::u16string name = u"Odd size";
  FORM_INFO_1W form = {FORM_USER, name.data(), {100000, 100000}, {0, 0, 100000, 100000}};
  ASSERT_TRUE(AddFormW(admin, 1, reinterpret_cast<const BYTE*>(&form)));
  ClosePrinter(admin);
  DWORD count = 0;
  FORM_INFO_1W* forms = GetDatabaseForms(user_, &count);
  ASSERT_NE(forms, nullptr);
  EXPECT_EQ(std::u16string(forms[count - 1].pName), u"Odd size");
  // 100 mm = 2834 units in the truncating conversion.
  EXPECT_EQ(PDD_GetWinPaper(u"Odd size", forms, count, 2834, 2834), 256);
  DrvFree(forms);
}

// Keywords match whole and without regard to case, but spaces count: "Manual Feed" is found and
// "manualfeed" is not. An unknown, empty or null keyword gives 256.
TEST(WinTray, KeywordTable) {
  struct Case {
    const char16_t* keyword;
    WORD bin;
  } cases[] = {
      {u"upper", 1},        {u"Upper", 1},      {u"ONLYONE", 1},        {u"lower", 2},
      {u"middle", 3},       {u"manual", 4},     {u"Manual Feed", 4},    {u"manualfeed", 256},
      {u"envelope", 5},     {u"man_env", 6},    {u"manual envelope feed", 6},
      {u"autoselect", 7},   {u"auto", 7},       {u"tractor", 8},        {u"small_fmt", 9},
      {u"large_fmt", 10},   {u"large_cap", 11}, {u"Large Capacity", 11}, {u"cassette", 14},
      {u"casette", 14},     {u"formsource", 15}, {u"uppe", 256},        {u"upperx", 256},
      {u"", 256},
  };
  for (const Case& c : cases) EXPECT_EQ(PDD_GetWinTray(c.keyword), c.bin) << plat::Utf16ToUtf8(c.keyword);
  EXPECT_EQ(PDD_GetWinTray(nullptr), 256);
}
