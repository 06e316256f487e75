#include "msg/message.hpp"

#include <boost/json/value.hpp>

#include "msg/record_render.hpp"

namespace vx::msg {

boost::json::object to_json(const Message& message) {
  boost::json::object out;
  out.reserve(7);
  out.emplace("requestId", message.request_id);
  out.emplace("deviceId", message.device_id);
  out.emplace("type", to_string(message.type));
  out.emplace("@class", message.cls);
  out.emplace("state", to_string(message.state));
  out.emplace("partial", message.partial);
  if (message.data) {
    out.emplace("data", *message.data);
  } else {
    out.emplace("data", nullptr);
  }
  return out;
}

void go_render(std::string& out, const Message& message, const core::GoSpec& spec) {
  const boost::json::object no_data;
  RecordRender record(out, spec);
  record.field("RequestId", message.request_id);
  record.field("DeviceId", message.device_id);
  record.field("Type", message.type);
  record.field("Class", message.cls);
  record.field("State", message.state);
  record.field("Partial", message.partial);
  record.field("Data", message.data ? *message.data : no_data);
  record.close();
}

}  // namespace vx::msg
