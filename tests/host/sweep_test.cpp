// Failure sweeps through the host: the platform's k-th allocation of global
// memory fails while a description compiles, a printer installs and a
// two-page N-up job with a watermark prints; the spooler's k-th write fails
// (or writes short) while reordered jobs print. Every run must end in a clear
// failure or in the same result as without the fault: nothing crashes, no job
// is reported printed when it was not, no file is left behind, and under the
// sanitizers nothing leaks or overruns (a finding ends the host abnormally).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host_bench.h"

namespace fs = std::filesystem;

namespace {

using namespace hostbench;

const char kTwoPages[] =
    "name \"Sweep\"\n"
    "page\n"
    "text 300 300 12 1 First page\n"
    "text 300 600 24 LiberationSans-Regular.ttf bold TrueType\n"
    "rect 300 900 600 200 hatch 3 000000\n"
    "page\n"
    "text 300 300 12 9 Second page\n";

class SweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = (fs::temp_directory_path() / ("orri-sweep-" + std::to_string(getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
    fs::remove_all(base_);
    fs::create_directories(base_);
    std::ofstream(base_ + "/doc.odoc", std::ios::binary) << kTwoPages;
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(base_);
  }

  // Runs orrihost on a machine root; the exit status (-1: ended by a signal).
  int Run(const std::string& root, const std::string& args) {
    fs::create_directories(root);
    return RunHost(root, args);
  }
  // A machine root with the monochrome sample printer installed and the
  // watermark "first" defined in its profile.
  std::string Installed(const std::string& name) {
    const std::string root = base_ + "/" + name;
    EXPECT_EQ(0, Run(root, "install 'Tessamar M600' " + Quote(kModels + "/TM600.PDD")));
    fs::create_directories(root + "/drives/c/WINDOWS");
    std::ofstream(root + "/drives/c/WINDOWS/TM600.INI")
        << "[Watermarks]\nfirst=0,0,0,0,0,0,450,700,0,72,Liberation Sans,DRAFT\n";
    return root;
  }
  // The allocation calls of a run, from --count-allocs.
  static unsigned Allocations(const std::string& root) {
    const std::string log = ReadFile(root + "/host.log");
    const size_t at = log.rfind("allocation calls: ");
    return at == std::string::npos ? 0 : unsigned(std::stoul(log.substr(at + 18)));
  }
  // Every file under a machine root but the host's log and the jobs the
  // spooler received (the printer's side).
  static std::set<std::string> Files(const std::string& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file() && e.path().filename() != "host.log" && e.path().parent_path().filename() != "jobs")
        out.insert(e.path().string());
    return out;
  }
  // The fault numbers to try for a run of n calls: every one at the start,
  // where set-up allocates, then evenly spread up to and past the last.
  static std::vector<unsigned> Sample(unsigned n) {
    std::vector<unsigned> ks;
    const unsigned dense = 48, spread = 48;
    for (unsigned k = 1; k <= dense && k <= n; ++k) ks.push_back(k);
    if (n > dense)
      for (unsigned i = 1; i <= spread; ++i) ks.push_back(dense + (n - dense) * i / spread);
    ks.push_back(n + 1);  // no call fails
    return ks;
  }

  std::string base_;
};

// ---- Allocation failures ---------------------------------------------------------------

TEST_F(SweepTest, AllocationFailuresWhileCompiling) {
  const std::string root = base_ + "/compile", out = base_ + "/TM600.bdd";
  ASSERT_EQ(0, Run(root, "--count-allocs compile " + Quote(kModels + "/TM600.PDD") + " --out " + Quote(out)));
  const std::string reference = ReadFile(out);
  const unsigned n = Allocations(root);
  ASSERT_GT(n, 10u);
  for (unsigned k : Sample(n)) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(n));
    fs::remove(out);
    const int rc = Run(root, "--fail-alloc " + std::to_string(k) + " compile " + Quote(kModels + "/TM600.PDD") +
                                 " --out " + Quote(out));
    ASSERT_TRUE(rc == 0 || rc == 1) << rc;
    if (rc == 0) EXPECT_EQ(ReadFile(out), reference);
  }
}

TEST_F(SweepTest, AllocationFailuresWhileInstalling) {
  const std::string reference = Installed("reference");
  ASSERT_EQ(0, Run(reference, "print 'Tessamar M600' " + Quote(base_ + "/doc.odoc") + " --out " +
                                  Quote(base_ + "/reference.prn") + " nup=2 watermark=1"));
  const std::string job = ReadFile(base_ + "/reference.prn");
  ASSERT_NE(job.find("DRAFT"), std::string::npos);
  const std::string counted = base_ + "/counted";
  ASSERT_EQ(0, Run(counted, "--count-allocs install 'Tessamar M600' " + Quote(kModels + "/TM600.PDD")));
  const unsigned n = Allocations(counted);
  ASSERT_GT(n, 10u);
  for (unsigned k : Sample(n)) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(n));
    const std::string root = base_ + "/install";
    fs::remove_all(root);
    const int rc = Run(root, "--fail-alloc " + std::to_string(k) + " install 'Tessamar M600' " +
                                 Quote(kModels + "/TM600.PDD"));
    ASSERT_TRUE(rc == 0 || rc == 1) << rc;
    if (rc != 0) continue;
    // An installation reported done serves the same job as any other.
    fs::create_directories(root + "/drives/c/WINDOWS");
    fs::copy_file(reference + "/drives/c/WINDOWS/TM600.INI", root + "/drives/c/WINDOWS/TM600.INI",
                  fs::copy_options::overwrite_existing);
    ASSERT_EQ(0, Run(root, "print 'Tessamar M600' " + Quote(base_ + "/doc.odoc") + " --out " +
                               Quote(base_ + "/job.prn") + " nup=2 watermark=1"));
    EXPECT_EQ(ReadFile(base_ + "/job.prn"), job);
  }
}

TEST_F(SweepTest, AllocationFailuresWhilePrinting) {
  const std::string root = Installed("print"), out = base_ + "/job.prn";
  const std::string print = "print 'Tessamar M600' " + Quote(base_ + "/doc.odoc") + " --out " + Quote(out) +
                            " nup=2 watermark=1";
  ASSERT_EQ(0, Run(root, "--count-allocs " + print));
  const std::string reference = ReadFile(out);
  ASSERT_NE(reference.find("DRAFT"), std::string::npos);
  const unsigned n = Allocations(root);
  ASSERT_GT(n, 10u);
  const std::set<std::string> before = Files(root);
  for (unsigned k : Sample(n)) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(n));
    fs::remove(out);
    const int rc = Run(root, "--fail-alloc " + std::to_string(k) + " " + print);
    ASSERT_TRUE(rc == 0 || rc == 1) << rc;
    if (rc == 0) EXPECT_EQ(ReadFile(out), reference);
    else EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(Files(root), before);
  }
}

// ---- Spooler-write failures ------------------------------------------------------------

// Reordered jobs of five pages (a booklet, the reverse-stacking bin): every
// write in turn fails, or writes one byte short, until the job needs no
// more writes than that.
TEST_F(SweepTest, WriteFailuresOfReorderedJobs) {
  std::string doc = "name \"Reordered\"\n";
  for (int p = 1; p <= 5; ++p) doc += "page\ntext 300 300 12 1 Page " + std::to_string(p) + "\n";
  std::ofstream(base_ + "/five.odoc", std::ios::binary) << doc;
  const std::string root = Installed("write"), out = base_ + "/job.prn";
  for (const char* options : {"booklet=1", "bin=Rear", "bin=Rear duplex=2 nup=2"}) {
    SCOPED_TRACE(options);
    const std::string print = "print 'Tessamar M600' " + Quote(base_ + "/five.odoc") + " --out " + Quote(out) + " " +
                              options;
    ASSERT_EQ(0, Run(root, print));
    const std::string reference = ReadFile(out);
    const std::set<std::string> before = Files(root);
    bool completed = false;
    for (unsigned k = 1; k <= 2000 && !completed; ++k) {
      for (const char* how : {"", ":1"}) {
        SCOPED_TRACE("write " + std::to_string(k) + how);
        fs::remove(out);
        const int rc = Run(root, print + " --fail-write " + std::to_string(k) + how);
        ASSERT_TRUE(rc == 0 || rc == 1) << rc;
        if (rc == 0) {
          EXPECT_EQ(ReadFile(out), reference);
          completed = true;
        } else {
          EXPECT_FALSE(fs::exists(out));
        }
        EXPECT_EQ(Files(root), before);
      }
    }
    EXPECT_TRUE(completed);
  }
}

}  // namespace
