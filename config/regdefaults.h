// Making a devmode the printer's default: the devmode itself, the plug-in's
// custom data, and the printer data value that names the user-mode library
// the spooler loads for the printer's jobs.
#pragma once

#include "config/envdevmode.h"
#include "plat/base.h"

// The printer data value naming the spooler's user-mode library (REG_SZ).
extern const WCHAR kUMPDValueName[];  // "SPLUserModePrinterDriver"
// The spooler's stub library, named on Windows 2000 and XP for drivers of
// version 3 and above.
extern const WCHAR kUMPDStubName[];   // "Orristub.DLL"

BOOL ENV_SetPrinterDefaults(HANDLE printer, ENVDEVMODE* dm, BOOL* stored = nullptr);
// Stores the devmode, has the plug-in write its custom data and registers the
// user-mode library; the result is that of the registration, whether the
// devmode was stored goes to *stored.
BOOL ENV_SetRegDefaults(HANDLE printer, ENVDEVMODE* dm, BOOL* stored = nullptr);
// The devmode as the printer's default devmode (printer information level 2).
BOOL StoreDefaultDevmode(ENVDEVMODE* dm, HANDLE printer);
BOOL Reg_CreateUMPDKey(HANDLE printer, ENVDEVMODE* dm, BOOL force);
// Writes text (default: the configuration's plug-in name) as the value name
// (default: kUMPDValueName). Unless forced, a stored value equal to the text
// but for letter case is left as it is. Missing write access counts as
// success.
BOOL StoreUMPDNameAtKey(HANDLE printer, ENVDEVMODE* dm, LPCWSTR name, LPCWSTR text, BOOL force);
