#include "log/stdout_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

namespace vx::log {
namespace {

// A second, non-blocking open of the pipe or terminal behind `fd`. Setting O_NONBLOCK on `fd`
// itself would change the description the parent shares (a shell's terminal, a supervisor's
// pipe); opening it anew through /proc gives the agent a description of its own.
int reopen_non_blocking(int fd) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

}  // namespace

StdoutWriter::StdoutWriter(int fd) : lines_(fd, LineWriter::Call::write) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISREG(status.st_mode)) return;
  if (S_ISSOCK(status.st_mode)) {
    lines_ = LineWriter(fd, LineWriter::Call::send);
    return;
  }
  // Where the reopen is refused (no /proc, a pipe of another user), lines are written to `fd`
  // as they always were: losing every line would be worse than a writer that may wait.
  own_fd_ = core::UniqueFd(reopen_non_blocking(fd));
  if (own_fd_.get() >= 0) lines_ = LineWriter(own_fd_.get(), LineWriter::Call::write);
}

}  // namespace vx::log
