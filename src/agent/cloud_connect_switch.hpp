#pragma once
// Follows the setting agent/cloudmanaged: "true" tells the connection to connect; "false" tells
// the cloud the agent is leaving (DeactivateAgent), records the disconnected and not-activated
// state and tells the connection to disconnect. Only these exact texts count.
//
// Installed once by start-up; it re-checks the setting after every change of the configuration
// store, and the activation handler asks it to re-check after a deactivation.
#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "agent/cloud_connect_switch_fsm.hpp"
#include "cfg/config_file.hpp"
#include "conn/connection.hpp"
#include "core/timing.hpp"
#include "sys/system.hpp"

namespace vx::agent {

class CloudConnectSwitch {
 public:
  CloudConnectSwitch(cfg::ConfigFile& store, sys::System& system, conn::Connection& connection,
                     const core::Timing& timing);

  // Registers the change handler with the store and applies the current setting once.
  boost::asio::awaitable<void> install();

  // Re-reads the setting and tells the connection what to do. The error says why nothing was
  // done ("Cloud Connect already enabled", a store read failure, ...).
  boost::asio::awaitable<Expected<void>> verify_cloud_connect();

 private:
  using Commands = std::vector<std::string>;

  // The commands for the connection, in order (none when the setting is neither "true" nor
  // "false"), or why there are none.
  boost::asio::awaitable<Expected<Commands>> verify_connect_condition();

  cfg::ConfigFile& store_;
  sys::System& system_;
  conn::Connection& connection_;
  const core::Timing& timing_;
  CloudConnectSwitchFsm fsm_;
};

}  // namespace vx::agent
