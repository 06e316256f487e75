#include "core/lock.hpp"

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>
#include <string>
#include <vector>

#include "testing/async.hpp"

namespace vx::core {
namespace {

using asio::awaitable;
using vx::testing::settle;
using Trace = std::vector<std::string>;

class LockTest : public vx::testing::AsyncTest {};

// Takes the lock, notes it, holds it until told to let go, notes that and lets go.
template <class Lock, class Take>
awaitable<void> hold(Lock& lock, Take take, std::string name, Chan<bool> release, Trace& trace) {
  auto guard = co_await (lock.*take)();
  trace.push_back(name + "+");
  co_await release.recv();
  trace.push_back(name + "-");
}

awaitable<void> hold_mutex(Mutex& m, std::string name, Chan<bool> release, Trace& trace) {
  return hold(m, &Mutex::lock, std::move(name), std::move(release), trace);
}
awaitable<void> hold_write(RwLock& l, std::string name, Chan<bool> release, Trace& trace) {
  return hold(l, &RwLock::lock, std::move(name), std::move(release), trace);
}
awaitable<void> hold_read(RwLock& l, std::string name, Chan<bool> release, Trace& trace) {
  return hold(l, &RwLock::lock_shared, std::move(name), std::move(release), trace);
}

void let_go(Chan<bool>& release) {
  bool go = true;
  release.try_send(go);
}

TEST_F(LockTest, MutexServesWaitersInOrderWithoutBarging) {
  Mutex m;
  Trace trace;
  run([](Mutex& m, Trace& trace) -> awaitable<void> {
    const auto executor = co_await asio::this_coro::executor;
    auto mine = co_await m.lock();
    Chan<bool> release_b(1);
    Chan<bool> release_c(1);
    asio::co_spawn(executor, hold_mutex(m, "b", release_b, trace), asio::detached);
    co_await settle();
    asio::co_spawn(executor, hold_mutex(m, "c", release_c, trace), asio::detached);
    co_await settle();
    EXPECT_TRUE(trace.empty());

    // Asking again right after letting go queues behind the waiters.
    mine.unlock();
    trace.push_back("a-");
    let_go(release_b);
    let_go(release_c);
    auto again = co_await m.lock();
    trace.push_back("a+");
  }(m, trace));
  EXPECT_EQ(trace, (Trace{"a-", "b+", "b-", "c+", "c-", "a+"}));
  EXPECT_FALSE(m.locked());
}

TEST_F(LockTest, MutexGuardReleasesOnceWhenMoved) {
  Mutex m;
  run([](Mutex& m) -> awaitable<void> {
    auto first = co_await m.lock();
    Mutex::Guard moved = std::move(first);
    first.unlock();  // moved from: must not release the lock held by `moved`
    EXPECT_TRUE(m.locked());
    moved.unlock();
    EXPECT_FALSE(m.locked());
    auto again = co_await m.lock();
    EXPECT_TRUE(m.locked());
  }(m));
  EXPECT_FALSE(m.locked());
}

TEST_F(LockTest, WaitingWriterHoldsBackNewReaders) {
  RwLock l;
  Trace trace;
  run([](RwLock& l, Trace& trace) -> awaitable<void> {
    const auto executor = co_await asio::this_coro::executor;
    Chan<bool> release_r1(1);
    Chan<bool> release_w(1);
    Chan<bool> release_r2(1);
    asio::co_spawn(executor, hold_read(l, "r1", release_r1, trace), asio::detached);
    co_await settle();
    asio::co_spawn(executor, hold_write(l, "w", release_w, trace), asio::detached);
    co_await settle();
    asio::co_spawn(executor, hold_read(l, "r2", release_r2, trace), asio::detached);
    co_await settle();
    EXPECT_EQ(trace, (Trace{"r1+"}));

    let_go(release_r1);
    co_await settle();
    EXPECT_EQ(trace, (Trace{"r1+", "r1-", "w+"}));
    let_go(release_w);
    co_await settle();
    let_go(release_r2);
  }(l, trace));
  EXPECT_EQ(trace, (Trace{"r1+", "r1-", "w+", "w-", "r2+", "r2-"}));
}

TEST_F(LockTest, ReleasedWriterLetsAllQueuedReadersInTogether) {
  RwLock l;
  Trace trace;
  run([](RwLock& l, Trace& trace) -> awaitable<void> {
    const auto executor = co_await asio::this_coro::executor;
    Chan<bool> release_w1(1);
    Chan<bool> release_r1(1);
    Chan<bool> release_r2(1);
    Chan<bool> release_w2(1);
    asio::co_spawn(executor, hold_write(l, "w1", release_w1, trace), asio::detached);
    co_await settle();
    asio::co_spawn(executor, hold_read(l, "r1", release_r1, trace), asio::detached);
    asio::co_spawn(executor, hold_read(l, "r2", release_r2, trace), asio::detached);
    asio::co_spawn(executor, hold_write(l, "w2", release_w2, trace), asio::detached);
    co_await settle();
    EXPECT_EQ(trace, (Trace{"w1+"}));

    let_go(release_w1);
    co_await settle();
    EXPECT_EQ(trace, (Trace{"w1+", "w1-", "r1+", "r2+"}));
    let_go(release_r1);
    co_await settle();
    EXPECT_EQ(trace.back(), "r1-") << "the writer must wait for the last reader";
    let_go(release_r2);
    co_await settle();
    let_go(release_w2);
  }(l, trace));
  EXPECT_EQ(trace, (Trace{"w1+", "w1-", "r1+", "r2+", "r1-", "r2-", "w2+", "w2-"}));
}

}  // namespace
}  // namespace vx::core
