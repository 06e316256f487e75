#include "operation_summary.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "core/format.hpp"
#include "events.hpp"

namespace vx::cloudsim {

namespace {

namespace json = boost::json;

// The member as text: a JSON text as it is, another value as JSON, an absent one empty.
std::string text(const json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  if (value == nullptr) return "";
  if (const auto* string = value->if_string()) return std::string(*string);
  return json::serialize(*value);
}

}  // namespace

std::optional<Summary> operation_summary(std::string_view type, std::string_view message_json) {
  json::error_code ec;
  const auto message = json::parse(message_json, ec);
  if (ec || !message.is_object()) return std::nullopt;
  const auto& envelope = message.as_object();
  const auto* data_value = envelope.if_contains("data");
  if (data_value == nullptr || !data_value->is_object()) return std::nullopt;
  const auto& data = data_value->as_object();
  const auto request_id = word(text(envelope, "requestId"));
  if (type == "FirmwareUpdateProgress") {
    return Summary{"PROGRESS", core::format("{} {} {}", request_id, word(text(data, "actionState")),
                                            text(data, "actionStatus"))};
  }
  if (type == "PacketCaptureNotify" ||
      (type == "ExecuteRemoteCommandResponse" && data.contains("status"))) {
    return Summary{"CAPTURE", core::format("{} {} {} {}", request_id, word(text(data, "status")),
                                           word(text(data, "seqId")), text(data, "error"))};
  }
  // The outcome is only in the data's message: both answers carry state Failed either way.
  if (type == "OpenTunnelResponse" || type == "CloseTunnelResponse") {
    return Summary{"TUNNEL", core::format("{} {} {}", request_id,
                                          type == "OpenTunnelResponse" ? "open" : "close",
                                          word(text(data, "message")))};
  }
  if (type == "ExecuteRemoteCommandResponse") {
    return Summary{"EXEC", core::format("{} {} {} {}", request_id, word(text(envelope, "state")),
                                        word(text(data, "stderr")), text(data, "stdout"))};
  }
  return std::nullopt;
}

}  // namespace vx::cloudsim
