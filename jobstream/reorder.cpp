// Reordering of a recorded job.
#include "jobstream/reorder.h"

#include "config/drvmem.h"
#include "jobstream/jobtree.h"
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

BOOL PrintOuterSheetOnCover(CSortDoc* doc, CTag* cover) {
  if (!cover) return TRUE;
  auto* list = doc ? static_cast<CContainerTag*>(doc->GetItem(0, 0)) : nullptr;
  CTag* outer = list && list->GetKind() == KIND_SHEETLIST ? list->GetItem(0) : nullptr;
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
  list->Insert(0, cover);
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
    if ((flags & REORDER_BACK_COVER) && mode == 1 && (cover & 0x1000))
      outer = TakeCoverSheet(&doc);
    else if (flags & REORDER_BACK_COVER)
      AddBackCover(&doc);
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
    if (outer && !(blankCover ? PutOuterSheet(&doc, outer) : PrintOuterSheetOnCover(&doc, outer))) return FALSE;
    if (flags & REORDER_STAPLE_MATCHES_STACK) sorter.ReorderByLevel(2, 3, ReverseXlt, SwapXfer);
    if (flags & REORDER_REVERSE_STACK) sorter.ReorderByLevel(1, 1, ReverseXlt, SwapXfer);
    ok = doc.Write(record, info->hDataFile);
  }
  return ok;
}
