#include "tunnel/process_check.hpp"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <string>

#include "core/dir_names.hpp"
#include "core/file_reader.hpp"
#include "log/log.hpp"

namespace vx::tunnel {
namespace {

// The name line and a little more is all that is wanted from a status file.
constexpr std::size_t kStatusLimit = std::size_t{64} * 1024;
// "Name:" and its tab.
constexpr std::size_t kNameLabel = 6;

std::string_view first_line(std::string_view text) {
  return text.substr(0, text.find('\n'));
}

// A process that has exited stays in the table as a zombie until its parent reaps it: the
// bridge's daemon, stopped a moment ago, is still listed then but no longer runs.
bool has_exited(std::string_view status) {
  constexpr std::string_view kState = "\nState:\t";
  const auto at = status.find(kState);
  if (at == std::string_view::npos || at + kState.size() >= status.size()) return false;
  const char state = status[at + kState.size()];
  return state == 'Z' || state == 'X';
}

}  // namespace

bool is_process_running(std::string_view name, const std::string& proc_dir) {
  auto names = core::dir_names(proc_dir);
  if (!names) return false;
  for (const auto& entry : *names) {
    std::string entry_path = proc_dir;
    entry_path += '/';
    entry_path += entry;
    const std::string status_path = entry_path + "/status";
    struct stat info {};
    if (::lstat(entry_path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    if (::stat(status_path.c_str(), &info) != 0) continue;
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), pid);
    if (ec != std::errc() || end != entry.data() + entry.size()) {
      log::error("Failed to get PID from path, error: ",
                 "strconv.Atoi: parsing \"" + entry + "\": invalid syntax");
      continue;
    }
    auto status = core::read_file(status_path, kStatusLimit);
    if (!status) {
      log::errorf("Failed to read from %s: %v", status_path, status.error());
      continue;
    }
    const std::string_view line = first_line(*status);
    if (line.size() < kNameLabel || line.substr(kNameLabel) != name) continue;
    const char* outcome = "alive";
    if (has_exited(*status)) {
      outcome = "dead";
    } else if (::kill(pid, 0) != 0 && errno != EPERM) {
      outcome = errno == ESRCH ? "dead" : "unknown";
    }
    log::debugf("Process %s with PID %d is %s: ", name, pid, outcome);
    return std::string_view(outcome) == "alive";
  }
  return false;
}

}  // namespace vx::tunnel
