// Small TrueType images built in memory for the soft-font tests: a table
// directory with chosen tables, the few fields the driver reads, format-4
// character maps, glyphs with short or long "loca", and collections.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace ttfb {

using Bytes = std::vector<uint8_t>;

inline void U8(Bytes& b, unsigned v) { b.push_back(static_cast<uint8_t>(v)); }
inline void U16(Bytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void U32(Bytes& b, uint32_t v) {
  U16(b, v >> 16);
  U16(b, v & 0xFFFF);
}
inline void Put16(Bytes& b, size_t at, unsigned v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v >> 16);
  Put16(b, at + 2, v & 0xFFFF);
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }
inline Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// "head" of 54 bytes.
inline Bytes Head(unsigned unitsPerEm, int xMin, int yMin, int xMax, int yMax, unsigned longLoca = 0) {
  Bytes b(54, 0);
  Put32(b, 0, 0x00010000);
  Put32(b, 12, 0x5F0F3CF5);
  Put16(b, 18, unitsPerEm);
  Put16(b, 36, static_cast<unsigned>(xMin) & 0xFFFF);
  Put16(b, 38, static_cast<unsigned>(yMin) & 0xFFFF);
  Put16(b, 40, static_cast<unsigned>(xMax) & 0xFFFF);
  Put16(b, 42, static_cast<unsigned>(yMax) & 0xFFFF);
  Put16(b, 50, longLoca);
  return b;
}
inline Bytes Hhea(unsigned numberOfHMetrics) {
  Bytes b(36, 0);
  Put32(b, 0, 0x00010000);
  Put16(b, 34, numberOfHMetrics);
  return b;
}
inline Bytes Maxp(unsigned numGlyphs) {
  Bytes b(32, 0);
  Put32(b, 0, 0x00010000);
  Put16(b, 4, numGlyphs);
  return b;
}
inline Bytes Hmtx(const std::vector<unsigned>& advances) {
  Bytes b;
  for (unsigned a : advances) {
    U16(b, a);
    U16(b, 0);
  }
  return b;
}
inline Bytes OS2(unsigned widthClass, unsigned xAvg, unsigned strikeSize, int strikePos, const Bytes& panose) {
  Bytes b(78, 0);
  Put16(b, 2, xAvg);
  Put16(b, 6, widthClass);
  Put16(b, 26, strikeSize);
  Put16(b, 28, static_cast<unsigned>(strikePos) & 0xFFFF);
  for (size_t i = 0; i < 10 && i < panose.size(); ++i) b[32 + i] = panose[i];
  return b;
}

struct Segment {
  unsigned start, end, delta, rangeOffset;
};
// One format-4 subtable: segments (the 0xFFFF end segment is added) and the
// glyph id array behind them.
inline Bytes Format4(std::vector<Segment> segs, const std::vector<unsigned>& glyphIds) {
  segs.push_back({0xFFFF, 0xFFFF, 1, 0});
  const unsigned n = static_cast<unsigned>(segs.size());
  Bytes b;
  U16(b, 4);
  U16(b, 0);  // length, set below
  U16(b, 0);
  U16(b, 2 * n);
  U16(b, 0);
  U16(b, 0);
  U16(b, 0);
  for (auto& s : segs) U16(b, s.end);
  U16(b, 0);
  for (auto& s : segs) U16(b, s.start);
  for (auto& s : segs) U16(b, s.delta & 0xFFFF);
  for (auto& s : segs) U16(b, s.rangeOffset);
  for (unsigned g : glyphIds) U16(b, g);
  Put16(b, 2, static_cast<unsigned>(b.size()));
  return b;
}
struct Encoding {
  unsigned platform, encoding;
  Bytes subtable;
};
inline Bytes Cmap(const std::vector<Encoding>& encodings) {
  Bytes b;
  U16(b, 0);
  U16(b, static_cast<unsigned>(encodings.size()));
  uint32_t at = 4 + 8 * static_cast<uint32_t>(encodings.size());
  for (auto& e : encodings) {
    U16(b, e.platform);
    U16(b, e.encoding);
    U32(b, e.subtable.empty() ? 0 : at);
    at += static_cast<uint32_t>(e.subtable.size());
  }
  for (auto& e : encodings) Append(b, e.subtable);
  return b;
}
// A Unicode map of codes 32..126 onto glyphs 1..95.
inline Bytes AsciiCmap() { return Cmap({{3, 1, Format4({{32, 126, static_cast<unsigned>(-31) & 0xFFFF, 0}}, {})}}); }

// "name" with one full name (platform 3, name id 4) in UTF-16BE.
inline Bytes Name(const std::u16string& full) {
  Bytes b;
  U16(b, 0);
  U16(b, 1);
  U16(b, 6 + 12);
  U16(b, 3);
  U16(b, 1);
  U16(b, 0x409);
  U16(b, 4);
  U16(b, static_cast<unsigned>(2 * full.size()));
  U16(b, 0);
  for (char16_t c : full) U16(b, c);
  return b;
}

// A simple glyph: numberOfContours 1, a box, then `extra` bytes.
inline Bytes SimpleGlyph(size_t extra, uint8_t fill = 0x11) {
  Bytes b;
  U16(b, 1);
  for (int i = 0; i < 4; ++i) U16(b, 0);
  b.insert(b.end(), extra, fill);
  return b;
}
struct Component {
  unsigned flags, glyph;
};
// A composite glyph whose records have the argument and scale sizes their
// flags say.
inline Bytes CompositeGlyph(const std::vector<Component>& parts) {
  Bytes b;
  U16(b, 0xFFFF);
  for (int i = 0; i < 4; ++i) U16(b, 0);
  for (size_t i = 0; i < parts.size(); ++i) {
    unsigned flags = parts[i].flags | (i + 1 < parts.size() ? 0x20u : 0u);
    U16(b, flags);
    U16(b, parts[i].glyph);
    b.insert(b.end(), (flags & 1) ? 4 : 2, 0x01);
    if (flags & 0x8) b.insert(b.end(), 2, 0x02);
    else if (flags & 0x40) b.insert(b.end(), 4, 0x03);
    else if (flags & 0x80) b.insert(b.end(), 8, 0x04);
  }
  return b;
}
// "glyf" and "loca" of the glyphs (glyph data padded to even lengths).
inline void GlyfLoca(const std::vector<Bytes>& glyphs, bool longLoca, Bytes* glyf, Bytes* loca) {
  glyf->clear();
  loca->clear();
  for (const Bytes& g : glyphs) {
    if (longLoca) U32(*loca, static_cast<uint32_t>(glyf->size()));
    else U16(*loca, static_cast<unsigned>(glyf->size() / 2));
    Append(*glyf, g);
    if (glyf->size() & 1) glyf->push_back(0);
  }
  if (longLoca) U32(*loca, static_cast<uint32_t>(glyf->size()));
  else U16(*loca, static_cast<unsigned>(glyf->size() / 2));
}

// A font: tables by tag (sorted), built at a base offset (for collections).
struct Font {
  std::map<std::string, Bytes> tables;
  uint32_t sfntVersion = 0x00010000;
  Bytes& operator[](const std::string& tag) { return tables[tag]; }
  // Offset table and directory only.
  size_t HeaderSize() const { return 12 + 16 * tables.size(); }
  // Offset table, directory and table data (each padded to 4 bytes); table
  // offsets count from `base`. `lengths` overrides directory lengths.
  Bytes Build(uint32_t base = 0, const std::map<std::string, uint32_t>& lengths = {}) const {
    Bytes b;
    U32(b, sfntVersion);
    const unsigned n = static_cast<unsigned>(tables.size());
    U16(b, n);
    U16(b, 0x0080);
    U16(b, 0x0003);
    U16(b, 0x0020);
    uint32_t at = static_cast<uint32_t>(HeaderSize());
    for (auto& [tag, data] : tables) {
      std::string t = tag;
      t.resize(4, ' ');
      b.insert(b.end(), t.begin(), t.end());
      U32(b, 0x01020304);
      U32(b, base + at);
      auto o = lengths.find(tag);
      U32(b, o != lengths.end() ? o->second : static_cast<uint32_t>(data.size()));
      at += static_cast<uint32_t>((data.size() + 3) & ~size_t{3});
    }
    for (auto& [tag, data] : tables) {
      Append(b, data);
      b.resize((b.size() + 3) & ~size_t{3}, 0);
    }
    return b;
  }
};

// A collection of header version 1.0 with the fonts behind the offsets.
inline Bytes Collection(const std::vector<Font>& fonts) {
  Bytes b;
  U32(b, 0x74746366);  // "ttcf"
  U32(b, 0x00010000);
  U32(b, static_cast<uint32_t>(fonts.size()));
  uint32_t at = 12 + 4 * static_cast<uint32_t>(fonts.size());
  std::vector<Bytes> built;
  for (const Font& f : fonts) {
    U32(b, at);
    built.push_back(f.Build(at));
    at += static_cast<uint32_t>(built.back().size());
  }
  for (const Bytes& f : built) Append(b, f);
  return b;
}

// The smallest usable font: head, hhea, hmtx, maxp, cmap (ASCII), glyf and
// loca with `glyphs`, no cvt, fpgm or prep.
inline Font Minimal(const std::vector<Bytes>& glyphs = {SimpleGlyph(2)}, bool longLoca = false) {
  Font f;
  f["head"] = Head(2048, -100, -200, 1900, 1800, longLoca ? 1 : 0);
  f["hhea"] = Hhea(3);
  f["maxp"] = Maxp(static_cast<unsigned>(glyphs.size()));
  f["hmtx"] = Hmtx({500, 600, 700});
  f["cmap"] = AsciiCmap();
  GlyfLoca(glyphs, longLoca, &f["glyf"], &f["loca"]);
  return f;
}

}  // namespace ttfb
