// Reordering of a recorded job.
#include "jobstream/reorder.h"

#include "config/drvmem.h"
#include "jobstream/jobtree.h"
#include "jobstream/sequence.h"
#include "jobstream/sortfile.h"
#include "jobstream/umpd.h"
#include "plat/files.h"

LONG ReverseXlt(LONG i, LONG n) { return n - 1 - i; }

LONG BookletXlt(LONG i, LONG n) {
  const LONG h = n / 2;
  return i < h ? 2 * i : 2 * (n - i) - 1;
}

LONG SpeedPrintXlt(LONG i, LONG n) {
  const LONG h = n / 2;
  return i < h ? 2 * i : 2 * (i - h) + 1;
}

LONG SwapFrontSubPagesXlt(LONG i, LONG n) {
  const LONG h = n / 2;
  if (n == 2) return h - i;
  return i < h ? h - 1 - i : i;
}

LONG SwapBackSubPagesXlt(LONG i, LONG n) {
  const LONG h = n / 2;
  return i < h ? i : h + (h - 1 - (i - h));
}

void SwapXfer(CTag* node, LONG level, LONG i, LONG j) {
  if (!node || i == j) return;
  CTag* a = node->GetItem(level, i);
  CTag* b = node->GetItem(level, j);
  if (!a || !b) return;
  node->SetItem(level, j, a);
  node->SetItem(level, i, b);
}

void DupXfer(CTag* node, LONG level, LONG i, LONG j) {
  if (!node || i == j) return;
  CTag* a = node->GetItem(level, i);
  CTag* b = node->GetItem(level, j);
  if (!a || !b) return;
  CTag* copy = a->Replicate(b->GetOwner());
  if (!copy) return;
  node->SetItem(level, j, copy);
  delete b;
}

void CSorter::ReorderByLevel(LONG a, LONG b, PFN_XLT translation, PFN_XFER transfer) {
  if (!m_doc) return;
  for (LONG i = 0;; ++i) {
    CTag* node = m_doc->GetItem(a - 1, i);
    if (!node) break;
    Reorder(node, b - a, translation, transfer);
  }
}

void CSorter::Reorder(CTag* node, LONG level, PFN_XLT translation, PFN_XFER transfer) {
  if (!node || !translation || !transfer) return;
  const LONG n = node->CountItems(level, TRUE);
  if (n < 2) return;
  BYTE* marks = static_cast<BYTE*>(DrvAlloc(static_cast<SIZE_T>(n)));
  if (!marks) return;
  for (LONG i = 0; i < n - 1; ++i) {
    if (marks[i]) continue;
    LONG p = translation(i, n);
    // A translation that is no permutation of 0 .. n - 1 (odd counts) ends
    // its walk where it would leave the range or meet a moved node.
    while (p != i && p >= 0 && p < n && !marks[p]) {
      transfer(node, level, i, p);
      marks[p]++;
      marks[i]++;
      p = translation(p, n);
    }
  }
  DrvFree(marks);
}

BOOL AddBackCover(CSortDoc* doc) {
  if (!doc) return TRUE;
  const LONG sheets = doc->CountItems(1, TRUE);
  LONG last = sheets - 1;
  CTag* s = last >= 0 ? doc->GetItem(1, last) : nullptr;
  LONG k = s ? s->CountItems(1, TRUE) : 0;
  LONG previous = last - 1;
  while (k > 0 && previous >= 0) {
    CTag* p = doc->GetItem(1, previous);
    if (!p) break;
    LONG m = p->CountItems(1, TRUE);
    while (k > 0 && m > 0) {
      CTag* target = s->GetItem(1, k - 1);
      CTag* source = p->GetItem(1, m - 1);
      if (source && target && source->GetSize() != 0) {
        p->SetItem(1, m - 1, nullptr);
        s->SetItem(1, k - 1, source);
        delete target;
        --k;
      }
      --m;
    }
    if (m == 0) {
      doc->SetItem(1, previous, nullptr);
      delete p;
    }
    --previous;
  }
  return TRUE;
}

CTag* TakeCoverSheet(CSortDoc* doc) {
  if (!doc) return nullptr;
  const LONG sheets = doc->CountItems(1, TRUE);
  // A cover alone is the whole job: nothing to put it around.
  if (sheets < 2) return nullptr;
  CTag* cover = doc->GetItem(1, sheets - 1);
  if (!cover) return nullptr;
  doc->SetItem(1, sheets - 1, nullptr);
  cover->SetOwner(nullptr);
  return cover;
}

BOOL PutOuterSheet(CSortDoc* doc, CTag* sheet) {
  if (!sheet) return TRUE;
  auto* list = doc ? static_cast<CContainerTag*>(doc->GetItem(0, 0)) : nullptr;
  if (!list || list->GetKind() != KIND_SHEETLIST) {
    delete sheet;
    return FALSE;
  }
  // The slot the sheet was taken from is free: every sheet moves one on.
  LONG free = list->GetCount() - 1;
  while (free >= 0 && list->GetItem(free)) --free;
  if (free < 0) {
    delete sheet;
    return FALSE;
  }
  for (LONG i = free; i > 0; --i) list->Insert(i, list->GetItem(i - 1));
  list->Insert(0, sheet);
  return TRUE;
}

namespace {

// Side lists of a sheet carry no bytes: every cell of it was left blank.
bool ContentFree(CTag* sheet) {
  const LONG lists = sheet->CountItems(1, TRUE);
  for (LONG k = 0; k < lists; ++k)
    if (CTag* list = sheet->GetItem(1, k); list && list->GetSize() != 0) return false;
  return true;
}

}  // namespace

LONG TakeTrailingBlankSheets(CSortDoc* doc, LONG keep, CTag** sheets, LONG* slots, LONG max) {
  auto* list = doc ? static_cast<CContainerTag*>(doc->GetItem(0, 0)) : nullptr;
  if (!list || list->GetKind() != KIND_SHEETLIST || doc->GetItem(0, 1)) return 0;
  LONG last = list->GetCount() - 1;
  while (last >= 0 && !list->GetItem(last)) --last;
  last -= keep;
  LONG taken = 0;
  // The first sheet stays: a booklet without pages keeps its sheet.
  for (LONG i = last; i > 0 && taken < max; --i) {
    CTag* sheet = list->GetItem(i);
    if (!sheet || !ContentFree(sheet)) break;
    bool packed = true;
    for (LONG j = 0; j < i; ++j) packed = packed && list->GetItem(j) != nullptr;
    if (!packed) break;
    list->SetItem(0, i, nullptr);
    sheet->SetOwner(nullptr);
    sheets[taken] = sheet;
    slots[taken] = i;
    ++taken;
  }
  return taken;
}

void PutBackSheets(CSortDoc* doc, CTag** sheets, const LONG* slots, LONG count) {
  auto* list = doc ? static_cast<CContainerTag*>(doc->GetItem(0, 0)) : nullptr;
  for (LONG t = 0; t < count; ++t) {
    if (list && slots[t] < list->GetCount() && !list->GetItem(slots[t]))
      list->Insert(slots[t], sheets[t]);
    else
      delete sheets[t];
  }
}

BOOL PrintOuterSheetOnCover(CSortDoc* doc, CTag* cover) {
  if (!cover) return TRUE;
  auto* list = doc ? static_cast<CContainerTag*>(doc->GetItem(0, 0)) : nullptr;
  // The outer sheet is the first with pages: a front cover may come before it.
  CTag* outer = nullptr;
  LONG slot = 0;
  if (list && list->GetKind() == KIND_SHEETLIST)
    for (; slot < list->GetCount() && !outer; ++slot)
      if (CTag* sheet = list->GetItem(slot); sheet && !ContentFree(sheet)) outer = sheet;
  --slot;
  const LONG sides = outer ? outer->CountItems(1, TRUE) : 0;
  // A cover sheet that cannot take the outer sheet's contents side for
  // side stays a blank sheet around the booklet.
  if (!outer || sides == 0 || cover->CountItems(1, TRUE) != sides) return PutOuterSheet(doc, cover);
  // The cover's blank side lists go to the outer sheet and its contents to
  // the cover, whose pages keep the cover's selection and page type.
  for (LONG k = 0; k < sides; ++k) {
    CTag* printed = outer->GetItem(1, k);
    CTag* blank = cover->GetItem(1, k);
    if (!printed || !blank) continue;
    cover->SetItem(1, k, printed);
    outer->SetItem(1, k, blank);
  }
  list->Insert(slot, cover);
  delete outer;
  return TRUE;
}

BOOL WriteBlock(_UMPDDATA* record, HANDLE dataFile, DWORD offset, DWORD size) {
  if (size == 0) return TRUE;
  if (!dataFile) return FALSE;
  if (SetFilePointer(dataFile, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != offset) return FALSE;
  return SORTWriteBlock(record, dataFile, Buf, size);
}

BOOL WriteOffset(_UMPDDATA* record, HANDLE dataFile, DWORD offset, DWORD size, LONG position) {
  return SORTWriteOrigin(record, dataFile, position, offset, size);
}

BOOL SortPrintJob(_UMPDDATA* record, LPCWSTR, LPCWSTR, LONG sheets, LONG pagesPerSheet) {
  if (!record || !record->pSortInfo) return FALSE;
  SORTINFO* info = record->pSortInfo;
  const REORDERFLAGS flags = UMPD_ReorderFlags(record);
  const DWORD mode = flags & REORDER_BOOKLET_MASK;
  if (sheets < 1) sheets = 1;
  const LONG perList = mode == 4 ? 1 : sheets;

  CSortDoc doc(sheets, pagesPerSheet, perList);
  BOOL ok = FALSE;
  const DWORD dataSize = info->hDataFile ? GetFileSize(info->hDataFile, nullptr) : INVALID_FILE_SIZE;
  if (info->hDataFile && dataSize != INVALID_FILE_SIZE && doc.Read(info->hTagFile, dataSize)) {
    CSorter sorter(&doc);
    // A booklet's back cover is its outer sheet, from the cover's tray: the
    // recorded cover sheet stays out of the imposition; a blank one is put
    // around the booklet, a printed one takes the outer sheet's contents.
    // Elsewhere a back cover takes the job's last contents.
    const WORD cover = record->pDevmode ? record->pDevmode->priv.wBackCover : 0;
    const bool blankCover = (cover & 0x1000) && !(cover & 0x300);
    CTag* outer = nullptr;
    if ((flags & REORDER_BACK_COVER) && mode == 1 && (cover & 0x1000)) outer = TakeCoverSheet(&doc);
    // A booklet's blank inserted sheets, recorded after its last sheet (and
    // before a back cover), stay out of the imposition and keep their place
    // after the booklet's sheets.
    LONG blanks = 0;
    CTag** blankSheets = nullptr;
    LONG* blankSlots = nullptr;
    const LONG deferred = DeferredBlankSheets(record);
    if (mode == 1 && deferred > 0 && sheets > 1) {
      blankSheets = static_cast<CTag**>(DrvAlloc(sizeof(CTag*) * static_cast<SIZE_T>(sheets)));
      blankSlots = static_cast<LONG*>(DrvAlloc(sizeof(LONG) * static_cast<SIZE_T>(sheets)));
      if (blankSheets && blankSlots)
        blanks = TakeTrailingBlankSheets(&doc, (flags & REORDER_BACK_COVER) && !outer ? 1 : 0, blankSheets,
                                         blankSlots, deferred < sheets ? deferred : sheets);
    }
    if ((flags & REORDER_BACK_COVER) && !outer && !(mode == 1 && (cover & 0x1000))) AddBackCover(&doc);
    switch (mode) {
      case 1:
      case 4:
        sorter.ReorderByLevel(1, 4, BookletXlt, SwapXfer);
        sorter.ReorderByLevel(2, 4, SwapFrontSubPagesXlt, SwapXfer);
        break;
      case 2:
        sorter.ReorderByLevel(3, 4, ReverseXlt, DupXfer);
        break;
      case 3:
        sorter.ReorderByLevel(1, 4, SpeedPrintXlt, SwapXfer);
        sorter.ReorderByLevel(2, 4, SwapBackSubPagesXlt, SwapXfer);
        break;
      default:
        break;
    }
    PutBackSheets(&doc, blankSheets, blankSlots, blanks);
    if (blankSheets) DrvFree(blankSheets);
    if (blankSlots) DrvFree(blankSlots);
    if (outer && !(blankCover ? PutOuterSheet(&doc, outer) : PrintOuterSheetOnCover(&doc, outer))) return FALSE;
    if (flags & REORDER_STAPLE_MATCHES_STACK) sorter.ReorderByLevel(2, 3, ReverseXlt, SwapXfer);
    if (flags & REORDER_REVERSE_STACK) sorter.ReorderByLevel(1, 1, ReverseXlt, SwapXfer);
    ok = doc.Write(record, info->hDataFile);
  }
  return ok;
}
