// The routing tool's report, and the default gateway the statistics report takes from it.
#include "netinfo/route_report.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "stats/network_entries.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto table =
      vx::netinfo::parse_route(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)vx::stats::default_gateway(vx::netinfo::to_json(table));
  return 0;
}
