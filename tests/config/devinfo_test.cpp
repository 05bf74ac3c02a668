/*
 * Checks the lookups that turn a devmode and a list index or identifier into paper, tray, bin,
 * pixel and text data, and the process-wide cache behind them, which is hCfg with its model name
 * CfgModel. A test gets its configuration in one of two ways: LoadDirect compiles and adopts the
 * block by hand, or AddPlugIn puts a library beside the description so that a lookup loads the
 * block by itself. A devmode carries a copy of the handle, which counts only while it matches the
 * process's current block. Many tests end by adding up lock counts, because a lookup must release
 * what it locked.
 */
#include "config/devinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/cfgstore.h"
#include "config/drvlib.h"
#include "machine_fixture.h"
#include "plat/files.h"
#include "plat/machine.h"
#include "plat/memory.h"
#include "plat/spooler.h"

namespace {

// Paper positions in TM600.PDD (list order, the custom paper last).
enum { LETTER = 0, LEGAL = 1, A4 = 2, EXECUTIVE = 3, A5 = 4, ENV10 = 5, ENVDL = 6, CUSTOM = 7 };
// Resolution positions in TM600.PDD.
enum { DPI300 = 0, DPI600 = 1, DPI1200 = 2 };

// Sets up three installed printers with open handles and a devmode for the M600. No configuration
// is loaded at this point; a test chooses how that happens.
class DevInfo : public MachineTest {
 protected:
  // The base class comes first because the files and printers below are created on the machine it
  // provides. Descriptions must be in place before the printers that name them are installed.
  void SetUp() override {
    MachineTest::SetUp();
    plat::SetWindowsVersion(5, 1, 2600, 2);
    DRVLIB_ResetLevelTable();
    for (const char* name : {"TM600.PDD", "TCOMMON.PDD", "TC500.PDD", "TG300.PDD"}) CopyModel(name);
    ASSERT_TRUE(InstallPrinter(u"Orri M600", u"C:\\DRIVERS\\TM600.PDD", u"Orri M600 driver"));
    ASSERT_TRUE(InstallPrinter(u"Orri C500", u"C:\\DRIVERS\\TC500.PDD", u"Orri C500 driver"));
    ASSERT_TRUE(InstallPrinter(u"Orri G300", u"C:\\DRIVERS\\TG300.PDD", u"Orri G300 driver"));
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(u"Orri M600", &m600_, &all));
    ASSERT_TRUE(OpenPrinterW(u"Orri C500", &c500_, &all));
    ASSERT_TRUE(OpenPrinterW(u"Orri G300", &g300_, &all));
    Prepare(dm_, u"Orri M600", m600_, "Tessamar M600");
  }
  // The configuration is process-wide, so it is discarded here, while the machine still exists,
  // and cannot leak into the next test. The base class goes last.
  void TearDown() override {
    DiscardDeviceInfo(nullptr);
    // TearDown runs even when an ASSERT stopped SetUp half way, so some handles may still be null.
    for (HANDLE h : {m600_, c500_, g300_})
      if (h) ClosePrinter(h);
    MachineTest::TearDown();
  }

  // Puts a copy of the sample description on the test machine's C drive, so that a test can
  // rewrite it without touching the source tree.
  void CopyModel(const std::string& name) {
    const std::string bytes = ReadHostFileAbsolute(std::string(ORRI_SOURCE_DIR) + "/models/" + name);
    ASSERT_FALSE(bytes.empty()) << name;
    WriteHostFile("drives/c/DRIVERS/" + name, bytes);
  }
  // The plug-in library next to a description: any loadable library will do.
  void AddPlugIn(const std::string& pdd) {
    const std::string lib = ReadHostFileAbsolute(std::string(ORRI_FIXTURE_DIR) + "/fixplug.dll");
    ASSERT_FALSE(lib.empty());
    // The library's name is the description's with the last three characters replaced: TM600.PDD
    // gives TM600.DLL.
    WriteHostFile("drives/c/DRIVERS/" + pdd.substr(0, pdd.size() - 3) + "DLL", lib);
  }
  // Builds a devmode with no configuration handle; the first lookup or LoadDirect has to supply
  // one.
  static void Prepare(ENVDEVMODE& dm, const std::u16string& printer, HANDLE h, const char* model) {
    std::memset(&dm, 0, sizeof dm);
    // Stopping at 31 characters leaves the last of the 32 places zero from the memset, which
    // terminates a long name.
    for (size_t i = 0; i < printer.size() && i < 31; ++i) dm.dm.dmDeviceName[i] = printer[i];
    dm.dm.dmOrientation = 1;
    dm.priv.hPrinter = h;
    // This is an index into the model's resolution list, not a dpi value. Tests for the G300 set
    // it back to 0.
    dm.priv.wResolution = DPI600;
    ENV_SetModelName(&dm, model);
  }
  // Makes the devmode's configuration the loaded one without the plug-in
  // bridge: compiled by DDIReadCfgFile, then adopted as the bridge would.
  void LoadDirect(ENVDEVMODE& dm) {
    // The old block has to go before hCfg is overwritten below, or its handle would be lost and
    // the block leaked.
    DiscardDeviceInfo(&dm);
    // GHND gives a movable, zeroed block, so fields that the reader does not fill are zero.
    HGLOBAL block = GlobalAlloc(GHND, CFGBINARY_SIZE);
    ASSERT_NE(block, nullptr);
    DDIReadCfgFile(block, dm.priv.hPrinter, nullptr, &dm.priv.bCfgStatus);
    auto* cfg = static_cast<CFGBINARY*>(GlobalLock(block));
    // This also catches a failed compile, since the reader's own result is not looked at: a block
    // without a model is refused.
    ASSERT_TRUE(SetCfgModel(cfg));
    GlobalUnlock(block);
    // The handle goes to both places because a devmode's handle is accepted only when it is the
    // process's current one.
    hCfg = block;
    dm.priv.hCfg = block;
  }
  static UINT Locks(HGLOBAL h) { return GlobalFlags(h) & GMEM_LOCKCOUNT; }
  // The lock counts of the fixed block and of every section block together.
  static UINT AllLocks() {
    if (!hCfg) return 0;
    // Counted before this function takes its own lock, which would otherwise add one to the sum.
    UINT n = Locks(hCfg);
    auto* cfg = static_cast<CFGBINARY*>(GlobalLock(hCfg));
    // The section handles can only be read while the fixed block is locked; sections without data
    // have no block to ask.
    for (const SECTINFO& s : cfg->aSectInfo)
      if (s.hData) n += Locks(s.hData);
    GlobalUnlock(hCfg);
    return n;
  }

  HANDLE m600_ = nullptr, c500_ = nullptr, g300_ = nullptr;
  // Left uninitialized here; Prepare clears it in SetUp.
  ENVDEVMODE dm_;
};

// ---- Lookups on the sample models ------------------------------------------------

TEST_F(DevInfo, PaperIdentifiersAndIndices) {
  LoadDirect(dm_);
  // Identifiers are forms-database positions + 1: Letter 1, Legal 5, A4 9,
  // and the custom paper 256.
  struct { int index, id; } papers[] = {{LETTER, 1}, {LEGAL, 5}, {A4, 9}, {CUSTOM, 256}};
  for (auto p : papers) {
    EXPECT_EQ(GetPaperID(&dm_, p.index), p.id) << p.index;
    // Looking the identifier up again checks both directions against the same table.
    EXPECT_EQ(GetPaperIndex(&dm_, p.id), p.index) << p.id;
  }
  EXPECT_EQ(GetPaperIndex(&dm_, 4242), 0);  // unknown: the first paper
  // 8 is the first index past the list. The answer 0 is not among the identifiers listed above,
  // whereas index 0 from GetPaperIndex also means Letter.
  EXPECT_EQ(GetPaperID(&dm_, 8), 0);
  EXPECT_EQ(GetPaperID(&dm_, -1), 0);
  EXPECT_TRUE(IsCustomPaperIndex(&dm_, CUSTOM));
  EXPECT_FALSE(IsCustomPaperIndex(&dm_, A4));
  EXPECT_FALSE(IsCustomPaperIndex(&dm_, -1));
  EXPECT_TRUE(IsCustomPaperID(256));
  // Only the low 16 bits count: 0x10100 cut to a WORD is 0x0100, which is 256.
  EXPECT_TRUE(IsCustomPaperID(0x10100));
  EXPECT_FALSE(IsCustomPaperID(9));
  EXPECT_EQ(AllLocks(), 0u);
}

TEST_F(DevInfo, SelectionCodes) {
  LoadDirect(dm_);
  struct { int index, code; } papers[] = {{LETTER, 2}, {A4, 26}, {EXECUTIVE, 1}, {ENVDL, 90}};
  // With no buffer and no room the numeric code is still returned.
  for (auto p : papers) EXPECT_EQ(GetPaperSelect(&dm_, p.index, nullptr, 0), p.code) << p.index;

  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  // The last argument is the number of characters without the terminator: 1 stores "2" and a zero,
  // leaving buf[2] alone. The returned code is the full 26 even though the text is cut.
  EXPECT_EQ(GetPaperSelect(&dm_, A4, buf, 1), 26);
  EXPECT_STREQ(buf, "2");
  EXPECT_EQ(buf[2], 'x');
  EXPECT_EQ(GetPaperSelect(&dm_, A4, buf, 7), 26);
  EXPECT_STREQ(buf, "26");
  // An unknown paper clears the buffer, so text from an earlier call is not mistaken for a code.
  EXPECT_EQ(GetPaperSelect(&dm_, 99, buf, 7), 0);
  EXPECT_STREQ(buf, "");

  // Trays: Upper 1, Lower 4, ManualFeed 2, Envelope 6.
  const int trays[] = {1, 4, 2, 6};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(GetTraySelect(&dm_, i), trays[i]) << i;
  EXPECT_EQ(GetTraySelect(&dm_, 4), 0);
  EXPECT_EQ(GetTraySelect(&dm_, -1), 0);

  // Bins: Top 1 stacking normally, Rear 2 stacking in reverse.
  EXPECT_EQ(GetDstTraySelect(&dm_, 0), 1);
  EXPECT_EQ(GetDstTraySelect(&dm_, 1), 2);
  EXPECT_EQ(GetDstTraySelect(&dm_, 2), 0);
  EXPECT_EQ(GetDstTrayStackOrder(&dm_, 0), 0);
  EXPECT_EQ(GetDstTrayStackOrder(&dm_, 1), 1);
  EXPECT_EQ(GetDstTrayStackOrder(&dm_, 2), 0);
  EXPECT_EQ(GetDstTrayStapleDir(&dm_, 1), 0);
  EXPECT_EQ(AllLocks(), 0u);
}

TEST_F(DevInfo, TrayIndexByIdentifier) {
  LoadDirect(dm_);
  // The tray identifiers come from the tray-name table; look each one up
  // through its own section and find it again.
  for (int i = 0; i < 4; ++i) {
    // The pointer leads into the section's locked block and is good only until ReleaseSectionData,
    // so the value is copied out first.
    WORD* id = static_cast<WORD*>(GetAndHoldSectionData(&dm_, i, SECT_TRAY_IDS));
    ASSERT_NE(id, nullptr);
    const int value = *id;
    ReleaseSectionData(&dm_, SECT_TRAY_IDS);
    EXPECT_EQ(GetTrayIndex(&dm_, value), i);
  }
  EXPECT_EQ(GetTrayIndex(&dm_, 9999), 0);
  // A null result leaves nothing locked, so there is no release to pair with it.
  EXPECT_EQ(GetAndHoldSectionData(&dm_, 4, SECT_TRAY_IDS), nullptr);
  EXPECT_EQ(GetAndHoldSectionData(&dm_, 0, SECT_COUNT), nullptr);
  EXPECT_EQ(AllLocks(), 0u);
}

TEST_F(DevInfo, StapleDirectionFromBottom) {
  std::string text = ReadHostFile("drives/c/DRIVERS/TM600.PDD");
  // The line is added before LoadDirect because the description is read when it is compiled; a
  // later edit would not reach the loaded block.
  text += "*StapleDirection Top: FromBottom\n";
  WriteHostFile("drives/c/DRIVERS/TM600.PDD", text);
  LoadDirect(dm_);
  EXPECT_EQ(GetDstTrayStapleDir(&dm_, 0), 1);
  // The staple direction must not disturb the stacking order of the same bin, nor the staple
  // direction of the other one.
  EXPECT_EQ(GetDstTrayStackOrder(&dm_, 0), 0);
  EXPECT_EQ(GetDstTrayStapleDir(&dm_, 1), 0);
}

TEST_F(DevInfo, PaperDimensions) {
  LoadDirect(dm_);
  struct Case {
    int index, orientation;
    LONG w, l, pw, pl, left, top;
  } cases[] = {
      {LETTER, 1, 6120, 7920, 5880, 7680, 120, 120},
      {A4, 1, 5953, 8419, 5713, 8179, 120, 120},
      // Landscape: the same sheet with the landscape printable area, which
      // the description gives for A4; both records measure in portrait.
      {A4, 2, 5953, 8419, 5713, 8139, 120, 140},
      {A5, 2, 4195, 5953, 3955, 5713, 120, 120},
  };
  // The A4 rows show the two records: portrait leaves 8419 - 2 * 120 = 8179, landscape 8419 - 2 *
  // 140 = 8139, while the sheet's own width and length are not exchanged.
  for (const Case& c : cases) {
    LONG w, l, pw, pl, left, top;
    ASSERT_TRUE(GetPaperDimensionsEx(&dm_, c.index, &w, &l, &pw, &pl, &left, &top, c.orientation));
    EXPECT_EQ(w, c.w) << c.index;
    EXPECT_EQ(l, c.l) << c.index;
    EXPECT_EQ(pw, c.pw) << c.index;
    EXPECT_EQ(pl, c.pl) << c.index;
    EXPECT_EQ(left, c.left) << c.index;
    EXPECT_EQ(top, c.top) << c.index;
  }
  LONG w = 0;
  // Outputs may be null one by one; those not wanted are skipped.
  EXPECT_TRUE(GetPaperDimensionsEx(&dm_, A4, &w, nullptr, nullptr, nullptr, nullptr, nullptr, 1));
  EXPECT_EQ(w, 5953);
  EXPECT_FALSE(GetPaperDimensionsEx(&dm_, 8, &w, nullptr, nullptr, nullptr, nullptr, nullptr, 1));
  EXPECT_FALSE(GetPaperDimensionsEx(&dm_, -1, &w, nullptr, nullptr, nullptr, nullptr, nullptr, 1));
  // GetPaperDimensions has no orientation argument and takes it from the devmode, so A4 now gives
  // the landscape length.
  dm_.dm.dmOrientation = 2;
  LONG pl = 0;
  ASSERT_TRUE(GetPaperDimensions(&dm_, A4, nullptr, nullptr, nullptr, &pl, nullptr, nullptr));
  EXPECT_EQ(pl, 8139);
  EXPECT_EQ(AllLocks(), 0u);
}

TEST_F(DevInfo, CustomPaperKeepsWidthFirstInEveryOrientation) {
  LoadDirect(dm_);
  LONG w, l, pw, pl, left, top;
  // No size in the devmode yet: the default custom size 612 x 792 pt.
  ASSERT_TRUE(GetPaperDimensionsEx(&dm_, CUSTOM, &w, &l, &pw, &pl, &left, &top, 1));
  // The lookup stored the default size in the devmode, as well as returning it.
  EXPECT_EQ(dm_.priv.wCustWidth, 6120);
  EXPECT_EQ(dm_.priv.wCustLength, 7920);
  dm_.priv.wCustWidth = 3000;
  dm_.priv.wCustLength = 5000;
  // Unlike the pixel lookup, this one does not exchange width and length for landscape.
  for (int orientation : {1, 2}) {
    ASSERT_TRUE(GetPaperDimensionsEx(&dm_, CUSTOM, &w, &l, &pw, &pl, &left, &top, orientation));
    EXPECT_EQ(w, 3000) << orientation;
    EXPECT_EQ(l, 5000) << orientation;
    EXPECT_EQ(pw, 3000 - 240) << orientation;
    EXPECT_EQ(pl, 5000 - 240) << orientation;
    EXPECT_EQ(left, 120);
    EXPECT_EQ(top, 120);
  }
  LONG m[4];
  EXPECT_EQ(GetCustPaperMargins(&dm_, &m[0], &m[1], &m[2], &m[3]), 1);
  for (LONG v : m) EXPECT_EQ(v, 120);
  // Margins wider than the paper give no negative printable size.
  dm_.priv.wCustWidth = 100;
  ASSERT_TRUE(GetPaperDimensionsEx(&dm_, CUSTOM, &w, &l, &pw, &pl, &left, &top, 1));
  EXPECT_EQ(pw, 0);
}

TEST_F(DevInfo, PaperBySize) {
  LoadDirect(dm_);
  // A4 is stored as 5953 x 8419, which is 2100 x 2970 in 0.1 mm.
  EXPECT_EQ(GetPaperIndexFromLengthAndWidthEx(&dm_, 2100, 2970, 10), A4);
  EXPECT_EQ(GetPaperIndexFromLengthAndWidthEx(&dm_, 2100, 2970, 0), A4);
  // Both sides are off by exactly 10, which still matches; 11 on one side, as in the next check,
  // does not.
  EXPECT_EQ(GetPaperIndexFromLengthAndWidthEx(&dm_, 2110, 2960, 10), A4);
  EXPECT_EQ(GetPaperIndexFromLengthAndWidthEx(&dm_, 2111, 2970, 10), -1);
  EXPECT_EQ(GetPaperIndexFromLengthAndWidthEx(&dm_, 2159, 2794, 1), LETTER);
  // No match is -1 here, so it cannot be confused with index 0, as it can with GetPaperIndex.
  EXPECT_EQ(GetPaperIndexFromLengthAndWidthEx(&dm_, 1000, 1000, 10), -1);
  EXPECT_EQ(AllLocks(), 0u);
}

TEST_F(DevInfo, PagePixels) {
  LoadDirect(dm_);
  struct Case {
    int index, resolution, orientation;
    LONG across, down;
  } cases[] = {
      {LETTER, DPI600, 1, 5100, 6600},  // from the description
      {A4, DPI600, 1, 4960, 7016},
      {A4, DPI600, 2, 7016, 4960},
      // Pairs the compiler completed from the printable area.
      {LETTER, DPI300, 1, 5880 * 300 / 720, 7680 * 300 / 720},
      {LETTER, DPI1200, 1, 5880 * 1200 / 720, 7680 * 1200 / 720},
      {LEGAL, DPI600, 1, 5880 * 600 / 720, 9840 * 600 / 720},
  };
  for (const Case& c : cases) {
    // The resolution index selects the pair within the paper's group, so it must be set before the
    // lookup.
    dm_.priv.wResolution = static_cast<WORD>(c.resolution);
    LONG across = 0, down = 0;
    ASSERT_TRUE(GetPaperPixels(&dm_, c.index, &across, &down, c.orientation)) << c.index;
    EXPECT_EQ(across, c.across) << c.index << " " << c.resolution << " " << c.orientation;
    EXPECT_EQ(down, c.down) << c.index << " " << c.resolution << " " << c.orientation;
  }
  // The custom paper: the devmode's size less the margins, exchanged for
  // landscape.
  dm_.priv.wResolution = DPI600;
  dm_.priv.wCustWidth = 3000;
  dm_.priv.wCustLength = 5000;
  LONG across = 0, down = 0;
  ASSERT_TRUE(GetPaperPixels(&dm_, CUSTOM, &across, &down, 1));
  // 3000 - 240 = 2760 gives 2300 pixels at 600 dpi, and 5000 - 240 = 4760 gives 3966 with the
  // remainder dropped.
  EXPECT_EQ(across, 2760 * 600 / 720);
  EXPECT_EQ(down, 4760 * 600 / 720);
  ASSERT_TRUE(GetPaperPixels(&dm_, CUSTOM, &across, &down, 2));
  EXPECT_EQ(across, 4760 * 600 / 720);
  EXPECT_EQ(down, 2760 * 600 / 720);

  // A call with no output at all is refused, although leaving out just one of them is allowed.
  EXPECT_FALSE(GetPaperPixels(&dm_, A4, nullptr, nullptr, 1));
  EXPECT_FALSE(GetPaperPixels(&dm_, -1, &across, &down, 1));
  EXPECT_FALSE(GetPaperPixels(&dm_, 8, &across, &down, 1));
  // A resolution index beyond the list is refused rather than read as the
  // next paper's pair.
  dm_.priv.wResolution = 3;
  EXPECT_FALSE(GetPaperPixels(&dm_, LETTER, &across, &down, 1));
  EXPECT_FALSE(CalcApproxPaperPixels(&dm_, LETTER, &across, &down, 1));
  EXPECT_EQ(AllLocks(), 0u);
}

TEST_F(DevInfo, PagePixelsApproximation) {
  LoadDirect(dm_);
  // A pair of zeros falls back to the printable area at the resolution.
  auto* pair = static_cast<CFGPIXELS*>(GetAndHoldSectionData(&dm_, A4 * 3 + DPI600, SECT_PAGE_PIXELS));
  ASSERT_NE(pair, nullptr);
  // Confirms that the right entry was found before it is overwritten.
  ASSERT_EQ(pair->cx, 4960);
  *pair = {0, 0};
  ReleaseSectionData(&dm_, SECT_PAGE_PIXELS);
  LONG across = 0, down = 0;
  ASSERT_TRUE(GetPaperPixels(&dm_, A4, &across, &down, 1));
  // 5713 * 600 / 720 is 4760, clearly different from the 4960 that was stored, so the fallback is
  // really in use.
  EXPECT_EQ(across, 5713 * 600 / 720);
  EXPECT_EQ(down, 8179 * 600 / 720);
  EXPECT_TRUE(CalcApproxPaperPixels(&dm_, A4, &across, &down, 2));
  // Landscape takes the landscape record and then exchanges the sides: its length 8139 becomes
  // 6782 pixels across.
  EXPECT_EQ(across, 8139 * 600 / 720);
  EXPECT_EQ(down, 5713 * 600 / 720);

  // A description without page pixels: always the approximation.
  ENVDEVMODE g300;
  Prepare(g300, u"Orri G300", g300_, "Tessamar G300");
  // The G300 test uses resolution index 0, which is 300 dpi here, instead of the index 1 that
  // Prepare stored.
  g300.priv.wResolution = 0;
  LoadDirect(g300);
  ASSERT_TRUE(GetPaperPixels(&g300, 0, &across, &down, 1));  // A4 at 300 dpi
  EXPECT_EQ(across, 5713 * 300 / 720);
  EXPECT_EQ(down, 8179 * 300 / 720);
  // In landscape the page runs across the paper's length.
  ASSERT_TRUE(GetPaperPixels(&g300, 0, &across, &down, 2));
  // The G300's landscape keeps the portrait length of 8179, giving 3407 pixels, where the M600's
  // A4 has a shorter landscape area.
  EXPECT_EQ(across, 8179 * 300 / 720);
  EXPECT_EQ(down, 5713 * 300 / 720);
  ASSERT_TRUE(GetPaperPixels(&g300, 1, &across, nullptr, 1));  // Letter
  EXPECT_EQ(across, 5880 * 300 / 720);
  EXPECT_EQ(AllLocks(), 0u);
}

TEST_F(DevInfo, TextLookups) {
  LoadDirect(dm_);
  char buf[64];
  // The result 40 is not the length of the text, which has four characters; callers have to go by
  // the terminator.
  EXPECT_EQ(GetPDDVersionString(&dm_, buf), 40);
  EXPECT_STREQ(buf, "1.00");

  const std::string portrait = "@PJL SET ORIENTATION=PORTRAIT\n";
  const std::string landscape = "@PJL SET ORIENTATION=LANDSCAPE\n";
  // The result is the length without the terminator, while the last argument is the whole buffer
  // size including it.
  EXPECT_EQ(GetPJLOrientString(&dm_, buf, sizeof buf), int(portrait.size()));
  EXPECT_EQ(std::string(buf), portrait);
  dm_.dm.dmOrientation = 2;
  EXPECT_EQ(GetPJLOrientString(&dm_, buf, sizeof buf), int(landscape.size()));
  EXPECT_EQ(std::string(buf), landscape);
  // Exactly the room of the text and its terminator, and one byte less.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(GetPJLOrientString(&dm_, buf, int(landscape.size()) + 1), int(landscape.size()));
  EXPECT_EQ(std::string(buf), landscape);
  std::memset(buf, 'x', sizeof buf);
  // Text that does not fit is dropped, not cut: the result is 0 and just the first byte is
  // cleared. A partial printer command would be worse than none.
  EXPECT_EQ(GetPJLOrientString(&dm_, buf, int(landscape.size())), 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 'x');
  dm_.dm.dmOrientation = 3;
  EXPECT_EQ(GetPJLOrientString(&dm_, buf, sizeof buf), 0);

  EXPECT_TRUE(GetInsertionKey(&dm_, buf, sizeof buf));
  EXPECT_STREQ(buf, "Insertion");
  // The insertion key, unlike the orientation text, is cut to fit: room for 4 bytes gives three
  // characters and the terminator.
  EXPECT_TRUE(GetInsertionKey(&dm_, buf, 4));
  EXPECT_STREQ(buf, "Ins");
  EXPECT_FALSE(GetInsertionKey(&dm_, nullptr, 4));

  struct { int type; const char* code; } codes[] = {{0, "00"}, {5, "11"}, {11, "23"}, {13, "E2"}};
  for (auto c : codes) {
    EXPECT_TRUE(GetInsertionCode(&dm_, c.type, buf, sizeof buf)) << c.type;
    EXPECT_STREQ(buf, c.code) << c.type;
  }
  // Codes are cut the same way, so success does not mean that the text is complete.
  EXPECT_TRUE(GetInsertionCode(&dm_, 13, buf, 2));
  EXPECT_STREQ(buf, "E");
  // 13 is the last valid type, so 14 and -1 test both ends of the list.
  EXPECT_FALSE(GetInsertionCode(&dm_, 14, buf, sizeof buf));
  EXPECT_FALSE(GetInsertionCode(&dm_, -1, buf, sizeof buf));
  EXPECT_FALSE(GetInsertionCode(&dm_, 0, buf, 0));

  // The extra place is for the terminator of a name that uses the full length.
  WCHAR name[PLUGIN_NAME_CHARS + 1];
  EXPECT_EQ(GetPlugInName(&dm_, name), 11);
  EXPECT_EQ(std::u16string(name), u"Orrisvc.DLL");
  EXPECT_EQ(AllLocks(), 0u);
}

TEST_F(DevInfo, PlugInNames) {
  // Without a "PlugIn:" line the default name; a long one is cut to 32.
  ENVDEVMODE g300;
  Prepare(g300, u"Orri G300", g300_, "Tessamar G300");
  g300.priv.wResolution = 0;
  LoadDirect(g300);
  WCHAR name[PLUGIN_NAME_CHARS + 1];
  EXPECT_EQ(GetPlugInName(&g300, name), 11);
  EXPECT_EQ(std::u16string(name), u"Orrisvc.DLL");

  std::string text = ReadHostFile("drives/c/DRIVERS/TG300.PDD");
  text += "*PlugIn: ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.DLL\n";
  WriteHostFile("drives/c/DRIVERS/TG300.PDD", text);
  // The status left by the first compile is cleared, so that the second one starts like a fresh
  // devmode.
  g300.priv.bCfgStatus = 0;
  LoadDirect(g300);
  // The cut at 32 characters falls in the middle of the digits and takes the extension with it.
  EXPECT_EQ(GetPlugInName(&g300, name), 32);
  EXPECT_EQ(std::u16string(name), u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");

  WCHAR small[11];
  // "Orrisvc.DLL" has 11 characters and needs 12 places with its terminator: 11 gives 0 with no
  // partial name, 12 succeeds.
  EXPECT_EQ(GetDefaultPlugInName(small, 11), 0);
  EXPECT_EQ(GetDefaultPlugInName(nullptr, 40), 0);
  EXPECT_EQ(GetDefaultPlugInName(name, 12), 11);
}

TEST_F(DevInfo, SectionLocksComeBack) {
  LoadDirect(dm_);
  // This call hands back the section's description, not its data, and holds one lock on the fixed
  // block until ReleaseSectionLock.
  SECTINFO* s = GetAndLockSection(&dm_, SECT_PAPER_IDS);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->dwCount, 8u);
  EXPECT_EQ(Locks(hCfg), 1u);
  ReleaseSectionLock(&dm_);
  EXPECT_EQ(Locks(hCfg), 0u);
  // A refused section number must drop the lock again, since the caller gets nothing that it could
  // release.
  EXPECT_EQ(GetAndLockSection(&dm_, SECT_COUNT), nullptr);
  EXPECT_EQ(GetAndLockSection(&dm_, -1), nullptr);
  EXPECT_EQ(Locks(hCfg), 0u);

  // Here the lock is on the section's data; the fixed block has already been unlocked when the
  // pointer comes back.
  auto* id = static_cast<WORD*>(GetAndHoldSectionData(&dm_, A4, SECT_PAPER_IDS));
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(*id, 9);
  EXPECT_EQ(AllLocks(), 1u);  // only the section stays locked
  ReleaseSectionData(&dm_, SECT_PAPER_IDS);
  EXPECT_EQ(AllLocks(), 0u);
  EXPECT_EQ(GetAndHoldSectionData(&dm_, 0, SECT_BIN_KEYWORDS + 100), nullptr);
  EXPECT_EQ(AllLocks(), 0u);
}

// ---- The cache --------------------------------------------------------------------------

TEST_F(DevInfo, LoadsThroughThePlugInAndSharesTheConfiguration) {
  AddPlugIn("TM600.PDD");
  // No LoadDirect here: the call finds the library beside the description and fills both hCfg and
  // the devmode's handle.
  ASSERT_TRUE(RetrieveDeviceInfo(&dm_));
  ASSERT_NE(hCfg, nullptr);
  EXPECT_EQ(dm_.priv.hCfg, hCfg);
  EXPECT_STREQ(CfgModel, "Tessamar M600");
  EXPECT_EQ(dm_.priv.bCfgStatus & CFG_STATUS_STORE_OK, CFG_STATUS_STORE_OK);
  EXPECT_EQ(GetPaperSelect(&dm_, A4, nullptr, 0), 26);

  // A second devmode of the same model uses the same block.
  const HGLOBAL loaded = hCfg;
  // Taken after the first load, so that a second copy of the configuration would show as a higher
  // count.
  const DWORD blocks = PlatGlobalBlockCount();
  ENVDEVMODE other;
  Prepare(other, u"Orri M600", m600_, "Tessamar M600");
  // This devmode starts with a null handle; an ordinary lookup is enough to attach it to the block
  // already loaded.
  EXPECT_EQ(GetPaperID(&other, A4), 9);
  EXPECT_EQ(hCfg, loaded);
  EXPECT_EQ(other.priv.hCfg, loaded);
  EXPECT_EQ(PlatGlobalBlockCount(), blocks);
  EXPECT_EQ(AllLocks(), 0u);
}

TEST_F(DevInfo, ModelChangeDiscardsAndReloads) {
  AddPlugIn("TM600.PDD");
  AddPlugIn("TC500.PDD");
  ENVDEVMODE c500;
  Prepare(c500, u"Orri C500", c500_, "Tessamar C500");
  // Prepare stores index 1; this devmode starts from the first resolution instead.
  c500.priv.wResolution = 0;

  // The first lookup loads the M600, which provides the handle and block count that the switches
  // are measured against.
  ASSERT_EQ(GetPaperSelect(&dm_, A4, nullptr, 0), 26);
  const HGLOBAL first = hCfg;
  const DWORD blocks = PlatGlobalBlockCount();
  // TC500 lists A4 first.
  EXPECT_EQ(GetPaperIndex(&c500, 9), 0);
  EXPECT_STREQ(CfgModel, "Tessamar C500");
  EXPECT_EQ(c500.priv.hCfg, hCfg);
  EXPECT_EQ(GlobalLock(first), nullptr);  // the old block is gone
  EXPECT_TRUE(IsCustomPaperIndex(&c500, 3));  // Statement is the custom alias
  // The old devmode still carries the freed handle; using it reloads its
  // own model and never touches the freed block.
  EXPECT_EQ(dm_.priv.hCfg, first);
  // The lookup must notice the stale handle and load the M600 again, which in turn discards the
  // C500 block; c500 is stale from here on.
  EXPECT_EQ(GetPaperIndex(&dm_, 9), A4);
  EXPECT_STREQ(CfgModel, "Tessamar M600");
  EXPECT_EQ(dm_.priv.hCfg, hCfg);
  // Compared only after the M600 is back, because another model's configuration may consist of a
  // different number of blocks.
  EXPECT_EQ(PlatGlobalBlockCount(), blocks);  // nothing leaked by the switches
  EXPECT_EQ(AllLocks(), 0u);
}

TEST_F(DevInfo, StaleHandleIsNeverUsed) {
  AddPlugIn("TM600.PDD");
  ASSERT_TRUE(RetrieveDeviceInfo(&dm_));
  // The copy must be made before the discard, so that it keeps a handle that no longer belongs to
  // a loaded block.
  ENVDEVMODE copy = dm_;
  DiscardDeviceInfo(&dm_);
  // The copy still names the freed block; without the process's
  // configuration it is not taken for one.
  EXPECT_EQ(CurrentCfgHandle(&copy), nullptr);
  char buf[8];
  // CurrentCfgHandle only checks and leaves the cache alone; it is this lookup that loads a
  // configuration and stores the new handle in the copy.
  EXPECT_NE(GetAndLockSection(&copy, SECT_MODEL), nullptr);  // loads afresh
  ReleaseSectionLock(&copy);
  EXPECT_NE(copy.priv.hCfg, nullptr);
  EXPECT_EQ(CurrentCfgHandle(&copy), hCfg);
  EXPECT_TRUE(GetInsertionKey(&copy, buf, sizeof buf));
  // A handle that is simply wrong is replaced too.
  ENVDEVMODE wrong = copy;
  // An arbitrary value that was never a block: the lookup must replace it without using it.
  wrong.priv.hCfg = reinterpret_cast<HGLOBAL>(0x12345678);
  EXPECT_EQ(CurrentCfgHandle(&wrong), nullptr);
  EXPECT_EQ(GetPaperID(&wrong, A4), 9);
  EXPECT_EQ(wrong.priv.hCfg, hCfg);
  EXPECT_EQ(AllLocks(), 0u);
}

TEST_F(DevInfo, LongModelNameDoesNotReloadEveryTime) {
  std::string text = ReadHostFile("drives/c/DRIVERS/TM600.PDD");
  const std::string old = "*Product: \"Tessamar M600\"";
  const std::string longName = "Tessamar M600 Professional Network Edition";  // 42 characters
  // If the Product line were missing, replace would throw, so the test cannot run on an unchanged
  // description by accident.
  text.replace(text.find(old), old.size(), "*Product: \"" + longName + "\"");
  WriteHostFile("drives/c/DRIVERS/TM600.PDD", text);
  AddPlugIn("TM600.PDD");
  ENV_SetModelName(&dm_, longName.c_str());  // keeps 32 bytes
  ASSERT_TRUE(RetrieveDeviceInfo(&dm_));
  const HGLOBAL loaded = hCfg;
  // The devmode holds 32 bytes of a 42-character name, so the comparison must allow for the cut.
  // Comparing the whole name would fail each time and reload the configuration on every lookup.
  EXPECT_TRUE(ValidCfgModel(&dm_));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(GetPaperID(&dm_, A4), 9);
  EXPECT_EQ(hCfg, loaded);
}

TEST_F(DevInfo, NoPlugInMeansNoConfiguration) {
  // Taken before the failed load, to show that the attempt leaves no block behind.
  const DWORD blocks = PlatGlobalBlockCount();
  EXPECT_FALSE(RetrieveDeviceInfo(&dm_));
  EXPECT_EQ(hCfg, nullptr);
  EXPECT_EQ(dm_.priv.hCfg, nullptr);
  EXPECT_EQ(PlatGlobalBlockCount(), blocks);
  char buf[40];
  LONG w = 0, across = 0;
  WCHAR name[PLUGIN_NAME_CHARS + 1];
  // Without a configuration each lookup gives its usual failure value: 0, false, null, or -1 for
  // the search by size. For GetPaperIndex that is again 0, the same as the first paper.
  EXPECT_EQ(GetPaperIndex(&dm_, 9), 0);
  EXPECT_EQ(GetPaperSelect(&dm_, 0, buf, 39), 0);
  EXPECT_FALSE(GetPaperDimensions(&dm_, 0, &w, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(GetPaperPixels(&dm_, 0, &across, nullptr, 1));
  EXPECT_EQ(GetPaperIndexFromLengthAndWidthEx(&dm_, 2100, 2970, 10), -1);
  EXPECT_EQ(GetPDDVersionString(&dm_, buf), 0);
  EXPECT_EQ(GetPlugInName(&dm_, name), 0);
  EXPECT_EQ(GetAndLockSection(&dm_, 0), nullptr);
  EXPECT_EQ(GetCustPaperMargins(&dm_, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(RetrieveDeviceInfo(nullptr));
  // A null devmode is refused as well, both by the loader and by a lookup.
  EXPECT_EQ(GetPaperID(nullptr, 0), 0);
}

TEST_F(DevInfo, ConfigurationWithoutModelIsRefused) {
  // The description does not compile: the bridge hands over an empty block.
  WriteHostFile("drives/c/DRIVERS/TM600.PDD", "not a description\n");
  // The library is present, so the load gets as far as the bridge and fails on the missing model,
  // not on a missing plug-in.
  AddPlugIn("TM600.PDD");
  const DWORD blocks = PlatGlobalBlockCount();
  EXPECT_FALSE(RetrieveDeviceInfo(&dm_));
  EXPECT_EQ(hCfg, nullptr);
  // Block, model name and devmode handle must stay unset together; a handle without a model name
  // could not be matched against later devmodes.
  EXPECT_EQ(CfgModel, nullptr);
  EXPECT_EQ(dm_.priv.hCfg, nullptr);
  // The empty block that was handed over has to be freed when it is refused.
  EXPECT_EQ(PlatGlobalBlockCount(), blocks);
}

}  // namespace
