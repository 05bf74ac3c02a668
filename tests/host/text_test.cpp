// Text through the host's engine: "text" lines of a document in device fonts
// and in TrueType fonts of the machine, printed to a job file; the page's
// printer bytes are compared exactly.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_bench.h"

namespace fs = std::filesystem;

namespace {

using namespace hostbench;

// <ESC> in a literal is the byte 0x1B.
std::string Esc(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 5, "<ESC>") == 0) out += '\x1b', i += 4;
    else out += s[i];
  }
  return out;
}

std::string Be16(int v) { return std::string{char((v >> 8) & 0xFF), char(v & 0xFF)}; }

class TextJobTest : public ::testing::Test {
 protected:
  static std::string root_;

  static int Run(const std::string& args) { return RunHost(root_, args); }
  static void SetUpTestSuite() {
    root_ = (fs::temp_directory_path() / ("orri-text-" + std::to_string(getpid()))).string();
    fs::remove_all(root_);
    fs::create_directories(root_);
    UseWindowsVersion(root_);
    installed_ = Run("install 'Tessamar M600' " + Quote(kModels + "/TM600.PDD")) == 0;
  }
  // A failed set-up fails every test (it would only skip them).
  void SetUp() override { ASSERT_TRUE(installed_) << "the printer could not be installed"; }
  static inline bool installed_ = false;
  static void TearDownTestSuite() {
    if (!::testing::Test::HasFailure()) fs::remove_all(root_);
  }
  static std::string FontsDir() { return root_ + "/drives/c/WINDOWS/Fonts"; }

  // Prints one page with the given lines; job_ holds the job, body_ the
  // page's bytes between its header and its footer.
  int Print(const std::string& lines) {
    std::string doc = root_ + "/doc.odoc", out = root_ + "/job.prn";
    std::ofstream(doc, std::ios::binary) << "name \"Text\"\npage\n" << lines;
    fs::remove(out);
    int rc = Run("print 'Tessamar M600' " + Quote(doc) + " --out " + Quote(out));
    exists_ = fs::exists(out);
    job_ = exists_ ? ReadFile(out) : std::string();
    body_.clear();
    const std::string head = Esc(",0;<ESC>%0A"), foot = Esc("<ESC>%0A<ESC>%0A\f");
    size_t b = job_.find(head), e = job_.rfind(foot);
    if (b != std::string::npos && e != std::string::npos && e >= b + head.size())
      body_ = job_.substr(b + head.size(), e - b - head.size());
    return rc;
  }

  std::string job_, body_;
  bool exists_ = false;
};
std::string TextJobTest::root_;

// The state the first text call sets before its glyphs (later calls find it
// cached): logical operation 252, source transparent, pattern opaque, black.
const std::string kTextState = "<ESC>*l252O<ESC>*v0N<ESC>*v1O<ESC>*v0T";

TEST_F(TextJobTest, InstallCopiesTheMachineFonts) {
  for (const char* f : {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSerif-Regular.ttf",
                        "LiberationSerif-Bold.ttf", "LiberationMono-Regular.ttf", "LiberationMono-Bold.ttf"})
    EXPECT_TRUE(fs::is_regular_file(FontsDir() + "/" + f)) << f;
}

// Device fonts: selected by attributes, then the text at the printer's own
// advances after one absolute move; the second line in the same font and
// size selects nothing again. The text's UTF-8 reaches the printer in the
// ANSI code page (e acute 0xE9, the euro sign 0x80).
TEST_F(TextJobTest, DeviceFonts) {
  ASSERT_EQ(0, Print("text 300 400 14 36 Hi\n"
                     "text 300 500 14 36 \"caf\\xC3\\xA9 \\xE2\\x82\\xAC\"\n"
                     "text 300 600 12 9 Courier\n"));
  EXPECT_EQ(Show(Esc("<ESC>(19U<ESC>(s1p14.00v0s0b16602T" + kTextState + "<ESC>*p300x400Y" + "Hi" +
                     "<ESC>*p300x500Y" + "caf\xE9 \x80" + "<ESC>(s0p10.04h0s0b4099T<ESC>*p300x600YCourier")),
            Show(body_));
}

// A TrueType font goes out as a bitmap soft font. 'l' of Liberation Sans is
// the rectangle x 138..318, y 0..1484 of a 2048 em; at 12 points and 600 dpi
// (100 pixels per em) its pixels are the columns 7..15 and the 72 rows above
// the baseline, and its advance is 22 pixels.
TEST_F(TextJobTest, TrueTypeBitmapCharacter) {
  ASSERT_EQ(0, Print("text 300 300 12 LiberationSans-Regular.ttf ll\n"));
  std::string rows;
  for (int i = 0; i < 72; ++i) rows += "\xFF\x80";
  const std::string character = Esc("<ESC>*c108E<ESC>(s160W") + std::string("\x04\x00\x0e\x01\x00\x00", 6) +
                                Be16(7) + Be16(72) + Be16(9) + Be16(72) + Be16(22 * 4) + rows;
  const std::string select = Esc("<ESC>(50X" + kTextState + "<ESC>*p300x300Y");
  const size_t at = body_.find(select);
  ASSERT_NE(at, std::string::npos) << Show(body_);
  EXPECT_EQ(body_.rfind(Esc("<ESC>(19U<ESC>*c50D<ESC>)s68W"), at), 0u) << "the soft font's header first";
  EXPECT_EQ(Show(body_.substr(at + select.size())), Show(character + "ll")) << "the character is sent once";
  EXPECT_NE(body_.find("Liberation Sans"), std::string::npos);
}

// Turned text carries its positions: the second 'l' is placed 22 pixels up.
TEST_F(TextJobTest, TurnedTrueTypeText) {
  ASSERT_EQ(0, Print("text 300 1500 12 LiberationSans-Regular.ttf angle=90 ll\n"));
  EXPECT_NE(body_.find(Esc("<ESC>*p300x1500Y<ESC>*c108E")), std::string::npos) << Show(body_);
  const std::string tail = Esc("l<ESC>*p300x1478Yl");
  ASSERT_GE(body_.size(), tail.size());
  EXPECT_EQ(Show(body_.substr(body_.size() - tail.size())), Show(tail));
  // The turned glyph: 72 wide, 9 high, 72 pixels left of the pen.
  EXPECT_NE(body_.find(std::string("\x04\x00\x0e\x01\x00\x00", 6) + Be16(0xFFB8) + Be16(16) + Be16(72) + Be16(9)),
            std::string::npos);
}

// The engine's own drawing: both glyphs in one 31 x 72 bitmap from (307,
// 428), sent as raster with the brush where the bitmap has ink (ROP 226).
TEST_F(TextJobTest, EngineDrawsTheGlyphsAsABitmap) {
  ASSERT_EQ(0, Print("text 300 500 12 LiberationSans-Regular.ttf raster ll\n"));
  EXPECT_EQ(body_.find(Esc("<ESC>*c50D")), std::string::npos) << "no soft font";
  EXPECT_NE(body_.find(Esc("<ESC>*l226O")), std::string::npos) << Show(body_);
  EXPECT_NE(body_.find(Esc("<ESC>*p307x428Y<ESC>*r31s72T")), std::string::npos) << Show(body_);
}

TEST_F(TextJobTest, SpacesOnlyAndTextOffThePage) {
  ASSERT_EQ(0, Print("text 300 500 12 LiberationSans-Regular.ttf raster \"   \"\n"
                     "text -5000 -5000 12 LiberationSans-Regular.ttf raster ll\n"));
  EXPECT_EQ(body_.find(Esc("<ESC>*r")), std::string::npos) << Show(body_);
}

TEST_F(TextJobTest, SampleDocument) {
  const std::string out = root_ + "/sample.prn";
  ASSERT_EQ(0, Run("print 'Tessamar M600' " + Quote(std::string(ORRI_SOURCE_DIR) + "/samples/text.odoc") +
                   " --out " + Quote(out)));
  const std::string job = ReadFile(out);
  for (const char* part : {"Courier, the printer's resident font 9", "<ESC>(s1p14.00v0s0b16602T", "<ESC>*c50D",
                           "<ESC>*c53D", "<ESC>(53X"})
    EXPECT_NE(job.find(Esc(part)), std::string::npos) << part;
}

// The job stream draws a watermark at every page end in its own font: the
// next page selects its text font again rather than trusting what the
// printer had before the watermark.
TEST_F(TextJobTest, TextAfterAWatermarkSelectsItsFontAgain) {
  const std::string ini = root_ + "/drives/c/WINDOWS/TM600.INI";
  std::ofstream(ini, std::ios::binary) << "[Watermarks]\r\nfirst=0,0,0,0,0,0,450,700,0,72,Liberation Sans,DRAFT\r\n";
  std::string doc = root_ + "/wm.odoc", out = root_ + "/wm.prn";
  std::ofstream(doc, std::ios::binary) << "name \"Text\"\npage\ntext 300 300 12 9 One\npage\ntext 300 300 12 9 Two\n";
  const int rc = Run("print 'Tessamar M600' " + Quote(doc) + " --out " + Quote(out) + " watermark=1");
  fs::remove(ini);
  ASSERT_EQ(0, rc);
  const std::string job = ReadFile(out);
  const std::string select = Esc("<ESC>(19U<ESC>(s0p10.04h0s0b4099T");
  const size_t first = job.find(select + Esc(kTextState + "<ESC>*p300x300YOne"));
  const size_t mark = job.find("FI32766LO5LBDRAFT");
  ASSERT_NE(first, std::string::npos) << Show(job);
  ASSERT_NE(mark, std::string::npos) << "the watermark label";
  EXPECT_NE(job.find(select + Esc(kTextState + "<ESC>*p300x300YTwo"), mark), std::string::npos) << Show(job.substr(mark));
}

// Lines the host refuses, and fonts it cannot use: a clear failure and no
// job file.
TEST_F(TextJobTest, Failures) {
  {
    std::ofstream cut(FontsDir() + "/Cut.ttf", std::ios::binary);
    std::string image = ReadFile(FontsDir() + "/LiberationSans-Regular.ttf");
    cut << image.substr(0, image.size() / 2);
  }
  const char* cases[] = {
      "text 300 300 12 Missing.ttf x\n",
      "text 300 300 12 Cut.ttf x\n",
      "text 300 300 12 ../Fonts/LiberationSans-Regular.ttf x\n",
      "text 300 300 12 C:LiberationSans-Regular.ttf x\n",
      "text 300 300 12 46 x\n",
      "text 300 300 12 0 x\n",
      "text 300 300 0 36 x\n",
      "text 300 300 12 36 bold x\n",
      "text 300 300 12 36\n",
      "text 300 300 12 36 colour=12345 x\n",
      "text 300 x 12 36 x\n",
  };
  for (const char* line : cases) {
    EXPECT_NE(0, Print(line)) << line;
    EXPECT_FALSE(exists_) << line;
  }
}

}  // namespace
