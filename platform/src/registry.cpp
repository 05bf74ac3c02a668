// The installed-fonts key of the registry, made from the fonts folder and
// the machine root's "fontsreg.conf" (see plat/registry.h).
#include "plat/registry.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fontnames.h"
#include "internal.h"
#include "plat/machine.h"
#include "plat/spooler.h"

namespace {

// RegOpenKeyW compares the whole path with this one, ignoring case, so a parent or a subkey of it
// is not found.
constexpr char16_t kFontsKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

using Values = std::vector<std::pair<std::u16string, std::u16string>>;

// An open key: its values, read when it was opened.
struct KeyObject : plat::KObject {
  // Pairs of value name and data. RegEnumValueW's index counts through them in this order, which
  // stays fixed while the handle is open.
  Values values;
};

// Lines apply from top to bottom, so a later line wins over an earlier one and over the scanned
// fonts. A file that opens makes the key exist, even with no usable line in it.
void AddConfigured(Values& values, bool* exists) {
  const std::string path = plat::MachineRoot() + "/fontsreg.conf";
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  *exists = true;
  std::string text;
  char buf[4096];
  // Reading stops once 1 MiB is held (256 full buffers); a line cut there is parsed as it stands.
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20)) text.append(buf, n);
  std::fclose(f);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // "-Name" removes the first value of that name; a name that starts with a dash can therefore
    // not be set.
    if (line[0] == '-') {
      const std::u16string name = plat::Utf8ToUtf16(line.substr(1));
      for (size_t i = 0; i < values.size(); ++i)
        if (plat::EqualNoCase(values[i].first, name)) {
          values.erase(values.begin() + i);
          break;
        }
      continue;
    }
    // The first equals sign splits the line: "A=b=c" gives name "A" and data "b=c", and "A=" gives
    // empty data.
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    const std::u16string name = plat::Utf8ToUtf16(line.substr(0, eq));
    const std::u16string data = plat::Utf8ToUtf16(line.substr(eq + 1));
    bool replaced = false;
    for (auto& v : values)
      if (plat::EqualNoCase(v.first, name)) {
        // The value keeps its place and the spelling of its name; just the data changes.
        v.second = data;
        replaced = true;
        break;
      }
    if (!replaced) values.emplace_back(name, data);
  }
}

// The result says whether the key exists, not whether it has values: an empty fonts folder gives a
// key that opens and enumerates nothing.
bool BuildValues(Values& values) {
  std::vector<std::string> paths, files;
  plat::InstalledFontFiles(paths, files);
  bool exists = false;
  std::string host;
  struct stat st;
  if (plat::MapPath(u"C:\\WINDOWS\\Fonts", host) == 0 && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    exists = true;
  std::vector<BYTE> image;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!plat::ReadFontFile(paths[i], image)) continue;
    std::u16string name;
    // A file can hold several fonts. Their full names (name id 4) are joined, as in "A & B
    // (TrueType)", to make one value per file.
    for (uint32_t off : plat::TrueTypeFontOffsets(image.data(), DWORD(image.size()))) {
      std::u16string full = plat::TrueTypeName(image.data(), DWORD(image.size()), off, 4);
      if (full.empty()) continue;
      if (!name.empty()) name += u" & ";
      name += full;
    }
    if (name.empty()) continue;
    values.emplace_back(name + u" (TrueType)", plat::Utf8ToUtf16(files[i]));
  }
  // This runs after the scan, because it edits the values found there.
  AddConfigured(values, &exists);
  return exists;
}

}  // namespace

PLATAPI LONG RegOpenKeyW(HKEY key, LPCWSTR subKey, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (key != HKEY_LOCAL_MACHINE) return ERROR_INVALID_HANDLE;
  if (!subKey || !plat::EqualNoCase(subKey, kFontsKey)) return ERROR_FILE_NOT_FOUND;
  Values values;
  if (!BuildValues(values)) return ERROR_FILE_NOT_FOUND;
  auto obj = std::make_unique<KeyObject>();
  obj->values = std::move(values);
  HANDLE h = plat::NewHandle(plat::Kind::RegistryKey, std::move(obj));
  if (!h) return ERROR_NOT_ENOUGH_MEMORY;
  *result = h;
  return ERROR_SUCCESS;
}

PLATAPI LONG RegCloseKey(HKEY key) {
  return plat::ReleaseHandle(key, plat::Kind::RegistryKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

PLATAPI LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved,
                           LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
  if (!name || !nameChars || reserved || (data && !dataBytes)) return ERROR_INVALID_PARAMETER;
  // The lock is held to the end, so another thread cannot close the key while its strings are
  // being copied.
  std::lock_guard<std::recursive_mutex> g(plat::TableLock());
  const auto* open = plat::Lookup<KeyObject>(key, plat::Kind::RegistryKey);
  if (!open) return ERROR_INVALID_HANDLE;
  const Values& values = open->values;
  if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
  const std::u16string& n = values[index].first;
  const std::u16string& d = values[index].second;
  // The size is in bytes with the terminator: "arial.ttf" has 9 units, so it needs 20. The name
  // length returned on success leaves the terminator out.
  const DWORD needData = DWORD((d.size() + 1) * sizeof(char16_t));
  if (type) *type = REG_SZ;
  const bool nameFits = n.size() + 1 <= *nameChars;
  const bool dataFits = !dataBytes || !data || needData <= *dataBytes;
  if (!nameFits || !dataFits) {
    if (dataBytes) *dataBytes = needData;
    return ERROR_MORE_DATA;
  }
  std::copy(n.begin(), n.end(), name);
  name[n.size()] = 0;
  *nameChars = DWORD(n.size());
  if (dataBytes) {
    if (data) {
      std::memcpy(data, d.c_str(), needData);
    }
    *dataBytes = needData;
  }
  return ERROR_SUCCESS;
}
