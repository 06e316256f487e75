#pragma once
// How often the radio has crashed, as the gateway counts it in a small file
// (/vtrx/etc/RadioCrashCnt). The statistics report carries it as its debug information.
#include <boost/json/object.hpp>
#include <cstdint>
#include <string>

namespace vx::cell {

struct DebugInfo {
  std::int32_t radio_crash_count = 0;

  bool operator==(const DebugInfo&) const = default;
};

// {"radioCrashCount": n}
boost::json::object to_json(const DebugInfo& info);

// The one signed 32-bit decimal number the file holds, with any white space around it. 0 when
// the file cannot be opened (logged at error level), is empty, holds anything but one such
// number, or more than one, cannot be read or holds more than 4 KiB (logged at debug level).
std::int32_t read_radio_crash_count(const std::string& path);

}  // namespace vx::cell
