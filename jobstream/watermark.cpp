// Watermark definitions (plug-in answer or profile list) and the dispatch
// of the three watermark steps by printer language.
#include "jobstream/watermark.h"

#include <cmath>
#include <cstring>

#include "config/drvini.h"
#include "config/drvmem.h"
#include "config/oembridge.h"
#include "jobstream/sortfile.h"
#include "jobstream/umpd.h"
#include "plat/files.h"
#include "plat/memory.h"
#include "plat/profile.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "render/common/layout.h"

// Shared by the steps of this file: ParseWaterMarks uses it as scratch for each profile entry, and
// the download routines then leave the chosen watermark in it. Passing &WM to GetWaterMarkInfo
// still works, because the chosen entry is copied out of the list after the parsing is over.
WATERMARKINFO WM;
DWORD WMFlags;

namespace {

constexpr WCHAR kSection[] = u"Watermarks";
constexpr WCHAR kDefaultProfile[] = u"Orrimark.INI";
constexpr DWORD kKeyChunk = 1000;
constexpr DWORD kValueChars = 400;
constexpr DWORD kWinNameChars = 400;

template <typename T>
T Clamp(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Stops at max even without a terminator, so a text that fills its array is measured without
// reading past it.
int Length(const WCHAR* s, int max) {
  int n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

// Decimal integer with optional sign; what follows the digits is ignored,
// a field without digits gives 0.
LONG ToNumber(const WCHAR* s) {
  while (*s == u' ' || *s == u'\t') ++s;
  // One optional sign is taken, so "-12abc" gives -12.
  bool negative = false;
  if (*s == u'-' || *s == u'+') negative = *s++ == u'-';
  int64_t v = 0;
  while (*s >= u'0' && *s <= u'9') {
    v = v * 10 + (*s++ - u'0');
    // Held at the LONG maximum after each digit, so a long run of digits cannot overflow v, and
    // negating it still fits a LONG.
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  }
  return static_cast<LONG>(negative ? -v : v);
}

// Next non-empty field of a comma-separated value: its start and length.
bool NextField(const WCHAR*& p, const WCHAR** start, int* length) {
  while (*p == u',') ++p;
  // Runs of commas have been skipped, so an empty field does not keep its place: "5,,7" yields 5
  // and then 7, and later values move up by one.
  if (!*p) return false;
  *start = p;
  while (*p && *p != u',') ++p;
  *length = static_cast<int>(p - *start);
  return true;
}

// True while a reordered job has its output diverted by the sort layer. The font steps then
// enclose what they write in a pair of sort tags.
BOOL Diverting(const _UMPDDATA* record) {
  return UMPD_ReorderFlags(record) != 0 && record->pSortInfo &&
         (record->pSortInfo->wFlags & SORTINFO_DIVERTED) != 0;
}

// The colour bit is masked off so that one case label serves both colour and monochrome variants
// of a language.
WORD Language(const _UMPDDATA* record) {
  return static_cast<WORD>(EMU_Language(record->pDevmode->priv.wEmulation) & ~EMU_COLOR);
}

}  // namespace

// ---- Colour ---------------------------------------------------------------------

double rgbvalue(double m1, double m2, double h) {
  while (h > 360) h -= 360;
  while (h < 0) h += 360;
  // One colour component as a function of hue: it climbs from m1 to m2 over 0..60, stays at m2 to
  // 180, falls back by 240 and rests at m1. With m1 0.2 and m2 0.8, hue 30 gives 0.5.
  if (h < 60) return m1 + (m2 - m1) * h / 60;
  if (h < 180) return m2;
  if (h < 240) return m1 + (m2 - m1) * (240 - h) / 60;
  return m1;
}

// The three components read the same curve 120 degrees apart. Hue 0, s 1, l 0.5 gives m2 = 1 and
// m1 = 0, hence 255, 0, 0.
void hsl_to_rgb(LONG hue, double s, double l, LONG* red, LONG* green, LONG* blue) {
  // The cap keeps the lightest result short of white: with s 0 and l 1, each component is
  // floor(255 * 0.87) = 221.
  if (l > 0.87) l = 0.87;
  const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
  const double m1 = 2 * l - m2;
  double r, g, b;
  if (s == 0) {
    r = g = b = l;
  } else {
    r = rgbvalue(m1, m2, hue + 120.0);
    g = rgbvalue(m1, m2, hue);
    b = rgbvalue(m1, m2, hue - 120.0);
  }
  // A saturation above 1 or a lightness below 0 leaves the colour cube; the
  // components index 256-entry tables, so they are held to 0..255.
  *red = Clamp<LONG>(static_cast<LONG>(std::floor(255 * r)), 0, 255);
  *green = Clamp<LONG>(static_cast<LONG>(std::floor(255 * g)), 0, 255);
  *blue = Clamp<LONG>(static_cast<LONG>(std::floor(255 * b)), 0, 255);
}

// ---- Profile list -----------------------------------------------------------------

LPWSTR MakeWinFileName(LPCWSTR name) {
  // The result lives in a static buffer that the next successful call overwrites, so a caller that
  // needs it longer must copy it.
  static WCHAR windows[kWinNameChars];
  static bool known = false;
  static WCHAR buffer[kWinNameChars];
  if (!name) return nullptr;
  if (!known) {
    UINT n = GetWindowsDirectoryW(windows, kWinNameChars);
    // A return of the buffer size or more means the directory did not fit. known stays false, so
    // the next call asks again.
    if (n == 0 || n >= kWinNameChars) return nullptr;
    known = true;
  }
  const int dir = lstrlenW(windows);
  const int len = lstrlenW(name);
  // A leading separator does not make the name absolute; it merely saves adding one after the
  // Windows directory.
  const bool rooted = name[0] == u'\\' || name[0] == u'/';
  const int total = dir + (rooted ? 0 : 1) + len;
  if (total > MAX_PATH - 1) return nullptr;  // not a usable path
  std::memcpy(buffer, windows, dir * sizeof(WCHAR));
  int at = dir;
  if (!rooted) buffer[at++] = u'\\';
  std::memcpy(buffer + at, name, len * sizeof(WCHAR));
  buffer[at + len] = 0;
  return buffer;
}

// The file must open for both reading and writing, so one that grants no write access counts as
// absent. OPEN_EXISTING keeps the test from creating it.
BOOL FileExists(LPCWSTR path) {
  if (!path || !*path) return FALSE;
  HANDLE f = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return FALSE;
  CloseHandle(f);
  return TRUE;
}

// Derives the profile name from the printer's driver data file: base name without directory or
// last extension, plus ".INI". A path ending in \ABC.PPD gives ABC.INI.
BOOL GetINIFromPDD(ENVDEVMODE* devmode, WCHAR name[260]) {
  if (!devmode || !name) return FALSE;
  name[0] = 0;
  // The printer by its whole name: the devmode's name field holds at most 31
  // characters of it.
  WCHAR shortName[CCHDEVICENAME + 1] = {};
  const WCHAR* printerName = devmode->priv.pLongPrinterName;
  if (!printerName) {
    std::memcpy(shortName, devmode->dm.dmDeviceName, CCHDEVICENAME * sizeof(WCHAR));
    printerName = shortName;
  }
  if (!*printerName) return FALSE;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName, &printer, nullptr)) return FALSE;
  WCHAR path[MAX_PATH + 1];
  BOOL ok = GetPrinterDriverDataFile(printer, path, MAX_PATH + 1);
  ClosePrinter(printer);
  if (!ok) return FALSE;
  int end = lstrlenW(path);
  int start = 0;
  for (int i = 0; i < end; ++i)
    if (path[i] == u'\\' || path[i] == u'/') start = i + 1;
  for (int i = end - 1; i >= start; --i)
    if (path[i] == u'.') {
      end = i;
      break;
    }
  const int len = end - start;
  // The 5 covers ".INI" and its terminator. A file name with nothing before its dot is refused.
  if (len <= 0 || len + 5 > 260) return FALSE;
  std::memcpy(name, path + start, len * sizeof(WCHAR));
  std::memcpy(name + len, u".INI", 5 * sizeof(WCHAR));
  return TRUE;
}

// Field order is x, y, reserved, hue, saturation, lightness, angle, weight, italic, size, face,
// text. The result points at WM, so it must be copied before the next parse; a failed parse leaves
// WM partly filled.
WATERMARKINFO* ParseWaterMarks(LPCWSTR value) {
  if (!value) return nullptr;
  std::memset(&WM, 0, sizeof WM);
  LONG* numbers[10] = {&WM.x,          &WM.y,     &WM.reserved, &WM.hue,  &WM.saturation,
                       &WM.lightness,  &WM.angle, &WM.weight,   nullptr,  &WM.size};
  const WCHAR* p = value;
  const WCHAR* field = nullptr;
  int length = 0;
  for (int i = 0; i < 10; ++i) {
    if (!NextField(p, &field, &length)) return nullptr;
    WCHAR number[32] = {};
    std::memcpy(number, field, std::min(length, 31) * sizeof(WCHAR));
    const LONG v = ToNumber(number);
    if (numbers[i])
      *numbers[i] = v;
    else
      WM.italic = static_cast<BYTE>(v);
  }
  // An overlong face or text rejects the entry instead of being cut. The memset above supplies the
  // terminators. A comma inside the text ends it, since it is read as one field.
  if (!NextField(p, &field, &length) || length > static_cast<int>(WM_FACE_CHARS - 1)) return nullptr;
  std::memcpy(WM.face, field, length * sizeof(WCHAR));
  if (!NextField(p, &field, &length) || length > static_cast<int>(WM_TEXT_CHARS - 1)) return nullptr;
  std::memcpy(WM.text, field, length * sizeof(WCHAR));
  return &WM;
}

void ReadKeyEntries(LPCWSTR keys, LPCWSTR profile, WMLIST* list) {
  if (!keys || !profile || !list) return;
  WCHAR value[kValueChars];
  // The keys are consecutive terminated strings closed by an empty one. Entries that do not parse
  // are skipped without taking a number: if the second of three is malformed, the third becomes
  // watermark 2.
  for (const WCHAR* key = keys; *key; key += lstrlenW(key) + 1) {
    value[0] = 0;
    GetPrivateProfileStringW(kSection, key, u"", value, kValueChars, profile);
    value[kValueChars - 1] = 0;
    WATERMARKINFO* parsed = ParseWaterMarks(value);
    if (!parsed) continue;
    const SIZE_T bytes = (list->count + 1) * sizeof(WATERMARKINFO);
    HGLOBAL grown = list->hItems ? DrvGlobalReAlloc(list->hItems, bytes, GMEM_MOVEABLE | GMEM_ZEROINIT)
                                 : DrvGlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    // hItems and count change after success, so a failed allocation ends the reading but keeps the
    // entries gathered so far.
    if (!grown) return;
    list->hItems = grown;
    auto* items = static_cast<WATERMARKINFO*>(GlobalLock(grown));
    if (!items) return;
    items[list->count] = *parsed;
    GlobalUnlock(grown);
    ++list->count;
  }
}

void FreeWaterMarkList(WMLIST* list) {
  if (!list) return;
  if (list->hItems) GlobalFree(list->hItems);
  DrvFree(list);
}

WMLIST* ReadWaterMarks(ENVDEVMODE* devmode) {
  WCHAR profile[MAX_PATH + 1] = {};
  WCHAR name[260];
  LPWSTR path = GetINIFromPDD(devmode, name) ? MakeWinFileName(name) : nullptr;
  if (!path || !FileExists(path)) path = MakeWinFileName(kDefaultProfile);
  if (!path || !FileExists(path)) return nullptr;
  // path points into MakeWinFileName's static buffer, so it is copied before the long use below.
  lstrcpynW(profile, path, MAX_PATH + 1);

  DWORD size = kKeyChunk;
  WCHAR* keys = nullptr;
  for (;;) {
    keys = static_cast<WCHAR*>(DrvAlloc(size * sizeof(WCHAR)));
    if (!keys) return nullptr;
    // A null key asks for the names of the section's keys. A return of size - 2 signals
    // truncation, so 998 for 1000 characters leads to another try with 2000.
    const DWORD n = GetPrivateProfileStringW(kSection, nullptr, u"", keys, size, profile);
    if (n != size - 2) break;
    DrvFree(keys);
    size += kKeyChunk;
  }
  auto* list = static_cast<WMLIST*>(DrvAlloc(sizeof(WMLIST)));
  if (list) ReadKeyEntries(keys, profile, list);
  DrvFree(keys);
  return list;
}

BOOL OLD_GetWaterMarkInfo(ENVDEVMODE* devmode, WATERMARKINFO* out) {
  if (!devmode || !out) return FALSE;
  // Watermark numbers start at 1 and index the parsed entries; 0 means no watermark.
  const DWORD number = devmode->priv.wWatermark;
  if (number == 0) return FALSE;
  WMLIST* list = ReadWaterMarks(devmode);
  if (!list) return FALSE;
  BOOL ok = FALSE;
  if (number <= list->count && list->hItems) {
    if (auto* items = static_cast<WATERMARKINFO*>(GlobalLock(list->hItems))) {
      *out = items[number - 1];
      GlobalUnlock(list->hItems);
      // The profile stores saturation and lightness shifted by 50, so -50..50 becomes 0..1. Hue
      // 120, saturation 50, lightness 0 turns into s 1, l 0.5 and the colour 0, 255, 0.
      hsl_to_rgb(out->hue, (out->saturation + 50) / 100.0, (out->lightness + 50) / 100.0, &out->red,
                 &out->green, &out->blue);
      // A size of none or of thousands of points cannot be rendered; such a
      // size is held to the range a plug-in's answer is held to.
      if (out->size < 1 || out->size > 999) out->size = Clamp<LONG>(out->size, 6, 999);
      ok = TRUE;
    }
  }
  FreeWaterMarkList(list);
  return ok;
}

// The plug-in is asked first and the profile list serves as fallback, in which case flags stays 0.
// The face goes through a separate buffer because the plug-in's length limit differs from the
// record's.
BOOL GetWaterMarkInfo(ENVDEVMODE* devmode, WATERMARKINFO* out, DWORD* flags) {
  if (!devmode || !out || !flags || devmode->priv.wWatermark == 0) return FALSE;
  auto* face = static_cast<WCHAR*>(DrvAlloc(WM_PLUGIN_FACE_CHARS * sizeof(WCHAR)));
  if (!face) return FALSE;
  std::memset(out, 0, sizeof *out);
  *flags = 0;
  DWORD style = 0;
  BOOL ok;
  if (OEMGetWmarkParams(devmode, devmode->priv.wWatermark, out->text, face, &style, &out->weight, &out->size,
                        &out->angle, &out->red, &out->green, &out->blue, &out->x, &out->y, flags)) {
    // The plug-in fills both texts without being told their lengths.
    out->text[WM_TEXT_CHARS - 1] = 0;
    face[WM_PLUGIN_FACE_CHARS - 1] = 0;
    out->italic = (style & 0x1) ? 255 : 0;
    // A weight of -1 leaves the choice to style bit 0x2: 700 when set, 400 otherwise.
    if (out->weight == -1) out->weight = (style & 0x2) ? 700 : 400;
    const int n = Length(face, WM_FACE_CHARS - 1);
    std::memcpy(out->face, face, n * sizeof(WCHAR));
    out->face[n] = 0;
    // Angles are clamped, not wrapped: -450 becomes 0, not 3150.
    out->angle = Clamp<LONG>(out->angle, 0, 3599);
    out->size = Clamp<LONG>(out->size, 6, 999);
    out->red = Clamp<LONG>(out->red, 0, 255);
    out->green = Clamp<LONG>(out->green, 0, 255);
    out->blue = Clamp<LONG>(out->blue, 0, 255);
    ok = TRUE;
  } else {
    ok = OLD_GetWaterMarkInfo(devmode, out);
  }
  DrvFree(face);
  return ok;
}

// ---- Lifecycle -----------------------------------------------------------------------

DWORD DownloadWaterMarkFont(_UMPDDATA* record) {
  if (!record || !record->pDevmode) return 0;
  switch (Language(record)) {
    case EMU_PCL5:
    case EMU_PCL5E:
    case EMU_PCL6:
      return COMWM_DownloadWaterMarkFont(record);
    case EMU_GDI:
      return ADS_DownloadWaterMarkFont(record);
    case EMU_PS:
      // No font is sent here for PostScript, yet 1 is returned so the caller does not take it for
      // a failure.
      return 1;
    default:
      return 0;
  }
}

BOOL DrawWaterMark(_UMPDDATA* record) {
  if (!record || !record->pDevmode) return FALSE;
  switch (Language(record)) {
    case EMU_PCL5:
    case EMU_PCL5E:
      return COMWM_DrawWaterMark(record);
    case EMU_GDI:
      return HandleADSWaterMark(record);
    case EMU_PS:
      return TRUE;
    // PCL 6 falls here too, so it reports FALSE without drawing.
    default:
      return FALSE;
  }
}

BOOL DeleteWaterMarkFont(_UMPDDATA* record) {
  if (!record || !record->pDevmode) return FALSE;
  // Evaluated once, so the opening and closing tags stay paired even if the state changes in
  // between.
  const BOOL divert = Diverting(record);
  if (divert) SORTWriteTags(record, SORTTAG_WMFOOTER);
  BOOL ok;
  switch (Language(record)) {
    case EMU_PCL5:
    case EMU_PCL5E:
    case EMU_GDI:
      ok = PCL5_DeleteWaterMarkFont(record);
      break;
    case EMU_PCL6:
    case EMU_PS:
      ok = TRUE;
      break;
    default:
      ok = FALSE;
  }
  if (divert) SORTWriteTags(record, SORTTAG_END);
  return ok;
}

DWORD COMWM_DownloadWaterMarkFont(_UMPDDATA* record) {
  // Done before any tag is written, so a job without a usable watermark leaves no empty section in
  // the sort stream.
  if (!GetWaterMarkInfo(record->pDevmode, &WM, &WMFlags)) return 0;
  // A face name beginning with '@' selects the bitmap font instead of the outline one.
  const BOOL bitmap = WM.face[0] == u'@';
  const BOOL nupBitmap = bitmap && record->layout.nSubPages >= 0;
  const BOOL divert = Diverting(record);
  if (divert) SORTWriteTags(record, SORTTAG_WMHEADER);
  DWORD result = 0;
  switch (Language(record)) {
    case EMU_PCL5:
    case EMU_PCL5E:
      result = PCL5_DownloadWaterMarkFont(record, bitmap, nupBitmap);
      break;
    case EMU_PCL6:
      result = PCLXL_DownloadWaterMarkFont(record);
      break;
    default:
      break;
  }
  if (divert) SORTWriteTags(record, SORTTAG_END);
  return result;
}

DWORD PCL5_DownloadWaterMarkFont(_UMPDDATA* record, BOOL bitmap, BOOL nupBitmap) {
  // Scales the shared size in place. This relies on WM having just been refilled by the caller; a
  // second call without that would scale the size twice.
  WM.size = ScaleNupHt(UMPD_State(record), WM.size);
  return bitmap ? PCL5_DownloadBitmapWaterMarkFont(record, nupBitmap) : PCL5_DownloadOutlineWaterMarkFont(record);
}

DWORD PCLXL_DownloadWaterMarkFont(_UMPDDATA*) { return 0; }

BOOL PCL5_DeleteWaterMarkFont(_UMPDDATA* record) {
  // With the EMU_ADS bit set no delete command is written, and the step still reports success.
  if (!(record->pDevmode->priv.wEmulation & EMU_ADS)) WriteDeleteWatermarkFont(UMPD_State(record), WM_FONT_ID);
  return TRUE;
}

// Sends no font: it loads WM and scales its size, and 1 tells the caller that a watermark is
// ready.
DWORD ADS_DownloadWaterMarkFont(_UMPDDATA* record) {
  if (!GetWaterMarkInfo(record->pDevmode, &WM, &WMFlags)) return 0;
  WM.size = ScaleNupHt(UMPD_State(record), WM.size);
  return 1;
}
