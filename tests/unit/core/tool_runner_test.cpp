#include "core/tool_runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "testing/async.hpp"
#include "testing/temp_dir.hpp"

namespace vx::core {
namespace {

using asio::awaitable;

class ToolRunnerTest : public vx::testing::AsyncTest {};

awaitable<void> run_tool(ToolRunner& tools, std::string script) {
  std::vector<std::string> args = {"-c", std::move(script)};
  const auto result = co_await tools.run("/bin/sh", std::move(args));
  EXPECT_TRUE(result.ok()) << result.failure().value_or("");
}

// The most tools a log of "+" (started) and "-" (ending) lines shows running at once. Each tool
// writes its lines while it runs, so the log never shows more than really ran.
int most_at_once(const std::string& log) {
  std::istringstream lines(log);
  int running = 0;
  int most = 0;
  for (std::string line; std::getline(lines, line);) {
    running += line == "+" ? 1 : -1;
    most = std::max(most, running);
  }
  return most;
}

TEST_F(ToolRunnerTest, RunsNoMoreToolsAtOnceThanItHasSlots) {
  vx::testing::TempDir dir;
  ToolRunner tools(ToolLimits::from(Timing()), 2);
  const std::string log = dir.path("running.log");
  const std::string script = "echo + >> '" + log + "'; sleep 0.5; echo - >> '" + log + "'";
  run([](ToolRunner& tools, std::string script) -> awaitable<void> {
    const auto executor = co_await asio::this_coro::executor;
    for (int i = 0; i < 6; ++i) asio::co_spawn(executor, run_tool(tools, script), asio::detached);
  }(tools, script));
  const std::string written = vx::testing::read_text(log);
  EXPECT_EQ(std::count(written.begin(), written.end(), '+'), 6);
  EXPECT_LE(most_at_once(written), 2);
}

TEST_F(ToolRunnerTest, StopsAToolAtItsTimeLimit) {
  using std::chrono::milliseconds;
  ToolRunner tools({{milliseconds(300), milliseconds(50)}, {milliseconds(400), milliseconds(50)}});
  run([](ToolRunner& tools) -> awaitable<void> {
    std::vector<std::string> args = {"-c", "sleep 30"};
    const auto tool = co_await tools.run("/bin/sh", args);
    EXPECT_EQ(tool.failure(), "timed out after 300ms");
    const auto script = co_await tools.run_service_script("/bin/sh", args);
    EXPECT_FALSE(script.has_value());
    if (!script) EXPECT_EQ(script.error().message(), "timed out after 400ms");
  }(tools));
}

}  // namespace
}  // namespace vx::core
