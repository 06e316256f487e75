#include "netinfo/network_tables.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/paths.hpp"
#include "log/log.hpp"
#include "log/test_sink.hpp"
#include "reports.hpp"
#include "testing/async.hpp"
#include "testing/temp_dir.hpp"

namespace vx::netinfo {
namespace {

using boost::asio::awaitable;
using fixtures::report;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Key;
using vx::testing::TempDir;
using vx::testing::write_script;

// Sets an environment variable of the test process for one test (unset when `value` is empty).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

  const char* name_;
  std::optional<std::string> old_;
};

// Fake tools under a root of their own that print a recorded report and note how they were run.
class NetworkTablesTest : public vx::testing::AsyncTest {
 protected:
  void SetUp() override {
    log::init_logger("test", log::StdoutOptions{}, false);
    ASSERT_FALSE(dir_.path().empty());
    std::ofstream(dir_.path("ifconfig.txt")) << report("ifconfig-veth.txt");
    std::ofstream(dir_.path("route.txt")) << report("route-veth.txt");
  }

  // A tool that notes its arguments and every LANG entry of the environment it was given (as
  // given: the shell would merge duplicates) in `note`, and prints `report_file`.
  void install_tool(const std::string& path, const std::string& report_file) {
    write_script(path, R"({ echo "args=$*"; tr '\0' '\n' </proc/$$/environ | grep '^LANG='; } >')" +
                           dir_.path("note") + "'\necho 'noise' >&2\ncat '" +
                           dir_.path(report_file) + "'\n");
  }

  std::string note() const {
    std::ostringstream text;
    text << std::ifstream(dir_.path("note")).rdbuf();
    return text.str();
  }

  InterfaceTable interfaces() {
    InterfaceTable table;
    run([](core::Paths paths, core::ToolRunner& tools, InterfaceTable& out) -> awaitable<void> {
      out = co_await get_interfaces(paths, tools);
    }(paths_, tools_, table));
    return table;
  }

  RouteTable routes() {
    RouteTable table;
    run([](core::Paths paths, core::ToolRunner& tools, RouteTable& out) -> awaitable<void> {
      out = co_await get_routes(paths, tools);
    }(paths_, tools_, table));
    return table;
  }

  TempDir dir_;
  core::Paths paths_{dir_.path("root")};
  core::ToolRunner tools_;
};

TEST_F(NetworkTablesTest, RunsTheGatewayToolsWithLangCUnlessTheAgentSetsLang) {
  install_tool(paths_.ifconfig(), "ifconfig.txt");
  install_tool(paths_.route(), "route.txt");
  {
    const ScopedEnv lang("LANG", std::nullopt);
    EXPECT_THAT(interfaces(), ElementsAre(Key("eth0"), Key("eth1"), Key("peer7"), Key("wwan1")));
    EXPECT_EQ(note(), "args=\nLANG=C\n");
    EXPECT_THAT(routes(), ElementsAre(Key("0.0.0.0"), Key("10.20.0.0"), Key("10.50.0.0"),
                                      Key("100.64.7.0"), Key("192.168.1.0")));
    EXPECT_EQ(note(), "args=-n\nLANG=C\n");
  }
  const ScopedEnv lang("LANG", "de_DE.UTF-8");
  EXPECT_THAT(routes(), Contains(Key("0.0.0.0")));
  EXPECT_EQ(note(), "args=-n\nLANG=de_DE.UTF-8\n");
}

TEST_F(NetworkTablesTest, FindsTheToolsOnThePathWhenTheGatewayHasNone) {
  install_tool(dir_.path("bin/ifconfig"), "ifconfig.txt");
  install_tool(dir_.path("bin/route"), "route.txt");
  const ScopedEnv path("PATH", dir_.path("bin") + ":/usr/bin:/bin");
  EXPECT_THAT(interfaces(), ElementsAre(Key("eth0"), Key("eth1"), Key("peer7"), Key("wwan1")));
  EXPECT_THAT(routes(), Contains(Key("0.0.0.0")));
}

TEST_F(NetworkTablesTest, GivesEmptyTablesWhenAToolIsMissingOrFails) {
  {
    const ScopedEnv path("PATH", dir_.path("bin"));
    log::TestSink sink;
    EXPECT_THAT(interfaces(), IsEmpty());
    EXPECT_THAT(routes(), IsEmpty());
    EXPECT_THAT(sink.text(),
                AllOf(HasSubstr("Failed to parse ifconfig: exec: \"ifconfig\": executable file "
                                "not found in $PATH"),
                      HasSubstr("Failed to parse route: exec: \"route\"")));
  }

  // What a failing tool printed is not parsed.
  write_script(paths_.ifconfig(), "cat '" + dir_.path("ifconfig.txt") + "'\nexit 1\n");
  write_script(paths_.route(), "cat '" + dir_.path("route.txt") + "'\nkill -9 $$\n");
  log::TestSink sink;
  EXPECT_THAT(interfaces(), IsEmpty());
  EXPECT_THAT(routes(), IsEmpty());
  EXPECT_THAT(sink.text(), AllOf(HasSubstr("Failed to parse ifconfig: exit status 1"),
                                 HasSubstr("Failed to parse route: signal: killed")));
}

}  // namespace
}  // namespace vx::netinfo
