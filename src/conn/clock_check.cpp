#include "conn/clock_check.hpp"

#include <charconv>
#include <utility>

#include "log/log.hpp"

namespace vx::conn {

namespace {

constexpr int kBaseYear = 2016;
constexpr int kMaxYearDiffAllowed = 10;

std::string_view trim_line_feeds(std::string_view s) {
  while (!s.empty() && s.front() == '\n') s.remove_prefix(1);
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<int> parse_year(std::string_view date_output) {
  const std::string_view text = trim_line_feeds(date_output);
  log::debugf("Got the year as: %v", std::string(text));
  int year = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), year);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    log::error("Error getting year: ",
               Error(core::gofmt("strconv.Atoi: parsing %q: invalid syntax", std::string(text))));
    return std::nullopt;
  }
  return year;
}

bool clock_needs_fix(int year) {
  return kBaseYear - year >= kMaxYearDiffAllowed;
}

boost::asio::awaitable<void> check_clock(core::ToolRunner& tools, core::TimeLimit fix_limit,
                                         const std::string& ntp_server) {
  // `date +%Y` rather than cutting the sixth field of plain `date`: that field is the zone, not
  // the year, on days 1 to 9 of a month, when `date` pads the day with a second space.
  auto date = co_await tools.run("date", {"+%Y"});
  if (!date.ok()) {
    log::error("Failed to get date, err: ", Error(*date.failure()));
    co_return;
  }
  auto year = parse_year(date.out);
  if (!year || !clock_needs_fix(*year)) co_return;
  log::notice("Server date/time not in sync, ntpdate command required");
  core::RunOptions options;
  options.limit = fix_limit;
  auto fix = co_await tools.run("ntpdate", {"-s", ntp_server}, std::move(options));
  if (!fix.ok()) log::errorf("Failed to update date and time error: %s\n", *fix.failure());
}

}  // namespace vx::conn
