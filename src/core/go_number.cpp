#include "core/go_number.hpp"

#include <charconv>
#include <limits>
#include <system_error>

#include "core/gofmt.hpp"

namespace vx::core {

namespace {

tl::unexpected<Error> invalid(std::string_view function, std::string_view text) {
  return fail(gofmt("strconv.%s: parsing %q: invalid syntax", function, text));
}

tl::unexpected<Error> out_of_range(std::string_view function, std::string_view text) {
  return fail(gofmt("strconv.%s: parsing %q: value out of range", function, text));
}

}  // namespace

Expected<std::int64_t> parse_int(std::string_view text, int bits) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // Only one sign: after a '+', from_chars would still take a '-'.
  if (digits.size() < text.size() && !digits.empty() && digits.front() == '-') {
    return invalid("ParseInt", text);
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const bool whole = end == digits.data() + digits.size();
  if (ec == std::errc::result_out_of_range && whole) return out_of_range("ParseInt", text);
  if (ec != std::errc() || !whole) return invalid("ParseInt", text);
  if (bits < 64) {
    const std::int64_t limit = std::int64_t{1} << (bits - 1);
    if (value >= limit || value < -limit) return out_of_range("ParseInt", text);
  }
  return value;
}

Expected<double> parse_float(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const bool whole = end == digits.data() + digits.size();
  if (ec == std::errc::result_out_of_range && whole) return out_of_range("ParseFloat", text);
  if (ec != std::errc() || !whole || (digits.size() < text.size() && digits.front() == '-')) {
    return invalid("ParseFloat", text);
  }
  return value;
}

}  // namespace vx::core
