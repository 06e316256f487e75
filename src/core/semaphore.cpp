#include "core/semaphore.hpp"

namespace vx::core {

// A permit passes to a woken waiter without ever being counted free, so nobody can take it in
// between; permits are free only while nobody waits.
asio::awaitable<Semaphore::Permit> Semaphore::acquire() {
  if (available_ > 0) {
    --available_;
  } else {
    co_await waiters_.wait();
  }
  co_return Permit(*this);
}

void Semaphore::release() {
  if (!waiters_.wake_one()) ++available_;
}

}  // namespace vx::core
