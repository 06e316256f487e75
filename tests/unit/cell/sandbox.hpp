#pragma once
#include "testing/sandbox.hpp"
// A simulated gateway root of its own for one test (tests/gateway/make-sandbox), removed with
// everything in it afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/paths.hpp"

namespace vx::cell::fixtures {

class Sandbox {
 public:
  Sandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cell.XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
  }
  ~Sandbox() {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Fills the root with the gateway's tools and files. Call from SetUp() through
  // ASSERT_NO_FATAL_FAILURE.
  void build() const { vx::testing::build_sandbox(root_); }

  // Rewrites the statistics block with fields overridden, e.g. "SignalLevel=-25 ConnType=".
  void write_stat_block(const std::string& overrides) const {
    ASSERT_EQ(run(std::string("'") + std::getenv("VX_GATEWAY_DIR") + "/write-stat-block' '" +
                  paths().ser_encap_stat_file() + "' " + overrides),
              0);
  }

  core::Paths paths() const { return core::Paths(root_); }
  std::string path(const std::string& name) const { return root_ + name; }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::out | std::ios::trunc | std::ios::binary) << text;
  }

 private:
  static int run(const std::string& command) { return std::system(command.c_str()); }

  std::string root_;
};

}  // namespace vx::cell::fixtures
