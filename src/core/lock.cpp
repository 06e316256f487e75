#include "core/lock.hpp"

namespace vx::core {

namespace detail {

asio::awaitable<void> WaitQueue::wait() {
  Chan<Turn> turn(1);
  waiters_.push_back(turn);
  co_await turn.recv();
}

bool WaitQueue::wake_one() {
  if (waiters_.empty()) return false;
  Turn turn;
  waiters_.front().try_send(turn);
  waiters_.pop_front();
  return true;
}

}  // namespace detail

// The lock passes to a woken waiter without ever being free, so nobody can take it in between.
asio::awaitable<Mutex::Guard> Mutex::lock() {
  if (locked_) {
    co_await waiters_.wait();
  } else {
    locked_ = true;
  }
  co_return Guard(*this);
}

void Mutex::unlock() {
  if (!waiters_.wake_one()) locked_ = false;
}

asio::awaitable<RwLock::WriteGuard> RwLock::lock() {
  if (writing_ || readers_ > 0) {
    co_await waiting_writers_.wait();
  } else {
    writing_ = true;
  }
  co_return WriteGuard(*this);
}

asio::awaitable<RwLock::ReadGuard> RwLock::lock_shared() {
  if (writing_ || !waiting_writers_.empty()) {
    co_await waiting_readers_.wait();
  } else {
    ++readers_;
  }
  co_return ReadGuard(*this);
}

// Woken waiters are counted in before they run, as the holders they already are.
void RwLock::unlock() {
  writing_ = false;
  if (!waiting_readers_.empty()) {
    readers_ += waiting_readers_.size();
    while (waiting_readers_.wake_one()) {
    }
  } else if (waiting_writers_.wake_one()) {
    writing_ = true;
  }
}

void RwLock::unlock_shared() {
  if (--readers_ == 0 && waiting_writers_.wake_one()) writing_ = true;
}

}  // namespace vx::core
