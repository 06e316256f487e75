#pragma once
// vx-cloud's side of the connections: accepts them, runs one reader task per connection (the
// writer is the connection's own), prints what arrives and keeps the tables that the operator's
// commands look devices up in.
//
// /manager texts are read as envelopes and registrations; /files and /streams are only shown
// arriving, with their query and the size of each frame. The server never stops for a device's
// fault: whatever a device sends is printed, as an ERROR line if it makes no sense.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "connection.hpp"
#include "core/chan.hpp"
#include "events.hpp"
#include "fetch.hpp"
#include "net/ws_stream.hpp"
#include "seconds.hpp"

namespace vx::cloudsim {

// A /streams connection someone waits for by its streamId (an interactive shell): it is handed
// over on `arrived`, and the payload of each frame on `frames` (closed when it ends), instead of
// being printed.
struct StreamClaim {
  core::Chan<std::shared_ptr<Connection>> arrived{1};
  core::Chan<std::string> frames{64};
  // While set, each payload is handed here at once instead of onto `frames`.
  std::function<void(std::string_view)> direct;
};

class Server {
 public:
  struct Settings {
    Duration ping_period;   // for each new /manager connection; zero: none
    Duration idle_timeout;  // zero: none
  };
  using Table = std::map<std::string, std::shared_ptr<Connection>, std::less<>>;

  Server(std::unique_ptr<net::WsListener> listener, Settings settings, EventLog& events);

  // Runs until stop().
  boost::asio::awaitable<void> accept_loop();
  // Stops accepting and drops every connection, so that the loop runs out of work.
  void stop();

  // A registered device by clientId, else any connection by its id; null when neither.
  std::shared_ptr<Connection> find(std::string_view target) const;
  std::vector<std::shared_ptr<Connection>> manager_connections() const;
  // clientId to the connection it last registered on.
  const Table& devices() const { return devices_; }
  void set_default_ping_period(Duration period) { settings_.ping_period = period; }
  // The next client is refused at its WebSocket handshake (answered 503).
  void refuse_next_handshake();
  // /files connections of the operator's fetches go to the fetcher.
  void set_fetcher(Fetcher* fetcher) { fetcher_ = fetcher; }

  std::shared_ptr<StreamClaim> claim_stream(const std::string& stream_id);
  void release_stream(const std::string& stream_id) { claims_.erase(stream_id); }
  // Receives the state of the /manager answer to `request_id` once it arrives (capacity 1).
  core::Chan<std::string> await_answer(const std::string& request_id);

 private:
  void start(const boost::asio::any_io_executor& executor, std::unique_ptr<net::WsStream> stream);
  boost::asio::awaitable<void> serve(std::shared_ptr<Connection> conn);
  void on_frame(const std::shared_ptr<Connection>& conn, const net::Frame& frame);
  void on_manager_text(const std::shared_ptr<Connection>& conn, std::string_view text);
  void register_device(const std::shared_ptr<Connection>& conn, const std::string& client_id);
  void forget_device(const std::shared_ptr<Connection>& conn);

  std::unique_ptr<net::WsListener> listener_;
  Settings settings_;
  EventLog& events_;
  Table connections_;  // by connection id
  Table devices_;
  // By streamId while waited for, and by connection id once arrived.
  std::map<std::string, std::shared_ptr<StreamClaim>, std::less<>> claims_;
  std::map<std::string, std::shared_ptr<StreamClaim>, std::less<>> claimed_;
  std::map<std::string, core::Chan<std::string>, std::less<>> answers_;
  std::uint64_t accepted_ = 0;
  bool stopping_ = false;
  Fetcher* fetcher_ = nullptr;
};

}  // namespace vx::cloudsim
