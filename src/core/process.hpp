#pragma once
// Child processes for the event loop: run a program and collect what it printed, start one and
// keep a handle on it, or start one and forget it.
//
// Programs run directly with their arguments, never through a shell. A program name without a
// slash is looked up on the agent's PATH. Failures are worded the way the cloud-side tooling
// has always seen them: "exit status 1", "signal: killed",
// "fork/exec /vtrx/bin/cfgModify: no such file or directory",
// "exec: \"ntpdate\": executable file not found in $PATH".
//
// Every function here runs on the loop thread. A child is always reaped: run() waits for it,
// start_detached() leaves a task behind that does, and a Child dropped before its wait() kills
// the process first.
//
// Every child leads a process group of its own (one on a terminal leads its own session), so that
// a child given up on can be stopped together with whatever it started: a script's commands, and
// with them the copies of our pipes they hold.
#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/writable_pipe.hpp>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace vx::core {

namespace asio = boost::asio;

// How a child ended.
class ExitStatus {
 public:
  // From the status word that waitpid() fills in.
  static ExitStatus from_wait_status(int status);
  static ExitStatus exited(int code) { return {code, 0, false}; }
  static ExitStatus signaled(int signal, bool core_dumped = false) {
    return {0, signal, core_dumped};
  }

  bool success() const { return signal_ == 0 && code_ == 0; }
  // The exit status, unless a signal ended the child.
  std::optional<int> exit_code() const;
  // The signal that ended the child, if one did.
  std::optional<int> signal() const;
  // "exit status 1", "signal: killed", "signal: segmentation fault (core dumped)".
  std::string text() const;

  bool operator==(const ExitStatus&) const = default;

 private:
  ExitStatus(int code, int signal, bool core_dumped)
      : code_(code), signal_(signal), core_dumped_(core_dumped) {}

  int code_;
  int signal_;
  bool core_dumped_;
};

// How the child is set up, for every way of starting one.
struct ChildOptions {
  // "NAME=value" entries placed ahead of the inherited environment; an inherited entry of the
  // same name is left out, so that every program sees the given value.
  std::vector<std::string> env;
  // False: `env` is the whole environment.
  bool inherit_env = true;
  // Empty: the agent's own working directory.
  std::string working_dir;
};

// How long a child may take. Once `run` has passed, its process group is asked to end (SIGTERM);
// whatever of it is left `grace` later is killed (SIGKILL). The wait then fails with
// "timed out after <run>", however the child ended.
struct TimeLimit {
  std::chrono::steady_clock::duration run;
  std::chrono::steady_clock::duration grace;
};

struct RunOptions {
  ChildOptions child;
  // Written to the child's standard input, which is then closed. Without it standard input is
  // the null device.
  std::optional<std::string> input;
  // Without one, run() waits as long as it takes.
  std::optional<TimeLimit> limit;
};

struct RunResult {
  // How the program ended, or why it could not be run at all (not found, not startable), or that
  // it ran out of time.
  Expected<ExitStatus> status;
  std::string out;
  std::string err;

  bool ok() const { return status && status->success(); }
  // Empty on success; otherwise the start error, the time-out or the exit status in words.
  std::optional<std::string> failure() const;
};

// Runs a program to its end, feeding its standard input and collecting standard output and
// standard error apart. Both outputs are read while the child runs, so a child that prints a lot
// never stalls on a full pipe. It completes once the child has exited and both outputs are
// closed: a daemon that the child leaves behind holding them open holds run() up too, so
// programs that start services (init scripts) are better run with start() and wait().
//
// With a time limit, the outputs count as part of the child: when they are still open at the
// limit, the process group is stopped as above and the pipes are then closed on our side, so that
// a process that left the group and still holds them cannot hold run() up. What was read by then
// is kept.
asio::awaitable<RunResult> run(std::string program, std::vector<std::string> args,
                               RunOptions options = {});

// A started child. Move-only; owned by whoever started it.
class Child {
 public:
  // Defined where children are started; nobody else can make one.
  struct Impl;
  explicit Child(std::unique_ptr<Impl> impl);
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  // Kills and reaps a child that nobody waited for.
  ~Child();

  pid_t pid() const;
  // Does nothing once the child is reaped: its process id may belong to another process by then.
  void kill(int signal = SIGKILL);
  // The same for the child's process group: the child and whatever it started that stayed in it.
  void kill_group(int signal);
  // Waits for the child to end and reaps it, within `limit` when one is given (see TimeLimit).
  asio::awaitable<Expected<ExitStatus>> wait(std::optional<TimeLimit> limit = std::nullopt);
  // Waits for the child to end until `until`; empty when it still runs then. Once it has ended,
  // every call returns how it ended.
  asio::awaitable<std::optional<Expected<ExitStatus>>> wait_until(
      std::chrono::steady_clock::time_point until);

 private:
  // Kills the child unless it is reaped, and leaves the reaping to a task of the loop.
  void let_go();

  // Shared with the task that reaps the child, which outlives a wait_until() and the Child.
  std::shared_ptr<Impl> impl_;
};

// Starts a program with its standard streams on the null device.
Expected<Child> start(const asio::any_io_executor& executor, const std::string& program,
                      const std::vector<std::string>& args, const ChildOptions& options = {});

// Starts a program in a new session whose controlling terminal is `terminal` (the slave side of a
// pseudo-terminal), which also becomes its standard input, output and error. The caller keeps
// `terminal` and may close it once the child has started.
Expected<Child> start_on_terminal(const asio::any_io_executor& executor, const std::string& program,
                                  const std::vector<std::string>& args, int terminal,
                                  const ChildOptions& options = {});

// A child we hold a dialogue with: its standard input and output are pipes to us, its standard
// error is the null device. Closing `in` gives the child end-of-file.
struct PipedChild {
  Child child;
  asio::writable_pipe in;
  asio::readable_pipe out;
};

Expected<PipedChild> start_piped(const asio::any_io_executor& executor, const std::string& program,
                                 const std::vector<std::string>& args,
                                 const ChildOptions& options = {});

// Starts a program with its standard streams on the null device and does not wait for it; a task
// on `executor` reaps it when it ends. Returns its process id.
Expected<pid_t> start_detached(const asio::any_io_executor& executor, const std::string& program,
                               const std::vector<std::string>& args,
                               const ChildOptions& options = {});

}  // namespace vx::core
