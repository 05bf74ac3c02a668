/*
 * Exercises the spooler's printer, driver, form and job calls through their public functions, and
 * checks results, error codes and the files left on the host. The fixture installs a driver, adds
 * printers and collects the handles that its teardown closes. The queries follow one pattern: ask
 * with no buffer to learn the size, allocate exactly that, ask again, then check that the returned
 * pointers lead into the buffer. Many tests write through one handle and read through another, so
 * what they see has to come from shared state and not from the handle. A driver must be installed
 * before a printer can name it, and a document must be started before bytes can be written.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "plat/machine.h"
#include "plat/profile.h"
#include "plat/spooler.h"

namespace {

using Bytes = std::vector<BYTE>;
using Str = std::u16string;

// Kept as an array so that sizeof gives the byte count with the terminator: 40 characters plus
// one, times two, is the 82 bytes that DriverDirectory expects.
constexpr char16_t kDriverDir[] = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86";

// True when p points into [buf, buf + size).
bool Inside(const void* p, const Bytes& buf) {
  // Only the address itself is tested, not where the data behind it ends. One past the last byte
  // counts as outside.
  auto* b = static_cast<const BYTE*>(p);
  return b >= buf.data() && b < buf.data() + buf.size();
}

// Null turns into a visible marker, so comparing with u"" fails for a null pointer and the tests
// can tell an empty string from none at all.
Str S(LPCWSTR p) { return p ? Str(p) : Str(u"<null>"); }
std::string U8(LPCWSTR p) { return plat::Utf16ToUtf8(S(p)); }

// Folds a to z only, for example 'a' (97) to 'A' (65). Other characters, accented letters
// included, pass through unchanged.
Str AsciiUpper(Str s) {
  for (char16_t& c : s)
    if (c >= 'a' && c <= 'z') c -= 32;
  return s;
}

// Owns the printer handles of a test. The helpers that return a value use EXPECT rather than
// ASSERT, because a fatal assertion needs a void function; callers that can't go on with a null
// handle must check it themselves.
class SpoolerTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The fault setting takes no handle, so it isn't tied to one printer. Clearing it before and
    // after each test keeps a fault armed in one test from hitting the writes of the next.
    PlatSetWritePrinterFault(0, 0);
  }
  void TearDown() override {
    // Handles go first, while the machine set up by the base class still exists. The results are
    // ignored because a test may already have closed a handle or deleted its printer.
    for (HANDLE h : open_) ClosePrinter(h);
    PlatSetWritePrinterFault(0, 0);
    MachineTest::TearDown();
  }

  void InstallDriver(const Str& name, DWORD version = 3) {
    // Builds a list of strings, each ended by a null, with one more null to end the list. The
    // nulls are added as single characters because a literal holding them would be cut at the
    // first one. One bare name and one full path cover both ways of resolving a file.
    Str deps = Str(u"orriui.dll") + u'\0' + u"C:\\extra\\shared.dat" + u'\0' + u'\0';
    DRIVER_INFO_3W d{};
    d.cVersion = version;
    d.pName = const_cast<LPWSTR>(name.c_str());
    d.pEnvironment = const_cast<LPWSTR>(u"Windows NT x86");
    d.pDriverPath = const_cast<LPWSTR>(u"orridrv.dll");
    d.pDataFile = const_cast<LPWSTR>(u"orri.pdd");
    d.pConfigFile = const_cast<LPWSTR>(u"orriui.dll");
    d.pHelpFile = const_cast<LPWSTR>(u"orri.hlp");
    d.pDependentFiles = deps.data();
    d.pMonitorName = nullptr;
    d.pDefaultDataType = const_cast<LPWSTR>(u"RAW");
    // A failure here leaves only this helper; the calling test carries on and fails later, when it
    // needs the driver.
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<BYTE*>(&d))) << GetLastError();
  }

  // Adds a printer (installing the driver "Orri Driver" first) and keeps its
  // full-access handle for the test.
  HANDLE AddPrinter(const Str& name, const Bytes* devmode = nullptr) {
    InstallDriver(u"Orri Driver");
    PRINTER_INFO_2W p{};
    p.pPrinterName = const_cast<LPWSTR>(name.c_str());
    p.pPortName = const_cast<LPWSTR>(u"LPT1:");
    // Spelled differently from the installed "Orri Driver" on purpose: the lookup must ignore
    // case, and later queries must report the driver's own spelling.
    p.pDriverName = const_cast<LPWSTR>(u"orri driver");
    p.pComment = const_cast<LPWSTR>(u"A comment");
    p.pLocation = const_cast<LPWSTR>(u"Room 2");
    p.pPrintProcessor = const_cast<LPWSTR>(u"WinPrint");
    if (devmode) p.pDevMode = reinterpret_cast<DEVMODEW*>(const_cast<BYTE*>(devmode->data()));
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&p));
    EXPECT_NE(h, nullptr) << GetLastError();
    if (h) open_.push_back(h);
    return h;
  }

  // An access of 0 is passed on as it is, which differs from passing no defaults at all. The
  // handle joins open_, so callers must not close it without also taking it off the list.
  HANDLE Open(const Str& name, DWORD access) {
    PRINTER_DEFAULTSW d{nullptr, nullptr, access};
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(name.c_str(), &h, &d)) << GetLastError();
    if (h) open_.push_back(h);
    return h;
  }

  // Two-step query of GetPrinterW.
  Bytes GetPrinter(HANDLE h, DWORD level) {
    DWORD needed = 0;
    // Clears the error so that a code left by an earlier call can't satisfy the check below.
    SetLastError(0);
    EXPECT_FALSE(GetPrinterW(h, level, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The buffer has exactly the reported size, with no slack to hide a size that was reported too
    // small.
    Bytes buf(needed);
    DWORD again = 0;
    EXPECT_TRUE(GetPrinterW(h, level, buf.data(), needed, &again)) << GetLastError();
    EXPECT_EQ(again, needed);
    // The record holds pointers into this buffer. Returning the vector keeps its storage, so they
    // stay valid, but a copy of the vector would still point into the original.
    return buf;
  }

  // A devmode of size + extra bytes; an undersized one still holds the header
  // fields that declare its size.
  static Bytes MakeDevmode(WORD size, WORD extra, BYTE fill) {
    // The sum is computed as int, so it doesn't wrap at 16 bits: 220 + 65316 gives 65536 bytes.
    // The lower bound makes room for the two size fields written below, even when the declared
    // size is as small as 40 or 63.
    Bytes b(std::max<size_t>(size + extra, offsetof(DEVMODEW, dmFields)));
    // A step of 7 gives 256 different values before the pattern repeats, so a shifted or partly
    // copied devmode shows up in a byte comparison.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<BYTE>(fill + i * 7);
    // Must follow the fill, which would otherwise overwrite the declared sizes.
    std::memcpy(b.data() + offsetof(DEVMODEW, dmSize), &size, 2);
    std::memcpy(b.data() + offsetof(DEVMODEW, dmDriverExtra), &extra, 2);
    return b;
  }

  // Handles that TearDown closes. Tests that call OpenPrinterW directly add theirs by hand or
  // close them on their own.
  std::vector<HANDLE> open_;
};

// ---------------------------------------------------------------------------
// Drivers

TEST_F(SpoolerTest, DriverFilesResolveIntoTheVersionDirectory) {
  // AddPrinter installs the same driver again, so this also runs a repeated install with equal
  // contents.
  InstallDriver(u"Orri Driver", 3);
  HANDLE h = AddPrinter(u"P1");
  ASSERT_NE(h, nullptr);

  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  Bytes buf(needed);
  // The size argument is taken by value before the call, so needed can serve as input and output
  // at once. The failing call must report the full size again, since the next call relies on it.
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 3, buf.data(), needed - 1, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The environment name matches regardless of case, but not with a trailing space, as the next
  // test shows.
  ASSERT_TRUE(GetPrinterDriverW(h, u"windows nt X86", 3, buf.data(), needed, &needed));
  auto* d = reinterpret_cast<DRIVER_INFO_3W*>(buf.data());
  // Bare file names resolve into a subdirectory named after cVersion, here 3.
  Str v3 = Str(kDriverDir) + u"\\3\\";
  EXPECT_EQ(d->cVersion, 3u);
  EXPECT_EQ(S(d->pName), u"Orri Driver");
  EXPECT_EQ(S(d->pEnvironment), u"Windows NT x86");
  EXPECT_EQ(S(d->pDriverPath), v3 + u"orridrv.dll");
  EXPECT_EQ(S(d->pDataFile), v3 + u"orri.pdd");
  EXPECT_EQ(S(d->pConfigFile), v3 + u"orriui.dll");
  EXPECT_EQ(S(d->pHelpFile), v3 + u"orri.hlp");
  EXPECT_EQ(d->pMonitorName, nullptr);
  EXPECT_EQ(S(d->pDefaultDataType), u"RAW");
  // The monitor name is left out because it was installed as null and comes back as null.
  for (LPWSTR p : {d->pName, d->pEnvironment, d->pDriverPath, d->pDataFile, d->pConfigFile,
                   d->pHelpFile, d->pDependentFiles, d->pDefaultDataType})
    EXPECT_TRUE(Inside(p, buf));
  // The dependent files: each name terminated, then an empty one.
  LPCWSTR dep = d->pDependentFiles;
  // The first entry was a bare name and gains the version directory; the second was a full path
  // and stays as given. The first has 40 + 3 + 10 = 53 characters, so the step to the next entry
  // is 54.
  EXPECT_EQ(S(dep), v3 + u"orriui.dll");
  dep += std::char_traits<char16_t>::length(dep) + 1;
  EXPECT_EQ(S(dep), u"C:\\extra\\shared.dat");
  dep += std::char_traits<char16_t>::length(dep) + 1;
  // The empty string that ends the list has to lie in the buffer too, so the reported size must
  // include it.
  EXPECT_EQ(*dep, 0);
  EXPECT_TRUE(Inside(dep, buf));

  // Level 2 is the head of level 3, level 1 just the name.
  ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 2, buf.data(), static_cast<DWORD>(buf.size()), &needed));
  EXPECT_LE(needed, buf.size());
  auto* d2 = reinterpret_cast<DRIVER_INFO_2W*>(buf.data());
  EXPECT_EQ(S(d2->pConfigFile), v3 + u"orriui.dll");
  ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 1, buf.data(), static_cast<DWORD>(buf.size()), &needed));
  // The size is exact, without padding: the record plus 12 characters of two bytes, 24 bytes for
  // the name with its terminator.
  EXPECT_EQ(needed, sizeof(DRIVER_INFO_1W) + sizeof(u"Orri Driver"));
  EXPECT_EQ(S(reinterpret_cast<DRIVER_INFO_1W*>(buf.data())->pName), u"Orri Driver");
}

// The buffer is far larger than needed, so a refusal can only come from the level or the
// environment. A wrong environment yields a different code from a query than from an install.
TEST_F(SpoolerTest, DriverQueriesRefuseBadLevelsAndEnvironments) {
  HANDLE h = AddPrinter(u"P1");
  Bytes buf(4096);
  DWORD needed = 0;
  struct Case {
    DWORD level;
    LPCWSTR env;
    DWORD error;
  } cases[] = {
      {0, nullptr, ERROR_INVALID_LEVEL},         {4, nullptr, ERROR_INVALID_LEVEL},
      {5, nullptr, ERROR_INVALID_LEVEL},         {6, nullptr, ERROR_INVALID_LEVEL},
      {3, u"Windows 4.0", ERROR_UNKNOWN_PRINTER_DRIVER},
      {3, u"Windows NT x86 ", ERROR_UNKNOWN_PRINTER_DRIVER},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(GetPrinterDriverW(h, c.env, c.level, buf.data(), 4096, &needed)) << c.level;
    EXPECT_EQ(GetLastError(), c.error) << c.level;
  }
  // Installing for another environment is refused.
  DRIVER_INFO_2W d{3, const_cast<LPWSTR>(u"X"), const_cast<LPWSTR>(u"Windows IA64"),
                   const_cast<LPWSTR>(u"a.dll"), const_cast<LPWSTR>(u"a.pdd"),
                   const_cast<LPWSTR>(u"b.dll")};
  EXPECT_FALSE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<BYTE*>(&d)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ENVIRONMENT);
  // The record still names a refused environment, yet the level is what gets reported: it is
  // checked first, before the record is read as a type it doesn't have.
  EXPECT_FALSE(AddPrinterDriverW(nullptr, 4, reinterpret_cast<BYTE*>(&d)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  EXPECT_FALSE(AddPrinterDriverW(nullptr, 3, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A null environment is accepted as the default, which leaves the missing driver path as the
  // only fault.
  d.pEnvironment = nullptr;
  d.pDriverPath = nullptr;
  EXPECT_FALSE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<BYTE*>(&d)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The printer refers to its driver by name, so replacing the driver changes what an existing
// printer handle reports.
TEST_F(SpoolerTest, ReAddingADriverReplacesItAndFullPathsStay) {
  HANDLE h = AddPrinter(u"P1");
  DRIVER_INFO_2W d{2, const_cast<LPWSTR>(u"ORRI DRIVER"), nullptr,
                   const_cast<LPWSTR>(u"D:\\drv\\new.dll"), const_cast<LPWSTR>(u"new.pdd"),
                   const_cast<LPWSTR>(u"newui.dll")};
  // The name differs only in case, so this replaces the installed driver instead of adding a
  // second one.
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<BYTE*>(&d)));
  Bytes buf(4096);
  DWORD needed = 0;
  ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 3, buf.data(), 4096, &needed));
  auto* r = reinterpret_cast<DRIVER_INFO_3W*>(buf.data());
  EXPECT_EQ(r->cVersion, 2u);
  EXPECT_EQ(S(r->pDriverPath), u"D:\\drv\\new.dll");
  // The bare name now lands in directory 2, since the version comes from the new record.
  EXPECT_EQ(S(r->pDataFile), Str(kDriverDir) + u"\\2\\new.pdd");
  // A level 2 record has no help file or dependent files. The old values must not survive the
  // replacement: the help file reads as null, the dependent files as an empty list that is not
  // null.
  EXPECT_EQ(r->pHelpFile, nullptr);
  EXPECT_EQ(r->pDependentFiles[0], 0);
}

// The host directory is removed first, so finding it at the end proves that a query created it.
TEST_F(SpoolerTest, DriverDirectory) {
  std::string host = HostPath("drives/c/WINDOWS/system32/spool/drivers/w32x86");
  ::rmdir((host + "/2").c_str());
  ::rmdir((host + "/3").c_str());
  // Removal works only on an empty directory, which is why the version directories go first;
  // whether those existed doesn't matter. This one must succeed, or the check for a newly made
  // directory would mean nothing.
  ASSERT_EQ(::rmdir(host.c_str()), 0);
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, sizeof(kDriverDir));
  Bytes buf(needed);
  // Two bytes less is one character less, so the terminator no longer fits.
  EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf.data(), needed - 2, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, u"Windows NT x86", 1, buf.data(), needed, &needed));
  EXPECT_EQ(S(reinterpret_cast<LPCWSTR>(buf.data())), kDriverDir);
  struct stat st;
  EXPECT_EQ(::stat(host.c_str(), &st), 0) << "the host directory is created";
  EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, u"Windows 4.0", 1, buf.data(), needed, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ENVIRONMENT);
  EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 2, buf.data(), needed, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
}

// ---------------------------------------------------------------------------
// Printers

TEST_F(SpoolerTest, AddPrinterRefusesBadInput) {
  // Provides both the installed driver and the name that the first case collides with.
  ASSERT_NE(AddPrinter(u"Office"), nullptr);
  // Sizes around the accepted range: 63 is too small, and 221 is one more than the 220 that passes
  // below.
  Bytes small = MakeDevmode(63, 0, 1), big = MakeDevmode(221, 0, 1);
  // Both have a valid base size of 220. The first totals 65536 bytes and is refused; the second
  // totals 65535, the largest value 16 bits can hold, and is accepted.
  Bytes huge = MakeDevmode(220, 65535 - 219, 1), fine = MakeDevmode(220, 65535 - 220, 1);
  // An error of 0 marks the case that must succeed. The name "Other" can be used again and again
  // only because each attempt with it fails; had one created the printer, the next would report a
  // duplicate.
  struct Case {
    const char16_t* name;
    const char16_t* driver;
    const Bytes* devmode;
    DWORD error;
  } cases[] = {
      {u"OFFICE", u"Orri Driver", nullptr, ERROR_PRINTER_ALREADY_EXISTS},
      {u"Other", u"No Such Driver", nullptr, ERROR_UNKNOWN_PRINTER_DRIVER},
      {u"Other", nullptr, nullptr, ERROR_UNKNOWN_PRINTER_DRIVER},
      {u"", u"Orri Driver", nullptr, ERROR_INVALID_PRINTER_NAME},
      {nullptr, u"Orri Driver", nullptr, ERROR_INVALID_PRINTER_NAME},
      {u"a,b", u"Orri Driver", nullptr, ERROR_INVALID_PRINTER_NAME},
      {u"Other", u"Orri Driver", &small, ERROR_INVALID_PARAMETER},
      {u"Other", u"Orri Driver", &big, ERROR_INVALID_PARAMETER},
      {u"Other", u"Orri Driver", &huge, ERROR_INVALID_PARAMETER},
      {u"Largest", u"Orri Driver", &fine, 0},
  };
  for (const Case& c : cases) {
    PRINTER_INFO_2W p{};
    p.pPrinterName = const_cast<LPWSTR>(c.name);
    p.pPortName = const_cast<LPWSTR>(u"LPT1:");
    p.pDriverName = const_cast<LPWSTR>(c.driver);
    if (c.devmode) p.pDevMode = reinterpret_cast<DEVMODEW*>(const_cast<BYTE*>(c.devmode->data()));
    SetLastError(0);
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&p));
    if (c.error) {
      EXPECT_EQ(h, nullptr) << U8(c.name);
      EXPECT_EQ(GetLastError(), c.error) << U8(c.name);
    } else {
      EXPECT_NE(h, nullptr);
      // This handle was never added to open_, so it is closed here.
      ClosePrinter(h);
    }
  }
  PRINTER_INFO_2W p{};
  EXPECT_EQ(AddPrinterW(nullptr, 1, reinterpret_cast<BYTE*>(&p)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  EXPECT_EQ(AddPrinterW(nullptr, 2, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Checks the three supported levels field by field, then the sizes. Every string and the devmode
// must be stored in the caller's buffer behind the fixed record.
TEST_F(SpoolerTest, GetPrinterLevelsPackIntoTheBuffer) {
  Bytes dm = MakeDevmode(sizeof(DEVMODEW), 36, 0x40);
  HANDLE h = AddPrinter(u"Office Printer", &dm);

  Bytes b2 = GetPrinter(h, 2);
  auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(b2.data());
  EXPECT_EQ(p2->pServerName, nullptr);
  EXPECT_EQ(S(p2->pPrinterName), u"Office Printer");
  // Strings that were never set read back as empty, while the server name and the security
  // descriptor read back as null. Callers can tell the two apart, so the difference must stay.
  EXPECT_EQ(S(p2->pShareName), u"");
  EXPECT_EQ(S(p2->pPortName), u"LPT1:");
  EXPECT_EQ(S(p2->pDriverName), u"Orri Driver") << "the driver's own spelling";
  EXPECT_EQ(S(p2->pComment), u"A comment");
  EXPECT_EQ(S(p2->pLocation), u"Room 2");
  EXPECT_EQ(S(p2->pSepFile), u"");
  EXPECT_EQ(S(p2->pPrintProcessor), u"WinPrint");
  EXPECT_EQ(S(p2->pDatatype), u"RAW");
  EXPECT_EQ(S(p2->pParameters), u"");
  EXPECT_EQ(p2->pSecurityDescriptor, nullptr);
  // Only the local bit is tested; other attribute bits may be set without failing the test.
  EXPECT_EQ(p2->Attributes & PRINTER_ATTRIBUTE_LOCAL, PRINTER_ATTRIBUTE_LOCAL);
  EXPECT_EQ(p2->Priority, 1u);
  EXPECT_EQ(p2->DefaultPriority, 0u);
  EXPECT_EQ(p2->Status, 0u);
  EXPECT_EQ(p2->cJobs, 0u);
  for (void* p : {(void*)p2->pPrinterName, (void*)p2->pShareName, (void*)p2->pPortName,
                  (void*)p2->pDriverName, (void*)p2->pComment, (void*)p2->pLocation,
                  (void*)p2->pSepFile, (void*)p2->pPrintProcessor, (void*)p2->pDatatype,
                  (void*)p2->pParameters, (void*)p2->pDevMode}) {
    EXPECT_TRUE(Inside(p, b2));
    EXPECT_GE(static_cast<BYTE*>(p), b2.data() + sizeof(PRINTER_INFO_2W)) << "after the record";
  }
  ASSERT_NE(p2->pDevMode, nullptr);
  // Inside looks only at the first byte, so the full length is checked before memcmp reads it.
  ASSERT_LE(reinterpret_cast<BYTE*>(p2->pDevMode) + dm.size(), b2.data() + b2.size());
  EXPECT_EQ(std::memcmp(p2->pDevMode, dm.data(), dm.size()), 0);

  Bytes b1 = GetPrinter(h, 1);
  auto* p1 = reinterpret_cast<PRINTER_INFO_1W*>(b1.data());
  EXPECT_EQ(p1->Flags, 0x00800000u);
  // The description joins name, driver and location with commas. Printer names with a comma are
  // refused on adding, so the first comma always ends the name.
  EXPECT_EQ(S(p1->pDescription), u"Office Printer,Orri Driver,Room 2");
  EXPECT_EQ(S(p1->pName), u"Office Printer");
  EXPECT_EQ(S(p1->pComment), u"A comment");
  EXPECT_TRUE(Inside(p1->pDescription, b1) && Inside(p1->pName, b1) && Inside(p1->pComment, b1));

  Bytes b5 = GetPrinter(h, 5);
  auto* p5 = reinterpret_cast<PRINTER_INFO_5W*>(b5.data());
  EXPECT_EQ(S(p5->pPrinterName), u"Office Printer");
  EXPECT_EQ(S(p5->pPortName), u"LPT1:");
  EXPECT_EQ(p5->Attributes & PRINTER_ATTRIBUTE_LOCAL, PRINTER_ATTRIBUTE_LOCAL);
  EXPECT_EQ(p5->DeviceNotSelectedTimeout, 15000u);
  EXPECT_EQ(p5->TransmissionRetryTimeout, 45000u);
  // The fixed record plus 30 bytes for the name and 12 for the port, terminators included, with
  // nothing in between.
  EXPECT_EQ(b5.size(), sizeof(PRINTER_INFO_5W) + sizeof(u"Office Printer") + sizeof(u"LPT1:"));

  // One byte short is still too small, and needed is reported each time.
  DWORD needed = 0;
  Bytes shortBuf(b2.size() - 1, 0xEE);
  EXPECT_FALSE(GetPrinterW(h, 2, shortBuf.data(), static_cast<DWORD>(shortBuf.size()), &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, b2.size());
  // The buffer is big enough for level 2, and the level must be the reported fault.
  for (DWORD level : {0u, 3u, 4u, 6u, 7u, 9u}) {
    SetLastError(0);
    EXPECT_FALSE(GetPrinterW(h, level, b2.data(), static_cast<DWORD>(b2.size()), &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL) << level;
  }
}

TEST_F(SpoolerTest, PrinterWithoutDevmodeReportsNone) {
  HANDLE h = AddPrinter(u"Plain");
  Bytes b = GetPrinter(h, 2);
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W*>(b.data())->pDevMode, nullptr);
}

// Changes are made through one handle and read through another, which stays open across later
// changes and must see each of them, so a handle can't keep its own copy of the settings.
TEST_F(SpoolerTest, SetPrinterStoresDevmodeAcrossHandles) {
  HANDLE h = AddPrinter(u"P");
  Bytes dm = MakeDevmode(sizeof(DEVMODEW), 300, 3);
  PRINTER_INFO_2W in{};
  in.pDevMode = reinterpret_cast<DEVMODEW*>(dm.data());
  in.pPortName = const_cast<LPWSTR>(u"FILE:");
  in.pComment = const_cast<LPWSTR>(u"new comment");
  in.pLocation = const_cast<LPWSTR>(u"Hall");
  ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<BYTE*>(&in), 0)) << GetLastError();

  // A fresh handle reads what is on disk.
  HANDLE use = Open(u"p", 0);
  Bytes b = GetPrinter(use, 2);
  auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(b.data());
  ASSERT_NE(p2->pDevMode, nullptr);
  EXPECT_EQ(p2->pDevMode->dmDriverExtra, 300);
  EXPECT_EQ(std::memcmp(p2->pDevMode, dm.data(), dm.size()), 0);
  EXPECT_EQ(S(p2->pPortName), u"FILE:");
  EXPECT_EQ(S(p2->pComment), u"new comment");
  EXPECT_EQ(S(p2->pLocation), u"Hall");

  // A null devmode keeps the stored one; level 5 changes the port.
  PRINTER_INFO_2W keep{};
  ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<BYTE*>(&keep), 0));
  PRINTER_INFO_5W p5{nullptr, const_cast<LPWSTR>(u"COM2:"), 0, 0, 0};
  ASSERT_TRUE(SetPrinterW(h, 5, reinterpret_cast<BYTE*>(&p5), 0));
  b = GetPrinter(use, 2);
  p2 = reinterpret_cast<PRINTER_INFO_2W*>(b.data());
  // The record before had null strings as well as a null devmode. Null means "leave as it is" for
  // those too: the comment is still the earlier one at the end of the test.
  ASSERT_NE(p2->pDevMode, nullptr);
  EXPECT_EQ(std::memcmp(p2->pDevMode, dm.data(), dm.size()), 0);
  EXPECT_EQ(S(p2->pPortName), u"COM2:");

  // A bad devmode changes nothing.
  Bytes bad = MakeDevmode(40, 0, 9);
  in.pDevMode = reinterpret_cast<DEVMODEW*>(bad.data());
  in.pComment = const_cast<LPWSTR>(u"not stored");
  EXPECT_FALSE(SetPrinterW(h, 2, reinterpret_cast<BYTE*>(&in), 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  b = GetPrinter(use, 2);
  // The refused call also carried a new comment. Its absence shows that the devmode is checked
  // before any other field takes effect.
  EXPECT_EQ(S(reinterpret_cast<PRINTER_INFO_2W*>(b.data())->pComment), u"new comment");
}

// Level 0 carries a command instead of a record, so it is valid only with commands 1 to 3; with
// command 0 the level itself is at fault. Purge succeeds even though no job exists.
TEST_F(SpoolerTest, SetPrinterLevelsCommandsAndRights) {
  HANDLE admin = AddPrinter(u"P");
  HANDLE use = Open(u"P", PRINTER_ACCESS_USE);
  // An all-null record serves every case, since null fields change nothing.
  PRINTER_INFO_2W in{};
  struct Case {
    HANDLE h;
    DWORD level;
    DWORD command;
    BOOL ok;
    DWORD error;
  } cases[] = {
      {use, 2, 0, FALSE, ERROR_ACCESS_DENIED},
      {admin, 1, 0, FALSE, ERROR_INVALID_LEVEL},
      {admin, 3, 0, FALSE, ERROR_INVALID_LEVEL},
      {admin, 0, 0, FALSE, ERROR_INVALID_LEVEL},
      {admin, 0, 1, TRUE, 0},  // pause
      {admin, 0, 2, TRUE, 0},  // resume
      {admin, 0, 3, TRUE, 0},  // purge
      {admin, 0, 4, FALSE, ERROR_INVALID_PRINTER_COMMAND},
      {admin, 2, 99, FALSE, ERROR_INVALID_PRINTER_COMMAND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(SetPrinterW(c.h, c.level, reinterpret_cast<BYTE*>(&in), c.command), c.ok)
        << c.level << "/" << c.command;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), c.error) << c.level << "/" << c.command;
    }
  }
  EXPECT_FALSE(SetPrinterW(admin, 2, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Covers name lookup, the rights a handle receives and the life of a handle. The administrator
// setting is switched off last because it stays off for the rest of the test.
TEST_F(SpoolerTest, OpenPrinterNamesAndAccess) {
  AddPrinter(u"Office Printer");
  HANDLE h = nullptr;
  EXPECT_FALSE(OpenPrinterW(u"Nobody", &h, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  EXPECT_EQ(h, nullptr);
  // No printer is called "Office" either, so the code shows that the output pointer is checked
  // before the name.
  EXPECT_FALSE(OpenPrinterW(u"Office", nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // No defaults: use access only, so printer data may be read but not set.
  ASSERT_TRUE(OpenPrinterW(u"OFFICE PRINTER", &h, nullptr));
  // The counter must not move on refused calls, which shows that they were stopped before anything
  // was stored.
  DWORD before = PlatPrinterDataWriteCount();
  DWORD v = 1;
  EXPECT_EQ(SetPrinterDataW(h, u"x", REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DeletePrinterDataW(h, u"x"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(PlatPrinterDataWriteCount(), before);
  EXPECT_TRUE(ClosePrinter(h));
  SetLastError(0);
  // A closed handle must be recognized as invalid and not used again. The same goes for null and
  // for a number that was never a handle.
  EXPECT_FALSE(ClosePrinter(h)) << "closing twice";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  DWORD needed;
  EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(GetPrinterW(reinterpret_cast<HANDLE>(0x1234), 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ClosePrinter(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // The user may not administer: administer access is refused, use access is fine.
  plat::SetSetting("security.admin", "0");
  // The casts give both constants the same type, which the braced list requires.
  for (DWORD access : {DWORD(PRINTER_ALL_ACCESS), DWORD(PRINTER_ACCESS_ADMINISTER)}) {
    PRINTER_DEFAULTSW d{nullptr, nullptr, access};
    SetLastError(0);
    EXPECT_FALSE(OpenPrinterW(u"Office Printer", &h, &d));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  h = Open(u"Office Printer", PRINTER_ACCESS_USE);
  EXPECT_NE(h, nullptr);
}

TEST_F(SpoolerTest, EnumPrinters) {
  // Both start at 1, so the zeros below must have been written by the call. With no printers there
  // is nothing to store, and even a null buffer is enough.
  DWORD needed = 1, returned = 1;
  EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(returned, 0u);
  Bytes dm = MakeDevmode(sizeof(DEVMODEW), 10, 1);
  AddPrinter(u"First", &dm);
  AddPrinter(u"Second");
  for (DWORD level : {1u, 2u}) {
    EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, level, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(returned, 0u);
    Bytes buf(needed);
    ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, level, buf.data(), needed, &needed,
                              &returned));
    // Fatal, because the code below reads the second record.
    ASSERT_EQ(returned, 2u);
    if (level == 1) {
      auto* r = reinterpret_cast<PRINTER_INFO_1W*>(buf.data());
      EXPECT_EQ(S(r[0].pName), u"First");
      EXPECT_EQ(S(r[1].pName), u"Second");
      EXPECT_TRUE(Inside(r[1].pDescription, buf));
    } else {
      auto* r = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
      EXPECT_EQ(S(r[0].pPrinterName), u"First");
      EXPECT_EQ(S(r[1].pPrinterName), u"Second");
      // Only the first printer has a devmode. Checking both shows that the variable data of one
      // record doesn't leak into the next.
      ASSERT_NE(r[0].pDevMode, nullptr);
      EXPECT_TRUE(Inside(r[0].pDevMode, buf));
      EXPECT_EQ(std::memcmp(r[0].pDevMode, dm.data(), dm.size()), 0);
      EXPECT_EQ(r[1].pDevMode, nullptr);
    }
  }
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 3, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
}

// Handles to a printer don't keep it alive. After the deletion, a handle that is still open
// reports an invalid name and not an invalid handle.
TEST_F(SpoolerTest, DeletedPrinterIsGone) {
  HANDLE h = AddPrinter(u"Doomed");
  HANDLE use = Open(u"Doomed", PRINTER_ACCESS_USE);
  EXPECT_FALSE(DeletePrinter(use));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(DeletePrinter(h));
  HANDLE again = nullptr;
  EXPECT_FALSE(OpenPrinterW(u"Doomed", &again, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  DWORD needed;
  EXPECT_FALSE(GetPrinterW(use, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  // The printer is already gone, so a second deletion through the same handle fails. TearDown
  // still closes the handle.
  EXPECT_FALSE(DeletePrinter(h));
  // The name is free again.
  EXPECT_NE(AddPrinter(u"Doomed"), nullptr);
}

// Programs find printers through this profile section, so it has to follow adding, port changes
// and deletion. Each entry has the form "winspool,port".
TEST_F(SpoolerTest, DevicesSectionListsTheInstalledPrinters) {
  auto entry = [](LPCWSTR name) {
    WCHAR value[64] = {};
    // The default text can't be mistaken for a real entry, so a missing printer is easy to tell
    // from one with an empty value.
    GetProfileStringW(u"devices", name, u"<none>", value, 64);
    return Str(value);
  };
  HANDLE a = AddPrinter(u"First");
  HANDLE b = AddPrinter(u"Second");
  EXPECT_EQ(entry(u"First"), u"winspool,LPT1:");
  EXPECT_EQ(entry(u"second"), u"winspool,LPT1:");
  // A new port is noted; a deleted printer leaves the list.
  PRINTER_INFO_5W five = {};
  five.pPrinterName = const_cast<LPWSTR>(u"Second");
  five.pPortName = const_cast<LPWSTR>(u"FILE:");
  ASSERT_TRUE(SetPrinterW(b, 5, reinterpret_cast<BYTE*>(&five), 0));
  EXPECT_EQ(entry(u"Second"), u"winspool,FILE:");
  ASSERT_TRUE(DeletePrinter(a));
  EXPECT_EQ(entry(u"First"), u"<none>");
  EXPECT_EQ(entry(u"Second"), u"winspool,FILE:");
}

TEST_F(SpoolerTest, OddNamesSurviveTheStore) {
  // Names that would cause trouble if used directly as file names or lines of text: a parent
  // directory, slashes, characters beyond ASCII including one that takes two UTF-16 units, great
  // length, and a newline.
  const Str names[] = {u"..", u"a/b/../c", u"\u00e9t\u00e9 \u4e2d\u6587 \U0001F5A8",
                       Str(200, u'x'), u"with\nnewline"};
  for (const Str& n : names) {
    if (n.find(u'\\') != Str::npos) continue;  // not a valid printer name
    HANDLE h = AddPrinter(n);
    ASSERT_NE(h, nullptr);
    BYTE bin[3] = {0, 0xFF, 0};
    // The same odd text also serves as the value name, so both kinds of key are tested. The data
    // has zero bytes around 0xFF, which a store ending at the first zero would lose.
    EXPECT_EQ(SetPrinterDataW(h, n.c_str(), REG_BINARY, bin, 3), ERROR_SUCCESS);
  }
  // Reading starts only after everything is written. If two names ended up under the same key, the
  // later write would replace the earlier one and show here.
  for (const Str& n : names) {
    if (n.find(u'\\') != Str::npos) continue;
    HANDLE h = Open(n, PRINTER_ACCESS_USE);
    Bytes b = GetPrinter(h, 5);
    EXPECT_EQ(S(reinterpret_cast<PRINTER_INFO_5W*>(b.data())->pPrinterName), n);
    BYTE out[3] = {};
    DWORD type = 0, needed = 0;
    EXPECT_EQ(GetPrinterDataW(h, n.c_str(), &type, out, 3, &needed), ERROR_SUCCESS);
    EXPECT_EQ(out[1], 0xFF);
  }
}

// A printer exists before each file is overwritten. An empty, cut off or meaningless store must
// then give the same answer as one without that printer, and must neither crash nor return old
// data.
TEST_F(SpoolerTest, DamagedStoreReadsAsEmpty) {
  AddPrinter(u"P");
  for (const char* junk : {"", "ORP1", "ORP1\xff\xff\xff\x7f", "garbage that is long enough"}) {
    WriteHostFile("spool/printers.dat", junk);
    HANDLE h = nullptr;
    EXPECT_FALSE(OpenPrinterW(u"P", &h, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  }
}

// ---------------------------------------------------------------------------
// Printer data

TEST_F(SpoolerTest, PrinterDataRoundTrips) {
  HANDLE h = AddPrinter(u"P");
  DWORD dw = 0x12345678;
  // Longer than 65535 bytes, so a length kept in 16 bits would be noticed.
  Bytes big(100000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<BYTE>(i * 31);
  // Includes embedded zeros, a value without data and the empty value name, which is valid here.
  // The string sizes count the terminator: u"hello" takes 12 bytes.
  struct Case {
    const char16_t* name;
    DWORD type;
    const BYTE* data;
    DWORD cb;
  } cases[] = {
      {u"Text", REG_SZ, reinterpret_cast<const BYTE*>(u"hello"), sizeof(u"hello")},
      {u"Number", REG_DWORD, reinterpret_cast<const BYTE*>(&dw), 4},
      {u"Blob", REG_BINARY, big.data(), static_cast<DWORD>(big.size())},
      {u"Zeros", REG_BINARY, reinterpret_cast<const BYTE*>("\0\0\0"), 3},
      {u"Empty", REG_NONE, nullptr, 0},
      {u"", REG_SZ, reinterpret_cast<const BYTE*>(u"default"), sizeof(u"default")},
  };
  DWORD writes = PlatPrinterDataWriteCount();
  for (const Case& c : cases)
    ASSERT_EQ(SetPrinterDataW(h, c.name, c.type, c.data, c.cb), ERROR_SUCCESS) << U8(c.name);
  // One write is counted for each of the six successful calls.
  EXPECT_EQ(PlatPrinterDataWriteCount(), writes + 6);

  HANDLE use = Open(u"P", PRINTER_ACCESS_USE);
  for (const Case& c : cases) {
    // The starting type of 99 belongs to none of the cases, so a match proves that the call filled
    // it in, even when it only reports a size.
    DWORD type = 99, needed = 0;
    // Size query without a buffer.
    DWORD e = GetPrinterDataW(use, c.name, &type, nullptr, 0, &needed);
    // An empty value fits into no buffer at all, so it succeeds where the others ask for more
    // room.
    EXPECT_EQ(e, c.cb ? ERROR_MORE_DATA : ERROR_SUCCESS) << U8(c.name);
    EXPECT_EQ(needed, c.cb);
    EXPECT_EQ(type, c.type);
    if (c.cb) {
      Bytes shortBuf(c.cb - 1);
      needed = 0;
      EXPECT_EQ(GetPrinterDataW(use, c.name, &type, shortBuf.data(), c.cb - 1, &needed),
                ERROR_MORE_DATA);
      EXPECT_EQ(needed, c.cb);
    }
    // Eight marker bytes follow the value. For u"hello" the buffer has 20 bytes, and byte 12 must
    // still hold the marker after the call.
    Bytes out(c.cb + 8, 0xAB);
    type = 99;
    ASSERT_EQ(GetPrinterDataW(use, c.name, &type, out.data(), static_cast<DWORD>(out.size()), &needed),
              ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(needed, c.cb);
    // The empty case has a null data pointer, which must not be handed to memcmp.
    if (c.cb) {
      EXPECT_EQ(std::memcmp(out.data(), c.data, c.cb), 0) << U8(c.name);
    }
    EXPECT_EQ(out[c.cb], 0xAB) << "nothing past the value";
  }
}

// The printer data functions return their error code directly, so GetLastError plays no part here.
TEST_F(SpoolerTest, PrinterDataErrorsAndReplacement) {
  HANDLE h = AddPrinter(u"P");
  DWORD type = 0, needed = 0;
  BYTE out[16];
  EXPECT_EQ(GetPrinterDataW(h, u"Missing", &type, out, 16, &needed), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetPrinterDataW(h, nullptr, &type, out, 16, &needed), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetPrinterDataW(h, nullptr, REG_SZ, out, 2), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetPrinterDataW(h, u"x", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
  // The claimed size is far beyond the 16 bytes of the buffer, so it must be refused before any of
  // them are copied.
  EXPECT_EQ(SetPrinterDataW(h, u"x", REG_BINARY, out, 0xFFFFFFF0u), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetPrinterDataW(reinterpret_cast<HANDLE>(0x5552), u"x", &type, out, 16, &needed),
            ERROR_INVALID_HANDLE);

  // Names compare case-insensitively; a second write replaces type and bytes.
  DWORD v = 7;
  ASSERT_EQ(SetPrinterDataW(h, u"Mode", REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), 0u);
  // The replacement is shorter and of another type; the size of 2 read back shows that nothing of
  // the old four bytes remains.
  ASSERT_EQ(SetPrinterDataW(h, u"MODE", REG_BINARY, reinterpret_cast<const BYTE*>("ab"), 2), 0u);
  EXPECT_EQ(GetPrinterDataW(h, u"mode", &type, out, 16, &needed), 0u);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(needed, 2u);
  EXPECT_EQ(DeletePrinterDataW(h, u"mOdE"), 0u);
  EXPECT_EQ(GetPrinterDataW(h, u"Mode", &type, out, 16, &needed), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DeletePrinterDataW(h, u"Mode"), ERROR_FILE_NOT_FOUND);
  // Data belongs to its printer.
  AddPrinter(u"Q");
  HANDLE q = Open(u"Q", PRINTER_ALL_ACCESS);
  ASSERT_EQ(SetPrinterDataW(h, u"Only P", REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), 0u);
  EXPECT_EQ(GetPrinterDataW(q, u"Only P", &type, out, 16, &needed), ERROR_FILE_NOT_FOUND);
}

// ---------------------------------------------------------------------------
// Forms

struct FormsResult {
  // The names in the records point into this buffer. It must neither be resized nor freed while
  // they are in use.
  Bytes buf;
  DWORD count = 0;
  const FORM_INFO_1W* forms() const { return reinterpret_cast<const FORM_INFO_1W*>(buf.data()); }
};

FormsResult EnumForms(HANDLE h) {
  FormsResult r;
  DWORD needed = 0;
  // Failure is right even on a new machine: the built-in forms mean that the list is never empty,
  // unlike the printer list.
  EXPECT_FALSE(EnumFormsW(h, 1, nullptr, 0, &needed, &r.count));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(r.count, 0u);
  r.buf.resize(needed);
  EXPECT_TRUE(EnumFormsW(h, 1, r.buf.data(), needed, &needed, &r.count)) << GetLastError();
  return r;
}

// A null printer name opens the server itself, which can list forms without any printer being
// installed.
TEST_F(SpoolerTest, BuiltinFormsAreInPaperOrder) {
  HANDLE server = nullptr;
  ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
  open_.push_back(server);
  FormsResult r = EnumForms(server);
  // Fatal, because the checks below index the list by paper number.
  ASSERT_EQ(r.count, 118u);
  // Sizes are in thousandths of a millimetre: A4 is 210 mm wide, so 210000. The two reserved
  // entries of size 1 by 1 hold their places, so that the forms after them keep their position.
  struct Expect {
    int paper;
    const char16_t* name;
    LONG cx, cy;
  } expects[] = {
      {1, u"Letter", 215900, 279400},
      {5, u"Legal", 215900, 355600},
      {8, u"A3", 297000, 420000},
      {9, u"A4", 210000, 297000},
      {11, u"A5", 148000, 210000},
      {13, u"B5 (JIS)", 182000, 257000},
      {20, u"Envelope #10", 104775, 241300},
      {27, u"Envelope DL", 110000, 220000},
      {48, u"Reserved48", 1, 1},
      {49, u"Reserved49", 1, 1},
      {66, u"A2", 420000, 594000},
      {70, u"A6", 105000, 148000},
      {75, u"Letter Rotated", 279400, 215900},
      {88, u"B6 (JIS)", 128000, 182000},
      {91, u"Japan Envelope You #4", 105000, 235000},
      {93, u"PRC 16K", 146000, 215000},
      {105, u"PRC Envelope #10", 324000, 458000},
      {118, u"PRC Envelope #10 Rotated", 458000, 324000},
  };
  for (const Expect& e : expects) {
    // Paper numbers start at 1 and the list at 0, so A4, paper 9, is entry 8.
    const FORM_INFO_1W& f = r.forms()[e.paper - 1];
    EXPECT_EQ(S(f.pName), e.name) << e.paper;
    EXPECT_EQ(f.Size.cx, e.cx) << e.paper;
    EXPECT_EQ(f.Size.cy, e.cy) << e.paper;
  }
  for (DWORD i = 0; i < r.count; ++i) {
    const FORM_INFO_1W& f = r.forms()[i];
    EXPECT_EQ(f.Flags, FORM_BUILTIN) << i;
    EXPECT_TRUE(Inside(f.pName, r.buf));
    // Names must start behind all 118 records, not directly behind their own.
    EXPECT_GE(reinterpret_cast<const BYTE*>(f.pName), r.buf.data() + 118 * sizeof(FORM_INFO_1W));
    EXPECT_GT(f.Size.cx, 0);
    EXPECT_EQ(f.ImageableArea.left, 0);
    EXPECT_EQ(f.ImageableArea.top, 0);
    EXPECT_EQ(f.ImageableArea.right, f.Size.cx) << i;
    EXPECT_EQ(f.ImageableArea.bottom, f.Size.cy) << i;
    // Compares each name with all earlier ones, ignoring case. Forms are looked up by name without
    // regard to case, so two that differ only in case couldn't be told apart.
    for (DWORD k = 0; k < i; ++k)
      EXPECT_NE(AsciiUpper(f.pName), AsciiUpper(r.forms()[k].pName)) << "duplicate " << i;
  }
  DWORD needed, count;
  EXPECT_FALSE(EnumFormsW(server, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
}

// Added forms are appended after entry 117, the last built-in one, and keep the order in which
// they were added.
TEST_F(SpoolerTest, UserFormsFollowTheBuiltinOnes) {
  HANDLE admin = AddPrinter(u"P");
  // Four by six inches at 25400 units per inch gives 101600 by 152400, with a margin of 1000 on
  // each side.
  FORM_INFO_1W a{0, const_cast<LPWSTR>(u"Label 4x6"), {101600, 152400}, {1000, 1000, 100600, 151400}};
  FORM_INFO_1W b{FORM_PRINTER, const_cast<LPWSTR>(u"Banner"), {210000, 900000}, {0, 0, 210000, 900000}};
  ASSERT_TRUE(AddFormW(admin, 1, reinterpret_cast<BYTE*>(&a))) << GetLastError();
  ASSERT_TRUE(AddFormW(admin, 1, reinterpret_cast<BYTE*>(&b)));

  // Another handle (as another process would) sees them, in the order added.
  HANDLE server = nullptr;
  ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
  open_.push_back(server);
  FormsResult r = EnumForms(server);
  ASSERT_EQ(r.count, 120u);
  EXPECT_EQ(S(r.forms()[118].pName), u"Label 4x6");
  EXPECT_EQ(r.forms()[118].Flags, FORM_USER);
  EXPECT_EQ(r.forms()[118].ImageableArea.right, 100600);
  EXPECT_EQ(S(r.forms()[119].pName), u"Banner");
  EXPECT_EQ(r.forms()[119].Flags, FORM_PRINTER) << "a driver's form keeps its kind";

  DWORD needed = 0;
  EXPECT_FALSE(GetFormW(server, u"LABEL 4X6", 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  Bytes buf(needed);
  ASSERT_TRUE(GetFormW(server, u"LABEL 4X6", 1, buf.data(), needed, &needed));
  auto* f = reinterpret_cast<FORM_INFO_1W*>(buf.data());
  EXPECT_EQ(S(f->pName), u"Label 4x6");
  EXPECT_TRUE(Inside(f->pName, buf));
  EXPECT_EQ(f->Size.cy, 152400);
  // Resizing may move the storage, so the old form pointer is no longer usable and is set again
  // after the next call.
  buf.resize(256);
  ASSERT_TRUE(GetFormW(server, u"a4", 1, buf.data(), 256, &needed));
  f = reinterpret_cast<FORM_INFO_1W*>(buf.data());
  EXPECT_EQ(S(f->pName), u"A4");
  EXPECT_EQ(f->Flags, FORM_BUILTIN);
  EXPECT_EQ(f->Size.cx, 210000);
  EXPECT_FALSE(GetFormW(server, u"No Such Form", 1, buf.data(), 256, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FORM_NAME);

  ASSERT_TRUE(DeleteFormW(admin, u"label 4x6"));
  r = EnumForms(server);
  ASSERT_EQ(r.count, 119u);
  // Deleting the form before it moves "Banner" from index 119 to 118; no gap stays behind.
  EXPECT_EQ(S(r.forms()[118].pName), u"Banner");
}

TEST_F(SpoolerTest, AddAndDeleteFormErrors) {
  HANDLE admin = AddPrinter(u"P");
  HANDLE use = Open(u"P", PRINTER_ACCESS_USE);
  // Returns 0 on success and the error code otherwise. The printable area is held at zero or
  // above, so with a negative size the size is the obvious fault and not the rectangle.
  auto add = [](HANDLE h, const char16_t* name, LONG cx, LONG cy) {
    FORM_INFO_1W f{0, const_cast<LPWSTR>(name), {cx, cy}, {0, 0, cx > 0 ? cx : 0, cy > 0 ? cy : 0}};
    SetLastError(0);
    return AddFormW(h, 1, reinterpret_cast<BYTE*>(&f)) ? 0u : GetLastError();
  };
  // Needed by the duplicate case "MINE" and by the refused deletion below.
  ASSERT_EQ(add(admin, u"Mine", 1000, 2000), 0u);
  struct Case {
    HANDLE h;
    const char16_t* name;
    LONG cx, cy;
    DWORD error;
  } cases[] = {
      {admin, u"letter", 1000, 1000, ERROR_FILE_EXISTS},
      {admin, u"A4", 210000, 297000, ERROR_FILE_EXISTS},
      {admin, u"MINE", 5, 5, ERROR_FILE_EXISTS},
      {admin, u"Zero", 0, 1000, ERROR_INVALID_FORM_SIZE},
      {admin, u"Negative", 1000, -1, ERROR_INVALID_FORM_SIZE},
      {admin, u"", 1000, 1000, ERROR_INVALID_FORM_NAME},
      {admin, nullptr, 1000, 1000, ERROR_INVALID_FORM_NAME},
      {use, u"Other", 1000, 1000, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) EXPECT_EQ(add(c.h, c.name, c.cx, c.cy), c.error) << U8(c.name);
  // The level is refused before the record is read, so any pointer that isn't null will do here.
  EXPECT_FALSE(AddFormW(admin, 2, reinterpret_cast<const BYTE*>(&cases[0])));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  EXPECT_FALSE(AddFormW(admin, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // A built-in form exists but can't be deleted, so its error differs from the one for an unknown
  // name.
  EXPECT_FALSE(DeleteFormW(admin, u"Letter"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(DeleteFormW(admin, u"Not There"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FORM_NAME);
  EXPECT_FALSE(DeleteFormW(use, u"Mine"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // The server handle with use access follows the user's rights.
  HANDLE server = nullptr;
  ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
  open_.push_back(server);
  EXPECT_EQ(add(server, u"Server Form", 100, 100), 0u);
  plat::SetSetting("security.admin", "0");
  // The same handle could add a form a moment ago. The user's right is therefore checked on each
  // call and not fixed when the handle is opened.
  EXPECT_EQ(add(server, u"Refused", 100, 100), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFormW(server, u"Server Form"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  EXPECT_FALSE(OpenPrinterW(nullptr, &h, &all));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// ---------------------------------------------------------------------------
// Job output

TEST_F(SpoolerTest, JobBytesGoToTheOutputFile) {
  HANDLE h = AddPrinter(u"P");
  // The path contains a parent step, so the output must end up in C:\job.prn, whether or not a
  // directory "out" exists.
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"Doc"), const_cast<LPWSTR>(u"C:\\out\\..\\job.prn"), nullptr};
  DWORD written = 99;
  EXPECT_FALSE(WritePrinter(h, "x", 1, &written));
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(StartPagePrinter(h));
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
  EXPECT_FALSE(EndDocPrinter(h));
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);

  WriteHostFile("drives/c/job.prn", "old contents that must go");
  DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
  ASSERT_GT(id, 0u) << GetLastError();
  // A handle can have only one document open. The refused second start must leave the first one
  // usable, as the writes below show.
  EXPECT_EQ(StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_STATE);
  EXPECT_TRUE(StartPagePrinter(h));
  ASSERT_TRUE(WritePrinter(h, "hello ", 6, &written));
  EXPECT_EQ(written, 6u);
  // A zero byte followed by five letters: the length argument decides how much is written, not a
  // terminator.
  ASSERT_TRUE(WritePrinter(h, "\0world", 6, &written));
  EXPECT_TRUE(WritePrinter(h, nullptr, 0, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(EndPagePrinter(h));
  HANDLE use = Open(u"P", PRINTER_ACCESS_USE);
  Bytes b = GetPrinter(use, 2);
  // The job is counted while its document is open, and a different handle sees it.
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W*>(b.data())->cJobs, 1u);
  ASSERT_TRUE(EndDocPrinter(h));
  // The length is given because the literal would otherwise end at the zero byte: 6 + 6 = 12.
  EXPECT_EQ(ReadHostFile("drives/c/job.prn"), std::string("hello \0world", 12));
  char path[512];
  // The path stays available after the document has ended, but only on the handle that printed it.
  ASSERT_TRUE(PlatGetJobOutputPath(h, path, sizeof path));
  EXPECT_EQ(std::string(path), HostPath("drives/c/job.prn"));
  EXPECT_FALSE(PlatGetJobOutputPath(h, path, 5));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(PlatGetJobOutputPath(use, path, sizeof path)) << "no job on that handle";

  // Job ids increase, also for a later run that reads the counter from disk.
  DWORD id2 = StartDocPrinterW(use, 1, reinterpret_cast<BYTE*>(&doc));
  EXPECT_GT(id2, id);
  EXPECT_TRUE(AbortPrinter(use));
  EXPECT_NE(ReadHostFile("spool/jobid"), "");
}

TEST_F(SpoolerTest, JobWithoutOutputFileGoesToTheJobDirectory) {
  HANDLE h = AddPrinter(u"Desk/Printer");
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"Doc"), nullptr, const_cast<LPWSTR>(u"RAW")};
  DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
  ASSERT_GT(id, 0u);
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(h, "abc", 3, &written));
  char path[512];
  ASSERT_TRUE(PlatGetJobOutputPath(h, path, sizeof path));
  // Without an output file, the name is made from the printer name and the job id. The slash
  // becomes an underscore, so that it can't act as a directory separator.
  std::string expected = HostPath("spool/jobs/Desk_Printer-" + std::to_string(id) + ".prn");
  EXPECT_EQ(std::string(path), expected);
  // Closing the handle closes the job file, keeping its bytes.
  ASSERT_TRUE(ClosePrinter(h));
  // The only handle was closed above, so the list is emptied to keep TearDown from closing it a
  // second time.
  open_.clear();
  EXPECT_EQ(ReadHostFile("spool/jobs/Desk_Printer-" + std::to_string(id) + ".prn"), "abc");
}

// Aborting removes the file with the bytes already written and ends the document, so the handle
// goes back to the state before StartDocPrinterW.
TEST_F(SpoolerTest, AbortDeletesTheJobFile) {
  HANDLE h = AddPrinter(u"P");
  DOC_INFO_1W doc{nullptr, const_cast<LPWSTR>(u"C:\\abort.prn"), nullptr};
  ASSERT_GT(StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc)), 0u);
  DWORD written;
  ASSERT_TRUE(WritePrinter(h, "junk", 4, &written));
  ASSERT_TRUE(AbortPrinter(h));
  struct stat st;
  EXPECT_NE(::stat(HostPath("drives/c/abort.prn").c_str(), &st), 0);
  EXPECT_FALSE(WritePrinter(h, "x", 1, &written));
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
  EXPECT_FALSE(AbortPrinter(h));
  // A new document may start after the abort.
  EXPECT_GT(StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc)), 0u);
  EXPECT_TRUE(EndDocPrinter(h));
}

// Each case has a single fault, and a refused start must leave the handle without a document. The
// server handle is valid for forms but can't print.
TEST_F(SpoolerTest, StartDocRefusesBadInput) {
  HANDLE h = AddPrinter(u"P");
  HANDLE server = nullptr;
  ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
  open_.push_back(server);
  DOC_INFO_1W missingDir{nullptr, const_cast<LPWSTR>(u"C:\\no\\such\\dir\\x.prn"), nullptr};
  DOC_INFO_1W badName{nullptr, const_cast<LPWSTR>(u"C:\\bad|name.prn"), nullptr};
  DOC_INFO_1W noDrive{nullptr, const_cast<LPWSTR>(u"Q:\\x.prn"), nullptr};
  DOC_INFO_1W fine{nullptr, nullptr, nullptr};
  struct Case {
    HANDLE h;
    DWORD level;
    const DOC_INFO_1W* doc;
    DWORD error;
  } cases[] = {
      {h, 1, &missingDir, ERROR_PATH_NOT_FOUND}, {h, 1, &badName, ERROR_INVALID_NAME},
      {h, 1, &noDrive, ERROR_PATH_NOT_FOUND},    {h, 2, &fine, ERROR_INVALID_LEVEL},
      {h, 1, nullptr, ERROR_INVALID_PARAMETER},  {server, 1, &fine, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(StartDocPrinterW(c.h, c.level, reinterpret_cast<const BYTE*>(c.doc)), 0u);
    EXPECT_EQ(GetLastError(), c.error);
  }
  DWORD written;
  EXPECT_FALSE(WritePrinter(h, "x", 1, &written));
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC) << "a failed StartDoc leaves no document";
}

// The first argument of the fault setting counts write calls from the moment it is set, and the
// second is the shortfall in bytes, where 0 makes the call fail.
TEST_F(SpoolerTest, WriteFaults) {
  HANDLE h = AddPrinter(u"P");
  DOC_INFO_1W doc{nullptr, const_cast<LPWSTR>(u"C:\\fault.prn"), nullptr};
  ASSERT_GT(StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc)), 0u);
  DWORD written = 0;

  // Call 2 fails outright and writes nothing.
  PlatSetWritePrinterFault(2, 0);
  EXPECT_TRUE(WritePrinter(h, "AAAA", 4, &written));
  written = 77;
  EXPECT_FALSE(WritePrinter(h, "BBBB", 4, &written));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  EXPECT_EQ(written, 0u);
  // The fault is used up once it strikes, so this third call goes through.
  EXPECT_TRUE(WritePrinter(h, "CCCC", 4, &written)) << "one shot";

  // Call 1 comes up 3 bytes short; a shortfall past the size writes nothing.
  PlatSetWritePrinterFault(1, 3);
  // A short write still reports success, so the caller has to compare the count: 5 - 3 = 2 bytes
  // arrive.
  ASSERT_TRUE(WritePrinter(h, "DDDDD", 5, &written));
  EXPECT_EQ(written, 2u);
  PlatSetWritePrinterFault(1, 100);
  ASSERT_TRUE(WritePrinter(h, "EEEE", 4, &written));
  EXPECT_EQ(written, 0u);

  // Cleared faults do nothing.
  PlatSetWritePrinterFault(1, 0);
  PlatSetWritePrinterFault(0, 0);
  ASSERT_TRUE(WritePrinter(h, "FF", 2, &written));
  EXPECT_EQ(written, 2u);
  ASSERT_TRUE(EndDocPrinter(h));
  // What got through: all of A and C, nothing of B, two of the five D, nothing of E, and both F.
  EXPECT_EQ(ReadHostFile("drives/c/fault.prn"), "AAAACCCCDDFF");
  EXPECT_TRUE(PlatJobWriteFailed(h)) << "the spooler remembers that its port lost bytes";

  // A new job starts clean; a short write alone marks it too.
  ASSERT_GT(StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc)), 0u);
  EXPECT_FALSE(PlatJobWriteFailed(h));
  ASSERT_TRUE(WritePrinter(h, "GG", 2, &written));
  EXPECT_FALSE(PlatJobWriteFailed(h));
  PlatSetWritePrinterFault(1, 1);
  ASSERT_TRUE(WritePrinter(h, "HH", 2, &written));
  // One of the two bytes was lost although the call returned success, and that is enough to mark
  // the job.
  EXPECT_TRUE(PlatJobWriteFailed(h));
  ASSERT_TRUE(EndDocPrinter(h));
}

}  // namespace
