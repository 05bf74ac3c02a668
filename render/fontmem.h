// The soft-font table of a device: one entry per soft font sent in the
// current job.
#pragma once

#include <cstddef>

#include "plat/base.h"

struct SOFTFONTENTRY {
  DWORD dwFontKey;      // FONTOBJ iUniq of the realization
  DWORD dwTrueTypeKey;  // FONTOBJ iTTUniq
  DWORD dwFlags;        // simulation bits 0x2000 bold, 0x4000 italic; 0x4 TrueType, 0x1 bitmap
  DWORD dwPointSize;    // 1/100 point
  DWORD dwFontId;       // PCL font id
  BYTE bDownloadMethod;
  CHAR szFaceName[33];
  WORD awCharMarks[257];  // per code: 0 not sent, else glyph index + 1
};
static_assert(offsetof(SOFTFONTENTRY, bDownloadMethod) == 20 && offsetof(SOFTFONTENTRY, awCharMarks) == 54);
static_assert(sizeof(SOFTFONTENTRY) == 568);

constexpr DWORD SOFTFONT_INITIAL_CAPACITY = 5;
