#include "log/test_sink.hpp"

#include <mutex>
#include <utility>

namespace vx::log {
namespace {

// Guards `innermost` and the lines of every sink: tests read while pool threads log.
std::mutex sinks_mutex;
TestSink* innermost = nullptr;

// Makes `sink` the innermost; returns the one it hides.
TestSink* install(TestSink* sink) {
  const std::lock_guard lock(sinks_mutex);
  return std::exchange(innermost, sink);
}

}  // namespace

TestSink::TestSink() : outer_(install(this)) {}

TestSink::~TestSink() {
  const std::lock_guard lock(sinks_mutex);
  innermost = outer_;
}

std::vector<LogLine> TestSink::lines() const {
  const std::lock_guard lock(sinks_mutex);
  return lines_;
}

std::string TestSink::text() const {
  std::string joined;
  for (const auto& line : lines()) joined.append(line.text).push_back('\n');
  return joined;
}

bool TestSink::catch_line(Severity severity, std::string_view text) {
  const std::lock_guard lock(sinks_mutex);
  if (innermost == nullptr) return false;
  innermost->lines_.push_back({severity, std::string(text)});
  return true;
}

}  // namespace vx::log
