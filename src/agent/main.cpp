// vx-agent: start-up. The checks run in a fixed order and may end the process; then every service
// is built (services.hpp) and the loop runs them until the process is killed.
#include <boost/asio/io_context.hpp>
#include <boost/url/parse.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/options.hpp"
#include "agent/primary_mac.hpp"
#include "agent/services.hpp"
#include "agent/version.hpp"
#include "api/state_file.hpp"
#include "cfg/config_file.hpp"
#include "core/offload.hpp"
#include "core/paths.hpp"
#include "core/timing.hpp"
#include "core/tool_runner.hpp"
#include "log/log.hpp"
#include "log/vpn_log.hpp"
#include "net/tls_config.hpp"
#include "settings/default_ini_file.hpp"
#include "settings/ini_files.hpp"

namespace {

using namespace vx;

constexpr std::string_view kModuleName = "Vx-Agent ";

// Once, before anything else: a write to a vanished peer or child fails that one write instead of
// ending the agent. Children get the default disposition back when they are started.
void set_up_process() {
  std::signal(SIGPIPE, SIG_IGN);
}

// The options, or the exit status when the command line ends the process: a malformed one (2,
// with the usage on standard error) or a request for help (0, the usage on standard output).
std::variant<agent::Options, int> read_command_line(std::string_view program, int argc,
                                                    char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = agent::parse_options(args, agent::process_environment());
  if (!parsed) {
    std::fprintf(stderr, "%s\n%s", parsed.error().message().c_str(),
                 agent::usage_text(program).c_str());
    return 2;
  }
  if (parsed->help) {
    std::fputs(agent::usage_text(program).c_str(), stdout);
    return 0;
  }
  return std::move(*parsed);
}

void init_logging(const agent::Options& options) {
  std::optional<log::StdoutOptions> to_stdout;
  if (options.logstdout) to_stdout = log::StdoutOptions{std::string(kModuleName), false};
  log::init_logger(kModuleName, to_stdout, false,
                   log::SyslogOptions{.socket_path = core::Paths(options.root).syslog_socket()});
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

// The required options and the serial number; the exit status when one is missing.
std::optional<int> check_required(agent::Options& options, std::string_view program) {
  if (options.db.empty() || options.url.empty() || options.cert.empty()) {
    return refuse("Missing required parameters [--cert, --db, --url]\n", program);
  }
  if (options.sn.empty()) options.sn = agent::primary_mac_address();
  if (options.sn.empty()) return refuse("A serial number is required\n", program);
  return std::nullopt;
}

void log_settings(const agent::Options& options, const agent::VersionInfo& version) {
  log::noticef("SERIAL_NUMBER = %s", options.sn);
  log::noticef("AGENT_DB = %s", options.db);
  log::noticef("AGENT_SERVER_URL = %s", options.url);
  log::noticef("LATITUDE = %f", options.latitude);
  log::noticef("LONGITUDE = %f", options.longitude);
  log::noticef("Version = %s", version.to_string());
  if (auto url = boost::urls::parse_uri(options.url); !url) {
    log::errorf("Invalid URL %s: %v", options.url, url.error());
  }
}

int run(agent::Options options, std::string_view program) {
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

  api::StateFile state_file(paths.agent_info_file(), pool);
  state_file.api_init();

  settings::IniFiles ini_files(io.get_executor());
  if (auto ini = settings::read_ini_file(ini_files, options.ini); !ini) {
    std::printf("Failed to read ini file, err: %s", ini.error().message().c_str());
    return 0;
  }

  if (auto refused = check_required(options, program)) return *refused;
  log_settings(options, version);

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

  agent::Services services(
      {io, pool, tools, options, version, paths, timing, state_file, *tls, **store});
  services.start();
  io.run();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Services turn their failures into errors; what still escapes ends the agent with a line
  // saying so, rather than an abort without one.
  try {
    set_up_process();
    const std::string_view program = argc > 0 ? argv[0] : "vx-agent";
    auto command_line = read_command_line(program, argc, argv);
    if (const int* status = std::get_if<int>(&command_line)) return *status;
    // Read once; the bridge's programs and every other child would otherwise inherit it.
    ::unsetenv("VPN_PASSWORD");
    return run(std::move(std::get<agent::Options>(command_line)), program);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vx-agent: %s\n", e.what());
  } catch (...) {
    std::fputs("vx-agent: unknown exception\n", stderr);
  }
  return 1;
}
