#include "wssconn/client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "core/spawn.hpp"
#include "net/ws_stream.hpp"
#include "testing/async.hpp"

namespace vx::wssconn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using asio::awaitable;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Protocol times a tenth of their real length: long enough for a TLS handshake under sanitizers.
const core::Timing kTiming(0.1);

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One client and what it reports, driven from the test's coroutine.
struct Connected {
  std::shared_ptr<Client> client;
  std::shared_ptr<net::WsStream> server;
  core::Chan<ConnectionState> states{16};
  // The outcome of connect(), once the connection has ended.
  core::Chan<Expected<void>> ended{1};
};

class StreamClientTest : public vx::testing::AsyncTest {
 protected:
  static void SetUpTestSuite() {
    certs_ = fs::temp_directory_path() / ("vx-wssconn-" + std::to_string(::getpid()));
    const std::string cmd = std::string(VX_SOURCE_DIR) + "/scripts/make-certs " + certs_.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  static void TearDownTestSuite() { fs::remove_all(certs_); }

  void SetUp() override {
    auto listener = net::listen(io_.get_executor(), "127.0.0.1", 0,
                                (certs_ / "server.pem").string(), (certs_ / "server.key").string());
    ASSERT_TRUE(listener) << listener.error().message();
    listener_ = std::move(*listener);
  }

  std::string url() const {
    return "wss://127.0.0.1:" + std::to_string(listener_->port()) +
           "/streams?clientId=A&streamId=1";
  }

  ClientSettings settings(bool text = false, bool ping_pong = false) const {
    return {url(), read_file(certs_ / "ca.pem"), false, text, ping_pong};
  }

  // Connects a client on a task of its own and accepts it.
  awaitable<std::optional<Connected>> open(ClientSettings client_settings) {
    auto client = Client::create(io_.get_executor(), std::move(client_settings), kTiming);
    if (!client) {
      ADD_FAILURE() << client.error().message();
      co_return std::nullopt;
    }
    Connected c;
    c.client = *client;
    core::spawn(
        io_.get_executor(),
        [](Connected c) -> awaitable<void> {
          auto states = c.states;
          auto result = co_await c.client->connect(
              [states](ConnectionState s) mutable { states.try_send(s); });
          co_await c.ended.send(std::move(result));
        }(c),
        "test client");
    auto accepted = co_await listener_->accept();
    if (!accepted) {
      ADD_FAILURE() << accepted.error().message();
      co_return std::nullopt;
    }
    c.server = std::move(*accepted);
    EXPECT_EQ(co_await c.states.recv(), ConnectionState::connected);
    co_return c;
  }

  static fs::path certs_;
  std::unique_ptr<net::WsListener> listener_;
};

fs::path StreamClientTest::certs_;

TEST_F(StreamClientTest, FreshClientIsClosedAndRefusesToSend) {
  run([this]() -> awaitable<void> {
    auto client = Client::create(io_.get_executor(), settings(), kTiming);
    EXPECT_TRUE(client);
    if (!client) co_return;
    EXPECT_EQ((*client)->state(), ConnectionState::closed);
    EXPECT_FALSE((*client)->is_connected());
    EXPECT_TRUE((*client)->is_closed());
    EXPECT_EQ((*client)->local_address(), "");
    auto sent = co_await (*client)->send("x");
    EXPECT_EQ(sent ? "" : sent.error().message(), "Not connected");
    // Closing a client that never connected changes nothing.
    co_await (*client)->close();
    EXPECT_EQ((*client)->state(), ConnectionState::closed);

    auto without_certificate =
        Client::create(io_.get_executor(), {url(), "", false, false, false}, kTiming);
    EXPECT_EQ(without_certificate ? "" : without_certificate.error().message(),
              "Unable to load TLS configuration: no certificate info specified");
    listener_->close();
  }());
}

TEST_F(StreamClientTest, FailedDialIsReportedToTheCallbackAndTheText) {
  run([this]() -> awaitable<void> {
    listener_->close();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {url(), "Connect error: "},
        {"wss://unix.example.com/streams",
         "Connect error: Error parsing address "
         "(wss://unix.example.com/streams)"},
    };
    for (const auto& [address, text] : cases) {
      auto client = Client::create(io_.get_executor(), {address, "", true, false, false}, kTiming);
      if (!client) co_return;
      core::Chan<ConnectionState> states(4);
      auto result =
          co_await (*client)->connect([states](ConnectionState s) mutable { states.try_send(s); });
      EXPECT_FALSE(result) << address;
      EXPECT_EQ(co_await states.recv(), ConnectionState::failed) << address;
      EXPECT_EQ((*client)->state(), ConnectionState::failed);
      EXPECT_THAT((*client)->to_string(),
                  AllOf(StartsWith("WSSClient {address:" + address + ", proxy:"),
                        HasSubstr(", state:Failed, err:" + text)));
    }
  }());
}

TEST_F(StreamClientTest, MessagesGoOutAsTheirKindAndComeIn) {
  run([this]() -> awaitable<void> {
    for (const bool text : {false, true}) {
      auto c = co_await open(settings(text));
      if (!c) co_return;
      EXPECT_EQ(c->server->target(), "/streams?clientId=A&streamId=1");
      EXPECT_THAT(c->client->local_address(), StartsWith("127.0.0.1:"));
      EXPECT_EQ(c->client->remote_address(), "127.0.0.1:" + std::to_string(listener_->port()));

      // Any bytes in a binary frame; text frames must hold UTF-8.
      const std::string bytes =
          text ? std::string("\x1b[2J\xc3\xa9") : std::string("\0\x1b[2J\xff", 6);
      EXPECT_TRUE(co_await c->client->send(bytes));
      auto frame = co_await c->server->read();
      EXPECT_TRUE(frame) << frame.error().message();
      if (!frame) co_return;
      EXPECT_EQ(frame->binary, !text);
      EXPECT_EQ(frame->payload, bytes);

      auto incoming = c->client->receive();
      co_await c->server->write({true, "keys"});
      EXPECT_EQ(co_await incoming.recv(), "keys");
      EXPECT_TRUE(c->client->last_message_info().count(MessageType::message_received));
      EXPECT_TRUE(c->client->last_message_info().count(MessageType::message_sent));
      co_await c->client->close();
      EXPECT_TRUE(co_await c->ended.recv());
      // The receive queue of the ended connection reports its end.
      EXPECT_EQ(co_await incoming.recv(), std::nullopt);
    }
    listener_->close();
  }());
}

TEST_F(StreamClientTest, PeerCloseIsAnsweredWithItsCode) {
  run([this]() -> awaitable<void> {
    struct Case {
      std::optional<std::uint16_t> code;
      std::uint16_t answered = 0;
      bool fails = false;
    };
    // The WebSocket library answers a close frame without status with 1000.
    for (const Case& k : {Case{1000, 1000, true}, Case{std::nullopt, 1000, false}}) {
      auto c = co_await open(settings());
      if (!c) co_return;
      auto closed = k.code ? co_await c->server->close(*k.code) : co_await c->server->close();
      EXPECT_TRUE(closed) << closed.error().message();
      // The close handshake completes when the client's answer is read.
      EXPECT_EQ(c->server->peer_close_code(), k.answered);
      auto result = co_await c->ended.recv();
      EXPECT_EQ(!*result, k.fails);
      EXPECT_EQ(c->client->state(), ConnectionState::closed);
      if (k.fails) {
        EXPECT_EQ(result->error().message(), "websocket: close 1000");
        EXPECT_THAT(c->client->to_string(), HasSubstr("err:Read error: websocket: close 1000}"));
      }
      auto sent = co_await c->client->send("late");
      EXPECT_FALSE(sent);
    }
    listener_->close();
  }());
}

TEST_F(StreamClientTest, CloseLetsQueuedMessagesOutThenSendsCloseWithoutStatus) {
  run([this]() -> awaitable<void> {
    auto c = co_await open(settings());
    if (!c) co_return;
    listener_->close();
    // The first goes out from its sender's own task. Its write completes through the loop, after
    // this task has been told that it began: the rest queue behind it, and the close comes at once.
    core::Chan<std::monostate> writing(1);
    core::spawn(
        io_.get_executor(),
        [](std::shared_ptr<Client> client, core::Chan<std::monostate> began) -> awaitable<void> {
          began.close();
          EXPECT_TRUE(co_await client->send("one"));
        }(c->client, writing),
        "first sender");
    co_await writing.recv();
    for (const char* m : {"two", "three"}) EXPECT_TRUE(co_await c->client->send(m));
    co_await c->client->close();
    EXPECT_EQ(c->client->state(), ConnectionState::closed);
    EXPECT_FALSE(co_await c->client->send("four"));
    std::vector<std::string> seen;
    for (;;) {
      auto frame = co_await c->server->read();
      if (!frame) break;
      seen.push_back(frame->payload);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(c->server->peer_close_code(), 1005);
    EXPECT_TRUE(co_await c->ended.recv());
    // Every state change was told, in some order.
    std::vector<ConnectionState> told;
    told.reserve(2);
    for (int i = 0; i < 2; ++i) told.push_back(*co_await c->states.recv());
    EXPECT_THAT(told,
                ::testing::UnorderedElementsAre(ConnectionState::closing, ConnectionState::closed));
  }());
}

TEST_F(StreamClientTest, BurstBeyondTheQueueArrivesWholeAndInOrder) {
  run([this]() -> awaitable<void> {
    auto c = co_await open(settings());
    if (!c) co_return;
    listener_->close();
    // More than the queue holds and many batches' worth: the sender waits for the pump, which
    // takes what piled up each time it comes round.
    constexpr int kMessages = 2 * static_cast<int>(kQueueCapacity) + 7;
    auto message = [](int i) { return std::to_string(i) + std::string(997, char('a' + i % 26)); };
    auto sender = [](std::shared_ptr<Client> client, decltype(message) make) -> awaitable<void> {
      for (int i = 0; i < kMessages; ++i) EXPECT_TRUE(co_await client->send(make(i)));
    };
    core::spawn(io_.get_executor(), sender(c->client, message), "burst sender");
    for (int i = 0; i < kMessages; ++i) {
      auto frame = co_await c->server->read();
      if (!frame) {
        ADD_FAILURE() << "message " << i << ": " << frame.error().message();
        co_return;
      }
      EXPECT_EQ(frame->payload, message(i));
    }
    co_await c->client->close();
    EXPECT_TRUE(co_await c->ended.recv());
  }());
}

// Keepalive pongs go out only after a full period without data in either direction.
TEST_F(StreamClientTest, KeepalivePongsFollowQuietPeriods) {
  run([this]() -> awaitable<void> {
    auto c = co_await open(settings());
    if (!c) co_return;
    listener_->close();
    const auto period = 1s;
    using Clock = std::chrono::steady_clock;
    core::Chan<Clock::time_point> pongs(64);
    c->server->set_control_callback([pongs](net::ControlKind kind, std::string_view) mutable {
      auto now = Clock::now();
      if (kind == net::ControlKind::pong) pongs.try_send(now);
    });
    core::Chan<std::string> reads(64);
    core::spawn(
        io_.get_executor(),
        [](std::shared_ptr<net::WsStream> ws, core::Chan<std::string> out) -> awaitable<void> {
          for (;;) {
            auto frame = co_await ws->read();
            if (!frame) break;
            co_await out.send(std::move(frame->payload));
          }
          out.close();
        }(c->server, reads),
        "test server reads");
    c->client->start_keepalive(period);
    // Traffic both ways, a quarter period apart, for a few periods, then silence. A pong may
    // only follow a full period without data or pong; half a period of slack covers a stall of
    // this test between the client's traffic and its note of the time.
    std::vector<Clock::time_point> quiet_from = {Clock::now()};
    for (int i = 0; i < 8; ++i) {
      co_await core::sleep_for(period / 4);
      if (i % 2 == 0) {
        EXPECT_TRUE(co_await c->client->send("out"));
        EXPECT_EQ(co_await reads.recv(), "out");
      } else {
        co_await c->server->write({true, "in"});
        EXPECT_EQ(co_await c->client->receive().recv(), "in");
      }
      quiet_from.push_back(Clock::now());
    }
    for (int i = 0; i < 2; ++i) {
      auto pong = co_await pongs.recv();
      if (!pong) co_return;
      quiet_from.push_back(*pong);
    }
    for (std::size_t i = 1; i < quiet_from.size(); ++i) {
      EXPECT_LT(quiet_from[i - 1], quiet_from[i]);
    }
    for (std::size_t i = quiet_from.size() - 2; i < quiet_from.size(); ++i) {
      EXPECT_GE(quiet_from[i] - quiet_from[i - 1], period / 2) << "pong " << i;
    }
    c->client->stop_keepalive();
    co_await c->client->close();
    EXPECT_TRUE(co_await c->ended.recv());
  }());
}

TEST_F(StreamClientTest, PingPongExchangeRecordsPingsAndPingsAQuietPeer) {
  run([this]() -> awaitable<void> {
    auto c = co_await open(settings(false, true));
    if (!c) co_return;
    listener_->close();
    core::Chan<net::ControlKind> controls(16);
    c->server->set_control_callback(
        [controls](net::ControlKind kind, std::string_view) mutable { controls.try_send(kind); });
    core::spawn(
        io_.get_executor(),
        [](std::shared_ptr<net::WsStream> ws) -> awaitable<void> {
          while (co_await ws->read()) {
          }
        }(c->server),
        "test server reads");
    co_await c->server->ping("hello");
    // The pong answering the ping, then the client's own ping after a quiet period.
    EXPECT_EQ(co_await controls.recv(), net::ControlKind::pong);
    EXPECT_EQ(co_await controls.recv(), net::ControlKind::ping);
    const auto times = c->client->last_message_info();
    EXPECT_TRUE(times.count(MessageType::ping_received));
    EXPECT_TRUE(times.count(MessageType::ping_sent));
    co_await c->client->close();
    EXPECT_TRUE(co_await c->ended.recv());
  }());
}

}  // namespace
}  // namespace vx::wssconn
