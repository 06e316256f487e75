#include "sys/uptime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "log/test_sink.hpp"
#include "testing/temp_dir.hpp"

namespace vx::sys {
namespace {

using ::testing::HasSubstr;
using vx::testing::TempDir;
using vx::testing::write_text;

class UptimeTest : public ::testing::Test {
 protected:
  void SetUp() override { log::init_logger("test", log::StdoutOptions{}, false); }

  TempDir dir_;
};

TEST_F(UptimeTest, TakesTheFirstOfExactlyTwoNumbersInMillisecondsOrLogsWhyNot) {
  struct Case {
    std::string content;
    std::uint64_t expected;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"12.50 40.00\n", 12500, "Sending seconds as 12500"},
      // Single precision: 12345.67 is read as 12345.669921875.
      {"12345.67 99.00\n", 12345669, "Sending seconds as 12345669"},
      // Truncated, not rounded: 0.009 is read as 0.0089999996.
      {"0.009 1\n", 8, "Sending seconds as 8"},
      {"12.50 40.00 7.00\n", 0, "Unexpected data in /proc/uptime: 12.50 40.00 7.00\n"},
      {"12.50  40.00\n", 0, "Unexpected data in /proc/uptime: 12.50  40.00\n"},
      {"12.50\n", 0, "Unexpected data in /proc/uptime: 12.50\n"},
      {"", 0, "Unexpected data in /proc/uptime: \n"},
      {"garbage 40.00\n", 0,
       "Failed to convert garbage to seconds: strconv.ParseFloat: parsing \"garbage\": invalid "
       "syntax"},
      {"12.5s 40.00\n", 0, "Failed to convert 12.5s to seconds"},
      {"1e39 40.00\n", 0,
       "Failed to convert 1e39 to seconds: strconv.ParseFloat: parsing \"1e39\": value out of "
       "range"},
      {"-5 40.00\n", 0, "Failed to convert -5 to seconds"},
      {"nan 40.00\n", 0, "Failed to convert nan to seconds"},
      {"3e38 40.00\n", 0, "Failed to convert 3e38 to seconds"},
      // Far longer than the kernel's line: not read at all.
      {std::string(5000, '1') + " 40.00\n", 0, "Failed to read /proc/uptime"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 40));
    write_text(dir_.path("uptime"), c.content);
    log::TestSink sink;
    EXPECT_EQ(read_uptime_ms(dir_.path("uptime")), c.expected);
    EXPECT_THAT(sink.text(), HasSubstr(c.logged));
  }
}

TEST_F(UptimeTest, UnreadableFileGivesZero) {
  log::TestSink sink;
  EXPECT_EQ(read_uptime_ms(dir_.path("missing")), 0u);
  EXPECT_THAT(sink.text(), HasSubstr("Failed to read /proc/uptime"));
}

TEST_F(UptimeTest, ReadsTheKernelsOwnFileByDefault) {
  EXPECT_GT(read_uptime_ms(), 0u);
}

}  // namespace
}  // namespace vx::sys
