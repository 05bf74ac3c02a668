// The rendering side's compiled configuration: loading the stored form that
// the printer-description library wrote (printer data "BDD_Data" or the
// ".bdd" file next to the data file) into the process-wide cache, and the
// getters that answer single questions from it.
//
// The cache itself (hCfg, CfgModel, ValidCfgModel, SetCfgModel,
// DiscardDeviceInfo, CurrentCfgHandle) is the one of config/devinfo.h; only
// the loader differs. The rendering side never compiles a description and
// never asks the plug-in library, so its loader and getters live in their own
// namespace and do not bind to the library's loader of the same name.
#pragma once

#include "config/cfgbinary.h"
#include "config/envdevmode.h"
#include "plat/base.h"

namespace gfx {

// The device record of the rendering side holds, at this offset, a pointer
// to its own UTF-16 copy of the driver data file path. A devmode served to a
// device points at that record (+0xEC).
constexpr DWORD PDEV_DATAFILE_OFFSET = 20;
// Characters of the buffer for the compiled-configuration file name.
constexpr DWORD CFG_NAME_CHARS = 260;
// Fixed entry sizes of the list getters, in bytes.
constexpr DWORD PAPER_NAME_BYTES = 128;
constexpr DWORD BIN_NAME_BYTES = 48;
// Characters of the model name kept in the devmode.
constexpr int MODEL_NAME_CHARS = 32;
static_assert(PAPER_NAME_BYTES % sizeof(WCHAR) == 0 && BIN_NAME_BYTES % sizeof(WCHAR) == 0);

// Makes sure hCfg holds the configuration of the devmode's model and puts it
// into the devmode. dataFile may be null: the device record's path is used.
BOOL RetrieveDeviceInfo(ENVDEVMODE* dm, LPCWSTR dataFile);
// Windows version codes 7, 8 and 10 read printer data, every other the file.
BOOL LoadCfgInfo(ENVDEVMODE* dm, LPCWSTR dataFile);
BOOL LoadRegistryCfgInfo(ENVDEVMODE* dm, LPCWSTR dataFile);
BOOL LoadFileCfgInfo(ENVDEVMODE* dm, LPCWSTR dataFile);
// Maps the stored file read-only and fills the fixed block and fresh,
// unlocked section blocks. A file that is short, of another version or not
// consistent with its descriptors is refused; cfg is then left as it was.
BOOL ReadCfgBinary(CFGBINARY* cfg, LPCWSTR fileName);
// The same for a stored form in memory.
BOOL ReadStoredCfg(CFGBINARY* cfg, const BYTE* bytes, DWORD size);

// ---- Flag getters (load the configuration; 0 without one) -------------------
BOOL IsCfgFlagSet(ENVDEVMODE* dm, DWORD mask);
BOOL GetDuplexSupport(ENVDEVMODE* dm);
BOOL GetCollateSupport(ENVDEVMODE* dm);
BOOL GetDefaultTextClip(ENVDEVMODE* dm);
BOOL GetLandscapeReversal(ENVDEVMODE* dm);
BOOL GetHideROMFontFlag(ENVDEVMODE* dm);
BOOL GetMonoDitherDefault(ENVDEVMODE* dm);
BOOL GetDeviceScaling(ENVDEVMODE* dm);
BOOL GetDeviceTranslation(ENVDEVMODE* dm);
BOOL GetDriver_FillTraps(ENVDEVMODE* dm);
BOOL GetDriver_StrokeTraps(ENVDEVMODE* dm);
BOOL GetDriver_RastRotate(ENVDEVMODE* dm);
BOOL GetDriver_LoadBalance(ENVDEVMODE* dm);
// Index 0..4: booklet, zoom, fit to size, binding margins, N-up.
BOOL GetPaperLockingDefault(ENVDEVMODE* dm, int index);
// The argument itself when no configuration is held.
BOOL GetApplyButtonVisibility(ENVDEVMODE* dm, BOOL inPrinterFolder);
// Reads the devmode's configuration without loading: 0 or 1.
int GetStapler(ENVDEVMODE* dm);

// ---- Header values -------------------------------------------------------
BOOL IsColorDevice(ENVDEVMODE* dm);
// With bit 0x4000 added when the configuration has an object renderer.
DWORD GetDefaultEmulation(ENVDEVMODE* dm);
int GetDefaultFontSize(ENVDEVMODE* dm);
// Without loading.
DWORD GetPrintRate(ENVDEVMODE* dm);
// Minimum and maximum width, minimum and maximum length, default width and
// length (1/720 inch); all 0 without a custom paper. Any output may be null.
BOOL GetCustPaperLimits(ENVDEVMODE* dm, LONG* minWidth, LONG* maxWidth, LONG* minLength,
                        LONG* maxLength, LONG* defWidth, LONG* defLength);
// Copies the model name into the devmode; its length, at most 32.
int GetModelName(ENVDEVMODE* dm);
int GetDefaultFontMapping(ENVDEVMODE* dm);
int GetDefaultDownloadMethod(ENVDEVMODE* dm);

// ---- Lists ------------------------------------------------------------------
// Each list getter returns the entry count of the configuration and fills at
// most `capacity` entries of every output given (outputs may be null).
// ids: paper ids; sizes: width and length per paper (two LONGs each, 1/720
// inch; the devmode's custom size for the custom paper); names: fixed
// PAPER_NAME_BYTES-byte entries, always terminated; def: the default index.
int GetPaperList(ENVDEVMODE* dm, WORD* ids, LONG* sizes, WCHAR* names, int* def, DWORD capacity);
// Input trays: ids, names of BIN_NAME_BYTES bytes each, default index.
int GetBinList(ENVDEVMODE* dm, WORD* ids, WCHAR* names, int* def, DWORD capacity);
// Resolution pairs, the resolution names copied whole (textBytes bounds the
// copy; it is made only when the whole list fits), default index.
int GetResList(ENVDEVMODE* dm, CFGRESOLUTION* pairs, void* texts, DWORD textBytes, int* def,
               DWORD capacity);
// The feed value of paper i; 0 beyond the list.
int GetFeed(ENVDEVMODE* dm, int index);

// ---- Environment entries (without loading) -----------------------------------
// The value of the entry named `name` as a new zeroed ANSI block of the value
// entry size; null when absent. Free with FreeEnvironmentEntry.
char* GetEnvironmentEntry(ENVDEVMODE* dm, const char* name);
void FreeEnvironmentEntry(ENVDEVMODE* dm, char* value);

// ---- Section copies ---------------------------------------------------------
// The section's total bytes into buffer of bufBytes bytes; FALSE for a
// section outside 0..52, an absent section or a buffer too small.
BOOL CopySectionToBuf(const CFGBINARY* cfg, int section, void* buffer, DWORD bufBytes);
// Each entry into a slot of slotBytes bytes, zero-filled and cut to the slot;
// at most `slots` entries. FALSE for a bad section or arguments.
BOOL CopySectionToFixedSzBuf(const CFGBINARY* cfg, int section, void* buffer, DWORD slotBytes,
                             DWORD slots);

}  // namespace gfx
