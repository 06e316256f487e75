#pragma once
// A stand-in for the syslog service: a unix datagram socket in a private temporary directory that
// collects the lines the logger sends.
#include <optional>
#include <string>

namespace vx::log::testing {

class FakeSyslog {
 public:
  FakeSyslog();
  ~FakeSyslog();
  FakeSyslog(const FakeSyslog&) = delete;
  FakeSyslog& operator=(const FakeSyslog&) = delete;

  const std::string& path() const { return path_; }

  // The next line, waiting a few seconds at most so that a missing line fails instead of hanging.
  std::optional<std::string> receive();
  // True when no line is waiting.
  bool empty();
  // Closes the socket and binds a new one at the same path, as a restarted service does.
  void restart();

 private:
  void bind_socket();

  std::string dir_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace vx::log::testing
