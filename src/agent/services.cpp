#include "agent/services.hpp"

#include <utility>

#include "agent/derived_urls.hpp"
#include "agent/stats_wiring.hpp"
#include "cfgsvc/runtime_config.hpp"
#include "core/spawn.hpp"
#include "localapi/api_service.hpp"
#include "log/log.hpp"
#include "netinfo/link_monitor.hpp"
#include "reload/trigger_reloads.hpp"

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

asio::awaitable<void> start_configuration(cfgsvc::Config& config,
                                          CloudConnectSwitch& cloud_switch) {
  co_await config.start();
  co_await cloud_switch.install();
}

// Tunnels arrive with the VPN bridge; until then none can be set up.
constexpr bool kCanSetUpTunnel = false;

}  // namespace

Services::Services(const Foundation& base)
    : base_(base),
      local_api_(start_local_api(base)),
      ws_timeout_(clamped_ws_timeout(base.options.ws_timeout)),
      watchdog_(base.io.get_executor(), base.timing),
      connection_(base.io.get_executor(), connection_settings(base, ws_timeout_), base.paths,
                  base.timing, base.tools, base.state_file, watchdog_),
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
      statistics_(stats::make_stats(
          base.io.get_executor(), *system_,
          {connection_.after_connect(), connection_.after_disconnect(), connection_.send(),
           connection_.dc_reason()},
          stats_config_access(*config_), gateway_stats_sources(base.paths, base.tools),
          base.state_file, system_->interface_state(), kCanSetUpTunnel, base.paths, base.timing)),
      urls_(derived_urls(base.options.url)),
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
  return table;
}

void Services::start() {
  const auto executor = base_.io.get_executor();
  core::spawn(executor, statistics_->start_notifications(), "statistics notifier",
              core::Lifetime::process);
  core::spawn(executor, dispatcher_.start(), "dispatcher", core::Lifetime::process);
  // The store's change handlers register in this order: the configuration service, then the
  // cloud-connect switch.
  core::spawn(executor, start_configuration(*config_, cloud_switch_), "configuration start-up");
  core::spawn(executor, shell_->run(), "remote shell", core::Lifetime::process);
  // Tunnels arrive with their service; until then a lost connection leaves none to close.
  const DisconnectActions on_disconnect{[]() -> asio::awaitable<void> { co_return; },
                                        [this, executor] {
                                          core::spawn(executor, shell_->kill_all_sessions(),
                                                      "kill shell sessions");
                                        }};
  core::spawn(executor, connect_reactions(connection_, dispatcher_, on_disconnect),
              "connect reactions", core::Lifetime::process);
  core::spawn(executor, connection_.start(), "cloud connection", core::Lifetime::process);
}

}  // namespace vx::agent
