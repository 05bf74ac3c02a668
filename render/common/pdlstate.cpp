// The command-state view, the output mode and the graphics-state cache.
#include <algorithm>
#include "render/common/pdlstate.h"

#include <cstdarg>
#include <cstdio>

#include "plat/memory.h"

namespace {

// Views a field of the device record as a T. Nothing is checked: the offset must really hold a T.
template <class T>
T* At(BYTE* base, DWORD offset) {
  return reinterpret_cast<T*>(base + offset);
}

// Leaves a field alone once it is bound, so host fields win over local ones.
template <class T>
void BindIfNull(T*& field, T* local) {
  if (!field) field = local;
}

}  // namespace

// ---- Binding -------------------------------------------------------------------

void PDL_BindPdev(PDLSTATE* rec, BYTE* pdev, PFN_PDLDEVWRITE devWrite) {
  *rec = PDLSTATE{};
  // The line above wiped the whole view, so optional callbacks have to be set after this call, not
  // before it.
  rec->pHost = pdev;
  rec->pfnDevWrite = devWrite;
  // Each field points into the device record and nothing is copied: a write through the view
  // changes the record, which must outlive the view. The pp fields point at the slot that holds a
  // pointer, so a buffer replaced later is seen at once.
  rec->ppDevmode = At<ENVDEVMODE*>(pdev, PDEV_OFF_DEVMODE);
  rec->pPaperFormat = At<PAPERFORMAT>(pdev, PDEV_OFF_PAPERFORMAT);
  rec->pLineAttrFlags = At<DWORD>(pdev, PDEV_OFF_LINEATTRS);
  rec->pCommentLevel = At<BYTE>(pdev, PDEV_OFF_COMMENTLEVEL);
  rec->pCursorX = At<LONG>(pdev, PDEV_OFF_CURSORX);
  rec->pCursorY = At<LONG>(pdev, PDEV_OFF_CURSORY);
  rec->ppXfer[0] = At<BYTE*>(pdev, PDEV_OFF_XFER_RED);
  rec->ppXfer[1] = At<BYTE*>(pdev, PDEV_OFF_XFER_GREEN);
  rec->ppXfer[2] = At<BYTE*>(pdev, PDEV_OFF_XFER_BLUE);
  rec->ppCmdBuf = At<BYTE*>(pdev, PDEV_OFF_CMDBUF);
  rec->pOutputMode = At<BYTE>(pdev, PDEV_OFF_OUTPUTMODE);
  rec->pStateBits = At<DWORD>(pdev, PDEV_OFF_STATEBITS);
  rec->pStyledLength = At<DWORD>(pdev, PDEV_OFF_STYLEDLENGTH);
  rec->pPenColor = At<DWORD>(pdev, PDEV_OFF_PENCOLORS);
  rec->pForeColor = At<DWORD>(pdev, PDEV_OFF_FORECOLOR);
  rec->pPenWidth = At<LONG>(pdev, PDEV_OFF_PENWIDTH);
  rec->pPen = At<SHORT>(pdev, PDEV_OFF_PEN);
  rec->pPenStyle = At<LONG>(pdev, PDEV_OFF_PENSTYLE);
  rec->pLogicalOp = At<BYTE>(pdev, PDEV_OFF_LOGICALOP);
  rec->pSrcTransparency = At<BYTE>(pdev, PDEV_OFF_SRCTRANSPARENCY);
  rec->pPatTransparency = At<BYTE>(pdev, PDEV_OFF_PATTRANSPARENCY);
  rec->pCompMode = At<BYTE>(pdev, PDEV_OFF_COMPMODE);
  rec->pLineCap = At<BYTE>(pdev, PDEV_OFF_LINECAP);
  rec->pLineJoin = At<BYTE>(pdev, PDEV_OFF_LINEJOIN);
  rec->pMiterLimit = At<BYTE>(pdev, PDEV_OFF_MITERLIMIT);
  rec->pLastPatternKey = At<WORD>(pdev, PDEV_OFF_LASTPATTERN);
  rec->pNextPatternSerial = At<WORD>(pdev, PDEV_OFF_NEXTPATTERN);
  rec->pFillType = At<BYTE>(pdev, PDEV_OFF_FILLTYPE);
  rec->pFillOption = At<BYTE>(pdev, PDEV_OFF_FILLOPTION);
  rec->ppCompBuf[0] = At<BYTE*>(pdev, PDEV_OFF_SEEDROW);
  rec->ppCompBuf[1] = At<BYTE*>(pdev, PDEV_OFF_WORKROW1);
  rec->ppCompBuf[2] = At<BYTE*>(pdev, PDEV_OFF_WORKROW2);
  // The layout block lies inside the record, hence the two offsets added together.
  rec->pNupCount = At<LONG>(pdev, PDEV_OFF_LAYOUT + LAYOUT_OFF_SUBPAGES);
  rec->pNupRotation = At<LONG>(pdev, PDEV_OFF_LAYOUT + LAYOUT_OFF_ROTATION);
  rec->pSheetFormat = At<PAPERFORMAT>(pdev, PDEV_OFF_LAYOUT + LAYOUT_OFF_SHEETFORMAT);
  rec->pOutBuf = pdev + PDEV_OFF_OUTBUF;
  rec->pOutCount = At<WORD>(pdev, PDEV_OFF_OUTCOUNT);
}

// Gives each state field still null a place in local, so the routines can dereference without
// testing. The local block must live as long as the view. The direct output buffer gets no
// substitute.
void PDL_BindLocal(PDLSTATE* rec, PDLLOCALSTATE* local) {
  BindIfNull(rec->ppDevmode, &local->pDevmode);
  BindIfNull(rec->pPaperFormat, &local->paperFormat);
  BindIfNull(rec->pLineAttrFlags, &local->dwLineAttrFlags);
  BindIfNull(rec->pCommentLevel, &local->bCommentLevel);
  BindIfNull(rec->pCursorX, &local->xCursor);
  BindIfNull(rec->pCursorY, &local->yCursor);
  for (int i = 0; i < 3; ++i) {
    BindIfNull(rec->ppXfer[i], &local->pXfer[i]);
    BindIfNull(rec->ppCompBuf[i], &local->pCompBuf[i]);
  }
  BindIfNull(rec->ppCmdBuf, &local->pCmdBuf);
  BindIfNull(rec->pOutputMode, &local->bOutputMode);
  BindIfNull(rec->pStateBits, &local->dwStateBits);
  BindIfNull(rec->pStyledLength, &local->dwStyledLength);
  // This is an array of three colours, indexed by pen number 0 to 2.
  BindIfNull(rec->pPenColor, local->dwPenColor);
  BindIfNull(rec->pForeColor, &local->dwForeColor);
  BindIfNull(rec->pPenWidth, &local->lPenWidth);
  BindIfNull(rec->pPen, &local->sPen);
  BindIfNull(rec->pPenStyle, &local->lPenStyle);
  BindIfNull(rec->pLogicalOp, &local->bLogicalOp);
  BindIfNull(rec->pSrcTransparency, &local->bSrcTransparency);
  BindIfNull(rec->pPatTransparency, &local->bPatTransparency);
  BindIfNull(rec->pCompMode, &local->bCompMode);
  BindIfNull(rec->pLineCap, &local->bLineCap);
  BindIfNull(rec->pLineJoin, &local->bLineJoin);
  BindIfNull(rec->pMiterLimit, &local->bMiterLimit);
  BindIfNull(rec->pLastPatternKey, &local->wLastPatternKey);
  BindIfNull(rec->pNextPatternSerial, &local->wNextPatternSerial);
  BindIfNull(rec->pFillType, &local->bFillType);
  BindIfNull(rec->pFillOption, &local->bFillOption);
  BindIfNull(rec->pNupCount, &local->lNupCount);
  BindIfNull(rec->pNupRotation, &local->lNupRotation);
  BindIfNull(rec->pSheetFormat, &local->sheetFormat);
}

BOOL PDL_IsBound(const PDLSTATE* rec) {
  if (!rec || !rec->pfnDevWrite) return FALSE;
  const void* fields[] = {
      rec->ppDevmode,     rec->pPaperFormat,     rec->pLineAttrFlags,    rec->pCommentLevel,
      rec->pCursorX,      rec->pCursorY,         rec->ppXfer[0],         rec->ppXfer[1],
      rec->ppXfer[2],     rec->ppCmdBuf,         rec->pOutputMode,       rec->pStateBits,
      rec->pStyledLength, rec->pPenColor,        rec->pForeColor,        rec->pPenWidth,
      rec->pPen,          rec->pPenStyle,        rec->pLogicalOp,        rec->pSrcTransparency,
      rec->pPatTransparency, rec->pCompMode, rec->pLineCap,      rec->pLineJoin,         rec->pMiterLimit,
      rec->pLastPatternKey, rec->pNextPatternSerial, rec->pFillType,     rec->pFillOption,
      rec->ppCompBuf[0],  rec->ppCompBuf[1],     rec->ppCompBuf[2],      rec->pNupCount,
      rec->pNupRotation,  rec->pSheetFormat};
  for (const void* f : fields)
    if (!f) return FALSE;
  // Buffer and counter come as a pair. With neither, DevWriteBase64 sends its digits through
  // PDL_Write; with just one the view is rejected.
  return (rec->pOutBuf == nullptr) == (rec->pOutCount == nullptr);
}

void PDL_ResetState(PDLSTATE* rec) {
  *rec->pOutputMode = OUTPUTMODE_PCL;
  *rec->pStateBits = 0;
  // With the state bits cleared, the bit-guarded caches count as stale whatever they hold. The
  // out-of-range values matter most for the two transparency bytes, which are compared without a
  // bit. The compression method is not reset here.
  for (int i = 0; i < 3; ++i) rec->pPenColor[i] = 0xFFFFFFFF;
  *rec->pForeColor = 0xFFFFFFFF;
  *rec->pPenWidth = -1;
  *rec->pPen = -1;
  *rec->pPenStyle = -1;
  *rec->pLogicalOp = 255;
  *rec->pSrcTransparency = 255;
  *rec->pPatTransparency = 255;
  *rec->pLineCap = 1;
  *rec->pLineJoin = 2;
  *rec->pMiterLimit = 10;
  *rec->pLastPatternKey = 0;
  *rec->pNextPatternSerial = 1000;
}

// Clearing the bits makes each guarded setting go out again on its next use. The transparency
// modes have no bit, so their cached values carry over to the new page.
void PDL_PageStartState(PDLSTATE* rec) { *rec->pStateBits = 0; }

void PDL_DocumentEndState(PDLSTATE* rec) {
  *rec->pStateBits = 0;
  *rec->pForeColor = 0xFFFFFFFF;
  *rec->pLogicalOp = 255;
  *rec->pSrcTransparency = 255;
  *rec->pPatTransparency = 255;
}

// ---- Shared helpers --------------------------------------------------------------

BOOL PDL_Write(PDLSTATE* rec, const void* bytes, LONG length) {
  // The length is passed on unchecked because DEVWRITE_FLUSH, used by DevWriteBase64, is a request
  // and not a byte count.
  return rec->pfnDevWrite(rec, bytes, length);
}

BOOL PDL_WriteF(PDLSTATE* rec, LONG* formatted, const char* format, ...) {
  if (formatted) *formatted = 0;
  // All formatted commands share this one buffer, so an argument must not point into it, and the
  // text is gone after the next call.
  BYTE* buf = *rec->ppCmdBuf;
  if (!buf) return FALSE;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(reinterpret_cast<char*>(buf), PDL_CMDBUF_SIZE, format, args);
  va_end(args);
  // vsnprintf keeps one byte for its terminator, so a command of exactly
  // 1024 bytes does not fit either; such texts do not occur.
  if (n < 0 || static_cast<DWORD>(n) >= PDL_CMDBUF_SIZE) return FALSE;
  // Set before the send, so a failed write still leaves the text length here. Callers have to look
  // at the result first.
  if (formatted) *formatted = n;
  return PDL_Write(rec, buf, n);
}

ENVDEVMODE* PDL_Devmode(const PDLSTATE* rec) { return *rec->ppDevmode; }

// Without a DEVMODE the emulation is 0, which has no colour bit, so the monochrome paths are
// taken.
WORD PDL_Emulation(const PDLSTATE* rec) {
  const ENVDEVMODE* dm = PDL_Devmode(rec);
  return dm ? dm->priv.wEmulation : 0;
}

BOOL PDL_IsColor(const PDLSTATE* rec) { return (PDL_Emulation(rec) & EMU_COLOR) != 0; }

BOOL PDL_IsMonoPCL5(const PDLSTATE* rec) { return EMU_Language(PDL_Emulation(rec)) == EMU_PCL5; }

// 0 means unknown. Callers that divide by the resolution have to test for it, as SetHPGLPenWidth
// does.
LONG PDL_XRes(const PDLSTATE* rec) {
  const ENVDEVMODE* dm = PDL_Devmode(rec);
  return dm ? dm->dm.dmPrintQuality : 0;
}

LONG PDL_YRes(const PDLSTATE* rec) {
  const ENVDEVMODE* dm = PDL_Devmode(rec);
  return dm ? dm->dm.dmYResolution : 0;
}

// A negative count means N-up is off; 0 already counts as on.
BOOL PDL_NupOn(const PDLSTATE* rec) { return *rec->pNupCount >= 0; }

BOOL PDL_DriverScalesNup(const PDLSTATE* rec) {
  const ENVDEVMODE* dm = PDL_Devmode(rec);
  return PDL_NupOn(rec) && dm && (dm->priv.dwFeatures & ENVF_DRIVER_SCALES_NUP);
}

// The low byte of colour is red. Without tables, pure green (0x00FF00) gives 255 * 59 / 100 = 150.
LONG PDL_GrayLevel(const PDLSTATE* rec, DWORD colour) {
  const BYTE r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  const BYTE* red = *rec->ppXfer[0];
  const BYTE* green = *rec->ppXfer[1];
  const BYTE* blue = *rec->ppXfer[2];
  LONG level;
  if (red && green && blue) {
    // The entries are simply added, so each table must already hold its colour's weighted share.
    // The sum can pass 255 and is held there at the end.
    level = red[r] + green[g] + blue[b];
  } else {
    // No tables (they exist only while a monochrome document is open): the
    // plain luminance weights.
    level = (r * 30 + g * 59 + b * 11) / 100;
  }
  return level > 255 ? 255 : level;
}

// ---- Output mode -------------------------------------------------------------------

BOOL SetOutputMode(PDLSTATE* rec, LONG mode) {
  const BYTE m = static_cast<BYTE>(mode);
  BOOL ok = TRUE;
  // The command goes out even if the mode is already current; the PDL_SwitchTo routines are the
  // ones that test first. A mode that is neither PCL nor HP-GL/2 is just recorded.
  if (m == OUTPUTMODE_PCL) {
    // Entering PCL drops every state bit outside PDLSB_KEPT_IN_PCL, so those settings are sent
    // again when next needed. Entering HP-GL/2 keeps all bits.
    EndPolyLineMode(rec);
    *rec->pStateBits &= PDLSB_KEPT_IN_PCL;
    ok = WriteEnterPCLMode(rec);
  } else if (m == OUTPUTMODE_HPGL) {
    ok = WriteEnterHPGLMode(rec);
  }
  *rec->pOutputMode = m;
  return ok;
}

void EndPolyLineMode(PDLSTATE*) {}

void PDL_SwitchToPCL(PDLSTATE* rec) {
  if (*rec->pOutputMode != OUTPUTMODE_PCL) SetOutputMode(rec, OUTPUTMODE_PCL);
}

void PDL_SwitchToHPGL(PDLSTATE* rec) {
  if (*rec->pOutputMode != OUTPUTMODE_HPGL) SetOutputMode(rec, OUTPUTMODE_HPGL);
}

void PDL_ForcePCL(PDLSTATE* rec) {
  // Recording the unknown mode sends nothing, but it makes the comparison in PDL_SwitchToPCL fail,
  // so the PCL command goes out even when the cache already said PCL.
  SetOutputMode(rec, OUTPUTMODE_UNKNOWN);
  PDL_SwitchToPCL(rec);
}

// ---- Line attributes and pens --------------------------------------------------------

namespace {

// All the given bits must be set: asking for pen and pen colour together fails when either is
// stale.
BOOL Valid(const PDLSTATE* rec, DWORD bits) { return (*rec->pStateBits & bits) == bits; }

void SetBits(PDLSTATE* rec, DWORD bits) { *rec->pStateBits |= bits; }

void ClearBits(PDLSTATE* rec, DWORD bits) { *rec->pStateBits &= ~bits; }

// One "LA" kind: the cache compares its byte, the command takes the whole value.
void SetLineAttr(PDLSTATE* rec, BYTE* cache, DWORD bit, int kind, LONG value) {
  if (Valid(rec, bit) && *cache == static_cast<BYTE>(value)) return;
  // The switch comes before SetBits because a change of language may clear bits.
  PDL_SwitchToHPGL(rec);
  PDL_WriteF(rec, nullptr, "LA%d,%d", kind, static_cast<int>(value));
  *cache = static_cast<BYTE>(value);
  SetBits(rec, bit);
}

// w x 25400 / resolution, truncated; 0 when the resolution is unusable.
LONG Micrometres(int64_t pixels, LONG resolution) {
  // 25400 micrometres make an inch: 10 pixels at 600 dpi give 254000 / 600 = 423.
  if (resolution <= 0) return 0;
  int64_t v = pixels * 25400 / resolution;
  if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  if (v < -0x7FFFFFFF) v = -0x7FFFFFFF;
  return static_cast<LONG>(v);
}

LONG NupWd(PDLSTATE* rec, LONG w) { return rec->pfnScaleNupWd ? rec->pfnScaleNupWd(rec, w) : w; }

}  // namespace

void SetHPGLLineCap(PDLSTATE* rec, LONG cap) { SetLineAttr(rec, rec->pLineCap, PDLSB_LINECAP, 1, cap); }

void SetHPGLLineJoin(PDLSTATE* rec, LONG join) {
  SetLineAttr(rec, rec->pLineJoin, PDLSB_LINEJOIN, 2, join);
}

void SetHPGLMiterLimit(PDLSTATE* rec, LONG limit) {
  // A limit below 1 is ignored, and both printer and cache keep the previous one.
  if (limit < 1) return;
  SetLineAttr(rec, rec->pMiterLimit, PDLSB_MITERLIMIT, 3, limit);
}

void SetHPGLPen(PDLSTATE* rec, SHORT pen) {
  if (Valid(rec, PDLSB_PEN) && *rec->pPen == pen) return;
  PDL_SwitchToHPGL(rec);
  EndPolyLineMode(rec);
  // A monochrome printer is sent pen 0 or 1 only, while the cache keeps the number asked for: pen
  // 2 goes out as SP1 and is remembered as 2.
  if (PDL_IsColor(rec))
    PDL_WriteF(rec, nullptr, "SP%d", pen);
  else
    PDL_WriteF(rec, nullptr, "SP%d", pen == 0 ? 0 : 1);
  *rec->pPen = pen;
  SetBits(rec, PDLSB_PEN);
}

void SetHPGLPenColor(PDLSTATE* rec, LONG pen, DWORD colour, LONG) {
  const BOOL color = PDL_IsColor(rec);
  const DWORD rgb = colour & 0xFFFFFF;
  enum { kWhite, kBlack, kGray } mono = kGray;
  // On a monochrome printer the colour decides the pen and the caller's number is dropped: white
  // takes pen 0, everything else pen 1. Grays are drawn with pen 1 and a fill pattern.
  if (!color) {
    if (rgb == 0xFFFFFF) {
      mono = kWhite;
      pen = 0;
    } else {
      mono = rgb == 0 ? kBlack : kGray;
      pen = 1;
    }
  }
  // pen indexes the three cached colours below, so a number outside 0 to 2 falls back to 0.
  if (pen < 0 || pen > 2) pen = 0;
  if (Valid(rec, PDLSB_PENCOLOR | PDLSB_PEN) && *rec->pPen == pen && rec->pPenColor[pen] == colour) return;
  rec->pPenColor[pen] = colour;
  SetBits(rec, PDLSB_PENCOLOR);
  // Pen colour and PCL foreground colour invalidate each other; SetPDLForeColor clears the pen
  // colour bit in turn. Whichever is used next is sent again.
  ClearBits(rec, PDLSB_FORECOLOR);
  PDL_SwitchToHPGL(rec);
  EndPolyLineMode(rec);
  if (color) {
    // Defines the pen's colour and selects it in one text: pen 1 with colour 0x0000FF (red) gives
    // "PC1,255,0,0SP1".
    PDL_WriteF(rec, nullptr, "PC%d,%d,%d,%dSP%d", static_cast<int>(pen), static_cast<int>(colour & 0xFF),
               static_cast<int>((colour >> 8) & 0xFF), static_cast<int>((colour >> 16) & 0xFF),
               static_cast<int>(pen));
  } else if (mono != kGray) {
    PDL_Write(rec, mono == kWhite ? "SP0" : "SP1", 3);
    // Returns to a solid fill, since an earlier gray may have left a pattern selected.
    SetHPGLFillType(rec, 1, 1);
  } else if (rec->pfnCreateGrayBrush) {
    if (GRAYBRUSH* brush = rec->pfnCreateGrayBrush(rec, PDL_GrayLevel(rec, colour))) {
      // Downloading a pattern switches to PCL, so HP-GL/2 has to be entered again before the pen
      // and fill commands below. If this gray was the last one downloaded, nothing is sent here.
      PCLWritePattern(rec, brush);
      if (rec->pfnDestroyGrayBrush) rec->pfnDestroyGrayBrush(brush);
      PDL_SwitchToHPGL(rec);
      PDL_Write(rec, "SP1", 3);
      SetHPGLFillType(rec, 222, 2);
      // Leaves the gray uncached, so a later request for the same colour comes through here again
      // and makes sure its pattern is the loaded one.
      ClearBits(rec, PDLSB_PENCOLOR);
    }
  }
  *rec->pPen = static_cast<SHORT>(pen);
  SetBits(rec, PDLSB_PEN);
}

void SetHPGLPenWidth(PDLSTATE* rec, LONG width) {
  const LONG xres = PDL_XRes(rec);
  if (xres <= 0) return;  // no resolution: the width cannot be converted
  // Just the low 16 bits of the width count, as a signed number.
  LONG w = Micrometres(static_cast<SHORT>(width), xres);
  if (PDL_DriverScalesNup(rec)) w = NupWd(rec, w);
  // The cache holds the converted width, not the pixels, so a change of cell scale or resolution
  // also leads to a new command.
  if (Valid(rec, PDLSB_PENWIDTH) && *rec->pPenWidth == w) return;
  *rec->pPenWidth = w;
  PDL_SwitchToHPGL(rec);
  // w is in thousandths of a millimetre and printed as a decimal: 84 gives ".084", 211 gives
  // ".211" and 1234 gives "1.234". The thinnest line, PW0, replaces anything under 10, and at 600
  // dpi anything under 100: there 2 pixels (84) become PW0 but 3 pixels (127) do not.
  if ((w < 100 && xres == 600) || w < 10)
    PDL_Write(rec, "PW0", 3);
  else if (w < 100)
    PDL_WriteF(rec, nullptr, "PW.0%d", static_cast<int>(w));
  else if (w < 1000)
    PDL_WriteF(rec, nullptr, "PW.%d", static_cast<int>(w));
  else
    PDL_WriteF(rec, nullptr, "PW%d.%03d", static_cast<int>(w / 1000), static_cast<int>(w % 1000));
  SetBits(rec, PDLSB_PENWIDTH);
}

void SetHPGLPenStyle(PDLSTATE* rec, LONG style) {
  if (Valid(rec, PDLSB_PENSTYLE) && *rec->pPenStyle == style) return;
  const BOOL geometric = (*rec->pLineAttrFlags & 1) != 0;
  const LONG xres = PDL_XRes(rec);
  // A geometric user style cannot be converted without a resolution: leave
  // printer and cache as they are.
  if (style == 7 && geometric && xres <= 0) return;
  PDL_SwitchToHPGL(rec);
  EndPolyLineMode(rec);
  if (style == 0) {
    PDL_Write(rec, "LT;", 3);
    *rec->pPenStyle = 0;
  } else if (style == 7) {
    const DWORD length = *rec->pStyledLength;
    if (geometric) {
      // The early return above guarantees a positive resolution here. The product is taken in 64
      // bits, then held to the LONG range.
      uint64_t m64 = static_cast<uint64_t>(length) * 25400 / static_cast<uint64_t>(xres);
      LONG m = m64 > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(m64);
      if (PDL_NupOn(rec)) m = NupWd(rec, m);
      // The pattern length is printed in the same way as a pen width: 42 gives ".042" and 1234
      // gives "1.234".
      if (m < 10)
        PDL_Write(rec, "LT8,10,0", 8);
      else if (m < 100)
        PDL_WriteF(rec, nullptr, "LT8,.0%d,1", static_cast<int>(m));
      else if (m < 1000)
        PDL_WriteF(rec, nullptr, "LT8,.%d,1", static_cast<int>(m));
      else
        PDL_WriteF(rec, nullptr, "LT8,%d.%03d,1", static_cast<int>(m / 1000), static_cast<int>(m % 1000));
    } else {
      // Halves the styled length, rounding down, but keeps a length of 1, which would otherwise
      // become 0: 5 gives 2 and 1 stays 1.
      const DWORD n = length > 1 ? length / 2 : length;
      PDL_WriteF(rec, nullptr, "LT8,%d,1", static_cast<int>(n));
    }
    *rec->pPenStyle = 7;
  }
  SetBits(rec, PDLSB_PENSTYLE);
}

// ---- Fill, logical operation, foreground ----------------------------------------------

const BYTE Rop2ToLogicalOp[17] = {0, 0, 5, 10, 15, 80, 85, 90, 95, 160, 165, 170, 175, 240, 245, 250, 255};

void SetHPGLFillType(PDLSTATE* rec, LONG type, LONG option) {
  const BYTE t = static_cast<BYTE>(type), o = static_cast<BYTE>(option);
  if (Valid(rec, PDLSB_FILLTYPE) && *rec->pFillType == t && *rec->pFillOption == o) return;
  PDL_SwitchToHPGL(rec);
  if (type == 1) {
    PDL_Write(rec, "FT", 2);
    // Completes the text to "FTSV", so a monochrome printer also drops its screened-vector fill
    // when the fill becomes solid.
    if (!PDL_IsColor(rec)) PDL_Write(rec, "SV", 2);
  } else if (type == 21) {
    PDL_WriteF(rec, nullptr, "FT21,%d", static_cast<int>(option));
  } else if (type == 22 || type == 222) {
    // Type 222 sends the same FT22 command as 22 but is cached under its own number. A gray loaded
    // by SetHPGLPenColor is thus not mistaken for a brush pattern loaded by DownloadRealized.
    PDL_WriteF(rec, nullptr, "FT22,%d", static_cast<int>(option));
  }
  SetBits(rec, PDLSB_FILLTYPE);
  *rec->pFillType = t;
  *rec->pFillOption = o;
}

void SetLogicalOperator(PDLSTATE* rec, LONG mode, LONG rop, BOOL isRop2) {
  // The language is switched before the range checks, so even a rejected rop leaves the printer in
  // the requested mode.
  if (*rec->pOutputMode != static_cast<BYTE>(mode)) SetOutputMode(rec, mode);
  if (isRop2) {
    if (rop < 0 || rop > 16) return;
    // ROP2 codes run from 1 to 16 and entry 0 is a filler. Code 13, copy pen, becomes 240, and
    // code 11, no operation, becomes 170.
    rop = Rop2ToLogicalOp[rop];
  } else if (rop < 0 || rop > 255) {
    return;  // not a ROP3
  }
  if (Valid(rec, PDLSB_LOGICALOP) && *rec->pLogicalOp == rop) return;
  WriteLogicalOp(rec, mode, rop);
  *rec->pLogicalOp = static_cast<BYTE>(rop);
  SetBits(rec, PDLSB_LOGICALOP);
}

void SetPDLForeColor(PDLSTATE* rec, DWORD colour) {
  const BOOL color = PDL_IsColor(rec);
  // A monochrome printer ignores the top byte, so colours that differ only there share one cache
  // entry.
  const DWORD cached = color ? colour : (colour & 0xFFFFFF);
  if (*rec->pForeColor == cached && Valid(rec, PDLSB_FORECOLOR)) return;
  PDL_SwitchToPCL(rec);
  // Pattern 0 prints solid in the foreground colour, 1 is solid white and 4 is the downloaded user
  // pattern. If no gray brush can be made, 0 remains and the gray prints as solid black.
  LONG pattern = 0;
  if (color) {
    const BYTE rgb[3] = {static_cast<BYTE>(colour), static_cast<BYTE>(colour >> 8),
                         static_cast<BYTE>(colour >> 16)};
    WriteColorIndex(rec, rgb);
  } else if (cached == 0xFFFFFF) {
    pattern = 1;
  } else if (cached != 0) {
    GRAYBRUSH* brush = rec->pfnCreateGrayBrush ? rec->pfnCreateGrayBrush(rec, PDL_GrayLevel(rec, cached)) : nullptr;
    if (brush) {
      PCLWritePattern(rec, brush);
      if (rec->pfnDestroyGrayBrush) rec->pfnDestroyGrayBrush(brush);
      pattern = 4;
    }
    // The download may have replaced the user pattern that a cached HP-GL/2 fill refers to, so the
    // next fill has to select its type again.
    ClearBits(rec, PDLSB_FILLTYPE);
  }
  WriteSelectPattern(rec, pattern);
  *rec->pForeColor = cached;
  SetBits(rec, PDLSB_FORECOLOR);
  ClearBits(rec, PDLSB_PENCOLOR);
}

LONG PrepHPGLFill(PDLSTATE* rec, DWORD mix, LONG, BRUSHOBJ* brush, BOOL isMix) {
  LONG r = (mix >> 8) & 0xFF;
  // This may switch to PCL, so it has to come before entering HP-GL/2.
  SetPDLTransparency(rec, 1, 1);
  PDL_SwitchToHPGL(rec);
  EndPolyLineMode(rec);
  if (isMix) {
    // Must come before the table lookup, which has 17 entries.
    if (r > 16) return 0;
    // A mix holds two ROP2 codes, background in the second byte and foreground in the lowest. If
    // the background one does nothing (170), the foreground one is used: 0x0B0D has 11 on top, so
    // 13 is taken and becomes 240.
    if (Rop2ToLogicalOp[r] == 170) r = mix & 0xFF;
  }
  SetLogicalOperator(rec, OUTPUTMODE_HPGL, r, isMix);
  PCLSetPatternAndColor(rec, brush);
  return 1;
}

LONG PrepHPGLStroke(PDLSTATE* rec, DWORD mix, LONG, BRUSHOBJ* brush, BOOL isMix) {
  SetPDLTransparency(rec, 1, 1);
  PDL_SwitchToHPGL(rec);
  EndPolyLineMode(rec);
  SetLogicalOperator(rec, OUTPUTMODE_HPGL, (mix >> 8) & 0xFF, isMix);
  // Strokes do not use patterns: a missing or non-solid brush draws in middle gray.
  DWORD c = 0x7F7F7F;
  if (brush && brush->iSolidColor != BRUSH_NOT_SOLID) c = brush->iSolidColor;
  SetHPGLPenColor(rec, 0, c, 1);
  return 1;
}

namespace {

// Colour and kind of a brush: kind 6 is solid, 0..5 the hatches, 7 and up a
// downloaded pattern. FALSE when a pattern brush has no usable realized brush.
BOOL BrushColourAndKind(PDLSTATE* rec, BRUSHOBJ* brush, DWORD* colour, DWORD* kind, RBRUSH** realized) {
  *colour = brush->iSolidColor;
  *kind = 6;
  *realized = nullptr;
  if (brush->iSolidColor != BRUSH_NOT_SOLID) return TRUE;
  auto* rb = static_cast<RBRUSH*>(brush->pvRbrush);
  // The realized brush is fetched through the callback if GDI has not attached one yet.
  if (!rb && rec->pfnGetRbrush) rb = static_cast<RBRUSH*>(rec->pfnGetRbrush(brush));
  // A brush without palette entries is usable only as a downloaded pattern,
  // which brings its own colours.
  if (!rb || (rb->cPalette == 0 && rb->dwHatch < 7)) return FALSE;
  const auto* base = reinterpret_cast<const BYTE*>(rb);
  // The palette lies at a byte offset from the start of the brush, in entries of four bytes. With
  // two or more entries the second one is the brush colour.
  if (rb->cPalette >= 2) {
    *colour = *reinterpret_cast<const DWORD*>(base + rb->dwPaletteOffset + 4);
  } else if (rb->cPalette == 1) {
    *colour = *reinterpret_cast<const DWORD*>(base + rb->dwPaletteOffset);
  } else {
    *colour = 0xFFFFFF;
  }
  *kind = rb->dwHatch;
  *realized = rb;
  return TRUE;
}

// Indexed by hatch number, giving the FT21 pattern number. It is not simply one more: hatch 2
// gives 4 and hatch 3 gives 3.
const LONG kHatchOption[6] = {1, 2, 4, 3, 5, 6};

// FALSE, with nothing selected, when the printer pattern could not be
// written: user pattern 1 then holds another brush's pattern or none.
BOOL DownloadRealized(PDLSTATE* rec, RBRUSH* rb, DWORD colour) {
  DWORD fore = colour, back = 0xFFFFFF;
  // Returning before any HP-GL/2 command keeps the current fill, so the caller can choose a plain
  // colour instead.
  if (!rec->pfnPCLNTWritePattern || !rb || !rec->pfnPCLNTWritePattern(rec, rb, &fore, &back)) return FALSE;
  PDL_SwitchToHPGL(rec);
  SetHPGLFillType(rec, 22, 1);
  // The next PCL output has to send its foreground colour again after a pattern download.
  ClearBits(rec, PDLSB_FORECOLOR);
  return TRUE;
}

// The colour a pattern brush fills with when its pattern cannot be sent:
// its palette colour, or middle gray for a brush without a palette.
DWORD FallbackColour(const RBRUSH* rb, DWORD colour) { return rb && rb->cPalette ? colour : 0x7F7F7F; }

}  // namespace

LONG ColorPCLSetPatternAndColor(PDLSTATE* rec, BRUSHOBJ* brush) {
  if (!brush) return 0;
  DWORD c, kind;
  RBRUSH* rb;
  // An unusable brush changes nothing and gives 0; the monochrome version fills with white
  // instead.
  if (!BrushColourAndKind(rec, brush, &c, &kind, &rb)) return 0;
  if (kind <= 5) {
    SetHPGLFillType(rec, 21, kHatchOption[kind]);
    SetHPGLPenColor(rec, 1, c, 1);
  } else if (kind == 6) {
    SetHPGLFillType(rec, 1, 1);
    SetHPGLPenColor(rec, 1, c, 1);
  } else if (!DownloadRealized(rec, rb, c)) {
    // The pattern could not be sent, so the area is filled solid with the fallback colour.
    SetHPGLFillType(rec, 1, 1);
    SetHPGLPenColor(rec, 1, FallbackColour(rb, c), 1);
  }
  return 1;
}

LONG MonoPCLSetPatternAndColor(PDLSTATE* rec, BRUSHOBJ* brush) {
  if (!brush) return 0;
  DWORD c, kind;
  RBRUSH* rb;
  if (!BrushColourAndKind(rec, brush, &c, &kind, &rb)) {
    c = 0xFFFFFF;
    kind = 6;
  }
  if (kind <= 5) {
    SetHPGLFillType(rec, 21, kHatchOption[kind]);
    // Hatches on a monochrome printer are drawn with pen 1, whatever the brush colour.
    SetHPGLPen(rec, 1);
  } else if (kind == 6) {
    // No fill type is set here because on a monochrome printer SetHPGLPenColor chooses it itself:
    // solid for black and white, a pattern for gray.
    SetHPGLPenColor(rec, 1, c, 1);
  } else if (DownloadRealized(rec, rb, c)) {
    // The download may have replaced a gray that the cached pen colour depended on, so that colour
    // must be set up again.
    ClearBits(rec, PDLSB_PENCOLOR);
  } else {
    SetHPGLPenColor(rec, 1, FallbackColour(rb, c), 1);
  }
  return 1;
}

LONG PCLSetPatternAndColor(PDLSTATE* rec, BRUSHOBJ* brush) {
  if (!brush) return 0;
  return PDL_IsColor(rec) ? ColorPCLSetPatternAndColor(rec, brush) : MonoPCLSetPatternAndColor(rec, brush);
}

void ClearHPGLClipping(PDLSTATE* rec) {
  if (!Valid(rec, PDLSB_INPUTWINDOW)) return;
  // EMU_ADS emulations get no command, but the bit is cleared for them too, so the window counts
  // as gone either way.
  if (!(PDL_Emulation(rec) & EMU_ADS)) {
    PDL_SwitchToHPGL(rec);
    PDL_Write(rec, "IW;", 3);
  }
  ClearBits(rec, PDLSB_INPUTWINDOW);
}

// ---- Gray fill patterns ------------------------------------------------------------------

LONG PCLWritePattern(PDLSTATE* rec, GRAYBRUSH* brush) {
  if (!brush || brush->dwKind != GRAYBRUSH_PATTERN) return 0;
  const WORD key = static_cast<WORD>(brush->dwGray);
  // A key of 0 means that nothing is loaded, as set by PDL_ResetState, so gray 0 is downloaded
  // each time instead of being taken for loaded.
  if (*rec->pLastPatternKey != 0 && *rec->pLastPatternKey == key) return 1;
  auto* body = static_cast<GRAYBRUSHBODY*>(GlobalLock(brush->hBody));
  if (!body) return 0;
  // The pattern header carries 16-bit sizes; the rows must cover the width.
  const LONG cx = body->cx, cy = body->cy, cbRow = body->cbRow;
  // A width of 12 pixels needs (12 + 7) / 8 = 2 bytes per row. Every return from here on has to
  // unlock the body.
  if (cx <= 0 || cy <= 0 || cx > 0xFFFF || cy > 0xFFFF || cbRow < (cx + 7) / 8 || !body->pBits ||
      static_cast<int64_t>(cy) * cbRow > 0x7FFFFFF0) {
    GlobalUnlock(brush->hBody);
    return 0;
  }
  const BOOL pcl5 = PDL_IsMonoPCL5(rec);
  // Height and width go high byte first: 300 is sent as 01 2C. Monochrome PCL 5 uses format 0 with
  // no resolution; the others use format 20, followed by the four bytes below.
  const BYTE header[8] = {static_cast<BYTE>(pcl5 ? 0 : 20), 0, 1, 0, static_cast<BYTE>(cy >> 8),
                          static_cast<BYTE>(cy), static_cast<BYTE>(cx >> 8), static_cast<BYTE>(cx)};
  const WORD res = static_cast<WORD>(PDL_XRes(rec));
  const BYTE resolution[4] = {static_cast<BYTE>(res >> 8), static_cast<BYTE>(res), static_cast<BYTE>(res >> 8),
                              static_cast<BYTE>(res)};
  // The printer reads each pattern row as whole bytes of the pattern's width;
  // the cell's padding bytes are not sent.
  const LONG size = cy * ((cx + 7) / 8) + (pcl5 ? 8 : 12);
  // For a 12 by 8 cell, size is 8 * 2 = 16 row bytes plus 12, so 28, or 24 on monochrome PCL 5.
  // The rows written by PCLWritePatternBits must add up to exactly that.
  PDL_SwitchToPCL(rec);
  WritePattern2Data(rec, size, header, header + 4, resolution, !pcl5);
  PCLWritePatternBits(rec, body, 1);
  *rec->pLastPatternKey = key;
  GlobalUnlock(brush->hBody);
  return 1;
}

LONG PCLWritePatternBits(PDLSTATE* rec, const GRAYBRUSHBODY* body, LONG bitsPerPixel) {
  if (bitsPerPixel != 1 || !body || !body->pBits || body->cbRow <= 0) return 0;
  // The same rounding as in PCLWritePattern, limited to the stored row length. Without a width the
  // whole stored row is sent.
  const LONG rowBytes = body->cx > 0 ? std::min<LONG>((body->cx + 7) / 8, body->cbRow) : body->cbRow;
  DWORD offset = 0;
  for (LONG row = 0; row < body->cy; ++row) {
    PDL_Write(rec, body->pBits + offset, rowBytes);
    // Steps by the stored row length, not by the bytes sent: with 4 stored and 2 sent, the next
    // row starts at 4.
    offset += static_cast<DWORD>(body->cbRow);
  }
  return 1;
}
