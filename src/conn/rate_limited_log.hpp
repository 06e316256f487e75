#pragma once
// Lines that would otherwise repeat every few seconds while the server is unreachable are written
// at most once per interval, keyed by their format text (not the formatted line): "FAILED to
// connect to server: %v" appears once an hour whatever the error.
#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "core/gofmt.hpp"
#include "log/log.hpp"

namespace vx::conn {

class RateLimitedLog {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RateLimitedLog(Clock::duration interval) : interval_(interval) {}

  // True when a line with this format text may be written now; records the time if so.
  bool due(std::string_view format, Clock::time_point now = Clock::now());

  template <class... A>
  void errorf(log::At format, const A&... args) {
    if (due(format.text))
      log::write(log::Severity::error, format.site, core::gofmt(format.text, args...));
  }
  template <class... A>
  void noticef(log::At format, const A&... args) {
    if (due(format.text))
      log::write(log::Severity::notice, format.site, core::gofmt(format.text, args...));
  }
  void error(log::At text) {
    if (due(text.text)) log::write(log::Severity::error, text.site, text.text);
  }

 private:
  Clock::duration interval_;
  std::map<std::string, Clock::time_point, std::less<>> last_written_;
};

}  // namespace vx::conn
