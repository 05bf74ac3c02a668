// Colour correction by object class and the PCL palettes.
//
// Every drawing call declares what it draws (its object class) before it
// sends colours. On a colour device each class has its own PCL palette
// (palette identifier = class), built once per page from the class's
// colour-correction record of the devmode and afterwards only selected; on
// a monochrome device the class selects its halftone.
//
// The routines run on a view of the host record: the writers' state plus
// the colour-correction fields, which the graphics library keeps in its
// device record (DRVCC_BindPdev) and the services library in its own.
#pragma once

#include "config/envdevmode.h"
#include "render/common/halftone.h"
#include "render/common/pdlstate.h"

// Object classes.
enum : LONG {
  CCCLASS_TEXT = 0,
  CCCLASS_IMAGE24 = 2,  // 24- or 32-bit image
  CCCLASS_IMAGE1 = 3,
  CCCLASS_IMAGE4 = 4,
  CCCLASS_IMAGE8 = 5,
  CCCLASS_VECTOR = 9,   // paths, fills, patterns
  CCCLASS_COUNT = 10,
  CCCLASS_NONE = 255,
};

// Where the colour-correction fields sit in the graphics library's device
// record image.
enum : DWORD {
  PDEV_OFF_DOCSTATE = 7921,
  PDEV_OFF_COLORCLASS = 8016,
  PDEV_OFF_DITHERLIST = 9812,
  PDEV_OFF_PALETTEINIT = 9864,
};
static_assert(PDEV_OFF_PALETTEINIT + 4 * CCCLASS_COUNT <= PDEV_OFF_OUTBUF);

// Page flag: job headers written (palettes built on this page survive).
constexpr BYTE DOCSTATE_HEADERS_WRITTEN = 0x02;

struct DRVCCSTATE {
  PDLSTATE* pdl;              // required
  BYTE* pColorClass;          // current object class, CCCLASS_NONE for none
  DWORD* pPaletteInit;        // CCCLASS_COUNT flags, one per class
  BYTE* pDocState;            // page flags; null: headers not written
  DITHERLIST** ppDitherList;  // the document's dither list (monochrome)
};

// Points the view at the device record image the writers' view was bound
// to (rec->pHost, PDL_BindPdev).
void DRVCC_BindPdev(DRVCCSTATE* cc, PDLSTATE* rec);

// Static tables.
constexpr DWORD CC_CID_MAX = 11;
struct CCCIDCOMMAND {
  BYTE cb;
  BYTE bPatch;  // position of the colour-space byte, 0: none
  BYTE ab[CC_CID_MAX];
};
extern const CCCIDCOMMAND CCCIDCommands[CCCLASS_COUNT];
extern const BYTE PCLColorMaps[8];
extern const BYTE ColorDithers[5];
extern const BYTE MonoDithers[5];

// Declares the class of what is drawn next: TRUE at once when it is current;
// otherwise the class's colour correction is set and the class becomes
// current when that succeeds. FALSE for a missing record or a class outside
// 0..9.
BOOL DRVCC_SetObjectType(DRVCCSTATE* cc, LONG objectClass);
BOOL DRVCC_SetColorCorrect(DRVCCSTATE* cc, LONG objectClass);
// Document start on colour devices: PDL_InitColorCorrect.
BOOL DRVCC_Initialize(DRVCCSTATE* cc);
// TRUE when every class prints in gray.
BOOL DRVCC_AllObjectsGrayscale(ENVDEVMODE* dm);

// Clears the palette flags (when the view has them) and reserves 0..9.
void PDL_InitColorCorrect(DRVCCSTATE* cc);
BOOL PCLReservePalette(PDLSTATE* rec, LONG id);
void PDL_ResetPaletteArray(DRVCCSTATE* cc);
void PDL_PrepPaletteSelect(DRVCCSTATE* cc);
BOOL PDL_PalInitialized(const DRVCCSTATE* cc, LONG objectClass);
BOOL PDL_SelectPalette(DRVCCSTATE* cc, LONG objectClass);
void PDL_InitPalette(DRVCCSTATE* cc, const CCRECORD* record, LONG objectClass);
// The record serving a class under the devmode's colour-correction mode.
const CCRECORD* DRVCC_RecordOf(const ENVDEVMODE* dm, LONG objectClass);

BOOL SetRendAlg(DRVCCSTATE* cc, const CCRECORD* record, LONG objectClass);
BOOL SetColorMap(DRVCCSTATE* cc, const CCRECORD* record, LONG objectClass);
BOOL WriteCID(DRVCCSTATE* cc, LONG objectClass, BOOL unused);
BYTE GetKeywordSelection(DRVCCSTATE* cc, LONG colorSpace);
BOOL PCLSetDither(PDLSTATE* rec, LONG algorithm);
