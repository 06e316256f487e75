#include "netinfo/netlink_socket.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <utility>

namespace vx::netinfo {

namespace asio = boost::asio;
using Protocol = asio::generic::raw_protocol;

Expected<NetlinkSocket> NetlinkSocket::open(const asio::any_io_executor& executor) {
  const Protocol protocol(AF_NETLINK, NETLINK_ROUTE);
  // Close-on-exec, so that the tools the agent runs do not hold the socket.
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return fail(std::string("socket: ") + std::strerror(errno));
  Protocol::socket socket(executor);
  boost::system::error_code ec;
  socket.assign(protocol, fd, ec);
  if (ec) {
    ::close(fd);
    return fail("socket: " + ec.message());
  }
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_LINK | RTMGRP_NEIGH | RTMGRP_TC;
  socket.bind(Protocol::endpoint(&address, sizeof address, NETLINK_ROUTE), ec);
  if (ec) return fail("bind: " + ec.message());
  return NetlinkSocket(std::move(socket));
}

NetlinkSocket::NetlinkSocket(Protocol::socket socket)
    : socket_(std::move(socket)), buffer_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) {}

asio::awaitable<Expected<std::vector<NetlinkMessage>>> NetlinkSocket::receive() {
  boost::system::error_code ec;
  const std::size_t size = co_await socket_.async_receive(
      asio::buffer(buffer_), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(ec.message());
  co_return parse_netlink_datagram(std::span(buffer_.data(), size));
}

void NetlinkSocket::close() {
  boost::system::error_code ignored;
  socket_.close(ignored);
}

}  // namespace vx::netinfo
