#pragma once
// One run of the bridge's service control ("vpnbridge start" or "stop"), collecting its standard
// output. The service it starts outlives it and keeps copies of what it was given, so the run
// ends when the control exits, not when its output ends; standard error goes to the null device.
// A control still running after `limit` is stopped (see core::TimeLimit).
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/process.hpp"

namespace vx::tunnel {

namespace asio = boost::asio;

// The output; fails with the start error, "exit status N", "signal: ..." or the time-out.
asio::awaitable<Expected<std::string>> run_service_control(asio::any_io_executor executor,
                                                           std::string program,
                                                           std::vector<std::string> args,
                                                           core::TimeLimit limit);

}  // namespace vx::tunnel
