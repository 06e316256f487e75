#include "cfgsvc/set_time.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "log/log.hpp"
#include "sys/execute_cmd.hpp"

namespace vx::cfgsvc {

namespace asio = boost::asio;

namespace {

// The text member `name` of `data`, if there is one.
const boost::json::string* text_member(const msg::Data& data, std::string_view name) {
  if (!data) return nullptr;
  const auto* value = data->if_contains(name);
  return value != nullptr ? value->if_string() : nullptr;
}

}  // namespace

Expected<std::string> clock_setting(const msg::Data& data) {
  const auto* date = text_member(data, "date");
  if (date == nullptr) return fail("invalid date format");
  const auto* time = text_member(data, "time");
  if (time == nullptr) return fail("invalid time format");
  return std::string(*date) + " " + std::string(*time);
}

asio::awaitable<Expected<void>> set_time(core::ToolRunner& tools, std::string setting) {
  log::debugf("Setting the date to %s", setting);
  std::vector<std::string> args{"TZ=UTC", "date", "-s", std::move(setting)};
  auto done = co_await sys::execute_cmd(tools, "env", args);
  if (!done) co_return tl::unexpected(done.error());
  args.insert(args.begin(), "env");
  log::debugf("Set date was successful: %v", args);
  co_return Expected<void>();
}

}  // namespace vx::cfgsvc
