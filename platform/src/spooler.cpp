// The print spooler: printers, drivers, printer data, forms and job output.
//
// The state lives under the spool directory of the machine root, so that an
// installing run and a later printing run (separate processes) see the same
// printers:
//   printers.dat   every printer with its default devmode and data values
//   drivers.dat    every installed driver
//   forms.dat      the user forms, in the order added
//   jobid          the last job id handed out (decimal text)
//   jobs/          job files of documents without an output file
// Every call reads the file it needs afresh; every change rewrites that file
// through a temporary file and a rename, under an advisory lock on
// "store.lock" so that concurrent processes do not lose each other's updates.
// Names are kept in one file each rather than in host file names, so any
// UTF-16 name (and any binary value) is stored as is.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "forms.h"
#include "internal.h"
#include "plat/machine.h"
#include "plat/profile.h"
#include "plat/spooler.h"

namespace plat {
}  // namespace plat

namespace {

using plat::EqualNoCase;
using Str = std::u16string;
using OptStr = std::optional<std::u16string>;
using Bytes = std::vector<BYTE>;

// EnvironmentOk accepts this name in any case, or a null pointer, and GetPrinterDriverW reports it
// for each driver.
constexpr char16_t kEnvironment[] = u"Windows NT x86";
constexpr char16_t kDriverDirectory[] = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86";
// This is 4194304 bytes. Each change to printer data rewrites all of printers.dat, so the size of
// a value bears on every later save.
constexpr DWORD kMaxValueBytes = 4u << 20;  // one printer data value
constexpr size_t kMaxNameLength = 1024;     // value and form names
// Counted in UTF-16 units without the terminator; ValidPrinterName applies it when a printer is
// added.
constexpr size_t kMaxPrinterName = 220;
constexpr DWORD kDevmodeMinSize = 64;
constexpr DWORD kDevmodeMaxSize = sizeof(DEVMODEW);
// dmSize and dmDriverExtra are 16-bit each, so their sum could pass 65535 without this limit.
constexpr DWORD kDevmodeMaxTotal = 65535;

// ---------------------------------------------------------------------------
// Records of the store.

struct Value {
  // Looked up without regard to case. Setting an existing value under another spelling keeps the
  // first one.
  Str name;
  DWORD type = 0;
  Bytes bytes;
};

// The name is the key, compared without case. The driver field links to a Driver record by name,
// in the spelling that record has.
struct Printer {
  Str name, port, driver, comment, location;
  // As passed to AddPrinterW. The local bit is not stored; Attributes() adds it when a record is
  // reported.
  DWORD attributes = 0;
  Bytes devmode;  // empty: none stored
  std::vector<Value> data;
};

// The key is the name alone, so installing another version under the same name replaces the
// record.
struct Driver {
  DWORD version = 0;
  Str name, driverPath, dataFile, configFile;
  // Null and empty differ here: null is stored as its own marker and comes back to the caller as a
  // null pointer.
  OptStr helpFile;
  std::vector<Str> dependentFiles;
  OptStr monitor, defaultDataType;
};

struct Form {
  Str name;
  SIZEL size{};
  RECTL area{};
  DWORD flags = FORM_USER;  // FORM_USER or FORM_PRINTER, as added
};

// ---------------------------------------------------------------------------
// Serialisation: little-endian DWORDs, strings as a unit count and UTF-16
// units (0xFFFFFFFF for a null string), byte strings as a count and bytes.

constexpr DWORD kNullString = 0xFFFFFFFFu;

// The format has no field tags, so the order of calls in a Save function is the format. The
// matching Load function must read in the same order, and a new layout needs a new magic.
class Writer {
 public:
  // The array type holds four characters and the terminator, so a magic of another length does not
  // compile; four bytes are written.
  explicit Writer(const char (&magic)[5]) { out_.insert(out_.end(), magic, magic + 4); }
  void U32(DWORD v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<BYTE>(v >> (8 * i)));
  }
  // The count is in units, not bytes: "AB" is written as 02 00 00 00 41 00 42 00.
  void S(std::u16string_view s) {
    U32(static_cast<DWORD>(s.size()));
    for (char16_t c : s) {
      out_.push_back(static_cast<BYTE>(c));
      out_.push_back(static_cast<BYTE>(c >> 8));
    }
  }
  // An empty string writes a count of 0 and an absent one the marker, which keeps the two apart on
  // reading.
  void O(const OptStr& s) {
    if (s) S(*s);
    else U32(kNullString);
  }
  void B(const Bytes& b) {
    U32(static_cast<DWORD>(b.size()));
    out_.insert(out_.end(), b.begin(), b.end());
  }
  const Bytes& Out() const { return out_; }

 private:
  Bytes out_;
};

// Errors stick: after one failed read the later ones give zero or empty results. A loader can thus
// read whole records and test Ok() afterwards. The input is held by reference and must outlive the
// reader.
class Reader {
 public:
  Reader(const Bytes& in, const char (&magic)[5]) : in_(in) {
    // With fewer than 4 bytes the position lies past the end, but ok_ is then false and stops the
    // reads before they use it.
    ok_ = in.size() >= 4 && std::memcmp(in.data(), magic, 4) == 0;
    pos_ = 4;
  }
  bool Ok() const { return ok_; }
  bool AtEnd() const { return pos_ == in_.size(); }
  DWORD U32() {
    // ok_ must be tested first, since the unsigned subtraction would wrap for an input shorter
    // than the magic.
    if (!ok_ || in_.size() - pos_ < 4) return Fail(), 0;
    DWORD v = 0;
    for (int i = 0; i < 4; ++i) v |= DWORD(in_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return v;
  }
  // For fields that may not be null: the null marker here fails the whole load.
  Str S() {
    OptStr s = O();
    if (!s) Fail();
    return s ? *s : Str();
  }
  OptStr O() {
    DWORD n = U32();
    if (!ok_ || n == kNullString) return std::nullopt;
    // Dividing the bytes left avoids doubling n, which could wrap in 32 bits: 0x80000001 units
    // would look like 2 bytes.
    if (n > (in_.size() - pos_) / 2) return Fail(), std::nullopt;
    Str s(n, u'\0');
    for (DWORD i = 0; i < n; ++i) s[i] = char16_t(in_[pos_ + 2 * i] | (in_[pos_ + 2 * i + 1] << 8));
    pos_ += 2 * size_t(n);
    return s;
  }
  Bytes B() {
    DWORD n = U32();
    // The count is checked before the copy, so a damaged length cannot cause a huge allocation or
    // a read past the end.
    if (!ok_ || n > in_.size() - pos_) return Fail(), Bytes();
    Bytes b(in_.begin() + pos_, in_.begin() + pos_ + n);
    pos_ += n;
    return b;
  }
  // A record count; each record takes at least minBytes, which bounds it.
  DWORD Count(size_t minBytes) {
    // With 20 bytes left and a minimum of 12, a count of 2 fails. The caller then gets 0 and its
    // loop does not run.
    DWORD n = U32();
    if (ok_ && n > (in_.size() - pos_) / minBytes) Fail();
    return ok_ ? n : 0;
  }

 private:
  void Fail() { ok_ = false; }
  const Bytes& in_;
  size_t pos_ = 0;
  bool ok_ = false;
};

// ---------------------------------------------------------------------------
// Host files of the store.

std::string StorePath(const char* name) { return plat::SpoolDirectory() + "/" + name; }

// Makes each parent in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 skips the leading
// slash. Results are ignored because existing directories also report an error; a real failure
// shows when a file is opened there.
void MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}

// False means the file could not be opened, which the loaders take as a store with no records yet.
bool ReadHostFile(const std::string& path, Bytes& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  BYTE buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return true;
}

// Meant for creating and writing files, hence the write fault for codes not listed.
DWORD ErrnoToError(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    default: return ERROR_WRITE_FAULT;
  }
}

// Repeats after short writes until all bytes are out. For n of 0 nothing is called and p may be
// null. *err is set only on failure.
bool WriteAll(int fd, const BYTE* p, size_t n, int* err) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A write that takes no bytes counts as a full disk; retrying it could loop forever.
    if (w <= 0) {
      *err = w < 0 ? errno : ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Replaces a store file as a whole: the new contents go to a temporary file
// beside it, which then takes the old one's place.
DWORD WriteHostFileAtomic(const std::string& path, const Bytes& bytes) {
  // Together with the process id this gives each write its own temporary name, across threads and
  // processes.
  static std::atomic<unsigned> serial{0};
  MakeDirs(plat::SpoolDirectory());
  // The temporary file sits in the same directory because rename cannot move a file to another
  // file system.
  std::string tmp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(serial++);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return ErrnoToError(errno);
  int err = 0;
  bool ok = WriteAll(fd, bytes.data(), bytes.size(), &err);
  // A delayed write error may first show at close, so the file must not replace the old one until
  // close succeeds. An earlier error is kept.
  if (::close(fd) != 0 && ok) ok = false, err = errno;
  // The rename swaps the file in one step, so readers see the old or the new contents whole. That
  // is why the functions that only read take no StoreLock.
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false, err = errno;
  // The store file keeps its old contents on failure. The error is already in err, as unlink may
  // change errno.
  if (!ok) {
    ::unlink(tmp.c_str());
    return ErrnoToError(err);
  }
  return 0;
}

// Serialises read-modify-write cycles of the store across processes.
class StoreLock {
 public:
  // Construct it before loading and keep it until the save is done. A second lock waits even in
  // the same thread, because flock belongs to the open file: calling NextJobId while holding one
  // would hang. Callers take TableLock first, then this.
  StoreLock() {
    MakeDirs(plat::SpoolDirectory());
    // The lock has a file of its own because the data files are replaced by rename; a lock on a
    // replaced file would no longer keep others out.
    fd_ = ::open(StorePath("store.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  // Closing the descriptor releases the lock; store.lock itself stays.
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  int fd_ = -1;
};

// A missing file gives an empty list. The reads mirror SavePrinters field by field.
std::vector<Printer> LoadPrinters() {
  Bytes raw;
  std::vector<Printer> out;
  if (!ReadHostFile(StorePath("printers.dat"), raw)) return out;
  Reader r(raw, "ORP1");
  // 32 is the smallest record: five string counts, the attributes, the devmode count and the value
  // count, 4 bytes each.
  DWORD n = r.Count(32);
  for (DWORD i = 0; i < n && r.Ok(); ++i) {
    Printer p;
    p.name = r.S();
    p.port = r.S();
    p.driver = r.S();
    p.comment = r.S();
    p.location = r.S();
    p.attributes = r.U32();
    p.devmode = r.B();
    // 12 bytes are the least a value takes: name count, type and byte count.
    DWORD values = r.Count(12);
    for (DWORD k = 0; k < values && r.Ok(); ++k) {
      Value v;
      v.name = r.S();
      v.type = r.U32();
      v.bytes = r.B();
      p.data.push_back(std::move(v));
    }
    out.push_back(std::move(p));
  }
  if (!r.Ok()) out.clear();  // a damaged store reads as empty
  return out;
}

// Writes the complete list, so the caller must have loaded it under the StoreLock it still holds,
// or another process's change is lost. Returns 0 or an error code.
DWORD SavePrinters(const std::vector<Printer>& printers) {
  Writer w("ORP1");
  w.U32(static_cast<DWORD>(printers.size()));
  for (const Printer& p : printers) {
    w.S(p.name);
    w.S(p.port);
    w.S(p.driver);
    w.S(p.comment);
    w.S(p.location);
    w.U32(p.attributes);
    w.B(p.devmode);
    w.U32(static_cast<DWORD>(p.data.size()));
    for (const Value& v : p.data) {
      w.S(v.name);
      w.U32(v.type);
      w.B(v.bytes);
    }
  }
  return WriteHostFileAtomic(StorePath("printers.dat"), w.Out());
}

std::vector<Driver> LoadDrivers() {
  Bytes raw;
  std::vector<Driver> out;
  if (!ReadHostFile(StorePath("drivers.dat"), raw)) return out;
  Reader r(raw, "ORD1");
  // 36 is nine DWORDs: the version, four string counts, the help file, the dependent file count,
  // the monitor and the data type.
  DWORD n = r.Count(36);
  for (DWORD i = 0; i < n && r.Ok(); ++i) {
    Driver d;
    d.version = r.U32();
    d.name = r.S();
    d.driverPath = r.S();
    d.dataFile = r.S();
    d.configFile = r.S();
    d.helpFile = r.O();
    DWORD deps = r.Count(4);
    for (DWORD k = 0; k < deps && r.Ok(); ++k) d.dependentFiles.push_back(r.S());
    d.monitor = r.O();
    d.defaultDataType = r.O();
    out.push_back(std::move(d));
  }
  // A record cut short has already been added by now, so the whole list is dropped rather than its
  // tail.
  if (!r.Ok()) out.clear();
  return out;
}

DWORD SaveDrivers(const std::vector<Driver>& drivers) {
  Writer w("ORD1");
  w.U32(static_cast<DWORD>(drivers.size()));
  for (const Driver& d : drivers) {
    w.U32(d.version);
    w.S(d.name);
    w.S(d.driverPath);
    w.S(d.dataFile);
    w.S(d.configFile);
    w.O(d.helpFile);
    w.U32(static_cast<DWORD>(d.dependentFiles.size()));
    for (const Str& f : d.dependentFiles) w.S(f);
    w.O(d.monitor);
    w.O(d.defaultDataType);
  }
  return WriteHostFileAtomic(StorePath("drivers.dat"), w.Out());
}

std::vector<Form> LoadUserForms() {
  Bytes raw;
  std::vector<Form> out;
  if (!ReadHostFile(StorePath("forms.dat"), raw)) return out;
  // "ORF2" records carry the form's flags; "ORF1" stores had user forms only.
  const bool withFlags = raw.size() >= 4 && std::memcmp(raw.data(), "ORF2", 4) == 0;
  // A file with neither magic is tried as "ORF1", fails there and reads as no forms.
  Reader r(raw, withFlags ? "ORF2" : "ORF1");
  // A name count and six LONGs make 28 bytes; the flags make it 32.
  DWORD n = r.Count(withFlags ? 32 : 28);
  for (DWORD i = 0; i < n && r.Ok(); ++i) {
    Form f;
    f.name = r.S();
    f.size.cx = static_cast<LONG>(r.U32());
    f.size.cy = static_cast<LONG>(r.U32());
    f.area.left = static_cast<LONG>(r.U32());
    f.area.top = static_cast<LONG>(r.U32());
    f.area.right = static_cast<LONG>(r.U32());
    f.area.bottom = static_cast<LONG>(r.U32());
    // Values other than FORM_PRINTER turn into FORM_USER, which is also what forms from an "ORF1"
    // store get.
    if (withFlags) f.flags = r.U32() == FORM_PRINTER ? FORM_PRINTER : FORM_USER;
    out.push_back(std::move(f));
  }
  if (!r.Ok()) out.clear();
  return out;
}

// The newer format is written whatever was read, so the first change to an "ORF1" store converts
// it.
DWORD SaveUserForms(const std::vector<Form>& forms) {
  Writer w("ORF2");
  w.U32(static_cast<DWORD>(forms.size()));
  for (const Form& f : forms) {
    w.S(f.name);
    // LONGs go through DWORD and back unchanged. The order must match LoadUserForms.
    for (LONG v : {f.size.cx, f.size.cy, f.area.left, f.area.top, f.area.right, f.area.bottom})
      w.U32(static_cast<DWORD>(v));
    w.U32(f.flags);
  }
  return WriteHostFileAtomic(StorePath("forms.dat"), w.Out());
}

// Hands out the next job id; the counter survives the process.
DWORD NextJobId(DWORD* err) {
  // Held over the read and the write, so two processes cannot draw the same id.
  StoreLock lock;
  Bytes raw;
  unsigned long last = 0;
  if (ReadHostFile(StorePath("jobid"), raw)) {
    std::string text(raw.begin(), raw.end());
    // Parsing stops at the newline. A missing or non-numeric file counts as 0, which makes the
    // first id 1.
    last = std::strtoul(text.c_str(), nullptr, 10);
  }
  DWORD id = static_cast<DWORD>(last + 1);
  // Ids stay positive as signed numbers: after 2147483647 comes 1. 0 is kept free to report
  // failure.
  if (id == 0 || id > 0x7FFFFFFFu) id = 1;
  std::string text = std::to_string(id) + "\n";
  *err = WriteHostFileAtomic(StorePath("jobid"), Bytes(text.begin(), text.end()));
  // An id is handed out only once it has been stored.
  return *err ? 0 : id;
}

// The result points into the list, so adding or erasing items makes it invalid. The first match
// wins.
template <class T>
T* FindByName(std::vector<T>& list, std::u16string_view name) {
  for (T& item : list)
    if (EqualNoCase(item.name, name)) return &item;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Process-wide state.

struct ProcessState {
  // Counts this process's documents only. StartDocPrinterW adds to it and EndJob takes away; an
  // entry is dropped when it reaches 0.
  std::map<Str, DWORD> openJobs;  // upper-cased printer name -> open documents
  // 0 means that no fault is set.
  DWORD faultAt = 0;              // WritePrinter call (1-based) that misbehaves
  // 0 makes the chosen call fail outright; otherwise it is the number of bytes left unwritten.
  DWORD faultShortBy = 0;
  DWORD writeCalls = 0;  // WritePrinter calls since the fault was set
  DWORD dataWrites = 0;  // successful SetPrinterDataW calls
};

// There is one state for the process. Its users hold TableLock.
ProcessState& State() {
  static ProcessState s;
  return s;
}

// Makes a map key, so that spellings of a printer name that differ in case share one count.
Str Upper(std::u16string_view s) {
  Str out(s);
  for (char16_t& c : out) c = plat::FoldCase(c);
  return out;
}

// Only the exact value "0" takes the right away. The setting is read on each call, so a change
// applies to handles already open where this is asked again.
bool UserMayAdminister() { return plat::GetSetting("security.admin") != "0"; }

// ---------------------------------------------------------------------------
// Printer handles.

struct PrinterHandle : plat::KObject {
  // Set when the handle was opened with a null name; name stays empty then.
  bool server = false;
  // Calls look the printer up again by this name. If it has been deleted they fail with
  // ERROR_INVALID_PRINTER_NAME, and a printer added later under the same name is found through the
  // old handle.
  Str name;  // as stored when the handle was opened
  // Fixed at opening; changes to a printer and its data test this mask.
  DWORD access = 0;
  int fd = -1;  // job file of the open document
  // Kept apart from fd, because EndDocPrinter closes the file before EndJob clears this flag.
  bool docOpen = false;
  DWORD jobId = 0;
  // Stays set after the document ends, so that PlatGetJobOutputPath can still report it.
  std::string jobPath;  // current or last job file
  bool writeFailed = false;  // a write of the current or last job failed or came up short
  // Closes the file but leaves openJobs alone; ClosePrinter runs EndJob before it releases the
  // handle.
  ~PrinterHandle() override {
    if (fd >= 0) ::close(fd);
  }
  bool Administer() const { return (access & PRINTER_ACCESS_ADMINISTER) != 0; }
};

// Lets a BOOL function set the error and return in one statement.
BOOL Fail(DWORD e) {
  SetLastError(e);
  return FALSE;
}

// Accepts server handles too, as forms and closing need. Use the pointer only while TableLock is
// held.
PrinterHandle* AnyHandle(HANDLE h) {
  auto* p = plat::Lookup<PrinterHandle>(h, plat::Kind::Printer);
  if (!p) SetLastError(ERROR_INVALID_HANDLE);
  return p;
}

// A handle of a printer (not of the server).
PrinterHandle* PrinterOnly(HANDLE h, DWORD* err = nullptr) {
  auto* p = plat::Lookup<PrinterHandle>(h, plat::Kind::Printer);
  // A server handle is reported as invalid here. err serves the printer data calls, which return
  // their error instead of FALSE.
  if (p && p->server) p = nullptr;
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    if (err) *err = ERROR_INVALID_HANDLE;
  }
  return p;
}

// Does nothing without an open document, so ClosePrinter can call it in any state. fd is already
// -1 when EndDocPrinter comes here.
void EndJob(PrinterHandle* ph, bool remove) {
  if (!ph->docOpen) return;
  if (ph->fd >= 0) ::close(ph->fd);
  ph->fd = -1;
  ph->docOpen = false;
  // This deletes the output file also when the caller chose its path.
  if (remove) ::unlink(ph->jobPath.c_str());
  auto& jobs = State().openJobs;
  auto it = jobs.find(Upper(ph->name));
  if (it != jobs.end() && --it->second == 0) jobs.erase(it);
}

DWORD OpenJobs(std::u16string_view printer) {
  auto& jobs = State().openJobs;
  auto it = jobs.find(Upper(printer));
  return it == jobs.end() ? 0 : it->second;
}

// ---------------------------------------------------------------------------
// Packing records into caller buffers: fixed records first, then the strings
// (and devmodes) they point to, all inside the one buffer. The same layout
// runs once to measure and once to fill.

class Packer {
 public:
  // A null base makes a measuring run: offsets advance but nothing is written. Variable data
  // starts right after the fixed records.
  Packer(BYTE* base, uint64_t fixedBytes) : base_(base), off_(fixedBytes) {}
  LPWSTR Text(std::u16string_view s) {
    // Rounds up to an even offset for UTF-16, for example 321 to 322; a devmode of odd length can
    // leave an odd one.
    off_ = (off_ + 1) & ~uint64_t(1);
    LPWSTR p = Place(s.data(), s.size() * 2, 2);
    return p;
  }
  // A null string takes no space and stays a null pointer, while an empty one points to a
  // terminator.
  LPWSTR Opt(const OptStr& s) { return s ? Text(*s) : nullptr; }
  // Names each terminated, then an empty one.
  LPWSTR Multi(const std::vector<std::u16string>& list) {
    std::u16string all;
    // "a" and "b" give a, 0, b, 0, and Text adds the closing 0. An empty list gets one 0 here, so
    // that two zeros are written in all.
    for (const auto& s : list) all += s + u'\0';
    if (list.empty()) all += u'\0';
    return Text(all);
  }
  DEVMODEW* Devmode(const Bytes& b) {
    if (b.empty()) return nullptr;
    // Rounds up to a multiple of 4, for example 322 to 324, as the structure holds DWORD fields.
    off_ = (off_ + 3) & ~uint64_t(3);
    return reinterpret_cast<DEVMODEW*>(Place(b.data(), b.size(), 0));
  }
  template <class T>
  void Put(uint64_t at, const T& record) {
    // Copied bytewise because the caller's buffer need not be aligned for the record type.
    if (base_) std::memcpy(base_ + at, &record, sizeof record);
  }
  uint64_t Size() const { return off_; }

 private:
  // Copies n bytes and `zeros` terminating zero bytes at the current offset.
  LPWSTR Place(const void* src, size_t n, size_t zeros) {
    LPWSTR p = nullptr;
    if (base_) {
      p = reinterpret_cast<LPWSTR>(base_ + off_);
      if (n) std::memcpy(base_ + off_, src, n);
      std::memset(base_ + off_ + n, 0, zeros);
    }
    // Advances in both runs alike; the measured size is right only because of that.
    off_ += n + zeros;
    return p;
  }
  BYTE* base_;
  uint64_t off_;
};

// Measures, reports *needed and fills the buffer when it is large enough.
template <class Fill>
BOOL PackOut(LPBYTE buf, DWORD cb, LPDWORD needed, uint64_t fixedBytes, Fill fill) {
  // fill runs twice and must ask for the same items in the same order each time. If the second run
  // needed more space than the first, it would write past the buffer.
  Packer measure(nullptr, fixedBytes);
  fill(measure);
  uint64_t need = measure.Size();
  if (need > 0xFFFFFFFFu) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  *needed = static_cast<DWORD>(need);
  // *needed is already set, so a caller can pass no buffer first to learn the size. With nothing
  // to return, a null buffer succeeds.
  if (need > 0 && (!buf || cb < need)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (need > 0) {
    Packer out(buf, fixedBytes);
    fill(out);
  }
  return TRUE;
}

// 0 marks a level that is not supported; callers reject it before PackPrinter, whose last branch
// takes whatever is not 1 or 2 as 5.
DWORD PrinterRecordSize(DWORD level) {
  switch (level) {
    case 1: return sizeof(PRINTER_INFO_1W);
    case 2: return sizeof(PRINTER_INFO_2W);
    case 5: return sizeof(PRINTER_INFO_5W);
    default: return 0;
  }
}

DWORD Attributes(const Printer& p) { return p.attributes | PRINTER_ATTRIBUTE_LOCAL; }

// The strings are placed first to obtain their pointers; then the finished record is put at its
// fixed offset.
void PackPrinter(Packer& pk, uint64_t at, DWORD level, const Printer& p) {
  if (level == 1) {
    PRINTER_INFO_1W r{};
    r.Flags = 0x00800000;  // shown with the printer icon
    // Gives "name,driver,location". ValidPrinterName bars commas, so the first comma ends the
    // name.
    r.pDescription = pk.Text(p.name + u"," + p.driver + u"," + p.location);
    r.pName = pk.Text(p.name);
    r.pComment = pk.Text(p.comment);
    pk.Put(at, r);
  } else if (level == 2) {
    PRINTER_INFO_2W r{};
    r.pServerName = nullptr;
    r.pPrinterName = pk.Text(p.name);
    r.pShareName = pk.Text(u"");
    r.pPortName = pk.Text(p.port);
    r.pDriverName = pk.Text(p.driver);
    r.pComment = pk.Text(p.comment);
    r.pLocation = pk.Text(p.location);
    r.pSepFile = pk.Text(u"");
    r.pPrintProcessor = pk.Text(u"WinPrint");
    r.pDatatype = pk.Text(u"RAW");
    r.pParameters = pk.Text(u"");
    r.pDevMode = pk.Devmode(p.devmode);
    r.pSecurityDescriptor = nullptr;
    r.Attributes = Attributes(p);
    r.Priority = 1;
    r.DefaultPriority = 0;
    r.Status = 0;
    // Jobs of other processes are not included.
    r.cJobs = OpenJobs(p.name);
    pk.Put(at, r);
  } else {
    PRINTER_INFO_5W r{};
    r.pPrinterName = pk.Text(p.name);
    r.pPortName = pk.Text(p.port);
    r.Attributes = Attributes(p);
    r.DeviceNotSelectedTimeout = 15000;
    r.TransmissionRetryTimeout = 45000;
    pk.Put(at, r);
  }
}

// ---------------------------------------------------------------------------
// Validation helpers.

// A default devmode: dmSize and dmDriverExtra give its length.
DWORD CopyDevmode(const DEVMODEW* dm, Bytes& out) {
  // Reads just the two length fields first: the block may be shorter than DEVMODEW and unaligned.
  WORD size = 0, extra = 0;
  std::memcpy(&size, reinterpret_cast<const BYTE*>(dm) + offsetof(DEVMODEW, dmSize), 2);
  std::memcpy(&extra, reinterpret_cast<const BYTE*>(dm) + offsetof(DEVMODEW, dmDriverExtra), 2);
  if (size < kDevmodeMinSize || size > kDevmodeMaxSize) return ERROR_INVALID_PARAMETER;
  // A dmSize of 220 with 100 extra bytes copies 320 bytes. On an error, out keeps what it had.
  DWORD total = DWORD(size) + extra;
  if (total > kDevmodeMaxTotal) return ERROR_INVALID_PARAMETER;
  const BYTE* p = reinterpret_cast<const BYTE*>(dm);
  out.assign(p, p + total);
  return 0;
}

bool EnvironmentOk(LPCWSTR env) { return !env || EqualNoCase(env, kEnvironment); }

bool LocalServer(LPCWSTR server) { return !server || !*server; }

OptStr OptFrom(LPCWSTR s) { return s ? OptStr(Str(s)) : std::nullopt; }
Str StrFrom(LPCWSTR s) { return s ? Str(s) : Str(); }

// A bare file name is a file of the driver directory's version subdirectory;
// anything with a path stays as given.
Str DriverFile(const Str& f, DWORD version) {
  // Backslash, slash or colon counts as a path. For version 3, "ps.dll" becomes
  // "C:\WINDOWS\system32\spool\drivers\w32x86\3\ps.dll".
  if (f.empty() || f.find_first_of(u"\\/:") != Str::npos) return f;
  return Str(kDriverDirectory) + u"\\" + plat::Utf8ToUtf16(std::to_string(version)) + u"\\" + f;
}

bool ValidPrinterName(LPCWSTR name) {
  if (!name || !*name) return false;
  Str n(name);
  if (n.size() > kMaxPrinterName) return false;
  // Backslashes would read as a "\\server\printer" path, and commas separate the fields of a
  // printer's description and its "devices" entry.
  return n.find_first_of(u"\\,") == Str::npos;
}

// Keeps host file names of job files to safe characters.
std::string HostSafe(const Str& name) {
  std::string s = plat::Utf16ToUtf8(name);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\' || c == ':') c = '_';
  // The limit counts UTF-8 bytes and leaves room for the id and ".prn" within the usual 255-byte
  // file name. Names that become equal here still differ by job id.
  if (s.size() > 150) s.resize(150);
  return s;
}

// The form rights of a handle: a printer handle needs administer access, the
// server handle follows the user's rights.
bool MayChangeForms(const PrinterHandle* ph) {
  // Asked again on each change, so access granted at opening is not enough by itself.
  if (!UserMayAdminister()) return false;
  return ph->server || ph->Administer();
}

// pName stays null; the caller fills it once the packer has placed the name. The imageable area is
// the full sheet.
FORM_INFO_1W BuiltinRecord(const plat::spool::BuiltinForm& f) {
  FORM_INFO_1W r{};
  r.Flags = FORM_BUILTIN;
  r.Size = {f.cx, f.cy};
  r.ImageableArea = {0, 0, f.cx, f.cy};
  return r;
}

bool IsBuiltinForm(std::u16string_view name) {
  DWORD n = 0;
  const auto* forms = plat::spool::BuiltinForms(&n);
  for (DWORD i = 0; i < n; ++i)
    if (EqualNoCase(forms[i].name, name)) return true;
  return false;
}

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

// ---------------------------------------------------------------------------
// Handles.

PLATAPI BOOL OpenPrinterW(LPCWSTR name, HANDLE* printer, const PRINTER_DEFAULTSW* defaults) {
  Lock g(plat::TableLock());
  if (!printer) return Fail(ERROR_INVALID_PARAMETER);
  *printer = nullptr;
  auto obj = std::make_unique<PrinterHandle>();
  // An absent or zero access mask means plain use, which needs no administrator right.
  obj->access = (defaults && defaults->DesiredAccess) ? defaults->DesiredAccess : PRINTER_ACCESS_USE;
  if (!name) {
    obj->server = true;
    if ((obj->access & (PRINTER_ACCESS_ADMINISTER | SERVER_ACCESS_ADMINISTER)) && !UserMayAdminister())
      return Fail(ERROR_ACCESS_DENIED);
  } else {
    std::vector<Printer> printers = LoadPrinters();
    Printer* p = FindByName(printers, name);
    // The name is checked before the rights, so an unknown printer is reported as such to
    // everyone.
    if (!p) return Fail(ERROR_INVALID_PRINTER_NAME);
    if (obj->Administer() && !UserMayAdminister()) return Fail(ERROR_ACCESS_DENIED);
    // Takes the stored spelling, not the caller's.
    obj->name = p->name;
  }
  HANDLE h = plat::NewHandle(plat::Kind::Printer, std::move(obj));
  if (!h) return FALSE;
  *printer = h;
  return TRUE;
}

PLATAPI BOOL ClosePrinter(HANDLE printer) {
  Lock g(plat::TableLock());
  PrinterHandle* ph = AnyHandle(printer);
  if (!ph) return FALSE;
  // Ends a document still open but keeps its job file; only AbortPrinter removes it.
  EndJob(ph, false);
  plat::ReleaseHandle(printer, plat::Kind::Printer);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Installation.

PLATAPI BOOL AddPrinterDriverW(LPCWSTR server, DWORD level, const BYTE* info) {
  Lock g(plat::TableLock());
  if (!LocalServer(server)) return Fail(ERROR_INVALID_NAME);
  if (level != 2 && level != 3) return Fail(ERROR_INVALID_LEVEL);
  if (!info) return Fail(ERROR_INVALID_PARAMETER);
  DRIVER_INFO_3W in{};
  // DRIVER_INFO_2W matches the start of DRIVER_INFO_3W. For level 2 the remaining fields keep the
  // zeros set above.
  std::memcpy(&in, info, level == 3 ? sizeof(DRIVER_INFO_3W) : sizeof(DRIVER_INFO_2W));
  if (!in.pName || !*in.pName || !in.pDriverPath || !*in.pDriverPath || !in.pDataFile ||
      !*in.pDataFile || !in.pConfigFile || !*in.pConfigFile)
    return Fail(ERROR_INVALID_PARAMETER);
  if (Str(in.pName).size() > kMaxNameLength) return Fail(ERROR_INVALID_PARAMETER);
  if (!EnvironmentOk(in.pEnvironment)) return Fail(ERROR_INVALID_ENVIRONMENT);
  if (!UserMayAdminister()) return Fail(ERROR_ACCESS_DENIED);

  Driver d;
  d.version = in.cVersion;
  d.name = in.pName;
  d.driverPath = DriverFile(in.pDriverPath, d.version);
  d.dataFile = DriverFile(in.pDataFile, d.version);
  d.configFile = DriverFile(in.pConfigFile, d.version);
  if (level == 3) {
    // An empty help file name is stored as null.
    if (in.pHelpFile && *in.pHelpFile) d.helpFile = DriverFile(in.pHelpFile, d.version);
    // Walks names that each end in 0, up to an empty one. The step is the length plus the
    // terminator.
    for (LPCWSTR f = in.pDependentFiles; f && *f; f += std::char_traits<char16_t>::length(f) + 1)
      d.dependentFiles.push_back(DriverFile(f, d.version));
    d.monitor = OptFrom(in.pMonitorName);
    d.defaultDataType = OptFrom(in.pDefaultDataType);
  }

  // Taken after validation, so bad arguments never wait for another process, and held through
  // load, change and save.
  StoreLock lock;
  std::vector<Driver> drivers = LoadDrivers();
  // A driver of the same name is replaced in place, with no merging of old fields.
  if (Driver* old = FindByName(drivers, d.name)) *old = std::move(d);
  else drivers.push_back(std::move(d));
  if (DWORD e = SaveDrivers(drivers)) return Fail(e);
  return TRUE;
}

namespace {
// The Windows profile's "devices" section lists every installed printer as
// "NAME=winspool,PORT", as applications and drivers expect to find it.
void NoteDevice(const std::u16string& name, const std::u16string* port) {
  // Without a port, a null value is passed on, which deletes the entry from the section.
  const std::u16string value = port ? u"winspool," + *port : std::u16string();
  WriteProfileStringW(u"devices", name.c_str(), port ? value.c_str() : nullptr);
}
}  // namespace

PLATAPI HANDLE AddPrinterW(LPCWSTR server, DWORD level, const BYTE* info) {
  Lock g(plat::TableLock());
  if (!LocalServer(server)) return SetLastError(ERROR_INVALID_NAME), nullptr;
  if (level != 2) return SetLastError(ERROR_INVALID_LEVEL), nullptr;
  if (!info) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  PRINTER_INFO_2W in;
  std::memcpy(&in, info, sizeof in);
  if (!ValidPrinterName(in.pPrinterName)) return SetLastError(ERROR_INVALID_PRINTER_NAME), nullptr;
  if (!in.pPortName || !*in.pPortName) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  // A missing driver name gives the same error as a driver that is not installed.
  if (!in.pDriverName || !*in.pDriverName)
    return SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER), nullptr;
  if (!UserMayAdminister()) return SetLastError(ERROR_ACCESS_DENIED), nullptr;

  Printer p;
  p.name = in.pPrinterName;
  p.port = in.pPortName;
  p.comment = StrFrom(in.pComment);
  p.location = StrFrom(in.pLocation);
  p.attributes = in.Attributes;
  if (in.pDevMode)
    if (DWORD e = CopyDevmode(in.pDevMode, p.devmode)) return SetLastError(e), nullptr;

  StoreLock lock;
  std::vector<Driver> drivers = LoadDrivers();
  // The driver has to be installed first. Load and check share one lock, so the set of drivers
  // cannot change before the printer is saved.
  Driver* d = FindByName(drivers, in.pDriverName);
  if (!d) return SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER), nullptr;
  p.driver = d->name;
  std::vector<Printer> printers = LoadPrinters();
  if (FindByName(printers, p.name)) return SetLastError(ERROR_PRINTER_ALREADY_EXISTS), nullptr;
  auto obj = std::make_unique<PrinterHandle>();
  obj->name = p.name;
  obj->access = PRINTER_ALL_ACCESS;
  // Copied now because p is moved into the list on the next line and NoteDevice needs both later.
  const std::u16string name = p.name, port = p.port;
  printers.push_back(std::move(p));
  if (DWORD e = SavePrinters(printers)) return SetLastError(e), nullptr;
  // Done after the save, so a printer that could not be stored is not listed in the profile.
  NoteDevice(name, &port);
  return plat::NewHandle(plat::Kind::Printer, std::move(obj));
}

PLATAPI BOOL DeletePrinter(HANDLE printer) {
  Lock g(plat::TableLock());
  PrinterHandle* ph = PrinterOnly(printer);
  if (!ph) return FALSE;
  if (!ph->Administer()) return Fail(ERROR_ACCESS_DENIED);
  StoreLock lock;
  std::vector<Printer> printers = LoadPrinters();
  for (size_t i = 0; i < printers.size(); ++i) {
    if (EqualNoCase(printers[i].name, ph->name)) {
      // Copied before the erase, which destroys the record; ph->name may also be spelled
      // differently.
      const std::u16string name = printers[i].name;
      printers.erase(printers.begin() + static_cast<std::ptrdiff_t>(i));
      if (DWORD e = SavePrinters(printers)) return Fail(e);
      NoteDevice(name, nullptr);
      return TRUE;
    }
  }
  // Reached when the printer was deleted after this handle was opened.
  return Fail(ERROR_INVALID_PRINTER_NAME);
}

PLATAPI BOOL EnumPrintersW(DWORD flags, LPCWSTR name, DWORD level, LPBYTE buf, DWORD cb,
                           LPDWORD needed, LPDWORD returned) {
  Lock g(plat::TableLock());
  DWORD recordSize = PrinterRecordSize(level);
  if (!recordSize) return Fail(ERROR_INVALID_LEVEL);
  if (!needed || !returned) return Fail(ERROR_INVALID_PARAMETER);
  *returned = 0;
  std::vector<Printer> printers;
  // Only the local printers exist; other sources enumerate nothing.
  if ((flags & PRINTER_ENUM_LOCAL) || ((flags & PRINTER_ENUM_NAME) && (!name || !*name)))
    printers = LoadPrinters();
  // The product is 64-bit, so PackOut can reject a total beyond a DWORD instead of seeing it
  // wrapped.
  BOOL ok = PackOut(buf, cb, needed, uint64_t(recordSize) * printers.size(), [&](Packer& pk) {
    for (size_t i = 0; i < printers.size(); ++i)
      PackPrinter(pk, uint64_t(i) * recordSize, level, printers[i]);
  });
  // Stays 0 when the buffer is too small; no partial list is returned.
  if (ok) *returned = static_cast<DWORD>(printers.size());
  return ok;
}

// ---------------------------------------------------------------------------
// Printer records.

PLATAPI BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed) {
  Lock g(plat::TableLock());
  PrinterHandle* ph = PrinterOnly(printer);
  if (!ph) return FALSE;
  DWORD recordSize = PrinterRecordSize(level);
  if (!recordSize) return Fail(ERROR_INVALID_LEVEL);
  if (!needed) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<Printer> printers = LoadPrinters();
  Printer* p = FindByName(printers, ph->name);
  if (!p) return Fail(ERROR_INVALID_PRINTER_NAME);
  return PackOut(buf, cb, needed, recordSize, [&](Packer& pk) { PackPrinter(pk, 0, level, *p); });
}

PLATAPI BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE buf, DWORD command) {
  Lock g(plat::TableLock());
  PrinterHandle* ph = PrinterOnly(printer);
  if (!ph) return FALSE;
  if (!ph->Administer()) return Fail(ERROR_ACCESS_DENIED);
  // With a command, level and buf are not looked at.
  if (command != 0) {
    // Pause, resume and purge: there is no queue to hold, so they just succeed.
    if (command >= 1 && command <= 3) return TRUE;
    return Fail(ERROR_INVALID_PRINTER_COMMAND);
  }
  if (level != 2 && level != 5) return Fail(ERROR_INVALID_LEVEL);
  if (!buf) return Fail(ERROR_INVALID_PARAMETER);

  StoreLock lock;
  std::vector<Printer> printers = LoadPrinters();
  Printer* p = FindByName(printers, ph->name);
  if (!p) return Fail(ERROR_INVALID_PRINTER_NAME);
  // Null fields leave the stored ones as they are. An empty comment or location clears it, but an
  // empty port is ignored. The name, driver and attributes in the record are not applied.
  if (level == 2) {
    PRINTER_INFO_2W in;
    std::memcpy(&in, buf, sizeof in);
    // The change is made to the loaded copy, so returning on an error leaves the store untouched.
    if (in.pDevMode)
      if (DWORD e = CopyDevmode(in.pDevMode, p->devmode)) return Fail(e);
    if (in.pPortName && *in.pPortName) p->port = in.pPortName;
    if (in.pComment) p->comment = in.pComment;
    if (in.pLocation) p->location = in.pLocation;
  } else {
    PRINTER_INFO_5W in;
    std::memcpy(&in, buf, sizeof in);
    if (!in.pPortName || !*in.pPortName) return Fail(ERROR_INVALID_PARAMETER);
    p->port = in.pPortName;
  }
  const std::u16string name = p->name, port = p->port;
  if (DWORD e = SavePrinters(printers)) return Fail(e);
  // Rewrites the profile entry, as the port may have changed.
  NoteDevice(name, &port);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Drivers.

PLATAPI BOOL GetPrinterDriverW(HANDLE printer, LPCWSTR environment, DWORD level, LPBYTE buf,
                               DWORD cb, LPDWORD needed) {
  Lock g(plat::TableLock());
  PrinterHandle* ph = PrinterOnly(printer);
  if (!ph) return FALSE;
  if (level < 1 || level > 3) return Fail(ERROR_INVALID_LEVEL);
  if (!needed) return Fail(ERROR_INVALID_PARAMETER);
  if (!EnvironmentOk(environment)) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  std::vector<Printer> printers = LoadPrinters();
  Printer* p = FindByName(printers, ph->name);
  if (!p) return Fail(ERROR_INVALID_PRINTER_NAME);
  std::vector<Driver> drivers = LoadDrivers();
  // The printer record holds just the driver's name, so the drivers are searched for it here.
  Driver* d = FindByName(drivers, p->driver);
  if (!d) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);

  // Indexed by level; entry 0 is a filler, since levels start at 1.
  const DWORD sizes[] = {0, sizeof(DRIVER_INFO_1W), sizeof(DRIVER_INFO_2W), sizeof(DRIVER_INFO_3W)};
  return PackOut(buf, cb, needed, sizes[level], [&](Packer& pk) {
    if (level == 1) {
      DRIVER_INFO_1W r{};
      r.pName = pk.Text(d->name);
      pk.Put(0, r);
      return;
    }
    DRIVER_INFO_3W r{};
    r.cVersion = d->version;
    r.pName = pk.Text(d->name);
    r.pEnvironment = pk.Text(kEnvironment);
    r.pDriverPath = pk.Text(d->driverPath);
    r.pDataFile = pk.Text(d->dataFile);
    r.pConfigFile = pk.Text(d->configFile);
    if (level == 2) {
      // Reuses the pointers already packed for the level 3 record; its other fields are not packed
      // for level 2.
      DRIVER_INFO_2W r2{r.cVersion, r.pName, r.pEnvironment, r.pDriverPath, r.pDataFile,
                        r.pConfigFile};
      pk.Put(0, r2);
      return;
    }
    r.pHelpFile = pk.Opt(d->helpFile);
    r.pDependentFiles = pk.Multi(d->dependentFiles);
    r.pMonitorName = pk.Opt(d->monitor);
    r.pDefaultDataType = pk.Opt(d->defaultDataType);
    pk.Put(0, r);
  });
}

PLATAPI BOOL GetPrinterDriverDirectoryW(LPCWSTR server, LPCWSTR environment, DWORD level,
                                        LPBYTE buf, DWORD cb, LPDWORD needed) {
  if (!LocalServer(server)) return Fail(ERROR_INVALID_NAME);
  if (!EnvironmentOk(environment)) return Fail(ERROR_INVALID_ENVIRONMENT);
  if (level != 1) return Fail(ERROR_INVALID_LEVEL);
  if (!needed) return Fail(ERROR_INVALID_PARAMETER);
  std::string host;
  // Creates the host directory so that an installer can copy files there right away. The path is
  // reported even if mapping fails.
  if (plat::MapPath(kDriverDirectory, host) == 0) MakeDirs(host);
  std::u16string_view dir = kDriverDirectory;
  // There is no fixed record: the buffer receives the path text itself, from offset 0.
  return PackOut(buf, cb, needed, 0, [&](Packer& pk) { pk.Text(dir); });
}

// ---------------------------------------------------------------------------
// Printer data.

PLATAPI DWORD GetPrinterDataW(HANDLE printer, LPCWSTR name, LPDWORD type, LPBYTE data, DWORD cb,
                              LPDWORD needed) {
  Lock g(plat::TableLock());
  // The printer data functions return their error code directly instead of FALSE.
  DWORD err = 0;
  PrinterHandle* ph = PrinterOnly(printer, &err);
  if (!ph) return err;
  if (!name || !needed) return ERROR_INVALID_PARAMETER;
  std::vector<Printer> printers = LoadPrinters();
  Printer* p = FindByName(printers, ph->name);
  if (!p) return ERROR_INVALID_PRINTER_NAME;
  Value* v = FindByName(p->data, name);
  if (!v) return ERROR_FILE_NOT_FOUND;
  DWORD size = static_cast<DWORD>(v->bytes.size());
  *needed = size;
  if (type) *type = v->type;
  // Size and type are already set, so a call with cb 0 can ask for them. An empty value succeeds
  // without a buffer.
  if (cb < size || (!data && size > 0)) return ERROR_MORE_DATA;
  if (size) std::memcpy(data, v->bytes.data(), size);
  return ERROR_SUCCESS;
}

PLATAPI DWORD SetPrinterDataW(HANDLE printer, LPCWSTR name, DWORD type, const BYTE* data,
                              DWORD cb) {
  Lock g(plat::TableLock());
  DWORD err = 0;
  PrinterHandle* ph = PrinterOnly(printer, &err);
  if (!ph) return err;
  if (!name || (!data && cb > 0)) return ERROR_INVALID_PARAMETER;
  if (std::char_traits<char16_t>::length(name) > kMaxNameLength || cb > kMaxValueBytes)
    return ERROR_INVALID_PARAMETER;
  if (!ph->Administer()) return ERROR_ACCESS_DENIED;
  StoreLock lock;
  std::vector<Printer> printers = LoadPrinters();
  Printer* p = FindByName(printers, ph->name);
  if (!p) return ERROR_INVALID_PRINTER_NAME;
  Value* v = FindByName(p->data, name);
  if (!v) {
    p->data.push_back(Value{name, 0, {}});
    // Taken after push_back, which may move the elements.
    v = &p->data.back();
  }
  v->type = type;
  // Replaces the old bytes entirely; with cb 0 the value exists but is empty.
  v->bytes.assign(data, data + cb);
  if (DWORD e = SavePrinters(printers)) return e;
  // Counted after the save, so failed calls do not show up.
  ++State().dataWrites;
  return ERROR_SUCCESS;
}

PLATAPI DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR name) {
  Lock g(plat::TableLock());
  DWORD err = 0;
  PrinterHandle* ph = PrinterOnly(printer, &err);
  if (!ph) return err;
  if (!name) return ERROR_INVALID_PARAMETER;
  if (!ph->Administer()) return ERROR_ACCESS_DENIED;
  StoreLock lock;
  std::vector<Printer> printers = LoadPrinters();
  Printer* p = FindByName(printers, ph->name);
  if (!p) return ERROR_INVALID_PRINTER_NAME;
  for (size_t i = 0; i < p->data.size(); ++i) {
    if (EqualNoCase(p->data[i].name, name)) {
      p->data.erase(p->data.begin() + static_cast<std::ptrdiff_t>(i));
      // Saves the whole list, which p->data is part of.
      return SavePrinters(printers);
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

PLATAPI DWORD PlatPrinterDataWriteCount(void) {
  Lock g(plat::TableLock());
  return State().dataWrites;
}

// ---------------------------------------------------------------------------
// Forms.

PLATAPI BOOL EnumFormsW(HANDLE printer, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed,
                        LPDWORD returned) {
  Lock g(plat::TableLock());
  if (!AnyHandle(printer)) return FALSE;
  if (level != 1) return Fail(ERROR_INVALID_LEVEL);
  if (!needed || !returned) return Fail(ERROR_INVALID_PARAMETER);
  *returned = 0;
  DWORD builtinCount = 0;
  const auto* builtin = plat::spool::BuiltinForms(&builtinCount);
  std::vector<Form> user = LoadUserForms();
  // Built-in forms come first, then the user forms in the order added.
  DWORD total = builtinCount + static_cast<DWORD>(user.size());
  BOOL ok = PackOut(buf, cb, needed, uint64_t(total) * sizeof(FORM_INFO_1W), [&](Packer& pk) {
    for (DWORD i = 0; i < builtinCount; ++i) {
      FORM_INFO_1W r = BuiltinRecord(builtin[i]);
      r.pName = pk.Text(builtin[i].name);
      pk.Put(uint64_t(i) * sizeof r, r);
    }
    for (size_t i = 0; i < user.size(); ++i) {
      FORM_INFO_1W r{user[i].flags, nullptr, user[i].size, user[i].area};
      r.pName = pk.Text(user[i].name);
      // User records follow the built-in ones: with 3 built-in forms, user form 1 is record 4.
      pk.Put(uint64_t(builtinCount + i) * sizeof r, r);
    }
  });
  if (ok) *returned = total;
  return ok;
}

PLATAPI BOOL GetFormW(HANDLE printer, LPCWSTR name, DWORD level, LPBYTE buf, DWORD cb,
                      LPDWORD needed) {
  Lock g(plat::TableLock());
  if (!AnyHandle(printer)) return FALSE;
  if (level != 1) return Fail(ERROR_INVALID_LEVEL);
  if (!name || !needed) return Fail(ERROR_INVALID_PARAMETER);
  FORM_INFO_1W r{};
  Str formName;
  bool found = false;
  DWORD builtinCount = 0;
  const auto* builtin = plat::spool::BuiltinForms(&builtinCount);
  // Built-in names are searched first, so a stored form of the same name would be hidden.
  for (DWORD i = 0; i < builtinCount && !found; ++i) {
    if (EqualNoCase(builtin[i].name, name)) {
      r = BuiltinRecord(builtin[i]);
      formName = builtin[i].name;
      found = true;
    }
  }
  if (!found) {
    std::vector<Form> user = LoadUserForms();
    if (Form* f = FindByName(user, name)) {
      r = FORM_INFO_1W{f->flags, nullptr, f->size, f->area};
      formName = f->name;
      found = true;
    }
  }
  if (!found) return Fail(ERROR_INVALID_FORM_NAME);
  return PackOut(buf, cb, needed, sizeof r, [&](Packer& pk) {
    // A copy for each run: the name pointer is null while measuring and real while filling.
    FORM_INFO_1W out = r;
    out.pName = pk.Text(formName);
    pk.Put(0, out);
  });
}

PLATAPI BOOL AddFormW(HANDLE printer, DWORD level, const BYTE* form) {
  Lock g(plat::TableLock());
  PrinterHandle* ph = AnyHandle(printer);
  if (!ph) return FALSE;
  if (level != 1) return Fail(ERROR_INVALID_LEVEL);
  if (!form) return Fail(ERROR_INVALID_PARAMETER);
  if (!MayChangeForms(ph)) return Fail(ERROR_ACCESS_DENIED);
  FORM_INFO_1W in;
  std::memcpy(&in, form, sizeof in);
  if (!in.pName || !*in.pName || std::char_traits<char16_t>::length(in.pName) > kMaxNameLength)
    return Fail(ERROR_INVALID_FORM_NAME);
  if (in.Size.cx <= 0 || in.Size.cy <= 0) return Fail(ERROR_INVALID_FORM_SIZE);
  const RECTL& a = in.ImageableArea;
  // The sides may coincide but not cross, so an area of zero width is accepted.
  if (a.left < 0 || a.top < 0 || a.left > a.right || a.top > a.bottom)
    return Fail(ERROR_INVALID_FORM_SIZE);
  // The built-in forms are not in the store, so this check needs no StoreLock.
  if (IsBuiltinForm(in.pName)) return Fail(ERROR_FILE_EXISTS);
  StoreLock lock;
  std::vector<Form> user = LoadUserForms();
  if (FindByName(user, in.pName)) return Fail(ERROR_FILE_EXISTS);
  // The flags are reduced to the two kinds the store knows, with FORM_USER for everything else.
  user.push_back(Form{in.pName, in.Size, in.ImageableArea, in.Flags == FORM_PRINTER ? DWORD(FORM_PRINTER) : DWORD(FORM_USER)});
  if (DWORD e = SaveUserForms(user)) return Fail(e);
  return TRUE;
}

PLATAPI BOOL DeleteFormW(HANDLE printer, LPCWSTR name) {
  Lock g(plat::TableLock());
  PrinterHandle* ph = AnyHandle(printer);
  if (!ph) return FALSE;
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  if (!MayChangeForms(ph)) return Fail(ERROR_ACCESS_DENIED);
  // Built-in forms cannot be removed; the error differs from that of an unknown name.
  if (IsBuiltinForm(name)) return Fail(ERROR_INVALID_PARAMETER);
  StoreLock lock;
  std::vector<Form> user = LoadUserForms();
  for (size_t i = 0; i < user.size(); ++i) {
    if (EqualNoCase(user[i].name, name)) {
      user.erase(user.begin() + static_cast<std::ptrdiff_t>(i));
      if (DWORD e = SaveUserForms(user)) return Fail(e);
      return TRUE;
    }
  }
  return Fail(ERROR_INVALID_FORM_NAME);
}

// ---------------------------------------------------------------------------
// Job output.

PLATAPI DWORD StartDocPrinterW(HANDLE printer, DWORD level, const BYTE* docInfo) {
  Lock g(plat::TableLock());
  PrinterHandle* ph = PrinterOnly(printer);
  if (!ph) return 0;
  if (level != 1) return SetLastError(ERROR_INVALID_LEVEL), 0;
  if (!docInfo) return SetLastError(ERROR_INVALID_PARAMETER), 0;
  // A handle carries one document at a time; a second needs another handle or the end of the
  // first.
  if (ph->docOpen) return SetLastError(ERROR_INVALID_PRINTER_STATE), 0;
  DOC_INFO_1W in;
  std::memcpy(&in, docInfo, sizeof in);
  std::vector<Printer> printers = LoadPrinters();
  // The printer may have been deleted since the handle was opened.
  if (!FindByName(printers, ph->name)) return SetLastError(ERROR_INVALID_PRINTER_NAME), 0;

  std::string path;
  if (in.pOutputFile && *in.pOutputFile) {
    if (DWORD e = plat::MapPath(in.pOutputFile, path)) return SetLastError(e), 0;
  }
  DWORD err = 0;
  // Drawn before the file is opened because the default name contains it. If the open then fails,
  // that number is skipped.
  DWORD id = NextJobId(&err);
  if (!id) return SetLastError(err), 0;
  if (path.empty()) {
    std::string dir = plat::SpoolDirectory() + "/jobs";
    MakeDirs(dir);
    path = dir + "/" + HostSafe(ph->name) + "-" + std::to_string(id) + ".prn";
  }
  // An existing output file is emptied and overwritten.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return SetLastError(ErrnoToError(errno)), 0;
  // The handle changes only after every step has succeeded, so a failed start leaves the previous
  // job's path and state readable.
  ph->fd = fd;
  ph->docOpen = true;
  ph->writeFailed = false;
  ph->jobId = id;
  ph->jobPath = path;
  // Matched by the decrement in EndJob, which uses the same upper-cased key.
  ++State().openJobs[Upper(ph->name)];
  return id;
}

PLATAPI BOOL StartPagePrinter(HANDLE printer) {
  Lock g(plat::TableLock());
  PrinterHandle* ph = PrinterOnly(printer);
  if (!ph) return FALSE;
  // Pages leave no trace in the job file; starting or ending one just checks that a document is
  // open.
  if (!ph->docOpen) return Fail(ERROR_SPL_NO_STARTDOC);
  return TRUE;
}

PLATAPI BOOL EndPagePrinter(HANDLE printer) { return StartPagePrinter(printer); }

PLATAPI BOOL WritePrinter(HANDLE printer, LPCVOID buf, DWORD cb, LPDWORD written) {
  Lock g(plat::TableLock());
  ProcessState& st = State();
  // Counted before any check, so rejected calls also move towards the call chosen for the fault.
  DWORD call = ++st.writeCalls;
  if (written) *written = 0;
  PrinterHandle* ph = PrinterOnly(printer);
  if (!ph) return FALSE;
  if (!written || (!buf && cb > 0)) return Fail(ERROR_INVALID_PARAMETER);
  if (!ph->docOpen) return Fail(ERROR_SPL_NO_STARTDOC);
  DWORD count = cb;
  if (st.faultAt && call == st.faultAt) {
    // Cleared when it strikes, so the fault hits one call.
    st.faultAt = 0;
    ph->writeFailed = true;
    if (st.faultShortBy == 0) return Fail(ERROR_WRITE_FAULT);
    // With a shortfall of 30, 100 bytes become 70 and 20 become 0; the test avoids unsigned wrap.
    // The call then succeeds and reports the smaller count.
    count = cb > st.faultShortBy ? cb - st.faultShortBy : 0;
  }
  int err = 0;
  if (!WriteAll(ph->fd, static_cast<const BYTE*>(buf), count, &err)) {
    // *written stays 0, although part of the data may already be in the file.
    ph->writeFailed = true;
    return Fail(err == ENOSPC || err == EDQUOT ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
  }
  *written = count;
  return TRUE;
}

PLATAPI BOOL EndDocPrinter(HANDLE printer) {
  Lock g(plat::TableLock());
  PrinterHandle* ph = PrinterOnly(printer);
  if (!ph) return FALSE;
  if (!ph->docOpen) return Fail(ERROR_SPL_NO_STARTDOC);
  int fd = ph->fd;
  // Cleared so that EndJob does not close the number again; by then it could belong to a file
  // opened elsewhere in the process.
  ph->fd = -1;
  bool closed = ::close(fd) == 0;
  // The document ends even if the close failed, so the handle can start another.
  EndJob(ph, false);
  if (!closed) return Fail(ERROR_WRITE_FAULT);
  return TRUE;
}

PLATAPI BOOL AbortPrinter(HANDLE printer) {
  Lock g(plat::TableLock());
  PrinterHandle* ph = PrinterOnly(printer);
  if (!ph) return FALSE;
  if (!ph->docOpen) return Fail(ERROR_SPL_NO_STARTDOC);
  // Deletes the job file; jobPath still names it until the next document starts.
  EndJob(ph, true);
  return TRUE;
}

PLATAPI BOOL PlatJobWriteFailed(HANDLE printer) {
  Lock g(plat::TableLock());
  PrinterHandle* ph = PrinterOnly(printer);
  // An invalid handle also gives FALSE, with the last error set by PrinterOnly.
  return ph && ph->writeFailed;
}

PLATAPI void PlatSetWritePrinterFault(DWORD k, DWORD shortBy) {
  Lock g(plat::TableLock());
  ProcessState& st = State();
  st.faultAt = k;
  st.faultShortBy = k ? shortBy : 0;
  // Counting restarts here: k of 1 strikes the next WritePrinter call of the process, on whatever
  // printer. k of 0 removes a pending fault.
  st.writeCalls = 0;
}

PLATAPI BOOL PlatGetJobOutputPath(HANDLE printer, char* hostPath, DWORD cb) {
  Lock g(plat::TableLock());
  PrinterHandle* ph = PrinterOnly(printer);
  if (!ph) return FALSE;
  if (ph->jobPath.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  // The terminator needs room too: a path of 10 bytes needs cb of at least 11.
  if (!hostPath || cb <= ph->jobPath.size()) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(hostPath, ph->jobPath.c_str(), ph->jobPath.size() + 1);
  return TRUE;
}
