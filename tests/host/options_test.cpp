// Every job option the host lists, printed through the driver: each takes a
// value other than the printer's default, the job prints, and the option
// changes the job unless the host's list says that it reaches the job only
// through the model's plug-in or not at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host_bench.h"

namespace fs = std::filesystem;

namespace {

using namespace hostbench;

const char kMono[] = "Tessamar M600";
const char kColour[] = "Tessamar C500";

class JobOptionsTest : public ::testing::Test {
 protected:
  static std::string root_;

  static int Run(const std::string& args) { return RunHost(root_, args); }

  static void SetUpTestSuite() {
    root_ = (fs::temp_directory_path() / ("orri-options-" + std::to_string(getpid()))).string();
    fs::remove_all(root_);
    fs::create_directories(root_);
    ASSERT_EQ(0, Run(std::string("install '") + kMono + "' " + Quote(kModels + "/TM600.PDD")));
    ASSERT_EQ(0, Run(std::string("install '") + kColour + "' " + Quote(kModels + "/TC500.PDD")));
    // A watermark for each model, and an inserted sheet of the sample
    // plug-in before page 2.
    for (const char* ini : {"TM600.INI", "TC500.INI"})
      std::ofstream(root_ + "/drives/c/WINDOWS/" + ini, std::ios::binary)
          << "[Watermarks]\r\nfirst=0,0,0,0,0,0,450,700,0,72,Liberation Sans,DRAFT\r\n";
    ASSERT_EQ(0, Run(std::string("setdata '") + kMono + "' InsertPages '2:0:1'"));
    ASSERT_EQ(0, Run(std::string("setdata '") + kColour + "' InsertPages '2:0:1'"));
    // Two pages with a gray picture, a colour rectangle, device and
    // TrueType text: every choice of the options has something to act on.
    std::ofstream(root_ + "/doc.odoc", std::ios::binary)
        << "name \"Options\"\n"
           "page\n"
           "image " << kSamples << "/scene.png 300 500 640 400\n"
           "rect 1200 500 400 300 solid 4060C0\n"
           "text 300 300 12 9 Courier text\n"
           "text 300 1200 18 LiberationSans-Regular.ttf TrueType text\n"
           "page\n"
           "text 300 300 12 9 The second page\n";
  }
  static void TearDownTestSuite() {
    if (!::testing::Test::HasFailure()) fs::remove_all(root_);
  }

  static inline const std::string kSamples = std::string(ORRI_SOURCE_DIR) + "/samples";

  // Prints the document; the job's bytes, or "" with the exit status in rc.
  static std::string Print(const std::string& printer, const std::string& options, int& rc) {
    const std::string out = root_ + "/job.prn";
    fs::remove(out);
    rc = Run("print " + Quote(printer) + " " + Quote(root_ + "/doc.odoc") + " --out " + Quote(out) + " " + options);
    return fs::exists(out) ? ReadFile(out) : std::string();
  }
};
std::string JobOptionsTest::root_;

struct OptionCase {
  const char* printer;
  const char* base;    // options of the job it is compared with
  const char* option;  // the option under test, with a value other than the default
  bool changesJob;     // false: the host lists it as not reaching the job by itself
};

const OptionCase kCases[] = {
    {kMono, "", "paper=A4", true},
    {kMono, "", "tray=Lower", true},
    {kMono, "", "bin=Rear", true},
    {kMono, "", "resolution=300dpi", true},
    {kMono, "", "media=Bond", false},  // through the plug-in only
    {kMono, "", "download=Outline", true},
    {kMono, "", "halftone=MS_LineArt", true},
    {kMono, "", "halftone=Bayer4", true},
    {kMono, "", "fontmapping=ForceROM", true},
    {kMono, "", "copies=3", true},
    {kMono, "copies=3", "collate=0", false},  // no collation command exists
    {kMono, "", "orientation=1", true},
    {kMono, "", "duplex=2", true},
    {kMono, "", "nup=2", true},
    {kMono, "nup=2", "border=0", true},
    {kMono, "", "booklet=1", true},
    {kMono, "", "poster=1", true},
    {kMono, "", "watermark=1", true},
    {kMono, "watermark=1", "watermarkfirstpage=1", true},
    {kMono, "", "sheetinsertion=1", true},
    {kMono, "", "zoom=50", true},
    {kMono, "", "frontcover=Lower", true},
    {kMono, "", "backcover=Lower", true},
    {kColour, "", "colormap=Photo", true},
    {kColour, "", "colorspace=Device", true},
    {kColour, "", "printerhalftone=Smooth", true},
    {kColour, "", "media=Glossy", false},
    {kColour, "", "nup=4", true},
};

TEST_F(JobOptionsTest, EveryListedOptionPrints) {
  for (const OptionCase& c : kCases) {
    SCOPED_TRACE(std::string(c.printer) + ": " + c.option + " over \"" + c.base + "\"");
    int rc = 0;
    const std::string base = Print(c.printer, c.base, rc);
    ASSERT_EQ(0, rc);
    const std::string job = Print(c.printer, std::string(c.base) + " " + c.option, rc);
    EXPECT_EQ(0, rc) << "the option is refused or the job fails";
    EXPECT_FALSE(job.empty());
    if (c.changesJob) EXPECT_NE(base, job) << "the option does not reach the job";
    else EXPECT_EQ(base, job);
  }
}

// The options list names each option and says which reach the job only
// through the plug-in or not at all.
TEST_F(JobOptionsTest, TheListSaysWhatDoesNotReachTheJob) {
  ASSERT_EQ(0, Run(std::string("options '") + kMono + "' halftone=Bayer4"));
  const std::string log = ReadFile(root_ + "/host.log");
  EXPECT_NE(log.find("media (setting 17), reaches the job only through the model's plug-in"), std::string::npos);
  EXPECT_NE(log.find("collate      1  stored in the devmode; no command in the job"), std::string::npos);
  // The chosen halftone is the current one.
  EXPECT_NE(log.find("  *   4 Bayer4"), std::string::npos) << log;
}

// A copy count the application sets before the first page reaches the
// job's copies command.
TEST_F(JobOptionsTest, CopiesBeforeTheFirstPageReachTheJob) {
  for (const char* doc : {"copies 3\npage\ntext 300 300 12 9 one\n", "page\ncopies 3\ntext 300 300 12 9 one\n"}) {
    SCOPED_TRACE(doc);
    const std::string path = root_ + "/copies.odoc", out = root_ + "/copies.prn";
    std::ofstream(path, std::ios::binary) << doc;
    fs::remove(out);
    ASSERT_EQ(0, Run("print " + Quote(kMono) + " " + Quote(path) + " --out " + Quote(out)));
    const std::string job = ReadFile(out);
    EXPECT_NE(job.find("\x1b&l3X"), std::string::npos) << Show(job.substr(0, 600));
    EXPECT_EQ(job.find("\x1b&l1X"), std::string::npos);
  }
}

// The colour model's colour spaces name spaces of the RGB data the driver
// sends: the configure-image-data commands never declare CIE L*a*b* (3) or
// another kind of data.
TEST_F(JobOptionsTest, ColourSpacesDeclareRgbData) {
  for (const char* space : {"sRGB", "AdobeRGB", "Device"}) {
    SCOPED_TRACE(space);
    int rc = 0;
    const std::string job = Print(kColour, std::string("colorspace=") + space, rc);
    ASSERT_EQ(0, rc);
    int commands = 0;
    for (size_t at = job.find("\x1b*v6W"); at != std::string::npos; at = job.find("\x1b*v6W", at + 1)) {
      ASSERT_LT(at + 5, job.size());
      const unsigned char kind = static_cast<unsigned char>(job[at + 5]);
      EXPECT_TRUE(kind == 0 || kind == 2) << "colour space " << int(kind) << " at " << at;
      ++commands;
    }
    EXPECT_GT(commands, 0);
  }
}

}  // namespace
