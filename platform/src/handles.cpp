/*
 * Hands out opaque handles for owned objects and turns them back into those objects. A handle
 * packs a slot index and a generation, and Decode checks both against the slot table before a
 * lookup, kind query or release goes on. NewHandle fills a slot; ReleaseHandle empties it,
 * advances its generation and queues it for reuse. One recursive lock guards the table, while the
 * last error is kept per thread.
 */
#include <deque>
#include <vector>

#include "internal.h"
#include "plat/files.h"

namespace plat {
namespace {

constexpr uint32_t kIndexBits = 18;
constexpr uint32_t kMaxSlots = 1u << kIndexBits;
constexpr uint32_t kGenLimit = 1024;

struct Slot {
  Kind kind = Kind::None;
  uint16_t gen = 1;
  std::unique_ptr<KObject> obj;
};

struct Table {
  std::vector<Slot> slots;
  std::deque<uint32_t> freeList;  // oldest freed first, so reuse comes late
  BOOL (*closers[8])(HANDLE) = {};
};

Table& T() {
  static Table t;
  return t;
}

HANDLE Encode(uint32_t index, uint16_t gen) {
  // The tag 2 fills the low two bits, the index bits 2 to 19 and the generation the bits from 20
  // up: index 3 with generation 2 gives 0x20000E.
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>((uint32_t(gen) << 20) | (index << 2) | 2u));
}

// The result points into the vector, so use it only under TableLock and before another slot is
// added.
Slot* Decode(HANDLE h, uint32_t* indexOut = nullptr) {
  uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h));
  if ((v & 3u) != 2u || v >= 0x40000000u) return nullptr;
  uint32_t index = (v >> 2) & (kMaxSlots - 1);
  uint16_t gen = static_cast<uint16_t>(v >> 20);
  Table& t = T();
  if (index >= t.slots.size()) return nullptr;
  Slot& s = t.slots[index];
  if (s.kind == Kind::None || s.gen != gen) return nullptr;
  if (indexOut) *indexOut = index;
  return &s;
}

}  // namespace

std::recursive_mutex& TableLock() {
  static std::recursive_mutex m;
  return m;
}

HANDLE NewHandle(Kind kind, std::unique_ptr<KObject> obj) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  Table& t = T();
  uint32_t index;
  // Up to 256 freed slots stay idle while the table can still grow, which delays the return of an
  // index.
  if (!t.freeList.empty() && (t.freeList.size() > 256 || t.slots.size() >= kMaxSlots)) {
    index = t.freeList.front();
    t.freeList.pop_front();
  } else if (t.slots.size() < kMaxSlots) {
    index = static_cast<uint32_t>(t.slots.size());
    t.slots.emplace_back();
  } else {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    // On this path obj is still owned by the parameter, so the object is destroyed.
    return nullptr;
  }
  Slot& s = t.slots[index];
  s.kind = kind;
  s.obj = std::move(obj);
  return Encode(index, s.gen);
}

KObject* LookupHandle(HANDLE h, Kind kind) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  Slot* s = Decode(h);
  if (!s || s->kind != kind) return nullptr;
  return s->obj.get();
}

Kind HandleKind(HANDLE h) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  Slot* s = Decode(h);
  return s ? s->kind : Kind::None;
}

std::unique_ptr<KObject> ReleaseHandle(HANDLE h, Kind kind) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  uint32_t index = 0;
  Slot* s = Decode(h, &index);
  if (!s || s->kind != kind) return nullptr;
  // Moving the object out lets its destructor run in the caller, after this guard is gone.
  std::unique_ptr<KObject> obj = std::move(s->obj);
  s->kind = Kind::None;
  // Generations run from 1 to 1023, then restart at 1, which keeps handles below the 0x40000000
  // bound in Decode.
  s->gen = static_cast<uint16_t>(uint32_t(s->gen) + 1 >= kGenLimit ? 1 : s->gen + 1);
  T().freeList.push_back(index);
  return obj;
}

DWORD HandleCount(Kind kind) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  DWORD n = 0;
  for (const Slot& s : T().slots) n += (s.kind == kind);
  return n;
}

void RegisterCloser(Kind kind, BOOL (*closer)(HANDLE)) {
  std::lock_guard<std::recursive_mutex> g(TableLock());
  T().closers[static_cast<int>(kind)] = closer;
}

BOOL CloseKernelHandle(HANDLE h) {
  BOOL (*closer)(HANDLE) = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(TableLock());
    Kind k = HandleKind(h);
    if (k != Kind::None) closer = T().closers[static_cast<int>(k)];
  }
  if (!closer) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Called outside the guarded block, so this function holds no lock while the closer runs.
  return closer(h);
}

}  // namespace plat

namespace {
thread_local DWORD g_lastError = 0;
}

PLATAPI DWORD GetLastError(void) { return g_lastError; }
PLATAPI void SetLastError(DWORD code) { g_lastError = code; }
PLATAPI BOOL CloseHandle(HANDLE h) { return plat::CloseKernelHandle(h); }
