#include "vpnrpc/client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <deque>

#include "log/test_sink.hpp"
#include "log/vpn_log.hpp"
#include "testing/async.hpp"
#include "vpnrpc/pack.hpp"
#include "vpnrpc/query_frame.hpp"

namespace vx::vpnrpc {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPassword = "Pa55-word";
const std::string kRandom = "0123456789abcdefghij";

// The bridge's side of one connection: what it will send, in chunks as given, and everything
// written to it. Once its chunks are used up it ends the stream, or with `silent` says nothing
// more, so that a read waits for its deadline.
struct Peer {
  std::deque<std::string> chunks;
  std::string written;
  bool closed = false;
  bool silent = false;
};

class FakeStream final : public net::ByteStream {
 public:
  explicit FakeStream(std::shared_ptr<Peer> peer) : peer_(std::move(peer)) {}
  asio::awaitable<Expected<std::string>> read_some(std::size_t max) override {
    if (peer_->closed) co_return fail("use of closed network connection");
    if (peer_->chunks.empty() && peer_->silent) {
      asio::steady_timer timer(co_await asio::this_coro::executor, deadline_);
      co_await timer.async_wait(asio::use_awaitable);
      co_return fail("i/o timeout");
    }
    if (peer_->chunks.empty()) co_return std::string();
    auto& front = peer_->chunks.front();
    auto chunk = front.substr(0, max);
    front.erase(0, chunk.size());
    if (front.empty()) peer_->chunks.pop_front();
    co_return chunk;
  }
  asio::awaitable<Expected<void>> write(std::string_view bytes) override {
    if (peer_->closed) co_return fail("use of closed network connection");
    peer_->written += bytes;
    co_return Expected<void>();
  }
  void set_deadline(std::chrono::steady_clock::time_point deadline) override {
    deadline_ = deadline;
  }
  void close() override { peer_->closed = true; }

 private:
  std::shared_ptr<Peer> peer_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
};

std::string pack(const Request& request) {
  return *serialize(request);
}

std::string http_reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string challenge() {
  return http_reply(pack({{"random", std::vector<Raw>{{kRandom}}}}));
}

std::string welcome() {
  return http_reply(pack({{"server_str", std::vector<std::string>{"bridge"}}}));
}

class Client : public vx::testing::AsyncTest {
 protected:
  Client() { log::vpn::install_agent_logger(); }
  ~Client() override { log::vpn::set_logger(nullptr); }

  Connect connect_with(std::string password = kPassword) {
    return make_connect(std::move(password), timing_,
                        [this](net::ByteStreamOptions options)
                            -> asio::awaitable<Expected<std::unique_ptr<net::ByteStream>>> {
                          dialled_.push_back(options.host + ":" + std::to_string(options.port));
                          // After the first refusal the port stays shut until the set-up time
                          // is up, as a dial does that no one answers: the client's own deadline
                          // ends the case, however slowly the test runs.
                          if (refuse_ && dialled_.size() > 1) {
                            asio::steady_timer timer(co_await asio::this_coro::executor,
                                                     options.deadline);
                            co_await timer.async_wait(asio::use_awaitable);
                          }
                          if (refuse_) co_return fail("connection refused");
                          co_return std::make_unique<FakeStream>(peer_);
                        });
  }

  Expected<std::unique_ptr<Api>> open(const std::string& address = "127.0.0.1:443") {
    Expected<std::unique_ptr<Api>> api = fail("not run");
    auto connect = connect_with();
    run([&]() -> asio::awaitable<void> { api = co_await connect(address); });
    return api;
  }

  bool logged_anywhere(std::string_view text) const {
    for (const auto& line : logged_.lines()) {
      if (line.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // A set-up time limit of 3 s: only the cases that wait it out take that long, and an exchange
  // under emulation on a busy machine, which once took longer than 60 ms, stays well inside it.
  core::Timing timing_{0.05};
  std::shared_ptr<Peer> peer_ = std::make_shared<Peer>();
  std::vector<std::string> dialled_;
  bool refuse_ = false;
  log::TestSink logged_;
};

TEST_F(Client, SetsUpASessionWithTheHashedPasswordAndQueries) {
  // A reply of a dozen links, well over one read, sent in pieces of its own.
  Request links{{"AccountName", std::vector<std::string>(12, "a-link-with-a-long-name")},
                {"ConnectedHubName", std::vector<std::string>(12, "BRIDGE")},
                {"Hostname", std::vector<std::string>(12, "vpn.far-end.example.net")},
                {"Online", std::vector<std::uint32_t>(12, 1)},
                {"Connected", std::vector<std::uint32_t>(12, 1)},
                {"LastError", std::vector<std::uint32_t>(12, 0)}};
  auto links_pack = pack(links);
  // 64-bit values can only be decoded, so this element is added by hand.
  links_pack[3] = 7;  // element count
  std::string times = std::string("\0\0\0\x0e", 4) + "ConnectedTime" +
                      std::string("\0\0\0\x04", 4) + std::string("\0\0\0\x0c", 4);
  for (int i = 0; i < 12; ++i) times += std::string("\0\0\x01\x8b\xcf\xe5\x68\x00", 8);
  links_pack += times;
  ASSERT_GT(links_pack.size(), 1020U);
  const auto reply = frame_length(links_pack.size()) + links_pack;
  peer_->chunks = {challenge(), welcome(), reply.substr(0, 700), reply.substr(700)};

  auto api = open();
  ASSERT_TRUE(api.has_value()) << api.error().message();
  Expected<std::vector<Link>> got;
  run([&]() -> asio::awaitable<void> { got = co_await (*api)->enum_link("BRIDGE"); });
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_EQ(got->size(), 12U);
  EXPECT_EQ(got->back().peer, "vpn.far-end.example.net");
  EXPECT_EQ(got->back().connected_time.time_since_epoch(),
            std::chrono::milliseconds(0x018bcfe56800) + std::chrono::hours(9));

  EXPECT_EQ(dialled_, std::vector<std::string>{"127.0.0.1:443"});
  const std::string connect_request =
      "POST /vpnsvc/connect.cgi HTTP/1.1\nConnection: Keep-Alive\n"
      "Content-Type: application/octet-stream\nKeep-Alive: timeout=5; max=19\n"
      "Content-Length: 10\n\nVPNCONNECT";
  EXPECT_EQ(peer_->written.substr(0, connect_request.size()), connect_request);
  const auto proof = hash_password(kPassword, kRandom);
  const auto login =
      pack({{"method", std::vector<std::string>{"admin"}},
            {"client_str", std::vector<std::string>{"VxSoftEther"}},
            {"client_ver", std::vector<std::uint32_t>{1}},
            {"client_build", std::vector<std::uint32_t>{0}},
            {"secure_password", std::vector<Raw>{{std::string(proof.begin(), proof.end())}}}});
  EXPECT_THAT(peer_->written, HasSubstr("POST /vpnsvc/vpn.cgi HTTP/1.1\n"));
  EXPECT_THAT(peer_->written,
              HasSubstr("Content-Length: " + std::to_string(login.size()) + "\n\n" + login));
  EXPECT_THAT(peer_->written, Not(HasSubstr(kPassword)));
  EXPECT_FALSE(logged_anywhere(kPassword));
  EXPECT_THAT(logged_.lines(),
              Contains(log::LogLine{log::Severity::info, "Connected to SoftEther."}));
  EXPECT_THAT(logged_.lines(),
              Contains(log::LogLine{log::Severity::debug, "Authenticated Successfully"}));
}

TEST_F(Client, OnlyTheBridgeAddressAsWrittenIsDialled) {
  for (const char* address : {"localhost:443", "127.0.0.1:0443", "127.0.0.1:992", "127.0.0.1"}) {
    SCOPED_TRACE(address);
    auto api = open(address);
    ASSERT_FALSE(api.has_value());
    EXPECT_EQ(api.error().message(), "Failed to validate the IP/port for communication");
  }
  EXPECT_TRUE(dialled_.empty());
}

TEST_F(Client, ABridgeThatNeverAnswersTimesOut) {
  refuse_ = true;
  auto api = open();
  ASSERT_FALSE(api.has_value());
  EXPECT_EQ(api.error().message(), "timeout initiating connection");
  EXPECT_EQ(dialled_.size(), 2U);
  EXPECT_THAT(logged_.lines(),
              Contains(log::LogLine{log::Severity::error,
                                    "Error while connecting to SoftEther: connection refused"}));
}

// A bridge that takes the connection but never answers the login is given up on at the set-up
// time limit, like one that never takes it.
TEST_F(Client, ABridgeThatStopsAnsweringTimesOut) {
  peer_->chunks = {challenge()};
  peer_->silent = true;
  auto api = open();
  ASSERT_FALSE(api.has_value());
  EXPECT_EQ(api.error().message(), "timeout initiating connection");
  EXPECT_TRUE(peer_->closed);
}

TEST_F(Client, SetUpFailures) {
  struct Case {
    const char* what;
    std::deque<std::string> chunks;
    std::string error;
  };
  const Case cases[] = {
      {"login refused",
       {challenge(), http_reply(pack({{"error", std::vector<std::uint32_t>{9}}}))},
       "Failed to connect err: FAILED to Authenticate with SoftEther Server error :"},
      {"no challenge",
       {http_reply(pack({{"x", std::vector<std::uint32_t>{1}}}))},
       "Failed to connect err: failed to get random string in body"},
      {"empty challenge list",
       {http_reply(pack({{"random", std::vector<Raw>{}}}))},
       "Failed to connect err: Failed to get random string"},
      {"challenge not text",
       {http_reply(pack({{"random", std::vector<std::uint32_t>{1}}}))},
       "Failed to connect err: unable to the random string after connect"},
      {"bridge refuses the request",
       {"HTTP/1.1 403 Forbidden\r\n\r\n"},
       "Failed to connect err: response failed status is not 200"},
      {"connection ends in the headers", {"HTTP/1.1 200 OK\r\n"}, "Failed to connect err: EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    peer_ = std::make_shared<Peer>();
    peer_->chunks = c.chunks;
    auto api = open();
    ASSERT_FALSE(api.has_value());
    EXPECT_EQ(api.error().message(), c.error);
    EXPECT_TRUE(peer_->closed);
  }
  EXPECT_THAT(logged_.lines(),
              Contains(log::LogLine{log::Severity::error,
                                    "FAILED to Authenticate with SoftEther Server error :[9]"}));
}

// The hashes of a user's password log in as well as the password: the echoed reply hides them.
TEST_F(Client, EchoedRepliesHidePasswordHashes) {
  const auto reply = pack({{"Name", std::vector<std::string>{"tunnel-user"}},
                           {"HashedKey", std::vector<Raw>{{"hash-bytes-1"}}},
                           {"NtLmSecureHash", std::vector<Raw>{{"hash-bytes-2"}}}});
  peer_->chunks = {challenge(), welcome(), frame_length(reply.size()) + reply};
  auto api = open();
  ASSERT_TRUE(api.has_value());
  run([&]() -> asio::awaitable<void> { co_await (*api)->get_tunnel_user_stats("H", "u"); });
  EXPECT_THAT(logged_.lines(),
              Contains(log::LogLine{log::Severity::debug,
                                    "Response is map[HashedKey:[******] Name:[tunnel-user] "
                                    "NtLmSecureHash:[******]]"}));
  EXPECT_FALSE(logged_anywhere("hash-bytes"));
}

TEST_F(Client, QueryFailures) {
  struct Case {
    const char* what;
    std::string reply;
    std::string error;
  };
  const Case cases[] = {
      {"connection ends in the reply", frame_length(100) + "short", "Failed to get the reponse"},
      {"absurd length", std::string("\xff\xff\xff\xff", 4), "Failed to get the reponse"},
      {"pack does not decode", frame_length(2) + "xx", "failed to deserialize the response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    peer_ = std::make_shared<Peer>();
    peer_->chunks = {challenge(), welcome(), c.reply};
    auto api = open();
    ASSERT_TRUE(api.has_value());
    Expected<std::int32_t> flushed;
    run([&]() -> asio::awaitable<void> { flushed = co_await (*api)->flush(); });
    ASSERT_FALSE(flushed.has_value());
    EXPECT_EQ(flushed.error().message(), c.error);
  }
}

}  // namespace
}  // namespace vx::vpnrpc
