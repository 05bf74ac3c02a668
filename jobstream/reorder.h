// Reordering of a recorded job: the tag file becomes the job-structure tree,
// the imposition the reorder flags ask for permutes its nodes at chosen
// levels, a back cover takes the job's last contents, and the data file's
// spans are copied to the spooler in tree order.
#pragma once

#include "plat/base.h"

struct _UMPDDATA;
class CTag;
class CSortDoc;

// Position i (0-based) among n nodes -> new position.
typedef LONG (*PFN_XLT)(LONG i, LONG n);
// Moves nodes between positions i and j of one level below a node.
typedef void (*PFN_XFER)(CTag* node, LONG level, LONG i, LONG j);

LONG ReverseXlt(LONG i, LONG n);
LONG BookletXlt(LONG i, LONG n);
LONG SpeedPrintXlt(LONG i, LONG n);
LONG SwapFrontSubPagesXlt(LONG i, LONG n);
LONG SwapBackSubPagesXlt(LONG i, LONG n);

void SwapXfer(CTag* node, LONG level, LONG i, LONG j);
void DupXfer(CTag* node, LONG level, LONG i, LONG j);

class CSorter {
 public:
  explicit CSorter(CSortDoc* doc) : m_doc(doc) {}
  // Reorders every node of level a at depth b - a below it.
  virtual void ReorderByLevel(LONG a, LONG b, PFN_XLT translation, PFN_XFER transfer);
  virtual void Reorder(CTag* node, LONG level, PFN_XLT translation, PFN_XFER transfer);

 protected:
  CSortDoc* m_doc;
};

// Replays the recorded job of the record's sort state (the names are not
// used: the open handles are). FALSE when the tree cannot be built or a
// span cannot be written whole.
BOOL SortPrintJob(_UMPDDATA* record, LPCWSTR tagFileName, LPCWSTR dataFileName, LONG sheets, LONG pagesPerSheet);
BOOL AddBackCover(CSortDoc* doc);
// The recorded last sheet (a blank back cover) taken out of the document,
// or none when the document has fewer than two sheets.
CTag* TakeCoverSheet(CSortDoc* doc);
// Puts a sheet in front of the first sheet list's sheets (into the slot a
// sheet was taken from); FALSE, and the sheet destroyed, when there is none.
BOOL PutOuterSheet(CSortDoc* doc, CTag* sheet);
// Puts the cover sheet in place of the first sheet list's first sheet with
// pages (a booklet's outer sheet once imposed), with its contents; as
// PutOuterSheet, blank, when the sheets' sides do not match.
BOOL PrintOuterSheetOnCover(CSortDoc* doc, CTag* sheet);
// Takes the sheets without content at the end of the only sheet list (all
// but the last keep sheets; never the first) out of it, last first, with
// their slots; their count.
LONG TakeTrailingBlankSheets(CSortDoc* doc, LONG keep, CTag** sheets, LONG* slots, LONG max);
// Puts sheets back into their free slots (destroying one whose slot is taken).
void PutBackSheets(CSortDoc* doc, CTag** sheets, const LONG* slots, LONG count);
BOOL WriteBlock(_UMPDDATA* record, HANDLE dataFile, DWORD offset, DWORD size);
BOOL WriteOffset(_UMPDDATA* record, HANDLE dataFile, DWORD offset, DWORD size, LONG position);
