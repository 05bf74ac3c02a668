// Reads a printer job the way a PCL 5 printer does; see jobreader.h.
#include "jobreader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>

namespace jobreader {

namespace {

// Replays a job's bytes through a state machine and gives back pages holding text, rasters and
// shapes, placed both on the logical page and on the sheet. ReadJob builds one Reader, whose Run
// hands the bytes to PJL, PCL or HP-GL/2 parsing; these share one read position, the downloaded
// fonts and patterns, the palette and one open page. Drawing code gets its page and sub-page from
// DrawTarget, and ClosePage settles the paper side before the final sheet positions are worked
// out. Malformed input throws Failure, which ReadJob turns into an error beside the pages read so
// far. The functions after the reader measure the finished pages.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A number of the job as an int, clamped (the job's numbers may be anything).
int Int(double v) {
  // NaN has to go first: both range tests are false for it, and lround has no defined result for
  // it. In range, halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  // The smallest int is written as a subtraction because 2147483648 by itself does not fit an int
  // literal.
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(std::lround(v));
}

// The most pixels of one raster the reader decodes.
constexpr double kMaxRasterPixels = 40.0 * 1024 * 1024;

// Declared ahead of its body because Reader uses it in error messages, while the definition stands
// after the struct.
std::string Num(double v);

// Thrown by Reader::Fail and caught only in ReadJob, which copies both fields into the job. The
// offset is a byte position in the whole job, not in the current command.
struct Failure {
  std::string what;
  size_t offset;
};

// Physical paper sizes (decipoints, portrait) by PCL paper-size code.
struct PaperRow {
  // One row of the paper table. A decipoint is 1/720 inch, so Letter's 6120 by 7920 is 8.5 by 11
  // inches. Sizes are stored upright; PaperGeometry swaps the roles of width and length for
  // landscape.
  int code;
  const char* name;
  double width, length;
  bool metric;  // logical page offsets of the metric sizes
};
const PaperRow kPapers[] = {
    {1, "Executive", 5220, 7560, false},   {2, "Letter", 6120, 7920, false},
    {3, "Legal", 6120, 10080, false},      {6, "Ledger", 7920, 12240, false},
    {25, "A5", 4195.3, 5952.8, true},      {26, "A4", 5952.8, 8418.9, true},
    {27, "A3", 8418.9, 11905.5, true},     {45, "JIS B5", 5159.1, 7285.0, true},
    {46, "JIS B4", 7285.0, 10318.1, true}, {71, "Postcard", 2834.6, 4195.3, true},
    {80, "Monarch", 2790, 5400, false},    {81, "Com-10", 2970, 6840, false},
    {90, "DL", 3118.1, 6236.2, true},      {91, "C5", 4592.1, 6491.3, true},
    {100, "ISO B5", 4988.9, 7086.6, true},
};

// Returns null for a code outside the table. PaperGeometry then lays the page out at Letter size
// and marks the paper as not known, so a job with an odd code can still be read.
const PaperRow* FindPaper(int code) {
  for (const PaperRow& r : kPapers)
    if (r.code == code) return &r;
  return nullptr;
}

// One parameter of a PCL escape sequence.
struct Param {
  // Stays 0 when the command carries no digits, which is how a command such as ESC*rB reads. Use
  // hasValue to tell a missing number from a written 0.
  double value = 0;
  bool hasValue = false;
  // Matters beyond the value's sign: cursor commands take a signed number as a move from the
  // present position and an unsigned one as a position, so +300 and 300 mean different things.
  bool sign = false;  // written with + or -
  char letter = 0;    // upper case
  bool last = false;  // the terminating parameter
};

// A linear map from HP-GL/2 user units to plotter units, one factor and one offset per axis. The
// default values are the identity, which is what Scale returns when scaling is off.
struct Transform {
  // HP-GL/2 scaling: user = plotter when off.
  bool on = false;
  double ax = 1, ay = 1, bx = 0, by = 0;  // plu = a * user + b
};

// The printer's state while a job is replayed. It keeps references to the job's bytes and to the
// options, so both must outlive it. One member, pos, is the read position shared by all the
// parsers: each parser leaves it on the first byte it did not consume.
struct Reader {
  const std::string& b;
  const ReadOptions& opt;
  Job job;
  size_t pos = 0;
  std::set<std::string> unknownSeen;

  // ---- PCL state ----
  int unit = 300;
  int rasterRes = 75;
  int paperCode = 2;
  int orientation = 0;
  int duplex = 0;
  int printDirection = 0;
  double lpi = 6;
  // Counted in lines, so the distance depends on lpi at the time TopMarginDots is asked. Paper and
  // orientation changes put it back to -1.
  int topMarginLines = -1;  // -1: default (1/2 inch)
  double cx = 0, cy = 0;    // PCL cursor: x from the logical left edge, y from the top margin (dots)
  // NaN means no motion index is known. A line feed then falls back to 1/6 inch, while a character
  // has to find its advance elsewhere.
  double hmi = kNaN, vmi = kNaN;  // dots
  bool frameSet = false;
  double frameWdp = 0, frameHdp = 0;
  Point anchor{0, 0};  // logical page
  bool anchorSet = false;
  // Registration offsets in decipoints, as the job gives them. They take effect on the page only
  // at the next drawing; regPending records that a change is waiting, so that U and Z sent one
  // after the other lead to a single sub-page.
  double regU = 0, regZ = 0;
  bool regPending = false;
  int copies = 1;
  // Duplex sides: the side the next page prints on.
  int nextSide = 0;
  // Raised before use in ClosePage, so the first sheet gets number 0. A printer reset does not
  // touch it, which keeps sheet numbers rising through the whole job.
  int sheetCounter = -1;
  bool newSheet = true;  // the next page starts a sheet
  bool forceBack = false;  // ESC&a2G: the next page prints on a back side

  bool pageOpen = false;
  Page page;
  // Counts drawings since the last sub-page began. Zero lets DrawTarget rewrite that sub-page's
  // offsets in place instead of adding another one.
  int subDrawn = 0;  // drawings in the page's last sub-page

  FontSelection font;
  int fontId = 0;   // ESC*c#D
  int charCode = 0; // ESC*c#E
  std::map<int, SoftFont> fonts;
  std::map<int, bool> permanentFont;
  std::map<int, Pattern> patterns;
  int patternId = 0;  // ESC*c#G
  DrawState ds;
  // True while the next character may join the last text run. Commands that move the cursor or
  // change the font clear it, since a run stores one font and one print direction for all its
  // glyphs.
  bool runOpen = false;

  // Colour
  int colourSpace = -1;   // -1: no CID (monochrome), 0 RGB, 1 CMY
  int pixelEncoding = 0;  // CID byte 1
  int bitsPerIndex = 1;
  int bitsPerPrimary[3] = {8, 8, 8};
  int simpleColour = 0;   // ESC*r#U (0: none)
  // Index to 0xRRGGBB. It is empty after a reset until a colour command fills it, and State
  // reports black for an index it does not hold.
  std::map<int, uint32_t> palette;
  double colourComp[3] = {0, 0, 0};

  // Raster
  bool rasterOpen = false;
  Raster raster;
  int rasterStartMode = 0;
  int srcWidth = 0, srcHeight = 0;
  double destWdp = 0, destHdp = 0;
  int compression = 0;
  // The last decoded row of each plane, the base that delta-row data edits. It is replaced after
  // each row and zeroed when blank rows are sent.
  std::vector<std::vector<uint8_t>> seed;    // per plane
  std::vector<std::vector<uint8_t>> planesOfRow;
  // Decoded rows of the open raster, 3 bytes a pixel, rowWidth pixels each.
  std::vector<uint8_t> rowData;
  // Rows stored in rowData and their common width in pixels. rowData holds rowsKept * rowWidth * 3
  // bytes between rows, and AddRow has to keep that true when the width grows.
  int rowsKept = 0, rowWidth = 0;

  // ---- HP-GL/2 state ----
  bool hpgl = false;
  // The scaling points P1 and P2. They derive from the picture frame, so a command that sizes the
  // frame must be followed by ResetP1P2.
  double p1x = 0, p1y = 0, p2x = 0, p2y = 0;  // plotter units
  bool scOn = false;
  double sc[4] = {0, 1, 0, 1};
  int scType = 0;
  double scLeft = 50, scBottom = 50;
  int rotation = 0;
  double penX = 0, penY = 0;  // plotter units
  bool penDown = false;
  bool relative = false;
  int pen = 1;
  std::map<int, uint32_t> penColours;  // PC
  double penWidth = 0;
  bool hpglTransparent = true;
  int fillType = 1;
  std::vector<double> fillParams;
  bool screened = false;
  std::vector<double> screenParams;
  char labelTerminator = 3;
  bool terminatorPrinted = false;
  bool polygonMode = false;
  // IW: the clip window in plotter units (x0 <= x1, y0 <= y1), when set.
  bool windowOn = false;
  double windowPlu[4] = {0, 0, 0, 0};
  std::vector<std::vector<Point>> polyBuffer;  // plotter units
  bool polyNewSub = true;
  double hpglCharHeightPt = 0;  // SD4 / SI
  double hpglPitch = 0;         // SD3
  double labelRun = 1, labelRise = 0;  // DI
  int labelOrigin = 1;                 // LO
  int hpglFontId = -1;          // FI
  bool hpglSoftFont = false;

  Reader(const std::string& bytes, const ReadOptions& o) : b(bytes), opt(o) {}

  // The only way out of parsing on bad input. It never returns, which lets Decode end its default
  // case without a return value.
  [[noreturn]] void Fail(const std::string& what, size_t at) { throw Failure{what, at}; }

  // Reports each name once however often the job repeats it, and in the order of first appearance:
  // the set filters and the vector keeps the order.
  void Unknown(const std::string& name) {
    if (unknownSeen.insert(name).second) job.unknown.push_back(name);
  }

  // ---- Page geometry ----
  void PaperGeometry(Page& p) const {
    // Fills in sizes from the paper code, orientation and unit, which must be set on the page
    // beforehand. For Letter at 600 units per inch the paper is 5100 by 6600; upright, the side
    // offset is 75 * 600 / 300 = 150 and the logical width 5100 - 300 = 4800. In landscape the
    // offset is 120, the width 6600 - 240 = 6360 and the length 5100.
    const PaperRow* r = FindPaper(p.paperCode);
    p.paperKnown = r != nullptr;
    p.paperName = r ? r->name : "code " + std::to_string(p.paperCode);
    double w = r ? r->width : 6120, l = r ? r->length : 7920;
    p.paperWidth = w * p.unit / 720.0;
    p.paperLength = l * p.unit / 720.0;
    bool land = (p.orientation & 1) != 0;
    bool metric = r ? r->metric : false;
    double off300 = land ? (metric ? 59 : 60) : (metric ? 71 : 75);
    p.logicalOffsetX = off300 * p.unit / 300.0;
    double along = land ? p.paperLength : p.paperWidth;
    p.logicalWidth = along - 2 * p.logicalOffsetX;
    p.logicalLength = land ? p.paperWidth : p.paperLength;
  }

  // Three lines at 6 lines per inch and 600 units per inch give 300 dots. The division needs lpi
  // above zero, which holds because the command that sets lpi ignores zero and negative values.
  double TopMarginDots() const {
    if (topMarginLines < 0) return unit / 2.0;
    return topMarginLines * unit / lpi;
  }

  // Starts a page with a copy of the settings in force, and does nothing if one is open. The first
  // sub-page takes the present registration offsets, so nothing is left pending. SyncFrame has to
  // come last because the default frame is built from the logical size and top margin set just
  // before.
  void OpenPage() {
    if (pageOpen) return;
    pageOpen = true;
    page = Page();
    page.number = static_cast<int>(job.pages.size());
    page.paperCode = paperCode;
    page.orientation = orientation;
    page.duplex = duplex;
    page.unit = unit;
    page.resolution = rasterRes;
    page.copies = copies;
    PaperGeometry(page);
    page.topMargin = TopMarginDots();
    page.offset = pos;
    page.subPages.push_back(SubPage{regU, regZ, pos});
    regPending = false;
    subDrawn = 0;
    SyncFrame();
  }

  // Recomputes the frame in logical page dots. Without an anchor it starts at the left edge on the
  // top margin, and without a size it covers the rest of the logical page. A frame 1440 decipoints
  // wide is 1200 dots at 600 units per inch.
  void SyncFrame() {
    if (!pageOpen) return;
    page.frameSet = frameSet;
    Point a = anchorSet ? anchor : Point{0, page.topMargin};
    double w = frameSet ? frameWdp * unit / 720.0 : page.logicalWidth;
    double h = frameSet ? frameHdp * unit / 720.0 : page.logicalLength - page.topMargin;
    page.frame = Rect{a.x, a.y, a.x + w, a.y + h};
  }

  // Settings that shape the page while nothing is drawn on it yet.
  void PageSettingsChanged() {
    // Once something is drawn, the page keeps the geometry it was drawn with; later changes reach
    // the next page through OpenPage. Before that, the open page is adjusted in place, so a row of
    // setup commands does not produce blank pages.
    if (!pageOpen || page.marked) return;
    page.paperCode = paperCode;
    page.orientation = orientation;
    page.duplex = duplex;
    page.unit = unit;
    page.resolution = rasterRes;
    page.copies = copies;
    PaperGeometry(page);
    page.topMargin = TopMarginDots();
    SyncFrame();
  }

  // Ends the page, fixes its side and sheet, and stores it in the job. With eject false, an
  // unmarked page is left open and not counted, so resets and the end of the job do not add blank
  // pages. The raster is ended first because its image belongs on this page and is added only
  // while the page is open.
  void ClosePage(bool eject) {
    EndRaster();
    if (!pageOpen) return;
    if (!eject && !page.marked) return;
    // A registration change after the last drawing is still recorded, as a sub-page with nothing
    // on it. If nothing has been drawn in the current sub-page, no extra one is added.
    if (regPending && subDrawn > 0) page.subPages.push_back(SubPage{regU, regZ, pos});
    regPending = false;
    page.endOffset = pos;
    // The side it prints on: a new sheet unless it is the back of a duplex sheet.
    if (forceBack) {
      // A page forced to the back takes a sheet of its own, whose front stays without a page.
      ++sheetCounter;
      page.side = 1;
    } else if (duplex == 0 || newSheet || nextSide == 0) {
      ++sheetCounter;
      page.side = 0;
    } else {
      page.side = 1;
    }
    page.sheet = sheetCounter;
    page.duplex = duplex;
    forceBack = false;
    newSheet = false;
    // Alternates front and back in duplex. Three pages in a row land on sheet 0 front, sheet 0
    // back and sheet 1 front; with duplex off this stays 0 and each page takes a new sheet.
    nextSide = duplex != 0 && page.side == 0 ? 1 : 0;
    // Must follow the choice of side, since ToSheet mirrors the registration offsets on backs. The
    // positions worked out while drawing were made before the side was known.
    PlaceOnSheet(page);
    job.pages.push_back(page);
    pageOpen = false;
    runOpen = false;
    // A new page starts at the top: the cursor goes to the top margin.
    cx = 0;
    cy = 0;
  }

  // The page and sub-page for a drawing.
  int DrawTarget() {
    // Opens the page if needed, marks it as drawn on, settles any waiting registration change and
    // returns the sub-page index the drawing belongs to. Call it once per drawing and before using
    // page, as the call may have just created it.
    OpenPage();
    page.marked = true;
    if (regPending) {
      SubPage& last = page.subPages.back();
      // With nothing drawn in the current sub-page, its offsets are simply replaced. After a
      // drawing, different offsets start a new sub-page, while equal ones change nothing. So U and
      // Z commands before each N-up cell give one sub-page per cell, not one per command.
      if (subDrawn == 0) {
        last.registrationU = regU, last.registrationZ = regZ, last.offset = pos;
      } else if (last.registrationU != regU || last.registrationZ != regZ) {
        page.subPages.push_back(SubPage{regU, regZ, pos});
        subDrawn = 0;
      }
      regPending = false;
    }
    ++subDrawn;
    return static_cast<int>(page.subPages.size()) - 1;
  }

  // PCL cursor (in the print direction) to logical page coordinates.
  // The logical page size and top margin in force.
  void Geometry(double& W, double& L, double& tm) const {
    // Uses the open page's own geometry, as the settings may have moved on since it was marked.
    // With no page open it computes the same values on a temporary Page, so that a cursor command
    // does not open a page.
    if (pageOpen) {
      W = page.logicalWidth, L = page.logicalLength, tm = page.topMargin;
      return;
    }
    Page p;
    p.paperCode = paperCode, p.orientation = orientation, p.unit = unit;
    PaperGeometry(p);
    W = p.logicalWidth, L = p.logicalLength, tm = TopMarginDots();
  }

  // Cursor positions are kept in the print direction's coordinates: x from
  // the left edge, y from the top margin in direction 0, from the direction's
  // top edge otherwise.
  Point CursorToLogical(double x, double y) const { return CursorToLogical(x, y, printDirection); }
  // For upright Letter at 300 units per inch W is 2400, L is 3300 and the default top margin 150.
  // Cursor (100, 200) then maps to (100, 350) in direction 0, (200, 3200) in 90, (2300, 3100) in
  // 180 and (2200, 100) in 270.
  Point CursorToLogical(double x, double y, int direction) const {
    double W, L, tm;
    Geometry(W, L, tm);
    switch (direction) {
      case 90: return Point{y, L - x};
      case 180: return Point{W - x, L - y};
      case 270: return Point{W - y, x};
      default: return Point{x, y + tm};
    }
  }
  // The exact inverse of CursorToLogical for the same direction, so the two switches have to
  // change together. In direction 90, with a logical length of 3300, (200, 3200) comes back as
  // (100, 200).
  Point LogicalToCursor(Point l, int direction) const {
    double W, L, tm;
    Geometry(W, L, tm);
    switch (direction) {
      case 90: return Point{L - l.y, l.x};
      case 180: return Point{W - l.x, L - l.y};
      case 270: return Point{l.y, W - l.x};
      default: return Point{l.x, l.y - tm};
    }
  }

  Place PlaceOf(Point logical, int sub) const {
    return Place{logical, page.ToSheet(logical, sub)};
  }

  // Sheet positions once the side is known (a back side mirrors the
  // registration offsets).
  static void PlaceOnSheet(Page& p) {
    // Recomputes sheet positions from the page positions, which are the ones to trust until now.
    // Each glyph's direction is taken as the difference of two mapped points, so paper offsets and
    // registration cancel and only the turn remains.
    for (TextRun& r : p.text)
      for (Glyph& g : r.glyphs) {
        g.at.sheet = p.ToSheet(g.at.page, r.subPage);
        Point a = g.at.sheet, b2 = p.ToSheet(Point{g.at.page.x + g.pageDirection.x, g.at.page.y + g.pageDirection.y}, r.subPage);
        g.direction = Point{b2.x - a.x, b2.y - a.y};
      }
    for (Raster& r : p.rasters) {
      Point c1 = p.ToSheet(Point{r.page.left, r.page.top}, r.subPage);
      Point c2 = p.ToSheet(Point{r.page.right, r.page.bottom}, r.subPage);
      // A turned page can swap which corner is left or top, so the rectangle is sorted again after
      // mapping.
      r.sheet = Rect{std::min(c1.x, c2.x), std::min(c1.y, c2.y), std::max(c1.x, c2.x), std::max(c1.y, c2.y)};
      r.at.sheet = p.ToSheet(r.at.page, r.subPage);
    }
    for (Shape& s : p.shapes)
      for (size_t i = 0; i < s.pagePolygons.size(); ++i)
        for (size_t k = 0; k < s.pagePolygons[i].size(); ++k) s.polygons[i][k] = p.ToSheet(s.pagePolygons[i][k], s.subPage);
  }

  // Takes a snapshot for one drawing and resolves the foreground index to a colour at once. Later
  // palette commands therefore do not recolour what is already on the page.
  DrawState State() const {
    DrawState s = ds;
    s.patternId = patternId;
    auto it = palette.find(s.foreground);
    s.foregroundRgb = it != palette.end() ? it->second : 0;
    return s;
  }

  // ---- Reading ----
  void Run() {
    // The main loop. The hpgl flag is tested on each turn because an escape sequence can switch it
    // in either direction, and each branch has to move pos forward or throw.
    size_t n = b.size();
    // The job may begin with PJL.
    if (b.compare(0, 4, "@PJL") == 0) ReadPjl();
    while (pos < n) {
      // HP-GL/2 bytes must not reach ControlOrChar, which would print the instructions as text.
      if (hpgl) {
        ReadHpgl();
        continue;
      }
      unsigned char c = static_cast<unsigned char>(b[pos]);
      if (c == 0x1B) {
        ReadEscape();
        continue;
      }
      ++pos;
      ControlOrChar(c);
    }
    ClosePage(false);
  }

  // Handles single bytes outside escapes. Transparent print data goes straight to PrintChar
  // instead, so the same byte values there become glyphs.
  void ControlOrChar(unsigned char c) {
    switch (c) {
      case 0x0C:  // form feed
        // Opening first makes a form feed on an empty page yield a blank page; ClosePage has
        // nothing to store without an open page.
        OpenPage();
        ClosePage(true);
        return;
      case 0x0D:
        cx = 0;
        runOpen = false;
        return;
      case 0x0A:
        // Only the vertical position changes; the column is kept until a carriage return. Without
        // a motion index the step is 1/6 inch, 100 dots at 600 units per inch.
        cy += std::isnan(vmi) ? unit / 6.0 : vmi;
        runOpen = false;
        return;
      case 0x08:
        runOpen = false;
        return;
      case 0x09:
        runOpen = false;
        return;
      case 0x0E:
      case 0x0F:
      case 0x00:
        return;
      default:
        break;
    }
    if (c < 0x20) return;
    PrintChar(c);
  }

  // ---- PJL ----
  void ReadPjl() {
    // Reads PJL lines until PCL begins, leaving pos on the first byte that is not PJL. It ends
    // after an ENTER LANGUAGE line, at an escape other than the UEL, or at a byte that starts
    // neither white space nor an @PJL line. A line without its line feed fails.
    size_t n = b.size();
    while (pos < n) {
      if (b[pos] == 0x1B) {
        // The nine bytes are the escape, the percent sign, -12345 and X. One can follow another,
        // and each is counted.
        if (b.compare(pos, 9, "\x1b%-12345X") == 0) {
          ++job.uelCount;
          pos += 9;
          continue;
        }
        return;  // PCL without ENTER LANGUAGE
      }
      if (b[pos] == '\r' || b[pos] == '\n' || b[pos] == ' ' || b[pos] == '\t') {
        ++pos;
        continue;
      }
      if (b.compare(pos, 4, "@PJL") != 0) return;  // no PJL: the printer's default language
      size_t end = b.find('\n', pos);
      if (end == std::string::npos) Fail("PJL line without line end", pos);
      std::string line = b.substr(pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // The text is kept as written, with its line end removed; the upper-case copy made below
      // serves only to recognise the language switch. The offset is saved before pos moves on to
      // the next line.
      job.pjl.push_back(PjlLine{line, pos});
      pos = end + 1;
      std::string up = line;
      for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (up.find("ENTER LANGUAGE") != std::string::npos) {
        if (up.find("PCL") == std::string::npos) Fail("PJL enters a language other than PCL: " + line, pos);
        return;
      }
    }
  }

  // The page has to close before PJL is read, so that what was drawn belongs to the part of the
  // job before the UEL. PJL may follow directly, which is why the reader goes there and not back
  // to the PCL loop.
  void Uel() {
    ++job.uelCount;
    ClosePage(false);
    hpgl = false;
    ReadPjl();
  }

  // ---- PCL escapes ----
  static bool IsParamChar(unsigned char c) { return c >= 0x21 && c <= 0x2F; }
  // Lower-case range. A lower-case letter right after the first character is the group, whereas
  // one after a number ends that parameter.
  static bool IsGroupChar(unsigned char c) { return c >= 0x60 && c <= 0x7E; }

  void ReadEscape() {
    size_t start = pos;
    size_t n = b.size();
    if (pos + 1 >= n) Fail("escape at the end of the job", start);
    unsigned char c1 = static_cast<unsigned char>(b[pos + 1]);
    // Tested before the general parse, which would otherwise take the UEL as a percent command
    // with the value -12345 and the letter X.
    if (b.compare(pos, 9, "\x1b%-12345X") == 0) {
      pos += 9;
      Uel();
      return;
    }
    if (!IsParamChar(c1)) {
      pos += 2;
      TwoCharEscape(c1, start);
      return;
    }
    pos += 2;
    char group = 0;
    if (pos < n && IsGroupChar(static_cast<unsigned char>(b[pos]))) {
      // "(s", "*p" ...; but "(3@" or "(10U" have no group character.
      group = b[pos];
      ++pos;
    }
    // Each turn reads one parameter and runs it at once. ESC&l1o2A therefore acts as ESC&l1O
    // followed by ESC&l2A: a lower-case letter ends a parameter and keeps the group for the next,
    // an upper-case one ends the sequence. Errors give the start of the whole sequence.
    while (true) {
      Param p;
      if (pos >= n) Fail("escape sequence without its terminating character", start);
      if (b[pos] == '+' || b[pos] == '-') {
        p.sign = true;
      }
      size_t numStart = pos;
      if (b[pos] == '+' || b[pos] == '-') ++pos;
      bool digits = false;
      while (pos < n && std::isdigit(static_cast<unsigned char>(b[pos]))) ++pos, digits = true;
      if (pos < n && b[pos] == '.') {
        ++pos;
        while (pos < n && std::isdigit(static_cast<unsigned char>(b[pos]))) ++pos, digits = true;
      }
      if (digits) {
        p.hasValue = true;
        p.value = std::strtod(b.substr(numStart, pos - numStart).c_str(), nullptr);
      } else if (pos != numStart) {
        Fail("escape sequence with a sign but no number", start);
      }
      if (pos >= n) Fail("escape sequence without its terminating character", start);
      unsigned char t = static_cast<unsigned char>(b[pos]);
      if (t >= 0x60 && t <= 0x7E) {
        // Lower-case endings are folded to upper case here, so Command and its helpers compare
        // with capitals only.
        p.letter = static_cast<char>(t - 0x20);
        p.last = false;
      } else if (t >= 0x40 && t <= 0x5E) {
        p.letter = static_cast<char>(t);
        p.last = true;
      } else {
        Fail("bad character in escape sequence", pos);
      }
      // pos has to be past the letter before Command runs, because commands with data read their
      // bytes from pos.
      ++pos;
      Command(static_cast<char>(c1), group, p, start);
      if (p.last) return;
      if (hpgl) return;  // ESC%#B inside a combined escape
    }
  }

  void TwoCharEscape(unsigned char c, size_t start) {
    switch (c) {
      case 'E':
        Reset();
        return;
      case '9':  // clear horizontal margins
      case '=':  // half line feed
      case 'Y':
      case 'Z':
        return;
      default:
        Unknown("ESC" + std::string(1, static_cast<char>(c)));
        (void)start;
        return;
    }
  }

  void Reset() {
    // Comes before the settings are changed: closing uses the unit and duplex mode the page was
    // drawn with.
    ClosePage(false);
    ++job.resets;
    unit = 300;
    rasterRes = 75;
    paperCode = 2;
    orientation = 0;
    printDirection = 0;
    lpi = 6;
    topMarginLines = -1;
    cx = cy = 0;
    hmi = vmi = kNaN;
    frameSet = false;
    anchorSet = false;
    regU = regZ = 0;
    regPending = false;
    copies = 1;
    duplex = 0;
    newSheet = true;
    nextSide = 0;
    font = FontSelection();
    ds = DrawState();
    patternId = 0;
    colourSpace = -1;
    simpleColour = 0;
    palette.clear();
    compression = 0;
    srcWidth = srcHeight = 0;
    destWdp = destHdp = 0;
    for (auto it = fonts.begin(); it != fonts.end();) {
      // Permanent fonts survive a reset. Looking up an id that was never given a status inserts
      // false, so fonts are temporary unless the job says otherwise. erase returns the next
      // iterator, which keeps the loop valid.
      if (!permanentFont[it->first]) it = fonts.erase(it);
      else ++it;
    }
    patterns.clear();
    HpglDefaults(true);
    hpgl = false;
    runOpen = false;
  }

  // Data that follows a command: its byte count.
  std::string Data(const Param& p, size_t start) {
    // Returns the bytes after the command and moves pos past them. The count must be a whole
    // number that is not negative; a command without a number has an empty block. The size is
    // compared as a double first, because converting a double too large for size_t is undefined.
    if (p.value < 0 || (p.hasValue && p.value != std::floor(p.value))) Fail("bad byte count", start);
    if (p.value > static_cast<double>(b.size() - pos))
      Fail("data block runs past the end of the job (" + Num(p.value) + " bytes)", start);
    size_t count = static_cast<size_t>(p.value);
    if (count > b.size() - pos) Fail("data block runs past the end of the job (" + std::to_string(count) + " bytes)", start);
    std::string d = b.substr(pos, count);
    pos += count;
    return d;
  }

  static std::string Name(char c1, char group, const Param& p) {
    std::string s = "ESC";
    s += c1;
    if (group) s += group;
    s += p.letter;
    return s;
  }

  // Carries out one parameter of an escape sequence. Branches that know the command return; those
  // that break fall through to the end, where the command is listed as unknown and any data it
  // carries is skipped.
  void Command(char c1, char group, const Param& p, size_t start) {
    double v = p.value;
    int iv = Int(v);
    switch (c1) {
      case '%':
        if (group == 0 && p.letter == 'B') {
          // An open image ends here, so its size and the cursor below it are settled before
          // HP-GL/2 drawing adds to the same page.
          EndRaster();
          hpgl = true;
          runOpen = false;
          return;
        }
        if (group == 0 && p.letter == 'A') {
          hpgl = false;
          return;
        }
        break;
      case '&':
        switch (group) {
          case 'u':
            if (p.letter == 'D') {
              if (iv > 0) unit = iv;
              PageSettingsChanged();
              return;
            }
            break;
          case 'l':
            switch (p.letter) {
              case 'A':
                // The marked page goes out before the new size is stored. An unmarked page is not
                // ejected but takes on the new size through PageSettingsChanged. The frame, its
                // anchor and the top margin return to defaults because they were relative to the
                // old page.
                if (pageOpen && page.marked) ClosePage(true);
                newSheet = true;
                paperCode = iv;
                frameSet = false, anchorSet = false;
                topMarginLines = -1;
                PageSettingsChanged();
                return;
              case 'O':
                // Unlike a paper change this does not ask for a new sheet, so the two sides of a
                // duplex sheet may have different orientations.
                if (pageOpen && page.marked) ClosePage(true);
                orientation = iv & 3;
                frameSet = false, anchorSet = false;
                topMarginLines = -1;
                PageSettingsChanged();
                return;
              case 'D':
                // Sets the line step along with the density: 8 lines per inch at 600 units per
                // inch give a step of 75 dots.
                if (v > 0) lpi = v, vmi = unit / v;
                return;
              case 'C':
                // The value counts 1/48 inch. Eight of them at 600 units per inch are 100 dots,
                // the same as 6 lines per inch.
                vmi = v * unit / 48.0;
                return;
              case 'E':
                topMarginLines = iv;
                PageSettingsChanged();
                return;
              case 'F':
                return;  // text length
              case 'S':
                if (pageOpen && page.marked) ClosePage(true);
                newSheet = true;
                duplex = iv;
                PageSettingsChanged();
                return;
              case 'U':
                regU = v;
                // Only noted here. DrawTarget applies it, so a drawing made before this command
                // keeps its old offset.
                regPending = true;
                return;
              case 'Z':
                regZ = v;
                regPending = true;
                return;
              case 'X':
                copies = iv;
                if (pageOpen) page.copies = iv;
                return;
              case 'H':
                if (pageOpen && page.marked) ClosePage(true);
                // Zero only ejects the current page. Another value also starts a new sheet and
                // opens the page at once, since the tray is stored on the page itself.
                if (iv != 0) {
                  newSheet = true;
                  OpenPage();
                  page.tray = iv;
                }
                return;
              case 'G':
                OpenPage();
                page.bin = iv;
                return;
              case 'L':  // perforation skip
                return;
              default:
                break;
            }
            break;
          case 'a':
            switch (p.letter) {
              case 'P': {
                // The cursor stays where it is on the page; only its
                // coordinates turn with the direction.
                int d = ((iv % 360) + 360) % 360;
                if (d % 90) return;  // not a multiple of 90: ignored
                // The logical position has to be taken while printDirection still holds the old
                // value, then expressed in the new direction. Swapping these steps would move the
                // cursor on the paper.
                Point l = CursorToLogical(cx, cy);
                printDirection = d;
                Point c = LogicalToCursor(l, d);
                cx = c.x, cy = c.y;
                runOpen = false;
                return;
              }
              case 'G':
                if (pageOpen && page.marked) ClosePage(true);
                if (iv == 1) newSheet = true, forceBack = false;
                // Forces a back only when the next page would otherwise be a front. If the sheet's
                // back is already next, the normal duplex order reaches it, and forcing it would
                // waste a sheet.
                if (iv == 2 && (newSheet || nextSide == 0)) forceBack = true;
                return;
              case 'H':
                // Decipoints, against the dots of ESC*p#X. At 600 units per inch 720 is 600 dots,
                // and +72 moves 60 dots to the right.
                cx = p.sign ? cx + v * unit / 720.0 : v * unit / 720.0;
                runOpen = false;
                return;
              case 'V':
                cy = p.sign ? cy + v * unit / 720.0 : v * unit / 720.0;
                runOpen = false;
                return;
              case 'C':
              case 'R':
              case 'L':
              case 'M':
                runOpen = false;
                return;
              default:
                break;
            }
            break;
          case 'n':
            if (p.letter == 'W') {
              std::string d = Data(p, start);
              // A block that begins with x carries a page type, stored without that letter. Other
              // blocks are consumed and dropped.
              if (!d.empty() && d[0] == 'x') {
                OpenPage();
                page.pageTypes.push_back(d.substr(1));
              }
              return;
            }
            break;
          case 'p':
            if (p.letter == 'X') {
              std::string d = Data(p, start);
              // Transparent data: each byte is printed as a character, including values such as
              // 0x0C that would act as control codes elsewhere.
              for (unsigned char ch : d) PrintChar(ch);
              return;
            }
            if (p.letter == 'I' || p.letter == 'C' || p.letter == 'S') return;  // palette control
            break;
          case 'b':
            if (p.letter == 'W') {
              // The block is read only to step over it; left in place, its bytes would be taken
              // for text and commands.
              Data(p, start);
              return;
            }
            if (p.letter == 'M') return;  // monochrome print mode
            break;
          case 'k':
            // The value counts 1/120 inch: 12 of them at 600 units per inch are 60 dots, or ten
            // characters an inch.
            if (p.letter == 'H') hmi = v * unit / 120.0;
            runOpen = false;
            return;
          case 'd':
          case 's':
          case 'f':
            runOpen = false;
            return;
          default:
            break;
        }
        break;
      case '*':
        if (PclStar(group, p, start)) return;
        break;
      case '(':
      case ')':
        if (FontCommand(c1, group, p, start)) return;
        break;
      default:
        break;
    }
    // Unknown: data-carrying commands skip their data.
    if (p.letter == 'W' || (c1 == '&' && group == 'p' && p.letter == 'X')) Data(p, start);
    Unknown(Name(c1, group, p));
  }

  // Handles the ESC* family. It returns true when the command is known, even if it has no effect
  // here, and false to have Command report it.
  bool PclStar(char group, const Param& p, size_t start) {
    double v = p.value;
    int iv = Int(v);
    switch (group) {
      case 'p':
        if (p.letter == 'X') {
          double d = v;  // PCL units are dots of the unit of measure
          cx = p.sign ? cx + d : d;
          runOpen = false;
          EndRaster();
          return true;
        }
        if (p.letter == 'Y') {
          cy = p.sign ? cy + v : v;
          runOpen = false;
          EndRaster();
          return true;
        }
        if (p.letter == 'P') return true;  // palette push/pop
        return false;
      case 'c':
        switch (p.letter) {
          // A new picture frame defaults the HP-GL/2 scaling points and
          // the clip window.
          case 'X':
            // The size is kept in decipoints and converted by SyncFrame and FrameWplu. P2 is the
            // far corner of the frame, so it has to be recomputed after the new size is stored.
            frameWdp = v;
            frameSet = true;
            SyncFrame();
            ResetP1P2();
            windowOn = false;
            return true;
          case 'Y':
            frameHdp = v;
            frameSet = true;
            SyncFrame();
            ResetP1P2();
            windowOn = false;
            return true;
          case 'T':
            // The anchor is stored in logical page dots, so later cursor moves or a new print
            // direction leave the frame where it is.
            anchor = CursorToLogical(cx, cy);
            anchorSet = true;
            SyncFrame();
            windowOn = false;
            return true;
          case 'K':
          case 'L':
            return true;  // HP-GL/2 plot size
          case 'D':
            // The id that later downloads and font control act on. It does not select the font for
            // printing; ESC(#X does that.
            fontId = iv;
            return true;
          case 'E':
            charCode = iv;
            return true;
          case 'F':
            FontControl(iv);
            return true;
          case 'G':
            patternId = iv;
            return true;
          case 'W': {
            std::string d = Data(p, start);
            DownloadPattern(d, start);
            return true;
          }
          case 'Q':
            if (iv == 0 || iv == 1) patterns.clear();
            else if (iv == 2) patterns.erase(patternId);
            return true;
          case 'A':
          case 'B':
          case 'H':
          case 'V':
          case 'P':
            return true;  // rectangle area fill (not drawn by the driver)
          default:
            return false;
        }
      case 'l':
        if (p.letter == 'O') {
          ds.rop = iv;
          return true;
        }
        if (p.letter == 'W') {
          Data(p, start);
          return true;
        }
        return false;
      case 'v':
        switch (p.letter) {
          case 'N':
            // Zero means transparent, so the flag is the opposite of the number sent.
            ds.sourceTransparent = iv == 0;
            return true;
          case 'O':
            ds.patternTransparent = iv == 0;
            return true;
          case 'T':
            ds.patternKind = iv;
            return true;
          case 'S':
            ds.foreground = iv;
            return true;
          case 'A':
            colourComp[0] = v;
            return true;
          case 'B':
            colourComp[1] = v;
            return true;
          case 'C':
            colourComp[2] = v;
            return true;
          case 'I': {
            // Rounds and limits a component to one byte, so that shifting it into the packed
            // colour cannot spill into its neighbours.
            auto c = [](double x) { return static_cast<uint32_t>(std::clamp(std::lround(x), 0L, 255L)); };
            uint32_t r = c(colourComp[0]), g = c(colourComp[1]), bl = c(colourComp[2]);
            // CMY components are complements of RGB ones: 0, 255, 255 becomes 255, 0, 0 and is
            // stored as 0xFF0000.
            if (colourSpace == 1) r = 255 - r, g = 255 - g, bl = 255 - bl;
            palette[iv] = (r << 16) | (g << 8) | bl;
            // The components start again from zero, so an entry defined with fewer than three of
            // them does not inherit values from the one before.
            colourComp[0] = colourComp[1] = colourComp[2] = 0;
            return true;
          }
          case 'W': {
            std::string d = Data(p, start);
            // Six bytes are read by position below: colour space, pixel encoding, bits per index
            // and bits for each of the three primaries. Longer blocks are accepted and the rest is
            // ignored.
            if (d.size() < 6) Fail("configure image data shorter than 6 bytes", start);
            colourSpace = static_cast<unsigned char>(d[0]);
            pixelEncoding = static_cast<unsigned char>(d[1]);
            bitsPerIndex = static_cast<unsigned char>(d[2]);
            for (int i = 0; i < 3; ++i) bitsPerPrimary[i] = static_cast<unsigned char>(d[3 + i]);
            // The two ways of choosing colour exclude each other, so each clears the other's
            // setting. The palette is rebuilt last, because its contents depend on the fields just
            // set.
            simpleColour = 0;
            DefaultPalette();
            return true;
          }
          default:
            return false;
        }
      case 'r':
        switch (p.letter) {
          case 'A':
            StartRaster(iv);
            return true;
          case 'S':
            srcWidth = iv;
            return true;
          case 'T':
            srcHeight = iv;
            return true;
          case 'B':
          case 'C':
            EndRaster();
            // Both endings close the image, but only this one also returns the compression to
            // uncompressed rows.
            if (p.letter == 'C') compression = 0;
            return true;
          case 'F':
            return true;
          case 'U':
            simpleColour = iv;
            colourSpace = -1;
            DefaultPalette();
            return true;
          default:
            return false;
        }
      case 't':
        switch (p.letter) {
          case 'R':
            if (iv > 0) rasterRes = iv;
            PageSettingsChanged();
            return true;
          case 'H':
            destWdp = v;
            return true;
          case 'V':
            destHdp = v;
            return true;
          case 'J':
          case 'I':
            return true;
          default:
            return false;
        }
      case 'b':
        switch (p.letter) {
          case 'M':
            compression = iv;
            return true;
          case 'W':
          case 'V': {
            std::string d = Data(p, start);
            RasterData(d, p.letter == 'V', start);
            return true;
          }
          case 'Y':
            if (!rasterOpen) StartRaster(0, true);
            // The count comes from the job and may be huge, so the size limit is checked before
            // any row is added.
            RowsFit(iv);
            for (int i = 0; i < iv && i < 100000; ++i) AddRow(std::vector<std::vector<uint8_t>>());
            // Blank rows count as rows of zero bytes for delta-row data, so the next such row must
            // build on zeros and not on the last printed row.
            for (auto& s : seed) std::fill(s.begin(), s.end(), 0);
            return true;
          default:
            return false;
        }
      case 'o':
        if (p.letter == 'W') {
          Data(p, start);
          return true;
        }
        return false;
      case 'm':
      case 'i':
        if (p.letter == 'W') {
          Data(p, start);
          return true;
        }
        return false;
      default:
        return false;
    }
  }

  // ---- Fonts ----
  bool FontCommand(char c1, char group, const Param& p, size_t start) {
    // Selects fonts and receives downloads; it returns false for commands it does not know.
    // Changes are made on a copy and stored only when the letter is recognised, so an unknown
    // attribute leaves the font as it was.
    double v = p.value;
    int iv = Int(v);
    if (group == 's') {
      if (p.letter == 'W') {
        std::string d = Data(p, start);
        if (c1 == ')') DownloadFontHeader(d, start);
        else DownloadChar(d, start);
        return true;
      }
      // The secondary font is accepted and ignored: printing uses the primary font only.
      if (c1 == ')') return true;  // secondary font attributes
      runOpen = false;
      FontSelection f = font;
      // Naming any attribute leaves the soft font and goes back to selection by attributes,
      // keeping the spacing, pitch and height last in force.
      f.softFont = false;
      f.id = -1;
      switch (p.letter) {
        case 'P': f.spacing = iv; break;
        case 'H': f.pitch = v; break;
        case 'V': f.height = v; break;
        case 'S': f.style = iv; break;
        case 'B': f.weight = iv; break;
        case 'T': f.typeface = iv; break;
        case 'Q': return true;
        default: return false;
      }
      font = f;
      hmi = FontHmi();
      return true;
    }
    if (group != 0) return false;
    if (c1 == ')') {
      // secondary font: symbol set or id
      return true;
    }
    runOpen = false;
    if (p.letter == 'X') {
      font.softFont = true;
      font.id = iv;
      // An id that was never downloaded is still selected; its characters are then printed without
      // a known advance. For a known font, 50 dots at 300 per inch give a height of 12 points, and
      // a pitch of 30 dots gives 10 characters an inch.
      auto it = fonts.find(iv);
      if (it != fonts.end()) {
        const SoftFont& sf = it->second;
        font.spacing = sf.spacing;
        font.height = sf.heightDots > 0 ? sf.heightDots * 72.0 / sf.yResolution : font.height;
        font.pitch = sf.pitchDots > 0 ? sf.xResolution / sf.pitchDots : font.pitch;
      }
      hmi = FontHmi();
      return true;
    }
    if (p.letter == '@') return true;  // default font
    // A symbol set: number and letter.
    char buf[32];
    // Puts the symbol set back into the form the job wrote, so ESC(10U is stored as 10U.
    std::snprintf(buf, sizeof buf, "%d%c", iv, p.letter);
    font.symbolSet = buf;
    font.softFont = false;
    font.id = -1;
    hmi = FontHmi();
    return true;
  }

  // The horizontal motion index a font selection sets: a soft font's pitch
  // field (its default escapement), a fixed-pitch font's pitch.
  double FontHmi() const {
    // NaN tells PrintChar that the font has no single step. A bitmap soft font with a pitch of 30
    // dots at 300 per inch moves 60 dots at 600 units per inch. Header formats 15 and 16 are left
    // out because their widths come from the glyph tables.
    if (font.softFont) {
      auto it = fonts.find(font.id);
      if (it == fonts.end() || it->second.pitchDots <= 0) return kNaN;
      if (it->second.headerFormat == 15 || it->second.headerFormat == 16) return kNaN;
      return it->second.pitchDots * unit / it->second.xResolution;
    }
    if (font.spacing == 0 && font.pitch > 0) return unit / font.pitch;
    return kNaN;
  }

  // Carries out font management on the id set by ESC*c#D. Operation 0 deletes all fonts, 1 the
  // temporary ones, 2 the current id, 3 one character of it, 4 and 5 mark it temporary or
  // permanent, and 6 copies the selected soft font to it. Deleting does not change what pages
  // already hold.
  void FontControl(int op) {
    switch (op) {
      case 0:
        fonts.clear();
        permanentFont.clear();
        return;
      case 1:
        for (auto it = fonts.begin(); it != fonts.end();) {
          if (!permanentFont[it->first]) it = fonts.erase(it);
          else ++it;
        }
        return;
      case 2:
        fonts.erase(fontId);
        permanentFont.erase(fontId);
        return;
      case 3:
        if (fonts.count(fontId)) fonts[fontId].chars.erase(charCode);
        return;
      case 4:
        permanentFont[fontId] = false;
        return;
      case 5:
        permanentFont[fontId] = true;
        return;
      case 6:
        if (font.softFont && fonts.count(font.id)) {
          SoftFont copy = fonts[font.id];
          copy.id = fontId;
          fonts[fontId] = copy;
        }
        return;
      default:
        return;
    }
  }

  // Reads two bytes, high byte first. There is no range check, so callers must make sure that at +
  // 1 lies inside the data.
  static int U16(const std::string& d, size_t at) {
    return (static_cast<unsigned char>(d[at]) << 8) | static_cast<unsigned char>(d[at + 1]);
  }
  static int I16(const std::string& d, size_t at) {
    int v = U16(d, at);
    // Turns the upper half of the range negative: 0xFFFE becomes -2.
    return v >= 0x8000 ? v - 0x10000 : v;
  }
  static uint32_t U32(const std::string& d, size_t at) {
    return (static_cast<uint32_t>(U16(d, at)) << 16) | static_cast<uint32_t>(U16(d, at + 2));
  }

  void DownloadFontHeader(const std::string& d, size_t start) {
    // This length covers the fixed fields read below, of which the name at bytes 48 to 63 is the
    // last. Header formats with further fields check for them separately.
    if (d.size() < 64) Fail("font header shorter than 64 bytes", start);
    SoftFont f;
    f.id = fontId;
    f.headerOffset = start;
    f.headerFormat = static_cast<unsigned char>(d[2]);
    f.fontType = static_cast<unsigned char>(d[3]);
    f.baseline = U16(d, 6);
    f.cellWidth = U16(d, 8);
    f.cellHeight = U16(d, 10);
    f.orientation = static_cast<unsigned char>(d[12]);
    f.spacing = static_cast<unsigned char>(d[13]);
    f.symbolSet = U16(d, 14);
    // Pitch and height are stored in quarter dots: 120 means 30 dots.
    f.pitchDots = U16(d, 16) / 4.0;
    f.heightDots = U16(d, 18) / 4.0;
    size_t nameAt = 48;
    f.name = d.substr(nameAt, 16);
    while (!f.name.empty() && (f.name.back() == '\0' || f.name.back() == ' ')) f.name.pop_back();
    if (f.headerFormat == 20) {
      if (d.size() < 68) Fail("resolution-specified font header shorter than 68 bytes", start);
      f.xResolution = U16(d, 64);
      f.yResolution = U16(d, 66);
    } else if (f.headerFormat == 15 || f.headerFormat == 16) {
      // Scalable: the master resolution and the segments.
      f.xResolution = f.yResolution = U16(d, 64 < d.size() - 1 ? 64 : 0);
      ReadTrueTypeSegments(f, d, start);
    }
    // Selecting the font and computing advances divide by these resolutions, so they must not stay
    // zero.
    if (f.xResolution <= 0) f.xResolution = 300;
    if (f.yResolution <= 0) f.yResolution = 300;
    // A new header replaces the font under this id together with its characters. The copy in
    // job.fonts is taken before any character arrives and stays without them; the characters are
    // in the map and in the glyphs printed from it.
    fonts[fontId] = f;
    job.fonts.push_back(f);
  }

  // Segmented font data: the "GT" segment carries TrueType tables; take the
  // advance widths (hmtx) and units per em (head) from it.
  void ReadTrueTypeSegments(SoftFont& f, const std::string& d, size_t start) {
    // The first two bytes give the header size, and the segments start right after it. Each has a
    // two-byte id and a size of two bytes, or four in format 16. An id of 0xFFFF ends the list,
    // and a segment longer than the remaining data fails.
    size_t headerSize = static_cast<size_t>(U16(d, 0));
    if (headerSize < 64 || headerSize > d.size()) Fail("scalable font header size out of range", start);
    size_t at = headerSize;
    bool big = f.headerFormat == 16;
    while (at + 4 <= d.size()) {
      int id = U16(d, at);
      size_t size;
      if (big) {
        if (at + 6 > d.size()) break;
        size = U32(d, at + 2);
        at += 6;
      } else {
        size = static_cast<size_t>(U16(d, at + 2));
        at += 4;
      }
      if (id == 0xFFFF) break;
      if (size > d.size() - at) Fail("font segment runs past its header", start);
      if (id == (('G' << 8) | 'T')) ReadTables(f, d.substr(at, size));
      at += size;
    }
  }

  void ReadTables(SoftFont& f, const std::string& t) {
    // Walks the TrueType table directory: 12 bytes of header, then 16 bytes per table with the
    // tag, a checksum, the offset and the length. Tables that do not fit are passed over, which
    // leaves the advances unknown instead of failing the job.
    if (t.size() < 12) return;
    int count = U16(t, 4);
    // Zero stands for not found. That is unambiguous because offset 0 is the directory's own
    // header.
    size_t hmtx = 0, hmtxLen = 0, hhea = 0, head = 0;
    for (int i = 0; i < count; ++i) {
      size_t e = 12 + 16 * static_cast<size_t>(i);
      if (e + 16 > t.size()) return;
      std::string tag = t.substr(e, 4);
      size_t off = U32(t, e + 8), len = U32(t, e + 12);
      if (off > t.size() || len > t.size() - off) continue;
      if (tag == "hmtx") hmtx = off, hmtxLen = len;
      if (tag == "hhea" && len >= 36) hhea = off;
      if (tag == "head" && len >= 20) head = off;
    }
    if (head) f.unitsPerEm = U16(t, head + 18);
    if (hmtx && hhea) {
      // Each full entry of hmtx has four bytes, of which the first two are the advance. Glyphs
      // after the last full entry get no advance here, and text set in them has an unknown width.
      int metrics = U16(t, hhea + 34);
      for (int g = 0; g < metrics && static_cast<size_t>(4 * g + 2) <= hmtxLen; ++g)
        f.advanceByGlyph[g] = U16(t, hmtx + 4 * static_cast<size_t>(g));
    }
  }

  // Stores one character of the font named by fontId under charCode. Formats 4 and 15 are read in
  // detail; another format is listed as unknown but its entry is still stored, so the character
  // counts as downloaded.
  void DownloadChar(const std::string& d, size_t start) {
    auto it = fonts.find(fontId);
    if (d.size() < 2) Fail("character data shorter than 2 bytes", start);
    int format = static_cast<unsigned char>(d[0]);
    bool continuation = d[1] != 0;
    if (it == fonts.end()) {
      Unknown("character for a font not downloaded");
      return;
    }
    SoftFont& f = it->second;
    if (continuation) {
      auto c = f.chars.find(charCode);
      if (c != f.chars.end()) {
        // Continuation blocks have a two-byte header and then more bitmap. Only their length is
        // counted, which is enough to tell whether the bitmap is complete. A continuation for a
        // character that does not exist is ignored.
        c->second.dataBytes += d.size() - 2;
        size_t need = static_cast<size_t>((c->second.width + 7) / 8) * static_cast<size_t>(c->second.height);
        c->second.bitsComplete = c->second.dataBytes >= need;
      }
      return;
    }
    SoftChar ch;
    ch.code = charCode;
    ch.format = format;
    if (format == 4) {
      if (d.size() < 16) Fail("bitmap character descriptor shorter than 16 bytes", start);
      ch.charClass = static_cast<unsigned char>(d[3]);
      ch.left = I16(d, 6);
      ch.top = I16(d, 8);
      ch.width = U16(d, 10);
      ch.height = U16(d, 12);
      ch.deltaX = I16(d, 14) / 4.0;
      int descSize = static_cast<unsigned char>(d[2]);
      size_t dataStart = 2 + static_cast<size_t>(descSize);
      ch.dataBytes = d.size() > dataStart ? d.size() - dataStart : 0;
      // Rows are padded to whole bytes: a character 20 dots wide and 30 high needs 3 * 30 = 90
      // bytes.
      size_t need = static_cast<size_t>((ch.width + 7) / 8) * static_cast<size_t>(ch.height);
      if (ch.charClass == 1) ch.bitsComplete = ch.dataBytes >= need;
      else ch.bitsComplete = true;  // compressed class 2: not counted
    } else if (format == 15) {
      if (d.size() < 4) Fail("scalable character descriptor too short", start);
      ch.charClass = static_cast<unsigned char>(d[3]);
      int descSize = static_cast<unsigned char>(d[2]);
      size_t at = 2 + static_cast<size_t>(descSize);
      // class 15: data size (2), glyph id (2), glyph data
      if (at + 4 <= d.size()) ch.glyphId = U16(d, at + 2);
      ch.dataBytes = d.size() - std::min(d.size(), at);
      ch.bitsComplete = true;
    } else {
      Unknown("character format " + std::to_string(format));
    }
    f.chars[charCode] = ch;
  }

  void DownloadPattern(const std::string& d, size_t start) {
    // The pixels follow a header of 8 bytes, or of 12 when format 20 adds its own resolutions. The
    // whole size is checked before a pixel is read, so the loop below needs no further tests.
    if (d.size() < 8) Fail("pattern header shorter than 8 bytes", start);
    Pattern pt;
    pt.id = patternId;
    pt.format = static_cast<unsigned char>(d[0]);
    pt.bitsPerPixel = static_cast<unsigned char>(d[2]);
    pt.height = U16(d, 4);
    pt.width = U16(d, 6);
    size_t at = 8;
    if (pt.format == 20) {
      if (d.size() < 12) Fail("resolution-specified pattern header shorter than 12 bytes", start);
      pt.xResolution = U16(d, 8);
      pt.yResolution = U16(d, 10);
      at = 12;
    }
    int bpp = std::max(1, pt.bitsPerPixel);
    // These depths divide 8, so a pixel never crosses a byte boundary. The extraction below relies
    // on it.
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8) Fail("pattern with " + std::to_string(bpp) + " bits per pixel", start);
    size_t rowBytes = (static_cast<size_t>(pt.width) * bpp + 7) / 8;
    if (rowBytes * pt.height > d.size() - at) Fail("pattern data shorter than its size", start);
    pt.bits.assign(static_cast<size_t>(pt.width) * pt.height, 0);
    for (int y = 0; y < pt.height; ++y)
      for (int x = 0; x < pt.width; ++x) {
        size_t bit = static_cast<size_t>(x) * bpp;
        unsigned char byte = static_cast<unsigned char>(d[at + y * rowBytes + bit / 8]);
        // Pixels are packed from the high bit down. With 2 bits per pixel, pixel 1 starts at bit
        // 2, so the byte is shifted right by 8 - 2 - 2 = 4 and masked with 3. The result is stored
        // only as zero or not zero, for BlackFraction.
        int val = (byte >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1);
        pt.bits[static_cast<size_t>(y) * pt.width + x] = val != 0;
      }
    patterns[patternId] = pt;
    job.patterns.push_back(pt);
  }

  // ---- Text ----
  void PrintChar(unsigned char c) {
    // Prints one character at the cursor and moves the cursor on. Ending the raster comes first
    // because that may move the cursor below the image, and DrawTarget follows because the glyph
    // needs its sub-page and an open page.
    EndRaster();
    int sub = DrawTarget();
    if (!runOpen || page.text.empty()) {
      TextRun r;
      // Font, drawing state and direction are copied when a run begins, and later characters of
      // the run share them.
      r.font = font;
      r.subPage = sub;
      r.state = State();
      r.printDirection = printDirection;
      r.offset = pos - 1;
      if (font.softFont) {
        auto it = fonts.find(font.id);
        if (it != fonts.end()) {
          r.fontDownloaded = true;
          r.fontFormat = it->second.headerFormat;
          r.fontXResolution = it->second.xResolution;
          r.fontHeightDots = it->second.heightDots;
        }
      }
      page.text.push_back(r);
      runOpen = true;
    }
    TextRun& run = page.text.back();
    Glyph g;
    g.code = c;
    g.at = PlaceOf(CursorToLogical(cx, cy), sub);
    {
      // The direction is the step between two cursor places one dot apart. The page offsets cancel
      // out, leaving a unit vector on the logical page.
      Point a = CursorToLogical(cx, cy), b2 = CursorToLogical(cx + 1, cy);
      g.pageDirection = Point{b2.x - a.x, b2.y - a.y};
    }
    g.advance = kNaN;
    g.known = false;
    if (font.softFont) {
      auto it = fonts.find(font.id);
      if (it != fonts.end()) {
        const SoftFont& f = it->second;
        auto ch = f.chars.find(c);
        if (ch != f.chars.end()) {
          g.downloaded = true;
          g.ch = ch->second;
          if (ch->second.format == 4) {
            // Font dots become page dots: an advance of 25 at 300 per inch is 50 at 600 units per
            // inch.
            g.advance = ch->second.deltaX * unit / f.xResolution;
            g.known = true;
          } else if (ch->second.format == 15 && f.unitsPerEm > 0) {
            auto adv = f.advanceByGlyph.find(ch->second.glyphId);
            if (adv != f.advanceByGlyph.end()) {
              double heightPt = font.height;
              // The advance is a fraction of the em, scaled by the font height in dots. For 1024
              // of 2048 units at 12 points and 600 units per inch, that is half of 100, or 50
              // dots.
              g.advance = adv->second * heightPt * unit / 72.0 / f.unitsPerEm;
              g.known = true;
            }
          }
        } else if (c == ' ' && !std::isnan(hmi)) {
          // an undefined space moves by the motion index
          g.advance = hmi;
          g.known = true;
        }
      }
    } else if (font.spacing == 0 && !std::isnan(hmi)) {
      g.advance = hmi;
      g.known = true;
    } else if (opt.residentAdvance) {
      // Resident fonts have no widths in the job, so the caller may supply a function for them. It
      // may return NaN for a width it does not know, and the glyph then stays marked as unknown.
      double a = opt.residentAdvance(font, c, unit);
      if (!std::isnan(a)) g.advance = a, g.known = true;
    }
    run.glyphs.push_back(g);
    // The cursor advances in the print direction.
    cx += g.advance;
  }

  // ---- Raster ----
  void DefaultPalette() {
    // Rebuilds the palette from the colour mode, so the mode fields must be set beforehand. Bits
    // 0, 1 and 2 of the index stand for the first, second and third primary: index 3 is yellow in
    // RGB and, as the complement, blue in CMY.
    palette.clear();
    if (colourSpace < 0 && (simpleColour == 0 || simpleColour == 1)) {
      palette[0] = 0xFFFFFF;
      palette[1] = 0x000000;
      return;
    }
    bool cmy = colourSpace == 1 || simpleColour == -3;
    for (int i = 0; i < 8; ++i) {
      uint32_t r = (i & 1) ? 255 : 0, g = (i & 2) ? 255 : 0, bl = (i & 4) ? 255 : 0;
      if (cmy) r = 255 - r, g = 255 - g, bl = 255 - bl;
      palette[i] = (r << 16) | (g << 8) | bl;
    }
    if (colourSpace >= 0 && bitsPerIndex == 1 && !cmy) {
      palette[0] = 0x000000;
      palette[1] = 0xFFFFFF;
    }
  }

  // How many separate rows of bits make up one pixel row. At least one is returned for each mode,
  // which matters because seed gets one entry per plane, and RasterData and Adaptive index it
  // without checking that it is empty.
  int PlanesPerRow() const {
    if (colourSpace < 0) return simpleColour == 3 || simpleColour == -3 ? 3 : 1;
    if (pixelEncoding == 0) return std::max(1, bitsPerIndex);
    if (pixelEncoding == 2) return 3;
    return 1;
  }
  // Bits per pixel inside one plane. Encodings that send planes have one bit here, while encodings
  // that send whole pixels have all of them: 24 for three primaries of 8 bits.
  int BitsPerPlanePixel() const {
    if (colourSpace < 0) return 1;
    if (pixelEncoding == 1) return std::max(1, bitsPerIndex);
    if (pixelEncoding == 3) return bitsPerPrimary[0] + bitsPerPrimary[1] + bitsPerPrimary[2];
    return 1;
  }

  void StartRaster(int mode, bool implicit = false) {
    // The previous image must end before the cursor is read, because ending it may move the cursor
    // down.
    EndRaster();
    int sub = DrawTarget();
    rasterOpen = true;
    raster = Raster();
    raster.startMode = mode;
    rasterStartMode = mode;
    // Sizes, resolution and colour layout are copied now, so commands that change them later apply
    // to the next image.
    raster.declaredWidth = srcWidth;
    raster.declaredHeight = srcHeight;
    raster.destWidthDp = destWdp;
    raster.destHeightDp = destHdp;
    raster.resolution = rasterRes;
    raster.planes = PlanesPerRow();
    raster.bitsPerPixel = raster.planes * BitsPerPlanePixel();
    // Scaling needs a start mode that asks for it, at least one target dimension and a configured
    // colour space. Otherwise the pixels keep the size given by the raster resolution.
    raster.scaled = (mode == 2 || mode == 3) && (destWdp > 0 || destHdp > 0) && colourSpace >= 0;
    raster.subPage = sub;
    raster.state = State();
    raster.offset = pos;
    if (srcWidth < 0 || srcHeight < 0 || srcWidth > 200000 || srcHeight > 200000)
      Fail("raster source size out of range", pos);
    // Modes 1 and 3 start at the cursor, the others at the left edge of the print direction. The
    // vertical place comes from the cursor either way.
    double x = (mode == 1 || mode == 3) ? cx : 0;
    raster.at = PlaceOf(CursorToLogical(x, cy), sub);
    seed.assign(raster.planes, std::vector<uint8_t>());
    planesOfRow.clear();
    rowData.clear();
    rowsKept = rowWidth = 0;
    (void)implicit;
  }

  void RasterData(const std::string& d, bool plane, size_t start) {
    if (!rasterOpen) StartRaster(0, true);
    if (std::find(raster.compressions.begin(), raster.compressions.end(), compression) == raster.compressions.end())
      raster.compressions.push_back(compression);
    // Method 5 is a block of several rows with its own commands, so it cannot go through Decode as
    // a single row.
    if (compression == 5) {
      Adaptive(d, start);
      return;
    }
    size_t planeIndex = planesOfRow.size();
    // More planes than the mode has would run past seed, so they share the last entry.
    if (planeIndex >= seed.size()) planeIndex = seed.size() - 1;
    std::vector<uint8_t> row = Decode(d, compression, seed[planeIndex], start);
    seed[planeIndex] = row;
    planesOfRow.push_back(row);
    // A transfer with V adds one plane and a transfer with W completes the row. With three planes
    // the job sends V, V, W; the row is also complete as soon as V has delivered all the planes.
    if (!plane || static_cast<int>(planesOfRow.size()) >= raster.planes) {
      AddRow(planesOfRow);
      planesOfRow.clear();
    }
  }

  // Expands one row by methods 0 to 3 and throws for others. It does not change the seed; the
  // caller stores the result as the new one.
  std::vector<uint8_t> Decode(const std::string& d, int method, const std::vector<uint8_t>& seedRow, size_t start) {
    std::vector<uint8_t> out;
    size_t n = d.size();
    auto byte = [&](size_t i) { return static_cast<uint8_t>(d[i]); };
    switch (method) {
      case 0:
        out.assign(d.begin(), d.end());
        return out;
      case 1:
        // Pairs of a repeat count less one and a byte: 2 followed by 0xFF gives three bytes of
        // 0xFF. An odd last byte has no partner and is ignored.
        for (size_t i = 0; i + 1 < n; i += 2) out.insert(out.end(), byte(i) + 1u, byte(i + 1));
        return out;
      case 2:
        for (size_t i = 0; i < n;) {
          // The control byte is signed. From 0 to 127 it announces that many literal bytes plus
          // one; from -1 to -127 it repeats the next byte, so 0xFE, which is -2, repeats it three
          // times; -128 does nothing.
          int c = static_cast<int8_t>(byte(i++));
          if (c >= 0) {
            size_t k = static_cast<size_t>(c) + 1;
            if (k > n - i) Fail("compressed row: literal run past the row data", start);
            out.insert(out.end(), d.begin() + static_cast<long>(i), d.begin() + static_cast<long>(i + k));
            i += k;
          } else if (c != -128) {
            if (i >= n) Fail("compressed row: repeat without its byte", start);
            out.insert(out.end(), static_cast<size_t>(1 - c), byte(i++));
          }
        }
        return out;
      case 3: {
        // Starts from the previous row and replaces stretches of it, so an empty block repeats
        // that row unchanged.
        out = seedRow;
        size_t at = 0;
        for (size_t i = 0; i < n;) {
          uint8_t cmd = byte(i++);
          // The top three bits hold the byte count less one, the low five the distance from the
          // end of the last replacement. 0x41 means skip 1 byte and replace 3. A distance of 31 is
          // extended by the following bytes, up to and including the first that is not 255.
          size_t count = (cmd >> 5) + 1u;
          size_t offset = cmd & 31u;
          if (offset == 31) {
            while (true) {
              if (i >= n) Fail("delta row: offset runs past the row data", start);
              uint8_t more = byte(i++);
              offset += more;
              if (more != 255) break;
            }
          }
          at += offset;
          if (count > n - i) Fail("delta row: replacement bytes past the row data", start);
          // A replacement may reach past the previous row, which is why the row can grow; a gap in
          // between is filled with zeros.
          if (at + count > out.size()) out.resize(at + count, 0);
          for (size_t k = 0; k < count; ++k) out[at + k] = byte(i + k);
          i += count;
          at += count;
        }
        return out;
      }
      default:
        Fail("raster compression method " + std::to_string(method) + " not read", start);
    }
  }

  void Adaptive(const std::string& d, size_t start) {
    // Each entry has a command byte and a 16-bit count, high byte first. Commands 0 to 3 give a
    // row in that compression method, with the count as its length in bytes; 4 adds that many
    // blank rows and 5 repeats the last row that often. Only the first plane is used.
    size_t i = 0, n = d.size();
    while (i < n) {
      if (n - i < 3) Fail("adaptive compression: block header cut short", start);
      int cmd = static_cast<uint8_t>(d[i]);
      size_t count = (static_cast<size_t>(static_cast<uint8_t>(d[i + 1])) << 8) | static_cast<uint8_t>(d[i + 2]);
      i += 3;
      if (cmd <= 3) {
        if (count > n - i) Fail("adaptive compression: row past the block", start);
        std::vector<uint8_t> row = Decode(d.substr(i, count), cmd, seed[0], start);
        i += count;
        seed[0] = row;
        AddRow({row});
      } else if (cmd == 4) {
        RowsFit(static_cast<int>(count));
        for (size_t k = 0; k < count && k < 100000; ++k) AddRow({});
        std::fill(seed[0].begin(), seed[0].end(), 0);
      } else if (cmd == 5) {
        RowsFit(static_cast<int>(count));
        for (size_t k = 0; k < count && k < 100000; ++k) AddRow({seed[0]});
      } else {
        Fail("adaptive compression: bad row command", start);
      }
    }
  }

  // Refuses rows that would take the open raster past the reader's limit.
  void RowsFit(int more) {
    // Estimates the image before rows are added in bulk. Rows past a declared height are dropped
    // by AddRow and so do not count. With no declared height, 65535 rows of 800 pixels are 52
    // million pixels, over the limit of about 42 million. The product is taken as a double so that
    // it cannot overflow.
    double width = std::max({raster.declaredWidth, raster.widestRow, rowWidth, 1});
    int kept = raster.declaredHeight > 0 ? std::min(raster.declaredHeight, rowsKept + std::max(more, 0)) : rowsKept + std::max(more, 0);
    if (static_cast<double>(kept) * width > kMaxRasterPixels) Fail("raster image too large to read", pos);
  }

  // One row of all planes (empty: a white row).
  void AddRow(const std::vector<std::vector<uint8_t>>& planes) {
    // Converts one row from planes or packed pixels to RGB and appends it. Rows beyond the
    // declared height are counted but not stored, so the caller can see that the job sent too
    // many.
    if (!rasterOpen) return;
    ++raster.rowsSent;
    if (raster.declaredHeight > 0 && rowsKept >= raster.declaredHeight) {
      ++raster.rowsDropped;
      return;
    }
    int bpp = BitsPerPlanePixel();
    size_t maxBytes = 0;
    for (const auto& p : planes) maxBytes = std::max(maxBytes, p.size());
    // Counts the padding bits of the last byte as pixels, since the data does not say where the
    // row ends. Three bytes at one bit per pixel are 24 pixels; only a declared width can cut them
    // to 20.
    int pixels = static_cast<int>(maxBytes * 8 / static_cast<size_t>(bpp));
    // Trailing zero bytes are no pixels sent.
    raster.widestRow = std::max(raster.widestRow, pixels);
    int width = raster.declaredWidth > 0 ? raster.declaredWidth : pixels;
    if ((static_cast<double>(rowsKept) + 1) * std::max(width, raster.widestRow) > kMaxRasterPixels)
      Fail("raster image too large to read", pos);
    std::vector<uint32_t> row(static_cast<size_t>(width), 0xFFFFFF);
    // Reads a number from the bits, highest first. Bits past the end of the data read as zero, so
    // a row shorter than the image is completed with zero pixels.
    auto bitsAt = [](const std::vector<uint8_t>& p, size_t bit, int count) {
      uint32_t v = 0;
      for (int k = 0; k < count; ++k) {
        size_t bi = bit + static_cast<size_t>(k);
        int val = bi / 8 < p.size() ? (p[bi / 8] >> (7 - bi % 8)) & 1 : 0;
        v = (v << 1) | static_cast<uint32_t>(val);
      }
      return v;
    };
    for (int x = 0; x < width; ++x) {
      uint32_t colour = 0xFFFFFF;
      if (planes.empty()) {
        row[static_cast<size_t>(x)] = colour;
        continue;
      }
      if (colourSpace >= 0 && pixelEncoding == 3) {
        const auto& p = planes[0];
        uint32_t comp[3];
        size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bpp);
        for (int c = 0; c < 3; ++c) {
          int nb = bitsPerPrimary[c];
          uint32_t val = bitsAt(p, bit, nb);
          bit += static_cast<size_t>(nb);
          // Shifting a 32-bit value by 32 or more is undefined, hence the separate case. A 5-bit
          // component of 16 becomes 16 * 255 / 31 = 131.
          uint32_t maxv = nb >= 32 ? 0xFFFFFFFF : (1u << nb) - 1;
          comp[c] = maxv ? val * 255 / maxv : 0;
          if (colourSpace == 1) comp[c] = 255 - comp[c];
        }
        colour = (comp[0] << 16) | (comp[1] << 8) | comp[2];
      } else {
        uint32_t index = 0;
        if (colourSpace >= 0 && pixelEncoding == 1) {
          index = bitsAt(planes[0], static_cast<size_t>(x) * static_cast<size_t>(bpp), bpp);
        } else {
          // The first plane supplies the lowest bit of the index: a pixel set in planes 0 and 2
          // has index 5.
          for (size_t pl = 0; pl < planes.size() && pl < 32; ++pl)
            index |= bitsAt(planes[pl], static_cast<size_t>(x), 1) << pl;
        }
        // Plain black and white does not use the palette, which is empty after a reset.
        if (colourSpace < 0 && simpleColour == 0) {
          colour = index ? 0x000000 : 0xFFFFFF;
          } else {
          auto it = palette.find(static_cast<int>(index));
          colour = it != palette.end() ? it->second : 0;
        }
      }
      row[static_cast<size_t>(x)] = colour;
    }
    // Rows of an image without declared width may grow: lay the earlier
    // ones out again at the new width.
    if (width > rowWidth) {
      if (rowsKept > 0) {
        std::vector<uint8_t> wider(static_cast<size_t>(rowsKept) * width * 3, 255);
        for (int y = 0; y < rowsKept; ++y)
          std::copy_n(rowData.begin() + static_cast<long>(static_cast<size_t>(y) * rowWidth * 3),
                      static_cast<size_t>(rowWidth) * 3,
                      wider.begin() + static_cast<long>(static_cast<size_t>(y) * width * 3));
        rowData.swap(wider);
      }
      rowWidth = width;
    }
    for (int x = 0; x < rowWidth; ++x) {
      uint32_t c = x < width ? row[static_cast<size_t>(x)] : 0xFFFFFF;
      rowData.push_back(static_cast<uint8_t>(c >> 16));
      rowData.push_back(static_cast<uint8_t>(c >> 8));
      rowData.push_back(static_cast<uint8_t>(c));
    }
    ++rowsKept;
  }

  void EndRaster() {
    if (!rasterOpen) return;
    rasterOpen = false;
    if (!planesOfRow.empty()) {
      AddRow(planesOfRow);
      planesOfRow.clear();
    }
    Raster& r = raster;
    int width = rowWidth;
    int height = rowsKept;
    // Scaling stretches the declared height over the target, so missing rows must count; leaving
    // them out would stretch the rows that were sent.
    if (r.scaled && r.declaredHeight > height) height = r.declaredHeight;  // missing rows print white
    if (static_cast<double>(width) * height > kMaxRasterPixels) Fail("raster image too large to read", r.offset);
    r.width = width;
    r.height = height;
    rowData.resize(static_cast<size_t>(width) * height * 3, 255);
    r.rgb.swap(rowData);
    double w, h;
    if (r.scaled) {
      double dw = r.destWidthDp * unit / 720.0, dh = r.destHeightDp * unit / 720.0;
      // With only one target dimension, the other follows the proportions of the image. An image
      // of 200 by 100 pixels with a target height of 720 decipoints becomes 600 dots high and 1200
      // wide at 600 units per inch.
      if (dw <= 0 && width > 0) dw = dh * width / std::max(1, height);
      if (dh <= 0 && height > 0) dh = dw * height / std::max(1, width);
      w = dw, h = dh;
    } else {
      // Pixels at the raster resolution become page dots: 600 pixels at 300 per inch are 1200 dots
      // at 600 units per inch.
      w = width * static_cast<double>(unit) / r.resolution;
      h = height * static_cast<double>(unit) / r.resolution;
    }
    Point a = r.at.page;
    r.page = Rect{a.x, a.y, a.x + w, a.y + h};
    Point c1 = page.ToSheet(Point{r.page.left, r.page.top}, r.subPage);
    Point c2 = page.ToSheet(Point{r.page.right, r.page.bottom}, r.subPage);
    r.sheet = Rect{std::min(c1.x, c2.x), std::min(c1.y, c2.y), std::max(c1.x, c2.x), std::max(c1.y, c2.y)};
    // The image is moved out of raster here, so raster must not be read again before StartRaster
    // refills it. The height needed below is kept in a local variable.
    if (pageOpen) page.rasters.push_back(std::move(r));
    rowData.clear();
    rowsKept = rowWidth = 0;
    // The cursor moves below the image.
    cy += (printDirection == 0) ? h : 0;
  }

  // ---- HP-GL/2 ----
  static uint32_t DefaultPenColour(int n) {
    // Pens 0 to 7 are white, black, red, green, yellow, blue, magenta and cyan. Other numbers give
    // black unless PC has defined them.
    static const uint32_t kPens[8] = {0xFFFFFF, 0x000000, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF};
    return n >= 0 && n < 8 ? kPens[n] : 0x000000;
  }
  uint32_t PenColour(int n) const {
    auto it = penColours.find(n);
    return it != penColours.end() ? it->second : DefaultPenColour(n);
  }

  // Shared by IN and the printer reset, which pass true, and DF, which passes false and so keeps
  // the selected pen and the pen colours.
  void HpglDefaults(bool full) {
    if (full) penColours.clear();
    ResetP1P2();
    scOn = false;
    rotation = 0;
    penX = penY = 0;
    penDown = false;
    relative = false;
    if (full) pen = 1;
    penWidth = 0;
    hpglTransparent = true;
    fillType = 1;
    fillParams.clear();
    screened = false;
    screenParams.clear();
    labelTerminator = 3;
    polygonMode = false;
    windowOn = false;
    polyBuffer.clear();
    hpglCharHeightPt = 0;
    hpglPitch = 0;
    hpglFontId = -1;
    hpglSoftFont = false;
    labelRun = 1, labelRise = 0;
    labelOrigin = 1;
  }

  // Picture frame size in plotter units (before rotation).
  double FrameWplu() const {
    // There are 1016 plotter units and 720 decipoints to the inch, so a frame of 1440 decipoints
    // is 2032 units wide. Without a frame command the page's default frame is used, and with no
    // page open the size is zero.
    double w = frameSet ? frameWdp : (pageOpen ? page.frame.Width() * 720.0 / unit : 0);
    return w * 1016.0 / 720.0;
  }
  double FrameHplu() const {
    double h = frameSet ? frameHdp : (pageOpen ? page.frame.Height() * 720.0 / unit : 0);
    return h * 1016.0 / 720.0;
  }

  void ResetP1P2() {
    p1x = p1y = 0;
    // P2 lies at the corner opposite P1. A quarter turn exchanges the frame's width and height as
    // HP-GL/2 sees them.
    bool turned = rotation == 90 || rotation == 270;
    p2x = turned ? FrameHplu() : FrameWplu();
    p2y = turned ? FrameWplu() : FrameHplu();
  }

  Transform Scale() const {
    Transform t;
    if (!scOn) return t;
    t.on = true;
    double dx = sc[1] - sc[0], dy = sc[3] - sc[2];
    // Leaves early because the next line divides by both differences; the identity is returned in
    // their place.
    if (dx == 0 || dy == 0) return Transform{};
    double sx = (p2x - p1x) / dx, sy = (p2y - p1y) / dy;
    if (scType == 1) {
      // Equal scales on both axes: the smaller factor fits the range into the P1-P2 area, and the
      // spare room is divided by the left and bottom percentages. For a range of 100 by 100 in an
      // area of 2032 by 1016 the factor is 10.16, and with 50 percent the drawing starts 508 units
      // in from the left.
      double s = std::min(std::fabs(sx), std::fabs(sy));
      double ax = std::copysign(s, sx), ay = std::copysign(s, sy);
      double extraX = (p2x - p1x) - ax * dx, extraY = (p2y - p1y) - ay * dy;
      t.ax = ax, t.ay = ay;
      t.bx = p1x + extraX * scLeft / 100.0 - ax * sc[0];
      t.by = p1y + extraY * scBottom / 100.0 - ay * sc[2];
    } else if (scType == 2) {
      // In this type the second and fourth numbers are factors in plotter units per user unit, not
      // range ends. The first and third are the user coordinates that fall on P1.
      t.ax = sc[1], t.ay = sc[3];
      t.bx = p1x - sc[0] * sc[1];
      t.by = p1y - sc[2] * sc[3];
    } else {
      t.ax = sx, t.ay = sy;
      t.bx = p1x - sx * sc[0];
      t.by = p1y - sy * sc[2];
    }
    return t;
  }

  Point UserToPlu(double x, double y) const {
    Transform t = Scale();
    return Point{t.ax * x + t.bx, t.ay * y + t.by};
  }
  // For distances: only the factors apply. Adding the offset, as UserToPlu does, would shift
  // relative moves each time.
  Point UserDeltaToPlu(double dx, double dy) const {
    Transform t = Scale();
    return Point{t.ax * dx, t.ay * dy};
  }

  // Plotter units to logical page dots.
  Point PluToLogical(Point p) const {
    // Undoes the rotation to get a place in the frame, then turns the vertical axis over, because
    // plotter units count upwards and page dots downwards. In a frame 2032 units high whose top is
    // at 300, at 600 units per inch, the origin maps to 300 + 1200 = 1500 and a height of 2032 to
    // 300.
    double W = FrameWplu(), H = FrameHplu();
    double fx = p.x, fy = p.y;
    switch (rotation) {
      case 90: fx = W - p.y, fy = p.x; break;
      case 180: fx = W - p.x, fy = H - p.y; break;
      case 270: fx = p.y, fy = H - p.x; break;
      default: break;
    }
    Rect fr = pageOpen ? page.frame : Rect{};
    return Point{fr.left + fx * unit / 1016.0, fr.top + (H - fy) * unit / 1016.0};
  }

  // Reads the HP-GL/2 instructions up to an escape.
  void ReadHpgl() {
    size_t n = b.size();
    while (pos < n && hpgl) {
      unsigned char c = static_cast<unsigned char>(b[pos]);
      if (c == 0x1B) {
        ReadEscape();
        // Returns after each escape so that Run looks at the hpgl flag again; the escape may have
        // gone back to PCL or closed the page.
        return;
      }
      if (!std::isalpha(c)) {
        if (c == ';' || c == ' ' || c == ',' || c < 0x20) {
          ++pos;
          continue;
        }
        Fail("bad byte between HP-GL/2 instructions", pos);
      }
      // Mnemonics have two letters. They are folded to upper case below, so Instruction compares
      // with capitals only.
      if (pos + 1 >= n || !std::isalpha(static_cast<unsigned char>(b[pos + 1])))
        Fail("HP-GL/2 instruction without its second letter", pos);
      std::string m;
      m += static_cast<char>(std::toupper(c));
      m += static_cast<char>(std::toupper(static_cast<unsigned char>(b[pos + 1])));
      size_t start = pos;
      pos += 2;
      Instruction(m, start);
    }
  }

  // Numbers up to the next instruction.
  std::vector<double> Numbers(size_t start) {
    // Leaves a following letter or escape unread and consumes a semicolon. A sign also starts a
    // new number, so 10-20 gives two values. A letter ends the list, so exponents are not read as
    // part of a number.
    std::vector<double> v;
    size_t n = b.size();
    while (pos < n) {
      unsigned char c = static_cast<unsigned char>(b[pos]);
      if (c == ',' || c == ' ' || c == '\r' || c == '\n' || c == '\t') {
        ++pos;
        continue;
      }
      if (c == ';') {
        ++pos;
        break;
      }
      if (std::isalpha(c) || c == 0x1B) break;
      if (c == '+' || c == '-' || c == '.' || std::isdigit(c)) {
        size_t s = pos;
        if (c == '+' || c == '-') ++pos;
        bool digits = false;
        while (pos < n && std::isdigit(static_cast<unsigned char>(b[pos]))) ++pos, digits = true;
        if (pos < n && b[pos] == '.') {
          ++pos;
          while (pos < n && std::isdigit(static_cast<unsigned char>(b[pos]))) ++pos, digits = true;
        }
        if (!digits) Fail("HP-GL/2 number without digits", s);
        v.push_back(std::strtod(b.substr(s, pos - s).c_str(), nullptr));
        continue;
      }
      Fail("bad byte in HP-GL/2 parameters", pos);
    }
    (void)start;
    return v;
  }

  // Moves the pen in plotter units and records the line on the way. In polygon mode the points go
  // to the polygon buffer and nothing is drawn; otherwise pen-down moves extend strokePath until
  // FlushStroke turns it into a shape.
  void MoveTo(Point plu, bool down) {
    if (polygonMode) {
      if (polyNewSub || !down || polyBuffer.empty()) {
        polyBuffer.push_back({plu});
        polyNewSub = false;
      } else {
        polyBuffer.back().push_back(plu);
      }
    } else if (down) {
      if (strokePath.empty() || strokeBreak) {
        // A new line begins at the pen's present place, which must be added before the target;
        // penX and penY are updated only at the end.
        strokePath.push_back({Point{penX, penY}});
        strokeBreak = false;
      }
      strokePath.back().push_back(plu);
    } else {
      strokeBreak = true;
    }
    penX = plu.x, penY = plu.y;
  }

  // PM1 / PM2: the subpolygon closes and the pen returns to its first point.
  void CloseSubpolygon() {
    // The point list is not extended; only the pen goes back. polyNewSub makes the next point
    // start a list of its own.
    if (!polyBuffer.empty() && !polyBuffer.back().empty()) {
      penX = polyBuffer.back().front().x;
      penY = polyBuffer.back().front().y;
    }
    polyNewSub = true;
  }

  std::vector<std::vector<Point>> strokePath;  // plotter units
  bool strokeBreak = true;

  void FlushStroke(const std::string& instr, size_t start) {
    // Turns the lines collected by one instruction into one shape and clears them. In polygon mode
    // nothing is collected here, so the call does nothing.
    if (strokePath.empty()) return;
    AddShape(Shape::Stroke, instr, strokePath, start);
    strokePath.clear();
    strokeBreak = true;
  }

  // Polygons cut to the clip window: each polygon clipped to the rectangle
  // (fills), or each polyline cut into the pieces inside it (strokes).
  std::vector<std::vector<Point>> ToWindow(Shape::Kind kind, const std::vector<std::vector<Point>>& plu) const {
    // Without a window the shapes pass through unchanged. With one, the result may have more lines
    // than came in, or none, so callers must not expect one output for each input.
    if (!windowOn) return plu;
    const double x0 = windowPlu[0], y0 = windowPlu[1], x1 = windowPlu[2], y1 = windowPlu[3];
    std::vector<std::vector<Point>> out;
    if (kind == Shape::Fill) {
      for (const auto& poly : plu) {
        std::vector<Point> cur = poly;
        // Clips against the four borders in turn, each pass working on the result of the one
        // before. cross is called only for two points on opposite sides of a border, so its
        // divisor is never zero.
        for (int edge = 0; edge < 4 && !cur.empty(); ++edge) {
          auto inside = [&](const Point& p) {
            return edge == 0 ? p.x >= x0 : edge == 1 ? p.x <= x1 : edge == 2 ? p.y >= y0 : p.y <= y1;
          };
          auto cross = [&](const Point& a, const Point& c) {
            const double bound = edge == 0 ? x0 : edge == 1 ? x1 : edge == 2 ? y0 : y1;
            const double t = edge < 2 ? (bound - a.x) / (c.x - a.x) : (bound - a.y) / (c.y - a.y);
            return Point{a.x + (c.x - a.x) * t, a.y + (c.y - a.y) * t};
          };
          std::vector<Point> next;
          for (size_t i = 0; i < cur.size(); ++i) {
            const Point& a = cur[i];
            const Point& c = cur[(i + 1) % cur.size()];
            if (inside(c)) {
              if (!inside(a)) next.push_back(cross(a, c));
              next.push_back(c);
            } else if (inside(a)) {
              next.push_back(cross(a, c));
            }
          }
          cur.swap(next);
        }
        // Fewer than three corners enclose no area.
        if (cur.size() >= 3) out.push_back(cur);
      }
      return out;
    }
    for (const auto& line : plu) {
      std::vector<Point> piece;
      for (size_t i = 0; i + 1 < line.size(); ++i) {
        // Liang-Barsky on the segment.
        Point a = line[i], c = line[i + 1];
        // t0 and t1 bound the visible part of the segment as fractions of its length. For a window
        // from 0 to 100 and a line from x = -50 to 150, the left border raises t0 to 0.25 and the
        // right one lowers t1 to 0.75, leaving 0 to 100.
        double t0 = 0, t1 = 1;
        const double dx = c.x - a.x, dy = c.y - a.y;
        const double pk[4] = {-dx, dx, -dy, dy}, qk[4] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
        bool visible = true;
        for (int k = 0; k < 4 && visible; ++k) {
          if (pk[k] == 0) {
            // The segment runs parallel to this border, so it is either wholly on the inner side
            // or not visible at all; dividing would fail.
            visible = qk[k] >= 0;
          } else {
            const double t = qk[k] / pk[k];
            if (pk[k] < 0) t0 = std::max(t0, t);
            else t1 = std::min(t1, t);
            visible = t0 <= t1;
          }
        }
        if (!visible) {
          if (piece.size() >= 2) out.push_back(piece);
          piece.clear();
          continue;
        }
        const Point from{a.x + dx * t0, a.y + dy * t0}, to{a.x + dx * t1, a.y + dy * t1};
        // Entering the window starts a new piece, and leaving it below ends one. Segments that
        // stay inside are joined, so a line that lies wholly within the window comes out as a
        // single piece.
        if (piece.empty() || t0 > 0) {
          if (piece.size() >= 2) out.push_back(piece);
          piece = {from};
        }
        piece.push_back(to);
        if (t1 < 1) {
          out.push_back(piece);
          piece.clear();
        }
      }
      if (piece.size() >= 2) out.push_back(piece);
    }
    return out;
  }

  // False when the clip window leaves nothing of the shape.
  bool AddShape(Shape::Kind kind, const std::string& instr, const std::vector<std::vector<Point>>& unclipped,
                size_t start) {
    // Clipping comes before DrawTarget, so a shape that is cut away completely neither marks the
    // page nor starts a sub-page. The conversion to page dots has to come after it, because it
    // needs the open page's frame.
    const std::vector<std::vector<Point>> plu = ToWindow(kind, unclipped);
    if (plu.empty()) return false;
    int sub = DrawTarget();
    Shape s;
    s.kind = kind;
    s.instruction = instr;
    for (const auto& poly : plu) {
      std::vector<Point> pg, sh;
      for (const Point& p : poly) {
        Point l = PluToLogical(p);
        pg.push_back(l);
        sh.push_back(page.ToSheet(l, sub));
      }
      s.pagePolygons.push_back(pg);
      s.polygons.push_back(sh);
    }
    s.fillType = fillType;
    s.fillParams = fillParams;
    s.pen = pen;
    s.penRgb = PenColour(pen);
    s.penWidth = penWidth;
    s.hpglTransparent = hpglTransparent;
    s.screened = screened;
    s.screen = screenParams;
    s.subPage = sub;
    s.state = State();
    s.offset = start;
    int pid = -1;
    if (fillType == 22 && !fillParams.empty()) pid = Int(fillParams[0]);
    if (pid >= 0) {
      // The pattern is copied into the shape. The job may later delete it or reuse its id without
      // changing this shape.
      auto it = patterns.find(pid);
      if (it != patterns.end()) s.hasPattern = true, s.pattern = it->second;
    }
    page.shapes.push_back(std::move(s));
    return true;
  }

  void Instruction(const std::string& m, size_t start) {
    // These first instructions read their operands as raw bytes and must come before Numbers,
    // which would reject them or read them as numbers.
    if (m == "PE") {
      EncodedPolyline(start);
      return;
    }
    if (m == "LB") {
      Label(start);
      return;
    }
    if (m == "CO") {
      // a quoted comment
      size_t n = b.size();
      while (pos < n && (b[pos] == ' ' || b[pos] == ',')) ++pos;
      if (pos < n && b[pos] == '"') {
        size_t end = b.find('"', pos + 1);
        if (end == std::string::npos) Fail("HP-GL/2 comment without its closing quote", start);
        pos = end + 1;
      }
      return;
    }
    if (m == "DT") {
      size_t n = b.size();
      if (pos < n && b[pos] != ';' && b[pos] != 0x1B) {
        // The new terminator is taken as it stands, whatever byte it is, except a semicolon or an
        // escape. The optional number after it is read separately.
        labelTerminator = b[pos++];
        terminatorPrinted = false;
      }
      std::vector<double> v = Numbers(start);
      if (!v.empty()) terminatorPrinted = v[0] == 0;
      return;
    }
    if (m == "SM") {
      if (pos < b.size() && b[pos] != ';') ++pos;
      return;
    }
    std::vector<double> v = Numbers(start);
    // Gives the parameter at an index, or the default when the instruction has fewer.
    auto at = [&](size_t i, double d) { return i < v.size() ? v[i] : d; };
    if (m == "IN") {
      FlushStroke("PD", start);
      HpglDefaults(true);
    } else if (m == "DF") {
      HpglDefaults(false);
    } else if (m == "IP") {
      if (v.empty()) ResetP1P2();
      else if (v.size() >= 4) p1x = v[0], p1y = v[1], p2x = v[2], p2y = v[3];
      else if (v.size() >= 2) {
        // With two numbers only P1 is given, and P2 moves along so that the area keeps its size:
        // from (0, 0) and (1000, 500), IP100,100 leads to (100, 100) and (1100, 600).
        double dx = p2x - p1x, dy = p2y - p1y;
        p1x = v[0], p1y = v[1], p2x = v[0] + dx, p2y = v[1] + dy;
      }
    } else if (m == "IR") {
      if (v.size() >= 2) {
        double W = FrameWplu(), H = FrameHplu();
        p1x = W * v[0] / 100, p1y = H * v[1] / 100;
        p2x = v.size() >= 4 ? W * v[2] / 100 : p1x + (p2x - p1x);
        p2y = v.size() >= 4 ? H * v[3] / 100 : p1y + (p2y - p1y);
      } else {
        ResetP1P2();
      }
    } else if (m == "SC") {
      if (v.size() < 4) {
        scOn = false;
      } else {
        scOn = true;
        for (int i = 0; i < 4; ++i) sc[i] = v[static_cast<size_t>(i)];
        scType = Int(at(4, 0));
        scLeft = at(5, 50);
        scBottom = at(6, 50);
      }
    } else if (m == "RO") {
      // The same folding as for the print direction, so -90 becomes 270. The rotation is stored
      // first because ResetP1P2 decides by it whether width and height are exchanged.
      rotation = ((Int(at(0, 0)) % 360) + 360) % 360;
      ResetP1P2();
    } else if (m == "IW") {
      // The clip window; without parameters the whole frame.
      windowOn = v.size() >= 4;
      if (windowOn) {
        // The corners are converted with the scaling in force now, so a later SC does not move the
        // window. They may come in any order and are sorted for the clipping tests.
        Point a = UserToPlu(v[0], v[1]), c = UserToPlu(v[2], v[3]);
        windowPlu[0] = std::min(a.x, c.x), windowPlu[1] = std::min(a.y, c.y);
        windowPlu[2] = std::max(a.x, c.x), windowPlu[3] = std::max(a.y, c.y);
      }
    } else if (m == "BZ" || m == "BR") {
      // Cubic Bezier curves from the pen: two control points and an end
      // point each, absolute (BZ) or relative to the curve's start (BR).
      for (size_t i = 0; i + 5 < v.size(); i += 6) {
        // The start point is copied because MoveTo changes the pen while the curve is drawn, and
        // both the relative points and the curve formula refer to the start.
        Point p0{penX, penY}, q[3];
        for (int k = 0; k < 3; ++k) {
          const double x = v[i + 2 * static_cast<size_t>(k)], y = v[i + 2 * static_cast<size_t>(k) + 1];
          q[k] = m == "BR" ? UserDeltaToPlu(x, y) : UserToPlu(x, y);
          if (m == "BR") q[k].x += p0.x, q[k].y += p0.y;
        }
        // The curve is replaced by 16 straight lines. At the last step the weights are 0, 0, 0 and
        // 1, so it ends exactly on the given point and the next curve starts there. Lines are
        // drawn whether or not the pen is down.
        for (int step = 1; step <= 16; ++step) {
          const double t = step / 16.0, u = 1 - t;
          const double a = u * u * u, bb = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
          MoveTo(Point{a * p0.x + bb * q[0].x + c * q[1].x + d * q[2].x, a * p0.y + bb * q[0].y + c * q[1].y + d * q[2].y},
                 true);
        }
      }
      FlushStroke(m, start);
    } else if (m == "SP") {
      pen = Int(at(0, 0));
    } else if (m == "PU" || m == "PD" || m == "PA" || m == "PR") {
      if (m == "PU") penDown = false;
      if (m == "PD") penDown = true;
      if (m == "PA") relative = false;
      if (m == "PR") relative = true;
      for (size_t i = 0; i + 1 < v.size(); i += 2) {
        // Each target depends on the mode at that moment: relative pairs are added to the pen's
        // present place, which moves after each pair. A single number left at the end is ignored.
        Point p = relative ? UserDeltaToPlu(v[i], v[i + 1]) : UserToPlu(v[i], v[i + 1]);
        if (relative) p.x += penX, p.y += penY;
        MoveTo(p, penDown);
      }
      FlushStroke(m, start);
    } else if (m == "PM") {
      int mode = Int(at(0, 0));
      if (mode == 0) {
        // Pending lines are drawn before polygon mode begins, and the pen's place becomes the
        // first corner of the polygon.
        FlushStroke("PD", start);
        polygonMode = true;
        polyBuffer.clear();
        polyBuffer.push_back({Point{penX, penY}});
        polyNewSub = false;
      } else if (mode == 1) {
        CloseSubpolygon();
      } else if (mode == 2) {
        // The buffer is kept after the mode ends, because FP and EP come later and may both use
        // the same polygon.
        CloseSubpolygon();
        polygonMode = false;
      }
    } else if (m == "FP") {
      FillPolygons(polyBuffer, "FP", start, Int(at(0, 0)));
    } else if (m == "EP") {
      std::vector<std::vector<Point>> polys = CleanPolygons(polyBuffer);
      if (!polys.empty()) AddShape(Shape::Stroke, "EP", polys, start);
    } else if (m == "RR" || m == "RA" || m == "ER" || m == "EA") {
      if (v.size() < 2) Fail("HP-GL/2 " + m + " needs two numbers", start);
      Point a{penX, penY};
      Point c = (m == "RR" || m == "ER") ? UserDeltaToPlu(v[0], v[1]) : UserToPlu(v[0], v[1]);
      if (m == "RR" || m == "ER") c.x += penX, c.y += penY;
      // The rectangle is spanned by the pen and the opposite corner, and the pen stays where it
      // was. The first letter decides between filling (RR, RA) and outlining (ER, EA).
      std::vector<std::vector<Point>> rect{{a, Point{c.x, a.y}, c, Point{a.x, c.y}}};
      if (m[0] == 'R') FillPolygons(rect, m, start, 0);
      else AddShape(Shape::Stroke, m, rect, start);
    } else if (m == "FT") {
      if (v.empty()) {
        fillType = 1;
        fillParams.clear();
      } else {
        int t = Int(v[0]);
        // A type outside this list is reported and leaves the previous fill in force. The numbers
        // after the type are kept as they are; FillGray and the pattern lookup interpret them.
        if (t == 1 || t == 2 || t == 3 || t == 4 || t == 10 || t == 11 || t == 21 || t == 22) {
          fillType = t;
          fillParams.assign(v.begin() + 1, v.end());
        } else {
          Unknown("HPGL:FT" + std::to_string(t));
        }
      }
    } else if (m == "SV") {
      screened = !v.empty() && v[0] != 0;
      screenParams = v;
    } else if (m == "TR") {
      hpglTransparent = v.empty() || v[0] != 0;
    } else if (m == "MC") {
      // Writes the same field as ESC*l#O, so whichever of the two came last applies to both PCL
      // and HP-GL/2 drawing.
      if (!v.empty() && v[0] != 0) ds.rop = Int(at(1, 252));
      else ds.rop = 252;
    } else if (m == "PW") {
      penWidth = at(0, 0.35);
    } else if (m == "SD" || m == "AD") {
      for (size_t i = 0; i + 1 < v.size(); i += 2) {
        int kind = Int(v[i]);
        // Parameters come as pairs of attribute and value. Only pitch and height matter here. SD
        // also leaves a soft font chosen with FI, whereas AD changes nothing.
        if (m == "SD" && kind == 3) hpglPitch = v[i + 1];
        if (m == "SD" && kind == 4) hpglCharHeightPt = v[i + 1];
      }
      if (m == "SD") hpglSoftFont = false;
    } else if (m == "SI") {
      // cap height in centimetres
      if (v.size() >= 2) hpglCharHeightPt = v[1] * 72.0 / 2.54;
    } else if (m == "FI") {
      hpglFontId = Int(at(0, -1));
      hpglSoftFont = true;
    } else if (m == "PC") {
      // No numbers restore the default colours of all pens, one to three restore one pen, and four
      // or more define it.
      if (v.empty()) {
        penColours.clear();
      } else if (v.size() < 4) {
        penColours.erase(Int(v[0]));
      } else {
        auto c = [](double x) { return static_cast<uint32_t>(std::clamp(std::lround(x), 0L, 255L)); };
        penColours[Int(v[0])] = (c(v[1]) << 16) | (c(v[2]) << 8) | c(v[3]);
      }
    } else if (m == "FN") {
      // secondary font by id
    } else if (m == "LO") {
      labelOrigin = Int(at(0, 1));
    } else if (m == "DI") {
      labelRun = v.size() >= 2 ? v[0] : 1;
      labelRise = v.size() >= 2 ? v[1] : 0;
    } else if (m == "LT" || m == "LA" || m == "WU" || m == "CF" || m == "SB" || m == "PP" ||
               m == "DR" || m == "DV" || m == "ES" || m == "SS" || m == "SA" || m == "NP" ||
               m == "CP" || m == "SR" || m == "SL" || m == "BP" || m == "UL" || m == "AC" || m == "RF" ||
               m == "CR" || m == "PS" || m == "QL" || m == "MG") {
      // attributes with no bearing on positions the reader reports
    } else {
      Unknown("HPGL:" + m);
    }
  }

  static std::vector<std::vector<Point>> CleanPolygons(const std::vector<std::vector<Point>>& in) {
    std::vector<std::vector<Point>> out;
    // A list with a single point makes neither an area nor a line. It arises, for instance, when
    // the pen only moves while in polygon mode.
    for (const auto& p : in)
      if (p.size() >= 2) out.push_back(p);
    return out;
  }

  void FillPolygons(const std::vector<std::vector<Point>>& polys, const std::string& instr, size_t start, int rule) {
    std::vector<std::vector<Point>> clean = CleanPolygons(polys);
    if (clean.empty()) return;
    // The rule is set on the last shape, so this must be skipped when clipping left nothing;
    // otherwise it would change an earlier shape.
    if (AddShape(Shape::Fill, instr, clean, start))
      page.shapes.back().fillRule = rule == 1 ? 1 : 0;  // FP1: non-zero winding
  }

  // PE: flags and base-64 numbers, up to ';' (or an escape).
  void EncodedPolyline(size_t start) {
    // Coordinates come in pairs and are relative to the pen unless marked absolute. The pen-up and
    // absolute flags apply to the next pair only; the 7-bit mode and the fraction bits last until
    // the instruction ends, and a pen selected here stays selected after it.
    size_t n = b.size();
    bool sevenBit = false;
    int fractional = 0;
    bool nextUp = false, nextAbs = false;
    bool haveX = false;
    double x = 0;
    bool first = true;
    bool everDown = false;
    // Digits come lowest first, and the last one is marked by its higher byte range. The lowest
    // bit of the result is the sign. In 8-bit mode 100 is doubled to 200 = 8 + 3 * 64 and sent as
    // the bytes 71 and 194. The argument is a reference, so pos moves on with the reading.
    auto number = [&](size_t& i) -> double {
      double value = 0, mult = 1;
      size_t first = i;
      while (true) {
        // Seven base-64 digits stay below 2 to the power 42, which a double holds exactly, so the
        // conversion to an integer loses nothing.
        if (i - first >= 7) Fail("HP-GL/2 encoded number longer than 7 bytes", first);
        if (i >= n) Fail("HP-GL/2 encoded number cut off at the end of the job", start);
        int c = static_cast<unsigned char>(b[i]);
        if (sevenBit) {
          // In 7-bit mode a digit has 32 values: 63 to 94 for a digit with more to follow, 95 to
          // 126 for the last.
          if (c >= 63 && c <= 94) {
            value += (c - 63) * mult, mult *= 32, ++i;
            continue;
          }
          if (c >= 95 && c <= 126) {
            value += (c - 95) * mult, ++i;
            break;
          }
        } else {
          if (c >= 63 && c <= 126) {
            value += (c - 63) * mult, mult *= 64, ++i;
            continue;
          }
          if (c >= 191 && c <= 254) {
            value += (c - 191) * mult, ++i;
            break;
          }
        }
        Fail("bad byte in an HP-GL/2 encoded number", i);
      }
      long long iv = static_cast<long long>(value);
      double r = static_cast<double>(iv >> 1);
      if (iv & 1) r = -r;
      return r / std::pow(2.0, fractional);
    };
    while (true) {
      if (pos >= n) Fail("HP-GL/2 encoded polyline without its ';'", start);
      unsigned char c = static_cast<unsigned char>(b[pos]);
      if (c == ';') {
        ++pos;
        break;
      }
      if (c == 0x1B) break;
      if (c == ':') {
        ++pos;
        pen = Int(number(pos));
        continue;
      }
      if (c == '<') {
        ++pos;
        nextUp = true;
        continue;
      }
      if (c == '>') {
        ++pos;
        fractional = Int(number(pos));
        continue;
      }
      if (c == '=') {
        ++pos;
        nextAbs = true;
        continue;
      }
      if (c == '7') {
        ++pos;
        sevenBit = true;
        continue;
      }
      if (c < 63 || (c > 126 && c < 191) || c == 255) {
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
          ++pos;
          continue;
        }
        Fail("bad byte in an HP-GL/2 encoded polyline", pos);
      }
      double val = number(pos);
      // The first number of a pair is held until its partner arrives; flags in between still apply
      // to the pair.
      if (!haveX) {
        x = val;
        haveX = true;
        continue;
      }
      haveX = false;
      Point p = nextAbs ? UserToPlu(x, val) : UserDeltaToPlu(x, val);
      if (!nextAbs) p.x += penX, p.y += penY;
      bool down = !nextUp;
      MoveTo(p, down);
      if (down) everDown = true;
      nextUp = nextAbs = false;
      first = false;
    }
    (void)first;
    if (haveX) Fail("HP-GL/2 encoded polyline with an odd count of numbers", start);
    // In polygon mode the points are already in the polygon buffer and wait for FP or EP.
    if (everDown && !polygonMode) FlushStroke("PE", start);
    strokeBreak = true;
  }

  // Reads text up to the terminator, which is consumed but not printed, and places its characters
  // from the pen along the DI direction. Each label is a run of its own, so later PCL text must
  // not join it; that is why runOpen is cleared at the end.
  void Label(size_t start) {
    size_t n = b.size();
    size_t end = b.find(labelTerminator, pos);
    if (end == std::string::npos) Fail("HP-GL/2 label without its terminator", start);
    std::string text = b.substr(pos, end - pos);
    pos = end + 1;
    int sub = DrawTarget();
    TextRun r;
    r.hpgl = true;
    r.subPage = sub;
    r.state = State();
    r.offset = start;
    r.font.softFont = hpglSoftFont;
    r.font.id = hpglSoftFont ? hpglFontId : -1;
    if (hpglCharHeightPt > 0) r.font.height = hpglCharHeightPt;
    if (hpglPitch > 0) r.font.pitch = hpglPitch, r.font.spacing = 0;
    // Points become dots: 72 points at 600 units per inch are 600. The height is 0 when neither SD
    // nor SI has set one.
    r.hpglHeight = hpglCharHeightPt * unit / 72.0;
    const SoftFont* sf = nullptr;
    if (hpglSoftFont) {
      auto it = fonts.find(hpglFontId);
      if (it != fonts.end()) {
        sf = &it->second;
        r.fontDownloaded = true;
        r.fontFormat = sf->headerFormat;
        r.fontXResolution = sf->xResolution;
        r.fontHeightDots = sf->heightDots;
      }
    }
    for (unsigned char c : text) {
      if (c == '\r' || c == '\n') continue;
      Glyph g;
      g.code = c;
      Point l = PluToLogical(Point{penX, penY});
      g.at = PlaceOf(l, sub);
      {
        double len = std::hypot(labelRun, labelRise);
        double ux = len > 0 ? labelRun / len : 1, uy = len > 0 ? labelRise / len : 0;
        // The direction is found by mapping a second point one unit further along the text. Frame
        // rotation and the reversed vertical axis are thereby included. A direction of 0,0 falls
        // back to running along the axis.
        Point b2 = PluToLogical(Point{penX + ux, penY + uy});
        double dx = b2.x - l.x, dy = b2.y - l.y, len2 = std::hypot(dx, dy);
        g.pageDirection = len2 > 0 ? Point{dx / len2, dy / len2} : Point{1, 0};
      }
      g.advance = kNaN;
      g.known = false;
      if (sf) {
        auto ch = sf->chars.find(c);
        if (ch != sf->chars.end()) {
          g.downloaded = true;
          g.ch = ch->second;
          if (ch->second.format == 4) g.advance = ch->second.deltaX * unit / sf->xResolution, g.known = true;
        }
        if (ch != sf->chars.end() && ch->second.format == 15 && sf->unitsPerEm > 0 && hpglCharHeightPt > 0) {
          auto adv = sf->advanceByGlyph.find(ch->second.glyphId);
          if (adv != sf->advanceByGlyph.end())
            g.advance = adv->second * hpglCharHeightPt * unit / 72.0 / sf->unitsPerEm, g.known = true;
        }
      } else if (hpglPitch > 0) {
        g.advance = unit / hpglPitch, g.known = true;
      }
      r.glyphs.push_back(g);
      // The pen moves in plotter units: 50 dots at 600 per inch are about 84.7 units. Unlike the
      // PCL cursor, the pen stays put when an advance is unknown, and the next character gets the
      // same place.
      if (g.known) {
        double len = std::hypot(labelRun, labelRise);
        double ux = len > 0 ? labelRun / len : 1, uy = len > 0 ? labelRise / len : 0;
        penX += g.advance * 1016.0 / unit * ux;
        penY += g.advance * 1016.0 / unit * uy;
      }
    }
    // The label origin: centred (LO 4-6, 14-16) or right-aligned (7-9,
    // 17-19) labels start half or all of their length before the pen.
    int lo = labelOrigin > 10 && labelOrigin < 20 ? labelOrigin - 10 : labelOrigin;
    double along = lo >= 4 && lo <= 6 ? 0.5 : lo >= 7 && lo <= 9 ? 1.0 : 0.0;
    if (along > 0) {
      double total = 0;
      for (const Glyph& g : r.glyphs) total += g.known ? g.advance : 0;
      // The whole label is shifted once its length is known: a centred label of 200 dots moves
      // back by 100. Only page positions are corrected here; PlaceOnSheet derives the sheet
      // positions from them when the page closes.
      for (Glyph& g : r.glyphs) {
        g.at.page.x -= along * total * g.pageDirection.x;
        g.at.page.y -= along * total * g.pageDirection.y;
      }
    }
    page.text.push_back(r);
    runOpen = false;
    (void)n;
  }
};

std::string Num(double v) {
  char buf[32];
  if (std::isnan(v)) return "?";
  // Whole numbers are shown without a decimal, others with one, and NaN as a question mark. The
  // size test keeps very large values out of this branch.
  if (v == std::floor(v) && std::fabs(v) < 1e9) std::snprintf(buf, sizeof buf, "%.0f", v);
  else std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

}  // namespace

// ---- Rect ----
bool Rect::Contains(const Rect& r, double slack) const {
  // A positive slack widens this rectangle on all sides before comparing, and a negative one
  // narrows it. Comparisons with NaN are false, so a glyph without a known place is never
  // contained.
  return r.left >= left - slack && r.top >= top - slack && r.right <= right + slack && r.bottom <= bottom + slack;
}
bool Rect::Contains(const Point& p, double slack) const {
  return p.x >= left - slack && p.y >= top - slack && p.x <= right + slack && p.y <= bottom + slack;
}
Rect Rect::Union(const Rect& r) const {
  // A rectangle with its right below its left or its bottom above its top counts as empty and adds
  // nothing. Callers use this by starting from {1, 1, 0, 0}. A rectangle of zero size is not empty
  // here, so single points can be joined.
  if (r.right < r.left || r.bottom < r.top) return *this;
  if (right < left || bottom < top) return r;
  return Rect{std::min(left, r.left), std::min(top, r.top), std::max(right, r.right), std::max(bottom, r.bottom)};
}
std::string ToString(const Rect& r) {
  return "(" + Num(r.left) + "," + Num(r.top) + ")-(" + Num(r.right) + "," + Num(r.bottom) + ")";
}
std::string ToString(const Point& p) { return "(" + Num(p.x) + "," + Num(p.y) + ")"; }
std::string ToString(const FontSelection& f) {
  std::ostringstream s;
  if (f.softFont) s << "soft font " << f.id;
  else
    s << "resident " << (f.spacing ? "proportional " : "fixed ") << Num(f.pitch) << "cpi " << Num(f.height) << "pt style "
      << f.style << " weight " << f.weight << " typeface " << f.typeface;
  s << " symbol set " << f.symbolSet;
  return s.str();
}

PaperInfo PaperByCode(int code) {
  PaperInfo p;
  p.code = code;
  const PaperRow* r = FindPaper(code);
  // For a code outside the table only the code is filled in, so callers have to look at known
  // before using the sizes.
  if (r) p.known = true, p.name = r->name, p.widthDp = r->width, p.lengthDp = r->length;
  return p;
}

// ---- Page ----
Point Page::ToSheet(Point l, int subPage) const {
  // Maps a logical point to the upright sheet. For Letter at 300 units per inch in landscape, with
  // a height of 3300 and an offset of 60, the point (100, 50) lands at (50, 3140). Registration is
  // added after the turn, so it shifts along the sheet's axes. An index outside the list, such as
  // -1, means no registration.
  double u = 0, z = 0;
  if (subPage >= 0 && subPage < static_cast<int>(subPages.size())) {
    u = subPages[static_cast<size_t>(subPage)].registrationU * unit / 720.0;
    z = subPages[static_cast<size_t>(subPage)].registrationZ * unit / 720.0;
    // On a back side the printer mirrors the offset across the edge the
    // sheet turns over, so that front and back stay in register.
    if (side == 1 && duplex == 1) u = -u;
    if (side == 1 && duplex == 2) z = -z;
  }
  double W = paperWidth, H = paperLength, off = logicalOffsetX;
  Point p;
  switch (orientation & 3) {
    case 1: p = Point{l.y, H - off - l.x}; break;
    case 2: p = Point{W - off - l.x, H - l.y}; break;
    case 3: p = Point{W - l.y, off + l.x}; break;
    default: p = Point{off + l.x, l.y}; break;
  }
  return Point{p.x + u, p.y + z};
}

Point Page::FromSheet(Point p) const {
  // Undoes the turn of ToSheet but not the registration: a point mapped through a shifted sub-page
  // comes back with that shift still in it. View and PrintedFrame rely on this. For landscape
  // Letter, (50, 3140) gives (100, 50).
  double W = paperWidth, H = paperLength, off = logicalOffsetX;
  switch (orientation & 3) {
    case 1: return Point{H - off - p.y, p.x};
    case 2: return Point{W - off - p.x, H - p.y};
    case 3: return Point{p.y - off, W - p.x};
    default: return Point{p.x - off, p.y};
  }
}

double MeanGrayOnSheet(const Page& page, const Rect& r, double step) {
  // Samples the sheet at the centres of squares of the given step and averages the grey, 1 being
  // white. Only rasters are looked at, text and shapes are not. A step of zero or less has to be
  // refused because the loops would never end.
  if (r.Empty() || step <= 0) return kNaN;
  double sum = 0;
  long count = 0;
  for (double y = r.top + step / 2; y < r.bottom; y += step)
    for (double x = r.left + step / 2; x < r.right; x += step) {
      double g = 1;
      // Goes backwards because later images lie on top: the first one found that covers the point
      // decides. A point that no image covers stays white.
      for (auto it = page.rasters.rbegin(); it != page.rasters.rend(); ++it) {
        const Raster& ra = *it;
        if (!ra.sheet.Contains(Point{x, y}) || ra.width <= 0 || ra.height <= 0 || ra.page.Empty()) continue;
        // back to the raster's own pixel through the logical page
        Point l = ra.at.page;
        Point s0 = page.ToSheet(l, ra.subPage);
        Point sx = page.ToSheet(Point{l.x + 1, l.y}, ra.subPage);
        Point sy = page.ToSheet(Point{l.x, l.y + 1}, ra.subPage);
        double dx = x - s0.x, dy = y - s0.y;
        // logical offsets: solve with the unit vectors of the turned axes
        double ux = (sx.x - s0.x) * dx + (sx.y - s0.y) * dy;
        double uy = (sy.x - s0.x) * dx + (sy.y - s0.y) * dy;
        int px = static_cast<int>(std::floor(ux * ra.width / ra.page.Width()));
        int py = static_cast<int>(std::floor(uy * ra.height / ra.page.Height()));
        if (px < 0 || py < 0 || px >= ra.width || py >= ra.height) continue;
        g = ra.Gray(px, py);
        break;
      }
      sum += g;
      ++count;
    }
  return count ? sum / static_cast<double>(count) : kNaN;
}

static Rect SheetRect(const Page& pg, const Rect& r, int sub) {
  // Mapping two opposite corners is enough because pages turn only by quarter turns; sorting
  // restores left, top, right and bottom.
  Point a = pg.ToSheet(Point{r.left, r.top}, sub), c = pg.ToSheet(Point{r.right, r.bottom}, sub);
  return Rect{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
}

Rect Page::LogicalPageOnSheet(int subPage) const { return SheetRect(*this, Rect{0, 0, logicalWidth, logicalLength}, subPage); }
Rect Page::FrameOnSheet(int subPage) const { return SheetRect(*this, frame, subPage); }

Rect Page::ContentOnSheet(int sub) const {
  // Starts empty, so a page without content returns this inverted rectangle, not a point at the
  // origin. A negative sub-page number takes in all of them.
  Rect r{1, 1, 0, 0};
  for (const TextRun& t : text)
    if (sub < 0 || t.subPage == sub) r = r.Union(t.Extent());
  for (const Raster& ra : rasters)
    if (sub < 0 || ra.subPage == sub) r = r.Union(ra.sheet);
  for (const Shape& s : shapes)
    if (sub < 0 || s.subPage == sub) r = r.Union(s.Bounds());
  return r;
}

std::string Page::Describe() const {
  static const char* kOrient[] = {"portrait", "landscape", "reverse portrait", "reverse landscape"};
  std::ostringstream s;
  s << "page " << number + 1 << " (sheet " << sheet + 1 << (side ? " back" : " front") << "): " << paperName << " "
    << kOrient[orientation & 3] << ", frame " << ToString(frame) << " on the sheet " << ToString(FrameOnSheet(0))
    << ", paper " << ToString(PaperRect()) << ", " << subPages.size() << " sub-page(s), " << text.size()
    << " text run(s), " << rasters.size() << " raster(s), " << shapes.size() << " shape(s)";
  for (const std::string& t : pageTypes) s << ", type \"" << t << "\"";
  return s.str();
}

// ---- Text ----
std::string TextRun::Text() const {
  std::string s;
  for (const Glyph& g : glyphs) s += static_cast<char>(g.code);
  return s;
}

Rect TextRun::Extent() const {
  // Covers the places of the glyphs and the ends of their advances, not their ink. A line of text
  // along one axis therefore has no height. Glyphs with an unknown advance add only their starting
  // point.
  Rect r{1, 1, 0, 0};
  for (const Glyph& g : glyphs) {
    Rect p{g.at.sheet.x, g.at.sheet.y, g.at.sheet.x, g.at.sheet.y};
    r = r.Union(p);
    if (g.known && !std::isnan(g.advance)) {
      Point e{g.at.sheet.x + g.direction.x * g.advance, g.at.sheet.y + g.direction.y * g.advance};
      r = r.Union(Rect{e.x, e.y, e.x, e.y});
    }
  }
  return r;
}

// ---- Raster ----
uint32_t Raster::Rgb(int x, int y) const {
  // White outside the image, as on blank paper. Callers therefore need no range test, but cannot
  // tell the two apart.
  if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFF;
  size_t at = (static_cast<size_t>(y) * width + x) * 3;
  return (static_cast<uint32_t>(rgb[at]) << 16) | (static_cast<uint32_t>(rgb[at + 1]) << 8) | rgb[at + 2];
}

double Raster::Gray(int x, int y) const {
  uint32_t c = Rgb(x, y);
  // Weighted for brightness and scaled to 0 for black and 1 for white: pure red gives 0.299.
  return (0.299 * ((c >> 16) & 255) + 0.587 * ((c >> 8) & 255) + 0.114 * (c & 255)) / 255.0;
}

double Raster::MeanGray(int x0, int y0, int x1, int y1) const {
  // The right and bottom ends are not included. The range is cut to the image first, so the white
  // outside does not lighten the mean; if nothing is left the result is NaN.
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, width), y1 = std::min(y1, height);
  if (x1 <= x0 || y1 <= y0) return kNaN;
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) sum += Gray(x, y);
  return sum / (static_cast<double>(x1 - x0) * (y1 - y0));
}

// ---- Shapes and patterns ----
double Pattern::BlackFraction() const {
  // NaN, not 0, for a pattern without pixels: 0 would read as a white pattern.
  if (bits.empty()) return kNaN;
  size_t set = 0;
  for (uint8_t v : bits) set += v != 0;
  return static_cast<double>(set) / static_cast<double>(bits.size());
}

static Rect Bound(const std::vector<std::vector<Point>>& polys) {
  Rect r{1, 1, 0, 0};
  for (const auto& p : polys)
    for (const Point& q : p) r = r.Union(Rect{q.x, q.y, q.x, q.y});
  return r;
}
Rect Shape::Bounds() const { return Bound(polygons); }
Rect Shape::PageBounds() const { return Bound(pagePolygons); }

double FillGray(const Shape& s) {
  // Grey of a fill, from 0 for black to 1 for white. A one-bit pattern counts its unset pixels,
  // shading of 30 percent gives 0.7, and a solid fill takes the pen's colour. Other fill types,
  // and patterns that were not found, give NaN.
  if (s.fillType == 22) return s.hasPattern && s.pattern.bitsPerPixel == 1 ? 1 - s.pattern.BlackFraction() : kNaN;
  if (s.fillType == 10) return s.fillParams.empty() ? kNaN : 1 - s.fillParams[0] / 100.0;
  if (s.fillType == 1 || s.fillType == 2) {
    uint32_t c = s.penRgb;
    return (0.299 * ((c >> 16) & 255) + 0.587 * ((c >> 8) & 255) + 0.114 * (c & 255)) / 255.0;
  }
  return kNaN;
}

bool IsWhiteFill(const Shape& s) {
  double g = FillGray(s);
  // The NaN test keeps fills of unknown grey from being reported as white.
  return !std::isnan(g) && g >= 1.0;
}

// ---- Job ----
std::vector<const Page*> Job::Sheet(int sheet) const {
  std::vector<const Page*> r;
  for (const Page& p : pages)
    if (p.sheet == sheet) r.push_back(&p);
  return r;
}

// Takes the number of the last page's sheet, which relies on pages being stored in the order they
// print.
int Job::Sheets() const { return pages.empty() ? 0 : pages.back().sheet + 1; }

std::string Job::PjlSet(const std::string& name) const {
  std::string value;
  std::string key = "@PJL SET " + name + "=";
  // The last matching line wins, as a later setting replaces an earlier one. Upper and lower case
  // must match. For @PJL SET COPIES=2 the name COPIES gives 2; an absent name gives an empty
  // string.
  for (const PjlLine& l : pjl)
    if (l.text.compare(0, key.size(), key) == 0) value = l.text.substr(key.size());
  return value;
}

Job ReadJob(const std::string& bytes, const ReadOptions& options) {
  Reader r(bytes, options);
  try {
    r.Run();
  } catch (const Failure& f) {
    r.job.ok = false;
    r.job.error = f.what;
    r.job.errorOffset = f.offset;
    // What was drawn on the unfinished page is kept for the error report. It did not go through
    // ClosePage, so its sheet positions have to be worked out here; an image still open at that
    // moment is not on it.
    if (r.pageOpen) {
      Reader::PlaceOnSheet(r.page);
      r.job.pages.push_back(r.page);
    }
  }
  return std::move(r.job);
}

std::string Describe(const Job& job) {
  std::ostringstream s;
  if (job.ok) s << "job read: " << job.pages.size() << " page(s) on " << job.Sheets() << " sheet(s)\n";
  else s << "job reader: " << job.error << " at byte " << job.errorOffset << "\n";
  for (const Page& p : job.pages) s << "  " << p.Describe() << "\n";
  if (!job.unknown.empty()) {
    s << "  skipped:";
    for (const std::string& u : job.unknown) s << " " << u;
    s << "\n";
  }
  return s.str();
}

// ---- N-up sides as they are viewed ----
Rect View(const Page& p, const Rect& sheet) {
  // Turns a sheet rectangle into the way the page is read, so that left and top mean the same in
  // portrait and landscape. Registration stays in the result, which lets cells be compared by
  // where they print.
  Point a = p.FromSheet(Point{sheet.left, sheet.top}), b = p.FromSheet(Point{sheet.right, sheet.bottom});
  return Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

Rect PrintedFrame(const Page& p, int across, int down) {
  // Finds where the whole N-up grid prints. The first sub-page may be shifted by whole cells to
  // reach its place, so whole cells are taken off and only the remaining shift is kept. With cells
  // 1000 dots wide and a shift of 1030, one cell is removed and 30 dots stay. Sub-page -1 gives
  // the frame without registration.
  const Rect f = View(p, p.FrameOnSheet(0)), logical = View(p, p.FrameOnSheet(-1));
  const double cw = p.frame.Width() / across, ch = p.frame.Height() / down;
  const double left = f.left - std::round((f.left - logical.left) / cw) * cw;
  const double top = f.top - std::round((f.top - logical.top) / ch) * ch;
  return Rect{left, top, left + p.frame.Width(), top + p.frame.Height()};
}
Rect PrintedFrame(const Page& p, int nup) {
  if (nup == 4) return PrintedFrame(p, 2, 2);
  // Two pages stand side by side in a wide frame and one above the other in a tall one. Cells
  // makes the same choice, so the two tests must agree.
  if (nup == 2 && p.frame.Width() >= p.frame.Height()) return PrintedFrame(p, 2, 1);
  return PrintedFrame(p, 1, nup == 2 ? 2 : 1);
}

std::vector<Rect> Cells(const Page& p, int nup) {
  // Returns the cells in reading order, left to right and then top to bottom. The index in the
  // list is the position in the grid, not the order in which the job drew the pages.
  Rect f = PrintedFrame(p, nup);
  if (nup == 1) return {f};
  if (nup == 2) {
    if (f.Width() >= f.Height()) {
      double m = f.left + f.Width() / 2;
      return {Rect{f.left, f.top, m, f.bottom}, Rect{m, f.top, f.right, f.bottom}};
    }
    double m = f.top + f.Height() / 2;
    return {Rect{f.left, f.top, f.right, m}, Rect{f.left, m, f.right, f.bottom}};
  }
  double mx = f.left + f.Width() / 2, my = f.top + f.Height() / 2;
  return {Rect{f.left, f.top, mx, my}, Rect{mx, f.top, f.right, my}, Rect{f.left, my, mx, f.bottom},
          Rect{mx, my, f.right, f.bottom}};
}

}  // namespace jobreader
