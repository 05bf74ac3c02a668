// Soft-font glyphs, sent the first time a character code is printed: bitmap
// characters from the engine's glyph images, TrueType characters straight
// from the font's "glyf" table with the components of composite glyphs.
#include <cstring>

#include "config/drvmem.h"
#include "config/envdevmode.h"
#include "plat/text.h"
#include "render/pdev.h"
#include "render/stretch.h"
#include "vector/text.h"

namespace {

constexpr DWORD kBitmapBlock = 16384;         // raster bytes per character block
constexpr WORD kComponentCode = 0xFFFF;       // code of the components of a composite
constexpr DWORD kMarks = 257;                 // SOFTFONTENTRY::awCharMarks
constexpr int kMaxComponentDepth = 8;         // nesting the TrueType format allows in practice
constexpr WORD kWinVersionCode7 = 7;

// A component is in the printer when some code of the font carries it.
bool Marked(const SOFTFONTENTRY* entry, WORD glyph) {
  const WORD mark = static_cast<WORD>(glyph + 1);
  for (DWORD c = 0; c < kMarks; ++c)
    if (entry->awCharMarks[c] == mark) return true;
  return false;
}

// The glyph's bytes in the image by its "loca" entry, or null.
const BYTE* GlyphData(const TTFTABLES* t, WORD glyph, DWORD* length) {
  *length = 0;
  if (!t || !t->pImage || !t->pHead || !t->pHeadData || !t->pLoca || !t->pGlyf) return nullptr;
  DWORD cjHead = 0, cjLoca = 0, cjGlyf = 0;
  const BYTE* head = TTF_TableData(t->pImage, t->cjImage, t->pHead, &cjHead);
  const BYTE* loca = TTF_TableData(t->pImage, t->cjImage, t->pLoca, &cjLoca);
  const BYTE* glyf = TTF_TableData(t->pImage, t->cjImage, t->pGlyf, &cjGlyf);
  if (!head || cjHead < TTF_HEAD_INDEXTOLOCFORMAT + 2 || !loca || !glyf) return nullptr;
  const BOOL longLoca = TTF_GetU16(head + TTF_HEAD_INDEXTOLOCFORMAT) != 0;
  return TTF_LocateGlyph(glyf, cjGlyf, loca, cjLoca, longLoca, glyph, length);
}

// Sends the components of a composite under code 0xFFFF, and those of the
// composites among them.
void SendComponents(PDEV* pdev, const BYTE* data, DWORD length, TTFTABLES* t, const SOFTFONTENTRY* entry,
                    int depth) {
  DWORD pos = 0;
  WORD component = 0;
  while (TTF_NextComponent(data, length, &pos, &component)) {
    if (Marked(entry, component)) continue;
    if (!GetTheGlyph(pdev, kComponentCode, component, t)) continue;
    DWORD n = 0;
    const BYTE* inner = GlyphData(t, component, &n);
    if (inner && TTF_IsComposite(inner, n) && depth < kMaxComponentDepth)
      SendComponents(pdev, inner, n, t, entry, depth + 1);
  }
}

}  // namespace

const BYTE* GetTheGlyph(PDEV* pdev, DWORD code, WORD glyph, TTFTABLES* t) {
  DWORD length = 0;
  const BYTE* data = GlyphData(t, glyph, &length);
  // The character's size fields are 16 bits: "(s%dW" carries length + 10.
  if (!data || length > 0xFFFFu - 10) return nullptr;
  PCLTTCHARHEADER h;
  PCLInitTTCharHeader(&h, glyph, static_cast<WORD>(length));
  const BYTE checksum = PCLTTCharChecksum(&h, data, length);
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  WriteCharCodeDescPart1(&rec, static_cast<WORD>(code), static_cast<WORD>(length + 4), reinterpret_cast<BYTE*>(&h));
  // The reserved byte 0, then the checksum, in memory order.
  const BYTE tail[4] = {0, checksum, 0, 0};
  DWORD tailWord;
  std::memcpy(&tailWord, tail, 4);
  WriteCharCodeDescPart2(&rec, data, static_cast<WORD>(length), tailWord);
  return data;
}

BOOL CharOutline(PDEV* pdev, DWORD code, WORD glyph, TTFTABLES* t, SOFTFONTENTRY* entry) {
  if (!pdev || !t || !entry || !t->pHeadData || !t->pLoca || !t->pGlyf || code >= kMarks) return FALSE;
  const BYTE* data = GetTheGlyph(pdev, code, glyph, t);
  if (!data) return FALSE;
  entry->awCharMarks[code] = static_cast<WORD>(glyph + 1);
  DWORD length = 0;
  GlyphData(t, glyph, &length);
  if (!TTF_IsComposite(data, length)) return TRUE;
  SendComponents(pdev, data, length, t, entry, 1);
  return TRUE;
}

void CharBitmap(PDEV* pdev, FONTOBJ* font, GLYPHPOS* gp, DWORD code, SOFTFONTENTRY* entry, FONTSELECTINFO* fsi,
                HGLYPH handle) {
  if (!pdev || !gp || !entry || code >= kMarks) return;
  const LONG quarters = GetGlyphAdvanceQuarters(pdev, font, handle, fsi);
  if (!gp->pgdf) {
    void* data = nullptr;
    HGLYPH hg = handle;
    if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, &data) != 1 || !data) return;
    gp->pgdf = data;
  }
  const GLYPHBITS* gb = static_cast<const GLYPHDEF*>(gp->pgdf)->pgb;
  LONG width = gb && gb->sizlBitmap.cx > 0 ? gb->sizlBitmap.cx : 0;
  LONG height = gb && gb->sizlBitmap.cy > 0 ? gb->sizlBitmap.cy : 0;
  LONG x = gb ? gb->ptlOrigin.x : 0;
  LONG y = gb ? gb->ptlOrigin.y : 0;
  const BYTE* bits = gb ? gb->aj : nullptr;
  // A glyph without ink (a space) still has its advance: it goes out as a
  // blank dot, since a character of no size does not exist, so that the
  // printer moves by the font's own advance and not by the font's pitch.
  static const BYTE kBlank[1] = {0};
  if (width == 0 || height == 0 || !bits) {
    width = height = 1;
    x = y = 0;
    bits = kBlank;
  }
  BYTE* scaled = nullptr;
  PDLSTATE scaling;
  PDEV_BindState(pdev, &scaling);
  // The engine's glyph images are made for the whole page: in a scaled
  // page (N-up cell, zoom, poster) they shrink or grow with it, like the
  // font's size and advances.
  if (PDL_DriverScalesNup(&scaling) && bits != kBlank) {
    PDLSTATE& rec = scaling;
    x = ScaleNupWd(&rec, x);
    y = ScaleNupHt(&rec, y);
    scaled = ScaleBitmap(pdev, bits, &width, &height);
    if (!scaled) return;
    bits = scaled;
  }
  // The descriptor's fields are 16 bits.
  if (width > 0xFFFF || height > 0xFFFF) {
    if (scaled) DrvFree(scaled);
    return;
  }
  PCLBITMAPCHARDESC desc;
  PCLInitBitmapCharDesc(&desc, static_cast<SHORT>(x), static_cast<SHORT>(-y), static_cast<WORD>(width),
                        static_cast<WORD>(height), static_cast<SHORT>(quarters));
  const DWORD length = static_cast<DWORD>(height) * ((static_cast<DWORD>(width) + 7) / 8);
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  if (length) WriteCharCode(&rec, static_cast<WORD>(code));
  const BYTE continuation[PCL_BITMAP_CONTINUATION_SIZE] = {4, 1};
  for (DWORD sent = 0; sent < length;) {
    const DWORD n = length - sent < kBitmapBlock ? length - sent : kBitmapBlock;
    if (sent == 0)
      WriteCharDescription(&rec, static_cast<LONG>(n), sizeof desc, reinterpret_cast<const BYTE*>(&desc), bits);
    else
      WriteCharDescription(&rec, static_cast<LONG>(n), PCL_BITMAP_CONTINUATION_SIZE, continuation, bits + sent);
    sent += n;
  }
  entry->awCharMarks[code] = static_cast<WORD>(handle + 1);
  if (scaled) DrvFree(scaled);
}

BOOL PCLDownloadChar(PDEV* pdev, FONTOBJ* font, GLYPHPOS* gp, SOFTFONTENTRY* entry, TTFTABLES* t,
                     FONTSELECTINFO* fsi, DWORD code) {
  if (!pdev || !gp || !entry || !fsi) return FALSE;
  const HGLYPH handle = gp->hg;
  if (handle == HGLYPH_INVALID) return FALSE;
  if (code >= kMarks) return FALSE;
  DWORD glyph = handle;
  const bool outline = !fsi->bBitmap && (fsi->dwFontType & FO_TYPE_TRUETYPE);
  if (outline && pdev->glyphMap.wPlatformId == 3 && pdev->glyphMap.wEncodingId == 0) {
    const ENVDEVMODE* dm = pdev->pDevmode;
    const WORD value = dm && dm->priv.wWinVersion == kWinVersionCode7 ? static_cast<WORD>(handle) : fsi->wUnicode;
    glyph = CharToGlyphIndex(&pdev->glyphMap, value);
  }
  if (code == 0 || entry->awCharMarks[code] == static_cast<WORD>(glyph + 1)) return TRUE;
  TerminateHPGLLabel(pdev, fsi);
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  PDL_SwitchToPCL(&rec);
  if (fsi->bBitmap) {
    CharBitmap(pdev, font, gp, code, entry, fsi, handle);
    return TRUE;
  }
  return CharOutline(pdev, code, static_cast<WORD>(glyph), t, entry);
}
