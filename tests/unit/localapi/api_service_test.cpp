#include "localapi/api_service.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/parse.hpp>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/chan.hpp"
#include "core/process.hpp"
#include "log/log.hpp"
#include "log/test_sink.hpp"
#include "testing/async.hpp"
#include "testing/temp_dir.hpp"

namespace vx::localapi {
namespace {

namespace fs = std::filesystem;
using boost::asio::awaitable;
using ::testing::HasSubstr;
using vx::testing::read_text;
using vx::testing::TempDir;
using vx::testing::write_text;

constexpr std::string_view kJson = "application/json; charset=utf-8";

// /status on a fresh gateway.
const std::string kFreshStatus =
    R"({"Connection":{"state":"disabled"},"Activation":{"key":"","status":"NOT_ACTIVATED"},)"
    R"("RemoteCommands":{"roCommandsEnabled":"false","rwCommandsEnabled":"false"},)"
    R"("TunnelState":{"connectionName":"","tunnelAdminState":"enabled","tunnelOpState":"down"}})";

struct Reply {
  bool ok = false;  // curl ran and got an answer
  std::string status;
  std::string content_type;
  std::string body;
  std::string trace;  // curl's standard error
};

// Lets tasks spawned so far run up to their first wait; a unix listener is open after that.
awaitable<void> yield() {
  auto executor = co_await boost::asio::this_coro::executor;
  co_await boost::asio::post(executor, boost::asio::use_awaitable);
}

// Runs curl with `args`; the answer's status and content type are printed after its body.
awaitable<Reply> curl(std::vector<std::string> args) {
  std::vector<std::string> full = {"-sS", "-w", "\n%{http_code} %{content_type}"};
  full.insert(full.end(), args.begin(), args.end());
  auto run = co_await core::run("curl", std::move(full));
  Reply reply;
  reply.ok = run.ok();
  reply.trace = run.err;
  const auto last = run.out.rfind('\n');
  if (last == std::string::npos) co_return reply;
  reply.body = run.out.substr(0, last);
  const std::string trailer = run.out.substr(last + 1);
  const auto space = trailer.find(' ');
  reply.status = trailer.substr(0, space);
  if (space != std::string::npos) reply.content_type = trailer.substr(space + 1);
  co_return reply;
}

class ApiServiceTest : public vx::testing::AsyncTest {
 protected:
  void SetUp() override {
    log::init_logger("test", log::StdoutOptions{}, false);
    ASSERT_FALSE(dir_.path().empty());
  }

  ApiSources sources() { return {state_file_, dir_.path("messages"), pool_}; }

  Expected<std::shared_ptr<net::HttpServer>> start(const std::string& address,
                                                   const core::Timing& timing = core::Timing()) {
    return start_api_service(io_.get_executor(), address, sources(), timing);
  }

  // Runs the loop until nothing is left to do at once: every connection the kernel has made is
  // accepted, every request that arrived is answered, unless the server holds back.
  void settle() {
    while (io_.poll() > 0) {
    }
  }

  std::string unix_address() const { return "unix://" + socket_path(); }
  std::string socket_path() const { return dir_.path("agent.sock"); }

  // A GET (or the given request options) over the test's unix socket.
  awaitable<Reply> get(std::string target, std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"--unix-socket", socket_path()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("http://localhost" + target);
    co_return co_await curl(std::move(args));
  }

  // Starts the API on the test's unix socket, makes one request and stops the API.
  Reply fetch(std::string target, std::vector<std::string> options = {}) {
    auto server = start(unix_address());
    EXPECT_TRUE(server) << server.error().message();
    Reply reply;
    if (!server) return reply;
    run([](auto& test, net::HttpServer& api, std::string path, std::vector<std::string> extra,
           Reply& out) -> awaitable<void> {
      co_await yield();
      out = co_await test.get(std::move(path), std::move(extra));
      api.close();
    }(*this, **server, std::move(target), std::move(options), reply));
    return reply;
  }

  TempDir dir_;
  core::BlockingPool pool_;
  api::StateFile state_file_{dir_.path("agentInfo.json"), pool_};
};

TEST_F(ApiServiceTest, StatusServesTheStateFileAsCompactJsonWithNullsForWhatCannotBeRead) {
  struct Case {
    std::string name;
    std::string file;  // empty: no file
    std::string body;
  };
  const std::vector<Case> cases = {
      {"fresh gateway", "", kFreshStatus},
      {"members written by others",
       R"({"connection":{"state":"connected"},"Activation":{"key":"k<1>"}})",
       R"({"Connection":{"state":"connected"},"Activation":{"key":"k\u003c1\u003e"},)"
       R"("RemoteCommands":null,"TunnelState":null})"},
      {"unreadable file", "{not json",
       R"({"Connection":null,"Activation":null,"RemoteCommands":null,"TunnelState":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(state_file_.path());
    if (c.file.empty()) {
      state_file_.api_init();
    } else {
      write_text(state_file_.path(), c.file);
    }
    const Reply reply = fetch("/status");

    ASSERT_TRUE(reply.ok) << reply.trace;
    EXPECT_EQ(reply.status, "200");
    EXPECT_EQ(reply.content_type, kJson);
    EXPECT_EQ(reply.body, c.body);
  }
}

TEST_F(ApiServiceTest, LogsServesTheSystemLogOrWhyItCouldNotBeRead) {
  struct Case {
    std::string name;
    bool present;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"log present", true, R"({"logs":"Mar  5 boot\n\"quoted\" \ufffd\n","stderr":""})"},
      {"log missing", false,
       R"({"logs":"","stderr":"open )" + dir_.path("messages") +
           R"(: No such file or directory"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_.path("messages"));
    // An invalid UTF-8 byte must not make the answer invalid JSON.
    if (c.present) write_text(dir_.path("messages"), "Mar  5 boot\n\"quoted\" \xff\n");
    log::TestSink sink;
    const Reply reply = fetch("/logs");
    const std::string logged = sink.text();

    ASSERT_TRUE(reply.ok) << reply.trace;
    EXPECT_EQ(reply.status, "200");
    EXPECT_EQ(reply.content_type, kJson);
    EXPECT_EQ(reply.body, c.body);
    if (!c.present) {
      EXPECT_THAT(logged, HasSubstr("Failed to read logs: open " + dir_.path("messages")));
    }
  }
}

// A log that nothing rotates must not be read whole: its last whole lines within 1 MiB are
// served.
TEST_F(ApiServiceTest, LogsServesTheEndOfALogTooLargeToServeWhole) {
  constexpr std::size_t kLineSize = 13;  // "line 0000000\n"
  constexpr std::size_t kLines = 100000;
  std::string log;
  for (std::size_t i = 0; i < kLines; ++i) log += fmt::format("line {:07}\n", i);
  ASSERT_EQ(log.size(), kLines * kLineSize);
  write_text(dir_.path("messages"), log);

  const Reply reply = fetch("/logs");

  ASSERT_TRUE(reply.ok) << reply.trace;
  const auto body = boost::json::parse(reply.body).as_object();
  EXPECT_EQ(body.at("stderr"), "");
  const std::size_t kept_lines = (std::size_t{1} << 20) / kLineSize;
  EXPECT_EQ(body.at("logs").as_string(), log.substr((kLines - kept_lines) * kLineSize));
}

TEST_F(ApiServiceTest, RoutesByExactPathForAnyMethodAndAnswersOtherPathsNotFound) {
  state_file_.api_init();

  const Reply status = fetch("/status?refresh=1");
  ASSERT_TRUE(status.ok) << status.trace;
  EXPECT_EQ(status.status, "200");
  EXPECT_EQ(status.body, kFreshStatus);

  const Reply posted = fetch("/logs", {"-X", "POST", "-d", "x=1"});
  ASSERT_TRUE(posted.ok) << posted.trace;
  EXPECT_EQ(posted.status, "200");
  EXPECT_THAT(posted.body, HasSubstr(R"("logs":)"));

  for (const std::string target : {"/status/", "/", "/Status"}) {
    SCOPED_TRACE(target);
    const Reply other = fetch(target);
    ASSERT_TRUE(other.ok) << other.trace;
    EXPECT_EQ(other.status, "404");
    EXPECT_EQ(other.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(other.body, "404 page not found\n");
  }
}

TEST_F(ApiServiceTest, HeadAnswersHeadersOnlySoThatTheConnectionCarriesTheNextRequest) {
  state_file_.api_init();
  auto server = start(unix_address());
  ASSERT_TRUE(server) << server.error().message();
  std::optional<core::RunResult> result;
  run([](auto& test, net::HttpServer& api, std::optional<core::RunResult>& out) -> awaitable<void> {
    co_await yield();
    // Both requests on one connection: a body after the HEAD answer would be read as the
    // second answer's status line.
    out.emplace(co_await core::run(
        "curl", {"-sSv", "--unix-socket", test.socket_path(), "--head", "http://localhost/status",
                 "--next", "--unix-socket", test.socket_path(), "http://localhost/status"}));
    api.close();
  }(*this, **server, result));

  ASSERT_TRUE(result && result->ok()) << (result ? result->err : "");
  EXPECT_THAT(result->err, HasSubstr("Re-using existing connection"));
  EXPECT_EQ(result->out,
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: application/json; charset=utf-8\r\n"
            "Content-Length: " +
                std::to_string(kFreshStatus.size()) + "\r\n\r\n" + kFreshStatus);
}

// What an agent that died leaves behind: a socket file nobody listens on.
void leave_stale_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
  ASSERT_TRUE(fs::is_socket(path));
}

// Whatever was left at the socket path gives way to the socket, so that the API comes up; a link
// goes, not what it points to.
TEST_F(ApiServiceTest, ReplacesWhateverIsLeftAtTheSocketPathButADirectory) {
  state_file_.api_init();
  write_text(dir_.path("target"), "keep me");
  struct Case {
    std::string name;
    std::function<void(const std::string&)> leave;
  };
  const std::vector<Case> cases = {
      {"stale socket", leave_stale_socket},
      {"plain file", [](const std::string& path) { write_text(path, "left over"); }},
      {"link to a file",
       [this](const std::string& path) { fs::create_symlink(dir_.path("target"), path); }},
      {"dangling link",
       [this](const std::string& path) { fs::create_symlink(dir_.path("nowhere"), path); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(socket_path());
    c.leave(socket_path());
    ASSERT_TRUE(fs::symlink_status(socket_path()).type() != fs::file_type::not_found);

    auto server = start(unix_address());
    ASSERT_TRUE(server) << server.error().message();
    // Removed at once, before the listening task runs.
    EXPECT_EQ(fs::symlink_status(socket_path()).type(), fs::file_type::not_found);
    Reply reply;
    run([](auto& test, net::HttpServer& api, Reply& out) -> awaitable<void> {
      co_await yield();
      out = co_await test.get("/status");
      api.close();
    }(*this, **server, reply));

    ASSERT_TRUE(reply.ok) << reply.trace;
    EXPECT_EQ(reply.body, kFreshStatus);
  }
  EXPECT_EQ(read_text(dir_.path("target")), "keep me");
}

TEST_F(ApiServiceTest, ListenerFailuresAreLoggedAndEndTheTask) {
  struct Case {
    std::string name;
    std::string address;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"socket directory missing", "unix://" + dir_.path("missing/agent.sock"),
       "Failed to open unix socket: listen unix " + dir_.path("missing/agent.sock") +
           ": bind: No such file or directory\n"},
      // A directory may hold more than a socket ever did: it stays.
      {"directory at the path", "unix://" + dir_.path("notes"),
       "Failed to open unix socket: listen unix " + dir_.path("notes") +
           ": bind: Address already in use\n"},
      {"tcp without a port", "tcp://127.0.0.1",
       "Failed to open unix socket: listen tcp 127.0.0.1:: missing port in address\n"},
  };
  fs::create_directory(dir_.path("notes"));
  write_text(dir_.path("notes/keep"), "keep me");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log::TestSink sink;
    auto server = start(c.address);
    ASSERT_TRUE(server) << server.error().message();
    run(yield());  // the listening task ends by itself
    const std::string logged = sink.text();
    EXPECT_THAT(logged, HasSubstr("Successfully started local server\n"));
    EXPECT_THAT(logged, HasSubstr(c.logged));
  }
  EXPECT_EQ(read_text(dir_.path("notes/keep")), "keep me");
}

// Uses up every free file descriptor but `left`, under a lowered limit; gives them back when
// destroyed.
class DescriptorShortage {
 public:
  explicit DescriptorShortage(std::size_t left) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 1024);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) held_.push_back(fd);
    for (; left > 0 && !held_.empty(); --left) release_one();
  }
  ~DescriptorShortage() {
    while (!held_.empty()) release_one();
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorShortage(const DescriptorShortage&) = delete;
  DescriptorShortage& operator=(const DescriptorShortage&) = delete;

 private:
  void release_one() {
    ::close(held_.back());
    held_.pop_back();
  }

  rlimit saved_{};
  std::vector<int> held_;
};

TEST_F(ApiServiceTest, WaitsOutAShortageOfFileDescriptorsAndServesAgain) {
  state_file_.api_init();
  auto server = start(unix_address());
  ASSERT_TRUE(server) << server.error().message();
  std::string answer;
  run([](std::string path, net::HttpServer& api, std::string& out) -> awaitable<void> {
    co_await yield();
    using Local = boost::asio::local::stream_protocol;
    Local::socket client(co_await boost::asio::this_coro::executor);
    // The undefined-behaviour sanitizer checks a timer's type through a pipe the first time it
    // sees one; that must happen before no descriptor is left for it.
    co_await core::sleep_for(std::chrono::milliseconds(1));
    {
      // One descriptor for the client's socket, none for the server's accept.
      DescriptorShortage shortage(1);
      co_await client.async_connect(Local::endpoint(path), boost::asio::use_awaitable);
      const std::string request = "GET /status HTTP/1.0\r\n\r\n";
      co_await boost::asio::async_write(client, boost::asio::buffer(request),
                                        boost::asio::use_awaitable);
      co_await core::sleep_for(std::chrono::milliseconds(50));
    }
    // The server closes the connection after an HTTP/1.0 answer: the read ends there.
    [[maybe_unused]] auto [ec, read] =
        co_await boost::asio::async_read(client, boost::asio::dynamic_buffer(out),
                                         boost::asio::as_tuple(boost::asio::use_awaitable));
    api.close();
  }(socket_path(), **server, answer));

  EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.0 200 OK\r\n"));
  EXPECT_THAT(answer, HasSubstr(R"("Connection":{"state":"disabled"})"));
}

// A client of the API socket that works without the loop: its connect completes in the kernel,
// whether or not the server has accepted.
class BlockingClient {
 public:
  explicit BlockingClient(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~BlockingClient() { close(); }
  BlockingClient(const BlockingClient&) = delete;
  BlockingClient& operator=(const BlockingClient&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view text) const {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
  }
  // What has arrived so far, without waiting.
  std::string received() const {
    std::string text(4096, '\0');
    const ssize_t n = ::recv(fd_, text.data(), text.size(), MSG_DONTWAIT);
    text.resize(n > 0 ? std::size_t(n) : 0);
    return text;
  }
  void close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
  bool connected_ = false;
};

// Idle clients cannot take every descriptor: past the cap, a client waits unaccepted until a
// connection ends, and is then served.
TEST_F(ApiServiceTest, ServesAtMostTheCapOfConnectionsAtOnceAndTheNextOneWhenASlotFrees) {
  state_file_.api_init();
  auto server = start(unix_address());
  ASSERT_TRUE(server) << server.error().message();
  settle();
  std::vector<std::unique_ptr<BlockingClient>> clients;
  for (std::size_t i = 0; i <= kMaxApiConnections; ++i) {
    clients.push_back(std::make_unique<BlockingClient>(socket_path()));
    ASSERT_TRUE(clients.back()->connected()) << i;
    // Keep-alive: each connection stays open, idle, after its answer.
    ASSERT_TRUE(clients.back()->send("GET /status HTTP/1.1\r\nHost: agent\r\n\r\n")) << i;
  }
  settle();

  for (std::size_t i = 0; i < kMaxApiConnections; ++i) {
    EXPECT_THAT(clients[i]->received(), ::testing::StartsWith("HTTP/1.1 200 OK\r\n")) << i;
  }
  BlockingClient& last = *clients.back();
  EXPECT_EQ(last.received(), "") << "served past the cap";

  clients.front()->close();
  settle();
  EXPECT_THAT(last.received(), ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  (*server)->close();
  settle();
}

// A connection that does not send a whole request in time, or stays idle after its answer, is
// closed by the server.
TEST_F(ApiServiceTest, IdleConnectionsAreClosed) {
  state_file_.api_init();
  const core::Timing timing(0.001);  // 30 ms
  struct Case {
    std::string name;
    std::string sent;
    bool answered;
  };
  const std::vector<Case> cases = {
      {"nothing sent", "", false},
      {"half a request", "GET /status HTTP/1.1\r\nHost: ag", false},
      {"idle after an answer", "GET /status HTTP/1.1\r\nHost: agent\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = start(unix_address(), timing);
    ASSERT_TRUE(server) << server.error().message();
    std::string received;
    run([](std::string path, std::string sent, net::HttpServer& api,
           std::string& out) -> awaitable<void> {
      co_await yield();
      using Local = boost::asio::local::stream_protocol;
      Local::socket client(co_await boost::asio::this_coro::executor);
      co_await client.async_connect(Local::endpoint(path), boost::asio::use_awaitable);
      co_await boost::asio::async_write(client, boost::asio::buffer(sent),
                                        boost::asio::use_awaitable);
      // Ends when the server closes the connection; a server that waits on fails the test at
      // the deadline.
      [[maybe_unused]] auto [ec, read] =
          co_await boost::asio::async_read(client, boost::asio::dynamic_buffer(out),
                                           boost::asio::as_tuple(boost::asio::use_awaitable));
      api.close();
    }(socket_path(), c.sent, **server, received));

    if (c.answered) {
      EXPECT_THAT(received, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
      EXPECT_THAT(received, ::testing::EndsWith(kFreshStatus));
    } else {
      EXPECT_EQ(received, "");
    }
  }
}

TEST_F(ApiServiceTest, ListensOnTcp) {
  state_file_.api_init();
  // A port that was free a moment ago.
  boost::asio::ip::tcp::acceptor probe(
      io_, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  const auto port = std::to_string(probe.local_endpoint().port());
  probe.close();

  auto server = start("tcp://127.0.0.1:" + port);
  ASSERT_TRUE(server) << server.error().message();
  Reply reply;
  run([](std::string url, net::HttpServer& api, Reply& out) -> awaitable<void> {
    // The listener opens after a name lookup on another thread: ask until it answers.
    for (int attempt = 0; attempt < 200 && !out.ok; ++attempt) {
      if (attempt > 0) co_await core::sleep_for(std::chrono::milliseconds(20));
      out = co_await curl({url});
    }
    api.close();
  }("http://127.0.0.1:" + port + "/status", **server, reply));

  ASSERT_TRUE(reply.ok) << reply.trace;
  EXPECT_EQ(reply.status, "200");
  EXPECT_EQ(reply.content_type, kJson);
  EXPECT_EQ(reply.body, kFreshStatus);
}

TEST_F(ApiServiceTest, RefusesAnAddressItCannotUseWithoutStartingAnything) {
  leave_stale_socket(socket_path());
  const auto server = start("ftp://" + socket_path());
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error().message(), "Invalid protocol ftp://" + socket_path());
  EXPECT_TRUE(fs::is_socket(socket_path()));
  EXPECT_EQ(io_.poll(), 0U);  // no task was spawned
}

}  // namespace
}  // namespace vx::localapi
