#pragma once
// A periodic timer whose ticks wait for a slow consumer instead of piling up.
//
// A tick falls due every period from construction on and is put on ticks(), a channel of
// capacity 1. While the one buffered tick has not been taken, later ticks are dropped, so a slow
// consumer receives ticks late and fewer, never in a burst. Each tick carries the time it was
// produced. A task spawned on the given executor keeps the time; stop() or destruction ends it.
#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <variant>

#include "core/chan.hpp"

namespace vx::core {

class Ticker {
 public:
  using Clock = std::chrono::steady_clock;

  // `period` must be positive.
  Ticker(const asio::any_io_executor& executor, Clock::duration period);
  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  // Never closed; a tick may still be waiting in it after stop().
  Chan<Clock::time_point> ticks() const { return ticks_; }

  // Idempotent; no tick falls due afterwards.
  void stop();

 private:
  Chan<Clock::time_point> ticks_{1};
  Chan<std::monostate> stop_;
};

}  // namespace vx::core
