// The object sink of object-stream mode (see objsink.h).
#include "jobstream/objsink.h"

#include "jobstream/umpd.h"

namespace {
// The two fields of an object sink that are used.
constexpr DWORD OBJSINK_CALLER = 0x1C;
constexpr DWORD OBJSINK_WRITE = 0x2C;
typedef BOOL (*PFN_OBJSINKWRITE)(DWORD caller, const void* data, DWORD length, DWORD* count);
}  // namespace

DWORD ADSJOB_WriteObjects(void* sink, const void* data, DWORD length, DWORD* written) {
  if (!sink) return 0;
  const BYTE* s = static_cast<const BYTE*>(sink);
  PFN_OBJSINKWRITE write = *reinterpret_cast<PFN_OBJSINKWRITE const*>(s + OBJSINK_WRITE);
  if (!write) return 0;
  DWORD local = 0;
  DWORD* count = written ? written : &local;
  if (!write(*reinterpret_cast<const DWORD*>(s + OBJSINK_CALLER), data, length, count)) return 0;
  return *count;
}
