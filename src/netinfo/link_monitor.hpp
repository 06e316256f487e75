#pragma once
// The link monitor behind the system facade's interface_state(): it listens for the kernel's
// link notifications and announces each new-link notification (a link came up or went down) so
// that the statistics notifier can send a fresh report.
#include <boost/asio/awaitable.hpp>

#include "core/chan.hpp"

namespace vx::netinfo {

// Sends `true` on `changes` for each interface state change, waiting each time until the reader
// takes it; up to 1024 notifications wait meanwhile, after which the kernel drops them (logged
// as a receive error). Runs for the life of the process, unless the netlink socket cannot be
// opened (logged; nothing is ever sent) or the reader closes `changes` (noticed at the next
// change). Fits sys::InterfaceMonitor.
boost::asio::awaitable<void> monitor_interface_state(core::Chan<bool> changes);

}  // namespace vx::netinfo
