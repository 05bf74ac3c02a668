// The printer-description compiler, run on descriptions read by the real
// reader, with a printer installed so that the forms database is there.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "config/cfgbinary.h"
#include "machine_fixture.h"
#include "pdd/pddcomp.h"
#include "pdd/pddrecord.h"
#include "plat/platform.h"

// A header field by value: the header is packed, so no reference may bind
// to its fields.
#define HDR(c, field) static_cast<decltype(CFGHEADER::field)>((c).cfg.hdr.field)

// Comparisons and printing of the compiled records (found by argument lookup).
static bool operator==(const CFGPAPERGEOMETRY& a, const CFGPAPERGEOMETRY& b) {
  // Byte comparison equals field comparison here because the seven LONG fields fill the record:
  // four records take the 112 bytes that PaperGeometryAndIdentifier expects. A field with padding
  // around it would make this compare garbage.
  return std::memcmp(&a, &b, sizeof a) == 0;
}
// GoogleTest prints a value through this operator when an EXPECT_EQ fails. Without it the message
// would show raw bytes instead of the seven measures.
static std::ostream& operator<<(std::ostream& os, const CFGPAPERGEOMETRY& g) {
  return os << "{" << g.lWidth << ", " << g.lLength << ", " << g.lFeed << ", " << g.lLeft << ", "
            << g.lTop << ", " << g.lPrintWidth << ", " << g.lPrintLength << "}";
}
static bool operator==(const CFGPIXELS& a, const CFGPIXELS& b) { return a.cx == b.cx && a.cy == b.cy; }
static std::ostream& operator<<(std::ostream& os, const CFGPIXELS& p) {
  return os << "{" << p.cx << ", " << p.cy << "}";
}
// The four DWORDs fill the 16-byte record, so memcmp sees no padding. dwReserved takes part too,
// so a nonzero reserved field counts as a difference.
static bool operator==(const CFGHTMATRIX& a, const CFGHTMATRIX& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
static std::ostream& operator<<(std::ostream& os, const CFGHTMATRIX& m) {
  return os << "{" << m.dwWidth << ", " << m.dwHeight << ", " << m.dwReserved << ", " << m.dwOffset << "}";
}

namespace {

// What a compile left behind, copied out of the movable blocks.
struct Compiled {
  // -1 stays when no record could be started, so a check for 0 tells "never parsed" from "parsed
  // without error".
  int parse = -1;
  BOOL ok = FALSE;
  // Copied while the section handles were still alive and kept after they were freed. An hData in
  // here may be tested against null to see whether a section existed, but must not be locked or
  // freed.
  CFGBINARY cfg{};
  // One byte vector per section, dwTotal bytes long. It stays empty for a section that had no
  // handle.
  std::array<std::vector<BYTE>, SECT_COUNT> data;

  const SECTINFO& S(int s) const { return cfg.aSectInfo[s]; }
  // Finds an entry by stepping dwSize bytes: with dwSize 16, entry 1 starts at byte 16. An index
  // past dwCount records a test failure and gives null instead of reading outside the copy. The
  // geometry and page pixel sections hold two blocks of records, which this stride does not
  // address; use Record for them.
  const BYTE* Entry(int s, DWORD i) const {
    const SECTINFO& d = S(s);
    EXPECT_LT(i, d.dwCount) << "section " << s;
    if (i >= d.dwCount || size_t(i + 1) * d.dwSize > data[s].size()) return nullptr;
    return data[s].data() + size_t(i) * d.dwSize;
  }
  // Collects UTF-16 units up to the first zero. An entry that starts with zero gives an empty text
  // and no failure, as with the code of the custom paper; an entry filled to its end without a
  // zero is reported, since a reader would run into the next entry.
  std::u16string Wide(int s, DWORD i) const {
    const BYTE* p = Entry(s, i);
    std::u16string out;
    if (!p) return out;
    // The bound k + 1 keeps the two-byte copy inside the entry even if dwSize were odd.
    for (DWORD k = 0; k + 1 < S(s).dwSize; k += 2) {
      WCHAR c;
      // Copied rather than read through a WCHAR pointer, because the bytes come from a BYTE vector
      // and carry no WCHAR object to point at.
      std::memcpy(&c, p + k, 2);
      if (!c) return out;
      out += c;
    }
    ADD_FAILURE() << "section " << s << " entry " << i << " has no terminator";
    return out;
  }
  // The single-byte counterpart of Wide. Bytes of 0x80 and above pass through unconverted, so a
  // test can compare them with escapes such as \xE9.
  std::string Ansi(int s, DWORD i) const {
    const BYTE* p = Entry(s, i);
    std::string out;
    if (!p) return out;
    for (DWORD k = 0; k < S(s).dwSize; ++k) {
      if (!p[k]) return out;
      out += char(p[k]);
    }
    ADD_FAILURE() << "section " << s << " entry " << i << " has no terminator";
    return out;
  }
  // Takes the section as one run of WORDs, whatever dwSize and dwCount say, so a comparison with
  // an expected list checks the number of entries as well as their values.
  std::vector<WORD> Words(int s) const {
    std::vector<WORD> out(data[s].size() / 2);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!out.empty()) std::memcpy(out.data(), data[s].data(), out.size() * 2);
    return out;
  }
  // Indexes by sizeof(T) and not by dwSize, which lets a test reach the second half of a doubled
  // section: with two papers, geometry record 2 is the landscape record of paper 0. T must be
  // trivially copyable. A missing record is reported as a failure and returned as zeros.
  template <typename T>
  T Record(int s, size_t index) const {
    T t{};
    if ((index + 1) * sizeof(T) <= data[s].size()) {
      std::memcpy(&t, data[s].data() + index * sizeof(T), sizeof(T));
    } else {
      ADD_FAILURE() << "section " << s << " has no record " << index;
    }
    return t;
  }
  // Gives the header as raw bytes, so that tests can pin offsets of the stored format without
  // relying on the struct declaration that the compiler itself uses.
  std::vector<BYTE> Header() const {
    const BYTE* p = reinterpret_cast<const BYTE*>(&cfg);
    return std::vector<BYTE>(p, p + sizeof(CFGHEADER));
  }
  // The offset counts bytes from the start of the header. memcpy is needed because the header is
  // packed and fields lie at offsets such as 0x1F that are not multiples of four.
  DWORD HeaderDword(size_t offset) const {
    DWORD v;
    std::memcpy(&v, reinterpret_cast<const BYTE*>(&cfg) + offset, 4);
    return v;
  }
};

// The smallest description that compiles, with room for more lines.
std::string Minimal(const std::string& extra = "") {
  // The extra lines come last, so A4, Upper and 300dpi keep index 0 in their lists and whatever a
  // test adds to a list counts from 1. The expected indexes in the tests rest on this.
  return "*PDD-QRV: 1.0\n"
         "*Product: \"Test Model\"\n"
         "*Resolution 300dpi/300 dpi: \"300\"\n"
         "*PageSize A4/A4: \"26\"\n"
         "*PaperDimension A4: \"595 842\"\n"
         "*ImageableArea A4: \"12 12 583 830\"\n"
         "*InputSlot Upper/Upper Tray: 1\n" +
         extra;
}

// Gives each test a fresh machine with one installed printer and its open handle. A test writes a
// description to the drive, has it parsed and compiled, and then looks at the detached copy in
// Compiled.
class PddCompile : public MachineTest {
 protected:
  // The base class sets up the machine first, since installing and opening a printer need it. If
  // an ASSERT fails here, GoogleTest skips the test body but still runs TearDown.
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_TRUE(InstallPrinter(u"Orri Test", u"C:\\DRIVERS\\TEST.PDD"));
    // Use access is enough: the compile reads the forms through this handle and changes nothing on
    // the printer.
    PRINTER_DEFAULTSW use = {nullptr, nullptr, PRINTER_ACCESS_USE};
    ASSERT_TRUE(OpenPrinterW(u"Orri Test", &printer_, &use));
  }
  void TearDown() override {
    // The handle is null when SetUp stopped before the printer was opened. It has to be closed
    // while the machine still exists, so before the base TearDown.
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
  }

  void WriteDescription(const std::string& name, const std::string& text) {
    // The host directory drives/c/DRIVERS is what the code under test sees as C:\DRIVERS, the
    // directory Compile reads from.
    WriteHostFile("drives/c/DRIVERS/" + name, text);
  }
  // Copies one model file unchanged, so a model that comes with a second file needs a second call.
  // The ASSERT leaves this helper and not the test; the tests notice a missing file through their
  // own ASSERT on the parse result.
  void CopyModel(const std::string& name) {
    const std::string bytes = ReadHostFileAbsolute(std::string(ORRI_SOURCE_DIR) + "/models/" + name);
    ASSERT_FALSE(bytes.empty()) << name;
    WriteDescription(name, bytes);
  }

  // Reads C:\DRIVERS\<name> and compiles it into a block prefilled with
  // `fill` (all but the first field).
  Compiled Compile(const std::string& name, HANDLE printer, BYTE fill = 0) {
    // Runs the whole life of a compile: start a record, parse into it, prepare the block, compile,
    // copy the results out, release everything. Failures are recorded with EXPECT, because an
    // ASSERT cannot return from a function that yields a value.
    Compiled c;
    HGLOBAL record = PDD_Startup(printer);
    EXPECT_NE(record, nullptr);
    if (!record) return c;
    // Widens character by character, which is correct for ASCII file names and not for others.
    const std::u16string path = u"C:\\DRIVERS\\" + std::u16string(name.begin(), name.end());
    // The result is kept but not acted on; compiling goes on after a parse error, and the caller
    // decides what the code means for its test.
    c.parse = PDD_ParseFile(record, path.c_str());
    HGLOBAL block = GlobalAlloc(GHND, CFGBINARY_SIZE);
    auto* cfg = static_cast<CFGBINARY*>(GlobalLock(block));
    // Simulates a block with old contents. It has to come before the two steps that follow, which
    // would otherwise be overwritten.
    std::memset(cfg, fill, CFGBINARY_SIZE);
    // Resets the section descriptors after the fill. With a fill of 0xA5 they would otherwise hold
    // that pattern as if it were memory handles.
    InitSectionInfo(cfg->aSectInfo, SECT_COUNT);
    // The parsed record travels to the compiler in the first header field. The handle is narrowed
    // to 32 bits on the way, so its value has to fit a DWORD to arrive intact.
    cfg->hdr.dwReserved0 = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(record));
    // The block is movable and the compiler locks it itself, so the lock is given back and the old
    // pointer must not be used after the call.
    GlobalUnlock(block);

    c.ok = PDD_GetConfig(block);

    // Locked again for a new address, as the block may have moved in the meantime.
    cfg = static_cast<CFGBINARY*>(GlobalLock(block));
    // Copied before the sections are freed, so the copy still shows which sections had a handle.
    std::memcpy(&c.cfg, cfg, CFGBINARY_SIZE);
    for (int s = 0; s < SECT_COUNT; ++s) {
      SECTINFO& d = cfg->aSectInfo[s];
      // A non-null pData after the call would mean that the compiler kept a section locked. Both
      // successful and failed compiles have to leave it null.
      EXPECT_EQ(d.pData, nullptr) << "section " << s << " left locked";
      if (!d.hData) continue;
      const BYTE* p = static_cast<const BYTE*>(GlobalLock(d.hData));
      // GlobalSize may be larger than what was asked for, because allocations can be rounded up.
      // That is why the check is "at least" and why dwTotal, not the block size, sets how much is
      // copied.
      EXPECT_GE(GlobalSize(d.hData), d.dwTotal);
      if (p) c.data[s].assign(p, p + d.dwTotal);
      GlobalUnlock(d.hData);
    }
    // The section handles are stored inside the block, so they are freed while it is still locked
    // and before it goes away. The tests that compare block counts depend on this full release.
    FreeSectionHandles(cfg->aSectInfo, SECT_COUNT);
    GlobalUnlock(block);
    GlobalFree(block);
    // The record outlives the compile and is released by its own call; PDD_Startup and
    // PDD_Shutdown form a pair here.
    PDD_Shutdown(record);
    return c;
  }
  // Each call overwrites the same TEST.PDD, so a test may compile several texts in turn and each
  // result stands alone. A text that does not parse is reported here, even where the compile is
  // expected to fail.
  Compiled CompileText(const std::string& text, BYTE fill = 0) {
    WriteDescription("TEST.PDD", text);
    Compiled c = Compile("TEST.PDD", printer_, fill);
    EXPECT_EQ(c.parse, 0);
    return c;
  }

  // Null until OpenPrinterW succeeds, which TearDown relies on.
  HANDLE printer_ = nullptr;
};

// ---------------------------------------------------------------------------
// Failures.

TEST_F(PddCompile, DescriptionsLackingARequiredListFailWithAHeaderOnly) {
  struct Case {
    const char* what;
    std::string text;
  };
  // Each text leaves out one of the three lists and is otherwise sufficient, so the failure can be
  // put down to that list. The Throughput line is there to show up in the header despite the
  // failure.
  const Case cases[] = {
      {"no PageSize",
       "*PDD-QRV: 1.0\n*Resolution 300dpi: \"300\"\n*InputSlot Upper: 1\n*Throughput: 17\n"},
      {"no Resolution",
       "*PDD-QRV: 1.0\n*PageSize A4: \"26\"\n*PaperDimension A4: \"595 842\"\n"
       "*ImageableArea A4: \"12 12 583 830\"\n*InputSlot Upper: 1\n*Throughput: 17\n"},
      {"no InputSlot",
       "*PDD-QRV: 1.0\n*Resolution 300dpi: \"300\"\n*PageSize A4: \"26\"\n"
       "*PaperDimension A4: \"595 842\"\n*ImageableArea A4: \"12 12 583 830\"\n*Throughput: 17\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Counted afresh for every case. Compiled owns only ordinary vectors, so its being alive at
    // the second count does not add a global block.
    const DWORD blocks = PlatGlobalBlockCount();
    const Compiled c = CompileText(k.text);
    EXPECT_FALSE(c.ok);
    // The version is written even when the compile fails; 33 is the 0x21 that other tests find at
    // offset 4.
    EXPECT_EQ(HDR(c, wVersion), 33);
    EXPECT_EQ(HDR(c, dwThroughput), 17u) << "the header is filled anyway";
    for (int s = 0; s < SECT_COUNT; ++s) {
      const SECTINFO& d = c.S(s);
      // A failed compile has to leave all five fields zero. A leftover size or count would make a
      // caller expect data that has no handle.
      EXPECT_TRUE(d.dwCount == 0 && d.dwSize == 0 && d.dwTotal == 0 && !d.hData && !d.pData)
          << "section " << s;
    }
    EXPECT_EQ(PlatGlobalBlockCount(), blocks) << "no block left behind";
  }
}

TEST_F(PddCompile, UnreadableFormsDatabaseFailsTheCompile) {
  // The text itself compiles with a real printer, as other tests show, which leaves the handle as
  // the one cause of the failure. CompileText cannot be used because it always passes printer_.
  WriteDescription("TEST.PDD", Minimal());
  const DWORD blocks = PlatGlobalBlockCount();
  // A handle that is no printer: the forms cannot be enumerated.
  const Compiled c = Compile("TEST.PDD", reinterpret_cast<HANDLE>(0x4321));
  EXPECT_EQ(c.parse, 0);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(HDR(c, wVersion), 33);
  // The forms are needed to number the papers, so without them no section may be delivered, not
  // even lists such as the trays.
  for (int s = 0; s < SECT_COUNT; ++s) EXPECT_EQ(c.S(s).dwTotal, 0u) << "section " << s;
  EXPECT_EQ(PlatGlobalBlockCount(), blocks);
}

TEST_F(PddCompile, BadBlocksAreRefused) {
  EXPECT_FALSE(PDD_GetConfig(nullptr));
  // One byte below the fixed size, the tightest case of a block that cannot hold the header and
  // section table.
  HGLOBAL small = GlobalAlloc(GHND, CFGBINARY_SIZE - 1);
  EXPECT_FALSE(PDD_GetConfig(small));
  GlobalFree(small);

  // A block whose first field holds no parsed record.
  HGLOBAL block = GlobalAlloc(GHND, CFGBINARY_SIZE);
  // GHND clears the block, so the first field is 0 and stands for "no record".
  EXPECT_FALSE(PDD_GetConfig(block));
  auto* cfg = static_cast<CFGBINARY*>(GlobalLock(block));
  // A nonzero value that was never returned by PDD_Startup has to be turned down as well, not just
  // zero.
  cfg->hdr.dwReserved0 = 0x1234;
  GlobalUnlock(block);
  EXPECT_FALSE(PDD_GetConfig(block));
  // Each refused call must balance its own lock. A count left above zero would keep the caller's
  // block fixed in memory.
  EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u) << "the block is unlocked again";
  GlobalFree(block);
}

TEST_F(PddCompile, StaleHeaderBytesAreCleared) {
  // Both outcomes are run, since the failing path also writes a header and must clear it just as
  // thoroughly.
  for (bool complete : {true, false}) {
    SCOPED_TRACE(complete ? "compiled" : "failed");
    const std::string text =
        complete ? Minimal() : "*PDD-QRV: 1.0\n*Resolution 300dpi: \"300\"\n*InputSlot Upper: 1\n";
    // The fill is nonzero in every byte, so a byte the compiler forgets shows up as 0xA5.
    const Compiled c = CompileText(text, 0xA5);
    EXPECT_EQ(c.ok, complete ? TRUE : FALSE);
    const std::vector<BYTE> h = c.Header();
    // Reserved fields and the custom paper limits of a description without one.
    for (size_t o : {0x06, 0x07, 0x08, 0x09}) EXPECT_EQ(h[o], 0) << o;
    // Ends before 0x47 because the index fields must not be zero. The last 40 bytes of the range
    // are the ten custom paper measures, at 0x1F to 0x46.
    for (size_t o = 0x13; o < 0x47; ++o) EXPECT_EQ(h[o], 0) << o;
    for (size_t o = 0x58; o < 0x5C; ++o) EXPECT_EQ(h[o], 0) << o;
    // -1 stands for "none", because 0 is the index of the first paper.
    EXPECT_EQ(HDR(c, lCustPaperIndex), -1);
    EXPECT_EQ(HDR(c, lCustAliasIndex), -1);
  }
}

// ---------------------------------------------------------------------------
// Papers and trays.

TEST_F(PddCompile, PaperGeometryAndIdentifier) {
  const Compiled c = CompileText(Minimal("*PaperFeed A4: LongEdge\n"
                                         "*PageSize Half/Half Sheet: \"99\"\n"
                                         "*PaperDimension Half: \"396 612\"\n"
                                         "*ImageableArea Half.port: \"10 10 386 602\"\n"
                                         "*ImageableArea Half.land: \"10 20 386 592\"\n"
                                         "*PaperFeed Half: Sideways\n"));
  // The result for each paper is two records, portrait and landscape. They are not stored side by
  // side: the portrait records of all papers come first, then the landscape records.
  ASSERT_TRUE(c.ok);
  const SECTINFO& g = c.S(SECT_PAPER_GEOMETRY);
  EXPECT_EQ(g.dwCount, 2u);
  // An entry counts both records of a paper, 2 x 28 bytes, while the count stays at the number of
  // papers: 2 x 56 = 112.
  EXPECT_EQ(g.dwSize, 56u);
  EXPECT_EQ(g.dwTotal, 112u);
  // Measures are tenths of a point: 595 becomes 5950. The area's right and bottom edges turn into
  // extents, 583 - 12 = 571 giving 5710 and 830 - 12 = 818 giving 8180. LongEdge is stored as 1.
  EXPECT_EQ(c.Record<CFGPAPERGEOMETRY>(SECT_PAPER_GEOMETRY, 0),
            (CFGPAPERGEOMETRY{5950, 8420, 1, 120, 120, 5710, 8180}));
  // Record 2 is A4 in landscape. One ImageableArea without a suffix serves both orientations, so
  // it equals record 0.
  EXPECT_EQ(c.Record<CFGPAPERGEOMETRY>(SECT_PAPER_GEOMETRY, 2),
            (CFGPAPERGEOMETRY{5950, 8420, 1, 120, 120, 5710, 8180}));
  // Both records measure the paper in portrait: the landscape area, given
  // in the portrait frame, is stored as given.
  EXPECT_EQ(c.Record<CFGPAPERGEOMETRY>(SECT_PAPER_GEOMETRY, 1),
            (CFGPAPERGEOMETRY{3960, 6120, -1, 100, 100, 3760, 5920}));
  // The .land area differs from the .port area just in its vertical edges: top 20 gives 200 and
  // 592 - 20 = 572 gives 5720. The feed word Sideways is not a known one and comes out as -1; a
  // paper without a PaperFeed line gets 0, as the custom paper tests show.
  EXPECT_EQ(c.Record<CFGPAPERGEOMETRY>(SECT_PAPER_GEOMETRY, 3),
            (CFGPAPERGEOMETRY{3960, 6120, -1, 100, 200, 3760, 5720}));
  // Checks the stored byte order on raw data: 5950 is 0x173E and 8420 is 0x20E4, both low byte
  // first.
  const std::vector<BYTE> a4(c.data[SECT_PAPER_GEOMETRY].begin(), c.data[SECT_PAPER_GEOMETRY].begin() + 8);
  EXPECT_EQ(a4, (std::vector<BYTE>{0x3E, 0x17, 0, 0, 0xE4, 0x20, 0, 0}));
  // A4 is form 9; the half sheet matches the Statement form by size alone.
  EXPECT_EQ(c.Words(SECT_PAPER_IDS), (std::vector<WORD>{9, 6}));
  // Codes are kept as text, not converted to numbers.
  EXPECT_EQ(c.Wide(SECT_PAPER_CODES, 1), u"99");
}

TEST_F(PddCompile, PaperIdentifiersCountFrom257ForDuplicatesAndStrangers) {
  const Compiled c = CompileText(Minimal("*PageSize Letter/Letter: \"2\"\n"
                                         "*PaperDimension Letter: \"612 792\"\n"
                                         "*ImageableArea Letter: \"12 12 600 780\"\n"
                                         "*PageSize Copy/Copy of A4: \"26\"\n"
                                         "*PaperDimension Copy: \"595 842\"\n"
                                         "*ImageableArea Copy: \"12 12 583 830\"\n"
                                         "*CustomPageSize Custom/Custom: 144 144 800 1000\n"
                                         "*PageSize Odd/Odd: \"7\"\n"
                                         "*PaperDimension Odd: \"100 100\"\n"
                                         "*ImageableArea Odd: \"5 5 95 95\"\n"));
  // 256 is set aside for the custom paper wherever it stands in the list. The copy of A4 matches
  // form 9, which the first paper already has, so it gets 257; the odd size matches no form and
  // gets 258.
  ASSERT_TRUE(c.ok);
  // A4, Letter, the copy of A4, the custom paper, the odd size.
  EXPECT_EQ(c.Words(SECT_PAPER_IDS), (std::vector<WORD>{9, 1, 257, 256, 258}));
  // The index is the position in the paper list, where the custom paper follows A4, Letter and the
  // copy.
  EXPECT_EQ(HDR(c, lCustPaperIndex), 3);
  EXPECT_EQ(HDR(c, lCustAliasIndex), -1);
}

TEST_F(PddCompile, TrayIdentifiersCountFrom256ForStrangers) {
  const Compiled c = CompileText(Minimal("*InputSlot Tray1/Tray 1: 2\n"
                                         "*InputSlot MANUAL/Manual: 3\n"
                                         "*InputSlot Tray9/Tray 9: 4\n"
                                         "*InputSlot Cassette: 5\n"));
  ASSERT_TRUE(c.ok);
  // Known keywords get the DMBIN values of Windows: Upper 1, manual 4, Cassette 14, with the
  // capitals of MANUAL accepted. The others are numbered from 256 in order of appearance, so Tray9
  // gets 257 although two known trays surround it.
  EXPECT_EQ(c.Words(SECT_TRAY_IDS), (std::vector<WORD>{1, 256, 4, 257, 14}));
  EXPECT_EQ(c.Wide(SECT_TRAY_NAMES, 4), u"Cassette") << "no translation: the keyword";
  // The code from the description and the identifier are separate columns: this tray has code 4
  // and identifier 257.
  EXPECT_EQ(c.Wide(SECT_TRAY_CODES, 3), u"4");
}

TEST_F(PddCompile, DefaultsGoIntoEverySectionOfTheirList) {
  const Compiled c = CompileText(Minimal("*PageSize Letter: \"2\"\n"
                                         "*PaperDimension Letter: \"612 792\"\n"
                                         "*ImageableArea Letter: \"12 12 600 780\"\n"
                                         "*PageSize A5: \"25\"\n"
                                         "*PaperDimension A5: \"420 595\"\n"
                                         "*ImageableArea A5: \"12 12 408 583\"\n"
                                         "*DefaultPageSize: A5\n"
                                         "*InputSlot Lower: 4\n"
                                         "*DefaultInputSlot: Lower\n"
                                         "*Resolution 600dpi: \"600\"\n"
                                         "*DefaultResolution: 600dpi\n"
                                         "*OutputBin Top: 1\n"
                                         "*OutputBin Rear: 2\n"
                                         "*DefaultOutputBin: Rear\n"));
  ASSERT_TRUE(c.ok);
  // A default is the position of the named item and is repeated in each section of the list, so a
  // reader may take it from any column. A5 is the third paper, hence 2.
  for (int s : {0, 1, 2, 3, 4}) EXPECT_EQ(c.S(s).lDefault, 2) << s;
  for (int s : {5, 6, 7, 8}) EXPECT_EQ(c.S(s).lDefault, 1) << s;
  for (int s : {9, 10, 11, 12}) EXPECT_EQ(c.S(s).lDefault, 1) << s;
  for (int s : {16, 17, 18, 19}) EXPECT_EQ(c.S(s).lDefault, 1) << s;
  // Sections that belong to no list with a default keep 0. Section 14 is even absent here, and its
  // default still has to be 0.
  for (int s : {13, 14, 38, 39}) EXPECT_EQ(c.S(s).lDefault, 0) << s;
}

// ---------------------------------------------------------------------------
// Flags and header.

TEST_F(PddCompile, FlagTranslation) {
  struct Case {
    const char* lines;
    // Both masks are applied to the default flags. A line that confirms or does not affect a
    // default leaves both at 0.
    DWORD set;    // compiled bits added to the defaults
    DWORD clear;  // default bits taken away
  };
  // The cases cover combinations as well as single bits. Bit 0x20 needs printer dithering to be
  // offered: with no Dithering line, or with Driver alone, the default line has no effect. The
  // trap and rotation lines share bit 0x400000, which even StrokeTraps: Printer sets on its own.
  // The clear column touches just bits that are on by default.
  const Case cases[] = {
      {"*ApplyButtonInApps: True\n", 0x1, 0},
      {"*ApplyButtonInPrinters: true\n", 0x2, 0},
      {"*HideROMFonts: True\n", 0x4, 0},
      {"*Dithering: Printer\n", 0x8, 0},
      {"*Dithering: Driver\n", 0x10, 0},
      {"*Dithering: Printer\n*DefaultDithering: Printer\n", 0x8 | 0x20, 0},
      {"*Dithering: Both\n*DefaultDithering: Printer\n", 0x8 | 0x10 | 0x20, 0},
      {"*DefaultDithering: Printer\n", 0, 0},
      {"*Dithering: Driver\n*DefaultDithering: Printer\n", 0x10, 0},
      {"*DuplexDevice: True\n", 0x40, 0},
      {"*Collate: True\n", 0x80, 0},
      {"*LanguageVersion: \"French\"\n", 0x100, 0},
      {"*EnableTextClipping: True\n", 0x200, 0},
      {"*LandscapeOrientation: Minus90\n", 0x400, 0},
      {"*LockPaperBooklet: False\n", 0, 0x800},
      {"*LockPaperZoom: False\n", 0, 0x1000},
      {"*LockPaperFittosize: False\n", 0, 0x2000},
      {"*LockPaperBindmrgns: True\n", 0x4000, 0},
      {"*LockPaperNUP: False\n", 0, 0x8000},
      {"*ScalingDevice: driver\n", 0, 0x10000},
      {"*TranslationDevice: Printer\n", 0, 0x20000},
      {"*StapleDevice: True\n", 0x40000, 0},
      {"*FillTraps: Driver\n", 0x80000 | 0x400000, 0},
      {"*RasterRotation: Driver\n", 0x100000 | 0x400000, 0},
      {"*StrokeTraps: Driver\n", 0x200000 | 0x400000, 0},
      {"*StrokeTraps: Printer\n", 0x400000, 0},
      {"*RestrictClientSettings: False\n", 0, 0x800000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lines);
    const Compiled c = CompileText(Minimal(k.lines));
    ASSERT_TRUE(c.ok);
    // The whole flag word is compared, so a line that also switched an unrelated bit would fail
    // its case.
    EXPECT_EQ(HDR(c, dwFlags), (DWORD(CFG_FLAGS_DEFAULT) | k.set) & ~k.clear);
  }
}

TEST_F(PddCompile, HeaderValuesComeFromTheDescription) {
  const Compiled defaults = CompileText(Minimal());
  ASSERT_TRUE(defaults.ok);
  const std::vector<BYTE> h = defaults.Header();
  // Offsets are checked on raw bytes here to pin the stored layout, while the second half of the
  // test checks values by field name.
  EXPECT_EQ(std::vector<BYTE>(h.begin() + 4, h.begin() + 6), (std::vector<BYTE>{0x21, 0x00}));
  // 9 is the Windows primary language number for English, used when no LanguageVersion is given.
  // Swedish below gives 29.
  EXPECT_EQ(h[0x12], 9);
  EXPECT_EQ(h[0x4F], 12);
  // The default flags as a number: 0x800000 + 0x20000 + 0x10000 + 0x8000 + 0x2000 + 0x1000 +
  // 0x800. These are the seven bits that FlagTranslation can clear.
  EXPECT_EQ(defaults.HeaderDword(0x50), 0x0083B800u);
  EXPECT_EQ(defaults.HeaderDword(0x54), 6u);
  EXPECT_EQ(defaults.HeaderDword(0x0A), 0u);
  EXPECT_EQ(defaults.HeaderDword(0x0E), 0u);

  const Compiled c = CompileText(Minimal("*PrinterLanguage: pcl6\n*LanguageLevel: xlc\n"
                                         "*LanguageVersion: \"Swedish\"\n*DefaultFontPitch: 17\n"
                                         "*Throughput: 45\n"));
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(HDR(c, dwLanguage), 4u);
  EXPECT_EQ(HDR(c, dwEmulation), 0x8004u);
  EXPECT_EQ(HDR(c, bLangId), 29);
  EXPECT_EQ(HDR(c, bDefaultPitch), 17);
  EXPECT_EQ(HDR(c, dwThroughput), 45u);
}

TEST_F(PddCompile, CustomPaperLimitsAndIndexes) {
  const Compiled c = CompileText(Minimal("*PageSize Letter/Letter: \"2\"\n"
                                         "*PaperDimension Letter: \"612 792\"\n"
                                         "*ImageableArea Letter: \"12 12 600 780\"\n"
                                         "*CustomPageSize Custom/Custom Size: 216 360 612.5 1008\n"
                                         "*DefaultCustomPageSize: 612 792\n"
                                         "*CustomPageMargins: 12 13 14 15\n"
                                         "*CustomPageAlias: Letter\n"));
  ASSERT_TRUE(c.ok);
  // The CustomPageSize numbers are read as minimum width, minimum length, maximum width, maximum
  // length, and stored in tenths of a point.
  EXPECT_EQ(HDR(c, lCustMinWidth), 2160);
  EXPECT_EQ(HDR(c, lCustMinLength), 3600);
  // The fraction survives scaling: 612.5 becomes 6125.
  EXPECT_EQ(HDR(c, lCustMaxWidth), 6125);
  EXPECT_EQ(HDR(c, lCustMaxLength), 10080);
  EXPECT_EQ(HDR(c, lCustDefWidth), 6120);
  EXPECT_EQ(HDR(c, lCustDefLength), 7920);
  // The margins line is read in the order left, top, right, bottom. Four different values are used
  // so that an exchange of two of them would be noticed.
  EXPECT_EQ(HDR(c, lCustLeft), 120);
  EXPECT_EQ(HDR(c, lCustTop), 130);
  EXPECT_EQ(HDR(c, lCustRight), 140);
  EXPECT_EQ(HDR(c, lCustBottom), 150);
  // Positions in the paper list: A4 0, Letter 1, custom 2. The alias names Letter and therefore
  // gives 1.
  EXPECT_EQ(HDR(c, lCustPaperIndex), 2);
  EXPECT_EQ(HDR(c, lCustAliasIndex), 1);
  // The first and the last of the ten measures, 0x1F + 9 x 4 = 0x43, which fixes the place of the
  // whole group.
  EXPECT_EQ(c.HeaderDword(0x1F), 2160u);
  EXPECT_EQ(c.HeaderDword(0x43), 150u);
  // Area: margins from the default size, as printable width and length.
  EXPECT_EQ(c.Record<CFGPAPERGEOMETRY>(SECT_PAPER_GEOMETRY, 2),
            (CFGPAPERGEOMETRY{6120, 7920, 0, 120, 130, 5860, 7640}));
  EXPECT_EQ(c.Words(SECT_PAPER_IDS), (std::vector<WORD>{9, 1, 256}));
  // The section exists because the other papers have codes, so the custom paper needs an empty
  // entry to keep the columns aligned.
  EXPECT_EQ(c.Wide(SECT_PAPER_CODES, 2), u"") << "the custom paper has no code";
}

// ---------------------------------------------------------------------------
// Texts.

TEST_F(PddCompile, TextColumnsAreUtf16ThroughTheAnsiCodePage) {
  // Windows-1252: 0xF6 o-umlaut, 0xDF sharp s, 0x80 euro sign.
  const Compiled c = CompileText(Minimal("*PageSize Big/Gr\xF6\xDF" "e \x80: \"7\"\n"
                                         "*PaperDimension Big: \"333 111\"\n"
                                         "*ImageableArea Big: \"10 10 323 101\"\n"));
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.Wide(SECT_PAPER_NAMES, 0), u"A4");
  // The three bytes above 0x7F become one UTF-16 unit each. The euro sign shows that the code page
  // is applied, since plain widening of 0x80 would give U+0080.
  EXPECT_EQ(c.Wide(SECT_PAPER_NAMES, 1), u"Gr\u00F6\u00DFe \u20AC");
  EXPECT_EQ(c.Wide(SECT_PAPER_KEYWORDS, 1), u"Big");
  // Entries are (longest + 1) x 2 bytes, the rest of a shorter one zero.
  EXPECT_EQ(c.S(SECT_PAPER_NAMES).dwSize, 16u);
  // The longer name has 7 characters, so an entry takes (7 + 1) x 2 = 16 bytes and two entries 32.
  EXPECT_EQ(c.S(SECT_PAPER_NAMES).dwTotal, 32u);
  EXPECT_EQ(c.S(SECT_PAPER_KEYWORDS).dwSize, 8u);
  const std::vector<BYTE>& names = c.data[SECT_PAPER_NAMES];
  // A4 and its terminator fill bytes 0 to 3 of the first entry; the remaining bytes up to 15 are
  // padding that must not hold leftovers.
  for (size_t k = 4; k < 16; ++k) EXPECT_EQ(names[k], 0) << k;
  EXPECT_EQ(c.Wide(SECT_RES_NAMES, 0), u"300 dpi");
  EXPECT_EQ(c.Wide(SECT_TRAY_NAMES, 0), u"Upper Tray");
  EXPECT_EQ(c.Words(SECT_PAPER_IDS), (std::vector<WORD>{9, 257}));
}

TEST_F(PddCompile, SingleValuesAnsiAndWide) {
  const Compiled c = CompileText(Minimal("*FileVersion: \"2.10\"\n"
                                         "*PlugIn: Plug\xE9.DLL\n"
                                         "*ADSRenderer: REN.DLL\n"
                                         "*Orientation Portrait: \"@PJL P\\n\"\n"
                                         "*Orientation Landscape: \"@PJL L\xE9\\n\"\n"
                                         "*InsertSheetKey: Einlage\n"));
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.Ansi(SECT_MODEL, 0), "Test Model");
  // Ten characters and the terminator. ANSI sections count one byte per character, wide ones two:
  // the plug-in name has 9 characters and takes 20 bytes.
  EXPECT_EQ(c.S(SECT_MODEL).dwSize, 11u);
  EXPECT_EQ(c.Ansi(SECT_FILE_VERSION, 0), "2.10");
  EXPECT_EQ(c.Wide(SECT_PLUGIN, 0), u"Plug\u00E9.DLL");
  EXPECT_EQ(c.S(SECT_PLUGIN).dwSize, 20u);
  EXPECT_EQ(c.Wide(SECT_RENDERER, 0), u"REN.DLL");
  // The description holds a backslash followed by n, which arrives here as one line feed byte.
  EXPECT_EQ(c.Ansi(SECT_PORTRAIT_CMD, 0), "@PJL P\n");
  EXPECT_EQ(c.Ansi(SECT_LANDSCAPE_CMD, 0), "@PJL L\xE9\n") << "ANSI bytes are copied unchanged";
  EXPECT_EQ(c.S(SECT_LANDSCAPE_CMD).dwSize, 9u);
  EXPECT_EQ(c.Ansi(SECT_INSERT_KEY, 0), "Einlage");
  // A single value is a section with one entry, so the same accessors work for it as for lists.
  for (int s : {13, 14, 15, 23, 24, 25, 38}) EXPECT_EQ(c.S(s).dwCount, 1u) << s;

  // Absent single values have no section.
  const Compiled bare = CompileText(Minimal());
  ASSERT_TRUE(bare.ok);
  // Sections 13 and 38 are left out on purpose: the minimal text names a product, and the
  // insertion key has a built-in value.
  for (int s : {14, 15, 23, 24, 25})
    EXPECT_TRUE(bare.S(s).dwTotal == 0 && bare.S(s).dwCount == 0 && !bare.S(s).hData) << s;
  EXPECT_EQ(bare.Ansi(SECT_INSERT_KEY, 0), "Insertion");
}

TEST_F(PddCompile, EmptyCodeColumnIsAbsent) {
  const Compiled c = CompileText(Minimal("*OutputBin Top/Top Bin: 1\n*MediaType Plain: PJL \"Plain\"\n"
                                         "*FontMapping: ForceHost\n"));
  ASSERT_TRUE(c.ok);
  // Font mappings never have a code.
  EXPECT_EQ(c.S(SECT_FONTMAP_CODES).dwTotal, 0u);
  EXPECT_EQ(c.S(SECT_FONTMAP_CODES).dwCount, 0u);
  EXPECT_EQ(c.S(SECT_FONTMAP_KEYWORDS).dwCount, 1u);
  // ForceHost has the fixed identifier 1; it is not the position, which would be 0.
  EXPECT_EQ(c.Words(SECT_FONTMAP_IDS), (std::vector<WORD>{1}));
  EXPECT_EQ(c.Wide(SECT_MEDIA_CODES, 0), u"Plain");
  EXPECT_EQ(c.Words(SECT_BIN_FLAGS), (std::vector<WORD>{0}));
  // Lists that are not given have no sections at all.
  for (int s : {30, 31, 32, 33, 34, 35, 36, 37, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52})
    EXPECT_EQ(c.S(s).dwTotal, 0u) << s;

  // Resolutions and trays without codes: their code sections are absent while
  // the other columns of the lists are there.
  const Compiled bare = CompileText("*PDD-QRV: 1.0\n*Resolution 300dpi:\n*InputSlot Upper:\n"
                                    "*PageSize A4:\n*PaperDimension A4: \"595 842\"\n"
                                    "*ImageableArea A4: \"12 12 583 830\"\n");
  // Codes are optional for the required lists too, so the compile succeeds even though three code
  // columns vanish.
  ASSERT_TRUE(bare.ok);
  for (int s : {SECT_RES_CODES, SECT_TRAY_CODES, SECT_PAPER_CODES})
    EXPECT_TRUE(bare.S(s).dwTotal == 0 && bare.S(s).dwCount == 0 && bare.data[s].empty()) << s;
  EXPECT_EQ(bare.Wide(SECT_RES_NAMES, 0), u"300dpi");
  // The resolution is derived from the keyword 300dpi, as the line gives no other value; a single
  // number serves both directions.
  EXPECT_EQ(bare.Record<CFGRESOLUTION>(SECT_RES_VALUES, 0).dwYdpi, 300u);
  EXPECT_EQ(bare.Words(SECT_TRAY_IDS), (std::vector<WORD>{1}));
}

// ---------------------------------------------------------------------------
// Identifier lists, halftones, insertion codes, page pixels.

TEST_F(PddCompile, FontMappingAndDownloadIdentifiers) {
  const Compiled c = CompileText(Minimal("*FontMapping: Suppress\n*FontMapping: AutoMatchHost\n"
                                         "*FontMapping: UserSub\n*FontMapping: ForceROM\n"
                                         "*FontMapping: Unknown\n*DefaultFontMapping: UserSub\n"
                                         "*DownloadMethod: Bitmap\n*DownloadMethod: Outline\n"
                                         "*DefaultDownloadMethod: Outline\n"));
  ASSERT_TRUE(c.ok);
  // Identifiers follow the keyword and not the order of the lines. An unknown keyword is kept in
  // the list with identifier 0 rather than refused.
  EXPECT_EQ(c.Words(SECT_FONTMAP_IDS), (std::vector<WORD>{5, 4, 3, 2, 0}));
  // UserSub is the third line, so the default is index 2, not its identifier 3. Section 28 is not
  // checked because font mappings have no codes.
  for (int s : {26, 27, 29}) EXPECT_EQ(c.S(s).lDefault, 2) << s;
  EXPECT_EQ(c.Wide(SECT_FONTMAP_NAMES, 4), u"Unknown");
  EXPECT_EQ(c.Words(SECT_DOWNLOAD_IDS), (std::vector<WORD>{0, 1}));
  for (int s : {30, 31, 32}) EXPECT_EQ(c.S(s).lDefault, 1) << s;
}

TEST_F(PddCompile, MonochromeHalftonesAndTheirMatrices) {
  const Compiled c = CompileText(Minimal("*DriverDither: MS_Fine\n"
                                         "*CustomDriverDither Dots/Dot 2x3: 2 3 1 2 3 4 5 6\n"
                                         "*DriverDither: PS_Cluster\n"
                                         "*CustomDriverDither Big: 1 4\n  0x10 0x20\n  0x30 0x40\n"
                                         "*DefaultDriverDither: Big\n"));
  ASSERT_TRUE(c.ok);
  // The DriverDither names have fixed identifiers. Custom ones are counted from 257 among
  // themselves, so the named PS_Cluster between them uses up no number.
  EXPECT_EQ(c.Words(SECT_HALFTONE_IDS), (std::vector<WORD>{4, 257, 6, 258}));
  EXPECT_EQ(c.Wide(SECT_HALFTONE_NAMES, 1), u"Dot 2x3");
  EXPECT_EQ(c.Wide(SECT_HALFTONE_NAMES, 3), u"Big");
  const SECTINFO& m = c.S(SECT_HALFTONE_MATRICES);
  EXPECT_EQ(m.dwCount, 4u);
  EXPECT_EQ(m.dwSize, 16u);
  EXPECT_EQ(c.Record<CFGHTMATRIX>(SECT_HALFTONE_MATRICES, 0), (CFGHTMATRIX{0, 0, 0, 0}));
  // The description gives rows before columns: 2 3 means height 2 and width 3, stored width first.
  EXPECT_EQ(c.Record<CFGHTMATRIX>(SECT_HALFTONE_MATRICES, 1), (CFGHTMATRIX{3, 2, 0, 0}));
  EXPECT_EQ(c.Record<CFGHTMATRIX>(SECT_HALFTONE_MATRICES, 2), (CFGHTMATRIX{0, 0, 0, 0}));
  // The offset counts bytes into the shared data section. The first matrix takes 3 x 2 = 6 bytes,
  // so this one starts at 6. An offset of 0 alone does not mark a named halftone, since the first
  // custom matrix has it too; the width of 0 does.
  EXPECT_EQ(c.Record<CFGHTMATRIX>(SECT_HALFTONE_MATRICES, 3), (CFGHTMATRIX{4, 1, 0, 6}));
  const SECTINFO& d = c.S(SECT_HALFTONE_DATA);
  // All matrices are joined into one entry, so its size is the sum of them: 6 + 4 = 10 bytes. Hex
  // values and values continued on further lines end up as plain bytes.
  EXPECT_EQ(d.dwCount, 1u);
  EXPECT_EQ(d.dwSize, 10u);
  EXPECT_EQ(d.dwTotal, 10u);
  EXPECT_EQ(c.data[SECT_HALFTONE_DATA], (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 0x10, 0x20, 0x30, 0x40}));
  for (int s : {33, 34, 35, 36}) EXPECT_EQ(c.S(s).lDefault, 3) << s;
  // The data section is not a column of the halftone list, so the list's default must not be
  // written into it.
  EXPECT_EQ(d.lDefault, 0);
}

TEST_F(PddCompile, InsertionCodesByTypeName) {
  const Compiled defaults = CompileText(Minimal());
  ASSERT_TRUE(defaults.ok);
  const SECTINFO& s = defaults.S(SECT_INSERT_CODES);
  EXPECT_EQ(s.dwCount, 14u);
  EXPECT_EQ(s.dwSize, 3u);
  EXPECT_EQ(s.dwTotal, 42u);
  // The length is given because the text contains zeros, where a plain string constructor would
  // stop. The literals are kept apart because a digit directly after \0 would be read as part of
  // the octal escape.
  const std::string expected("00\0" "01\0" "02\0" "03\0" "04\0" "11\0" "12\0" "13\0" "14\0" "21\0"
                             "22\0" "23\0" "24\0" "E1\0", 42);
  EXPECT_EQ(std::string(defaults.data[SECT_INSERT_CODES].begin(), defaults.data[SECT_INSERT_CODES].end()),
            expected);

  const Compiled c = CompileText(Minimal("*InsertSheetCode Blank: 3AB\n"
                                         "*InsertSheetCode Mystery: 77\n"
                                         "*InsertSheetCode BlankDummy: F\n"));
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.S(SECT_INSERT_CODES).dwCount, 15u) << "an unknown type name adds an entry";
  // The longest code sets the size for all entries: 3AB and its terminator need 4 bytes, so the
  // default codes move to a wider stride as well.
  EXPECT_EQ(c.S(SECT_INSERT_CODES).dwSize, 4u);
  EXPECT_EQ(c.Ansi(SECT_INSERT_CODES, 3), "3AB");
  // A code goes to the fixed place of its type, not to the order of the lines: Blank is entry 3
  // and BlankDummy entry 13. Entry 12 between them and the end keeps its default.
  EXPECT_EQ(c.Ansi(SECT_INSERT_CODES, 13), "F");
  EXPECT_EQ(c.Ansi(SECT_INSERT_CODES, 12), "24");
  EXPECT_EQ(c.Ansi(SECT_INSERT_CODES, 14), "") << "entries beyond the 14 types stay zero";
}

TEST_F(PddCompile, PagePixelsPortraitBlockThenLandscapeBlock) {
  const Compiled c = CompileText(
      "*PDD-QRV: 1.0\n"
      "*Resolution 300dpi: \"300\"\n"
      "*Resolution 600dpi: \"600\"\n"
      "*InputSlot Upper: 1\n"
      "*PageSize P0: \"1\"\n*PaperDimension P0: \"720 720\"\n*ImageableArea P0: \"0.1 0.1 720 720\"\n"
      "*PageSize P1: \"2\"\n*PaperDimension P1: \"360 720\"\n*ImageableArea P1: \"0.1 0.1 360 720\"\n"
      "*PageSize P2: \"3\"\n*PaperDimension P2: \"720 360\"\n*ImageableArea P2: \"0.1 0.1 720 360\"\n"
      "*PagePixels P0: 300dpi 1000 2000\n"
      "*PagePixels P1: 600dpi 1100 2100\n"
      "*PagePixels P2: 300dpi 1200 2200\n"
      "*PagePixels P2: 600dpi 1300 2300\n"
      "*PagePixels P0: 600dpi 1400 2400\n"
      "*PagePixels P1: 300dpi 1500 2500\n");
  // The PagePixels lines are deliberately out of order and each has its own numbers, so a value
  // placed by line order instead of by paper and resolution would be noticed.
  ASSERT_TRUE(c.ok);
  const SECTINFO& s = c.S(SECT_PAGE_PIXELS);
  // The count covers one block, 3 papers x 2 resolutions = 6 pairs. The total covers both blocks,
  // 2 x 6 x 8 = 96 bytes, so it is twice count times size.
  EXPECT_EQ(s.dwCount, 6u);
  EXPECT_EQ(s.dwSize, 8u);
  EXPECT_EQ(s.dwTotal, 96u);
  ASSERT_EQ(c.data[SECT_PAGE_PIXELS].size(), 96u);
  // pair p x R + r; landscape pairs 6 on, across and down exchanged.
  const CFGPIXELS expected[12] = {
      {1000, 2000}, {1400, 2400}, {1500, 2500}, {1100, 2100}, {1200, 2200}, {1300, 2300},
      {2000, 1000}, {2400, 1400}, {2500, 1500}, {2100, 1100}, {2200, 1200}, {2300, 1300},
  };
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(c.Record<CFGPIXELS>(SECT_PAGE_PIXELS, i), expected[i]) << i;
  // The index by hand: landscape block 6, plus paper 1 x 2 resolutions, plus resolution 1, makes
  // 9.
  EXPECT_EQ(c.Record<CFGPIXELS>(SECT_PAGE_PIXELS, 9), (CFGPIXELS{2100, 1100}))
      << "landscape of paper 1 at resolution 1";

  const Compiled none = CompileText(Minimal());
  // With no PagePixels line the section is left out altogether; missing pairs are worked out where
  // the description gives some, as the TM600 model shows.
  EXPECT_EQ(none.S(SECT_PAGE_PIXELS).dwTotal, 0u);
}

TEST_F(PddCompile, ColourMapsSpacesAndPrinterHalftones) {
  const Compiled c = CompileText(Minimal("*ColorMap Vivid/Vivid Colours: 1\n"
                                         "*ColorMap Gray: 3\n"
                                         "*GrayscaleMap: Gray\n"
                                         "*DefaultColorMap: Gray\n"
                                         "*ColorSpace sRGB/Standard RGB: 2\n"
                                         "*ColorSpace Dev/Device: 0\n"
                                         "*DefaultColorSpace: Dev\n"
                                         "*PrinterDither Fine/Fine Dots: 3\n"
                                         "*PrinterDither Smooth: 4\n"
                                         "*DefaultPrinterDither: Smooth\n"
                                         "*DriverDither: MS_Fine\n"
                                         "*DefaultDriverDither: MS_Fine\n"));
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.Wide(SECT_COLORMAP_KEYWORDS, 0), u"Vivid");
  EXPECT_EQ(c.Wide(SECT_COLORMAP_NAMES, 0), u"Vivid Colours");
  EXPECT_EQ(c.Wide(SECT_COLORMAP_NAMES, 1), u"Gray");
  EXPECT_EQ(c.Wide(SECT_COLORMAP_CODES, 1), u"3");
  // One flag per map, parallel to the other columns; GrayscaleMap names the map that gets 1.
  EXPECT_EQ(c.Words(SECT_COLORMAP_GRAY), (std::vector<WORD>{0, 1}));
  for (int s : {43, 44, 45, 46}) EXPECT_EQ(c.S(s).lDefault, 1) << s;
  EXPECT_EQ(c.S(SECT_COLORMAP_KEYWORDS).dwSize, 12u);
  // Keyword and name columns are sized separately: Vivid needs (5 + 1) x 2 = 12 bytes, Vivid
  // Colours (13 + 1) x 2 = 28.
  EXPECT_EQ(c.S(SECT_COLORMAP_NAMES).dwSize, 28u);

  EXPECT_EQ(c.Wide(SECT_COLORSPACE_KEYWORDS, 0), u"sRGB");
  EXPECT_EQ(c.Wide(SECT_COLORSPACE_NAMES, 0), u"Standard RGB");
  EXPECT_EQ(c.Wide(SECT_COLORSPACE_CODES, 1), u"0");
  for (int s : {47, 48, 49}) EXPECT_EQ(c.S(s).lDefault, 1) << s;

  EXPECT_EQ(c.Wide(SECT_PRNHT_NAMES, 0), u"Fine Dots");
  EXPECT_EQ(c.Wide(SECT_PRNHT_KEYWORDS, 1), u"Smooth");
  EXPECT_EQ(c.Wide(SECT_PRNHT_CODES, 1), u"4");
  for (int s : {50, 51, 52}) EXPECT_EQ(c.S(s).lDefault, 1) << s;
  // Both kinds of halftone have a default line here with different positions, 1 and 0, so mixing
  // up the two lists would be seen.
  EXPECT_EQ(c.S(SECT_HALFTONE_NAMES).lDefault, 0) << "the driver halftones keep their own default";
}

TEST_F(PddCompile, Environment) {
  const Compiled c = CompileText(Minimal("*Environment FontCacheSize: 2000\n"
                                         "*Environment Spool: \"raw data\"\n"
                                         "*Environment FontCacheSize: 4096\n"));
  ASSERT_TRUE(c.ok);
  // The repeated FontCacheSize replaces the earlier value but keeps its first position, so three
  // lines give two entries.
  EXPECT_EQ(c.S(SECT_ENV_NAMES).dwCount, 2u);
  EXPECT_EQ(c.S(SECT_ENV_NAMES).dwSize, 28u);
  // The size comes from the longest remaining value, raw data: (8 + 1) x 2 = 18.
  EXPECT_EQ(c.S(SECT_ENV_VALUES).dwSize, 18u);
  EXPECT_EQ(c.Wide(SECT_ENV_NAMES, 0), u"FontCacheSize");
  EXPECT_EQ(c.Wide(SECT_ENV_VALUES, 0), u"4096");
  EXPECT_EQ(c.Wide(SECT_ENV_NAMES, 1), u"Spool");
  EXPECT_EQ(c.Wide(SECT_ENV_VALUES, 1), u"raw data");
}

// ---------------------------------------------------------------------------
// The sample models. Expected values are worked out from the descriptions.

struct SectRow {
  // The total is listed on its own because it cannot always be had from count times size: the page
  // pixel section of TM600 has 24 x 8 = 192 but holds 384 bytes, both orientations.
  int section;
  DWORD count, size, total;
  LONG def;
};

// Checks the complete section table. Rows give the sections that must exist; any section without a
// row has to be empty, so an unexpected extra section fails too. The totals are summed on the way
// for the size checks at the end.
void ExpectSections(const Compiled& c, const std::vector<SectRow>& rows) {
  std::array<bool, SECT_COUNT> listed{};
  DWORD sum = 0;
  for (const SectRow& r : rows) {
    listed[r.section] = true;
    const SECTINFO& s = c.S(r.section);
    EXPECT_EQ(s.dwCount, r.count) << "section " << r.section;
    EXPECT_EQ(s.dwSize, r.size) << "section " << r.section;
    EXPECT_EQ(s.dwTotal, r.total) << "section " << r.section;
    EXPECT_EQ(s.lDefault, r.def) << "section " << r.section;
    EXPECT_EQ(c.data[r.section].size(), r.total) << "section " << r.section;
    sum += r.total;
  }
  for (int s = 0; s < SECT_COUNT; ++s) {
    if (!listed[s]) {
      EXPECT_EQ(c.S(s).dwTotal, 0u) << "section " << s << " should be absent";
    }
  }
  // Ties the size function to the table: the fixed part and the bytes of all sections, with
  // nothing in between.
  EXPECT_EQ(GetCfgBinarySize(&c.cfg), CFGBINARY_SIZE + sum);
  EXPECT_TRUE(CheckCfgBinary(&c.cfg, sum)) << "a loader accepts what the compiler wrote";
}

TEST_F(PddCompile, ModelTM600) {
  CopyModel("TM600.PDD");
  CopyModel("TCOMMON.PDD");
  const Compiled c = Compile("TM600.PDD", printer_);
  ASSERT_EQ(c.parse, 0);
  // An ASSERT, because after a failed compile the sections are empty and the many checks below
  // would just repeat that one failure.
  ASSERT_TRUE(c.ok);

  EXPECT_EQ(HDR(c, wVersion), 33);
  EXPECT_EQ(HDR(c, dwLanguage), 1u);
  EXPECT_EQ(c.HeaderDword(0x0E), 0x0002u);
  EXPECT_EQ(HDR(c, bLangId), 9);
  EXPECT_EQ(HDR(c, bDefaultPitch), 10);
  EXPECT_EQ(HDR(c, dwThroughput), 24u);
  // Against the default 0x0083B800 this lacks 0x800000 and 0x1000 and adds 0x400000, 0x100000,
  // 0x80000, 0x400, 0x200, 0x80, 0x40, 0x10, 0x2 and 0x1.
  EXPECT_EQ(c.HeaderDword(0x50), 0x005BAED3u);
  EXPECT_EQ(HDR(c, lCustMinWidth), 2160);
  EXPECT_EQ(HDR(c, lCustMinLength), 3600);
  EXPECT_EQ(HDR(c, lCustMaxWidth), 6120);
  EXPECT_EQ(HDR(c, lCustMaxLength), 10080);
  EXPECT_EQ(HDR(c, lCustDefWidth), 6120);
  EXPECT_EQ(HDR(c, lCustDefLength), 7920);
  EXPECT_EQ(HDR(c, lCustLeft), 120);
  EXPECT_EQ(HDR(c, lCustTop), 120);
  EXPECT_EQ(HDR(c, lCustRight), 120);
  EXPECT_EQ(HDR(c, lCustBottom), 120);
  EXPECT_EQ(HDR(c, lCustPaperIndex), 7);
  EXPECT_EQ(HDR(c, lCustAliasIndex), -1);

  ExpectSections(c, {
                        {0, 8, 26, 208, 0},  {1, 8, 20, 160, 0},  {2, 8, 56, 448, 0},
                        {3, 8, 6, 48, 0},    {4, 8, 2, 16, 0},    {5, 4, 32, 128, 0},
                        {6, 4, 22, 88, 0},   {7, 4, 4, 16, 0},    {8, 4, 2, 8, 0},
                        {9, 3, 18, 54, 1},   {10, 3, 16, 48, 1},  {11, 3, 10, 30, 1},
                        {12, 3, 8, 24, 1},   {13, 1, 14, 14, 0},  {14, 1, 5, 5, 0},
                        {15, 1, 24, 24, 0},  {16, 2, 18, 36, 0},  {17, 2, 10, 20, 0},
                        {18, 2, 4, 8, 0},    {19, 2, 2, 4, 0},    {20, 4, 26, 104, 0},
                        {21, 4, 26, 104, 0}, {22, 4, 26, 104, 0}, {23, 1, 31, 31, 0},
                        {24, 1, 32, 32, 0},  {26, 6, 28, 168, 0}, {27, 6, 28, 168, 0},
                        {29, 6, 2, 12, 0},   {30, 2, 16, 32, 0},  {31, 2, 16, 32, 0},
                        {32, 2, 2, 4, 0},    {33, 6, 24, 144, 0}, {34, 6, 22, 132, 0},
                        {35, 6, 2, 12, 0},   {36, 6, 16, 96, 0},  {37, 1, 22, 22, 0},
                        {38, 1, 10, 10, 0},  {39, 14, 3, 42, 0},  {40, 24, 8, 384, 0},
                        {41, 1, 28, 28, 0},  {42, 1, 10, 10, 0},
                    });
  // A literal in addition to the computed sum: the rows add up to 3058 bytes, which leaves 1364
  // for the fixed part. A change to the header or the section table would show here.
  EXPECT_EQ(GetCfgBinarySize(&c.cfg), 4422u);

  // Letter, Legal, A4, Executive, A5, Env10, EnvDL, then the custom paper.
  EXPECT_EQ(c.Words(SECT_PAPER_IDS), (std::vector<WORD>{1, 5, 9, 7, 11, 20, 27, 256}));
  EXPECT_EQ(c.Wide(SECT_PAPER_NAMES, 5), u"Envelope #10");
  EXPECT_EQ(c.Wide(SECT_PAPER_NAMES, 7), u"Custom Size");
  EXPECT_EQ(c.Wide(SECT_PAPER_KEYWORDS, 3), u"Executive");
  EXPECT_EQ(c.Wide(SECT_PAPER_CODES, 6), u"90");
  EXPECT_EQ(c.Wide(SECT_PAPER_CODES, 7), u"");
  // Eight portrait records, then eight landscape ones, in the order of the papers. A4 is the one
  // paper whose two records differ: record 10 has top 140 and length 8419 - 140 - 140 = 8139.
  const CFGPAPERGEOMETRY geometry[16] = {
      {6120, 7920, 1, 120, 120, 5880, 7680},  {6120, 10080, 1, 120, 120, 5880, 9840},
      {5953, 8419, 1, 120, 120, 5713, 8179},  {5220, 7560, 0, 120, 120, 4980, 7320},
      {4195, 5953, 0, 120, 120, 3955, 5713},  {2970, 6840, 0, 120, 120, 2730, 6600},
      {3118, 6236, 0, 120, 120, 2878, 5996},  {6120, 7920, 0, 120, 120, 5880, 7680},
      {6120, 7920, 1, 120, 120, 5880, 7680},  {6120, 10080, 1, 120, 120, 5880, 9840},
      {5953, 8419, 1, 120, 140, 5713, 8139},  {5220, 7560, 0, 120, 120, 4980, 7320},
      {4195, 5953, 0, 120, 120, 3955, 5713},  {2970, 6840, 0, 120, 120, 2730, 6600},
      {3118, 6236, 0, 120, 120, 2878, 5996},  {6120, 7920, 0, 120, 120, 5880, 7680},
  };
  for (size_t i = 0; i < 16; ++i)
    EXPECT_EQ(c.Record<CFGPAPERGEOMETRY>(SECT_PAPER_GEOMETRY, i), geometry[i]) << "record " << i;

  EXPECT_EQ(c.Words(SECT_TRAY_IDS), (std::vector<WORD>{1, 2, 256, 5}));
  EXPECT_EQ(c.Wide(SECT_TRAY_NAMES, 3), u"Envelope Feeder");
  EXPECT_EQ(c.Wide(SECT_TRAY_KEYWORDS, 2), u"ManualFeed");
  EXPECT_EQ(c.Wide(SECT_TRAY_CODES, 1), u"4");

  EXPECT_EQ(c.Record<CFGRESOLUTION>(SECT_RES_VALUES, 2).dwXdpi, 1200u);
  EXPECT_EQ(c.Wide(SECT_RES_NAMES, 2), u"1200 dpi");
  EXPECT_EQ(c.Wide(SECT_RES_CODES, 0), u"300");

  EXPECT_EQ(c.Ansi(SECT_MODEL, 0), "Tessamar M600");
  EXPECT_EQ(c.Ansi(SECT_FILE_VERSION, 0), "1.00");
  EXPECT_EQ(c.Wide(SECT_PLUGIN, 0), u"Orrisvc.DLL");
  EXPECT_EQ(c.Ansi(SECT_PORTRAIT_CMD, 0), "@PJL SET ORIENTATION=PORTRAIT\n");
  EXPECT_EQ(c.Ansi(SECT_LANDSCAPE_CMD, 0), "@PJL SET ORIENTATION=LANDSCAPE\n");

  EXPECT_EQ(c.Words(SECT_BIN_FLAGS), (std::vector<WORD>{0, 1}));
  EXPECT_EQ(c.Wide(SECT_BIN_NAMES, 1), u"Rear Bin");
  EXPECT_EQ(c.Wide(SECT_MEDIA_CODES, 3), u"Transparency");
  EXPECT_EQ(c.Wide(SECT_MEDIA_NAMES, 0), u"Plain Paper");

  EXPECT_EQ(c.Words(SECT_FONTMAP_IDS), (std::vector<WORD>{0, 1, 2, 3, 5, 4}));
  EXPECT_EQ(c.Wide(SECT_FONTMAP_NAMES, 5), u"AutoMatchHost");
  EXPECT_EQ(c.Words(SECT_DOWNLOAD_IDS), (std::vector<WORD>{1, 0}));

  // The four named halftones have fixed identifiers and the two custom ones follow from 257,
  // although they are entries 4 and 5.
  EXPECT_EQ(c.Words(SECT_HALFTONE_IDS), (std::vector<WORD>{0, 3, 5, 7, 257, 258}));
  EXPECT_EQ(c.Wide(SECT_HALFTONE_NAMES, 4), u"Ordered 4x4");
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(c.Record<CFGHTMATRIX>(SECT_HALFTONE_MATRICES, i), (CFGHTMATRIX{0, 0, 0, 0})) << i;
  EXPECT_EQ(c.Record<CFGHTMATRIX>(SECT_HALFTONE_MATRICES, 4), (CFGHTMATRIX{4, 4, 0, 0}));
  // Follows the 4 x 4 matrix, whose 16 bytes put this one at offset 16. Its 3 x 2 bytes complete
  // the 22 of the data section.
  EXPECT_EQ(c.Record<CFGHTMATRIX>(SECT_HALFTONE_MATRICES, 5), (CFGHTMATRIX{3, 2, 0, 16}));
  EXPECT_EQ(c.data[SECT_HALFTONE_DATA],
            (std::vector<BYTE>{0, 128, 32, 160, 192, 64, 224, 96, 48, 176, 16, 144, 240, 112, 208, 80,
                               0x10, 0x80, 0xF0, 0xF0, 0x80, 0x10}));

  EXPECT_EQ(c.Ansi(SECT_INSERT_KEY, 0), "Insertion");
  // The last type has a code of its own in this model; the built-in one is E1. The other two
  // checked entries equal the built-in codes.
  EXPECT_EQ(c.Ansi(SECT_INSERT_CODES, 13), "E2");
  EXPECT_EQ(c.Ansi(SECT_INSERT_CODES, 11), "23");
  EXPECT_EQ(c.Ansi(SECT_INSERT_CODES, 0), "00");

  // Pairs p x 3 + r; the landscape block starts at pair 24.
  EXPECT_EQ(c.Record<CFGPIXELS>(SECT_PAGE_PIXELS, 1), (CFGPIXELS{5100, 6600}));
  // Pair 25 is 24 + 0 x 3 + 1, the landscape of the pair above, with its two numbers exchanged.
  EXPECT_EQ(c.Record<CFGPIXELS>(SECT_PAGE_PIXELS, 25), (CFGPIXELS{6600, 5100}));
  EXPECT_EQ(c.Record<CFGPIXELS>(SECT_PAGE_PIXELS, 7), (CFGPIXELS{4960, 7016}));
  EXPECT_EQ(c.Record<CFGPIXELS>(SECT_PAGE_PIXELS, 31), (CFGPIXELS{7016, 4960}));
  // Pairs the description leaves out are worked out from the printable area.
  EXPECT_EQ(c.Record<CFGPIXELS>(SECT_PAGE_PIXELS, 0), (CFGPIXELS{2450, 3200}));
  // Letter at 300 dpi: 5880 tenths of a point x 300 / 720 = 2450 and 7680 x 300 / 720 = 3200,
  // exchanged for landscape.
  EXPECT_EQ(c.Record<CFGPIXELS>(SECT_PAGE_PIXELS, 24), (CFGPIXELS{3200, 2450}));
  // The division drops the fraction: 5713 x 300 / 720 = 2380.4 gives 2380 and 8179 x 300 / 720 =
  // 3407.9 gives 3407.
  EXPECT_EQ(c.Record<CFGPIXELS>(SECT_PAGE_PIXELS, 6), (CFGPIXELS{2380, 3407}));
  // A4's landscape area is given turned (".land"): across the long side.
  EXPECT_EQ(c.Record<CFGPIXELS>(SECT_PAGE_PIXELS, 30), (CFGPIXELS{3391, 2380}));
  // The custom paper takes part with its default size: pair 23 is 7 x 3 + 2, and 5880 x 1200 / 720
  // = 9800.
  EXPECT_EQ(c.Record<CFGPIXELS>(SECT_PAGE_PIXELS, 23), (CFGPIXELS{9800, 12800}));

  EXPECT_EQ(c.Wide(SECT_ENV_NAMES, 0), u"FontCacheSize");
  EXPECT_EQ(c.Wide(SECT_ENV_VALUES, 0), u"2000");
}

TEST_F(PddCompile, ModelTC500) {
  CopyModel("TC500.PDD");
  CopyModel("TCOMMON.PDD");
  const Compiled c = Compile("TC500.PDD", printer_);
  ASSERT_EQ(c.parse, 0);
  ASSERT_TRUE(c.ok);

  const std::vector<BYTE> h = c.Header();
  // The bytes from 0x0A on are the language as a DWORD, 1, the emulation as a DWORD, 0x8001, and
  // the language number 7, which is German in Windows.
  EXPECT_EQ(std::vector<BYTE>(h.begin() + 0x0A, h.begin() + 0x13),
            (std::vector<BYTE>{0x01, 0, 0, 0, 0x01, 0x80, 0, 0, 0x07}));
  EXPECT_EQ(h[0x4F], 10);
  EXPECT_EQ(c.HeaderDword(0x50), 0x0067B7FBu);
  EXPECT_EQ(c.HeaderDword(0x54), 20u);
  const LONG custom[10] = {2160, 3600, 8420, 11910, 5953, 8419, 140, 140, 140, 140};
  // Walks the ten measures by offset in the stored order: minimum, maximum and default size, then
  // the margins. The default size is A4's, and it supplies the custom paper's geometry further
  // down.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(LONG(c.HeaderDword(0x1F + 4 * i)), custom[i]) << i;
  EXPECT_EQ(HDR(c, lCustPaperIndex), 4);
  // The alias points to the fourth paper, the one with identifier 6.
  EXPECT_EQ(HDR(c, lCustAliasIndex), 3);

  // Sections 37 and 40 have no row: the model has neither custom matrices nor page pixels. Section
  // 36 is still there, as each halftone has a matrix record even if it is empty.
  ExpectSections(c, {
                        {0, 5, 24, 120, 0},  {1, 5, 20, 100, 0},  {2, 5, 56, 280, 0},
                        {3, 5, 8, 40, 0},    {4, 5, 2, 10, 0},    {5, 3, 24, 72, 1},
                        {6, 3, 14, 42, 1},   {7, 3, 4, 12, 1},    {8, 3, 2, 6, 1},
                        {9, 2, 30, 60, 0},   {10, 2, 24, 48, 0},  {11, 2, 10, 20, 0},
                        {12, 2, 8, 16, 0},   {13, 1, 14, 14, 0},  {14, 1, 5, 5, 0},
                        {15, 1, 24, 24, 0},  {16, 2, 20, 40, 0},  {17, 2, 18, 36, 0},
                        {18, 2, 4, 8, 0},    {19, 2, 2, 4, 0},    {20, 2, 24, 48, 0},
                        {21, 2, 14, 28, 0},  {22, 2, 14, 28, 0},  {23, 1, 31, 31, 0},
                        {24, 1, 32, 32, 0},  {26, 6, 28, 168, 0}, {27, 6, 28, 168, 0},
                        {29, 6, 2, 12, 0},   {30, 2, 16, 32, 0},  {31, 2, 16, 32, 0},
                        {32, 2, 2, 4, 0},    {33, 5, 32, 160, 1}, {34, 5, 32, 160, 1},
                        {35, 5, 2, 10, 1},   {36, 5, 16, 80, 1},  {38, 1, 10, 10, 0},
                        {39, 14, 3, 42, 0},  {41, 1, 28, 28, 0},  {42, 1, 10, 10, 0},
                        {43, 4, 12, 48, 0},  {44, 4, 28, 112, 0}, {45, 4, 6, 24, 0},
                        {46, 4, 2, 8, 0},    {47, 3, 18, 54, 0},  {48, 3, 22, 66, 0},
                        {49, 3, 4, 12, 0},   {50, 3, 14, 42, 0},  {51, 3, 14, 42, 0},
                        {52, 3, 4, 12, 0},
                    });

  // A4, Letter, A3, Statement, custom.
  EXPECT_EQ(c.Words(SECT_PAPER_IDS), (std::vector<WORD>{9, 1, 8, 6, 256}));
  EXPECT_EQ(c.Record<CFGPAPERGEOMETRY>(SECT_PAPER_GEOMETRY, 2),
            (CFGPAPERGEOMETRY{8419, 11906, 0, 120, 120, 8179, 11666}));
  // The custom paper is measured from the default size less both margins: 5953 - 280 = 5673 and
  // 8419 - 280 = 8139.
  EXPECT_EQ(c.Record<CFGPAPERGEOMETRY>(SECT_PAPER_GEOMETRY, 4),
            (CFGPAPERGEOMETRY{5953, 8419, 0, 140, 140, 5673, 8139}));
  // Five papers put the landscape block at record 5, so this is the first paper again.
  EXPECT_EQ(c.Record<CFGPAPERGEOMETRY>(SECT_PAPER_GEOMETRY, 5 + 0),
            (CFGPAPERGEOMETRY{5953, 8419, 1, 120, 120, 5713, 8179}));
  EXPECT_EQ(c.Words(SECT_TRAY_IDS), (std::vector<WORD>{256, 257, 4}));
  EXPECT_EQ(c.Record<CFGRESOLUTION>(SECT_RES_VALUES, 1).dwXdpi, 1200u);
  // The two directions differ here, which shows that they are stored separately and not copied
  // from one number.
  EXPECT_EQ(c.Record<CFGRESOLUTION>(SECT_RES_VALUES, 1).dwYdpi, 600u);
  EXPECT_EQ(c.Wide(SECT_RES_NAMES, 1), u"1200 x 600 dpi");
  EXPECT_EQ(c.Words(SECT_BIN_FLAGS), (std::vector<WORD>{0, 0}));
  EXPECT_EQ(c.Words(SECT_HALFTONE_IDS), (std::vector<WORD>{0, 6, 1, 4, 2}));
  // Five records of 16 zero bytes, since all halftones of this model are named ones.
  EXPECT_EQ(c.data[SECT_HALFTONE_MATRICES], std::vector<BYTE>(80, 0));
  EXPECT_EQ(c.Ansi(SECT_MODEL, 0), "Tessamar C500");

  // Colour maps: keyword column before display name column.
  EXPECT_EQ(c.Wide(SECT_COLORMAP_KEYWORDS, 3), u"None");
  EXPECT_EQ(c.Wide(SECT_COLORMAP_NAMES, 3), u"No Correction");
  // A code may be any text, so a minus sign is kept as it stands.
  EXPECT_EQ(c.Wide(SECT_COLORMAP_CODES, 3), u"-1");
  EXPECT_EQ(c.Words(SECT_COLORMAP_GRAY), (std::vector<WORD>{0, 0, 1, 0}));
  EXPECT_EQ(c.Wide(SECT_COLORSPACE_KEYWORDS, 1), u"AdobeRGB");
  EXPECT_EQ(c.Wide(SECT_COLORSPACE_NAMES, 1), u"Adobe RGB");
  EXPECT_EQ(c.Wide(SECT_PRNHT_NAMES, 2), u"Detail");
  EXPECT_EQ(c.Wide(SECT_PRNHT_CODES, 2), u"5");
}

TEST_F(PddCompile, ModelTG300) {
  CopyModel("TG300.PDD");
  // A single file is enough for this model, and its result holds the fewest sections of the three.
  const Compiled c = Compile("TG300.PDD", printer_);
  ASSERT_EQ(c.parse, 0);
  ASSERT_TRUE(c.ok);

  const std::vector<BYTE> h = c.Header();
  // Read from offset 4: version 0x21, the four zero reserved bytes, language 8, emulation 8 and
  // the default language number 9.
  EXPECT_EQ(std::vector<BYTE>(h.begin() + 4, h.begin() + 0x13),
            (std::vector<BYTE>{0x21, 0, 0, 0, 0, 0, 0x08, 0, 0, 0, 0x08, 0, 0, 0, 0x09}));
  EXPECT_EQ(c.HeaderDword(0x50), 0x0083B800u);
  EXPECT_EQ(h[0x4F], 12);
  EXPECT_EQ(c.HeaderDword(0x54), 6u);
  EXPECT_EQ(HDR(c, lCustPaperIndex), -1);
  EXPECT_EQ(HDR(c, lCustAliasIndex), -1);
  // Without a custom paper the ten measures are zero, and together with the indexes of -1 they
  // tell a reader that there is none.
  for (size_t o = 0x1F; o < 0x47; ++o) EXPECT_EQ(h[o], 0) << o;

  // The insertion key and its 14 codes are present although the optional lists are not, because
  // they have built-in values. Section 25 is the renderer name: (12 + 1) x 2 = 26 bytes.
  ExpectSections(c, {
                        {0, 2, 14, 28, 0},  {1, 2, 14, 28, 0},  {2, 2, 56, 112, 0}, {3, 2, 6, 12, 0},
                        {4, 2, 2, 4, 0},    {5, 1, 20, 20, 0},  {6, 1, 10, 10, 0},  {7, 1, 4, 4, 0},
                        {8, 1, 2, 2, 0},    {9, 1, 16, 16, 0},  {10, 1, 14, 14, 0}, {11, 1, 8, 8, 0},
                        {12, 1, 8, 8, 0},   {13, 1, 14, 14, 0}, {14, 1, 5, 5, 0},   {16, 1, 16, 16, 0},
                        {17, 1, 8, 8, 0},   {18, 1, 4, 4, 0},   {19, 1, 2, 2, 0},   {25, 1, 26, 26, 0},
                        {38, 1, 10, 10, 0}, {39, 14, 3, 42, 0},
                    });
  EXPECT_EQ(c.Words(SECT_PAPER_IDS), (std::vector<WORD>{9, 1}));
  EXPECT_EQ(c.Words(SECT_TRAY_IDS), (std::vector<WORD>{7}));
  EXPECT_EQ(c.Wide(SECT_RENDERER, 0), u"TG300REN.DLL");
  // Record 1 is still in the portrait block, since two papers put the landscape records at 2 and
  // 3.
  EXPECT_EQ(c.Record<CFGPAPERGEOMETRY>(SECT_PAPER_GEOMETRY, 1),
            (CFGPAPERGEOMETRY{6120, 7920, 0, 120, 120, 5880, 7680}));
}

}  // namespace
