#pragma once
// Lets a test read what the code under test logs, line by line, with its severity:
//
//   log::TestSink logged;
//   parse(report);
//   EXPECT_THAT(logged.lines(), Contains(log::LogLine{log::Severity::error, "Unable to parse"}));
//
// While a TestSink is alive every line goes to it instead of syslog or standard output, whether
// or not init_logger was called; lines from any thread are caught. Sinks nest: the innermost one
// catches, and destroying it (in reverse order of creation) gives the lines back to the one before.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.hpp"

namespace vx::log {

struct LogLine {
  Severity severity;
  std::string text;  // as logged: without the caller's position or a line feed of its own

  friend bool operator==(const LogLine&, const LogLine&) = default;
  friend std::ostream& operator<<(std::ostream& out, const LogLine& line) {
    return out << '<' << static_cast<int>(line.severity) << "> " << line.text;
  }
};

class TestSink {
 public:
  TestSink();
  ~TestSink();
  TestSink(const TestSink&) = delete;
  TestSink& operator=(const TestSink&) = delete;

  // Every line caught so far, in order.
  std::vector<LogLine> lines() const;
  // The texts caught so far, each followed by a line feed, as the lines read on standard output
  // without their prefixes.
  std::string text() const;

  // Hands a line to the innermost live sink; false when there is none. Called by the logger.
  static bool catch_line(Severity severity, std::string_view text);

 private:
  // Declared first: lines may arrive as soon as the sink is installed.
  std::vector<LogLine> lines_;
  TestSink* outer_;
};

}  // namespace vx::log
