// Storage and reload of the compiled configuration.
//
// A compiled configuration is kept with the printer and reused while the
// printer description has not changed. On Windows NT 4.0, 2000 and XP the
// store is the printer data of the printer ("BDD_Data", the stored byte form,
// and "BDD_Time", the time of its last write in seconds since 1970 UTC); on
// every other system it is a file next to the description whose name ends in
// "bdd". Bit CFG_STATUS_STORE_OK of the devmode's status byte (offset 0x14F)
// says that a store written from this printer's description may be reused.
#pragma once

#include "config/cfgbinary.h"
#include "plat/base.h"

// Status byte bit: a store of this printer may be reused.
enum : BYTE { CFG_STATUS_STORE_OK = 0x2 };

// Loads or compiles the configuration of the printer into the zero-filled
// fixed block behind "block" (a movable handle of CFGBINARY_SIZE bytes). The
// store is chosen by the Windows version: printer data on NT 4.0, 2000 and XP,
// the file otherwise. Success shows in the block (its sections).
void DDIReadCfgFile(HGLOBAL block, HANDLE printer, HDC dc, BYTE* status);

BOOL BDD_ReadRegistry(HGLOBAL block, HANDLE printer, HDC dc, BYTE* status);
BOOL BDD_ReadFile(HGLOBAL block, HANDLE printer, HDC dc, BYTE* status);

// The description file's path (the printer driver's data file) into buf of at
// least MAX_PATH + 1 characters. FALSE when printer, buf or flag is 0.
BOOL GetCfgFileName(HANDLE printer, HDC dc, LPWSTR buf, int flag);

// Whether "BDD_Time" is strictly later than the description's modification
// time.
BOOL CfgRegistryCurrent(HANDLE printer, const char* pddPath);
// Whether the store file exists, is not empty and is strictly newer than the
// description.
BOOL CfgBinaryCurrent(const char* pddPath, const char* bddPath);

// Reads "BDD_Data" into the locked fixed block with fresh, unlocked section
// blocks. Refuses values that are short, foreign or inconsistent; on failure
// the block is left as it was.
BOOL ReadCfgRegistry(HANDLE printer, CFGBINARY* cfg);

// Writes the stored form as "BDD_Data" and the current time as "BDD_Time".
BOOL WriteRegBinary(HANDLE printer, CFGBINARY* cfg);
// Writes the stored form into the file; a failed or short write removes the
// partial file and fails.
BOOL WriteCfgBinary(CFGBINARY* cfg, const char* bddPath);

// Parses and compiles the description into the locked fixed block.
BOOL DDIReadPDDFile(HANDLE printer, HGLOBAL block, CFGBINARY* cfg, LPCWSTR pddPath);

// Whether every paper of a compiled configuration has its platform number (a
// compile without the forms database leaves them all 0); such a
// configuration is used but never stored.
bool CfgPaperIdsKnown(const CFGBINARY* cfg);
