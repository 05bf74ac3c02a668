// Text output: the per-call records shared by font selection, glyph drawing
// and the soft-font download, and the routines each of them offers the
// others.
#pragma once

#include <cstddef>

#include "plat/base.h"
#include "plat/engine.h"
#include "render/fontmem.h"
#include "vector/ttf/ttfrec.h"

struct PDEV;

// One text call: zeroed at its start, lives for that call.
struct FONTSELECTINFO {
  FLONG flAccel;           // the string object's accelerator flags
  DWORD dwStyle;           // FO_SIM_BOLD/FO_SIM_ITALIC; after a stored-font hit its style class
  DWORD dwFace;            // resident face index (1-based), substituted, or stored-font face
  DWORD bSubstituted;
  DWORD bBitmap;           // glyphs go out as bitmap characters
  DWORD bFormat16;         // set when the TrueType header went out in format 16
  DWORD bDownloadFailed;   // the previous glyph download failed
  DWORD bLabelOpen;        // an HP-GL/2 label is open
  DWORD dwFontType;        // flFontType & 7; 2 after a substitution or stored-font hit
  DWORD dwTextColor;       // RGB of the foreground brush, 0 for a pattern brush
  DWORD dwPointSize;       // 1/100 point, N-up scaled, quarter points
  DWORD dwUnscaledHeight;  // 1/100 point
  DWORD dwScale;           // per mille
  DWORD dwUniq;            // unique id of the font
  WORD wFlags;             // FSI_* below
  WORD wReserved;
  IFIMETRICS* pifi;
  CHAR szFamily[32];       // ANSI family name, NUL-terminated
  WORD wUnicode;           // the glyph being drawn
};
static_assert(offsetof(FONTSELECTINFO, wFlags) == 56);
static_assert(offsetof(FONTSELECTINFO, pifi) == 60);
static_assert(offsetof(FONTSELECTINFO, szFamily) == 64);
static_assert(offsetof(FONTSELECTINFO, wUnicode) == 96);

enum : WORD {
  FSI_CLIPWINDOW = 0x1,    // a clip window is in force
  FSI_SIZE_SENT = 0x2,     // an HP-GL/2 character size ("SI") was written
  FSI_UNEVEN = 0x4,        // the font's width differs from its height
  FSI_DIRECTION = 0x8,     // an HP-GL/2 direction ("DI") was written
  FSI_VERTICAL = 0x10,     // vertical face ("@" name)
  FSI_COMPLEXCLIP = 0x20,  // complex clip
  FSI_RESELECTED = 0x40,   // the resident font was (re)selected: assign the temporary font again
};

// Pointers into the TrueType image of one text call (null when absent): the
// image, the face's offset table, the directory entries of the tables, then
// the data of head, hhea, maxp and OS/2.
struct TTFTABLES {
  const BYTE* pImage;
  const BYTE* pOffsetTable;
  const BYTE* pCmap;
  const BYTE* pCvt;
  const BYTE* pFpgm;
  const BYTE* pGlyf;
  const BYTE* pHead;
  const BYTE* pHhea;
  const BYTE* pHmtx;
  const BYTE* pLoca;
  const BYTE* pMaxp;
  const BYTE* pName;
  const BYTE* pPrep;
  const BYTE* pOS2;
  const BYTE* pHeadData;
  const BYTE* pHheaData;
  const BYTE* pMaxpData;
  const BYTE* pOS2Data;
  // Size of the image in bytes, so that no read goes past its end (0: not known).
  ULONG cjImage;
};
static_assert(offsetof(TTFTABLES, pOS2Data) == 68);

// ---- Soft-font download (softfont.cpp, softglyph.cpp) --------------------------

// Makes the font current as a PCL TrueType soft font, sending its header when
// it is new; 1 or 0.
BOOL PCLTrueTypeFont(PDEV* pdev, FONTOBJ* font, TTFTABLES* tables, FONTSELECTINFO* fsi);
// The same for a PCL bitmap soft font.
BOOL PCLBitmapFont(PDEV* pdev, FONTOBJ* font, FONTSELECTINFO* fsi);
// Sends the glyph of one character code the first time it is printed.
BOOL PCLDownloadChar(PDEV* pdev, FONTOBJ* font, GLYPHPOS* glyph, SOFTFONTENTRY* entry,
                     TTFTABLES* tables, FONTSELECTINFO* fsi, DWORD code);

// Kind bits of SOFTFONTENTRY::dwFlags (beside the simulation bits).
constexpr DWORD SOFTFONT_BITMAP = 0x1;
constexpr DWORD SOFTFONT_TRUETYPE = 0x4;  // also printer-stored fonts
// Room for one more table entry: the count already includes it. The table
// grows by 5 up to 110 entries; beyond that (or without memory for the
// larger table) it starts again with the new entry alone and the printer is
// told to drop every temporary soft font ("<ESC>*c1F"). FALSE only when not
// even that table can be had (count and capacity unchanged).
BOOL PCLCheckFontMemory(PDEV* pdev);
// Fills the table pointers from the image (pImage and cjImage set): for a
// collection the face whose full name is faceName, else its first font.
// Entries whose data lie outside the image get no data pointer. 1 or 0.
BOOL TTF_InitTrueTypeTablePtrs(TTFTABLES* tables, const WCHAR* faceName);
// The offset table of the collection font whose full name (platform 3, name
// id 4) is faceName, or null; `offsets` is the collection's offset array of
// `count` entries, every read bounded by the image.
const BYTE* TTC_FindFaceName(const BYTE* image, DWORD cjImage, DWORD count, const BYTE* offsets,
                             const WCHAR* faceName);
// Rebuilds the device's glyph map from the font's "cmap"; 1 or 0.
BOOL TTF_BuildGlyphMap(PDEV* pdev, TTFTABLES* tables);
// Builds and sends the TrueType font header (descriptor, "PA", "GT", null
// segment, checksum); records the format in fsi->bFormat16. 1 when sent.
BOOL TTF_BuildHeader(PDEV* pdev, TTFTABLES* tables, IFIMETRICS* ifi, FONTSELECTINFO* fsi);
// The bitmap character of one glyph (the engine's rasterised image).
void CharBitmap(PDEV* pdev, FONTOBJ* font, GLYPHPOS* glyph, DWORD code, SOFTFONTENTRY* entry,
                FONTSELECTINFO* fsi, HGLYPH handle);
// The TrueType character of one glyph with the components of a composite.
BOOL CharOutline(PDEV* pdev, DWORD code, WORD glyph, TTFTABLES* tables, SOFTFONTENTRY* entry);
// Sends one TrueType character; the glyph's data in the image, or null when
// it could not be read (nothing written then).
const BYTE* GetTheGlyph(PDEV* pdev, DWORD code, WORD glyph, TTFTABLES* tables);

// ---- Text output: font selection and glyph drawing (textout.cpp, textdraw.cpp) ----

struct NTM;

// Simulation bits of FONTOBJ::flFontType (FO_SIM_BOLD | FO_SIM_ITALIC).
constexpr ULONG FONTSIM_MASK = 0x6000;

// PCL typeface number per resident face (index face - 1) is DevTypeFace in
// vector/fonts.h. Symbol-set values are number * 32 + letter - 64.
constexpr DWORD SYMSET_ROMAN8 = 629;      // 19U
constexpr DWORD SYMSET_SYMBOL = 621;      // 19M
constexpr DWORD SYMSET_WINGDINGS = 18540; // 579L
// The HP-GL/2 font id of a resident font: the temporary font assigned from
// the current PCL font.
constexpr LONG TEXT_TEMP_FONT_ID = 32767;

// Font mapping: a resident face index for the font (1-based), or 0.
DWORD SubstituteIFace(PDEV* pdev, FONTOBJ* font, DWORD mode, FONTSELECTINFO* fsi);
// Mismatch score of a resident font against TrueType metrics (0: equal);
// returns early once the score exceeds `best`.
ULONG PCLCompDeviceToTT(const NTM* resident, const IFIMETRICS* tt, const char* ttFamily, ULONG best);
// Printer-stored fonts ("DLFonts", `size` bytes): on a hit the record names
// the stored font and its face index is resident + further fonts + 2.
void DownloadedIFace(PDEV* pdev, FONTOBJ* font, const void* table, FONTSELECTINFO* fsi, DWORD size);
// Selects the printer font of the call; FALSE when none can be had.
BOOL PCLSelectFont(PDEV* pdev, FONTOBJ* font, STROBJ* string, FONTSELECTINFO* fsi, TTFTABLES* tables);
// The symbol set of a resident face: its value, number and letter.
DWORD PCLGetSymbolSet(DWORD face, WORD* number, char* letter);
void PCLSetSymbolSet(PDEV* pdev, DWORD value, WORD number, char letter);
// Selects a resident font by its attributes at the record's point size.
BOOL PCLSetDeviceFont(PDEV* pdev, FONTSELECTINFO* fsi, NTM* ntm);
// Pitch (fixed-pitch metrics only) and height in the printer's current
// language; the size becomes the current point size.
void PCLSetPointSize(PDEV* pdev, LONG size, const IFIMETRICS* ifi);
void PCLSetFontID(PDEV* pdev, DWORD id);
void PCLSelectFontID(PDEV* pdev, DWORD id);

// Text direction of a pass.
enum : WORD {
  TEXTDIR_ANY = 0,
  TEXTDIR_RIGHT = 1,  // along +x
  TEXTDIR_LEFT = 2,
  TEXTDIR_DOWN = 3,   // along +y of the baseline vector
  TEXTDIR_UP = 4,
};

// Prints one batch of glyphs with the font selected for the call.
BOOL DrawGlyphs(PDEV* pdev, ULONG count, GLYPHPOS* glyphs, FONTOBJ* font, STROBJ* string, CLIPOBJ* clip,
                FONTSELECTINFO* fsi, const WCHAR* unicode, TTFTABLES* tables);
void PositionTextStart(PDEV* pdev, const POINTL* baseline, WORD* direction, BOOL explicitPositions,
                       FONTSELECTINFO* fsi, const GLYPHPOS* first, FONTOBJ* font);
void DrawPCLText(PDEV* pdev, const POINTL* position, LONG advance, BYTE code, BOOL explicitPositions,
                 WORD direction, FONTSELECTINFO* fsi);
void DrawHPGLText(PDEV* pdev, const POINTL* position, BYTE code, FONTSELECTINFO* fsi, BOOL explicitPositions,
                  BOOL first);
void TerminateHPGLLabel(PDEV* pdev, FONTSELECTINFO* fsi);
// The code byte of a resident-font glyph.
BYTE ValidateDeviceChar(STROBJ* string, WCHAR value, BYTE code);
extern const WCHAR MyCodeTable[32];  // Unicode of the codes 0x80..0x9F
// Advances in device pixels (0 when unknown).
LONG GetGlyphAdvanceWidth(PDEV* pdev, FONTOBJ* font, HGLYPH glyph, FONTSELECTINFO* fsi);
// The same in quarter dots: under N-up scaled from the engine's 28.4
// advance without rounding to whole dots (a bitmap character's escapement).
LONG GetGlyphAdvanceQuarters(PDEV* pdev, FONTOBJ* font, HGLYPH glyph, FONTSELECTINFO* fsi);
// The pitch a fixed-pitch resident font is selected with at `size` (1/100
// point), in 1/100 characters per inch.
LONG PCLFixedPitch(PDEV* pdev, LONG size, const IFIMETRICS* ifi);
// `face` 0 takes the font's own iFace; a substituted font passes the
// resident face that prints it.
LONG GetDeviceFontAdvanceWidth(PDEV* pdev, FONTOBJ* font, DWORD pointSize, DWORD code, DWORD face = 0);
