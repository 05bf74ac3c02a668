// The sort layer: a job imposed by reordering (booklet, duplicate, speed
// print, reversed sheets or sides, back cover) is recorded instead of printed.
// Every printer byte after the job and document headers goes into a
// temporary data file, and a tag file receives one 8-byte tag for every
// structural boundary with the data-file offset at which it occurred. At the
// end of the document the tags are read into the job-structure tree
// (jobtree.h), reordered (reorder.h) and the data file is copied to the
// spooler in the new order.
#pragma once

#include <cstddef>

#include "plat/base.h"

struct _UMPDDATA;

// The sort layer's per-job state, allocated with the job.
struct SORTINFO {
  WORD wFlags;  // SORTINFO_*
  WCHAR szDataFile[261];
  HANDLE hDataFile;
  WCHAR szTagFile[260];
  HANDLE hTagFile;
  BYTE bCommentFlags;  // SORTCOMMENT_*
  LONG lSubPageTags;
  WORD wJobNumber;
  LONG lSheets;
  // What the job appended to its two files, checked before the replay: a
  // recording changed or cut in the meantime is not printed.
  DWORD dwDataBytes;
  DWORD dwDataCheck;  // CRC-32 of the data file's bytes
  DWORD dwTagBytes;
  DWORD dwTagCheck;   // CRC-32 of the tag file's bytes
  // Blank inserted sheets a booklet recorded after its last sheet, which
  // the replay keeps out of the imposition.
  LONG lDeferredSheets;
};
static_assert(offsetof(SORTINFO, wFlags) == 0);
static_assert(offsetof(SORTINFO, szDataFile) == 2);
static_assert(offsetof(SORTINFO, hDataFile) == 524);
static_assert(offsetof(SORTINFO, szTagFile) == 528);
static_assert(offsetof(SORTINFO, hTagFile) == 1048);
static_assert(offsetof(SORTINFO, bCommentFlags) == 1052);
static_assert(offsetof(SORTINFO, lSubPageTags) == 1056);
static_assert(offsetof(SORTINFO, wJobNumber) == 1060);
static_assert(offsetof(SORTINFO, lSheets) == 1064);
static_assert(offsetof(SORTINFO, dwDataBytes) == 1068);
static_assert(offsetof(SORTINFO, lDeferredSheets) == 1084);
static_assert(sizeof(SORTINFO) == 1088);

enum : WORD {
  SORTINFO_RECORDING = 0x1,  // set at sort start
  SORTINFO_DIVERTED = 0x2,   // output goes to the data file (from the job-header tag on)
  SORTINFO_REPLAY = 0x4,     // ready for replay at the end of the job
  SORTINFO_LOST = 0x8,       // a tag or recorded bytes were lost: the recording cannot be replayed
};

enum : BYTE {
  SORTCOMMENT_JOB = 0x1,      // comment the job header and footer tags
  SORTCOMMENT_SKIPEND = 0x2,  // the next end-of-section tag writes no comment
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

// One record of the tag file (little-endian, appended in write order). A
// tag's span runs from its offset to the next tag's offset.
struct SORTTAG {
  DWORD dwType;
  DWORD dwOffset;
};
static_assert(sizeof(SORTTAG) == 8);

// The record that follows an origin tag in the data file.
struct SORTORIGIN {
  LONG xCellOrg;     // the current cell's origin
  LONG yCellOrg;
  LONG lOrientation; // dmOrientation
  LONG xReduceOff;   // reduced cell inside the full cell
  LONG yReduceOff;
  LONG xPrintOrg;    // printable-area origin of the current sub-page record
  LONG yPrintOrg;
};
static_assert(sizeof(SORTORIGIN) == 28);

constexpr DWORD SORT_BUF_SIZE = 4096;
constexpr DWORD SORT_ADSHDR_SIZE = 6;
constexpr WORD SORT_COUNT_WRAP = 10000;  // job numbers run 0 .. 10000

// Process-wide: the next job number, the replay copy buffer and the buffer
// for a cut object-record header.
extern WORD SortCount;
extern BYTE Buf[SORT_BUF_SIZE];
extern BYTE hdrBuf[SORT_ADSHDR_SIZE];

BOOL SORTStartJob(_UMPDDATA* record);
// Replays a recorded job and removes the files; FALSE when the recording
// could not be replayed whole.
BOOL SORTEndJob(_UMPDDATA* record);
BOOL SORTAbortJob(_UMPDDATA* record);
BOOL SORTWriteTags(_UMPDDATA* record, DWORD type);
// TRUE while the job is being recorded (reorder flags set and recording on).
BOOL SORT_Recording(const _UMPDDATA* record);

BOOL SORTStoreOriginData(_UMPDDATA* record, LONG x, LONG y);
// Re-emits the registration of the sub-page at 1-based position of its
// sheet from the origin record at offset of the data file.
BOOL SORTWriteOrigin(_UMPDDATA* record, HANDLE dataFile, LONG position, DWORD offset, DWORD size);

BOOL SORTPlayBack(_UMPDDATA* record);
void SORTRemoveFiles(SORTINFO* info);

BOOL SORTCreateFiles(_UMPDDATA* record, SORTINFO* info);
HANDLE SORTOpenFile(LPCWSTR name);
void SORTCloseFile(HANDLE file);
void SORTRewindFile(HANDLE file);
void SORTDeleteFile(LPCWSTR name);
BOOL DELETEFILE(LPCWSTR name);
BOOL SORTReadFile(HANDLE file, void* buffer, DWORD* count);
BOOL SORTWriteFile(HANDLE file, const void* buffer, DWORD* count);
// Appends recorded bytes to the data file and keeps them in its check; a
// failed append marks the recording lost.
BOOL SORTAppendData(SORTINFO* info, const void* bytes, DWORD* count);
// TRUE when both files hold exactly what the job appended to them.
BOOL SORTCheckRecording(SORTINFO* info);
// CRC-32 (the polynomial of zip and PNG) of n bytes, continued from crc.
DWORD SORTCrc32(DWORD crc, const void* bytes, DWORD n);

// Copies n bytes from the data file's current position to the spooler in
// chunks of SORT_BUF_SIZE.
BOOL SORTWriteBlock(_UMPDDATA* record, HANDLE dataFile, BYTE* buffer, DWORD n);
BOOL SORTReadWrite(_UMPDDATA* record, HANDLE dataFile, BYTE* buffer, DWORD* chunk, DWORD* remaining);
BOOL SORTWriteADSObject(_UMPDDATA* record, HANDLE dataFile, BYTE* buffer, DWORD chunk, DWORD* remaining);

// The temporary files' full names for a job number: "<temp>\QRXD0007.SRT"
// and "<temp>\QRXT0007.SRT". FALSE when the name does not fit in size
// characters.
BOOL SORTFormatName(LPWSTR out, DWORD size, LPCWSTR dir, LPCWSTR prefix, DWORD number);
