#pragma once
// The operator's commands, one per line on standard input, parsed without side effects.
#include <boost/json/value.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "fetch.hpp"
#include "seconds.hpp"

namespace vx::cloudsim {

// The target every command with a device takes: a clientId, a connection id ("c3"), or for send
// and ping "*", every /manager connection.
inline constexpr std::string_view kAllDevices = "*";

struct BlankLine {};
struct UnknownCommand {
  std::string name;
};
struct HelpCommand {};
struct DevicesCommand {};
struct SendCommand {
  std::string target;
  std::string text;  // exactly as typed after the one space that follows the target
};
struct RequestCommand {
  std::string target;
  std::string type;
  boost::json::value data;  // object or null
};
struct PingCommand {
  std::string target;
  Duration period;  // zero: no pings
};
struct DropCommand {
  std::string target;
};
struct CloseCommand {
  std::string target;
};
struct StallCommand {
  std::string target;
};
struct RefuseCommand {};
struct ShellCommand {
  std::string target;
};
struct QuitCommand {};

using Command = std::variant<BlankLine, UnknownCommand, HelpCommand, DevicesCommand, SendCommand,
                             RequestCommand, PingCommand, DropCommand, CloseCommand, StallCommand,
                             RefuseCommand, ShellCommand, QuitCommand, FetchCommand>;

// A known command with wrong arguments fails with its usage text.
Expected<Command> parse_command(std::string_view line);

// One line per command: name, arguments and what it does.
std::vector<std::string> help_lines();

}  // namespace vx::cloudsim
