/*
 * Wraps the global-memory calls so that a failed allocation leaves its mark in one flag, which
 * later successes do not clear; it stays set until DrvResetAllocFailed runs.
 */
#include "config/drvmem.h"

#include "plat/memory.h"

namespace {
bool g_allocFailed = false;
}  // namespace

void* DrvAlloc(SIZE_T bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  void* p = h ? GlobalLock(h) : nullptr;
  // The caller gets only the pointer, so a block that cannot be locked has to be freed here.
  if (h && !p) GlobalFree(h);
  if (!p) g_allocFailed = true;
  return p;
}

BOOL DrvAllocFailed() { return g_allocFailed; }

void DrvResetAllocFailed() { g_allocFailed = false; }

HGLOBAL DrvGlobalAlloc(UINT flags, SIZE_T bytes) {
  HGLOBAL h = GlobalAlloc(flags, bytes);
  if (!h) g_allocFailed = true;
  return h;
}

HGLOBAL DrvGlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  HGLOBAL h = GlobalReAlloc(mem, bytes, flags);
  if (!h) g_allocFailed = true;
  return h;
}

void DrvFree(void* p) {
  if (!p) return;
  if (HGLOBAL h = GlobalHandle(p)) {
    GlobalUnlock(h);
    GlobalFree(h);
  }
}
