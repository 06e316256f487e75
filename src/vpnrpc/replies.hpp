#pragma once
// What the admin operations make of the bridge's replies. Each check that fails names what was
// wrong ("different length", "not a boolean value", ...) inside "invalid response: ...".
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "vpnrpc/api.hpp"
#include "vpnrpc/pack.hpp"

namespace vx::vpnrpc {

Expected<std::vector<Link>> links_from(const Response& reply);
Expected<std::map<std::uint16_t, bool>> listeners_from(const Response& reply);
Expected<std::vector<Bridge>> bridges_from(const Response& reply);
Expected<std::int32_t> flush_result_from(const Response& reply);
// The texts of "Name", in order (sessions, users).
Expected<std::vector<std::string>> names_from(const Response& reply);
Expected<std::map<std::string, std::string>> user_stats_from(const Response& reply);
// Every element with its values rendered as text.
ElementMap elements_from(const Response& reply);

// The calls that make the listener set equal to the wanted ports, all enabled.
struct ListenerStep {
  enum class Action { enable, create, remove } action;
  std::uint16_t port;
  bool operator==(const ListenerStep&) const = default;
};
std::vector<ListenerStep> listener_steps(std::map<std::uint16_t, bool> current,
                                         const std::vector<std::uint16_t>& wanted);

}  // namespace vx::vpnrpc
