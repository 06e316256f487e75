#pragma once
// Reports recorded from BusyBox ifconfig -a and route -n in a network namespace with veth links
// (see reports/README.md).
#include <fstream>
#include <sstream>
#include <string>

namespace vx::netinfo::fixtures {

inline std::string report(const std::string& name) {
  std::ostringstream text;
  text << std::ifstream(std::string(VX_NETINFO_REPORTS) + "/" + name).rdbuf();
  return text.str();
}

}  // namespace vx::netinfo::fixtures
