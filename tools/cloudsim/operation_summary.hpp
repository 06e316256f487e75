#pragma once
// The answers of the device operations in one short line for the operator: firmware upgrade
// progress, remote command output, packet capture reports and tunnel outcomes. The full message is
// on its RECV line.
#include <optional>
#include <string>
#include <string_view>

namespace vx::cloudsim {

struct Summary {
  std::string keyword;  // PROGRESS, EXEC, CAPTURE or TUNNEL
  std::string fields;   // what follows the device's name
};

// Nothing when the message is none of those answers.
std::optional<Summary> operation_summary(std::string_view type, std::string_view message_json);

}  // namespace vx::cloudsim
