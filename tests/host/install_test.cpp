// Installing printers of descriptions that live outside the build: the
// model's plug-in beside the description, a model without one, the output
// library a description names, and installing a printer again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host_bench.h"

namespace fs = std::filesystem;

namespace {

using namespace hostbench;

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = (fs::temp_directory_path() / ("orri-install-" + std::to_string(getpid()))).string();
    fs::remove_all(root_);
    fs::create_directories(root_ + "/model");
    std::ofstream(root_ + "/doc.odoc") << "page\ntext 300 300 12 9 Hello\n";
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(root_);
  }

  int Run(const std::string& args) { return RunHost(root_, args); }

  // A model of our own in root/model: the sample monochrome description (and
  // the one it includes) under another file name, lines appended.
  std::string OwnModel(const std::string& stem, const std::string& extra = "") {
    fs::copy_file(kModels + "/TCOMMON.PDD", root_ + "/model/TCOMMON.PDD", fs::copy_options::overwrite_existing);
    const std::string pdd = root_ + "/model/" + stem + ".PDD";
    std::ofstream(pdd, std::ios::binary) << ReadFile(kModels + "/TM600.PDD") << extra;
    return pdd;
  }
  std::string DriverDir() const { return root_ + "/drives/c/WINDOWS/system32/spool/drivers/w32x86/3"; }

  std::string root_;
};

TEST_F(InstallTest, ThePluginBesideTheDescription) {
  const std::string pdd = OwnModel("OWNMODEL");
  fs::copy_file(std::string(ORRI_FIXTURE_MODELS) + "/TM600.DLL", root_ + "/model/OwnModel.dll");
  ASSERT_EQ(0, Run("install Own " + Quote(pdd)));
  EXPECT_TRUE(fs::exists(DriverDir() + "/OwnModel.dll"));
  EXPECT_EQ(0, Run("print Own " + Quote(root_ + "/doc.odoc") + " --out " + Quote(root_ + "/job.prn")));
  EXPECT_NE(ReadFile(root_ + "/job.prn").find("Hello"), std::string::npos);
}

// Without a plug-in nothing is registered, so a second try fails the same
// way rather than report a printer that cannot print.
TEST_F(InstallTest, AModelWithoutPluginLeavesNoPrinter) {
  const std::string pdd = OwnModel("NOPLUGIN");
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_NE(0, Run("install Lonely " + Quote(pdd)));
    EXPECT_NE(0, Run("caps Lonely"));
  }
  EXPECT_NE(ReadFile(root_ + "/host.log").find("no plug-in library"), std::string::npos);
}

// A description names its output library: the driver directory gets the
// services library under that name.
TEST_F(InstallTest, TheOutputLibraryTheDescriptionNames) {
  std::string pdd = OwnModel("OUTLIB");
  std::string text = ReadFile(root_ + "/model/TCOMMON.PDD");
  const size_t at = text.find("*PlugIn: Orrisvc.DLL");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 20, "*PlugIn: OrriOut.DLL");
  std::ofstream(root_ + "/model/TCOMMON.PDD", std::ios::binary) << text;
  fs::copy_file(std::string(ORRI_FIXTURE_MODELS) + "/TM600.DLL", root_ + "/model/OUTLIB.DLL");
  ASSERT_EQ(0, Run("install Out " + Quote(pdd)));
  EXPECT_TRUE(fs::is_symlink(DriverDir() + "/OrriOut.DLL"));
  EXPECT_EQ("liborrisvc.so", fs::read_symlink(DriverDir() + "/OrriOut.DLL").string());
}

// Installing a printer again does the whole work again: the default
// settings come from the description as it is now.
TEST_F(InstallTest, InstallingAgainStoresTheDefaultsAgain) {
  std::string pdd = OwnModel("AGAIN");
  fs::copy_file(std::string(ORRI_FIXTURE_MODELS) + "/TM600.DLL", root_ + "/model/AGAIN.DLL");
  ASSERT_EQ(0, Run("install Again " + Quote(pdd)));
  ASSERT_EQ(0, Run("defaults Again > " + Quote(root_ + "/first.txt")));
  std::string text = ReadFile(pdd);
  const size_t at = text.find("*DefaultPageSize: Letter");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 24, "*DefaultPageSize: A4");
  std::ofstream(pdd, std::ios::binary) << text;
  ASSERT_EQ(0, Run("install Again " + Quote(pdd)));
  const std::string log = ReadFile(root_ + "/host.log");
  EXPECT_NE(log.find("installing again printer \"Again\""), std::string::npos) << log;
  EXPECT_EQ(0, Run("print Again " + Quote(root_ + "/doc.odoc") + " --out " + Quote(root_ + "/job.prn")));
  // A4 is paper code 26.
  EXPECT_NE(ReadFile(root_ + "/job.prn").find("\x1b&l26a"), std::string::npos);
}

}  // namespace
