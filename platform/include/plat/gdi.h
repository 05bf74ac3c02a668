// Graphics client calls of the platform: printer device contexts and the
// enumeration of the TrueType families installed in the machine.
//
// A device context made for a printer ("WINSPOOL" driver) lists the TrueType
// families found in the Windows fonts directory (C:\WINDOWS\Fonts): every
// .ttf and .ttc file there gives its family name (name id 1 of its "name"
// table, Windows platform, Unicode). Families are listed once each, in
// ascending order of their names compared without regard to case. A file
// that cannot be read, or whose tables are broken or truncated, is skipped.
#pragma once
#include "plat/base.h"
#include "plat/engine.h"  // LOGFONTW

constexpr DWORD RASTER_FONTTYPE = 0x0001;
constexpr DWORD DEVICE_FONTTYPE = 0x0002;
constexpr DWORD TRUETYPE_FONTTYPE = 0x0004;

// Called once per family. metrics is always null (no text metrics are
// provided). A return of 0 stops the enumeration.
typedef int (*FONTENUMPROCW)(const LOGFONTW* font, const void* metrics, DWORD fontType,
                             LPARAM lParam);

// A device context on printer `device`; the driver must be "WINSPOOL" and the
// printer must exist. output and devmode are not used. Null on failure
// (ERROR_INVALID_PARAMETER, or the spooler's error for an unknown printer).
PLATAPI HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* devmode);
PLATAPI BOOL DeleteDC(HDC dc);

// Calls proc for every installed family (family null) or for the family of
// that name (compared without regard to case). Returns the last value proc
// returned, 1 when it was not called, 0 for a bad device context or a null
// proc (ERROR_INVALID_HANDLE / ERROR_INVALID_PARAMETER).
PLATAPI int EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW proc, LPARAM lParam);

// Family name (name id 1) of a TrueType or TrueType collection image: the
// first font of a collection, the Windows Unicode record with language
// 0x409 when there is one, else the first Windows Unicode record. At most
// 31 characters and a terminator go into name. FALSE when the image is not
// a font or any table it needs lies outside the image.
PLATAPI BOOL PlatTrueTypeFamilyName(const BYTE* image, DWORD size, WCHAR name[32]);
