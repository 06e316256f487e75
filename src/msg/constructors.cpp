#include "msg/constructors.hpp"

#include <string>
#include <utility>

namespace vx::msg {

namespace {

Message answer(const Message& request, MessageType type, MessageState state, bool partial,
               Data data) {
  return Message{
      request.request_id, request.device_id, type, std::string(kDeviceMessageClass), state, partial,
      std::move(data)};
}

}  // namespace

Message new_response(const Message& request, MessageType type, Data data) {
  return answer(request, type, MessageState::kCompleted, false, std::move(data));
}

Message new_error(const Message& request, MessageType type, Data data) {
  return answer(request, type, MessageState::kFailed, false, std::move(data));
}

Message new_partial(const Message& request, MessageType type, Data data) {
  return answer(request, type, MessageState::kPending, true, std::move(data));
}

Message new_notify(std::string_view device_id, MessageType type, Data data) {
  return Message{std::string(),
                 std::string(device_id),
                 type,
                 std::string(kDeviceMessageClass),
                 MessageState::kCompleted,
                 false,
                 std::move(data)};
}

}  // namespace vx::msg
