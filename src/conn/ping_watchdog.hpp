#pragma once
// Watches the server's pings on the /manager connection. While pings come, nothing happens; after
// each 20-second period without one, the watchdog asks the dispatcher (through requests()) to
// re-register the device, and after the fourth such period in a row it ends. The decisions are
// PingWatchdogFsm's; this shell keeps the timer task and the hand-off to the dispatcher.
//
// The read pump reports pings with on_ping(); registration ends the watchdog of the previous
// connection with end(); the connection loop reports each command it took. None of these waits.
// The dispatcher takes requests(), asks request_taken() whether to re-register and reports
// re_registered() once it has.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <string>

#include "conn/ping_watchdog_fsm.hpp"
#include "core/chan.hpp"
#include "core/timing.hpp"

namespace vx::conn {

namespace asio = boost::asio;

class PingWatchdog {
 public:
  PingWatchdog(asio::any_io_executor executor, const core::Timing& timing);

  // A ping arrived from `remote`; its pong is on the way. Starts a watchdog when none counts.
  void on_ping(const std::string& remote);
  // Ends a counting watchdog (registration after a connect).
  void end();
  // The connection loop took a command.
  void command_taken();

  // Re-registration requests (value 1), taken by the dispatcher.
  core::Chan<int>& requests() { return ping_chan_; }
  // The dispatcher took a request: true when it is to send a re-registration, after which it
  // calls re_registered().
  bool request_taken();
  void re_registered();

  // Consecutive periods without a ping.
  int ping_miss() const { return fsm_.ping_miss(); }
  // Pings counted by the watchdog; see PingWatchdogFsm.
  int ping_count() const { return fsm_.ping_count(); }

 private:
  using Clock = PingWatchdogFsm::Clock;

  // The timer task of one watchdog: reports each expiry and hands the requests to the
  // dispatcher, until the machine stops arming it or `stop` is closed.
  asio::awaitable<void> run(core::Chan<bool> stop, Clock::time_point deadline);
  // Waits the short pause before a request, then until the dispatcher takes it; false when
  // `stop` was closed first.
  asio::awaitable<bool> hand_over(PingWatchdogFsm::Request request, core::Chan<bool> stop);

  asio::any_io_executor executor_;
  const core::Timing& timing_;
  PingWatchdogFsm fsm_;
  core::Chan<int> ping_chan_;
  // Closed to end the current timer task.
  core::Chan<bool> stop_;
};

}  // namespace vx::conn
