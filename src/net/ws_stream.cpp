#include "net/ws_stream.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/url/parse.hpp>
#include <cstdint>
#include <sstream>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/gofmt.hpp"
#include "net/tls_config_impl.hpp"
#include "net/tls_socket.hpp"

namespace vx::net {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using beast::error_code;

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// The TLS layer under a WebSocket stream, with a teardown of its own (below).
//
// It can hold writes back: while held, what the WebSocket layer writes (whole frames, and any
// control frame it sends meanwhile) is gathered and reported written at once, and flush() sends
// the lot with one TLS write, so a run of small frames costs full records and few syscalls rather
// than a record and a syscall each. The gathered bytes go out in the order they were written, and
// nothing passes them, since every write is gathered until the flush has drained them all.
class TlsLayer : public TlsSocket {
  using Base = TlsSocket;

 public:
  using Base::TlsSocket;

  void hold() { held_ = true; }

  template <class ConstBuffers, class WriteHandler>
  auto async_write_some(const ConstBuffers& buffers, WriteHandler&& handler) {
    return asio::async_initiate<WriteHandler, void(error_code, std::size_t)>(
        [this](auto written, const ConstBuffers& data) {
          if (!held_) {
            Base::async_write_some(data, std::move(written));
            return;
          }
          const auto size = asio::buffer_size(data);
          const auto start = gathered_.size();
          gathered_.resize(start + size);
          asio::buffer_copy(asio::buffer(gathered_.data() + start, size), data);
          asio::post(get_executor(),
                     beast::bind_front_handler(std::move(written), error_code(), size));
        },
        handler, buffers);
  }

  // Sends what was gathered, and what is gathered while it goes, then stops holding writes.
  asio::awaitable<error_code> flush() {
    error_code ec;
    while (!ec && !gathered_.empty()) {
      std::swap(gathered_, sending_);
      std::tie(ec, std::ignore) = co_await asio::async_write(
          static_cast<Base&>(*this), asio::buffer(sending_), asio::as_tuple(asio::use_awaitable));
      sending_.clear();
    }
    gathered_.clear();
    held_ = false;
    co_return ec;
  }

 private:
  bool held_ = false;
  std::vector<char> gathered_;
  std::vector<char> sending_;
};

// Runs once the WebSocket closing handshake is over or given up. Beast's own teardown reports a
// failed TLS shutdown in place of the WebSocket outcome: a peer that answers our close frame while
// we wait for its close_notify turns "message too big" or a clean close into "application data
// after close notify". The close_notify exchange is a courtesy here; its outcome is dropped.
template <class Handler>
void async_teardown(beast::role_type /*role*/, TlsLayer& layer, Handler&& handler) {
  asio::async_compose<Handler, void(error_code)>(
      [&layer, shut = false](auto& self, error_code /*ec*/ = {}, std::size_t /*size*/ = 0) mutable {
        if (!shut) {
          shut = true;
          layer.async_shutdown(std::move(self));
          return;
        }
        error_code ignored;
        layer.next_layer().close(ignored);
        self.complete(error_code());
      },
      handler, layer);
}

using PlainWs = websocket::stream<tcp::socket>;
using TlsWs = websocket::stream<TlsLayer>;

// A frame the client writes (masked, so copied first) goes out in one piece up to this size, rather
// than in pieces of Beast's default 4096 bytes, each a TLS record and a syscall of its own: the
// size of a full TLS record.
constexpr std::size_t kWriteBufferBytes = std::size_t{16} * 1024;

// A buffer that has held a bigger message than this is given back after it, so that one big
// message does not stay on a long-lived connection.
constexpr std::size_t kKeptReadBuffer = std::size_t{64} * 1024;

// Interactive streams send small frames one at a time: Nagle's algorithm would hold each back
// until the previous one is acknowledged.
void send_at_once(tcp::socket& socket) {
  error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
}

// The time a server gives each client for its TLS and WebSocket opening handshakes; a client that
// stalls holds up the accept loop for at most this long.
constexpr auto kServerHandshakeTimeout = std::chrono::seconds(20);

tl::unexpected<Error> fail_with(const error_code& ec) {
  return fail(ec.message());
}

std::string host_port(const std::string& host, std::string_view port) {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::string(port);
}

std::string address_text(const tcp::endpoint& endpoint) {
  return host_port(endpoint.address().to_string(), std::to_string(endpoint.port()));
}

ControlKind control_kind(websocket::frame_type kind) {
  switch (kind) {
    case websocket::frame_type::ping:
      return ControlKind::ping;
    case websocket::frame_type::pong:
      return ControlKind::pong;
    default:
      return ControlKind::close;
  }
}

// Beast's timeout option with only a handshake limit, which also bounds its closing handshake;
// idle time is watched by the link itself. Zero or negative: no limit.
websocket::stream_base::timeout handshake_only(Clock::duration limit) {
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout =
      limit > Clock::duration::zero() ? limit : websocket::stream_base::none();
  timeout.idle_timeout = websocket::stream_base::none();
  timeout.keep_alive_pings = false;
  return timeout;
}

// One connection, whatever its transport. Held by shared_ptr so that an operation in flight keeps
// it alive after its WsStream is gone, and so that the idle timer can tell a live link from a
// destroyed one.
//
// Beast's own idle timeout restarts only when a read begins, not when a ping or pong arrives
// within it, so the link keeps its own deadline: armed by read(), pushed back by every control
// frame, and on expiry it closes the socket under the pending read.
class Link : public std::enable_shared_from_this<Link> {
 public:
  explicit Link(const asio::any_io_executor& executor)
      : idle_timer_(executor), opening_timer_(executor) {}
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  virtual ~Link() = default;

  virtual asio::awaitable<Expected<Frame>> read() = 0;
  virtual asio::awaitable<Expected<void>> write(Frame frame) = 0;
  virtual asio::awaitable<Expected<void>> write_batch(std::vector<Frame> frames) = 0;
  virtual asio::awaitable<Expected<void>> send_control(ControlKind kind, std::string payload) = 0;
  virtual asio::awaitable<Expected<void>> close(std::optional<std::uint16_t> code) = 0;
  virtual void abort() = 0;
  virtual std::string local_address() = 0;
  virtual std::optional<std::uint16_t> peer_close_code() const = 0;
  virtual void set_read_limit(std::size_t bytes) = 0;

  void set_idle_timeout(Clock::duration timeout) {
    idle_timeout_ = timeout;
    apply_close_timeout();
    if (reading_) watch();
  }

  void set_control_callback(ControlCallback callback) { control_ = std::move(callback); }

  // Bounds the steps before the WebSocket opening handshake (TCP connect, TLS handshake, the
  // upgrade request), whose own limit Beast keeps: on expiry the socket is closed under them.
  // Zero or negative: no limit.
  void arm_opening_deadline(Clock::duration limit) {
    if (limit <= Clock::duration::zero()) return;
    opening_timer_.expires_after(limit);
    opening_timer_.async_wait([link = weak_from_this()](const error_code& ec) {
      if (ec) return;
      // An expiry already on its way as the opening ended is too late to count.
      if (auto self = link.lock(); self && !self->opening_over_) {
        self->opening_timed_out_ = true;
        self->abort();
      }
    });
  }

  void disarm_opening_deadline() {
    opening_over_ = true;
    opening_timer_.cancel();
  }

  // A step cut short by the opening deadline reports the timeout, not the closed socket.
  tl::unexpected<Error> opening_failure(const error_code& ec) const {
    return fail_with(opening_timed_out_ ? error_code(beast::error::timeout) : ec);
  }

 protected:
  Clock::duration idle_timeout() const { return idle_timeout_; }
  bool has_idle_timeout() const { return idle_timeout_ > Clock::duration::zero(); }

  void start_read() {
    reading_ = true;
    timed_out_ = false;
    watch();
  }

  void end_read() {
    reading_ = false;
    ++watch_generation_;
    idle_timer_.cancel();
  }

  void on_control(websocket::frame_type kind, std::string_view payload) {
    if (reading_ && has_idle_timeout()) idle_deadline_ = Clock::now() + idle_timeout_;
    if (control_) control_(control_kind(kind), payload);
  }

  // A read cut short by the idle deadline reports the timeout, not the closed socket.
  tl::unexpected<Error> read_failure(const error_code& ec) const {
    return fail_with(timed_out_ ? error_code(beast::error::timeout) : ec);
  }

  // Beast bounds its closing handshake by the handshake timeout option: keep it at the idle
  // timeout once the connection is open.
  virtual void apply_close_timeout() = 0;

 private:
  void watch() {
    ++watch_generation_;
    if (!has_idle_timeout()) {
      idle_timer_.cancel();
      return;
    }
    idle_deadline_ = Clock::now() + idle_timeout_;
    arm_idle_timer();
  }

  void arm_idle_timer() {
    idle_timer_.expires_at(idle_deadline_);
    idle_timer_.async_wait(
        [link = weak_from_this(), generation = watch_generation_](const error_code& ec) {
          if (ec) return;
          if (auto self = link.lock()) self->on_idle_timer(generation);
        });
  }

  void on_idle_timer(std::uint64_t generation) {
    if (generation != watch_generation_) return;
    if (Clock::now() < idle_deadline_) {
      arm_idle_timer();
      return;
    }
    timed_out_ = true;
    abort();
  }

  asio::steady_timer idle_timer_;
  asio::steady_timer opening_timer_;
  bool opening_over_ = false;
  bool opening_timed_out_ = false;
  Clock::duration idle_timeout_{};
  Clock::time_point idle_deadline_{};
  std::uint64_t watch_generation_ = 0;
  bool reading_ = false;
  bool timed_out_ = false;
  ControlCallback control_;
};

template <class Ws>
class WsLink final : public Link {
 public:
  template <class... Args>
  explicit WsLink(const asio::any_io_executor& executor, Args&&... args)
      : Link(executor), ws_(std::forward<Args>(args)...) {
    // One frame per message, as the peers expect it.
    ws_.auto_fragment(false);
    ws_.write_buffer_bytes(kWriteBufferBytes);
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      on_control(kind, std::string_view(payload.data(), payload.size()));
    });
  }

  Ws& ws() { return ws_; }

  // The opening deadline bounds the TCP and TLS steps; the WebSocket layer keeps time from its
  // opening handshake on.
  void begin_opening(Clock::duration limit) {
    disarm_opening_deadline();
    ws_.set_option(handshake_only(limit));
  }

  void opened() { apply_close_timeout(); }

  asio::awaitable<Expected<Frame>> read() override {
    const auto self = shared_from_this();
    read_buffer_.clear();
    start_read();
    auto [ec, size] = co_await ws_.async_read(read_buffer_, kAwait);
    end_read();
    if (ec == websocket::error::closed) closed_by_peer_ = true;
    if (ec) co_return read_failure(ec);
    Frame frame{ws_.got_binary(), beast::buffers_to_string(read_buffer_.data())};
    if (read_buffer_.capacity() > kKeptReadBuffer) {
      read_buffer_.clear();
      read_buffer_.shrink_to_fit();
    }
    co_return frame;
  }

  asio::awaitable<Expected<void>> write(Frame frame) override {
    const auto self = shared_from_this();
    ws_.binary(frame.binary);
    auto [ec, size] = co_await ws_.async_write(asio::buffer(frame.payload), kAwait);
    if (ec) co_return fail_with(ec);
    co_return Expected<void>();
  }

  asio::awaitable<Expected<void>> write_batch(std::vector<Frame> frames) override {
    // One frame gains nothing from being gathered first.
    if (frames.size() == 1) co_return co_await write(std::move(frames.front()));
    const auto self = shared_from_this();
    if constexpr (kHoldsWrites) ws_.next_layer().hold();
    error_code ec;
    for (auto& frame : frames) {
      ws_.binary(frame.binary);
      std::tie(ec, std::ignore) = co_await ws_.async_write(asio::buffer(frame.payload), kAwait);
      if (ec) break;
    }
    if constexpr (kHoldsWrites) {
      const auto flushed = co_await ws_.next_layer().flush();
      if (!ec) ec = flushed;
    }
    if (ec) co_return fail_with(ec);
    co_return Expected<void>();
  }

  asio::awaitable<Expected<void>> send_control(ControlKind kind, std::string payload) override {
    const auto self = shared_from_this();
    if (payload.size() > websocket::ping_data::static_capacity) {
      co_return fail(core::gofmt("control frame payload of %d bytes exceeds %d", payload.size(),
                                 websocket::ping_data::static_capacity));
    }
    const websocket::ping_data data(payload);
    error_code ec;
    if (kind == ControlKind::ping) {
      std::tie(ec) = co_await ws_.async_ping(data, kAwait);
    } else {
      std::tie(ec) = co_await ws_.async_pong(data, kAwait);
    }
    if (ec) co_return fail_with(ec);
    co_return Expected<void>();
  }

  asio::awaitable<Expected<void>> close(std::optional<std::uint16_t> code) override {
    const auto self = shared_from_this();
    websocket::close_reason reason;
    if (code) reason.code = *code;
    auto [ec] = co_await ws_.async_close(reason, kAwait);
    if (ec) co_return fail_with(ec);
    closed_by_peer_ = true;
    co_return Expected<void>();
  }

  void abort() override {
    error_code ignored;
    beast::get_lowest_layer(ws_).close(ignored);
  }

  std::string local_address() override {
    error_code ec;
    const auto local = beast::get_lowest_layer(ws_).local_endpoint(ec);
    return ec ? std::string() : address_text(local);
  }

  std::optional<std::uint16_t> peer_close_code() const override {
    if (!closed_by_peer_) return std::nullopt;
    const auto code = static_cast<std::uint16_t>(ws_.reason().code);
    return code == websocket::close_code::none ? std::uint16_t{websocket::close_code::no_status}
                                               : code;
  }

  void set_read_limit(std::size_t bytes) override { ws_.read_message_max(bytes); }

 private:
  void apply_close_timeout() override { ws_.set_option(handshake_only(idle_timeout())); }

  static constexpr bool kHoldsWrites = std::is_same_v<Ws, TlsWs>;

  Ws ws_;
  beast::flat_buffer read_buffer_;
  bool closed_by_peer_ = false;
};

}  // namespace

struct WsStream::Impl {
  std::shared_ptr<Link> link;
  std::string remote_address;
  std::string handshake_response;
  std::string target;
};

WsStream::WsStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WsStream::~WsStream() {
  if (impl_) impl_->link->abort();
}

asio::awaitable<Expected<Frame>> WsStream::read() {
  return impl_->link->read();
}
asio::awaitable<Expected<void>> WsStream::write(Frame frame) {
  return impl_->link->write(std::move(frame));
}
asio::awaitable<Expected<void>> WsStream::write_batch(std::vector<Frame> frames) {
  return impl_->link->write_batch(std::move(frames));
}
asio::awaitable<Expected<void>> WsStream::ping(std::string payload) {
  return impl_->link->send_control(ControlKind::ping, std::move(payload));
}
asio::awaitable<Expected<void>> WsStream::pong(std::string payload) {
  return impl_->link->send_control(ControlKind::pong, std::move(payload));
}
asio::awaitable<Expected<void>> WsStream::close() {
  return impl_->link->close(std::nullopt);
}
asio::awaitable<Expected<void>> WsStream::close(std::uint16_t code) {
  return impl_->link->close(code);
}
void WsStream::abort() {
  impl_->link->abort();
}

void WsStream::set_read_limit(std::size_t bytes) {
  impl_->link->set_read_limit(bytes);
}
void WsStream::set_idle_timeout(std::chrono::steady_clock::duration timeout) {
  impl_->link->set_idle_timeout(timeout);
}
void WsStream::set_control_callback(ControlCallback callback) {
  impl_->link->set_control_callback(std::move(callback));
}

std::string WsStream::remote_address() const {
  return impl_->remote_address;
}
std::string WsStream::local_address() const {
  return impl_->link->local_address();
}
std::optional<std::uint16_t> WsStream::peer_close_code() const {
  return impl_->link->peer_close_code();
}
const std::string& WsStream::handshake_response() const {
  return impl_->handshake_response;
}
const std::string& WsStream::target() const {
  return impl_->target;
}

namespace {

// Where a ws:// or wss:// URL leads.
struct Endpoint {
  bool tls = false;
  std::string host;  // name or address, IPv6 without brackets
  std::string port;
  std::string host_header;  // as the URL writes it, port included when given
  std::string resource;     // path and query
};

Expected<Endpoint> parse_endpoint(std::string_view url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return fail(core::gofmt("parse %q: %s", url, parsed.error().message()));
  const auto scheme = parsed->scheme_id();
  if (scheme != boost::urls::scheme::wss && scheme != boost::urls::scheme::ws) {
    return fail(core::gofmt("parse %q: unsupported scheme", url));
  }
  Endpoint endpoint;
  endpoint.tls = scheme == boost::urls::scheme::wss;
  endpoint.host = parsed->host_address();
  if (endpoint.host.empty()) return fail(core::gofmt("parse %q: missing host", url));
  endpoint.port = parsed->port().empty() ? (endpoint.tls ? "443" : "80") : parsed->port();
  endpoint.host_header = parsed->encoded_host_and_port();
  endpoint.resource = parsed->encoded_path().empty() ? "/" : parsed->encoded_path();
  if (parsed->has_query()) endpoint.resource += "?" + std::string(parsed->encoded_query());
  return endpoint;
}

bool is_ip_address(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

std::string response_text(const websocket::response_type& response) {
  std::ostringstream text;
  text << response;
  return text.str();
}

// Server name for the TLS handshake and, when the settings verify, the name the certificate must
// carry. An address is never sent as a server name.
Expected<void> name_server(TlsLayer& stream, const std::string& host, const TlsConfig& tls) {
  if (!is_ip_address(host) && SSL_set_tlsext_host_name(stream.native_handle(), host.c_str()) != 1) {
    return fail_with(
        error_code(static_cast<int>(ERR_get_error()), asio::error::get_ssl_category()));
  }
  if (tls.verifies_server() && !stream.verify_host(host)) {
    return fail_with(
        error_code(static_cast<int>(ERR_get_error()), asio::error::get_ssl_category()));
  }
  return {};
}

asio::awaitable<std::tuple<error_code, tcp::resolver::results_type>> resolve(
    const asio::any_io_executor& executor, const Endpoint& endpoint, core::BlockingPool* pool) {
  if (pool == nullptr) {
    tcp::resolver resolver(executor);
    co_return co_await resolver.async_resolve(endpoint.host, endpoint.port, kAwait);
  }
  auto lookup = [host = endpoint.host, port = endpoint.port] {
    asio::io_context private_context;
    tcp::resolver resolver(private_context);
    error_code ec;
    auto results = resolver.resolve(host, port, ec);
    return std::tuple<error_code, tcp::resolver::results_type>(ec, std::move(results));
  };
  co_return co_await core::offload(*pool, std::move(lookup));
}

template <class Ws>
asio::awaitable<Expected<std::unique_ptr<WsStream>>> dial(std::shared_ptr<WsLink<Ws>> link,
                                                          Endpoint endpoint,
                                                          ClientOptions options) {
  auto& socket = beast::get_lowest_layer(link->ws());
  if (options.before_dial) options.before_dial(host_port(endpoint.host, endpoint.port));
  auto [resolve_ec, addresses] =
      co_await resolve(socket.get_executor(), endpoint, options.resolver_pool);
  if (resolve_ec) co_return fail_with(resolve_ec);

  link->arm_opening_deadline(options.handshake_timeout);
  auto [connect_ec, peer] = co_await asio::async_connect(socket, addresses, kAwait);
  if (connect_ec) co_return link->opening_failure(connect_ec);
  send_at_once(socket);
  if constexpr (std::is_same_v<Ws, TlsWs>) {
    auto& tls_stream = link->ws().next_layer();
    if (auto named = name_server(tls_stream, endpoint.host, *options.tls); !named) {
      co_return tl::unexpected(named.error());
    }
    auto [tls_ec, ignored] = co_await tls_stream.async_handshake(ssl::stream_base::client, kAwait);
    if (tls_ec) co_return link->opening_failure(tls_ec);
  }

  link->begin_opening(options.handshake_timeout);
  websocket::response_type response;
  auto [handshake_ec] = co_await link->ws().async_handshake(response, endpoint.host_header,
                                                            endpoint.resource, kAwait);
  if (handshake_ec) co_return fail_with(handshake_ec);
  link->opened();

  auto impl = std::make_unique<WsStream::Impl>();
  impl->link = std::move(link);
  impl->remote_address = address_text(peer);
  impl->handshake_response = response_text(response);
  co_return std::make_unique<WsStream>(std::move(impl));
}

}  // namespace

asio::awaitable<Expected<std::unique_ptr<WsStream>>> connect(asio::any_io_executor executor,
                                                             std::string_view url,
                                                             ClientOptions options) {
  auto endpoint = parse_endpoint(url);
  if (!endpoint) co_return tl::unexpected(endpoint.error());
  if (!endpoint->tls) {
    auto link = std::make_shared<WsLink<PlainWs>>(executor, executor);
    co_return co_await dial(std::move(link), std::move(*endpoint), std::move(options));
  }
  if (!options.tls) co_return fail(core::gofmt("connect %q: no TLS settings", url));
  auto link = std::make_shared<WsLink<TlsWs>>(executor, executor,
                                              options.tls->impl().context.native_handle());
  co_return co_await dial(std::move(link), std::move(*endpoint), std::move(options));
}

struct WsListener::Impl {
  explicit Impl(const asio::any_io_executor& executor) : acceptor(executor) {}
  tcp::acceptor acceptor;
  std::uint16_t port = 0;
  std::size_t refusals = 0;
  ssl::context context{ssl::context::tls_server};
};

WsListener::WsListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WsListener::~WsListener() = default;

namespace {

// Answers an upgrade request with 503 and ends the connection, as a cloud does that cannot take
// the client now.
asio::awaitable<tl::unexpected<Error>> refuse(TlsWs& ws, const websocket::request_type& request) {
  http::response<http::string_body> response{http::status::service_unavailable, request.version()};
  response.set(http::field::connection, "close");
  response.prepare_payload();
  auto [write_ec, written] = co_await http::async_write(ws.next_layer(), response, kAwait);
  if (write_ec) co_return fail_with(write_ec);
  co_return fail("handshake refused");
}

asio::awaitable<Expected<std::unique_ptr<WsStream>>> answer(tcp::socket socket,
                                                            ssl::context& context,
                                                            std::size_t& refusals) {
  error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  if (ec) co_return fail_with(ec);
  const auto executor = socket.get_executor();
  send_at_once(socket);
  auto link = std::make_shared<WsLink<TlsWs>>(executor, std::move(socket), context.native_handle());
  auto& ws = link->ws();

  link->arm_opening_deadline(kServerHandshakeTimeout);
  auto [tls_ec, ignored] =
      co_await ws.next_layer().async_handshake(ssl::stream_base::server, kAwait);
  if (tls_ec) co_return link->opening_failure(tls_ec);
  // The upgrade request is read here rather than inside the accept, to keep its target.
  beast::flat_buffer buffer;
  websocket::request_type request;
  auto [read_ec, size] = co_await http::async_read(ws.next_layer(), buffer, request, kAwait);
  if (read_ec) co_return link->opening_failure(read_ec);
  if (refusals > 0) {
    --refusals;
    co_return co_await refuse(ws, request);
  }

  link->begin_opening(kServerHandshakeTimeout);
  auto [accept_ec] = co_await ws.async_accept(request, kAwait);
  if (accept_ec) co_return fail_with(accept_ec);
  link->opened();

  auto impl = std::make_unique<WsStream::Impl>();
  impl->link = std::move(link);
  impl->remote_address = address_text(peer);
  impl->target = request.target();
  co_return std::make_unique<WsStream>(std::move(impl));
}

}  // namespace

asio::awaitable<Expected<std::unique_ptr<WsStream>>> WsListener::accept() {
  auto [ec, socket] = co_await impl_->acceptor.async_accept(kAwait);
  if (ec) co_return fail_with(ec);
  co_return co_await answer(std::move(socket), impl_->context, impl_->refusals);
}

void WsListener::refuse_next_handshake() {
  ++impl_->refusals;
}

std::uint16_t WsListener::port() const {
  return impl_->port;
}

void WsListener::close() {
  error_code ec;
  impl_->acceptor.close(ec);
}

Expected<std::unique_ptr<WsListener>> listen(const asio::any_io_executor& executor,
                                             const std::string& address, std::uint16_t port,
                                             const std::string& cert_chain_file,
                                             const std::string& private_key_file) {
  auto impl = std::make_unique<WsListener::Impl>(executor);
  error_code ec;
  impl->context.use_certificate_chain_file(cert_chain_file, ec);
  if (ec) return fail(core::gofmt("%s: %s", cert_chain_file, ec.message()));
  impl->context.use_private_key_file(private_key_file, ssl::context::pem, ec);
  if (ec) return fail(core::gofmt("%s: %s", private_key_file, ec.message()));

  const auto ip = asio::ip::make_address(address, ec);
  if (ec) return fail(core::gofmt("listen %s: %s", address, ec.message()));
  const tcp::endpoint local(ip, port);
  auto& acceptor = impl->acceptor;
  acceptor.open(local.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(local, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) impl->port = acceptor.local_endpoint(ec).port();
  if (ec) return fail(core::gofmt("listen %s: %s", address_text(local), ec.message()));
  return std::make_unique<WsListener>(std::move(impl));
}

}  // namespace vx::net
