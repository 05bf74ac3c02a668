// The host's print command: plays the application, the graphics engine and
// the spooler for one document on an installed printer.
#pragma once

#include <string>
#include <vector>

#include "plat/base.h"
#include "plat/engine.h"

struct PrintRequest {
  std::u16string printer;
  std::string document;  // host path of the document
  std::string output;    // host path of the job file to write
  std::vector<std::string> options;  // job options, NAME=VALUE
  // Fault injection for tests: WritePrinter call number failWrite (1-based,
  // 0 = none) fails, or writes shortBy bytes fewer than asked.
  unsigned failWrite = 0, shortBy = 0;
};

// 0 when the whole job was printed and written to the output file; non-zero
// with a message on standard error otherwise (no output file is left).
int PrintDocument(const PrintRequest& request);

// The clip region of a drawing call, as the engine passes it: none when the
// target lies wholly on the surface, else the surface's rectangle.
CLIPOBJ PageClip(const SURFOBJ* surface, const RECTL& target);
