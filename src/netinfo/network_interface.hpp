#pragma once
// One network interface as the operating system lists it (rather than as the interface tool
// reports it): hardware address, IPv4 addresses and flags.
#include <string>
#include <vector>

#include "core/error.hpp"

namespace vx::netinfo {

struct NetworkInterface {
  std::string name;
  std::string mac_address;                // "00:1a:2b:3c:4d:5e"; empty when the interface has none
  std::vector<std::string> ip_addresses;  // IPv4 only, "192.168.1.1/24"
  bool up = false;
  bool broadcast = false;
  bool loopback = false;
  bool pointtopoint = false;
  bool multicast = false;

  bool operator==(const NetworkInterface&) const = default;
};

// Fails with "route ip+net: no such network interface" when there is none of that name. The
// addresses of an interface whose name begins with "lo" are not listed; addresses that cannot be
// read are logged and left out.
Expected<NetworkInterface> get_network_interface_by_name(const std::string& name);

}  // namespace vx::netinfo
