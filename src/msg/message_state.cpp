#include "msg/message_state.hpp"

#include <array>

#include "msg/named_codes.hpp"

namespace vx::msg {

namespace {

constexpr std::array<std::string_view, 4> kNames = {"None", "Completed", "Failed", "Pending"};

}  // namespace

std::string_view to_string(MessageState state) {
  return name_of(kNames, static_cast<int>(state));
}

MessageState message_state_from_name(std::string_view name) {
  return static_cast<MessageState>(code_of(kNames, name));
}

void go_render(std::string& out, MessageState state, const core::GoSpec& spec) {
  render_code(out, state, spec);
}

}  // namespace vx::msg
