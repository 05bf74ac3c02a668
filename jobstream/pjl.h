// The PJL job header (universal exit, the identifying comment lines, the
// orientation, gray rendering and resolution settings), the job footer's
// closing universal exit, and the record that identifies the calling
// application from its executable's name and version resource.
#pragma once

#include "plat/base.h"

struct _UMPDDATA;

// The calling application.
struct CALLERINFO {
  WCHAR* pFileName;    // executable's file name without directory
  WCHAR* pPath;        // full path of the process's main module
  BYTE bNameDerived;   // 1: the name was cut from the path here
  BYTE bVersionValid;  // nonzero when the four version words were read
  WORD awVersion[4];   // major, minor, build, revision
};

constexpr int TBUF_SIZE = 100;             // TStr2Str's static buffer
constexpr int CALLERID_PATH_CHARS = 512;   // work buffers of CALLERID_InitAppInfo
constexpr int PJL_APPNAME_CHARS = 40;      // a name of 40 or more characters is unknown
extern const WCHAR buildcode[];            // the driver release code "062802"

LONG PDL_WriteJobHeader(_UMPDDATA* record);
BOOL PJL_WriteDriverID(_UMPDDATA* record);
BOOL PJL_WriteEmulation(_UMPDDATA* record);
BOOL PJL_WriteDriverName(_UMPDDATA* record);
BOOL PJL_WritePDDVersion(_UMPDDATA* record);
BOOL PJL_WriteBuildDate(_UMPDDATA* record);
BOOL PJL_WriteCallerInfo(_UMPDDATA* record);
BOOL PJL_WriteJobName(_UMPDDATA* record);
BOOL PJL_WriteOrient(_UMPDDATA* record);
BOOL PJL_WriteGrayscaleOn(_UMPDDATA* record);
LONG PJL_WriteResolution(_UMPDDATA* record, LONG resolution);
BOOL PCL5_WriteStartJob(_UMPDDATA* record);
BOOL PCL5_WriteEndJob(_UMPDDATA* record);
void PDL_WriteJobFooter(_UMPDDATA* record, LONG pluginResult);

// The language name of the first comment line ("????" for an unknown value).
const char* PJL_EmulationName(WORD emulation);
// Drops from text what could end a PJL line or start a command inside it:
// control characters (below 0x20, including ESC), DEL, and the double quote
// when the line quotes the text. Works in place; the new length.
int PJL_FilterText(WCHAR* text, BOOL quoted);

BOOL DevWriteTSTR2STR(_UMPDDATA* record, const WCHAR* text, int characters);
const char* TStr2Str(const WCHAR* text);

CALLERINFO* CALLERID_InitAppInfo();
CALLERINFO* CALLERID_FreeAppInfo(CALLERINFO* info);
BOOL CALLERID_GetModName(const CALLERINFO* info, WCHAR* buffer, DWORD* count);
BOOL CALLERID_GetAppVersion(const CALLERINFO* info, WORD* major, WORD* minor, WORD* build, WORD* revision);
int FilenameFromPath(WCHAR* destination, const WCHAR* path, int length);
BOOL GetCallingAppName(CALLERINFO* info, WCHAR* path, WCHAR* name);
BOOL CALLERID_GetExeVersion(CALLERINFO* info);
BOOL GetCallingAppVersion(CALLERINFO* info);
