// The fields of the running job that the settings interface reads.
//
// While the job stream calls the plug-in, the devmode's run-time pointer at
// 0xEC points at the job's per-job device record (jobstream/umpd.h). The
// settings read it by these byte offsets of that record and of the
// page-layout record inside it; the job stream pins them to its record.
#pragma once

#include "plat/base.h"

enum : DWORD {
  JOB_LAYOUT_OFFSET = 4,         // the 592-byte page-layout record
  JOB_PAGES_SENT_OFFSET = 668,   // i32 pages sent in this document
  LAYOUT_SIZE = 592,
  LAYOUT_KEEPS_ORIENT = 8,       // i32: 1 while the sheet keeps the page's orientation
  LAYOUT_SUBPAGES = 316,         // i32 sub-pages per sheet, -1 = N-up off
  LAYOUT_PAGEINFO = 384,         // 19 x i32 page information
  PAGEINFO_ORIENTATION = 15,     // element: dmOrientation 1 portrait, 2 landscape
  PAGEINFO_DUPLEX = 16,          // element: dmDuplex 1..3
};
static_assert(JOB_LAYOUT_OFFSET + LAYOUT_SIZE <= JOB_PAGES_SENT_OFFSET);
static_assert(LAYOUT_PAGEINFO + 4 * 19 <= LAYOUT_SIZE);
