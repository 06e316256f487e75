#pragma once
// Setting the gateway's clock from a SetTime request: `date` (YYYY-MM-DD) and `time` (HH:MM:SS),
// both UTC.
#include <boost/asio/awaitable.hpp>
#include <string>

#include "core/error.hpp"
#include "msg/message.hpp"

namespace vx::cfg {

// The instant as `date -s` is given it: "YYYY-MM-DD HH:MM:SS". Only a calendar date and a time
// of day in exactly these forms pass, so that the request cannot hand `date` anything else to
// interpret. Fails with "invalid date format" or "invalid time format".
Expected<std::string> clock_setting(const msg::Data& data);

// Runs `env TZ=UTC date -s <setting>` (both programs from PATH), so that the setting is read as
// UTC whatever the gateway's own time zone.
boost::asio::awaitable<Expected<void>> set_time(std::string setting);

}  // namespace vx::cfg
