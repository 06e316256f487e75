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
// Each hand-off from one task to another is a pass through the loop, which a relay pays on every
// message. So a message sent while nothing else is pending or being written goes out from the
// sender's own task, send() returning once the socket took it; only what comes while the socket
// is busy waits in the send queue for the write pump. Likewise a received message goes to a
// direct receiver, when one is set, before it would go to the receive queue.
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
#include <vector>

#include "core/chan.hpp"
#include "core/error.hpp"
#include "core/lock.hpp"
#include "core/offload.hpp"
#include "core/quiet_period.hpp"
#include "core/timing.hpp"
#include "net/tls_config.hpp"
#include "wssconn/rules.hpp"

namespace vx::net {
struct Frame;
class WsStream;
}  // namespace vx::net

namespace vx::wssconn {

namespace asio = boost::asio;

using ConnectionCallback = std::function<void(ConnectionState)>;
// Takes a received message at once, without waiting, if it can: true when it took the whole of
// it; else it leaves in `bytes` what it did not take, which the receive queue then delivers.
using DirectReceiver = std::function<bool(std::string& bytes)>;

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
  // The read pump offers each message to `receiver` while no message it queued waits in the
  // receive queue; a receiver that leaves something must itself take nothing more until the
  // receive queue's consumer has handled what it left, or messages overtake one another.
  void receive_directly(DirectReceiver receiver) { direct_receiver_ = std::move(receiver); }
  void register_callback(ConnectionCallback callback) { callback_ = std::move(callback); }
  std::string remote_address() const;
  // Writes one message when nothing else is pending or being written, else queues it, waiting
  // while the queue is full; "Not connected" unless connected. A failed write is the link's
  // failure, told by the state and error text as for queued messages.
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
  // As the one writer of the moment; false, the link marked failed, when the write failed.
  asio::awaitable<bool> write_messages(std::shared_ptr<net::WsStream> ws,
                                       std::vector<net::Frame> batch);
  asio::awaitable<void> keepalive(std::shared_ptr<core::QuietPeriod> quiet,
                                  core::Chan<std::monostate> stop);
  asio::awaitable<void> end_link(std::shared_ptr<net::WsStream> ws);

  asio::any_io_executor executor_;
  ClientSettings settings_;
  std::shared_ptr<const net::TlsConfig> tls_;
  const core::Timing& timing_;
  core::BlockingPool* resolver_pool_;

  ConnectionCallback callback_;
  DirectReceiver direct_receiver_;
  StateCell state_;
  EventTimes times_;
  std::string error_;
  bool exchange_ping_pong_;
  bool closed_here_ = false;

  std::shared_ptr<net::WsStream> ws_;
  std::optional<Queues> queues_;
  // Messages sent and not yet written, whether queued or being written by their sender.
  int pending_ = 0;
  // Held by whoever writes to the socket: the write pump, a sender, the close frame.
  core::Mutex writer_;
  // Closed when the last pending message has been written, for a close sequence waiting on it.
  std::optional<core::Chan<std::monostate>> drained_;
  // Keepalive pongs the keepalive task asks the write pump (the one writer) to send.
  core::Chan<std::monostate> pong_requests_{1};
  // Restarted by every message, which must cost no timer operation.
  std::shared_ptr<core::QuietPeriod> keepalive_quiet_;
  std::optional<core::Chan<std::monostate>> keepalive_stop_;
};

}  // namespace vx::wssconn
