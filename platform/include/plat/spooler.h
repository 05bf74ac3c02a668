// The print spooler: a persistent printer store under the machine root
// (printers, their drivers, printer data values and default devmodes), the
// forms database and job output.
#pragma once
#include "plat/base.h"
#include "plat/devmode.h"

enum : DWORD {
  PRINTER_ACCESS_ADMINISTER = 0x00000004,
  PRINTER_ACCESS_USE = 0x00000008,
  STANDARD_RIGHTS_REQUIRED = 0x000F0000,
  PRINTER_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE,
  SERVER_ACCESS_ADMINISTER = 0x00000001,
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
  FORM_USER = 0,
  FORM_BUILTIN = 1,
  FORM_PRINTER = 2,
  PRINTER_ENUM_LOCAL = 0x2,
  PRINTER_ENUM_NAME = 0x8,
  PRINTER_ATTRIBUTE_LOCAL = 0x40,
};

struct PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  DEVMODEW* pDevMode;
  DWORD DesiredAccess;
};

struct PRINTER_INFO_1W {
  DWORD Flags;
  LPWSTR pDescription;
  LPWSTR pName;
  LPWSTR pComment;
};
static_assert(sizeof(PRINTER_INFO_1W) == 16);

struct PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  DEVMODEW* pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  LPVOID pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};
static_assert(sizeof(PRINTER_INFO_2W) == 84);
static_assert(offsetof(PRINTER_INFO_2W, pDevMode) == 28);

struct PRINTER_INFO_5W {
  LPWSTR pPrinterName;
  LPWSTR pPortName;
  DWORD Attributes;
  DWORD DeviceNotSelectedTimeout;
  DWORD TransmissionRetryTimeout;
};
static_assert(sizeof(PRINTER_INFO_5W) == 20);

struct DRIVER_INFO_1W {
  LPWSTR pName;
};
struct DRIVER_INFO_2W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
};
static_assert(sizeof(DRIVER_INFO_2W) == 24);
struct DRIVER_INFO_3W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
  LPWSTR pHelpFile;
  LPWSTR pDependentFiles;  // list of names, each terminated, ended by an empty one
  LPWSTR pMonitorName;
  LPWSTR pDefaultDataType;
};
static_assert(sizeof(DRIVER_INFO_3W) == 40);


struct FORM_INFO_1W {
  DWORD Flags;
  LPWSTR pName;
  SIZEL Size;           // 0.001 mm
  RECTL ImageableArea;  // 0.001 mm
};
static_assert(sizeof(FORM_INFO_1W) == 32);

struct DOC_INFO_1W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;  // the job file; null: the spooler's job directory
  LPWSTR pDatatype;
};

// Printer handles. A null default asks for use access only. Changing printer
// data, the stored devmode or the forms needs administer access; opening for
// it fails with ERROR_ACCESS_DENIED when the machine's user is no
// administrator.
PLATAPI BOOL OpenPrinterW(LPCWSTR name, HANDLE* printer, const PRINTER_DEFAULTSW* defaults);
PLATAPI BOOL ClosePrinter(HANDLE printer);
// Levels 1, 2 and 5. With a buffer too small (or none) the call fails with
// ERROR_INSUFFICIENT_BUFFER and *needed holds the size.
PLATAPI BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed);
// Level 2 stores pDevMode as the default devmode (command 0); level 5 the port.
PLATAPI BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE buf, DWORD command);
// Levels 1 to 3; the environment may be null (the current one, "Windows NT x86").
PLATAPI BOOL GetPrinterDriverW(HANDLE printer, LPCWSTR environment, DWORD level, LPBYTE buf,
                               DWORD cb, LPDWORD needed);
PLATAPI BOOL GetPrinterDriverDirectoryW(LPCWSTR server, LPCWSTR environment, DWORD level,
                                        LPBYTE buf, DWORD cb, LPDWORD needed);

// Printer data values: returns an error code (0, ERROR_MORE_DATA with the
// size needed, ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ...).
PLATAPI DWORD GetPrinterDataW(HANDLE printer, LPCWSTR name, LPDWORD type, LPBYTE data, DWORD cb,
                              LPDWORD needed);
PLATAPI DWORD SetPrinterDataW(HANDLE printer, LPCWSTR name, DWORD type, const BYTE* data, DWORD cb);
PLATAPI DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR name);

// Forms: the built-in forms in paper-number order (position + 1 is the
// DMPAPER number), then the user forms. Level 1.
PLATAPI BOOL EnumFormsW(HANDLE printer, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed,
                        LPDWORD returned);
PLATAPI BOOL AddFormW(HANDLE printer, DWORD level, const BYTE* form);
PLATAPI BOOL GetFormW(HANDLE printer, LPCWSTR name, DWORD level, LPBYTE buf, DWORD cb,
                      LPDWORD needed);
PLATAPI BOOL DeleteFormW(HANDLE printer, LPCWSTR name);

// Job output: a document's bytes go to its output file.
PLATAPI DWORD StartDocPrinterW(HANDLE printer, DWORD level, const BYTE* docInfo);  // job id, 0 on failure
PLATAPI BOOL StartPagePrinter(HANDLE printer);
PLATAPI BOOL EndPagePrinter(HANDLE printer);
PLATAPI BOOL WritePrinter(HANDLE printer, LPCVOID buf, DWORD cb, LPDWORD written);
PLATAPI BOOL EndDocPrinter(HANDLE printer);
PLATAPI BOOL AbortPrinter(HANDLE printer);

// Installation: drivers (level 3) and printers (level 2). Every installed
// printer has its entry "NAME=winspool,PORT" in the "devices" section of the
// Windows profile (WIN.INI), written when it is added or its port changes
// and removed with it.
PLATAPI BOOL AddPrinterDriverW(LPCWSTR server, DWORD level, const BYTE* driverInfo);
PLATAPI HANDLE AddPrinterW(LPCWSTR server, DWORD level, const BYTE* printerInfo);
PLATAPI BOOL DeletePrinter(HANDLE printer);
PLATAPI BOOL EnumPrintersW(DWORD flags, LPCWSTR name, DWORD level, LPBYTE buf, DWORD cb,
                           LPDWORD needed, LPDWORD returned);

// Test aids for job output. Counting WritePrinter calls from now on, make call
// number k (1-based) fail (shortBy == 0) or write shortBy bytes fewer than
// asked (reporting the short count). k == 0 clears the fault.
PLATAPI void PlatSetWritePrinterFault(DWORD k, DWORD shortBy);
// Whether a WritePrinter of the printer handle's current or last job failed
// or wrote fewer bytes than asked (what the spooler knows of its port).
PLATAPI BOOL PlatJobWriteFailed(HANDLE printer);
// Host path of the output file of the printer handle's current or last job.
PLATAPI BOOL PlatGetJobOutputPath(HANDLE printer, char* hostPath, DWORD cb);
// Test aid: the number of successful SetPrinterDataW calls in this process.
PLATAPI DWORD PlatPrinterDataWriteCount(void);
