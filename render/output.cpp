// The output channel: DevWrite and WriteData.
#include "render/output.h"

#include <cstring>

#include "config/drvmem.h"
#include "jobstream/spljob.h"
#include "plat/spooler.h"

namespace {

constexpr DWORD kBufSize = PDL_OUTBUF_SIZE;

// Null text counts as empty, so such an event still goes out as a record holding just its type
// byte. The terminator is not counted.
DWORD TextLength(const void* text) { return text ? static_cast<DWORD>(std::strlen(static_cast<const char*>(text))) : 0; }

DWORD ReorderFlags(const PDEV* pdev) { return static_cast<DWORD>(pdev->layout.aSel[SEL_REORDER]); }

// A failed data send makes every later write of the device fail.
BOOL SendData(PDEV* pdev, const void* data, DWORD n) {
  // Failed event records don't pass through here, so they leave the error flag alone.
  if (WriteData(pdev, SPLWRITE_PDLDATA, pdev->hPrinter, data, n)) return TRUE;
  pdev->dwDocFlags |= PDEVDOC_WRITEERROR;
  return FALSE;
}

}  // namespace

BOOL WriteData(PDEV* pdev, BYTE type, HANDLE printer, const void* data, DWORD n) {
  if (type == SPLWRITE_PDLDATA && ReorderFlags(pdev) == 0) {
    DWORD written = 0;
    // A short write counts as a failure even if the spooler reports success.
    return WritePrinter(printer, data, n, &written) && written == n;
  }
  // One extra byte holds the type in front of the data: 3 data bytes make a block of 4.
  BYTE* block = static_cast<BYTE*>(DrvAlloc(static_cast<SIZE_T>(n) + 1));
  if (!block) return FALSE;
  block[0] = type;
  if (n) std::memcpy(block + 1, data, n);
  DWORD written = 0;
  const BOOL ok = DrvSplWritePrinter(pdev->pJob, block, n + 1, &written);
  DrvFree(block);
  return ok;
}

BOOL DevWrite(PDEV* pdev, const void* bytes, LONG length) {
  if (!pdev) return FALSE;
  // Tested before the error flag, so an empty write succeeds even after a failed send.
  if (length == 0) return TRUE;
  if (pdev->dwDocFlags & PDEVDOC_WRITEERROR) return FALSE;
  // Event records don't flush abOut first, so a caller that needs earlier printer bytes to go
  // ahead of an event must send DEVWRITE_FLUSH before it.
  switch (length) {
    case DEVWRITE_PDEV:
      return WriteData(pdev, SPLWRITE_PDEV, pdev->hPrinter, pdev, sizeof(PDEV));
    case DEVWRITE_DEVMODE: {
      const ENVDEVMODE* dm = pdev->pDevmode;
      if (!dm) return FALSE;
      return WriteData(pdev, SPLWRITE_DEVMODE, pdev->hPrinter, dm,
                       static_cast<DWORD>(dm->dm.dmSize) + dm->dm.dmDriverExtra);
    }
    case DEVWRITE_DOCNAME: {
      if (!pdev->pwszDocName) return FALSE;
      DWORD chars = 0;
      while (pdev->pwszDocName[chars]) ++chars;
      return WriteData(pdev, SPLWRITE_DOCNAME, pdev->hPrinter, pdev->pwszDocName, chars * sizeof(WCHAR));
    }
    case DEVWRITE_FLUSH: {
      const DWORD count = pdev->cbOut;
      // Cleared before the send, so a failed flush drops the bytes instead of keeping them for
      // another try.
      pdev->cbOut = 0;
      if (count == 0) return TRUE;
      return SendData(pdev, pdev->abOut, count);
    }
    case DEVWRITE_STRING:
      return WriteData(pdev, SPLWRITE_STRING, pdev->hPrinter, bytes, TextLength(bytes));
    case DEVWRITE_STARTPAGE:
      return WriteData(pdev, SPLWRITE_STARTPAGE, pdev->hPrinter, bytes, TextLength(bytes));
    case DEVWRITE_ENDPAGE:
      return WriteData(pdev, SPLWRITE_ENDPAGE, pdev->hPrinter, bytes, TextLength(bytes));
    default:
      break;
  }
  if (length < 0 || !bytes) return FALSE;
  const BYTE* src = static_cast<const BYTE*>(bytes);
  const DWORD n = static_cast<DWORD>(length);
  DWORD count = pdev->cbOut;
  if (count > kBufSize) count = kBufSize;  // a damaged count never overruns the buffer
  // Strictly less: with 2000 bytes waiting, 47 more stay buffered, but 48 fill the buffer and send
  // it at once.
  if (count + n < kBufSize) {
    std::memcpy(pdev->abOut + count, src, n);
    pdev->cbOut = static_cast<WORD>(count + n);
    return TRUE;
  }
  // With 2000 waiting and 100 new bytes, head is 48 and rest is 52. The failed test above
  // guarantees n >= head, so rest can't wrap.
  const DWORD head = kBufSize - count;
  std::memcpy(pdev->abOut + count, src, head);
  pdev->cbOut = 0;
  if (!SendData(pdev, pdev->abOut, kBufSize)) return FALSE;
  const DWORD rest = n - head;
  if (rest < kBufSize) {
    std::memcpy(pdev->abOut, src + head, rest);
    pdev->cbOut = static_cast<WORD>(rest);
    return TRUE;
  }
  // A remainder of a full buffer or more skips the copy and goes out in one send, leaving the
  // buffer empty.
  return SendData(pdev, src + head, rest);
}

void DevDropBuffered(PDEV* pdev) {
  if (pdev) pdev->cbOut = 0;
}
