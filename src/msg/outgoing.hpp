#pragma once
// What services put on the connection's Send channel: an envelope or a registration record. The
// connection's write pump writes each as one text frame; a record is not changed once handed
// over, so the channel may carry it behind a shared pointer to const.
#include <string>
#include <variant>

#include "core/gofmt.hpp"
#include "msg/client_connect.hpp"
#include "msg/message.hpp"

namespace vx::msg {

using Outgoing = std::variant<Message, ClientConnect>;

// The exact text of the record's frame: its JSON text followed by a line feed.
std::string frame_text(const Outgoing& record);

// The record's own %v.
void go_render(std::string& out, const Outgoing& record, const core::GoSpec& spec);

}  // namespace vx::msg
