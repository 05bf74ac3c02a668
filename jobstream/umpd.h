// Orrisvc's per-job device record. Its first part mirrors the fields of
// Orrigfx's device record that the job stream needs, refreshed from every
// device-record image (SPLWRITE_PDEV), so that this library's instances of
// the command writers and the state cache run on it with the same meanings.
//
// The writers reach the record through a PDLSTATE view (see
// render/common/pdlstate.h) kept at the end of the record: UMPD_State gives
// it. The view points at the record's own fields where the record keeps
// them and at the record's local store for the rest; its output routine is
// the job's DevWrite.
#pragma once

#include <cstddef>

#include "config/ddijob.h"
#include "config/envdevmode.h"
#include "jobstream/insertpages.h"
#include "jobstream/spljob.h"
#include "plat/base.h"
#include "render/common/layout.h"
#include "render/common/pdlstate.h"

struct SORTINFO;   // the sort layer's per-job state
struct DITHERLIST; // halftones for the watermark on monochrome devices

// Offsets into the device-record image (PDEV) that CopyDeviceInfo reads. The
// ones the writers share are those of render/common/pdlstate.h.
constexpr DWORD UMPD_PDEV_PRINTER = 12;
constexpr DWORD UMPD_PDEV_PAPERFORMAT = 28;
constexpr DWORD UMPD_PDEV_WORDS = 160;  // five u32 at 160, 164, 168, 172, 176
constexpr DWORD UMPD_PDEV_WORD_COUNT = 5;
constexpr DWORD UMPD_PDEV_DOCFLAGS = 220;
constexpr DWORD UMPD_PDEV_PAGESSENT = 228;
constexpr DWORD UMPD_PDEV_COMMENTLEVEL = 236;
constexpr DWORD UMPD_PDEV_BYTES = 280;  // 4 bytes
constexpr DWORD UMPD_PDEV_FIELD7852 = 7852;
constexpr DWORD UMPD_PDEV_FIELD7856 = 7856;
constexpr DWORD UMPD_PDEV_FIELD7907 = 7907;
constexpr DWORD UMPD_PDEV_FIELD7908 = 7908;
constexpr DWORD UMPD_PDEV_FIELD7909 = 7909;
constexpr DWORD UMPD_PDEV_FIELD7912 = 7912;
constexpr DWORD UMPD_PDEV_FIELD7916 = 7916;
constexpr DWORD UMPD_PDEV_BYTE7920 = 7920;
constexpr DWORD UMPD_PDEV_OUTPUTMODE = 7928;
constexpr DWORD UMPD_PDEV_STATEBITS = 7932;
constexpr DWORD UMPD_PDEV_PENCOLORS = 7940;  // 12 bytes
constexpr DWORD UMPD_PDEV_PEN = 7960;
constexpr DWORD UMPD_PDEV_LINECAP = 8004;
constexpr DWORD UMPD_PDEV_LINEJOIN = 8005;
constexpr DWORD UMPD_PDEV_MITERLIMIT = 8006;
constexpr DWORD UMPD_PDEV_OBJECTCLASS = 8016;
constexpr DWORD UMPD_PDEV_LASTPATTERN = 8048;
constexpr DWORD UMPD_PDEV_LAYOUT = 8056;
constexpr DWORD UMPD_PDEV_SIZE = 11952;
static_assert(UMPD_PDEV_PAPERFORMAT == DWORD(PDEV_OFF_PAPERFORMAT));
static_assert(UMPD_PDEV_DOCFLAGS == DWORD(PDEV_OFF_DOCFLAGS));
static_assert(UMPD_PDEV_COMMENTLEVEL == DWORD(PDEV_OFF_COMMENTLEVEL));
static_assert(UMPD_PDEV_OUTPUTMODE == DWORD(PDEV_OFF_OUTPUTMODE));
static_assert(UMPD_PDEV_STATEBITS == DWORD(PDEV_OFF_STATEBITS));
static_assert(UMPD_PDEV_PENCOLORS == DWORD(PDEV_OFF_PENCOLORS));
static_assert(UMPD_PDEV_PEN == DWORD(PDEV_OFF_PEN));
static_assert(UMPD_PDEV_LINECAP == DWORD(PDEV_OFF_LINECAP));
static_assert(UMPD_PDEV_LINEJOIN == DWORD(PDEV_OFF_LINEJOIN));
static_assert(UMPD_PDEV_MITERLIMIT == DWORD(PDEV_OFF_MITERLIMIT));
static_assert(UMPD_PDEV_LASTPATTERN == DWORD(PDEV_OFF_LASTPATTERN));
static_assert(UMPD_PDEV_LAYOUT == DWORD(PDEV_OFF_LAYOUT));
static_assert(UMPD_PDEV_SIZE == DWORD(PDEV_SIZE) && UMPD_PDEV_SIZE == SPLWRITE_PDEV_SIZE);
static_assert(UMPD_PDEV_LAYOUT + sizeof(LAYOUT) <= UMPD_PDEV_SIZE);

// Document flags (the image of the device record's flags word).
enum : DWORD {
  UMPD_DOC_OPEN = 0x01,
  UMPD_DOC_WRITEERROR = 0x02,  // sticky: every later DevWrite fails
};

// Command-buffer size of the record (the writers' scratch buffer).
constexpr DWORD UMPD_CMDBUF_SIZE = PDL_CMDBUF_SIZE;

struct _UMPDDATA {
  ENVDEVMODE* pDevmode;     // the job's own devmode copy
  LAYOUT layout;            // image, by CopyLayout
  BYTE* pCmdBuf;            // 1024-byte scratch buffer of the writers
  BYTE bOutputMode;         // OUTPUTMODE (image)
  BYTE abDevBytes[4];       // image of PDEV+280
  DWORD adwDevWords[UMPD_PDEV_WORD_COUNT];  // image of PDEV+160..176
  DWORD dwDocFlags;         // image of PDEV+220, UMPD_DOC_*
  HANDLE hPrinter;          // printer used for output
  PAPERFORMAT paperFormat;  // image of PDEV+28
  LONG lPagesSent;          // image of PDEV+228
  BYTE bDevByte7920;        // image of PDEV+7920
  WORD wLastPattern;        // image of PDEV+8048 (last pattern id)
  BYTE bObjectClass;        // image of PDEV+8016 (colour object class)
  DWORD adwPenColor[3];     // image of PDEV+7940
  SHORT sPen;               // image of PDEV+7960
  DWORD dwStateBits;        // PDL_STATEBITS, image of PDEV+7932
  LONG lSubPageCounter;     // logical pages finished since the last sheet reset (mailbox)
  BYTE bCommentLevel;       // image of PDEV+236
  BYTE* pXfer[3];           // red, green, blue transfer tables (monochrome devices)
  BYTE bField7852;          // image of PDEV+7852
  DWORD dwField7856;        // image of PDEV+7856
  WORD wPageFooterArg;      // page-footer argument; nothing sets it
  BYTE bField7907;          // images of PDEV+7907, +7908, +7909
  BYTE bField7908;
  BYTE bField7909;
  DWORD dwField7912;        // image of PDEV+7912
  DWORD dwField7916;        // image of PDEV+7916
  SPLJOB* pJob;             // back pointer, set at every entry
  SORTINFO* pSortInfo;      // the sort layer's state
  PAGEINFO sheetSel;        // what was last selected for the sheet now open
  DOCSTATE bDocState;       // DOCSTATE (mailbox)
  INSERTPAGELIST insertList;
  INSERTPAGE* pCurInsert;   // insertion being processed, or 0
  BYTE bInsertFlags;        // INSFLAG_*
  BYTE abLineAttr[3];       // images of PDEV+8004, +8005, +8006 (cap, join, miter limit)
  DITHERLIST* pDitherList;  // watermark halftones, or 0
  BYTE bPageBits;           // PAGEBIT_*

  // The writers' view of this record and the store for the cached values the
  // record does not keep itself (bound by CreateUMPDDev).
  PDLSTATE state;
  PDLLOCALSTATE local;
};

static_assert(sizeof(void*) == 4);
static_assert(offsetof(_UMPDDATA, pDevmode) == 0);
static_assert(offsetof(_UMPDDATA, layout) == 4);
static_assert(offsetof(_UMPDDATA, pCmdBuf) == 596);
static_assert(offsetof(_UMPDDATA, bOutputMode) == 600);
static_assert(offsetof(_UMPDDATA, abDevBytes) == 601);
static_assert(offsetof(_UMPDDATA, adwDevWords) == 608);
static_assert(offsetof(_UMPDDATA, dwDocFlags) == 628);
static_assert(offsetof(_UMPDDATA, hPrinter) == 632);
static_assert(offsetof(_UMPDDATA, paperFormat) == 636);
static_assert(offsetof(_UMPDDATA, lPagesSent) == 668);
static_assert(offsetof(_UMPDDATA, adwPenColor) == 680);
static_assert(offsetof(_UMPDDATA, dwStateBits) == 696);
static_assert(offsetof(_UMPDDATA, lSubPageCounter) == 700);
static_assert(offsetof(_UMPDDATA, pXfer) == 708);
static_assert(offsetof(_UMPDDATA, pJob) == 744);
static_assert(offsetof(_UMPDDATA, sheetSel) == 752);
static_assert(offsetof(_UMPDDATA, bDocState) == 828);
static_assert(offsetof(_UMPDDATA, insertList) == 832);
static_assert(offsetof(_UMPDDATA, bPageBits) == 856);
static_assert(offsetof(_UMPDDATA, state) == 860);
// The settings interface reads the running job through the devmode's run-time
// pointer by the offsets of config/ddilayout.h; they must be this record's.
static_assert(offsetof(_UMPDDATA, layout) == JOB_LAYOUT_OFFSET);
static_assert(offsetof(_UMPDDATA, lPagesSent) == JOB_PAGES_SENT_OFFSET);
static_assert(sizeof(LAYOUT) == LAYOUT_SIZE);
static_assert(offsetof(LAYOUT, bKeepOrientation) == LAYOUT_KEEPS_ORIENT);
static_assert(offsetof(LAYOUT, nSubPages) == LAYOUT_SUBPAGES);
static_assert(offsetof(LAYOUT, pageInfo) == LAYOUT_PAGEINFO);
static_assert(offsetof(PAGEINFO, lOrientation) == 4 * PAGEINFO_ORIENTATION);
static_assert(offsetof(PAGEINFO, lDuplex) == 4 * PAGEINFO_DUPLEX);

// The writers' view of the record (bound at creation).
inline PDLSTATE* UMPD_State(_UMPDDATA* record) { return record ? &record->state : nullptr; }
// The record behind a writers' view bound by CreateUMPDDev.
inline _UMPDDATA* UMPD_FromState(PDLSTATE* rec) { return rec ? static_cast<_UMPDDATA*>(rec->pHost) : nullptr; }

// The layout's reorder word: non-zero when the job is imposed by reordering.
inline REORDERFLAGS UMPD_ReorderFlags(const _UMPDDATA* record) {
  return static_cast<REORDERFLAGS>(record->layout.aSel[SEL_REORDER]);
}

// ---- Entry-point helpers of the job record --------------------------------

BOOL ValidPrinterHandle(HANDLE printer);
void WritePDLCommentToReg(HANDLE printer);
_UMPDDATA* CreateUMPDDev();
// Binds the record's writers' view (done by CreateUMPDDev; again after a
// record was copied).
void UMPD_BindState(_UMPDDATA* record);
BOOL CopyDeviceInfo(HANDLE printer, _UMPDDATA* record, const BYTE* image);
BOOL UMPD_AttachLongPrinterName(HANDLE printer, ENVDEVMODE* devmode);
BOOL StoreJobName(_UMPDDATA* record, const WCHAR* name, DWORD characters);
// Mailbox: job -> record and record -> job.
void SplUpdateUMData(SPLJOB* job, _UMPDDATA* record);
void SplUpdateUMlpDev(SPLJOB* job, _UMPDDATA* record);
// Points the devmode's run-time back pointer at the record and its plug-in
// data pointer at its byte 484 (or null), as every plug-in hook needs.
void UMPD_PrepareHook(_UMPDDATA* record);
LONG PDLWriteCompressedScan(void* a, void* b, void* c, LONG d, void* e);

// Exported output routine of the plug-in's legacy header hooks.
SPLAPI LONG PDLDeviceWrite(ENVDEVMODE* devmode, const BYTE* bytes, LONG length);

// ---- Output sink ------------------------------------------------------------

BOOL DevWrite(_UMPDDATA* record, const void* bytes, LONG length);
BOOL DevWriteADS(_UMPDDATA* record, const void* data, DWORD length, WORD code);

// ---- Headers and footers ----------------------------------------------------

BOOL WriteHeaders(_UMPDDATA* record);
LONG WriteJobHeader(_UMPDDATA* record);
void WriteDocHeader(_UMPDDATA* record);
void WriteDocFooter(_UMPDDATA* record);
void WriteJobFooter(_UMPDDATA* record);
void OEMUpdateSessionHandles(_UMPDDATA* record);
