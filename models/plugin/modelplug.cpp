// The plug-in library of a sample printer model. It keeps no custom data of
// its own and accepts every document and configuration; it exists so that
// the services and interface libraries find a plug-in next to the model's
// printer description and load its configuration.
#include <type_traits>

#include "config/oembridge.h"
#include "plat/base.h"

#define MODEL_EXPORT extern "C" __attribute__((visibility("default")))

// Each entry has exactly the type the bridge calls it through.
#define MODEL_ENTRY_TYPE(name, type) static_assert(std::is_same_v<decltype(&name), type>, #name)

MODEL_EXPORT DWORD OEM_GetCustDataSize(void) { return 0; }
MODEL_ENTRY_TYPE(OEM_GetCustDataSize, PFN_OEM_GetCustDataSize);

MODEL_EXPORT BOOL OEM_StartDoc(ENVDEVMODE*, LPCWSTR) { return TRUE; }
MODEL_ENTRY_TYPE(OEM_StartDoc, PFN_OEM_StartDoc);

MODEL_EXPORT BOOL OEM_EndDoc(ENVDEVMODE*) { return TRUE; }
MODEL_ENTRY_TYPE(OEM_EndDoc, PFN_OEM_EndDoc);

MODEL_EXPORT BOOL OEM_AbortDoc(ENVDEVMODE*) { return TRUE; }
MODEL_ENTRY_TYPE(OEM_AbortDoc, PFN_OEM_AbortDoc);

// ---- Inserted sheets -----------------------------------------------------------
//
// The sample plug-in announces inserted sheets from the printer data value
// "InsertPages" (REG_SZ) of the printer the devmode is served for. The value
// lists entries separated by ';', each "page:kind:source" in decimal: the
// 1-based page before which the sheet goes, the kind (0 blank, 1 printed
// simplex, 2 printed duplex) and the paper-source index. Unparsable entries
// are skipped; without the value there is nothing to insert. An entry "#n"
// makes the enumeration announce n entries after the first, whatever the
// list holds (for trying out how the driver takes a wrong count).
#include "plat/spooler.h"

namespace {

constexpr DWORD kMaxInserts = 64;

struct InsertEntry {
  DWORD page, kind, source;
};

// Reads and parses the value; the number of entries. *announced gets the
// "#n" count and *forced is set when there is one.
DWORD ReadInserts(ENVDEVMODE* devmode, InsertEntry* out, DWORD* announced, bool* forced) {
  if (!devmode) return 0;
  HANDLE printer = devmode->priv.hPrinter;
  if (!printer) return 0;
  WCHAR text[1024] = {};
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(printer, u"InsertPages", &type, reinterpret_cast<BYTE*>(text), sizeof text - sizeof(WCHAR),
                      &needed) != 0 ||
      type != REG_SZ)
    return 0;
  DWORD count = 0;
  const WCHAR* s = text;
  while (*s && count < kMaxInserts) {
    if (*s == u'#') {
      DWORD n = 0;
      for (++s; *s >= u'0' && *s <= u'9'; ++s) n = n * 10 + static_cast<DWORD>(*s - u'0');
      *announced = n;
      *forced = true;
      while (*s && *s != u';') ++s;
      if (*s == u';') ++s;
      continue;
    }
    DWORD v[3] = {0, 0, 0};
    int field = 0;
    bool digits = false, bad = false;
    for (; *s && *s != u';'; ++s) {
      if (*s >= u'0' && *s <= u'9') {
        if (v[field] < 100000) v[field] = v[field] * 10 + static_cast<DWORD>(*s - u'0');
        digits = true;
      } else if (*s == u':' && field < 2 && digits) {
        ++field;
        digits = false;
      } else if (*s != u' ') {
        bad = true;
      }
    }
    if (*s == u';') ++s;
    if (!bad && field == 2 && digits) out[count++] = {v[0], v[1], v[2]};
  }
  return count;
}

}  // namespace

// Enumerates the entries: cookie 0 delivers the first and the count of the
// entries after it (the driver reserves that count plus one), every returned
// cookie the next; 0 after the last. Null pointers end it early.
MODEL_EXPORT DWORD OEM_GetIPPInfo(ENVDEVMODE* devmode, DWORD cookie, DWORD* page, DWORD* source, DWORD* kind,
                                  DWORD* count) {
  if (!page || !source || !kind) return 0;
  InsertEntry entries[kMaxInserts];
  DWORD announced = 0;
  bool forced = false;
  const DWORD n = ReadInserts(devmode, entries, &announced, &forced);
  if (cookie == 0 && count) *count = forced ? announced : n > 0 ? n - 1 : 0;
  if (cookie >= n) return 0;
  *page = entries[cookie].page;
  *kind = entries[cookie].kind;
  *source = entries[cookie].source;
  return cookie + 1 < n ? cookie + 1 : 0;
}
MODEL_ENTRY_TYPE(OEM_GetIPPInfo, PFN_OEM_GetIPPInfo);
