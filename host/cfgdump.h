// A readable listing of a compiled configuration.
#pragma once
#include <cstdio>

#include "config/cfgbinary.h"

// Writes the header fields and every section with its entries; the section
// blocks must be locked.
void DumpCfgBinary(const CFGBINARY* cfg, std::FILE* out);
