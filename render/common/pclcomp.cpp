// Compressed raster rows: PackBits, delta row and the row writer.
#include "render/common/pclcomp.h"

#include <cstring>

#include <emmintrin.h>  // SSE2

#include "plat/memory.h"

namespace {

// Usable bytes of one locked compression buffer, 0 for none.
DWORD RowBytes(const BYTE* p) {
  if (!p) return 0;
  HGLOBAL block = GlobalHandle(p);
  const SIZE_T size = block ? GlobalSize(block) : 0;
  return size > PCLCOMP_BUFFER_SLACK ? static_cast<DWORD>(size - PCLCOMP_BUFFER_SLACK) : 0;
}

void FreeRow(BYTE* p) {
  if (!p) return;
  if (HGLOBAL block = GlobalHandle(p)) {
    GlobalUnlock(block);
    GlobalFree(block);
  }
}

// Makes the compression buffers hold rows of n bytes, keeping the seed row's
// content. *seed is moved along when it points at the device's seed row.
// On failure the old buffers stay as they were.
BOOL EnsureBuffers(PDLSTATE* rec, DWORD n, BYTE** seed) {
  if (PDL_CompBufferRowBytes(rec) >= n && *rec->ppCompBuf[0] && *rec->ppCompBuf[1] && *rec->ppCompBuf[2])
    return TRUE;
  BYTE* old[3];
  for (int i = 0; i < 3; ++i) {
    old[i] = *rec->ppCompBuf[i];
    *rec->ppCompBuf[i] = nullptr;
  }
  if (!PDL_InitCompBuffers(rec, n)) {
    for (int i = 0; i < 3; ++i) *rec->ppCompBuf[i] = old[i];
    return FALSE;
  }
  // The printer's seed row is the old one, zero beyond its end.
  if (old[0]) {
    DWORD keep = RowBytes(old[0]);
    if (keep > n) keep = n;
    std::memcpy(*rec->ppCompBuf[0], old[0], keep);
  }
  if (*seed && *seed == old[0]) *seed = *rec->ppCompBuf[0];
  for (BYTE* p : old) FreeRow(p);
  return TRUE;
}

enum class MethodResult { kCurrent, kWritten, kFailed };

MethodResult SelectMethod(PDLSTATE* rec, LONG method) {
  BYTE* cached = PDL_CompMode(rec);
  if (!cached) return MethodResult::kFailed;
  if (static_cast<LONG>(*cached) == method) return MethodResult::kCurrent;
  if (!WriteCompressionMode(rec, method)) {
    *cached = PCLCOMP_UNKNOWN;
    return MethodResult::kFailed;
  }
  *cached = static_cast<BYTE>(method);
  return MethodResult::kWritten;
}

// Writes encoded bytes while the output stays below a limit.
class Output {
 public:
  Output(BYTE* out, DWORD limit) : out_(out), limit_(limit) {}
  bool Put(BYTE b) {
    if (pos_ + 1 >= limit_) return false;
    out_[pos_++] = b;
    return true;
  }
  bool Put(const BYTE* p, DWORD n) {
    if (n >= limit_ || pos_ + n >= limit_) return false;
    std::memcpy(out_ + pos_, p, n);
    pos_ += n;
    return true;
  }
  // Room for n bytes, written by the caller; null (nothing taken) when they
  // would reach the limit.
  BYTE* Take(DWORD n) {
    if (n >= limit_ || pos_ + n >= limit_) return nullptr;
    BYTE* p = out_ + pos_;
    pos_ += n;
    return p;
  }
  DWORD Size() const { return pos_; }

 private:
  BYTE* out_;
  DWORD limit_;
  DWORD pos_ = 0;
};

// The scans below look at 16 bytes at once; the rest of a row byte by byte.
constexpr DWORD kBlock = 16;
__m128i Load(const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Bit k set where byte k of a equals byte k of b.
unsigned EqualBits(__m128i a, __m128i b) { return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))); }
constexpr unsigned kAllEqual = 0xFFFF;

// Bytes from i on that equal row[i] (i < length).
DWORD RunLength(const BYTE* row, DWORD i, DWORD length) {
  const __m128i b = _mm_set1_epi8(static_cast<char>(row[i]));
  DWORD k = i + 1;
  for (; k + kBlock <= length; k += kBlock) {
    const unsigned same = EqualBits(Load(row + k), b);
    if (same != kAllEqual) return k + static_cast<DWORD>(__builtin_ctz(~same)) - i;
  }
  while (k < length && row[k] == row[i]) ++k;
  return k - i;
}

// Three equal bytes start at i.
bool RunStartsAt(const BYTE* row, DWORD i, DWORD length) {
  return i + 2 < length && row[i] == row[i + 1] && row[i] == row[i + 2];
}

// The first position from i on, before end (<= length), where three equal
// bytes start; end when there is none.
DWORD NextRunStart(const BYTE* row, DWORD i, DWORD end, DWORD length) {
  for (; i + kBlock <= end && i + kBlock + 2 <= length; i += kBlock) {
    const __m128i next = Load(row + i + 1);
    const unsigned starts = EqualBits(Load(row + i), next) & EqualBits(next, Load(row + i + 2));
    if (starts) return i + static_cast<DWORD>(__builtin_ctz(starts));
  }
  while (i < end && !RunStartsAt(row, i, length)) ++i;
  return i;
}

// Bit k set where row and seed differ at byte i + k, for the bytes of the
// block below length.
unsigned ChangedBits(const BYTE* seed, const BYTE* row, DWORD i, DWORD length) {
  if (i + kBlock <= length) return ~EqualBits(Load(row + i), Load(seed + i)) & kAllEqual;
  unsigned bits = 0;
  for (DWORD k = 0; i + k < length; ++k) bits |= static_cast<unsigned>(row[i + k] != seed[i + k]) << k;
  return bits;
}

// Calls span(start, end) for each span [start, end) of consecutive bytes
// where row and seed differ, from left to right, while it returns true;
// false when it stopped.
template <class Span>
bool ForEachChangedSpan(const BYTE* seed, const BYTE* row, DWORD length, Span span) {
  DWORD start = 0;
  unsigned open = 0;  // 1 while a span has started and not ended
  for (DWORD block = 0; block < length; block += kBlock) {
    const unsigned changed = ChangedBits(seed, row, block, length);
    // Bit k: byte block + k starts or ends a span (it differs in state from
    // the byte before it).
    unsigned edges = (changed ^ (changed << 1 | open)) & kAllEqual;
    for (; edges; edges &= edges - 1) {
      const DWORD at = block + static_cast<DWORD>(__builtin_ctz(edges));
      if (open && !span(start, at)) return false;
      start = at;
      open ^= 1;
    }
  }
  return !open || span(start, length);
}

// The bytes where row and seed differ, and the spans of consecutive ones
// they form.
struct Changes {
  DWORD bytes = 0;
  DWORD spans = 0;
};

struct BitCounts {
  BYTE of[256];
  constexpr BitCounts() : of() {
    for (unsigned b = 0; b < 256; ++b) of[b] = static_cast<BYTE>((b & 1) + of[b >> 1]);
  }
};
constexpr BitCounts kBitCounts;
DWORD CountBits16(unsigned m) { return kBitCounts.of[m & 0xFF] + kBitCounts.of[(m >> 8) & 0xFF]; }

Changes CountChanges(const BYTE* seed, const BYTE* row, DWORD length) {
  Changes c;
  unsigned before = 0;  // 1: the byte before the block differs
  DWORD i = 0;
  for (; i + kBlock <= length; i += kBlock) {
    const unsigned differ = ~EqualBits(Load(row + i), Load(seed + i)) & kAllEqual;
    c.bytes += CountBits16(differ);
    c.spans += CountBits16(differ & ~(differ << 1 | before));
    before = differ >> 15;
  }
  for (; i < length; ++i) {
    const unsigned differ = row[i] != seed[i];
    c.bytes += differ;
    c.spans += differ & ~before;
    before = differ;
  }
  return c;
}

constexpr DWORD kMaxPackBitsGroup = 128;
constexpr DWORD kMaxDeltaChunk = 8;
constexpr DWORD kDeltaOffsetInCommand = 31;
constexpr DWORD kMaxRowWrite = 0xFFFF;  // WriteRowData takes 16-bit lengths

}  // namespace

BYTE* PDL_CompMode(PDLSTATE* rec) {
  return rec ? rec->pCompMode : nullptr;
}

DWORD PDL_CompBufferRowBytes(const PDLSTATE* rec) {
  DWORD n = 0xFFFFFFFF;
  for (int i = 0; i < 3; ++i) {
    const DWORD b = RowBytes(*rec->ppCompBuf[i]);
    if (b < n) n = b;
  }
  return n;
}

void PDL_ResetRasterRows(PDLSTATE* rec) {
  if (BYTE* cached = PDL_CompMode(rec)) *cached = PCLCOMP_UNKNOWN;
  *rec->pStateBits &= ~static_cast<DWORD>(PDLSB_SEEDROW);
  if (BYTE* seed = *rec->ppCompBuf[0]) std::memset(seed, 0, RowBytes(seed));
}

DWORD TIFFComp(BYTE* out, const BYTE* row, DWORD length) {
  if (length == 0) return 0;
  Output o(out, length);
  DWORD i = 0;
  while (i < length) {
    if (RunStartsAt(row, i, length)) {
      DWORD run = RunLength(row, i, length);
      const BYTE b = row[i];
      while (run > kMaxPackBitsGroup) {
        if (!o.Put(static_cast<BYTE>(1 - static_cast<int>(kMaxPackBitsGroup))) || !o.Put(b)) return length;
        i += kMaxPackBitsGroup;
        run -= kMaxPackBitsGroup;
      }
      if (run >= 2) {
        if (!o.Put(static_cast<BYTE>(1 - static_cast<int>(run))) || !o.Put(b)) return length;
        i += run;
        continue;
      }
      // One byte left over: it opens the next literal group.
    }
    // A literal group: this byte and those up to the next run of three, at
    // most 128.
    const DWORD start = i;
    const DWORD groupEnd = length - start < kMaxPackBitsGroup ? length : start + kMaxPackBitsGroup;
    i = NextRunStart(row, start + 1, groupEnd, length);
    const DWORD n = i - start;
    if (!o.Put(static_cast<BYTE>(n - 1)) || !o.Put(row + start, n)) return length;
  }
  return o.Size();
}

DWORD DeltaRowComp(BYTE* out, const BYTE* seed, const BYTE* row, DWORD length) {
  if (length == 0) return 0;
  // Every changed byte is sent, with a command byte for each chunk of at
  // most 8 of them, and a span of changed bytes is one chunk at least: a row
  // whose changes cannot fit is given up at once.
  const Changes changes = CountChanges(seed, row, length);
  if (changes.bytes == 0) return 0;
  const DWORD chunks = (changes.bytes + kMaxDeltaChunk - 1) / kMaxDeltaChunk;
  if (changes.bytes + (changes.spans > chunks ? changes.spans : chunks) >= length - 1) return length;
  Output o(out, length - 1);
  DWORD chunkEnd = 0;  // end of the previous chunk
  // (Inlined: the spans are short, a call for each would cost more than the
  // span.)
  auto writeSpan = [&](DWORD i, DWORD spanEnd) __attribute__((always_inline)) {
    DWORD offset = i - chunkEnd;
    chunkEnd = spanEnd;
    // Most spans are one chunk, its offset in the command byte.
    if (spanEnd - i <= kMaxDeltaChunk && offset < kDeltaOffsetInCommand) {
      const DWORD n = spanEnd - i;
      BYTE* p = o.Take(1 + n);
      if (!p) return false;
      p[0] = static_cast<BYTE>(((n - 1) << 5) | offset);
      // Eight bytes at once where the row and the output (length bytes)
      // have them: the bytes past the chunk are written over or lie past
      // the encoding.
      if (i + kMaxDeltaChunk <= length && static_cast<DWORD>(p + 1 - out) + kMaxDeltaChunk <= length)
        std::memcpy(p + 1, row + i, kMaxDeltaChunk);
      else
        for (DWORD k = 0; k < n; ++k) p[1 + k] = row[i + k];
      return true;
    }
    while (i < spanEnd) {
      // A chunk: the command byte (count - 1, offset up to 31), the rest of
      // a larger offset in bytes of at most 255 (the last one below 255) and
      // the changed bytes.
      const DWORD n = spanEnd - i < kMaxDeltaChunk ? spanEnd - i : kMaxDeltaChunk;
      const DWORD inCommand = offset < kDeltaOffsetInCommand ? offset : kDeltaOffsetInCommand;
      const DWORD rest = offset - inCommand;
      const DWORD offsetBytes = offset < kDeltaOffsetInCommand ? 0 : rest / 255 + 1;
      BYTE* p = o.Take(1 + offsetBytes + n);
      if (!p) return false;
      *p++ = static_cast<BYTE>(((n - 1) << 5) | inCommand);
      if (offsetBytes) {
        std::memset(p, 255, offsetBytes - 1);
        p += offsetBytes - 1;
        *p++ = static_cast<BYTE>(rest % 255);
      }
      std::memcpy(p, row + i, n);
      i += n;
      offset = 0;
    }
    return true;
  };
  return ForEachChangedSpan(seed, row, length, writeSpan) ? o.Size() : length;
}

BOOL SetPCLRastComp(PDLSTATE* rec, LONG method) {
  if (!rec) return FALSE;
  return SelectMethod(rec, method) == MethodResult::kWritten;
}

namespace {

// deviceSeed: send against the device's seed row, whatever the buffers are
// after they have been made to fit the row.
LONG WriteScan(PDLSTATE* rec, const BYTE* row, BYTE* seed, LONG length, LONG morePlanes, bool deviceSeed) {
  if (!rec || !PDL_CompMode(rec) || length < 0 || (length > 0 && !row)) return 0;
  const DWORD n = static_cast<DWORD>(length);
  if (!EnsureBuffers(rec, n, &seed)) return 0;
  if (deviceSeed) seed = *rec->ppCompBuf[0];
  BYTE* packBits = *rec->ppCompBuf[1];
  BYTE* delta = *rec->ppCompBuf[2];

  DWORD d = n;
  if (seed && n > 0) d = DeltaRowComp(delta, seed, row, n);
  const DWORD t = (d == 0) ? n : TIFFComp(packBits, row, n);
  LONG method;
  const BYTE* bytes;
  DWORD count;
  if (n == 0 || (t >= n && d >= n)) {
    method = PCLCOMP_NONE;
    bytes = row;
    count = n;
  } else if (t < d) {
    method = PCLCOMP_TIFF;
    bytes = packBits;
    count = t;
  } else {
    method = PCLCOMP_DELTAROW;
    bytes = delta;
    count = d;
  }

  const MethodResult selected = SelectMethod(rec, method);
  if (selected == MethodResult::kFailed) return 0;
  const char letter = morePlanes ? 'V' : 'W';
  const LONG formatted = selected == MethodResult::kWritten
                             ? WriteAppendedCompressionData(rec, static_cast<LONG>(count), letter)
                             : WriteRasterTemplate(rec, static_cast<LONG>(count), letter);
  if (formatted == 0) return 0;
  for (DWORD done = 0; done < count;) {
    const DWORD part = count - done < kMaxRowWrite ? count - done : kMaxRowWrite;
    if (!WriteRowData(rec, bytes + done, static_cast<WORD>(part))) return 0;
    done += part;
  }

  if (seed) {
    if (n > 0) {
      std::memmove(seed, row, n);
    } else if (seed == *rec->ppCompBuf[0]) {
      // An empty row is a blank row, and the printer's seed row with it.
      std::memset(seed, 0, RowBytes(seed));
    }
  }
  *rec->pStateBits |= PDLSB_SEEDROW;
  return formatted;
}

}  // namespace

LONG PDLWriteCompressedScan(PDLSTATE* rec, const BYTE* row, BYTE* seed, LONG length, LONG morePlanes) {
  return WriteScan(rec, row, seed, length, morePlanes, false);
}

LONG PDLWriteRasterScan(PDLSTATE* rec, const BYTE* row, LONG length, LONG, LONG) {
  return WriteScan(rec, row, nullptr, length, 0, true);
}
