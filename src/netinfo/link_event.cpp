#include "netinfo/link_event.hpp"

#include <linux/if.h>
#include <linux/rtnetlink.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "log/log.hpp"

namespace vx::netinfo {

namespace {

// The flags word of the link header (struct ifinfomsg) that starts a new-link payload. A payload
// too short to hold it reads as no flags.
std::uint32_t link_flags(const NetlinkMessage& message) {
  constexpr std::size_t kOffset = offsetof(ifinfomsg, ifi_flags);
  std::uint32_t flags = 0;
  if (message.payload.size() >= kOffset + sizeof flags) {
    std::memcpy(&flags, message.payload.data() + kOffset, sizeof flags);
  }
  return flags;
}

}  // namespace

bool is_interface_state_change(const NetlinkMessage& message) {
  switch (message.type) {
    case NLMSG_DONE:
      log::debug("done Message received");
      return false;
    case RTM_NEWNEIGH:
    case RTM_DELNEIGH:
      return false;
    case RTM_NEWLINK:
      if ((link_flags(message) & IFF_RUNNING) != 0) {
        log::notice("Interface state changed to running");
      } else {
        log::warning("Interface state changed to NOT running");
      }
      return true;
    default:
      log::error("unknown header type");
      return false;
  }
}

}  // namespace vx::netinfo
