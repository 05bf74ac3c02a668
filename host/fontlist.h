// The device fonts of a printer as the graphics engine sees them.
#pragma once
#include "plat/base.h"

// Lists the resident fonts of the graphics library at libraryPath with
// the metrics the engine is given for the devmode's resolution; FALSE when
// the library or its font resources cannot be read.
bool ListDeviceFonts(LPCWSTR libraryPath, void* devmode);
