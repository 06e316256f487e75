#pragma once
// A stand-in for the syslog service: a unix socket in a private temporary directory that collects
// the lines the logger sends, as datagrams (as syslog services listen) or over a stream.
#include <optional>
#include <string>
#include <vector>

namespace vx::log::testing {

class FakeSyslog {
 public:
  enum class Kind { datagram, stream };

  explicit FakeSyslog(Kind kind = Kind::datagram);
  ~FakeSyslog();
  FakeSyslog(const FakeSyslog&) = delete;
  FakeSyslog& operator=(const FakeSyslog&) = delete;

  const std::string& path() const { return path_; }

  // The next line, waiting a few seconds at most so that a missing line fails instead of hanging.
  std::optional<std::string> receive();
  // Every whole line waiting now, without waiting for more; of a stream, a line not yet finished
  // stays for later.
  std::vector<std::string> drain();
  // True when no whole line is waiting.
  bool empty();
  // Closes the socket and binds a new one at the same path, as a restarted service does.
  void restart();

 private:
  void bind_socket();
  // The socket lines arrive on: the datagram socket, or the logger's stream connection.
  int reading_fd();
  // Moves what the stream has to the buffer; false when nothing came.
  bool read_stream(int flags);
  std::optional<std::string> buffered_line();

  Kind kind_;
  std::string dir_;
  std::string path_;
  int fd_ = -1;
  int connection_ = -1;  // stream only
  std::string buffer_;   // stream bytes not yet taken as lines
};

}  // namespace vx::log::testing
