#include "net/byte_stream.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <tuple>

#include "net/tls_socket.hpp"

namespace vx::net {

namespace {

namespace ssl = asio::ssl;
using asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

tl::unexpected<Error> fail_with(const error_code& ec) {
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

// The TLS socket and the deadline's timer, shared with the timer's handler, which may run after
// the stream is gone.
struct Connection {
  Connection(const asio::any_io_executor& executor, SSL_CTX* context)
      : stream(executor, context), timer(executor) {}
  TlsSocket stream;
  asio::steady_timer timer;
  // Operations under way, which the deadline bounds.
  std::size_t pending = 0;
  bool timed_out = false;
};

// Cancelling a timer fails only when the event loop itself is broken, which a destructor can do
// nothing about.
void stop(asio::steady_timer& timer) noexcept {
  try {
    timer.cancel();
  } catch (...) {  // NOLINT(bugprone-empty-catch): nothing to be done about it
  }
}

class TlsByteStream final : public ByteStream {
 public:
  explicit TlsByteStream(const asio::any_io_executor& executor)
      : context_(unverified_context()),
        connection_(std::make_shared<Connection>(executor, context_.native_handle())) {}

  asio::awaitable<Expected<void>> open(const ByteStreamOptions& options) {
    error_code ec;
    const auto address = asio::ip::make_address(options.host, ec);
    if (ec) co_return fail_with(ec);
    set_deadline(options.deadline);
    const Watch watch(*this);
    std::tie(ec) = co_await socket().async_connect(tcp::endpoint(address, options.port), kAwait);
    if (ec) co_return failure(ec);
    set_keepalive(socket(), options.keepalive);
    std::tie(ec, std::ignore) =
        co_await connection_->stream.async_handshake(ssl::stream_base::client, kAwait);
    if (ec) co_return failure(ec);
    co_return Expected<void>();
  }

  asio::awaitable<Expected<std::string>> read_some(std::size_t max) override {
    if (closed_) co_return fail(kClosed);
    std::string chunk(max, '\0');
    const Watch watch(*this);
    auto [ec, n] = co_await connection_->stream.async_read_some(asio::buffer(chunk), kAwait);
    chunk.resize(n);
    if (ec == asio::error::eof || ec == ssl::error::stream_truncated) co_return std::string();
    if (ec) co_return failure(ec);
    co_return chunk;
  }

  asio::awaitable<Expected<void>> write(std::string_view bytes) override {
    if (closed_) co_return fail(kClosed);
    const Watch watch(*this);
    auto [ec, n] = co_await asio::async_write(connection_->stream, asio::buffer(bytes), kAwait);
    if (ec) co_return failure(ec);
    co_return Expected<void>();
  }

  void set_deadline(Clock::time_point deadline) override {
    deadline_ = deadline;
    if (connection_->pending > 0) watch_deadline();
  }

  void close() override {
    closed_ = true;
    error_code ec;
    connection_->timer.cancel();
    socket().shutdown(tcp::socket::shutdown_both, ec);
    socket().close(ec);
  }

 private:
  static constexpr const char* kClosed = "use of closed network connection";

  // While an operation is pending, a deadline that passes closes the socket under it; the
  // operation then fails with "i/o timeout", as every later one does.
  class Watch {
   public:
    explicit Watch(TlsByteStream& stream) : stream_(stream) {
      if (stream_.connection_->pending++ == 0) stream_.watch_deadline();
    }
    ~Watch() {
      if (--stream_.connection_->pending == 0) stop(stream_.connection_->timer);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    TlsByteStream& stream_;
  };

  void watch_deadline() {
    auto& timer = connection_->timer;
    if (deadline_ == Clock::time_point::max()) {
      timer.cancel();
      return;
    }
    timer.expires_at(deadline_);
    timer.async_wait([weak = std::weak_ptr<Connection>(connection_)](const error_code& ec) {
      auto connection = weak.lock();
      if (ec || !connection) return;
      // An expiry already on its way as the last operation ended, or as the deadline moved on,
      // is not one.
      if (connection->pending == 0 || Clock::now() < connection->timer.expiry()) return;
      connection->timed_out = true;
      error_code ignored;
      connection->stream.next_layer().close(ignored);
    });
  }

  tcp::socket& socket() { return connection_->stream.next_layer(); }

  tl::unexpected<Error> failure(const error_code& ec) const {
    return connection_->timed_out ? fail("i/o timeout") : fail_with(ec);
  }

  ssl::context context_;
  std::shared_ptr<Connection> connection_;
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
