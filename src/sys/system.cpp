#include "sys/system.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "core/gofmt.hpp"
#include "core/process.hpp"
#include "core/spawn.hpp"
#include "log/log.hpp"
#include "sys/execute_cmd.hpp"
#include "sys/os_release.hpp"
#include "sys/uptime.hpp"

namespace vx::sys {

namespace {

namespace asio = boost::asio;

// "Mon, 02 Jan 2006 15:04:05 MST" in the gateway's own time zone.
std::string local_time_text(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  std::array<char, 64> text{};
  const std::size_t length =
      std::strftime(text.data(), text.size(), "%a, %d %b %Y %H:%M:%S %Z", &local);
  return {text.data(), length};
}

// A release file that cannot be read, or that is broken anywhere, gives no version at all rather
// than part of one.
OsReleaseFile release_details(const std::string& path) {
  auto release = load_os_release_file(path);
  if (!release) {
    log::error("Unable to load version information");
    return {};
  }
  return std::move(*release);
}

std::string value_of(const OsReleaseFile& release, const std::string& key) {
  const auto found = release.find(key);
  return found == release.end() ? std::string() : found->second;
}

// The check a search for the program makes: it must exist and be an executable file.
Expected<void> find_executable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return fail(core::gofmt("exec: %q: stat %s: %s", path, path, std::strerror(errno)));
  }
  if (S_ISDIR(info.st_mode) || (info.st_mode & 0111) == 0) {
    return fail(core::gofmt("exec: %q: permission denied", path));
  }
  return {};
}

class GatewaySystem final : public System {
 public:
  GatewaySystem(asio::any_io_executor executor, core::Paths paths, core::ToolRunner& tools,
                SystemParams params, InterfaceMonitor monitor)
      : executor_(std::move(executor)),
        paths_(std::move(paths)),
        tools_(tools),
        params_(std::move(params)),
        monitor_(std::move(monitor)) {}

  std::string get_serial_number() const override { return params_.serial_number; }

  SystemInfo get_system_info() const override {
    std::string time = local_time_text(std::chrono::system_clock::now());
    const std::uint64_t up_time = read_uptime_ms();
    const OsReleaseFile release = release_details(paths_.os_release_file());
    return SystemInfo{
        .serial_number = params_.serial_number,
        .up_time = up_time,
        .time = std::move(time),
        .version = value_of(release, "VERSION"),
        .major = value_of(release, "MAJOR_VER"),
        .minor = value_of(release, "MINOR_VER"),
        .build = value_of(release, "BUILD_VER"),
        .build_type = value_of(release, "BUILD_TYPE"),
        .version_id = value_of(release, "VERSION_ID"),
        .latitude = params_.latitude,
        .longitude = params_.longitude,
        .ws_timeout = params_.ws_timeout,
    };
  }

  core::Chan<bool> interface_state() override {
    core::Chan<bool> changes(0);
    if (monitor_) core::spawn(executor_, monitor_(changes), "interface state monitor");
    return changes;
  }

  asio::awaitable<Expected<void>> reboot() override {
    const std::string script = paths_.reboot_script();
    if (auto found = find_executable(script); !found) {
      log::errorf("Unable to find %s: %v", script, found.error());
      co_return tl::unexpected(std::move(found.error()));
    }
    if (auto started = core::start_detached(executor_, script, {}); !started) {
      log::errorf("Unable to execute reboot: %v", started.error());
      co_return tl::unexpected(std::move(started.error()));
    }
    log::notice("Rebooting ... ");
    co_return Expected<void>();
  }

  asio::awaitable<Expected<void>> reset_cell_stats() override {
    std::vector<std::string> args = {"reset_periodusage"};
    auto output = co_await execute_cmd(tools_, paths_.usage_modify(), std::move(args));
    if (!output) {
      log::errorf("Unable to clear cell data usage: %v", output.error());
      co_return tl::unexpected(std::move(output.error()));
    }
    log::info("Cell data usage was reset");
    log::notice("WSSCONN:Cell data usage was reset");
    co_return Expected<void>();
  }

 private:
  asio::any_io_executor executor_;
  core::Paths paths_;
  core::ToolRunner& tools_;
  SystemParams params_;
  InterfaceMonitor monitor_;
};

}  // namespace

std::unique_ptr<System> make_system(asio::any_io_executor executor, const core::Paths& paths,
                                    core::ToolRunner& tools, SystemParams params,
                                    InterfaceMonitor monitor) {
  return std::make_unique<GatewaySystem>(std::move(executor), paths, tools, std::move(params),
                                         std::move(monitor));
}

}  // namespace vx::sys
