// A device record as the raster path sees it after document start, source
// bitmaps and colour translations: shared by the raster tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/drvmem.h"
#include "plat/memory.h"
#include "render/common/colorcc.h"
#include "render/common/halftone.h"
#include "render/common/xfer.h"
#include "render/rasterout.h"

namespace rastertest {

const std::string E = "\x1b";

// A device record as the raster path sees it after document start: a
// devmode, the command buffer, default transfer tables, one halftone
// (MS_None: gray below 129 prints black), the stretcher table, the printer
// already in PCL and the object class already chosen (so that no palette or
// dither command comes between the raster commands).
struct Device {
  PDEV* pdev;
  ENVDEVMODE dm{};
  BYTE cmd[PDL_CMDBUF_SIZE];
  BYTE *red = nullptr, *green = nullptr, *blue = nullptr;
  DITHER dither{};
  DITHERLIST list{};

  explicit Device(WORD emulation, BYTE objectClass) {
    pdev = new PDEV();
    std::memset(pdev, 0, sizeof(PDEV));
    pdev->dwSignature = pdev->dwSignature2 = PDEV_SIGNATURE;
    dm.dm.dmPrintQuality = 600;
    dm.dm.dmYResolution = 600;
    dm.priv.wEmulation = emulation;
    pdev->pDevmode = &dm;
    pdev->pCmdBuf = cmd;
    pdev->layout.nSubPages = -1;
    PDLSTATE rec;
    PDEV_BindState(pdev, &rec);
    PDL_ResetState(&rec);
    pdev->bOutputMode = OUTPUTMODE_PCL;
    pdev->bColorClass = objectClass;
    for (DWORD& f : pdev->adwPaletteInit) f = 1;
    EXPECT_TRUE(AllocXfers(&red, &green, &blue));
    SetDefaultXfers(red, green, blue);
    pdev->apXfer[0] = red;
    pdev->apXfer[1] = green;
    pdev->apXfer[2] = blue;
    EXPECT_TRUE(DRVHT_AddInternalDither(&dither, &_DITHER_BuiltIns[2]));
    EXPECT_TRUE(HT_SelectDither(&dither));
    list.cDithers = 1;
    list.pDithers = &dither;
    list.pCurrent = &dither;
    pdev->pDitherList = &list;
    EXPECT_TRUE(DIBFUNC_InitTable(pdev));
  }
  ~Device() {
    FreeScanBuffers(pdev);
    DIBFUNC_FreeTable(pdev);
    if (pdev->pStretchInfo) DrvFree(pdev->pStretchInfo);
    if (dither.Free) dither.Free(&dither);
    FreeXfers(&red, &green, &blue);
    delete pdev;
  }
  // The bytes in the output buffer, and forget them.
  std::string Out() {
    std::string s(reinterpret_cast<char*>(pdev->abOut), pdev->cbOut);
    pdev->cbOut = 0;
    return s;
  }
};

// A source bitmap in memory: rows given top to bottom, stored top-down or
// bottom-up.
struct Bitmap {
  std::vector<BYTE> bits;
  SURFOBJ so{};
  Bitmap(ULONG format, LONG cx, const std::vector<std::vector<BYTE>>& rows, bool topDown) {
    LONG cy = static_cast<LONG>(rows.size());
    ULONG stride = static_cast<ULONG>(((cx * BMF2Depth[format] + 31) / 32) * 4);
    bits.assign(stride * cy, 0);
    for (LONG r = 0; r < cy; r++) {
      LONG mem = topDown ? r : cy - 1 - r;
      std::memcpy(bits.data() + mem * stride, rows[r].data(), std::min<size_t>(rows[r].size(), stride));
    }
    so.iType = STYPE_BITMAP;
    so.sizlBitmap = {cx, cy};
    so.cjBits = static_cast<ULONG>(bits.size());
    so.pvBits = bits.data();
    so.lDelta = topDown ? static_cast<LONG>(stride) : -static_cast<LONG>(stride);
    so.pvScan0 = topDown ? bits.data() : bits.data() + (cy - 1) * stride;
    so.iBitmapFormat = format;
    so.fjBitmap = topDown ? static_cast<USHORT>(BMF_TOPDOWN) : USHORT{0};
  }
};

struct Xlate {
  std::vector<ULONG> colours;
  XLATEOBJ xo{};
  explicit Xlate(std::vector<ULONG> c) : colours(std::move(c)) {
    xo.flXlate = XO_TABLE;
    xo.cEntries = static_cast<ULONG>(colours.size());
    xo.pulXlate = colours.data();
  }
};

}  // namespace rastertest
