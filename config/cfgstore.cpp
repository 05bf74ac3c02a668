#include "config/cfgstore.h"

#include <cstdint>
#include <cstring>

#include "config/drvini.h"
#include "config/drvlib.h"
#include "config/drvmem.h"
#include "config/prnreg.h"
#include "pdd/pddcomp.h"
#include "pdd/pddrecord.h"
#include "plat/files.h"
#include "plat/memory.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "plat/system.h"

namespace {

const WCHAR kBddData[] = u"BDD_Data";
const WCHAR kBddTime[] = u"BDD_Time";

// Wide path to the ANSI code page: at most MAX_PATH - 1 characters and the
// terminator. A path that does not fit is refused rather than cut, so that
// no other file is ever opened in its place.
bool ToAnsiPath(LPCWSTR wide, char (&ansi)[MAX_PATH]) {
  ansi[0] = 0;
  if (!wide || !wide[0]) return false;
  return WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, MAX_PATH, nullptr, nullptr) > 0;
}

// Modification time of a file in whole seconds since 1970, and its size.
bool FileStamp(const char* path, LONGLONG* seconds, ULONGLONG* size) {
  if (!path || !path[0]) return false;
  WIN32_FILE_ATTRIBUTE_DATA info;
  std::memset(&info, 0, sizeof info);
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &info)) return false;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  if (seconds) *seconds = PlatFileTimeToUnixTime(&info.ftLastWriteTime);
  if (size) *size = (static_cast<ULONGLONG>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return true;
}

LONGLONG NowSeconds() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return PlatFileTimeToUnixTime(&now);
}

// The stored form of cfg in a new DrvAlloc block; null when there is
// nothing to store or a section cannot be read.
BYTE* BuildStoredForm(const CFGBINARY* cfg, DWORD* bytes) {
  *bytes = 0;
  const DWORD size = GetCfgBinarySize(cfg);
  if (size <= CFGBINARY_SIZE) return nullptr;  // no section data, or too large
  auto* buf = static_cast<BYTE*>(DrvAlloc(size));
  if (!buf) return nullptr;
  if (!StoreCfgBinary(cfg, buf, size)) {
    DrvFree(buf);
    return nullptr;
  }
  *bytes = size;
  return buf;
}


typedef BOOL (*CURRENTPROC)(HANDLE printer, const char* pddPath, const char* bddPath);
typedef BOOL (*READPROC)(HANDLE printer, CFGBINARY* cfg, LPCWSTR bddPath);
typedef BOOL (*WRITEPROC)(HANDLE printer, CFGBINARY* cfg, const char* bddPath);

// The common course of both stores: reuse a current store when the status
// bit allows it, else compile and rewrite the store.
BOOL ReadStore(HGLOBAL block, HANDLE printer, BYTE* status, LPCWSTR pddPath, const char* ansiPdd,
               LPCWSTR bddPath, const char* ansiBdd, CURRENTPROC current, READPROC read,
               WRITEPROC write) {
  if (GlobalSize(block) < CFGBINARY_SIZE) return FALSE;
  auto* cfg = static_cast<CFGBINARY*>(GlobalLock(block));
  if (!cfg) return FALSE;
  BOOL ok = FALSE;
  if (status && (*status & CFG_STATUS_STORE_OK) && current(printer, ansiPdd, ansiBdd))
    ok = read(printer, cfg, bddPath);
  if (!ok && DDIReadPDDFile(printer, block, cfg, pddPath)) {
    if (CfgPaperIdsKnown(cfg)) {
      write(printer, cfg, ansiBdd);  // a failed write does not fail the load
      if (status) *status |= CFG_STATUS_STORE_OK;
    }
    ok = TRUE;
  }
  GlobalUnlock(block);
  return ok;
}

BOOL RegistryCurrent(HANDLE printer, const char* pddPath, const char*) {
  return CfgRegistryCurrent(printer, pddPath);
}
BOOL RegistryRead(HANDLE printer, CFGBINARY* cfg, LPCWSTR) { return ReadCfgRegistry(printer, cfg); }
BOOL RegistryWrite(HANDLE printer, CFGBINARY* cfg, const char*) { return WriteRegBinary(printer, cfg); }

BOOL FileCurrent(HANDLE, const char* pddPath, const char* bddPath) {
  return CfgBinaryCurrent(pddPath, bddPath);
}
BOOL FileRead(HANDLE, CFGBINARY* cfg, LPCWSTR bddPath) { return ReadCfgBinary(cfg, bddPath); }
BOOL FileWrite(HANDLE, CFGBINARY* cfg, const char* bddPath) { return WriteCfgBinary(cfg, bddPath); }

}  // namespace

void DDIReadCfgFile(HGLOBAL block, HANDLE printer, HDC dc, BYTE* status) {
  switch (DRVLIB_GetWindowsVersion()) {
    case WINVER_NT4:
    case WINVER_WIN2K:
    case WINVER_WINXP:
      BDD_ReadRegistry(block, printer, dc, status);
      break;
    default:
      BDD_ReadFile(block, printer, dc, status);
      break;
  }
}

BOOL BDD_ReadRegistry(HGLOBAL block, HANDLE printer, HDC dc, BYTE* status) {
  if (!block) return FALSE;
  WCHAR pdd[MAX_PATH + 1];
  char ansiPdd[MAX_PATH];
  if (!GetCfgFileName(printer, dc, pdd, 1) || !ToAnsiPath(pdd, ansiPdd)) return FALSE;
  return ReadStore(block, printer, status, pdd, ansiPdd, nullptr, nullptr, RegistryCurrent,
                   RegistryRead, RegistryWrite);
}

BOOL BDD_ReadFile(HGLOBAL block, HANDLE printer, HDC dc, BYTE* status) {
  if (!block) return FALSE;
  WCHAR pdd[MAX_PATH + 1], bdd[MAX_PATH + 1];
  char ansiPdd[MAX_PATH], ansiBdd[MAX_PATH];
  if (!GetCfgFileName(printer, dc, pdd, 1) || !ToAnsiPath(pdd, ansiPdd) ||
      !MakeCfgBinaryName(pdd, bdd, MAX_PATH + 1, 1) || !ToAnsiPath(bdd, ansiBdd))
    return FALSE;
  return ReadStore(block, printer, status, pdd, ansiPdd, bdd, ansiBdd, FileCurrent, FileRead,
                   FileWrite);
}

BOOL GetCfgFileName(HANDLE printer, HDC, LPWSTR buf, int flag) {
  if (!printer || !buf || !flag) return FALSE;
  buf[0] = 0;
  return GetPrinterDriverDataFile(printer, buf, MAX_PATH + 1);
}

BOOL CfgRegistryCurrent(HANDLE printer, const char* pddPath) {
  if (!printer) return FALSE;
  DWORD type = 0, size = 0;
  void* value = DRVLIB_GetPrinterData(printer, kBddTime, &type, &size);
  if (!value) return FALSE;
  DWORD stored = 0;
  const bool valid = size == sizeof stored;
  if (valid) std::memcpy(&stored, value, sizeof stored);
  DrvFree(value);
  LONGLONG written = 0;
  if (!valid || !FileStamp(pddPath, &written, nullptr)) return FALSE;
  return written < static_cast<LONGLONG>(stored);
}

BOOL CfgBinaryCurrent(const char* pddPath, const char* bddPath) {
  LONGLONG pddTime = 0, bddTime = 0;
  ULONGLONG bddSize = 0;
  if (!FileStamp(bddPath, &bddTime, &bddSize) || bddSize == 0) return FALSE;
  if (!FileStamp(pddPath, &pddTime, nullptr)) return FALSE;
  return pddTime < bddTime;
}

BOOL ReadCfgRegistry(HANDLE printer, CFGBINARY* cfg) {
  if (!printer || !cfg) return FALSE;
  DWORD type = 0, size = 0;
  auto* value = static_cast<const BYTE*>(DRVLIB_GetPrinterData(printer, kBddData, &type, &size));
  if (!value) return FALSE;

  // Everything is checked before anything is copied: the value must be
  // binary, hold the fixed block, describe consistent sections and be
  // exactly as long as the fixed block and the section totals together.
  CFGBINARY loaded;
  BOOL ok = type == REG_BINARY && size >= CFGBINARY_SIZE;
  if (ok) {
    std::memcpy(&loaded, value, CFGBINARY_SIZE);
    ok = CheckCfgBinary(&loaded, size - CFGBINARY_SIZE) && GetCfgBinarySize(&loaded) == size;
  }
  if (ok) {
    loaded.hdr.dwReserved0 = 0;
    ok = AllocSectionHandles(loaded.aSectInfo, SECT_COUNT) &&
         LockSectionHandles(loaded.aSectInfo, SECT_COUNT);
    DWORD pos = CFGBINARY_SIZE;
    for (int i = 0; ok && i < SECT_COUNT; ++i) {
      const SECTINFO& s = loaded.aSectInfo[i];
      if (s.dwTotal == 0) continue;
      std::memcpy(s.pData, value + pos, s.dwTotal);
      pos += s.dwTotal;
    }
    UnlockSectionHandles(loaded.aSectInfo, SECT_COUNT);
    if (!ok) FreeSectionHandles(loaded.aSectInfo, SECT_COUNT);
  }
  DrvFree(const_cast<BYTE*>(value));
  if (ok) std::memcpy(cfg, &loaded, CFGBINARY_SIZE);
  return ok;
}

BOOL WriteRegBinary(HANDLE printer, CFGBINARY* cfg) {
  if (!printer || !cfg) return FALSE;
  DWORD bytes = 0;
  BYTE* buf = BuildStoredForm(cfg, &bytes);
  if (!buf) return FALSE;
  // The caller's handle may be a print job's, opened for use only, which may
  // not change printer data: the store is written through a handle of its own.
  HANDLE writer = OpenPrinterFullAccess(printer);
  BOOL ok = writer && DRVLIB_SetPrinterData(writer, kBddData, REG_BINARY, buf, bytes) == ERROR_SUCCESS;
  DrvFree(buf);
  if (ok) {
    const DWORD now = static_cast<DWORD>(NowSeconds());
    ok = DRVLIB_SetPrinterData(writer, kBddTime, REG_DWORD, &now, sizeof now) == ERROR_SUCCESS;
  }
  if (writer) ClosePrinter(writer);
  return ok;
}

BOOL WriteCfgBinary(CFGBINARY* cfg, const char* bddPath) {
  if (!cfg || !bddPath || !bddPath[0]) return FALSE;
  // The whole form is built first, so that a configuration that cannot be
  // stored leaves an existing file alone.
  DWORD bytes = 0;
  BYTE* buf = BuildStoredForm(cfg, &bytes);
  if (!buf) return FALSE;
  reinterpret_cast<CFGBINARY*>(buf)->hdr.wVersion = CFG_VERSION;
  HANDLE file = CreateFileA(bddPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DrvFree(buf);
    return FALSE;
  }
  DWORD written = 0;
  BOOL ok = WriteFile(file, buf, bytes, &written, nullptr) && written == bytes;
  if (!CloseHandle(file)) ok = FALSE;
  DrvFree(buf);
  // A partial file would only be refused on every later load; remove it.
  if (!ok) DeleteFileA(bddPath);
  return ok;
}

BOOL DDIReadPDDFile(HANDLE printer, HGLOBAL block, CFGBINARY* cfg, LPCWSTR pddPath) {
  if (!block || !cfg || !pddPath || !pddPath[0]) return FALSE;
  HGLOBAL record = PDD_Startup(printer);
  cfg->hdr.dwReserved0 = static_cast<DWORD>(reinterpret_cast<uintptr_t>(record));
  BOOL ok = record && PDD_ParseFile(record, pddPath) == PDDERR_NONE && PDD_GetConfig(block);
  if (record) PDD_Shutdown(record);
  // The record is gone either way; its handle must not stay in the block.
  cfg->hdr.dwReserved0 = 0;
  return ok;
}

// Whether every paper of a compiled configuration has its platform number:
// a compile without the forms database leaves them all 0 (no paper gets 0
// otherwise). Such a configuration serves this load but is not stored, so
// that the next load compiles again.
bool CfgPaperIdsKnown(const CFGBINARY* cfg) {
  const SECTINFO& ids = cfg->aSectInfo[SECT_PAPER_IDS];
  if (!ids.hData || ids.dwCount == 0 || ids.dwSize != sizeof(WORD) || ids.dwTotal < ids.dwCount * sizeof(WORD))
    return false;
  const auto* p = static_cast<const WORD*>(GlobalLock(ids.hData));
  if (!p) return false;
  bool known = true;
  for (DWORD i = 0; i < ids.dwCount && known; ++i) known = p[i] != 0;
  GlobalUnlock(ids.hData);
  return known;
}
