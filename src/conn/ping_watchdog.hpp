#pragma once
// Watches the server's pings on the /manager connection. While pings come, nothing happens; after
// each 20-second period without one, the watchdog asks the dispatcher (through requests()) to
// re-register the device, and after the fourth such period in a row it ends.
//
// The read pump reports pings with on_ping(); registration ends the watchdog of the previous
// connection with end(). The counters are read and reset by the dispatcher. Hand-offs to a
// watchdog that has already ended complete at once instead of waiting for ever.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <string>

#include "core/chan.hpp"
#include "core/timing.hpp"

namespace vx::conn {

namespace asio = boost::asio;

class PingWatchdog {
 public:
  PingWatchdog(asio::any_io_executor executor, const core::Timing& timing);

  // Starts a watchdog when none is counting, then tells it a ping arrived from `remote`.
  asio::awaitable<void> on_ping(std::string remote);
  // Ends a counting watchdog (registration after a connect).
  asio::awaitable<void> end();

  // Re-registration requests (value 1), taken by the dispatcher.
  core::Chan<int>& requests() { return ping_chan_; }

  // Consecutive periods without a ping.
  int ping_miss() const { return ping_miss_; }
  void reset_ping_miss() { ping_miss_ = 0; }
  // Pings counted by the running watchdog; 0 when none is counting.
  int ping_count() const { return ping_count_; }
  void reset_ping_count() { ping_count_ = 0; }

 private:
  asio::awaitable<void> run(core::Chan<bool> ended);

  asio::any_io_executor executor_;
  const core::Timing& timing_;
  core::Chan<bool> done_;
  core::Chan<std::string> ping_recv_;
  core::Chan<int> ping_chan_;
  // Closed when the current watchdog ends.
  core::Chan<bool> ended_;
  int ping_miss_ = 0;
  int ping_count_ = 0;
};

}  // namespace vx::conn
