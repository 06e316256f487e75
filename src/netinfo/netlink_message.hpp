#pragma once
// Route netlink datagrams split into their messages, as the kernel's link notifications arrive.
#include <cstdint>
#include <span>
#include <vector>

#include "core/error.hpp"

namespace vx::netinfo {

// One netlink message: its header fields (host byte order) and the bytes after the header.
struct NetlinkMessage {
  std::uint32_t length = 0;
  std::uint16_t type = 0;
  std::uint16_t flags = 0;
  std::uint32_t sequence = 0;
  std::uint32_t port_id = 0;
  std::vector<std::uint8_t> payload;

  bool operator==(const NetlinkMessage&) const = default;
};

// The messages of one datagram, in order. Fails with "Got short response from netlink" when it is
// shorter than one header and with "invalid argument" when a message's length does not fit.
// Bytes after the last whole message that cannot hold another header are ignored.
Expected<std::vector<NetlinkMessage>> parse_netlink_datagram(
    std::span<const std::uint8_t> datagram);

}  // namespace vx::netinfo
