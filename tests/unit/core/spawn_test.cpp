#include "core/spawn.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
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

}  // namespace
}  // namespace vx::core
