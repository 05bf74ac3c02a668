// Whole jobs with a watermark on the monochrome sample model: the outline
// font (PCL TrueType soft font 32766 from the installed font file) and the
// bitmap font (rotated glyphs of the screen context), their drawing at the
// end of each page and the deletion at the end of the job; and the jobs
// whose watermark font cannot be made.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <cstring>

#include "config/drvlib.h"
#include "job_host.h"
#include "jobstream/sortfile.h"
#include "plat/profile.h"
#include "jobstream/watermark.h"
#include "plat/files.h"
#include "plat/gdi.h"
#include "watermark_font.h"

namespace {

using jobtest::E;
using wmfont::Bytes;

std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }
void Be16(std::string& s, unsigned v) {
  s += char(v >> 8);
  s += char(v & 0xFF);
}

class WatermarkJob : public jobtest::JobHost {
 protected:
  void SetUp() override {
    JobHost::SetUp();
    font_ = wmfont::Build();
    WriteHostFile("drives/c/WINDOWS/Fonts/wmark.ttf", S(font_.file));
  }
  std::string Caller() const { return "@PJL COMMENT App Vers: " + ExeName() + " <Unknown Version>\n"; }
  void Profile(const std::string& value) {
    WriteHostFile("drives/c/WINDOWS/TM600.INI", "[Watermarks]\r\nfirst=" + value + "\r\n");
    dm_.priv.wWatermark = 1;
  }
  // The job of `pages` empty pages.
  std::string Job(int pages) {
    StartDoc();
    for (int i = 0; i < pages; ++i) {
      Put<LONG>(228, i);  // pages sent before this one
      DrvSplStartPage(job_);
      SendImage();
      SendDevmode();
      Put<LONG>(228, i + 1);
      SendImage();
      SendDevmode();
      DrvSplEndPage(job_);
    }
    EXPECT_TRUE(EndDoc());
    return Output();
  }

  // The PCL TrueType soft font of the test font as the watermark path sends
  // it: header, "PA", "GT" with cvt, gdir, head, hhea, hmtx, maxp.
  std::string OutlineFont() const {
    const auto& t = font_.tables;
    std::string h(72, '\0');
    auto put16 = [&](size_t at, unsigned v) {
      h[at] = char(v >> 8);
      h[at + 1] = char(v);
    };
    put16(0, 72);
    h[2] = 15;
    h[3] = 2;
    put16(8, 500);   // cell width
    put16(10, 700);  // cell height
    h[13] = 1;
    put16(14, 629);
    put16(16, 250);  // advance of the space
    h[25] = char(254);
    put16(34, 500);  // average width
    put16(38, 255);
    const std::string name = "Wmark Test";
    h.replace(48, name.size(), name);
    put16(64, 1000);
    put16(66, 300);  // strikeout position
    put16(68, 50);   // strikeout size
    h[70] = 1;
    std::string pa = "PA";
    Be16(pa, 10);
    for (int i = 1; i <= 10; ++i) pa += char(i);
    const char* order[] = {"cvt ", "gdir", "head", "hhea", "hmtx", "maxp"};
    const size_t keep[] = {0, 0, 54, 36, 0, 32};
    std::string dir, data;
    unsigned at = 12 + 16 * 6;
    for (int i = 0; i < 6; ++i) {
      if (std::string(order[i]) == "gdir") {
        dir += "gdir" + std::string(12, '\0');
        continue;
      }
      Bytes table = t.at(order[i]);
      if (keep[i]) table.resize(keep[i]);
      std::string e = S(font_.entries.at(order[i]));
      e[8] = char(at >> 24);
      e[9] = char(at >> 16);
      e[10] = char(at >> 8);
      e[11] = char(at);
      dir += e;
      std::string d = S(table);
      while (d.size() % 4) d += '\0';
      data += d;
      at += unsigned(d.size());
    }
    std::string gt = S(font_.offsetTable);
    gt[4] = 0;
    gt[5] = 6;
    gt += dir + data;
    std::string seg = "GT";
    Be16(seg, unsigned(gt.size()));
    std::string block = h + pa + seg + gt + "\xFF\xFF" + std::string(2, '\0') + std::string(1, '\0');
    unsigned sum = 0;
    for (size_t i = 64; i < block.size(); ++i) sum += BYTE(block[i]);
    block += char((256 - sum % 256) % 256);
    return E("~*c32766D~)s" + std::to_string(block.size()) + "W") + block + E("~(32766X~*c6F~*c5F");
  }
  // One TrueType character: code, glyph.
  std::string Glyph(unsigned code, unsigned glyph) const {
    const std::string g = S(wmfont::Glyphs()[glyph]);
    std::string d = {15, 0, 2, 15};
    Be16(d, unsigned(g.size() + 4));
    Be16(d, glyph);
    unsigned sum = 0;
    for (size_t i = 4; i < d.size(); ++i) sum += BYTE(d[i]);
    for (char c : g) sum += BYTE(c);
    return E("~*c" + std::to_string(code) + "E~(s" + std::to_string(g.size() + 10) + "W") + d + g +
           std::string(1, '\0') + char((256 - sum % 256) % 256);
  }
  static std::string Label(const std::string& text, const std::string& direction, int rop = 160) {
    return E("~%0BMC1," + std::to_string(rop) + "FTSP1IWPUPA2450,3200" + direction + "SBSD4,12FI32766LO5LB") + text +
           "\x03;LO21DIFT" + E("~%0A");
  }
  static std::string Delete() { return E("~*c32766D~*c2F"); }

  // The job with its page bodies: what the model sends around them.
  std::string Framed(const std::string& firstPage, const std::string& end) {
    std::string s = MinimalJob(Caller(), "", firstPage);
    const std::string tail = E("~*c1F~E~%-12345X");
    s.insert(s.size() - tail.size(), end);
    return s;
  }

  wmfont::Font font_;
};

TEST_F(WatermarkJob, OutlineWatermarkByteForByte) {
  Profile("0,0,0,0,-50,-50,0,400,0,12,Wmark Test,ABBA");
  const std::string out = Job(1);
  const std::string font = E("~%0A") + OutlineFont() + Glyph(65, 1) + Glyph(66, 2);
  EXPECT_EQ(out, Framed(font + Label("ABBA", "DI+1.000,+0.000"), Delete()));
}

TEST_F(WatermarkJob, CompositeGlyphSendsItsComponentsOnce) {
  // C is made of A's and B's glyphs; A comes first, so only B's glyph goes
  // out with code 65535. D's unmapped component always goes.
  Profile("0,0,0,0,-50,-50,0,400,0,12,Wmark Test,ACD");
  const std::string out = Job(1);
  const std::string font = E("~%0A") + OutlineFont() + Glyph(65, 1) + Glyph(67, 4) + Glyph(65535, 2) +
                           Glyph(68, 5) + Glyph(65535, 6);
  EXPECT_EQ(out, Framed(font + Label("ACD", "DI+1.000,+0.000"), Delete()));
}

TEST_F(WatermarkJob, SecondPageAndFirstPageOnly) {
  Profile("0,0,0,0,-50,-50,1800,400,0,12,Wmark Test,A");
  std::string two = Job(2);
  const std::string label = Label("A", "DI-0.999,+0.000");
  // The font once, the label on both pages, the deletion once.
  size_t first = two.find(label), second = two.find(label, first + 1);
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_EQ(two.find(E("~*c32766D~)s")), two.rfind(E("~*c32766D~)s")));
  EXPECT_EQ(two.find(Delete()), two.rfind(Delete()));

  jobtest::JobHost::TearDown();
  jobtest::JobHost::SetUp();
  WriteHostFile("drives/c/WINDOWS/Fonts/wmark.ttf", S(font_.file));
  Profile("0,0,0,0,-50,-50,1800,400,0,12,Wmark Test,A");
  dm_.priv.bWmFirstPageOnly = 1;
  std::string once = Job(2);
  first = once.find(label);
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(once.find(label, first + 1), std::string::npos);
}

TEST_F(WatermarkJob, MissingFontFileGivesNoWatermarkAndNoDeletion) {
  // The registry names a file that is not there, and nothing carries the
  // face: the job prints without a watermark, and says so by sending none
  // of its commands.
  WriteHostFile("fontsreg.conf", "-Wmark Test (TrueType)\nOther (TrueType)=missing.ttf\nArial (TrueType)=gone.ttf\n");
  Profile("0,0,0,0,-50,-50,0,400,0,12,Wmark Test,ABBA");
  const std::string out = Job(2);
  EXPECT_EQ(out.find("32766"), std::string::npos);
  EXPECT_EQ(out.find("LB"), std::string::npos);
}

// The length of the n-th directory entry (in tag order) of a font file.
void SetTableLength(Bytes& file, const std::string& tag, uint32_t length) {
  for (size_t at = 12; at + 16 <= file.size(); at += 16)
    if (std::string(file.begin() + at, file.begin() + at + 4) == tag) {
      for (int i = 0; i < 4; ++i) file[at + 12 + i] = uint8_t(length >> (24 - 8 * i));
      return;
    }
}

TEST_F(WatermarkJob, TableOutsideTheFileSendsNoHalfHeader) {
  // "hmtx" runs past the end of the file: nothing of the font goes out (no
  // font command whose data the printer would take from the job).
  Bytes broken = font_.file;
  SetTableLength(broken, "hmtx", 0x00FFFFFF);
  WriteHostFile("drives/c/WINDOWS/Fonts/wmark.ttf", S(broken));
  Profile("0,0,0,0,-50,-50,0,400,0,12,Wmark Test,ABBA");
  const std::string out = Job(2);
  EXPECT_EQ(out.find("32766"), std::string::npos);
  EXPECT_EQ(out.find("LB"), std::string::npos);
}

TEST_F(WatermarkJob, GlyphOutsideItsTableDeletesTheFont) {
  // The header is sent, the first glyph cannot be: the font is deleted at
  // once, nothing is drawn, and the next page tries again.
  Bytes broken = font_.file;
  SetTableLength(broken, "glyf", 20);
  WriteHostFile("drives/c/WINDOWS/Fonts/wmark.ttf", S(broken));
  Profile("0,0,0,0,-50,-50,0,400,0,12,Wmark Test,A");
  const std::string out = Job(2);
  const std::string header = OutlineFont();
  const size_t first = out.find(header);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(out.compare(first + header.size(), Delete().size(), Delete()), 0);
  const size_t second = out.find(header, first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(out.compare(second + header.size(), Delete().size(), Delete()), 0);
  EXPECT_EQ(out.find(Delete(), second + header.size() + 1), std::string::npos);
  EXPECT_EQ(out.find("LB"), std::string::npos);
}

TEST_F(WatermarkJob, UnknownFaceFallsBackToArial) {
  WriteHostFile("fontsreg.conf", "Arial (TrueType)=wmark.ttf\n");
  Profile("0,0,0,0,-50,-50,0,400,0,12,Nowhere,A");
  const std::string out = Job(1);
  EXPECT_NE(out.find(Glyph(65, 1)), std::string::npos);
  EXPECT_EQ(std::u16string(WM.face), u"Arial");  // the watermark now names Arial
  EXPECT_NE(out.find(Delete()), std::string::npos);
}

// The bitmap font: each distinct character of the text once, in code
// order, from the screen context's rotated glyph bitmaps.
TEST_F(WatermarkJob, BitmapWatermarkByteForByte) {
  Profile("0,0,0,0,-50,-50,0,400,0,12,@Wmark Test,BAB");
  const std::string out = Job(1);

  // What the screen context gives for the font the watermark asks for.
  HDC dc = GetDC(nullptr);
  HFONT probe = CreateFontW(100, 0, 0, 0, 400, 0, 0, 0, 1, 8, 0, 0, 2, u"@Wmark Test");
  HGDIOBJ stock = SelectObject(dc, probe);
  TEXTMETRICW tm = {};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, stock);
  DeleteObject(probe);
  HFONT font = CreateFontW(100, LONG(std::floor(tm.tmAveCharWidth * 1.146)), 0, 0, 400, 0, 0, 0, 1, 8, 0, 0, 2,
                           u"@Wmark Test");
  SelectObject(dc, font);
  GetTextMetricsW(dc, &tm);
  const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  std::string chars;
  LONG advance[2] = {};
  for (WCHAR ch : {u'A', u'B'}) {
    GLYPHMETRICS gm = {};
    const DWORD size = GetGlyphOutlineW(dc, ch, GGO_BITMAP, &gm, 0, nullptr, &identity);
    std::vector<BYTE> bits(size);
    GetGlyphOutlineW(dc, ch, GGO_BITMAP, &gm, size, bits.data(), &identity);
    advance[ch - u'A'] = gm.gmCellIncX;
    const unsigned w = gm.gmBlackBoxX, hgt = gm.gmBlackBoxY, stride = (w + 31) / 32 * 4, row = (w + 7) / 8;
    std::string desc = {4, 0, 14, 1, 0, 0};
    Be16(desc, unsigned(gm.gmptGlyphOrigin.x));
    Be16(desc, unsigned(gm.gmptGlyphOrigin.y));
    Be16(desc, w);
    Be16(desc, hgt);
    Be16(desc, 4 * unsigned(std::hypot(gm.gmCellIncX, gm.gmCellIncY)));
    chars += E("~*c" + std::to_string(int(ch)) + "E~(s" + std::to_string(16 + row * hgt) + "W") + desc;
    for (unsigned y = 0; y < hgt; ++y) chars.append(reinterpret_cast<const char*>(&bits[y * stride]), row);
  }
  GLYPHMETRICS x = {};
  GetGlyphOutlineW(dc, u'x', GGO_BITMAP, &x, 0, nullptr, &identity);
  SelectObject(dc, stock);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);

  // Format 20 on PCL 5e: 68 bytes with the resolutions.
  std::string h(68, '\0');
  auto put16 = [&](size_t at, unsigned v) {
    h[at] = char(v >> 8);
    h[at + 1] = char(v);
  };
  put16(0, 68);
  h[2] = 20;
  h[3] = 2;
  put16(6, unsigned(tm.tmAscent));
  put16(8, unsigned(tm.tmMaxCharWidth));
  put16(10, unsigned(tm.tmHeight));
  h[13] = 1;
  put16(14, 629);
  put16(16, 4 * unsigned(tm.tmAveCharWidth));
  const unsigned H = 4 * (600 * 1200 / 72);  // 12 points in 1/100 point
  put16(18, H / 100);
  put16(20, unsigned(x.gmCellIncX));
  h[25] = char(254);
  put16(38, 255);
  h[41] = char((H % 100) * 1024 / 400);
  h.replace(48, 11, "@Wmark Test");
  put16(64, 600);
  put16(66, 600);
  const std::string header = E("~%0A~*c32766D~)s68W") + h + E("~(32766X~*c6F~*c5F") + chars;

  // Drawing: centre 2450,3200 moved by the start offset, then each
  // character's advance.
  const LONG half = LONG(std::floor(std::hypot(double(advance[1] * 2 + advance[0]), 0.0))) / 2;
  const LONG t = tm.tmHeight / 2 - tm.tmAscent;
  LONG px = 2450 - half, py = 3200 - t;
  std::string draw = E("~*v0T~*l160O~*v0N~*v1O~(32766X");
  for (char c : std::string("BAB")) {
    draw += E("~*p" + std::to_string(px) + "x" + std::to_string(py) + "Y") + c;
    px += advance[c - 'A'];
  }
  EXPECT_EQ(out, Framed(header + draw, Delete()));
}


TEST_F(WatermarkJob, ColourDeviceUsesAPaletteEntry) {
  dm_.priv.wEmulation = EMU_PCL5E | EMU_COLOR;
  Profile("0,0,0,0,50,0,0,400,0,12,Wmark Test,A");
  const std::string body = "IWPUPA2450,3200DI+1.000,+0.000SBSD4,12FI32766LO5LBA\x03;LO21DI";
  // Palette 9 in use: it stays in use.
  Put<BYTE>(8016, 9);
  std::string out = Job(1);
  EXPECT_NE(out.find(E("~%0BMC1,160~%0A~&p9S~*p0P~%0BPC1,255,0,0SP1FT") + body + "SP" + E("~%0A")),
            std::string::npos);
}

TEST_F(WatermarkJob, ColourDeviceSelectsThePaletteInUseAgain) {
  dm_.priv.wEmulation = EMU_PCL5E | EMU_COLOR;
  Profile("0,0,0,0,50,0,0,400,0,12,Wmark Test,A");
  Put<BYTE>(8016, 0);
  Put<SHORT>(PDEV_OFF_PEN, 2);
  std::string out = Job(1);
  EXPECT_NE(out.find("LO21DISP2" + E("~%0A~*p1P~&p0S")), std::string::npos);
}

TEST_F(WatermarkJob, OpaqueGrayWatermarkOnAMonochromeDevice) {
  // Gray 127: a user-defined pattern from the job's halftone.
  Profile("0,0,0,0,-50,0,0,400,0,12,Wmark Test,A");
  std::string out = Job(1);
  const size_t label = out.find(E("~%0BMC1,160"));
  ASSERT_NE(label, std::string::npos);
  const size_t pattern = out.find(E("~*c2g"), label);
  EXPECT_NE(pattern, std::string::npos);
  EXPECT_NE(out.find(E("~%0BFT22,2SP1IWPUPA2450,3200"), pattern), std::string::npos);
}

TEST_F(WatermarkJob, LargeBitmapCharacterGoesInBlocksOfWholeRows) {
  Profile("0,0,0,0,-50,-50,0,400,0,200,@Wmark Test,A");
  const std::string out = Job(1);
  size_t at = out.find(E("~*c65E"));
  ASSERT_NE(at, std::string::npos);
  at += 6;
  // The first block carries the descriptor; the others a 2-byte head.
  unsigned width = 0, height = 0, rows = 0, blocks = 0, stride = 0, row = 0;
  while (out.compare(at, 3, E("~(s")) == 0) {
    const size_t w = out.find('W', at);
    const unsigned n = unsigned(std::stoul(out.substr(at + 3, w - at - 3)));
    const BYTE* head = reinterpret_cast<const BYTE*>(out.data() + w + 1);
    unsigned data;
    if (blocks == 0) {
      ASSERT_EQ(head[0], 4);
      ASSERT_EQ(head[1], 0);
      width = unsigned(head[10] << 8 | head[11]);
      height = unsigned(head[12] << 8 | head[13]);
      stride = (width + 31) / 32 * 4;
      row = (width + 7) / 8;
      data = n - 16;
    } else {
      ASSERT_EQ(head[0], 4);
      ASSERT_EQ(head[1], 1);
      data = n - 2;
    }
    ASSERT_EQ(data % row, 0u);
    const unsigned blockRows = data / row;
    if (rows + blockRows < height) {
      EXPECT_EQ(blockRows, 16384 / stride);
    }
    rows += blockRows;
    ++blocks;
    at = w + 1 + n;
  }
  EXPECT_EQ(rows, height);
  EXPECT_GT(blocks, 1u);
  EXPECT_GT(stride * height, 16384u);
}


// A reordered job: the font data sits between tags 8 and 0, the deletion
// between tags 9 and 0; the replay sends the font once before the page.
std::vector<DWORD> TagTypes(const std::string& bytes) {
  std::vector<DWORD> types;
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    DWORD t;
    std::memcpy(&t, bytes.data() + i, 4);
    types.push_back(t);
  }
  return types;
}

std::string ReadPlat(const std::u16string& name) {
  HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string s;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
  CloseHandle(h);
  return s;
}

TEST_F(WatermarkJob, ReorderedJobBracketsTheFontAndTheDeletion) {
  SortCount = 0;
  WritePrivateProfileStringW(u"DebugFlags", u"KEEPSORT", u"1", u"Tessamar.INI");
  Put<LONG>(PDEV_OFF_LAYOUT + offsetof(LAYOUT, aSel) + 4 * SEL_REORDER, REORDER_REVERSE_STACK);
  Profile("0,0,0,0,-50,-50,0,400,0,12,Wmark Test,AB");
  const std::string out = Job(1);
  WCHAR dir[260] = {};
  ASSERT_GT(DRVLIB_GetTempPathW(260, dir), 0u);
  const std::vector<DWORD> types = TagTypes(ReadPlat(std::u16string(dir) + u"\\QRXT0000.SRT"));
  EXPECT_EQ(types, (std::vector<DWORD>{1, 0, 3, 4, 0, 6, 8, 0, 0, 5, 0, 0, 9, 0, 2, 0}));
  const std::string font = E("~%0A") + OutlineFont() + Glyph(65, 1) + Glyph(66, 2);
  const size_t at = out.find(font);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out.find(font, at + 1), std::string::npos);
  EXPECT_LT(at, out.find(E("~%0BMC1,160")));
  EXPECT_NE(out.find(Delete()), std::string::npos);
}

TEST_F(WatermarkJob, ReorderedJobBracketsAFailedFontStep) {
  SortCount = 0;
  WritePrivateProfileStringW(u"DebugFlags", u"KEEPSORT", u"1", u"Tessamar.INI");
  Put<LONG>(PDEV_OFF_LAYOUT + offsetof(LAYOUT, aSel) + 4 * SEL_REORDER, REORDER_REVERSE_STACK);
  Profile("0,0,0,0,-50,-50,0,400,0,12,Nowhere,AB");
  WriteHostFile("fontsreg.conf", "-Wmark Test (TrueType)\n");
  const std::string out = Job(1);
  WCHAR dir[260] = {};
  ASSERT_GT(DRVLIB_GetTempPathW(260, dir), 0u);
  const std::vector<DWORD> types = TagTypes(ReadPlat(std::u16string(dir) + u"\\QRXT0000.SRT"));
  EXPECT_EQ(types, (std::vector<DWORD>{1, 0, 3, 4, 0, 6, 8, 0, 0, 5, 0, 0, 2, 0}));
  EXPECT_EQ(out.find("32766"), std::string::npos);
}

}  // namespace
