#pragma once
// Runs one of the gateway's network report tools (interface tool, routing tool) for the table
// readers. Any task of the loop may call it, concurrently with itself.
#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/tool_runner.hpp"

namespace vx::netinfo {

// Runs the tool at `path` when a file is there, else `name` found on the agent's PATH, through
// `tools`, and returns its standard output; standard error is dropped. The reports are parsed by
// their English layout, so the tool runs with LANG=C unless the agent's own environment sets
// LANG. Fails when the tool cannot be found or started, runs out of time or does not exit with
// status 0.
boost::asio::awaitable<Expected<std::string>> run_network_tool(core::ToolRunner& tools,
                                                               std::string path, std::string name,
                                                               std::vector<std::string> args);

}  // namespace vx::netinfo
