#pragma once
// The registration record the agent sends on /manager after every connect, and again when the
// server's pings stop. Built by the dispatcher's task and then only read by the connection.
#include <boost/json/object.hpp>
#include <string>
#include <string_view>

#include "core/gofmt.hpp"

namespace vx::msg {

inline constexpr std::string_view kClientConnectClass = "com.halvera.ws.common.ClientConnect";
inline constexpr std::string_view kClientReConnectClass = "com.halvera.ws.common.ClientReConnect";

struct ClientConnect {
  std::string cls;                        // "@class": a registration or a re-registration
  std::string client_id;                  // the device's serial number
  boost::json::object client_attributes;  // the system information map

  bool operator==(const ClientConnect&) const = default;
};

// Keys in the wire order @class, clientId, clientAttributes.
boost::json::object to_json(const ClientConnect& record);

// A registration of the device `device_id` with its system information `attrs`.
ClientConnect new_connect(std::string_view device_id, boost::json::object attrs);

// The same as a re-registration.
ClientConnect build_re_connect(std::string_view device_id, boost::json::object attrs);

// Go's %v of the record: field values in braces, with field names for %+v.
void go_render(std::string& out, const ClientConnect& record, const core::GoSpec& spec);

}  // namespace vx::msg
