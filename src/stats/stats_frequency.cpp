#include "stats/stats_frequency.hpp"

#include <algorithm>
#include <chrono>

#include "core/go_number.hpp"
#include "log/log.hpp"

namespace vx::stats {

namespace {

// The bounds in the unit the configuration and the logs use; the timer runs on the scaled
// period, so they are taken from an unscaled Timing.
std::int64_t whole_seconds(core::Timing::Duration d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

}  // namespace

std::int64_t stats_frequency(const Expected<std::string>& configured) {
  const core::Timing unscaled;
  const std::int64_t default_frequency = whole_seconds(unscaled.stats_period_default());
  const std::int64_t min_frequency = whole_seconds(unscaled.stats_period_min());

  if (!configured) {
    log::errorf("Could not get stats frequency value (use default value): %v", configured.error());
    return default_frequency;
  }
  const auto frequency = core::parse_int(*configured);
  if (!frequency) {
    log::errorf("Could not parse statsfrequency [%v]: %v", *configured, frequency.error());
    return default_frequency;
  }
  log::infof("Found statsfrequency = %v", *frequency);
  if (*frequency >= min_frequency) return *frequency;
  log::infof("Use min stats frequency = %v", min_frequency);
  return min_frequency;
}

core::Timing::Duration stats_period(std::int64_t frequency, const core::Timing& timing) {
  constexpr core::Timing::Duration kLongest = core::Timing::Duration::max() / 2;
  const std::int64_t longest_seconds = whole_seconds(kLongest);
  return std::min(timing.scale(std::chrono::seconds(std::min(frequency, longest_seconds))),
                  kLongest);
}

}  // namespace vx::stats
