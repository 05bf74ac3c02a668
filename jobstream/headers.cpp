// Framing of the job: the PJL job header and the PCL document header once
// per job, the previous page's footer and the new page's header at every page
// start, the document footer and the PJL job footer at the end, with the
// plug-in's header and footer hooks in their places.
#include "config/drvmem.h"
#include "config/oembridge.h"
#include "jobstream/insertpages.h"
#include "jobstream/pcljob.h"
#include "jobstream/pjl.h"
#include "jobstream/sequence.h"
#include "jobstream/sortfile.h"
#include "jobstream/umpd.h"

void OEMUpdateSessionHandles(_UMPDDATA*) {}

BOOL WriteHeaders(_UMPDDATA* record) {
  if (!record) return FALSE;
  // The headers format into a buffer of their own; when none can be had
  // they use the record's.
  BYTE* kept = record->pCmdBuf;
  BYTE* fresh = static_cast<BYTE*>(DrvAlloc(UMPD_CMDBUF_SIZE));
  if (fresh) record->pCmdBuf = fresh;

  OEMUpdateSessionHandles(record);
  record->bOutputMode = OUTPUTMODE_UNKNOWN;
  if (!(record->bDocState & DOCSTATE_PAGESTARTED)) {
    record->bDocState |= DOCSTATE_PAGESTARTED;
    if (!(record->bDocState & DOCSTATE_HEADERSDONE)) {
      record->bDocState |= DOCSTATE_HEADERSDONE;
      WriteJobHeader(record);
      WriteDocHeader(record);
    }
  }
  WritePageFooter(record);
  WritePageHeader(record);
  record->bDocState |= DOCSTATE_PAGEHEADERS;

  if (fresh) {
    record->pCmdBuf = kept;
    DrvFree(fresh);
  }
  return TRUE;
}

LONG WriteJobHeader(_UMPDDATA* record) {
  if (!record || !record->pDevmode) return 0;
  PDL_WriteJobHeader(record);
  UMPD_PrepareHook(record);
  return OEMPJLCustJobHeader(record->pDevmode);
}

void WriteDocHeader(_UMPDDATA* record) {
  if (!record || !record->pDevmode) return;
  PDL_WriteDocHeader(record);
  UMPD_PrepareHook(record);
  OEMPDLCustJobHeader(record->pDevmode);
  const DWORD booklet = UMPD_ReorderFlags(record) & REORDER_BOOKLET_MASK;
  if (record->pDevmode->dm.dmDuplex != 0 && (booklet == 1 || booklet == 4))
    record->bInsertFlags |= INSFLAG_BOOKLET_DUPLEX;
  if (SORT_Recording(record)) {
    SORTWriteTags(record, SORTTAG_JOBHEADER);
    SORTWriteTags(record, SORTTAG_END);
  }
}

void WriteDocFooter(_UMPDDATA* record) {
  if (!record) return;
  if (SORT_Recording(record)) SORTWriteTags(record, SORTTAG_JOBFOOTER);
  PDL_WriteDocFooter(record);
  ClearInsertPages(&record->insertList);
  if (SORT_Recording(record)) SORTWriteTags(record, SORTTAG_END);
}

void WriteJobFooter(_UMPDDATA* record) {
  if (!record || !record->pDevmode) return;
  UMPD_PrepareHook(record);
  PDL_WriteJobFooter(record, OEMPJLCustJobFooter(record->pDevmode));
}
