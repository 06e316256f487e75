#pragma once
// The /manager envelope: every request from the cloud and every answer and notification of the
// agent. Incoming envelopes are decoded by the connection's read pump and then only read by the
// handler task that serves them; outgoing ones are built by one task (see constructors.hpp),
// handed to the connection and not changed afterwards.
#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/gofmt.hpp"
#include "msg/message_state.hpp"
#include "msg/message_type.hpp"

namespace vx::msg {

// Class label of every envelope the agent writes.
inline constexpr std::string_view kDeviceMessageClass = "com.vantrex.device.messages.DeviceMessage";

// The payload of an envelope: an object, or no payload at all, which is written as null (an
// empty object is written as {}). Numbers in a decoded payload are doubles at every depth.
using Data = std::optional<boost::json::object>;

struct Message {
  std::string request_id;  // chosen by the cloud; copied into every answer; empty in notifications
  std::string device_id;   // copied from the request in answers; the serial number in notifications
  MessageType type{};
  std::string cls;  // "@class"
  MessageState state{};
  bool partial = false;  // more answers to the same request follow
  Data data;

  bool operator==(const Message&) const = default;
};

// All seven keys, always, in the wire order requestId, deviceId, type, @class, state, partial,
// data.
boost::json::object to_json(const Message& message);

// Decodes one received frame. Missing keys keep their empty values and unknown keys are ignored,
// as is null for a text, `partial` or `data`. A value of the wrong JSON kind fails the whole
// decode; a `type` or `state` that is not a JSON text fails with
// "type should be a string; got [<the value's bytes in decimal>]".
Expected<Message> from_json(std::string_view text);

// Go's %v of the record: its field values in braces, with field names for %+v; no payload shows
// as map[].
void go_render(std::string& out, const Message& message, const core::GoSpec& spec);

}  // namespace vx::msg
