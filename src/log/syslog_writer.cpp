#include "log/syslog_writer.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/gofmt.hpp"
#include "log/line_format.hpp"

namespace vx::log {
namespace {

// Connects a socket of `type` to `address`; returns the descriptor or -1 with errno set. The
// socket is non-blocking from the start: even connecting to a stream service whose backlog is
// full must not wait.
int connect_socket(int type, const sockaddr_un& address) {
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

}  // namespace

SyslogWriter::SyslogWriter(std::string socket_path, std::string tag)
    : socket_path_(std::move(socket_path)), tag_(std::move(tag)) {}

Expected<SyslogWriter> SyslogWriter::open(std::string socket_path, std::string tag) {
  SyslogWriter writer(std::move(socket_path), std::move(tag));
  if (auto connected = writer.connect(); !connected) return tl::unexpected(connected.error());
  return writer;
}

void SyslogWriter::close() {
  lines_.reset();
  fd_ = core::UniqueFd(-1);
}

Expected<void> SyslogWriter::connect() {
  close();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path_.size() >= sizeof address.sun_path) {
    return fail(core::gofmt("syslog socket path too long: %s", socket_path_));
  }
  std::memcpy(address.sun_path, socket_path_.data(), socket_path_.size());

  // Datagrams first, as syslog services listen; a stream where the socket is of that kind.
  for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
    fd_ = core::UniqueFd(connect_socket(type, address));
    if (fd_.get() >= 0) {
      lines_.emplace(fd_.get(), LineWriter::Call::send);
      return {};
    }
    if (errno != EPROTOTYPE) break;
  }
  return fail(core::gofmt("cannot connect to syslog socket %s: %s", socket_path_,
                          std::string(std::strerror(errno))));
}

LineWriter::Outcome SyslogWriter::send(std::string_view line) {
  return lines_ ? lines_->write(line) : LineWriter::Outcome::failed;
}

void SyslogWriter::write(Severity severity, std::string_view message) {
  const std::string line = syslog_line(severity, local_now(), tag_, ::getpid(), message);
  if (send(line) != LineWriter::Outcome::failed) return;
  if (connect()) send(line);
}

}  // namespace vx::log
