// Inserted sheets and covers: the job's list of insertions (blank separator
// sheets, pages printed from another tray, the front cover), built once per
// job from the plug-in's enumeration and the devmode's front-cover setting,
// sorted by page and answered in increasing page order.
#pragma once

#include <cstddef>

#include "plat/base.h"

struct _UMPDDATA;

// INSTYPE: the page-type code sent for inserted and cover sheets, in the
// order of the configuration's insertion-code section.
typedef BYTE INSTYPE;
enum : BYTE {
  INSTYPE_NormalPage = 0,
  INSTYPE_BlankFrontCover = 1,
  INSTYPE_BlankBackCover = 2,
  INSTYPE_Blank = 3,
  INSTYPE_BlankFrontMagSort = 4,
  INSTYPE_SimplexFrontCover = 5,
  INSTYPE_SimplexBackCover = 6,
  INSTYPE_SimplexPrinted = 7,
  INSTYPE_SimplexFrontMagSort = 8,
  INSTYPE_DuplexFrontCover = 9,
  INSTYPE_DuplexBackCover = 10,
  INSTYPE_DuplexPrinted = 11,
  INSTYPE_DuplexFrontMagSort = 12,
  INSTYPE_BlankDummy = 13,
  INSTYPE_None = 14,
};

// Print methods of an insertion.
enum : LONG {
  INSMETHOD_BLANK_SIMPLEX = 0,   // blank sheet, simplex
  INSMETHOD_PRINTED_SIMPLEX = 1, // the page itself, simplex, from the insert's source
  INSMETHOD_PRINTED_HALF = 2,    // printed from the insert's source with a blank half
  INSMETHOD_PRINTED = 3,         // printed from the insert's source
  INSMETHOD_BLANK = 4,           // blank sheet keeping the duplex setting
  INSMETHOD_PRINTED_BOOKLET = 5, // printed, simplex unless the staple/stack bit is set
};

// Insert flags of the job record.
enum : BYTE {
  INSFLAG_BOOKLET_DUPLEX = 0x1,   // blank and cover sheets print as normal pages (method 4)
  INSFLAG_BACKCOVER_PENDING = 0x2,
};

// Bits of the devmode's cover words.
enum : WORD {
  COVER_SOURCE_MASK = 0x00FF,
  COVER_KIND_MASK = 0x0300,  // 0 blank, 1 printed simplex, 2 printed duplex
  COVER_KIND_SHIFT = 8,
  COVER_ON = 0x1000,
};

#pragma pack(push, 1)
struct INSERTPAGE {
  LONG lMethod;   // INSMETHOD_*
  LONG lPage;     // 1-based; the insertion comes before this page
  LONG lSource;   // the plug-in's value or the cover's paper-source index
  INSTYPE bType;
  BYTE abPad[3];
};
#pragma pack(pop)
static_assert(sizeof(INSERTPAGE) == 16);
static_assert(offsetof(INSERTPAGE, lMethod) == 0);
static_assert(offsetof(INSERTPAGE, lPage) == 4);
static_assert(offsetof(INSERTPAGE, lSource) == 8);
static_assert(offsetof(INSERTPAGE, bType) == 12);

struct INSERTPAGELIST {
  LONG lCursor;        // next entry to look at; -1 when exhausted or not built
  LONG lCount;
  INSERTPAGE* pPages;  // 0 until built
};
static_assert(sizeof(INSERTPAGELIST) == 12);

// Empties the list (array freed, cursor -1, count 0); nothing for null.
void ClearInsertPages(INSERTPAGELIST* list);
// Builds the job's list; the array, or null when there is nothing to insert.
INSERTPAGE* ReadInsertPages(_UMPDDATA* record);
// The insertion before the 1-based page, or null. Pages must be asked in
// increasing order: the cursor only moves forward.
INSERTPAGE* GetInsertPage(_UMPDDATA* record, LONG page);

void CoverPrintMethod(BOOL booklet, LONG kind, LONG* method, BOOL* backCover, INSTYPE* code);
void InsertPrintMethod(BOOL booklet, LONG kind, LONG* method, INSTYPE* code);
// Sorts by page with the fixed quicksort steps (compare is not symmetric for
// equal pages, so the steps decide the order).
void qsort_settings(INSERTPAGE* entries, LONG count);
void SwapIPPs(INSERTPAGE* a, INSERTPAGE* b);
int compare(const INSERTPAGE* x, const INSERTPAGE* y);

// The export table entries of the list calls under their decorated names.
#define INSERTPAGE_EXPORTS \
  {"_ClearInsertPages@4", reinterpret_cast<void*>(&ClearInsertPages)}, \
  {"_GetInsertPage@8", reinterpret_cast<void*>(&GetInsertPage)}, \
  {"_ReadInsertPages@4", reinterpret_cast<void*>(&ReadInsertPages)},
