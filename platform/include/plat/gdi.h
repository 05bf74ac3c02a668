// Graphics client calls of the platform: printer device contexts and the
// enumeration of the TrueType families installed in the machine; the screen
// device context with TrueType fonts, text metrics and glyph bitmaps.
//
// A device context made for a printer ("WINSPOOL" driver) lists the TrueType
// families found in the Windows fonts directory (C:\WINDOWS\Fonts): every
// .ttf and .ttc file there gives its family name (name id 1 of its "name"
// table, Windows platform, Unicode). Families are listed once each, in
// ascending order of their names compared without regard to case. A file
// that cannot be read, or whose tables are broken or truncated, is skipped.
#pragma once
#include "plat/base.h"
#include "plat/engine.h"  // LOGFONTW

constexpr DWORD RASTER_FONTTYPE = 0x0001;
constexpr DWORD DEVICE_FONTTYPE = 0x0002;
constexpr DWORD TRUETYPE_FONTTYPE = 0x0004;

// Called once per family (printer device contexts) or once per font
// (screen device context, see below). On a printer device context metrics
// is always null (no text metrics are
// provided). A return of 0 stops the enumeration.
typedef int (*FONTENUMPROCW)(const LOGFONTW* font, const void* metrics, DWORD fontType,
                             LPARAM lParam);

// A device context on printer `device`; the driver must be "WINSPOOL" and the
// printer must exist. output is not used. Its resolution is that of the
// devmode given (a DEVMODEW: dmPrintQuality across, dmYResolution down,
// when positive), else of the printer's stored default devmode. Null on
// failure (ERROR_INVALID_PARAMETER, or the spooler's error for an unknown
// printer).
PLATAPI HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* devmode);
PLATAPI BOOL DeleteDC(HDC dc);

// Device capabilities: dots per inch across and down (the screen context
// has 96; a printer context its devmode's resolution, 0 when it has none).
// Device contexts have no mapping modes or world transforms: logical units
// are device dots.
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
// 0 for a bad device context or an index not listed here.
PLATAPI int GetDeviceCaps(HDC dc, int index);

// Calls proc for every installed family (family null) or for the family of
// that name (compared without regard to case). Returns the last value proc
// returned, 1 when it was not called, 0 for a bad device context or a null
// proc (ERROR_INVALID_HANDLE / ERROR_INVALID_PARAMETER).
PLATAPI int EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW proc, LPARAM lParam);

// Family name (name id 1) of a TrueType or TrueType collection image: the
// first font of a collection, the Windows Unicode record with language
// 0x409 when there is one, else the first Windows Unicode record. At most
// 31 characters and a terminator go into name. FALSE when the image is not
// a font or any table it needs lies outside the image.
PLATAPI BOOL PlatTrueTypeFamilyName(const BYTE* image, DWORD size, WCHAR name[32]);

// ---- The screen device context and its fonts -------------------------------
//
// GetDC(NULL) gives the screen device context: 96 dots per inch, no world
// transform. Fonts made by CreateFontW / CreateFontIndirectW are logical
// fonts; selecting one into the screen context maps it onto an installed
// TrueType font of C:\WINDOWS\Fonts: the fonts whose family (name id 1)
// equals the face name (without regard to case; a leading '@', the vertical
// form of a face, is ignored) are candidates, the one nearest in weight and
// then in italic is taken; without a candidate the first font of the
// families "Arial", "Liberation Sans", "DejaVu Sans", else the first font
// installed, stands in. A selected font renders with:
// - its height: lfHeight < 0 is the em height in pixels, > 0 the cell height
//   (ascent + descent), 0 means 16 pixels; lfWidth > 0 scales the glyphs
//   horizontally so that the average character width (OS/2 xAvgCharWidth)
//   becomes lfWidth;
// - its escapement: the glyphs turned counter-clockwise by lfEscapement
//   tenths of a degree (the orientation field is taken to be equal).
// Glyph bitmaps come from FreeType's monochrome rasterizer.

typedef HANDLE HGDIOBJ;
typedef HANDLE HFONT;

constexpr ULONG LF_FULLFACESIZE = 64;

// One font of a family as the screen context lists it.
struct ENUMLOGFONTW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[LF_FULLFACESIZE];  // name id 4
  WCHAR elfStyle[LF_FACESIZE];         // name id 2
};
static_assert(sizeof(ENUMLOGFONTW) == 284);
static_assert(offsetof(ENUMLOGFONTW, elfFullName) == 92 && offsetof(ENUMLOGFONTW, elfStyle) == 220);

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
static_assert(sizeof(TEXTMETRICW) == 60);
static_assert(offsetof(TEXTMETRICW, tmFirstChar) == 44 && offsetof(TEXTMETRICW, tmItalic) == 52);

// 16.16 fixed-point number.
struct FIXED {
  WORD fract;
  SHORT value;
};
struct MAT2 {
  FIXED eM11;
  FIXED eM12;
  FIXED eM21;
  FIXED eM22;
};
static_assert(sizeof(FIXED) == 4 && sizeof(MAT2) == 16);

struct GLYPHMETRICS {
  UINT gmBlackBoxX;
  UINT gmBlackBoxY;
  POINT gmptGlyphOrigin;  // top-left of the black box from the origin, y up
  SHORT gmCellIncX;
  SHORT gmCellIncY;
};
static_assert(sizeof(GLYPHMETRICS) == 20);

constexpr UINT GGO_METRICS = 0;
constexpr UINT GGO_BITMAP = 1;
constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;

constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE OUT_OUTLINE_PRECIS = 8;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE VARIABLE_PITCH = 2;

// A screen context for wnd null (null for any window), with the stock font
// selected; ReleaseDC ends it and gives 1, or 0 for anything that is not a
// screen context. Contexts and fonts are handles of the platform's one
// handle table: a released one is refused for ever after.
PLATAPI HDC GetDC(HWND wnd);
PLATAPI int ReleaseDC(HWND wnd, HDC dc);

PLATAPI HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                          DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                          DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR face);
PLATAPI HFONT CreateFontIndirectW(const LOGFONTW* font);
// Selects a font into a device context (the screen or a printer context);
// gives the font selected before (the stock font at first), null on
// failure (no installed font at all). DeleteObject refuses (FALSE) a font
// while it is selected into a context; the stock font is never deleted.
PLATAPI HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
PLATAPI BOOL DeleteObject(HGDIOBJ object);
// Metrics of the selected font, in pixels (the unturned font).
PLATAPI BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
// GGO_METRICS or GGO_BITMAP of character ch (UTF-16) of the selected font
// under the font's own turn and then matrix (required). GGO_BITMAP: with
// size 0 or a null buffer the bitmap's size in bytes (rows of 32-bit
// multiples, top row first, most significant bit leftmost), else the bytes
// written (GDI_ERROR when size is too small). A glyph without pixels (a
// space) gives 0 and a 1 x 1 black box. GDI_ERROR for a bad context,
// format, matrix or a character the font cannot render.
PLATAPI DWORD GetGlyphOutlineW(HDC dc, UINT ch, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                               const MAT2* matrix);
// On the screen context: with family null once per installed family (its
// first font), else once per font of that family (in file order); font is
// an ENUMLOGFONTW with the font's weight, italic byte (255), charset 0,
// full name and style; metrics is a TEXTMETRICW of the font at 16 pixels.
