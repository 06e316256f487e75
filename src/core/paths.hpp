#pragma once
// Where the gateway's files, tools and scripts are. Every built-in absolute path the agent uses
// resolves under one root directory (option --root, environment AGENT_ROOT): "/" on the gateway,
// a sandbox directory in tests, where "/tmp/sb" turns /vtrx/bin/cfgModify into
// /tmp/sb/vtrx/bin/cfgModify.
//
// /proc and standard tools found on PATH are always the real ones and are not here.
// Paths given on the command line or in the environment are used as given, not resolved.
#include <string>
#include <string_view>

namespace vx::core {

class Paths {
 public:
  // An empty root means "/".
  explicit Paths(std::string root = "/");

  const std::string& root() const { return root_; }

  // Places an absolute path under the root. A relative path is returned unchanged: it is
  // relative to the working directory, not to the gateway.
  std::string resolve(std::string_view path) const;

  // Agent start-up defaults.
  std::string default_ini_file() const {
    return resolve("/opt/vantrex/agent/bin/agent_config_test.ini");
  }
  std::string default_api_socket() const { return resolve("/var/run/agent.sock"); }

  // Files the agent keeps.
  std::string agent_info_file() const { return resolve("/vtrx/bin/agentInfo.json"); }
  std::string tunnel_state_file() const { return resolve("/vtrx/bin/vx-tunnel.json"); }
  std::string traffic_rx_file() const { return resolve("/tmp/trafficRx"); }
  std::string ping_pong_rx_file() const { return resolve("/tmp/pingPongRx"); }

  // Files the gateway keeps.
  std::string os_release_file() const { return resolve("/etc/os-release"); }
  std::string ser_encap_stat_file() const { return resolve("/tmp/SerEncapStat"); }
  std::string radio_crash_count_file() const { return resolve("/vtrx/etc/RadioCrashCnt"); }
  std::string watchdog_fault_file() const { return resolve("/vtrx/etc/watchdog_fault"); }
  std::string radio_model_file() const { return resolve("/sys/bus/usb/devices/1-2/product"); }
  std::string gps_device() const { return resolve("/dev/ttyUSB1"); }
  // The syslog service's socket; under a sandbox root a test may listen there itself.
  std::string syslog_socket() const { return resolve("/dev/log"); }
  // System logs and packet captures.
  std::string logs_dir() const { return resolve("/vtrx/logs"); }
  std::string messages_log_file() const { return resolve("/vtrx/logs/messages"); }
  // Where a new firmware image is installed for the gateway to pick up at reboot.
  std::string firmware_dir() const { return resolve("/vtrx/"); }
  std::string firmware_image_file() const { return resolve("/vtrx/tr950fwimage.img"); }

  // Gateway tools and scripts.
  std::string cfg_modify() const { return resolve("/vtrx/bin/cfgModify"); }
  std::string usage_modify() const { return resolve("/vtrx/bin/usageModify"); }
  std::string reboot_script() const { return resolve("/vtrx/scripts/reboot.sh"); }
  std::string crypto_password_script() const { return resolve("/vtrx/scripts/cryptoPassword.sh"); }
  std::string log_functions_script() const { return resolve("/vtrx/scripts/logFunctions.sh"); }
  std::string shell() const { return resolve("/bin/sh"); }
  std::string login_program() const { return resolve("/bin/login"); }
  std::string ifconfig() const { return resolve("/sbin/ifconfig"); }
  std::string route() const { return resolve("/sbin/route"); }
  std::string wget() const { return resolve("/usr/bin/wget"); }
  std::string pkill() const { return resolve("/usr/bin/pkill"); }
  std::string reboot_program() const { return resolve("/sbin/reboot"); }
  std::string vpn_bridge() const { return resolve("/sbin/vpnbridge"); }
  std::string vpn_cmd() const { return resolve("/sbin/vpncmd"); }

  // Service controls that configuration changes call.
  std::string syslogd_init_script() const { return resolve("/etc/init.d/S69-syslogd"); }
  std::string serencap_init_script() const { return resolve("/etc/init.d/S74-serencap"); }
  std::string dropbear_init_script() const { return resolve("/etc/init.d/S75-dropbear"); }
  std::string ntpd_init_script() const { return resolve("/etc/init.d/S77-ntpd"); }
  std::string agent_init_script() const { return resolve("/etc/init.d/S78-agent"); }
  std::string inadyn_init_script() const { return resolve("/etc/init.d/S79-inadyn-mt"); }
  std::string modbus_agent_init_script() const { return resolve("/etc/init.d/S81-modbusAgent"); }
  std::string eip_init_script() const { return resolve("/etc/init.d/S82-eip"); }
  std::string lighttpd_init_script() const { return resolve("/etc/init.d/S83-lighttpd"); }
  std::string openvpn_control() const { return resolve("/vtrx/bin/openvpnd"); }
  std::string ipsec_control() const { return resolve("/vtrx/bin/oswanrc"); }
  std::string firewall_script() const {
    return resolve("/www/lighttpdocs/scripts/systemfunction.sh");
  }

 private:
  std::string root_;
};

}  // namespace vx::core
