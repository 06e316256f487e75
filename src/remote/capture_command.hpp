#pragma once
// A packet capture as the cloud asks for it: the command list "tcpdump <interface> <seconds>
// [extra arguments...]", and the limits and file name the capture gets. Pure; the capture service
// runs what this describes.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace vx::remote {

// Below this much free space in the log file system no capture starts.
inline constexpr std::uint64_t kMinCaptureFreeSpace = 1048576;
// A capture may take 5 percent of the free space, and never more than this.
inline constexpr std::uint64_t kMaxCaptureSize = 52428800;

struct CaptureCommand {
  std::string program;
  std::string interface;
  std::int64_t duration_seconds = 0;
  // The words of the elements after the duration, split at blanks; passed to the capture
  // program after the file, one argument each.
  std::vector<std::string> extra_args;
};

// Fails with "failed to parse remote command" for fewer than three elements, with the parse
// error of an unreadable duration, and with check_capture_args()'s refusal.
Expected<CaptureCommand> parse_capture_command(const std::vector<std::string>& list);

// The extra arguments come from the cloud and go to a program running as root. Those that would
// make it run another program (-z), read or write files other than the capture file (-w, -r, -F,
// -V, -E, -m), change user (-Z) or rotate files (-C, -G, -W) are refused, alone, in a group of
// short options ("-nw") or in their long form, abbreviations included ("--relinquish"). Filter
// expressions and display options pass.
Expected<void> check_capture_args(const std::vector<std::string>& args);

// 5 percent of `free_bytes`, at most kMaxCaptureSize; "not enough memory" below
// kMinCaptureFreeSpace.
Expected<std::uint64_t> capture_size_limit(std::uint64_t free_bytes);

// "capture_log_2024-03-05_07-08-09.pcap" for that local time.
std::string capture_file_name(const std::tm& local_time);

// Whether a log directory entry is a capture file of ours.
bool is_capture_file(const std::string& name);

}  // namespace vx::remote
