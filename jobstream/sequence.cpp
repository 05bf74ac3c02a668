// Sheet and page sequencing of the job stream.
//
// Terms: n is the sub-pages per sheet side (1 without N-up), c the job
// record's sub-page counter, m the sides of a sheet for a selection (2 when
// it is duplex). cell = c mod n is the next cell of the current side, and
// side = (c div n) mod m the current side of the sheet.
#include "jobstream/sequence.h"

#include <cstdio>
#include <cstring>

#include "config/devinfo.h"
#include "config/envdevmode.h"
#include "config/oembridge.h"
#include "jobstream/insertpages.h"
#include "jobstream/pcljob.h"
#include "jobstream/sortfile.h"
#include "jobstream/umpd.h"

namespace {

// Drives the page stream from lSubPageCounter: WritePageHeader opens a cell, WritePageFooter
// closes it and advances the counter, and a full side gets its page footer. Before a side starts,
// PerformInsertion may complete the current sheet and place insert sheets; FinishLastSheet ends
// the job with blanks, deferred sheets and the back cover. bPageBits records what is open, so a
// repeated open or close does nothing; sheetSel holds the selection last sent and pCurInsert the
// insert in progress. While recording, the same calls write nested tags, which the replay permutes
// as a tree, so blank cells are tagged too.
constexpr BYTE kHeaderBits = PAGEBIT_HEADER | PAGEBIT_SUPPRESSED;

// Zero counts as N-up with one cell per side; a negative count turns N-up off.
BOOL NupOn(const _UMPDDATA* r) { return r->layout.nSubPages >= 0; }

DWORD PerSide(const _UMPDDATA* r) {
  const LONG n = r->layout.nSubPages;
  return n > 0 ? static_cast<DWORD>(n) : 1;
}

DWORD Sides(const PAGEINFO* p) { return p->lDuplex > 1 ? 2 : 1; }
DWORD Counter(const _UMPDDATA* r) { return static_cast<DWORD>(r->lSubPageCounter); }
DWORD Cell(const _UMPDDATA* r) { return Counter(r) % PerSide(r); }
// With n = 4 on a duplex sheet, counter 6 is cell 2 of side 1, and counter 8 is back at cell 0 of
// side 0.
DWORD Side(const _UMPDDATA* r, const PAGEINFO* p) { return (Counter(r) / PerSide(r)) % Sides(p); }

void Tag(_UMPDDATA* r, DWORD type) {
  if (SORT_Recording(r)) SORTWriteTags(r, type);
}

LONG TrayCode(ENVDEVMODE* dm, LONG index) {
  // A lookup that yields -1 falls back to code 1.
  const LONG code = GetTraySelect(dm, index);
  return code == -1 ? 1 : code;
}

BYTE* PageFlags(_UMPDDATA* r) { return &r->bDocState; }

// A temporary insert standing in while a blank side is written; the
// current insert is none again afterwards.
class TempInsert {
 public:
  TempInsert(_UMPDDATA* r, INSTYPE type) : r_(r) {
    // An insert already in progress keeps its own page type; this object then stays inactive and
    // leaves the pointer alone.
    if (r_->pCurInsert) return;
    temp_ = INSERTPAGE{};
    temp_.bType = type;
    r_->pCurInsert = &temp_;
    active_ = true;
  }
  ~TempInsert() { Release(); }
  void Release() {
    // temp_ ends with this object, so the pointer must not outlive it. An insert set in the
    // meantime is left in place.
    if (active_ && r_->pCurInsert == &temp_) r_->pCurInsert = nullptr;
    active_ = false;
  }

 private:
  _UMPDDATA* r_;
  INSERTPAGE temp_{};
  bool active_ = false;
};

INSTYPE BlankSideType(const _UMPDDATA* r) {
  return (r->bInsertFlags & INSFLAG_BOOKLET_DUPLEX) ? INSTYPE_NormalPage : INSTYPE_BlankDummy;
}

// Fills a selection for the page at hand: from the devmode without N-up,
// from the layout's page information with it.
void FillSelection(_UMPDDATA* r, PAGEINFO* p) {
  if (NupOn(r)) {
    *p = r->layout.pageInfo;
  } else {
    DeterminePageSelection(r, p);
    DetermineTraySelections(r, p);
  }
}

}  // namespace

// ---- Selection --------------------------------------------------------------------

void DeterminePageSelection(_UMPDDATA* record, PAGEINFO* p) {
  if (!record || !record->pDevmode || !p) return;
  ENVDEVMODE* dm = record->pDevmode;
  p->lOrientation = dm->dm.dmOrientation;
  p->lDuplex = dm->dm.dmDuplex;
  p->lPaperId = dm->dm.dmPaperSize;
  p->lPaperIndex = ValidateCurrPaperIndex(dm);
  // The validated index goes back into the devmode, so filling a selection also changes the job's
  // settings.
  dm->priv.wPaper = static_cast<WORD>(p->lPaperIndex);
  p->lPaperFeed = dm->priv.wFeed;
  p->lPaperLength = dm->dm.dmPaperLength;
  p->lPaperWidth = dm->dm.dmPaperWidth;
  // A custom paper skips the lookup below and keeps this text empty.
  std::memset(p->szPaperSelect, 0, sizeof p->szPaperSelect);
  // The lookup writes its characters and a terminator: the field holds 39.
  if (!IsCustomPaperID(static_cast<DWORD>(p->lPaperId)))
    GetPaperSelect(dm, p->lPaperIndex, p->szPaperSelect, static_cast<int>(sizeof p->szPaperSelect) - 1);
}

void DetermineTraySelections(_UMPDDATA* record, PAGEINFO* p) {
  if (!record || !record->pDevmode || !p) return;
  ENVDEVMODE* dm = record->pDevmode;
  LONG index = GetTrayIndex(dm, dm->dm.dmDefaultSource);
  if (dm->priv.bSourceControl) {
    const LONG sent = record->lPagesSent;
    const LONG perSheet = record->layout.nSubPages;
    const bool duplex = dm->dm.dmDuplex > 1;
    // Without N-up perSheet is negative, so the first two tests decide. With 4 cells per side and
    // duplex, 7 pages sent still mean the first sheet (7 / 2 = 3), while 8 do not (8 / 2 = 4).
    const bool firstSheet =
        sent == 0 || (sent == 1 && duplex) || sent < perSheet || (duplex && sent / 2 < perSheet);
    index = firstSheet ? static_cast<LONG>(dm->priv.dwFirstSheetSource) : dm->priv.wSource;
  }
  p->lTraySelect = TrayCode(dm, index);
  const LONG bin = GetDstTraySelect(dm, dm->priv.wOutputBin);
  p->lBinSelect = bin == -1 ? 1 : bin;
}

// Tells whether the page needs another sheet than the one in progress. Tray, bin and paper decide,
// with the dimensions added for custom paper, where the id alone does not fix the size; a change
// of orientation or duplex does not count.
BOOL ForcedPageEject(_UMPDDATA* record, const PAGEINFO* p) {
  if (!record || !p) return FALSE;
  const PAGEINFO& s = record->sheetSel;
  if (p->lTraySelect != s.lTraySelect || p->lBinSelect != s.lBinSelect || p->lPaperId != s.lPaperId) return TRUE;
  return IsCustomPaperID(static_cast<DWORD>(p->lPaperId)) &&
         (p->lPaperLength != s.lPaperLength || p->lPaperWidth != s.lPaperWidth);
}

// ---- Sub-pages -----------------------------------------------------------------------

void WriteSubPageHeader(_UMPDDATA* record, BOOL blank) {
  // The bit pairs header and footer: a second header before the footer neither tags nor prints
  // again.
  if (!record || (record->bPageBits & PAGEBIT_SUBPAGE)) return;
  record->bPageBits |= PAGEBIT_SUBPAGE;
  if (SORT_Recording(record)) {
    SORTWriteTags(record, SORTTAG_SUBPAGE);
    record->pSortInfo->lSubPageTags++;
  }
  // A blank cell leaves its tag in the recording, so it holds a position in the tree, but gets no
  // sub-page output.
  if (!blank) PDL_WriteSubPageHeader(record);
}

void WriteSubPageFooter(_UMPDDATA* record, BOOL blank) {
  if (!record || !(record->bPageBits & PAGEBIT_SUBPAGE)) return;
  record->bPageBits &= static_cast<BYTE>(~PAGEBIT_SUBPAGE);
  // The counter moves on before callers test it: once the last cell of a side is closed, Cell
  // gives 0, which tells them that the side is full.
  record->lSubPageCounter++;
  if (!blank) PDL_WriteSubPageFooter(record);
  Tag(record, SORTTAG_END);
}

// Advances the counter by count; zero or less writes nothing. If a sub-page is still open, the
// first round closes that one instead of opening another.
void WriteBlankSubPages(_UMPDDATA* record, LONG count) {
  for (LONG i = 0; i < count; ++i) {
    WriteSubPageHeader(record, TRUE);
    WriteSubPageFooter(record, TRUE);
  }
}

// ---- Sides --------------------------------------------------------------------------

void WritePageType(_UMPDDATA* record, const PAGEINFO*) {
  if (!record || !record->pDevmode) return;
  LONG code = record->pCurInsert ? static_cast<LONG>(record->pCurInsert->bType) : LONG{INSTYPE_NormalPage};
  // Types beyond the last known one are written as INSTYPE_None.
  if (code > INSTYPE_BlankDummy) code = INSTYPE_None;
  // Normal pages get no command; the code after this serves inserts and blank sides.
  if (code == INSTYPE_NormalPage) return;
  char key[PAGETYPE_PART_BYTES + 1];
  char text[PAGETYPE_PART_BYTES + 1];
  if (!GetInsertionKey(record->pDevmode, key, sizeof key)) std::strcpy(key, "Insertion");
  if (!GetInsertionCode(record->pDevmode, code, text, sizeof text)) std::strcpy(text, "NormalPage");
  char command[PAGETYPE_TEXT_BYTES];
  const int length = std::snprintf(command, sizeof command, "QRVPAGESET %s=%s", key, text);
  if (length <= 0) return;
  // snprintf returns the length the whole text would have had, so the length sent is measured on
  // the buffer, which may hold a shortened text.
  PDL_WritePageType(record, command, static_cast<LONG>(std::strlen(command)));
}

// Opens a side. A suppressed header writes the tags and the page type but no PDL header, and
// leaves sheetSel at the selection last sent.
void SendPageHeader(_UMPDDATA* record, PAGEINFO* p, BOOL suppress) {
  if (!record || !p || (record->bPageBits & kHeaderBits)) return;
  record->bPageBits |= PAGEBIT_HEADER;
  if (SORT_Recording(record)) {
    // A sheet tag opens at the first cell of a front side. With n = 2 and duplex, counter 4 opens
    // a sheet (4 / 2 = 2, even), while counter 2 is the back side of the open one.
    if (Cell(record) == 0 && (p->lDuplex <= 1 || (Counter(record) / PerSide(record)) % 2 == 0))
      SORTWriteTags(record, SORTTAG_SHEET);
    SORTWriteTags(record, SORTTAG_PAGEHEADER);
  }
  if (suppress) {
    // Remembered until the footer, so that a side without a PDL header gets no PDL footer either.
    record->bPageBits |= PAGEBIT_SUPPRESSED;
  } else {
    if (UMPD_ReorderFlags(record) != 0) SetPaperInfoToUnknown(&record->sheetSel);
    // The selection may be the sheet's own: work from a copy.
    PAGEINFO page = *p;
    PDL_SendPageHeader(record, &page);
    // Later steps compare against this and read its duplex setting to learn how the sheet was
    // really started.
    record->sheetSel = page;
  }
  WritePageType(record, p);
  Tag(record, SORTTAG_END);
}

// Closes a side, and in a recording its sheet too once the last side is full. It reads the
// counter, so the side's cells must be closed first; without an open header it does nothing.
void SendPageFooter(_UMPDDATA* record, WORD argument) {
  if (!record || !(record->bPageBits & kHeaderBits)) return;
  record->bPageBits &= static_cast<BYTE>(~PAGEBIT_HEADER);
  Tag(record, SORTTAG_PAGEFOOTER);
  if (!(record->bPageBits & PAGEBIT_SUPPRESSED)) PDL_SendPageFooter(record, argument);
  record->bPageBits &= static_cast<BYTE>(~PAGEBIT_SUPPRESSED);
  if (SORT_Recording(record)) {
    SORTWriteTags(record, SORTTAG_END);
    const DWORD sheets = Counter(record) / PerSide(record);
    // The second end tag closes the sheet. With n = 2 and duplex, counter 2 is one full side and
    // the sheet stays open; counter 4 is two and closes it.
    if (Cell(record) == 0 && (record->sheetSel.lDuplex <= 1 || sheets % 2 == 0))
      SORTWriteTags(record, SORTTAG_END);
  }
}

// ---- Insertions ---------------------------------------------------------------------

BOOL CheckPrintInsertionEndTask(_UMPDDATA* record, PAGEINFO* p) {
  // Finishes the insert in progress when its sheet is done, before the next side starts. TRUE
  // means that a printed insert still has its back side to fill, so PerformInsertion must not
  // start another one there. p's tray may be changed to the insert's source.
  if (!record || !record->pDevmode || !p) return FALSE;
  const DWORD n = PerSide(record);
  const DWORD cell = Cell(record);
  const DWORD side = Side(record, p);
  LONG method;
  if (record->pCurInsert) {
    method = record->pCurInsert->lMethod;
  } else if (side != 0 && ForcedPageEject(record, p)) {
    // With no insert, a selection change at the back side is treated like a simplex insert: the
    // back is left blank and the page starts a new sheet.
    method = INSMETHOD_PRINTED_SIMPLEX;
  } else {
    return FALSE;
  }
  const bool staple = (UMPD_ReorderFlags(record) & REORDER_STAPLE_MATCHES_STACK) != 0;
  bool sideZero = side == 0;
  switch (method) {
    case INSMETHOD_PRINTED_SIMPLEX:
      if (side != 0 && cell == 0) {
        SendPageFooter(record, record->wPageFooterArg);
        // A sheet sent as simplex has no back side to fill, so resetting the counter is enough. On
        // a duplex sheet the counter must pass through the blank side, or the recorded sheet would
        // stay open.
        if (record->sheetSel.lDuplex == 1) {
          record->lSubPageCounter = 0;
        } else {
          // The sheet's back side stays blank.
          PAGEINFO copy = record->sheetSel;
          TempInsert temp(record, BlankSideType(record));
          SendPageHeader(record, &copy, FALSE);
          WriteBlankSubPages(record, static_cast<LONG>(n));
          SendPageFooter(record, record->wPageFooterArg);
        }
        sideZero = true;
      }
      break;
    case INSMETHOD_PRINTED_HALF:
    case INSMETHOD_PRINTED_BOOKLET:
      if (method == INSMETHOD_PRINTED_HALF && staple) break;
      if (method == INSMETHOD_PRINTED_BOOKLET && staple) {
        // The insert's front is cut short: with n = 2 and counter 1, one blank cell brings the
        // counter to 2, so the next page starts the back side.
        if (side == 0 && cell != 0) {
          WriteBlankSubPages(record, static_cast<LONG>(n - cell));
          SendPageFooter(record, record->wPageFooterArg);
          // The cell is 0 again here, and without this the test at the end would drop the insert
          // before its back side is printed.
          sideZero = false;
          // This method comes from pCurInsert, so the pointer is set. As INSMETHOD_PRINTED_HALF
          // the insert now lasts until the counter reaches the next front side.
          record->pCurInsert->lMethod = INSMETHOD_PRINTED_HALF;
          p->lTraySelect = TrayCode(record->pDevmode, record->pCurInsert->lSource);
        }
        break;
      }
      // Without staple matching the insert is a simplex sheet, so one full side completes it.
      if (side != 0 && cell == 0) {
        record->lSubPageCounter = 0;
        sideZero = true;
      }
      break;
    case INSMETHOD_BLANK:
      break;
    case INSMETHOD_PRINTED:
      if (side == 0 && cell == 0) break;
      p->lTraySelect = TrayCode(record->pDevmode, record->pCurInsert->lSource);
      // On the front side the caller may go on; on the back side it must stop, as the sheet
      // already belongs to this insert.
      return side != 0;
    default:
      break;
  }
  // The cell is read again because blank cells may have been written above.
  if (Cell(record) == 0 && sideZero) {
    record->lSubPageCounter = 0;
    record->pCurInsert = nullptr;
  }
  return FALSE;
}

// Returns the first entry of the wanted kind for pages firstPage to endPage - 1, or null. The
// search can move the list's cursor, which is why PerformInsertion saves and restores it.
INSERTPAGE* GetNextInsertPageByMethod(_UMPDDATA* record, BOOL printed, LONG firstPage, LONG endPage) {
  for (LONG page = firstPage; page < endPage; ++page) {
    INSERTPAGE* e = GetInsertPage(record, page);
    if (!e) continue;
    const bool isPrinted = e->lMethod == INSMETHOD_PRINTED_SIMPLEX || e->lMethod == INSMETHOD_PRINTED_HALF ||
                           e->lMethod == INSMETHOD_PRINTED || e->lMethod == INSMETHOD_PRINTED_BOOKLET;
    const bool isBlank = e->lMethod == INSMETHOD_BLANK_SIMPLEX || e->lMethod == INSMETHOD_BLANK;
    if (printed ? isPrinted : isBlank) return e;
  }
  return nullptr;
}

// Completes the sheet in progress and then starts the insert; a null insert just completes the
// sheet. Blank inserts are written whole, while printed ones are prepared so that the next page
// lands on them.
void PerformSheetInsertion(_UMPDDATA* record, PAGEINFO* p, INSERTPAGE* insert) {
  if (!record || !record->pDevmode || !p) return;
  const DWORD n = PerSide(record);
  const DWORD m = Sides(p);
  DWORD cell = Cell(record);
  const DWORD side = Side(record, p);
  if (side != 0 || cell != 0) {
    // Complete the sheet: the rest of this side and every side after it.
    for (DWORD s = side; s < m; ++s) {
      const DWORD k = n - cell;
      if (cell == 0) {
        SendPageFooter(record, record->wPageFooterArg);
        TempInsert temp(record, BlankSideType(record));
        // If the sheet was sent as simplex, its second side exists for the count and the tags, so
        // the header is suppressed.
        SendPageHeader(record, p, record->sheetSel.lDuplex == 1);
      }
      if (k != 0) {
        WriteBlankSubPages(record, static_cast<LONG>(k));
        SendPageFooter(record, record->wPageFooterArg);
      }
      cell = 0;
    }
  }
  record->lSubPageCounter = 0;
  SendPageFooter(record, record->wPageFooterArg);
  if (!insert) return;

  const LONG method = insert->lMethod;
  const bool staple = (UMPD_ReorderFlags(record) & REORDER_STAPLE_MATCHES_STACK) != 0;
  PAGEINFO copy;
  PAGEINFO* q = p;
  // A blank sheet changes tray and duplex on a copy, since p still describes the page that
  // follows. A printed insert changes p itself, because that page is printed on the insert's
  // sheet.
  if (method == INSMETHOD_BLANK_SIMPLEX || method == INSMETHOD_BLANK) {
    copy = *p;
    q = &copy;
  }
  q->lTraySelect = TrayCode(record->pDevmode, insert->lSource);
  // Set before a header is sent, because WritePageType takes the type from here.
  record->pCurInsert = insert;
  switch (method) {
    case INSMETHOD_BLANK_SIMPLEX:
    case INSMETHOD_BLANK:
      if (method == INSMETHOD_BLANK_SIMPLEX) q->lDuplex = 1;
      SendPageHeader(record, q, FALSE);
      WriteBlankSubPages(record, static_cast<LONG>(n));
      SendPageFooter(record, record->wPageFooterArg);
      if (method == INSMETHOD_BLANK) {
        // End the blank sheet's back side as a simplex-printed insert would.
        INSERTPAGE temp = *insert;
        temp.lMethod = INSMETHOD_PRINTED_SIMPLEX;
        record->pCurInsert = &temp;
        q->lDuplex = p->lDuplex;
        CheckPrintInsertionEndTask(record, q);
        // temp ends with this block, so the record must not keep pointing to it.
        if (record->pCurInsert == &temp) record->pCurInsert = nullptr;
      } else {
        record->lSubPageCounter = 0;
        record->pCurInsert = nullptr;
      }
      break;
    case INSMETHOD_PRINTED_SIMPLEX:
      q->lDuplex = 1;
      break;
    case INSMETHOD_PRINTED_HALF:
      // The page goes to the second half of a simplex sheet: with n = 2 one blank cell is written
      // and the page takes cell 1. With staple matching the whole front stays blank and the page
      // starts the back side.
      if (!staple) {
        q->lDuplex = 1;
        SendPageHeader(record, q, FALSE);
        WriteBlankSubPages(record, static_cast<LONG>(n / 2));
      } else {
        SendPageHeader(record, q, FALSE);
        WriteBlankSubPages(record, static_cast<LONG>(n));
        SendPageFooter(record, record->wPageFooterArg);
      }
      break;
    case INSMETHOD_PRINTED_BOOKLET:
      // With staple matching the sheet keeps its duplex setting, because
      // CheckPrintInsertionEndTask later moves the insert on to its back side.
      if (!staple) q->lDuplex = 1;
      break;
    default:
      break;
  }
}

void PerformInsertion(_UMPDDATA* record, PAGEINFO* p) {
  if (!record || !record->pDevmode || !p) return;
  if (CheckPrintInsertionEndTask(record, p)) return;
  const ENVDEVMODE* dm = record->pDevmode;
  const bool sheets = (dm->priv.dwFeatures & ENVF_SHEET_INSERTION) != 0;
  const bool cover = (dm->priv.wFrontCover & COVER_ON) != 0;
  // Without sheet insertion, a front cover is the remaining reason to go on, and it matters just
  // before the first page.
  if ((record->lPagesSent != 0 || !cover) && !sheets) return;
  // The window covers the pages that can fill the coming side: with 4 pages sent and n = 4 it is
  // pages 5 to 8.
  const LONG first = record->lPagesSent + 1;
  const LONG end = first + static_cast<LONG>(PerSide(record));
  INSERTPAGELIST& list = record->insertList;
  // Build the list before its cursor is saved, so that both searches start
  // from the same place.
  if (!list.pPages) ReadInsertPages(record);
  const LONG saved = list.lCursor;
  // A booklet's pages are imposed over the whole job: a blank sheet cannot
  // stand between two of them. It is recorded after the booklet's sheets
  // (DeferredBlankInsertions) and stays a sheet of its own.
  if (INSERTPAGE* blank = GetNextInsertPageByMethod(record, FALSE, first, end))
    if (!BookletDefersBlankSheets(record)) PerformSheetInsertion(record, p, blank);
  const LONG afterBlank = list.lCursor;
  list.lCursor = saved;
  if (INSERTPAGE* printed = GetNextInsertPageByMethod(record, TRUE, first, end))
    PerformSheetInsertion(record, p, printed);
  // The cursor stays at the farther of the two searches, so that passed entries are not visited
  // again.
  if (afterBlank > list.lCursor) list.lCursor = afterBlank;
}

// ---- Page header and footer -------------------------------------------------------------

BOOL WritePageHeader(_UMPDDATA* record) {
  if (!record || !record->pDevmode) return FALSE;
  PDLSTATE* rec = UMPD_State(record);
  PAGEINFO p{};
  const DWORD n = PerSide(record);
  DWORD cell = 0;
  if (NupOn(record)) {
    if (record->lPagesSent == 0) {
      InitSubPages(rec, Counter(record), PageFlags(record));
      record->lSubPageCounter = 0;
    }
    NewSubPage(rec, Counter(record), PageFlags(record));
    cell = Cell(record);
  }
  FillSelection(record, &p);

  const REORDERFLAGS reorder = UMPD_ReorderFlags(record);
  if (!record->pCurInsert && cell != 0 && ForcedPageEject(record, &p)) {
    // A copy is needed because the headers sent while completing the sheet overwrite sheetSel. The
    // old selection is used, as the blanks still belong to the old sheet.
    PAGEINFO sheet = record->sheetSel;
    PerformSheetInsertion(record, &sheet, nullptr);
    NewSubPage(rec, Counter(record), PageFlags(record));
    cell = Cell(record);
  } else if (cell != 0 && (reorder & REORDER_BOOKLET_MASK) == 2 && cell >= n / 2) {
    // Duplicate mode: the second half of every side stays blank here; the
    // replay fills it.
    if (n > cell) {
      // With n = 4 the pages take cells 0 and 1; the next page finds cell 2, fills cells 2 and 3
      // with blanks and starts the next side.
      WriteBlankSubPages(record, static_cast<LONG>(n - cell));
      SendPageFooter(record, record->wPageFooterArg);
    }
    NewSubPage(rec, Counter(record), PageFlags(record));
    cell = Cell(record);
  }

  if (!(record->bPageBits & kHeaderBits) && cell == 0) {
    UMPD_PrepareHook(record);
    OEMPDLCustPageHeader(record->pDevmode);
    PerformInsertion(record, &p);
    // The side is computed again because an insertion may have reset the counter. A back side gets
    // a suppressed header if its sheet was sent as simplex.
    if (Side(record, &p) == 0)
      SendPageHeader(record, &p, FALSE);
    else
      SendPageHeader(record, &p, record->sheetSel.lDuplex == 1);
  } else if (cell != 0 && record->pCurInsert && (reorder & REORDER_STAPLE_MATCHES_STACK) &&
             record->pCurInsert->lMethod == INSMETHOD_PRINTED_BOOKLET) {
    CheckPrintInsertionEndTask(record, &p);
    const BOOL suppress = record->sheetSel.lDuplex == 1;
    NewSubPage(rec, Counter(record), PageFlags(record));
    // The check above may have ended the insert, hence the test. The type must change before the
    // header, which writes it out.
    if (record->pCurInsert && !suppress) record->pCurInsert->bType = INSTYPE_BlankDummy;
    SendPageHeader(record, &p, suppress);
  }
  WriteSubPageHeader(record, FALSE);
  return TRUE;
}

// Closes the page's cell, and the side when that cell was its last: with n = 4 the page footer
// follows the fourth cell. Without N-up it follows each page. A call without an open sub-page
// succeeds and does nothing.
BOOL WritePageFooter(_UMPDDATA* record) {
  if (!record || !(record->bPageBits & PAGEBIT_SUBPAGE)) return TRUE;
  WriteSubPageFooter(record, FALSE);
  if ((record->bPageBits & kHeaderBits) && (!NupOn(record) || Cell(record) == 0))
    SendPageFooter(record, record->wPageFooterArg);
  if (NupOn(record)) EndSubPage(UMPD_State(record));
  return TRUE;
}

// ---- End of the job --------------------------------------------------------------------

BOOL BookletDefersBlankSheets(const _UMPDDATA* record) {
  return record && SORT_Recording(record) && (UMPD_ReorderFlags(record) & REORDER_BOOKLET_MASK) == 1;
}

namespace {

// An entry of the insertion list that a booklet recorded after its sheets:
// a blank sheet asked for by one of the job's pages (whose windows reach
// n - 1 pages beyond the last one).
bool DeferredBlankSheet(const _UMPDDATA* record, const INSERTPAGE* e) {
  // With 10 pages sent and n = 4, entries for pages 1 to 13 qualify, as a window starting at page
  // 10 ends at 13.
  const LONG end = record->lPagesSent + static_cast<LONG>(PerSide(record));
  return e->lPage >= 1 && e->lPage < end && (e->lMethod == INSMETHOD_BLANK_SIMPLEX || e->lMethod == INSMETHOD_BLANK);
}

}  // namespace

// SortPrintJob uses this count as the upper limit when it takes trailing blank sheets out before
// the imposition, so that no more sheets are taken than were deferred.
LONG DeferredBlankSheets(const _UMPDDATA* record) {
  return record && record->pSortInfo ? record->pSortInfo->lDeferredSheets : 0;
}

void DeferredBlankInsertions(_UMPDDATA* record, PAGEINFO* p) {
  if (!BookletDefersBlankSheets(record)) return;
  // Reset first, so the count covers this pass alone even when the list is empty.
  record->pSortInfo->lDeferredSheets = 0;
  if (!record->insertList.pPages) return;
  const INSERTPAGELIST& list = record->insertList;
  for (LONG i = 0; i < list.lCount; ++i) {
    const INSERTPAGE* e = &list.pPages[i];
    if (!DeferredBlankSheet(record, e)) continue;
    // The booklet's sheets are duplex: the blank sheet keeps both sides.
    INSERTPAGE sheet = *e;
    sheet.lMethod = INSMETHOD_BLANK;
    PerformSheetInsertion(record, p, &sheet);
    // sheet ends with this pass of the loop, so the record must not keep its address.
    if (record->pCurInsert == &sheet) record->pCurInsert = nullptr;
    ++record->pSortInfo->lDeferredSheets;
  }
}

// Drops the pending back cover when the last sheet has blank room left. With n = 2 and duplex,
// counters 1 and 2 cancel it, 3 does so without staple matching, and 4, a full sheet, keeps it. It
// needs the counter before the sheet is completed.
void SetOptBackCover(_UMPDDATA* record, const PAGEINFO* p) {
  if (!record || !p || !(record->bInsertFlags & INSFLAG_BACKCOVER_PENDING)) return;
  const DWORD cell = Cell(record), side = Side(record, p);
  const bool staple = (UMPD_ReorderFlags(record) & REORDER_STAPLE_MATCHES_STACK) != 0;
  if ((side == 0 && cell != 0) || (side != 0 && cell == 0) || (!staple && side != 0 && cell != 0))
    record->bInsertFlags &= static_cast<BYTE>(~INSFLAG_BACKCOVER_PENDING);
}

void PerformBackCover(_UMPDDATA* record, PAGEINFO* p) {
  if (!record || !record->pDevmode || !p) return;
  const ENVDEVMODE* dm = record->pDevmode;
  const WORD word = dm->priv.wBackCover;
  const bool pending = (record->bInsertFlags & INSFLAG_BACKCOVER_PENDING) != 0;
  if (!(word & COVER_ON) && !pending) return;
  INSERTPAGE cover{};
  cover.lPage = record->lPagesSent;
  // A pending cover takes precedence over the one in wBackCover: a blank sheet of normal type from
  // the regular source.
  if (pending) {
    cover.lMethod = INSMETHOD_BLANK;
    cover.bType = INSTYPE_NormalPage;
    cover.lSource = dm->priv.wSource;
  } else {
    const LONG kind = (word & COVER_KIND_MASK) >> COVER_KIND_SHIFT;
    static const INSTYPE kTypes[3] = {INSTYPE_BlankBackCover, INSTYPE_SimplexBackCover, INSTYPE_DuplexBackCover};
    cover.bType = kind < 3 ? kTypes[kind] : static_cast<INSTYPE>(INSTYPE_None);
    // The third kind covers both sides. The others become a duplex sheet if the booklet flag is
    // set, so that the cover has as many sides as the booklet's sheets.
    if (kind == 2)
      cover.lMethod = INSMETHOD_BLANK;
    else
      cover.lMethod = (record->bInsertFlags & INSFLAG_BOOKLET_DUPLEX) ? INSMETHOD_BLANK : INSMETHOD_BLANK_SIMPLEX;
    cover.lSource = word & COVER_SOURCE_MASK;
  }
  PerformSheetInsertion(record, p, &cover);
  if (record->pCurInsert == &cover) record->pCurInsert = nullptr;
}

// The order matters: the last cell is closed, the pending cover is judged on the unfilled sheet,
// and then the sheet is completed. Deferred blanks come before the back cover because the replay
// takes the cover from the last position.
void FinishLastSheet(_UMPDDATA* record) {
  if (!record || !record->pDevmode) return;
  PAGEINFO p{};
  FillSelection(record, &p);
  WriteSubPageFooter(record, FALSE);
  SetOptBackCover(record, &p);
  CheckPrintInsertionEndTask(record, &p);
  // The replay moves sides and cells by position, so the last sheet must have its full number of
  // them. Without reordering, a partly filled sheet is just closed by the footer below unless a
  // back cover completes it.
  if (UMPD_ReorderFlags(record) != 0) PerformSheetInsertion(record, &p, nullptr);
  DeferredBlankInsertions(record, &p);
  PerformBackCover(record, &p);
  SendPageFooter(record, record->wPageFooterArg);
}

void WriteJobCleanUp(_UMPDDATA* record) { FinishLastSheet(record); }
