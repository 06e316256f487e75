#include "stats/stats_frequency.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "log/log.hpp"
#include "log/test_sink.hpp"

namespace vx::stats {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

struct FrequencyCase {
  std::optional<std::string> configured;  // none: the setting is absent
  std::int64_t frequency;
  std::string logged;
};

TEST(StatsFrequencyTest, DefaultsToFiveMinutesAndNeverGoesBelowHalfAMinute) {
  log::init_logger("test", log::StdoutOptions{}, false);
  const FrequencyCase cases[] = {
      {std::nullopt, 300, "Could not get stats frequency value (use default value): not found"},
      {"45", 45, "Found statsfrequency = 45"},
      {"+45", 45, "Found statsfrequency = 45"},
      {"30", 30, "Found statsfrequency = 30"},
      {"10", 30, "Use min stats frequency = 30"},
      {"0", 30, "Use min stats frequency = 30"},
      {"-5", 30, "Use min stats frequency = 30"},
      {"abc", 300,
       R"(Could not parse statsfrequency [abc]: strconv.ParseInt: parsing "abc": invalid syntax)"},
      {" 45", 300, R"(parsing " 45": invalid syntax)"},
      {"", 300, R"(parsing "": invalid syntax)"},
      {"+-45", 300, R"(parsing "+-45": invalid syntax)"},
      {"99999999999999999999", 300, "value out of range"},
  };
  for (const auto& c : cases) {
    const Expected<std::string> configured =
        c.configured ? Expected<std::string>(*c.configured) : fail("not found");
    log::TestSink sink;
    EXPECT_EQ(stats_frequency(configured), c.frequency) << c.configured.value_or("(absent)");
    const std::string logged = sink.text();
    EXPECT_THAT(logged, HasSubstr(c.logged)) << c.configured.value_or("(absent)");
    if (c.frequency != 30) EXPECT_THAT(logged, Not(HasSubstr("Use min stats frequency")));
  }
}

TEST(StatsFrequencyTest, PeriodIsScaledAndAnAbsurdFrequencyDoesNotOverflowTheTimer) {
  EXPECT_EQ(stats_period(45, core::Timing(0.001)), 45ms);
  EXPECT_EQ(stats_period(300, core::Timing()), 300s);
  for (const double factor : {1.0, 1000.0}) {
    const auto period =
        stats_period(std::numeric_limits<std::int64_t>::max(), core::Timing(factor));
    EXPECT_GT(period, std::chrono::hours(24 * 365 * 100)) << factor;
    // A timer adds the period to the current time.
    EXPECT_LE(period, std::chrono::steady_clock::duration::max() -
                          std::chrono::steady_clock::now().time_since_epoch())
        << factor;
  }
}

}  // namespace
}  // namespace vx::stats
