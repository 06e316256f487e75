#pragma once
// A route netlink socket that hears the kernel's link, neighbour and traffic-control
// notifications. Owned by the link monitor; used on the loop thread only.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/generic/raw_protocol.hpp>
#include <cstdint>
#include <vector>

#include "core/error.hpp"
#include "netinfo/netlink_message.hpp"

namespace vx::netinfo {

class NetlinkSocket {
 public:
  // Opens the socket and binds it to the three notification groups, with a port id the kernel
  // assigns. The error says which step failed.
  static Expected<NetlinkSocket> open(const boost::asio::any_io_executor& executor);

  // The messages of the next datagram. Fails on a receive error (a receive buffer overrun among
  // them: notifications were lost), after close(), and on a datagram that does not parse.
  boost::asio::awaitable<Expected<std::vector<NetlinkMessage>>> receive();

  // Makes a pending receive() fail.
  void close();
  bool is_open() const { return socket_.is_open(); }

 private:
  explicit NetlinkSocket(boost::asio::generic::raw_protocol::socket socket);

  boost::asio::generic::raw_protocol::socket socket_;
  std::vector<std::uint8_t> buffer_;  // one memory page: what the kernel puts in one datagram
};

}  // namespace vx::netinfo
