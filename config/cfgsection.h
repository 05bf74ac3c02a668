// Read access to one section of a compiled configuration.
#pragma once

#include <cstring>

#include "config/cfgbinary.h"
#include "plat/memory.h"

// One section's data, locked for the life of the object. Only a section
// whose count x size fits its total and whose block really holds the total
// is taken.
class SectRef {
 public:
  SectRef(const CFGBINARY* cfg, int section) {
    if (!cfg || section < 0 || section >= SECT_COUNT) return;
    const SECTINFO& s = cfg->aSectInfo[section];
    if (s.dwTotal == 0 || s.dwCount == 0 || s.dwSize == 0 || !s.hData) return;
    if (static_cast<ULONGLONG>(s.dwCount) * s.dwSize > s.dwTotal) return;
    if (GlobalSize(s.hData) < s.dwTotal) return;
    data_ = static_cast<const BYTE*>(GlobalLock(s.hData));
    if (!data_) return;
    h_ = s.hData;
    count_ = s.dwCount;
    size_ = s.dwSize;
    total_ = s.dwTotal;
  }
  ~SectRef() {
    if (data_) GlobalUnlock(h_);
  }
  SectRef(const SectRef&) = delete;
  SectRef& operator=(const SectRef&) = delete;
  explicit operator bool() const { return data_ != nullptr; }
  DWORD count() const { return count_; }
  DWORD size() const { return size_; }
  DWORD total() const { return total_; }
  const BYTE* data() const { return data_; }
  // Entry i, or null outside 0 .. count - 1.
  const BYTE* entry(int i) const {
    if (!data_ || i < 0 || static_cast<DWORD>(i) >= count_) return nullptr;
    return data_ + static_cast<DWORD>(i) * size_;
  }
  // Entry i as a 16-bit value; def when it is absent or too small.
  int word(int i, int def) const {
    const BYTE* p = entry(i);
    if (!p || size_ < sizeof(WORD)) return def;
    WORD w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  // Length of the text of entry i in its own units, never beyond the entry.
  DWORD ansiLength(int i) const {
    const BYTE* p = entry(i);
    if (!p) return 0;
    DWORD n = 0;
    while (n < size_ && p[n]) ++n;
    return n;
  }
  DWORD wideLength(int i) const {
    const BYTE* p = entry(i);
    if (!p) return 0;
    const DWORD max = size_ / sizeof(WCHAR);
    DWORD n = 0;
    for (; n < max; ++n) {
      WCHAR c;
      std::memcpy(&c, p + n * sizeof(WCHAR), sizeof c);
      if (!c) break;
    }
    return n;
  }
  WCHAR wideChar(int i, DWORD k) const {
    WCHAR c;
    std::memcpy(&c, entry(i) + k * sizeof(WCHAR), sizeof c);
    return c;
  }

 private:
  HGLOBAL h_ = nullptr;
  const BYTE* data_ = nullptr;
  DWORD count_ = 0, size_ = 0, total_ = 0;
};
