#pragma once
// Writes whole lines to a descriptor that is never allowed to make the logger wait: the syslog
// socket, or standard output when it is a pipe, socket or terminal. On a full descriptor a line
// is dropped rather than waited for. A stream may take part of a line; the rest of that one line
// is kept and sent first at the next write, so that the reader never sees two lines run together.
// While that rest cannot be sent, new lines are dropped. Owned by one writer and called under the
// logger's lock; the descriptor is not owned.
#include <cstddef>
#include <string>
#include <string_view>

namespace vx::log {

class LineWriter {
 public:
  // How bytes are handed to the descriptor: send(2) for sockets (which then need not be
  // non-blocking themselves), write(2) for anything else.
  enum class Call { send, write };

  enum class Outcome {
    written,  // the line went out, or its first part did and the rest waits
    dropped,  // the descriptor is full: the line is lost, the descriptor is still good
    failed,   // the descriptor refused (reader gone, not connected): errno tells why
  };

  // The most that is kept of a partly written line; a longer rest is cut to this size and still
  // ends with its line feed.
  static constexpr std::size_t kMaxRestBytes = std::size_t{64} * 1024;

  LineWriter(int fd, Call call) : fd_(fd), call_(call) {}

  Outcome write(std::string_view line);

 private:
  // Bytes taken; -1 with errno set when none were.
  long put(std::string_view bytes) const;

  int fd_;
  Call call_;
  std::string rest_;  // what the descriptor has not yet taken of the last line
};

}  // namespace vx::log
