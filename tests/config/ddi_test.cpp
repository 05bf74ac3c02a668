// The settings interface: dispatch, text calls, lists, section readers and
// the dialog result, on the compiled sample models.
#include "config/ddi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/cfgstore.h"
#include "config/devinfo.h"
#include "config/drvlib.h"
#include "machine_fixture.h"
#include "model_devmode.h"
#include "plat/machine.h"
#include "plat/memory.h"
#include "plat/spooler.h"

namespace {

// The comparison takes in the whole structure, padding and pointer values included, so a change to
// a field that a test does not name still shows. It suits two devmodes where one began as a copy
// of the other.
bool Same(const ENVDEVMODE& a, const ENVDEVMODE& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The tests read through dm_, which stands for the M600, and prepare a second devmode with Prepare
// and Load when they need the C500. ClearEntry and AllLocks do not take a devmode: they work on
// the configuration behind hCfg at that moment.
class Ddi : public ModelDevmodeTest {
 protected:
  // Clears the first two bytes of an entry (an empty text).
  void ClearEntry(int section, int index) {
    auto* cfg = static_cast<CFGBINARY*>(GlobalLock(hCfg));
    ASSERT_NE(cfg, nullptr);
    SECTINFO& s = cfg->aSectInfo[section];
    ASSERT_LT(static_cast<DWORD>(index), s.dwCount);
    auto* p = static_cast<BYTE*>(GlobalLock(s.hData));
    // Entries lie back to back, dwSize bytes each, so entry 2 begins at byte 2 * dwSize. Two zero
    // bytes end a text at its start whether it is read as ANSI or as UTF-16, so one helper serves
    // both kinds of section.
    p[index * s.dwSize] = 0;
    p[index * s.dwSize + 1] = 0;
    GlobalUnlock(s.hData);
    GlobalUnlock(hCfg);
  }
  // Adds up the lock counts of the configuration block and of its sections. A result of 0 after a
  // run of calls shows that each GlobalLock they made was matched by an unlock, on the failing
  // paths too. Without a configuration there is nothing to count.
  static UINT AllLocks() {
    if (!hCfg) return 0;
    // Read before the block is locked below, or this helper's own lock would be counted as a leak.
    UINT n = GlobalFlags(hCfg) & GMEM_LOCKCOUNT;
    auto* cfg = static_cast<CFGBINARY*>(GlobalLock(hCfg));
    for (const SECTINFO& s : cfg->aSectInfo)
      if (s.hData) n += GlobalFlags(s.hData) & GMEM_LOCKCOUNT;
    GlobalUnlock(hCfg);
    return n;
  }
  // A text call's answer: result, chars out and the buffer's text.
  struct Answer {
    BOOL ok;
    DWORD chars;
    std::u16string text;
  };
  Answer String(DWORD id, DWORD size, bool withBuffer = true) {
    // The size a test passes is handed on as the buffer's size, so it must not exceed 300.
    WCHAR buf[300];
    // The filler tells characters the call wrote from those it left alone.
    for (WCHAR& c : buf) c = u'#';
    DWORD chars = size;
    Answer a;
    a.ok = DDIGetString(&dm_, id, withBuffer ? buf : nullptr, &chars);
    a.chars = chars;
    if (withBuffer) {
      // The text ends at a terminator, at the first untouched character or at the end of the
      // buffer. An untouched buffer therefore gives an empty text, just like a written empty one;
      // ok and chars tell them apart. A text containing '#' would be cut here, so names such as
      // "Envelope #10" are read with separate buffers in the list tests.
      size_t n = 0;
      while (n < 300 && buf[n] != u'#' && buf[n]) ++n;
      a.text.assign(buf, n);
    }
    return a;
  }

};

// ---- Dispatch -----------------------------------------------------------------------

TEST_F(Ddi, FailureValuesOfTheDispatch) {
  // With no devmode a read answers -1 and a write answers 0. A read of -1 is thus the failure
  // value, while a successful write answers 1.
  const DWORD ids[] = {9, 10, 18, 20, 27, 56, 67, 72, 80, 112, 171};
  for (DWORD id : ids) {
    EXPECT_EQ(DDIGetDWord(nullptr, id), -1) << id;
    EXPECT_EQ(DDISetDWord(nullptr, id, 0), 0) << id;
  }
  // Marker 0: every read fails, the writes still happen.
  ENVDEVMODE nomark = dm_;
  nomark.priv.wMarker = 0;
  for (DWORD id : ids) EXPECT_EQ(DDIGetDWord(&nomark, id), -1) << id;
  EXPECT_EQ(DDISetDWord(&nomark, DDI_SOURCE_CONTROL, 1), 1);
  EXPECT_EQ(nomark.priv.bSourceControl, 1);
  EXPECT_EQ(DDISetDWord(&nomark, DDI_PAPER, 2), 1);
  EXPECT_EQ(nomark.priv.wPaper, 2);

  // Identifiers without reader or setter.
  for (DWORD id : {0u, 8u, 37u, 38u, 39u, 75u, 79u, 110u, 119u, 164u, 177u, 178u, 183u, 199u, 0xFFFFFFFFu})
    EXPECT_EQ(DDIGetDWord(&dm_, id), -1) << id;
  // A refused write must leave the devmode as it was, so the snapshot is compared after the whole
  // loop and not just the return values.
  const ENVDEVMODE before = dm_;
  for (DWORD id : {0u, 9u, 11u, 16u, 56u, 57u, 66u, 70u, 72u, 78u, 80u, 81u, 82u, 111u, 112u, 113u, 115u,
                   116u, 199u, 0xFFFFFFFFu})
    EXPECT_EQ(DDISetDWord(&dm_, id, 1), 0) << id;
  EXPECT_TRUE(Same(before, dm_));
}

TEST_F(Ddi, DevmodeFieldsKeptForThePlugIn) {
  // The handle is a made-up number that is only reported back. Handles come out as LONG, so the
  // printer handle is cast the same way before the comparison; where LONG is narrower than a
  // pointer, only the low part is compared.
  dm_.priv.hSession = reinterpret_cast<HANDLE>(0x1234);
  struct { DWORD id; LONG value; } rows[] = {
      {DDI_SESSION, 0x1234},
      {DDI_PRINTER_HANDLE, static_cast<LONG>(reinterpret_cast<uintptr_t>(m600_))},
      {DDI_VER_MAJOR, 7}, {DDI_VER_MINOR, 0}, {DDI_VER_BUILD, 165},
  };
  for (auto r : rows) EXPECT_EQ(DDIGetDWord(&dm_, r.id), r.value) << r.id;
}

// Counts the rows for an identifier over all three tables together, since a duplicate could sit in
// two different tables. Gaps are allowed, hence at most one and not exactly one.
TEST_F(Ddi, EveryIdentifierHasOneRowAtMost) {
  for (DWORD id = 0; id < 260; ++id) {
    int rows = 0;
    for (DWORD i = 0; i < g_DDIPaperSettingsCount; ++i) rows += g_DDIPaperSettings[i].id == id;
    for (DWORD i = 0; i < g_DDIDevmodeSettingsCount; ++i) rows += g_DDIDevmodeSettings[i].id == id;
    for (DWORD i = 0; i < g_DDILayoutColorSettingsCount; ++i) rows += g_DDILayoutColorSettings[i].id == id;
    EXPECT_LE(rows, 1) << id;
  }
}

TEST_F(Ddi, ShortAndMissingDevmodes) {
  // A public devmode followed by spare memory. Read as an ENVDEVMODE, its private fields fall into
  // the guard, so the test can place values there and see whether the calls believe them.
  struct {
    DEVMODEW dm;
    BYTE guard[264];
  } block;
  // Zeroing also leaves dmDriverExtra at 0, so together with dmSize below the devmode declares no
  // private part.
  std::memset(&block, 0, sizeof block);
  block.dm.dmSize = ENV_PUBLIC_SIZE;
  auto* dm = reinterpret_cast<ENVDEVMODE*>(&block);
  dm->priv.wMarker = ENV_MARKER;  // lies in the guard: must not count
  EXPECT_EQ(DDIGetDWord(dm, DDI_SOURCE), -1);
  // Unlike a wrong marker, which stops reads only, a devmode that is too short stops writes as
  // well: the byte in the guard must stay 0.
  EXPECT_EQ(DDISetDWord(dm, DDI_SOURCE_CONTROL, 1), 0);
  EXPECT_EQ(dm->priv.bSourceControl, 0);
  DWORD chars = 10;
  WCHAR buf[10];
  EXPECT_FALSE(DDIGetString(dm, DDISTR_PRINTER_NAME, buf, &chars));
  EXPECT_EQ(DDIGetKeywordNumOptions(dm, DDI_PAPER), -1);
  // Starts as a non-null value so that the null found afterwards must have been written by the
  // call.
  BYTE* p = reinterpret_cast<BYTE*>(1);
  DDIGetCustDataPtr(dm, &p);
  EXPECT_EQ(p, nullptr);
  EXPECT_FALSE(DDISetDialogResult(dm, 0));
}

// ---- Text copying rule --------------------------------------------------------------

TEST(DdiText, CopyRule) {
  // The result counts the terminator. Size 0 asks for the room needed, 7 for "abcdef"; any other
  // size gives the smaller of size and 7, so size 3 writes "ab" plus the terminator and answers 3.
  // An empty or null source answers 0 and writes nothing, not even a terminator.
  struct { const char16_t* src; int size; int result; const char16_t* written; } rows[] = {
      {u"abcdef", 0, 7, nullptr},  // size asked: nothing written
      {u"abcdef", 7, 7, u"abcdef"}, {u"abcdef", 100, 7, u"abcdef"},
      {u"abcdef", 3, 3, u"ab"},     {u"abcdef", 1, 1, u""},
      {u"", 0, 0, nullptr},         {u"", 5, 0, nullptr},
      {nullptr, 5, 0, nullptr},
  };
  for (auto r : rows) {
    WCHAR buf[100];
    for (WCHAR& c : buf) c = u'#';
    // The length of a null text must not be taken, so that row passes 0.
    const int len = r.src ? static_cast<int>(std::char_traits<char16_t>::length(r.src)) : 0;
    EXPECT_EQ(DDI_CopyText(r.src, len, buf, r.size), r.result);
    if (r.written) {
      EXPECT_EQ(std::u16string(buf), r.written);
      // Because the result includes the terminator, it is also the index of the first character
      // that must be untouched: 3 for "ab", with the terminator at index 2.
      EXPECT_EQ(buf[r.result], u'#');  // nothing beyond the terminator
    } else {
      EXPECT_EQ(buf[0], u'#');
    }
  }
}

// ---- Strings ------------------------------------------------------------------------

TEST_F(Ddi, PrinterNameIsTruncatedToTheBuffer) {
  const std::u16string name = u"ABCDEFGHIJKLMNOPQRST";
  // The copy below brings 20 characters and no terminator, so the zeros written here end the name.
  std::memset(dm_.dm.dmDeviceName, 0, sizeof dm_.dm.dmDeviceName);
  std::memcpy(dm_.dm.dmDeviceName, name.data(), name.size() * 2);
  // Ten characters of room hold nine of the name and the terminator, and the cut still counts as
  // success. The size query further down answers 21, the 20 characters plus the terminator.
  Answer a = String(DDISTR_PRINTER_NAME, 10);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.chars, 10u);
  EXPECT_EQ(a.text, u"ABCDEFGHI");
  a = String(DDISTR_PRINTER_NAME, 0, false);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.chars, 21u);
  // A long name kept beside the devmode wins over dmDeviceName.
  std::u16string longName(40, u'L');
  // The devmode only points at the text, which has to outlive the calls. The pointer is taken out
  // again at the end because longName goes away with this test body while dm_ belongs to the
  // fixture.
  dm_.priv.pLongPrinterName = longName.data();
  a = String(DDISTR_PRINTER_NAME, 100);
  EXPECT_EQ(a.chars, 41u);
  EXPECT_EQ(a.text, longName);
  dm_.priv.pLongPrinterName = nullptr;
}

TEST_F(Ddi, StringsOfTheConfigurationAndTheDevmode) {
  // Eleven characters are copied, the ten of "Report.doc" and its terminator. The block is
  // unlocked before its handle goes into the devmode.
  HGLOBAL job = GlobalAlloc(GHND, 16 * sizeof(WCHAR));
  std::memcpy(GlobalLock(job), u"Report.doc", 11 * sizeof(WCHAR));
  GlobalUnlock(job);
  dm_.priv.hJobName = job;
  struct { DWORD id; const char16_t* text; } rows[] = {
      {DDISTR_PRINTER_NAME, u"Orri M600"}, {DDISTR_PLUGIN_NAME, u"Orrisvc.DLL"},
      {DDISTR_CFG_MODEL, u"Tessamar M600"}, {DDISTR_DEVMODE_MODEL, u"Tessamar M600"},
      {DDISTR_JOB_NAME, u"Report.doc"},     {DDISTR_PDD_VERSION, u"1.00"},
      {DDISTR_PORT, u"LPT1:"},              {DDISTR_DRIVER_VERSION, u"7.0.0165"},
  };
  // A call with enough room and a size query with no buffer must agree on the count, terminator
  // included: 6 for "LPT1:". The version text is built from the numbers 7, 0 and 165, the build
  // padded to four digits.
  for (auto r : rows) {
    const std::u16string expect = r.text;
    Answer a = String(r.id, 100);
    EXPECT_TRUE(a.ok) << r.id;
    EXPECT_EQ(a.text, expect) << r.id;
    EXPECT_EQ(a.chars, expect.size() + 1) << r.id;
    a = String(r.id, 0, false);
    EXPECT_TRUE(a.ok) << r.id;
    EXPECT_EQ(a.chars, expect.size() + 1) << r.id;
  }
  // The handle leaves the devmode before the block is freed, so the next call sees no job name and
  // fails instead of reading freed memory.
  dm_.priv.hJobName = nullptr;
  GlobalFree(job);
  EXPECT_FALSE(String(DDISTR_JOB_NAME, 100).ok);
}

TEST_F(Ddi, StringsThatMustFitWhole) {
  // These texts are not cut to fit, and they differ in what they count. The driver version and the
  // port include the terminator and report the room needed even on failure: 9 for size 5. The PDD
  // file name and path leave the terminator out and report 0 on failure, so "TM600.PDD" needs size
  // 10 but answers 9.
  struct { DWORD id; DWORD size; BOOL ok; DWORD chars; const char16_t* text; } rows[] = {
      {DDISTR_DRIVER_VERSION, 5, FALSE, 9, u""},  {DDISTR_DRIVER_VERSION, 9, TRUE, 9, u"7.0.0165"},
      {DDISTR_PORT, 5, FALSE, 6, u""},            {DDISTR_PORT, 6, TRUE, 6, u"LPT1:"},
      {DDISTR_NETWORK_PORT, 100, FALSE, 0, u""},  // not a network name
      {DDISTR_PDD_FILE_NAME, 100, TRUE, 9, u"TM600.PDD"},
      {DDISTR_PDD_FILE_NAME, 9, FALSE, 0, u""},   {DDISTR_PDD_FILE_NAME, 10, TRUE, 9, u"TM600.PDD"},
      {DDISTR_PDD_FILE_PATH, 100, TRUE, 20, u"C:\\DRIVERS\\TM600.PDD"},
      {DDISTR_PDD_FILE_PATH, 20, FALSE, 0, u""},
      {DDISTR_APPLICATION, 100, FALSE, 0, u""},   {9, 100, FALSE, 0, u""},
  };
  for (auto r : rows) {
    const Answer a = String(r.id, r.size);
    EXPECT_EQ(a.ok, r.ok) << r.id << " " << r.size;
    EXPECT_EQ(a.chars, r.chars) << r.id << " " << r.size;
    EXPECT_EQ(a.text, r.text) << r.id << " " << r.size;
  }
  // A size query for these two answers a fixed 260, not the length of the present text plus one.
  for (DWORD id : {DDISTR_PDD_FILE_NAME, DDISTR_PDD_FILE_PATH}) {
    const Answer a = String(id, 0, false);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.chars, 260u);
  }
}

// The network name of the port: the port itself when it is a network name,
// else the network connection of the local port; a port that is not connected
// has none. Nothing is written unless the whole name fits.
TEST_F(Ddi, NetworkNameOfThePort) {
  EXPECT_FALSE(String(DDISTR_NETWORK_PORT, 100).ok) << "LPT1: is not connected";
  // Connects the local port; the setting's key has the port name without its colon. This has to
  // come after the first check, which needs LPT1: unconnected.
  plat::SetSetting("network.LPT1", "\\\\srv\\m600");
  // The name has 10 characters, so 11 is the smallest size that works. At 10 the call fails,
  // reports 0 and writes nothing.
  struct { DWORD size; BOOL ok; DWORD chars; const char16_t* text; } connected[] = {
      {100, TRUE, 11, u"\\\\srv\\m600"}, {11, TRUE, 11, u"\\\\srv\\m600"}, {10, FALSE, 0, u""},
  };
  for (auto r : connected) {
    const Answer a = String(DDISTR_NETWORK_PORT, r.size);
    EXPECT_EQ(a.ok, r.ok) << r.size;
    EXPECT_EQ(a.chars, r.chars) << r.size;
    EXPECT_EQ(a.text, r.text) << r.size;
  }
  // A port that is a network name is answered as it is.
  std::u16string port = u"\\\\hub\\queue";
  PRINTER_INFO_5W info = {};
  info.pPrinterName = nullptr;
  info.pPortName = port.data();
  // Changes the port the spooler holds for this printer. The LPT1 connection set above still
  // exists, so the answer shows that a port which is itself a network name is used directly.
  ASSERT_TRUE(SetPrinterW(dm_.priv.hPrinter, 5, reinterpret_cast<BYTE*>(&info), 0));
  const Answer a = String(DDISTR_NETWORK_PORT, 100);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, port);
}

TEST_F(Ddi, StringCallArguments) {
  // Only the first character gets the filler, the rest are zero; that is enough, as only buf[0] is
  // checked.
  WCHAR buf[8] = {u'#'};
  DWORD chars = 0;
  // Size 0 asks for the room needed only when the buffer is null. With a real buffer it is a
  // failure, and nothing is written.
  EXPECT_FALSE(DDIGetString(&dm_, DDISTR_PRINTER_NAME, buf, &chars));  // a buffer of size 0
  EXPECT_EQ(buf[0], u'#');
  EXPECT_FALSE(DDIGetString(&dm_, DDISTR_PRINTER_NAME, buf, nullptr));
  chars = 8;
  EXPECT_FALSE(DDIGetString(nullptr, DDISTR_PRINTER_NAME, buf, &chars));
  EXPECT_EQ(DDISetString(&dm_, DDISTR_PRINTER_NAME, u"x", 2), 0);
}

TEST_F(Ddi, EmptyAnsiEntryGivesTheTerminatorAlone) {
  // DDI_CopyText answers 0 for an empty text, but these string calls succeed with a count of 1 and
  // write the terminator.
  ClearEntry(SECT_FILE_VERSION, 0);
  const Answer a = String(DDISTR_PDD_VERSION, 10);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.chars, 1u);
  EXPECT_EQ(a.text, u"");
  std::memset(dm_.priv.szModel, 0, sizeof dm_.priv.szModel);
  EXPECT_EQ(String(DDISTR_DEVMODE_MODEL, 10).chars, 1u);
  // A model name filling all 32 bytes is read without a terminator of its own.
  std::memset(dm_.priv.szModel, 'M', sizeof dm_.priv.szModel);
  EXPECT_EQ(String(DDISTR_DEVMODE_MODEL, 100).text, std::u16string(32, u'M'));
}

// ---- Lists --------------------------------------------------------------------------

struct ListRow {
  // One list and what it should answer: its number of options, the default option's index, and the
  // two names of the option at index. A null display marks a list where the translation should
  // give the keyword.
  DWORD list;
  LONG count, def;
  DWORD index;
  const char16_t* keyword;
  const char16_t* display;
};

TEST_F(Ddi, ListsOfBothModels) {
  const ListRow m600[] = {
      {DDI_PAPER, 8, 0, 5, u"Env10", u"Envelope #10"},
      {DDI_MEDIA, 4, 0, 3, u"Transparency", u"Transparency"},
      {DDI_SOURCE, 4, 0, 2, u"ManualFeed", u"Manual Feed"},
      {DDI_BIN, 2, 0, 1, u"Rear", u"Rear Bin"},
      {DDI_RESOLUTION, 3, 1, 2, u"1200dpi", u"1200 dpi"},
      {DDI_DOWNLOAD_METHOD, 2, 0, 1, u"Bitmap", nullptr},
      {DDI_MONO_HALFTONES, 6, 0, 4, u"Bayer4", u"Ordered 4x4"},
      {DDI_FONT_MAPPING_INDEX, 6, 0, 0, u"AutoMatchROM", nullptr},
  };
  const ListRow c500[] = {
      {DDI_PAPER, 5, 0, 2, u"A3", u"A3"},
      {DDI_SOURCE, 3, 1, 0, u"Tray1", u"Tray 1"},
      {DDI_COLORMAP3, 4, 0, 1, u"Photo", u"Photographic"},
      {DDI_COLORMAP1, 4, 0, 3, u"None", u"No Correction"},
      {DDI_PRNHT0, 3, 0, 1, u"Smooth", u"Smooth"},
      {DDI_PRNHT3, 3, 0, 2, u"Detail", u"Detail"},
      {DDI_COLORSPACE, 3, 0, 1, u"AdobeRGB", u"Adobe RGB"},
  };
  // Runs one row through the four keyword calls. An index equal to count is the first one outside
  // the list, and 0xFFFFFFFF would be -1 if taken as signed; both must fail, and chars is set to
  // 64 before each call because it is also an output.
  auto check = [](ENVDEVMODE* dm, const ListRow& r) {
    EXPECT_EQ(DDIGetKeywordNumOptions(dm, r.list), r.count) << r.list;
    EXPECT_EQ(DDIGetKeywordDefaultOption(dm, r.list), r.def) << r.list;
    WCHAR buf[64];
    DWORD chars = 64;
    ASSERT_TRUE(DDIGetKeywordOptionString(dm, r.list, r.index, buf, &chars)) << r.list;
    EXPECT_EQ(std::u16string(buf), r.keyword) << r.list;
    EXPECT_EQ(chars, std::u16string(r.keyword).size() + 1);
    chars = 64;
    ASSERT_TRUE(DDIGetKeywordOptionTranslation(dm, r.list, r.index, buf, &chars)) << r.list;
    // Without a display name the keyword stands for it.
    EXPECT_EQ(std::u16string(buf), r.display ? r.display : r.keyword) << r.list;
    // Out of the list: nothing.
    chars = 64;
    EXPECT_FALSE(DDIGetKeywordOptionString(dm, r.list, static_cast<DWORD>(r.count), buf, &chars));
    EXPECT_EQ(chars, 0u);
    chars = 64;
    EXPECT_FALSE(DDIGetKeywordOptionTranslation(dm, r.list, 0xFFFFFFFF, buf, &chars));
  };
  for (const ListRow& r : m600) check(&dm_, r);
  // The M600 has no colour lists.
  for (DWORD list : {172u, 175u, 179u, 182u, 189u}) EXPECT_EQ(DDIGetKeywordNumOptions(&dm_, list), 0);
  // By now the calls have both succeeded and failed, so a lock forgotten on either path would show
  // here.
  EXPECT_EQ(AllLocks(), 0u);

  ENVDEVMODE c;
  Prepare(c, u"Orri C500", c500_, "Tessamar C500");
  Load(c);
  for (const ListRow& r : c500) check(&c, r);
  EXPECT_EQ(AllLocks(), 0u);
}

TEST_F(Ddi, KeywordCallFailures) {
  WCHAR buf[16];
  DWORD chars = 16;
  // A copy without a configuration, so that dm_ keeps its own for the checks further down.
  ENVDEVMODE none = dm_;
  none.priv.hCfg = nullptr;
  for (ENVDEVMODE* dm : {static_cast<ENVDEVMODE*>(nullptr), &none}) {
    EXPECT_EQ(DDIGetKeywordNumOptions(dm, DDI_PAPER), -1);
    EXPECT_EQ(DDIGetKeywordDefaultOption(dm, DDI_PAPER), -1);
    EXPECT_FALSE(DDIGetKeywordOptionString(dm, DDI_PAPER, 0, buf, &chars));
    EXPECT_FALSE(DDIGetKeywordOptionTranslation(dm, DDI_PAPER, 0, buf, &chars));
  }
  // An identifier that is no list answers -1. That differs from a known list the model has no
  // options for, such as 172 on the M600, which answers 0.
  for (DWORD notList : {0u, 21u, 111u, 171u, 176u, 183u, 190u}) {
    EXPECT_EQ(DDIGetKeywordNumOptions(&dm_, notList), -1) << notList;
    EXPECT_EQ(DDIGetKeywordDefaultOption(&dm_, notList), -1) << notList;
    chars = 16;
    EXPECT_FALSE(DDIGetKeywordOptionString(&dm_, notList, 0, buf, &chars)) << notList;
  }
  chars = 0;
  EXPECT_FALSE(DDIGetKeywordOptionString(&dm_, DDI_PAPER, 0, buf, &chars));
  EXPECT_FALSE(DDIGetKeywordOptionString(&dm_, DDI_PAPER, 0, buf, nullptr));
  // Null buffer: the size needed.
  chars = 0;
  // "Envelope #10" has 12 characters, so 13 are needed. With room for 4 the same call writes "Env"
  // and the terminator.
  EXPECT_TRUE(DDIGetKeywordOptionTranslation(&dm_, DDI_PAPER, 5, nullptr, &chars));
  EXPECT_EQ(chars, 13u);
  // Too small: truncated, still a success.
  chars = 4;
  EXPECT_TRUE(DDIGetKeywordOptionTranslation(&dm_, DDI_PAPER, 5, buf, &chars));
  EXPECT_EQ(chars, 4u);
  EXPECT_EQ(std::u16string(buf), u"Env");
}

TEST_F(Ddi, EmptyDisplayNameFallsBackOnlyWhereTheListSaysSo) {
  ENVDEVMODE c;
  Prepare(c, u"Orri C500", c500_, "Tessamar C500");
  Load(c);
  // Must follow Load(c), because ClearEntry changes the configuration behind hCfg, and the C500's
  // lists are the ones to change.
  ClearEntry(SECT_PAPER_NAMES, 0);
  ClearEntry(SECT_COLORMAP_NAMES, 0);
  ClearEntry(SECT_COLORSPACE_NAMES, 0);
  WCHAR buf[32];
  DWORD chars = 32;
  ASSERT_TRUE(DDIGetKeywordOptionTranslation(&c, DDI_PAPER, 0, buf, &chars));
  EXPECT_EQ(std::u16string(buf), u"A4");
  // An emptied paper name is replaced by the keyword "A4", but these lists give no text and a
  // count of 0. A caller cannot count on a display name for them.
  for (DWORD list : {DDI_COLORMAP0, DDI_COLORSPACE}) {
    chars = 32;
    EXPECT_FALSE(DDIGetKeywordOptionTranslation(&c, list, 0, buf, &chars)) << list;
    EXPECT_EQ(chars, 0u);
  }
}

TEST_F(Ddi, ListFamilyMatchesTheKeywordCalls) {
  // One list identifier with the four functions that serve the same list. The name functions take
  // size and index as plain ints and return a count, where 0 means no text.
  struct Member {
    DWORD list;
    LONG (*count)(ENVDEVMODE*);
    LONG (*def)(ENVDEVMODE*);
    int (*name)(ENVDEVMODE*, LPWSTR, int, int);
    int (*internal)(ENVDEVMODE*, LPWSTR, int, int);
  };
  const Member members[] = {
      {10, DDIGetPaperSizeCount, DDIDefaultPaperSize, DDIGetPaperSizeName, DDIGetInternalPaperSizeName},
      {18, DDIGetPaperSourceCount, DDIDefaultPaperSource, DDIGetPaperSourceName, DDIGetInternalPaperSourceName},
      {20, DDIGetResolutionCount, DDIDefaultResolution, DDIGetResolutionName, DDIGetInternalResolutionName},
      {19, DDIGetPaperDestCount, DDIDefaultPaperDest, DDIGetPaperDestName, DDIGetInternalPaperDestName},
      {17, DDIGetMediaTypeCount, DDIDefaultMediaType, DDIGetMediaTypeName, DDIGetInternalMediaTypeName},
      {47, DDIGetDownloadMethodCount, DDIDefaultDownloadMethod, DDIGetDownloadMethodName,
       DDIGetInternalDownloadMethodName},
      {110, DDIGetMonoHTCount, DDIDefaultMonoHT, DDIGetMonoHTName, DDIGetInternalMonoHTName},
      {114, DDIGetFontMappingCount, DDIDefaultFontMapping, DDIGetFontMappingName, DDIGetInternalFontMappingName},
      {172, DDIGetColorMapCount, DDIDefaultColorMap, DDIGetColorMapName, DDIGetInternalColorMapName},
      {189, DDIGetColorSpaceCount, DDIDefaultColorSpace, DDIGetColorSpaceName, DDIGetInternalColorSpaceName},
  };
  ENVDEVMODE c;
  Prepare(c, u"Orri C500", c500_, "Tessamar C500");
  for (int model = 0; model < 2; ++model) {
    ENVDEVMODE* dm = model == 0 ? &dm_ : &c;
    // The C500 is loaded only when its turn comes, after the checks on dm_ are done.
    if (model == 1) Load(c);
    for (const Member& m : members) {
      const LONG n = m.count(dm);
      EXPECT_EQ(n, DDIGetKeywordNumOptions(dm, m.list)) << m.list;
      EXPECT_EQ(m.def(dm), DDIGetKeywordDefaultOption(dm, m.list)) << m.list;
      for (LONG i = 0; i < n; ++i) {
        WCHAR a[64], b[64];
        DWORD chars = 64;
        ASSERT_GT(m.internal(dm, a, 64, i), 0) << m.list << " " << i;
        ASSERT_TRUE(DDIGetKeywordOptionString(dm, m.list, i, b, &chars));
        EXPECT_EQ(std::u16string(a), std::u16string(b));
        // Compared only where the function gives a display name. It may answer 0 for a list
        // without one, while the keyword call falls back to the keyword, so the two need not agree
        // there.
        if (m.name(dm, a, 64, i) > 0) {
          chars = 64;
          ASSERT_TRUE(DDIGetKeywordOptionTranslation(dm, m.list, i, b, &chars));
          EXPECT_EQ(std::u16string(a), std::u16string(b));
        }
      }
      WCHAR a[4];
      // Both ends are tried: n is one past the last index, or index 0 when the list is empty, and
      // -1 lies before the first.
      EXPECT_EQ(m.internal(dm, a, 4, n), 0);
      EXPECT_EQ(m.name(dm, a, 4, -1), 0);
    }
  }
  // Without a configuration: 0 entries, default -1.
  c.priv.hCfg = nullptr;
  // The count is 0 here, while DDIGetKeywordNumOptions answers -1 for the same state; the defaults
  // agree on -1.
  for (const Member& m : members) {
    EXPECT_EQ(m.count(&c), 0);
    EXPECT_EQ(m.def(&c), -1);
  }
}

// ---- Section readers ----------------------------------------------------------------

TEST_F(Ddi, SectionReadersAreBounded) {
  // Eight entries make 0 to 7 the valid indexes. The readers answer -1 outside them, and a section
  // number outside 0 to SECT_COUNT - 1 counts as an empty section.
  EXPECT_EQ(SECTINFO_GetEntryCount(&dm_, SECT_PAPER_IDS), 8);
  EXPECT_EQ(SECTINFO_GetWord(&dm_, SECT_PAPER_IDS, 7), 256);
  for (int i : {-1, 8, 1000}) EXPECT_EQ(SECTINFO_GetWord(&dm_, SECT_PAPER_IDS, i), -1) << i;
  for (int s : {-1, int{SECT_COUNT}}) {
    EXPECT_EQ(SECTINFO_GetEntryCount(&dm_, s), 0);
    EXPECT_EQ(SECTINFO_GetDefaultEntry(&dm_, s), -1);
  }
  EXPECT_EQ(SECTINFO_GetDefaultEntry(nullptr, SECT_RES_NAMES), -1);
  EXPECT_EQ(SECTINFO_GetDefaultEntry(&dm_, SECT_RES_NAMES), 1);

  CFGRESOLUTION res;
  EXPECT_TRUE(DDI_GetCfgSectDataByIndex(&dm_, SECT_RES_VALUES, 2, &res, sizeof res));
  EXPECT_EQ(res.dwXdpi, 1200u);
  // Entry 0 exists, so it is the 9 bytes asked for that are refused. The call after it has a
  // fitting size but fails on index 3, as there are only three resolutions.
  BYTE big[9];
  EXPECT_FALSE(DDI_GetCfgSectDataByIndex(&dm_, SECT_RES_VALUES, 0, big, sizeof big));
  EXPECT_FALSE(DDI_GetCfgSectDataByIndex(&dm_, SECT_RES_VALUES, 3, &res, sizeof res));

  // A descriptor whose count does not fit its data is not read at all.
  auto* cfg = static_cast<CFGBINARY*>(GlobalLock(hCfg));
  // Index 50000 lies within this false count, so a reader that compared the index with dwCount
  // alone would run past the data.
  cfg->aSectInfo[SECT_PAPER_IDS].dwCount = 100000;
  GlobalUnlock(hCfg);
  EXPECT_EQ(SECTINFO_GetEntryCount(&dm_, SECT_PAPER_IDS), 0);
  EXPECT_EQ(SECTINFO_GetWord(&dm_, SECT_PAPER_IDS, 50000), -1);
  const ENVDEVMODE before = dm_;
  // Setting the paper depends on the same section, so it fails too and must leave the devmode
  // unchanged.
  EXPECT_EQ(DDISetDWord(&dm_, DDI_PAPER, 1), 0);
  EXPECT_TRUE(Same(before, dm_));
  EXPECT_EQ(AllLocks(), 0u);
}

TEST_F(Ddi, InternalCalls) {
  // The startup call hands out a zeroed block of CFGBINARY_SIZE bytes. Shutdown does not free it:
  // h is still used afterwards, and the test releases it itself at the end.
  HGLOBAL h = DDIStartup();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), CFGBINARY_SIZE);
  const auto* p = static_cast<const BYTE*>(GlobalLock(h));
  bool zero = true;
  for (DWORD i = 0; i < CFGBINARY_SIZE; ++i) zero = zero && p[i] == 0;
  EXPECT_TRUE(zero);
  GlobalUnlock(h);
  EXPECT_EQ(DDIShutdown(h), 0);
  const HGLOBAL own = dm_.priv.hCfg;
  // The call answers the handle the devmode already has and does not take over the new one, so
  // freeing h below cannot leave the devmode with a dead handle.
  EXPECT_EQ(DDISetCfgHandle(&dm_, h), own);
  EXPECT_EQ(dm_.priv.hCfg, own);
  GlobalFree(h);
}

// ---- Dialog result and custom data --------------------------------------------------

TEST_F(Ddi, DialogResultWithoutTarget) {
  // Worked from the rows: result 0 clears bits 0x8000 and 1 and keeps bit 2, so 0x8002 becomes 2.
  // Results 1 and 2 clear 0x8000 and set bit 1; result 2 also sets bit 2 if 0x8000 was on, so
  // 0x8000 becomes 3 but 0 becomes 1. Higher results fail and leave the state alone.
  struct { DWORD result; DWORD stateIn; BOOL ok; DWORD stateOut; } rows[] = {
      {0, 0x8002, TRUE, 2}, {0, 0x8001, TRUE, 0}, {0, 0, TRUE, 0},
      {1, 0x8000, TRUE, 1}, {2, 0x8000, TRUE, 3}, {2, 0, TRUE, 1},
      {3, 0x8002, FALSE, 0x8002}, {0xFFFFFFFF, 7, FALSE, 7},
  };
  for (auto r : rows) {
    dm_.priv.dwDialogState = r.stateIn;
    EXPECT_EQ(DDISetDialogResult(&dm_, r.result), r.ok) << r.result << " " << r.stateIn;
    EXPECT_EQ(dm_.priv.dwDialogState, r.stateOut) << r.result << " " << r.stateIn;
  }
  // A failed store fails and leaves the state.
  dm_.priv.hPrinter = nullptr;
  dm_.priv.dwDialogState = 0x8000;
  EXPECT_FALSE(DDISetDialogResult(&dm_, 2));
  EXPECT_EQ(dm_.priv.dwDialogState, 0x8000u);
  EXPECT_FALSE(DDISetDialogResult(nullptr, 0));
}

TEST_F(Ddi, DialogResultCopiesOverTheTarget) {
  ENVDEVMODE target = dm_;
  target.priv.wChangeCount = 4;
  for (DWORD result : {1u, 2u}) {
    ENVDEVMODE edit = target;
    edit.priv.wPaper = 3;
    edit.priv.pDialogTarget = &target;
    // A made-up address that must not be followed; it is there to show that the pointer is not
    // carried into the target.
    edit.priv.pFtab = reinterpret_cast<void*>(0x55);
    edit.priv.dwDialogState = 0;
    ASSERT_TRUE(DDISetDialogResult(&edit, result));
    EXPECT_EQ(edit.priv.dwDialogState, 1u);
    // Built from the edited devmode, then adjusted for the fields that differ: the target gets
    // neither pointer, and its change count is one higher than that of the edited copy.
    ENVDEVMODE expect = edit;
    expect.priv.pDialogTarget = nullptr;
    expect.priv.pFtab = nullptr;
    expect.priv.wChangeCount = static_cast<WORD>(edit.priv.wChangeCount + 1);
    expect.priv.dwDialogState = 0;  // copied before the dialog's state changed
    EXPECT_TRUE(Same(target, expect)) << result;
    // Puts the old paper back, so the second round passes only if result 2 copies paper 3 again.
    target.priv.wPaper = 0;
  }
  // A target too small for the devmode is not written.
  struct {
    DEVMODEW dm;
    BYTE guard[264];
  } small;
  // A recognisable pattern fills the guard as well, so the later comparison also catches a write
  // beyond the public part.
  std::memset(&small, 0x5A, sizeof small);
  small.dm.dmSize = ENV_PUBLIC_SIZE;
  small.dm.dmDriverExtra = 0;
  const auto copy = small;
  ENVDEVMODE edit = dm_;
  edit.priv.pDialogTarget = &small;
  edit.priv.dwDialogState = 0x8000;
  EXPECT_FALSE(DDISetDialogResult(&edit, 1));
  EXPECT_EQ(std::memcmp(&copy, &small, sizeof small), 0);
  // Result 1 would have turned this state into 1. It stays, so a refused copy can be told from a
  // finished one.
  EXPECT_EQ(edit.priv.dwDialogState, 0x8000u);
}

TEST_F(Ddi, CustomDataPointer) {
  BYTE data[4];
  dm_.priv.pCustData = data;
  BYTE* p = nullptr;
  DDIGetCustDataPtr(&dm_, &p);
  EXPECT_EQ(p, data);
  // Set to a real address first, so that the null below must come from the call.
  p = data;
  DDIGetCustDataPtr(nullptr, &p);
  EXPECT_EQ(p, nullptr);
  DDIGetCustDataPtr(&dm_, nullptr);  // no crash
}

}  // namespace
