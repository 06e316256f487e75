#include "msg/masked.hpp"

#include "core/mask.hpp"

namespace vx::msg {

Message masked(const Message& message) {
  Message copy = message;
  if (copy.data) copy.data = core::mask_secrets(boost::json::value(*copy.data)).as_object();
  return copy;
}

Outgoing masked(const Outgoing& record) {
  if (const auto* message = std::get_if<Message>(&record)) return masked(*message);
  return record;
}

}  // namespace vx::msg
