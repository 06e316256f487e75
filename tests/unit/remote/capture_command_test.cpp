#include "remote/capture_command.hpp"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace vx::remote {
namespace {

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) out += "[" + word + "]";
  return out;
}

TEST(CaptureCommandTest, ListsGiveInterfaceDurationAndExtraWords) {
  struct Case {
    std::vector<std::string> list;
    std::string interface_duration_args_or_error;
  };
  const std::vector<Case> cases = {
      {{"tcpdump", "eth0", "60"}, "eth0 60 "},
      {{"tcpdump", "eth0", "30", "port", "80"}, "eth0 30 [port][80]"},
      {{"tcpdump", "lo", "3", "port 80  and", "-nn"}, "lo 3 [port][80][and][-nn]"},
      {{"tcpdump", "eth0"}, "failed to parse remote command"},
      {{"tcpdump"}, "failed to parse remote command"},
      {{"tcpdump", "eth0", "abc"}, R"(strconv.ParseInt: parsing "abc": invalid syntax)"},
      {{"tcpdump", "eth0", "10", "-w", "/etc/passwd"},
       R"(capture argument "-w" is not allowed: it would run a program, use a file other than )"
       "the capture file, change user or rotate files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.list));
    const auto command = parse_capture_command(c.list);
    EXPECT_EQ(command ? command->interface + " " + std::to_string(command->duration_seconds) + " " +
                            joined(command->extra_args)
                      : command.error().message(),
              c.interface_duration_args_or_error);
  }
}

TEST(CaptureCommandTest, ArgumentsThatRunProgramsUseFilesOrChangeUserAreRefused) {
  const std::vector<std::string> refused = {
      "-z",
      "-Z",
      "-w",
      "-r",
      "-F",
      "-C",
      "-G",
      "-W",
      "-V",
      "-E",
      "-m",
      // In a group of short options, or with the value attached.
      "-nw",
      "-vvZ",
      "-nnr/tmp/x.pcap",
      "-wfile",
      "-Uz",
      "-lC1",
      // The long form and any abbreviation the program would take for it.
      "--relinquish-privileges=root",
      "--relinquish-privileges",
      "--relinq",
      "--r",
  };
  for (const auto& arg : refused) {
    SCOPED_TRACE(arg);
    EXPECT_FALSE(check_capture_args({"port", "80", arg}));
  }
  const std::vector<std::string> allowed = {
      "port",
      "80",
      "and",
      "not",
      "host",
      "10.0.0.1",
      "tcp[13]&2!=0",
      "-n",
      "-nn",
      "-vvv",
      "-e",
      "-tttt",
      "-X",
      "-A",
      "-q",
      "-U",
      "-l",
      "-c",
      "100",
      "-s",
      "96",
      // A value taken by an option is not more options.
      "-s0",
      "-iw",
      "-c5",
      "--count",
      "--number",
      "--print",
      "--immediate-mode",
      "--",
      "-",
      "--snapshot-length=96",
      "--time-stamp-precision=nano",
  };
  EXPECT_TRUE(check_capture_args(allowed)) << check_capture_args(allowed).error().message();
  EXPECT_TRUE(check_capture_args({}));
}

TEST(CaptureCommandTest, SizeLimitIsFivePercentOfFreeSpaceWithinBounds) {
  struct Case {
    std::uint64_t free_bytes;
    std::string limit_or_error;
  };
  const std::vector<Case> cases = {
      {std::uint64_t{900} * 1024, "not enough memory"},
      {1048575, "not enough memory"},
      {1048576, "52428"},
      {std::uint64_t{100} * 1024 * 1024, "5242880"},
      {std::uint64_t{2} * 1024 * 1024 * 1024, "52428800"},
      {std::uint64_t{1} << 62, "52428800"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.free_bytes);
    const auto limit = capture_size_limit(c.free_bytes);
    EXPECT_EQ(limit ? std::to_string(*limit) : limit.error().message(), c.limit_or_error);
  }
}

TEST(CaptureCommandTest, FileNamesFromLocalTime) {
  std::tm when{};
  std::istringstream("2024-03-05 07:08:09") >> std::get_time(&when, "%Y-%m-%d %H:%M:%S");
  EXPECT_EQ(capture_file_name(when), "capture_log_2024-03-05_07-08-09.pcap");
  EXPECT_TRUE(is_capture_file("capture_log_2024-01-01_00-00-00.pcap"));
  EXPECT_FALSE(is_capture_file("messages"));
  EXPECT_FALSE(is_capture_file("capture_log_2024-01-01_00-00-00.pcap.gz"));
}

}  // namespace
}  // namespace vx::remote
