#include "remote/packet_capture.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/dir_names.hpp"
#include "core/process.hpp"
#include "core/scope_exit.hpp"
#include "log/log.hpp"
#include "remote/capture_command.hpp"
#include "remote/errors.hpp"

namespace vx::remote {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kFailedMessage = "Remote command is failed.";
constexpr std::string_view kInProgressMessage = "Remote command is in-progress.";
constexpr std::string_view kCompletedMessage = "Remote command execution is completed.";
// Longer than any capture anybody means, short enough that the timer cannot overflow.
constexpr std::int64_t kLongestCaptureSeconds = std::int64_t{10} * 365 * 24 * 3600;
// Time for the capture program to write out what it buffered after it was asked to stop.
constexpr std::chrono::seconds kStopGrace{5};

CaptureStatus failed(std::string error) {
  return {"FAILED", std::move(error), std::string(kFailedMessage)};
}

std::string local_capture_file_name() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return capture_file_name(local);
}

// Removes the first capture file in name order: at most one per capture.
Expected<void> remove_earlier_capture(const std::string& dir) {
  auto names = core::dir_names(dir);
  if (!names) {
    log::errorf("Error while reading directory :%s", dir);
    return tl::unexpected(names.error());
  }
  const auto first = std::find_if(names->begin(), names->end(), is_capture_file);
  if (first == names->end()) return {};
  std::error_code ec;
  if (!fs::remove(dir + "/" + *first, ec) && ec) return fail(ec.message());
  return {};
}

std::optional<std::uintmax_t> file_size(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  log::debugf("Start: Packet Capture command - fileStat %v", ec ? ec.message() : "<nil>");
  if (ec) return std::nullopt;
  return size;
}

// What a configured capture runs.
struct CaptureConfig {
  CaptureCommand command;
  std::uint64_t size_limit = 0;
  std::string file_path;
};

class CaptureService final : public PacketCapture {
 public:
  CaptureService(asio::any_io_executor executor, core::BlockingPool& pool, CaptureSettings settings)
      : executor_(std::move(executor)), pool_(pool), settings_(std::move(settings)) {}

  asio::awaitable<void> run(std::vector<std::string> list, StatusReport report) override {
    if (capturing_) {
      co_await report(failed(std::string(kErrCommandAlreadyRunning)));
      co_return;
    }
    // Held from the check above, across every wait, until the capture has ended.
    capturing_ = true;
    const core::ScopeExit release([this] { capturing_ = false; });
    auto config = co_await configure(list);
    if (!config) {
      co_await report(failed(config.error().message()));
      co_return;
    }
    log::debugf("Packet Capture command %v and Config: %v", list, config->file_path);
    co_await capture(*config, report);
  }

  const std::string& latest_capture_file() const override { return latest_; }

 private:
  struct Surroundings {
    Expected<bool> other_capture;
    Expected<std::uint64_t> free_space;
  };

  asio::awaitable<Expected<CaptureConfig>> configure(const std::vector<std::string>& list) {
    auto command = parse_capture_command(list);
    if (!command) co_return tl::unexpected(command.error());
    const auto around = co_await core::offload(pool_, [this, program = command->program] {
      return Surroundings{settings_.capture_running(program, settings_.logs_dir),
                          settings_.free_space(settings_.logs_dir)};
    });
    // A process table that cannot be read lets the capture go ahead.
    if (around.other_capture && *around.other_capture) {
      co_return fail(std::string(kErrCommandAlreadyRunning));
    }
    if (!around.free_space) co_return tl::unexpected(around.free_space.error());
    log::debugf("NewPCConfig: Packet Capture command free available filesize(Bytes) %d",
                *around.free_space);
    auto limit = capture_size_limit(*around.free_space);
    if (!limit) co_return tl::unexpected(limit.error());
    latest_ = local_capture_file_name();
    co_return CaptureConfig{std::move(*command), *limit, settings_.logs_dir + "/" + latest_};
  }

  asio::awaitable<void> capture(const CaptureConfig& config, const StatusReport& report) {
    (void)co_await core::offload(
        pool_, [dir = settings_.logs_dir] { return remove_earlier_capture(dir); });
    std::vector<std::string> args{"-i", config.command.interface, "-w", config.file_path};
    args.insert(args.end(), config.command.extra_args.begin(), config.command.extra_args.end());
    auto child = core::start(executor_, config.command.program, args);
    log::debugf("Start: Packet Capture command exec response %v",
                child ? std::string("<nil>") : child.error().message());
    if (!child) {
      co_await report(failed(child.error().message()));
      co_return;
    }
    co_await report({"IN_PROGRESS", "", std::string(kInProgressMessage)});
    auto ended = co_await watch(*child, config);
    if (!ended) ended = co_await stop(*child);
    // The program ended by itself before a limit: a failure is no completed capture.
    if (ended->early && ended->status && !ended->status->success()) {
      co_await report(failed(ended->status->text()));
      co_return;
    }
    co_await report({"COMPLETED", "", std::string(kCompletedMessage)});
  }

  struct Ending {
    Expected<core::ExitStatus> status;
    bool early = false;
  };

  // Waits until the duration has passed or the file has reached its size limit (empty), or the
  // program has ended by itself.
  asio::awaitable<std::optional<Ending>> watch(core::Child& child, const CaptureConfig& config) {
    const auto seconds =
        std::clamp<std::int64_t>(config.command.duration_seconds, 0, kLongestCaptureSeconds);
    const auto deadline = Clock::now() + settings_.timing.scale(std::chrono::seconds(seconds));
    const auto interval = settings_.timing.capture_size_check_interval();
    for (;;) {
      if (Clock::now() >= deadline) {
        log::debug("Start: Packet Capture command reach to the MaxDuration.");
        co_return std::nullopt;
      }
      auto exited = co_await child.wait_until(std::min(deadline, Clock::now() + interval));
      if (exited) co_return Ending{std::move(*exited), true};
      const auto size = file_size(config.file_path);
      if (size && *size >= config.size_limit) {
        log::debug("Start: Packet Capture command reach to the MaxFilesize.");
        co_return std::nullopt;
      }
    }
  }

  // Asks the capture program to end, so that it writes out what it buffered, and waits for it.
  static asio::awaitable<Ending> stop(core::Child& child) {
    child.kill(SIGTERM);
    auto status = co_await child.wait(core::TimeLimit{kStopGrace, kStopGrace});
    log::debugf("Stop: Packet Capture command exec error %v",
                status ? status->text() : status.error().message());
    co_return Ending{std::move(status), false};
  }

  asio::any_io_executor executor_;
  core::BlockingPool& pool_;
  CaptureSettings settings_;
  bool capturing_ = false;
  std::string latest_;
};

// The kernel keeps the first 15 bytes of a program's file name as the process's short name.
bool named_like(const fs::path& comm_file, const std::string& program) {
  constexpr std::size_t kShortNameLength = 15;
  std::ifstream file(comm_file);
  std::string name;
  std::getline(file, name);
  return name == std::string_view(program).substr(0, kShortNameLength);
}

}  // namespace

boost::json::object status_map(const CaptureStatus& status) {
  return {{"error", status.error}, {"message", status.message}, {"status", status.status}};
}

Expected<std::uint64_t> filesystem_free_space(const std::string& path) {
  struct statvfs stats {};
  if (::statvfs(path.c_str(), &stats) != 0) {
    return fail(std::error_code(errno, std::generic_category()).message());
  }
  return static_cast<std::uint64_t>(stats.f_bavail) * stats.f_bsize;
}

Expected<bool> capture_running_into(const std::string& program, const std::string& dir) {
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const auto pid = it->path().filename().string();
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
    // A command line is read from the process's memory, which waits while that process holds
    // its memory map (a large process exiting or starting can for seconds); the short name is
    // not, so only processes named like the program have their command line read.
    if (!named_like(it->path() / "comm", program)) continue;
    std::ifstream file(it->path() / "cmdline");
    const std::string cmdline((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (std::string_view rest = cmdline; !rest.empty();) {
      const auto end_of_arg = rest.find('\0');
      args.emplace_back(rest.substr(0, end_of_arg));
      rest =
          end_of_arg == std::string_view::npos ? std::string_view() : rest.substr(end_of_arg + 1);
    }
    if (args.empty() || fs::path(args[0]).filename() != program) continue;
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
      if (args[i] == "-w" && args[i + 1].starts_with(dir + "/")) return true;
    }
  }
  if (ec) return fail(std::string(kErrProcessRetrieve) + ": " + ec.message());
  return false;
}

std::unique_ptr<PacketCapture> make_packet_capture(asio::any_io_executor executor,
                                                   core::BlockingPool& pool,
                                                   CaptureSettings settings) {
  return std::make_unique<CaptureService>(std::move(executor), pool, std::move(settings));
}

}  // namespace vx::remote
