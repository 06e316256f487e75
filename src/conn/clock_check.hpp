#pragma once
// Before connecting, the gateway's clock must be plausible: TLS certificates are not yet valid
// to a gateway that believes it is 1970. An implausible clock is set from a time server.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/tool_runner.hpp"

namespace vx::conn {

// The year `date +%Y` printed, or empty (after logging why) when it cannot be known.
std::optional<int> parse_year(std::string_view date_output);

// True when the clock needs setting: the year is before 2007.
bool clock_needs_fix(int year);

// Runs the check and, when needed, "ntpdate -s <server>" within `fix_limit`, both through
// `tools`. Failures are logged; the connection goes on in every case.
boost::asio::awaitable<void> check_clock(core::ToolRunner& tools, core::TimeLimit fix_limit,
                                         const std::string& ntp_server);

}  // namespace vx::conn
