#include "sys/uptime.hpp"

#include <charconv>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/file_reader.hpp"
#include "core/gofmt.hpp"
#include "log/log.hpp"

namespace vx::sys {

namespace {

// Two numbers on one line.
constexpr std::size_t kUptimeLimit = 4096;

std::vector<std::string_view> split_on_spaces(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t space = text.find(' ');
    parts.push_back(text.substr(0, space));
    if (space == std::string_view::npos) return parts;
    text.remove_prefix(space + 1);
  }
}

// The kernel's seconds as milliseconds. They are read at single precision, which is all their two
// decimals need, and truncated.
Expected<std::uint64_t> seconds_to_ms(std::string_view text) {
  const auto out_of_range = [text] {
    return fail(core::gofmt("strconv.ParseFloat: parsing %q: value out of range", text));
  };
  float seconds = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec == std::errc::result_out_of_range) return out_of_range();
  if (ec != std::errc() || end != text.data() + text.size()) {
    return fail(core::gofmt("strconv.ParseFloat: parsing %q: invalid syntax", text));
  }
  const double millis = static_cast<double>(seconds) * 1000;
  // Not a number, negative or past 2^64 has no millisecond count to convert to.
  if (!(millis >= 0 && millis < 0x1p64)) return out_of_range();
  return static_cast<std::uint64_t>(millis);
}

}  // namespace

std::uint64_t read_uptime_ms(const std::string& path) {
  const auto content = core::read_file(path, kUptimeLimit);
  if (!content) {
    log::error("Failed to read /proc/uptime");
    return 0;
  }
  const auto parts = split_on_spaces(*content);
  if (parts.size() != 2) {
    log::errorf("Unexpected data in /proc/uptime: %s", *content);
    return 0;
  }
  const auto uptime = seconds_to_ms(parts[0]);
  if (!uptime) {
    log::errorf("Failed to convert %s to seconds: %s", parts[0], uptime.error());
    return 0;
  }
  log::debug("Sending seconds as ", *uptime);
  return *uptime;
}

}  // namespace vx::sys
