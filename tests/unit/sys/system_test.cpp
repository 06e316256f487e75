#include "sys/system.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/json/value.hpp>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "log/log.hpp"
#include "log/test_sink.hpp"
#include "testing/async.hpp"
#include "testing/sandbox.hpp"
#include "testing/temp_dir.hpp"

namespace vx::sys {
namespace {

namespace json = boost::json;
using boost::asio::awaitable;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using vx::testing::read_text;
using vx::testing::TempDir;
using vx::testing::write_text;

const SystemParams kParams{"SN-0042", "tenant-7", 45.5, -73.25, 30};

// A facade over a simulated gateway of its own.
class SystemTest : public vx::testing::AsyncTest {
 protected:
  void SetUp() override {
    log::init_logger("test", log::StdoutOptions{}, false);
    ASSERT_FALSE(dir_.path().empty());
    root_ = dir_.path("root");
    ASSERT_NO_FATAL_FAILURE(vx::testing::build_sandbox(root_));
    system_ = make_system(io_.get_executor(), core::Paths(root_), tools_, kParams);
  }

  std::string root(const std::string& path) const { return root_ + path; }

  std::vector<std::string> tool_calls() const {
    std::vector<std::string> calls;
    std::istringstream log(read_text(root("/var/log/gateway-calls.log")));
    for (std::string line; std::getline(log, line);) calls.push_back(line);
    return calls;
  }

  // Runs one of the facade's operations to its end, and whatever it left running too.
  Expected<void> run_operation(awaitable<Expected<void>> (System::*operation)()) {
    std::optional<Expected<void>> result;
    run([](System& system, awaitable<Expected<void>> (System::*op)(),
           std::optional<Expected<void>>& out) -> awaitable<void> {
      out.emplace(co_await (system.*op)());
    }(*system_, operation, result));
    return result.value_or(fail("operation did not finish"));
  }

  TempDir dir_;
  std::string root_;
  core::ToolRunner tools_;
  std::unique_ptr<System> system_;
};

TEST_F(SystemTest, SystemInfoCombinesStartUpValuesTheReleaseFileTheUptimeAndTheClock) {
  EXPECT_EQ(system_->get_serial_number(), "SN-0042");
  const SystemInfo info = system_->get_system_info();
  EXPECT_EQ(info.serial_number, "SN-0042");
  EXPECT_EQ(info.version, "3.2.145");
  EXPECT_EQ(info.major, "3");
  EXPECT_EQ(info.minor, "2");
  EXPECT_EQ(info.build, "145");
  EXPECT_EQ(info.build_type, "release");
  EXPECT_EQ(info.version_id, "3.2.145");
  EXPECT_EQ(info.latitude, 45.5);
  EXPECT_EQ(info.longitude, -73.25);
  EXPECT_EQ(info.ws_timeout, 30);
  EXPECT_GT(info.up_time, 0u);
  EXPECT_THAT(info.time, MatchesRegex("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                                      "[0-9]{2}:[0-9]{2}:[0-9]{2} [A-Za-z0-9+-]+"));
}

TEST_F(SystemTest, ReleaseFileIsReadAfreshAndWhenBrokenGivesNoVersionAtAll) {
  struct Case {
    std::string name;
    std::optional<std::string> release;  // nothing: no file
    std::string version;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"changed since the last call", "VERSION=\"3.3.0\"\n", "3.3.0",
       "Parsed line: VERSION = 3.3.0"},
      {"third line without '='", "VERSION=\"3.3.0\"\nMAJOR_VER=3\nbroken\n", "",
       "Unable to load version information"},
      {"missing", std::nullopt, "", "Unable to load file: " + root("/etc/os-release")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(root("/etc/os-release"));
    if (c.release) write_text(root("/etc/os-release"), *c.release);
    log::TestSink sink;
    const SystemInfo info = system_->get_system_info();
    EXPECT_THAT(sink.text(), HasSubstr(c.logged));
    EXPECT_EQ(info.version, c.version);
    // Absent from the first file, or standing before the broken line of the second.
    for (const auto* field :
         {&info.major, &info.minor, &info.build, &info.build_type, &info.version_id}) {
      EXPECT_EQ(*field, "");
    }
    EXPECT_EQ(info.serial_number, "SN-0042");
  }
}

std::vector<std::string> keys_of(const json::object& object) {
  std::vector<std::string> keys;
  for (const auto& entry : object) keys.emplace_back(entry.key());
  return keys;
}

TEST(SystemInfoFormsTest, ReportAndRegistrationFormsDifferInKeyOrderAndTheReleaseIdKey) {
  const SystemInfo info{
      .serial_number = "SN-0042",
      .up_time = 12500,
      .time = "Tue, 05 Mar 2024 07:08:09 UTC",
      .version = "3.2.145",
      .major = "3",
      .minor = "2",
      .build = "145",
      .build_type = "release",
      .version_id = "3.2.145-rc1",
      .latitude = 45.5,
      .longitude = -73.25,
      .ws_timeout = 30,
  };
  const json::object report = to_json(info);
  const json::object attributes = to_attributes(info);

  EXPECT_THAT(keys_of(report),
              ElementsAre("serialNumber", "upTime", "time", "version", "major", "minor", "build",
                          "buildType", "version_id", "latitude", "longitude", "wsTimeout"));
  EXPECT_THAT(keys_of(attributes),
              ElementsAre("serialNumber", "latitude", "longitude", "upTime", "time", "version",
                          "major", "minor", "build", "buildType", "versionId", "wsTimeout"));
  EXPECT_EQ(report.at("version_id"), "3.2.145-rc1");
  EXPECT_EQ(attributes.at("versionId"), "3.2.145-rc1");
  for (const json::object* form : {&report, &attributes}) {
    EXPECT_EQ(form->at("upTime").kind(), json::kind::uint64);
    EXPECT_EQ(form->at("upTime").get_uint64(), 12500u);
    EXPECT_EQ(form->at("wsTimeout").kind(), json::kind::int64);
    EXPECT_EQ(form->at("latitude").kind(), json::kind::double_);
    EXPECT_EQ(form->at("longitude").get_double(), -73.25);
    EXPECT_EQ(form->at("time"), "Tue, 05 Mar 2024 07:08:09 UTC");
  }
}

TEST_F(SystemTest, EachInterfaceStateCallHasAMonitorOfItsOwnOnAHandOffChannel) {
  std::vector<core::Chan<bool>> monitored;
  system_ = make_system(io_.get_executor(), core::Paths(root_), tools_, kParams,
                        [&monitored](core::Chan<bool> changes) -> awaitable<void> {
                          monitored.push_back(changes);
                          co_await changes.send(true);
                        });
  auto first = system_->interface_state();
  auto second = system_->interface_state();
  EXPECT_EQ(first.capacity(), 0u);
  EXPECT_NE(first, second);
  run([](core::Chan<bool> a, core::Chan<bool> b) -> awaitable<void> {
    const auto from_first = co_await a.recv();
    const auto from_second = co_await b.recv();
    EXPECT_EQ(from_first, true);
    EXPECT_EQ(from_second, true);
  }(first, second));
  EXPECT_THAT(monitored, ElementsAre(first, second));
}

TEST_F(SystemTest, WithoutAMonitorTheChannelNeverDelivers) {
  auto changes = system_->interface_state();
  io_.poll();
  std::optional<bool> value;
  EXPECT_EQ(changes.try_recv(value), core::ChanStatus::would_block);
}

TEST_F(SystemTest, RebootStartsTheScriptOnlyWhenItIsAnExecutableFile) {
  const std::string script = root("/vtrx/scripts/reboot.sh");
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::optional<std::string> error;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"absent", [&] { std::filesystem::remove(script); },
       "exec: \"" + script + "\": stat " + script + ": No such file or directory",
       "Unable to find " + script + ": exec: "},
      {"not executable", [&] { ::chmod(script.c_str(), 0644); },
       "exec: \"" + script + "\": permission denied", "Unable to find " + script},
      {"a directory",
       [&] {
         std::filesystem::remove(script);
         std::filesystem::create_directory(script);
       },
       "exec: \"" + script + "\": permission denied", "Unable to find " + script},
      {"not a program",
       [&] {
         write_text(script,
                    "\x7f"
                    "ELF but not really\n");
         ::chmod(script.c_str(), 0755);
       },
       "fork/exec " + script + ": exec format error", "Unable to execute reboot: fork/exec "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(script);
    write_text(script, "#!/bin/sh\n");
    c.prepare();
    log::TestSink sink;
    const auto rebooted = run_operation(&System::reboot);
    const std::string logged = sink.text();
    ASSERT_FALSE(rebooted);
    EXPECT_EQ(rebooted.error().message(), *c.error);
    EXPECT_THAT(logged, HasSubstr(c.logged));
    EXPECT_THAT(logged, Not(HasSubstr("Rebooting")));
  }
  EXPECT_THAT(tool_calls(), IsEmpty());
}

TEST_F(SystemTest, RebootLeavesTheScriptRunningOnItsOwn) {
  log::TestSink sink;
  // The loop runs until the detached script has ended and been reaped.
  const auto rebooted = run_operation(&System::reboot);
  const std::string logged = sink.text();
  EXPECT_TRUE(rebooted) << rebooted.error().message();
  EXPECT_THAT(logged, HasSubstr("Rebooting ... "));
  EXPECT_THAT(tool_calls(), ElementsAre("/vtrx/scripts/reboot.sh"));
}

TEST_F(SystemTest, ResetCellStatsStartsANewUsagePeriodOrReportsTheToolsFailure) {
  {
    log::TestSink sink;
    const auto reset = run_operation(&System::reset_cell_stats);
    const std::string logged = sink.text();
    EXPECT_TRUE(reset) << reset.error().message();
    EXPECT_THAT(logged, HasSubstr("Cell data usage was reset"));
    EXPECT_THAT(logged, HasSubstr("WSSCONN:Cell data usage was reset"));
    EXPECT_THAT(read_text(root("/vtrx/etc/usage.cfg")), HasSubstr("\ncurrentUsage=0\n"));
  }

  write_text(root("/var/lib/gateway-sim/fail/usageModify.reset_periodusage"), "3");
  log::TestSink sink;
  const auto failed = run_operation(&System::reset_cell_stats);
  const std::string logged = sink.text();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "exit status 3");
  EXPECT_THAT(logged, HasSubstr("Unable to clear cell data usage: exit status 3"));
  EXPECT_THAT(logged, Not(HasSubstr("was reset")));

  EXPECT_THAT(tool_calls(), ElementsAre("/vtrx/bin/usageModify reset_periodusage",
                                        "/vtrx/bin/usageModify reset_periodusage"));
}

}  // namespace
}  // namespace vx::sys
