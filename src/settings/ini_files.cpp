#include "settings/ini_files.hpp"

#include <utility>

#include "settings/file_details.hpp"

namespace vx::settings {

IniFiles::IniFiles(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

IniFiles::~IniFiles() {
  for (auto& [name, file] : files_) file->stop_watch();
}

Expected<std::shared_ptr<IniFile>> IniFiles::open(const std::string& file_name) {
  if (auto found = files_.find(file_name); found != files_.end()) return found->second;
  auto file = std::make_shared<FileDetails>(file_name);
  if (auto loaded = file->load(); !loaded) return tl::unexpected(loaded.error());
  FileDetails::keep_watch(file, executor_);
  files_.emplace(file_name, file);
  return file;
}

}  // namespace vx::settings
