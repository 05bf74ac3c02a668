// A fresh machine root for each test.
#pragma once
#include <gtest/gtest.h>

#include <string>

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Host path inside the machine root.
  std::string HostPath(const std::string& relative) const { return root_ + "/" + relative; }
  // Writes a host file (creating its directories).
  void WriteHostFile(const std::string& relative, const std::string& bytes) const;
  std::string ReadHostFile(const std::string& relative) const;
  static std::string ReadHostFileAbsolute(const std::string& path);
  // Installs a driver named `driver` (version 3) with the given data file and
  // a printer using it; FALSE when the spooler refuses.
  bool InstallPrinter(const std::u16string& printer, const std::u16string& dataFile,
                      const std::u16string& driver = u"Orri Test Driver");
#ifdef ORRI_FIXTURE_DIR
  // Copies a sample model's description, the common description it
  // includes and its plug-in library from the build into C:\DRIVERS and
  // installs a printer for it; FALSE when a file is missing or the spooler
  // refuses.
  bool InstallModelPrinter(const std::u16string& printer, const std::string& model,
                           const std::u16string& driver = u"Orri Test Driver") {
    for (const std::string& name : {model + ".PDD", std::string("TCOMMON.PDD"), model + ".DLL"}) {
      const std::string bytes = ReadHostFileAbsolute(std::string(ORRI_FIXTURE_DIR) + "/../models/" + name);
      if (bytes.empty()) return false;
      WriteHostFile("drives/c/DRIVERS/" + name, bytes);
    }
    std::u16string data = u"C:\\DRIVERS\\";
    for (char c : model) data += char16_t(c);
    return InstallPrinter(printer, data + u".PDD", driver);
  }
#endif
  std::string root_;
};
