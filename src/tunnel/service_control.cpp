#include "tunnel/service_control.hpp"

#include <sys/types.h>

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <csignal>
#include <memory>

#include "core/gofmt.hpp"
#include "core/process.hpp"

namespace vx::tunnel {
namespace {

// Shared with the deadline's handler, which may run after the run has returned.
struct Deadline {
  pid_t pid = 0;
  bool reaped = false;
  bool expired = false;
};

}  // namespace

asio::awaitable<Expected<std::string>> run_service_control(
    asio::any_io_executor executor, std::string program, std::vector<std::string> args,
    std::chrono::steady_clock::duration limit) {
  auto started = core::start_piped(executor, program, args);
  if (!started) co_return tl::unexpected(started.error());
  auto& [child, in, out] = *started;
  boost::system::error_code ignored;
  in.close(ignored);

  auto deadline = std::make_shared<Deadline>();
  deadline->pid = child.pid();
  asio::steady_timer timer(executor, limit);
  timer.async_wait([deadline](const boost::system::error_code& ec) {
    if (ec || deadline->reaped) return;
    deadline->expired = true;
    ::kill(-deadline->pid, SIGKILL);
  });

  std::string output;
  std::array<char, 4096> buffer{};
  for (;;) {
    boost::system::error_code ec;
    const std::size_t n = co_await out.async_read_some(
        asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
    output.append(buffer.data(), n);
    if (ec) break;
  }
  auto status = co_await child.wait();
  deadline->reaped = true;
  timer.cancel();

  if (deadline->expired) {
    co_return fail(core::gofmt("timed out after %v",
                               std::chrono::duration_cast<std::chrono::nanoseconds>(limit)));
  }
  if (!status) co_return tl::unexpected(status.error());
  if (!status->success()) co_return fail(status->text());
  co_return output;
}

}  // namespace vx::tunnel
