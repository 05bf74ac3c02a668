// Orriui, the printer interface: default devmodes and printer installation,
// the merge of an application devmode over the printer defaults, devmode
// conversion and the job check, device capabilities, and the property sheets
// that the spooler and applications open.
//
// Every devmode handed out here is a DrvAlloc block (config/drvmem.h) that
// the caller releases with UI_FreeDevmode (long printer name, then block).
#pragma once

#include "config/envdevmode.h"
#include "config/oembridge.h"
#include "plat/base.h"
#include "plat/spooler.h"
#include "plat/system.h"

// ---- Records of the printer-interface contract ------------------------------

// The page host's callback: (host handle, function, lParam1, lParam2).
typedef LONG_PTR (*PFNCOMPROPSHEET)(HANDLE host, UINT function, LPARAM l1, LPARAM l2);

enum : UINT {
  // l1: the 48-byte page record; l2: 0. Answers the page handle, 0 on failure.
  CPSFUNC_ADD_PROPSHEETPAGEW = 1,
  // l1: the host handle of the sheet; l2: the result. Answers non-zero.
  CPSFUNC_SET_RESULT = 9,
  // l1: an INSERTPSUIPAGE_INFO record; l2: 0. Answers the page handle.
  CPSFUNC_INSERT_PSUIPAGEW = 17,
};

// The sheet information of both sheet entries is the bridge's record.
typedef OEMSHEETINFO PROPSHEETUI_INFO;
static_assert(sizeof(PROPSHEETUI_INFO) == 28);

enum : WORD {
  PROPSHEETUI_REASON_INIT = 0,
  PROPSHEETUI_REASON_GET_INFO_HEADER = 1,
  PROPSHEETUI_REASON_DESTROY = 2,
  PROPSHEETUI_REASON_SET_RESULT = 3,
};

// The parameter of reason 1.
struct PROPSHEETUI_INFO_HEADER {
  WORD cbSize;
  WORD Flags;
  LPCWSTR pTitle;
  HWND hWndParent;
  HINSTANCE hInst;
  HANDLE hIcon;
};
static_assert(sizeof(PROPSHEETUI_INFO_HEADER) == 20);
constexpr WORD PSUIHDR_FLAGS = 6;

// The parameter of reason 3.
struct SETRESULT_INFO {
  WORD cbSize;
  WORD wReserved;
  HANDLE hSetResult;
  LRESULT Result;
};
static_assert(sizeof(SETRESULT_INFO) == 12);

struct DOCUMENTPROPERTYHEADER {
  WORD cbSize;
  WORD Reserved;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
  DEVMODEW* pdmIn;
  DEVMODEW* pdmOut;
  DWORD cbOut;
  DWORD fMode;
};
static_assert(sizeof(DOCUMENTPROPERTYHEADER) == 28);
static_assert(offsetof(DOCUMENTPROPERTYHEADER, pszPrinterName) == 8);

struct DEVICEPROPERTYHEADER {
  WORD cbSize;
  WORD Flags;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
};
static_assert(sizeof(DEVICEPROPERTYHEADER) == 12);
static_assert(offsetof(DEVICEPROPERTYHEADER, pszPrinterName) == 8);

// fMode bits of the document property header.
enum : DWORD {
  DM_UPDATE = 0x1,
  DM_COPY = 0x2,
  DM_PROMPT = 0x4,
  DM_MODIFY = 0x8,
  DM_NOPERMISSION = 0x40,
};

// One property-sheet page as the plug-in hands it over.
struct PROPSHEETPAGEW {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  LPCWSTR pszTemplate;
  HANDLE hIcon;
  LPCWSTR pszTitle;
  void* pfnDlgProc;
  LPARAM lParam;
  void* pfnCallback;
  UINT* pcRefParent;
  LPCWSTR pszHeaderTitle;
  LPCWSTR pszHeaderSubTitle;
};
static_assert(sizeof(PROPSHEETPAGEW) == 48);

// The insertion record of CPSFUNC_INSERT_PSUIPAGEW.
struct INSERTPSUIPAGE_INFO {
  WORD cbSize;
  BYTE Type;
  BYTE Mode;
  ULONG_PTR dwData1;
  ULONG_PTR dwData2;
  ULONG_PTR dwData3;
};
static_assert(sizeof(INSERTPSUIPAGE_INFO) == 16);
enum : BYTE {
  PSUIPAGEINSERT_PROPSHEETPAGE = 3,
  INSPSUIPAGE_MODE_LAST_CHILD = 3,
};

struct DRIVER_UPGRADE_INFO_1 {
  LPWSTR pPrinterName;
  LPWSTR pOldDriverDirectory;
};
static_assert(sizeof(DRIVER_UPGRADE_INFO_1) == 8);

struct DEVQUERYPRINT_INFO {
  WORD cbSize;
  WORD Level;
  HANDLE hPrinter;
  DEVMODEW* pDevMode;
  LPWSTR pszErrorStr;
  DWORD cchErrorStr;
  DWORD cchNeeded;
};
static_assert(sizeof(DEVQUERYPRINT_INFO) == 24);

enum : DWORD {
  PRINTER_EVENT_ADD_CONNECTION = 1,
  PRINTER_EVENT_DELETE_CONNECTION = 2,
  PRINTER_EVENT_INITIALIZE = 3,
  PRINTER_EVENT_DELETE = 4,
};

// Modes of DrvConvertDevMode.
enum : DWORD {
  CDM_CONVERT = 1,
  CDM_CONVERT351 = 2,
  CDM_DRIVER_DEFAULT = 4,
};

// Device capability indexes.
enum : WORD {
  DC_FIELDS = 1,
  DC_PAPERS = 2,
  DC_PAPERSIZE = 3,
  DC_MINEXTENT = 4,
  DC_MAXEXTENT = 5,
  DC_BINS = 6,
  DC_DUPLEX = 7,
  DC_SIZE = 8,
  DC_EXTRA = 9,
  DC_VERSION = 10,
  DC_DRIVER = 11,
  DC_BINNAMES = 12,
  DC_ENUMRESOLUTIONS = 13,
  DC_FILEDEPENDENCIES = 14,
  DC_TRUETYPE = 15,
  DC_PAPERNAMES = 16,
  DC_ORIENTATION = 17,
  DC_COPIES = 18,
  DC_COLLATE = 22,
  DC_PERSONALITY = 25,
  DC_PRINTRATE = 26,
  DC_PRINTRATEUNIT = 27,
  DC_PRINTERMEM = 28,
  DC_MEDIAREADY = 29,
  DC_STAPLE = 30,
  DC_PRINTRATEPPM = 31,
  DC_COLORDEVICE = 32,
  DC_NUP = 33,
};
// Characters of one paper name and one bin name in the capability lists.
constexpr DWORD DC_PAPERNAME_CHARS = 64;
constexpr DWORD DC_BINNAME_CHARS = 24;
// Characters of one file name in DC_FILEDEPENDENCIES.
constexpr DWORD DC_FILENAME_CHARS = 64;

// The job check codes of CheckDevModeFields.
enum : DWORD {
  DQP_OK = 0,
  DQP_NOT_COLOR_DEVICE = 19000,
  DQP_BAD_DRIVER_EXTRA = 19001,
  DQP_BAD_DUPLEX = 19002,
  DQP_BAD_COLOR = 19003,
  DQP_BAD_QUALITY = 19004,
  DQP_BAD_COPIES = 19005,
  DQP_BAD_SCALE = 19006,
  DQP_BAD_ORIENTATION = 19007,
  DQP_BAD_PAPER_SIZE = 19010,
};

// The UI state word (0x1A4).
enum : DWORD {
  UISTATE_APPLIED = 0x1,
  UISTATE_DEFAULTS = 0x8000,
};
// Entry types of the document sheet (the plug-in's session reason).
constexpr DWORD ENTRY_DOCUMENT = 0;
constexpr DWORD ENTRY_DEFAULTS = 4;

// Characters of the printer-name buffers (a name of up to MAX_PATH characters
// and its terminator).
constexpr DWORD UI_NAME_CHARS = MAX_PATH + 1;

// ---- Library statics ---------------------------------------------------------

extern CRITICAL_SECTION _hSem;
extern HMODULE _hMod;

// ---- Devmode helpers ------------------------------------------------------------

void UI_FreeDevmode(ENVDEVMODE* dm);
// Clears the dialog's UI state and target (0x1A4, 0x1A8); every devmode
// loaded or stored by this library goes through it.
void UI_ClearDialogFields(ENVDEVMODE* dm);
// A copy of the bytes of a devmode (dmSize + dmDriverExtra), or null.
ENVDEVMODE* UI_CopyDevmode(const ENVDEVMODE* dm);
// Stores the devmode as the printer default with its dialog fields cleared.
BOOL UI_StoreDefaults(HANDLE printer, ENVDEVMODE* dm);

// ---- Default devmode and installation ------------------------------------------

ENVDEVMODE* ENV_GetPrinterDefaults(HANDLE printer, DWORD value, LPCWSTR printerName);
ENVDEVMODE* ENV_MakePrinterDefaults(HANDLE printer);
BOOL ENV_MakeRegDefaults(HANDLE printer, ENVDEVMODE* dm, DWORD size, LPCWSTR printerName);
void DefaultResolution(ENVDEVMODE* dm);
void DefaultPaperTray(ENVDEVMODE* dm);
void DefaultPaperSize(ENVDEVMODE* dm);
void DefaultEmulation(ENVDEVMODE* dm);
void DefaultDuplex(ENVDEVMODE* dm);
void DefaultCollate(ENVDEVMODE* dm);
void DefaultOutputFlags(ENVDEVMODE* dm);
void DefaultFontSize(ENVDEVMODE* dm);
void DefaultEnvironmentVars(ENVDEVMODE* dm);
void DefaultDMFlags(ENVDEVMODE* dm);
void DefaultFontOptions(ENVDEVMODE* dm);
void DefaultMonoDither(ENVDEVMODE* dm);
void DefaultICMOptions(ENVDEVMODE* dm);
void DefaultNup(ENVDEVMODE* dm);
void SetCurrentResolution(ENVDEVMODE* dm);
BOOL DRVCC_SetDefaultCorrection(ENVDEVMODE* dm, void* block);
BOOL AddPrinterForms(ENVDEVMODE* dm, HANDLE printer);
BOOL FormsAlreadyPresent(ENVDEVMODE* dm, HANDLE printer);
BOOL MarkFormsPresent(ENVDEVMODE* dm, HANDLE printer);

// ---- Merge -------------------------------------------------------------------------

ENVDEVMODE* GetDM(HANDLE printer, const DEVMODEW* app, LPCWSTR printerName);
void MergeEnvironment(ENVDEVMODE* d, ENVDEVMODE* a);
void MergePaperSizeFields(ENVDEVMODE* d, const ENVDEVMODE* a, DWORD fields);
BOOL RoughlyEqual(LONG a, LONG b, LONG tolerance);

// ---- Conversion and the job check ----------------------------------------------

WORD CheckDevmodeVersion(const DEVMODEW* dm);
LONG ConvertDevmode(const DEVMODEW* src, DEVMODEW* dst);
// outSize: bytes the caller's output holds, 0 when not known (then the
// output is taken to hold the caller's input layout).
BOOL ConvertDevmodeOut(const ENVDEVMODE* dm, const DEVMODEW* in, DEVMODEW* out, DWORD outSize);
int CommonDrvConvertDevmode(LPCWSTR printerName, const DEVMODEW* in, DEVMODEW* out, LONG* size,
                            DWORD mode);
// The printer (may be null) supplies the colour rule and the driver size.
DWORD CheckDevModeFields(const DEVMODEW* dm, HANDLE printer);

// ---- Capabilities --------------------------------------------------------------------

LONG CalcMinMaxExtent(ENVDEVMODE* dm, HANDLE printer, WORD index);
LONG GetNupList(ENVDEVMODE* dm, DWORD* out);
LONG GetPagesPerMinute(ENVDEVMODE* dm);
LONG GetPersonality(ENVDEVMODE* dm, void* out);
LONG FormSupportedOnPrinter(HGLOBAL cfg, const FORM_INFO_1W* form);

// ---- Sheets and events ------------------------------------------------------------------

LONG SimpleDocumentProperties(DOCUMENTPROPERTYHEADER* header);
DWORD GetEntryType(const DOCUMENTPROPERTYHEADER* header);
BOOL AddPropertyPages(ENVDEVMODE* dm, LPCWSTR name, HANDLE host, PFNCOMPROPSHEET callback,
                      DWORD entryType);
BOOL AddDevicePropertyPages(ENVDEVMODE* dm, LPCWSTR name, HANDLE host, PFNCOMPROPSHEET callback);
BOOL RegisterPrintProcessor(HANDLE printer);
BOOL RegSavePortName(HANDLE printer);

// ---- Exports ---------------------------------------------------------------------------

extern "C" {
BOOL DllInitialize(HMODULE module, DWORD reason, void* reserved);
LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM param);
LONG DrvDevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM param);
BOOL DrvPrinterEvent(LPWSTR printerName, INT event, DWORD flags, LPARAM param);
BOOL DrvUpgradePrinter(DWORD level, LPBYTE info);
BOOL DrvConvertDevMode(LPWSTR printerName, DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode);
BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info);
DWORD DrvDeviceCapabilities(HANDLE printer, LPWSTR deviceName, WORD index, void* output,
                            DEVMODEW* dm);
}
