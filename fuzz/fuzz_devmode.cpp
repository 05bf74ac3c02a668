// Application devmodes: the input is a devmode of any size and content, as
// an application hands it over. The printer-interface library converts it,
// merges it over the printer's defaults, checks it for a job and answers
// capabilities for it; the graphics library validates and merges it as it
// does when enabling a device.
#include <cstdint>
#include <cstring>
#include <vector>

#include "config/devinfo.h"
#include "config/drvlib.h"
#include "config/drvmem.h"
#include "config/envdevmode.h"
#include "machine.h"
#include "plat/loader.h"
#include "plat/machine.h"
#include "plat/spooler.h"
#include "render/common/dmvalid.h"
#include "ui/orriui.h"

namespace {

const WCHAR kDataFile[] = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\TM600.PDD";

struct Interface {
  HMODULE module = nullptr;
  HANDLE printer = nullptr;
  BOOL (*convert)(LPWSTR, DEVMODEW*, DEVMODEW*, LONG*, DWORD) = nullptr;
  BOOL (*query)(DEVQUERYPRINT_INFO*) = nullptr;
  DWORD (*caps)(HANDLE, LPWSTR, WORD, void*, DEVMODEW*) = nullptr;
  LONG (*docSheets)(PROPSHEETUI_INFO*, LPARAM) = nullptr;
};

template <class Fn>
void Bind(HMODULE m, Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  if (!fn) __builtin_trap();
}

const Interface& Ui() {
  static const Interface ui = [] {
    Interface u;
    fuzz::Machine();
    plat::SetWindowsVersion(5, 1, 2600, 2);
    DRVLIB_ResetLevelTable();
    u.module = LoadLibraryW(u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\liborriui.so");
    if (!u.module) __builtin_trap();
    BOOL (*init)(HMODULE, DWORD, void*) = nullptr;
    Bind(u.module, init, "DllInitialize");
    Bind(u.module, u.convert, "DrvConvertDevMode");
    Bind(u.module, u.query, "DevQueryPrintEx");
    Bind(u.module, u.caps, "DrvDeviceCapabilities");
    Bind(u.module, u.docSheets, "DrvDocumentPropertySheets");
    init(u.module, 1, nullptr);
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(u"Tessamar M600", &u.printer, &all)) __builtin_trap();
    return u;
  }();
  return ui;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Interface& ui = Ui();
  // The devmode in a block of exactly the size its header gives (an
  // application's devmode holds dmSize + dmDriverExtra bytes, and at least
  // its header), so that a read past it shows.
  std::vector<BYTE> in(data, data + size);
  const DWORD fixedPart = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);
  if (in.size() < fixedPart) in.resize(fixedPart);
  const DWORD declared = DWORD(reinterpret_cast<DEVMODEW*>(in.data())->dmSize) +
                         reinterpret_cast<DEVMODEW*>(in.data())->dmDriverExtra;
  in.resize(declared > fixedPart ? declared : fixedPart);
  const std::vector<BYTE> exact(in.begin(), in.end());
  auto* dm = reinterpret_cast<DEVMODEW*>(const_cast<BYTE*>(exact.data()));
  size = exact.size();
  std::u16string name = u"Tessamar M600";

  // Conversion to the driver's form, with the output sizes an application
  // may give.
  for (LONG room : {0L, 220L, 484L, 2048L}) {
    std::vector<BYTE> out(room > 0 ? room : 1);
    LONG n = room;
    ui.convert(name.data(), dm, room ? reinterpret_cast<DEVMODEW*>(out.data()) : nullptr, &n, 1);
  }
  // Merge over the printer's defaults (the document properties without a
  // sheet), the job check, and capabilities for it.
  std::vector<BYTE> merged(4096);
  DOCUMENTPROPERTYHEADER header = {sizeof header, 0, ui.printer, name.data(), dm,
                                   reinterpret_cast<DEVMODEW*>(merged.data()), DWORD(merged.size()), DM_COPY};
  ui.docSheets(nullptr, reinterpret_cast<LPARAM>(&header));
  WCHAR error[256];
  DEVQUERYPRINT_INFO q = {sizeof q, 1, ui.printer, dm, error, 256, 0};
  ui.query(&q);
  std::vector<BYTE> answer(64 * 1024);
  for (WORD index : {WORD(DC_FIELDS), WORD(DC_PAPERS), WORD(DC_PAPERSIZE), WORD(DC_MINEXTENT), WORD(DC_MAXEXTENT),
                     WORD(DC_BINS), WORD(DC_SIZE), WORD(DC_EXTRA), WORD(DC_ENUMRESOLUTIONS), WORD(DC_PAPERNAMES),
                     WORD(DC_NUP), WORD(DC_COLLATE), WORD(DC_COLORDEVICE)})
    ui.caps(ui.printer, name.data(), index, answer.data(), dm);

  // The graphics library: validation and the merge of DrvEnablePDEV.
  {
    gfx::ENV_ValidDevmode(dm, "Tessamar M600", DWORD(size));
    for (int mode : {gfx::ENV_MERGE_PUBLIC, gfx::ENV_MERGE_PRIVATE}) {
      if (ENVDEVMODE* out = gfx::ENV_CreateInputDMExt(dm, ui.printer, name.c_str(), mode, kDataFile)) {
        gfx::ENV_FreeLongPrinterName(out);
        DrvFree(out);
      }
    }
  }
  DiscardDeviceInfo(nullptr);
  return 0;
}
