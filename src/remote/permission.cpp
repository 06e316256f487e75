#include "remote/permission.hpp"

#include <algorithm>
#include <array>

namespace vx::remote {

namespace {

constexpr std::array<std::string_view, 2> kPermanentCommands = {"ping", "tcpdump"};
// Empty for now; each is switched on as a whole by its flag.
constexpr std::array<std::string_view, 0> kReadOnlyCommands = {};
constexpr std::array<std::string_view, 0> kReadWriteCommands = {};

template <class List>
bool holds(const List& list, std::string_view program) {
  return std::find(list.begin(), list.end(), program) != list.end();
}

bool flag_on(const api::InfoMap& map, const std::string& key) {
  const auto found = map.find(key);
  return found != map.end() && found->second == "true";
}

}  // namespace

CommandType get_command_type(std::string_view program) {
  if (holds(kPermanentCommands, program)) return CommandType::kPermanent;
  if (holds(kReadOnlyCommands, program)) return CommandType::kReadOnly;
  if (holds(kReadWriteCommands, program)) return CommandType::kReadWrite;
  return CommandType::kUnknown;
}

PermissionFlags permission_flags(const std::optional<api::InfoMap>& remote_commands) {
  if (!remote_commands) return {};
  return {flag_on(*remote_commands, "roCommandsEnabled"),
          flag_on(*remote_commands, "rwCommandsEnabled")};
}

bool is_allowed(std::string_view program, PermissionFlags flags) {
  switch (get_command_type(program)) {
    case CommandType::kPermanent:
      return true;
    case CommandType::kReadOnly:
      return flags.read_only;
    case CommandType::kReadWrite:
      return flags.read_write;
    case CommandType::kUnknown:
      return false;
  }
  return false;
}

bool is_remote_command_enabled(const api::StateFile& state_file, std::string_view program) {
  const auto info = state_file.read();
  return is_allowed(program, permission_flags(info ? info->remote_commands : std::nullopt));
}

}  // namespace vx::remote
