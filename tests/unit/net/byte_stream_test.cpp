#include "net/byte_stream.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstdlib>
#include <filesystem>

#include "core/chan.hpp"
#include "net/tls_socket.hpp"
#include "testing/async.hpp"

namespace vx::net {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

class ByteStreamDial : public vx::testing::AsyncTest {
 protected:
  ByteStreamOptions options_to(const tcp::acceptor& acceptor, Clock::duration limit) {
    ByteStreamOptions options;
    options.host = "127.0.0.1";
    options.port = acceptor.local_endpoint().port();
    options.deadline = Clock::now() + limit;
    return options;
  }

  Expected<std::unique_ptr<ByteStream>> dial(ByteStreamOptions options) {
    Expected<std::unique_ptr<ByteStream>> stream = fail("not run");
    run([&]() -> asio::awaitable<void> {
      stream = co_await dial_unverified_tls(io_.get_executor(), options);
    });
    return stream;
  }

  tcp::acceptor acceptor_{io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
};

// A peer that takes the connection and never answers the TLS handshake holds the dial only until
// its deadline.
TEST_F(ByteStreamDial, ASilentPeerFailsAtTheDeadline) {
  tcp::socket accepted(io_);
  acceptor_.async_accept(accepted, [](const boost::system::error_code&) {});
  auto stream = dial(options_to(acceptor_, std::chrono::milliseconds(200)));
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error().message(), "i/o timeout");
}

// A TLS peer that echoes what it reads, until its client goes.
class ByteStreamEcho : public ByteStreamDial {
 protected:
  static void SetUpTestSuite() {
    certs_ = std::filesystem::temp_directory_path() / ("vx-bytes-" + std::to_string(::getpid()));
    const std::string cmd = std::string(VX_SOURCE_DIR) + "/scripts/make-certs " + certs_.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(certs_); }

  void SetUp() override {
    context_.use_certificate_chain_file((certs_ / "server.pem").string());
    context_.use_private_key_file((certs_ / "server.key").string(), asio::ssl::context::pem);
    spawn(echo());
  }

  asio::awaitable<void> echo() {
    constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
    auto [accept_ec, socket] = co_await acceptor_.async_accept(kAwait);
    if (accept_ec) co_return;
    TlsSocket peer(std::move(socket), context_.native_handle());
    auto [handshake_ec, none] =
        co_await peer.async_handshake(asio::ssl::stream_base::server, kAwait);
    for (boost::system::error_code ec = handshake_ec; !ec;) {
      std::string chunk(1024, '\0');
      std::size_t n = 0;
      std::tie(ec, n) = co_await peer.async_read_some(asio::buffer(chunk), kAwait);
      if (!ec)
        std::tie(ec, std::ignore) =
            co_await asio::async_write(peer, asio::buffer(chunk, n), kAwait);
    }
  }

  asio::ssl::context context_{asio::ssl::context::tls_server};
  static std::filesystem::path certs_;
};

std::filesystem::path ByteStreamEcho::certs_;

// As a connection's deadline in Go: it bounds what is pending when it passes, and a deadline that
// passed while nothing was pending ends nothing; a later operation under a new one goes through.
TEST_F(ByteStreamEcho, TheDeadlineBoundsOnlyWhatIsPendingAsItPasses) {
  run([this]() -> asio::awaitable<void> {
    auto stream = co_await dial_unverified_tls(io_.get_executor(),
                                               options_to(acceptor_, vx::testing::kEventWait));
    EXPECT_TRUE(stream);
    if (!stream) co_return;
    auto& bytes = **stream;
    bytes.set_deadline(Clock::now() + vx::testing::kEventWait);
    EXPECT_TRUE(co_await bytes.write("hello"));
    EXPECT_EQ(co_await bytes.read_some(64), "hello");
    // Moved while nothing is pending, and passing before anything is.
    bytes.set_deadline(Clock::now() + std::chrono::milliseconds(50));
    co_await core::sleep_for(std::chrono::milliseconds(200));

    bytes.set_deadline(Clock::now() + vx::testing::kEventWait);
    EXPECT_TRUE(co_await bytes.write("again"));
    EXPECT_EQ(co_await bytes.read_some(64), "again");

    bytes.set_deadline(Clock::now() + std::chrono::milliseconds(50));
    auto silent = co_await bytes.read_some(64);
    EXPECT_FALSE(silent);
    if (!silent) EXPECT_EQ(silent.error().message(), "i/o timeout");
    bytes.close();
  }());
}

TEST_F(ByteStreamDial, RefusedAndMalformedAddressesFail) {
  auto options = options_to(acceptor_, vx::testing::kEventWait);
  acceptor_.close();
  EXPECT_FALSE(dial(options).has_value());
  options.host = "localhost";  // addresses only, no look-up
  EXPECT_FALSE(dial(options).has_value());
}

}  // namespace
}  // namespace vx::net
