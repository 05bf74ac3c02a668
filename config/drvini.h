// Profile files: the driver family's "Tessamar.INI" and the per-model profile
// named after the printer's description file (MODEL.PDD -> MODEL.INI), both
// in the Windows directory.
#pragma once
#include "plat/base.h"

extern const WCHAR kFamilyProfile[];  // "Tessamar.INI"

UINT GetPCLProfileInt(LPCWSTR section, LPCWSTR key, INT def);

// The per-model profile name of the printer, in a block of 260 characters
// (free with DrvFree); null when the printer or its data file is unknown.
LPWSTR DRVINI_GetProfileName(LPCWSTR printerName);
INT DRVINI_GetDevProfileInt(LPCWSTR printerName, LPCWSTR section, LPCWSTR key, INT def);
DWORD DRVINI_GetDevProfileString(LPCWSTR printerName, LPCWSTR section, LPCWSTR key, LPCWSTR def,
                                 LPWSTR buf, INT size);
BOOL DRVINI_PutDevProfileString(LPCWSTR printerName, LPCWSTR section, LPCWSTR key, LPCWSTR text);
BOOL DRVINI_PutDevProfileInt(LPCWSTR printerName, LPCWSTR section, LPCWSTR key, INT value);

// The data file of the printer's driver (the printer description's full
// path), copied into buf of cch characters; FALSE when it cannot be read or
// does not fit.
BOOL GetPrinterDriverDataFile(HANDLE printer, LPWSTR buf, DWORD cch = MAX_PATH + 1);
