// Boost.Process v2 is used header-only and from this file alone, so its implementation is compiled
// once, here.
#include "core/process.hpp"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/writable_pipe.hpp>
#include <boost/asio/write.hpp>
#include <boost/process/v2.hpp>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#include "core/chan.hpp"
#include "core/gofmt.hpp"
#include "core/spawn.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace vx::core {

namespace bp = boost::process::v2;

namespace {

struct SignalName {
  int signal;
  const char* name;
};

// The words the cloud-side tooling prints for each signal.
constexpr auto kSignalNames = std::to_array<SignalName>({
    {SIGHUP, "hangup"},
    {SIGINT, "interrupt"},
    {SIGQUIT, "quit"},
    {SIGILL, "illegal instruction"},
    {SIGTRAP, "trace/breakpoint trap"},
    {SIGABRT, "aborted"},
    {SIGBUS, "bus error"},
    {SIGFPE, "floating point exception"},
    {SIGKILL, "killed"},
    {SIGUSR1, "user defined signal 1"},
    {SIGSEGV, "segmentation fault"},
    {SIGUSR2, "user defined signal 2"},
    {SIGPIPE, "broken pipe"},
    {SIGALRM, "alarm clock"},
    {SIGTERM, "terminated"},
    {SIGSTKFLT, "stack fault"},
    {SIGCHLD, "child exited"},
    {SIGCONT, "continued"},
    {SIGSTOP, "stopped (signal)"},
    {SIGTSTP, "stopped"},
    {SIGTTIN, "stopped (tty input)"},
    {SIGTTOU, "stopped (tty output)"},
    {SIGURG, "urgent I/O condition"},
    {SIGXCPU, "CPU time limit exceeded"},
    {SIGXFSZ, "file size limit exceeded"},
    {SIGVTALRM, "virtual timer expired"},
    {SIGPROF, "profiling timer expired"},
    {SIGWINCH, "window changed"},
    {SIGIO, "I/O possible"},
    {SIGPWR, "power failure"},
    {SIGSYS, "bad system call"},
});

std::string signal_text(int signal) {
  for (const auto& entry : kSignalNames) {
    if (entry.signal == signal) return entry.name;
  }
  return "signal " + std::to_string(signal);
}

// System error texts as the tooling prints them: "no such file or directory".
std::string errno_text(const boost::system::error_code& ec) {
  std::string text = ec.message();
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && (info.st_mode & 0111) != 0;
}

// A name without a slash is looked up on the agent's own PATH, whatever the child's environment
// will be.
Expected<std::string> find_program(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* search = std::getenv("PATH");
  std::string_view dirs = search != nullptr ? search : "";
  while (!dirs.empty()) {
    const auto end = dirs.find(':');
    const std::string_view dir = dirs.substr(0, end);
    dirs = end == std::string_view::npos ? std::string_view() : dirs.substr(end + 1);
    // An empty entry would mean the working directory, which is nobody's idea of a tool
    // directory on the gateway.
    if (dir.empty()) continue;
    std::string candidate = std::string(dir) + "/" + program;
    if (is_executable_file(candidate)) return candidate;
  }
  return fail(gofmt("exec: %q: executable file not found in $PATH", program));
}

// A child that inherits an ignored SIGPIPE misbehaves in pipelines; one that inherits a blocked
// signal never sees it.
void restore_default_signals() {
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Writing input to a child that has already exited must come back as an error, not end the
// agent. A disposition chosen by the process owner is left alone.
void keep_broken_pipes_from_killing_the_agent() {
  [[maybe_unused]] static const bool done = [] {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      ::signal(SIGPIPE, SIG_IGN);
    }
    return true;
  }();
}

// The one initializer every child is started with. Before the fork it flushes the C streams, so
// that buffered output is not written twice, and installs the environment. In the child it
// restores default signal handling, makes the terminal (if any) the controlling one and changes
// directory; if exec fails there the child ends at once without running any exit handler, and
// the parent reaps it so that no zombie is left.
class ChildSetup {
 public:
  ChildSetup(const ChildOptions& options, int terminal)
      : working_dir_(options.working_dir), terminal_(terminal) {
    for (const auto& entry : options.env) envp_.push_back(entry.c_str());
    if (options.inherit_env) {
      for (char** e = environ; *e != nullptr; ++e) {
        if (!overridden(options.env, *e)) envp_.push_back(*e);
      }
    }
    envp_.push_back(nullptr);
  }

  template <class Launcher, class Path>
  bp::error_code on_setup(Launcher& launcher, const Path&, const char* const*) {
    std::fflush(nullptr);
    launcher.env = envp_.data();
    return {};
  }

  // Runs in the child between fork and exec: async-signal-safe calls only.
  template <class Launcher, class Path>
  bp::error_code on_exec_setup(Launcher&, const Path&, const char* const*) {
    restore_default_signals();
    if (terminal_ >= 0 && (::setsid() < 0 || ::ioctl(terminal_, TIOCSCTTY, 0) < 0)) {
      return {errno, bp::system_category()};
    }
    if (terminal_ < 0 && ::setpgid(0, 0) < 0) return {errno, bp::system_category()};
    if (!working_dir_.empty() && ::chdir(working_dir_.c_str()) != 0) {
      return {errno, bp::system_category()};
    }
    return {};
  }

  // Boost detects these two with one argument list and calls them with another; a variadic
  // signature answers both.
  template <class Launcher, class... Rest>
  void on_exec_error(Launcher&, const Rest&...) {
    ::_exit(127);
  }
  template <class Launcher, class... Rest>
  void on_error(Launcher& launcher, const Rest&...) {
    if (launcher.pid <= 0) return;
    while (::waitpid(launcher.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  static bool overridden(const std::vector<std::string>& env, std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    for (const auto& given : env) {
      if (std::string_view(given).substr(0, given.find('=')) == name) return true;
    }
    return false;
  }

  std::vector<const char*> envp_;
  std::string working_dir_;
  int terminal_;
};

std::string start_error_text(const std::string& path, const boost::system::error_code& ec) {
  return "fork/exec " + path + ": " + errno_text(ec);
}

// The child ends of any pipes in `stdio` are closed by its destructor, which the caller must run
// right after this returns so that the parent sees end-of-file when the child exits.
Expected<bp::process> launch(const asio::any_io_executor& executor, const std::string& program,
                             const std::vector<std::string>& args, const ChildOptions& options,
                             bp::process_stdio& stdio, int terminal = -1) {
  auto path = find_program(program);
  if (!path) return tl::unexpected(path.error());
  for (const auto* ec : {&stdio.in.ec, &stdio.out.ec, &stdio.err.ec}) {
    if (*ec) return fail(start_error_text(*path, *ec));
  }
  ChildSetup setup(options, terminal);
  bp::posix::default_launcher launcher;
  bp::error_code ec;
  auto process = launcher(executor, ec, bp::filesystem::path(*path), args, setup, stdio);
  if (ec) return fail(start_error_text(*path, ec));
  return process;
}

using Clock = std::chrono::steady_clock;

constexpr Clock::time_point kNever = Clock::time_point::max();

// The parent's ends of a piped child's standard streams and what came out of them. Shared with
// the tasks that feed and read them; the one that feeds may outlive the run.
struct Pipes {
  explicit Pipes(const asio::any_io_executor& executor)
      : in(executor), out(executor), err(executor) {}

  asio::writable_pipe in;
  asio::readable_pipe out;
  asio::readable_pipe err;
  std::string out_text;
  std::string err_text;
  // One token for each output read to its end.
  Chan<bool> drained{2};

  void close() {
    boost::system::error_code ec;
    in.close(ec);
    out.close(ec);
    err.close(ec);
  }
};

// Reads a pipe to its end.
asio::awaitable<void> drain(std::shared_ptr<Pipes> pipes, asio::readable_pipe& pipe,
                            std::string& sink) {
  boost::system::error_code ec;
  co_await asio::async_read(pipe, asio::dynamic_buffer(sink),
                            asio::redirect_error(asio::use_awaitable, ec));
}

// A child that does not read its input simply loses it.
asio::awaitable<void> feed(std::shared_ptr<Pipes> pipes, std::string input) {
  boost::system::error_code ec;
  co_await asio::async_write(pipes->in, asio::buffer(input),
                             asio::redirect_error(asio::use_awaitable, ec));
  pipes->in.close(ec);
}

// Completion of a drain, however it ended.
struct Drained {
  std::shared_ptr<Pipes> pipes;
  void operator()(const std::exception_ptr&) const {
    bool token = true;
    pipes->drained.try_send(token);
  }
};

asio::awaitable<void> reap(Child child) {
  co_await child.wait();
}

// Everything a wait follows to the end of one child, and how it stops the child at its time
// limit.
class Ending {
 public:
  explicit Ending(Child& child) : child_(child) {}
  Ending(const Ending&) = delete;
  Ending& operator=(const Ending&) = delete;
  virtual ~Ending() = default;

  asio::awaitable<Expected<ExitStatus>> finish(const std::optional<TimeLimit>& limit) {
    if (!limit) {
      co_await reach(kNever);
      co_return std::move(*status_);
    }
    if (co_await reach(Clock::now() + limit->run)) co_return std::move(*status_);
    child_.kill_group(SIGTERM);
    if (!co_await reach(Clock::now() + limit->grace)) {
      child_.kill_group(SIGKILL);
      let_go();
      co_await reach(kNever);
    }
    co_return fail(gofmt("timed out after %v", limit->run));
  }

 protected:
  // Waits until everything has ended or `until` has passed; true when everything has ended.
  virtual asio::awaitable<bool> reach(Clock::time_point until) = 0;
  // Called once the process group is killed: lets go of whatever a process outside the group
  // could still hold up.
  virtual void let_go() {}

  Child& child_;
  // How the child ended, once it has.
  std::optional<Expected<ExitStatus>> status_;
};

class ChildEnding final : public Ending {
 public:
  using Ending::Ending;

 private:
  asio::awaitable<bool> reach(Clock::time_point until) override {
    status_ = co_await child_.wait_until(until);
    co_return status_.has_value();
  }
};

// A piped child has ended once both its outputs are closed and it has exited. It is reaped only
// after its outputs are closed: until then its process id, which names its process group, stays
// taken, so the group can be signalled without hitting another process.
class PipedEnding final : public Ending {
 public:
  PipedEnding(Child& child, std::shared_ptr<Pipes> pipes)
      : Ending(child), pipes_(std::move(pipes)) {}

 private:
  asio::awaitable<bool> reach(Clock::time_point until) override {
    while (open_outputs_ > 0) {
      auto next = co_await select(pipes_->drained.on_recv(), after(until - Clock::now()));
      if (next.index() == 1) co_return false;
      --open_outputs_;
    }
    status_ = co_await child_.wait_until(until);
    co_return status_.has_value();
  }

  // Closing our ends completes the reads at once, whoever still holds the other ends.
  void let_go() override { pipes_->close(); }

  std::shared_ptr<Pipes> pipes_;
  std::size_t open_outputs_ = 2;
};

}  // namespace

ExitStatus ExitStatus::from_wait_status(int status) {
  if (WIFSIGNALED(status)) return signaled(WTERMSIG(status), WCOREDUMP(status) != 0);
  return exited(WEXITSTATUS(status));
}

std::optional<int> ExitStatus::exit_code() const {
  if (signal_ != 0) return std::nullopt;
  return code_;
}

std::optional<int> ExitStatus::signal() const {
  if (signal_ == 0) return std::nullopt;
  return signal_;
}

std::string ExitStatus::text() const {
  if (signal_ == 0) return "exit status " + std::to_string(code_);
  std::string text = "signal: " + signal_text(signal_);
  if (core_dumped_) text += " (core dumped)";
  return text;
}

std::optional<std::string> RunResult::failure() const {
  if (!status) return status.error().message();
  if (!status->success()) return status->text();
  return std::nullopt;
}

struct Child::Impl {
  explicit Impl(bp::process p) : process(std::move(p)), pid(process.id()) {}
  bp::process process;
  // Kept apart: the handle forgets the id once it is detached after reaping.
  pid_t pid;
  bool reaped = false;
  // Made by the first wait, which starts the task that reaps the child and puts its end here.
  std::optional<Chan<Expected<ExitStatus>>> ended;
  std::optional<Expected<ExitStatus>> status;
};

namespace {

asio::awaitable<void> reap_into(std::shared_ptr<Child::Impl> impl) {
  boost::system::error_code ec;
  co_await impl->process.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  // Reaped, or no longer ours to reap: either way its id may name another process soon.
  impl->reaped = true;
  Expected<ExitStatus> status = fail("wait: " + errno_text(ec));
  if (!ec) status = ExitStatus::from_wait_status(impl->process.native_exit_code());
  // The handle would otherwise signal the pid again when destroyed.
  impl->process.detach();
  impl->ended->try_send(status);
}

// The process handle's own reaping, when it is destroyed unreaped, is a blocking waitpid() on the
// loop; with the SIGCHLD handler that any wait installs, the signal of the very child it waits
// for interrupts it and leaves a zombie. Every child is therefore reaped by this task instead.
void start_reaper(const std::shared_ptr<Child::Impl>& impl) {
  if (impl->ended) return;
  impl->ended.emplace(1);
  spawn(impl->process.get_executor(), reap_into(impl), "child reaper");
}

}  // namespace

Child::Child(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Child::Child(Child&&) noexcept = default;

// A child dropped unreaped is killed and left to the reaping task.
Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    if (impl_) let_go();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

Child::~Child() {
  if (impl_) let_go();
}

void Child::let_go() {
  if (impl_->reaped) return;
  kill();
  start_reaper(impl_);
}

pid_t Child::pid() const {
  return impl_->pid;
}

void Child::kill(int signal) {
  if (!impl_->reaped) ::kill(impl_->pid, signal);
}

void Child::kill_group(int signal) {
  if (!impl_->reaped) ::kill(-impl_->pid, signal);
}

asio::awaitable<Expected<ExitStatus>> Child::wait(std::optional<TimeLimit> limit) {
  ChildEnding ending(*this);
  co_return co_await ending.finish(limit);
}

asio::awaitable<std::optional<Expected<ExitStatus>>> Child::wait_until(Clock::time_point until) {
  const auto impl = impl_;
  if (!impl->status) {
    start_reaper(impl);
    auto next = co_await select(impl->ended->on_recv(), after(until - Clock::now()));
    if (next.index() == 1) co_return std::nullopt;
    impl->status = std::move(*std::get<0>(next));
  }
  co_return *impl->status;
}

namespace {

Expected<Child> adopt(Expected<bp::process> process) {
  if (!process) return tl::unexpected(process.error());
  return Child(std::make_unique<Child::Impl>(std::move(*process)));
}

Expected<Child> start_for_run(const asio::any_io_executor& executor, const std::string& program,
                              const std::vector<std::string>& args, const RunOptions& options,
                              Pipes& pipes) {
  if (options.input) {
    bp::process_stdio stdio{pipes.in, pipes.out, pipes.err};
    return adopt(launch(executor, program, args, options.child, stdio));
  }
  bp::process_stdio stdio{nullptr, pipes.out, pipes.err};
  return adopt(launch(executor, program, args, options.child, stdio));
}

}  // namespace

Expected<Child> start(const asio::any_io_executor& executor, const std::string& program,
                      const std::vector<std::string>& args, const ChildOptions& options) {
  bp::process_stdio stdio{nullptr, nullptr, nullptr};
  return adopt(launch(executor, program, args, options, stdio));
}

Expected<PipedChild> start_piped(const asio::any_io_executor& executor, const std::string& program,
                                 const std::vector<std::string>& args,
                                 const ChildOptions& options) {
  asio::writable_pipe in(executor);
  asio::readable_pipe out(executor);
  bp::process_stdio stdio{in, out, nullptr};
  auto child = adopt(launch(executor, program, args, options, stdio));
  if (!child) return tl::unexpected(child.error());
  return PipedChild{std::move(*child), std::move(in), std::move(out)};
}

Expected<Child> start_on_terminal(const asio::any_io_executor& executor, const std::string& program,
                                  const std::vector<std::string>& args, int terminal,
                                  const ChildOptions& options) {
  bp::process_stdio stdio{terminal, terminal, terminal};
  return adopt(launch(executor, program, args, options, stdio, terminal));
}

Expected<pid_t> start_detached(const asio::any_io_executor& executor, const std::string& program,
                               const std::vector<std::string>& args, const ChildOptions& options) {
  auto child = start(executor, program, args, options);
  if (!child) return tl::unexpected(child.error());
  const pid_t pid = child->pid();
  spawn(executor, reap(std::move(*child)), "child reaper");
  return pid;
}

asio::awaitable<RunResult> run(std::string program, std::vector<std::string> args,
                               RunOptions options) {
  const auto executor = co_await asio::this_coro::executor;
  if (options.input) keep_broken_pipes_from_killing_the_agent();
  auto pipes = std::make_shared<Pipes>(executor);
  auto child = start_for_run(executor, program, args, options, *pipes);
  if (!child) co_return RunResult{tl::unexpected(child.error()), {}, {}};

  asio::co_spawn(executor, drain(pipes, pipes->out, pipes->out_text), Drained{pipes});
  asio::co_spawn(executor, drain(pipes, pipes->err, pipes->err_text), Drained{pipes});
  if (options.input) {
    spawn(executor, feed(pipes, std::move(*options.input)), "child input");
  }
  PipedEnding ending(*child, pipes);
  auto status = co_await ending.finish(options.limit);
  co_return RunResult{std::move(status), std::move(pipes->out_text), std::move(pipes->err_text)};
}

}  // namespace vx::core
