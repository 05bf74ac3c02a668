// The driver entry, device enable and the capability records.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>

#include "gfx_fixture.h"
#include "render/outfunc.h"

namespace {

TEST(DriverEntry, TableHasTheTwentyEightHandlersInOrder) {
  DRVENABLEDATA ded{};
  ASSERT_TRUE(DrvEnableDriver(0x20000, sizeof ded, &ded));
  EXPECT_EQ(ded.iDriverVersion, 0x20000u);
  ASSERT_EQ(ded.c, 28u);
  // The engine finds a handler by its index and not by its place, but the test fixes the place
  // too: entry 0 is DrvEnablePDEV and entry 27, with index 24, is DrvEscape.
  const ULONG order[28] = {0, 7, 1, 2, 3, 4, 8, 35, 34, 33, 32, 57, 58, 18, 20, 19, 23, 53, 37, 26, 27, 28, 47, 14, 15,
                           16, 12, 24};
  // A set drops duplicates, so 28 members mean that no two indexes share a handler.
  std::set<PFN> handlers;
  for (ULONG i = 0; i < 28; ++i) {
    EXPECT_EQ(ded.pdrvfn[i].iFunc, order[i]) << i;
    EXPECT_NE(ded.pdrvfn[i].pfn, nullptr);
    handlers.insert(ded.pdrvfn[i].pfn);
  }
  EXPECT_EQ(handlers.size(), 28u);
  EXPECT_EQ(ded.pdrvfn[0].pfn, reinterpret_cast<PFN>(&DrvEnablePDEV));
  EXPECT_EQ(ded.pdrvfn[27].pfn, reinterpret_cast<PFN>(&DrvEscape));
  DrvDisableDriver();
}

TEST(DriverEntry, RefusesOldEnginesAndShortRecords) {
  struct Case {
    // The first two rows each miss one limit by one: a version just under 0x20000, then a record
    // one byte short of the 12 that its three four-byte fields take.
    ULONG version, size;
  } cases[] = {{0x1FFFF, 12}, {0x20000, 11}, {0, 0}};
  for (const Case& c : cases) {
    DRVENABLEDATA ded{};
    // The last error is cleared in each round, so that a code left by the row before cannot pass
    // for this one's.
    SetLastError(0);
    EXPECT_FALSE(DrvEnableDriver(c.version, c.size, &ded));
    EXPECT_EQ(GetLastError(), ERROR_BAD_DRIVER_LEVEL);
    EXPECT_EQ(ded.c, 0u);
  }
}

TEST(DriverEntry, QueryDriverInfo) {
  DWORD buf = 0, needed = 0;
  EXPECT_TRUE(DrvQueryDriverInfo(1, &buf, 4, &needed));
  EXPECT_EQ(buf, 1u);
  EXPECT_EQ(needed, 4u);
  SetLastError(0);
  // Three bytes are one too few for the DWORD answer. A missing buffer gives the same error even
  // with a sufficient size, while an unknown query has an error of its own.
  EXPECT_FALSE(DrvQueryDriverInfo(1, &buf, 3, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(DrvQueryDriverInfo(1, nullptr, 4, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(DrvQueryDriverInfo(2, &buf, 4, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(GfxTest, EnableFillsTheDeviceRecord) {
  ASSERT_NE(Enable(), nullptr);
  const BYTE* b = reinterpret_cast<const BYTE*>(pdev_);
  // Fields are read by byte offset and not by name, so a member added, removed or resized in PDEV
  // fails here even though everything still compiles. The copy avoids reading through a wrongly
  // typed pointer.
  auto u32 = [&](size_t off) {
    DWORD v;
    std::memcpy(&v, b + off, 4);
    return v;
  };
  EXPECT_EQ(u32(0), PDEV_SIGNATURE);
  // The signature stands at both ends of this span, at offset 0 and again at 9824.
  EXPECT_EQ(u32(9824), PDEV_SIGNATURE);
  // Handles are compared as DWORDs, which works only where pointers are four bytes wide; the fixed
  // offsets depend on that too.
  EXPECT_EQ(u32(12), reinterpret_cast<DWORD>(printer_));
  EXPECT_EQ(u32(64), reinterpret_cast<DWORD>(hdev_));
  EXPECT_EQ(u32(68), reinterpret_cast<DWORD>(hsurf_));
  EXPECT_NE(u32(72), 0u);  // default palette
  // The same six that EnableStored passes as the length of its pattern array.
  EXPECT_EQ(u32(60), 6u);  // pattern slots
  EXPECT_NE(u32(7924), 0u);  // command buffer
  EXPECT_EQ(u32(9848), 5u);  // engines
  EXPECT_NE(u32(9860), 0u);  // OUTFUNC
  EXPECT_EQ(u32(116), 50u);  // next soft-font id
  EXPECT_EQ(u32(224), 5u);  // soft-font capacity
  EXPECT_EQ(*reinterpret_cast<const SHORT*>(b + 282), -1);
  EXPECT_EQ(b[7971], 255);  // compression mode not yet sent
  EXPECT_EQ(b[8004], 1);
  EXPECT_EQ(b[8005], 2);
  EXPECT_EQ(b[8006], 10);
  EXPECT_EQ(*reinterpret_cast<const SHORT*>(b + 8050), 1000);
  EXPECT_EQ(u32(220), 0u);
  // Only the low 16 bits are checked; the two bytes above them may hold anything.
  EXPECT_EQ(u32(268) & 0xFFFF, 0u);
  // The device's devmode points back at it and at its own custom data.
  const ENVDEVMODE* dm = pdev_->pDevmode;
  ASSERT_NE(dm, nullptr);
  EXPECT_EQ(dm->priv.pDevRecord, pdev_);
  // Both pointers lead into this very block, the custom data 484 bytes from its start. A plain
  // byte copy of the devmode would still point at the old block, so they have to be set again for
  // each device.
  EXPECT_EQ(dm->priv.pCustData, reinterpret_cast<const BYTE*>(dm) + 484);
  EXPECT_EQ(dm->priv.bRunFlag, 0);
  // The data file path is the driver's.
  ASSERT_NE(pdev_->pwszDataFile, nullptr);
  EXPECT_EQ(std::u16string(pdev_->pwszDataFile), std::u16string(kPdd));
}

// The job is declared at the vertical resolution both ways: a device of an
// uneven resolution gives the engine that one square grid, so that its
// pictures, rectangles and text all land on it.
TEST_F(GfxTest, UnevenResolutionDrawsOnTheJobsGrid) {
  ASSERT_NE(Enable([](ENVDEVMODE& dm) {
              dm.dm.dmPrintQuality = 1200;
              dm.dm.dmYResolution = 600;
            }),
            nullptr);
  EXPECT_EQ(pdev_->pDevmode->dm.dmYResolution, 600);
  EXPECT_EQ(pdev_->pDevmode->dm.dmPrintQuality, 600);
  EXPECT_EQ(gdi_.ulLogPixelsX, 600u);
  EXPECT_EQ(gdi_.ulLogPixelsY, 600u);
  // At 600 dpi both ways, 8.5 by 11 inches is 5100 by 6600 pixels; with 1200 kept across, the
  // width would be 10200.
  EXPECT_EQ(gdi_.szlPhysSize.cx, 5100);
  EXPECT_EQ(gdi_.szlPhysSize.cy, 6600);
}

TEST_F(GfxTest, CapabilitiesOfALetterPageAt600Dpi) {
  ASSERT_NE(Enable(), nullptr);
  const PAPERFORMAT& pf = pdev_->paperFormat;
  // Paper measures are in 720ths of an inch: 8.5 * 720 = 6120 and 11 * 720 = 7920.
  EXPECT_EQ(pf.cxPaper, 6120);  // 8.5 in
  EXPECT_EQ(pf.cyPaper, 7920);  // 11 in
  EXPECT_EQ(gdi_.ulVersion, 0x511u);
  EXPECT_EQ(gdi_.ulTechnology, 2u);
  EXPECT_EQ(gdi_.cBitsPixel, 1u);
  EXPECT_EQ(gdi_.cPlanes, 1u);
  EXPECT_EQ(gdi_.ulNumColors, 8u);
  EXPECT_EQ(gdi_.ulLogPixelsX, 600u);
  EXPECT_EQ(gdi_.ulLogPixelsY, 600u);
  EXPECT_EQ(gdi_.flTextCaps, 0x19F7u);
  // The diagonal of a 600 by 600 step, 848.5, with the fraction cut off.
  EXPECT_EQ(gdi_.ulAspectXY, 848u);
  EXPECT_EQ(gdi_.denStyleStep, 24);
  EXPECT_EQ(gdi_.xStyleStep, 1);
  EXPECT_EQ(gdi_.szlPhysSize.cx, 5100);
  EXPECT_EQ(gdi_.szlPhysSize.cy, 6600);
  // From 720ths of an inch to pixels. The multiplication has to come first, since 600 / 720 is 0
  // in whole numbers.
  EXPECT_EQ(gdi_.ulHorzRes, static_cast<ULONG>(pf.cxPrintable * 600 / 720));
  EXPECT_EQ(gdi_.ulVertRes, static_cast<ULONG>(pf.cyPrintable * 600 / 720));
  EXPECT_EQ(gdi_.ulPanningHorzRes, gdi_.ulHorzRes);
  EXPECT_EQ(gdi_.ptlPhysOffset.x, pf.xPrintOffset * 600 / 720);
  EXPECT_EQ(gdi_.ulHTPatternSize, 3u);  // the devmode's halftone pattern on a monochrome device
  EXPECT_EQ(gdi_.ulHTOutputFormat, 6u);
  EXPECT_EQ(gdi_.ciDevice.Red.x, 6380);
  EXPECT_EQ(gdi_.ciDevice.MagentaInYellowDye, 10000);
  EXPECT_EQ(devinfo_.flGraphicsCaps, 0x8000A51Fu);
  EXPECT_EQ(devinfo_.iDitherFormat, 5u);
  EXPECT_EQ(devinfo_.cFonts, 0u);  // font mapping 1
  // Ten points at 600 dpi: 6000 / 72 is 83 after cutting. The negative sign asks for character
  // height and not cell height, as usual in a LOGFONT.
  EXPECT_EQ(devinfo_.lfDefaultFont.lfHeight, -(600 * 10) / 72);
  EXPECT_EQ(devinfo_.lfDefaultFont.lfWeight, 400);
  EXPECT_EQ(devinfo_.lfDefaultFont.lfPitchAndFamily, 0x31);
  EXPECT_EQ(std::u16string(devinfo_.lfDefaultFont.lfFaceName), u"Courier");
  EXPECT_EQ(std::u16string(devinfo_.lfAnsiVarFont.lfFaceName), u"CG Times");
  EXPECT_EQ(devinfo_.lfAnsiVarFont.lfPitchAndFamily, 0x12);
  EXPECT_EQ(std::u16string(devinfo_.lfAnsiFixFont.lfFaceName), u"Courier");
  EXPECT_EQ(devinfo_.hpalDefault, pdev_->hpalDefault);
  // The surface: 24 bits per pixel, the printable size, hooked, not banding.
  ASSERT_NE(surface_, nullptr);
  EXPECT_EQ(surface_->iType, STYPE_DEVICE);
  EXPECT_EQ(surface_->iBitmapFormat, BMF_24BPP);
  EXPECT_EQ(surface_->sizlBitmap.cx, static_cast<LONG>(gdi_.ulHorzRes));
  EXPECT_EQ(surface_->sizlBitmap.cy, static_cast<LONG>(gdi_.ulVertRes));
  EXPECT_EQ(surface_->dhpdev, pdev_);
  EXPECT_EQ(EngSurfaceHooks(hsurf_), 0x4EBu);
  EXPECT_FALSE(EngIsBandingSurface(hsurf_));
}

// A4 in landscape: the sample description gives it a landscape area of its
// own. The engine's page and surface are the landscape printable area, on a
// landscape sheet, and lie within it.
TEST_F(GfxTest, LandscapeA4PageLiesOnTheLandscapeSheet) {
  ASSERT_NE(Enable([](ENVDEVMODE& dm) {
              dm.dm.dmPaperSize = 9;  // A4
              // Tenths of a millimetre, given upright; the orientation alone turns the sheet.
              dm.dm.dmPaperWidth = 2100;
              dm.dm.dmPaperLength = 2970;
              dm.dm.dmOrientation = 2;
            }),
            nullptr);
  const PAPERFORMAT& pf = pdev_->paperFormat;
  // 2970 tenths of a millimetre are 2970 * 720 / 254 = 8418.9 units and 2100 are 5952.8. Both are
  // rounded up to the nearest unit, and the long side now lies across.
  EXPECT_EQ(pf.cxPaper, 8419);
  EXPECT_EQ(pf.cyPaper, 5953);
  EXPECT_EQ(pf.cxPrintable, 8139);
  EXPECT_EQ(pf.cyPrintable, 5713);
  EXPECT_EQ(pf.xPrintOffset, 140);
  EXPECT_EQ(pf.yPrintOffset, 120);
  // Pixels are cut and not rounded: 8419 * 600 / 720 is 7015.8 and gives 7015.
  EXPECT_EQ(gdi_.szlPhysSize.cx, 8419 * 600 / 720);
  EXPECT_EQ(gdi_.szlPhysSize.cy, 5953 * 600 / 720);
  EXPECT_EQ(gdi_.ulHorzRes, 8139u * 600 / 720);
  EXPECT_EQ(gdi_.ulVertRes, 5713u * 600 / 720);
  // Across, an offset of 140 units is 116 pixels, and 116 + 6782 = 6898 stays within 7015. Down,
  // 100 + 4760 = 4860 stays within 4960.
  EXPECT_LE(gdi_.ptlPhysOffset.x + LONG(gdi_.ulHorzRes), gdi_.szlPhysSize.cx);
  EXPECT_LE(gdi_.ptlPhysOffset.y + LONG(gdi_.ulVertRes), gdi_.szlPhysSize.cy);
  ASSERT_NE(surface_, nullptr);
  EXPECT_EQ(surface_->sizlBitmap.cx, static_cast<LONG>(gdi_.ulHorzRes));
  EXPECT_EQ(surface_->sizlBitmap.cy, static_cast<LONG>(gdi_.ulVertRes));
}

TEST_F(GfxTest, ApplicationDevmodeIsMergedOverTheDefaults) {
  ENVDEVMODE app = Defaults();
  // dmFields names the members the application really set, here the copies and the orientation.
  app.dm.dmFields = DM_COPIES | DM_ORIENTATION;
  app.dm.dmCopies = 3;
  app.dm.dmOrientation = 2;
  app.priv.hCfg = reinterpret_cast<HGLOBAL>(0x1234);  // another process's handle
  // EnableStored leaves the defaults stored by SetUp alone, so the application's devmode is the
  // only source of the changes.
  ASSERT_NE(EnableStored(&app.dm), nullptr);
  EXPECT_EQ(pdev_->pDevmode->dm.dmCopies, 3);
  EXPECT_EQ(pdev_->pDevmode->dm.dmOrientation, 2);
  EXPECT_NE(pdev_->pDevmode->priv.hCfg, reinterpret_cast<HGLOBAL>(0x1234));
  // The handle must be the one this process holds in the global hCfg; a value carried in from
  // outside means nothing here.
  EXPECT_EQ(pdev_->pDevmode->priv.hCfg, hCfg);
  // Landscape: the paper format is turned.
  EXPECT_EQ(pdev_->paperFormat.cxPaper, 7920);
  EXPECT_EQ(pdev_->paperFormat.cyPaper, 6120);
}

TEST_F(GfxTest, ColourDeviceReports24Bits) {
  // The colour bit is set beside the language and does not replace it; it raises the reported
  // depth from 1 to 24.
  ASSERT_NE(Enable([](ENVDEVMODE& dm) { dm.priv.wEmulation = EMU_COLOR | EMU_PCL5E; }), nullptr);
  EXPECT_EQ(gdi_.cBitsPixel, 24u);
}

TEST_F(GfxTest, OutputFlagsChooseTheHooksAndPosterMarksBanding) {
  struct Case {
    BYTE flags;
    DWORD features;
    // Each output flag takes its own bits out of 0x4EB: flag 2 removes 0x08 and also empties the
    // text capabilities, flag 1 removes 0xE0, and both together leave 0x403.
    FLONG hooks;
    ULONG textCaps;
    bool banding;
  } cases[] = {{0, 0, 0x4EB, 0x19F7, false},
               {2, 0, 0x4E3, 0, false},
               {1, 0, 0x40B, 0x19F7, false},
               {3, ENVF_POSTER, 0x403, 0, true}};
  for (const Case& c : cases) {
    ASSERT_NE(Enable([&](ENVDEVMODE& dm) {
                dm.priv.bOutputFlags = c.flags;
                dm.priv.dwFeatures = c.features;
              }),
              nullptr);
    EXPECT_EQ(EngSurfaceHooks(hsurf_), c.hooks) << int(c.flags);
    EXPECT_EQ(gdi_.flTextCaps, c.textCaps);
    EXPECT_EQ(EngIsBandingSurface(hsurf_) != 0, c.banding);
    // Enable overwrites the fixture's device and surface, and TearDown disables only the last one,
    // so each round has to clean up after itself.
    Disable();
  }
}

TEST_F(GfxTest, CapabilityBuffersGetAtMostTheirSize) {
  ENVDEVMODE dm = Defaults();
  StoreDefaults(dm);
  struct Case {
    // The buffer length told to the driver; copied is how many bytes it may then write. The record
    // is 304 bytes, so a larger buffer keeps its tail and a smaller one gets only the start.
    ULONG size;
    ULONG copied;
  } cases[] = {{400, 304}, {304, 304}, {16, 16}, {0, 0}};
  for (const Case& c : cases) {
    BYTE caps[400];
    // A pattern the buffer is filled with beforehand, so that any byte written past the allowed
    // length shows.
    std::memset(caps, 0xAB, sizeof caps);
    DEVINFO di{};
    // Called directly because EnableStored passes the full record size each time. There is no
    // pattern array, so its count is 0.
    PDEV* p = static_cast<PDEV*>(DrvEnablePDEV(nullptr, nullptr, 0, nullptr, c.size, reinterpret_cast<ULONG*>(caps),
                                               sizeof di, &di, hdev_, const_cast<LPWSTR>(kPrinter), printer_));
    ASSERT_NE(p, nullptr);
    for (ULONG i = c.copied; i < sizeof caps; ++i) {
      ASSERT_EQ(caps[i], 0xAB) << c.size << " " << i;
    }
    // With size 0 nothing was written and there is no version to read. Otherwise the first byte is
    // the low one of 0x511.
    if (c.copied >= 4) {
      EXPECT_EQ(caps[0], 0x11);  // ulVersion 0x511
    }
    // This device never reaches pdev_, so TearDown would not disable it.
    DrvDisablePDEV(p);
  }
}

TEST_F(GfxTest, ObjectStreamOrFontMappingOneGiveNoFonts) {
  ASSERT_NE(Enable([](ENVDEVMODE& dm) {
              // The Fonts test gets 45 resident fonts with this same mapping and plain PCL 5e, so
              // the ADS bit is the setting under test here.
              dm.priv.bFontMapping = 0;
              dm.priv.wEmulation = EMU_ADS | EMU_PCL5E;
            }),
            nullptr);
  EXPECT_EQ(devinfo_.cFonts, 0u);
  EXPECT_EQ(pdev_->cResidentFonts, 0u);
  EXPECT_EQ(pdev_->ppFonts, nullptr);
}

TEST_F(GfxTest, EnableFailsWithoutConfigurationOrKnownLanguage) {
  // PostScript: the drawing-function engine refuses the device.
  EXPECT_EQ(Enable([](ENVDEVMODE& dm) { dm.priv.wEmulation = EMU_PS; }), nullptr);
  // No stored configuration for the model.
  ASSERT_EQ(DeletePrinterDataW(printer_, u"BDD_Data"), 0u);
  // Deleting the stored data is not enough while a loaded configuration may still be held in
  // memory, so that is dropped as well.
  DiscardDeviceInfo(nullptr);
  EXPECT_EQ(Enable(), nullptr);
}

// The engine may enable the driver again in the same process: the
// configuration a device loaded is freed then, not just forgotten, and the
// next device loads it anew.
TEST_F(GfxTest, SecondDriverEnableFreesTheHeldConfiguration) {
  ASSERT_NE(Enable(), nullptr);
  Disable();
  // The configuration outlives the device that loaded it: hCfg is still set after Disable.
  ASSERT_NE(hCfg, nullptr);
  // Counted after the device is gone, so its own blocks do not blur the comparison. A cleared hCfg
  // alone would not tell freeing from forgetting; the lower count does.
  const DWORD blocks = PlatGlobalBlockCount();
  DRVENABLEDATA again{};
  ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof again, &again));
  EXPECT_EQ(hCfg, nullptr);
  EXPECT_LT(PlatGlobalBlockCount(), blocks);
  ASSERT_NE(Enable(), nullptr);
  EXPECT_NE(hCfg, nullptr);
}

TEST_F(GfxTest, InvalidDevicesAreRefused) {
  // As large as a real record, so that a check may read any field of it; the refusal must come
  // from the contents and not from a null pointer.
  BYTE junk[sizeof(PDEV)] = {};
  SetLastError(0);
  EXPECT_FALSE(DrvResetPDEV(junk, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_EQ(DrvEnableSurface(junk), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  DrvCompletePDEV(nullptr, hdev_);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  DrvDisablePDEV(junk);  // nothing happens
  EXPECT_FALSE(bValidatePDEV(reinterpret_cast<PDEV*>(junk)));
}

TEST_F(GfxTest, ResetWithoutDocumentCarriesNothingOver) {
  ASSERT_NE(Enable(), nullptr);
  PDEV* old = pdev_;
  HSURF oldSurface = hsurf_;
  // EnableStored overwrites the fixture's device and surface. The old ones live on in the locals
  // and are released by hand at the end; clearing pdev_ keeps TearDown from disabling the old
  // device again if the enable fails.
  pdev_ = nullptr;
  ASSERT_NE(EnableStored(), nullptr);
  EXPECT_TRUE(DrvResetPDEV(old, pdev_));
  EXPECT_EQ(pdev_->dwDocFlags, 0u);
  EXPECT_EQ(pdev_->pJob, nullptr);
  EngDeleteSurface(oldSurface);
  DrvDisablePDEV(old);
}

TEST_F(GfxTest, ResetMovesAnOpenDocument) {
  ASSERT_NE(Enable(), nullptr);
  ASSERT_TRUE(DrvStartDoc(surface_, const_cast<LPWSTR>(u"Report"), 1));
  // One page is sent before the reset, so the new device has a count of 1 to take over.
  Page();
  PDEV* old = pdev_;
  SURFOBJ* oldSurface = surface_;
  SPLJOB* job = old->pJob;
  pdev_ = nullptr;
  ASSERT_NE(EnableStored(), nullptr);
  ASSERT_TRUE(DrvResetPDEV(old, pdev_));
  EXPECT_EQ(pdev_->pJob, job);
  // The job has one owner at a time. It is moved and not shared, which lets the old device be
  // disabled below while the job stays open.
  EXPECT_EQ(old->pJob, nullptr);
  EXPECT_EQ(pdev_->cPages, 1u);
  EXPECT_EQ(pdev_->dwDocFlags & (PDEVDOC_OPEN | PDEVDOC_CONTINUED), PDEVDOC_OPEN | PDEVDOC_CONTINUED);
  ASSERT_NE(pdev_->pwszDocName, nullptr);
  EXPECT_EQ(std::u16string(pdev_->pwszDocName), u"Report");
  // The name is a copy of its own, because the old device's string need not outlast that device.
  EXPECT_NE(pdev_->pwszDocName, old->pwszDocName);
  // This pointer leads into the layout that contains it. Carried over unchanged it would point
  // into the old device, which is about to go.
  EXPECT_EQ(pdev_->layout.pSubPage, &pdev_->layout.subPage);
  // The old device goes away without touching the job.
  DrvDisableSurface(old);
  DrvDisablePDEV(old);
  // Still one open job after the old device is gone, now held by the new one.
  EXPECT_EQ(spy::OpenJobs(), 1);
  (void)oldSurface;
  // The new one continues: no second job, the document name is sent again.
  spy::ClearLog();
  // No name is passed this time; the device already has the one taken over from the old device.
  ASSERT_TRUE(DrvStartDoc(surface_, nullptr, 1));
  EXPECT_EQ(spy::Trace(), "R1,R2,R8");
  Page();
  EXPECT_TRUE(DrvEndDoc(surface_, 0));
}

}  // namespace
