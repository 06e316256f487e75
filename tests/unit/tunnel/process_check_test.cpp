#include "tunnel/process_check.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.hpp"

namespace vx::tunnel {
namespace {

// A process table of our own making: entries that name this test's process stand for a running
// bridge, whatever they are called.
class ProcessCheckTest : public ::testing::Test {
 protected:
  void entry(const std::string& name, const std::string& process_name,
             const std::string& state = "S (sleeping)") {
    std::filesystem::create_directories(dir_.path(name));
    testing::write_text(dir_.path(name) + "/status",
                        "Name:\t" + process_name + "\nUmask:\t0022\nState:\t" + state + "\n");
  }

  testing::TempDir dir_;
  const std::string self_ = std::to_string(::getpid());
};

TEST_F(ProcessCheckTest, OnlyTheExactNameCounts) {
  entry(self_, "vpnbridge2");
  EXPECT_FALSE(is_process_running("vpnbridge", dir_.path()));
  entry("1" + self_, "vpnbridg");
  EXPECT_FALSE(is_process_running("vpnbridge", dir_.path()));
}

TEST_F(ProcessCheckTest, TheFirstEntryWithTheNameDecides) {
  // A child that has been reaped stands for a bridge that is gone; its number written with a
  // leading zero sorts before every real one.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  entry("0" + std::to_string(gone), "vpnbridge");
  entry(self_, "vpnbridge");
  EXPECT_FALSE(is_process_running("vpnbridge", dir_.path()));
  std::filesystem::remove_all(dir_.path("0" + std::to_string(gone)));
  EXPECT_TRUE(is_process_running("vpnbridge", dir_.path()));
}

// A bridge stopped a moment ago stays listed as a zombie until its parent reaps it; taking it for
// a running one kept the next start from starting it.
TEST_F(ProcessCheckTest, AProcessThatHasExitedDoesNotRun) {
  for (const char* state : {"Z (zombie)", "X (dead)"}) {
    entry(self_, "vpnbridge", state);
    EXPECT_FALSE(is_process_running("vpnbridge", dir_.path())) << state;
  }
  entry(self_, "vpnbridge", "R (running)");
  EXPECT_TRUE(is_process_running("vpnbridge", dir_.path()));
}

TEST_F(ProcessCheckTest, EntriesThatAreNoProcessAreSkipped) {
  entry("self-like", "vpnbridge");
  std::filesystem::create_directories(dir_.path("empty"));
  std::filesystem::create_directory_symlink(dir_.path("self-like"), dir_.path("link"));
  EXPECT_FALSE(is_process_running("vpnbridge", dir_.path()));
  entry(self_, "vpnbridge");
  EXPECT_TRUE(is_process_running("vpnbridge", dir_.path()));
}

}  // namespace
}  // namespace vx::tunnel
