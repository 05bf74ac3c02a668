// A small TrueType font built in memory for the watermark tests: 1000 units
// per em, ascent 800 and descent 200, glyphs that are plain rectangles so
// that their bitmaps fall on whole pixels.
//
// Glyphs: 0 .notdef (rectangle), 1 'A' (rectangle 100..500 x 0..700),
// 2 'B' (rectangle 100..300 x 0..500), 3 space (empty), 4 'C' (composite of
// glyphs 1 and 2), 5 'D' (composite of glyph 6), 6 (not mapped, rectangle).
// Tables: OS/2 (version 1, 86 bytes; optional), cmap (3,1 format 4), cvt
// (optional), glyf, head, hhea, hmtx, loca (short), maxp, name (family,
// style, full name), post.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace wmfont {

using Bytes = std::vector<uint8_t>;

inline void U16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void U32(Bytes& b, uint32_t v) {
  U16(b, uint16_t(v >> 16));
  U16(b, uint16_t(v));
}

struct Options {
  std::u16string family = u"Wmark Test";
  std::u16string style = u"Regular";
  std::u16string full = u"Wmark Test";
  uint16_t weight = 400;
  bool os2 = true;
  bool cvt = true;
  uint16_t fsSelection = 0x40;
};

inline Bytes Rect(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  Bytes g;
  U16(g, 1);  // contours
  U16(g, uint16_t(x0));
  U16(g, uint16_t(y0));
  U16(g, uint16_t(x1));
  U16(g, uint16_t(y1));
  U16(g, 3);  // end point of contour 0
  U16(g, 0);  // instructions
  for (int i = 0; i < 4; ++i) g.push_back(0x01);  // on curve, long coordinates
  const int16_t xs[4] = {x0, x0, x1, x1}, ys[4] = {y0, y1, y1, y0};
  int16_t px = 0, py = 0;
  for (int i = 0; i < 4; ++i) {
    U16(g, uint16_t(int16_t(xs[i] - px)));
    px = xs[i];
  }
  for (int i = 0; i < 4; ++i) {
    U16(g, uint16_t(int16_t(ys[i] - py)));
    py = ys[i];
  }
  return g;
}

inline Bytes Composite(std::vector<uint16_t> parts) {
  Bytes g;
  U16(g, 0xFFFF);  // -1 contours
  U16(g, 100);
  U16(g, 0);
  U16(g, 500);
  U16(g, 700);
  for (size_t i = 0; i < parts.size(); ++i) {
    uint16_t flags = 0x0002;  // args are x, y; one-byte args
    if (i + 1 < parts.size()) flags |= 0x0020;
    U16(g, flags);
    U16(g, parts[i]);
    g.push_back(0);
    g.push_back(0);
  }
  return g;
}

inline Bytes NameTable(const Options& o) {
  std::vector<std::pair<uint16_t, std::u16string>> names = {{1, o.family}, {2, o.style}, {4, o.full}};
  Bytes strings, t;
  U16(t, 0);
  U16(t, uint16_t(names.size()));
  U16(t, uint16_t(6 + 12 * names.size()));
  for (auto& [id, text] : names) {
    U16(t, 3);
    U16(t, 1);
    U16(t, 0x409);
    U16(t, id);
    U16(t, uint16_t(text.size() * 2));
    U16(t, uint16_t(strings.size()));
    for (char16_t c : text) U16(strings, c);
  }
  t.insert(t.end(), strings.begin(), strings.end());
  return t;
}

// The glyph bytes, padded to even lengths, by glyph index.
inline std::vector<Bytes> Glyphs() {
  std::vector<Bytes> g = {Rect(50, 0, 450, 700), Rect(100, 0, 500, 700), Rect(100, 0, 300, 500), Bytes{},
                          Composite({1, 2}),     Composite({6}),         Rect(0, 0, 200, 200)};
  for (Bytes& b : g)
    if (b.size() % 2) b.push_back(0);
  return g;
}

struct Font {
  std::map<std::string, Bytes> tables;
  Bytes file;
  Bytes offsetTable;  // the 12 bytes
  std::map<std::string, Bytes> entries;  // 16-byte directory entries
};

inline Font Build(const Options& o = Options{}) {
  Font f;
  auto& t = f.tables;
  const std::vector<Bytes> glyphs = Glyphs();
  Bytes glyf, loca;
  for (const Bytes& g : glyphs) {
    U16(loca, uint16_t(glyf.size() / 2));
    glyf.insert(glyf.end(), g.begin(), g.end());
  }
  U16(loca, uint16_t(glyf.size() / 2));
  t["glyf"] = glyf;
  t["loca"] = loca;
  Bytes head;
  U32(head, 0x00010000);
  U32(head, 0x00010000);
  U32(head, 0);           // checksum adjustment
  U32(head, 0x5F0F3CF5);  // magic
  U16(head, 0x000B);      // flags
  U16(head, 1000);        // units per em
  for (int i = 0; i < 16; ++i) head.push_back(0);  // dates
  U16(head, 0);
  U16(head, 0);
  U16(head, 500);
  U16(head, 700);  // bbox
  U16(head, 0);    // macStyle
  U16(head, 8);    // lowest rec ppem
  U16(head, 2);    // direction hint
  U16(head, 0);    // short loca
  U16(head, 0);
  t["head"] = head;
  Bytes hhea;
  U32(hhea, 0x00010000);
  U16(hhea, 800);
  U16(hhea, uint16_t(-200));
  U16(hhea, 0);
  U16(hhea, 600);  // advance width max
  U16(hhea, 0);
  U16(hhea, 0);
  U16(hhea, 500);
  U16(hhea, 1);
  U16(hhea, 0);
  U16(hhea, 0);
  for (int i = 0; i < 4; ++i) U16(hhea, 0);
  U16(hhea, 0);
  U16(hhea, uint16_t(glyphs.size()));
  t["hhea"] = hhea;
  Bytes hmtx;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    U16(hmtx, i == 3 ? 250 : 600);
    U16(hmtx, i == 3 ? 0 : 100);
  }
  t["hmtx"] = hmtx;
  Bytes maxp;
  U32(maxp, 0x00010000);
  U16(maxp, uint16_t(glyphs.size()));
  U16(maxp, 4);
  U16(maxp, 1);
  U16(maxp, 8);
  U16(maxp, 1);
  U16(maxp, 2);
  for (int i = 0; i < 6; ++i) U16(maxp, 0);
  U16(maxp, 2);
  U16(maxp, 1);
  t["maxp"] = maxp;
  // cmap: segments ' ' -> 3, 'A'..'D' -> 1..4? (A 1, B 2, C 4, D 5 through
  // the glyph id array), 0xFFFF.
  Bytes cmap;
  U16(cmap, 0);
  U16(cmap, 1);
  U16(cmap, 3);
  U16(cmap, 1);
  U32(cmap, 12);
  Bytes sub;
  const uint16_t segs = 3;
  U16(sub, 4);
  U16(sub, 0);  // length, set below
  U16(sub, 0);
  U16(sub, segs * 2);
  U16(sub, 4);
  U16(sub, 1);
  U16(sub, 2);
  U16(sub, 0x20);
  U16(sub, 0x44);
  U16(sub, 0xFFFF);  // end codes
  U16(sub, 0);
  U16(sub, 0x20);
  U16(sub, 0x41);
  U16(sub, 0xFFFF);  // start codes
  U16(sub, uint16_t(3 - 0x20));
  U16(sub, 0);
  U16(sub, 1);  // deltas
  U16(sub, 0);
  U16(sub, 4);  // range offset of segment 1: to the glyph id array (2 words ahead)
  U16(sub, 0);
  U16(sub, 1);
  U16(sub, 2);
  U16(sub, 4);
  U16(sub, 5);  // glyph ids for A..D
  sub[2] = uint8_t(sub.size() >> 8);
  sub[3] = uint8_t(sub.size());
  cmap.insert(cmap.end(), sub.begin(), sub.end());
  t["cmap"] = cmap;
  t["name"] = NameTable(o);
  Bytes post;
  U32(post, 0x00030000);
  for (int i = 0; i < 28; ++i) post.push_back(0);
  t["post"] = post;
  if (o.cvt) t["cvt "] = Bytes{0x00, 0x10, 0x00, 0x20};
  if (o.os2) {
    Bytes os2;
    U16(os2, 1);
    U16(os2, 500);  // xAvgCharWidth
    U16(os2, o.weight);
    U16(os2, 5);  // width class
    U16(os2, 0);
    for (int i = 0; i < 8; ++i) U16(os2, 0);  // sub/superscript
    U16(os2, 50);   // strikeout size
    U16(os2, 300);  // strikeout position
    U16(os2, 0);    // family class
    for (int i = 0; i < 10; ++i) os2.push_back(uint8_t(i + 1));  // panose
    for (int i = 0; i < 16; ++i) os2.push_back(0);                // unicode ranges
    os2.insert(os2.end(), {'T', 'E', 'S', 'T'});
    U16(os2, o.fsSelection);
    U16(os2, 0x20);
    U16(os2, 0x44);
    U16(os2, 800);
    U16(os2, uint16_t(-200));
    U16(os2, 0);
    U16(os2, 800);
    U16(os2, 200);
    U32(os2, 1);
    U32(os2, 0);
    t["OS/2"] = os2;  // 86 bytes
  }
  // Assemble: directory in tag order, tables 4-aligned.
  const uint16_t n = uint16_t(t.size());
  U32(f.offsetTable, 0x00010000);
  U16(f.offsetTable, n);
  U16(f.offsetTable, 64);
  U16(f.offsetTable, 2);
  U16(f.offsetTable, uint16_t(n * 16 - 64));
  f.file = f.offsetTable;
  uint32_t at = 12 + 16u * n;
  Bytes data;
  for (auto& [tag, bytes] : t) {
    Bytes e(tag.begin(), tag.end());
    U32(e, 0x12345678);
    U32(e, at + uint32_t(data.size()));
    U32(e, uint32_t(bytes.size()));
    f.entries[tag] = e;
    f.file.insert(f.file.end(), e.begin(), e.end());
    data.insert(data.end(), bytes.begin(), bytes.end());
    while (data.size() % 4) data.push_back(0);
  }
  f.file.insert(f.file.end(), data.begin(), data.end());
  return f;
}

// A collection of the given fonts' files.
inline Bytes Collection(const std::vector<Font>& fonts) {
  Bytes out;
  out.insert(out.end(), {'t', 't', 'c', 'f'});
  U32(out, 0x00010000);
  U32(out, uint32_t(fonts.size()));
  uint32_t at = 12 + 4 * uint32_t(fonts.size());
  std::vector<uint32_t> starts;
  for (const Font& f : fonts) {
    starts.push_back(at);
    at += uint32_t(f.file.size());
  }
  for (uint32_t s : starts) U32(out, s);
  for (size_t i = 0; i < fonts.size(); ++i) {
    Bytes file = fonts[i].file;
    // Table offsets are from the start of the collection.
    const uint16_t n = uint16_t(file[4] << 8 | file[5]);
    for (uint16_t k = 0; k < n; ++k) {
      uint8_t* e = &file[12 + 16 * k + 8];
      uint32_t off = uint32_t(e[0]) << 24 | uint32_t(e[1]) << 16 | uint32_t(e[2]) << 8 | e[3];
      off += starts[i];
      e[0] = uint8_t(off >> 24);
      e[1] = uint8_t(off >> 16);
      e[2] = uint8_t(off >> 8);
      e[3] = uint8_t(off);
    }
    out.insert(out.end(), file.begin(), file.end());
  }
  return out;
}

}  // namespace wmfont
