// What the host tests share: running orrihost on a machine root of their
// own, and reading and showing printer bytes.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <functional>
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

// Writes a PNG file of w x h 8-bit RGB pixels, pixel(x, y) giving 0xRRGGBB;
// its deflate stream is stored, uncompressed, so no zlib is needed.
inline void WritePng(const std::string& path, int w, int h, const std::function<unsigned(int x, int y)>& pixel) {
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw += '\0';
    for (int x = 0; x < w; ++x) {
      unsigned c = pixel(x, y);
      raw += char(c >> 16), raw += char(c >> 8), raw += char(c);
    }
  }
  auto be32 = [](unsigned v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  auto crc = [](const std::string& d) {
    unsigned c = 0xFFFFFFFFu;
    for (unsigned char b : d) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(unsigned(data.size())) + type + data + be32(crc(type + data));
  };
  unsigned a = 1, b = 0;
  for (unsigned char ch : raw) a = (a + ch) % 65521, b = (b + a) % 65521;
  std::string z = "\x78\x01";
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    size_t n = std::min<size_t>(65535, raw.size() - at);
    bool last = at + n >= raw.size();
    z += char(last ? 1 : 0);
    z += char(n & 0xFF), z += char(n >> 8), z += char(~n & 0xFF), z += char((~n >> 8) & 0xFF);
    z += raw.substr(at, n);
    if (last) break;
  }
  z += be32((b << 16) | a);
  std::string ihdr = be32(unsigned(w)) + be32(unsigned(h)) + std::string("\x08\x02\x00\x00\x00", 5);
  std::ofstream(path, std::ios::binary) << "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + chunk("IDAT", z) +
                                               chunk("IEND", "");
}

}  // namespace hostbench
