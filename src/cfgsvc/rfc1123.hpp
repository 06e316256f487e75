#pragma once
// The RFC 1123 form of an instant in UTC, with the zone abbreviation:
// "Tue, 05 Mar 2024 07:08:09 UTC". Names are English whatever the locale.
#include <chrono>
#include <string>

namespace vx::cfgsvc {

std::string rfc1123_utc(std::chrono::system_clock::time_point time);

}  // namespace vx::cfgsvc
