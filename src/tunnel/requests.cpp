#include "tunnel/requests.hpp"

#include <boost/json/object.hpp>
#include <string_view>

#include "msg/constructors.hpp"

namespace vx::tunnel {
namespace {

namespace json = boost::json;

// The text under `key`; empty when absent or not a text.
std::optional<std::string> text_at(const msg::Data& data, std::string_view key) {
  if (!data) return std::nullopt;
  const auto* value = data->if_contains(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string(value->get_string());
}

std::vector<std::string> split_commands(std::string_view text) {
  const auto first = text.find_first_not_of("[]");
  text = first == std::string_view::npos ? std::string_view() : text.substr(first);
  text = text.substr(0, text.find_last_not_of("[]") + 1);
  std::vector<std::string> commands;
  for (;;) {
    const auto comma = text.find(',');
    commands.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return commands;
}

}  // namespace

Expected<OpenTunnelRequest> parse_open_tunnel(const msg::Data& data) {
  auto name = text_at(data, "ConnectionName");
  if (!name) return fail("invalid data: ConnectionName is missing or not a text");
  auto command = text_at(data, "BridgeCommand");
  if (!command) return fail("invalid data: BridgeCommand is missing or not a text");
  bool pdn = false;
  if (data && data->contains("ConnectionType")) {
    auto type = text_at(data, "ConnectionType");
    if (!type) return fail("invalid data: ConnectionType is not a text");
    if (*type == "pdn") {
      pdn = true;
    } else if (*type != "sra") {
      return fail("invalid data: unrecognized tunnel type");
    }
  }
  return OpenTunnelRequest{std::move(*name), pdn, split_commands(*command)};
}

std::optional<std::string> connection_name(const msg::Data& data) {
  return text_at(data, "ConnectionName");
}

msg::Message tunnel_response(const msg::Message& request, msg::MessageType type, bool success) {
  json::object data;
  data["message"] = success ? "success" : "failed";
  return msg::new_error(request, type, std::move(data));
}

}  // namespace vx::tunnel
