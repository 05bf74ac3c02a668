// Damaged and hostile inputs through the host: printer stores, printer
// descriptions and documents that the driver must refuse clearly or handle,
// never read or write past what it was given. The inputs are the files in
// tests/inputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_bench.h"

namespace fs = std::filesystem;

namespace {

using namespace hostbench;

const std::string kInputs = std::string(ORRI_SOURCE_DIR) + "/tests/inputs";

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = (fs::temp_directory_path() / ("orri-badinput-" + std::to_string(getpid()))).string();
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(root_);
  }
  int Run(const std::string& args) {
    fs::create_directories(root_ + "/machine");
    return RunHost(root_ + "/machine", args);
  }
  std::string Log() { return ReadFile(root_ + "/machine/host.log"); }

  // A model directory holding `input` as the Tessamar M600's description
  // (so that the model's plug-in goes with it) and the common description
  // it includes; the description's host path.
  std::string ModelFrom(const std::string& input) {
    const std::string dir = root_ + "/model";
    fs::create_directories(dir);
    fs::copy_file(kInputs + "/" + input, dir + "/TM600.PDD", fs::copy_options::overwrite_existing);
    fs::copy_file(kModels + "/TCOMMON.PDD", dir + "/TCOMMON.PDD", fs::copy_options::overwrite_existing);
    return dir + "/TM600.PDD";
  }
  // Prints a one-page document; the exit status, the job in job_.
  int PrintDoc(const std::string& printer, const std::string& document) {
    const std::string doc = root_ + "/doc.odoc", out = root_ + "/job.prn";
    std::ofstream(doc, std::ios::binary) << document;
    fs::remove(out);
    const int rc = Run("print " + Quote(printer) + " " + Quote(doc) + " --out " + Quote(out));
    job_ = fs::exists(out) ? ReadFile(out) : std::string();
    jobExists_ = fs::exists(out);
    return rc;
  }

  std::string root_;
  std::string job_;
  bool jobExists_ = false;
};

const char kTextPage[] = "page\ntext 300 300 12 1 Hello\n";

// ---- The printer store -------------------------------------------------------------

// The printer store (spool/printers.dat): "ORP1", the printer count, then per
// printer five strings (u32 length in characters, 0xFFFFFFFF for none, UTF-16),
// the attributes, and the default devmode (u32 length, bytes). Replaces the
// first printer's devmode bytes.
bool ReplaceStoredDevmode(const std::string& path, const std::string& devmode) {
  std::string b = ReadFile(path);
  size_t pos = 8;
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  if (b.compare(0, 4, "ORP1") != 0 || u32(4) == 0) return false;
  for (int s = 0; s < 5; ++s) {
    const uint32_t n = u32(pos);
    pos += 4 + (n == 0xFFFFFFFFu ? 0 : 2 * size_t(n));
  }
  pos += 4;  // attributes
  const uint32_t old = u32(pos);
  if (pos + 4 + old > b.size()) return false;
  const uint32_t size = uint32_t(devmode.size());
  b.replace(pos, 4 + old, std::string(reinterpret_cast<const char*>(&size), 4) + devmode);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << b;
  return true;
}

// A stored default devmode of 220 bytes whose header claims the driver's 484
// (written by another driver version, or cut short): nothing reads past its
// end; the interface library answers from rebuilt defaults, and a job fails
// with a reason, leaving no job file.
TEST_F(BadInputTest, ShortStoredDefaultDevmode) {
  ASSERT_EQ(0, Run("install 'Tessamar M600' " + Quote(kModels + "/TM600.PDD")));
  const std::string devmode = ReadFile(kInputs + "/short-devmode.bin");
  ASSERT_EQ(devmode.size(), 220u);
  ASSERT_TRUE(ReplaceStoredDevmode(root_ + "/machine/spool/printers.dat", devmode));
  EXPECT_EQ(0, Run("caps 'Tessamar M600'"));
  EXPECT_EQ(0, Run("defaults 'Tessamar M600'"));
  EXPECT_EQ(0, Run("options 'Tessamar M600' paper=Letter"));
  EXPECT_NE(0, PrintDoc("Tessamar M600", kTextPage));
  EXPECT_FALSE(jobExists_);
  EXPECT_NE(Log().find("could not enable the device (error 87)"), std::string::npos) << Log();
}

// ---- Printer descriptions ------------------------------------------------------------

// Descriptions the driver must refuse when compiling, rather than compile
// into a configuration that gives wrong sizes or fails every job.
TEST_F(BadInputTest, DescriptionsRefusedWhenCompiling) {
  const char* refused[] = {
      "paper-3000000.PDD",   // a paper of 3,000,000 points
      "dither-4_0.PDD",      // a halftone matrix of width 0
      "dither-m4_4.PDD",     // a negative height
      "dither-4_65536.PDD",  // a side beyond what a halftone can have
  };
  ASSERT_EQ(0, Run("compile " + Quote(ModelFrom("base.PDD"))));
  for (const char* input : refused) {
    SCOPED_TRACE(input);
    EXPECT_NE(0, Run("compile " + Quote(ModelFrom(input))));
    fs::remove_all(root_ + "/machine");
    EXPECT_NE(0, Run("install P " + Quote(ModelFrom(input))));
    EXPECT_NE(0, PrintDoc("P", kTextPage));
    EXPECT_FALSE(jobExists_);
  }
}

// The largest paper the configuration holds, and the size an application
// sees of it.
TEST_F(BadInputTest, LargestPaperCompiles) {
  struct Case {
    const char* dimension;
    bool compiles;
  } cases[] = {{"9288.5 792", true}, {"9288.6 792", false}, {"612 9288.5", true}, {"612 9288.6", false}};
  const std::string base = ReadFile(kInputs + "/base.PDD");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dimension);
    std::string pdd = base;
    pdd.replace(pdd.find("612 792"), 7, c.dimension);
    fs::create_directories(root_ + "/inputs");
    std::ofstream(root_ + "/inputs/large.PDD", std::ios::binary | std::ios::trunc) << pdd;
    fs::remove_all(root_ + "/machine");
    const std::string dir = root_ + "/model";
    fs::create_directories(dir);
    fs::copy_file(root_ + "/inputs/large.PDD", dir + "/TM600.PDD", fs::copy_options::overwrite_existing);
    fs::copy_file(kModels + "/TCOMMON.PDD", dir + "/TCOMMON.PDD", fs::copy_options::overwrite_existing);
    EXPECT_EQ(c.compiles, Run("compile " + Quote(dir + "/TM600.PDD")) == 0);
    if (!c.compiles) continue;
    ASSERT_EQ(0, Run("install P " + Quote(dir + "/TM600.PDD")));
    fs::remove(root_ + "/machine/host.log");
    ASSERT_EQ(0, Run("caps P"));
    // 92885 / 720 inch is 3276.7 mm: the 0.1 mm value still fits 16 bits.
    EXPECT_NE(Log().find(c.dimension[0] == '9' ? "32767 x  2794" : "2159 x 32767"), std::string::npos) << Log();
  }
}

// Descriptions the host must read as the driver does: printers of them
// install and print.
TEST_F(BadInputTest, DescriptionsThatPrint) {
  for (const char* input : {"base.PDD", "cr-only.PDD", "two-products.PDD"}) {
    SCOPED_TRACE(input);
    fs::remove_all(root_ + "/machine");
    ASSERT_EQ(0, Run("install P " + Quote(ModelFrom(input))));
    EXPECT_EQ(0, Run("caps P"));
    EXPECT_EQ(0, PrintDoc("P", kTextPage)) << Log();
    EXPECT_NE(job_.find("Hello"), std::string::npos);
  }
}

// ---- Documents ----------------------------------------------------------------------

// Pictures and rectangles whose far edge lies beyond the device's 32-bit
// coordinates are refused with a reason.
TEST_F(BadInputTest, ItemsBeyondTheCoordinates) {
  ASSERT_EQ(0, Run("install 'Tessamar M600' " + Quote(kModels + "/TM600.PDD")));
  fs::copy_file(std::string(ORRI_SOURCE_DIR) + "/samples/checker.png", root_ + "/checker.png");
  const std::string lines[] = {
      ReadFile(kInputs + "/picture-overflow.odoc"),
      "page\nrect 2147483600 10 100 100 solid 000000\n",
      "page\nrect 10 -2147483600 100 -100 solid 000000\n",
  };
  for (const std::string& doc : lines) {
    SCOPED_TRACE(doc);
    EXPECT_NE(0, PrintDoc("Tessamar M600", doc));
    EXPECT_FALSE(jobExists_);
    EXPECT_NE(Log().find("outside the device's coordinates"), std::string::npos) << Log();
  }
}

}  // namespace
