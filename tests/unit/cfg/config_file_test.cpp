#include "cfg/config_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "log/test_sink.hpp"
#include "testing/async.hpp"
#include "testing/sandbox.hpp"
#include "testing/temp_dir.hpp"

namespace vx::cfg {
namespace {

using boost::asio::awaitable;
using ::testing::HasSubstr;
using ::testing::Not;
using vx::testing::read_text;
using vx::testing::TempDir;
using vx::testing::write_text;

class ConfigFileOpenTest : public ::testing::Test {
 protected:
  void SetUp() override { log::init_logger("test", log::StdoutOptions{}, false); }

  Expected<std::unique_ptr<ConfigFile>> open(const std::string& path) {
    return new_config_file(io_.get_executor(), core::Paths(dir_.path()), core::Timing(), tools_,
                           path);
  }

  boost::asio::io_context io_;
  TempDir dir_;
  core::ToolRunner tools_;
};

TEST_F(ConfigFileOpenTest, NeedsTheDatabaseAndThePrivateFileBesideItAndNamesTheFirstMissing) {
  struct Case {
    std::string name;
    std::vector<std::string> present;
    std::optional<std::string> missing;
  };
  const std::vector<Case> cases = {
      {"both present", {"gateway.cfg", "private.cfg"}, std::nullopt},
      {"database missing", {"private.cfg"}, "gateway.cfg"},
      {"private file missing", {"gateway.cfg"}, "private.cfg"},
      {"both missing", {}, "gateway.cfg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& name : {"gateway.cfg", "private.cfg"})
      std::filesystem::remove(dir_.path(name));
    for (const auto& name : c.present) write_text(dir_.path(name), "a/b=c\n");

    log::TestSink sink;
    const auto opened = open(dir_.path("gateway.cfg"));
    const std::string logged = sink.text();
    if (!c.missing) {
      EXPECT_TRUE(opened) << opened.error().message();
      continue;
    }
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "Failed to read file " + dir_.path(*c.missing));
    EXPECT_THAT(logged, HasSubstr("Unable to stat file " + dir_.path(*c.missing) +
                                  ": No such file or directory"));
  }
}

// Runs the store against the simulated gateway's configuration tool, in a sandbox of its own.
class ConfigFileTest : public vx::testing::AsyncTest {
 protected:
  void SetUp() override {
    log::init_logger("test", log::StdoutOptions{}, false);
    ASSERT_FALSE(dir_.path().empty());
    root_ = dir_.path("root");
    ASSERT_NO_FATAL_FAILURE(vx::testing::build_sandbox(root_));
    auto opened = new_config_file(io_.get_executor(), core::Paths(root_), core::Timing(), tools_,
                                  root("/vtrx/config/gateway.cfg"));
    ASSERT_TRUE(opened) << opened.error().message();
    store_ = std::move(*opened);
  }

  std::string root(const std::string& path) const { return root_ + path; }

  std::vector<std::string> tool_calls() const {
    std::vector<std::string> calls;
    std::istringstream log(read_text(root("/var/log/gateway-calls.log")));
    for (std::string line; std::getline(log, line);) calls.push_back(line);
    return calls;
  }

  Expected<Settings> read_store() {
    std::optional<Expected<Settings>> result;
    run([](ConfigFile& store, std::optional<Expected<Settings>>& out) -> awaitable<void> {
      out.emplace(co_await store.read());
    }(*store_, result));
    return std::move(*result);
  }

  Expected<void> write_store(const Settings& data) {
    std::optional<Expected<void>> result;
    run([](ConfigFile& store, Settings settings,
           std::optional<Expected<void>>& out) -> awaitable<void> {
      out.emplace(co_await store.write(std::move(settings)));
    }(*store_, data, result));
    return std::move(*result);
  }

  TempDir dir_;
  std::string root_;
  core::ToolRunner tools_;
  std::unique_ptr<ConfigFile> store_;
};

TEST_F(ConfigFileTest, ReadLaysThePrivateDumpOverThePublicOne) {
  // Edited before the tool first runs, so that its running configuration starts from these.
  write_text(root("/vtrx/config/private.cfg"), "web/port=8443\nvault/token=t1\n", std::ios::app);

  const auto settings = read_store();

  ASSERT_TRUE(settings) << settings.error().message();
  EXPECT_EQ(settings->at("web").at("port"), "8443");    // private replaces public
  EXPECT_EQ(settings->at("web").at("httpport"), "80");  // public kept beside private keys
  EXPECT_EQ(settings->at("web").at("uname"), "admin");  // private only
  EXPECT_EQ(settings->at("vault"), (std::map<std::string, std::string>{{"token", "t1"}}));
  EXPECT_EQ(settings->at("lan").at("ipaddr"), "192.168.1.1");
  EXPECT_EQ(tool_calls(), (std::vector<std::string>{"/vtrx/bin/cfgModify dump",
                                                    "/vtrx/bin/cfgModify dumpprivate"}));
}

TEST_F(ConfigFileTest, ReadFailsWithTheToolsFailureOrTheDumpsParseError) {
  struct Case {
    std::string file;
    std::string content;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"/var/lib/gateway-sim/fail/cfgModify.dump", "2", "exit status 2"},
      {"/var/lib/gateway-sim/fail/cfgModify.dumpprivate", "", "exit status 1"},
      // The tool's running configuration, which is what it dumps.
      {"/var/run/cfgModify/gateway.cfg", "a/x=1\n\ngarbage\n",
       "Expected '/': failed to parse line 3: garbage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::create_directories(std::filesystem::path(root(c.file)).parent_path());
    write_text(root(c.file), c.content);
    const auto settings = read_store();
    std::filesystem::remove(root(c.file));
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error().message(), c.error);
  }
}

TEST_F(ConfigFileTest, WriteSendsWebCredentialsToThePrivateStoreAndMakesAllPermanent) {
  log::TestSink sink;
  const auto written =
      write_store({{"web", {{"pass", "s3cret"}, {"uname", "bob"}, {"port", "8443"}}},
                   {"lan", {{"ipaddr", "10.0.0.1"}}}});
  const std::string logged = sink.text();

  // The fake tool refuses a setting sent to the wrong store, so success also proves the routing.
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(tool_calls(), (std::vector<std::string>{"/vtrx/bin/cfgModify setmany",
                                                    "/vtrx/bin/cfgModify setmanyprivate",
                                                    "/vtrx/bin/cfgModify writetofile"}));
  const std::string database = read_text(root("/vtrx/config/gateway.cfg"));
  const std::string private_file = read_text(root("/vtrx/config/private.cfg"));
  EXPECT_THAT(database, HasSubstr("\nweb/port=8443\n"));
  EXPECT_THAT(database, HasSubstr("\nlan/ipaddr=10.0.0.1\n"));
  EXPECT_THAT(private_file, HasSubstr("web/pass=s3cret\n"));
  EXPECT_THAT(private_file, HasSubstr("web/uname=bob\n"));

  EXPECT_THAT(logged, HasSubstr("Generating data from map (size=2)"));
  EXPECT_THAT(logged, HasSubstr("Generating line: web/pass=******"));
  EXPECT_THAT(logged, HasSubstr("Generating line: web/uname=******"));
  EXPECT_THAT(logged, HasSubstr("Generating line: web/port=8443"));
  EXPECT_THAT(logged, Not(HasSubstr("s3cret")));

  const auto settings = read_store();
  ASSERT_TRUE(settings) << settings.error().message();
  EXPECT_EQ(settings->at("web").at("pass"), "s3cret");
  EXPECT_EQ(settings->at("web").at("port"), "8443");
}

TEST_F(ConfigFileTest, WriteMakesNothingPermanentWhenAStoreRefusesItsSettings) {
  const std::string setmany = "/vtrx/bin/cfgModify setmany";
  const std::string setmanyprivate = "/vtrx/bin/cfgModify setmanyprivate";
  const std::string writetofile = "/vtrx/bin/cfgModify writetofile";
  const Settings change = {{"web", {{"pass", "s3cret"}, {"port", "8443"}}}};
  struct Case {
    std::string name;
    std::optional<std::string> failing;
    Settings data;
    std::string error;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"public store refuses",
       "cfgModify.setmany",
       change,
       "exit status 3",
       {setmany, setmanyprivate}},
      {"private store refuses",
       "cfgModify.setmanyprivate",
       change,
       "exit status 3",
       {setmany, setmanyprivate}},
      {"saving fails",
       "cfgModify.writetofile",
       change,
       "exit status 3",
       {setmany, setmanyprivate, writetofile}},
      // A line feed would turn the rest of the value into a setting of its own.
      {"value with a line feed",
       std::nullopt,
       {{"system", {{"banner", "hi\nweb/pass=evil"}}}},
       "Invalid setting \"system/banner\": a line feed cannot be stored",
       {}},
  };
  const std::string database = read_text(root("/vtrx/config/gateway.cfg"));
  const std::string private_file = read_text(root("/vtrx/config/private.cfg"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fail_file = root("/var/lib/gateway-sim/fail/") + c.failing.value_or("none");
    if (c.failing) write_text(fail_file, "3");
    std::filesystem::remove(root("/var/log/gateway-calls.log"));

    const auto written = write_store(c.data);
    std::filesystem::remove(fail_file);

    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), c.error);
    EXPECT_EQ(tool_calls(), c.calls);
    EXPECT_EQ(read_text(root("/vtrx/config/gateway.cfg")), database);
    EXPECT_EQ(read_text(root("/vtrx/config/private.cfg")), private_file);
  }
}

}  // namespace
}  // namespace vx::cfg
