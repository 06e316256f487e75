#include "core/offload.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "testing/async.hpp"

namespace vx::core {
namespace {

using asio::awaitable;

class OffloadTest : public vx::testing::AsyncTest {};

TEST_F(OffloadTest, RunsOnThePoolAndResumesOnTheLoop) {
  BlockingPool pool;
  run([](BlockingPool& pool) -> awaitable<void> {
    const auto loop_thread = std::this_thread::get_id();
    const auto worker = co_await offload(pool, [] { return std::this_thread::get_id(); });
    EXPECT_NE(worker, loop_thread);
    EXPECT_EQ(std::this_thread::get_id(), loop_thread);
  }(pool));
}

TEST_F(OffloadTest, DeliversMoveOnlyResultsVoidAndExceptions) {
  BlockingPool pool;
  run([](BlockingPool& pool) -> awaitable<void> {
    auto boxed = co_await offload(pool, [] { return std::make_unique<int>(42); });
    EXPECT_EQ(*boxed, 42);

    int written = 0;
    auto write = [&written] { written = 7; };
    co_await offload(pool, write);
    EXPECT_EQ(written, 7);

    bool rethrown = false;
    try {
      co_await offload(pool, []() -> int { throw std::runtime_error("disk gone"); });
    } catch (const std::runtime_error& e) {
      rethrown = std::string(e.what()) == "disk gone";
    }
    EXPECT_TRUE(rethrown);
  }(pool));
}

// More concurrent callers than threads: each gets its own result.
TEST_F(OffloadTest, ConcurrentCallersEachGetTheirResult) {
  BlockingPool pool(2);
  std::vector<int> results(6, -1);
  for (int i = 0; i < 6; ++i) {
    spawn([](BlockingPool& pool, int i, int& slot) -> awaitable<void> {
      auto square = [i] { return i * i; };
      slot = co_await offload(pool, square);
    }(pool, i, results[static_cast<std::size_t>(i)]));
  }
  run([]() -> awaitable<void> { co_return; }());
  EXPECT_EQ(results, (std::vector<int>{0, 1, 4, 9, 16, 25}));
}

}  // namespace
}  // namespace vx::core
