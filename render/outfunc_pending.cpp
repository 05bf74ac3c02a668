// Placeholders for drawing functions whose code has not landed yet: each
// draws nothing and reports "not drawn" (FALSE); the path engine's InitEng
// succeeds. They are replaced, one by one, as the drawing code lands.
#include "render/outfunc.h"

BOOL PDLTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, ULONG, PDEV*) {
  return FALSE;
}
