#include "tunnel/vpncmd.hpp"

#include <sys/types.h>

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <csignal>
#include <memory>

#include "core/gofmt.hpp"
#include "core/process.hpp"
#include "log/log.hpp"
#include "tunnel/vpncmd_dialogue.hpp"

namespace vx::tunnel {
namespace {

// Shared with the deadline's handler, which may run after the run has returned.
struct Deadline {
  pid_t pid = 0;
  bool reaped = false;
  bool expired = false;
};

asio::awaitable<bool> write_text(asio::writable_pipe& in, const std::string& text) {
  boost::system::error_code ec;
  co_await asio::async_write(in, asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
  co_return !ec;
}

asio::awaitable<void> write_commands(asio::writable_pipe& in,
                                     const std::vector<std::string>& commands) {
  for (const auto& command : commands) {
    if (!co_await write_text(in, command + "\n")) break;
  }
  boost::system::error_code ec;
  in.close(ec);
}

}  // namespace

asio::awaitable<Expected<std::string>> run_vpncmd(asio::any_io_executor executor, VpncmdRun run) {
  auto started = core::start_piped(executor, run.program, run.args);
  if (!started) co_return tl::unexpected(started.error());
  auto& [child, in, out] = *started;

  auto deadline = std::make_shared<Deadline>();
  deadline->pid = child.pid();
  asio::steady_timer timer(executor, run.limit);
  // Killed by its own process id, which is also its process group's, so that whatever it waits
  // for (a prompt, a bridge that does not answer) ends with it.
  timer.async_wait([deadline](const boost::system::error_code& ec) {
    if (ec || deadline->reaped) return;
    deadline->expired = true;
    ::kill(-deadline->pid, SIGKILL);
  });

  VpncmdDialogue dialogue;
  bool refused = false;
  std::string output;
  std::array<char, 4096> buffer{};
  for (;;) {
    boost::system::error_code ec;
    const std::size_t n = co_await out.async_read_some(
        asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
    if (n > 0) {
      const std::string_view piece(buffer.data(), n);
      output += piece;
      switch (dialogue.on_output(piece)) {
        case VpncmdDialogue::Step::wait:
          break;
        case VpncmdDialogue::Step::write_password:
          (void)co_await write_text(in, run.password + "\n");
          break;
        case VpncmdDialogue::Step::write_commands:
          co_await write_commands(in, run.commands);
          break;
        case VpncmdDialogue::Step::refused:
          refused = true;
          child.kill_group(SIGKILL);
          break;
      }
    }
    if (ec) break;
  }
  auto status = co_await child.wait();
  deadline->reaped = true;
  timer.cancel();

  if (deadline->expired) {
    co_return fail(core::gofmt("vpncmd did not finish within %v",
                               std::chrono::duration_cast<std::chrono::nanoseconds>(run.limit)));
  }
  if (refused) co_return fail("vpncmd: the bridge refused the administrator password");
  if (!status) co_return tl::unexpected(status.error());
  if (!status->success()) {
    co_return fail(core::gofmt("vpncmd error %d", status->exit_code().value_or(-1)));
  }
  if (!dialogue.commands_written()) co_return fail("vpncmd ended before it took the commands");
  co_return output;
}

}  // namespace vx::tunnel
