// The interface tool's report, and the statistics report's picks from the table made of it.
#include "netinfo/ifconfig_report.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "stats/network_entries.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto table =
      vx::netinfo::parse_ifconfig(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto interfaces = vx::netinfo::to_json(table);
  (void)vx::stats::lan_interface(interfaces);
  (void)vx::stats::wan_interface(interfaces);
  return 0;
}
