// The sort layer: the two temporary files of a recorded job, its tags and
// origin records, and the chunked copy of the data file at replay.
#include "jobstream/sortfile.h"

#include <cstdio>
#include <cstring>

#include "config/drvini.h"
#include "config/drvmem.h"
#include "config/drvlib.h"
#include "jobstream/pcljob.h"
#include "jobstream/objsink.h"
#include "jobstream/reorder.h"
#include "jobstream/umpd.h"
#include "plat/files.h"
#include "plat/strings.h"
#include "render/common/layout.h"

WORD SortCount = 0;
BYTE Buf[SORT_BUF_SIZE];
BYTE hdrBuf[SORT_ADSHDR_SIZE];

namespace {

constexpr WCHAR kDataPrefix[] = u"QRXD";
constexpr WCHAR kTagPrefix[] = u"QRXT";

WORD NextNumber(WORD n) { return n >= SORT_COUNT_WRAP ? 0 : static_cast<WORD>(n + 1); }

bool FilesOpen(const SORTINFO* info) { return info && info->hDataFile && info->hTagFile; }

DWORD Position(HANDLE file) { return SetFilePointer(file, 0, nullptr, FILE_CURRENT); }

// Writes a structural comment into the recorded stream. A comment is
// HP-GL/2; a stream that was in PCL mode is put back into it, since the
// bytes that follow (Orrigfx's page body among them) expect PCL.
void Comment(_UMPDDATA* record, const char* format, DWORD value) {
  PDLSTATE* rec = UMPD_State(record);
  if (!rec || *rec->pCommentLevel == 0) return;
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
  const BYTE before = *rec->pOutputMode;
  WriteComment(rec, text);
  if (before == OUTPUTMODE_PCL && *rec->pOutputMode != OUTPUTMODE_PCL) PDL_SwitchToPCL(rec);
}

constexpr struct CrcTable {
  DWORD v[256];
  constexpr CrcTable() : v() {
    for (DWORD i = 0; i < 256; ++i) {
      DWORD c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      v[i] = c;
    }
  }
} kCrc;

// The whole file's length and check; FALSE when it cannot be read through.
bool CheckFile(HANDLE file, DWORD* length, DWORD* check) {
  if (!file || SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0) return false;
  DWORD n = 0, crc = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, Buf, SORT_BUF_SIZE, &got, nullptr)) return false;
    if (got == 0) break;
    crc = SORTCrc32(crc, Buf, got);
    n += got;
  }
  *length = n;
  *check = crc;
  return true;
}

bool Exists(LPCWSTR name) { return GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES; }

HANDLE CreateNew(LPCWSTR name) {
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

}  // namespace

// ---- Names and files ------------------------------------------------------------------

BOOL SORTFormatName(LPWSTR out, DWORD size, LPCWSTR dir, LPCWSTR prefix, DWORD number) {
  if (!out || size == 0 || !dir || !prefix) return FALSE;
  out[0] = 0;
  char digits[16];
  const int nd = std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(number));
  const DWORD dl = static_cast<DWORD>(lstrlenW(dir)), pl = static_cast<DWORD>(lstrlenW(prefix));
  const DWORD total = dl + 1 + pl + static_cast<DWORD>(nd) + 4;
  if (nd <= 0 || total + 1 > size) return FALSE;
  DWORD at = 0;
  for (DWORD i = 0; i < dl; ++i) out[at++] = dir[i];
  out[at++] = u'\\';
  for (DWORD i = 0; i < pl; ++i) out[at++] = prefix[i];
  for (int i = 0; i < nd; ++i) out[at++] = static_cast<WCHAR>(digits[i]);
  for (const WCHAR* c = u".SRT"; *c; ++c) out[at++] = *c;
  out[at] = 0;
  return TRUE;
}

HANDLE SORTOpenFile(LPCWSTR name) {
  if (!name || !*name) return nullptr;
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

void SORTCloseFile(HANDLE file) {
  if (file) CloseHandle(file);
}

void SORTRewindFile(HANDLE file) {
  if (file) SetFilePointer(file, 0, nullptr, FILE_BEGIN);
}

BOOL DELETEFILE(LPCWSTR name) { return name && DeleteFileW(name); }

void SORTDeleteFile(LPCWSTR name) {
  if (name && *name) DELETEFILE(name);
}

BOOL SORTReadFile(HANDLE file, void* buffer, DWORD* count) {
  if (!file || !buffer || !count) return FALSE;
  DWORD read = 0;
  if (!ReadFile(file, buffer, *count, &read, nullptr) || read < *count) return FALSE;
  *count = read;
  return TRUE;
}

BOOL SORTWriteFile(HANDLE file, const void* buffer, DWORD* count) {
  if (!file || !buffer || !count) return FALSE;
  DWORD written = 0;
  // A short write loses recorded bytes just as a failed one does.
  if (!WriteFile(file, buffer, *count, &written, nullptr) || written < *count) {
    *count = written;
    return FALSE;
  }
  *count = written;
  return TRUE;
}

DWORD SORTCrc32(DWORD crc, const void* bytes, DWORD n) {
  const BYTE* p = static_cast<const BYTE*>(bytes);
  crc = ~crc;
  for (DWORD i = 0; i < n; ++i) crc = kCrc.v[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

BOOL SORTAppendData(SORTINFO* info, const void* bytes, DWORD* count) {
  if (!info || !count) return FALSE;
  const DWORD wanted = *count;
  const BOOL ok = SORTWriteFile(info->hDataFile, bytes, count);
  if (ok) {
    info->dwDataCheck = SORTCrc32(info->dwDataCheck, bytes, *count);
    info->dwDataBytes += *count;
  } else if (wanted) {
    // The page would be replayed without these bytes.
    info->wFlags |= SORTINFO_LOST;
  }
  return ok;
}

BOOL SORTCheckRecording(SORTINFO* info) {
  if (!info) return FALSE;
  DWORD length = 0, check = 0;
  if (!CheckFile(info->hDataFile, &length, &check) || length != info->dwDataBytes || check != info->dwDataCheck)
    return FALSE;
  if (!CheckFile(info->hTagFile, &length, &check) || length != info->dwTagBytes || check != info->dwTagCheck)
    return FALSE;
  SORTRewindFile(info->hDataFile);
  SORTRewindFile(info->hTagFile);
  return TRUE;
}

BOOL SORTCreateFiles(_UMPDDATA*, SORTINFO* info) {
  if (!info) return FALSE;
  WCHAR dir[260] = {};
  const DWORD n = DRVLIB_GetTempPathW(260, dir);
  if (n == 0 || n >= 260) return FALSE;
  // The names are fixed by the job number; numbers whose files are still
  // there (kept by KEEPSORT, or another job's) are passed over, never
  // overwritten.
  WORD number = info->wJobNumber;
  for (DWORD tries = 0; tries <= SORT_COUNT_WRAP; ++tries, number = NextNumber(number)) {
    if (!SORTFormatName(info->szDataFile, 261, dir, kDataPrefix, number) ||
        !SORTFormatName(info->szTagFile, 260, dir, kTagPrefix, number)) {
      info->szDataFile[0] = info->szTagFile[0] = 0;
      return FALSE;
    }
    if (Exists(info->szDataFile) || Exists(info->szTagFile)) continue;
    HANDLE data = CreateNew(info->szDataFile);
    if (!data) break;
    SORTCloseFile(data);
    HANDLE tag = CreateNew(info->szTagFile);
    if (!tag) {
      DELETEFILE(info->szDataFile);
      break;
    }
    SORTCloseFile(tag);
    info->wJobNumber = number;
    SortCount = NextNumber(number);
    return TRUE;
  }
  info->szDataFile[0] = info->szTagFile[0] = 0;
  return FALSE;
}

void SORTRemoveFiles(SORTINFO* info) {
  if (!info) return;
  SORTCloseFile(info->hDataFile);
  SORTCloseFile(info->hTagFile);
  info->hDataFile = nullptr;
  info->hTagFile = nullptr;
  if (GetPCLProfileInt(u"DebugFlags", u"KEEPSORT", 0) == 0) {
    SORTDeleteFile(info->szDataFile);
    SORTDeleteFile(info->szTagFile);
  }
  info->szDataFile[0] = 0;
  info->szTagFile[0] = 0;
}

// ---- Job ------------------------------------------------------------------------------

BOOL SORT_Recording(const _UMPDDATA* record) {
  return record && UMPD_ReorderFlags(record) != 0 && record->pSortInfo &&
         (record->pSortInfo->wFlags & SORTINFO_RECORDING) != 0;
}

BOOL SORTStartJob(_UMPDDATA* record) {
  if (!record || !record->pSortInfo) return FALSE;
  SORTINFO* info = record->pSortInfo;
  // A second start would lose the first recording's handles.
  if (info->hDataFile || info->hTagFile) SORTRemoveFiles(info);
  info->lSheets = 0;
  info->wFlags = SORTINFO_RECORDING;
  info->wJobNumber = SortCount;
  SortCount = NextNumber(SortCount);
  info->bCommentFlags = record->bCommentLevel > 1 ? SORTCOMMENT_JOB : 0;
  info->lSubPageTags = 0;
  info->dwDataBytes = info->dwDataCheck = info->dwTagBytes = info->dwTagCheck = 0;
  if (!SORTCreateFiles(record, info)) {
    info->wFlags = 0;
    return FALSE;
  }
  info->hDataFile = SORTOpenFile(info->szDataFile);
  info->hTagFile = SORTOpenFile(info->szTagFile);
  if (!info->hDataFile || !info->hTagFile) {
    SORTRemoveFiles(info);
    info->wFlags = 0;
    return FALSE;
  }
  return TRUE;
}

BOOL SORTWriteTags(_UMPDDATA* record, DWORD type) {
  if (!record || !FilesOpen(record->pSortInfo)) return FALSE;
  SORTINFO* info = record->pSortInfo;
  DWORD offset = Position(info->hDataFile);
  if (offset == INVALID_SET_FILE_POINTER) {
    info->wFlags |= SORTINFO_LOST;
    return FALSE;
  }
  switch (type) {
    case SORTTAG_END:
      if (info->bCommentFlags & SORTCOMMENT_SKIPEND) {
        info->bCommentFlags &= static_cast<BYTE>(~SORTCOMMENT_SKIPEND);
      } else {
        Comment(record, "End of Section", 0);
        offset = Position(info->hDataFile);
      }
      break;
    case SORTTAG_JOBHEADER:
      if (info->bCommentFlags & SORTCOMMENT_JOB)
        Comment(record, "Job Header info 0x%x", offset);
      else
        info->bCommentFlags |= SORTCOMMENT_SKIPEND;
      info->wFlags |= SORTINFO_DIVERTED;
      break;
    case SORTTAG_JOBFOOTER:
      if (info->bCommentFlags & SORTCOMMENT_JOB) Comment(record, "Job Footer info 0x%x", offset);
      // The end tag that follows comes after the job's final universal
      // exit, where nothing but PJL may follow: it writes no comment.
      info->bCommentFlags |= SORTCOMMENT_SKIPEND;
      break;
    case SORTTAG_SHEET:
      info->lSheets++;
      Comment(record, "Sheet info 0x%x", offset);
      break;
    case SORTTAG_PAGEHEADER:
      Comment(record, "Page Header info 0x%x", offset);
      break;
    case SORTTAG_PAGEFOOTER:
      Comment(record, "Page Footer info 0x%x", offset);
      break;
    case SORTTAG_SUBPAGE:
      Comment(record, "Subpage info 0x%x", offset);
      break;
    case SORTTAG_WMHEADER:
      Comment(record, "Watermark Header info 0x%x", offset);
      break;
    case SORTTAG_WMFOOTER:
      Comment(record, "Watermark Footer info 0x%x", offset);
      break;
    default:
      break;
  }
  SORTTAG tag = {type, offset};
  DWORD count = sizeof tag;
  if (!SORTWriteFile(info->hTagFile, &tag, &count)) {
    // Without this tag the tree of the recording would be wrong.
    info->wFlags |= SORTINFO_LOST;
    return FALSE;
  }
  info->dwTagCheck = SORTCrc32(info->dwTagCheck, &tag, sizeof tag);
  info->dwTagBytes += sizeof tag;
  return TRUE;
}

BOOL SORTStoreOriginData(_UMPDDATA* record, LONG x, LONG y) {
  if (!record || !record->pDevmode) return FALSE;
  const LAYOUT& l = record->layout;
  SORTORIGIN origin = {x, y, record->pDevmode->dm.dmOrientation, l.xReduceOff, l.yReduceOff,
                       l.subPage.xPrintOrg, l.subPage.yPrintOrg};
  const BOOL ok = DevWrite(record, &origin, sizeof origin);
  Comment(record, "Subpage Origin info preceding %d bytes", sizeof origin);
  return ok;
}

BOOL SORTWriteOrigin(_UMPDDATA* record, HANDLE dataFile, LONG position, DWORD offset, DWORD) {
  if (!record || !dataFile || position < 1) return FALSE;
  const LONG cell = GetSubPage(UMPD_State(record), static_cast<DWORD>(position - 1));
  if (cell < 0 || cell >= LAYOUT_MAX_CELLS) return FALSE;
  // The record is read where the origin tag put it, whatever was copied
  // before.
  if (SetFilePointer(dataFile, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != offset) return FALSE;
  SORTORIGIN origin{};
  DWORD count = sizeof origin;
  if (!SORTReadFile(dataFile, &origin, &count)) return FALSE;
  const POINTL& at = record->layout.aCellOrg[cell];
  PDL_NupOffsetRegist(record, at.x, at.y, origin.lOrientation, origin.xReduceOff, origin.yReduceOff, position - 1);
  return (record->dwDocFlags & UMPD_DOC_WRITEERROR) == 0;
}

BOOL SORTEndJob(_UMPDDATA* record) {
  if (!record || !record->pSortInfo) return FALSE;
  SORTINFO* info = record->pSortInfo;
  if (!(info->wFlags & SORTINFO_RECORDING)) {
    SORTRemoveFiles(info);
    return TRUE;
  }
  const bool failed = (info->wFlags & SORTINFO_LOST) != 0;
  info->wFlags = SORTINFO_REPLAY;
  // A recording with a lost tag or lost bytes cannot be put in order, and
  // one whose files were changed or cut since would print wrong pages:
  // nothing of it is printed, and the job is not reported as printed.
  if (failed || !SORTCheckRecording(info)) {
    SORTRemoveFiles(info);
    return FALSE;
  }
  return SORTPlayBack(record);
}

BOOL SORTAbortJob(_UMPDDATA* record) {
  // The flags stay: the output of an aborted job still goes to the (now
  // closed) data file, so nothing of it reaches the printer.
  if (record && record->pSortInfo) SORTRemoveFiles(record->pSortInfo);
  return TRUE;
}

BOOL SORTPlayBack(_UMPDDATA* record) {
  if (!record || !record->pSortInfo) return FALSE;
  SORTINFO* info = record->pSortInfo;
  if (!(info->wFlags & SORTINFO_REPLAY)) return TRUE;
  BOOL ok = FALSE;
  if (record->pDevmode) {
    SORTRewindFile(info->hDataFile);
    SORTRewindFile(info->hTagFile);
    ok = SortPrintJob(record, info->szTagFile, info->szDataFile, info->lSheets, record->layout.nSubPages);
  }
  SORTRemoveFiles(info);
  return ok;
}

// ---- Replay copy ------------------------------------------------------------------------

BOOL SORTWriteBlock(_UMPDDATA* record, HANDLE dataFile, BYTE* buffer, DWORD n) {
  if (n == 0) return TRUE;
  if (!buffer) return FALSE;
  DWORD remaining = n;
  while (remaining > 0) {
    DWORD chunk = remaining < SORT_BUF_SIZE ? remaining : SORT_BUF_SIZE;
    remaining -= chunk;
    if (!SORTReadWrite(record, dataFile, buffer, &chunk, &remaining)) return FALSE;
  }
  return TRUE;
}

BOOL SORTReadWrite(_UMPDDATA* record, HANDLE dataFile, BYTE* buffer, DWORD* chunk, DWORD* remaining) {
  if (!record || !chunk || !remaining) return FALSE;
  if (!SORTReadFile(dataFile, buffer, chunk)) return FALSE;
  if (record->pDevmode && (record->pDevmode->priv.wEmulation & EMU_ADS))
    return SORTWriteADSObject(record, dataFile, buffer, *chunk, remaining);
  // The job's output rule holds: a failed or short write marks the job,
  // and every later write fails at once.
  return DevWrite(record, buffer, static_cast<LONG>(*chunk));
}

BOOL SORTWriteADSObject(_UMPDDATA* record, HANDLE dataFile, BYTE* buffer, DWORD chunk, DWORD* remaining) {
  if (!record || !record->pJob || !buffer || !remaining) return FALSE;
  void* sink = record->pJob->objectSink;
  DWORD written = 0;
  const DWORD taken = ADSJOB_WriteObjects(sink, buffer, chunk, &written);
  if (taken == chunk) return TRUE;
  if (taken > chunk) return FALSE;
  // The sink takes whole records: the rest starts with the record that the
  // chunk boundary cut (u16 code, u32 length, data).
  const BYTE* rest = buffer + taken;
  DWORD have = chunk - taken;
  if (have < SORT_ADSHDR_SIZE) {
    std::memcpy(hdrBuf, rest, have);
    DWORD missing = SORT_ADSHDR_SIZE - have;
    if (missing > *remaining || !SORTReadFile(dataFile, hdrBuf + have, &missing)) return FALSE;
    *remaining -= missing;
    rest = hdrBuf;
    have = SORT_ADSHDR_SIZE;
  }
  DWORD length = 0;
  std::memcpy(&length, rest + 2, 4);
  if (length > 0x7FFFFFFF - SORT_ADSHDR_SIZE) return FALSE;
  const DWORD total = length + SORT_ADSHDR_SIZE;
  // A record the sink refused although it lies whole in the chunk is not
  // a cut one: the sink refused it.
  if (have >= total) return FALSE;
  const DWORD more = total - have;
  if (more > *remaining) return FALSE;
  BYTE* whole = static_cast<BYTE*>(DrvAlloc(total));
  if (!whole) return FALSE;
  std::memcpy(whole, rest, have);
  DWORD count = more;
  BOOL ok = SORTReadFile(dataFile, whole + have, &count);
  if (ok) {
    *remaining -= more;
    ok = ADSJOB_WriteObjects(sink, whole, total, &written) == total;
  }
  DrvFree(whole);
  return ok;
}
