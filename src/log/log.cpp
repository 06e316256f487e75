// The process-wide logger: set up once by init_logger, then used by every thread. One mutex
// guards the set-up and every write, so lines never interleave and the blocking pool may log.
// Nothing under it waits: the writers drop a line their descriptor cannot take at once.
#include "log/log.hpp"

#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "log/line_format.hpp"
#include "log/split_text.hpp"
#include "log/stdout_writer.hpp"
#include "log/syslog_writer.hpp"
#include "log/test_sink.hpp"

namespace vx::log {
namespace {

constexpr int kSyslogAttempts = 3;

struct StdoutTarget {
  StdoutOptions options;
  StdoutWriter writer;
};

struct Sink {
  std::optional<SyslogWriter> syslog;
  std::optional<StdoutTarget> to_stdout;
  bool split = false;
};

std::mutex sink_mutex;
Sink sink;  // guarded by sink_mutex

void write_line(Sink& target, Severity severity, Site site, std::string_view text) {
  if (TestSink::catch_line(severity, text)) return;
  if (target.syslog) {
    target.syslog->write(severity, position_prefix(site).append(text));
  } else if (target.to_stdout) {
    target.to_stdout->writer.write(stdout_line(target.to_stdout->options, local_now(), site, text));
  }
}

Expected<SyslogWriter> open_syslog(std::string_view tag, const SyslogOptions& options) {
  auto writer = SyslogWriter::open(options.socket_path, std::string(tag));
  for (int attempt = 1; !writer && attempt < kSyslogAttempts; ++attempt) {
    std::this_thread::sleep_for(options.retry_delay);
    writer = SyslogWriter::open(options.socket_path, std::string(tag));
  }
  return writer;
}

}  // namespace

void init_logger(std::string_view module_name, std::optional<StdoutOptions> to_stdout,
                 bool split_log_lines) {
  init_logger(module_name, std::move(to_stdout), split_log_lines, SyslogOptions{});
}

void init_logger(std::string_view module_name, std::optional<StdoutOptions> to_stdout,
                 bool split_log_lines, const SyslogOptions& syslog) {
  Sink configured{.split = split_log_lines};
  if (to_stdout) {
    configured.to_stdout = StdoutTarget{std::move(*to_stdout), StdoutWriter()};
  } else if (auto writer = open_syslog(module_name, syslog)) {
    configured.syslog = std::move(*writer);
  } else {
    const std::string complaint =
        date_time_prefix(local_now()) +
        core::gofmt("Failed to create a new logger: %v\n", writer.error());
    std::fputs(complaint.c_str(), stderr);
    std::fflush(stderr);
    configured.to_stdout = StdoutTarget{{std::string(module_name), true}, StdoutWriter()};
  }
  const std::lock_guard lock(sink_mutex);
  sink = std::move(configured);
}

void write(Severity severity, Site site, std::string_view text) noexcept {
  try {
    const std::lock_guard lock(sink_mutex);
    if (sink.split && text.size() > kSplitPieceBytes) {
      for (const auto& line : split_text(text)) write_line(sink, severity, site, line);
    } else {
      write_line(sink, severity, site, text);
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): a line that cannot be built is lost, not fatal
  }
}

}  // namespace vx::log
