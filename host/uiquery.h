// What an application sees of a printer through the interface library:
// its device capabilities ("caps") and its default devmode ("defaults").
#pragma once
#include <string>

#include "plat/base.h"

// Loads the installed interface library from driverDir and prints the
// answers; 0 on success, 1 with a message on stderr otherwise.
int UIQuery(const std::string& command, const std::string& printer, LPCWSTR driverDir);
