#pragma once
// Netlink messages as the kernel writes them, for feeding the parsers.
#include <linux/netlink.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vx::netinfo::fixtures {

// One message: header in host byte order, the payload, zero padding to the 4-byte boundary.
inline std::vector<std::uint8_t> netlink_bytes(std::uint16_t type,
                                               const std::vector<std::uint8_t>& payload,
                                               std::uint32_t sequence = 0) {
  nlmsghdr header{};
  header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(payload.size()));
  header.nlmsg_type = type;
  header.nlmsg_seq = sequence;
  std::vector<std::uint8_t> bytes(NLMSG_SPACE(payload.size()));
  std::memcpy(bytes.data(), &header, sizeof header);
  std::copy(payload.begin(), payload.end(), bytes.begin() + NLMSG_HDRLEN);
  return bytes;
}

}  // namespace vx::netinfo::fixtures
