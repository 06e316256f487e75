#include "conn/ping_watchdog.hpp"

#include <optional>

#include "core/spawn.hpp"
#include "core/ticker.hpp"
#include "log/log.hpp"

namespace vx::conn {

PingWatchdog::PingWatchdog(asio::any_io_executor executor, const core::Timing& timing)
    : executor_(std::move(executor)), timing_(timing) {
  ended_.close();  // no watchdog yet
}

asio::awaitable<void> PingWatchdog::on_ping(std::string remote) {
  // A watchdog that was just started has not counted its first ping yet: do not start a second.
  if (ping_count_ == 0 && ended_.is_closed()) {
    ended_ = core::Chan<bool>();
    core::spawn(executor_, run(ended_), "ping watchdog");
  }
  auto handed = co_await core::select(ping_recv_.on_send(std::move(remote)), ended_.on_recv());
  // The counters change at the hand-off itself, so that whoever looks next sees them.
  if (handed.index() == 0) {
    ping_miss_ = 0;
    ++ping_count_;
  }
}

asio::awaitable<void> PingWatchdog::end() {
  if (ping_count_ == 0) co_return;
  auto handed = co_await core::select(done_.on_send(true), ended_.on_recv());
  if (handed.index() == 0) ping_count_ = 0;
}

asio::awaitable<void> PingWatchdog::run(core::Chan<bool> ended) {
  std::optional<core::Ticker> ticker;
  ticker.emplace(executor_, timing_.ping_watchdog_period());
  for (;;) {
    auto event =
        co_await core::select(done_.on_recv(), ping_recv_.on_recv(), ticker->ticks().on_recv());
    if (event.index() == 0) break;
    if (event.index() == 1) {
      ticker.emplace(executor_, timing_.ping_watchdog_period());
      log::debugf("WSSCONN : Received Ping message ( %d : [ %s ] ) ", ping_count_,
                  std::get<1>(event).value_or(""));
      log::debugf("WSSCONN : PONG sent");
      continue;
    }
    if (ping_miss_ > 2) {
      log::debugf("WSSCONN : Ping NOT Recievd [ Fail : disconnect][ %d ]", ping_miss_);
      co_await core::sleep_for(timing_.ping_miss_delay());
      co_await ping_chan_.send(1);
      break;
    }
    ++ping_miss_;
    log::debugf("WSSCONN : Ping NOT Recievd [ Fail : Reconnect][ %d ]", ping_miss_);
    co_await core::sleep_for(timing_.ping_miss_delay());
    co_await ping_chan_.send(1);
  }
  ended.close();
}

}  // namespace vx::conn
