// Colour correction by object class and the PCL palettes.
#include "render/common/colorcc.h"

#include <cstring>

#include "config/cfgsection.h"
#include "config/devinfo.h"
#include "plat/memory.h"

// The 11 is the command's length in bytes and the 5 is the position of a, the first byte after the
// five of ESC * v 6 W. WriteCID may overwrite that byte; the '6' counts the data bytes a to f, so
// the three numbers change together.
#define CID_RGB6(a, b, c, d, e, f) \
  { 11, 5, {0x1B, '*', 'v', '6', 'W', a, b, c, d, e, f} }

// Indexed by object class, so the order of the rows is fixed. Rows 6 and 8 have patch position 0
// and go out unchanged.
const CCCIDCOMMAND CCCIDCommands[CCCLASS_COUNT] = {
    CID_RGB6(0x00, 0x03, 0x00, 0x08, 0x08, 0x08),          // 0 text: direct by pixel, 8 bits a component
    CID_RGB6(0x00, 0x03, 0x00, 0x08, 0x08, 0x08),          // 1
    CID_RGB6(0x00, 0x03, 0x00, 0x08, 0x08, 0x08),          // 2 24-bit images
    CID_RGB6(0x00, 0x01, 0x01, 0x00, 0x00, 0x00),          // 3 indexed by pixel, 1 bit
    CID_RGB6(0x00, 0x01, 0x04, 0x08, 0x08, 0x08),          // 4 indexed, 4 bits
    CID_RGB6(0x00, 0x01, 0x08, 0x08, 0x08, 0x08),          // 5 indexed, 8 bits
    {6, 0, {0x1B, '*', 'r', '-', '3', 'U'}},               // 6
    CID_RGB6(0x00, 0x03, 0x00, 0x08, 0x08, 0x08),          // 7
    {5, 0, {0x1B, '*', 'r', '3', 'U'}},                    // 8
    CID_RGB6(0x00, 0x03, 0x02, 0x08, 0x08, 0x08),          // 9 vector graphics
};
#undef CID_RGB6

// Indexed by a record's bType when the configuration has no colour map codes. SetColorMap returns
// before reading it for type 3 and for types above 7, which would lie outside the table.
const BYTE PCLColorMaps[8] = {0, 2, 1, 0, 0, 6, 3, 6};
// Indexed by bRender. It must stay as long as MonoDithers, because SetRendAlg checks the index
// against the size of this table whichever of the two it reads.
const BYTE ColorDithers[5] = {4, 11, 7, 0, 11};
const BYTE MonoDithers[5] = {6, 12, 8, 5, 12};

namespace {

constexpr int kColorClassLimit = 9;  // the groups cover classes 0..9

// A locked view of the devmode's configuration after loading it.
class LoadedCfg {
 public:
  // When loading or locking fails, cfg_ stays null and get() returns null, so callers test it or
  // pass it to HasEntries, which accepts null.
  explicit LoadedCfg(ENVDEVMODE* dm) {
    if (!HT_LoadCfg(dm)) return;
    h_ = CurrentCfgHandle(dm);
    if (h_) cfg_ = static_cast<const CFGBINARY*>(GlobalLock(h_));
  }
  // Releases the lock but not the memory, whose handle still belongs to the devmode.
  ~LoadedCfg() {
    if (cfg_) GlobalUnlock(h_);
  }
  // A copy would unlock the same handle a second time.
  LoadedCfg(const LoadedCfg&) = delete;
  LoadedCfg& operator=(const LoadedCfg&) = delete;
  const CFGBINARY* get() const { return cfg_; }

 private:
  HGLOBAL h_ = nullptr;
  const CFGBINARY* cfg_ = nullptr;
};

// A false result, also given for a null configuration, sends SetRendAlg, SetColorMap and
// DRVCC_AllObjectsGrayscale to their built-in rules.
bool HasEntries(const CFGBINARY* cfg, int section) {
  return cfg && cfg->aSectInfo[section].dwTotal != 0 && cfg->aSectInfo[section].dwCount != 0;
}

// The UTF-16 number of entry i: an optional sign and decimal digits.
bool EntryNumber(const SectRef& s, int i, LONG* value) {
  if (!s.entry(i)) return false;
  const DWORD n = s.wideLength(i);
  DWORD k = 0;
  bool negative = false;
  while (k < n && s.wideChar(i, k) == u' ') ++k;
  if (k < n && (s.wideChar(i, k) == u'-' || s.wideChar(i, k) == u'+')) negative = s.wideChar(i, k++) == u'-';
  // A blank entry or a lone sign is no number. *value is left untouched on failure, so callers'
  // presets such as -1 survive.
  if (k >= n) return false;
  LONG v = 0;
  for (; k < n; ++k) {
    const WCHAR c = s.wideChar(i, k);
    if (c < u'0' || c > u'9') break;
    // Checked before the multiplication: the largest v let through, 100000000, becomes at most
    // 1000000009, which still fits a LONG.
    if (v > 100000000) return false;
    v = v * 10 + (c - u'0');
  }
  *value = negative ? -v : v;
  return true;
}

// Section 46 marks colour map `index` as gray.
bool MapIsGray(const CFGBINARY* cfg, int index) {
  SectRef gray(cfg, SECT_COLORMAP_GRAY);
  return gray.word(index, 0) != 0;
}

// CCCLASS_NONE (255) fails here, so it cannot index the palette flags or the command table.
bool ValidClass(LONG c) { return c >= 0 && c < CCCLASS_COUNT; }

}  // namespace

// The view is reset before the host is looked at, so without a device record the optional pointers
// are null. The routines below test for that before using them.
void DRVCC_BindPdev(DRVCCSTATE* cc, PDLSTATE* rec) {
  if (!cc) return;
  *cc = DRVCCSTATE{rec, nullptr, nullptr, nullptr, nullptr};
  BYTE* pdev = rec ? static_cast<BYTE*>(rec->pHost) : nullptr;
  if (!pdev) return;
  cc->pColorClass = pdev + PDEV_OFF_COLORCLASS;
  cc->pPaletteInit = reinterpret_cast<DWORD*>(pdev + PDEV_OFF_PALETTEINIT);
  cc->pDocState = pdev + PDEV_OFF_DOCSTATE;
  cc->ppDitherList = reinterpret_cast<DITHERLIST**>(pdev + PDEV_OFF_DITHERLIST);
}

// In mode 1 three records serve the ten classes: text and 1-bit images use record 0, classes 1, 6,
// 7 and 9 use record 1, and classes 2, 4, 5 and 8 use record 2. Other modes, and classes out of
// range, get the common record. The pointer leads into dm and lives no longer than it.
const CCRECORD* DRVCC_RecordOf(const ENVDEVMODE* dm, LONG c) {
  if (!dm) return nullptr;
  if (dm->priv.sColorMode == 1 && c >= 0 && c <= kColorClassLimit) {
    switch (c) {
      case 0:
      case 3:
        return &dm->priv.ccClass[0];
      case 1:
      case 6:
      case 7:
      case 9:
        return &dm->priv.ccClass[1];
      default:
        return &dm->priv.ccClass[2];
    }
  }
  return &dm->priv.ccAll;
}

// ---- Palettes -----------------------------------------------------------------------

BOOL PCLReservePalette(PDLSTATE* rec, LONG id) { return WriteColorPaletteSave(rec, id); }

// A cleared flag makes the next change to that class build its palette again instead of selecting
// it.
void PDL_ResetPaletteArray(DRVCCSTATE* cc) {
  if (cc && cc->pPaletteInit) std::memset(cc->pPaletteInit, 0, sizeof(DWORD) * CCCLASS_COUNT);
}

void PDL_InitColorCorrect(DRVCCSTATE* cc) {
  if (!cc || !cc->pdl) return;
  PDL_ResetPaletteArray(cc);
  for (LONG id = 0; id < CCCLASS_COUNT; ++id) PCLReservePalette(cc->pdl, id);
}

void PDL_PrepPaletteSelect(DRVCCSTATE* cc) {
  PDL_SwitchToPCL(cc->pdl);
  // Until the headers are written, palettes built earlier do not count: the flags are cleared at
  // each call, and the class being set is rebuilt.
  if (!cc->pDocState || !(*cc->pDocState & DOCSTATE_HEADERS_WRITTEN)) PDL_ResetPaletteArray(cc);
}

// A view without flags reports FALSE, so its palettes are built on each class change.
BOOL PDL_PalInitialized(const DRVCCSTATE* cc, LONG c) {
  return cc && cc->pPaletteInit && ValidClass(c) && cc->pPaletteInit[c] != 0;
}

BOOL PDL_SelectPalette(DRVCCSTATE* cc, LONG c) { return WriteColorPaletteSelect(cc->pdl, c); }

BOOL PCLSetDither(PDLSTATE* rec, LONG algorithm) {
  PDL_SwitchToPCL(rec);
  return WriteRenderAlgorithm(rec, algorithm);
}

BYTE GetKeywordSelection(DRVCCSTATE* cc, LONG colorSpace) {
  LoadedCfg cfg(PDL_Devmode(cc->pdl));
  SectRef codes(cfg.get(), SECT_COLORSPACE_CODES);
  LONG v = 0;
  // An entry that cannot be read gives colour space 0.
  if (!EntryNumber(codes, static_cast<int>(colorSpace), &v)) return 0;
  return static_cast<BYTE>(v);
}

BOOL WriteCID(DRVCCSTATE* cc, LONG c, BOOL) {
  if (!cc || !cc->pdl || !ValidClass(c)) return FALSE;
  ENVDEVMODE* dm = PDL_Devmode(cc->pdl);
  LoadedCfg cfg(dm);
  if (!cfg.get()) return FALSE;
  const CCCIDCOMMAND& cmd = CCCIDCommands[c];
  BYTE bytes[CC_CID_MAX];
  std::memcpy(bytes, cmd.ab, cmd.cb);
  // The command is copied because the table is constant; the colour-space byte is replaced in the
  // copy. Without colour space names in the configuration the table's own byte is sent.
  if (cmd.bPatch && HasEntries(cfg.get(), SECT_COLORSPACE_NAMES))
    bytes[cmd.bPatch] = GetKeywordSelection(cc, dm->priv.ccAll.bColorSpace);
  return PDL_Write(cc->pdl, bytes, cmd.cb);
}

BOOL SetRendAlg(DRVCCSTATE* cc, const CCRECORD* record, LONG c) {
  if (!cc || !cc->pdl || !record) return FALSE;
  LoadedCfg cfg(PDL_Devmode(cc->pdl));
  LONG algorithm = -1;
  // With both of these bits set, bRender indexes the configuration's printer halftone codes;
  // otherwise it indexes the built-in dither tables.
  if ((record->wRenderKind & 0x6) == 0x6) {
    if (!HasEntries(cfg.get(), SECT_PRNHT_CODES)) return FALSE;
    SectRef codes(cfg.get(), SECT_PRNHT_CODES);
    if (!EntryNumber(codes, record->bRender, &algorithm)) return FALSE;
    // A code of -1 means there is nothing to send, which counts as success.
    if (algorithm == -1) return TRUE;
  } else {
    const BYTE* table = ColorDithers;
    // Gray maps take MonoDithers. The configuration marks them when it names its colour maps;
    // otherwise type 4 is the gray one and types above 7 are refused.
    if (HasEntries(cfg.get(), SECT_COLORMAP_NAMES)) {
      if (MapIsGray(cfg.get(), record->bType)) table = MonoDithers;
    } else if (record->bType > 7) {
      return FALSE;
    } else if (record->bType == 4) {
      table = MonoDithers;
    }
    // The order decides: unnamed type 3 gets algorithm 1 even for class 7, and class 7 gets entry
    // 1 whatever bRender says. For example, unnamed type 4 with bRender 2 on class 9 sends
    // MonoDithers[2], which is 8, while bRender 5 fails.
    if (!HasEntries(cfg.get(), SECT_COLORMAP_NAMES) && record->bType == 3)
      algorithm = 1;
    else if (c == 7)
      algorithm = table[1];
    else if (record->bRender < sizeof ColorDithers)
      algorithm = table[record->bRender];
    else
      return FALSE;  // no algorithm for this rendering index
  }
  return PCLSetDither(cc->pdl, algorithm);
}

BOOL SetColorMap(DRVCCSTATE* cc, const CCRECORD* record, LONG c) {
  if (!cc || !cc->pdl || !record) return FALSE;
  LoadedCfg cfg(PDL_Devmode(cc->pdl));
  if (!cfg.get()) return FALSE;
  if (HasEntries(cfg.get(), SECT_COLORMAP_CODES)) {
    SectRef codes(cfg.get(), SECT_COLORMAP_CODES);
    LONG v = -1;
    // The result is judged after WriteCID, so the pixel encoding goes out even for a colour map
    // the configuration does not know.
    const bool known = EntryNumber(codes, record->bType, &v);
    if (!WriteCID(cc, c, FALSE)) return FALSE;
    if (!known) return FALSE;  // no such colour map
    if (v == -1) return TRUE;
    const BYTE b = static_cast<BYTE>(v);
    return WriteColorMap(cc->pdl, &b);
  }
  // The palette's pixel encoding is declared even without a colour map.
  if (!WriteCID(cc, c, FALSE)) return FALSE;
  if (record->bType == 3 || record->bType > 7) return TRUE;
  return WriteColorMap(cc->pdl, &PCLColorMaps[record->bType]);
}

void PDL_InitPalette(DRVCCSTATE* cc, const CCRECORD* record, LONG c) {
  if (!cc || !cc->pdl || !ValidClass(c)) return;
  ENVDEVMODE* dm = PDL_Devmode(cc->pdl);
  HT_LoadCfg(dm);
  // Selecting comes first so that the settings below apply to this palette; saving it under the
  // same number comes last, once they are complete.
  WriteColorPaletteSelect(cc->pdl, c);
  if (record) {
    SetRendAlg(cc, record, c);
    SetColorMap(cc, record, c);
    // Lightness and saturation are stored around a neutral 100, which sends nothing. A stored 120
    // is sent as 20, and 90 as -10, the byte 0xF6.
    if (record->bLightness != 100) WriteColorLightness(cc->pdl, static_cast<BYTE>(record->bLightness - 100));
    if (record->bSaturation != 100) WriteColorSaturation(cc->pdl, static_cast<BYTE>(record->bSaturation - 100));
  } else {
    WriteCID(cc, c, FALSE);
  }
  // Gamma is kept in thousandths; no positive value means none.
  const LONG gamma = dm ? dm->priv.sGamma : 0;
  // A gamma of 1800 is passed as 1 and 800, and 1050 as 1 and 50: the second number counts
  // thousandths, not decimal digits.
  if (gamma > 0) WriteColorGamma(cc->pdl, gamma / 1000, gamma % 1000);
  WriteColorPaletteSave(cc->pdl, c);
  if (cc->pPaletteInit) cc->pPaletteInit[c] = 1;
}

// ---- Object classes -----------------------------------------------------------------

BOOL DRVCC_SetColorCorrect(DRVCCSTATE* cc, LONG c) {
  if (!cc || !cc->pdl || !ValidClass(c)) return FALSE;
  ENVDEVMODE* dm = PDL_Devmode(cc->pdl);
  if (!dm) return FALSE;
  const CCRECORD* record = DRVCC_RecordOf(dm, c);
  if (!PDL_IsColor(cc->pdl)) {
    DITHERLIST* list = cc->ppDitherList ? *cc->ppDitherList : nullptr;
    // Read before the selection, which may replace the current dither; the comparison below needs
    // the old one.
    const DITHER* before = HT_CurrentDither();
    const DITHER* d = DRVHT_SelectDither(cc->pdl->pHost, list, record->bRender);
    // The printer's gray pattern is a cell of the dither it was made with:
    // under another dither the same gray level is another pattern.
    if (d != before && cc->pdl->pLastPatternKey) *cc->pdl->pLastPatternKey = 0;
    return d != nullptr;
  }
  PDL_PrepPaletteSelect(cc);
  // A palette already built on this page is selected again, which spares sending its settings.
  if (PDL_PalInitialized(cc, c)) return PDL_SelectPalette(cc, c);
  // Classes 6 and 8 pass no record, so PDL_InitPalette sends their raster command without dither,
  // colour map, lightness or saturation.
  PDL_InitPalette(cc, (c == 6 || c == 8) ? nullptr : record, c);
  return TRUE;
}

BOOL DRVCC_SetObjectType(DRVCCSTATE* cc, LONG c) {
  if (!cc || !cc->pdl || !PDL_IsBound(cc->pdl) || !ValidClass(c)) return FALSE;
  // Nothing is sent for the current class. A view without a class byte cannot tell, and sets the
  // class again at each call.
  if (cc->pColorClass && *cc->pColorClass == c) return TRUE;
  *cc->pdl->pStateBits &= ~static_cast<DWORD>(PDLSB_FORECOLOR | PDLSB_FILLTYPE | PDLSB_PEN | PDLSB_PENCOLOR);
  // The colour, fill and pen bits are already cleared here and stay so on failure. The class byte
  // then keeps its old value, so the next call for c tries again.
  if (!DRVCC_SetColorCorrect(cc, c)) return FALSE;
  if (cc->pColorClass) *cc->pColorClass = static_cast<BYTE>(c);
  return TRUE;
}

BOOL DRVCC_Initialize(DRVCCSTATE* cc) {
  if (!cc || !cc->pdl) return FALSE;
  PDL_InitColorCorrect(cc);
  return TRUE;
}

BOOL DRVCC_AllObjectsGrayscale(ENVDEVMODE* dm) {
  if (!dm) return FALSE;
  LoadedCfg cfg(dm);
  if (!cfg.get()) return FALSE;
  const ENVPRIVATE& p = dm->priv;
  if (HasEntries(cfg.get(), SECT_COLORMAP_NAMES)) {
    // Gray needs agreement of the records in use: the common one in mode 0, the three class
    // records in mode 1, where a single colour record gives FALSE.
    if (p.sColorMode == 0) return MapIsGray(cfg.get(), p.ccAll.bType);
    if (p.sColorMode == 1)
      return MapIsGray(cfg.get(), p.ccClass[0].bType) && MapIsGray(cfg.get(), p.ccClass[1].bType) &&
             MapIsGray(cfg.get(), p.ccClass[2].bType);
    return FALSE;
  }
  if (p.sColorMode == 0) return p.ccAll.bType == 4;
  if (p.sColorMode == 1) return p.ccClass[0].bType == 4 && p.ccClass[1].bType == 4 && p.ccClass[2].bType == 4;
  return TRUE;
}
