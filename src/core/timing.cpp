#include "core/timing.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vx::core {

namespace {

double usable_factor(double factor) {
  return std::isfinite(factor) && factor > 0 ? factor : 1;
}

}  // namespace

Timing::Timing(double factor) : factor_(usable_factor(factor)) {}

Timing Timing::from_setting(const char* text) {
  if (text == nullptr) return Timing();
  const char* end = text + std::strlen(text);
  double factor = 0;
  const auto [stop, ec] = std::from_chars(text, end, factor);
  if (ec != std::errc() || stop != end) return Timing();
  return Timing(factor);
}

Timing::Duration Timing::scale(Duration d) const {
  const std::chrono::duration<double, Duration::period> scaled = d * factor_;
  // A huge factor must not wrap a timer around to the past.
  if (scaled >= Duration::max()) return Duration::max();
  return std::chrono::round<Duration>(scaled);
}

Timing::Duration Timing::tool_scale(Duration d) const {
  constexpr Duration kToolLimitFloor = std::chrono::seconds(5);
  return std::max(scale(d), kToolLimitFloor);
}

Timing::Duration Timing::program_scale(Duration d) const {
  return std::max(scale(d), d);
}

}  // namespace vx::core
