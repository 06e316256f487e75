#pragma once
// The things a configuration change can need for it to take effect: restarting, signalling or
// reloading one gateway service, or rebooting the gateway. Each is one gateway program run with
// fixed arguments.
#include <string>
#include <vector>

#include "core/paths.hpp"

namespace vx::reload {

// Ordered so that a change set's actions can be kept in a std::set.
enum class Action {
  kReboot,
  kRestartDynamicDns,
  kRestartTimeDaemon,
  kRestartOpenVpn,
  kRestartIpsec,
  kSignalInterfaceManagerUsr2,
  kSignalInterfaceManagerUsr1,
  kRestartSshServer,
  kRestartSerialEncapsulation,
  kRestartModbusAgent,
  kRestartWebServer,
  kReloadFirewall,
  kRestartAgent,
  kRestartEthernetIp,
  kRestartSyslog,
};

struct ActionCommand {
  // Where the program is, under the gateway root.
  std::string (core::Paths::*program)() const;
  std::vector<std::string> args;
  // Some gateway builds leave the service out; then the action has nothing to do.
  bool skip_if_program_missing = false;
};

const ActionCommand& action_command(Action action);

}  // namespace vx::reload
