// The settings interface: devmode checks, configuration and section access,
// the text copying rule, the numeric dispatch and the dialog result.
#include "config/ddi.h"

#include <cstring>
#include <string>

#include "config/cfgsection.h"
#include "config/devinfo.h"
#include "config/oembridge.h"
#include "plat/memory.h"
#include "plat/strings.h"

namespace {

// Offsets the settings interface relies on.
static_assert(ENV_OFFSET(hCfg) == 0x16C);
static_assert(ENV_OFFSET(pCustData) == 0x140);
static_assert(ENV_OFFSET(dwDialogState) == 0x1A4);
static_assert(ENV_OFFSET(pDialogTarget) == 0x1A8);
static_assert(ENV_OFFSET(wChangeCount) == 0x1AC);
static_assert(ENV_OFFSET(pFtab) == 0x184);
static_assert(ENV_OFFSET(hSession) == 0x180);

// Dialog states.
enum : DWORD {
  DLG_ACCEPTED = 1,
  DLG_CANCELLED_KEEP = 2,
  DLG_STORED = 3,
  // A flag rather than a state value: DDISetDialogResult tests it as a bit, and each result it
  // accepts overwrites the whole field, which clears the flag.
  DLG_STORE_DEFAULT = 0x8000,
};


// Linear scan where the first match wins, so an identifier must appear once per table. Null means
// not found.
const DDISETTINGENTRY* FindIn(const DDISETTINGENTRY* table, DWORD count, DWORD id) {
  for (DWORD i = 0; i < count; ++i)
    if (table[i].id == id) return &table[i];
  return nullptr;
}

// ---- Devmode fields kept for the plug-in ---------------------------------------------

LONG ReadSession(ENVDEVMODE* dm) { return static_cast<LONG>(reinterpret_cast<uintptr_t>(dm->priv.hSession)); }
// The cast keeps the low 32 bits of the handle, because a setting is a 32-bit value even where
// handles are wider.
LONG ReadPrinterHandle(ENVDEVMODE* dm) {
  return static_cast<LONG>(reinterpret_cast<uintptr_t>(dm->priv.hPrinter));
}
LONG ReadVerMajor(ENVDEVMODE* dm) { return dm->priv.bVerMajor; }
LONG ReadVerMinor(ENVDEVMODE* dm) { return dm->priv.bVerMinor; }
LONG ReadVerBuild(ENVDEVMODE* dm) { return dm->priv.wVerBuild; }

}  // namespace

// The null writers make these rows read-only: DDISetDWord returns 0 for them.
const DDISETTINGENTRY g_DDIDevmodeSettings[] = {
    {DDI_SESSION, &ReadSession, nullptr},
    {DDI_PRINTER_HANDLE, &ReadPrinterHandle, nullptr},
    {DDI_VER_MAJOR, &ReadVerMajor, nullptr},
    {DDI_VER_MINOR, &ReadVerMinor, nullptr},
    {DDI_VER_BUILD, &ReadVerBuild, nullptr},
};
const DWORD g_DDIDevmodeSettingsCount = sizeof g_DDIDevmodeSettings / sizeof g_DDIDevmodeSettings[0];

// ---- Devmode checks -------------------------------------------------------------------

BOOL DDI_HasPrivatePart(const ENVDEVMODE* dm) {
  if (!dm) return FALSE;
  // Both sizes are needed. A large dmDriverExtra alone could bring the total up to the limit while
  // dmSize is still too short for the public part.
  return dm->dm.dmSize >= ENV_PUBLIC_SIZE && ENV_DevmodeSize(&dm->dm) >= ENV_DEVMODE_SIZE;
}

BOOL DDI_HasMarker(const ENVDEVMODE* dm) {
  // The size check must come first, since the marker itself lies in the private part.
  return DDI_HasPrivatePart(dm) && dm->priv.wMarker == ENV_MARKER;
}

// ---- Configuration access -------------------------------------------------------------

DDICfgLock::DDICfgLock(const ENVDEVMODE* dm) {
  // Each early return leaves cfg_ null, so the object tests false and the destructor unlocks
  // nothing.
  if (!DDI_HasPrivatePart(dm)) return;
  HGLOBAL h = CurrentCfgHandle(dm);
  if (!h) return;
  // GlobalSize gives 0 for an invalid handle, so this refuses both a bad handle and a block too
  // small for the fixed structure read through cfg_.
  if (GlobalSize(h) < CFGBINARY_SIZE) return;
  cfg_ = static_cast<const CFGBINARY*>(GlobalLock(h));
  if (cfg_) h_ = h;
}

DDICfgLock::~DDICfgLock() {
  if (cfg_) GlobalUnlock(h_);
}

BOOL DDI_HasCfg(const ENVDEVMODE* dm) {
  DDICfgLock cfg(dm);
  return cfg ? TRUE : FALSE;
}

BOOL DDI_GetCfgHeader(const ENVDEVMODE* dm, CFGHEADER* out) {
  DDICfgLock cfg(dm);
  if (!cfg || !out) return FALSE;
  std::memcpy(out, &cfg->hdr, sizeof *out);
  return TRUE;
}

LONG SECTINFO_GetEntryCount(const ENVDEVMODE* dm, int section) {
  DDICfgLock cfg(dm);
  // Declared after the lock on purpose: locals are destroyed in reverse order, so the section
  // reference goes before the configuration block is unlocked. The other section readers depend on
  // the same order.
  SectRef s(cfg.get(), section);
  return s ? static_cast<LONG>(s.count()) : 0;
}

LONG SECTINFO_GetDefaultEntry(const ENVDEVMODE* dm, int section) {
  DDICfgLock cfg(dm);
  // This reads the section table directly, without a SectRef, so it needs its own range check. The
  // default is returned as stored and is not compared with the entry count.
  if (!cfg || section < 0 || section >= SECT_COUNT) return -1;
  return cfg->aSectInfo[section].lDefault;
}

LONG SECTINFO_GetEntrySize(const ENVDEVMODE* dm, int section) {
  DDICfgLock cfg(dm);
  SectRef s(cfg.get(), section);
  return s ? static_cast<LONG>(s.size()) : 0;
}

LONG SECTINFO_GetWord(const ENVDEVMODE* dm, int section, int index) {
  DDICfgLock cfg(dm);
  SectRef s(cfg.get(), section);
  const BYTE* p = s.entry(index);
  if (!p || s.size() < sizeof(WORD)) return -1;
  WORD w;
  std::memcpy(&w, p, sizeof w);
  // The WORD is zero-extended to 0..65535, so a stored 0xFFFF reads as 65535 and cannot be
  // confused with the failure value -1.
  return w;
}

int SECTINFO_GetString(const ENVDEVMODE* dm, int section, int index, LPWSTR buf, int size) {
  DDICfgLock cfg(dm);
  SectRef s(cfg.get(), section);
  const BYTE* p = s.entry(index);
  if (!p) return 0;
  // The entry is copied out first: it need not be aligned for WCHAR.
  const DWORD max = s.size() / sizeof(WCHAR);
  std::u16string text;
  for (DWORD k = 0; k < max; ++k) {
    WCHAR c;
    std::memcpy(&c, p + k * sizeof(WCHAR), sizeof c);
    if (!c) break;
    text.push_back(c);
  }
  // An empty text ends up as 0 here, the same result as an entry that cannot be read;
  // SECTINFO_GetStringA2W tells the two apart.
  return DDI_CopyText(text.data(), static_cast<int>(text.size()), buf, size);
}

int SECTINFO_GetStringA2W(const ENVDEVMODE* dm, int section, int index, LPWSTR buf, int size) {
  DDICfgLock cfg(dm);
  SectRef s(cfg.get(), section);
  const BYTE* p = s.entry(index);
  if (!p) return 0;
  DWORD n = 0;
  while (n < s.size() && p[n]) ++n;
  std::u16string text(n, u'\0');
  // MultiByteToWideChar fails for a length of 0, so an empty text skips it. Otherwise exactly one
  // wide character per byte is required, and any other count gives 0.
  if (n && MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(p), static_cast<int>(n),
                               text.data(), static_cast<int>(n)) != static_cast<int>(n))
    return 0;
  if (n == 0) {
    // An empty ANSI text is not refused: the terminator alone.
    if (size == 0) return 1;
    if (!buf || size < 0) return 0;
    buf[0] = 0;
    return 1;
  }
  return DDI_CopyText(text.data(), static_cast<int>(n), buf, size);
}

BOOL DDI_GetCfgSectDataByIndex(const ENVDEVMODE* dm, int section, int index, void* dest,
                               DWORD length) {
  DDICfgLock cfg(dm);
  SectRef s(cfg.get(), section);
  const BYTE* p = s.entry(index);
  // A length below the entry size is allowed and copies just the front of the entry.
  if (!p || !dest || length > s.size()) return FALSE;
  std::memcpy(dest, p, length);
  return TRUE;
}

BOOL DDI_GetSectBytes(const ENVDEVMODE* dm, int section, DWORD offset, void* dest,
                      DWORD length) {
  DDICfgLock cfg(dm);
  SectRef s(cfg.get(), section);
  if (!s || !dest) return FALSE;
  // The sum is formed in 64 bits. In 32 bits, offset 0xFFFFFFF0 plus length 0x20 would wrap to
  // 0x10 and pass the check.
  if (static_cast<ULONGLONG>(offset) + length > s.total()) return FALSE;
  std::memcpy(dest, s.data() + offset, length);
  return TRUE;
}

// ---- Text ---------------------------------------------------------------------------

int DDI_CopyText(LPCWSTR src, int srcLen, LPWSTR buf, int size) {
  if (!src || srcLen <= 0) return 0;
  const int needed = srcLen + 1;
  if (size == 0) return needed;
  if (!buf || size < 0) return 0;
  // With srcLen 5 and size 4, needed is 6, so 3 characters and the terminator are written and 4 is
  // returned. With size 10, all 5 are copied and 6 is returned. Truncation is not reported
  // separately.
  const int copied = (needed < size ? needed : size) - 1;
  std::memcpy(buf, src, static_cast<size_t>(copied) * sizeof(WCHAR));
  buf[copied] = 0;
  return copied + 1;
}

int DDI_TextLength(LPCWSTR text, int maxChars) {
  if (!text) return 0;
  int n = 0;
  while (n < maxChars && text[n]) ++n;
  return n;
}

BOOL DDI_EndText(int result, LPWSTR buf, DWORD size, DWORD* chars) {
  // The count is stored before the checks, so a caller whose buffer is refused still learns it.
  // For a 5-character text and a buffer of size 0, DDI_CopyText gives 6, so *chars is 6 and the
  // result is FALSE.
  if (chars) *chars = result > 0 ? static_cast<DWORD>(result) : 0;
  if (result <= 0) return FALSE;
  if (buf && static_cast<DWORD>(result) > size) return FALSE;
  return TRUE;
}

LONG DDI_720ToTenthMM(LONG v) {
  // The product is taken in 64 bits, since v above 8,454,660 would overflow 32. For example 6120
  // (8.5 inches) gives 2159.
  return static_cast<LONG>(static_cast<LONGLONG>(v) * 254 / 720);
}

// ---- Internal calls -----------------------------------------------------------------

HGLOBAL DDIStartup() { return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, CFGBINARY_SIZE); }

LONG DDIShutdown(HGLOBAL) { return 0; }

HGLOBAL DDISetCfgHandle(ENVDEVMODE* dm, HGLOBAL) {
  return DDI_HasPrivatePart(dm) ? dm->priv.hCfg : nullptr;
}

// ---- Dispatch -----------------------------------------------------------------------

const DDISETTINGENTRY* DDI_FindSetting(DWORD id) {
  if (const DDISETTINGENTRY* e = FindIn(g_DDIPaperSettings, g_DDIPaperSettingsCount, id)) return e;
  if (const DDISETTINGENTRY* e = FindIn(g_DDIDevmodeSettings, g_DDIDevmodeSettingsCount, id)) return e;
  return FindIn(g_DDILayoutColorSettings, g_DDILayoutColorSettingsCount, id);
}

extern "C" LONG DDIGetDWord(ENVDEVMODE* dm, DWORD id) {
  // Reading demands the marker, while DDISetDWord asks only for the private part. An unknown
  // identifier and a row without reader also give -1.
  if (!DDI_HasMarker(dm)) return -1;
  const DDISETTINGENTRY* e = DDI_FindSetting(id);
  return e && e->read ? e->read(dm) : -1;
}

extern "C" LONG DDISetDWord(ENVDEVMODE* dm, DWORD id, DWORD value) {
  // Every setter writes the devmode's own fields, most of them in the
  // private part: a block without it is never written.
  if (!DDI_HasPrivatePart(dm)) return 0;
  const DDISETTINGENTRY* e = DDI_FindSetting(id);
  return e && e->write ? e->write(dm, value) : 0;
}

extern "C" BOOL DDISetString(ENVDEVMODE*, DWORD, LPCWSTR, DWORD) { return 0; }

// Hands out the devmode's own pointer, not a copy of the data, or null without a private part.
extern "C" void DDIGetCustDataPtr(ENVDEVMODE* dm, BYTE** out) {
  if (!out) return;
  *out = DDI_HasPrivatePart(dm) ? dm->priv.pCustData : nullptr;
}

// ---- Dialog result ------------------------------------------------------------------

namespace {

// Copies the dialog's devmode over its target; FALSE (nothing copied) when
// the target cannot hold it.
bool CopyOverTarget(ENVDEVMODE* dm) {
  auto* target = static_cast<ENVDEVMODE*>(dm->priv.pDialogTarget);
  const DWORD bytes = ENV_DevmodeSize(&dm->dm);
  if (target == dm) return false;
  // A null target is refused here too, by DDI_HasPrivatePart. The target may be larger than the
  // source; only the source's size is copied.
  if (!DDI_HasPrivatePart(target) || ENV_DevmodeSize(&target->dm) < bytes) return false;
  std::memmove(target, dm, bytes);
  // The copy brought over the dialog's own pointers, and pDialogTarget would now point at the
  // target itself, so both are cleared.
  target->priv.pDialogTarget = nullptr;
  target->priv.pFtab = nullptr;
  // This raises the count just copied from the dialog, not the target's former one: dialog 4 and
  // target 2 give 5.
  ++target->priv.wChangeCount;
  return true;
}

}  // namespace

extern "C" BOOL DDISetDialogResult(ENVDEVMODE* dm, DWORD result) {
  if (!DDI_HasPrivatePart(dm)) return FALSE;
  DWORD& state = dm->priv.dwDialogState;
  switch (result) {
    case 0:
      // The bit test also matches DLG_STORED (3), so 2 and 3 both become 2, while 1 and a lone
      // 0x8000 become 0.
      state = (state & DLG_CANCELLED_KEEP) ? DWORD{DLG_CANCELLED_KEEP} : DWORD{0};
      return TRUE;
    case 1:
      // The state is set only after a successful copy, so a failure leaves it unchanged, and the
      // target receives the state from before this call.
      if (dm->priv.pDialogTarget && !CopyOverTarget(dm)) return FALSE;
      state = DLG_ACCEPTED;
      return TRUE;
    case 2: {
      // Must be read before the state is overwritten below.
      const bool storeDefault = (state & DLG_STORE_DEFAULT) != 0;
      if (dm->priv.pDialogTarget) {
        if (!CopyOverTarget(dm)) return FALSE;
        // With a target, DrvSetEnvironment runs only when the flag was set. If it fails, the
        // target has already been overwritten but the state stays as it was.
        if (storeDefault && !DrvSetEnvironment(dm)) return FALSE;
        state = DLG_ACCEPTED;
        return TRUE;
      }
      // Without a target the settings go to DrvSetEnvironment in any case; the flag only decides
      // whether the state becomes 3 or 1.
      if (!DrvSetEnvironment(dm)) return FALSE;
      state = storeDefault ? DLG_STORED : DLG_ACCEPTED;
      return TRUE;
    }
    default:
      return FALSE;
  }
}
