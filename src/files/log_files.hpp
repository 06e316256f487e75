#pragma once
// The system log files of the logs stream: the rotated files, oldest first, then the current
// one. How many rotated files there are is the setting module/lognumfiles, read at start-up and
// again after every configuration change; a value that is not a number leaves the count as it was.
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>
#include <vector>

#include "cfg/config_file.hpp"
#include "core/paths.hpp"
#include "core/reader.hpp"

namespace vx::files {

// One log file: index -1 is the current log, 0 and above the rotated ones ("messages.<index>").
struct LogFile {
  int index = -1;
  std::string path(const core::Paths& paths) const;
  bool operator==(const LogFile&) const = default;
};

// The number of rotated log files; read and written on the loop thread only.
class LogFileCount {
 public:
  int get() const { return count_; }
  void set(int count) { count_ = count; }

 private:
  int count_ = 0;
};

// Indexes count-1 down to 0, then -1.
std::vector<LogFile> list_log_files(int count);

// Opens the log file on demand; a file that cannot be opened reads as empty.
std::unique_ptr<core::Opener> log_opener(std::string path);

// Reads the count now and registers a configuration handler that reads it again on every event.
boost::asio::awaitable<void> init_log_files(cfg::ConfigFile& config, LogFileCount& count);

}  // namespace vx::files
