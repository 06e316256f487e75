#include "core/quiet_period.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/spawn.hpp"
#include "testing/async.hpp"

namespace vx::core {
namespace {

using namespace std::chrono_literals;
using asio::awaitable;
using Clock = QuietPeriod::Clock;

class QuietPeriodTest : public vx::testing::AsyncTest {};

// Traffic a quarter period apart keeps the period from running out; it runs out one whole period
// after the restart before it, never sooner (a stall of this test may let it run out early).
TEST_F(QuietPeriodTest, EndsOnlyAWholePeriodAfterTheLastRestart) {
  run([]() -> awaitable<void> {
    constexpr auto kPeriod = 200ms;
    QuietPeriod quiet(kPeriod);
    Chan<std::monostate> stop;
    Chan<Clock::time_point> ended(1);
    const auto executor = co_await asio::this_coro::executor;
    core::spawn(
        executor,
        [](const QuietPeriod& q, Chan<std::monostate> s,
           Chan<Clock::time_point> out) -> awaitable<void> {
          EXPECT_TRUE(co_await q.wait(s));
          auto now = Clock::now();
          out.try_send(now);
        }(quiet, stop, ended),
        "quiet period waiter");
    std::vector<Clock::time_point> restarts = {Clock::now()};
    for (int i = 0; i < 8; ++i) {
      co_await sleep_for(kPeriod / 4);
      restarts.push_back(Clock::now());
      quiet.restart();
    }
    const auto end = co_await ended.recv();
    if (!end) {
      ADD_FAILURE() << "the waiter ended without a time";
      co_return;
    }
    auto last = restarts.front();
    for (auto t : restarts) {
      if (t < *end) last = t;
    }
    EXPECT_GE(*end - last, kPeriod);
  });
}

TEST_F(QuietPeriodTest, ClosedStopEndsTheWaitAsNotQuiet) {
  run([]() -> awaitable<void> {
    const QuietPeriod quiet(1h);
    Chan<std::monostate> stop;
    Chan<bool> outcome(1);
    const auto executor = co_await asio::this_coro::executor;
    core::spawn(
        executor,
        [](const QuietPeriod& q, Chan<std::monostate> s, Chan<bool> out) -> awaitable<void> {
          bool quiet_enough = co_await q.wait(s);
          out.try_send(quiet_enough);
        }(quiet, stop, outcome),
        "quiet period waiter");
    stop.close();
    EXPECT_EQ(co_await outcome.recv(), false);
  });
}

}  // namespace
}  // namespace vx::core
