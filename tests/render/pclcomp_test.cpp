/*
 * Checks the PackBits and delta row encoders for raster rows, and the writer that picks between
 * them. The encoders are tested in three ways: against exact bytes, by decoding their output with
 * small reference decoders, and against plain byte-by-byte encoders on random rows. An encoder
 * that cannot save enough returns the row length, and its buffer is then ignored. The RasterRows
 * tests send rows through a host that records the output. There the seed row and the last method
 * sent carry over from row to row, so the order of the calls decides what is expected.
 */
#include "render/common/pclcomp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pdl_host.h"
#include "plat/memory.h"

namespace {

using pdltest::E;
using pdltest::PdlHost;
using Bytes = std::vector<BYTE>;

// Built from a range and not from a C string, so zero bytes in the encoded data are kept.
std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes Fill(size_t n, BYTE v) { return Bytes(n, v); }
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}
Bytes Counting(size_t n, BYTE first = 1) {
  Bytes r(n);
  for (size_t i = 0; i < n; ++i) r[i] = static_cast<BYTE>(first + i);
  return r;
}

// Reference decoders of the two methods.
Bytes UnpackBits(const Bytes& in) {
  Bytes out;
  for (size_t i = 0; i < in.size();) {
    // The code byte is signed. From 0 up, c + 1 literal bytes follow; a negative one repeats the
    // next byte 1 - c times, so 0xF7 = -9 stands for 10 copies. -128 produces nothing.
    const int c = static_cast<signed char>(in[i++]);
    if (c >= 0) {
      out.insert(out.end(), in.begin() + i, in.begin() + i + c + 1);
      i += c + 1;
    } else if (c != -128) {
      out.insert(out.end(), 1 - c, in[i++]);
    }
  }
  return out;
}
Bytes UndoDelta(const Bytes& in, Bytes seed) {
  size_t pos = 0;
  for (size_t i = 0; i < in.size();) {
    const BYTE cmd = in[i++];
    // The top three bits hold the count less one and the low five the offset from the end of the
    // previous replacement. An offset of 31 is extended by further bytes, up to and including the
    // first that is not 255: 0x1F 0x04 means one byte at 31 + 4 = 35.
    size_t n = (cmd >> 5) + 1, offset = cmd & 31;
    if (offset == 31) {
      BYTE b;
      do {
        b = in[i++];
        offset += b;
      } while (b == 255);
    }
    pos += offset;
    // The seed is a copy that is patched into the new row. at() throws if an offset leads past the
    // row's end.
    for (size_t k = 0; k < n; ++k) seed.at(pos++) = in[i++];
  }
  return seed;
}

// Runs an encoder on an output buffer of exactly the row's length.
DWORD Tiff(const Bytes& row, Bytes* out) {
  // The extra last byte is a guard that must still hold 0xCC after the call.
  std::vector<BYTE> buf(row.size() + 1, 0xCC);
  const DWORD n = TIFFComp(buf.data(), row.data(), static_cast<DWORD>(row.size()));
  EXPECT_EQ(buf.back(), 0xCC) << "wrote past the row length";
  // A result equal to the row length means that the encoder gave up, so the output is left empty
  // and no partial bytes are compared.
  out->assign(buf.begin(), buf.begin() + (n < row.size() ? n : 0));
  return n;
}
DWORD Delta(const Bytes& seed, const Bytes& row, Bytes* out) {
  std::vector<BYTE> buf(row.size() + 1, 0xCC);
  // The seed row is input only; the copy shows that the encoder leaves it as it was.
  const Bytes seedCopy = seed;
  const DWORD n = DeltaRowComp(buf.data(), seed.data(), row.data(), static_cast<DWORD>(row.size()));
  EXPECT_EQ(buf.back(), 0xCC) << "wrote past the row length";
  EXPECT_EQ(seed, seedCopy);
  out->assign(buf.begin(), buf.begin() + (n < row.size() ? n : 0));
  return n;
}

struct TiffCase {
  const char* name;
  Bytes row;
  Bytes encoded;  // empty: the encoder gives up
};

TEST(TIFFComp, EncodesRunsAndLiteralsExactly) {
  // A run of n has the code 1 - n as a byte, at most 128 at a time: 300 zeros split into 128, 128
  // and 44, and 1 - 44 = -43 is 0xD5. A run starts at three equal bytes. The result must be
  // shorter than the row, so AAAAB is kept at 4 bytes of 5 while AAAB, also 4 bytes, is given up.
  const TiffCase cases[] = {
      {"ten equal bytes", Fill(10, 'A'), {0xF7, 'A'}},
      {"three equal bytes", Fill(3, 9), {0xFE, 9}},
      {"128 equal bytes", Fill(128, 7), {0x81, 7}},
      {"300 zeros", Fill(300, 0), {0x81, 0, 0x81, 0, 0xD5, 0}},
      {"129 at the row end: literal of one", Fill(129, 7), {0x81, 7, 0x00, 7}},
      {"remainder 2 is a pair", Concat({Fill(130, 7), {1, 2, 3}}), {0x81, 7, 0xFF, 7, 0x02, 1, 2, 3}},
      {"remainder 1 joins the literal", Concat({Fill(129, 0), {1, 2, 3, 4}}), {0x81, 0, 0x04, 0, 1, 2, 3, 4}},
      {"a pair stays literal", {'A', 'A', 'B', 'C', 'C', 'C', 'C', 'C'}, {0x02, 'A', 'A', 'B', 0xFC, 'C'}},
      {"literal then run", {1, 2, 5, 5, 5, 5}, {0x01, 1, 2, 0xFD, 5}},
      {"output of length - 1 is kept", {'A', 'A', 'A', 'A', 'B'}, {0xFD, 'A', 0x00, 'B'}},
      {"three equal and one: not shorter", {'A', 'A', 'A', 'B'}, {}},
      {"one byte", {42}, {}},
      {"distinct bytes", Counting(10), {}},
  };
  for (const TiffCase& c : cases) {
    Bytes out;
    const DWORD n = Tiff(c.row, &out);
    if (c.encoded.empty()) {
      EXPECT_EQ(n, c.row.size()) << c.name;
    } else {
      EXPECT_EQ(out, c.encoded) << c.name;
      EXPECT_EQ(UnpackBits(out), c.row) << c.name;
    }
  }
  EXPECT_EQ(TIFFComp(nullptr, nullptr, 0), 0u);
}

TEST(TIFFComp, LiteralGroupsHoldAtMost128Bytes) {
  const Bytes row = Concat({Counting(130, 0), Fill(10, 'Z')});
  Bytes out;
  // 1 + 128 for the full literal group, 1 + 2 for the rest of it and 2 for the run make 134. The
  // next code bytes therefore sit at 129 and 132.
  ASSERT_EQ(Tiff(row, &out), 134u);
  EXPECT_EQ(out[0], 0x7F);
  EXPECT_EQ(out[129], 0x01);
  EXPECT_EQ(out[132], 0xF7);
  EXPECT_EQ(out[133], 'Z');
  EXPECT_EQ(UnpackBits(out), row);
}

struct DeltaCase {
  const char* name;
  size_t length;
  std::vector<std::pair<size_t, BYTE>> changes;  // against a zero seed
  Bytes encoded;                                 // empty: equal rows or given up, see gaveUp
  // Needed because equal rows also have an empty encoding, but with result 0 and not the row
  // length.
  bool gaveUp;
};

TEST(DeltaRowComp, EncodesOffsetsAndChunksExactly) {
  // Offset 286 leaves 255 after the 31 in the command; since 255 announces another byte, 0x00 has
  // to follow. In "two spans" the second offset is 5 - 3 = 2, counted from the end of the first
  // span. A chunk of 8 has the command 7 << 5 = 0xE0. Delta must save two bytes: changes at 0 and
  // 3 of a 4-byte row would take 4, so it is given up, while a single change takes 2 and stays.
  const DeltaCase cases[] = {
      {"one byte at 1", 20, {{1, 5}}, {0x01, 5}, false},
      {"offset 35", 40, {{35, 9}}, {0x1F, 0x04, 9}, false},
      {"offset 30 fits the command", 40, {{30, 9}}, {0x1E, 9}, false},
      {"offset 31", 40, {{31, 9}}, {0x1F, 0x00, 9}, false},
      {"offset 285", 400, {{285, 9}}, {0x1F, 0xFE, 9}, false},
      {"offset 286", 400, {{286, 9}}, {0x1F, 0xFF, 0x00, 9}, false},
      {"offset 300", 400, {{300, 9}}, {0x1F, 0xFF, 0x0E, 9}, false},
      {"offset 541", 600, {{541, 9}}, {0x1F, 0xFF, 0xFF, 0x00, 9}, false},
      {"two spans", 20, {{2, 7}, {5, 8}}, {0x02, 7, 0x02, 8}, false},
      {"last byte", 10, {{9, 1}}, {0x09, 1}, false},
      {"span of 10: chunks of 8 and 2",
       40,
       {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}},
       {0xE0, 1, 2, 3, 4, 5, 6, 7, 8, 0x20, 9, 10},
       false},
      {"equal rows", 20, {}, {}, false},
      {"not two bytes shorter", 4, {{0, 1}, {3, 2}}, {}, true},
      {"length - 2 is kept", 4, {{0, 1}}, {0x00, 1}, false},
      {"three bytes, one changed", 3, {{0, 1}}, {}, true},
      {"one byte changed", 1, {{0, 1}}, {}, true},
  };
  for (const DeltaCase& c : cases) {
    const Bytes seed(c.length, 0);
    Bytes row(c.length, 0);
    for (auto [at, v] : c.changes) row[at] = v;
    Bytes out;
    const DWORD n = Delta(seed, row, &out);
    if (c.gaveUp) {
      EXPECT_EQ(n, c.length) << c.name;
    } else {
      EXPECT_EQ(out, c.encoded) << c.name;
      EXPECT_EQ(n, c.encoded.size()) << c.name;
      EXPECT_EQ(UndoDelta(out, seed), row) << c.name;
    }
  }
  EXPECT_EQ(DeltaRowComp(nullptr, nullptr, nullptr, 0), 0u);
}

TEST(Encoders, RandomRowsDecodeBackAndStayInTheirBuffers) {
  // A fixed start value gives the same rows in each run, so a round number in a failure can be
  // reproduced.
  std::mt19937 gen(7);
  for (int round = 0; round < 2000; ++round) {
    const size_t n = gen() % 700;
    Bytes seed(n), row(n);
    const int mode = round % 3;
    for (size_t i = 0; i < n; ++i) {
      seed[i] = static_cast<BYTE>(gen() % 4);
      // Mode 0 rows are unrelated to the seed; the other modes copy it and redraw about one byte
      // in five, which suits delta row.
      row[i] = mode == 0 ? static_cast<BYTE>(gen()) : (gen() % 5 == 0 ? static_cast<BYTE>(gen() % 4) : seed[i]);
      // Mode 2 also repeats the left neighbour about two times in three, giving PackBits runs to
      // find.
      if (mode == 2 && i > 0 && gen() % 3) row[i] = row[i - 1];
    }
    Bytes t, d;
    const DWORD tn = Tiff(row, &t);
    const DWORD dn = Delta(seed, row, &d);
    ASSERT_LE(tn, n);
    ASSERT_LE(dn, n);
    if (tn < n) {
      ASSERT_EQ(UnpackBits(t), row) << round;
    }
    if (dn < n) {
      ASSERT_EQ(UndoDelta(d, seed), row) << round;
      // Delta row has the stricter limit: a kept result is at least two bytes shorter than the
      // row.
      ASSERT_LE(dn + 2, n);
    }
  }
}

// The encoders in their plain byte-by-byte form: the fast scans must give
// exactly the same encodings.
DWORD PlainTiff(BYTE* out, const BYTE* row, DWORD length) {
  DWORD pos = 0;
  auto put = [&](const BYTE* p, DWORD n) {
    // Refusing at equality keeps the output to length - 1 bytes or fewer.
    if (pos + n >= length) return false;
    std::memcpy(out + pos, p, n);
    pos += n;
    return true;
  };
  // Three equal bytes start a run; a pair would take two bytes as a run and save nothing inside a
  // literal.
  auto runStarts = [&](DWORD i) { return i + 2 < length && row[i] == row[i + 1] && row[i] == row[i + 2]; };
  DWORD i = 0;
  while (i < length) {
    if (runStarts(i)) {
      DWORD run = 3;
      while (i + run < length && row[i + run] == row[i]) ++run;
      // Strictly above 128, so a run of exactly 128 is left whole for the code below, and the rest
      // is never zero.
      for (; run > 128; run -= 128, i += 128) {
        const BYTE code[2] = {static_cast<BYTE>(1 - 128), row[i]};
        if (!put(code, 2)) return length;
      }
      // After full groups a rest of 2 is still written as a run. A rest of 1 falls through and
      // opens the next literal: 129 zeros followed by 1, 2, 3, 4 give 0x81 0, then a literal of
      // five bytes.
      if (run >= 2) {
        const BYTE code[2] = {static_cast<BYTE>(1 - static_cast<int>(run)), row[i]};
        if (!put(code, 2)) return length;
        i += run;
        continue;
      }
    }
    const DWORD start = i;
    // The literal ends at 128 bytes or just before the next run. Accepting the first byte without
    // a test makes sure that the outer loop moves on.
    DWORD n = 0;
    while (i < length && n < 128 && (n == 0 || !runStarts(i))) ++i, ++n;
    const BYTE code = static_cast<BYTE>(n - 1);
    // The code byte may already be stored when the data is refused; the returned length tells the
    // caller to ignore it.
    if (!put(&code, 1) || !put(row + start, n)) return length;
  }
  return pos;
}

DWORD PlainDelta(BYTE* out, const BYTE* seed, const BYTE* row, DWORD length) {
  // Has to come first, because length - 1 in put would wrap around for an unsigned zero.
  if (length == 0) return 0;
  DWORD pos = 0;
  auto put = [&](const BYTE* p, DWORD n) {
    // One stricter than in PlainTiff: the output can reach length - 2 at most, so a row of one or
    // two changed bytes is never encoded.
    if (pos + n >= length - 1) return false;
    std::memcpy(out + pos, p, n);
    pos += n;
    return true;
  };
  DWORD i = 0, chunkEnd = 0;
  for (;;) {
    while (i < length && row[i] == seed[i]) ++i;
    if (i == length) break;
    DWORD spanEnd = i;
    while (spanEnd < length && row[spanEnd] != seed[spanEnd]) ++spanEnd;
    // Counted from the end of the last chunk written, which is where the decoder stands.
    DWORD offset = i - chunkEnd;
    while (i < spanEnd) {
      const DWORD n = spanEnd - i < 8 ? spanEnd - i : 8;
      // The low bits hold offsets up to 30 directly; 31 announces the extension bytes written
      // below.
      const BYTE cmd = static_cast<BYTE>(((n - 1) << 5) | (offset < 31 ? offset : 31));
      if (!put(&cmd, 1)) return length;
      if (offset >= 31) {
        DWORD rest = offset - 31;
        const BYTE more = 255;
        // Stops at 254 or less, so the last byte is never 255. A rest of 255 becomes 0xFF and then
        // 0x00.
        for (; rest > 254; rest -= 255)
          if (!put(&more, 1)) return length;
        const BYTE last = static_cast<BYTE>(rest);
        if (!put(&last, 1)) return length;
      }
      if (!put(row + i, n)) return length;
      i += n;
      chunkEnd = i;
      // Further chunks of the same span follow on directly, without a gap.
      offset = 0;
    }
  }
  return pos;
}

// Rows of runs (around the 128-byte group limit too), literals and
// repeated pairs, at every length up to several 16-byte blocks and beyond;
// seeds the same as the row but for a few changes, or unrelated.
TEST(Encoders, FastScansGiveThePlainEncodings) {
  std::mt19937 gen(11);
  for (int round = 0; round < 6000; ++round) {
    // The first 600 rounds go through the lengths 0 to 99 six times, which covers the tails around
    // small block sizes; later rounds draw longer rows.
    const size_t n = round < 600 ? static_cast<size_t>(round % 100) : gen() % 1500;
    Bytes row;
    while (row.size() < n) {
      // Mostly one of three values, so neighbouring pieces often join into longer runs or lie only
      // a few bytes apart.
      const BYTE v = static_cast<BYTE>(gen() % 4 == 0 ? gen() : gen() % 3);
      size_t k;
      switch (gen() % 4) {
        case 0: k = 1 + gen() % 3; break;         // short runs
        case 1: k = 125 + gen() % 8; break;       // runs about one group
        case 2: k = 1 + gen() % 300; break;       // any run
        default: k = 0; break;                    // a literal stretch
      }
      if (k == 0) {
        for (size_t m = 1 + gen() % 200; m > 0 && row.size() < n; --m) row.push_back(static_cast<BYTE>(gen()));
      } else {
        // Cut to the room left, so the row ends at exactly n bytes, often in the middle of a run.
        row.insert(row.end(), std::min(k, n - row.size()), v);
      }
    }
    Bytes seed = row;
    if (round % 3 == 0) {
      for (BYTE& b : seed) b = static_cast<BYTE>(gen());
    } else {
      // The XOR value lies in 1 to 255, so each hit really changes its byte, though a second hit
      // on the same place can undo it.
      for (size_t c = gen() % 40; c > 0 && n > 0; --c) seed[gen() % n] ^= static_cast<BYTE>(1 + gen() % 255);
    }
    const DWORD len = static_cast<DWORD>(n);
    Bytes fast(n + 1, 0xCC), plain(n + 1);
    const DWORD t = TIFFComp(fast.data(), row.data(), len);
    ASSERT_EQ(fast[n], 0xCC) << "PackBits wrote past the row length, round " << round;
    ASSERT_EQ(t, PlainTiff(plain.data(), row.data(), len)) << "PackBits, round " << round;
    // Compared only for a kept encoding; after giving up, the two buffers may hold different
    // partial output.
    if (t < len) {
      ASSERT_TRUE(std::equal(fast.begin(), fast.begin() + t, plain.begin())) << round;
    }
    const DWORD d = DeltaRowComp(fast.data(), seed.data(), row.data(), len);
    ASSERT_EQ(fast[n], 0xCC) << "delta row wrote past the row length, round " << round;
    ASSERT_EQ(d, PlainDelta(plain.data(), seed.data(), row.data(), len)) << "delta row, round " << round;
    if (d < len) {
      ASSERT_TRUE(std::equal(fast.begin(), fast.begin() + d, plain.begin())) << round;
    }
  }
}

class RasterRows : public PdlHost {
 protected:
  void SetUp() override {
    PdlHost::SetUp();
    // Counted before the buffers are made, so that TearDown can tell whether freeing them returns
    // every block.
    blocks_ = PlatGlobalBlockCount();
    ASSERT_TRUE(PDL_InitCompBuffers(&rec_, 10));
    PDL_ResetRasterRows(&rec_);
  }
  void TearDown() override {
    PDL_FreeCompBuffers(&rec_);
    EXPECT_EQ(PlatGlobalBlockCount(), blocks_);
  }
  LONG Send(const Bytes& row, LONG planes = 0) {
    return PDLWriteCompressedScan(&rec_, row.data(), Seed(), static_cast<LONG>(row.size()), planes);
  }
  // Read through the record on each call, because a longer row may replace the buffers.
  BYTE* Seed() { return *rec_.ppCompBuf[0]; }
  Bytes SeedBytes(size_t n) { return Bytes(Seed(), Seed() + n); }
  BYTE Method() { return *PDL_CompMode(&rec_); }
  DWORD blocks_ = 0;
};

TEST_F(RasterRows, ChoosesTheSmallestEncodingAndSendsTheMethodOnlyOnChange) {
  struct Step {
    const char* name;
    Bytes row;
    std::string out;
  };
  // Each step is encoded against the row of the step before. Ten A's differ from the earlier row
  // in all places, so delta gives up and PackBits needs 2 bytes; changing one of them then costs 2
  // bytes as delta but 6 as PackBits.
  const Bytes tenA = Fill(10, 'A');
  Bytes tenAB = tenA;
  tenAB[3] = 'B';
  const Step steps[] = {
      {"unchanged zero row", Fill(10, 0), E("~*b3m0W")},
      {"again: no method command", Fill(10, 0), E("~*b0W")},
      {"byte 1 set: delta", {0, 5, 0, 0, 0, 0, 0, 0, 0, 0}, E("~*b2W") + S({0x01, 5})},
      {"a run: PackBits", tenA, E("~*b2m2W") + S({0xF7, 'A'})},
      {"one byte off the seed: delta", tenAB, E("~*b3m2W") + S({0x03, 'B'})},
      {"distinct bytes: unencoded", Counting(10, 100), E("~*b0m10W") + S(Counting(10, 100))},
      {"distinct again, the seed row now equal", Counting(10, 100), E("~*b3m0W")},
  };
  for (const Step& s : steps) {
    Send(s.row);
    EXPECT_EQ(Out(), s.out) << s.name;
    EXPECT_EQ(SeedBytes(10), s.row) << s.name << ": the seed row is the row sent";
  }
}

TEST_F(RasterRows, ATieBetweenTheEncodingsGoesToDeltaRow) {
  Bytes row(10, 0);
  row[0] = 'A';
  row[1] = 'A';
  row[2] = 'A';
  // PackBits: FE 'A' then 7 zeros as F9 00 = 4; delta: 0x40 A A A = 4.
  Bytes t, d;
  ASSERT_EQ(Tiff(row, &t), 4u);
  ASSERT_EQ(Delta(Bytes(10, 0), row, &d), 4u);
  Send(row);
  EXPECT_EQ(Out(), E("~*b3m4W") + S({0x40, 'A', 'A', 'A'}));
}

TEST_F(RasterRows, ResultIsTheDataCommandLengthAndPlanesEndWithV) {
  // The result counts command characters and not data. If a method command opened the sequence,
  // only the part that completes it counts. A nonzero last argument ends the command with V in
  // place of W.
  EXPECT_EQ(Send(Fill(10, 'A'), 1), 2);  // "2V" completes "<ESC>*b2m"
  EXPECT_EQ(Out(), E("~*b2m2V") + S({0xF7, 'A'}));
  EXPECT_EQ(Send(Fill(10, 'A')), 2);  // "0W" completes "<ESC>*b3m"
  EXPECT_EQ(Send(Fill(10, 'A')), 5);  // "<ESC>*b0W"
  EXPECT_EQ(Out(), E("~*b3m0W~*b0W"));
}

TEST_F(RasterRows, TheSeedRowBitAndAnInvalidationStartOver) {
  EXPECT_FALSE(Bits() & PDLSB_SEEDROW);
  Send(Fill(10, 'A'));
  EXPECT_TRUE(Bits() & PDLSB_SEEDROW);
  Send(Fill(10, 'A'));
  // The second row is sent as an empty delta, which shows that the first one became the seed.
  EXPECT_EQ(Out(), E("~*b2m2W") + S({0xF7, 'A'}) + E("~*b3m0W"));
  PDL_ResetRasterRows(&rec_);
  EXPECT_FALSE(Bits() & PDLSB_SEEDROW);
  EXPECT_EQ(Method(), PCLCOMP_UNKNOWN);
  EXPECT_EQ(SeedBytes(10), Fill(10, 0));
  Send(Fill(10, 'A'));
  EXPECT_EQ(Out(), E("~*b2m2W") + S({0xF7, 'A'})) << "against a zero seed again, method re-sent";
}

TEST_F(RasterRows, SetPCLRastCompWritesOnlyAChange) {
  // The result tells whether a command was written; asking for the method already in force writes
  // nothing.
  EXPECT_TRUE(SetPCLRastComp(&rec_, 2));
  EXPECT_FALSE(SetPCLRastComp(&rec_, 2));
  EXPECT_TRUE(SetPCLRastComp(&rec_, 0));
  EXPECT_EQ(Out(), E("~*b2m~*b0m"));
  EXPECT_EQ(Method(), 0);
}

TEST_F(RasterRows, RowsLongerThanTheBuffersGrowThemAndKeepTheSeed) {
  Send(Counting(10, 1));
  Out();
  // The first ten bytes repeat the row before and the following 289 are zero. A delta of one byte
  // is therefore possible only if growing keeps the old seed and clears the added part.
  Bytes longRow = Concat({Counting(10, 1), Fill(290, 0)});
  longRow[299] = 4;
  Send(longRow);
  EXPECT_GE(PDL_CompBufferRowBytes(&rec_), 300u);
  // Against the kept seed only byte 299 differs: offset 299 = 31 + 255 + 13.
  EXPECT_EQ(Out(), E("~*b3m4W") + S({0x1F, 0xFF, 0x0D, 4}));
  EXPECT_EQ(SeedBytes(300), longRow);
}

TEST_F(RasterRows, RowsBeyond16BitLengthsAreSentWhole) {
  Bytes row(70000);
  // Neighbouring bytes differ by 7 or 8, so there are no runs and the row goes out unencoded. The
  // result 6 is the length of "70000W".
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<BYTE>(i * 7 + i / 256);
  EXPECT_EQ(Send(row), 6);
  EXPECT_EQ(Out(), E("~*b0m70000W") + S(row));
}

TEST_F(RasterRows, WithoutBuffersTheFirstRowMakesThem) {
  // Drops what SetUp made; the buffers that the write creates are freed by TearDown.
  PDL_FreeCompBuffers(&rec_);
  const Bytes row = Fill(10, 'A');
  EXPECT_GT(PDLWriteRasterScan(&rec_, row.data(), 10, 1, 1), 0);
  EXPECT_EQ(Out(), E("~*b2m2W") + S({0xF7, 'A'}));
  EXPECT_EQ(SeedBytes(10), row);
}

TEST_F(RasterRows, WithoutASeedRowNoDeltaIsSent) {
  const Bytes zeros = Fill(10, 0);
  // With a zero seed this row would be an empty delta, as in the first step of the selection test.
  // A null seed leaves PackBits, or no encoding for distinct bytes.
  EXPECT_GT(PDLWriteCompressedScan(&rec_, zeros.data(), nullptr, 10, 0), 0);
  EXPECT_EQ(Out(), E("~*b2m2W") + S({0xF7, 0}));
  const Bytes distinct = Counting(10);
  PDLWriteCompressedScan(&rec_, distinct.data(), nullptr, 10, 0);
  EXPECT_EQ(Out(), E("~*b0m10W") + S(distinct));
}

TEST_F(RasterRows, AnEmptyRowIsABlankRow) {
  Send(Fill(10, 'A'));
  Out();
  EXPECT_GT(PDLWriteCompressedScan(&rec_, nullptr, Seed(), 0, 0), 0);
  // An empty delta would repeat the row above, so a blank row is sent with method 0.
  EXPECT_EQ(Out(), E("~*b0m0W"));
  EXPECT_EQ(SeedBytes(10), Fill(10, 0)) << "the printer's seed row is blank too";
}

TEST_F(RasterRows, BadArgumentsAndFailedWritesAreReported) {
  // A null row is refused when its length is not zero, as are a negative length and a null record,
  // all before anything is written.
  EXPECT_EQ(PDLWriteCompressedScan(&rec_, nullptr, Seed(), 5, 0), 0);
  const Bytes row = Fill(10, 'A');
  EXPECT_EQ(PDLWriteCompressedScan(&rec_, row.data(), Seed(), -1, 0), 0);
  EXPECT_EQ(PDLWriteCompressedScan(nullptr, row.data(), nullptr, 10, 0), 0);
  EXPECT_EQ(Out(), "");
  fail_ = true;
  EXPECT_EQ(Send(row), 0);
  EXPECT_EQ(Method(), PCLCOMP_UNKNOWN) << "a failed method command is not taken as sent";
  fail_ = false;
  Send(row);
  // PackBits again, and not an empty delta: the failed row was not taken into the seed either.
  EXPECT_EQ(Out(), E("~*b2m2W") + S({0xF7, 'A'}));
}

}  // namespace
