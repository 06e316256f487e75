#pragma once
// The interface tool's report (BusyBox ifconfig layout) turned into the interface table.
#include <string_view>

#include "netinfo/interface_data.hpp"

namespace vx::netinfo {

// Each blank-line separated block that names an interface with letters and one digit, a hardware
// address, an IPv4 address and all six counters gives one record, named by those letters and that
// digit only (eth10 is recorded as eth1). Loopback blocks are skipped; other blocks that do not
// fit are logged and left out. A counter that does not fit a signed 64-bit integer reads as 0.
InterfaceTable parse_ifconfig(std::string_view report);

}  // namespace vx::netinfo
