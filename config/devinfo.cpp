#include "config/devinfo.h"

#include <cstring>
#include <utility>

#include "config/cfgsection.h"
#include "config/drvmem.h"
#include "config/oembridge.h"
#include "plat/memory.h"
#include "plat/strings.h"

HGLOBAL hCfg = nullptr;
char* CfgModel = nullptr;

namespace {

// Set while the plug-in bridge loads a configuration. The plug-in may look at
// the new configuration through the settings interface before it gives its
// verdict; those lookups must use the block the bridge has just put into the
// devmode instead of starting another load.
bool g_loading = false;

const WCHAR kDefaultPlugIn[] = u"Orrisvc.DLL";

// dmOrientation values.
constexpr int kPortrait = 1;
constexpr int kLandscape = 2;

bool UsableBlock(HGLOBAL h) { return h && GlobalSize(h) >= CFGBINARY_SIZE; }

// The fixed block of the devmode's configuration, loaded when needed and
// locked for the life of the object.
class CfgRef {
 public:
  explicit CfgRef(ENVDEVMODE* dm) {
    if (!dm || !RetrieveDeviceInfo(dm)) return;
    h_ = CurrentCfgHandle(dm);
    if (h_) cfg_ = static_cast<CFGBINARY*>(GlobalLock(h_));
  }
  ~CfgRef() {
    if (cfg_) GlobalUnlock(h_);
  }
  CfgRef(const CfgRef&) = delete;
  CfgRef& operator=(const CfgRef&) = delete;
  CFGBINARY* get() const { return cfg_; }
  CFGBINARY* operator->() const { return cfg_; }
  explicit operator bool() const { return cfg_ != nullptr; }

 private:
  HGLOBAL h_ = nullptr;
  CFGBINARY* cfg_ = nullptr;
};


// The decimal value of a wide code text: leading blanks, an optional sign,
// then digits; 0 when there are none.
int WideTextValue(const SectRef& s, int i) {
  const DWORD n = s.wideLength(i);
  DWORD k = 0;
  while (k < n && (s.wideChar(i, k) == u' ' || s.wideChar(i, k) == u'\t')) ++k;
  bool negative = false;
  if (k < n && (s.wideChar(i, k) == u'-' || s.wideChar(i, k) == u'+'))
    negative = s.wideChar(i, k++) == u'-';
  LONGLONG v = 0;
  for (; k < n; ++k) {
    const WCHAR c = s.wideChar(i, k);
    if (c < u'0' || c > u'9') break;
    v = v * 10 + (c - u'0');
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  }
  return static_cast<int>(negative ? -v : v);
}

// The decimal value of the code text of entry "index" of a code section.
int SelectCode(ENVDEVMODE* dm, int index, int section) {
  CfgRef cfg(dm);
  if (!cfg) return 0;
  SectRef s(cfg.get(), section);
  if (!s.entry(index)) return 0;
  return WideTextValue(s, index);
}

// Copies the ANSI text of entry i into buf of bufBytes bytes, cut to
// bufBytes - 1 and terminated; the length copied.
int CopyAnsiEntry(const SectRef& s, int i, char* buf, int bufBytes) {
  if (!buf || bufBytes <= 0) return 0;
  DWORD n = s.ansiLength(i);
  if (n > static_cast<DWORD>(bufBytes - 1)) n = static_cast<DWORD>(bufBytes - 1);
  if (n) std::memcpy(buf, s.entry(i), n);
  buf[n] = 0;
  return static_cast<int>(n);
}

// One record of the paper geometry: paper i in portrait or, for landscape,
// record P + i.
bool PaperRecord(const SectRef& geo, int index, bool landscape, CFGPAPERGEOMETRY* out) {
  if (!geo || index < 0 || static_cast<DWORD>(index) >= geo.count()) return false;
  if (geo.size() != CFG_PAPER_GEOMETRY_ENTRY) return false;
  const DWORD record = (landscape ? geo.count() : 0) + static_cast<DWORD>(index);
  const ULONGLONG offset = static_cast<ULONGLONG>(record) * sizeof(CFGPAPERGEOMETRY);
  if (offset + sizeof(CFGPAPERGEOMETRY) > geo.total()) return false;
  std::memcpy(out, geo.data() + offset, sizeof *out);
  return true;
}

bool UseLandscapeRecord(const CFGBINARY* cfg, int orientation) {
  return orientation == kLandscape && cfg->hdr.wVersion > 8;
}

bool IsCustomIndex(const CFGBINARY* cfg, int index) {
  return index >= 0 && index == cfg->hdr.lCustPaperIndex;
}

// The devmode's custom paper size, a zero width or length first taken from
// the custom paper's portrait record.
void CustomSize(ENVDEVMODE* dm, const CFGPAPERGEOMETRY& portrait, LONG* width, LONG* length) {
  if (dm->priv.wCustWidth == 0) dm->priv.wCustWidth = static_cast<WORD>(portrait.lWidth);
  if (dm->priv.wCustLength == 0) dm->priv.wCustLength = static_cast<WORD>(portrait.lLength);
  *width = dm->priv.wCustWidth;
  *length = dm->priv.wCustLength;
}

LONG NotNegative(LONG v) { return v < 0 ? 0 : v; }

template <typename T>
void Put(T* out, T value) {
  if (out) *out = value;
}

// Section 12's entry of the devmode's resolution.
bool DevResolution(const CFGBINARY* cfg, const ENVDEVMODE* dm, CFGRESOLUTION* out) {
  SectRef res(cfg, SECT_RES_VALUES);
  const BYTE* p = res.entry(dm->priv.wResolution);
  if (!p || res.size() < sizeof(CFGRESOLUTION)) return false;
  std::memcpy(out, p, sizeof *out);
  return true;
}

}  // namespace

// ---- Cache ----------------------------------------------------------------

HGLOBAL CurrentCfgHandle(const ENVDEVMODE* dm) {
  if (!dm) return nullptr;
  HGLOBAL h = dm->priv.hCfg;
  if (!h) return nullptr;
  if (h == hCfg) return UsableBlock(h) ? h : nullptr;
  // While the bridge loads, the devmode carries the new block, which is
  // not the process's configuration yet.
  if (g_loading && !hCfg) return UsableBlock(h) ? h : nullptr;
  return nullptr;
}

BOOL RetrieveDeviceInfo(ENVDEVMODE* dm, void*) {
  if (!dm) return FALSE;
  if (g_loading) return CurrentCfgHandle(dm) != nullptr;
  if (hCfg && ValidCfgModel(dm)) {
    dm->priv.hCfg = hCfg;
    return TRUE;
  }
  DiscardDeviceInfo(dm);
  dm->priv.hCfg = nullptr;

  g_loading = true;
  BOOL result = OEMGetConfig(dm, 0);
  g_loading = false;

  HGLOBAL block = dm->priv.hCfg;
  if (!block) return FALSE;
  if (!UsableBlock(block)) {
    // Not a configuration block: give it back and keep nothing.
    GlobalFree(block);
    dm->priv.hCfg = nullptr;
    return FALSE;
  }
  hCfg = block;
  if (result) {
    auto* cfg = static_cast<CFGBINARY*>(GlobalLock(block));
    result = cfg && SetCfgModel(cfg);
    if (cfg) GlobalUnlock(block);
  }
  BuildTreeConfig(dm);
  if (!result) DiscardDeviceInfo(dm);
  return result;
}

void DiscardDeviceInfo(ENVDEVMODE* dm) {
  if (hCfg) {
    if (auto* cfg = static_cast<CFGBINARY*>(GlobalLock(hCfg))) {
      FreeSectionHandles(cfg->aSectInfo, SECT_COUNT);
      GlobalUnlock(hCfg);
    }
    GlobalFree(hCfg);
    hCfg = nullptr;
  }
  // The model name belongs to the configuration just freed.
  if (CfgModel) {
    DrvFree(CfgModel);
    CfgModel = nullptr;
  }
  if (dm) dm->priv.hCfg = nullptr;
}

BOOL ValidCfgModel(const ENVDEVMODE* dm) {
  // The devmode keeps at most 32 bytes of the name, so the comparison goes
  // over those 32 bytes: a longer model name still matches its own devmodes.
  return dm && CfgModel && ENV_ModelEquals(dm, CfgModel);
}

BOOL SetCfgModel(const CFGBINARY* cfg) {
  if (CfgModel) {
    DrvFree(CfgModel);
    CfgModel = nullptr;
  }
  SectRef model(cfg, SECT_MODEL);
  const DWORD n = model.ansiLength(0);
  if (n == 0) return FALSE;
  auto* copy = static_cast<char*>(DrvAlloc(n + 1));
  if (!copy) return FALSE;
  std::memcpy(copy, model.entry(0), n);
  copy[n] = 0;
  CfgModel = copy;
  return TRUE;
}

int BuildTreeConfig(ENVDEVMODE*) { return 1; }

// ---- Plug-in library name ---------------------------------------------------

int GetPlugInName(ENVDEVMODE* dm, LPWSTR buf) {
  if (!buf) return 0;
  buf[0] = 0;
  CfgRef cfg(dm);
  if (!cfg) return 0;
  SectRef name(cfg.get(), SECT_PLUGIN);
  DWORD n = name.wideLength(0);
  if (!name || n == 0) return GetDefaultPlugInName(buf, PLUGIN_NAME_CHARS + 1);
  if (n > PLUGIN_NAME_CHARS) n = PLUGIN_NAME_CHARS;
  for (DWORD k = 0; k < n; ++k) buf[k] = name.wideChar(0, k);
  buf[n] = 0;
  return static_cast<int>(n);
}

int GetDefaultPlugInName(LPWSTR buf, int cch) {
  const int len = static_cast<int>(sizeof kDefaultPlugIn / sizeof kDefaultPlugIn[0]) - 1;
  if (!buf || cch < len + 1) return 0;
  std::memcpy(buf, kDefaultPlugIn, sizeof kDefaultPlugIn);
  return len;
}

// ---- Section access -----------------------------------------------------------

SECTINFO* GetAndLockSection(ENVDEVMODE* dm, int section) {
  if (!dm || section < 0 || section >= SECT_COUNT || !RetrieveDeviceInfo(dm)) return nullptr;
  HGLOBAL h = CurrentCfgHandle(dm);
  auto* cfg = h ? static_cast<CFGBINARY*>(GlobalLock(h)) : nullptr;
  return cfg ? &cfg->aSectInfo[section] : nullptr;
}

void ReleaseSectionLock(ENVDEVMODE* dm) {
  if (HGLOBAL h = CurrentCfgHandle(dm)) GlobalUnlock(h);
}

void* GetAndHoldSectionData(ENVDEVMODE* dm, int index, int section) {
  CfgRef cfg(dm);
  if (!cfg || section < 0 || section >= SECT_COUNT || index < 0) return nullptr;
  const SECTINFO& s = cfg->aSectInfo[section];
  if (s.dwTotal == 0 || !s.hData || static_cast<DWORD>(index) >= s.dwCount) return nullptr;
  if (static_cast<ULONGLONG>(s.dwCount) * s.dwSize > s.dwTotal) return nullptr;
  if (GlobalSize(s.hData) < s.dwTotal) return nullptr;
  auto* p = static_cast<BYTE*>(GlobalLock(s.hData));
  return p ? p + static_cast<DWORD>(index) * s.dwSize : nullptr;
}

void ReleaseSectionData(ENVDEVMODE* dm, int section) {
  if (section < 0 || section >= SECT_COUNT) return;
  // Without loading: a section held from a configuration that has been
  // discarded since is gone with it.
  HGLOBAL h = CurrentCfgHandle(dm);
  auto* cfg = h ? static_cast<CFGBINARY*>(GlobalLock(h)) : nullptr;
  if (!cfg) return;
  if (HGLOBAL data = cfg->aSectInfo[section].hData) GlobalUnlock(data);
  GlobalUnlock(h);
}

// ---- Lookups ------------------------------------------------------------------------

int GetPaperIndex(ENVDEVMODE* dm, int paperId) {
  CfgRef cfg(dm);
  SectRef ids(cfg.get(), SECT_PAPER_IDS);
  for (DWORD i = 0; ids && i < ids.count(); ++i)
    if (ids.word(static_cast<int>(i), -1) == paperId) return static_cast<int>(i);
  return 0;
}

int GetPaperID(ENVDEVMODE* dm, int index) {
  CfgRef cfg(dm);
  SectRef ids(cfg.get(), SECT_PAPER_IDS);
  return ids.word(index, 0);
}

int GetTrayIndex(ENVDEVMODE* dm, int trayId) {
  CfgRef cfg(dm);
  SectRef ids(cfg.get(), SECT_TRAY_IDS);
  for (DWORD i = 0; ids && i < ids.count(); ++i)
    if (ids.word(static_cast<int>(i), -1) == trayId) return static_cast<int>(i);
  return 0;
}

int GetPaperSelect(ENVDEVMODE* dm, int index, char* buf, int maxChars) {
  if (buf && maxChars >= 0) buf[0] = 0;
  CfgRef cfg(dm);
  if (!cfg) return 0;
  SectRef codes(cfg.get(), SECT_PAPER_CODES);
  if (!codes.entry(index)) return 0;
  if (buf && maxChars > 0) {
    WCHAR wide[256];
    DWORD n = codes.wideLength(index);
    if (n > 255) n = 255;
    for (DWORD k = 0; k < n; ++k) wide[k] = codes.wideChar(index, k);
    wide[n] = 0;
    // maxChars + 1 bytes; a character that the code page cannot show takes
    // one byte, so the conversion cannot overrun.
    char narrow[256];
    const int got = WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
    int len = got > 0 ? got - 1 : 0;
    if (len > maxChars) len = maxChars;
    std::memcpy(buf, narrow, static_cast<size_t>(len));
    buf[len] = 0;
  }
  return WideTextValue(codes, index);
}

int GetTraySelect(ENVDEVMODE* dm, int index) { return SelectCode(dm, index, SECT_TRAY_CODES); }

int GetDstTraySelect(ENVDEVMODE* dm, int index) { return SelectCode(dm, index, SECT_BIN_CODES); }

int GetDstTrayStackOrder(ENVDEVMODE* dm, int index) {
  CfgRef cfg(dm);
  SectRef flags(cfg.get(), SECT_BIN_FLAGS);
  return (flags.word(index, 0) & BINFLAG_REVERSE) ? 1 : 0;
}

int GetDstTrayStapleDir(ENVDEVMODE* dm, int index) {
  CfgRef cfg(dm);
  SectRef flags(cfg.get(), SECT_BIN_FLAGS);
  return (flags.word(index, 0) & BINFLAG_STAPLE_BOTTOM) ? 1 : 0;
}

BOOL IsCustomPaperID(DWORD paperId) { return (paperId & 0xFFFF) == PAPERID_CUSTOM; }

BOOL IsCustomPaperIndex(ENVDEVMODE* dm, int index) {
  CfgRef cfg(dm);
  if (!cfg || index < 0) return FALSE;
  return index == cfg->hdr.lCustPaperIndex || index == cfg->hdr.lCustAliasIndex;
}

BOOL GetPaperDimensionsEx(ENVDEVMODE* dm, int index, LONG* width, LONG* length, LONG* printWidth,
                          LONG* printLength, LONG* left, LONG* top, int orientation) {
  CfgRef cfg(dm);
  if (!cfg) return FALSE;
  SectRef geo(cfg.get(), SECT_PAPER_GEOMETRY);
  CFGPAPERGEOMETRY rec;
  if (!PaperRecord(geo, index, false, &rec)) return FALSE;
  if (IsCustomIndex(cfg.get(), index)) {
    // The custom paper keeps the devmode's width as its width in every
    // orientation, like every other paper: only the printable area is
    // taken from the margins.
    LONG w, l;
    CustomSize(dm, rec, &w, &l);
    const LONG cl = cfg->hdr.lCustLeft, ct = cfg->hdr.lCustTop;
    const LONG cr = cfg->hdr.lCustRight, cb = cfg->hdr.lCustBottom;
    Put(width, w);
    Put(length, l);
    Put(printWidth, NotNegative(w - cl - cr));
    Put(printLength, NotNegative(l - ct - cb));
    Put(left, cl);
    Put(top, ct);
    return TRUE;
  }
  if (UseLandscapeRecord(cfg.get(), orientation) && !PaperRecord(geo, index, true, &rec))
    return FALSE;
  Put(width, rec.lWidth);
  Put(length, rec.lLength);
  Put(printWidth, rec.lPrintWidth);
  Put(printLength, rec.lPrintLength);
  Put(left, rec.lLeft);
  Put(top, rec.lTop);
  return TRUE;
}

BOOL GetPaperDimensions(ENVDEVMODE* dm, int index, LONG* width, LONG* length, LONG* printWidth,
                        LONG* printLength, LONG* left, LONG* top) {
  if (!dm) return FALSE;
  return GetPaperDimensionsEx(dm, index, width, length, printWidth, printLength, left, top,
                              dm->dm.dmOrientation);
}

BOOL CalcApproxPaperPixels(ENVDEVMODE* dm, int index, LONG* across, LONG* down, int orientation) {
  CfgRef cfg(dm);
  if (!cfg || index < 0) return FALSE;
  CFGRESOLUTION res;
  if (!DevResolution(cfg.get(), dm, &res)) return FALSE;
  SectRef geo(cfg.get(), SECT_PAPER_GEOMETRY);
  CFGPAPERGEOMETRY rec;
  if (!PaperRecord(geo, index, false, &rec)) return FALSE;
  LONG h, v;
  if (IsCustomIndex(cfg.get(), index)) {
    LONG w, l;
    CustomSize(dm, rec, &w, &l);
    if (orientation == kLandscape) std::swap(w, l);
    h = NotNegative(w - cfg->hdr.lCustLeft - cfg->hdr.lCustRight);
    v = NotNegative(l - cfg->hdr.lCustTop - cfg->hdr.lCustBottom);
  } else {
    if (UseLandscapeRecord(cfg.get(), orientation) && !PaperRecord(geo, index, true, &rec))
      return FALSE;
    // Both records measure the paper in portrait; the landscape page runs
    // across the printable length.
    h = orientation == kLandscape ? rec.lPrintLength : rec.lPrintWidth;
    v = orientation == kLandscape ? rec.lPrintWidth : rec.lPrintLength;
  }
  Put(across, static_cast<LONG>(static_cast<LONGLONG>(h) * res.dwXdpi / 720));
  Put(down, static_cast<LONG>(static_cast<LONGLONG>(v) * res.dwYdpi / 720));
  return TRUE;
}

BOOL GetPaperPixels(ENVDEVMODE* dm, int index, LONG* across, LONG* down, int orientation) {
  if (!dm || index < 0 || (!across && !down)) return FALSE;
  {
    CfgRef cfg(dm);
    if (!cfg) return FALSE;
    const DWORD papers = cfg->aSectInfo[SECT_PAPER_GEOMETRY].dwCount;
    const DWORD resolutions = cfg->aSectInfo[SECT_RES_VALUES].dwCount;
    const DWORD r = dm->priv.wResolution;
    // A resolution index beyond the list would pick another paper's pair.
    if (static_cast<DWORD>(index) >= papers || r >= resolutions) return FALSE;
    SectRef pix(cfg.get(), SECT_PAGE_PIXELS);
    if (pix && !IsCustomIndex(cfg.get(), index) && pix.size() == sizeof(CFGPIXELS)) {
      const ULONGLONG pair = static_cast<ULONGLONG>(index) * resolutions + r +
                             (orientation == kLandscape ? pix.count() : 0);
      if ((pair + 1) * sizeof(CFGPIXELS) <= pix.total()) {
        CFGPIXELS p;
        std::memcpy(&p, pix.data() + pair * sizeof(CFGPIXELS), sizeof p);
        if (p.cx != 0 && p.cy != 0) {
          Put(across, p.cx);
          Put(down, p.cy);
          return TRUE;
        }
      }
    }
  }
  return CalcApproxPaperPixels(dm, index, across, down, orientation);
}

int GetPaperIndexFromLengthAndWidthEx(ENVDEVMODE* dm, LONG width, LONG length, LONG tolerance) {
  CfgRef cfg(dm);
  if (!cfg) return -1;
  const DWORD papers = cfg->aSectInfo[SECT_PAPER_GEOMETRY].dwCount;
  for (DWORD i = 0; i < papers; ++i) {
    LONG w = 0, l = 0;
    if (!GetPaperDimensions(dm, static_cast<int>(i), &w, &l, nullptr, nullptr, nullptr, nullptr))
      continue;
    const LONGLONG dw = static_cast<LONGLONG>(width) - static_cast<LONGLONG>(w) * 254 / 720;
    const LONGLONG dl = static_cast<LONGLONG>(length) - static_cast<LONGLONG>(l) * 254 / 720;
    if ((dw < 0 ? -dw : dw) <= tolerance && (dl < 0 ? -dl : dl) <= tolerance)
      return static_cast<int>(i);
  }
  return -1;
}

int GetCustPaperMargins(ENVDEVMODE* dm, LONG* left, LONG* top, LONG* right, LONG* bottom) {
  CfgRef cfg(dm);
  if (!cfg) return 0;
  Put(left, static_cast<LONG>(cfg->hdr.lCustLeft));
  Put(top, static_cast<LONG>(cfg->hdr.lCustTop));
  Put(right, static_cast<LONG>(cfg->hdr.lCustRight));
  Put(bottom, static_cast<LONG>(cfg->hdr.lCustBottom));
  return 1;
}

int GetPDDVersionString(ENVDEVMODE* dm, char* buf) {
  if (!buf) return 0;
  buf[0] = 0;
  CfgRef cfg(dm);
  SectRef version(cfg.get(), SECT_FILE_VERSION);
  if (version.ansiLength(0) == 0) return 0;
  CopyAnsiEntry(version, 0, buf, PDD_VERSION_BYTES);
  return PDD_VERSION_BYTES;
}

int GetPJLOrientString(ENVDEVMODE* dm, char* buf, int bufBytes) {
  if (!buf || bufBytes <= 0) return 0;
  buf[0] = 0;
  if (!dm) return 0;
  int section;
  switch (dm->dm.dmOrientation) {
    case kPortrait: section = SECT_PORTRAIT_CMD; break;
    case kLandscape: section = SECT_LANDSCAPE_CMD; break;
    default: return 0;
  }
  CfgRef cfg(dm);
  SectRef cmd(cfg.get(), section);
  const DWORD n = cmd.ansiLength(0);
  // The command is sent as a whole or not at all.
  if (n == 0 || n >= static_cast<DWORD>(bufBytes)) return 0;
  return CopyAnsiEntry(cmd, 0, buf, bufBytes);
}

BOOL GetInsertionKey(ENVDEVMODE* dm, char* buf, int bufBytes) {
  if (!buf || bufBytes <= 0) return FALSE;
  buf[0] = 0;
  CfgRef cfg(dm);
  SectRef key(cfg.get(), SECT_INSERT_KEY);
  if (!key.entry(0)) return FALSE;
  CopyAnsiEntry(key, 0, buf, bufBytes);
  return TRUE;
}

BOOL GetInsertionCode(ENVDEVMODE* dm, int type, char* buf, int bufBytes) {
  if (!buf || bufBytes <= 0) return FALSE;
  buf[0] = 0;
  CfgRef cfg(dm);
  SectRef codes(cfg.get(), SECT_INSERT_CODES);
  if (!codes.entry(type)) return FALSE;
  CopyAnsiEntry(codes, type, buf, bufBytes);
  return TRUE;
}
