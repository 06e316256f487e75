#pragma once
// Time since boot, as the kernel reports it in /proc/uptime: "<seconds up> <seconds idle>\n".
#include <cstdint>
#include <string>

namespace vx::sys {

inline constexpr const char* kProcUptimeFile = "/proc/uptime";

// Milliseconds since boot, from the first number of `path`; 0 when the file cannot be read or
// does not hold exactly two space-separated parts whose first is a non-negative number. Logs why
// at error level, and the result at debug level.
std::uint64_t read_uptime_ms(const std::string& path = kProcUptimeFile);

}  // namespace vx::sys
