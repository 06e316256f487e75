#include "core/spawn.hpp"

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <utility>

#include "log/log.hpp"

namespace vx::core {

namespace {

// Process-wide, as spawn() is: every task of the agent starts here. Atomic since a task may be
// started from a pool thread's completion.
std::atomic<std::size_t> live_count{0};

}  // namespace

std::size_t live_tasks() {
  return live_count.load(std::memory_order_relaxed);
}

void spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
           std::string name, Lifetime lifetime) {
  live_count.fetch_add(1, std::memory_order_relaxed);
  boost::asio::co_spawn(
      executor, std::move(task),
      [name = std::move(name), lifetime](const std::exception_ptr& failure) {
        live_count.fetch_sub(1, std::memory_order_relaxed);
        if (failure) {
          try {
            std::rethrow_exception(failure);
          } catch (const std::exception& e) {
            log::errorf("Task %s ended by an exception: %s", name, std::string(e.what()));
          } catch (...) {
            log::errorf("Task %s ended by an unknown exception", name);
          }
        } else if (lifetime == Lifetime::process) {
          log::errorf("Task %s ended, but it should run as long as the agent", name);
        }
      });
}

}  // namespace vx::core
