#pragma once
// Which route netlink notifications count as an interface state change.
#include "netinfo/netlink_message.hpp"

namespace vx::netinfo {

// True for a new-link notification, whether the link is running or not (both are logged). Ends
// of dumps and neighbour notifications are no change; every other type is no change and is
// logged as unknown.
bool is_interface_state_change(const NetlinkMessage& message);

}  // namespace vx::netinfo
