// The job stream's calls into the sort layer and the watermark code. Those
// are built separately; until then the definitions in pending.cpp stand in:
// no watermark is drawn, and a job whose layout asks for reordering is
// written in page order as if it were not reordered (sorting never starts,
// so nothing is recorded and nothing is replayed).
#pragma once

#include <cstddef>

#include "config/envdevmode.h"
#include "plat/base.h"

struct _UMPDDATA;

// The sort layer's per-job state, allocated with the job.
struct SORTINFO {
  WORD wFlags;  // SORTINFO_*
  WCHAR szDataFile[261];
  HANDLE hDataFile;
  WCHAR szTagFile[260];
  HANDLE hTagFile;
  BYTE bCommentFlags;
  LONG lSubPageTags;
  WORD wJobNumber;
  LONG lSheets;
};

enum : WORD {
  SORTINFO_RECORDING = 0x1,  // set at sort start
  SORTINFO_DIVERTED = 0x2,   // output goes to the data file (from the job-header tag on)
  SORTINFO_REPLAY = 0x4,     // ready for replay at the end of the job
};

// Tag types of the tag file.
enum : DWORD {
  SORTTAG_END = 0,
  SORTTAG_JOBHEADER = 1,
  SORTTAG_JOBFOOTER = 2,
  SORTTAG_SHEET = 3,
  SORTTAG_PAGEHEADER = 4,
  SORTTAG_PAGEFOOTER = 5,
  SORTTAG_SUBPAGE = 6,
  SORTTAG_ORIGIN = 7,
  SORTTAG_WMHEADER = 8,
  SORTTAG_WMFOOTER = 9,
};

// Sort layer.
BOOL SORTStartJob(_UMPDDATA* record);
BOOL SORTEndJob(_UMPDDATA* record);
BOOL SORTAbortJob(_UMPDDATA* record);
BOOL SORTWriteTags(_UMPDDATA* record, DWORD type);
BOOL SORTWriteFile(HANDLE file, const void* buffer, DWORD* count);
// TRUE while the job is being recorded (reorder flags set and recording on).
BOOL SORT_Recording(const _UMPDDATA* record);

// Watermarks.
DWORD DownloadWaterMarkFont(_UMPDDATA* record);
BOOL DrawWaterMark(_UMPDDATA* record);
BOOL DeleteWaterMarkFont(_UMPDDATA* record);

// Object-stream mode: hands object records to the job's object sink; the
// number of bytes taken.
DWORD ADSJOB_WriteObjects(void* sink, const void* data, DWORD length, DWORD* written);
