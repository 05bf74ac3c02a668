// The settings interface: configuration lists and their option names, and
// the string settings.
#include <cstring>
#include <string>

#include "config/ddi.h"
#include "config/drvlib.h"
#include "config/drvmem.h"
#include "plat/memory.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "plat/system.h"

namespace {

// One configuration list of the keyword calls.
struct DDILIST {
  // Both ends belong to the range. A list with a single setting id repeats it, while the colour
  // map and PRNHT rows cover several ids that share one set of names.
  DWORD firstId, lastId;
  // Kept apart from the display section because the two can differ: the mono halftone row counts
  // SECT_HALFTONE_IDS but shows SECT_HALFTONE_NAMES.
  int countSection;  // count and default
  int keywordSection;
  int displaySection;
  bool fallback;  // an empty display name falls back to the keyword
};

// Searched from the top, and the first matching range wins, so ranges must not overlap. In a row
// with two different ids the numerically lower one has to come first, or the row can never match.
const DDILIST kLists[] = {
    {DDI_PAPER, DDI_PAPER, SECT_PAPER_NAMES, SECT_PAPER_KEYWORDS, SECT_PAPER_NAMES, true},
    {DDI_MEDIA, DDI_MEDIA, SECT_MEDIA_NAMES, SECT_MEDIA_KEYWORDS, SECT_MEDIA_NAMES, true},
    {DDI_SOURCE, DDI_SOURCE, SECT_TRAY_NAMES, SECT_TRAY_KEYWORDS, SECT_TRAY_NAMES, true},
    {DDI_BIN, DDI_BIN, SECT_BIN_NAMES, SECT_BIN_KEYWORDS, SECT_BIN_NAMES, true},
    {DDI_RESOLUTION, DDI_RESOLUTION, SECT_RES_NAMES, SECT_RES_KEYWORDS, SECT_RES_NAMES, true},
    {DDI_DOWNLOAD_METHOD, DDI_DOWNLOAD_METHOD, SECT_DOWNLOAD_NAMES, SECT_DOWNLOAD_KEYWORDS,
     SECT_DOWNLOAD_NAMES, true},
    {DDI_MONO_HALFTONES, DDI_MONO_HALFTONES, SECT_HALFTONE_IDS, SECT_HALFTONE_KEYWORDS,
     SECT_HALFTONE_NAMES, true},
    {DDI_FONT_MAPPING_INDEX, DDI_FONT_MAPPING_INDEX, SECT_FONTMAP_NAMES, SECT_FONTMAP_KEYWORDS,
     SECT_FONTMAP_NAMES, true},
    {DDI_COLORMAP3, DDI_COLORMAP2, SECT_COLORMAP_NAMES, SECT_COLORMAP_KEYWORDS,
     SECT_COLORMAP_NAMES, false},
    {DDI_PRNHT3, DDI_PRNHT2, SECT_PRNHT_NAMES, SECT_PRNHT_KEYWORDS, SECT_PRNHT_NAMES, true},
    {DDI_COLORSPACE, DDI_COLORSPACE, SECT_COLORSPACE_NAMES, SECT_COLORSPACE_KEYWORDS,
     SECT_COLORSPACE_NAMES, false},
};

// Maps a setting id to its row by a linear search. An id outside all ranges gives nullptr, which
// the exported calls turn into -1 or FALSE.
const DDILIST* FindList(DWORD id) {
  for (const DDILIST& l : kLists)
    if (id >= l.firstId && id <= l.lastId) return &l;
  return nullptr;
}

// The buffer size a text call works with: 0 (ask for the size) without a
// buffer; -1 (refused) for a buffer of size 0 or one beyond an int.
int BufferSize(LPWSTR buf, const DWORD* chars) {
  // *chars is read only when there is a buffer, so a caller asking for the size need not set it
  // first.
  if (!buf) return 0;
  // The upper limit keeps the cast below from turning negative, which would be mistaken for the
  // refusal value -1.
  if (*chars == 0 || *chars > 0x7FFFFFFF) return -1;
  return static_cast<int>(*chars);
}

// A text that must fit whole: nothing is written unless the text and its
// terminator fit. Returns the characters written (terminator included), the
// needed size without a buffer, and `shortResult` when it does not fit.
int CopyWhole(const std::u16string& text, LPWSTR buf, int size, int shortResult) {
  // The terminator counts: a text of 5 characters needs 6, so a size of 6 is accepted and a size
  // of 5 gives shortResult with the buffer untouched.
  const int needed = static_cast<int>(text.size()) + 1;
  if (!buf) return needed;
  if (needed > size) return shortResult;
  std::memcpy(buf, text.data(), text.size() * sizeof(WCHAR));
  buf[text.size()] = 0;
  return needed;
}

// Converts a fixed-size byte field that may fill its array without a terminator, so the scan stops
// at maxBytes as well as at the first zero byte.
int AnsiToText(const char* src, int maxBytes, LPWSTR buf, int size) {
  int n = 0;
  while (n < maxBytes && src[n]) ++n;
  // An empty field still counts as a text: it succeeds with 1, the terminator alone, because 0
  // would mean failure to the callers. It also keeps a zero length away from MultiByteToWideChar,
  // which rejects it.
  if (n == 0) {
    if (size == 0) return 1;
    if (!buf) return 0;
    buf[0] = 0;
    return 1;
  }
  std::u16string text(static_cast<size_t>(n), u'\0');
  // With an explicit source length the conversion adds no terminator, so the text is handed on
  // together with its length n.
  if (MultiByteToWideChar(CP_ACP, 0, src, n, text.data(), n) != n) return 0;
  return DDI_CopyText(text.data(), n, buf, size);
}

// Prefers the separately held long name, because dmDeviceName has room for only CCHDEVICENAME
// characters and may hold a shortened name.
int PrinterNameText(const ENVDEVMODE* dm, LPWSTR buf, int size) {
  if (dm->priv.pLongPrinterName)
    return DDI_CopyText(dm->priv.pLongPrinterName, lstrlenW(dm->priv.pLongPrinterName), buf, size);
  const int n = DDI_TextLength(dm->dm.dmDeviceName, CCHDEVICENAME);
  return DDI_CopyText(dm->dm.dmDeviceName, n, buf, size);
}

// Reads the job name from a global memory block, which has to stay locked until the copy is done
// because p is valid only that long. A devmode without a job name returns 0, the failure value.
int JobNameText(const ENVDEVMODE* dm, LPWSTR buf, int size) {
  HGLOBAL h = dm->priv.hJobName;
  if (!h) return 0;
  const SIZE_T bytes = GlobalSize(h);
  auto* p = static_cast<const WCHAR*>(GlobalLock(h));
  if (!p) return 0;
  // The block size bounds the search for the terminator; it is in bytes, so a block of 64 bytes
  // allows at most 32 characters.
  const int n = DDI_TextLength(p, static_cast<int>(bytes / sizeof(WCHAR)));
  const int r = DDI_CopyText(p, n, buf, size);
  GlobalUnlock(h);
  return r;
}

// Fetches the port of the devmode's printer. The name is copied into out before the information
// block is freed, since pPortName points into that block; out stays unchanged on failure.
bool PortName(const ENVDEVMODE* dm, std::u16string* out) {
  auto* info = static_cast<PRINTER_INFO_5W*>(DRVLIB_GetPrinter(dm->priv.hPrinter, 5));
  if (!info) return false;
  const bool ok = info->pPortName != nullptr;
  if (ok) out->assign(info->pPortName);
  DrvFree(info);
  return ok;
}

// Works like PortName, but takes the data file path from the driver information at level 2. The
// copy again has to come before DrvFree.
bool DataFile(const ENVDEVMODE* dm, std::u16string* out) {
  auto* info = static_cast<DRIVER_INFO_2W*>(DRVLIB_GetPrinterDriver(dm->priv.hPrinter, 2));
  if (!info) return false;
  const bool ok = info->pDataFile != nullptr;
  if (ok) out->assign(info->pDataFile);
  DrvFree(info);
  return ok;
}

// Characters for the string settings; the sign convention of the common
// ending (0 fails).
int StringText(ENVDEVMODE* dm, DWORD id, LPWSTR buf, int size) {
  // Relies on DDIGetString having checked the private part, since several cases read dm->priv
  // directly. With size 0 the cases return the size needed instead of writing.
  switch (id) {
    case DDISTR_PRINTER_NAME:
      return PrinterNameText(dm, buf, size);
    case DDISTR_PLUGIN_NAME:
      return SECTINFO_GetString(dm, SECT_PLUGIN, 0, buf, size);
    case DDISTR_CFG_MODEL:
      return SECTINFO_GetStringA2W(dm, SECT_MODEL, 0, buf, size);
    case DDISTR_DEVMODE_MODEL:
      return AnsiToText(dm->priv.szModel, sizeof dm->priv.szModel, buf, size);
    case DDISTR_JOB_NAME:
      return JobNameText(dm, buf, size);
    case DDISTR_PDD_VERSION:
      return SECTINFO_GetStringA2W(dm, SECT_FILE_VERSION, 0, buf, size);
    case DDISTR_PORT: {
      std::u16string port;
      if (!PortName(dm, &port)) return 0;
      // A buffer that is too small yields the needed size rather than 0, so the result exceeds
      // size and nothing is written. The network port below returns 0 in the same situation.
      return CopyWhole(port, buf, size, static_cast<int>(port.size()) + 1);
    }
    case DDISTR_NETWORK_PORT: {
      std::u16string port;
      if (!PortName(dm, &port)) return 0;
      // A port that is a network name itself, else the network connection
      // of the local port; a port that is not connected has no network name.
      if (port.size() < 2 || port[0] != u'\\' || port[1] != u'\\') {
        WCHAR remote[MAX_PATH + 1];
        DWORD chars = MAX_PATH + 1;
        // The lookup also fails when the remote name does not fit into the local array, and that
        // too ends as 0.
        if (WNetGetConnectionW(port.c_str(), remote, &chars) != NO_ERROR) return 0;
        port.assign(remote);
      }
      return CopyWhole(port, buf, size, 0);
    }
    case DDISTR_DRIVER_VERSION: {
      WCHAR text[32];
      // The build number is padded to at least four digits: version 5, 2 with build 37 becomes
      // "5.2.0037", which needs 9 characters with the terminator.
      wsprintfW(text, u"%d.%d.%04d", dm->priv.bVerMajor, dm->priv.bVerMinor, dm->priv.wVerBuild);
      const std::u16string s(text);
      return CopyWhole(s, buf, size, static_cast<int>(s.size()) + 1);
    }
    default:
      return 0;
  }
}

// Fixed answer to a size query for the description file settings. It is given without fetching the
// path, so it says nothing about the real length.
enum : DWORD { DDI_PATH_CHARS = 260 };

// The description file settings: chars is the length without terminator.
BOOL FileNameString(ENVDEVMODE* dm, DWORD id, LPWSTR buf, DWORD* chars) {
  if (!buf) {
    *chars = DDI_PATH_CHARS;
    return TRUE;
  }
  // The size is saved before *chars is cleared, so every failure below leaves a length of 0
  // behind.
  const DWORD size = *chars;
  *chars = 0;
  std::u16string path;
  if (size == 0 || !DataFile(dm, &path)) return FALSE;
  // Both settings start from the same full path; the name setting drops everything up to and
  // including the last slash or backslash, and a path without either is kept whole.
  if (id == DDISTR_PDD_FILE_NAME) {
    const size_t slash = path.find_last_of(u"\\/");
    if (slash != std::u16string::npos) path.erase(0, slash + 1);
  }
  // The terminator must fit although the reported length leaves it out: a name of 9 characters
  // needs a size of 10 and reports 9.
  if (path.empty() || path.size() + 1 > size) return FALSE;
  std::memcpy(buf, path.data(), path.size() * sizeof(WCHAR));
  buf[path.size()] = 0;
  *chars = static_cast<DWORD>(path.size());
  return TRUE;
}

// The keyword and translation calls up to the list's section.
const DDILIST* KeywordCall(ENVDEVMODE* dm, DWORD list, LPWSTR buf, DWORD* chars, int* size) {
  // The null test on chars has to come before BufferSize, which reads through it when a buffer is
  // given.
  if (!dm || !chars || !DDI_HasCfg(dm)) return nullptr;
  *size = BufferSize(buf, chars);
  if (*size < 0) return nullptr;
  return FindList(list);
}

// Guards the casts to int in the keyword calls: an index of 0x80000000 or more would otherwise
// arrive as a negative number. It does not compare the index with the entry count.
bool ValidIndex(DWORD index) { return index <= 0x7FFFFFFF; }

}  // namespace

// ---- Exported calls -----------------------------------------------------------------

extern "C" BOOL DDIGetString(ENVDEVMODE* dm, DWORD id, LPWSTR buf, DWORD* chars) {
  if (!chars) return FALSE;
  if (!DDI_HasPrivatePart(dm) || id == DDISTR_APPLICATION) {
    *chars = 0;
    return FALSE;
  }
  // These two settings bypass the common ending because they fill *chars by their own rule, as a
  // length without the terminator.
  if (id == DDISTR_PDD_FILE_NAME || id == DDISTR_PDD_FILE_PATH)
    return FileNameString(dm, id, buf, chars);
  const int size = BufferSize(buf, chars);
  // The refusal must be caught here, because -1 cast to DWORD below would look like a huge buffer.
  if (size < 0) {
    *chars = 0;
    return FALSE;
  }
  return DDI_EndText(StringText(dm, id, buf, size), buf, static_cast<DWORD>(size), chars);
}

// Returns -1 for an unknown list or a devmode without configuration, which keeps those cases
// distinct from a list with 0 entries.
extern "C" LONG DDIGetKeywordNumOptions(ENVDEVMODE* dm, DWORD list) {
  const DDILIST* l = FindList(list);
  if (!l || !DDI_HasCfg(dm)) return -1;
  return SECTINFO_GetEntryCount(dm, l->countSection);
}

extern "C" LONG DDIGetKeywordDefaultOption(ENVDEVMODE* dm, DWORD list) {
  const DDILIST* l = FindList(list);
  if (!l || !DDI_HasCfg(dm)) return -1;
  return SECTINFO_GetDefaultEntry(dm, l->countSection);
}

extern "C" BOOL DDIGetKeywordOptionString(ENVDEVMODE* dm, DWORD list, DWORD index, LPWSTR buf,
                                          DWORD* chars) {
  int size = 0;
  const DDILIST* l = KeywordCall(dm, list, buf, chars, &size);
  if (!l || !ValidIndex(index)) {
    // KeywordCall also fails when chars itself is null, so it is tested again before the length is
    // cleared.
    if (chars) *chars = 0;
    return FALSE;
  }
  const int r = SECTINFO_GetString(dm, l->keywordSection, static_cast<int>(index), buf, size);
  return DDI_EndText(r, buf, static_cast<DWORD>(size), chars);
}

extern "C" BOOL DDIGetKeywordOptionTranslation(ENVDEVMODE* dm, DWORD list, DWORD index,
                                               LPWSTR buf, DWORD* chars) {
  int size = 0;
  const DDILIST* l = KeywordCall(dm, list, buf, chars, &size);
  if (!l || !ValidIndex(index)) {
    if (chars) *chars = 0;
    return FALSE;
  }
  int r = SECTINFO_GetString(dm, l->displaySection, static_cast<int>(index), buf, size);
  // Only a result of 0 leads to the keyword; any other result is passed on as it is. Size queries
  // take the same route, so the size reported belongs to the text that a later call would deliver.
  // The colour map and colour space rows switch the fallback off.
  if (r == 0 && l->fallback)
    r = SECTINFO_GetString(dm, l->keywordSection, static_cast<int>(index), buf, size);
  return DDI_EndText(r, buf, static_cast<DWORD>(size), chars);
}

// ---- List family --------------------------------------------------------------------

#define DDI_LIST_FAMILY(Count, Default, Name, Internal, countSect, nameSect, keywordSect)  \
  LONG Count(ENVDEVMODE* dm) { return SECTINFO_GetEntryCount(dm, countSect); }            \
  LONG Default(ENVDEVMODE* dm) { return SECTINFO_GetDefaultEntry(dm, countSect); }        \
  int Name(ENVDEVMODE* dm, LPWSTR buf, int size, int index) {                             \
    return SECTINFO_GetString(dm, nameSect, index, buf, size);                            \
  }                                                                                       \
  int Internal(ENVDEVMODE* dm, LPWSTR buf, int size, int index) {                         \
    return SECTINFO_GetString(dm, keywordSect, index, buf, size);                         \
  }

// Each use defines four functions for one list: count, default, display name and keyword. They
// pass the section's result straight through, without the configuration check, the keyword
// fallback or the DDI_EndText step of the exported calls. The count section also supplies the
// default, which matters for the mono halftones, where it differs from the name section.
DDI_LIST_FAMILY(DDIGetPaperSizeCount, DDIDefaultPaperSize, DDIGetPaperSizeName,
                DDIGetInternalPaperSizeName, SECT_PAPER_NAMES, SECT_PAPER_NAMES,
                SECT_PAPER_KEYWORDS)
DDI_LIST_FAMILY(DDIGetPaperSourceCount, DDIDefaultPaperSource, DDIGetPaperSourceName,
                DDIGetInternalPaperSourceName, SECT_TRAY_NAMES, SECT_TRAY_NAMES,
                SECT_TRAY_KEYWORDS)
DDI_LIST_FAMILY(DDIGetResolutionCount, DDIDefaultResolution, DDIGetResolutionName,
                DDIGetInternalResolutionName, SECT_RES_NAMES, SECT_RES_NAMES, SECT_RES_KEYWORDS)
DDI_LIST_FAMILY(DDIGetPaperDestCount, DDIDefaultPaperDest, DDIGetPaperDestName,
                DDIGetInternalPaperDestName, SECT_BIN_NAMES, SECT_BIN_NAMES, SECT_BIN_KEYWORDS)
DDI_LIST_FAMILY(DDIGetMediaTypeCount, DDIDefaultMediaType, DDIGetMediaTypeName,
                DDIGetInternalMediaTypeName, SECT_MEDIA_NAMES, SECT_MEDIA_NAMES,
                SECT_MEDIA_KEYWORDS)
DDI_LIST_FAMILY(DDIGetDownloadMethodCount, DDIDefaultDownloadMethod, DDIGetDownloadMethodName,
                DDIGetInternalDownloadMethodName, SECT_DOWNLOAD_NAMES, SECT_DOWNLOAD_NAMES,
                SECT_DOWNLOAD_KEYWORDS)
DDI_LIST_FAMILY(DDIGetMonoHTCount, DDIDefaultMonoHT, DDIGetMonoHTName, DDIGetInternalMonoHTName,
                SECT_HALFTONE_IDS, SECT_HALFTONE_NAMES, SECT_HALFTONE_KEYWORDS)
DDI_LIST_FAMILY(DDIGetFontMappingCount, DDIDefaultFontMapping, DDIGetFontMappingName,
                DDIGetInternalFontMappingName, SECT_FONTMAP_NAMES, SECT_FONTMAP_NAMES,
                SECT_FONTMAP_KEYWORDS)
DDI_LIST_FAMILY(DDIGetColorMapCount, DDIDefaultColorMap, DDIGetColorMapName,
                DDIGetInternalColorMapName, SECT_COLORMAP_NAMES, SECT_COLORMAP_NAMES,
                SECT_COLORMAP_KEYWORDS)
DDI_LIST_FAMILY(DDIGetColorSpaceCount, DDIDefaultColorSpace, DDIGetColorSpaceName,
                DDIGetInternalColorSpaceName, SECT_COLORSPACE_NAMES, SECT_COLORSPACE_NAMES,
                SECT_COLORSPACE_KEYWORDS)

#undef DDI_LIST_FAMILY
