#pragma once
// The agent's settings file: an INI file of its own, kept up to date by a change watch.
//
// Objects come from IniFiles (ini_files.hpp), one per file name. They live on the loop thread:
// read_key is called from coroutines of that loop, and the update functions run on the watch task
// of the file, after every finished write, whether or not the new text could be read.
#include <functional>
#include <string>

namespace vx::settings {

class IniFile {
 public:
  virtual ~IniFile() = default;

  // The value of `key` in `section`, names compared with their case; `default_value` when the
  // section or the key is missing or the value is empty.
  virtual std::string read_key(const std::string& section, const std::string& key,
                               const std::string& default_value) const = 0;

  // Adds a function to call after each reload, after those registered before it. It stays
  // registered for the life of the object.
  virtual void register_update(std::function<void()> update) = 0;
};

}  // namespace vx::settings
