/*
 * Tests the rendering side's helpers for settings kept with the printer: the comment level, the
 * TrueType substitution table and the list of fonts stored in the printer. Those tests save a
 * value in printer data, load it as a block with its size in bytes, and hand both to a lookup that
 * must stay within that size. Blocks returned by the loaders belong to the caller and go back
 * through DrvFree. The remaining tests cover the default halftone pattern size, the mapping of
 * files into memory and the conversion of ANSI text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/drvmem.h"
#include "machine_fixture.h"
#include "plat/platform.h"
#include "render/common/prndata.h"

namespace {

class RendererPrinterData : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_TRUE(InstallPrinter(u"Orri Test", u"C:\\DRIVERS\\MODEL.PDD"));
    // Writing printer data needs administrative access to the printer, which a handle opened with
    // default rights may lack.
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(u"Orri Test", &printer_, &all));
  }
  void TearDown() override {
    // The handle is closed before the base class takes down the machine that it belongs to.
    ClosePrinter(printer_);
    MachineTest::TearDown();
  }
  // Sizes of printer data are in bytes, hence the factor sizeof(WCHAR). A failed ASSERT here
  // leaves only this helper, and the calling test goes on.
  void Set(LPCWSTR name, const std::vector<WCHAR>& chars) {
    ASSERT_EQ(SetPrinterDataW(printer_, name, REG_BINARY, reinterpret_cast<const BYTE*>(chars.data()),
                              static_cast<DWORD>(chars.size() * sizeof(WCHAR))),
              0u);
  }
  HANDLE printer_ = nullptr;
};

// Fixed-size records of UTF-16 text, zero-filled.
std::vector<WCHAR> Records(std::initializer_list<std::u16string> texts, size_t chars) {
  std::vector<WCHAR> out;
  for (const std::u16string& t : texts) {
    std::vector<WCHAR> rec(chars, 0);
    // The copy has no bound of its own, so a text must not be longer than chars. A text of exactly
    // chars characters is allowed and leaves the record without a terminator, which one test below
    // relies on.
    std::copy(t.begin(), t.end(), rec.begin());
    out.insert(out.end(), rec.begin(), rec.end());
  }
  return out;
}

// One record is 64 characters, or 128 bytes: the family name in the first 32 and the device font
// from character 32. Names of up to 31 characters keep their terminating zero.
std::vector<WCHAR> SubstRecord(std::u16string family, std::u16string device) {
  std::vector<WCHAR> rec(64, 0);
  std::copy(family.begin(), family.end(), rec.begin());
  std::copy(device.begin(), device.end(), rec.begin() + 32);
  return rec;
}

}  // namespace

TEST_F(RendererPrinterData, CommentLevelByte) {
  EXPECT_EQ(GetByteFromRegistry(printer_, 4), 0) << "absent";
  const BYTE two = 2;
  SetPrinterDataW(printer_, u"WritePDLComment", REG_BINARY, &two, 1);
  EXPECT_EQ(GetByteFromRegistry(printer_, 4), 2);
  // Starts at a nonzero value to show that a failed read sets the size to 0 and does not just
  // leave it alone.
  DWORD size = 7;
  EXPECT_EQ(GetPrinterDataFromRegistry(printer_, 1, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(GetPrinterDataFromRegistry(printer_, 99, &size), nullptr);
}

TEST_F(RendererPrinterData, TrueTypeSubstitutionTableIsSearchedUpToItsSize) {
  std::vector<WCHAR> table = SubstRecord(u"Arial", u"Univers");
  std::vector<WCHAR> second = SubstRecord(u"Times New Roman", u"CG Times");
  table.insert(table.end(), second.begin(), second.end());
  Set(u"TTSubstTable", table);  // no empty record at the end
  DWORD size = 0;
  void* block = CurrentTrueTypeSubstTable(printer_, &size);
  ASSERT_NE(block, nullptr);
  // Two records of 128 bytes.
  EXPECT_EQ(size, 256u);
  struct Case {
    const char16_t* face;
    const char16_t* device;
  } cases[] = {{u"Arial", u"Univers"}, {u"Times New Roman", u"CG Times"}, {u"arial", nullptr},
               {u"Arial Black", nullptr}, {u"Courier", nullptr}};
  for (const Case& c : cases) {
    // The match covers the whole name and respects case, so neither "arial" nor "Arial Black"
    // finds the "Arial" record.
    LPCWSTR found = FindTrueTypeSubst(block, size, c.face);
    if (c.device) {
      ASSERT_NE(found, nullptr) << plat::Utf16ToUtf8(c.face);
      EXPECT_EQ(std::u16string(found), c.device);
    } else {
      EXPECT_EQ(found, nullptr) << plat::Utf16ToUtf8(c.face);
    }
  }
  // 128 bytes admit one record, so the second is out of reach although it is present in the block.
  EXPECT_EQ(FindTrueTypeSubst(block, 128, u"Times New Roman"), nullptr) << "only the first record";
  DrvFree(block);
}

TEST_F(RendererPrinterData, PrinterStoredFonts) {
  // Each record is 142 characters, or 284 bytes, and reads "face:number style;number style". The
  // same face may have several records, as Arial has here.
  Set(u"DLFonts", Records({u"Helvetica:1 Regular", u"Arial:1 Regular;4 Bold;2 Italic",
                           u"Arial:8 Bold Italic"},
                          142));
  DWORD size = 0;
  void* table = CurrentDLFontTable(printer_, &size);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(size, 3u * 284);

  // Mode 3 joins the face with the text of the requested style into a new block, which the caller
  // must free. For style 4 it picks "4 Bold" and returns "Arial Bold".
  auto full = [&](DWORD style) {
    auto* name = static_cast<WCHAR*>(FindDLFont(table, 3, u"Arial", style, size));
    std::u16string s = name ? name : u"(none)";
    DrvFree(name);
    return s;
  };
  EXPECT_EQ(full(4), u"Arial Bold");
  EXPECT_EQ(full(1), u"Arial Regular");
  EXPECT_EQ(full(2), u"Arial Italic");
  EXPECT_EQ(full(8), u"Arial Bold Italic") << "no match in the first record goes on to the next";
  // 0x100 has the low byte 0, and no style in the table has that number.
  EXPECT_EQ(full(0x100), u"(none)") << "only the low byte of the style counts";

  // Mode 0 gives the matching record and mode 1 the part after its colon. Neither result is freed
  // here, unlike the blocks from modes 2 and 3.
  auto* rec = static_cast<WCHAR*>(FindDLFont(table, 0, u"Arial", 0, size));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(std::u16string(rec), u"Arial:1 Regular;4 Bold;2 Italic");
  auto* tokens = static_cast<WCHAR*>(FindDLFont(table, 1, u"Arial", 0, size));
  ASSERT_NE(tokens, nullptr);
  EXPECT_EQ(std::u16string(tokens), u"1 Regular;4 Bold;2 Italic");
  auto* mask = static_cast<BYTE*>(FindDLFont(table, 2, u"Arial", 0, size));
  ASSERT_NE(mask, nullptr);
  // The style numbers of the first Arial record combined: 1 | 4 | 2 = 7. The 8 in the later Arial
  // record is not included.
  EXPECT_EQ(*mask, 7);
  DrvFree(mask);
  EXPECT_EQ(FindDLFont(table, 0, u"Courier", 0, size), nullptr);
  // 284 bytes cover just the Helvetica record, so Arial is not found.
  EXPECT_EQ(FindDLFont(table, 0, u"Arial", 0, 284), nullptr) << "the walk stops at the value's size";
  DrvFree(table);
}

TEST_F(RendererPrinterData, UnterminatedAndShortRecordsStayInside) {
  // One record filled to its last character, then a cut-off record.
  std::u16string longName(140, u'x');
  // 140 letters plus ":1" fill all 142 characters and leave no room for a zero, so a search that
  // trusted the terminator would run on into the next record.
  std::vector<WCHAR> value = Records({longName + u":1"}, 142);
  std::u16string partial = u"Arial:4 Bold";
  value.insert(value.end(), partial.begin(), partial.end());
  Set(u"DLFonts", value);
  DWORD size = 0;
  void* table = CurrentDLFontTable(printer_, &size);
  ASSERT_NE(table, nullptr);
  // The cut-off record has only 12 characters and no zero after them; the style text has to end
  // where the value ends.
  auto* name = static_cast<WCHAR*>(FindDLFont(table, 3, u"Arial", 4, size));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(name), u"Arial Bold");
  DrvFree(name);
  // A long name and text are cut to the 64-byte block.
  std::u16string longFace(40, u'F');
  Set(u"DLFonts", Records({longFace.substr(0, 31) + u":4 " + std::u16string(60, u'T')}, 142));
  DrvFree(table);
  table = CurrentDLFontTable(printer_, &size);
  name = static_cast<WCHAR*>(FindDLFont(table, 3, longFace.substr(0, 31).c_str(), 4, size));
  ASSERT_NE(name, nullptr);
  // 64 bytes hold 32 characters, one of them the terminator. The 31 letters of the face use up the
  // rest, so nothing of the style text remains.
  EXPECT_EQ(std::u16string(name).size(), 31u);
  DrvFree(name);
  DrvFree(table);
}

TEST(HalftonePatternSize, LowerResolutionCounts) {
  struct Case {
    DWORD x, y;
    DWORD size;
  } cases[] = {{2400, 2400, 15}, {2400, 1800, 13}, {1200, 1200, 11}, {1200, 600, 7},
               {900, 900, 9},    {600, 600, 7},    {400, 400, 7},    {300, 300, 5},
               {180, 180, 5},    {150, 150, 3},    {0, 600, 3}};
  for (const Case& c : cases) {
    // The smaller of the two resolutions decides: 1200x600 gives 7, the same as 600x600, and 0x600
    // falls to the smallest size, 3.
    EXPECT_EQ(PickDefaultHTPatSize(c.x, c.y, FALSE), c.size) << c.x << "x" << c.y;
    // TRUE lowers each result by 2, for example from 15 to 13 and from 3 to 1.
    EXPECT_EQ(PickDefaultHTPatSize(c.x, c.y, TRUE), c.size - 2) << c.x << "x" << c.y;
  }
}

class FileRoutines : public MachineTest {};

TEST_F(FileRoutines, MapsAWholeFileReadOnly) {
  WriteHostFile("drives/c/DRIVERS/MODEL.bdd", "compiled bytes");
  void* view = nullptr;
  void* data = nullptr;
  DWORD size = 0;
  // The path differs in case from the file that was written, because Windows file names ignore
  // case.
  ASSERT_TRUE(MAPFILE(u"c:\\drivers\\model.BDD", &view, &data, &size));
  EXPECT_EQ(view, data);
  EXPECT_EQ(size, 14u);
  EXPECT_EQ(std::memcmp(data, "compiled bytes", 14), 0);
  // The view belongs to the caller, who has to unmap it.
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_FALSE(MAPFILE(u"C:\\DRIVERS\\NONE.bdd", &view, &data, &size));
  WriteHostFile("drives/c/EMPTY.bdd", "");
  // Windows cannot map a file of length zero, so an empty file fails just like a missing one.
  EXPECT_FALSE(MAPFILE(u"C:\\EMPTY.bdd", &view, &data, nullptr));
}

TEST(AnsiCopy, ConvertsWithTheAnsiCodePage) {
  WCHAR wide[16];
  EXPECT_EQ(strcpy2WChar(wide, "Caf\xe9 \x80"), wide);
  // Byte 0x80 must become U+20AC, the euro sign, as in code page 1252. Simply widening each byte
  // would give U+0080, though it would get the 0xE9 right.
  EXPECT_EQ(std::u16string(wide), u"Caf\u00e9 \u20ac");
  strcpy2WChar(wide, "");
  EXPECT_EQ(wide[0], 0);
}
