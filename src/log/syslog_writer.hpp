#pragma once
// Writer to the local syslog service over its unix socket (datagrams, or a stream where the
// service listens that way), in the traditional BSD line form. Owned by the logger, which
// serialises the calls.
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "log/log.hpp"

namespace vx::log {

class SyslogWriter {
 public:
  // Connects to `socket_path`; `tag` names the agent in every line.
  static Expected<SyslogWriter> open(std::string socket_path, std::string tag);

  SyslogWriter(SyslogWriter&& other) noexcept;
  SyslogWriter& operator=(SyslogWriter&& other) noexcept;
  SyslogWriter(const SyslogWriter&) = delete;
  SyslogWriter& operator=(const SyslogWriter&) = delete;
  ~SyslogWriter();

  // Sends one line. When the service has gone away (restarted), connects once more and resends;
  // if that fails too the line is lost.
  void write(Severity severity, std::string_view message);

 private:
  SyslogWriter(std::string socket_path, std::string tag);
  Expected<void> connect();
  bool send_all(std::string_view line) const;
  void close();

  std::string socket_path_;
  std::string tag_;
  int fd_ = -1;
  int type_ = 0;
};

}  // namespace vx::log
