#pragma once
// Runs coroutines on a private event loop and fails the test instead of hanging.
#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>

namespace vx::testing {

namespace asio = boost::asio;

// How long a test waits for something that must happen. Generous, since sanitizer builds on a
// busy machine are slow: only a broken unit ever waits this long.
inline constexpr std::chrono::seconds kEventWait{20};

// Lets every coroutine that is ready run until it waits again.
inline asio::awaitable<void> settle() {
  const auto executor = co_await asio::this_coro::executor;
  for (int i = 0; i < 20; ++i) co_await asio::post(executor, asio::use_awaitable);
}

class AsyncTest : public ::testing::Test {
 protected:
  // Spawns `task` and runs the loop until every spawned coroutine has finished, or fails the test
  // after `deadline` of real time: a guard against a hang, never a limit on a test's pace.
  template <class Awaitable>
  void run(Awaitable task, std::chrono::steady_clock::duration deadline = 3 * kEventWait) {
    std::exception_ptr failure;
    asio::co_spawn(io_, std::move(task), [&failure](std::exception_ptr e) { failure = e; });
    io_.run_for(deadline);
    const bool finished = io_.stopped();
    io_.restart();
    if (!finished) {
      io_.stop();
      FAIL() << "event loop still busy after the deadline";
    }
    if (failure) std::rethrow_exception(failure);
  }

  // Starts a background coroutine that runs alongside the next run().
  template <class Awaitable>
  void spawn(Awaitable task) {
    asio::co_spawn(io_, std::move(task), [](std::exception_ptr e) {
      if (e) std::rethrow_exception(e);
    });
  }

  asio::io_context io_;
};

}  // namespace vx::testing
