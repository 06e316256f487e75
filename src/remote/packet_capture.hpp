#pragma once
// Bounded packet captures: the capture program (tcpdump) writes to a file in the gateway's log
// directory named after its start time, limited in duration (given by the cloud) and in size (5
// percent of the log file system's free space, at most 50 MiB). The file stays for the cloud to
// fetch through the file streaming; latest_capture_file() names it.
//
// One capture at a time: the check that none is running and the start are one step on the loop,
// so two requests arriving together cannot both start one. A capture program writing into the log
// directory that the agent did not start (one left by an earlier run of the agent) counts as
// running too; captures of other people into other places do not. Each capture removes one earlier
// capture file before it starts, and its program is stopped by its own process id, never by name.
//
// Start-up makes the one service and lends it to the remote command handler (which runs
// captures) and the file streaming (which reads the latest name). Everything runs on the loop.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/offload.hpp"
#include "core/timing.hpp"

namespace vx::remote {

// One report of a capture, with the status map the cloud is sent: "status" FAILED,
// IN_PROGRESS or COMPLETED, "error" and "message".
struct CaptureStatus {
  std::string status;
  std::string error;
  std::string message;
};

// The status map, with the keys in the order the cloud has always seen them.
boost::json::object status_map(const CaptureStatus& status);

// Called with each report, on the capture's task, which waits until it returns.
using StatusReport = std::function<boost::asio::awaitable<void>(CaptureStatus)>;

class PacketCapture {
 public:
  virtual ~PacketCapture() = default;

  // Runs the capture of the command list "tcpdump <interface> <seconds> [args...]" to its end.
  // Reports FAILED when it cannot start (and nothing else), else IN_PROGRESS once the program
  // runs and COMPLETED when a limit stopped it; a program that ends by itself before that with
  // a failure is reported FAILED with its exit status.
  virtual boost::asio::awaitable<void> run(std::vector<std::string> list, StatusReport report) = 0;

  // The file name (without directory) of the most recently configured capture; empty before
  // the first.
  virtual const std::string& latest_capture_file() const = 0;
};

// What the service needs of the gateway; the last two are replaced in tests.
struct CaptureSettings {
  std::string logs_dir;
  core::Timing timing;
  // Bytes of the file system holding `logs_dir` available to unprivileged users.
  std::function<Expected<std::uint64_t>(const std::string& path)> free_space;
  // Whether a process of the capture program `program` writes into `dir`; an error means the
  // process table could not be read.
  std::function<Expected<bool>(const std::string& program, const std::string& dir)> capture_running;
};

// The real free space and process table.
Expected<std::uint64_t> filesystem_free_space(const std::string& path);
Expected<bool> capture_running_into(const std::string& program, const std::string& dir);

// `pool` runs the directory and process table scans and must outlive the service.
std::unique_ptr<PacketCapture> make_packet_capture(boost::asio::any_io_executor executor,
                                                   core::BlockingPool& pool,
                                                   CaptureSettings settings);

}  // namespace vx::remote
