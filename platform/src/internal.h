// Shared internals of the platform layer: the one handle table of the process.
#pragma once
#include <memory>
#include <mutex>
#include <string_view>
#include "plat/base.h"

namespace plat {

enum class Kind : uint8_t {
  None, Memory, File, Mapping, Find, Printer, Module, Resource, RegistryKey, DeviceContext, Font
};

// Every kernel object sits behind a handle of the one table.
struct KObject {
  virtual ~KObject() = default;
};

// The lock that guards the handle table; subsystems may take it around their
// own process-wide state too.
std::recursive_mutex& TableLock();

// Handle values are never 0, never INVALID_HANDLE_VALUE and never a multiple
// of 4, so they cannot be mistaken for a block pointer. Each slot carries a
// generation: a handle freed once is refused for ever after (until the
// generation wraps after many reuses of the same slot).
HANDLE NewHandle(Kind kind, std::unique_ptr<KObject> obj);
KObject* LookupHandle(HANDLE h, Kind kind);
template <class T>
T* Lookup(HANDLE h, Kind kind) {
  return static_cast<T*>(LookupHandle(h, kind));
}
Kind HandleKind(HANDLE h);
std::unique_ptr<KObject> ReleaseHandle(HANDLE h, Kind kind);
DWORD HandleCount(Kind kind);

// Close routines of the kinds that CloseHandle accepts.
void RegisterCloser(Kind kind, BOOL (*closer)(HANDLE));
BOOL CloseKernelHandle(HANDLE h);

}  // namespace plat

namespace plat {
// Windows-1252: byte -> UTF-16 unit (the five unassigned bytes map to
// themselves, as the platform does) and back (false when not representable).
WCHAR Cp1252ToUnicode(BYTE b);
bool UnicodeToCp1252(WCHAR c, BYTE* out);
// Upper-case folding used for case-insensitive names (ASCII and Latin-1).
WCHAR FoldCase(WCHAR c);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
}  // namespace plat
