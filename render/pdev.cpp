// The device record: signature check, the device of a surface, and the
// writers' view onto the record.
#include "render/pdev.h"
#include "render/brush.h"

#include "render/output.h"

BOOL bValidatePDEV(const PDEV* pdev) {
  return pdev && pdev->dwSignature == PDEV_SIGNATURE && pdev->dwSignature2 == PDEV_SIGNATURE;
}

PDEV* PdevFromSurface(const SURFOBJ* surface) {
  if (!surface) return nullptr;
  PDEV* pdev = static_cast<PDEV*>(surface->dhpdev);
  return bValidatePDEV(pdev) ? pdev : nullptr;
}

namespace {
BOOL StateDevWrite(PDLSTATE* rec, const void* bytes, LONG length) {
  return DevWrite(static_cast<PDEV*>(rec->pHost), bytes, length);
}
}  // namespace

void PDEV_BindState(PDEV* pdev, PDLSTATE* rec) {
  PDL_BindPdev(rec, reinterpret_cast<BYTE*>(pdev), StateDevWrite);
  rec->pHost = pdev;
  LAYOUT_BindState(rec, &pdev->layout);
  // Pattern downloads and gray brushes of the fill commands.
  BRUSH_BindHooks(rec);
}
