// The TrueType and PCL soft-font records: small big-endian helpers, the
// format-4 glyph map, the TrueType font block with its segments, the bitmap
// font header and the character descriptors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/drvmem.h"
#include "plat/memory.h"
#include "ttf_builder.h"
#include "vector/ttf/ttfrec.h"

namespace {

using ttfb::Bytes;

// Exercises the soft-font record functions on small font images made in memory, comparing exact
// bytes, mostly as hex text. The glyph map tests turn a cmap table into a map and look up codes in
// it, including maps that are cut short or refused. The font block tests lay out a font, collect
// its tables by slot as pointers into that image, and check the segments, directory offsets and
// checksum of the finished block. The last groups cover bitmap headers, character descriptors and
// the search for glyph data.
DWORD Raw32(DWORD hostValue) { return __builtin_bswap32(hostValue); }
WORD Raw16(WORD hostValue) { return static_cast<WORD>((hostValue >> 8) | (hostValue << 8)); }

// Two capital digits for each byte, high half first, with single spaces between bytes and none at
// the end, so expected strings must match that spacing exactly.
std::string Hex(const BYTE* p, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

TEST(TtfHelpers, ByteModulusRoundsTheStoredLengthUp) {
  struct Case {
    // Lengths are passed in stored big-endian order. The last case is the top of the range: adding
    // 3 to 0xFFFFFFFF before masking would wrap to 0, while 0xFFFFFFFC is expected.
    DWORD length, padded;
  } cases[] = {{0, 0}, {1, 4}, {4, 4}, {54, 56}, {36, 36}, {0x10001, 0x10004}, {0xFFFFFFFF, 0xFFFFFFFC}};
  for (const Case& c : cases) EXPECT_EQ(ByteModulus(Raw32(c.length)), c.padded) << c.length;
}

TEST(TtfHelpers, PadWithZeroWritesOnlyTheDifference) {
  BYTE buf[8];
  std::memset(buf, 0xAA, sizeof buf);
  // The 8 - 5 = 3 missing bytes are zeroed and the position behind them is returned; the fourth
  // byte keeps its 0xAA.
  EXPECT_EQ(PadWithZero(buf, 5, 8), buf + 3);
  EXPECT_EQ(Hex(buf, 4), "00 00 00 AA");
  EXPECT_EQ(PadWithZero(buf, 8, 8), buf);
  // A length already above the padded one must write nothing. An unsigned 8 - 9 would otherwise
  // become a huge count.
  EXPECT_EQ(PadWithZero(buf, 9, 8), buf);
}

TEST(TtfHelpers, ShortSubOfBigEndianValues) {
  // Both operands are in stored order and are read as signed before subtracting: 1900 - (-100) =
  // 2000, the width of a box from xMin to xMax.
  EXPECT_EQ(ShortSub(Raw16(1900), Raw16(static_cast<WORD>(-100))), 2000);
  EXPECT_EQ(ShortSub(Raw16(5), Raw16(7)), -2);
}

TEST(TtfHelpers, WeightsAndWidthClasses) {
  struct Case {
    LONG weight;
    // Values between the hundreds take the class of the next hundred: 1 counts as 100, 450 as 500
    // and 899 as 900. Zero and anything above 900 give 0.
    SHORT pcl;
  } weights[] = {{100, -5}, {200, -4}, {300, -3}, {400, 0}, {450, 1}, {500, 1}, {600, 2}, {700, 3},
                 {800, 4},  {900, 5},  {1, -5},   {899, 5}, {901, 0}, {1000, 0}, {0, 0}};
  for (const Case& c : weights) EXPECT_EQ(WinwtToPCLWt(c.weight), c.pcl) << c.weight;
  // The watermark's exact-hundreds mapping does not round.
  EXPECT_EQ(PCLWeightFromHundreds(450), 0);
  EXPECT_EQ(PCLWeightFromHundreds(700), 3);
  // Indexed by width class. Classes 3 and 4 share -2, 6 and 7 share 2, 8 and 9 share 3; classes 0
  // and 10 lie outside the range and give 0.
  const signed char widths[] = {0, -5, -4, -2, -2, 0, 2, 2, 3, 3, 0};
  for (WORD w = 0; w <= 10; ++w) EXPECT_EQ(PCLWidthType(w), widths[w]) << w;
}

TEST(TtfHelpers, DesignToDeviceRoundsTwice) {
  // 1000 units of a 2048 em at 12 pt, 600 dpi: 1000*1000/(2048*72) = 6.78 -> 7;
  // 7 * 600 * 1200 / 100000 = 50.4 -> 50.
  EXPECT_EQ(DesignToDevice(1000, 2048, 1200, 600), 50);
  // Only the size of the height counts, not its sign. The sign of the distance is kept, as the
  // next line shows.
  EXPECT_EQ(DesignToDevice(1000, 2048, -1200, 600), 50);
  EXPECT_EQ(DesignToDevice(-1000, 2048, 1200, 600), -50);
  // Halves round away from zero, 2.5 to 3 and -2.5 to -3. A zero divisor gives -1 instead of a
  // fault.
  EXPECT_EQ(TTF_MulDiv(5, 1, 2), 3);
  EXPECT_EQ(TTF_MulDiv(-5, 1, 2), -3);
  EXPECT_EQ(TTF_MulDiv(5, 1, 0), -1);
}

// ---- Glyph map -----------------------------------------------------------------

class GlyphMap : public ::testing::Test {
 protected:
  // FALSE has to match the flag used in Build: the map was made without its own copy of the glyph
  // ids.
  void TearDown() override { TTF_FreeGlyphMap(&map_, FALSE); }
  BOOL Build(const Bytes& cmap, WORD maxEncoding = 2) {
    // The table is kept in the fixture for as long as the map, so a map that refers to the table's
    // bytes stays valid after the caller's temporary is gone.
    cmap_ = cmap;
    return TTF_MapFromCmap(&map_, cmap_.data(), static_cast<DWORD>(cmap_.size()), maxEncoding, FALSE);
  }
  Bytes cmap_;
  // Zeroed, so freeing it in TearDown is defined even if no map was ever built.
  TTGLYPHMAP map_{};
};

TEST_F(GlyphMap, SegmentsWithDeltasAndRangeOffsets) {
  // Segment 0: 'A'..'C' by delta; segment 1: 'a'..'c' through the glyph id
  // array (entry 0 is 0, so 'a' is glyph 0 although the delta is 5).
  // Segment 1's range offset: (segments - 1) * 2 = 4 bytes to the array start.
  ASSERT_TRUE(Build(ttfb::Cmap({{1, 0, ttfb::Format4({{0x20, 0x7E, 0, 0}}, {})},
                                {3, 1, ttfb::Format4({{'A', 'C', 100, 0}, {'a', 'c', 5, 4}}, {0, 20, 0xFFFF})}})));
  // The record for platform 1 comes first in the table and is passed over.
  EXPECT_EQ(map_.wPlatformId, 3);
  EXPECT_EQ(map_.wEncodingId, 1);
  EXPECT_EQ(map_.wFormat, 4);
  // The two segments given plus the end segment that Format4 adds.
  EXPECT_EQ(map_.cSegments, 3);
  EXPECT_EQ(TTF_MapLookup(&map_, 'A'), 'A' + 100);
  EXPECT_EQ(TTF_MapLookup(&map_, 'C'), 'C' + 100);
  EXPECT_EQ(TTF_MapLookup(&map_, 'a'), 0);
  // The array entry 20 plus the delta 5. The delta applies to entries that are not 0, which is why
  // 'a' stays at glyph 0.
  EXPECT_EQ(TTF_MapLookup(&map_, 'b'), 25);
  EXPECT_EQ(TTF_MapLookup(&map_, 'c'), 4);  // 0xFFFF + 5 modulo 65536
  EXPECT_EQ(TTF_MapLookup(&map_, 'D'), 0);
  EXPECT_EQ(TTF_MapLookup(&map_, 0xFFFF), 0);  // the end segment: 0xFFFF + 1
  EXPECT_FALSE(TTF_IsSymbolMap(&map_));
}

TEST_F(GlyphMap, RangeOffsetsPastTheArrayGiveGlyphZero) {
  // With the end segment there are two range offsets, so 4 bytes from the first one lead to the
  // start of the array. The segment claims 26 codes, but the array holds just two ids.
  ASSERT_TRUE(Build(ttfb::Cmap({{3, 1, ttfb::Format4({{'a', 'z', 0, 4}}, {7, 8})}})));
  EXPECT_EQ(TTF_MapLookup(&map_, 'a'), 7);
  EXPECT_EQ(TTF_MapLookup(&map_, 'b'), 8);
  EXPECT_EQ(TTF_MapLookup(&map_, 'c'), 0);
  EXPECT_EQ(TTF_MapLookup(&map_, 'z'), 0);
}

TEST_F(GlyphMap, SymbolMapLooksUpTheCodeInTheF0Page) {
  ASSERT_TRUE(Build(ttfb::Cmap({{3, 0, ttfb::Format4({{0xF020, 0xF0FF, static_cast<unsigned>(-0xF000 + 3), 0}}, {})}})));
  EXPECT_TRUE(TTF_IsSymbolMap(&map_));
  EXPECT_EQ(map_.wEncodingId, 0);
  // The code becomes 0xF041, and 0xF041 - 0xF000 + 3 = 0x44. Code 0x1F becomes 0xF01F, just below
  // the segment's start, and finds nothing.
  EXPECT_EQ(CharToGlyphIndex(&map_, 0x41), 0x41 + 3);
  EXPECT_EQ(CharToGlyphIndex(&map_, 0x1F), 0);
}

TEST_F(GlyphMap, UnicodeMapsConvertTheCodeThroughTheAnsiCodePage) {
  ASSERT_TRUE(Build(ttfb::Cmap({{3, 1, ttfb::Format4({{'A', 'A', 1, 0}, {0x20AC, 0x20AC, static_cast<unsigned>(-0x20AC + 9), 0}}, {})}})));
  EXPECT_EQ(CharToGlyphIndex(&map_, 'A'), 'A' + 1);
  EXPECT_EQ(CharToGlyphIndex(&map_, 0x80), 9);         // euro sign
  EXPECT_EQ(CharToGlyphIndex(&map_, 0x100 | 'A'), 'A' + 1);  // the low byte
}

TEST_F(GlyphMap, RefusedMaps) {
  const Bytes ok = ttfb::Format4({{'A', 'B', 1, 0}}, {});
  Bytes format6 = ok;
  // The format is a big-endian word, so byte 1 is its low half. The rest of the subtable stays a
  // valid format 4.
  format6[1] = 6;
  struct Case {
    const char* what;
    Bytes cmap;
    WORD maxEncoding;
  } cases[] = {
      {"no platform 3", ttfb::Cmap({{1, 0, ok}}), 2},
      {"encoding 10", ttfb::Cmap({{3, 10, ok}}), 2},
      {"encoding 2 for the job stream", ttfb::Cmap({{3, 2, ok}}), 1},
      {"subtable offset 0", ttfb::Cmap({{3, 1, {}}}), 2},
      {"format 6", ttfb::Cmap({{3, 1, format6}}), 2},
      {"first platform 3 record is not format 4", ttfb::Cmap({{3, 0, format6}, {3, 1, ok}}), 2},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Build(c.cmap, c.maxEncoding)) << c.what;
    // A refused map must still answer lookups, with glyph 0.
    EXPECT_EQ(CharToGlyphIndex(&map_, 'A'), 0) << c.what;
  }
  // The same encoding passes with a limit of 2, so in the table above it was the limit of 1 that
  // refused it.
  EXPECT_TRUE(Build(ttfb::Cmap({{3, 2, ok}}), 2));
}

TEST_F(GlyphMap, TruncatedTablesFailWithoutReadingPastThem) {
  const Bytes full = ttfb::Cmap({{3, 1, ttfb::Format4({{'A', 'B', 1, 0}, {'a', 'b', 0, 4}}, {5, 6})}});
  // Cut the table anywhere before the glyph id array: no map; in the
  // array: a map whose missing entries give glyph 0.
  const size_t arrayAt = full.size() - 4;
  for (size_t n = 0; n < arrayAt; ++n) {
    Bytes cut(full.begin(), full.begin() + static_cast<long>(n));
    EXPECT_FALSE(Build(cut)) << n;
  }
  // Half of the array remains, just the entry for 'a'.
  ASSERT_TRUE(Build(Bytes(full.begin(), full.end() - 2)));
  EXPECT_EQ(TTF_MapLookup(&map_, 'a'), 5);
  EXPECT_EQ(TTF_MapLookup(&map_, 'b'), 0);
}

TEST_F(GlyphMap, TheJobStreamKeepsItsOwnCopyOfTheGlyphIds) {
  cmap_ = ttfb::Cmap({{3, 1, ttfb::Format4({{'a', 'b', 0, 4}}, {5, 6})}});
  // Called directly because Build passes FALSE. TRUE asks for a copy of the glyph ids, and the
  // limit of 1 is the one used for the job stream.
  ASSERT_TRUE(TTF_MapFromCmap(&map_, cmap_.data(), static_cast<DWORD>(cmap_.size()), 1, TRUE));
  const BYTE* ids = map_.pGlyphIds;
  EXPECT_FALSE(ids >= cmap_.data() && ids < cmap_.data() + cmap_.size());
  // Wiping the source makes the lookup below depend on the copy alone.
  std::fill(cmap_.begin(), cmap_.end(), 0);
  EXPECT_EQ(TTF_MapLookup(&map_, 'b'), 6);
  // Counted just before the free, so the difference measures this map alone, whatever other blocks
  // exist. TearDown frees the map once more, which is why the free has to leave it cleared.
  const DWORD blocks = PlatGlobalBlockCount();
  TTF_FreeGlyphMap(&map_, TRUE);
  EXPECT_EQ(PlatGlobalBlockCount(), blocks - 5);
  EXPECT_EQ(map_.pGlyphIds, nullptr);
}

// ---- TrueType font block -------------------------------------------------------

struct Block {
  // Has to live as long as the tables below, whose entries point into these bytes.
  Bytes image;
  std::vector<const BYTE*> entries;
  TTGTTABLE tables[TTGT_SLOTS] = {};
  TTFONTBLOCKSIZE size{};
  BYTE* block = nullptr;
  ~Block() {
    // Stays null when the build is refused.
    if (block) DrvFree(block);
  }
  // Builds the block of a font's tables as the text path collects them.
  BYTE* Make(const ttfb::Font& font, const std::map<std::string, uint32_t>& lengths = {}) {
    image = font.Build(0, lengths);
    // The order fixes which slot a table goes to. It is alphabetical and leaves out gdir, which
    // has no data in the font and is added by the block.
    const char* tags[TTGT_SLOTS] = {"cvt ", "fpgm", "head", "hhea", "hmtx", "maxp", "prep"};
    for (int slot = 0; slot < TTGT_SLOTS; ++slot) {
      const BYTE* e = TTF_FindDirEntry(image.data(), static_cast<DWORD>(image.size()), image.data(),
                                       TTF_Tag(tags[slot][0], tags[slot][1], tags[slot][2], tags[slot][3]));
      // A missing table leaves its slot zeroed, which is how the builder learns that it is absent.
      if (!e) continue;
      DWORD n = 0;
      const BYTE* data = TTF_TableData(image.data(), static_cast<DWORD>(image.size()), e, &n);
      tables[slot] = {e, data, n};
    }
    PCLTTFONTHEADER h;
    PCLInitTTFontHeader(&h);
    PCLSetHeaderFontName(h.achFontName, "Tiny");
    const BYTE panose[10] = {2, 11, 6, 4, 2, 2, 2, 2, 2, 4};
    block = TTF_BuildFontBlock(&h, panose, image.data(), tables, &size);
    return block;
  }
  std::string At(size_t at, size_t n) const { return Hex(block + at, n); }
};

TEST(FontBlock, MinimalFontHasFiveEntriesAndExactSegments) {
  ttfb::Font f = ttfb::Minimal();
  Block b;
  ASSERT_NE(b.Make(f), nullptr);
  // head 54 -> 56, hhea 36, hmtx 12, maxp 32.
  EXPECT_EQ(b.size.cEntries, 5u);
  // Offset table 12, five directory entries of 16 (the four tables and gdir), then the padded
  // tables: 12 + 80 + 136 = 228, the 0xE4 in the GT segment's size.
  EXPECT_EQ(b.size.cjGTData, 12u + 5 * 16 + 56 + 36 + 12 + 32);
  EXPECT_FALSE(b.size.bFormat16);
  // Header 72, PA segment 14, GT size and id 4, GT data, null segment 4, and the reserved and
  // checksum bytes.
  EXPECT_EQ(b.size.cjTotal, 72u + 14 + 4 + b.size.cjGTData + 4 + 2);
  EXPECT_EQ(b.At(0, 16), "00 48 0F 02 00 00 00 00 00 00 00 00 00 01 02 75");
  EXPECT_EQ(b.At(24, 4), "00 FE 00 00");
  EXPECT_EQ(b.At(36, 4), "00 00 00 FF");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.block) + 48, 16), std::string("Tiny\0\0\0\0\0\0\0\0\0\0\0\0", 16));
  EXPECT_EQ(b.At(70, 2), "01 00");
  EXPECT_EQ(b.At(72, 14), "50 41 00 0A 02 0B 06 04 02 02 02 02 02 04");
  EXPECT_EQ(b.At(86, 4), "47 54 00 E4");  // GT, 228 bytes
  const BYTE* gt = b.block + 90;
  // Offset table with numTables 5, the rest copied.
  EXPECT_EQ(Hex(gt, 12), "00 01 00 00 00 05 00 80 00 03 00 20");
  // Directory: gdir, head, hhea, hmtx, maxp; data from 12 + 80 = 92.
  EXPECT_EQ(Hex(gt + 12, 16), "67 64 69 72 00 00 00 00 00 00 00 00 00 00 00 00");
  // Each entry is tag, checksum, offset and length. Offsets count from the start of the GT data
  // and use padded sizes, while the length stays the true one: head is at 0x5C = 92 with 0x36 = 54
  // bytes, and hhea follows at 92 + 56 = 148 = 0x94.
  EXPECT_EQ(Hex(gt + 28, 16), "68 65 61 64 01 02 03 04 00 00 00 5C 00 00 00 36");
  EXPECT_EQ(Hex(gt + 44, 16), "68 68 65 61 01 02 03 04 00 00 00 94 00 00 00 24");
  EXPECT_EQ(Hex(gt + 60, 16), "68 6D 74 78 01 02 03 04 00 00 00 B8 00 00 00 0C");
  EXPECT_EQ(Hex(gt + 76, 16), "6D 61 78 70 01 02 03 04 00 00 00 C4 00 00 00 20");
  EXPECT_EQ(Bytes(gt + 92, gt + 92 + 54), f["head"]);
  EXPECT_EQ(Hex(gt + 92 + 54, 2), "00 00");
  EXPECT_EQ(Bytes(gt + 0xB8, gt + 0xB8 + 12), f["hmtx"]);
  // Null segment, reserved byte, checksum.
  const size_t end = b.size.cjTotal;
  EXPECT_EQ(b.At(end - 6, 4), "FF FF 00 00");
  EXPECT_EQ(b.block[end - 2], 0);
  unsigned sum = 0;
  // The sum starts at byte 64 and includes the checksum byte itself, which brings the total to a
  // multiple of 256.
  for (size_t i = 64; i < end; ++i) sum += b.block[i];
  EXPECT_EQ(sum % 256, 0u);
  EXPECT_EQ(b.block[end - 1], TTF_FontBlockChecksum(b.block, static_cast<DWORD>(end)));
}

TEST(FontBlock, OptionalTablesGoAroundGdirInTagOrder) {
  ttfb::Font f = ttfb::Minimal();
  // None of the three lengths is a multiple of 4, so each table needs padding.
  f["cvt "] = Bytes(6, 0xC1);
  f["fpgm"] = Bytes(3, 0xF1);
  f["prep"] = Bytes(5, 0xE1);
  Block b;
  ASSERT_NE(b.Make(f), nullptr);
  EXPECT_EQ(b.size.cEntries, 8u);
  // Directory entries are 16 bytes apart, with offset and length in the last 8. Entry 3 at dir +
  // 48 is head, behind cvt, fpgm and gdir.
  const BYTE* dir = b.block + 90 + 12;
  std::string tags;
  for (int i = 0; i < 8; ++i) tags += std::string(reinterpret_cast<const char*>(dir + 16 * i), 4) + ",";
  EXPECT_EQ(tags, "cvt ,fpgm,gdir,head,hhea,hmtx,maxp,prep,");
  // cvt at 12 + 128 = 140 (6 -> 8), fpgm at 148 (3 -> 4), head at 152.
  EXPECT_EQ(Hex(dir + 8, 8), "00 00 00 8C 00 00 00 06");
  EXPECT_EQ(Hex(dir + 16 + 8, 8), "00 00 00 94 00 00 00 03");
  EXPECT_EQ(Hex(dir + 48 + 8, 8), "00 00 00 98 00 00 00 36");
  const BYTE* gt = b.block + 90;
  EXPECT_EQ(Hex(gt + 140, 8), "C1 C1 C1 C1 C1 C1 00 00");
  EXPECT_EQ(Hex(gt + 148, 4), "F1 F1 F1 00");
}

TEST(FontBlock, FontNamesAreCutOrZeroFilled) {
  CHAR name[17];
  // A guard behind the 16-byte field. The long name fills the field without a terminator, and the
  // X must survive.
  name[16] = 'X';
  PCLSetHeaderFontName(name, "Liberation Sans Narrow");
  EXPECT_EQ(std::string(name, 17), "Liberation Sans X");
  // The shorter name has to overwrite what is left of the longer one with zeros.
  PCLSetHeaderFontName(name, "Arial");
  EXPECT_EQ(std::string(name, 16), std::string("Arial\0\0\0\0\0\0\0\0\0\0\0", 16));
}

TEST(FontBlock, FormatSixteenAboveFFFFBytesOfGTData) {
  // GT = 12 + 80 + 56 + 36 + 32 + hmtx; hmtx lengths give 0xFFFC and 0x10000.
  for (DWORD gt : {0xFFFCu, 0x10000u}) {
    ttfb::Font f = ttfb::Minimal();
    // The other parts take 216 bytes, so hmtx makes up the difference. 0xFFFC is the largest
    // multiple of 4 that fits a 16-bit size, and 0x10000 is the next one.
    f["hmtx"] = Bytes(gt - (12 + 80 + 56 + 36 + 32), 0x33);
    Block b;
    ASSERT_NE(b.Make(f), nullptr);
    EXPECT_EQ(b.size.cjGTData, gt);
    const bool four = gt > 0xFFFF;
    EXPECT_EQ(b.size.bFormat16, four ? TRUE : FALSE);
    EXPECT_EQ(b.block[2], four ? 16 : 15);
    // Format 16 widens the size field of each segment from 2 to 4 bytes, so GT starts at 88
    // instead of 86 and the null segment grows from 4 to 6 bytes.
    const DWORD w = four ? 4 : 2;
    EXPECT_EQ(b.size.cjTotal, 72 + (2 + w + 10) + (2 + w + gt) + (2 + w) + 2);
    if (four) {
      EXPECT_EQ(b.At(72, 6), "50 41 00 00 00 0A");
      EXPECT_EQ(b.At(88, 6), "47 54 00 01 00 00");
      EXPECT_EQ(b.At(b.size.cjTotal - 8, 6), "FF FF 00 00 00 00");
    } else {
      EXPECT_EQ(b.At(86, 4), "47 54 FF FC");
    }
  }
}

TEST(FontBlock, ShortHeadIsCopiedOnlyAsFarAsItGoes) {
  ttfb::Font f = ttfb::Minimal();
  // Shorter than a full head but still a multiple of 4, so no padding hides an overrun and hhea
  // moves up to 92 + 20 = 112 = 0x70.
  f["head"].resize(20);
  Block b;
  ASSERT_NE(b.Make(f), nullptr);  // ASan: no read or write past the table or block
  const BYTE* gt = b.block + 90;
  EXPECT_EQ(Hex(gt + 28 + 12, 4), "00 00 00 14");
  EXPECT_EQ(Bytes(gt + 92, gt + 92 + 20), f["head"]);
  EXPECT_EQ(Hex(gt + 44 + 8, 4), "00 00 00 70");  // hhea right behind the 20 bytes
  EXPECT_EQ(Bytes(gt + 112, gt + 112 + 36), f["hhea"]);
}

TEST(FontBlock, MissingRequiredTablesGiveNoBlock) {
  for (const char* tag : {"head", "hhea", "hmtx", "maxp"}) {
    ttfb::Font f = ttfb::Minimal();
    // One table is taken out of an otherwise complete font, so its absence alone explains the
    // refusal.
    f.tables.erase(tag);
    Block b;
    EXPECT_EQ(b.Make(f), nullptr) << tag;
  }
}

TEST(FontBlock, ChecksumOfBytesAlreadySummingToZeroIsZero) {
  Bytes block(70, 0);
  // 0x80 + 0x80 = 256, which is 0 in a byte, so nothing has to be added. One more makes the sum 1,
  // and 0xFF completes it to 256.
  block[64] = 0x80;
  block[65] = 0x80;
  EXPECT_EQ(TTF_FontBlockChecksum(block.data(), 70), 0);
  block[66] = 1;
  EXPECT_EQ(TTF_FontBlockChecksum(block.data(), 70), 0xFF);
}

// ---- Bitmap font header and characters -----------------------------------------

// A format 0 header means 300-dpi glyphs: every other resolution (600 and
// 1200 dpi, 1200 x 600 dpi) is stated in a format 20 header.
TEST(BitmapHeader, FormatByEmulationAndResolution) {
  struct Case {
    WORD emulation;
    SHORT xRes, yRes;
    BYTE format;
  } cases[] = {{0x0001, 300, 300, 0},  {0x8001, 300, 300, 0},  {0x4001, 300, 300, 0},  {0x8002, 300, 300, 0},
               {0xC002, 300, 300, 0},  {0x0002, 300, 300, 20}, {0x0001, 600, 600, 20}, {0x8001, 600, 600, 20},
               {0x4001, 1200, 1200, 20}, {0x8001, 1200, 600, 20}, {0x8002, 600, 600, 20}, {0x0002, 600, 600, 20},
               {0x8001, 300, 600, 20}};
  // Both resolutions must be 300 for format 0; 300 by 600 already needs format 20. At 300 by 300
  // the emulation decides: 0x0002 gives 20, while 0x8002 gives 0.
  for (const Case& c : cases)
    EXPECT_EQ(PCLBitmapHeaderFormat(c.emulation, c.xRes, c.yRes), c.format) << c.emulation << " " << c.xRes;
}

TEST(BitmapHeader, CommonFieldsAndHeight) {
  PCLBITMAPFONTHEADER h;
  PCLInitBitmapFontHeader(&h, 20, 600, 1200);
  const BYTE* p = reinterpret_cast<const BYTE*>(&h);
  // Format 20 is 0x44 = 68 bytes long, 4 more than format 0, because the two resolutions follow at
  // byte 64: 0x0258 = 600 and 0x04B0 = 1200.
  EXPECT_EQ(Hex(p, 4), "00 44 14 02");
  EXPECT_EQ(Hex(p + 13, 3), "01 02 75");
  EXPECT_EQ(Hex(p + 25, 2), "FE 00");
  EXPECT_EQ(Hex(p + 64, 4), "02 58 04 B0");
  // 10 pt at 600 dpi: H = 4 * 83333 / 1000... = 4 * floor(600 * 1000 / 72) = 33332.
  PCLSetBitmapHeight(&h, 600, 1000);
  EXPECT_EQ(Hex(p + 18, 2), "01 4D");  // 333
  // 33332 splits into 333 hundreds and a remainder of 32. The remainder goes here: 32 * 1024 / 400
  // = 81, with the fraction dropped.
  EXPECT_EQ(h.bHeightExtended, 32 * 1024 / 400);
  PCLInitBitmapFontHeader(&h, 0, 300, 300);
  EXPECT_EQ(Hex(p, 4), "00 40 00 02");
  // The structure has room for the resolutions in both formats; in format 0 those bytes must be
  // zero.
  EXPECT_EQ(Hex(p + 64, 4), "00 00 00 00");
}

TEST(CharDescriptors, TrueTypeHeaderAndChecksum) {
  PCLTTCHARHEADER h;
  const BYTE glyph[3] = {0x10, 0x20, 0x30};
  PCLInitTTCharHeader(&h, 0x0123, 3);
  // The size field holds 7: the 3 glyph bytes plus 4 for the size and the glyph id.
  EXPECT_EQ(Hex(reinterpret_cast<BYTE*>(&h), 8), "0F 00 02 0F 00 07 01 23");
  // 0x07 + 0x01 + 0x23 + 0x60 = 0x8B -> 0x75.
  EXPECT_EQ(PCLTTCharChecksum(&h, glyph, 3), 0x75);
}

TEST(CharDescriptors, BitmapDescriptor) {
  PCLBITMAPCHARDESC d;
  // The last argument is the advance in quarter dots, so 25 dots are stored as 100 = 0x64. The
  // negative left offset appears as FF FE.
  PCLInitBitmapCharDesc(&d, -2, 30, 200, 700, 4 * 25);
  EXPECT_EQ(Hex(reinterpret_cast<BYTE*>(&d), 16), "04 00 0E 01 00 00 FF FE 00 1E 00 C8 02 BC 00 64");
}

// ---- Glyph data ----------------------------------------------------------------

TEST(GlyphData, ShortAndLongLoca) {
  for (bool longLoca : {false, true}) {
    Bytes glyf, loca;
    // The glyphs take 12, 0 and 15 bytes, the last padded to 16, so the offsets are 0, 12, 12 and
    // 28. The empty glyph 1 thus has equal start and end.
    ttfb::GlyfLoca({ttfb::SimpleGlyph(2), {}, ttfb::SimpleGlyph(5)}, longLoca, &glyf, &loca);
    DWORD n = 99;
    const BYTE* g = TTF_LocateGlyph(glyf.data(), static_cast<DWORD>(glyf.size()), loca.data(),
                                    static_cast<DWORD>(loca.size()), longLoca, 2, &n);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g, glyf.data() + 12);
    EXPECT_EQ(n, 16u);  // 15 padded to even
    // An empty glyph is not an error: the pointer is valid and the length 0, whereas null means
    // that the lookup failed.
    EXPECT_NE(TTF_LocateGlyph(glyf.data(), static_cast<DWORD>(glyf.size()), loca.data(),
                              static_cast<DWORD>(loca.size()), longLoca, 1, &n),
              nullptr);
    EXPECT_EQ(n, 0u);
    // Past the last loca entry, or loca pointing past glyf.
    EXPECT_EQ(TTF_LocateGlyph(glyf.data(), static_cast<DWORD>(glyf.size()), loca.data(),
                              static_cast<DWORD>(loca.size()), longLoca, 3, &n),
              nullptr);
    // The glyph ends at 28 and the table now at 27, so one missing byte is enough to refuse it.
    EXPECT_EQ(TTF_LocateGlyph(glyf.data(), static_cast<DWORD>(glyf.size()) - 1, loca.data(),
                              static_cast<DWORD>(loca.size()), longLoca, 2, &n),
              nullptr);
  }
}

TEST(GlyphData, ComponentWalkByFlags) {
  // The flags decide the record lengths: 8 bytes with word arguments, then 8, 10 and 14 with one,
  // two or four scale words, and 6 without any. A walk that misjudges one length would read the
  // next glyph id from the wrong place.
  const Bytes g = ttfb::CompositeGlyph({{0x0001, 7}, {0x0008, 8}, {0x0040, 9}, {0x0080, 10}, {0x0000, 11}});
  std::vector<WORD> seen;
  DWORD pos = 0;
  WORD c = 0;
  while (TTF_NextComponent(g.data(), static_cast<DWORD>(g.size()), &pos, &c)) seen.push_back(c);
  EXPECT_EQ(seen, (std::vector<WORD>{7, 8, 9, 10, 11}));
  EXPECT_TRUE(TTF_IsComposite(g.data(), static_cast<DWORD>(g.size())));
  // Cut inside the third record: the walk stops after the second.
  seen.clear();
  // The position carries the walk from call to call. Starting at 0 makes the first call step over
  // the 10-byte glyph header.
  pos = 0;
  const DWORD cut = 10 + 8 + 8 + 5;
  while (TTF_NextComponent(g.data(), cut, &pos, &c)) seen.push_back(c);
  EXPECT_EQ(seen, (std::vector<WORD>{7, 8}));
}

}  // namespace
