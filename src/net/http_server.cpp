#include "net/http_server.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/basic_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/parse.hpp>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/chan.hpp"
#include "core/gofmt.hpp"
#include "core/offload.hpp"
#include "core/spawn.hpp"

namespace vx::net {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using Protocol = asio::generic::stream_protocol;
using Socket = Protocol::socket;
// Closes the connection when a read or write outlives the time set before it.
using Stream = beast::basic_stream<Protocol, asio::any_io_executor>;
using Acceptor = asio::basic_socket_acceptor<Protocol>;
using Routes = std::map<std::string, HttpHandler, std::less<>>;
using beast::error_code;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// The pause after an accept that failed for want of resources starts here and doubles up to the
// cap, so that a server out of file descriptors neither spins nor gives up.
constexpr std::chrono::milliseconds kFirstAcceptPause{5};
constexpr std::chrono::milliseconds kLastAcceptPause{1000};

bool passing_shortage(const error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  const int code = ec.value();
  return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM;
}

// The decoded path of a request target ("/status?x=1" is "/status"); empty when unreadable.
std::string request_path(std::string_view target) {
  auto url = boost::urls::parse_uri_reference(target);
  if (!url) return {};
  return url->path();
}

Response not_found() {
  Response response(http::status::not_found, 11);
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set("X-Content-Type-Options", "nosniff");
  response.body() = "404 page not found\n";
  return response;
}

asio::awaitable<Response> respond(const Request& request, const Routes& routes) {
  auto route = routes.find(request_path(request.target()));
  if (route == routes.end()) co_return not_found();
  HttpResponse answer = co_await route->second();
  Response response(http::status::ok, 11);
  response.set(http::field::content_type, answer.content_type);
  response.body() = std::move(answer.body);
  co_return response;
}

asio::awaitable<error_code> write_response(Stream& stream, Response response, bool head_only) {
  if (!head_only) {
    auto [ec, written] = co_await http::async_write(stream, response, kAwait);
    co_return ec;
  }
  // The header keeps the Content-Length of the body that is left out.
  http::response<http::empty_body> head(std::move(response.base()));
  auto [ec, written] = co_await http::async_write(stream, head, kAwait);
  co_return ec;
}

// A place among the connections served at once. Waiting for one is receiving from a channel
// that holds a token per free place; a connection gives its token back when it ends, however it
// ends.
struct Slot {};
using Slots = core::Chan<Slot>;

class SlotReturn {
 public:
  explicit SlotReturn(Slots slots) : slots_(std::move(slots)) {}
  SlotReturn(SlotReturn&& other) noexcept : slots_(std::exchange(other.slots_, std::nullopt)) {}
  SlotReturn& operator=(SlotReturn&&) = delete;
  SlotReturn(const SlotReturn&) = delete;
  SlotReturn& operator=(const SlotReturn&) = delete;
  ~SlotReturn() {
    if (!slots_) return;
    Slot slot;
    // Fails only once the server is closed, when nobody waits for it any more.
    (void)slots_->try_send(slot);
  }

 private:
  std::optional<Slots> slots_;
};

// The idle timeout covers receiving a whole request and writing its answer, not the handler's
// own work in between.
asio::awaitable<void> serve_connection(Stream stream, std::shared_ptr<const Routes> routes,
                                       std::chrono::steady_clock::duration idle_timeout,
                                       SlotReturn slot) {
  beast::flat_buffer buffer;
  for (;;) {
    Request request;
    stream.expires_after(idle_timeout);
    auto [read_ec, read] = co_await http::async_read(stream, buffer, request, kAwait);
    // The client left, or sent something that is not HTTP: either way the connection is done.
    if (read_ec) break;
    Response response = co_await respond(request, *routes);
    response.version(request.version());
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    const bool keep_alive = response.keep_alive();
    stream.expires_after(idle_timeout);
    const error_code write_ec =
        co_await write_response(stream, std::move(response), request.method() == http::verb::head);
    if (write_ec || !keep_alive) break;
  }
  error_code ignored;
  stream.socket().shutdown(Socket::shutdown_send, ignored);
}

std::string endpoint_text(const asio::ip::tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(endpoint.port());
}

}  // namespace

struct HttpServer::Impl {
  Impl(asio::any_io_executor ex, HttpServerLimits server_limits)
      : executor(std::move(ex)),
        acceptor(executor),
        limits(server_limits),
        free_slots(server_limits.max_connections) {
    for (std::size_t i = 0; i < limits.max_connections; ++i) {
      Slot slot;
      (void)free_slots.try_send(slot);
    }
  }

  // Opens, binds and listens, or fails with a text that names the address and the step.
  Expected<void> open(const Protocol::endpoint& endpoint, std::string_view network,
                      const std::string& address) {
    const auto failed = [&](std::string_view step, const error_code& ec) {
      error_code ignored;
      acceptor.close(ignored);
      return fail(core::gofmt("listen %s %s: %s: %s", network, address, step, ec.message()));
    };
    error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    if (ec) return failed("socket", ec);
    if (network == "tcp") {
      acceptor.set_option(asio::socket_base::reuse_address(true), ec);
      if (ec) return failed("setsockopt", ec);
    }
    acceptor.bind(endpoint, ec);
    if (ec) return failed("bind", ec);
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return failed("listen", ec);
    listening = std::string(network) + " " + address;
    return {};
  }

  asio::any_io_executor executor;
  Acceptor acceptor;
  HttpServerLimits limits;
  Slots free_slots;
  std::shared_ptr<Routes> routes = std::make_shared<Routes>();
  // "unix /path" or "tcp host:port", for error texts.
  std::string listening;
  bool closed = false;
};

HttpServer::HttpServer(asio::any_io_executor executor, HttpServerLimits limits)
    : impl_(std::make_unique<Impl>(std::move(executor), limits)) {}

HttpServer::~HttpServer() = default;

void HttpServer::handle(std::string path, HttpHandler handler) {
  (*impl_->routes)[std::move(path)] = std::move(handler);
}

Expected<void> HttpServer::listen_unix(const std::string& path) {
  asio::local::stream_protocol::endpoint endpoint;
  try {
    endpoint.path(path);
  } catch (const std::system_error& e) {
    return fail(core::gofmt("listen unix %s: %s", path, e.code().message()));
  }
  return impl_->open(Protocol::endpoint(endpoint), "unix", path);
}

asio::awaitable<Expected<void>> HttpServer::listen_tcp(std::string host, std::string port,
                                                       core::BlockingPool& pool) {
  const std::string address = host + ":" + port;
  // A lookup without a port would pick any free one, where no client would look.
  if (port.empty()) co_return fail(core::gofmt("listen tcp %s: missing port in address", address));
  // Asio's own asynchronous lookup is not used: a child process started while it is in flight
  // (the launcher's fork notice stops Asio's lookup thread) leaves it waiting for ever.
  auto look_up = [host, port] {
    asio::io_context context;
    asio::ip::tcp::resolver resolver(context);
    error_code ec;
    const auto results = resolver.resolve(host, port, asio::ip::tcp::resolver::passive, ec);
    std::vector<asio::ip::tcp::endpoint> endpoints;
    for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    return std::make_pair(ec, std::move(endpoints));
  };
  auto [ec, endpoints] = co_await core::offload(pool, std::move(look_up));
  if (ec) co_return fail(core::gofmt("listen tcp %s: lookup: %s", address, ec.message()));
  Expected<void> opened = fail(core::gofmt("listen tcp %s: no address", address));
  for (const auto& endpoint : endpoints) {
    opened = impl_->open(Protocol::endpoint(endpoint), "tcp", endpoint_text(endpoint));
    if (opened) break;
  }
  co_return opened;
}

asio::awaitable<Expected<void>> HttpServer::serve() {
  auto pause = kFirstAcceptPause;
  asio::steady_timer timer(impl_->executor);
  for (;;) {
    // A slot first, so that a full house leaves newcomers in the listen queue.
    auto slot = co_await impl_->free_slots.recv();
    if (!slot || impl_->closed) co_return Expected<void>{};
    SlotReturn held(impl_->free_slots);
    auto [ec, socket] = co_await impl_->acceptor.async_accept(kAwait);
    if (impl_->closed) co_return Expected<void>{};
    if (ec && !passing_shortage(ec)) {
      co_return fail(core::gofmt("accept %s: %s", impl_->listening, ec.message()));
    }
    if (ec) {
      timer.expires_after(pause);
      co_await timer.async_wait(kAwait);
      pause = std::min(pause * 2, kLastAcceptPause);
      continue;
    }
    pause = kFirstAcceptPause;
    core::spawn(impl_->executor,
                serve_connection(Stream(std::move(socket)), impl_->routes,
                                 impl_->limits.idle_timeout, std::move(held)),
                "local API connection");
  }
}

void HttpServer::close() {
  impl_->closed = true;
  impl_->free_slots.close();
  error_code ignored;
  impl_->acceptor.close(ignored);
}

}  // namespace vx::net
