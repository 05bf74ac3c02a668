// Colour correction by object class: the PCL palettes of a colour device
// (a hand-built configuration without colour sections and the compiled
// TC500 description with them) and the halftone selection of a monochrome
// one.
#include "render/common/colorcc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/cfgbinary.h"
#include "config/devinfo.h"
#include "machine_fixture.h"
#include "pdd/pddcomp.h"
#include "pdd/pddrecord.h"
#include "plat/memory.h"
#include "plat/spooler.h"
#include "render/common/xfer.h"

namespace {

// "~" stands for the escape byte; "\\xNN" style bytes are written directly.
std::string E(std::string s) {
  for (char& c : s)
    if (c == '~') c = '\x1b';
  return s;
}
// Builds the string byte by byte, so zero bytes count as data and do not end it.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}
// The configure-image-data command of a class with its colour-space byte.
std::string Cid(int space, int encoding, int bits, int r, int g, int b) {
  // The command announces 6 data bytes, and the six arguments are exactly these; adding one would
  // mean changing the number in the command.
  return E("~*v6W") + B({space, encoding, bits, r, g, b});
}
// The end of each palette 9 sequence: it stores the palette just built under its own number, so
// later selections can find it.
const std::string kSave9 = E("~&p9I~&p6C");

// Defaults to lightness and saturation 100, for which no adjustment commands are expected, so a
// case names only what it changes.
CCRECORD Record(BYTE map, BYTE render, BYTE light = 100, BYTE sat = 100, WORD kind = 0, BYTE space = 0) {
  return CCRECORD{map, render, light, sat, kind, space, 0};
}

// Sets up the driver state on one raw buffer, collects the printer bytes in out_ and checks at the
// end that the global memory blocks are back to their starting number. A test first takes a
// configuration through HandConfig or Model, then sets the colour records, then calls the driver
// and compares Out().
class ColorCc : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The starting number is taken before the test allocates anything of its own.
    blocks_ = PlatGlobalBlockCount();
    pdev_.assign(PDEV_SIZE + 4, 0);
    // Moves the base up to a multiple of 4: an address with remainder 1 is moved by 3, an aligned
    // one by 0. The 4 spare bytes in the vector cover the shift.
    base_ = pdev_.data() + (4 - reinterpret_cast<uintptr_t>(pdev_.data()) % 4) % 4;
    std::memset(&dm_, 0, sizeof dm_);
    dm_.dm.dmPrintQuality = 600;
    dm_.dm.dmYResolution = 600;
    dm_.priv.wEmulation = EMU_PCL5 | EMU_COLOR;
    dm_.priv.ccAll = Record(1, 1);
    // Binding fills rec_ with pointers into the buffer, so the assignments through them must come
    // after it. The colour state is bound on top of rec_ and therefore comes last.
    PDL_BindPdev(&rec_, base_, &ColorCc::Capture);
    *rec_.ppDevmode = &dm_;
    *rec_.ppCmdBuf = cmdbuf_;
    *rec_.pNupCount = -1;
    PDL_ResetState(&rec_);
    DRVCC_BindPdev(&cc_, &rec_);
    *cc_.pColorClass = CCCLASS_NONE;
    current_ = this;
  }
  // What the test holds is released before the blocks are counted: first the halftone list, then
  // the configuration, then the printer. The base class comes after the count.
  void TearDown() override {
    if (list_) DRVHT_DeleteDithers(list_);
    DiscardDeviceInfo(&dm_);
    if (printer_) ClosePrinter(printer_);
    EXPECT_EQ(PlatGlobalBlockCount(), blocks_);
    MachineTest::TearDown();
  }
  // The callback gets no pointer to the fixture, so it finds the running test through current_. A
  // length of 0 succeeds and adds nothing; a negative one is reported as a failure.
  static BOOL Capture(PDLSTATE*, const void* bytes, LONG length) {
    if (length > 0) current_->out_.append(static_cast<const char*>(bytes), length);
    return length >= 0;
  }
  // Returns the bytes and empties the buffer, so each expectation sees just what was written since
  // the previous call.
  std::string Out() {
    std::string s;
    s.swap(out_);
    return s;
  }

  // A configuration holding the model name and the given sections of UTF-16
  // number texts (4 characters each) or words.
  void HandConfig(const std::vector<std::pair<int, std::vector<std::u16string>>>& texts,
                  const std::vector<std::pair<int, std::vector<WORD>>>& words = {}) {
    // GHND gives zeroed memory, so sections that are not filled in below read as empty.
    HGLOBAL block = GlobalAlloc(GHND, CFGBINARY_SIZE);
    auto* cfg = static_cast<CFGBINARY*>(GlobalLock(block));
    cfg->hdr.wVersion = CFG_VERSION;
    const char model[12] = "Test Model";
    Section(cfg, SECT_MODEL, 1, sizeof model, model);
    for (const auto& [s, list] : texts) {
      // Each text takes five characters: up to four of its own and a zero as terminator. That
      // makes the 10 bytes per entry passed to Section.
      std::vector<char16_t> data(list.size() * 5, 0);
      for (size_t i = 0; i < list.size(); ++i) std::memcpy(&data[i * 5], list[i].data(), list[i].size() * 2);
      Section(cfg, s, static_cast<DWORD>(list.size()), 10, data.data());
    }
    for (const auto& [s, list] : words) Section(cfg, s, static_cast<DWORD>(list.size()), 2, list.data());
    ASSERT_TRUE(SetCfgModel(cfg));
    GlobalUnlock(block);
    Adopt(block, "Test Model");
  }
  // Gives the section its own memory block, which belongs to the configuration from then on.
  // dwTotal has to match count times size, because exactly that many bytes are copied.
  static void Section(CFGBINARY* cfg, int s, DWORD count, DWORD size, const void* bytes) {
    SECTINFO& d = cfg->aSectInfo[s];
    d.dwCount = count;
    d.dwSize = size;
    d.dwTotal = count * size;
    d.hData = GlobalAlloc(GHND, d.dwTotal);
    std::memcpy(GlobalLock(d.hData), bytes, d.dwTotal);
    GlobalUnlock(d.hData);
  }
  // Makes the block the current configuration in both places, the shared hCfg and the devmode, and
  // sets the model name that belongs to it.
  void Adopt(HGLOBAL block, const char* model) {
    hCfg = block;
    ENV_SetModelName(&dm_, model);
    dm_.priv.hCfg = block;
  }
  // Compiles a sample model from models/ and takes it as the configuration.
  void Model(const char* file, const char* product) {
    // TCOMMON.PDD is placed beside the model file in the same directory before the model is
    // parsed.
    for (const char* name : {file, "TCOMMON.PDD"}) {
      const std::string bytes = ReadHostFileAbsolute(std::string(ORRI_SOURCE_DIR) + "/models/" + name);
      ASSERT_FALSE(bytes.empty()) << name;
      WriteHostFile(std::string("drives/c/DRIVERS/") + name, bytes);
    }
    const std::string f(file);
    const std::u16string path = u"C:\\DRIVERS\\" + std::u16string(f.begin(), f.end());
    ASSERT_TRUE(InstallPrinter(u"Orri Model", path));
    PRINTER_DEFAULTSW use = {nullptr, nullptr, PRINTER_ACCESS_USE};
    ASSERT_TRUE(OpenPrinterW(u"Orri Model", &printer_, &use));
    // The parse record is an intermediate store: the file is parsed into it, and PDD_GetConfig
    // then fills the configuration from it.
    HGLOBAL record = PDD_Startup(printer_);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(PDD_ParseFile(record, path.c_str()), 0);
    HGLOBAL block = GlobalAlloc(GHND, CFGBINARY_SIZE);
    auto* cfg = static_cast<CFGBINARY*>(GlobalLock(block));
    InitSectionInfo(cfg->aSectInfo, SECT_COUNT);
    // dwReserved0 carries the parse record to PDD_GetConfig. It is cleared again after
    // PDD_Shutdown, because the handle would otherwise stay in the finished configuration after
    // its record had ended.
    cfg->hdr.dwReserved0 = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(record));
    GlobalUnlock(block);
    ASSERT_TRUE(PDD_GetConfig(block));
    PDD_Shutdown(record);
    cfg = static_cast<CFGBINARY*>(GlobalLock(block));
    cfg->hdr.dwReserved0 = 0;
    ASSERT_TRUE(SetCfgModel(cfg));
    GlobalUnlock(block);
    Adopt(block, product);
    // Installing and opening the printer may leave blocks that are not the test's concern. The new
    // starting number is the present count without the blocks of the configuration, which TearDown
    // expects to be released.
    blocks_ = PlatGlobalBlockCount() - BlocksOf(block);
  }
  // Counts one for the configuration block itself, one for each section that has data and one for
  // the model name.
  static DWORD BlocksOf(HGLOBAL block) {
    auto* cfg = static_cast<CFGBINARY*>(GlobalLock(block));
    DWORD n = 1;
    for (const SECTINFO& s : cfg->aSectInfo) n += s.hData ? 1 : 0;
    GlobalUnlock(block);
    return n + 1;  // the model name
  }

  // SetUp points this at the running test; Capture depends on it, so it must be set before
  // anything is written.
  static inline ColorCc* current_ = nullptr;
  std::vector<BYTE> pdev_;
  BYTE* base_ = nullptr;
  BYTE cmdbuf_[PDL_CMDBUF_SIZE] = {};
  ENVDEVMODE dm_{};
  PDLSTATE rec_{};
  DRVCCSTATE cc_{};
  std::string out_;
  DWORD blocks_ = 0;
  HANDLE printer_ = nullptr;
  DITHERLIST* list_ = nullptr;
};

// ---- Without colour sections ------------------------------------------------------

TEST_F(ColorCc, VectorPaletteIsBuiltOnceThenSelected) {
  HandConfig({});
  *rec_.pStateBits = 0xFFFF;
  // A first use selects the palette, sets the algorithm, declares the image data, loads the colour
  // map and stores the palette. The steps must come in this order to match the expected bytes.
  ASSERT_TRUE(DRVCC_SetObjectType(&cc_, CCCLASS_VECTOR));
  EXPECT_EQ(Out(), E("~&p9S~*t11J") + Cid(0, 3, 2, 8, 8, 8) + E("~*o3W") + B({6, 4, 2}) + kSave9);
  EXPECT_EQ(*cc_.pColorClass, CCCLASS_VECTOR);
  // 0x900A has four bits set, one for each remembered setting that a palette change makes invalid;
  // 0xFFFF turns into 0x6FF5 and the other bits stay.
  EXPECT_EQ(*rec_.pStateBits, 0xFFFFu & ~0x900Au) << "colour, fill type, pen and pen colour forgotten";
  EXPECT_EQ(cc_.pPaletteInit[9], 1u);
  ASSERT_TRUE(DRVCC_SetObjectType(&cc_, CCCLASS_VECTOR));
  EXPECT_EQ(Out(), "") << "the current class writes nothing";
  // Another class and back: the headers-written page flag keeps the palette.
  *cc_.pDocState = DOCSTATE_HEADERS_WRITTEN;
  ASSERT_TRUE(DRVCC_SetObjectType(&cc_, CCCLASS_TEXT));
  Out();
  ASSERT_TRUE(DRVCC_SetObjectType(&cc_, CCCLASS_VECTOR));
  EXPECT_EQ(Out(), E("~&p9S"));
  // Without the page flag every palette is built again.
  *cc_.pDocState = 0;
  // The flag is gone, so this class change forgets the built palettes; the entry of palette 9 is
  // back to 0 although class 0 was requested.
  ASSERT_TRUE(DRVCC_SetObjectType(&cc_, CCCLASS_TEXT));
  EXPECT_EQ(Out().substr(0, 5), E("~&p0S"));
  EXPECT_EQ(cc_.pPaletteInit[9], 0u);
}

TEST_F(ColorCc, PaletteCommandsByRecordAndClass) {
  HandConfig({});
  // Each row gives a record, a gamma and a class with the complete output. Gamma 2200 is written
  // as 2.200. Lightness 150 and saturation 80 are sent as distances from 100: 50, and -20 as the
  // signed byte 0xEC. An index outside its table drops the command concerned and leaves the rest
  // in place.
  struct Case {
    const char* name;
    CCRECORD record;
    SHORT gamma;
    LONG cls;
    std::string expected;
  } cases[] = {
      {"gamma 2200", Record(1, 1), 2200, 9,
       E("~&p9S~*t11J") + Cid(0, 3, 2, 8, 8, 8) + E("~*o3W") + B({6, 4, 2}) + E("~*t2.200I") + kSave9},
      {"class 7 takes algorithm entry 1", Record(0, 3), 0, 7,
       E("~&p7S~*t11J") + Cid(0, 3, 0, 8, 8, 8) + E("~*o3W") + B({6, 4, 0}) + E("~&p7I~&p6C")},
      {"rendering index 3 on class 2", Record(0, 3), 0, 2,
       E("~&p2S~*t0J") + Cid(0, 3, 0, 8, 8, 8) + E("~*o3W") + B({6, 4, 0}) + E("~&p2I~&p6C")},
      {"lightness and saturation", Record(2, 0, 150, 80), 0, 3,
       E("~&p3S~*t4J") + Cid(0, 1, 1, 0, 0, 0) + E("~*o3W") + B({6, 4, 1}) + E("~*o3W") + B({6, 0, 50}) +
           E("~*o3W") + B({6, 1, 0xEC}) + E("~&p3I~&p6C")},
      {"map 4 takes the monochrome algorithms", Record(4, 2), 0, 4,
       E("~&p4S~*t8J") + Cid(0, 1, 4, 8, 8, 8) + E("~*o3W") + B({6, 4, 0}) + E("~&p4I~&p6C")},
      {"map 3: algorithm 1, the encoding but no map", Record(3, 0), 0, 5,
       E("~&p5S~*t1J") + Cid(0, 1, 8, 8, 8, 8) + E("~&p5I~&p6C")},
      {"map above 7: no algorithm, no map", Record(9, 0), 0, 0,
       E("~&p0S") + Cid(0, 3, 0, 8, 8, 8) + E("~&p0I~&p6C")},
      {"rendering index beyond the tables", Record(1, 5), 0, 9,
       E("~&p9S") + Cid(0, 3, 2, 8, 8, 8) + E("~*o3W") + B({6, 4, 2}) + kSave9},
      {"negative gamma is none", Record(1, 1), -2200, 9,
       E("~&p9S~*t11J") + Cid(0, 3, 2, 8, 8, 8) + E("~*o3W") + B({6, 4, 2}) + kSave9},
      {"class 6 has no record", Record(1, 1), 0, 6, E("~&p6S~*r-3U~&p6I~&p6C")},
      {"class 8 has no record", Record(1, 1), 1500, 8, E("~&p8S~*r3U~*t1.500I~&p8I~&p6C")},
  };
  for (const Case& c : cases) {
    dm_.priv.ccAll = c.record;
    dm_.priv.sGamma = c.gamma;
    *cc_.pColorClass = CCCLASS_NONE;
    // Without this a palette built by an earlier row would just be selected again and the output
    // would be too short.
    PDL_ResetPaletteArray(&cc_);
    ASSERT_TRUE(DRVCC_SetObjectType(&cc_, c.cls)) << c.name;
    EXPECT_EQ(Out(), c.expected) << c.name;
  }
}

// In mode 1 the class picks one of three group records. Classes 0 and 3 use the first, 9 and 7 the
// second, 2 and 5 the third.
TEST_F(ColorCc, ModeOneUsesTheGroupRecords) {
  HandConfig({});
  dm_.priv.sColorMode = 1;
  // Map 9 would produce no map command, so finding one proves that the common record was not used.
  dm_.priv.ccAll = Record(9, 0);
  dm_.priv.ccClass[0] = Record(1, 0);  // text and 1-bit images
  dm_.priv.ccClass[1] = Record(2, 1);  // graphics
  dm_.priv.ccClass[2] = Record(5, 2);  // images
  const struct {
    LONG cls;
    std::string algorithm, map;
  } cases[] = {{0, "~*t4J", "\x02"}, {3, "~*t4J", "\x02"}, {9, "~*t11J", "\x01"},
               {7, "~*t11J", "\x01"}, {2, "~*t7J", "\x06"}, {5, "~*t7J", "\x06"}};
  for (const auto& c : cases) {
    *cc_.pColorClass = CCCLASS_NONE;
    PDL_ResetPaletteArray(&cc_);
    ASSERT_TRUE(DRVCC_SetObjectType(&cc_, c.cls));
    const std::string out = Out();
    EXPECT_NE(out.find(E(c.algorithm)), std::string::npos) << c.cls << ": " << out;
    // Only the map byte after the fixed start of the command differs; searching for it leaves the
    // rest of the sequence to the tests that compare it in full.
    EXPECT_NE(out.find(E("~*o3W\x06\x04") + c.map), std::string::npos) << c.cls;
  }
}

TEST_F(ColorCc, DocumentStartReservesTheTenPalettes) {
  HandConfig({});
  // Marks palette 4 as built, so the check below can see that the start of a document clears the
  // mark.
  cc_.pPaletteInit[4] = 1;
  ASSERT_TRUE(DRVCC_Initialize(&cc_));
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += E("~&p") + std::to_string(i) + E("I~&p6C");
  EXPECT_EQ(Out(), expected);
  EXPECT_EQ(cc_.pPaletteInit[4], 0u);
  EXPECT_FALSE(DRVCC_Initialize(nullptr));
}

// Valid classes run from 0 to 9. A refused call writes nothing and leaves the current class as it
// was.
TEST_F(ColorCc, RefusedArguments) {
  HandConfig({});
  EXPECT_FALSE(DRVCC_SetObjectType(nullptr, 9));
  EXPECT_FALSE(DRVCC_SetObjectType(&cc_, 10));
  EXPECT_FALSE(DRVCC_SetObjectType(&cc_, -1));
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(*cc_.pColorClass, CCCLASS_NONE);
}

TEST_F(ColorCc, WithoutAConfigurationNoImageDataIsDeclared) {
  // These steps are called directly, because both have to fail on their own without a
  // configuration and must not send half a command.
  EXPECT_FALSE(WriteCID(&cc_, 9, FALSE));
  const CCRECORD r = Record(1, 1);
  EXPECT_FALSE(SetColorMap(&cc_, &r, 9));
  EXPECT_EQ(Out(), "");
  EXPECT_FALSE(DRVCC_AllObjectsGrayscale(&dm_));
}

TEST_F(ColorCc, GrayscaleWithoutColourMaps) {
  HandConfig({});
  // Mode 0 looks at the common record alone. Mode 1 looks at the three groups, and a single one
  // that is not of type 4 makes the answer FALSE. Mode 2 is gray whatever the records say.
  struct Case {
    SHORT mode;
    BYTE all, a, b, c;
    BOOL gray;
  } cases[] = {
      {0, 4, 0, 0, 0, TRUE}, {0, 1, 4, 4, 4, FALSE}, {1, 0, 4, 4, 4, TRUE},
      {1, 4, 4, 1, 4, FALSE}, {2, 0, 0, 0, 0, TRUE},
  };
  for (const Case& c : cases) {
    dm_.priv.sColorMode = c.mode;
    dm_.priv.ccAll.bType = c.all;
    dm_.priv.ccClass[0].bType = c.a;
    dm_.priv.ccClass[1].bType = c.b;
    dm_.priv.ccClass[2].bType = c.c;
    EXPECT_EQ(DRVCC_AllObjectsGrayscale(&dm_), c.gray) << c.mode << " " << int(c.all);
  }
  EXPECT_FALSE(DRVCC_AllObjectsGrayscale(nullptr));
}

// The record asks for a printer halftone, but the hand-built configuration lists none: the
// algorithm command is left out and the rest of the palette is still written.
TEST_F(ColorCc, PrinterHalftoneNeedsItsList) {
  HandConfig({});
  dm_.priv.ccAll = Record(1, 1, 100, 100, CCKIND_PRINTER_HALFTONE);
  ASSERT_TRUE(DRVCC_SetObjectType(&cc_, 9));
  EXPECT_EQ(Out(), E("~&p9S") + Cid(0, 3, 2, 8, 8, 8) + E("~*o3W") + B({6, 4, 2}) + kSave9)
      << "no algorithm without printer halftones";
}

// ---- Monochrome: the class selects the halftone ---------------------------------

TEST_F(ColorCc, MonochromeClassSelectsItsHalftone) {
  HandConfig({});
  // Without EMU_COLOR a class change writes no palette commands; it only picks the entry of the
  // halftone list that the record's rendering index names.
  dm_.priv.wEmulation = EMU_PCL5;
  list_ = DRVHT_CreateDithers(&dm_);
  ASSERT_NE(list_, nullptr);
  *cc_.ppDitherList = list_;
  dm_.priv.ccAll = Record(1, 0);
  ASSERT_TRUE(DRVCC_SetObjectType(&cc_, 9));
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(*cc_.pColorClass, 9);
  // A rendering index outside the list: FALSE, the class stays.
  dm_.priv.ccAll = Record(1, 1);
  EXPECT_FALSE(DRVCC_SetObjectType(&cc_, 0));
  EXPECT_EQ(*cc_.pColorClass, 9);
  // The refused index must not have moved the selection either, or class and halftone would no
  // longer belong together.
  EXPECT_EQ(list_->iCurrent, 0u);
  // No list at all.
  *cc_.ppDitherList = nullptr;
  EXPECT_FALSE(DRVCC_SetObjectType(&cc_, 0));
  EXPECT_EQ(Out(), "");
}

// A gray fill pattern is a cell of the halftone it was made with: a class
// with another halftone sends the same gray level again, a class with the
// same halftone does not.
TEST_F(ColorCc, GrayPatternIsSentAgainUnderAnotherHalftone) {
  Model("TM600.PDD", "Tessamar M600");
  dm_.priv.wEmulation = EMU_PCL5E;
  list_ = DRVHT_CreateDithers(&dm_);
  ASSERT_NE(list_, nullptr);
  // The records below use entries 0 and 1, so a shorter list would make the test meaningless.
  ASSERT_GE(list_->cDithers, 2u);
  *cc_.ppDitherList = list_;
  dm_.priv.sColorMode = 1;
  dm_.priv.ccClass[0] = Record(1, 0);  // text and 1-bit images
  dm_.priv.ccClass[1] = Record(1, 1);  // vector graphics
  dm_.priv.ccClass[2] = Record(1, 1);  // images
  // Sends gray level 128 with a fresh brush and reports whether the pattern itself was among the
  // bytes. As the brush is new each time, the decision to skip it has to rest on the state kept in
  // rec_.
  auto fill = [this] {
    GRAYBRUSH* brush = CreateGrayBrush(&rec_, 128);
    EXPECT_NE(brush, nullptr);
    EXPECT_EQ(PCLWritePattern(&rec_, brush), 1);
    DestroyGrayBrush(brush);
    return Out().find(E("~*c2g")) != std::string::npos;
  };
  // Text uses halftone 0, vector graphics and images use halftone 1. The last step therefore sends
  // nothing: the class changes from image to vector, but the halftone does not.
  struct Step {
    LONG cls;
    bool sent;
  } steps[] = {{CCCLASS_VECTOR, true}, {CCCLASS_VECTOR, false}, {CCCLASS_TEXT, true},
               {CCCLASS_IMAGE24, true}, {CCCLASS_VECTOR, false}};
  for (const Step& s : steps) {
    ASSERT_TRUE(DRVCC_SetObjectType(&cc_, s.cls));
    // Drops what the class change wrote, so the search in fill sees just the pattern output.
    Out();
    EXPECT_EQ(fill(), s.sent) << "class " << s.cls;
  }
}

// ---- TC500: colour maps, spaces and printer halftones -------------------------

TEST_F(ColorCc, Tc500PaletteBytes) {
  Model("TC500.PDD", "Tessamar C500");
  // Here the records hold positions in the lists of the compiled model, and the bytes sent come
  // from the entries found there: map 0 is sent as 1 and map 2 as 3, colour space 1 as 2 and space
  // 2 as 0. A position beyond a list loses its command, except that an unknown colour space is
  // sent as 0.
  struct Case {
    const char* name;
    CCRECORD record;
    LONG cls;
    std::string expected;
  } cases[] = {
      // Adobe RGB pictures go as colorimetric RGB (2), the data's kind.
      {"Vivid in Adobe RGB", Record(0, 1, 100, 100, 0, 1), 9,
       E("~&p9S~*t11J") + Cid(2, 3, 2, 8, 8, 8) + E("~*o3W") + B({6, 4, 1}) + kSave9},
      {"the gray map takes the monochrome algorithms", Record(2, 0, 100, 100, 0, 0), 9,
       E("~&p9S~*t6J") + Cid(2, 3, 2, 8, 8, 8) + E("~*o3W") + B({6, 4, 3}) + kSave9},
      {"map None (-1): the encoding but no map", Record(3, 4, 100, 100, 0, 2), 4,
       E("~&p4S~*t11J") + Cid(0, 1, 4, 8, 8, 8) + E("~&p4I~&p6C")},
      {"printer halftone Detail", Record(1, 2, 100, 100, CCKIND_PRINTER_HALFTONE, 0), 3,
       E("~&p3S~*t5J") + Cid(2, 1, 1, 0, 0, 0) + E("~*o3W") + B({6, 4, 2}) + E("~&p3I~&p6C")},
      {"a printer halftone beyond the list", Record(1, 3, 100, 100, CCKIND_PRINTER_HALFTONE, 0), 9,
       E("~&p9S") + Cid(2, 3, 2, 8, 8, 8) + E("~*o3W") + B({6, 4, 2}) + kSave9},
      {"a colour map beyond the list", Record(4, 0, 100, 100, 0, 0), 9,
       E("~&p9S~*t4J") + Cid(2, 3, 2, 8, 8, 8) + kSave9},
      {"a colour space beyond the list", Record(0, 0, 100, 100, 0, 7), 9,
       E("~&p9S~*t4J") + Cid(0, 3, 2, 8, 8, 8) + E("~*o3W") + B({6, 4, 1}) + kSave9},
      {"class 6 keeps its command", Record(0, 0), 6, E("~&p6S~*r-3U~&p6I~&p6C")},
  };
  for (const Case& c : cases) {
    dm_.priv.ccAll = c.record;
    *cc_.pColorClass = CCCLASS_NONE;
    // Makes each row build its palette from the beginning, whatever the row before it left behind.
    PDL_ResetPaletteArray(&cc_);
    ASSERT_TRUE(DRVCC_SetObjectType(&cc_, c.cls)) << c.name;
    EXPECT_EQ(Out(), c.expected) << c.name;
  }
}

TEST_F(ColorCc, Tc500GrayscaleFollowsTheGrayMap) {
  Model("TC500.PDD", "Tessamar C500");
  // In this model the gray map is at position 2, not at type 4 as without colour sections. Mode 0
  // asks the common record, mode 1 needs the gray map in all three groups, and mode 3 is not gray
  // even with gray records throughout. Position 9 lies beyond the list and does not count as gray.
  struct Case {
    SHORT mode;
    BYTE all, a, b, c;
    BOOL gray;
  } cases[] = {
      {0, 2, 0, 0, 0, TRUE}, {0, 0, 2, 2, 2, FALSE}, {1, 0, 2, 2, 2, TRUE},
      {1, 2, 2, 0, 2, FALSE}, {3, 2, 2, 2, 2, FALSE}, {0, 9, 0, 0, 0, FALSE},
  };
  for (const Case& c : cases) {
    dm_.priv.sColorMode = c.mode;
    dm_.priv.ccAll.bType = c.all;
    dm_.priv.ccClass[0].bType = c.a;
    dm_.priv.ccClass[1].bType = c.b;
    dm_.priv.ccClass[2].bType = c.c;
    EXPECT_EQ(DRVCC_AllObjectsGrayscale(&dm_), c.gray) << c.mode << " " << int(c.all);
  }
}

}  // namespace
