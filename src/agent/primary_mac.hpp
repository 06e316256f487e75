#pragma once
#include <string>

namespace vx::agent {

// The hardware address of eth0 as six lower-case hex pairs joined by colons, or "" (after a
// warning) when the interface cannot be found.
std::string primary_mac_address();

}  // namespace vx::agent
