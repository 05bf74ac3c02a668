// Text fields, value forms, numbers and the list routines of the
// printer-description reader.
#include <cstring>

#include "config/drvmem.h"
#include "pdd/pddint.h"

namespace {

// End of string is not a blank or a space here, but IsEol counts it as a line end. Scans that stop
// on IsEol therefore cannot run past the terminator, while scans that stop on IsSpace must test
// for the terminator themselves.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsEol(char c) { return c == '\r' || c == '\n' || c == '\0'; }
bool IsSpace(char c) { return IsBlank(c) || c == '\r' || c == '\n'; }
// Only A to Z are folded, whatever the locale, so accented Windows-1252 letters compare byte for
// byte.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Copies [from, from + len) into out (size bytes, always terminated).
int CopyOut(LPCSTR from, int len, LPSTR out, int size) {
  // With no room even for the terminator nothing is written, so callers that read out afterwards
  // must pass a size of at least 1.
  if (size <= 0) return 0;
  if (len > size - 1) len = size - 1;
  if (len < 0) len = 0;
  memcpy(out, from, len);
  out[len] = '\0';
  return len;
}

// The stored length of s: cut at 120 bytes and at its first CR or LF.
int StoredLength(LPCSTR s) {
  // Storing (txtcpy) and comparing (PDD_TextEquals) both measure text here. A 130-byte option is
  // stored as 120 bytes and found again by the same 130-byte option instead of being added twice.
  int n = 0;
  while (n < PDD_TEXT_MAX && s[n] && s[n] != '\r' && s[n] != '\n') ++n;
  return n;
}

}  // namespace

// Runs parallel to g_PDDInsTypeCodes: index 5 pairs "SimplexFrontCover" with "11", index 13 pairs
// "BlankDummy" with "E1". Change both tables together; a missing initializer would still compile
// and leave a null pointer at the end.
const char* const g_PDDInsTypeNames[PDD_INSTYPE_COUNT] = {
    "NormalPage",        "BlankFrontCover",    "BlankBackCover",  "Blank",
    "BlankFrontMagSort", "SimplexFrontCover",  "SimplexBackCover", "SimplexPrinted",
    "SimplexFrontMagSort", "DuplexFrontCover", "DuplexBackCover", "DuplexPrinted",
    "DuplexFrontMagSort", "BlankDummy",
};
const char* const g_PDDInsTypeCodes[PDD_INSTYPE_COUNT] = {
    "00", "01", "02", "03", "04", "11", "12", "13", "14", "21", "22", "23", "24", "E1",
};
// The position is the identifier, so reordering the names would renumber the halftones.
const char* const g_PDDDriverDitherNames[8] = {
    "QRV_Fine", "LJ_HighContrast", "MS_None", "MS_Coarse",
    "MS_Fine",  "MS_LineArt",      "PS_Cluster", "QRV_Gray64",
};
const char* const g_PDDFontMappingNames[6] = {
    "AutoMatchROM", "ForceHost", "ForceROM", "UserSub", "Suppress", "AutoMatchHost",
};

// ---- text fields ------------------------------------------------------------

int trimcrlf(LPSTR s) {
  // Cuts s in place at its first line end and returns the new length; text without one is left as
  // it was.
  int n = 0;
  while (s[n] && s[n] != '\r' && s[n] != '\n') ++n;
  s[n] = '\0';
  return n;
}

void txtncpy(PDDTEXT* dst, LPCSTR src, int len) {
  // Clearing the whole field first is what terminates a text shorter than 120 bytes, since no
  // terminator is written separately.
  memset(dst->szText, 0, sizeof(dst->szText));
  if (len < 0) len = 0;
  if (len > PDD_TEXT_MAX) len = PDD_TEXT_MAX;
  // With a length of 0 src is not touched, which lets txtcpy pass a null source to empty a field.
  if (len) memcpy(dst->szText, src, len);
  dst->sLength = SHORT(len);
}

void txtcpy(PDDTEXT* dst, LPCSTR src) { txtncpy(dst, src, src ? StoredLength(src) : 0); }

bool PDD_TextEquals(const PDDTEXT& t, LPCSTR s) {
  // Lengths are compared first, so a prefix never matches ("A4" against "A4Small"), and memcmp
  // stays inside the 120 bytes even for a full, unterminated field. Case matters.
  int n = StoredLength(s);
  return PDD_TEXTLEN(t) == n && memcmp(t.szText, s, n) == 0;
}

// Strips surrounding white space and one pair of quotes in place: a blank-padded "Letter" in
// quotes becomes Letter. A lone quote becomes an empty string. Null is handed back as null.
LPSTR CleanupArgumentString(LPSTR s) {
  if (!s) return s;
  char* b = s;
  while (IsSpace(*b)) ++b;
  size_t n = strlen(b);
  while (n && IsSpace(b[n - 1])) --n;
  if (n && b[0] == '"') {
    ++b;
    --n;
    while (n && IsBlank(b[n - 1])) --n;
    if (n && b[n - 1] == '"') --n;
  }
  // Source and target overlap whenever something was stripped at the front, hence memmove.
  memmove(s, b, n);
  s[n] = '\0';
  return s;
}

bool PDD_EqualNoCase(LPCSTR a, LPCSTR b) {
  for (;; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
    // Both characters are equal at this point, so one terminator test covers both strings.
    if (!*a) return true;
  }
}

// ---- value forms ------------------------------------------------------------

int PDD_GetWord(LPSTR* pp, LPSTR out, int size) {
  // The PDD_Get routines share a cursor: each reads from *pp and moves it behind what it consumed.
  // The cursor passes the whole word even when out is too small and the copy is cut.
  LPSTR p = *pp;
  while (IsBlank(*p)) ++p;
  LPSTR b = p;
  while (!IsSpace(*p) && *p) ++p;
  *pp = p;
  return CopyOut(b, int(p - b), out, size);
}

int PDD_GetWordCleaned(LPSTR* pp, LPSTR out, int size) {
  // The word ends at the first blank, even inside quotes; cleaning then drops the quote marks. The
  // length is taken again because cleaning can shorten the text.
  PDD_GetWord(pp, out, size);
  return int(strlen(CleanupArgumentString(out)));
}

// Quotes are optional: unquoted text is taken up to the next quote or the line end. A closing
// quote is consumed so that the next read starts behind it.
int PDD_GetQuoted(LPSTR* pp, LPSTR out, int size) {
  LPSTR p = *pp;
  while (IsBlank(*p) || *p == '"') ++p;
  LPSTR b = p;
  while (*p != '"' && !IsEol(*p)) ++p;
  int n = CopyOut(b, int(p - b), out, size);
  if (*p == '"') ++p;
  *pp = p;
  return n;
}

int PDD_GetRest(LPSTR* pp, LPSTR out, int size) {
  LPSTR p = *pp;
  LPSTR b = p;
  while (!IsEol(*p)) ++p;
  *pp = p;
  // The cut to size happens before the cleaning, so leading blanks and quotes use up room in out.
  CopyOut(b, int(p - b), out, size);
  return int(strlen(CleanupArgumentString(out)));
}

// Without a colon the rest of the line is taken and the cursor stays at the line end;
// PDD_GetOption treats the same case as a failure.
int PDD_GetUpToColon(LPSTR* pp, LPSTR out, int size) {
  LPSTR p = *pp;
  while (IsBlank(*p)) ++p;
  LPSTR b = p;
  while (*p != ':' && !IsEol(*p)) ++p;
  int n = CopyOut(b, int(p - b), out, size);
  if (*p == ':') ++p;
  *pp = p;
  return n;
}

bool PDD_GetOption(LPSTR* pp, LPSTR out, int size) {
  LPSTR p = *pp;
  while (IsBlank(*p)) ++p;
  LPSTR b = p;
  while (*p != ':' && !IsEol(*p)) ++p;
  // No colon means no option: neither the cursor nor out has been changed.
  if (*p != ':') return false;
  CopyOut(b, int(p - b), out, size);
  *pp = p + 1;
  // An empty option, or one that is only a translation ("/Text:"), also fails, but here the cursor
  // has already moved past the colon and out has been written.
  return out[0] != '\0' && out[0] != '/';
}

// Cuts option at its first slash and returns the cleaned text behind it, in the same buffer:
// "A4/A4 Sheet" leaves "A4" and returns "A4 Sheet". Without a slash the result points at the
// terminator, so callers can test *translation without a null check.
LPSTR PDD_SplitTranslation(LPSTR option) {
  char* slash = strchr(option, '/');
  if (!slash) return option + strlen(option);
  *slash = '\0';
  return CleanupArgumentString(slash + 1);
}

// ---- numbers ----------------------------------------------------------------

bool PDD_ParsePoints(LPCSTR* pp, LONG* out) {
  // Works on a copy of the cursor; *pp and *out change only on success.
  LPCSTR p = *pp;
  while (IsBlank(*p) || *p == '"') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  // Whole points, then the first decimal digit; the rest of the decimals is
  // cut off. Integer arithmetic only, so "595.3" is exactly 5953.
  const LONG kMaxPoints = 200000000;  // x 10 still fits in an i32
  LONG whole = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
    // Tested before the multiplication, so whole reaches at most 200000009 here and cannot
    // overflow; the exact limit is checked after the loop.
    if (whole > kMaxPoints / 10) return false;
    whole = whole * 10 + (*p - '0');
  }
  if (whole > kMaxPoints) return false;
  LONG tenth = 0;
  if (*p == '.') {
    ++p;
    // Reads the first decimal without stepping over it, so the next loop counts it as a digit.
    // That makes ".5" valid (5) and "5." valid (50), while "." alone has no digits and fails.
    // "8.27" gives 82.
    if (*p >= '0' && *p <= '9') tenth = *p - '0';
    for (; *p >= '0' && *p <= '9'; ++p) ++digits;
  }
  if (!digits) return false;
  // The number is what its leading digits say: text after it up to the next
  // blank or quote ("12pt") is passed over.
  while (*p && !IsSpace(*p) && *p != '"') ++p;
  LONG v = whole * 10 + tenth;
  *out = negative ? -v : v;
  *pp = p;
  return true;
}

// Reads n numbers in a row and ignores text after the last. On failure the values read before the
// bad one have already been stored in out.
bool PDD_ParsePointList(LPCSTR s, LONG* out, int n) {
  for (int i = 0; i < n; ++i)
    if (!PDD_ParsePoints(&s, &out[i])) return false;
  return true;
}

// The whole string must be digits: no sign, blank or empty text.
bool PDD_ParseUnsigned(LPCSTR s, DWORD maxValue, DWORD* out) {
  if (!s || !*s) return false;
  DWORD v = 0;
  for (; *s; ++s) {
    if (*s < '0' || *s > '9') return false;
    DWORD d = DWORD(*s - '0');
    // Checks the limit without overflowing. For a maximum of 65535 and v = 6553, digit 5 passes
    // (65530 / 10 = 6553) and digit 6 fails (65529 / 10 = 6552).
    if (v > (maxValue - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = v;
  return true;
}

// ---- lists ------------------------------------------------------------------

namespace {

template <typename E>
E* FindByKeyword(E* head, LPCSTR keyword) {
  for (E* e = head; e; e = e->pNext)
    if (PDD_TextEquals(e->keyword, keyword)) return e;
  return nullptr;
}

template <typename E>
void Append(E** head, E* e, DWORD* count) {
  // tail points at the link to fill, so an empty list needs no special case and entries keep the
  // order in which they were added. The new entry's own pNext is not set here and must already be
  // null.
  E** tail = head;
  while (*tail) tail = &(*tail)->pNext;
  *tail = e;
  ++*count;
}

}  // namespace

PDDLISTENTRY* FindListEntry(LPCSTR option, PDDLISTENTRY* head) {
  return option ? FindByKeyword(head, option) : nullptr;
}

PDDLISTENTRY* GetOrAddListEntry(LPSTR option, PDDLISTENTRY** head, DWORD* count) {
  if (!option || !head || !count) return nullptr;
  // Writes into the caller's buffer: afterwards option holds only the keyword.
  LPSTR translation = PDD_SplitTranslation(option);
  if (!*option) return nullptr;
  PDDLISTENTRY* e = FindByKeyword(*head, option);
  if (!e) {
    e = static_cast<PDDLISTENTRY*>(PDD_Alloc(sizeof(PDDLISTENTRY)));
    if (!e) return nullptr;
    txtcpy(&e->keyword, option);
    Append(head, e, count);
  }
  // The first translation given wins; a later line can supply one that was missing but cannot
  // replace it.
  if (*translation && !PDD_TEXTLEN(e->translation)) txtcpy(&e->translation, translation);
  return e;
}

int PDD_SplitOrientation(LPSTR keyword) {
  char* dot = strrchr(keyword, '.');
  if (!dot) return 0;
  char suffix[5] = {};
  // Only four letters after the last dot count, in any case: "A4.Landscape" gives 2 and leaves
  // "A4". Any other suffix gives -1 and leaves the keyword whole.
  for (int i = 0; i < 4 && dot[1 + i]; ++i) suffix[i] = LowerAscii(dot[1 + i]);
  int orientation = strcmp(suffix, "port") == 0 ? 1 : strcmp(suffix, "land") == 0 ? 2 : -1;
  if (orientation > 0) *dot = '\0';
  return orientation;
}

PDDPAPERENTRY* FindPaperEntry(PDDRECORD* pdd, LPCSTR option, int* orientation) {
  if (!pdd || !option) return nullptr;
  char keyword[PDD_LINE_MAX];
  // Splitting off the suffix writes into the text, so the look-up works on a copy and the caller's
  // option stays intact.
  CopyOut(option, int(strlen(option)), keyword, sizeof(keyword));
  if (orientation) {
    *orientation = PDD_SplitOrientation(keyword);
    if (*orientation < 0) return nullptr;
  }
  return FindByKeyword(pdd->pPaperList, keyword);
}

PDDPAPERENTRY* GetOrAddPaperEntry(PDDRECORD* pdd, LPSTR option, int* orientation) {
  if (!pdd || !option) return nullptr;
  // The translation must go first: the suffix is sought from the last dot, and in "Letter.land/8.5
  // x 11" that dot belongs to the translation.
  LPSTR translation = PDD_SplitTranslation(option);
  if (orientation) {
    *orientation = PDD_SplitOrientation(option);
    if (*orientation < 0) return nullptr;
  }
  if (!*option) return nullptr;
  PDDPAPERENTRY* e = FindByKeyword(pdd->pPaperList, option);
  if (!e) {
    e = static_cast<PDDPAPERENTRY*>(PDD_Alloc(sizeof(PDDPAPERENTRY)));
    if (!e) return nullptr;
    txtcpy(&e->keyword, option);
    Append(&pdd->pPaperList, e, &pdd->dwPaperCount);
  }
  if (*translation && !PDD_TEXTLEN(e->translation)) txtcpy(&e->translation, translation);
  return e;
}

bool PDD_ScanResolution(LPCSTR keyword, DWORD* xdpi, DWORD* ydpi) {
  const DWORD kMaxDpi = 100000;
  // Reads digits at p and stops at the first other character. No digits, zero, or more than
  // kMaxDpi is refused; testing after every digit also keeps n from overflowing.
  auto number = [&](LPCSTR p, DWORD* v) {
    DWORD n = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
      n = n * 10 + DWORD(*p - '0');
      if (n > kMaxDpi) return false;
    }
    *v = n;
    return digits > 0 && n > 0;
  };
  // The first d or x decides the form: "1200x600dpi" stops at x and gives 1200 by 600, while
  // "600dpi" stops at d and uses 600 for both.
  LPCSTR stop = keyword;
  while (*stop && LowerAscii(*stop) != 'd' && LowerAscii(*stop) != 'x') ++stop;
  DWORD x = 0, y = 0;
  if (!number(keyword, &x)) return false;
  if (LowerAscii(*stop) == 'x') {
    if (!number(stop + 1, &y)) return false;
  } else {
    y = x;  // "600dpi", and a bare "600"
  }
  *xdpi = x;
  *ydpi = y;
  return true;
}

PDDLISTENTRY* FindResEntry(PDDRECORD* pdd, LPCSTR option) {
  return pdd && option ? FindByKeyword(pdd->pResList, option) : nullptr;
}

PDDLISTENTRY* GetOrAddResEntry(PDDRECORD* pdd, LPSTR option) {
  if (!pdd || !option) return nullptr;
  LPSTR translation = PDD_SplitTranslation(option);
  if (!*option) return nullptr;
  PDDLISTENTRY* e = FindByKeyword(pdd->pResList, option);
  if (!e) {
    // A resolution must carry its dots per inch: "Standard" (0 dpi) would
    // later be a divisor.
    DWORD x, y;
    // Checked before allocating, so a refused keyword leaves the list unchanged. Null is returned
    // for this as well as for exhausted memory.
    if (!PDD_ScanResolution(option, &x, &y)) return nullptr;
    e = static_cast<PDDLISTENTRY*>(PDD_Alloc(sizeof(PDDLISTENTRY)));
    if (!e) return nullptr;
    txtcpy(&e->keyword, option);
    e->dwXdpi = x;
    e->dwYdpi = y;
    Append(&pdd->pResList, e, &pdd->dwResCount);
  }
  if (*translation && !PDD_TEXTLEN(e->translation)) txtcpy(&e->translation, translation);
  return e;
}

PDDENVENTRY* GetOrAddEnvironmentEntry(PDDRECORD* pdd, LPCSTR name) {
  // A name that starts with a line end would be stored empty, so it is refused like an empty one.
  if (!pdd || !name || !StoredLength(name)) return nullptr;
  for (PDDENVENTRY* e = pdd->pEnvList; e; e = e->pNext)
    if (PDD_TextEquals(e->name, name)) return e;
  PDDENVENTRY* e = static_cast<PDDENVENTRY*>(PDD_Alloc(sizeof(PDDENVENTRY)));
  if (!e) return nullptr;
  txtcpy(&e->name, name);
  Append(&pdd->pEnvList, e, &pdd->dwEnvCount);
  return e;
}

PDDPAGEPIXELS* FindPagePixels(PDDRECORD* pdd, const PDDPAPERENTRY* paper,
                              const PDDLISTENTRY* res) {
  if (!pdd) return nullptr;
  for (PDDLISTENTRY* e = pdd->pPagePixList; e; e = e->pNext) {
    PDDPAGEPIXELS* px = e->pPagePixels;
    // Paper and resolution are matched by address, not by keyword, so pass the entries held in
    // this record's lists.
    if (px && px->pPaper == paper && px->pResolution == res) return px;
  }
  return nullptr;
}

PDDPAGEPIXELS* PDD_GetOrAddPagePixels(PDDRECORD* pdd, PDDPAPERENTRY* paper, PDDLISTENTRY* res) {
  if (PDDPAGEPIXELS* px = FindPagePixels(pdd, paper, res)) return px;
  PDDLISTENTRY* e = static_cast<PDDLISTENTRY*>(PDD_Alloc(sizeof(PDDLISTENTRY)));
  if (!e) return nullptr;
  PDDPAGEPIXELS* px = static_cast<PDDPAGEPIXELS*>(PDD_Alloc(sizeof(PDDPAGEPIXELS)));
  // The entry is linked only once both blocks exist, so the list never holds one without its pixel
  // record.
  if (!px) {
    DrvFree(e);
    return nullptr;
  }
  // Keyword: paper keyword followed by resolution keyword, bounded to one
  // field (the pair itself is what identifies the record).
  char keyword[2 * PDD_TEXT_MAX];
  int np = PDD_TEXTLEN(paper->keyword), nr = PDD_TEXTLEN(res->keyword);
  memcpy(keyword, paper->keyword.szText, np);
  memcpy(keyword + np, res->keyword.szText, nr);
  // The joined text has no terminator, hence the copy by length: "Letter" and "600dpi" give
  // "Letter600dpi", length 12. Two full keywords fill all 240 bytes and are cut to 120.
  txtncpy(&e->keyword, keyword, np + nr);
  px->pPaper = paper;
  px->pResolution = res;
  e->pPagePixels = px;
  Append(&pdd->pPagePixList, e, &pdd->dwPagePixCount);
  return px;
}
