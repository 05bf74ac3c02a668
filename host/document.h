// Documents the host prints: a small text format, one instruction a line.
//
//   # comment                      ignored, as are blank lines
//   name TEXT                      the document name the application gives
//   page                           starts a new page
//   pass TEXT                      printer bytes sent with the PASSTHROUGH escape
//   copies N                       the SETCOPYCOUNT escape, issued as
//                                  applications do: before the page starts
//                                  (before the first page: before the first
//                                  page starts); the job's copy count is the
//                                  one set before its first page
//   image FILE X Y [W H]           a PNG picture at (X, Y), stretched to W x H
//                                  (default: its own size); device pixels of
//                                  the page, FILE relative to the document
//   rect X Y W H solid RRGGBB      a rectangle filled with a solid colour,
//   rect X Y W H hatch N RRGGBB    with hatch N (0 horizontal, 1 vertical,
//                                  2 forward and 3 backward diagonal, 4 cross,
//                                  5 diagonal cross) in that colour,
//   rect X Y W H pattern FILE      or with a PNG picture as pattern brush
//   text X Y SIZE FONT [OPTION ...] TEXT
//                                  a line of text whose baseline starts at
//                                  (X, Y) (device pixels of the page), SIZE
//                                  points high (decimals allowed), in FONT:
//                                  a device font of the driver by its face
//                                  number 1..45, or a TrueType file of the
//                                  machine's C:\WINDOWS\Fonts by its name
//                                  (e.g. LiberationSans-Regular.ttf). OPTIONs:
//                                  colour=RRGGBB (default black), angle=DEG
//                                  (the baseline turned counter-clockwise,
//                                  whole degrees), bold and italic (simulated;
//                                  TrueType fonts only), raster (TrueType
//                                  only: the engine draws the glyphs itself
//                                  as one bitmap, as it does when the driver
//                                  refuses the text). TEXT is UTF-8 and is
//                                  read as below; it starts at the first word
//                                  that is no option (quote it when it must
//                                  begin with one).
//   pen none | pen WIDTH [colour=RRGGBB] [dash=L,G,...] [cap=round|square|flat]
//                  [join=round|bevel|miter]
//                                  the pen of the shapes that follow on the
//                                  page: WIDTH device pixels (0: the thinnest
//                                  line the device draws), dashes and gaps in
//                                  device pixels; a page starts with pen 0
//   brush none | brush solid RRGGBB | brush hatch N RRGGBB | brush pattern FILE
//                                  the fill of the closed shapes that follow
//                                  (as for rect); a page starts with none
//   clip off | clip rect X Y W H [X Y W H ...] | clip path X Y X Y X Y ...
//                                  the clip region of the shapes and rects
//                                  that follow: a list of rectangles, or the
//                                  inside of a polygon (even-odd); a page
//                                  starts without one
//   line X1 Y1 X2 Y2               a line, drawn with the pen
//   polyline X Y X Y ...           connected lines (two points or more)
//   bezier X Y X Y X Y X Y ...     Bezier curves: a start point, then two
//                                  control points and an end point each
//   polygon [winding] X Y X Y X Y ...
//                                  a closed polygon, filled with the brush
//                                  (even-odd, or winding) and outlined with
//                                  the pen
//   ellipse X Y W H                the ellipse inside the rectangle, filled
//                                  and outlined as a polygon
//                                  Shapes are paths of the graphics engine:
//                                  the driver strokes, fills or does both in
//                                  one call, and where it refuses, the engine
//                                  draws the shape itself as rectangles.
//   reset NAME=VALUE ...           before the next page: the application
//                                  changes its devmode (job options) in the
//                                  middle of the document (a device reset)
//
// TEXT runs to the end of the line; it may be quoted ("..."), and inside it
// <ESC> is the byte 0x1B, \e too, \n, \r, \t, \\, \" and \xHH the obvious
// bytes. Instructions before the first "page" belong to the document (name)
// or are refused (drawing).
#pragma once

#include <string>
#include <vector>

struct DocItem {
  enum Kind { Passthrough, Image, Rect, Text, Pen, Brush, Clip, Shape } kind = Passthrough;
  std::string bytes;  // Passthrough: the printer bytes; Text: the text (UTF-8)
  // Image and Rect: the target in device pixels (w, h 0: the picture's size)
  long x = 0, y = 0, w = 0, h = 0;
  std::string file;   // Image, Rect pattern: host path of the PNG file
  enum Fill { Solid, Hatch, Pattern, NoFill } fill = Solid;  // Rect, Brush
  long hatch = 0;
  unsigned long colour = 0;  // 0x00BBGGRR (Rect, Text)
  // Text: the baseline's start is (x, y); a device font by face (1..45) or,
  // with face 0, the TrueType file named font (a plain file name).
  long face = 0;
  std::string font;
  double points = 0;
  long angle = 0;  // degrees, counter-clockwise
  bool bold = false, italic = false;
  bool raster = false;  // the engine draws the glyphs as a bitmap
  // Pen: none, or a width with colour, dashes (and gaps), end caps, joins.
  bool none = false;
  long width = 0;
  std::vector<long> dashes;
  enum Cap { CapRound, CapSquare, CapFlat } cap = CapRound;
  enum Join { JoinRound, JoinBevel, JoinMiter } join = JoinRound;
  // Clip: off, a rectangle list (x, y, w, h each) or a polygon (points).
  enum ClipKind { ClipOff, ClipRects, ClipPath } clip = ClipOff;
  // Shape: its kind and coordinates (x, y pairs; ellipse: x, y, w, h).
  enum ShapeKind { Line, Polyline, Bezier, Polygon, Ellipse } shape = Line;
  bool winding = false;  // Polygon: the winding fill rule
  std::vector<long> coords;
};

struct DocPage {
  std::vector<DocItem> items;
  long copies = 0;                 // the copy count set before the page starts (0: none)
  std::vector<std::string> reset;  // job options changed before this page
};

struct Document {
  bool hasName = false;
  std::string name;  // UTF-8
  std::vector<DocPage> pages;
};

// Reads a document; false with a message naming the line in error.
bool ReadDocument(const std::string& hostPath, Document& doc, std::string& error);
// dir: the directory that relative picture files are taken from.
bool ParseDocument(const std::string& text, Document& doc, std::string& error, const std::string& dir = "");
