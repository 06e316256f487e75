#include "core/reticker.hpp"

#include <boost/asio/this_coro.hpp>
#include <optional>
#include <utility>

#include "core/spawn.hpp"
#include "core/ticker.hpp"

namespace vx::core {

namespace {

using TimePoint = Reticker::Clock::time_point;

// Ends when `stop` is closed, also while a tick waits for its consumer, or when `to` is closed.
// `stop` comes first in each select because ready cases win in order: a tick the timer buffered
// before it stopped must not slip out after the stop.
asio::awaitable<void> forward_ticks(Chan<TimePoint> from, Chan<TimePoint> to,
                                    Chan<std::monostate> stop) {
  for (;;) {
    auto tick = co_await select(stop.on_recv(), from.on_recv());
    if (tick.index() != 1 || !std::get<1>(tick)) co_return;
    auto handed = co_await select(stop.on_recv(), to.on_send(*std::get<1>(tick)));
    if (handed.index() != 1 || !std::get<1>(handed)) co_return;
  }
}

// Starts a forwarder from `from` to `to`; closing the returned channel stops it.
Chan<std::monostate> copy_ticks(const asio::any_io_executor& executor, Chan<TimePoint> from,
                                Chan<TimePoint> to) {
  Chan<std::monostate> stop;
  spawn(executor, forward_ticks(std::move(from), std::move(to), stop), "tick forwarder");
  return stop;
}

// The ticks of the running state: the timer and the forwarder that feeds `C` from it.
class Ticking {
 public:
  Ticking(const asio::any_io_executor& executor, Reticker::Clock::duration period,
          const Chan<TimePoint>& to)
      : timer_(executor, period), forwarder_stop_(copy_ticks(executor, timer_.ticks(), to)) {}
  // The timer stops as its member goes.
  ~Ticking() { forwarder_stop_.close(); }
  Ticking(const Ticking&) = delete;
  Ticking& operator=(const Ticking&) = delete;

 private:
  Ticker timer_;
  Chan<std::monostate> forwarder_stop_;
};

// The reticker's task; like the forwarder it holds only channels, never the Reticker object.
asio::awaitable<void> run_reticker(Chan<TimePoint> c, Chan<Reticker::Clock::duration> start,
                                   Chan<std::monostate> stop, Chan<std::monostate> shutdown) {
  const auto executor = co_await asio::this_coro::executor;
  std::optional<Ticking> running;  // empty while stopped
  for (bool live = true; live;) {
    auto request = co_await select(start.on_recv(), stop.on_recv(), shutdown.on_recv());
    switch (request.index()) {
      case 0: {
        const auto interval = *std::get<0>(request);
        if (interval <= Reticker::Clock::duration::zero()) break;
        running.emplace(executor, interval, c);
        break;
      }
      case 1:
        running.reset();
        break;
      default:  // a shutdown request, or the Reticker closing `shutdown` as it goes away
        running.reset();
        live = false;
        break;
    }
  }
  c.close();
  start.close();
  stop.close();
  shutdown.close();
}

}  // namespace

Reticker::Reticker(const asio::any_io_executor& executor) {
  spawn(executor, run_reticker(c_, start_, stop_, shutdown_), "reticker");
}

Reticker::~Reticker() {
  shutdown_.close();
}

asio::awaitable<void> Reticker::start(Clock::duration interval) {
  co_await start_.send(interval);
}

asio::awaitable<void> Reticker::stop() {
  co_await stop_.send(std::monostate());
}

asio::awaitable<void> Reticker::shutdown() {
  co_await shutdown_.send(std::monostate());
}

}  // namespace vx::core
