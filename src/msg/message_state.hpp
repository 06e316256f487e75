#pragma once
// Outcome of a request, carried by every /manager envelope. Written in JSON as its name; a code
// outside the table has no name.
#include <string>
#include <string_view>

#include "core/gofmt.hpp"

namespace vx::msg {

enum class MessageState : int {
  kNone = 0,       // not set, and what an unknown name reads as
  kCompleted = 1,  // request done; every notification
  kFailed = 2,     // request failed; data says why
  kPending = 3,    // intermediate answer, more answers follow
};

// The name of the state, or the empty text for a code without a name.
std::string_view to_string(MessageState state);

// The state with this name; a name that is not in the table gives kNone.
MessageState message_state_from_name(std::string_view name);

// %d shows the code, every other verb the name.
void go_render(std::string& out, MessageState state, const core::GoSpec& spec);

}  // namespace vx::msg
