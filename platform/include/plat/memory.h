// Global memory: movable, zero-initialised blocks behind generation-checked
// handles, shared by every module of the process.
#pragma once
#include "plat/base.h"

enum : UINT {
  GMEM_FIXED = 0x0000,
  GMEM_MOVEABLE = 0x0002,
  GMEM_ZEROINIT = 0x0040,
  GMEM_MODIFY = 0x0080,
  GHND = GMEM_MOVEABLE | GMEM_ZEROINIT,
  GPTR = GMEM_FIXED | GMEM_ZEROINIT,
  GMEM_INVALID_HANDLE = 0x8000,
  GMEM_LOCKCOUNT = 0x00FF,
};

// GMEM_FIXED blocks are returned as their pointer (handle == pointer); all
// other blocks as a handle that must be locked to reach the bytes. A freed
// or stale handle is refused with ERROR_INVALID_HANDLE.
PLATAPI HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
PLATAPI HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
PLATAPI LPVOID GlobalLock(HGLOBAL mem);
PLATAPI BOOL GlobalUnlock(HGLOBAL mem);
PLATAPI HGLOBAL GlobalFree(HGLOBAL mem);  // NULL on success, the handle on failure
PLATAPI HGLOBAL GlobalHandle(LPCVOID p);  // the handle of a block's first byte
PLATAPI SIZE_T GlobalSize(HGLOBAL mem);
PLATAPI UINT GlobalFlags(HGLOBAL mem);    // lock count in the low byte

// Test aid: number of global blocks alive in the process.
PLATAPI DWORD PlatGlobalBlockCount(void);
// Test aids for allocation failures. Counting the allocating calls
// (GlobalAlloc, and GlobalReAlloc that changes a block's size) from now on,
// make call number k (1-based) fail with ERROR_NOT_ENOUGH_MEMORY; k == 0
// clears the fault. PlatAllocationCalls gives the count so far.
PLATAPI void PlatSetAllocationFault(DWORD k);
PLATAPI DWORD PlatAllocationCalls(void);
