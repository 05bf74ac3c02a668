/*
 * Exercises the binary form of a printer configuration: a fixed block of 1364 bytes with a header
 * and the section descriptors, followed by the data of the sections that have any. The tests go
 * from sizing, allocating, locking and freeing sections to storing them as one byte image and
 * reading that image back from a file. BuildSample makes a small consistent configuration, Stored
 * turns it into an image, and several tests patch the image at fixed offsets to see what
 * ReadCfgBinary refuses. Sections own global memory, so a configuration that was built or read
 * must go to FreeSectionHandles.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/cfgbinary.h"
#include "machine_fixture.h"
#include "plat/memory.h"

namespace {

std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

DWORD GetDword(const std::string& b, size_t off) {
  DWORD v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}

void PutDword(std::string& b, size_t off, DWORD v) { std::memcpy(&b[off], &v, 4); }

// The header takes 0x5C bytes and a descriptor 24, made of six 4-byte fields: 0 count, 1 size, 2
// total, 3 default index, 4 handle, 5 pointer. Field 2 of section 1 is thus at 0x5C + 24 + 8 =
// 0x7C.
size_t Desc(int section, int field) { return 0x5C + 24 * section + 4 * field; }

// Gives a section its sizes and, after AllocSectionHandles, a byte pattern.
void Describe(CFGBINARY& cfg, int section, DWORD count, DWORD size, DWORD total, LONG def = 0) {
  SECTINFO& s = cfg.aSectInfo[section];
  s.dwCount = count;
  s.dwSize = size;
  s.dwTotal = total;
  s.lDefault = def;
}

// A configuration with a mix of entry forms: 3 papers, 2 resolutions, page
// pixels, one halftone matrix, the insertion codes and an absent code column.
void BuildSample(CFGBINARY& cfg) {
  std::memset(&cfg, 0, sizeof cfg);
  SetCfgDefaults(&cfg);
  cfg.hdr.dwLanguage = CFG_LANG_PCL5;
  cfg.hdr.lCustPaperIndex = 2;
  cfg.hdr.lCustMaxWidth = 8640;
  Describe(cfg, SECT_PAPER_NAMES, 3, 12, 36, 1);
  Describe(cfg, SECT_PAPER_GEOMETRY, 3, 56, 168, 1);
  Describe(cfg, SECT_PAPER_IDS, 3, 2, 6, 1);
  Describe(cfg, SECT_RES_VALUES, 2, 8, 16);
  Describe(cfg, SECT_MODEL, 1, 9, 9);
  Describe(cfg, SECT_FONTMAP_CODES, 4, 2, 0);  // absent whatever count and size say
  Describe(cfg, SECT_HALFTONE_MATRICES, 1, 16, 16);
  Describe(cfg, SECT_HALFTONE_DATA, 1, 64, 64);
  // The total is twice count x size here, 2 x 6 x 8 = 96, because this section holds two blocks.
  Describe(cfg, SECT_PAGE_PIXELS, 6, 8, 96);
  // Allocation goes by dwTotal, so the sizes must be set before it. The blocks must then be locked
  // for the pattern, since pData is null otherwise.
  ASSERT_TRUE(AllocSectionHandles(cfg.aSectInfo, SECT_COUNT));
  ASSERT_TRUE(LockSectionHandles(cfg.aSectInfo, SECT_COUNT));
  for (int i = 0; i < SECT_COUNT; ++i) {
    SECTINFO& s = cfg.aSectInfo[i];
    BYTE* p = static_cast<BYTE*>(s.pData);
    // Starts a section 7 higher than the one before it, modulo 256, so that data stored under the
    // wrong section shows up. Absent sections have a total of 0, so their null pointer is not
    // touched.
    for (DWORD k = 0; k < s.dwTotal; ++k) p[k] = static_cast<BYTE>(i * 7 + k);
  }
  UnlockSectionHandles(cfg.aSectInfo, SECT_COUNT);
  ASSERT_TRUE(SetInsertionCodes(cfg.aSectInfo, g_InsertionCodes, INSERT_PREDEFINED));
}

std::string Stored(const CFGBINARY& cfg) {
  std::string out(GetCfgBinarySize(&cfg), '\0');
  EXPECT_TRUE(StoreCfgBinary(&cfg, reinterpret_cast<BYTE*>(out.data()), out.size()));
  return out;
}

// Takes its own lock on the handle and so works while pData is null. The section must have a
// block.
std::string SectionBytes(const SECTINFO& s) {
  const void* p = GlobalLock(s.hData);
  std::string b = Bytes(p, s.dwTotal);
  GlobalUnlock(s.hData);
  return b;
}

// Owns sample_ for the tests that read files. TearDown frees its sections even when an assertion
// ends a test early, and the zeroed initial value leaves nothing to free for a test that does not
// build the sample.
class CfgFile : public MachineTest {
 protected:
  void TearDown() override {
    FreeSectionHandles(sample_.aSectInfo, SECT_COUNT);
    MachineTest::TearDown();
  }
  CFGBINARY sample_{};
};

}  // namespace

// The block is zeroed first, so a byte that SetCfgDefaults leaves alone must compare as zero, the
// descriptors included. The size is 0x5C + 53 x 24 = 1364.
TEST(CfgBinary, DefaultHeaderBytes) {
  CFGBINARY cfg;
  std::memset(&cfg, 0, sizeof cfg);
  SetCfgDefaults(&cfg);
  std::string b = Bytes(&cfg, sizeof cfg);
  ASSERT_EQ(b.size(), 1364u);
  std::string expected(1364, '\0');
  // The lengths are passed explicitly because the values contain zero bytes, at which a plain C
  // string would end. Values are little-endian: 21 00 is version 33.
  expected.replace(0x04, 2, "\x21\x00", 2);
  expected[0x12] = 0x09;
  expected.replace(0x47, 8, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
  expected[0x4F] = 0x0C;
  expected.replace(0x50, 4, "\x00\xB8\x83\x00", 4);
  expected.replace(0x54, 4, "\x06\x00\x00\x00", 4);
  EXPECT_EQ(b, expected);
}

TEST(CfgBinary, DefaultInsertionCodes) {
  SECTINFO sect[SECT_COUNT] = {};
  ASSERT_TRUE(SetInsertionCodes(sect, g_InsertionCodes, INSERT_PREDEFINED));
  const SECTINFO& s = sect[SECT_INSERT_CODES];
  EXPECT_EQ(s.dwCount, 14u);
  EXPECT_EQ(s.dwSize, 3u);
  EXPECT_EQ(s.dwTotal, 42u);
  EXPECT_EQ(s.pData, nullptr);
  // A code is two characters and a zero: 14 x 3 = 42. The last literal needs no written zero,
  // since the array's own terminator supplies it. Splitting the literals keeps a \0 from merging
  // with the digits after it into a longer octal escape.
  const char expected[] = "00\0" "01\0" "02\0" "03\0" "04\0" "11\0" "12\0" "13\0" "14\0"
                          "21\0" "22\0" "23\0" "24\0" "E1";
  EXPECT_EQ(SectionBytes(s), std::string(expected, 42));
  // A second fill would lose the first block.
  EXPECT_FALSE(SetInsertionCodes(sect, g_InsertionCodes, INSERT_PREDEFINED));
  FreeSectionHandles(sect, SECT_COUNT);
  EXPECT_EQ(sect[SECT_INSERT_CODES].hData, nullptr);
}

TEST(CfgBinary, InsertionCodesWithAddedTypesAndLongerCode) {
  SECTINFO sect[SECT_COUNT] = {};
  const char* codes[16];
  for (int i = 0; i < 14; ++i) codes[i] = g_InsertionCodes[i];
  // One code of three characters widens every entry to 3 + 1 = 4 bytes, and 16 x 4 = 64. Shorter
  // codes are padded with zeros, so E1 at entry 13 fills bytes 52 to 55.
  codes[3] = "F00";
  codes[14] = nullptr;  // unknown types added by the description stay zero
  codes[15] = nullptr;
  ASSERT_TRUE(SetInsertionCodes(sect, codes, 16));
  const SECTINFO& s = sect[SECT_INSERT_CODES];
  EXPECT_EQ(s.dwSize, 4u);
  EXPECT_EQ(s.dwTotal, 64u);
  std::string b = SectionBytes(s);
  EXPECT_EQ(b.substr(12, 4), std::string("F00\0", 4));
  EXPECT_EQ(b.substr(13 * 4, 4), std::string("E1\0\0", 4));
  EXPECT_EQ(b.substr(56), std::string(8, '\0'));
  FreeSectionHandles(sect, SECT_COUNT);
}

// SetSizeInfo takes a length in units from dwSize and replaces it by a size in bytes. A row gives
// the section, the bytes per unit and the units added for a terminator: wide text of 5 characters
// becomes (5 + 1) x 2 = 12, and 3 entries make 36. A length of 0 in a text column keeps the
// section absent, whereas a list without entries gets size 2 and total 0.
TEST(CfgBinary, SetSizeInfoRows) {
  struct Case {
    const char* what;
    SIZEROW row;
    DWORD sizeBefore, entries;
    DWORD count, size, total;
  } cases[] = {
      {"wide text", {SECT_PAPER_NAMES, 2, 1}, 5, 3, 3, 12, 36},
      {"ansi text", {SECT_MODEL, 1, 1}, 8, 1, 1, 9, 9},
      {"paper geometry", {SECT_PAPER_GEOMETRY, 28, 0}, 2, 4, 4, 56, 224},
      {"resolution values", {SECT_RES_VALUES, 8, 0}, 1, 2, 2, 8, 16},
      {"identifiers", {SECT_PAPER_IDS, 2, 0}, 1, 7, 7, 2, 14},
      {"matrix records", {SECT_HALFTONE_MATRICES, 16, 0}, 1, 3, 3, 16, 48},
      {"empty column stays absent", {SECT_FONTMAP_CODES, 2, 1}, 0, 5, 0, 0, 0},
      {"empty list", {SECT_PAPER_NAMES, 2, 1}, 5, 0, 0, 2, 0},
  };
  for (const Case& c : cases) {
    SECTINFO sect[SECT_COUNT] = {};
    sect[c.row.nSection].dwSize = c.sizeBefore;
    SetSizeInfo(sect, &c.row, 1, c.entries);
    const SECTINFO& s = sect[c.row.nSection];
    EXPECT_EQ(s.dwCount, c.count) << c.what;
    EXPECT_EQ(s.dwSize, c.size) << c.what;
    EXPECT_EQ(s.dwTotal, c.total) << c.what;
  }
  // Rows naming no section are skipped.
  SECTINFO sect[SECT_COUNT] = {};
  // -1 and SECT_COUNT are the nearest indexes outside the array; using either would write past one
  // of its ends.
  SIZEROW bad[] = {{-1, 2, 1}, {SECT_COUNT, 2, 1}};
  SetSizeInfo(sect, bad, 2, 3);
  for (const SECTINFO& s : sect) EXPECT_EQ(s.dwTotal, 0u);
}

TEST(CfgBinary, SectionHandlesLockOnceAndFreeClean) {
  SECTINFO sect[SECT_COUNT];
  std::memset(sect, 0xAB, sizeof sect);  // handles and pointers of a foreign image
  InitSectionInfo(sect, SECT_COUNT);
  for (const SECTINFO& s : sect) EXPECT_EQ(Bytes(&s, sizeof s), std::string(24, '\0'));
  // Count and size stay 0 here; the total alone decides whether a section gets a block.
  sect[3].dwTotal = 10;
  sect[40].dwTotal = 32;
  sect[7].hData = reinterpret_cast<HGLOBAL>(0x1234);  // cleared, not used
  sect[7].pData = reinterpret_cast<void*>(0x5678);
  ASSERT_TRUE(AllocSectionHandles(sect, SECT_COUNT));
  EXPECT_EQ(sect[7].hData, nullptr);
  EXPECT_EQ(sect[7].pData, nullptr);
  ASSERT_NE(sect[3].hData, nullptr);
  EXPECT_EQ(GlobalSize(sect[40].hData), 32u);
  EXPECT_EQ(SectionBytes(sect[40]), std::string(32, '\0'));
  ASSERT_TRUE(LockSectionHandles(sect, SECT_COUNT));
  // Locking again must not raise the lock count, otherwise the one unlock below would leave the
  // blocks locked.
  ASSERT_TRUE(LockSectionHandles(sect, SECT_COUNT));
  EXPECT_NE(sect[3].pData, nullptr);
  EXPECT_NE(sect[3].pData, sect[3].hData);
  EXPECT_EQ(GlobalFlags(sect[3].hData) & GMEM_LOCKCOUNT, 1u);
  UnlockSectionHandles(sect, SECT_COUNT);
  EXPECT_EQ(sect[3].pData, nullptr);
  EXPECT_EQ(GlobalFlags(sect[3].hData) & GMEM_LOCKCOUNT, 0u);
  ASSERT_TRUE(LockSectionHandles(sect, SECT_COUNT));
  // Kept aside because freeing clears the field. GlobalFlags then reports the old value as an
  // invalid handle.
  HGLOBAL h = sect[3].hData;
  FreeSectionHandles(sect, SECT_COUNT);  // locked blocks are freed as well
  EXPECT_EQ(sect[3].hData, nullptr);
  EXPECT_EQ(sect[3].pData, nullptr);
  EXPECT_EQ(GlobalFlags(h), static_cast<UINT>(GMEM_INVALID_HANDLE));
}

TEST(CfgBinary, StoredFormLayout) {
  CFGBINARY cfg;
  BuildSample(cfg);
  cfg.hdr.dwReserved0 = 0x11223344;  // the compiler's parse handle is not stored
  std::string b = Stored(cfg);
  // The section totals add up to 453, which makes 1817 bytes.
  EXPECT_EQ(b.size(), 1364u + 36 + 168 + 6 + 16 + 9 + 16 + 64 + 42 + 96);
  EXPECT_EQ(GetDword(b, 0), 0u);
  for (int i = 0; i < SECT_COUNT; ++i) {
    // Handles and pointers mean something only in the running process, so both fields are stored
    // as 0.
    EXPECT_EQ(GetDword(b, Desc(i, 4)), 0u) << i;
    EXPECT_EQ(GetDword(b, Desc(i, 5)), 0u) << i;
  }
  // An absent section keeps the count in its descriptor, so a reader must go by the total.
  EXPECT_EQ(GetDword(b, Desc(SECT_FONTMAP_CODES, 0)), 4u);
  // Section data follow in section order: paper names first, page pixels last.
  EXPECT_EQ(b.substr(1364, 36), SectionBytes(cfg.aSectInfo[SECT_PAPER_NAMES]));
  EXPECT_EQ(b.substr(b.size() - 96), SectionBytes(cfg.aSectInfo[SECT_PAGE_PIXELS]));
  EXPECT_EQ(b.substr(b.size() - 96 - 42, 42),
            SectionBytes(cfg.aSectInfo[SECT_INSERT_CODES]));
  std::string small(b.size() - 1, '\0');
  EXPECT_FALSE(StoreCfgBinary(&cfg, reinterpret_cast<BYTE*>(small.data()), small.size()));
  FreeSectionHandles(cfg.aSectInfo, SECT_COUNT);
}

TEST_F(CfgFile, StoredFormReadsBackByteIdentical) {
  BuildSample(sample_);
  std::string image = Stored(sample_);
  WriteHostFile("drives/c/DRV/MODEL.bdd", image);
  CFGBINARY cfg;
  // Nonzero filler shows whether the reader sets the fields itself instead of relying on a cleared
  // block.
  std::memset(&cfg, 0x5A, sizeof cfg);
  ASSERT_TRUE(ReadCfgBinary(&cfg, u"C:\\DRV\\MODEL.bdd"));
  EXPECT_EQ(cfg.hdr.wVersion, CFG_VERSION);
  EXPECT_EQ(LONG{cfg.hdr.lCustPaperIndex}, 2);  // unaligned: copied, not bound
  EXPECT_EQ(cfg.aSectInfo[SECT_FONTMAP_CODES].hData, nullptr);
  for (int i = 0; i < SECT_COUNT; ++i) {
    const SECTINFO& s = cfg.aSectInfo[i];
    EXPECT_EQ(s.pData, nullptr) << i;  // left unlocked
    if (s.dwTotal) {
      ASSERT_NE(s.hData, nullptr) << i;
      // The blocks must be new ones: both configurations are freed separately, and a shared handle
      // would be freed twice.
      EXPECT_NE(s.hData, sample_.aSectInfo[i].hData) << i;
      EXPECT_EQ(GlobalFlags(s.hData) & GMEM_LOCKCOUNT, 0u) << i;
    }
  }
  EXPECT_EQ(Stored(cfg), image);
  FreeSectionHandles(cfg.aSectInfo, SECT_COUNT);
}

TEST_F(CfgFile, StoredHandlesAndParseWordAreNotTrusted) {
  BuildSample(sample_);
  std::string image = Stored(sample_);
  PutDword(image, 0, 0xDEADBEEF);
  PutDword(image, Desc(SECT_PAPER_NAMES, 4), 0x12345678);
  PutDword(image, Desc(SECT_PAPER_NAMES, 5), 0x9ABCDEF0);
  PutDword(image, Desc(SECT_RES_NAMES, 4), 0x12345678);  // absent section
  WriteHostFile("drives/c/DRV/MODEL.bdd", image);
  CFGBINARY cfg;
  ASSERT_TRUE(ReadCfgBinary(&cfg, u"C:\\DRV\\MODEL.bdd"));
  EXPECT_EQ(cfg.hdr.dwReserved0, 0u);
  EXPECT_NE(cfg.aSectInfo[SECT_PAPER_NAMES].hData, reinterpret_cast<HGLOBAL>(0x12345678));
  EXPECT_EQ(cfg.aSectInfo[SECT_PAPER_NAMES].pData, nullptr);
  // This section has a total of 0 and gets no block; a handle kept from the file would look like
  // one to FreeSectionHandles.
  EXPECT_EQ(cfg.aSectInfo[SECT_RES_NAMES].hData, nullptr);
  EXPECT_EQ(SectionBytes(cfg.aSectInfo[SECT_PAPER_NAMES]),
            SectionBytes(sample_.aSectInfo[SECT_PAPER_NAMES]));
  FreeSectionHandles(cfg.aSectInfo, SECT_COUNT);
}

TEST_F(CfgFile, RefusedStoredForms) {
  BuildSample(sample_);
  const std::string good = Stored(sample_);
  // Many cases keep count x size equal to the total, so that a more specific check has to catch
  // them.
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
  } cases[] = {
      {"empty file", [](std::string& b) { b.clear(); }},
      {"short fixed block", [](std::string& b) { b.resize(1363); }},
      {"fixed block only", [](std::string& b) { b.resize(1364); }},
      {"last section short by one", [](std::string& b) { b.pop_back(); }},
      {"version 32", [](std::string& b) { b[4] = 32; }},
      {"version 0", [](std::string& b) { b[4] = 0; }},
      {"count x size != total",
       [](std::string& b) { PutDword(b, Desc(SECT_PAPER_NAMES, 0), 2); }},
      {"total larger than count x size",
       [](std::string& b) { PutDword(b, Desc(SECT_PAPER_NAMES, 2), 48); }},
      {"odd wide-text size",
       [](std::string& b) {
         // 4 x 9 is still 36, but a wide character takes 2 bytes, so an entry of 9 bytes is
         // impossible.
         PutDword(b, Desc(SECT_PAPER_NAMES, 0), 4);
         PutDword(b, Desc(SECT_PAPER_NAMES, 1), 9);
       }},
      {"paper geometry of one record",
       [](std::string& b) {
         // 6 x 28 is still 168, but an entry must be 56 bytes, two records of 28.
         PutDword(b, Desc(SECT_PAPER_GEOMETRY, 0), 6);
         PutDword(b, Desc(SECT_PAPER_GEOMETRY, 1), 28);
       }},
      {"identifiers of 4 bytes",
       [](std::string& b) {
         PutDword(b, Desc(SECT_PAPER_IDS, 0), 1);
         PutDword(b, Desc(SECT_PAPER_IDS, 1), 6);
         PutDword(b, Desc(SECT_PAPER_IDS, 2), 6);
       }},
      {"page pixels of one block",
       [](std::string& b) { PutDword(b, Desc(SECT_PAGE_PIXELS, 0), 12); }},
      {"threshold data size != total",
       [](std::string& b) { PutDword(b, Desc(SECT_HALFTONE_DATA, 1), 32); }},
      {"model of two entries",
       [](std::string& b) {
         // 3 x 3 is still 9, but the model section holds a single text.
         PutDword(b, Desc(SECT_MODEL, 0), 3);
         PutDword(b, Desc(SECT_MODEL, 1), 3);
       }},
      {"present section with count 0",
       [](std::string& b) { PutDword(b, Desc(SECT_PAPER_IDS, 0), 0); }},
      {"default index past the list",
       [](std::string& b) { PutDword(b, Desc(SECT_PAPER_NAMES, 3), 3); }},
      {"negative default index",
       [](std::string& b) { PutDword(b, Desc(SECT_PAPER_IDS, 3), 0xFFFFFFFF); }},
      {"absurd total",
       [](std::string& b) {
         // 0x7FFFFFF0 x 2 is 0xFFFFFFE0, so the descriptor agrees with itself; the file just has
         // far less data.
         PutDword(b, Desc(SECT_ENV_NAMES, 0), 0x7FFFFFF0);
         PutDword(b, Desc(SECT_ENV_NAMES, 1), 2);
         PutDword(b, Desc(SECT_ENV_NAMES, 2), 0xFFFFFFE0);
       }},
      {"totals that wrap 32 bits",
       [](std::string& b) {
         // Two totals of 0x80000000 add up to 2^32, which is 0 in 32 bits. A 32-bit sum would
         // still match the file's length, so the reader has to add in a wider type.
         for (int s : {SECT_ENV_NAMES, SECT_ENV_VALUES}) {
           PutDword(b, Desc(s, 0), 0x40000000);
           PutDword(b, Desc(s, 1), 2);
           PutDword(b, Desc(s, 2), 0x80000000);
         }
       }},
      {"custom bottom margin 0x80000078", [](std::string& b) { PutDword(b, 0x43, 0x80000078); }},
      {"negative custom left margin", [](std::string& b) { PutDword(b, 0x37, 0xFFFFFFFF); }},
      {"custom maximum width beyond a configuration's lengths",
       [](std::string& b) { PutDword(b, 0x27, CFG_MAX_LENGTH + 1); }},
      {"custom default length beyond a configuration's lengths",
       [](std::string& b) { PutDword(b, 0x33, 0x7FFFFFFF); }},
      {"totals one byte past the data",
       [](std::string& b) {
         // Promises 2 more bytes while the file grows by 1.
         PutDword(b, Desc(SECT_ENV_NAMES, 0), 1);
         PutDword(b, Desc(SECT_ENV_NAMES, 1), 2);
         PutDword(b, Desc(SECT_ENV_NAMES, 2), 2);
         b.resize(b.size() + 1);
       }},
  };
  for (const Case& c : cases) {
    std::string image = good;
    c.spoil(image);
    WriteHostFile("drives/c/DRV/BAD.bdd", image);
    CFGBINARY cfg;
    std::memset(&cfg, 0x5A, sizeof cfg);
    // A refused file must leave the caller's structure as it was, so its whole content is
    // compared.
    const std::string before = Bytes(&cfg, sizeof cfg);
    EXPECT_FALSE(ReadCfgBinary(&cfg, u"C:\\DRV\\BAD.bdd")) << c.what;
    EXPECT_EQ(Bytes(&cfg, sizeof cfg), before) << c.what;
  }
  CFGBINARY cfg;
  EXPECT_FALSE(ReadCfgBinary(&cfg, u"C:\\DRV\\MISSING.bdd"));
  EXPECT_FALSE(ReadCfgBinary(&cfg, u""));
  EXPECT_FALSE(ReadCfgBinary(&cfg, nullptr));
  EXPECT_FALSE(ReadCfgBinary(nullptr, u"C:\\DRV\\BAD.bdd"));
  // 307 characters, beyond the MAX_PATH of 260.
  std::u16string longPath = u"C:\\" + std::u16string(300, u'A') + u".bdd";
  EXPECT_FALSE(ReadCfgBinary(&cfg, longPath.c_str()));
}

// The stored configuration of the monochrome sample model with a custom
// bottom margin of 0x80000078 is refused; with the model's own margin it
// reads.
TEST_F(CfgFile, StoredCustomMarginBeyondTheLengthsIsRefused) {
  std::string image = ReadHostFileAbsolute(std::string(ORRI_SOURCE_DIR) + "/tests/inputs/custom-bottom-0x80000078.bdd");
  // Checked first, since reading the margin from a missing or short file would go outside the
  // string.
  ASSERT_GT(image.size(), 1364u);
  ASSERT_EQ(GetDword(image, 0x43), 0x80000078u);
  CFGBINARY cfg;
  WriteHostFile("drives/c/DRV/BAD.bdd", image);
  EXPECT_FALSE(ReadCfgBinary(&cfg, u"C:\\DRV\\BAD.bdd"));
  PutDword(image, 0x43, 120);
  WriteHostFile("drives/c/DRV/GOOD.bdd", image);
  ASSERT_TRUE(ReadCfgBinary(&cfg, u"C:\\DRV\\GOOD.bdd"));
  FreeSectionHandles(cfg.aSectInfo, SECT_COUNT);
}

TEST_F(CfgFile, TrailingBytesAfterTheSectionsAreIgnored) {
  BuildSample(sample_);
  // The reader takes as many bytes as the totals call for, so four more do no harm in a file.
  WriteHostFile("drives/c/DRV/MODEL.bdd", Stored(sample_) + "junk");
  CFGBINARY cfg;
  ASSERT_TRUE(ReadCfgBinary(&cfg, u"C:\\DRV\\MODEL.bdd"));
  EXPECT_EQ(Stored(cfg), Stored(sample_));
  FreeSectionHandles(cfg.aSectInfo, SECT_COUNT);
}

// The last three characters are replaced with no search for a dot: ABC becomes bdd, and AB is too
// short. Kind 1 gives bdd, kind 2 ptr, and the other kinds tried are refused. A refusal leaves an
// empty string in the buffer, which the comparison in the loop relies on.
TEST(CfgBinaryName, Cases) {
  struct Case {
    const char16_t* path;
    int kind;
    DWORD cch;  // 0 = room enough
    BOOL ok;
    const char16_t* name;
  } cases[] = {
      {u"C:\\D\\X.PDD", 1, 0, TRUE, u"C:\\D\\X.bdd"},
      {u"C:\\D\\X.PDD", 2, 0, TRUE, u"C:\\D\\X.ptr"},
      {u"C:\\D\\X.PDD", 3, 0, FALSE, u""},
      {u"C:\\D\\X.PDD", 0, 0, FALSE, u""},
      {u"C:\\D\\X.PDD", -1, 0, FALSE, u""},
      {u"ABC", 1, 0, TRUE, u"bdd"},
      {u"AB", 1, 0, FALSE, u""},
      {u"", 1, 0, FALSE, u""},
      {u"C:\\D\\X.PDD", 1, 11, TRUE, u"C:\\D\\X.bdd"},  // exactly fits with terminator
      {u"C:\\D\\X.PDD", 1, 10, FALSE, u""},             // one too small
      {u"C:\\D\\X.PDD", 1, 1, FALSE, u""},
  };
  for (const Case& c : cases) {
    const DWORD cch = c.cch ? c.cch : 64;
    // Four guard characters on each side catch writes outside the stated capacity. The path has 10
    // characters, so a capacity of 11 just fits and 10 does not.
    std::vector<WCHAR> buf(cch + 8, u'#');
    WCHAR* out = buf.data() + 4;  // guards before and after the buffer
    EXPECT_EQ(MakeCfgBinaryName(c.path, out, cch, c.kind), c.ok) << c.kind << " " << cch;
    EXPECT_EQ(std::u16string(out), c.name) << c.kind << " " << cch;
    for (int g = 0; g < 4; ++g) {
      EXPECT_EQ(buf[g], u'#');
      EXPECT_EQ(buf[4 + cch + g], u'#');
    }
  }
  WCHAR out[8] = {u'#'};
  EXPECT_FALSE(MakeCfgBinaryName(nullptr, out, 8, 1));
  EXPECT_EQ(out[0], 0);
  EXPECT_FALSE(MakeCfgBinaryName(u"C:\\X.PDD", nullptr, 8, 1));
  // With a capacity of 0 not even the terminator may be written, so the mark must survive, unlike
  // in the null path case above.
  out[0] = u'#';
  EXPECT_FALSE(MakeCfgBinaryName(u"C:\\X.PDD", out, 0, 1));
  EXPECT_EQ(out[0], u'#');
}
