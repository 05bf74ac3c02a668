// Pictures and fills through the host, read back with the job reader the way
// the printer reads them: scaled pictures keep every part of themselves on
// the colour and the monochrome model, and the page after a watermark page
// fills with its own gray.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_bench.h"
#include "jobreader.h"

namespace fs = std::filesystem;

namespace {

using namespace hostbench;

// A PNG file of 24-bit pixels (colour 0xRRGGBB), stored without
// compression.
template <class Pixel>
void WritePng(const std::string& path, int w, int h, Pixel pixel) {
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw += '\0';
    for (int x = 0; x < w; ++x) {
      unsigned c = pixel(x, y);
      raw += char(c >> 16), raw += char(c >> 8), raw += char(c);
    }
  }
  auto be32 = [](unsigned v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  auto crc = [](const std::string& d) {
    unsigned c = 0xFFFFFFFFu;
    for (unsigned char b : d) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(unsigned(data.size())) + type + data + be32(crc(type + data));
  };
  unsigned a = 1, b = 0;
  for (unsigned char ch : raw) a = (a + ch) % 65521, b = (b + a) % 65521;
  std::string z = "\x78\x01";
  for (size_t at = 0; at < raw.size(); at += 65535) {
    size_t n = std::min<size_t>(65535, raw.size() - at);
    z += char(at + n >= raw.size() ? 1 : 0);
    z += char(n & 0xFF), z += char(n >> 8), z += char(~n & 0xFF), z += char((~n >> 8) & 0xFF);
    z += raw.substr(at, n);
  }
  z += be32((b << 16) | a);
  std::string ihdr = be32(unsigned(w)) + be32(unsigned(h)) + std::string("\x08\x02\x00\x00\x00", 5);
  std::ofstream(path, std::ios::binary) << "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + chunk("IDAT", z) +
                                               chunk("IEND", "");
}

// Gray of a colour as the reader measures it: 0 black .. 1 white.
double GrayOf(unsigned c) {
  return (0.299 * ((c >> 16) & 255) + 0.587 * ((c >> 8) & 255) + 0.114 * (c & 255)) / 255.0;
}

class PicturesTest : public ::testing::Test {
 protected:
  static std::string root_;

  static int Run(const std::string& args) { return RunHost(root_, args); }
  static void SetUpTestSuite() {
    root_ = (fs::temp_directory_path() / ("orri-pictures-" + std::to_string(getpid()))).string();
    fs::remove_all(root_);
    fs::create_directories(root_);
    ASSERT_EQ(0, Run("install 'Tessamar M600' " + Quote(kModels + "/TM600.PDD")));
    ASSERT_EQ(0, Run("install 'Tessamar C500' " + Quote(kModels + "/TC500.PDD")));
  }
  static void TearDownTestSuite() {
    if (!::testing::Test::HasFailure()) fs::remove_all(root_);
  }

  // Prints a document and reads the job back.
  jobreader::Job Print(const std::string& printer, const std::string& document, const std::string& options = "") {
    const std::string doc = root_ + "/doc.odoc", out = root_ + "/job.prn";
    std::ofstream(doc, std::ios::binary) << document;
    fs::remove(out);
    EXPECT_EQ(0, Run("print " + Quote(printer) + " " + Quote(doc) + " --out " + Quote(out) + " " + options));
    return jobreader::ReadJob(ReadFile(out));
  }
};
std::string PicturesTest::root_;

// The picture's four quadrants, in colours far apart in gray.
const unsigned kQuadrant[2][2] = {{0xFF0000, 0x0000FF}, {0xFFFFFF, 0x000000}};  // [row][column]

// A picture of four quadrants shown at 100 x 100 pixels from sources larger,
// smaller, and larger along one axis only: every quadrant is printed where
// it belongs, in the gray the same picture has when copied pixel for pixel,
// on both models.
TEST_F(PicturesTest, ScaledPicturesKeepAllTheirParts) {
  struct Size {
    int w, h;
  } sizes[] = {{100, 100}, {20, 20}, {200, 200}, {200, 20}, {20, 200}, {8, 400}};
  const char* printers[] = {"Tessamar C500", "Tessamar M600"};
  for (const char* printer : printers) {
    double reference[2][2] = {};
    for (const Size& s : sizes) {
      SCOPED_TRACE(std::string(printer) + ", " + std::to_string(s.w) + " x " + std::to_string(s.h) +
                   " shown at 100 x 100");
      const std::string png = root_ + "/quadrants.png";
      WritePng(png, s.w, s.h, [&](int x, int y) { return kQuadrant[2 * y / s.h][2 * x / s.w]; });
      const jobreader::Job job = Print(printer, "page\nimage " + png + " 600 600 100 100\n");
      ASSERT_TRUE(job.ok) << jobreader::Describe(job);
      ASSERT_EQ(job.pages.size(), 1u);
      const jobreader::Page& page = job.pages[0];
      ASSERT_EQ(page.rasters.size(), 1u) << page.Describe();
      const jobreader::Raster& r = page.rasters[0];
      // The picture covers its 100 x 100 pixels at the cursor (the unit is
      // the resolution; PCL y 0 lies the top margin below the page's top).
      const jobreader::Point origin = page.ToSheet(jobreader::Point{600, 600 + page.topMargin});
      const jobreader::Rect want{origin.x, origin.y, origin.x + 100, origin.y + 100};
      EXPECT_TRUE(want.Contains(r.sheet, 1) && r.sheet.Contains(want, 1))
          << jobreader::ToString(r.sheet) << " for " << jobreader::ToString(want);
      // Each quadrant of the bitmap, without the edges between them.
      for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
          const int x0 = r.width * (4 * qx + 1) / 8, x1 = r.width * (4 * qx + 3) / 8;
          const int y0 = r.height * (4 * qy + 1) / 8, y1 = r.height * (4 * qy + 3) / 8;
          const double gray = r.MeanGray(x0, y0, std::max(x1, x0 + 1), std::max(y1, y0 + 1));
          if (s.w == 100 && s.h == 100) {
            // Pixel for pixel: the reference, which tells the quadrants apart.
            reference[qy][qx] = gray;
            if (std::string(printer) == "Tessamar C500") EXPECT_NEAR(gray, GrayOf(kQuadrant[qy][qx]), 0.01);
            continue;
          }
          EXPECT_NEAR(gray, reference[qy][qx], 0.05)
              << "quadrant " << qx << "," << qy << " of a " << r.width << " x " << r.height << " bitmap";
        }
    }
    EXPECT_GT(std::fabs(reference[0][0] - reference[0][1]), 0.1) << "red and blue print apart";
  }
}

// A watermark in gray is drawn with a gray pattern of its own at every page
// end; the next page's gray fill downloads its own pattern again instead of
// filling with the watermark's.
TEST_F(PicturesTest, PageAfterAWatermarkFillsWithItsOwnGray) {
  const std::string ini = root_ + "/drives/c/WINDOWS/TM600.INI";
  // Lightness 20: a light gray label, far from the fills' middle gray.
  std::ofstream(ini, std::ios::binary) << "[Watermarks]\r\nfirst=0,0,0,0,0,20,450,700,0,72,Liberation Sans,DRAFT\r\n";
  const std::string rect = "rect 300 300 600 600 solid 808080\n";
  const jobreader::Job job = Print("Tessamar M600", "page\n" + rect + "page\n" + rect, "watermark=1");
  fs::remove(ini);
  ASSERT_TRUE(job.ok) << jobreader::Describe(job);
  ASSERT_EQ(job.pages.size(), 2u);
  std::vector<jobreader::Pattern> fills;
  for (const jobreader::Page& page : job.pages) {
    SCOPED_TRACE(page.Describe());
    bool label = false;
    for (const jobreader::TextRun& run : page.text) label |= run.hpgl && run.Text() == "DRAFT";
    EXPECT_TRUE(label) << "the watermark";
    const jobreader::Shape* fill = nullptr;
    for (const jobreader::Shape& s : page.shapes)
      if (s.kind == jobreader::Shape::Fill && s.Bounds().Width() > 100) fill = &s;
    ASSERT_NE(fill, nullptr);
    ASSERT_TRUE(fill->hasPattern);
    fills.push_back(fill->pattern);
  }
  EXPECT_NEAR(fills[0].BlackFraction(), 1 - GrayOf(0x808080), 0.15);
  EXPECT_EQ(fills[1].bits, fills[0].bits) << "page 2 fills with " << fills[1].BlackFraction() << " black";
}

}  // namespace
