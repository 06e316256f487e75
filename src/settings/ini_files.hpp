#pragma once
// The settings files open in this process, one IniFile per file name.
//
// Start-up owns the one IniFiles object and hands the IniFile it opens to the statistics
// notifier. Each file is watched from its first successful open; destroying IniFiles ends the
// watches, and the objects handed out keep their last content.
#include <boost/asio/any_io_executor.hpp>
#include <map>
#include <memory>
#include <string>

#include "core/error.hpp"
#include "settings/ini_file.hpp"

namespace vx::settings {

class FileDetails;

class IniFiles {
 public:
  // The watch tasks run on `executor`.
  explicit IniFiles(boost::asio::any_io_executor executor);
  ~IniFiles();
  IniFiles(const IniFiles&) = delete;
  IniFiles& operator=(const IniFiles&) = delete;

  // The object for `file_name`, loaded and watched on the first successful call; the same object
  // on every later call. A failure records nothing, so a later call tries again.
  Expected<std::shared_ptr<IniFile>> open(const std::string& file_name);

 private:
  boost::asio::any_io_executor executor_;
  std::map<std::string, std::shared_ptr<FileDetails>> files_;
};

}  // namespace vx::settings
