#pragma once
// Command-line options of the agent with their environment-variable fallbacks.
//
// Precedence for each option: the command line, then its environment variable when set and not
// empty, then the default. The command line takes "--name=value", "--name value" and, for a
// boolean, "--name" alone (a single dash works too). Parsing stops at the first argument that is
// not an option, or after "--".
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace vx::agent {

struct Options {
  std::string sn;
  std::string db;
  std::string url;
  std::string cert;
  double latitude = 0;
  double longitude = 0;
  std::string tenant;
  std::string api;
  bool insecure = false;
  std::string ini;
  bool version = false;
  // "-h" or "-help" was given: the rest of the command line is not read.
  bool help = false;
  std::string tunnel_interface_port = "eth0";
  bool logstdout = false;
  bool no_tunnel = false;
  bool gps = false;
  std::int64_t ws_timeout = 30;
  // Directory under which every built-in gateway path resolves; "/" on a real gateway.
  std::string root = "/";
  // Host the clock fix asks when the gateway's clock is implausible.
  std::string ntp_server = "pool.ntp.org";
  // Administrator password of the local VPN bridge; empty when it has none. A secret: never
  // logged, never on a child's command line.
  std::string vpn_password;
};

// Reads an environment variable; empty optional when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_environment();

// Parses the arguments after the program name. The error text is what the user sees before the
// usage listing.
Expected<Options> parse_options(const std::vector<std::string_view>& args, const EnvLookup& env);

// Every option with its type, help text and default.
std::string usage_text(std::string_view program);

}  // namespace vx::agent
