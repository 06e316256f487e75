#pragma once
// The cellular link's usage counters, as the gateway's usage tool prints them.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/tool_runner.hpp"

namespace vx::cell {

// Counter name to value: lastUpdate, previousUsage, currentUsage, sinceConnectedRX,
// sinceConnectedTX, todayUsage, yesterdayUsage, linkTime (seconds the link has been up) and
// disconnectCount. A counter the tool did not print is absent and counts as 0.
using LinkDetails = std::map<std::string, std::int64_t>;

// The value of `key`, 0 when absent.
std::int64_t detail(const LinkDetails& details, const std::string& key);

// The tool's `read` output: one decimal number a line in the order above, except that line 8 is
// when the link came up (seconds since the epoch) and becomes linkTime against `now` (the same
// scale). Lines are read as they stand: one that is not a number, blanks included, is 0; one
// beyond the 64-bit range is the nearest limit. Lines after the ninth are ignored.
LinkDetails parse_link_details(std::string_view output, std::int64_t now);

// Runs `usage_tool` (/vtrx/bin/usageModify on the gateway) with `read` through `tools`. No
// details, after an error log, when it fails.
boost::asio::awaitable<LinkDetails> get_link_details(core::ToolRunner& tools,
                                                     std::string usage_tool);

}  // namespace vx::cell
