// The graphics engine's part of text for the host: realising fonts (the
// driver's device fonts and TrueType files of the machine), laying out the
// glyphs of a line and handing it to the driver's DrvTextOut, or drawing
// the glyphs as a bitmap when the driver does not draw the text itself.
#pragma once

#include <memory>
#include <string>

#include "document.h"
#include "plat/platform.h"

class TextEngine {
 public:
  // The engine's fonts for one device of the driver (hdev's function table,
  // pdev the driver's device) at the device's resolution.
  TextEngine(HDEV hdev, DHPDEV pdev, LONG dpiX, LONG dpiY);
  ~TextEngine();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  // Draws one "text" item on the surface (for a band: the page moved by
  // -origin). False with a message when the font cannot be realised or the
  // text cannot be drawn.
  bool Draw(SURFOBJ* surface, const DocItem& item, POINTL origin, std::string& error);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
