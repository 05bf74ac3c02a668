// Placeholders for drawing functions whose code has not landed yet: each
// draws nothing and reports "not drawn" (FALSE); the path engine's InitEng
// succeeds. They are replaced, one by one, as the drawing code lands.
#include "render/outfunc.h"

BOOL PDLStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, ULONG, PDEV*) {
  return FALSE;
}
BOOL PDLFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, ULONG, FLONG, PDEV*) { return FALSE; }
BOOL PDLStrokeAndFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*, ULONG,
                          FLONG, PDEV*) {
  return FALSE;
}
BOOL PDLTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, ULONG, PDEV*) {
  return FALSE;
}
BOOL PDL_PatCopy(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*,
                 ULONG, PDEV*) {
  return FALSE;
}
BOOL PATHINFO_InitEng(DRVENGINE*) { return TRUE; }
BOOL PATHINFO_FillPath32(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, ULONG, FLONG, PDEV*) { return FALSE; }
BOOL PATHINFO_FillRect32(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*,
                         POINTL*, ULONG, PDEV*) {
  return FALSE;
}
