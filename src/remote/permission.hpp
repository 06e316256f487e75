#pragma once
// Which programs the cloud may run: the permanent ones always, the read-only and read-write ones
// only while the gateway's web interface has switched their flag on in the agent state file.
#include <optional>
#include <string_view>

#include "api/state_file.hpp"

namespace vx::remote {

enum class CommandType : int { kReadOnly = 0, kReadWrite = 1, kPermanent = 2, kUnknown = 3 };

// The class of the first list that names the program (exactly, letter case included).
CommandType get_command_type(std::string_view program);

struct PermissionFlags {
  bool read_only = false;
  bool read_write = false;
};

// The flags of the state file's "RemoteCommands" member: each is on only when it is exactly
// "true". No member means both are off.
PermissionFlags permission_flags(const std::optional<api::InfoMap>& remote_commands);

bool is_allowed(std::string_view program, PermissionFlags flags);

// Reads the state file afresh, so that a flag changed by the web interface counts from the next
// request on. A file that cannot be read leaves both flags off.
bool is_remote_command_enabled(const api::StateFile& state_file, std::string_view program);

}  // namespace vx::remote
