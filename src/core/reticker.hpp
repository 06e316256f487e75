#pragma once
// A periodic tick source that can be stopped and restarted with a new period.
//
// One task, spawned on the executor given at construction, owns the state (stopped, running,
// shut down; stopped at first); start(), stop() and shutdown() hand their request to it over
// capacity-0 channels and complete once the task has taken it. While running, a Ticker feeds a
// forwarder task that puts each tick on c() and waits there until it is taken; a slow consumer
// receives ticks late and fewer, never in a burst.
//
// A restart or stop ends the old forwarder even while it waits on c(), but a tick it was already
// handing over may still arrive once after the request was taken.
//
// shutdown() (or destroying the reticker) stops the ticks, closes c() and ends the task; every
// later request returns at once and does nothing. A non-positive interval is ignored: a timer
// with no period would spin.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <variant>

#include "core/chan.hpp"

namespace vx::core {

class Reticker {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Reticker(const asio::any_io_executor& executor);
  ~Reticker();
  Reticker(const Reticker&) = delete;
  Reticker& operator=(const Reticker&) = delete;

  // (Re)starts the ticks with this period, the first one period after the task takes the request.
  asio::awaitable<void> start(Clock::duration interval);
  asio::awaitable<void> stop();
  asio::awaitable<void> shutdown();

  // The ticks (capacity 0); closed at shutdown.
  Chan<Clock::time_point> c() const { return c_; }

 private:
  Chan<Clock::time_point> c_;
  Chan<Clock::duration> start_;
  Chan<std::monostate> stop_;
  Chan<std::monostate> shutdown_;
};

}  // namespace vx::core
