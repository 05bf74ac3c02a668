// Devmodes across versions: the version-aware copy between two devmodes,
// DrvConvertDevMode on top of it, and the check the spooler runs on a job's
// devmode before sending the job.
#include <cstring>

#include "config/drvmem.h"
#include "config/oembridge.h"
#include "plat/spooler.h"
#include "render/common/rcfg.h"
#include "ui/orriui.h"

namespace {

constexpr WORD kSize320 = 188;
constexpr WORD kSize400 = 212;
constexpr WORD kSize401 = 220;
constexpr WORD kSpec320 = 0x0320;
constexpr WORD kSpec400 = 0x0400;
constexpr WORD kDriver351 = 0x0350;
// The NT 3.51 public part is this much shorter than the driver's own.
constexpr WORD kShorter351 = kSize401 - kSize320;
static_assert(kShorter351 == 32);

WORD VersionOfSize(WORD size, WORD own) {
  switch (size) {
    case kSize320: return kSpec320;
    case kSize400: return kSpec400;
    case kSize401: return ENV_SPEC_VERSION;
    default: return own;
  }
}

// The checked public fields end with dmYResolution.
constexpr DWORD kCheckedEnd = offsetof(DEVMODEW, dmYResolution) + sizeof(SHORT);

}  // namespace

WORD CheckDevmodeVersion(const DEVMODEW* dm) {
  if (!dm) return 0;
  return VersionOfSize(dm->dmSize, dm->dmSpecVersion);
}

LONG ConvertDevmode(const DEVMODEW* src, DEVMODEW* dst) {
  if (!CheckDevmodeVersion(src) || !CheckDevmodeVersion(dst)) return -1;
  const WORD driverVersion = dst->dmDriverVersion, size = dst->dmSize, extra = dst->dmDriverExtra;
  const WORD pub = src->dmSize < size ? src->dmSize : size;
  std::memmove(dst, src, pub);
  dst->dmSpecVersion = VersionOfSize(size, dst->dmSpecVersion);
  dst->dmDriverVersion = driverVersion;
  dst->dmSize = size;
  dst->dmDriverExtra = extra;
  const WORD priv = src->dmDriverExtra < extra ? src->dmDriverExtra : extra;
  std::memmove(reinterpret_cast<BYTE*>(dst) + size, reinterpret_cast<const BYTE*>(src) + src->dmSize, priv);
  return static_cast<LONG>(pub) + priv;
}

BOOL ConvertDevmodeOut(const ENVDEVMODE* dm, const DEVMODEW* in, DEVMODEW* out, DWORD outSize) {
  if (!dm || !out) return FALSE;
  const DWORD total = ENV_DevmodeSize(&dm->dm);
  if (!in) {
    // Without a layout to copy into, the whole devmode goes out, and only
    // into an output known to hold it.
    if (outSize < total) return FALSE;
    std::memcpy(out, dm, total);
    auto* copy = reinterpret_cast<ENVDEVMODE*>(out);
    ENV_ClearRuntimeFields(copy);
    UI_ClearDialogFields(copy);
    return TRUE;
  }
  const DEVMODEW& d = dm->dm;
  const DEVMODEW& pub = in->dmSize < d.dmSize ? *in : d;
  const DEVMODEW& priv = in->dmDriverExtra < d.dmDriverExtra ? *in : d;
  const DWORD layout = static_cast<DWORD>(pub.dmSize) + priv.dmDriverExtra;
  if (outSize != 0 && outSize < layout) return FALSE;
  out->dmSpecVersion = pub.dmSpecVersion;
  out->dmSize = pub.dmSize;
  out->dmDriverVersion = priv.dmDriverVersion;
  out->dmDriverExtra = priv.dmDriverExtra;
  if (ConvertDevmode(&d, out) <= 0) return FALSE;
  // The caller's copy carries no handles or pointers of this process.
  if (ENV_IsDriverDevmode(out)) {
    auto* copy = reinterpret_cast<ENVDEVMODE*>(out);
    ENV_ClearRuntimeFields(copy);
    UI_ClearDialogFields(copy);
  }
  return TRUE;
}

int CommonDrvConvertDevmode(LPCWSTR printerName, const DEVMODEW* in, DEVMODEW* out, LONG* size,
                            DWORD mode) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  switch (mode) {
    case CDM_CONVERT: {
      if (in && out && *size >= 0 &&
          static_cast<DWORD>(out->dmSize) + out->dmDriverExtra <= static_cast<DWORD>(*size) &&
          ConvertDevmode(in, out) > 0) {
        *size = static_cast<LONG>(out->dmSize) + out->dmDriverExtra;
        return 1;
      }
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    case CDM_CONVERT351: {
      // Only the driver's own public part has a 3.51 form 32 bytes shorter.
      if (!in || in->dmSize != kSize401) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      const LONG needed = static_cast<LONG>(in->dmSize) + in->dmDriverExtra - kShorter351;
      if (!out || *size < needed) {
        *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      out->dmSpecVersion = kSpec320;
      out->dmSize = static_cast<WORD>(in->dmSize - kShorter351);
      out->dmDriverVersion = kDriver351;
      out->dmDriverExtra = in->dmDriverExtra;
      if (ConvertDevmode(in, out) <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      *size = needed;
      return 1;
    }
    case CDM_DRIVER_DEFAULT: {
      const LONG needed = static_cast<LONG>(ENV_DEVMODE_SIZE + OEMGetCustDataSize(printerName) +
                                            OEMGetCustDataSizeEx(printerName, nullptr));
      if (!out || *size < needed) {
        *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      *size = needed;
      return 2;
    }
    default:
      return 2;
  }
}

extern "C" BOOL DrvConvertDevMode(LPWSTR printerName, DEVMODEW* in, DEVMODEW* out, LONG* size,
                                  DWORD mode) {
  const LONG given = size ? *size : 0;
  int result = CommonDrvConvertDevmode(printerName, in, out, size, mode);
  if (result == 2 && mode == CDM_DRIVER_DEFAULT) {
    result = 0;
    bool tooSmall = false;
    HANDLE printer = nullptr;
    if (printerName && OpenPrinterW(printerName, &printer, nullptr)) {
      if (ENVDEVMODE* d = ENV_GetPrinterDefaults(printer, 0, printerName)) {
        // The stored defaults go out whole, and only into a buffer that holds them.
        const DWORD total = ENV_DevmodeSize(&d->dm);
        if (static_cast<DWORD>(given) >= total) {
          std::memcpy(out, d, total);
          auto* copy = reinterpret_cast<ENVDEVMODE*>(out);
          ENV_ClearRuntimeFields(copy);
          UI_ClearDialogFields(copy);
          *size = static_cast<LONG>(total);
          result = 1;
        } else {
          *size = static_cast<LONG>(total);
          tooSmall = true;
        }
        UI_FreeDevmode(d);
      }
      ClosePrinter(printer);
    }
    if (tooSmall) SetLastError(ERROR_INSUFFICIENT_BUFFER);
  }
  return result == 1;
}

DWORD CheckDevModeFields(const DEVMODEW* dm, HANDLE printer) {
  // A devmode too short for the fields checked is refused as a bad size.
  if (dm->dmSize < kCheckedEnd) return DQP_BAD_DRIVER_EXTRA;
  const SHORT orientation = dm->dmOrientation;
  if (orientation != 1 && orientation != 2) return DQP_BAD_ORIENTATION;
  if ((dm->dmFields & DM_PAPERLENGTH) && (dm->dmFields & DM_PAPERWIDTH) &&
      (dm->dmPaperLength == 0 || dm->dmPaperWidth == 0))
    return DQP_BAD_PAPER_SIZE;
  if (dm->dmScale < 1 || dm->dmScale > 1000) return DQP_BAD_SCALE;
  if (dm->dmCopies < 1 || dm->dmCopies > 9999) return DQP_BAD_COPIES;
  if (dm->dmColor != 1 && dm->dmColor != 2) return DQP_BAD_COLOR;
  // The printer's own defaults answer the colour and size questions, never
  // the job devmode's run-time fields.
  ENVDEVMODE* defaults = printer ? ENV_GetPrinterDefaults(printer, 0, nullptr) : nullptr;
  DWORD code = DQP_OK;
  if (dm->dmColor == 2 && !(defaults && gfx::IsColorDevice(defaults))) code = DQP_NOT_COLOR_DEVICE;
  // 0 is a simplex device's answer.
  else if (dm->dmDuplex < 0 || dm->dmDuplex > 3) code = DQP_BAD_DUPLEX;
  else if (dm->dmDriverExtra != 0 && dm->dmDriverExtra != ENV_DEVMODE_SIZE - dm->dmSize &&
           !(defaults && dm->dmSize == defaults->dm.dmSize &&
             dm->dmDriverExtra == defaults->dm.dmDriverExtra))
    code = DQP_BAD_DRIVER_EXTRA;
  else if (dm->dmPrintQuality < 0) code = DQP_BAD_QUALITY;
  UI_FreeDevmode(defaults);
  return code;
}

extern "C" BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info) {
  if (!info || !info->pDevMode) return TRUE;
  return CheckDevModeFields(info->pDevMode, info->hPrinter) == DQP_OK;
}
