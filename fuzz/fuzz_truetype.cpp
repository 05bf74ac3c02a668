// TrueType files: the input is a font file. The engine's font services read
// it (metrics record, character map, glyph bitmaps), the job stream reads it
// as a watermark face, and documents with text in it print with the font
// sent as bitmap and as outline soft fonts.
#include <cstdint>
#include <string>
#include <vector>

#include "jobstream/watermark.h"
#include "machine.h"
#include "plat/files.h"
#include "plat/text.h"
#include "print.h"

namespace {

void EngineServices(const uint8_t* data, size_t size) {
  const ULONG faces = EngTrueTypeFaceCount(data, ULONG(size));
  IFIMETRICS* ifi = EngCreateTrueTypeMetrics(data, ULONG(size), 0);
  if (!ifi) return;
  const WCHAR text[] = u"Ag\u00e9W ";
  HGLYPH glyphs[5] = {};
  EngTrueTypeGlyphIndices(data, ULONG(size), 0, text, 5, glyphs);
  for (float scale : {0.01f, 0.1f, 1.0f}) {
    XFORMOBJ xo = {scale, 0, 0, -scale, 0, 0};
    FONTOBJ fo = {};
    fo.iUniq = 1;
    fo.iFace = faces > 1 ? 2 : 0;
    fo.flFontType = FO_TYPE_TRUETYPE | (scale > 0.5f ? FO_SIM_BOLD | FO_SIM_ITALIC : 0u);
    fo.pxoHost = &xo;
    fo.pvTrueTypeHost = const_cast<uint8_t*>(data);
    fo.cjTrueTypeHost = ULONG(size);
    for (HGLYPH hg : glyphs) {
      void* out = nullptr;
      FONTOBJ_cGetGlyphs(&fo, FO_HGLYPHS, 1, &hg, &out);
      FONTOBJ_cGetGlyphs(&fo, FO_GLYPHBITS, 1, &hg, &out);
    }
    EngReleaseFontObject(&fo);
  }
  EngFreeTrueTypeMetrics(ifi);
}

void WatermarkFace(LPCWSTR path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD offset = 0;
  TTF_CheckFaceName(file, u"Fuzz Sans", &offset);
  CloseHandle(file);
  for (DWORD at : {DWORD(0), offset}) {
    WMFONT font = {};
    TTGLYPHMAP map = {};
    if (InitializeWaterMarkFont(&font, path, at)) {
      WM_ReadHeadTable(&font);
      WM_ReadHheaTable(&font);
      WM_ReadMaxpTable(&font);
      WM_ReadOS2Table(&font);
      if (WM_BuildGlyphMap(&font, &map)) {
        const BYTE ansi[] = "DRAFT \xe9";
        WM_CharToGlyphIndex(&map, ansi, 7);
      }
    }
    CloseWaterMarkFont(&font, &map);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Machine();
  EngineServices(data, size);
  // The host keeps the fonts it opened by name: each input is a file of its own.
  static unsigned serial = 0;
  const std::string name = "F" + std::to_string(++serial) + ".ttf";
  fuzz::WriteMachineFile("drives/c/WINDOWS/Fonts/" + name, data, size);
  const std::u16string path = u"C:\\WINDOWS\\Fonts\\" + std::u16string(name.begin(), name.end());
  WatermarkFace(path.c_str());

  fuzz::WriteMachineFile("doc/font.odoc", "page\ntext 300 300 12 " + name + " Ag\xc3\xa9W\n" +
                                              "text 300 600 40 " + name + " angle=30 bold Ag\n");
  for (const char* download : {"download=Bitmap", "download=Outline"}) {
    PrintRequest request;
    request.printer = u"Tessamar M600";
    request.document = fuzz::Machine() + "/doc/font.odoc";
    request.output = fuzz::Machine() + "/doc/font.prn";
    request.options = {download};
    PrintDocument(request);
  }
  DeleteFileW(path.c_str());
  return 0;
}
