#pragma once
// Every long-lived service of the agent, built once, in start-up order, by the constructor of
// Services. Members are declared in that order, so each is built after what it uses and destroyed
// before it. A new service is one more member, its line in the constructor, its operations in
// operations() and, if it runs a task, its line in start().
#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>

#include "agent/cloud_connect_switch.hpp"
#include "agent/derived_urls.hpp"
#include "agent/dispatcher.hpp"
#include "agent/options.hpp"
#include "agent/version.hpp"
#include "api/state_file.hpp"
#include "avro/codecs.hpp"
#include "cfg/config_file.hpp"
#include "cfgsvc/config_service.hpp"
#include "conn/connection.hpp"
#include "conn/ping_watchdog.hpp"
#include "core/offload.hpp"
#include "core/paths.hpp"
#include "core/timing.hpp"
#include "core/tool_runner.hpp"
#include "files/file_uploader.hpp"
#include "files/log_files.hpp"
#include "firmware/firmware_upgrade.hpp"
#include "gps/gps_service.hpp"
#include "localapi/activation_handler.hpp"
#include "net/http_server.hpp"
#include "net/tls_config.hpp"
#include "remote/packet_capture.hpp"
#include "remote/remote_commands.hpp"
#include "stats/stats.hpp"
#include "sys/system.hpp"
#include "term/service.hpp"
#include "tunnel/bridge.hpp"
#include "tunnel/bridge_control.hpp"
#include "tunnel/service.hpp"
#include "tunnel/state_manager.hpp"

namespace vx::agent {

// What the start-up checks established; the services read it and outlive nothing in it.
struct Foundation {
  boost::asio::io_context& io;
  core::BlockingPool& pool;
  core::ToolRunner& tools;
  const Options& options;
  const VersionInfo& version;
  const core::Paths& paths;
  const core::Timing& timing;
  api::StateFile& state_file;
  const net::TlsSetup& tls;
  cfg::ConfigFile& store;
};

class Services {
 public:
  explicit Services(const Foundation& base);
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // Starts the services' tasks, the cloud connection's loop last. The loop then runs them.
  void start();

 private:
  Operations operations();
  // The bridge's set-up (unless tunnels are off) and the tunnel worker, then the cloud
  // connection: no tunnel request can arrive before the worker runs.
  boost::asio::awaitable<void> start_tunnels_then_connect();

  Foundation base_;
  std::shared_ptr<net::HttpServer> local_api_;
  std::int64_t ws_timeout_;
  conn::PingWatchdog watchdog_;
  // The link's clock check runs its tools apart from the services' runner: a burst of requests
  // queued for tool slots must not hold up a reconnection.
  core::ToolRunner link_tools_;
  conn::Connection connection_;
  std::unique_ptr<sys::System> system_;
  std::unique_ptr<cfgsvc::Config> config_;
  // Tunnels through the local VPN bridge.
  std::unique_ptr<tunnel::BridgeControl> bridge_control_;
  tunnel::BridgeHost bridge_host_;
  tunnel::FileStateManager tunnel_state_;
  tunnel::TunnelService tunnels_;
  std::unique_ptr<stats::Stats> statistics_;
  DerivedUrls urls_;
  // File streaming over /files.
  avro::Codecs codecs_;
  files::LogFileCount log_file_count_;
  std::unique_ptr<files::FileUploader> file_uploader_;
  // Remote shell over /streams.
  std::unique_ptr<term::Service> shell_;
  CloudConnectSwitch cloud_switch_;
  localapi::ActivationHandler activation_;
  // Device operations: remote commands, packet captures, firmware upgrades and, when the GPS
  // option is on, the GPS receiver.
  std::unique_ptr<remote::PacketCapture> capture_;
  remote::RemoteCommands remote_commands_;
  firmware::FirmwareUpgrade firmware_;
  std::unique_ptr<gps::GpsService> gps_;
  Dispatcher dispatcher_;
};

}  // namespace vx::agent
