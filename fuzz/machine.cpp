/*
 * Builds a throwaway machine root under /tmp on first use, has the host program install two sample
 * printers into it, and then points the platform at it. The path in g_root is the shared state:
 * once it is set, Machine() returns it without further work. File writes ask Machine() for the
 * root, so they may come before any other call.
 */
#include "machine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "plat/machine.h"

namespace fuzz {

namespace {

std::string g_root;

void RemoveRoot() {
  // The error code overload keeps a failed removal from throwing inside an exit handler.
  std::error_code ec;
  if (!g_root.empty() && !std::getenv("ORRI_KEEP_FUZZ_ROOT")) std::filesystem::remove_all(g_root, ec);
}

void Install(const std::string& printer, const std::string& model) {
  const std::string cmd = std::string("'") + ORRI_HOST_BIN + "' --root '" + g_root + "' install '" + printer + "' '" +
                          ORRI_SOURCE_DIR + "/models/" + model + ".PDD' >/dev/null";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "fuzz: cannot install %s into %s\n", printer.c_str(), g_root.c_str());
    std::abort();
  }
}

}  // namespace

const std::string& Machine() {
  if (!g_root.empty()) return g_root;
  char tmpl[] = "/tmp/orri-fuzz-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  // Set before the installs, which read it for their --root argument.
  g_root = tmpl;
  std::atexit(RemoveRoot);
  Install("Tessamar M600", "TM600");
  Install("Tessamar C500", "TC500");
  if (!plat::SetMachineRoot(g_root)) std::abort();
  return g_root;
}

void WriteMachineFile(const std::string& relative, const void* bytes, size_t size) {
  const std::filesystem::path p = Machine() + "/" + relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

void WriteMachineFile(const std::string& relative, const std::string& bytes) {
  WriteMachineFile(relative, bytes.data(), bytes.size());
}

}  // namespace fuzz
