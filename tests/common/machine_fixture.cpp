#include "machine_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plat/machine.h"

void MachineTest::SetUp() {
  char tmpl[] = "/tmp/orri-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  root_ = tmpl;
  ASSERT_TRUE(plat::SetMachineRoot(root_));
}

void MachineTest::TearDown() {
  std::error_code ec;
  if (!std::getenv("ORRI_KEEP_TEST_ROOT")) std::filesystem::remove_all(root_, ec);
}

void MachineTest::WriteHostFile(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path p = HostPath(relative);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string MachineTest::ReadHostFile(const std::string& relative) const {
  std::ifstream in(HostPath(relative), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
