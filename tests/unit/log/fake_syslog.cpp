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

FakeSyslog::FakeSyslog() {
  std::string templ = (std::filesystem::temp_directory_path() / "vx-log-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = templ;
  path_ = dir_ + "/log";
  bind_socket();
}

FakeSyslog::~FakeSyslog() {
  ::close(fd_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void FakeSyslog::bind_socket() {
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error(std::string("cannot bind fake syslog: ") + std::strerror(errno));
  }
  const timeval limit{.tv_sec = 5, .tv_usec = 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

void FakeSyslog::restart() {
  ::close(fd_);
  std::filesystem::remove(path_);
  bind_socket();
}

std::optional<std::string> FakeSyslog::receive() {
  std::array<char, 8192> buffer{};
  const ssize_t size = ::recv(fd_, buffer.data(), buffer.size(), 0);
  if (size < 0) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(size));
}

bool FakeSyslog::empty() {
  char byte = 0;
  return ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK) < 0;
}

}  // namespace vx::log::testing
