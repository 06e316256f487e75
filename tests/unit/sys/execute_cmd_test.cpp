#include "sys/execute_cmd.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "log/test_sink.hpp"
#include "testing/async.hpp"

namespace vx::sys {
namespace {

using boost::asio::awaitable;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

class ExecuteCmdTest : public vx::testing::AsyncTest {
 protected:
  void SetUp() override { log::init_logger("test", log::StdoutOptions{}, false); }

  core::ToolRunner tools_;
};

TEST_F(ExecuteCmdTest, ReturnsStandardOutputOrWhyTheCommandFailed) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    Expected<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"/bin/sh", {"-c", "printf out; printf err >&2"}, "out"},
      {"/bin/sh", {"-c", "printf printed-anyway; exit 1"}, fail("exit status 1")},
      {"/bin/sh", {"-c", "printf printed-anyway; kill -KILL $$"}, fail("signal: killed")},
      {"/nonexistent/tool", {}, fail("fork/exec /nonexistent/tool: no such file or directory")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " " + (c.args.empty() ? "" : c.args.back()));
    run([](core::ToolRunner& tools, const Case& c) -> awaitable<void> {
      const auto loud = co_await execute_cmd(tools, c.program, c.args);
      const auto quiet = co_await execute_cmd_quiet(tools, c.program, c.args);
      EXPECT_EQ(loud, c.expected);
      EXPECT_EQ(quiet, c.expected);
    }(tools_, c));
  }
}

TEST_F(ExecuteCmdTest, AToolPastItsTimeLimitIsStoppedAndFailsWithTheTimeOut) {
  const core::TimeLimit limit{std::chrono::milliseconds(300), std::chrono::milliseconds(50)};
  core::ToolRunner tools({limit, limit});
  run([](core::ToolRunner& tools) -> awaitable<void> {
    const std::vector<std::string> args = {"-c", "printf printed-anyway; sleep 30"};
    EXPECT_EQ(co_await execute_cmd(tools, "/bin/sh", args), fail("timed out after 300ms"));
  }(tools));
}

TEST_F(ExecuteCmdTest, LogsCommandAndOutputsAtDebugLevel) {
  log::TestSink sink;
  run([](core::ToolRunner& tools) -> awaitable<void> {
    const std::vector<std::string> args = {"-c", "printf out; printf err >&2"};
    co_await execute_cmd(tools, "/bin/sh", args);
  }(tools_));
  const std::vector<log::LogLine> want = {
      {log::Severity::debug, "Executing command /bin/sh: [-c printf out; printf err >&2]"},
      {log::Severity::debug, "command stdout: out"},
      {log::Severity::debug, "command stderr: err"},
  };
  EXPECT_EQ(sink.lines(), want);
}

TEST_F(ExecuteCmdTest, QuietFormLogsNeitherArgumentsNorOutput) {
  log::TestSink sink;
  run([](core::ToolRunner& tools) -> awaitable<void> {
    const std::vector<std::string> succeeds = {"-c", "printf secret-out; printf secret-err >&2",
                                               "secret-arg"};
    const std::vector<std::string> fails = {"-c", "printf secret-out; exit 2", "secret-arg"};
    co_await execute_cmd_quiet(tools, "/bin/sh", succeeds);
    co_await execute_cmd_quiet(tools, "/bin/sh", fails);
  }(tools_));
  const std::string logged = sink.text();
  EXPECT_THAT(logged, Not(HasSubstr("secret")));
  EXPECT_THAT(sink.lines(),
              Contains(log::LogLine{log::Severity::error,
                                    "Failed to execute command /bin/sh: exit status 2"}));
}

}  // namespace
}  // namespace vx::sys
