#include "net/byte_stream.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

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

TEST_F(ByteStreamDial, RefusedAndMalformedAddressesFail) {
  auto options = options_to(acceptor_, vx::testing::kEventWait);
  acceptor_.close();
  EXPECT_FALSE(dial(options).has_value());
  options.host = "localhost";  // addresses only, no look-up
  EXPECT_FALSE(dial(options).has_value());
}

}  // namespace
}  // namespace vx::net
