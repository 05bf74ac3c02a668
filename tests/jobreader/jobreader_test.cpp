// The job reader on small hand-written jobs: each command family, the page
// model, and malformed jobs.
#include "jobreader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace jobreader;
using namespace std::string_literals;

// "<ESC>" stands for the escape byte.
std::string E(const std::string& s) {
  // Copies byte by byte, so NULs in the argument survive, but a plain literal converts to
  // std::string only up to its first NUL. Callers whose bytes include \x00 therefore use the s
  // suffix or pass an explicit length.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // compare() clips at the end of the string, so a partial marker near the end is simply copied.
    // A match moves i by 4 here and by 1 in the loop header, which steps over the five marker
    // characters.
    if (s.compare(i, 5, "<ESC>") == 0) out += '\x1b', i += 4;
    else out += s[i];
  }
  return out;
}

// High byte first, the order PCL binary headers use: U16(600) gives 0x02 0x58. Masking both halves
// means a negative int comes out as its 16-bit two's complement form.
std::string U16(int v) { return std::string{static_cast<char>((v >> 8) & 255), static_cast<char>(v & 255)}; }

// An HP-GL/2 encoded number, 8-bit mode.
std::string B64(long n) {
  // The sign sits in the lowest bit: 2n for zero and positive numbers, 2|n|+1 for negative ones.
  // So 100 becomes 200 and -50 becomes 101.
  unsigned long v = n >= 0 ? 2ul * static_cast<unsigned long>(n) : 2ul * static_cast<unsigned long>(-n) + 1;
  std::string s;
  while (v >= 64) s += static_cast<char>(v % 64 + 63), v /= 64;
  // Digits go out least significant first. Those that continue lie in 63..126 and the last lies in
  // 191..254, so the byte itself marks where the number ends. B64(100) is v = 200: 200 % 64 = 8
  // gives byte 71, then 3 gives byte 194.
  s += static_cast<char>(v + 191);
  return s;
}

// Three PJL lines, the bare @PJL included, after the first universal exit. ENTER LANGUAGE hands
// the bytes that follow to PCL.
const std::string kPjl = E("<ESC>%-12345X@PJL\n@PJL SET RESOLUTION=600\n@PJL ENTER LANGUAGE=PCL\n");
// The reset comes before the exit. After a job that ended in a form feed it finds nothing printed
// on the current page, so it must not add a page.
const std::string kEnd = E("<ESC>E<ESC>%-12345X");
// The page set-up the driver writes: Letter portrait at 600 dpi, frame and
// HP-GL/2 scaling so that user units are device dots from the frame's corner.
const std::string kLetter600 = E(
    "<ESC>E<ESC>&u600D<ESC>*t600R<ESC>&l2a0o6d1E<ESC>&a0P<ESC>*pxY<ESC>*c5880x7680y0T<ESC>&l1G<ESC>&l1H"
    "<ESC>%0BSC0,4900,0,6400,1,0,0;IP0,10837,8297,0;<ESC>%0A");

TEST(JobReader, PjlHeaderAndUniversalExit) {
  Job job = ReadJob(kPjl + kLetter600 + "x\f" + kEnd);
  ASSERT_JOB_OK(job);
  // The bare "@PJL" line counts as an entry, which is why the SET command is found at index 1.
  ASSERT_EQ(3u, job.pjl.size());
  EXPECT_EQ("@PJL SET RESOLUTION=600", job.pjl[1].text);
  EXPECT_EQ("600", job.PjlSet("RESOLUTION"));
  // One exit opens kPjl and one closes kEnd.
  EXPECT_EQ(2, job.uelCount);
  EXPECT_EQ(1u, job.pages.size());
}

TEST(JobReader, FixedPitchTextAdvancesByPitch) {
  // Selects symbol set 10U, fixed spacing at 12 characters per inch and typeface 4099, then prints
  // "Abc" at (300, 300). The signed +50 is a relative move, while the unsigned 300s are absolute.
  Job job = ReadJob(kLetter600 + E("<ESC>(10U<ESC>(s0p12h10v0s0b4099T<ESC>*p300x300YAbc<ESC>*p+50XD\f"));
  ASSERT_JOB_OK(job);
  ASSERT_EQ(1u, job.pages.size());
  const Page& p = job.pages[0];
  ASSERT_EQ(2u, p.text.size()) << "a cursor move starts a run";
  const TextRun& r = p.text[0];
  EXPECT_EQ("Abc", r.Text());
  EXPECT_EQ("10U", r.font.symbolSet);
  EXPECT_EQ(12, r.font.pitch);
  EXPECT_EQ(4099, r.font.typeface);
  ASSERT_EQ(3u, r.glyphs.size());
  // 12 characters per inch at 600 dots: 50 dots each.
  EXPECT_DOUBLE_EQ(50, r.glyphs[0].advance);
  EXPECT_DOUBLE_EQ(300, r.glyphs[0].at.page.x);
  EXPECT_DOUBLE_EQ(350, r.glyphs[1].at.page.x);
  // y: 300 below the top margin (1/6 inch = 100 dots).
  EXPECT_DOUBLE_EQ(400, r.glyphs[0].at.page.y);
  // On the sheet: the logical page starts 1/4 inch (150 dots) from the edge.
  EXPECT_DOUBLE_EQ(450, r.glyphs[0].at.sheet.x);
  // In portrait the logical page is inset from the sheet's left edge only, so y is the same in
  // both systems.
  EXPECT_DOUBLE_EQ(400, r.glyphs[0].at.sheet.y);
  // relative move from the cursor after "Abc" (450) by 50
  EXPECT_DOUBLE_EQ(500, p.text[1].glyphs[0].at.page.x);
}

TEST(JobReader, ProportionalResidentFontNeedsAnAdvanceFunction) {
  // Spacing 1 asks for a proportional font. No font data is in the job, so the reader cannot work
  // out the widths from the bytes.
  std::string job = kLetter600 + E("<ESC>(s1p10v0s0b16602T<ESC>*p0x0Yab\f");
  Job unknown = ReadJob(job);
  ASSERT_JOB_OK(unknown);
  // The glyph is still recorded when its width is missing. It is marked as not known, and the job
  // stays valid.
  EXPECT_FALSE(unknown.pages[0].text[0].glyphs[0].known);
  ReadOptions o;
  // The expected values follow with unit at the page's 600 dots per inch: 'a' gives 1 * 600 / 10 =
  // 60 and 'b' gives 2 * 600 / 10 = 120. Any other typeface gets NAN in place of a width.
  o.residentAdvance = [](const FontSelection& f, int code, int unit) {
    return f.typeface == 16602 ? (code - 'a' + 1) * unit / 10.0 : NAN;
  };
  Job known = ReadJob(job, o);
  ASSERT_JOB_OK(known);
  const TextRun& r = known.pages[0].text[0];
  EXPECT_TRUE(r.glyphs[0].known);
  // The second glyph stands at 60 because the first one's supplied advance moved the cursor.
  EXPECT_DOUBLE_EQ(60, r.glyphs[1].at.page.x);
  EXPECT_DOUBLE_EQ(120, r.glyphs[1].advance);
}

// A resolution-specified bitmap font (header format 20) with two characters.
std::string BitmapFont(int id, int res) {
  // Starts as 68 zero bytes, and each replace() swaps in exactly as many bytes as it takes out.
  // The size thus stays 68 and the later field offsets hold. The count in the download command
  // below is written out as 68 and must change with this size.
  std::string h(68, '\0');
  h[0] = 0, h[1] = 68, h[2] = 20, h[3] = 2;  // size, format, font type
  h.replace(6, 2, U16(40));                  // baseline
  h.replace(8, 2, U16(30)), h.replace(10, 2, U16(50));
  h[13] = 1;                                 // proportional
  h.replace(14, 2, U16(277));
  h.replace(16, 2, U16(100)), h.replace(18, 2, U16(200));
  h.replace(48, 4, "Test");
  // The resolution that scales the font's dots to the page: at 300 on a 600 dpi page each font dot
  // counts for two.
  h.replace(64, 2, U16(res)), h.replace(66, 2, U16(res));
  // The font number has to be set before the header arrives, since the download command carries no
  // number itself. That number also stays current for the characters that follow.
  std::string s = E("<ESC>*c" + std::to_string(id) + "D<ESC>)s68W") + h;
  return s;
}
// Builds one character for the font whose number was set last, so it belongs after BitmapFont()
// with no other font number in between. The default 8 x 2 cell gives a 16-byte descriptor plus 2
// bitmap bytes, 18 in all.
std::string BitmapChar(int code, int deltaQuarterDots, int w = 8, int hgt = 2) {
  std::string d;
  d += '\x04', d += '\0', d += '\x0e', d += '\x01', d += '\0', d += '\0';
  // Left offset, top offset, width, height and escapement, each a 16-bit field. The escapement is
  // in quarter dots of the font's own resolution, independent of the cell width.
  d += U16(1) + U16(hgt) + U16(w) + U16(hgt) + U16(deltaQuarterDots);
  // Rows are padded to whole bytes: (w + 7) / 8 rounds up, so a width of 9 would take 2 bytes per
  // row. Every bit is set, which makes the cell solid black.
  d += std::string(static_cast<size_t>((w + 7) / 8 * hgt), '\xff');
  return E("<ESC>*c" + std::to_string(code) + "E<ESC>(s" + std::to_string(d.size()) + "W") + d;
}

TEST(JobReader, BitmapSoftFontGlyphsAdvanceByTheirEscapement) {
  // A 300 dpi font on a 600 dpi page: a delta x of 80 quarter dots is 20 font
  // dots, 40 page dots. The characters are downloaded between the printed ones.
  std::string job = kLetter600 + BitmapFont(7, 300) + E("<ESC>(7X<ESC>*p100x200Y") + BitmapChar('A', 80) + "A" +
                    BitmapChar('B', 120) + "BA" + E("<ESC>(s0p10h12v3T") + "x\f";
  Job j = ReadJob(job);
  ASSERT_JOB_OK(j);
  ASSERT_EQ(1u, j.fonts.size());
  EXPECT_EQ(20, j.fonts[0].headerFormat);
  EXPECT_EQ(300, j.fonts[0].xResolution);
  EXPECT_EQ("Test", j.fonts[0].name);
  const Page& p = j.pages[0];
  // One run for the soft font and one for the "x" after the font change. The download of 'B'
  // between printed characters must not split the first run.
  ASSERT_EQ(2u, p.text.size());
  const TextRun& r = p.text[0];
  EXPECT_TRUE(r.font.softFont);
  EXPECT_EQ(7, r.font.id);
  EXPECT_EQ(20, r.fontFormat);
  EXPECT_EQ("ABA", r.Text());
  ASSERT_EQ(3u, r.glyphs.size());
  EXPECT_TRUE(r.glyphs[0].downloaded);
  // The two bitmap bytes sent are the number that an 8 x 2 cell needs.
  EXPECT_TRUE(r.glyphs[0].ch.bitsComplete);
  EXPECT_DOUBLE_EQ(40, r.glyphs[0].advance);
  // 'A' starts at 100 and advances 40. 'B' then advances 120 / 4 * 2 = 60, which puts the last 'A'
  // at 200.
  EXPECT_DOUBLE_EQ(140, r.glyphs[1].at.page.x);
  EXPECT_DOUBLE_EQ(60, r.glyphs[1].advance);
  EXPECT_DOUBLE_EQ(200, r.glyphs[2].at.page.x);
  EXPECT_FALSE(p.text[1].font.softFont) << "attributes select a resident font again";
}

TEST(JobReader, CombinedParametersAndUnknownCommandsAreSkipped) {
  // *z is no command the reader knows; its data block and the combined
  // parameters are skipped, and the text after them still prints.
  std::string job = kLetter600 + E("<ESC>*z5q6Q<ESC>*z3Wabc<ESC>Y<ESC>&k2G<ESC>*p10x20YZ\f");
  Job j = ReadJob(job);
  ASSERT_JOB_OK(j) << Describe(j);
  ASSERT_EQ(1u, j.pages.size());
  ASSERT_EQ(1u, j.pages[0].text.size());
  // Had the reader lost count of the data block, "abc" would show up here as text. The two-byte
  // escape Y likewise must not turn the commands after it into printed characters.
  EXPECT_EQ("Z", j.pages[0].text[0].Text());
  EXPECT_DOUBLE_EQ(10, j.pages[0].text[0].glyphs[0].at.page.x);
  // Skipped commands leave a record, so a caller can tell that something was passed over.
  EXPECT_FALSE(j.unknown.empty());
}

// One damaged job and the byte offset its error has to report.
struct MalformedCase {
  const char* name;
  std::string bytes;
  size_t offset;  // where the reader must point
};

TEST(JobReader, MalformedJobsFailWithTheirOffset) {
  const std::string h = kLetter600;
  // Offsets are counted from the end of the good set-up, so n is the first byte a case adds. The
  // PJL case has no set-up and gives an absolute offset.
  const size_t n = h.size();
  // Most cases point at the start of the command that failed: "<ESC>*r1A" is 5 bytes, so a bad row
  // after it reports n + 5, and "<ESC>%0B" is 4. Stray bytes are pointed at directly: \x01 is the
  // fifth byte of its case, n + 4, and '#' follows 4 + 6 bytes, n + 10. The nine-byte universal
  // exit puts the PJL line at 9.
  const std::vector<MalformedCase> cases = {
      {"escape at the end", h + E("<ESC>"), n},
      {"no terminator", h + E("<ESC>*p300"), n},
      {"bad byte in an escape", h + E("<ESC>*p3\x01X"), n + 4},
      {"data past the end", h + E("<ESC>*b10Wabc"), n},
      {"font header too short", h + E("<ESC>*c1D<ESC>)s10W0123456789"), n + 5},
      {"packbits literal past the row", h + E("<ESC>*r1A<ESC>*b2m2W\x05x"), n + 5},
      {"delta row past the row", h + E("<ESC>*r1A<ESC>*b3m1W\xe0"), n + 5},
      {"encoded polyline without end", h + E("<ESC>%0BPE<=") + B64(10), n + 4},
      {"encoded number cut off", h + E("<ESC>%0BPE=\x40"), n + 4},
      {"label without terminator", h + E("<ESC>%0BLBabc"), n + 4},
      {"comment without closing quote", h + E("<ESC>%0BCO\"abc"), n + 4},
      {"garbage between HP-GL/2 instructions", h + E("<ESC>%0BPU0,0;#"), n + 10},
      {"PJL line without end", E("<ESC>%-12345X@PJL SET X=1"), 9},
  };
  for (const MalformedCase& c : cases) {
    Job j = ReadJob(c.bytes);
    // Expectations instead of assertions, so one wrong case doesn't hide the ones after it.
    EXPECT_FALSE(j.ok) << c.name;
    EXPECT_EQ(c.offset, j.errorOffset) << c.name << ": " << j.error;
    EXPECT_FALSE(j.error.empty()) << c.name;
  }
}

TEST(JobReader, PaperOrientationAndLogicalPage) {
  // Sizes are in dots at 600 per inch. The paper keeps its portrait width and length in both
  // orientations, and only the logical page turns.
  struct Case {
    std::string setup;
    const char* paper;
    double paperW, paperL, logicalW, logicalL;
  };
  // Letter is 8.5 x 11 inches, 5100 x 6600 dots. Its logical page loses 150 dots on each side in
  // portrait (4800) and 120 at each end in landscape (6600 - 240 = 6360). For A4 the insets are
  // 142 and 118 dots.
  const std::vector<Case> cases = {
      {"<ESC>&l2a0O", "Letter", 5100, 6600, 4800, 6600},
      {"<ESC>&l2a1O", "Letter", 5100, 6600, 6360, 5100},
      {"<ESC>&l26a0O", "A4", 4960.7, 7015.75, 4676.7, 7015.75},
      {"<ESC>&l26a1O", "A4", 4960.7, 7015.75, 6779.75, 4960.7},
  };
  for (const Case& c : cases) {
    // The markers in setup are expanded here together with the rest. The "." puts something on the
    // page before the form feed.
    Job j = ReadJob(E("<ESC>E<ESC>&u600D" + c.setup + "<ESC>*p0x0Y.\f"));
    ASSERT_JOB_OK(j);
    ASSERT_EQ(1u, j.pages.size());
    const Page& p = j.pages[0];
    EXPECT_EQ(c.paper, p.paperName);
    EXPECT_NEAR(c.paperW, p.paperWidth, 0.5) << c.setup;
    EXPECT_NEAR(c.paperL, p.paperLength, 0.5) << c.setup;
    EXPECT_NEAR(c.logicalW, p.logicalWidth, 0.5) << c.setup;
    EXPECT_NEAR(c.logicalL, p.logicalLength, 0.5) << c.setup;
    // The half-dot tolerance allows for A4 sizes that are not whole dots.
    EXPECT_TRUE(p.PaperRect().Contains(p.LogicalPageOnSheet(), 0.5)) << c.setup;
  }
}

TEST(JobReader, LandscapeTurnsPositionsOnTheSheet) {
  // Landscape Letter at 600 dots: the logical page's x runs up the sheet from
  // 120 dots above its bottom edge, its y runs right from the sheet's left edge.
  Job j = ReadJob(E("<ESC>E<ESC>&u600D<ESC>&l2a1o6d0E<ESC>*p100x200Y.\f"));
  ASSERT_JOB_OK(j);
  // The set-up has a top margin of 0 lines, so page y is the plain 200 with no 100-dot shift.
  const Glyph& g = j.pages[0].text[0].glyphs[0];
  EXPECT_DOUBLE_EQ(100, g.at.page.x);
  EXPECT_DOUBLE_EQ(200, g.at.page.y);
  EXPECT_DOUBLE_EQ(200, g.at.sheet.x);
  EXPECT_DOUBLE_EQ(6600 - 120 - 100, g.at.sheet.y);
}

TEST(JobReader, PictureFrameAndRegistrationSubPages) {
  // Two cells on a landscape sheet: the second is registered 3840 decipoints
  // up the sheet (the landscape x axis).
  std::string job = E(
      "<ESC>E<ESC>&u600D<ESC>&l2a1o6d1E<ESC>&a0P<ESC>*pxY<ESC>*c7680x5880y0T"
      "<ESC>&l0U<ESC>&l0Z<ESC>*p10x10YA<ESC>&l0U<ESC>&l-3840Z<ESC>*p10x10YB\f");
  // With 720 decipoints to the inch, the 7680 x 5880 frame is 6400 x 4900 dots and the -3840
  // registration is 3200 dots. The frame is anchored at the cursor, which stands at the top
  // margin.
  Job j = ReadJob(job);
  ASSERT_JOB_OK(j);
  const Page& p = j.pages[0];
  EXPECT_TRUE(p.frameSet);
  EXPECT_DOUBLE_EQ(0, p.frame.left);
  EXPECT_DOUBLE_EQ(100, p.frame.top);
  EXPECT_DOUBLE_EQ(6400, p.frame.Width());
  EXPECT_DOUBLE_EQ(4900, p.frame.Height());
  ASSERT_EQ(2u, p.subPages.size());
  // The registration is kept in the decipoints of the command. Conversion to dots shows only in
  // sheet positions.
  EXPECT_EQ(-3840, p.subPages[1].registrationZ);
  ASSERT_EQ(2u, p.text.size());
  EXPECT_EQ(0, p.text[0].subPage);
  EXPECT_EQ(1, p.text[1].subPage);
  const Point a = p.text[0].glyphs[0].at.sheet, b = p.text[1].glyphs[0].at.sheet;
  // Both letters have the same page position. In landscape the move along the page's x axis
  // changes sheet y alone: 'A' lies at 6600 - 120 - 10 = 6470 and 'B' at 3270.
  EXPECT_DOUBLE_EQ(a.x, b.x);
  EXPECT_DOUBLE_EQ(-3200, b.y - a.y);
  // Mapping the first letter's page point with sub-page 1 gives the second letter's place, so
  // registration enters at the mapping and not in the stored page position.
  EXPECT_DOUBLE_EQ(a.y - 3200, p.ToSheet(p.text[0].glyphs[0].at.page, 1).y);
  // Turned onto the sheet, the frame's top of 100 becomes its left edge, its height gives the
  // right edge at 100 + 4900, and its 6400 width runs up to y = 80.
  Rect f = p.FrameOnSheet(0);
  EXPECT_DOUBLE_EQ(100, f.left);
  EXPECT_DOUBLE_EQ(5000, f.right);
  EXPECT_DOUBLE_EQ(6600 - 120 - 6400, f.top);
}

TEST(JobReader, DuplexSidesAndSheets) {
  // sheetSide lists the expected sheet index and side (0 front, 1 back) of each page in order.
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::pair<int, int>> sheetSide;
  };
  // Duplex fills front then back, and a bare form feed still uses up a side. Selecting the front
  // while a back is next opens a new sheet: pages land on (0,0), (1,0), (1,1). A new paper size or
  // tray opens one too, but a new output bin does not. Of two resets in a row, just the first has
  // a page to eject.
  const std::vector<Case> cases = {
      {"simplex", "<ESC>&l0S.\f.\f", {{0, 0}, {1, 0}}},
      {"duplex", "<ESC>&l1S.\f.\f.\f", {{0, 0}, {0, 1}, {1, 0}}},
      {"blank back side", "<ESC>&l1S.\f\f.\f", {{0, 0}, {0, 1}, {1, 0}}},
      {"front side selected", "<ESC>&l1S.\f<ESC>&a1G.\f.\f", {{0, 0}, {1, 0}, {1, 1}}},
      {"back side selected", "<ESC>&l1S<ESC>&a2G.\f.\f", {{0, 1}, {1, 0}}},
      {"paper size starts a sheet", "<ESC>&l1S.\f<ESC>&l2A.\f", {{0, 0}, {1, 0}}},
      {"tray starts a sheet", "<ESC>&l1S.\f<ESC>&l4H.\f", {{0, 0}, {1, 0}}},
      {"bin keeps the sheet", "<ESC>&l1S.\f<ESC>&l2G.\f", {{0, 0}, {0, 1}}},
      {"reset ejects a marked page", "<ESC>&l1S.<ESC>E<ESC>E.\f", {{0, 0}, {1, 0}}},
  };
  for (const Case& c : cases) {
    Job j = ReadJob(E("<ESC>E" + c.body));
    ASSERT_JOB_OK(j) << c.name;
    // Asserted before the loop, which indexes sheetSide by page number.
    ASSERT_EQ(c.sheetSide.size(), j.pages.size()) << c.name << "\n" << Describe(j);
    for (size_t i = 0; i < j.pages.size(); ++i) {
      EXPECT_EQ(c.sheetSide[i].first, j.pages[i].sheet) << c.name << " page " << i + 1;
      EXPECT_EQ(c.sheetSide[i].second, j.pages[i].side) << c.name << " page " << i + 1;
    }
  }
}

TEST(JobReader, PageTypeAndTray) {
  // The count 27 is one leading byte, 'x', plus the 26 characters of the name. The leading byte
  // does not become part of the stored page type.
  Job j = ReadJob(kLetter600 + E("<ESC>&n27WxQRVPAGESET Insertion=Cover\f"));
  ASSERT_JOB_OK(j);
  ASSERT_EQ(1u, j.pages.size());
  ASSERT_EQ(1u, j.pages[0].pageTypes.size());
  EXPECT_EQ("QRVPAGESET Insertion=Cover", j.pages[0].pageTypes[0]);
  // Tray and bin both come from the 1H and 1G commands inside kLetter600.
  EXPECT_EQ(1, j.pages[0].tray);
  EXPECT_EQ(1, j.pages[0].bin);
}

TEST(JobReader, RasterCompressionMethodsAndSeedRows) {
  // 16 pixels wide at 300 dpi on a 600 dots page: rows of two bytes.
  std::string rows = E("<ESC>*b0m2W\xff\x00"s);           // method 0: left half black
  // A control byte below 128 announces that many plus one literal bytes: 1 means the two bytes 0F
  // F0 follow.
  rows += E("<ESC>*b2m3W\x01\x0f\xf0");                  // PackBits literal
  // No method is named, so PackBits stays in force. Control byte FF is -1, which repeats the next
  // byte twice.
  rows += E("<ESC>*b2W\xff\xaa");                        // PackBits repeat: 2 x 0xAA
  // The top three bits of a delta command byte hold the count less one and the low five the
  // offset. 0x01 replaces one byte at offset 1, turning AA AA into AA 55.
  rows += E("<ESC>*b3m2W\x01\x55");                      // delta: byte 1 of the seed row becomes 0x55
  // An empty delta row is a repeat, whereas the empty method 0 row sent near the end of the job
  // prints white.
  rows += E("<ESC>*b0W");                                // delta, no change: the seed row again
  rows += E("<ESC>*b1Y");                                // one white row, seed cleared
  // The seed is all zeros after the skipped row, so the result is 00 F0. With the older seed the
  // row would begin with AA.
  rows += E("<ESC>*b2W\x01\xf0");                        // delta from the cleared seed: byte 1
  // The literal with \x00 needs its s suffix, or the end of the raster and the form feed would be
  // cut off. A one-byte row is filled up with white to the 16 pixels.
  Job j = ReadJob(kLetter600 + E("<ESC>*t300R<ESC>*p100x200Y<ESC>*r16s9T<ESC>*r1A") + rows +
                  E("<ESC>*b0m0W<ESC>*b1W\xff<ESC>*b1W\x00<ESC>*rC\f"s));
  ASSERT_JOB_OK(j) << Describe(j);
  ASSERT_EQ(1u, j.pages[0].rasters.size());
  const Raster& r = j.pages[0].rasters[0];
  EXPECT_EQ(16, r.width);
  EXPECT_EQ(9, r.height);
  // Ten rows arrive for a declared height of nine. The row skipped by the Y command counts as
  // sent, and the last one, past the height, is dropped.
  EXPECT_EQ(10, r.rowsSent);
  EXPECT_EQ(1, r.rowsDropped);
  std::vector<std::string> expect = {
      "XXXXXXXX........", "....XXXXXXXX....", "X.X.X.X.X.X.X.X.", "X.X.X.X..X.X.X.X", "X.X.X.X..X.X.X.X",
      "................", "........XXXX....", "................", "XXXXXXXX........"};
  // Compares the rows as pictures, with X for a pixel darker than middle gray, so a failure shows
  // the whole row.
  for (int y = 0; y < r.height; ++y) {
    std::string got;
    for (int x = 0; x < r.width; ++x) got += r.Gray(x, y) < 0.5 ? 'X' : '.';
    EXPECT_EQ(expect[static_cast<size_t>(y)], got) << "row " << y;
  }
  // Each method is listed once, although method 0 comes back at the end of the job.
  EXPECT_EQ((std::vector<int>{0, 2, 3}), r.compressions);
  // Placement: at the cursor, two page dots per pixel.
  EXPECT_DOUBLE_EQ(100, r.page.left);
  // Cursor y of 200 plus the 100-dot top margin. 16 pixels and 9 rows at two dots each give the
  // right edge 132 and the bottom 318.
  EXPECT_DOUBLE_EQ(300, r.page.top);
  EXPECT_DOUBLE_EQ(132, r.page.right);
  EXPECT_DOUBLE_EQ(318, r.page.bottom);
  EXPECT_DOUBLE_EQ(250, r.sheet.left);
  EXPECT_NEAR(0.5, r.MeanGray(0, 0, 16, 1), 1e-9);
}

TEST(JobReader, ColourRasterScaledByThePrinter) {
  // Direct 24-bit RGB, 2 x 2 pixels scaled to 1 x 0.5 inch with start mode 3.
  std::string cid = E("<ESC>*v6W") + std::string("\x00\x03\x00\x08\x08\x08", 6);
  // The destination size is in decipoints, so 720 x 360 is 600 x 300 dots whatever the pixel
  // count. The binary parts carry an explicit length because they contain NULs.
  std::string job = kLetter600 + cid + E("<ESC>*p0x0Y<ESC>*r2s2T<ESC>*t720h360V<ESC>*r3A") +
                    E("<ESC>*b0m6W") + std::string("\xff\x00\x00\x00\x00\xff", 6) +
                    E("<ESC>*b3m3W\x21\xff\xff") + E("<ESC>*rC\f");
  Job j = ReadJob(job);
  ASSERT_JOB_OK(j) << Describe(j);
  const Raster& r = j.pages[0].rasters[0];
  EXPECT_TRUE(r.scaled);
  EXPECT_EQ(24, r.bitsPerPixel);
  EXPECT_EQ(0xFF0000u, r.Rgb(0, 0));
  EXPECT_EQ(0x0000FFu, r.Rgb(1, 0));
  // Command byte 0x21 means two bytes from offset 1. The seed FF 00 00 becomes FF FF FF, and the
  // second pixel keeps its blue.
  EXPECT_EQ(0xFFFFFFu, r.Rgb(0, 1)) << "delta row from the seed row";
  EXPECT_EQ(0x0000FFu, r.Rgb(1, 1));
  EXPECT_DOUBLE_EQ(600, r.page.Width());
  EXPECT_DOUBLE_EQ(300, r.page.Height());
}

TEST(JobReader, ScaledRasterWithMissingRowsPrintsThemWhite) {
  std::string cid = E("<ESC>*v6W") + std::string("\x00\x03\x00\x08\x08\x08", 6);
  // One black row of three zero bytes is sent out of the four declared.
  std::string job = kLetter600 + cid + E("<ESC>*r1s4T<ESC>*t72h288V<ESC>*r3A<ESC>*b0m3W") + std::string(3, '\0') +
                    E("<ESC>*rC\f");
  Job j = ReadJob(job);
  ASSERT_JOB_OK(j);
  const Raster& r = j.pages[0].rasters[0];
  // The height stays as declared and rowsSent tells how many rows really came, so the two can
  // differ.
  EXPECT_EQ(4, r.height);
  EXPECT_EQ(1, r.rowsSent);
  EXPECT_EQ(0u, r.Rgb(0, 0));
  EXPECT_EQ(0xFFFFFFu, r.Rgb(0, 3));
}

TEST(JobReader, HpglPolygonFilledWithUserPattern) {
  // A 2 x 2 pattern with one pixel set, then a rectangle polygon drawn with
  // encoded polylines in device dots (the frame's scaling).
  std::string pattern = std::string("\x14\x00\x01\x00", 4) + U16(2) + U16(2) + U16(600) + U16(600) + "\x80\x00"s;
  // The pattern is stored under number 2, which FT22,2 later names as its fill. The count is taken
  // from the string, so the header and rows can change without touching the command.
  std::string job = kLetter600 + E("<ESC>*c2g" + std::to_string(pattern.size()) + "W") + pattern +
                    E("<ESC>*l204O<ESC>*v1N<ESC>%0BSP1FT22,2PE<=") + B64(100) + B64(200) + ";PMPE" + B64(50) +
                    B64(0) + B64(0) + B64(30) + B64(-50) + B64(0) + ";PM2FP" + E("<ESC>%0A\f");
  Job j = ReadJob(job);
  ASSERT_JOB_OK(j) << Describe(j);
  // The first PE lifts the pen (<) and moves to the absolute point (=) 100,200. The second one
  // runs in polygon mode with relative steps 50,0, then 0,30, then -50,0. Neither draws by itself,
  // so FP leaves the one shape.
  ASSERT_EQ(1u, j.pages[0].shapes.size());
  const Shape& s = j.pages[0].shapes[0];
  EXPECT_EQ(Shape::Fill, s.kind);
  EXPECT_EQ(22, s.fillType);
  ASSERT_TRUE(s.hasPattern);
  // One black pixel of four. FillGray() counts the other way, 1 for white, hence 0.75.
  EXPECT_DOUBLE_EQ(0.25, s.pattern.BlackFraction());
  EXPECT_DOUBLE_EQ(0.75, FillGray(s));
  EXPECT_EQ(204, s.state.rop);
  EXPECT_FALSE(s.state.sourceTransparent);
  ASSERT_EQ(1u, s.pagePolygons.size());
  Rect b = s.PageBounds();
  // The frame's corner is at the top margin, 100 dots down.
  EXPECT_NEAR(100, b.left, 0.5);
  EXPECT_NEAR(300, b.top, 0.5);
  EXPECT_NEAR(150, b.right, 0.5);
  EXPECT_NEAR(330, b.bottom, 0.5);
  // Bounds() is on the sheet, 150 dots right of the page position 100.
  EXPECT_NEAR(250, s.Bounds().left, 0.5);
}

TEST(JobReader, HpglRectanglesStrokesAndLabels) {
  // IN discards the scaling from kLetter600, so SC and IP are sent again to get back to dots. DT@
  // makes '@' end the label, and the 1 keeps it from printing.
  std::string job = kLetter600 + E("<ESC>%0BIN;SC0,4900,0,6400,1,0,0;IP0,10837,8297,0;CO\"a comment\"SP1PW0.3"
                                   "PU100,100;RR200,50;ER10,10;PD300,100,300,200;PU;FT10,25;RA400,400;"
                                   "SD3,10;DT@,1;PA500,500;LBab@MC1,136;FT;RA10,10;<ESC>%0A\f");
  Job j = ReadJob(job);
  ASSERT_JOB_OK(j) << Describe(j);
  const Page& p = j.pages[0];
  // RR, ER, the pen-down line and the two RA rectangles. The label goes to the text runs instead.
  ASSERT_EQ(5u, p.shapes.size()) << Describe(j);
  EXPECT_EQ("RR", p.shapes[0].instruction);
  // RR is relative: from (100, 100) it reaches (300, 150), which is y = 250 on the page after the
  // 100-dot margin.
  EXPECT_NEAR(300, p.shapes[0].PageBounds().right, 0.5);
  EXPECT_NEAR(250, p.shapes[0].PageBounds().bottom, 0.5);
  EXPECT_EQ(Shape::Stroke, p.shapes[1].kind);
  EXPECT_EQ("PD", p.shapes[2].instruction);
  EXPECT_NEAR(300, p.shapes[2].PageBounds().bottom, 0.5);
  EXPECT_EQ(10, p.shapes[3].fillType);
  // FT10,25 is a 25 percent shade, so a quarter black leaves 0.75.
  EXPECT_DOUBLE_EQ(0.75, FillGray(p.shapes[3]));
  EXPECT_EQ(136, p.shapes[4].state.rop);
  EXPECT_DOUBLE_EQ(0.0, FillGray(p.shapes[4]));
  ASSERT_EQ(1u, p.text.size());
  EXPECT_TRUE(p.text[0].hpgl);
  EXPECT_EQ("ab", p.text[0].Text());
  EXPECT_NEAR(500, p.text[0].glyphs[0].at.page.x, 0.5);
  // SD3,10 sets 10 characters per inch, 60 dots each. '@' is missing from the text because it is
  // the terminator.
  EXPECT_NEAR(560, p.text[0].glyphs[1].at.page.x, 0.5);
}

// Bezier curves, the clip window and the fill rules, with the same scaling.
TEST(JobReader, HpglCurvesWindowsAndFillRules) {
  // Y runs down here because IP puts the first scaling point at the top of the frame.
  const std::string frame = E("<ESC>%0BIN;SC0,4900,0,6400,1,0,0;IP0,10837,8297,0;SP1");
  std::string job = kLetter600 + frame +
                    // a curve from (100,100) through control points to (400,100)
                    "PU100,100;PD;BZ100,300,400,300,400,100;PU;"
                    // a square filled even-odd, then winding, then cut by a window
                    "PU1000,1000;PM0;PD1100,1000,1100,1100,1000,1100,1000,1000;PM2;FP0;FP1;"
                    "IW1050,1000,1200,1200;FP;IW;"
                    // a line cut by a window into the part inside it
                    "IW0,0,150,6400;PU0,2000;PD300,2000;PU;IW;" +
                    E("<ESC>%0A\f");
  Job j = ReadJob(job);
  ASSERT_JOB_OK(j) << Describe(j);
  const Page& p = j.pages[0];
  // The polygon buffer survives a fill, so one PM0 to PM2 definition serves three FP commands.
  // With the curve and the line that makes five shapes.
  ASSERT_EQ(5u, p.shapes.size()) << Describe(j);
  const Rect curve = p.shapes[0].PageBounds();
  EXPECT_NEAR(100, curve.left, 0.5);
  EXPECT_NEAR(400, curve.right, 0.5);
  // y runs down the page here; the frame starts 100 dots down.
  EXPECT_NEAR(100 + 100, curve.top, 0.5) << "the curve's ends";
  EXPECT_NEAR(250 + 100, curve.bottom, 1) << "the curve reaches 3/4 of its control points' distance";
  EXPECT_EQ(0, p.shapes[1].fillRule);
  EXPECT_EQ(1, p.shapes[2].fillRule);
  const Rect cut = p.shapes[3].PageBounds();
  // The window starts at x = 1050 inside a square from 1000 to 1100, so half of it is left. The
  // stored shape is already cut, and the polygon in the buffer is not what is measured.
  EXPECT_NEAR(1050, cut.left, 0.5);
  EXPECT_NEAR(1100, cut.right, 0.5);
  const Rect line = p.shapes[4].PageBounds();
  EXPECT_NEAR(0, line.left, 0.5);
  EXPECT_NEAR(150, line.right, 0.5);
}

TEST(JobReader, FontsAndPatternsAreDeletedByTheirControls) {
  // The control code 2F deletes the font whose number was set just before, here 3. Selecting 3
  // afterwards finds no such download.
  std::string job = kLetter600 + BitmapFont(3, 600) + BitmapChar('A', 40) + E("<ESC>*c3D<ESC>*c2F<ESC>(3XA\f");
  Job j = ReadJob(job);
  ASSERT_JOB_OK(j);
  EXPECT_FALSE(j.pages[0].text[0].fontDownloaded);
  EXPECT_FALSE(j.pages[0].text[0].glyphs[0].known);
  EXPECT_EQ(1u, j.fonts.size()) << "the download is still listed";
}

}  // namespace

namespace {

TEST(JobReader, PrintDirectionTurnsTheCursorNotItsPlace) {
  // The cursor is set at direction 0, then the text runs up the page from
  // that same place; back at 0 the position is the one the glyph left.
  std::string job = kLetter600 + E("<ESC>(s0p10h12v3T<ESC>*p100x200Y<ESC>&a90PAB<ESC>&a0PC\f");
  Job j = ReadJob(job);
  ASSERT_JOB_OK(j);
  const Page& p = j.pages[0];
  // The text at 90 degrees and the "C" after turning back are separate runs, as the direction
  // changes between them.
  ASSERT_EQ(2u, p.text.size());
  const Glyph& a = p.text[0].glyphs[0];
  const Glyph& b = p.text[0].glyphs[1];
  EXPECT_DOUBLE_EQ(100, a.at.page.x);
  EXPECT_DOUBLE_EQ(300, a.at.page.y);
  EXPECT_DOUBLE_EQ(0, a.direction.x);
  EXPECT_DOUBLE_EQ(-1, a.direction.y);
  EXPECT_DOUBLE_EQ(240, b.at.page.y) << "10 pitch at 600 dots: 60 dots up";
  const Glyph& c = p.text[1].glyphs[0];
  EXPECT_DOUBLE_EQ(100, c.at.page.x);
  // Two characters of 60 dots went up from 300, leaving the cursor at 180 for "C". Turning the
  // direction moved neither coordinate.
  EXPECT_DOUBLE_EQ(180, c.at.page.y);
}

TEST(JobReader, UndefinedSpaceOfASoftFontMovesByItsPitch) {
  // The header's pitch field is 100 quarter dots: 25 font dots, 50 page dots.
  std::string job = kLetter600 + BitmapFont(9, 300) + BitmapChar('A', 80) + E("<ESC>(9X<ESC>*p0x0YA AB\f");
  Job j = ReadJob(job);
  ASSERT_JOB_OK(j);
  const TextRun& r = j.pages[0].text[0];
  ASSERT_EQ(4u, r.glyphs.size());
  EXPECT_DOUBLE_EQ(50, r.glyphs[1].advance);
  // 40 dots for the first 'A' plus 50 for the undefined space.
  EXPECT_DOUBLE_EQ(90, r.glyphs[2].at.page.x);
  EXPECT_FALSE(r.glyphs[3].known) << "an undefined character that is no space";
}

TEST(JobReader, SheetPointsBackToTheView) {
  // Tries each of the four orientations. The x and y of the test point differ, so an exchange of
  // the axes would not go unnoticed.
  for (int o = 0; o < 4; ++o) {
    Job j = ReadJob(E("<ESC>E<ESC>&u600D<ESC>&l26a" + std::to_string(o) + "O<ESC>*p0x0Y.\f"));
    ASSERT_JOB_OK(j);
    const Page& p = j.pages[0];
    Point l{123, 456};
    // FromSheet() takes a sheet point back to the logical page. The -1 stands where another test
    // passes a sub-page index, and this job registers none.
    Point back = p.FromSheet(p.ToSheet(l, -1));
    EXPECT_NEAR(l.x, back.x, 1e-9) << "orientation " << o;
    EXPECT_NEAR(l.y, back.y, 1e-9) << "orientation " << o;
  }
}

TEST(JobReader, MeanGrayOnTheSheetSamplesTheRasters) {
  // 8 pixels at 300 dpi on a 600 dots page: the left half black, 16 dots.
  Job j = ReadJob(kLetter600 + E("<ESC>*t300R<ESC>*p0x0Y<ESC>*r8s2T<ESC>*r1A<ESC>*b0m1W\xf0<ESC>*b1W\xf0<ESC>*rC\f"));
  ASSERT_JOB_OK(j);
  const Page& p = j.pages[0];
  const Rect r = p.rasters[0].sheet;
  EXPECT_DOUBLE_EQ(16, r.Width());
  EXPECT_DOUBLE_EQ(4, r.Height());
  EXPECT_DOUBLE_EQ(0, MeanGrayOnSheet(p, Rect{r.left, r.top, r.left + 8, r.bottom}));
  // This rectangle reaches 8 dots beyond the raster's right edge. Bare paper counts as white, so
  // the mean stays 1.
  EXPECT_DOUBLE_EQ(1, MeanGrayOnSheet(p, Rect{r.left + 8, r.top, r.right + 8, r.bottom}));
  EXPECT_DOUBLE_EQ(0.5, MeanGrayOnSheet(p, r));
}

}  // namespace

namespace {

// High word first, matching the byte order of TrueType tables.
std::string U32(uint32_t v) { return U16(static_cast<int>(v >> 16)) + U16(static_cast<int>(v & 0xFFFF)); }

// A scalable (format 15) font whose "GT" segment holds head, hhea and hmtx
// tables: 2048 units per em, glyph 3 advancing 1024 units.
std::string TrueTypeFont(int id) {
  // Only the fields the advance depends on are filled in: units per em at offset 18 of head and
  // the number of metrics at offset 34 of hhea. Each hmtx entry is an advance and a side bearing,
  // 4 bytes.
  std::string head(54, '\0'), hhea(36, '\0'), hmtx;
  head.replace(18, 2, U16(2048));
  hhea.replace(34, 2, U16(4));
  for (int g = 0; g < 4; ++g) hmtx += U16(g == 3 ? 1024 : 500) + U16(0);
  std::string dir = U32(0x00010000) + U16(3) + std::string(6, '\0');
  // Table data starts after the 12-byte header and three 16-byte directory entries, at 60. With 54
  // and 36 bytes before them, hhea lands at 114 and hmtx at 150.
  uint32_t at = 12 + 3 * 16;
  // Writes a directory entry (tag, checksum, offset, length) and moves the shared offset on, so
  // calls must follow the order in which the tables are joined below.
  auto entry = [&](const char* tag, const std::string& t) {
    std::string e = std::string(tag, 4) + U32(0) + U32(at) + U32(static_cast<uint32_t>(t.size()));
    at += static_cast<uint32_t>(t.size());
    return e;
  };
  // Separate statements fix the order of the calls. Inside a single chain of + the compiler may
  // evaluate them in another order and mix up the offsets.
  std::string tables = entry("head", head);
  tables += entry("hhea", hhea);
  tables += entry("hmtx", hmtx);
  std::string gt = dir + tables + head + hhea + hmtx;
  std::string h(72, '\0');
  h[0] = 0, h[1] = 72, h[2] = 15, h[3] = 2;
  h[13] = 1;
  h.replace(48, 4, "Scal");
  h.replace(64, 2, U16(2048));
  // The segment is its tag, a 16-bit size and the data. The FF FF tag with size 0 closes the
  // segment list.
  std::string data = h + "GT" + U16(static_cast<int>(gt.size())) + gt + "\xff\xff" + U16(0);
  return E("<ESC>*c" + std::to_string(id) + "D<ESC>)s" + std::to_string(data.size()) + "W") + data;
}

TEST(JobReader, TrueTypeSoftFontAdvancesByItsMetrics) {
  // The character links code 65 to glyph 3. Its size field of 6 covers the field itself, the glyph
  // number and two data bytes.
  std::string ch = std::string("\x0f\x00\x02\x0f", 4) + U16(6) + U16(3) + std::string(2, '\0') + U16(0);
  std::string job = kLetter600 + TrueTypeFont(12) + E("<ESC>*c65E<ESC>(s" + std::to_string(ch.size()) + "W") + ch +
                    E("<ESC>(s24V<ESC>(12X<ESC>*p0x0YAA\f");
  Job j = ReadJob(job);
  ASSERT_JOB_OK(j) << Describe(j);
  ASSERT_EQ(1u, j.fonts.size());
  EXPECT_EQ(15, j.fonts[0].headerFormat);
  EXPECT_EQ(2048, j.fonts[0].unitsPerEm);
  const TextRun& r = j.pages[0].text[0];
  ASSERT_EQ(2u, r.glyphs.size());
  // Glyph 3 is the one with an advance of 1024. Any other would give 500 / 2048 of the 200-dot em,
  // about 49 dots, so a wrong lookup shows in the advance.
  EXPECT_EQ(3, r.glyphs[0].ch.glyphId);
  // half an em of 24 points at 600 dots: 100 dots
  EXPECT_DOUBLE_EQ(100, r.glyphs[0].advance);
  EXPECT_DOUBLE_EQ(100, r.glyphs[1].at.page.x);
}

TEST(JobReader, TransparentPrintDataPrintsEveryByte) {
  // The count of 3 takes in the escape byte, which is therefore printed like the letters around it
  // and starts no command.
  Job j = ReadJob(kLetter600 + E("<ESC>(s0p10h12v3T<ESC>*p0x0Y<ESC>&p3Xa<ESC>b\f"));
  ASSERT_JOB_OK(j);
  ASSERT_EQ(1u, j.pages[0].text.size());
  EXPECT_EQ(E("a<ESC>b"), j.pages[0].text[0].Text());
}

TEST(JobReader, EncodedPolylineModes) {
  // 7-bit mode ("7"), fractional bits (">" 1: halves) and a pen (":" 2);
  // 7-bit numbers: 63..94 go on, 95..126 end (base 32).
  auto b32 = [](long n) {
    // Same sign rule as B64(), with five bits to a digit: 200 gives v = 400, written as 16 + 63 =
    // 79 and then 12 + 95 = 107.
    unsigned long v = n >= 0 ? 2ul * n : 2ul * -n + 1;
    std::string s;
    while (v >= 32) s += static_cast<char>(v % 32 + 63), v /= 32;
    return s + static_cast<char>(v + 95);
  };
  // With one fractional bit each coordinate is sent doubled: 200,400 is the point (100, 200), and
  // the steps 100 and -60 are 50 and -30. The pen and fraction settings come before the
  // coordinates they affect.
  std::string job = kLetter600 + E("<ESC>%0BPE7:") + b32(2) + ">" + b32(1) + "<=" + b32(200) + b32(400) + b32(100) +
                    b32(0) + b32(0) + b32(-60) + ";" + E("<ESC>%0A\f");
  Job j = ReadJob(job);
  ASSERT_JOB_OK(j) << Describe(j);
  ASSERT_EQ(1u, j.pages[0].shapes.size());
  const Shape& s = j.pages[0].shapes[0];
  EXPECT_EQ(Shape::Stroke, s.kind);
  EXPECT_EQ(2, s.pen);
  ASSERT_EQ(1u, s.pagePolygons.size());
  // The pen-up start point counts as the first point of the line, followed by the two drawn ends.
  ASSERT_EQ(3u, s.pagePolygons[0].size());
  // (100, 200) then +50 in x, then -30 in y (user units are device dots
  // from the frame's corner, 100 dots down)
  EXPECT_NEAR(100, s.pagePolygons[0][0].x, 0.5);
  EXPECT_NEAR(300, s.pagePolygons[0][0].y, 0.5);
  EXPECT_NEAR(150, s.pagePolygons[0][1].x, 0.5);
  EXPECT_NEAR(270, s.pagePolygons[0][2].y, 0.5);
}

TEST(JobReader, RelativePlotsEdgesAndRotation) {
  // EP draws the outline of the polygon in the buffer, and EA a rectangle from the pen to the
  // absolute corner (300, 300). The second half begins with IN, which drops the scaling, so its
  // numbers are plotter units.
  std::string job = kLetter600 + E("<ESC>%0BPA100,100;PM0;PD;PR50,0,0,50,-50,0;PM2;EP;EA300,300;") +
                    E("IN;RO90;IP;PU0,0;PD10,0;<ESC>%0A\f");
  Job j = ReadJob(job);
  ASSERT_JOB_OK(j) << Describe(j);
  const Page& p = j.pages[0];
  ASSERT_EQ(3u, p.shapes.size()) << Describe(j);
  EXPECT_EQ("EP", p.shapes[0].instruction);
  Rect b = p.shapes[0].PageBounds();
  EXPECT_NEAR(100, b.left, 0.5);
  EXPECT_NEAR(150, b.right, 0.5);
  EXPECT_NEAR(200, b.top, 0.5);
  EXPECT_NEAR(250, b.bottom, 0.5);
  EXPECT_EQ("EA", p.shapes[1].instruction);
  EXPECT_NEAR(400, p.shapes[1].PageBounds().bottom, 0.5);
  // RO90 after IN: plotter units from the frame's lower right corner, x up.
  const auto& line = p.shapes[2].pagePolygons[0];
  EXPECT_NEAR(p.frame.right, line[0].x, 0.5);
  EXPECT_NEAR(p.frame.bottom, line[0].y, 0.5);
  // There are 1016 plotter units to the inch, so 10 units are about 5.9 dots.
  EXPECT_NEAR(p.frame.bottom - 10 * 600 / 1016.0, line[1].y, 0.5);
}

TEST(JobReader, IndexedColourRasterUsesThePalette) {
  // Indexed by pixel, 2 bits per index; entries 1 and 2 set.
  std::string cid = E("<ESC>*v6W") + std::string("\x00\x01\x02\x08\x08\x08", 6);
  std::string job = kLetter600 + cid + E("<ESC>*v255a0b0c1I<ESC>*v0a0b255c2I<ESC>*r4s1T<ESC>*r1A<ESC>*b0m1W\x1b") +
                    E("<ESC>*rC\f");
  Job j = ReadJob(job);
  ASSERT_JOB_OK(j) << Describe(j);
  const Raster& r = j.pages[0].rasters[0];
  EXPECT_EQ(2, r.bitsPerPixel);
  EXPECT_EQ(0x000000u, r.Rgb(0, 0)) << "index 0: black in an RGB palette";
  EXPECT_EQ(0xFF0000u, r.Rgb(1, 0));
  EXPECT_EQ(0x0000FFu, r.Rgb(2, 0));
}

TEST(JobReader, AdaptiveCompressionBlocks) {
  // A block: a PackBits row, two duplicates of it, an empty row.
  std::string block = std::string("\x02\x00\x02\xff\xf0", 5) + std::string("\x05\x00\x02", 3) + std::string("\x04\x00\x01", 3);
  // Each block part starts with a control byte and a 16-bit count: bytes of data for a compressed
  // row, number of rows for duplicates (5) and empty rows (4). One transfer of 11 bytes therefore
  // makes four raster rows.
  std::string job = kLetter600 + E("<ESC>*r16s4T<ESC>*r1A<ESC>*b5m" + std::to_string(block.size()) + "W") + block +
                    E("<ESC>*rC\f");
  Job j = ReadJob(job);
  ASSERT_JOB_OK(j) << Describe(j);
  const Raster& r = j.pages[0].rasters[0];
  ASSERT_EQ(4, r.height);
  // FF F0 unpacks to F0 F0, so the first pixel is black in the packed row and in both duplicates.
  for (int y = 0; y < 3; ++y) EXPECT_DOUBLE_EQ(0, r.Gray(0, y)) << "row " << y;
  EXPECT_DOUBLE_EQ(1, r.Gray(0, 3));
}

TEST(JobReader, LabelsRunAlongTheirDirection) {
  // No DT is given, so the label ends at the default terminator, byte 3.
  Job j = ReadJob(kLetter600 + E("<ESC>%0BSD3,10;DI0,1;PA100,500;LBab\x03;<ESC>%0A\f"));
  ASSERT_JOB_OK(j) << Describe(j);
  const TextRun& r = j.pages[0].text[0];
  ASSERT_EQ(2u, r.glyphs.size());
  // DI0,1 runs along the plotter's y axis, which points up the page.
  EXPECT_NEAR(600, r.glyphs[0].at.page.y, 0.5);
  // 10 characters per inch is 60 dots, taken off y because the text climbs the page.
  EXPECT_NEAR(540, r.glyphs[1].at.page.y, 0.5);
  EXPECT_NEAR(0, r.glyphs[0].direction.x, 1e-9);
  EXPECT_NEAR(-1, r.glyphs[0].direction.y, 1e-9);
}

}  // namespace

namespace {

// A job with every family: PJL, fonts, characters, patterns, rasters in
// each compression, HP-GL/2 with encoded polylines and labels.
std::string EveryFamily() {
  std::string pattern = std::string("\x14\x00\x01\x00", 4) + U16(2) + U16(2) + U16(600) + U16(600) + "\x80\x00"s;
  std::string cid = E("<ESC>*v6W") + std::string("\x00\x03\x00\x08\x08\x08", 6);
  // The label's \x03 ends its literal, since a following 'C' would be read as one more hex digit.
  // There is a single form feed near the end, so the job has to give one page.
  return kPjl + kLetter600 + BitmapFont(7, 300) + BitmapChar('A', 80) + E("<ESC>(7X<ESC>*p100x200YAA ") +
         TrueTypeFont(8) + E("<ESC>*c2g" + std::to_string(pattern.size()) + "W") + pattern +
         E("<ESC>*r16s4T<ESC>*r1A<ESC>*b2m3W\x01\x0f\xf0<ESC>*b3m2W\x01\x55<ESC>*b5m3W\x04\x00\x01<ESC>*rC"s) + cid +
         E("<ESC>*r2s2T<ESC>*t720h360V<ESC>*r3A<ESC>*b0m6W") + std::string("\xff\x00\x00\x00\x00\xff", 6) +
         E("<ESC>*rC<ESC>&p2Xab<ESC>%0BIN;SP1FT22,2PE<=") + B64(100) + B64(200) + ";PMPE" + B64(50) + B64(0) + B64(0) +
         B64(30) + ";PM2FPPU10,10;PD20,20;RR5,5;SD3,10;LBxy\x03" "CO\"c\"" + E("<ESC>%0A\f") + kEnd;
}

// Cut short anywhere or with any byte changed, a job reads to an error or
// to its end, never past its bytes and never for ever.
TEST(JobReader, DamagedJobsNeverCrash) {
  const std::string job = EveryFamily();
  // The undamaged job must read well first, or the failures counted below would prove nothing.
  Job whole = ReadJob(job);
  ASSERT_JOB_OK(whole) << Describe(whole);
  ASSERT_EQ(1u, whole.pages.size());
  size_t failed = 0;
  // Tries every proper prefix, the empty one included. A cut between two commands can leave a
  // valid job, so the test asks for some failures and not for a fixed number.
  for (size_t n = 0; n < job.size(); ++n) failed += !ReadJob(job.substr(0, n)).ok;
  EXPECT_GT(failed, 0u);
  // A fixed seed makes the damage the same on every run, so a failing byte index can be
  // reproduced.
  uint32_t seed = 12345;
  for (size_t i = 0; i < job.size(); ++i) {
    std::string damaged = job;
    seed = seed * 1103515245u + 12345u;
    // Takes eight bits from the middle of the generator's state. The new byte may still form a
    // valid job, or equal the old one, so no result is demanded, just an offset within the bytes
    // when the read fails. Offset equal to the size is allowed for errors at the very end.
    damaged[i] = static_cast<char>(seed >> 16);
    Job j = ReadJob(damaged);
    if (!j.ok) {
      EXPECT_LE(j.errorOffset, damaged.size()) << "byte " << i;
    }
  }
}

TEST(JobReader, HugeNumbersAreRefusedNotTrusted) {
  // In order: a byte count too large for an integer, a raster of nearly 10^12 pixels, a tall one
  // filled by row skips, an encoded number of 20 full six-bit digits (120 bits), and HP-GL/2
  // parameters far out of range.
  const std::vector<std::string> jobs = {
      kLetter600 + E("<ESC>*b99999999999999999999W"),
      kLetter600 + E("<ESC>*r999999s999999T<ESC>*r1A<ESC>*b0W<ESC>*rC\f"),
      kLetter600 + E("<ESC>*r60000s60000T<ESC>*b30000Y<ESC>*rC\f"),
      kLetter600 + E("<ESC>%0BPE=") + std::string(20, '\x7e') + "\xbf;",
      kLetter600 + E("<ESC>%0BSP99999999999999999999;FT22,1e30;RO123456789012;PA1e300,1e300;PD1,1;<ESC>%0A\f"),
  };
  for (const std::string& b : jobs) {
    Job j = ReadJob(b);
    if (!j.ok) {
      EXPECT_FALSE(j.error.empty());
    }
  }
  // The first four must be refused. The HP-GL/2 job, the last in the list, may read or fail, and
  // the loop merely asks that a failure comes with a message.
  EXPECT_FALSE(ReadJob(jobs[0]).ok);
  EXPECT_FALSE(ReadJob(jobs[1]).ok);
  EXPECT_FALSE(ReadJob(jobs[2]).ok);
  EXPECT_FALSE(ReadJob(jobs[3]).ok);
}

}  // namespace

namespace {

TEST(JobReader, CentredLabelsStartHalfTheirLengthBeforeThePen) {
  Job j = ReadJob(kLetter600 + E("<ESC>%0BSD3,10;LO5;PA500,500;LBabcd\x03;LO21;PA500,700;LBab\x03;<ESC>%0A\f"));
  ASSERT_JOB_OK(j) << Describe(j);
  ASSERT_EQ(2u, j.pages[0].text.size());
  EXPECT_NEAR(380, j.pages[0].text[0].glyphs[0].at.page.x, 0.5) << "4 x 60 dots, half before";
  // LO21 puts the label's start at the pen, so it shows that the shift comes from LO5 and does not
  // carry over.
  EXPECT_NEAR(500, j.pages[0].text[1].glyphs[0].at.page.x, 0.5);
}

}  // namespace
