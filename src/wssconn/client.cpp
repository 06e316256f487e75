#include "wssconn/client.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/gofmt.hpp"
#include "core/spawn.hpp"
#include "core/ticker.hpp"
#include "net/ws_stream.hpp"

namespace vx::wssconn {

namespace {

// The first of the proxy variables that is set, as the client's text form shows it.
std::string proxy_text() {
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// The message taken, and whatever else is queued behind it up to a batch's worth: what piled up
// while the last write was under way goes out in one write.
std::vector<net::Frame> take_batch(core::Chan<std::string>& queue, std::string first, bool binary) {
  std::vector<net::Frame> batch;
  std::size_t bytes = first.size();
  batch.push_back({binary, std::move(first)});
  std::optional<std::string> more;
  while (bytes < net::kBatchBytes && queue.try_recv(more) == core::ChanStatus::ok && more) {
    bytes += more->size();
    batch.push_back({binary, std::move(*more)});
  }
  return batch;
}

}  // namespace

Expected<std::shared_ptr<Client>> Client::create(const asio::any_io_executor& executor,
                                                 ClientSettings settings,
                                                 const core::Timing& timing,
                                                 core::BlockingPool* resolver_pool) {
  if (settings.certificate.empty() && !settings.insecure) {
    return fail("Unable to load TLS configuration: no certificate info specified");
  }
  auto tls = net::make_tls_config(settings.certificate, settings.insecure);
  return std::make_shared<Client>(executor, std::move(settings), std::move(tls), timing,
                                  resolver_pool);
}

Client::Client(asio::any_io_executor executor, ClientSettings settings,
               std::shared_ptr<const net::TlsConfig> tls, const core::Timing& timing,
               core::BlockingPool* resolver_pool)
    : executor_(std::move(executor)),
      settings_(std::move(settings)),
      tls_(std::move(tls)),
      timing_(timing),
      resolver_pool_(resolver_pool),
      exchange_ping_pong_(settings_.exchange_ping_pong) {}

Client::~Client() {
  if (keepalive_stop_) keepalive_stop_->close();
}

void Client::change_state(ConnectionState next) {
  if (!state_.change(next) || !callback_) return;
  asio::post(executor_, [callback = callback_, next] { callback(next); });
}

core::Chan<std::string> Client::receive() {
  if (!queues_) queues_.emplace();
  return queues_->receive;
}

std::string Client::local_address() const {
  return ws_ ? ws_->local_address() : std::string();
}

std::string Client::remote_address() const {
  return ws_ ? ws_->remote_address() : std::string();
}

std::string Client::to_string() const {
  return core::gofmt("WSSClient {address:%s, proxy:%s, state:%s, err:%s}", settings_.address,
                     proxy_text(), state_name(state_.get()), error_);
}

asio::awaitable<Expected<void>> Client::connect(ConnectionCallback callback) {
  callback_ = std::move(callback);
  error_.clear();
  state_.set_directly(ConnectionState::pending);
  pending_ = 0;
  closed_here_ = false;
  if (!queues_) queues_.emplace();

  auto dialled = [&]() -> asio::awaitable<Expected<std::unique_ptr<net::WsStream>>> {
    auto target = parse_address(settings_.address);
    if (!target) co_return tl::unexpected(target.error());
    if (!target->unix_socket.empty()) {
      co_return fail(
          core::gofmt("dial unix %s: unix-socket streams are not supported", target->unix_socket));
    }
    net::ClientOptions options;
    options.tls = tls_;
    options.resolver_pool = resolver_pool_;
    options.handshake_timeout = timing_.stream_handshake_timeout();
    co_return co_await net::connect(executor_, target->url, std::move(options));
  };
  auto stream = co_await dialled();
  if (!stream) {
    note_error(core::gofmt("Connect error: %v", stream.error().message()));
    change_state(ConnectionState::failed);
    co_return tl::unexpected(stream.error());
  }
  record(MessageType::connection_started);

  std::shared_ptr<net::WsStream> ws = std::move(*stream);
  ws_ = ws;
  // The library answers pings itself; what is left is keeping the times.
  ws->set_control_callback([this](net::ControlKind kind, std::string_view) {
    if (!exchange_ping_pong_ || state_.get() != ConnectionState::connected) return;
    if (kind == net::ControlKind::ping) {
      record(MessageType::ping_received);
      record(MessageType::pong_sent);
    } else if (kind == net::ControlKind::pong) {
      record(MessageType::pong_received);
    }
  });
  core::spawn(executor_, write_pump(ws, *queues_), "stream write pump");
  change_state(ConnectionState::connected);
  auto result = co_await read_pump(ws);
  close_queues();
  if (ws_ == ws) ws_.reset();
  co_return result;
}

asio::awaitable<Expected<void>> Client::read_pump(std::shared_ptr<net::WsStream> ws) {
  const auto self = shared_from_this();
  auto receive = queues_->receive;
  auto stop = queues_->stop;
  for (;;) {
    auto frame = co_await ws->read();
    if (!frame) {
      const auto peer_code = ws->peer_close_code();
      // The library has answered the close frame with the peer's own code.
      if (peer_code) co_await close();
      const auto error = read_error({closed_here_, peer_code, frame.error().message()});
      if (!error) co_return Expected<void>();
      change_state(ConnectionState::failed);
      note_error(core::gofmt("Read error: %v", *error));
      co_return fail(*error);
    }
    record(MessageType::message_received);
    inhibit_keepalive();
    if (state_.get() != ConnectionState::connected) co_return Expected<void>();
    if (direct_receiver_ && receive.size() == 0 && direct_receiver_(frame->payload)) continue;
    auto put = co_await core::select(receive.on_send(std::move(frame->payload)), stop.on_recv());
    if (put.index() == 1 || !std::get<0>(put)) co_return Expected<void>();
  }
}

asio::awaitable<void> Client::write_pump(std::shared_ptr<net::WsStream> ws, Queues queues) {
  const auto self = shared_from_this();
  const auto ping_period = timing_.stream_ping_period();
  // A ticker of its own rather than a timeout in the wait below, which would be set up and
  // cancelled again for every message.
  const core::Ticker ticker(executor_, ping_period);
  const auto ticks = ticker.ticks();
  for (;;) {
    auto next = co_await core::select(queues.send.on_recv(), pong_requests_.on_recv(),
                                      queues.stop.on_recv(), ticks.on_recv());
    if (next.index() == 0) {
      auto& message = std::get<0>(next);
      if (!message) break;
      auto batch = take_batch(queues.send, std::move(*message), !settings_.text_messages);
      if (!co_await write_messages(ws, std::move(batch))) break;
    } else if (next.index() == 1) {
      const auto writing = co_await writer_.lock();
      if (!(co_await ws->pong())) break;
      record(MessageType::pong_sent);
    } else if (next.index() == 2) {
      break;
    } else {
      if (!exchange_ping_pong_ || !ping_due(is_connected(), times_, Clock::now(), ping_period)) {
        continue;
      }
      const auto writing = co_await writer_.lock();
      if (!(co_await ws->ping())) break;
      record(MessageType::ping_sent);
    }
  }
  // What is still queued will not go out: a close sequence need not wait for it.
  pending_ = 0;
  written();
  stop_keepalive();
  co_await end_link(std::move(ws));
}

asio::awaitable<bool> Client::write_messages(std::shared_ptr<net::WsStream> ws,
                                             std::vector<net::Frame> batch) {
  const auto writing = co_await writer_.lock();
  const auto count = batch.size();
  auto sent = co_await ws->write_batch(std::move(batch));
  for (std::size_t i = 0; i < count; ++i) written();
  if (!sent) {
    change_state(ConnectionState::failed);
    note_error(core::gofmt("Write error: %v", sent.error().message()));
    co_return false;
  }
  record(MessageType::message_sent);
  inhibit_keepalive();
  co_return true;
}

// A close frame without status code, after any write under way, given a short time, then the
// socket goes; the read pump sees its end as one made here.
asio::awaitable<void> Client::end_link(std::shared_ptr<net::WsStream> ws) {
  closed_here_ = true;
  core::Chan<std::monostate> closed(1);
  core::spawn(
      executor_,
      [](std::shared_ptr<Client> self, std::shared_ptr<net::WsStream> stream,
         core::Chan<std::monostate> done) -> asio::awaitable<void> {
        const auto writing = co_await self->writer_.lock();
        co_await stream->close();
        done.close();
      }(shared_from_this(), ws, closed),
      "stream close frame");
  co_await core::select(closed.on_recv(), core::after(timing_.stream_close_frame_timeout()));
  ws->abort();
}

void Client::written() {
  pending_ = std::max(pending_ - 1, 0);
  if (pending_ == 0 && drained_) {
    drained_->close();
    drained_.reset();
  }
}

void Client::close_queues() {
  if (!queues_) return;
  queues_->stop.close();
  queues_->send.close();
  queues_->receive.close();
  queues_.reset();
}

asio::awaitable<void> Client::close() {
  if (!is_connected()) co_return;
  const auto self = shared_from_this();
  change_state(ConnectionState::closing);
  if (pending_ > 0) {
    core::Chan<std::monostate> drained;
    drained_ = drained;
    co_await core::select(drained.on_recv(),
                          core::after(10 * timing_.stream_pending_write_check()));
    drained_.reset();
  }
  if (queues_) {
    queues_->stop.close();
    queues_->send.close();
  }
  change_state(ConnectionState::closed);
  stop_keepalive();
}

asio::awaitable<Expected<void>> Client::send(std::string bytes) {
  if (!is_connected() || !queues_ || queues_->send.is_closed()) co_return fail("Not connected");
  auto queue = queues_->send;
  // Nothing to overtake and nobody writing: the hand-off to the write pump would only cost a pass
  // through the loop.
  if (pending_ == 0 && !writer_.locked() && ws_) {
    const auto self = shared_from_this();
    ++pending_;
    std::vector<net::Frame> message;
    message.push_back({!settings_.text_messages, std::move(bytes)});
    // The write pump ends the link once its queue is closed.
    if (!co_await write_messages(ws_, std::move(message))) queue.close();
    co_return Expected<void>();
  }
  ++pending_;
  if (!(co_await queue.send(std::move(bytes)))) {
    written();
    co_return fail("Not connected");
  }
  co_return Expected<void>();
}

void Client::start_keepalive(Clock::duration period) {
  if (keepalive_stop_ || period <= Clock::duration::zero()) return;
  keepalive_quiet_ = std::make_shared<core::QuietPeriod>(period);
  keepalive_stop_.emplace();
  core::spawn(executor_, keepalive(keepalive_quiet_, *keepalive_stop_), "stream keepalive");
}

void Client::stop_keepalive() {
  if (!keepalive_stop_) return;
  keepalive_stop_->close();
  keepalive_stop_.reset();
  keepalive_quiet_.reset();
}

void Client::inhibit_keepalive() {
  if (keepalive_quiet_) keepalive_quiet_->restart();
}

asio::awaitable<void> Client::keepalive(std::shared_ptr<core::QuietPeriod> quiet,
                                        core::Chan<std::monostate> stop) {
  const auto self = shared_from_this();
  while (co_await quiet->wait(stop)) {
    quiet->restart();
    std::monostate request;
    pong_requests_.try_send(request);
  }
}

}  // namespace vx::wssconn
