#include "cfgsvc/rfc1123.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vx::cfgsvc {
namespace {

using namespace std::chrono;

TEST(Rfc1123Test, FormatsTheInstantInUtc) {
  struct Case {
    sys_seconds time;
    std::string text;
  };
  const std::vector<Case> cases = {
      {sys_days(2024y / March / 5) + 7h + 8min + 9s, "Tue, 05 Mar 2024 07:08:09 UTC"},
      {sys_days(2024y / February / 29) + 23h + 59min + 59s, "Thu, 29 Feb 2024 23:59:59 UTC"},
      {sys_days(1970y / January / 1), "Thu, 01 Jan 1970 00:00:00 UTC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rfc1123_utc(c.time + 750ms), c.text);
  }
}

}  // namespace
}  // namespace vx::cfgsvc
