#include "msg/client_connect.hpp"

#include <utility>

#include "msg/record_render.hpp"

namespace vx::msg {

boost::json::object to_json(const ClientConnect& record) {
  boost::json::object out;
  out.reserve(3);
  out.emplace("@class", record.cls);
  out.emplace("clientId", record.client_id);
  out.emplace("clientAttributes", record.client_attributes);
  return out;
}

ClientConnect new_connect(std::string_view device_id, boost::json::object attrs) {
  return ClientConnect{std::string(kClientConnectClass), std::string(device_id), std::move(attrs)};
}

ClientConnect build_re_connect(std::string_view device_id, boost::json::object attrs) {
  return ClientConnect{std::string(kClientReConnectClass), std::string(device_id),
                       std::move(attrs)};
}

void go_render(std::string& out, const ClientConnect& record, const core::GoSpec& spec) {
  RecordRender render(out, spec);
  render.field("Class", record.cls);
  render.field("ClientId", record.client_id);
  render.field("ClientAttributes", record.client_attributes);
  render.close();
}

}  // namespace vx::msg
