#pragma once
// The shared command runner for gateway tools: runs a program directly (no shell) with the agent's
// environment, waits for it and returns its standard output. Any task of the loop may call it,
// concurrently with itself.
#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace vx::sys {

// On failure (not started, non-zero exit, killed by a signal) the output is dropped and the error
// names what happened: "exit status 1", "signal: killed", or why the program could not start.
// Logs the command and both outputs at debug level, and a failure at error level.
boost::asio::awaitable<Expected<std::string>> execute_cmd(std::string program,
                                                          std::vector<std::string> args);

// The same for commands whose arguments or output hold a secret: nothing but the program's name
// and the failure reaches the log.
boost::asio::awaitable<Expected<std::string>> execute_cmd_quiet(std::string program,
                                                                std::vector<std::string> args);

}  // namespace vx::sys
