#pragma once
// Runs one reload action on the calling task: the action's program, with its standard streams on
// the null device, waited for to its end within the service-script time limit (see
// core::ToolRunner). Init scripts start daemons that inherit whatever the script had open, so
// nothing here waits for output to close.
#include <boost/asio/awaitable.hpp>

#include "core/error.hpp"
#include "core/paths.hpp"
#include "core/tool_runner.hpp"
#include "reload/action.hpp"

namespace vx::reload {

// Fails with why the program could not start ("fork/exec <path>: no such file or directory") or
// how it ended ("exit status 1", "signal: killed", "timed out after 2m0s"). An action whose
// program may be left out of the gateway succeeds without running anything when it is missing,
// and fails with "stat <path>: <reason>" when whether it is there cannot be told.
boost::asio::awaitable<Expected<void>> do_reload(Action action, core::Paths paths,
                                                 core::ToolRunner& tools);

}  // namespace vx::reload
