// TrueType name and style records of the installed font files, shared by
// the font enumeration of device contexts and the installed-fonts registry
// key. Every read is bounded by the image; broken tables give "not found".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "plat/base.h"

namespace plat {

// Font files larger than this are not read.
constexpr long kMaxFontFileBytes = 64L * 1024 * 1024;

// The offset tables of the fonts of an image: one (0) for a single font,
// one per member of a "ttcf" collection. Empty for anything else.
std::vector<uint32_t> TrueTypeFontOffsets(const BYTE* image, DWORD size);
// Name nameId of the font at fontOffset (Windows platform, Unicode; the US
// English record when there is one, else the first). Empty when absent.
std::u16string TrueTypeName(const BYTE* image, DWORD size, uint32_t fontOffset, uint16_t nameId);
// Weight (OS/2 usWeightClass, 400 without "OS/2") and italic (OS/2
// fsSelection bit 0 or head macStyle bit 1).
void TrueTypeStyle(const BYTE* image, DWORD size, uint32_t fontOffset, LONG* weight, bool* italic);

// The installed font files: host paths of the .ttf and .ttc files of
// C:\WINDOWS\Fonts, sorted by file name; fileNames gets the bare names.
void InstalledFontFiles(std::vector<std::string>& hostPaths, std::vector<std::string>& fileNames);
bool ReadFontFile(const std::string& hostPath, std::vector<BYTE>& bytes);

}  // namespace plat
