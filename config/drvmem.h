// Heap blocks of the driver: movable, zero-initialised global-memory blocks,
// locked at once; released by unlocking and freeing the handle found from the
// pointer.
#pragma once
#include "plat/base.h"

void* DrvAlloc(SIZE_T bytes);
void DrvFree(void* p);
