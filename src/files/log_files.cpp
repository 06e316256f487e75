#include "files/log_files.hpp"

#include <charconv>

#include "core/file_reader.hpp"
#include "core/gofmt.hpp"
#include "log/log.hpp"

namespace vx::files {
namespace {

namespace asio = boost::asio;

class EmptyReader final : public core::Reader {
 public:
  core::ReadResult read(std::span<char>) override { return core::ReadResult::end(); }
};

class LogOpener final : public core::Opener {
 public:
  explicit LogOpener(std::string path) : path_(std::move(path)) {}
  Expected<std::unique_ptr<core::Reader>> open() override {
    auto file = core::FileReader::open(path_);
    if (!file) return std::unique_ptr<core::Reader>(std::make_unique<EmptyReader>());
    return std::unique_ptr<core::Reader>(std::move(*file));
  }

 private:
  std::string path_;
};

asio::awaitable<void> read_count(cfg::ConfigFile& config, LogFileCount& count) {
  auto settings = co_await config.read();
  if (!settings) co_return;
  const auto section = settings->find("module");
  if (section == settings->end()) co_return;
  const auto value = section->second.find("lognumfiles");
  if (value == section->second.end()) co_return;
  const std::string& text = value->second;
  int parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) count.set(parsed);
}

}  // namespace

std::string LogFile::path(const core::Paths& paths) const {
  const std::string name = index < 0 ? std::string("messages") : core::gofmt("messages.%d", index);
  return core::gofmt("%s/%s", paths.logs_dir(), name);
}

std::vector<LogFile> list_log_files(int count) {
  std::vector<LogFile> files;
  for (int i = count - 1; i >= 0; --i) files.push_back({i});
  files.push_back({-1});
  return files;
}

std::unique_ptr<core::Opener> log_opener(std::string path) {
  return std::make_unique<LogOpener>(std::move(path));
}

asio::awaitable<void> init_log_files(cfg::ConfigFile& config, LogFileCount& count) {
  co_await read_count(config, count);
  config.add_event_handler([&config, &count](cfg::FileEventType) -> asio::awaitable<void> {
    co_await read_count(config, count);
  });
}

}  // namespace vx::files
