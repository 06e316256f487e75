#include "agent/services.hpp"

#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>

#include "agent/derived_urls.hpp"
#include "agent/stats_wiring.hpp"
#include "cfgsvc/runtime_config.hpp"
#include "core/spawn.hpp"
#include "localapi/api_service.hpp"
#include "log/log.hpp"
#include "netinfo/link_monitor.hpp"
#include "reload/trigger_reloads.hpp"
#include "vpnrpc/client.hpp"

namespace vx::agent {
namespace {

namespace asio = boost::asio;

constexpr std::int64_t kMinWsTimeout = 10;

// A local API that cannot start is logged by the service; the agent runs on without it.
std::shared_ptr<net::HttpServer> start_local_api(const Foundation& base) {
  auto server = localapi::start_api_service(
      base.io.get_executor(), base.options.api,
      {base.state_file, base.paths.messages_log_file(), base.pool}, base.timing);
  return server ? std::move(*server) : nullptr;
}

std::int64_t clamped_ws_timeout(std::int64_t requested) {
  if (requested >= kMinWsTimeout) return requested;
  log::errorf("Requested WebSocket timeout too small, clamping to %d seconds...", kMinWsTimeout);
  return kMinWsTimeout;
}

DerivedUrls derived_urls(const std::string& manager_url) {
  DerivedUrls urls = derive_urls(manager_url);
  log::debugf("flagFiles: %s", urls.files);
  log::debugf("flagTerm: %s", urls.streams);
  return urls;
}

conn::ConnectionSettings connection_settings(const Foundation& base, std::int64_t ws_timeout) {
  return {base.options.url, base.tls.config, base.timing.scale(std::chrono::seconds(ws_timeout)),
          base.options.ntp_server, &base.pool};
}

sys::SystemParams system_params(const Options& options, std::int64_t ws_timeout) {
  return {options.sn, options.tenant, options.latitude, options.longitude, ws_timeout};
}

asio::awaitable<void> start_configuration(cfgsvc::Config& config, cfg::ConfigFile& store,
                                          files::LogFileCount& log_file_count,
                                          CloudConnectSwitch& cloud_switch) {
  co_await config.start();
  co_await files::init_log_files(store, log_file_count);
  co_await cloud_switch.install();
}

remote::CaptureSettings capture_settings(const Foundation& base) {
  return {base.paths.logs_dir(), base.timing, &remote::filesystem_free_space,
          &remote::capture_running_into};
}

// Images are downloaded into the agent's working directory.
firmware::UpgradeSettings upgrade_settings(const Foundation& base) {
  std::error_code ec;
  auto dir = std::filesystem::current_path(ec);
  return {ec ? std::string(".") : dir.string(), &base.paths};
}

// The schemas load before the file streaming exists; without them every /files request fails.
avro::Codecs& loaded(avro::Codecs& codecs) {
  (void)avro::initialize_schemas(codecs);
  return codecs;
}

std::unique_ptr<files::FileUploader> file_uploader(const Foundation& base, const std::string& url,
                                                   avro::Codecs& codecs,
                                                   files::LogFileCount& log_file_count,
                                                   conn::Connection& connection,
                                                   sys::System& system,
                                                   std::function<std::string()> latest_capture) {
  files::FileSources sources{base.paths, base.tools, log_file_count, std::move(latest_capture)};
  return files::make_file_uploader(base.io.get_executor(), {url, base.tls.config, &base.pool},
                                   loaded(codecs), connection.send(), system, base.timing,
                                   std::move(sources));
}

}  // namespace

Services::Services(const Foundation& base)
    : base_(base),
      local_api_(start_local_api(base)),
      ws_timeout_(clamped_ws_timeout(base.options.ws_timeout)),
      watchdog_(base.io.get_executor(), base.timing),
      link_tools_(core::ToolLimits::from(base.timing), 1),
      connection_(base.io.get_executor(), connection_settings(base, ws_timeout_), base.paths,
                  base.timing, link_tools_, base.state_file, watchdog_),
      system_(sys::make_system(base.io.get_executor(), base.paths, base.tools,
                               system_params(base.options, ws_timeout_),
                               &netinfo::monitor_interface_state)),
      config_(cfgsvc::make_config(
          base.io.get_executor(), base.store, base.paths, base.tools,
          {base.options.sn, base.version.version}, connection_.send(),
          [&paths = base.paths, &tools = base.tools](cfgsvc::ChangedKeys changes,
                                                     cfgsvc::RebootCallback on_reboot) {
            return reload::trigger_reloads(std::move(changes), std::move(on_reboot), paths, tools);
          })),
      bridge_control_(tunnel::make_bridge_control(
          base.io.get_executor(), {base.paths, base.timing, base.options.vpn_password})),
      bridge_host_(
          {vpnrpc::make_connect(base.io.get_executor(), base.options.vpn_password, base.timing),
           *bridge_control_, base.pool, base.timing}),
      tunnel_state_(base.paths.tunnel_state_file(), base.pool),
      tunnels_(base.io.get_executor(), bridge_host_, tunnel_state_, base.state_file,
               connection_.send()),
      statistics_(stats::make_stats(
          base.io.get_executor(), *system_,
          {connection_.after_connect(), connection_.after_disconnect(), connection_.send(),
           connection_.dc_reason()},
          stats_config_access(*config_), gateway_stats_sources(base.paths, base.tools),
          base.state_file, system_->interface_state(),
          [this] { return !base_.options.no_tunnel && bridge_host_.ready(); }, base.paths,
          base.timing)),
      urls_(derived_urls(base.options.url)),
      file_uploader_(file_uploader(base, urls_.files, codecs_, log_file_count_, connection_,
                                   *system_, [this] { return capture_->latest_capture_file(); })),
      shell_(term::make_service(base.io.get_executor(),
                                {urls_.streams, base.tls.certificate_bytes, base.options.insecure,
                                 base.options.sn, &base.pool},
                                base.paths, base.timing, connection_.send())),
      cloud_switch_(base.store, *system_, connection_, base.timing),
      activation_({
          base.store,
          [this] { return config_->lock_for_writing(); },
          [&tools = base.tools, tool = base.paths.cfg_modify()](std::string setting,
                                                                std::string value) {
            return cfgsvc::update_runtime_config(tools, tool, std::move(setting), std::move(value));
          },
          config_->get_activation_info(),
          [this] { return cloud_switch_.verify_cloud_connect(); },
          base.state_file,
          connection_.send(),
      }),
      capture_(
          remote::make_packet_capture(base.io.get_executor(), base.pool, capture_settings(base))),
      remote_commands_(base.state_file, *capture_, connection_.send(),
                       {base.timing.remote_command_time_limit(), base.timing.tool_stop_grace()}),
      firmware_(base.io.get_executor(), *system_, base.pool, upgrade_settings(base),
                connection_.send()),
      gps_(base.options.gps
               ? gps::make_gps_service(base.io.get_executor(), base.paths.gps_device(), base.timing,
                                       [this](double latitude, double longitude,
                                              std::chrono::system_clock::time_point t) {
                                         return config_->set_gps_state(latitude, longitude, t);
                                       })
               : nullptr),
      dispatcher_(base.io.get_executor(), *system_, connection_.send(), connection_.receive(),
                  watchdog_, operations()) {}

Operations Services::operations() {
  Operations table;
  table[msg::MessageType::kGetConfiguration] = [this](conn::IncomingRef r) {
    return config_->get(std::move(r));
  };
  table[msg::MessageType::kSetConfiguration] = [this](conn::IncomingRef r) {
    return config_->set(std::move(r));
  };
  table[msg::MessageType::kGetLogs] = [this](conn::IncomingRef r) {
    return config_->handle_get_logs(std::move(r));
  };
  table[msg::MessageType::kSetTime] = [this](conn::IncomingRef r) {
    return config_->handle_set_time(std::move(r));
  };
  table[msg::MessageType::kSetActivation] = [this](conn::IncomingRef r) {
    return activation_.handle_key_message(std::move(r));
  };
  table[msg::MessageType::kGetStats] = [this](conn::IncomingRef r) {
    return statistics_->send(std::move(r));
  };
  table[msg::MessageType::kGetInitStats] = [this](conn::IncomingRef r) {
    return statistics_->send_init(std::move(r));
  };
  table[msg::MessageType::kOpenFileStreamSession] = [this](conn::IncomingRef r) {
    return file_uploader_->open_session(std::move(r));
  };
  table[msg::MessageType::kCloseFileStreamSession] = [this](conn::IncomingRef r) {
    return file_uploader_->close_session(std::move(r));
  };
  table[msg::MessageType::kOpenRshSession] = [this](conn::IncomingRef r) {
    return shell_->open_session(std::move(r));
  };
  table[msg::MessageType::kStartRshTransfer] = [this](conn::IncomingRef r) {
    return shell_->start_session(std::move(r));
  };
  table[msg::MessageType::kCloseRshSession] = [this](conn::IncomingRef r) {
    return shell_->close_session(std::move(r));
  };
  table[msg::MessageType::kSetTerminalSize] = [this](conn::IncomingRef r) {
    return shell_->set_terminal_size(std::move(r));
  };
  table[msg::MessageType::kReboot] = [this](conn::IncomingRef) -> asio::awaitable<void> {
    co_await system_->reboot();
  };
  table[msg::MessageType::kResetCellStats] = [this](conn::IncomingRef) -> asio::awaitable<void> {
    co_await system_->reset_cell_stats();
  };
  table[msg::MessageType::kExecuteRemoteCommand] = [this](conn::IncomingRef r) {
    return remote_commands_.handle_execute_command(std::move(r));
  };
  table[msg::MessageType::kUpdateFirmware] = [this](conn::IncomingRef r) {
    return firmware_.handle_firmware_upgrade_request(std::move(r));
  };
  for (const auto type : {msg::MessageType::kOpenTunnel, msg::MessageType::kCloseTunnel}) {
    table[type] = [this](conn::IncomingRef r) {
      return tunnels_.handle_tunnel_operation(std::move(r));
    };
  }
  return table;
}

void Services::start() {
  const auto executor = base_.io.get_executor();
  core::spawn(executor, statistics_->start_notifications(), "statistics notifier",
              core::Lifetime::process);
  core::spawn(executor, dispatcher_.start(), "dispatcher", core::Lifetime::process);
  if (gps_) gps_->start();
  // The store's change handlers register in this order: the configuration service, the file
  // streaming, then the cloud-connect switch.
  core::spawn(executor, start_configuration(*config_, base_.store, log_file_count_, cloud_switch_),
              "configuration start-up");
  core::spawn(executor, shell_->run(), "remote shell", core::Lifetime::process);
  const DisconnectActions on_disconnect{[this] { return tunnels_.close_all_tunnels(); },
                                        [this, executor] {
                                          core::spawn(executor, shell_->kill_all_sessions(),
                                                      "kill shell sessions");
                                        }};
  core::spawn(executor, connect_reactions(connection_, dispatcher_, on_disconnect),
              "connect reactions", core::Lifetime::process);
  core::spawn(executor, start_tunnels_then_connect(), "tunnel start-up");
}

asio::awaitable<void> Services::start_tunnels_then_connect() {
  if (base_.options.no_tunnel) {
    log::info("Skipping tunnel setup");
  } else {
    log::info("Setting up SoftEther bridge...");
    auto set_up = co_await bridge_host_.set_up_bridge(base_.options.tunnel_interface_port);
    if (set_up) {
      log::info("SoftEther bridge configured successfully.");
    } else {
      log::errorf("Failed to set up SoftEther bridge: %v", set_up.error());
    }
  }
  co_await tunnels_.init();
  core::spawn(base_.io.get_executor(), connection_.start(), "cloud connection",
              core::Lifetime::process);
}

}  // namespace vx::agent
