#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include "conn/clock_check.hpp"
#include "conn/disconnect_reason.hpp"
#include "conn/ping_watchdog.hpp"
#include "conn/rate_limited_log.hpp"
#include "testing/async.hpp"

namespace vx::conn {
namespace {

using namespace std::chrono_literals;

TEST(RateLimitedLog, KeyedByFormatTextOncePerInterval) {
  RateLimitedLog limited(1h);
  const auto t0 = RateLimitedLog::Clock::time_point{} + 10h;
  EXPECT_TRUE(limited.due("FAILED to connect to server: %v", t0));
  EXPECT_FALSE(limited.due("FAILED to connect to server: %v", t0 + 10s));
  EXPECT_TRUE(limited.due("Intiating connection to %s", t0 + 10s)) << "another format text";
  EXPECT_FALSE(limited.due("FAILED to connect to server: %v", t0 + 59min));
  EXPECT_TRUE(limited.due("FAILED to connect to server: %v", t0 + 1h));
}

TEST(ClockCheck, YearParsingAndPlausibility) {
  struct Case {
    const char* output;
    std::optional<int> year;
  };
  const Case cases[] = {{"2024\n", 2024},
                        {"\n1970\n", 1970},
                        {"UTC\n", std::nullopt},
                        {"", std::nullopt},
                        {"20 24", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_year(c.output), c.year) << c.output;
  EXPECT_TRUE(clock_needs_fix(1970));
  EXPECT_TRUE(clock_needs_fix(2006));
  EXPECT_FALSE(clock_needs_fix(2007));
  EXPECT_FALSE(clock_needs_fix(2026));
}

TEST(DisconnectReason, ClassicDateLayout) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_hour = 7;
  when.tm_min = 8;
  when.tm_sec = 9;
  const auto t = std::chrono::system_clock::from_time_t(timegm(&when));
  EXPECT_EQ(unix_date_text(t), "Tue Mar  5 07:08:09 UTC 2024");
}

// The watchdog on real timers; a timer task left running would keep the test loop busy past its
// deadline, so a test that ends proves that every watchdog it started has stopped.
class PingWatchdogTest : public vx::testing::AsyncTest {
 protected:
  // 20 s become 20 ms.
  core::Timing timing_{0.001};
  // 20 s become 1 s: for a test whose steps must each come within a period, so that a busy
  // machine pausing this thread does not count a miss.
  core::Timing slow_timing_{0.05};
};

TEST_F(PingWatchdogTest, SilenceAfterAPingBringsThreeReRegistrationsThenTheWatchdogEnds) {
  PingWatchdog watchdog(io_.get_executor(), timing_);
  run([](PingWatchdog& w) -> asio::awaitable<void> {
    w.on_ping("10.0.0.1:443");
    EXPECT_EQ(w.ping_count(), 1);
    std::vector<bool> re_registered;
    for (int request = 1; request <= 4; ++request) {
      EXPECT_EQ(co_await w.requests().recv(), 1);
      const bool re_register = w.request_taken();
      re_registered.push_back(re_register);
      if (re_register) w.re_registered();
    }
    EXPECT_EQ(re_registered, (std::vector<bool>{true, true, true, false}))
        << "the count is given up after the third request";
    EXPECT_EQ(w.ping_miss(), 3);
    // The watchdog has ended: a ping starts the next one, and a registration ends that.
    w.on_ping("10.0.0.1:443");
    EXPECT_EQ(w.ping_count(), 1);
    w.end();
    EXPECT_EQ(w.ping_count(), 0);
  }(watchdog));
}

TEST_F(PingWatchdogTest, PingsKeepItQuiet) {
  PingWatchdog watchdog(io_.get_executor(), slow_timing_);
  // A quarter period apart, for longer than a period.
  run([](PingWatchdog& w, core::Timing::Duration gap) -> asio::awaitable<void> {
    for (int i = 0; i < 6; ++i) {
      w.on_ping("peer");
      co_await core::sleep_for(gap);
    }
    EXPECT_EQ(w.ping_count(), 6);
    EXPECT_EQ(w.ping_miss(), 0);
    std::optional<int> request;
    EXPECT_EQ(w.requests().try_recv(request), core::ChanStatus::would_block);
    w.end();
  }(watchdog, slow_timing_.ping_watchdog_period() / 4));
}

TEST_F(PingWatchdogTest, RegistrationEndsItAndTheNextPingStartsAnother) {
  PingWatchdog watchdog(io_.get_executor(), slow_timing_);
  run([](PingWatchdog& w, core::Timing::Duration period) -> asio::awaitable<void> {
    w.on_ping("peer");
    EXPECT_EQ(w.ping_count(), 1);
    w.end();
    EXPECT_EQ(w.ping_count(), 0);
    auto r = co_await core::select(w.requests().on_recv(), core::after(2 * period));
    EXPECT_EQ(r.index(), 1U) << "no watchdog is left running";
    w.on_ping("peer");  // a new connection's first ping starts a new watchdog
    EXPECT_EQ(w.ping_count(), 1);
    w.end();
  }(watchdog, slow_timing_.ping_watchdog_period()));
}

}  // namespace
}  // namespace vx::conn
