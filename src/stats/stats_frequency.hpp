#pragma once
// How often the periodic statistics report goes out: the configured agent/statsfrequency in whole
// seconds, 300 when it is absent or not a number, and never less than 30.
#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "core/timing.hpp"

namespace vx::stats {

// `configured` is what the configuration service answered for agent/statsfrequency. Every
// fallback and the clamp are logged.
std::int64_t stats_frequency(const Expected<std::string>& configured);

// The timer period for `frequency` seconds: scaled, and capped where a timer could no longer add
// it to the current time, so that a period of centuries means "practically never" rather than
// an overflow.
core::Timing::Duration stats_period(std::int64_t frequency, const core::Timing& timing);

}  // namespace vx::stats
