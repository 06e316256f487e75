#include "envelope.hpp"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "core/format.hpp"

namespace vx::cloudsim {

namespace json = boost::json;

namespace {

constexpr std::string_view kDeviceMessageClass = "com.vantrex.device.messages.DeviceMessage";

std::string short_class_name(std::string_view full) {
  const auto dot = full.rfind('.');
  return std::string(dot == std::string_view::npos ? full : full.substr(dot + 1));
}

std::string field_text(const json::object& message, std::string_view key) {
  const auto* value = message.if_contains(key);
  if (value == nullptr) return {};
  if (const auto* text = value->if_string()) return std::string(*text);
  return json::serialize(*value);
}

}  // namespace

Expected<ManagerMessage> read_manager_message(std::string_view text) {
  json::error_code ec;
  auto value = json::parse(text, ec);
  if (ec) return fail(core::format("message is not JSON ({})", ec.message()));
  const auto* message = value.if_object();
  if (message == nullptr) return fail("message is not a JSON object");

  const auto* class_value = message->if_contains("@class");
  const auto* class_text = class_value != nullptr ? class_value->if_string() : nullptr;
  if (class_text != nullptr) {
    auto class_name = short_class_name(*class_text);
    if (class_name == "ClientConnect" || class_name == "ClientReConnect") {
      const auto* id_value = message->if_contains("clientId");
      const auto* id = id_value != nullptr ? id_value->if_string() : nullptr;
      if (id == nullptr || id->empty()) {
        return fail(core::format("{} without a clientId text", class_name));
      }
      const auto* attributes = message->if_contains("clientAttributes");
      return Registration{std::string(*id), std::move(class_name),
                          attributes != nullptr ? *attributes : json::value()};
    }
  }
  return Envelope{field_text(*message, "type"), field_text(*message, "state"),
                  field_text(*message, "requestId"), json::serialize(value)};
}

std::string make_request(std::string_view request_id, std::string_view device_id,
                         std::string_view type, const json::value& data) {
  json::object request;
  request["requestId"] = request_id;
  request["deviceId"] = device_id;
  request["type"] = type;
  request["@class"] = kDeviceMessageClass;
  request["state"] = "None";
  request["partial"] = false;
  request["data"] = data;
  return json::serialize(request);
}

}  // namespace vx::cloudsim
