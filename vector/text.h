// Text output: the per-call records shared by font selection, glyph drawing
// and the soft-font download, and the routines each of them offers the
// others.
#pragma once

#include <cstddef>

#include "plat/base.h"
#include "plat/engine.h"
#include "render/fontmem.h"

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
