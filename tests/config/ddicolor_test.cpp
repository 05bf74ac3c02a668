/*
 * Checks the colour, halftone, font and related settings that DDISetDWord and DDIGetDWord reach by
 * number, on one monochrome and one colour printer. The fixture installs both models, and Load
 * builds a devmode and attaches the model's configuration to it. The two table tests run one write
 * or read per fresh devmode and compare the whole structure byte by byte with a hand-edited copy,
 * so a stray change fails as surely as a missing one. Later tests edit the shared configuration
 * behind hCfg, which has to be loaded first and lasts until DiscardDeviceInfo, or remove it from
 * the devmode to see what still works.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "config/ddi.h"
#include "config/ddilayout.h"
#include "config/devinfo.h"
#include "config/drvlib.h"
#include "machine_fixture.h"
#include "plat/machine.h"
#include "plat/memory.h"
#include "plat/spooler.h"

namespace {

// ORRI_FIXTURE_DIR has to be supplied as a string by the build. The models directory is its
// sibling.
const std::string kModelDir = std::string(ORRI_FIXTURE_DIR) + "/../models";

// Failure messages print the model as a number: 0 for MONO, 1 for COLOR.
enum Model { MONO, COLOR };

// Devmodes of the monochrome model (six driver halftones, the six font
// mappings, both download methods, driver halftoning only) and of the colour
// model (four colour maps, the third marked gray, three colour spaces, three
// printer halftones, five driver halftones, both kinds of halftoning with the
// printer's as default, German description), each with its configuration
// loaded through the model's plug-in library.
class ColorSettings : public MachineTest {
 protected:
  // An ASSERT that fails in here ends the set-up and skips the test body, but TearDown still runs,
  // so it may meet handles that were not opened.
  void SetUp() override {
    MachineTest::SetUp();
    // The version and the level table are put into a known state before a configuration is loaded,
    // so a case does not depend on tests that ran earlier in the process.
    plat::SetWindowsVersion(5, 1, 2600, 2);
    DRVLIB_ResetLevelTable();
    // The files go where the C:\DRIVERS paths used below point. TCOMMON.PDD is copied although no
    // printer is installed from it by name.
    for (const char* name : {"TM600.PDD", "TCOMMON.PDD", "TM600.DLL", "TC500.PDD", "TC500.DLL"}) {
      const std::string bytes = ReadHostFileAbsolute(kModelDir + "/" + name);
      // An empty result counts as a missing file, and the name in the message tells which one.
      ASSERT_FALSE(bytes.empty()) << name;
      WriteHostFile(std::string("drives/c/DRIVERS/") + name, bytes);
    }
    // The names M and C are repeated as device names in Load, so both places have to agree.
    ASSERT_TRUE(InstallPrinter(u"M", u"C:\\DRIVERS\\TM600.PDD", u"Mono driver"));
    ASSERT_TRUE(InstallPrinter(u"C", u"C:\\DRIVERS\\TC500.PDD", u"Colour driver"));
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(u"M", &mono_, &all));
    ASSERT_TRUE(OpenPrinterW(u"C", &color_, &all));
  }
  // The configuration is dropped while the printers are still open, and the base class goes last
  // because it was set up first.
  void TearDown() override {
    DiscardDeviceInfo(nullptr);
    // A handle is still null here when SetUp stopped before opening it.
    for (HANDLE h : {mono_, color_})
      if (h) ClosePrinter(h);
    MachineTest::TearDown();
  }

  // A driver devmode of the model with its configuration loaded, and values
  // in the neighbouring fields so that a spilling write shows.
  ENVDEVMODE Load(Model model) {
    // Clearing the whole structure also clears padding and unset fields. Diff compares raw bytes,
    // so leftover stack contents would make its output unpredictable.
    ENVDEVMODE dm;
    std::memset(&dm, 0, sizeof dm);
    dm.dm.dmDeviceName[0] = model == MONO ? u'M' : u'C';
    dm.dm.dmSpecVersion = ENV_SPEC_VERSION;
    dm.dm.dmDriverVersion = ENV_DRIVER_VERSION;
    dm.dm.dmSize = ENV_PUBLIC_SIZE;
    // The extra size announces the private part. ShortDevmode sets it to 0 and expects private
    // settings to be refused.
    dm.dm.dmDriverExtra = ENV_PRIVATE_SIZE;
    dm.dm.dmOrientation = 1;
    dm.priv.wMarker = ENV_MARKER;
    dm.priv.hPrinter = model == MONO ? mono_ : color_;
    ENV_SetModelName(&dm, model == MONO ? "Tessamar M600" : "Tessamar C500");
    // EMU_COLOR decides how the rendering settings read a value: with it an algorithm number,
    // without it a halftone index.
    dm.priv.wEmulation = model == MONO ? WORD(EMU_PCL5E) : WORD(EMU_COLOR | EMU_PCL5);
    dm.priv.bFontMapping = 0;
    dm.priv.bDownloadMethod = 1;
    dm.priv.bOrientation = 0x2;
    // 0x9 sets bits 0 and 3 and leaves bit 2, the text clipping bit, clear. Writing 9 to setting
    // 71 therefore gives 0x0D.
    dm.priv.bOutputFlags = 0x9;
    dm.priv.dwFeatures = ENVF_APPLY_IN_APPS;
    dm.priv.lColorPreset = 3;
    dm.priv.sGamma = 1000;
    // In order: type 1, rendering 2, lightness and saturation 100, kind 0xFFF0, colour space 1,
    // and a last byte that no case expects to change. A stored 100 reads as 0. The kind has its
    // low four bits clear and the rest set, so a write of kind 5 must give 0xFFF5 and a lost upper
    // bit shows.
    const CCRECORD rec = {1, 2, 100, 100, 0xFFF0, 1, 0x5A};
    dm.priv.ccAll = rec;
    // All records start alike, so a write that lands in the wrong record shows up in Diff.
    for (CCRECORD& r : dm.priv.ccClass) r = rec;
    // EXPECT is used because the ASSERT macros return without a value, which a function returning
    // a devmode cannot do.
    EXPECT_TRUE(RetrieveDeviceInfo(&dm)) << model;
    EXPECT_NE(CurrentCfgHandle(&dm), nullptr) << model;
    return dm;
  }

  // The loaded configuration, for the cases that change it.
  static CFGBINARY* LockCfg() { return static_cast<CFGBINARY*>(GlobalLock(hCfg)); }
  // One call is needed for each LockCfg. A pointer obtained from LockCfg should not be used after
  // it, so the tests lock again for a later change.
  static void UnlockCfg() { GlobalUnlock(hCfg); }

  // Gives an empty string for equal devmodes, otherwise one entry per differing byte. std::hex
  // stays in force, so the values are hexadecimal too: bytes 16 and 5 at offset 32 print as
  // 0x20:10/5.
  static std::string Diff(const ENVDEVMODE& a, const ENVDEVMODE& b) {
    std::ostringstream out;
    auto* pa = reinterpret_cast<const BYTE*>(&a);
    auto* pb = reinterpret_cast<const BYTE*>(&b);
    for (size_t i = 0; i < sizeof a; ++i)
      if (pa[i] != pb[i]) out << "0x" << std::hex << i << ":" << int(pa[i]) << "/" << int(pb[i]) << " ";
    return out.str();
  }

  // Null until opened, which is what TearDown tests for.
  HANDLE mono_ = nullptr, color_ = nullptr;
};

using Edit = std::function<void(ENVDEVMODE&)>;
// A callable that does nothing. An empty std::function would throw when the loops call it.
const Edit kNone = [](ENVDEVMODE&) {};

// One row is one write: before prepares the devmode, id and value go to DDISetDWord, and change is
// applied to a copy to describe the expected outcome.
struct WriteCase {
  Model model;
  DWORD id;
  // Unsigned as the interface takes it, so negative inputs are written as DWORD(-100) and the
  // like.
  DWORD value;
  Edit before;
  // 1 is accepted and 0 refused. -1 appears for a correction type on the colour model and for a
  // download method other than 0 or 1.
  LONG result;
  // kNone beside a result of 1 means the write was accepted but left the bytes as they were.
  Edit change;
};

// Maps the record number used in the tables to its storage: 0 to 2 index ccClass and 3 is ccAll.
// For the correction type these belong to settings 24, 25, 26 and 166. Other numbers must not be
// passed.
CCRECORD& Rec(ENVDEVMODE& d, int cls) { return cls == 3 ? d.priv.ccAll : d.priv.ccClass[cls]; }

TEST_F(ColorSettings, WritesChangeExactlyTheirFields) {
  // Worked rows: setting 28 with 5 on MONO turns rendering 2 and kind 0xFFF0 into 5 and 0xFFF5,
  // while 6 is past the six halftones and is refused. Setting 34 with 50 stores 150. Setting 36
  // with 0 stores the 100 already there, so nothing differs. Setting 114 takes a list index but
  // stores the identifier found there: index 4 stores 5, and index 5 stores 4. Setting 42 takes
  // the identifier itself.
  const WriteCase cases[] = {
      {MONO, 23, 18, kNone, 1, [](ENVDEVMODE& d) { d.priv.lHalftone = 18; }},
      {MONO, 23, 19, kNone, 0, kNone},
      // Colour-correction type: byte 0; refused with -1 where colour maps exist.
      {MONO, 24, 7, kNone, 1, [](ENVDEVMODE& d) { Rec(d, 0).bType = 7; }},
      {MONO, 25, 3, kNone, 1, [](ENVDEVMODE& d) { Rec(d, 1).bType = 3; }},
      {MONO, 26, 0, kNone, 1, [](ENVDEVMODE& d) { Rec(d, 2).bType = 0; }},
      {MONO, 166, 5, kNone, 1, [](ENVDEVMODE& d) { Rec(d, 3).bType = 5; }},
      {MONO, 24, 8, kNone, 0, kNone},
      {COLOR, 24, 3, kNone, -1, kNone},
      {COLOR, 166, 3, kNone, -1, kNone},
      // Rendering choice on a monochrome device: a halftone index (six of them), kind 5.
      {MONO, 28, 5, kNone, 1, [](ENVDEVMODE& d) { Rec(d, 0).bRender = 5; Rec(d, 0).wRenderKind = 0xFFF5; }},
      {MONO, 29, 3, kNone, 1, [](ENVDEVMODE& d) { Rec(d, 1).bRender = 3; Rec(d, 1).wRenderKind = 0xFFF5; }},
      {MONO, 109, 0, kNone, 1, [](ENVDEVMODE& d) { Rec(d, 2).bRender = 0; Rec(d, 2).wRenderKind = 0xFFF5; }},
      {MONO, 170, 1, kNone, 1, [](ENVDEVMODE& d) { Rec(d, 3).bRender = 1; Rec(d, 3).wRenderKind = 0xFFF5; }},
      {MONO, 167, 1, kNone, 1, [](ENVDEVMODE& d) { Rec(d, 3).bRender = 1; Rec(d, 3).wRenderKind = 0xFFF5; }},
      {MONO, 28, 6, kNone, 0, kNone},
      {MONO, 28, DWORD(-1), kNone, 0, kNone},
      // On a colour device: an algorithm 0..4, kind 0xA.
      {COLOR, 28, 4, kNone, 1, [](ENVDEVMODE& d) { Rec(d, 0).bRender = 4; Rec(d, 0).wRenderKind = 0xFFFA; }},
      {COLOR, 107, 0, kNone, 1, [](ENVDEVMODE& d) { Rec(d, 0).bRender = 0; Rec(d, 0).wRenderKind = 0xFFFA; }},
      {COLOR, 28, 5, kNone, 0, kNone},
      // The colour model's monochrome emulation uses its five driver halftones.
      {COLOR, 30, 4, [](ENVDEVMODE& d) { d.priv.wEmulation = EMU_PCL5; }, 1,
       [](ENVDEVMODE& d) { Rec(d, 2).bRender = 4; Rec(d, 2).wRenderKind = 0xFFF5; }},
      {COLOR, 30, 5, [](ENVDEVMODE& d) { d.priv.wEmulation = EMU_PCL5; }, 0, kNone},
      // Lightness and saturation, stored + 100.
      {MONO, 31, DWORD(-100), kNone, 1, [](ENVDEVMODE& d) { Rec(d, 0).bLightness = 0; }},
      {MONO, 32, DWORD(-100), kNone, 1, [](ENVDEVMODE& d) { Rec(d, 1).bLightness = 0; }},
      {MONO, 33, 100, kNone, 1, [](ENVDEVMODE& d) { Rec(d, 2).bLightness = 200; }},
      {MONO, 168, 7, kNone, 1, [](ENVDEVMODE& d) { Rec(d, 3).bLightness = 107; }},
      {MONO, 32, 101, kNone, 0, kNone},
      {MONO, 32, DWORD(-101), kNone, 0, kNone},
      {MONO, 34, 50, kNone, 1, [](ENVDEVMODE& d) { Rec(d, 0).bSaturation = 150; }},
      {MONO, 35, DWORD(-1), kNone, 1, [](ENVDEVMODE& d) { Rec(d, 1).bSaturation = 99; }},
      {MONO, 36, 0, kNone, 1, kNone},
      {MONO, 169, DWORD(-100), kNone, 1, [](ENVDEVMODE& d) { Rec(d, 3).bSaturation = 0; }},
      {MONO, 169, 200, kNone, 0, kNone},
      // Preset, gamma, mode.
      {MONO, 40, 0xDEADBEEF, kNone, 1, [](ENVDEVMODE& d) { d.priv.lColorPreset = LONG(0xDEADBEEF); }},
      {MONO, 41, 4000, kNone, 1, [](ENVDEVMODE& d) { d.priv.sGamma = 4000; }},
      {MONO, 41, 0, kNone, 1, [](ENVDEVMODE& d) { d.priv.sGamma = 0; }},
      {MONO, 41, 4001, kNone, 0, kNone},
      {MONO, 41, DWORD(-1), kNone, 0, kNone},
      {MONO, 165, 1, kNone, 1, [](ENVDEVMODE& d) { d.priv.sColorMode = 1; }},
      {MONO, 165, 2, kNone, 0, kNone},
      // Font mapping: an identifier the list offers.
      {MONO, 42, 5, kNone, 1, [](ENVDEVMODE& d) { d.priv.bFontMapping = 5; }},
      {MONO, 42, 6, kNone, 0, kNone},
      {MONO, 114, 4, kNone, 1, [](ENVDEVMODE& d) { d.priv.bFontMapping = 5; }},   // "Suppress"
      {MONO, 114, 5, kNone, 1, [](ENVDEVMODE& d) { d.priv.bFontMapping = 4; }},   // "AutoMatchHost"
      {MONO, 114, 6, kNone, 0, kNone},
      // Download method: 0 or 1 that the list offers; other values -1.
      {MONO, 47, 0, kNone, 1, [](ENVDEVMODE& d) { d.priv.bDownloadMethod = 0; }},
      {MONO, 47, 1, [](ENVDEVMODE& d) { d.priv.bDownloadMethod = 0; }, 1,
       [](ENVDEVMODE& d) { d.priv.bDownloadMethod = 1; }},
      {MONO, 47, 2, kNone, -1, kNone},
      // ICM method and intent.
      {MONO, 53, 2, kNone, 1, [](ENVDEVMODE& d) { d.dm.dmICMMethod = 2; }},
      {MONO, 53, 3, kNone, 0, kNone},
      {MONO, 54, 4, kNone, 1, [](ENVDEVMODE& d) { d.dm.dmICMIntent = 4; }},
      {MONO, 54, 5, kNone, 0, kNone},
      // Text clipping, bit 2 of the output flags.
      {MONO, 71, 9, kNone, 1, [](ENVDEVMODE& d) { d.priv.bOutputFlags = 0x0D; }},
      {MONO, 71, 0, [](ENVDEVMODE& d) { d.priv.bOutputFlags = 0x0F; }, 1,
       [](ENVDEVMODE& d) { d.priv.bOutputFlags = 0x0B; }},
      // Printer halftoning selected, only when the configuration offers it.
      {MONO, 106, 1, kNone, 1, kNone},
      {MONO, 106, 0, [](ENVDEVMODE& d) { d.priv.dwFeatures |= ENVF_PRINTER_HALFTONE; }, 1,
       [](ENVDEVMODE& d) { d.priv.dwFeatures &= ~DWORD(ENVF_PRINTER_HALFTONE); }},
      {COLOR, 106, 1, kNone, 1, [](ENVDEVMODE& d) { d.priv.dwFeatures |= ENVF_PRINTER_HALFTONE; }},
      {MONO, 106, 2, kNone, 0, kNone},
      // Colour maps.
      {COLOR, 173, 0, kNone, 1, [](ENVDEVMODE& d) { Rec(d, 0).bType = 0; }},
      {COLOR, 172, 3, kNone, 1, [](ENVDEVMODE& d) { Rec(d, 3).bType = 3; }},
      {COLOR, 175, 2, kNone, 1, [](ENVDEVMODE& d) { Rec(d, 2).bType = 2; }},
      {COLOR, 174, 4, kNone, 0, kNone},
      {MONO, 173, 0, kNone, 0, kNone},
      // Printer halftones: byte 1 and kind 6.
      {COLOR, 180, 2, kNone, 1, [](ENVDEVMODE& d) { Rec(d, 0).bRender = 2; Rec(d, 0).wRenderKind = 0xFFF6; }},
      {COLOR, 179, 0, kNone, 1, [](ENVDEVMODE& d) { Rec(d, 3).bRender = 0; Rec(d, 3).wRenderKind = 0xFFF6; }},
      {COLOR, 182, 1, kNone, 1, [](ENVDEVMODE& d) { Rec(d, 2).bRender = 1; Rec(d, 2).wRenderKind = 0xFFF6; }},
      {COLOR, 181, 3, kNone, 0, kNone},
      {MONO, 181, 0, kNone, 0, kNone},
      // Colour space: byte 6 of all four records.
      {COLOR, 189, 2, kNone, 1,
       [](ENVDEVMODE& d) { for (int c = 0; c < 4; ++c) Rec(d, c).bColorSpace = 2; }},
      {COLOR, 189, 3, kNone, 0, kNone},
      {MONO, 189, 0, kNone, 0, kNone},
      // Read-only settings.
      {MONO, 69, 1, kNone, 0, kNone},
      {MONO, 104, 1, kNone, 0, kNone},
      {MONO, 105, 1, kNone, 0, kNone},
      {COLOR, 176, 1, kNone, 0, kNone},
  };
  for (const WriteCase& c : cases) {
    // A fresh devmode per row keeps one write from influencing the next.
    ENVDEVMODE dm = Load(c.model);
    c.before(dm);
    // Copied after the preparation, so the expectation differs from the input by the row's change
    // alone.
    ENVDEVMODE expect = dm;
    c.change(expect);
    EXPECT_EQ(DDISetDWord(&dm, c.id, c.value), c.result) << "model " << c.model << " id " << c.id
                                                         << " value " << LONG(c.value);
    // Compared for refused writes too, since a refusal must leave the devmode untouched. The value
    // prints as signed to make negative inputs readable.
    EXPECT_EQ(Diff(dm, expect), "") << "model " << c.model << " id " << c.id << " value " << LONG(c.value);
  }
}

// One row is one read: before sets the stored fields, value is what DDIGetDWord must answer.
struct ReadCase {
  Model model;
  DWORD id;
  Edit before;
  // Signed, because lightness and saturation go down to -100 and -1 is the answer of a setting the
  // model does not have.
  LONG value;
};

TEST_F(ColorSettings, Reads) {
  // Stored values are converted on the way out: lightness 200 reads as 100, and 0 as -100. Values
  // outside the known range differ by setting: font mapping 6 reads as 0 through setting 42, while
  // an identifier absent from the list reads as -1 through setting 114, which answers an index.
  // ICM method 3 and intent 5 read as 0.
  const ReadCase cases[] = {
      {MONO, 23, [](ENVDEVMODE& d) { d.priv.lHalftone = 12; }, 12},
      {MONO, 24, kNone, 1},
      {MONO, 166, [](ENVDEVMODE& d) { Rec(d, 3).bType = 6; }, 6},
      {COLOR, 24, kNone, -1},
      {COLOR, 166, kNone, -1},
      {MONO, 28, kNone, 2},
      {COLOR, 107, [](ENVDEVMODE& d) { Rec(d, 0).bRender = 9; }, 9},
      {COLOR, 170, [](ENVDEVMODE& d) { Rec(d, 3).bRender = 3; }, 3},
      {COLOR, 180, [](ENVDEVMODE& d) { Rec(d, 0).bRender = 1; }, 1},
      {COLOR, 179, [](ENVDEVMODE& d) { Rec(d, 3).bRender = 2; }, 2},
      {MONO, 31, kNone, 0},
      {MONO, 32, [](ENVDEVMODE& d) { Rec(d, 1).bLightness = 0; }, -100},
      {MONO, 168, [](ENVDEVMODE& d) { Rec(d, 3).bLightness = 200; }, 100},
      {MONO, 36, [](ENVDEVMODE& d) { Rec(d, 2).bSaturation = 150; }, 50},
      {MONO, 40, kNone, 3},
      {MONO, 41, kNone, 1000},
      {MONO, 165, [](ENVDEVMODE& d) { d.priv.sColorMode = 1; }, 1},
      {MONO, 42, [](ENVDEVMODE& d) { d.priv.bFontMapping = 4; }, 4},
      {MONO, 42, [](ENVDEVMODE& d) { d.priv.bFontMapping = 6; }, 0},
      {MONO, 114, [](ENVDEVMODE& d) { d.priv.bFontMapping = 5; }, 4},
      {MONO, 114, [](ENVDEVMODE& d) { d.priv.bFontMapping = 9; }, -1},
      {MONO, 47, kNone, 1},
      {MONO, 53, [](ENVDEVMODE& d) { d.dm.dmICMMethod = 2; }, 2},
      {MONO, 53, [](ENVDEVMODE& d) { d.dm.dmICMMethod = 3; }, 0},
      {MONO, 54, [](ENVDEVMODE& d) { d.dm.dmICMIntent = 4; }, 4},
      {MONO, 54, [](ENVDEVMODE& d) { d.dm.dmICMIntent = 5; }, 0},
      {MONO, 69, kNone, 9},
      {COLOR, 69, kNone, 7},
      {MONO, 71, kNone, 0},
      {MONO, 71, [](ENVDEVMODE& d) { d.priv.bOutputFlags = 0x4; }, 1},
      {MONO, 85, kNone, 0},
      {MONO, 104, kNone, 0},
      {COLOR, 104, kNone, 2},
      {MONO, 105, kNone, 0},
      {COLOR, 105, kNone, 1},
      {MONO, 106, [](ENVDEVMODE& d) { d.priv.dwFeatures |= ENVF_PRINTER_HALFTONE; }, 1},
      {COLOR, 172, kNone, 1},
      {COLOR, 175, [](ENVDEVMODE& d) { Rec(d, 2).bType = 3; }, 3},
      {MONO, 173, kNone, -1},
      {COLOR, 176, kNone, 2},
      {MONO, 176, kNone, -1},
      {COLOR, 189, kNone, 1},
      {MONO, 189, kNone, -1},
  };
  for (const ReadCase& c : cases) {
    ENVDEVMODE dm = Load(c.model);
    c.before(dm);
    // Taken after the edit, so the comparison below shows only what the read itself changed, which
    // must be nothing.
    const ENVDEVMODE before = dm;
    EXPECT_EQ(DDIGetDWord(&dm, c.id), c.value) << "model " << c.model << " id " << c.id;
    EXPECT_EQ(Diff(dm, before), "") << "model " << c.model << " id " << c.id;
  }
}

// ---- Settings that depend on the configuration ------------------------------------

TEST_F(ColorSettings, WithoutConfiguration) {
  ENVDEVMODE dm = Load(MONO);
  // Only the devmode loses its handle. The shared configuration stays loaded, so a setting that
  // went straight to it would wrongly succeed here.
  dm.priv.hCfg = nullptr;
  // Settings that need the configuration refuse and change nothing ...
  for (DWORD id : {28u, 85u, 106u, 114u, 172u, 173u, 179u, 180u, 189u}) {
    const ENVDEVMODE before = dm;
    // With the configuration present, settings 28, 85 and 106 accept 0 on this model, so for them
    // the refusal comes from the missing handle and not from the value.
    EXPECT_EQ(DDISetDWord(&dm, id, 0), 0) << id;
    EXPECT_EQ(Diff(dm, before), "") << id;
  }
  // Setting 69 answers 9 just as it does with a configuration. The flag settings 85, 104 and 105
  // fall back to 0, and those that look into lists or counts answer -1.
  struct {
    DWORD id;
    LONG value;
  } reads[] = {{69, 9}, {85, 0}, {104, 0}, {105, 0}, {114, -1}, {172, -1}, {176, -1}, {189, -1}};
  for (const auto& r : reads) EXPECT_EQ(DDIGetDWord(&dm, r.id), r.value) << r.id;
  // ... the list-checked ones take any value of their range.
  EXPECT_EQ(DDISetDWord(&dm, 42, 3), 1);
  EXPECT_EQ(dm.priv.bFontMapping, 3);
  EXPECT_EQ(DDISetDWord(&dm, 47, 0), 1);
  EXPECT_EQ(dm.priv.bDownloadMethod, 0);
  // A colour device renders without one.
  dm.priv.wEmulation = EMU_COLOR | EMU_PCL5;
  // On the colour path the value is checked against the fixed range 0 to 4 and no list is
  // consulted. The same setting was refused above while the emulation was monochrome.
  EXPECT_EQ(DDISetDWord(&dm, 28, 4), 1);
  EXPECT_EQ(dm.priv.ccClass[0].bRender, 4);
}

// A download method must be 0 or 1 and also appear in the configuration's identifier list. The
// list is edited in place to tell the two conditions apart.
TEST_F(ColorSettings, DownloadMethodOnlyFromTheList) {
  ENVDEVMODE dm = Load(MONO);
  // Make the list offer bitmap only: both identifiers 0.
  CFGBINARY* cfg = LockCfg();
  // The section record holds a count and a separate memory block, so the list needs a lock of its
  // own besides that of the configuration.
  SECTINFO& ids = cfg->aSectInfo[SECT_DOWNLOAD_IDS];
  // Two words are overwritten below, so the list must really have two.
  ASSERT_EQ(ids.dwCount, 2u);
  auto* words = static_cast<WORD*>(GlobalLock(ids.hData));
  words[0] = words[1] = DOWNLOAD_BITMAP;
  GlobalUnlock(ids.hData);
  UnlockCfg();

  ENVDEVMODE before = dm;
  // The answer is 0 and not -1: the number is a valid method, but the list no longer offers it.
  EXPECT_EQ(DDISetDWord(&dm, 47, 1), 0);
  EXPECT_EQ(Diff(dm, before), "");
  // Load stores method 1, so accepting 0 is visible as a changed byte.
  EXPECT_EQ(DDISetDWord(&dm, 47, 0), 1);
  before.priv.bDownloadMethod = 0;
  EXPECT_EQ(Diff(dm, before), "");
}

TEST_F(ColorSettings, FontMappingOnlyFromTheList) {
  ENVDEVMODE dm = Load(MONO);
  // Replace "UserSub" (3) by a second "ForceHost".
  CFGBINARY* cfg = LockCfg();
  SECTINFO& ids = cfg->aSectInfo[SECT_FONTMAP_IDS];
  ASSERT_EQ(ids.dwCount, 6u);
  auto* words = static_cast<WORD*>(GlobalLock(ids.hData));
  // Makes sure entry 3 is the one holding the identifier that is about to disappear from the list.
  ASSERT_EQ(words[3], FONTMAP_USERSUB);
  words[3] = FONTMAP_FORCEHOST;
  GlobalUnlock(ids.hData);
  UnlockCfg();

  // Refused although 3 lies within the usual range, because no entry carries it now. The 0 stored
  // by Load remains.
  EXPECT_EQ(DDISetDWord(&dm, 42, 3), 0);
  EXPECT_EQ(dm.priv.bFontMapping, 0);
  EXPECT_EQ(DDISetDWord(&dm, 42, 1), 1);
  // The index is the first entry with the identifier.
  EXPECT_EQ(DDIGetDWord(&dm, 114), 1);
}

// Setting 104 answers 2 when both kinds of halftoning are offered, 1 for the printer's alone, and
// 0 otherwise. Setting 106 moves the devmode's bit only towards a kind that is offered: with the
// printer's alone, writing 0 leaves the bit set, and with both it clears it. With the driver's
// alone, writing 1 leaves the bit clear even if the printer's is flagged as default.
TEST_F(ColorSettings, HalftoningOffered) {
  ENVDEVMODE dm = Load(MONO);
  struct {
    DWORD flags;
    LONG offered, printerDefault;
    DWORD write;
    DWORD featuresBefore, featuresAfter;
  } cases[] = {
      {CFG_PRINTER_HALFTONE, 1, 0, 1, 0, ENVF_PRINTER_HALFTONE},
      {CFG_PRINTER_HALFTONE, 1, 0, 0, ENVF_PRINTER_HALFTONE, ENVF_PRINTER_HALFTONE},
      {CFG_PRINTER_HALFTONE | CFG_DRIVER_HALFTONE, 2, 0, 0, ENVF_PRINTER_HALFTONE, 0},
      {CFG_DRIVER_HALFTONE | CFG_PRINTER_HALFTONE_DEFAULT, 0, 1, 1, 0, 0},
      {0, 0, 0, 1, 0, 0},
  };
  // Kept so that each row replaces the three halftoning flags and leaves the other flags as
  // loaded. The last row's flags stay until TearDown discards the configuration.
  const DWORD original = [] {
    DWORD f = LockCfg()->hdr.dwFlags;
    UnlockCfg();
    return f;
  }();
  for (const auto& c : cases) {
    const DWORD all = CFG_PRINTER_HALFTONE | CFG_DRIVER_HALFTONE | CFG_PRINTER_HALFTONE_DEFAULT;
    LockCfg()->hdr.dwFlags = (original & ~all) | c.flags;
    UnlockCfg();
    // Replaces the whole feature word, so the comparison at the end of the loop is exact.
    dm.priv.dwFeatures = c.featuresBefore;
    EXPECT_EQ(DDIGetDWord(&dm, 104), c.offered) << c.flags;
    EXPECT_EQ(DDIGetDWord(&dm, 105), c.printerDefault) << c.flags;
    // The result is 1 in all rows, even when the choice is ignored. The feature word alone tells
    // whether it took effect.
    EXPECT_EQ(DDISetDWord(&dm, 106, c.write), 1) << c.flags;
    EXPECT_EQ(dm.priv.dwFeatures, c.featuresAfter) << c.flags;
  }
}

// Setting 85 lives in the shared configuration and not in the devmode, so a change made through
// one devmode is seen through another.
TEST_F(ColorSettings, HideROMFontsChangesTheSharedConfiguration) {
  ENVDEVMODE a = Load(MONO);
  // The copy carries the same configuration handle. The different number of copies makes it a
  // distinct devmode.
  ENVDEVMODE b = a;
  b.dm.dmCopies = 4;
  const ENVDEVMODE before = a;
  EXPECT_EQ(DDIGetDWord(&a, 85), 0);
  EXPECT_EQ(DDISetDWord(&a, 85, 1), 1);
  EXPECT_EQ(Diff(a, before), "");  // the devmode itself is untouched
  // Reading gives the configuration's flag bit 0x4 as it is.
  EXPECT_EQ(DDIGetDWord(&b, 85), 4);
  // Only 0 and 1 are accepted here. The refused 2 must leave the flag as it was, which the next
  // read through the other devmode confirms.
  EXPECT_EQ(DDISetDWord(&b, 85, 2), 0);
  EXPECT_EQ(DDIGetDWord(&a, 85), 4);
  EXPECT_EQ(DDISetDWord(&b, 85, 0), 1);
  EXPECT_EQ(DDIGetDWord(&a, 85), 0);
  // Loading the configuration again forgets the change.
  EXPECT_EQ(DDISetDWord(&a, 85, 1), 1);
  DiscardDeviceInfo(nullptr);
  ENVDEVMODE c = Load(MONO);
  EXPECT_EQ(DDIGetDWord(&c, 85), 0);
}

// With no halftone list, index 0 is still accepted and sets the monochrome kind, while index 1 is
// refused.
TEST_F(ColorSettings, MonochromeWithoutHalftonesTakesOnlyTheFirst) {
  ENVDEVMODE dm = Load(MONO);
  CFGBINARY* cfg = LockCfg();
  // Saved so that the section can be put back at the end of the test.
  const DWORD total = cfg->aSectInfo[SECT_HALFTONE_IDS].dwTotal;
  cfg->aSectInfo[SECT_HALFTONE_IDS].dwTotal = 0;  // absent
  UnlockCfg();
  EXPECT_EQ(DDISetDWord(&dm, 28, 1), 0);
  EXPECT_EQ(DDISetDWord(&dm, 28, 0), 1);
  EXPECT_EQ(dm.priv.ccClass[0].bRender, 0);
  // The mask picks the kind out of the word, whose upper bits come from Load.
  EXPECT_EQ(dm.priv.ccClass[0].wRenderKind & CCKIND_MASK, CCKIND_MONO_HALFTONE);
  LockCfg()->aSectInfo[SECT_HALFTONE_IDS].dwTotal = total;
  UnlockCfg();
}

// Runs the read and write routines of the whole table and then checks that no lock on the
// configuration or its sections was left behind, whichever way a routine returned.
TEST_F(ColorSettings, ConfigurationStaysUnlocked) {
  for (Model m : {MONO, COLOR}) {
    ENVDEVMODE dm = Load(m);
    for (DWORD i = 0; i < g_DDILayoutColorSettingsCount; ++i) {
      const DDISETTINGENTRY& e = g_DDILayoutColorSettings[i];
      // Writes go to a copy, so the next entry starts from the loaded state of the devmode. The
      // shared flags are not protected by this.
      ENVDEVMODE scratch = dm;
      // An entry may lack a read or a write routine.
      if (e.read) e.read(&scratch);
      if (e.write) {
        e.write(&scratch, 0);
        e.write(&scratch, 1);
        // 99 lies beyond ranges such as the six halftones, so paths that refuse are taken as well
        // as those that accept.
        e.write(&scratch, 99);
      }
    }
    DDISetDWord(&dm, 85, 0);  // undo a change of the shared flags
    // The low bits of GlobalFlags hold the lock count. It is checked before LockCfg below, which
    // raises it itself.
    EXPECT_EQ(GlobalFlags(hCfg) & GMEM_LOCKCOUNT, 0u) << m;
    CFGBINARY* cfg = LockCfg();
    for (const SECTINFO& s : cfg->aSectInfo) {
      // A section without data has no block whose count could be asked for.
      if (s.hData) {
        EXPECT_EQ(GlobalFlags(s.hData) & GMEM_LOCKCOUNT, 0u) << m;
      }
    }
    UnlockCfg();
  }
}

// Uses a block that ends with the public part, so a routine has to look at dmDriverExtra before it
// touches a private field. Settings 53 and 54 are not in the list because their fields are public.
TEST_F(ColorSettings, ShortDevmode) {
  ENVDEVMODE full = Load(COLOR);
  auto* block = static_cast<BYTE*>(std::malloc(ENV_PUBLIC_SIZE));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, &full, ENV_PUBLIC_SIZE);
  auto* dm = reinterpret_cast<ENVDEVMODE*>(block);
  // The copied header still announced a private part, which this block does not have.
  dm->dm.dmDriverExtra = 0;
  for (DWORD id : {23u, 24u, 28u, 31u, 40u, 42u, 47u, 71u, 85u, 106u, 114u, 172u, 180u, 189u}) {
    EXPECT_EQ(DDIGetDWord(dm, id), -1) << id;
    // Calls the routine directly, so the refusal has to come from the routine and not from
    // DDIGetDWord in front of it.
    EXPECT_EQ(DDI_FindSetting(id)->read(dm), -1) << id;
    EXPECT_EQ(DDI_FindSetting(id)->write(dm, 0), 0) << id;
  }
  std::free(block);
}

}  // namespace
