// The job's output: every printer byte Orrisvc produces leaves through
// DevWrite, to the spooler or, while the job is recorded for reordering, to
// the sort data file.
#include <cstring>

#include "config/drvmem.h"
#include "jobstream/objsink.h"
#include "jobstream/sortfile.h"
#include "jobstream/umpd.h"
#include "plat/spooler.h"

namespace {

BOOL Diverted(const _UMPDDATA* record) {
  return UMPD_ReorderFlags(record) != 0 && record->pSortInfo &&
         (record->pSortInfo->wFlags & SORTINFO_DIVERTED) != 0;
}

}  // namespace

BOOL DevWrite(_UMPDDATA* record, const void* bytes, LONG length) {
  if (length == 0) return TRUE;
  if (!record) return FALSE;
  if (record->dwDocFlags & UMPD_DOC_WRITEERROR) return FALSE;
  if (length < 0 || !bytes) return FALSE;
  if (Diverted(record)) {
    DWORD count = static_cast<DWORD>(length);
    return SORTAppendData(record->pSortInfo, bytes, &count);
  }
  DWORD count = 0;
  BOOL ok = WritePrinter(record->hPrinter, bytes, static_cast<DWORD>(length), &count);
  // A short write loses bytes of the job just as a failed one does.
  if (!ok || count != static_cast<DWORD>(length)) {
    record->dwDocFlags |= UMPD_DOC_WRITEERROR;
    return FALSE;
  }
  return TRUE;
}

BOOL DevWriteADS(_UMPDDATA* record, const void* data, DWORD length, WORD code) {
  if (!record || !record->pDevmode || !record->pJob) return FALSE;
  if (!(record->pDevmode->priv.wEmulation & EMU_ADS)) return FALSE;
  if (length > 0x7FFFFFFF - 6) return FALSE;
  const DWORD total = length + 6;
  BYTE* block = static_cast<BYTE*>(DrvAlloc(total));
  if (!block) return FALSE;
  std::memcpy(block, &code, 2);
  std::memcpy(block + 2, &length, 4);
  if (data && length) std::memcpy(block + 6, data, length);
  DWORD taken = 0;
  if (Diverted(record)) {
    DWORD count = total;
    if (SORTAppendData(record->pSortInfo, block, &count)) taken = count;
  } else {
    DWORD count = 0;
    taken = ADSJOB_WriteObjects(record->pJob->objectSink, block, total, &count);
  }
  DrvFree(block);
  return taken == total;
}

LONG PDLDeviceWrite(ENVDEVMODE* devmode, const BYTE* bytes, LONG length) {
  if (!devmode || !bytes || length <= 0) return FALSE;
  auto* record = static_cast<_UMPDDATA*>(devmode->priv.pDevRecord);
  if (!record) return FALSE;
  return DevWrite(record, bytes, length);
}
