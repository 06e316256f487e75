#include "agent/options.hpp"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <span>

#include "core/gofmt.hpp"

namespace vx::agent {

namespace {

enum class Kind { text, boolean, integer, floating };

struct OptionDef {
  const char* name;
  const char* env;  // nullptr: no environment fallback
  Kind kind;
  const char* help;
  const char* default_text;  // as the usage listing shows it
  std::function<void(Options&, std::string_view)> set_text;
  std::function<void(Options&, bool)> set_bool;
  std::function<void(Options&, std::int64_t)> set_int;
  std::function<void(Options&, double)> set_float;
};

OptionDef text(const char* name, const char* env, const char* help, const char* def,
               std::string Options::*field) {
  return {name, env, Kind::text,
          help, def, [field](Options& o, std::string_view v) { o.*field = std::string(v); },
          {},   {},  {}};
}

OptionDef boolean(const char* name, const char* env, const char* help, bool Options::*field) {
  return {
      name, env, Kind::boolean, help, "false", {}, [field](Options& o, bool v) { o.*field = v; },
      {},   {}};
}

OptionDef floating(const char* name, const char* env, const char* help, double Options::*field) {
  return {name, env, Kind::floating,
          help, "0", {},
          {},   {},  [field](Options& o, double v) { o.*field = v; }};
}

const std::vector<OptionDef>& definitions() {
  static const std::vector<OptionDef> defs = {
      text("sn", "SERIAL_NUMBER", "serial number. If not specified the eth0 MAC Address is used",
           "", &Options::sn),
      text("db", "AGENT_DB", "path to database file", "", &Options::db),
      text("url", "AGENT_SERVER_URL", "gateway URL", "", &Options::url),
      text("cert", "AGENT_TLS_CERT", "path to TLS certificate file in PEM format", "",
           &Options::cert),
      floating("latitude", "LATITUDE", "GPS Latitude", &Options::latitude),
      floating("longitude", "LONGITUDE", "GPS Longitude", &Options::longitude),
      text("tenant", "TENANT_ID", "the owner (account) ID for the device", "", &Options::tenant),
      text("api", "API", "API address", "unix:///var/run/agent.sock", &Options::api),
      boolean("insecure", "INSECURE", "Skip TLS check if set to true", &Options::insecure),
      text("ini", "INI_FILE", "initialization file", "/opt/vantrex/agent/bin/agent_config_test.ini",
           &Options::ini),
      boolean("version", nullptr, "Agent Version Information", &Options::version),
      text("tunnel-interface-port", "TUNNEL_PORT_FOR_DEVICES", "port to be used for tunneling",
           "eth0", &Options::tunnel_interface_port),
      boolean("logstdout", "LOG_STDOUT", "to log everything on std out", &Options::logstdout),
      boolean("no-tunnel", "AGENT_NO_TUNNEL", "don't support tunneling", &Options::no_tunnel),
      boolean("gps", "GPS", "enable GPS", &Options::gps),
      {"ws-timeout",
       "WS_TIMEOUT",
       Kind::integer,
       "WebSocket send/receive timeout (seconds)",
       "30",
       {},
       {},
       [](Options& o, std::int64_t v) { o.ws_timeout = v; },
       {}},
      text("root", "AGENT_ROOT",
           "root directory under which the gateway's files and tools are found", "/",
           &Options::root),
      text("ntp-server", "NTP_SERVER", "time server used when the clock is not set", "pool.ntp.org",
           &Options::ntp_server),
      text("vpn-password", "VPN_PASSWORD", "administrator password of the local VPN bridge", "",
           &Options::vpn_password),
  };
  return defs;
}

std::optional<bool> parse_bool_strict(std::string_view v) {
  for (const char* t : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (v == t) return true;
  }
  for (const char* f : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (v == f) return false;
  }
  return std::nullopt;
}

// Integers as the command line writes them: decimal, or with a 0x / 0 prefix.
std::optional<std::int64_t> parse_int(std::string_view v, int base) {
  if (v.empty()) return std::nullopt;
  std::string s(v);
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(s.c_str(), &end, base);
  if (errno != 0 || end != s.c_str() + s.size() || std::isspace(static_cast<unsigned char>(s[0]))) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(n);
}

std::optional<double> parse_float(std::string_view v) {
  if (v.empty()) return std::nullopt;
  std::string s(v);
  errno = 0;
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  if (errno == ERANGE || end != s.c_str() + s.size() ||
      std::isspace(static_cast<unsigned char>(s[0]))) {
    return std::nullopt;
  }
  return d;
}

// Environment values never fail: a boolean is true only for the listed spellings, a number that
// does not parse is 0.
void apply_env(const OptionDef& def, Options& o, const std::string& value) {
  switch (def.kind) {
    case Kind::text:
      def.set_text(o, value);
      break;
    case Kind::boolean:
      def.set_bool(o, parse_bool_strict(value).value_or(false));
      break;
    case Kind::integer:
      def.set_int(o, parse_int(value, 10).value_or(0));
      break;
    case Kind::floating:
      def.set_float(o, parse_float(value).value_or(0));
      break;
  }
}

Expected<void> apply_arg(const OptionDef& def, Options& o, std::string_view value) {
  auto invalid = [&](const char* why) {
    return fail(core::gofmt("invalid value %q for flag -%s: %s", value, def.name, why));
  };
  switch (def.kind) {
    case Kind::text:
      def.set_text(o, value);
      return {};
    case Kind::boolean: {
      auto b = parse_bool_strict(value);
      if (!b) return invalid("parse error");
      def.set_bool(o, *b);
      return {};
    }
    case Kind::integer: {
      auto n = parse_int(value, 0);
      if (!n) return invalid("parse error");
      def.set_int(o, *n);
      return {};
    }
    case Kind::floating: {
      auto d = parse_float(value);
      if (!d) return invalid("parse error");
      def.set_float(o, *d);
      return {};
    }
  }
  return {};
}

const OptionDef* find(std::string_view name) {
  for (const auto& def : definitions()) {
    if (name == def.name) return &def;
  }
  return nullptr;
}

}  // namespace

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before any thread
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

Expected<Options> parse_options(const std::vector<std::string_view>& args, const EnvLookup& env) {
  Options o;
  for (const auto& def : definitions()) {
    if (def.env == nullptr) continue;
    auto value = env(def.env);
    if (value && !value->empty()) apply_env(def, o, *value);
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // first non-option ends the options
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name.empty()) break;  // "--" ends the options
    if (name[0] == '-' || name[0] == '=') return fail(core::gofmt("bad flag syntax: %s", arg));
    std::optional<std::string_view> value;
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const OptionDef* def = find(name);
    if (def == nullptr && (name == "help" || name == "h")) {
      o.help = true;
      return o;
    }
    if (def == nullptr) return fail(core::gofmt("flag provided but not defined: -%s", name));
    if (def->kind == Kind::boolean && !value) {
      def->set_bool(o, true);
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) return fail(core::gofmt("flag needs an argument: -%s", name));
      value = args[++i];
    }
    if (auto applied = apply_arg(*def, o, *value); !applied) return tl::unexpected(applied.error());
  }
  return o;
}

std::string usage_text(std::string_view program) {
  std::string out = core::gofmt("Usage of %s:\n", program);
  for (const auto& def : definitions()) {
    const char* type = "";
    switch (def.kind) {
      case Kind::text:
        type = " string";
        break;
      case Kind::integer:
        type = " int";
        break;
      case Kind::floating:
        type = " float";
        break;
      case Kind::boolean:
        break;
    }
    out += core::gofmt("  -%s%s\n    \t%s", def.name, type, def.help);
    const std::string_view d = def.default_text;
    if (def.kind == Kind::text && !d.empty()) {
      out += core::gofmt(" (default %q)", d);
    } else if (def.kind != Kind::text && d != "0" && d != "false") {
      out += core::gofmt(" (default %s)", d);
    }
    if (def.env != nullptr) out += core::gofmt(" [$%s]", def.env);
    out += '\n';
  }
  return out;
}

}  // namespace vx::agent
