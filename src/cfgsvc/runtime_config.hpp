#pragma once
// Single-setting writes through the configuration tool's `set` and `writetofile` commands, for
// the few settings the agent keeps up to date itself (the GPS position, the cloud-managed switch
// after a deactivation). Each logs its own failure.
#include <boost/asio/awaitable.hpp>
#include <string>

#include "core/error.hpp"
#include "core/tool_runner.hpp"

namespace vx::cfgsvc {

// Changes `setting` ("section/key") in the running configuration. `tool` is the configuration
// tool's path; it runs through `tools`.
boost::asio::awaitable<Expected<void>> update_runtime_config(core::ToolRunner& tools,
                                                             std::string tool, std::string setting,
                                                             std::string value);

// Makes the running configuration permanent.
boost::asio::awaitable<Expected<void>> save_runtime_config(core::ToolRunner& tools,
                                                           std::string tool);

}  // namespace vx::cfgsvc
