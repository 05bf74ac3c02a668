// The driver devmode the fuzz programs start from: the Tessamar M600's
// public and private part at its defaults (Letter, portrait, one copy, PCL 5e
// at 600 dpi) for the printer handle given.
#pragma once

#include <cstring>

#include "config/envdevmode.h"

namespace fuzz {

inline ENVDEVMODE SampleDevmode(HANDLE printer) {
  ENVDEVMODE dm{};
  const char16_t name[] = u"Tessamar M600";
  std::memcpy(dm.dm.dmDeviceName, name, sizeof name);
  dm.dm.dmSpecVersion = ENV_SPEC_VERSION;
  dm.dm.dmDriverVersion = ENV_DRIVER_VERSION;
  dm.dm.dmSize = ENV_PUBLIC_SIZE;
  dm.dm.dmDriverExtra = ENV_PRIVATE_SIZE;
  dm.dm.dmOrientation = 1;
  dm.dm.dmCopies = 1;
  dm.dm.dmPaperSize = 1;
  dm.dm.dmPrintQuality = 600;
  dm.dm.dmYResolution = 600;
  dm.priv.wMarker = ENV_MARKER;
  dm.priv.hPrinter = printer;
  dm.priv.wEmulation = EMU_PCL5E;
  dm.priv.wResolution = 1;
  ENV_SetModelName(&dm, "Tessamar M600");
  return dm;
}

}  // namespace fuzz
