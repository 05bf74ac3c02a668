// Watermarks of the job stream: the job's watermark definition (from the
// model's plug-in or from a profile list), the font it is printed with (a
// PCL TrueType soft font read from the installed font file, or a bitmap
// soft font of rotated glyphs made on a screen device context), its drawing
// at the end of every page and the deletion of the font at the end of the
// job. All three steps are chosen by the job's printer language.
//
// The watermark font is always PCL font 32766, made permanent while the job
// runs and deleted explicitly at its end.
#pragma once

#include <cstddef>

#include "config/envdevmode.h"
#include "plat/base.h"
#include "plat/gdi.h"
#include "vector/ttf/ttfrec.h"

struct _UMPDDATA;

// ---- Definitions --------------------------------------------------------------

constexpr DWORD WM_FACE_CHARS = 33;   // 32 characters and a terminator
constexpr DWORD WM_TEXT_CHARS = 51;   // 50 characters and a terminator
constexpr DWORD WM_PLUGIN_FACE_CHARS = 65;
constexpr LONG WM_FONT_ID = 32766;

// One watermark definition.
struct WATERMARKINFO {
  LONG x;           // offset of the centre from the page centre, 1/720 inch
  LONG y;
  LONG reserved;    // third profile field, used by nothing
  LONG hue;         // profile only, degrees
  LONG spare;       // always 0
  LONG saturation;  // profile only; the colour uses (s + 50) / 100
  LONG lightness;   // profile only; the colour uses (l + 50) / 100
  LONG red;         // 0..255
  LONG green;
  LONG blue;
  LONG angle;       // tenths of a degree, counter-clockwise
  LONG weight;      // 400 normal, 700 bold
  BYTE italic;      // 0 upright, 255 italic
  LONG size;        // points
  WCHAR face[WM_FACE_CHARS];  // a leading '@' selects the bitmap font
  WCHAR text[WM_TEXT_CHARS];
};
static_assert(offsetof(WATERMARKINFO, red) == 28);
static_assert(offsetof(WATERMARKINFO, angle) == 40);
static_assert(offsetof(WATERMARKINFO, weight) == 44);
static_assert(offsetof(WATERMARKINFO, italic) == 48);
static_assert(offsetof(WATERMARKINFO, size) == 52);
static_assert(offsetof(WATERMARKINFO, face) == 56);
static_assert(offsetof(WATERMARKINFO, text) == 122);
static_assert(sizeof(WATERMARKINFO) == 224);

// WMFlags bits.
enum : DWORD { WMFLAG_OPAQUE = 0x1 };

// The job's watermark and its flags (one job per process).
extern WATERMARKINFO WM;
extern DWORD WMFlags;

// The profile list: a count and a movable block of that many definitions.
struct WMLIST {
  DWORD count;
  HGLOBAL hItems;  // WATERMARKINFO[count]
};
static_assert(sizeof(WMLIST) == 8);

// 1 when the job has a watermark: the plug-in's answer (values held to
// their ranges) or else the profile's entry.
BOOL GetWaterMarkInfo(ENVDEVMODE* devmode, WATERMARKINFO* out, DWORD* flags);
BOOL OLD_GetWaterMarkInfo(ENVDEVMODE* devmode, WATERMARKINFO* out);
// The profile list (free with FreeWaterMarkList), or null.
WMLIST* ReadWaterMarks(ENVDEVMODE* devmode);
void FreeWaterMarkList(WMLIST* list);
// keys: the key list of the "Watermarks" section (each terminated, ended by
// an empty name).
void ReadKeyEntries(LPCWSTR keys, LPCWSTR profile, WMLIST* list);
// Fills WM from a profile value; &WM, or null when the value is not a
// watermark.
WATERMARKINFO* ParseWaterMarks(LPCWSTR value);
// name receives "<description base name>.INI" (260 characters); FALSE when
// the printer or its description is unknown.
BOOL GetINIFromPDD(ENVDEVMODE* devmode, WCHAR name[260]);
// The name in the Windows directory (a shared buffer of 400 characters), or
// null when the result would not be a usable path (over 259 characters).
LPWSTR MakeWinFileName(LPCWSTR name);
BOOL FileExists(LPCWSTR path);
void hsl_to_rgb(LONG hue, double saturation, double lightness, LONG* red, LONG* green, LONG* blue);
double rgbvalue(double m1, double m2, double hue);

// ---- Lifecycle (called by the job's page and document entry points) ---------

DWORD DownloadWaterMarkFont(_UMPDDATA* record);
BOOL DrawWaterMark(_UMPDDATA* record);
BOOL DeleteWaterMarkFont(_UMPDDATA* record);

DWORD COMWM_DownloadWaterMarkFont(_UMPDDATA* record);
DWORD PCL5_DownloadWaterMarkFont(_UMPDDATA* record, BOOL bitmap, BOOL nupBitmap);
DWORD PCLXL_DownloadWaterMarkFont(_UMPDDATA* record);
DWORD PCL5_DownloadOutlineWaterMarkFont(_UMPDDATA* record);
BOOL PCL5_DeleteWaterMarkFont(_UMPDDATA* record);
DWORD ADS_DownloadWaterMarkFont(_UMPDDATA* record);

// ---- Object stream -----------------------------------------------------------------
//
// In object-stream mode the watermark of a page is three kinds of object
// records (ADSRECORD: u16 code, u32 length, data) for the job's object sink:
// its header with the colour, one glyph bitmap per printed character of the
// text (turned by the angle, rows padded to whole bytes), and the list of
// positions where the bitmaps go, in device dots of the page.

enum : WORD {
  ADSREC_WMHEADER = 122,
  ADSREC_WMGLYPH = 130,
  ADSREC_WMPLACES = 131,
};
constexpr DWORD ADSWM_FLAGS = 0x0800 | 0x8000;

#pragma pack(push, 1)
struct ADSWMHEADER {
  DWORD dwFlags;     // ADSWM_FLAGS
  DWORD dwReserved;  // 0
  DWORD dwColor;     // red | green << 8 | blue << 16
  BYTE abZero[76];
};
// Followed by cbData bytes: cy rows of (cx + 7) / 8 bytes, top row first,
// the most significant bit the leftmost pixel.
struct ADSWMGLYPH {
  DWORD dwReserved0;
  DWORD cbData;
  DWORD dwReserved1;
  WORD wChar;       // the UTF-16 character
  WORD wPlace;      // its entry in the position list
  WORD wReserved;
  DWORD cx;         // bitmap width and height, dots
  DWORD cy;
};
// Followed by count ADSWMPLACE entries.
struct ADSWMPLACES {
  DWORD x;          // the text's start point
  DWORD y;
  DWORD count;
};
struct ADSWMPLACE {
  LONG x;           // top-left corner of the glyph's bitmap
  LONG y;
  LONG index;       // the entry's own number
};
#pragma pack(pop)
static_assert(sizeof(ADSWMHEADER) == 88);
static_assert(sizeof(ADSWMGLYPH) == 26);
static_assert(offsetof(ADSWMGLYPH, wChar) == 12 && offsetof(ADSWMGLYPH, cx) == 18);
static_assert(sizeof(ADSWMPLACES) == 12);
static_assert(sizeof(ADSWMPLACE) == 12);

// Draws the page's watermark as object records (through DevWriteADS): TRUE
// when drawn or when there is nothing to draw it on (no "devices" entry or
// no printer device context), FALSE when the records could not be made.
BOOL HandleADSWaterMark(_UMPDDATA* record);
// The printer device context of the job's printer, made from its entry in
// the "devices" section of the Windows profile; none without one.
HDC CreatePrinterDC(_UMPDDATA* record);
// The font of the object-stream watermark on a printer device context:
// size in points, selected; the font selected before, or none.
HGDIOBJ EzCreateFont(HDC dc, const WCHAR* face, LONG points);

// ---- Font lookup ---------------------------------------------------------------

constexpr DWORD WM_PATH_CHARS = 260;

struct WMFONTSEARCH {
  LONG weight;
  BYTE italic;
  BYTE found;
  BYTE charSet;
  WCHAR fullName[64];
  WCHAR style[32];
  DWORD fontOffset;  // offset table of the chosen font in its file
};
static_assert(offsetof(WMFONTSEARCH, fullName) == 8);
static_assert(offsetof(WMFONTSEARCH, style) == 136);
static_assert(offsetof(WMFONTSEARCH, fontOffset) == 200);
static_assert(sizeof(WMFONTSEARCH) == 204);

// path: WM_PATH_CHARS characters. 1 when a font file was chosen.
BOOL PCLGetWmarkNameFromRegistry(_UMPDDATA* record, LPWSTR path, WATERMARKINFO* wm, WMFONTSEARCH* search);
int TTF_Extension(LPCWSTR path);
// FALSE when the path does not fit WM_PATH_CHARS characters.
BOOL TTF_CreateLongName(LPCWSTR file, LPWSTR path);
HANDLE TTF_Open(LPCWSTR file, LPWSTR path);
BOOL TTF_CheckFaceName(HANDLE file, LPCWSTR name, DWORD* fontOffset);
BOOL TTF_ExtractName(HANDLE file, DWORD tableOffset, LPCWSTR name);

// ---- TrueType font file ---------------------------------------------------------

enum : int {
  WMT_CMAP, WMT_CVT, WMT_FPGM, WMT_GLYF, WMT_HEAD, WMT_HHEA, WMT_HMTX, WMT_LOCA, WMT_MAXP, WMT_NAME,
  WMT_PREP, WMT_OS2, WMT_COUNT
};

// One directory entry as stored in the file (big-endian fields).
struct WMTABLEDIR {
  BYTE tag[4];
  BYTE checksum[4];
  BYTE offset[4];
  BYTE length[4];
};
static_assert(sizeof(WMTABLEDIR) == 16);

struct WMFONT {
  HANDLE hFile;
  BYTE offsetTable[12];
  WMTABLEDIR* pDirectory;            // numTables entries
  WMTABLEDIR* pEntry[WMT_COUNT];     // into pDirectory, null when absent
  BYTE* pHead;                       // first 54 bytes of "head"
  BYTE* pHhea;                       // first 36 bytes of "hhea"
  BYTE* pMaxp;                       // first 32 bytes of "maxp"
  BYTE* pOS2;                        // first 86 bytes of "OS/2"
};
static_assert(offsetof(WMFONT, pDirectory) == 16);
static_assert(offsetof(WMFONT, pHead) == 68);
static_assert(sizeof(WMFONT) == 84);

BOOL InitializeWaterMarkFont(WMFONT* font, LPCWSTR path, DWORD fontOffset);
BOOL CloseWaterMarkFont(WMFONT* font, TTGLYPHMAP* map);
BOOL WM_ReadHeadTable(WMFONT* font);
BOOL WM_ReadHheaTable(WMFONT* font);
BOOL WM_ReadMaxpTable(WMFONT* font);
BOOL WM_ReadOS2Table(WMFONT* font);
BOOL WM_BuildGlyphMap(WMFONT* font, TTGLYPHMAP* map);
WORD WM_CharToGlyphIndex(const TTGLYPHMAP* map, const BYTE* ansi, int count);
// Windows weight -> PCL stroke weight, exact hundreds only.
SHORT WM_StrokeWeight(LONG weight);
BOOL SelectWaterMarkFont(_UMPDDATA* record, WATERMARKINFO* wm, WMFONT* font, TTGLYPHMAP* map);
BOOL DownloadWaterMarkChars(_UMPDDATA* record, WATERMARKINFO* wm, WMFONT* font, TTGLYPHMAP* map);
// Sends the glyph under code; the glyph bytes (free with DrvFree) and their
// length, or null for an empty glyph or a failure (*failed set).
BYTE* GetWaterMarkGlyph(_UMPDDATA* record, WMFONT* font, WORD code, WORD glyph, const BYTE* loca,
                        DWORD locaLength, WORD* length, BOOL* failed);

// ---- Drawing ----------------------------------------------------------------------

BOOL COMWM_DrawWaterMark(_UMPDDATA* record);
BOOL COMWM_GetFontInfo(_UMPDDATA* record, WATERMARKINFO* wm, BOOL nupBitmap, LONG* dxs, LONG* dys,
                       LONG* startDx, LONG* startDy);
BOOL PCL5_DrawWaterMark(_UMPDDATA* record);
BOOL PCL5_SendBitmapWMarkCommands(_UMPDDATA* record, LONG cx, LONG cy, LONG startDx, LONG startDy,
                                  const LONG* dxs, const LONG* dys, BOOL nupBitmap);
void WM_SetHPGLColor(_UMPDDATA* record, LONG red, LONG green, LONG blue);
void WM_ResetHPGLColor(_UMPDDATA* record);
void WM_SetPCLColor(_UMPDDATA* record, LONG red, LONG green, LONG blue);
void WM_ResetPCLColor(_UMPDDATA* record);
// The text's single-byte codes: the first ANSI byte of each character.
int WM_TextBytes(const WATERMARKINFO* wm, BYTE* out, int room);

// ---- Bitmap font -------------------------------------------------------------------

DWORD PCL5_DownloadBitmapWaterMarkFont(_UMPDDATA* record, BOOL nupBitmap);
HGDIOBJ COMWM_EzCreateFont(_UMPDDATA* record, HDC dc, const WATERMARKINFO* wm, LONG escapement,
                             BOOL nupBitmap);
LONG COMWM_CalcFontHeight(_UMPDDATA* record, LONG size, BOOL nupBitmap);
BOOL SelectBitmapWaterMarkFontExt(_UMPDDATA* record, const WATERMARKINFO* wm, HDC dc);
BOOL PCL5_DownloadBitmapHeader(_UMPDDATA* record, const WATERMARKINFO* wm, HDC dc);
BOOL DownloadBitmapWaterMarkChars(_UMPDDATA* record, HDC dc, LONG angle, const WCHAR* text, int count);
BOOL PCL5_DownloadBitmapCharacter(_UMPDDATA* record, HDC dc, LONG angle, WCHAR ch);
LONG FixedFromDouble(double x);
