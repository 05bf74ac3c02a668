// Reader of the host's document format (see document.h).
#include "document.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // The cast matters: tolower is undefined for a negative char, which bytes from 0x80 up can be.
  c = char(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes TEXT: optional quotes, <ESC> and backslash escapes.
bool DecodeText(std::string text, std::string& out, std::string& error) {
  out.clear();
  // Quotes go only as a pair, and before the escapes are read, so "a\" ends in a lone backslash
  // and is refused. They keep blanks at either end that the line's trimming would take.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<' && text.compare(i, 5, "<ESC>") == 0) {
      out += '\x1b';
      // Four here and one from the loop step over the five characters of the marker; any other
      // angle bracket is plain text.
      i += 4;
    } else if (c == '\\') {
      if (i + 1 >= text.size()) return error = "a lone backslash ends the text", false;
      char e = text[++i];
      switch (e) {
        case 'e': out += '\x1b'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'x': {
          // A digit past the end counts as -1, so a cut-off escape is refused. Exactly two digits
          // are taken: \x1B gives 1 * 16 + 11 = 27, and \x414 gives A followed by 4.
          int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
          int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
          if (hi < 0 || lo < 0) return error = "\\x needs two hexadecimal digits", false;
          out += char(hi * 16 + lo);
          i += 2;
          break;
        }
        default: return error = std::string("unknown escape \\") + e, false;
      }
    } else {
      out += c;
    }
  }
  return true;
}

std::string Trim(const std::string& s) {
  // Carriage returns count as blanks, so files with CRLF line ends read the same.
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool Number(const std::string& word, long& out) {
  if (word.empty()) return false;
  char* end = nullptr;
  // Written even when the word is refused: 12a leaves 12 in out and returns false, so callers must
  // go by the result. A value beyond the range of long is clamped by strtol and still accepted.
  out = std::strtol(word.c_str(), &end, 10);
  return !*end;
}

// RRGGBB as the engine's colour 0x00BBGGRR.
bool Colour(const std::string& word, unsigned long& out) {
  if (word.size() != 6) return false;
  unsigned long rgb = 0;
  for (char c : word) {
    int d = HexDigit(c);
    if (d < 0) return false;
    rgb = rgb * 16 + unsigned(d);
  }
  // Swaps the outer bytes: FF8000 is read as 0xFF8000 and becomes 0x0080FF, with red in the low
  // byte.
  out = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
  return true;
}

std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string Resolve(const std::string& dir, const std::string& file) {
  // A relative name is taken from the document's directory; an absolute one, or an empty dir,
  // leaves it as given.
  if (file.empty() || file[0] == '/' || dir.empty()) return file;
  return dir + "/" + file;
}

// The first word of s and what follows it (trimmed).
std::pair<std::string, std::string> SplitWord(const std::string& s) {
  // Expects s already trimmed, since a leading blank would give an empty first word.
  size_t space = s.find_first_of(" \t");
  if (space == std::string::npos) return {s, ""};
  return {s.substr(0, space), Trim(s.substr(space))};
}

// "text X Y SIZE FONT [OPTION ...] TEXT".
bool ParseText(std::string rest, DocItem& item, std::string& error) {
  const char* usage = "\"text\" needs X Y SIZE FONT [colour=RRGGBB] [angle=DEG] [bold] [italic] [raster] TEXT";
  item.kind = DocItem::Text;
  std::string w[4];
  // Takes the words one at a time rather than through Words(), because the spacing inside TEXT has
  // to survive. A missing word comes out empty and fails the checks below.
  for (std::string& word : w) {
    auto [first, tail] = SplitWord(rest);
    word = first;
    rest = tail;
  }
  if (!Number(w[0], item.x) || !Number(w[1], item.y) || w[3].empty()) return error = usage, false;
  char* end = nullptr;
  item.points = std::strtod(w[2].c_str(), &end);
  // Written as !(points > 0) so that NaN, which strtod accepts, is refused as well; infinity fails
  // the upper limit.
  if (w[2].empty() || *end || !(item.points > 0) || item.points > 1000)
    return error = "a text size is a number of points above 0 and at most 1000", false;
  long face = 0;
  // A whole number picks a device font and is never tried as a file name, so 46 is an error;
  // 12a.ttf is not a whole number and goes on as a file.
  if (Number(w[3], face)) {
    if (face < 1 || face > 45) return error = "a device font is a face number 1..45", false;
    item.face = face;
  } else {
    // A file of the fonts directory: a plain name, never a path.
    if (w[3].find_first_of("/\\:") != std::string::npos || w[3] == "." || w[3] == "..")
      return error = "a TrueType font is a file name of the fonts directory, not a path", false;
    item.font = w[3];
  }
  for (;;) {
    // Each pass only looks at the next word; rest moves on when it is a known option, and the
    // first other word starts the text. Text that itself begins with an option word needs quotes:
    // "bold move" starts with the word "bold, quote included, which is no option.
    auto [word, tail] = SplitWord(rest);
    if (word.rfind("colour=", 0) == 0) {
      if (!Colour(word.substr(7), item.colour)) return error = "colour= needs RRGGBB", false;
    } else if (word.rfind("angle=", 0) == 0) {
      if (!Number(word.substr(6), item.angle) || item.angle < -360 || item.angle > 360)
        return error = "angle= needs whole degrees -360..360", false;
    } else if (word == "bold") {
      item.bold = true;
    } else if (word == "italic") {
      item.italic = true;
    } else if (word == "raster") {
      item.raster = true;
    } else {
      break;
    }
    rest = tail;
  }
  if ((item.bold || item.italic || item.raster) && item.face)
    return error = "bold, italic and raster apply to TrueType fonts only", false;
  // The limits apply to the decoded bytes, so \x41 counts as one, and a quoted empty text gets the
  // usage message.
  if (!DecodeText(rest, item.bytes, error)) return false;
  if (item.bytes.empty()) return error = usage, false;
  if (item.bytes.size() > 4096) return error = "more than 4096 bytes of text in one line", false;
  return true;
}

// A list of whole numbers.
bool Numbers(const std::vector<std::string>& words, size_t from, std::vector<long>& out) {
  out.clear();
  for (size_t i = from; i < words.size(); ++i) {
    long v;
    // An empty list passes, so callers check the count themselves; after a failure out holds the
    // numbers read so far.
    if (!Number(words[i], v) || v < -1000000 || v > 1000000) return false;
    out.push_back(v);
  }
  return true;
}

// The fill of "rect" and "brush": solid RRGGBB, hatch N RRGGBB, pattern FILE.
bool ParseFill(const std::vector<std::string>& w, size_t at, const std::string& dir, DocItem& item) {
  // Each form needs its exact number of words, so trailing words refuse the fill. On failure the
  // item may already be partly changed; ParseDocument then gives up and drops it.
  if (w.size() <= at) return false;
  if (w[at] == "solid" && w.size() == at + 2 && Colour(w[at + 1], item.colour)) {
    item.fill = DocItem::Solid;
  } else if (w[at] == "hatch" && w.size() == at + 3 && Number(w[at + 1], item.hatch) && item.hatch >= 0 &&
             item.hatch <= 5 && Colour(w[at + 2], item.colour)) {
    item.fill = DocItem::Hatch;
  } else if (w[at] == "pattern" && w.size() == at + 2) {
    item.fill = DocItem::Pattern;
    item.file = Resolve(dir, w[at + 1]);
  } else {
    return false;
  }
  return true;
}

// "pen none" or "pen WIDTH [colour=RRGGBB] [dash=L,G,...] [cap=...] [join=...]".
bool ParsePen(const std::vector<std::string>& w, DocItem& item, std::string& error) {
  const char* usage =
      "\"pen\" needs none or WIDTH [colour=RRGGBB] [dash=L,G,...] [cap=round|square|flat] [join=round|bevel|miter]";
  item.kind = DocItem::Pen;
  if (w.size() == 1 && w[0] == "none") return item.none = true, true;
  if (w.empty() || !Number(w[0], item.width) || item.width < 0 || item.width > 10000) return error = usage, false;
  for (size_t i = 1; i < w.size(); ++i) {
    const std::string& o = w[i];
    if (o.rfind("colour=", 0) == 0) {
      if (!Colour(o.substr(7), item.colour)) return error = usage, false;
    } else if (o.rfind("dash=", 0) == 0) {
      std::string list = o.substr(5);
      // Commas become blanks so that Words and Numbers can split the list: dash=40,20 gives 40 and
      // 20, and a doubled comma makes no empty length.
      for (char& c : list) if (c == ',') c = ' ';
      if (!Numbers(Words(list), 0, item.dashes) || item.dashes.empty() || item.dashes.size() > 16)
        return error = "dash= needs 1 to 16 lengths", false;
      for (long d : item.dashes)
        if (d <= 0) return error = "dash lengths are above 0", false;
    } else if (o == "cap=round" || o == "cap=square" || o == "cap=flat") {
      item.cap = o == "cap=round" ? DocItem::CapRound : o == "cap=square" ? DocItem::CapSquare : DocItem::CapFlat;
    } else if (o == "join=round" || o == "join=bevel" || o == "join=miter") {
      item.join = o == "join=round" ? DocItem::JoinRound : o == "join=bevel" ? DocItem::JoinBevel : DocItem::JoinMiter;
    } else {
      return error = usage, false;
    }
  }
  return true;
}

bool ParseClip(const std::vector<std::string>& w, DocItem& item, std::string& error) {
  item.kind = DocItem::Clip;
  if (w.size() == 1 && w[0] == "off") return item.clip = DocItem::ClipOff, true;
  // The five words are the keyword and one rectangle; without that minimum an empty list would
  // pass, as 0 % 4 is 0.
  if (w.size() >= 5 && w[0] == "rect" && Numbers(w, 1, item.coords) && item.coords.size() % 4 == 0) {
    for (size_t i = 0; i < item.coords.size(); i += 4)
      if (item.coords[i + 2] <= 0 || item.coords[i + 3] <= 0) return error = "clip rectangles have sizes above 0", false;
    return item.clip = DocItem::ClipRects, true;
  }
  if (w.size() >= 7 && w[0] == "path" && Numbers(w, 1, item.coords) && item.coords.size() % 2 == 0)
    return item.clip = DocItem::ClipPath, true;
  return error = "\"clip\" needs off, rect X Y W H [...] or path X Y X Y X Y [...]", false;
}

bool ParseShape(const std::string& word, const std::vector<std::string>& w, DocItem& item, std::string& error) {
  item.kind = DocItem::Shape;
  size_t from = 0;
  if (word == "line") item.shape = DocItem::Line;
  else if (word == "polyline") item.shape = DocItem::Polyline;
  else if (word == "bezier") item.shape = DocItem::Bezier;
  else if (word == "ellipse") item.shape = DocItem::Ellipse;
  else item.shape = DocItem::Polygon;
  // Only a polygon takes this word; for the other shapes it reaches Numbers and is refused there.
  if (item.shape == DocItem::Polygon && !w.empty() && w[0] == "winding") item.winding = true, from = 1;
  if (!Numbers(w, from, item.coords) || item.coords.size() % 2)
    return error = "\"" + word + "\" needs whole-number coordinates in pairs", false;
  const size_t n = item.coords.size() / 2;
  bool ok = true;
  switch (item.shape) {
    case DocItem::Line: ok = n == 2; break;
    case DocItem::Polyline: ok = n >= 2; break;
    // A start point and three more for each curve: 4, 7 or 10 points pass, while 6 leave (6 - 1) %
    // 3 = 2 and fail.
    case DocItem::Bezier: ok = n >= 4 && (n - 1) % 3 == 0; break;
    case DocItem::Polygon: ok = n >= 3; break;
    case DocItem::Ellipse: ok = n == 2 && item.coords[2] > 0 && item.coords[3] > 0; break;
  }
  if (n > 10000) ok = false;
  if (!ok) {
    // Indexed by the shape's value, so the order must follow that enumeration.
    static const char* const kUsage[] = {"\"line\" needs X1 Y1 X2 Y2", "\"polyline\" needs two points or more",
                                         "\"bezier\" needs a start point and three points a curve",
                                         "\"polygon\" needs three points or more", "\"ellipse\" needs X Y W H"};
    return error = kUsage[item.shape], false;
  }
  return true;
}

}  // namespace

// Reads line by line, with drawing instructions going to the last page opened. Options from reset
// lines and a copy count given early wait in locals until a page line takes them. The first bad
// line ends the reading with its number in error, and doc then holds only what came before it.
bool ParseDocument(const std::string& text, Document& doc, std::string& error, const std::string& dir) {
  doc = Document();
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> reset;
  long pendingCopies = 0;  // a copy count given before the first page
  int number = 0;
  auto fail = [&](const std::string& why) {
    // Here why may be error itself; the right side is built in full before the assignment, so that
    // works.
    error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so that messages match the file.
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    size_t space = line.find_first_of(" \t");
    std::string word = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : Trim(line.substr(space));
    if (word == "page") {
      if (!rest.empty()) return fail("\"page\" takes nothing");
      doc.pages.emplace_back();
      // Only the first page takes the waiting count; 0 stands when none was given.
      if (doc.pages.size() == 1) doc.pages.back().copies = pendingCopies;
      doc.pages.back().reset = std::move(reset);
      // A moved-from vector has no promised content, so it is emptied before it gathers the
      // options of the next page.
      reset.clear();
      continue;
    }
    if (word == "reset") {
      if (doc.pages.empty()) return fail("\"reset\" before the first page");
      for (const std::string& w : Words(rest)) {
        if (w.find('=') == std::string::npos) return fail("\"reset\" takes NAME=VALUE options");
        reset.push_back(w);
      }
      if (reset.empty()) return fail("\"reset\" needs options");
      continue;
    }
    if (word == "copies") {
      char* end = nullptr;
      long count = std::strtol(rest.c_str(), &end, 10);
      if (rest.empty() || *end) return fail("\"copies\" needs a number");
      if (doc.pages.empty()) pendingCopies = count;
      else doc.pages.back().copies = count;
      continue;
    }
    if (word == "name") {
      std::string name;
      if (!DecodeText(rest, name, error)) return fail(error);
      doc.hasName = true;
      doc.name = name;
      continue;
    }
    // From here on an instruction needs a page to go on; page, reset, copies and name are dealt
    // with above. An unknown word before the first page gets this message too.
    if (doc.pages.empty()) return fail("\"" + word + "\" before the first page");
    DocItem item;
    item.kind = DocItem::Passthrough;
    if (word == "pass") {
      if (!DecodeText(rest, item.bytes, error)) return fail(error);
      if (item.bytes.size() > 0xFFFF) return fail("more than 65535 bytes in one passthrough");
    } else if (word == "image") {
      std::vector<std::string> w = Words(rest);
      item.kind = DocItem::Image;
      // The word count is tested first, so the indexes hold. With three words w and h keep the
      // item's initial values.
      if ((w.size() != 3 && w.size() != 5) || !Number(w[1], item.x) || !Number(w[2], item.y) ||
          (w.size() == 5 && (!Number(w[3], item.w) || !Number(w[4], item.h))))
        return fail("\"image\" needs FILE X Y [W H]");
      item.file = Resolve(dir, w[0]);
    } else if (word == "rect") {
      std::vector<std::string> w = Words(rest);
      item.kind = DocItem::Rect;
      if (w.size() < 6 || !Number(w[0], item.x) || !Number(w[1], item.y) || !Number(w[2], item.w) ||
          !Number(w[3], item.h))
        return fail("\"rect\" needs X Y W H and a fill");
      if (!ParseFill(w, 4, dir, item))
        return fail("a fill is \"solid RRGGBB\", \"hatch 0..5 RRGGBB\" or \"pattern FILE\"");
    } else if (word == "brush") {
      std::vector<std::string> w = Words(rest);
      item.kind = DocItem::Brush;
      if (w.size() == 1 && w[0] == "none") item.fill = DocItem::NoFill;
      else if (!ParseFill(w, 0, dir, item))
        return fail("\"brush\" needs none, solid RRGGBB, hatch 0..5 RRGGBB or pattern FILE");
    } else if (word == "pen") {
      if (!ParsePen(Words(rest), item, error)) return fail(error);
    } else if (word == "clip") {
      if (!ParseClip(Words(rest), item, error)) return fail(error);
    } else if (word == "line" || word == "polyline" || word == "bezier" || word == "polygon" || word == "ellipse") {
      if (!ParseShape(word, Words(rest), item, error)) return fail(error);
    } else if (word == "text") {
      if (!ParseText(rest, item, error)) return fail(error);
    } else {
      return fail("unknown instruction \"" + word + "\"");
    }
    doc.pages.back().items.push_back(std::move(item));
  }
  if (doc.pages.empty()) return error = "the document has no page", false;
  if (!reset.empty()) return error = "\"reset\" after the last page", false;
  return true;
}

bool ReadDocument(const std::string& hostPath, Document& doc, std::string& error) {
  std::ifstream f(hostPath, std::ios::binary);
  if (!f) return error = "cannot read " + hostPath, false;
  std::ostringstream text;
  text << f.rdbuf();
  // Pictures are looked for beside the document: a/b/doc.odoc gives a/b, and a bare name gives the
  // current directory.
  std::string dir = hostPath.find('/') == std::string::npos ? "." : hostPath.substr(0, hostPath.rfind('/'));
  return ParseDocument(text.str(), doc, error, dir);
}
