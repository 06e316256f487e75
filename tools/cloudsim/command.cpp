#include "command.hpp"

#include <array>
#include <boost/json/parse.hpp>
#include <optional>

#include "core/format.hpp"
#include "events.hpp"

namespace vx::cloudsim {

namespace {

struct CommandInfo {
  std::string_view name;
  std::string_view arguments;
  std::string_view meaning;
};

constexpr auto kCommands = std::to_array<CommandInfo>({
    {"devices", "", "list the registered devices"},
    {"send", "<device|*> <text>", "send the text exactly as it stands, as one text frame"},
    {"request", "<device> <Type> [<data-json>]",
     "send a request envelope with a fresh requestId; data is an object or null"},
    {"reboot", "<device>", "request Reboot"},
    {"resetcellstats", "<device>", "request ResetCellStats"},
    {"getconfig", "<device>", "request GetConfiguration"},
    {"setconfig", "<device> <section/key> <value>", "request SetConfiguration of one setting"},
    {"settime", "<device> <date> <time>", "request SetTime, e.g. settime VX1 2024-03-05 07:08:09"},
    {"activate", "<device> <key>", "request SetActivation with the key, state ACTIVATED"},
    {"deactivate", "<device>", "request SetActivation with no key, state NOT_ACTIVATED"},
    {"stats", "<device>", "request GetStats"},
    {"initstats", "<device>", "request GetInitStats"},
    {"upgrade", "<device> <url> [<md5>] [<size>]", "request UpdateFirmware of the image at url"},
    {"exec", "<device> <program> [<arg>...]", "request ExecuteRemoteCommand of the program"},
    {"capture", "<device> <interface> <seconds> [<filter>...]",
     "request ExecuteRemoteCommand of a packet capture (tcpdump)"},
    {"ping", "<device|*> <seconds|off>",
     "change the ping period; * also sets it for later connections"},
    {"drop", "<device>", "abort the TCP connection without a close frame"},
    {"stall", "<device>", "stop reading from and writing to the connection, leaving it open"},
    {"refuse", "", "answer the next WebSocket handshake with 503"},
    {"shell", "<device>", "interactive shell on the device until it logs out"},
    {"tunnel", "open <device> <name> [sra|pdn] <command>[,<command>...] | close <device> <name>",
     "request OpenTunnel with the bridge commands, or CloseTunnel"},
    {"close", "<device>", "close the WebSocket connection with a close frame"},
    {"fetch",
     "<device> logs|capture|<path> [--zip|--stored|--gzip] [-o FILE] [--keep] [--session ID]",
     "fetch a file over /files: zipped (Deflate or stored) or gzipped on request"},
    {"help", "", "show this list"},
    {"quit", "", "stop vx-cloud (so does the end of standard input)"},
});

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Walks a line word by word; what is left after the last word taken stays available as it is.
class Words {
 public:
  explicit Words(std::string_view line) : rest_(line) {}

  std::string_view next() {
    skip_blanks();
    std::size_t end = 0;
    while (end < rest_.size() && !is_blank(rest_[end])) ++end;
    auto word = rest_.substr(0, end);
    rest_.remove_prefix(end);
    return word;
  }

  // The rest of the line after exactly one separator; nothing when there is no separator.
  std::optional<std::string_view> raw_rest() const {
    if (rest_.empty() || !is_blank(rest_.front())) return std::nullopt;
    return rest_.substr(1);
  }

  std::string_view trimmed_rest() {
    skip_blanks();
    auto end = rest_.size();
    while (end > 0 && is_blank(rest_[end - 1])) --end;
    return rest_.substr(0, end);
  }

  bool done() { return trimmed_rest().empty(); }

 private:
  void skip_blanks() {
    while (!rest_.empty() && is_blank(rest_.front())) rest_.remove_prefix(1);
  }
  std::string_view rest_;
};

tl::unexpected<Error> usage(std::string_view name) {
  for (const auto& info : kCommands) {
    if (info.name == name) return fail(core::format("usage: {} {}", info.name, info.arguments));
  }
  return fail(core::format("usage: {}", name));
}

Expected<Command> parse_request(std::string_view name, Words& words) {
  auto target = words.next();
  auto type = words.next();
  if (target.empty() || type.empty()) return usage(name);
  boost::json::value data;
  if (auto text = words.trimmed_rest(); !text.empty()) {
    boost::json::error_code ec;
    data = boost::json::parse(text, ec);
    if (ec || !(data.is_object() || data.is_null())) {
      return fail("request data must be a JSON object or null");
    }
  }
  return RequestCommand{std::string(target), std::string(type), std::move(data)};
}

Expected<Command> parse_ping(std::string_view name, Words& words) {
  auto target = words.next();
  auto period_text = words.next();
  if (target.empty() || period_text.empty() || !words.done()) return usage(name);
  if (period_text == "off") return PingCommand{std::string(target), Duration::zero()};
  auto period = parse_seconds(period_text);
  if (!period) return usage(name);
  return PingCommand{std::string(target), *period};
}

Expected<Command> parse_fetch(std::string_view name, Words& words) {
  FetchCommand fetch;
  fetch.target = std::string(words.next());
  fetch.what = std::string(words.next());
  if (fetch.target.empty() || fetch.what.empty()) return usage(name);
  for (auto option = words.next(); !option.empty(); option = words.next()) {
    if (option == "--zip" || option == "--stored") {
      fetch.archived = true;
      fetch.compressed = option == "--zip";
    } else if (option == "--gzip") {
      fetch.archived = false;
      fetch.compressed = true;
    } else if (option == "--keep") {
      fetch.keep = true;
    } else if (option == "--session") {
      fetch.session = unword(words.next());
      if (fetch.session.empty()) return usage(name);
    } else if (option == "-o") {
      fetch.output = unword(words.next());
      if (fetch.output.empty()) return usage(name);
    } else {
      return usage(name);
    }
  }
  fetch.what = unword(fetch.what);
  return fetch;
}

// "open <device> <name> [sra|pdn] <commands>", the commands separated by commas as the cloud
// sends them, or "close <device> <name>".
Expected<Command> parse_tunnel(std::string_view name, Words& words) {
  using boost::json::object;
  const auto action = words.next();
  const auto target = std::string(words.next());
  const auto connection = std::string(words.next());
  if (target.empty() || connection.empty()) return usage(name);
  if (action == "close") {
    if (!words.done()) return usage(name);
    return RequestCommand{target, "CloseTunnel", object{{"ConnectionName", connection}}};
  }
  if (action != "open") return usage(name);
  auto commands = words.trimmed_rest();
  object data{{"ConnectionName", connection}};
  for (const std::string_view kind : {"sra", "pdn"}) {
    if (commands.starts_with(kind) &&
        (commands.size() == kind.size() || is_blank(commands[kind.size()]))) {
      data["ConnectionType"] = kind;
      commands.remove_prefix(kind.size());
      while (!commands.empty() && is_blank(commands.front())) commands.remove_prefix(1);
    }
  }
  if (commands.empty()) return usage(name);
  data["BridgeCommand"] = core::format("[{}]", commands);
  return RequestCommand{target, "OpenTunnel", std::move(data)};
}

// The operator's shorthands for the common requests; nothing when `name` is none of them.
std::optional<Expected<Command>> parse_shorthand(std::string_view name, Words& words) {
  using boost::json::object;
  const auto target = std::string(words.next());
  auto request = [&](const char* type, boost::json::value data) -> Expected<Command> {
    if (target.empty() || !words.done()) return usage(name);
    return RequestCommand{target, type, std::move(data)};
  };
  if (name == "getconfig") return request("GetConfiguration", nullptr);
  if (name == "stats") return request("GetStats", nullptr);
  if (name == "initstats") return request("GetInitStats", nullptr);
  if (name == "deactivate") {
    return request("SetActivation",
                   object{{"activationKey", ""}, {"activationState", "NOT_ACTIVATED"}});
  }
  if (name == "activate") {
    const auto key = std::string(words.next());
    if (key.empty()) return usage(name);
    return request("SetActivation",
                   object{{"activationKey", key}, {"activationState", "ACTIVATED"}});
  }
  if (name == "settime") {
    const auto date = std::string(words.next());
    const auto time = std::string(words.next());
    if (time.empty()) return usage(name);
    return request("SetTime", object{{"date", date}, {"time", time}});
  }
  if (name == "upgrade") {
    const auto url = std::string(words.next());
    const auto md5 = std::string(words.next());
    const auto size = std::string(words.next());
    if (url.empty()) return usage(name);
    object data{{"secureDownloadUrl", url}};
    if (!md5.empty()) data["downloadMD5"] = md5;
    if (!size.empty()) data["downloadSize"] = size;
    return request("UpdateFirmware", std::move(data));
  }
  if (name == "exec" || name == "capture") {
    boost::json::array cmd;
    if (name == "capture") cmd.emplace_back("tcpdump");
    for (auto word = words.next(); !word.empty(); word = words.next()) cmd.emplace_back(word);
    if (cmd.size() < (name == "capture" ? 3U : 1U)) return usage(name);
    return request("ExecuteRemoteCommand", object{{"cmd", std::move(cmd)}});
  }
  if (name == "setconfig") {
    const auto setting = words.next();
    const auto value = std::string(words.trimmed_rest());
    const auto slash = setting.find('/');
    if (target.empty() || slash == std::string_view::npos) return usage(name);
    return RequestCommand{
        target, "SetConfiguration",
        object{{setting.substr(0, slash), object{{setting.substr(slash + 1), value}}}}};
  }
  return std::nullopt;
}

}  // namespace

Expected<Command> parse_command(std::string_view line) {
  Words words(line);
  const auto name = words.next();
  if (name.empty()) return BlankLine{};
  if (name == "send") {
    auto target = words.next();
    auto text = words.raw_rest();
    if (target.empty() || !text) return usage(name);
    return SendCommand{std::string(target), std::string(*text)};
  }
  if (name == "request") return parse_request(name, words);
  if (name == "fetch") return parse_fetch(name, words);
  if (name == "ping") return parse_ping(name, words);
  if (name == "tunnel") return parse_tunnel(name, words);

  if (name == "reboot" || name == "resetcellstats" || name == "drop" || name == "close" ||
      name == "stall" || name == "shell") {
    auto target = words.next();
    if (target.empty() || !words.done()) return usage(name);
    if (name == "reboot") return RequestCommand{std::string(target), "Reboot", nullptr};
    if (name == "resetcellstats") {
      return RequestCommand{std::string(target), "ResetCellStats", nullptr};
    }
    if (name == "drop") return DropCommand{std::string(target)};
    if (name == "stall") return StallCommand{std::string(target)};
    if (name == "shell") return ShellCommand{std::string(target)};
    return CloseCommand{std::string(target)};
  }

  if (name == "devices" || name == "help" || name == "quit" || name == "refuse") {
    if (!words.done()) return usage(name);
    if (name == "devices") return DevicesCommand{};
    if (name == "refuse") return RefuseCommand{};
    if (name == "help") return HelpCommand{};
    return QuitCommand{};
  }
  if (auto shorthand = parse_shorthand(name, words)) return std::move(*shorthand);
  return UnknownCommand{std::string(name)};
}

std::vector<std::string> help_lines() {
  std::vector<std::string> lines;
  for (const auto& info : kCommands) {
    auto usage_text = info.arguments.empty() ? std::string(info.name)
                                             : core::format("{} {}", info.name, info.arguments);
    lines.push_back(core::format("{:<40} {}", usage_text, info.meaning));
  }
  return lines;
}

}  // namespace vx::cloudsim
