#pragma once
// A counting semaphore for coroutines of one event loop: at most a fixed number of holders at a
// time, for work that must not all run at once (child processes on a small gateway).
//
//   auto permit = co_await semaphore.acquire();   // given back when `permit` goes out of scope
//
// It behaves like the locks of lock.hpp: waiters are served first come, first served; a permit
// given back goes straight to the next waiter, so a coroutine that arrives later cannot barge in;
// a waiter is resumed through the loop, never on the releasing coroutine's stack. A permit is
// given back however its holder ends, exceptions included.
//
// Nothing here locks: every call must run on the loop thread that owns the semaphore. The
// semaphore must outlive its permits.
#include <boost/asio/awaitable.hpp>
#include <cstddef>

#include "core/lock.hpp"

namespace vx::core {

class Semaphore {
  void release();

 public:
  using Permit = detail::LockGuard<Semaphore, &Semaphore::release>;

  explicit Semaphore(std::size_t permits) : available_(permits) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  asio::awaitable<Permit> acquire();

  std::size_t available() const { return available_; }
  std::size_t waiting() const { return waiters_.size(); }

 private:
  std::size_t available_;
  detail::WaitQueue waiters_;
};

}  // namespace vx::core
