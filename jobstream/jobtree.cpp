// The job-structure tree of a recorded job.
#include "jobstream/jobtree.h"

#include <cstdio>

#include "config/drvmem.h"
#include "jobstream/reorder.h"
#include "jobstream/sortfile.h"
#include "plat/files.h"

namespace {

// The formatted texts of GetText live in process-wide buffers.
char g_subPageText[32];
// One buffer serves every COffset and another every CSubPage, so a returned text holds until the
// next GetText call on a node of the same kind; copy it to keep two at once.
char g_offsetText[64];

LONG Max1(LONG n) { return n > 1 ? n : 1; }

}  // namespace

// ---- CTag ---------------------------------------------------------------------------

void* CTag::operator new(std::size_t bytes) noexcept { return DrvAlloc(bytes); }
void CTag::operator delete(void* p) noexcept { DrvFree(p); }

CTag::~CTag() = default;

// Sets the owner without entering the node in the owner's array; Insert does that and sets the
// owner again.
void CTag::Init(CContainerTag* owner, DWORD offset, DWORD size, LONG level) {
  m_owner = owner;
  m_offset = offset;
  m_size = size;
  m_level = level;
}

// The return value is the node that receives the next tag. A plain leaf therefore absorbs whatever
// follows its opening tag until SORTTAG_END hands control back to its owner.
CTag* CTag::AddItem(CSortDoc*, DWORD type, DWORD, DWORD) {
  if (type == SORTTAG_END) return m_owner;
  return this;
}

// Level is the number of steps still to go down. A leaf met too early is neither counted nor
// matched, so a page header does not disturb a count of sub-pages.
BOOL CTag::Locate(const CTag* target, LONG level, LONG* count) {
  if (level != 0) return FALSE;
  if (count) ++*count;
  return target == this;
}

LONG CTag::CountItems(LONG level, BOOL search) { return (level == 0 && !search) ? 1 : 0; }

DWORD CTag::GetSize() { return m_size; }

// CreateObj is virtual, so the copy has the class of the original. The copy names the same span of
// the data file; no bytes are duplicated.
CTag* CTag::Replicate(CContainerTag* owner) {
  CTag* copy = CreateObj();
  if (copy) copy->Init(owner, m_offset, m_size, m_level);
  return copy;
}

// The class's operator new is noexcept, so a failed allocation gives a null pointer here instead
// of an exception, and callers test for it.
CTag* CTag::CreateObj() { return new CTag; }

const char* CTag::GetText() { return "CTag"; }

BOOL CTag::Write(_UMPDDATA* record, HANDLE dataFile) {
  if (m_size == 0) return TRUE;
  return WriteBlock(record, dataFile, m_offset, m_size);
}

// Leaves the index untouched, which makes leaves invisible to GetItem and SetItem: these number
// containers, not array slots.
CTag* CTag::GetSet(LONG, LONG*, CTag*, BOOL) { return nullptr; }

// For a leaf in a complete tree, (1, 0) gives the sub-page and (5, 0) the sheet, by way of side,
// side list and page.
CTag* CTag::GetUpperLevel(LONG a, LONG b) {
  CTag* node = this;
  for (LONG i = 0; i < a - b && node; ++i) node = node->GetOwner();
  return node;
}

CTag* CTag::GetItem(LONG level, LONG index) { return GetSet(level, &index, nullptr, TRUE); }

// Returns the node that was displaced. It is out of the tree but still allocated, so the caller
// has to place it elsewhere or delete it.
CTag* CTag::SetItem(LONG level, LONG index, CTag* node) { return GetSet(level, &index, node, FALSE); }

// ---- CContainerTag -------------------------------------------------------------------

CContainerTag::CContainerTag(LONG capacity) {
  m_kind = KIND_CONTAINER;
  if (capacity > 0) Init(capacity);
}

// A container owns its children, and deleting one frees the whole branch. A node must therefore
// sit in one slot at a time, or it would be freed twice. Empty slots are harmless, since deleting
// null does nothing.
CContainerTag::~CContainerTag() {
  if (!m_items) return;
  for (LONG i = 0; i < m_count; ++i) delete m_items[i];
  DrvFree(m_items);
  m_items = nullptr;
}

BOOL CContainerTag::Init(LONG capacity) {
  // The array does not grow: a repeated call succeeds just for the capacity it already has. This
  // is why CreateObj makes containers without an array, leaving Replicate to choose the size.
  if (m_items) return capacity == m_capacity;
  // Dividing the limit instead of multiplying the capacity keeps the check itself from
  // overflowing.
  if (capacity <= 0 || static_cast<DWORD>(capacity) > 0x3FFFFFFF / sizeof(CTag*)) return FALSE;
  m_items = static_cast<CTag**>(DrvAlloc(static_cast<SIZE_T>(capacity) * sizeof(CTag*)));
  if (!m_items) return FALSE;
  m_capacity = capacity;
  m_count = 0;
  return TRUE;
}

CTag* CContainerTag::Insert(CTag* node) {
  if (!node) return nullptr;
  if (!m_items || m_count >= m_capacity) {
    // Insert takes ownership even when it fails, so callers must not touch or delete the node
    // after a null result.
    delete node;
    return nullptr;
  }
  m_items[m_count++] = node;
  node->SetOwner(this);
  return node;
}

CTag* CContainerTag::Insert(LONG index, CTag* node) {
  if (!node) return nullptr;
  if (!m_items || index < 0 || index >= m_capacity) {
    delete node;
    return nullptr;
  }
  m_items[index] = node;
  // Storing past the end leaves a gap: with a count of 1, index 3 makes the count 4 and slots 1
  // and 2 stay null, as the array starts zeroed. Loops over m_items must allow for such slots.
  if (index >= m_count) m_count = index + 1;
  node->SetOwner(this);
  return node;
}

CTag* CContainerTag::GetItem(LONG index) const {
  if (!m_items || index < 0 || index >= m_count) return nullptr;
  return m_items[index];
}

CTag* CContainerTag::Adopt(CTag* node, DWORD offset, DWORD size) {
  if (!node) return nullptr;
  // The level was set by the node's constructor and is passed back unchanged, because Init
  // overwrites all four fields.
  node->Init(this, offset, size, node->GetLevel());
  return Insert(node);
}

// The default for tags a container does not handle itself: they climb until some owner takes them.
// At the root the result is null, which ends Read with FALSE.
CTag* CContainerTag::AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) {
  if (type == SORTTAG_END) return m_owner;
  return m_owner ? m_owner->AddItem(doc, type, offset, size) : nullptr;
}

// Walks the nodes at one depth from left to right and stops at the target. The target is counted
// too, so a counter that starts at 0 ends as its position counted from 1.
BOOL CContainerTag::Locate(const CTag* target, LONG level, LONG* count) {
  if (level == 0) {
    if (count) ++*count;
    return target == this;
  }
  for (LONG i = 0; i < m_count; ++i)
    if (m_items[i] && m_items[i]->Locate(target, level - 1, count)) return TRUE;
  return FALSE;
}

LONG CContainerTag::CountItems(LONG level, BOOL search) {
  // The search form lets GetSet run with an index too high to be reached, and takes the number of
  // steps it counted down. For a page with header leaf, side list of two sides and footer leaf,
  // level 1 gives 2 with search, but 1 + 2 + 1 = 4 without, as leaves then count.
  if (search) {
    LONG counter = 0x7FFF;
    GetSet(level, &counter, nullptr, TRUE);
    return 0x7FFF - counter;
  }
  // This is the number of slots in use, empty ones included.
  if (level == 0) return m_count;
  LONG sum = 0;
  for (LONG i = 0; i < m_count; ++i)
    if (m_items[i]) sum += m_items[i]->CountItems(level - 1, FALSE);
  return sum;
}

// Adds up the children's spans and ignores the container's own m_size, which is the span of the
// tag that created it. Page body between a sub-page's children is not part of the sum.
DWORD CContainerTag::GetSize() {
  DWORD sum = 0;
  for (LONG i = 0; i < m_count; ++i)
    if (m_items[i]) sum += m_items[i]->GetSize();
  return sum;
}

CTag* CContainerTag::Replicate(CContainerTag* owner) {
  CTag* made = CreateObj();
  if (!made) return nullptr;
  auto* copy = static_cast<CContainerTag*>(made);
  // The qualified call sets the span fields; the unqualified one below allocates the child array.
  // The array needs the original's capacity so that each child fits at its old index.
  copy->CTag::Init(owner, m_offset, m_size, m_level);
  if (!copy->Init(m_capacity)) {
    delete copy;
    return nullptr;
  }
  for (LONG i = 0; i < m_count; ++i) {
    // Empty slots are skipped but keep their place, because the copy is filled by index. The
    // document's slot 1 and a side's slot 0 have fixed meanings that depend on this.
    if (!m_items[i]) continue;
    CTag* child = m_items[i]->Replicate(copy);
    // A copy that lost a part would print wrong: none at all instead.
    if (!child || !copy->Insert(i, child)) {
      delete copy;
      return nullptr;
    }
  }
  return copy;
}

CTag* CContainerTag::CreateObj() { return new CContainerTag; }

const char* CContainerTag::GetText() { return "CContainerTag"; }

BOOL CContainerTag::Write(_UMPDDATA* record, HANDLE dataFile) {
  for (LONG i = 0; i < m_count; ++i)
    if (m_items[i] && !m_items[i]->Write(record, dataFile)) return FALSE;
  return TRUE;
}

// The index is a countdown shared by the whole walk, and falling below zero means found. With
// index 2 it goes 2, 1, 0, -1, so the third container at that depth is the result. Level -1 means
// that the node itself is the one being counted.
CTag* CContainerTag::GetSet(LONG level, LONG* index, CTag* replacement, BOOL get) {
  if (!index) return nullptr;
  if (level < 0) {
    --*index;
    return this;
  }
  CTag* result = nullptr;
  if (level == 0) {
    for (LONG i = 0; i < m_count; ++i) {
      if (!m_items[i]) continue;
      result = m_items[i]->GetSet(-1, index, replacement, get);
      if (*index < 0) {
        if (!get) {
          // The parent makes the exchange, since a node cannot change the slot that points to it.
          // The new owner must be set as well, or GetUpperLevel would still climb through the old
          // place.
          m_items[i] = replacement;
          if (replacement) replacement->SetOwner(this);
        }
        return result;
      }
    }
    return nullptr;
  }
  for (LONG i = 0; i < m_count && *index >= 0; ++i)
    if (m_items[i]) result = m_items[i]->GetSet(level - 1, index, replacement, get);
  // Without a hit the last result belongs to a branch that was merely passed through, so the index
  // decides.
  return *index < 0 ? result : nullptr;
}

// ---- Leaves ---------------------------------------------------------------------------

CHdr::CHdr() { m_kind = KIND_HDR; }
CHdr::~CHdr() = default;
CTag* CHdr::AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) {
  // Accepts the tag that created it and stays current. Unlike a plain leaf it passes the rest to
  // the sub-page, so an origin or watermark tag can follow without an end tag in between.
  if (type == SORTTAG_SUBPAGE) return this;
  return m_owner ? m_owner->AddItem(doc, type, offset, size) : nullptr;
}
CTag* CHdr::CreateObj() { return new CHdr; }
const char* CHdr::GetText() { return "CHdr"; }

COffset::COffset() { m_kind = KIND_OFFSET; }
COffset::~COffset() = default;
CTag* COffset::CreateObj() { return new COffset; }
const char* COffset::GetText() {
  CTag* subPage = GetUpperLevel(1, 0);
  LONG was = subPage && subPage->GetKind() == KIND_SUBPAGE ? static_cast<CSubPage*>(subPage)->GetOrgPos() : 0;
  LONG now = 0;
  if (CTag* sheet = GetUpperLevel(5, 0)) sheet->Locate(subPage, 4, &now);
  std::snprintf(g_offsetText, sizeof g_offsetText, "COffset (Was: %d, Now: %d,  )", static_cast<int>(was),
                static_cast<int>(now));
  return g_offsetText;
}
// The position is worked out at write time, so a sub-page moved by reordering gets the number of
// its new place. With two sub-pages per side, the first one on the second side of the sheet's
// first page gets 3. A sub-page outside a complete sheet fails the write.
BOOL COffset::Write(_UMPDDATA* record, HANDLE dataFile) {
  CTag* subPage = GetUpperLevel(1, 0);
  CTag* sheet = GetUpperLevel(5, 0);
  if (!subPage || !sheet) return FALSE;
  LONG count = 0;
  if (!sheet->Locate(subPage, 4, &count)) return FALSE;
  return WriteOffset(record, dataFile, m_offset, m_size, count);
}

CWaterMark::CWaterMark() { m_kind = KIND_WATERMARK; }
CWaterMark::~CWaterMark() = default;
// Not counting itself keeps the placeholder in a side's slot 0 from shifting the sub-page numbers
// that COffset writes.
BOOL CWaterMark::Locate(const CTag*, LONG, LONG*) { return FALSE; }
CTag* CWaterMark::CreateObj() { return new CWaterMark; }
const char* CWaterMark::GetText() { return "CWaterMark"; }
// Writes nothing, because the same span is also held by a plain leaf of the document, which does
// the writing.
BOOL CWaterMark::Write(_UMPDDATA*, HANDLE) { return TRUE; }

// ---- Containers ------------------------------------------------------------------------

CSubPage::CSubPage(LONG position, LONG capacity) : CContainerTag(capacity), m_position(position) {
  m_kind = KIND_SUBPAGE;
  m_level = LEVEL_SUBPAGE;
}
CSubPage::~CSubPage() = default;

CTag* CSubPage::AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) {
  switch (type) {
    case SORTTAG_END: {
      // The closing leaf marks where the page body stops; CSubPage::Write copies the body up to
      // its offset. Control then returns to the side.
      CTag* leaf = Adopt(new CTag, offset, size);
      if (!leaf) return nullptr;
      if (doc) doc->NoteLeaf(leaf);
      return m_owner;
    }
    case SORTTAG_SUBPAGE: {
      CTag* node = Adopt(new CHdr, offset, size);
      if (!node) return nullptr;
      if (doc) doc->NoteLeaf(node);
      return node->AddItem(doc, type, offset, size);
    }
    case SORTTAG_ORIGIN: {
      // The node is not reported to NoteLeaf, so no pending span is put in front of it and
      // WriteOffset receives just the tag's own span.
      CTag* node = Adopt(new COffset, offset, size);
      return node ? node->AddItem(doc, type, offset, size) : nullptr;
    }
    case SORTTAG_WMHEADER: {
      // The placeholder stays in the sub-page to cut the download out of the body, while a leaf in
      // the document's slot 1 writes it ahead of the sheet lists.
      CTag* node = Adopt(new CWaterMark, offset, size);
      if (!node || !doc) return nullptr;
      CTag* leaf = new CTag;
      if (!leaf) return nullptr;
      leaf->Init(doc, offset, size, LEVEL_LEAF);
      // A second download replaces the first; the replaced leaf is freed.
      CTag* old = doc->GetItem(1);
      if (!doc->Insert(1, leaf)) return nullptr;
      delete old;
      doc->NoteLeaf(leaf);
      return node->AddItem(doc, type, offset, size);
    }
    case SORTTAG_WMFOOTER: {
      CTag* node = Adopt(new CWaterMark, offset, size);
      if (!node || !doc) return nullptr;
      CTag* leaf = new CTag;
      if (!leaf) return nullptr;
      leaf->Init(doc, offset, size, LEVEL_LEAF);
      // No slot is reserved for this one: it goes to the document's current end, and each further
      // one takes another slot.
      if (!doc->Insert(leaf)) return nullptr;
      doc->NoteLeaf(leaf);
      return node->AddItem(doc, type, offset, size);
    }
    default:
      return m_owner ? m_owner->AddItem(doc, type, offset, size) : nullptr;
  }
}

CTag* CSubPage::Replicate(CContainerTag* owner) {
  CTag* copy = CContainerTag::Replicate(owner);
  if (copy) static_cast<CSubPage*>(copy)->m_position = m_position;
  return copy;
}

// The copy's array is made by Replicate with the original's capacity.
CTag* CSubPage::CreateObj() { return new CSubPage(0, 0); }

const char* CSubPage::GetText() {
  std::snprintf(g_subPageText, sizeof g_subPageText, "CSubPage (%d)", static_cast<int>(m_position));
  return g_subPageText;
}

// Example: a header spans 100 to 150, a watermark placeholder 400 to 460, and the end leaf starts
// at 900. The body is then copied as 150 to 400 and 460 to 900, leaving the watermark out. The
// children must stay in file order for this to work.
BOOL CSubPage::Write(_UMPDDATA* record, HANDLE dataFile) {
  CTag* previous = nullptr;
  for (LONG i = 0; i < m_count; ++i) {
    CTag* child = m_items[i];
    if (!child) continue;
    if (previous) {
      // The page body lies between the header or origin span and the end leaf.
      const DWORD from = previous->GetOffset() + previous->GetSize();
      if (child->GetOffset() > from && !WriteBlock(record, dataFile, from, child->GetOffset() - from))
        return FALSE;
    }
    if (!child->Write(record, dataFile)) return FALSE;
    previous = child;
  }
  return TRUE;
}

// One slot more than the sub-pages need, for the placeholder in slot 0. Zero stays zero, so that
// CreateObj makes a side without an array.
CSide::CSide(LONG subPages) : CContainerTag(subPages > 0 ? subPages + 1 : 0) {
  m_kind = KIND_SIDE;
  m_level = LEVEL_SIDE;
}
CSide::~CSide() = default;

CTag* CSide::AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) {
  if (type == SORTTAG_SUBPAGE) {
    // A full side passes the tag up, and the side list opens the next side for it. With two
    // sub-pages per side, the third one lands there.
    if (m_count >= m_capacity) return m_owner ? m_owner->AddItem(doc, type, offset, size) : nullptr;
    if (m_count == 0) m_count = 1;  // slot 0 is kept for a watermark placeholder
    CTag* node = Adopt(new CSubPage(0), offset, size);
    return node ? node->AddItem(doc, type, offset, size) : nullptr;
  }
  if (type == SORTTAG_WMFOOTER) {
    if (!doc) return nullptr;
    CTag* mark = new CWaterMark;
    if (!mark) return nullptr;
    mark->Init(this, offset, size, LEVEL_LEAF);
    // As with the watermark header, the earlier placeholder is read before its slot is overwritten
    // and freed once the new one is in. Slot 0 may also be empty.
    CTag* old = GetItem(0);
    if (!Insert(0, mark)) return nullptr;
    delete old;
    CTag* leaf = new CTag;
    if (!leaf) return nullptr;
    leaf->Init(doc, offset, size, LEVEL_LEAF);
    if (!doc->Insert(leaf)) return nullptr;
    doc->NoteLeaf(leaf);
    return mark->AddItem(doc, type, offset, size);
  }
  return m_owner ? m_owner->AddItem(doc, type, offset, size) : nullptr;
}

CTag* CSide::CreateObj() { return new CSide(0); }
const char* CSide::GetText() { return "CSide"; }

CSideList::CSideList(LONG capacity) : CContainerTag(capacity) {
  m_kind = KIND_SIDELIST;
  m_level = LEVEL_SIDELIST;
}
CSideList::~CSideList() = default;

CTag* CSideList::AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) {
  // An end tag that climbs out of a side stops here, so that a following page footer can still
  // reach the page.
  if (type == SORTTAG_END) return this;
  if (type == SORTTAG_SUBPAGE) {
    // A side list holds two sides, so a sub-page beyond their room cannot be placed and Read
    // fails, rather than a further side being opened.
    if (!doc || m_count >= m_capacity) return nullptr;
    CTag* node = Adopt(new CSide(doc->SubPagesPerSide()), offset, size);
    return node ? node->AddItem(doc, type, offset, size) : nullptr;
  }
  return m_owner ? m_owner->AddItem(doc, type, offset, size) : nullptr;
}

CTag* CSideList::CreateObj() { return new CSideList(0); }
const char* CSideList::GetText() { return "CSideList"; }

CPage::CPage(LONG capacity) : CContainerTag(capacity) {
  m_kind = KIND_PAGE;
  m_level = LEVEL_PAGE;
}
CPage::~CPage() = default;

CTag* CPage::AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) {
  switch (type) {
    case SORTTAG_PAGEHEADER: {
      // A page that already has its header passes a second one to the sheet, which opens its other
      // page or, when full, lets the sheet list start a new sheet.
      if (GetItem(0)) return m_owner ? m_owner->AddItem(doc, type, offset, size) : nullptr;
      CTag* leaf = Adopt(new CTag, offset, size);
      if (leaf && doc) doc->NoteLeaf(leaf);
      return leaf ? leaf->AddItem(doc, type, offset, size) : nullptr;
    }
    case SORTTAG_PAGEFOOTER: {
      CTag* leaf = Adopt(new CTag, offset, size);
      if (leaf && doc) doc->NoteLeaf(leaf);
      return leaf ? leaf->AddItem(doc, type, offset, size) : nullptr;
    }
    case SORTTAG_SUBPAGE: {
      // The new node gets the same tag again, and so does the node it creates: one sub-page tag
      // builds side list, side, sub-page and header in a single call.
      CTag* node = Adopt(new CSideList(2), offset, size);
      return node ? node->AddItem(doc, type, offset, size) : nullptr;
    }
    default:
      return m_owner ? m_owner->AddItem(doc, type, offset, size) : nullptr;
  }
}

CTag* CPage::CreateObj() { return new CPage(0); }
const char* CPage::GetText() { return "CPage"; }

CSheet::CSheet(LONG capacity) : CContainerTag(capacity) {
  m_kind = KIND_SHEET;
  m_level = LEVEL_SHEET;
}
CSheet::~CSheet() = default;

CTag* CSheet::AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) {
  // A sheet tag just opens the sheet; its first page is made when the page header arrives.
  if (type == SORTTAG_SHEET) return this;
  if (type == SORTTAG_PAGEHEADER) {
    if (m_count >= m_capacity) return m_owner ? m_owner->AddItem(doc, type, offset, size) : nullptr;
    CTag* node = Adopt(new CPage(3), offset, size);
    return node ? node->AddItem(doc, type, offset, size) : nullptr;
  }
  return m_owner ? m_owner->AddItem(doc, type, offset, size) : nullptr;
}

CTag* CSheet::CreateObj() { return new CSheet(0); }
const char* CSheet::GetText() { return "CSheet"; }

CSheetList::CSheetList(LONG capacity) : CContainerTag(capacity) {
  m_kind = KIND_SHEETLIST;
  m_level = LEVEL_SHEETLIST;
}
CSheetList::~CSheetList() = default;

CTag* CSheetList::AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) {
  if (type == SORTTAG_END) return this;
  // Both tags open a sheet, so a job without sheet tags still gets them, two pages to a sheet. A
  // full list passes the tag to the document, which starts another list.
  if (type == SORTTAG_SHEET || type == SORTTAG_PAGEHEADER) {
    if (m_count >= m_capacity) return m_owner ? m_owner->AddItem(doc, type, offset, size) : nullptr;
    CTag* node = Adopt(new CSheet(2), offset, size);
    return node ? node->AddItem(doc, type, offset, size) : nullptr;
  }
  return m_owner ? m_owner->AddItem(doc, type, offset, size) : nullptr;
}

CTag* CSheetList::CreateObj() { return new CSheetList(0); }
const char* CSheetList::GetText() { return "CSheetList"; }

// ---- The document ------------------------------------------------------------------------

CSortDoc::CSortDoc(LONG sheets, LONG pagesPerSheet, LONG sheetsPerList)
    : CContainerTag(0), m_sheets(sheets), m_pagesPerSheet(pagesPerSheet), m_sheetsPerList(Max1(sheetsPerList)) {
  m_kind = KIND_SORTDOC;
  m_level = LEVEL_DOC;
  // One slot for each full sheet list plus ten for headers, footers, watermarks and a partly
  // filled list: 25 sheets at 4 per list give 6 + 10 = 16. A negative count leaves the array to
  // Replicate.
  if (sheets >= 0) Init(sheets / m_sheetsPerList + 10);
}
CSortDoc::~CSortDoc() = default;

LONG CSortDoc::SubPagesPerSide() const {
  // Rounds up: 4 and 3 pages per sheet give 2, while 2 and 1 give 1.
  const LONG n = (m_pagesPerSheet + 1) / 2;
  return n > 1 ? n : 1;
}

CTag* CSortDoc::AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) {
  switch (type) {
    case SORTTAG_JOBHEADER: {
      CTag* leaf = Adopt(new CTag, offset, size);
      if (!leaf) return nullptr;
      if (doc) doc->NoteLeaf(leaf);
      // The reserved slot that a watermark header takes.
      if (m_count >= m_capacity) return nullptr;
      // Stored directly, because Insert refuses null. Without this slot a sheet list would take
      // index 1 and the watermark header would later replace it.
      m_items[m_count++] = nullptr;
      return leaf->AddItem(doc, type, offset, size);
    }
    case SORTTAG_JOBFOOTER:
    case SORTTAG_WMHEADER:
    case SORTTAG_WMFOOTER: {
      CTag* leaf = Adopt(new CTag, offset, size);
      if (leaf && doc) doc->NoteLeaf(leaf);
      return leaf ? leaf->AddItem(doc, type, offset, size) : nullptr;
    }
    case SORTTAG_SHEET:
    case SORTTAG_PAGEHEADER: {
      CTag* node = Adopt(new CSheetList(m_sheetsPerList), offset, size);
      return node ? node->AddItem(doc, type, offset, size) : nullptr;
    }
    default:
      return nullptr;
  }
}

CTag* CSortDoc::Replicate(CContainerTag* owner) {
  CTag* copy = CContainerTag::Replicate(owner);
  if (copy) {
    auto* d = static_cast<CSortDoc*>(copy);
    d->m_sheets = m_sheets;
    d->m_sheetsPerList = m_sheetsPerList;
    d->m_pagesPerSheet = m_pagesPerSheet;
  }
  return copy;
}

// The -1 keeps the constructor from allocating, since an array of another size would make
// Replicate's Init fail. Replicate then puts in the real sheet counts.
CTag* CSortDoc::CreateObj() { return new CSortDoc(-1, m_pagesPerSheet, 1); }
const char* CSortDoc::GetText() { return "CSortDoc"; }

void CSortDoc::NoteLeaf(CTag* leaf) {
  if (!m_lastCreated) m_lastCreated = leaf;
}

void CSortDoc::KeepPending(DWORD offset, DWORD size) {
  if (m_pendingSize == 0) {
    m_pendingOffset = offset;
    m_pendingSize = size;
  } else {
    // Spans follow each other: the pending run grows to cover this one.
    m_pendingSize = offset + size - m_pendingOffset;
  }
}

void CSortDoc::TakePending(CTag* leaf) {
  if (!leaf || m_pendingSize == 0) return;
  // The end is kept while the start moves back, so bytes between the pending run and the leaf are
  // covered too: a run from 500 and a leaf of 60 bytes at 540 give one span of 100 bytes from 500.
  const DWORD end = leaf->GetOffset() + leaf->GetSpan();
  if (m_pendingOffset <= leaf->GetOffset()) leaf->SetSpan(m_pendingOffset, end - m_pendingOffset);
  m_pendingOffset = 0;
  m_pendingSize = 0;
}

BOOL CSortDoc::Read(HANDLE tagFile, DWORD dataSize) {
  if (!tagFile) return FALSE;
  SORTRewindFile(tagFile);
  SORTTAG tag{};
  DWORD count = sizeof tag;
  BOOL more = SORTReadFile(tagFile, &tag, &count);
  CTag* current = this;
  m_pendingOffset = m_pendingSize = 0;
  // Reads one tag ahead, because a tag stores no length: its span runs to the next tag's offset.
  // Tags at 0, 120 and 300 in a file of 1000 bytes have spans of 120, 180 and 700.
  while (current && more) {
    const SORTTAG now = tag;
    count = sizeof tag;
    more = SORTReadFile(tagFile, &tag, &count);
    const DWORD next = more ? tag.dwOffset : dataSize;
    // Offsets run forward and stay inside the data file.
    if (now.dwOffset > next || next > dataSize) return FALSE;
    const DWORD size = next - now.dwOffset;
    CTag* before = current;
    // Cleared for each tag, so that afterwards it tells whether this very tag made a leaf that
    // will be written.
    m_lastCreated = nullptr;
    current = current->AddItem(this, now.dwType, now.dwOffset, size);
    if (!current) break;
    if (now.dwType == SORTTAG_END && size > 0 && !m_lastCreated) {
      // Inside a sub-page an end span is part of the page body, which the
      // sub-page writes; above it, nothing would write it: it goes in front
      // of the next leaf that is written.
      const CContainerTag* owner = before->GetOwner();
      const bool inSubPage = before->GetLevel() == LEVEL_LEAF && owner && owner->GetKind() == KIND_SUBPAGE;
      if (!inSubPage) KeepPending(now.dwOffset, size);
    } else if (m_lastCreated && m_pendingSize) {
      TakePending(m_lastCreated);
    }
  }
  // A tag was refused or memory ran out. The part of the tree built so far remains and is freed
  // with the document.
  if (!current) return FALSE;
  if (m_pendingSize) {
    // What the job wrote after its last structural tag (the plug-in's PJL
    // footer) closes the document.
    CTag* leaf = new CTag;
    if (!leaf) return FALSE;
    leaf->Init(this, m_pendingOffset, m_pendingSize, LEVEL_LEAF);
    if (!Insert(leaf)) return FALSE;
    m_pendingOffset = m_pendingSize = 0;
  }
  return TRUE;
}
