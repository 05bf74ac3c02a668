// The job-stream entry points that Orrigfx calls for every document, the
// job handle and the per-job device record.
#include "jobstream/spljob.h"

#include <cstring>

#include "config/devinfo.h"
#include "config/drvini.h"
#include "config/drvlib.h"
#include "config/drvmem.h"
#include "config/oembridge.h"
#include "config/prnreg.h"
#include "jobstream/insertpages.h"
#include "jobstream/jobtime.h"
#include "jobstream/objsink.h"
#include "jobstream/watermark.h"
#include "jobstream/sortfile.h"
#include "jobstream/sequence.h"
#include "jobstream/umpd.h"
#include "plat/memory.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "render/common/halftone.h"
#include "render/common/layout.h"
#include "render/common/xfer.h"
#include "render/pdev.h"

// The image offsets read here are those of Orrigfx's device record.
static_assert(sizeof(PDEV) == UMPD_PDEV_SIZE);
// CopyDeviceInfo reads the image through these offset constants, not through PDEV members. A field
// moved in PDEV without its constant stops the build here instead of letting a neighbouring field
// be read.
static_assert(offsetof(PDEV, hPrinter) == UMPD_PDEV_PRINTER);
static_assert(offsetof(PDEV, paperFormat) == UMPD_PDEV_PAPERFORMAT);
static_assert(offsetof(PDEV, adwJobText) == UMPD_PDEV_WORDS);
static_assert(offsetof(PDEV, dwDocFlags) == UMPD_PDEV_DOCFLAGS);
static_assert(offsetof(PDEV, cPages) == UMPD_PDEV_PAGESSENT);
static_assert(offsetof(PDEV, bCommentLevel) == UMPD_PDEV_COMMENTLEVEL);
static_assert(offsetof(PDEV, wJob280) == UMPD_PDEV_BYTES);
static_assert(offsetof(PDEV, bJob7852) == UMPD_PDEV_FIELD7852);
static_assert(offsetof(PDEV, dwJob7856) == UMPD_PDEV_FIELD7856);
static_assert(offsetof(PDEV, bJob7907) == UMPD_PDEV_FIELD7907);
static_assert(offsetof(PDEV, bJob7908) == UMPD_PDEV_FIELD7908);
static_assert(offsetof(PDEV, bJob7909) == UMPD_PDEV_FIELD7909);
static_assert(offsetof(PDEV, dwJob7912) == UMPD_PDEV_FIELD7912);
static_assert(offsetof(PDEV, dwJob7916) == UMPD_PDEV_FIELD7916);
static_assert(offsetof(PDEV, bJob7920) == UMPD_PDEV_BYTE7920);
static_assert(offsetof(PDEV, bOutputMode) == UMPD_PDEV_OUTPUTMODE);
static_assert(offsetof(PDEV, dwStateBits) == UMPD_PDEV_STATEBITS);
static_assert(offsetof(PDEV, adwPenColor) == UMPD_PDEV_PENCOLORS);
static_assert(offsetof(PDEV, sPen) == UMPD_PDEV_PEN);
static_assert(offsetof(PDEV, bLineCap) == UMPD_PDEV_LINECAP);
static_assert(offsetof(PDEV, bLineJoin) == UMPD_PDEV_LINEJOIN);
static_assert(offsetof(PDEV, bMiterLimit) == UMPD_PDEV_MITERLIMIT);
static_assert(offsetof(PDEV, layout) == UMPD_PDEV_LAYOUT);
static_assert(offsetof(PDEV, bColorClass) == UMPD_PDEV_OBJECTCLASS);
static_assert(offsetof(PDEV, sLastPatternId) == UMPD_PDEV_LASTPATTERN);

namespace {

// Four separate characters, so there is no terminating zero and sizeof gives 4, the count
// DrvSplStartDoc copies.
constexpr char kSignature[4] = {'K', 'V', 'J', 'B'};
// Characters of the printer-name buffer of UMPD_AttachLongPrinterName (522 bytes).
constexpr DWORD kPrinterNameChars = 261;

// Views two adjacent SPLJOB fields as one JOBTIME. The assert below keeps the switches directly
// behind the 4-byte tick, so reordering those fields fails the build.
JOBTIME* JobTime(SPLJOB* job) { return reinterpret_cast<JOBTIME*>(&job->startTick); }
static_assert(offsetof(SPLJOB, jobTimeSwitches) == offsetof(SPLJOB, startTick) + 4);

// Copies byte by byte because the image starts one byte into the caller's buffer, where a direct
// read could be misaligned. The caller must know that offset plus the size of T lies inside the
// image; SPLWRITE_PDEV checks the whole length once.
template <typename T>
T ReadImage(const BYTE* image, DWORD offset) {
  T value;
  std::memcpy(&value, image + offset, sizeof value);
  return value;
}

// The write callback that UMPD_BindState puts into the state. It finds the owning record again, so
// bytes written through the state take the same DevWrite path as the job's own bytes.
BOOL StateWrite(PDLSTATE* state, const void* bytes, LONG length) {
  // Nothing is buffered on this side: a flush has nothing to send.
  if (length == DEVWRITE_FLUSH) return TRUE;
  return DevWrite(UMPD_FromState(state), bytes, length);
}

// The long printer name is a separate allocation hanging off the devmode and has to go first.
// Clearing the pointer makes a second call harmless, and the page calls take null as "no settings
// yet".
void FreeDevmode(_UMPDDATA* record) {
  if (!record->pDevmode) return;
  ENV_FreeLongPrinterName(record->pDevmode);
  DrvFree(record->pDevmode);
  record->pDevmode = nullptr;
}

BOOL Monochrome(const ENVDEVMODE* dm) { return !(dm->priv.wEmulation & EMU_COLOR); }

// The session fields live in the devmode, which a later SPLWRITE_DEVMODE replaces; the job's copy
// outlives it. The pointers are kept as DWORDs, which works only where a pointer is 32 bits wide.
void SaveSession(SPLJOB* job, const ENVDEVMODE* dm) {
  job->savedSession = reinterpret_cast<DWORD>(dm->priv.hSession);
  job->savedSession2 = reinterpret_cast<DWORD>(dm->priv.hSavedSession);
  job->savedFuncTable = reinterpret_cast<DWORD>(dm->priv.pFtab);
}

// Counterpart of SaveSession: run it before the plug-in or the header code sees a devmode that may
// have arrived since the session was saved.
void RestoreSession(const SPLJOB* job, ENVDEVMODE* dm) {
  dm->priv.hSession = reinterpret_cast<HANDLE>(job->savedSession);
  dm->priv.hSavedSession = reinterpret_cast<HANDLE>(job->savedSession2);
  dm->priv.pFtab = reinterpret_cast<void*>(job->savedFuncTable);
}

// The first steps of the page and document calls.
void Refresh(SPLJOB* job, _UMPDDATA* record) {
  record->pJob = job;
  // The job's document state, cell count and sub-page counter win over the record's, including a
  // cell count that CopyDeviceInfo may just have taken from an image.
  SplUpdateUMlpDev(job, record);
  ENVDEVMODE* dm = record->pDevmode;
  dm->priv.hPrinter = job->hPrinter;
  record->hPrinter = job->hPrinter;
  // The sender's pointer means nothing in this copy, so the customer data is located again by its
  // offset. A devmode no longer than that offset has none and gets null.
  dm->priv.pCustData = ENV_DevmodeSize(&dm->dm) > ENV_CustDataOffset()
                           ? reinterpret_cast<BYTE*>(dm) + ENV_CustDataOffset()
                           : nullptr;
}

// CopyDeviceInfo carries this bit over from image to image, so one lost write makes the following
// DrvSplStartPage and DrvSplEndDoc calls return FALSE.
BOOL WriteFailed(const _UMPDDATA* record) { return (record->dwDocFlags & UMPD_DOC_WRITEERROR) != 0; }

// Releases a record and everything it holds.
void FreeRecord(_UMPDDATA* record) {
  // DrvSplStartDoc also calls this for a record it could only half build, so the command buffer or
  // the sort state may still be null.
  if (!record) return;
  ClearInsertPages(&record->insertList);
  FreeXfers(&record->pXfer[0], &record->pXfer[1], &record->pXfer[2]);
  FreeDevmode(record);
  DrvFree(record->pCmdBuf);
  // A job closed without its end or an abort still removes its sort files.
  if (record->pSortInfo) SORTRemoveFiles(record->pSortInfo);
  // Freed only after SORTRemoveFiles, which takes the file names and handles from this block.
  DrvFree(record->pSortInfo);
  record->pDitherList = DRVHT_DeleteDithers(record->pDitherList);
  DrvFree(record);
}

}  // namespace

// ---- The record ---------------------------------------------------------------

BOOL ValidPrinterHandle(HANDLE printer) {
  // A handle counts as valid when level 1 information can be fetched for it. Only the success
  // matters, so the returned block is freed at once.
  if (!printer) return FALSE;
  void* info = DRVLIB_GetPrinter(printer, 1);
  if (!info) return FALSE;
  DrvFree(info);
  return TRUE;
}

// Runs for each started document, so a changed profile value takes effect with the next job. The
// value is narrowed to a byte: 256 would be stored as 0.
void WritePDLCommentToReg(HANDLE printer) {
  const UINT level = GetPCLProfileInt(u"WritePDLComment", u"Write", 0);
  SaveByteToRegistry(printer, static_cast<BYTE>(level), REGKEY_WRITEPDLCOMMENT);
}

// Points the state at the record's own fields, so code that works on the state and code that works
// on the record share one output mode, pen and layout. The pointers lead into the record itself:
// it must stay at its address, and a bytewise copy would still point at the original.
void UMPD_BindState(_UMPDDATA* record) {
  PDLSTATE* s = &record->state;
  *s = PDLSTATE{};
  s->pHost = record;
  s->pfnDevWrite = &StateWrite;
  // The state holds the address of the pointer, so a devmode swapped in later is seen without
  // binding again. The transfer and command buffers depend on this too, since they are allocated
  // after the bind.
  s->ppDevmode = &record->pDevmode;
  s->pPaperFormat = &record->paperFormat;
  s->pCommentLevel = &record->bCommentLevel;
  for (int i = 0; i < 3; ++i) s->ppXfer[i] = &record->pXfer[i];
  s->ppCmdBuf = &record->pCmdBuf;
  s->pOutputMode = &record->bOutputMode;
  s->pStateBits = &record->dwStateBits;
  s->pPenColor = record->adwPenColor;
  s->pPen = &record->sPen;
  // The array holds cap, join and miter limit in this order; CopyDeviceInfo fills it by the same
  // indexes.
  s->pLineCap = &record->abLineAttr[0];
  s->pLineJoin = &record->abLineAttr[1];
  s->pMiterLimit = &record->abLineAttr[2];
  s->pLastPatternKey = &record->wLastPattern;
  LAYOUT_BindState(s, &record->layout);
  PDL_BindLocal(s, &record->local);
}

_UMPDDATA* CreateUMPDDev() {
  auto* record = static_cast<_UMPDDATA*>(DrvAlloc(sizeof(_UMPDDATA)));
  if (!record) return nullptr;
  SetPaperInfoToUnknown(&record->sheetSel);
  ClearInsertPages(&record->insertList);
  // Negative means no N-up: DrvSplStartPage sets up sub-pages only for counts from 0 upwards.
  record->layout.nSubPages = -1;
  // Binding comes before PDL_ResetState, because until then the state has no pointers into this
  // record.
  UMPD_BindState(record);
  PDL_ResetState(&record->state);
  record->local.bCompMode = 255;
  // The services-side engine hooks are empty and always succeed.
  return record;
}

BOOL CopyDeviceInfo(HANDLE printer, _UMPDDATA* record, const BYTE* image) {
  if (!printer || !record || !image) return FALSE;
  // The old settings go with the old image, so an SPLWRITE_DEVMODE has to follow before the next
  // page call. Until it does, DrvSplStartPage and DrvSplEndPage return TRUE without doing
  // anything.
  FreeDevmode(record);
  // Word i lies at UMPD_PDEV_WORDS + 4 * i, so word 3 is read 12 bytes into the block.
  for (DWORD i = 0; i < UMPD_PDEV_WORD_COUNT; ++i)
    record->adwDevWords[i] = ReadImage<DWORD>(image, UMPD_PDEV_WORDS + 4 * i);
  // The write-error bit is the job's own and stays once set; the image adds
  // the device's.
  const DWORD sticky = record->dwDocFlags & UMPD_DOC_WRITEERROR;
  record->dwDocFlags = ReadImage<DWORD>(image, UMPD_PDEV_DOCFLAGS) | sticky;
  record->hPrinter = ReadImage<HANDLE>(image, UMPD_PDEV_PRINTER);
  record->paperFormat = ReadImage<PAPERFORMAT>(image, UMPD_PDEV_PAPERFORMAT);
  record->lPagesSent = ReadImage<LONG>(image, UMPD_PDEV_PAGESSENT);
  record->bDevByte7920 = ReadImage<BYTE>(image, UMPD_PDEV_BYTE7920);
  record->wLastPattern = ReadImage<WORD>(image, UMPD_PDEV_LASTPATTERN);
  record->sPen = ReadImage<SHORT>(image, UMPD_PDEV_PEN);
  record->bObjectClass = ReadImage<BYTE>(image, UMPD_PDEV_OBJECTCLASS);
  record->dwStateBits = ReadImage<DWORD>(image, UMPD_PDEV_STATEBITS);
  record->bCommentLevel = ReadImage<BYTE>(image, UMPD_PDEV_COMMENTLEVEL);
  record->bField7852 = ReadImage<BYTE>(image, UMPD_PDEV_FIELD7852);
  record->dwField7856 = ReadImage<DWORD>(image, UMPD_PDEV_FIELD7856);
  record->bField7907 = ReadImage<BYTE>(image, UMPD_PDEV_FIELD7907);
  record->bField7908 = ReadImage<BYTE>(image, UMPD_PDEV_FIELD7908);
  record->dwField7912 = ReadImage<DWORD>(image, UMPD_PDEV_FIELD7912);
  record->bField7909 = ReadImage<BYTE>(image, UMPD_PDEV_FIELD7909);
  record->dwField7916 = ReadImage<DWORD>(image, UMPD_PDEV_FIELD7916);
  // Dithers built for the previous settings are dropped here; DrvSplEndPage builds new ones from
  // the current devmode when it finds the list empty.
  record->pDitherList = DRVHT_DeleteDithers(record->pDitherList);
  record->bOutputMode = ReadImage<BYTE>(image, UMPD_PDEV_OUTPUTMODE);
  record->abLineAttr[0] = ReadImage<BYTE>(image, UMPD_PDEV_LINECAP);
  record->abLineAttr[1] = ReadImage<BYTE>(image, UMPD_PDEV_LINEJOIN);
  record->abLineAttr[2] = ReadImage<BYTE>(image, UMPD_PDEV_MITERLIMIT);
  std::memcpy(record->abDevBytes, image + UMPD_PDEV_BYTES, sizeof record->abDevBytes);
  std::memcpy(record->adwPenColor, image + UMPD_PDEV_PENCOLORS, sizeof record->adwPenColor);
  // The image need not be aligned: take the layout into an aligned copy first.
  LAYOUT layout;
  std::memcpy(&layout, image + UMPD_PDEV_LAYOUT, sizeof layout);
  CopyLayout(&record->layout, &layout);
  return TRUE;
}

// Attaches the full name only when the devmode's fixed name field cannot hold it; TRUE therefore
// does not mean that a name was attached. An attached name belongs to the devmode and is released
// by FreeDevmode.
BOOL UMPD_AttachLongPrinterName(HANDLE printer, ENVDEVMODE* devmode) {
  if (!devmode) return FALSE;
  auto* name = static_cast<WCHAR*>(DrvAlloc(kPrinterNameChars * sizeof(WCHAR)));
  if (!name) return FALSE;
  if (!GetPrinterName(printer, name, kPrinterNameChars)) {
    DrvFree(name);
    return FALSE;
  }
  // The fixed field has CCHDEVICENAME (32) characters including the terminating zero. A name of 31
  // characters fits and this buffer is freed; one of 32 is kept.
  if (lstrlenW(name) >= CCHDEVICENAME)
    devmode->priv.pLongPrinterName = name;
  else
    DrvFree(name);
  return TRUE;
}

BOOL StoreJobName(_UMPDDATA*, const WCHAR*, DWORD) { return TRUE; }

// Job to record, at the start of a call. The job holds the lasting values, so whatever a call
// changes in the record survives only if SplUpdateUMData runs afterwards.
void SplUpdateUMlpDev(SPLJOB* job, _UMPDDATA* record) {
  record->bDocState = job->docState;
  record->layout.nSubPages = job->subPagesPerSheet;
  record->lSubPageCounter = job->subPageCounter;
}

// Record to job, after the last change to these three values. DrvSplEndPage clears
// DOCSTATE_PAGESTARTED first for this reason; otherwise the next Refresh would bring the bit back.
void SplUpdateUMData(SPLJOB* job, _UMPDDATA* record) {
  job->docState = record->bDocState;
  job->subPagesPerSheet = record->layout.nSubPages;
  job->subPageCounter = record->lSubPageCounter;
}

// Gives the devmode a way back to its record and finds the customer data by the same length test
// as Refresh.
void UMPD_PrepareHook(_UMPDDATA* record) {
  if (!record || !record->pDevmode) return;
  ENVDEVMODE* dm = record->pDevmode;
  dm->priv.pDevRecord = record;
  dm->priv.pCustData = ENV_DevmodeSize(&dm->dm) > ENV_CustDataOffset()
                           ? reinterpret_cast<BYTE*>(dm) + ENV_CustDataOffset()
                           : nullptr;
}

LONG PDLWriteCompressedScan(void*, void*, void*, LONG d, void*) { return d; }

// ---- Entry points -------------------------------------------------------------

SPLJOB* DrvSplStartDoc(HANDLE printer, DWORD value) {
  // Builds the job but sends no printer bytes: OEMStartDoc and the headers wait for the first
  // DrvSplStartPage, when the settings have arrived. Each failure releases what was built so far
  // and returns null.
  if (!ValidPrinterHandle(printer)) return nullptr;
  auto* job = static_cast<SPLJOB*>(DrvAlloc(sizeof(SPLJOB)));
  WritePDLCommentToReg(printer);
  if (!job) return nullptr;
  std::memcpy(job->signature, kSignature, sizeof kSignature);
  job->hPrinter = printer;
  job->hJobName = nullptr;
  job->callerValue = value;
  job->flags = SPLJOB_OPEN;
  for (SHORT& s : job->unused1C) s = -1;
  job->wmarkFontReady = 0;
  // Until Orrigfx's first mailbox copy: no N-up.
  job->subPagesPerSheet = -1;

  _UMPDDATA* record = CreateUMPDDev();
  if (!record) {
    DrvFree(job);
    return nullptr;
  }
  job->pUMData = record;
  record->pJob = job;
  record->hPrinter = printer;
  JT_SetStartTime(JobTime(job));
  record->pCmdBuf = static_cast<BYTE*>(DrvAlloc(UMPD_CMDBUF_SIZE));
  record->pSortInfo = static_cast<SORTINFO*>(DrvAlloc(sizeof(SORTINFO)));
  if (!record->pCmdBuf || !record->pSortInfo) {
    FreeRecord(record);
    DrvFree(job);
    return nullptr;
  }
  return job;
}

SPLJOB* DrvSplAbort(SPLJOB* job) {
  // Frees neither the job nor its record; the caller still has to call DrvSplClose.
  if (!job) return nullptr;
  _UMPDDATA* record = job->pUMData;
  if (record && record->pDevmode) {
    // The devmode may be newer than the session, so the saved fields go back in before the plug-in
    // is told to abort.
    RestoreSession(job, record->pDevmode);
    OEMAbortDoc(record->pDevmode);
  }
  if (record && UMPD_ReorderFlags(record)) SORTAbortJob(record);
  job->flags |= SPLJOB_ABORTED;
  return job;
}

BOOL DrvSplStartPage(SPLJOB* job) {
  // A page call without settings succeeds and does nothing; DrvSplEndDoc is where missing settings
  // turn into FALSE.
  if (!job || !job->pUMData || !job->pUMData->pDevmode) return TRUE;
  _UMPDDATA* record = job->pUMData;
  ENVDEVMODE* dm = record->pDevmode;
  Refresh(job, record);
  RetrieveDeviceInfo(dm);
  // With dmYResolution set, dmPrintQuality is the horizontal resolution. Both directions now use
  // the vertical one: 1200 by 600 becomes 600 by 600.
  dm->dm.dmPrintQuality = dm->dm.dmYResolution;
  dm->priv.hJobName = job->hJobName;
  // The lock is released on both paths below: right after OEMStartDoc on the first page, in the
  // else branch on later ones. The name must not be used beyond that.
  const WCHAR* name = job->hJobName ? static_cast<const WCHAR*>(GlobalLock(job->hJobName)) : nullptr;

  if (!(job->flags & SPLJOB_STARTED)) {
    // Set before the work is done, so a start that fails is not tried a second time by a later
    // page.
    job->flags |= SPLJOB_STARTED;
    const BOOL started = OEMStartDoc(dm, name);
    if (name) GlobalUnlock(job->hJobName);
    // The document's session fields are kept at once, so that an abort
    // reaches the plug-in (and releases its binding) whatever follows.
    SaveSession(job, dm);
    // Only exactly 1 counts as started; 0 and negative results both abort the job.
    if (started != 1) {
      DrvSplAbort(job);
      return FALSE;
    }
    if (Monochrome(dm)) {
      if (!AllocXfers(&record->pXfer[0], &record->pXfer[1], &record->pXfer[2])) {
        DrvSplAbort(job);
        return FALSE;
      }
      InitializeXfers(dm, record->pXfer[0], record->pXfer[1], record->pXfer[2]);
    }
    // Recording is started before WriteHeaders, since SORTWriteTags refuses a tag while the two
    // files are not open. If they cannot be created the job is aborted, not printed in the wrong
    // order.
    if (UMPD_ReorderFlags(record) && !SORTStartJob(record)) {
      DrvSplAbort(job);
      return FALSE;
    }
    record->pCurInsert = nullptr;
    record->bInsertFlags = 0;
    record->lSubPageCounter = 0;
  } else if (name) {
    GlobalUnlock(job->hJobName);
  }

  if (record->layout.nSubPages >= 0) {
    PDLSTATE* state = UMPD_State(record);
    // lPagesSent comes from the device image. While it is 0, InitSubPages receives the old
    // counter, say 2, and NewSubPage then starts at 0.
    if (record->lPagesSent == 0) {
      InitSubPages(state, static_cast<DWORD>(record->lSubPageCounter), &record->bDocState);
      record->lSubPageCounter = 0;
    }
    NewSubPage(state, static_cast<DWORD>(record->lSubPageCounter), &record->bDocState);
  }
  // A devmode received since the first page lacks this job's session fields; they must be back
  // before WriteHeaders uses it.
  RestoreSession(job, dm);
  WriteHeaders(record);
  SplUpdateUMData(job, record);
  // Tried on each page until it returns nonzero. From then on DrvSplEndPage draws the watermark
  // and DrvSplEndDoc deletes the font.
  if (!job->wmarkFontReady) job->wmarkFontReady = DownloadWaterMarkFont(record);
  // A job whose output was lost is not carried on as if it printed.
  return !WriteFailed(record);
}

BOOL DrvSplEndPage(SPLJOB* job) {
  if (!job || !job->pUMData || !job->pUMData->pDevmode) return TRUE;
  _UMPDDATA* record = job->pUMData;
  ENVDEVMODE* dm = record->pDevmode;
  Refresh(job, record);
  RetrieveDeviceInfo(dm);
  if (job->wmarkFontReady) {
    // Built on first need and kept for later pages until CopyDeviceInfo drops the list.
    if (Monochrome(dm) && !record->pDitherList) record->pDitherList = DRVHT_CreateDithers(dm);
    // Drawn after the page's content and before the footer below closes the page.
    DrawWaterMark(record);
  }
  // The low four bits hold one language number, so they are compared as a value and not tested as
  // flags. Other languages get no page footer from this call.
  const WORD language = dm->priv.wEmulation & 0xF;
  if (language == EMU_PCL6 || language == EMU_GDI) WritePageFooter(record);
  record->bDocState &= static_cast<BYTE>(~DOCSTATE_PAGESTARTED);
  SplUpdateUMData(job, record);
  // A write lost during this call is reported later, by the next DrvSplStartPage or by
  // DrvSplEndDoc, through the lasting error bit.
  return TRUE;
}

BOOL DrvSplEndDoc(SPLJOB* job) {
  if (!job) return FALSE;
  _UMPDDATA* record = job->pUMData;
  if (!record || !record->pDevmode) {
    // Without its settings the job cannot be finished: nothing of it is
    // replayed and it is not reported as printed.
    if (record && UMPD_ReorderFlags(record)) SORTAbortJob(record);
    job->flags |= SPLJOB_ENDED;
    return FALSE;
  }
  ENVDEVMODE* dm = record->pDevmode;
  Refresh(job, record);
  RestoreSession(job, dm);
  // The last sheet is completed before the footers go out. A document whose headers were not
  // written gets neither this step nor the footers.
  if (record->bDocState & DOCSTATE_HEADERSDONE) WriteJobCleanUp(record);
  if (job->wmarkFontReady) DeleteWaterMarkFont(record);
  if (record->bDocState & DOCSTATE_HEADERSDONE) {
    WriteDocFooter(record);
    WriteJobFooter(record);
  }
  SplUpdateUMData(job, record);
  OEMEndDoc(dm);
  job->flags |= SPLJOB_ENDED;
  BOOL ok = TRUE;
  // The replay comes last, when the footers have gone out and the recording can be checked as a
  // whole. A job without reordering keeps ok at TRUE and depends on the write-error bit alone.
  if (UMPD_ReorderFlags(record)) ok = SORTEndJob(record);
  return ok && !WriteFailed(record);
}

BOOL DrvSplClose(SPLJOB* job) {
  if (!job) return FALSE;
  // Releases the record, and any sort files still there, whether the job ended, was aborted or was
  // simply dropped. The job pointer is dead after this function.
  FreeRecord(job->pUMData);
  job->pUMData = nullptr;
  // Still needs the document name, so the name handle is freed only afterwards.
  JT_ShowEndTime(JobTime(job), job->hJobName);
  if (job->hJobName) GlobalFree(job->hJobName);
  DrvFree(job);
  return TRUE;
}

BOOL DrvSplWritePrinter(SPLJOB* job, const void* buffer, DWORD size, DWORD* written) {
  DWORD ignored = 0;
  DWORD* count = written ? written : &ignored;
  *count = size;
  // Without a job everything counts as written: the count already holds size.
  if (!job) return TRUE;
  if (!buffer || size == 0) return FALSE;
  const BYTE* bytes = static_cast<const BYTE*>(buffer);
  // The first byte selects the message and the rest is its payload. Of a 5-byte buffer, 4 bytes
  // are payload; the count stays 5 for a handled message but becomes 4 when they are sent as
  // printer bytes.
  const BYTE type = bytes[0];
  const BYTE* payload = bytes + 1;
  const DWORD n = size - 1;
  _UMPDDATA* record = job->pUMData;

  switch (type) {
    case SPLWRITE_PDEV:
      // A short image would be read past its end.
      if (!record || n < UMPD_PDEV_SIZE) return FALSE;
      return CopyDeviceInfo(job->hPrinter, record, payload);

    case SPLWRITE_DEVMODE: {
      if (!record) return FALSE;
      // The old settings go before the new ones are checked. If the copy is rejected the record
      // has none, page calls do nothing and DrvSplEndDoc returns FALSE.
      FreeDevmode(record);
      // The copy must hold the driver's whole devmode and every byte its
      // sizes claim.
      if (n < ENV_DEVMODE_SIZE) return FALSE;
      auto* copy = static_cast<ENVDEVMODE*>(DrvAlloc(n));
      if (!copy) return FALSE;
      std::memcpy(copy, payload, n);
      // Later code trusts the sizes inside the devmode, for instance to place pCustData. A claim
      // larger than the n bytes received would lead it past the allocation.
      const DWORD claimed = ENV_DevmodeSize(&copy->dm);
      if (claimed < ENV_DEVMODE_SIZE || claimed > n) {
        DrvFree(copy);
        return FALSE;
      }
      // Run-time pointers of the sender's copy are not ours to free.
      copy->priv.pLongPrinterName = nullptr;
      if (!UMPD_AttachLongPrinterName(job->hPrinter, copy)) {
        DrvFree(copy);
        return FALSE;
      }
      // Borrowed from the job, which remains the owner and frees the handle in DrvSplClose.
      copy->priv.hJobName = job->hJobName;
      record->pDevmode = copy;
      return TRUE;
    }

    case SPLWRITE_DOCNAME: {
      StoreJobName(record, reinterpret_cast<const WCHAR*>(payload), n / 2);
      const DWORD chars = n / 2;
      // Room for one more character than was sent, zero-filled, so the name is terminated wherever
      // the copy stops. Nine payload bytes give 4 characters, the odd byte being ignored, and 5
      // allocated.
      HGLOBAL handle = GlobalAlloc(GHND, (static_cast<SIZE_T>(chars) + 1) * sizeof(WCHAR));
      if (!handle) return FALSE;
      auto* name = static_cast<WCHAR*>(GlobalLock(handle));
      if (!name) {
        GlobalFree(handle);
        return FALSE;
      }
      for (DWORD i = 0; i < chars; ++i) {
        WCHAR c;
        // The payload begins one byte into the buffer and may lie at an odd address, so each
        // character is copied, not read in place.
        std::memcpy(&c, payload + 2 * i, sizeof c);
        if (c == 0) break;
        name[i] = c;
      }
      name[chars] = 0;
      GlobalUnlock(handle);
      // A second name replaces the first.
      HGLOBAL old = job->hJobName;
      job->hJobName = handle;
      // The devmode may still hold the old handle, which is freed just below, and must be moved to
      // the new one first.
      if (record && record->pDevmode && record->pDevmode->priv.hJobName == old)
        record->pDevmode->priv.hJobName = handle;
      if (old) GlobalFree(old);
      return TRUE;
    }

    case SPLWRITE_STARTPAGE:
      return DrvSplStartPage(job);

    case SPLWRITE_ENDPAGE:
      return DrvSplEndPage(job);

    case SPLWRITE_ADSOBJECTS:
      if (record && record->pDevmode && (record->pDevmode->priv.wEmulation & EMU_ADS)) {
        // While recording, the object records go into the data file; at replay SORTReadWrite
        // passes them to the object sink in the new order.
        if (SORT_Recording(record)) {
          DWORD c = n;
          return SORTAppendData(record->pSortInfo, payload, &c);
        }
        DWORD c = 0;
        // The sink has to take the whole payload: stopping short, as at a record cut off at the
        // end, is a failure.
        return ADSJOB_WriteObjects(job->objectSink, payload, n, &c) == n;
      }
      // Without EMU_ADS the payload is handled as ordinary printer bytes below.
      break;

    // An unlisted type is sent as printer bytes as well, still without its first byte.
    default:
      break;
  }

  // Printer bytes.
  if (!record) return FALSE;
  if (record->pDevmode) record->pDevmode->priv.hPrinter = job->hPrinter;
  record->hPrinter = job->hPrinter;
  // In an EMU_ADS job printer bytes are reported as written but go nowhere; its output travels as
  // object records.
  if (record->pDevmode && (record->pDevmode->priv.wEmulation & EMU_ADS)) {
    *count = n;
    return TRUE;
  }
  if (!DevWrite(record, payload, static_cast<LONG>(n))) return FALSE;
  *count = n;
  return TRUE;
}
