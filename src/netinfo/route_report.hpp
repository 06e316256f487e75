#pragma once
// The routing tool's numeric report (`route -n`, BusyBox layout) turned into the routing table.
#include <string_view>

#include "netinfo/route_entry.hpp"

namespace vx::netinfo {

// The first two lines (title and column header) are never parsed. Every other non-empty line
// whose columns fit gives one entry; a line that does not fit (an interface name without a digit,
// such as br-lan) is logged and left out.
RouteTable parse_route(std::string_view report);

}  // namespace vx::netinfo
