#pragma once
// A WebSocket client for streams of byte messages: it dials one URL, runs a read pump and a write
// pump, and offers the stream as two bounded queues (receive(), send()), with its state reported
// to a callback, optional ping/pong exchange, an optional keepalive of unsolicited pongs while no
// data moves, and an orderly close that first lets queued messages go out.
//
// Everything runs on the one loop thread of the executor given at creation; the client is held
// by shared_ptr so that its tasks keep it alive while they run. connect() runs the read pump on
// the caller's task and returns when the connection has ended; the write pump and the keepalive
// run on tasks of their own. The callback runs on a task of its own for every state change, so
// notifications may arrive in any order.
//
// The WebSocket library answers a peer's ping with a pong by itself, whether or not ping/pong
// exchange is on, and echoes the text of a peer's close frame along with its status code.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/chan.hpp"
#include "core/error.hpp"
#include "core/offload.hpp"
#include "core/quiet_period.hpp"
#include "core/timing.hpp"
#include "net/tls_config.hpp"
#include "wssconn/rules.hpp"

namespace vx::net {
class WsStream;
}

namespace vx::wssconn {

namespace asio = boost::asio;

using ConnectionCallback = std::function<void(ConnectionState)>;

struct ClientSettings {
  std::string address;
  // PEM certificates to trust; may be empty when `insecure` is set.
  std::string certificate;
  bool insecure = false;
  // Data goes out as text frames, else as binary frames.
  bool text_messages = false;
  bool exchange_ping_pong = false;
};

// Capacity of the send and receive queues.
inline constexpr std::size_t kQueueCapacity = 256;

// The queues of one connection; stop is closed to end the write pump and the delivery of
// received messages.
struct Queues {
  core::Chan<std::string> send{kQueueCapacity};
  core::Chan<std::string> receive{kQueueCapacity};
  core::Chan<std::monostate> stop;
};

class Client : public std::enable_shared_from_this<Client> {
 public:
  // Fails with "Unable to load TLS configuration: no certificate info specified" without
  // certificates and without `insecure`. The new client is Closed; nothing is dialled yet.
  static Expected<std::shared_ptr<Client>> create(const asio::any_io_executor& executor,
                                                  ClientSettings settings,
                                                  const core::Timing& timing,
                                                  core::BlockingPool* resolver_pool = nullptr);

  Client(asio::any_io_executor executor, ClientSettings settings,
         std::shared_ptr<const net::TlsConfig> tls, const core::Timing& timing,
         core::BlockingPool* resolver_pool);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // The close sequence when connected (waits up to ten pending-write checks); else nothing.
  asio::awaitable<void> close();
  // Dials and serves the connection; returns when it has ended: the dial's error, the read
  // side's error, or nothing.
  asio::awaitable<Expected<void>> connect(ConnectionCallback callback);
  void disable_ping_pong() { exchange_ping_pong_ = false; }
  asio::awaitable<void> disconnect() { return close(); }
  // Restarts the keepalive period if the keepalive task is waiting; never waits.
  void inhibit_keepalive();
  bool is_closed() const { return !is_connected(); }
  bool is_connected() const { return state_.get() == ConnectionState::connected; }
  EventTimes last_message_info() const { return times_; }
  std::string local_address() const;
  // Closed when the read pump ends.
  core::Chan<std::string> receive();
  void register_callback(ConnectionCallback callback) { callback_ = std::move(callback); }
  std::string remote_address() const;
  // Queues one message, waiting while the queue is full; "Not connected" unless connected.
  asio::awaitable<Expected<void>> send(std::string bytes);
  void start_keepalive(Clock::duration period);
  ConnectionState state() const { return state_.get(); }
  void stop_keepalive();
  std::string to_string() const;

 private:
  void change_state(ConnectionState next);
  void record(MessageType type) { times_[type] = Clock::now(); }
  void note_error(const std::string& text) { error_ = add_error(error_, text); }
  void written();
  void close_queues();
  asio::awaitable<Expected<void>> read_pump(std::shared_ptr<net::WsStream> ws);
  asio::awaitable<void> write_pump(std::shared_ptr<net::WsStream> ws, Queues queues);
  asio::awaitable<void> keepalive(std::shared_ptr<core::QuietPeriod> quiet,
                                  core::Chan<std::monostate> stop);
  asio::awaitable<void> end_link(std::shared_ptr<net::WsStream> ws);

  asio::any_io_executor executor_;
  ClientSettings settings_;
  std::shared_ptr<const net::TlsConfig> tls_;
  const core::Timing& timing_;
  core::BlockingPool* resolver_pool_;

  ConnectionCallback callback_;
  StateCell state_;
  EventTimes times_;
  std::string error_;
  bool exchange_ping_pong_;
  bool closed_here_ = false;

  std::shared_ptr<net::WsStream> ws_;
  std::optional<Queues> queues_;
  int pending_ = 0;
  // Closed when the last pending message has been written, for a close sequence waiting on it.
  std::optional<core::Chan<std::monostate>> drained_;
  // Keepalive pongs the keepalive task asks the write pump (the one writer) to send.
  core::Chan<std::monostate> pong_requests_{1};
  // Restarted by every message, which must cost no timer operation.
  std::shared_ptr<core::QuietPeriod> keepalive_quiet_;
  std::optional<core::Chan<std::monostate>> keepalive_stop_;
};

}  // namespace vx::wssconn
