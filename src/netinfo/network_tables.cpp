#include "netinfo/network_tables.hpp"

#include <string>
#include <utility>
#include <vector>

#include "log/log.hpp"
#include "netinfo/ifconfig_report.hpp"
#include "netinfo/network_tool.hpp"
#include "netinfo/route_report.hpp"

namespace vx::netinfo {

boost::asio::awaitable<InterfaceTable> get_interfaces(core::Paths paths, core::ToolRunner& tools) {
  std::vector<std::string> no_args;
  const auto report =
      co_await run_network_tool(tools, paths.ifconfig(), "ifconfig", std::move(no_args));
  if (!report) {
    log::errorf("Failed to parse ifconfig: %s", report.error());
    co_return InterfaceTable{};
  }
  co_return parse_ifconfig(*report);
}

boost::asio::awaitable<RouteTable> get_routes(core::Paths paths, core::ToolRunner& tools) {
  std::vector<std::string> numeric(1, "-n");
  const auto report = co_await run_network_tool(tools, paths.route(), "route", std::move(numeric));
  if (!report) {
    log::errorf("Failed to parse route: %s", report.error());
    co_return RouteTable{};
  }
  co_return parse_route(*report);
}

}  // namespace vx::netinfo
