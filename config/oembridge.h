// The plug-in bridge: the model's plug-in library, bound by entry names into
// a function table, and the calls of the driver into it.
//
// Every printer model may come with a plug-in library next to its printer
// description (MODEL.PDD -> MODEL.DLL). Orrisvc and Orriui each bind it for
// themselves into an FTAB and call it only through the OEM* functions below,
// which they also export under decorated names ("_OEMStartDoc@8"). Each call
// has a fixed answer for a missing library or entry, so that a model without
// a plug-in still works (except that no configuration is loaded without one).
#pragma once

#include "config/envdevmode.h"
#include "plat/base.h"
#include "plat/loader.h"

// Plug-in entry points. The devmode comes first everywhere, except in the
// custom-data size calls (the printer name), the capability call (the
// printer name) and the property-sheet entries (the sheet records).
typedef BOOL (*PFN_OEM_AbortDoc)(ENVDEVMODE* dm);
typedef HANDLE (*PFN_OEM_BeginSession)(ENVDEVMODE* dm, HMODULE module, LPCWSTR device, DWORD zero, DWORD reason);
typedef LONG (*PFN_OEM_DevCaps)(LPCWSTR device, DWORD second, WORD index, void* output, ENVDEVMODE* dm,
                                BOOL* handled);
typedef BOOL (*PFN_OEM_DevInstall)(ENVDEVMODE* dm, DWORD zero1, LPCWSTR device, DWORD zero2, DWORD zero3,
                                   DWORD zero4);
typedef BOOL (*PFN_OEM_EndDoc)(ENVDEVMODE* dm);
typedef BOOL (*PFN_OEM_EndSession)(ENVDEVMODE* dm);
typedef DWORD (*PFN_OEM_GetCustDataSize)(void);
typedef DWORD (*PFN_OEM_GetCustDataSizeEx)(LPCWSTR device, HANDLE printer);
typedef BOOL (*PFN_OEM_GetPropertyPages)(ENVDEVMODE* dm, void** pages, DWORD* count);
typedef LONG (*PFN_OEM_PropSheets)(void* info, LPARAM param);
typedef BOOL (*PFN_OEM_InitCustData)(ENVDEVMODE* dm);
typedef BOOL (*PFN_OEM_InitCustDataEx)(ENVDEVMODE* dm, HMODULE module);
// The header and footer entries that write through PDLDeviceWrite.
typedef LONG (*PFN_OEM_CustHeader)(ENVDEVMODE* dm, DWORD hookArg, BYTE* custData);
// The older hooks that fill a buffer: bytes placed, 0 at the end.
typedef LONG (*PFN_OEM_LegacyHook)(ENVDEVMODE* dm, BYTE* buffer, DWORD size, DWORD hookArg, BYTE* custData);
typedef BOOL (*PFN_OEM_ReadCustData)(ENVDEVMODE* dm);
typedef BOOL (*PFN_OEM_StartDoc)(ENVDEVMODE* dm, LPCWSTR jobName);
typedef BOOL (*PFN_OEM_WriteCustData)(ENVDEVMODE* dm);
typedef BOOL (*PFN_OEM_UpdateCustData)(ENVDEVMODE* dm, DWORD value);
typedef BOOL (*PFN_OEM_GetWmarkParams)(ENVDEVMODE* dm, DWORD selection, WCHAR* text, WCHAR* face, DWORD* style,
                                       LONG* size, LONG* angle, LONG* red, LONG* green, LONG* blue, LONG* x,
                                       LONG* y, DWORD* flags);
typedef BOOL (*PFN_OEM_GetWmarkParamsEx)(ENVDEVMODE* dm, DWORD selection, WCHAR* text, WCHAR* face,
                                         DWORD* style, LONG* weight, LONG* size, LONG* angle, LONG* red,
                                         LONG* green, LONG* blue, LONG* x, LONG* y, DWORD* flags);
typedef DWORD (*PFN_OEM_GetIPPInfo)(ENVDEVMODE* dm, DWORD cookie, DWORD* page, DWORD* source, DWORD* kind,
                                    DWORD* count);
typedef DWORD (*PFN_OEM_BidiGetPrinterData)(ENVDEVMODE* dm, DWORD value);
typedef BOOL (*PFN_OEM_GetConfig)(ENVDEVMODE* dm, DWORD value);
typedef BOOL (*PFN_OEM_InitUIData)(ENVDEVMODE* dm);
// The output routine of the calling library that the header entries write through.
typedef LONG (*PFN_PDLDeviceWrite)(ENVDEVMODE* dm, const BYTE* bytes, LONG length);

// The plug-in function table: one zero-filled movable block of 168 bytes.
// Slots stay 0 when the library does not export the entry.
struct FTAB {
  DWORD dwSize;     // FTAB_SIZE
  DWORD dwVersion;  // FTAB_VERSION
  LONG lRefCount;
  HMODULE hModule;      // the loaded plug-in library
  WCHAR* pDeviceName;   // heap copy of the printer name the table was built for
  PFN_OEM_AbortDoc pAbortDoc;                        // "OEM_AbortDoc"
  PFN_OEM_BeginSession pBeginSession;                // "OEM_BeginSession"
  PFN_OEM_DevCaps pDevCaps;                          // "OEM_DevCaps" / "OEMDevCaps"
  PFN_OEM_DevInstall pDevInstall;                    // "OEM_DevInstall"
  PFN_OEM_EndDoc pEndDoc;                            // "OEM_EndDoc"
  PFN_OEM_EndSession pEndSession;                    // "OEM_EndSession"
  PFN_OEM_GetCustDataSize pGetCustDataSize;          // "OEM_GetCustDataSize" / "OEMGetCustDataSize"
  PFN_OEM_GetCustDataSizeEx pGetCustDataSizeEx;      // "OEM_GetCustDataSizeEx" / "OEMGetCustDataSizeEx"
  PFN_OEM_GetPropertyPages pGetPropertyPages;        // "OEM_GetPropertyPages"
  PFN_OEM_PropSheets pDocumentPropertySheets;        // "DrvDocumentPropertySheets"
  PFN_OEM_PropSheets pDevicePropertySheets;          // "DrvDevicePropertySheets"
  FARPROC pDriverDialogOld;                          // "OEMDriverDialog", never called
  FARPROC pPropSheet;                                // "OEMPropSheet", never called
  PFN_OEM_InitCustData pInitCustData;                // "OEM_InitCustData" / "OEMInitCustData"
  PFN_OEM_InitCustDataEx pInitCustDataEx;            // "OEM_InitCustDataEx"
  PFN_OEM_CustHeader pPDLCustJobHeader;              // "OEM_PDLCustJobHeader"
  PFN_OEM_CustHeader pPDLCustPageHeader;             // "OEM_PDLCustPageHeader"
  PFN_OEM_CustHeader pPJLCustJobFooter;              // "OEM_PJLCustJobFooter"
  PFN_OEM_CustHeader pPJLCustJobHeader;              // "OEM_PJLCustJobHeader"
  PFN_OEM_LegacyHook pOldPCLCustJobHeader;           // "OEMPCLCustJobHeader"
  PFN_OEM_LegacyHook pOldPCLCustPageHeader;          // "OEMPCLCustPageHeader"
  PFN_OEM_LegacyHook pOldPJLCustJobFooter;           // "OEMPJLCustJobFooter"
  PFN_OEM_LegacyHook pOldPJLCustJobHeader;           // "OEMPJLCustJobHeader"
  PFN_OEM_ReadCustData pReadCustData;                // "OEM_ReadCustData" / "OEMReadCustData"
  PFN_OEM_StartDoc pStartDoc;                        // "OEM_StartDoc"
  PFN_OEM_WriteCustData pWriteCustData;              // "OEM_WriteCustData" / "OEMWriteCustData"
  PFN_OEM_UpdateCustData pUpdateCustData;            // "OEM_UpdateCustData" / "OEMUpdateCustData"
  PFN_OEM_GetWmarkParams pGetWmarkParams;            // "OEM_GetWmarkParams"
  PFN_OEM_GetWmarkParamsEx pGetWmarkParamsEx;        // "OEM_GetWmarkParamsEx"
  PFN_OEM_GetIPPInfo pGetIPPInfo;                    // "OEM_GetIPPInfo"
  FARPROC pGetDiskFontList;                          // "OEM_GetDiskFontList", never called
  PFN_OEM_BidiGetPrinterData pBidiGetPrinterData;    // "OEM_BidiGetPrinterData"
  FARPROC pDriverDialog;                             // "OEM_DriverDialog", never called
  PFN_OEM_GetConfig pGetConfig;                      // "OEM_GetConfig"
  FARPROC pReserved;                                 // always 0
  PFN_OEM_InitUIData pInitUIData;                    // "OEM_InitUIData"
  FARPROC pSetHPVList;  // "OEM_SetHPVList", only outside NT 4.0, 2000 and XP; never called
};

enum : DWORD {
  FTAB_SIZE = 168,
  FTAB_VERSION = 4,
};
static_assert(sizeof(FTAB) == FTAB_SIZE);
static_assert(offsetof(FTAB, dwSize) == 0x00);
static_assert(offsetof(FTAB, dwVersion) == 0x04);
static_assert(offsetof(FTAB, lRefCount) == 0x08);
static_assert(offsetof(FTAB, hModule) == 0x0C);
static_assert(offsetof(FTAB, pDeviceName) == 0x10);
static_assert(offsetof(FTAB, pAbortDoc) == 0x14);
static_assert(offsetof(FTAB, pBeginSession) == 0x18);
static_assert(offsetof(FTAB, pDevCaps) == 0x1C);
static_assert(offsetof(FTAB, pDevInstall) == 0x20);
static_assert(offsetof(FTAB, pEndDoc) == 0x24);
static_assert(offsetof(FTAB, pEndSession) == 0x28);
static_assert(offsetof(FTAB, pGetCustDataSize) == 0x2C);
static_assert(offsetof(FTAB, pGetCustDataSizeEx) == 0x30);
static_assert(offsetof(FTAB, pGetPropertyPages) == 0x34);
static_assert(offsetof(FTAB, pDocumentPropertySheets) == 0x38);
static_assert(offsetof(FTAB, pDevicePropertySheets) == 0x3C);
static_assert(offsetof(FTAB, pDriverDialogOld) == 0x40);
static_assert(offsetof(FTAB, pPropSheet) == 0x44);
static_assert(offsetof(FTAB, pInitCustData) == 0x48);
static_assert(offsetof(FTAB, pInitCustDataEx) == 0x4C);
static_assert(offsetof(FTAB, pPDLCustJobHeader) == 0x50);
static_assert(offsetof(FTAB, pPDLCustPageHeader) == 0x54);
static_assert(offsetof(FTAB, pPJLCustJobFooter) == 0x58);
static_assert(offsetof(FTAB, pPJLCustJobHeader) == 0x5C);
static_assert(offsetof(FTAB, pOldPCLCustJobHeader) == 0x60);
static_assert(offsetof(FTAB, pOldPCLCustPageHeader) == 0x64);
static_assert(offsetof(FTAB, pOldPJLCustJobFooter) == 0x68);
static_assert(offsetof(FTAB, pOldPJLCustJobHeader) == 0x6C);
static_assert(offsetof(FTAB, pReadCustData) == 0x70);
static_assert(offsetof(FTAB, pStartDoc) == 0x74);
static_assert(offsetof(FTAB, pWriteCustData) == 0x78);
static_assert(offsetof(FTAB, pUpdateCustData) == 0x7C);
static_assert(offsetof(FTAB, pGetWmarkParams) == 0x80);
static_assert(offsetof(FTAB, pGetWmarkParamsEx) == 0x84);
static_assert(offsetof(FTAB, pGetIPPInfo) == 0x88);
static_assert(offsetof(FTAB, pGetDiskFontList) == 0x8C);
static_assert(offsetof(FTAB, pBidiGetPrinterData) == 0x90);
static_assert(offsetof(FTAB, pDriverDialog) == 0x94);
static_assert(offsetof(FTAB, pGetConfig) == 0x98);
static_assert(offsetof(FTAB, pReserved) == 0x9C);
static_assert(offsetof(FTAB, pInitUIData) == 0xA0);
static_assert(offsetof(FTAB, pSetHPVList) == 0xA4);

// Session reasons, the last argument of "OEM_BeginSession".
enum : DWORD {
  OEM_SESSION_DOCPROPS = 0,
  OEM_SESSION_DEVPROPS = 1,
  OEM_SESSION_DOCUMENT = 2,
  OEM_SESSION_INSTALL = 3,
  OEM_SESSION_FOLDER_DOCPROPS = 4,
  OEM_SESSION_READ_CUSTDATA = 5,
  OEM_SESSION_WRITE_CUSTDATA = 6,
};

// The property-sheet records the sheet entries receive: the sheet
// information, and the first fields common to the document and device
// property headers (the printer name is the third field).
struct OEMSHEETINFO {
  WORD cbSize;
  WORD wVersion;
  WORD wFlags;
  WORD wReason;  // OEM_SHEET_* below
  HANDLE hComPropSheet;
  void* pfnComPropSheet;
  LPARAM lParamInit;  // the property header
  ULONG_PTR UserData;
  ULONG_PTR Result;
};
static_assert(sizeof(OEMSHEETINFO) == 28);
static_assert(offsetof(OEMSHEETINFO, wReason) == 6);
static_assert(offsetof(OEMSHEETINFO, lParamInit) == 16);

struct OEMSHEETHEADER {
  WORD cbSize;
  WORD wFlags;
  HANDLE hPrinter;
  LPCWSTR pszPrinterName;
};
static_assert(offsetof(OEMSHEETHEADER, pszPrinterName) == 8);

enum : WORD {
  OEM_SHEET_INIT = 0,
  OEM_SHEET_INFO_HEADER = 1,
  OEM_SHEET_DESTROY = 2,
  OEM_SHEET_SET_RESULT = 3,
};

// The module of the library that calls the plug-in (Orrisvc or Orriui), set
// by that library when it is loaded; the plug-in reaches the library's
// settings interface through it.
extern HMODULE hUIAPI;

// ---- Binding --------------------------------------------------------------

FTAB* FillFunctionTable(ENVDEVMODE* dm, LPCWSTR device);
// Reuses the kept table when it is valid and built for the same printer
// (count + 1); a valid kept table of another printer is released. Otherwise
// builds a new table (count 1). Null without a name or a loadable library.
FTAB* FillFunctionTableEx(ENVDEVMODE* dm, LPCWSTR device, FTAB* kept);
// Releases one reference; frees the table when none is left, or at once when
// forced. Returns TRUE when the table was freed.
BOOL FreeFunctionTable(FTAB* table, BOOL force);
// The plug-in library's path: the printer's driver data file with its last
// three characters replaced by "DLL", into buf of MAX_PATH + 1 characters.
BOOL GetOEMDLLName(LPCWSTR device, LPWSTR buf);
BOOL FTAB_Valid(ENVDEVMODE* dm, const FTAB* table);
BOOL FTAB_ThisDevice(LPCWSTR device, const FTAB* table);
// Heap copy of text (free with DrvFree); null for a null or empty text.
WCHAR* AllocAndCopyString(LPCWSTR text);

// The printer name of a devmode: the long name when set, else dmDeviceName.
LPCWSTR OEM_DeviceName(ENVDEVMODE* dm);

// ---- Bridge calls (exported as "_OEM<name>@<argument bytes>") ------------

DWORD OEMGetCustDataSize(LPCWSTR device);
DWORD OEMGetCustDataSizeEx(LPCWSTR device, HANDLE printer);
BOOL OEMInitCustData(ENVDEVMODE* dm);
BOOL OEMReadCustData(ENVDEVMODE* dm);
BOOL OEMWriteCustData(ENVDEVMODE* dm);
BOOL OEMUpdateCustData(ENVDEVMODE* dm, DWORD value);
LONG OEMDevCaps(LPCWSTR device, DWORD second, WORD index, void* output, ENVDEVMODE* dm, BOOL* handled);
BOOL OEMDevInstall(ENVDEVMODE* dm, LPCWSTR device, HANDLE printer, HMODULE module);
BOOL OEMGetPropertyPages(ENVDEVMODE* dm, LPCWSTR device, HMODULE module, DWORD reason, void** pages,
                         DWORD* count);
// Ends the property-page session and frees the kept table. TRUE when the
// plug-in library could be bound.
BOOL OEMEndSession(ENVDEVMODE* dm);
BOOL OEMAsterixUI(LPCWSTR device);
LONG OEMDocPropSheets(OEMSHEETINFO* info, LPARAM param);
LONG OEMDevPropSheets(OEMSHEETINFO* info, LPARAM param);
// At library unload: frees the tables the two sheet entries still keep
// (their plug-in libraries, name copies and the tables) and forgets them.
void OEM_ReleaseSheetTables();
// The plug-in's answer as a 16-bit BOOL (sign-extended).
BOOL OEMStartDoc(ENVDEVMODE* dm, LPCWSTR jobName);
BOOL OEMEndDoc(ENVDEVMODE* dm);
void OEMAbortDoc(ENVDEVMODE* dm);
LONG OEMPJLCustJobHeader(ENVDEVMODE* dm);
LONG OEMPDLCustJobHeader(ENVDEVMODE* dm);
LONG OEMPDLCustPageHeader(ENVDEVMODE* dm);
LONG OEMPJLCustJobFooter(ENVDEVMODE* dm);
BOOL OEMGetWmarkParams(ENVDEVMODE* dm, DWORD selection, WCHAR* text, WCHAR* face, DWORD* style, LONG* weight,
                       LONG* size, LONG* angle, LONG* red, LONG* green, LONG* blue, LONG* x, LONG* y,
                       DWORD* flags);
DWORD OEMGetIPPInfo(ENVDEVMODE* dm, DWORD cookie, DWORD* page, DWORD* source, DWORD* kind, DWORD* count);
DWORD OEMBidiGetPrinterData(ENVDEVMODE* dm, DWORD value);
// Loads the compiled configuration into the devmode (0x16C) through the
// plug-in binding; 0 without a plug-in library (nothing loaded).
BOOL OEMGetConfig(ENVDEVMODE* dm, DWORD value);
BOOL OEMGetConfigEx(void* a, void* b);
BOOL OEMGetDiskFontList(void* a, void* b, void* c, void* d);
LONG OEMReadFontSubs(void* a, void* b, void* c);
LONG OEMWriteFontSubs(void* a, void* b, void* c, void* d);
BOOL OEMSetHPVList(ENVDEVMODE* dm, DWORD value);
BOOL OEMEnable(LPCWSTR device, FTAB** table);
BOOL OEMDisable(FTAB** table);

// The export table entries of the 31 bridge calls under their decorated
// names, for the PLAT_EXPORT_TABLE of each library that carries the bridge.
#define OEM_BRIDGE_EXPORT_COUNT 31
#define OEM_BRIDGE_EXPORTS \
  {"_OEMAbortDoc@4", reinterpret_cast<void*>(&OEMAbortDoc)}, \
  {"_OEMAsterixUI@4", reinterpret_cast<void*>(&OEMAsterixUI)}, \
  {"_OEMBidiGetPrinterData@8", reinterpret_cast<void*>(&OEMBidiGetPrinterData)}, \
  {"_OEMDevCaps@24", reinterpret_cast<void*>(&OEMDevCaps)}, \
  {"_OEMDevInstall@16", reinterpret_cast<void*>(&OEMDevInstall)}, \
  {"_OEMDevPropSheets@8", reinterpret_cast<void*>(&OEMDevPropSheets)}, \
  {"_OEMDisable@4", reinterpret_cast<void*>(&OEMDisable)}, \
  {"_OEMDocPropSheets@8", reinterpret_cast<void*>(&OEMDocPropSheets)}, \
  {"_OEMEnable@8", reinterpret_cast<void*>(&OEMEnable)}, \
  {"_OEMEndDoc@4", reinterpret_cast<void*>(&OEMEndDoc)}, \
  {"_OEMEndSession@4", reinterpret_cast<void*>(&OEMEndSession)}, \
  {"_OEMGetConfig@8", reinterpret_cast<void*>(&OEMGetConfig)}, \
  {"_OEMGetConfigEx@8", reinterpret_cast<void*>(&OEMGetConfigEx)}, \
  {"_OEMGetCustDataSize@4", reinterpret_cast<void*>(&OEMGetCustDataSize)}, \
  {"_OEMGetCustDataSizeEx@8", reinterpret_cast<void*>(&OEMGetCustDataSizeEx)}, \
  {"_OEMGetDiskFontList@16", reinterpret_cast<void*>(&OEMGetDiskFontList)}, \
  {"_OEMGetIPPInfo@24", reinterpret_cast<void*>(&OEMGetIPPInfo)}, \
  {"_OEMGetPropertyPages@24", reinterpret_cast<void*>(&OEMGetPropertyPages)}, \
  {"_OEMGetWmarkParams@56", reinterpret_cast<void*>(&OEMGetWmarkParams)}, \
  {"_OEMInitCustData@4", reinterpret_cast<void*>(&OEMInitCustData)}, \
  {"_OEMPDLCustJobHeader@4", reinterpret_cast<void*>(&OEMPDLCustJobHeader)}, \
  {"_OEMPDLCustPageHeader@4", reinterpret_cast<void*>(&OEMPDLCustPageHeader)}, \
  {"_OEMPJLCustJobFooter@4", reinterpret_cast<void*>(&OEMPJLCustJobFooter)}, \
  {"_OEMPJLCustJobHeader@4", reinterpret_cast<void*>(&OEMPJLCustJobHeader)}, \
  {"_OEMReadCustData@4", reinterpret_cast<void*>(&OEMReadCustData)}, \
  {"_OEMReadFontSubs@12", reinterpret_cast<void*>(&OEMReadFontSubs)}, \
  {"_OEMSetHPVList@8", reinterpret_cast<void*>(&OEMSetHPVList)}, \
  {"_OEMStartDoc@8", reinterpret_cast<void*>(&OEMStartDoc)}, \
  {"_OEMUpdateCustData@8", reinterpret_cast<void*>(&OEMUpdateCustData)}, \
  {"_OEMWriteCustData@4", reinterpret_cast<void*>(&OEMWriteCustData)}, \
  {"_OEMWriteFontSubs@16", reinterpret_cast<void*>(&OEMWriteFontSubs)},

// ---- Internal calls -------------------------------------------------------

BOOL OpenDevConfig(ENVDEVMODE* dm);
void PushSession(ENVDEVMODE* dm, HANDLE session);
HANDLE PopSession(ENVDEVMODE* dm);
// An empty configuration block filled from the printer's store or description.
HGLOBAL PDDGetConfig(HANDLE printer, LPCWSTR device, BYTE* status);
// Stores the devmode as the default of the printer at 0xE0.
BOOL DrvSetEnvironment(ENVDEVMODE* dm);

// ---- Legacy header hooks --------------------------------------------------

enum : DWORD {
  CUSTCMDBUF_SIZE = 1024,
  // A hook that never answers 0 is stopped after this many calls.
  OLDHOOK_MAX_CALLS = 4096,
};
extern BYTE CustCmdBuf[CUSTCMDBUF_SIZE];

LONG OldHookWrite(ENVDEVMODE* dm, PFN_OEM_LegacyHook hook);
LONG DeviceWrite(ENVDEVMODE* dm, const BYTE* bytes, LONG length);
PFN_PDLDeviceWrite LoadDevWrite(ENVDEVMODE* dm);
void FreeDevWrite(ENVDEVMODE* dm);

// Loads a library that the driver names by file name (the plug-in, or the
// library a description names) only from the driver's own directories: the
// directory of the printer's data file, the driver directory's "2"
// subdirectory and the driver directory. A name with a path part is refused.
HMODULE OEM_LoadDriverLibrary(LPCWSTR fileName, LPCWSTR dataFile);
// The driver data file (the printer description's path) of the named
// printer, into buf of MAX_PATH + 1 characters.
BOOL OEM_GetDataFile(LPCWSTR device, LPWSTR buf);
