#include "net/byte_stream.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace vx::net {

namespace {

namespace beast = boost::beast;
namespace ssl = asio::ssl;
using asio::ip::tcp;
using beast::error_code;
using Clock = std::chrono::steady_clock;

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

tl::unexpected<Error> fail_with(const error_code& ec) {
  if (ec == beast::error::timeout) return fail("i/o timeout");
  return fail(ec.message());
}

ssl::context unverified_context() {
  ssl::context context(ssl::context::tls_client);
  context.set_verify_mode(ssl::verify_none);
  return context;
}

void set_keepalive(tcp::socket& socket, Clock::duration period) {
  const auto seconds = static_cast<int>(
      std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::seconds>(period).count()));
  error_code ec;
  socket.set_option(asio::socket_base::keep_alive(true), ec);
  // Failing to tune the probes only makes a dead peer show later.
  const int fd = socket.native_handle();
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
}

class TlsByteStream final : public ByteStream {
 public:
  explicit TlsByteStream(const asio::any_io_executor& executor)
      : context_(unverified_context()), stream_(executor, context_) {}

  asio::awaitable<Expected<void>> open(const ByteStreamOptions& options) {
    error_code ec;
    const auto address = asio::ip::make_address(options.host, ec);
    if (ec) co_return fail_with(ec);
    set_deadline(options.deadline);
    arm();
    std::tie(ec) = co_await lowest().async_connect(tcp::endpoint(address, options.port), kAwait);
    if (ec) co_return fail_with(ec);
    set_keepalive(lowest().socket(), options.keepalive);
    arm();
    std::tie(ec) = co_await stream_.async_handshake(ssl::stream_base::client, kAwait);
    if (ec) co_return fail_with(ec);
    co_return Expected<void>();
  }

  asio::awaitable<Expected<std::string>> read_some(std::size_t max) override {
    if (closed_) co_return fail(kClosed);
    std::string chunk(max, '\0');
    arm();
    auto [ec, n] = co_await stream_.async_read_some(asio::buffer(chunk), kAwait);
    chunk.resize(n);
    if (ec == asio::error::eof || ec == ssl::error::stream_truncated) co_return std::string();
    if (ec) co_return fail_with(ec);
    co_return chunk;
  }

  asio::awaitable<Expected<void>> write(std::string_view bytes) override {
    if (closed_) co_return fail(kClosed);
    arm();
    auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(bytes), kAwait);
    if (ec) co_return fail_with(ec);
    co_return Expected<void>();
  }

  void set_deadline(Clock::time_point deadline) override { deadline_ = deadline; }

  void close() override {
    closed_ = true;
    error_code ec;
    lowest().socket().shutdown(tcp::socket::shutdown_both, ec);
    lowest().close();
  }

 private:
  static constexpr const char* kClosed = "use of closed network connection";

  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

  void arm() {
    if (deadline_ == Clock::time_point::max()) {
      lowest().expires_never();
    } else {
      lowest().expires_at(deadline_);
    }
  }

  ssl::context context_;
  beast::ssl_stream<beast::tcp_stream> stream_;
  Clock::time_point deadline_ = Clock::time_point::max();
  bool closed_ = false;
};

}  // namespace

asio::awaitable<Expected<std::unique_ptr<ByteStream>>> dial_unverified_tls(
    asio::any_io_executor executor, ByteStreamOptions options) {
  auto stream = std::make_unique<TlsByteStream>(executor);
  auto opened = co_await stream->open(options);
  if (!opened) co_return tl::unexpected(opened.error());
  stream->set_deadline(Clock::time_point::max());
  co_return std::unique_ptr<ByteStream>(std::move(stream));
}

}  // namespace vx::net
