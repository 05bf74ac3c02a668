// The keyword handlers of the printer-description reader and their table.
// A handler gets the record and the rest of its line after the keyword and
// one blank; it returns 0 or the error kind it reported.
#include <cstring>

#include "config/drvmem.h"
#include "pdd/pddint.h"

// PDD_ERROR expands this name as well, so a source file has to define it before using that macro.
#define PDD_SOURCE_NAME "pddparse.cpp"

namespace {

// The handlers' local text buffers share this one size, which is why a plain strcpy from one to
// another, as in DefaultDriverDither, cannot run over.
enum : int { BUF = PDD_LINE_MAX };

// The common failure exit of the handlers. PDD_HandleError returns the kind it is given, so
// "return FAIL()" both reports the line and hands PDDERR_SYNTAX to the caller. A list routine that
// returns null ends here too, whatever its reason was.
int Fail(PDDRECORD* pdd, int line) {
  return PDD_HandleError(pdd, PDDERR_SYNTAX, PDD_SOURCE_NAME, line);
}
// A macro, so that __LINE__ is the line of the failing check and not one inside Fail. It needs a
// variable named pdd in scope.
#define FAIL() Fail(pdd, __LINE__)

// Lets a default line say that there is no default: the callers then return 0 and leave the record
// as it was.
bool IsUnknown(LPCSTR word) { return PDD_EqualNoCase(word, "unknown"); }

// Works on the end of the text only. Leading blanks and double quotes stay, unlike with
// CleanupArgumentString, and a CR or LF at the end stops it at once, so callers run trimcrlf
// first.
void TrimTrailingBlanks(LPSTR s) {
  size_t n = strlen(s);
  while (n && (s[n - 1] == ' ' || s[n - 1] == '\t')) s[--n] = '\0';
}

// Returns the position in names or -1. The count is not derived from the array, so a caller's
// literal count must change together with its table.
int IndexOfNoCase(LPCSTR word, const char* const* names, int count) {
  for (int i = 0; i < count; ++i)
    if (PDD_EqualNoCase(word, names[i])) return i;
  return -1;
}

// The text between the next pair of double quotes: -1 when there is no
// opening quote; a missing closing quote ends the text at the line end.
int QuotedPair(LPSTR args, LPSTR out, int size) {
  // args is a copy of the caller's pointer, so the caller's position does not move. For the text 0
  // "ab" the result is 2 with "ab" in out; for "" it is 0, which callers can tell apart from the
  // -1 of a missing quote.
  LPSTR p = strchr(args, '"');
  if (!p) return -1;
  ++p;
  LPSTR b = p;
  while (*p && *p != '"' && *p != '\r' && *p != '\n') ++p;
  int n = int(p - b);
  // Longer text is cut without an error, leaving one byte for the terminator.
  if (n > size - 1) n = size - 1;
  memcpy(out, b, n);
  out[n] = '\0';
  return n;
}

// ---- switches -----------------------------------------------------------

// "True" (any case) sets the bit, any other word clears it.
template <DWORD F>
int BoolFlag(PDDRECORD* pdd, LPSTR args) {
  char w[BUF];
  // A line without a value fails before the flag is touched, so an earlier setting of the same
  // switch survives it.
  if (!PDD_GetWord(&args, w, BUF)) return FAIL();
  if (PDD_EqualNoCase(w, "True")) pdd->dwFlags |= F;
  else pdd->dwFlags &= ~F;
  return 0;
}

// Exactly "Driver" sets the bit, any other word clears it.
template <DWORD F>
int DriverFlag(PDDRECORD* pdd, LPSTR args) {
  char w[BUF];
  if (!PDD_GetWord(&args, w, BUF)) return FAIL();
  // Unlike the other switches this compares case-sensitively: "driver" clears the bit.
  if (strcmp(w, "Driver") == 0) pdd->dwFlags |= F;
  else pdd->dwFlags &= ~F;
  return 0;
}

// "Driver" sets the bit and load balancing; "Printer" sets load balancing and
// clears the bit.
template <DWORD F>
int TrapFlag(PDDRECORD* pdd, LPSTR args) {
  char w[BUF];
  if (!PDD_GetWordCleaned(&args, w, BUF)) return FAIL();
  // Neither branch clears load balancing, so once one trap keyword has been accepted it stays set
  // whatever later trap lines say. A word that is neither name fails and changes no flag.
  if (PDD_EqualNoCase(w, "Driver")) pdd->dwFlags |= F | PDDF_LOAD_BALANCING;
  else if (PDD_EqualNoCase(w, "Printer")) pdd->dwFlags = (pdd->dwFlags | PDDF_LOAD_BALANCING) & ~F;
  else return FAIL();
  return 0;
}

int ColorDevice(PDDRECORD* pdd, LPSTR args) {
  char w[BUF];
  if (!PDD_GetWord(&args, w, BUF)) return FAIL();
  // Any word other than "True" is stored as monochrome; there is no failure for an unrecognized
  // word.
  pdd->dwColorDevice = PDD_EqualNoCase(w, "True") ? PDDCOLOR_COLOR : PDDCOLOR_MONO;
  return 0;
}

int Dithering(PDDRECORD* pdd, LPSTR args) {
  char w[BUF];
  if (!PDD_GetWord(&args, w, BUF)) return FAIL();
  // Bits are only added here. A "Printer" line followed by a "Driver" line therefore ends with the
  // same two bits as a single "Both" line.
  if (PDD_EqualNoCase(w, "Both")) pdd->dwFlags |= PDDF_PRINTER_DITHER | PDDF_DRIVER_DITHER;
  else if (PDD_EqualNoCase(w, "Printer")) pdd->dwFlags |= PDDF_PRINTER_DITHER;
  else if (PDD_EqualNoCase(w, "Driver")) pdd->dwFlags |= PDDF_DRIVER_DITHER;
  else return FAIL();
  return 0;
}

int DefaultDithering(PDDRECORD* pdd, LPSTR args) {
  char w[BUF];
  if (!PDD_GetWord(&args, w, BUF)) return FAIL();
  // One bit holds the choice: set means the printer dithers by default, clear means the driver
  // does.
  if (PDD_EqualNoCase(w, "Printer")) pdd->dwFlags |= PDDF_DEFAULT_PRINTER_DITHER;
  else if (PDD_EqualNoCase(w, "Driver")) pdd->dwFlags &= ~DWORD(PDDF_DEFAULT_PRINTER_DITHER);
  else return FAIL();
  return 0;
}

int LandscapeOrientation(PDDRECORD* pdd, LPSTR args) {
  char w[BUF];
  if (!PDD_GetWord(&args, w, BUF)) return FAIL();
  if (PDD_EqualNoCase(w, "Minus90")) pdd->dwFlags |= PDDF_LANDSCAPE_MINUS90;
  else if (PDD_EqualNoCase(w, "Plus90") || PDD_EqualNoCase(w, "Any"))
    pdd->dwFlags &= ~DWORD(PDDF_LANDSCAPE_MINUS90);
  else return FAIL();
  return 0;
}

// ---- single values ------------------------------------------------------

int Renderer(PDDRECORD* pdd, LPSTR args) {
  char w[BUF];
  if (!PDD_GetWord(&args, w, BUF)) return FAIL();
  txtcpy(&pdd->renderer, w);
  return 0;
}

int PlugIn(PDDRECORD* pdd, LPSTR args) {
  char w[BUF];
  if (!PDD_GetWord(&args, w, BUF)) return FAIL();
  txtcpy(&pdd->plugIn, w);
  return 0;
}

int Product(PDDRECORD* pdd, LPSTR args) {
  char v[BUF];
  // Empty quotes count as a failure, because the stored length is then 0; the model text read
  // earlier stays.
  if (!PDD_GetQuoted(&args, v, BUF)) return FAIL();
  txtcpy(&pdd->model, v);
  return 0;
}

int FileVersion(PDDRECORD* pdd, LPSTR args) {
  char v[BUF];
  if (!PDD_GetQuoted(&args, v, BUF)) return FAIL();
  txtcpy(&pdd->fileVersion, v);
  return 0;
}

int InsertSheetKey(PDDRECORD* pdd, LPSTR args) {
  char v[BUF];
  // Takes the whole rest of the line rather than one word, so the key may contain blanks.
  if (!PDD_GetRest(&args, v, BUF)) return FAIL();
  txtcpy(&pdd->insertKey, v);
  return 0;
}

int DefaultFontPitch(PDDRECORD* pdd, LPSTR args) {
  char w[BUF];
  DWORD v;
  // The limit of 255 keeps the cast to BYTE below lossless: "256" and "-1" both fail and leave the
  // old pitch. The length test comes first, so v is read only after a successful parse.
  if (!PDD_GetWord(&args, w, BUF) || !PDD_ParseUnsigned(w, 255, &v)) return FAIL();
  pdd->bFontPitch = BYTE(v);
  return 0;
}

int Throughput(PDDRECORD* pdd, LPSTR args) {
  char w[BUF];
  DWORD v;
  // The word is cleaned first, so a number in double quotes is accepted. The limit is the largest
  // positive signed 32-bit value.
  if (!PDD_GetWordCleaned(&args, w, BUF) || !PDD_ParseUnsigned(w, 0x7FFFFFFF, &v)) return FAIL();
  pdd->dwThroughput = v;
  return 0;
}

int PrinterLanguage(PDDRECORD* pdd, LPSTR args) {
  char w[BUF];
  if (!PDD_GetWord(&args, w, BUF)) return FAIL();
  // The language chosen here decides how LanguageLevel reads its value, so this line has to come
  // before that one in the description. A later change of language leaves dwEmulation as it was.
  if (PDD_EqualNoCase(w, "pcl5")) pdd->dwLanguage = PDDLANG_PCL5;
  else if (PDD_EqualNoCase(w, "pcl6") || PDD_EqualNoCase(w, "pclxl")) pdd->dwLanguage = PDDLANG_PCLXL;
  else if (PDD_EqualNoCase(w, "gdi")) pdd->dwLanguage = PDDLANG_GDI;
  else if (PDD_EqualNoCase(w, "ps")) pdd->dwLanguage = PDDLANG_PS;
  else return FAIL();
  return 0;
}

int LanguageLevel(PDDRECORD* pdd, LPSTR args) {
  char w[BUF];
  if (!PDD_GetWord(&args, w, BUF)) return FAIL();
  auto is = [&](LPCSTR s) { return PDD_EqualNoCase(w, s); };
  // The same level word means different things per language, hence the switch on what
  // PrinterLanguage stored.
  switch (pdd->dwLanguage) {
    // For PCL5 and PCL XL an unrecognized level falls back to the base value: "5c" gives 0x8001
    // and "5ec" 0x8002, but "5e" gives 2. For GDI and PostScript an unrecognized level returns 0
    // as well, yet leaves dwEmulation unchanged.
    case PDDLANG_PCL5: pdd->dwEmulation = is("5c") ? 0x8001 : is("5ec") ? 0x8002 : 2; break;
    case PDDLANG_PCLXL: pdd->dwEmulation = (is("6c") || is("xlc")) ? 0x8004 : 4; break;
    case PDDLANG_GDI:
      if (is("1x1")) pdd->dwEmulation = 8;
      else if (is("3x1") || is("1x8") || is("3x8") || is("1x24")) pdd->dwEmulation = 0x8008;
      break;
    case PDDLANG_PS:
      if (is("ps3c")) pdd->dwEmulation = 0x8010;
      else if (is("ps3")) pdd->dwEmulation = 16;
      break;
    default: return FAIL();  // no printer language before it
  }
  return 0;
}

// One accepted language name with the identifier stored in bLangId.
struct LANGVERSION {
  LPCSTR pszName;
  BYTE bLangId;
};
// Sorted by name for the binary search.
const LANGVERSION kLanguages[] = {
    {"Czech", 5},      {"Danish", 6},      {"Dutch", 19},  {"English", 9},  {"Finnish", 11},
    {"French", 12},    {"German", 7},      {"Italian", 16}, {"Norwegian", 20},
    {"Portuguese", 22}, {"Russian", 25},   {"Spanish", 10}, {"Swedish", 29},
};

// Negative, zero or positive like strcmp, with only A to Z folded to lower case. "Danish" against
// "dutch" differs at the second letter, 97 - 117 = -20, so Danish sorts first. Bytes above 127 are
// compared unsigned and sort after ASCII.
int CompareNoCase(LPCSTR a, LPCSTR b) {
  for (;; ++a, ++b) {
    int ca = (*a >= 'A' && *a <= 'Z') ? *a - 'A' + 'a' : (unsigned char)*a;
    int cb = (*b >= 'A' && *b <= 'Z') ? *b - 'A' + 'a' : (unsigned char)*b;
    // The test for a zero byte ends the loop when both strings finish together; if only one has
    // finished, the bytes already differ.
    if (ca != cb || !ca) return ca - cb;
  }
}

int LanguageVersion(PDDRECORD* pdd, LPSTR args) {
  char v[BUF];
  if (!PDD_GetQuoted(&args, v, BUF)) return FAIL();
  int lo = 0, hi = int(sizeof(kLanguages) / sizeof(kLanguages[0])) - 1;
  // With 13 rows, "Spanish" is found in three probes: row 6 (German) and row 9 (Portuguese) are
  // too small, then lo = 10 and hi = 12 give row 11.
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = CompareNoCase(kLanguages[mid].pszName, v);
    if (c == 0) {
      pdd->bLangId = kLanguages[mid].bLangId;
      const bool english = kLanguages[mid].bLangId == 9;
      // The metric setting is derived from the language and kept in two places, bMetric and the
      // PDDF_METRIC bit, which must agree. Only English turns it off. A name not in the table
      // changes neither the language nor the units.
      pdd->bMetric = english ? 0 : 1;
      if (english) pdd->dwFlags &= ~DWORD(PDDF_METRIC);
      else pdd->dwFlags |= PDDF_METRIC;
      return 0;
    }
    if (c < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  return FAIL();
}

// "Orientation": the command between the quotes; its first "\n" becomes a
// line feed and ends it. The line feed is kept in the stored text.
int Orientation(PDDRECORD* pdd, LPSTR args) {
  char option[BUF], cmd[BUF];
  if (!PDD_GetOption(&args, option, BUF)) return FAIL();
  PDD_SplitTranslation(option);
  // Only a missing opening quote fails; an empty command between quotes is accepted and stored
  // with length 0.
  int n = QuotedPair(args, cmd, BUF);
  if (n < 0) return FAIL();
  // Looks for the two characters backslash and n as written in the description, not for a real
  // line feed. For ab\ncd the text becomes "ab" plus a line feed, n = 2 + 1 = 3, and "cd" is
  // dropped.
  if (char* esc = strstr(cmd, "\\n")) {
    esc[0] = '\n';
    esc[1] = '\0';
    n = int(esc - cmd) + 1;
  }
  // Any option other than "Portrait" is taken as the landscape command.
  PDDTEXT* dst = PDD_EqualNoCase(option, "Portrait") ? &pdd->portraitCmd : &pdd->landscapeCmd;
  // txtncpy with an explicit length is needed because txtcpy would cut the text at the line feed
  // just put in.
  txtncpy(dst, cmd, n);
  return 0;
}

// ---- list entries -------------------------------------------------------

// An option, then the rest of the line (cleaned) as its code.
template <PDDLISTENTRY* PDDRECORD::*Head, DWORD PDDRECORD::*Count, bool CleanOption>
int OptionWithRestCode(PDDRECORD* pdd, LPSTR args) {
  // The member pointers choose the list and its counter at compile time, so one body serves
  // several keywords. The two must belong together, since the list routine updates the counter it
  // is given.
  char option[BUF], code[BUF];
  if (!PDD_GetOption(&args, option, BUF)) return FAIL();
  // Used for ColorMap, whose names are later looked up in cleaned form by GrayscaleMap and
  // DefaultColorMap.
  if (CleanOption) CleanupArgumentString(option);
  PDD_GetRest(&args, code, BUF);
  // The length of the code is not checked, so an option without one is still listed. Repeating an
  // option finds the existing entry and replaces its code.
  PDDLISTENTRY* e = GetOrAddListEntry(option, &(pdd->*Head), &(pdd->*Count));
  if (!e) return FAIL();
  txtcpy(&e->code, code);
  return 0;
}

int PageSize(PDDRECORD* pdd, LPSTR args) {
  char option[BUF], code[BUF];
  if (!PDD_GetOption(&args, option, BUF)) return FAIL();
  PDD_GetRest(&args, code, BUF);
  // The null third argument means that this caller does not need to know which orientation suffix
  // the option carried.
  PDDPAPERENTRY* e = GetOrAddPaperEntry(pdd, option, nullptr);
  if (!e) return FAIL();
  txtcpy(&e->code, code);
  return 0;
}

int InputSlot(PDDRECORD* pdd, LPSTR args) {
  char option[BUF], code[BUF];
  if (!PDD_GetOption(&args, option, BUF)) return FAIL();
  int n = PDD_GetWord(&args, code, BUF);
  PDDLISTENTRY* e = GetOrAddListEntry(option, &pdd->pTrayList, &pdd->dwTrayCount);
  if (!e) return FAIL();
  // An option without a code word is valid here, and a code stored by an earlier line for the same
  // tray is then kept. OutputBin, in contrast, refuses a line without a code.
  if (n) txtcpy(&e->code, code);
  return 0;
}

int OutputBin(PDDRECORD* pdd, LPSTR args) {
  char option[BUF], code[BUF];
  if (!PDD_GetOption(&args, option, BUF) || !PDD_GetWord(&args, code, BUF)) return FAIL();
  PDDLISTENTRY* e = GetOrAddListEntry(option, &pdd->pBinList, &pdd->dwBinCount);
  if (!e) return FAIL();
  txtcpy(&e->code, code);
  return 0;
}

// "MediaType": one word is passed over (unless the value starts with its
// quoted code at once), then the text between the next double quotes.
int MediaType(PDDRECORD* pdd, LPSTR args) {
  char option[BUF], code[BUF];
  if (!PDD_GetOption(&args, option, BUF)) return FAIL();
  while (*args == ' ' || *args == '\t') ++args;
  if (*args != '"')
    while (*args && *args != ' ' && *args != '\t' && *args != '\r' && *args != '\n') ++args;
  // For Plain: 0 "abc" the word 0 has been passed over unchecked and the code is abc. A missing
  // quote (-1) and an empty code (0) both fail, before any entry is added.
  if (QuotedPair(args, code, BUF) <= 0) return FAIL();
  PDDLISTENTRY* e = GetOrAddListEntry(option, &pdd->pMediaList, &pdd->dwMediaCount);
  if (!e) return FAIL();
  txtcpy(&e->code, code);
  return 0;
}

int Resolution(PDDRECORD* pdd, LPSTR args) {
  char option[BUF], code[BUF];
  if (!PDD_GetOption(&args, option, BUF)) return FAIL();
  int n = QuotedPair(args, code, BUF);
  PDDLISTENTRY* e = GetOrAddResEntry(pdd, option);
  if (!e) return FAIL();
  // The quoted code is optional. The resolution is listed even without it, and a code already
  // stored is not erased.
  if (n > 0) txtcpy(&e->code, code);
  return 0;
}

int Environment(PDDRECORD* pdd, LPSTR args) {
  char name[BUF], value[BUF];
  if (!PDD_GetOption(&args, name, BUF)) return FAIL();
  PDD_GetRest(&args, value, BUF);
  PDDENVENTRY* e = GetOrAddEnvironmentEntry(pdd, name);
  if (!e) return FAIL();
  txtcpy(&e->value, value);
  return 0;
}

// An output bin's flag record, created on first use.
PDDBINFLAGS* BinFlags(PDDLISTENTRY* bin) {
  // The pointer stays null until a bin keyword needs it. Stack order and staple direction share
  // the one record, so callers change single bits and must expect null when the allocation fails.
  if (!bin->pBinFlags) bin->pBinFlags = static_cast<PDDBINFLAGS*>(DrvAlloc(sizeof(PDDBINFLAGS)));
  return bin->pBinFlags;
}

int PageStackOrder(PDDRECORD* pdd, LPSTR args) {
  char option[BUF], w[BUF];
  if (!PDD_GetOption(&args, option, BUF) || !PDD_GetWord(&args, w, BUF)) return FAIL();
  const bool reverse = PDD_EqualNoCase(w, "Reverse");
  // The word is checked before the list is touched, so a misspelled order adds no bin. A valid
  // line may come before the bin's OutputBin line, which then finds this entry and fills in its
  // code.
  if (!reverse && !PDD_EqualNoCase(w, "Normal")) return FAIL();
  PDDLISTENTRY* e = GetOrAddListEntry(option, &pdd->pBinList, &pdd->dwBinCount);
  PDDBINFLAGS* f = e ? BinFlags(e) : nullptr;
  if (!f) return FAIL();
  if (reverse) f->dwFlags |= PDDBIN_REVERSE;
  else f->dwFlags &= ~DWORD(PDDBIN_REVERSE);
  return 0;
}

int StapleDirection(PDDRECORD* pdd, LPSTR args) {
  char option[BUF], w[BUF];
  if (!PDD_GetOption(&args, option, BUF) || !PDD_GetWord(&args, w, BUF)) return FAIL();
  const bool bottom = PDD_EqualNoCase(w, "FromBottom");
  if (!bottom && !PDD_EqualNoCase(w, "FromTop")) return FAIL();
  PDDLISTENTRY* e = GetOrAddListEntry(option, &pdd->pBinList, &pdd->dwBinCount);
  PDDBINFLAGS* f = e ? BinFlags(e) : nullptr;
  if (!f) return FAIL();
  if (bottom) f->dwFlags |= PDDBIN_STAPLE_BOTTOM;
  else f->dwFlags &= ~DWORD(PDDBIN_STAPLE_BOTTOM);
  // Naming a staple direction implies a stapler. This is the same bit that "StapleDevice:"
  // controls, so the later of the two lines decides.
  pdd->dwFlags |= PDDF_STAPLER;
  return 0;
}

// Lists whose option must be one of a fixed set of names; the entry is added
// before the check, a default is set only when the name is accepted.
int CheckedEntry(PDDRECORD* pdd, LPSTR args, PDDLISTENTRY** head, DWORD* count,
                 const char* const* names, int nameCount, PDDLISTENTRY** setDefault) {
  char v[BUF];
  if (!PDD_GetUpToColon(&args, v, BUF)) return FAIL();
  CleanupArgumentString(v);
  // The list routine splits v in place, so what is left for the name check is the keyword alone:
  // "Outline/Kontur" is checked as "Outline". Checking before this call would reject options with
  // a translation.
  PDDLISTENTRY* e = GetOrAddListEntry(v, head, count);
  if (!e) return FAIL();
  if (IndexOfNoCase(v, names, nameCount) < 0) return FAIL();
  if (setDefault) *setDefault = e;
  return 0;
}

// The literal 2 in the two download handlers is the length of this array.
const char* const kDownloadNames[] = {"Outline", "Bitmap"};

int FontMapping(PDDRECORD* pdd, LPSTR args) {
  return CheckedEntry(pdd, args, &pdd->pFontMapList, &pdd->dwFontMapCount,
                      g_PDDFontMappingNames, 6, nullptr);
}
int DefaultFontMapping(PDDRECORD* pdd, LPSTR args) {
  // Uses the same list as FontMapping, so a default line also lists its option when no FontMapping
  // line has done so.
  return CheckedEntry(pdd, args, &pdd->pFontMapList, &pdd->dwFontMapCount,
                      g_PDDFontMappingNames, 6, &pdd->pDefaultFontMap);
}
int DownloadMethod(PDDRECORD* pdd, LPSTR args) {
  return CheckedEntry(pdd, args, &pdd->pDownloadList, &pdd->dwDownloadCount, kDownloadNames, 2,
                      nullptr);
}
int DefaultDownloadMethod(PDDRECORD* pdd, LPSTR args) {
  return CheckedEntry(pdd, args, &pdd->pDownloadList, &pdd->dwDownloadCount, kDownloadNames, 2,
                      &pdd->pDefaultDownload);
}

int DriverDither(PDDRECORD* pdd, LPSTR args) {
  char v[BUF];
  if (!PDD_GetUpToColon(&args, v, BUF)) return FAIL();
  // The line end has to go first: TrimTrailingBlanks stops at a CR or LF and would leave the
  // blanks in front of it.
  trimcrlf(v);
  TrimTrailingBlanks(v);
  PDDLISTENTRY* e = GetOrAddListEntry(v, &pdd->pDriverDitherList, &pdd->dwDriverDitherCount);
  if (!e) return FAIL();
  if (IndexOfNoCase(v, g_PDDDriverDitherNames, 8) < 0) return FAIL();
  return 0;
}

int DefaultDriverDither(PDDRECORD* pdd, LPSTR args) {
  char v[BUF];
  PDD_GetUpToColon(&args, v, BUF);
  trimcrlf(v);
  TrimTrailingBlanks(v);
  char keyword[BUF];
  // A copy is split here because v must keep its translation for the case in which the entry still
  // has to be added.
  strcpy(keyword, v);
  PDD_SplitTranslation(keyword);
  // A name already in the list is accepted as the default without being checked against the fixed
  // names; only an unlisted one must be among them before it is added.
  PDDLISTENTRY* e = FindListEntry(keyword, pdd->pDriverDitherList);
  if (!e && *keyword && IndexOfNoCase(keyword, g_PDDDriverDitherNames, 8) >= 0)
    e = GetOrAddListEntry(v, &pdd->pDriverDitherList, &pdd->dwDriverDitherCount);
  // Stored even when null, so a line that fails also removes a default set by an earlier line.
  pdd->pDefaultDriverDither = e;
  return e ? 0 : FAIL();
}

// Default keywords that add their option when it is not listed yet.
template <PDDLISTENTRY* PDDRECORD::*Default, PDDLISTENTRY* PDDRECORD::*Head,
          DWORD PDDRECORD::*Count>
int DefaultWord(PDDRECORD* pdd, LPSTR args) {
  char w[BUF];
  if (!PDD_GetWord(&args, w, BUF)) return FAIL();
  if (IsUnknown(w)) return 0;
  // The default option is added when unlisted, so default lines may come before the lines that
  // define the options. The defining line later finds the same entry and the pointer stays valid.
  PDDLISTENTRY* e = GetOrAddListEntry(w, &(pdd->*Head), &(pdd->*Count));
  if (!e) return FAIL();
  pdd->*Default = e;
  return 0;
}

template <PDDLISTENTRY* PDDRECORD::*Default, PDDLISTENTRY* PDDRECORD::*Head,
          DWORD PDDRECORD::*Count, bool Clean>
int DefaultUpToColon(PDDRECORD* pdd, LPSTR args) {
  char v[BUF];
  PDD_GetUpToColon(&args, v, BUF);
  trimcrlf(v);
  // Cleaning also takes off double quotes and leading blanks; the other branch keeps them as part
  // of the name.
  if (Clean) CleanupArgumentString(v);
  else TrimTrailingBlanks(v);
  PDDLISTENTRY* e = GetOrAddListEntry(v, &(pdd->*Head), &(pdd->*Count));
  if (!e) return FAIL();
  pdd->*Default = e;
  return 0;
}

int DefaultPageSize(PDDRECORD* pdd, LPSTR args) {
  char w[BUF];
  if (!PDD_GetWord(&args, w, BUF)) return FAIL();
  if (IsUnknown(w)) return 0;
  // Papers have their own entry type and lookup, so the DefaultWord template cannot serve them.
  PDDPAPERENTRY* e = GetOrAddPaperEntry(pdd, w, nullptr);
  if (!e) return FAIL();
  pdd->pDefaultPaper = e;
  return 0;
}

int DefaultResolution(PDDRECORD* pdd, LPSTR args) {
  char w[BUF];
  if (!PDD_GetWord(&args, w, BUF)) return FAIL();
  if (IsUnknown(w)) return 0;
  PDDLISTENTRY* e = GetOrAddResEntry(pdd, w);
  if (!e) return FAIL();
  pdd->pDefaultRes = e;
  return 0;
}

int GrayscaleMap(PDDRECORD* pdd, LPSTR args) {
  char v[BUF];
  PDD_GetUpToColon(&args, v, BUF);
  trimcrlf(v);
  CleanupArgumentString(v);
  // Only looks the name up and never adds it, so the ColorMap line has to come first.
  PDDLISTENTRY* e = FindListEntry(v, pdd->pColorMapList);
  if (!e) return FAIL();
  // The mark is allocated once; a repeated line reuses it.
  if (!e->pGrayMark) e->pGrayMark = static_cast<PDDGRAYMARK*>(DrvAlloc(sizeof(PDDGRAYMARK)));
  if (!e->pGrayMark) return FAIL();
  e->pGrayMark->wGray = 1;
  return 0;
}

int InsertSheetCode(PDDRECORD* pdd, LPSTR args) {
  char option[BUF], code[BUF];
  if (!PDD_GetOption(&args, option, BUF)) return FAIL();
  PDD_GetRest(&args, code, BUF);
  PDDLISTENTRY* e = GetOrAddListEntry(option, &pdd->pInsCodeList, &pdd->dwInsCodeCount);
  if (!e) return FAIL();
  // The entry is already in the list at this point, so a name outside the fixed set stays listed,
  // but its code is not stored.
  if (IndexOfNoCase(option, g_PDDInsTypeNames, PDD_INSTYPE_COUNT) < 0) return FAIL();
  txtcpy(&e->code, code);
  return 0;
}

// ---- papers -------------------------------------------------------------

int PaperDimension(PDDRECORD* pdd, LPSTR args) {
  char option[BUF];
  LONG v[2];
  // Lengths are kept in tenths of a point, truncated: "595.28 841.89" is stored as 5952 and 8418.
  if (!PDD_GetOption(&args, option, BUF) || !PDD_ParsePointList(args, v, 2)) return FAIL();
  // Checked before the lookup, so a size without extent neither adds a paper nor overwrites a
  // known size.
  if (v[0] <= 0 || v[1] <= 0) return FAIL();
  PDDPAPERENTRY* e = GetOrAddPaperEntry(pdd, option, nullptr);
  if (!e) return FAIL();
  e->lWidth = v[0];
  e->lLength = v[1];
  return 0;
}

int PaperFeed(PDDRECORD* pdd, LPSTR args) {
  char option[BUF], w[BUF];
  if (!PDD_GetOption(&args, option, BUF) || !PDD_GetWord(&args, w, BUF)) return FAIL();
  PDDPAPERENTRY* e = GetOrAddPaperEntry(pdd, option, nullptr);
  if (!e) return FAIL();
  // Compared case-sensitively. Any other word is stored as PDDFEED_OTHER and is not an error.
  e->lFeed = strcmp(w, "LongEdge") == 0    ? PDDFEED_LONG
             : strcmp(w, "ShortEdge") == 0 ? PDDFEED_SHORT
                                           : PDDFEED_OTHER;
  return 0;
}

// Four numbers in the portrait frame; for ".land" they are turned.
int ImageableArea(PDDRECORD* pdd, LPSTR args) {
  char option[BUF];
  LONG v[4];
  if (!PDD_GetOption(&args, option, BUF) || !PDD_ParsePointList(args, v, 4)) return FAIL();
  int orientation = 0;
  PDDPAPERENTRY* e = GetOrAddPaperEntry(pdd, option, &orientation);
  if (!e) return FAIL();
  const PDDAREA area = {v[0], v[1], v[2], v[3]};
  // Without a suffix both orientations get the same numbers, and the cleared flag records that the
  // landscape area is still in the portrait frame. Such a line also undoes an earlier ".land"
  // line, while ".port" leaves the landscape side alone.
  if (orientation == 0) {
    e->portrait = area;
    e->landscape = area;
    e->bLandscapeTurned = FALSE;
  } else if (orientation == 1) {
    e->portrait = area;
  } else {
    // Turning swaps the two coordinates of each corner: 10 20 600 780 is read as 100, 200, 6000,
    // 7800 and stored as 200, 100, 7800, 6000. The flag must change together with the numbers, or
    // the frame they are in is lost.
    e->landscape = PDDAREA{v[1], v[0], v[3], v[2]};
    e->bLandscapeTurned = TRUE;
  }
  return 0;
}

int PagePixels(PDDRECORD* pdd, LPSTR args) {
  char option[BUF], rest[BUF], res[BUF], a[BUF], b[BUF];
  if (!PDD_GetOption(&args, option, BUF)) return FAIL();
  PDD_SplitTranslation(option);
  int orientation = 0;
  // Both the paper and the resolution are only looked up, never added, so PagePixels lines must
  // follow the lines that introduce them.
  PDDPAPERENTRY* paper = FindPaperEntry(pdd, option, &orientation);
  if (!paper) return FAIL();
  PDD_GetRest(&args, rest, BUF);
  LPSTR p = rest;
  PDD_GetWord(&p, res, BUF);
  PDD_GetWord(&p, a, BUF);
  PDD_GetWord(&p, b, BUF);
  PDDLISTENTRY* r = FindResEntry(pdd, res);
  DWORD x, y;
  // The limit keeps both numbers non-negative when they are cast to LONG. x and y are set only if
  // both parses succeed, and they are not read otherwise.
  if (!r || !PDD_ParseUnsigned(a, 0x7FFFFFFF, &x) || !PDD_ParseUnsigned(b, 0x7FFFFFFF, &y))
    return FAIL();
  PDDPAGEPIXELS* px = PDD_GetOrAddPagePixels(pdd, paper, r);
  if (!px) return FAIL();
  // For 600dpi 4800 6400 without a suffix, portrait gets 4800 by 6400 and landscape the swapped
  // 6400 by 4800. With ".port" only the portrait pair is stored; with ".land" only the landscape
  // pair, in the order written.
  if (orientation != 2) {
    px->lPortraitX = LONG(x);
    px->lPortraitY = LONG(y);
  }
  if (orientation == 0) {
    px->lLandscapeX = LONG(y);
    px->lLandscapeY = LONG(x);
  } else if (orientation == 2) {
    px->lLandscapeX = LONG(x);
    px->lLandscapeY = LONG(y);
  }
  return 0;
}

// ---- custom paper -------------------------------------------------------

int CustomPageSize(PDDRECORD* pdd, LPSTR args) {
  char option[BUF], rest[BUF];
  LONG v[4];
  if (!PDD_GetOption(&args, option, BUF)) return FAIL();
  CleanupArgumentString(option);
  PDD_GetRest(&args, rest, BUF);
  if (!PDD_ParsePointList(rest, v, 4)) return FAIL();
  // The order is minimum width, minimum length, maximum width, maximum length. A maximum of 0 is
  // not compared with its minimum, so "100 150 0 0" passes, while "100 150 90 0" fails because 900
  // is below 1000.
  if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0 || (v[2] && v[2] < v[0]) ||
      (v[3] && v[3] < v[1]))
    return FAIL();
  PDDPAPERENTRY* e = GetOrAddPaperEntry(pdd, option, nullptr);
  if (!e) return FAIL();
  pdd->pCustomPaper = e;
  pdd->lCustMinWidth = v[0];
  pdd->lCustMinLength = v[1];
  pdd->lCustMaxWidth = v[2];
  pdd->lCustMaxLength = v[3];
  // A default size already in the record wins over the new minimum; without one the paper takes
  // the minimum as its size.
  e->lWidth = pdd->lCustDefWidth ? pdd->lCustDefWidth : v[0];
  e->lLength = pdd->lCustDefLength ? pdd->lCustDefLength : v[1];
  PDD_SetCustomAreas(pdd);
  return 0;
}

int DefaultCustomPageSize(PDDRECORD* pdd, LPSTR args) {
  char rest[BUF];
  LONG v[2];
  // The size and margin lines apply to the custom paper and fail until a CustomPageSize line has
  // set it.
  if (!pdd->pCustomPaper) return FAIL();
  PDD_GetRest(&args, rest, BUF);
  if (!PDD_ParsePointList(rest, v, 2) || v[0] <= 0 || v[1] <= 0) return FAIL();
  // The size goes both into the paper and into the record, so that a later CustomPageSize line
  // does not reset it to the minimum.
  pdd->pCustomPaper->lWidth = pdd->lCustDefWidth = v[0];
  pdd->pCustomPaper->lLength = pdd->lCustDefLength = v[1];
  PDD_SetCustomAreas(pdd);
  return 0;
}

int CustomPageMargins(PDDRECORD* pdd, LPSTR args) {
  char rest[BUF];
  LONG v[4];
  if (!pdd->pCustomPaper) return FAIL();
  PDD_GetRest(&args, rest, BUF);
  if (!PDD_ParsePointList(rest, v, 4) || v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0)
    return FAIL();
  // Given as left, top, right, bottom. Right and bottom are distances from the far edges, which
  // PDD_SetCustomAreas turns into coordinates.
  pdd->lCustLeft = v[0];
  pdd->lCustTop = v[1];
  pdd->lCustRight = v[2];
  pdd->lCustBottom = v[3];
  PDD_SetCustomAreas(pdd);
  return 0;
}

int CustomPageAlias(PDDRECORD* pdd, LPSTR args) {
  char v[BUF];
  PDD_GetUpToColon(&args, v, BUF);
  trimcrlf(v);
  TrimTrailingBlanks(v);
  // An empty name fails without a lookup. The alias must name a paper already listed, as nothing
  // is added here.
  PDDPAPERENTRY* e = *v ? FindPaperEntry(pdd, v, nullptr) : nullptr;
  if (!e) return FAIL();
  pdd->pCustomAlias = e;
  return 0;
}

using R = PDDRECORD;

}  // namespace

// The areas are derived from size and margins, so the handlers call this after changing either;
// that makes the order of the size and margin lines irrelevant. Without a custom paper it does
// nothing.
void PDD_SetCustomAreas(PDDRECORD* pdd) {
  PDDPAPERENTRY* p = pdd->pCustomPaper;
  if (!p) return;
  // The paper's own size stands in when no default size was given.
  const LONG width = pdd->lCustDefWidth ? pdd->lCustDefWidth : p->lWidth;
  const LONG length = pdd->lCustDefLength ? pdd->lCustDefLength : p->lLength;
  // A paper of 6120 by 7920 with margins of 180 on all sides gives 180, 180, 5940, 7740.
  const PDDAREA a = {pdd->lCustLeft, pdd->lCustTop, width - pdd->lCustRight,
                     length - pdd->lCustBottom};
  p->portrait = a;
  p->landscape = a;
  // Both areas were just set in the portrait frame, so a flag left by an ImageableArea line with
  // ".land" must not survive.
  p->bLandscapeTurned = FALSE;
}

// Sorted by keyword in byte order: the reader finds rows by binary search.
const PDDKEYWORD PDDKeyTable[PDD_KEYWORD_COUNT] = {
    {1, "ADSRenderer:", Renderer},
    {1, "ApplyButtonInApps:", BoolFlag<PDDF_APPLY_IN_APPS>},
    {1, "ApplyButtonInPrinters:", BoolFlag<PDDF_APPLY_IN_PRINTERS>},
    {1, "Collate:", BoolFlag<PDDF_COLLATE>},
    {1, "ColorDevice:", ColorDevice},
    {1, "ColorMap", OptionWithRestCode<&R::pColorMapList, &R::dwColorMapCount, true>},
    {1, "ColorSpace", OptionWithRestCode<&R::pColorSpaceList, &R::dwColorSpaceCount, false>},
    {1, "CustomDriverDither", PDD_CustomDriverDither},
    {1, "CustomPageAlias:", CustomPageAlias},
    {1, "CustomPageMargins:", CustomPageMargins},
    {1, "CustomPageSize", CustomPageSize},
    {1, "DefaultColorMap:",
     DefaultUpToColon<&R::pDefaultColorMap, &R::pColorMapList, &R::dwColorMapCount, true>},
    {1, "DefaultColorSpace:",
     DefaultUpToColon<&R::pDefaultColorSpace, &R::pColorSpaceList, &R::dwColorSpaceCount, true>},
    {1, "DefaultCustomPageSize:", DefaultCustomPageSize},
    {1, "DefaultDithering:", DefaultDithering},
    {1, "DefaultDownloadMethod:", DefaultDownloadMethod},
    {1, "DefaultDriverDither:", DefaultDriverDither},
    {1, "DefaultFontMapping:", DefaultFontMapping},
    {1, "DefaultFontPitch:", DefaultFontPitch},
    {1, "DefaultInputSlot:", DefaultWord<&R::pDefaultTray, &R::pTrayList, &R::dwTrayCount>},
    {1, "DefaultMediaType:", DefaultWord<&R::pDefaultMedia, &R::pMediaList, &R::dwMediaCount>},
    {1, "DefaultOutputBin:", DefaultWord<&R::pDefaultBin, &R::pBinList, &R::dwBinCount>},
    {1, "DefaultPageSize:", DefaultPageSize},
    {1, "DefaultPrinterDither:",
     DefaultUpToColon<&R::pDefaultPrnDither, &R::pPrnDitherList, &R::dwPrnDitherCount, false>},
    {1, "DefaultResolution:", DefaultResolution},
    {1, "Dithering:", Dithering},
    {1, "DownloadMethod:", DownloadMethod},
    {1, "DriverDither:", DriverDither},
    {1, "DuplexDevice:", BoolFlag<PDDF_DUPLEX>},
    {1, "EnableTextClipping:", BoolFlag<PDDF_TEXT_CLIPPING>},
    {1, "Environment", Environment},
    {1, "FileVersion:", FileVersion},
    {1, "FillTraps:", TrapFlag<PDDF_DRIVER_FILLTRAPS>},
    {1, "FontMapping:", FontMapping},
    {1, "GrayscaleMap:", GrayscaleMap},
    {1, "HideROMFonts:", BoolFlag<PDDF_HIDE_ROM_FONTS>},
    {1, "ImageableArea", ImageableArea},
    {1, "Include:", PDD_Include},
    {1, "InputSlot", InputSlot},
    {1, "InsertSheetCode", InsertSheetCode},
    {1, "InsertSheetKey:", InsertSheetKey},
    {1, "LandscapeOrientation:", LandscapeOrientation},
    {1, "LanguageLevel:", LanguageLevel},
    {1, "LanguageVersion:", LanguageVersion},
    {1, "LockPaperBindmrgns:", BoolFlag<PDDF_LOCK_PAPER_BINDMARGINS>},
    {1, "LockPaperBooklet:", BoolFlag<PDDF_LOCK_PAPER_BOOKLET>},
    {1, "LockPaperFittosize:", BoolFlag<PDDF_LOCK_PAPER_FITTOSIZE>},
    {1, "LockPaperNUP:", BoolFlag<PDDF_LOCK_PAPER_NUP>},
    {1, "LockPaperZoom:", BoolFlag<PDDF_LOCK_PAPER_ZOOM>},
    {1, "MediaType", MediaType},
    {1, "Orientation", Orientation},
    {1, "OutputBin", OutputBin},
    {1, "PagePixels", PagePixels},
    {1, "PageSize", PageSize},
    {1, "PageStackOrder", PageStackOrder},
    {1, "PaperDimension", PaperDimension},
    {1, "PaperFeed", PaperFeed},
    {1, "PlugIn:", PlugIn},
    {1, "PrinterDither", OptionWithRestCode<&R::pPrnDitherList, &R::dwPrnDitherCount, false>},
    {1, "PrinterLanguage:", PrinterLanguage},
    {1, "Product:", Product},
    {1, "RasterRotation:", TrapFlag<PDDF_DRIVER_RASTERROTATION>},
    {1, "Resolution", Resolution},
    {1, "RestrictClientSettings:", BoolFlag<PDDF_RESTRICT_CLIENT>},
    {1, "ScalingDevice:", DriverFlag<PDDF_DRIVER_SCALING>},
    {1, "StapleDevice:", BoolFlag<PDDF_STAPLER>},
    {1, "StapleDirection", StapleDirection},
    {1, "StrokeTraps:", TrapFlag<PDDF_DRIVER_STROKETRAPS>},
    {1, "Throughput:", Throughput},
    {1, "TranslationDevice:", DriverFlag<PDDF_DRIVER_TRANSLATION>},
};
