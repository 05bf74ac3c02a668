// Text output, glyph side: one batch of glyphs drawn with the font selected
// for the call, as PCL text (cursor moves and code bytes) or inside HP-GL/2
// labels where text must be clipped, turned or scaled unevenly; the code
// mapping of resident fonts and the advance widths.
#include <cstdint>
#include <cstring>

#include "config/drvmem.h"
#include "plat/platform.h"
#include "plat/text.h"
#include "render/common/layout.h"
#include "render/pdev.h"
#include "vector/fonts.h"
#include "vector/hpglpath.h"
#include "vector/text.h"

namespace {

constexpr BYTE kLabelEnd = 0x03;

DWORD DeviceFaceCount(const PDEV* pdev) { return pdev->cResidentFonts + pdev->cFurtherFonts; }

bool RotatedCell(const PDEV* pdev) { return pdev->layout.nSubPages >= 0 && pdev->layout.bRotated == 1; }

// Codes the printer would take as control codes: printed through
// "transparent" commands.
bool ControlCode(BYTE code) { return code == 0 || (code >= 7 && code <= 15) || code == 27; }

bool PclRoute(const FONTSELECTINFO* fsi, WORD direction) {
  return (direction == TEXTDIR_RIGHT || fsi->bBitmap) && !(fsi->wFlags & FSI_CLIPWINDOW) &&
         (fsi->bBitmap || !(fsi->wFlags & FSI_UNEVEN));
}

// The one-byte code of a Unicode value through the ANSI code page; 0 when it
// has none.
BYTE AnsiCode(WCHAR value) {
  char out = 0;
  BOOL defaulted = FALSE;
  if (WideCharToMultiByte(CP_ACP, 0, &value, 1, &out, 1, nullptr, &defaulted) != 1 || defaulted) return 0;
  return static_cast<BYTE>(out);
}

SOFTFONTENTRY* FindSoftFont(PDEV* pdev, const FONTOBJ* font) {
  auto* table = static_cast<SOFTFONTENTRY*>(pdev->pSoftFonts);
  for (DWORD i = 0; table && i < pdev->cSoftFonts; ++i)
    if (table[i].dwFontId == pdev->dwFontId && table[i].dwTrueTypeKey == font->iTTUniq) return &table[i];
  return nullptr;
}

void Write(PDLSTATE* rec, const char* text) { PDL_Write(rec, text, static_cast<LONG>(std::strlen(text))); }

}  // namespace

const WCHAR MyCodeTable[32] = {128,  129,  8218, 402,  8222, 8230, 8224, 8225, 710,  8240, 352,
                               8249, 338,  141,  142,  143,  144,  8216, 8217, 8220, 8221, 8226,
                               8211, 8212, 732,  8482, 353,  8250, 339,  157,  158,  376};

BYTE ValidateDeviceChar(STROBJ* string, WCHAR value, BYTE code) {
  if (string && STROBJ_dwGetCodePage(string) != 0) return code;
  if (value >= 0x100 || (value >= 0x80 && value <= 0x9F)) {
    for (BYTE i = 0; i < 32; ++i)
      if (MyCodeTable[i] == value) return static_cast<BYTE>(0x80 + i);
    return code;
  }
  return static_cast<BYTE>(value);
}

LONG GetGlyphAdvanceWidth(PDEV* pdev, FONTOBJ* font, HGLYPH glyph, FONTSELECTINFO* fsi) {
  if (!pdev || !font || !fsi) return 0;
  GLYPHDATA* data = nullptr;
  HGLYPH hg = glyph;
  if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, reinterpret_cast<void**>(&data)) != 1 || !data) return 0;
  LONG w = data->fxD >> 4;
  if (pdev->layout.nSubPages >= 0) {
    // Scaled from the 28.4 advance itself: its fraction, cut off first,
    // would make every glyph up to a dot short of the scaled positions.
    const LONG v = static_cast<LONG>(static_cast<float>(data->fxD) * static_cast<float>(fsi->dwScale) / 160.0f);
    w = v / 100 + (v % 100 >= 50 ? 1 : 0);
  }
  return w;
}

LONG GetGlyphAdvanceQuarters(PDEV* pdev, FONTOBJ* font, HGLYPH glyph, FONTSELECTINFO* fsi) {
  if (!pdev || !font || !fsi) return 0;
  if (pdev->layout.nSubPages < 0) return 4 * GetGlyphAdvanceWidth(pdev, font, glyph, fsi);
  GLYPHDATA* data = nullptr;
  HGLYPH hg = glyph;
  if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, reinterpret_cast<void**>(&data)) != 1 || !data) return 0;
  // 28.4 at the cell's own scale (the glyph positions' scale; the font's
  // scale per mille is cut from the rounded size): 4 quarters a dot.
  const LAYOUT& l = pdev->layout;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  const bool cell = PDL_DriverScalesNup(&rec) && l.lDivisor > 0;
  const int64_t num = static_cast<int64_t>(data->fxD) * (cell ? l.subPage.xScale : static_cast<LONG>(fsi->dwScale));
  const int64_t den = 4 * static_cast<int64_t>(cell ? l.lDivisor : 1000);
  return static_cast<LONG>(num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den));
}

LONG GetDeviceFontAdvanceWidth(PDEV* pdev, FONTOBJ* font, DWORD pointSize, DWORD code, DWORD face) {
  if (!pdev || !font || !pdev->pDevmode) return 0;
  if (face == 0) face = font->iFace;
  // Only resident faces have metrics here; a stored font has none.
  if (face < 1 || face > DeviceFaceCount(pdev) || face > kResidentFontCount || !pdev->ppFonts) return 0;
  const NTM* ntm = pdev->ppFonts[face - 1];
  if (!ntm || !ntm->pIfi) return 0;
  const LONG xres = pdev->pDevmode->dm.dmPrintQuality;
  if (xres <= 0) return 0;
  // Widths are rounded to whole units of 1/7200 inch per pixel; above
  // 7200 dpi a unit is less than one of those, so it stays 1.
  DWORD unit = 7200u / static_cast<DWORD>(xres);
  if (unit == 0) unit = 1;
  LONG width = 0;
  if (!PCLGlyphWidth(ntm, code, &width) || width < 0) return 0;
  const DWORD em = ntm->pIfi->fwdUnitsPerEm > 0 ? static_cast<DWORD>(ntm->pIfi->fwdUnitsPerEm) : 0;
  if (em == 0) return 0;
  const uint64_t w = static_cast<uint64_t>(width);
  const uint64_t s = static_cast<uint64_t>(pointSize) * 100;
  uint64_t a;
  const WORD typeface = DevTypeFace[face - 1];
  if (typeface == 16602 || typeface == 16686 || typeface == 16901 || typeface == 31402) {
    const uint64_t h = ((s / (unit * 50ull)) + 1) / 2;
    a = ((w * h * 2 / em) + 1) / 2 * unit;
  } else {
    a = (((w * (s / 50)) / (static_cast<uint64_t>(em) * unit)) + 1) / 2 * unit;
  }
  const uint64_t px = a * static_cast<uint64_t>(xres) / 7200;
  return px > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(px);
}

void TerminateHPGLLabel(PDEV* pdev, FONTSELECTINFO* fsi) {
  if (!pdev || !fsi || !fsi->bLabelOpen) return;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  PDL_SwitchToHPGL(&rec);
  const char end[2] = {static_cast<char>(kLabelEnd), ';'};
  PDL_Write(&rec, end, 2);
  fsi->bLabelOpen = 0;
}

void PositionTextStart(PDEV* pdev, const POINTL* baseline, WORD* direction, BOOL, FONTSELECTINFO* fsi,
                       const GLYPHPOS* first, FONTOBJ*) {
  if (!pdev || !baseline || !fsi || !first) return;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  const LONG dx = baseline->x, dy = baseline->y;
  WORD dir = TEXTDIR_ANY;
  if (dy == 0 && dx > 0)
    dir = TEXTDIR_RIGHT;
  else if (dy == 0 && dx < 0)
    dir = TEXTDIR_LEFT;
  else if (dx == 0 && dy > 0)
    dir = TEXTDIR_DOWN;
  else if (dx == 0 && dy < 0)
    dir = TEXTDIR_UP;
  if (direction) *direction = dir;
  LONG fontId = static_cast<LONG>(pdev->dwFontId);
  const bool device = (fsi->dwFontType & FO_TYPE_DEVICE) != 0;
  // A resident font has no id of its own: HP-GL/2 takes it as the temporary
  // font assigned from the current PCL font. A stored font keeps its id.
  const bool resident = device && fsi->dwFace >= 1 && fsi->dwFace <= DeviceFaceCount(pdev);
  if (resident && ((fsi->wFlags & (FSI_CLIPWINDOW | FSI_SIZE_SENT | FSI_UNEVEN)) || dir != TEXTDIR_RIGHT)) {
    fontId = TEXT_TEMP_FONT_ID;
    if (fsi->wFlags & FSI_RESELECTED) {
      PDL_SwitchToPCL(&rec);
      WriteAssignTempFont(&rec, TEXT_TEMP_FONT_ID);
      pdev->lReselect = 1;
    }
  }
  if (PclRoute(fsi, dir)) {
    PDL_SwitchToPCL(&rec);
    xymoveto(&rec, first->ptl.x, first->ptl.y);
    return;
  }
  PDL_SwitchToHPGL(&rec);
  SetHPGLFillType(&rec, 1, 0);
  SetHPGLPenColor(&rec, 0, fsi->dwTextColor, 0);
  POINTL p = first->ptl;
  GDICoord2HPGL(&rec, &p);
  HPGLPlotAbs(&rec, p.x, p.y, TRUE);
  if (!fsi->bBitmap || device) {
    if (dir != TEXTDIR_RIGHT || RotatedCell(pdev)) {
      fsi->wFlags |= FSI_DIRECTION;
      POINTL v = *baseline;
      SetNupTextDirection(&rec, dir, &v);
      PDL_WriteF(&rec, nullptr, "DI%d,%d", static_cast<int>(v.x), static_cast<int>(v.y));
    }
    PCLSetPointSize(pdev, static_cast<LONG>(fsi->dwPointSize), fsi->pifi);
    if (fsi->wFlags & FSI_UNEVEN) fsi->wFlags |= FSI_SIZE_SENT;
  }
  if (pdev->dwHPGLSymbolSet != pdev->dwPCLSymbolSet) {
    pdev->dwHPGLSymbolSet = pdev->dwPCLSymbolSet;
    PDL_WriteF(&rec, nullptr, "SD1,%u", static_cast<unsigned>(pdev->dwHPGLSymbolSet));
  }
  if (fsi->wFlags & FSI_SIZE_SENT) {
    const LONG w = static_cast<LONG>(static_cast<float>(pdev->lPointWidth) / 72.0f * 2.54f * 0.5f);
    const LONG h = static_cast<LONG>(static_cast<float>(fsi->dwPointSize) / 72.0f * 2.54f * 0.7f);
    PDL_WriteF(&rec, nullptr, "SI%d.%02d,%d.%02d", static_cast<int>(w / 100), static_cast<int>(w % 100),
               static_cast<int>(h / 100), static_cast<int>(h % 100));
  }
  PDL_WriteF(&rec, nullptr, "FI%d", static_cast<int>(fontId));
  *rec.pStateBits &= ~static_cast<DWORD>(PDLSB_CURSORX | PDLSB_CURSORY);
}

void DrawPCLText(PDEV* pdev, const POINTL* position, LONG advance, BYTE code, BOOL explicitPositions,
                 WORD direction, FONTSELECTINFO* fsi) {
  if (!pdev || !position || !fsi) return;
  TerminateHPGLLabel(pdev, fsi);
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  PDL_SwitchToPCL(&rec);
  if (explicitPositions) {
    const bool rotated = RotatedCell(pdev);
    if ((fsi->bBitmap && direction != TEXTDIR_RIGHT && direction != TEXTDIR_LEFT) || rotated) {
      xymoveto(&rec, position->x, position->y);
    } else {
      LONG tx = position->x, ty = position->y;
      if (PDL_NupOn(&rec)) {
        tx = ScaleNupPosX(&rec, tx, pdev->layout.bRotated);
        ty = ScaleNupPosY(&rec, ty, pdev->layout.bRotated);
      }
      const DWORD bits = *rec.pStateBits;
      const bool xKnown = (bits & PDLSB_CURSORX) != 0, yKnown = (bits & PDLSB_CURSORY) != 0;
      LONG dx = tx - *rec.pCursorX;
      const LONG dy = ty - *rec.pCursorY;
      const bool absolute = fsi->bDownloadFailed || !xKnown || !yKnown;
      // In a scaled page the scaled positions and the scaled advances round
      // apart by a dot or two now and then: the printer's own advance is
      // kept while it stays within 2 dots of the glyph's place.
      if (!absolute && PDL_DriverScalesNup(&rec) && dx >= -2 && dx <= 2) dx = 0;
      // After a failed download the printer's cursor is not where the cache
      // says; where the cache does not know it either, move absolutely.
      if (absolute) {
        const bool moveX = dx != 0 || !xKnown, moveY = dy != 0 || !yKnown;
        if (moveX && moveY)
          xymoveto(&rec, position->x, position->y);
        else if (moveX)
          xmoveto(&rec, position->x);
        else if (moveY)
          ymoveto(&rec, position->y);
      } else if (dx != 0 && dy != 0) {
        RelXYMove(&rec, dx, dy);
      } else if (dx != 0) {
        RelXMove(&rec, dx);
      } else if (dy != 0) {
        RelYMove(&rec, dy);
      }
      *rec.pCursorX += advance;
    }
  }
  SetNupPrintDirection(&rec, pdev->layout.lAngle, FALSE);
  if (ControlCode(code)) Write(&rec, "\x1b&p1X");
  PDL_Write(&rec, &code, 1);
  SetNupPrintDirection(&rec, 0, FALSE);
}

void DrawHPGLText(PDEV* pdev, const POINTL* position, BYTE code, FONTSELECTINFO* fsi, BOOL explicitPositions,
                  BOOL first) {
  if (!pdev || !position || !fsi) return;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  if (explicitPositions && !first) {
    POINTL p = *position;
    GDICoord2HPGL(&rec, &p);
    TerminateHPGLLabel(pdev, fsi);
    HPGLPlotAbs(&rec, p.x, p.y, TRUE);
  }
  const bool control = ControlCode(code);
  if (control) {
    TerminateHPGLLabel(pdev, fsi);
    Write(&rec, "TD1");
  }
  if (code == kLabelEnd) {
    TerminateHPGLLabel(pdev, fsi);
    PDL_WriteF(&rec, nullptr, "DT%c,0", kLabelEnd);
  }
  if (!fsi->bLabelOpen) {
    PDL_SwitchToHPGL(&rec);
    Write(&rec, "LB");
    fsi->bLabelOpen = 1;
  }
  if (code != kLabelEnd) PDL_Write(&rec, &code, 1);
  if (code == kLabelEnd) {
    TerminateHPGLLabel(pdev, fsi);
    PDL_WriteF(&rec, nullptr, "DT%c,1", kLabelEnd);
  }
  if (control) {
    TerminateHPGLLabel(pdev, fsi);
    Write(&rec, "TD0");
  }
}

BOOL DrawGlyphs(PDEV* pdev, ULONG count, GLYPHPOS* glyphs, FONTOBJ* font, STROBJ* string, CLIPOBJ* clip,
                FONTSELECTINFO* fsi, const WCHAR* unicode, TTFTABLES* tables) {
  if (count == 0) return TRUE;
  if (!pdev || !glyphs || !font || !string || !fsi) return FALSE;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  pdev->bDocState |= DOCSTATE_CONTENT;
  BOOL explicitPositions = (string->flAccel & SO_FLAG_DEFAULT_PLACEMENT) ? FALSE : TRUE;
  LONG fixedAdvance = static_cast<LONG>(string->ulCharInc);
  const bool nup = PDL_NupOn(&rec);
  if (nup) {
    explicitPositions = TRUE;
    fixedAdvance = static_cast<LONG>(static_cast<float>(string->ulCharInc) * static_cast<float>(fsi->dwScale) /
                                     1000.0f);
  }
  const bool soft = (fsi->dwFontType & (FO_TYPE_RASTER | FO_TYPE_TRUETYPE)) != 0;
  const bool device = (fsi->dwFontType & FO_TYPE_DEVICE) != 0;
  SOFTFONTENTRY* entry = soft ? FindSoftFont(pdev, font) : nullptr;
  XFORMOBJ* xform = FONTOBJ_pxoGetXform(font);
  if (!xform) return FALSE;
  POINTL unitVector = {1000, 0}, baseline = {0, 0};
  if (!XFORMOBJ_bApplyXform(xform, XF_LTOL, 1, &unitVector, &baseline)) return FALSE;
  baseline.y = -baseline.y;

  ENUMRECTS* rects = nullptr;
  LONG advance = 0;
  // In a scaled page soft-font glyphs advance by fractions of a dot: the
  // printer's place beyond the cached (whole-dot) cursor is followed here.
  const IFIMETRICS* metrics = fsi->pifi;
  const bool residentFixed = device && fsi->dwFace >= 1 && fsi->dwFace <= DeviceFaceCount(pdev) && metrics &&
                             (metrics->jWinPitchAndFamily & 0x1);
  const bool quarterSteps = (soft || residentFixed) && explicitPositions && !fixedAdvance &&
                            PDL_DriverScalesNup(&rec) && !RotatedCell(pdev);
  LONG sixteenths = 0;
  WORD clipResult = 0;
  do {
    if (fsi->wFlags & FSI_COMPLEXCLIP) {
      if (!rects) {
        rects = static_cast<ENUMRECTS*>(DrvAlloc(HPGL_CLIPBUF_SIZE));
        if (!rects) return FALSE;
      }
      clipResult = HPGLGetClipRect(pdev, clip, rects, 0);
      // No rectangle in this batch: nothing of the text is visible in it.
      if (clipResult & HPGLCLIP_NOTHING) continue;
    }
    *rec.pStateBits &= ~static_cast<DWORD>(PDLSB_CURSORX | PDLSB_CURSORY);
    WORD direction = TEXTDIR_ANY;
    PositionTextStart(pdev, &baseline, &direction, explicitPositions, fsi, &glyphs[0], font);
    POINTL position = glyphs[0].ptl;
    for (ULONG i = 0; i < count; ++i) {
      GLYPHPOS* glyph = &glyphs[i];
      const BOOL first = i == 0;
      // Without the text, a device glyph handle is its code already.
      const WCHAR value = unicode ? unicode[i] : static_cast<WCHAR>(glyph->hg & 0xFF);
      fsi->wUnicode = value;
      BYTE code = (value & 0xF000) == 0xF000 ? static_cast<BYTE>(value) : AnsiCode(value);
      BOOL downloaded = TRUE;
      if (soft) {
        downloaded = PCLDownloadChar(pdev, font, glyph, entry, tables, fsi, code);
      } else {
        code = (value & 0xF000) == 0xF000 ? static_cast<BYTE>(value) : ValidateDeviceChar(string, value, code);
        if (fsi->bSubstituted) explicitPositions = FALSE;
      }
      if (fixedAdvance) {
        advance = fixedAdvance;
      } else if (explicitPositions) {
        advance = device ? GetDeviceFontAdvanceWidth(pdev, font, fsi->dwPointSize, code, fsi->dwFace)
                         : GetGlyphAdvanceWidth(pdev, font, glyph->hg, fsi);
      }
      // Without an advance (a stored font has no metrics here, a raster
      // font no outline) the printer moves by one the cache does not know.
      const bool advanceKnown = !explicitPositions || advance != 0;
      if (fixedAdvance && !first)
        position.x += static_cast<LONG>(string->ulCharInc);
      else if (!fixedAdvance)
        position = glyph->ptl;
      if (PclRoute(fsi, direction)) {
        if (quarterSteps && (direction == TEXTDIR_RIGHT || direction == TEXTDIR_LEFT || !fsi->bBitmap)) {
          // An absolute move (after a failed download, or where the cache
          // does not know the cursor) puts the printer on a whole dot.
          const DWORD bits = *rec.pStateBits;
          const bool absolute = fsi->bDownloadFailed || !(bits & PDLSB_CURSORX) || !(bits & PDLSB_CURSORY);
          // Sixteenths of a dot: a bitmap character moves by its quarter
          // dots, an outline character by its scaled advance.
          LONG step;
          if (residentFixed) {
            const LONG pitch = PCLFixedPitch(pdev, static_cast<LONG>(fsi->dwPointSize), metrics);
            const LONG xres = pdev->pDevmode ? pdev->pDevmode->dm.dmPrintQuality : 0;
            step = pitch > 0 ? static_cast<LONG>((1600ll * xres + pitch / 2) / pitch) : 16 * advance;
          } else if (fsi->bBitmap) {
            step = 4 * GetGlyphAdvanceQuarters(pdev, font, glyph->hg, fsi);
          } else {
            GLYPHDATA* data = nullptr;
            HGLYPH hg = glyph->hg;
            step = FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, reinterpret_cast<void**>(&data)) == 1 && data
                       ? ScaleNupWd(&rec, data->fxD)
                       : 16 * advance;
          }
          const LONG q = (absolute ? 0 : sixteenths) + step;
          advance = q >= 0 ? q / 16 : -((-q + 15) / 16);
          sixteenths = q - 16 * advance;
        }
        DrawPCLText(pdev, &position, advance, code, explicitPositions, direction, fsi);
        if (!advanceKnown) *rec.pStateBits &= ~static_cast<DWORD>(PDLSB_CURSORX);
      } else {
        PDL_SwitchToHPGL(&rec);
        DrawHPGLText(pdev, &position, code, fsi, explicitPositions, first);
      }
      fsi->bDownloadFailed = downloaded == TRUE ? 0 : 1;
    }
    TerminateHPGLLabel(pdev, fsi);
    // Only what was written is taken back; the clip window and the uneven
    // scale hold for the whole call (every later pass and batch).
    if (fsi->wFlags & FSI_SIZE_SENT) {
      PDL_SwitchToHPGL(&rec);
      Write(&rec, "SI;");
      fsi->wFlags &= static_cast<WORD>(~FSI_SIZE_SENT);
    }
    if (fsi->wFlags & FSI_DIRECTION) {
      PDL_SwitchToHPGL(&rec);
      Write(&rec, "DI;");
      fsi->wFlags &= static_cast<WORD>(~(FSI_SIZE_SENT | FSI_DIRECTION));
    }
  } while ((fsi->wFlags & FSI_COMPLEXCLIP) && (clipResult & HPGLCLIP_MORE));
  if (rects) DrvFree(rects);
  return TRUE;
}
