#pragma once
// TLS WebSocket streams, client and server side, behind a narrow interface: the rest of the
// agent and vx-cloud never see Beast or OpenSSL.
//
// A stream is used from coroutines on one executor. One reader at a time (read()), one writer at a
// time (a second concurrent write is a programming error: callers keep one writer task fed by a
// queue). Control frames that arrive while a read() is pending are reported through the control
// callback; a ping is answered with a pong automatically, and any frame (data or control) renews
// the idle deadline. Control frames are only taken off the wire by a pending read(): a stream that
// must answer pings keeps a read() pending at all times.
//
// Destroying a stream drops its connection at once; operations still pending then fail.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/offload.hpp"
#include "net/tls_config.hpp"

namespace vx::net {

namespace asio = boost::asio;

// How many bytes of frames a writer gathers for one write_batch(): enough for full TLS records
// and few syscalls, little enough to hold per connection.
inline constexpr std::size_t kBatchBytes = std::size_t{64} * 1024;

struct Frame {
  bool binary = false;
  std::string payload;
};

enum class ControlKind { ping, pong, close };

// Called on the stream's executor, inside a pending read(), for every control frame received.
// It must not block; to do asynchronous work it spawns a coroutine.
using ControlCallback = std::function<void(ControlKind kind, std::string_view payload)>;

class WsStream {
 public:
  struct Impl;
  explicit WsStream(std::unique_ptr<Impl> impl);
  ~WsStream();
  WsStream(const WsStream&) = delete;
  WsStream& operator=(const WsStream&) = delete;

  // Next data message (text or binary). Fails on a closed connection, on a message larger than
  // the read limit, and when nothing at all arrived within the idle timeout.
  asio::awaitable<Expected<Frame>> read();
  asio::awaitable<Expected<void>> write(Frame frame);
  // Each frame as a message of its own, in order; on a TLS stream all of them with one TLS write.
  // Fails as write() does, and then any of them may be lost.
  asio::awaitable<Expected<void>> write_batch(std::vector<Frame> frames);
  // Control frames carry at most 125 bytes of payload.
  asio::awaitable<Expected<void>> ping(std::string payload = {});
  // An unsolicited pong, as a keepalive that asks for no answer.
  asio::awaitable<Expected<void>> pong(std::string payload = {});
  // Sends a close frame without status code and waits for the peer's (bounded by the idle
  // timeout; without one, until the peer answers or drops the connection).
  asio::awaitable<Expected<void>> close();
  // The same with a status code in the close frame.
  asio::awaitable<Expected<void>> close(std::uint16_t code);
  // Drops the TCP connection at once, without a closing handshake; pending operations fail.
  void abort();

  // A bigger incoming message fails the read and the connection.
  void set_read_limit(std::size_t bytes);
  // Counted from the start of each read(). Zero or negative: no idle deadline.
  void set_idle_timeout(std::chrono::steady_clock::duration timeout);
  void set_control_callback(ControlCallback callback);

  // "host:port" of the peer.
  std::string remote_address() const;
  // "host:port" of this end; empty once the socket is closed.
  std::string local_address() const;
  // The status code of the peer's close frame, 1005 when it carried none, once a read or close()
  // has seen it; empty before that. A peer's close frame is answered by the stream itself with
  // the same code.
  std::optional<std::uint16_t> peer_close_code() const;
  // Client side: the HTTP response of the opening handshake, as text.
  const std::string& handshake_response() const;
  // Server side: the request target ("/manager?clientId=...").
  const std::string& target() const;

 private:
  std::unique_ptr<Impl> impl_;
};

struct ClientOptions {
  std::shared_ptr<const TlsConfig> tls;
  // Name lookups run here, with the blocking resolver. Asio's own asynchronous lookup thread is
  // stopped by every fork of a child process, which would leave a lookup hanging for good. Without
  // a pool the asynchronous lookup is used.
  core::BlockingPool* resolver_pool = nullptr;
  std::chrono::steady_clock::duration handshake_timeout = std::chrono::seconds(20);
  // Called with "host:port" just before the TCP dial.
  std::function<void(std::string_view)> before_dial;
};

// Dials a wss:// (or ws://) URL, performs TLS (server name from the URL's host) and the WebSocket
// opening handshake.
asio::awaitable<Expected<std::unique_ptr<WsStream>>> connect(asio::any_io_executor executor,
                                                             std::string_view url,
                                                             ClientOptions options);

// A TLS WebSocket listener, used by vx-cloud.
class WsListener {
 public:
  struct Impl;
  explicit WsListener(std::unique_ptr<Impl> impl);
  ~WsListener();
  WsListener(const WsListener&) = delete;
  WsListener& operator=(const WsListener&) = delete;

  // Accepts the next connection and completes its TLS and WebSocket handshakes. A client that
  // fails its handshake is dropped and reported as an error; the listener stays usable.
  asio::awaitable<Expected<std::unique_ptr<WsStream>>> accept();
  // The next client that gets through its TLS handshake is answered "503 Service Unavailable"
  // instead of the WebSocket upgrade, and its accept() fails with "handshake refused". Each call
  // refuses one more client.
  void refuse_next_handshake();
  std::uint16_t port() const;
  void close();

 private:
  std::unique_ptr<Impl> impl_;
};

// Listens on address:port (port 0 picks a free one) with a PEM certificate chain and key.
Expected<std::unique_ptr<WsListener>> listen(const asio::any_io_executor& executor,
                                             const std::string& address, std::uint16_t port,
                                             const std::string& cert_chain_file,
                                             const std::string& private_key_file);

}  // namespace vx::net
