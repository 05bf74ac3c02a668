// The job handle and the job-stream entry points of Orrisvc. Orrigfx holds
// the handle in its device record and imports the six calls by name; it
// reads and writes only the three mailbox fields.
#pragma once

#include <cstddef>

#include "plat/base.h"

// Orrisvc's job-stream entry points are ordinary dynamic symbols so that
// Orrigfx, which links against Orrisvc, binds them at load time.
#define SPLAPI extern "C" __attribute__((visibility("default")))

struct _UMPDDATA;

// Bits of the document-state byte, shared by both libraries through the mailbox.
enum : BYTE {
  DOCSTATE_PAGESTARTED = 0x01,
  DOCSTATE_HEADERSDONE = 0x02,
  DOCSTATE_DRAWN = 0x04,
  DOCSTATE_OUTLINEDRAWN = 0x08,
  DOCSTATE_PAGEHEADERS = 0x10,
};
typedef BYTE DOCSTATE;

// Job flags.
enum : DWORD {
  SPLJOB_OPEN = 0x1,
  SPLJOB_ENDED = 0x2,
  SPLJOB_ABORTED = 0x4,
  SPLJOB_STARTED = 0x8,
};

#pragma pack(push, 1)
struct SPLJOB {
  char signature[4];      // "KVJB"
  HANDLE hPrinter;        // printer given to DrvSplStartDoc
  HGLOBAL hJobName;       // movable block: terminated UTF-16 document name, or 0
  _UMPDDATA* pUMData;     // the job's per-job device record
  DWORD callerValue;      // second argument of DrvSplStartDoc; kept, not read
  DWORD flags;            // SPLJOB_*
  DWORD reserved18;
  SHORT unused1C[3];      // -1 at creation, read by nothing
  DOCSTATE docState;      // mailbox
  BYTE reserved23;
  INT subPagesPerSheet;   // mailbox: the layout's sub-pages per sheet (-1 without N-up)
  INT subPageCounter;     // mailbox
  DWORD startTick;
  DWORD jobTimeSwitches;
  void* objectSink;       // object sink (objsink.h); the system attaches none itself
  DWORD wmarkFontReady;
  DWORD savedSession;     // devmode 0x180
  DWORD savedSession2;    // devmode 0x188
  DWORD savedFuncTable;   // devmode 0x184
};
#pragma pack(pop)
static_assert(sizeof(SPLJOB) == 72);
static_assert(offsetof(SPLJOB, hPrinter) == 0x04);
static_assert(offsetof(SPLJOB, hJobName) == 0x08);
static_assert(offsetof(SPLJOB, pUMData) == 0x0C);
static_assert(offsetof(SPLJOB, callerValue) == 0x10);
static_assert(offsetof(SPLJOB, flags) == 0x14);
static_assert(offsetof(SPLJOB, unused1C) == 0x1C);
static_assert(offsetof(SPLJOB, docState) == 0x22);
static_assert(offsetof(SPLJOB, subPagesPerSheet) == 0x24);
static_assert(offsetof(SPLJOB, subPageCounter) == 0x28);
static_assert(offsetof(SPLJOB, startTick) == 0x2C);
static_assert(offsetof(SPLJOB, jobTimeSwitches) == 0x30);
static_assert(offsetof(SPLJOB, objectSink) == 0x34);
static_assert(offsetof(SPLJOB, wmarkFontReady) == 0x38);
static_assert(offsetof(SPLJOB, savedSession) == 0x3C);
static_assert(offsetof(SPLJOB, savedSession2) == 0x40);
static_assert(offsetof(SPLJOB, savedFuncTable) == 0x44);

// Record types of the typed stream sent through DrvSplWritePrinter: one type
// byte, then the payload.
enum : BYTE {
  SPLWRITE_PDEV = 1,
  SPLWRITE_DEVMODE = 2,
  SPLWRITE_PDLDATA = 4,
  SPLWRITE_DOCNAME = 8,
  SPLWRITE_STRING = 16,
  SPLWRITE_STARTPAGE = 32,
  SPLWRITE_ENDPAGE = 64,
  SPLWRITE_ADSOBJECTS = 100,
};

// Size of the device-record image carried by an SPLWRITE_PDEV record.
constexpr DWORD SPLWRITE_PDEV_SIZE = 11952;

SPLAPI SPLJOB* DrvSplStartDoc(HANDLE hPrinter, DWORD value);
SPLAPI BOOL DrvSplStartPage(SPLJOB* job);
SPLAPI BOOL DrvSplWritePrinter(SPLJOB* job, const void* buffer, DWORD size, DWORD* written);
SPLAPI BOOL DrvSplEndPage(SPLJOB* job);
SPLAPI BOOL DrvSplEndDoc(SPLJOB* job);
SPLAPI BOOL DrvSplClose(SPLJOB* job);
SPLAPI SPLJOB* DrvSplAbort(SPLJOB* job);
