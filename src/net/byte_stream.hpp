#pragma once
// A TLS byte stream behind a narrow interface, for the VPN bridge's admin port: the rest of the
// agent never sees Beast or OpenSSL.
//
// Used from coroutines on one executor: one reader and one writer at a time. Every operation
// fails once the deadline has passed; close() makes pending and later operations fail.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vx::net {

namespace asio = boost::asio;

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // What the peer sent next, at most `max` bytes; empty when the peer ended the stream.
  virtual asio::awaitable<Expected<std::string>> read_some(std::size_t max) = 0;
  virtual asio::awaitable<Expected<void>> write(std::string_view bytes) = 0;
  // time_point::max() means no deadline.
  virtual void set_deadline(std::chrono::steady_clock::time_point deadline) = 0;
  virtual void close() = 0;
};

struct ByteStreamOptions {
  std::string host;
  std::uint16_t port = 0;
  // TCP keep-alive idle time and probe interval; whole seconds, at least one.
  std::chrono::steady_clock::duration keepalive = std::chrono::seconds(1);
  // Covers the TCP connect and the TLS handshake.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// TCP and TLS to an address (no name look-up). The peer's certificate is not checked: the only
// peer is the VPN bridge on this machine, whose certificate is self-signed and made by itself.
asio::awaitable<Expected<std::unique_ptr<ByteStream>>> dial_unverified_tls(
    asio::any_io_executor executor, ByteStreamOptions options);

}  // namespace vx::net
