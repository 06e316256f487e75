#pragma once
// Copies of records for log lines that echo them: secret values (the web password, the
// activation key, tunnel bridge commands) are masked. The records themselves are never changed.
#include "msg/message.hpp"
#include "msg/outgoing.hpp"

namespace vx::msg {

Message masked(const Message& message);
Outgoing masked(const Outgoing& record);

}  // namespace vx::msg
