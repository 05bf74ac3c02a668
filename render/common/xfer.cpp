// Gray transfer tables and gray pattern brushes.
#include "render/common/xfer.h"

#include <cstring>

#include "config/drvmem.h"
#include "plat/memory.h"
#include "render/common/halftone.h"

// Builds the three tables that turn a colour into a gray level by three lookups and an addition,
// and creates and destroys pattern brushes for a given gray. InitializeXfers picks gamma,
// lightness or the plain weights and fills tables the caller got from AllocXfers. Gamma works in
// the integer logarithms below, lightness in floating point. CreateGrayBrush asks a replaceable
// source for a halftone cell and has that cell render the gray into memory the brush owns. Tables
// and pattern bits stay locked for their whole life, so FreeBlock can release them from the bare
// pointer.
const LONG LOG10TBL[256] = {
    0, 0, 301, 477, 602, 699, 778, 845, 903, 954, 1000, 1041,
    1079, 1114, 1146, 1176, 1204, 1230, 1255, 1279, 1301, 1322, 1342, 1362,
    1380, 1398, 1415, 1431, 1447, 1462, 1477, 1491, 1505, 1519, 1531, 1544,
    1556, 1568, 1580, 1591, 1602, 1613, 1623, 1633, 1643, 1653, 1663, 1672,
    1681, 1690, 1699, 1708, 1716, 1724, 1732, 1740, 1748, 1756, 1763, 1771,
    1778, 1785, 1792, 1799, 1806, 1813, 1820, 1826, 1833, 1839, 1845, 1851,
    1857, 1863, 1869, 1875, 1881, 1887, 1892, 1898, 1903, 1908, 1914, 1919,
    1924, 1929, 1934, 1940, 1944, 1949, 1954, 1959, 1964, 1968, 1973, 1978,
    1982, 1987, 1991, 1996, 2000, 2004, 2009, 2013, 2017, 2021, 2025, 2029,
    2033, 2037, 2041, 2045, 2049, 2053, 2057, 2061, 2064, 2068, 2072, 2076,
    2079, 2083, 2086, 2090, 2093, 2097, 2100, 2104, 2107, 2111, 2114, 2117,
    2121, 2124, 2127, 2130, 2134, 2137, 2140, 2143, 2146, 2149, 2152, 2155,
    2158, 2161, 2164, 2167, 2170, 2173, 2176, 2179, 2182, 2185, 2188, 2190,
    2193, 2196, 2199, 2201, 2204, 2207, 2210, 2212, 2215, 2217, 2220, 2223,
    2225, 2228, 2230, 2233, 2236, 2238, 2241, 2243, 2246, 2248, 2250, 2253,
    2255, 2258, 2260, 2262, 2265, 2267, 2270, 2272, 2274, 2276, 2279, 2281,
    2283, 2286, 2288, 2290, 2292, 2294, 2297, 2299, 2301, 2303, 2305, 2307,
    2310, 2312, 2314, 2316, 2318, 2320, 2322, 2324, 2326, 2328, 2330, 2332,
    2334, 2336, 2338, 2340, 2342, 2344, 2346, 2348, 2350, 2352, 2354, 2356,
    2358, 2360, 2362, 2364, 2365, 2367, 2369, 2371, 2373, 2375, 2377, 2378,
    2380, 2382, 2384, 2386, 2387, 2389, 2391, 2393, 2394, 2396, 2398, 2400,
    2401, 2403, 2405, 2407,
};
static_assert(sizeof(LOG10TBL) == 256 * 4);

namespace {

constexpr LONG kLog255 = 2407;  // LOG10TBL[255]
constexpr float kWeights[3] = {XFER_WEIGHT_RED, XFER_WEIGHT_GREEN, XFER_WEIGHT_BLUE};

// x + 0.5 truncated toward zero.
LONG Round(double x) { return static_cast<LONG>(x + 0.5); }

BYTE ToEntry(LONG v) { return static_cast<BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Null makes CreateGrayBrush fall back to CurrentHalftoneCell.
PFN_GRAYCELLSOURCE g_cellSource = nullptr;

void FreeBlock(void* p) {
  if (!p) return;
  // GlobalHandle recovers the handle from the locked address, so p must be the start of a block,
  // not a pointer into it.
  if (HGLOBAL block = GlobalHandle(p)) {
    GlobalUnlock(block);
    GlobalFree(block);
  }
}

}  // namespace

BOOL AllocXfers(BYTE** red, BYTE** green, BYTE** blue) {
  if (!red || !green || !blue) return FALSE;
  // Whatever the pointers hold is released first, so they must be null or come from an earlier
  // AllocXfers; uninitialised pointers would be freed as blocks.
  FreeXfers(red, green, blue);
  HGLOBAL block = DrvGlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(XFERS));
  auto* tables = block ? static_cast<XFERS*>(GlobalLock(block)) : nullptr;
  if (!tables) {
    if (block) GlobalFree(block);
    return FALSE;
  }
  *red = tables->red;
  *green = tables->green;
  *blue = tables->blue;
  // The block is left locked on purpose: the three pointers handed out are addresses inside it.
  return TRUE;
}

void FreeXfers(BYTE** red, BYTE** green, BYTE** blue) {
  if (red) {
    // Red is the first member of XFERS, so its address is the block's; green and blue point into
    // the same block and are only cleared.
    FreeBlock(*red);
    *red = nullptr;
  }
  if (green) *green = nullptr;
  if (blue) *blue = nullptr;
}

BOOL InitializeXfers(const ENVDEVMODE* devmode, BYTE* red, BYTE* green, BYTE* blue) {
  if (!red || !green || !blue) return FALSE;
  BOOL done = FALSE;
  if (devmode) {
    const LONG gamma = devmode->priv.sGamma;
    // A positive gamma wins and the lightness is then ignored. Lightness is stored offset by 100,
    // so a stored 100 is neutral and 0 is the darkest, -100.
    if (gamma > 0)
      done = ComputeGamma(gamma, red, green, blue);
    else
      done = ComputeLightness(static_cast<LONG>(devmode->priv.ccAll.bLightness) - 100, red, green, blue);
  }
  if (!done) SetDefaultXfers(red, green, blue);
  return TRUE;
}

LONG SetXferValue(LONG i, float weight) { return Round(static_cast<double>(i) * static_cast<double>(weight)); }

void SetDefaultXfers(BYTE* red, BYTE* green, BYTE* blue) {
  BYTE* tables[3] = {red, green, blue};
  // Entry 255 comes out as 77, 150 and 28, which add up to exactly 255, so white stays white.
  for (int c = 0; c < 3; ++c)
    for (LONG i = 0; i < 256; ++i) tables[c][i] = ToEntry(SetXferValue(i, kWeights[c]));
}

// Maps -100 .. 100 to -127.5 .. 127.5, so full lightness shifts the gray by half the range.
float ComputeLevel(LONG lightness) { return static_cast<float>(lightness) / 200.0f * 255.0f; }

LONG Darken(LONG i, float weight, float level) {
  const float shift = weight * level;
  const double sum = static_cast<double>(i) * weight + shift;
  // Round truncates toward zero and is only right for sums from -0.5 up, so lower sums become 0
  // here.
  return sum + 0.5 <= 0.0 ? 0 : Round(sum);
}

LONG Lighten(LONG i, float weight, float level) {
  const float shift = weight * level;
  const float top = weight * 255.0f;
  double sum = static_cast<double>(i) * weight + shift;
  // Capped at the channel's own share of white, not at 255; otherwise the three entries could add
  // up to more than 255.
  if (sum > top) sum = top;
  return Round(sum);
}

BOOL ComputeLightness(LONG lightness, BYTE* red, BYTE* green, BYTE* blue) {
  if (!red || !green || !blue) return FALSE;
  LONG b = lightness;
  if (b < -XFER_LIGHTNESS_MAX) b = -XFER_LIGHTNESS_MAX;
  if (b > XFER_LIGHTNESS_MAX) b = XFER_LIGHTNESS_MAX;
  if (b == 0) {
    SetDefaultXfers(red, green, blue);
    return TRUE;
  }
  const float level = ComputeLevel(b);
  BYTE* tables[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c)
    for (LONG i = 0; i < 256; ++i)
      tables[c][i] = ToEntry(b < 0 ? Darken(i, kWeights[c], level) : Lighten(i, kWeights[c], level));
  return TRUE;
}

void GammaCorrection(LONG gamma, BYTE* table, LONG channel) {
  if (!table || gamma <= 0) return;
  if (gamma > XFER_GAMMA_MAX) gamma = XFER_GAMMA_MAX;
  LONG log10[256];
  std::memcpy(log10, LOG10TBL, sizeof(log10));
  log10[0] = channel;
  const LONG base = channel + kLog255;
  LONG k = 1;
  for (LONG j = 1; j < 256; ++j) {
    // This is log(weight * 255 * (j/255)^(1000/gamma)) in thousandths, so gamma above 1000
    // lightens. For j = 255 the first term is 0 and gamma drops out: green gives -229 + 2407 =
    // 2178.
    const LONG e = (log10[j] - kLog255) * 1000 / gamma + base;
    while (k < 255 && e > log10[k]) ++k;
    // Here k is the first entry not below e, and the nearer neighbour by logarithm is taken.
    // Green's 2178 lies between 2176 (150) and 2179 (151), above the midpoint 2177, so it gives
    // 151; with red 76 and blue 28 white is again 255. Since e never falls as j grows, k need not
    // restart for each j.
    table[j] = ToEntry(e <= (log10[k - 1] + log10[k]) / 2 ? k - 1 : k);
  }
}

BOOL ComputeGamma(LONG gamma, BYTE* red, BYTE* green, BYTE* blue) {
  if (!red || !green || !blue || gamma <= 0) return FALSE;
  // GammaCorrection starts at index 1 and leaves entry 0 alone, so black is set here.
  red[0] = green[0] = blue[0] = 0;
  GammaCorrection(gamma, red, XFER_GAMMA_RED);
  GammaCorrection(gamma, green, XFER_GAMMA_GREEN);
  GammaCorrection(gamma, blue, XFER_GAMMA_BLUE);
  return TRUE;
}

// ---- Gray pattern brushes ----------------------------------------------------------

void XFER_SetGrayCellSource(PFN_GRAYCELLSOURCE source) { g_cellSource = source; }

namespace {

BOOL DitherPattern(const void* dither, LONG gray, BYTE* bits) {
  const auto* d = static_cast<const DITHER*>(dither);
  // A halftone without a renderer yields FALSE, which makes CreateGrayBrush fail.
  return d && d->GrayPattern && d->GrayPattern(d, gray, bits);
}

// The halftone cell of the process's current halftone.
BOOL CurrentHalftoneCell(PDLSTATE*, GRAYCELL* cell) {
  const DITHER* d = HT_CurrentDither();
  // A halftone not yet marked initialized counts as no halftone, so its size fields are not used.
  if (!d || !(d->wFlags & DITHER_INITIALIZED)) return FALSE;
  *cell = GRAYCELL{d->cx, d->cy, d->cbPatternRow, d, &DitherPattern};
  return TRUE;
}

}  // namespace

GRAYBRUSH* CreateGrayBrush(PDLSTATE* rec, LONG gray) {
  if (gray < 0) gray = 0;
  if (gray > 255) gray = 255;
  GRAYCELL cell{};
  const PFN_GRAYCELLSOURCE source = g_cellSource ? g_cellSource : &CurrentHalftoneCell;
  if (!source(rec, &cell) || !cell.pfnGrayPattern) return nullptr;
  // A row must hold at least cx bits rounded up to bytes: cx = 20 needs cbRow >= 3.
  if (cell.cx <= 0 || cell.cy <= 0 || cell.cbRow < (cell.cx + 7) / 8 || cell.cbRow > 0xFFFF || cell.cy > 0xFFFF)
    return nullptr;
  const SIZE_T cbBits = static_cast<SIZE_T>(cell.cbRow) * static_cast<SIZE_T>(cell.cy);
  if (cbBits / static_cast<SIZE_T>(cell.cy) != static_cast<SIZE_T>(cell.cbRow) || cbBits > 0x7FFFFFF0u) return nullptr;

  // GPTR memory is fixed, so the brush pointer is also its handle and can go straight to
  // GlobalFree.
  auto* brush = static_cast<GRAYBRUSH*>(DrvGlobalAlloc(GPTR, sizeof(GRAYBRUSH)));
  HGLOBAL hBody = DrvGlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(GRAYBRUSHBODY));
  HGLOBAL hBits = DrvGlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cbBits);
  BYTE* bits = hBits ? static_cast<BYTE*>(GlobalLock(hBits)) : nullptr;
  auto* body = hBody ? static_cast<GRAYBRUSHBODY*>(GlobalLock(hBody)) : nullptr;
  // The renderer runs last, only once all three blocks exist. Every failure ends in this one
  // branch, which unlocks only what was locked and frees only what was allocated.
  if (!brush || !body || !bits || !cell.pfnGrayPattern(cell.pDither, gray, bits)) {
    if (body) GlobalUnlock(hBody);
    if (hBody) GlobalFree(hBody);
    if (bits) GlobalUnlock(hBits);
    if (hBits) GlobalFree(hBits);
    if (brush) GlobalFree(brush);
    return nullptr;
  }
  *body = GRAYBRUSHBODY{0, cell.cx, cell.cy, cell.cbRow, 1, 1, bits};
  // Only the body is unlocked, as the brush refers to it by handle. The bits stay locked because
  // the body keeps their address.
  GlobalUnlock(hBody);
  *brush = GRAYBRUSH{GRAYBRUSH_PATTERN, 0, hBody, static_cast<DWORD>(gray)};
  return brush;
}

BOOL DestroyGrayBrush(GRAYBRUSH* brush) {
  // The kind is checked before anything is freed, so a brush of another kind is left untouched.
  if (!brush || brush->dwKind != GRAYBRUSH_PATTERN) return FALSE;
  if (brush->hBody) {
    if (auto* body = static_cast<GRAYBRUSHBODY*>(GlobalLock(brush->hBody))) {
      // The bits go before the body, which holds the only pointer to them.
      FreeBlock(body->pBits);
      GlobalUnlock(brush->hBody);
    }
    GlobalFree(brush->hBody);
  }
  GlobalFree(brush);
  return TRUE;
}
