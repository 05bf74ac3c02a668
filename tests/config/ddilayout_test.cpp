/*
 * Checks the page layout, duplex, cover and job settings that DDISetDWord and DDIGetDWord reach by
 * number, along with the table that lists them. SetUp loads one configuration into base_, and the
 * table tests work on copies of it, comparing whole devmodes byte by byte after each call.
 * JobValues adds a block of memory as the running job's record, because some reads answer from
 * there once the devmode points to it. The remaining tests cover the failure answers for null,
 * unmarked and shortened devmodes and for a missing configuration, and make sure no lock is left
 * on it.
 */
#include "config/ddilayout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/ddi.h"
#include "config/devinfo.h"
#include "config/drvlib.h"
#include "machine_fixture.h"
#include "plat/machine.h"
#include "plat/memory.h"
#include "plat/spooler.h"

namespace {


// A devmode of the monochrome sample model (four input trays) whose
// configuration is loaded through the model's plug-in library.
class LayoutSettings : public MachineTest {
 protected:
  // The order matters: Base copies the printer handle into the devmode, so the printer is opened
  // first, and the configuration is retrieved through the finished devmode.
  void SetUp() override {
    MachineTest::SetUp();
    plat::SetWindowsVersion(5, 1, 2600, 2);
    DRVLIB_ResetLevelTable();
    ASSERT_TRUE(InstallModelPrinter(u"P", "TM600"));
    // The first two members, data type and default devmode, stay null. Only the access right is
    // given.
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(u"P", &printer_, &all));
    Base(base_);
    ASSERT_TRUE(RetrieveDeviceInfo(&base_));
    ASSERT_NE(CurrentCfgHandle(&base_), nullptr);
    // Copied after the load, so dm_ carries the configuration handle as well.
    dm_ = base_;
  }
  // Runs even when SetUp stopped early, hence the test for a printer that was never opened. The
  // configuration is dropped before the printer is closed.
  void TearDown() override {
    DiscardDeviceInfo(nullptr);
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
  }

  // A PCL 5e devmode with values in every field the settings touch, so that
  // a write that spills into a neighbour shows.
  void Base(ENVDEVMODE& dm) const {
    // Also clears the padding, which Diff compares along with the fields.
    std::memset(&dm, 0, sizeof dm);
    dm.dm.dmDeviceName[0] = u'P';
    dm.dm.dmSpecVersion = ENV_SPEC_VERSION;
    dm.dm.dmDriverVersion = ENV_DRIVER_VERSION;
    dm.dm.dmSize = ENV_PUBLIC_SIZE;
    dm.dm.dmDriverExtra = ENV_PRIVATE_SIZE;
    // The collate bit has to be set, because setting 50 is refused without it. The duplex bit is
    // left clear so that a write of setting 49 can be seen to set it.
    dm.dm.dmFields = DM_COLLATE | DM_ORIENTATION;
    dm.dm.dmOrientation = 1;
    dm.dm.dmCopies = 1;
    dm.dm.dmDuplex = 1;
    // Reads through DDIGetDWord answer -1 without this marker.
    dm.priv.wMarker = ENV_MARKER;
    dm.priv.hPrinter = printer_;
    ENV_SetModelName(&dm, "Tessamar M600");
    dm.priv.wEmulation = EMU_PCL5E;
    // The byte becomes 0x41: one page per sheet in the low bits and the kept bit 6. Setting 43
    // with 16 must therefore give 0x50.
    dm.priv.bNup = NUP_KEPT | 1;
    // The booklet mode is the low byte, here 0. The 0x23 above it has to survive each write of
    // setting 45.
    dm.priv.wBooklet = 0x2300;
    // 0x1105 packs three settings: bit 12 is on for setting 97, bits 8 and 9 hold 1 for setting
    // 99, and the low byte holds source 5 for setting 98. Writing 2 to setting 99 gives 0x1205.
    dm.priv.wFrontCover = 0x1105;
    // The same layout as the front cover, with bit 12 off, 0 in bits 8 and 9, and source 2.
    dm.priv.wBackCover = 0x0002;
    // Bits 0 and 1, the output capability, start at 0 while bits 2 and 3 are set. Writing 2 to
    // setting 52 replaces the byte by 0x03, so the upper two bits vanish.
    dm.priv.bOutputFlags = 0x0C;
    // Answered as it is by setting 51.
    dm.priv.bJobStatus = 7;
    // The split bit is what lets settings 185 to 187 be written. Rows that test the refusal clear
    // it first.
    dm.priv.dwFeatures = ENVF_APPLY_IN_APPS | ENVF_SPLIT_CHANGEABLE | ENVF_LOCK_NUP;
    // The margin and the gap differ, so reading the wrong one of the two gives a wrong number.
    dm.priv.wNupLeft = 11;
    dm.priv.wNupGap = 15;
  }

  // Offsets at which two devmodes differ, as text.
  static std::string Diff(const ENVDEVMODE& a, const ENVDEVMODE& b) {
    std::ostringstream out;
    auto* pa = reinterpret_cast<const BYTE*>(&a);
    auto* pb = reinterpret_cast<const BYTE*>(&b);
    // Walks the whole structure, private part and padding included. Offsets and byte values are
    // both hexadecimal because std::hex stays set on the stream.
    for (size_t i = 0; i < sizeof a; ++i)
      if (pa[i] != pb[i]) out << "0x" << std::hex << i << ":" << int(pa[i]) << "/" << int(pb[i]) << " ";
    return out.str();
  }

  HANDLE printer_ = nullptr;
  // The loaded starting point. Tests copy it and leave it unchanged, so one load in SetUp serves
  // all rows of a table.
  ENVDEVMODE base_;
  // A working copy for tests that prepare the devmode in steps, such as those of JobValues.
  ENVDEVMODE dm_;
};

using Edit = std::function<void(ENVDEVMODE&)>;
// Does nothing, but can be called, unlike an empty std::function.
const Edit kNone = [](ENVDEVMODE&) {};

// The loop applies before to the devmode, copies it, applies change to the copy, and then expects
// the written devmode to match that copy.
struct WriteCase {
  DWORD id;
  DWORD value;
  Edit before;  // applied to the base devmode first
  // Not a plain success flag for all settings: 49, 50, 73 and 74 answer the value they were given
  // or stored, so 0 can be a success there, and 49 and 50 use -1 for a value out of range.
  LONG result;
  Edit change;  // what the write does to the devmode
};

// ---- Writes: result and exactly the bytes they change ------------------------------

TEST_F(LayoutSettings, WritesChangeExactlyTheirFields) {
  // Worked rows: copies 0x10005 keep the low 16 bits and store 5, while 0x8000 is negative as a
  // signed 16-bit number and is refused. Zoom is stricter: 0x10064 would be cut to 100, so it is
  // refused. Setting 93 with 2 starts from bit 7 set, and the exchange with 0xC0 clears bit 7 and
  // sets bit 6. Setting 49 with 2 under PostScript stores 3 but still answers 2.
  const WriteCase cases[] = {
      // Copies: the low 16 bits, signed, above 0.
      {21, 5, kNone, 1, [](ENVDEVMODE& d) { d.dm.dmCopies = 5; }},
      {21, 32767, kNone, 1, [](ENVDEVMODE& d) { d.dm.dmCopies = 32767; }},
      {21, 0x10005, kNone, 1, [](ENVDEVMODE& d) { d.dm.dmCopies = 5; }},
      {21, 0, kNone, 0, kNone},
      {21, 0x10000, kNone, 0, kNone},
      {21, 0x8000, kNone, 0, kNone},
      {21, DWORD(-1), kNone, 0, kNone},
      // Orientation: dmOrientation and the rotation byte together.
      {22, 0, [](ENVDEVMODE& d) { d.dm.dmOrientation = 2; d.priv.bOrientation = 3; }, 1,
       [](ENVDEVMODE& d) { d.dm.dmOrientation = 1; d.priv.bOrientation = 0; }},
      {22, 1, kNone, 1, [](ENVDEVMODE& d) { d.dm.dmOrientation = 2; d.priv.bOrientation = 2; }},
      {22, 2, kNone, 1, [](ENVDEVMODE& d) { d.priv.bOrientation = 1; }},
      {22, 3, kNone, 1, [](ENVDEVMODE& d) { d.dm.dmOrientation = 2; d.priv.bOrientation = 3; }},
      // A refused orientation still resets the devmode to portrait.
      {22, 7, [](ENVDEVMODE& d) { d.dm.dmOrientation = 2; d.priv.bOrientation = 3; }, 0,
       [](ENVDEVMODE& d) { d.dm.dmOrientation = 1; d.priv.bOrientation = 0; }},
      // Pages per sheet keep bits 6 and 7.
      {43, 4, [](ENVDEVMODE& d) { d.priv.bNup = 0xC1; }, 1, [](ENVDEVMODE& d) { d.priv.bNup = 0xC4; }},
      {43, 16, kNone, 1, [](ENVDEVMODE& d) { d.priv.bNup = 0x50; }},
      {43, 9, kNone, 1, [](ENVDEVMODE& d) { d.priv.bNup = 0x49; }},
      {43, 3, kNone, 0, kNone},
      {43, 32, kNone, 0, kNone},
      {44, 5, kNone, 1, [](ENVDEVMODE& d) { d.priv.bNup = 0xC1; }},
      {44, 0, [](ENVDEVMODE& d) { d.priv.bNup = 0xC1; }, 1, [](ENVDEVMODE& d) { d.priv.bNup = 0x41; }},
      // Booklet: the low byte only.
      {45, 4, kNone, 1, [](ENVDEVMODE& d) { d.priv.wBooklet = 0x2304; }},
      {45, 0, [](ENVDEVMODE& d) { d.priv.wBooklet = 0x2302; }, 1,
       [](ENVDEVMODE& d) { d.priv.wBooklet = 0x2300; }},
      {45, 5, kNone, 0, kNone},
      {46, 0x12345, kNone, 1, [](ENVDEVMODE& d) { d.priv.wBookletPaper = 0x2345; }},
      // Language index: the object-stream bit stays.
      {48, 9, [](ENVDEVMODE& d) { d.priv.wEmulation = EMU_ADS | EMU_PCL5; }, 1,
       [](ENVDEVMODE& d) { d.priv.wEmulation = EMU_ADS | EMU_PS; }},
      {48, 4, kNone, 1, [](ENVDEVMODE& d) { d.priv.wEmulation = EMU_COLOR | EMU_PCL5E; }},
      {48, 0, kNone, 0, kNone},
      {48, 11, kNone, 0, kNone},
      // Duplex: the result is the value; PostScript exchanges 2 and 3.
      {49, 2, kNone, 2, [](ENVDEVMODE& d) { d.dm.dmDuplex = 2; d.dm.dmFields |= DM_DUPLEX; }},
      {49, 3, kNone, 3, [](ENVDEVMODE& d) { d.dm.dmDuplex = 3; d.dm.dmFields |= DM_DUPLEX; }},
      {49, 2, [](ENVDEVMODE& d) { d.priv.wEmulation = EMU_PS; }, 2,
       [](ENVDEVMODE& d) { d.dm.dmDuplex = 3; d.dm.dmFields |= DM_DUPLEX; }},
      {49, 3, [](ENVDEVMODE& d) { d.priv.wEmulation = EMU_COLOR | EMU_PS; }, 3,
       [](ENVDEVMODE& d) { d.dm.dmDuplex = 2; d.dm.dmFields |= DM_DUPLEX; }},
      {49, 1, kNone, 1, [](ENVDEVMODE& d) { d.dm.dmFields |= DM_DUPLEX; }},
      {49, 0, [](ENVDEVMODE& d) { d.dm.dmFields |= DM_DUPLEX; d.dm.dmDuplex = 2; }, 0,
       [](ENVDEVMODE& d) { d.dm.dmFields &= ~DWORD(DM_DUPLEX); d.dm.dmDuplex = 0; }},
      {49, 4, kNone, -1, kNone},
      // Collation needs the collate bit of dmFields.
      {50, 1, kNone, 1, [](ENVDEVMODE& d) { d.dm.dmCollate = 1; }},
      {50, 0, [](ENVDEVMODE& d) { d.dm.dmCollate = 1; }, 0, [](ENVDEVMODE& d) { d.dm.dmCollate = 0; }},
      {50, 5, kNone, -1, kNone},
      {50, 1, [](ENVDEVMODE& d) { d.dm.dmFields &= ~DWORD(DM_COLLATE); }, 0, kNone},
      // Output capability: 1..3 rewrite the whole byte, 0 only bits 0-1.
      {52, 2, kNone, 1, [](ENVDEVMODE& d) { d.priv.bOutputFlags = 0x03; }},
      {52, 1, kNone, 1, [](ENVDEVMODE& d) { d.priv.bOutputFlags = 0x02; }},
      {52, 3, kNone, 1, [](ENVDEVMODE& d) { d.priv.bOutputFlags = 0x01; }},
      {52, 0, [](ENVDEVMODE& d) { d.priv.bOutputFlags = 0x0F; }, 1,
       [](ENVDEVMODE& d) { d.priv.bOutputFlags = 0x0C; }},
      {52, 4, kNone, 1, kNone},
      // Watermark fields answer the stored value.
      {73, 0x1FF, kNone, 0xFF, [](ENVDEVMODE& d) { d.priv.bWmFirstPageOnly = 0xFF; }},
      {73, 0x100, [](ENVDEVMODE& d) { d.priv.bWmFirstPageOnly = 1; }, 0,
       [](ENVDEVMODE& d) { d.priv.bWmFirstPageOnly = 0; }},
      {74, 0x12345, kNone, 0x2345, [](ENVDEVMODE& d) { d.priv.wWatermark = 0x2345; }},
      // N-up margins and gap: the low 16 bits each.
      {86, 0x10203, kNone, 1, [](ENVDEVMODE& d) { d.priv.wNupLeft = 0x0203; }},
      {87, 0x10203, kNone, 1, [](ENVDEVMODE& d) { d.priv.wNupRight = 0x0203; }},
      {88, 0x10203, kNone, 1, [](ENVDEVMODE& d) { d.priv.wNupTop = 0x0203; }},
      {89, 0x10203, kNone, 1, [](ENVDEVMODE& d) { d.priv.wNupBottom = 0x0203; }},
      {90, 0x10203, kNone, 1, [](ENVDEVMODE& d) { d.priv.wNupGap = 0x0203; }},
      {91, 3, kNone, 1, [](ENVDEVMODE& d) { d.priv.dwFeatures |= 0x30; }},
      {91, 1, [](ENVDEVMODE& d) { d.priv.dwFeatures |= 0x30; }, 1,
       [](ENVDEVMODE& d) { d.priv.dwFeatures &= ~0x20u; }},
      {91, 4, kNone, 0, kNone},
      {92, 1, kNone, 1, [](ENVDEVMODE& d) { d.priv.dwFeatures |= 0x8; }},
      {92, 0, [](ENVDEVMODE& d) { d.priv.dwFeatures |= 0x8; }, 1,
       [](ENVDEVMODE& d) { d.priv.dwFeatures &= ~0x8u; }},
      {92, 2, kNone, 0, kNone},
      // Destination paper: feature bits 6 and 7.
      {93, 1, kNone, 1, [](ENVDEVMODE& d) { d.priv.dwFeatures |= 0x80; }},
      {93, 2, [](ENVDEVMODE& d) { d.priv.dwFeatures |= 0x80; }, 1,
       [](ENVDEVMODE& d) { d.priv.dwFeatures ^= 0xC0; }},
      {93, 3, kNone, 1, [](ENVDEVMODE& d) { d.priv.dwFeatures |= 0xC0; }},
      {93, 0, [](ENVDEVMODE& d) { d.priv.dwFeatures |= 0xC0; }, 1,
       [](ENVDEVMODE& d) { d.priv.dwFeatures &= ~0xC0u; }},
      {93, 4, kNone, 0, kNone},
      {94, 0x1FE, kNone, 1, [](ENVDEVMODE& d) { d.priv.bOutputPaper = 0xFE; }},
      {95, 7, kNone, 1, [](ENVDEVMODE& d) { d.priv.dwFeatures |= ENVF_ZOOM; }},
      {95, 0, [](ENVDEVMODE& d) { d.priv.dwFeatures |= ENVF_ZOOM; }, 1,
       [](ENVDEVMODE& d) { d.priv.dwFeatures &= ~DWORD(ENVF_ZOOM); }},
      {96, 150, kNone, 1, [](ENVDEVMODE& d) { d.priv.wZoom = 150; }},
      {96, 0xFFFF, kNone, 1, [](ENVDEVMODE& d) { d.priv.wZoom = 0xFFFF; }},
      // A percentage beyond the 16-bit field, a negative one among them, is
      // refused rather than stored as another percentage.
      {96, 0x10064, kNone, 0, kNone},
      {96, DWORD(-50), kNone, 0, kNone},
      // Covers.
      {97, 0, kNone, 1, [](ENVDEVMODE& d) { d.priv.wFrontCover = 0x0105; }},
      {97, 2, kNone, 0, kNone},
      {98, 3, kNone, 1, [](ENVDEVMODE& d) { d.priv.wFrontCover = 0x1103; }},
      {98, 4, kNone, 0, kNone},  // four trays
      {98, DWORD(-1), kNone, 0, kNone},
      {99, 2, kNone, 1, [](ENVDEVMODE& d) { d.priv.wFrontCover = 0x1205; }},
      {99, 0, [](ENVDEVMODE& d) { d.priv.wFrontCover = 0xFF05; }, 1,
       [](ENVDEVMODE& d) { d.priv.wFrontCover = 0xFC05; }},
      {102, 2, [](ENVDEVMODE& d) { d.priv.wBackCover = 0xEDFF; }, 1,
       [](ENVDEVMODE& d) { d.priv.wBackCover = 0xEEFF; }},
      {99, 3, kNone, 0, kNone},
      {100, 1, kNone, 1, [](ENVDEVMODE& d) { d.priv.wBackCover = 0x1002; }},
      {101, 0, kNone, 1, [](ENVDEVMODE& d) { d.priv.wBackCover = 0x0000; }},
      {101, 4, kNone, 0, kNone},
      {102, 1, kNone, 1, [](ENVDEVMODE& d) { d.priv.wBackCover = 0x0102; }},
      {102, 5, kNone, 0, kNone},
      {103, 1, kNone, 1, [](ENVDEVMODE& d) { d.priv.dwFeatures |= ENVF_SHEET_INSERTION; }},
      {184, 9, kNone, 1, [](ENVDEVMODE& d) { d.priv.dwFeatures |= ENVF_POSTER; }},
      // Work split: only while bit 22 is set.
      {185, 1, kNone, 1, [](ENVDEVMODE& d) { d.priv.dwFeatures |= 0x80000; }},
      {186, 1, kNone, 1, [](ENVDEVMODE& d) { d.priv.dwFeatures |= 0x100000; }},
      {187, 0, [](ENVDEVMODE& d) { d.priv.dwFeatures |= 0x200000; }, 1,
       [](ENVDEVMODE& d) { d.priv.dwFeatures &= ~0x200000u; }},
      {185, 2, kNone, 0, kNone},
      {186, 1, [](ENVDEVMODE& d) { d.priv.dwFeatures &= ~DWORD(ENVF_SPLIT_CHANGEABLE); }, 0, kNone},
      // Accepted without effect.
      {190, 0, kNone, 1, kNone},
      {191, 5, kNone, 1, kNone},
      {198, 5, kNone, 1, kNone},
      // Read-only settings.
      {27, 1, kNone, 0, kNone},
      {51, 1, kNone, 0, kNone},
      {55, 1, kNone, 0, kNone},
      {83, 1, kNone, 0, kNone},
      {84, 1, kNone, 0, kNone},
      {117, 1, kNone, 0, kNone},
      {118, 1, kNone, 0, kNone},
      {171, 1, kNone, 0, kNone},
      {188, 0, kNone, 0, kNone},
  };
  for (const WriteCase& c : cases) {
    // A plain copy is enough, as these rows change the devmode and not the configuration it refers
    // to.
    ENVDEVMODE dm = base_;
    c.before(dm);
    // Taken after the preparation and before the write, so refused rows with kNone demand an
    // untouched devmode.
    ENVDEVMODE expect = dm;
    c.change(expect);
    EXPECT_EQ(DDISetDWord(&dm, c.id, c.value), c.result) << "id " << c.id << " value " << c.value;
    // Checked separately from the result, because a write can be refused and still change
    // something, as setting 22 with 7 does.
    EXPECT_EQ(Diff(dm, expect), "") << "id " << c.id << " value " << c.value;
  }
}

// ---- Reads ------------------------------------------------------------------------------

struct ReadCase {
  // Reads need no expected change, since the loop demands that the devmode stays as it was.
  DWORD id;
  Edit before;
  // Signed, with -1 for a stored value the setting cannot express or for a job value outside a
  // job.
  LONG value;
};

// Reads undo the packing of the writes and decide what an unexpected stored value becomes.
TEST_F(LayoutSettings, Reads) {
  // Setting 22 adds two sources: landscape in dmOrientation counts 1, and bit 0 of the rotation
  // byte counts 2, so landscape with rotation 3 reads as 3. Setting 52 maps the low two bits 2, 3
  // and 1 to 1, 2 and 3, so 0x0D, which ends in 1, reads as 3. Unknown values vary: duplex 7 reads
  // as 0, booklet 5 as -1, and an unknown emulation as 11. Setting 185 reads 0 when its bit is set
  // without the split bit.
  const ReadCase cases[] = {
      {21, [](ENVDEVMODE& d) { d.dm.dmCopies = 12; }, 12},
      {22, kNone, 0},
      {22, [](ENVDEVMODE& d) { d.dm.dmOrientation = 2; }, 1},
      {22, [](ENVDEVMODE& d) { d.priv.bOrientation = 1; }, 2},
      {22, [](ENVDEVMODE& d) { d.dm.dmOrientation = 2; d.priv.bOrientation = 3; }, 3},
      {43, [](ENVDEVMODE& d) { d.priv.bNup = 0xC4; }, 4},
      {44, [](ENVDEVMODE& d) { d.priv.bNup = 0xC4; }, 1},
      {44, kNone, 0},
      {45, [](ENVDEVMODE& d) { d.priv.wBooklet = 0x2303; }, 3},
      {45, [](ENVDEVMODE& d) { d.priv.wBooklet = 0x0005; }, -1},
      {46, [](ENVDEVMODE& d) { d.priv.wBookletPaper = 0xBEEF; }, 0xBEEF},
      {48, kNone, 2},
      {48, [](ENVDEVMODE& d) { d.priv.wEmulation = EMU_COLOR | EMU_PCL6; }, 6},
      {48, [](ENVDEVMODE& d) { d.priv.wEmulation = EMU_ADS | EMU_PS; }, 9},
      {48, [](ENVDEVMODE& d) { d.priv.wEmulation = 0x20; }, 11},
      {49, [](ENVDEVMODE& d) { d.dm.dmDuplex = 2; }, 2},
      {49, [](ENVDEVMODE& d) { d.dm.dmDuplex = 2; d.priv.wEmulation = EMU_PS; }, 3},
      {49, [](ENVDEVMODE& d) { d.dm.dmDuplex = 3; d.priv.wEmulation = EMU_PS; }, 2},
      {49, [](ENVDEVMODE& d) { d.dm.dmDuplex = 7; }, 0},
      {50, [](ENVDEVMODE& d) { d.dm.dmCollate = 1; }, 1},
      {51, kNone, 7},
      {52, [](ENVDEVMODE& d) { d.priv.bOutputFlags = 0x0D; }, 3},
      {52, [](ENVDEVMODE& d) { d.priv.bOutputFlags = 0x02; }, 1},
      {52, [](ENVDEVMODE& d) { d.priv.bOutputFlags = 0x03; }, 2},
      {52, kNone, 0},
      {55, kNone, 1},  // outside a job
      {73, [](ENVDEVMODE& d) { d.priv.bWmFirstPageOnly = 0x81; }, 0x81},
      {74, [](ENVDEVMODE& d) { d.priv.wWatermark = 0xFFFF; }, 0xFFFF},
      {83, kNone, 1},
      {84, kNone, 0},
      {86, kNone, 11},
      {90, kNone, 15},
      {91, [](ENVDEVMODE& d) { d.priv.dwFeatures |= 0x20; }, 2},
      {92, [](ENVDEVMODE& d) { d.priv.dwFeatures |= 0x8; }, 1},
      {93, [](ENVDEVMODE& d) { d.priv.dwFeatures |= 0x80; }, 1},
      {93, [](ENVDEVMODE& d) { d.priv.dwFeatures |= 0x40; }, 2},
      {93, [](ENVDEVMODE& d) { d.priv.dwFeatures |= 0xC0; }, 3},
      {94, [](ENVDEVMODE& d) { d.priv.bOutputPaper = 200; }, 200},
      {95, [](ENVDEVMODE& d) { d.priv.dwFeatures |= ENVF_ZOOM; }, 1},
      {96, [](ENVDEVMODE& d) { d.priv.wZoom = 150; }, 150},
      {97, kNone, 1},
      {98, kNone, 5},
      {99, kNone, 1},
      {99, [](ENVDEVMODE& d) { d.priv.wFrontCover = 0x1305; }, -1},
      {99, [](ENVDEVMODE& d) { d.priv.wFrontCover = 0x3105; }, -1},
      {100, kNone, 0},
      {101, kNone, 2},
      {102, kNone, 0},
      {103, [](ENVDEVMODE& d) { d.priv.dwFeatures |= ENVF_SHEET_INSERTION; }, 1},
      {117, kNone, -1},  // outside a job
      {118, kNone, -1},
      {184, [](ENVDEVMODE& d) { d.priv.dwFeatures |= ENVF_POSTER; }, 1},
      {185, [](ENVDEVMODE& d) { d.priv.dwFeatures |= 0x80000; }, 1},
      {185, [](ENVDEVMODE& d) { d.priv.dwFeatures = 0x80000; }, 0},
      {187, [](ENVDEVMODE& d) { d.priv.dwFeatures |= 0x200000; }, 1},
      {188, kNone, 1},
      {27, kNone, 1},
      {171, kNone, 0x20006},
      {190, kNone, 1},
      {191, kNone, 0},
      {198, kNone, 0},
  };
  for (const ReadCase& c : cases) {
    ENVDEVMODE dm = base_;
    c.before(dm);
    // Holds the prepared state, so that a read which tidies up a stored value would be noticed.
    const ENVDEVMODE before = dm;
    EXPECT_EQ(DDIGetDWord(&dm, c.id), c.value) << "id " << c.id;
    EXPECT_EQ(Diff(dm, before), "") << "id " << c.id;
  }
}

// PostScript stores duplex 2 and 3 exchanged, so writing and reading have to exchange in the same
// languages. A mismatch between the two would pass single rows but fail here.
TEST_F(LayoutSettings, DuplexRoundTripsUnderEveryLanguage) {
  // 1 to 10 are the indexes setting 48 accepts. The write table shows 0 and 11 refused.
  for (DWORD language = 1; language <= 10; ++language) {
    ENVDEVMODE dm = base_;
    // Stops the test on failure, because the duplex checks would otherwise run under the previous
    // language.
    ASSERT_EQ(DDISetDWord(&dm, 48, language), 1);
    EXPECT_EQ(DDIGetDWord(&dm, 48), LONG(language));
    // The write answers the value itself, so 0 is a success here as well. It clears the duplex
    // field, and the read gives 0 again.
    for (DWORD duplex = 0; duplex <= 3; ++duplex) {
      EXPECT_EQ(DDISetDWord(&dm, 49, duplex), LONG(duplex));
      EXPECT_EQ(DDIGetDWord(&dm, 49), LONG(duplex)) << language << " " << duplex;
    }
  }
}

// ---- Values of the running job ------------------------------------------------------

class JobValues : public LayoutSettings {
 protected:
  // Puts dm_ inside a job by giving it a device record. base_ keeps a null pointer there, which is
  // the state the other tests call outside a job.
  void SetUp() override {
    LayoutSettings::SetUp();
    // Zeroed and large enough for the offsets the tests write. The vector must not be resized
    // afterwards, since dm_ keeps a bare pointer into it.
    job_.assign(1024, 0);
    dm_.priv.pDevRecord = job_.data();
  }
  // The offset counts bytes, and offset plus four has to stay within the 1024 bytes. Copying the
  // bytes avoids any demand on alignment.
  void Put(DWORD offset, LONG v) { std::memcpy(job_.data() + offset, &v, sizeof v); }
  // Fills in the four layout values that settings 117 and 118 depend on. A subpages value of -1
  // stands for N-up switched off, while 0 still counts as on.
  void Layout(LONG subpages, LONG keeps, LONG pageOrient, LONG pageDuplex) {
    Put(JOB_LAYOUT_OFFSET + LAYOUT_SUBPAGES, subpages);
    Put(JOB_LAYOUT_OFFSET + LAYOUT_KEEPS_ORIENT, keeps);
    // The page information is a row of 4-byte values, so its index is multiplied by 4 to get a
    // byte offset.
    Put(JOB_LAYOUT_OFFSET + LAYOUT_PAGEINFO + 4 * PAGEINFO_ORIENTATION, pageOrient);
    Put(JOB_LAYOUT_OFFSET + LAYOUT_PAGEINFO + 4 * PAGEINFO_DUPLEX, pageDuplex);
  }
  // Owns the record that dm_ points into, and lives as long as the fixture.
  std::vector<BYTE> job_;
};

// With a job record, setting 55 answers the stored count even when it is 0. Outside a job it
// answers 1, so the second check tells the two apart.
TEST_F(JobValues, PagesSent) {
  Put(JOB_PAGES_SENT_OFFSET, 7);
  EXPECT_EQ(DDIGetDWord(&dm_, 55), 7);
  Put(JOB_PAGES_SENT_OFFSET, 0);
  EXPECT_EQ(DDIGetDWord(&dm_, 55), 0);
}

// Setting 117 picks its source by the subpages value and then applies the PostScript exchange to
// either source. With subpages 2, page duplex 2 and PostScript the answer is 3, although dmDuplex
// holds 1. In the last row N-up counts as on with 0 subpages, and page duplex 9 is no valid value,
// so the answer is 0 and not the 3 of dmDuplex.
TEST_F(JobValues, DuplexFollowsThePageInformationUnderNup) {
  struct {
    LONG subpages, pageDuplex;
    SHORT dmDuplex;
    WORD emulation;
    LONG expect;
  } cases[] = {
      {-1, 3, 2, EMU_PCL5E, 2},  // N-up off: the devmode's duplex
      {-1, 3, 2, EMU_PS, 3},
      {2, 2, 1, EMU_PCL5E, 2},   // N-up: the page information, whatever dmDuplex holds
      {2, 2, 1, EMU_PS, 3},
      {4, 1, 3, EMU_PCL5E, 1},
      {0, 9, 3, EMU_PCL5E, 0},
  };
  for (const auto& c : cases) {
    // The two orientation arguments are held at 1, since this test varies the duplex alone.
    Layout(c.subpages, 1, 1, c.pageDuplex);
    dm_.dm.dmDuplex = c.dmDuplex;
    dm_.priv.wEmulation = c.emulation;
    EXPECT_EQ(DDIGetDWord(&dm_, 117), c.expect) << c.subpages << " " << c.pageDuplex;
  }
}

// Under N-up the sheet takes the page's orientation if it is kept and the other one if not, and
// bit 0 of the rotation byte adds 2. A portrait page that is not kept gives landscape, 1, and with
// rotation 1 it gives 3. Without N-up the page information is ignored and dmOrientation decides.
TEST_F(JobValues, OrientationOfTheSheet) {
  struct {
    LONG subpages, keeps, pageOrient;
    SHORT dmOrientation;
    BYTE rotation;
    LONG expect;
  } cases[] = {
      {-1, 0, 1, 2, 0, 1},  // N-up off: as setting 22
      {-1, 0, 1, 2, 3, 3},
      {2, 1, 1, 2, 0, 0},   // portrait page kept: portrait sheet
      {2, 0, 1, 1, 0, 1},   // portrait page rotated: landscape sheet
      {2, 1, 2, 1, 0, 1},   // landscape page kept
      {2, 0, 2, 2, 0, 0},   // landscape page rotated
      {2, 0, 1, 1, 1, 3},   // with the 180-degree bit
  };
  for (const auto& c : cases) {
    // The page duplex is fixed at 1, as it has no part in the expected orientation.
    Layout(c.subpages, c.keeps, c.pageOrient, 1);
    dm_.dm.dmOrientation = c.dmOrientation;
    dm_.priv.bOrientation = c.rotation;
    EXPECT_EQ(DDIGetDWord(&dm_, 118), c.expect)
        << c.subpages << " " << c.keeps << " " << c.pageOrient << " " << int(c.rotation);
  }
}

// ---- Failure answers --------------------------------------------------------------------

TEST_F(LayoutSettings, TableIsSortedAndDisjointFromThePaperSettings) {
  // Collects the numbers of the other table first. A number in both would leave it unclear which
  // entry a lookup should return.
  std::set<DWORD> paper;
  for (DWORD i = 0; i < g_DDIPaperSettingsCount; ++i) paper.insert(g_DDIPaperSettings[i].id);
  for (DWORD i = 0; i < g_DDILayoutColorSettingsCount; ++i) {
    const DWORD id = g_DDILayoutColorSettings[i].id;
    if (i > 0) {
      // Strictly less, so a repeated number fails as well as a wrong order.
      EXPECT_LT(g_DDILayoutColorSettings[i - 1].id, id);
    }
    EXPECT_EQ(paper.count(id), 0u) << id;
    // Compares addresses: the lookup has to return the table's own entry and not merely one with
    // the same number.
    EXPECT_EQ(DDI_FindSetting(id), &g_DDILayoutColorSettings[i]) << id;
  }
}

// Goes through the whole table, including the settings that accept any value without effect,
// because a null devmode has to be refused for those too.
TEST_F(LayoutSettings, NullDevmodeAndMissingMarker) {
  ENVDEVMODE noMarker = base_;
  // The rest of the devmode stays valid, so the -1 below is due to the marker alone.
  noMarker.priv.wMarker = 0;
  for (DWORD i = 0; i < g_DDILayoutColorSettingsCount; ++i) {
    const DWORD id = g_DDILayoutColorSettings[i].id;
    EXPECT_EQ(DDIGetDWord(nullptr, id), -1) << id;
    EXPECT_EQ(DDISetDWord(nullptr, id, 1), 0) << id;
    EXPECT_EQ(DDIGetDWord(&noMarker, id), -1) << id;
  }
  // Writing does not look at the marker.
  EXPECT_EQ(DDISetDWord(&noMarker, 21, 3), 1);
  EXPECT_EQ(noMarker.dm.dmCopies, 3);
}

TEST_F(LayoutSettings, ShortDevmodeIsNeverReadOrWrittenPastItsEnd) {
  // A bare public devmode in a block of exactly its size: any access to the
  // private part would leave the block.
  auto* block = static_cast<BYTE*>(std::malloc(ENV_PUBLIC_SIZE));
  // Ends the test before the block is used if there was no memory for it.
  ASSERT_NE(block, nullptr);
  std::memcpy(block, &base_, ENV_PUBLIC_SIZE);
  auto* dm = reinterpret_cast<ENVDEVMODE*>(block);
  // Tells the settings that no private part follows. The copied header still claimed one.
  dm->dm.dmDriverExtra = 0;
  // Built with an explicit length, because the bytes contain zeros at which a plain C string would
  // stop.
  const std::string before(reinterpret_cast<char*>(block), ENV_PUBLIC_SIZE);
  for (DWORD i = 0; i < g_DDILayoutColorSettingsCount; ++i) {
    const DWORD id = g_DDILayoutColorSettings[i].id;
    EXPECT_EQ(DDIGetDWord(dm, id), -1) << id;
    EXPECT_EQ(DDISetDWord(dm, id, 1), 0) << id;
    // The routines themselves refuse too, not only the dispatcher.
    const bool publicOnly = id == 21 || id == 50 || id == 53 || id == 54;
    // Excluded are read-only entries, the numbers from 190 up, which accept a write without
    // effect, and the settings for copies, collation and ICM, whose fields lie in the public part
    // and can be written by their routines without a private one.
    if (g_DDILayoutColorSettings[i].write && id < 190 && !publicOnly) {
      EXPECT_EQ(g_DDILayoutColorSettings[i].write(dm, 1), 0) << id;
    }
  }
  // Checked after the direct calls too, so those must not have altered the public fields either.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), ENV_PUBLIC_SIZE), before);
  std::free(block);
}

// The tray number of a cover is checked against the trays in the configuration, so without a
// usable one no number can be accepted.
TEST_F(LayoutSettings, CoverSourceNeedsTheConfiguration) {
  struct {
    const char* what;
    // The second handle is an arbitrary number and not an allocated block. It has to be recognised
    // as unusable, not merely as different from null.
    HGLOBAL handle;
  } cases[] = {{"none", nullptr}, {"stale", reinterpret_cast<HGLOBAL>(0x1234)}};
  for (const auto& c : cases) {
    ENVDEVMODE dm = base_;
    dm.priv.hCfg = c.handle;
    const ENVDEVMODE before = dm;
    // With the configuration present, setting 101 accepts 0 and stores it, so this refusal is
    // caused by the handle.
    EXPECT_EQ(DDISetDWord(&dm, 98, 0), 0) << c.what;
    EXPECT_EQ(DDISetDWord(&dm, 101, 0), 0) << c.what;
    EXPECT_EQ(Diff(dm, before), "") << c.what;
    // The other settings of this group need no configuration.
    EXPECT_EQ(DDISetDWord(&dm, 99, 2), 1) << c.what;
    // Reading answers the stored low byte without checking it against the trays. 5 is even beyond
    // the four that a write would accept.
    EXPECT_EQ(DDIGetDWord(&dm, 98), 5) << c.what;
  }
}

// Setting 98 locks the configuration to count the trays, so both ways out of the write have to
// release it.
TEST_F(LayoutSettings, ConfigurationStaysUnlocked) {
  // Fetched once from base_. The copy below refers to the same configuration, so its lock count
  // covers both.
  HGLOBAL h = CurrentCfgHandle(&base_);
  ASSERT_NE(h, nullptr);
  ENVDEVMODE dm = base_;
  EXPECT_EQ(DDISetDWord(&dm, 98, 1), 1);
  // 9 is past the four trays and leaves through the refusing path, after the line above took the
  // accepting one.
  EXPECT_EQ(DDISetDWord(&dm, 98, 9), 0);
  // GlobalFlags returns the lock count in its low bits, and the mask leaves just that.
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
}

}  // namespace
