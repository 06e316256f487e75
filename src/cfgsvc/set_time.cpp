#include "cfgsvc/set_time.hpp"

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "log/log.hpp"
#include "sys/execute_cmd.hpp"

namespace vx::cfg {

namespace asio = boost::asio;

namespace {

// The value of `digits` decimal digits at `at`, if they are all digits.
std::optional<unsigned> number_at(std::string_view text, std::size_t at, std::size_t digits) {
  unsigned value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

// YYYY-MM-DD naming a day of the calendar.
bool is_calendar_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  const auto year = number_at(text, 0, 4);
  const auto month = number_at(text, 5, 2);
  const auto day = number_at(text, 8, 2);
  if (!year || !month || !day) return false;
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)),
                                         std::chrono::month(*month), std::chrono::day(*day)};
  return date.ok();
}

// HH:MM:SS naming a time of day.
bool is_time_of_day(std::string_view text) {
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
  const auto hour = number_at(text, 0, 2);
  const auto minute = number_at(text, 3, 2);
  const auto second = number_at(text, 6, 2);
  return hour && minute && second && *hour < 24 && *minute < 60 && *second < 60;
}

// The text member `name` of `data`, if there is one.
const boost::json::string* text_member(const msg::Data& data, std::string_view name) {
  if (!data) return nullptr;
  const auto* value = data->if_contains(name);
  return value != nullptr ? value->if_string() : nullptr;
}

}  // namespace

Expected<std::string> clock_setting(const msg::Data& data) {
  const auto* date = text_member(data, "date");
  if (date == nullptr || !is_calendar_date(*date)) return fail("invalid date format");
  const auto* time = text_member(data, "time");
  if (time == nullptr || !is_time_of_day(*time)) return fail("invalid time format");
  return std::string(*date) + " " + std::string(*time);
}

asio::awaitable<Expected<void>> set_time(std::string setting) {
  log::debugf("Setting the date to %s", setting);
  std::vector<std::string> args{"TZ=UTC", "date", "-s", std::move(setting)};
  auto done = co_await sys::execute_cmd("env", args);
  if (!done) co_return tl::unexpected(done.error());
  args.insert(args.begin(), "env");
  log::debugf("Set date was successful: %v", args);
  co_return Expected<void>();
}

}  // namespace vx::cfg
