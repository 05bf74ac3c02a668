/*
 * Recognises the driver's own devmodes, finds the custom data behind the fixed part and manages
 * the private fields that are filled at run time. ENV_IsDriverDevmode is the test to pass before a
 * plain DEVMODEW is treated as an ENVDEVMODE. ENV_LoadRuntimeFields then clears the runtime fields
 * and sets the printer handle, the custom data pointer and, for a long name, an allocated copy.
 * ENV_PrinterName prefers that copy to the cut public name until ENV_FreeLongPrinterName releases
 * it.
 */
#include <cstring>

#include "config/drvmem.h"
#include "config/envdevmode.h"
#include "plat/strings.h"

namespace {

// Setting-48 index -> language, index 1 to 10.
constexpr WORD kEmulationByIndex[10] = {
    EMU_PCL5, EMU_PCL5E, EMU_COLOR | EMU_PCL5, EMU_COLOR | EMU_PCL5E, EMU_PCL6,
    EMU_COLOR | EMU_PCL6, EMU_GDI, EMU_COLOR | EMU_GDI, EMU_PS, EMU_COLOR | EMU_PS,
};

}  // namespace

// Table positions count from 0 and indexes from 1, so the language EMU_COLOR | EMU_PCL5 at
// position 2 gives 3. A language outside the table gives 11, which ENV_IndexToEmulation refuses.
WORD ENV_EmulationToIndex(WORD emulation) {
  WORD lang = EMU_Language(emulation);
  for (WORD i = 0; i < 10; ++i)
    if (kEmulationByIndex[i] == lang) return static_cast<WORD>(i + 1);
  return 11;
}

// The language comes from the table alone; of current, only the EMU_ADS bits are carried over. On
// FALSE, out is not written.
BOOL ENV_IndexToEmulation(WORD current, DWORD index, WORD* out) {
  if (index < 1 || index > 10 || !out) return FALSE;
  *out = static_cast<WORD>(kEmulationByIndex[index - 1] | (current & EMU_ADS));
  return TRUE;
}

DWORD ENV_CustDataOffset() { return ENV_DEVMODE_SIZE; }

DWORD ENV_DevmodeSize(const DEVMODEW* dm) {
  return dm ? DWORD(dm->dmSize) + dm->dmDriverExtra : 0;
}

BOOL ENV_IsDriverDevmode(const DEVMODEW* dm) {
  // Both sizes are checked before the marker is read, because wMarker lies beyond the public part
  // and a short devmode would be read past its end.
  if (!dm || ENV_DevmodeSize(dm) < ENV_DEVMODE_SIZE || dm->dmSize < ENV_PUBLIC_SIZE) return FALSE;
  return reinterpret_cast<const ENVDEVMODE*>(dm)->priv.wMarker == ENV_MARKER;
}

BYTE* ENV_CustDataPtr(ENVDEVMODE* dm) {
  // A devmode of exactly ENV_DEVMODE_SIZE bytes has nothing behind the fixed part, hence <= and a
  // null result.
  if (!dm || ENV_DevmodeSize(&dm->dm) <= ENV_DEVMODE_SIZE) return nullptr;
  return reinterpret_cast<BYTE*>(dm) + ENV_DEVMODE_SIZE;
}

// Only resets the fields and frees nothing: a long printer name still owned by this devmode has to
// go through ENV_FreeLongPrinterName first.
void ENV_ClearRuntimeFields(ENVDEVMODE* dm) {
  if (!dm) return;
  ENVPRIVATE& p = dm->priv;
  p.pDevRecord = nullptr;
  p.bFontSubOpen = 0;
  p.nSubDevFonts = 0;
  p.nSubHostFonts = 0;
  p.pSubDevNames = nullptr;
  p.pSubHostNames = nullptr;
  p.pSubTable = nullptr;
  p.pCustData = nullptr;
  p.pFontSubstTable = nullptr;
  p.hJobName = nullptr;
  p.bRunFlag = 0;
  p.hCfg = nullptr;
  p.hSession = nullptr;
  p.pFtab = nullptr;
  p.hSavedSession = nullptr;
  p.pLongPrinterName = nullptr;
}

void ENV_LoadRuntimeFields(ENVDEVMODE* dm, HANDLE printer, LPCWSTR printerName) {
  if (!dm) return;
  ENV_ClearRuntimeFields(dm);
  dm->priv.hPrinter = printer;
  dm->priv.pCustData = ENV_CustDataPtr(dm);
  if (printerName && lstrlenW(printerName) >= CCHDEVICENAME) ENV_SetPrinterName(dm, printerName);
}

// The public field is zeroed before printerName is read, so the argument must not point into this
// devmode's dmDeviceName. The long-name pointer is overwritten, not freed. With CCHDEVICENAME at
// 32, a name of 31 characters fits the field, while one of 32 is cut there and also kept whole in
// a block.
BOOL ENV_SetPrinterName(ENVDEVMODE* dm, LPCWSTR printerName) {
  if (!dm) return FALSE;
  std::memset(dm->dm.dmDeviceName, 0, sizeof dm->dm.dmDeviceName);
  dm->priv.pLongPrinterName = nullptr;
  if (!printerName) return TRUE;
  int len = lstrlenW(printerName);
  // Keep a terminator inside the field, so that the cut name stays a string.
  lstrcpynW(dm->dm.dmDeviceName, printerName, CCHDEVICENAME);
  if (len < CCHDEVICENAME) return TRUE;
  auto* copy = static_cast<WCHAR*>(DrvAlloc((len + 1) * sizeof(WCHAR)));
  if (!copy) return FALSE;
  std::memcpy(copy, printerName, (len + 1) * sizeof(WCHAR));
  dm->priv.pLongPrinterName = copy;
  return TRUE;
}

void ENV_FreeLongPrinterName(ENVDEVMODE* dm) {
  if (!dm || !dm->priv.pLongPrinterName) return;
  DrvFree(dm->priv.pLongPrinterName);
  dm->priv.pLongPrinterName = nullptr;
}

LPCWSTR ENV_PrinterName(const ENVDEVMODE* dm) {
  if (!dm) return nullptr;
  return dm->priv.pLongPrinterName ? dm->priv.pLongPrinterName : dm->dm.dmDeviceName;
}

// A model name that fills szModel is stored without a terminator, which is why ENV_ModelEquals
// compares with the field size as its limit.
void ENV_SetModelName(ENVDEVMODE* dm, const char* model) {
  if (!dm) return;
  std::memset(dm->priv.szModel, 0, sizeof dm->priv.szModel);
  if (model) std::memcpy(dm->priv.szModel, model, strnlen(model, sizeof dm->priv.szModel));
}

BOOL ENV_ModelEquals(const ENVDEVMODE* dm, const char* model) {
  if (!dm || !model) return FALSE;
  return std::strncmp(dm->priv.szModel, model, sizeof dm->priv.szModel) == 0;
}
