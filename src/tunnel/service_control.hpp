#pragma once
// One run of the bridge's service control ("vpnbridge start" or "stop"), collecting its standard
// output. Its standard error goes to the null device: the service it starts keeps a copy of the
// standard error it was given, so a pipe there would stay open as long as the bridge runs. Stopped
// by its process id when it takes longer than `limit`.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace vx::tunnel {

namespace asio = boost::asio;

// The output; fails with the start error, "exit status N", "signal: ..." or the time-out.
asio::awaitable<Expected<std::string>> run_service_control(
    asio::any_io_executor executor, std::string program, std::vector<std::string> args,
    std::chrono::steady_clock::duration limit);

}  // namespace vx::tunnel
