#include "settings/file_details.hpp"

#include <ini.h>

#include <utility>

#include "core/file_reader.hpp"
#include "core/gofmt.hpp"
#include "core/spawn.hpp"

namespace vx::settings {
namespace {

using Sections = std::map<std::string, std::map<std::string, std::string>>;

// The default file takes 28 bytes; a settings file anywhere near this size is not one.
constexpr std::size_t kSettingsFileLimit = std::size_t{64} * 1024;

// inih calls this for every name and value, in file order; a name given twice keeps its last
// value.
int store_value(void* user, const char* section, const char* name, const char* value) {
  try {
    (*static_cast<Sections*>(user))[section][name] = value;
    return 1;
  } catch (...) {
    return 0;  // fails the parse rather than unwinding through the C parser
  }
}

}  // namespace

Expected<void> FileDetails::load() {
  // A file too large to be read is as unusable as one that does not parse.
  const auto text = core::read_file(file_name_, kSettingsFileLimit);
  Sections parsed;
  if (!text || ini_parse_string(text->c_str(), store_value, &parsed) != 0) {
    return fail(core::gofmt("Unable to load the file %s", file_name_));
  }
  cfg_ = std::move(parsed);
  return {};
}

void FileDetails::keep_watch(const std::shared_ptr<FileDetails>& self,
                             const boost::asio::any_io_executor& executor) {
  if (self->watch_) return;
  auto watch = core::FileWatch::open(executor, self->file_name_, core::kWatchFinishedWrites);
  if (!watch) return;
  self->watch_.emplace(std::move(*watch));
  core::spawn(executor, watch_task(self, self->watch_->events()), "settings file watch");
}

void FileDetails::stop_watch() {
  if (watch_) watch_->close();
}

boost::asio::awaitable<void> FileDetails::watch_task(std::shared_ptr<FileDetails> self,
                                                     core::Chan<core::WatchEvent> events) {
  for (;;) {
    auto event = co_await events.recv();
    if (!event) co_return;
    if (!event->is_write()) continue;
    // A text that does not parse leaves the previous content in use; the functions still run.
    (void)self->load();
    self->run_updates();
  }
}

void FileDetails::run_updates() {
  // A copy, so that a function registering another one does not move itself while it runs; the
  // new one runs from the next reload on.
  const auto updates = updates_;
  for (const auto& update : updates) update();
}

std::string FileDetails::read_key(const std::string& section, const std::string& key,
                                  const std::string& default_value) const {
  const auto found_section = cfg_.find(section);
  if (found_section == cfg_.end()) return default_value;
  const auto found_key = found_section->second.find(key);
  if (found_key == found_section->second.end() || found_key->second.empty()) return default_value;
  return found_key->second;
}

void FileDetails::register_update(std::function<void()> update) {
  updates_.push_back(std::move(update));
}

}  // namespace vx::settings
