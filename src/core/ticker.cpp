#include "core/ticker.hpp"

#include "core/spawn.hpp"

namespace vx::core {

namespace {

asio::awaitable<void> keep_time(Ticker::Clock::duration period,
                                Chan<Ticker::Clock::time_point> ticks, Chan<std::monostate> stop) {
  auto due = Ticker::Clock::now() + period;
  for (;;) {
    auto woken = co_await select(stop.on_recv(), after(due - Ticker::Clock::now()));
    if (woken.index() == 0) co_return;
    auto now = Ticker::Clock::now();
    ticks.try_send(now);  // dropped while the previous tick is still waiting
    // Stay on the period's grid; due times that passed while the loop was busy are skipped.
    due += period * ((now - due) / period + 1);
  }
}

}  // namespace

Ticker::Ticker(const asio::any_io_executor& executor, Clock::duration period) {
  spawn(executor, keep_time(period, ticks_, stop_), "ticker");
}

Ticker::~Ticker() {
  stop();
}

void Ticker::stop() {
  stop_.close();
}

}  // namespace vx::core
