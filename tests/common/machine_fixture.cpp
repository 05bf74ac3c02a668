/*
 * Gives each test a fresh temporary directory as the machine root, set before the test body and
 * removed after it, with helpers that write and read host files and install a printer through the
 * spooler calls.
 */
#include "machine_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plat/machine.h"
#include "plat/spooler.h"

void MachineTest::SetUp() {
  // mkdtemp replaces the X's in place, so this must be a writable array, copied to root_ only
  // afterwards.
  char tmpl[] = "/tmp/orri-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  root_ = tmpl;
  ASSERT_TRUE(plat::SetMachineRoot(root_));
}

void MachineTest::TearDown() {
  std::error_code ec;
  // Setting the variable, even to an empty value, keeps the directory; ec stops a failed removal
  // from throwing.
  if (!std::getenv("ORRI_KEEP_TEST_ROOT")) std::filesystem::remove_all(root_, ec);
}

void MachineTest::WriteHostFile(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path p = HostPath(relative);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string MachineTest::ReadHostFile(const std::string& relative) const {
  return ReadHostFileAbsolute(HostPath(relative));
}

std::string MachineTest::ReadHostFileAbsolute(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // A file that cannot be opened gives an empty string, just as an empty file does.
  return ss.str();
}

bool MachineTest::InstallPrinter(const std::u16string& printer, const std::u16string& dataFile,
                                 const std::u16string& driver) {
  // The structures take non-const pointers, so these copies must outlive both calls.
  std::u16string name = driver, env = u"Windows NT x86", gfx = u"liborrigfx.so",
                 ui = u"liborriui.so", data = dataFile;
  DRIVER_INFO_3W di = {};
  di.cVersion = 3;
  di.pName = name.data();
  di.pEnvironment = env.data();
  di.pDriverPath = gfx.data();
  di.pDataFile = data.data();
  di.pConfigFile = ui.data();
  // The driver goes first because the printer refers to it by name.
  if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<const BYTE*>(&di))) return false;
  std::u16string pname = printer, port = u"LPT1:";
  PRINTER_INFO_2W pi = {};
  pi.pPrinterName = pname.data();
  pi.pPortName = port.data();
  pi.pDriverName = name.data();
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<const BYTE*>(&pi));
  if (!h) return false;
  ClosePrinter(h);
  return true;
}
