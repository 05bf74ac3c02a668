// Checks of driver devmodes and the merge of an application's devmode over
// the printer's stored default devmode.
//
// The stored default devmode is read, never written. An application devmode
// is read only within its own dmSize (public fields) and, for the private
// part, only when it is a driver devmode of exactly the merged size; its
// run-time fields are never taken.
//
// Devmodes returned here are blocks of DrvAlloc (config/drvmem.h); the caller
// frees the long printer name copy (ENV_FreeLongPrinterName) and then the
// block with DrvFree.
#pragma once

#include "config/envdevmode.h"
#include "plat/base.h"

namespace gfx {

// The N-up request flag of dmFields.
constexpr DWORD ENV_DM_NUP = DM_NUP;
// Merge modes of ENV_CreateInputDMExt.
constexpr int ENV_MERGE_PUBLIC = 1;
constexpr int ENV_MERGE_PRIVATE = 2;

BOOL ENV_ValidSize(const DEVMODEW* dm, DWORD size);
BOOL ENV_ValidVersion(const DEVMODEW* dm);
// The devmode must be long enough to hold the model field.
BOOL ENV_ValidModelName(const DEVMODEW* dm, const char* model);
BOOL ENV_ValidDevmode(const DEVMODEW* dm, const char* model, DWORD size);
BOOL ENV_ValidDeviceName(const ENVDEVMODE* dm, LPCWSTR name);
DWORD ENV_DevmodeSize();

BOOL ENV_AttachLongPrinterName(ENVDEVMODE* dm, LPCWSTR name);
BOOL ENV_FreeLongPrinterName(ENVDEVMODE* dm);
void ClearReferences(ENVDEVMODE* dm);

BOOL ENV_RefreshPrinterDefaults(ENVDEVMODE* dm, HANDLE printer, LPCWSTR printerName,
                                LPCWSTR dataFile);
ENVDEVMODE* ENV_GetRegDefaults(HANDLE printer, LPCWSTR dataFile);
ENVDEVMODE* ENV_GetPrinterDefaults(HANDLE printer, LPCWSTR dataFile, LPCWSTR name);

ENVDEVMODE* ENV_CreateInputDM(const DEVMODEW* in, HANDLE printer, LPCWSTR name, LPCWSTR dataFile);
ENVDEVMODE* ENV_CreateInputDMExt(const DEVMODEW* in, HANDLE printer, LPCWSTR name, int mode,
                                 LPCWSTR dataFile);

}  // namespace gfx
