#pragma once
// What the stream client decides, apart from any socket or timer: state names and the rule for
// state changes, the form of its addresses, when a ping is due, what ends a read quietly, and
// how its error text grows. The client (client.hpp) turns what it sees into these calls.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vx::wssconn {

enum class ConnectionState : int {
  pending = 0,
  connected = 1,
  failed = 2,
  closing = 3,
  closed = 4
};

// "Pending", "Connected", "Failed", "Closing", "Closed"; "Unknown" for any other value.
std::string_view state_name(ConnectionState state);

// The events whose last time the client keeps.
enum class MessageType : int {
  connection_started = 1,
  ping_received = 2,
  pong_received = 3,
  ping_sent = 4,
  pong_sent = 5,
  message_received = 6,
  message_sent = 7,
};

std::string_view message_type_name(MessageType type);

using Clock = std::chrono::steady_clock;
using EventTimes = std::map<MessageType, Clock::time_point>;

// The state and the one rule for changing it: once Closed, only a new connect (set_directly)
// leaves it. change() tells whether the callback is to hear of the new state.
class StateCell {
 public:
  ConnectionState get() const { return state_; }
  bool change(ConnectionState next);
  void set_directly(ConnectionState next) { state_ = next; }

 private:
  ConnectionState state_ = ConnectionState::closed;
};

// Where a client dials. An address that mentions "unix" or "UNIX" anywhere names a unix socket:
// "<scheme>://<anything>://<socket path ending in sock><request path>".
struct Target {
  std::string url;          // what the WebSocket opening exchange asks for
  std::string unix_socket;  // the socket file; empty for a TCP address
};

// A malformed unix-socket address fails with "Error parsing address (<address>)".
Expected<Target> parse_address(std::string_view address);

// True when the link is up and a full period passed since the last pong, ping and message
// received (an event never seen counts as long past).
bool ping_due(bool connected, const EventTimes& times, Clock::time_point now,
              Clock::duration period);

// How a read pump ended.
struct ReadEnd {
  bool closed_here = false;  // this side closed the socket (write pump's end, close sequence)
  std::optional<std::uint16_t> peer_close_code;
  std::string error;  // the read's own error text
};

// The error the read pump ends with, or nothing when it ends quietly: after a local close
// (whatever code the peer answers it with), at the end of the stream, or on a peer's close frame
// without status code (1005).
std::optional<std::string> read_error(const ReadEnd& end);

// The client's accumulated error text after adding `next`.
std::string add_error(const std::string& stored, const std::string& next);

}  // namespace vx::wssconn
