// The process-wide compiled configuration and the configuration lookups.
//
// One configuration is kept per library for the printer model of the devmode
// at hand; it is loaded through the plug-in library when a devmode names
// another model and reused otherwise. Every lookup takes the driver devmode
// as its context, makes sure the configuration of its model is loaded and
// reads the block whose handle the devmode carries. Lengths are 1/720 inch
// unless stated otherwise; paper and tray positions count from 0.
#pragma once

#include "config/cfgbinary.h"
#include "config/envdevmode.h"
#include "plat/base.h"

// The loaded configuration and its model name (section 13); 0 when none.
extern HGLOBAL hCfg;
extern char* CfgModel;

// Characters of the plug-in library name kept, without the terminator.
enum : int { PLUGIN_NAME_CHARS = 32 };
// Bytes of the buffer of GetPDDVersionString.
enum : int { PDD_VERSION_BYTES = 40 };

// Cache.
BOOL RetrieveDeviceInfo(ENVDEVMODE* dm, void* unused = nullptr);
void DiscardDeviceInfo(ENVDEVMODE* dm);
BOOL ValidCfgModel(const ENVDEVMODE* dm);
BOOL SetCfgModel(const CFGBINARY* cfg);
int BuildTreeConfig(ENVDEVMODE* dm);

// The configuration block of the devmode when it is the one loaded in this
// process (a stale or foreign handle gives 0). Does not load anything.
HGLOBAL CurrentCfgHandle(const ENVDEVMODE* dm);

// Plug-in library name: buf holds at least PLUGIN_NAME_CHARS + 1 characters.
int GetPlugInName(ENVDEVMODE* dm, LPWSTR buf);
int GetDefaultPlugInName(LPWSTR buf, int cch);

// Section access. GetAndLockSection leaves the fixed block locked until
// ReleaseSectionLock; GetAndHoldSectionData leaves the section's block
// locked until ReleaseSectionData.
SECTINFO* GetAndLockSection(ENVDEVMODE* dm, int section);
void ReleaseSectionLock(ENVDEVMODE* dm);
void* GetAndHoldSectionData(ENVDEVMODE* dm, int index, int section);
void ReleaseSectionData(ENVDEVMODE* dm, int section);

// Lookups.
int GetPaperIndex(ENVDEVMODE* dm, int paperId);
int GetPaperID(ENVDEVMODE* dm, int index);
int GetTrayIndex(ENVDEVMODE* dm, int trayId);
// With buf, also the code text in ANSI: at most maxChars characters and a
// terminator (buf holds maxChars + 1 bytes).
int GetPaperSelect(ENVDEVMODE* dm, int index, char* buf, int maxChars);
int GetTraySelect(ENVDEVMODE* dm, int index);
int GetDstTraySelect(ENVDEVMODE* dm, int index);
int GetDstTrayStackOrder(ENVDEVMODE* dm, int index);
int GetDstTrayStapleDir(ENVDEVMODE* dm, int index);
BOOL IsCustomPaperID(DWORD paperId);
BOOL IsCustomPaperIndex(ENVDEVMODE* dm, int index);
// Every output pointer may be null.
BOOL GetPaperDimensionsEx(ENVDEVMODE* dm, int index, LONG* width, LONG* length, LONG* printWidth,
                          LONG* printLength, LONG* left, LONG* top, int orientation);
BOOL GetPaperDimensions(ENVDEVMODE* dm, int index, LONG* width, LONG* length, LONG* printWidth,
                        LONG* printLength, LONG* left, LONG* top);
// The printable size in device pixels at the devmode's resolution.
BOOL GetPaperPixels(ENVDEVMODE* dm, int index, LONG* across, LONG* down, int orientation);
BOOL CalcApproxPaperPixels(ENVDEVMODE* dm, int index, LONG* across, LONG* down, int orientation);
// Width, length and tolerance in 0.1 mm; -1 when no paper fits.
int GetPaperIndexFromLengthAndWidthEx(ENVDEVMODE* dm, LONG width, LONG length, LONG tolerance);
int GetCustPaperMargins(ENVDEVMODE* dm, LONG* left, LONG* top, LONG* right, LONG* bottom);
// buf holds PDD_VERSION_BYTES bytes.
int GetPDDVersionString(ENVDEVMODE* dm, char* buf);
// The orientation command for dmOrientation 1 or 2 into buf of bufBytes
// bytes; 0 (and an empty buf) when it does not fit.
int GetPJLOrientString(ENVDEVMODE* dm, char* buf, int bufBytes);
BOOL GetInsertionKey(ENVDEVMODE* dm, char* buf, int bufBytes);
BOOL GetInsertionCode(ENVDEVMODE* dm, int type, char* buf, int bufBytes);
