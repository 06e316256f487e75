#include "netinfo/netlink_message.hpp"

#include <linux/netlink.h>

#include <cstring>

namespace vx::netinfo {

namespace {

constexpr std::size_t kHeaderLength = NLMSG_HDRLEN;

constexpr std::size_t aligned(std::size_t length) {
  return (length + NLMSG_ALIGNTO - 1) & ~static_cast<std::size_t>(NLMSG_ALIGNTO - 1);
}

}  // namespace

Expected<std::vector<NetlinkMessage>> parse_netlink_datagram(
    std::span<const std::uint8_t> datagram) {
  if (datagram.size() < kHeaderLength) return fail("Got short response from netlink");
  std::vector<NetlinkMessage> messages;
  while (datagram.size() >= kHeaderLength) {
    nlmsghdr header{};
    std::memcpy(&header, datagram.data(), sizeof header);
    if (header.nlmsg_len < kHeaderLength || aligned(header.nlmsg_len) > datagram.size()) {
      return fail("invalid argument");
    }
    const auto payload = datagram.subspan(kHeaderLength, header.nlmsg_len - kHeaderLength);
    messages.push_back(NetlinkMessage{header.nlmsg_len, header.nlmsg_type, header.nlmsg_flags,
                                      header.nlmsg_seq, header.nlmsg_pid,
                                      std::vector<std::uint8_t>(payload.begin(), payload.end())});
    datagram = datagram.subspan(aligned(header.nlmsg_len));
  }
  return messages;
}

}  // namespace vx::netinfo
