#pragma once
// Async locks for coroutines of one event loop, for exclusion that must hold across co_await.
//
//   auto guard = co_await mutex.lock();          // released when `guard` goes out of scope
//   auto reading = co_await rwlock.lock_shared();
//
// Waiters are served first come, first served, and a released lock is handed straight to the
// next waiter, so a coroutine that arrives later cannot barge in. A waiter is resumed through the
// loop, never on the releasing coroutine's stack.
//
// RwLock prefers writers: once a writer waits, new readers queue behind it, and when a writer
// releases, every reader that queued meanwhile is let in together before the next writer.
//
// Like core::Chan, nothing here locks: every call must run on the loop thread that owns the lock.
// A lock must outlive its guards.
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <utility>

#include "core/chan.hpp"

namespace vx::core {

namespace detail {

// Coroutines waiting for their turn, in arrival order. Each waits on a channel of its own that
// the waker puts its turn on.
class WaitQueue {
 public:
  asio::awaitable<void> wait();
  // False when nobody waits.
  bool wake_one();
  std::size_t size() const { return waiters_.size(); }
  bool empty() const { return waiters_.empty(); }

 private:
  struct Turn {};
  std::deque<Chan<Turn>> waiters_;
};

// Releases through `Release(lock)` when destroyed, unless moved from.
template <class Lock, void (Lock::*Release)()>
class [[nodiscard]] LockGuard {
 public:
  explicit LockGuard(Lock& lock) : lock_(&lock) {}
  LockGuard(LockGuard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
  LockGuard& operator=(LockGuard&& other) noexcept {
    if (this != &other) {
      unlock();
      lock_ = std::exchange(other.lock_, nullptr);
    }
    return *this;
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  ~LockGuard() { unlock(); }

  // Releases early.
  void unlock() {
    if (lock_ != nullptr) (std::exchange(lock_, nullptr)->*Release)();
  }

 private:
  Lock* lock_;
};

}  // namespace detail

class Mutex {
  void unlock();

 public:
  using Guard = detail::LockGuard<Mutex, &Mutex::unlock>;

  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  asio::awaitable<Guard> lock();
  bool locked() const { return locked_; }

 private:
  bool locked_ = false;
  detail::WaitQueue waiters_;
};

class RwLock {
  void unlock();
  void unlock_shared();

 public:
  using WriteGuard = detail::LockGuard<RwLock, &RwLock::unlock>;
  using ReadGuard = detail::LockGuard<RwLock, &RwLock::unlock_shared>;

  RwLock() = default;
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  asio::awaitable<WriteGuard> lock();
  asio::awaitable<ReadGuard> lock_shared();

 private:
  bool writing_ = false;
  std::size_t readers_ = 0;
  detail::WaitQueue waiting_writers_;
  detail::WaitQueue waiting_readers_;
};

}  // namespace vx::core
