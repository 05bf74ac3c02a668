// Placeholders for the soft-font download while its code has not landed:
// every font or glyph is reported as not sent (FALSE), so text that needs a
// soft font is not printed. Removed when the download code lands.
#include "vector/text.h"

BOOL PCLTrueTypeFont(PDEV*, FONTOBJ*, TTFTABLES*, FONTSELECTINFO*) { return FALSE; }
BOOL PCLBitmapFont(PDEV*, FONTOBJ*, FONTSELECTINFO*) { return FALSE; }
BOOL PCLDownloadChar(PDEV*, FONTOBJ*, GLYPHPOS*, SOFTFONTENTRY*, TTFTABLES*, FONTSELECTINFO*, DWORD) {
  return FALSE;
}
