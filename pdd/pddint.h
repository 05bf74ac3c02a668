// Internals of the printer-description reader shared by its source files:
// the line reader, text fields, value forms, list routines, the keyword
// table and the post-processing steps.
#pragma once

#include "pdd/pddrecord.h"

// ---- error reports --------------------------------------------------------
// Reports a failure of the reader or a handler and returns kind. With a hook in
// the record, the hook gets one formatted message line first.
int PDD_HandleError(PDDRECORD* pdd, int kind, LPCSTR source, int sourceLine);
#define PDD_ERROR(pdd, kind) PDD_HandleError((pdd), (kind), PDD_SOURCE_NAME, __LINE__)

// ---- memory -------------------------------------------------------------------
// Allocates for the parsed record. A failure is remembered: the handlers take
// a failed line as leniently as a malformed one, but a description that lost a
// line to a lack of memory must not compile, so PDD_ParseFile then fails with
// PDDERR_MEMORY.
void* PDD_Alloc(SIZE_T bytes);

// ---- line reader ------------------------------------------------------------
// Delivers the next line of file into buffer (at most size bytes including the
// terminator), ending in CR LF and a zero byte; the last line of the input is
// delivered without CR LF. Returns the characters delivered (0 at the end).
// Lines longer than the buffer are cut; the rest of such a line is dropped.
int _lgets(LPSTR buffer, int size, HANDLE file);
// Empties the read-ahead and forgets the file it belonged to.
void _end_lgets();
// The line-end state of the reader, kept across a nested file: after the
// nested file is done (and _end_lgets ran) the including file goes on with
// the state it had, without any hand-back to the nested, closed handle.
struct PDDLINESTATE {
  HANDLE hFile;
  int cLastEol;
};
PDDLINESTATE PDD_GetLineState();
void PDD_SetLineState(const PDDLINESTATE& state);

// ---- text fields ------------------------------------------------------------
// Cuts s at its first CR or LF; returns the length left.
int trimcrlf(LPSTR s);
// Stores at most 120 bytes of src, cut at the first CR or LF.
void txtcpy(PDDTEXT* dst, LPCSTR src);
// Stores exactly min(len, 120) bytes of src (line ends kept).
void txtncpy(PDDTEXT* dst, LPCSTR src, int len);
// Compares a text field with a keyword of the form it would have when stored
// (cut to 120 bytes and at a line end): equal bytes and equal length.
bool PDD_TextEquals(const PDDTEXT& t, LPCSTR s);
// Removes leading and trailing blanks, tabs, CR and LF; then an opening double
// quote, the blanks before the end and a closing double quote. In place.
LPSTR CleanupArgumentString(LPSTR s);

// ---- value forms ------------------------------------------------------------
// Each takes text from *pp on and moves *pp past what it took; out receives at
// most size - 1 bytes and a terminator. The result is the length stored.
int PDD_GetWord(LPSTR* pp, LPSTR out, int size);          // word
int PDD_GetWordCleaned(LPSTR* pp, LPSTR out, int size);   // word, cleaned
int PDD_GetQuoted(LPSTR* pp, LPSTR out, int size);        // quoted
int PDD_GetRest(LPSTR* pp, LPSTR out, int size);          // rest, cleaned
int PDD_GetUpToColon(LPSTR* pp, LPSTR out, int size);     // up to colon
// Option: the text up to the colon ("keyword[/translation]"), the colon is
// required and the keyword must not be empty; false otherwise.
bool PDD_GetOption(LPSTR* pp, LPSTR out, int size);
// Splits "keyword/translation" at the first slash: keyword in place, the
// cleaned translation returned (an empty string when there is none).
LPSTR PDD_SplitTranslation(LPSTR option);

// A length in points with optional decimals, stored x 10 (truncated), taken
// from *pp after blanks, tabs and double quotes; false when no number is there
// or it does not fit.
bool PDD_ParsePoints(LPCSTR* pp, LONG* out);
// n lengths in points from s, separated by blanks (double quotes ignored).
bool PDD_ParsePointList(LPCSTR s, LONG* out, int n);
// A decimal integer made only of digits (no sign); false otherwise.
bool PDD_ParseUnsigned(LPCSTR s, DWORD maxValue, DWORD* out);
// ASCII case-insensitive equality.
bool PDD_EqualNoCase(LPCSTR a, LPCSTR b);

// ---- lists ------------------------------------------------------------------
// option = "keyword[/translation]", modified in place.
PDDLISTENTRY* GetOrAddListEntry(LPSTR option, PDDLISTENTRY** head, DWORD* count);
PDDPAPERENTRY* GetOrAddPaperEntry(PDDRECORD* pdd, LPSTR option, int* orientation);
PDDLISTENTRY* GetOrAddResEntry(PDDRECORD* pdd, LPSTR option);
PDDENVENTRY* GetOrAddEnvironmentEntry(PDDRECORD* pdd, LPCSTR name);
// Splits a ".port" / ".land" suffix off keyword (in place): 1, 2, 0 when the
// keyword has no dot, -1 for any other suffix.
int PDD_SplitOrientation(LPSTR keyword);
// Dots per inch of a resolution keyword ("600dpi", "600x300dpi", "300");
// false when it holds no usable number.
bool PDD_ScanResolution(LPCSTR keyword, DWORD* xdpi, DWORD* ydpi);
// The page-pixel record of a pair, created when absent; null on failure.
PDDPAGEPIXELS* PDD_GetOrAddPagePixels(PDDRECORD* pdd, PDDPAPERENTRY* paper, PDDLISTENTRY* res);

// ---- keywords ---------------------------------------------------------------
typedef int (*PDDHANDLER)(PDDRECORD* pdd, LPSTR args);
struct PDDKEYWORD {
  DWORD dwType;       // 1
  LPCSTR pszKeyword;  // including its colon for single-value keywords
  PDDHANDLER pfnHandler;
};
enum : int { PDD_KEYWORD_COUNT = 70 };
extern const PDDKEYWORD PDDKeyTable[PDD_KEYWORD_COUNT];
// Binary search, exact and case-sensitive, over len bytes of keyword.
const PDDKEYWORD* PDD_FindKeyword(LPCSTR keyword, int len);

int PDD_Include(PDDRECORD* pdd, LPSTR args);            // "Include:"
int PDD_CustomDriverDither(PDDRECORD* pdd, LPSTR args); // "CustomDriverDither"

// ---- parsing and post-processing ------------------------------------------
// Reads one file into a locked record (the outermost and every nested one).
int PDD_ReadDescription(PDDRECORD* pdd, LPCWSTR fileName);
void PDD_SetDefaultValues(PDDRECORD* pdd);
void PDD_CalcPapers(PDDRECORD* pdd);
void PDD_CheckAndFixPagePixels(PDDRECORD* pdd);
// Sets both imageable areas of the custom paper from its size and margins.
void PDD_SetCustomAreas(PDDRECORD* pdd);
