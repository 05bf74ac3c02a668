// The machine a fuzz program works on: a machine root of its own, made once
// per process, with the sample printers "Tessamar M600" and "Tessamar C500"
// installed by orrihost (driver files, descriptions, plug-ins, fonts and
// stored defaults), and removed at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The host directory of the machine root; the platform works on it.
const std::string& Machine();

// Writes a file of the machine root (a path relative to it), creating its
// directories.
void WriteMachineFile(const std::string& relative, const void* bytes, size_t size);
void WriteMachineFile(const std::string& relative, const std::string& bytes);

}  // namespace fuzz
