#include "reload/action.hpp"

#include <map>

namespace vx::reload {

const ActionCommand& action_command(Action action) {
  using P = core::Paths;
  static const std::map<Action, ActionCommand> kCommands = {
      {Action::kReboot, {&P::reboot_program, {}}},
      {Action::kRestartDynamicDns, {&P::inadyn_init_script, {"restart"}}},
      {Action::kRestartTimeDaemon, {&P::ntpd_init_script, {"restart"}}},
      {Action::kRestartOpenVpn, {&P::openvpn_control, {"restart"}}},
      {Action::kRestartIpsec, {&P::ipsec_control, {"restart"}}},
      {Action::kSignalInterfaceManagerUsr2, {&P::pkill, {"-USR2", "ifmgr"}}},
      {Action::kSignalInterfaceManagerUsr1, {&P::pkill, {"-USR1", "ifmgr"}}},
      {Action::kRestartSshServer, {&P::dropbear_init_script, {"restart"}, true}},
      {Action::kRestartSerialEncapsulation, {&P::serencap_init_script, {"restart"}}},
      {Action::kRestartModbusAgent, {&P::modbus_agent_init_script, {"restart"}}},
      {Action::kRestartWebServer, {&P::lighttpd_init_script, {"restart"}}},
      {Action::kReloadFirewall, {&P::firewall_script, {"loadfirewall"}}},
      {Action::kRestartAgent, {&P::agent_init_script, {"restart"}}},
      {Action::kRestartEthernetIp, {&P::eip_init_script, {"restart"}}},
      {Action::kRestartSyslog, {&P::syslogd_init_script, {"restart"}}},
  };
  return kCommands.at(action);
}

}  // namespace vx::reload
