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
  std::string root_;
};
