/*
 * Implements the Win32 Global memory calls on zero-filled heap blocks registered as Kind::Memory
 * handles. A movable block is known to callers by its handle and a fixed one by its data pointer,
 * and Resolve turns either into the block. The Owners map leads from a block's start address to
 * its handle, so it must change together with the block's data pointer, under TableLock().
 * Allocation calls are counted so that a test can make a chosen one fail.
 */
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "internal.h"
#include "plat/memory.h"

namespace plat {
namespace {

// Owns data and frees it on destruction. The lock count is kept for movable blocks and stays 0 for
// fixed ones.
struct Block : KObject {
  BYTE* data = nullptr;
  SIZE_T size = 0;
  UINT flags = 0;
  UINT locks = 0;
  ~Block() override { std::free(data); }
};

// Block start -> handle, for GlobalHandle and for fixed blocks, whose
// pointer is their handle.
std::unordered_map<const void*, HGLOBAL>& Owners() {
  static std::unordered_map<const void*, HGLOBAL> m;
  return m;
}

// Test aid: the allocation calls counted since the fault was set, and the
// one (1-based, 0 = none) that fails.
std::atomic<DWORD> g_allocCalls{0};
std::atomic<DWORD> g_allocFaultAt{0};

// Counts one allocation call; true when it is the one that must fail.
bool AllocationFails() {
  // Counts even when no fault is set. GlobalAlloc calls this before taking the table lock, which
  // is why the counters are atomic.
  const DWORD call = ++g_allocCalls;
  const DWORD at = g_allocFaultAt.load();
  return at && call == at;
}

BYTE* AllocBytes(SIZE_T bytes) {
  // Every block gets its own address, also when empty.
  return static_cast<BYTE*>(std::calloc(bytes ? bytes : 1, 1));
}

// Resolves a handle or a fixed block's pointer.
HGLOBAL Resolve(HGLOBAL mem, Block** out) {
  if (Block* b = Lookup<Block>(mem, Kind::Memory)) {
    *out = b;
    return mem;
  }
  auto it = Owners().find(mem);
  if (it != Owners().end()) {
    Block* b = Lookup<Block>(it->second, Kind::Memory);
    // Owners also lists the data of movable blocks, for GlobalHandle, but such a pointer does not
    // stand in for the handle.
    if (b && !(b->flags & GMEM_MOVEABLE)) {
      *out = b;
      return it->second;
    }
  }
  *out = nullptr;
  return nullptr;
}

}  // namespace
}  // namespace plat

using namespace plat;

PLATAPI HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (AllocationFails() || bytes > 0x7FFFFFFFu) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto b = std::make_unique<Block>();
  b->data = AllocBytes(bytes);
  if (!b->data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  b->size = bytes;
  b->flags = flags & (GMEM_MOVEABLE | GMEM_ZEROINIT);
  // Saved now because b is empty after the move into NewHandle.
  BYTE* data = b->data;
  bool fixed = !(flags & GMEM_MOVEABLE);
  std::lock_guard<std::recursive_mutex> g(TableLock());
  HGLOBAL h = NewHandle(Kind::Memory, std::move(b));
  if (!h) return nullptr;
  Owners()[data] = h;
  return fixed ? static_cast<HGLOBAL>(data) : h;
}

PLATAPI LPVOID GlobalLock(HGLOBAL mem) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  Block* b;
  if (!Resolve(mem, &b)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (b->flags & GMEM_MOVEABLE) {
    // The count stops at GMEM_LOCKCOUNT instead of running past it.
    if (b->locks < GMEM_LOCKCOUNT) ++b->locks;
  }
  return b->data;
}

PLATAPI BOOL GlobalUnlock(HGLOBAL mem) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  Block* b;
  if (!Resolve(mem, &b)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A fixed block has no locks to drop, so this returns FALSE with the last error unchanged.
  if (!(b->flags & GMEM_MOVEABLE)) return FALSE;
  if (b->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  --b->locks;
  // FALSE here means the last lock is gone; NO_ERROR tells it apart from a failure.
  if (b->locks == 0) {
    SetLastError(NO_ERROR);
    return FALSE;
  }
  return TRUE;
}

// Returns null on success and the caller's own value on failure.
PLATAPI HGLOBAL GlobalFree(HGLOBAL mem) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  Block* b;
  HGLOBAL h = Resolve(mem, &b);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return mem;
  }
  // The map entry goes first, while b->data can still be read.
  Owners().erase(b->data);
  ReleaseHandle(h, Kind::Memory);
  return nullptr;
}

PLATAPI HGLOBAL GlobalHandle(LPCVOID p) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  // Finds only the exact start of a block, not an address inside it.
  auto it = Owners().find(p);
  if (it == Owners().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  Block* b = Lookup<Block>(it->second, Kind::Memory);
  if (!b) return nullptr;
  return (b->flags & GMEM_MOVEABLE) ? it->second : const_cast<LPVOID>(p);
}

PLATAPI SIZE_T GlobalSize(HGLOBAL mem) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  Block* b;
  if (!Resolve(mem, &b)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return b->size;
}

PLATAPI UINT GlobalFlags(HGLOBAL mem) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  Block* b;
  if (!Resolve(mem, &b)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GMEM_INVALID_HANDLE;
  }
  return b->locks;
}

PLATAPI HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  Block* b;
  HGLOBAL h = Resolve(mem, &b);
  if (!h || bytes > 0x7FFFFFFFu) {
    SetLastError(h ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (flags & GMEM_MODIFY) {
    if (flags & GMEM_MOVEABLE) b->flags |= GMEM_MOVEABLE;
    return mem;
  }
  // An unchanged size returns before AllocationFails, so it does not count as an allocation call.
  if (bytes == b->size) return mem;
  if (AllocationFails()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bool movable = b->flags & GMEM_MOVEABLE;
  // A locked or fixed block may only move when the caller allows it.
  if ((!movable || b->locks) && !(flags & GMEM_MOVEABLE) && bytes > b->size) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  BYTE* fresh = AllocBytes(bytes);
  if (!fresh) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Copies the smaller of both sizes; when the block grows, the added bytes are already zero from
  // calloc.
  std::memcpy(fresh, b->data, bytes < b->size ? bytes : b->size);
  // The old address must leave the map before it is freed, since the heap may hand it out again
  // for another block.
  Owners().erase(b->data);
  std::free(b->data);
  b->data = fresh;
  b->size = bytes;
  Owners()[fresh] = h;
  // A movable block keeps its handle, but a fixed one is now known by its new address, so the
  // caller must use the returned value.
  return movable ? h : static_cast<HGLOBAL>(fresh);
}

PLATAPI DWORD PlatGlobalBlockCount(void) { return HandleCount(Kind::Memory); }

// Restarts the count, so 1 fails the next allocation call and 2 the one after it. Only that one
// call fails, and 0 switches the fault off.
PLATAPI void PlatSetAllocationFault(DWORD k) {
  g_allocFaultAt = k;
  g_allocCalls = 0;
}

PLATAPI DWORD PlatAllocationCalls(void) { return g_allocCalls.load(); }
