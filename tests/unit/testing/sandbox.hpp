#pragma once
// A simulated gateway root for one test, built by tests/gateway/make-sandbox (ctest names that
// folder in VX_GATEWAY_DIR).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vx::testing {

// Fills `root` with the gateway's tools and files. Call from SetUp() through
// ASSERT_NO_FATAL_FAILURE.
inline void build_sandbox(const std::string& root) {
  const char* gateway = std::getenv("VX_GATEWAY_DIR");
  ASSERT_NE(gateway, nullptr) << "VX_GATEWAY_DIR must name tests/gateway (ctest sets it)";
  ASSERT_FALSE(root.empty());
  const std::string command =
      std::string("'") + gateway + "/make-sandbox' --fresh '" + root + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

}  // namespace vx::testing
