// Halftoning: threshold matrices, dither lists and the row renderers.
#include "render/common/halftone.h"

#include <emmintrin.h>  // SSE2

#include <cstring>

#include "config/cfgsection.h"
#include "config/devinfo.h"
#include "plat/memory.h"
#include "render/common/pclcomp.h"
#include "render/common/rcfg.h"

// ---- Built-in matrices (rows top to bottom) -------------------------------------

const BYTE DITHER_HP_Fine256[256] = {
    112, 170, 158, 99, 71, 45, 51, 78, 109, 166, 155, 98, 70, 44, 49, 76,
    180, 242, 228, 136, 38, 1, 2, 61, 177, 238, 225, 134, 37, 1, 2, 59,
    190, 254, 218, 147, 31, 1, 4, 56, 187, 254, 216, 144, 29, 1, 4, 55,
    124, 209, 199, 92, 66, 14, 23, 84, 121, 206, 197, 90, 65, 10, 21, 83,
    73, 47, 52, 79, 118, 175, 163, 105, 74, 48, 53, 81, 115, 172, 161, 102,
    40, 1, 3, 62, 185, 251, 235, 142, 42, 1, 3, 64, 182, 247, 231, 139,
    33, 1, 5, 57, 195, 254, 223, 153, 35, 1, 5, 58, 192, 254, 221, 150,
    68, 16, 25, 87, 131, 213, 204, 96, 69, 19, 27, 89, 128, 211, 202, 94,
    107, 164, 154, 97, 70, 43, 49, 75, 110, 167, 157, 99, 71, 45, 50, 77,
    176, 236, 224, 132, 36, 1, 2, 59, 179, 240, 226, 135, 38, 1, 2, 60,
    186, 254, 215, 143, 28, 1, 4, 54, 189, 254, 217, 146, 30, 1, 4, 55,
    119, 205, 196, 89, 64, 8, 20, 82, 122, 207, 198, 91, 66, 12, 22, 83,
    74, 47, 53, 80, 113, 171, 159, 100, 72, 46, 51, 79, 116, 174, 162, 104,
    41, 1, 3, 63, 181, 244, 230, 138, 39, 1, 3, 61, 184, 249, 233, 140,
    34, 1, 5, 58, 191, 254, 219, 148, 32, 1, 4, 56, 193, 254, 222, 151,
    68, 18, 26, 88, 127, 210, 200, 93, 67, 15, 24, 85, 130, 212, 203, 95,
};

// Every cell holds 129, so position plays no part: the renderers set a pixel black when its gray
// is less than the threshold, which makes 128 and below black and 129 and above white.
const BYTE DITHER_MSU_None256[256] = {
    129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129,
    129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129,
    129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129,
    129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129,
    129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129,
    129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129,
    129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129,
    129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129,
    129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129,
    129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129,
    129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129,
    129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129,
    129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129,
    129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129,
    129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129,
    129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129, 129,
};

// An 8 x 8 tile repeated four times to fill 16 x 16. Its thresholds run from 1 to 252, so gray 0
// is black in every cell and 252 or more is white in every cell.
const BYTE DITHER_HP_HighCont256[256] = {
    244, 216, 184, 140, 136, 180, 212, 240, 244, 216, 184, 140, 136, 180, 212, 240,
    220, 144, 104, 72, 68, 100, 132, 208, 220, 144, 104, 72, 68, 100, 132, 208,
    188, 108, 52, 24, 20, 48, 96, 176, 188, 108, 52, 24, 20, 48, 96, 176,
    148, 76, 28, 4, 1, 1, 64, 128, 148, 76, 28, 4, 1, 1, 64, 128,
    152, 80, 32, 8, 12, 44, 92, 172, 152, 80, 32, 8, 12, 44, 92, 172,
    192, 112, 56, 36, 40, 60, 124, 204, 192, 112, 56, 36, 40, 60, 124, 204,
    224, 156, 116, 84, 88, 120, 168, 236, 224, 156, 116, 84, 88, 120, 168, 236,
    248, 228, 196, 160, 164, 200, 232, 252, 248, 228, 196, 160, 164, 200, 232, 252,
    244, 216, 184, 140, 136, 180, 212, 240, 244, 216, 184, 140, 136, 180, 212, 240,
    220, 144, 104, 72, 68, 100, 132, 208, 220, 144, 104, 72, 68, 100, 132, 208,
    188, 108, 52, 24, 20, 48, 96, 176, 188, 108, 52, 24, 20, 48, 96, 176,
    148, 76, 28, 4, 1, 1, 64, 128, 148, 76, 28, 4, 1, 1, 64, 128,
    152, 80, 32, 8, 12, 44, 92, 172, 152, 80, 32, 8, 12, 44, 92, 172,
    192, 112, 56, 36, 40, 60, 124, 204, 192, 112, 56, 36, 40, 60, 124, 204,
    224, 156, 116, 84, 88, 120, 168, 236, 224, 156, 116, 84, 88, 120, 168, 236,
    248, 228, 196, 160, 164, 200, 232, 252, 248, 228, 196, 160, 164, 200, 232, 252,
};

const BYTE DITHER_MSU_Coarse256[256] = {
    104, 88, 96, 120, 148, 164, 156, 132, 104, 88, 96, 120, 148, 164, 156, 132,
    32, 24, 16, 72, 220, 228, 236, 180, 32, 24, 16, 72, 220, 228, 236, 180,
    40, 1, 8, 80, 212, 252, 244, 172, 40, 1, 8, 80, 212, 252, 244, 172,
    64, 48, 56, 112, 188, 204, 196, 140, 64, 48, 56, 112, 188, 204, 196, 140,
    144, 160, 152, 128, 108, 92, 100, 124, 144, 160, 152, 128, 108, 92, 100, 124,
    216, 224, 232, 176, 36, 28, 20, 76, 216, 224, 232, 176, 36, 28, 20, 76,
    208, 248, 240, 168, 44, 4, 12, 84, 208, 248, 240, 168, 44, 4, 12, 84,
    184, 200, 192, 136, 68, 52, 60, 116, 184, 200, 192, 136, 68, 52, 60, 116,
    104, 88, 96, 120, 148, 164, 156, 132, 104, 88, 96, 120, 148, 164, 156, 132,
    32, 24, 16, 72, 220, 228, 236, 180, 32, 24, 16, 72, 220, 228, 236, 180,
    40, 1, 8, 80, 212, 252, 244, 172, 40, 1, 8, 80, 212, 252, 244, 172,
    64, 48, 56, 112, 188, 204, 196, 140, 64, 48, 56, 112, 188, 204, 196, 140,
    144, 160, 152, 128, 108, 92, 100, 124, 144, 160, 152, 128, 108, 92, 100, 124,
    216, 224, 232, 176, 36, 28, 20, 76, 216, 224, 232, 176, 36, 28, 20, 76,
    208, 248, 240, 168, 44, 4, 12, 84, 208, 248, 240, 168, 44, 4, 12, 84,
    184, 200, 192, 136, 68, 52, 60, 116, 184, 200, 192, 136, 68, 52, 60, 116,
};

// The thresholds are the multiples of 4 up to 252, with 1 in the place of 0. A threshold of 0
// would leave its cell white even at gray 0, because the comparison is a strict less-than.
const BYTE DITHER_MSU_Fine256[256] = {
    64, 128, 96, 160, 72, 136, 104, 168, 64, 128, 96, 160, 72, 136, 104, 168,
    192, 1, 224, 32, 200, 8, 232, 40, 192, 1, 224, 32, 200, 8, 232, 40,
    112, 176, 80, 144, 120, 184, 88, 152, 112, 176, 80, 144, 120, 184, 88, 152,
    240, 48, 208, 16, 248, 56, 216, 24, 240, 48, 208, 16, 248, 56, 216, 24,
    76, 140, 108, 172, 68, 132, 100, 164, 76, 140, 108, 172, 68, 132, 100, 164,
    204, 12, 236, 44, 196, 4, 228, 36, 204, 12, 236, 44, 196, 4, 228, 36,
    124, 188, 92, 156, 116, 180, 84, 148, 124, 188, 92, 156, 116, 180, 84, 148,
    252, 60, 220, 28, 244, 52, 212, 20, 252, 60, 220, 28, 244, 52, 212, 20,
    64, 128, 96, 160, 72, 136, 104, 168, 64, 128, 96, 160, 72, 136, 104, 168,
    192, 1, 224, 32, 200, 8, 232, 40, 192, 1, 224, 32, 200, 8, 232, 40,
    112, 176, 80, 144, 120, 184, 88, 152, 112, 176, 80, 144, 120, 184, 88, 152,
    240, 48, 208, 16, 248, 56, 216, 24, 240, 48, 208, 16, 248, 56, 216, 24,
    76, 140, 108, 172, 68, 132, 100, 164, 76, 140, 108, 172, 68, 132, 100, 164,
    204, 12, 236, 44, 196, 4, 228, 36, 204, 12, 236, 44, 196, 4, 228, 36,
    124, 188, 92, 156, 116, 180, 84, 148, 124, 188, 92, 156, 116, 180, 84, 148,
    252, 60, 220, 28, 244, 52, 212, 20, 252, 60, 220, 28, 244, 52, 212, 20,
};

// No threshold exceeds 128, so gray 128 and above prints white everywhere, and only grays below 8
// print black in every cell.
const BYTE DITHER_MSU_LineArt256[256] = {
    88, 112, 64, 64, 96, 112, 64, 64, 88, 112, 64, 64, 96, 112, 64, 64,
    24, 16, 32, 56, 24, 32, 8, 32, 24, 16, 32, 56, 24, 32, 8, 32,
    120, 112, 64, 64, 128, 112, 64, 64, 120, 112, 64, 64, 128, 112, 64, 64,
    48, 24, 40, 24, 48, 16, 40, 32, 48, 24, 40, 24, 48, 16, 40, 32,
    120, 112, 64, 64, 88, 112, 64, 64, 120, 112, 64, 64, 88, 112, 64, 64,
    24, 16, 8, 32, 24, 32, 24, 48, 24, 16, 8, 32, 24, 32, 24, 48,
    120, 112, 64, 64, 120, 112, 64, 64, 120, 112, 64, 64, 120, 112, 64, 64,
    32, 24, 32, 24, 32, 16, 32, 40, 32, 24, 32, 24, 32, 16, 32, 40,
    88, 112, 64, 64, 96, 112, 64, 64, 88, 112, 64, 64, 96, 112, 64, 64,
    24, 16, 32, 56, 24, 32, 8, 32, 24, 16, 32, 56, 24, 32, 8, 32,
    120, 112, 64, 64, 128, 112, 64, 64, 120, 112, 64, 64, 128, 112, 64, 64,
    48, 24, 40, 24, 48, 16, 40, 32, 48, 24, 40, 24, 48, 16, 40, 32,
    120, 112, 64, 64, 88, 112, 64, 64, 120, 112, 64, 64, 88, 112, 64, 64,
    24, 16, 8, 32, 24, 32, 24, 48, 24, 16, 8, 32, 24, 32, 24, 48,
    120, 112, 64, 64, 120, 112, 64, 64, 120, 112, 64, 64, 120, 112, 64, 64,
    32, 24, 32, 24, 32, 16, 32, 40, 32, 24, 32, 24, 32, 16, 32, 40,
};

// The highest threshold is 255, so gray 254 still sets a few pixels and only 255 is fully white.
// The lowest is 3, so grays 0 to 2 are solid black.
const BYTE DITHER_PS_Default256[256] = {
    3, 131, 35, 163, 11, 139, 43, 171, 3, 131, 35, 163, 11, 139, 43, 171,
    195, 67, 63, 99, 203, 75, 63, 107, 195, 67, 63, 99, 203, 75, 63, 107,
    51, 179, 19, 147, 59, 187, 27, 155, 51, 179, 19, 147, 59, 187, 27, 155,
    243, 115, 63, 83, 251, 123, 63, 91, 243, 115, 63, 83, 251, 123, 63, 91,
    15, 143, 47, 175, 7, 135, 39, 167, 15, 143, 47, 175, 7, 135, 39, 167,
    207, 79, 63, 111, 199, 71, 63, 103, 207, 79, 63, 111, 199, 71, 63, 103,
    63, 191, 31, 159, 55, 183, 23, 151, 63, 191, 31, 159, 55, 183, 23, 151,
    255, 127, 63, 95, 247, 119, 63, 87, 255, 127, 63, 95, 247, 119, 63, 87,
    3, 131, 35, 163, 11, 139, 43, 171, 3, 131, 35, 163, 11, 139, 43, 171,
    195, 67, 63, 99, 203, 75, 63, 107, 195, 67, 63, 99, 203, 75, 63, 107,
    51, 179, 19, 147, 59, 187, 27, 155, 51, 179, 19, 147, 59, 187, 27, 155,
    243, 115, 63, 83, 251, 123, 63, 91, 243, 115, 63, 83, 251, 123, 63, 91,
    15, 143, 47, 175, 7, 135, 39, 167, 15, 143, 47, 175, 7, 135, 39, 167,
    207, 79, 63, 111, 199, 71, 63, 103, 207, 79, 63, 111, 199, 71, 63, 103,
    63, 191, 31, 159, 55, 183, 23, 151, 63, 191, 31, 159, 55, 183, 23, 151,
    255, 127, 63, 95, 247, 119, 63, 87, 255, 127, 63, 95, 247, 119, 63, 87,
};

const BYTE DITHER_QRV_Default64[64] = {
    161, 177, 169, 129, 89, 73, 81, 113,
    193, 249, 233, 145, 57, 9, 17, 105,
    201, 241, 225, 153, 49, 5, 25, 97,
    185, 217, 209, 137, 65, 33, 41, 121,
    85, 69, 77, 109, 157, 173, 165, 125,
    53, 5, 13, 101, 189, 237, 229, 141,
    45, 1, 21, 93, 197, 245, 221, 149,
    61, 29, 37, 117, 181, 213, 205, 133,
};

// Set16 and Set8 pass on a bare pointer, and the initialisers then read cx * cy bytes from it
// without a bound, so a matrix must have exactly the extent its setter states.
static_assert(sizeof(DITHER_HP_Fine256) == 16 * 16 && sizeof(DITHER_QRV_Default64) == 8 * 8);

namespace {

// The matrix field is not const because custom matrices are heap blocks that are freed through it.
// The built-in tables remain constants and must not be written; without DITHER_OWNSMATRIX,
// HT_FreeDither leaves them alone.
constexpr BYTE* Mat(const BYTE* m) { return const_cast<BYTE*>(m); }

// The initialisers are positional, so a change to the field order of DITHER must be repeated here,
// in Set8 and in the generic case of DRVHT_AddExternalDither. Flags of 0 make HT_InitDither choose
// the doubled rows and the tile cache, and the null run-time pointers let FreeRuntime run on an
// entry that was not initialised.
constexpr DITHER Set16(const BYTE* m) {
  return DITHER{0, 16, 16, 0, Mat(m), 0, 0, 0,
                &HT_InitDither, &HT_FreeDither, &HT_RenderRow16x16, &HT_WriteGrayRow,
                &HT_WriteRunRender16x16, &PDLWriteCompressedScan, &HT_GrayPattern16x16,
                0, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
}
constexpr DITHER Set8(const BYTE* m) {
  return DITHER{0, 8, 8, 0, Mat(m), 0, 0, 0,
                &HT_InitDither, &HT_FreeDither, &HT_RenderRow8x8, &HT_WriteGrayRow,
                &HT_WriteRunRender8x8, &PDLWriteCompressedScan, &HT_GrayPattern8x8,
                0, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// The halftone the gray brushes render from.
const DITHER* g_current = nullptr;

// Returns a zero-filled block as a locked address; the handle is not kept, since FreeLocked finds
// it again from the address. The zero fill matters to FreeEntries, which takes a null Free pointer
// as the sign of an unused entry.
void* AllocLocked(SIZE_T bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (!h) return nullptr;
  void* p = GlobalLock(h);
  if (!p) GlobalFree(h);
  return p;
}

// Accepts null, so the cleanup paths can pass pointers of allocations that failed. The single
// unlock matches the single lock of AllocLocked.
void FreeLocked(void* p) {
  if (!p) return;
  if (HGLOBAL h = GlobalHandle(p)) {
    GlobalUnlock(h);
    GlobalFree(h);
  }
}

// Frees the run-time blocks; the matrix stays.
void FreeRuntime(DITHER* d) {
  FreeLocked(d->pCache);
  FreeLocked(d->pDoubled);
  FreeLocked(d->ppRows);
  FreeLocked(d->pScratchThresh);
  FreeLocked(d->pScratchGray);
  // With the pointers cleared a second call does nothing, and with the flag cleared HT_InitDither
  // can build the blocks again.
  d->pCache = d->pDoubled = d->pScratchThresh = d->pScratchGray = nullptr;
  d->ppRows = nullptr;
  d->wFlags = static_cast<WORD>(d->wFlags & ~DITHER_INITIALIZED);
}

// a mod m in 0 .. m - 1 for any sign of a (m > 0).
LONG Mod(LONG a, LONG m) {
  // The C++ remainder takes the sign of the dividend: -3 % 16 is -3, which becomes 13 here.
  // Negative phases and rows therefore continue the pattern instead of indexing before it.
  const LONG r = a % m;
  return r < 0 ? r + m : r;
}

// The flag and the row table are tested together; HT_InitScreenCache sets the flag early, but only
// after HT_InitDoubleThresh has filled ppRows.
bool Ready(const DITHER* d) { return d && (d->wFlags & DITHER_INITIALIZED) && d->ppRows; }

// The bytes a renderer writes: the pixels' bytes, at most outBytes; the rest
// of the output is cleared.
LONG PrepareOutput(LONG count, LONG outBytes, BYTE* out) {
  if (!out || outBytes <= 0) return 0;
  // The whole output is cleared before the pixel count is looked at, so an empty row comes out
  // white and the renderers need only set black bits.
  std::memset(out, 0, static_cast<size_t>(outBytes));
  if (count <= 0) return 0;
  // Rounds up to whole bytes: 20 pixels need 3 bytes, but with outBytes of 2 the result is 2 and
  // the callers cut the row to 16 pixels.
  const LONG need = (count + 7) / 8;
  return need < outBytes ? need : outBytes;
}

// Byte b with its bit order turned around (bit 0 becomes bit 7).
constexpr BYTE Reversed(unsigned b) {
  // For example 0x06, bits 1 and 2, becomes 0x60, bits 6 and 5.
  BYTE r = 0;
  for (int k = 0; k < 8; ++k)
    if (b & (1u << k)) r = static_cast<BYTE>(r | (0x80 >> k));
  return r;
}
// A table worked out at compile time. The SSE2 mask puts the first pixel in the lowest bit, while
// the output rows put it in the highest, so each mask byte goes through this table.
struct ReversedBits {
  BYTE of[256];
  constexpr ReversedBits() : of() {
    for (unsigned b = 0; b < 256; ++b) of[b] = Reversed(b);
  }
};
constexpr ReversedBits kReversed;

// Whole blocks of 16 pixels against thresholds that repeat every period
// pixels (period divides 16): the 16 comparisons of a block at once, two
// output bytes a block. Returns the pixels done.
LONG ThresholdBlocks(const BYTE* thr, LONG period, LONG count, const BYTE* gray, BYTE* out) {
  // SSE2 compares signed bytes: both sides move by 128 to compare unsigned.
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  // A period of 8 is laid out twice to fill the block. The alignment is needed by _mm_load_si128;
  // the gray row may start anywhere and is read with the unaligned load.
  alignas(16) BYTE block[16];
  for (int i = 0; i < 16; ++i) block[i] = thr[i % period];
  const __m128i t = _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(block)), bias);
  LONG x = 0;
  // Only full blocks are taken, so neither the 16-byte load nor the two output bytes pass the end
  // of the row, given that the callers have cut count to the pixels the output can hold.
  for (; x + 16 <= count; x += 16, out += 2) {
    const __m128i g = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(gray + x)), bias);
    // Bit k of the mask: pixel x + k is darker than its threshold.
    const unsigned black = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(g, t)));
    // The low mask byte holds pixels 0 to 7. If only pixel 0 is black the mask is 0x0001 and
    // out[0] becomes 0x80.
    out[0] = kReversed.of[black & 0xFF];
    out[1] = kReversed.of[black >> 8];
  }
  return x;
}

// Pixels x of the row are compared with thresholds thr[x mod period].
void Threshold(const BYTE* thr, LONG period, LONG count, LONG bytes, const BYTE* gray, BYTE* out) {
  // The block path needs a pattern that starts afresh every 16 pixels, which holds for periods 1,
  // 2, 4, 8 and 16. Any other period, such as 12, is compared pixel by pixel from the start.
  LONG x = 16 % period == 0 ? ThresholdBlocks(thr, period, count, gray, out) : 0;
  LONG t = x % period;
  // Takes up the pixels the blocks left. With 20 pixels and a period of 16, x starts at 16 and b
  // at 2; four pixels fill the high half of that byte and the low half stays white.
  for (LONG b = x / 8; b < bytes; ++b) {
    BYTE v = 0;
    for (int k = 0; k < 8 && x < count; ++k, ++x) {
      // Strictly less: a gray equal to its threshold stays white, as in the SSE2 comparison, so
      // both paths give the same bits.
      if (gray[x] < thr[t]) v = static_cast<BYTE>(v | (0x80 >> k));
      if (++t == period) t = 0;
    }
    out[b] = v;
  }
}

void RenderFixed(const DITHER* d, LONG period, LONG count, LONG phase, LONG y, LONG outBytes,
                 const BYTE* gray, BYTE* out) {
  // The output is cleared before the other arguments are checked, so a call refused below leaves a
  // white row and not the bytes of an earlier one.
  const LONG bytes = PrepareOutput(count, outBytes, out);
  if (!bytes || !gray || !Ready(d) || d->cx != period || d->cy <= 0) return;
  // The doubled row holds a whole period from any phase.
  const BYTE* thr = d->ppRows[Mod(y, d->cy)] + Mod(phase, period);
  // The pointer is already moved by the phase, and Threshold reads one period from it. With period
  // 16 and phase 5 that is columns 5 to 20 of the doubled row, where 16 to 20 repeat 0 to 4.
  Threshold(thr, period, count < bytes * 8 ? count : bytes * 8, bytes, gray, out);
}

// Tile row r of gray g from the cache, pixel 0 at the most significant bit.
const BYTE* TileRow(const DITHER* d, LONG g, LONG r) {
  // The cache is ordered by gray, then by row. For a 16 x 16 matrix, gray 3 and row 2 give (3 * 16
  // + 2) * 2 = byte 100. Nothing is checked here: g must be 0 to 255, r must be 0 to cy - 1, and
  // cx a multiple of 8.
  const LONG rowBytes = d->cx / 8;
  return d->pCache + (static_cast<SIZE_T>(g) * d->cy + r) * rowBytes;
}

// Walks the runs, clipped to the row, as (start, length, value).
template <typename F>
void ForRuns(LONG count, const LONG* lengths, const BYTE* values, LONG runCount, F f) {
  if (!lengths || !values) return;
  LONG x = 0;
  for (LONG i = 0; i < runCount && x < count; ++i) {
    LONG n = lengths[i];
    // A run of zero or negative length takes no pixels, and its value is passed over with it, so
    // lengths and values stay paired.
    if (n <= 0) continue;
    // With 10 pixels and runs of 6 and 8, f gets (0, 6) and (6, 4). If the runs end short of the
    // row, the remaining pixels keep the white of the cleared output.
    if (n > count - x) n = count - x;
    f(x, n, values[i]);
    x += n;
  }
}

// The slot holds the address of a buffer pointer, hence the double dereference. Without a state or
// a slot the seed row is null.
BYTE* SeedRow(PDLSTATE* rec) { return rec && rec->ppCompBuf[0] ? *rec->ppCompBuf[0] : nullptr; }

// Hands a finished row to the dither's scan writer together with the seed row. The writer's result
// becomes the result of the row functions; 0 also stands for a dither without a writer.
LONG Send(PDLSTATE* rec, const DITHER* d, BYTE* out, LONG outBytes) {
  if (!d->WriteScan) return 0;
  return d->WriteScan(rec, out, SeedRow(rec), outBytes, 0);
}

}  // namespace

// The position in this table is the halftone identifier: DRVHT_InitDitherListFromCfg uses the
// configured id directly as the index, so reordering the entries would change which matrix a
// configuration gets. The entries are templates, copied into a list before anything is
// initialised.
const DITHER _DITHER_BuiltIns[HT_BUILTIN_COUNT] = {
    Set16(DITHER_HP_Fine256),    Set16(DITHER_HP_HighCont256), Set16(DITHER_MSU_None256),
    Set16(DITHER_MSU_Coarse256), Set16(DITHER_MSU_Fine256),    Set16(DITHER_MSU_LineArt256),
    Set16(DITHER_PS_Default256), Set8(DITHER_QRV_Default64),
};
// Used as the only entry of a list when the configuration names no halftones.
const DITHER _DRVHT_Single = Set16(DITHER_HP_Fine256);

// Fails the build if the table grows or shrinks without the last identifier following it.
static_assert(HALFTONE_QRV_GRAY64 == HT_BUILTIN_COUNT - 1);

// ---- Initialisation -----------------------------------------------------------

BOOL HT_InitSingleThresh(DITHER* d) {
  // The generic path: rows point straight into the matrix, with no doubled copy, so the matrix
  // must outlive ppRows. The two scratch rows serve HT_RenderLoTech for rotated thresholds and
  // HT_GrayPatternANY for a row of one gray. On failure the blocks already made stay in d for
  // HT_InitDither to free.
  d->lStride = d->cx;
  d->ppRows = static_cast<BYTE**>(AllocLocked(sizeof(BYTE*) * static_cast<SIZE_T>(d->cy)));
  d->pScratchThresh = static_cast<BYTE*>(AllocLocked(static_cast<SIZE_T>(d->cx)));
  d->pScratchGray = static_cast<BYTE*>(AllocLocked(static_cast<SIZE_T>(d->cx)));
  if (!d->ppRows || !d->pScratchThresh || !d->pScratchGray) return FALSE;
  for (LONG i = 0; i < d->cy; ++i) d->ppRows[i] = d->pMatrix + static_cast<SIZE_T>(i) * d->cx;
  return TRUE;
}

// Stores each matrix row twice, side by side, so a renderer can start at any phase and read a full
// period without wrapping. For cx 16 and phase 15 it reads columns 15 to 30 of 32.
BOOL HT_InitDoubleThresh(DITHER* d) {
  d->lStride = 2 * d->cx;
  d->pDoubled = static_cast<BYTE*>(AllocLocked(static_cast<SIZE_T>(d->lStride) * d->cy));
  d->ppRows = static_cast<BYTE**>(AllocLocked(sizeof(BYTE*) * static_cast<SIZE_T>(d->cy)));
  if (!d->pDoubled || !d->ppRows) return FALSE;
  for (LONG i = 0; i < d->cy; ++i) {
    BYTE* row = d->pDoubled + static_cast<SIZE_T>(i) * d->lStride;
    std::memcpy(row, d->pMatrix + static_cast<SIZE_T>(i) * d->cx, static_cast<size_t>(d->cx));
    std::memcpy(row + d->cx, row, static_cast<size_t>(d->cx));
    d->ppRows[i] = row;
  }
  return TRUE;
}

// Renders every gray once so that runs and brushes can copy bits instead of comparing pixels. A
// tile row must be whole bytes, and at most 16 pixels wide to fit the local gray buffer. It must
// follow HT_InitDoubleThresh, since the renderer reads ppRows.
BOOL HT_InitScreenCache(DITHER* d) {
  if (!d->RenderRow || d->cx % 8 != 0 || d->cx > 16) return FALSE;
  const LONG rowBytes = d->cx / 8;
  d->pCache = static_cast<BYTE*>(AllocLocked(static_cast<SIZE_T>(HT_CACHE_TILES) * rowBytes * d->cy));
  if (!d->pCache) return FALSE;
  // The renderers test the initialised flag; the cache is built with it set.
  d->wFlags = static_cast<WORD>(d->wFlags | DITHER_INITIALIZED);
  BYTE gray[16];
  // All 256 tiles are written, so HT_CACHE_TILES must not be smaller than 256. They are rendered
  // at phase 0; the run writers rotate them to the phase they need.
  for (LONG g = 0; g < 256; ++g) {
    std::memset(gray, static_cast<int>(g), sizeof gray);
    for (LONG r = 0; r < d->cy; ++r)
      d->RenderRow(d, d->cx, 0, r, rowBytes, gray, const_cast<BYTE*>(TileRow(d, g, r)));
  }
  // Taken back so that HT_InitDither alone marks the dither as ready, once all its steps have
  // succeeded.
  d->wFlags = static_cast<WORD>(d->wFlags & ~DITHER_INITIALIZED);
  return TRUE;
}

// Builds the run-time blocks once; a repeated call returns at the flag. The blocks are written
// into d, so it has to be a list's own copy and not one of the constant templates.
BOOL HT_InitDither(DITHER* d) {
  if (!d) return FALSE;
  if (d->wFlags & DITHER_INITIALIZED) return TRUE;
  if (d->cx <= 0 || d->cy <= 0 || !d->pMatrix || !d->RenderRow) return FALSE;
  // Rounds the row up to an even number of bytes: cx 8 gives (1 + 1) & ~1 = 2, cx 16 gives (2 + 1)
  // & ~1 = 2, and cx 20 gives (3 + 1) & ~1 = 4.
  d->cbPatternRow = (((d->cx + 7) / 8) + 1) & ~1;
  d->cbPattern = d->cbPatternRow * d->cy;
  BOOL ok;
  // Generic matrices may have any size and so get no tile cache; the other two sizes need the
  // doubled rows first and then the cache rendered from them.
  if (d->wFlags & DITHER_GENERIC)
    ok = HT_InitSingleThresh(d);
  else
    ok = HT_InitDoubleThresh(d) && HT_InitScreenCache(d);
  // The steps may have stopped halfway; FreeRuntime releases what was made and leaves the dither
  // as it was before the call, ready for another attempt.
  if (!ok) {
    FreeRuntime(d);
    return FALSE;
  }
  d->wFlags = static_cast<WORD>(d->wFlags | DITHER_INITIALIZED);
  return TRUE;
}

BOOL HT_FreeDither(DITHER* d) {
  if (!d) return FALSE;
  FreeRuntime(d);
  // Only the copies made by DRVHT_AddExternalDither belong to the entry. Once such a matrix is
  // gone HT_InitDither refuses the entry, whereas a built-in one can be initialised again.
  if (d->wFlags & DITHER_OWNSMATRIX) {
    FreeLocked(d->pMatrix);
    d->pMatrix = nullptr;
  }
  return TRUE;
}

// Initialises on first use, so a list pays for tile caches only of the halftones that are
// selected. It does not change g_current; that is left to the callers.
BOOL HT_SelectDither(DITHER* d) {
  if (!d) return FALSE;
  if (d->wFlags & DITHER_INITIALIZED) return TRUE;
  return d->Init && d->Init(d);
}

// Null until a list has been created, and again after the list holding the current entry is freed.
const DITHER* HT_CurrentDither() { return g_current; }

namespace {
PFN_HTCFGLOADER g_loader = nullptr;
}  // namespace

// Passing null brings back gfx::RetrieveDeviceInfo as the source of the configuration.
void HT_SetCfgLoader(PFN_HTCFGLOADER loader) { g_loader = loader; }

BOOL HT_LoadCfg(ENVDEVMODE* dm) {
  if (!dm) return FALSE;
  return g_loader ? g_loader(dm) : gfx::RetrieveDeviceInfo(dm, nullptr);
}

// ---- Row renderers --------------------------------------------------------------

void HT_RenderRow16x16(const DITHER* d, LONG count, LONG phase, LONG y, LONG outBytes, const BYTE* gray,
                       BYTE* out) {
  // The fixed period must equal the dither's cx; with any other matrix width the row comes out
  // white.
  RenderFixed(d, 16, count, phase, y, outBytes, gray, out);
}

void HT_RenderRow8x8(const DITHER* d, LONG count, LONG phase, LONG y, LONG outBytes, const BYTE* gray,
                     BYTE* out) {
  RenderFixed(d, 8, count, phase, y, outBytes, gray, out);
}

// Renders from a plain matrix of any size. The thresholds of the row are first rotated into
// scratch, which must hold cx bytes, so that Threshold can start at index 0 and wrap at cx.
void HT_RenderLoTech(const BYTE* matrix, LONG cx, LONG cy, BYTE* scratch, LONG count, LONG phase, LONG y,
                     LONG outBytes, const BYTE* gray, BYTE* out) {
  const LONG bytes = PrepareOutput(count, outBytes, out);
  if (!bytes || !matrix || !scratch || !gray || cx <= 0 || cy <= 0) return;
  const BYTE* row = matrix + static_cast<SIZE_T>(Mod(y, cy)) * cx;
  const LONG p = Mod(phase, cx);
  // With cx 12 and phase -1, p is 11 and scratch receives columns 11, 0, 1 and so on up to 10.
  for (LONG i = 0; i < cx; ++i) scratch[i] = row[(p + i) % cx];
  Threshold(scratch, cx, count < bytes * 8 ? count : bytes * 8, bytes, gray, out);
}

void HT_RenderRowANY(const DITHER* d, LONG count, LONG phase, LONG y, LONG outBytes, const BYTE* gray,
                     BYTE* out) {
  // The thresholds are rotated in the dither's own scratch row, so one DITHER must not render two
  // rows at the same time. If it is not ready, the output is still cleared.
  if (!Ready(d)) {
    PrepareOutput(count, outBytes, out);
    return;
  }
  HT_RenderLoTech(d->pMatrix, d->cx, d->cy, d->pScratchThresh, count, phase, y, outBytes, gray, out);
}

// Renders one row of gray pixels and sends it on. RenderRow reports nothing back, so a row it
// could not render is sent as white.
LONG HT_WriteGrayRow(PDLSTATE* rec, const DITHER* d, LONG count, LONG phase, LONG y, LONG outBytes, BYTE* out,
                     const BYTE* gray) {
  if (!d || !d->RenderRow || !out || outBytes <= 0) return 0;
  d->RenderRow(d, count, phase, y, outBytes, gray, out);
  return Send(rec, d, out, outBytes);
}

// ORs a 16-pixel pattern into the pixels of one run. The pattern is anchored to the start of the
// row and not of the run, so neighbouring runs join without a break. The row must have been
// cleared, and the run must lie within out, whose size is not known here.
void fastgray16(BYTE* out, LONG start, LONG length, WORD pattern) {
  if (!out || start < 0 || length <= 0) return;
  const LONG end = start + length;
  for (LONG b = start / 8; b * 8 < end; ++b) {
    BYTE mask = 0xFF;
    // Cuts the first and last byte to the run. Start 5 and length 6 give end 11: byte 0 gets 0xFF
    // >> 5 = 0x07, and byte 1 gets the low byte of 0xFF << 5, 0xE0.
    if (b * 8 < start) mask = static_cast<BYTE>(mask >> (start - b * 8));
    if (b * 8 + 8 > end) mask = static_cast<BYTE>(mask & (0xFF << (b * 8 + 8 - end)));
    // Even bytes take the high half of the pattern, pixels 0 to 7, and odd bytes the low half.
    const BYTE bits = static_cast<BYTE>((b & 1) ? pattern : pattern >> 8);
    out[b] = static_cast<BYTE>(out[b] | (bits & mask));
  }
}

void fastgray8(BYTE* out, LONG start, LONG length, BYTE pattern) {
  // The same byte in both halves, for example 0xA5A5 for 0xA5, makes the pattern repeat every 8
  // pixels.
  fastgray16(out, start, length, static_cast<WORD>(pattern << 8 | pattern));
}

// Draws a row given as runs of one gray each, taking the bits of a run from the tile cache. The
// result matches HT_RenderRow16x16 on the same pixels. The gray row in the last parameter is not
// used.
LONG HT_WriteRunRender16x16(PDLSTATE* rec, const DITHER* d, LONG count, LONG phase, LONG y, LONG outBytes,
                            BYTE* out, const LONG* runLengths, const BYTE* runValues, LONG runCount,
                            const BYTE*) {
  const LONG bytes = PrepareOutput(count, outBytes, out);
  if (!out || outBytes <= 0 || !Ready(d) || !d->pCache || d->cx != 16) return 0;
  const LONG r = Mod(y, d->cy);
  const LONG p = Mod(phase, 16);
  const LONG pixels = count < bytes * 8 ? count : bytes * 8;
  ForRuns(pixels, runLengths, runValues, runCount, [&](LONG x, LONG n, BYTE v) {
    const BYTE* t = TileRow(d, v, r);
    const WORD row = static_cast<WORD>(t[0] << 8 | t[1]);
    // Pixel 0 has to show column p of the tile, so the row turns left by p. With p of 1, 0x8001
    // becomes 0x0003: the first column moves to the end.
    const WORD rotated = static_cast<WORD>(p ? (row << p | row >> (16 - p)) : row);
    fastgray16(out, x, n, rotated);
  });
  return Send(rec, d, out, outBytes);
}

// The 8-pixel form of HT_WriteRunRender16x16, with one cached byte for each tile row.
LONG HT_WriteRunRender8x8(PDLSTATE* rec, const DITHER* d, LONG count, LONG phase, LONG y, LONG outBytes,
                          BYTE* out, const LONG* runLengths, const BYTE* runValues, LONG runCount,
                          const BYTE*) {
  const LONG bytes = PrepareOutput(count, outBytes, out);
  if (!out || outBytes <= 0 || !Ready(d) || !d->pCache || d->cx != 8) return 0;
  const LONG r = Mod(y, d->cy);
  const LONG p = Mod(phase, 8);
  const LONG pixels = count < bytes * 8 ? count : bytes * 8;
  ForRuns(pixels, runLengths, runValues, runCount, [&](LONG x, LONG n, BYTE v) {
    const BYTE row = *TileRow(d, v, r);
    // The byte turns left by the phase: 0x81 with p of 1 becomes 0x03.
    const BYTE rotated = static_cast<BYTE>(p ? (row << p | row >> (8 - p)) : row);
    fastgray8(out, x, n, rotated);
  });
  return Send(rec, d, out, outBytes);
}

// Generic matrices have no tile cache, so the runs are ignored and the row is thresholded from the
// gray pixels. This is the one run writer that needs gray; without it, out is left untouched and
// nothing is sent.
LONG HT_WriteRunRenderANY(PDLSTATE* rec, const DITHER* d, LONG count, LONG phase, LONG y, LONG outBytes,
                          BYTE* out, const LONG*, const BYTE*, LONG, const BYTE* gray) {
  if (!out || outBytes <= 0 || !Ready(d) || !gray) return 0;
  HT_RenderLoTech(d->pMatrix, d->cx, d->cy, d->pScratchThresh, count, phase, y, outBytes, gray, out);
  return Send(rec, d, out, outBytes);
}

// ---- Gray patterns ---------------------------------------------------------------

namespace {
// TileRow does not check its gray, so a value outside 0 to 255 would index beyond the cached
// tiles.
LONG ClampGray(LONG g) { return g < 0 ? 0 : (g > 255 ? 255 : g); }
}  // namespace

BOOL HT_GrayPattern16x16(const DITHER* d, LONG gray, BYTE* out) {
  if (!out || !Ready(d) || !d->pCache || d->cx != 16 || d->cbPatternRow != 2) return FALSE;
  // One copy takes the whole tile because its cached rows are 2 bytes, the same as cbPatternRow.
  // The caller's buffer must hold cbPattern bytes, 32 for 16 rows.
  std::memcpy(out, TileRow(d, ClampGray(gray), 0), static_cast<size_t>(2 * d->cy));
  return TRUE;
}

BOOL HT_GrayPattern8x8(const DITHER* d, LONG gray, BYTE* out) {
  if (!out || !Ready(d) || !d->pCache || d->cx != 8 || d->cbPatternRow != 2) return FALSE;
  const BYTE* tile = TileRow(d, ClampGray(gray), 0);
  // A cached row is 1 byte but a pattern row is 2, so each byte is written twice. The pattern is
  // then 16 pixels wide, and 8 rows need 16 bytes.
  for (LONG r = 0; r < d->cy; ++r) out[2 * r] = out[2 * r + 1] = tile[r];
  return TRUE;
}

BOOL HT_GrayPatternANY(const DITHER* d, LONG gray, BYTE* out) {
  if (!out || !Ready(d) || !d->pScratchGray || !d->RenderRow) return FALSE;
  // pScratchGray exists only for generic dithers, so the other kinds are refused above. One row of
  // the wanted gray is enough, since each pattern row differs only in its thresholds. The output
  // needs cbPattern bytes.
  std::memset(d->pScratchGray, static_cast<int>(ClampGray(gray)), static_cast<size_t>(d->cx));
  for (LONG r = 0; r < d->cy; ++r)
    d->RenderRow(d, d->cx, 0, r, d->cbPatternRow, d->pScratchGray, out + static_cast<SIZE_T>(r) * d->cbPatternRow);
  return TRUE;
}

// ---- Lists -----------------------------------------------------------------------

BOOL DRVHT_AddInternalDither(DITHER* slot, const DITHER* builtIn) {
  // Copies the template, so the entry has run-time blocks of its own but shares the constant
  // matrix. Anything the slot held before is overwritten, not freed.
  if (!slot || !builtIn) return FALSE;
  *slot = *builtIn;
  return TRUE;
}

BOOL DRVHT_AddExternalDither(DITHER* slot, const CFGHTMATRIX* matrix, const BYTE* matrixData, DWORD dataBytes) {
  if (!slot || !matrix || !matrixData) return FALSE;
  // The product is formed in 64 bits because two DWORDs can overflow 32. Even the largest product
  // plus the largest offset fits, so the range check below cannot wrap.
  const ULONGLONG cells = static_cast<ULONGLONG>(matrix->dwWidth) * matrix->dwHeight;
  if (matrix->dwWidth == 0 || matrix->dwHeight == 0) return FALSE;
  if (static_cast<ULONGLONG>(matrix->dwOffset) + cells > dataBytes) return FALSE;
  // The source lies in the configuration block, which DRVHT_InitDitherList unlocks as soon as the
  // list is built, so the entry needs its own matrix.
  auto* copy = static_cast<BYTE*>(AllocLocked(static_cast<SIZE_T>(cells)));
  if (!copy) return FALSE;
  std::memcpy(copy, matrixData + matrix->dwOffset, static_cast<size_t>(cells));
  const LONG cx = static_cast<LONG>(matrix->dwWidth);
  const LONG cy = static_cast<LONG>(matrix->dwHeight);
  // These two sizes get the fast renderers and the tile cache. Any other size, even 16 x 8, goes
  // the generic way.
  if (cx == 16 && cy == 16)
    *slot = Set16(copy);
  else if (cx == 8 && cy == 8)
    *slot = Set8(copy);
  else
    *slot = DITHER{DITHER_GENERIC, cx, cy, 0, copy, 0, 0, 0,
                   &HT_InitDither, &HT_FreeDither, &HT_RenderRowANY, &HT_WriteGrayRow,
                   &HT_WriteRunRenderANY, &PDLWriteCompressedScan, &HT_GrayPatternANY,
                   0, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
  // Set last because the assignments above replace the whole entry, flags included. From here on
  // HT_FreeDither frees the copy.
  slot->wFlags = static_cast<WORD>(slot->wFlags | DITHER_OWNSMATRIX);
  return TRUE;
}

namespace {

void FreeEntries(DITHER* entries, DWORD count) {
  if (!entries) return;
  for (DWORD i = 0; i < count; ++i) {
    // Entries that a failed build did not reach are still zero and have no Free.
    if (entries[i].Free) entries[i].Free(&entries[i]);
    // Checked before the block goes, so that HT_CurrentDither does not return a pointer into freed
    // memory.
    if (g_current == &entries[i]) g_current = nullptr;
  }
  FreeLocked(entries);
}

}  // namespace

BOOL DRVHT_InitDitherListFromCfg(DITHERLIST* list, const CFGBINARY* cfg) {
  if (!list || !cfg || cfg->hdr.wVersion != CFG_VERSION) return FALSE;
  const SECTINFO& names = cfg->aSectInfo[SECT_HALFTONE_NAMES];
  // At least one entry is always made: with no halftone names the list gets the single built-in
  // dither, which keeps pCurrent valid.
  const DWORD n = names.dwTotal ? names.dwCount : 0;
  DITHER* entries = static_cast<DITHER*>(AllocLocked(sizeof(DITHER) * static_cast<SIZE_T>(n ? n : 1)));
  if (!entries) return FALSE;
  BOOL ok = TRUE;
  if (n == 0) {
    ok = DRVHT_AddInternalDither(&entries[0], &_DRVHT_Single);
  } else {
    SectRef ids(cfg, SECT_HALFTONE_IDS);
    SectRef mats(cfg, SECT_HALFTONE_MATRICES);
    SectRef data(cfg, SECT_HALFTONE_DATA);
    for (DWORD i = 0; i < n && ok; ++i) {
      const int id = ids.word(static_cast<int>(i), -1);
      // Identifiers below HT_BUILTIN_COUNT pick a built-in matrix. From HALFTONE_FIRST_CUSTOM on,
      // the matrix is described by the entry at the same list position i, not at the identifier.
      if (id >= 0 && id < static_cast<int>(HT_BUILTIN_COUNT)) {
        ok = DRVHT_AddInternalDither(&entries[i], &_DITHER_BuiltIns[id]);
      } else if (id >= HALFTONE_FIRST_CUSTOM) {
        const BYTE* e = mats.entry(static_cast<int>(i));
        CFGHTMATRIX m{};
        ok = e && mats.size() >= sizeof m && data;
        if (ok) {
          // Copied out rather than read through a cast pointer, so the entry needs no particular
          // alignment within the configuration.
          std::memcpy(&m, e, sizeof m);
          ok = DRVHT_AddExternalDither(&entries[i], &m, data.data(), data.total());
        }
      } else {
        ok = FALSE;  // no such identifier
      }
    }
  }
  // One unusable entry drops the whole list, including matrices already copied, and *list is not
  // written. On success the first entry is current but not yet initialised.
  if (!ok) {
    FreeEntries(entries, n ? n : 1);
    return FALSE;
  }
  *list = DITHERLIST{0, n ? n : 1, entries, 0, &entries[0], nullptr, 0};
  return TRUE;
}

BOOL DRVHT_InitDitherList(DITHERLIST* list, ENVDEVMODE* dm) {
  if (!list || !dm) return FALSE;
  HGLOBAL h = CurrentCfgHandle(dm);
  const auto* cfg = h ? static_cast<const CFGBINARY*>(GlobalLock(h)) : nullptr;
  if (!cfg) return FALSE;
  // The configuration needs to stay locked only during this call, because the list keeps copies
  // and no pointers into it.
  const BOOL ok = DRVHT_InitDitherListFromCfg(list, cfg);
  GlobalUnlock(h);
  return ok;
}

// Loads the configuration, builds the list and makes its first halftone current. The caller
// releases the result with DRVHT_DeleteDithers.
DITHERLIST* DRVHT_CreateDithers(ENVDEVMODE* dm) {
  if (!HT_LoadCfg(dm)) return nullptr;
  auto* list = static_cast<DITHERLIST*>(AllocLocked(sizeof(DITHERLIST)));
  if (!list) return nullptr;
  if (!DRVHT_InitDitherList(list, dm)) {
    // Only the list header is left to free here, as a failed build has already released its
    // entries.
    FreeLocked(list);
    return nullptr;
  }
  // DRVHT_DeleteDithers returns null in every case, so this both cleans up and reports the
  // failure.
  if (!HT_SelectDither(list->pCurrent)) return DRVHT_DeleteDithers(list);
  g_current = list->pCurrent;
  return list;
}

DITHER* DRVHT_SelectDither(void* device, DITHERLIST* list, LONG index) {
  if (!list || !list->pDithers || index < 0 || static_cast<DWORD>(index) >= list->cDithers) return nullptr;
  // Choosing the current entry again still initialises it if needed and makes it the global one,
  // which may belong to another list, but sends no notification.
  if (static_cast<DWORD>(index) == list->iCurrent && list->pCurrent) {
    if (!HT_SelectDither(list->pCurrent)) return nullptr;
    g_current = list->pCurrent;
    return list->pCurrent;
  }
  DITHER* d = &list->pDithers[index];
  // Initialised before anything is changed, so a failure keeps the earlier selection.
  if (!HT_SelectDither(d)) return nullptr;
  list->iCurrent = static_cast<DWORD>(index);
  list->pCurrent = d;
  g_current = d;
  // Called only when the index changes, and after the list and g_current already show the new
  // entry.
  if (list->pfnNotify) list->pfnNotify(d, device, d);
  return d;
}

// Frees the entries before the header that points to them. The null result lets a caller clear its
// pointer in the same statement.
DITHERLIST* DRVHT_DeleteDithers(DITHERLIST* list) {
  if (!list) return nullptr;
  FreeEntries(list->pDithers, list->cDithers);
  FreeLocked(list);
  return nullptr;
}
