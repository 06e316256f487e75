#pragma once
// A period that every bit of traffic starts again, for keepalives and inactivity limits on
// interactive streams. Noting traffic costs one clock read and no timer operation, so it can be
// done for every message; the waiting side sleeps until the period could have run out and looks
// again.
//
// Like core::Chan, nothing here locks: every call runs on the loop thread.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <variant>

#include "core/chan.hpp"

namespace vx::core {

class QuietPeriod {
 public:
  using Clock = std::chrono::steady_clock;

  // The first period starts now. `period` must be positive.
  explicit QuietPeriod(Clock::duration period);

  // Starts the period again from now.
  void restart() { since_ = Clock::now(); }

  // True once a whole period has passed without a restart(); false as soon as `stop` is closed.
  asio::awaitable<bool> wait(Chan<std::monostate> stop) const;

 private:
  Clock::duration period_;
  Clock::time_point since_;
};

}  // namespace vx::core
