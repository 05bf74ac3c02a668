// Heap blocks of the driver: movable, zero-initialised global-memory blocks,
// locked at once; released by unlocking and freeing the handle found from the
// pointer.
#pragma once
#include "plat/base.h"

void* DrvAlloc(SIZE_T bytes);
void DrvFree(void* p);

// Whether a DrvAlloc of this library failed since the last reset. The
// entries that end a job check it: a job that lost anything to a lack of
// memory (a table, a record, a watermark) is not reported as printed.
BOOL DrvAllocFailed();
void DrvResetAllocFailed();
// GlobalAlloc and GlobalReAlloc for the driver's own blocks, counted by
// DrvAllocFailed when they fail.
HGLOBAL DrvGlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL DrvGlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
