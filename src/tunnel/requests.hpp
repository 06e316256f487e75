#pragma once
// The cloud's tunnel requests and their answers. Both answers carry state Failed whatever the
// outcome: the cloud reads only the data's "message", "success" or "failed".
#include <string>
#include <vector>

#include "core/error.hpp"
#include "msg/message.hpp"

namespace vx::tunnel {

struct OpenTunnelRequest {
  std::string name;
  bool pdn = false;
  std::vector<std::string> commands;

  bool operator==(const OpenTunnelRequest&) const = default;
};

// "ConnectionName" and "BridgeCommand" texts, "ConnectionType" "pdn" or "sra" (absent: "sra").
// The commands are "BridgeCommand" without its leading and trailing brackets, split at every
// comma. Fails with "invalid data: <reason>".
Expected<OpenTunnelRequest> parse_open_tunnel(const msg::Data& data);

// "ConnectionName", when it is a text.
std::optional<std::string> connection_name(const msg::Data& data);

msg::Message tunnel_response(const msg::Message& request, msg::MessageType type, bool success);

}  // namespace vx::tunnel
