#include "server.hpp"

#include <boost/asio/this_coro.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <optional>
#include <variant>

#include "core/format.hpp"
#include "envelope.hpp"
#include "operation_summary.hpp"
#include "stats_summary.hpp"
#include "task.hpp"

namespace vx::cloudsim {

namespace asio = boost::asio;

namespace {

// Far above anything a device sends on /manager; bounds what a broken peer can make us hold.
constexpr std::size_t kReadLimit = std::size_t{16} * 1024 * 1024;

std::optional<Endpoint> endpoint_of(std::string_view target) {
  const auto path = target.substr(0, target.find('?'));
  if (path == "/manager") return Endpoint::manager;
  if (path == "/files") return Endpoint::files;
  if (path == "/streams") return Endpoint::streams;
  return std::nullopt;
}

// The streamId of a /streams?clientId=...&streamId=... target; empty when it has none.
std::string stream_id_of(std::string_view target) {
  constexpr std::string_view kKey = "streamId=";
  const auto query = target.find('?');
  if (query == std::string_view::npos) return {};
  for (auto pos = query + 1; pos < target.size();) {
    auto end = target.find('&', pos);
    if (end == std::string_view::npos) end = target.size();
    const auto pair = target.substr(pos, end - pos);
    if (pair.substr(0, kKey.size()) == kKey) return std::string(pair.substr(kKey.size()));
    pos = end + 1;
  }
  return {};
}

std::string json_quoted(std::string_view text) {
  return boost::json::serialize(boost::json::string(text));
}

}  // namespace

Server::Server(std::unique_ptr<net::WsListener> listener, Settings settings, EventLog& events)
    : listener_(std::move(listener)), settings_(settings), events_(events) {}

asio::awaitable<void> Server::accept_loop() {
  auto executor = co_await asio::this_coro::executor;
  while (!stopping_) {
    auto accepted = co_await listener_->accept();
    if (stopping_) break;
    if (!accepted) {
      events_.error(core::format("accept: {}", accepted.error().message()));
      continue;
    }
    start(executor, std::move(*accepted));
  }
}

void Server::stop() {
  stopping_ = true;
  listener_->close();
  // Dropping ends each reader, which takes its connection out of the table.
  const auto live = connections_;
  for (const auto& [id, conn] : live) conn->drop();
}

void Server::start(const asio::any_io_executor& executor, std::unique_ptr<net::WsStream> stream) {
  auto id = core::format("c{}", ++accepted_);
  events_.emit(core::format("CONNECTED {} {} {}", id, word(stream->remote_address()),
                            word(stream->target())));
  const auto endpoint = endpoint_of(stream->target());
  if (!endpoint) {
    events_.error(core::format("{}: no endpoint at {}", id, stream->target()));
    stream->abort();
    return;
  }
  stream->set_read_limit(kReadLimit);
  stream->set_idle_timeout(settings_.idle_timeout);
  const auto ping_period =
      *endpoint == Endpoint::manager ? settings_.ping_period : Duration::zero();
  auto conn = std::make_shared<Connection>(id, *endpoint, std::move(stream), ping_period, events_);
  // The stream belongs to the connection, so the callback never outlives what it points to.
  conn->stream().set_control_callback(
      [this, raw = conn.get()](net::ControlKind kind, std::string_view) {
        if (kind == net::ControlKind::pong) events_.emit("PONG " + word(raw->name()));
        if (kind == net::ControlKind::ping) events_.emit("PINGED " + word(raw->name()));
      });
  connections_[id] = conn;
  if (*endpoint == Endpoint::streams) {
    if (auto claim = claims_.find(stream_id_of(conn->stream().target())); claim != claims_.end()) {
      claimed_[id] = claim->second;
      auto arrived = conn;
      claim->second->arrived.try_send(arrived);
      claims_.erase(claim);
    }
  }
  spawn(executor, Connection::run_writer(conn), events_);
  spawn(executor, serve(conn), events_);
  if (fetcher_ && *endpoint == Endpoint::files) fetcher_->on_connected(conn);
}

asio::awaitable<void> Server::serve(std::shared_ptr<Connection> conn) {
  std::string reason;
  std::shared_ptr<StreamClaim> claim;
  if (auto it = claimed_.find(conn->id()); it != claimed_.end()) claim = it->second;
  for (;;) {
    auto frame = co_await conn->stream().read();
    if (!frame) {
      reason = frame.error().message();
      break;
    }
    if (conn->stalled()) {
      co_await conn->ended();
      reason = "dropped while stalled";
      break;
    }
    if (claim && claim->direct) {
      claim->direct(frame->payload);
    } else if (claim) {
      co_await claim->frames.send(std::move(frame->payload));
    } else {
      on_frame(conn, *frame);
    }
  }
  if (claim) {
    claim->frames.close();
    claimed_.erase(conn->id());
  }
  conn->end();
  if (fetcher_ && conn->endpoint() == Endpoint::files) fetcher_->on_closed(conn);
  connections_.erase(conn->id());
  forget_device(conn);
  events_.emit(
      core::format("CLOSED {} {}", word(conn->name()), reason.empty() ? "closed" : reason));
}

void Server::on_frame(const std::shared_ptr<Connection>& conn, const net::Frame& frame) {
  if (conn->endpoint() == Endpoint::manager) {
    on_manager_text(conn, frame.payload);
    return;
  }
  if (conn->endpoint() == Endpoint::files && fetcher_ && fetcher_->on_frame(conn, frame)) return;
  events_.emit(core::format("FRAME {} {} {}", word(conn->name()), frame.binary ? "binary" : "text",
                            frame.payload.size()));
}

void Server::on_manager_text(const std::shared_ptr<Connection>& conn, std::string_view text) {
  auto message = read_manager_message(text);
  if (!message) {
    events_.error(core::format("{}: {}: {}", word(conn->name()), message.error().message(),
                               json_quoted(text)));
    return;
  }
  if (const auto* registration = std::get_if<Registration>(&*message)) {
    register_device(conn, registration->client_id);
    events_.emit(core::format("REGISTERED {} {} {}", word(registration->client_id),
                              word(registration->class_name),
                              boost::json::serialize(registration->attributes)));
    return;
  }
  const auto& envelope = std::get<Envelope>(*message);
  events_.emit(core::format("RECV {} {} {} {} {}", word(conn->name()), word(envelope.type),
                            word(envelope.state), word(envelope.request_id), envelope.json));
  if (auto waiter = answers_.find(envelope.request_id); waiter != answers_.end()) {
    auto state = envelope.state;
    waiter->second.try_send(state);
    answers_.erase(waiter);
  }
  if (envelope.type == "StatsNotify") {
    if (auto summary = stats_summary(envelope.json)) {
      events_.emit(core::format("STATS {} {}", word(conn->name()), *summary));
    }
  }
  if (auto summary = operation_summary(envelope.type, envelope.json)) {
    events_.emit(core::format("{} {} {}", summary->keyword, word(conn->name()), summary->fields));
  }
}

void Server::register_device(const std::shared_ptr<Connection>& conn,
                             const std::string& client_id) {
  if (conn->client_id() != client_id) {
    forget_device(conn);
    conn->set_client_id(client_id);
  }
  // A device that registers on a new connection before its old one is seen to fail takes its
  // name over to the new one.
  devices_[client_id] = conn;
}

void Server::forget_device(const std::shared_ptr<Connection>& conn) {
  auto it = devices_.find(conn->client_id());
  if (it != devices_.end() && it->second == conn) devices_.erase(it);
}

void Server::refuse_next_handshake() {
  listener_->refuse_next_handshake();
}

std::shared_ptr<StreamClaim> Server::claim_stream(const std::string& stream_id) {
  auto claim = std::make_shared<StreamClaim>();
  claims_[stream_id] = claim;
  return claim;
}

core::Chan<std::string> Server::await_answer(const std::string& request_id) {
  core::Chan<std::string> answer(1);
  answers_[request_id] = answer;
  return answer;
}

std::shared_ptr<Connection> Server::find(std::string_view target) const {
  if (auto it = devices_.find(target); it != devices_.end()) return it->second;
  if (auto it = connections_.find(target); it != connections_.end()) return it->second;
  return nullptr;
}

std::vector<std::shared_ptr<Connection>> Server::manager_connections() const {
  std::vector<std::shared_ptr<Connection>> list;
  for (const auto& [id, conn] : connections_) {
    if (conn->endpoint() == Endpoint::manager) list.push_back(conn);
  }
  return list;
}

}  // namespace vx::cloudsim
