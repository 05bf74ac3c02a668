// A plug-in's watermark answers out of their ranges: the job draws what the
// ranges allow (angle 0 .. 3599, size 6 .. 999 points, colours 0 .. 255),
// never what the plug-in said.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "job_host.h"
#include "jobstream/watermark.h"

namespace {

using jobtest::E;

const std::string kFixtures = ORRI_FIXTURE_DIR;

// The test plug-ins' shared settings, in the library the plug-in loads.
struct OemState {
  void* lib = nullptr;
  void (*reset)() = nullptr;
  void (*set)(const char*, int) = nullptr;
  bool Open() {
    lib = dlopen((kFixtures + "/fixoemstate.dll").c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!lib) return false;
    reset = reinterpret_cast<void (*)()>(dlsym(lib, "OEMT_Reset"));
    set = reinterpret_cast<void (*)(const char*, int)>(dlsym(lib, "OEMT_Set"));
    return reset && set;
  }
};

class WatermarkPlugin : public jobtest::JobHost {
 protected:
  void SetUp() override {
    JobHost::SetUp();
    ASSERT_TRUE(oem_.Open());
    oem_.reset();
    const std::filesystem::path to = HostPath("drives/c/DRIVERS/TM600.DLL");
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(kFixtures + "/fixoemnew.dll", to, std::filesystem::copy_options::overwrite_existing);
    DiscardDeviceInfo(nullptr);
    dm_.priv.wWatermark = 1;
    // The plug-in's face is not installed: the watermark falls back to
    // Arial, here a copy of Liberation Sans.
    std::filesystem::create_directories(HostPath("drives/c/WINDOWS/Fonts"));
    std::filesystem::copy_file("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                               HostPath("drives/c/WINDOWS/Fonts/arial.ttf"),
                               std::filesystem::copy_options::overwrite_existing);
    WriteHostFile("fontsreg.conf", "Arial (TrueType)=arial.ttf\n");
  }
  void TearDown() override {
    if (oem_.reset) oem_.reset();
    JobHost::TearDown();
  }
  std::string OnePage() {
    StartDoc();
    Put<LONG>(UMPD_PDEV_PAGESSENT, 0);
    DrvSplStartPage(job_);
    SendImage();
    SendDevmode();
    Put<LONG>(UMPD_PDEV_PAGESSENT, 1);
    SendImage();
    SendDevmode();
    DrvSplEndPage(job_);
    EXPECT_TRUE(EndDoc());
    return Output();
  }
  OemState oem_;
};

TEST_F(WatermarkPlugin, AnswersOutOfRangeAreHeldToTheirRanges) {
  struct Case {
    int angle, size, red, green, blue;
    LONG wantAngle, wantSize, wantRed, wantGreen, wantBlue;
    const char* direction;  // the label's direction at the held angle
  } cases[] = {
      {3600, 2, 300, -5, 128, 3599, 6, 255, 0, 128, "DI+0.999,-0.017"},
      {-10, 5000, -1, 256, 255, 0, 999, 0, 255, 255, "DI+1.000,+0.000"},
      {450, 48, 1, 2, 3, 450, 48, 1, 2, 3, "DI+0.707,+0.707"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    oem_.set("wm.angle", c.angle);
    oem_.set("wm.size", c.size);
    oem_.set("wm.red", c.red);
    oem_.set("wm.green", c.green);
    oem_.set("wm.blue", c.blue);
    ASSERT_TRUE(GetWaterMarkInfo(&dm_, &WM, &WMFlags));
    EXPECT_EQ(WM.angle, c.wantAngle);
    EXPECT_EQ(WM.size, c.wantSize);
    EXPECT_EQ(WM.red, c.wantRed);
    EXPECT_EQ(WM.green, c.wantGreen);
    EXPECT_EQ(WM.blue, c.wantBlue);
    // The page's label is drawn at the held angle and size.
    ASSERT_TRUE(DocOpenAgain());
    const std::string out = OnePage();
    EXPECT_NE(out.find(c.direction), std::string::npos);
    EXPECT_NE(out.find("SBSD4," + std::to_string(c.wantSize) + "FI32766"), std::string::npos);
  }
}

}  // namespace
