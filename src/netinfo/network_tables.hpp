#pragma once
// The interface table and the routing table, read afresh from the gateway's tools on every call.
// The statistics notifier reads both for each report; any task may call them concurrently.
#include <boost/asio/awaitable.hpp>

#include "core/paths.hpp"
#include "core/tool_runner.hpp"
#include "netinfo/interface_data.hpp"
#include "netinfo/route_entry.hpp"

namespace vx::netinfo {

// Runs the interface tool (paths.ifconfig()) once through `tools`. Empty, after an error log, when
// the tool cannot run or fails.
boost::asio::awaitable<InterfaceTable> get_interfaces(core::Paths paths, core::ToolRunner& tools);

// Runs the routing tool (paths.route()) with -n once through `tools`. Empty, after an error log,
// when the tool cannot run or fails.
boost::asio::awaitable<RouteTable> get_routes(core::Paths paths, core::ToolRunner& tools);

}  // namespace vx::netinfo
