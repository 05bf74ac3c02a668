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
  std::string root_;
};
