// Paper, custom size, tray, resolution, bin and media settings through the
// settings interface, on the compiled sample models.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "config/cfgstore.h"
#include "config/ddi.h"
#include "config/devinfo.h"
#include "config/drvlib.h"
#include "machine_fixture.h"
#include "model_devmode.h"
#include "plat/machine.h"
#include "plat/memory.h"
#include "plat/spooler.h"

namespace {

// Paper positions in TM600.PDD (the custom paper last).
enum { LETTER = 0, LEGAL = 1, A4 = 2, EXECUTIVE = 3, A5 = 4, ENV10 = 5, ENVDL = 6, CUSTOM = 7 };
// List lengths in TM600.PDD. Valid indices run from 0 to the length less one, so the length itself
// serves below as the first index that must be refused.
constexpr int kM600Papers = 8, kM600Trays = 4, kM600Res = 3, kM600Bins = 2, kM600Media = 4;

// A byte range counted from the start of ENVDEVMODE. ChangedOutside lays it over the raw bytes of
// the structure, so public and private fields must share that origin.
struct Field {
  size_t offset, size;
};
// Using the offset within DEVMODEW holds as long as the DEVMODEW is the first part of ENVDEVMODE.
#define PUB(f) Field{offsetof(DEVMODEW, f), sizeof(DEVMODEW::f)}
#define PRIV(f) Field{ENV_OFFSET(f), sizeof(ENVPRIVATE::f)}

// Offsets where two devmodes differ outside the given fields.
std::vector<size_t> ChangedOutside(const ENVDEVMODE& a, const ENVDEVMODE& b,
                                   std::initializer_list<Field> allowed) {
  std::vector<size_t> out;
  const auto* pa = reinterpret_cast<const BYTE*>(&a);
  const auto* pb = reinterpret_cast<const BYTE*>(&b);
  // Raw bytes are compared, so a stray write to a field no test names is reported too. Ranges are
  // half open: a field at offset 10 of size 2 excuses bytes 10 and 11, but not 12.
  for (size_t i = 0; i < sizeof(ENVDEVMODE); ++i) {
    if (pa[i] == pb[i]) continue;
    bool ok = false;
    for (const Field& f : allowed) ok = ok || (i >= f.offset && i < f.offset + f.size);
    if (!ok) out.push_back(i);
  }
  return out;
}

bool Same(const ENVDEVMODE& a, const ENVDEVMODE& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Runs the settings interface on dm_ with a loaded configuration. The helpers alter the compiled
// configuration in memory, not the description it came from, so an edit shows in later calls that
// use the same block and is gone once that block is discarded.
class DdiPaper : public ModelDevmodeTest {
 protected:
  // Changes the loaded configuration in place.
  template <typename F>
  void EditHeader(F f) {
    // hCfg is the block the whole process uses, so dm_ itself needs no change to see the edit. A
    // failed ASSERT leaves this helper only; the test body goes on.
    auto* cfg = static_cast<CFGBINARY*>(GlobalLock(hCfg));
    ASSERT_NE(cfg, nullptr);
    f(cfg->hdr);
    GlobalUnlock(hCfg);
  }
  // Replaces the first two bytes of one section entry. The section's data lives in a block of its
  // own, so the fixed block and then the data block must be locked.
  void SetWord(int section, int index, WORD value) {
    auto* cfg = static_cast<CFGBINARY*>(GlobalLock(hCfg));
    ASSERT_NE(cfg, nullptr);
    SECTINFO& s = cfg->aSectInfo[section];
    // The cast turns a negative index into a huge number, so one comparison refuses both ends.
    ASSERT_LT(static_cast<DWORD>(index), s.dwCount);
    auto* p = static_cast<BYTE*>(GlobalLock(s.hData));
    // Entries lie dwSize bytes apart, which need not be the size of a WORD, so the position is
    // computed in bytes.
    std::memcpy(p + index * s.dwSize, &value, sizeof value);
    GlobalUnlock(s.hData);
    GlobalUnlock(hCfg);
  }

};

// ---- Geometry ------------------------------------------------------------------

TEST_F(DdiPaper, LetterGeometryInPortrait) {
  // Sizes are in tenths of a point, 720 to the inch: 612 x 792 pt gives 6120 x 7920, and margins
  // of 120 on both sides leave 6120 - 240 = 5880 by 7920 - 240 = 7680.
  dm_.priv.wPaper = LETTER;
  struct { DWORD id; LONG value; } rows[] = {
      {DDI_PAPER_WIDTH, 6120}, {DDI_PAPER_LENGTH, 7920}, {DDI_PRINTABLE_WIDTH, 5880},
      {DDI_PRINTABLE_LENGTH, 7680}, {DDI_PRINTABLE_LEFT, 120}, {DDI_PRINTABLE_TOP, 120},
      {DDI_PAPER_FEED, 1},
  };
  for (auto r : rows) EXPECT_EQ(DDIGetDWord(&dm_, r.id), r.value) << r.id;
}

TEST_F(DdiPaper, FeedOfEveryPaper) {
  // Executive gives no feed; A5 and the envelopes feed short edge first.
  const LONG feeds[kM600Papers] = {1, 1, 1, 0, 0, 0, 0, 0};
  for (int i = 0; i < kM600Papers; ++i) {
    dm_.priv.wPaper = static_cast<WORD>(i);
    EXPECT_EQ(DDIGetDWord(&dm_, DDI_PAPER_FEED), feeds[i]) << i;
  }
  // An unknown feed word reads -1.
  auto* cfg = static_cast<CFGBINARY*>(GlobalLock(hCfg));
  // lFeed is edited through the typed record because SetWord reaches only the first word of an
  // entry.
  auto* geo = static_cast<CFGPAPERGEOMETRY*>(GlobalLock(cfg->aSectInfo[SECT_PAPER_GEOMETRY].hData));
  geo[LEGAL].lFeed = 7;
  // The section's handle is read through cfg, so the section must be unlocked while the fixed
  // block is still locked.
  GlobalUnlock(cfg->aSectInfo[SECT_PAPER_GEOMETRY].hData);
  GlobalUnlock(hCfg);
  dm_.priv.wPaper = LEGAL;
  EXPECT_EQ(DDIGetDWord(&dm_, DDI_PAPER_FEED), -1);
}

TEST_F(DdiPaper, LandscapeUsesTheLandscapeRecord) {
  dm_.priv.wPaper = A4;
  // Must be read before the orientation changes: portrait gives 8179, landscape 8139, and the last
  // check depends on the two being different.
  const LONG portraitLength = DDIGetDWord(&dm_, DDI_PRINTABLE_LENGTH);
  dm_.dm.dmOrientation = 2;
  LONG w, l, pw, pl, left, top;
  // The expected values come from the lookup with an explicit orientation of 2, so the loop proves
  // that DDIGetDWord takes the orientation from the devmode.
  ASSERT_TRUE(GetPaperDimensionsEx(&dm_, A4, &w, &l, &pw, &pl, &left, &top, 2));
  const DWORD ids[] = {DDI_PAPER_WIDTH, DDI_PAPER_LENGTH, DDI_PRINTABLE_WIDTH, DDI_PRINTABLE_LENGTH,
                       DDI_PRINTABLE_LEFT, DDI_PRINTABLE_TOP};
  const LONG expect[] = {w, l, pw, pl, left, top};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(DDIGetDWord(&dm_, ids[i]), expect[i]) << ids[i];
  // A4.land has its own imageable area (827.9 - 14 pt high, not 829.9 - 12).
  EXPECT_NE(DDIGetDWord(&dm_, DDI_PRINTABLE_LENGTH), portraitLength);
}

TEST_F(DdiPaper, CustomPaperGeometryFillsTheCustomSize) {
  dm_.priv.wPaper = CUSTOM;
  // The copy is taken before the first read because that read is expected to write: it leaves the
  // default 6120 x 7920 in the devmode. Callers cannot treat this getter as free of side effects.
  const ENVDEVMODE before = dm_;
  EXPECT_EQ(DDIGetDWord(&dm_, DDI_PAPER_WIDTH), 6120);
  EXPECT_EQ(dm_.priv.wCustWidth, 6120);
  EXPECT_EQ(dm_.priv.wCustLength, 7920);
  EXPECT_TRUE(ChangedOutside(before, dm_, {PRIV(wCustWidth), PRIV(wCustLength)}).empty());
  dm_.priv.wCustWidth = 3000;
  dm_.priv.wCustLength = 5000;
  EXPECT_EQ(DDIGetDWord(&dm_, DDI_PAPER_WIDTH), 3000);
  EXPECT_EQ(DDIGetDWord(&dm_, DDI_PAPER_LENGTH), 5000);
  // The custom paper has no fixed printable size; it is the devmode's size less the 120 margin on
  // both sides, here 2760 x 4760.
  EXPECT_EQ(DDIGetDWord(&dm_, DDI_PRINTABLE_WIDTH), 3000 - 240);
  EXPECT_EQ(DDIGetDWord(&dm_, DDI_PRINTABLE_LENGTH), 5000 - 240);
  EXPECT_EQ(DDIGetDWord(&dm_, DDI_PRINTABLE_LEFT), 120);
}

TEST_F(DdiPaper, GeometryOutsideThePaperList) {
  for (int index : {-1, kM600Papers, 0x7FFF}) {
    // 77 is a marker: a refused index must leave the caller's variable as it was.
    LONG w = 77;
    EXPECT_FALSE(DDIGetPaperDimensions(&dm_, index, &w, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr));
    EXPECT_EQ(w, 77);
  }
  // The index is stored directly, since DDISetDWord would refuse it. The getters have to check the
  // stored index again and answer -1.
  dm_.priv.wPaper = kM600Papers;
  for (DWORD id : {11u, 12u, 13u, 14u, 15u, 16u, 111u}) EXPECT_EQ(DDIGetDWord(&dm_, id), -1) << id;
}

// ---- Header readers ---------------------------------------------------------------

TEST_F(DdiPaper, CustomPaperHeaderFields) {
  // These values come from the configuration header, whatever paper is selected. 3600 and 10080
  // are the length limits that the custom length test runs into.
  struct { DWORD id; LONG value; } rows[] = {
      {57, 2160}, {58, 3600}, {59, 6120}, {60, 10080}, {61, 6120}, {62, 7920},
      {63, 120},  {64, 120},  {65, 120},  {66, 120},   {78, CUSTOM},
  };
  for (auto r : rows) EXPECT_EQ(DDIGetDWord(&dm_, r.id), r.value) << r.id;
  EXPECT_EQ(DDIGetDWord(&dm_, DDI_METRIC), 0);
  // Editing the header after the first reads shows that the getters look at the loaded block
  // afresh. A custom index of -1, meaning no custom paper, is passed on unchanged.
  EditHeader([](CFGHEADER& h) {
    h.dwFlags = h.dwFlags | CFG_METRIC;
    h.lCustPaperIndex = -1;
  });
  EXPECT_EQ(DDIGetDWord(&dm_, DDI_METRIC), 1);
  EXPECT_EQ(DDIGetDWord(&dm_, DDI_CUSTOM_INDEX), -1);
}

TEST_F(DdiPaper, ReadsWithoutConfiguration) {
  // Missing and stale handles alike: the devmode's own fields still read.
  ENVDEVMODE stale = dm_;
  ENVDEVMODE other;
  Prepare(other, u"Orri C500", c500_, "Tessamar C500");
  Load(other);  // discards the M600 block: dm_'s handle is stale now
  dm_.priv.wCustWidth = 1234;
  ENVDEVMODE none = dm_;
  none.priv.hCfg = nullptr;
  for (ENVDEVMODE* dm : {&dm_, &none, &stale}) {
    dm->priv.wCustWidth = 1234;
    for (DWORD id : {11u, 12u, 13u, 14u, 15u, 16u, 57u, 58u, 59u, 60u, 61u, 62u, 63u, 64u, 65u, 66u,
                     78u, 111u, 112u, 113u})
      EXPECT_EQ(DDIGetDWord(dm, id), -1) << id;
    // These ids fall back to 0 instead of -1, so their result does not tell a missing
    // configuration from a plain 0.
    for (DWORD id : {70u, 115u, 116u}) EXPECT_EQ(DDIGetDWord(dm, id), 0) << id;
    EXPECT_EQ(DDIGetDWord(dm, DDI_CUSTOM_WIDTH), 1234);
    const ENVDEVMODE before = *dm;
    // Without a configuration there is no list or limit to check against, so even 0 is refused and
    // the devmode must stay byte for byte the same.
    for (DWORD id : {10u, 17u, 18u, 19u, 20u, 67u, 68u, 76u}) EXPECT_EQ(DDISetDWord(dm, id, 0), 0) << id;
    EXPECT_TRUE(Same(before, *dm));
  }
}

// ---- Paper --------------------------------------------------------------------------

TEST_F(DdiPaper, EveryPaperIndexIsAcceptedAndTheNextRefused) {
  for (int i = 0; i < kM600Papers; ++i) {
    ENVDEVMODE before = dm_;
    ASSERT_EQ(DDISetDWord(&dm_, DDI_PAPER, i), 1) << i;
    EXPECT_EQ(DDIGetDWord(&dm_, DDI_PAPER), i);
    // The private field holds the list index while the public field holds the paper's identifier;
    // both have to move together.
    EXPECT_EQ(dm_.dm.dmPaperSize, GetPaperID(&dm_, i));
    EXPECT_TRUE(ChangedOutside(before, dm_,
                               {PUB(dmPaperSize), PUB(dmPaperWidth), PUB(dmPaperLength), PUB(dmFields),
                                PRIV(wPaper), PRIV(wFeed), PRIV(wCustWidth), PRIV(wCustLength)})
                    .empty())
        << i;
  }
  const ENVDEVMODE before = dm_;
  // 0x10000 cut to 16 bits would be 0, the valid index of Letter, so the range check must come
  // before the value is narrowed to a WORD.
  for (DWORD bad : {DWORD(kM600Papers), 0xFFFFFFFFu, 0x10000u}) EXPECT_EQ(DDISetDWord(&dm_, DDI_PAPER, bad), 0);
  EXPECT_TRUE(Same(before, dm_));
}

TEST_F(DdiPaper, CustomPaperSetsThePublicSize) {
  // With both sides set, selecting the custom paper has no default to fill in, which is why the
  // custom size is missing from the allowed changes below.
  dm_.priv.wCustWidth = 6120;
  dm_.priv.wCustLength = 7920;
  dm_.priv.wWinVersion = 10;
  const ENVDEVMODE before = dm_;
  ASSERT_EQ(DDISetDWord(&dm_, DDI_PAPER, CUSTOM), 1);
  EXPECT_EQ(dm_.dm.dmPaperSize, 256);
  // The public size is in tenths of a millimetre: 6120 * 254 / 720 = 2159 and 7920 * 254 / 720 =
  // 2794.
  EXPECT_EQ(dm_.dm.dmPaperWidth, 2159);
  EXPECT_EQ(dm_.dm.dmPaperLength, 2794);
  // 0x0C is DM_PAPERLENGTH (4) together with DM_PAPERWIDTH (8).
  EXPECT_EQ(dm_.dm.dmFields & 0x0C, 0x0Cu);
  EXPECT_EQ(dm_.priv.wWinVersion, 10);
  EXPECT_EQ(DDIGetDWord(&dm_, DDI_CUSTOM_SELECTED), 1);
  EXPECT_TRUE(ChangedOutside(before, dm_, {PUB(dmPaperSize), PUB(dmPaperWidth), PUB(dmPaperLength),
                                           PUB(dmFields), PRIV(wPaper), PRIV(wFeed)})
                  .empty());

  // Back to a standard paper: the size bits go, the sizes and form stay.
  ASSERT_EQ(DDISetDWord(&dm_, DDI_PAPER, A4), 1);
  EXPECT_EQ(dm_.dm.dmFields & 0x0C, 0u);
  // The old custom size stays in the public fields, so a reader must look at dmFields before using
  // the width and length.
  EXPECT_EQ(dm_.dm.dmPaperWidth, 2159);
  EXPECT_EQ(dm_.dm.dmPaperLength, 2794);
  EXPECT_EQ(DDIGetDWord(&dm_, DDI_CUSTOM_SELECTED), 0);
  EXPECT_EQ(dm_.priv.wFeed, 1);
}

TEST_F(DdiPaper, CustomPaperTakesTheDefaultSizeWhenOneSideIsZero) {
  // ew and el are the expected custom sides. The row without a custom paper must stay last,
  // because its header edit is not undone for later rows.
  struct { WORD w, l; bool cfgHasCustom; WORD ew, el; } rows[] = {
      {0, 0, true, 6120, 7920},
      {3000, 0, true, 6120, 7920},  // both are replaced, not only the zero one
      {3000, 4000, true, 3000, 4000},
      {0, 4000, false, 0, 0},       // no custom paper in the configuration: 0 by 0
  };
  for (auto r : rows) {
    dm_.priv.wCustWidth = r.w;
    dm_.priv.wCustLength = r.l;
    if (!r.cfgHasCustom) EditHeader([](CFGHEADER& h) { h.lCustPaperIndex = -1; });
    ASSERT_EQ(DDISetPaperSize(&dm_, CUSTOM), 1);
    EXPECT_EQ(dm_.priv.wCustWidth, r.ew);
    EXPECT_EQ(dm_.priv.wCustLength, r.el);
    // The division drops the remainder: 3000 * 254 / 720 is 1058 and 4000 * 254 / 720 is 1411.
    EXPECT_EQ(dm_.dm.dmPaperWidth, r.ew * 254 / 720);
    EXPECT_EQ(dm_.dm.dmPaperLength, r.el * 254 / 720);
  }
}

TEST_F(DdiPaper, PaperWithoutStandardIdentifierTakesItsSizeAndName) {
  // 300 replaces the envelope's identifier, so the name and size have to come from the
  // configuration: 2970 x 6840 becomes 1047 x 2413 tenths of a millimetre.
  SetWord(SECT_PAPER_IDS, ENV10, 300);
  // The fill leaves no terminator, so the name reads back correctly only if the setter writes one.
  // The allowed range below is 12 characters plus that terminator; the filler after it must
  // survive.
  std::memset(dm_.dm.dmFormName, 'x', sizeof dm_.dm.dmFormName);
  const ENVDEVMODE before = dm_;
  ASSERT_EQ(DDISetDWord(&dm_, DDI_PAPER, ENV10), 1);
  EXPECT_EQ(dm_.dm.dmPaperSize, 300);
  EXPECT_EQ(dm_.dm.dmPaperWidth, 2970 * 254 / 720);
  EXPECT_EQ(dm_.dm.dmPaperLength, 6840 * 254 / 720);
  EXPECT_EQ(dm_.dm.dmFields & 0x0C, 0x0Cu);
  EXPECT_EQ(std::u16string(dm_.dm.dmFormName), u"Envelope #10");
  EXPECT_EQ(dm_.priv.wFeed, 0);
  EXPECT_TRUE(ChangedOutside(before, dm_, {PUB(dmPaperSize), PUB(dmPaperWidth), PUB(dmPaperLength),
                                           PUB(dmFields), PRIV(wPaper), PRIV(wFeed),
                                           Field{offsetof(DEVMODEW, dmFormName), 13 * sizeof(WCHAR)}})
                  .empty());
}

// ---- Custom size --------------------------------------------------------------------

TEST_F(DdiPaper, CustomSizeIsClampedToTheLimits) {
  // A limit of 0 means no limit on that side: 100 rises to 1440, 20000 falls to 12240, and with
  // both limits 0 it is stored as given.
  struct { LONG minW, maxW; DWORD width; WORD stored; } rows[] = {
      {1440, 12240, 100, 1440}, {0, 12240, 20000, 12240}, {0, 0, 20000, 20000},
      {2160, 6120, 3000, 3000}, {2160, 0, 60000, 60000},
  };
  for (auto r : rows) {
    EditHeader([&](CFGHEADER& h) {
      h.lCustMinWidth = r.minW;
      h.lCustMaxWidth = r.maxW;
    });
    // An unusual length makes it visible if setting the width also touches the other side.
    dm_.priv.wCustLength = 999;
    const ENVDEVMODE before = dm_;
    ASSERT_EQ(DDISetDWord(&dm_, DDI_CUSTOM_WIDTH, r.width), 1) << r.width;
    EXPECT_EQ(dm_.priv.wCustWidth, r.stored);
    EXPECT_EQ(DDIGetDWord(&dm_, DDI_CUSTOM_WIDTH), r.stored);
    // The largest value the 16-bit field can hold, 65535, converts to 23119, so the public SHORT
    // does not overflow.
    EXPECT_EQ(dm_.dm.dmPaperWidth, static_cast<SHORT>(r.stored * 254 / 720));
    EXPECT_TRUE(ChangedOutside(before, dm_, {PRIV(wCustWidth), PUB(dmPaperWidth)}).empty());
  }
}

TEST_F(DdiPaper, CustomLengthAndZeroAndOversize) {
  ASSERT_EQ(DDISetDWord(&dm_, DDI_CUSTOM_LENGTH, 100), 1);
  EXPECT_EQ(dm_.priv.wCustLength, 3600);  // minimum length
  ASSERT_EQ(DDISetDWord(&dm_, DDI_CUSTOM_LENGTH, 50000), 1);
  EXPECT_EQ(dm_.priv.wCustLength, 10080);  // maximum length
  EXPECT_EQ(dm_.dm.dmPaperLength, 3556);
  ENVDEVMODE before = dm_;
  // Zero reports success but is not raised to the minimum of 3600; the stored length and the
  // public length both stay.
  ASSERT_EQ(DDISetDWord(&dm_, DDI_CUSTOM_LENGTH, 0), 1);  // leaves it
  EXPECT_TRUE(Same(before, dm_));
  // Without limits a value that the 16-bit field cannot hold is refused.
  EditHeader([](CFGHEADER& h) { h.lCustMinLength = h.lCustMaxLength = 0; });
  // With limits, 50000 was clamped. Without them nothing brings these values into range, and
  // cutting 0x10000 to 16 bits would store 0.
  for (DWORD bad : {0x10000u, 0xFFFFFFFFu, 0x80000000u}) EXPECT_EQ(DDISetDWord(&dm_, DDI_CUSTOM_LENGTH, bad), 0);
  EXPECT_TRUE(Same(before, dm_));
}

// ---- Index settings ---------------------------------------------------------------

struct IndexCase {
  DWORD id;
  int count;
  // The list does not own its elements. They live as long as the array that is brace-initialized
  // in the test, so a case must not be copied out to outlive it.
  std::initializer_list<Field> fields;
};

TEST_F(DdiPaper, IndexSettingsAcceptTheirListAndRefuseTheRest) {
  const IndexCase cases[] = {
      {DDI_SOURCE, kM600Trays, {PRIV(wSource), PUB(dmDefaultSource)}},
      {DDI_RESOLUTION, kM600Res, {PRIV(wResolution), PUB(dmPrintQuality), PUB(dmYResolution)}},
      {DDI_BIN, kM600Bins, {PRIV(wOutputBin)}},
      {DDI_MEDIA, kM600Media, {PRIV(wMedia)}},
      {DDI_FIRST_SHEET_SOURCE, kM600Trays, {PRIV(dwFirstSheetSource)}},
  };
  for (const IndexCase& c : cases) {
    // Counting down leaves index 0 selected. 0x10001 cut to 16 bits would be 1, valid in these
    // lists, so a missing range check shows both in the result and in the changed field.
    for (int i = c.count - 1; i >= 0; --i) {
      const ENVDEVMODE before = dm_;
      ASSERT_EQ(DDISetDWord(&dm_, c.id, i), 1) << c.id << " " << i;
      EXPECT_EQ(DDIGetDWord(&dm_, c.id), i);
      EXPECT_TRUE(ChangedOutside(before, dm_, c.fields).empty()) << c.id;
    }
    const ENVDEVMODE before = dm_;
    for (DWORD bad : {DWORD(c.count), 0xFFFFFFFFu, 0x10001u})
      EXPECT_EQ(DDISetDWord(&dm_, c.id, bad), 0) << c.id << " " << bad;
    EXPECT_TRUE(Same(before, dm_)) << c.id;
  }
}

TEST_F(DdiPaper, TrayIdentifierGoesToTheDefaultSource) {
  for (int i = 0; i < kM600Trays; ++i) {
    ASSERT_EQ(DDISetPaperSource(&dm_, i), 1);
    EXPECT_EQ(dm_.dm.dmDefaultSource, SECTINFO_GetWord(&dm_, SECT_TRAY_IDS, i));
  }
  // If the first two trays shared an identifier, the loop above could pass with a setter that
  // mixes them up.
  EXPECT_NE(SECTINFO_GetWord(&dm_, SECT_TRAY_IDS, 0), SECTINFO_GetWord(&dm_, SECT_TRAY_IDS, 1));
}

TEST_F(DdiPaper, ResolutionsOfBothModels) {
  const LONG m600[][2] = {{300, 300}, {600, 600}, {1200, 1200}};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(DDISetResIndex(&dm_, i), 1);
    EXPECT_EQ(dm_.dm.dmPrintQuality, m600[i][0]);
    EXPECT_EQ(dm_.dm.dmYResolution, m600[i][1]);
    EXPECT_EQ(DDIGetDWord(&dm_, DDI_XDPI), m600[i][0]);
    EXPECT_EQ(DDIGetDWord(&dm_, DDI_YDPI), m600[i][1]);
  }
  // Stored directly because the setter refuses it; the getter must not read past the three
  // resolutions.
  dm_.priv.wResolution = 3;
  EXPECT_EQ(DDIGetDWord(&dm_, DDI_XDPI), -1);

  ENVDEVMODE c500;
  Prepare(c500, u"Orri C500", c500_, "Tessamar C500");
  Load(c500);
  // The C500's 1200 x 600 is the pair that would reveal exchanged axes, since the M600's pairs are
  // square. Loading the C500 replaced the M600 block, so dm_ is not used from here on.
  ASSERT_EQ(DDISetDWord(&c500, DDI_RESOLUTION, 1), 1);
  EXPECT_EQ(c500.dm.dmPrintQuality, 1200);
  EXPECT_EQ(c500.dm.dmYResolution, 600);
  EXPECT_EQ(DDISetDWord(&c500, DDI_RESOLUTION, 2), 0);
}

TEST_F(DdiPaper, SourceControl) {
  for (DWORD v : {1u, 0u}) {
    const ENVDEVMODE before = dm_;
    ASSERT_EQ(DDISetDWord(&dm_, DDI_SOURCE_CONTROL, v), 1);
    EXPECT_EQ(DDIGetDWord(&dm_, DDI_SOURCE_CONTROL), static_cast<LONG>(v));
    EXPECT_TRUE(ChangedOutside(before, dm_, {PRIV(bSourceControl)}).empty());
  }
  EXPECT_EQ(DDISetDWord(&dm_, DDI_SOURCE_CONTROL, 2), 0);
  // A stored value other than 0 or 1 reads as -1, not as the raw 5.
  dm_.priv.bSourceControl = 5;
  EXPECT_EQ(DDIGetDWord(&dm_, DDI_SOURCE_CONTROL), -1);
}

TEST_F(DdiPaper, BinFlags) {
  // Rear stacks in reverse; a bin whose flags say "staples from the bottom".
  SetWord(SECT_BIN_FLAGS, 0, BINFLAG_STAPLE_BOTTOM);
  // Index 2 is past the two bins; both flags then read 0, not -1.
  struct { WORD bin; LONG reverse, bottom; } rows[] = {{0, 0, 1}, {1, 1, 0}, {2, 0, 0}};
  for (auto r : rows) {
    dm_.priv.wOutputBin = r.bin;
    EXPECT_EQ(DDIGetDWord(&dm_, DDI_BIN_REVERSE), r.reverse) << r.bin;
    EXPECT_EQ(DDIGetDWord(&dm_, DDI_BIN_STAPLE_BOTTOM), r.bottom) << r.bin;
  }
}

TEST_F(DdiPaper, ShortDevmodeIsNeverWritten) {
  // A plain public devmode followed by a guard: no setter may touch the guard.
  struct {
    DEVMODEW dm;
    BYTE guard[264];
  } block;
  // The pattern makes stray writes visible and gives the guard, which lies where the private part
  // would be, contents that are no valid settings.
  std::memset(&block, 0xA5, sizeof block);
  // These two sizes tell the interface that no private part follows; it must rely on them, as the
  // pointer type below claims a full ENVDEVMODE.
  block.dm.dmSize = ENV_PUBLIC_SIZE;
  block.dm.dmDriverExtra = 0;
  auto* dm = reinterpret_cast<ENVDEVMODE*>(&block);
  const auto copy = block;
  for (DWORD id : {10u, 17u, 18u, 19u, 20u, 67u, 68u, 76u, 77u}) EXPECT_EQ(DDISetDWord(dm, id, 0), 0) << id;
  EXPECT_EQ(DDISetPaperSize(dm, 0), 0);
  EXPECT_EQ(DDISetCustomPageSize(dm, 3000, 3000), 0);
  EXPECT_EQ(DDISetPaperSourceControl(dm, 1), 0);
  EXPECT_EQ(std::memcmp(&copy, &block, sizeof block), 0);
  // Reading is refused too, otherwise bytes of the guard would come back as a paper index.
  EXPECT_EQ(DDIGetDWord(dm, DDI_PAPER), -1);
}

TEST_F(DdiPaper, EveryListOfTheColourModel) {
  ENVDEVMODE c500;
  Prepare(c500, u"Orri C500", c500_, "Tessamar C500");
  Load(c500);
  struct { DWORD id; int count; } rows[] = {{DDI_PAPER, 5}, {DDI_SOURCE, 3}, {DDI_BIN, 2},
                                            {DDI_MEDIA, 2}, {DDI_RESOLUTION, 2}};
  // The last index of a list must pass and the next one fail, which pins down the list's length
  // from both sides.
  for (auto r : rows) {
    EXPECT_EQ(DDISetDWord(&c500, r.id, r.count - 1), 1) << r.id;
    EXPECT_EQ(DDISetDWord(&c500, r.id, r.count), 0) << r.id;
  }
  // The C500's Finisher stacks normally and staples from the top.
  c500.priv.wOutputBin = 1;
  EXPECT_EQ(DDIGetDWord(&c500, DDI_BIN_REVERSE), 0);
  EXPECT_EQ(DDIGetDWord(&c500, DDI_BIN_STAPLE_BOTTOM), 0);
}

}  // namespace
