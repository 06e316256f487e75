#include "term/service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/spawn.hpp"
#include "msg/constructors.hpp"
#include "net/ws_stream.hpp"
#include "testing/async.hpp"
#include "testing/temp_dir.hpp"

namespace vx::term {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using asio::awaitable;
using msg::MessageState;
using msg::MessageType;
using ::testing::HasSubstr;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the /streams peer has read of one session so far.
struct Peer {
  std::shared_ptr<net::WsStream> ws;
  std::string seen;
  std::size_t largest_frame = 0;
  bool ended = false;

  // Reads until `needle` has been seen (true) or the stream ends (false).
  awaitable<bool> read_until(std::string_view needle) {
    while (seen.find(needle) == std::string::npos) {
      if (!co_await read_one()) co_return false;
    }
    co_return true;
  }
  awaitable<void> read_to_end() {
    while (co_await read_one()) {
    }
  }
  awaitable<bool> read_one() {
    if (ended) co_return false;
    auto frame = co_await ws->read();
    if (!frame) {
      ended = true;
      co_return false;
    }
    EXPECT_TRUE(frame->binary);
    largest_frame = std::max(largest_frame, frame->payload.size());
    seen += frame->payload;
    co_return true;
  }
  awaitable<void> type(std::string keys) { EXPECT_TRUE(co_await ws->write({true, keys})); }
};

class ShellServiceTest : public vx::testing::AsyncTest {
 protected:
  static void SetUpTestSuite() {
    certs_ = fs::temp_directory_path() / ("vx-term-" + std::to_string(::getpid()));
    const std::string cmd = std::string(VX_SOURCE_DIR) + "/scripts/make-certs " + certs_.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  static void TearDownTestSuite() { fs::remove_all(certs_); }

  void SetUp() override {
    ASSERT_FALSE(root_.path().empty());
    fs::create_directories(root_.path("bin"));
    fs::copy_file(VX_LOGIN_STAND_IN, root_.path("bin/login"));
    auto listener = net::listen(io_.get_executor(), "127.0.0.1", 0,
                                (certs_ / "server.pem").string(), (certs_ / "server.key").string());
    ASSERT_TRUE(listener) << listener.error().message();
    listener_ = std::move(*listener);
  }

  // Runs the service with protocol times scaled by `scale` and `body` against it; fails the test
  // instead of hanging.
  template <class Body>
  void run_with(double scale, Body body) {
    timing_ = core::Timing(scale);
    const std::string url = "wss://127.0.0.1:" + std::to_string(listener_->port()) + "/streams";
    service_ =
        make_service(io_.get_executor(), {url, read_file(certs_ / "ca.pem"), false, "SN1", nullptr},
                     core::Paths(root_.path()), timing_, send_);
    core::spawn(io_.get_executor(), service_->run(), "shell service");
    auto whole = [](Service& service, auto test) -> awaitable<void> {
      co_await test();
      co_await service.shutdown();
    };
    run(whole(*service_, std::move(body)));
  }

  conn::IncomingRef request(MessageType type, const char* json) {
    auto m = std::make_shared<msg::Message>();
    m->request_id = "r" + std::to_string(++requests_);
    m->device_id = "SN1";
    m->type = type;
    m->data = boost::json::parse(json).as_object();
    return m;
  }

  awaitable<msg::Message> answer() {
    auto out = co_await send_.recv();
    co_return std::get<msg::Message>(**out);
  }

  static std::string message_of(const msg::Message& m) {
    const auto* text = m.data ? m.data->if_contains("message") : nullptr;
    return text != nullptr && text->is_string() ? std::string(text->get_string()) : "";
  }

  // Opens a session and accepts its /streams connection.
  awaitable<Peer> open(const char* id) {
    co_await service_->open_session(request(
        MessageType::kOpenRshSession, (R"({"streamId":")" + std::string(id) + "\"}").c_str()));
    auto accepted = co_await listener_->accept();
    EXPECT_TRUE(accepted);
    Peer peer;
    if (accepted) {
      EXPECT_EQ((*accepted)->target(), "/streams?clientId=SN1&streamId=" + std::string(id));
      peer.ws = std::move(*accepted);
    }
    const auto reply = co_await answer();
    EXPECT_EQ(reply.type, MessageType::kOpenRshSessionResponse);
    EXPECT_EQ(reply.state, MessageState::kCompleted) << message_of(reply);
    EXPECT_EQ(reply.data, std::nullopt);
    co_return peer;
  }

  // Opens and starts a session and reads up to its login program's environment.
  awaitable<Peer> open_started(const char* id) {
    auto peer = co_await open(id);
    const std::string data = R"({"streamId":")" + std::string(id) + "\"}";
    co_await ask(MessageType::kStartRshTransfer, data.c_str());
    EXPECT_TRUE(co_await peer.read_until("env: "));
    co_return peer;
  }

  awaitable<msg::Message> ask(MessageType type, const char* json) {
    auto r = request(type, json);
    switch (type) {
      case MessageType::kOpenRshSession:
        co_await service_->open_session(r);
        break;
      case MessageType::kStartRshTransfer:
        co_await service_->start_session(r);
        break;
      case MessageType::kCloseRshSession:
        co_await service_->close_session(r);
        break;
      default:
        co_await service_->set_terminal_size(r);
        break;
    }
    auto reply = co_await answer();
    EXPECT_EQ(reply.request_id, r->request_id);
    co_return reply;
  }

  // Every login program started so far, as its first line of output says.
  std::vector<int> login_pids(const std::string& seen) {
    std::vector<int> pids;
    std::istringstream lines(seen);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("pid: ", 0) == 0) pids.push_back(std::stoi(line.substr(5)));
    }
    return pids;
  }

  // Until the process is reaped: a zombie keeps its /proc entry.
  static awaitable<void> gone(int pid) {
    while (fs::exists("/proc/" + std::to_string(pid))) co_await core::sleep_for(10ms);
  }

  static fs::path certs_;
  vx::testing::TempDir root_;
  std::unique_ptr<net::WsListener> listener_;
  core::Chan<conn::OutgoingRef> send_{16};
  core::Timing timing_;
  std::unique_ptr<Service> service_;
  int requests_ = 0;
};

fs::path ShellServiceTest::certs_;

TEST_F(ShellServiceTest, OpenStartAndRelayBothWays) {
  run_with(0.05, [this]() -> awaitable<void> {
    auto peer = co_await open("s1");
    const auto again = co_await ask(MessageType::kOpenRshSession, R"({"streamId":"s1"})");
    EXPECT_EQ(again.type, MessageType::kOpenRshSessionResponse);
    EXPECT_EQ(again.state, MessageState::kFailed);
    EXPECT_EQ(message_of(again),
              "Failed to open remote shell session: Stream id already used - s1");

    const auto started = co_await ask(MessageType::kStartRshTransfer, R"({"streamId":"s1"})");
    EXPECT_EQ(started.type, MessageType::kStartRshTransferResponse);
    EXPECT_EQ(started.state, MessageState::kCompleted);
    EXPECT_TRUE(co_await peer.read_until("\r\nenv: "));
    EXPECT_TRUE(co_await peer.read_until("\r\n"));
    EXPECT_THAT(peer.seen, HasSubstr("args: -p -h support\r\nenv: TERM=xterm \r\n"));

    struct Refused {
      const char* json;
      const char* message;
    };
    for (const auto& r : {
             // Two relays on one terminal would interleave: the running one stays.
             Refused{R"({"streamId":"s1"})",
                     "Failed to start remote shell transfer: Transfer already started - s1"},
             Refused{R"({"streamId":"s9"})",
                     "Failed to start remote shell transfer: Unknown stream id - s9"},
             Refused{R"({"streamId":1})",
                     "Failed to start remote shell transfer: Unable parse "
                     "request data - streamId is not a string"},
         }) {
      const auto reply = co_await ask(MessageType::kStartRshTransfer, r.json);
      EXPECT_EQ(reply.state, MessageState::kFailed) << r.json;
      EXPECT_EQ(message_of(reply), r.message);
    }
    co_await peer.type("hello\n");
    EXPECT_TRUE(co_await peer.read_until("echo: hello\r\n"));
    EXPECT_FALSE(peer.ended);

    const auto closed = co_await ask(MessageType::kCloseRshSession, R"({"streamId":"s1"})");
    EXPECT_EQ(closed.type, MessageType::kCloseRshSessionResponse);
    EXPECT_EQ(closed.state, MessageState::kCompleted);
    co_await peer.read_to_end();
    EXPECT_EQ(peer.ws->peer_close_code(), 1005) << "a close frame without status";
    for (int pid : login_pids(peer.seen)) co_await gone(pid);

    const auto unknown = co_await ask(MessageType::kCloseRshSession, R"({"streamId":"s1"})");
    EXPECT_EQ(unknown.state, MessageState::kCompleted);
    const auto bad = co_await ask(MessageType::kCloseRshSession, R"({})");
    EXPECT_EQ(bad.state, MessageState::kFailed);
    EXPECT_EQ(message_of(bad),
              "Failed to close remote shell session: Failed to parse request "
              "data - streamId is not a string");
  });
}

// Keys typed before the start wait for it; a paste far beyond what the terminal takes at once,
// while the program reads nothing, is left partly for later, and keys after it must not overtake
// it.
TEST_F(ShellServiceTest, KeysReachTheProgramInOrder) {
  run_with(0.05, [this]() -> awaitable<void> {
    auto peer = co_await open("s1");
    co_await peer.type("early\n");
    co_await ask(MessageType::kStartRshTransfer, R"({"streamId":"s1"})");

    constexpr int kLines = 2000;
    auto line = [](int i) {
      auto number = std::to_string(i);
      return "line-" + std::string(5 - number.size(), '0') + number + std::string(90, '.') + "\n";
    };
    std::string paste = "nap\n";
    for (int i = 0; i < kLines; ++i) paste += line(i);
    std::vector<std::string> keys;
    for (std::size_t at = 0; at < paste.size(); at += 4096) keys.push_back(paste.substr(at, 4096));
    keys.emplace_back("late\n");
    // Typed on a task of its own: the echoes must be read meanwhile, or both directions fill up.
    core::Chan<std::monostate> typed;
    core::spawn(
        io_.get_executor(),
        [](std::shared_ptr<net::WsStream> ws, std::vector<std::string> keys,
           core::Chan<std::monostate> done) -> awaitable<void> {
          for (auto& k : keys) EXPECT_TRUE(co_await ws->write({true, std::move(k)}));
          done.close();
        }(peer.ws, std::move(keys), typed),
        "typist");
    EXPECT_TRUE(co_await peer.read_until("echo: late\r\n"));
    co_await typed.recv();

    std::vector<std::string> echoed;
    std::istringstream lines(peer.seen);
    for (std::string l; std::getline(lines, l);) {
      if (l.rfind("echo: ", 0) == 0) echoed.push_back(l.substr(6));
    }
    std::vector<std::string> expected{"early\r"};
    for (int i = 0; i < kLines; ++i)
      expected.push_back(line(i).substr(0, line(i).size() - 1) + "\r");
    expected.emplace_back("late\r");
    EXPECT_EQ(echoed, expected);
    co_await service_->kill_all_sessions();
    co_await peer.read_to_end();
  });
}

TEST_F(ShellServiceTest, ResizeReachesTheTerminal) {
  run_with(0.05, [this]() -> awaitable<void> {
    auto peer = co_await open("s1");
    co_await ask(MessageType::kStartRshTransfer, R"({"streamId":"s1"})");
    co_await peer.type("size\n");
    EXPECT_TRUE(co_await peer.read_until("40 128\r\n")) << "the initial size";

    const auto resized =
        co_await ask(MessageType::kSetTerminalSize, R"({"streamId":"s1","columns":120,"rows":40})");
    EXPECT_EQ(resized.type, MessageType::kSetTerminalSizeResponse);
    EXPECT_EQ(resized.state, MessageState::kCompleted);
    co_await peer.type("size\n");
    EXPECT_TRUE(co_await peer.read_until("40 120\r\n"));

    struct Refused {
      const char* json;
      const char* stream_id;
      const char* message;
    };
    for (const auto& r : {
             Refused{R"({"streamId":"s1","columns":"120","rows":40})", "s1",
                     "Failed to set terminal size on session s1: Failed to parse request data - "
                     "columns is not an int"},
             Refused{R"({"streamId":"s1","columns":120})", "s1",
                     "Failed to set terminal size on session s1: Failed to parse request data - "
                     "rows is not an int"},
             Refused{R"({"streamId":"nope","columns":120,"rows":40})", "nope",
                     "Failed to set terminal size on session nope: No session with id nope"},
             Refused{R"({"columns":120,"rows":40})", "",
                     "Failed to set terminal size on session : Failed to parse request data - "
                     "streamId is not a string"},
         }) {
      const auto reply = co_await ask(MessageType::kSetTerminalSize, r.json);
      EXPECT_EQ(reply.state, MessageState::kFailed) << r.json;
      EXPECT_EQ(message_of(reply), r.message);
      const auto* id = reply.data ? reply.data->if_contains("streamId") : nullptr;
      EXPECT_TRUE(id != nullptr && id->is_string() && id->get_string() == r.stream_id) << r.json;
    }
    co_await service_->kill_all_sessions();
    co_await peer.read_to_end();
  });
}

TEST_F(ShellServiceTest, OutputGoesOutInBlocksOfAtMost256Bytes) {
  run_with(0.05, [this]() -> awaitable<void> {
    auto peer = co_await open_started("s1");
    co_await peer.type("burst\n");
    EXPECT_TRUE(co_await peer.read_until(std::string(1000, 'x')));
    EXPECT_LE(peer.largest_frame, 256U);
    EXPECT_GE(peer.largest_frame, 200U) << "output is sent in blocks, not byte by byte";
    co_await service_->kill_all_sessions();
    co_await peer.read_to_end();
  });
}

TEST_F(ShellServiceTest, LogoutEndsTheSession) {
  run_with(0.05, [this]() -> awaitable<void> {
    auto peer = co_await open_started("s1");
    co_await peer.type("exit\n");
    co_await peer.read_to_end();
    EXPECT_EQ(peer.ws->peer_close_code(), 1005);
    const auto pids = login_pids(peer.seen);
    EXPECT_EQ(pids.size(), 1U);
    for (int pid : pids) co_await gone(pid);
    // The id is free again.
    auto next = co_await open("s1");
    co_await service_->kill_all_sessions();
    co_await next.read_to_end();
  });
}

// Five minutes at this scale: 1.5 seconds without input, while the program's own output flows.
TEST_F(ShellServiceTest, InactivityEndsTheSession) {
  run_with(0.005, [this]() -> awaitable<void> {
    auto peer = co_await open_started("s1");
    co_await peer.read_to_end();
    for (int pid : login_pids(peer.seen)) co_await gone(pid);
  });
}

TEST_F(ShellServiceTest, LostCloudLinkKillsEverySessionStartedOrNot) {
  run_with(0.05, [this]() -> awaitable<void> {
    auto waiting = co_await open("s2");
    auto started = co_await open_started("s1");
    co_await service_->kill_all_sessions();
    co_await started.read_to_end();
    co_await waiting.read_to_end();
    for (int pid : login_pids(started.seen)) co_await gone(pid);
    // Neither id is known any more.
    for (const char* id : {R"({"streamId":"s1"})", R"({"streamId":"s2"})"}) {
      const auto reply = co_await ask(MessageType::kStartRshTransfer, id);
      EXPECT_THAT(message_of(reply), HasSubstr("Unknown stream id"));
    }
  });
}

TEST_F(ShellServiceTest, UnreachableStreamsEndpointFailsTheOpen) {
  run_with(0.05, [this]() -> awaitable<void> {
    listener_->close();
    const auto reply = co_await ask(MessageType::kOpenRshSession, R"({"streamId":"s1"})");
    EXPECT_EQ(reply.state, MessageState::kFailed);
    EXPECT_THAT(message_of(reply), HasSubstr("Failed to open remote shell session: "));
    const auto bad = co_await ask(MessageType::kOpenRshSession, R"({"streamId":null})");
    EXPECT_EQ(message_of(bad),
              "Failed to open remote shell session: Unable parse request data - "
              "streamId is not a string");
  });
}

}  // namespace
}  // namespace vx::term
