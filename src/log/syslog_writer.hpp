#pragma once
// Writer to the local syslog service over its unix socket (datagrams, or a stream where the
// service listens that way), in the traditional BSD line form. Owned by the logger, which
// serialises the calls. It never waits for the service: a stopped or slow syslog daemon must not
// hold up the agent, so a line the socket cannot take at once is lost.
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/unique_fd.hpp"
#include "log/line_writer.hpp"
#include "log/log.hpp"

namespace vx::log {

class SyslogWriter {
 public:
  // Connects to `socket_path`; `tag` names the agent in every line.
  static Expected<SyslogWriter> open(std::string socket_path, std::string tag);

  // Sends one line. When the service has gone away (restarted), connects once more and resends;
  // if that fails too the line is lost. A full socket loses the line without reconnecting.
  void write(Severity severity, std::string_view message);

 private:
  SyslogWriter(std::string socket_path, std::string tag);
  Expected<void> connect();
  LineWriter::Outcome send(std::string_view line);
  void close();

  std::string socket_path_;
  std::string tag_;
  core::UniqueFd fd_{-1};
  // Keeps a stream socket's framing; a new connection starts with none of the old one's rest.
  std::optional<LineWriter> lines_;
};

}  // namespace vx::log
