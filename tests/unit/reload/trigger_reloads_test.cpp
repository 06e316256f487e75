#include "reload/trigger_reloads.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "testing/async.hpp"

namespace vx::reload {
namespace {

using boost::asio::awaitable;
using ::testing::Contains;
using ::testing::IsSubsetOf;
using ::testing::IsSupersetOf;

// Calls as the simulated gateway records them; kOnReboot is the test's reboot callback.
const std::string kOnReboot = "on_reboot";
const std::string kReboot = "/sbin/reboot";
const std::string kAgent = "/etc/init.d/S78-agent restart";
const std::string kDynamicDns = "/etc/init.d/S79-inadyn-mt restart";
const std::string kTimeDaemon = "/etc/init.d/S77-ntpd restart";
const std::string kOpenVpn = "/vtrx/bin/openvpnd restart";
const std::string kIpsec = "/vtrx/bin/oswanrc restart";
const std::string kInterfacesUsr2 = "/usr/bin/pkill -USR2 ifmgr";
const std::string kInterfacesUsr1 = "/usr/bin/pkill -USR1 ifmgr";
const std::string kSshServer = "/etc/init.d/S75-dropbear restart";
const std::string kSerialEncapsulation = "/etc/init.d/S74-serencap restart";
const std::string kModbusAgent = "/etc/init.d/S81-modbusAgent restart";
const std::string kWebServer = "/etc/init.d/S83-lighttpd restart";
const std::string kFirewall = "/www/lighttpdocs/scripts/systemfunction.sh loadfirewall";
const std::string kEthernetIp = "/etc/init.d/S82-eip restart";
const std::string kSyslog = "/etc/init.d/S69-syslogd restart";

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

awaitable<void> append_line(std::string path, std::string line) {
  std::ofstream(path, std::ios::app) << line << '\n';
  co_return;
}

// A simulated gateway, made once per test and put back in order between cases.
class TriggerReloadsTest : public vx::testing::AsyncTest {
 protected:
  void SetUp() override {
    log::init_logger("test", log::StdoutOptions{}, false);
    const char* gateway = std::getenv("VX_GATEWAY_DIR");
    ASSERT_NE(gateway, nullptr) << "VX_GATEWAY_DIR must name tests/gateway (ctest sets it)";
    gateway_ = gateway;
    std::string dir = (std::filesystem::temp_directory_path() / "reload.XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    dir_ = dir;
    root_ = dir_ + "/root";
    make_sandbox();
  }

  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Refreshes the sandbox: reinstalls every fake tool and keeps the data.
  void make_sandbox() {
    const std::string command = "'" + gateway_ + "/make-sandbox' '" + root_ + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  std::string root(const std::string& gateway_path) const { return root_ + gateway_path; }

  std::string calls_log() const { return root("/var/log/gateway-calls.log"); }

  std::vector<std::string> recorded_calls() const {
    std::vector<std::string> calls;
    std::istringstream log(read_text(calls_log()));
    for (std::string line; std::getline(log, line);) calls.push_back(line);
    return calls;
  }

  // Makes the fake TOOL (or TOOL.FIRSTARG) fail with `status` (1 when empty).
  void make_fail(const std::string& tool, const std::string& status) const {
    std::ofstream(root("/var/lib/gateway-sim/fail/") + tool) << status;
  }

  void clear_failures_and_calls() const {
    const std::string fail_dir = root("/var/lib/gateway-sim/fail");
    std::filesystem::remove_all(fail_dir);
    std::filesystem::create_directories(fail_dir);
    std::ofstream(calls_log(), std::ios::trunc);
  }

  Expected<void> trigger(ChangedKeys changes) { return trigger(std::move(changes), tools_); }

  Expected<void> trigger(ChangedKeys changes, core::ToolRunner& tools) {
    OnReboot on_reboot = [path = calls_log()]() { return append_line(path, kOnReboot); };
    std::optional<Expected<void>> result;
    run([](ChangedKeys keys, OnReboot callback, core::Paths paths, core::ToolRunner& tools,
           std::optional<Expected<void>>& out) -> awaitable<void> {
      out.emplace(
          co_await trigger_reloads(std::move(keys), std::move(callback), std::move(paths), tools));
    }(std::move(changes), std::move(on_reboot), core::Paths(root_), tools, result));
    if (!result) return fail("trigger_reloads did not finish");
    return std::move(*result);
  }

  std::string gateway_;
  std::string dir_;
  std::string root_;
  core::ToolRunner tools_;
};

TEST_F(TriggerReloadsTest, RunsEachNeededActionOnceRebootingAloneAndStoppingAtTheFirstFailure) {
  struct Case {
    std::string name;
    ChangedKeys changes;
    // Recorded, in any order except that the reboot callback comes first.
    std::vector<std::string> calls;
    // May be recorded too: actions the run may have reached before the failing one.
    std::vector<std::string> may_run = {};
    // "ROOT" stands for the sandbox root.
    std::optional<std::string> error = {};
    // Failure switches: fake tool (or tool.firstarg) to exit status.
    std::map<std::string, std::string> failing = {};
    // Changes the sandbox's programs; the sandbox is refreshed after the case.
    std::function<void(const std::string& root)> prepare = {};
  };
  const auto remove = [](const std::string& path) {
    return [path](const std::string& r) { std::filesystem::remove(r + path); };
  };
  const std::vector<Case> cases = {
      // One rule per case: no other changed key could bring its action about.
      {"agent", {{"agent", {"statsfrequency"}}}, {kAgent}},
      {"datalogger", {{"datalogger", {"interval"}}}, {kAgent}},
      {"ddns", {{"ddns", {"hostname"}}}, {kDynamicDns}},
      {"discserv", {{"discserv", {"enabled"}}}, {kOnReboot, kReboot}},
      {"encap", {{"encap", {"mode"}}}, {kSerialEncapsulation}},
      {"firewall", {{"firewall", {"enabled"}}}, {kFirewall}},
      {"gps/enabled", {{"gps", {"enabled"}}}, {kAgent}},
      {"ipsec", {{"ipsec", {"enabled"}}}, {kIpsec}},
      {"ipsecconndef", {{"ipsecconndef", {"peer"}}}, {kIpsec}},
      {"ipsecsetup", {{"ipsecsetup", {"nat"}}}, {kIpsec}},
      {"lan", {{"lan", {"ipaddr"}}}, {kInterfacesUsr2}},
      {"module/log*", {{"module", {"loglevel"}}}, {kSyslog}},
      {"module/other", {{"module", {"mode"}}}, {kOnReboot, kReboot}},
      {"netfilter", {{"netfilter", {"rule1"}}}, {kFirewall}},
      {"ntp", {{"ntp", {"server"}}}, {kTimeDaemon}},
      {"ovpn", {{"ovpn", {"enabled"}}}, {kOpenVpn}},
      {"ovpnclient", {{"ovpnclient", {"remote"}}}, {kOpenVpn}},
      {"ovpnclientscr", {{"ovpnclientscr", {"up"}}}, {kOpenVpn}},
      {"ovpnptpclt", {{"ovpnptpclt", {"remote"}}}, {kOpenVpn}},
      {"ovpnptpsrv", {{"ovpnptpsrv", {"port"}}}, {kOpenVpn}},
      {"ovpnptpsrvscr", {{"ovpnptpsrvscr", {"up"}}}, {kOpenVpn}},
      {"ovpnserver", {{"ovpnserver", {"port"}}}, {kOpenVpn}},
      {"ovpnserverscr", {{"ovpnserverscr", {"up"}}}, {kOpenVpn}},
      {"ovpnroutes*", {{"ovpnroutes2", {"network"}}}, {kOpenVpn}},
      {"ppp", {{"ppp", {"apn"}}}, {kOnReboot, kReboot}},
      {"serial", {{"serial", {"baud"}}}, {kSerialEncapsulation}},
      {"sim", {{"sim", {"pin"}}}, {kInterfacesUsr1}},
      {"ssh", {{"ssh", {"port"}}}, {kSshServer}},
      {"system/mbport", {{"system", {"mbport"}}}, {kModbusAgent}},
      {"system/mbenable", {{"system", {"mbenable"}}}, {kModbusAgent}},
      {"system/ntpmode", {{"system", {"ntpmode"}}}, {kTimeDaemon}},
      {"system/ntpport", {{"system", {"ntpport"}}}, {kTimeDaemon}},
      {"system/ntpenable", {{"system", {"ntpenable"}}}, {kTimeDaemon}},
      {"system/ntpserver", {{"system", {"ntpserver"}}}, {kTimeDaemon}},
      {"system/eipenable", {{"system", {"eipenable"}}}, {kEthernetIp}},
      {"wan", {{"wan", {"proto"}}}, {kInterfacesUsr1}},
      {"web", {{"web", {"port"}}}, {kWebServer}},
      {"whitelist", {{"whitelist", {"host1"}}}, {kFirewall}},
      {"settings no service needs, names compared exactly",
       {{"system", {"hostname"}},
        {"gps", {"latitude", "longitude"}},
        {"module", {"name", "description"}},
        {"LAN", {"ipaddr"}},
        {"Web", {"port"}},
        {"lan2", {"ipaddr"}},
        {"vendor", {"anything"}}},
       {}},

      // Several keys needing one action.
      {"lan keys together signal the interface manager once",
       {{"lan", {"ipaddr", "netmask"}}},
       {kInterfacesUsr2}},
      {"ntp server and system/ntpserver restart the time daemon once",
       {{"ntp", {"server"}}, {"system", {"ntpserver", "ntpmode"}}},
       {kTimeDaemon}},
      {"every OpenVPN section together restarts it once",
       {{"ovpn", {"a"}},
        {"ovpnclient", {"a"}},
        {"ovpnserver", {"a"}},
        {"ovpnroutes1", {"a"}},
        {"ovpnroutes2", {"a", "b"}}},
       {kOpenVpn}},
      {"different actions all run, each once",
       {{"web", {"port", "httpport"}}, {"sim", {"pin"}}, {"wan", {"proto"}}, {"ddns", {"user"}}},
       {kWebServer, kInterfacesUsr1, kDynamicDns}},

      // Reboot.
      {"a reboot setting calls back, reboots and runs nothing else",
       {{"ppp", {"apn"}}, {"web", {"port"}}, {"lan", {"ipaddr"}}, {"module", {"loglevel"}}},
       {kOnReboot, kReboot}},
      {"a failing reboot is reported after the callback",
       {{"discserv", {"enabled"}}, {"ssh", {"port"}}},
       {kOnReboot, kReboot},
       {},
       "exit status 1",
       {{"reboot", ""}}},

      // The SSH server script.
      {"a missing SSH server script is no error",
       {{"ssh", {"port"}}},
       {},
       {},
       std::nullopt,
       {},
       remove("/etc/init.d/S75-dropbear")},
      {"an SSH server script that cannot be checked fails the run",
       {{"ssh", {"port"}}},
       {},
       {},
       "stat ROOT/etc/init.d/S75-dropbear: too many levels of symbolic links",
       {},
       [](const std::string& r) {
         const std::string script = r + "/etc/init.d/S75-dropbear";
         std::filesystem::remove(script);
         std::filesystem::create_symlink(script, script);
       }},

      // Failures. The two mirrored cases make sure that whichever action fails, nothing runs
      // after it.
      {"the web server failing ends the run",
       {{"web", {"port"}}, {"ddns", {"user"}}, {"ntp", {"server"}}},
       {kWebServer},
       {kDynamicDns, kTimeDaemon},
       "exit status 3",
       {{"S83-lighttpd", "3"}}},
      {"the dynamic DNS client failing ends the run",
       {{"web", {"port"}}, {"ddns", {"user"}}, {"ntp", {"server"}}},
       {kDynamicDns},
       {kWebServer, kTimeDaemon},
       "exit status 3",
       {{"S79-inadyn-mt.restart", "3"}}},
      {"a program that cannot be started fails the run",
       {{"firewall", {"enabled"}}},
       {},
       {},
       "fork/exec ROOT/www/lighttpdocs/scripts/systemfunction.sh: no such file or directory",
       {},
       remove("/www/lighttpdocs/scripts/systemfunction.sh")},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_failures_and_calls();
    for (const auto& [tool, status] : c.failing) make_fail(tool, status);
    if (c.prepare) c.prepare(root_);

    const auto result = trigger(c.changes);

    const auto calls = recorded_calls();
    std::vector<std::string> allowed = c.calls;
    allowed.insert(allowed.end(), c.may_run.begin(), c.may_run.end());
    EXPECT_THAT(calls, IsSupersetOf(c.calls));
    EXPECT_THAT(calls, IsSubsetOf(allowed));  // and none twice
    if (std::find(calls.begin(), calls.end(), kOnReboot) != calls.end()) {
      EXPECT_EQ(calls.front(), kOnReboot);
    }
    if (c.error) {
      std::string error = *c.error;
      if (const auto at = error.find("ROOT"); at != std::string::npos) {
        error.replace(at, 4, root_);
      }
      EXPECT_EQ(result ? std::string("success") : result.error().message(), error);
      if (!calls.empty()) EXPECT_THAT(c.calls, Contains(calls.back())) << "ran after the failure";
    } else {
      EXPECT_TRUE(result) << result.error().message();
    }
    if (c.prepare) make_sandbox();
  }
}

TEST_F(TriggerReloadsTest, AProgramThatHangsIsStoppedAndFailsTheRunAtItsTimeLimit) {
  const core::TimeLimit limit{std::chrono::milliseconds(500), std::chrono::milliseconds(50)};
  core::ToolRunner tools({limit, limit});
  std::ofstream(root("/var/lib/gateway-sim/hang/S83-lighttpd")) << "";
  const auto result = trigger({{"web", {"port"}}}, tools);
  // Whether the script got as far as recording its call within the limit depends on the
  // machine's load; the timeout itself says it was started and stopped.
  EXPECT_EQ(result ? std::string("success") : result.error().message(), "timed out after 500ms");
}

}  // namespace
}  // namespace vx::reload
