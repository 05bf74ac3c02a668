// PCL cursor moves with their cache, HP-GL/2 coordinates of the current
// N-up cell and base-64 encoded polylines.
#include "render/common/pdlstate.h"

namespace {

BOOL Rotated(const PDLSTATE* rec) { return PDL_DriverScalesNup(rec) && *rec->pNupRotation == 1; }

LONG MapX(PDLSTATE* rec, LONG x) {
  if (!PDL_DriverScalesNup(rec) || !rec->pfnScaleNupPosX) return x;
  return rec->pfnScaleNupPosX(rec, x, *rec->pNupRotation);
}

LONG MapY(PDLSTATE* rec, LONG y) {
  if (!PDL_DriverScalesNup(rec) || !rec->pfnScaleNupPosY) return y;
  return rec->pfnScaleNupPosY(rec, y, *rec->pNupRotation);
}

// An absolute PCL position is never negative: a minus sign would make the
// printer move relative to where it is, and the cache would be wrong.
LONG Absolute(LONG v) { return v < 0 ? 0 : v; }

BOOL Valid(const PDLSTATE* rec, DWORD bits) { return (*rec->pStateBits & bits) == bits; }

}  // namespace

LONG xmoveto(PDLSTATE* rec, LONG x) {
  x = Absolute(MapX(rec, Absolute(x)));
  if (Valid(rec, PDLSB_CURSORX) && *rec->pCursorX == x) return 0;
  *rec->pCursorX = x;
  if (Rotated(rec))
    WriteYPos(rec, x);
  else
    WriteXPos(rec, x);
  *rec->pStateBits |= PDLSB_CURSORX;
  return 0;
}

LONG ymoveto(PDLSTATE* rec, LONG y) {
  y = Absolute(MapY(rec, y));
  if (Valid(rec, PDLSB_CURSORY) && *rec->pCursorY == y) return 0;
  *rec->pCursorY = y;
  if (Rotated(rec))
    WriteXPos(rec, y);
  else
    WriteYPos(rec, y);
  *rec->pStateBits |= PDLSB_CURSORY;
  return 0;
}

LONG xymoveto(PDLSTATE* rec, LONG x, LONG y) {
  x = Absolute(MapX(rec, x));
  y = Absolute(MapY(rec, y));
  if (Valid(rec, PDLSB_CURSORX | PDLSB_CURSORY) && *rec->pCursorX == x && *rec->pCursorY == y) return 0;
  *rec->pCursorX = x;
  *rec->pCursorY = y;
  if (Rotated(rec))
    WriteYXPos(rec, x, y);
  else
    WriteXYPos(rec, x, y);
  *rec->pStateBits |= PDLSB_CURSORX | PDLSB_CURSORY;
  return 0;
}

LONG RelXMove(PDLSTATE* rec, LONG dx) {
  if (dx == 0) return 0;
  if (dx < 0)
    WriteXPos(rec, dx);
  else
    WriteXInc(rec, dx);
  if (Valid(rec, PDLSB_CURSORX)) *rec->pCursorX += dx;
  return 1;
}

LONG RelYMove(PDLSTATE* rec, LONG dy) {
  if (dy == 0) return 0;
  if (dy < 0)
    WriteYPos(rec, dy);
  else
    WriteYInc(rec, dy);
  if (Valid(rec, PDLSB_CURSORY)) *rec->pCursorY += dy;
  return 1;
}

LONG RelXYMove(PDLSTATE* rec, LONG dx, LONG dy) {
  RelXMove(rec, dx);
  RelYMove(rec, dy);
  return 1;
}

void GDICoord2HPGL(PDLSTATE* rec, POINTL* point) {
  if (!point) return;
  if (Rotated(rec)) {
    const LONG x = rec->pfnScaleNupPosX ? rec->pfnScaleNupPosX(rec, point->x, 1) : point->x;
    const LONG y = rec->pfnScaleNupPosY ? rec->pfnScaleNupPosY(rec, point->y, 1) : point->y;
    point->x = y;
    point->y = x;
  } else {
    const LONG x = MapX(rec, point->x);
    const LONG y = MapY(rec, point->y);
    point->x = x;
    point->y = y;
  }
}

namespace {

// Encodes n into out (at least 6 bytes); gives the byte count.
LONG EncodeBase64(LONG n, BYTE* out) {
  if (n > PDL_BASE64_MAX) n = PDL_BASE64_MAX;
  if (n < -PDL_BASE64_MAX) n = -PDL_BASE64_MAX;
  DWORD v = n >= 0 ? static_cast<DWORD>(n) * 2 : static_cast<DWORD>(-n) * 2 + 1;
  LONG count = 0;
  while (v >= 64) {
    out[count++] = static_cast<BYTE>(v % 64 + 63);
    v /= 64;
  }
  out[count++] = static_cast<BYTE>(v + 191);
  return count;
}

}  // namespace

LONG DevWriteBase64(PDLSTATE* rec, LONG n) {
  BYTE digits[6];
  if (!rec->pOutBuf || !rec->pOutCount) {
    // A host without a direct buffer takes the digits through its output.
    const LONG count = EncodeBase64(n, digits);
    return PDL_Write(rec, digits, count) ? count : 0;
  }
  if (*rec->pOutCount + 6u > PDL_OUTBUF_SIZE) PDL_Write(rec, "", DEVWRITE_FLUSH);
  // After a failed send nothing leaves the buffer any more.
  if (*rec->pOutCount + 6u > PDL_OUTBUF_SIZE) return 0;
  const LONG count = EncodeBase64(n, rec->pOutBuf + *rec->pOutCount);
  *rec->pOutCount = static_cast<WORD>(*rec->pOutCount + count);
  return count;
}

LONG HPGLPlotAbs(PDLSTATE* rec, LONG x, LONG y, BOOL terminate) {
  PDL_SwitchToHPGL(rec);
  PDL_Write(rec, "PE<=", 4);
  DevWriteBase64(rec, x);
  DevWriteBase64(rec, y);
  if (terminate) PDL_Write(rec, ";", 1);
  return 1;
}

LONG lmul(LONG a, LONG b) {
  return static_cast<LONG>(static_cast<DWORD>(a) * static_cast<DWORD>(b));
}
