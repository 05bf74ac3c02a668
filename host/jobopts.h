// Job options through the settings interface: the host carries its own
// instance of the settings library (as each driver library does), loads the
// printer's configuration for a devmode and reads and changes it with the
// settings calls.
#pragma once
#include <string>
#include <vector>

#include "config/envdevmode.h"


// A driver devmode for the printer, with its configuration loaded through
// the settings interface (which takes the model name from it).
bool MakeJobDevmode(LPCWSTR printer, HANDLE hPrinter, std::vector<BYTE>& devmode);

// Applies "name=value" (see JobOptionHelp); FALSE with a message in error.
bool ApplyJobOption(ENVDEVMODE* dm, const std::string& option, std::string& error);
const char* JobOptionHelp();

// Lists every option list of the configuration and the current settings.
void PrintJobOptions(ENVDEVMODE* dm);
