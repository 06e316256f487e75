#include "files/file_sources.hpp"

#include <cstring>

#include "core/concat.hpp"
#include "core/file_reader.hpp"
#include "core/gofmt.hpp"
#include "core/lazy_reader.hpp"
#include "sys/execute_cmd.hpp"

namespace vx::files {
namespace {

namespace asio = boost::asio;

// The log script's output, which is small text.
class TextReader final : public core::Reader {
 public:
  explicit TextReader(std::string text) : text_(std::move(text)) {}
  core::ReadResult read(std::span<char> buffer) override {
    const std::size_t n = std::min(buffer.size(), text_.size() - pos_);
    std::memcpy(buffer.data(), text_.data() + pos_, n);
    pos_ += n;
    return pos_ == text_.size() ? core::ReadResult::end(n) : core::ReadResult::ok(n);
  }

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

asio::awaitable<Expected<std::unique_ptr<core::Reader>>> open_logs(const FileSources& sources) {
  const auto files = list_log_files(sources.log_count.get());
  auto script = co_await sys::execute_cmd(sources.tools, sources.paths.log_functions_script(), {});
  if (!script) co_return tl::unexpected(script.error());
  std::vector<std::unique_ptr<core::Reader>> parts;
  parts.push_back(std::make_unique<TextReader>(std::move(*script)));
  for (const auto& file : files) {
    parts.push_back(std::make_unique<core::LazyReader>(log_opener(file.path(sources.paths))));
  }
  co_return std::make_unique<core::Concat>(std::move(parts));
}

}  // namespace

asio::awaitable<Expected<Source>> open_source(const FileSources& sources, const std::string& target,
                                              const std::string& path) {
  if (target == "NULL") {
    auto file = core::FileReader::open(path);
    if (!file) co_return fail(core::gofmt("Cannot open file: %v", file.error()));
    co_return Source{std::move(*file), path, std::nullopt};
  }
  if (target == "GATEWAY_LOGS") {
    auto logs = co_await open_logs(sources);
    if (!logs) co_return fail(core::gofmt("Cannot open logs: %v", logs.error()));
    co_return Source{std::move(*logs), "messages.txt", std::nullopt};
  }
  if (target == "GATEWAY_PACKET_CAPTURE_LOGS") {
    const std::string name = sources.latest_capture ? sources.latest_capture() : std::string();
    if (name.empty()) co_return fail("cannot open file: no packet capture was taken");
    const std::string capture = sources.paths.logs_dir() + "/" + name;
    auto file = core::FileReader::open(capture);
    if (!file) co_return fail(core::gofmt("cannot open file: %v", file.error()));
    co_return Source{std::move(*file), capture, capture};
  }
  co_return fail("Unknown request target");
}

}  // namespace vx::files
