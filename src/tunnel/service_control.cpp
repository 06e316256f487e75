#include "tunnel/service_control.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "core/process.hpp"

namespace vx::tunnel {

asio::awaitable<Expected<std::string>> run_service_control(asio::any_io_executor executor,
                                                           std::string program,
                                                           std::vector<std::string> args,
                                                           core::TimeLimit limit) {
  auto started = core::start_piped(executor, program, args);
  if (!started) co_return tl::unexpected(started.error());
  auto& [child, in, out] = *started;
  boost::system::error_code ec;
  in.close(ec);

  // The service it starts inherits a copy of the output pipe and keeps it: the end of the
  // output never comes while the bridge runs. What the control printed is all in the pipe once
  // it has exited (a few lines, far below a pipe's capacity).
  auto status = co_await child.wait(limit);
  std::string output;
  std::array<char, 4096> buffer{};
  const int fd = out.native_handle();
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0) {
    ssize_t n = 0;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
      output.append(buffer.data(), static_cast<std::size_t>(n));
    }
  }
  if (!status) co_return tl::unexpected(status.error());
  if (!status->success()) co_return fail(status->text());
  co_return output;
}

}  // namespace vx::tunnel
