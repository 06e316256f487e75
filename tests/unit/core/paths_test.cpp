#include "core/paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::core {
namespace {

TEST(PathsTest, ResolvesAbsolutePathsUnderTheRoot) {
  struct Case {
    std::string root;
    std::string path;
    std::string resolved;
  };
  const std::vector<Case> cases = {
      {"/", "/vtrx/bin/cfgModify", "/vtrx/bin/cfgModify"},
      {"", "/vtrx/bin/cfgModify", "/vtrx/bin/cfgModify"},
      {"/tmp/sb", "/vtrx/bin/cfgModify", "/tmp/sb/vtrx/bin/cfgModify"},
      {"/tmp/sb/", "/vtrx/bin/cfgModify", "/tmp/sb/vtrx/bin/cfgModify"},
      {"/tmp/sb", "/vtrx/", "/tmp/sb/vtrx/"},
      {"/tmp/sb", "download/fw.img", "download/fw.img"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Paths(c.root).resolve(c.path), c.resolved) << "root " << c.root << ", " << c.path;
  }
}

TEST(PathsTest, NamedPathsFollowTheRoot) {
  const Paths real("/");
  EXPECT_EQ(real.cfg_modify(), "/vtrx/bin/cfgModify");
  EXPECT_EQ(real.default_api_socket(), "/var/run/agent.sock");

  const Paths sandbox("/tmp/sb");
  EXPECT_EQ(sandbox.root(), "/tmp/sb");
  EXPECT_EQ(sandbox.default_ini_file(), "/tmp/sb/opt/vantrex/agent/bin/agent_config_test.ini");
  EXPECT_EQ(sandbox.dropbear_init_script(), "/tmp/sb/etc/init.d/S75-dropbear");
  EXPECT_EQ(sandbox.firmware_image_file(), "/tmp/sb/vtrx/tr950fwimage.img");
}

}  // namespace
}  // namespace vx::core
