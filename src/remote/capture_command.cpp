#include "remote/capture_command.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/go_number.hpp"
#include "core/gofmt.hpp"
#include "remote/errors.hpp"

namespace vx::remote {

namespace {

constexpr std::size_t kCaptureWords = 3;
constexpr std::string_view kFilePrefix = "capture_log_";
constexpr std::string_view kFileSuffix = ".pcap";

// Short options that run a program, use other files, change user or rotate files.
constexpr std::string_view kRefusedShortOptions = "zZwrFCGWVEm";
// Short options that take a value; the rest of their group is that value.
constexpr std::string_view kValueShortOptions = "BcCEFGijmMQrsTVwWyzZ";
// The long forms of the refused options. The capture program takes any unambiguous
// abbreviation of a long option, so a prefix of one of these is refused too.
constexpr std::array<std::string_view, 1> kRefusedLongOptions = {"relinquish-privileges"};

bool refused_long_option(std::string_view arg) {
  std::string_view name = arg.substr(2);
  name = name.substr(0, name.find('='));
  if (name.empty()) return false;  // "--" ends the options
  return std::any_of(kRefusedLongOptions.begin(), kRefusedLongOptions.end(),
                     [name](std::string_view option) { return option.starts_with(name); });
}

bool refused_short_group(std::string_view arg) {
  for (const char option : arg.substr(1)) {
    if (kRefusedShortOptions.find(option) != std::string_view::npos) return true;
    if (kValueShortOptions.find(option) != std::string_view::npos) return false;
  }
  return false;
}

bool refused(std::string_view arg) {
  if (arg.starts_with("--")) return refused_long_option(arg);
  if (arg.starts_with('-')) return refused_short_group(arg);
  return false;
}

}  // namespace

Expected<CaptureCommand> parse_capture_command(const std::vector<std::string>& list) {
  if (list.size() < kCaptureWords) return fail(std::string(kErrInvalidCommand));
  CaptureCommand command;
  command.program = list[0];
  command.interface = list[1];
  // The extra elements count as blank-separated words, however the cloud grouped them.
  for (auto word = list.begin() + kCaptureWords; word != list.end(); ++word) {
    for (std::string_view rest = *word; !rest.empty();) {
      const auto blank = rest.find(' ');
      if (blank != 0) command.extra_args.emplace_back(rest.substr(0, blank));
      rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
  }
  auto duration = core::parse_int(list[2]);
  if (!duration) return tl::unexpected(duration.error());
  command.duration_seconds = *duration;
  if (auto checked = check_capture_args(command.extra_args); !checked) {
    return tl::unexpected(checked.error());
  }
  return command;
}

Expected<void> check_capture_args(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (refused(arg)) {
      return fail(core::gofmt(
          "capture argument %q is not allowed: it would run a program, use a file other than "
          "the capture file, change user or rotate files",
          arg));
    }
  }
  return {};
}

Expected<std::uint64_t> capture_size_limit(std::uint64_t free_bytes) {
  if (free_bytes < kMinCaptureFreeSpace) return fail(std::string(kErrNotEnoughMem));
  return std::min(free_bytes * 5 / 100, kMaxCaptureSize);
}

std::string capture_file_name(const std::tm& local_time) {
  return core::gofmt("%s%d-%02d-%02d_%02d-%02d-%02d%s", kFilePrefix, local_time.tm_year + 1900,
                     local_time.tm_mon + 1, local_time.tm_mday, local_time.tm_hour,
                     local_time.tm_min, local_time.tm_sec, kFileSuffix);
}

bool is_capture_file(const std::string& name) {
  return name.starts_with(kFilePrefix) && name.ends_with(kFileSuffix);
}

}  // namespace vx::remote
