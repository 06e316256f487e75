#include "conn/ping_watchdog.hpp"

#include "core/spawn.hpp"
#include "log/log.hpp"

namespace vx::conn {

PingWatchdog::PingWatchdog(asio::any_io_executor executor, const core::Timing& timing)
    : executor_(std::move(executor)), timing_(timing), fsm_(timing.ping_watchdog_period()) {}

void PingWatchdog::on_ping(const std::string& remote) {
  for (const auto& action : fsm_.on(PingWatchdogFsm::Ping{}, Clock::now())) {
    if (const auto* start = std::get_if<PingWatchdogFsm::Start>(&action)) {
      stop_ = core::Chan<bool>();
      core::spawn(executor_, run(stop_, start->deadline), "ping watchdog");
    } else if (const auto* counted = std::get_if<PingWatchdogFsm::Counted>(&action)) {
      log::debugf("WSSCONN : Received Ping message ( %d : [ %s ] ) ", counted->count, remote);
      log::debugf("WSSCONN : PONG sent");
    }
  }
}

void PingWatchdog::end() {
  for (const auto& action : fsm_.on(PingWatchdogFsm::Registered{}, Clock::now())) {
    if (std::holds_alternative<PingWatchdogFsm::Stop>(action)) stop_.close();
  }
}

void PingWatchdog::command_taken() {
  fsm_.on(PingWatchdogFsm::CommandTaken{}, Clock::now());
}

bool PingWatchdog::request_taken() {
  const auto actions = fsm_.on(PingWatchdogFsm::RequestTaken{}, Clock::now());
  return !actions.empty() && std::holds_alternative<PingWatchdogFsm::ReRegister>(actions.front());
}

void PingWatchdog::re_registered() {
  fsm_.on(PingWatchdogFsm::ReRegistered{}, Clock::now());
}

asio::awaitable<void> PingWatchdog::run(core::Chan<bool> stop, Clock::time_point deadline) {
  for (;;) {
    auto woke = co_await core::select(stop.on_recv(), core::after(deadline - Clock::now()));
    // A timer that fired together with the stop belongs to a watchdog that has ended.
    if (woke.index() == 0 || stop.is_closed()) co_return;
    const auto actions = fsm_.on(PingWatchdogFsm::Tick{}, Clock::now());
    bool armed = false;
    for (const auto& action : actions) {
      if (const auto* arm = std::get_if<PingWatchdogFsm::Arm>(&action)) {
        deadline = arm->deadline;
        armed = true;
      } else if (const auto* request = std::get_if<PingWatchdogFsm::Request>(&action)) {
        if (!co_await hand_over(*request, stop)) co_return;
      }
    }
    if (!armed) co_return;
  }
}

asio::awaitable<bool> PingWatchdog::hand_over(PingWatchdogFsm::Request request,
                                              core::Chan<bool> stop) {
  if (request.last) {
    log::debugf("WSSCONN : Ping NOT Recievd [ Fail : disconnect][ %d ]", request.miss);
  } else {
    log::debugf("WSSCONN : Ping NOT Recievd [ Fail : Reconnect][ %d ]", request.miss);
  }
  auto paused = co_await core::select(stop.on_recv(), core::after(timing_.ping_miss_delay()));
  if (paused.index() == 0) co_return false;
  auto handed = co_await core::select(stop.on_recv(), ping_chan_.on_send(1));
  co_return handed.index() == 1;
}

}  // namespace vx::conn
