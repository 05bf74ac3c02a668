/*
 * Prints a compiled configuration as text: two header entries, then a heading for each section
 * followed by its entries. A table indexed by section number gives the section its title and the
 * form of its data, and that form picks the decoder. Numbers and wide text are put together from
 * bytes as little-endian values. Entries are listed only as far as the section's total size
 * reaches, so a count larger than the data ends the listing early.
 */
#include "cfgdump.h"

#include <string>

#include "plat/machine.h"

namespace {

enum class Form { Wide, Ansi, Word, Geometry, Resolution, Matrix, Bytes, Pixels };

struct SectionForm {
  const char* name;
  Form form;
};

// Indexed by section number, so the order of the rows must follow the section numbers; a missing
// row at the end would still compile and leave a null title.
const SectionForm kSections[SECT_COUNT] = {
    {"paper names", Form::Wide},         {"paper keywords", Form::Wide},
    {"paper geometry", Form::Geometry},  {"paper codes", Form::Wide},
    {"paper ids", Form::Word},           {"tray names", Form::Wide},
    {"tray keywords", Form::Wide},       {"tray codes", Form::Wide},
    {"tray ids", Form::Word},            {"resolution names", Form::Wide},
    {"resolution keywords", Form::Wide}, {"resolution codes", Form::Wide},
    {"resolutions", Form::Resolution},   {"model", Form::Ansi},
    {"file version", Form::Ansi},        {"plug-in", Form::Wide},
    {"bin names", Form::Wide},           {"bin keywords", Form::Wide},
    {"bin codes", Form::Wide},           {"bin flags", Form::Word},
    {"media names", Form::Wide},         {"media keywords", Form::Wide},
    {"media codes", Form::Wide},         {"portrait command", Form::Ansi},
    {"landscape command", Form::Ansi},   {"object renderer", Form::Wide},
    {"font mapping names", Form::Wide},  {"font mapping keywords", Form::Wide},
    {"font mapping codes", Form::Wide},  {"font mapping ids", Form::Word},
    {"download names", Form::Wide},      {"download keywords", Form::Wide},
    {"download ids", Form::Word},        {"halftone names", Form::Wide},
    {"halftone keywords", Form::Wide},   {"halftone ids", Form::Word},
    {"halftone matrices", Form::Matrix}, {"halftone thresholds", Form::Bytes},
    {"insertion key", Form::Ansi},       {"insertion codes", Form::Ansi},
    {"page pixels", Form::Pixels},       {"environment names", Form::Wide},
    {"environment values", Form::Wide},  {"colour map keywords", Form::Wide},
    {"colour map names", Form::Wide},    {"colour map codes", Form::Wide},
    {"colour map gray", Form::Word},     {"colour space keywords", Form::Wide},
    {"colour space names", Form::Wide},  {"colour space codes", Form::Wide},
    {"printer halftone names", Form::Wide}, {"printer halftone keywords", Form::Wide},
    {"printer halftone codes", Form::Wide},
};

// Text shown between quotes, with control characters escaped.
std::string Quote(const std::string& s) {
  // Quotes and backslashes in the text pass unescaped, and so do bytes from 0x80 up, which keeps
  // UTF-8 sequences whole; 0x1B comes out as \x1B.
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c < 0x20) { char b[8]; std::snprintf(b, sizeof b, "\\x%02X", c); out += b; }
    else out += char(c);
  }
  return out + "\"";
}

std::string WideEntry(const BYTE* p, DWORD size) {
  std::u16string s;
  // Stops at a zero character or the end of the slot, whichever is first, so a name that fills its
  // slot needs no terminator; an odd last byte is left out.
  for (DWORD i = 0; i + 1 < size; i += 2) {
    char16_t c = char16_t(p[i] | (p[i + 1] << 8));
    if (!c) break;
    s += c;
  }
  return Quote(plat::Utf16ToUtf8(s));
}

std::string AnsiEntry(const BYTE* p, DWORD size) {
  std::string s;
  for (DWORD i = 0; i < size && p[i]; ++i) s += char(p[i]);
  return Quote(plat::Utf16ToUtf8(plat::AnsiToUtf16(s)));
}

// Assembled from bytes, so p needs no alignment; the top byte is widened to DWORD first because
// shifting it as an int could run into the sign bit.
LONG Long(const BYTE* p) { return LONG(p[0] | (p[1] << 8) | (p[2] << 16) | (DWORD(p[3]) << 24)); }

void DumpEntries(int n, const SECTINFO& s, std::FILE* out) {
  auto* data = static_cast<const BYTE*>(s.pData);
  if (!data) return;
  Form form = kSections[n].form;
  if (form == Form::Geometry) {
    DWORD papers = s.dwCount;
    // Records are 28 bytes, seven LONGs, with the portrait ones first and the landscape ones after
    // them. With 3 papers, record 4 is landscape for paper 4 % 3 = 1. No papers means no pass, so
    // the remainder never divides by zero.
    for (DWORD i = 0; i < 2 * papers && (i + 1) * 28 <= s.dwTotal; ++i) {
      const BYTE* r = data + i * 28;
      std::fprintf(out, "    %2u %s size %d x %d feed %d area %d,%d %d x %d\n", i % papers,
                   i < papers ? "portrait " : "landscape", Long(r), Long(r + 4), Long(r + 8),
                   Long(r + 12), Long(r + 16), Long(r + 20), Long(r + 24));
    }
    return;
  }
  if (form == Form::Pixels) {
    DWORD pairs = s.dwCount;
    // Same halves as the geometry, in 8-byte pairs: with a count of 2, record 3 is the landscape
    // size of entry 1.
    for (DWORD i = 0; i < 2 * pairs && (i + 1) * 8 <= s.dwTotal; ++i)
      std::fprintf(out, "    %2u %s %d x %d\n", i % pairs, i < pairs ? "portrait " : "landscape",
                   Long(data + i * 8), Long(data + i * 8 + 4));
    return;
  }
  if (form == Form::Bytes) {
    // Sixteen bytes a row after the row's offset; 20 bytes give a full row 0000 and a row 0010 of
    // four.
    for (DWORD i = 0; i < s.dwTotal; i += 16) {
      std::fprintf(out, "    %04X", i);
      for (DWORD k = i; k < i + 16 && k < s.dwTotal; ++k) std::fprintf(out, " %02X", data[k]);
      std::fprintf(out, "\n");
    }
    return;
  }
  // An entry that would cross the total is not shown: count 3, size 64 and total 150 list entries
  // 0 and 1, since 3 * 64 = 192.
  for (DWORD i = 0; i < s.dwCount && (i + 1) * s.dwSize <= s.dwTotal; ++i) {
    const BYTE* e = data + i * s.dwSize;
    std::string text;
    switch (form) {
      case Form::Wide: text = WideEntry(e, s.dwSize); break;
      case Form::Ansi: text = AnsiEntry(e, s.dwSize); break;
      case Form::Word: text = std::to_string(e[0] | (e[1] << 8)); break;
      case Form::Resolution: text = std::to_string(Long(e)) + " x " + std::to_string(Long(e + 4)) + " dpi"; break;
      case Form::Matrix:
        // The LONG at byte 8 is left out of the listing.
        text = std::to_string(Long(e)) + " x " + std::to_string(Long(e + 4)) + " at offset " +
               std::to_string(Long(e + 12));
        break;
      default: break;
    }
    std::fprintf(out, "    %2u %s\n", i, text.c_str());
  }
}

}  // namespace

void DumpCfgBinary(const CFGBINARY* cfg, std::FILE* out) {
  const CFGHEADER h = cfg->hdr;  // packed: read by value
  std::fprintf(out, "header: version %u, language %u, emulation 0x%04X, language id %u, pitch %u, "
                    "flags 0x%08X, throughput %u\n",
               unsigned(h.wVersion), unsigned(h.dwLanguage), unsigned(h.dwEmulation), unsigned(h.bLangId),
               unsigned(h.bDefaultPitch), unsigned(h.dwFlags), unsigned(h.dwThroughput));
  std::fprintf(out, "custom paper: index %d, alias %d, min %d x %d, max %d x %d, default %d x %d, "
                    "margins %d %d %d %d\n",
               int(h.lCustPaperIndex), int(h.lCustAliasIndex), int(h.lCustMinWidth), int(h.lCustMinLength),
               int(h.lCustMaxWidth), int(h.lCustMaxLength), int(h.lCustDefWidth), int(h.lCustDefLength),
               int(h.lCustLeft), int(h.lCustTop), int(h.lCustRight), int(h.lCustBottom));
  for (int n = 0; n < SECT_COUNT; ++n) {
    const SECTINFO& s = cfg->aSectInfo[n];
    // A zero total marks a section as absent, whatever its count says.
    if (s.dwTotal == 0) {
      std::fprintf(out, "section %2d %-26s absent\n", n, kSections[n].name);
      continue;
    }
    std::fprintf(out, "section %2d %-26s count %u, size %u, total %u, default %d\n", n, kSections[n].name,
                 s.dwCount, s.dwSize, s.dwTotal, int(s.lDefault));
    DumpEntries(n, s, out);
  }
}
