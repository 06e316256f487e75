#pragma once
// The statistics notifier: sends the device's statistics reports to the cloud while the
// connection is up (an initial report shortly after each connect, then a periodic report every
// configured period and whenever the agent is activated or a network interface changes state),
// answers GetStats and GetInitStats, and reports a watchdog fault recorded by the gateway once
// per process, shortly after the first connect.
//
// Start-up makes the one notifier and runs start_notifications() on a task of its own; the
// dispatcher calls send() for GetStats and send_init() for GetInitStats. Every message goes on
// the connection's send channel and waits there until the connection's writer takes it.
//
// Each connect starts one periodic loop, which owns a reticker and a configuration-change
// handler for its lifetime; the disconnect after it, or the next connect if the connection was
// ended without a disconnect event, stops it. Everything runs on the loop thread.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>

#include "api/state_file.hpp"
#include "conn/connection.hpp"
#include "conn/disconnect_reason.hpp"
#include "core/chan.hpp"
#include "core/notifier.hpp"
#include "core/paths.hpp"
#include "core/timing.hpp"
#include "stats/config_access.hpp"
#include "stats/stats_sources.hpp"
#include "sys/system.hpp"

namespace vx::stats {

// The parts of the cloud connection the notifier uses; they belong to the connection, which
// outlives the notifier.
struct ConnectionLink {
  core::Notifier& after_connect;
  core::Notifier& after_disconnect;
  core::Chan<conn::OutgoingRef> send;
  const conn::DisconnectReason& dc_reason;
};

class Stats {
 public:
  virtual ~Stats() = default;

  // Answer GetStats with StatsNotify and GetInitStats with InitStatsNotify, carrying the
  // request's identifiers and a report built now.
  virtual boost::asio::awaitable<void> send(conn::IncomingRef request) = 0;
  virtual boost::asio::awaitable<void> send_init(conn::IncomingRef request) = 0;

  // The connection watcher; runs until the connection's notifiers are stopped, and then stops
  // the running periodic loop.
  virtual boost::asio::awaitable<void> start_notifications() = 0;
  // Stops the running periodic loop, if any; it ends at its next wait.
  virtual void stop_notifications() = 0;
};

// `interface_state_change` delivers a value for every network interface state change (from
// sys::System::interface_state()); `allow_tunnel` says, at each report, whether tunnels can be
// opened: tunnels are on and the VPN bridge was set up.
// The tasks run on `executor`. Everything given by reference outlives the notifier.
std::unique_ptr<Stats> make_stats(boost::asio::any_io_executor executor, sys::System& system,
                                  ConnectionLink connection, ConfigAccess config,
                                  StatsSources sources, api::StateFile& state_file,
                                  core::Chan<bool> interface_state_change,
                                  std::function<bool()> allow_tunnel, const core::Paths& paths,
                                  const core::Timing& timing);

}  // namespace vx::stats
