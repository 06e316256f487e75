#include "log/line_writer.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vx::log {
namespace {

bool would_block(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

long LineWriter::put(std::string_view bytes) const {
  for (;;) {
    // MSG_NOSIGNAL: a reader that went away must not raise SIGPIPE in the agent.
    const ssize_t taken = call_ == Call::send
                              ? ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                              : ::write(fd_, bytes.data(), bytes.size());
    if (taken >= 0 || errno != EINTR) return taken;
  }
}

LineWriter::Outcome LineWriter::write(std::string_view line) {
  if (!rest_.empty()) {
    const long taken = put(rest_);
    if (taken < 0) {
      if (would_block(errno)) return Outcome::dropped;
      rest_.clear();
      return Outcome::failed;
    }
    rest_.erase(0, static_cast<std::size_t>(taken));
    if (!rest_.empty()) return Outcome::dropped;
  }

  const long taken = put(line);
  if (taken < 0) return would_block(errno) ? Outcome::dropped : Outcome::failed;
  line.remove_prefix(static_cast<std::size_t>(taken));
  if (line.size() > kMaxRestBytes) {
    rest_.assign(line.substr(0, kMaxRestBytes - 1)).push_back('\n');
  } else {
    rest_.assign(line);
  }
  return Outcome::written;
}

}  // namespace vx::log
