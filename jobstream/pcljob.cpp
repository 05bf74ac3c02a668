// PCL 5 job, page and sub-page commands of the job stream.
#include "jobstream/pcljob.h"

#include <cstdint>
#include <cstring>

#include "config/devinfo.h"
#include "config/envdevmode.h"
#include "jobstream/pjl.h"
#include "jobstream/sequence.h"
#include "jobstream/sortfile.h"
#include "jobstream/umpd.h"
#include "render/common/colorcc.h"
#include "render/common/pdlstate.h"

// dmDuplex 2 (DMDUP_VERTICAL) binds on the long edge ("<ESC>&l1S"), 3
// (DMDUP_HORIZONTAL) on the short edge ("<ESC>&l2S").
const LONG PCL5_DuplexCodes[4] = {0, 0, 1, 2};

namespace {

PDLSTATE* S(_UMPDDATA* record) { return UMPD_State(record); }

BOOL NupOn(const _UMPDDATA* record) { return record->layout.nSubPages >= 0; }

// The paper format the page commands use: the job's own without N-up, the
// layout's sheet with it.
const PAPERFORMAT& PageFormat(const _UMPDDATA* record) {
  return NupOn(record) ? record->layout.sheet : record->paperFormat;
}

// Sub-pages per sheet side for side arithmetic (1 without N-up).
LONG PerSide(const _UMPDDATA* record) {
  const LONG n = record->layout.nSubPages;
  return n > 0 ? n : 1;
}

// a x 1016 / 720 within the range of a LONG.
LONG ToPlotterUnits(LONG a) {
  int64_t v = static_cast<int64_t>(a) * 1016 / 720;
  if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  if (v < -0x7FFFFFFF) v = -0x7FFFFFFF;
  return static_cast<LONG>(v);
}

BOOL Fixed(_UMPDDATA* record, const char* format, LONG n) {
  if (!record) return FALSE;
  return PDL_WriteF(S(record), nullptr, format, static_cast<int>(n));
}

}  // namespace

// ---- Fixed writers --------------------------------------------------------------

BOOL PCL5_WriteReset(_UMPDDATA* record) { return record ? PDL_Write(S(record), "\x1b" "E", 2) : FALSE; }
BOOL PCL5_WriteUnitsOfMeasure(_UMPDDATA* record, LONG n) { return Fixed(record, "\x1b&u%dD", n); }
BOOL PCL5_WriteResolution(_UMPDDATA* record, LONG n) { return Fixed(record, "\x1b*t%dR", n); }
BOOL PCL5_WritePaperTraySelect(_UMPDDATA* record, LONG n) { return Fixed(record, "\x1b&l%dH", n); }
BOOL PCL5_WriteOutputBinSelect(_UMPDDATA* record, LONG n) { return Fixed(record, "\x1b&l%dG", n); }
BOOL PCL5_WriteLeftOffsetRegistration(_UMPDDATA* record, LONG n) { return Fixed(record, "\x1b&l%dU", n); }
BOOL PCL5_WriteTopOffsetRegistration(_UMPDDATA* record, LONG n) { return Fixed(record, "\x1b&l%dZ", n); }

// ---- Document header and footer -------------------------------------------------

void PCL5_WriteHPGLDefaults(_UMPDDATA* record) {
  PDLSTATE* rec = S(record);
  PDL_SwitchToHPGL(rec);
  PDL_Write(rec, "WU0LT0,10,1;LTPW0", 17);
  PDL_Write(rec, "TR0CF2", 6);
  if (PDL_IsColor(rec)) PDL_Write(rec, "PC0,0,0,0SP0", 12);
  SetHPGLLineCap(rec, *rec->pLineCap);
  SetHPGLLineJoin(rec, *rec->pLineJoin);
  SetHPGLMiterLimit(rec, *rec->pMiterLimit);
  PDL_Write(rec, "LO21DT\x03,1", 9);
  PDL_Write(rec, "PP1", 3);
  PDL_SwitchToPCL(rec);
}

void PDL_WriteDocHeader(_UMPDDATA* record) {
  if (!record || !record->pDevmode) return;
  PDLSTATE* rec = S(record);
  const ENVDEVMODE* dm = record->pDevmode;
  const LONG n = dm->dm.dmPrintQuality;
  WritePDLEnterPCL(rec);
  PCL5_WriteReset(record);
  PDL_SwitchToPCL(rec);
  const BOOL color = PDL_IsColor(rec);
  if (color) {
    if (DRVCC_AllObjectsGrayscale(record->pDevmode)) WriteMonoPrint(rec);
    WriteColorCID24(rec);
  }
  PCL5_WriteUnitsOfMeasure(record, n);
  PCL5_WriteResolution(record, n);
  if (color) WriteRenderAlgorithm(rec, 7);
  WriteDeleteAllFonts(rec);
  if (color) {
    // Colour-correction start-up: palettes 0 to 9 reserved, one per object
    // class, for the graphics library's drawing.
    DRVCCSTATE cc = {rec, &record->bObjectClass, nullptr, &record->bDocState, &record->pDitherList};
    DRVCC_Initialize(&cc);
  }
  PCL5_WriteHPGLDefaults(record);
  WriteNumberOfCopies(rec, dm->dm.dmCopies);
}

void PDL_WriteDocFooter(_UMPDDATA* record) {
  if (!record) return;
  WriteDeleteAllFonts(S(record));
  PCL5_WriteReset(record);
  PCL5_WriteEndJob(record);
}

// ---- Page header ------------------------------------------------------------------

void PCL5_TopMarginSelect(LONG top, LONG* linesPerInch, LONG* lines) {
  LONG lpi = top < 150 ? 6 : 4;
  LONG n;
  if (top == 0) {
    n = 0;
  } else if (top <= 180) {
    n = 1;
  } else {
    lpi = 48;
    n = static_cast<LONG>((2 * static_cast<int64_t>(top) + 29) / 30);
  }
  if (linesPerInch) *linesPerInch = lpi;
  if (lines) *lines = n;
}

LONG PCL5_OrientationSelect(_UMPDDATA* record, const PAGEINFO* page, LONG* width, LONG* height) {
  const ENVDEVMODE* dm = record->pDevmode;
  LONG landscape;
  if (NupOn(record)) {
    landscape = record->layout.bKeepOrientation ? 1 : 0;
    if (page->lOrientation == 1) landscape = !landscape;
  } else {
    landscape = page->lOrientation != 1;
  }
  const PAPERFORMAT& pf = PageFormat(record);
  if (width) *width = pf.cxPrintable;
  if (height) *height = pf.cyPrintable;
  const LONG reverse = (dm->priv.bOrientation & 0x1) ? 1 : 0;
  LONG code = 2 * reverse + landscape;
  if (page->lOrientation == 2 && (dm->priv.bOutputFlags & 0x08)) code = (landscape && !reverse) ? 3 : 1;
  return code;
}

// The PCL logical page starts a fixed distance in from the paper's left
// edge as the page is viewed: 0.25 inch in portrait and 0.2 inch in
// landscape on the inch sizes, 71 and 59 dots at 300 dpi on the metric
// ones (and on papers the printer knows by another code, the inch values).
LONG PCL5_LogicalPageOffset(LONG paperCode, BOOL landscape) {
  static const LONG kMetric[] = {25, 26, 27, 45, 46, 71, 72, 90, 91, 100};
  BOOL metric = FALSE;
  for (LONG c : kMetric) metric = metric || c == paperCode;
  const LONG dots = landscape ? (metric ? 59 : 60) : (metric ? 71 : 75);
  return (dots * 24 + 5) / 10;  // decipoints
}

// The registration that moves PCL x = 0 (device pixel 0 of the page or
// sheet) from the logical page's edge to the left edge of the printable
// area, along the paper's edges (U across, Z along the portrait page) for
// the orientation code sent.
void PCL5_PlacementRegist(_UMPDDATA* record, LONG orientationCode, LONG paperIndex, LONG* u, LONG* z) {
  *u = *z = 0;
  char code[2] = {};
  const LONG paperCode = GetPaperSelect(record->pDevmode, paperIndex, code, 1);
  const LONG shift = PageFormat(record).xPrintOffset -
                     PCL5_LogicalPageOffset(code[0] ? paperCode : 0, (orientationCode & 1) != 0);
  switch (orientationCode & 3) {
    case 1: *z = -shift; break;
    case 2: *u = -shift; break;
    case 3: *z = shift; break;
    default: *u = shift; break;
  }
}

void PCL5_PageSelect(_UMPDDATA* record, PAGEINFO* p) {
  if (!record || !record->pDevmode || !p) return;
  PDLSTATE* rec = S(record);
  PAGEINFO& sheet = record->sheetSel;
  LONG lpi = 0, lines = 0;
  PCL5_TopMarginSelect(PageFormat(record).yPrintOffset, &lpi, &lines);
  LONG width = 0, height = 0;
  const LONG orientation = PCL5_OrientationSelect(record, p, &width, &height);
  char code[2] = {};
  const LONG paperCode = GetPaperSelect(record->pDevmode, p->lPaperIndex, code, 1);
  if (paperCode == -1) return;
  if (code[0] == 0) {
    // A paper without a code (a custom size) has no paper-size command: the
    // printer keeps the paper it has, and only the orientation is set.
    if (p->lPaperId != sheet.lPaperId || p->lOrientation != sheet.lOrientation)
      WritePageOrientation(rec, orientation, lpi, lines);
    sheet.lPaperId = p->lPaperId;
    sheet.lOrientation = p->lOrientation;
  } else if (p->lPaperId != sheet.lPaperId) {
    WritePageSelect(rec, paperCode, orientation, lpi, lines);
    sheet.lPaperId = p->lPaperId;
    sheet.lOrientation = p->lOrientation;
  } else if (p->lOrientation != sheet.lOrientation) {
    WritePageOrientation(rec, orientation, lpi, lines);
    sheet.lOrientation = p->lOrientation;
  }
  if (p->lDuplex != sheet.lDuplex) {
    // A duplex value outside 1..3 has no command.
    if (p->lDuplex > 0 && p->lDuplex < 4) WriteSimplexDuplex(rec, PCL5_DuplexCodes[p->lDuplex]);
    sheet.lDuplex = p->lDuplex;
  }
  if (!NupOn(record)) {
    // A page of its own: its pixel 0 at the printable area's edge. (N-up,
    // zoomed and poster sheets add it to each cell's registration.)
    LONG u, z;
    PCL5_PlacementRegist(record, orientation, p->lPaperIndex, &u, &z);
    // The printer mirrors a back side's offsets across the edge the sheet
    // turns over: given mirrored, they keep pixel 0 at the back side's own
    // printable edge.
    if ((static_cast<DWORD>(record->lSubPageCounter) % 2) == 1) {
      if (p->lDuplex == 2) u = -u;
      if (p->lDuplex == 3) z = -z;
    }
    PCL5_WriteLeftOffsetRegistration(record, u);
    PCL5_WriteTopOffsetRegistration(record, z);
  }
  PDL_Write(rec, "\x1b&a0P", 5);
  WritePictureFrame(rec, width, height);
  sheet.lPaperLength = p->lPaperLength;
  sheet.lPaperWidth = p->lPaperWidth;
}

void PCL5_TraySelect(_UMPDDATA* record, const PAGEINFO* p) {
  if (p->lTraySelect != record->sheetSel.lTraySelect)
    PCL5_WritePaperTraySelect(record, p->lTraySelect == -1 ? 1 : p->lTraySelect);
}

void PCL5_InitHPGLScale(_UMPDDATA* record) {
  PDLSTATE* rec = S(record);
  ClearHPGLScale(rec);
  const PAPERFORMAT& pf = PageFormat(record);
  PDL_WriteF(rec, nullptr, "IP0,%ld,%ld,0;", static_cast<long>(ToPlotterUnits(pf.cyPrintable)),
             static_cast<long>(ToPlotterUnits(pf.cxPrintable)));
}

void PCL5_WriteHPGLPageHeader(_UMPDDATA* record) {
  PDLSTATE* rec = S(record);
  PDL_SwitchToHPGL(rec);
  ClearHPGLClipping(rec);
  PCL5_InitHPGLScale(record);
  PDL_SwitchToPCL(rec);
}

void PDL_SendPageHeader(_UMPDDATA* record, PAGEINFO* p) {
  if (!record || !record->pDevmode || !p) return;
  if (UMPD_ReorderFlags(record) != 0) {
    // A reordered job repeats every selection on a front side; a back side
    // keeps the sheet's paper, duplex and source.
    PAGEINFO& sheet = record->sheetSel;
    SetPaperInfoToUnknown(&sheet);
    const DWORD sides = p->lDuplex >= 2 ? 2 : 1;
    const DWORD side = (static_cast<DWORD>(record->lSubPageCounter) / static_cast<DWORD>(PerSide(record))) % sides;
    if (side == 1) {
      sheet.lPaperId = p->lPaperId;
      sheet.lDuplex = p->lDuplex;
      sheet.lTraySelect = p->lTraySelect;
    }
  }
  PDLSTATE* rec = S(record);
  PDL_ForcePCL(rec);
  PCL5_PageSelect(record, p);
  PCL5_WriteOutputBinSelect(record, p->lBinSelect);
  PCL5_TraySelect(record, p);
  WritePresentation(rec, 0);
  if (!NupOn(record)) PCL5_WriteHPGLPageHeader(record);
}

void PDL_SendPageFooter(_UMPDDATA* record, WORD) {
  if (!record) return;
  PDL_ForcePCL(S(record));
  WriteFF(S(record));
}

// ---- Sub-pages --------------------------------------------------------------------

void PCL5_WriteOffsetRegist(_UMPDDATA* record, LONG dx, LONG dy) {
  PDL_ForcePCL(S(record));
  PCL5_WriteLeftOffsetRegistration(record, dx);
  PCL5_WriteTopOffsetRegistration(record, dy);
}

void PCL5_CheckMixOrientPrinting(_UMPDDATA* record, LONG orientation, LONG* dx, LONG* dy) {
  LAYOUT& layout = record->layout;
  layout.bRotated = orientation != layout.pageInfo.lOrientation ? 1 : 0;
  if (!layout.bRotated) return;
  const LONG x = *dx, y = *dy;
  const bool keep = layout.bKeepOrientation != 0;
  const bool turnLeft = layout.pageInfo.lOrientation == 2 ? !keep : keep;
  if (turnLeft) {
    *dx = -y;
    *dy = x;
  } else {
    *dx = y;
    *dy = -x;
  }
}

void PCL5_CheckDuplexPrinting(_UMPDDATA* record, LONG counter, LONG* dx, LONG* dy) {
  const LONG duplex = record->layout.pageInfo.lDuplex;
  if (duplex < 2) return;
  const DWORD side = (static_cast<DWORD>(counter) / static_cast<DWORD>(PerSide(record))) % 2;
  if (side == 0) return;
  // The printer mirrors a back side's offsets across the edge the sheet
  // turns over, so that front and back stay in register: across the long
  // edge (the portrait frame's x) for long-edge binding, across the short
  // edge (y) for short-edge binding. The back cells are placed in the back
  // side's own frame, so their offsets are given mirrored.
  if (duplex == 2) *dx = -*dx;
  if (duplex == 3) *dy = -*dy;
}

void PCL5_CheckReversePrinting(_UMPDDATA* record, LONG* dx, LONG* dy) {
  if (!(record->pDevmode->priv.bOrientation & 0x1)) return;
  *dx = -*dx;
  *dy = -*dy;
}

void PDL_NupOffsetRegist(_UMPDDATA* record, LONG x, LONG y, LONG orientation, LONG offsetX, LONG offsetY,
                         LONG counter) {
  if (!record || !record->pDevmode || !NupOn(record)) return;
  const ENVDEVMODE* dm = record->pDevmode;
  const LONG xres = dm->dm.dmPrintQuality, yres = dm->dm.dmYResolution;
  // Without a resolution there is no distance to register.
  if (xres <= 0 || yres <= 0) return;
  LONG dx = static_cast<LONG>((static_cast<int64_t>(x) - offsetX) * 720 / xres);
  LONG dy = static_cast<LONG>((static_cast<int64_t>(y) - offsetY) * 720 / yres);
  const bool keep = record->layout.bKeepOrientation != 0;
  if ((orientation == 1 && !keep) || (orientation != 1 && keep)) {
    const LONG t = dx;
    dx = dy;
    dy = -t;
  }
  PCL5_CheckMixOrientPrinting(record, orientation, &dx, &dy);
  PCL5_CheckReversePrinting(record, &dx, &dy);
  // The sheet's pixel 0 at the printable area's edge, as on a page of its
  // own: the cell lies that far from the sheet's frame corner. The sheet's
  // orientation code, as its page header sent it (from the layout's page
  // information), gives the direction; a back side mirrors it with the
  // cell's offset, which the printer mirrors back.
  const PAGEINFO& sheet = record->layout.pageInfo;
  LONG u, z;
  PCL5_PlacementRegist(record, PCL5_OrientationSelect(record, &sheet, nullptr, nullptr), sheet.lPaperIndex, &u, &z);
  dx += u;
  dy += z;
  PCL5_CheckDuplexPrinting(record, counter, &dx, &dy);
  PCL5_WriteOffsetRegist(record, dx, dy);
}

BOOL PDL_WriteSubPageHeader(_UMPDDATA* record) {
  if (!record || !record->pDevmode || !NupOn(record)) return TRUE;
  PDL_ForcePCL(S(record));
  if (SORT_Recording(record)) {
    PCL5_WriteOffsetOrigin(record);
  } else {
    const LAYOUT& l = record->layout;
    PDL_NupOffsetRegist(record, l.xCellOrg, l.yCellOrg, record->pDevmode->dm.dmOrientation, l.xReduceOff,
                        l.yReduceOff, record->lSubPageCounter);
  }
  PCL5_WriteHPGLPageHeader(record);
  return TRUE;
}

BOOL PDL_WriteSubPageFooter(_UMPDDATA* record) {
  if (record) PDL_ForcePCL(S(record));
  return TRUE;
}

BOOL PDL_WritePageType(_UMPDDATA* record, const char* text, LONG length) {
  if (!record || !text || length < 0) return FALSE;
  return WriteAlphaNumericIDPageSet(S(record), length + 1, text);
}

void PCL5_WriteOffsetOrigin(_UMPDDATA* record) {
  // The registration of a recorded sub-page is computed at replay, for the
  // cell the sub-page finally lands in; the recording marks its place.
  if (!record) return;
  SORTWriteTags(record, SORTTAG_ORIGIN);
  SORTStoreOriginData(record, record->layout.xCellOrg, record->layout.yCellOrg);
  SORTWriteTags(record, SORTTAG_END);
}
