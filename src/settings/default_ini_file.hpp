#pragma once
// Opening the settings file at start-up, writing the default content when it cannot be read.
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "settings/ini_file.hpp"
#include "settings/ini_files.hpp"

namespace vx::settings {

// 28 bytes, no final line feed.
inline constexpr std::string_view kDefaultIniContent = "[Stats]\nStatsFrequency = 300";

// Creates or replaces `path` with the default content and permissions 0666, whatever the
// process's file-creation mask: written to `path`~, flushed to disk and renamed into place, so the
// file is either as it was or whole. Failures are logged, not returned: opening the file afterwards
// tells whether it worked.
void add_default_ini_file(const std::string& path);

// Opens `path` through `files`; when that fails, writes the default file and opens it again.
// Start-up cannot go on without the file, so a second failure is returned as
// "FAILED to add and read INI file err: <reason>".
Expected<std::shared_ptr<IniFile>> read_ini_file(IniFiles& files, const std::string& path);

}  // namespace vx::settings
