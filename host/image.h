// Pictures for the host's documents: PNG files read with libpng, or for the
// common 8-bit RGB kind by the host itself with libdeflate.
#pragma once

#include <string>
#include <vector>

#include "plat/base.h"

// A picture as the engine hands a 24-bit bitmap to the driver: converted to
// the device palette's order (the driver's palette is RGB: each pixel red,
// green, blue in memory), so that the colour translation is trivial; rows
// top-down, padded to 4 bytes.
struct Picture {
  LONG width = 0, height = 0;
  LONG stride = 0;
  std::vector<BYTE> bits;
};

// Reads a PNG file (any colour type; alpha is composed over white). False
// with a message when the file is missing or not a PNG libpng can read, or
// larger than 16384 pixels in either direction.
bool ReadPng(const std::string& hostPath, Picture& picture, std::string& error);
// The host's own reading of the common kind, whose inflating is most of the
// work: 8-bit RGB, not interlaced, with no chunk that changes pixels (gamma,
// colour profiles, transparency and the like), every chunk's check sum
// right and the image data exactly the rows. False, with the picture
// unchanged, for any other file: ReadPng hands those to libpng.
bool ReadPlainRgbPng(const std::string& hostPath, Picture& picture);
// ReadPng through libpng alone: the same picture or failure.
bool ReadPngWithLibpng(const std::string& hostPath, Picture& picture, std::string& error);
