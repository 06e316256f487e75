#pragma once
// One accepted WebSocket connection: its stream, the queue of what is to be written and the one
// writer task that drains it (a stream takes one write at a time, pings and close frames
// included).
//
// The server's reader task and the writer task share a Connection through shared_ptr; the
// server's tables hold it while the connection is alive. Everything runs on the loop thread.
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "core/chan.hpp"
#include "core/error.hpp"
#include "core/lock.hpp"
#include "events.hpp"
#include "net/ws_stream.hpp"
#include "seconds.hpp"

namespace vx::cloudsim {

enum class Endpoint { manager, files, streams };

class Connection {
 public:
  Connection(std::string id, Endpoint endpoint, std::unique_ptr<net::WsStream> stream,
             Duration ping_period, EventLog& events);

  const std::string& id() const { return id_; }
  Endpoint endpoint() const { return endpoint_; }
  net::WsStream& stream() { return *stream_; }
  const std::string& remote() const { return remote_; }

  // Empty until the device registers.
  const std::string& client_id() const { return client_id_; }
  void set_client_id(std::string client_id) { client_id_ = std::move(client_id); }
  // How events name the connection: its clientId once registered, else its id.
  const std::string& name() const { return client_id_.empty() ? id_ : client_id_; }

  // Queues a text frame; once written, "SENT <name> <label>" is printed. Fails when the
  // connection is ending or stalled, or the queue is full.
  Expected<void> send_text(std::string text, std::string label);
  // The same for a binary frame; one without a label (a shell's keys) is written without a line.
  Expected<void> send_binary(std::string bytes, std::string label);
  // A binary frame without a label, written by the caller itself when nothing is queued or being
  // written, rather than on the writer task's next turn; otherwise queued as send_binary() does.
  boost::asio::awaitable<Expected<void>> write_binary(std::string bytes);
  // Zero stops the pings; otherwise the next ping is one period from now.
  Expected<void> set_ping_period(Duration period);
  // A close frame after what is already queued.
  Expected<void> close();
  // After what is already queued, nothing more is written (pings neither) and nothing more read,
  // as from a peer that hangs with its connection open; drop() ends it.
  Expected<void> stall();
  bool stalled() const { return stalled_; }
  // Completes once the connection ends.
  boost::asio::awaitable<void> ended();
  // Drops the TCP connection at once.
  void drop();
  // The reader saw the connection end: the writer stops without writing more.
  void end();

  static boost::asio::awaitable<void> run_writer(std::shared_ptr<Connection> self);

 private:
  struct TextFrame {
    std::string text;
    std::string label;
    bool binary = false;
  };
  struct PingPeriod {
    Duration period;
  };
  struct CloseFrame {};
  struct Stall {};
  using Outgoing = std::variant<TextFrame, PingPeriod, CloseFrame, Stall>;

  Expected<void> enqueue(Outgoing item);
  boost::asio::awaitable<bool> write_text(TextFrame frame);
  boost::asio::awaitable<bool> write_ping();
  // Reports a failed write unless the connection was already ending, and makes sure the reader
  // sees the end too.
  void write_failed(std::string_view what, const Error& error);

  std::string id_;
  Endpoint endpoint_;
  std::unique_ptr<net::WsStream> stream_;
  std::string remote_;
  std::string client_id_;
  Duration ping_period_;  // the writer's own: changed through the queue
  EventLog& events_;
  core::Chan<Outgoing> queue_;
  // Held around every write on the stream.
  core::Mutex write_lock_;
  // Queued and not yet carried out: a direct write waits behind them.
  std::size_t unwritten_ = 0;
  // Closed by end().
  core::Chan<bool> ended_;
  bool ending_ = false;
  bool stalled_ = false;
};

}  // namespace vx::cloudsim
