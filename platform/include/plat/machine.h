// The machine root: one host directory that holds all the platform's state,
// so that installing printers and printing can be separate runs.
//
//   <root>/drives/<letter>/   drive C: and any further drives
//   <root>/spool/             the printer store
//   <root>/machine.conf       settings of the machine ("section.key=value")
//   <root>/messagebox.log     message boxes shown
//
// Well-known directories: Windows C:\WINDOWS, system C:\WINDOWS\system32,
// temporary C:\WINDOWS\TEMP (setting "paths.temp"), printer drivers
// C:\WINDOWS\system32\spool\drivers\w32x86.
#pragma once
#include <string>
#include <string_view>
#include "plat/base.h"

namespace plat {

// Uses (and creates when needed) the machine root at hostDir. Without a call
// the root is $ORRI_MACHINE_ROOT or "machine-root" in the working directory.
PLATCPP bool SetMachineRoot(const std::string& hostDir);
PLATCPP std::string MachineRoot();

// Settings of the machine, kept in machine.conf:
//   version.major / version.minor / version.build / version.platform / version.csd
//   drive.<letter>.type (DRIVE_* number; C defaults to fixed, others to none)
//   drive.<letter>.freespace ("fail" makes the free-space query fail)
//   security.admin (0: the user may not administer printers)
//   paths.temp (the temporary directory, a Windows path)
//   network.<DEVICE> (the remote name a device such as LPT1 is redirected to)
//   spool.forms ("fail" makes the enumeration of the forms database fail)
//   spool.getprinter.<level> ("fail": GetPrinterW refuses that level)
PLATCPP std::string GetSetting(const std::string& key, const std::string& def = "");
PLATCPP void SetSetting(const std::string& key, const std::string& value);
PLATCPP long GetSettingInt(const std::string& key, long def);

// Sets the version answer, e.g. (4, 0, 1381, 2) for NT 4.0 or (5, 1, 2600, 2) for XP.
PLATCPP void SetWindowsVersion(DWORD major, DWORD minor, DWORD build, DWORD platformId);
// Makes a drive exist with the given DRIVE_* type.
PLATCPP void SetDriveType(char letter, UINT type);

// Maps a Windows path onto the host. Returns 0 or an error code
// (ERROR_INVALID_NAME, ERROR_BAD_PATHNAME, ERROR_PATH_NOT_FOUND for a drive
// that does not exist). fullPath receives the absolute Windows path.
PLATCPP DWORD MapPath(std::u16string_view winPath, std::string& hostPath,
                      std::u16string* fullPath = nullptr);
PLATCPP DWORD MapPathA(const char* ansiPath, std::string& hostPath,
                       std::u16string* fullPath = nullptr);
// The Windows path of a host path inside the machine root's drives.
PLATCPP bool HostToWindowsPath(const std::string& hostPath, std::u16string& winPath);
// Host directory of the printer store.
PLATCPP std::string SpoolDirectory();

// Text conversions.
PLATCPP std::u16string Utf8ToUtf16(std::string_view s);
PLATCPP std::string Utf16ToUtf8(std::u16string_view s);
PLATCPP std::u16string AnsiToUtf16(std::string_view s);  // Windows-1252
PLATCPP std::string Utf16ToAnsi(std::u16string_view s);  // Windows-1252, '?' for the rest

}  // namespace plat
