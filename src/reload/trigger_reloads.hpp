#pragma once
// Makes one configuration change take effect: works out which gateway services the changed
// settings need restarted, signalled or reloaded, or whether the gateway must reboot, and does
// it. The configuration service calls it on the task of a SetConfiguration request, after the
// new configuration is saved and the cloud has been told so; it waits for every program it runs.
// Change sets of concurrent requests are handled independently and may overlap.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "core/error.hpp"
#include "core/paths.hpp"
#include "core/tool_runner.hpp"

namespace vx::reload {

// The settings a change altered: section name to the names of its changed keys.
using ChangedKeys = std::map<std::string, std::set<std::string>>;

// Called once, just before the gateway is rebooted, while the link to the cloud still works.
using OnReboot = std::function<boost::asio::awaitable<void>()>;

// Each needed action runs once, however many changed settings need it. When any setting needs a
// reboot, `on_reboot` is awaited and the gateway rebooted, and nothing else runs: the reboot
// brings every service up with the new configuration. Otherwise the actions run one after
// another and the first failure ends the run with its error; actions already run stay done.
// Success when nothing needed doing. `on_reboot` must be set. The programs run through `tools`.
boost::asio::awaitable<Expected<void>> trigger_reloads(ChangedKeys changes, OnReboot on_reboot,
                                                       core::Paths paths, core::ToolRunner& tools);

}  // namespace vx::reload
