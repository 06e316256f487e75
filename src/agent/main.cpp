// vx-agent: start-up and wiring. Every service is created here, once, in a fixed order; each
// later service takes its place in this sequence and receives its dependencies explicitly.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/url/parse.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "agent/cloud_connect_switch.hpp"
#include "agent/derived_urls.hpp"
#include "agent/dispatcher.hpp"
#include "agent/options.hpp"
#include "agent/primary_mac.hpp"
#include "agent/stats_wiring.hpp"
#include "agent/version.hpp"
#include "api/state_file.hpp"
#include "cfg/config_file.hpp"
#include "cfgsvc/config_service.hpp"
#include "cfgsvc/runtime_config.hpp"
#include "conn/connection.hpp"
#include "conn/ping_watchdog.hpp"
#include "core/offload.hpp"
#include "core/paths.hpp"
#include "core/timing.hpp"
#include "core/tool_runner.hpp"
#include "localapi/activation_handler.hpp"
#include "localapi/api_service.hpp"
#include "log/log.hpp"
#include "log/vpn_log.hpp"
#include "net/tls_config.hpp"
#include "netinfo/link_monitor.hpp"
#include "reload/trigger_reloads.hpp"
#include "settings/default_ini_file.hpp"
#include "settings/ini_files.hpp"
#include "stats/stats.hpp"
#include "sys/system.hpp"

namespace {

using namespace vx;

constexpr std::string_view kModuleName = "Vx-Agent ";
constexpr std::int64_t kMinWsTimeout = 10;

void init_logging(const agent::Options& options) {
  std::optional<log::StdoutOptions> to_stdout;
  if (options.logstdout) to_stdout = log::StdoutOptions{std::string(kModuleName), false};
  log::init_logger(kModuleName, to_stdout, false);
  log::vpn::install_agent_logger();
}

// The refusals print their reason and the usage listing and end the process with status 0, as
// the init scripts expect.
int refuse(std::string_view reason, std::string_view program) {
  std::fputs(std::string(reason).c_str(), stdout);
  std::fputs(agent::usage_text(program).c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

boost::asio::awaitable<void> start_configuration(cfg::Config& config,
                                                 agent::CloudConnectSwitch& cloud_switch) {
  co_await config.start();
  co_await cloud_switch.install();
}

int run(int argc, char** argv) {
  const std::string_view program = argc > 0 ? argv[0] : "vx-agent";
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto env = agent::process_environment();
  auto parsed = agent::parse_options(args, env);
  if (!parsed) {
    std::fprintf(stderr, "%s\n%s", parsed.error().message().c_str(),
                 agent::usage_text(program).c_str());
    return 2;
  }
  agent::Options options = std::move(*parsed);

  init_logging(options);

  const agent::VersionInfo version = agent::version_info();
  if (options.version) {
    std::printf("%s\n", version.to_string().c_str());
    return 0;
  }

  const core::Paths paths(options.root);
  const core::Timing timing = core::Timing::from_setting(std::getenv("AGENT_TIME_SCALE"));
  if (options.ini.empty()) options.ini = paths.default_ini_file();
  if (options.api.empty()) options.api = "unix://" + paths.default_api_socket();

  boost::asio::io_context io(1);
  // Declared after the loop, so that it is destroyed first.
  core::BlockingPool pool;
  // Every gateway tool the services wait for runs through this one runner.
  core::ToolRunner tools(core::ToolLimits::from(timing));

  api::StateFile state_file(paths.agent_info_file());
  state_file.api_init();

  settings::IniFiles ini_files(io.get_executor());
  auto ini = settings::read_ini_file(ini_files, options.ini);
  if (!ini) {
    std::printf("Failed to read ini file, err: %s", ini.error().message().c_str());
    return 0;
  }

  if (options.db.empty() || options.url.empty() || options.cert.empty()) {
    return refuse("Missing required parameters [--cert, --db, --url]\n", program);
  }
  if (options.sn.empty()) options.sn = agent::primary_mac_address();
  if (options.sn.empty()) return refuse("A serial number is required\n", program);

  log::noticef("SERIAL_NUMBER = %s", options.sn);
  log::noticef("AGENT_DB = %s", options.db);
  log::noticef("AGENT_SERVER_URL = %s", options.url);
  log::noticef("LATITUDE = %f", options.latitude);
  log::noticef("LONGITUDE = %f", options.longitude);
  log::noticef("Version = %s", version.to_string());

  if (auto url = boost::urls::parse_uri(options.url); !url) {
    log::errorf("Invalid URL %s: %v", options.url, url.error());
  }

  auto tls = net::get_tls_config(options.cert, options.insecure);
  if (!tls) {
    log::errorf("Invalid TLS configuration: %s", tls.error());
    return 0;
  }

  auto store = cfg::new_config_file(io.get_executor(), paths, timing, tools, options.db);
  if (!store) {
    log::errorf("Failed to open config file %s: %v", options.db, store.error());
    return 0;
  }

  // Failures are logged by the service; the agent runs on without its local API.
  (void)localapi::start_api_service(io.get_executor(), options.api,
                                    {state_file, paths.messages_log_file(), pool});

  if (options.ws_timeout < kMinWsTimeout) {
    log::errorf("Requested WebSocket timeout too small, clamping to %d seconds...", kMinWsTimeout);
    options.ws_timeout = kMinWsTimeout;
  }

  conn::PingWatchdog watchdog(io.get_executor(), timing);
  conn::Connection connection(
      io.get_executor(),
      {options.url, tls->config, timing.scale(std::chrono::seconds(options.ws_timeout)),
       options.ntp_server, &pool},
      paths, timing, tools, state_file, watchdog);

  auto system = sys::make_system(
      io.get_executor(), paths, tools,
      {options.sn, options.tenant, options.latitude, options.longitude, options.ws_timeout},
      &netinfo::monitor_interface_state);

  auto config = cfg::make_config(
      io.get_executor(), **store, paths, tools, {options.sn, version.version}, connection.send(),
      [&paths, &tools](cfg::ChangedKeys changes, cfg::RebootCallback on_reboot) {
        return reload::trigger_reloads(std::move(changes), std::move(on_reboot), paths, tools);
      });

  // Tunnels arrive with the VPN bridge; until then none can be set up.
  constexpr bool kCanSetUpTunnel = false;
  auto statistics = stats::make_stats(io.get_executor(), *system,
                                      {connection.after_connect(), connection.after_disconnect(),
                                       connection.send(), connection.dc_reason()},
                                      agent::stats_config_access(*config),
                                      agent::gateway_stats_sources(paths, tools), state_file,
                                      system->interface_state(), kCanSetUpTunnel, paths, timing);
  boost::asio::co_spawn(io, statistics->start_notifications(), boost::asio::detached);

  const agent::DerivedUrls urls = agent::derive_urls(options.url);
  log::debugf("flagFiles: %s", urls.files);
  log::debugf("flagTerm: %s", urls.streams);

  agent::CloudConnectSwitch cloud_switch(**store, *system, connection, timing);
  localapi::ActivationHandler activation({
      **store,
      [&config] { return config->lock_for_writing(); },
      [&tools, tool = paths.cfg_modify()](std::string setting, std::string value) {
        return cfg::update_runtime_config(tools, tool, std::move(setting), std::move(value));
      },
      config->get_activation_info(),
      [&cloud_switch] { return cloud_switch.verify_cloud_connect(); },
      state_file,
      connection.send(),
  });

  agent::Operations operations;
  operations[msg::MessageType::kGetConfiguration] = [&config](conn::IncomingRef r) {
    return config->get(std::move(r));
  };
  operations[msg::MessageType::kSetConfiguration] = [&config](conn::IncomingRef r) {
    return config->set(std::move(r));
  };
  operations[msg::MessageType::kGetLogs] = [&config](conn::IncomingRef r) {
    return config->handle_get_logs(std::move(r));
  };
  operations[msg::MessageType::kSetTime] = [&config](conn::IncomingRef r) {
    return config->handle_set_time(std::move(r));
  };
  operations[msg::MessageType::kSetActivation] = [&activation](conn::IncomingRef r) {
    return activation.handle_key_message(std::move(r));
  };
  operations[msg::MessageType::kGetStats] = [&statistics](conn::IncomingRef r) {
    return statistics->send(std::move(r));
  };
  operations[msg::MessageType::kGetInitStats] = [&statistics](conn::IncomingRef r) {
    return statistics->send_init(std::move(r));
  };
  operations[msg::MessageType::kReboot] =
      [&system](conn::IncomingRef) -> boost::asio::awaitable<void> { co_await system->reboot(); };
  operations[msg::MessageType::kResetCellStats] =
      [&system](conn::IncomingRef) -> boost::asio::awaitable<void> {
    co_await system->reset_cell_stats();
  };
  agent::Dispatcher dispatcher(io.get_executor(), *system, connection.send(), connection.receive(),
                               watchdog, std::move(operations));
  boost::asio::co_spawn(io, dispatcher.start(), boost::asio::detached);

  // The store's change handlers register in this order: the configuration service, then the
  // cloud-connect switch.
  boost::asio::co_spawn(io, start_configuration(*config, cloud_switch), boost::asio::detached);

  // Tunnels and shell sessions arrive with their services; until then a lost connection leaves
  // nothing to close.
  agent::DisconnectActions on_disconnect{[]() -> boost::asio::awaitable<void> { co_return; },
                                         [] {}};
  boost::asio::co_spawn(io, agent::connect_reactions(connection, dispatcher, on_disconnect),
                        boost::asio::detached);

  // The connection loop owns this thread from here on; the process lives until it is killed.
  boost::asio::co_spawn(io, connection.start(), boost::asio::detached);
  io.run();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return run(argc, argv);
}
