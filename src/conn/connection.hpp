#pragma once
// The agent's one control connection to the cloud: a TLS WebSocket to the /manager URL.
//
// start() is the connection loop; it runs for the life of the process and acts on the commands
// of cloud_connect() ("connect", "disconnect"), which the cloud-connect switch sends. While
// enabled, the connection is rebuilt 10 seconds after every failed attempt and at once after an
// established connection fails.
//
// Every service puts its outgoing records on send(); the current write pump writes each as one
// text frame, and while no connection is up senders wait. Incoming envelopes are decoded by the
// read pump and put on receive() (capacity 256), whose single consumer is the dispatcher.
// after_connect() is notified after every connect; after_disconnect() after an established
// connection fails (not after a "disconnect" command).
//
// What happens next is LinkFsm's decision; the coroutines here (the loop, a connection sequence,
// the read and write pumps of each link) only turn what they saw into its events and carry out
// the actions it answers.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "api/state_file.hpp"
#include "conn/disconnect_reason.hpp"
#include "conn/link_fsm.hpp"
#include "conn/ping_watchdog.hpp"
#include "conn/rate_limited_log.hpp"
#include "core/chan.hpp"
#include "core/notifier.hpp"
#include "core/offload.hpp"
#include "core/paths.hpp"
#include "core/timing.hpp"
#include "core/tool_runner.hpp"
#include "msg/message.hpp"
#include "msg/outgoing.hpp"
#include "net/tls_config.hpp"

namespace vx::net {
class WsStream;
}

namespace vx::conn {

namespace asio = boost::asio;

using OutgoingRef = std::shared_ptr<const msg::Outgoing>;
using IncomingRef = std::shared_ptr<const msg::Message>;

struct ConnectionSettings {
  std::string url;
  std::shared_ptr<const net::TlsConfig> tls;
  // Read deadline: nothing received, not even a ping, for this long gives the connection up.
  std::chrono::steady_clock::duration timeout;
  // Asked with "ntpdate -s" when the gateway's clock is not plausible.
  std::string ntp_server;
  // Where the server's name is looked up.
  core::BlockingPool* resolver_pool = nullptr;
};

class Connection {
 public:
  // The clock check's date and ntpdate run through `tools`.
  Connection(const asio::any_io_executor& executor, ConnectionSettings settings,
             const core::Paths& paths, const core::Timing& timing, core::ToolRunner& tools,
             api::StateFile& state_file, PingWatchdog& watchdog);

  asio::awaitable<void> start();

  core::Chan<OutgoingRef>& send() { return send_; }
  core::Chan<IncomingRef>& receive() { return receive_; }
  core::Chan<std::string>& cloud_connect() { return cloud_connect_; }
  core::Notifier& after_connect() { return after_connect_; }
  core::Notifier& after_disconnect() { return after_disconnect_; }
  const DisconnectReason& dc_reason() const { return link_.dc_reason(); }

  // Reports the connection state (and, when given, the activation status with an empty key) to
  // the agent state file, and completes once it is written. A repeated connection state is not
  // written again.
  asio::awaitable<void> connection_state(std::string state,
                                         std::optional<std::string> activation_status = {});

 private:
  LinkFsm::Actions feed(const LinkFsm::Event& event);
  // Carries out the actions that do not steer the caller: state reports, notifications, the
  // write pump's end signal, and starting the pumps on or dropping `ws`, the caller's socket.
  asio::awaitable<void> perform(const LinkFsm::Actions& actions,
                                const std::shared_ptr<net::WsStream>& ws);
  // The clock check, then connect attempts every 10 seconds until one succeeds or the machine
  // gives the sequence up.
  asio::awaitable<void> run_sequence(LinkFsm::Id sequence);
  asio::awaitable<Expected<std::shared_ptr<net::WsStream>>> connect();
  asio::awaitable<void> read_pump(std::shared_ptr<net::WsStream> ws, LinkFsm::Id link);
  asio::awaitable<void> write_pump(std::shared_ptr<net::WsStream> ws, LinkFsm::Id link,
                                   core::Chan<bool> disconnect);
  void touch(const std::string& path, const char* failure_format) const;
  void end_writer(bool by_command);

  asio::any_io_executor executor_;
  ConnectionSettings settings_;
  const core::Paths& paths_;
  const core::Timing& timing_;
  core::ToolRunner& tools_;
  api::StateFile& state_file_;
  PingWatchdog& watchdog_;
  RateLimitedLog limited_;

  core::Chan<OutgoingRef> send_;
  core::Chan<IncomingRef> receive_{256};
  core::Chan<std::string> cloud_connect_{1};
  core::Notifier after_connect_;
  core::Notifier after_disconnect_;
  LinkFsm link_;
  // Closed to end the current link's write pump; empty while no link is current.
  std::optional<core::Chan<bool>> disconnect_;
  std::string last_state_;
};

}  // namespace vx::conn
