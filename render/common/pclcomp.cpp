// Compressed raster rows: PackBits, delta row and the row writer.
#include "render/common/pclcomp.h"

#include <cstring>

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
  DWORD Size() const { return pos_; }

 private:
  BYTE* out_;
  DWORD limit_;
  DWORD pos_ = 0;
};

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
  // A run of three equal bytes starts at i.
  auto runStarts = [&](DWORD i) { return i + 2 < length && row[i] == row[i + 1] && row[i] == row[i + 2]; };
  DWORD i = 0;
  while (i < length) {
    if (runStarts(i)) {
      DWORD run = 3;
      while (i + run < length && row[i + run] == row[i]) ++run;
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
    const DWORD start = i;
    DWORD n = 0;
    while (i < length && n < kMaxPackBitsGroup && (n == 0 || !runStarts(i))) {
      ++i;
      ++n;
    }
    if (!o.Put(static_cast<BYTE>(n - 1)) || !o.Put(row + start, n)) return length;
  }
  return o.Size();
}

DWORD DeltaRowComp(BYTE* out, const BYTE* seed, const BYTE* row, DWORD length) {
  if (length == 0) return 0;
  Output o(out, length - 1);
  DWORD i = 0;
  DWORD chunkEnd = 0;  // end of the previous chunk
  while (true) {
    while (i < length && row[i] == seed[i]) ++i;
    if (i == length) break;
    DWORD spanEnd = i;
    while (spanEnd < length && row[spanEnd] != seed[spanEnd]) ++spanEnd;
    DWORD offset = i - chunkEnd;
    while (i < spanEnd) {
      const DWORD n = spanEnd - i < kMaxDeltaChunk ? spanEnd - i : kMaxDeltaChunk;
      const DWORD inCommand = offset < kDeltaOffsetInCommand ? offset : kDeltaOffsetInCommand;
      if (!o.Put(static_cast<BYTE>(((n - 1) << 5) | inCommand))) return length;
      if (offset >= kDeltaOffsetInCommand) {
        DWORD rest = offset - kDeltaOffsetInCommand;
        for (; rest > 254; rest -= 255)
          if (!o.Put(255)) return length;
        if (!o.Put(static_cast<BYTE>(rest))) return length;
      }
      if (!o.Put(row + i, n)) return length;
      i += n;
      chunkEnd = i;
      offset = 0;
    }
  }
  return o.Size();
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
