/*
 * Loads a printer's compiled configuration into one process-wide block and answers questions from
 * it. A getter builds a Cfg, which (if asked to load) runs RetrieveDeviceInfo, then locks the
 * block until the getter returns. RetrieveDeviceInfo keeps a held configuration when its model
 * fits the devmode; otherwise it discards it and loads again from printer data or a file, both of
 * which end in ReadStoredCfg. The block is shared through hCfg and also noted in the devmode, so
 * loading for another model replaces what earlier callers saw. List getters read sections through
 * SectRef and copy the results out, so callers hold no pointers into the block.
 */
#include "render/common/rcfg.h"

#include <cstring>

#include "config/cfgsection.h"
#include "config/devinfo.h"
#include "config/drvlib.h"
#include "config/drvmem.h"
#include "plat/files.h"
#include "plat/memory.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "render/common/prndata.h"

namespace gfx {

namespace {

// The printer data value that holds the stored form; LoadRegistryCfgInfo accepts it only as
// REG_BINARY.
const WCHAR kBddData[] = u"BDD_Data";

// Header offsets read by the getters.
static_assert(offsetof(CFGHEADER, dwEmulation) == 14);
// Offsets such as 31 and 51 are not multiples of four, so the header is packed. The stored bytes
// are copied straight over the structure, and a shifted field would be read from the wrong place.
static_assert(offsetof(CFGHEADER, lCustMinWidth) == 31);
static_assert(offsetof(CFGHEADER, lCustDefLength) == 51);
static_assert(offsetof(CFGHEADER, lCustLeft) == 55);
static_assert(offsetof(CFGHEADER, lCustBottom) == 67);
static_assert(offsetof(CFGHEADER, lCustPaperIndex) == 71);
static_assert(offsetof(CFGHEADER, bDefaultPitch) == 79);
static_assert(offsetof(CFGHEADER, dwFlags) == 80);
static_assert(offsetof(CFGHEADER, dwThroughput) == 84);

// The paper-locking flags by index.
const DWORD flags[5] = {CFG_LOCK_PAPER_BOOKLET, CFG_LOCK_PAPER_ZOOM, CFG_LOCK_PAPER_FITTOSIZE,
                        CFG_LOCK_PAPER_BINDMARGINS, CFG_LOCK_PAPER_NUP};
// Pins the first and last entry of the table that GetPaperLockingDefault indexes.
static_assert(CFG_LOCK_PAPER_BOOKLET == 0x800 && CFG_LOCK_PAPER_NUP == 0x8000);

// Added to the emulation by GetDefaultEmulation when the renderer section is not empty; it is not
// read from the header on its own.
constexpr DWORD kObjectStreamBit = 0x4000;
// Tested in the header's emulation value by IsColorDevice.
constexpr DWORD kColorBit = 0x8000;

// A locked view of a configuration block; with `load`, the devmode's
// configuration is loaded first, otherwise only the devmode's own handle is
// used (and only while it is the process's configuration).
class Cfg {
 public:
  // Each failure leaves cfg_ null, so users test the object before using ->. Loading comes before
  // the handle is fetched because it may replace the configuration.
  Cfg(ENVDEVMODE* dm, bool load) {
    if (!dm) return;
    if (load && !gfx::RetrieveDeviceInfo(dm, nullptr)) return;
    h_ = CurrentCfgHandle(dm);
    if (h_) cfg_ = static_cast<CFGBINARY*>(GlobalLock(h_));
  }
  ~Cfg() {
    // Unlocks only what was locked. Pointers taken from the configuration, including those in a
    // SectRef, must not be used after this.
    if (cfg_) GlobalUnlock(h_);
  }
  // A copy would unlock the same block a second time.
  Cfg(const Cfg&) = delete;
  Cfg& operator=(const Cfg&) = delete;
  const CFGBINARY* get() const { return cfg_; }
  const CFGBINARY* operator->() const { return cfg_; }
  explicit operator bool() const { return cfg_ != nullptr; }

 private:
  HGLOBAL h_ = nullptr;
  CFGBINARY* cfg_ = nullptr;
};

BOOL FlagOf(ENVDEVMODE* dm, DWORD mask) {
  Cfg cfg(dm, true);
  // The comparison turns the masked bits into TRUE or FALSE. With several bits in mask, one set
  // bit is enough.
  return cfg && (cfg->hdr.dwFlags & mask) != 0;
}

// The data file path of the devmode's device record, or null.
LPCWSTR DeviceRecordDataFile(const ENVDEVMODE* dm) {
  const BYTE* record = static_cast<const BYTE*>(dm->priv.pDevRecord);
  if (!record) return nullptr;
  LPCWSTR path = nullptr;
  // Copied bytewise because offset 20 is not aligned for an 8-byte pointer.
  std::memcpy(&path, record + PDEV_DATAFILE_OFFSET, sizeof path);
  return path;
}

// A new zero-filled fixed block, or null.
HGLOBAL NewFixedBlock() { return GlobalAlloc(GHND, CFGBINARY_SIZE); }

// Takes the block as the process's configuration and the devmode's.
void Adopt(ENVDEVMODE* dm, HGLOBAL block) {
  // Overwrites hCfg without freeing what it held. The loaders come here only after ReuseHeld found
  // hCfg empty, so no block is lost.
  hCfg = block;
  dm->priv.hCfg = block;
}

// Reuse of a configuration already held.
bool ReuseHeld(ENVDEVMODE* dm) {
  // Does not compare models; that is done by RetrieveDeviceInfo beforehand. A loader called
  // directly takes over whatever configuration is held.
  if (!hCfg) return false;
  dm->priv.hCfg = hCfg;
  return true;
}

// Copies at most `slotBytes` bytes of each entry into slots of that size.
void CopyEntries(const SectRef& s, BYTE* out, DWORD slotBytes, DWORD slots, bool terminate) {
  // Slots past the last entry are left untouched, so a caller that reads them must clear them
  // first.
  const DWORD n = s.count() < slots ? s.count() : slots;
  for (DWORD i = 0; i < n; ++i) {
    BYTE* slot = out + i * slotBytes;
    std::memset(slot, 0, slotBytes);
    DWORD take = s.size() < slotBytes ? s.size() : slotBytes;
    // Keeps the last character of the slot zero. With 48-byte slots an entry of 64 bytes is cut to
    // 46; without terminate it would fill all 48.
    if (terminate && take > slotBytes - sizeof(WCHAR)) take = slotBytes - sizeof(WCHAR);
    std::memcpy(slot, s.entry(static_cast<int>(i)), take);
  }
}

}  // namespace

// ---- Loading ----------------------------------------------------------------

BOOL ReadStoredCfg(CFGBINARY* cfg, const BYTE* bytes, DWORD size) {
  // The size test also keeps the subtraction passed to CheckCfgBinary from wrapping below zero.
  if (!cfg || !bytes || size < CFGBINARY_SIZE) return FALSE;
  // Everything is checked before a block is allocated: the descriptors must
  // be consistent and their totals must lie within the stored bytes.
  CFGBINARY loaded;
  // Work goes on in a local copy, so cfg stays as it was until every section is filled.
  std::memcpy(&loaded, bytes, CFGBINARY_SIZE);
  if (!CheckCfgBinary(&loaded, size - CFGBINARY_SIZE)) return FALSE;
  loaded.hdr.dwReserved0 = 0;
  // The handles are allocated first and then locked, since the copy loop below writes through
  // pData.
  BOOL ok = AllocSectionHandles(loaded.aSectInfo, SECT_COUNT) &&
            LockSectionHandles(loaded.aSectInfo, SECT_COUNT);
  // Section data follows the fixed part without gaps, in index order, and empty sections take no
  // bytes. With totals 100, 0 and 40, the third section starts 100 bytes after the fixed part.
  DWORD pos = CFGBINARY_SIZE;
  for (int i = 0; ok && i < SECT_COUNT; ++i) {
    const SECTINFO& s = loaded.aSectInfo[i];
    if (s.dwTotal == 0) continue;
    std::memcpy(s.pData, bytes + pos, s.dwTotal);
    pos += s.dwTotal;
  }
  // Runs on failure as well, so that the blocks are unlocked before they are freed.
  UnlockSectionHandles(loaded.aSectInfo, SECT_COUNT);
  if (!ok) {
    FreeSectionHandles(loaded.aSectInfo, SECT_COUNT);
    return FALSE;
  }
  // Hands the section handles over to cfg, which owns them from here on. What cfg held before is
  // overwritten, not freed, so the loaders pass a new zeroed block.
  std::memcpy(cfg, &loaded, CFGBINARY_SIZE);
  return TRUE;
}

BOOL ReadCfgBinary(CFGBINARY* cfg, LPCWSTR fileName) {
  if (!cfg || !fileName || !fileName[0]) return FALSE;
  void* view = nullptr;
  void* data = nullptr;
  DWORD size = 0;
  if (!MAPFILE(fileName, &view, &data, &size)) return FALSE;
  // The contents are copied into separate blocks, so the view can be unmapped whether or not the
  // read succeeded.
  const BOOL ok = ReadStoredCfg(cfg, static_cast<const BYTE*>(data), size);
  UnmapViewOfFile(view);
  return ok;
}

// The second argument is not used: the value is found through the devmode's printer handle.
BOOL LoadRegistryCfgInfo(ENVDEVMODE* dm, LPCWSTR) {
  if (!dm) return FALSE;
  if (ReuseHeld(dm)) return TRUE;
  DWORD type = 0, size = 0;
  auto* value = static_cast<BYTE*>(DRVLIB_GetPrinterData(dm->priv.hPrinter, kBddData, &type, &size));
  if (!value) return FALSE;
  HGLOBAL block = NewFixedBlock();
  auto* cfg = block ? static_cast<CFGBINARY*>(GlobalLock(block)) : nullptr;
  // The conditions run in order, so the bytes are interpreted only when the block is locked and
  // the value is binary.
  const BOOL ok = cfg && type == REG_BINARY && ReadStoredCfg(cfg, value, size);
  if (cfg) GlobalUnlock(block);
  DrvFree(value);
  if (!ok) {
    // ReadStoredCfg has already freed its sections on failure, so only the fixed block is left to
    // free.
    if (block) GlobalFree(block);
    return FALSE;
  }
  Adopt(dm, block);
  return TRUE;
}

BOOL LoadFileCfgInfo(ENVDEVMODE* dm, LPCWSTR dataFile) {
  if (!dm) return FALSE;
  if (ReuseHeld(dm)) return TRUE;
  WCHAR name[CFG_NAME_CHARS];
  // The file name is derived from the data file path before anything is allocated, so a failure
  // here needs no cleanup.
  if (!MakeCfgBinaryName(dataFile, name, CFG_NAME_CHARS, 1)) return FALSE;
  HGLOBAL block = NewFixedBlock();
  auto* cfg = block ? static_cast<CFGBINARY*>(GlobalLock(block)) : nullptr;
  const BOOL ok = cfg && gfx::ReadCfgBinary(cfg, name);
  if (cfg) GlobalUnlock(block);
  if (!ok) {
    if (block) GlobalFree(block);
    return FALSE;
  }
  // The block becomes visible to the process only after it is complete and unlocked.
  Adopt(dm, block);
  return TRUE;
}

BOOL LoadCfgInfo(ENVDEVMODE* dm, LPCWSTR dataFile) {
  if (!dm) return FALSE;
  // Only the file branch makes use of dataFile; the printer data branch ignores it.
  switch (dm->priv.wWinVersion) {
    case WINVER_NT4:
    case WINVER_WIN2K:
    case WINVER_WINXP:
      return LoadRegistryCfgInfo(dm, dataFile);
    default:
      return LoadFileCfgInfo(dm, dataFile);
  }
}

BOOL RetrieveDeviceInfo(ENVDEVMODE* dm, LPCWSTR dataFile) {
  if (!dm) return FALSE;
  if (hCfg) {
    // Same model: the held block is only noted in the devmode, with no reading at all. This is the
    // usual path when several getters are called in a row.
    if (ValidCfgModel(dm)) {
      dm->priv.hCfg = hCfg;
      return TRUE;
    }
    DiscardDeviceInfo(dm);
  }
  // An explicit path wins over the device record's. With neither, no load is tried, even for
  // versions that read printer data.
  LPCWSTR path = dataFile ? dataFile : DeviceRecordDataFile(dm);
  if (path) LoadCfgInfo(dm, path);
  // Success is judged by hCfg and not by the loader's result. The devmode's handle is cleared so
  // that it does not keep pointing at a discarded block.
  if (!hCfg) {
    dm->priv.hCfg = nullptr;
    return FALSE;
  }
  auto* cfg = static_cast<const CFGBINARY*>(GlobalLock(hCfg));
  // Records the model of the new configuration for the check on the next call. If that fails, the
  // configuration is given up again, since it could not be matched to a devmode later.
  const BOOL named = cfg && SetCfgModel(cfg);
  if (cfg) GlobalUnlock(hCfg);
  if (!named) {
    DiscardDeviceInfo(dm);
    return FALSE;
  }
  return TRUE;
}

// ---- Flags ----------------------------------------------------------------

BOOL IsCfgFlagSet(ENVDEVMODE* dm, DWORD mask) {
  // An empty mask is answered before anything is loaded.
  if (!dm || !mask) return FALSE;
  return FlagOf(dm, mask);
}
BOOL GetDuplexSupport(ENVDEVMODE* dm) { return IsCfgFlagSet(dm, CFG_DUPLEX); }
BOOL GetCollateSupport(ENVDEVMODE* dm) { return IsCfgFlagSet(dm, CFG_COLLATE); }
BOOL GetDefaultTextClip(ENVDEVMODE* dm) { return IsCfgFlagSet(dm, CFG_TEXT_CLIPPING); }
BOOL GetLandscapeReversal(ENVDEVMODE* dm) { return IsCfgFlagSet(dm, CFG_LANDSCAPE_MINUS90); }
BOOL GetHideROMFontFlag(ENVDEVMODE* dm) { return IsCfgFlagSet(dm, CFG_HIDE_ROM_FONTS); }
BOOL GetMonoDitherDefault(ENVDEVMODE* dm) { return IsCfgFlagSet(dm, CFG_PRINTER_HALFTONE_DEFAULT); }
BOOL GetDeviceScaling(ENVDEVMODE* dm) { return IsCfgFlagSet(dm, CFG_DRIVER_SCALING); }
BOOL GetDeviceTranslation(ENVDEVMODE* dm) { return IsCfgFlagSet(dm, CFG_DRIVER_TRANSLATION); }
BOOL GetDriver_FillTraps(ENVDEVMODE* dm) { return IsCfgFlagSet(dm, CFG_DRIVER_FILLTRAPS); }
// The bits as the description compiles them ("StrokeTraps:" 0x200000,
// "RasterRotation:" 0x100000).
BOOL GetDriver_StrokeTraps(ENVDEVMODE* dm) { return IsCfgFlagSet(dm, CFG_DRIVER_STROKETRAPS); }
BOOL GetDriver_RastRotate(ENVDEVMODE* dm) { return IsCfgFlagSet(dm, CFG_DRIVER_RASTERROTATION); }
BOOL GetDriver_LoadBalance(ENVDEVMODE* dm) { return IsCfgFlagSet(dm, CFG_LOAD_BALANCING); }

BOOL GetPaperLockingDefault(ENVDEVMODE* dm, int index) {
  // The range must match the five entries of flags: index 0 tests 0x800 and index 4 tests 0x8000.
  if (index < 0 || index > 4) return FALSE;
  return IsCfgFlagSet(dm, flags[index]);
}

BOOL GetApplyButtonVisibility(ENVDEVMODE* dm, BOOL inPrinterFolder) {
  Cfg cfg(dm, true);
  if (!cfg) return inPrinterFolder;
  // Once a configuration is available, its flag for the given place decides, so the result may
  // differ from the argument.
  const DWORD mask = inPrinterFolder ? CFG_APPLY_IN_PRINTERS : CFG_APPLY_IN_APPS;
  return (cfg->hdr.dwFlags & mask) != 0;
}

int GetStapler(ENVDEVMODE* dm) {
  // Nothing is loaded here, so 0 also means that the devmode has no current configuration yet.
  Cfg cfg(dm, false);
  return cfg && (cfg->hdr.dwFlags & CFG_STAPLER) ? 1 : 0;
}

// ---- Header values ------------------------------------------------------------

BOOL IsColorDevice(ENVDEVMODE* dm) {
  Cfg cfg(dm, true);
  return cfg && (cfg->hdr.dwEmulation & kColorBit) != 0;
}

DWORD GetDefaultEmulation(ENVDEVMODE* dm) {
  Cfg cfg(dm, true);
  if (!cfg) return 0;
  DWORD emulation = cfg->hdr.dwEmulation;
  // A header value of 0x8002 with a renderer section gives 0xC002. The bit is set only in the
  // result, not in the shared configuration.
  if (cfg->aSectInfo[SECT_RENDERER].dwTotal != 0) emulation |= kObjectStreamBit;
  return emulation;
}

int GetDefaultFontSize(ENVDEVMODE* dm) {
  Cfg cfg(dm, true);
  // The stored byte is returned unchanged; 0 also stands for no configuration.
  return cfg ? cfg->hdr.bDefaultPitch : 0;
}

DWORD GetPrintRate(ENVDEVMODE* dm) {
  // Does not trigger a load, so the result depends on whether one has already taken place for this
  // devmode.
  Cfg cfg(dm, false);
  return cfg ? cfg->hdr.dwThroughput : 0;
}

BOOL GetCustPaperLimits(ENVDEVMODE* dm, LONG* minWidth, LONG* maxWidth, LONG* minLength,
                        LONG* maxLength, LONG* defWidth, LONG* defLength) {
  LONG v[6] = {};
  Cfg cfg(dm, true);
  // An index of -1 means that the configuration has no custom paper; the limits then stay 0.
  if (cfg && cfg->hdr.lCustPaperIndex != -1) {
    v[0] = cfg->hdr.lCustMinWidth;
    v[1] = cfg->hdr.lCustMaxWidth;
    v[2] = cfg->hdr.lCustMinLength;
    v[3] = cfg->hdr.lCustMaxLength;
    v[4] = cfg->hdr.lCustDefWidth;
    v[5] = cfg->hdr.lCustDefLength;
  }
  LONG* out[6] = {minWidth, maxWidth, minLength, maxLength, defWidth, defLength};
  for (int i = 0; i < 6; ++i)
    if (out[i]) *out[i] = v[i];
  // All given outputs are written in every case. TRUE with zeros means a configuration without
  // custom paper, FALSE means no configuration.
  return cfg ? TRUE : FALSE;
}

int GetModelName(ENVDEVMODE* dm) {
  Cfg cfg(dm, true);
  if (!cfg) return 0;
  SectRef model(cfg.get(), SECT_MODEL);
  DWORD n = model.ansiLength(0);
  // Cuts the name to 32 characters, so a name of 40 is stored and reported as 32.
  if (n > static_cast<DWORD>(MODEL_NAME_CHARS)) n = MODEL_NAME_CHARS;
  // Cleared in full first, so a shorter name does not keep the tail of the previous one.
  std::memset(dm->priv.szModel, 0, sizeof dm->priv.szModel);
  if (n) std::memcpy(dm->priv.szModel, model.entry(0), n);
  return static_cast<int>(n);
}

int GetDefaultFontMapping(ENVDEVMODE* dm) {
  Cfg cfg(dm, true);
  if (!cfg) return 0;
  SectRef ids(cfg.get(), SECT_FONTMAP_IDS);
  // lDefault is a position in the section, not an id; the id is the word found there.
  if (ids) return ids.word(cfg->aSectInfo[SECT_FONTMAP_IDS].lDefault, 0);
  const WORD emulation = dm->priv.wEmulation;
  // Without the section the devmode's emulation decides: 1 for GDI with or without colour, 0 for
  // everything else.
  return emulation == EMU_GDI || emulation == (EMU_GDI | EMU_COLOR) ? 1 : 0;
}

int GetDefaultDownloadMethod(ENVDEVMODE* dm) {
  Cfg cfg(dm, true);
  if (!cfg) return 0;
  SectRef ids(cfg.get(), SECT_DOWNLOAD_IDS);
  // As with font mapping, lDefault picks the entry, but there is no fallback by emulation.
  return ids.word(cfg->aSectInfo[SECT_DOWNLOAD_IDS].lDefault, 0);
}

// ---- Lists ------------------------------------------------------------------

int GetPaperList(ENVDEVMODE* dm, WORD* ids, LONG* sizes, WCHAR* names, int* def, DWORD capacity) {
  Cfg cfg(dm, true);
  if (!cfg) return 0;
  SectRef idSect(cfg.get(), SECT_PAPER_IDS);
  SectRef nameSect(cfg.get(), SECT_PAPER_NAMES);
  SectRef geo(cfg.get(), SECT_PAPER_GEOMETRY);
  const DWORD count = idSect.count();
  // Only the filling is limited. The full count is returned, so a call with capacity 0 tells how
  // large the arrays must be.
  const DWORD n = count < capacity ? count : capacity;
  for (DWORD i = 0; i < n; ++i) {
    const int k = static_cast<int>(i);
    if (ids) ids[i] = static_cast<WORD>(idSect.word(k, 0));
    if (sizes) {
      LONG w = 0, l = 0;
      // The custom paper's size comes from the devmode, as it is the user's setting and not part
      // of the configuration.
      if (k == cfg->hdr.lCustPaperIndex) {
        w = dm->priv.wCustWidth;
        l = dm->priv.wCustLength;
      } else if (geo && geo.size() == CFG_PAPER_GEOMETRY_ENTRY && i < geo.count() &&
                 (static_cast<ULONGLONG>(i) + 1) * sizeof(CFGPAPERGEOMETRY) <= geo.total()) {
        // The section holds every paper's portrait record, then every
        // landscape record: paper k's portrait record is the k-th record.
        CFGPAPERGEOMETRY g;
        // geo.entry(k) would not do: an entry spans two records, so entry 1 starts at the third
        // record, which is paper 2's portrait record.
        std::memcpy(&g, geo.data() + static_cast<size_t>(i) * sizeof(CFGPAPERGEOMETRY), sizeof g);
        w = g.lWidth;
        l = g.lLength;
      }
      sizes[2 * i] = w;
      sizes[2 * i + 1] = l;
    }
    if (names) {
      // Stepped in bytes, since the slot size is given in bytes: paper 2 starts at byte 256, which
      // is character 128.
      BYTE* slot = reinterpret_cast<BYTE*>(names) + i * PAPER_NAME_BYTES;
      std::memset(slot, 0, PAPER_NAME_BYTES);
      if (const BYTE* p = nameSect.entry(k)) {
        // At most 126 of the 128 bytes are copied, so the zeroed last character ends the name. A
        // paper without a name keeps an empty slot.
        DWORD take = nameSect.size() < PAPER_NAME_BYTES - sizeof(WCHAR) ? nameSect.size()
                                                                         : PAPER_NAME_BYTES - sizeof(WCHAR);
        std::memcpy(slot, p, take);
      }
    }
  }
  // Written regardless of capacity, so the default may lie beyond the entries filled.
  if (def) *def = cfg->aSectInfo[SECT_PAPER_IDS].lDefault;
  return static_cast<int>(count);
}

int GetBinList(ENVDEVMODE* dm, WORD* ids, WCHAR* names, int* def, DWORD capacity) {
  Cfg cfg(dm, true);
  if (!cfg) return 0;
  SectRef idSect(cfg.get(), SECT_TRAY_IDS);
  SectRef nameSect(cfg.get(), SECT_TRAY_NAMES);
  // The names set the count here, unlike in GetPaperList, where the ids do. Without tray names the
  // list is empty even if ids exist.
  const DWORD count = nameSect.count();
  const DWORD n = count < capacity ? count : capacity;
  for (DWORD i = 0; i < n; ++i) {
    if (ids) ids[i] = static_cast<WORD>(idSect.word(static_cast<int>(i), 0));
  }
  if (names) CopyEntries(nameSect, reinterpret_cast<BYTE*>(names), BIN_NAME_BYTES, n, true);
  if (def) *def = nameSect ? cfg->aSectInfo[SECT_TRAY_NAMES].lDefault : 0;
  return static_cast<int>(count);
}

int GetResList(ENVDEVMODE* dm, CFGRESOLUTION* pairs, void* texts, DWORD textBytes, int* def,
               DWORD capacity) {
  Cfg cfg(dm, true);
  if (!cfg) return 0;
  SectRef values(cfg.get(), SECT_RES_VALUES);
  SectRef nameSect(cfg.get(), SECT_RES_NAMES);
  const DWORD count = nameSect.count();
  const DWORD n = count < capacity ? count : capacity;
  for (DWORD i = 0; pairs && i < n; ++i) {
    // A missing or too short value gives the pair 0, 0, so positions still agree with the names.
    CFGRESOLUTION r = {0, 0};
    const BYTE* p = values.entry(static_cast<int>(i));
    if (p && values.size() >= sizeof r) std::memcpy(&r, p, sizeof r);
    pairs[i] = r;
  }
  // The names are bounded by textBytes alone, not by capacity. If they do not fit, texts is left
  // untouched and the returned count does not show it.
  if (texts && nameSect && nameSect.total() <= textBytes)
    std::memcpy(texts, nameSect.data(), nameSect.total());
  if (def) *def = nameSect ? cfg->aSectInfo[SECT_RES_NAMES].lDefault : 0;
  return static_cast<int>(count);
}

int GetFeed(ENVDEVMODE* dm, int index) {
  Cfg cfg(dm, true);
  if (!cfg) return 0;
  SectRef geo(cfg.get(), SECT_PAPER_GEOMETRY);
  // An entry holds a paper's portrait and landscape record; the section
  // keeps all portrait records first, so paper i's is the i-th record.
  if (!geo.entry(index) || geo.size() != CFG_PAPER_GEOMETRY_ENTRY ||
      (static_cast<ULONGLONG>(index) + 1) * sizeof(CFGPAPERGEOMETRY) > geo.total())
    return 0;
  CFGPAPERGEOMETRY g;
  std::memcpy(&g, geo.data() + static_cast<size_t>(index) * sizeof(CFGPAPERGEOMETRY), sizeof g);
  return g.lFeed;
}

// ---- Environment entries ------------------------------------------------------

char* GetEnvironmentEntry(ENVDEVMODE* dm, const char* name) {
  if (!name) return nullptr;
  Cfg cfg(dm, false);
  if (!cfg) return nullptr;
  SectRef names(cfg.get(), SECT_ENV_NAMES);
  SectRef values(cfg.get(), SECT_ENV_VALUES);
  if (!names || !values) return nullptr;
  // A name is at most one entry long, so a buffer of the entry size in
  // bytes holds any of them in ANSI with its terminator.
  const DWORD ansiBytes = names.size() + 1;
  auto* ansi = static_cast<char*>(DrvAlloc(ansiBytes));
  if (!ansi) return nullptr;
  char* result = nullptr;
  // Names and values belong together by position, so the search ends with the shorter section. The
  // first match wins.
  for (DWORD i = 0; i < names.count() && i < values.count(); ++i) {
    const int k = static_cast<int>(i);
    // Clearing before each name matters: the conversion gets an explicit length and writes no
    // terminator, and a longer earlier name would leave its tail behind.
    std::memset(ansi, 0, ansiBytes);
    const DWORD len = names.wideLength(k);
    if (len && WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(names.entry(k)),
                                   static_cast<int>(len), ansi, static_cast<int>(ansiBytes - 1),
                                   nullptr, nullptr) <= 0)
      continue;
    if (std::strcmp(ansi, name) != 0) continue;
    // The extra byte keeps the text terminated: the conversion may use values.size() bytes at
    // most, and the block starts zeroed. If this allocation fails, the result is null, just as for
    // an absent entry.
    result = static_cast<char*>(DrvAlloc(values.size() + 1));
    if (result) {
      const DWORD vlen = values.wideLength(k);
      if (vlen)
        WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(values.entry(k)),
                            static_cast<int>(vlen), result, static_cast<int>(values.size()), nullptr,
                            nullptr);
    }
    break;
  }
  DrvFree(ansi);
  return result;
}

void FreeEnvironmentEntry(ENVDEVMODE*, char* value) {
  // Null is accepted, so the result of GetEnvironmentEntry can be passed on unchecked. The devmode
  // is not used.
  if (value) DrvFree(value);
}

// ---- Section copies ---------------------------------------------------------

BOOL CopySectionToBuf(const CFGBINARY* cfg, int section, void* buffer, DWORD bufBytes) {
  // The section index is checked before a SectRef is built from it. cfg must be locked by the
  // caller, as no Cfg is used here.
  if (!cfg || !buffer || section < 0 || section >= SECT_COUNT) return FALSE;
  SectRef s(cfg, section);
  if (!s || s.total() > bufBytes) return FALSE;
  // Entries keep their stored width and lie side by side; no terminators are added.
  std::memcpy(buffer, s.data(), s.total());
  return TRUE;
}

BOOL CopySectionToFixedSzBuf(const CFGBINARY* cfg, int section, void* buffer, DWORD slotBytes,
                             DWORD slots) {
  if (!cfg || !buffer || slotBytes == 0 || section < 0 || section >= SECT_COUNT) return FALSE;
  SectRef s(cfg, section);
  if (!s) return FALSE;
  // Passes no terminate, so an entry at least as long as the slot fills it without a closing zero.
  // With slots 0 nothing is written and the result is still TRUE.
  CopyEntries(s, static_cast<BYTE*>(buffer), slotBytes, slots, false);
  return TRUE;
}

}  // namespace gfx
