// Soft-font download: the device's table of soft fonts sent in the job, the
// TrueType and bitmap font headers, and the reading of the TrueType image the
// engine hands over.
#include <cstring>

#include "config/drvmem.h"
#include "config/envdevmode.h"
#include "plat/text.h"
#include "render/pdev.h"
#include "vector/text.h"

namespace {

// Puts the job's fonts on the printer as soft fonts and remembers which ones it already has.
// PCLTrueTypeFont and PCLBitmapFont look for a matching table entry; on a miss PCLCheckFontMemory
// reserves a slot, NewEntry fills it and a font header is sent under a new id. For TrueType fonts
// the engine's font image is located first, and its tables supply both the header and the glyph
// map. The device context holds the table, current font id, point size, symbol set and glyph map,
// so commands for unchanged state can be left out.
constexpr DWORD kSimBits = FO_SIM_BOLD | FO_SIM_ITALIC;
// Upper bound for growing the table; beyond it PCLCheckFontMemory empties the table and the
// printer's fonts together.
constexpr DWORD kMaxSoftFonts = 110;
constexpr DWORD kTtcTag = TTF_Tag('t', 't', 'c', 'f');

SOFTFONTENTRY* Table(PDEV* pdev) { return static_cast<SOFTFONTENTRY*>(pdev->pSoftFonts); }

// Without a device mode the method is 0. Entries are matched on it, so a font sent by one method
// is not reused under another.
BYTE DownloadMethod(const PDEV* pdev) { return pdev->pDevmode ? pdev->pDevmode->priv.bDownloadMethod : BYTE{0}; }

void LeaveHPGL(PDLSTATE* rec) {
  if (*rec->pOutputMode != OUTPUTMODE_PCL) SetOutputMode(rec, OUTPUTMODE_PCL);
}

void SelectSymbolSet(PDEV* pdev, PDLSTATE* rec) {
  // The device remembers the last set chosen, so the command goes out only on a change.
  if (pdev->dwPCLSymbolSet == PCL_SYMBOLSET_19U) return;
  pdev->dwPCLSymbolSet = PCL_SYMBOLSET_19U;
  WritePDLDefaultSymbolSet(rec);
}

// A new last entry, zeroed, for `font`: keys, flags, size, next id, method
// and the device's current face name.
SOFTFONTENTRY* NewEntry(PDEV* pdev, FONTOBJ* font, DWORD kind, DWORD size) {
  // Relies on PCLCheckFontMemory having just raised cSoftFonts; that call reserves the slot filled
  // here.
  SOFTFONTENTRY* e = &Table(pdev)[pdev->cSoftFonts - 1];
  std::memset(e, 0, sizeof *e);
  e->dwFontKey = font->iUniq;
  e->dwTrueTypeKey = static_cast<DWORD>(font->iTTUniq);
  e->dwFlags = (font->flFontType & kSimBits) | kind;
  e->dwPointSize = size;
  e->dwFontId = pdev->dwNextSoftFontId++;
  e->bDownloadMethod = DownloadMethod(pdev);
  std::memcpy(e->szFaceName, pdev->szFaceName, sizeof pdev->szFaceName);
  // The copied name may fill the field, so the last character is forced to be the terminator.
  e->szFaceName[sizeof e->szFaceName - 1] = 0;
  return e;
}

// Takes the last entry back after a failed header.
void DropNewEntry(PDEV* pdev, SOFTFONTENTRY* e) {
  // Undoes both NewEntry and the reservation before it, so the id is handed out again. Valid only
  // for the newest entry, with no id drawn since.
  std::memset(e, 0, sizeof *e);
  pdev->dwNextSoftFontId--;
  pdev->cSoftFonts--;
}

// The face name of the metrics (UTF-16 at dpwszFaceName) and its length, both
// within the record's cjThis bytes; null when it has none.
const WCHAR* IfiFaceName(const IFIMETRICS* ifi, DWORD* length) {
  *length = 0;
  if (!ifi || ifi->dpwszFaceName <= 0) return nullptr;
  const DWORD at = static_cast<DWORD>(ifi->dpwszFaceName);
  const DWORD size = ifi->cjThis;
  // An odd offset is refused because the name is read in place as 16-bit characters.
  if (at >= size || (at & 1)) return nullptr;
  const WCHAR* name = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + at);
  const DWORD max = (size - at) / 2;
  DWORD n = 0;
  while (n < max && name[n]) ++n;
  if (n == max) return nullptr;  // unterminated inside the record
  *length = n;
  return name;
}

const WCHAR* FaceNameLength(const WCHAR* name, DWORD* length) {
  *length = 0;
  if (!name) return nullptr;
  // Counting stops at 0x7FFF characters, so an unterminated name cannot be followed without end.
  DWORD n = 0;
  while (n < 0x7FFF && name[n]) ++n;
  *length = n;
  return name;
}

// TRUE when the glyph map's glyph id array lies in the image of this call.
bool MapInImage(const TTGLYPHMAP& map, const TTFTABLES* t) {
  // The map points into the font image instead of holding a copy, so it is usable only while its
  // glyph array lies within the image at hand.
  return map.pStartCodes && map.pGlyphIds >= t->pImage && map.pGlyphIds <= t->pImage + t->cjImage;
}

// The advance of the space in the font's design units, read from the
// TrueType image the engine holds; 0 when the font has none to read.
LONG SpaceAdvance(FONTOBJ* font, const IFIMETRICS* ifi) {
  // Bitmap fonts in other formats have no TrueType image to read, and 0 sends the caller to the
  // average width.
  if (!(font->flFontType & FO_TYPE_TRUETYPE)) return 0;
  ULONG cj = 0;
  void* image = FONTOBJ_pvTrueTypeFontFile(font, &cj);
  if (!image || cj == 0) return 0;
  TTFTABLES t = {};
  t.pImage = static_cast<const BYTE*>(image);
  t.cjImage = cj;
  DWORD chars = 0;
  if (!TTF_InitTrueTypeTablePtrs(&t, IfiFaceName(ifi, &chars)) || !t.pCmap || !t.pHmtx || !t.pHheaData) return 0;
  DWORD cjCmap = 0, cjHmtx = 0, cjHhea = 0;
  const BYTE* cmap = TTF_TableData(t.pImage, cj, t.pCmap, &cjCmap);
  const BYTE* hmtx = TTF_TableData(t.pImage, cj, t.pHmtx, &cjHmtx);
  TTF_TableData(t.pImage, cj, t.pHhea, &cjHhea);
  if (!cmap || !hmtx || cjHhea < TTF_HHEA_SIZE) return 0;
  // A map of its own, so that the device's current glyph map is left alone.
  TTGLYPHMAP map = {};
  if (!TTF_MapFromCmap(&map, cmap, cjCmap, 2, FALSE)) return 0;
  const WORD space = CharToGlyphIndex(&map, 32);
  // The glyph index is already taken, so the map can go before the advance is looked up.
  TTF_FreeGlyphMap(&map, FALSE);
  return TTF_HmtxAdvance(hmtx, cjHmtx, TTF_GetU16(t.pHheaData + TTF_HHEA_NUMBEROFHMETRICS), space);
}

}  // namespace

// ---- Soft-font table -------------------------------------------------------------

BOOL PCLCheckFontMemory(PDEV* pdev) {
  // Reserves one slot at the end of the table by raising cSoftFonts. It grows the table if it can,
  // otherwise it starts an empty one and has the printer delete its fonts. Entry pointers taken
  // before the call may be stale after it.
  if (!pdev) return FALSE;
  const DWORD oldCount = pdev->cSoftFonts;
  const DWORD oldCapacity = pdev->cSoftFontCapacity;
  pdev->cSoftFonts = oldCount + 1;
  if (pdev->pSoftFonts && pdev->cSoftFonts <= pdev->cSoftFontCapacity) return TRUE;
  const DWORD capacity = oldCapacity + SOFTFONT_INITIAL_CAPACITY;
  if (capacity <= kMaxSoftFonts) {
    auto* grown = static_cast<SOFTFONTENTRY*>(DrvAlloc(sizeof(SOFTFONTENTRY) * capacity));
    if (grown) {
      if (pdev->pSoftFonts && oldCount) std::memcpy(grown, pdev->pSoftFonts, sizeof(SOFTFONTENTRY) * oldCount);
      if (pdev->pSoftFonts) DrvFree(pdev->pSoftFonts);
      pdev->pSoftFonts = grown;
      pdev->cSoftFontCapacity = capacity;
      return TRUE;
    }
  }
  // Start again: the printer drops every temporary soft font.
  auto* fresh = static_cast<SOFTFONTENTRY*>(DrvAlloc(sizeof(SOFTFONTENTRY) * SOFTFONT_INITIAL_CAPACITY));
  // The old table is still in place here, so restoring both counts leaves everything as it was.
  if (!fresh) {
    pdev->cSoftFonts = oldCount;
    pdev->cSoftFontCapacity = oldCapacity;
    return FALSE;
  }
  if (pdev->pSoftFonts) DrvFree(pdev->pSoftFonts);
  pdev->pSoftFonts = fresh;
  pdev->cSoftFontCapacity = SOFTFONT_INITIAL_CAPACITY;
  // The one entry counted is the slot being reserved. Earlier fonts are forgotten and will be sent
  // again when next used; the id counter runs on.
  pdev->cSoftFonts = 1;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  LeaveHPGL(&rec);  // HP-GL/2 would not see the command
  WriteDeleteAllFonts(&rec);
  return TRUE;
}

// ---- TrueType image ------------------------------------------------------------

const BYTE* TTC_FindFaceName(const BYTE* image, DWORD cjImage, DWORD count, const BYTE* offsets,
                             const WCHAR* faceName) {
  // Returns the offset table of the collection's font whose full name equals faceName, or null.
  // The stored name must match in length and in every character, case included.
  DWORD chars = 0;
  if (!image || !offsets || !FaceNameLength(faceName, &chars)) return nullptr;
  if (offsets < image || static_cast<DWORD>(offsets - image) > cjImage) return nullptr;
  const DWORD first = static_cast<DWORD>(offsets - image);
  for (DWORD font = 0; font < count; ++font) {
    // Checked for each font, so the four bytes of its offset are known to lie in the image before
    // they are read.
    if (font >= (cjImage - first) / 4) return nullptr;  // offset array past the image
    const DWORD at = TTF_GetU32(offsets + 4 * font);
    if (at > cjImage) continue;
    const BYTE* offsetTable = image + at;
    const BYTE* entry = TTF_FindDirEntry(image, cjImage, offsetTable, TTF_Tag('n', 'a', 'm', 'e'));
    DWORD size = 0;
    const BYTE* name = entry ? TTF_TableData(image, cjImage, entry, &size) : nullptr;
    if (!name || size < 6) continue;
    const DWORD records = TTF_GetU16(name + 2);
    const DWORD storage = TTF_GetU16(name + 4);
    for (DWORD r = 0; r < records; ++r) {
      // The name table has a 6-byte head and 12-byte records, so record 2 starts at 30.
      const DWORD rec = 6 + 12 * r;
      if (rec + 12 > size) break;
      const BYTE* n = name + rec;
      const WORD platform = TTF_GetU16(n);
      const WORD nameId = TTF_GetU16(n + 6);
      const DWORD length = TTF_GetU16(n + 8);
      const DWORD offset = TTF_GetU16(n + 10);
      // Platform 3 is Windows and name id 4 the full font name. Lengths are stored in bytes, hence
      // the halving before the comparison.
      if (platform != 3 || nameId != 4 || length / 2 != chars) continue;
      // The start is tested first, so the subtraction after it cannot wrap.
      if (storage + offset > size || length > size - storage - offset) continue;
      auto* text = static_cast<WCHAR*>(DrvAlloc(length + 2));
      if (!text) return nullptr;
      // The file stores characters high byte first; they are converted to native order so memcmp
      // can compare them with faceName.
      for (DWORD i = 0; i < chars; ++i) text[i] = static_cast<WCHAR>(TTF_GetU16(name + storage + offset + 2 * i));
      const bool same = std::memcmp(text, faceName, chars * sizeof(WCHAR)) == 0;
      DrvFree(text);
      if (same) return offsetTable;
    }
  }
  return nullptr;
}

BOOL TTF_InitTrueTypeTablePtrs(TTFTABLES* t, const WCHAR* faceName) {
  // Expects pImage and cjImage to be set and fills in the rest. A plain font file starts at offset
  // 0; a collection is searched for faceName first.
  if (!t || !t->pImage || t->cjImage < TTF_OFFSET_TABLE_SIZE) return FALSE;
  const BYTE* image = t->pImage;
  const DWORD cj = t->cjImage;
  DWORD at = 0;  // of the face's offset table
  if (TTF_GetU32(image) == kTtcTag) {
    const DWORD count = TTF_GetU32(image + 8);
    if (count == 0 || count > (cj - TTF_TTC_HEADER_SIZE) / 4) return FALSE;
    const BYTE* found = TTC_FindFaceName(image, cj, count, image + TTF_TTC_HEADER_SIZE, faceName);
    // No face of that name: the collection's first font.
    at = found ? static_cast<DWORD>(found - image) : TTF_GetU32(image + TTF_TTC_HEADER_SIZE);
  }
  if (at > cj || cj - at < TTF_OFFSET_TABLE_SIZE) return FALSE;
  const BYTE* offsetTable = image + at;
  t->pOffsetTable = offsetTable;
  // slots and tags run in parallel: entry k of one belongs to entry k of the other, so a new table
  // must be added to both and to the loop bound.
  const BYTE** slots[] = {&t->pCmap, &t->pCvt, &t->pFpgm, &t->pGlyf, &t->pHead, &t->pHhea,
                          &t->pHmtx, &t->pLoca, &t->pMaxp, &t->pName, &t->pPrep, &t->pOS2};
  const char* tags[] = {"cmap", "cvt", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "prep", "OS/2"};
  // Pointers from an earlier face are cleared, so a table this font lacks reads as null.
  for (const BYTE** s : slots) *s = nullptr;
  t->pHeadData = t->pHheaData = t->pMaxpData = t->pOS2Data = nullptr;
  const WORD count = TTF_GetU16(offsetTable + 4);
  const BYTE* entry = offsetTable + TTF_OFFSET_TABLE_SIZE;
  if (count > (cj - at - TTF_OFFSET_TABLE_SIZE) / TTF_DIRENTRY_SIZE) return FALSE;  // truncated directory
  for (WORD i = 0; i < count; ++i, entry += TTF_DIRENTRY_SIZE) {
    for (int k = 0; k < 12; ++k) {
      // The directory tag is "cvt" followed by a space, so only its first three characters are
      // compared.
      const size_t n = k == 1 ? 3 : 4;
      if (std::memcmp(entry, tags[k], n) == 0) *slots[k] = entry;
    }
  }
  // The data of the four tables read in place, when they lie in the image.
  const struct {
    const BYTE* entry;
    const BYTE** data;
  } data[] = {{t->pHead, &t->pHeadData}, {t->pHhea, &t->pHheaData}, {t->pMaxp, &t->pMaxpData}, {t->pOS2, &t->pOS2Data}};
  for (const auto& d : data)
    if (d.entry) *d.data = TTF_TableData(image, cj, d.entry, nullptr);
  // TRUE means the directory was read, not that every table exists; callers test the pointers they
  // need.
  return TRUE;
}

BOOL TTF_BuildGlyphMap(PDEV* pdev, TTFTABLES* t) {
  if (!pdev || !t || !t->pImage || !t->pCmap) return FALSE;
  DWORD size = 0;
  const BYTE* cmap = TTF_TableData(t->pImage, t->cjImage, t->pCmap, &size);
  // The old map is released here, so a font without a readable cmap is not drawn with the previous
  // font's glyph ids.
  if (!cmap) {
    TTF_FreeGlyphMap(&pdev->glyphMap, FALSE);
    return FALSE;
  }
  return TTF_MapFromCmap(&pdev->glyphMap, cmap, size, 2, FALSE);
}

// ---- TrueType font header ------------------------------------------------------

BOOL TTF_BuildHeader(PDEV* pdev, TTFTABLES* t, IFIMETRICS* ifi, FONTSELECTINFO* fsi) {
  // Builds the glyph map, fills the header from the font's tables and the engine's metrics, and
  // sends both with a reduced copy of the font. The map must come first, because the pitch needs
  // the glyph of the space.
  if (!pdev || !t || !t->pImage || !ifi) return FALSE;
  if (!TTF_BuildGlyphMap(pdev, t)) return FALSE;
  const BYTE* image = t->pImage;
  const DWORD cj = t->cjImage;
  // The tables of the reduced font; a table that runs past the image makes
  // the font unusable.
  TTGTTABLE tables[TTGT_SLOTS] = {};
  // The order must follow the TTGT slot numbers, as TTGT_HEAD and the others index the result.
  // cvt, fpgm and prep may be absent; the other four are required below.
  const BYTE* entries[TTGT_SLOTS] = {t->pCvt, t->pFpgm, t->pHead, t->pHhea, t->pHmtx, t->pMaxp, t->pPrep};
  for (int slot = 0; slot < TTGT_SLOTS; ++slot) {
    if (!entries[slot]) continue;
    DWORD size = 0;
    const BYTE* data = TTF_TableData(image, cj, entries[slot], &size);
    if (!data) return FALSE;
    tables[slot] = {entries[slot], data, size};
  }
  if (!t->pHead || !t->pHeadData || !t->pHhea || !t->pHheaData || !t->pMaxp || !t->pMaxpData || !t->pHmtx)
    return FALSE;
  // Both tables are read at fixed offsets further down, so they must have their full size.
  if (tables[TTGT_HEAD].cjData < TTF_HEAD_SIZE || tables[TTGT_HHEA].cjData < TTF_HHEA_SIZE) return FALSE;
  const BYTE* head = t->pHeadData;
  const BYTE* hhea = t->pHheaData;

  PCLTTFONTHEADER h;
  PCLInitTTFontHeader(&h);
  WORD raw[4];
  std::memcpy(raw, head + TTF_HEAD_XMIN, sizeof raw);  // xMin, yMin, xMax, yMax as stored
  // The cell is the font's bounding box: xMax - xMin wide and yMax - yMin high.
  TTF_PutU16(h.abCellWidth, static_cast<WORD>(ShortSub(raw[2], raw[0])));
  TTF_PutU16(h.abCellHeight, static_cast<WORD>(ShortSub(raw[3], raw[1])));
  const WORD space = CharToGlyphIndex(&pdev->glyphMap, 32);
  TTF_PutU16(h.abPitch, TTF_HmtxAdvance(tables[TTGT_HMTX].pData, tables[TTGT_HMTX].cjData,
                                        TTF_GetU16(hhea + TTF_HHEA_NUMBEROFHMETRICS), space));
  if (t->pOS2 && t->pOS2Data) {
    DWORD size = 0;
    TTF_TableData(image, cj, t->pOS2, &size);
    // An OS/2 table too short to hold the width class leaves the width type that
    // PCLInitTTFontHeader set.
    if (size >= TTF_OS2_USWIDTHCLASS + 2) h.cWidthType = PCLWidthType(TTF_GetU16(t->pOS2Data + TTF_OS2_USWIDTHCLASS));
  }
  h.cStrokeWeight = static_cast<signed char>(WinwtToPCLWt(ifi->usWinWeight));
  TTF_PutU16(h.abTextWidth, static_cast<WORD>(ifi->fwdAveCharWidth));
  PCLSetHeaderFontName(h.achFontName, pdev->szFaceName);
  // Copied as the two stored bytes, without a conversion.
  std::memcpy(h.abScaleFactor, head + TTF_HEAD_UNITSPEREM, 2);
  TTF_PutU16(h.abMasterUnderlinePosition, static_cast<WORD>(ifi->fwdStrikeoutPosition));
  TTF_PutU16(h.abMasterUnderlineThickness, static_cast<WORD>(ifi->fwdStrikeoutSize));

  TTFONTBLOCKSIZE size;
  if (!TTF_FontBlockSize(tables, &size)) return FALSE;
  if (fsi) fsi->bFormat16 = size.bFormat16;
  BYTE* block = TTF_BuildFontBlock(&h, reinterpret_cast<const BYTE*>(&ifi->panose), t->pOffsetTable, tables, &size);
  if (!block) return FALSE;
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  // The descriptor announces the byte count, so the block has to follow it directly. The write
  // stands left of && so that it is still attempted after a failed descriptor, and the block is
  // freed either way.
  BOOL sent = WriteTTFontDescriptor(&rec, static_cast<LONG>(size.cjTotal));
  sent = PDL_Write(&rec, block, static_cast<LONG>(size.cjTotal)) && sent;
  DrvFree(block);
  return sent ? TRUE : FALSE;
}

// ---- Font selection ------------------------------------------------------------

BOOL PCLTrueTypeFont(PDEV* pdev, FONTOBJ* font, TTFTABLES* t, FONTSELECTINFO* fsi) {
  // Makes the font current on the printer, sending its header only if no entry matches. On success
  // t describes the font's image, which is fetched for known fonts too.
  if (!pdev || !font || !t || !fsi || !fsi->pifi) return FALSE;
  const BYTE method = DownloadMethod(pdev);
  const DWORD sim = font->flFontType & kSimBits;
  SOFTFONTENTRY* match = nullptr;
  SOFTFONTENTRY* table = Table(pdev);
  for (DWORD i = 0; table && i < pdev->cSoftFonts && !match; ++i) {
    SOFTFONTENTRY& e = table[i];
    if (e.bDownloadMethod != method) continue;
    // The same engine font matches, or another one from the same TrueType font with the same
    // simulated styles. Size is no part of the test, because one scalable font serves all sizes.
    if (e.dwFontKey == font->iUniq || (e.dwTrueTypeKey == font->iTTUniq && (e.dwFlags & kSimBits) == sim))
      match = &e;
  }
  ULONG cj = 0;
  void* image = FONTOBJ_pvTrueTypeFontFile(font, &cj);
  if (!image || cj == 0) return FALSE;
  t->pImage = static_cast<const BYTE*>(image);
  t->cjImage = cj;
  DWORD chars = 0;
  if (!TTF_InitTrueTypeTablePtrs(t, IfiFaceName(fsi->pifi, &chars))) return FALSE;

  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  LeaveHPGL(&rec);
  const DWORD size = fsi->dwPointSize;
  if (!match) {
    if (!PCLCheckFontMemory(pdev)) return FALSE;
    // The entry is taken only after the reservation, which may have moved the table.
    SOFTFONTENTRY* e = NewEntry(pdev, font, SOFTFONT_TRUETYPE, size);
    SelectSymbolSet(pdev, &rec);
    PCLSetFontID(pdev, e->dwFontId);
    const BOOL built = TTF_BuildHeader(pdev, t, fsi->pifi, fsi);
    if (built != TRUE) {
      // The font never became usable, so its entry is removed; otherwise a later call would match
      // it and select a font the printer lacks.
      DropNewEntry(pdev, e);
      return built;
    }
    PCLSetPointSize(pdev, static_cast<LONG>(size), nullptr);
    PCLSelectFontID(pdev, e->dwFontId);
    return TRUE;
  }
  // Tells a change of font from a mere change of size; the font's state is set again only for the
  // first.
  const bool switched = match->dwFontId != pdev->dwFontId;
  if (switched || !MapInImage(pdev->glyphMap, t)) {
    // The glyph map follows the font made current; it is also rebuilt when
    // the one kept points into another image.
    if (switched) {
      SelectSymbolSet(pdev, &rec);
      PCLSetFontID(pdev, match->dwFontId);
    }
    const BOOL mapped = TTF_BuildGlyphMap(pdev, t);
    if (mapped != TRUE) return mapped;
  }
  bool sized = false;
  // The size is compared with what the device last set. PCLBitmapFont leaves 0 there, so a
  // scalable font following it goes through this branch.
  if (static_cast<DWORD>(pdev->lPointSize) != size) {
    PCLSetPointSize(pdev, static_cast<LONG>(size), nullptr);
    sized = true;
  }
  match->dwPointSize = size;
  // With font and size unchanged no selection is sent.
  if (sized || switched) PCLSelectFontID(pdev, match->dwFontId);
  return TRUE;
}

BOOL PCLBitmapFont(PDEV* pdev, FONTOBJ* font, FONTSELECTINFO* fsi) {
  // Makes a bitmap font current, sending a header for a new one. Unlike the scalable case there is
  // no glyph map to build.
  if (!pdev || !font || !fsi || !fsi->pifi) return FALSE;
  const IFIMETRICS* ifi = fsi->pifi;
  const BYTE method = DownloadMethod(pdev);
  const DWORD sim = font->flFontType & kSimBits;
  const DWORD size = fsi->dwPointSize;
  SOFTFONTENTRY* match = nullptr;
  SOFTFONTENTRY* table = Table(pdev);
  for (DWORD i = 0; table && i < pdev->cSoftFonts && !match; ++i) {
    SOFTFONTENTRY& e = table[i];
    // Size belongs to the key here, since the header's cell measures are in dots for one size: the
    // same face at 10 and 12 points takes two entries.
    if (e.dwFontKey == font->iUniq && e.dwTrueTypeKey == font->iTTUniq && e.dwPointSize == size &&
        e.bDownloadMethod == method && (e.dwFlags & kSimBits) == sim)
      match = &e;
  }
  PDLSTATE rec;
  PDEV_BindState(pdev, &rec);
  LeaveHPGL(&rec);
  if (!match) {
    if (!PCLCheckFontMemory(pdev)) return FALSE;
    SOFTFONTENTRY* e = NewEntry(pdev, font, SOFTFONT_BITMAP, size);
    const ENVDEVMODE* dm = pdev->pDevmode;
    // Without a device mode both resolutions are 0, and the pitch then comes from the average
    // width.
    const SHORT xRes = dm ? dm->dm.dmPrintQuality : SHORT{0};
    const SHORT yRes = dm ? dm->dm.dmYResolution : SHORT{0};
    const BYTE format = PCLBitmapHeaderFormat(dm ? dm->priv.wEmulation : WORD{0}, xRes, yRes);
    PCLBITMAPFONTHEADER h;
    PCLInitBitmapFontHeader(&h, format, xRes, yRes);
    const LONG em = ifi->fwdUnitsPerEm;
    auto D = [&](LONG v) { return DesignToDevice(v, em, static_cast<LONG>(size), xRes); };
    TTF_PutU16(h.abBaseline, static_cast<WORD>(D(ifi->fwdWinAscender)));
    TTF_PutU16(h.abCellWidth, static_cast<WORD>(D(ifi->rclFontBox.right - ifi->rclFontBox.left)));
    TTF_PutU16(h.abCellHeight, static_cast<WORD>(D(ifi->rclFontBox.top - ifi->rclFontBox.bottom)));
    // The pitch is the printer's advance for the space (and the other
    // codes it has no character for): the font's own space, where it has one.
    // In quarter dots, rounded once: the printer adds it up along a line.
    const LONG space = SpaceAdvance(font, ifi);
    // Fallback for fonts whose space cannot be read: the average width, in quarter dots like the
    // exact value.
    LONG pitch = 4 * D(ifi->fwdAveCharWidth);
    if (space > 0 && em > 0 && xRes > 0) {
      // Size is in hundredths of a point, hence 7200 to the inch. A space of 569 units in an em of
      // 2048 at 1200 and 600 dpi gives 111.1, stored as 111 quarter dots. The product is formed in
      // 64 bits because it soon exceeds 32.
      const ULONGLONG q = static_cast<ULONGLONG>(space) * 4 * size * static_cast<ULONGLONG>(xRes);
      const ULONGLONG d = static_cast<ULONGLONG>(em) * 7200;
      pitch = static_cast<LONG>((q + d / 2) / d);
    }
    TTF_PutU16(h.abPitch, static_cast<WORD>(pitch));
    // Print quality may be a negative quality code rather than dots per inch, so such values are
    // passed as 0.
    PCLSetBitmapHeight(&h, static_cast<DWORD>(xRes > 0 ? xRes : 0), size);
    TTF_PutU16(h.abXHeight, static_cast<WORD>(4 * D(ifi->fwdXHeight)));
    PCLSetHeaderFontName(h.achFontName, pdev->szFaceName);
    SelectSymbolSet(pdev, &rec);
    PCLSetFontID(pdev, e->dwFontId);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&h);
    // Format 20 takes 68 header bytes and the others 64; the four extra ones start at byte 64.
    WriteTTFontDescriptorAndHeader(&rec, format == 20 ? 68 : 64, bytes, bytes + 64);
    PCLSelectFontID(pdev, e->dwFontId);
  } else if (match->dwFontId != pdev->dwFontId) {
    SelectSymbolSet(pdev, &rec);
    PCLSetFontID(pdev, match->dwFontId);
    PCLSelectFontID(pdev, match->dwFontId);
  }
  // The next scalable font sends its size again.
  pdev->lPointSize = 0;
  return TRUE;
}
