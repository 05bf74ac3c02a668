// A device with the 45 resident fonts: the resources come from the module
// stored at library attach, here this program, which carries the font
// resources itself.
#include <gtest/gtest.h>

#include "gfx_fixture.h"
#include "plat/loader.h"

namespace {

class Fonts : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    DllEntryPoint(PlatModuleFromAddress(reinterpret_cast<const void*>(&DrvEnableDriver)), DLL_PROCESS_ATTACH, nullptr);
  }
};

TEST_F(Fonts, DeviceGetsTheResidentFonts) {
  ASSERT_NE(Enable([](ENVDEVMODE& dm) { dm.priv.bFontMapping = 0; }), nullptr);
  EXPECT_EQ(devinfo_.cFonts, 45u);
  EXPECT_EQ(pdev_->cResidentFonts, 45u);
  ASSERT_NE(pdev_->ppFonts, nullptr);
  for (DWORD i = 0; i < 45; ++i) EXPECT_NE(pdev_->ppFonts[i], nullptr) << i;
  ULONG_PTR id = 7;
  EXPECT_NE(DrvQueryFont(pdev_, 0, 1, &id), nullptr);
  EXPECT_NE(DrvQueryFontTree(pdev_, 0, 1, 3, &id), nullptr);
}

}  // namespace
