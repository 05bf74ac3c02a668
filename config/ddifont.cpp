// Font-substitution sessions of the settings interface.
//
// A session lives in the devmode: private copies of the device and host
// family names and of the substitution of each host family. The caller reads
// the lists into its own buffers and into the copies, gets and sets
// substitutions on the copies, and closes the session by committing the copy
// to the table (which writes the profile and "TTSubstTable") or by
// discarding it.
//
// The caller's output buffers carry no size: they must hold as many entries
// as the counts this session reported (requests 1 to 3), and never receive
// more than that.
#include <cstring>

#include "config/ddi.h"
#include "config/drvmem.h"
#include "config/fontsubst.h"

namespace {

constexpr int kNameChars = FONTSUB_NAME_CHARS;
constexpr DWORD kNameBytes = kNameChars * sizeof(WCHAR);

void FreeSession(ENVDEVMODE* dm) {
  DrvFree(dm->priv.pSubDevNames);
  DrvFree(dm->priv.pSubHostNames);
  DrvFree(dm->priv.pSubTable);
  dm->priv.pSubDevNames = nullptr;
  dm->priv.pSubHostNames = nullptr;
  dm->priv.pSubTable = nullptr;
  dm->priv.bFontSubOpen = 0;
}

// The first of count 32-character slots that matches name, or -1.
LONG FindName(LPCWSTR slots, LONG count, LPCWSTR name) {
  if (!slots) return -1;
  for (LONG i = 0; i < count; ++i)
    if (FontNamesMatch(name, slots + i * kNameChars)) return i;
  return -1;
}

LONG Bounded(SHORT count) { return count > 0 ? count : 0; }

}  // namespace

extern "C" {

LONG DDIOpenFontSubstitutions(ENVDEVMODE* dm) {
  if (!DDI_HasMarker(dm)) return FONTSUB_ERR_DEVMODE;
  if (dm->priv.bFontSubOpen) return FONTSUB_ERR_OPEN;
  dm->priv.bFontSubOpen = 1;
  dm->priv.pSubDevNames = nullptr;
  dm->priv.pSubHostNames = nullptr;
  dm->priv.pSubTable = nullptr;
  SHORT devices = 0, hosts = 0;
  if (DDIGetSubstitutionFontList(dm, FONTSUB_REQ_COUNTS, nullptr, &devices, nullptr, &hosts,
                                 nullptr) != FONTSUB_OK ||
      hosts <= 0 || devices <= 0) {
    FreeSession(dm);
    return FONTSUB_ERR_COUNTS;
  }
  dm->priv.pSubHostNames = static_cast<WCHAR*>(DrvAlloc(SIZE_T(hosts) * kNameBytes));
  dm->priv.pSubDevNames = static_cast<WCHAR*>(DrvAlloc(SIZE_T(devices) * kNameBytes));
  if (!dm->priv.pSubHostNames || !dm->priv.pSubDevNames) {
    FreeSession(dm);
    return FONTSUB_ERR_NAMES;
  }
  dm->priv.pSubTable = static_cast<LONG*>(DrvAlloc(SIZE_T(hosts) * sizeof(LONG)));
  if (!dm->priv.pSubTable) {
    FreeSession(dm);
    return FONTSUB_ERR_TABLE;
  }
  // The substitution copy starts as the table's, so that a commit without a
  // read of the indices keeps the table as it is (0 is a real device index).
  GetHostFontList(dm, nullptr, dm->priv.pSubTable, nullptr, hosts);
  return FONTSUB_OK;
}

LONG DDIGetSubstitutionFontList(ENVDEVMODE* dm, DWORD request, LPWSTR deviceNames,
                                SHORT* deviceCount, LPWSTR hostNames, SHORT* hostCount,
                                LONG* indices) {
  if (!DDI_HasMarker(dm)) return FONTSUB_ERR_DEVMODE;
  if (!dm->priv.bFontSubOpen) return FONTSUB_ERR_CLOSED;
  ENVPRIVATE& s = dm->priv;
  switch (WORD(request)) {
    case FONTSUB_REQ_HOST_COUNT:
    case FONTSUB_REQ_DEVICE_COUNT:
    case FONTSUB_REQ_COUNTS: {
      const WORD r = WORD(request);
      if ((r & FONTSUB_REQ_HOST_COUNT) && !hostCount) return FONTSUB_ERR_HOST_COUNT;
      if ((r & FONTSUB_REQ_DEVICE_COUNT) && !deviceCount) return FONTSUB_ERR_DEVICE_COUNT;
      if (r & FONTSUB_REQ_HOST_COUNT) {
        LONG n = GetHostFontList(dm, nullptr, nullptr, nullptr);
        *hostCount = SHORT(n > 32767 ? 32767 : n);
        s.nSubHostFonts = *hostCount;
      }
      if (r & FONTSUB_REQ_DEVICE_COUNT) {
        LONG n = GetDeviceFontList(dm, nullptr);
        *deviceCount = SHORT(n > 32767 ? 32767 : n);
        s.nSubDevFonts = *deviceCount;
      }
      return FONTSUB_OK;
    }
    case FONTSUB_REQ_HOST_NAMES:
    case FONTSUB_REQ_DEVICE_NAMES:
    case FONTSUB_REQ_INDICES:
    case FONTSUB_REQ_ALL: {
      const WORD r = WORD(request);
      if ((r & FONTSUB_REQ_DEVICE_NAMES) && !deviceNames) return FONTSUB_ERR_NAMES;
      if ((r & FONTSUB_REQ_HOST_NAMES) && !hostNames) return FONTSUB_ERR_NAMES;
      if ((r & FONTSUB_REQ_INDICES) && !indices) return FONTSUB_ERR_TABLE;
      const LONG nDev = Bounded(s.nSubDevFonts), nHost = Bounded(s.nSubHostFonts);
      if (r & FONTSUB_REQ_DEVICE_NAMES) {
        LONG n = GetDeviceFontList(dm, deviceNames, nDev);
        if (n > nDev) n = nDev;
        if (s.pSubDevNames) std::memcpy(s.pSubDevNames, deviceNames, SIZE_T(n) * kNameBytes);
      }
      if (r & FONTSUB_REQ_HOST_NAMES) {
        LONG n = GetHostFontList(dm, hostNames, nullptr, nullptr, nHost);
        if (n > nHost) n = nHost;
        if (s.pSubHostNames) std::memcpy(s.pSubHostNames, hostNames, SIZE_T(n) * kNameBytes);
      }
      if (r & FONTSUB_REQ_INDICES) {
        LONG n = GetHostFontList(dm, nullptr, indices, nullptr, nHost);
        if (n > nHost) n = nHost;
        if (s.pSubTable) std::memcpy(s.pSubTable, indices, SIZE_T(n) * sizeof(LONG));
      }
      return FONTSUB_OK;
    }
    default:
      return FONTSUB_ERR_REQUEST;
  }
}

LONG DDIGetSubstitutionFont(ENVDEVMODE* dm, LPCWSTR hostName, LPWSTR deviceName) {
  if (!DDI_HasMarker(dm)) return FONTSUB_ERR_DEVMODE;
  if (!dm->priv.bFontSubOpen) return FONTSUB_ERR_CLOSED;
  if (!hostName || !*hostName) return FONTSUB_ERR_HOST;
  if (!deviceName) return FONTSUB_ERR_DEVICE;
  const ENVPRIVATE& s = dm->priv;
  LONG host = FindName(s.pSubHostNames, Bounded(s.nSubHostFonts), hostName);
  if (host < 0) return FONTSUB_ERR_HOST;
  LONG index = s.pSubTable ? s.pSubTable[host] : -1;
  if (index < 0 || index >= Bounded(s.nSubDevFonts) || !s.pSubDevNames) {
    deviceName[0] = 0;
    return FONTSUB_ERR_UNMAPPED;
  }
  std::memcpy(deviceName, s.pSubDevNames + index * kNameChars, kNameBytes);
  return FONTSUB_OK;
}

LONG DDISetSubstitutionFont(ENVDEVMODE* dm, LPCWSTR hostName, LPCWSTR deviceName) {
  if (!DDI_HasMarker(dm)) return FONTSUB_ERR_DEVMODE;
  if (!dm->priv.bFontSubOpen) return FONTSUB_ERR_CLOSED;
  if (!hostName || !*hostName) return FONTSUB_ERR_HOST;
  ENVPRIVATE& s = dm->priv;
  LONG device = -1;
  if (deviceName) {
    if (!*deviceName) return FONTSUB_ERR_DEVICE;
    device = FindName(s.pSubDevNames, Bounded(s.nSubDevFonts), deviceName);
    if (device < 0) return FONTSUB_ERR_DEVICE;
  }
  LONG host = FindName(s.pSubHostNames, Bounded(s.nSubHostFonts), hostName);
  if (host < 0) return FONTSUB_ERR_HOST;
  if (!s.pSubTable) return FONTSUB_ERR_TABLE;
  s.pSubTable[host] = device;
  return FONTSUB_OK;
}

LONG DDICloseFontSubstitutions(ENVDEVMODE* dm, DWORD mode) {
  if (!DDI_HasMarker(dm)) return FONTSUB_ERR_DEVMODE;
  if (!dm->priv.bFontSubOpen) return FONTSUB_ERR_CLOSED;
  if (mode == FONTSUB_CLOSE_COMMIT) {
    if (!dm->priv.pSubTable) return FONTSUB_ERR_TABLE;
    if (dm->priv.pFontSubstTable) {
      // The table may have been rebuilt for another printer since the
      // session read it; the copy is applied only to a table of the same shape.
      LONG hosts = GetHostFontList(dm, nullptr, nullptr, nullptr);
      if (hosts != Bounded(dm->priv.nSubHostFonts) ||
          GetDeviceFontList(dm, nullptr) != Bounded(dm->priv.nSubDevFonts))
        return FONTSUB_ERR_TABLE;
      UpdateFontSubList(dm, dm->priv.pSubTable);
    }
  } else if (mode != FONTSUB_CLOSE_DISCARD) {
    return FONTSUB_ERR_MODE;
  }
  FreeSession(dm);
  return FONTSUB_OK;
}

LONG DDISetDefaultFontSubstitution(ENVDEVMODE* dm) {
  if (!DDI_HasMarker(dm)) return FONTSUB_ERR_DEVMODE;
  if (!dm->priv.bFontSubOpen) return FONTSUB_ERR_CLOSED;
  if (!dm->priv.pSubTable) return FONTSUB_ERR_TABLE;
  LONG hosts = GetHostFontList(dm, nullptr, nullptr, nullptr);
  if (hosts <= 0) return FONTSUB_ERR_TABLE;
  auto* indices = static_cast<LONG*>(DrvAlloc(SIZE_T(hosts) * sizeof(LONG)));
  if (!indices) return FONTSUB_ERR_TABLE;
  DefaultFontSubList(dm, indices);
  UpdateFontSubList(dm, indices);
  LONG n = hosts < Bounded(dm->priv.nSubHostFonts) ? hosts : Bounded(dm->priv.nSubHostFonts);
  std::memcpy(dm->priv.pSubTable, indices, SIZE_T(n) * sizeof(LONG));
  DrvFree(indices);
  return FONTSUB_OK;
}

}  // extern "C"
