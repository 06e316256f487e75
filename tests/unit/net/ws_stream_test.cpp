#include "net/ws_stream.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "core/chan.hpp"
#include "testing/async.hpp"

namespace vx::net {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using asio::awaitable;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using Accepted = Expected<std::unique_ptr<WsStream>>;
using Control = std::pair<ControlKind, std::string>;

// A listener whose accept loop runs on a coroutine of its own and hands every outcome, failed
// handshakes included, to the test.
struct TestServer {
  std::unique_ptr<WsListener> listener;
  std::string address;
  core::Chan<Accepted> accepted{8};
  bool stopping = false;

  std::string url(std::string_view target = "/") const {
    return "wss://" + address + ":" + std::to_string(listener->port()) + std::string(target);
  }
  awaitable<Accepted> next() { co_return std::move(*co_await accepted.recv()); }
  void stop() {
    stopping = true;
    listener->close();
  }
};

awaitable<void> accept_loop(std::shared_ptr<TestServer> server) {
  for (;;) {
    auto stream = co_await server->listener->accept();
    if (server->stopping) co_return;
    co_await server->accepted.send(std::move(stream));
  }
}

// Forwards every read outcome, up to and including the first failure.
awaitable<void> pump_reads(std::shared_ptr<WsStream> stream, core::Chan<Expected<Frame>> out) {
  for (;;) {
    auto frame = co_await stream->read();
    const bool failed = !frame;
    co_await out.send(std::move(frame));
    if (failed) co_return;
  }
}

core::Chan<Control> record_controls(WsStream& stream) {
  core::Chan<Control> controls(16);
  stream.set_control_callback([controls](ControlKind kind, std::string_view payload) mutable {
    Control control(kind, std::string(payload));
    controls.try_send(control);
  });
  return controls;
}

struct Pair {
  std::shared_ptr<WsStream> client;
  std::shared_ptr<WsStream> server;
};

class WsStreamTest : public vx::testing::AsyncTest {
 protected:
  static void SetUpTestSuite() {
    certs_ = fs::temp_directory_path() / ("vx-ws-" + std::to_string(::getpid()));
    for (const char* authority : {"trusted", "stranger"}) {
      const std::string cmd =
          std::string(VX_SOURCE_DIR) + "/scripts/make-certs " + (certs_ / authority).string();
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
  }
  static void TearDownTestSuite() { fs::remove_all(certs_); }

  std::shared_ptr<TestServer> start_server(const std::string& address = "127.0.0.1") {
    auto listener =
        listen(io_.get_executor(), address, 0, (certs_ / "trusted" / "server.pem").string(),
               (certs_ / "trusted" / "server.key").string());
    if (!listener) {
      ADD_FAILURE() << listener.error().message();
      return nullptr;
    }
    auto server = std::make_shared<TestServer>();
    server->listener = std::move(*listener);
    server->address = address;
    asio::co_spawn(io_, accept_loop(server), asio::detached);
    return server;
  }

  // Reads `stream` on a coroutine of its own until a read fails.
  core::Chan<Expected<Frame>> start_reading(const std::shared_ptr<WsStream>& stream) {
    core::Chan<Expected<Frame>> reads(16);
    asio::co_spawn(io_, pump_reads(stream, reads), asio::detached);
    return reads;
  }

  // Client settings trusting the given authority's certificate.
  static ClientOptions trusting(const char* authority, bool insecure = false) {
    auto tls = get_tls_config((certs_ / authority / "ca.pem").string(), insecure);
    EXPECT_TRUE(tls) << tls.error().message();
    ClientOptions options;
    options.tls = tls->config;
    return options;
  }

  awaitable<std::optional<Pair>> open_pair(TestServer& server, std::string target = "/") {
    auto client = co_await connect(io_.get_executor(), server.url(target), trusting("trusted"));
    if (!client) {
      ADD_FAILURE() << "connect: " << client.error().message();
      co_return std::nullopt;
    }
    auto accepted = co_await server.next();
    if (!accepted) {
      ADD_FAILURE() << "accept: " << accepted.error().message();
      co_return std::nullopt;
    }
    co_return Pair{std::move(*client), std::move(*accepted)};
  }

  static fs::path certs_;
};

fs::path WsStreamTest::certs_;

TEST_F(WsStreamTest, FramesCrossBothWaysWithTheirKind) {
  run([this]() -> awaitable<void> {
    auto server = start_server();
    auto pair = co_await open_pair(*server, "/manager?clientId=ABC123&streamId=7");
    server->stop();
    if (!pair) co_return;
    EXPECT_EQ(pair->server->target(), "/manager?clientId=ABC123&streamId=7");
    EXPECT_THAT(pair->client->handshake_response(), StartsWith("HTTP/1.1 101"));
    EXPECT_EQ(pair->client->remote_address(),
              "127.0.0.1:" + std::to_string(server->listener->port()));
    EXPECT_THAT(pair->server->remote_address(), StartsWith("127.0.0.1:"));

    const std::vector<Frame> frames = {
        {false, "{\"type\":1,\"data\":{}}\n"},
        {true, std::string("\0\x01\xff\x1b[2J", 7)},
        // Bigger than the write buffer: still one message.
        {true, std::string(10000, 'x')},
        {false, ""},
    };
    for (const auto& frame : frames) {
      for (auto [from, to] :
           {std::pair(pair->client, pair->server), std::pair(pair->server, pair->client)}) {
        auto written = co_await from->write(frame);
        EXPECT_TRUE(written) << written.error().message();
        auto read = co_await to->read();
        if (!read) {
          ADD_FAILURE() << read.error().message();
          co_return;
        }
        EXPECT_EQ(read->binary, frame.binary);
        EXPECT_EQ(read->payload, frame.payload);
      }
    }
  }());
}

// Frames of every kind and size in one batch: past a TLS record, past the client's write buffer,
// and more than kBatchBytes in all.
std::vector<Frame> mixed_batch() {
  std::vector<Frame> frames = {
      {false, "{\"type\":1}"},
      {true, std::string("\0\x01\xff\x1b[2J", 7)},
      {true, ""},
      {true, std::string(40000, 'r')},
  };
  for (char part = 'a'; part < 'a' + 20; ++part) frames.push_back({true, std::string(4200, part)});
  return frames;
}

TEST_F(WsStreamTest, BatchedFramesArriveAsMessagesOfTheirOwnInOrder) {
  run([this]() -> awaitable<void> {
    auto server = start_server();
    auto pair = co_await open_pair(*server);
    server->stop();
    if (!pair) co_return;
    const std::vector<std::vector<Frame>> batches = {
        mixed_batch(),
        {{false, "alone"}},
    };
    for (const auto& batch : batches) {
      for (auto [from, to] :
           {std::pair(pair->client, pair->server), std::pair(pair->server, pair->client)}) {
        auto written = co_await from->write_batch(batch);
        EXPECT_TRUE(written) << written.error().message();
        for (const auto& frame : batch) {
          auto read = co_await to->read();
          if (!read) {
            ADD_FAILURE() << read.error().message();
            co_return;
          }
          EXPECT_EQ(read->binary, frame.binary);
          EXPECT_EQ(read->payload, frame.payload) << frame.payload.size() << " bytes";
        }
        // Writes are no longer held once the batch is out.
        EXPECT_TRUE(co_await from->write(Frame{false, "single"}));
        auto single = co_await to->read();
        EXPECT_TRUE(single && single->payload == "single");
      }
    }
  }());
}

TEST_F(WsStreamTest, ControlFramesSentDuringABatchGoOutWhole) {
  run([this]() -> awaitable<void> {
    auto server = start_server();
    auto pair = co_await open_pair(*server);
    server->stop();
    if (!pair) co_return;
    auto server_controls = record_controls(*pair->server);
    auto client_reads = start_reading(pair->client);
    auto server_reads = start_reading(pair->server);
    // Pings from both ends while the client's batch is gathered and sent: the client's own and
    // the pongs it answers the server's with must neither cut into the batch nor run beside it.
    constexpr int kPings = 8;
    core::Chan<bool> pinged(2 * kPings);
    auto pinger = [](std::shared_ptr<WsStream> stream, core::Chan<bool> out) -> awaitable<void> {
      for (int i = 0; i < kPings; ++i) {
        co_await out.send(bool(co_await stream->ping("p" + std::to_string(i))));
        co_await core::sleep_for(1ms);
      }
    };
    const auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, pinger(pair->client, pinged), asio::detached);
    asio::co_spawn(executor, pinger(pair->server, pinged), asio::detached);
    std::vector<Frame> batch;
    for (int i = 0; i < 4; ++i) {
      for (auto& frame : mixed_batch()) batch.push_back(frame);
    }
    auto written = co_await pair->client->write_batch(batch);
    EXPECT_TRUE(written) << written.error().message();
    for (const auto& frame : batch) {
      auto read = *co_await server_reads.recv();
      if (!read) {
        ADD_FAILURE() << read.error().message();
        co_return;
      }
      EXPECT_EQ(read->payload, frame.payload) << frame.payload.size() << " bytes";
    }
    for (int i = 0; i < 2 * kPings; ++i) EXPECT_TRUE(*co_await pinged.recv());
    // The client's pings and its pongs to the server's, in whatever order they interleave.
    int pings = 0;
    int pongs = 0;
    while (pings < kPings || pongs < kPings) {
      const auto control = *co_await server_controls.recv();
      (control.first == ControlKind::ping ? pings : pongs) += 1;
    }
    EXPECT_EQ(pings, kPings);
    EXPECT_EQ(pongs, kPings);
    pair->client->abort();
    EXPECT_FALSE(*co_await client_reads.recv());
  }());
}

TEST_F(WsStreamTest, TargetIsRootWithoutPath) {
  run([this]() -> awaitable<void> {
    auto server = start_server();
    for (auto [written, seen] : {std::pair("", "/"), std::pair("?clientId=a", "/?clientId=a")}) {
      auto pair = co_await open_pair(*server, written);
      if (!pair) break;
      EXPECT_EQ(pair->server->target(), seen) << written;
    }
    server->stop();
  }());
}

TEST_F(WsStreamTest, MessageOverTheReadLimitFailsTheRead) {
  run([this]() -> awaitable<void> {
    auto server = start_server();
    auto pair = co_await open_pair(*server);
    server->stop();
    if (!pair) co_return;
    pair->server->set_read_limit(4096);
    auto client_reads = start_reading(pair->client);

    co_await pair->client->write(Frame{false, std::string(4096, 'a')});
    auto at_limit = co_await pair->server->read();
    EXPECT_TRUE(at_limit && at_limit->payload.size() == 4096);

    co_await pair->client->write(Frame{false, std::string(4097, 'a')});
    auto over = co_await pair->server->read();
    EXPECT_EQ(over ? "" : over.error().message(),
              "The WebSocket message exceeded the locally configured limit");
    // The reader gives up the connection, and the writer learns of it.
    EXPECT_FALSE(*co_await client_reads.recv());
  }());
}

TEST_F(WsStreamTest, ControlFramesReachTheCallbacksAndPingsAreAnswered) {
  run([this]() -> awaitable<void> {
    auto server = start_server();
    auto pair = co_await open_pair(*server);
    server->stop();
    if (!pair) co_return;
    auto client_controls = record_controls(*pair->client);
    auto server_controls = record_controls(*pair->server);
    auto client_reads = start_reading(pair->client);
    auto server_reads = start_reading(pair->server);

    EXPECT_TRUE(co_await pair->server->ping("are you there"));
    EXPECT_EQ(*co_await client_controls.recv(), Control(ControlKind::ping, "are you there"));
    EXPECT_EQ(*co_await server_controls.recv(), Control(ControlKind::pong, "are you there"));

    EXPECT_TRUE(co_await pair->client->pong("keepalive"));
    EXPECT_EQ(*co_await server_controls.recv(), Control(ControlKind::pong, "keepalive"));

    auto too_long = co_await pair->client->ping(std::string(126, 'p'));
    EXPECT_FALSE(too_long);
    // The refused ping did not harm the stream.
    EXPECT_TRUE(co_await pair->client->write(Frame{false, "after"}));
    auto after = *co_await server_reads.recv();
    EXPECT_TRUE(after && after->payload == "after");

    auto closed = co_await pair->client->close();
    EXPECT_TRUE(closed) << closed.error().message();
    EXPECT_EQ(*co_await server_controls.recv(), Control(ControlKind::close, ""));
    auto server_end = *co_await server_reads.recv();
    EXPECT_EQ(server_end ? "" : server_end.error().message(),
              "The WebSocket stream was gracefully closed at both endpoints");
    EXPECT_FALSE(*co_await client_reads.recv());
  }());
}

TEST_F(WsStreamTest, CloseWithoutPendingReadCompletesTheHandshake) {
  run([this]() -> awaitable<void> {
    auto server = start_server();
    auto pair = co_await open_pair(*server);
    server->stop();
    if (!pair) co_return;
    auto server_reads = start_reading(pair->server);
    auto closed = co_await pair->client->close();
    EXPECT_TRUE(closed) << closed.error().message();
    EXPECT_FALSE(*co_await server_reads.recv());
    auto late = co_await pair->client->write(Frame{false, "late"});
    EXPECT_FALSE(late);
  }());
}

TEST_F(WsStreamTest, SilentPeerFailsTheReadAfterTheIdleTimeout) {
  run([this]() -> awaitable<void> {
    auto server = start_server();
    auto pair = co_await open_pair(*server);
    server->stop();
    if (!pair) co_return;
    pair->client->set_idle_timeout(200ms);
    auto read = co_await pair->client->read();
    EXPECT_EQ(read ? "" : read.error().message(), "The socket was closed due to a timeout");
    auto peer = co_await pair->server->read();
    EXPECT_FALSE(peer);
  }());
}

TEST_F(WsStreamTest, PingsKeepAnIdleReadAlive) {
  run([this]() -> awaitable<void> {
    auto server = start_server();
    auto pair = co_await open_pair(*server);
    server->stop();
    if (!pair) co_return;
    // Pings at a twentieth of the idle timeout, for half as long again as the timeout: a
    // deadline that control frames did not renew would fail the read. The timeout is long enough
    // that a busy machine does not pause this thread for the rest of it between two pings.
    pair->client->set_idle_timeout(2s);
    auto client_reads = start_reading(pair->client);
    for (int i = 0; i < 30; ++i) {
      EXPECT_TRUE(co_await pair->server->ping());
      co_await core::sleep_for(100ms);
    }
    co_await pair->server->write(Frame{false, "still here"});
    auto read = *co_await client_reads.recv();
    if (!read) {
      ADD_FAILURE() << read.error().message();
      co_return;
    }
    EXPECT_EQ(read->payload, "still here");
    pair->server->abort();
    EXPECT_FALSE(*co_await client_reads.recv());
  }());
}

TEST_F(WsStreamTest, AbortFailsTheReadsOnBothEnds) {
  run([this]() -> awaitable<void> {
    auto server = start_server();
    auto pair = co_await open_pair(*server);
    server->stop();
    if (!pair) co_return;
    auto client_reads = start_reading(pair->client);
    auto server_reads = start_reading(pair->server);
    pair->client->abort();
    EXPECT_FALSE(*co_await client_reads.recv());
    auto peer = *co_await server_reads.recv();
    EXPECT_EQ(peer ? "" : peer.error().message(), "stream truncated");
  }());
}

// Once one end aborts, a write on either end fails, and goes nowhere else. The aborted end's
// socket number is free for the next socket opened, which must not get what is written on the
// stream; the test program leaves SIGPIPE at its default, which would end it, so the other end's
// writes must fail with the socket's error instead.
TEST_F(WsStreamTest, WritesAfterAnAbortFailOnBothEndsWithoutASignal) {
  run([this]() -> awaitable<void> {
    auto server = start_server();
    auto pair = co_await open_pair(*server);
    server->stop();
    if (!pair) co_return;
    pair->client->abort();
    // Every number freed so far (the listener's too) goes to one end of a socket pair.
    std::vector<std::array<int, 2>> pairs(3);
    for (auto& ends : pairs) {
      EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends.data()),
                0);
    }
    EXPECT_FALSE(co_await pair->client->write({true, "after abort"}));
    for (const auto& ends : pairs) {
      for (int side = 0; side < 2; ++side) {
        char byte = 0;
        EXPECT_EQ(::recv(ends[static_cast<std::size_t>(side)], &byte, 1, 0), -1);
      }
      ::close(ends[0]);
      ::close(ends[1]);
    }

    Expected<void> written;
    for (int i = 0; i < 1000 && written; ++i) {
      written = co_await pair->server->write({true, std::string(1024, 'x')});
      co_await core::sleep_for(1ms);
    }
    EXPECT_FALSE(written);
    if (!written) {
      EXPECT_THAT(written.error().message(),
                  ::testing::AnyOf("Broken pipe", "Connection reset by peer"));
    }
  }());
}

TEST_F(WsStreamTest, DroppingAStreamEndsItsPendingRead) {
  run([this]() -> awaitable<void> {
    auto server = start_server();
    auto pair = co_await open_pair(*server);
    server->stop();
    if (!pair) co_return;
    core::Chan<Expected<Frame>> reads(1);
    auto read_once = [](WsStream* stream, core::Chan<Expected<Frame>> out) -> awaitable<void> {
      auto frame = co_await stream->read();
      co_await out.send(std::move(frame));
    };
    asio::co_spawn(co_await asio::this_coro::executor, read_once(pair->client.get(), reads),
                   asio::detached);
    co_await core::sleep_for(10ms);
    pair->client.reset();
    EXPECT_FALSE(*co_await reads.recv());
    EXPECT_FALSE(co_await pair->server->read());
  }());
}

TEST_F(WsStreamTest, ServerCertificateIsVerifiedUnlessInsecure) {
  struct Case {
    const char* name;
    const char* address;  // listened on and dialled
    const char* url_host;
    const char* authority;
    bool insecure;
    bool connects;
  };
  const Case cases[] = {
      {"trusted, address in certificate", "127.0.0.1", "127.0.0.1", "trusted", false, true},
      {"trusted, name in certificate", "127.0.0.1", "localhost", "trusted", false, true},
      {"untrusted authority", "127.0.0.1", "127.0.0.1", "stranger", false, false},
      {"untrusted authority, insecure", "127.0.0.1", "127.0.0.1", "stranger", true, true},
      {"address not in certificate", "127.0.0.2", "127.0.0.2", "trusted", false, false},
      {"address not in certificate, insecure", "127.0.0.2", "127.0.0.2", "trusted", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run([this, &c]() -> awaitable<void> {
      auto server = start_server(c.address);
      const std::string url = "wss://" + std::string(c.url_host) + ":" +
                              std::to_string(server->listener->port()) + "/manager";
      auto client = co_await connect(io_.get_executor(), url, trusting(c.authority, c.insecure));
      auto accepted = co_await server->next();
      EXPECT_EQ(bool(client), c.connects) << (client ? "" : client.error().message());
      EXPECT_EQ(bool(accepted), c.connects);
      if (!c.connects && !client) {
        EXPECT_THAT(client.error().message(), HasSubstr("certificate verify failed"));
        // The failed handshake left the listener serving.
        auto next = co_await connect(io_.get_executor(), url, trusting("trusted", true));
        EXPECT_TRUE(next);
        EXPECT_TRUE(co_await server->next());
      }
      server->stop();
    }());
  }
}

TEST_F(WsStreamTest, UrlGivesTheDialledAddress) {
  struct Case {
    const char* url;
    const char* dialled;  // empty: the URL is refused before dialling
    const char* error;
  };
  const Case cases[] = {
      {"wss://127.0.0.1/manager", "127.0.0.1:443", ""},
      {"ws://127.0.0.1/streams?clientId=a", "127.0.0.1:80", ""},
      {"wss://[::1]:1/files", "[::1]:1", ""},
      {"wss://localhost:1", "localhost:1", ""},
      {"https://127.0.0.1/", "", "parse \"https://127.0.0.1/\": unsupported scheme"},
      {"wss:///manager", "", "parse \"wss:///manager\": missing host"},
      {"wss://exa mple/", "", "parse \"wss://exa mple/\": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    run([this, &c]() -> awaitable<void> {
      std::string dialled;
      ClientOptions options = trusting("trusted");
      options.handshake_timeout = 2s;
      options.before_dial = [&dialled](std::string_view address) { dialled = address; };
      auto stream = co_await connect(io_.get_executor(), c.url, options);
      EXPECT_EQ(dialled, c.dialled);
      if (*c.error != '\0') {
        EXPECT_FALSE(stream);
        if (!stream) EXPECT_THAT(stream.error().message(), StartsWith(c.error));
      }
    }());
  }
}

TEST_F(WsStreamTest, ListenFailuresNameTheCause) {
  auto missing = listen(io_.get_executor(), "127.0.0.1", 0, (certs_ / "none.pem").string(),
                        (certs_ / "trusted" / "server.key").string());
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message(), StartsWith((certs_ / "none.pem").string() + ": "));
  auto bad_address =
      listen(io_.get_executor(), "not-an-address", 0, (certs_ / "trusted" / "server.pem").string(),
             (certs_ / "trusted" / "server.key").string());
  EXPECT_FALSE(bad_address);
}

}  // namespace
}  // namespace vx::net
