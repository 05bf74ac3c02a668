/*
 * Builds the devmode a job starts from, then changes or lists its settings by name. MakeJobDevmode
 * takes the printer's stored devmode or, failing that, fills a fresh one. ApplyJobOption turns one
 * NAME=VALUE into setting calls on it, and PrintJobOptions shows choices and current values. Two
 * tables drive both: lists, whose values are looked up among the printer's options, and settings
 * that take a plain number. Zoom and the covers are handled apart, because each needs two
 * settings.
 */
#include "jobopts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/ddi.h"
#include "config/devinfo.h"
#include "plat/platform.h"

namespace {

// Setting identifiers of the settings interface used here.
enum : DWORD {
  ID_PAPER = 10, ID_MEDIA = 17, ID_TRAY = 18, ID_BIN = 19, ID_RESOLUTION = 20, ID_COPIES = 21,
  ID_ORIENTATION = 22, ID_NUP = 43, ID_BORDER = 44, ID_BOOKLET = 45, ID_DOWNLOAD = 47,
  ID_DUPLEX = 49, ID_COLLATE = 50, ID_WATERMARK_OPTION = 73, ID_WATERMARK = 74, ID_ZOOM_ON = 95, ID_ZOOM = 96, ID_FRONT_COVER = 97,
  ID_FRONT_SOURCE = 98, ID_BACK_COVER = 100, ID_BACK_SOURCE = 101, ID_HALFTONES = 110,
  // ID_COLOR_MAP and ID_PRINTER_HALFTONE each start a run of four ids; kLists reaches the others
  // by adding 1 to 3, so 172 to 175 and 179 to 182.
  ID_FONT_MAPPING = 114, ID_COLOR_MAP = 172, ID_PRINTER_HALFTONE = 179, ID_POSTER = 184,
  ID_COLOR_SPACE = 189, ID_SHEET_INSERTION = 103, STR_MODEL = 3,
  // rendering choice of the colour-correction classes: every object, text,
  // images, graphics
  ID_REND_ALL = 167, ID_REND_TEXT = 28, ID_REND_IMAGE = 29, ID_REND_GRAPHICS = 30,
  // One flag, not to be confused with ID_PRINTER_HALFTONE: 1 picks the printer's halftone, 0 the
  // driver's.
  ID_PRINTER_HALFTONING = 106,
};

// An option list: the list the options come from, the settings that store a
// choice (each class's setting where the choice is made per object class),
// the setting that reads it back, and whether the choice reaches the job
// only through the model's plug-in (the driver itself stores it and no
// more).
struct ListInfo {
  const char* name;
  DWORD id;
  // Must hold at least one id, since PrintJobOptions shows the first as the setting's number.
  std::vector<DWORD> store;
  // One setting stands for the whole list when it is shown; differing values in the other classes
  // do not appear.
  DWORD read;
  bool pluginOnly;
};
const ListInfo kLists[] = {
    {"paper", ID_PAPER, {ID_PAPER}, ID_PAPER, false},
    {"tray", ID_TRAY, {ID_TRAY}, ID_TRAY, false},
    {"bin", ID_BIN, {ID_BIN}, ID_BIN, false},
    {"resolution", ID_RESOLUTION, {ID_RESOLUTION}, ID_RESOLUTION, false},
    {"media", ID_MEDIA, {ID_MEDIA}, ID_MEDIA, true},
    {"download", ID_DOWNLOAD, {ID_DOWNLOAD}, ID_DOWNLOAD, false},
    // The monochrome halftone is the rendering choice of every object class.
    {"halftone", ID_HALFTONES, {ID_REND_ALL, ID_REND_TEXT, ID_REND_IMAGE, ID_REND_GRAPHICS}, ID_REND_ALL, false},
    {"fontmapping", ID_FONT_MAPPING, {ID_FONT_MAPPING}, ID_FONT_MAPPING, false},
    {"colormap", ID_COLOR_MAP, {ID_COLOR_MAP, ID_COLOR_MAP + 1, ID_COLOR_MAP + 2, ID_COLOR_MAP + 3}, ID_COLOR_MAP, false},
    {"colorspace", ID_COLOR_SPACE, {ID_COLOR_SPACE}, ID_COLOR_SPACE, false},
    {"printerhalftone", ID_PRINTER_HALFTONE,
     {ID_PRINTER_HALFTONE, ID_PRINTER_HALFTONE + 1, ID_PRINTER_HALFTONE + 2, ID_PRINTER_HALFTONE + 3},
     ID_PRINTER_HALFTONE, false},
};

struct ValueInfo {
  const char* name;
  DWORD id;
  // Must not be null: PrintJobOptions reads its first character to see whether there is a note.
  const char* note = "";  // what becomes of the setting, where it does not reach the job
};
const ValueInfo kValues[] = {
    {"copies", ID_COPIES},   {"orientation", ID_ORIENTATION}, {"duplex", ID_DUPLEX},
    {"collate", ID_COLLATE, "stored in the devmode; no command in the job"},
    {"nup", ID_NUP},         {"border", ID_BORDER},           {"booklet", ID_BOOKLET},
    {"poster", ID_POSTER},   {"watermark", ID_WATERMARK},     {"sheetinsertion", ID_SHEET_INSERTION},
    {"watermarkfirstpage", ID_WATERMARK_OPTION},
};

// Gives an option's display name or its keyword as UTF-8. A failed call gives an empty string, not
// an error.
std::string Text(ENVDEVMODE* dm, DWORD list, DWORD index, bool display) {
  WCHAR buf[128];
  DWORD chars = 128;
  BOOL ok = display ? DDIGetKeywordOptionTranslation(dm, list, index, buf, &chars)
                    : DDIGetKeywordOptionString(dm, list, index, buf, &chars);
  return ok ? plat::Utf16ToUtf8(buf) : std::string();
}

// Compares byte by byte. The casts matter because tolower is undefined for negative char values,
// which UTF-8 bytes from 0x80 up can be.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The whole string must be a number, so "12a" is refused. Base 0 lets the prefix choose: "0x10" is
// 16 and "010" is 8. On failure *out is left alone.
bool ParseNumber(const std::string& s, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 0);
  if (*end) return false;
  *out = v;
  return true;
}

// An option of a list by keyword, display name or index.
long FindOption(ENVDEVMODE* dm, DWORD list, const std::string& value) {
  LONG count = DDIGetKeywordNumOptions(dm, list);
  // Texts are compared for all options before the value is tried as an index, so an option whose
  // keyword is "2" wins over the one at index 2.
  for (LONG i = 0; i < count; ++i)
    if (EqualNoCase(Text(dm, list, i, false), value) || EqualNoCase(Text(dm, list, i, true), value))
      return i;
  long n;
  if (ParseNumber(value, &n) && n >= 0 && n < count) return n;
  return -1;
}

// The value a list setting takes for option `index`: the option's index,
// except for the download method, which takes the method's identifier (by
// keyword, as the description compiler numbers them: "Outline" 1, else 0).
long ListValue(ENVDEVMODE* dm, DWORD list, long index) {
  // Options other than "Outline" share the value 0, so a stored value cannot always be traced back
  // to a single option.
  if (list != ID_DOWNLOAD) return index;
  return EqualNoCase(Text(dm, list, DWORD(index), false), "Outline") ? 1 : 0;
}

bool Set(ENVDEVMODE* dm, DWORD id, long value, std::string& error) {
  LONG r = DDISetDWord(dm, id, static_cast<DWORD>(value));
  // Most setters answer 1; these answer the value they stored.
  bool ok;
  // For these a stored 0 is answered with 0, which the general rule would take for a refusal. The
  // watermark settings answer with the low bits only: 300 for ID_WATERMARK_OPTION counts as
  // accepted when the answer is 44.
  if (id == ID_DUPLEX || id == ID_COLLATE) ok = r == value;
  else if (id == ID_WATERMARK_OPTION) ok = r == (value & 0xFF);
  else if (id == ID_WATERMARK) ok = r == (value & 0xFFFF);
  else ok = r != 0 && r != -1;
  if (!ok) {
    error = "the printer does not accept " + std::to_string(value) + " for setting " + std::to_string(id);
    return false;
  }
  return true;
}

}  // namespace

// The printer's stored default devmode (the one installation stored), when
// it is a driver devmode; its run-time fields are cleared.
static bool StoredDevmode(HANDLE hPrinter, std::vector<BYTE>& devmode) {
  DWORD needed = 0;
  // This call only asks for the size; its own result does not matter, as needed stays 0 when no
  // size comes back.
  GetPrinterW(hPrinter, 2, nullptr, 0, &needed);
  if (!needed) return false;
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(hPrinter, 2, buf.data(), needed, &needed)) return false;
  const DEVMODEW* stored = reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pDevMode;
  const BYTE* begin = buf.data();
  const BYTE* at = reinterpret_cast<const BYTE*>(stored);
  // The order of the tests matters: the public part must lie inside the buffer before dmSize and
  // the driver's marks are read, and only a driver devmode is asked for its full size, which must
  // fit too.
  if (!stored || at < begin || at + ENV_PUBLIC_SIZE > begin + buf.size() ||
      stored->dmSize != ENV_PUBLIC_SIZE || !ENV_IsDriverDevmode(stored) ||
      at + ENV_DevmodeSize(stored) > begin + buf.size())
    return false;
  // The devmode lies inside buf, which goes away on return, so it is copied out.
  devmode.assign(at, at + ENV_DevmodeSize(stored));
  auto* dm = reinterpret_cast<ENVDEVMODE*>(devmode.data());
  ENV_ClearRuntimeFields(dm);
  dm->priv.dwDialogState = 0;
  // A pointer saved with a stored devmode means nothing in this process.
  dm->priv.pDialogTarget = nullptr;
  return true;
}

// On success devmode holds the complete block with device information loaded. A fresh block keeps
// hPrinter, so the handle must stay open while it is used. After a failure the contents are not to
// be used.
bool MakeJobDevmode(LPCWSTR printer, HANDLE hPrinter,
                    std::vector<BYTE>& devmode) {
  if (StoredDevmode(hPrinter, devmode)) {
    auto* dm = reinterpret_cast<ENVDEVMODE*>(devmode.data());
    ENV_LoadRuntimeFields(dm, hPrinter, printer);
    if (RetrieveDeviceInfo(dm, nullptr)) return true;
    // The long name is released before the buffer is refilled, while the devmode can still lead to
    // it.
    ENV_FreeLongPrinterName(dm);
  }
  // Fields not set below stay 0. The pointer is taken after assign, which may move the storage.
  devmode.assign(ENV_DEVMODE_SIZE, 0);
  auto* dm = reinterpret_cast<ENVDEVMODE*>(devmode.data());
  dm->dm.dmSpecVersion = ENV_SPEC_VERSION;
  dm->dm.dmDriverVersion = ENV_DRIVER_VERSION;
  dm->dm.dmSize = ENV_PUBLIC_SIZE;
  dm->dm.dmDriverExtra = ENV_PRIVATE_SIZE;
  dm->dm.dmCopies = 1;
  dm->dm.dmOrientation = 1;
  dm->priv.wMarker = ENV_MARKER;
  dm->priv.wConstant = ENV_CONSTANT_1010;
  dm->priv.hPrinter = hPrinter;
  dm->priv.bNup = 0x81;
  dm->priv.bVerMajor = 7;
  dm->priv.wVerBuild = 165;
  ENV_SetPrinterName(dm, printer);
  if (!RetrieveDeviceInfo(dm, nullptr)) return false;
  WCHAR model[64];
  DWORD chars = 64;
  // The model is asked for only after RetrieveDeviceInfo has succeeded, and is stored as an ANSI
  // string.
  if (!DDIGetString(dm, STR_MODEL, model, &chars)) return false;
  ENV_SetModelName(dm, plat::Utf16ToAnsi(model).c_str());
  return true;
}

// This text is kept by hand and not built from the tables: a name added to kLists or kValues has
// to be added here as well.
const char* JobOptionHelp() {
  return "job options (NAME=VALUE):\n"
         "  paper, tray, bin, resolution, media, download, halftone, fontmapping, colormap,\n"
         "  colorspace, printerhalftone   an option's keyword, display name or index\n"
         "  copies, collate (0/1), orientation (0-3), duplex (0-3), nup (1,2,4,6,8,9,16), border (0/1),\n"
         "  booklet (0-4), poster (0/1), watermark (number), watermarkfirstpage (0/1), zoom (percent), sheetinsertion (0/1)\n"
         "  frontcover, backcover        off, or the tray to take the cover from\n"
         "  ID                           any other setting by its number\n";
}

// Names are tried in turn as a list, a numeric setting, zoom, a cover and last a bare setting
// number. The devmode is changed in place, and a failure partway does not undo what was already
// stored.
bool ApplyJobOption(ENVDEVMODE* dm, const std::string& option,
                    std::string& error) {
  // The split is at the first equals sign, so a value may contain more of them. An empty name is
  // refused here; an empty value is passed on.
  size_t eq = option.find('=');
  if (eq == std::string::npos || eq == 0) {
    error = "a job option is NAME=VALUE: " + option;
    return false;
  }
  std::string name = option.substr(0, eq), value = option.substr(eq + 1);
  for (const ListInfo& l : kLists) {
    if (!EqualNoCase(name, l.name)) continue;
    long index = FindOption(dm, l.id, value);
    if (index < 0) {
      error = "no " + name + " \"" + value + "\" on this printer";
      return false;
    }
    // Each class gets the same value. With halftone at index 2, settings 167, 28, 29 and 30
    // receive 2 and the flag 106 then receives 0; printerhalftone fills 179 to 182 and sets the
    // flag to 1.
    for (DWORD id : l.store)
      if (!Set(dm, id, ListValue(dm, l.id, index), error)) return false;
    // A halftone of the driver's or the printer's own: the choice between
    // the two goes with it (the setting refuses nothing; it keeps the flag
    // where the printer offers only one kind).
    if (l.id == ID_HALFTONES || l.id == ID_PRINTER_HALFTONE)
      DDISetDWord(dm, ID_PRINTER_HALFTONING, l.id == ID_PRINTER_HALFTONE);
    return true;
  }
  long n;
  for (const ValueInfo& v : kValues) {
    if (!EqualNoCase(name, v.name)) continue;
    if (!ParseNumber(value, &n)) {
      error = name + " takes a number";
      return false;
    }
    // No range is checked here; the setter's answer decides.
    return Set(dm, v.id, n, error);
  }
  if (EqualNoCase(name, "zoom")) {
    if (!ParseNumber(value, &n)) {
      error = "zoom takes a percentage";
      return false;
    }
    // The percentage goes first, so a refused one leaves the switch as it was. 75 stores 75 and
    // turns zoom on; 100 stores 100 and turns it off.
    return Set(dm, ID_ZOOM, n, error) && Set(dm, ID_ZOOM_ON, n != 100, error);
  }
  if (EqualNoCase(name, "frontcover") || EqualNoCase(name, "backcover")) {
    bool front = EqualNoCase(name, "frontcover");
    // Turning a cover off leaves its stored tray untouched.
    if (EqualNoCase(value, "off")) return Set(dm, front ? ID_FRONT_COVER : ID_BACK_COVER, 0, error);
    long tray = FindOption(dm, ID_TRAY, value);
    if (tray < 0) {
      error = "no tray \"" + value + "\" for the cover";
      return false;
    }
    // The tray is stored before the cover is turned on, so a refused tray does not enable it.
    return Set(dm, front ? ID_FRONT_SOURCE : ID_BACK_SOURCE, tray, error) &&
           Set(dm, front ? ID_FRONT_COVER : ID_BACK_COVER, 1, error);
  }
  // The second ParseNumber overwrites n with the value, which is why the name is converted again
  // below. "0x15=2" sets setting 21, the copies, to 2. A numeric name with a value that is no
  // number ends in the error below.
  if (ParseNumber(name, &n) && n > 0 && ParseNumber(value, &n)) {
    return Set(dm, static_cast<DWORD>(std::strtol(name.c_str(), nullptr, 0)), n, error);
  }
  error = "unknown job option: " + name;
  return false;
}

void PrintJobOptions(ENVDEVMODE* dm) {
  for (const ListInfo& l : kLists) {
    LONG count = DDIGetKeywordNumOptions(dm, l.id);
    // Lists the printer has no options for are left out.
    if (count <= 0) continue;
    // current is a stored value but def is an option index. The rows therefore pass the index
    // through ListValue before comparing it with current, and compare it directly with def.
    LONG current = DDIGetDWord(dm, l.read), def = DDIGetKeywordDefaultOption(dm, l.id);
    std::printf("%s (setting %u)%s:\n", l.name, unsigned(l.store.front()),
                l.pluginOnly ? ", reaches the job only through the model's plug-in" : "");
    // A star marks the current choice and d the default. Several download rows can carry the star,
    // since they may share one value.
    for (LONG i = 0; i < count; ++i)
      std::printf("  %c%c %2d %-22s %s\n", ListValue(dm, l.id, i) == current ? '*' : ' ', i == def ? 'd' : ' ', int(i),
                  Text(dm, l.id, i, false).c_str(), Text(dm, l.id, i, true).c_str());
  }
  std::printf("current settings:\n");
  for (const ValueInfo& v : kValues)
    std::printf("  %-12s %d%s%s\n", v.name, int(DDIGetDWord(dm, v.id)), *v.note ? "  " : "", v.note);
  std::printf("  %-12s %d (%s)\n", "zoom", int(DDIGetDWord(dm, ID_ZOOM)), DDIGetDWord(dm, ID_ZOOM_ON) ? "on" : "off");
  // Only the value 1 counts as on; the cover's tray is not shown.
  std::printf("  %-12s %s\n", "frontcover", DDIGetDWord(dm, ID_FRONT_COVER) == 1 ? "on" : "off");
  std::printf("  %-12s %s\n", "backcover", DDIGetDWord(dm, ID_BACK_COVER) == 1 ? "on" : "off");
}
