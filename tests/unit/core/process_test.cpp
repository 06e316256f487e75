#include "core/process.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/this_coro.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testing/async.hpp"

namespace vx::core {
namespace {

using asio::awaitable;
using ::testing::HasSubstr;

class ProcessTest : public vx::testing::AsyncTest {};

// True when this process has no child left, not even a zombie.
bool no_children_left() {
  return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

struct RunCase {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  RunOptions options;
  std::optional<std::string> failure;
  std::string out;
  std::string err;
};

TEST_F(ProcessTest, RunReportsHowTheProgramEnded) {
  ::setenv("VX_PROCESS_TEST", "inherited", 1);
  ::setenv("VX_PROCESS_KEEP", "kept", 1);
  const std::vector<RunCase> cases = {
      {"outputs apart", "/bin/sh", {"-c", "printf out; printf err >&2"}, {}, {}, "out", "err"},
      {"exit status keeps output",
       "/bin/sh",
       {"-c", "printf partial; exit 1"},
       {},
       "exit status 1",
       "partial",
       ""},
      {"killed", "/bin/sh", {"-c", "kill -KILL $$"}, {}, "signal: killed", "", ""},
      {"terminated", "/bin/sh", {"-c", "kill -TERM $$"}, {}, "signal: terminated", "", ""},
      {"missing program",
       "/nonexistent/tool",
       {},
       {},
       "fork/exec /nonexistent/tool: no such file or directory",
       "",
       ""},
      {"not executable", "/", {}, {}, "fork/exec /: permission denied", "", ""},
      {"not on PATH",
       "vx-no-such-tool",
       {},
       {},
       "exec: \"vx-no-such-tool\": executable file not found in $PATH",
       "",
       ""},
      {"found on PATH", "sh", {"-c", "exit 3"}, {}, "exit status 3", "", ""},
      {"input fed", "cat", {}, {.input = "line 1\nline 2\n"}, {}, "line 1\nline 2\n", ""},
      {"no input is the null device", "/bin/sh", {"-c", "cat; printf done"}, {}, {}, "done", ""},
      {"env ahead of inherited",
       "/bin/sh",
       {"-c", "env | grep '^VX_PROCESS_'| sort"},
       {.child = {.env = {"VX_PROCESS_TEST=given"}}},
       {},
       "VX_PROCESS_KEEP=kept\nVX_PROCESS_TEST=given\n",
       ""},
      {"env alone",
       "env",
       {},
       {.child = {.env = {"TERM=xterm"}, .inherit_env = false}},
       {},
       "TERM=xterm\n",
       ""},
      {"working directory",
       "/bin/sh",
       {"-c", "pwd"},
       {.child = {.working_dir = "/"}},
       {},
       "/\n",
       ""},
      // Field 5 of /proc/<pid>/stat is the process group.
      {"leads its own process group",
       "/bin/sh",
       {"-c",
        "read -r pid comm state ppid pgrp rest < /proc/$$/stat; [ \"$pgrp\" = $$ ] && printf "
        "leader"},
       {},
       {},
       "leader",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run([](const RunCase& c) -> awaitable<void> {
      const auto result = co_await core::run(c.program, c.args, c.options);
      EXPECT_EQ(result.failure(), c.failure);
      EXPECT_EQ(result.ok(), !c.failure.has_value());
      EXPECT_EQ(result.out, c.out);
      EXPECT_EQ(result.err, c.err);
    }(c));
  }
  ::unsetenv("VX_PROCESS_TEST");
  ::unsetenv("VX_PROCESS_KEEP");
}

// True while the process runs; false once it is gone or a zombie.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto state = line.find(") ");
  return state != std::string::npos && line.at(state + 2) != 'Z';
}

// True when the process ends within a few seconds. A killed process lets go of its files a moment
// before it shows as ended.
bool ends(pid_t pid) {
  for (int i = 0; i < 500 && running(pid); ++i) ::usleep(10000);
  return !running(pid);
}

struct LimitCase {
  const char* name;
  // A command started in the background that should be gone afterwards is reported on standard
  // error as "left <pid>".
  std::string script;
  TimeLimit limit;
  std::string failure;
  std::string out;
};

TEST_F(ProcessTest, RunStopsTheChildsProcessGroupAtItsTimeLimit) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const std::vector<LimitCase> cases = {
      {"ends within the limit",
       "printf done; exit 3",
       {seconds(10), seconds(1)},
       "exit status 3",
       "done"},
      {"ends on SIGTERM",
       "trap 'printf \" stopped\"; exit 0' TERM; printf started; while :; do sleep 0.05; done",
       {seconds(2), seconds(10)},
       "timed out after 2s",
       "started stopped"},
      {"ignores SIGTERM",
       "trap '' TERM; printf started; while :; do sleep 0.05; done",
       {seconds(2), milliseconds(200)},
       "timed out after 2s",
       "started"},
      {"leaves a command behind holding its output",
       "sleep 30 & echo left $! >&2; printf started",
       {seconds(2), seconds(10)},
       "timed out after 2s",
       "started"},
      {"waits for a command that ignores SIGTERM",
       "trap '' TERM; sleep 30 & echo left $! >&2; printf started; wait",
       {seconds(2), milliseconds(200)},
       "timed out after 2s",
       "started"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    run([](const LimitCase& c, std::string& err) -> awaitable<void> {
      const std::vector<std::string> args = {"-c", c.script};
      const auto result = co_await core::run("/bin/sh", args, {.limit = c.limit});
      EXPECT_EQ(result.failure(), c.failure);
      EXPECT_EQ(result.out, c.out);
      err = result.err;
    }(c, err));
    EXPECT_TRUE(no_children_left());
    if (const auto at = err.find("left "); at != std::string::npos) {
      const pid_t left = std::stoi(err.substr(at + 5));
      EXPECT_TRUE(ends(left)) << "the script's command outlived the limit";
      ::kill(left, SIGKILL);
    }
  }
}

TEST_F(ProcessTest, RunDoesNotWaitForAProcessThatLeftTheGroupHoldingTheOutput) {
  std::string err;
  run([](std::string& err) -> awaitable<void> {
    const std::vector<std::string> args = {"-c",
                                           "setsid sleep 30 & echo $! >&2; printf started; wait"};
    const auto result = co_await core::run(
        "/bin/sh", args,
        {.limit = TimeLimit{std::chrono::seconds(2), std::chrono::milliseconds(200)}});
    EXPECT_EQ(result.failure(), "timed out after 2s");
    EXPECT_EQ(result.out, "started");
    err = result.err;
  }(err));
  ASSERT_FALSE(err.empty());
  const pid_t escaped = std::stoi(err);
  EXPECT_TRUE(running(escaped)) << "a new session is out of the group's reach";
  ::kill(escaped, SIGKILL);
}

TEST_F(ProcessTest, WaitStopsAStartedChildsProcessGroupAtItsTimeLimit) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("vx-process-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto pid_file = (dir / "pid").string();
  run([](std::string pid_file) -> awaitable<void> {
    const auto executor = co_await asio::this_coro::executor;
    auto child = start(executor, "/bin/sh", {"-c", "sleep 30 & echo $! > \"$0\"; wait", pid_file});
    EXPECT_TRUE(child.has_value());
    if (!child) co_return;
    const auto status =
        co_await child->wait(TimeLimit{std::chrono::seconds(2), std::chrono::seconds(10)});
    EXPECT_FALSE(status.has_value());
    if (!status) EXPECT_EQ(status.error().message(), "timed out after 2s");
    child->kill_group(SIGKILL);  // reaped: must not signal whatever group has that id now
  }(pid_file));
  std::ifstream written(pid_file);
  pid_t left = 0;
  written >> left;
  ASSERT_GT(left, 0);
  EXPECT_TRUE(ends(left)) << "the script's command outlived the limit";
  ::kill(left, SIGKILL);
  std::filesystem::remove_all(dir);
}

TEST_F(ProcessTest, StatusTellsExitFromSignal) {
  run([]() -> awaitable<void> {
    const std::vector<std::string> exit_7 = {"-c", "exit 7"};
    const std::vector<std::string> kill_self = {"-c", "kill -KILL $$"};
    const auto exited = co_await core::run("/bin/sh", exit_7);
    EXPECT_EQ(exited.status->exit_code(), 7);
    EXPECT_EQ(exited.status->signal(), std::nullopt);
    const auto killed = co_await core::run("/bin/sh", kill_self);
    EXPECT_EQ(killed.status->exit_code(), std::nullopt);
    EXPECT_EQ(killed.status->signal(), SIGKILL);
  }());
}

TEST_F(ProcessTest, LargeOutputOnBothStreamsDoesNotStall) {
  run([]() -> awaitable<void> {
    const std::vector<std::string> args = {
        "-c", "head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2"};
    const auto result = co_await core::run("/bin/sh", args);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.out.size(), 3000000U);
    EXPECT_EQ(result.err.size(), 2000000U);
  }());
}

TEST_F(ProcessTest, LargeInputIsEchoedWhileOutputIsRead) {
  const std::string input(3 << 20, 'x');
  run([](const std::string& input) -> awaitable<void> {
    const std::vector<std::string> no_args;
    RunOptions options;
    options.input = input;
    const auto result = co_await core::run("cat", no_args, options);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.out.size(), input.size());
  }(input));
}

TEST_F(ProcessTest, InputToAChildThatExitsAtOnceIsLost) {
  run([]() -> awaitable<void> {
    const std::vector<std::string> args = {"-c", "exit 0"};
    RunOptions options;
    options.input = std::string(8 << 20, 'x');
    const auto result = co_await core::run("/bin/sh", args, options);
    EXPECT_TRUE(result.ok()) << result.failure().value_or("");
  }());
}

TEST_F(ProcessTest, FailedExecLeavesNoZombie) {
  run([]() -> awaitable<void> {
    const std::vector<std::string> no_args;
    const auto result = co_await core::run("/nonexistent/tool", no_args);
    EXPECT_FALSE(result.status.has_value());
    EXPECT_TRUE(no_children_left());
  }());
}

TEST_F(ProcessTest, ChildCanBeKilledAndWaitedFor) {
  run([]() -> awaitable<void> {
    const auto executor = co_await asio::this_coro::executor;
    auto child = start(executor, "sleep", {"30"});
    EXPECT_TRUE(child.has_value());
    if (!child) co_return;
    EXPECT_GT(child->pid(), 0);
    child->kill();
    const auto status = co_await child->wait();
    EXPECT_EQ(status, ExitStatus::signaled(SIGKILL));
    const pid_t pid = child->pid();
    EXPECT_EQ(::kill(pid, 0), -1) << "reaped children do not linger as zombies";
    child->kill();  // reaped: must not signal whatever process has that id now
  }());
}

TEST_F(ProcessTest, DroppedChildIsKilledAndReaped) {
  pid_t pid = 0;
  run([](pid_t& pid) -> awaitable<void> {
    const auto executor = co_await asio::this_coro::executor;
    auto child = start(executor, "sleep", {"30"});
    EXPECT_TRUE(child.has_value());
    if (child) pid = child->pid();
    co_return;
  }(pid));
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), -1) << "the child is still there, running or as a zombie";
}

// The signal of a sibling that dies while a dropped child is reaped once interrupted that reaping
// and left the dropped child a zombie.
TEST_F(ProcessTest, ChildDroppedWhileASiblingDiesIsReaped) {
  std::vector<pid_t> dropped;
  run([](std::vector<pid_t>& dropped) -> awaitable<void> {
    const auto executor = co_await asio::this_coro::executor;
    std::vector<Child> siblings;
    for (int i = 0; i < 20; ++i) {
      auto sibling = start(executor, "sleep", {"30"});
      auto child = start(executor, "sleep", {"30"});
      EXPECT_TRUE(sibling.has_value() && child.has_value());
      if (!sibling || !child) break;
      dropped.push_back(child->pid());
      sibling->kill();
      siblings.push_back(std::move(*sibling));
    }
    for (auto& sibling : siblings) co_await sibling.wait();
  }(dropped));
  for (const pid_t pid : dropped) {
    EXPECT_EQ(::kill(pid, 0), -1) << "child " << pid << " is still there, running or a zombie";
  }
}

TEST_F(ProcessTest, StartReportsWhyItCouldNotStart) {
  auto child = start(io_.get_executor(), "/nonexistent/tool", {});
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error().message(), "fork/exec /nonexistent/tool: no such file or directory");
}

TEST_F(ProcessTest, DetachedChildRunsAndIsReaped) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("vx-process-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto marker = (dir / "marker").string();
  std::optional<pid_t> pid;
  run([](std::string marker, std::optional<pid_t>& pid) -> awaitable<void> {
    const auto executor = co_await asio::this_coro::executor;
    auto started = start_detached(executor, "/bin/sh", {"-c", "echo ran > \"$0\"", marker});
    EXPECT_TRUE(started.has_value());
    if (started) pid = *started;
  }(marker, pid));
  ASSERT_TRUE(pid.has_value());
  std::ifstream written(marker);
  std::string line;
  std::getline(written, line);
  EXPECT_EQ(line, "ran");
  EXPECT_EQ(::kill(*pid, 0), -1) << "the child is still there, running or as a zombie";
  std::filesystem::remove_all(dir);
}

TEST_F(ProcessTest, ChildOnTerminalLeadsASessionWithItAsControllingTerminal) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // Field 6 of /proc/<pid>/stat is the session id; /dev/tty opens only with a controlling
  // terminal.
  const std::string script =
      "read -r pid comm state ppid pgrp sid rest < /proc/$$/stat; "
      "[ \"$sid\" = $$ ] && [ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo on-terminal > /dev/tty";
  std::optional<ExitStatus> status;
  run([](std::string script, int slave, std::optional<ExitStatus>& status) -> awaitable<void> {
    const auto executor = co_await asio::this_coro::executor;
    auto child = start_on_terminal(executor, "/bin/sh", {"-c", script}, slave);
    ::close(slave);
    EXPECT_TRUE(child.has_value());
    if (!child) co_return;
    auto ended = co_await child->wait();
    if (ended) status = *ended;
  }(script, slave, status));
  EXPECT_EQ(status, ExitStatus::exited(0));
  std::string shown;
  char buffer[256];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(master);
  EXPECT_THAT(shown, HasSubstr("on-terminal"));
}

}  // namespace
}  // namespace vx::core
