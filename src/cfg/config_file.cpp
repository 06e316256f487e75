#include "cfg/config_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "cfg/directory_watch.hpp"
#include "cfg/dump_generator.hpp"
#include "cfg/dump_parser.hpp"
#include "core/gofmt.hpp"
#include "log/log.hpp"

namespace vx::cfg {

namespace asio = boost::asio;

namespace {

std::string system_text(int error) {
  return std::error_code(error, std::system_category()).message();
}

// Logs why a file cannot be read.
bool is_readable(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    log::errorf("Unable to stat file %s: %v", path, system_text(errno));
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    log::errorf("Unable to open file %s: %v", path, system_text(errno));
    return false;
  }
  ::close(fd);
  return true;
}

// Like a shell's dirname: "." for a bare file name.
std::string directory_of(const std::string& path) {
  std::string directory = std::filesystem::path(path).parent_path().string();
  return directory.empty() ? "." : directory;
}

// The store as the gateway's configuration tool gives access to it.
class ToolConfigFile final : public ConfigFile {
 public:
  ToolConfigFile(asio::any_io_executor executor, const core::Timing& timing,
                 core::ToolRunner& tools, std::string tool, const std::string& directory,
                 const std::string& path, const std::string& path_private)
      : tools_(tools),
        tool_(std::move(tool)),
        watch_(std::move(executor), timing, directory, path, path_private) {}

  void add_event_handler(FileEventCallback callback) override {
    watch_.add_handler(std::move(callback));
  }

  bool is_cloud_connect_enabled() const override { return cloud_enabled_; }

  asio::awaitable<Expected<Settings>> read() override {
    auto settings = co_await read_dump("dump");
    if (!settings) co_return std::move(settings);
    auto private_settings = co_await read_dump("dumpprivate");
    if (!private_settings) co_return std::move(private_settings);
    for (auto& [section, keys] : *private_settings) {
      auto& merged = (*settings)[section];
      for (auto& [key, value] : keys) merged[key] = std::move(value);
    }
    co_return std::move(settings);
  }

  void set_cloud_connect_status(bool enabled) override { cloud_enabled_ = enabled; }

  void start_watch() override { watch_.start(); }

  void stop_watch() override { watch_.stop(); }

  asio::awaitable<Expected<void>> write(Settings data) override {
    auto lines = generate_lines(data);
    if (!lines) co_return tl::unexpected(lines.error());
    // Both stores get their lines, even when the first refuses them, as the tool's two runs
    // would if they were fed at the same time.
    auto stored_public = co_await run_tool("setmany", std::move(lines->public_lines));
    auto stored_private = co_await run_tool("setmanyprivate", std::move(lines->private_lines));
    if (!stored_public) co_return std::move(stored_public);
    if (!stored_private) co_return std::move(stored_private);
    co_return co_await run_tool("writetofile", std::nullopt);
  }

 private:
  // A parse error wins over the tool's own failure: it says what was wrong with the output.
  asio::awaitable<Expected<Settings>> read_dump(std::string command) {
    std::vector<std::string> args{std::move(command)};
    const auto result = co_await tools_.run(tool_, std::move(args));
    auto settings = parse_dump(result.out);
    if (!settings) co_return std::move(settings);
    if (auto failure = result.failure()) co_return fail(std::move(*failure));
    co_return std::move(settings);
  }

  asio::awaitable<Expected<void>> run_tool(std::string command, std::optional<std::string> input) {
    std::vector<std::string> args{std::move(command)};
    core::RunOptions options;
    options.input = std::move(input);
    const auto result = co_await tools_.run(tool_, std::move(args), std::move(options));
    if (auto failure = result.failure()) co_return fail(std::move(*failure));
    co_return Expected<void>();
  }

  core::ToolRunner& tools_;
  std::string tool_;
  DirectoryWatch watch_;
  // Every caller runs on the loop thread, so a plain flag is enough.
  bool cloud_enabled_ = false;
};

}  // namespace

Expected<std::unique_ptr<ConfigFile>> new_config_file(asio::any_io_executor executor,
                                                      const core::Paths& paths,
                                                      const core::Timing& timing,
                                                      core::ToolRunner& tools,
                                                      const std::string& path) {
  const std::string directory = directory_of(path);
  const std::string path_private = directory + "/private.cfg";
  for (const auto& file : {path, path_private}) {
    if (!is_readable(file)) return fail(core::gofmt("Failed to read file %s", file));
  }
  return std::make_unique<ToolConfigFile>(std::move(executor), timing, tools, paths.cfg_modify(),
                                          directory, path, path_private);
}

}  // namespace vx::cfg
