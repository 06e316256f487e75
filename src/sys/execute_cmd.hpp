#pragma once
// The shared command runner for gateway tools: runs a program directly (no shell) with the agent's
// environment through the tool runner (a few at a time, each within the tool time limit), waits
// for it and returns its standard output. Any task of the loop may call it, concurrently with
// itself.
#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/tool_runner.hpp"

namespace vx::sys {

// On failure (not started, non-zero exit, killed by a signal, out of time) the output is dropped
// and the error names what happened: "exit status 1", "signal: killed", "timed out after 30s", or
// why the program could not start. Logs the command and both outputs at debug level, and a
// failure at error level.
boost::asio::awaitable<Expected<std::string>> execute_cmd(core::ToolRunner& tools,
                                                          std::string program,
                                                          std::vector<std::string> args);

// The same for commands whose arguments or output hold a secret: nothing but the program's name
// and the failure reaches the log.
boost::asio::awaitable<Expected<std::string>> execute_cmd_quiet(core::ToolRunner& tools,
                                                                std::string program,
                                                                std::vector<std::string> args);

}  // namespace vx::sys
