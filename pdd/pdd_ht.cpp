// "CustomDriverDither": a monochrome halftone with its own threshold matrix.
// The numbers (height, width, then height x width thresholds row after row)
// may go on over the following lines, up to a line that begins with an
// asterisk; that line is left in the buffer for the reader to handle.
#include <cstring>

#include "config/drvmem.h"
#include "pdd/pddint.h"

#define PDD_SOURCE_NAME "pdd_ht.cpp"

namespace {

// Largest matrix accepted: each side and the whole block.
enum : DWORD { HT_MAX_SIDE = 4096, HT_MAX_BYTES = 1u << 20 };

bool IsSep(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One number token [p, end): decimal, or "0x" with 1 to 8 hexadecimal digits.
bool ParseToken(LPCSTR p, LPCSTR end, DWORD* out) {
  DWORD v = 0;
  if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    if (end - p > 8) return false;
    for (; p < end; ++p) {
      int d = HexDigit(*p);
      if (d < 0) return false;
      v = (v << 4) | DWORD(d);
    }
  } else {
    if (p == end) return false;
    for (; p < end; ++p) {
      if (*p < '0' || *p > '9') return false;
      DWORD d = DWORD(*p - '0');
      if (v > (0xFFFFFFFFu - d) / 10) return false;
      v = v * 10 + d;
    }
  }
  *out = v;
  return true;
}

}  // namespace

int PDD_CustomDriverDither(PDDRECORD* pdd, LPSTR args) {
  char option[PDD_LINE_MAX];
  if (!PDD_GetOption(&args, option, sizeof(option))) return PDD_ERROR(pdd, PDDERR_SYNTAX);
  PDDLISTENTRY* e = GetOrAddListEntry(option, &pdd->pDriverDitherList, &pdd->dwDriverDitherCount);
  if (!e) return PDD_ERROR(pdd, PDDERR_SYNTAX);

  DWORD height = 0, width = 0, filled = 0, total = 0;
  PDDHTMATRIX* m = nullptr;
  LPSTR p = args;
  for (;;) {
    while (IsSep(*p)) ++p;
    if (!*p) {
      // The matrix goes on on the next line.
      if (!pdd->pszLine || !pdd->hFile || _lgets(pdd->pszLine, PDD_LINE_MAX, pdd->hFile) <= 0)
        return PDD_ERROR(pdd, PDDERR_HALFTONE);
      ++pdd->dwLine;
      if (pdd->pszLine[0] == '*') {
        pdd->bLinePending = TRUE;
        return PDD_ERROR(pdd, PDDERR_HALFTONE);
      }
      p = pdd->pszLine;
      continue;
    }
    LPSTR end = p;
    while (*end && !IsSep(*end)) ++end;
    DWORD v;
    if (!ParseToken(p, end, &v)) return PDD_ERROR(pdd, PDDERR_HALFTONE);
    p = end;
    if (!height) {
      height = v;  // a leading 0 is passed over
      if (height > HT_MAX_SIDE) return PDD_ERROR(pdd, PDDERR_HALFTONE);
      continue;
    }
    if (!width) {
      width = v;
      if (!width) return PDD_ERROR(pdd, PDDERR_MEMORY);
      if (width > HT_MAX_SIDE || width * height > HT_MAX_BYTES)
        return PDD_ERROR(pdd, PDDERR_HALFTONE);
      total = width * height;
      m = static_cast<PDDHTMATRIX*>(PDD_Alloc(sizeof(PDDHTMATRIX)));
      BYTE* t = m ? static_cast<BYTE*>(PDD_Alloc(total)) : nullptr;
      if (!t) {
        DrvFree(m);
        return PDD_ERROR(pdd, PDDERR_MEMORY);
      }
      if (e->pMatrix) {
        DrvFree(e->pMatrix->pThresholds);
        DrvFree(e->pMatrix);
      }
      m->dwWidth = width;
      m->dwHeight = height;
      m->pThresholds = t;
      e->pMatrix = m;
      continue;
    }
    if (v > 255) return PDD_ERROR(pdd, PDDERR_HALFTONE);  // a threshold is one byte
    m->pThresholds[filled++] = BYTE(v);
    if (filled == total) return 0;  // what follows on this line is not stored
  }
}
