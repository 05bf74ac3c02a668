// The job's insertion list: front cover and the plug-in's insert-page
// entries, sorted by page and answered through a forward-only cursor.
#include "jobstream/insertpages.h"

#include "config/drvmem.h"
#include "config/envdevmode.h"
#include "config/oembridge.h"
#include "jobstream/umpd.h"

namespace {

// Largest entry count a plug-in may announce. A larger (or, read as signed,
// negative) count is refused: the list could not be sized safely.
constexpr DWORD kMaxAnnounced = 0xFFFF;

// A call with a cookie but no output pointers ends the enumeration early. Cookie 0 means there is
// nothing left to end.
void EndEnumeration(ENVDEVMODE* dm, DWORD cookie) {
  if (cookie != 0) OEMGetIPPInfo(dm, cookie, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

// With pPages null again, the next GetInsertPage builds the list anew.
void ClearInsertPages(INSERTPAGELIST* list) {
  if (!list) return;
  if (list->pPages) DrvFree(list->pPages);
  list->pPages = nullptr;
  list->lCursor = -1;
  list->lCount = 0;
}

// Turns the cover's kind into a print method and page-type code; null outputs are skipped. Outside
// a booklet, cover word 0x1105 has kind 1 and source 5, giving INSMETHOD_PRINTED_SIMPLEX and
// INSTYPE_SimplexFrontCover. A back cover is asked for only in a booklet, and not for kind 2.
void CoverPrintMethod(BOOL booklet, LONG kind, LONG* method, BOOL* backCover, INSTYPE* code) {
  const bool b = booklet != FALSE;
  LONG m;
  BOOL back;
  INSTYPE c;
  switch (kind) {
    case 0:
      m = b ? INSMETHOD_PRINTED_HALF : INSMETHOD_BLANK_SIMPLEX;
      back = b;
      c = b ? INSTYPE_BlankFrontMagSort : INSTYPE_BlankFrontCover;
      break;
    case 1:
      m = b ? INSMETHOD_PRINTED_BOOKLET : INSMETHOD_PRINTED_SIMPLEX;
      back = b;
      c = b ? INSTYPE_SimplexFrontMagSort : INSTYPE_SimplexFrontCover;
      break;
    case 2:
      m = INSMETHOD_PRINTED;
      back = FALSE;
      c = b ? INSTYPE_DuplexFrontMagSort : INSTYPE_DuplexFrontCover;
      break;
    // The two kind bits can also hold 3: it prints like a blank cover but carries no type code.
    default:
      m = b ? INSMETHOD_PRINTED_HALF : INSMETHOD_BLANK_SIMPLEX;
      back = b;
      c = INSTYPE_None;
      break;
  }
  if (method) *method = m;
  if (backCover) *backCover = back;
  if (code) *code = c;
}

// The same choice for the plug-in's entries. Kind 2 gives the same result with or without a
// booklet.
void InsertPrintMethod(BOOL booklet, LONG kind, LONG* method, INSTYPE* code) {
  const bool b = booklet != FALSE;
  LONG m;
  INSTYPE c;
  switch (kind) {
    case 0:
      m = b ? INSMETHOD_BLANK : INSMETHOD_BLANK_SIMPLEX;
      c = INSTYPE_Blank;
      break;
    case 1:
      m = b ? INSMETHOD_PRINTED : INSMETHOD_PRINTED_SIMPLEX;
      c = b ? INSTYPE_DuplexPrinted : INSTYPE_SimplexPrinted;
      break;
    case 2:
      m = INSMETHOD_PRINTED;
      c = INSTYPE_DuplexPrinted;
      break;
    default:
      m = b ? INSMETHOD_BLANK : INSMETHOD_BLANK_SIMPLEX;
      c = INSTYPE_None;
      break;
  }
  if (method) *method = m;
  if (code) *code = c;
}

int compare(const INSERTPAGE* x, const INSERTPAGE* y) {
  if (x->lPage < y->lPage) return -1;
  if (x->lPage > y->lPage) return 1;
  // On the same page, an x with a method above 1 goes first whatever y is: methods 3 and 4 give -1
  // in both orders. A library sort needs a consistent order and cannot use this.
  if (x->lMethod > 1) return -1;
  if (x->lMethod < y->lMethod) return -1;
  if (x->lMethod == y->lMethod) return 0;
  return 1;
}

void SwapIPPs(INSERTPAGE* a, INSERTPAGE* b) {
  const INSERTPAGE t = *a;
  *a = *b;
  *b = t;
}

// Pages 7, 3, 5 first become 3, 7, 5 around the middle entry 3; the right-hand range then sorts to
// 5, 7.
void qsort_settings(INSERTPAGE* e, LONG count) {
  if (!e || count <= 1) return;
  struct Range {
    LONG lo, hi;
  };
  // Every partition step replaces one range and adds one, and a range of
  // fewer than two entries is popped before anything is added: count ranges
  // above the end marker always suffice.
  auto* stack = static_cast<Range*>(DrvAlloc(sizeof(Range) * (static_cast<SIZE_T>(count) + 2)));
  if (!stack) return;
  LONG top = 0;
  stack[0] = {1, 0};  // end marker (never looked at as a range)
  stack[++top] = {0, count - 1};
  while (top > 0) {
    const LONG lo = stack[top].lo, hi = stack[top].hi;
    if (lo >= hi) {
      --top;
      continue;
    }
    // The middle entry becomes the pivot and waits at lo during the pass.
    SwapIPPs(&e[lo], &e[(lo + hi) / 2]);
    LONG b = lo;
    // Entries lo+1 to b compare below the pivot; those after b, up to i, do not.
    for (LONG i = lo + 1; i <= hi; ++i) {
      if (compare(&e[i], &e[lo]) < 0) {
        ++b;
        SwapIPPs(&e[b], &e[i]);
      }
    }
    // Puts the pivot in its final place, so both new ranges leave it out and shrink. An empty one
    // is popped above.
    SwapIPPs(&e[lo], &e[b]);
    stack[top] = {lo, b - 1};
    stack[++top] = {b + 1, hi};
  }
  DrvFree(stack);
}

// Reads INSFLAG_BOOKLET_DUPLEX, which WriteDocHeader may set, so the document header must be
// written first.
INSERTPAGE* ReadInsertPages(_UMPDDATA* record) {
  if (!record || !record->pDevmode) return nullptr;
  ENVDEVMODE* dm = record->pDevmode;
  INSERTPAGELIST* list = &record->insertList;
  ClearInsertPages(list);
  const BOOL booklet = (record->bInsertFlags & INSFLAG_BOOKLET_DUPLEX) != 0;
  const bool sheets = (dm->priv.dwFeatures & ENVF_SHEET_INSERTION) != 0;
  const bool cover = (dm->priv.wFrontCover & COVER_ON) != 0;

  LONG n = 0;
  DWORD cookie = 0, page = 0, source = 0, kind = 0, announced = 0;
  bool havePluginEntry = false;
  if (sheets) {
    // Cookie 0 starts the enumeration; this call already delivers the first entry along with the
    // count.
    cookie = OEMGetIPPInfo(dm, 0, &page, &source, &kind, &announced);
    if (announced > kMaxAnnounced) {
      // An impossible count: take nothing from this enumeration.
      EndEnumeration(dm, cookie);
      cookie = 0;
    } else {
      // The count covers the entries after the first: 2 announced plus a cover make room for 4.
      n = static_cast<LONG>(announced) + 1;
      havePluginEntry = true;
    }
  }
  if (cover) ++n;
  if (n <= 0) return nullptr;

  auto* pages = static_cast<INSERTPAGE*>(DrvAlloc(sizeof(INSERTPAGE) * static_cast<SIZE_T>(n)));
  if (!pages) {
    EndEnumeration(dm, cookie);
    return nullptr;
  }
  list->pPages = pages;
  list->lCount = n;

  LONG stored = 0;
  if (cover) {
    INSERTPAGE& e = pages[stored++];
    BOOL back = FALSE;
    e.lPage = 1;
    e.lSource = dm->priv.wFrontCover & COVER_SOURCE_MASK;
    CoverPrintMethod(booklet, (dm->priv.wFrontCover & COVER_KIND_MASK) >> COVER_KIND_SHIFT, &e.lMethod, &back,
                     &e.bType);
    if (back) record->bInsertFlags |= INSFLAG_BACKCOVER_PENDING;
    if (n == 1) {
      list->lCursor = 0;
      return pages;
    }
  }

  if (havePluginEntry) {
    for (;;) {
      INSERTPAGE& e = pages[stored++];
      e.lPage = static_cast<LONG>(page);
      e.lSource = static_cast<LONG>(source);
      InsertPrintMethod(booklet, static_cast<LONG>(kind), &e.lMethod, &e.bType);
      // The cookie returned with an entry tells whether another follows, so it is tested after
      // storing.
      if (cookie == 0) break;
      if (stored >= n) {
        // More entries than announced: they have no room; end the enumeration.
        EndEnumeration(dm, cookie);
        break;
      }
      // Cleared so that a value the plug-in leaves unset is not carried over from the previous
      // entry.
      page = source = kind = 0;
      DWORD unused = 0;
      cookie = OEMGetIPPInfo(dm, cookie, &page, &source, &kind, &unused);
    }
  }

  if (n > 1) qsort_settings(pages, n);
  list->lCursor = 0;
  return pages;
}

// Builds the list on first use. With entries for pages 1, 3, 3 and 8, asking for 2 gives null, 3
// gives the first entry for page 3, and 4 moves on to the entry for 8.
INSERTPAGE* GetInsertPage(_UMPDDATA* record, LONG page) {
  if (!record) return nullptr;
  INSERTPAGELIST* list = &record->insertList;
  if (!list->pPages && !ReadInsertPages(record)) return nullptr;
  if (list->lCursor < 0) return nullptr;
  for (LONG i = list->lCursor; i < list->lCount; ++i) {
    INSERTPAGE* e = &list->pPages[i];
    if (e->lPage == page) {
      // The cursor stays on the match, so asking for the same page again gives the same entry.
      list->lCursor = i;
      return e;
    }
    if (e->lPage > page) {
      list->lCursor = i;
      return nullptr;
    }
  }
  // The array is kept, so later calls return null instead of building the list again.
  list->lCursor = -1;
  return nullptr;
}
