#include "wssconn/rules.hpp"

#include <array>
#include <utility>

#include "core/gofmt.hpp"

namespace vx::wssconn {

std::string_view state_name(ConnectionState state) {
  switch (state) {
    case ConnectionState::pending:
      return "Pending";
    case ConnectionState::connected:
      return "Connected";
    case ConnectionState::failed:
      return "Failed";
    case ConnectionState::closing:
      return "Closing";
    case ConnectionState::closed:
      return "Closed";
  }
  return "Unknown";
}

std::string_view message_type_name(MessageType type) {
  switch (type) {
    case MessageType::connection_started:
      return "connectionStarted";
    case MessageType::ping_received:
      return "pingReceived";
    case MessageType::pong_received:
      return "pongReceived";
    case MessageType::ping_sent:
      return "pingSent";
    case MessageType::pong_sent:
      return "pongSent";
    case MessageType::message_received:
      return "messageReceived";
    case MessageType::message_sent:
      return "messageSent";
  }
  return "Unknown";
}

bool StateCell::change(ConnectionState next) {
  if (state_ == ConnectionState::closed) return false;
  state_ = next;
  return true;
}

namespace {

constexpr std::string_view kSchemeSeparator = "://";

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (auto pos = text.find(part); pos != std::string_view::npos;
       pos = text.find(part, pos + part.size())) {
    ++count;
  }
  return count;
}

}  // namespace

Expected<Target> parse_address(std::string_view address) {
  const bool unix_socket = address.find("unix") != std::string_view::npos ||
                           address.find("UNIX") != std::string_view::npos;
  if (!unix_socket) return Target{std::string(address), {}};

  const auto malformed = fail(core::gofmt("Error parsing address (%v)", address));
  if (count_of(address, kSchemeSeparator) != 2) return malformed;
  const auto first = address.find(kSchemeSeparator);
  const auto second = address.find(kSchemeSeparator, first + kSchemeSeparator.size());
  const std::string_view scheme = address.substr(0, first);
  const std::string_view rest = address.substr(second + kSchemeSeparator.size());
  if (count_of(rest, "sock") != 1) return malformed;
  const auto path_end = rest.find("sock") + 4;
  std::string request_path(rest.substr(path_end));
  if (request_path.empty() || request_path.front() != '/') request_path.insert(0, "/");
  return Target{std::string(scheme) + "://localhost" + request_path,
                std::string(rest.substr(0, path_end))};
}

bool ping_due(bool connected, const EventTimes& times, Clock::time_point now,
              Clock::duration period) {
  if (!connected) return false;
  constexpr std::array kIdleSince = {MessageType::pong_received, MessageType::ping_received,
                                     MessageType::message_received};
  for (const auto type : kIdleSince) {
    const auto seen = times.find(type);
    if (seen != times.end() && now - seen->second < period) return false;
  }
  return true;
}

std::optional<std::string> read_error(const ReadEnd& end) {
  // The peer's answer to our own close frame is no error, whatever code it carries.
  if (end.closed_here) return std::nullopt;
  if (end.peer_close_code) {
    if (*end.peer_close_code == 1005) return std::nullopt;
    return core::gofmt("websocket: close %d", *end.peer_close_code);
  }
  // The peer went away without a closing handshake: a plain or TLS end of stream.
  if (end.error == "End of file" || end.error == "stream truncated") return std::nullopt;
  return end.error;
}

std::string add_error(const std::string& stored, const std::string& next) {
  if (!stored.empty() && !next.empty()) return core::gofmt("%v, %s", stored, next);
  return next;
}

}  // namespace vx::wssconn
