#include "sys/execute_cmd.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
    run([](const Case& c) -> awaitable<void> {
      const auto loud = co_await execute_cmd(c.program, c.args);
      const auto quiet = co_await execute_cmd_quiet(c.program, c.args);
      EXPECT_EQ(loud, c.expected);
      EXPECT_EQ(quiet, c.expected);
    }(c));
  }
}

TEST_F(ExecuteCmdTest, LogsCommandAndOutputsAtDebugLevel) {
  log::TestSink sink;
  run([]() -> awaitable<void> {
    const std::vector<std::string> args = {"-c", "printf out; printf err >&2"};
    co_await execute_cmd("/bin/sh", args);
  }());
  const std::vector<log::LogLine> want = {
      {log::Severity::debug, "Executing command /bin/sh: [-c printf out; printf err >&2]"},
      {log::Severity::debug, "command stdout: out"},
      {log::Severity::debug, "command stderr: err"},
  };
  EXPECT_EQ(sink.lines(), want);
}

TEST_F(ExecuteCmdTest, QuietFormLogsNeitherArgumentsNorOutput) {
  log::TestSink sink;
  run([]() -> awaitable<void> {
    const std::vector<std::string> succeeds = {"-c", "printf secret-out; printf secret-err >&2",
                                               "secret-arg"};
    const std::vector<std::string> fails = {"-c", "printf secret-out; exit 2", "secret-arg"};
    co_await execute_cmd_quiet("/bin/sh", succeeds);
    co_await execute_cmd_quiet("/bin/sh", fails);
  }());
  const std::string logged = sink.text();
  EXPECT_THAT(logged, Not(HasSubstr("secret")));
  EXPECT_THAT(sink.lines(),
              Contains(log::LogLine{log::Severity::error,
                                    "Failed to execute command /bin/sh: exit status 2"}));
}

}  // namespace
}  // namespace vx::sys
