#include "reload/rules.hpp"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace vx::reload {

namespace {

// The section or key names a rule applies to.
struct Names {
  enum class Match { kAny, kOneOf, kPrefix };

  bool matches(std::string_view name) const {
    switch (match) {
      case Match::kAny:
        return true;
      case Match::kOneOf:
        return std::find(names.begin(), names.end(), name) != names.end();
      case Match::kPrefix:
        return name.starts_with(names.front());
    }
    return false;
  }

  Match match;
  std::vector<std::string_view> names;
};

Names any() {
  return {Names::Match::kAny, {}};
}
Names exactly(std::initializer_list<std::string_view> names) {
  return {Names::Match::kOneOf, names};
}
Names starting_with(std::string_view prefix) {
  return {Names::Match::kPrefix, {prefix}};
}

constexpr std::optional<Action> kNothing = std::nullopt;

struct Rule {
  Names section;
  Names key;
  std::optional<Action> action;
};

// The first rule that matches decides, so a section's rules for particular keys come before
// its rule for any other key.
const std::vector<Rule>& rules() {
  static const std::vector<Rule> kRules = {
      {exactly({"agent"}), any(), Action::kRestartAgent},
      {exactly({"datalogger"}), any(), Action::kRestartAgent},
      {exactly({"ddns"}), any(), Action::kRestartDynamicDns},
      {exactly({"discserv"}), any(), Action::kReboot},
      {exactly({"encap"}), any(), Action::kRestartSerialEncapsulation},
      {exactly({"firewall"}), any(), Action::kReloadFirewall},
      {exactly({"gps"}), exactly({"enabled"}), Action::kRestartAgent},
      {exactly({"gps"}), any(), kNothing},
      {exactly({"ipsec"}), any(), Action::kRestartIpsec},
      {exactly({"ipsecconndef"}), any(), Action::kRestartIpsec},
      {exactly({"ipsecsetup"}), any(), Action::kRestartIpsec},
      {exactly({"lan"}), any(), Action::kSignalInterfaceManagerUsr2},
      {exactly({"module"}), starting_with("log"), Action::kRestartSyslog},
      {exactly({"module"}), exactly({"name", "description"}), kNothing},
      {exactly({"module"}), any(), Action::kReboot},
      {exactly({"netfilter"}), any(), Action::kReloadFirewall},
      {exactly({"ntp"}), any(), Action::kRestartTimeDaemon},
      {exactly({"ovpn"}), any(), Action::kRestartOpenVpn},
      {exactly({"ovpnclient", "ovpnclientscr", "ovpnptpclt", "ovpnptpsrv", "ovpnptpsrvscr",
                "ovpnserver", "ovpnserverscr"}),
       any(), Action::kRestartOpenVpn},
      {starting_with("ovpnroutes"), any(), Action::kRestartOpenVpn},
      {exactly({"ppp"}), any(), Action::kReboot},
      {exactly({"serial"}), any(), Action::kRestartSerialEncapsulation},
      {exactly({"sim"}), any(), Action::kSignalInterfaceManagerUsr1},
      {exactly({"ssh"}), any(), Action::kRestartSshServer},
      {exactly({"system"}), exactly({"mbport", "mbenable"}), Action::kRestartModbusAgent},
      {exactly({"system"}), exactly({"ntpmode", "ntpport", "ntpenable", "ntpserver"}),
       Action::kRestartTimeDaemon},
      {exactly({"system"}), exactly({"eipenable"}), Action::kRestartEthernetIp},
      {exactly({"system"}), any(), kNothing},
      {exactly({"wan"}), any(), Action::kSignalInterfaceManagerUsr1},
      {exactly({"web"}), any(), Action::kRestartWebServer},
      {exactly({"whitelist"}), any(), Action::kReloadFirewall},
      {any(), any(), kNothing},
  };
  return kRules;
}

}  // namespace

std::optional<Action> config_to_reload(std::string_view section, std::string_view key) {
  const auto& all = rules();
  const auto rule = std::find_if(all.begin(), all.end(), [&](const Rule& r) {
    return r.section.matches(section) && r.key.matches(key);
  });
  return rule == all.end() ? std::nullopt : rule->action;
}

}  // namespace vx::reload
