#pragma once
// Setting the gateway's clock from a SetTime request: `date` (YYYY-MM-DD) and `time` (HH:MM:SS),
// both UTC.
#include <boost/asio/awaitable.hpp>
#include <string>

#include "core/error.hpp"
#include "core/tool_runner.hpp"
#include "msg/message.hpp"

namespace vx::cfgsvc {

// The instant as `date -s` is given it: the date and the time joined by one space, in whatever
// forms the gateway's `date` accepts. It travels as one argument, never through a shell. Fails
// with "invalid date format" or "invalid time format" when either is missing or not a text.
Expected<std::string> clock_setting(const msg::Data& data);

// Runs `env TZ=UTC date -s <setting>` (both programs from PATH) through `tools`, so that the
// setting is read as UTC whatever the gateway's own time zone.
boost::asio::awaitable<Expected<void>> set_time(core::ToolRunner& tools, std::string setting);

}  // namespace vx::cfgsvc
