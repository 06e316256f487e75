#pragma once
// Where the standard-output logger's lines go. A regular file is written as it comes; a pipe,
// terminal or socket that nobody reads must not stop the agent, so there a line the descriptor
// cannot take at once is lost. Owned by the logger, which serialises the calls.
#include <unistd.h>

#include "core/unique_fd.hpp"
#include "log/line_writer.hpp"

namespace vx::log {

class StdoutWriter {
 public:
  // Picks how to write to `fd` (standard output, or a descriptor of a test) from what it is.
  explicit StdoutWriter(int fd = STDOUT_FILENO);

  void write(std::string_view line) { lines_.write(line); }

 private:
  // A non-blocking descriptor of our own on the same pipe or terminal, or none.
  core::UniqueFd own_fd_{-1};
  LineWriter lines_;
};

}  // namespace vx::log
