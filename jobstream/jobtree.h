// The job-structure tree of a recorded job: the document, sheet lists,
// sheets, pages (physical sides with header and footer), side lists, sides
// (halves of a side's N-up cells), sub-pages and leaves that stand for spans
// of the data file. It is built from the tag file, reordered by moving node
// pointers, and written by copying the spans to the spooler in tree order.
//
// Nodes are zeroed movable global-memory blocks (DrvAlloc / DrvFree).
#pragma once

#include <cstddef>

#include "plat/base.h"

struct _UMPDDATA;

enum eLevels : LONG {
  LEVEL_DOC = 0,
  LEVEL_SHEETLIST = 1,
  LEVEL_SHEET = 2,
  LEVEL_PAGE = 3,
  LEVEL_SIDELIST = 4,
  LEVEL_SIDE = 5,
  LEVEL_SUBPAGE = 6,
  LEVEL_LEAF = 8,
};

// What a node is, for the few places that must tell leaves apart.
enum eKinds : BYTE {
  KIND_TAG = 0,
  KIND_CONTAINER,
  KIND_HDR,
  KIND_OFFSET,
  KIND_WATERMARK,
  KIND_SUBPAGE,
  KIND_SIDE,
  KIND_SIDELIST,
  KIND_PAGE,
  KIND_SHEET,
  KIND_SHEETLIST,
  KIND_SORTDOC,
};

class CContainerTag;
class CSortDoc;

class CTag {
 public:
  static void* operator new(std::size_t bytes) noexcept;
  static void operator delete(void* p) noexcept;

  CTag() = default;
  CTag(const CTag&) = delete;
  CTag& operator=(const CTag&) = delete;

  // Slot order of the family's virtual operations.
  virtual ~CTag();
  virtual CTag* AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size);
  virtual BOOL Locate(const CTag* target, LONG level, LONG* count);
  virtual LONG CountItems(LONG level, BOOL search);
  virtual DWORD GetSize();
  virtual CTag* Replicate(CContainerTag* owner);
  virtual CTag* CreateObj();
  virtual const char* GetText();
  virtual BOOL Write(_UMPDDATA* record, HANDLE dataFile);
  virtual CTag* GetSet(LONG level, LONG* index, CTag* replacement, BOOL get);

  void Init(CContainerTag* owner, DWORD offset, DWORD size, LONG level);
  CContainerTag* GetOwner() const { return m_owner; }
  void SetOwner(CContainerTag* owner) { m_owner = owner; }
  DWORD GetOffset() const { return m_offset; }
  DWORD GetSpan() const { return m_size; }
  void SetSpan(DWORD offset, DWORD size) {
    m_offset = offset;
    m_size = size;
  }
  LONG GetLevel() const { return m_level; }
  BYTE GetKind() const { return m_kind; }
  // The owner a - b steps up (this node for a <= b; none past the root).
  CTag* GetUpperLevel(LONG a, LONG b);
  CTag* GetItem(LONG level, LONG index);
  CTag* SetItem(LONG level, LONG index, CTag* node);

 protected:
  DWORD m_offset = 0;
  DWORD m_size = 0;
  CContainerTag* m_owner = nullptr;
  LONG m_level = LEVEL_LEAF;
  BYTE m_kind = KIND_TAG;
};

class CContainerTag : public CTag {
 public:
  explicit CContainerTag(LONG capacity = 0);
  ~CContainerTag() override;
  CTag* AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) override;
  BOOL Locate(const CTag* target, LONG level, LONG* count) override;
  LONG CountItems(LONG level, BOOL search) override;
  DWORD GetSize() override;
  CTag* Replicate(CContainerTag* owner) override;
  CTag* CreateObj() override;
  const char* GetText() override;
  BOOL Write(_UMPDDATA* record, HANDLE dataFile) override;
  CTag* GetSet(LONG level, LONG* index, CTag* replacement, BOOL get) override;

  // Allocates the child array (once); FALSE when it cannot be had.
  BOOL Init(LONG capacity);
  using CTag::Init;
  // Appends; a node that does not fit is destroyed and none returned.
  CTag* Insert(CTag* node);
  // Stores at an index (replacing the slot's pointer); a node that does not
  // fit is destroyed and none returned.
  CTag* Insert(LONG index, CTag* node);
  CTag* GetItem(LONG index) const;
  using CTag::GetItem;
  LONG GetCapacity() const { return m_capacity; }
  LONG GetCount() const { return m_count; }

 protected:
  // A new node of this class's making, given its span, appended.
  CTag* Adopt(CTag* node, DWORD offset, DWORD size);

  CTag** m_items = nullptr;
  LONG m_capacity = 0;
  LONG m_count = 0;
};

class CHdr : public CTag {
 public:
  CHdr();
  ~CHdr() override;
  CTag* AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) override;
  CTag* CreateObj() override;
  const char* GetText() override;
};

class COffset : public CTag {
 public:
  COffset();
  ~COffset() override;
  CTag* CreateObj() override;
  const char* GetText() override;
  BOOL Write(_UMPDDATA* record, HANDLE dataFile) override;
};

class CWaterMark : public CTag {
 public:
  CWaterMark();
  ~CWaterMark() override;
  BOOL Locate(const CTag* target, LONG level, LONG* count) override;
  CTag* CreateObj() override;
  const char* GetText() override;
  BOOL Write(_UMPDDATA* record, HANDLE dataFile) override;
};

class CSubPage : public CContainerTag {
 public:
  explicit CSubPage(LONG position = 0, LONG capacity = 5);
  ~CSubPage() override;
  CTag* AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) override;
  CTag* Replicate(CContainerTag* owner) override;
  CTag* CreateObj() override;
  const char* GetText() override;
  BOOL Write(_UMPDDATA* record, HANDLE dataFile) override;
  LONG GetOrgPos() const { return m_position; }

 private:
  LONG m_position;
};

class CSide : public CContainerTag {
 public:
  explicit CSide(LONG subPages = 0);
  ~CSide() override;
  CTag* AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) override;
  CTag* CreateObj() override;
  const char* GetText() override;
};

class CSideList : public CContainerTag {
 public:
  explicit CSideList(LONG capacity = 0);
  ~CSideList() override;
  CTag* AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) override;
  CTag* CreateObj() override;
  const char* GetText() override;
};

class CPage : public CContainerTag {
 public:
  explicit CPage(LONG capacity = 0);
  ~CPage() override;
  CTag* AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) override;
  CTag* CreateObj() override;
  const char* GetText() override;
};

class CSheet : public CContainerTag {
 public:
  explicit CSheet(LONG capacity = 0);
  ~CSheet() override;
  CTag* AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) override;
  CTag* CreateObj() override;
  const char* GetText() override;
};

class CSheetList : public CContainerTag {
 public:
  explicit CSheetList(LONG capacity = 0);
  ~CSheetList() override;
  CTag* AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) override;
  CTag* CreateObj() override;
  const char* GetText() override;
};

class CSortDoc : public CContainerTag {
 public:
  CSortDoc(LONG sheets, LONG pagesPerSheet, LONG sheetsPerList);
  ~CSortDoc() override;
  CTag* AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) override;
  CTag* Replicate(CContainerTag* owner) override;
  CTag* CreateObj() override;
  const char* GetText() override;

  // Builds the tree from the tag file. dataSize is the data file's length:
  // the last tag's span runs to it. FALSE for no file, a tag the tree cannot
  // place, or offsets that run backwards or past dataSize.
  BOOL Read(HANDLE tagFile, DWORD dataSize);

  LONG GetSheets() const { return m_sheets; }
  LONG GetSheetsPerList() const { return m_sheetsPerList; }
  LONG GetPgsPerSheet() const { return m_pagesPerSheet; }
  // Sub-pages per side: max(1, (pages per sheet + 1) / 2).
  LONG SubPagesPerSide() const;
  // Reading notes the first written leaf each tag creates.
  void NoteLeaf(CTag* leaf);

 private:
  // A leaf holding a span that no node writes (an end-of-section span above
  // the sub-pages), kept until the next written leaf takes it in front.
  void KeepPending(DWORD offset, DWORD size);
  void TakePending(CTag* leaf);

  LONG m_sheets;
  LONG m_pagesPerSheet;
  LONG m_sheetsPerList;
  DWORD m_pendingOffset = 0;
  DWORD m_pendingSize = 0;
  CTag* m_lastCreated = nullptr;
};
