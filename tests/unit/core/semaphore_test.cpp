#include "core/semaphore.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/async.hpp"

namespace vx::core {
namespace {

using asio::awaitable;
using vx::testing::settle;
using Trace = std::vector<std::string>;

class SemaphoreTest : public vx::testing::AsyncTest {};

// Takes a permit, notes it, holds it until told to let go, notes that and gives it back.
awaitable<void> hold(Semaphore& s, std::string name, Chan<bool> release, Trace& trace) {
  auto permit = co_await s.acquire();
  trace.push_back(name + "+");
  co_await release.recv();
  trace.push_back(name + "-");
}

void let_go(Chan<bool>& release) {
  bool go = true;
  release.try_send(go);
}

TEST_F(SemaphoreTest, AdmitsAsManyAsItHasPermitsAndServesWaitersInOrderWithoutBarging) {
  Semaphore s(2);
  Trace trace;
  run([](Semaphore& s, Trace& trace) -> awaitable<void> {
    const auto executor = co_await asio::this_coro::executor;
    std::vector<Chan<bool>> release;
    for (const char* name : {"a", "b", "c", "d"}) {
      release.emplace_back(1);
      asio::co_spawn(executor, hold(s, name, release.back(), trace), asio::detached);
    }
    co_await settle();
    EXPECT_EQ(trace, (Trace{"a+", "b+"}));
    EXPECT_EQ(s.available(), 0U);
    EXPECT_EQ(s.waiting(), 2U);

    let_go(release[0]);
    co_await settle();
    EXPECT_EQ(trace, (Trace{"a+", "b+", "a-", "c+"}));

    // Asking right after two permits are given back queues behind the one still waiting.
    let_go(release[1]);
    let_go(release[2]);
    auto mine = co_await s.acquire();
    trace.push_back("m+");
    let_go(release[3]);
  }(s, trace));
  EXPECT_EQ(trace, (Trace{"a+", "b+", "a-", "c+", "b-", "c-", "d+", "m+", "d-"}));
  EXPECT_EQ(s.available(), 2U);
  EXPECT_EQ(s.waiting(), 0U);
}

TEST_F(SemaphoreTest, PermitIsGivenBackOnceWhenMovedAndWhenItsHolderThrows) {
  Semaphore s(1);
  run([](Semaphore& s) -> awaitable<void> {
    auto first = co_await s.acquire();
    Semaphore::Permit moved = std::move(first);
    first.unlock();  // moved from: must not give back the permit `moved` holds
    EXPECT_EQ(s.available(), 0U);
    moved.unlock();
    EXPECT_EQ(s.available(), 1U);

    const auto executor = co_await asio::this_coro::executor;
    std::exception_ptr thrown;
    Chan<bool> ended(1);
    asio::co_spawn(
        executor,
        [](Semaphore& s) -> awaitable<void> {
          auto permit = co_await s.acquire();
          throw std::runtime_error("holder failed");
        }(s),
        [&thrown, ended](std::exception_ptr e) mutable {
          thrown = e;
          bool done = true;
          ended.try_send(done);
        });
    co_await ended.recv();
    EXPECT_TRUE(thrown);
    EXPECT_EQ(s.available(), 1U);
  }(s));
}

}  // namespace
}  // namespace vx::core
