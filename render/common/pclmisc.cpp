// Unit conversions, the PCL transparency setter, the raster compression
// buffers and the palette entry writer.
#include <cmath>

#include "config/drvmem.h"
#include "plat/memory.h"
#include "render/common/pdlstate.h"

namespace {

// Truncates toward zero, holding the result within 32 bits.
LONG Truncate(float q) {
  if (std::isnan(q)) return 0;
  // The cast back to LONG is undefined beyond 32 bits. 2147483520 (0x7FFFFF80) is the largest
  // float below 2^31, so everything from there on is held at that value.
  if (q >= 2147483520.0f) return 0x7FFFFF80;
  if (q <= -2147483520.0f) return -0x7FFFFF80;
  return static_cast<LONG>(q);
}

}  // namespace

// The product is formed in float, so it cannot wrap as a LONG product would: 300 at resolution 600
// with divisor 720 gives 250. A zero divisor yields 0.
LONG PCLRealToPixel(LONG value, LONG resolution, LONG divisor) {
  if (divisor == 0) return 0;
  const float a = static_cast<float>(value);
  const float p = static_cast<float>(resolution) * a;
  const float q = p / static_cast<float>(divisor);
  return Truncate(q);
}

LONG PCLRealToMicron(LONG value, LONG divisor) {
  if (divisor == 0) return 0;
  const float a = static_cast<float>(value);
  const float p = a * 2540.0f;
  const float q = p / static_cast<float>(divisor);
  const float m = q / 100.0f;
  return Truncate(m);
}

// No validity bit guards these two caches. The value 255 set by PDL_ResetState and
// PDL_DocumentEndState is what forces the next mode 0 or 1 out.
void SetPDLTransparency(PDLSTATE* rec, WORD source, WORD pattern) {
  if (*rec->pSrcTransparency != source) {
    PDL_SwitchToPCL(rec);
    WriteSourceTransparency(rec, source);
    *rec->pSrcTransparency = static_cast<BYTE>(source);
  }
  if (*rec->pPatTransparency != pattern) {
    PDL_SwitchToPCL(rec);
    WritePatternTransparency(rec, pattern);
    *rec->pPatTransparency = static_cast<BYTE>(pattern);
  }
}

LONG PDL_InitCompBuffers(PDLSTATE* rec, DWORD n) {
  PDL_FreeCompBuffers(rec);  // a second set-up must not leak the first
  if (n > 0x7FFFFFF0u - 8) return 0;
  for (int i = 0; i < 3; ++i) {
    HGLOBAL block = DrvGlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, n + 8);
    BYTE* p = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (!p) {
      if (block) GlobalFree(block);
      // All three buffers exist or none does: a failure part way releases those already stored.
      PDL_FreeCompBuffers(rec);
      return 0;
    }
    *rec->ppCompBuf[i] = p;
  }
  return 1;
}

void PDL_FreeCompBuffers(PDLSTATE* rec) {
  for (int i = 0; i < 3; ++i) {
    // The reference binds to the pointer slot itself, so clearing p also clears the record's copy
    // and a repeated call finds nothing to free. Only locked pointers are kept, hence GlobalHandle
    // to get the block back.
    BYTE*& p = *rec->ppCompBuf[i];
    if (p) {
      HGLOBAL block = GlobalHandle(p);
      if (block) {
        GlobalUnlock(block);
        GlobalFree(block);
      }
    }
    p = nullptr;
  }
}

LONG InitPaletteData(PDLSTATE*, void*) { return 0; }

void EndPaletteData(PDLSTATE*, ULONG, ULONG, ULONG, ULONG, ULONG) {}

LONG SetPaletteColor(PDLSTATE* rec, LONG index, const BYTE* colour, LONG) {
  WriteColorIndexPal(rec, colour, index);
  return 0;
}
