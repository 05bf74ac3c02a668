// Sheet and page sequencing: physical sheets, their sides and the N-up cells
// on each side; forced ejects, blank cells and sides, inserted sheets and
// covers, and the completion of the last sheet at the end of the job.
#pragma once

#include "jobstream/insertpages.h"
#include "plat/base.h"
#include "render/common/layout.h"

struct _UMPDDATA;

// Page bits of the job record.
enum : BYTE {
  PAGEBIT_HEADER = 0x1,      // page header sent; the side is open
  PAGEBIT_SUPPRESSED = 0x2,  // the side's header was suppressed (blank side)
  PAGEBIT_SUBPAGE = 0x4,     // a sub-page is open
};

// Bytes of the page-type command text and of each of its two parts.
enum : int {
  PAGETYPE_TEXT_BYTES = 255,
  PAGETYPE_PART_BYTES = 120,
};

BOOL WritePageHeader(_UMPDDATA* record);
BOOL WritePageFooter(_UMPDDATA* record);
void WriteJobCleanUp(_UMPDDATA* record);

void DeterminePageSelection(_UMPDDATA* record, PAGEINFO* page);
void DetermineTraySelections(_UMPDDATA* record, PAGEINFO* page);

void WriteSubPageHeader(_UMPDDATA* record, BOOL blank);
void WriteSubPageFooter(_UMPDDATA* record, BOOL blank);
void WriteBlankSubPages(_UMPDDATA* record, LONG count);

void SendPageHeader(_UMPDDATA* record, PAGEINFO* page, BOOL suppress);
void SendPageFooter(_UMPDDATA* record, WORD argument);
void WritePageType(_UMPDDATA* record, const PAGEINFO* page);

BOOL ForcedPageEject(_UMPDDATA* record, const PAGEINFO* page);
BOOL CheckPrintInsertionEndTask(_UMPDDATA* record, PAGEINFO* page);
void PerformInsertion(_UMPDDATA* record, PAGEINFO* page);
INSERTPAGE* GetNextInsertPageByMethod(_UMPDDATA* record, BOOL printed, LONG firstPage, LONG endPage);
void PerformSheetInsertion(_UMPDDATA* record, PAGEINFO* page, INSERTPAGE* insert);
void FinishLastSheet(_UMPDDATA* record);
void SetOptBackCover(_UMPDDATA* record, const PAGEINFO* page);
void PerformBackCover(_UMPDDATA* record, PAGEINFO* page);
// TRUE while a whole-job booklet is recorded: its blank inserted sheets are
// recorded after its last sheet, by DeferredBlankInsertions.
BOOL BookletDefersBlankSheets(const _UMPDDATA* record);
void DeferredBlankInsertions(_UMPDDATA* record, PAGEINFO* page);
// The number of sheets DeferredBlankInsertions records.
LONG DeferredBlankSheets(const _UMPDDATA* record);
