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
#include <array>
#include <initializer_list>

#include "plat/base.h"

typedef INT_PTR (*FARPROC)(void);

struct PLATEXPORT {
  const char* name;
  void* proc;
};
// Each library defines:  PLAT_EXPORT_TABLE { {"name", (void*)&fn}, ..., {nullptr, nullptr} };
// The table itself stays inside the library; the library exports the
// function PlatExportTable, which answers it.
#define PLAT_EXPORT_TABLE                                                                    \
  extern "C" __attribute__((visibility("hidden"))) const PLATEXPORT plat_export_table_[];      \
  extern "C" __attribute__((visibility("default"))) const PLATEXPORT* PlatExportTable(void) { \
    return plat_export_table_;                                                               \
  }                                                                                          \
  extern "C" __attribute__((visibility("hidden"))) const PLATEXPORT plat_export_table_[] =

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

// One resource record as it sits in the section. Its bytes are computed at
// compile time (constinit), so the section holds exactly header + data.
template <DWORD Type, DWORD Id, DWORD N>
struct PlatResourceRecord {
  static_assert(Type != 0, "resource type 0 is reserved (it reads as padding)");
  PLATRSRCHDR hdr{Type, Id, N};
  BYTE data[N == 0 ? 4 : ((N + 3) & ~3u)]{};
  // The listed bytes, then zeros up to N; more than N bytes does not compile.
  constexpr PlatResourceRecord(std::initializer_list<BYTE> bytes) {
    if (bytes.size() > N) throw "more bytes than the resource's size";
    DWORD i = 0;
    for (BYTE b : bytes) data[i++] = b;
  }
  constexpr PlatResourceRecord(const std::array<BYTE, N>& bytes) {
    for (DWORD i = 0; i < N; ++i) data[i] = bytes[i];
  }
};

// Defines one resource of N bytes in the module:
//
//   PLAT_RESOURCE(RT_RCDATA_ID, 7, 5) {'h', 'e', 'l', 'l', 'o'};
//
// read back with FindResourceW(module, MAKEINTRESOURCEW(7), RT_RCDATA).
// Use it at namespace scope, at most once per source line.
#define PLAT_RESOURCE(type_, id_, n_)                                           \
  __attribute__((section("orri_rsrc"), used, aligned(4))) constinit static const \
      ::PlatResourceRecord<(type_), (id_), (n_)> PLAT_RSRC_CAT(plat_rsrc_, __LINE__) =

enum : DWORD {
  VS_FFI_SIGNATURE = 0xFEEF04BDu,
  VS_FFI_STRUCVERSION = 0x00010000u,
  VS_FFI_FILEFLAGSMASK = 0x0000003Fu,
  VOS_NT_WINDOWS32 = 0x00040004u,
  VFT_UNKNOWN = 0,
  VFT_APP = 1,
  VFT_DLL = 2,
  VFT_DRV = 3,
  VFT2_DRV_PRINTER = 1,
};

// Size of a VS_VERSIONINFO block that holds only the fixed part: the node
// header (6), "VS_VERSION_INFO" with terminator (32), padding (2) and the
// VS_FIXEDFILEINFO (52).
inline constexpr DWORD kPlatVersionInfoSize = 92;

// The bytes of such a block, little-endian as on disk.
constexpr std::array<BYTE, kPlatVersionInfoSize> PlatVersionInfoBytes(
    DWORD fileMS, DWORD fileLS, DWORD productMS, DWORD productLS, DWORD fileType = VFT_DLL,
    DWORD fileSubtype = 0) {
  std::array<BYTE, kPlatVersionInfoSize> b{};
  DWORD at = 0;
  auto word = [&](DWORD v) {
    b[at++] = static_cast<BYTE>(v);
    b[at++] = static_cast<BYTE>(v >> 8);
  };
  auto dword = [&](DWORD v) {
    word(v & 0xFFFF);
    word(v >> 16);
  };
  word(kPlatVersionInfoSize);  // wLength
  word(52);                    // wValueLength
  word(0);                     // wType: binary
  for (const char* k = "VS_VERSION_INFO"; *k; ++k) word(static_cast<BYTE>(*k));
  word(0);  // key terminator
  word(0);  // padding to a 4-byte boundary
  dword(VS_FFI_SIGNATURE);
  dword(VS_FFI_STRUCVERSION);
  dword(fileMS);
  dword(fileLS);
  dword(productMS);
  dword(productLS);
  dword(VS_FFI_FILEFLAGSMASK);
  dword(0);  // flags
  dword(VOS_NT_WINDOWS32);
  dword(fileType);
  dword(fileSubtype);
  dword(0);  // date
  dword(0);
  return b;
}

// Puts a version resource (type RT_VERSION, id 1) into the module, e.g.
//
//   PLAT_VERSION_RESOURCE(MAKELONG(0, 1), MAKELONG(0, 0), MAKELONG(0, 1), 0);   // 1.0.0.0
//
// which GetFileVersionInfoW and VerQueryValueW(block, u"\\") read back.
// PLAT_VERSION_RESOURCE_TYPE also sets dwFileType (VFT_APP for a program).
#define PLAT_VERSION_RESOURCE_TYPE(fileMS, fileLS, productMS, productLS, fileType)     \
  __attribute__((section("orri_rsrc"), used, aligned(4))) constinit static const         \
      ::PlatResourceRecord<RT_VERSION_ID, 1, kPlatVersionInfoSize> PLAT_RSRC_CAT(        \
          plat_version_, __LINE__) =                                                    \
          ::PlatVersionInfoBytes((fileMS), (fileLS), (productMS), (productLS), (fileType))
#define PLAT_VERSION_RESOURCE(fileMS, fileLS, productMS, productLS) \
  PLAT_VERSION_RESOURCE_TYPE(fileMS, fileLS, productMS, productLS, VFT_DLL)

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
