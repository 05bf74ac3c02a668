// Libraries, exported names, module resources and file-version information.
//
// A module is an ELF shared object. Its exported entry points are found by
// name in the module's own export table (PlatExportTable, which can carry
// decorated names such as "_OEMAbortDoc@4" that ELF symbols cannot), then
// among its dynamic symbols; a symbol only counts when it lies in that module.
// Resources live in the module file's "orri_rsrc" section, written with
// PLAT_RESOURCE below; they can be read from files that are not loaded too,
// which is how a program's version resource is found.
#pragma once
#include "plat/base.h"

typedef INT_PTR (*FARPROC)(void);

struct PLATEXPORT {
  const char* name;
  void* proc;
};
// Each library defines:  PLAT_EXPORT_TABLE { {"name", (void*)&fn}, ..., {nullptr, nullptr} };
#define PLAT_EXPORT_TABLE extern "C" __attribute__((visibility("default"))) const PLATEXPORT PlatExportTable[] =

#define MAKEINTRESOURCEW(i) ((LPCWSTR)(ULONG_PTR)(WORD)(i))
#define MAKEINTRESOURCEA(i) ((LPCSTR)(ULONG_PTR)(WORD)(i))
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)
enum : WORD {
  RT_RCDATA_ID = 10,
  RT_VERSION_ID = 16,
};
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_VERSION MAKEINTRESOURCEW(16)

// Resource records in section "orri_rsrc": a 12-byte header (type id, name id,
// data size), the data, then padding to a multiple of 4.
struct PLATRSRCHDR {
  DWORD type;
  DWORD id;
  DWORD size;
};
static_assert(sizeof(PLATRSRCHDR) == 12);

#define PLAT_RSRC_CAT2(a, b) a##b
#define PLAT_RSRC_CAT(a, b) PLAT_RSRC_CAT2(a, b)
// PLAT_RESOURCE(type, id, N) { bytes... };  defines one resource of N bytes.
#define PLAT_RESOURCE(type_, id_, n_)                                                       \
  __attribute__((section("orri_rsrc"), used, aligned(4))) static const struct {            \
    PLATRSRCHDR hdr;                                                                      \
    BYTE data[((n_) + 3) & ~3u];                                                          \
  } PLAT_RSRC_CAT(plat_rsrc_, __LINE__) = {{(type_), (id_), (n_)}, 

PLATAPI HMODULE LoadLibraryW(LPCWSTR name);
PLATAPI HMODULE LoadLibraryA(LPCSTR name);
PLATAPI BOOL FreeLibrary(HMODULE module);
PLATAPI FARPROC GetProcAddress(HMODULE module, LPCSTR name);
PLATAPI DWORD GetModuleFileNameW(HMODULE module, LPWSTR buf, DWORD size);
PLATAPI DWORD GetModuleFileNameA(HMODULE module, LPSTR buf, DWORD size);
PLATAPI HMODULE GetModuleHandleW(LPCWSTR name);  // a loaded module by name; null: the program
// The module that contains an address (registering it when the dynamic loader
// loaded it on its own, as a library's dependencies are); its own handle for
// a library's start-up code.
PLATAPI HMODULE PlatModuleFromAddress(const void* address);

PLATAPI HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
PLATAPI HGLOBAL LoadResource(HMODULE module, HRSRC res);
PLATAPI LPVOID LockResource(HGLOBAL res);
PLATAPI DWORD SizeofResource(HMODULE module, HRSRC res);
PLATAPI BOOL FreeResource(HGLOBAL res);

// The fixed part of a version resource.
struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

PLATAPI DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle);
PLATAPI DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle);
PLATAPI BOOL GetFileVersionInfoW(LPCWSTR file, DWORD handle, DWORD cb, LPVOID data);
PLATAPI BOOL GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD cb, LPVOID data);
PLATAPI BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* out, UINT* len);
PLATAPI BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* out, UINT* len);
