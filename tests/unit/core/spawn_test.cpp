#include "core/spawn.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <stdexcept>

#include "log/test_sink.hpp"

namespace vx::core {
namespace {

namespace asio = boost::asio;

asio::awaitable<void> finish() {
  co_return;
}

asio::awaitable<void> throw_runtime_error() {
  throw std::runtime_error("socket gone");
  co_return;
}

asio::awaitable<void> throw_integer() {
  throw 7;
  co_return;
}

TEST(Spawn, HowATaskEndsIsLoggedWithItsName) {
  struct Case {
    asio::awaitable<void> (*task)();
    Lifetime lifetime;
    std::vector<log::LogLine> logged;
  };
  const Case cases[] = {
      {finish, Lifetime::bounded, {}},
      {finish,
       Lifetime::process,
       {{log::Severity::error, "Task worker ended, but it should run as long as the agent"}}},
      {throw_runtime_error,
       Lifetime::bounded,
       {{log::Severity::error, "Task worker ended by an exception: socket gone"}}},
      {throw_integer,
       Lifetime::process,
       {{log::Severity::error, "Task worker ended by an unknown exception"}}},
  };
  for (const auto& c : cases) {
    log::TestSink logged;
    asio::io_context io;
    spawn(io.get_executor(), c.task(), "worker", c.lifetime);
    io.run();
    EXPECT_EQ(logged.lines(), c.logged);
  }
}

// A task counts from its start to its end, whichever way it ends; one that waits for ever stays
// counted.
TEST(Spawn, LiveTasksCountsTasksUntilTheyEnd) {
  log::TestSink logged;
  asio::io_context io;
  const std::size_t before = live_tasks();
  asio::steady_timer never(io, asio::steady_timer::time_point::max());
  auto wait_for_ever = [&never]() -> asio::awaitable<void> {
    (void)co_await never.async_wait(asio::as_tuple(asio::use_awaitable));
  };
  spawn(io.get_executor(), finish(), "finishes");
  spawn(io.get_executor(), throw_runtime_error(), "throws");
  spawn(io.get_executor(), wait_for_ever(), "waits");
  EXPECT_EQ(live_tasks(), before + 3);
  // Runs whatever is ready, until only the waiting task is left.
  while (io.poll() > 0) {
  }
  EXPECT_EQ(live_tasks(), before + 1);
  never.cancel();
  io.run();
  EXPECT_EQ(live_tasks(), before);
}

}  // namespace
}  // namespace vx::core
