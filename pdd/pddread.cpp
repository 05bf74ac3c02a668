// The printer-description reader: line reader, record lifetime, the parse
// loop with nested files, error reports and the post-processing of papers and
// page pixels.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "config/drvmem.h"
#include "pdd/pddint.h"
#include "plat/files.h"
#include "plat/memory.h"
#include "plat/strings.h"

#define PDD_SOURCE_NAME "pddread.cpp"

// ---- line reader ------------------------------------------------------------
// One process-wide read-ahead: only one description is read at a time.

namespace {

enum : int { READAHEAD_SIZE = 2048 };
BYTE g_abReadAhead[READAHEAD_SIZE];
int g_nReadPos = 0;
int g_nReadEnd = 0;
int g_cLastEol = 0;        // CR or LF that ended the last line, 0 at the start
HANDLE g_hLastFile = nullptr;
bool g_bInputEnded = false;  // a zero byte was met in g_hLastFile

// The next byte of file, -1 at the end of the input.
int NextByte(HANDLE file) {
  if (g_bInputEnded) return -1;
  if (g_nReadPos >= g_nReadEnd) {
    DWORD got = 0;
    if (!ReadFile(file, g_abReadAhead, READAHEAD_SIZE, &got, nullptr) || got == 0) return -1;
    g_nReadPos = 0;
    g_nReadEnd = int(got);
  }
  int c = g_abReadAhead[g_nReadPos++];
  if (c == 0) {
    g_bInputEnded = true;
    return -1;
  }
  return c;
}

}  // namespace

int _lgets(LPSTR buffer, int size, HANDLE file) {
  if (!buffer || size < 3) return 0;
  if (file != g_hLastFile) {
    // Give the unread part of the read-ahead back to the file read before, so
    // that it goes on from the first byte it has not delivered.
    if (g_hLastFile && g_nReadEnd > g_nReadPos)
      SetFilePointer(g_hLastFile, -LONG(g_nReadEnd - g_nReadPos), nullptr, FILE_CURRENT);
    g_nReadPos = g_nReadEnd = 0;
    g_bInputEnded = false;
    g_hLastFile = file;
  }
  int c = NextByte(file);
  if (c < 0) return 0;
  if (c == '\r' || c == '\n') {
    if (c == g_cLastEol) {
      buffer[0] = '\r';
      buffer[1] = '\n';
      buffer[2] = '\0';
      return 2;
    }
    // The second half of a CR LF or LF CR pair.
    g_cLastEol = 0;
    c = NextByte(file);
    if (c < 0) return 0;
    if (c == '\r' || c == '\n') {
      g_cLastEol = c;
      buffer[0] = '\r';
      buffer[1] = '\n';
      buffer[2] = '\0';
      return 2;
    }
  }
  int n = 0;
  const int room = size - 3;
  while (c >= 0 && c != '\r' && c != '\n') {
    if (n < room) buffer[n++] = char(c);
    c = NextByte(file);
  }
  if (c < 0) {
    buffer[n] = '\0';
    return n;
  }
  g_cLastEol = c;
  buffer[n] = '\r';
  buffer[n + 1] = '\n';
  buffer[n + 2] = '\0';
  return n + 2;
}

void _end_lgets() {
  g_nReadPos = g_nReadEnd = 0;
  g_cLastEol = 0;
  g_hLastFile = nullptr;
  g_bInputEnded = false;
}

PDDLINESTATE PDD_GetLineState() { return {g_hLastFile, g_cLastEol}; }

void PDD_SetLineState(const PDDLINESTATE& state) {
  g_nReadPos = g_nReadEnd = 0;
  g_bInputEnded = false;
  g_hLastFile = state.hFile;
  g_cLastEol = state.cLastEol;
}

// ---- error reports ----------------------------------------------------------

int PDD_HandleError(PDDRECORD* pdd, int kind, LPCSTR source, int sourceLine) {
  if (!pdd || !pdd->pfnErrorHook) return kind;
  char file[MAX_PATH] = "";
  if (pdd->pszFileName)
    WideCharToMultiByte(CP_ACP, 0, pdd->pszFileName, -1, file, MAX_PATH - 1, nullptr, nullptr);
  file[MAX_PATH - 1] = '\0';
  char msg[MAX_PATH + 64];
  int line = int(pdd->dwLine);
  switch (kind) {
    case PDDERR_SYNTAX: snprintf(msg, sizeof(msg), "Error in %s at line %d\n", file, line); break;
    case PDDERR_NOTPDD:
      snprintf(msg, sizeof(msg), "Invalid PDD File (%s at line %d).\n", file, line);
      break;
    case PDDERR_MEMORY:
      snprintf(msg, sizeof(msg), "Memory Allocation Error (%s at line %d).\n", file, line);
      break;
    case PDDERR_OPEN: snprintf(msg, sizeof(msg), "Unable to open PDD File.\n"); break;
    case PDDERR_HALFTONE:
      snprintf(msg, sizeof(msg), "Error parsing halftone in %s at line %d\n", file, line);
      break;
    default: msg[0] = '\0'; break;
  }
  pdd->pfnErrorHook(msg, kind, pdd->pszFileName, pdd->dwLine, source, sourceLine);
  return kind;
}

// ---- record lifetime --------------------------------------------------------

HGLOBAL PDD_Startup(HANDLE printer) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(PDDRECORD));
  if (!h) return nullptr;
  PDDRECORD* pdd = static_cast<PDDRECORD*>(GlobalLock(h));
  if (!pdd) {
    GlobalFree(h);
    return nullptr;
  }
  pdd->hSelf = h;
  pdd->hPrinter = printer;
  GlobalUnlock(h);
  return h;
}

namespace {

void FreeList(PDDLISTENTRY* e, void (*freeExtra)(PDDLISTENTRY*)) {
  while (e) {
    PDDLISTENTRY* next = e->pNext;
    if (freeExtra) freeExtra(e);
    DrvFree(e);
    e = next;
  }
}
void FreeSlotA(PDDLISTENTRY* e) { DrvFree(reinterpret_cast<void*>(e->dwSlotA)); }
void FreeMatrix(PDDLISTENTRY* e) {
  if (e->pMatrix) DrvFree(e->pMatrix->pThresholds);
  DrvFree(e->pMatrix);
}
template <typename E>
void FreeChain(E* e) {
  while (e) {
    E* next = e->pNext;
    DrvFree(e);
    e = next;
  }
}

}  // namespace

int PDD_FreeLists(HGLOBAL record) {
  PDDRECORD* pdd = record ? static_cast<PDDRECORD*>(GlobalLock(record)) : nullptr;
  if (!pdd) return PDDERR_MEMORY;
  FreeList(pdd->pResList, nullptr);
  FreeChain(pdd->pPaperList);
  FreeChain(pdd->pEnvList);
  FreeList(pdd->pTrayList, nullptr);
  FreeList(pdd->pBinList, FreeSlotA);
  FreeList(pdd->pMediaList, nullptr);
  FreeList(pdd->pFontMapList, nullptr);
  FreeList(pdd->pDownloadList, nullptr);
  FreeList(pdd->pDriverDitherList, FreeMatrix);
  FreeList(pdd->pInsCodeList, nullptr);
  FreeList(pdd->pPagePixList, FreeSlotA);
  FreeList(pdd->pColorMapList, FreeSlotA);
  FreeList(pdd->pPrnDitherList, nullptr);
  FreeList(pdd->pColorSpaceList, nullptr);
  HGLOBAL self = pdd->hSelf ? pdd->hSelf : record;
  GlobalUnlock(record);
  GlobalFree(self);
  return 0;
}

int PDD_Shutdown(HGLOBAL record) {
  _end_lgets();
  PDD_FreeLists(record);
  return 1;
}

void PDD_SetDefaultValues(PDDRECORD* pdd) {
  pdd->dwFlags = (pdd->dwFlags | PDDF_DEFAULTS) & ~DWORD(PDDF_LOCK_PAPER_BINDMARGINS);
  pdd->bLangId = 9;
  pdd->bMetric = 0;
  pdd->bFontPitch = 12;
  pdd->dwThroughput = 6;
  txtcpy(&pdd->insertKey, "Insertion");
  for (DWORD t = 0; t < PDD_INSTYPE_COUNT; ++t) {
    char name[PDD_TEXT_MAX + 1];
    strcpy(name, g_PDDInsTypeNames[t]);
    if (PDDLISTENTRY* e = GetOrAddListEntry(name, &pdd->pInsCodeList, &pdd->dwInsCodeCount))
      txtcpy(&e->code, g_PDDInsTypeCodes[t]);
  }
}

// ---- parsing ----------------------------------------------------------------

namespace {

// One file being read; the chain lets an Include refuse a file that is
// already open further out.
struct INCLUDEFRAME {
  LPCWSTR pszName;
  const INCLUDEFRAME* pOuter;
};

bool IsHeaderLine(LPCSTR line) {
  return strncmp(line, "*PDD-QRV:", 9) == 0 || strncmp(line, "*PDD-Molvanta:", 14) == 0;
}

void HandleLine(PDDRECORD* pdd, LPSTR line) {
  if (line[0] != '*' || line[1] == '%') return;
  LPSTR kw = line + 1;
  int len = 0;
  while (kw[len] && kw[len] != ' ' && kw[len] != '\t' && kw[len] != '\r' && kw[len] != '\n') ++len;
  if (!len) return;  // a bare "*" (or "*" and blanks)
  const PDDKEYWORD* key = PDD_FindKeyword(kw, len);
  if (!key) return;
  LPSTR args = kw + len;
  if (*args == ' ' || *args == '\t') ++args;
  key->pfnHandler(pdd, args);
}

}  // namespace

const PDDKEYWORD* PDD_FindKeyword(LPCSTR keyword, int len) {
  int lo = 0, hi = PDD_KEYWORD_COUNT - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    LPCSTR k = PDDKeyTable[mid].pszKeyword;
    int c = strncmp(k, keyword, len);
    if (c == 0 && k[len] != '\0') c = 1;  // the table's keyword is longer
    if (c == 0) return &PDDKeyTable[mid];
    if (c < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

int PDD_ReadDescription(PDDRECORD* pdd, LPCWSTR fileName) {
  const INCLUDEFRAME* outer = static_cast<const INCLUDEFRAME*>(pdd->pIncludeFrame);
  LPSTR line = static_cast<LPSTR>(DrvAlloc(PDD_LINE_MAX));
  if (!line) return PDD_ERROR(pdd, PDDERR_MEMORY);
  HANDLE file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || !file) {
    DrvFree(line);
    return PDD_ERROR(pdd, PDDERR_OPEN);
  }
  // This file becomes the current one; the including file's state comes back
  // at the end.
  LPCWSTR savedName = pdd->pszFileName;
  HANDLE savedFile = pdd->hFile;
  LPSTR savedLine = pdd->pszLine;
  BOOL savedPending = pdd->bLinePending;
  DWORD savedLineNo = pdd->dwLine;
  INCLUDEFRAME frame = {fileName, outer};
  pdd->pszFileName = fileName;
  pdd->hFile = file;
  pdd->pszLine = line;
  pdd->bLinePending = FALSE;
  pdd->pIncludeFrame = &frame;
  const bool outermost = outer == nullptr;
  if (outermost) {
    PDD_SetDefaultValues(pdd);
    pdd->dwLine = 0;
  }

  int rc = 0;
  if (_lgets(line, PDD_LINE_MAX, file) <= 0 || !IsHeaderLine(line)) {
    ++pdd->dwLine;
    rc = PDD_ERROR(pdd, PDDERR_NOTPDD);
  } else {
    ++pdd->dwLine;
    for (;;) {
      if (pdd->bLinePending) {
        pdd->bLinePending = FALSE;  // already counted by the reader that took it
      } else {
        if (_lgets(line, PDD_LINE_MAX, file) <= 0) break;
        ++pdd->dwLine;
      }
      HandleLine(pdd, line);
    }
  }
  _end_lgets();
  CloseHandle(file);
  DrvFree(line);

  pdd->pszFileName = savedName;
  pdd->hFile = savedFile;
  pdd->pszLine = savedLine;
  pdd->bLinePending = savedPending;
  pdd->pIncludeFrame = outer;
  if (outermost) {
    if (rc == 0) {
      PDD_CalcPapers(pdd);
      PDD_CheckAndFixPagePixels(pdd);
    }
  } else {
    pdd->dwLine = savedLineNo;
  }
  return rc;
}

int PDD_ParseFile(HGLOBAL record, LPCWSTR fileName) {
  PDDRECORD* pdd = record ? static_cast<PDDRECORD*>(GlobalLock(record)) : nullptr;
  if (!pdd) return PDDERR_MEMORY;
  int rc;
  if (!fileName || !*fileName) {
    rc = PDD_ERROR(pdd, PDDERR_OPEN);
  } else {
    pdd->pIncludeFrame = nullptr;
    pdd->dwIncludeDepth = 0;
    rc = PDD_ReadDescription(pdd, fileName);
  }
  pdd->pszFileName = nullptr;
  pdd->hFile = nullptr;
  GlobalUnlock(record);
  return rc;
}

// "Include:": the named file is read in place with the same record. A name
// that is not absolute is taken relative to the directory of the including
// file. Nesting is limited, and a file already being read is refused.
int PDD_Include(PDDRECORD* pdd, LPSTR args) {
  char name[PDD_LINE_MAX];
  if (!PDD_GetWordCleaned(&args, name, sizeof(name))) return PDD_ERROR(pdd, PDDERR_SYNTAX);
  WCHAR wide[MAX_PATH];
  int n = MultiByteToWideChar(CP_ACP, 0, name, -1, wide, MAX_PATH);
  if (n <= 0) return PDD_ERROR(pdd, PDDERR_SYNTAX);

  WCHAR path[MAX_PATH];
  const bool absolute = wide[0] == u'\\' || wide[0] == u'/' || (wide[0] && wide[1] == u':');
  int dirLen = 0;
  if (!absolute && pdd->pszFileName) {
    for (int i = 0; pdd->pszFileName[i]; ++i)
      if (pdd->pszFileName[i] == u'\\' || pdd->pszFileName[i] == u'/' ||
          pdd->pszFileName[i] == u':')
        dirLen = i + 1;
  }
  int nameLen = n - 1;
  if (dirLen + nameLen + 1 > MAX_PATH) return PDD_ERROR(pdd, PDDERR_SYNTAX);
  if (dirLen) memcpy(path, pdd->pszFileName, dirLen * sizeof(WCHAR));
  memcpy(path + dirLen, wide, (nameLen + 1) * sizeof(WCHAR));

  if (pdd->dwIncludeDepth >= PDD_MAX_INCLUDE_DEPTH) return PDD_ERROR(pdd, PDDERR_NOTPDD);
  for (auto f = static_cast<const INCLUDEFRAME*>(pdd->pIncludeFrame); f; f = f->pOuter)
    if (lstrcmpiW(f->pszName, path) == 0) return PDD_ERROR(pdd, PDDERR_NOTPDD);

  // The including file goes on afterwards with its own line-end state; the
  // reader hands its unread bytes back to it when the nested file starts.
  PDDLINESTATE state = PDD_GetLineState();
  ++pdd->dwIncludeDepth;
  int rc = PDD_ReadDescription(pdd, path);
  --pdd->dwIncludeDepth;
  if (state.hFile && PDD_GetLineState().hFile != state.hFile) {
    // The nested file was read: the hand-back was done at the switch, so only
    // the line-end state returns and nothing touches the nested, closed
    // handle again. When the nested file never opened, the read-ahead still
    // belongs to the including file and stays as it is.
    PDD_SetLineState(state);
  }
  return rc;
}

// ---- post-processing --------------------------------------------------------

namespace {

bool AreaGiven(const PDDAREA& a) { return a.lLeft || a.lTop || a.lRight || a.lBottom; }

}  // namespace

// Papers are handled one by one: a paper with a fault keeps what it can and
// never holds back the papers after it (a paper without a size still gets
// its areas converted; an inverted area is reported and dropped). An area is given
// when any of its values is non-zero, so edge-to-edge areas (left or top 0)
// are taken as they are. Both areas end in the portrait frame: a landscape
// area given for landscape is turned back first, so the compiled landscape
// record is measured like the portrait one and turns with the paper.
void PDD_CalcPapers(PDDRECORD* pdd) {
  for (PDDPAPERENTRY* p = pdd->pPaperList; p; p = p->pNext) {
    if (p->bLandscapeTurned) {
      const PDDAREA t = p->landscape;
      p->landscape = PDDAREA{t.lTop, t.lLeft, t.lBottom, t.lRight};
      p->bLandscapeTurned = FALSE;
    }
    const bool portrait = AreaGiven(p->portrait), landscape = AreaGiven(p->landscape);
    if (portrait && !landscape) p->landscape = p->portrait;
    if (landscape && !portrait) p->portrait = p->landscape;
    for (PDDAREA* a : {&p->portrait, &p->landscape}) {
      if (!AreaGiven(*a)) continue;
      if (a->lLeft < 0 || a->lTop < 0 || a->lRight <= a->lLeft || a->lBottom <= a->lTop) {
        PDD_ERROR(pdd, PDDERR_SYNTAX);
        *a = PDDAREA{};  // no usable printable area
        continue;
      }
      a->lRight -= a->lLeft;
      a->lBottom -= a->lTop;
    }
  }
}

namespace {

LONG Pixels(LONG length, DWORD dpi) {
  if (length <= 0) return 0;
  LONGLONG v = LONGLONG(length) * dpi / 720;
  return v > 0x7FFFFFFF ? 0x7FFFFFFF : LONG(v);
}

}  // namespace

void PDD_CheckAndFixPagePixels(PDDRECORD* pdd) {
  if (!pdd->pPagePixList) return;
  for (PDDPAPERENTRY* p = pdd->pPaperList; p; p = p->pNext) {
    for (PDDLISTENTRY* r = pdd->pResList; r; r = r->pNext) {
      const DWORD x = r->dwXdpi, y = r->dwYdpi;
      // The landscape page runs across the paper's length, which lies along
      // the device's vertical resolution. Every area is in the portrait
      // frame after the post-processing, so the landscape area's length is
      // that extent; the added and the repaired values both follow this.
      const LONG landAcross = p->landscape.lBottom;
      const LONG landDown = p->landscape.lRight;
      PDDPAGEPIXELS* px = FindPagePixels(pdd, p, r);
      if (px) {
        if (px->lPortraitX <= 0) px->lPortraitX = Pixels(p->portrait.lRight, x);
        if (px->lPortraitY <= 0) px->lPortraitY = Pixels(p->portrait.lBottom, y);
        if (px->lLandscapeX <= 0) px->lLandscapeX = Pixels(landAcross, y);
        if (px->lLandscapeY <= 0) px->lLandscapeY = Pixels(landDown, x);
        continue;
      }
      px = PDD_GetOrAddPagePixels(pdd, p, r);
      if (!px) {
        PDD_ERROR(pdd, PDDERR_MEMORY);
        return;
      }
      px->lPortraitX = Pixels(p->portrait.lRight, x);
      px->lPortraitY = Pixels(p->portrait.lBottom, y);
      px->lLandscapeX = Pixels(landAcross, y);
      px->lLandscapeY = Pixels(landDown, x);
    }
  }
}
