#pragma once
// One run of the bridge's command-line tool against the local bridge: logs in (writing the
// password only at its prompt, never on the command line), writes the commands at its command
// prompt, ends its input and collects what it prints until it exits, all within `limit`. A tool
// still running then is killed.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace vx::tunnel {

namespace asio = boost::asio;

struct VpncmdRun {
  std::string program;
  std::vector<std::string> args;
  std::string password;
  std::vector<std::string> commands;
  std::chrono::steady_clock::duration limit;
};

// The output; fails with "vpncmd error %d" on a non-zero exit (-1 for a signal), with the start
// error, or when the tool never took the commands.
asio::awaitable<Expected<std::string>> run_vpncmd(asio::any_io_executor executor, VpncmdRun run);

}  // namespace vx::tunnel
