// String objects of the engine: glyph arrays and batched enumeration.
#include "plat/text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Glyph i gets the handle 0x41 + i and the x position 100 + 10 * i, so a glyph shows its place in
// the string: number 2 is 0x43 at x = 120.
std::vector<GLYPHPOS> Glyphs(ULONG n) {
  std::vector<GLYPHPOS> g(n);
  for (ULONG i = 0; i < n; ++i) g[i] = {0x41 + i, nullptr, {100 + 10 * static_cast<LONG>(i), 200}};
  return g;
}

TEST(StringObject, CarriesItsArrayAndText) {
  auto g = Glyphs(3);
  const RECTL bk = {1, 2, 3, 4};
  STROBJ* so = EngCreateString(3, g.data(), u"ABC", SO_FLAG_DEFAULT_PLACEMENT, 0, &bk, TRUE, 0);
  ASSERT_NE(so, nullptr);
  EXPECT_EQ(so->cGlyphs, 3u);
  EXPECT_EQ(so->flAccel, SO_FLAG_DEFAULT_PLACEMENT);
  EXPECT_EQ(so->rclBkGround.right, 3);
  ASSERT_NE(so->pgp, nullptr);
  EXPECT_NE(so->pgp, g.data()) << "copied";
  EXPECT_EQ(so->pgp[2].hg, 0x43u);
  EXPECT_EQ(so->pgp[2].ptl.x, 120);
  EXPECT_EQ(std::u16string(so->pwszOrg), u"ABC");
  EXPECT_EQ(STROBJ_dwGetCodePage(so), 0u);
  EngDeleteString(so);
}

// Batches of at most the given size; TRUE while more follow; a rewind
// starts over.
TEST(StringObject, EnumeratesInBatches) {
  // A batch size of 0, or one above the count, gives the whole string at once. When the count
  // divides evenly, as 4 by 2 does, the last full batch already returns FALSE and no empty batch
  // follows.
  struct Case {
    ULONG count, batch;
    std::vector<ULONG> sizes;
  };
  const Case cases[] = {{5, 2, {2, 2, 1}}, {4, 2, {2, 2}}, {3, 0, {3}}, {3, 9, {3}}, {1, 1, {1}}};
  for (const Case& c : cases) {
    auto g = Glyphs(c.count);
    STROBJ* so = EngCreateString(c.count, g.data(), nullptr, 0, 0, nullptr, FALSE, c.batch);
    ASSERT_NE(so, nullptr);
    // Without the array in the record, enumeration is the way to reach the glyphs.
    EXPECT_EQ(so->pgp, nullptr);
    EXPECT_EQ(so->pwszOrg, nullptr);
    // The second pass has to repeat the first, which shows that the rewind takes effect.
    for (int pass = 0; pass < 2; ++pass) {
      STROBJ_vEnumStart(so);
      std::vector<ULONG> sizes;
      ULONG seen = 0;
      BOOL more;
      // The limit of 10 batches ends the loop if the enumeration kept reporting more.
      do {
        ULONG n = 0;
        GLYPHPOS* p = nullptr;
        more = STROBJ_bEnum(so, &n, &p);
        ASSERT_NE(p, nullptr);
        for (ULONG i = 0; i < n; ++i) EXPECT_EQ(p[i].hg, 0x41 + seen + i);
        seen += n;
        sizes.push_back(n);
      } while (more && sizes.size() < 10);
      EXPECT_EQ(sizes, c.sizes) << c.count << "/" << c.batch;
      ULONG n = 7;
      EXPECT_FALSE(STROBJ_bEnum(so, &n, nullptr)) << "past the end";
      EXPECT_EQ(n, 0u);
    }
    EngDeleteString(so);
  }
}

TEST(StringObject, ForeignRecordsAndBadArguments) {
  auto g = Glyphs(2);
  // A record that EngCreateString did not make has no enumeration state: its own array is handed
  // out whole in one call, and with a null array the count is 0.
  STROBJ bare{};
  bare.cGlyphs = 2;
  bare.pgp = g.data();
  ULONG n = 0;
  GLYPHPOS* p = nullptr;
  EXPECT_FALSE(STROBJ_bEnum(&bare, &n, &p));
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(p, g.data());
  bare.pgp = nullptr;
  EXPECT_FALSE(STROBJ_bEnum(&bare, &n, &p));
  EXPECT_EQ(n, 0u);
  STROBJ_vEnumStart(&bare);
  EngDeleteString(&bare);  // not ours: ignored
  EngDeleteString(nullptr);
  EXPECT_EQ(EngCreateString(0, g.data(), nullptr, 0, 0, nullptr, TRUE, 0), nullptr);
  EXPECT_EQ(EngCreateString(2, nullptr, nullptr, 0, 0, nullptr, TRUE, 0), nullptr);
}

}  // namespace
