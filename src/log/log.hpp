#pragma once
// The agent's logger: five severities, no filtering, every line prefixed with the base name and
// line of the code that logged. Lines go to the local syslog socket (facility 5, BSD form) or,
// when the agent runs with --logstdout, to standard output.
//
// Formatted forms take Go-style verbs (see core/gofmt.hpp):
//   log::errorf("Invalid URL %s: %v", url, err);
// Unformatted forms join their operands like Go's Sprint (a space only between two non-texts):
//   log::error("Failed to read config file", err);
// The call site is captured by the first parameter's default arguments, so no macros are needed.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/gofmt.hpp"

namespace vx::log {

enum class Severity : int { error = 3, warning = 4, notice = 5, info = 6, debug = 7 };

struct Site {
  const char* file;
  int line;
};

// A format text (or, for the unformatted forms, the first operand) and where it was written.
struct At {
  template <class S>
  requires std::is_convertible_v<const S&, std::string_view> At(
      const S& text,  // NOLINT(google-explicit-constructor): every logging call converts here
      const char* file = __builtin_FILE(), int line = __builtin_LINE())
      : text(text), site{file, line} {}
  std::string_view text;
  Site site;
};

struct StdoutOptions {
  // Printed before the caller's position: start-up passes "Vx-Agent ".
  std::string prefix;
  // The fallback logger used when syslog cannot be reached also stamps date and time.
  bool timestamps = false;
};

// Where the syslog writer connects, and the pause between its three attempts. The agent passes
// the socket under its root directory; tests point it at a socket of their own.
struct SyslogOptions {
  std::string socket_path = "/dev/log";
  std::chrono::milliseconds retry_delay{1000};
};

// Sets up logging once, before any other task exists: the pauses between attempts block. With
// `to_stdout` no syslog connection is attempted; otherwise syslog is tried three times, then
// standard output with date and time, after a complaint on standard error. `module_name` is the
// syslog tag. With `split_log_lines` texts over 200 bytes are cut into framed pieces.
// Calling it again replaces the previous set-up.
void init_logger(std::string_view module_name, std::optional<StdoutOptions> to_stdout,
                 bool split_log_lines);
void init_logger(std::string_view module_name, std::optional<StdoutOptions> to_stdout,
                 bool split_log_lines, const SyslogOptions& syslog);

// Writes one line as it is. Used by the forms below and by the VPN modules' adapter. Safe from any
// thread; never throws; never waits on syslog or standard output. A line written before
// init_logger, or that its destination cannot take at once, is lost.
void write(Severity severity, Site site, std::string_view text) noexcept;

template <class... A>
void errorf(At f, const A&... args) {
  write(Severity::error, f.site, core::gofmt(f.text, args...));
}
template <class... A>
void warningf(At f, const A&... args) {
  write(Severity::warning, f.site, core::gofmt(f.text, args...));
}
template <class... A>
void noticef(At f, const A&... args) {
  write(Severity::notice, f.site, core::gofmt(f.text, args...));
}
template <class... A>
void infof(At f, const A&... args) {
  write(Severity::info, f.site, core::gofmt(f.text, args...));
}
template <class... A>
void debugf(At f, const A&... args) {
  write(Severity::debug, f.site, core::gofmt(f.text, args...));
}

template <class... A>
void error(At first, const A&... rest) {
  write(Severity::error, first.site, core::gojoin(first.text, rest...));
}
template <class... A>
void warning(At first, const A&... rest) {
  write(Severity::warning, first.site, core::gojoin(first.text, rest...));
}
template <class... A>
void notice(At first, const A&... rest) {
  write(Severity::notice, first.site, core::gojoin(first.text, rest...));
}
template <class... A>
void info(At first, const A&... rest) {
  write(Severity::info, first.site, core::gojoin(first.text, rest...));
}
template <class... A>
void debug(At first, const A&... rest) {
  write(Severity::debug, first.site, core::gojoin(first.text, rest...));
}

}  // namespace vx::log
