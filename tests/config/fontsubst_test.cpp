/*
 * Drives the font substitution code through its public calls against a throwaway Windows drive,
 * with two printers that have a profile and a registry value each. A test writes fonts and perhaps
 * a profile, loads the table or opens a session, then checks the in-memory mapping, the INI text
 * and the stored "TTSubstTable" value against each other. One substitution table is current at a
 * time for the whole process, so the fixture frees it before and after each test. Session calls
 * need an open first and work on copies held in the devmode; a commit, or a reset to the defaults,
 * carries changes out to the table, profile and registry. The families and devices are sorted, so
 * expected vectors list hosts as Arial, Courier New, Times New Roman, Wingdings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "config/ddi.h"
#include "config/fontsubst.h"
#include "machine_fixture.h"
#include "plat/platform.h"

namespace {

// ---- TrueType files for the fonts directory -----------------------------------------

void Put16(std::string& s, unsigned v) {
  // High byte first, because TrueType files are big-endian: 0x409 is stored as 04 09.
  s += char(v >> 8);
  s += char(v & 0xFF);
}
// Built from two big-endian halves, high half first, so 0x00010000 gives 00 01 00 00.
void Put32(std::string& s, unsigned v) {
  Put16(s, v >> 16);
  Put16(s, v & 0xFFFF);
}

// A font with only a "name" table naming its family (Windows, Unicode, US English).
std::string Font(const std::u16string& family) {
  // The name table is a 6-byte header and one 12-byte record, so its text starts at offset 18, the
  // third value written. The length field is in bytes, two per UTF-16 unit: "Arial" gives 10, and
  // the table is 28 bytes long.
  std::string name;
  Put16(name, 0);
  Put16(name, 1);
  Put16(name, 18);
  Put16(name, 3);
  Put16(name, 1);
  Put16(name, 0x409);
  Put16(name, 1);
  Put16(name, unsigned(family.size() * 2));
  Put16(name, 0);
  for (char16_t c : family) Put16(name, c);
  // The file header takes 12 bytes and the single directory entry 16, which is why the name table
  // is declared at offset 28. Adding a second table would move that offset and change the count
  // and the search fields. The checksum is left at zero.
  std::string f;
  Put32(f, 0x00010000);
  Put16(f, 1);
  Put16(f, 16);
  Put16(f, 0);
  Put16(f, 0);
  Put32(f, 0x6E616D65);
  Put32(f, 0);
  Put32(f, 28);
  Put32(f, unsigned(name.size()));
  return f + name;
}

constexpr LPCWSTR kPrinter = u"Model Printer";
constexpr LPCWSTR kOther = u"Other Printer";

class FontSubst : public MachineTest {
 protected:
  // Calls the base setup first, since the printers are installed on the machine it provides. The
  // table is global and may survive from an earlier test, so it is dropped before anything can
  // load it. Both printers are opened with full access because the tests cause printer data to be
  // written.
  void SetUp() override {
    MachineTest::SetUp();
    FreeFontSubTable(nullptr);
    ASSERT_TRUE(InstallPrinter(kPrinter, u"C:\\DRIVERS\\MODEL.PDD", u"Model driver"));
    ASSERT_TRUE(InstallPrinter(kOther, u"C:\\DRIVERS\\OTHER.PDD", u"Other driver"));
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, &all));
    ASSERT_TRUE(OpenPrinterW(kOther, &other_, &all));
    Prepare(dm_, kPrinter, printer_);
    Prepare(otherDm_, kOther, other_);
  }
  void TearDown() override {
    // A test may end with its session still open. Discarding it here, while the printer handles in
    // the devmodes are still valid, releases the copies without writing anything.
    for (ENVDEVMODE* dm : {&dm_, &otherDm_})
      if (dm->priv.bFontSubOpen) DDICloseFontSubstitutions(dm, FONTSUB_CLOSE_DISCARD);
    FreeFontSubTable(nullptr);
    ClosePrinter(printer_);
    ClosePrinter(other_);
    MachineTest::TearDown();
  }
  // Builds the smallest devmode the session calls accept: sizes, marker, printer name and handle.
  // The zero fill matters too, as it terminates the device name and leaves the session flag and
  // the copy pointers in their closed state. The name must be shorter than dmDeviceName.
  static void Prepare(ENVDEVMODE& dm, const std::u16string& printer, HANDLE h) {
    std::memset(&dm, 0, sizeof dm);
    for (size_t i = 0; i < printer.size(); ++i) dm.dm.dmDeviceName[i] = printer[i];
    dm.dm.dmSize = ENV_PUBLIC_SIZE;
    dm.dm.dmDriverExtra = ENV_PRIVATE_SIZE;
    dm.priv.wMarker = ENV_MARKER;
    dm.priv.hPrinter = h;
  }
  // Files are numbered from f0.ttf on each call, so a second call in one test reuses the names of
  // the first.
  void InstallFonts(const std::vector<std::u16string>& families) {
    int n = 0;
    for (const auto& f : families) WriteHostFile("drives/c/WINDOWS/Fonts/f" + std::to_string(n++) + ".ttf", Font(f));
  }
  // Given out of alphabetical order, so a sorted host list cannot simply be the installation
  // order. Three of the names also exist as device families; Courier New does not, which makes it
  // the unmapped case in the default mapping.
  void StandardFonts() { InstallFonts({u"Times New Roman", u"Arial", u"Wingdings", u"Courier New"}); }
  // The default profile shares its base name with the first printer's driver file, MODEL.PDD; the
  // second printer's is OTHER.INI.
  std::string Ini(const std::string& name = "MODEL.INI") { return ReadHostFile("drives/c/WINDOWS/" + name); }
  void WriteIni(const std::string& text, const std::string& name = "MODEL.INI") {
    WriteHostFile("drives/c/WINDOWS/" + name, text);
  }
  // "TTSubstTable" of a printer: (host, device) pairs; ok false when absent.
  std::vector<std::pair<std::u16string, std::u16string>> Stored(HANDLE h, bool* present = nullptr,
                                                                 DWORD* bytes = nullptr) {
    // Reads the registry value straight from the printer, bypassing the in-memory table, so it
    // shows what was really written. An absent value and an empty one both give no pairs; only the
    // present flag tells them apart.
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    DWORD type = 0, needed = 0;
    std::vector<BYTE> buf(64 * 1024);
    DWORD rc = GetPrinterDataW(h, u"TTSubstTable", &type, buf.data(), DWORD(buf.size()), &needed);
    if (present) *present = rc == 0;
    if (bytes) *bytes = needed;
    if (rc != 0) return pairs;
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(needed % sizeof(TTSUBST), 0u);
    // Steps through whole 128-byte records; 384 bytes give offsets 0, 128 and 256. A trailing
    // fragment would not be read, but the check above would already have reported it.
    for (DWORD off = 0; off + sizeof(TTSUBST) <= needed; off += sizeof(TTSUBST)) {
      TTSUBST r;
      std::memcpy(&r, buf.data() + off, sizeof r);
      // The search stops at 32 units, so a name that fills its field without a terminator is still
      // read correctly.
      pairs.emplace_back(std::u16string(r.szTrueType, std::find(r.szTrueType, r.szTrueType + 32, 0)),
                         std::u16string(r.szDevice, std::find(r.szDevice, r.szDevice + 32, 0)));
    }
    return pairs;
  }
  std::vector<std::u16string> Hosts(ENVDEVMODE* dm) {
    // The first call passes no buffers and yields only the count; the second fills fixed slots of
    // 32 units, so name i starts at i * 32. The extra zeroed element keeps the pointer non-null
    // when the count is 0 and ends the last name even if it fills its slot.
    LONG n = GetHostFontList(dm, nullptr, nullptr, nullptr);
    std::vector<WCHAR> names(size_t(n) * 32 + 1);
    GetHostFontList(dm, names.data(), nullptr, nullptr);
    std::vector<std::u16string> out;
    for (LONG i = 0; i < n; ++i) out.emplace_back(names.data() + i * 32);
    return out;
  }
  std::vector<std::u16string> Devices(ENVDEVMODE* dm) {
    // Same two-step read as for the hosts. The order of this list matters, because the indices in
    // the substitution table refer to positions in it.
    LONG n = GetDeviceFontList(dm, nullptr);
    std::vector<WCHAR> names(size_t(n) * 32 + 1);
    GetDeviceFontList(dm, names.data());
    std::vector<std::u16string> out;
    for (LONG i = 0; i < n; ++i) out.emplace_back(names.data() + i * 32);
    return out;
  }
  // The device family substituting each host family ("" for none).
  std::vector<std::u16string> Mapping(ENVDEVMODE* dm) {
    // Resolves each host's index through the sorted device list, with a negative index meaning no
    // substitute. Index 0 is a real device, "Albertus Extra Bold", so it must not be taken as
    // none. An index past the list throws from at() and fails the test.
    auto devices = Devices(dm);
    LONG n = GetHostFontList(dm, nullptr, nullptr, nullptr);
    std::vector<LONG> idx(size_t(n) + 1);
    GetHostFontList(dm, nullptr, idx.data(), nullptr);
    std::vector<std::u16string> out;
    for (LONG i = 0; i < n; ++i) out.push_back(idx[i] < 0 ? u"" : devices.at(size_t(idx[i])));
    return out;
  }
  ENVDEVMODE dm_, otherDm_;
  HANDLE printer_ = nullptr, other_ = nullptr;
};

// ---- The table ----------------------------------------------------------------------

TEST_F(FontSubst, FaceTableHasSeventeenFamilies) {
  ASSERT_EQ(_FT_NumFaces, 73);
  // The counter advances only when a row's family is exactly one above it, so families 1, 1, 2, 3
  // count as 3. A row numbered below the current count fails at once, which keeps the rows of a
  // family together.
  int families = 0;
  for (int i = 0; i < _FT_NumFaces; ++i) {
    ASSERT_GE(_FT_FaceTable[i].wFamily, families);
    if (_FT_FaceTable[i].wFamily == families + 1) ++families;
  }
  EXPECT_EQ(families, 17);
  EXPECT_EQ(_FT_FaceTable[71].wPitchFamily, 0);  // the second "Wingdings" row
}

TEST_F(FontSubst, FirstBuildWritesTheDefaults) {
  StandardFonts();
  HGLOBAL table = LoadFontSubTable(&dm_);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(dm_.priv.pFontSubstTable, static_cast<void*>(table));
  // A second load for the same devmode must hand back the existing table instead of building
  // another.
  EXPECT_EQ(LoadFontSubTable(&dm_), table);

  EXPECT_EQ(Hosts(&dm_), (std::vector<std::u16string>{u"Arial", u"Courier New", u"Times New Roman", u"Wingdings"}));
  auto devices = Devices(&dm_);
  ASSERT_EQ(devices.size(), 17u);
  EXPECT_TRUE(std::is_sorted(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
    return lstrcmpiW(a.c_str(), b.c_str()) < 0;
  }));
  EXPECT_EQ(devices.front(), u"Albertus Extra Bold");
  // With no profile to read, a host is paired with the device family of the same name. Courier New
  // has no such device and stays empty, hence three entries in the profile and three records in
  // the registry from four hosts.
  EXPECT_EQ(Mapping(&dm_), (std::vector<std::u16string>{u"Arial", u"", u"Times New Roman", u"Wingdings"}));

  const std::string ini = Ini();
  EXPECT_NE(ini.find("[SubFontCount]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Count=3"), std::string::npos) << ini;
  EXPECT_NE(ini.find("[SubFonts]"), std::string::npos);
  for (const char* line : {"Arial=Arial", "Times New Roman=Times New Roman", "Wingdings=Wingdings"})
    EXPECT_NE(ini.find(line), std::string::npos) << line;
  EXPECT_EQ(ini.find("Courier New"), std::string::npos);

  DWORD bytes = 0;
  auto stored = Stored(printer_, nullptr, &bytes);
  EXPECT_EQ(bytes, 3u * 128u);
  EXPECT_EQ(stored, (std::vector<std::pair<std::u16string, std::u16string>>{
                        {u"Arial", u"Arial"}, {u"Times New Roman", u"Times New Roman"}, {u"Wingdings", u"Wingdings"}}));
}

TEST_F(FontSubst, SavedSubstitutionsAreApplied) {
  StandardFonts();
  struct Case {
    const char* ini;
    std::vector<std::u16string> mapping;  // Arial, Courier New, Times New Roman, Wingdings
  } cases[] = {
      // Count 0: nothing applied, nothing written.
      {"[SubFontCount]\nCount=0\n[SubFonts]\nArial=Arial\n", {u"", u"", u"", u""}},
      // Both look-ups ignore case; unknown device or host families are dropped.
      {"[SubFontCount]\nCount=4\n[SubFonts]\nWINGDINGS=wingdings\narial=CG TIMES\nNo Such Family=Arial\n"
       "Times New Roman=No Such Device\n",
       {u"CG Times", u"", u"", u"Wingdings"}},
      // A count far beyond the lines present reads only the lines.
      {"[SubFontCount]\nCount=2000000000\n[SubFonts]\nCourier New=Courier\n", {u"", u"Courier", u"", u""}},
      // A count below the lines present reads only the first lines.
      {"[SubFontCount]\nCount=1\n[SubFonts]\nCourier New=Courier\nArial=Univers\n", {u"", u"Courier", u"", u""}},
      // A key longer than any family name is ignored.
      {"[SubFontCount]\nCount=1\n[SubFonts]\nAn Extremely Long Family Name Beyond 32=Arial\n", {u"", u"", u"", u""}},
  };
  for (const Case& c : cases) {
    // Without this the loop would keep getting the table built for the previous case, and the new
    // profile text would not be read.
    FreeFontSubTable(&dm_);
    WriteIni(c.ini);
    ASSERT_NE(LoadFontSubTable(&dm_), nullptr) << c.ini;
    EXPECT_EQ(Mapping(&dm_), c.mapping) << c.ini;
    EXPECT_EQ(Ini(), c.ini) << "building rewrote the profile";
    // Starts as true so that the query itself has to clear it. An existing profile, even one with
    // Count=0, suppresses the defaults, and loading from it leaves both the profile and the
    // registry alone.
    bool present = true;
    Stored(printer_, &present);
    EXPECT_FALSE(present) << c.ini;
  }
}

TEST_F(FontSubst, NoTrueTypeFamilyNoTable) {
  // A leftover pointer value shows that a failed load actively resets the field to null.
  dm_.priv.pFontSubstTable = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(LoadFontSubTable(&dm_), nullptr);
  EXPECT_EQ(dm_.priv.pFontSubstTable, nullptr);
  EXPECT_EQ(hFontSubs, nullptr);
  EXPECT_EQ(GetHostFontList(&dm_, nullptr, nullptr, nullptr), 0);
  // Opening needs at least one host family. The refusal must leave the devmode closed, with no
  // copy attached, as the next two checks show.
  EXPECT_EQ(DDIOpenFontSubstitutions(&dm_), FONTSUB_ERR_COUNTS);
  EXPECT_EQ(dm_.priv.bFontSubOpen, 0);
  EXPECT_EQ(dm_.priv.pSubTable, nullptr);
}

TEST_F(FontSubst, TableBelongsToItsPrinter) {
  StandardFonts();
  WriteIni("[SubFontCount]\nCount=1\n[SubFonts]\nArial=Univers\n", "OTHER.INI");
  ASSERT_NE(LoadFontSubTable(&dm_), nullptr);
  EXPECT_EQ(Mapping(&dm_)[0], u"Arial");
  // Loading for the second printer replaces the current table, so from here the first devmode no
  // longer owns one.
  ASSERT_NE(LoadFontSubTable(&otherDm_), nullptr);
  EXPECT_EQ(Mapping(&otherDm_)[0], u"Univers");
  // The first devmode's table is gone: its accessors refuse rather than
  // serve the other printer's table.
  EXPECT_EQ(GetDeviceFontList(&dm_, nullptr), 0);
  // Four entries of -1, one per host, would clear the mappings if accepted. The refused update
  // returns 0 and writes to neither profile, which is why the final reload still finds Arial
  // mapped to Arial.
  std::vector<LONG> none(4, -1);
  EXPECT_EQ(UpdateFontSubList(&dm_, none.data()), 0);
  EXPECT_EQ(Mapping(&otherDm_)[0], u"Univers");
  EXPECT_EQ(Ini("OTHER.INI"), "[SubFontCount]\nCount=1\n[SubFonts]\nArial=Univers\n");
  EXPECT_EQ(Ini().find("Univers"), std::string::npos);
  // Loading again gives the first printer its own substitutions.
  ASSERT_NE(LoadFontSubTable(&dm_), nullptr);
  EXPECT_EQ(Mapping(&dm_)[0], u"Arial");
}

TEST_F(FontSubst, WritingNothingClearsTheStoredTable) {
  StandardFonts();
  ASSERT_NE(LoadFontSubTable(&dm_), nullptr);
  ASSERT_EQ(Stored(printer_).size(), 3u);
  std::vector<LONG> none(4, -1);
  EXPECT_EQ(UpdateFontSubList(&dm_, none.data()), 0);
  // Both start at the opposite of the expected result, so the query must set them. Clearing leaves
  // the value present with zero length, unlike a printer for which nothing was ever written.
  bool present = false;
  DWORD bytes = 1;
  EXPECT_TRUE(Stored(printer_, &present, &bytes).empty());
  EXPECT_TRUE(present);
  EXPECT_EQ(bytes, 0u);
  EXPECT_NE(Ini().find("Count=0"), std::string::npos);
  EXPECT_EQ(Ini().find("Arial="), std::string::npos);
}

TEST_F(FontSubst, OutOfRangeIndicesWriteNothingForThatFamily) {
  StandardFonts();
  ASSERT_NE(LoadFontSubTable(&dm_), nullptr);
  // With 17 devices the valid indices are 0 to 16, so 17 is the first one past the end. Only
  // Wingdings, with index 0, gets a substitute, and the return value of 1 is the number of
  // substitutions written.
  std::vector<LONG> idx = {17, 1000000, -7, 0};
  EXPECT_EQ(UpdateFontSubList(&dm_, idx.data()), 1);
  EXPECT_EQ(Mapping(&dm_), (std::vector<std::u16string>{u"", u"", u"", u"Albertus Extra Bold"}));
}

TEST(FontNames, Match) {
  // Exactly fills a 32-unit name slot, the longest name the fixed-size records can hold, leaving
  // no room for a terminator.
  const std::u16string n32 = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  ASSERT_EQ(n32.size(), 32u);
  WCHAR slot32[32];
  std::memcpy(slot32, n32.data(), 64);  // not terminated
  struct Case {
    std::u16string name, candidate;
    BOOL match;
  } cases[] = {
      {u"Arial", u"arial", TRUE},
      {u"Arial", u"Arial Black", FALSE},
      {u"Arial Black", u"Arial", FALSE},
      {u"", u"", FALSE},
      {u"Times", u"Times New Roman", FALSE},
      {n32, n32, TRUE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FontNamesMatch(c.name.c_str(), c.candidate.c_str()), c.match)
        << std::string(c.name.begin(), c.name.end());
  // The comparison has to stop after 32 units here, as nothing ends the slot. The 31-character
  // name on the next line agrees up to its terminator and must still be refused, so a matching
  // prefix is not enough.
  EXPECT_TRUE(FontNamesMatch(slot32, slot32));
  EXPECT_FALSE(FontNamesMatch(slot32, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"));
  EXPECT_FALSE(FontNamesMatch(nullptr, u"Arial"));
}

TEST(FontNames, QuickSortGivesAscendingOrder) {
  // No two names are equal when case is ignored, which allows the strict less-than check below.
  // Mixed case such as "CG Times" and "cg omega" separates case-blind order from plain code order.
  std::vector<std::u16string> names = {u"Wingdings", u"arial", u"Courier", u"CG Times", u"cg omega",
                                       u"Univers", u"Times New Roman", u"Symbol", u"b", u"A"};
  // A fixed seed makes a failing order repeatable.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(names.begin(), names.end(), rng);
    // Sorts each prefix of the shuffled names, from 0 to 10 entries, so the empty and
    // single-element calls are covered as well.
    for (size_t count = 0; count <= names.size(); ++count) {
      std::vector<FONTSUBHOST> entries(count);
      for (size_t i = 0; i < count; ++i) {
        std::memset(&entries[i], 0, sizeof(FONTSUBHOST));
        std::copy(names[i].begin(), names[i].end(), entries[i].szName);
        // Remembers where the name came from. After sorting, looking the name up by this index
        // shows whether name and index travelled together.
        entries[i].lIndex = LONG(i);
      }
      FS_qsort(entries.data(), int(count), sizeof(FONTSUBHOST));
      for (size_t i = 1; i < count; ++i)
        ASSERT_LT(lstrcmpiW(entries[i - 1].szName, entries[i].szName), 0);
      for (const FONTSUBHOST& e : entries)  // each record moved whole
        ASSERT_EQ(std::u16string(e.szName), names[size_t(e.lIndex)]);
    }
  }
}

// ---- Sessions -----------------------------------------------------------------------

TEST_F(FontSubst, DevmodeAndStateChecks) {
  StandardFonts();
  ENVDEVMODE bad = dm_;
  bad.priv.wMarker = 0;
  WCHAR name[32];
  SHORT count = 0;
  // A null devmode and one with a wrong marker get the same answer from all six calls, although
  // neither has a session open: the devmode check comes before the state check.
  for (ENVDEVMODE* dm : {static_cast<ENVDEVMODE*>(nullptr), &bad}) {
    EXPECT_EQ(DDIOpenFontSubstitutions(dm), FONTSUB_ERR_DEVMODE);
    EXPECT_EQ(DDIGetSubstitutionFontList(dm, 1, nullptr, nullptr, nullptr, &count, nullptr), FONTSUB_ERR_DEVMODE);
    EXPECT_EQ(DDIGetSubstitutionFont(dm, u"Arial", name), FONTSUB_ERR_DEVMODE);
    EXPECT_EQ(DDISetSubstitutionFont(dm, u"Arial", nullptr), FONTSUB_ERR_DEVMODE);
    EXPECT_EQ(DDICloseFontSubstitutions(dm, 0), FONTSUB_ERR_DEVMODE);
    EXPECT_EQ(DDISetDefaultFontSubstitution(dm), FONTSUB_ERR_DEVMODE);
  }
  EXPECT_EQ(DDIGetSubstitutionFontList(&dm_, 1, nullptr, nullptr, nullptr, &count, nullptr), FONTSUB_ERR_CLOSED);
  EXPECT_EQ(DDIGetSubstitutionFont(&dm_, u"Arial", name), FONTSUB_ERR_CLOSED);
  EXPECT_EQ(DDISetSubstitutionFont(&dm_, u"Arial", nullptr), FONTSUB_ERR_CLOSED);
  EXPECT_EQ(DDICloseFontSubstitutions(&dm_, 0), FONTSUB_ERR_CLOSED);
  EXPECT_EQ(DDISetDefaultFontSubstitution(&dm_), FONTSUB_ERR_CLOSED);

  ASSERT_EQ(DDIOpenFontSubstitutions(&dm_), FONTSUB_OK);
  EXPECT_EQ(dm_.priv.nSubHostFonts, 4);
  EXPECT_EQ(dm_.priv.nSubDevFonts, 17);
  EXPECT_EQ(DDIOpenFontSubstitutions(&dm_), FONTSUB_ERR_OPEN);
  // An unknown close mode is rejected without ending the session, so the caller can still close it
  // properly. The copies must survive, as the next two checks confirm.
  EXPECT_EQ(DDICloseFontSubstitutions(&dm_, 2), FONTSUB_ERR_MODE);
  EXPECT_EQ(dm_.priv.bFontSubOpen, 1);
  EXPECT_NE(dm_.priv.pSubTable, nullptr);
  EXPECT_EQ(DDICloseFontSubstitutions(&dm_, FONTSUB_CLOSE_DISCARD), FONTSUB_OK);
  EXPECT_EQ(dm_.priv.bFontSubOpen, 0);
  EXPECT_EQ(dm_.priv.pSubTable, nullptr);
  EXPECT_EQ(dm_.priv.pSubHostNames, nullptr);
  EXPECT_EQ(dm_.priv.pSubDevNames, nullptr);
  EXPECT_EQ(DDICloseFontSubstitutions(&dm_, FONTSUB_CLOSE_DISCARD), FONTSUB_ERR_CLOSED);
}

TEST_F(FontSubst, ListRequests) {
  StandardFonts();
  ASSERT_EQ(DDIOpenFontSubstitutions(&dm_), FONTSUB_OK);
  std::vector<WCHAR> dev(17 * 32), host(4 * 32);
  // 99 is not a valid result, so the -1 checked later for Courier New must have been written by a
  // call.
  std::vector<LONG> idx(4, 99);
  SHORT dc = 0, hc = 0;
  // Each failing row withholds one pointer that its request needs, or uses a request value that is
  // refused. Requests 1 and 2 ask for the host and device counts, 4 and 8 for host and device
  // names, 16 for the indices. The sums 3 and 28 are accepted, but 5, which is 1 + 4, is not. In
  // 0x10003 only the low 16 bits count, leaving 3.
  struct Case {
    DWORD request;
    bool devNames, devCount, hostNames, hostCount, indices;
    LONG code;
  } cases[] = {
      {1, true, true, true, false, true, FONTSUB_ERR_HOST_COUNT},
      {2, true, false, true, true, true, FONTSUB_ERR_DEVICE_COUNT},
      {3, true, true, true, false, true, FONTSUB_ERR_HOST_COUNT},
      {3, true, false, true, true, true, FONTSUB_ERR_DEVICE_COUNT},
      {4, true, true, false, true, true, FONTSUB_ERR_NAMES},
      {8, false, true, true, true, true, FONTSUB_ERR_NAMES},
      {16, true, true, true, true, false, FONTSUB_ERR_TABLE},
      {28, false, true, true, true, true, FONTSUB_ERR_NAMES},
      {28, true, true, false, true, true, FONTSUB_ERR_NAMES},
      {28, true, true, true, true, false, FONTSUB_ERR_TABLE},
      {5, true, true, true, true, true, FONTSUB_ERR_REQUEST},
      {0, true, true, true, true, true, FONTSUB_ERR_REQUEST},
      {0x10003, true, true, true, true, true, FONTSUB_OK},  // taken as 16 bits
      {28, true, true, true, true, true, FONTSUB_OK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DDIGetSubstitutionFontList(&dm_, c.request, c.devNames ? dev.data() : nullptr,
                                         c.devCount ? &dc : nullptr, c.hostNames ? host.data() : nullptr,
                                         c.hostCount ? &hc : nullptr, c.indices ? idx.data() : nullptr),
              c.code)
        << c.request;
  }
  EXPECT_EQ(dc, 17);
  EXPECT_EQ(hc, 4);
  EXPECT_EQ(std::u16string(host.data() + 32), u"Courier New");
  EXPECT_EQ(std::u16string(dev.data()), u"Albertus Extra Bold");
  EXPECT_EQ(idx[1], -1);
  // The session keeps its own copy of what it hands out, and later get and set calls work on that.
  // Sizes are in bytes: 2 per name unit and 4 per index.
  EXPECT_EQ(std::memcmp(dm_.priv.pSubHostNames, host.data(), host.size() * 2), 0);
  EXPECT_EQ(std::memcmp(dm_.priv.pSubTable, idx.data(), idx.size() * 4), 0);
}

TEST_F(FontSubst, GetAndSetWorkOnTheCopies) {
  StandardFonts();
  ASSERT_EQ(DDIOpenFontSubstitutions(&dm_), FONTSUB_OK);
  WCHAR name[32] = u"junk";
  // Opening alone does not fill the name copies, so even an installed family is unknown until a
  // list request has read them.
  EXPECT_EQ(DDIGetSubstitutionFont(&dm_, u"Arial", name), FONTSUB_ERR_HOST);  // names not read yet
  std::vector<WCHAR> dev(17 * 32), host(4 * 32);
  std::vector<LONG> idx(4);
  // Request 28 reads both name lists and the indices in one call; it does not need the count
  // pointers, so they may be null.
  ASSERT_EQ(DDIGetSubstitutionFontList(&dm_, 28, dev.data(), nullptr, host.data(), nullptr, idx.data()), FONTSUB_OK);

  EXPECT_EQ(DDIGetSubstitutionFont(&dm_, u"arial", name), FONTSUB_OK);
  EXPECT_EQ(std::u16string(name), u"Arial");
  // Filled without a terminator, so the empty string checked below can only come from the failing
  // call clearing the output.
  std::fill(name, name + 32, u'x');
  EXPECT_EQ(DDIGetSubstitutionFont(&dm_, u"Courier New", name), FONTSUB_ERR_UNMAPPED);
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(DDIGetSubstitutionFont(&dm_, u"", name), FONTSUB_ERR_HOST);
  EXPECT_EQ(DDIGetSubstitutionFont(&dm_, nullptr, name), FONTSUB_ERR_HOST);
  // Courier is a device family, not a host family, and being the start of "Courier New" does not
  // make it match.
  EXPECT_EQ(DDIGetSubstitutionFont(&dm_, u"Courier", name), FONTSUB_ERR_HOST);
  EXPECT_EQ(DDIGetSubstitutionFont(&dm_, u"Arial", nullptr), FONTSUB_ERR_DEVICE);

  // A null device removes the substitution, while an empty device name is an error. The last two
  // rows succeed and change the session copy: Courier New gains Courier and Arial loses its entry.
  // Lookup ignores case, and the device's own spelling is what is read back.
  struct Case {
    LPCWSTR host, device;
    LONG code;
  } cases[] = {
      {u"Courier New", u"No Such Device", FONTSUB_ERR_DEVICE},
      {u"Courier New", u"", FONTSUB_ERR_DEVICE},
      {u"", u"Courier", FONTSUB_ERR_HOST},
      {u"No Such Family", u"Courier", FONTSUB_ERR_HOST},
      {u"courier new", u"COURIER", FONTSUB_OK},
      {u"Arial", nullptr, FONTSUB_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(DDISetSubstitutionFont(&dm_, c.host, c.device), c.code);
  EXPECT_EQ(DDIGetSubstitutionFont(&dm_, u"Courier New", name), FONTSUB_OK);
  EXPECT_EQ(std::u16string(name), u"Courier");
  EXPECT_EQ(DDIGetSubstitutionFont(&dm_, u"Arial", name), FONTSUB_ERR_UNMAPPED);
  // Only the copy changed.
  EXPECT_EQ(Mapping(&dm_), (std::vector<std::u16string>{u"Arial", u"", u"Times New Roman", u"Wingdings"}));

  // Commit carries the copied indices to the table, the profile and the registry together. Arial
  // now has no substitute, so it disappears from the profile and the registry instead of being
  // stored with an empty device.
  ASSERT_EQ(DDICloseFontSubstitutions(&dm_, FONTSUB_CLOSE_COMMIT), FONTSUB_OK);
  EXPECT_EQ(Mapping(&dm_), (std::vector<std::u16string>{u"", u"Courier", u"Times New Roman", u"Wingdings"}));
  EXPECT_NE(Ini().find("Courier New=Courier"), std::string::npos);
  EXPECT_EQ(Ini().find("Arial="), std::string::npos);
  EXPECT_EQ(Stored(printer_), (std::vector<std::pair<std::u16string, std::u16string>>{
                                  {u"Courier New", u"Courier"}, {u"Times New Roman", u"Times New Roman"},
                                  {u"Wingdings", u"Wingdings"}}));
}

TEST_F(FontSubst, DiscardLeavesEverythingAsItWas) {
  StandardFonts();
  ASSERT_EQ(DDIOpenFontSubstitutions(&dm_), FONTSUB_OK);
  // Taken after the open, because opening builds the table and writes the defaults; an earlier
  // snapshot would differ for that reason alone.
  const std::string ini = Ini();
  DWORD bytes = 0;
  auto stored = Stored(printer_, nullptr, &bytes);
  std::vector<WCHAR> dev(17 * 32), host(4 * 32);
  std::vector<LONG> idx(4);
  ASSERT_EQ(DDIGetSubstitutionFontList(&dm_, 28, dev.data(), nullptr, host.data(), nullptr, idx.data()), FONTSUB_OK);
  ASSERT_EQ(DDISetSubstitutionFont(&dm_, u"Arial", u"Univers"), FONTSUB_OK);
  ASSERT_EQ(DDISetSubstitutionFont(&dm_, u"Wingdings", nullptr), FONTSUB_OK);
  ASSERT_EQ(DDICloseFontSubstitutions(&dm_, FONTSUB_CLOSE_DISCARD), FONTSUB_OK);
  EXPECT_EQ(Ini(), ini);
  DWORD after = 0;
  EXPECT_EQ(Stored(printer_, nullptr, &after), stored);
  EXPECT_EQ(after, bytes);
  EXPECT_EQ(Mapping(&dm_), (std::vector<std::u16string>{u"Arial", u"", u"Times New Roman", u"Wingdings"}));
}

TEST_F(FontSubst, CommitWithoutReadingTheIndicesKeepsTheTable) {
  StandardFonts();
  ASSERT_EQ(DDIOpenFontSubstitutions(&dm_), FONTSUB_OK);
  // No list request was made, so the session never received the indices. Commit must not treat
  // that as "no substitutions", which would clear all three default mappings.
  ASSERT_EQ(DDICloseFontSubstitutions(&dm_, FONTSUB_CLOSE_COMMIT), FONTSUB_OK);
  EXPECT_EQ(Mapping(&dm_), (std::vector<std::u16string>{u"Arial", u"", u"Times New Roman", u"Wingdings"}));
  EXPECT_EQ(Stored(printer_).size(), 3u);
}

TEST_F(FontSubst, DefaultsWriteThroughAndKeepTheSessionOpen) {
  StandardFonts();
  // Only Arial is mapped, and to a device that is not its default, so the reset has something to
  // replace and two entries to add.
  WriteIni("[SubFontCount]\nCount=1\n[SubFonts]\nArial=Univers\n");
  ASSERT_EQ(DDIOpenFontSubstitutions(&dm_), FONTSUB_OK);
  std::vector<WCHAR> dev(17 * 32), host(4 * 32);
  std::vector<LONG> idx(4);
  ASSERT_EQ(DDIGetSubstitutionFontList(&dm_, 28, dev.data(), nullptr, host.data(), nullptr, idx.data()), FONTSUB_OK);
  WCHAR name[32];
  ASSERT_EQ(DDIGetSubstitutionFont(&dm_, u"Arial", name), FONTSUB_OK);
  EXPECT_EQ(std::u16string(name), u"Univers");
  ASSERT_EQ(DDISetDefaultFontSubstitution(&dm_), FONTSUB_OK);
  EXPECT_EQ(dm_.priv.bFontSubOpen, 1);
  // No new list request is made in between, so the reset must also have refreshed the indices held
  // by the session.
  ASSERT_EQ(DDIGetSubstitutionFont(&dm_, u"Arial", name), FONTSUB_OK);
  EXPECT_EQ(std::u16string(name), u"Arial");
  EXPECT_EQ(Mapping(&dm_), (std::vector<std::u16string>{u"Arial", u"", u"Times New Roman", u"Wingdings"}));
  EXPECT_NE(Ini().find("Count=3"), std::string::npos);
  EXPECT_EQ(Stored(printer_).size(), 3u);
}

TEST_F(FontSubst, CommitAfterAnotherPrinterTookTheTable) {
  StandardFonts();
  ASSERT_EQ(DDIOpenFontSubstitutions(&dm_), FONTSUB_OK);
  std::vector<WCHAR> dev(17 * 32), host(4 * 32);
  std::vector<LONG> idx(4);
  ASSERT_EQ(DDIGetSubstitutionFontList(&dm_, 28, dev.data(), nullptr, host.data(), nullptr, idx.data()), FONTSUB_OK);
  ASSERT_EQ(DDISetSubstitutionFont(&dm_, u"Arial", u"Univers"), FONTSUB_OK);
  // Takes the current table away while the first session is open with an uncommitted change. The
  // load also writes the second printer's defaults, so its profile and registry value are recorded
  // only afterwards.
  ASSERT_NE(LoadFontSubTable(&otherDm_), nullptr);
  const std::string otherIni = Ini("OTHER.INI");
  auto otherStored = Stored(other_);
  // The commit has to succeed although the current table belongs to the other printer, because the
  // edited indices live in this devmode's session.
  ASSERT_EQ(DDICloseFontSubstitutions(&dm_, FONTSUB_CLOSE_COMMIT), FONTSUB_OK);
  // Written for this printer only.
  EXPECT_NE(Ini().find("Arial=Univers"), std::string::npos);
  EXPECT_EQ(Stored(printer_).front(), (std::pair<std::u16string, std::u16string>{u"Arial", u"Univers"}));
  EXPECT_EQ(Ini("OTHER.INI"), otherIni);
  EXPECT_EQ(Stored(other_), otherStored);
}

}  // namespace
