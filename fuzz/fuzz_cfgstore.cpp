// The stored configuration: the input is the printer data value "BDD_Data"
// of the monochrome sample printer (current by its "BDD_Time"). The
// services side checks and loads it as its store (or compiles afresh when
// it is refused), the rendering side loads it on its own, and the lookups
// and the page layout's paper formats run on what was loaded.
#include <cstdint>
#include <cstring>
#include <ctime>

#include "config/ddi.h"
#include "config/devinfo.h"
#include "config/drvlib.h"
#include "config/envdevmode.h"
#include "devmode.h"
#include "machine.h"
#include "plat/machine.h"
#include "plat/spooler.h"
#include "render/common/layout.h"
#include "render/common/rcfg.h"

namespace {

const WCHAR kDataFile[] = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\TM600.PDD";
HANDLE g_printer = nullptr;

ENVDEVMODE Devmode() {
  ENVDEVMODE dm = fuzz::SampleDevmode(g_printer);
  dm.priv.wCustWidth = 6120;
  dm.priv.wCustLength = 7920;
  return dm;
}

// Every lookup of the loaded configuration, for every paper, tray and
// resolution it lists.
void Lookups(ENVDEVMODE* dm) {
  const int papers = gfx::GetPaperList(dm, nullptr, nullptr, nullptr, nullptr, 0);
  for (int i = 0; i < papers && i < 64; ++i) {
    dm->priv.wPaper = static_cast<WORD>(i);
    for (int orientation : {1, 2}) {
      LONG w, l, pw, pl, x, y, across, down;
      GetPaperDimensionsEx(dm, i, &w, &l, &pw, &pl, &x, &y, orientation);
      GetPaperPixels(dm, i, &across, &down, orientation);
      CalcApproxPaperPixels(dm, i, &across, &down, orientation);
      PAPERFORMAT f;
      GetPaperFormat(dm, &f, i, 0, orientation);
      GetCustPaperFormat(dm, &f, orientation);
    }
    char select[256];
    GetPaperSelect(dm, i, select, sizeof select);
    GetPaperID(dm, i);
  }
  for (int i = 0; i < 16; ++i) {
    GetTraySelect(dm, i);
    GetDstTraySelect(dm, i);
    GetDstTrayStackOrder(dm, i);
    char code[256];
    GetInsertionCode(dm, i, code, sizeof code);
  }
  char text[512];
  GetPJLOrientString(dm, text, sizeof text);
  GetPDDVersionString(dm, text);
  GetInsertionKey(dm, text, sizeof text);
  for (DWORD id = 0; id < 320; ++id) DDIGetDWord(dm, id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzz::Machine();
    plat::SetWindowsVersion(5, 1, 2600, 2);
    DRVLIB_ResetLevelTable();
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    return OpenPrinterW(u"Tessamar M600", &g_printer, &all) != 0;
  }();
  if (!ready) __builtin_trap();
  SetPrinterDataW(g_printer, u"BDD_Data", REG_BINARY, data, static_cast<DWORD>(size));
  const DWORD later = static_cast<DWORD>(std::time(nullptr)) + 3600;
  SetPrinterDataW(g_printer, u"BDD_Time", REG_DWORD, reinterpret_cast<const BYTE*>(&later), sizeof later);

  // The services side: the store may be reused (status bit 0x2).
  DiscardDeviceInfo(nullptr);
  ENVDEVMODE dm = Devmode();
  dm.priv.bCfgStatus |= 0x2;
  if (RetrieveDeviceInfo(&dm)) Lookups(&dm);
  DiscardDeviceInfo(nullptr);

  // The rendering side reads the store itself (the services side may have
  // rewritten it after a refusal: write it again).
  SetPrinterDataW(g_printer, u"BDD_Data", REG_BINARY, data, static_cast<DWORD>(size));
  SetPrinterDataW(g_printer, u"BDD_Time", REG_DWORD, reinterpret_cast<const BYTE*>(&later), sizeof later);
  ENVDEVMODE gdm = Devmode();
  if (gfx::LoadCfgInfo(&gdm, kDataFile)) {
    gfx::IsCfgFlagSet(&gdm, 0xFFFFFFFF);
    PAPERFORMAT f;
    GetPaperFormat(&gdm, &f, 0, 1, 1);
  }
  DiscardDeviceInfo(nullptr);
  return 0;
}
