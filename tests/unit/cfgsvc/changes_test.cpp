#include "cfgsvc/changes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::cfgsvc {
namespace {

TEST(ChangesTest, SectionsForTheCloudAndKeysForTheServices) {
  const cfg::Settings base = {{"lan", {{"ipaddr", "192.168.1.1"}, {"netmask", "255.255.255.0"}}},
                              {"system", {{"hostname", "gw"}}}};
  struct Case {
    std::string name;
    cfg::Settings fresh;
    cfg::Settings sections;
    ChangedKeys keys;
  };
  const std::vector<Case> cases = {
      {"nothing changed", base, {}, {}},
      {"two values of one section",
       {{"lan", {{"ipaddr", "10.0.0.1"}, {"netmask", "255.0.0.0"}}},
        {"system", {{"hostname", "gw"}}}},
       {{"lan", {{"ipaddr", "10.0.0.1"}, {"netmask", "255.0.0.0"}}}},
       {{"lan", {"ipaddr", "netmask"}}}},
      {"a key that is new: the section changed, but no running service reads the key",
       {{"lan", {{"ipaddr", "192.168.1.1"}, {"netmask", "255.255.255.0"}}},
        {"system", {{"hostname", "gw"}, {"banner", "hi"}}}},
       {{"system", {{"hostname", "gw"}, {"banner", "hi"}}}},
       {}},
      {"a section that is new",
       {{"lan", {{"ipaddr", "192.168.1.1"}, {"netmask", "255.255.255.0"}}},
        {"system", {{"hostname", "gw"}}},
        {"ovpnroutes2", {{"network", "10.8.2.0"}}}},
       {{"ovpnroutes2", {{"network", "10.8.2.0"}}}},
       {}},
      {"a key that disappeared",
       {{"lan", {{"ipaddr", "192.168.1.1"}}}, {"system", {{"hostname", "gw"}}}},
       {{"lan", {{"ipaddr", "192.168.1.1"}}}},
       {{"lan", {"netmask"}}}},
      {"a section that disappeared: not sent, but every key of it changed",
       {{"system", {{"hostname", "gw"}}}},
       {},
       {{"lan", {"ipaddr", "netmask"}}}},
      {"a value that only differs in letter case",
       {{"lan", {{"ipaddr", "192.168.1.1"}, {"netmask", "255.255.255.0"}}},
        {"system", {{"hostname", "GW"}}}},
       {{"system", {{"hostname", "GW"}}}},
       {{"system", {"hostname"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(changed_sections(base, c.fresh), c.sections);
    EXPECT_EQ(changed_keys(base, c.fresh), c.keys);
  }
}

}  // namespace
}  // namespace vx::cfgsvc
