#include "options.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <string_view>

#include "core/format.hpp"

namespace vx::cloudsim {

const char* const kUsage =
    "usage: vx-cloud --cert server.pem --key server.key [--listen ADDRESS] [--port N]\n"
    "                [--ping-period SECONDS] [--idle-timeout SECONDS]\n"
    "  --listen ADDRESS        address to listen on (default 127.0.0.1)\n"
    "  --port N                TCP port (default 8443; 0 picks a free one)\n"
    "  --cert FILE             PEM certificate chain the server presents (required)\n"
    "  --key FILE              PEM private key of that certificate (required)\n"
    "  --ping-period SECONDS   ping every /manager connection this often (default 0: never)\n"
    "  --idle-timeout SECONDS  drop a connection silent this long (default 0: never)\n"
    "Operator commands are read from standard input; type help for the list.\n";

namespace {

constexpr auto kOptionNames = std::to_array<std::string_view>(
    {"listen", "port", "cert", "key", "ping-period", "idle-timeout"});

bool is_option(std::string_view name) {
  for (auto known : kOptionNames) {
    if (name == known) return true;
  }
  return false;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  std::uint16_t port = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, port);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return port;
}

Expected<void> apply(Options& options, std::string_view name, std::string_view value) {
  auto seconds = [&](Duration& target) -> Expected<void> {
    auto parsed = parse_seconds(value);
    if (!parsed) {
      return fail(core::format("--{} wants seconds between 0 and {}, got \"{}\"", name, kMaxSeconds,
                               value));
    }
    target = *parsed;
    return {};
  };
  if (name == "listen") {
    options.listen = value;
  } else if (name == "port") {
    auto port = parse_port(value);
    if (!port)
      return fail(core::format("--port wants a number from 0 to 65535, got \"{}\"", value));
    options.port = *port;
  } else if (name == "cert") {
    options.cert = value;
  } else if (name == "key") {
    options.key = value;
  } else if (name == "ping-period") {
    return seconds(options.ping_period);
  } else if (name == "idle-timeout") {
    return seconds(options.idle_timeout);
  }
  return {};
}

}  // namespace

Expected<Options> parse_options(std::span<const char* const> args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return options;
    }
    if (!arg.starts_with("--")) return fail(core::format("unexpected argument \"{}\"", arg));
    arg.remove_prefix(2);
    const auto eq = arg.find('=');
    const auto name = arg.substr(0, eq);
    if (!is_option(name)) return fail(core::format("unknown option --{}", name));
    std::string_view value;
    if (eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return fail(core::format("--{} needs a value", name));
    }
    if (auto applied = apply(options, name, value); !applied)
      return tl::unexpected(applied.error());
  }
  if (options.cert.empty() || options.key.empty()) return fail("--cert and --key are required");
  return options;
}

}  // namespace vx::cloudsim
