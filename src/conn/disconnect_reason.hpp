#pragma once
// Why and when the cloud connection was last lost, as the statistics report shows it.
#include <chrono>
#include <string>

namespace vx::conn {

struct DisconnectReason {
  // Local time in the classic `date` layout: "Tue Mar  5 07:08:09 UTC 2024".
  std::string timestamp_disconnect;
  std::string reason_for_disconnect;
};

// The classic `date` layout of a point in time, in local time.
std::string unix_date_text(std::chrono::system_clock::time_point when);

}  // namespace vx::conn
