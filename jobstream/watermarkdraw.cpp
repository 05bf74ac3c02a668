// Drawing the watermark at the end of a page (an HP-GL/2 label in the
// outline font, or PCL characters of the rotated bitmap font placed one by
// one), its colour, and the bitmap watermark font made on the screen
// device context.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "config/drvmem.h"
#include "jobstream/sortfile.h"
#include "jobstream/umpd.h"
#include "jobstream/watermark.h"
#include "plat/gdi.h"
#include "plat/profile.h"
#include "plat/strings.h"
#include "render/common/layout.h"
#include "render/common/xfer.h"

namespace {

// Sends the job's watermark to the printer in one of three ways: an HP-GL/2 label in the outline
// font, single PCL characters of a bitmap font, or object records. The bitmap route needs two
// calls in order: PCL5_DownloadBitmapWaterMarkFont makes the glyphs resident, then
// COMWM_DrawWaterMark measures the text and places each character. Both build their font through
// COMWM_EzCreateFont with the same angle, so the measured advances fit the downloaded glyphs.
// HandleADSWaterMark stands apart: it uses an upright font on a printer context and turns the
// glyphs itself. The routes read the shared WM, and the PCL ones put the printer's output mode
// back when they finish.
constexpr BYTE kRopTransparent = 160;
constexpr BYTE kRopOpaque = 252;
constexpr DWORD kBitmapBlockBytes = 16384;
constexpr int kMaxBitmapChars = 256;
constexpr LONG kCommonPalette = 9;

bool Colour(const _UMPDDATA* record) { return (record->pDevmode->priv.wEmulation & EMU_COLOR) != 0; }
LONG XRes(const _UMPDDATA* record) { return record->pDevmode->dm.dmPrintQuality; }
LONG YRes(const _UMPDDATA* record) { return record->pDevmode->dm.dmYResolution; }
// Zero counts as N-up as well; a negative nSubPages alone means that the page is not placed in a
// cell.
bool NupOn(const _UMPDDATA* record) { return record->layout.nSubPages >= 0; }
// The product is taken in 64 bits, so large page sizes times the resolution cannot overflow before
// the division. The result is cut towards zero, and a zero divisor gives 0 instead of a fault.
LONG MulDiv64(LONG a, LONG b, LONG c) { return c ? static_cast<LONG>(int64_t(a) * b / c) : 0; }

// Stops at 50 characters even when no terminator is found, so arrays of WM_TEXT_CHARS entries
// indexed by this length keep one entry spare.
int TextLength(const WATERMARKINFO* wm) {
  int n = 0;
  while (n < static_cast<int>(WM_TEXT_CHARS) - 1 && wm->text[n]) ++n;
  return n;
}

bool FirstPageOnlyStops(const _UMPDDATA* record) {
  return record->pDevmode->priv.bWmFirstPageOnly != 0 && record->lPagesSent > 1;
}

// The angle the bitmap characters are turned by: the watermark's, and on an
// N-up cell whose page is turned against the sheet, the cell's turn too
// (the characters are placed in the cell's coordinates).
LONG BitmapAngle(const _UMPDDATA* record, const WATERMARKINFO* wm, BOOL nupBitmap) {
  // The watermark's angle is in tenths of a degree but the cell's is in whole degrees, hence the
  // factor 10. For example, 3500 on a cell turned by 90 gives 4400, which wraps to 800. Font
  // download and drawing must both use this value, or the glyphs and their advances would turn
  // differently.
  LONG angle = wm->angle % 3600;
  if (nupBitmap && record->layout.bRotated == 1) angle = (angle + 10 * record->layout.lAngle) % 3600;
  return angle;
}

MAT2 Rotation(double degrees) {
  const double r = degrees * 3.1415927 / 180;
  const LONG c = FixedFromDouble(std::cos(r)), s = FixedFromDouble(std::sin(r));
  auto fx = [](LONG v) {
    FIXED f;
    f.fract = static_cast<WORD>(v & 0xFFFF);
    f.value = static_cast<SHORT>(v >> 16);
    return f;
  };
  MAT2 m;
  m.eM11 = fx(c);
  m.eM12 = fx(s);
  m.eM21 = fx(-s);
  m.eM22 = fx(c);
  return m;
}

HFONT COMWM_CreateFont(LONG height, LONG width, LONG escapement, LONG weight, BYTE italic, const WCHAR* face) {
  // The escapement is given for the orientation too, so the characters turn together with the line
  // they stand on.
  return CreateFontW(height, width, escapement, escapement, weight, italic, 0, 0, DEFAULT_CHARSET,
                     OUT_OUTLINE_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH, face);
}

// Selects the previous object back and frees the font made for the drawing.
void RestoreFont(HDC dc, HGDIOBJ previous) {
  // Must run before the context is released or deleted: selecting the old object back is what
  // returns the made font, and GDI does not delete a font that is still selected.
  HGDIOBJ made = SelectObject(dc, previous);
  if (made) DeleteObject(made);
}

}  // namespace

// Floor, not truncation, so negative values round downwards too: 0.5 gives 32768 and -0.5 gives
// -32768.
LONG FixedFromDouble(double x) { return static_cast<LONG>(std::floor(x * 65536)); }

int WM_TextBytes(const WATERMARKINFO* wm, BYTE* out, int room) {
  int n = 0;
  const int chars = TextLength(wm);
  for (int i = 0; i < chars && n < room; ++i) {
    char bytes[4] = {};
    // Characters are converted one at a time so that each yields at most one code. One that cannot
    // be converted is dropped, so the result may be shorter than the text; of a double-byte
    // character only the lead byte is kept.
    if (WideCharToMultiByte(CP_ACP, 0, &wm->text[i], 1, bytes, 2, nullptr, nullptr) < 1) continue;
    out[n++] = static_cast<BYTE>(bytes[0]);
  }
  return n;
}

// ---- Colour -------------------------------------------------------------------------

void WM_SetHPGLColor(_UMPDDATA* record, LONG r, LONG g, LONG b) {
  PDLSTATE* state = UMPD_State(record);
  if (Colour(record)) {
    // The palette is chosen and saved by PCL commands, so the stream leaves HP-GL/2 for a moment.
    // Saving comes before PC redefines pen 1, so that the page's own pen colour can be brought
    // back afterwards.
    SetOutputMode(state, OUTPUTMODE_PCL);
    WriteColorPaletteSelect(state, kCommonPalette);
    WriteColorPalettePushPop(state, 0);
    SetOutputMode(state, OUTPUTMODE_HPGL);
    PDL_WriteF(state, nullptr, "PC1,%d,%d,%dSP1FT", static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
    return;
  }
  PDL_SwitchToHPGL(state);
  // White and black need no pattern: pen 0 or pen 1 with solid fill is enough. Only the shades
  // between them go through the gray brush below.
  if (r == 255 && g == 255 && b == 255) {
    PDL_Write(state, "FTSP0", 5);
    return;
  }
  if (r == 0 && g == 0 && b == 0) {
    PDL_Write(state, "FTSP1", 5);
    return;
  }
  *state->pLastPatternKey = 0;
  // Without all three transfer tables no gray can be worked out, and the label keeps the pen and
  // fill already in force.
  if (!record->pXfer[0] || !record->pXfer[1] || !record->pXfer[2]) return;
  // The mask keeps each index within 0 to 255 whatever the colour field holds. The gray level is
  // the plain sum of the three table entries, so any weighting of the channels has to be in the
  // tables themselves.
  const LONG gray = record->pXfer[0][r & 0xFF] + record->pXfer[1][g & 0xFF] + record->pXfer[2][b & 0xFF];
  GRAYBRUSH* brush = CreateGrayBrush(state, gray);
  if (!brush) return;
  PCLWritePattern(state, brush);
  DestroyGrayBrush(brush);
  // The fill type is an HP-GL/2 command, so that mode is set again after the pattern has been
  // written and before FT is sent.
  SetOutputMode(state, OUTPUTMODE_HPGL);
  PDL_Write(state, "FT22,2SP1", 9);
}

void WM_ResetHPGLColor(_UMPDDATA* record) {
  PDLSTATE* state = UMPD_State(record);
  if (!Colour(record)) {
    // FT without parameters goes back to solid fill, so later vector drawing does not inherit the
    // watermark's pattern.
    PDL_Write(state, "FT", 2);
    *state->pLastPatternKey = 0;
    return;
  }
  // Puts back the pen the page was using; a pen number of zero or less is sent as SP without a
  // number. This comes first because it must still be written in HP-GL/2, before the palette
  // commands switch to PCL.
  if (record->sPen <= 0)
    PDL_Write(state, "SP", 2);
  else
    PDL_WriteF(state, nullptr, "SP%d", record->sPen);
  if (record->bObjectClass != kCommonPalette) {
    SetOutputMode(state, OUTPUTMODE_PCL);
    WriteColorPalettePushPop(state, 1);
    WriteColorPaletteSelect(state, record->bObjectClass);
  }
}

void WM_SetPCLColor(_UMPDDATA* record, LONG r, LONG g, LONG b) {
  PDLSTATE* state = UMPD_State(record);
  // Stays 0, solid, on a colour printer, where the foreground colour does the work. It is also the
  // fallback for gray: if a transfer table, the brush or the pattern is not to be had, the text
  // prints solid instead of being lost.
  LONG pattern = 0;
  if (Colour(record)) {
    SetOutputMode(state, OUTPUTMODE_PCL);
    WriteColorPaletteSelect(state, 0);
    WriteColorPalettePushPop(state, 0);
    const BYTE c[3] = {static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b)};
    WriteColorIndex(state, c);
  } else if (r == 255 && g == 255 && b == 255) {
    pattern = 1;
  } else if (r == 0 && g == 0 && b == 0) {
    pattern = 0;
  } else if (record->pXfer[0] && record->pXfer[1] && record->pXfer[2]) {
    *state->pLastPatternKey = 0;
    const LONG gray = record->pXfer[0][r & 0xFF] + record->pXfer[1][g & 0xFF] + record->pXfer[2][b & 0xFF];
    if (GRAYBRUSH* brush = CreateGrayBrush(state, gray)) {
      // Pattern type 4, the user-defined pattern, is chosen only once the pattern has really been
      // written; selecting it earlier could refer to a pattern the printer does not have.
      if (PCLWritePattern(state, brush)) pattern = 4;
      DestroyGrayBrush(brush);
    }
    // The pattern is the job stream's; nothing drawn later may take it as
    // its own.
    *state->pLastPatternKey = 0;
  }
  WriteSelectPattern(state, pattern);
}

void WM_ResetPCLColor(_UMPDDATA* record) {
  if (!Colour(record)) return;
  PDLSTATE* state = UMPD_State(record);
  SetOutputMode(state, OUTPUTMODE_PCL);
  WriteColorPalettePushPop(state, 1);
  if (record->bObjectClass != 0) WriteColorPaletteSelect(state, record->bObjectClass);
}

// ---- Drawing --------------------------------------------------------------------------

BOOL COMWM_GetFontInfo(_UMPDDATA* record, WATERMARKINFO* wm, BOOL nupBitmap, LONG* dxs, LONG* dys, LONG* startDx,
                       LONG* startDy) {
  HDC dc = GetDC(nullptr);
  if (!dc) return FALSE;
  const LONG angle = BitmapAngle(record, wm, nupBitmap);
  HGDIOBJ previous = COMWM_EzCreateFont(record, dc, wm, angle, nupBitmap);
  if (!previous) {
    ReleaseDC(nullptr, dc);
    return FALSE;
  }
  const LONG a = angle / 10;
  // No turn is asked for here because the selected font already carries the angle as its
  // escapement; turning again would double it. The cell increments therefore come back as the
  // steps along the turned line.
  const MAT2 identity = Rotation(0);
  LONG sumX = 0, sumY = 0;
  const int n = TextLength(wm);
  for (int i = 0; i < n; ++i) {
    GLYPHMETRICS gm = {};
    const DWORD r = GetGlyphOutlineW(dc, wm->text[i], GGO_BITMAP, &gm, 0, nullptr, &identity);
    // A character that cannot be measured gets a zero advance, so it does not shift those after
    // it. A blank is no error: it has no bitmap, but its advance is still reported.
    if (r == GDI_ERROR) gm = GLYPHMETRICS{};
    dxs[i] = gm.gmCellIncX;
    dys[i] = gm.gmCellIncY;
    sumX += gm.gmCellIncX;
    sumY += gm.gmCellIncY;
  }
  TEXTMETRICW tm = {};
  GetTextMetricsW(dc, &tm);
  RestoreFont(dc, previous);
  ReleaseDC(nullptr, dc);
  // The length of the turned line is the hypotenuse of the summed steps: sums of 300 and 400 give
  // 500, so half is 250. With a height of 100 and an ascent of 80, t is -30. At 0 degrees the
  // start is then 250 left of the centre and 30 below it; at 90 degrees it is about 30 to the
  // right and 250 below, and the text runs upwards.
  const LONG half = static_cast<LONG>(std::floor(std::hypot(double(sumX), double(sumY)))) / 2;
  const LONG t = tm.tmHeight / 2 - tm.tmAscent;
  const float rad = static_cast<float>(a) * 3.1415927f / 180.0f;
  const float c = std::cos(rad), s = std::sin(rad);
  *startDx = -static_cast<LONG>(std::floor(half * c + t * s));
  *startDy = -static_cast<LONG>(std::floor(t * c - half * s));
  return TRUE;
}

BOOL COMWM_DrawWaterMark(_UMPDDATA* record) {
  if (!record || !record->pDevmode) return FALSE;
  const int n = TextLength(&WM);
  if (n == 0 || FirstPageOnlyStops(record)) return FALSE;
  const BOOL bitmap = WM.face[0] == u'@';
  const BOOL nupBitmap = bitmap && NupOn(record);
  // Printable sizes are in 1/720 inch, so dividing by 1440 gives half the page at once. At 600 dpi
  // a width of 5760 gives 2400 dots, and an x offset of 72 adds 60.
  LONG cx = MulDiv64(XRes(record), record->paperFormat.cxPrintable, 1440) + MulDiv64(XRes(record), WM.x, 720);
  LONG cy = MulDiv64(YRes(record), record->paperFormat.cyPrintable, 1440) + MulDiv64(YRes(record), WM.y, 720);
  if (nupBitmap) {
    // Into the cell as the page's contents go (scaled and moved; exchanged
    // when the page is turned against the sheet), as the label's centre.
    const LONG rotation = record->layout.bRotated;
    cx = ScaleNupPosX(UMPD_State(record), cx, rotation);
    cy = ScaleNupPosY(UMPD_State(record), cy, rotation);
    if (rotation == 1) std::swap(cx, cy);
  }
  LONG dxs[WM_TEXT_CHARS] = {}, dys[WM_TEXT_CHARS] = {};
  LONG sdx = 0, sdy = 0;
  // Measuring comes before any output, so a failure here leaves the page untouched.
  if (!COMWM_GetFontInfo(record, &WM, nupBitmap, dxs, dys, &sdx, &sdy)) return FALSE;
  if (bitmap)
    PCL5_SendBitmapWMarkCommands(record, cx, cy, sdx, sdy, dxs, dys, nupBitmap);
  else
    PCL5_DrawWaterMark(record);
  return TRUE;
}

BOOL PCL5_DrawWaterMark(_UMPDDATA* record) {
  PDLSTATE* state = UMPD_State(record);
  // The angle is cut to whole degrees: 455 becomes 45. On a turned N-up cell the cell's angle is
  // added below; the sum may pass 360, which does no harm to the sine and cosine.
  LONG a = (WM.angle % 3600) / 10;
  const int rop = (WMFlags & WMFLAG_OPAQUE) ? kRopOpaque : kRopTransparent;
  if (FirstPageOnlyStops(record)) return FALSE;
  const BYTE previous = record->bOutputMode;
  *state->pOutputMode = OUTPUTMODE_UNKNOWN;
  BYTE text[WM_TEXT_CHARS];
  int count = WM_TextBytes(&WM, text, sizeof text);
  // ETX ends a label: it cannot be part of the text.
  count = static_cast<int>(std::remove(text, text + count, BYTE(0x03)) - text);

  const LONG xres = XRes(record), yres = YRes(record);
  const LONG width = MulDiv64(xres, record->paperFormat.cxPrintable, 720);
  const LONG length = MulDiv64(yres, record->paperFormat.cyPrintable, 720);
  LONG cx = width / 2 + MulDiv64(xres, WM.x, 720);
  LONG cy = length / 2 + MulDiv64(yres, WM.y, 720);
  const bool nup = NupOn(record);
  const LONG rotation = record->layout.bRotated;
  // The centre is scaled into the cell first and exchanged afterwards, because the scaling
  // functions take the page's own axes together with the rotation.
  if (nup) {
    cx = ScaleNupPosX(state, cx, rotation);
    cy = ScaleNupPosY(state, cy, rotation);
    if (rotation == 1) {
      std::swap(cx, cy);
      a += record->layout.lAngle;
    }
  }
  SetOutputMode(state, OUTPUTMODE_HPGL);
  PDL_WriteF(state, nullptr, "MC1,%d", rop);
  WM_SetHPGLColor(record, WM.red, WM.green, WM.blue);
  if (!nup) {
    PDL_WriteF(state, nullptr, "IWPUPA%d,%d", static_cast<int>(cx), static_cast<int>(cy));
  } else {
    // The page's two corners go through the same mapping as the centre, and the resulting window
    // clips the label to its own cell, so a long text cannot run into the neighbouring page.
    LONG x0 = ScaleNupPosX(state, 0, rotation), y0 = ScaleNupPosY(state, 0, rotation);
    LONG x1 = ScaleNupPosX(state, width, rotation), y1 = ScaleNupPosY(state, length, rotation);
    if (rotation == 1) {
      std::swap(x0, y0);
      std::swap(x1, y1);
    }
    PDL_WriteF(state, nullptr, "IW%d,%d,%d,%dPUPA%d,%d", static_cast<int>(x0), static_cast<int>(y0),
               static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(cx), static_cast<int>(cy));
  }
  const double rad = a * 3.1415927 / 180;
  // The direction is sent in thousandths, with the sign written apart from the digits. At 120
  // degrees the cosine becomes -500, whose whole part is 0 and would lose the minus; the code
  // writes -0.500.
  const int c = static_cast<int>(std::cos(rad) * 1000), s = static_cast<int>(std::sin(rad) * 1000);
  PDL_WriteF(state, nullptr, "DI%c%d.%03d,%c%d.%03d", c < 0 ? '-' : '+', std::abs(c) / 1000, std::abs(c) % 1000,
             s < 0 ? '-' : '+', std::abs(s) / 1000, std::abs(s) % 1000);
  // FI picks the font by the number it was downloaded under. SB and SD make it a scalable font of
  // the watermark's point size, since the outline font has no fixed height.
  PDL_WriteF(state, nullptr, "SBSD4,%dFI%d", static_cast<int>(WM.size), static_cast<int>(WM_FONT_ID));
  // Label origin 5 centres the text on the pen position in both directions, which is why this
  // route needs no start offset or advances.
  PDL_Write(state, "LO5LB", 5);
  PDL_Write(state, text, count);
  // The leading byte ends the label; until it arrives the printer takes everything as text. DI
  // without parameters then returns to the default direction.
  PDL_WriteF(state, nullptr, "\x03;LO%dDI", 21);
  if (nup) PDL_Write(state, "IW;", 3);
  WM_ResetHPGLColor(record);
  if (record->bOutputMode != previous) SetOutputMode(state, previous);
  return TRUE;
}

BOOL PCL5_SendBitmapWMarkCommands(_UMPDDATA* record, LONG cx, LONG cy, LONG startDx, LONG startDy,
                                  const LONG* dxs, const LONG* dys, BOOL nupBitmap) {
  PDLSTATE* state = UMPD_State(record);
  const int rop = (WMFlags & WMFLAG_OPAQUE) ? kRopOpaque : kRopTransparent;
  const BYTE previous = record->bOutputMode;
  PDL_SwitchToPCL(state);
  BYTE text[WM_TEXT_CHARS];
  const int chars = TextLength(&WM);
  WM_SetPCLColor(record, WM.red, WM.green, WM.blue);
  PDL_WriteF(state, nullptr, "\x1b*l%dO", rop);
  WriteSourceTransparency(state, 0);
  WritePatternTransparency(state, 1);
  WriteFontSelectionByID(state, WM_FONT_ID);
  // The places are the cell's own (centre and advances are), turned or not.
  (void)nupBitmap;
  LONG px = cx + startDx, py = cy + startDy;
  for (int i = 0; i < chars; ++i) {
    char bytes[4] = {};
    if (WideCharToMultiByte(CP_ACP, 0, &WM.text[i], 1, bytes, 2, nullptr, nullptr) < 1) continue;
    text[0] = static_cast<BYTE>(bytes[0]);
    // Every character gets its own cursor position, because the font's own horizontal movement
    // cannot follow a turned line. The code sent must be the first ANSI byte, the same one
    // PCL5_DownloadBitmapCharacter stored the glyph under.
    WriteXYPos(state, px, py);
    PDL_Write(state, text, 1);
    px += dxs[i];
    py += dys[i];
  }
  WM_ResetPCLColor(record);
  if (record->bOutputMode != previous) SetOutputMode(state, previous);
  return TRUE;
}

// ---- Bitmap font -------------------------------------------------------------------------

LONG COMWM_CalcFontHeight(_UMPDDATA* record, LONG size, BOOL) {
  // On N-up the size is the cell's already (scaled when the font was
  // made): scaling it again would shrink the characters twice.
  const int64_t yres = YRes(record);
  // For example, 48 points at 600 dpi give 400 dots. The positive result makes CreateFontW take it
  // as the cell height, not the character height.
  return static_cast<LONG>(size * yres / 72);
}

// Makes the font twice: a probe of natural width to learn the average character width, then the
// real one widened by 1.146, so an average of 50 asks for 57. On success the new font stays
// selected and the previous object is returned, which the caller must hand to RestoreFont; on null
// nothing is left selected or to be freed.
HGDIOBJ COMWM_EzCreateFont(_UMPDDATA* record, HDC dc, const WATERMARKINFO* wm, LONG escapement, BOOL nupBitmap) {
  if (!record || !dc || !wm) return nullptr;
  const LONG h = COMWM_CalcFontHeight(record, wm->size, nupBitmap);
  HFONT probe = COMWM_CreateFont(h, 0, escapement, wm->weight, wm->italic, wm->face);
  if (!probe) return nullptr;
  HGDIOBJ before = SelectObject(dc, probe);
  if (!before) {
    DeleteObject(probe);
    return nullptr;
  }
  TEXTMETRICW tm = {};
  const BOOL metrics = GetTextMetricsW(dc, &tm);
  SelectObject(dc, before);
  DeleteObject(probe);
  if (!metrics) return nullptr;
  HFONT font = COMWM_CreateFont(h, static_cast<LONG>(std::floor(tm.tmAveCharWidth * 1.146)), escapement,
                                wm->weight, wm->italic, wm->face);
  if (!font) return nullptr;
  HGDIOBJ previous = SelectObject(dc, font);
  if (!previous) DeleteObject(font);
  return previous;
}

BOOL PCL5_DownloadBitmapHeader(_UMPDDATA* record, const WATERMARKINFO* wm, HDC dc) {
  PDLSTATE* state = UMPD_State(record);
  // The height is passed on in hundredths of a point: 48 points become 4800.
  const DWORD size = static_cast<DWORD>(wm->size) * 100;
  char name[64] = {};
  WideCharToMultiByte(CP_ACP, 0, wm->face, -1, name, sizeof name - 1, nullptr, nullptr);
  TEXTMETRICW tm = {};
  if (!GetTextMetricsW(dc, &tm)) return FALSE;
  GLYPHMETRICS gm = {};
  const MAT2 identity = Rotation(0);
  if (GetGlyphOutlineW(dc, u'x', GGO_BITMAP, &gm, 0, nullptr, &identity) == GDI_ERROR) gm = GLYPHMETRICS{};
  const SHORT xres = static_cast<SHORT>(XRes(record)), yres = static_cast<SHORT>(YRes(record));
  const BYTE format = PCLBitmapHeaderFormat(record->pDevmode->priv.wEmulation, xres, yres);
  PCLBITMAPFONTHEADER header;
  PCLInitBitmapFontHeader(&header, format, xres, yres);
  TTF_PutU16(header.abBaseline, static_cast<WORD>(tm.tmAscent));
  TTF_PutU16(header.abCellWidth, static_cast<WORD>(tm.tmMaxCharWidth));
  TTF_PutU16(header.abCellHeight, static_cast<WORD>(tm.tmHeight));
  // The pitch field counts quarter dots, hence the factor 4; the character's advance in
  // PCL5_DownloadBitmapCharacter is scaled the same way.
  TTF_PutU16(header.abPitch, static_cast<WORD>(4 * tm.tmAveCharWidth));
  PCLSetBitmapHeight(&header, static_cast<DWORD>(yres), size);
  TTF_PutU16(header.abXHeight, static_cast<WORD>(gm.gmCellIncX));
  PCLSetHeaderFontName(header.achFontName, name);
  // Format 0 is the plain 64-byte header; the other format carries 4 more bytes, which is why the
  // part from byte 64 on is passed separately.
  const LONG bytes = format == 0 ? 64 : 68;
  const BYTE* raw = reinterpret_cast<const BYTE*>(&header);
  // The order matters: the font number must be set before the header that defines the font, and
  // only then can the font be made permanent. The first failure stops the chain.
  return WriteWtrMarkFontID(state, WM_FONT_ID) && WriteTTFontDescriptorAndHeader(state, bytes, raw, raw + 64) &&
         WritePermanentFont(state, WM_FONT_ID);
}

BOOL SelectBitmapWaterMarkFontExt(_UMPDDATA* record, const WATERMARKINFO* wm, HDC dc) {
  return PCL5_DownloadBitmapHeader(record, wm, dc);
}

BOOL PCL5_DownloadBitmapCharacter(_UMPDDATA* record, HDC dc, LONG angle, WCHAR ch) {
  PDLSTATE* state = UMPD_State(record);
  const MAT2 matrix = Rotation(angle);
  GLYPHMETRICS gm = {};
  const DWORD size = GetGlyphOutlineW(dc, ch, GGO_BITMAP, &gm, 0, nullptr, &matrix);
  // A blank has no bitmap and is simply not downloaded. The other obstacles below return TRUE too,
  // so one bad character costs only itself and not the whole font.
  if (size == 0 || size == GDI_ERROR) return TRUE;
  char ansi[4] = {};
  if (WideCharToMultiByte(CP_ACP, 0, &ch, 1, ansi, 2, nullptr, nullptr) < 1) return TRUE;
  const WORD code = static_cast<BYTE>(ansi[0]);
  const DWORD w = gm.gmBlackBoxX, h = gm.gmBlackBoxY;
  // GDI pads rows to 4 bytes, whereas PCL wants them padded to 1. A glyph 50 dots wide has a
  // stride of 8 but sends 7 bytes per row, so the rows must be written one by one.
  const DWORD stride = (w + 31) / 32 * 4;
  const DWORD row = (w + 7) / 8;
  if (w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF || uint64_t(stride) * h > size) return TRUE;
  BYTE* bits = static_cast<BYTE*>(DrvAlloc(size));
  if (!bits) return TRUE;  // this character is left out
  if (GetGlyphOutlineW(dc, ch, GGO_BITMAP, &gm, size, bits, &matrix) == GDI_ERROR) {
    DrvFree(bits);
    return TRUE;
  }
  PCLBITMAPCHARDESC desc;
  const LONG advance = static_cast<LONG>(std::floor(std::hypot(double(gm.gmCellIncX), double(gm.gmCellIncY))));
  PCLInitBitmapCharDesc(&desc, static_cast<SHORT>(gm.gmptGlyphOrigin.x), static_cast<SHORT>(gm.gmptGlyphOrigin.y),
                        static_cast<WORD>(w), static_cast<WORD>(h), static_cast<SHORT>(4 * advance));
  // Rows per block: those that fill 16384 bytes of the source bitmap, and at
  // least one, however wide the glyph.
  const DWORD perBlock = std::max<DWORD>(1, kBitmapBlockBytes / stride);
  WriteCharCode(state, code);
  DWORD done = 0;
  while (done < h) {
    const DWORD rows = std::min(perBlock, h - done);
    const LONG data = static_cast<LONG>(rows * row);
    if (done == 0) {
      WriteCharDescOnly(state, data, sizeof desc, reinterpret_cast<const BYTE*>(&desc));
    } else {
      // Later blocks carry this short descriptor instead of the full one: the same format number
      // and a continuation mark, which makes the printer append the rows to the character already
      // begun.
      const BYTE continuation[2] = {4, 1};
      WriteCharDescOnly(state, data, sizeof continuation, continuation);
    }
    for (DWORD r = 0; r < rows; ++r) WriteCharBitsOnly(state, bits + (done + r) * stride, static_cast<WORD>(row));
    done += rows;
  }
  DrvFree(bits);
  return TRUE;
}

BOOL DownloadBitmapWaterMarkChars(_UMPDDATA* record, HDC dc, LONG angle, const WCHAR* text, int count) {
  if (!text || count <= 0) return TRUE;
  count = std::min(count, kMaxBitmapChars);
  WCHAR sorted[kMaxBitmapChars];
  std::memcpy(sorted, text, count * sizeof(WCHAR));
  // Sorting a copy brings equal characters together, so each is downloaded once while the text
  // keeps its order. LEVEL becomes E, E, L, L, V and sends three glyphs.
  std::sort(sorted, sorted + count);
  for (int i = 0; i < count; ++i) {
    if (i > 0 && sorted[i] == sorted[i - 1]) continue;
    PCL5_DownloadBitmapCharacter(record, dc, angle, sorted[i]);
  }
  return TRUE;
}

DWORD PCL5_DownloadBitmapWaterMarkFont(_UMPDDATA* record, BOOL nupBitmap) {
  PDLSTATE* state = UMPD_State(record);
  const BYTE previous = record->bOutputMode;
  PDL_ForcePCL(state);
  DWORD result = 0;
  if (HDC dc = GetDC(nullptr)) {
    if (HGDIOBJ before = COMWM_EzCreateFont(record, dc, &WM, BitmapAngle(record, &WM, nupBitmap), nupBitmap)) {
      // The angle is 0 because the font was made with the turn as its escapement. The characters
      // follow only if the header went out, as they need a font to belong to.
      if (SelectBitmapWaterMarkFontExt(record, &WM, dc))
        result = DownloadBitmapWaterMarkChars(record, dc, 0, WM.text, TextLength(&WM)) ? 1 : 0;
      RestoreFont(dc, before);
    }
    ReleaseDC(nullptr, dc);
  }
  if (record->bOutputMode != previous) SetOutputMode(state, previous);
  return result;
}

// ---- Object stream ------------------------------------------------------------------------

HDC CreatePrinterDC(_UMPDDATA* record) {
  if (!record || !record->pDevmode) return nullptr;
  // One character longer than the device name field and zeroed, because that field may be full and
  // without a terminator.
  WCHAR name[CCHDEVICENAME + 1] = {};
  const WCHAR* printer = record->pDevmode->priv.pLongPrinterName;
  if (!printer) {
    std::memcpy(name, record->pDevmode->dm.dmDeviceName, CCHDEVICENAME * sizeof(WCHAR));
    printer = name;
  }
  // "winspool,PORT": the driver, then the port.
  WCHAR entry[256] = {};
  GetProfileStringW(u"devices", printer, u"", entry, 256);
  if (!entry[0]) return nullptr;
  WCHAR driver[256] = {}, port[256] = {};
  int i = 0, n = 0;
  while (entry[i] && entry[i] != u',' && n < 255) driver[n++] = entry[i++];
  if (entry[i] == u',') ++i;
  n = 0;
  while (entry[i] && entry[i] != u',' && n < 255) port[n++] = entry[i++];
  // The job's own settings are passed along, so the context is set up as the job prints. The
  // caller must delete it with DeleteDC.
  return CreateDCW(driver, printer, port, &record->pDevmode->dm);
}

HGDIOBJ EzCreateFont(HDC dc, const WCHAR* face, LONG points) {
  // Logical units are device dots on this context (no mapping mode or
  // world transform is set): the height in tenths of a point becomes
  // dots directly.
  const double dots = std::fabs(points * 10.0 * GetDeviceCaps(dc, LOGPIXELSY) / 72);
  LOGFONTW lf = {};
  // The negative height asks for the character height without internal leading. 48 points at 600
  // dpi give 4000 tenths of a dot and so -400. A size that rounds to 0 is refused below, since GDI
  // would then choose a default height.
  lf.lfHeight = -static_cast<LONG>(dots / 10 + 0.5);
  for (int i = 0; face && face[i] && i < static_cast<int>(LF_FACESIZE) - 1; ++i) lf.lfFaceName[i] = face[i];
  if (lf.lfHeight == 0) return nullptr;
  HFONT font = CreateFontIndirectW(&lf);
  if (!font) return nullptr;
  HGDIOBJ before = SelectObject(dc, font);
  if (!before) DeleteObject(font);
  return before;
}

BOOL HandleADSWaterMark(_UMPDDATA* record) {
  if (!record || !record->pDevmode) return FALSE;
  const int n = TextLength(&WM);
  if (n == 0 || FirstPageOnlyStops(record)) return TRUE;
  // The records belong to their page: a reordered job moves them with it.
  HDC dc = CreatePrinterDC(record);
  if (!dc) return TRUE;
  // The font is upright here; the turn comes later from the matrix given to GetGlyphOutlineW. If
  // it cannot be made, the page goes on without a watermark and the result is still TRUE.
  HGDIOBJ before = EzCreateFont(dc, WM.face, WM.size);
  if (!before) {
    DeleteDC(dc);
    return TRUE;
  }
  PDLSTATE* state = UMPD_State(record);

  // The centre: the middle of the page, moved by the watermark's offsets,
  // into the current cell for N-up.
  LONG cx = record->paperFormat.cxPagePixels / 2 + MulDiv64(XRes(record), WM.x, 720);
  LONG cy = record->paperFormat.cyPagePixels / 2 + MulDiv64(YRes(record), WM.y, 720);
  if (NupOn(record)) {
    cx = ScaleNupPosX(state, cx, record->layout.bRotated);
    cy = ScaleNupPosY(state, cy, record->layout.bRotated);
  }

  // The text's extent, unturned: every character's advance (blanks too,
  // since the text advances over them) and the line height.
  const MAT2 identity = Rotation(0);
  LONG width = 0;
  for (int i = 0; i < n; ++i) {
    GLYPHMETRICS gm = {};
    if (GetGlyphOutlineW(dc, WM.text[i], GGO_METRICS, &gm, 0, nullptr, &identity) != GDI_ERROR)
      width += gm.gmCellIncX;
  }
  TEXTMETRICW tm = {};
  GetTextMetricsW(dc, &tm);
  const LONG a = (WM.angle % 3600) / 10;
  const double rad = a * 3.1415927 / 180;
  const double c = std::cos(rad), s = std::sin(rad);
  // The line's box (the advances across, the line height down) turned
  // about the centre: its top-left corner is the start point, and the pen
  // runs along the turned baseline, one ascent below the top edge. (Turning
  // a vector (x, y) by a counter-clockwise on the page, y down, gives
  // (x cos a + y sin a, y cos a - x sin a).)
  auto turned = [&](double x, double y, double* tx, double* ty) {
    *tx = cx + x * c + y * s;
    *ty = cy + y * c - x * s;
  };
  double sx, sy, penX, penY;
  // With a width of 500, a height of 100, an ascent of 80 and 90 degrees, the start is 50 left of
  // the centre and 250 below it, and the pen starts 30 to the right and 250 below.
  turned(-width / 2.0, -tm.tmHeight / 2.0, &sx, &sy);
  turned(-width / 2.0, tm.tmAscent - tm.tmHeight / 2.0, &penX, &penY);
  const LONG startX = static_cast<LONG>(std::lround(sx)), startY = static_cast<LONG>(std::lround(sy));

  // Every record is made before any is written: a text that cannot be
  // drawn whole sends nothing.
  ADSWMHEADER header = {};
  header.dwFlags = ADSWM_FLAGS;
  header.dwColor = static_cast<DWORD>(WM.red) | static_cast<DWORD>(WM.green) << 8 | static_cast<DWORD>(WM.blue) << 16;
  struct Glyph {
    ADSWMGLYPH head;
    BYTE* bits;
  };
  Glyph glyphs[WM_TEXT_CHARS] = {};
  ADSWMPLACE places[WM_TEXT_CHARS] = {};
  // Counts only the characters that have a bitmap, so glyph and position numbers stay in step: for
  // "A B" the entries are 0 for A and 1 for B, while the blank merely moves the pen.
  DWORD count = 0;
  BOOL ok = TRUE;
  const MAT2 turn = Rotation(a);
  for (int i = 0; i < n && ok; ++i) {
    GLYPHMETRICS gm = {};
    const DWORD size = GetGlyphOutlineW(dc, WM.text[i], GGO_BITMAP, &gm, 0, nullptr, &turn);
    if (size == GDI_ERROR) {
      ok = FALSE;
      break;
    }
    const DWORD w = gm.gmBlackBoxX, h = gm.gmBlackBoxY;
    const DWORD stride = (w + 31) / 32 * 4, row = (w + 7) / 8;
    if (size > 0 && w > 0 && h > 0 && uint64_t(stride) * h <= size) {
      BYTE* source = static_cast<BYTE*>(DrvAlloc(size));
      BYTE* bits = static_cast<BYTE*>(DrvAlloc(row * h));
      if (!source || !bits || GetGlyphOutlineW(dc, WM.text[i], GGO_BITMAP, &gm, size, source, &turn) == GDI_ERROR) {
        DrvFree(source);
        DrvFree(bits);
        ok = FALSE;
        break;
      }
      for (DWORD y = 0; y < h; ++y) std::memcpy(bits + y * row, source + y * stride, row);
      DrvFree(source);
      // The entry takes over the bitmap, and count goes up only after that, so the loop at the end
      // frees exactly the bitmaps that were kept, even when a later character fails.
      Glyph& g = glyphs[count];
      g.head.cbData = row * h;
      g.head.wChar = WM.text[i];
      g.head.wPlace = static_cast<WORD>(count);
      g.head.cx = w;
      g.head.cy = h;
      g.bits = bits;
      // The glyph's origin is its bitmap's top-left corner from the pen, y up.
      places[count] = ADSWMPLACE{static_cast<LONG>(std::lround(penX)) + gm.gmptGlyphOrigin.x,
                                 static_cast<LONG>(std::lround(penY)) - gm.gmptGlyphOrigin.y,
                                 static_cast<LONG>(count)};
      ++count;
    }
    // Kept as fractions and rounded only where a glyph is placed, so the start point's rounding
    // does not carry along the line.
    penX += gm.gmCellIncX;
    penY += gm.gmCellIncY;
  }
  RestoreFont(dc, before);
  DeleteDC(dc);

  if (ok) {
    ok = DevWriteADS(record, &header, sizeof header, ADSREC_WMHEADER);
    for (DWORD i = 0; i < count && ok; ++i) {
      // Head and bitmap are joined in one buffer so that each glyph goes out as a single record.
      // The first failed write ends the loop and also keeps back the position list.
      const DWORD total = sizeof(ADSWMGLYPH) + glyphs[i].head.cbData;
      BYTE* data = static_cast<BYTE*>(DrvAlloc(total));
      ok = data != nullptr;
      if (ok) {
        std::memcpy(data, &glyphs[i].head, sizeof(ADSWMGLYPH));
        std::memcpy(data + sizeof(ADSWMGLYPH), glyphs[i].bits, glyphs[i].head.cbData);
        ok = DevWriteADS(record, data, total, ADSREC_WMGLYPH);
      }
      DrvFree(data);
    }
    if (ok) {
      // The position list comes last, after the glyphs it refers to. For a text of blanks it is
      // still sent, with a count of 0 and its 12-byte head alone.
      const DWORD total = sizeof(ADSWMPLACES) + count * sizeof(ADSWMPLACE);
      BYTE* data = static_cast<BYTE*>(DrvAlloc(total));
      ok = data != nullptr;
      if (ok) {
        const ADSWMPLACES head = {static_cast<DWORD>(startX), static_cast<DWORD>(startY), count};
        std::memcpy(data, &head, sizeof head);
        if (count) std::memcpy(data + sizeof head, places, count * sizeof(ADSWMPLACE));
        ok = DevWriteADS(record, data, total, ADSREC_WMPLACES);
      }
      DrvFree(data);
    }
  }
  for (DWORD i = 0; i < count; ++i) DrvFree(glyphs[i].bits);
  return ok;
}
