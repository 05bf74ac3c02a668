// The output channel of the device: printer bytes collect in the 2048-byte
// buffer of the device record and leave as one data send; device events
// leave as typed records through the job stream.
#pragma once

#include "plat/base.h"
#include "render/pdev.h"

// DevWrite length codes.
enum : LONG {
  DEVWRITE_PDEV = -1,
  DEVWRITE_DEVMODE = -2,
  DEVWRITE_DOCNAME = -4,
  // DEVWRITE_FLUSH (-5) is declared with the writers.
  DEVWRITE_STRING = -6,
  DEVWRITE_STARTPAGE = -7,
  DEVWRITE_ENDPAGE = -8,
};
static_assert(DEVWRITE_FLUSH == -5);

// The only output entry of the driver. Length 0: TRUE, no effect; a positive
// length appends printer bytes; a negative length is a code above (the
// bytes are the terminated ANSI text for -6, -7 and -8, ignored otherwise).
// Any other negative length is refused (FALSE).
BOOL DevWrite(PDEV* pdev, const void* bytes, LONG length);
// Forgets the printer bytes in the output buffer without sending them.
void DevDropBuffered(PDEV* pdev);
// Sends n bytes of one record type: printer bytes (type 4) straight to the
// spooler while the job is not reordered, everything else as a record
// through the job stream.
BOOL WriteData(PDEV* pdev, BYTE type, HANDLE printer, const void* data, DWORD n);
