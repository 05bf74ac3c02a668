// Job reader for tests: reads a printer job (PJL, PCL 5, HP-GL/2) the way a
// printer does and tells what each printed side shows, without drawing it.
//
//   jobreader::Job job = jobreader::ReadJob(bytes);
//   ASSERT_JOB_OK(job);                                  // error and offset on failure
//   std::cout << jobreader::Describe(job);               // one line per side
//   for (const jobreader::Page& page : job.pages) {      // printed sides
//     page.sheet, page.side;                             // sheet number, 0 front / 1 back
//     jobreader::Rect paper = page.PaperRect();          // the sheet, dots
//     jobreader::Rect frame = page.FrameOnSheet(-1);     // picture frame (-1: no registration)
//     page.subPages;                                     // N-up cells (registration offsets)
//     for (const jobreader::TextRun& run : page.text)    // font selection, glyphs
//       for (const jobreader::Glyph& g : run.glyphs) ... g.at.sheet, g.advance, g.direction
//     for (const jobreader::Raster& r : page.rasters)    // decoded bitmaps
//       ... r.sheet (placement), r.Gray(x, y), r.MeanGray(x0, y0, x1, y1)
//     jobreader::MeanGrayOnSheet(page, rect);            // what the rasters show there
//     for (const jobreader::Shape& s : page.shapes)      // HP-GL/2 fills and strokes
//       ... s.polygons (sheet dots), s.fillType, s.pattern, jobreader::FillGray(s), s.state.rop
//     page.FromSheet(point);                             // a sheet point as the side is viewed
//   }
//
// Units: every position and size is in dots of the job's unit of measure
// (ESC&u#D, the driver sets it to the resolution). Each drawn thing has its
// position twice: `page` relative to the logical page in force when it was
// drawn (origin at the logical page's top-left corner in the current
// orientation, y down; PCL's y = 0 lies `topMargin` below it) and `sheet` on the physical sheet as fed (portrait,
// origin at the paper's top-left corner, y down), after orientation, the
// logical page's offsets and the registration offsets (ESC&l#U / ESC&l#Z,
// taken along the physical sheet's edges; on a back side the offset across
// the edge the sheet turns over, U for long-edge and Z for short-edge
// binding, is mirrored).
//
// Pages: one Page per printed side, ended by a form feed (or ESC E / the end
// of the job after marks). A side holds one or more sub-pages: each change of
// the registration offsets starts one (the driver's N-up cells); every drawn
// thing records the index of its sub-page.
//
// Malformed input (a data block running past the end, an endless HP-GL/2
// instruction, a bad number, ...) stops reading: job.ok is false and
// job.error / job.errorOffset tell what and where. Unknown commands are
// skipped by their syntax and counted in job.unknown.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace jobreader {

struct Point {
  double x = 0, y = 0;
};

struct Rect {
  double left = 0, top = 0, right = 0, bottom = 0;
  double Width() const { return right - left; }
  double Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  // r lies inside this rectangle, allowing slack dots on every edge.
  bool Contains(const Rect& r, double slack = 0) const;
  bool Contains(const Point& p, double slack = 0) const;
  // The bounds of both; a rectangle with right < left or bottom < top (such
  // as {1, 1, 0, 0}, the start of a union) counts as nothing.
  Rect Union(const Rect& r) const;
};
std::string ToString(const Rect& r);
std::string ToString(const Point& p);

// Where a thing was drawn: the logical page it was drawn on and the sheet.
struct Place {
  Point page;   // logical page coordinates
  Point sheet;  // physical sheet coordinates
};

// The graphics state a drawing was made with.
struct DrawState {
  int rop = 252;                 // ESC*l#O (or HP-GL/2 MC1,#)
  bool sourceTransparent = true;   // ESC*v#N 0
  bool patternTransparent = true;  // ESC*v#O 0
  int patternKind = 0;           // ESC*v#T: 0 solid, 1 white, 2 shading, 3 hatch, 4 user
  int patternId = 0;             // ESC*c#G in force
  int foreground = 0;            // ESC*v#S palette index
  uint32_t foregroundRgb = 0;    // its colour 0xRRGGBB
};

// ---- Fonts --------------------------------------------------------------

// A font selection as the printer sees it.
struct FontSelection {
  bool softFont = false;  // selected by id (ESC(#X), else by attributes
  int id = -1;            // soft font id (softFont)
  std::string symbolSet = "8U";  // e.g. "10U", "19U" (ESC(#U and friends)
  int spacing = 0;        // 0 fixed, 1 proportional
  double pitch = 10;      // characters per inch
  double height = 12;     // points
  int style = 0, weight = 0, typeface = 3;
  bool operator==(const FontSelection&) const = default;
};
std::string ToString(const FontSelection& f);

// One downloaded character of a soft font.
struct SoftChar {
  int code = 0;
  int format = 0, charClass = 0;  // descriptor format (4 bitmap, 15 TrueType) and class
  int left = 0, top = 0, width = 0, height = 0;  // bitmap: offsets and size in font dots
  double deltaX = 0;              // bitmap: escapement in font dots (descriptor's quarter dots / 4)
  int glyphId = -1;               // TrueType: glyph id
  size_t dataBytes = 0;
  bool bitsComplete = false;      // bitmap: all width x height bits arrived
};

// A soft font as downloaded with ESC*c#D, ESC)s#W and ESC*c#E ESC(s#W.
struct SoftFont {
  int id = -1;
  int headerFormat = -1;   // 0 bitmap, 20 resolution-specified bitmap, 15/16 TrueType
  int fontType = 0, spacing = 0, symbolSet = 0;
  int baseline = 0, cellWidth = 0, cellHeight = 0, orientation = 0;
  double pitchDots = 0;    // default escapement, font dots
  double heightDots = 0;   // font height, font dots
  int xResolution = 300, yResolution = 300;  // format 20: from the header
  std::string name;        // font name field of the header
  std::map<int, int> advanceByGlyph;  // TrueType: hmtx advance widths (font units)
  int unitsPerEm = 0;      // TrueType: head table
  std::map<int, SoftChar> chars;
  size_t headerOffset = 0;  // job offset of the header command
};

// One printed character.
struct Glyph {
  int code = 0;           // the byte printed (or HP-GL/2 label character)
  Place at;               // the cursor where it was printed (its reference point)
  double advance = 0;     // dots the cursor moved after it; NaN when unknown
  bool known = true;      // the advance is known (soft font, fixed pitch or the resident-advance function)
  Point direction{1, 0};   // sheet unit vector the cursor advances along
  Point pageDirection{1, 0};  // the same on the logical page
  bool downloaded = false;  // a soft font character of that code was downloaded
  SoftChar ch;              // that character
};

// Characters printed in one font without a command in between that selects
// another font; a cursor move starts a new run too.
struct TextRun {
  FontSelection font;
  bool fontDownloaded = false;  // the selected soft font's header was downloaded
  int fontFormat = -1;     // its header format
  int fontXResolution = 0; // its resolution (bitmap fonts)
  double fontHeightDots = 0;  // its height, font dots
  bool hpgl = false;       // HP-GL/2 label (LB)
  double hpglHeight = 0;   // HP-GL/2: SD/SI character height in dots (0: not set)
  std::vector<Glyph> glyphs;
  int subPage = 0;
  DrawState state;
  int printDirection = 0;  // ESC&a#P at the time
  size_t offset = 0;       // job offset of the first character
  std::string Text() const;
  Rect Extent() const;     // sheet rectangle of the glyph reference points and advances
};

// ---- Raster images ------------------------------------------------------

struct Raster {
  int startMode = 0;          // ESC*r#A
  int declaredWidth = 0;      // ESC*r#S (0: not given)
  int declaredHeight = 0;     // ESC*r#T (0: not given)
  double destWidthDp = 0, destHeightDp = 0;  // ESC*t#H / ESC*t#V, decipoints (0: not given)
  bool scaled = false;        // printer-side scaling was on (start mode 2 or 3) with a destination size
  int resolution = 75;        // ESC*t#R
  int bitsPerPixel = 1;       // per pixel, all planes together
  int planes = 1;
  std::vector<int> compressions;  // the compression methods used, in order of first use
  int width = 0, height = 0;  // bitmap size (pixels)
  int rowsSent = 0;           // rows transferred (before clipping to the declared height)
  int rowsDropped = 0;        // rows beyond the declared height
  int widestRow = 0;          // pixels of the widest row sent
  std::vector<uint8_t> rgb;   // width x height x 3, row major; white where no data
  Place at;                   // top-left corner
  Rect page;                  // placement on the logical page
  Rect sheet;                 // placement on the sheet
  int subPage = 0;
  DrawState state;
  size_t offset = 0;
  uint32_t Rgb(int x, int y) const;
  double Gray(int x, int y) const;  // 0 black .. 1 white
  // Mean gray (0 black .. 1 white) of the bitmap's pixels in [x0,x1) x [y0,y1).
  double MeanGray(int x0, int y0, int x1, int y1) const;
};

// ---- HP-GL/2 ------------------------------------------------------------

// A user pattern as downloaded with ESC*c#G ESC*c#W.
struct Pattern {
  int id = 0;
  int format = 0, bitsPerPixel = 1, width = 0, height = 0;
  int xResolution = 0, yResolution = 0;  // format 20
  std::vector<uint8_t> bits;  // width x height, 1 = set
  double BlackFraction() const;  // share of set pixels
};

struct Shape {
  enum Kind { Fill, Stroke } kind = Fill;
  std::string instruction;     // "FP", "EP", "RR", "RA", "ER", "EA", "PD", "PE", "PA", "PR"
  std::vector<std::vector<Point>> polygons;  // sheet dots
  std::vector<std::vector<Point>> pagePolygons;  // logical page dots
  int fillType = 1;            // FT type
  std::vector<double> fillParams;
  int fillRule = 0;            // FP: 0 even-odd, 1 non-zero
  int pen = 1;
  uint32_t penRgb = 0;         // the pen's colour 0xRRGGBB (PC; pen 0 white, 1 black by default)
  double penWidth = 0;         // PW, as given
  bool hpglTransparent = true; // TR
  bool screened = false;       // SV with a type
  std::vector<double> screen;  // SV parameters
  bool hasPattern = false;     // FT 22 (or PCL user pattern in force) with a downloaded pattern
  Pattern pattern;             // that pattern, as it was when drawn
  int subPage = 0;
  DrawState state;
  size_t offset = 0;
  Rect Bounds() const;         // sheet bounds
  Rect PageBounds() const;
};

// ---- Pages --------------------------------------------------------------

// The logical page of a paper size and orientation: the physical size and
// where the logical page lies on it (dots).
struct PaperInfo {
  int code = 2;
  std::string name;
  bool known = false;
  double widthDp = 0, lengthDp = 0;  // physical, portrait, decipoints
};
PaperInfo PaperByCode(int code);

struct SubPage {
  double registrationU = 0, registrationZ = 0;  // decipoints
  size_t offset = 0;
};

struct Page {
  int number = 0;              // 0-based in the job
  int paperCode = 2;           // ESC&l#A
  std::string paperName;
  bool paperKnown = true;
  int orientation = 0;         // ESC&l#O
  int duplex = 0;              // ESC&l#S in force
  int side = 0;                // 0 front, 1 back (duplex: alternates; ESC&a#G selects)
  int sheet = 0;               // 0-based physical sheet
  int tray = -1, bin = -1;     // ESC&l#H, ESC&l#G last given on this side (-1: none)
  int copies = 1;
  int unit = 300;              // ESC&u#D
  int resolution = 300;        // ESC*t#R
  double paperWidth = 0, paperLength = 0;   // physical sheet, portrait, dots
  double logicalWidth = 0, logicalLength = 0;  // logical page in its orientation, dots
  double logicalOffsetX = 0;   // logical page left edge from the paper edge, dots (in the orientation)
  double topMargin = 0;        // dots below the logical page top where PCL y = 0 lies
  bool frameSet = false;
  Rect frame;                  // picture frame on the logical page (from the anchor and ESC*c#X/#Y)
  std::vector<SubPage> subPages;  // at least one
  std::vector<std::string> pageTypes;  // ESC&n#Wx texts
  std::vector<TextRun> text;
  std::vector<Raster> rasters;
  std::vector<Shape> shapes;
  bool marked = false;         // anything was drawn
  size_t offset = 0, endOffset = 0;  // job bytes of the side

  Rect PaperRect() const { return Rect{0, 0, paperWidth, paperLength}; }
  // With a sub-page's registration offsets; -1 (or any index that is no
  // sub-page) without offsets.
  Rect LogicalPageOnSheet(int subPage = 0) const;
  Rect FrameOnSheet(int subPage = 0) const;
  // A logical page point of the given sub-page on the sheet (-1: without
  // registration offsets).
  Point ToSheet(Point page, int subPage = 0) const;
  // A sheet point in the page's orientation without registration offsets:
  // where it lies as the side is viewed in its orientation (logical page
  // coordinates of sub-page 0 when its offsets are 0).
  Point FromSheet(Point sheet) const;
  // Bounds on the sheet of everything drawn in a sub-page (-1: all).
  Rect ContentOnSheet(int subPage = -1) const;
  std::string Describe() const;  // one line: paper, orientation, side, sub-pages, counts
};

struct PjlLine {
  std::string text;  // without the line end
  size_t offset = 0;
};

struct Job {
  bool ok = true;
  std::string error;
  size_t errorOffset = 0;
  std::vector<PjlLine> pjl;
  int uelCount = 0;             // universal exits seen
  std::vector<Page> pages;      // printed sides
  std::vector<SoftFont> fonts;          // every soft font downloaded, in order
  std::vector<Pattern> patterns;        // every user pattern downloaded, in order
  std::vector<std::string> unknown;     // commands skipped unread ("ESC*z5Q", "HPGL:XY")
  int resets = 0;               // ESC E
  // The sides of a sheet.
  std::vector<const Page*> Sheet(int sheet) const;
  int Sheets() const;
  // PJL value of "@PJL SET NAME=" (last one), empty if none.
  std::string PjlSet(const std::string& name) const;
};

struct ReadOptions {
  // The advance of a resident proportional font's character, in dots; NaN
  // (or no function) for unknown. Fixed-pitch resident fonts advance by
  // unit / pitch without it.
  std::function<double(const FontSelection&, int code, int unit)> residentAdvance;
};

Job ReadJob(const std::string& bytes, const ReadOptions& options = {});

// The error (with its offset) or "ok", and one line per page.
std::string Describe(const Job& job);

// Mean gray (0 black .. 1 white) of the side's rasters over a sheet
// rectangle, sampled every `step` dots; points no raster covers count white,
// later rasters cover earlier ones.
double MeanGrayOnSheet(const Page& page, const Rect& sheet, double step = 1);

// Shapes filled with something visible: not white, not transparent ROPs.
bool IsWhiteFill(const Shape& s);
// The gray level a shape is filled with: 0 black .. 1 white, NaN when it
// cannot be told (pattern unknown).
double FillGray(const Shape& s);

// ---- N-up sides as they are viewed -------------------------------------

// A sheet rectangle as the side is viewed in its orientation.
Rect View(const Page& p, const Rect& sheet);
// The picture frame as it prints on an N-up side of `nup` pages (view
// coordinates): a sub-page's registration moves the frame by the sheet's
// placement, less than half a cell, and by whole cells to the sub-page's
// own; the frame lies where the first sub-page's frame does, moved back by
// those whole cells. The grid is across x down cells.
Rect PrintedFrame(const Page& p, int across, int down);
Rect PrintedFrame(const Page& p, int nup);
// The cells of an N-up side (1, 2 or 4 pages; view coordinates, reading
// order): the printed frame divided along its longer edge for 2, in a grid
// for 4.
std::vector<Rect> Cells(const Page& p, int nup);

}  // namespace jobreader

// Fails the test with the reader's error and offset.
#define EXPECT_JOB_OK(job) EXPECT_TRUE((job).ok) << "job reader: " << (job).error << " at byte " << (job).errorOffset
#define ASSERT_JOB_OK(job) ASSERT_TRUE((job).ok) << "job reader: " << (job).error << " at byte " << (job).errorOffset
