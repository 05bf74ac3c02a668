// Device capabilities as an application asks for them.
#include <gtest/gtest.h>

#include "ui_host.h"

namespace {

// Sets up a monochrome printer served by the test plug-in and a color one served by the model's
// plug-in, so that answers depending on the printer, its plug-in or the devmode passed in can be
// told apart. The two OEMT settings make the test plug-in answer DC_PRINTERMEM with 4096.
class CapsTest : public UIHost {
 protected:
  void SetUp() override {
    UIHost::SetUp();
    OEMT_Set("devcaps.index", DC_PRINTERMEM);
    OEMT_Set("devcaps.value", 4096);
    m600_ = AddPrinter(u"Orri M600", "TM600", "fixuiplug.dll", "DRIVERS");
    c500_ = AddPrinter(u"Orri C500", "TC500", "model", "COLOR");
    ASSERT_TRUE(Initialise(u"Orri M600"));
    ASSERT_TRUE(Initialise(u"Orri C500"));
  }
  // The name is taken by value so that the entry point gets a writable buffer. The cast to LONG
  // lets the failure value compare as -1.
  LONG Ask(HANDLE p, std::u16string name, WORD index, void* out = nullptr, DEVMODEW* dm = nullptr) {
    return static_cast<LONG>(caps_(p, name.data(), index, out, dm));
  }
  HANDLE m600_ = nullptr, c500_ = nullptr;
};

TEST_F(CapsTest, FixedAndDevmodeAnswers) {
  struct Case {
    WORD index;
    LONG m600, c500;
  };
  // 0 and -1 differ: 0 is a real answer, such as no stapling, while -1 means the index is not
  // answered. The DC_FIELDS masks differ in the single bit 0x800000, DM_ICMMETHOD, which the color
  // printer adds. DC_SIZE and DC_EXTRA, 220 + 264, make up the 484 bytes of a stored devmode.
  const Case cases[] = {
      {DC_FIELDS, 0x1FB43, 0x81FB43}, {DC_DUPLEX, 1, 1},        {DC_SIZE, 220, 220},
      {DC_EXTRA, 264, 264},           {DC_VERSION, 0x401, 0x401}, {DC_DRIVER, 0x511, 0x511},
      {DC_TRUETYPE, 6, 6},            {DC_ORIENTATION, 90, 90}, {DC_COPIES, 9999, 9999},
      {DC_COLLATE, 1, 1},             {DC_PERSONALITY, -1, -1}, {DC_PRINTRATE, 24, 20},
      {DC_PRINTRATEUNIT, 1, 1},       {DC_PRINTRATEPPM, 24, 20}, {DC_STAPLE, 0, 1},
      {DC_COLORDEVICE, 0, 1},         {DC_NUP, 6, 6},           {DC_FILEDEPENDENCIES, 0, 0},
      // The test plug-in answers the printer memory; the model's plug-in has no entry.
      {DC_PRINTERMEM, 4096, -1},
      {19, -1, -1},                   {0, -1, -1},              {0x8001, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ask(m600_, u"Orri M600", c.index), c.m600) << c.index;
    EXPECT_EQ(Ask(c500_, u"Orri C500", c.index), c.c500) << c.index;
  }
}

TEST_F(CapsTest, PaperLists) {
  // Without an output buffer the call returns the number of entries, which sizes the lists below:
  // one WORD per id, two LONGs per size and 64 characters per name.
  const LONG n = Ask(m600_, u"Orri M600", DC_PAPERS);
  ASSERT_EQ(n, 8);
  std::vector<WORD> ids(n);
  std::vector<LONG> sizes(2 * n);
  std::vector<WCHAR> names(64 * n + 1, 0xFFFF);
  EXPECT_EQ(Ask(m600_, u"Orri M600", DC_PAPERS, ids.data()), n);
  EXPECT_EQ(Ask(m600_, u"Orri M600", DC_PAPERSIZE, sizes.data()), n);
  EXPECT_EQ(Ask(m600_, u"Orri M600", DC_PAPERNAMES, names.data()), n);
  EXPECT_EQ(names[64 * n], 0xFFFF);  // nothing beyond the list
  // The division cuts off the fraction: Executive is 522 points wide, and 5220 x 254 / 720 =
  // 1841.5 is reported as 1841.
  struct Paper {
    WORD id;
    const char16_t* name;
    LONG width, length;
  };
  // Points x 10 / 720 inch, then x 254 / 720 into 0.1 mm.
  const Paper expect[] = {
      {1, u"Letter", 2159, 2794},        {5, u"Legal", 2159, 3556},       {9, u"A4", 2100, 2970},
      {7, u"Executive", 1841, 2667},     {11, u"A5", 1479, 2100},         {20, u"Envelope #10", 1047, 2413},
      {27, u"Envelope DL", 1099, 2199},  {256, u"Custom Size", 2159, 2794},
  };
  for (LONG i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ids[i], expect[i].id);
    EXPECT_EQ(std::u16string(&names[64 * i]), expect[i].name);
    EXPECT_EQ(sizes[2 * i], expect[i].width);
    EXPECT_EQ(sizes[2 * i + 1], expect[i].length);
  }
  std::vector<WCHAR> ready(64 * n);
  EXPECT_EQ(Ask(m600_, u"Orri M600", DC_MEDIAREADY, ready.data()), n);
  EXPECT_EQ(std::u16string(&ready[64]), u"Legal");
}

TEST_F(CapsTest, BinsResolutionsAndNup) {
  const LONG bins = Ask(m600_, u"Orri M600", DC_BINS);
  ASSERT_EQ(bins, 4);
  std::vector<WORD> ids(bins);
  // Bin names have a stride of 24 characters, against 64 for paper names.
  std::vector<WCHAR> names(24 * bins);
  EXPECT_EQ(Ask(m600_, u"Orri M600", DC_BINS, ids.data()), bins);
  EXPECT_EQ(Ask(m600_, u"Orri M600", DC_BINNAMES, names.data()), bins);
  const WORD binIds[] = {1, 2, 256, 5};  // "ManualFeed" is no standard tray keyword
  const char16_t* binNames[] = {u"Tray 2", u"Tray 3", u"Manual Feed", u"Envelope Feeder"};
  for (LONG i = 0; i < bins; ++i) {
    EXPECT_EQ(ids[i], binIds[i]) << i;
    EXPECT_EQ(std::u16string(&names[24 * i]), binNames[i]) << i;
  }
  const LONG res = Ask(c500_, u"Orri C500", DC_ENUMRESOLUTIONS);
  ASSERT_EQ(res, 2);
  // The count is of resolutions, each an x and y pair, so the buffer needs twice as many LONGs.
  std::vector<LONG> pairs(2 * res);
  EXPECT_EQ(Ask(c500_, u"Orri C500", DC_ENUMRESOLUTIONS, pairs.data()), res);
  EXPECT_EQ(pairs, (std::vector<LONG>{600, 600, 1200, 600}));
  // The seventh element is a guard: six values are promised and nothing may be written after them.
  std::vector<DWORD> nup(7, 0xEEEE);
  EXPECT_EQ(Ask(m600_, u"Orri M600", DC_NUP, nup.data()), 6);
  EXPECT_EQ(nup, (std::vector<DWORD>{1, 2, 4, 6, 9, 16, 0xEEEE}));
  // An empty list still writes its terminator over the old text.
  WCHAR deps[4] = {u'x', u'y', 0, 0};
  EXPECT_EQ(Ask(m600_, u"Orri M600", DC_FILEDEPENDENCIES, deps), 0);
  EXPECT_EQ(deps[0], 0);
}

// Width sits in the low word and length in the high word, both in tenths of a millimeter, so a
// form width of 104775 thousandths becomes 1047. The two halves are chosen separately and need not
// come from the same form.
TEST_F(CapsTest, ExtentsOfTheSupportedForms) {
  // TM600's forms: Envelope #10 is the narrowest (104775), A5 the shortest
  // (210000); Letter and Legal the widest (215900), Legal the longest (355600).
  EXPECT_EQ(Ask(m600_, u"Orri M600", DC_MINEXTENT), (2100 << 16) | 1047);
  EXPECT_EQ(Ask(m600_, u"Orri M600", DC_MAXEXTENT), (3556 << 16) | 2159);
  // TC500: Statement 139700 x 215900 up to A3 297000 x 420000.
  EXPECT_EQ(Ask(c500_, u"Orri C500", DC_MINEXTENT), (2159 << 16) | 1397);
  EXPECT_EQ(Ask(c500_, u"Orri C500", DC_MAXEXTENT), (4200 << 16) | 2970);
}

TEST_F(CapsTest, CallersDevmodeOnlyForItsOwnPrinter) {
  std::vector<BYTE> dm = Stored(m600_);
  ASSERT_EQ(dm.size(), 484u);
  auto* d = reinterpret_cast<ENVDEVMODE*>(dm.data());
  // Both values differ from what the printer itself answers, 1 for duplex and 0 for color, so the
  // results below show which devmode was used.
  d->dm.dmDuplex = 0;
  d->dm.dmColor = 2;
  // Run-time fields of some other process.
  d->priv.pLongPrinterName = reinterpret_cast<WCHAR*>(0x11110000);
  d->priv.hCfg = reinterpret_cast<HGLOBAL>(0x22220000);
  d->priv.pCustData = reinterpret_cast<BYTE*>(0x33330000);
  const std::vector<BYTE> before = dm;
  EXPECT_EQ(Ask(m600_, u"Orri M600", DC_DUPLEX, nullptr, &d->dm), 0);
  EXPECT_EQ(Ask(m600_, u"Orri M600", DC_COLORDEVICE, nullptr, &d->dm), 1);
  EXPECT_EQ(Ask(m600_, u"Orri M600", DC_PAPERS, nullptr, &d->dm), 8);
  EXPECT_EQ(dm, before);  // read, never written
  // Another printer's name: the printer defaults answer.
  EXPECT_EQ(Ask(c500_, u"Orri C500", DC_DUPLEX, nullptr, &d->dm), 1);
  // A public-only devmode is no driver devmode of the model.
  std::vector<BYTE> pub(dm.begin(), dm.begin() + 220);
  // The copy keeps the 220 public bytes and claims no extra. The duplex 0 it carries is passed
  // over and the printer's 1 is returned.
  reinterpret_cast<DEVMODEW*>(pub.data())->dmDriverExtra = 0;
  EXPECT_EQ(Ask(m600_, u"Orri M600", DC_DUPLEX, nullptr, reinterpret_cast<DEVMODEW*>(pub.data())), 1);
  EXPECT_EQ(Ask(m600_, u"", DC_DUPLEX), -1);
}

}  // namespace
