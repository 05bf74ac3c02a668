// Soft-font download: TrueType and bitmap font headers, the soft-font table
// with its restart, face lookup in collections, and the glyphs sent on first
// use, as printer bytes of a device on the sample printer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../vector/ttf_builder.h"
#include "gfx_fixture.h"
#include "plat/text.h"
#include "vector/text.h"

namespace {

using ttfb::Bytes;

// ESC begins the PCL commands compared below; joining it on as a string keeps it apart from the
// digits that follow, which could otherwise be read as part of a hex escape.
const std::string E = "\x1b";

// Spells bytes as upper-case hex pairs with one space between them, so that a failed comparison is
// readable. The cast to BYTE comes before the shift because char may be signed: 0xFE would
// otherwise shift as a negative number and index outside the digits.
std::string Hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i) out += ' ';
    out += digits[static_cast<BYTE>(s[i]) >> 4];
    out += digits[static_cast<BYTE>(s[i]) & 15];
  }
  return out;
}

// A TrueType face as the engine describes it: the image, the metrics with
// the face name and the font object.
struct TTFace {
  // The font object's pvTrueTypeHost points into this vector. A copied TTFace would still point at
  // the source's bytes, so the tests build faces in place, hold them by pointer and pass them by
  // reference.
  Bytes image;
  // The name must sit in the same block as the metrics, because dpwszFaceName is a byte offset
  // from the start of that block and not a pointer.
  struct {
    IFIMETRICS ifi;
    char16_t name[40];
  } metrics{};
  FONTOBJ fo{};
  // The two numbers are the font key and the TrueType key by which the soft-font table recognises
  // a font. Give faces different pairs when a test needs separate entries; equal ones share an
  // entry and send no second header.
  explicit TTFace(Bytes img, const std::u16string& face = u"Tiny", ULONG uniq = 1, ULONG ttUniq = 1)
      : image(std::move(img)) {
    IFIMETRICS& i = metrics.ifi;
    i.cjThis = sizeof metrics;
    i.dpwszFaceName = offsetof(decltype(metrics), name);
    // Copies the terminating zero too, two bytes a character. The name field has 40 places and
    // nothing checks the length, so a face name may have at most 39 characters.
    std::memcpy(metrics.name, face.c_str(), (face.size() + 1) * 2);
    i.usWinWeight = 700;
    i.fwdUnitsPerEm = 2048;
    i.fwdWinAscender = 1854;
    i.fwdAveCharWidth = 1000;
    i.fwdXHeight = 1082;
    i.fwdStrikeoutSize = 100;
    i.fwdStrikeoutPosition = 500;
    // Left, top, right, bottom in font units with y upwards: 1900 + 100 wide and 1800 + 200 high.
    // These are the 2000 x 2000 cell (07 D0 twice) that the TrueType header test expects.
    i.rclFontBox = {-100, 1800, 1900, -200};
    const BYTE panose[10] = {2, 11, 6, 4, 2, 2, 2, 2, 2, 4};
    std::memcpy(&i.panose, panose, 10);
    fo.iUniq = uniq;
    fo.iTTUniq = ttUniq;
    fo.flFontType = FO_TYPE_TRUETYPE;
    fo.pvTrueTypeHost = image.data();
    fo.cjTrueTypeHost = static_cast<ULONG>(image.size());
  }
};

// Opens a document on a device and drives the font and character downloads directly. TrueType or
// Bitmap selects a font and fills fsi_; Char then uses that state for the face in current_, which
// a test must set itself. Out hands over the printer bytes since it was last called, so a test
// calls it to drop the bytes it does not want to compare.
class SoftFont : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    ASSERT_NE(Enable([](ENVDEVMODE& dm) { dm.priv.bDownloadMethod = 1; }), nullptr);
    ASSERT_TRUE(DrvStartDoc(surface_, nullptr, 1));
    pdev_->layout.aSel[SEL_REORDER] = 0x800;  // printer bytes reach the spy
    pdev_->bOutputMode = OUTPUTMODE_PCL;
    std::strcpy(pdev_->szFaceName, "Tiny");
    // Drops what the document start wrote, so that the first Out of a test begins with the font's
    // own commands.
    Out();
  }
  // Every printer byte since the last call.
  std::string Out() {
    // Bytes already sent to the job are older than those still in the output buffer, so the
    // records come first. Both stores are emptied afterwards; leaving either one filled would make
    // its bytes show up again in the next comparison.
    std::string all;
    for (const std::string& r : spy::Records(SPLWRITE_PDLDATA)) all += r;
    all.append(reinterpret_cast<const char*>(pdev_->abOut), pdev_->cbOut);
    pdev_->cbOut = 0;
    spy::ClearLog();
    return all;
  }
  // Clears the table pointers and the selection record before the call, and leaves them filled for
  // Char. Anything a test sets in fsi_ or tables_, such as an open label, must therefore be set
  // after this call.
  BOOL TrueType(TTFace& face, DWORD size = 1200) {
    std::memset(&tables_, 0, sizeof tables_);
    std::memset(&fsi_, 0, sizeof fsi_);
    fsi_.pifi = &face.metrics.ifi;
    fsi_.dwPointSize = size;
    fsi_.dwFontType = FO_TYPE_TRUETYPE;
    return PCLTrueTypeFont(pdev_, &face.fo, &tables_, &fsi_);
  }
  // Like TrueType, but with the bitmap flag, and tables_ keeps what it held. The size is in
  // hundredths of a point here too: 1200 is 12 point.
  BOOL Bitmap(TTFace& face, DWORD size = 1200) {
    std::memset(&fsi_, 0, sizeof fsi_);
    fsi_.pifi = &face.metrics.ifi;
    fsi_.dwPointSize = size;
    fsi_.bBitmap = TRUE;
    return PCLBitmapFont(pdev_, &face.fo, &fsi_);
  }
  // Read from the device each time: the table's capacity changes as fonts are added and when it
  // restarts, so do not keep the pointer across a font call.
  SOFTFONTENTRY* Entries() { return static_cast<SOFTFONTENTRY*>(pdev_->pSoftFonts); }
  // The entry of the font selected last.
  SOFTFONTENTRY* Current() {
    // Finds the entry by the selected id, not by position, since the last entry need not be the
    // selected one. The result is null when no id matches, and the tests that read marks through
    // it do not check, so a font must have been selected first.
    for (DWORD i = 0; i < pdev_->cSoftFonts; ++i)
      if (Entries()[i].dwFontId == pdev_->dwFontId) return &Entries()[i];
    return nullptr;
  }
  // Sends one character of the selected font. Without a definition the glyph position carries no
  // image, so a bitmap font has to fetch it from the engine. The glyph handle and the character
  // code are separate: the code is where the printer stores the glyph.
  BOOL Char(DWORD code, HGLYPH hg, WCHAR unicode = 0, void* definition = nullptr) {
    GLYPHPOS gp{hg, definition, {0, 0}};
    fsi_.wUnicode = unicode;
    return PCLDownloadChar(pdev_, &current_->fo, &gp, Current(), &tables_, &fsi_, code);
  }
  TTFTABLES tables_{};
  FONTSELECTINFO fsi_{};
  TTFace* current_ = nullptr;
};

// Replaces the minimal font's OS/2 table so that the width class is 3 and the strikeout is 100
// thick at 500, the same strikeout values as in TTFace's metrics.
ttfb::Font TinyFont() {
  ttfb::Font f = ttfb::Minimal();
  f["OS/2"] = ttfb::OS2(3, 1000, 100, 500, {});
  return f;
}

// The font block behind "<ESC>)s%dW" at the start of `out`; its length.
std::string FontBlock(const std::string& out, size_t* at) {
  // Takes the byte count from between ")s" and "W" and cuts out that many bytes, so a W inside the
  // binary data does no harm. Without a header it returns an empty string and leaves *at alone;
  // check the block's size before using the position.
  const size_t start = out.find(E + ")s");
  if (start == std::string::npos) return {};
  const size_t w = out.find('W', start);
  const size_t n = std::stoul(out.substr(start + 3, w - start - 3));
  *at = start;
  return out.substr(w + 1, n);
}

TEST_F(SoftFont, NewTrueTypeFontSendsItsHeaderAndSelectsIt) {
  TTFace face(TinyFont().Build());
  ASSERT_TRUE(TrueType(face));
  const std::string out = Out();
  size_t at = 0;
  const std::string block = FontBlock(out, &at);
  // Fixed header 72, PANOSE segment 14 (id, size, ten bytes), head of the font data segment 4, its
  // data 228, closing segment 4, reserved byte and checksum 2: 324 in all. The data is a 12-byte
  // offset table, five directory entries of 16, and the tables padded to four bytes, so that a
  // 54-byte "head" takes 56.
  ASSERT_EQ(block.size(), 72u + 14 + 4 + (12 + 5 * 16 + 56 + 36 + 12 + 32) + 4 + 2);
  EXPECT_EQ(out.substr(0, at), E + "(19U" + E + "*c50D");
  // The id is set before the header, which is stored under it; the size and the selection follow.
  // In the header the symbol set 19U appears as 02 75: 19 x 32 + 21 = 629, U being the 21st
  // letter.
  EXPECT_EQ(out.substr(at), E + ")s" + std::to_string(block.size()) + "W" + block + E + "(s12.00V" + E + "(50X");
  // Cell 2000 x 2000, pitch = advance of the space (glyph 1: 600), width
  // type of class 3, weight 700, text width, name, em, strikeout.
  EXPECT_EQ(Hex(block.substr(0, 26)),
            "00 48 0F 02 00 00 00 00 07 D0 07 D0 00 01 02 75 02 58 00 00 00 00 FE 00 03 FE");
  EXPECT_EQ(Hex(block.substr(32, 8)), "00 00 03 E8 00 00 00 FF");
  EXPECT_EQ(block.substr(48, 16), std::string("Tiny\0\0\0\0\0\0\0\0\0\0\0\0", 16));
  EXPECT_EQ(Hex(block.substr(64, 8)), "08 00 01 F4 00 64 01 00");
  EXPECT_EQ(Hex(block.substr(72, 14)), "50 41 00 0A 02 0B 06 04 02 02 02 02 02 04");
  EXPECT_EQ(Hex(block.substr(90, 12)), "00 01 00 00 00 05 00 80 00 03 00 20");
  // The last byte is chosen so that everything from byte 64 on adds up to a multiple of 256; the
  // 64 bytes before it are not part of the sum.
  unsigned sum = 0;
  for (size_t i = 64; i < block.size(); ++i) sum += static_cast<BYTE>(block[i]);
  EXPECT_EQ(sum % 256, 0u);
  EXPECT_FALSE(fsi_.bFormat16);
  // The table entry.
  ASSERT_EQ(pdev_->cSoftFonts, 1u);
  const SOFTFONTENTRY& e = Entries()[0];
  EXPECT_EQ(e.dwFontId, 50u);
  EXPECT_EQ(e.dwFlags, SOFTFONT_TRUETYPE);
  EXPECT_EQ(e.dwPointSize, 1200u);
  EXPECT_EQ(e.bDownloadMethod, 1);
  EXPECT_STREQ(e.szFaceName, "Tiny");
  EXPECT_EQ(pdev_->dwNextSoftFontId, 51u);
  EXPECT_EQ(pdev_->dwFontId, 50u);
  EXPECT_EQ(pdev_->lPointSize, 1200);
  EXPECT_EQ(pdev_->glyphMap.wEncodingId, 1);
}

TEST_F(SoftFont, LeavesHPGLFirst) {
  TTFace face(TinyFont().Build());
  pdev_->bOutputMode = OUTPUTMODE_HPGL;
  ASSERT_TRUE(TrueType(face));
  EXPECT_EQ(Out().substr(0, 3), E + "%0");  // then PCL commands only
  EXPECT_EQ(pdev_->bOutputMode, OUTPUTMODE_PCL);
}

TEST_F(SoftFont, OneTrueTypeFontAtTwoSizesChangesOnlyTheSize) {
  TTFace face(TinyFont().Build());
  ASSERT_TRUE(TrueType(face, 1200));
  Out();
  ASSERT_TRUE(TrueType(face, 1000));
  // A TrueType font is scalable, so a new size needs no new header: the one entry stays and takes
  // over the size. The same size once more costs no bytes at all.
  EXPECT_EQ(Out(), E + "(s10.00V" + E + "(50X");
  ASSERT_TRUE(TrueType(face, 1000));
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(pdev_->cSoftFonts, 1u);
  EXPECT_EQ(Entries()[0].dwPointSize, 1000u);
}

TEST_F(SoftFont, SwitchingBackNamesTheIdAgain) {
  TTFace a(TinyFont().Build(), u"Tiny", 1, 1), b(TinyFont().Build(), u"Tiny", 2, 2);
  ASSERT_TRUE(TrueType(a));
  ASSERT_TRUE(TrueType(b));
  Out();
  ASSERT_TRUE(TrueType(a));
  // The id goes out as well as the selection, because later character downloads go to the id last
  // named. No size command is needed, as both fonts were used at 12 point. The glyph map must
  // return to the first face's image as well, or codes would be looked up in the second one.
  EXPECT_EQ(Out(), E + "*c50D" + E + "(50X");
  EXPECT_EQ(pdev_->glyphMap.pGlyphIds >= a.image.data() && pdev_->glyphMap.pGlyphIds < a.image.data() + a.image.size(),
            true);
}

TEST_F(SoftFont, EntriesMatchByKeysSimulationAndMethod) {
  const Bytes img = TinyFont().Build();
  TTFace plain(img, u"Tiny", 1, 7), sameUniq(img, u"Tiny", 1, 8), otherRealization(img, u"Tiny", 2, 7),
      bold(img, u"Tiny", 3, 7);
  bold.fo.flFontType |= FO_SIM_BOLD;
  ASSERT_TRUE(TrueType(plain));
  ASSERT_TRUE(TrueType(sameUniq));          // same font key
  ASSERT_TRUE(TrueType(otherRealization));  // same TrueType key and simulations
  // The three faces share one entry: the second has the same font key, the third the same TrueType
  // key. Simulated bold differs on the printer, so it gets its own entry although its TrueType key
  // is the same.
  EXPECT_EQ(pdev_->cSoftFonts, 1u);
  ASSERT_TRUE(TrueType(bold));  // same TrueType key, bold simulated
  EXPECT_EQ(pdev_->cSoftFonts, 2u);
  EXPECT_EQ(Entries()[1].dwFlags, FO_SIM_BOLD | SOFTFONT_TRUETYPE);
  // Another download method makes a new entry and header.
  Out();
  pdev_->pDevmode->priv.bDownloadMethod = 0x11;
  ASSERT_TRUE(TrueType(plain));
  EXPECT_EQ(pdev_->cSoftFonts, 3u);
  EXPECT_NE(Out().find(E + "*c52D" + E + ")s"), std::string::npos);
}

TEST_F(SoftFont, TheHundredAndEleventhFontRestartsTheTable) {
  const Bytes img = TinyFont().Build();
  std::vector<TTFace*> faces;
  // Keys run from 100 to 210, all different, so each face needs an entry of its own.
  for (ULONG i = 0; i < 111; ++i) faces.push_back(new TTFace(img, u"Tiny", 100 + i, 100 + i));
  for (int i = 0; i < 110; ++i) ASSERT_TRUE(TrueType(*faces[i])) << i;
  EXPECT_EQ(pdev_->cSoftFonts, 110u);
  EXPECT_EQ(pdev_->cSoftFontCapacity, 110u);
  EXPECT_EQ(Out().find(E + "*c1F"), std::string::npos);
  ASSERT_TRUE(TrueType(*faces[110]));
  const std::string out = Out();
  // The restart deletes the temporary soft fonts in the printer and empties the table, but the ids
  // go on: 110 fonts took 50 to 159, so this one gets 160. The capacity falls back from 110 to 5.
  EXPECT_EQ(out.substr(0, 12), E + "*c1F" + E + "*c160D");
  EXPECT_EQ(pdev_->cSoftFonts, 1u);
  EXPECT_EQ(pdev_->cSoftFontCapacity, 5u);
  EXPECT_EQ(Entries()[0].dwFontId, 160u);
  EXPECT_EQ(Entries()[0].dwFontKey, 210u);
  // A font of before the restart is sent again under a new id.
  ASSERT_TRUE(TrueType(*faces[0]));
  EXPECT_NE(Out().find(E + "*c161D" + E + ")s"), std::string::npos);
  for (TTFace* f : faces) delete f;
}

TEST_F(SoftFont, UnusableFontsFailAndGiveTheIdBack) {
  ttfb::Font noHhea = TinyFont();
  noHhea.tables.erase("hhea");
  ttfb::Font noCmap = TinyFont();
  noCmap.tables.erase("cmap");
  const Bytes good = TinyFont().Build();
  struct Case {
    const char* what;
    Bytes image;
    std::string out;
  } cases[] = {
      {"no hhea", noHhea.Build(), E + "(19U" + E + "*c50D"},
      {"no cmap", noCmap.Build(), E + "(19U" + E + "*c50D"},
      {"maxp past the end", Bytes(good.begin(), good.end() - 40), E + "(19U" + E + "*c50D"},
      {"directory past the end", Bytes(good.begin(), good.begin() + 40), ""},
      {"offset table only", Bytes(good.begin(), good.begin() + 11), ""},
  };
  for (const Case& c : cases) {
    TTFace face(c.image);
    // Forgets the symbol set so that each case sends it again; otherwise the expected bytes would
    // depend on the cases run before. The first three faces fail after the symbol set and id have
    // gone out, the truncated directories before any byte.
    pdev_->dwPCLSymbolSet = 0;
    EXPECT_FALSE(TrueType(face)) << c.what;
    EXPECT_EQ(Out(), c.out) << c.what;
    EXPECT_EQ(pdev_->cSoftFonts, 0u) << c.what;
    EXPECT_EQ(pdev_->dwNextSoftFontId, 50u) << c.what;
  }
  TTFace none(good);
  none.fo.pvTrueTypeHost = nullptr;
  EXPECT_FALSE(TrueType(none));
  EXPECT_EQ(Out(), "");
  TTFace face(good);
  // After all the failures a good font still gets id 50, which shows that none of them used up an
  // id.
  ASSERT_TRUE(TrueType(face));
  EXPECT_EQ(Entries()[0].dwFontId, 50u);
}

TEST_F(SoftFont, AFailedHeaderWriteTakesTheEntryBack) {
  // The Liberation header is larger than the output buffer, so it reaches
  // the job stream, which refuses it.
  TTFace face(ttfb::ReadFile("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"));
  ASSERT_FALSE(face.image.empty());
  spy::Fail("Write");
  EXPECT_FALSE(TrueType(face));
  EXPECT_EQ(pdev_->cSoftFonts, 0u);
  EXPECT_EQ(pdev_->dwNextSoftFontId, 50u);
}

TEST_F(SoftFont, TheGlyphMapFollowsTheFontAndItsImage) {
  ttfb::Font noCmap = TinyFont();
  noCmap.tables.erase("cmap");
  TTFace a(TinyFont().Build(), u"Tiny", 1, 1), b(TinyFont().Build(), u"Tiny", 2, 2);
  ASSERT_TRUE(TrueType(a));
  // The same font handed over at another address: the map is rebuilt there.
  TTFace moved(a.image, u"Tiny", 1, 1);
  // The keys match the known entry, so no second one is made, but this face holds its own copy of
  // the image. A map still pointing into the old copy would dangle once that copy is freed.
  ASSERT_TRUE(TrueType(moved));
  EXPECT_TRUE(pdev_->glyphMap.pGlyphIds >= moved.image.data() &&
              pdev_->glyphMap.pGlyphIds <= moved.image.data() + moved.image.size());
  EXPECT_EQ(pdev_->cSoftFonts, 1u);
  // Back to a known font whose character map cannot be read: the id command
  // goes out, then the call fails.
  ASSERT_TRUE(TrueType(b));
  Out();
  TTFace broken(noCmap.Build(), u"Tiny", 1, 1);
  EXPECT_FALSE(TrueType(broken));
  EXPECT_EQ(Out(), E + "*c50D");
}

TEST_F(SoftFont, CollectionFaceByFullName) {
  ttfb::Font one = TinyFont(), two = TinyFont();
  one["name"] = ttfb::Name(u"Face One");
  two["name"] = ttfb::Name(u"Face Two");
  two["hmtx"] = ttfb::Hmtx({500, 800, 700});  // space advance 800
  const Bytes ttc = ttfb::Collection({one, two});
  struct Case {
    std::u16string face;
    const char* pitch;
  } cases[] = {{u"Face Two", "03 20"}, {u"Face One", "02 58"}, {u"Nothing", "02 58"}, {u"Face Tw", "02 58"}};
  ULONG uniq = 1;
  for (const Case& c : cases) {
    TTFace face(ttc, c.face, uniq, uniq);
    // Each case needs new keys. With old ones the font would count as known and send no header,
    // and substr(16, 2) on the empty block would throw. The pitch tells the faces apart: 03 20 is
    // the second face's space of 800, 02 58 the first one's 600; a missing or partial name falls
    // back to the first.
    ++uniq;
    ASSERT_TRUE(TrueType(face));
    size_t at = 0;
    EXPECT_EQ(Hex(FontBlock(Out(), &at).substr(16, 2)), c.pitch);
  }
}

TEST_F(SoftFont, LiberationFontsGoOutWhole) {
  for (const char* path : {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                           "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"}) {
    TTFace face(ttfb::ReadFile(path), u"Liberation Sans", 9, 9);
    ASSERT_FALSE(face.image.empty()) << path;
    // Both files are used with the same keys, so the table is emptied by hand; otherwise the
    // second file would match the first one's entry and send no header.
    pdev_->cSoftFonts = 0;
    ASSERT_TRUE(TrueType(face)) << path;
    size_t at = 0;
    const std::string block = FontBlock(Out(), &at);
    ASSERT_GT(block.size(), 72u) << path;
    // cvt, fpgm, gdir, head, hhea, hmtx, maxp, prep.
    EXPECT_EQ(Hex(block.substr(90 + 4, 2)), "00 08") << path;
    unsigned sum = 0;
    for (size_t i = 64; i < block.size(); ++i) sum += static_cast<BYTE>(block[i]);
    EXPECT_EQ(sum % 256, 0u) << path;
    // "A" is sent from "glyf" with its checksum.
    current_ = &face;
    const WORD glyph = CharToGlyphIndex(&pdev_->glyphMap, 'A');
    ASSERT_NE(glyph, 0);
    ASSERT_TRUE(Char('A', glyph));
    const std::string c = Out();
    ASSERT_EQ(c.substr(0, 8), E + "*c65E" + E + "(");
    const size_t w = c.find('W');
    const size_t n = std::stoul(c.substr(9, w - 9));
    ASSERT_EQ(c.size(), w + 1 + n) << path;
    const std::string ch = c.substr(w + 1);
    EXPECT_EQ(Hex(ch.substr(0, 4)), "0F 00 02 0F");
    // The size field leaves out the four bytes before it and the two closing ones, hence n - 6.
    // The checksum runs from the size field on and ends up at zero modulo 256.
    EXPECT_EQ(static_cast<size_t>(static_cast<BYTE>(ch[4]) << 8 | static_cast<BYTE>(ch[5])), n - 6);
    sum = 0;
    for (size_t i = 4; i < ch.size(); ++i) sum += static_cast<BYTE>(ch[i]);
    EXPECT_EQ(sum % 256, 0u);
    EXPECT_EQ(ch[ch.size() - 2], 0);
  }
}

// ---- Bitmap soft fonts ---------------------------------------------------------

TEST_F(SoftFont, BitmapFontHeaderAndReuse) {
  TTFace face(TinyFont().Build());
  face.fo.flFontType = FO_TYPE_RASTER;
  ASSERT_TRUE(Bitmap(face, 1200));
  const std::string out = Out();
  ASSERT_EQ(out.size(), 5u + 5 + 7 + 68 + 5);
  EXPECT_EQ(out.substr(0, 17), E + "(19U" + E + "*c50D" + E + ")s68W");
  EXPECT_EQ(out.substr(17 + 68), E + "(50X");
  const std::string h = out.substr(17, 68);
  // D(v) = round(round(v * 1000 / (2048 * 72)) * 600 * 1200 / 100000) at 12
  // pt, 600 dpi: baseline D(1854) = 94, cell D(2000) = 101 both ways, pitch
  // 4 * D(1000) = 200, height 4 * 10000 / 100 = 400, x-height 4 * D(1082) = 200.
  EXPECT_EQ(Hex(h.substr(0, 22)), "00 44 14 02 00 00 00 5E 00 65 00 65 00 01 02 75 00 C8 01 90 00 C8");
  EXPECT_EQ(Hex(h.substr(22, 6)), "00 00 00 FE 00 00");
  EXPECT_EQ(Hex(h.substr(36, 6)), "00 00 00 FF 00 00");
  EXPECT_EQ(h.substr(48, 16), std::string("Tiny\0\0\0\0\0\0\0\0\0\0\0\0", 16));
  EXPECT_EQ(Hex(h.substr(64, 4)), "02 58 02 58");
  EXPECT_EQ(Entries()[0].dwFlags, SOFTFONT_BITMAP);
  // The same size again: nothing; another size: a second entry and header.
  ASSERT_TRUE(Bitmap(face, 1200));
  EXPECT_EQ(Out(), "");
  ASSERT_TRUE(Bitmap(face, 1000));
  // The dots of a bitmap font fit one size only, so unlike a TrueType font it needs an entry, an
  // id and a header for each size.
  EXPECT_EQ(Out().substr(0, 12), E + "*c51D" + E + ")s68W");
  EXPECT_EQ(pdev_->cSoftFonts, 2u);
  // Back to the first: its id again.
  ASSERT_TRUE(Bitmap(face, 1200));
  EXPECT_EQ(Out(), E + "*c50D" + E + "(50X");
}

TEST_F(SoftFont, BitmapFontForgetsThePointSize) {
  TTFace tt(TinyFont().Build(), u"Tiny", 1, 1), bm(TinyFont().Build(), u"Tiny", 2, 2);
  bm.fo.flFontType = FO_TYPE_RASTER;
  ASSERT_TRUE(TrueType(tt, 1200));
  ASSERT_TRUE(Bitmap(bm, 1200));
  // Choosing a bitmap font makes the remembered size unknown. Going back to the TrueType font must
  // then send 12.00 again, although it is the size that font had before.
  EXPECT_EQ(pdev_->lPointSize, 0);
  Out();
  ASSERT_TRUE(TrueType(tt, 1200));
  EXPECT_EQ(Out(), E + "*c50D" + E + "(s12.00V" + E + "(50X");
}

// Format 0 is a 300-dpi font: at any other resolution the header states it.
TEST_F(SoftFont, BitmapHeaderFormatZeroOnlyAt300Dpi) {
  struct Case {
    SHORT x, y;
    const char* head;
  } cases[] = {{300, 300, "00 40 00 02"}, {600, 600, "00 44 14 02"}, {1200, 600, "00 44 14 02"}};
  ULONG uniq = 1;
  for (const Case& c : cases) {
    pdev_->pDevmode->priv.wEmulation = EMU_PCL5;
    pdev_->pDevmode->dm.dmPrintQuality = c.x;
    pdev_->pDevmode->dm.dmYResolution = c.y;
    TTFace face(TinyFont().Build(), u"Tiny", uniq, uniq);
    ++uniq;
    ASSERT_TRUE(Bitmap(face));
    const std::string out = Out();
    const size_t at = out.find(E + ")s");
    ASSERT_NE(at, std::string::npos);
    const bool stated = c.x != 300 || c.y != 300;
    EXPECT_EQ(out.substr(at, 6), E + (stated ? ")s68W" : ")s64W")) << c.x;
    EXPECT_EQ(Hex(out.substr(at + 6, 4)), c.head) << c.x;
    if (stated) {
      // The four extra bytes of the longer header are the two resolutions, high byte first: 1200 x
      // 600 gives 04 B0 02 58.
      EXPECT_EQ(Hex(out.substr(at + 6 + 64, 4)), Hex(std::string{char(c.x >> 8), char(c.x), char(c.y >> 8), char(c.y)}));
    }
  }
}

// The pitch of a bitmap font is the printer's advance for a space: the
// font's own space (600 units of 2048), not its average width.
TEST_F(SoftFont, BitmapHeaderPitchIsTheSpace) {
  TTFace face(TinyFont().Build());
  ASSERT_TRUE(Bitmap(face, 4800));
  const std::string out = Out();
  const size_t at = out.find(E + ")s68W");
  ASSERT_NE(at, std::string::npos);
  // 600 / 2048 x 400 dots = 117.19 dots: 469 quarter dots.
  EXPECT_EQ(Hex(out.substr(at + 6 + 16, 2)), "01 D5");
}

// ---- Glyphs --------------------------------------------------------------------

class SoftGlyph : public SoftFont {
 protected:
  // A font of glyphs: 0 empty, 1 and 2 simple, 3 a composite of 1 and 2, 4 a
  // composite of 3 and 5, 5 simple.
  void Load(bool longLoca = false) {
    ttfb::Font f = ttfb::Minimal({{}, ttfb::SimpleGlyph(2, 0x11), ttfb::SimpleGlyph(4, 0x22),
                                  ttfb::CompositeGlyph({{0, 1}, {0, 2}}), ttfb::CompositeGlyph({{1, 3}, {0, 5}}),
                                  ttfb::SimpleGlyph(0, 0)},
                                 longLoca);
    face_ = std::make_unique<TTFace>(f.Build());
    // Char takes its font object from current_, and the table pointers left by TrueType lead into
    // this face's image, so face_ must stay alive until the test ends.
    current_ = face_.get();
    ASSERT_TRUE(TrueType(*face_));
    Out();
  }
  // The character command of a TrueType glyph as the printer gets it.
  static std::string TTChar(DWORD code, WORD glyph, const Bytes& data) {
    // Builds the expected command independently of the driver. The size field counts itself, the
    // glyph number and the data (d + 4); the command's count adds the four leading bytes and the
    // two closing ones (d + 10). For the empty glyph 0 the sum is 4, so the checksum is 252. The
    // outer modulo turns 256 into 0.
    std::string d(data.begin(), data.end());
    std::string desc = {15, 0, 2, 15, static_cast<char>((d.size() + 4) >> 8), static_cast<char>(d.size() + 4),
                        static_cast<char>(glyph >> 8), static_cast<char>(glyph)};
    unsigned sum = 0;
    for (size_t i = 4; i < desc.size(); ++i) sum += static_cast<BYTE>(desc[i]);
    for (char c : d) sum += static_cast<BYTE>(c);
    return E + "*c" + std::to_string(code) + "E" + E + "(s" + std::to_string(d.size() + 10) + "W" + desc + d +
           std::string(1, '\0') + static_cast<char>((256 - sum % 256) % 256);
  }
  std::unique_ptr<TTFace> face_;
};

TEST_F(SoftGlyph, TrueTypeCharacterOnceUntilItsGlyphChanges) {
  Load();
  ASSERT_TRUE(Char('A', 1));
  EXPECT_EQ(Out(), TTChar('A', 1, ttfb::SimpleGlyph(2, 0x11)));
  // A mark is the glyph number plus one, so that 0 can mean "not sent" and glyph 0 can still be
  // marked. A code whose mark names another glyph is sent again.
  EXPECT_EQ(Current()->awCharMarks['A'], 2);
  ASSERT_TRUE(Char('A', 1));
  EXPECT_EQ(Out(), "");
  ASSERT_TRUE(Char('A', 2));
  EXPECT_EQ(Out(), TTChar('A', 2, ttfb::SimpleGlyph(4, 0x22)));
  // Code 0 and the empty glyph.
  ASSERT_TRUE(Char(0, 1));
  EXPECT_EQ(Out(), "");
  ASSERT_TRUE(Char(' ', 0));
  EXPECT_EQ(Out(), TTChar(' ', 0, {}));
}

TEST_F(SoftGlyph, LongLocaReadsThirtyTwoBitOffsets) {
  Load(true);
  ASSERT_TRUE(Char('B', 2));
  EXPECT_EQ(Out(), TTChar('B', 2, ttfb::SimpleGlyph(4, 0x22)));
}

TEST_F(SoftGlyph, CompositesBringTheirUnmarkedComponents) {
  Load();
  const Bytes composite = ttfb::CompositeGlyph({{0, 1}, {0, 2}});
  ASSERT_TRUE(Char('C', 3));
  // The composite names its components by glyph number, so they have to be in the printer too.
  // They go out after it under code 65535, as no character code belongs to them.
  EXPECT_EQ(Out(), TTChar('C', 3, composite) + TTChar(65535, 1, ttfb::SimpleGlyph(2, 0x11)) +
                       TTChar(65535, 2, ttfb::SimpleGlyph(4, 0x22)));
  // Components are not marked: another composite of them sends them again,
  // unless codes carry them.
  ASSERT_TRUE(Char('D', 1));
  ASSERT_TRUE(Char('E', 2));
  Out();
  ASSERT_TRUE(Char('F', 3));
  EXPECT_EQ(Out(), TTChar('F', 3, composite));
}

TEST_F(SoftGlyph, NestedCompositesSendTheComponentsOfTheirComponents) {
  Load();
  ASSERT_TRUE(Char('N', 4));
  // The order is depth first: composite 3 is followed at once by its own parts 1 and 2, and only
  // then comes 5, the second component of 4.
  EXPECT_EQ(Out(), TTChar('N', 4, ttfb::CompositeGlyph({{1, 3}, {0, 5}})) +
                       TTChar(65535, 3, ttfb::CompositeGlyph({{0, 1}, {0, 2}})) +
                       TTChar(65535, 1, ttfb::SimpleGlyph(2, 0x11)) + TTChar(65535, 2, ttfb::SimpleGlyph(4, 0x22)) +
                       TTChar(65535, 5, ttfb::SimpleGlyph(0, 0)));
}

TEST_F(SoftGlyph, RefusedGlyphsWriteNothing) {
  Load();
  EXPECT_FALSE(Char('A', HGLYPH_INVALID));
  EXPECT_FALSE(Char('A', 60));  // beyond "loca"
  // Cleared last, because the two refusals before it are meant to happen with a readable "loca".
  // The mark must stay 0, or a later valid request for the code would be taken as already sent.
  tables_.pLoca = nullptr;
  EXPECT_FALSE(Char('A', 1));
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(Current()->awCharMarks['A'], 0);
}

TEST_F(SoftGlyph, ClosesAnOpenLabelAndLeavesHPGL) {
  Load();
  // Set after Load, since selecting the font leaves HP-GL and clears fsi_. The label has to be
  // closed before the mode changes; the bytes in between are not compared, only the start and the
  // end.
  pdev_->bOutputMode = OUTPUTMODE_HPGL;
  fsi_.bLabelOpen = TRUE;
  ASSERT_TRUE(Char('A', 1));
  const std::string out = Out();
  EXPECT_EQ(out.substr(0, 2), "\x03;");
  EXPECT_EQ(out.substr(out.size() - TTChar('A', 1, ttfb::SimpleGlyph(2, 0x11)).size()),
            TTChar('A', 1, ttfb::SimpleGlyph(2, 0x11)));
  EXPECT_FALSE(fsi_.bLabelOpen);
  EXPECT_EQ(pdev_->bOutputMode, OUTPUTMODE_PCL);
}

TEST_F(SoftGlyph, SymbolFontsMapTheCharacterThroughTheGlyphMap) {
  ttfb::Font f = ttfb::Minimal({{}, ttfb::SimpleGlyph(2, 0x11), ttfb::SimpleGlyph(4, 0x22)});
  // One segment covers F020 to F0FF with the delta 1 - F040, which is 0FC1 in 16 bits. So F041 +
  // 0FC1 = 1 0002, glyph 2 after the carry is dropped, and F040 gives glyph 1.
  f["cmap"] = ttfb::Cmap({{3, 0, ttfb::Format4({{0xF020, 0xF0FF, static_cast<unsigned>(-0xF040 + 1) & 0xFFFF, 0}}, {})}});
  face_ = std::make_unique<TTFace>(f.Build());
  current_ = face_.get();
  ASSERT_TRUE(TrueType(*face_));
  Out();
  // U+F041 maps to glyph 2 whatever the handle says.
  ASSERT_TRUE(Char('A', 7, 0xF041));
  EXPECT_EQ(Out(), TTChar('A', 2, ttfb::SimpleGlyph(4, 0x22)));
  // Windows version code 7: the handle's low 16 bits are looked up.
  pdev_->pDevmode->priv.wWinVersion = 7;
  ASSERT_TRUE(Char('B', 0x40, 0));
  // The handle 0x40 is below the segment's first code, yet glyph 1 is sent, the one the map holds
  // under F040: the lookup works in the symbol range.
  EXPECT_EQ(Out(), TTChar('B', 1, ttfb::SimpleGlyph(2, 0x11)));
}

// ---- Bitmap characters ---------------------------------------------------------

struct GlyphImage {
  // A 16-byte record of origin and size, the rows padded to whole bytes, and one spare zero byte,
  // so that an empty image still has a byte behind its record. def.pgb points into this vector, so
  // keep the object in place while it is used.
  std::vector<BYTE> block;
  GLYPHDEF def{};
  GlyphImage(LONG cx, LONG cy, LONG ox, LONG oy) : block(16 + cy * ((cx + 7) / 8) + 1) {
    auto* gb = reinterpret_cast<GLYPHBITS*>(block.data());
    gb->ptlOrigin = {ox, oy};
    gb->sizlBitmap = {cx, cy};
    for (size_t i = 16; i < block.size() - 1; ++i) block[i] = static_cast<BYTE>(i * 7);
    def.pgb = gb;
  }
  std::string Bits(size_t from, size_t n) const {
    return std::string(reinterpret_cast<const char*>(block.data()) + 16 + from, n);
  }
};

class BitmapGlyph : public SoftFont {
 protected:
  void SetUp() override {
    SoftFont::SetUp();
    face_ = std::make_unique<TTFace>(TinyFont().Build());
    face_->fo.flFontType = FO_TYPE_RASTER;
    current_ = face_.get();
    ASSERT_TRUE(Bitmap(*face_));
    Out();
  }
  std::unique_ptr<TTFace> face_;
};

TEST_F(BitmapGlyph, LargeGlyphGoesInTwoBlocks) {
  GlyphImage g(200, 700, -2, -650);  // 25 bytes x 700 rows = 17500
  ASSERT_TRUE(Char('A', 'A', 0, &g.def));
  // The left offset -2 is FF FE; the top offset changes sign, because the origin counts downwards:
  // -650 becomes 02 8A. Width 200 and height 700 follow. The first command carries these 16 bytes
  // and 16384 of data, the second a two-byte continuation head and the other 17500 - 16384 = 1116.
  const std::string desc = std::string("\x04\x00\x0E\x01\x00\x00\xFF\xFE\x02\x8A\x00\xC8\x02\xBC\x00\x00", 16);
  EXPECT_EQ(Out(), E + "*c65E" + E + "(s16400W" + desc + g.Bits(0, 16384) + E + "(s1118W" +
                       std::string("\x04\x01", 2) + g.Bits(16384, 1116));
  EXPECT_EQ(Current()->awCharMarks['A'], 'A' + 1);
  ASSERT_TRUE(Char('A', 'A', 0, &g.def));
  EXPECT_EQ(Out(), "");
}

// A glyph without ink still moves the printer by its own advance: it goes
// out as one blank dot (a character cannot be of no size).
TEST_F(BitmapGlyph, EmptyGlyphGoesOutAsABlankDot) {
  GlyphImage space(0, 0, 0, 0);
  ASSERT_TRUE(Char(' ', ' ', 0, &space.def));
  EXPECT_EQ(Hex(Out()), Hex(E + "*c32E" + E + "(s17W" +
                            std::string("\x04\x00\x0E\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x01\x00\x00", 16) +
                            std::string(1, '\0')));
  EXPECT_EQ(Current()->awCharMarks[' '], ' ' + 1);
  // Fetched from the engine, which has nothing for this font: unmarked.
  ASSERT_TRUE(Char('!', '!', 0, nullptr));
  // The call succeeds although there was no image to send. The code stays unmarked, so a later
  // request tries again.
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(Current()->awCharMarks['!'], 0);
}

TEST_F(BitmapGlyph, VerticalFacesAreScaledIntoTheNupCell) {
  pdev_->layout.nSubPages = 2;
  pdev_->layout.lDivisor = 1000;
  pdev_->layout.subPage.xScale = 500;
  pdev_->layout.subPage.yScale = 500;
  pdev_->pDevmode->priv.dwFeatures |= ENVF_DRIVER_SCALES_NUP;
  fsi_.wFlags |= FSI_VERTICAL;
  GlyphImage g(16, 8, 4, -8);
  // All dots are set so that the halved image is solid however the dots are merged. 500 / 1000
  // halves 16 x 8 to 8 x 4, one byte a row: 16 + 4 = 20 bytes.
  std::fill(g.block.begin() + 16, g.block.end() - 1, 0xFF);
  ASSERT_TRUE(Char('V', 'V', 0, &g.def));
  // 8 x 4 dots at (2, -4), one byte a row.
  EXPECT_EQ(Hex(Out()), Hex(E + "*c86E" + E + "(s20W" +
                            std::string("\x04\x00\x0E\x01\x00\x00\x00\x02\x00\x04\x00\x08\x00\x04\x00\x00", 16) +
                            std::string(4, '\xFF')));
}

// Glyph images of a real TrueType font from the engine.
class EngineGlyph : public SoftFont {
 protected:
  void SetUp() override {
    SoftFont::SetUp();
    face_ = std::make_unique<TTFace>(
        ttfb::ReadFile("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"), u"Liberation Sans");
    ASSERT_FALSE(face_->image.empty());
    // Font units (y up) to device pixels (y down): 100 pixels an em.
    xform_ = {100.0f / 2048, 0, 0, -100.0f / 2048, 0, 0};
    // The scale fits the selected size: 12 point at 600 dpi is 12 / 72 x 600 = 100 pixels an em.
    // The font object keeps a pointer to xform_, so the matrix lives in the fixture.
    face_->fo.pxoHost = &xform_;
    current_ = face_.get();
    ASSERT_TRUE(Bitmap(*face_));
    Out();
  }
  void TearDown() override {
    // Releases what the engine holds for the font object while the face and its image still exist;
    // face_ is destroyed with the fixture, after TearDown.
    if (face_) EngReleaseFontObject(&face_->fo);
    SoftFont::TearDown();
  }
  WORD GlyphOf(char16_t c) {
    HGLYPH g = 0;
    EXPECT_TRUE(EngTrueTypeGlyphIndices(face_->image.data(), static_cast<ULONG>(face_->image.size()), 0, &c, 1, &g));
    return static_cast<WORD>(g);
  }
  XFORMOBJ xform_{};
  std::unique_ptr<TTFace> face_;
};

TEST_F(EngineGlyph, FetchedBitmapsAndSpacesAreSent) {
  const WORD a = GlyphOf(u'A');
  ASSERT_TRUE(Char('A', a));
  const std::string out = Out();
  ASSERT_EQ(out.substr(0, 8), E + "*c65E" + E + "(");
  const std::string desc = out.substr(out.find('W') + 1, 16);
  EXPECT_EQ(Hex(desc.substr(0, 6)), "04 00 0E 01 00 00");
  const int width = static_cast<BYTE>(desc[10]) << 8 | static_cast<BYTE>(desc[11]);
  const int height = static_cast<BYTE>(desc[12]) << 8 | static_cast<BYTE>(desc[13]);
  // The offset is signed, so its high byte is widened with its sign and the low byte without;
  // treating both alike would give wrong values for negative offsets or low bytes above 7F.
  const int top = static_cast<signed char>(desc[8]) * 256 + static_cast<BYTE>(desc[9]);
  EXPECT_GT(width, 40);
  EXPECT_GT(height, 50);
  EXPECT_GT(top, 50);  // the cap height above the baseline
  EXPECT_EQ(out.size(), out.find('W') + 1 + 16 + static_cast<size_t>(height * ((width + 7) / 8)));
  // The advance: 1366 units of 2048 at 100 pixels (66.7, whole pixels
  // truncated), in quarter dots.
  EXPECT_EQ(static_cast<BYTE>(desc[14]) << 8 | static_cast<BYTE>(desc[15]), 4 * 66);
  EXPECT_EQ(Current()->awCharMarks['A'], a + 1);
  // The space: a blank dot that advances by 569 units of 2048 (27 pixels).
  ASSERT_TRUE(Char(' ', GlyphOf(u' ')));
  const std::string space = Out();
  ASSERT_EQ(space.substr(0, 12), E + "*c32E" + E + "(s17W");
  // The last three bytes are the advance and the blank dot: 569 x 100 / 2048 = 27.8, cut to 27,
  // times four quarter dots is 108, or 00 6C.
  EXPECT_EQ(Hex(space.substr(12)), "04 00 0E 01 00 00 00 00 00 00 00 01 00 01 00 6C 00");
  EXPECT_EQ(Current()->awCharMarks[' '], GlyphOf(u' ') + 1);
}

}  // namespace
