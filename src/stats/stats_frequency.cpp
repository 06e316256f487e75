#include "stats/stats_frequency.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string_view>
#include <system_error>

#include "core/gofmt.hpp"
#include "log/log.hpp"

namespace vx::stats {

namespace {

// The bounds in the unit the configuration and the logs use; the timer runs on the scaled
// period, so they are taken from an unscaled Timing.
std::int64_t whole_seconds(core::Timing::Duration d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

// A base-10 signed 64-bit integer with an optional sign and nothing else around it.
Expected<std::int64_t> parse_int64(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const bool whole = end == digits.data() + digits.size();
  if (ec == std::errc::result_out_of_range && whole) {
    return fail(core::gofmt("strconv.ParseInt: parsing %q: value out of range", text));
  }
  // Only one sign: after a '+', from_chars would still take a '-'.
  if (ec != std::errc() || !whole || (text.front() == '+' && digits.front() == '-')) {
    return fail(core::gofmt("strconv.ParseInt: parsing %q: invalid syntax", text));
  }
  return value;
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
  const auto frequency = parse_int64(*configured);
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
