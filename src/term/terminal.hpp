#pragma once
// The login program on a pseudo-terminal of its own. Reads and writes go to the master side
// through the event loop, never blocking it; the program leads a new session whose controlling
// terminal is the slave side.
//
// One reader and one writer at a time, both on the loop thread. close() kills the program's
// process group and closes the master side, which ends a pending read or write; the program is
// reaped by wait() or, when nobody waits, by the process runner.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/process.hpp"

namespace vx::term {

namespace asio = boost::asio;

class Terminal {
 public:
  virtual ~Terminal() = default;

  virtual void close() = 0;
  // Up to `max` bytes of output, as soon as any are there; fails once the program and every
  // holder of the slave side are gone, or after close().
  virtual asio::awaitable<Expected<std::string>> read(std::size_t max) = 0;
  virtual Expected<void> set_size(std::uint16_t columns, std::uint16_t rows) = 0;
  // How the program ended.
  virtual asio::awaitable<Expected<core::ExitStatus>> wait() = 0;
  virtual asio::awaitable<Expected<void>> write(std::string bytes) = 0;
  // What the terminal takes of `bytes` at once, without waiting: how many bytes, 0 when it takes
  // none now. Not while a write() is under way, which it would overtake.
  virtual Expected<std::size_t> write_now(std::string_view bytes) = 0;
};

struct TerminalSpec {
  std::string program;
  std::vector<std::string> args;
  // The whole environment of the program.
  std::vector<std::string> env;
  std::uint16_t rows = 0;
  std::uint16_t columns = 0;
};

Expected<std::shared_ptr<Terminal>> start_terminal(const asio::any_io_executor& executor,
                                                   const TerminalSpec& spec);

}  // namespace vx::term
