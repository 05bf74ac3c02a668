// UTF-16 strings, the ANSI code page (Windows-1252), UTF-8 and wsprintf.
#include <cstring>
#include <string>

#include "internal.h"
#include "plat/strings.h"

namespace {

// Converts text between UTF-16 and Windows-1252 or UTF-8, compares, copies and case-maps strings,
// and formats wsprintf-style text. The two conversion functions check their arguments, then push
// units through Output, which counts or stores them, so a caller can ask for the size first and
// convert in a second call. The formatting entry points meet in Format, which parses a field into
// Field and writes through Sink; one template serves narrow and wide output. The file keeps no
// state of its own between calls.
enum class Cp { Ansi, Utf8, Bad };

// The OEM page is treated as the ANSI page, so both give the same bytes. An unlisted page becomes
// Bad, which the conversions report as ERROR_INVALID_PARAMETER.
Cp Classify(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_1252:
      return Cp::Ansi;
    case CP_UTF8:
      return Cp::Utf8;
    default:
      return Cp::Bad;
  }
}

// 0 is unambiguous as a failure result: both conversions refuse empty input, and a successful call
// yields at least one unit.
int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Collects converted units: counts them always, stores them when a buffer
// was given, and notices when that buffer is too small.
template <class T>
struct Output {
  T* dst;
  int cap;  // 0: only count
  int n = 0;
  bool overflow = false;
  void Put(T c) {
    if (cap > 0) {
      // n stops at cap, so nothing is written past the buffer, and the conversion loops end once
      // overflow is set. With cap 0 this test is skipped, dst may be null and n grows to the size
      // needed.
      if (n >= cap) {
        overflow = true;
        return;
      }
      dst[n] = c;
    }
    ++n;
  }
};

bool IsCont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one UTF-8 sequence at s[i..n). Returns the code point, or -1 for an
// ill-formed sequence; *len receives the bytes consumed (for an ill-formed
// sequence: its maximal valid prefix, at least one byte).
int32_t DecodeUtf8(const unsigned char* s, size_t i, size_t n, size_t* len) {
  unsigned char b = s[i];
  *len = 1;
  if (b < 0x80) return b;
  int need;
  uint32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // 80 to BF are continuation bytes, and C0 and C1 could start only overlong forms, so none of
  // them may lead. E2 82 AC takes the three-byte branch with cp 2, which grows to 0x82 and then to
  // 0x20AC.
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;       // no overlong forms
    if (b == 0xED) hi = 0x9F;       // no encoded surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;       // nothing above U+10FFFF
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    // *len still holds the valid bytes seen so far, so the caller resumes at the offending byte.
    // E2 82 41 fails at 41 with *len 2: the first two bytes give one error and 41 is then decoded
    // as 'A'.
    if (i + k >= n) return -1;
    unsigned char c = s[i + k];
    if (k == 1 ? (c < lo || c > hi) : !IsCont(c)) return -1;
    cp = (cp << 6) | (c & 0x3F);
    *len = k + 1;
  }
  return static_cast<int32_t>(cp);
}

// Upper-case to lower-case: the inverse of plat::FoldCase.
WCHAR ToLower(WCHAR c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  // Latin-1 capitals lie 32 below their small letters; 0xD7 is the multiplication sign and has no
  // case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c == 0x178) return 0xFF;
  if (c == 0x160 || c == 0x152 || c == 0x17D) return c + 1;
  return c;
}

// Null has a zero high part too, so CharUpperW and CharLowerW treat it as character 0 and do not
// dereference it.
bool IsSingleChar(const void* p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }

template <class Ch>
size_t Length(const Ch* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

int Sign(int d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// Null pointers compare below every string and equal to each other.
template <class Ch, class Map>
int CompareOrdinal(const Ch* a, const Ch* b, Map map) {
  if (!a || !b) return a ? 1 : (b ? -1 : 0);
  for (;; ++a, ++b) {
    int ca = map(*a), cb = map(*b);
    if (ca != cb) return Sign(ca - cb);
    // Reached when the mapped units are equal, so the end of a is taken as the end of b. A shorter
    // string differs earlier, at its terminator, and compares lower: "abc" against "abcd" gives
    // -1.
    if (!*a) return 0;
  }
}

template <class Ch>
Ch* CopyN(Ch* dst, const Ch* src, int cchMax) {
  if (!dst || !src) return nullptr;
  // Without room even for a terminator dst is returned untouched. Otherwise one place is kept for
  // it: cchMax 4 and "hello" give "hel".
  if (cchMax <= 0) return dst;
  int i = 0;
  for (; i < cchMax - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

// ---------------------------------------------------------------------------
// wsprintf

constexpr int kPrintfMax = 1024;  // characters, terminator included
constexpr int kFieldMax = 4096;   // larger widths and precisions cannot show anyway

template <class Ch>
struct Sink {
  Ch* out;
  int n = 0;
  // The last of the kPrintfMax places is reserved for the terminator Format writes, so at most
  // 1023 characters are stored. The caller's buffer must hold 1024 unless the result is known to
  // be shorter.
  bool Full() const { return n >= kPrintfMax - 1; }
  void Put(Ch c) {
    if (!Full()) out[n++] = c;
  }
  void Repeat(Ch c, int count) {
    for (int i = 0; i < count && !Full(); ++i) Put(c);
  }
};


// One character of either string type, as a character of the output type.
template <class Ch>
Ch FromWide(WCHAR c) {
  if constexpr (sizeof(Ch) == 1) {
    BYTE b;
    // A character without a Windows-1252 byte prints as '?', so formatting does not fail on it.
    return plat::UnicodeToCp1252(c, &b) ? static_cast<Ch>(b) : '?';
  } else {
    return c;
  }
}
template <class Ch>
Ch FromAnsi(char c) {
  if constexpr (sizeof(Ch) == 1)
    return c;
  else
    return plat::Cp1252ToUnicode(static_cast<BYTE>(c));
}

struct Field {
  bool left = false, zero = false, alt = false;
  int width = 0;
  int prec = -1;  // -1: none
};

template <class Ch>
void PadLeft(Sink<Ch>& s, const Field& f, int len) {
  // len is the whole printed length, sign and prefix included. PadLeft and PadRight test opposite
  // values of left, so at most one of them writes.
  if (!f.left && f.width > len) s.Repeat(' ', f.width - len);
}
template <class Ch>
void PadRight(Sink<Ch>& s, const Field& f, int len) {
  if (f.left && f.width > len) s.Repeat(' ', f.width - len);
}

template <class Ch>
void PutNumber(Sink<Ch>& s, const Field& f, uint32_t mag, bool negative, int base, bool upper) {
  // A 32-bit value has at most 10 decimal or 8 hexadecimal digits, so 16 places suffice. Digits
  // are produced lowest first and printed backwards.
  char digits[16];
  int nd = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // As in C, a precision of 0 prints nothing for the value 0.
  if (mag != 0 || f.prec != 0) {
    do {
      digits[nd++] = set[mag % base];
      mag /= base;
    } while (mag);
  }
  // The value 0 gets no prefix, whether it prints as "0" or, with precision 0, as nothing.
  const bool hexPrefix = f.alt && base == 16 && nd > 0 && !(nd == 1 && digits[0] == '0');
  int zeros = f.prec > nd ? f.prec - nd : 0;
  int len = (negative ? 1 : 0) + (hexPrefix ? 2 : 0) + zeros + nd;
  // Zero fill goes between the sign or prefix and the digits, and gives way to '-' or an explicit
  // precision. %05d with -42 has nd 2 and len 3, so zeros becomes 2 and the result is -0042; %#06x
  // with 255 gives 0x00ff.
  if (f.zero && !f.left && f.prec < 0 && f.width > len) {
    zeros += f.width - len;
    len = f.width;
  }
  PadLeft(s, f, len);
  if (negative) s.Put('-');
  if (hexPrefix) {
    s.Put('0');
    s.Put(upper ? 'X' : 'x');
  }
  s.Repeat('0', zeros);
  while (nd) s.Put(digits[--nd]);
  PadRight(s, f, len);
}

template <class Ch, class Src>
void PutString(Sink<Ch>& s, const Field& f, const Src* str) {
  static const char kNull[] = "(null)";
  int len = 0;
  const int limit = f.prec < 0 ? INT32_MAX : f.prec;
  if (!str) {
    len = static_cast<int>(sizeof kNull - 1);
    // The placeholder obeys the precision like a real string: %.3s prints "(nu".
    if (len > limit) len = limit;
  } else {
    // Never read past the precision: the string need not be terminated there.
    while (len < limit && str[len]) ++len;
  }
  PadLeft(s, f, len);
  for (int i = 0; i < len && !s.Full(); ++i) {
    if (!str)
      s.Put(static_cast<Ch>(kNull[i]));
    else if constexpr (sizeof(Src) == 1)
      s.Put(FromAnsi<Ch>(str[i]));
    else
      s.Put(FromWide<Ch>(str[i]));
  }
  PadRight(s, f, len);
}

template <class Ch>
void PutChar(Sink<Ch>& s, const Field& f, Ch c) {
  PadLeft(s, f, 1);
  s.Put(c);
  PadRight(s, f, 1);
}

template <class Ch>
int ParseCount(const Ch*& p) {
  int v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    // Clamping after each digit keeps v * 10 from overflowing however many digits follow, while
    // the digits are still consumed.
    if (v > kFieldMax) v = kFieldMax;
    ++p;
  }
  return v;
}

template <class Ch>
int Format(Ch* out, const Ch* fmt, va_list args) {
  // A null out ends the call at once; a null fmt still leaves an empty, terminated string.
  if (!out) return 0;
  Sink<Ch> s{out};
  if (fmt) {
    constexpr bool kWide = sizeof(Ch) == 2;
    const Ch* p = fmt;
    while (*p && !s.Full()) {
      if (*p != '%') {
        s.Put(*p++);
        continue;
      }
      ++p;
      Field f;
      // Flags may come in any order and repeat. A leading 0 is consumed here as a flag, so the
      // width starts at a digit from 1 to 9.
      for (;; ++p) {
        if (*p == '-')
          f.left = true;
        else if (*p == '0')
          f.zero = true;
        else if (*p == '#')
          f.alt = true;
        else
          break;
      }
      f.width = ParseCount(p);
      if (*p == '.') {
        ++p;
        // A '.' without digits gives precision 0, which differs from no precision at all.
        f.prec = ParseCount(p);
      }
      enum { kNone, kShort, kLong } size = kNone;
      if (*p == 'l') {
        size = kLong;
        ++p;
      } else if (*p == 'h') {
        size = kShort;
        ++p;
      }
      const Ch t = *p;
      // The format ended inside a field: the field prints nothing, and p must not step past the
      // terminator.
      if (!t) break;
      ++p;
      switch (t) {
        case 'd':
        case 'i': {
          int v = va_arg(args, int);
          if (size == kShort) v = static_cast<short>(v);
          // Negating as unsigned covers the lowest int, which has no positive counterpart:
          // -2147483648 gives mag 2147483648.
          uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
          PutNumber(s, f, mag, v < 0, 10, false);
          break;
        }
        case 'u':
        case 'x':
        case 'X': {
          uint32_t v = va_arg(args, unsigned int);
          if (size == kShort) v = static_cast<unsigned short>(v);
          PutNumber(s, f, v, false, t == 'u' ? 10 : 16, t == 'X');
          break;
        }
        case 'p': {
          // Prints the low 32 bits as eight digits. The fixed precision also switches zero fill
          // off, so a larger width pads with spaces.
          Field pf = f;
          pf.prec = 8;
          pf.alt = false;
          PutNumber(s, pf, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(va_arg(args, void*))),
                    false, 16, true);
          break;
        }
        case 'c':
        case 'C': {
          int v = va_arg(args, int);
          // The character is of the output's own type unless 'h' (ANSI),
          // 'l' (UTF-16) or the upper-case form (the other type) says otherwise.
          bool wideArg = size == kLong || (size == kNone && (kWide == (t == 'c')));
          PutChar(s, f, wideArg ? FromWide<Ch>(static_cast<WCHAR>(v)) : FromAnsi<Ch>(static_cast<char>(v)));
          break;
        }
        case 's':
        case 'S': {
          // In the wide formatter %s takes UTF-16 and %S ANSI, in the narrow one the reverse; 'l'
          // or 'h' overrides the letter. The choice must match what the caller passed, since the
          // arguments carry no type.
          bool wideArg = size == kLong || (size == kNone && (kWide == (t == 's')));
          if (wideArg)
            PutString(s, f, va_arg(args, const WCHAR*));
          else
            PutString(s, f, va_arg(args, const char*));
          break;
        }
        // No argument is consumed here, so later conversions still read their arguments in turn.
        // Flags and width have no effect.
        default:
          // "%%" and any character that is not a conversion print themselves.
          s.Put(t);
          break;
      }
    }
  }
  out[s.n] = 0;
  return s.n;
}

}  // namespace

PLATAPI UINT GetACP(void) { return CP_1252; }

PLATAPI int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbSrc, LPWSTR dst,
                                int cchDst) {
  if (!src || cbSrc == 0 || cbSrc < -1 || cchDst < 0 || (cchDst > 0 && !dst))
    return Fail(ERROR_INVALID_PARAMETER);
  const Cp cp = Classify(codePage);
  if (cp == Cp::Bad) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD allowed = cp == Cp::Utf8 ? DWORD(MB_ERR_INVALID_CHARS)
                                       : DWORD(MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS |
                                               MB_ERR_INVALID_CHARS);
  const DWORD both = MB_PRECOMPOSED | MB_COMPOSITE;
  // MB_PRECOMPOSED and MB_COMPOSITE exclude each other. Either one is accepted for the ANSI page,
  // but the result does not depend on it.
  if ((flags & ~allowed) || (flags & both) == both)
    return Fail(ERROR_INVALID_FLAGS);

  // With -1 the terminator is converted and counted too. With an explicit length the output is
  // terminated only if the input contains the zero itself.
  const size_t n = cbSrc == -1 ? std::strlen(src) + 1 : static_cast<size_t>(cbSrc);
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  Output<WCHAR> o{dst, cchDst};
  if (cp == Cp::Ansi) {
    // Every byte of Windows-1252 has a character, so nothing is invalid here.
    for (size_t i = 0; i < n && !o.overflow; ++i) o.Put(plat::Cp1252ToUnicode(s[i]));
  } else {
    for (size_t i = 0; i < n && !o.overflow;) {
      size_t len;
      int32_t c = DecodeUtf8(s, i, n, &len);
      i += len;
      if (c < 0) {
        // One bad sequence fails the whole call, though units before it may already be in dst.
        if (flags & MB_ERR_INVALID_CHARS) return Fail(ERROR_NO_UNICODE_TRANSLATION);
        o.Put(0xFFFD);
      } else if (c >= 0x10000) {
        // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, whose upper part
        // 0x3D gives D83D and lower part 0x200 gives DE00.
        c -= 0x10000;
        o.Put(static_cast<WCHAR>(0xD800 + (c >> 10)));
        o.Put(static_cast<WCHAR>(0xDC00 + (c & 0x3FF)));
      } else {
        o.Put(static_cast<WCHAR>(c));
      }
    }
  }
  if (o.overflow) return Fail(ERROR_INSUFFICIENT_BUFFER);
  return o.n;
}

PLATAPI int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchSrc, LPSTR dst,
                                int cbDst, LPCSTR defaultChar, LPBOOL usedDefault) {
  if (!src || cchSrc == 0 || cchSrc < -1 || cbDst < 0 || (cbDst > 0 && !dst))
    return Fail(ERROR_INVALID_PARAMETER);
  const Cp cp = Classify(codePage);
  if (cp == Cp::Bad) return Fail(ERROR_INVALID_PARAMETER);
  if (cp == Cp::Utf8) {
    // UTF-8 output uses no substitute byte, so these arguments are refused rather than ignored.
    if (defaultChar || usedDefault) return Fail(ERROR_INVALID_PARAMETER);
    if (flags & ~DWORD(WC_ERR_INVALID_CHARS)) return Fail(ERROR_INVALID_FLAGS);
  } else if (flags & ~DWORD(WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR |
                            WC_NO_BEST_FIT_CHARS)) {
    return Fail(ERROR_INVALID_FLAGS);
  }

  const size_t n = cchSrc == -1 ? Length(src) + 1 : static_cast<size_t>(cchSrc);
  Output<char> o{dst, cbDst};
  bool defaulted = false;
  if (cp == Cp::Ansi) {
    const char def = defaultChar ? *defaultChar : '?';
    // Works unit by unit, so the halves of a surrogate pair are looked up separately.
    for (size_t i = 0; i < n && !o.overflow; ++i) {
      BYTE b;
      if (plat::UnicodeToCp1252(src[i], &b)) {
        o.Put(static_cast<char>(b));
      } else {
        o.Put(def);
        defaulted = true;
      }
    }
  } else {
    for (size_t i = 0; i < n && !o.overflow; ++i) {
      uint32_t c = src[i];
      if (c >= 0xD800 && c < 0xE000) {
        // The next unit is read only if it lies within n. D83D DE00 gives 0x10000 + 0xF400 + 0x200
        // = 0x1F600, and the extra ++i skips the low half.
        if (c < 0xDC00 && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] < 0xE000) {
          c = 0x10000 + ((c - 0xD800) << 10) + (src[i + 1] - 0xDC00);
          ++i;
        } else {
          // A lone surrogate has no UTF-8 form.
          if (flags & WC_ERR_INVALID_CHARS) return Fail(ERROR_NO_UNICODE_TRANSLATION);
          c = 0xFFFD;
        }
      }
      if (c < 0x80) {
        o.Put(static_cast<char>(c));
      } else if (c < 0x800) {
        o.Put(static_cast<char>(0xC0 | (c >> 6)));
        o.Put(static_cast<char>(0x80 | (c & 0x3F)));
      } else if (c < 0x10000) {
        // 0x20AC becomes E2 82 AC: its top 4 bits, then two groups of 6.
        o.Put(static_cast<char>(0xE0 | (c >> 12)));
        o.Put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        o.Put(static_cast<char>(0x80 | (c & 0x3F)));
      } else {
        o.Put(static_cast<char>(0xF0 | (c >> 18)));
        o.Put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        o.Put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        o.Put(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
  }
  if (o.overflow) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // Written on success alone; a failing call leaves the caller's variable as it was.
  if (usedDefault) *usedDefault = defaulted ? TRUE : FALSE;
  return o.n;
}

PLATAPI int lstrlenW(LPCWSTR s) { return s ? static_cast<int>(Length(s)) : 0; }
PLATAPI int lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

PLATAPI LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return nullptr;
  size_t i = 0;
  // The test follows the copy, so the terminator is copied too. No length is checked: dst must
  // have room for it.
  do {
    dst[i] = src[i];
  } while (src[i++]);
  return dst;
}

PLATAPI LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int cchMax) { return CopyN(dst, src, cchMax); }
PLATAPI LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int cchMax) { return CopyN(dst, src, cchMax); }

PLATAPI LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return nullptr;
  lstrcpyW(dst + Length(dst), src);
  return dst;
}

// The comparisons are ordinal (by UTF-16 unit, after upper-case folding for
// the -i forms), not the locale collation of the platform: names compare the
// same way on every machine.
PLATAPI int lstrcmpW(LPCWSTR a, LPCWSTR b) {
  return CompareOrdinal(a, b, [](WCHAR c) { return int(c); });
}
PLATAPI int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  return CompareOrdinal(a, b, [](WCHAR c) { return int(plat::FoldCase(c)); });
}
PLATAPI int lstrcmpiA(LPCSTR a, LPCSTR b) {
  // Bytes are folded as their Unicode characters, so accented Windows-1252 letters are folded by
  // the same function as in lstrcmpiW.
  return CompareOrdinal(a, b, [](char c) {
    return int(plat::FoldCase(plat::Cp1252ToUnicode(static_cast<BYTE>(c))));
  });
}

PLATAPI WCHAR PlatFoldCaseW(WCHAR c) { return plat::FoldCase(c); }

// A pointer whose high word is 0 is one character to convert, not a string.
PLATAPI LPWSTR CharUpperW(LPWSTR s) {
  if (IsSingleChar(s))
    return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(plat::FoldCase(LOWORD(s))));
  // Changes the string in place, one unit for one unit, so its length stays the same and s must be
  // writable.
  for (LPWSTR p = s; *p; ++p) *p = plat::FoldCase(*p);
  return s;
}

PLATAPI LPWSTR CharLowerW(LPWSTR s) {
  if (IsSingleChar(s)) return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(ToLower(LOWORD(s))));
  for (LPWSTR p = s; *p; ++p) *p = ToLower(*p);
  return s;
}

// args is used up by the call; the caller still has to end it and must not read further arguments
// from it.
PLATAPI int wvsprintfW(LPWSTR out, LPCWSTR fmt, va_list args) { return Format(out, fmt, args); }
PLATAPI int wvsprintfA(LPSTR out, LPCSTR fmt, va_list args) { return Format(out, fmt, args); }

PLATAPI int wsprintfW(LPWSTR out, LPCWSTR fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = Format(out, fmt, args);
  va_end(args);
  return n;
}

PLATAPI int wsprintfA(LPSTR out, LPCSTR fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = Format(out, fmt, args);
  va_end(args);
  return n;
}
