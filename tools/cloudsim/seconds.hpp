#pragma once
// Durations as the operator types them: decimal seconds, fractions allowed ("0.5", "30").
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vx::cloudsim {

using Duration = std::chrono::steady_clock::duration;

// A finite, non-negative number of seconds up to kMaxSeconds; nothing for any other text.
std::optional<Duration> parse_seconds(std::string_view text);
// The shortest decimal form of the duration in seconds ("0.5", "2").
std::string format_seconds(Duration duration);

// Far beyond any useful period, and far below what the clock's tick count can hold.
inline constexpr double kMaxSeconds = 1e6;

}  // namespace vx::cloudsim
