// The PJL job header and footer and the calling-application record.
#include "jobstream/pjl.h"

#include <cstring>

#include "config/devinfo.h"
#include "config/drvlib.h"
#include "config/drvmem.h"
#include "jobstream/umpd.h"
#include "plat/loader.h"
#include "plat/memory.h"
#include "plat/strings.h"
#include "render/common/colorcc.h"


// Builds the PJL text that opens and closes a print job. PDL_WriteJobHeader sends the universal
// exit first, then the identifying comment lines, orientation, optional gray rendering and last
// the resolution. Names that come from the printer, the application or the job are bounded,
// filtered and narrowed before they are formatted into a line. The calling-application part builds
// a heap record from the running executable's path, which PJL_WriteCallerInfo reads and frees
// again. Text narrowed through TStr2Str lives in one static buffer shared by its callers.
const WCHAR buildcode[] = u"062802";

namespace {

// Holds the result of the latest TStr2Str call; the next call overwrites it, so a result must be
// used up before another is requested.
char tbuf[TBUF_SIZE];

constexpr char kStartJob[] = "\x1B%-12345X@PJL\n";
constexpr char kEndJob[] = "\x1B%-12345X";
constexpr char kGrayscaleOn[] = "@PJL SET RENDERMODE = GRAYSCALE\n";
// sizeof counts the terminating zero, hence the minus 1: the 9-byte universal exit plus the 5
// bytes of "@PJL\n" make 14.
static_assert(sizeof kStartJob - 1 == 14);
static_assert(sizeof kEndJob - 1 == 9);
static_assert(sizeof kGrayscaleOn - 1 == 32);

// Longest printer name taken into the driver-name line.
constexpr int kPrinterNameChars = MAX_PATH;
// Longest job name looked at before the cut to the static buffer.
constexpr int kJobNameChars = 1024;

// Folds a null record and a record without a devmode into one null result, so callers need a
// single check.
ENVDEVMODE* Devmode(_UMPDDATA* record) { return record ? record->pDevmode : nullptr; }

BOOL WriteText(_UMPDDATA* record, const char* text) {
  return DevWrite(record, text, static_cast<LONG>(std::strlen(text)));
}


// Copies at most max characters of a possibly unterminated text, terminated.
void CopyBounded(WCHAR* out, const WCHAR* in, int max) {
  // Needs room for max + 1 characters in out, because the terminator is written even when the text
  // fills the limit; a null source gives an empty string.
  int i = 0;
  if (in)
    for (; i < max && in[i]; ++i) out[i] = in[i];
  out[i] = 0;
}

}  // namespace

const char* PJL_EmulationName(WORD emulation) {
  switch (EMU_Language(emulation)) {
    case EMU_PCL5: return "PCL5";
    case EMU_PCL5E: return "PCL5e";
    case EMU_PCL6: return "PCL6";
    case EMU_GDI: return "GDI";
    case EMU_PS: return "PS";
    case EMU_COLOR | EMU_PCL5: return "PCL5C";
    case EMU_COLOR | EMU_PCL5E: return "PCL5eC";
    case EMU_COLOR | EMU_PCL6: return "PCL6C";
    case EMU_COLOR | EMU_GDI: return "GDIC";
    case EMU_COLOR | EMU_PS: return "PSC";
    default: return "????";
  }
}

int PJL_FilterText(WCHAR* text, BOOL quoted) {
  if (!text) return 0;
  int out = 0;
  for (int i = 0; text[i]; ++i) {
    const WCHAR c = text[i];
    // Dropping characters in place works because out never passes i: "A\nB" becomes "AB" and 2 is
    // returned.
    if (c < 0x20 || c == 0x7F || (quoted && c == u'"')) continue;
    text[out++] = c;
  }
  text[out] = 0;
  return out;
}

const char* TStr2Str(const WCHAR* text) {
  tbuf[0] = 0;
  // The buffer size caps the result at 99 characters plus the terminator; a null text gives an
  // empty string.
  if (text) CopyUnicode2Str(tbuf, text, TBUF_SIZE);
  tbuf[TBUF_SIZE - 1] = 0;
  return tbuf;
}

BOOL DevWriteTSTR2STR(_UMPDDATA* record, const WCHAR* text, int characters) {
  if (!record || !text) return FALSE;
  if (characters <= 0) return TRUE;
  char* narrow = static_cast<char*>(DrvAlloc(static_cast<SIZE_T>(characters) + 1));
  if (!narrow) return FALSE;
  int n = WideCharToMultiByte(CP_ACP, 0, text, characters, narrow, characters, nullptr, nullptr);
  if (n < 0) n = 0;
  narrow[n] = 0;
  BOOL ok = DevWrite(record, narrow, n);
  DrvFree(narrow);
  return ok;
}

// ---- The header lines ---------------------------------------------------------

BOOL PCL5_WriteStartJob(_UMPDDATA* record) { return record ? WriteText(record, kStartJob) : FALSE; }

BOOL PCL5_WriteEndJob(_UMPDDATA* record) { return record ? WriteText(record, kEndJob) : FALSE; }

BOOL PJL_WriteEmulation(_UMPDDATA* record) {
  ENVDEVMODE* dm = Devmode(record);
  if (!dm) return FALSE;
  // The build number is padded to four digits, so build 7 prints as 0007.
  return PDL_WriteF(UMPD_State(record), nullptr, "@PJL COMMENT Corvalent %s Driver Version %d.%d.%04d on %s\n",
                    PJL_EmulationName(dm->priv.wEmulation), dm->priv.bVerMajor, dm->priv.bVerMinor,
                    dm->priv.wVerBuild, "WinXP");
}

BOOL PJL_WriteDriverName(_UMPDDATA* record) {
  ENVDEVMODE* dm = Devmode(record);
  if (!dm) return FALSE;
  WCHAR name[kPrinterNameChars + 1];
  if (dm->priv.pLongPrinterName)
    CopyBounded(name, dm->priv.pLongPrinterName, kPrinterNameChars);
  else
    CopyBounded(name, dm->dm.dmDeviceName, CCHDEVICENAME);
  PJL_FilterText(name, FALSE);
  char narrow[kPrinterNameChars + 1];
  CopyUnicode2Str(narrow, name, sizeof narrow);
  return PDL_WriteF(UMPD_State(record), nullptr, "@PJL COMMENT for %s at %d by %d DPI\n", narrow,
                    dm->dm.dmPrintQuality, dm->dm.dmYResolution);
}

BOOL PJL_WritePDDVersion(_UMPDDATA* record) {
  ENVDEVMODE* dm = Devmode(record);
  if (!dm) return FALSE;
  // One byte beyond PDD_VERSION_BYTES is kept for the terminator, set again after the call. An
  // empty version writes no line and returns FALSE.
  char version[PDD_VERSION_BYTES + 1] = {};
  GetPDDVersionString(dm, version);
  version[PDD_VERSION_BYTES] = 0;
  if (!version[0]) return FALSE;
  return PDL_WriteF(UMPD_State(record), nullptr, "@PJL COMMENT PDD Version: %s\n", version);
}

BOOL PJL_WriteBuildDate(_UMPDDATA* record) {
  if (!Devmode(record)) return FALSE;
  return PDL_WriteF(UMPD_State(record), nullptr, "@PJL COMMENT Driver Release: %s\n", TStr2Str(buildcode));
}

BOOL PJL_WriteCallerInfo(_UMPDDATA* record) {
  if (!Devmode(record)) return FALSE;
  CALLERINFO* info = CALLERID_InitAppInfo();
  if (!info) return FALSE;
  WCHAR name[PJL_APPNAME_CHARS] = {};
  DWORD count = PJL_APPNAME_CHARS;
  // The filter runs only after a successful fetch. A fetch that fails, as for a name of 40 or more
  // characters, and a name filtered down to nothing both end in the placeholder, so the line
  // always has a name.
  if (!CALLERID_GetModName(info, name, &count) || PJL_FilterText(name, FALSE) == 0)
    lstrcpyW(name, u"<Unknown App>");
  // Leaves two bytes for each wide character, as a double-byte code page may need.
  char narrow[PJL_APPNAME_CHARS * 2];
  CopyUnicode2Str(narrow, name, sizeof narrow);
  WORD major = 0, minor = 0;
  BOOL ok;
  if (CALLERID_GetAppVersion(info, &major, &minor, nullptr, nullptr))
    ok = PDL_WriteF(UMPD_State(record), nullptr, "@PJL COMMENT App Vers: %s %d.%d \n", narrow, major, minor);
  else
    ok = PDL_WriteF(UMPD_State(record), nullptr, "@PJL COMMENT App Vers: %s <Unknown Version>\n", narrow);
  CALLERID_FreeAppInfo(info);
  return ok;
}

BOOL PJL_WriteJobName(_UMPDDATA* record) {
  if (!Devmode(record) || !record->pJob || !record->pJob->hJobName) return FALSE;
  HGLOBAL handle = record->pJob->hJobName;
  const WCHAR* locked = static_cast<const WCHAR*>(GlobalLock(handle));
  if (!locked) return FALSE;
  // The block's size limits the read, so a name without a terminator cannot run past its end.
  // GlobalSize counts bytes, so a 20-byte block allows at most 10 characters.
  const SIZE_T held = GlobalSize(handle) / sizeof(WCHAR);
  const int max = held < SIZE_T(kJobNameChars) ? static_cast<int>(held) : kJobNameChars;
  WCHAR* name = static_cast<WCHAR*>(DrvAlloc((static_cast<SIZE_T>(max) + 1) * sizeof(WCHAR)));
  if (name) CopyBounded(name, locked, max);
  // Unlocked before the allocation is checked, so the lock is released on both paths; from here on
  // only the private copy is used.
  GlobalUnlock(handle);
  if (!name) return FALSE;
  BOOL ok = FALSE;
  if (PJL_FilterText(name, FALSE) > 0)
    ok = PDL_WriteF(UMPD_State(record), nullptr, "@PJL COMMENT Job Name: %s\n", TStr2Str(name));
  DrvFree(name);
  return ok;
}

// The results of the single lines are ignored on purpose of the return value: one that cannot be
// written does not stop those after it, and TRUE means only that there was a record.
BOOL PJL_WriteDriverID(_UMPDDATA* record) {
  if (!record) return FALSE;
  PJL_WriteEmulation(record);
  PJL_WriteDriverName(record);
  PJL_WritePDDVersion(record);
  PJL_WriteBuildDate(record);
  PJL_WriteCallerInfo(record);
  PJL_WriteJobName(record);
  return TRUE;
}

BOOL PJL_WriteOrient(_UMPDDATA* record) {
  ENVDEVMODE* dm = Devmode(record);
  if (!dm) return FALSE;
  char command[256];
  if (GetPJLOrientString(dm, command, sizeof command) <= 0) return FALSE;
  command[sizeof command - 1] = 0;
  return WriteText(record, command);
}

BOOL PJL_WriteGrayscaleOn(_UMPDDATA* record) { return record ? WriteText(record, kGrayscaleOn) : FALSE; }

// Returns the length PDL_WriteF reports, not a success flag; it stays 0 if nothing is reported.
LONG PJL_WriteResolution(_UMPDDATA* record, LONG resolution) {
  if (!record) return 0;
  LONG formatted = 0;
  PDL_WriteF(UMPD_State(record), &formatted, "@PJL SET RESOLUTION=%d\n", static_cast<int>(resolution));
  return formatted;
}

LONG PDL_WriteJobHeader(_UMPDDATA* record) {
  ENVDEVMODE* dm = Devmode(record);
  if (!dm) return 0;
  PCL5_WriteStartJob(record);
  PJL_WriteDriverID(record);
  PJL_WriteOrient(record);
  // Sent only when the emulation has the colour bit and all object classes print gray.
  if ((dm->priv.wEmulation & EMU_COLOR) && DRVCC_AllObjectsGrayscale(dm)) PJL_WriteGrayscaleOn(record);
  // The header's result is that of the resolution line alone; failures of the earlier lines do not
  // show in it.
  return PJL_WriteResolution(record, dm->dm.dmPrintQuality);
}

void PDL_WriteJobFooter(_UMPDDATA* record, LONG pluginResult) {
  // A zero pluginResult suppresses the closing universal exit.
  if (record && pluginResult) PCL5_WriteEndJob(record);
}

// ---- Calling application ------------------------------------------------------

int FilenameFromPath(WCHAR* destination, const WCHAR* path, int length) {
  if (!destination) return 0;
  destination[0] = 0;
  if (!path || length <= 0) return 0;
  // Walks back from the end to the last separator of either kind. For "C:\a\b.exe", length 10,
  // start stops at 5 and the 5 characters "b.exe" are copied. A path ending in a separator gives
  // an empty name. The destination needs room for the name and its terminator.
  int start = length;
  while (start > 0 && path[start - 1] != u'\\' && path[start - 1] != u'/') --start;
  const int n = length - start;
  std::memcpy(destination, path + start, n * sizeof(WCHAR));
  destination[n] = 0;
  return n;
}

BOOL GetCallingAppName(CALLERINFO* info, WCHAR* path, WCHAR* name) {
  if (!info || !path || !name) return FALSE;
  path[0] = name[0] = 0;
  DWORD n = GetModuleFileNameW(nullptr, path, CALLERID_PATH_CHARS);
  // A path that does not fit makes GetModuleFileNameW return the buffer size, so n equal to the
  // capacity means truncation and is treated as failure. Past this check n is at most 511, which
  // keeps the terminator inside the buffer.
  if (n == 0 || n >= DWORD(CALLERID_PATH_CHARS)) {
    path[0] = 0;
    return FALSE;
  }
  path[n] = 0;
  FilenameFromPath(name, path, static_cast<int>(n));
  return TRUE;
}

namespace {
WCHAR* CopyToBlock(const WCHAR* text) {
  const int n = lstrlenW(text);
  auto* block = static_cast<WCHAR*>(DrvAlloc((static_cast<SIZE_T>(n) + 1) * sizeof(WCHAR)));
  if (block) std::memcpy(block, text, (static_cast<SIZE_T>(n) + 1) * sizeof(WCHAR));
  return block;
}
}  // namespace

BOOL CALLERID_GetExeVersion(CALLERINFO* info) {
  if (!info || !info->pPath || !info->pPath[0]) return FALSE;
  WORD* v = info->awVersion;
  info->bVersionValid = DRVLIB_GetExeVersion(info->pPath, &v[0], &v[1], &v[2], &v[3]) ? 1 : 0;
  return info->bVersionValid != 0;
}

BOOL GetCallingAppVersion(CALLERINFO* info) { return CALLERID_GetExeVersion(info); }

CALLERINFO* CALLERID_InitAppInfo() {
  auto* info = static_cast<CALLERINFO*>(DrvAlloc(sizeof(CALLERINFO)));
  auto* path = static_cast<WCHAR*>(DrvAlloc(CALLERID_PATH_CHARS * sizeof(WCHAR)));
  auto* name = static_cast<WCHAR*>(DrvAlloc(CALLERID_PATH_CHARS * sizeof(WCHAR)));
  if (!info || !path || !name) {
    DrvFree(path);
    DrvFree(name);
    DrvFree(info);
    return nullptr;
  }
  // A failure here is not fatal: both strings are then empty, the record is still returned, and
  // CALLERID_GetModName later reports that there is no name.
  GetCallingAppName(info, path, name);
  // The record keeps copies of exact size, so both 512-character work buffers can be released at
  // once.
  info->pPath = CopyToBlock(path);
  info->pFileName = CopyToBlock(name);
  DrvFree(path);
  DrvFree(name);
  if (!info->pPath || !info->pFileName) return CALLERID_FreeAppInfo(info);
  info->bNameDerived = 1;
  GetCallingAppVersion(info);
  return info;
}

// Returns null in every case, so a caller can free and return failure in one statement, as
// CALLERID_InitAppInfo does.
CALLERINFO* CALLERID_FreeAppInfo(CALLERINFO* info) {
  if (info) {
    DrvFree(info->pFileName);
    DrvFree(info->pPath);
    DrvFree(info);
  }
  return nullptr;
}

// On entry count is the buffer's capacity in characters; on return it is the size needed,
// terminator included, or 0 when there is no name.
BOOL CALLERID_GetModName(const CALLERINFO* info, WCHAR* buffer, DWORD* count) {
  if (!count) return FALSE;
  if (!info || !info->pFileName || !info->pFileName[0]) {
    *count = 0;
    return FALSE;
  }
  const DWORD n = static_cast<DWORD>(lstrlenW(info->pFileName));
  // Equality fails too, since the terminator needs a place: with a capacity of 40, a 39-character
  // name fits, while one of 40 sets count to 41 and copies nothing.
  if (!buffer || n >= *count) {
    *count = n + 1;
    return FALSE;
  }
  std::memcpy(buffer, info->pFileName, (n + 1) * sizeof(WCHAR));
  *count = n + 1;
  return TRUE;
}

BOOL CALLERID_GetAppVersion(const CALLERINFO* info, WORD* major, WORD* minor, WORD* build, WORD* revision) {
  // The outputs are left untouched on failure; on success, null ones are skipped.
  if (!info || !info->bVersionValid) return FALSE;
  if (major) *major = info->awVersion[0];
  if (minor) *minor = info->awVersion[1];
  if (build) *build = info->awVersion[2];
  if (revision) *revision = info->awVersion[3];
  return TRUE;
}
