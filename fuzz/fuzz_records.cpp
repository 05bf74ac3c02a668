// The record stream from the graphics library to the job stream: the input
// is a sequence of operations on one job of the monochrome sample printer,
// each an operation byte, a little-endian u16 length and that many bytes:
//   1, 2     a device-record image or devmode as the graphics library sends
//            it, with the bytes after a u16 offset written over it there
//   0x81, 0x82  a device-record image or devmode record of exactly the bytes
//   0xF0, 0xF1  the job stream's page start and page end
//   any other   a record of that type with the bytes as its payload
// The job is then ended, as DrvEndDoc does.
#include <cstdint>
#include <cstring>
#include <vector>

#include "config/devinfo.h"
#include "config/drvlib.h"
#include "config/envdevmode.h"
#include "jobstream/spljob.h"
#include "jobstream/umpd.h"
#include "devmode.h"
#include "machine.h"
#include "plat/machine.h"
#include "plat/spooler.h"
#include "render/common/layout.h"
#include "render/common/pdlstate.h"

namespace {

HANDLE g_printer = nullptr;

std::vector<BYTE> BaseImage() {
  std::vector<BYTE> image(UMPD_PDEV_SIZE, 0);
  auto put = [&](DWORD offset, const void* v, size_t n) { std::memcpy(&image[offset], v, n); };
  put(12, &g_printer, sizeof g_printer);
  const LONG paper[8] = {6120, 7920, 5880, 7680, 120, 120, 4900, 6400};
  put(PDEV_OFF_PAPERFORMAT, paper, sizeof paper);
  const DWORD docFlags = 0x11, none = 0xFFFFFFFF;
  put(PDEV_OFF_DOCFLAGS, &docFlags, 4);
  for (int i = 0; i < 3; ++i) put(PDEV_OFF_PENCOLORS + 4 * i, &none, 4);
  const SHORT pen = -1;
  put(PDEV_OFF_PEN, &pen, 2);
  image[PDEV_OFF_LINECAP] = 1;
  image[PDEV_OFF_LINEJOIN] = 2;
  image[PDEV_OFF_MITERLIMIT] = 10;
  image[8016] = 255;
  LAYOUT layout;
  InitLayout(&layout, -1);
  put(PDEV_OFF_LAYOUT, &layout, sizeof layout);
  return image;
}

ENVDEVMODE BaseDevmode() {
  ENVDEVMODE dm = fuzz::SampleDevmode(g_printer);
  dm.dm.dmDuplex = 1;
  dm.priv.bVerMajor = 7;
  dm.priv.wVerBuild = 165;
  dm.priv.wWinVersion = 10;
  return dm;
}

void Send(SPLJOB* job, BYTE type, const BYTE* payload, size_t n) {
  std::vector<BYTE> block(n + 1);
  block[0] = type;
  if (n) std::memcpy(block.data() + 1, payload, n);
  DWORD written = 0;
  DrvSplWritePrinter(job, block.data(), DWORD(block.size()), &written);
}

// The base with the patch [u16 offset][bytes] written over it (as far as it
// reaches).
void Patch(std::vector<BYTE>& base, const BYTE* p, size_t n) {
  if (n < 2) return;
  const size_t at = p[0] | size_t(p[1]) << 8;
  for (size_t i = 2; i < n && at + i - 2 < base.size(); ++i) base[at + i - 2] = p[i];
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

  DOC_INFO_1W doc = {const_cast<LPWSTR>(u"fuzz"), nullptr, nullptr};
  if (!StartDocPrinterW(g_printer, 1, reinterpret_cast<const BYTE*>(&doc))) return 0;
  SPLJOB* job = DrvSplStartDoc(g_printer, 1);
  if (job) {
    job->docState = 0;
    job->subPagesPerSheet = -1;
    std::vector<BYTE> image = BaseImage();
    const ENVDEVMODE dm = BaseDevmode();
    std::vector<BYTE> devmode(reinterpret_cast<const BYTE*>(&dm), reinterpret_cast<const BYTE*>(&dm) + sizeof dm);
    Send(job, SPLWRITE_PDEV, image.data(), image.size());
    Send(job, SPLWRITE_DEVMODE, devmode.data(), devmode.size());
    for (size_t at = 0; at + 3 <= size;) {
      const BYTE op = data[at];
      size_t n = data[at + 1] | size_t(data[at + 2]) << 8;
      at += 3;
      if (n > size - at) n = size - at;
      const BYTE* p = data + at;
      at += n;
      switch (op) {
        case SPLWRITE_PDEV:
          Patch(image, p, n);
          Send(job, SPLWRITE_PDEV, image.data(), image.size());
          break;
        case SPLWRITE_DEVMODE:
          Patch(devmode, p, n);
          Send(job, SPLWRITE_DEVMODE, devmode.data(), devmode.size());
          break;
        case 0x80 | SPLWRITE_PDEV: Send(job, SPLWRITE_PDEV, p, n); break;
        case 0x80 | SPLWRITE_DEVMODE: Send(job, SPLWRITE_DEVMODE, p, n); break;
        case 0xF0: DrvSplStartPage(job); break;
        case 0xF1: DrvSplEndPage(job); break;
        default: Send(job, op, p, n); break;
      }
    }
    DrvSplEndDoc(job);
    DrvSplClose(job);
  }
  EndDocPrinter(g_printer);
  DiscardDeviceInfo(nullptr);
  return 0;
}
