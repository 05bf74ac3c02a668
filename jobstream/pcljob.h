// The PCL 5 and HP-GL/2 commands that frame the document, each physical
// page and each N-up sub-page. The sheet sequencing decides what to select
// and when; these writers turn a page selection into bytes and remember what
// was sent in the job's sheet selection so that unchanged settings are not
// repeated.
#pragma once

#include "plat/base.h"
#include "render/common/layout.h"

struct _UMPDDATA;

// Duplex command parameter by dmDuplex (1 simplex 0, 2 long edge 2, 3 short edge 1).
extern const LONG PCL5_DuplexCodes[4];

void PDL_WriteDocHeader(_UMPDDATA* record);
void PDL_WriteDocFooter(_UMPDDATA* record);
void PDL_SendPageHeader(_UMPDDATA* record, PAGEINFO* page);
void PDL_SendPageFooter(_UMPDDATA* record, WORD unused);
BOOL PDL_WriteSubPageHeader(_UMPDDATA* record);
BOOL PDL_WriteSubPageFooter(_UMPDDATA* record);
BOOL PDL_WritePageType(_UMPDDATA* record, const char* text, LONG length);
void PDL_NupOffsetRegist(_UMPDDATA* record, LONG x, LONG y, LONG orientation, LONG offsetX, LONG offsetY,
                         LONG counter);

// Internal writers, visible for the sort replay and the tests.
BOOL PCL5_WriteReset(_UMPDDATA* record);
BOOL PCL5_WriteUnitsOfMeasure(_UMPDDATA* record, LONG n);
BOOL PCL5_WriteResolution(_UMPDDATA* record, LONG n);
BOOL PCL5_WritePaperTraySelect(_UMPDDATA* record, LONG n);
BOOL PCL5_WriteOutputBinSelect(_UMPDDATA* record, LONG n);
BOOL PCL5_WriteLeftOffsetRegistration(_UMPDDATA* record, LONG n);
BOOL PCL5_WriteTopOffsetRegistration(_UMPDDATA* record, LONG n);
void PCL5_WriteHPGLDefaults(_UMPDDATA* record);
void PCL5_PageSelect(_UMPDDATA* record, PAGEINFO* page);
// Lines per inch and top-margin lines for a printable top offset (1/720 inch).
void PCL5_TopMarginSelect(LONG top, LONG* linesPerInch, LONG* lines);
// The orientation code 0..3 and the picture-frame size for a selection.
LONG PCL5_OrientationSelect(_UMPDDATA* record, const PAGEINFO* page, LONG* width, LONG* height);
void PCL5_TraySelect(_UMPDDATA* record, const PAGEINFO* page);
void PCL5_WriteHPGLPageHeader(_UMPDDATA* record);
void PCL5_InitHPGLScale(_UMPDDATA* record);
void PCL5_CheckMixOrientPrinting(_UMPDDATA* record, LONG orientation, LONG* dx, LONG* dy);
void PCL5_CheckDuplexPrinting(_UMPDDATA* record, LONG counter, LONG* dx, LONG* dy);
void PCL5_CheckReversePrinting(_UMPDDATA* record, LONG* dx, LONG* dy);
void PCL5_WriteOffsetRegist(_UMPDDATA* record, LONG dx, LONG dy);
LONG PCL5_LogicalPageOffset(LONG paperCode, BOOL landscape);
void PCL5_PlacementRegist(_UMPDDATA* record, LONG orientationCode, LONG paperIndex, LONG* u, LONG* z);
void PCL5_WriteOffsetOrigin(_UMPDDATA* record);
