#pragma once
// A statistics report in one short line for the operator: the full message is on its RECV line.
#include <optional>
#include <string>
#include <string_view>

namespace vx::cloudsim {

// "up 1h2m lan 192.168.1.1 wan 10.0.0.2 cell Carrier signal 3 lastDisconnect EOF", or nothing
// when the text is not a statistics report.
std::optional<std::string> stats_summary(std::string_view message_json);

}  // namespace vx::cloudsim
