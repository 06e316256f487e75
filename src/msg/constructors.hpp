#pragma once
// The one rule for answers and notifications on /manager. An answer carries its request's
// requestId and deviceId unchanged and one of Completed, Failed or Pending; every answer but the
// last to a request is Pending with `partial` set. A notification tied to no request has an
// empty requestId, the serial number as deviceId and state Completed.
#include <string_view>

#include "msg/message.hpp"

namespace vx::msg {

// The final, successful answer to `request`.
Message new_response(const Message& request, MessageType type, Data data);

// The final answer to a failed `request`; `data` says why, usually under "message".
Message new_error(const Message& request, MessageType type, Data data);

// An intermediate answer to `request`; more answers follow.
Message new_partial(const Message& request, MessageType type, Data data);

// A notification from the device `device_id`.
Message new_notify(std::string_view device_id, MessageType type, Data data);

}  // namespace vx::msg
