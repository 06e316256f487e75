#include "netinfo/ifconfig_report.hpp"

#include <re2/re2.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include "log/log.hpp"
#include "netinfo/split.hpp"

namespace vx::netinfo {

namespace {

constexpr int kGroups = 10;

// The interface's name must be letters followed by one digit; `[A-z]` also takes the six
// punctuation characters between Z and a. Greedy `.*` with leftmost-first matching pairs each
// `errors:` with the packet counter just before it.
const RE2& interface_pattern() {
  static const RE2 pattern(
      R"((?ims)^([A-z]*\d).* HWaddr\s+([A-z0-9:]*).*inet addr:([0-9.]+).* Mask:([0-9.]+).* RX packets:([0-9.]+).*errors:([0-9.]+).* TX packets:([0-9.]+).*errors:([0-9.]+).* RX bytes:([0-9.]+) .* TX bytes:([0-9.]+))");
  return pattern;
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\v\f\r") == text.npos;
}

std::int64_t counter(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace

InterfaceTable parse_ifconfig(std::string_view report) {
  InterfaceTable table;
  for (const std::string_view block : split(report, "\n\n")) {
    if (blank(block) || block.find("LOOPBACK") != block.npos) {
      log::debugf("Skipping interface %s", block);
      continue;
    }
    std::array<re2::StringPiece, kGroups + 1> match;
    if (!interface_pattern().Match(block, 0, block.size(), RE2::UNANCHORED, match.data(),
                                   kGroups + 1)) {
      log::warningf("Unable to parse Interface %s", block.substr(0, block.find(' ')));
      continue;
    }
    InterfaceData data;
    data.name = match[1].as_string();
    data.up = match[0].find("RUNNING") != re2::StringPiece::npos;
    data.mac_address = match[2].as_string();
    data.ip_address = match[3].as_string();
    data.netmask = match[4].as_string();
    data.rx_packets = counter(match[5]);
    data.rx_errors = counter(match[6]);
    data.tx_packets = counter(match[7]);
    data.tx_errors = counter(match[8]);
    data.rx_bytes = counter(match[9]);
    data.tx_bytes = counter(match[10]);
    log::debugf("Parsed interface %v", data);
    table.insert_or_assign(data.name, std::move(data));
  }
  return table;
}

}  // namespace vx::netinfo
