#include "fake_syslog.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace vx::log::testing {
namespace {

constexpr timeval kWaitLimit{.tv_sec = 5, .tv_usec = 0};

}  // namespace

FakeSyslog::FakeSyslog(Kind kind) : kind_(kind) {
  std::string templ = (std::filesystem::temp_directory_path() / "vx-log-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = templ;
  path_ = dir_ + "/log";
  bind_socket();
}

FakeSyslog::~FakeSyslog() {
  if (connection_ >= 0) ::close(connection_);
  ::close(fd_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void FakeSyslog::bind_socket() {
  const int type = kind_ == Kind::datagram ? SOCK_DGRAM : SOCK_STREAM;
  fd_ = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      (kind_ == Kind::stream && ::listen(fd_, 4) != 0)) {
    throw std::runtime_error(std::string("cannot bind fake syslog: ") + std::strerror(errno));
  }
  // Bounds receive() and, on the listening socket, the wait for the logger to connect.
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &kWaitLimit, sizeof kWaitLimit);
}

void FakeSyslog::restart() {
  if (connection_ >= 0) ::close(connection_);
  connection_ = -1;
  buffer_.clear();
  ::close(fd_);
  std::filesystem::remove(path_);
  bind_socket();
}

int FakeSyslog::reading_fd() {
  if (kind_ == Kind::datagram) return fd_;
  if (connection_ < 0) {
    connection_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection_ < 0) throw std::runtime_error("the logger did not connect to the fake syslog");
    ::setsockopt(connection_, SOL_SOCKET, SO_RCVTIMEO, &kWaitLimit, sizeof kWaitLimit);
  }
  return connection_;
}

bool FakeSyslog::read_stream(int flags) {
  std::array<char, 65536> chunk{};
  const ssize_t size = ::recv(reading_fd(), chunk.data(), chunk.size(), flags);
  if (size <= 0) return false;
  buffer_.append(chunk.data(), static_cast<std::size_t>(size));
  return true;
}

std::optional<std::string> FakeSyslog::buffered_line() {
  const auto end = buffer_.find('\n');
  if (end == std::string::npos) return std::nullopt;
  std::string line = buffer_.substr(0, end + 1);
  buffer_.erase(0, end + 1);
  return line;
}

std::optional<std::string> FakeSyslog::receive() {
  if (kind_ == Kind::stream) {
    auto line = buffered_line();
    while (!line && read_stream(0)) line = buffered_line();
    return line;
  }
  std::array<char, 8192> buffer{};
  const ssize_t size = ::recv(fd_, buffer.data(), buffer.size(), 0);
  if (size < 0) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(size));
}

std::vector<std::string> FakeSyslog::drain() {
  std::vector<std::string> lines;
  if (kind_ == Kind::stream) {
    while (read_stream(MSG_DONTWAIT)) {
    }
    while (auto line = buffered_line()) lines.push_back(std::move(*line));
    return lines;
  }
  while (!empty()) lines.push_back(receive().value_or(""));
  return lines;
}

bool FakeSyslog::empty() {
  if (kind_ == Kind::stream) {
    read_stream(MSG_DONTWAIT);
    return buffer_.find('\n') == std::string::npos;
  }
  char byte = 0;
  return ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK) < 0;
}

}  // namespace vx::log::testing
