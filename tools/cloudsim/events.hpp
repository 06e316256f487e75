#pragma once
// vx-cloud's output: one line per event on standard output, flushed at once, so that a test or a
// script reading the pipe sees each event as it happens.
//
// A line is a keyword followed by fields separated by single spaces. Every field but the last is
// a word (see word()); the last may be a JSON text or a free-form reason. README.md lists the
// lines.
#include <cstdio>
#include <string>
#include <string_view>

namespace vx::cloudsim {

class EventLog {
 public:
  explicit EventLog(std::FILE* out) : out_(out) {}

  // Writes the line and flushes. Line breaks inside it become spaces: one event, one line.
  void emit(std::string_view line);
  void error(std::string_view text);
  // While a shell owns the operator's terminal, lines wait; release() writes them.
  void hold() { held_ = true; }
  void release();

 private:
  std::FILE* out_;
  bool held_ = false;
  std::string waiting_;
};

// Makes any text one word: the empty text becomes "-"; spaces, control characters, '%' and a
// lone "-" are percent-encoded (%20, %25, %2D), so a reader splits on spaces and decodes.
std::string word(std::string_view text);
// The text a word stands for, so that the operator can type back any name vx-cloud printed. A
// '%' not followed by two hexadecimal digits stands for itself.
std::string unword(std::string_view word);

}  // namespace vx::cloudsim
