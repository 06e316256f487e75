#include "core/reticker.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "core/ticker.hpp"
#include "testing/async.hpp"

namespace vx::core {
namespace {

using namespace std::chrono_literals;
using asio::awaitable;
using Clock = std::chrono::steady_clock;

// Durations only ever bound what must NOT happen ("no burst", "no tick from an hour-long period"),
// so a slow machine gives fewer ticks, never a failure.
constexpr auto kFast = 1ms;
constexpr auto kNever = 1h;
constexpr auto kQuiet = 30ms;

class RetickerTest : public vx::testing::AsyncTest {
 public:
  // For the test coroutines, which start subscribers of their own.
  using AsyncTest::spawn;
};

// Takes ticks from `c` for `window`; counts those received.
awaitable<int> ticks_within(Chan<Clock::time_point> c, Clock::duration window) {
  int count = 0;
  const auto until = Clock::now() + window;
  for (;;) {
    auto r = co_await select(c.on_recv(), after(until - Clock::now()));
    if (r.index() != 0 || !std::get<0>(r)) co_return count;
    ++count;
  }
}

// Receives ticks until the channel closes; counts them.
awaitable<int> ticks_until_closed(Chan<Clock::time_point> c) {
  int count = 0;
  while (co_await c.recv()) ++count;
  co_return count;
}

// A consumer that sleeps through many periods, then counts the ticks produced before it woke.
awaitable<int> stale_ticks_after_nap(Chan<Clock::time_point> c) {
  co_await sleep_for(kQuiet);
  const auto woke = Clock::now();
  int stale = 0;
  for (;;) {
    auto tick = co_await c.recv();
    if (!tick || *tick > woke) co_return stale;
    ++stale;
  }
}

TEST_F(RetickerTest, StopAndStartMoveBetweenStoppedAndRunning) {
  run([]() -> awaitable<void> {
    Reticker reticker(co_await asio::this_coro::executor);
    co_await reticker.stop();  // on a stopped reticker: nothing
    EXPECT_EQ(co_await ticks_within(reticker.c(), kQuiet), 0);

    co_await reticker.start(kFast);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(co_await reticker.c().recv());

    co_await reticker.stop();
    co_await reticker.stop();
    EXPECT_LE(co_await ticks_within(reticker.c(), kQuiet), 1) << "only a tick already on its way";

    co_await reticker.start(kFast);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(co_await reticker.c().recv());
    co_await reticker.shutdown();
  }());
}

TEST_F(RetickerTest, StartWhileRunningReplacesThePeriod) {
  run([]() -> awaitable<void> {
    Reticker reticker(co_await asio::this_coro::executor);
    co_await reticker.start(kNever);
    co_await reticker.start(kFast);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(co_await reticker.c().recv());

    co_await reticker.start(kNever);
    EXPECT_LE(co_await ticks_within(reticker.c(), kQuiet), 1) << "only a tick already on its way";
    co_await reticker.shutdown();
  }());
}

TEST_F(RetickerTest, SlowConsumerGetsNoBurst) {
  run([]() -> awaitable<void> {
    Reticker reticker(co_await asio::this_coro::executor);
    co_await reticker.start(kFast);
    // One tick waits in the forwarder and one in the timer; every other one was dropped.
    EXPECT_LE(co_await stale_ticks_after_nap(reticker.c()), 2);
    co_await reticker.shutdown();
  }());
}

TEST_F(RetickerTest, NonPositiveIntervalIsIgnored) {
  for (const auto interval : {Clock::duration::zero(), Clock::duration(-kFast)}) {
    run([](Clock::duration d) -> awaitable<void> {
      Reticker reticker(co_await asio::this_coro::executor);
      co_await reticker.start(d);
      EXPECT_EQ(co_await ticks_within(reticker.c(), kQuiet), 0);
      co_await reticker.shutdown();
    }(interval));
  }
}

TEST_F(RetickerTest, ShutdownClosesTicksAndLaterRequestsReturn) {
  std::optional<int> received;
  run([](std::optional<int>& got, RetickerTest& test) -> awaitable<void> {
    Reticker reticker(co_await asio::this_coro::executor);
    test.spawn([](Chan<Clock::time_point> c, std::optional<int>& n) -> awaitable<void> {
      n = co_await ticks_until_closed(c);
    }(reticker.c(), got));
    co_await reticker.start(kFast);
    co_await sleep_for(kQuiet);
    co_await reticker.shutdown();

    co_await reticker.start(kFast);
    co_await reticker.stop();
    co_await reticker.shutdown();
    EXPECT_TRUE(reticker.c().is_closed());
  }(received, *this));
  EXPECT_TRUE(received.has_value()) << "the receiver must see the channel closed";
}

TEST_F(RetickerTest, DestroyingARunningRetickerEndsItsTasks) {
  run([]() -> awaitable<void> {
    Chan<Clock::time_point> c;
    {
      Reticker reticker(co_await asio::this_coro::executor);
      co_await reticker.start(kFast);
      c = reticker.c();
    }
    co_await ticks_until_closed(c);
  }());
}

TEST_F(RetickerTest, TickerKeepsAtMostOneUndeliveredTick) {
  run([]() -> awaitable<void> {
    Ticker ticker(co_await asio::this_coro::executor, kFast);
    EXPECT_LE(co_await stale_ticks_after_nap(ticker.ticks()), 1);
    ticker.stop();
    ticker.stop();
  }());
}

}  // namespace
}  // namespace vx::core
