#pragma once
// A TLS connection on a TCP socket, under the WebSocket streams of this folder.
//
// OpenSSL reads and writes the non-blocking socket itself; the loop is asked only to wait until
// the socket is ready. Asio's own TLS stream passes every record through a pair of memory buffers
// and a composed operation of its own above the socket's, which costs an interactive stream of
// small frames more than the encryption does.
//
// Its errors are those of Asio's TLS stream, which the layers above read: a peer's close_notify
// ends a read with "End of file", a connection that ends without one with "stream truncated", an
// OpenSSL failure reports the first error of OpenSSL's queue and a socket failure the socket's.
//
// One read and one write may be pending at a time, as on a socket; every operation completes
// through the executor, never inside the call that starts it.
#include <openssl/ssl.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <string>
#include <utility>

namespace vx::net {

namespace asio = boost::asio;

// What OpenSSL reads and writes through: the socket, and what its last read found.
struct TlsTransport {
  asio::ip::tcp::socket* socket = nullptr;
  // The last read of the socket returned less than it asked for, or nothing yet.
  bool drained = false;
};

class TlsSocket {
 public:
  using executor_type = asio::any_io_executor;
  using next_layer_type = asio::ip::tcp::socket;
  using error_code = boost::system::error_code;

  TlsSocket(next_layer_type socket, SSL_CTX* context);
  TlsSocket(const executor_type& executor, SSL_CTX* context);
  // Neither copied nor moved: OpenSSL's BIO points at the socket member.
  TlsSocket(const TlsSocket&) = delete;
  TlsSocket& operator=(const TlsSocket&) = delete;
  ~TlsSocket();

  executor_type get_executor() { return socket_.get_executor(); }
  next_layer_type& next_layer() { return socket_; }
  SSL* native_handle() { return ssl_; }

  // The name the server's certificate must carry (a host name or an IP address).
  bool verify_host(const std::string& host);

  template <class Buffers, class Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    return async_io(
        [this, buffer = first_buffer(buffers)](std::size_t& done) {
          return buffer.size() == 0 ? 1 : SSL_read_ex(ssl_, buffer.data(), buffer.size(), &done);
        },
        std::forward<Handler>(handler), nothing_to_read());
  }

  template <class Buffers, class Handler>
  auto async_write_some(const Buffers& buffers, Handler&& handler) {
    // Gathered into one record when the pieces are small, as a frame's header and payload are.
    return async_io(
        [this, pieces = Linearised(buffers)](std::size_t& done) {
          const auto data = pieces.buffer();
          return data.size() == 0 ? 1 : SSL_write_ex(ssl_, data.data(), data.size(), &done);
        },
        std::forward<Handler>(handler));
  }

  template <class Handler>
  auto async_handshake(asio::ssl::stream_base::handshake_type type, Handler&& handler) {
    attach(type);
    return async_io([this](std::size_t& /*done*/) { return SSL_do_handshake(ssl_); },
                    std::forward<Handler>(handler));
  }

  // Sends close_notify and waits for the peer's.
  template <class Handler>
  auto async_shutdown(Handler&& handler) {
    return async_io(
        [this](std::size_t& /*done*/) {
          const int result = SSL_shutdown(ssl_);
          // Zero: ours is sent, the peer's is still to come.
          return result == 0 ? kAwaitPeer : result;
        },
        std::forward<Handler>(handler));
  }

 private:
  enum class Want { nothing, read, write };
  // Returned by a call in place of OpenSSL's result: wait for the peer, then call again.
  static constexpr int kAwaitPeer = -1000;
  struct Outcome {
    Want want = Want::nothing;
    error_code ec;
  };

  // A write's buffers as one piece: copied when there are several and they fit a record.
  class Linearised {
   public:
    template <class Buffers>
    explicit Linearised(const Buffers& buffers) : first_(first_buffer(buffers)) {
      const auto total = asio::buffer_size(buffers);
      if (total == first_.size() || total > kMaxCopy) return;
      copy_.resize(total);
      asio::buffer_copy(asio::buffer(copy_), buffers);
    }
    // Asked for at each call: the copy moves with the operation.
    asio::const_buffer buffer() const { return copy_.empty() ? first_ : asio::buffer(copy_); }

   private:
    static constexpr std::size_t kMaxCopy = std::size_t{16} * 1024;
    asio::const_buffer first_;
    std::string copy_;
  };

  template <class Buffers>
  static auto first_buffer(const Buffers& buffers) {
    using Buffer = decltype(asio::buffer(*asio::buffer_sequence_begin(buffers)));
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers);
         ++it) {
      if (asio::buffer(*it).size() != 0) return Buffer(asio::buffer(*it));
    }
    return Buffer();
  }

  void attach(asio::ssl::stream_base::handshake_type type);
  // Runs one OpenSSL call and says what it needs to go on.
  template <class Call>
  Outcome run(Call& call, std::size_t& done) {
    begin_call();
    return outcome(call(done));
  }
  void begin_call();
  Outcome outcome(int result);

  // True when a read would find nothing: OpenSSL holds no data, and its last read of the socket
  // took all there was. Such a read waits first rather than make a call bound to find nothing.
  bool nothing_to_read() const;

  // Calls `call` until it succeeds or fails, waiting for the socket whenever OpenSSL has to; with
  // `read_first`, waits for something to read before the first call.
  template <class Call, class Handler>
  auto async_io(Call call, Handler&& handler, bool read_first = false) {
    return asio::async_compose<Handler, void(error_code, std::size_t)>(
        [this, call = std::move(call), read_first, waited = false, finished = false,
         result = Outcome{}, done = std::size_t{0}](auto& self, error_code wait_ec = {}) mutable {
          if (finished) {
            self.complete(result.ec, done);
            return;
          }
          if (wait_ec) {
            self.complete(wait_ec, 0);
            return;
          }
          result = !waited && read_first ? Outcome{Want::read, {}} : run(call, done);
          if (result.want != Want::nothing) {
            waited = true;
            socket_.async_wait(result.want == Want::read ? next_layer_type::wait_read
                                                         : next_layer_type::wait_write,
                               std::move(self));
            return;
          }
          if (waited) {
            self.complete(result.ec, done);
            return;
          }
          finished = true;
          asio::post(std::move(self));
        },
        handler, socket_);
  }

  next_layer_type socket_;
  TlsTransport transport_{&socket_};
  SSL* ssl_ = nullptr;
};

}  // namespace vx::net
