#include "wssconn/rules.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vx::wssconn {
namespace {

using namespace std::chrono_literals;

TEST(StreamRules, StateNamesAndTheClosedLatch) {
  EXPECT_EQ(state_name(ConnectionState::pending), "Pending");
  EXPECT_EQ(state_name(ConnectionState::connected), "Connected");
  EXPECT_EQ(state_name(ConnectionState::failed), "Failed");
  EXPECT_EQ(state_name(ConnectionState::closing), "Closing");
  EXPECT_EQ(state_name(ConnectionState::closed), "Closed");
  EXPECT_EQ(state_name(static_cast<ConnectionState>(9)), "Unknown");
  EXPECT_EQ(message_type_name(MessageType::message_received), "messageReceived");
  EXPECT_EQ(message_type_name(static_cast<MessageType>(0)), "Unknown");

  StateCell cell;
  EXPECT_FALSE(cell.change(ConnectionState::connected)) << "a new client is Closed";
  EXPECT_EQ(cell.get(), ConnectionState::closed);
  cell.set_directly(ConnectionState::pending);
  EXPECT_TRUE(cell.change(ConnectionState::connected));
  EXPECT_TRUE(cell.change(ConnectionState::closing));
  EXPECT_TRUE(cell.change(ConnectionState::closed));
  EXPECT_FALSE(cell.change(ConnectionState::failed)) << "a late failure after the close";
  EXPECT_EQ(cell.get(), ConnectionState::closed);
}

TEST(StreamRules, Addresses) {
  struct Case {
    const char* address;
    const char* url;  // nullptr: refused
    const char* socket;
  };
  const std::vector<Case> cases = {
      {"wss://cloud.example:8443/streams?clientId=A&streamId=1",
       "wss://cloud.example:8443/streams?clientId=A&streamId=1", ""},
      {"ws://unix:///var/run/cloud.sock/streams?x=1", "ws://localhost/streams?x=1",
       "/var/run/cloud.sock"},
      {"ws://UNIX:///tmp/a.sock", "ws://localhost/", "/tmp/a.sock"},
      // A host name that mentions unix is taken for a socket address and refused.
      {"wss://unix.example.com/streams", nullptr, ""},
      {"ws://unix:///tmp/a.sock/b.sock", nullptr, ""},
      {"ws://unix:///tmp/nothing", nullptr, ""},
      {"ws://unix://x://y.sock", nullptr, ""},
  };
  for (const auto& c : cases) {
    const auto target = parse_address(c.address);
    if (c.url == nullptr) {
      ASSERT_FALSE(target) << c.address;
      EXPECT_EQ(target.error().message(), std::string("Error parsing address (") + c.address + ")");
      continue;
    }
    ASSERT_TRUE(target) << c.address << ": " << target.error().message();
    EXPECT_EQ(target->url, c.url);
    EXPECT_EQ(target->unix_socket, c.socket);
  }
}

TEST(StreamRules, PingIsDueAfterAFullQuietPeriod) {
  const auto now = Clock::now();
  const auto period = 9s;
  struct Case {
    const char* name;
    bool connected;
    EventTimes times;
    bool due;
  };
  const std::vector<Case> cases = {
      {"nothing seen yet", true, {}, true},
      {"not connected", false, {}, false},
      {"recent message", true, {{MessageType::message_received, now - 8s}}, false},
      {"recent pong", true, {{MessageType::pong_received, now - 1s}}, false},
      {"recent ping", true, {{MessageType::ping_received, now - 1s}}, false},
      {"all old",
       true,
       {{MessageType::message_received, now - 9s},
        {MessageType::pong_received, now - 20s},
        {MessageType::ping_received, now - 10s}},
       true},
      {"own traffic does not count",
       true,
       {{MessageType::message_sent, now}, {MessageType::ping_sent, now}},
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ping_due(c.connected, c.times, now, period), c.due) << c.name;
  }
}

TEST(StreamRules, ReadEnds) {
  struct Case {
    const char* name;
    ReadEnd end;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"closed here", {true, std::nullopt, "Operation canceled"}, std::nullopt},
      {"end of stream", {false, std::nullopt, "End of file"}, std::nullopt},
      {"TLS end of stream", {false, std::nullopt, "stream truncated"}, std::nullopt},
      {"peer close without status", {false, 1005, "closed"}, std::nullopt},
      {"peer close 1000", {false, 1000, "closed"}, "websocket: close 1000"},
      {"answer to our close", {true, 1000, "closed"}, std::nullopt},
      {"reset", {false, std::nullopt, "Connection reset by peer"}, "Connection reset by peer"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.end), c.error) << c.name;
}

TEST(StreamRules, ErrorTextGrows) {
  EXPECT_EQ(add_error("", "Connect error: x"), "Connect error: x");
  EXPECT_EQ(add_error("Read error: a", "Write error: b"), "Read error: a, Write error: b");
  EXPECT_EQ(add_error("Read error: a", ""), "");
}

}  // namespace
}  // namespace vx::wssconn
