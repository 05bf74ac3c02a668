// Installing a printer: the default devmode built from the model's
// configuration, its storage with the registration value, the paper forms,
// rebuilding stale defaults and upgrades.
#include <gtest/gtest.h>

#include <thread>

#include "ui_host.h"

namespace {

// Drives the driver's entry points through a simulated print system and compares the resulting
// bytes with expected values. The usual order is AddPrinter, which sets up a printer for a model,
// then Initialise, which makes the driver build and store its default devmode, then Stored, which
// reads that back. Checks go through ENVDEVMODE members or raw byte offsets, so they pin the
// layout of the stored data as well as its values. Some tests break the order deliberately, by
// leaving out Initialise or by changing the stored devmode or description files between steps.
class DefaultsTest : public UIHost {};

// One row of expected values per model. Rows are filled by position, so a member added or moved
// here shifts every later value in kModels.
struct ModelCase {
  const char* model;
  std::u16string printer;
  // Expected dmFields bits. 0x81FB43 is 0x1FB43 plus 0x800000 (DM_ICMMETHOD), so the ICM method is
  // declared valid for the colour model alone. DM_SCALE and DM_PRINTQUALITY are clear in both
  // rows, although those members are still filled in.
  DWORD fields;
  SHORT paper, source, quality, color, duplex, collate;
  const char16_t* form;
  DWORD icmMethod;
  LONG halftone;
  // The custom size is in 1/720 inch: 6120 x 7920 is 8.5 x 11 inches (Letter), and 5953 x 8419 is
  // 210 x 297 mm (A4).
  WORD wSource, wPaper, wResolution, emulation, custWidth, custLength;
  BYTE outputFlags;
  DWORD firstSheet;
  SHORT colorMode;
  WORD renderKind;
};

// Worked out from the descriptions: TM600 is a monochrome PCL 5e printer
// with duplex and collation, Letter from the upper tray at 600 dpi; TC500 a
// colour PCL 5 printer, A4 from Tray 2 (a tray of its own number), colour
// maps and printer halftones.
const ModelCase kModels[] = {
    {"TM600", u"Orri M600", 0x1FB43, 1, 1, 600, 1, 1, 1, u"Letter", 0, 7, 0, 0, 1, 0x0002, 6120, 7920, 0x0C, 0, 1,
     CCKIND_MONO_HALFTONE},
    {"TC500", u"Orri C500", 0x81FB43, 9, 257, 600, 2, 1, 1, u"A4", 2, 0, 1, 0, 0, 0x8001, 5953, 8419, 0x0C, 1, 0,
     CCKIND_PRINTER_HALFTONE},
};

TEST_F(DefaultsTest, DefaultDevmodeOfEachModel) {
  for (const ModelCase& c : kModels) {
    SCOPED_TRACE(c.model);
    HANDLE p = AddPrinter(c.printer, c.model, "model", "DRIVERS");
    ASSERT_TRUE(Initialise(c.printer));
    const std::vector<BYTE> b = Stored(p);
    // 484 is the public part of 220 bytes plus the private part of 264, with no plug-in data. The
    // size must be asserted before the cast below reads members from the buffer.
    ASSERT_EQ(b.size(), 484u);
    const auto* dm = reinterpret_cast<const ENVDEVMODE*>(b.data());
    EXPECT_EQ(std::u16string(dm->dm.dmDeviceName), c.printer);
    // Four little-endian words from 0x40: specification version 0x0401, driver version 0x0511,
    // dmSize 220 and dmDriverExtra 264.
    EXPECT_EQ(Hex(b, 0x40, 8), "01 04 11 05 DC 00 08 01");
    EXPECT_EQ(dm->dm.dmFields, c.fields);
    EXPECT_EQ(dm->dm.dmOrientation, 1);
    EXPECT_EQ(dm->dm.dmPaperSize, c.paper);
    EXPECT_EQ(dm->dm.dmScale, 100);
    EXPECT_EQ(dm->dm.dmCopies, 1);
    EXPECT_EQ(dm->dm.dmDefaultSource, c.source);
    EXPECT_EQ(dm->dm.dmPrintQuality, c.quality);
    EXPECT_EQ(dm->dm.dmYResolution, c.quality);
    EXPECT_EQ(dm->dm.dmColor, c.color);
    EXPECT_EQ(dm->dm.dmDuplex, c.duplex);
    EXPECT_EQ(dm->dm.dmCollate, c.collate);
    EXPECT_EQ(dm->dm.dmTTOption, 2);
    EXPECT_EQ(std::u16string(dm->dm.dmFormName), c.form);
    EXPECT_EQ(dm->dm.dmNup, 1u);
    EXPECT_EQ(dm->dm.dmICMMethod, c.icmMethod);
    // The private part starts at 0xDC (220), and its first word is 0x01E4, the whole 484 bytes.
    EXPECT_EQ(Hex(b, 0xDC, 2), "E4 01");
    EXPECT_EQ(dm->priv.dwCustDataSize, 0u);
    EXPECT_EQ(dm->priv.lHalftone, c.halftone);
    // Skipping the first letter turns "TM600" into "M600", so the expected name is "Tessamar
    // M600".
    EXPECT_EQ(std::string(dm->priv.szModel), std::string("Tessamar ") + (c.model + 1));
    EXPECT_EQ(dm->priv.wSource, c.wSource);
    EXPECT_EQ(dm->priv.wPaper, c.wPaper);
    EXPECT_EQ(dm->priv.wResolution, c.wResolution);
    EXPECT_EQ(Hex(b, 0x136, 2), "10 10");
    EXPECT_EQ(dm->priv.wEmulation, c.emulation);
    EXPECT_EQ(dm->priv.bDownloadMethod, 0);
    EXPECT_EQ(Hex(b, 0x155, 1), "81");
    EXPECT_EQ(dm->priv.bOutputFlags, c.outputFlags);
    EXPECT_EQ(dm->priv.wCustWidth, c.custWidth);
    EXPECT_EQ(dm->priv.wCustLength, c.custLength);
    EXPECT_EQ(dm->priv.wWinVersion, 10);  // Windows XP
    EXPECT_EQ(Hex(b, 0x178, 4), "07 00 A5 00");
    EXPECT_EQ(dm->priv.bDefaultPitch, 10);
    EXPECT_EQ(dm->priv.dwFontCacheSize, 2000u);  // the description's FontCacheSize
    EXPECT_EQ(dm->priv.bSourceControl, 0);
    EXPECT_EQ(dm->priv.dwFirstSheetSource, c.firstSheet);
    EXPECT_EQ(dm->priv.dwFeatures & (ENVF_APPLY_IN_APPS | ENVF_APPLY_IN_PRINTERS), 3u);
    EXPECT_EQ(dm->priv.dwDialogState, 0u);
    EXPECT_EQ(dm->priv.pDialogTarget, nullptr);
    EXPECT_EQ(dm->priv.sColorMode, c.colorMode);
    EXPECT_EQ(dm->priv.ccAll.wRenderKind & CCKIND_MASK, c.renderKind);
  }
}

TEST_F(DefaultsTest, PaperLockingAndDriverFlagsFollowTheDescription) {
  HANDLE m = AddPrinter(u"Orri M600", "TM600", "model", "DRIVERS");
  HANDLE c = AddPrinter(u"Orri C500", "TC500", "model", "DRIVERS");
  ASSERT_TRUE(Initialise(u"Orri M600"));
  ASSERT_TRUE(Initialise(u"Orri C500"));
  // Both flag words are read after both printers are initialised, so defaults of one model leaking
  // into the other would show.
  const DWORD m600 = At<DWORD>(Stored(m), 0x1A0), c500 = At<DWORD>(Stored(c), 0x1A0);
  // TM600 locks booklet, fit-to-size and N-up, fills traps and rotates rasters itself.
  EXPECT_EQ(m600 & 0x7C00, ENVF_LOCK_BOOKLET | ENVF_LOCK_FITTOSIZE | ENVF_LOCK_NUP);
  EXPECT_TRUE(m600 & ENVF_DRIVER_FILLS_TRAPS);
  EXPECT_FALSE(m600 & ENVF_SPLIT_100000);
  EXPECT_TRUE(m600 & ENVF_SPLIT_200000);
  // TC500: the printer fills traps and rotates rasters, the driver strokes.
  EXPECT_FALSE(c500 & ENVF_LOCK_BOOKLET);
  EXPECT_FALSE(c500 & ENVF_DRIVER_FILLS_TRAPS);
  EXPECT_TRUE(c500 & ENVF_SPLIT_100000);
  EXPECT_FALSE(c500 & ENVF_SPLIT_200000);
  // Both let the driver scale and translate.
  for (DWORD f : {m600, c500}) EXPECT_EQ(f & (ENVF_DRIVER_SCALES_NUP | ENVF_DRIVER_TRANSLATES), 0x18000u);
}

TEST_F(DefaultsTest, WithoutFontCacheSizeTheCacheIs1000) {
  HANDLE p = AddPrinter(u"Orri M600", "TM600", "model", "DRIVERS");
  std::string common = ReadHostFile("drives/c/DRIVERS/TCOMMON.PDD");
  const std::string line = "*Environment FontCacheSize: 2000";
  ASSERT_NE(common.find(line), std::string::npos);
  // The line has to go before Initialise, because the cache size is fixed when the devmode is
  // built. The assertion above stops the test from passing on a description that never held the
  // line.
  common.erase(common.find(line), line.size());
  WriteHostFile("drives/c/DRIVERS/TCOMMON.PDD", common);
  ASSERT_TRUE(Initialise(u"Orri M600"));
  EXPECT_EQ(At<DWORD>(Stored(p), 0x190), 1000u);
}

TEST_F(DefaultsTest, InstallationStoresTheRegistrationAndAddsFormsOnce) {
  HANDLE p = AddPrinter(u"Orri M600", "TM600", "model", "DRIVERS");
  ASSERT_TRUE(Initialise(u"Orri M600"));
  DWORD type = 0, needed = 0;
  WCHAR value[64] = {};
  ASSERT_EQ(GetPrinterDataW(p, u"SPLUserModePrinterDriver", &type, reinterpret_cast<BYTE*>(value), sizeof value,
                            &needed),
            ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD{REG_SZ});
  EXPECT_EQ(std::u16string(value), u"Orristub.DLL");  // XP, a version 3 driver
  WCHAR model[40] = {};
  ASSERT_EQ(GetPrinterDataW(p, u"Model", &type, reinterpret_cast<BYTE*>(model), sizeof model, &needed),
            ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD{REG_SZ});
  // The size is in bytes and counts the terminator: 10 characters of 2 bytes make 20.
  EXPECT_EQ(needed, sizeof(u"Orri M600"));
  EXPECT_EQ(std::u16string(model), u"Orri M600");

  // The custom paper is no built-in form: it is added at its default size.
  std::vector<BYTE> keep;
  bool found = false;
  for (const FORM_INFO_1W& f : Forms(p, keep)) {
    if (std::u16string(f.pName) != u"Custom Size") continue;
    found = true;
    // Form sizes are in thousandths of a millimetre: 8.5 inches times 25400 is 215900.
    EXPECT_EQ(f.Size.cx, 215900);  // 6120 / 720 inch
    EXPECT_EQ(f.Size.cy, 279400);
    // 12 points are 4233 thousandths of a millimetre, expected here as 4200, a multiple of 100.
    EXPECT_EQ(f.ImageableArea.left, 4200);  // 12 points
    EXPECT_EQ(f.ImageableArea.top, 4200);
    // 5880 / 720 inch is 207433, taken as 207400; adding the left margin of 4200 gives 211600. The
    // bottom edge works the same way: 270900 + 4200.
    EXPECT_EQ(f.ImageableArea.right, 211600);  // printable 5880 + left
    EXPECT_EQ(f.ImageableArea.bottom, 275100);
  }
  EXPECT_TRUE(found);

  // A second initialisation finds "Model" and adds nothing.
  ASSERT_TRUE(DeleteFormW(p, u"Custom Size"));
  ASSERT_TRUE(Initialise(u"Orri M600"));
  for (const FORM_INFO_1W& f : Forms(p, keep)) EXPECT_NE(std::u16string(f.pName), u"Custom Size");
}

TEST_F(DefaultsTest, OtherEventsDoNothing) {
  HANDLE p = AddPrinter(u"Orri M600", "TM600", "model", "DRIVERS");
  std::u16string name = u"Orri M600";
  // PRINTER_EVENT_INITIALIZE is 3, the value left out of this list. The other events report
  // success yet store no devmode.
  for (INT event : {0, 1, 2, 4}) EXPECT_TRUE(event_(name.data(), event, 0, 0)) << event;
  EXPECT_TRUE(Stored(p).empty());
  std::u16string missing = u"No Such Printer";
  // Even the initialise event succeeds for a printer that does not exist.
  EXPECT_TRUE(event_(missing.data(), PRINTER_EVENT_INITIALIZE, 0, 0));
}

TEST_F(DefaultsTest, WithoutPlugInNoDefaultsAreBuilt) {
  HANDLE p = AddPrinter(u"Orri M600", "TM600", "", "DRIVERS");
  EXPECT_FALSE(Initialise(u"Orri M600"));
  EXPECT_TRUE(Stored(p).empty());
  std::u16string name = u"Orri M600";
  // The failure value -1 is compared as an unsigned DWORD.
  EXPECT_EQ(caps_(p, name.data(), DC_PAPERS, nullptr, nullptr), DWORD(-1));
  LONG size = 0;
  EXPECT_FALSE(convert_(name.data(), nullptr, nullptr, &size, CDM_DRIVER_DEFAULT));
}

TEST_F(DefaultsTest, PlugInDataFollowsThePrivatePart) {
  // The two sizes add up to the 24 bytes expected below. They are set before Initialise because
  // the devmode is sized and filled there.
  OEMT_Set("custsize", 16);
  OEMT_Set("custsizeex", 8);
  OEMT_Set("pattern", 0x5A);
  HANDLE p = AddPrinter(u"Orri M600", "TM600", "fixuiplug.dll", "DRIVERS");
  ASSERT_TRUE(Initialise(u"Orri M600"));
  const std::vector<BYTE> b = Stored(p);
  ASSERT_EQ(b.size(), 484u + 24u);
  // dmDriverExtra covers the plug-in's bytes too: 264 + 24 = 288, which with dmSize 220 gives the
  // full 508.
  EXPECT_EQ(At<WORD>(b, 0x46), 264 + 24);
  EXPECT_EQ(At<DWORD>(b, 0xE4), 24u);
  for (size_t i = 484; i < b.size(); ++i) EXPECT_EQ(b[i], 0x5A) << i;
  EXPECT_NE(std::string(OEMT_GetLog()).find("DevInstall name=Orri M600 dm=Orri M600"), std::string::npos);
}

TEST_F(DefaultsTest, LongPrinterNames) {
  const std::u16string name = u"Orri M600 on the second floor room 2.14 east";  // 44 characters
  ASSERT_GE(name.size(), 32u);
  HANDLE p = AddPrinter(name, "TM600", "fixuiplug.dll", "DRIVERS");
  ASSERT_TRUE(Initialise(name));
  const std::vector<BYTE> b = Stored(p);
  ASSERT_EQ(b.size(), 484u);
  const auto* dm = reinterpret_cast<const ENVDEVMODE*>(b.data());
  // dmDeviceName keeps 31 characters and its terminator.
  EXPECT_EQ(std::u16string(dm->dm.dmDeviceName, 31), name.substr(0, 31));
  EXPECT_EQ(dm->dm.dmDeviceName[31], 0);
  DWORD type = 0, needed = 0;
  WCHAR model[64] = {};
  ASSERT_EQ(GetPrinterDataW(p, u"Model", &type, reinterpret_cast<BYTE*>(model), sizeof model, &needed),
            ERROR_SUCCESS);
  // The stored "Model" is cut like the device name: 31 characters and a terminator, 64 bytes.
  EXPECT_EQ(needed, 32u * sizeof(WCHAR));
  EXPECT_EQ(std::u16string(model), name.substr(0, 31));
  // The plug-in is installed under the whole name.
  EXPECT_NE(std::string(OEMT_GetLog()).find("DevInstall name=" + plat::Utf16ToUtf8(name)), std::string::npos);
  // Stored defaults of a long-named printer are served with its whole name.
  std::vector<BYTE> d = Defaults(name);
  ASSERT_EQ(d.size(), 484u);
  EXPECT_EQ(At<DWORD>(d, 0x19C), 0u);  // no pointer of the library reaches the caller
}

TEST_F(DefaultsTest, StaleDefaultsAreRebuiltAndUpgradesCheckTheirLevel) {
  HANDLE p = AddPrinter(u"Orri M600", "TM600", "model", "DRIVERS");
  ASSERT_TRUE(Initialise(u"Orri M600"));
  std::vector<BYTE> b = Stored(p);
  ASSERT_EQ(b.size(), 484u);
  // Another driver version: 0x510, and a changed orientation to see the rebuild.
  b[0x42] = 0x10;
  b[0x4C] = 2;
  {
    DWORD needed = 0;
    // This call is expected to fail and only reports the size needed. The second call fills the
    // buffer, so that replacing pDevMode leaves the printer's other settings as they were.
    GetPrinterW(p, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterW(p, 2, info.data(), needed, &needed));
    reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pDevMode = reinterpret_cast<DEVMODEW*>(b.data());
    ASSERT_TRUE(SetPrinterW(p, 2, info.data(), 0));
  }
  ASSERT_EQ(At<WORD>(Stored(p), 0x42), 0x510);

  std::u16string name = u"Orri M600", dir = u"C:\\OLD";
  DRIVER_UPGRADE_INFO_1 up = {name.data(), dir.data()};
  // Clearing the last error first makes sure the code checked below comes from the upgrade call.
  SetLastError(0);
  EXPECT_FALSE(upgrade_(2, reinterpret_cast<LPBYTE>(&up)));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  std::u16string none = u"No Such Printer";
  DRIVER_UPGRADE_INFO_1 bad = {none.data(), dir.data()};
  EXPECT_FALSE(upgrade_(1, reinterpret_cast<LPBYTE>(&bad)));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  // Neither rejected call may touch the stored defaults: they are still stale here, so the rebuild
  // below is the work of the level 1 call.
  ASSERT_EQ(At<WORD>(Stored(p), 0x42), 0x510);

  EXPECT_TRUE(upgrade_(1, reinterpret_cast<LPBYTE>(&up)));
  b = Stored(p);
  EXPECT_EQ(At<WORD>(b, 0x42), 0x511);
  EXPECT_EQ(At<SHORT>(b, 0x4C), 1);
}

TEST_F(DefaultsTest, ThreadsReadingMissingDefaultsAllGetThem) {
  // Initialise is left out on purpose, so the threads start with no stored defaults and may all
  // find them missing at once.
  HANDLE p = AddPrinter(u"Orri M600", "TM600", "model", "DRIVERS");
  ASSERT_TRUE(Stored(p).empty());
  std::vector<std::vector<BYTE>> got(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] {
      // Each thread writes only its own element, and the vector is not resized meanwhile, so no
      // lock is needed. The last of the five results is kept.
      for (int k = 0; k < 5; ++k) got[i] = Defaults(u"Orri M600");
    });
  for (std::thread& t : threads) t.join();
  for (auto& g : got) {
    ASSERT_EQ(g.size(), 484u);
    // The handle bytes differ between calls and would spoil the comparison of whole buffers. The
    // loop works on references starting at got[0], so the reference copy is already cleared when
    // the others are compared with it.
    std::memset(g.data() + 0xE0, 0, 4);  // each call's own printer handle
    EXPECT_EQ(At<DWORD>(g, 0x48), 0x1FB43u);
    EXPECT_EQ(g, got[0]);
  }
}

}  // namespace
