// What the host tests share: running orrihost on a machine root of their
// own, and reading and showing printer bytes.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace hostbench {

inline const std::string kHost = ORRI_HOST_BIN;
inline const std::string kModels = std::string(ORRI_SOURCE_DIR) + "/models";

// The Windows version the machine answers: "major.minor" from
// $ORRI_HOST_WINVER (the suites run on 4.0, 5.1 and 6.1), 5.1 without it.
inline std::string WindowsVersion() {
  const char* v = std::getenv("ORRI_HOST_WINVER");
  return v && *v ? v : "5.1";
}

// Sets the machine root's version answer (an NT system) before the first run.
inline void UseWindowsVersion(const std::string& root) {
  const std::string v = WindowsVersion();
  const size_t dot = v.find('.');
  const std::string major = v.substr(0, dot), minor = dot == std::string::npos ? "0" : v.substr(dot + 1);
  std::ofstream(root + "/machine.conf", std::ios::app)
      << "version.major=" << major << "\nversion.minor=" << minor << "\nversion.platform=2\n";
}

// The version part of the PJL line "App Vers": program versions are read
// only on systems up to XP.
inline std::string AppVersion(const std::string& numbers) {
  const std::string v = WindowsVersion();
  return v == "4.0" || v == "5.0" || v == "5.1" ? numbers + " " : "<Unknown Version>";
}

// A shell word.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs orrihost on the machine root, its output appended to host.log there;
// the exit status, -1 when it did not exit.
inline int RunHost(const std::string& root, const std::string& args) {
  std::string cmd = Quote(kHost) + " --root " + Quote(root) + " " + args + " >>" + Quote(root + "/host.log") +
                    " 2>&1";
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Shows printer bytes readably: <ESC> for 0x1B, \n, \f, \xHH for others.
inline std::string Show(const std::string& bytes) {
  std::string out;
  char buf[8];
  for (unsigned char c : bytes) {
    if (c == 0x1B) out += "<ESC>";
    else if (c == '\n') out += "\\n\n";
    else if (c == '\f') out += "\\f";
    else if (c < 0x20 || c >= 0x7F) std::snprintf(buf, sizeof buf, "\\x%02X", c), out += buf;
    else out += char(c);
  }
  return out;
}

}  // namespace hostbench
