#pragma once
// The IniFile of one file name: its parsed content, its update functions and its change watch.
// Made and owned by IniFiles; see ini_file.hpp for what users see.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/chan.hpp"
#include "core/error.hpp"
#include "core/file_watch.hpp"
#include "settings/ini_file.hpp"

namespace vx::settings {

class FileDetails final : public IniFile {
 public:
  explicit FileDetails(std::string file_name) : file_name_(std::move(file_name)) {}

  // Parses the file and replaces the content. On failure (unreadable, over 64 KiB, or not INI)
  // the previous content stays in use and the error is "Unable to load the file <name>".
  Expected<void> load();

  // Starts reloading the file after each finished write, unless a watch is already in place. When
  // the watch cannot be set up, the file keeps the content read so far and is never reloaded.
  // The watch task shares `self` and ends when stop_watch() is called.
  static void keep_watch(const std::shared_ptr<FileDetails>& self,
                         const boost::asio::any_io_executor& executor);
  void stop_watch();

  std::string read_key(const std::string& section, const std::string& key,
                       const std::string& default_value) const override;
  void register_update(std::function<void()> update) override;

 private:
  using Sections = std::map<std::string, std::map<std::string, std::string>>;

  static boost::asio::awaitable<void> watch_task(std::shared_ptr<FileDetails> self,
                                                 core::Chan<core::WatchEvent> events);
  void run_updates();

  std::string file_name_;
  std::optional<core::FileWatch> watch_;
  // No read-write lock is needed: read_key and the reload both run on the loop thread and neither
  // awaits while using it, so a reader never sees a half-replaced content.
  Sections cfg_;
  std::vector<std::function<void()>> updates_;
};

}  // namespace vx::settings
