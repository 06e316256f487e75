#include "core/timing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace vx::core {
namespace {

using namespace std::chrono_literals;

TEST(TimingTest, ScaleSettingFallsBackToOne) {
  struct Case {
    const char* text;
    double factor;
  };
  const std::vector<Case> cases = {
      {nullptr, 1}, {"", 1},     {"abc", 1},  {"0", 1},       {"-2", 1}, {"nan", 1},
      {"inf", 1},   {"0.5x", 1}, {" 0.5", 1}, {"0.01", 0.01}, {"2", 2},  {"1e-3", 1e-3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Timing::from_setting(c.text).factor(), c.factor)
        << (c.text != nullptr ? c.text : "(unset)");
  }
}

TEST(TimingTest, DurationsAreScaledWithSubMillisecondPrecision) {
  const Timing real;
  EXPECT_EQ(real.reconnect_delay(), 10s);
  EXPECT_EQ(real.shell_inactivity_limit(), 5min);
  EXPECT_EQ(real.ping_miss_delay(), 20ms);

  const Timing fast(0.001);
  EXPECT_EQ(fast.reconnect_delay(), 10ms);
  EXPECT_EQ(fast.stats_period_default(), 300ms);
  EXPECT_EQ(fast.ping_miss_delay(), 20us);
  EXPECT_EQ(fast.scale(45s), 45ms);

  EXPECT_EQ(Timing(3).scale(1500ms), 4500ms);
}

TEST(TimingTest, ToolTimeLimitsScaleButNotBelowWhatARealToolTakes) {
  EXPECT_EQ(Timing().tool_time_limit(), 30s);
  EXPECT_EQ(Timing(0.5).service_script_time_limit(), 60s);
  EXPECT_EQ(Timing(0.1).tool_time_limit(), 5s);
  EXPECT_EQ(Timing(0.001).clock_fix_time_limit(), 5s);
  EXPECT_EQ(Timing(0.001).tool_stop_grace(), 5ms);
}

TEST(TimingTest, TheBridgesProgramsGetAtLeastRealTimeWhateverTheScale) {
  EXPECT_EQ(Timing(0.05).bridge_listen_retry_delay(), 1s);
  EXPECT_EQ(Timing(0.05).bridge_listen_check_timeout(), 1s);
  EXPECT_EQ(Timing(3).bridge_listen_retry_delay(), 3s);
  EXPECT_EQ(Timing(0.25).vpncmd_time_limit(), 30s);
}

TEST(TimingTest, HugeFactorSaturatesInsteadOfWrapping) {
  EXPECT_EQ(Timing(1e30).log_repeat_interval(), Timing::Duration::max());
}

}  // namespace
}  // namespace vx::core
