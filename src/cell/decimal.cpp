#include "cell/decimal.hpp"

#include <charconv>
#include <system_error>

namespace vx::cell {

Decimal parse_decimal(std::string_view text, int bits) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  // from_chars would take a sign of its own; only digits may follow ours.
  if (text.empty() || text.front() < '0' || text.front() > '9') {
    return {0, DecimalError::invalid_syntax};
  }
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() && ec != std::errc::result_out_of_range) {
    return {0, DecimalError::invalid_syntax};
  }
  if (end != text.data() + text.size()) return {0, DecimalError::invalid_syntax};

  const std::uint64_t limit = std::uint64_t{1} << (bits - 1);  // magnitude of the lowest value
  if (negative) {
    if (ec == std::errc() && magnitude <= limit) {
      return {static_cast<std::int64_t>(0 - magnitude), DecimalError::none};
    }
    return {static_cast<std::int64_t>(0 - limit), DecimalError::out_of_range};
  }
  if (ec == std::errc() && magnitude < limit) {
    return {static_cast<std::int64_t>(magnitude), DecimalError::none};
  }
  return {static_cast<std::int64_t>(limit - 1), DecimalError::out_of_range};
}

}  // namespace vx::cell
