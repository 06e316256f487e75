#include "netinfo/route_report.hpp"

#include <re2/re2.h>

#include <array>
#include <string>
#include <utility>

#include "log/log.hpp"
#include "netinfo/split.hpp"

namespace vx::netinfo {

namespace {

constexpr int kGroups = 8;
constexpr std::size_t kHeaderLines = 2;

// The interface column must end in letters and one digit, as in the interface table's names.
const RE2& route_pattern() {
  static const RE2 pattern(
      R"((?is)^([0-9.]+).* ([0-9.]+).* ([0-9.]+).* ([UHGRDMAC!]+).* ([0-9.]+).* ([0-9.]+).* ([0-9.]+).* ([A-z]*\d).*)");
  return pattern;
}

}  // namespace

RouteTable parse_route(std::string_view report) {
  RouteTable table;
  const auto lines = split(report, "\n");
  for (std::size_t i = kHeaderLines; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty()) {
      log::debug("Skip route parse for empty route entry");
      continue;
    }
    std::array<re2::StringPiece, kGroups + 1> match;
    if (!route_pattern().Match(line, 0, line.size(), RE2::UNANCHORED, match.data(), kGroups + 1)) {
      log::warningf("Unable to parse route entry %s", line);
      continue;
    }
    RouteEntryData entry{match[1].as_string(), match[2].as_string(), match[3].as_string(),
                         match[4].as_string(), match[5].as_string(), match[6].as_string(),
                         match[7].as_string(), match[8].as_string()};
    log::debugf("Parsed route entry %v", entry);
    table.insert_or_assign(entry.destination, std::move(entry));
  }
  return table;
}

}  // namespace vx::netinfo
