#include "seconds.hpp"

#include <charconv>
#include <cmath>

#include "core/format.hpp"

namespace vx::cloudsim {

std::optional<Duration> parse_seconds(std::string_view text) {
  double seconds = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, seconds);
  if (ec != std::errc() || ptr != end || !std::isfinite(seconds) || seconds < 0 ||
      seconds > kMaxSeconds) {
    return std::nullopt;
  }
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

std::string format_seconds(Duration duration) {
  return core::format("{}", std::chrono::duration<double>(duration).count());
}

}  // namespace vx::cloudsim
