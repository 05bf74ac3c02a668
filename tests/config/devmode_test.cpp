/*
 * Pins down the byte layout of the driver's devmode and the routines that work on it: a 220-byte
 * public part, a 264-byte private part and optional custom data from offset 484. Tests that need a
 * driver block build it with MakeDevmode, view it through Dm, hand it to the ENV_ routines and
 * then check struct fields or raw bytes of the vector. Raw offsets catch a field that has moved
 * even while code using the struct still agrees with itself. The last test covers the heap calls
 * DrvAlloc and DrvFree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/drvmem.h"
#include "config/envdevmode.h"
#include "plat/memory.h"

namespace {

// A driver devmode block with `custom` bytes of plug-in data.
std::vector<BYTE> MakeDevmode(DWORD custom) {
  // Zero fill lets the tests count on 0 or null in fields that are not set below.
  std::vector<BYTE> block(ENV_DEVMODE_SIZE + custom, 0);
  auto* dm = reinterpret_cast<ENVDEVMODE*>(block.data());
  dm->dm.dmSpecVersion = ENV_SPEC_VERSION;
  dm->dm.dmDriverVersion = ENV_DRIVER_VERSION;
  dm->dm.dmSize = ENV_PUBLIC_SIZE;
  // Private part and custom data are counted together: custom 40 gives 264 + 40 = 304. The field
  // is a WORD, so a custom size above 65271 would wrap.
  dm->dm.dmDriverExtra = static_cast<WORD>(ENV_PRIVATE_SIZE + custom);
  dm->priv.wMarker = ENV_MARKER;
  dm->priv.dwCustDataSize = custom;
  return block;
}

// The pointer aims into the vector's own storage, so it dangles once the vector is resized or
// destroyed.
ENVDEVMODE* Dm(std::vector<BYTE>& b) { return reinterpret_cast<ENVDEVMODE*>(b.data()); }

}  // namespace

TEST(Devmode, StoredBytesOfTheFixedFields) {
  auto block = MakeDevmode(0);
  ENVDEVMODE* dm = Dm(block);
  dm->priv.wConstant = ENV_CONSTANT_1010;
  dm->priv.bVerMajor = 7;
  dm->priv.bVerMinor = 0;
  dm->priv.wVerBuild = 165;
  // The marker is 484, or 0x01E4, stored low byte first at offset 220 (0xDC), where the private
  // part begins.
  EXPECT_EQ(block[0xDC], 0xE4);
  EXPECT_EQ(block[0xDD], 0x01);
  EXPECT_EQ(block[0x136], 0x10);
  EXPECT_EQ(block[0x137], 0x10);
  // Major and minor take one byte each; build 165 is 0xA5 in a little-endian word.
  const BYTE version[4] = {0x07, 0x00, 0xA5, 0x00};
  EXPECT_EQ(std::memcmp(&block[0x178], version, 4), 0);
  EXPECT_EQ(ENV_CustDataOffset(), 484u);
  EXPECT_EQ(ENV_CustDataOffset(), ENV_MARKER);
}

TEST(Devmode, CustomDataFollowsThePrivatePart) {
  auto plain = MakeDevmode(0);
  // 220 public bytes plus dmDriverExtra of 264 give 484. Without custom data the data pointer is
  // null, not the end of the block.
  EXPECT_EQ(ENV_DevmodeSize(&Dm(plain)->dm), 484u);
  EXPECT_EQ(Dm(plain)->dm.dmDriverExtra, 264);
  EXPECT_EQ(ENV_CustDataPtr(Dm(plain)), nullptr);

  auto withData = MakeDevmode(40);
  EXPECT_EQ(ENV_DevmodeSize(&Dm(withData)->dm), 524u);
  EXPECT_EQ(ENV_CustDataPtr(Dm(withData)), withData.data() + 484);
}

TEST(Devmode, RecognisedByItsMarkerOnly) {
  auto good = MakeDevmode(0);
  EXPECT_TRUE(ENV_IsDriverDevmode(&Dm(good)->dm));

  auto foreign = MakeDevmode(0);
  // Sizes and versions stay valid here, so the refusal can only come from the marker.
  Dm(foreign)->priv.wMarker = 0;
  EXPECT_FALSE(ENV_IsDriverDevmode(&Dm(foreign)->dm));

  // A public-only devmode is refused without reading past its 220 bytes.
  std::vector<BYTE> shortBlock(sizeof(DEVMODEW), 0);
  auto* pub = reinterpret_cast<DEVMODEW*>(shortBlock.data());
  pub->dmSize = sizeof(DEVMODEW);
  pub->dmDriverExtra = 0;
  EXPECT_FALSE(ENV_IsDriverDevmode(pub));
  EXPECT_FALSE(ENV_IsDriverDevmode(nullptr));
}

TEST(Devmode, EmulationIndexTable) {
  struct Case {
    WORD emulation;
    WORD index;
  } cases[] = {
      {0x0001, 1}, {0x0002, 2}, {0x8001, 3}, {0x8002, 4}, {0x0004, 5},  {0x8004, 6},
      {0x0008, 7}, {0x8008, 8}, {0x0010, 9}, {0x8010, 10}, {0x4001, 1}, {0xC010, 10},
      {0x0000, 11}, {0x0003, 11}, {0x8000, 11},
  };
  for (const Case& c : cases) EXPECT_EQ(ENV_EmulationToIndex(c.emulation), c.index) << c.emulation;

  WORD out = 0;
  // The new value takes bit 0x4000 from the old one: index 3 is 0x8001, which becomes 0xC001. Bit
  // 0x8000 comes from the index instead, so 0x8002 with index 9 gives plain 0x0010.
  ASSERT_TRUE(ENV_IndexToEmulation(0x4001, 3, &out));
  EXPECT_EQ(out, 0xC001);
  ASSERT_TRUE(ENV_IndexToEmulation(0x8002, 9, &out));
  EXPECT_EQ(out, 0x0010);
  out = 0x1234;
  // Valid indexes run from 1 to 10; a refused one leaves the output as it was.
  EXPECT_FALSE(ENV_IndexToEmulation(0x0001, 0, &out));
  EXPECT_FALSE(ENV_IndexToEmulation(0x0001, 11, &out));
  EXPECT_EQ(out, 0x1234);
  EXPECT_EQ(EMU_Language(0x4002), EMU_PCL5E);
}

TEST(Devmode, LoadingClearsEveryRuntimeFieldAndKeepsSettings) {
  auto block = MakeDevmode(8);
  ENVDEVMODE* dm = Dm(block);
  // Fill the whole private part with a pattern, as a stale copy would carry.
  std::memset(&dm->priv, 0xA5, sizeof dm->priv);
  dm->priv.wMarker = ENV_MARKER;
  dm->priv.dwCustDataSize = 8;
  HANDLE printer = reinterpret_cast<HANDLE>(0x1236);
  ENV_LoadRuntimeFields(dm, printer, u"Short name");

  struct Field {
    size_t offset, width;
  } cleared[] = {{0xEC, 4},  {0x110, 1}, {0x112, 2}, {0x114, 2}, {0x118, 4}, {0x11C, 4},
                 {0x120, 4}, {0x148, 4}, {0x150, 4}, {0x154, 1}, {0x16C, 4}, {0x180, 4},
                 {0x184, 4}, {0x188, 4}, {0x19C, 4}};
  std::vector<bool> isRuntime(ENV_DEVMODE_SIZE, false);
  for (const Field& f : cleared) {
    for (size_t i = 0; i < f.width; ++i) {
      EXPECT_EQ(block[f.offset + i], 0) << std::hex << f.offset;
      isRuntime[f.offset + i] = true;
    }
  }
  // These two four-byte fields receive the printer handle and the custom data pointer, so they are
  // neither zero nor the pattern.
  for (size_t i = 0; i < 4; ++i) isRuntime[0xE0 + i] = isRuntime[0x140 + i] = true;
  EXPECT_EQ(dm->priv.hPrinter, printer);
  EXPECT_EQ(dm->priv.pCustData, block.data() + 484);
  // Nothing else in the private part changed.
  for (size_t off = 0xDE; off < ENV_DEVMODE_SIZE; ++off) {
    // Bytes 0xE4 to 0xE7 hold the custom data size set to 8 above. The marker at 0xDC is skipped
    // by starting at 0xDE.
    if (!isRuntime[off] && (off < 0xE4 || off > 0xE7)) {
      EXPECT_EQ(block[off], 0xA5) << std::hex << off;
    }
  }
}

TEST(Devmode, PrinterNamesOf31And32AndMoreCharacters) {
  struct Case {
    size_t length;
    // The device name field holds 31 characters and a terminator, so 32 is the first length that
    // needs a separate copy.
    bool longCopy;
  } cases[] = {{5, false}, {31, false}, {32, true}, {40, true}};
  for (const Case& c : cases) {
    auto block = MakeDevmode(0);
    ENVDEVMODE* dm = Dm(block);
    std::u16string name;
    for (size_t i = 0; i < c.length; ++i) name += char16_t(u'A' + i % 26);
    ASSERT_TRUE(ENV_SetPrinterName(dm, name.c_str()));
    std::u16string cut(dm->dm.dmDeviceName);  // always terminated inside the field
    EXPECT_EQ(cut, name.substr(0, 31)) << c.length;
    if (c.longCopy) {
      ASSERT_NE(dm->priv.pLongPrinterName, nullptr);
      EXPECT_EQ(std::u16string(dm->priv.pLongPrinterName), name);
      EXPECT_EQ(std::u16string(ENV_PrinterName(dm)), name);
    } else {
      EXPECT_EQ(dm->priv.pLongPrinterName, nullptr);
      EXPECT_EQ(ENV_PrinterName(dm), dm->dm.dmDeviceName);
    }
    // Counted while the long copy still exists, so freeing must lower it by one, or by nothing for
    // a short name.
    DWORD before = PlatGlobalBlockCount();
    ENV_FreeLongPrinterName(dm);
    EXPECT_EQ(PlatGlobalBlockCount(), before - (c.longCopy ? 1 : 0));
    EXPECT_EQ(dm->priv.pLongPrinterName, nullptr);
  }
}

TEST(Devmode, ModelNameUsesAllThirtyTwoBytes) {
  auto block = MakeDevmode(0);
  ENVDEVMODE* dm = Dm(block);
  const char* model32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  ENV_SetModelName(dm, model32);
  EXPECT_EQ(std::memcmp(dm->priv.szModel, model32, 32), 0);
  EXPECT_EQ(block[0x110], 0) << "no terminator spills into the next field";
  EXPECT_TRUE(ENV_ModelEquals(dm, model32));
  EXPECT_FALSE(ENV_ModelEquals(dm, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"));
  ENV_SetModelName(dm, "Model 5000");
  EXPECT_TRUE(ENV_ModelEquals(dm, "Model 5000"));
  EXPECT_FALSE(ENV_ModelEquals(dm, "Model 500"));
  // Byte 31 held '5' from the 32-character name, so a shorter name must also clear the tail.
  EXPECT_EQ(dm->priv.szModel[31], 0);
}

TEST(DriverHeap, BlocksAreZeroedAndFreedByPointer) {
  DWORD before = PlatGlobalBlockCount();
  auto* p = static_cast<BYTE*>(DrvAlloc(64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(GlobalFlags(GlobalHandle(p)) & GMEM_LOCKCOUNT, 1u);
  DrvFree(p);
  DrvFree(nullptr);
  EXPECT_EQ(PlatGlobalBlockCount(), before);
}
